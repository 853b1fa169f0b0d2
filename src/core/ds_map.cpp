/*
 * Keeps script key and value pairs in two structures: an open-addressed index on the full hash for
 * lookups, and a vector in script iteration order for walking. Append enters an entry in both;
 * Unlink leaves a tombstone in one and a hole in the other. Appended entries may wait unsorted at
 * the end of the vector, so code that needs the iteration order calls Normalise first. The rest
 * turns maps into a hex text and back, and wraps them in functions that take an index.
 */
#include "core/ds_map.h"
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include "core/ds_list.h"
#include "core/ds_tables.h"
#include "core/hash.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "files/memory_stream.h"

// No entry can live at address 1. Rule this value out before dereferencing an index slot.
static DsMapEntry* const kTombstone = reinterpret_cast<DsMapEntry*>(uintptr_t{1});

// The mask is used as it is, so a count that is no power of two leaves buckets unused: 6 gives
// mask 5, and hashes land in 0, 1, 4 and 5.
CDS_Map::CDS_Map(int32_t buckets)
    : m_mask(static_cast<uint32_t>(std::clamp(buckets, 1, kMaxBuckets) - 1))
{
    static uint64_t s_lastStamp = 0;
    m_stamp = ++s_lastStamp;
}

CDS_Map::~CDS_Map()
{
    Clear();
}

// The kind of a number is not hashed, only its payload. 0.0 and -0.0 differ in the sign bit and so
// hash differently.
uint32_t CDS_Map::KeyHash(const RValue& key)
{
    if (key.kind == VALUE_STRING) {
        const char* text = Value_GetCString(key);
        return text ? Crc32_String(text) : 0xFFFFFFFFu;
    }
    return Crc32_Bytes(&key.v64, 8);
}

// ---- the index on the full hash ----

void CDS_Map::IndexRebuild(size_t capacity)
{
    std::vector<DsMapEntry*> old;
    old.swap(m_index);
    m_index.assign(capacity, nullptr);
    m_indexUsed = 0;
    for (DsMapEntry* e : old)
        if (e && e != kTombstone) IndexInsert(e);
}

void CDS_Map::IndexInsert(DsMapEntry* entry)
{
    // Keep the index at most half full, tombstones included.
    if ((m_indexUsed + 1) * 2 > m_index.size()) {
        // Probing masks with size - 1, so the size must be a power of two. The fifth entry finds 8
        // slots too few (5 * 2 > 8) and, with m_count 4, gets 32. That much room keeps the inserts
        // made by IndexRebuild from asking for another rebuild.
        size_t capacity = 8;
        while (capacity < (static_cast<size_t>(m_count) + 1) * 4) capacity *= 2;
        IndexRebuild(capacity);
    }
    size_t mask = m_index.size() - 1;
    for (size_t i = entry->hash & mask;; i = (i + 1) & mask) {
        if (m_index[i] == nullptr) {
            m_index[i] = entry;
            ++m_indexUsed;
            return;
        }
    }
}

void CDS_Map::IndexErase(DsMapEntry* entry)
{
    size_t mask = m_index.size() - 1;
    for (size_t i = entry->hash & mask; m_index[i]; i = (i + 1) & mask) {
        if (m_index[i] == entry) {
            // A null here would cut the probe chain and hide entries stored further along. The
            // tombstone stays counted in m_indexUsed.
            m_index[i] = kTombstone;
            return;
        }
    }
}

// Calls visit(entry) for every entry whose full hash is hash, in no particular order.
template <typename F>
static void ForHash(const std::vector<DsMapEntry*>& index, uint32_t hash, F visit)
{
    // With no slots, size() - 1 would wrap and the first read would be out of range.
    if (index.empty()) return;
    size_t mask = index.size() - 1;
    for (size_t i = hash & mask; index[i]; i = (i + 1) & mask) {
        DsMapEntry* e = index[i];
        if (e != kTombstone && e->hash == hash) visit(e);
    }
}

// ---- the iteration order ----

void CDS_Map::Compact()
{
    // Live entries slide down over the holes. With A, hole, B, C and m_sorted 3, B moves to 1 and
    // C to 2, and m_sorted becomes 2, the place where C landed.
    size_t write = 0, sorted = 0;
    for (size_t read = 0; read < m_order.size(); ++read) {
        if (read == m_sorted) sorted = write;
        if (DsMapEntry* e = m_order[read]) {
            e->orderPos = static_cast<int32_t>(write);
            m_order[write++] = e;
        }
    }
    m_sorted = m_sorted >= m_order.size() ? write : sorted;
    m_order.resize(write);
    m_holes = 0;
}

void CDS_Map::Normalise()
{
    // Nothing waits to be placed. Holes can remain in this case, so callers still test for null.
    if (m_sorted == m_order.size()) return;
    Compact();
    auto less = [this](const DsMapEntry* a, const DsMapEntry* b) { return OrderLess(a, b); };
    auto middle = m_order.begin() + static_cast<std::ptrdiff_t>(m_sorted);
    std::sort(middle, m_order.end(), less);
    std::inplace_merge(m_order.begin(), middle, m_order.end(), less);
    // Unlink, FindNext and FindPrevious start from orderPos, so it must match the new places.
    for (size_t i = 0; i < m_order.size(); ++i) m_order[i]->orderPos = static_cast<int32_t>(i);
    m_sorted = m_order.size();
}

// Does not look for an equal key; Add does that beforehand. hash must be KeyHash(key), since
// bucket and index slot both come from it.
DsMapEntry* CDS_Map::Append(RValue& key, RValue& value, uint32_t hash)
{
    DsMapEntry* e = new DsMapEntry;
    Value_SetUndefined(e->key);
    Value_SetUndefined(e->value);
    Value_Move(e->key, key);
    Value_Move(e->value, value);
    e->hash = hash;
    e->serial = m_nextSerial++;
    // Find looks under one hash, so 0.0 and -0.0 can stand in two entries. The flag turns off the
    // cursor shortcut in FindExact.
    if (e->key.kind == VALUE_REAL && e->key.real == 0.0) m_mayRepeat = true;
    // Holes at the end of a fully placed order would hide the last live entry from the test below.
    while (m_sorted == m_order.size() && !m_order.empty() && !m_order.back()) {
        m_order.pop_back();
        --m_sorted;
        --m_holes;
    }
    e->orderPos = static_cast<int32_t>(m_order.size());
    // Still in order when it lands behind the last placed entry: no merge needed then.
    bool inOrder = m_sorted == m_order.size() && (m_order.empty() || OrderLess(m_order.back(), e));
    m_order.push_back(e);
    if (inOrder) m_sorted = m_order.size();
    IndexInsert(e);
    ++m_count;
    return e;
}

void CDS_Map::Unlink(DsMapEntry* entry)
{
    IndexErase(entry);
    if (entry == m_cursor) m_cursor = nullptr;
    // A hole keeps m_sorted and the other entries' orderPos valid without moving anything.
    m_order[entry->orderPos] = nullptr;
    // Counted for the test at the end: with 10 entries left, the 75th hole triggers Compact.
    ++m_holes;
    --m_count;
    Value_Release(entry->key);
    Value_Release(entry->value);
    delete entry;
    // Adding and deleting without ever iterating must not grow the order without bound.
    if (m_holes > static_cast<size_t>(m_count) + 64) Compact();
}

void CDS_Map::RemoveAll()
{
    for (DsMapEntry* e : m_order) {
        if (!e) continue;
        Value_Release(e->key);
        // Marks come off so that Value_Release sees the bare kind. The lists and maps they name
        // are not destroyed here; Clear does that beforehand.
        e->value.kind &= KIND_MASK;
        Value_Release(e->value);
        delete e;
    }
    m_cursor = nullptr;
    m_mayRepeat = false;
    m_order.clear();
    m_index.clear();
    m_indexUsed = 0;
    m_sorted = m_holes = 0;
    m_count = 0;
}

// ---- operations ----

DsMapEntry* CDS_Map::Find(const RValue& key) const
{
    // The first in its bucket's chain among equal keys (a text read may repeat a key).
    DsMapEntry* best = nullptr;
    // Probing meets equal keys in no fixed order, so the lowest serial decides. A key that
    // compares equal but has another full hash is not found.
    ForHash(m_index, KeyHash(key), [&](DsMapEntry* e) {
        if ((!best || e->serial < best->serial) && Value_Equal(e->key, key)) best = e;
    });
    return best;
}

bool CDS_Map::Add(const RValue& key, const RValue& value)
{
    if (Find(key)) return false;
    RValue k, v;
    Value_CopyInto(k, key);
    Value_CopyInto(v, value);
    Append(k, v, KeyHash(key));
    return true;
}

// An existing entry takes the new key as well as the new value. Its hash and place stay, which
// works because Find matches only keys of the same hash.
void CDS_Map::Set(const RValue& key, const RValue& value, RValue* old)
{
    if (DsMapEntry* e = Find(key)) {
        if (old) Value_Assign(*old, e->value);
        // Both copies are made before anything is released, because key or value may refer to this
        // entry's own storage.
        RValue k, v;
        Value_CopyInto(k, key);
        Value_CopyInto(v, value);
        // Dropping the marks gives up a nested list or map without destroying it.
        e->value.kind &= KIND_MASK;
        Value_Release(e->key);
        Value_Release(e->value);
        Value_Move(e->key, k);
        Value_Move(e->value, v);
        return;
    }
    if (old) Value_Assign(*old, value);
    Add(key, value);
}

// Returns true after an overwrite and false after an add. Unlike Set, it keeps the key already
// stored.
bool CDS_Map::Replace(const RValue& key, const RValue& value)
{
    if (DsMapEntry* e = Find(key)) {
        e->value.kind &= KIND_MASK;
        Value_Assign(e->value, value);
        return true;
    }
    Add(key, value);
    return false;
}

// When a key is repeated, only its oldest entry goes and Find then returns the next. An absent key
// is ignored.
void CDS_Map::Delete(const RValue& key)
{
    if (DsMapEntry* e = Find(key)) Unlink(e);
}

const RValue* CDS_Map::FindFirst()
{
    Normalise();
    for (DsMapEntry* e : m_order)
        if (e) return Hand(e);
    return Hand(nullptr);
}

const RValue* CDS_Map::FindLast()
{
    Normalise();
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
        if (*it) return Hand(*it);
    return Hand(nullptr);
}

// FindNext and FindPrevious match keys exactly, ignoring the precision: the same kind, and
// equal reals, equal 64-bit integers, or equal texts.
static bool ExactKeyMatch(const RValue& entryKey, const RValue& key)
{
    if (Value_Kind(entryKey) != key.kind) return false;
    switch (key.kind) {
    case VALUE_REAL: return entryKey.real == key.real;
    case VALUE_INT64: return entryKey.v64 == key.v64;
    case VALUE_STRING: {
        const char* a = Value_GetCString(entryKey);
        const char* b = Value_GetCString(key);
        return a && b && strcmp(a, b) == 0;
    }
    default: return false;
    }
}

DsMapEntry* CDS_Map::FindExact(const RValue& key)
{
    if (key.kind != VALUE_REAL && key.kind != VALUE_INT64 && key.kind != VALUE_STRING) return nullptr;
    Normalise();
    // A script walking the map asks for the key it was just handed: no hashing needed then,
    // unless some key could appear twice (read from a text, or a real zero beside -0).
    if (m_cursor && !m_mayRepeat && ExactKeyMatch(m_cursor->key, key)) return m_cursor;
    DsMapEntry* best = nullptr;
    // The earliest place wins, not the lowest serial: 0.0 and -0.0 can lie in different buckets,
    // where serials do not give the order.
    auto consider = [&](DsMapEntry* e) {
        if ((!best || e->orderPos < best->orderPos) && ExactKeyMatch(e->key, key)) best = e;
    };
    ForHash(m_index, KeyHash(key), consider);
    // 0 and -0 are equal keys here but hash differently.
    if (key.kind == VALUE_REAL && key.real == 0.0) ForHash(m_index, KeyHash(Value_Real(-key.real)), consider);
    return best;
}

// Null means either that the key is unknown or that nothing follows it; the cursor is cleared only
// in the second case.
const RValue* CDS_Map::FindNext(const RValue& key)
{
    DsMapEntry* e = FindExact(key);
    if (!e) return nullptr;
    for (size_t i = e->orderPos + 1; i < m_order.size(); ++i)
        if (m_order[i]) return Hand(m_order[i]);
    return Hand(nullptr);
}

const RValue* CDS_Map::FindPrevious(const RValue& key)
{
    DsMapEntry* e = FindExact(key);
    if (!e) return nullptr;
    for (size_t i = e->orderPos; i-- > 0;)
        if (m_order[i]) return Hand(m_order[i]);
    return Hand(nullptr);
}

void CDS_Map::Clear()
{
    // Destroying a nested structure can lead back to this map. The inner call must not free
    // entries the outer loop is still walking.
    if (m_clearing) return;
    m_clearing = true;
    Normalise();
    // Nested structures go first, in iteration order; destroying them never touches this map
    // (it is marked as being cleared).
    for (DsMapEntry* e : m_order)
        if (e) Ds_DestroyMarked(e->value);
    RemoveAll();
    m_clearing = false;
}

void CDS_Map::Copy(const CDS_Map& source)
{
    if (&source == this) return;
    // RemoveAll, not Clear: lists and maps marked by the old values are not destroyed.
    RemoveAll();
    const_cast<CDS_Map&>(source).Normalise();
    m_mayRepeat = source.m_mayRepeat;
    for (DsMapEntry* e : source.m_order) {
        if (!e) continue;
        RValue k, v;
        Value_CopyInto(k, e->key);
        Value_CopyInto(v, e->value);
        v.kind &= KIND_MASK;
        // The mask is not copied, so with another bucket count these entries can arrive out of
        // order and wait for Normalise.
        Append(k, v, e->hash);
    }
}

// A string value holding a key given from C (null reads as ""); the caller releases it.
static RValue KeyValue(const char* key)
{
    RValue k;
    Value_SetUndefined(k);
    Value_SetString(k, key ? key : "");
    return k;
}

bool CDS_Map::AddStringKey(const char* key, double real, const char* text)
{
    RValue k = KeyValue(key);
    RValue v;
    Value_SetUndefined(v);
    if (text) Value_SetString(v, text);
    else v = Value_Real(real);
    bool added = Add(k, v);
    Value_Release(k);
    Value_Release(v);
    return added;
}

// ---- text form ----

static const char kHexDigits[] = "0123456789ABCDEF";

static void AppendHexText(std::string& out, const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
        out += kHexDigits[*p >> 4];
        out += kHexDigits[*p & 15];
    }
}

// The 8 bytes of a number from the most significant down, stopping once the rest is zero.
static void AppendNumberBytes(std::string& out, double number)
{
    uint64_t rest;
    memcpy(&rest, &number, 8);
    // 1.0 is 3FF0000000000000 in hex and goes out as 3FF0; 0.0 gives no digits at all, and -0.0
    // gives 80.
    for (; rest; rest <<= 8) {
        unsigned byte = static_cast<unsigned>(rest >> 56);
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 15];
    }
}

// Reals go out as their bytes; the other numeric kinds as the bytes of their number; kinds
// without a number (arrays, objects, undefined) as nothing, which reads back as 0.
static void AppendField(std::string& out, const RValue& v)
{
    switch (Value_Kind(v)) {
    case VALUE_STRING:
        if (v.kind == VALUE_STRING) AppendHexText(out, Value_GetCString(v));
        return;
    case VALUE_REAL: case VALUE_BOOL: AppendNumberBytes(out, v.real); return;
    case VALUE_INT32: AppendNumberBytes(out, v.v32); return;
    case VALUE_INT64: AppendNumberBytes(out, static_cast<double>(v.v64)); return;
    case VALUE_PTR: AppendNumberBytes(out, static_cast<double>(reinterpret_cast<intptr_t>(v.ptr))); return;
    default: return;
    }
}

char* CDS_Map::Write()
{
    std::string out;
    bool first = true;
    ForEach([&](DsMapEntry& e) {
        if (!first) out += ',';
        first = false;
        // Bit 0 says that the key is a string, bit 1 that the value is. Key "a" with value 1.0
        // gives 1:61:3FF0.
        out += static_cast<char>('0' + 2 * (e.value.kind == VALUE_STRING) + (e.key.kind == VALUE_STRING));
        out += ':';
        AppendField(out, e.key);
        out += ':';
        AppendField(out, e.value);
    });
    char* text = static_cast<char*>(MEM_ALLOC(out.size() + 1));
    if (text) memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

// Decodes one field [begin, end) into out (which holds nothing); false when it breaks the form.
static bool ParseField(const char* begin, const char* end, bool isString, RValue& out)
{
    size_t digits = static_cast<size_t>(end - begin);
    if (digits % 2 != 0) return false;
    std::string bytes;
    for (const char* p = begin; p < end; p += 2) {
        int high = Stream_HexDigit(p[0]), low = Stream_HexDigit(p[1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>((high << 4) | low);
    }
    if (isString) {
        Value_SetUndefined(out);
        return Value_SetStringN(out, bytes.data(), bytes.size());
    }
    if (bytes.size() > 8) return false;
    uint64_t bits = 0;
    // The first byte is the most significant and absent ones count as zero: 3F shifted by 56 and
    // F0 by 48 make 1.0, and an empty field makes 0.
    for (size_t i = 0; i < bytes.size(); ++i) bits |= uint64_t{static_cast<unsigned char>(bytes[i])} << (56 - 8 * i);
    double number;
    memcpy(&number, &bits, 8);
    out = Value_Real(number);
    return true;
}

bool CDS_Map::Read(const char* text)
{
    struct Pair {
        RValue key, value;
    };
    // All entries are parsed before the map is touched, so a malformed text changes nothing. An
    // empty or null text empties the map.
    std::vector<Pair> pairs;
    auto discard = [&pairs]() {
        for (Pair& p : pairs) {
            Value_Release(p.key);
            Value_Release(p.value);
        }
        return false;
    };
    const char* p = text ? text : "";
    while (*p) {
        if (p[0] < '0' || p[0] > '3' || p[1] != ':') return discard();
        bool keyIsString = (p[0] - '0') & 1, valueIsString = (p[0] - '0') & 2;
        const char* keyBegin = p + 2;
        // A colon found beyond a comma does not pass: the comma then lies in the key field, where
        // ParseField rejects it.
        const char* keyEnd = strchr(keyBegin, ':');
        if (!keyEnd) return discard();
        const char* valueBegin = keyEnd + 1;
        const char* valueEnd = valueBegin + strcspn(valueBegin, ",");
        Pair pair;
        Value_SetUndefined(pair.key);
        Value_SetUndefined(pair.value);
        // If the key fails, the value is never parsed; it was set undefined above, so both can be
        // released.
        if (!ParseField(keyBegin, keyEnd, keyIsString, pair.key) ||
            !ParseField(valueBegin, valueEnd, valueIsString, pair.value)) {
            Value_Release(pair.key);
            Value_Release(pair.value);
            return discard();
        }
        pairs.push_back(pair);
        // A separator must be followed by another entry.
        if (*valueEnd == ',' && valueEnd[1] == '\0') return discard();
        p = *valueEnd ? valueEnd + 1 : valueEnd;
    }
    // The map is emptied without destroying what its values marked, then refilled in order,
    // repeated keys included.
    RemoveAll();
    m_mayRepeat = true;   // a text may repeat a key
    for (Pair& pair : pairs) {
        uint32_t hash = KeyHash(pair.key);
        // Append takes over key and value, so pairs needs no release afterwards.
        Append(pair.key, pair.value, hash);
    }
    return true;
}

// ---- engine-side functions ----

static CDS_Map* MapOrReport(int32_t index) { return Ds_GetOrReport(Ds_Maps(), index); }

int32_t DsMap_Create() { return Ds_Maps().Create(); }

void DsMap_Destroy(int32_t index)
{
    // An index in range whose map is already gone is ignored without a message.
    if (Ds_Maps().InRange(index)) Ds_Maps().Destroy(index);
    else Ds_ReportMissing();
}

void DsMap_Clear(int32_t index)
{
    if (CDS_Map* map = MapOrReport(index)) map->Clear();
}

int32_t DsMap_FromPairs(int count, ...)
{
    CDS_Map* map = new CDS_Map();
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        // All three arguments are read in each round, used or not, to stay aligned. The second
        // must be passed as a double, not as an integer.
        const char* key = va_arg(args, const char*);
        double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        map->AddStringKey(key, real, text);
    }
    va_end(args);
    int32_t index = DsMap_NewIndex();
    Ds_Maps().Store(index, map);
    return index;
}

static void AddWithKey(int32_t index, const char* key, const RValue& value)
{
    CDS_Map* map = MapOrReport(index);
    if (!map) return;
    RValue k = KeyValue(key);
    map->Add(k, value);
    Value_Release(k);
}

void DsMap_AddInt(int32_t index, const char* key, int32_t value) { AddWithKey(index, key, Value_Real(value)); }
void DsMap_AddReal(int32_t index, const char* key, double value) { AddWithKey(index, key, Value_Real(value)); }
void DsMap_AddInt64(int32_t index, const char* key, int64_t value) { AddWithKey(index, key, Value_Int64(value)); }

void DsMap_AddString(int32_t index, const char* key, const char* text)
{
    RValue v;
    Value_SetUndefined(v);
    Value_SetString(v, text);
    AddWithKey(index, key, v);
    Value_Release(v);
}

void DsMap_AddList(int32_t index, const char* key, int32_t listIndex)
{
    RValue result = Value_Real(0.0);
    CDS_Map* map = MapOrReport(index);
    if (!map) return;
    RValue k = KeyValue(key);
    DsMap_AddNested(result, map, k, Value_Real(listIndex), KIND_MARK_LIST, false);
    Value_Release(k);
}

bool DsMap_AddRealDirect(int32_t index, const char* key, double value)
{
    CDS_Map* map = Ds_Maps().Slot(index);
    return map && map->AddStringKey(key, value, nullptr);
}

// A null text is stored as the real 0.
bool DsMap_AddStringDirect(int32_t index, const char* key, const char* text)
{
    CDS_Map* map = Ds_Maps().Slot(index);
    return map && map->AddStringKey(key, 0.0, text);
}

void DsMap_AddNested(RValue& result, CDS_Map* map, const RValue& key, const RValue& value, uint32_t mark, bool replace)
{
    const bool isList = mark == KIND_MARK_LIST;
    // The kind must be a bare real, so a value that already carries a mark is refused. On failure
    // result keeps what it held.
    bool valid = value.kind == VALUE_REAL &&
                 (isList ? Ds_Lists().Get(Ds_MarkedIndex(value)) != nullptr : Ds_Maps().Get(Ds_MarkedIndex(value)) != nullptr);
    if (!valid) {
        Ds_Error(isList ? "Invalid list index for value" : "Invalid map index for value");
        return;
    }
    RValue marked = value;
    marked.kind = mark;
    // A result of 0 differs between the forms: for Add the key existed and nothing was stored, for
    // Replace the key was new and the value was stored.
    bool done = replace ? map->Replace(key, marked) : map->Add(key, marked);
    Value_SetReal(result, done ? 1.0 : 0.0);
}
