/*
 * Checks the arithmetic, bitwise and shift instructions by running short assembler snippets and
 * looking at what they leave on the stack. A snippet goes through Assemble into a Stepper, which
 * runs it on construction; the test then reads the top item and the depth. Operands are either
 * pushed as typed items by the snippet or handed to the Stepper as values. Errors collect in a
 * list shared by all cases, so the error tables clear it before each one. The last tests skip the
 * stack and compare the remainder functions directly with std::fmod.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include "vm_harness.h"
#include "core/array.h"
#include "core/variables.h"
#include "script/vm_arith.h"
#include "script/vm_words.h"

namespace {

RValue Str(const char* text)
{
    // The returned value carries a reference to a new string, and whoever consumes the value must
    // drop it.
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}
// A real array record: error paths may release the operands.
RValue Array()
{
    RValue v;
    v.arr = Array_Create(nullptr);
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    return v;
}
RValue Ptr() { return Value_Ptr(reinterpret_cast<void*>(0x1234)); }
// The payload is zeroed so that the value has fixed contents; the arithmetic handlers are expected
// to reject this kind as malformed.
RValue Vec3() { RValue v; v.v64 = 0; v.flags = 0; v.kind = VALUE_VEC3; return v; }

// What a typed case leaves: the item's data type and its number.
struct TypedCase {
    const char* code;
    uint8_t type;   // data type of the result item
    double number;  // its value read as a double (int items exactly)
};

// An int64 is rounded to double on reading, just as the expected number is in the table:
// 9223372036854775804 becomes 2^63 on both sides.
double ReadItem(const VMTest::Stepper& s, uint8_t type)
{
    switch (type) {
    case VMT_DOUBLE: return s.Top<double>();
    case VMT_FLOAT: return s.Top<float>();
    // A bool item is read as a whole int32, so a result of 2 would not pass for 1.
    case VMT_INT32: case VMT_BOOL: return s.Top<int32_t>();
    case VMT_INT64: return double(s.Top<int64_t>());
    // NaN equals nothing, so a type not listed above fails its comparison.
    default: return NAN;
    }
}

} // namespace

class ArithTest : public VMTest {};

// The first type in an instruction's suffix belongs to the top item, the right operand, and the
// second to the left one below it. "push.i -7, push.l 5, sub.l.i" is therefore -7 - 5 = -12, with
// the int64 on the right.
TEST_F(ArithTest, typed_rows_give_the_result_type_of_the_pair)
{
    // Shift counts wrap for an int32 on the left: 1 shl 33 shifts by 1 and gives 2, also when the
    // count is a double. With a double on the left, a shift by 64 gives 0 instead. A right shift
    // into a double reads the shifted bits as unsigned: -8 shr 1 has the bits of -4, giving
    // 4294967292 from an int32 and 2^64 after rounding from a double. Among bools, 2 or 0 gives 0
    // while 2 xor 0 gives 1. rem cuts both operands to integers first, so 7 rem 2.9 is 7 / 2 = 3.
    const TypedCase cases[] = {
        // add/sub/mul: doubles when either side is a double, int32 for ii, int64 otherwise
        {"push.i 7\npush.d 2.5\nadd.d.i", VMT_DOUBLE, 9.5},
        {"push.d 2.5\npush.i 7\nadd.i.d", VMT_DOUBLE, 9.5},
        {"push.i 7\npush.i 5\nadd.i.i", VMT_INT32, 12},
        {"push.i 2147483647\npush.i 1\nadd.i.i", VMT_INT32, -2147483648.0},
        {"push.l 7\npush.i 5\nadd.i.l", VMT_INT64, 12},
        {"push.i -7\npush.l 5\nsub.l.i", VMT_INT64, -12},
        {"push.l 3000000000\npush.l 3\nmul.l.l", VMT_INT64, 9000000000.0},
        {"push.d 1.5\npush.l 2\nsub.l.d", VMT_DOUBLE, -0.5},
        // div: IEEE for doubles, truncating for integers
        {"push.d 1\npush.d 0\ndiv.d.d", VMT_DOUBLE, INFINITY},
        {"push.i -7\npush.i 2\ndiv.i.i", VMT_INT32, -3},
        {"push.i -2147483648\npush.i -1\ndiv.i.i", VMT_INT32, -2147483648.0},
        {"push.l -9\npush.i 2\ndiv.i.l", VMT_INT64, -4},
        // rem: the truncated quotient
        {"push.d 7\npush.d -2\nrem.d.d", VMT_DOUBLE, -3},
        {"push.i 7\npush.d 2.9\nrem.d.i", VMT_DOUBLE, 3},
        {"push.d 7.9\npush.i 2\nrem.i.d", VMT_DOUBLE, 3},
        {"push.i 7\npush.i -2\nrem.i.i", VMT_INT32, -3},
        {"push.i -2147483648\npush.i -1\nrem.i.i", VMT_INT32, -2147483648.0},
        // mod: remainder with the sign of the left operand
        {"push.i -7\npush.i 2\nmod.i.i", VMT_INT32, -1},
        {"push.d 7.5\npush.d 2\nmod.d.d", VMT_DOUBLE, 1.5},
        {"push.i -2147483648\npush.i -1\nmod.i.i", VMT_INT32, 0},
        {"push.l -7\npush.l 4\nmod.l.l", VMT_INT64, -3},
        // and/or/xor
        {"push.d 6\npush.d 3\nand.d.d", VMT_DOUBLE, 2},
        {"push.i 6\npush.i 3\nor.i.i", VMT_INT32, 7},
        {"push.l 6\npush.i 3\nxor.i.l", VMT_INT64, 5},
        {"push.b true\npush.b true\nand.b.b", VMT_BOOL, 1},
        {"push.b 2\npush.b 1\nand.b.b", VMT_BOOL, 0},
        {"push.b 2\npush.b 0\nor.b.b", VMT_BOOL, 0},
        {"push.b 2\npush.b 0\nxor.b.b", VMT_BOOL, 1},
        {"push.d 6\npush.b 2\nand.b.d", VMT_DOUBLE, 2},
        {"push.d 6\npush.b 2\nor.b.d", VMT_DOUBLE, 6},
        {"push.d 6\npush.b 1\nor.b.d", VMT_DOUBLE, 7},
        // shifts
        {"push.i 1\npush.i 33\nshl.i.i", VMT_INT32, 2},
        {"push.d 1\npush.d 40\nshl.d.d", VMT_DOUBLE, 1099511627776.0},
        {"push.d 1\npush.d 64\nshl.d.d", VMT_DOUBLE, 0},
        {"push.l 1\npush.i 40\nshl.i.l", VMT_INT64, 1099511627776.0},
        {"push.i 1\npush.d 33\nshl.d.i", VMT_DOUBLE, 2},
        {"push.d -8\npush.d 1\nshr.d.d", VMT_DOUBLE, 18446744073709551616.0},
        {"push.i -8\npush.i 1\nshr.i.i", VMT_INT32, -4},
        {"push.i -8\npush.d 1\nshr.d.i", VMT_DOUBLE, 4294967292.0},
        {"push.i -8\npush.i 1\nshr.i.i unsigned", VMT_INT32, 2147483644.0},
        {"push.l -8\npush.l 200\nshr.l.l", VMT_INT64, -1},
        {"push.l -8\npush.l 1\nshr.l.l unsigned", VMT_INT64, 9223372036854775804.0},
        // neg and not keep size and type
        {"push.d 0\nneg.d", VMT_DOUBLE, -0.0},
        {"push.i 5\nneg.i", VMT_INT32, -5},
        {"push.l -9\nneg.l", VMT_INT64, 9},
        {"push.f 1.5\nneg.f", VMT_FLOAT, -1.5},
        {"push.d 5\nnot.d", VMT_DOUBLE, -6},
        {"push.i 0\nnot.i", VMT_INT32, -1},
        {"push.b 0\nnot.b", VMT_BOOL, 1},
        {"push.b 7\nnot.b", VMT_BOOL, 0},
        {"push.f 2.7\nnot.f", VMT_FLOAT, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Stepper s(Assemble(c.code));
        EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
        // The depth is in bytes, so this shows both that the operands are gone and that the result
        // has the size of its type.
        EXPECT_EQ(s.Depth(), VM_DataTypeSize(c.type));
        const double got = ReadItem(s, c.type);
        if (std::isinf(c.number)) {
            EXPECT_TRUE(std::isinf(got));
        } else {
            EXPECT_EQ(got, c.number);
        }
        // -0.0 compares equal to 0.0, so the check above cannot tell them apart; only the sign bit
        // shows that negating 0 gave a negative zero.
        if (c.number == 0 && std::signbit(c.number)) {
            EXPECT_TRUE(std::signbit(got));
        }
    }
}

TEST_F(ArithTest, value_operands_give_a_value_whose_kind_follows_the_result)
{
    struct Case {
        const char* op;
        RValue left, right;
        uint32_t kind;
        double number;
    };
    // A real on either side makes the result real, two int32 stay int32, and an int64 beside an
    // int32 gives int64. A bool counts as its number, 1 - 0.25 = 0.75, and 9 / 2 between int32
    // values truncates to 4.
    const Case cases[] = {
        {"add.v.v", Value_Real(2.5), Value_Int32(3), VALUE_REAL, 5.5},
        {"add.v.v", Value_Int32(3), Value_Real(2.5), VALUE_REAL, 5.5},
        {"add.v.v", Value_Int32(3), Value_Int32(4), VALUE_INT32, 7},
        {"mul.v.v", Value_Int64(3), Value_Int32(4), VALUE_INT64, 12},
        {"sub.v.v", Value_Bool(true), Value_Real(0.25), VALUE_REAL, 0.75},
        {"div.v.v", Value_Int32(9), Value_Int32(2), VALUE_INT32, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        // The values are on the stack before the code runs, the left one first, so the right one
        // is on top as it would be after two pushes.
        Stepper s(Assemble(c.op), {c.left, c.right});
        ASSERT_TRUE(Errors().empty());
        ASSERT_EQ(s.Depth(), 16);
        RValue r = s.TopValue();
        EXPECT_EQ(Value_Kind(r), c.kind);
        // The number has to be read from the field that matches the kind; the real field of an
        // int32 value would show unrelated bits.
        const double got = c.kind == VALUE_INT32 ? r.v32 : c.kind == VALUE_INT64 ? double(r.v64) : r.real;
        EXPECT_EQ(got, c.number);
    }
    // A value next to a typed item still makes the result a value.
    Stepper mixed(Assemble("push.i 4\nadd.i.v"), {Value_Real(0.5)});
    EXPECT_EQ(mixed.Depth(), 16);
    EXPECT_EQ(Value_Kind(mixed.TopValue()), VALUE_REAL);
    EXPECT_EQ(mixed.TopValue().real, 4.5);
}

TEST_F(ArithTest, strings_concatenate_and_repeat)
{
    Stepper joined(Assemble("push.s \"ab\"\npush.s \"cd\"\nadd.s.s"));
    // A typed string item is a bare pointer to its record, not a 16-byte value.
    ASSERT_EQ(joined.Depth(), int32_t(sizeof(void*)));
    RefCountedString* s = joined.Top<RefCountedString*>();
    EXPECT_STREQ(s->text, "abcd");
    // The new string has a single reference, held by the stack item. The test takes it over, so it
    // must release it itself.
    EXPECT_EQ(s->refCount, 1);
    String_Release(s);

    Stepper repeated(Assemble("push.i 3\npush.s \"ab\"\nmul.s.i"));
    EXPECT_STREQ(repeated.Top<RefCountedString*>()->text, "ababab");
    String_Release(repeated.Top<RefCountedString*>());

    // Repeating zero times still gives a string record with empty text rather than a null pointer,
    // so it is released like the others.
    Stepper none(Assemble("push.i 0\npush.s \"ab\"\nmul.s.i"));
    EXPECT_STREQ(none.Top<RefCountedString*>()->text, "");
    String_Release(none.Top<RefCountedString*>());

    // String values concatenate into a string value and drop their own references.
    RValue a = Str("x"), b = Str("yz");
    // The addition drops one reference of each operand. This extra one keeps the record of `a`
    // readable afterwards, its count going 2 to 1, while b's record may be gone and is not touched
    // again.
    a.str->refCount++;
    Stepper values(Assemble("add.v.v"), {a, b});
    RValue r = values.TopValue();
    EXPECT_EQ(Value_Kind(r), VALUE_STRING);
    EXPECT_STREQ(r.str->text, "xyz");
    EXPECT_EQ(a.str->refCount, 1);
    Value_Release(r);
    Value_Release(a);
}

TEST_F(ArithTest, operand_errors_name_the_handler_side_and_problem)
{
    struct Case {
        const char* op;
        RValue left, right;
        const char* error;
    };
    // Where a message carries a digit, 2 stands for the left operand and 1 for the right or the
    // only one. The wording is not uniform: the shl message for a right operand has no digit, and
    // mul names no handler at all, so the texts are compared whole.
    const Case cases[] = {
        {"div.v.v", Array(), Value_Real(1), "DoDiv :2: illegal array use"},
        {"div.v.v", Value_Real(1), Ptr(), "DoDiv :1: illegal pointer use"},
        {"add.v.v", Value_Undefined(), Value_Real(1), "DoAdd :2: undefined value"},
        {"add.v.v", Value_Real(1), Vec3(), "DoAdd :1: Malformed variable"},
        {"add.v.v", Str("a"), Value_Real(1), "DoAdd :: Execution Error"},
        {"sub.v.v", Value_Real(1), Str("a"), "DoSub :: Execution Engine - Cannot operate on string type"},
        {"mod.v.v", Value_Real(1), Str("a"), "DoMod :1: Execution Engine - Cannot operate on string type"},
        {"mod.v.v", Str("a"), Value_Real(1), "DoMod :: Execution Engine - Cannot operate on string type"},
        {"and.v.v", Str("a"), Value_Real(1), "DoAnd :2: Execution Engine - Cannot operate on string type"},
        {"xor.v.v", Value_Real(1), Array(), "DoXor :1: illegal array use"},
        {"shl.v.v", Value_Real(1), Array(), "DoShl :: illegal array use"},
        {"shl.v.v", Array(), Value_Real(1), "DoShl :2: illegal array use"},
        {"mul.v.v", Value_Real(1), Array(), "illegal array use"},
        // An int32 beside an array is no int64 pair, although their pair codes once added up to one.
        {"add.v.v", Value_Int32(2), Array(), "DoAdd :1: illegal array use"},
        {"sub.v.v", Value_Int32(2), Ptr(), "DoSub :1: illegal pointer use"},
        {"mul.v.v", Array(), Value_Real(1), "Variable is malformed"},
        {"mul.v.v", Value_Real(1), Value_Undefined(), "undefined value"},
        {"mul.v.v", Value_Real(1), Vec3(), "Variable is malformed"},
        {"neg.v", Value_Undefined(), Value_Undefined(), "DoNeg :1: undefined value"},
        {"neg.v", Value_Undefined(), Str("a"), "DoNeg :1: Execution Engine - Cannot operate on string type"},
        {"not.v", Value_Undefined(), Array(), "DoNot :: illegal array use"},
        {"not.v", Value_Undefined(), Ptr(), "DoNot :: Malformed variable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TrappedErrors::List().clear();
        // neg and not are the only operations in the table that start with 'n'. They take the
        // right value alone; the undefined on their left just fills the field and is never pushed.
        const bool unary = c.op[0] == 'n';
        Stepper s(Assemble(c.op), unary ? std::vector<RValue>{c.right} : std::vector<RValue>{c.left, c.right});
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0], c.error);
    }
    // The zero check of rem comes after the divisor is cut to an integer, so 0.5 counts as 0. mod
    // keeps fractions, yet it treats a divisor as small as 1e-11 as zero.
    const struct { const char* code; const char* error; } typed[] = {
        {"push.i 1\npush.i 0\ndiv.i.i", "DoDiv :: Divide by zero"},
        {"push.d 3\npush.d 0.5\nrem.d.d", "DoRem :: Divide by zero"},
        {"push.i 3\npush.i 0\nmod.i.i", "DoMod :: Divide by zero"},
        {"push.d 3\npush.d 1e-11\nmod.d.d", "DoMod :: Divide by zero"},
        {"push.l 3\npush.l 0\ndiv.l.l", "DoDiv :: Divide by zero"},
        {"push.s \"a\"\nneg.s", "DoNeg :: Execution Engine - Cannot operate on string type"},
        {"push.s \"a\"\npush.d 1\ndiv.d.s", "DoDiv :: Execution Engine - Cannot operate on string type"},
        {"push.f 1\npush.f 2\nadd.f.f", "DoAdd :: Execution Error"},
        {"push.i 2\nand.t13.i", "DoAnd :1: Malformed variable"},
        {"push.b 1\npush.d 2\nxor.d.b", "DoXor :: Execution Error"},
        {"push.b 1\npush.d 2\nsub.d.b", "DoSub:: Execution Error"},
    };
    for (const auto& c : typed) {
        SCOPED_TRACE(c.code);
        TrappedErrors::List().clear();
        Stepper s(Assemble(c.code));
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0], c.error);
    }
}

TEST_F(ArithTest, a_typed_number_beside_an_undefined_value_is_reported_not_computed)
{
    // argument15 outside a script call pushes an undefined value on top of the number.
    if (Variable_FindBuiltIn("argument15") < 0) Variable_InitBuiltIns();
    // The id is looked up only after the built-ins are known to be registered, since a negative id
    // would give a meaningless operand.
    const std::string undefined = "push.b.v " + std::to_string(Variable_FindBuiltIn("argument15")) + "\n";
    // The '%' marks where the push of the undefined value goes, after the number. The undefined
    // value is then the right operand, matching the v that comes first in the suffix.
    for (const char* code : {"push.i 7\n%sub.v.i", "push.i 7\n%add.v.i", "push.f 1\n%add.v.f", "push.l 7\n%mul.v.l"}) {
        std::string text = code;
        text.replace(text.find('%'), 1, undefined);
        SCOPED_TRACE(text);
        TrappedErrors::List().clear();
        Stepper s(Assemble(text));
        ASSERT_EQ(Errors().size(), 1u);
        // Only part of the message is looked for, because the handlers put different prefixes
        // before it and mul puts none.
        EXPECT_NE(Errors()[0].find("undefined value"), std::string::npos) << Errors()[0];
    }
}

TEST_F(ArithTest, double_to_integer_conversions_saturate)
{
    Stepper big(Assemble("push.d 1e300\npush.d 3\nrem.d.d"));
    // 1e300 is clamped to INT64_MAX before the integer division by 3.
    EXPECT_EQ(big.Top<double>(), double(INT64_MAX / 3));
    Stepper nan(Assemble("push.d nan\nnot.d"));
    // NaN converts to 0, and inverting all bits of 0 gives -1.
    EXPECT_EQ(nan.Top<double>(), -1.0);
}

namespace {

// `got`, a remainder of a by b, is fmod's: the same bits (the sign of a zero included), or NaN.
void ExpectRemainder(double a, double b, double got)
{
    const double want = std::fmod(a, b);
    // For NaN the bits are not compared, as its sign and payload may differ between two correct
    // results.
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << a << " % " << b;
        return;
    }
    uint64_t w, g;
    // Comparing the copied bits instead of the doubles tells 0.0 from -0.0, which == treats as
    // equal.
    std::memcpy(&w, &want, 8);
    std::memcpy(&g, &got, 8);
    EXPECT_EQ(g, w) << a << " % " << b;
}

} // namespace

// The remainder of reals takes a shortcut for whole numbers: it must give fmod's exact result,
// the sign of a zero included, for every pair.
TEST(VmFMod, agrees_with_fmod_bit_for_bit)
{
    // Values sit on both sides of the limits a whole-number shortcut must respect. Up to 2^53
    // every whole number has its own double; 9223372036854774784 is the largest double that fits
    // an int64, and the next, 2^63, no longer does, so converting it would be undefined. Zeros,
    // infinities and NaN appear as divisors too.
    const double values[] = {0.0, -0.0, 1, -1, 2, 3, -3, 7, -7, 600000, -600001, 1e15, -1e15 + 1, 9007199254740991.0,
                             9007199254740992.0, -9007199254740994.0, 1e300, 0.5, -2.5, 1e-300, 4294967296.0,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 123456789.0, -2147483648.0,
                             // whole numbers beyond 2^53, at and past the ends of int64
                             18014398509481990.0, -4611686018427387904.0, 9223372036854774784.0,
                             9223372036854775808.0, -9223372036854775808.0, 18446744073709551616.0, 1e19};
    for (double a : values)
        for (double b : values) ExpectRemainder(a, b, VM_FMod(a, b));
}

// The same by an int32 constant, as the mod-by-a-constant forms take it, against fmod
// for divisors at both ends of int32 and dividends around 2^31 and 2^32 on both sides.
TEST(VmFMod, by_an_int32_constant_agrees_with_fmod_bit_for_bit)
{
    // INT32_MIN has no positive counterpart in int32, so taking the absolute value of the divisor
    // in 32 bits would overflow.
    const int32_t divisors[] = {1, -1, 2, -2, 3, 7, -7, 10, 16, 1000003, -65536, 2147483647, -2147483647, INT32_MIN};
    std::vector<double> dividends = {0.0, -0.0, 0.5, -2.5, 1e15, 4294967296.0, 1e300, -1e300,
                                     std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (int64_t whole : {INT64_C(0), INT64_C(1), INT64_C(5), INT64_C(6), INT64_C(48271), INT64_C(65535),
                          INT64_C(1000002), INT64_C(1000003), INT64_C(2147483646), INT64_C(2147483647),
                          INT64_C(2147483648), INT64_C(2147483649), INT64_C(4294967295), INT64_C(4294967296)}) {
        dividends.push_back(double(whole));
        // The sign is applied after the conversion, so a whole of 0 gives -0.0; negating the
        // integer first would give a plain zero.
        dividends.push_back(-double(whole));
    }
    for (int32_t k : divisors) {
        for (double a : dividends) ExpectRemainder(a, k, VM_FModByInt32(a, k));
    }
    // And spread over the whole range of both (a fixed sequence).
    uint64_t state = 0x9E3779B97F4A7C15u;
    // The unsigned arithmetic wraps modulo 2^64, so every run draws the same numbers. Callers use
    // the high bits, since the low ones of such a generator repeat after short periods.
    const auto next = [&state] { return state = state * 6364136223846793005u + 1442695040888963407u; };
    int32_t wrong = 0;
    for (int i = 0; i < 200000; ++i) {
        // The last draw leaves five bits, a shift of 0 to 31, which spreads the divisors over all
        // magnitudes instead of leaving nearly all of them close to the ends of int32.
        const auto a = int32_t(next() >> 32), k = int32_t(next() >> 32) >> (next() >> 59);
        // The shift can bring a divisor down to 0. fmod then gives NaN, which is unequal to itself
        // and would be counted as wrong.
        if (k == 0) continue;
        // Mismatches are counted by value and checked once after the loop, so a broken shortcut
        // gives one failure rather than thousands. The sign of a zero is left to the fixed pairs
        // above.
        wrong += VM_FModByInt32(double(a), k) != std::fmod(double(a), double(k));
    }
    EXPECT_EQ(wrong, 0);
}
