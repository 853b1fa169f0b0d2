// CDS_Queue: first in, first out, behind ds_queue_*.
#pragma once
#include <cstdint>
#include "core/value.h"

class CStream;

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue& value);
    // The head handed out stays valid until the next change of the queue; null when empty.
    const RValue* Dequeue();
    const RValue* Head() const { return m_start < m_end ? &m_items[m_start] : nullptr; }
    const RValue* Tail() const { return m_start < m_end ? &m_items[m_end - 1] : nullptr; }
    int32_t Size() const { return m_end - m_start; }
    bool Empty() const { return m_start == m_end; }
    void Clear();
    void Copy(const CDS_Queue* source);

    void Write(CStream& stream) const;
    bool Read(CStream& stream, bool legacy);

    int32_t Start() const { return m_start; }
    int32_t End() const { return m_end; }
    int32_t Capacity() const { return m_capacity; }
    RValue* Items() const { return m_items; }

private:
    // Makes capacity at least n slots; storage is kept across Clear and only ever grows.
    void SetCapacity(int32_t n);

    int32_t m_end = 0;
    int32_t m_start = 0;
    int32_t m_capacity = 0;
    int32_t m_allocated = 0;   // slots of storage
    int32_t m_reached = 0;     // the largest capacity so far: slots beyond it were never used
    RValue* m_items = nullptr;
};

// Engine-side: the size of a queue (0 for a negative index) and a dequeue into out.
int32_t DsQueue_Size(int32_t index);
void DsQueue_Dequeue(int32_t index, RValue& out);
