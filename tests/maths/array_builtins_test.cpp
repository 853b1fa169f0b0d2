/*
 * Calls the array built-ins by name and checks how rows grow, how indices map to elements, what
 * the set forms return and what bad calls give. The fixture owns one array value per test, hands
 * counted copies of it to the built-ins and reads elements straight from the original, so a write
 * is checked by a path other than array_get. A flat index and a row and column pair can name the
 * same element, with 32000 columns to a row.
 */
#include <gtest/gtest.h>
#include "core/array.h"
#include "support/builtin_call.h"

namespace {

// An array value owned by the fixture; built-ins get counted copies of it as arguments.
struct ArrayFixture : ::testing::Test {
    BuiltinCaller caller;
    RValue array = Value_Undefined();

    void SetUp() override
    {
        // The kind is set by hand because the value starts as undefined; TearDown's release is for
        // this value only, not for the copies Ref hands out.
        array.kind = VALUE_ARRAY;
        array.flags = 0;
        array.arr = Array_Create(&array);
    }
    void TearDown() override { Value_Release(array); }

    RValue Ref()
    {
        RValue v = Value_Undefined();
        Value_CopyInto(v, array);
        return v;
    }
    double Item(int row, int column)
    {
        // A missing element gives -999, which cannot be mistaken for the 0 that growing a row
        // writes. Only the real field is read, so use this for elements that hold reals.
        const RValue* v = Array_Element(array, row, column);
        return v ? v->real : -999;
    }
};

TEST_F(ArrayFixture, set_grows_rows_with_zeros_and_is_seen_by_every_holder)
{
    EXPECT_EQ(caller.Real("array_length_1d", {Ref()}), 0.0);
    caller.Call("array_set", {Ref(), Num(5), Num(9)});
    EXPECT_EQ(caller.Real("array_length_1d", {Ref()}), 6.0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Item(0, k), 0.0);
    EXPECT_EQ(Item(0, 5), 9.0);   // written through a copy, seen through the fixture's value

    // Flat index 32000 is 1 * 32000 + 0, so the write lands in row 1, column 0: the height becomes
    // 2 and row 1 gets length 1, while row 0 keeps its 6.
    caller.Call("array_set", {Ref(), Num(32000), Num(4)});
    EXPECT_EQ(caller.Real("array_height_2d", {Ref()}), 2.0);
    EXPECT_EQ(caller.Real("array_length_2d", {Ref(), Num(1)}), 1.0);
    EXPECT_EQ(caller.Real("array_length_2d", {Ref(), Num(7)}), 0.0);
    EXPECT_EQ(caller.Real("array_length_2d", {Ref(), Num(-1)}), 0.0);
    EXPECT_EQ(caller.Real("array_get", {Ref(), Num(32000)}), 4.0);
    EXPECT_EQ(caller.Real("array_get_2D", {Ref(), Num(1), Num(0)}), 4.0);

    caller.Call("array_set", {Ref(), Num(-1), Num(4)});   // stores nothing
    EXPECT_EQ(caller.Real("array_length_1d", {Ref()}), 6.0);
    EXPECT_TRUE(caller.errors.empty()) << caller.LastError();
}

TEST_F(ArrayFixture, pre_and_post_forms_return_the_new_and_old_values)
{
    caller.Call("array_set", {Ref(), Num(2), Num(3)});
    EXPECT_EQ(caller.Real("array_set_post", {Ref(), Num(2), Num(4)}), 3.0);
    EXPECT_EQ(Item(0, 2), 4.0);
    EXPECT_EQ(caller.Real("array_set_pre", {Ref(), Num(2), Num(5)}), 5.0);
    EXPECT_EQ(caller.Real("array_set_post", {Ref(), Num(40), Num(1)}), 0.0);   // beyond: 0
    EXPECT_EQ(caller.Real("array_set_2D_post", {Ref(), Num(0), Num(2), Num(6)}), 5.0);
    EXPECT_EQ(caller.Real("array_set_2D_pre", {Ref(), Num(3), Num(1), Num(7)}), 7.0);
    EXPECT_EQ(Item(3, 1), 7.0);
    caller.Call("array_set_2D", {Ref(), Num(3), Num(0), Num(8)});
    EXPECT_EQ(Item(3, 0), 8.0);

    RValue r = caller.Call("array_set_pre", {Ref(), Num(0), Str("hi")});
    EXPECT_STREQ(Value_GetCString(r), "hi");
    Value_Release(r);
}

TEST_F(ArrayFixture, forms_with_the_wrong_count_or_no_array_do_nothing)
{
    // This call has the right count and makes the one element. The set calls below it, with one
    // argument too many or too few, must leave the length at 1.
    caller.Call("array_set", {Ref(), Num(0), Num(1)});
    EXPECT_EQ(caller.Real("array_get_2D", {Ref(), Num(0)}), 0.0);
    caller.Call("array_set", {Ref(), Num(0), Num(1), Num(2)});
    caller.Call("array_set_2D", {Ref(), Num(0), Num(3)});
    EXPECT_EQ(caller.Real("array_length_1d", {Ref()}), 1.0);
    EXPECT_EQ(caller.Real("array_height_2d", {Ref(), Num(0)}), 0.0);
    EXPECT_EQ(caller.Real("array_length_1d", {Num(3)}), 0.0);
    EXPECT_EQ(caller.Real("array_get", {Str("abc"), Num(0)}), 0.0);
    EXPECT_EQ(caller.Real("array_length_1d", {}), 0.0);
    // Two indices that overflow 32 bits when packed wrap instead of being undefined.
    caller.Call("array_set_2D", {Ref(), Num(2147483647), Num(2147483647), Num(1)});
    EXPECT_TRUE(caller.errors.empty()) << caller.LastError();
}

// An index below the int range, or two that pack to 0x80000000, is the mark that means the whole
// variable to the engine: as an element index it names none, so the read gives 0, not the array.
TEST_F(ArrayFixture, reads_at_an_index_that_packs_to_the_no_index_mark_give_no_element)
{
    caller.Call("array_set", {Ref(), Num(0), Num(4)});
    // Worked out for the third case: 8388608 * 32000 is 62 * 2^32 + 2^31, which wraps to
    // 0x80000000. For the fourth, -67108 * 32000 - 27648 is exactly -2147483648.
    const struct { const char* name; std::vector<double> indices; } cases[] = {
        {"array_get", {-1e10}},
        {"array_get", {-2147483648.0}},
        {"array_get_2D", {8388608, 0}},
        {"array_get_2D", {-67108, -27648}},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args{Ref()};
        for (double index : c.indices) args.push_back(Num(index));
        RValue r = caller.Call(c.name, std::move(args));
        // The kind is checked first because a whole array returned by mistake would show up there.
        EXPECT_EQ(Value_Kind(r), uint32_t(VALUE_REAL)) << c.name << " " << c.indices[0];
        EXPECT_EQ(r.real, 0.0) << c.name << " " << c.indices[0];
        Value_Release(r);
    }
}

} // namespace
