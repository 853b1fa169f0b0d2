/*
 * Priority queue of script values held in two parallel arrays, where one position gives a value
 * and its priority. The arrays are not sorted: adding appends, while lookups and the minimum or
 * maximum scan all the elements. Deleting fills the gap with the last element, so positions do not
 * keep the order of insertion.
 */
#include "core/ds_priority.h"
#include <climits>
#include "core/ds_tables.h"
#include "core/ds_text.h"
#include "core/ds_values.h"
#include "files/memory_stream.h"

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const RValue& value, const RValue& priority)
{
    // Copied before the arrays grow, because value or priority may refer to a slot in them.
    RValue valueCopy, priorityCopy;
    Value_CopyInto(valueCopy, value);
    Value_CopyInto(priorityCopy, priority);
    if (m_count >= m_valuesCapacity) {
        // At least 16 more slots, and at least double: adding stays amortised constant time.
        int32_t grown = m_count + 16;
        // Capacity goes 0, 16, 32, 64: at 32 the sum gives 48, and 32 > 24 picks doubling. Past
        // half of INT32_MAX doubling would overflow, so the maximum is taken.
        if (m_valuesCapacity > grown / 2) grown = m_valuesCapacity > INT32_MAX / 2 ? INT32_MAX : m_valuesCapacity * 2;
        m_values = Ds_ResizeValues(m_values, m_valuesCapacity, grown);
        m_priorities = Ds_ResizeValues(m_priorities, m_prioritiesCapacity, grown);
        m_valuesCapacity = m_prioritiesCapacity = grown;
    }
    Value_Release(m_values[m_count]);
    Value_Move(m_values[m_count], valueCopy);
    Value_Release(m_priorities[m_count]);
    Value_Move(m_priorities[m_count], priorityCopy);
    ++m_count;
}

// Equality is judged within the current precision, and the lowest matching position wins.
int32_t CDS_Priority::Match(const RValue& value) const
{
    double precision = Ds_GetPrecision();
    for (int32_t i = 0; i < m_count; ++i)
        if (Value_Compare(m_values[i], value, precision) == 0) return i;
    return -1;
}

void CDS_Priority::ChangePriority(const RValue& value, const RValue& priority)
{
    int32_t i = Match(value);
    if (i >= 0) Value_Assign(m_priorities[i], priority);
}

const RValue* CDS_Priority::FindPriority(const RValue& value) const
{
    int32_t i = Match(value);
    return i >= 0 ? &m_priorities[i] : nullptr;
}

void CDS_Priority::DeleteValue(const RValue& value)
{
    int32_t i = Match(value);
    if (i < 0) return;
    RValue unused = Value_Real(0.0);
    DeleteAt(i, unused);
    Value_Release(unused);
}

int32_t CDS_Priority::Select(int sign) const
{
    if (m_count == 0) return -1;
    double precision = Ds_GetPrecision();
    int32_t best = 0;
    // sign 1 seeks the maximum, -1 the minimum. Ties keep the earlier position: priorities 5, 2, 2
    // with -1 give position 1.
    for (int32_t i = 1; i < m_count; ++i)
        if (Value_Compare(m_priorities[i], m_priorities[best], precision) * sign > 0) best = i;
    return best;
}

const RValue* CDS_Priority::FindMin() const
{
    int32_t i = Select(-1);
    return i >= 0 ? &m_values[i] : nullptr;
}

const RValue* CDS_Priority::FindMax() const
{
    int32_t i = Select(1);
    return i >= 0 ? &m_values[i] : nullptr;
}

// position must be below m_count. Deleting position 1 of A, B, C, D leaves A, D, C; the value goes
// to result before its slot is released.
void CDS_Priority::DeleteAt(int32_t position, RValue& result)
{
    Value_Assign(result, m_values[position]);
    Value_Release(m_values[position]);
    Value_Release(m_priorities[position]);
    int32_t last = m_count - 1;
    if (position != last) {
        Value_Move(m_values[position], m_values[last]);
        Value_Move(m_priorities[position], m_priorities[last]);
    }
    --m_count;
}

void CDS_Priority::DeleteMin(RValue& result)
{
    // An empty queue therefore yields 0.
    Value_SetReal(result, 0.0);
    int32_t i = Select(-1);
    if (i >= 0) DeleteAt(i, result);
}

void CDS_Priority::DeleteMax(RValue& result)
{
    Value_SetReal(result, 0.0);
    int32_t i = Select(1);
    if (i >= 0) DeleteAt(i, result);
}

void CDS_Priority::Clear()
{
    m_count = 0;
    // Releases up to the capacity, not the count, since Copy also fills the slots past the count.
    Ds_ReleaseValues(m_values, m_valuesCapacity);
    Ds_ReleaseValues(m_priorities, m_prioritiesCapacity);
    Ds_FreeValues(m_values, m_valuesCapacity);
    Ds_FreeValues(m_priorities, m_prioritiesCapacity);
    m_valuesCapacity = m_prioritiesCapacity = 0;
}

void CDS_Priority::Copy(const CDS_Priority* source)
{
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    Clear();
    m_values = Ds_ResizeValues(nullptr, 0, source->m_valuesCapacity);
    m_priorities = Ds_ResizeValues(nullptr, 0, source->m_prioritiesCapacity);
    m_valuesCapacity = source->m_valuesCapacity;
    m_prioritiesCapacity = source->m_prioritiesCapacity;
    for (int32_t i = 0; i < m_valuesCapacity; ++i) Value_Assign(m_values[i], source->m_values[i]);
    for (int32_t i = 0; i < m_prioritiesCapacity; ++i) Value_Assign(m_priorities[i], source->m_priorities[i]);
    m_count = source->m_count;
}

void CDS_Priority::Write(CStream& stream) const
{
    stream.WriteInteger(DS_CODE_PRIORITY);
    // Priorities go first and carry the count for both arrays; Read relies on this order.
    DsText_WriteCountedValues(stream, m_priorities, m_count);
    DsText_WriteValues(stream, m_values, m_count);
}

bool CDS_Priority::Read(CStream& stream, bool legacy)
{
    if (stream.ReadInteger() != DS_CODE_PRIORITY) return false;
    int32_t count;
    RValue *priorities, *values;
    if (!DsText_ReadCountedValues(stream, legacy, &priorities, &count)) return false;
    if (!DsText_ReadValues(stream, legacy, count, &values)) {
        // The queue itself is still untouched here, so only the priorities just read need freeing.
        Ds_ReleaseValues(priorities, count);
        Ds_FreeValues(priorities, count);
        return false;
    }
    Clear();
    m_values = values;
    m_priorities = priorities;
    // There is no spare room after a read, so the next Add grows the arrays.
    m_count = m_valuesCapacity = m_prioritiesCapacity = count;
    return true;
}
