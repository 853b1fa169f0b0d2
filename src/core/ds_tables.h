// The six data-structure tables (index -> structure object), the data-structure precision and
// the three-way value comparison that every search and ordering of the structures uses.
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>
#include "core/value.h"

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;
class CDS_Grid;

// The type codes of ds_exists.
enum DsKind : int32_t {
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

constexpr char DS_MISSING_TEXT[] = "Data structure with index does not exist.";

// One kind's table. count is a high-water mark: destroying a structure nulls its slot and the
// next creation of that kind takes the lowest free slot.
template <typename T>
class DsTable {
public:
    DsTable() = default;
    DsTable(const DsTable&) = delete;
    DsTable& operator=(const DsTable&) = delete;

    // The slot a new structure goes into (the caller stores it with Store).
    int32_t NewIndex();
    void Store(int32_t index, T* object) { m_items[index] = object; }
    // The structure when index is valid for this kind, else null.
    T* Get(int64_t index) const
    {
        return (index >= 0 && index < m_count) ? m_items[index] : nullptr;
    }
    // Any slot below capacity (may be null), as the engine-side map lookup reads it.
    T* Slot(int64_t index) const
    {
        return (index >= 0 && index < m_capacity) ? m_items[index] : nullptr;
    }
    bool InRange(int64_t index) const { return index >= 0 && index < m_count; }
    // Empties a valid slot and hands its structure to the caller (null when there was none).
    T* Take(int64_t index);
    // Creates a structure with new T(args...) in a new slot; returns its index.
    template <typename... A>
    int32_t Create(A&&... args)
    {
        int32_t index = NewIndex();
        Store(index, new T(std::forward<A>(args)...));
        return index;
    }
    // Destroys the structure in a valid slot; false when there was none.
    bool Destroy(int64_t index)
    {
        T* object = Take(index);
        delete object;
        return object != nullptr;
    }
    // Destroys every structure and returns the table to its start-up state.
    void Reset();

    T** Items() const { return m_items; }
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }

private:
    T** m_items = nullptr;
    int32_t m_capacity = 0;
    int32_t m_allocated = 0;  // slots of m_items: the capacity or more, those past it null
    int32_t m_count = 0;
    // Freed slots below count, lowest on top.
    std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> m_free;
};

DsTable<CDS_Map>& Ds_Maps();
DsTable<CDS_List>& Ds_Lists();
DsTable<CDS_Stack>& Ds_Stacks();
DsTable<CDS_Queue>& Ds_Queues();
DsTable<CDS_Priority>& Ds_Priorities();
DsTable<CDS_Grid>& Ds_Grids();

int32_t DsList_NewIndex();
int32_t DsMap_NewIndex();
int32_t DsStack_NewIndex();
int32_t DsQueue_NewIndex();
int32_t DsPriority_NewIndex();
int32_t DsGrid_NewIndex();

// Engine-side map lookup: any slot below capacity, which may be null.
CDS_Map* DsMap_Get(int32_t index);
CDS_Stack** DsStack_GetTable(int32_t* outCount);
CDS_Queue** DsQueue_GetTable(int32_t* outCount);
CDS_Priority** DsPriority_GetTable(int32_t* outCount);
CDS_Grid** DsGrid_GetTable(int32_t* outCount);

// Whether index names a structure of the kind given by a ds_exists type code.
bool Ds_Exists(int64_t index, int32_t type);
// Destroys every structure of every kind (a game restart, and tests).
void Ds_ResetAll();

// The tolerance of the real comparisons in searches and orderings (never negative).
double Ds_GetPrecision();
void Ds_SetPrecision(double p);

// Three-way comparison: -1, 0 or 1 (see the table in ds_tables.cpp).
int Value_Compare(const RValue& a, const RValue& b, double precision);
inline int Ds_Compare(const RValue& a, const RValue& b) { return Value_Compare(a, b, Ds_GetPrecision()); }

// Non-fatal report through the runtime error reporter.
void Ds_Error(const char* text);
inline void Ds_ReportMissing() { Ds_Error(DS_MISSING_TEXT); }

// The structure at index, or null after the missing-structure report.
template <typename T>
T* Ds_GetOrReport(const DsTable<T>& table, int64_t index)
{
    T* s = table.Get(index);
    if (!s) Ds_ReportMissing();
    return s;
}

// Destroys the list or map a nested mark names, unless that structure is being cleared right
// now (a cycle of marks) or the index is not valid.
void Ds_DestroyMarked(const RValue& value);
// The structure index a marked real holds (truncated toward zero, saturated).
int64_t Ds_MarkedIndex(const RValue& value);

// Copies v into result with the nested marks cleared, as every result handed to scripts is.
inline void Ds_CopyOut(RValue& result, const RValue& v)
{
    Value_Assign(result, v);
    result.kind &= KIND_MASK;
}

template <typename T>
int32_t DsTable<T>::NewIndex()
{
    while (!m_free.empty()) {
        int32_t index = m_free.top();
        m_free.pop();
        if (index < m_count && m_items[index] == nullptr) return index;
    }
    if (m_count >= m_capacity) {
        // The capacity scripts can see grows by 16; the storage behind it at least doubles, so
        // that making many structures does not copy the table every 16 of them.
        int32_t grown = m_capacity + 16;
        if (grown > m_allocated) {
            int32_t allocate = std::max(grown, m_allocated > INT32_MAX / 2 ? INT32_MAX : m_allocated * 2);
            T** items = new T*[allocate]();
            for (int32_t i = 0; i < m_capacity; ++i) items[i] = m_items[i];
            delete[] m_items;
            m_items = items;
            m_allocated = allocate;
        }
        m_capacity = grown;
    }
    return m_count++;
}

template <typename T>
T* DsTable<T>::Take(int64_t index)
{
    T* object = Get(index);
    if (!object) return nullptr;
    m_items[index] = nullptr;
    m_free.push(static_cast<int32_t>(index));
    return object;
}

template <typename T>
void DsTable<T>::Reset()
{
    for (int32_t i = 0; i < m_count; ++i) delete Take(i);
    delete[] m_items;
    m_items = nullptr;
    m_capacity = m_allocated = m_count = 0;
    m_free = {};
}
