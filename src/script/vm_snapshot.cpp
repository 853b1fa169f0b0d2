// The paused VM's state and the game's data in the remote debugger's wire form.
#include "script/vm_snapshot.h"
#include <algorithm>
#include "assets/sprite.h"
#include "core/array.h"
#include "core/code.h"
#include "core/console.h"
#include "core/ds_grid.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_priority.h"
#include "core/ds_queue.h"
#include "core/ds_stack.h"
#include "core/ds_tables.h"
#include "core/variables.h"
#include "graphics/draw.h"
#include "graphics/render_state.h"
#include "script/js_enum.h"
#include "script/js_object.h"
#include "script/vm.h"
#include "world/instance.h"
#include "world/instance_collision.h"
#include "world/room.h"
#include "world/script_object.h"

namespace {

// Locals and instance variables share one numbering on the wire, told apart by these bases: slot 3
// is sent as 200003 for a local, 100003 for an instance variable and plain 3 for a global, which
// uses base 0. The ranges stay apart as long as a slot index is below 100000.
constexpr int32_t kLocalsBase = 200000;
constexpr int32_t kInstanceBase = 100000;

// A counted block of {s32 base + slot, value} over the slots that hold something.
void WriteVariables(DebugWriter& w, int32_t base, const RValue* slots, int32_t count, bool flag)
{
    // The count's place is marked before the flag and null checks, so the block has a count
    // position even when nothing follows it. The real count is known only after the loop, because
    // unset slots are skipped.
    const int64_t at = w.Mark();
    if (!flag || !slots) return;
    uint32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Skipped slots leave gaps, so each value carries its own slot number. With base 200000
        // and slots 0 and 2 set out of three, the entries are 200000 and 200002 and the patched
        // count is 2.
        if (slots[i].kind == VALUE_UNSET) continue;
        w.S32(base + i);
        Debug_WriteValue(w, slots[i]);
        ++n;
    }
    w.Patch(at, n);
}

// A null object still yields a count of zero, so a reader finds a block here in either case.
// Otherwise the object's own slot array and slot count go to WriteVariables.
void WriteObjectVariables(DebugWriter& w, int32_t base, ZLObjectBase* object, bool flag)
{
    if (!object) {
        w.U32(0);
        return;
    }
    WriteVariables(w, base, object->slots, object->slotCount, flag);
}

// The kind test must come before the cast, because self and other may be script objects that are
// not a CInstance. Those, and null, are reported as id 0.
uint32_t InstanceId(ZLObjectBase* object)
{
    if (!object || object->objectKind != ZLOBJECT_INSTANCE) return 0;
    return uint32_t(static_cast<CInstance*>(object)->id);
}

// The physics fields, read through the phy_* variables' getters (which fail without a body).
struct PhysicsField {
    // Looked up as a built-in variable name at write time, so it has to match the registered name
    // exactly; a name that isn't found is sent as zero.
    const char* name;
    // Chooses the wire type: a 32-bit float, or a 32-bit word holding 1 for any nonzero value and
    // 0 otherwise.
    bool isFloat;
};
// The order here is the order on the wire. The fields are sent without names or a count, so
// reordering or adding one shifts everything written after it.
constexpr PhysicsField kPhysicsFields[18] = {
    {"phy_active", false},           {"phy_fixed_rotation", false},   {"phy_angular_velocity", true},
    {"phy_linear_velocity_x", true}, {"phy_linear_velocity_y", true}, {"phy_speed_x", true},
    {"phy_speed_y", true},           {"phy_position_x", true},        {"phy_position_y", true},
    {"phy_rotation", true},          {"phy_bullet", false},           {"phy_com_x", true},
    {"phy_com_y", true},             {"phy_dynamic", false},          {"phy_kinematic", false},
    {"phy_inertia", true},           {"phy_mass", true},              {"phy_sleeping", false},
};

// Every field is written whether or not the instance has a body, which keeps the block the same
// length. A missing body, an unknown name, a failed getter or a result that isn't a number all
// leave the value at 0.
void WritePhysics(DebugWriter& w, CInstance* self)
{
    for (const PhysicsField& field : kPhysicsFields) {
        double value = 0;
        if (self->physicsBody) {
            const int32_t index = Variable_FindBuiltIn(field.name);
            const BuiltinVariable* variable = index >= 0 ? Variable_BuiltIn(index) : nullptr;
            RValue out = Value_Real(0);
            if (variable && variable->getter && variable->getter(self, ARRAY_INDEX_NONE, &out)) {
                const uint32_t kind = Value_Kind(out);
                if (kind == VALUE_REAL || kind == VALUE_BOOL) value = out.real;
                else if (kind == VALUE_INT32) value = out.v32;
                else if (kind == VALUE_INT64) value = double(out.v64);
            }
            // Released even when the getter fails, so whatever it may have left in the result is
            // not kept.
            Value_Release(out);
        }
        if (field.isFloat) w.F32(float(value));
        else w.U32(value != 0 ? 1u : 0u);
    }
}

// Six bare counts in a fixed order, with no flag and no tags; the position alone says which kind
// of structure a count belongs to.
void WriteDsCounts(DebugWriter& w)
{
    w.U32(uint32_t(Ds_Lists().Count()));
    w.U32(uint32_t(Ds_Stacks().Count()));
    w.U32(uint32_t(Ds_Maps().Count()));
    w.U32(uint32_t(Ds_Queues().Count()));
    w.U32(uint32_t(Ds_Priorities().Count()));
    w.U32(uint32_t(Ds_Grids().Count()));
}

// Walks the current room's active list and sends an id and object index pair for each instance.
// The number is patched in afterwards, since the linked list is counted only by walking it.
void WriteInstanceList(DebugWriter& w, bool flag)
{
    const int64_t at = w.Mark();
    if (!flag || !CurrentRoom) return;
    uint32_t n = 0;
    for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next) {
        w.U32(uint32_t(i->id));
        w.U32(uint32_t(i->objectIndex));
        ++n;
    }
    w.Patch(at, n);
}

void WriteGlobals(DebugWriter& w, bool flag) { WriteObjectVariables(w, 0, g_GlobalObject, flag); }

// Without the flag the block is a single zero. With it, the leading number says how many words
// follow.
void WriteRender(DebugWriter& w, bool flag)
{
    if (!flag) {
        w.U32(0);
        return;
    }
    // 35 is the 32 cached render states plus the colour, the alpha and the 3D flag written below;
    // it must change together with them.
    w.U32(35);
    uint32_t states[32] = {};
    g_RenderStateCache.WriteToBuffer(states);
    for (uint32_t s : states) w.U32(s);
    // Only the low 24 bits are the colour; the alpha goes out as its own word next.
    w.U32(Draw_GetColour() & 0xFFFFFF);
    w.U32(Draw_AlphaByte(Draw_GetAlpha()));
    w.U32(g_RenderFlags.mode3D ? 1 : 0);
}

void WriteArguments(DebugWriter& w, const RValue* args, int32_t count)
{
    // A null array or a negative count becomes an empty list, so the count written always matches
    // the number of values after it.
    if (!args || count < 0) count = 0;
    w.U32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) Debug_WriteValue(w, args[i]);
}

// The skipped form is 0xFFFFFFFF rather than 0. The running script's arguments come first, then
// one record per calling frame from the innermost outward. The running script's own position is
// not here: VM_Snapshot has already written it.
void WriteCallStack(DebugWriter& w, VMContext* context, bool flag)
{
    if (!flag) {
        w.U32(0xFFFFFFFFu);
        return;
    }
    WriteArguments(w, g_VMArgs, g_VMArgCount);
    const int64_t at = w.Mark();
    // Each frame record holds the state saved from its caller, so following savedFrameBase moves
    // one call outward per step. The walk ends at callDepth, at a null base, or at a frame with no
    // saved code holder, and the count patched in is the number of records really written.
    uint8_t* frameAt = context->frameBase;
    uint32_t n = 0;
    for (int32_t depth = 0; depth < context->callDepth && frameAt; ++depth) {
        auto* frame = reinterpret_cast<VMCallFrame*>(frameAt);
        if (!frame->savedCodeHolder) break;
        int32_t offset = 0;
        w.U64(DebugCode_Address(frame->savedCode, frame->savedPc, &offset));
        w.U32(uint32_t(offset));
        w.U32(InstanceId(frame->savedSelf));
        w.U32(InstanceId(frame->savedOther));
        WriteArguments(w, frame->savedArgs, frame->savedArgCount);
        WriteObjectVariables(w, kLocalsBase, context->locals, true);
        ++n;
        frameAt = frame->savedFrameBase;
    }
    w.Patch(at, n);
}

// Grid cells of one column from row 0 down.
void WriteGridColumn(DebugWriter& w, const CDS_Grid* grid, int32_t column)
{
    for (int32_t row = 0; row < grid->Height(); ++row) Debug_WriteValue(w, grid->Cell(column, row));
}

}  // namespace

// The whole kind word is sent, but the payload is chosen with its top four bits masked off. Bools
// travel as doubles because they are stored in the real member. Arrays, pointers and objects are
// sent as a handle instead of their contents. A kind not listed, such as undefined, has no
// payload, so a reader must decide from the kind whether more bytes follow.
void Debug_WriteValue(DebugWriter& w, const RValue& value)
{
    w.U32(value.kind);
    switch (value.kind & 0x0FFFFFFF) {
    case VALUE_REAL:
    case VALUE_BOOL: w.F64(value.real); break;
    case VALUE_STRING: w.String(Value_GetCString(value)); break;
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_OBJECT: w.U64(g_DebugHandles.ForValue(value)); break;
    case VALUE_INT32: w.S32(value.v32); break;
    case VALUE_INT64: w.U64(uint64_t(value.v64)); break;
    default: break;
    }
}

// The fields are untagged, so their order and widths are the format. Only the variables block at
// the end has a variable length.
void Debug_WriteInstance(DebugWriter& w, CInstance* self)
{
    // The box is computed lazily; refreshing it first keeps the four bbox fields below in step
    // with the instance's current state. This means that taking a snapshot can update the
    // instance.
    if (self->bboxDirty) Compute_BoundingBox(self);
    w.U32(uint32_t(self->id));
    w.U32(uint32_t(self->objectIndex));
    for (float f : {self->x, self->y, self->direction, self->friction, self->gravity, self->gravityDirection,
                    self->hspeed, self->vspeed, self->speed, self->xprevious, self->yprevious})
        w.F32(f);
    w.U32(uint32_t(self->spriteIndex));
    w.F32(self->imageAlpha);
    w.F32(self->imageAngle);
    w.U32(self->imageBlend);
    w.F32(self->imageIndex);
    w.U32(uint32_t(Instance_GetImageNumber(self)));
    w.F32(self->imageSpeed);
    w.F32(self->imageXScale);
    w.F32(self->imageYScale);
    for (int i = 0; i < INSTANCE_ALARMS; ++i) w.U32(uint32_t(Instance_GetAlarm(self, i)));
    w.U32(uint32_t(self->pathIndex));
    w.F32(self->pathPosition);
    w.F32(self->pathPositionPrevious);
    w.U32(uint32_t(self->pathEndAction));
    w.F32(self->pathScale);
    w.F32(self->pathSpeed);
    w.F32(self->pathOrientation);
    w.F32(self->xstart);
    w.F32(self->ystart);
    w.U32(self->persistent ? 1 : 0);
    w.F32(self->depth);
    w.U32(self->visible ? 1 : 0);
    w.S32(self->maskIndex);
    w.U32(self->solid ? 1 : 0);
    w.S32(self->bboxTop);
    w.S32(self->bboxBottom);
    w.S32(self->bboxLeft);
    w.S32(self->bboxRight);
    // Size and origin are scaled by the instance's image scale, so a 32 wide sprite at scale 2 is
    // sent as 64, and a negative scale gives a negative size. Without a sprite four zeros keep the
    // following fields in place.
    const CSprite* sprite = Sprite_Get(self->spriteIndex);
    w.F32(sprite ? float(sprite->width * self->imageXScale) : 0.0f);
    w.F32(sprite ? float(sprite->height * self->imageYScale) : 0.0f);
    w.F32(sprite ? float(sprite->xOrigin * self->imageXScale) : 0.0f);
    w.F32(sprite ? float(sprite->yOrigin * self->imageYScale) : 0.0f);
    WritePhysics(w, self);
    w.U32(uint32_t(self->timelineIndex));
    w.U32(self->timelineRunning ? 1 : 0);
    w.F32(self->timelineSpeed);
    w.F32(self->timelinePosition);
    w.U32(self->timelineLoop ? 1 : 0);
    WriteObjectVariables(w, kInstanceBase, self, true);
}

// Sends name and value pairs found by iterating the object's properties, internal ones included,
// with the count patched in at the end. With the flag off or no object, only the marked count
// position is produced.
void Debug_WriteObjectProperties(DebugWriter& w, ZLObjectBase* object, bool flag)
{
    const int64_t at = w.Mark();
    if (!flag || !object) return;
    uint32_t n = 0;
    PropertyIterator it;
    it.Init(object, 0);
    it.includeInternal = true;
    RValue name = Value_Undefined();
    while (it.Next(name)) {
        const char* text = Value_GetCString(name);
        RValue value = Value_Undefined();
        // When the name has no text the value stays undefined, yet the pair is still written and
        // counted.
        if (text) JS_GetOwnProperty(object, value, text);
        w.String(text);
        Debug_WriteValue(w, value);
        Value_Release(value);
        // The name is released and reset before the iterator fills it again, so each round starts
        // from an undefined value and no earlier reference is lost. The release after the loop
        // covers whatever the last, unsuccessful step left there.
        Value_Release(name);
        Value_SetUndefined(name);
        ++n;
    }
    Value_Release(name);
    w.Patch(at, n);
}

// Sections follow one another in a fixed order, and the flags trim a section's contents without
// moving the others. Counts of data structures, captured output and the error message are written
// regardless of flags.
void VM_Snapshot(DebugWriter& w, int32_t flags)
{
    VMContext* context = g_VMCurrentContext;
    if (context && context->code) {
        int32_t offset = 0;
        w.U64(DebugCode_Address(context->code, context->pc, &offset));
        w.U32(uint32_t(offset));
        w.U32(InstanceId(context->self));
        w.U32(InstanceId(context->other));
        WriteObjectVariables(w, kLocalsBase, context->locals, (flags & SNAP_LOCALS) != 0);
        if ((flags & SNAP_SELF) && context->self && context->self->objectKind == ZLOBJECT_INSTANCE) {
            w.U32(1);
            Debug_WriteInstance(w, static_cast<CInstance*>(context->self));
        } else {
            w.U32(0);
        }
        WriteCallStack(w, context, (flags & SNAP_CALLSTACK) != 0);
    } else {
        // With no script context, this marker stands in place of the whole script part: offset,
        // ids, locals, self and call stack are all absent, and the globals follow directly.
        w.U64(DEBUG_NO_CODE);
    }
    WriteGlobals(w, (flags & SNAP_GLOBALS) != 0);
    Debug_WriteCapturedOutput(w);
    WriteDsCounts(w);
    WriteInstanceList(w, (flags & SNAP_INSTANCES) != 0);
    WriteRender(w, (flags & SNAP_RENDER) != 0);
    Debug_WriteSurfaceInfo(w, (flags & SNAP_SURFACES) != 0);
    Debug_WriteErrorMessage(w);
}

// Uses the same section writers as VM_Snapshot but reads nothing from the current VM context, so
// it does not depend on a script being stopped.
void Debug_WriteRunningState(DebugWriter& w, int32_t flags)
{
    WriteGlobals(w, (flags & SNAP_GLOBALS) != 0);
    WriteDsCounts(w);
    WriteInstanceList(w, (flags & SNAP_INSTANCES) != 0);
}

// Writes the total size, then the number of elements that will follow, and returns that number for
// the caller's loop. A negative start asks for everything, which is granted only up to
// DEBUG_RANGE_MAX; a larger structure sends its size and no elements, leaving the reader to ask in
// ranges. Otherwise the rest from start is sent, capped at the same limit: size 10 with start 4
// gives 6 if the cap allows, and a start past the end gives 0.
int32_t Debug_WriteRangeHeader(DebugWriter& w, int32_t size, int32_t start)
{
    w.U32(uint32_t(size));
    int32_t n;
    if (start < 0) n = size <= DEBUG_RANGE_MAX ? size : 0;
    else n = std::clamp(size - start, 0, DEBUG_RANGE_MAX);
    w.U32(uint32_t(n));
    return n;
}

// False means the kind is unknown and nothing was written. An index with no live structure still
// returns true, with 0xFFFFFFFF where the size or width would be, so it differs from an empty
// structure.
bool Debug_WriteDs(DebugWriter& w, uint32_t kind, int32_t index, int32_t start)
{
    const int32_t from = start < 0 ? 0 : start;
    switch (kind) {
    case DEBUG_DS_LIST: {
        CDS_List* list = Ds_Lists().Get(index);
        if (!list) break;
        const int32_t n = Debug_WriteRangeHeader(w, list->Size(), start);
        for (int32_t i = 0; i < n; ++i) Debug_WriteValue(w, list->Items()[from + i]);
        return true;
    }
    case DEBUG_DS_STACK: {
        CDS_Stack* stack = Ds_Stacks().Get(index);
        if (!stack) break;
        const int32_t n = Debug_WriteRangeHeader(w, stack->Size(), start);
        // Elements are numbered from the top of the stack down. With five items and start 1, the
        // first one sent is Items()[3]. Debug_SetDsValue uses the same numbering.
        for (int32_t i = 0; i < n; ++i) Debug_WriteValue(w, stack->Items()[stack->Size() - 1 - from - i]);
        return true;
    }
    case DEBUG_DS_QUEUE: {
        CDS_Queue* queue = Ds_Queues().Get(index);
        if (!queue) break;
        const int32_t n = Debug_WriteRangeHeader(w, queue->Size(), start);
        // Live items begin at Start(), not at the beginning of the array, so the offset has to be
        // added to every position.
        for (int32_t i = 0; i < n; ++i) Debug_WriteValue(w, queue->Items()[queue->Start() + from + i]);
        return true;
    }
    case DEBUG_DS_PRIORITY: {
        CDS_Priority* priority = Ds_Priorities().Get(index);
        if (!priority) break;
        const int32_t n = Debug_WriteRangeHeader(w, priority->Size(), start);
        for (int32_t i = 0; i < n; ++i) {
            Debug_WriteValue(w, priority->Values()[from + i]);
            const RValue& p = priority->Priorities()[from + i];
            // A priority is sent as a bare double without a kind word; one that isn't real or bool
            // is sent as 0.
            w.F64(Value_Kind(p) == VALUE_REAL || Value_Kind(p) == VALUE_BOOL ? p.real : 0.0);
        }
        return true;
    }
    case DEBUG_DS_MAP: {
        CDS_Map* map = Ds_Maps().Get(index);
        if (!map) break;
        const int32_t n = Debug_WriteRangeHeader(w, map->Size(), start);
        int32_t seen = 0, written = 0;
        if (n > 0) {
            // A map has no positional access, so a range is cut out of a full traversal. With
            // start 2 and n 3, entries 0 and 1 are passed over, 2 to 4 are written, and the rest
            // are visited without effect.
            map->ForEach([&](DsMapEntry& e) {
                if (seen++ < from || written >= n) return;
                Debug_WriteValue(w, e.key);
                Debug_WriteValue(w, e.value);
                ++written;
            });
        }
        if (written < n)
            g_MessageConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", map->Size(), start, n);
        return true;
    }
    case DEBUG_DS_GRID: {
        CDS_Grid* grid = Ds_Grids().Get(index);
        if (!grid) break;
        w.U32(uint32_t(grid->Width()));
        w.U32(uint32_t(grid->Height()));
        // For a grid, start is a column. A negative start sends all columns if there are at most
        // 400 cells, so 20 by 20 goes out whole while 21 by 20 sends only its dimensions and a
        // column count of 0. Otherwise one column is sent, or none past the last.
        if (start < 0) {
            const bool all = grid->CellCount() <= 400;
            w.U32(all ? uint32_t(grid->Width()) : 0u);
            if (all)
                for (int32_t column = 0; column < grid->Width(); ++column) WriteGridColumn(w, grid, column);
        } else if (start < grid->Width()) {
            w.U32(1);
            WriteGridColumn(w, grid, start);
        } else {
            w.U32(0);
        }
        return true;
    }
    default: return false;
    }
    w.U32(0xFFFFFFFFu);
    return true;
}

// Overwrites one element using the numbering Debug_WriteDs sends, and returns false if the
// structure or element isn't found. Only a grid uses second, as the row beside the column in
// element.
bool Debug_SetDsValue(uint32_t kind, int32_t index, int32_t element, int32_t second, const RValue& value)
{
    RValue* target = nullptr;
    switch (kind) {
    case DEBUG_DS_LIST:
        if (CDS_List* list = Ds_Lists().Get(index)) target = list->GetItem(element);
        break;
    case DEBUG_DS_STACK:
        if (CDS_Stack* stack = Ds_Stacks().Get(index); stack && element >= 0 && element < stack->Size())
            target = &stack->Items()[stack->Size() - 1 - element];
        break;
    case DEBUG_DS_QUEUE:
        if (CDS_Queue* queue = Ds_Queues().Get(index); queue && element >= 0 && element < queue->Size())
            target = &queue->Items()[queue->Start() + element];
        break;
    case DEBUG_DS_PRIORITY:
        if (CDS_Priority* priority = Ds_Priorities().Get(index); priority && element >= 0 && element < priority->Size())
            target = &priority->Values()[element];
        // Only the stored value is replaced; its priority stays as it was.
        break;
    case DEBUG_DS_MAP:
        if (CDS_Map* map = Ds_Maps().Get(index); map && element >= 0 && element < map->Size()) {
            int32_t at = 0;
            // The element is a position in traversal order, so it names the entry the debugger saw
            // only while the map's order is unchanged. The key is left alone.
            map->ForEach([&](DsMapEntry& e) {
                if (at++ == element) target = &e.value;
            });
        }
        break;
    case DEBUG_DS_GRID:
        if (CDS_Grid* grid = Ds_Grids().Get(index); grid && grid->Contains(element, second)) {
            // Grid cells are stored through SetCell, so this case returns by itself rather than
            // going through target.
            grid->SetCell(element, second, value);
            return true;
        }
        return false;
    default: return false;
    }
    if (!target) return false;
    Value_Assign(*target, value);
    return true;
}
