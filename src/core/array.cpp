/*
 * Stores script arrays as a counted block of rows, each row with its own length and capacity, and
 * shares them between variables until one of them writes. An array remembers its owner as the
 * address of the value that holds it, so code that moves values in memory must re-point owners or
 * a later write will take the holder for a stranger. Indexed writes go through Value_SetIndexed,
 * which settles sharing before Array_SetElement grows the rows and stores. Failed allocations
 * leave through null or false, and accesses out of range are recorded in g_IndexError.
 */
#include "core/array.h"
#include <climits>
#include <cstring>
#include <new>
#include "core/free_unnested.h"
#include "core/memory.h"
#include "script/errors.h"

// Describes the latest out-of-range access only; each new one overwrites it.
IndexErrorRecord g_IndexError = {false, false, 0, 0, 0, -1};

namespace {

// Moves `count` values into `to`, keeping array owners that live among them pointing at the
// values' new addresses (both blocks are still valid here).
void MoveValues(RValue* to, RValue* from, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // The old block is freed afterwards without releasing its values, so every reference they
        // hold passes to the new block here.
        to[i] = from[i];
        RValue& moved = to[i];
        if ((moved.kind & KIND_MASK) == VALUE_ARRAY && moved.arr && moved.arr->owner == &from[i]) moved.arr->owner = &moved;
    }
}

// Room for `needed` items in a block that holds `current`: at least double, so that growing one
// item at a time copies each item a bounded number of times.
int32_t GrownCapacity(int32_t current, int32_t needed)
{
    // Computed in 64 bits because doubling a capacity of 2 to the 30th or more would overflow 32.
    // Growing from 0 to 1 item gives room for 4, and from 8 to 9 gives 16.
    int64_t capacity = current < 4 ? 4 : int64_t(current) * 2;
    if (capacity < needed) capacity = needed;
    return capacity > INT32_MAX ? INT32_MAX : int32_t(capacity);
}

// A block that holds under a quarter of its room gives the rest back.
bool FarBelow(int32_t length, int32_t capacity) { return capacity > 8 && length < capacity / 4; }

// Puts a row's elements into a fresh zeroed block of `capacity` (at least its length).
bool Reblock(ArrayRow& row, int32_t capacity)
{
    auto* block = static_cast<RValue*>(MemAlloc(sizeof(RValue) * size_t(capacity), __FILE__, __LINE__, true));
    // Nothing in the row has been touched yet, so a failed allocation leaves it fully usable at
    // its old size.
    if (!block) return false;
    MoveValues(block, row.items, row.length);
    if (row.items) MemFree(row.items);
    row.items = block;
    row.capacity = capacity;
    return true;
}

// Releases a row's elements from `from` on and leaves them zero.
void DropFrom(ArrayRow& row, int32_t from)
{
    for (int32_t i = from; i < row.length; ++i) Value_Release(row.items[i]);
    // Slots past the length must stay zero, since a row that grows within its capacity exposes
    // them again without clearing them.
    if (row.length > from) std::memset(static_cast<void*>(row.items + from), 0, sizeof(RValue) * size_t(row.length - from));
    row.length = from;
}

} // namespace

RValue* Values_Resize(RValue* block, int32_t oldCount, int32_t newCount)
{
    if (newCount < 0) newCount = 0;
    if (oldCount < 0) oldCount = 0;
    // Going from 5 values to 3 releases the ones at 3 and 4. A new count of zero or less releases
    // them all, frees the block and returns null.
    for (int32_t i = newCount; i < oldCount; ++i) Value_Release(block[i]);
    if (newCount == 0) {
        if (block) MemFree(block);
        return nullptr;
    }
    // A fresh block rather than a reallocation: owners inside the old block are re-pointed
    // while both addresses are still valid.
    RValue* grown = static_cast<RValue*>(MemAlloc(sizeof(RValue) * static_cast<size_t>(newCount), __FILE__, __LINE__, true));
    if (!grown) return nullptr;
    MoveValues(grown, block, oldCount < newCount ? oldCount : newCount);
    if (block) MemFree(block);
    return grown;
}

RefCountedArray* Array_Create(RValue* owner)
{
    RefCountedArray* array = static_cast<RefCountedArray*>(MemAlloc(sizeof(RefCountedArray), __FILE__, __LINE__, true));
    if (!array) return nullptr;
    // This first reference belongs to the caller. The block is zeroed, so the array starts with no
    // rows and no capacity.
    array->refCount = 1;
    array->owner = owner;
    return array;
}

bool Array_ResizeRows(RefCountedArray* array, int32_t rowCount)
{
    if (rowCount < 0) return false;
    if (rowCount == array->rowCount) return true;
    for (int32_t r = rowCount; r < array->rowCount; ++r) {
        ArrayRow& row = array->rows[r];
        DropFrom(row, 0);
        if (row.items) MemFree(row.items);
        // An emptied header is needed because a later growth within the capacity only raises the
        // row count and shows this header again.
        row = {0, 0, nullptr};
    }
    if (rowCount == 0) {
        if (array->rows) MemFree(array->rows);
        array->rows = nullptr;
        array->rowCount = 0;
        array->rowCapacity = 0;
        return true;
    }
    const bool grow = rowCount > array->rowCapacity;
    if (grow || FarBelow(rowCount, array->rowCapacity)) {
        // Growth takes spare room, but shrinking takes exactly what is needed: with a capacity of
        // 16, going down to 3 rows (under 16 / 4) leaves a capacity of 3.
        const int32_t capacity = grow ? GrownCapacity(array->rowCapacity, rowCount) : rowCount;
        auto* rows = static_cast<ArrayRow*>(MemAlloc(sizeof(ArrayRow) * size_t(capacity), __FILE__, __LINE__, true));
        if (!rows) return false;
        const int32_t keep = array->rowCount < rowCount ? array->rowCount : rowCount;
        // A plain copy is enough for row headers: the elements stay in their own blocks, so the
        // owner addresses among them remain right.
        if (keep > 0) std::memcpy(static_cast<void*>(rows), array->rows, sizeof(ArrayRow) * size_t(keep));
        if (array->rows) MemFree(array->rows);
        array->rows = rows;
        array->rowCapacity = capacity;
    }
    array->rowCount = rowCount;
    return true;
}

bool Array_ResizeRow(RefCountedArray* array, int32_t row, int32_t length)
{
    if (row < 0 || length < 0) return false;
    // Naming a row past the end creates it and all rows before it, the new ones empty.
    if (row >= array->rowCount && !Array_ResizeRows(array, row + 1)) return false;
    ArrayRow& r = array->rows[row];
    if (r.length == length) return true;
    if (length < r.length) {
        DropFrom(r, length);
        if (length == 0) {
            // The old length was above zero here, so the row certainly has a block to free.
            MemFree(r.items);
            r = {0, 0, nullptr};
        } else if (FarBelow(length, r.capacity)) {
            // The result can be ignored: if no smaller block is available, the row simply keeps
            // its larger one.
            Reblock(r, length);
        }
        return true;
    }
    // The elements between the old and the new length are zero already: they read as real 0.
    if (length > r.capacity && !Reblock(r, GrownCapacity(r.capacity, length))) return false;
    r.length = length;
    return true;
}

RefCountedArray* Array_Copy(const RefCountedArray* array, RValue* newOwner)
{
    RefCountedArray* copy = Array_Create(newOwner);
    // A null or empty source still gives a fresh, empty array; null comes back only when the array
    // itself could not be allocated.
    if (!copy || !array || array->rowCount <= 0) return copy;
    if (!Array_ResizeRows(copy, array->rowCount)) return copy;
    for (int32_t r = 0; r < array->rowCount; ++r) {
        const ArrayRow& from = array->rows[r];
        if (from.length <= 0 || !Array_ResizeRow(copy, r, from.length)) continue;
        ArrayRow& to = copy->rows[r];
        for (int32_t c = 0; c < from.length; ++c) Value_CopyInto(to.items[c], from.items[c]);
    }
    return copy;
}

void Array_Release(RefCountedArray* array, const RValue* holder)
{
    // Ownership is given up even when other holders remain, which lets the next value that reads
    // the array through Value_GetIndexed claim it.
    if (array->owner == holder) array->owner = nullptr;
    if (--array->refCount > 0) return;
    // A chain of arrays inside arrays (a list built as a = [x, a]) is freed at any depth.
    FreeUnnested(array, [](RefCountedArray* dead) {
        Array_ResizeRows(dead, 0);
        MemFree(dead);
    });
}

RValue* Array_Element(const RValue& arrayValue, int32_t row, int32_t column)
{
    if ((arrayValue.kind & KIND_MASK) != VALUE_ARRAY || !arrayValue.arr) return nullptr;
    const RefCountedArray* a = arrayValue.arr;
    if (row < 0 || row >= a->rowCount || column < 0 || column >= a->rows[row].length) return nullptr;
    // Points straight into the row's block, so it is good only until that row is resized or freed.
    return &a->rows[row].items[column];
}

int32_t Array_RowCount(const RValue& arrayValue)
{
    if ((arrayValue.kind & KIND_MASK) != VALUE_ARRAY || !arrayValue.arr) return 0;
    return arrayValue.arr->rowCount;
}

int32_t Array_RowLength(const RValue& arrayValue, int32_t row)
{
    if ((arrayValue.kind & KIND_MASK) != VALUE_ARRAY || !arrayValue.arr) return -1;
    const RefCountedArray* a = arrayValue.arr;
    // The -1 tells a row that does not exist from an empty one, whose length is 0.
    if (row < 0 || row >= a->rowCount) return -1;
    return a->rows[row].length;
}

static void SetIndexError(const RefCountedArray* array, int32_t row, int32_t column)
{
    g_IndexError.outOfRange = true;
    g_IndexError.row = row;
    g_IndexError.column = column;
    g_IndexError.rowCount = array ? array->rowCount : 0;
    g_IndexError.rowLength = (array && row >= 0 && row < array->rowCount) ? array->rows[row].length : -1;
}

bool Value_GetIndexed(RValue& out, RValue& value, int32_t index)
{
    if ((value.kind & KIND_MASK) != VALUE_ARRAY) {
        if (index != ARRAY_INDEX_NONE) Error_Runtime("trying to index a variable which is not an array");
        Value_Assign(out, value);
        return true;
    }
    RefCountedArray* array = value.arr;
    // An unowned array is claimed by the variable it is read through, so that variable can later
    // write without making a copy.
    if (array && !array->owner) array->owner = &value;
    if (index == ARRAY_INDEX_NONE) {
        Value_Assign(out, value);
        return true;
    }
    int32_t row = Array_IndexRow(index), column = Array_IndexColumn(index);
    RValue* element = Array_Element(value, row, column);
    if (element) {
        Value_Assign(out, *element);
        return true;
    }
    SetIndexError(array, row, column);
    // The fields are set by hand below, so the old content has to be released first. The caller
    // gets real 0 along with false.
    Value_Release(out);
    out.real = 0.0;
    out.kind = VALUE_REAL;
    return false;
}

void Array_SetElement(RValue& arrayValue, const RValue& source, int32_t index)
{
    RefCountedArray* array = arrayValue.arr;
    if (!array) return;
    int32_t row = Array_IndexRow(index), column = Array_IndexColumn(index);
    // A negative row never passes this test and is turned away by the next one, which also catches
    // a growth that failed.
    if (row >= array->rowCount) Array_ResizeRows(array, row + 1);
    if (row < 0 || column < 0 || row >= array->rowCount) {
        SetIndexError(array, row, column);
        return;
    }
    // Writing row 2, column 3 of a one-row array adds rows 1 and 2 and gives row 2 a length of 4,
    // with columns 0 to 2 reading as real 0.
    if (column >= array->rows[row].length && !Array_ResizeRow(array, row, column + 1)) {
        SetIndexError(array, row, column);
        return;
    }
    Value_Assign(array->rows[row].items[column], source);
}

void Value_SetIndexed(RValue& value, const RValue& source, int32_t index)
{
    if (index == ARRAY_INDEX_NONE) {
        // Ownership is fixed on the source before the assignment, so a later indexed write through
        // the target finds a foreign owner and copies the array if it is still shared.
        if ((source.kind & KIND_MASK) == VALUE_ARRAY && source.arr && !source.arr->owner)
            source.arr->owner = const_cast<RValue*>(&source);
        Value_Assign(value, source);
        return;
    }
    if ((value.kind & KIND_MASK) != VALUE_ARRAY) {
        // An indexed write to something that is not an array discards the old value and starts a
        // new array in its place.
        Value_Release(value);
        value.kind = VALUE_ARRAY;
        value.arr = nullptr;
    }
    if (!value.arr) {
        value.arr = Array_Create(&value);
        if (!value.arr) return;
    } else if (value.arr->owner != &value && value.arr->refCount != 1) {
        // Copy on write: a holder that is neither the owner nor the only one gets its own array.
        // With two holders the shared count drops from 2 to 1 and the copy starts at 1. The owner
        // itself writes in place, however many others hold the array.
        RefCountedArray* shared = value.arr;
        RefCountedArray* mine = Array_Copy(shared, &value);
        // Without memory for the copy the write is dropped, and the shared array stays as it was.
        if (!mine) return;
        Array_Release(shared, &value);
        value.arr = mine;
    }
    if (!value.arr->owner) value.arr->owner = const_cast<RValue*>(&source);
    Array_SetElement(value, source, index);
}

void Value_SetRealArray(RValue& result, const double* values, int32_t count)
{
    Value_Release(result);
    result.arr = Array_Create(&result);
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    // Made up front so that a count of zero gives one empty row instead of no rows.
    Array_ResizeRows(result.arr, 1);
    for (int32_t i = 0; i < count; ++i) Array_SetElement(result, Value_Real(values[i]), i);
}
