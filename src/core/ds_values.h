// Moving script values around inside the structures' storage. Values are relocated with
// Value_Move so that an array owned through a slot follows the slot's value.
#pragma once
#include <cstdint>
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
// overwritten are left undefined.
inline void Ds_MoveValues(RValue* dst, RValue* src, int64_t count)
{
    if (dst == src || count <= 0) return;
    if (dst < src) {
        for (int64_t i = 0; i < count; ++i) Value_Move(dst[i], src[i]);
    } else {
        for (int64_t i = count - 1; i >= 0; --i) Value_Move(dst[i], src[i]);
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
