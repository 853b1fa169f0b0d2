#include "core/variable_list.h"
#include <cstring>
#include <new>
#include <unordered_map>
#include "core/array.h"
#include "core/console.h"
#include "core/hash.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "core/variables.h"
#include "files/buffer.h"

bool g_UnsetVariableIsError = false;

// Released nodes, linked through insertionPrev. They are reused before the heap and never freed.
static VariableListNode* s_freeNodes = nullptr;
static int32_t s_freeCount = 0;

static VariableListNode* Node_Take()
{
    VariableListNode* node = s_freeNodes;
    if (node) {
        s_freeNodes = node->insertionPrev;
        --s_freeCount;
    } else {
        node = static_cast<VariableListNode*>(MEM_ALLOC(sizeof(VariableListNode)));
        if (!node) return nullptr;
    }
    node->bucketNext = nullptr;
    node->insertionPrev = nullptr;
    node->insertionNext = nullptr;
    Value_SetUndefined(node->key);
    Value_SetUndefined(node->value);
    node->hash = 0;
    return node;
}

static void Node_Give(VariableListNode* node)
{
    Value_Release(node->key);
    Value_Release(node->value);
    node->bucketNext = nullptr;
    node->insertionNext = nullptr;
    node->insertionPrev = s_freeNodes;
    s_freeNodes = node;
    ++s_freeCount;
}

int32_t VariableListNode_FreeCount() { return s_freeCount; }

VariableListNode* VariableListNode_NewById(int32_t id)
{
    VariableListNode* node = Node_Take();
    if (!node) return nullptr;
    node->key = Value_Int32(id);
    node->value = Value_Real(0.0);
    node->hash = uint32_t(id) & VARIABLE_LIST_MASK;
    return node;
}

VariableListNode* VariableListNode_NewByName(const char* name)
{
    return VariableListNode_NewByNameHashed(name, Crc32_String(name));
}

namespace {
// Key texts of by-name nodes. Objects repeat the same few names endlessly (every object a
// constructor makes has the same internal properties), so their records are shared through a
// small table indexed by the name's hash: a hit costs a reference instead of two allocations
// and a copy. The table holds one reference of each record it keeps, so a shared key is never
// the sole holder that an in-place text change looks for.
constexpr uint32_t kKeyTableSize = 256;
struct SharedKey {
    RefCountedString* record;
    uint32_t hash;
};
SharedKey s_sharedKeys[kKeyTableSize];

void DropRecord(RefCountedString* record)
{
    RValue v;
    v.str = record;
    v.flags = 0;
    v.kind = VALUE_STRING;
    Value_Release(v);
}

void SetNameKey(RValue& key, const char* name, uint32_t hash)
{
    SharedKey& entry = s_sharedKeys[(hash ^ (hash >> 16)) & (kKeyTableSize - 1)];
    if (name && entry.record && entry.hash == hash && entry.record->text && strcmp(entry.record->text, name) == 0) {
        ++entry.record->refCount;
        key.str = entry.record;
        key.kind = VALUE_STRING;
        return;
    }
    if (!Value_FromCString(key, name) || !name) return;
    if (entry.record) DropRecord(entry.record);
    entry.record = key.str;
    entry.hash = hash;
    ++entry.record->refCount;
}
} // namespace

void VariableList_DropSharedKeys()
{
    for (SharedKey& entry : s_sharedKeys) {
        if (entry.record) DropRecord(entry.record);
        entry.record = nullptr;
    }
}

VariableListNode* VariableListNode_NewByNameHashed(const char* name, uint32_t hash)
{
    VariableListNode* node = Node_Take();
    if (!node) return nullptr;
    node->key.flags = 0;
    SetNameKey(node->key, name, hash);
    node->value = Value_Real(0.0);
    node->hash = hash;
    return node;
}

VariableListNode* VariableListNode_NewByValue(const RValue& key)
{
    VariableListNode* node = Node_Take();
    if (!node) return nullptr;
    Value_CopyInto(node->key, key);
    node->hash = Value_Hash(node->key);
    return node;
}

VariableListNode* VariableListNode_New(const RValue& key, const RValue& value)
{
    VariableListNode* node = Node_Take();
    if (!node) return nullptr;
    Value_CopyInto(node->key, key);
    Value_CopyInto(node->value, value);
    node->hash = Value_Hash(node->key);
    return node;
}

VariableListNode* VariableListNode_Copy(const VariableListNode* source)
{
    VariableListNode* node = Node_Take();
    if (!node) return nullptr;
    Value_CopyInto(node->key, source->key);
    Value_CopyInto(node->value, source->value);
    node->hash = source->hash;
    return node;
}

CVariableList::~CVariableList() { Clear(); }

void CVariableList::Add(VariableListNode* node)
{
    if (--inlineRoom < 0) [[unlikely]] {
        AddPastInline(node);
        return;
    }
    Link(buckets[node->hash & VARIABLE_LIST_MASK], node);
}

namespace {
// A bigger table would outweigh the nodes it indexes long before count runs out.
constexpr uint64_t kMaxGrownBuckets = uint64_t(1) << 28;
constexpr uint32_t kGrowFactor = 4;

// Where a node goes in a grown table. An id node's hash keeps only its inline bucket; a value
// key's hash is its number, so every int32 key is placed by its number, anything else by hash.
uint32_t Spread(const VariableListNode* node)
{
    return (node->key.kind & KIND_MASK) == VALUE_INT32 ? uint32_t(node->key.v32) : node->hash;
}

struct GrownTable {
    VariableListNode** buckets = nullptr;
    uint32_t mask = 0;
};

// Never destroyed: lists with static lifetime may be cleared after it would be.
std::unordered_map<const CVariableList*, GrownTable>& GrownTables()
{
    static auto* tables = new std::unordered_map<const CVariableList*, GrownTable>();
    return *tables;
}

// A run of accesses mostly goes to one list: the last one looked up is kept at hand.
const CVariableList* s_lastGrownList = nullptr;
GrownTable* s_lastGrownTable = nullptr;

GrownTable& TableOf(const CVariableList* list)
{
    if (list != s_lastGrownList) {
        s_lastGrownTable = &GrownTables()[list];
        s_lastGrownList = list;
    }
    return *s_lastGrownTable;
}

void DropTable(const CVariableList* list)
{
    auto found = GrownTables().find(list);
    if (found == GrownTables().end()) return;
    MemFree(found->second.buckets);
    GrownTables().erase(found);
    if (s_lastGrownList == list) s_lastGrownList = nullptr, s_lastGrownTable = nullptr;
}
} // namespace

VariableListNode* const* CVariableList::AllBuckets(size_t& bucketCount) const
{
    if (!IsGrown()) {
        bucketCount = VARIABLE_LIST_BUCKETS;
        return buckets;
    }
    const GrownTable& table = TableOf(this);
    bucketCount = size_t(table.mask) + 1;
    return table.buckets;
}

void CVariableList::AddPastInline(VariableListNode* node)
{
    if (!IsGrown() || int64_t(count) >= 2 * (int64_t(TableOf(this).mask) + 1)) Grow();
    // Without a table (it could not be allocated) the node goes inline: slower, never lost; the
    // next Add tries again.
    inlineRoom = IsGrown() ? VARIABLE_LIST_GROWN_ROOM : 0;
    Link(IsGrown() ? TableOf(this).buckets[Spread(node) & TableOf(this).mask] : buckets[node->hash & VARIABLE_LIST_MASK],
         node);
}

// Each old bucket splits over kGrowFactor new ones (j, j + from, ...), its chain order kept.
void CVariableList::Grow()
{
    const bool wasGrown = IsGrown();
    const uint64_t from = wasGrown ? uint64_t(TableOf(this).mask) + 1 : VARIABLE_LIST_BUCKETS;
    const uint64_t to = from * kGrowFactor;
    if (to > kMaxGrownBuckets) return;
    auto** table = static_cast<VariableListNode**>(MEM_ALLOC(sizeof(VariableListNode*) * to));
    if (!table) return;
    VariableListNode** source = wasGrown ? TableOf(this).buckets : buckets;
    const uint32_t toMask = uint32_t(to - 1);
    for (uint64_t i = 0; i < from; ++i) {
        VariableListNode* tails[kGrowFactor] = {};
        VariableListNode* node = source[i];
        while (node) {
            VariableListNode* next = node->bucketNext;
            node->bucketNext = nullptr;
            const uint32_t j = Spread(node) & toMask;
            VariableListNode*& tail = tails[j / from];
            (tail ? tail->bucketNext : table[j]) = node;
            tail = node;
            node = next;
        }
        source[i] = nullptr;
    }
    GrownTable& kept = TableOf(this);
    if (wasGrown) MemFree(kept.buckets);
    kept.buckets = table;
    kept.mask = toMask;
    inlineRoom = VARIABLE_LIST_GROWN_ROOM;
}

// Newest first from the end of the insertion chain, sorted stably by inline bucket: within one
// inline bucket the chain order is the reverse of the insertion order, grown or not.
void CVariableList::GrownOrder(std::vector<VariableListNode*>& order) const
{
    size_t starts[VARIABLE_LIST_BUCKETS + 1] = {};
    for (const VariableListNode* node = last; node; node = node->insertionPrev) ++starts[(node->hash & VARIABLE_LIST_MASK) + 1];
    for (int b = 0; b < VARIABLE_LIST_BUCKETS; ++b) starts[b + 1] += starts[b];
    order.resize(starts[VARIABLE_LIST_BUCKETS]);
    for (VariableListNode* node = last; node; node = node->insertionPrev) order[starts[node->hash & VARIABLE_LIST_MASK]++] = node;
}

// Every lookup is on the machine's variable paths, so a list that has not grown must cost what
// it did before lists could grow: a grown list keeps its inline buckets empty, so the grown table
// is looked at only where an inline bucket is empty, never on a hit or after a chain was walked.
namespace {
// The chain walk of a lookup by id. Forced inline: GetValue and SetValue walk the chain
// themselves, as they did when Find was inlined into them.
[[gnu::always_inline]] inline VariableListNode* ChainFind(VariableListNode* node, int32_t id)
{
    for (; node; node = node->bucketNext) {
        if ((node->key.kind & KIND_MASK) == VALUE_INT32 && node->key.v32 == id) return node;
    }
    return nullptr;
}
} // namespace

VariableListNode* CVariableList::Find(int32_t id) const
{
    VariableListNode* head = buckets[uint32_t(id) & VARIABLE_LIST_MASK];
    if (!head) return IsGrown() ? FindGrown(id) : nullptr;
    return ChainFind(head, id);
}

VariableListNode* CVariableList::FindGrown(int32_t id) const
{
    const GrownTable& table = TableOf(this);
    return ChainFind(table.buckets[uint32_t(id) & table.mask], id);
}

VariableListNode* CVariableList::FindByName(const char* name) const
{
    if (!name) return nullptr;
    return FindByNameHashed(name, Crc32_String(name));
}

VariableListNode* CVariableList::FindByNameHashed(const char* name, uint32_t hash) const
{
    // The empty bucket first: that way out needs no saved registers.
    VariableListNode* node = buckets[hash & VARIABLE_LIST_MASK];
    if (!node) return IsGrown() ? FindByNameGrown(name, hash) : nullptr;
    if (!name) return nullptr;
    for (; node; node = node->bucketNext) {
        if (node->hash == hash && node->key.kind == VALUE_STRING && node->key.str &&
            strcmp(node->key.str->text, name) == 0)
            return node;
    }
    return nullptr;
}

VariableListNode* CVariableList::FindByNameGrown(const char* name, uint32_t hash) const
{
    if (!name) return nullptr;
    const GrownTable& table = TableOf(this);
    for (VariableListNode* node = table.buckets[hash & table.mask]; node; node = node->bucketNext) {
        if (node->hash == hash && node->key.kind == VALUE_STRING && node->key.str &&
            strcmp(node->key.str->text, name) == 0)
            return node;
    }
    return nullptr;
}

VariableListNode* CVariableList::FindByValue(const RValue& key) const
{
    // Asked before the hash is worked out, while nothing else needs keeping.
    if (IsGrown()) [[unlikely]] return FindByValueGrown(key, Value_Hash(key));
    uint32_t hash = Value_Hash(key);
    for (VariableListNode* node = buckets[hash & VARIABLE_LIST_MASK]; node; node = node->bucketNext) {
        if (node->hash == hash && Value_Equal(node->key, key)) return node;
    }
    return nullptr;
}

// A key equal to an int32 key is an int32 of the same number, whose hash is that number: one
// grown bucket holds every candidate.
VariableListNode* CVariableList::FindByValueGrown(const RValue& key, uint32_t hash) const
{
    const GrownTable& table = TableOf(this);
    for (VariableListNode* node = table.buckets[hash & table.mask]; node; node = node->bucketNext) {
        if (node->hash == hash && Value_Equal(node->key, key)) return node;
    }
    return nullptr;
}

namespace {
// What GetValue answers for the node found (or none), shared by the inline and grown lookups.
[[gnu::always_inline]] inline bool ReadNode(VariableListNode* node, int32_t arrayIndex, RValue& out)
{
    if (node) {
        if (arrayIndex == ARRAY_INDEX_NONE && Value_IsPlain(node->value) && Value_IsPlain(out)) {
            out = node->value;
            return true;
        }
        return Value_GetIndexed(out, node->value, arrayIndex);
    }
    Value_Release(out);
    if (g_UnsetVariableIsError) {
        out = Value_Real(12345678.9);
        return false;
    }
    out = Value_Real(0.0);
    return true;
}
} // namespace

// A grown list's read and write go on in a function of their own (a tail call), so that nothing
// has to be kept across a call on the way to an inline hit.
bool CVariableList::GetValue(int32_t id, int32_t arrayIndex, RValue& out) const
{
    g_IndexError.outOfRange = false;
    g_IndexError.unset = false;
    VariableListNode* node = buckets[uint32_t(id) & VARIABLE_LIST_MASK];
    if (!node && IsGrown()) return GetValueGrown(id, arrayIndex, out);
    return ReadNode(ChainFind(node, id), arrayIndex, out);
}

bool CVariableList::GetValueGrown(int32_t id, int32_t arrayIndex, RValue& out) const
{
    return ReadNode(FindGrown(id), arrayIndex, out);
}

bool VariableList_GetValue(const CVariableList* list, int32_t id, int32_t arrayIndex, RValue& out)
{
    static const CVariableList empty;
    return (list ? list : &empty)->GetValue(id, arrayIndex, out);
}

namespace {
// The write of SetValue into the node found, or into a new one added to `list`.
[[gnu::always_inline]] inline void WriteNode(CVariableList& list, VariableListNode* node, int32_t id, int32_t arrayIndex,
                                             const RValue& in)
{
    if (!node) {
        node = VariableListNode_NewById(id);
        if (!node) return;
        list.Add(node);
    }
    if (arrayIndex == ARRAY_INDEX_NONE && Value_IsPlain(node->value) && Value_IsPlain(in)) node->value = in;
    else Value_SetIndexed(node->value, in, arrayIndex);
}
} // namespace

void CVariableList::SetValue(int32_t id, int32_t arrayIndex, const RValue& in)
{
    g_IndexError.outOfRange = false;
    VariableListNode* node = buckets[uint32_t(id) & VARIABLE_LIST_MASK];
    if (!node && IsGrown()) return SetValueGrown(id, arrayIndex, in);
    WriteNode(*this, ChainFind(node, id), id, arrayIndex, in);
}

void CVariableList::SetValueGrown(int32_t id, int32_t arrayIndex, const RValue& in)
{
    WriteNode(*this, FindGrown(id), id, arrayIndex, in);
}

void CVariableList::Remove(VariableListNode* node)
{
    if (!node) return;
    if (IsGrown()) [[unlikely]] {
        RemoveGrown(node);
        return;
    }
    for (VariableListNode** link = &buckets[node->hash & VARIABLE_LIST_MASK]; *link; link = &(*link)->bucketNext) {
        if (*link != node) continue;
        *link = node->bucketNext;
        if (node->insertionPrev) node->insertionPrev->insertionNext = node->insertionNext;
        if (node->insertionNext) node->insertionNext->insertionPrev = node->insertionPrev;
        if (last == node) last = node->insertionPrev;
        --count;
        ++inlineRoom;
        Node_Give(node);
        return;
    }
}

// The table stays its size: a list that shrinks may grow again, and Clear gives it back.
void CVariableList::RemoveGrown(VariableListNode* node)
{
    const GrownTable& table = TableOf(this);
    for (VariableListNode** link = &table.buckets[Spread(node) & table.mask]; *link; link = &(*link)->bucketNext) {
        if (*link != node) continue;
        *link = node->bucketNext;
        if (node->insertionPrev) node->insertionPrev->insertionNext = node->insertionNext;
        if (node->insertionNext) node->insertionNext->insertionPrev = node->insertionPrev;
        if (last == node) last = node->insertionPrev;
        --count;
        Node_Give(node);
        return;
    }
}

void CVariableList::ClearGrown()
{
    const GrownTable& table = TableOf(this);
    for (uint64_t i = 0; i <= table.mask; ++i) {
        VariableListNode* node = table.buckets[i];
        while (node) {
            VariableListNode* next = node->bucketNext;
            Node_Give(node);
            node = next;
        }
    }
    DropTable(this);
    inlineRoom = VARIABLE_LIST_INLINE_LIMIT;
}

void CVariableList::Clear()
{
    if (IsGrown()) ClearGrown();
    for (VariableListNode*& head : buckets) {
        VariableListNode* node = head;
        while (node) {
            VariableListNode* next = node->bucketNext;
            Node_Give(node);
            node = next;
        }
        head = nullptr;
    }
    inlineRoom = VARIABLE_LIST_INLINE_LIMIT;
    last = nullptr;
    count = 0;
}

void CVariableList::CopyFrom(const CVariableList& other)
{
    if (&other == this) return;
    Clear();
    other.ForEachInOrder([this](const VariableListNode* node) {
        if (VariableListNode* copy = VariableListNode_Copy(node)) Add(copy);
    });
}

// Save and load name variables through the same table (Variable_SaveName / Variable_LoadId),
// so that whatever a list saves, it loads back whole.
void CVariableList::Save(IBuffer* buffer) const
{
    RValue item = Value_Real(double(count));
    buffer->Write(BUFFER_S32, item);
    ForEachInOrder([buffer](const VariableListNode* node) {
        const char* name = (node->key.kind & KIND_MASK) == VALUE_INT32 ? Variable_SaveName(node->key.v32)
                                                                      : Value_GetCString(node->key);
        buffer->WriteString(name);
        Value_Serialise(node->value, buffer);
    });
}

void CVariableList::Load(IBuffer* buffer)
{
    Clear();
    RValue item = Value_Undefined();
    buffer->Read(BUFFER_S32, item);
    int64_t n = (item.kind & KIND_MASK) == VALUE_REAL ? int64_t(item.real) : 0;
    Value_Release(item);
    for (int64_t i = 0; i < n; ++i) {
        char* name = buffer->ReadString();
        if (!name) break;   // the buffer ran out: what was read so far stays
        int32_t id = Variable_LoadId(name);
        RValue value = Value_Undefined();
        bool read = Value_Deserialise(value, buffer);
        if (!read) {
            // A cut-short entry: what was read whole stays.
            Value_Release(value);
        } else if (id < 0) {
            // A built-in variable's name is the object model's accessor of it, saved with the list:
            // the loading instance has its own, so only names that are nothing are reported.
            if (Variable_FindBuiltIn(name) < 0)
                g_TraceConsole->Output("WARNING: Load game failed to find variable \"%s\"\n", name);
            Value_Release(value);
        } else if (VariableListNode* node = VariableListNode_NewById(id)) {
            Value_Release(node->value);
            Value_Move(node->value, value);
            Add(node);
        } else {
            Value_Release(value);
        }
        MemFree(name);
        if (!read) break;
    }
}
