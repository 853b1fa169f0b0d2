// The named-variable list: the small hash table in which a script object keeps the variables
// that have no value slot (keyed by variable id), the object model's named properties (keyed by
// name) and properties keyed by any value. Nodes are recycled through one process-wide free list.
#pragma once
#include <cstdint>
#include "core/value.h"

class IBuffer;

struct VariableListNode {
    VariableListNode* bucketNext;
    // The insertion chain, newest last. While the node is free, insertionPrev links the free list.
    VariableListNode* insertionPrev;
    VariableListNode* insertionNext;
    RValue key;
    RValue value;
    uint32_t hash;
};

// A value that holds no counted payload (not a string, an array or an owned pointer): copying
// it over another such value is a plain 16-byte copy, the hot path of variable access.
inline bool Value_IsPlain(const RValue& v)
{
    uint32_t kind = Value_Kind(v);
    return kind != VALUE_STRING && kind != VALUE_ARRAY && !(kind == VALUE_PTR && (v.flags & VALUE_FLAG_OWNED_PTR));
}

constexpr int VARIABLE_LIST_BUCKETS = 64;
constexpr uint32_t VARIABLE_LIST_MASK = VARIABLE_LIST_BUCKETS - 1;

// When set (a game option), reading a variable that was never set is an error: GetValue then
// answers false with the marker value 12345678.9.
extern bool g_UnsetVariableIsError;

struct CVariableList {
    CVariableList() = default;
    virtual ~CVariableList();
    CVariableList(const CVariableList&) = delete;
    CVariableList& operator=(const CVariableList&) = delete;

    VariableListNode* buckets[VARIABLE_LIST_BUCKETS] = {};
    VariableListNode* last = nullptr;
    int32_t count = 0;

    void Add(VariableListNode* node);
    VariableListNode* Find(int32_t id) const;
    bool Contains(int32_t id) const { return Find(id) != nullptr; }
    VariableListNode* FindByName(const char* name) const;
    // The same with the name's CRC32 (Crc32_String) worked out once by the caller.
    VariableListNode* FindByNameHashed(const char* name, uint32_t hash) const;
    VariableListNode* FindByValue(const RValue& key) const;
    bool GetValue(int32_t id, int32_t arrayIndex, RValue& out) const;
    void SetValue(int32_t id, int32_t arrayIndex, const RValue& in);
    // Unlinks the node from its bucket and the insertion chain, lowers the count, releases
    // key and value and returns the node to the free list.
    void Remove(VariableListNode* node);
    void Clear();
    void CopyFrom(const CVariableList& other);
    void Save(IBuffer* buffer) const;
    void Load(IBuffer* buffer);
};

// GetValue of `list`, or, for an object that has no named list yet, what an empty one answers:
// an object reads the same whether or not it ever had a named variable.
bool VariableList_GetValue(const CVariableList* list, int32_t id, int32_t arrayIndex, RValue& out);

VariableListNode* VariableListNode_NewById(int32_t id);
VariableListNode* VariableListNode_NewByName(const char* name);
// The same with the name's CRC32 (Crc32_String) worked out once by the caller.
VariableListNode* VariableListNode_NewByNameHashed(const char* name, uint32_t hash);
VariableListNode* VariableListNode_NewByValue(const RValue& key);
VariableListNode* VariableListNode_New(const RValue& key, const RValue& value);
VariableListNode* VariableListNode_Copy(const VariableListNode* node);
// Releases the key texts that by-name nodes share (the nodes keep theirs).
void VariableList_DropSharedKeys();
// Nodes waiting on the free list (they are never freed).
int32_t VariableListNode_FreeCount();
