// with-statements of bytecode (pushenv / popenv) and the target collection they share with
// compiled code.
#include "script/vm_with.h"
#include <algorithm>
#include <cstdint>
#include <vector>
#include "core/memory.h"
#include "script/errors.h"
#include "script/vm_flow.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_table.h"

namespace {

// Order is kept by the vector; presence is answered by an open-addressed set whose slots are
// stamped with the collection they belong to, so collecting n targets costs O(n), clearing is
// O(1), and nothing is allocated once the tables have grown to the game's largest collection.
struct WithTargetList {
    std::vector<CInstance*> items;
    std::vector<CInstance*> keys;
    std::vector<uint32_t> stamps;
    uint32_t stamp = 1;

    int shift = 63;   // 64 - log2 of the table's size (set by Grow, before the first Place)

    // The product's top bits, as many as the table's size needs: instances lie at steps of one
    // size in memory, and those bits spread such a run evenly over the table (bits from the
    // middle of the product fall into clusters).
    size_t Home(const CInstance* instance) const
    {
        return size_t((uint64_t(reinterpret_cast<uintptr_t>(instance)) * 0x9E3779B97F4A7C15ull) >> shift);
    }
    void Grow()
    {
        const size_t size = keys.empty() ? 64 : keys.size() * 2;
        keys.assign(size, nullptr);
        stamps.assign(size, 0);
        stamp = 1;
        shift = 64 - __builtin_ctzll(size);
        for (CInstance* instance : items) Place(instance);
    }
    // True when the instance was not present (and is now).
    bool Place(CInstance* instance)
    {
        const size_t mask = keys.size() - 1;
        for (size_t i = Home(instance);; i = (i + 1) & mask) {
            if (stamps[i] != stamp) {
                stamps[i] = stamp;
                keys[i] = instance;
                return true;
            }
            if (keys[i] == instance) return false;
        }
    }
    bool Insert(CInstance* instance)
    {
        if ((items.size() + 1) * 2 > keys.size()) Grow();
        return Place(instance);
    }
    void Clear()
    {
        items.clear();
        // A new stamp empties every slot; when the stamps wrap, the table is wiped once.
        if (++stamp == 0) {
            std::fill(stamps.begin(), stamps.end(), 0);
            stamp = 1;
        }
    }
};
WithTargetList* s_targets = nullptr;

bool AddActive(CInstance* instance, void*)
{
    if (Instance_IsActive(instance)) WithTargetList_AddUnique(instance);
    return true;
}

void AddDeferred(const std::vector<CInstance*>& list, int32_t objectIndex)
{
    for (CInstance* instance : list)
        if (instance && instance->objectIndex == objectIndex && Instance_IsActive(instance))
            WithTargetList_AddUnique(instance);
}

} // namespace

CInstance* Instance_FindById(int32_t id) { return InstanceHash_Find(id); }
CObject* Object_FindByIndex(int32_t index) { return Object_Get(index); }

void WithTargetList_Create()
{
    if (!s_targets) {
        s_targets = new WithTargetList;
        s_targets->items.reserve(32);
    }
}

void WithTargetList_Destroy()
{
    delete s_targets;
    s_targets = nullptr;
}

bool WithTargetList_AddUnique(CInstance* instance)
{
    WithTargetList_Create();
    if (!s_targets->Insert(instance)) return true;
    s_targets->items.push_back(instance);
    return false;
}

int32_t WithTargetList_Count() { return s_targets ? int32_t(s_targets->items.size()) : 0; }

void WithTargetList_Clear()
{
    if (!s_targets) return;
    s_targets->Clear();
}

CInstance** WithTargetList_Fill(CInstance** array, CInstance** self)
{
    const int32_t n = WithTargetList_Count();
    array[0] = nullptr;
    for (int32_t i = 0; i + 1 < n; ++i) array[i + 1] = s_targets->items[size_t(i)];
    if (n > 0) *self = s_targets->items[size_t(n - 1)];
    return array + (n > 0 ? n : 1);
}

int32_t WithTargets_Collect(int32_t target)
{
    WithTargetList_Create();
    WithTargetList_Clear();
    if (target == -3) {
        for (CInstance* instance = Instance_RoomFirst(); instance; instance = instance->next)
            if (Instance_IsActive(instance)) WithTargetList_AddUnique(instance);
        return WithTargetList_Count();
    }
    // Without a room, instances made without object records (tools, tests) are found by index.
    if (!Object_FindByIndex(target) && CurrentRoom) return -1;
    Instance_ForEachOfObject(target, AddActive, nullptr);
    // Instances that joined this object during the current step and are not in its lists yet.
    AddDeferred(g_ObjectEntryList, target);
    AddDeferred(g_ActivationList, target);
    return WithTargetList_Count();
}

CInstance** WithTargets_Allocate(int32_t count)
{
    return static_cast<CInstance**>(MemAlloc(size_t(count) * sizeof(CInstance*), __FILE__, __LINE__, false));
}

void WithTargets_Free(CInstance** list) { MemFree(list); }

// ---- pushenv / popenv ---------------------------------------------------------------------
//
// Frame, 8-byte words, top first. Single form: the target still to run (0 or 1), the null
// marker, saved other, saved self. List form: -1, the cursor, the list, saved other, saved self.

namespace {

constexpr intptr_t kListMarker = VM_WITH_LIST_MARKER;

inline uint8_t* PushWord(uint8_t* sp, const void* p)
{
    sp -= sizeof(void*);
    VM_Write<const void*>(sp, p);
    return sp;
}

inline void JumpTo(uint32_t word, VMContext* context) { context->pc += VM_BranchOffset(word) * 4 - 4; }

inline void Enter(VMContext* context, CInstance* self)
{
    context->other = context->self;
    context->self = self;
}

// Pushes the frame for the targets in the shared list and enters the first one to run.
uint8_t* EnterCollected(uint32_t word, uint8_t* sp, VMContext* context)
{
    const int32_t n = WithTargetList_Count();
    if (n >= 3) {
        CInstance** list = WithTargets_Allocate(n);
        CInstance* first = nullptr;
        CInstance** cursor = WithTargetList_Fill(list, &first);
        sp = PushWord(sp, list);
        sp = PushWord(sp, cursor);
        sp = PushWord(sp, reinterpret_cast<void*>(kListMarker));
        Enter(context, first);
    } else {
        sp = PushWord(sp, nullptr);
        if (n == 0) {
            JumpTo(word, context);
        } else {
            CInstance* first = s_targets->items[0];
            if (n == 2) sp = PushWord(sp, s_targets->items[1]);
            Enter(context, first);
        }
    }
    WithTargetList_Clear();
    return sp;
}

// Restores self and other from the two saved words at sp; returns sp past them.
uint8_t* Restore(uint8_t* sp, VMContext* context)
{
    context->other = VM_Read<ZLObjectBase*>(sp);
    context->self = VM_Read<ZLObjectBase*>(sp + sizeof(void*));
    return sp + 2 * sizeof(void*);
}

} // namespace

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    if (word & VM_WORD_ENV_OBJECT) {
        RValue v;
        std::memcpy(&v, sp, 16);
        sp += 16;
        if ((v.kind & KIND_MASK) != VALUE_OBJECT) {
            Value_Release(v);
            Error_VM(context, "FOo");
            return sp;
        }
        sp = PushWord(sp, context->self);
        sp = PushWord(sp, context->other);
        sp = PushWord(sp, nullptr);
        context->other = context->self;
        context->self = v.obj;
        return VM_GrowStack(sp, context);
    }
    const int32_t target = VM_Read<int32_t>(sp);
    sp += 4;
    if (target == -7 || target == -5) {
        Error_VM(context, target == -7 ? "Cannot use local in with statement" : "Cannot use global in with statement");
        return sp;
    }
    sp = PushWord(sp, context->self);
    sp = PushWord(sp, context->other);
    if (target == -1 || target == -6) {
        sp = PushWord(sp, nullptr);
        context->other = context->self;
    } else if (target == -2) {
        sp = PushWord(sp, nullptr);
        ZLObjectBase* oldSelf = context->self;
        context->self = context->other;
        context->other = oldSelf;
    } else if (target >= 100000) {
        sp = PushWord(sp, nullptr);
        CInstance* instance = Instance_FindById(target);
        if (instance && Instance_IsActive(instance)) Enter(context, instance);
        else JumpTo(word, context);
    } else if (target == -3 || target >= 0) {
        if (WithTargets_Collect(target) < 0) {
            sp = PushWord(sp, nullptr);
            JumpTo(word, context);
        } else {
            sp = EnterCollected(word, sp, context);
        }
    } else {
        sp = PushWord(sp, nullptr);
        JumpTo(word, context);
    }
    return VM_GrowStack(sp, context);
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    const bool leaving = VM_TypeByte(word) == 0xF0;
    const auto top = VM_Read<intptr_t>(sp);
    if (top == kListMarker) {
        auto** cursor = VM_Read<CInstance**>(sp + sizeof(void*));
        auto** list = VM_Read<CInstance**>(sp + 2 * sizeof(void*));
        if (!leaving) {
            --cursor;
            if (*cursor) {
                context->self = *cursor;
                VM_Write<CInstance**>(sp + sizeof(void*), cursor);
                JumpTo(word, context);
                return sp;
            }
        }
        WithTargets_Free(list);
        return Restore(sp + 3 * sizeof(void*), context);
    }
    if (leaving) {
        while (VM_Read<void*>(sp)) sp += sizeof(void*);
        return Restore(sp + sizeof(void*), context);
    }
    auto* next = VM_Read<CInstance*>(sp);
    sp += sizeof(void*);
    if (next) {
        context->self = next;
        JumpTo(word, context);
        return sp;
    }
    return Restore(sp, context);
}
