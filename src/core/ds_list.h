// CDS_List: the ordered, growable list of script values behind ds_list_*.
#pragma once
#include <cstdint>
#include "core/value.h"

class CStream;

class CDS_List {
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    int32_t Capacity() const { return m_capacity; }
    RValue* GetItem(int64_t pos) const { return (pos >= 0 && pos < m_count) ? &m_items[pos] : nullptr; }
    RValue* Items() const { return m_items; }

    void Add(const RValue& value);
    void Insert(int64_t pos, const RValue& value);
    // old (when given) receives a copy of what pos held before.
    void Set(int64_t pos, const RValue& value, RValue* old);
    void Replace(int64_t pos, const RValue& value);
    void Delete(int64_t pos);
    int32_t FindIndex(const RValue& value) const;
    void Sort(bool ascending);
    void Shuffle();
    // Removes every element; the lists and maps the elements mark are destroyed.
    void Clear();
    // This list becomes a copy of source. The copy owns no nested structure: its elements
    // keep the numbers but not the marks, so one structure never has two owners.
    void Copy(const CDS_List& source);
    // Marks the element at pos (bit 30 list, bit 31 map); false when pos is out of range.
    bool Mark(int64_t pos, uint32_t mark);

    void Write(CStream& stream) const;
    // Replaces the contents with a list read from the stream form; false (unchanged) when the
    // bytes are not a well-formed list.
    bool Read(CStream& stream, bool legacy);

    bool IsClearing() const { return m_clearing; }

    // Positions beyond this are refused: the storage behind them could not be allocated.
    // Fuzzing runs under a memory limit that a legal 4 GB list would trip: there the most is
    // 2^20 positions (16 MiB), as for grids.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    static constexpr int64_t kMaxPosition = int64_t{1} << 20;
#else
    static constexpr int64_t kMaxPosition = int64_t{1} << 28;
#endif

private:
    void GrowTo(int32_t capacity);
    // Takes over a block of count values (used by Read).
    void Adopt(RValue* items, int32_t count);

    // Notes that a stored value is an array, whose owner must follow it when elements shift.
    void Note(const RValue& value) { m_mayHoldArrays |= Value_Kind(value) == VALUE_ARRAY; }

    int32_t m_count = 0;
    // The capacity keeps the steps each change grows it by (which slots read as never used
    // depends on it); the storage behind it grows at least twofold.
    int32_t m_capacity = 0;
    int32_t m_allocated = 0;
    RValue* m_items = nullptr;
    bool m_clearing = false;
    bool m_mayHoldArrays = false;
};

// Engine-side functions; each reports the missing-structure error for a bad list index.
int32_t DsList_Create();
void DsList_Clear(int32_t index);
void DsList_AddInt64(int32_t index, int64_t value);
void DsList_AddMap(int32_t listIndex, int32_t mapIndex);
