#include "core/array.h"
#include <new>
#include "core/memory.h"
#include "script/errors.h"

IndexErrorRecord g_IndexError = {false, false, 0, 0, 0, -1};

void IndexError_Clear() { g_IndexError = {false, false, 0, 0, 0, -1}; }

RValue* Values_Resize(RValue* block, int32_t oldCount, int32_t newCount)
{
    if (newCount < 0) newCount = 0;
    if (oldCount < 0) oldCount = 0;
    for (int32_t i = newCount; i < oldCount; ++i) Value_Release(block[i]);
    if (newCount == 0) {
        if (block) MemFree(block);
        return nullptr;
    }
    // A fresh block rather than a reallocation: owners inside the old block are re-pointed
    // while both addresses are still valid.
    RValue* grown = static_cast<RValue*>(MemAlloc(sizeof(RValue) * static_cast<size_t>(newCount), __FILE__, __LINE__, true));
    if (!grown) return nullptr;
    int32_t keep = oldCount < newCount ? oldCount : newCount;
    for (int32_t i = 0; i < keep; ++i) {
        grown[i] = block[i];
        RValue& moved = grown[i];
        if ((moved.kind & KIND_MASK) == VALUE_ARRAY && moved.arr && moved.arr->owner == &block[i]) moved.arr->owner = &moved;
    }
    if (block) MemFree(block);
    return grown;
}

RefCountedArray* Array_Create(RValue* owner)
{
    RefCountedArray* array = static_cast<RefCountedArray*>(MemAlloc(sizeof(RefCountedArray), __FILE__, __LINE__, true));
    if (!array) return nullptr;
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
        row.items = Values_Resize(row.items, row.length, 0);
        row.length = 0;
    }
    if (rowCount == 0) {
        MemFree(array->rows);
        array->rows = nullptr;
        array->rowCount = 0;
        return true;
    }
    ArrayRow* rows = static_cast<ArrayRow*>(MemRealloc(array->rows, sizeof(ArrayRow) * static_cast<size_t>(rowCount), __FILE__, __LINE__));
    if (!rows) return false;
    for (int32_t r = array->rowCount; r < rowCount; ++r) rows[r] = {0, nullptr};
    array->rows = rows;
    array->rowCount = rowCount;
    return true;
}

bool Array_ResizeRow(RefCountedArray* array, int32_t row, int32_t length)
{
    if (row < 0 || length < 0) return false;
    if (row >= array->rowCount && !Array_ResizeRows(array, row + 1)) return false;
    ArrayRow& r = array->rows[row];
    if (r.length == length) return true;
    RValue* items = Values_Resize(r.items, r.length, length);
    if (!items && length) return false;
    r.items = items;
    r.length = length;
    return true;
}

RefCountedArray* Array_Copy(const RefCountedArray* array, RValue* newOwner)
{
    RefCountedArray* copy = Array_Create(newOwner);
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
    if (array->owner == holder) array->owner = nullptr;
    if (--array->refCount > 0) return;
    Array_ResizeRows(array, 0);
    MemFree(array);
}

RValue* Array_Element(const RValue& arrayValue, int32_t row, int32_t column)
{
    if ((arrayValue.kind & KIND_MASK) != VALUE_ARRAY || !arrayValue.arr) return nullptr;
    const RefCountedArray* a = arrayValue.arr;
    if (row < 0 || row >= a->rowCount || column < 0 || column >= a->rows[row].length) return nullptr;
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
    if (row >= array->rowCount) Array_ResizeRows(array, row + 1);
    if (row < 0 || column < 0 || row >= array->rowCount) {
        SetIndexError(array, row, column);
        return;
    }
    if (column >= array->rows[row].length && !Array_ResizeRow(array, row, column + 1)) {
        SetIndexError(array, row, column);
        return;
    }
    Value_Assign(array->rows[row].items[column], source);
}

void Value_SetIndexed(RValue& value, const RValue& source, int32_t index)
{
    if (index == ARRAY_INDEX_NONE) {
        if ((source.kind & KIND_MASK) == VALUE_ARRAY && source.arr && !source.arr->owner)
            source.arr->owner = const_cast<RValue*>(&source);
        Value_Assign(value, source);
        return;
    }
    if ((value.kind & KIND_MASK) != VALUE_ARRAY) {
        Value_Release(value);
        value.kind = VALUE_ARRAY;
        value.arr = nullptr;
    }
    if (!value.arr) {
        value.arr = Array_Create(&value);
        if (!value.arr) return;
    } else if (value.arr->owner != &value && value.arr->refCount != 1) {
        RefCountedArray* shared = value.arr;
        RefCountedArray* mine = Array_Copy(shared, &value);
        if (!mine) return;
        Array_Release(shared, &value);
        value.arr = mine;
    }
    if (!value.arr->owner) value.arr->owner = const_cast<RValue*>(&source);
    Array_SetElement(value, source, index);
}
