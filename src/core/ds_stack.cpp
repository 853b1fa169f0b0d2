/*
 * Keeps a stack of values in one growing array, with the top at m_count - 1. Pop only lowers the
 * count, so the popped value stays in its slot until a later Push, Copy or Clear replaces or
 * releases it. Slots between the count and the capacity can therefore still own values.
 */
#include "core/ds_stack.h"
#include <climits>
#include "core/ds_tables.h"
#include "core/ds_text.h"
#include "core/ds_values.h"
#include "files/memory_stream.h"

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue& value)
{
    RValue copy;
    Value_CopyInto(copy, value);   // value may live in the storage that growth replaces
    if (m_count >= m_capacity) {
        // At least 16 more slots, and at least double: pushing stays amortised constant time.
        // The capacity is seen by nothing but Copy, which copies the slots it covers.
        int32_t capacity = m_count + 16;
        // A full stack of 16 gets 32 slots, already double; a full one of 32 would get 48 and is
        // raised to 64.
        if (m_capacity > capacity / 2) capacity = m_capacity > INT32_MAX / 2 ? INT32_MAX : m_capacity * 2;
        m_items = Ds_ResizeValues(m_items, m_capacity, capacity);
        m_capacity = capacity;
    }
    Value_Release(m_items[m_count]);
    Value_Move(m_items[m_count], copy);
    ++m_count;
}

const RValue* CDS_Stack::Pop()
{
    if (m_count == 0) return nullptr;
    --m_count;
    return &m_items[m_count];
}

void CDS_Stack::Clear()
{
    Ds_ReleaseValues(m_items, m_capacity);
    Ds_FreeValues(m_items, m_capacity);
    m_count = m_capacity = 0;
}

void CDS_Stack::Copy(const CDS_Stack* source)
{
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (source->m_capacity > m_capacity) {
        m_items = Ds_ResizeValues(m_items, m_capacity, source->m_capacity);
        m_capacity = source->m_capacity;
    }
    // The source's popped slots are copied along with its live ones.
    for (int32_t i = 0; i < source->m_capacity; ++i) Value_Assign(m_items[i], source->m_items[i]);
    Ds_ReleaseValues(m_items + source->m_capacity, m_capacity - source->m_capacity);
    m_count = source->m_count;
}

void CDS_Stack::Write(CStream& stream) const
{
    stream.WriteInteger(DS_CODE_STACK);
    DsText_WriteCountedValues(stream, m_items, m_count);
}

bool CDS_Stack::Read(CStream& stream, bool legacy)
{
    if (stream.ReadInteger() != DS_CODE_STACK) return false;
    RValue* items;
    int32_t count;
    // Reading into separate storage first leaves the stack unchanged when the stream is cut short.
    if (!DsText_ReadCountedValues(stream, legacy, &items, &count)) return false;
    Clear();
    m_items = items;
    m_count = m_capacity = count;
    return true;
}
