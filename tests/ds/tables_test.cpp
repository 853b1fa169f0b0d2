// Index tables, the data-structure precision and the three-way comparison.
#include <cmath>
#include "core/ds_list.h"
#include "ds/ds_fixture.h"

using DsTables = DsTest;

TEST_F(DsTables, freed_indices_are_reused_lowest_first)
{
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call.Real("ds_list_create", {}), i);
    call.Call("ds_list_destroy", {Num(1)});
    EXPECT_EQ(call.Real("ds_list_create", {}), 1);
    // Index 1 is freed before 0, yet 0 comes back first: the lowest free index is taken, not the
    // one freed last or first. With both filled, the next new index is 3.
    call.Call("ds_list_destroy", {Num(1)});
    call.Call("ds_list_destroy", {Num(0)});
    EXPECT_EQ(call.Real("ds_list_create", {}), 0);
    EXPECT_EQ(call.Real("ds_list_create", {}), 1);
    EXPECT_EQ(call.Real("ds_list_create", {}), 3);
    // Each kind numbers on its own.
    EXPECT_EQ(call.Real("ds_map_create", {}), 0);
    EXPECT_EQ(Errors(), 0);
}

TEST_F(DsTables, table_grows_by_sixteen_and_keeps_indices)
{
    for (int i = 0; i < 16; ++i) call.Call("ds_stack_create", {});
    EXPECT_EQ(Ds_Stacks().Capacity(), 16);
    // Taken before the table grows, to show that growth moves the table but not the structures it
    // points to. Pointers returned by Get stay valid across it.
    CDS_Stack* fifth = Ds_Stacks().Get(5);
    EXPECT_EQ(call.Real("ds_stack_create", {}), 16);
    EXPECT_EQ(Ds_Stacks().Capacity(), 32);
    EXPECT_EQ(Ds_Stacks().Get(5), fifth);
    int32_t count = 0;
    DsStack_GetTable(&count);
    // The count covers the 17 indices handed out, not the 32 slots.
    EXPECT_EQ(count, 17);
}

TEST_F(DsTables, ds_exists_checks_kind_and_never_reports)
{
    call.Call("ds_list_create", {});
    call.Call("ds_map_create", {});
    // With one list and one map, only index 0 under types 1 and 2 exists. A negative index, an
    // unused index and types without a structure simply give 0.
    struct Case {
        double index, type, expected;
    } cases[] = {
        {0, 1, 1}, {0, 2, 1}, {0, 3, 0}, {0, 7, 0}, {-1, 2, 0}, {1, 2, 0}, {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call.Real("ds_exists", {Num(c.index), Num(c.type)}), c.expected) << c.index << "," << c.type;
    EXPECT_EQ(Errors(), 0);
}

TEST_F(DsTables, precision_is_absolute_and_drives_searches)
{
    call.Call("ds_list_create", {});
    call.Call("ds_list_add", {Num(0), Num(1.2)});
    // 1.2 and 1.6 differ by 0.4, more than the starting precision but less than the 0.5 set below.
    EXPECT_EQ(call.Real("ds_list_find_index", {Num(0), Num(1.6)}), -1);
    // The sign is dropped, so -0.5 is stored as 0.5.
    call.Call("ds_set_precision", {Num(-0.5)});
    EXPECT_EQ(Ds_GetPrecision(), 0.5);
    EXPECT_EQ(call.Real("ds_list_find_index", {Num(0), Num(1.6)}), 0);
}

// Makes a string value that the caller has to release.
static RValue S(const char* text)
{
    RValue v = Value_Undefined();
    Value_FromCString(v, text);
    return v;
}

TEST(ValueCompare, follows_the_kind_table)
{
    const double p = 1e-08;
    // The first byte of hi is 0xC3, which is 195 when read as unsigned and so above 'a' (97). As a
    // signed char it would be negative and sort below.
    RValue a = S("a"), b = S("b"), a2 = S("a"), hi = S("\xC3\xA9");
    RValue undef = Value_Undefined();
    int anchor[2];
    // Reals are narrowed to float, so 16777217 becomes 16777216 and ties. Against an int64 the
    // real is truncated, 5.9 to 5. INT32_MIN - 1 wraps to a positive number, hence 1. Unequal
    // pointers and mixed other kinds give 1 whichever side they stand on, so the result is not a
    // sort order for them.
    struct Case {
        const char* what;
        RValue x, y;
        int expected;
    } cases[] = {
        {"close reals", Value_Real(0.1 + 0.2), Value_Real(0.3), 0},
        {"beyond precision", Value_Real(1), Value_Real(1.000001), -1},
        {"single precision", Value_Real(16777216.0), Value_Real(16777217.0), 0},
        {"real before string", Value_Real(5), a, -1},
        {"string after real", a, Value_Real(5), 1},
        {"undefined pair", undef, undef, 0},
        {"strings", a, b, -1},
        {"strings reversed", b, a, 1},
        {"equal strings", a, a2, 0},
        {"unsigned bytes", hi, a, 1},
        {"int32 wraps", Value_Int32(INT32_MIN), Value_Int32(1), 1},
        {"int32 equal", Value_Int32(7), Value_Int32(7), 0},
        {"real and int32", Value_Real(7.0000000001), Value_Int32(7), 0},
        {"int64 and real", Value_Int64(5), Value_Real(5.9), 0},
        {"int64 ordered", Value_Int64(4), Value_Real(5.9), -1},
        {"bool and int32", Value_Bool(true), Value_Int32(1), 0},
        {"same pointer", Value_Ptr(&anchor[0]), Value_Ptr(&anchor[0]), 0},
        {"lower pointer", Value_Ptr(&anchor[0]), Value_Ptr(&anchor[1]), 1},
        {"other kinds", Value_Ptr(nullptr), undef, 1},
        {"other kinds reversed", undef, Value_Ptr(nullptr), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Value_Compare(c.x, c.y, p), c.expected) << c.what;
    // The table rows only borrow these strings, so they are released once, here.
    Value_Release(a);
    Value_Release(b);
    Value_Release(a2);
    Value_Release(hi);
}

// The difference of equal reals is 0, which is not below a precision of 0. A plain "less than
// precision" test would miss them.
TEST(ValueCompare, precision_zero_still_finds_equal_reals)
{
    EXPECT_EQ(Value_Compare(Value_Real(2.5), Value_Real(2.5), 0.0), 0);
    EXPECT_EQ(Value_Compare(Value_Real(2.5), Value_Real(2.50001), 0.0), -1);
}

TEST(ValueCompare, two_arrays_never_compare_equal)
{
    RValue x = Value_Undefined();
    x.kind = VALUE_ARRAY;
    x.arr = nullptr;
    // Even a value compared with itself gives 1, so a search cannot find an array this way.
    EXPECT_EQ(Value_Compare(x, x, 1e-8), 1);
}
