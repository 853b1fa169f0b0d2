/*
 * Runs short assembled programs that convert or compare operands and checks the item each leaves
 * on the VM stack. A Stepper takes the words from Assemble, plus ready-made values where a program
 * needs operands it does not push itself, and the test then reads Depth, Top or TopValue. Raised
 * errors collect in a list that outlives a single program, so a test that provokes several clears
 * it in between. Array and text operands carry reference counts, which the tests set up to match
 * the number of copies pushed. The final test uses no program and checks the comparison functions
 * directly against each other.
 */
#include "vm_harness.h"
#include <cmath>
#include "core/array.h"
#include "core/maths.h"
#include "script/vm_compare.h"
#include "script/vm_shadow.h"
#include "script/vm_words.h"

namespace {
// Starts from undefined so that Value_SetString is handed an initialised value, not whatever lay
// on the stack.
RValue Str(const char* text)
{
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}
// An array value holding `refs` references to its record (each pushed copy owns one).
RValue NewArray(RefCountedArray*& record, int refs)
{
    RValue v;
    v.arr = record = Array_Create(nullptr);
    // The count is set by hand to the number of copies the test will push: 2 when one array is
    // both operands, 1 when it is used once.
    record->refCount = refs;
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    return v;
}

// Sets the global comparison epsilon for one scope. The old value is saved in the initialiser
// list, before the body overwrites it, and the destructor puts it back even when a failed ASSERT
// leaves the test early.
class EpsilonGuard {
public:
    explicit EpsilonGuard(double e) : m_saved(g_MathEpsilon) { g_MathEpsilon = e; }
    ~EpsilonGuard() { g_MathEpsilon = m_saved; }
private:
    double m_saved;
};
} // namespace

class CompareTest : public VMTest {};

TEST_F(CompareTest, conv_between_number_types)
{
    // In conv the first letter is the source and the second the target. The rows pin the edges:
    // 3e10 clamps to the int32 maximum, while the int64 4294967297 (2^32 + 1) keeps its low 32
    // bits and gives 1. A double becomes true only above 0.5, and -1 becomes false. Text is read
    // up to the first character that does not fit, and hex text is accepted for a double but gives
    // 0 for an int32.
    const struct { const char* code; uint8_t type; double number; } cases[] = {
        {"push.d 2.5\nconv.d.i", VMT_INT32, 2},
        {"push.d -2.5\nconv.d.i", VMT_INT32, -2},
        {"push.d 3e10\nconv.d.i", VMT_INT32, 2147483647},
        {"push.d 0.5\nconv.d.b", VMT_BOOL, 0},
        {"push.d 0.51\nconv.d.b", VMT_BOOL, 1},
        {"push.i -3\nconv.i.l", VMT_INT64, -3},
        {"push.l 4294967297\nconv.l.i", VMT_INT32, 1},
        {"push.i -1\nconv.i.b", VMT_BOOL, 0},
        {"push.b 5\nconv.b.d", VMT_DOUBLE, 1},
        {"push.i 7\nconv.i.f", VMT_FLOAT, 7},
        {"push.f 2.75\nconv.f.d", VMT_DOUBLE, 2.75},
        {"push.s \"12abc\"\nconv.s.i", VMT_INT32, 12},
        {"push.s \"  -3.5e1x\"\nconv.s.d", VMT_DOUBLE, -35},
        {"push.s \"0x1A\"\nconv.s.d", VMT_DOUBLE, 26},
        {"push.s \" -0x1p4z\"\nconv.s.d", VMT_DOUBLE, -16},
        {"push.s \"x12\"\nconv.s.d", VMT_DOUBLE, 0},
        {"push.s \"inf\"\nconv.s.d", VMT_DOUBLE, HUGE_VAL},
        {"push.s \"0x1A\"\nconv.s.i", VMT_INT32, 0},
        {"push.s \"99999999999\"\nconv.s.l", VMT_INT64, 2147483647},
        {"push.s \"true\"\nconv.s.b", VMT_BOOL, 1},
        {"push.s \"True\"\nconv.s.b", VMT_BOOL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Stepper s(Assemble(c.code));
        ASSERT_TRUE(Errors().empty());
        // Depth is in bytes. Checking it first makes sure that the typed read below covers exactly
        // the item the conversion left.
        ASSERT_EQ(s.Depth(), VM_DataTypeSize(c.type));
        // A bool item takes the last branch, as it is read as an int32. The int64 results in the
        // table are small enough for a double to hold exactly.
        double got = c.type == VMT_DOUBLE ? s.Top<double>() : c.type == VMT_FLOAT ? s.Top<float>()
                   : c.type == VMT_INT64 ? double(s.Top<int64_t>()) : s.Top<int32_t>();
        EXPECT_EQ(got, c.number);
    }
}

TEST_F(CompareTest, conv_to_text_and_to_value)
{
    const struct { const char* code; const char* text; } texts[] = {
        {"push.d 0.1\nconv.d.s", "0.1"},
        {"push.d 1e20\nconv.d.s", "1e+20"},
        {"push.b 1\nconv.b.s", "true"},
        {"push.b 0\nconv.b.s", "false"},
        {"push.i -42\nconv.i.s", "-42"},
        {"push.l 9000000000\nconv.l.s", "9000000000"},
        {"push.d 0\npush.d 0\ndiv.d.d\nconv.d.s", "-nan(ind)"},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.code);
        Stepper s(Assemble(c.code));
        // A text item on the stack is a bare pointer to its record, so the depth is the size of a
        // pointer and not of a whole value.
        ASSERT_EQ(s.Depth(), int32_t(sizeof(void*)));
        RefCountedString* r = s.Top<RefCountedString*>();
        EXPECT_STREQ(r->text, c.text);
        String_Release(r);
    }
    // A bool keeps its own kind when made a value, whereas an int32 becomes a real; both store the
    // number as a double.
    Stepper b(Assemble("push.b 1\nconv.b.v"));
    EXPECT_EQ(Value_Kind(b.TopValue()), VALUE_BOOL);
    EXPECT_EQ(b.TopValue().real, 1.0);
    Stepper i(Assemble("push.i 3\nconv.i.v"));
    EXPECT_EQ(Value_Kind(i.TopValue()), VALUE_REAL);
    EXPECT_EQ(i.TopValue().real, 3.0);
    Stepper s(Assemble("push.s \"hi\"\nconv.s.v"));
    RValue v = s.TopValue();
    EXPECT_EQ(Value_Kind(v), VALUE_STRING);
    // One reference means the conversion handed the item's own reference to the value instead of
    // adding a second.
    EXPECT_EQ(v.str->refCount, 1);
    Value_Release(v);
    // Undefined reads as the bool 0.
    Stepper u(Assemble("conv.v.s"), {Value_Undefined()});
    EXPECT_STREQ(u.Top<RefCountedString*>()->text, "false");
}

// A value converted to a value goes through its kind's column like every other value source:
// numbers become reals, undefined and null the bool 0, a text stays the same string.
TEST_F(CompareTest, conv_of_a_value_to_a_value_follows_its_kind)
{
    struct Case {
        const char* name;
        RValue in;
        uint32_t kind;
        double number;
    };
    RValue null = Value_Undefined();
    null.kind = VALUE_NULL;
    RValue real = Value_Real(2.5);
    // A non-zero flags word, so that the check at the end of the loop can tell flags that were
    // carried over from flags that were cleared.
    real.flags = 7;
    const Case cases[] = {
        {"real", real, VALUE_REAL, 2.5},
        {"int32", Value_Int32(-3), VALUE_REAL, -3},
        {"int64", Value_Int64(int64_t(1) << 40), VALUE_REAL, 1099511627776.0},
        {"bool", Value_Bool(true), VALUE_REAL, 1},
        {"undefined", Value_Undefined(), VALUE_BOOL, 0},
        {"null", null, VALUE_BOOL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrappedErrors::List().clear();
        Stepper s(Assemble("conv.v.v"), {c.in});
        EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
        ASSERT_EQ(s.Depth(), 16);
        const RValue r = s.TopValue();
        EXPECT_EQ(Value_Kind(r), c.kind);
        // Valid for both expected kinds, since a bool value also keeps its number in the double
        // payload.
        EXPECT_EQ(r.real, c.number);
        EXPECT_EQ(r.flags, c.in.flags);
    }
    RValue text = Str("hi");
    Stepper s(Assemble("conv.v.v"), {text});
    EXPECT_TRUE(Errors().empty());
    const RValue r = s.TopValue();
    ASSERT_EQ(Value_Kind(r), VALUE_STRING);
    EXPECT_EQ(r.str, text.str);
    EXPECT_EQ(r.str->refCount, 1);
    // The input and the result share one record and one reference, so a single release covers
    // both.
    Value_Release(text);
}

// An int64 becomes a float by one rounding, as the C conversion does it; through a double it
// would round twice and land on the other neighbour.
TEST_F(CompareTest, conv_of_an_int64_to_float_rounds_once)
{
    // Floats near 2^60 lie 2^37 apart, so 2^60 + 2^36 is exactly half-way and the final 1 tips it
    // up to 2^60 + 2^37. A double there has steps of 256 and drops the 1, leaving a tie that
    // rounds to even, down to 2^60.
    const int64_t n = (int64_t(1) << 60) + (int64_t(1) << 36) + 1;
    // Proves that the chosen number tells one rounding from two; otherwise the checks below would
    // pass either way.
    ASSERT_NE(float(n), float(double(n)));
    Stepper item(Assemble("push.l " + std::to_string(n) + "\nconv.l.f"));
    ASSERT_EQ(item.Depth(), 4);
    EXPECT_EQ(item.Top<float>(), float(n));
    Stepper value(Assemble("conv.v.f"), {Value_Int64(n)});
    ASSERT_EQ(value.Depth(), 4);
    EXPECT_EQ(value.Top<float>(), float(n));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CompareTest, conv_errors)
{
    RefCountedArray* record;
    Stepper s(Assemble("conv.v.d"), {NewArray(record, 1)});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "DoConv :1: illegal array use");
    TrappedErrors::List().clear();
    Stepper p(Assemble("conv.v.i"), {Value_Ptr(nullptr)});
    EXPECT_EQ(Errors().at(0), "DoConv :1: illegal pointer use");
    TrappedErrors::List().clear();
    Stepper t(Assemble("push.d 1\nconv.d.t8"));
    EXPECT_EQ(Errors().at(0), "DoConv :: Execution Error");
    // A source type without a stack item has nothing to convert: the error, then the target's
    // zero, never what lay in the converter's own memory.
    const struct {
        const char* code;
        int32_t depth;   // the zero's item: a double, an int32, a real value
    } noItem[] = {{"conv.t14.d", 8}, {"conv.t7.i", 4}, {"conv.t9.v", 16}};
    for (const auto& c : noItem) {
        SCOPED_TRACE(c.code);
        TrappedErrors::List().clear();
        Stepper n(Assemble(c.code));
        EXPECT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors().at(0), "DoConv :: Execution Error");
        ASSERT_EQ(n.Depth(), c.depth);
        // The depth tells which item was left. Depths 8 and 16 share the double read because a
        // value's number is in its first eight bytes; the kind is checked separately for 16.
        if (c.depth == 4) {
            EXPECT_EQ(n.Top<int32_t>(), 0);
        } else {
            EXPECT_EQ(n.Top<double>(), 0.0);
        }
        if (c.depth == 16) {
            EXPECT_EQ(Value_Kind(n.TopValue()), VALUE_REAL);
        }
    }
}

TEST_F(CompareTest, set_typed_comparisons_with_epsilon)
{
    // The left operand is pushed first, and the type letters name the top item first: push.i,
    // push.d is compared by set.d.i. The integer rows use the largest value against -1, where a
    // plain subtraction would overflow and turn "greater" into "less". With a NaN operand even
    // "ne" answers 0, and so does compare mode 0.
    const struct { const char* code; int32_t result; } cases[] = {
        {"push.d 1\npush.d 2\nset.d.d lt", 1},
        {"push.d 2\npush.d 2\nset.d.d le", 1},
        {"push.d 2\npush.d 1\nset.d.d ge", 1},
        {"push.d 2\npush.d 1\nset.d.d gt", 1},
        {"push.d 2\npush.d 1\nset.d.d ne", 1},
        {"push.i 2147483647\npush.i -1\nset.i.i gt", 1},
        {"push.l 9223372036854775807\npush.l -1\nset.l.l gt", 1},
        {"push.i 3\npush.d 3\nset.d.i eq", 1},
        {"push.b 1\npush.d 0.5\nset.d.b eq", 1},
        {"push.d 0\npush.d 0\ndiv.d.d\npush.d 1\nset.d.d ne", 0},
        {"push.d 1\npush.d 1\nset.d.d mode=0", 0},
        {"push.s \"abc\"\npush.s \"abd\"\nset.s.s lt", 1},
        {"push.s \"abd\"\npush.s \"abc\"\nset.s.s lt", 0},
        {"push.s \"\"\npush.s \"x\"\nset.s.s ne", 1},
        {"push.s \"a\"\npush.d 1\nset.d.s eq", 0},
        {"push.s \"a\"\npush.d 1\nset.d.s ne", 1},
        {"push.b 1\npush.s \"x\"\nset.s.b eq", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Stepper s(Assemble(c.code));
        ASSERT_TRUE(Errors().empty());
        ASSERT_EQ(s.Depth(), 4);
        EXPECT_EQ(s.Top<int32_t>(), c.result);
    }
    // In doubles 0.1 + 0.2 is 0.30000000000000004, about 5.6e-17 away from 0.3: equal under an
    // epsilon of 0.00001, different under 0.
    const char* sum = "push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nset.d.d eq";
    {
        EpsilonGuard e(0.00001);
        EXPECT_EQ(Stepper(Assemble(sum)).Top<int32_t>(), 1);
    }
    {
        EpsilonGuard e(0.0);
        EXPECT_EQ(Stepper(Assemble(sum)).Top<int32_t>(), 0);
    }
}

TEST_F(CompareTest, set_on_values)
{
    struct Case {
        RValue left, right;
        const char* cmp;
        int32_t result;
    };
    RefCountedArray* record;
    // Pushed as both left and right, so the record needs two references.
    const RValue same = NewArray(record, 2);
    const Case cases[] = {
        {Value_Undefined(), Value_Undefined(), "eq", 1},
        {Value_Undefined(), Value_Real(0), "ne", 1},
        {Value_Undefined(), Value_Real(0), "eq", 0},
        {same, same, "eq", 1},
        {NewArray(record, 1), NewArray(record, 1), "eq", 0},
        // Identity is the whole pointer, not its low half.
        {Value_Ptr(reinterpret_cast<void*>(0x100001000ull)), Value_Ptr(reinterpret_cast<void*>(0x1000)), "eq", 0},
        {Value_Int32(5), Value_Real(5), "eq", 1},
        {Value_Int64(1ll << 40), Value_Int32(0), "gt", 1},
        {Str("b"), Str("a"), "gt", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmp);
        Stepper s(Assemble(std::string("set.v.v ") + c.cmp), {c.left, c.right});
        ASSERT_TRUE(Errors().empty());
        ASSERT_EQ(s.Depth(), 4);
        EXPECT_EQ(s.Top<int32_t>(), c.result);
    }
    // A kind that set cannot compare. The payload is zeroed so that no field is left
    // uninitialised, and the number in the message tells the sides apart: 1 for the right operand,
    // 2 for the left.
    RValue vec;
    vec.v64 = 0;
    vec.flags = 0;
    vec.kind = VALUE_VEC3;
    Stepper right(Assemble("set.v.v eq"), {Value_Real(1), vec});
    EXPECT_EQ(Errors().at(0), "DoSet :1: Malformed variable");
    TrappedErrors::List().clear();
    Stepper left(Assemble("set.v.v eq"), {vec, Value_Real(1)});
    EXPECT_EQ(Errors().at(0), "DoSet :2: Malformed variable");
}

TEST_F(CompareTest, object_model_modes)
{
    // Mode 1 addition of a text and a number concatenates; subtraction converts to numbers.
    Stepper add(Assemble("push.s \"1\"\nconv.s.v\npush.d 2\nconv.d.v\nadd.v.v mode=1"));
    RValue r = add.TopValue();
    ASSERT_EQ(Value_Kind(r), VALUE_STRING);
    EXPECT_STREQ(r.str->text, "12");
    Value_Release(r);
    Stepper sub(Assemble("push.s \"3\"\nconv.s.v\npush.d 1\nconv.d.v\nsub.v.v mode=1"));
    EXPECT_EQ(sub.TopValue().real, 2.0);
    // Both js_lt and js_ge answer 0 for undefined against a number, so neither may be computed as
    // the negation of the other.
    Stepper lt(Assemble("set.v.v js_lt"), {Value_Undefined(), Value_Real(1)});
    EXPECT_EQ(lt.Top<int32_t>(), 0);
    Stepper ge(Assemble("set.v.v js_ge"), {Value_Undefined(), Value_Real(1)});
    EXPECT_EQ(ge.Top<int32_t>(), 0);
}

TEST_F(CompareTest, texts_that_read_alike_order_by_their_bytes)
{
    // An overlong form, a stray byte and an encoded zero read as the same code points as the
    // other text, though the bytes differ.
    const struct {
        // The order holds only for bytes compared as unsigned: 0x41 is below 0xC1, but as a signed
        // char 0xC1 would be negative and come first.
        const char* less;
        // The last literal is split in two because b is a hex digit and would otherwise be read as
        // part of the \x80 escape.
        const char* more;
    } cases[] = {{"A", "\xC1\x81"}, {"\xC3\xB8", "\xF8"}, {"a", "\xC0\x80" "b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.less << " < " << c.more);
        Stepper lt(Assemble("set.v.v js_lt"), {Str(c.less), Str(c.more)});
        EXPECT_EQ(lt.Top<int32_t>(), 1);
        Stepper gt(Assemble("set.v.v js_lt"), {Str(c.more), Str(c.less)});
        EXPECT_EQ(gt.Top<int32_t>(), 0);
    }
    // The message is evaluated only on failure, when the list has an entry, so front() is not
    // called on an empty list.
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The fast loop tests `a < k` with epsilon as eps < k - a, every other comparison on a - k (and
// "equal" as |a - k| <= eps): the same answer as the word loop's test of the difference for every
// pair of edge values, epsilon and compare kind.
TEST(CompareWithConstant, gives_what_the_difference_gives)
{
    const double inf = HUGE_VAL, nan = std::nan("");
    // Pairs chosen to strain the subtraction: inf - inf is NaN, 1e16 and 1e16 + 2 are neighbouring
    // doubles, 4.9e-324 is the smallest positive one, and 0.99999 and 1.00001 sit about one
    // epsilon from 1.
    const double values[] = {0.0, -0.0, 1.0, -1.0, 1e-5, -1e-5, 2e-5, 0.99999, 1.00001, 1e300, -1e300, inf, -inf, nan,
                             4.9e-324, 3.0, 2.9999999, 1e16, 1e16 + 2};
    for (const double eps : {0.0, 1e-5, 0.5})
        for (uint8_t kind = 1; kind <= 6; ++kind)
            for (const double a : values)
                for (const double k : values) {
                    const uint8_t mask = VM_CompareMask(kind);
                    EXPECT_EQ(VM_CompareWith(a, k, eps, mask), VM_CompareByMask(a - k, eps, mask))
                        << a << " vs " << k << " eps " << eps << " kind " << int(kind);
                    // Ties the mask form to the form that takes the compare kind itself, so that
                    // all three functions must agree for each pair.
                    EXPECT_EQ(VM_CompareByMask(a - k, eps, mask), VM_CompareDiff(kind, a - k, eps))
                        << a << " vs " << k << " eps " << eps << " kind " << int(kind);
                }
}
