#include "core/ds_list.h"
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "core/ds_text.h"
#include "core/ds_values.h"
#include "core/random.h"
#include "files/memory_stream.h"

CDS_List::~CDS_List()
{
    Clear();
    Ds_FreeValues(m_items, m_allocated);
    m_capacity = m_allocated = 0;
}

void CDS_List::GrowTo(int32_t capacity)
{
    if (capacity <= m_capacity) return;
    // Setting or inserting one past the end grows the capacity by 16 each time; storage of that
    // size alone would be copied whole every 16 elements. Slots past the capacity are never
    // written, so they still read as real 0 when the capacity reaches them.
    if (capacity > m_allocated) {
        // Doubling stops at the furthest position a set may reach.
        int64_t doubled = std::min<int64_t>(int64_t{m_allocated} * 2, kMaxPosition + 16);
        int32_t allocate = static_cast<int32_t>(std::max<int64_t>(capacity, doubled));
        m_items = Ds_ResizeValues(m_items, m_allocated, allocate);
        m_allocated = allocate;
    }
    m_capacity = capacity;
}

void CDS_List::Add(const RValue& value)
{
    RValue copy;
    Value_CopyInto(copy, value);   // value may live in the storage that growth replaces
    if (m_count == m_capacity) {
        // Steps of 16 up to 128 slots, then an eighth more each time.
        int32_t step = m_capacity < 128 ? 16 : m_capacity / 8;
        GrowTo(m_count + step);
    }
    Note(copy);
    Value_Release(m_items[m_count]);
    Value_Move(m_items[m_count], copy);
    ++m_count;
}

void CDS_List::Insert(int64_t pos, const RValue& value)
{
    if (pos < 0 || pos > m_count) return;
    RValue copy;
    Value_CopyInto(copy, value);   // value may be an element that the shift moves
    if (m_count >= m_capacity) GrowTo(m_count + 16);
    Value_Release(m_items[m_count]);
    Note(copy);
    Ds_MoveValues(&m_items[pos + 1], &m_items[pos], m_count - pos, m_mayHoldArrays);
    Value_Move(m_items[pos], copy);
    ++m_count;
}

void CDS_List::Set(int64_t pos, const RValue& value, RValue* old)
{
    if (pos < 0 || pos >= kMaxPosition) return;
    RValue copy;
    Value_CopyInto(copy, value);   // growth may move the storage value lives in
    if (pos >= m_count) {
        m_count = static_cast<int32_t>(pos + 1);
        if (m_count >= m_capacity) GrowTo(m_count + 16);
    }
    Note(copy);
    RValue& slot = m_items[pos];
    if (old) {
        Value_Assign(*old, slot);
    }
    Value_Release(slot);
    Value_Move(slot, copy);
}

void CDS_List::Replace(int64_t pos, const RValue& value)
{
    if (pos < 0 || pos >= m_count) return;
    Note(value);
    Value_Assign(m_items[pos], value);
}

void CDS_List::Delete(int64_t pos)
{
    if (pos < 0 || pos >= m_count) return;
    Value_Release(m_items[pos]);
    Ds_MoveValues(&m_items[pos], &m_items[pos + 1], m_count - pos - 1, m_mayHoldArrays);
    m_items[m_count - 1] = Value_Real(0.0);
    --m_count;
}

int32_t CDS_List::FindIndex(const RValue& value) const
{
    double precision = Ds_GetPrecision();
    for (int32_t i = 0; i < m_count; ++i)
        if (Value_Compare(m_items[i], value, precision) == 0) return i;
    return -1;
}

namespace {

// Lists up to this long sort by the neighbour-swapping insertion itself; longer lists whose values
// the comparison orders consistently sort their runs of this length that way and merge the runs.
constexpr int32_t kInsertionRun = 64;

// The order rule of ds_list_sort: the later of two elements goes in front of the earlier one
// when the comparison of (earlier, later) is above 0 for an ascending sort, or 0 or below for a
// descending one. So an ascending sort keeps equal elements in their order and a descending
// sort reverses them.
struct SortRule {
    const RValue* items;
    double precision;
    bool ascending;
    bool LaterGoesFirst(int32_t earlier, int32_t later) const
    {
        return (Value_Compare(items[earlier], items[later], precision) > 0) == ascending;
    }
};

// Insertion over positions [begin, end) of `order`, each element moving forward while the
// rule puts it in front of its neighbour.
void InsertionRun(const SortRule& rule, int32_t* order, int32_t begin, int32_t end)
{
    for (int32_t i = begin + 1; i < end; ++i) {
        for (int32_t p = i; p > begin && rule.LaterGoesFirst(order[p - 1], order[p]); --p)
            std::swap(order[p - 1], order[p]);
    }
}

// Whether the comparison orders these values consistently (Compare (a, b) and Compare (b, a)
// never both above 0, and no NaN that every number is equal to), so that merging runs gives what
// the insertion gives. It does for reals and bools among themselves, for reals beside strings
// with text, and for int64 values among themselves while no difference of two wraps. It does not
// for a NaN (against any number it compares as -1 either way round), nor for kinds with no order
// between them (a string beside undefined, an int64 or a bool; two arrays), which compare as 1
// either way round.
bool MergeKeepsInsertionOrder(const RValue* items, int32_t count)
{
    constexpr int64_t kNoWrap = int64_t{1} << 62;
    bool bools = false, strings = false, reals = false, int64s = false;
    for (int32_t i = 0; i < count; ++i) {
        const RValue& v = items[i];
        switch (Value_Kind(v)) {
        case VALUE_BOOL: bools = true; [[fallthrough]];
        case VALUE_REAL:
            if (std::isnan(v.real)) return false;
            reals = true;
            break;
        case VALUE_STRING:
            if (!Value_GetCString(v)) return false;
            strings = true;
            break;
        case VALUE_INT64:
            if (v.v64 >= kNoWrap || v.v64 <= -kNoWrap) return false;
            int64s = true;
            break;
        default: return false;
        }
        if ((bools && strings) || (int64s && (reals || strings))) return false;
    }
    return true;
}

}  // namespace

void CDS_List::Sort(bool ascending)
{
    const double precision = Ds_GetPrecision();
    if (m_count <= kInsertionRun || !MergeKeepsInsertionOrder(m_items, m_count)) {
        // Insertion sort in place, exactly as the order of equal elements is defined. It only
        // ever compares neighbours, so a comparison that is not a strict weak order still ends.
        for (int32_t i = 1; i < m_count; ++i) {
            for (int32_t p = i; p > 0; --p) {
                int c = Value_Compare(m_items[p - 1], m_items[p], precision);
                if ((c > 0) != ascending) break;
                Ds_SwapValues(m_items[p - 1], m_items[p]);
            }
        }
        return;
    }
    // A stable merge sort over element positions: runs of kInsertionRun sorted by the same
    // insertion, then merged pairwise, an element of the later run going first exactly when the
    // rule puts it in front of the next element of the earlier run. While the comparison is a
    // strict weak order (no three values a < c with a and c each within the precision of some b),
    // this gives the insertion sort's own result.
    //
    // Where values chain within the precision (a ~ b and b ~ c but a < c) the comparison is not
    // a strict weak order and the insertion's result depends on each step it takes. A list of
    // more than 64 elements then still keeps every element and the sort still ends, but values
    // joined by such chains may come out in another order than the insertion would leave them:
    // each run of 64 as the insertion leaves it, then merged run by run with the rule above.
    const SortRule rule{m_items, precision, ascending};
    std::vector<int32_t> order(static_cast<size_t>(m_count)), merged(static_cast<size_t>(m_count));
    for (int32_t i = 0; i < m_count; ++i) order[static_cast<size_t>(i)] = i;
    for (int32_t begin = 0; begin < m_count; begin += kInsertionRun)
        InsertionRun(rule, order.data(), begin, std::min(begin + kInsertionRun, m_count));
    for (int32_t width = kInsertionRun; width < m_count; width *= 2) {
        for (int32_t begin = 0; begin < m_count; begin += 2 * width) {
            const int32_t middle = std::min(begin + width, m_count), end = std::min(begin + 2 * width, m_count);
            int32_t left = begin, right = middle, out = begin;
            while (left < middle && right < end) {
                if (rule.LaterGoesFirst(order[static_cast<size_t>(left)], order[static_cast<size_t>(right)]))
                    merged[static_cast<size_t>(out++)] = order[static_cast<size_t>(right++)];
                else
                    merged[static_cast<size_t>(out++)] = order[static_cast<size_t>(left++)];
            }
            while (left < middle) merged[static_cast<size_t>(out++)] = order[static_cast<size_t>(left++)];
            while (right < end) merged[static_cast<size_t>(out++)] = order[static_cast<size_t>(right++)];
        }
        order.swap(merged);
    }
    // Put the values in their new places. An array whose owner was the slot it sat in is owned
    // by the slot it lands in.
    std::vector<RValue> sorted(static_cast<size_t>(m_count));
    std::vector<bool> owned(static_cast<size_t>(m_count));
    for (int32_t i = 0; i < m_count; ++i) {
        const RValue& from = m_items[order[static_cast<size_t>(i)]];
        sorted[static_cast<size_t>(i)] = from;
        owned[static_cast<size_t>(i)] = (from.kind & KIND_MASK) == VALUE_ARRAY && from.arr && from.arr->owner == &from;
    }
    for (int32_t i = 0; i < m_count; ++i) {
        m_items[i] = sorted[static_cast<size_t>(i)];
        if (owned[static_cast<size_t>(i)]) m_items[i].arr->owner = &m_items[i];
    }
}

void CDS_List::Shuffle()
{
    // A one-element list still takes its 8 rounds of draws: a seeded game's later random
    // numbers depend on them.
    if (m_count <= 0) return;
    int64_t rounds = int64_t{8} * m_count;
    for (int64_t r = 0; r < rounds; ++r) {
        int32_t n = static_cast<int32_t>(Random_Int(m_count));
        int32_t m = static_cast<int32_t>(Random_Int(m_count));
        Ds_SwapValues(m_items[n], m_items[m]);
    }
}

void CDS_List::Clear()
{
    if (m_clearing) return;
    m_clearing = true;
    for (int32_t i = 0; i < m_count; ++i) {
        Ds_DestroyMarked(m_items[i]);
        m_items[i].kind &= KIND_MASK;
        Value_Release(m_items[i]);
    }
    m_count = 0;
    m_clearing = false;
}

void CDS_List::Copy(const CDS_List& source)
{
    if (&source == this) return;
    GrowTo(source.m_capacity);
    for (int32_t i = 0; i < source.m_capacity; ++i) {
        Value_Assign(m_items[i], source.m_items[i]);
        m_items[i].kind &= KIND_MASK;
    }
    // Slots past the source's storage read as they would in a list of the source's capacity.
    Ds_ReleaseValues(m_items + source.m_capacity, m_capacity - source.m_capacity);
    m_count = source.m_count;
    m_mayHoldArrays |= source.m_mayHoldArrays;
}

bool CDS_List::Mark(int64_t pos, uint32_t mark)
{
    RValue* item = GetItem(pos);
    if (!item) return false;
    item->kind |= mark;
    return true;
}

void CDS_List::Write(CStream& stream) const
{
    stream.WriteInteger(DS_CODE_LIST);
    DsText_WriteCountedValues(stream, m_items, m_count);
}

void CDS_List::Adopt(RValue* items, int32_t count)
{
    Clear();
    Ds_FreeValues(m_items, m_allocated);
    m_items = items;
    m_count = m_capacity = m_allocated = count;
    m_mayHoldArrays = true;   // a text may carry arrays anywhere
}

bool CDS_List::Read(CStream& stream, bool legacy)
{
    if (stream.ReadInteger() != DS_CODE_LIST) return false;
    int32_t count = 0;
    RValue* items = nullptr;
    if (!DsText_ReadCountedValues(stream, legacy, &items, &count)) return false;
    Adopt(items, count);
    return true;
}

static CDS_List* ListOrReport(int32_t index) { return Ds_GetOrReport(Ds_Lists(), index); }

int32_t DsList_Create() { return Ds_Lists().Create(); }

void DsList_Clear(int32_t index)
{
    if (CDS_List* list = ListOrReport(index)) list->Clear();
}

void DsList_AddInt64(int32_t index, int64_t value)
{
    if (CDS_List* list = ListOrReport(index)) list->Add(Value_Int64(value));
}

void DsList_AddMap(int32_t listIndex, int32_t mapIndex)
{
    CDS_List* list = ListOrReport(listIndex);
    if (!list) return;
    list->Add(Value_Real(mapIndex));
    list->Mark(list->Size() - 1, KIND_MARK_MAP);
}
