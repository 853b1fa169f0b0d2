#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "core/ds_text.h"
#include "core/ds_values.h"
#include "core/random.h"
#include "files/memory_stream.h"

CDS_List::~CDS_List()
{
    Clear();
    Ds_FreeValues(m_items, m_capacity);
    m_capacity = 0;
}

void CDS_List::GrowTo(int32_t capacity)
{
    if (capacity <= m_capacity) return;
    m_items = Ds_ResizeValues(m_items, m_capacity, capacity);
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

void CDS_List::Sort(bool ascending)
{
    // Insertion sort, exactly as the order of equal elements is defined: ascending keeps it,
    // descending reverses it. It only ever compares neighbours, so a comparison that is not a
    // strict weak order still ends.
    double precision = Ds_GetPrecision();
    for (int32_t i = 1; i < m_count; ++i) {
        for (int32_t p = i; p > 0; --p) {
            int c = Value_Compare(m_items[p - 1], m_items[p], precision);
            if ((c > 0) != ascending) break;
            Ds_SwapValues(m_items[p - 1], m_items[p]);
        }
    }
}

void CDS_List::Shuffle()
{
    if (m_count <= 1) return;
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
    Ds_FreeValues(m_items, m_capacity);
    m_items = items;
    m_count = m_capacity = count;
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
