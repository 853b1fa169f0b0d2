// Script objects: every script-visible object (plain objects, locals frames, the globals object,
// instances) keeps fixed-slot variables in a value-slot array and the rest in a named list.
// Plain objects are recycled through a pool; every live object has an index in the slot table.
#pragma once

#include <vector>
#include <cstdint>
#include "core/value.h"

struct CVariableList;
struct VariableListNode;

// Root of every script object, instance and room layer.
struct CInstanceBase {
    virtual ~CInstanceBase() = default;
};

enum ZLObjectKind : int32_t {
    ZLOBJECT_PLAIN = 0,    // pooled when released
    ZLOBJECT_INSTANCE = 1,
    // An instance its room has deleted while the object model is on: a script value may still
    // name it, so it stays in the slot table, out of every engine list, until the collector
    // finds no value naming it. It is self to built-ins as a struct is.
    ZLOBJECT_RETIRED_INSTANCE = 3,
};

struct ZLObjectBase : CInstanceBase {
    // count slots (none for count <= 0), every slot's kind set to kind and its payload 0.
    ZLObjectBase(int32_t count, uint32_t kind);
    ~ZLObjectBase() override;
    ZLObjectBase(const ZLObjectBase&) = delete;
    ZLObjectBase& operator=(const ZLObjectBase&) = delete;

    RValue* slots = nullptr;
    ZLObjectBase* poolNext = nullptr;
    ZLObjectBase* outerScope = nullptr;
    int32_t slotCount = 0;
    int32_t slotCapacity = 0;
    // Made on first use: most instances keep every variable in a slot.
    CVariableList* vars = nullptr;
    int32_t markWord = 0;
    int32_t tableIndex = -1;
    int32_t objectKind = ZLOBJECT_PLAIN;
    int32_t visitMark = 0;   // the text conversion's mark (prints an object once per pass)
    // Which taking of its slot this is: a pooled object that comes back into the table (often
    // into the very slot it left) is a new object to anyone who held the old one.
    uint32_t serial = 0;

    CVariableList* Vars();   // the named list, made when missing
};

// Releases a value held in an object's slot or property, including owned pointers (flag 8).
void ZLObject_ReleaseSlot(RValue& slot);

ZLObjectBase* ZLObject_New(int32_t count, uint32_t kind);
// out becomes an object value (kind 6, flags 0) holding a new script object with as many unset
// slots as instances have variable slots, at least 2; out holds nothing before.
void Value_NewObject(RValue& out);
void ZLObject_Release(ZLObjectBase* object);
void ZLObject_FreePool();
int32_t ZLObject_PoolSize();

// The process-wide slot table: every live object's index, what the collector marks by.
struct ObjectSlotTable {
    ZLObjectBase** slots = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t nextFree = 0;
    // Counts every add and free: a copy of the table's contents made at one count is still
    // right while the count is the same.
    uint32_t changes = 0;
    // One bit per empty slot, and one bit per word of those that has any set: the next empty
    // slot at or after nextFree is found without walking the filled ones.
    std::vector<uint64_t> emptyBits;
    std::vector<uint64_t> emptyWords;
};
extern ObjectSlotTable g_ObjectSlotTable;
int32_t ObjectTable_Add(ObjectSlotTable* table, ZLObjectBase* object);
void ObjectTable_Free(ObjectSlotTable* table, int32_t index);

// The globals object (global variables and, with the object model, global properties), and the
// current global-scope object: the head of the scope chain of unqualified names (the globals
// object unless a run made its self the scope).
extern ZLObjectBase* g_GlobalObject;
extern ZLObjectBase* g_GlobalScope;
// The object model is on for this game (a flag of its header).
extern bool g_ObjectModelOn;

bool ZLObject_IsExtensible(ZLObjectBase* object);
RValue* ZLObject_FindOrAddSlot(ZLObjectBase* object, const char* name);

void ZLObject_AddObjectProperty(ZLObjectBase* object, const char* name, ZLObjectBase* value, uint32_t flags);
void ZLObject_AddBoolProperty(ZLObjectBase* object, const char* name, bool value, uint32_t flags);
void ZLObject_AddIntProperty(ZLObjectBase* object, const char* name, int64_t value, uint32_t flags);
void ZLObject_AddRealProperty(ZLObjectBase* object, const char* name, double value, uint32_t flags);
void ZLObject_AddStringProperty(ZLObjectBase* object, const char* name, const char* value, uint32_t flags);
void ZLObject_SetNativeMethod(ZLObjectBase* object, const char* name, void* function, uint32_t flags);
void ZLObject_AddNullProperty(ZLObjectBase* object, const char* name, uint32_t flags);
void ZLObject_AddValueProperty(ZLObjectBase* object, const char* name, const RValue& value, uint32_t flags);

// The collector's pass number; an object whose mark word is below it is not yet marked.
extern int32_t g_MarkPass;
void ZLObject_Mark(ZLObjectBase* object, uint8_t* marks, int32_t length);

// Walks every node of a named list, bucket by bucket (a grown list's heap table in its own
// order, not the enumeration order: for marking, where the order does not matter).
struct VariableListIterator {
    VariableListNode* node = nullptr;
    VariableListNode* const* bucket = nullptr;
    VariableListNode* const* bucketEnd = nullptr;
};
void VariableListIterator_Begin(VariableListIterator& it, const CVariableList* list);
VariableListNode* VariableListIterator_Next(VariableListIterator& it);
