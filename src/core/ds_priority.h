// CDS_Priority: an unordered collection of (value, priority) entries behind ds_priority_*;
// the smallest or largest priority is found by a linear scan.
#pragma once
#include <cstdint>
#include "core/value.h"

class CStream;

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue& value, const RValue& priority);
    void ChangePriority(const RValue& value, const RValue& priority);
    const RValue* FindPriority(const RValue& value) const;
    void DeleteValue(const RValue& value);
    const RValue* FindMin() const;
    const RValue* FindMax() const;
    // result becomes real 0, then a copy of the selected value when there is one.
    void DeleteMin(RValue& result);
    void DeleteMax(RValue& result);
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Copy(const CDS_Priority* source);

    void Write(CStream& stream) const;
    bool Read(CStream& stream, bool legacy);

    RValue* Values() const { return m_values; }
    RValue* Priorities() const { return m_priorities; }

private:
    int32_t Match(const RValue& value) const;
    // Position of the entry with the smallest (sign -1) or largest (sign 1) priority; the
    // lowest position wins ties.
    int32_t Select(int sign) const;
    void DeleteAt(int32_t position, RValue& result);

    int32_t m_count = 0;
    int32_t m_valuesCapacity = 0;
    RValue* m_values = nullptr;
    int32_t m_prioritiesCapacity = 0;
    RValue* m_priorities = nullptr;
};
