// The collector of script objects and the breakpoint table.
#include "script/vm_gc.h"
#include "script/vm_calls.h"
#include "script/vm.h"
#include <algorithm>
#include <unordered_set>
#include <vector>
#include "core/array.h"
#include "core/code.h"
#include "core/ds_grid.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_priority.h"
#include "core/ds_queue.h"
#include "core/ds_stack.h"
#include "core/ds_tables.h"
#include "core/memory.h"
#include "core/variable_list.h"
#include "script/vm_load_check.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_switch.h"
#include "world/script_object.h"
#include "script/js_stdlib.h"
#include "script/js_call.h"
#include "script/vm.h"

namespace {

// One pass of marking with an explicit stack: objects reached through slots, named variables
// (objects and accessor pairs, keys and values), and arrays at any depth; a long chain never deepens the
// machine stack.
struct Marker {
    uint8_t* marks;
    int32_t length;
    std::vector<ZLObjectBase*> objects;
    std::vector<const RefCountedArray*> arrays;
    std::unordered_set<const RefCountedArray*> seenArrays;
    // Every object in the slot table, by address. A value may still name an instance that has
    // been destroyed and deleted since it was stored: only addresses found here are followed.
    std::vector<const ZLObjectBase*> live;

    void TakeLive(const ObjectSlotTable& table)
    {
        live.reserve(size_t(table.count > 0 ? table.count : 0));
        for (int32_t i = 0; i < table.capacity; ++i)
            if (table.slots[i]) live.push_back(table.slots[i]);
        std::sort(live.begin(), live.end());
    }
    bool Live(const ZLObjectBase* object) const { return std::binary_search(live.begin(), live.end(), object); }

    void Value(const RValue& v)
    {
        switch (v.kind & KIND_MASK) {
        case VALUE_OBJECT: case VALUE_ACCESSOR:
            if (v.obj && Live(v.obj)) objects.push_back(v.obj);
            break;
        case VALUE_ARRAY:
            if (v.arr && seenArrays.insert(v.arr).second) arrays.push_back(v.arr);
            break;
        default: break;
        }
    }
    void Values(const RValue* values, int64_t count)
    {
        for (int64_t i = 0; values && i < count; ++i) Value(values[i]);
    }
    void Drain()
    {
        while (!objects.empty() || !arrays.empty()) {
            if (!arrays.empty()) {
                const RefCountedArray* array = arrays.back();
                arrays.pop_back();
                for (int32_t r = 0; array->rows && r < array->rowCount; ++r)
                    Values(array->rows[r].items, array->rows[r].length);
                continue;
            }
            ZLObjectBase* object = objects.back();
            objects.pop_back();
            if (object->markWord == g_MarkPass) continue;
            object->markWord = g_MarkPass;
            if (object->tableIndex >= 0 && object->tableIndex < length) marks[object->tableIndex] = 1;
            Values(object->slots, object->slotCount);
            if (object->outerScope && Live(object->outerScope)) objects.push_back(object->outerScope);
            VariableListIterator it;
            VariableListIterator_Begin(it, object->vars);
            while (VariableListNode* node = VariableListIterator_Next(it)) {
                // A keyed entry's key may be an object: it lives as long as the entry.
                Value(node->key);
                Value(node->value);
            }
        }
    }
    void Root(ZLObjectBase* object)
    {
        if (object) objects.push_back(object);
        Drain();
    }
};

void MarkDsContents(Marker& m)
{
    for (int32_t i = 0; i < Ds_Lists().Count(); ++i)
        if (CDS_List* list = Ds_Lists().Get(i)) m.Values(list->Items(), list->Size());
    for (int32_t i = 0; i < Ds_Grids().Count(); ++i)
        if (CDS_Grid* grid = Ds_Grids().Get(i)) m.Values(grid->Cells(), grid->CellCount());
    for (int32_t i = 0; i < Ds_Stacks().Count(); ++i)
        if (CDS_Stack* stack = Ds_Stacks().Get(i)) m.Values(stack->Items(), stack->Size());
    for (int32_t i = 0; i < Ds_Queues().Count(); ++i)
        if (CDS_Queue* queue = Ds_Queues().Get(i))
            m.Values(queue->Items() ? queue->Items() + queue->Start() : nullptr, queue->End() - queue->Start());
    for (int32_t i = 0; i < Ds_Priorities().Count(); ++i)
        if (CDS_Priority* priority = Ds_Priorities().Get(i)) {
            m.Values(priority->Values(), priority->Size());
            m.Values(priority->Priorities(), priority->Size());
        }
    for (int32_t i = 0; i < Ds_Maps().Count(); ++i) {
        CDS_Map* map = Ds_Maps().Get(i);
        if (!map) continue;
        for (const RValue* key = map->FindFirst(); key; key = map->FindNext(*key)) {
            m.Value(*key);
            if (DsMapEntry* entry = map->Find(*key)) m.Value(entry->value);
        }
    }
    m.Drain();
}

void RootRoomInstances(Marker& m, CRoom* room)
{
    for (CInstance* i = room->activeInstances.first; i; i = i->next) m.Root(i);
    for (CInstance* i = room->deactivatedInstances.first; i; i = i->next) m.Root(i);
}

} // namespace

bool ZLObject_CollectGarbage(ZLObjectBase* object)
{
    // Locals objects the VM keeps for its next calls are not reachable from any root.
    VM_FlushSpareLocals();
    JS_FlushSpareArguments();
    if (!g_ObjectModelOn) return false;
    if (!object) JS_ForgetForInIterators();
    ++g_MarkPass;
    ObjectSlotTable& table = g_ObjectSlotTable;
    const int32_t length = table.capacity;
    auto* marks = static_cast<uint8_t*>(MemAlloc(size_t(length > 0 ? length : 1), __FILE__, __LINE__, true));
    Marker m{marks, length, {}, {}, {}, {}};
    m.TakeLive(table);
    m.Root(g_GlobalObject);
    m.Root(g_GlobalScope);
    // The standard objects, the built-ins object and the value being thrown live on their own.
    for (ZLObjectBase* root : JS_StandardRoots()) m.Root(root);
    m.Value(g_VMException.thrown);
    m.Drain();
    if (CurrentRoom) {
        RootRoomInstances(m, CurrentRoom);
    } else {
        for (CInstance* i = Instance_RoomFirst(); i; i = i->next) m.Root(i);
    }
    // A persistent room the game has left keeps its instances, and their variables, for when
    // the game comes back to it.
    for (CRoom* room : g_RunRooms)
        if (room && room != CurrentRoom) RootRoomInstances(m, room);
    MarkDsContents(m);
    if (object) {
        const bool unreached = object->markWord != g_MarkPass;
        MemFree(marks);
        return unreached;
    }
    for (int32_t i = 0; i < length; ++i) {
        ZLObjectBase* candidate = table.slots[i];
        // Instances belong to the room and its lists; plain objects and instances the room has
        // retired are swept.
        if (!marks[i] && candidate && candidate->objectKind != ZLOBJECT_INSTANCE) ZLObject_Release(candidate);
    }
    MemFree(marks);
    return false;
}

// ---- breakpoints ------------------------------------------------------------------------------

namespace {
struct Breakpoint {
    uint32_t word;
    uint32_t* address;   // null: free
};
Breakpoint s_breakpoints[VM_BREAKPOINT_ENTRIES];
constexpr int32_t kSettable = VM_BREAKPOINT_ENTRIES - 1;

uint32_t* CodeAddress(int32_t codeIndex, int32_t offset)
{
    CCode* code = Code_GetByIndex(codeIndex);
    if (!code || !code->words || !code->words->words || offset < 0) return nullptr;
    const int32_t at = code->codeOffset + offset;
    if (!VM_IsInstructionStart(reinterpret_cast<const uint8_t*>(code->words->words), code->words->size, at))
        return nullptr;
    return code->words->words + at / 4;
}
} // namespace

void VM_SetBreakpoint(uint32_t* address)
{
    for (int32_t i = 0; i < kSettable; ++i)
        if (s_breakpoints[i].address == address) return;
    for (int32_t i = 0; i < kSettable; ++i) {
        if (!s_breakpoints[i].address) {
            s_breakpoints[i] = {*address, address};
            return;
        }
    }
}

void VM_ClearBreakpoint(uint32_t* address)
{
    for (int32_t i = 0; i < kSettable; ++i)
        if (s_breakpoints[i].address == address) s_breakpoints[i] = {0, nullptr};
}

void VM_ClearBreakpoints()
{
    for (Breakpoint& b : s_breakpoints) b = {0, nullptr};
}

void VM_ArmBreakpoints()
{
    for (Breakpoint& b : s_breakpoints) {
        if (!b.address) continue;
        *b.address = VM_BREAKPOINT_WORD;
        g_VMInterrupt |= VM_INT_BREAKPOINTS;
    }
}

void VM_DisarmBreakpoints()
{
    for (int32_t i = VM_BREAKPOINT_ENTRIES - 1; i >= 0; --i)
        if (s_breakpoints[i].address) *s_breakpoints[i].address = s_breakpoints[i].word;
    g_VMInterrupt &= uint8_t(~VM_INT_BREAKPOINTS);
}

int32_t VM_BreakpointCount()
{
    int32_t n = 0;
    for (const Breakpoint& b : s_breakpoints) n += b.address != nullptr;
    return n;
}

bool VM_SetBreakpointAt(int32_t codeIndex, int32_t offset)
{
    uint32_t* address = CodeAddress(codeIndex, offset);
    if (!address) return false;
    VM_SetBreakpoint(address);
    return true;
}

bool VM_ClearBreakpointAt(int32_t codeIndex, int32_t offset)
{
    uint32_t* address = CodeAddress(codeIndex, offset);
    if (!address) return false;
    VM_ClearBreakpoint(address);
    return true;
}
