/*
 * Keeps script objects: their creation and reuse, their properties, and the marking of those that
 * can be reached. ZLObject_New takes an object from the pool or allocates one and enters it in the
 * slot table; ZLObject_Release takes it out again and pools or deletes it. Properties live in
 * numbered slots or, for other names, in a variable list made on demand. The slot table finds room
 * through a two-level bitmap, and ZLObject_Mark reports reached objects by their table index.
 */
#include "world/script_object.h"
#include <cstring>
#include <vector>
#include "core/array.h"
#include "core/hash.h"
#include "core/memory.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "world/instance.h"

ObjectSlotTable g_ObjectSlotTable;
ZLObjectBase* g_GlobalObject = nullptr;
ZLObjectBase* g_GlobalScope = nullptr;
bool g_ObjectModelOn = false;
// An object counts as marked once its markWord is at least this number, so a new marking pass must
// raise it first.
int32_t g_MarkPass = 1;

// Released plain objects, linked through poolNext. They keep their slot array and variable list
// for the next use.
static ZLObjectBase* s_pool = nullptr;
static int32_t s_poolSize = 0;

// Overwrites without releasing, so it is only for fresh memory or slots already released; a live
// string or array here would leak.
static void Slots_SetKind(RValue* slots, int32_t from, int32_t to, uint32_t kind)
{
    for (int32_t i = from; i < to; ++i) {
        slots[i].v64 = 0;
        slots[i].flags = 0;
        slots[i].kind = kind;
    }
}

// If the allocation fails the object is still made, but without slots.
ZLObjectBase::ZLObjectBase(int32_t count, uint32_t kind)
{
    if (count > 0) {
        slots = static_cast<RValue*>(MEM_ALLOC(size_t(count) * sizeof(RValue)));
        if (slots) {
            Slots_SetKind(slots, 0, count, kind);
            slotCount = slotCapacity = count;
        }
    }
}

ZLObjectBase::~ZLObjectBase()
{
    // An object deleted while still in the slot table would leave the collector a dangling entry.
    if (tableIndex >= 0) ObjectTable_Free(&g_ObjectSlotTable, tableIndex);
    // Runs to slotCapacity, not slotCount: an object reused from the pool may use fewer slots than
    // it has.
    for (int32_t i = 0; i < slotCapacity; ++i) ZLObject_ReleaseSlot(slots[i]);
    MemFree(slots);
    slots = nullptr;
    slotCount = slotCapacity = 0;
    delete vars;
    vars = nullptr;
}

CVariableList* ZLObjectBase::Vars()
{
    if (!vars) vars = new CVariableList();
    return vars;
}

void ZLObject_ReleaseSlot(RValue& slot)
{
    // An owned pointer (flag 8) is deleted by Value_Free along with strings and arrays.
    if (Value_IsCounted(slot)) Value_FreeMoved(slot, &slot);
    // The slot ends undefined, so releasing it again finds no payload to free.
    Value_SetUndefined(slot);
}

namespace {

void MarkEmpty(ObjectSlotTable* table, int32_t index, bool empty)
{
    // Slot 130 is bit 2 of emptyBits[2], and that word is summarised by bit 2 of emptyWords[0].
    size_t word = size_t(index) >> 6;
    uint64_t bit = uint64_t(1) << (index & 63);
    if (empty) table->emptyBits[word] |= bit;
    else table->emptyBits[word] &= ~bit;
    uint64_t summaryBit = uint64_t(1) << (word & 63);
    // The summary bit follows the whole word: it is cleared only when none of the word's 64 slots
    // is empty.
    if (table->emptyBits[word]) table->emptyWords[word >> 6] |= summaryBit;
    else table->emptyWords[word >> 6] &= ~summaryBit;
}

// Slots [from, to) become empty; the bitmaps grow to cover them.
void AddEmptySlots(ObjectSlotTable* table, int32_t from, int32_t to)
{
    // Rounds up to whole words: 128 slots need 2 words, 288 need 5.
    table->emptyBits.resize((size_t(to) + 63) >> 6, 0);
    table->emptyWords.resize((table->emptyBits.size() + 63) >> 6, 0);
    for (int32_t i = from; i < to; ++i) MarkEmpty(table, i, true);
}

// The first empty slot at or after `from`, or -1.
int32_t FirstEmptyFrom(const ObjectSlotTable* table, int32_t from)
{
    size_t words = table->emptyBits.size();
    size_t word = size_t(from) >> 6;
    if (word >= words) return -1;
    // Masks off the slots before from: for 130, bits 0 and 1 of word 2 are ignored.
    uint64_t bits = table->emptyBits[word] & (~uint64_t(0) << (from & 63));
    if (bits) return int32_t(word * 64 + size_t(__builtin_ctzll(bits)));
    for (size_t next = word + 1; next < words;) {
        // One summary word covers 64 bitmap words, so long full stretches are skipped without
        // reading them.
        uint64_t summary = table->emptyWords[next >> 6] & (~uint64_t(0) << (next & 63));
        if (summary) {
            size_t found = (next & ~size_t(63)) + size_t(__builtin_ctzll(summary));
            return int32_t(found * 64 + size_t(__builtin_ctzll(table->emptyBits[found])));
        }
        // Moves to the next multiple of 64, where the next summary word begins: 5 becomes 64.
        next = (next | 63) + 1;
    }
    return -1;
}

}  // namespace

int32_t ObjectTable_Add(ObjectSlotTable* table, ZLObjectBase* object)
{
    if (!table->slots) {
        table->slots = static_cast<ZLObjectBase**>(MEM_ALLOC(128 * sizeof(ZLObjectBase*)));
        if (!table->slots) return -1;
        table->capacity = 128;
        table->emptyBits.clear();
        table->emptyWords.clear();
        AddEmptySlots(table, 0, 128);
    }
    if (table->count >= table->capacity) {
        // Grows by half: 128, 192, 288.
        int32_t capacity = table->capacity * 3 / 2;
        auto* grown = static_cast<ZLObjectBase**>(MEM_REALLOC(table->slots, size_t(capacity) * sizeof(ZLObjectBase*)));
        if (!grown) return -1;
        // The new entries must be null, because ObjectTable_Free takes a non-null entry as
        // occupied.
        memset(grown + table->capacity, 0, size_t(capacity - table->capacity) * sizeof(ZLObjectBase*));
        table->slots = grown;
        AddEmptySlots(table, table->capacity, capacity);
        table->capacity = capacity;
    }
    // The first empty slot from nextFree on, wrapping round to the start.
    int32_t start = table->nextFree < 0 || table->nextFree >= table->capacity ? 0 : table->nextFree;
    int32_t at = FirstEmptyFrom(table, start);
    if (at < 0) at = FirstEmptyFrom(table, 0);
    if (at < 0 || at >= table->capacity) {
        object->tableIndex = -1;
        return -1;
    }
    table->slots[at] = object;
    MarkEmpty(table, at, false);
    ++table->count;
    // The slot just filled is no longer marked empty, so the next search starts here and passes
    // over it.
    table->nextFree = at;
    object->tableIndex = at;
    // The counter also rises on each free, so an object placed in a reused slot gets a different
    // serial from the one before it.
    object->serial = ++table->changes;
    return at;
}

// Only empties the table entry; the object itself stays alive. An index of -1, one out of range or
// an entry already empty is ignored, so callers need not check first.
void ObjectTable_Free(ObjectSlotTable* table, int32_t index)
{
    if (index < 0 || index >= table->capacity || !table->slots[index]) return;
    table->slots[index]->tableIndex = -1;
    table->slots[index] = nullptr;
    MarkEmpty(table, index, true);
    --table->count;
    ++table->changes;
    table->nextFree = index;
}

// Prefers a pooled object and enlarges its slot array only when count exceeds the capacity.
ZLObjectBase* ZLObject_New(int32_t count, uint32_t kind)
{
    ZLObjectBase* object = s_pool;
    if (object) {
        s_pool = object->poolNext;
        object->poolNext = nullptr;
        --s_poolSize;
        if (count < 0) count = 0;
        if (object->slotCapacity < count) {
            auto* grown = static_cast<RValue*>(MEM_REALLOC(object->slots, size_t(count) * sizeof(RValue)));
            if (grown) {
                // Grown slots start undefined, as the release left the others.
                Slots_SetKind(grown, object->slotCapacity, count, VALUE_UNDEFINED);
                object->slots = grown;
                object->slotCapacity = count;
            } else {
                // When growing fails, the object goes out with the slots it has, so slotCount may
                // be lower than asked.
                count = object->slotCapacity;
            }
        }
        object->slotCount = count;
        // Pooled slots are already undefined, so only another kind has to be written.
        if (kind != VALUE_UNDEFINED) Slots_SetKind(object->slots, 0, count, kind);
    } else {
        object = new ZLObjectBase(count, kind);
    }
    ObjectTable_Add(&g_ObjectSlotTable, object);
    return object;
}

void Value_NewObject(RValue& out)
{
    // At least 2 slots, even when fewer instance variables are known.
    const int32_t count = Instance_SlotCount() > 2 ? Instance_SlotCount() : 2;
    out.obj = ZLObject_New(count, VALUE_UNSET);
    out.flags = 0;
    out.kind = VALUE_OBJECT;
}

void ZLObject_Release(ZLObjectBase* object)
{
    if (!object) return;
    // Leaves the table first; this sets tableIndex to -1, so neither the destructor nor a later
    // ZLObject_FreePool frees an entry that may by then hold another object.
    ObjectTable_Free(&g_ObjectSlotTable, object->tableIndex);
    // Only plain objects are pooled; the other kinds are deleted.
    if (object->objectKind != ZLOBJECT_PLAIN) {
        delete object;
        return;
    }
    for (int32_t i = 0; i < object->slotCapacity; ++i) ZLObject_ReleaseSlot(object->slots[i]);
    if (object->vars) object->vars->Clear();
    object->outerScope = nullptr;
    object->poolNext = s_pool;
    s_pool = object;
    ++s_poolSize;
}

void ZLObject_FreePool()
{
    while (s_pool) {
        ZLObjectBase* object = s_pool;
        s_pool = object->poolNext;
        delete object;
    }
    s_poolSize = 0;
}

int32_t ZLObject_PoolSize() { return s_poolSize; }

bool ZLObject_IsExtensible(ZLObjectBase* object)
{
    if (!object->vars) return true;
    static const uint32_t hash = Crc32_String("[[Extensible]]");
    VariableListNode* node = object->vars->FindByNameHashed("[[Extensible]]", hash);
    // An object without the entry, or with it unset, is extensible; only a stored zero value
    // closes it.
    if (!node || Value_Kind(node->value) == VALUE_UNSET) return true;
    switch (Value_Kind(node->value)) {
    case VALUE_REAL: case VALUE_BOOL: return node->value.real != 0.0;
    case VALUE_INT32: return node->value.v32 != 0;
    default: return node->value.v64 != 0;
    }
}

RValue* ZLObject_FindOrAddSlot(ZLObjectBase* object, const char* name)
{
    int32_t slot = object == g_GlobalObject ? Variable_FindGlobalName(name) : Variable_FindInstanceName(name);
    // A slot number beyond this object's slotCount falls through to the variable list: slot 7 of
    // an object with 5 slots is kept there by name.
    if (slot >= 0 && slot < object->slotCount) return &object->slots[slot];
    CVariableList* vars = object->Vars();
    const uint32_t hash = Crc32_String(name);
    VariableListNode* node = vars->FindByNameHashed(name, hash);
    if (!node) {
        node = VariableListNode_NewByNameHashed(name, hash);
        if (!node) return nullptr;
        vars->Add(node);
    }
    return &node->value;
}

// The setters' common step: nothing on an object that is not extensible; otherwise the slot
// for the name, with its old payload released, for the caller to fill.
static RValue* Property_Prepare(ZLObjectBase* object, const char* name)
{
    if (!object || !ZLObject_IsExtensible(object)) return nullptr;
    RValue* slot = ZLObject_FindOrAddSlot(object, name);
    // Released before the caller writes, as the setters overwrite the slot without freeing what it
    // held.
    if (slot) ZLObject_ReleaseSlot(*slot);
    return slot;
}

void ZLObject_AddObjectProperty(ZLObjectBase* object, const char* name, ZLObjectBase* value, uint32_t flags)
{
    // Stores the pointer itself, so the property and the caller share one object.
    if (RValue* slot = Property_Prepare(object, name)) { slot->obj = value; slot->kind = VALUE_OBJECT; slot->flags = flags; }
}

void ZLObject_AddBoolProperty(ZLObjectBase* object, const char* name, bool value, uint32_t flags)
{
    // Booleans are stored as the reals 1.0 and 0.0. The flags go in after the value, since the
    // assignment replaces the whole slot.
    if (RValue* slot = Property_Prepare(object, name)) { *slot = Value_Real(value ? 1.0 : 0.0); slot->flags = flags; }
}

void ZLObject_AddIntProperty(ZLObjectBase* object, const char* name, int64_t value, uint32_t flags)
{
    // Stored as a real, which holds every integer up to 2^53 exactly.
    if (RValue* slot = Property_Prepare(object, name)) { *slot = Value_Real(double(value)); slot->flags = flags; }
}

void ZLObject_AddRealProperty(ZLObjectBase* object, const char* name, double value, uint32_t flags)
{
    if (RValue* slot = Property_Prepare(object, name)) { *slot = Value_Real(value); slot->flags = flags; }
}

void ZLObject_AddStringProperty(ZLObjectBase* object, const char* name, const char* value, uint32_t flags)
{
    if (RValue* slot = Property_Prepare(object, name)) { Value_FromCString(*slot, value); slot->flags = flags; }
}

void ZLObject_SetNativeMethod(ZLObjectBase* object, const char* name, void* function, uint32_t flags)
{
    if (RValue* slot = Property_Prepare(object, name)) {
        *slot = Value_Ptr(function);
        slot->flags = flags | VALUE_FLAG_NATIVE;
    }
}

void ZLObject_AddNullProperty(ZLObjectBase* object, const char* name, uint32_t flags)
{
    if (RValue* slot = Property_Prepare(object, name)) { slot->v64 = 0; slot->kind = VALUE_NULL; slot->flags = flags; }
}

void ZLObject_AddValueProperty(ZLObjectBase* object, const char* name, const RValue& value, uint32_t flags)
{
    // A copy of value first: it may live in the very slot being replaced.
    RValue copy;
    Value_CopyInto(copy, value);
    RValue* slot = Property_Prepare(object, name);
    if (!slot) {
        // No slot took over the copy, so its payload is released here.
        Value_Release(copy);
        return;
    }
    switch (Value_Kind(copy)) {
    case VALUE_REAL: case VALUE_BOOL: case VALUE_STRING: case VALUE_PTR: case VALUE_OBJECT:
    case VALUE_INT32: case VALUE_ITERATOR: case VALUE_INT64:
        *slot = copy;
        break;
    case VALUE_ARRAY:
        Value_Move(*slot, copy);
        break;
    default:
        slot->v64 = 0;
        slot->kind = copy.kind;
        break;
    }
    slot->flags = flags;
}

// Marks iteratively: a long chain of objects must not run the machine stack out.
void ZLObject_Mark(ZLObjectBase* root, uint8_t* marks, int32_t length)
{
    std::vector<ZLObjectBase*> pending{root};
    while (!pending.empty()) {
        ZLObjectBase* object = pending.back();
        pending.pop_back();
        // Stops at objects already marked in this pass, so cycles end and an object pushed several
        // times is walked once.
        if (!object || object->markWord >= g_MarkPass) continue;
        object->markWord = g_MarkPass;
        // Objects outside the table or beyond length get no mark byte, but what they refer to is
        // still followed.
        if (object->tableIndex >= 0 && object->tableIndex < length) marks[object->tableIndex] = 1;
        for (int32_t i = 0; i < object->slotCount; ++i) {
            const RValue& v = object->slots[i];
            uint32_t kind = Value_Kind(v);
            if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v.obj) pending.push_back(v.obj);
        }
        if (!object->vars) continue;
        VariableListIterator it;
        VariableListIterator_Begin(it, object->vars);
        while (VariableListNode* node = VariableListIterator_Next(it)) {
            if (Value_Kind(node->value) == VALUE_OBJECT && node->value.obj) pending.push_back(node->value.obj);
            // Keys can be objects too and must keep them reachable just as values do.
            if (Value_Kind(node->key) == VALUE_OBJECT && node->key.obj) pending.push_back(node->key.obj);
        }
    }
}

void VariableListIterator_Begin(VariableListIterator& it, const CVariableList* list)
{
    it.node = nullptr;
    // A grown list is walked through its heap table: the order marking does not matter.
    size_t bucketCount = 0;
    it.bucket = list ? list->AllBuckets(bucketCount) : nullptr;
    // A null list leaves both bucket pointers null, so the first Next returns null.
    it.bucketEnd = list ? it.bucket + bucketCount : nullptr;
}

VariableListNode* VariableListIterator_Next(VariableListIterator& it)
{
    // Follows the chain of the current node before moving to the next bucket. The node last
    // returned must therefore stay alive and linked until this call.
    if (it.node && it.node->bucketNext) return it.node = it.node->bucketNext;
    if (it.node) ++it.bucket;
    for (; it.bucket && it.bucket < it.bucketEnd; ++it.bucket) {
        if (*it.bucket) return it.node = *it.bucket;
    }
    // At the end node is null and bucket stands at bucketEnd, so further calls keep returning
    // null.
    return it.node = nullptr;
}
