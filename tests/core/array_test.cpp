#include <gtest/gtest.h>
#include "core/array.h"
#include "core/value.h"
#include "error_capture.h"

namespace {

struct ArrayFixture : ::testing::Test {
    ErrorCapture errors;
    void SetUp() override { IndexError_Clear(); }
};

double At(const RValue& a, int row, int column)
{
    RValue* e = Array_Element(a, row, column);
    return e ? e->real : -999;
}

}  // namespace

TEST_F(ArrayFixture, writing_far_element_creates_rows_and_zero_elements)
{
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(9), Array_PackIndex(2, 5));
    ASSERT_EQ(Array_RowCount(a), 3);
    EXPECT_EQ(Array_RowLength(a, 0), 0);
    EXPECT_EQ(Array_RowLength(a, 1), 0);
    EXPECT_EQ(Array_RowLength(a, 2), 6);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(Array_Element(a, 2, c)->kind, VALUE_REAL);
        EXPECT_EQ(At(a, 2, c), 0.0);
    }
    EXPECT_EQ(At(a, 2, 5), 9.0);
    Value_Release(a);
}

TEST_F(ArrayFixture, out_of_range_reads_fill_the_index_error_record)
{
    RValue a = Value_Undefined();
    for (int c = 0; c < 3; ++c) Value_SetIndexed(a, Value_Real(c), Array_PackIndex(0, c));
    Value_SetIndexed(a, Value_Real(1), Array_PackIndex(1, 0));
    RValue out = Value_Undefined();

    EXPECT_FALSE(Value_GetIndexed(out, a, Array_PackIndex(0, 10)));
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(out.real, 0.0);
    EXPECT_TRUE(g_IndexError.outOfRange);
    EXPECT_EQ(g_IndexError.row, 0);
    EXPECT_EQ(g_IndexError.column, 10);
    EXPECT_EQ(g_IndexError.rowCount, 2);
    EXPECT_EQ(g_IndexError.rowLength, 3);

    EXPECT_FALSE(Value_GetIndexed(out, a, Array_PackIndex(7, 0)));
    EXPECT_EQ(g_IndexError.rowLength, -1);

    EXPECT_TRUE(Value_GetIndexed(out, a, Array_PackIndex(0, 2)));
    EXPECT_EQ(out.real, 2.0);
    Value_Release(a);
}

TEST_F(ArrayFixture, copy_on_write_for_non_owners_in_place_for_the_owner)
{
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(5), 0);
    ASSERT_EQ(a.arr->owner, &a);
    RValue b = Value_Undefined();
    Value_Assign(b, a);              // b shares, a stays owner
    EXPECT_EQ(a.arr->refCount, 2);
    EXPECT_EQ(a.arr->owner, &a);

    Value_SetIndexed(b, Value_Real(1), 0);   // b is no owner: private copy
    EXPECT_NE(a.arr, b.arr);
    EXPECT_EQ(At(a, 0, 0), 5.0);
    EXPECT_EQ(At(b, 0, 0), 1.0);
    EXPECT_EQ(b.arr->owner, &b);
    EXPECT_EQ(a.arr->refCount, 1);

    RValue c = Value_Undefined();
    Value_Assign(c, a);
    Value_SetIndexed(a, Value_Real(7), 0);   // the owner writes in place: c sees it
    EXPECT_EQ(a.arr, c.arr);
    EXPECT_EQ(At(c, 0, 0), 7.0);
    Value_Release(a);
    EXPECT_EQ(c.arr->owner, nullptr);
    Value_Release(b);
    Value_Release(c);
}

TEST_F(ArrayFixture, negative_column_creates_row_zero_and_writes_nothing)
{
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(3), -1);
    ASSERT_EQ(Value_Kind(a), VALUE_ARRAY);
    EXPECT_EQ(Array_RowCount(a), 1);
    EXPECT_EQ(Array_RowLength(a, 0), 0);
    EXPECT_TRUE(g_IndexError.outOfRange);
    EXPECT_EQ(g_IndexError.row, 0);
    EXPECT_EQ(g_IndexError.column, -1);
    Value_Release(a);
}

TEST_F(ArrayFixture, copies_share_nested_arrays)
{
    RValue inner = Value_Undefined();
    Value_SetIndexed(inner, Value_Real(1), 0);
    RValue outer = Value_Undefined();
    Value_SetIndexed(outer, inner, 0);
    EXPECT_EQ(inner.arr->refCount, 2);
    RefCountedArray* copy = Array_Copy(outer.arr, nullptr);
    EXPECT_EQ(inner.arr->refCount, 3);
    EXPECT_EQ(copy->rows[0].items[0].arr, inner.arr);
    RValue holder;
    holder.kind = VALUE_ARRAY;
    holder.flags = 0;
    holder.arr = copy;
    Value_Release(holder);
    EXPECT_EQ(inner.arr->refCount, 2);
    Value_Release(outer);
    EXPECT_EQ(inner.arr->refCount, 1);
    Value_Release(inner);
}

TEST_F(ArrayFixture, indexing_a_real_is_an_error_and_yields_the_real)
{
    RValue r = Value_Real(4.5);
    RValue out = Value_Undefined();
    EXPECT_TRUE(Value_GetIndexed(out, r, 0));
    EXPECT_EQ(errors.Last(), "trying to index a variable which is not an array");
    EXPECT_EQ(out.real, 4.5);
}

TEST_F(ArrayFixture, owners_inside_a_growing_row_follow_their_new_address)
{
    // Nested arrays stored in a row are owned by their element; growing the row moves them.
    RValue outer = Value_Undefined();
    RValue inner = Value_Undefined();
    Value_SetIndexed(inner, Value_Real(1), 0);
    Value_SetIndexed(outer, inner, 0);
    Value_Release(inner);                     // the element is the only holder now
    RValue* element = Array_Element(outer, 0, 0);
    element->arr->owner = element;
    for (int c = 1; c < 200; ++c) Value_SetIndexed(outer, Value_Real(c), Array_PackIndex(0, c));
    element = Array_Element(outer, 0, 0);
    EXPECT_EQ(element->arr->owner, element);
    Value_Release(outer);
}

TEST_F(ArrayFixture, values_resize_releases_what_it_drops)
{
    RValue* block = Values_Resize(nullptr, 0, 4);
    ASSERT_NE(block, nullptr);
    RValue s = Value_Undefined();
    Value_SetString(s, "kept by block");
    Value_Assign(block[3], s);
    EXPECT_EQ(s.str->refCount, 2);
    block = Values_Resize(block, 4, 2);
    EXPECT_EQ(s.str->refCount, 1);
    block = Values_Resize(block, 2, 0);
    EXPECT_EQ(block, nullptr);
    Value_Release(s);
}
