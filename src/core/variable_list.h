// The named-variable list: the small hash table in which a script object keeps the variables
// that have no value slot (keyed by variable id), the object model's named properties (keyed by
// name) and properties keyed by any value. Nodes are recycled through one process-wide free list.
#pragma once
#include <cstdint>
#include <vector>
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
// Past this many nodes a list moves them to a heap table, which grows fourfold whenever it holds
// twice as many nodes as buckets; the inline buckets stay empty until the list is cleared.
constexpr int32_t VARIABLE_LIST_INLINE_LIMIT = 2 * VARIABLE_LIST_BUCKETS;
// The inline room of a grown list: far below zero, so that every Add takes the grown path.
constexpr int32_t VARIABLE_LIST_GROWN_ROOM = INT32_MIN / 2;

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
    // How many more nodes Add may put in the inline buckets (VARIABLE_LIST_GROWN_ROOM once the
    // list has grown): counted down, so that Add's check is one decrement and its sign.
    // A grown list's heap table is kept aside, so that a list is no bigger than it ever was (its
    // size decides where the heap puts what comes after it). Its bucket j holds the nodes of
    // inline bucket j & VARIABLE_LIST_MASK whose spread (the number of an int32 key, whose low
    // bits are its hash's, or else the hash) has the table's low bits j, in the same order
    // (newest first), so every lookup finds the node the inline buckets would.
    int32_t inlineRoom = VARIABLE_LIST_INLINE_LIMIT;

    bool IsGrown() const { return inlineRoom < VARIABLE_LIST_GROWN_ROOM / 2; }
    // Every bucket that holds nodes: the inline ones, or a grown list's heap table.
    VariableListNode* const* AllBuckets(size_t& bucketCount) const;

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

    // The enumeration order that property walks, saves and copies follow, grown or not: inline
    // bucket (hash & VARIABLE_LIST_MASK) ascending, newest first within each.
    template <class Visit>
    void ForEachInOrder(Visit&& visit) const
    {
        if (!IsGrown()) {
            for (VariableListNode* head : buckets)
                for (VariableListNode* node = head; node; node = node->bucketNext) visit(node);
            return;
        }
        std::vector<VariableListNode*> order;
        GrownOrder(order);
        for (VariableListNode* node : order) visit(node);
    }

private:
    // Puts the node at the head of its bucket and at the end of the insertion chain.
    [[gnu::always_inline]] void Link(VariableListNode*& head, VariableListNode* node)
    {
        node->bucketNext = head;
        head = node;
        node->insertionPrev = last;
        node->insertionNext = nullptr;
        if (last) last->insertionNext = node;
        last = node;
        ++count;
    }
    // Kept out of line: the inline lookups stay small enough to be inlined where the machine
    // reads and writes variables.
    [[gnu::noinline]] void AddPastInline(VariableListNode* node);
    void Grow();
    void GrownOrder(std::vector<VariableListNode*>& order) const;
    [[gnu::noinline]] VariableListNode* FindGrown(int32_t id) const;
    [[gnu::noinline]] bool GetValueGrown(int32_t id, int32_t arrayIndex, RValue& out) const;
    [[gnu::noinline]] void SetValueGrown(int32_t id, int32_t arrayIndex, const RValue& in);
    [[gnu::noinline]] VariableListNode* FindByNameGrown(const char* name, uint32_t hash) const;
    [[gnu::noinline]] VariableListNode* FindByValueGrown(const RValue& key, uint32_t hash) const;
    [[gnu::noinline]] void RemoveGrown(VariableListNode* node);
    [[gnu::noinline]] void ClearGrown();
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
