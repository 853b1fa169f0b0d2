// Moving script values around inside the structures' storage. Values are relocated with
// Value_Move so that an array owned through a slot follows the slot's value.
#pragma once
#include <cstdint>
#include <cstring>
#include "core/array.h"
#include "core/value.h"

// Grows (or shrinks) a block of values; new values read as real 0.
inline RValue* Ds_ResizeValues(RValue* block, int32_t oldCount, int32_t newCount)
{
    return Values_Resize(block, oldCount, newCount);
}

inline void Ds_SwapValues(RValue& a, RValue& b)
{
    if (&a == &b) return;
    RValue t;
    Value_Move(t, a);
    Value_Move(a, b);
    Value_Move(b, t);
}

// Moves count values from src to dst (the ranges may overlap); the source slots that are not
// overwritten keep stale bits and must be overwritten or forgotten by the caller. The bytes move
// in one block; arrays owned through a moved slot are then re-pointed, walking in the direction
// of the move so that a re-pointed owner is never mistaken for a slot still to be visited.
// Callers that know no array is among the values pass mayHoldArrays = false to skip that walk.
inline void Ds_MoveValues(RValue* dst, RValue* src, int64_t count, bool mayHoldArrays = true)
{
    if (dst == src || count <= 0) return;
    memmove(static_cast<void*>(dst), static_cast<const void*>(src), static_cast<size_t>(count) * sizeof(RValue));
    if (!mayHoldArrays) return;
    auto fix = [&](int64_t i) {
        RValue& v = dst[i];
        if ((v.kind & KIND_MASK) == VALUE_ARRAY && v.arr && v.arr->owner == &src[i]) v.arr->owner = &v;
    };
    if (dst < src) {
        for (int64_t i = 0; i < count; ++i) fix(i);
    } else {
        for (int64_t i = count - 1; i >= 0; --i) fix(i);
    }
}

// Releases count values and leaves them undefined.
inline void Ds_ReleaseValues(RValue* values, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) Value_Release(values[i]);
}

// Frees a block made by Ds_ResizeValues (its values already released).
inline void Ds_FreeValues(RValue*& block, int32_t count)
{
    if (block) Values_Resize(block, count, 0);
    block = nullptr;
}
