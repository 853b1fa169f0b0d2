// CDS_Map: the hash map from script values to script values behind ds_map_*, and the carrier
// of every asynchronous result.
//
// Iteration order is the one scripts see: buckets (key hash & mask) ascending, and within a
// bucket the order of insertion into it. Behind that order there is no bucket array: lookups go
// through an open-addressed index on the full hash that grows with the entries, and the order
// is a vector of entries kept sorted by (bucket, insertion) and merged lazily. So an engine-made
// event map with a handful of entries costs a handful of slots, whatever its bucket count.
#pragma once
#include <cstdint>
#include <vector>
#include "core/value.h"

class CStream;

struct DsMapEntry {
    RValue key;
    RValue value;
    uint32_t hash;
    uint64_t serial;    // insertion order within the map
    int32_t orderPos;   // index in the order vector
};

class CDS_Map {
public:
    static constexpr int32_t kDefaultBuckets = 4096;
    static constexpr int32_t kMaxBuckets = 1 << 24;

    explicit CDS_Map(int32_t buckets = kDefaultBuckets);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    // Whether ds_map_create accepts a bucket count.
    static bool BucketCountAllowed(double buckets) { return buckets >= 1 && buckets <= kMaxBuckets; }
    // The key hash: CRC32 of a string's text, else of the 8 payload bytes.
    static uint32_t KeyHash(const RValue& key);

    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    uint32_t Mask() const { return m_mask; }

    DsMapEntry* Find(const RValue& key) const;
    bool Add(const RValue& key, const RValue& value);
    // old (when given) receives the previous value, or a copy of value when the key was new.
    void Set(const RValue& key, const RValue& value, RValue* old);
    bool Replace(const RValue& key, const RValue& value);
    void Delete(const RValue& key);
    // Keys in iteration order; null when there is none.
    const RValue* FindFirst();
    const RValue* FindLast();
    const RValue* FindNext(const RValue& key);
    const RValue* FindPrevious(const RValue& key);
    // Removes every entry; the lists and maps its values mark are destroyed.
    void Clear();
    // This map becomes a copy of source (unchanged when source is this map). The copy owns no
    // nested structure: values keep their numbers but not their marks.
    void Copy(const CDS_Map& source);
    bool AddStringKey(const char* key, double real, const char* text);

    // The entries in iteration order (holes skipped by the callback's caller).
    template <typename F> void ForEach(F visit)
    {
        Normalise();
        for (DsMapEntry* e : m_order)
            if (e) visit(*e);
    }

    // The map text form; Write gives a new engine-allocated text (never null).
    char* Write();
    // Replaces the entries with those of a map text; false (the map unchanged) when the text
    // does not follow the form.
    bool Read(const char* text);

    bool IsClearing() const { return m_clearing; }
    // Unique to this map for the whole run: tells it from a later map in the same slot.
    uint64_t Stamp() const { return m_stamp; }

private:
    uint32_t Bucket(uint32_t hash) const { return hash & m_mask; }
    bool OrderLess(const DsMapEntry* a, const DsMapEntry* b) const
    {
        uint32_t ba = Bucket(a->hash), bb = Bucket(b->hash);
        return ba != bb ? ba < bb : a->serial < b->serial;
    }
    // Appends an entry that takes over key and value (which are left undefined).
    DsMapEntry* Append(RValue& key, RValue& value, uint32_t hash);
    void Unlink(DsMapEntry* entry);
    // Removes and frees every entry without looking at marks.
    void RemoveAll();
    // Drops the holes, keeping the order and the placed / appended split.
    void Compact();
    // Places the entries appended since the last call (holes go too).
    void Normalise();
    DsMapEntry* FindExact(const RValue& key);
    // Remembers the entry whose key is handed out by the Find family.
    const RValue* Hand(DsMapEntry* e)
    {
        m_cursor = e;
        return e ? &e->key : nullptr;
    }

    void IndexInsert(DsMapEntry* entry);
    void IndexErase(DsMapEntry* entry);
    void IndexRebuild(size_t capacity);

    uint32_t m_mask;
    uint64_t m_stamp;
    int32_t m_count = 0;
    uint64_t m_nextSerial = 0;
    bool m_clearing = false;
    DsMapEntry* m_cursor = nullptr;   // the entry last handed out, null once it is gone
    bool m_mayRepeat = false;         // some key may stand in two entries
    // Open-addressed index on the full hash: null is free, kTombstone a removed entry.
    std::vector<DsMapEntry*> m_index;
    size_t m_indexUsed = 0;   // entries plus tombstones
    // Iteration order: [0, m_sorted) placed in order, [m_sorted, end) appended since; deleted
    // entries leave null holes anywhere until the next Compact.
    std::vector<DsMapEntry*> m_order;
    size_t m_sorted = 0;
    size_t m_holes = 0;
};

// Engine-side functions (index = map index).
int32_t DsMap_Create();
void DsMap_Destroy(int32_t index);
void DsMap_Clear(int32_t index);
// count triples {const char* key, double real, const char* text or null}: a new map, filled
// with Add (a repeated key keeps its first value), then given its index.
int32_t DsMap_FromPairs(int count, ...);
void DsMap_AddInt(int32_t index, const char* key, int32_t value);
void DsMap_AddReal(int32_t index, const char* key, double value);
void DsMap_AddInt64(int32_t index, const char* key, int64_t value);
void DsMap_AddString(int32_t index, const char* key, const char* text);
void DsMap_AddList(int32_t index, const char* key, int32_t listIndex);
// No index check at all: the caller guarantees a valid map.
bool DsMap_AddRealDirect(int32_t index, const char* key, double value);
bool DsMap_AddStringDirect(int32_t index, const char* key, const char* text);

// The nested forms of ds_map_add and ds_map_replace: value must be a plain real naming an
// existing list (mark KIND_MARK_LIST) or map (KIND_MARK_MAP). result gets what the built-in
// returns; reports "Invalid list index for value" / "Invalid map index for value".
void DsMap_AddNested(RValue& result, CDS_Map* map, const RValue& key, const RValue& value, uint32_t mark, bool replace);
