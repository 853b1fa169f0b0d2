/*
 * Exercises arrays held in RValues: rows that grow when written past their end, are shared by
 * reference count, and are copied when a holder other than the owner writes. Tests write through
 * Value_SetIndexed, mostly with a row and column packed into one index, then look at row lengths,
 * capacities, owner pointers and counts directly. Accesses outside an array leave their details in
 * the global g_IndexError record, which the fixture clears before each test. Tests release what
 * they hold, because reference counts and the total of memory blocks are part of what is checked.
 */
#include <gtest/gtest.h>
#include <set>
#include "core/array.h"
#include "core/memory.h"
#include "core/value.h"
#include "core/value_convert.h"
#include "error_capture.h"
#include "files/buffer.h"

namespace {

struct ArrayFixture : ::testing::Test {
    ErrorCapture errors;
    void SetUp() override { IndexError_Clear(); }
};

// Gives -999 when there is no such element, so a missing element can be told from one that holds
// 0. It reads the real field without looking at the kind, so use it on real elements only.
double At(const RValue& a, int row, int column)
{
    RValue* e = Array_Element(a, row, column);
    return e ? e->real : -999;
}

}  // namespace

TEST_F(ArrayFixture, writing_far_element_creates_rows_and_zero_elements)
{
    RValue a = Value_Undefined();
    // Writing row 2, column 5 into an undefined value makes it an array with rows 0 to 2. Only the
    // written row gets elements: columns 0 to 4 are filled with real zeros, giving length 6, while
    // the rows before it stay empty.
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

    // A failed read still sets out, to real 0, and records both the index asked for and the
    // array's actual size: 2 rows, with 3 elements in row 0.
    EXPECT_FALSE(Value_GetIndexed(out, a, Array_PackIndex(0, 10)));
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(out.real, 0.0);
    EXPECT_TRUE(g_IndexError.outOfRange);
    EXPECT_EQ(g_IndexError.row, 0);
    EXPECT_EQ(g_IndexError.column, 10);
    EXPECT_EQ(g_IndexError.rowCount, 2);
    EXPECT_EQ(g_IndexError.rowLength, 3);

    EXPECT_FALSE(Value_GetIndexed(out, a, Array_PackIndex(7, 0)));
    // Row 7 does not exist, so the record holds -1 as its length; 0 would mean a row that exists
    // but is empty.
    EXPECT_EQ(g_IndexError.rowLength, -1);

    EXPECT_TRUE(Value_GetIndexed(out, a, Array_PackIndex(0, 2)));
    EXPECT_EQ(out.real, 2.0);
    Value_Release(a);
}

TEST_F(ArrayFixture, copy_on_write_for_non_owners_in_place_for_the_owner)
{
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(5), 0);
    // The owner is the address of the RValue variable that holds the array, not the array itself.
    // Moving or copying that variable therefore matters to who may write in place.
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
    // Once the owner lets go, the array lives on through c with no owner at all; c does not
    // inherit the role.
    Value_Release(a);
    EXPECT_EQ(c.arr->owner, nullptr);
    Value_Release(b);
    Value_Release(c);
}

TEST_F(ArrayFixture, negative_column_creates_row_zero_and_writes_nothing)
{
    RValue a = Value_Undefined();
    // The value becomes an array with one empty row before the column is rejected, so a failed
    // write can still change the kind of its target.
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
    // The copy has its own rows but takes another reference to each nested array, so inner is now
    // held by its variable, by outer and by the copy: 3 holders.
    RefCountedArray* copy = Array_Copy(outer.arr, nullptr);
    EXPECT_EQ(inner.arr->refCount, 3);
    EXPECT_EQ(copy->rows[0].items[0].arr, inner.arr);
    // Array_Copy gives back a bare array. Wrapping it in an RValue lets Value_Release drop it,
    // which also gives back its reference to inner, taking the count from 3 to 2.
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
    // The call reports success although an error was raised, because out receives the real itself.
    // Callers cannot rely on the return value alone to notice this case.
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
    // Makes the element the owner by hand, so that the pointer refers into the row's own block.
    // The 199 appends below force that block to move; an owner left at the old address would
    // dangle and no longer match the element.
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
    // block[3] takes a second reference to the text. Shrinking from 4 to 2 drops that slot and
    // must release it, and resizing to 0 frees the block and gives null.
    Value_Assign(block[3], s);
    EXPECT_EQ(s.str->refCount, 2);
    block = Values_Resize(block, 4, 2);
    EXPECT_EQ(s.str->refCount, 1);
    block = Values_Resize(block, 2, 0);
    EXPECT_EQ(block, nullptr);
    Value_Release(s);
}

TEST_F(ArrayFixture, appending_one_past_the_end_moves_each_row_a_logarithmic_number_of_times)
{
    // 1,000,000 appends through the packed index: columns 0 to 31,999 of row 0, then the index
    // spills into rows 1 to 31. Each row's block moves only when it doubles.
    RValue a = Value_Undefined();
    std::set<const RValue*> blocks;
    for (int32_t n = 0; n < 1000000; ++n) {
        Value_SetIndexed(a, Value_Real(n), n);
        if (Array_IndexRow(n) == 0) blocks.insert(a.arr->rows[0].items);
    }
    // Doubling from 1 reaches 32768 after 15 steps, so at most 16 sizes are needed to hold 32,000
    // elements. The set counts distinct addresses, so a block that grows in place only lowers the
    // number.
    EXPECT_LE(blocks.size(), 16u);
    ASSERT_EQ(Array_RowCount(a), 32);
    for (int32_t r = 0; r < 31; ++r) EXPECT_EQ(Array_RowLength(a, r), 32000) << r;
    // Rows 0 to 30 take 31 * 32000 = 992000 elements, which leaves 8000 for row 31.
    EXPECT_EQ(Array_RowLength(a, 31), 1000000 - 31 * 32000);
    EXPECT_LE(a.arr->rows[0].capacity, 2 * 32000);
    EXPECT_EQ(At(a, 0, 31999), 31999);
    EXPECT_EQ(At(a, 31, 7), 31 * 32000 + 7);
    EXPECT_EQ(At(a, 31, Array_RowLength(a, 31)), -999);   // spare room is not an element
    Value_Release(a);
}

TEST_F(ArrayFixture, rows_grow_in_the_table_without_moving_their_elements)
{
    // a[r, 0] for r = 0..999: the row table grows geometrically; elements stay where they are.
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(5), Array_PackIndex(0, 0));
    // Growing the row table moves the row records but not the element blocks they point to, so a
    // pointer to an element of row 0 stays valid while rows are added.
    const RValue* first = Array_Element(a, 0, 0);
    for (int32_t r = 1; r < 1000; ++r) Value_SetIndexed(a, Value_Real(r), Array_PackIndex(r, 0));
    EXPECT_EQ(Array_Element(a, 0, 0), first);
    EXPECT_EQ(Array_RowCount(a), 1000);
    EXPECT_LE(a.arr->rowCapacity, 2000);
    EXPECT_EQ(At(a, 999, 0), 999);
    Value_Release(a);
}

TEST_F(ArrayFixture, shrinking_gives_memory_back_and_regrown_elements_read_zero)
{
    struct Case {
        int32_t grown, shrunk, regrown, mostRoomAfterShrink;
    } cases[] = {{10000, 10, 50, 10}, {100, 99, 100, 128}, {64, 0, 3, 0}, {5, 2, 5, 8}};
    for (const Case& c : cases) {
        RValue a = Value_Undefined();
        // Stores n + 1 so that no element is 0; a stale value left in the spare room would then
        // show up when the row grows again.
        for (int32_t n = 0; n < c.grown; ++n) Value_SetIndexed(a, Value_Real(n + 1), n);
        ASSERT_TRUE(Array_ResizeRow(a.arr, 0, c.shrunk));
        EXPECT_EQ(Array_RowLength(a, 0), c.shrunk);
        EXPECT_LE(a.arr->rows[0].capacity, c.mostRoomAfterShrink) << c.grown;
        Value_SetIndexed(a, Value_Real(-1), c.regrown - 1);
        EXPECT_EQ(Array_RowLength(a, 0), c.regrown);
        for (int32_t n = 0; n < c.regrown - 1; ++n)
            ASSERT_EQ(At(a, 0, n), n < c.shrunk ? n + 1 : 0.0) << c.grown << " " << n;
        EXPECT_EQ(At(a, 0, c.regrown - 1), -1);
        Value_Release(a);
    }
}

TEST_F(ArrayFixture, dropped_elements_are_released_when_a_row_shrinks_within_its_room)
{
    RValue a = Value_Undefined();
    RValue s = Value_Undefined();
    Value_SetString(s, "held");
    for (int32_t n = 0; n < 6; ++n) Value_SetIndexed(a, s, n);
    // Six elements and the variable s make 7 references. Cutting the row to 5 elements drops one
    // even if the block stays the same, and removing all rows drops the other five.
    EXPECT_EQ(s.str->refCount, 7);
    ASSERT_TRUE(Array_ResizeRow(a.arr, 0, 5));
    EXPECT_EQ(s.str->refCount, 6);
    ASSERT_TRUE(Array_ResizeRows(a.arr, 0));
    EXPECT_EQ(s.str->refCount, 1);
    Value_Release(a);
    Value_Release(s);
}

TEST_F(ArrayFixture, copy_on_write_and_text_form_ignore_spare_room)
{
    // a grown by appending has spare room; b = a then b[len] = x copies exactly the elements.
    RValue a = Value_Undefined();
    for (int32_t n = 0; n < 5; ++n) Value_SetIndexed(a, Value_Real(n), n);
    RValue b = Value_Undefined();
    Value_Assign(b, a);
    // b is not the owner, so it gets a private copy of the five elements before the sixth is
    // added. Copying capacity instead of length would put spare slots between them.
    Value_SetIndexed(b, Value_Real(9), 5);
    EXPECT_NE(a.arr, b.arr);
    EXPECT_EQ(Array_RowLength(a, 0), 5);
    EXPECT_EQ(Array_RowLength(b, 0), 6);
    char* text = Value_ToTextAlloc(a);
    EXPECT_STREQ(text, "{ { 0,1,2,3,4 },  }");
    MemFree(text);
    text = Value_ToTextAlloc(b);
    EXPECT_STREQ(text, "{ { 0,1,2,3,4,9 },  }");
    MemFree(text);
    // The owner writes in place past its length, visible to every holder.
    RValue c = Value_Undefined();
    Value_Assign(c, a);
    Value_SetIndexed(a, Value_Real(7), 5);
    EXPECT_EQ(a.arr, c.arr);
    EXPECT_EQ(Array_RowLength(c, 0), 6);
    for (RValue* v : {&a, &b, &c}) Value_Release(*v);
}

TEST_F(ArrayFixture, save_form_of_a_grown_array_is_that_of_an_exact_one)
{
    // Grown one element at a time (spare room behind) against rows made at their exact length.
    RValue grown = Value_Undefined();
    for (int32_t n = 0; n < 37; ++n) Value_SetIndexed(grown, Value_Real(n * 0.5), n);
    Value_SetIndexed(grown, Value_Real(3), Array_PackIndex(2, 1));
    RValue exact = Value_Undefined();
    // Writing row 2 first creates all three rows, so row 0 can then be set to 37 elements in one
    // step rather than grown by appends. Contents match the grown array, so the saved bytes must
    // match as well.
    Value_SetIndexed(exact, Value_Real(0), Array_PackIndex(2, 1));
    Array_ResizeRow(exact.arr, 0, 37);
    for (int32_t n = 0; n < 37; ++n) Array_Element(exact, 0, n)->real = n * 0.5;
    Array_Element(exact, 2, 1)->real = 3;
    IBuffer a, b;
    Value_Serialise(grown, &a);
    Value_Serialise(exact, &b);
    ASSERT_EQ(a.Size(), b.Size());
    EXPECT_EQ(std::vector<uint8_t>(a.GetData(), a.GetData() + a.Size()), std::vector<uint8_t>(b.GetData(), b.GetData() + b.Size()));
    a.Seek(0, 0);
    RValue back = Value_Undefined();
    ASSERT_TRUE(Value_Deserialise(back, &a));
    EXPECT_EQ(Array_RowLength(back, 0), 37);
    EXPECT_EQ(At(back, 0, 36), 18);
    EXPECT_EQ(At(back, 2, 1), 3);
    for (RValue* v : {&grown, &exact, &back}) Value_Release(*v);
}

// A list built as a = [x, a] holds each array inside the next: dropping the head frees the
// whole chain, however long, with every array and text in it.
TEST_F(ArrayFixture, a_chain_of_nested_arrays_of_any_length_frees_whole)
{
    // Each round leaves the new outer array as the sole holder of the previous chain. Releasing
    // the head therefore sets off a million nested releases, and recursion with one call per level
    // would need a stack just as deep. The block total returning to its starting value shows that
    // nothing was left behind.
    const int64_t blocksBefore = Mem_TotalBlocks();
    RValue chain = Value_Undefined();
    for (int i = 0; i < 1000000; ++i) {
        RValue item = Value_Real(i);
        if (i % 1000 == 0) Value_SetString(item, "text");
        RValue outer = Value_Undefined();
        Value_SetIndexed(outer, item, 0);
        Value_Release(item);
        Value_SetIndexed(outer, chain, 1);
        Value_Release(chain);
        // Hands the new head to chain without leaving a reference in outer; chain was released
        // just before, so nothing is overwritten.
        Value_Move(chain, outer);
    }
    Value_Release(chain);
    EXPECT_EQ(Mem_TotalBlocks(), blocksBefore);
}
