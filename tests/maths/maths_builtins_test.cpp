/*
 * Checks the maths, string and array built-ins as scripts reach them, by name through the
 * registry. The tests cover the order and data of the registry entries, values computed by a
 * Python script, the direct real forms, the reported errors, and results whose kind is not real.
 * BuiltinCaller makes the calls and gathers reported errors in a list, which a test clears when it
 * needs to know what one particular call reported. The math epsilon is a global shared with other
 * tests in the process, so the test that changes it puts it back.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>
#include "core/maths.h"
#include "support/builtin_call.h"
#include "support/python_oracle.h"

namespace {

TEST(MathsBuiltins, registrar_enters_its_names_in_the_fixed_order)
{
    BuiltinCaller caller;
    const char* order[] = {
        "is_bool", "is_real", "is_string", "is_array", "is_undefined", "is_int32", "is_int64",
        "is_ptr", "is_vec3", "is_vec4", "is_matrix", "array_length_1d", "array_length_2d",
        "array_height_2d", "array_get", "array_set", "array_set_pre", "array_set_post",
        "array_get_2D", "array_set_2D", "array_set_2D_pre", "array_set_2D_post", "random",
        "random_range", "irandom", "irandom_range", "random_use_old_version", "random_set_seed",
        "random_get_seed", "randomize", "abs", "round", "floor", "ceil", "sign", "frac", "sqrt",
        "sqr", "exp", "ln", "log2", "log10", "sin", "cos", "tan", "arcsin", "arccos", "arctan",
        "arctan2", "dsin", "dcos", "dtan", "darcsin", "darccos", "darctan", "darctan2",
        "degtorad", "radtodeg", "power", "logn", "min", "max", "min3", "max3", "mean", "median",
        "choose", "clamp", "lerp", "real", "string", "int64", "ptr", "string_format", "chr",
        "ansi_char", "ord", "string_length", "string_pos", "string_copy", "string_char_at",
        "string_ord_at", "string_byte_length", "string_byte_at", "string_set_byte_at",
        "string_delete", "string_insert", "string_lower", "string_upper", "string_repeat",
        "string_letters", "string_digits", "string_lettersdigits", "string_replace",
        "string_replace_all", "string_count", "point_distance", "point_direction",
        "lengthdir_x", "lengthdir_y", "point_distance_3d", "dot_product",
        "dot_product_normalised", "dot_product_3d", "dot_product_3d_normalised",
        "math_set_epsilon", "math_get_epsilon", "angle_difference",
    };
    // Ties the literal 108 used by the loop below to the list. Adding or removing a name means
    // changing both, or the loop would miss names or read past the end of the array.
    ASSERT_EQ(sizeof order / sizeof order[0], 108u);
    // The names must have consecutive ids starting at is_bool, so name k is looked up at first +
    // k. An entry registered in between would shift the names after it and fail the comparison.
    int first = Function_FindBuiltin("is_bool");
    ASSERT_GE(first, 0);
    for (int k = 0; k < 108; ++k) {
        const char* name = nullptr;
        BuiltinFn fn = nullptr;
        int count = 0;
        bool flag = false;
        ASSERT_TRUE(Function_GetEntry(first + k, &name, &fn, &count, &flag));
        EXPECT_STREQ(name, order[k]);
        EXPECT_NE(fn, nullptr);
        std::string n = order[k];
        // Within this block the flag is set for clamp and lerp alone.
        EXPECT_EQ(flag, n == "clamp" || n == "lerp") << n;
        // The counts pinned here are those stored in the entry, which can differ from what a call
        // passes: array_get_2D is stored with 2 but is called with an array, a row and a column,
        // and angle_difference is stored with 1 but is called with two angles.
        if (n == "array_get_2D" || n == "arctan2" || n == "string_pos") {
            EXPECT_EQ(count, 2) << n;
        }
        // A count of -1 goes with built-ins that take a varying number of arguments, as the min
        // and max calls further down show.
        if (n == "min" || n == "choose") {
            EXPECT_EQ(count, -1) << n;
        }
        if (n == "angle_difference" || n == "sqrt") {
            EXPECT_EQ(count, 1) << n;
        }
        if (n == "math_get_epsilon") {
            EXPECT_EQ(count, 0) << n;
        }
    }
}

// Each built-in called through the registry, so the getters' single-precision rounding of
// the arguments is part of what is compared with Python.
const char* kOracle = R"PY(
import math, random, struct
rng = random.Random(127)
def f(x): return struct.unpack('<f', struct.pack('<f', x))[0]
PI = 3.1415927410125732
def snap(x): return 0.0 if abs(x) < 0.00001 else x
def deg(r): return f(r * 180 / PI)
def hx(x): return x.hex() if x == x else 'nan'
cases = []
def add(name, args, want): cases.append('%s %s %s' % (name, ' '.join(a.hex() for a in args), hx(want)))
for k in range(300):
    x = rng.uniform(-1000, 1000) if k % 2 else rng.uniform(-3, 3)
    y = rng.uniform(-1000, 1000)
    z, w = rng.uniform(-50, 50), rng.uniform(-50, 50)
    add('abs', [x], abs(x))
    add('round', [x], float(round(x)))
    add('floor', [x], float(math.floor(x)))
    add('ceil', [x], float(math.ceil(x)))
    add('sign', [x], (x > 0) - (x < 0) + 0.0)
    add('frac', [x], math.fmod(x, 1.0))
    add('sqr', [x], x * x)
    add('exp', [x / 100], math.exp(x / 100))
    if x > 0:
        add('sqrt', [x], math.sqrt(x))
        add('ln', [x], math.log(x))
        add('log2', [x], math.log(x) / math.log(2))
        add('log10', [x], math.log10(x))
        add('logn', [abs(y) + 2, x], math.log(x) / math.log(abs(y) + 2))
        add('power', [x, z / 10], math.pow(x, z / 10))
    fx, fy = f(x), f(y)
    add('sin', [x], snap(f(math.sin(fx))))
    add('cos', [x], snap(f(math.cos(fx))))
    add('tan', [x], snap(f(math.tan(fx))))
    add('dsin', [y], snap(f(math.sin(f(fy * PI / 180)))))
    add('dcos', [y], snap(f(math.cos(f(fy * PI / 180)))))
    add('dtan', [y], snap(f(math.tan(f(fy * PI / 180)))))
    u = x / 3
    if -1 <= f(u) <= 1:
        add('arcsin', [u], snap(f(math.asin(f(u)))))
        add('darccos', [u], snap(deg(f(math.acos(f(u))))))
    add('arctan', [x], snap(f(math.atan(fx))))
    add('darctan2', [y, x], snap(deg(f(math.atan2(fy, fx)))))
    add('degtorad', [y], y * PI / 180)
    add('radtodeg', [y], y * 180 / PI)
    add('dot_product', [x, y, z, w], x * z + y * w)
    add('dot_product_3d', [x, y, z, w, x, y], x * w + y * x + z * y)
    add('clamp', [x, z, w], min(max(x, z), w))
    add('lerp', [x, y, z / 50], x + z / 50 * (y - x))
    add('mean', [x, y, z], (x + y + z) / 3)
    add('median', [x, y, z, w], sorted([x, y, z, w])[2])
    add('point_distance', [x, y, z, w], f(math.sqrt(f(f(f(z) - fx) ** 2 + f(f(w) - fy) ** 2))))
    e = f(f(x) - f(y)); e = f(math.fmod(e, 360)); e = f(e + 540); e = f(math.fmod(e, 360))
    add('angle_difference', [x, y], e - 180)
print('\n'.join(cases))
)PY";

TEST(MathsBuiltins, agree_with_python_through_the_registry)
{
    BuiltinCaller caller;
    std::vector<std::string> lines = Python_Run(kOracle);
    // Each of the 300 rounds prints at least 26 cases, so a full run gives 7800 or more, and a
    // script that failed or stopped early is caught here. Numbers travel as hexadecimal floats, so
    // no digits are lost in the text.
    ASSERT_GT(lines.size(), 5000u);
    EXPECT_EQ(caller.CheckRealCases(lines), 0);
    EXPECT_TRUE(caller.errors.empty()) << caller.LastError();
}

// A built-in's real form (what the run loop uses for a call on a finite real) gives the same
// bits the built-in gives, reports nothing, and declines exactly where the built-in reports.
TEST(MathsBuiltins, real_forms_give_what_their_built_ins_give)
{
    BuiltinCaller caller;
    // Picked for where the two paths might part: signed zeros, halves that round to even, values
    // close to the snap to zero, quarter turns, and 1e39 and 1e300, which are finite as doubles
    // but too large for single precision.
    const double arguments[] = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.5, -2.5, 3.7, -4.0, 1e-7, -1e-7, 89.99, 90.0, 180.0,
                                270.0, 1e10, -1e10, 1e39, -1e39, 1e300, -1e300, 123456.789, 3.141592653589793};
    std::vector<std::string> withForms;
    for (int id = 0; id < Function_Count(); ++id) {
        const BuiltinFunction* entry = Function_Entry(id);
        // Built-ins without a real form have nothing to compare; the name lists after the loop
        // make sure that this does not skip one that should have a form.
        if (!entry->real1) continue;
        withForms.emplace_back(entry->name);
        EXPECT_EQ(entry->argCount, 1) << entry->name;
        for (double x : arguments) {
            // The list is cleared before the call so that a non-empty list afterwards means this
            // argument was the one reported.
            caller.errors.clear();
            const double called = caller.Real(entry->name, {Value_Real(x)});
            const bool reported = !caller.errors.empty();
            double formed = -12345.0;
            caller.errors.clear();
            const bool taken = entry->real1(x, formed);
            EXPECT_TRUE(caller.errors.empty()) << entry->name << "(" << x << ")";
            // A form that declines returns false and stays silent, leaving the report to the
            // built-in. For sqrt(-4.0) the built-in reports an error, so the form must return
            // false.
            EXPECT_EQ(taken, !reported) << entry->name << "(" << x << ")";
            // Two NaNs are accepted as equal even if their bits differ, and a declined form has no
            // result to compare.
            if (taken && !(std::isnan(called) && std::isnan(formed))) {
                // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal.
                EXPECT_EQ(std::memcmp(&called, &formed, sizeof called), 0)
                    << entry->name << "(" << x << "): " << called << " vs " << formed;
            }
        }
    }
    // Without this list the loop above would pass even if no built-in had a form.
    for (const char* name : {"abs", "floor", "round", "sqrt", "sin", "cos", "dsin", "degtorad"})
        EXPECT_NE(std::find(withForms.begin(), withForms.end(), name), withForms.end()) << name;
    // None where the built-in has more to do than a value (errors on some reals, other kinds).
    for (const char* name : {"arcsin", "darccos", "is_real", "real", "string", "min"})
        EXPECT_EQ(std::find(withForms.begin(), withForms.end(), name), withForms.end()) << name;
}

TEST(MathsBuiltins, errors_are_reported_and_leave_zero)
{
    BuiltinCaller caller;
    EXPECT_EQ(caller.Real("sqrt", {Num(-4)}), 0.0);
    EXPECT_EQ(caller.LastError(), "Cannot apply sqrt to negative number.");
    EXPECT_EQ(caller.Real("arcsin", {Num(1.5)}), 0.0);
    EXPECT_EQ(caller.LastError(), "Error in function arcsin().");
    // The degree version reports under the name of the radian one, so the expected text says
    // arccos().
    EXPECT_EQ(caller.Real("darccos", {Num(-2)}), 0.0);
    EXPECT_EQ(caller.LastError(), "Error in function arccos().");
    // A missing argument is reported by its getter, by position, instead of being read
    // from beyond the caller's array.
    caller.errors.clear();
    // Two of four arguments are given, so the third is the first one missing. The front of the
    // list is checked because later getters may add errors of their own.
    caller.Real("point_distance", {Num(1), Num(2)});
    EXPECT_FALSE(caller.errors.empty());
    EXPECT_NE(caller.errors.front().find("argument 3"), std::string::npos) << caller.errors.front();
}

TEST(MathsBuiltins, min_max_return_the_argument_with_its_kind)
{
    BuiltinCaller caller;
    RValue r = caller.Call("min", {Num(3), Value_Int32(1), Num(1)});
    EXPECT_EQ(Value_Kind(r), VALUE_INT32);   // the earliest of a tie wins
    EXPECT_EQ(r.v32, 1);
    Value_Release(r);
    r = caller.Call("max", {Num(3), Value_Int64(int64_t(1) << 40), Num(7)});
    EXPECT_EQ(Value_Kind(r), VALUE_INT64);
    EXPECT_EQ(r.v64, int64_t(1) << 40);
    Value_Release(r);
    // The string takes part by its numeric value, 12 against 3, yet comes back as a string and not
    // as the number.
    r = caller.Call("max", {Str("12"), Num(3)});
    EXPECT_EQ(Value_Kind(r), VALUE_STRING);
    Value_Release(r);
    EXPECT_EQ(caller.Real("max", {}), 0.0);
    EXPECT_EQ(caller.Real("mean", {}), 0.0);
    EXPECT_EQ(caller.Real("median", {}), 0.0);
    // With an even count there is no averaging: sorted, the values are 1, 2, 4, 5 and the one at
    // index 4 / 2 = 2 is taken, which is 4.
    EXPECT_EQ(caller.Real("median", {Num(5), Num(1), Num(4), Num(2)}), 4.0);
    EXPECT_EQ(caller.Real("median", {Num(3)}), 3.0);
    EXPECT_EQ(caller.Real("min3", {Num(3), Num(-1), Num(2)}), -1.0);
    // Shows the order of the two limits when they are reversed: raising 5 to the lower limit gives
    // 10, then cutting to the upper limit gives 0.
    EXPECT_EQ(caller.Real("clamp", {Num(5), Num(10), Num(0)}), 0.0);
}

TEST(MathsBuiltins, kinds_conversions_round_and_epsilon)
{
    BuiltinCaller caller;
    EXPECT_EQ(caller.Real("is_real", {Num(1)}), 1.0);
    EXPECT_EQ(caller.Real("is_real", {Value_Bool(true)}), 0.0);
    EXPECT_EQ(caller.Real("is_bool", {Value_Bool(true)}), 1.0);
    EXPECT_EQ(caller.Real("is_string", {Str("x")}), 1.0);
    EXPECT_EQ(caller.Real("is_int64", {Value_Int64(3)}), 1.0);
    EXPECT_EQ(caller.Real("is_undefined", {Value_Undefined()}), 1.0);
    // A mark added to the kind field is enough to make is_real answer 0, even though the number
    // underneath is unchanged.
    RValue marked = Num(1);
    marked.kind |= KIND_MARK_LIST;
    EXPECT_EQ(caller.Real("is_real", {marked}), 0.0);

    EXPECT_EQ(caller.Real("round", {Num(2.5)}), 2.0);
    EXPECT_EQ(caller.Real("round", {Num(-2.5)}), -2.0);
    // 5000000000.5 lies halfway and 5000000000 is even, so it rounds down.
    EXPECT_EQ(caller.Real("round", {Num(5e9 + 0.5)}), 5e9);   // beyond 32 bits, still exact
    EXPECT_EQ(caller.Real("round", {Num(-1e15 - 0.7)}), -1e15 - 1);
    // What rounds to zero is the whole number 0, without a sign, in the built-in and in the form
    // the run loop calls for a real argument; an angle taken against it is that of 0.
    const BuiltinFunction* round = Function_Entry(Function_FindBuiltin("round"));
    for (double x : {-0.4, -0.5, -1e-300, -0.0, 0.3}) {
        const double called = caller.Real("round", {Num(x)});
        double formed = 1.0;
        ASSERT_TRUE(round->real1(x, formed)) << x;
        // This comparison passes for -0.0 as well, so the sign needs the separate checks below.
        EXPECT_EQ(called, 0.0) << x;
        EXPECT_FALSE(std::signbit(called)) << x;
        EXPECT_FALSE(std::signbit(formed)) << x;
    }
    // The sign matters because the C library's atan2(0, -0.0) is pi, while atan2(0, 0) is 0.
    EXPECT_EQ(caller.Real("arctan2", {Num(0), Num(caller.Real("round", {Num(-0.4)}))}), 0.0);

    // Conversion stops at the first character that is not a digit, so the trailing letters are
    // dropped and 123 remains.
    RValue r = caller.Call("int64", {Str("123abc")});
    EXPECT_EQ(Value_Kind(r), VALUE_INT64);
    EXPECT_EQ(r.v64, 123);
    Value_Release(r);
    // Text given to ptr is read as hexadecimal: ff is 15 * 16 + 15 = 255.
    r = caller.Call("ptr", {Str("ff")});
    EXPECT_EQ(Value_Kind(r), VALUE_PTR);
    EXPECT_EQ(reinterpret_cast<intptr_t>(r.ptr), 255);
    Value_Release(r);
    EXPECT_EQ(caller.Real("real", {Str("2.5")}), 2.5);

    // Saved because later tests in the same process rely on the default. The values 1 and -0.5 are
    // refused and leave 1e-10 in place, while 0 is accepted.
    double saved = g_MathEpsilon;
    caller.Call("math_set_epsilon", {Num(1)});
    caller.Call("math_set_epsilon", {Num(-0.5)});
    EXPECT_EQ(caller.Real("math_get_epsilon", {}), 1e-10);
    caller.Call("math_set_epsilon", {Num(0)});
    EXPECT_EQ(caller.Real("math_get_epsilon", {}), 0.0);
    g_MathEpsilon = saved;

    // The cosine of 90 degrees is not exactly 0 in floating point, so an exact 0 here depends on
    // the snapping of tiny results. The y result is negative because y grows downwards and 90
    // degrees points up.
    EXPECT_EQ(caller.Real("lengthdir_x", {Num(10), Num(90)}), 0.0);
    EXPECT_EQ(caller.Real("lengthdir_y", {Num(10), Num(90)}), -10.0);
    EXPECT_EQ(caller.Real("point_direction", {Num(0), Num(0), Num(1), Num(-1)}), 45.0);
    // 10 - 350 = -340, plus 540 is 200, and 200 - 180 = 20: the short way round, across zero.
    EXPECT_EQ(caller.Real("angle_difference", {Num(10), Num(350)}), 20.0);
}

} // namespace
