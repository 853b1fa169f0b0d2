// Script arrays: two-dimensional, shared between values by reference count, copied on write.
#pragma once
#include <cstdint>
#include "core/value.h"

// One row: its elements (null when it has none). The block holds `capacity` values; those from
// `length` on are all zero bytes (real 0), so a row grows within its block without clearing.
struct ArrayRow {
    int32_t length;
    int32_t capacity;
    RValue* items;
};

struct RefCountedArray {
    int32_t refCount;
    ArrayRow* rows;       // null when there are no rows
    RValue* owner;        // the value that writes in place; null when none
    int32_t visitMark;    // used only by the text form
    int32_t rowCount;
    int32_t rowCapacity;  // rows the row table has room for; those past rowCount are empty
};

// Packed index: row * 32000 + column; ARRAY_INDEX_NONE addresses the whole variable.
constexpr int32_t ARRAY_ROW_STRIDE = 32000;
constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;
// row * 32000 + column in wrapping 32-bit arithmetic (a script can pass any two integers).
inline int32_t Array_PackIndex(int32_t row, int32_t column)
{
    return static_cast<int32_t>(static_cast<uint32_t>(row) * static_cast<uint32_t>(ARRAY_ROW_STRIDE) +
                                static_cast<uint32_t>(column));
}
// An index that game code computed (a[-1e10], or a row so large that row * 32000 wraps round
// to the mark) is never the no-index mark: it addresses no element, as any negative index.
inline int32_t Array_GivenIndex(int32_t index) { return index == ARRAY_INDEX_NONE ? index + 1 : index; }
inline int32_t Array_IndexRow(int32_t index) { return index / ARRAY_ROW_STRIDE; }
inline int32_t Array_IndexColumn(int32_t index) { return index % ARRAY_ROW_STRIDE; }

// What went wrong with the last indexed access: the array routines fill the out-of-range part,
// the variable routines the flags; the VM turns it into its messages.
struct IndexErrorRecord {
    bool outOfRange;
    bool unset;
    int32_t row;
    int32_t column;
    int32_t rowCount;
    int32_t rowLength;   // -1 when the row does not exist
};
extern IndexErrorRecord g_IndexError;
// Inline: the VM's element stores clear it on every write. The numbers are read only under
// outOfRange, and whatever sets it sets them, so the two flags are all that is cleared.
inline void IndexError_Clear()
{
    g_IndexError.outOfRange = false;
    g_IndexError.unset = false;
}

RefCountedArray* Array_Create(RValue* owner);
// Private copy: same shape, counted copies of the elements (nested arrays shared).
RefCountedArray* Array_Copy(const RefCountedArray* array, RValue* newOwner);
// Drops one reference held through holder; frees everything at count 0.
void Array_Release(RefCountedArray* array, const RValue* holder);

bool Value_GetIndexed(RValue& out, RValue& value, int32_t index);
void Value_SetIndexed(RValue& value, const RValue& source, int32_t index);
void Array_SetElement(RValue& arrayValue, const RValue& source, int32_t index);

// Element (row, column) of an array value, or null when it is not there.
RValue* Array_Element(const RValue& arrayValue, int32_t row, int32_t column);
int32_t Array_RowCount(const RValue& arrayValue);
int32_t Array_RowLength(const RValue& arrayValue, int32_t row);
// Sets the length of one row (growing the table to hold it): new elements read as real 0,
// dropped ones are released. Writes in place; copy-on-write is the caller's concern. Rows and
// the row table grow geometrically (appending one past the end is amortised constant time) and
// give their memory back when they shrink to a quarter of it.
bool Array_ResizeRow(RefCountedArray* array, int32_t row, int32_t length);
bool Array_ResizeRows(RefCountedArray* array, int32_t rowCount);

// Grows or shrinks a block of values with the engine allocator, keeping array owners that live
// in the block pointing at the values' new addresses. New values read as real 0.
RValue* Values_Resize(RValue* block, int32_t oldCount, int32_t newCount);

// The result becomes a new one-row array of these reals, in order (lists of numbers returned by
// built-ins).
void Value_SetRealArray(RValue& result, const double* values, int32_t count);
