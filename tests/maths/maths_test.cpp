/*
 * Tests the maths functions directly, without the registry, so rounding and snapping can be
 * checked at their source. Fixed tables cover rounding, saturation, directions and the epsilon,
 * and a Python script then supplies thousands of random cases whose steps are rounded to single
 * precision in the places where the engine rounds. Each script line carries an operation name, its
 * arguments and the expected results; the last test splits the line, picks the matching function
 * by name and compares exactly.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "core/maths.h"
#include "support/python_oracle.h"

namespace {

TEST(Maths, round_halves_to_even_and_keeps_large_values)
{
    // The larger values guard against rounding through a 32-bit integer, and 4503599627370497 is
    // 2^52 + 1, an odd whole number that adding 0.5 and flooring would turn into its even
    // neighbour. The -0.0 entry does not test the sign, since 0.0 == -0.0.
    const struct { double in, out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-0.4, -0.0},
        {2147483647.6, 2147483648.0}, {-3e9 - 0.5, -3e9}, {1e18 + 1024.0, 1e18 + 1024.0},
        {4503599627370497.0, 4503599627370497.0},
    };
    for (const auto& c : cases) EXPECT_EQ(Math_Round(c.in), c.out) << c.in;
}

// The saturating conversions every subsystem takes script numbers through: NaN is 0, the far
// ends hold instead of wrapping, and rounding takes halves to even.
TEST(Maths, saturating_conversions_hold_at_the_ends)
{
    const double nan = std::nan(""), inf = INFINITY;
    // The expected results are listed with the 32-bit pair first, then the 64-bit pair, each as
    // truncated and then rounded.
    struct Case { double x; int32_t trunc32, round32; int64_t trunc64, round64; };
    // 2147483647.5 separates the four functions: it truncates to 2147483647 and rounds to the even
    // 2147483648, which fits in 64 bits but is held at INT32_MAX in 32. The value
    // 9223372036854775808.0 is 2^63, one more than INT64_MAX, where a plain cast would be
    // undefined.
    const Case cases[] = {
        {nan, 0, 0, 0, 0},
        {inf, INT32_MAX, INT32_MAX, INT64_MAX, INT64_MAX},
        {-inf, INT32_MIN, INT32_MIN, INT64_MIN, INT64_MIN},
        {2.5, 2, 2, 2, 2},
        {-3.5, -3, -4, -3, -4},
        {2147483647.4, INT32_MAX, INT32_MAX, 2147483647, 2147483647},
        {2147483647.5, INT32_MAX, INT32_MAX, 2147483647, 2147483648},
        {-2147483648.9, INT32_MIN, INT32_MIN, -2147483648, -2147483649},
        {-2147483649.0, INT32_MIN, INT32_MIN, -2147483649, -2147483649},
        {9223372036854775808.0, INT32_MAX, INT32_MAX, INT64_MAX, INT64_MAX},
        {-9223372036854775808.0, INT32_MIN, INT32_MIN, INT64_MIN, INT64_MIN},
        {1e300, INT32_MAX, INT32_MAX, INT64_MAX, INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Math_TruncSaturated(c.x), c.trunc32);
        EXPECT_EQ(Math_RoundSaturated(c.x), c.round32);
        EXPECT_EQ(Math_TruncSaturated64(c.x), c.trunc64);
        EXPECT_EQ(Math_RoundSaturated64(c.x), c.round64);
    }
}

TEST(Maths, snapped_trigonometry_and_directions)
{
    // Pi rounded to single precision is slightly off, so its sine comes out near -0.00000009 and
    // must be snapped to 0.
    EXPECT_EQ(Math_Sin(static_cast<float>(MATH_PI_F)), 0.0f);
    EXPECT_EQ(Math_DCos(90), 0.0f);
    EXPECT_EQ(Math_DSin(90), 1.0f);
    // Angles run counterclockwise on a screen whose y grows downwards, so a target to the right
    // and above, at (1, -1), is at 45 and one below it is at 315.
    EXPECT_EQ(Math_PointDirection(0, 0, 1, -1), 45.0f);
    EXPECT_EQ(Math_PointDirection(0, 0, 1, 1), 315.0f);
    // With no horizontal distance the answer depends only on the sign of the vertical one: 270 for
    // down, 90 for up and 0 for the same point.
    EXPECT_EQ(Math_PointDirection(0, 0, 0, 5), 270.0f);
    EXPECT_EQ(Math_PointDirection(0, 0, 0, -5), 90.0f);
    EXPECT_EQ(Math_PointDirection(3, 3, 3, 3), 0.0f);
    EXPECT_EQ(Math_PointDirection(0, 0, -1, 0), 180.0f);
    // Just short of a full turn (a hair below the x axis) stays inside 0 <= d < 360.
    EXPECT_EQ(Math_PointDirection(0, 0, 1e10f, 1), 0.0f);
    EXPECT_EQ(Math_PointDirection(0, 0, 100000, 0.001f), 0.0f);
    // The angle is about 0.000573 degrees below the axis. Floats just under 360 are 2^-15 apart,
    // about 0.0000305, so the nearest one is 19 steps down. In the two cases above the angle is
    // under half a step, and 360 minus it would round to 360 itself.
    EXPECT_EQ(Math_PointDirection(0, 0, 100000, 1), 359.999420166015625f);
    EXPECT_EQ(Math_LengthDirX(10, 90), 0.0f);
    EXPECT_EQ(Math_LengthDirY(10, 90), -10.0f);
    EXPECT_EQ(Math_AngleDifference(10, 350), 20.0);
    EXPECT_EQ(Math_AngleDifference(350, 10), -20.0);
    // The result runs from -180 up to but not including 180: 180 + 540 = 720, whose remainder by
    // 360 is 0, and 0 - 180 gives -180. Exactly opposite angles therefore differ by -180.
    EXPECT_EQ(Math_AngleDifference(180, 0), -180.0);
    // Starts at a value neither call would produce, to show that input outside -1 to 1 returns
    // false and leaves the output untouched.
    float out = 7;
    EXPECT_FALSE(Math_ArcSin(1.5f, &out));
    EXPECT_FALSE(Math_DArcCos(-1.01f, &out));
    EXPECT_EQ(out, 7.0f);
    EXPECT_TRUE(Math_DArcSin(1.0f, &out));
    EXPECT_EQ(out, 90.0f);
}

TEST(Maths, median_epsilon_and_small_helpers)
{
    double a[] = {5, 1, 4, 2};
    EXPECT_EQ(Math_Median(a, 4), 4.0);
    double b[] = {3};
    EXPECT_EQ(Math_Median(b, 1), 3.0);
    // A count of 0 gives 0 and needs no array.
    EXPECT_EQ(Math_Median(nullptr, 0), 0.0);
    // The fraction keeps the sign of the number, as truncation would leave it, where number minus
    // floor would give 0.75.
    EXPECT_EQ(Math_Frac(-1.25), -0.25);
    EXPECT_EQ(Math_Sign(-3), -1.0);
    EXPECT_EQ(Math_Sign(0), 0.0);
    EXPECT_EQ(Math_FloorF(-0.5f), -1.0f);

    double saved = g_MathEpsilon;
    // Holds only if tests that ran earlier in the process put the global back, as this one does at
    // its end.
    EXPECT_EQ(g_MathEpsilon, 1e-10);
    EXPECT_FALSE(Math_SetEpsilon(1));
    EXPECT_FALSE(Math_SetEpsilon(-0.5));
    // NaN is refused like the values out of range, and a refused value leaves the old epsilon in
    // force; 0 is the lowest one accepted.
    EXPECT_FALSE(Math_SetEpsilon(std::nan("")));
    EXPECT_EQ(g_MathEpsilon, 1e-10);
    EXPECT_TRUE(Math_SetEpsilon(0));
    EXPECT_EQ(g_MathEpsilon, 0.0);
    g_MathEpsilon = saved;
}

// Python's math module is the same C library; struct's float32 packing rounds each step
// that the engine rounds to single precision.
const char* kOracle = R"PY(
import math, random, struct
rng = random.Random(1127)
def f(x):
    try: return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError: return math.copysign(math.inf, x)
PI = 3.1415927410125732
def snap(x): return 0.0 if abs(x) < 0.00001 else x
def hx(x): return x.hex() if x == x else 'nan'
def deg(r): return f(r * 180 / PI)
def rad(d): return f(d * PI / 180)
def snapfrac(v):
    w = float(math.trunc(v))
    return w if abs(f(v - w)) < f(0.0001) else v
def num():
    r = rng.random()
    if r < 0.3: return f(rng.uniform(-10, 10))
    if r < 0.6: return f(rng.uniform(-1000, 1000))
    if r < 0.8: return float(rng.randrange(-720, 721))
    return f(rng.uniform(-1.2, 1.2))
out = []
for k in range(4000):
    x, y, z, a, b, c = (num() for _ in range(6))
    out.append('sin %s %s' % (hx(x), hx(snap(f(math.sin(x))))))
    out.append('cos %s %s' % (hx(x), hx(snap(f(math.cos(x))))))
    out.append('tan %s %s' % (hx(x), hx(snap(f(math.tan(x))))))
    out.append('dsin %s %s' % (hx(x), hx(snap(f(math.sin(rad(x)))))))
    out.append('dcos %s %s' % (hx(x), hx(snap(f(math.cos(rad(x)))))))
    out.append('dtan %s %s' % (hx(x), hx(snap(f(math.tan(rad(x)))))))
    if -1 <= x <= 1:
        out.append('arcsin %s %s' % (hx(x), hx(snap(f(math.asin(x))))))
        out.append('arccos %s %s' % (hx(x), hx(snap(f(math.acos(x))))))
        out.append('darcsin %s %s' % (hx(x), hx(snap(deg(f(math.asin(x)))))))
        out.append('darccos %s %s' % (hx(x), hx(snap(deg(f(math.acos(x)))))))
    out.append('arctan %s %s' % (hx(x), hx(snap(f(math.atan(x))))))
    out.append('darctan %s %s' % (hx(x), hx(snap(deg(f(math.atan(x)))))))
    out.append('arctan2 %s %s %s' % (hx(y), hx(x), hx(snap(f(math.atan2(y, x))))))
    out.append('darctan2 %s %s %s' % (hx(y), hx(x), hx(snap(deg(f(math.atan2(y, x)))))))
    dx, dy, dz = f(c - x), f(a - y), f(b - z)
    out.append('distance %s %s %s %s %s' % (hx(x), hx(y), hx(c), hx(a),
               hx(f(math.sqrt(f(dx * dx + dy * dy))))))
    out.append('distance3d %s %s %s %s %s %s %s' % (hx(x), hx(y), hx(z), hx(c), hx(a), hx(b),
               hx(f(math.sqrt(f(dx * dx + dy * dy + dz * dz))))))
    if dx == 0:
        d = 270.0 if dy > 0 else (90.0 if dy < 0 else 0.0)
    else:
        t = deg(f(math.atan2(dy, dx)))
        d = -t if t <= 0 else f(360 - t)
    out.append('direction %s %s %s %s %s' % (hx(x), hx(y), hx(c), hx(a), hx(d)))
    t = rad(b)
    out.append('lengthdir %s %s %s %s' % (hx(a), hx(b), hx(snapfrac(f(f(math.cos(t)) * a))),
               hx(snapfrac(-f(f(math.sin(t)) * a)))))
    e = f(a - b); e = f(math.fmod(e, 360)); e = f(e + 540); e = f(math.fmod(e, 360))
    out.append('angdiff %s %s %s' % (hx(a), hx(b), hx(e - 180)))
    l1 = f(math.sqrt(f(x * x + y * y))); l2 = f(math.sqrt(f(c * c + a * a)))
    if l1 and l2:
        out.append('dotn %s %s %s %s %s' % (hx(x), hx(y), hx(c), hx(a), hx((x * c + y * a) / (l1 * l2))))
print('\n'.join(out))
)PY";

// Reads the hexadecimal floats that Python prints. The script has already rounded its arguments to
// single precision, so the narrowing cast loses nothing.
float F(const std::string& s) { return static_cast<float>(std::strtod(s.c_str(), nullptr)); }

// Compares with no tolerance, widening a float result to double, so a difference in the last bit
// fails. NaN needs its own branch because it never equals itself; 0 and -0 count as the same.
bool Same(double got, const std::string& want)
{
    if (want == "nan") return std::isnan(got);
    return got == std::strtod(want.c_str(), nullptr);
}

TEST(Maths, single_precision_steps_agree_with_python)
{
    std::vector<std::string> lines = Python_Run(kOracle);
    // Each of the 4000 rounds prints at least 15 lines, so a complete run has 60000 or more and a
    // failed or shortened one stops here.
    ASSERT_GT(lines.size(), 50000u);
    int failures = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> a = Fields(line);
        const std::string& op = a[0];
        // Stays false when no branch below knows the operation, so a name added to the script
        // without a branch here shows up as a failure.
        bool ok = false;
        float out = 0;
        // The arc functions with a limited domain must both return true and give the right value,
        // and lengthdir checks two results from one line. The arctan2 lines list y before x,
        // matching the order of the parameters.
        if (op == "sin") ok = Same(Math_Sin(F(a[1])), a[2]);
        else if (op == "cos") ok = Same(Math_Cos(F(a[1])), a[2]);
        else if (op == "tan") ok = Same(Math_Tan(F(a[1])), a[2]);
        else if (op == "dsin") ok = Same(Math_DSin(F(a[1])), a[2]);
        else if (op == "dcos") ok = Same(Math_DCos(F(a[1])), a[2]);
        else if (op == "dtan") ok = Same(Math_DTan(F(a[1])), a[2]);
        else if (op == "arcsin") ok = Math_ArcSin(F(a[1]), &out) && Same(out, a[2]);
        else if (op == "arccos") ok = Math_ArcCos(F(a[1]), &out) && Same(out, a[2]);
        else if (op == "darcsin") ok = Math_DArcSin(F(a[1]), &out) && Same(out, a[2]);
        else if (op == "darccos") ok = Math_DArcCos(F(a[1]), &out) && Same(out, a[2]);
        else if (op == "arctan") ok = Same(Math_ArcTan(F(a[1])), a[2]);
        else if (op == "darctan") ok = Same(Math_DArcTan(F(a[1])), a[2]);
        else if (op == "arctan2") ok = Same(Math_ArcTan2(F(a[1]), F(a[2])), a[3]);
        else if (op == "darctan2") ok = Same(Math_DArcTan2(F(a[1]), F(a[2])), a[3]);
        else if (op == "distance") ok = Same(Math_PointDistance(F(a[1]), F(a[2]), F(a[3]), F(a[4])), a[5]);
        else if (op == "distance3d")
            ok = Same(Math_PointDistance3D(F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6])), a[7]);
        else if (op == "direction") ok = Same(Math_PointDirection(F(a[1]), F(a[2]), F(a[3]), F(a[4])), a[5]);
        else if (op == "lengthdir")
            ok = Same(Math_LengthDirX(F(a[1]), F(a[2])), a[3]) && Same(Math_LengthDirY(F(a[1]), F(a[2])), a[4]);
        else if (op == "angdiff") ok = Same(Math_AngleDifference(F(a[1]), F(a[2])), a[3]);
        else if (op == "dotn") ok = Same(Math_DotProductNormalised(F(a[1]), F(a[2]), F(a[3]), F(a[4])), a[5]);
        // The counter moves only for failed lines, and just the first 20 are printed, so one
        // broken function does not flood the log; the check after the loop gives the full number.
        if (!ok && ++failures <= 20) ADD_FAILURE() << line;
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
