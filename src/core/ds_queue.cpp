#include "core/ds_queue.h"
#include <climits>
#include "core/ds_tables.h"
#include "core/ds_text.h"
#include "core/ds_values.h"
#include "files/memory_stream.h"

CDS_Queue::~CDS_Queue()
{
    Clear();
    Ds_FreeValues(m_items, m_allocated);
    m_allocated = 0;
}

void CDS_Queue::SetCapacity(int32_t n)
{
    // The capacity is part of the text form and keeps its steps of 16; the storage behind it
    // grows at least twofold, so enqueuing stays amortised constant time.
    if (n > m_allocated) {
        int32_t allocate = n;
        if (m_allocated > n / 2) allocate = m_allocated > INT32_MAX / 2 ? INT32_MAX : m_allocated * 2;
        m_items = Ds_ResizeValues(m_items, m_allocated, allocate);
        m_allocated = allocate;
    }
    if (n > m_reached) m_reached = n;
    m_capacity = n;
}

void CDS_Queue::Enqueue(const RValue& value)
{
    RValue copy;
    Value_CopyInto(copy, value);   // value may live in the storage that growth replaces
    if (m_end >= m_capacity) SetCapacity(m_end + 16);
    Value_Release(m_items[m_end]);
    Value_Move(m_items[m_end], copy);
    ++m_end;
}

const RValue* CDS_Queue::Dequeue()
{
    if (m_start == m_end) return nullptr;
    const RValue* head = &m_items[m_start];
    ++m_start;
    if (m_start > 16 && m_start > m_end / 2) {
        // Compaction copies (the slots it leaves keep their values, as the text form shows).
        // Since start > end / 2, the slots written stop below the handed-out head.
        int32_t size = m_end - m_start;
        for (int32_t i = 0; i < size; ++i) Value_Assign(m_items[i], m_items[m_start + i]);
        m_end = size;
        m_start = 0;
    }
    return head;
}

void CDS_Queue::Clear()
{
    m_end = m_start = 0;
    // Slots the capacity never covered keep reading as real 0 when it grows over them later.
    Ds_ReleaseValues(m_items, m_reached);
    m_capacity = 0;
}

void CDS_Queue::Copy(const CDS_Queue* source)
{
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    SetCapacity(source->m_capacity);
    for (int32_t i = 0; i < source->m_capacity; ++i) Value_Assign(m_items[i], source->m_items[i]);
    m_end = source->m_end;
    m_start = source->m_start;
}

void CDS_Queue::Write(CStream& stream) const
{
    stream.WriteInteger(DS_CODE_QUEUE);
    stream.WriteInteger(m_end);
    stream.WriteInteger(m_start);
    stream.WriteInteger(m_capacity);
    DsText_WriteValues(stream, m_items, m_capacity);
}

bool CDS_Queue::Read(CStream& stream, bool legacy)
{
    if (stream.ReadInteger() != DS_CODE_QUEUE) return false;
    int32_t end, start, capacity;
    if (!DsText_ReadInt(stream, &end) || !DsText_ReadInt(stream, &start) || !DsText_ReadInt(stream, &capacity))
        return false;
    if (start < 0 || start > end || end > capacity) return false;
    RValue* items;
    if (!DsText_ReadValues(stream, legacy, capacity, &items)) return false;
    Clear();
    Ds_FreeValues(m_items, m_allocated);
    m_items = items;
    m_allocated = m_reached = m_capacity = capacity;
    m_end = end;
    m_start = start;
    return true;
}

int32_t DsQueue_Size(int32_t index)
{
    if (index < 0) return 0;
    CDS_Queue* queue = Ds_GetOrReport(Ds_Queues(), index);
    return queue ? queue->Size() : 0;
}

void DsQueue_Dequeue(int32_t index, RValue& out)
{
    if (index < 0) return;
    CDS_Queue* queue = Ds_GetOrReport(Ds_Queues(), index);
    if (!queue) return;
    if (const RValue* head = queue->Dequeue()) Value_Assign(out, *head);
}
