// CDS_Stack: last in, first out, behind ds_stack_*.
#pragma once
#include <cstdint>
#include "core/value.h"

class CStream;

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue& value);
    // The element handed out stays valid until the next change of the stack; null when empty.
    const RValue* Pop();
    const RValue* Top() const { return m_count > 0 ? &m_items[m_count - 1] : nullptr; }
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Copy(const CDS_Stack* source);

    void Write(CStream& stream) const;
    bool Read(CStream& stream, bool legacy);

    // The slots, bottom first (the debugger reads and writes them).
    RValue* Items() const { return m_items; }

private:
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;
};
