#include "core/variable_list.h"
#include <cstring>
#include <new>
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
    VariableListNode*& head = buckets[node->hash & VARIABLE_LIST_MASK];
    node->bucketNext = head;
    head = node;
    node->insertionPrev = last;
    node->insertionNext = nullptr;
    if (last) last->insertionNext = node;
    last = node;
    ++count;
}

VariableListNode* CVariableList::Find(int32_t id) const
{
    for (VariableListNode* node = buckets[uint32_t(id) & VARIABLE_LIST_MASK]; node; node = node->bucketNext) {
        if ((node->key.kind & KIND_MASK) == VALUE_INT32 && node->key.v32 == id) return node;
    }
    return nullptr;
}

VariableListNode* CVariableList::FindByName(const char* name) const
{
    if (!name) return nullptr;
    return FindByNameHashed(name, Crc32_String(name));
}

VariableListNode* CVariableList::FindByNameHashed(const char* name, uint32_t hash) const
{
    if (!name) return nullptr;
    for (VariableListNode* node = buckets[hash & VARIABLE_LIST_MASK]; node; node = node->bucketNext) {
        if (node->hash == hash && node->key.kind == VALUE_STRING && node->key.str &&
            strcmp(node->key.str->text, name) == 0)
            return node;
    }
    return nullptr;
}

VariableListNode* CVariableList::FindByValue(const RValue& key) const
{
    uint32_t hash = Value_Hash(key);
    for (VariableListNode* node = buckets[hash & VARIABLE_LIST_MASK]; node; node = node->bucketNext) {
        if (node->hash == hash && Value_Equal(node->key, key)) return node;
    }
    return nullptr;
}

bool CVariableList::GetValue(int32_t id, int32_t arrayIndex, RValue& out) const
{
    g_IndexError.outOfRange = false;
    g_IndexError.unset = false;
    if (VariableListNode* node = Find(id)) {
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

bool VariableList_GetValue(const CVariableList* list, int32_t id, int32_t arrayIndex, RValue& out)
{
    static const CVariableList empty;
    return (list ? list : &empty)->GetValue(id, arrayIndex, out);
}

void CVariableList::SetValue(int32_t id, int32_t arrayIndex, const RValue& in)
{
    g_IndexError.outOfRange = false;
    VariableListNode* node = Find(id);
    if (!node) {
        node = VariableListNode_NewById(id);
        if (!node) return;
        Add(node);
    }
    if (arrayIndex == ARRAY_INDEX_NONE && Value_IsPlain(node->value) && Value_IsPlain(in)) node->value = in;
    else Value_SetIndexed(node->value, in, arrayIndex);
}

void CVariableList::Remove(VariableListNode* node)
{
    if (!node) return;
    for (VariableListNode** link = &buckets[node->hash & VARIABLE_LIST_MASK]; *link; link = &(*link)->bucketNext) {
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

void CVariableList::Clear()
{
    for (VariableListNode*& head : buckets) {
        VariableListNode* node = head;
        while (node) {
            VariableListNode* next = node->bucketNext;
            Node_Give(node);
            node = next;
        }
        head = nullptr;
    }
    last = nullptr;
    count = 0;
}

void CVariableList::CopyFrom(const CVariableList& other)
{
    if (&other == this) return;
    Clear();
    for (VariableListNode* head : other.buckets) {
        for (VariableListNode* node = head; node; node = node->bucketNext) {
            if (VariableListNode* copy = VariableListNode_Copy(node)) Add(copy);
        }
    }
}

// Save and load name variables through the same table (Variable_SaveName / Variable_LoadId),
// so that whatever a list saves, it loads back whole.
void CVariableList::Save(IBuffer* buffer) const
{
    RValue item = Value_Real(double(count));
    buffer->Write(BUFFER_S32, item);
    for (VariableListNode* head : buckets) {
        for (VariableListNode* node = head; node; node = node->bucketNext) {
            const char* name = (node->key.kind & KIND_MASK) == VALUE_INT32 ? Variable_SaveName(node->key.v32)
                                                                          : Value_GetCString(node->key);
            buffer->WriteString(name);
            Value_Serialise(node->value, buffer);
        }
    }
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
