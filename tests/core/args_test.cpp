/*
 * Checks how the argument getters turn the RValue at a given position of a built-in's argument
 * array into a C number, bool, string or pointer. The fixture installs its own entry as the
 * current built-in, so error texts carry a known name, and it captures those errors. Tests build
 * an argument array, call the getters on it and compare the result together with the error text or
 * count. An argument of the wrong kind still gives a defined result: 0, -1 or null, depending on
 * the getter.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "core/args.h"
#include "core/builtins.h"
#include "error_capture.h"

namespace {

RValue Str(const char* text)
{
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}

// The getters name the built-in being executed in their errors.
struct GetterFixture : ::testing::Test {
    ErrorCapture errors;
    BuiltinFunction entry{};
    const BuiltinFunction* saved = nullptr;
    void SetUp() override
    {
        strcpy(entry.name, "test_builtin");
        saved = g_CurrentBuiltin;
        g_CurrentBuiltin = &entry;
    }
    // The global points into this fixture while a test runs, so it must be put back before entry
    // is destroyed with the fixture.
    void TearDown() override { g_CurrentBuiltin = saved; }
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST_F(GetterFixture, integer_getters_truncate_and_define_every_real)
{
    struct Case { double in; int32_t i32; uint32_t u32; int64_t i64; };
    // The 32-bit results are the low half of the 64-bit one. -2.9 becomes -2, whose low 32 bits
    // read unsigned are 4294967294. INT64_MAX has a low half of all ones, hence -1 for 1e300;
    // INT64_MIN has a low half of zeros, hence 0 for -1e300.
    const Case cases[] = {
        {2.9, 2, 2, 2},
        {-2.9, -2, 4294967294u, -2},
        {-1.0, -1, 4294967295u, -1},
        {kInf, 0, 0, 0},
        {-kInf, 0, 0, 0},
        {kNaN, 0, 0, 0},
        {4294967297.0, 1, 1, 4294967297ll},                       // low 32 bits
        {1e300, -1, 4294967295u, INT64_MAX},                       // saturates to 64 bits first
        {-1e300, 0, 0, INT64_MIN},
    };
    for (const Case& c : cases) {
        RValue args[] = {Value_Real(c.in)};
        EXPECT_EQ(Arg_GetInt32(args, 0), c.i32) << c.in;
        EXPECT_EQ(Arg_GetUInt32(args, 0), c.u32) << c.in;
        EXPECT_EQ(Arg_GetInt64(args, 0), c.i64) << c.in;
    }
    EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(GetterFixture, strings_convert_through_to_number)
{
    // The two leading reals only shift the strings to index 2 and up. Text that is no number gives
    // NaN as a real and 0 as an integer, while empty text gives 0.0 even as a real.
    RValue args[] = {Value_Real(0), Value_Real(0), Str("42"), Str("12.7"), Str("abc"), Str("  0x10 "), Str("")};
    EXPECT_EQ(Arg_GetInt32(args, 2), 42);
    EXPECT_EQ(Arg_GetInt32(args, 3), 12);
    EXPECT_EQ(Arg_GetInt32(args, 4), 0);
    EXPECT_TRUE(std::isnan(Arg_GetReal(args, 4)));
    EXPECT_EQ(Arg_GetReal(args, 5), 16.0);
    EXPECT_EQ(Arg_GetReal(args, 6), 0.0);
    EXPECT_EQ(errors.Count(), 0u);
    for (RValue& a : args) Value_Release(a);
}

TEST_F(GetterFixture, bool_getter_thresholds)
{
    // A number is true above 0.5, not merely when nonzero: 0.5 and -1 are false, 0.51 and 3 are
    // true. NaN fails that comparison too.
    RValue args[] = {Value_Real(0.5), Value_Real(0.51), Value_Bool(true), Value_Int32(-1), Value_Int64(3), Value_Real(kNaN)};
    EXPECT_FALSE(Arg_GetBool(args, 0));
    EXPECT_TRUE(Arg_GetBool(args, 1));
    EXPECT_TRUE(Arg_GetBool(args, 2));
    EXPECT_FALSE(Arg_GetBool(args, 3));
    EXPECT_TRUE(Arg_GetBool(args, 4));
    EXPECT_FALSE(Arg_GetBool(args, 5));
}

TEST_F(GetterFixture, wrong_kinds_name_the_builtin_position_and_kind)
{
    RValue s = Str("x");
    // Getters count positions from 0 but messages count from 1, so index 1 is reported as argument
    // 2. The number in parentheses is the kind found; the 64-bit getter's message leaves it out.
    RValue args[] = {Value_Real(1), s, Value_Bool(true), Value_Undefined(), Value_Ptr(nullptr)};
    EXPECT_EQ(Arg_GetFloat(args, 1), 0.0f);
    EXPECT_EQ(errors.Last(), "test_builtin argument 2 incorrect type (1) expecting a Number (ZLQF)");
    EXPECT_EQ(Arg_GetPointer(args, 2), -1);
    EXPECT_EQ(errors.Last(), "test_builtin argument 3 incorrect type (13) expecting a Number or Pointer");
    EXPECT_EQ(Arg_GetInt32(args, 4), 0);
    EXPECT_EQ(errors.Last(), "test_builtin argument 5 incorrect type (3) expecting a Number (ZLQI32)");
    EXPECT_EQ(Arg_GetInt64(args, 3), 0);
    EXPECT_EQ(errors.Last(), "test_builtin argument 4 incorrect type expecting a Number");
    EXPECT_EQ(Arg_GetString(args, 0), nullptr);
    EXPECT_EQ(errors.Last(), "test_builtin argument 1 incorrect type (0) expecting a String (ZLQS)");
    EXPECT_EQ(Arg_GetReal(args, 3), 0.0);
    EXPECT_EQ(errors.Last(), "test_builtin argument 4 incorrect type (5) expecting a Number (ZLQR)");
    Value_Release(s);
}

TEST_F(GetterFixture, string_getter_reads_undefined_and_objects_as_no_text_quietly)
{
    // Built by hand with a null object pointer, so the getter has to decide by the kind alone.
    RValue object;
    object.kind = VALUE_OBJECT;
    object.flags = 0;
    object.obj = nullptr;
    RValue s = Str("hello");
    RValue args[] = {Value_Undefined(), object, s};
    EXPECT_EQ(Arg_GetString(args, 0), nullptr);
    EXPECT_EQ(Arg_GetString(args, 1), nullptr);
    EXPECT_STREQ(Arg_GetString(args, 2), "hello");
    EXPECT_EQ(errors.Count(), 0u);
    Value_Release(s);
}

TEST_F(GetterFixture, pointer_getter_keeps_full_width)
{
    int marker = 0;
    // 0x123456789A needs 37 bits, so any step through 32 bits would lose its leading digits.
    RValue args[] = {Value_Ptr(&marker), Value_Int64(0x123456789All), Value_Int32(-5), Value_Real(-3.7)};
    EXPECT_EQ(Arg_GetPointer(args, 0), reinterpret_cast<intptr_t>(&marker));
    EXPECT_EQ(Arg_GetPointer(args, 1), 0x123456789All);
    EXPECT_EQ(Arg_GetPointer(args, 2), -5);
    EXPECT_EQ(Arg_GetPointer(args, 3), -3);
}
