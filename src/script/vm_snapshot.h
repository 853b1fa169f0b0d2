// The script engine's side of the remote debugger: the paused VM's state, values, instances,
// object properties and data-structure contents in the debugger's wire form, and the setters
// that store values typed in the debugger into data structures.
#pragma once
#include <cstdint>
#include "script/debug_wire.h"

struct CInstance;

// Flag bits of the state requests.
enum : int32_t {
    SNAP_INSTANCES = 1,
    SNAP_RENDER = 2,
    SNAP_SURFACES = 4,
    SNAP_GLOBALS = 8,
    SNAP_LOCALS = 16,
    SNAP_SELF = 32,
    SNAP_CALLSTACK = 64,
};

// Structure kinds as the debugger numbers them.
enum : uint32_t { DEBUG_DS_LIST = 0, DEBUG_DS_MAP = 1, DEBUG_DS_STACK = 2, DEBUG_DS_QUEUE = 3, DEBUG_DS_PRIORITY = 4, DEBUG_DS_GRID = 5 };

// At most this many items of one structure travel in one reply.
constexpr int32_t DEBUG_RANGE_MAX = 50;

void VM_Snapshot(DebugWriter& w, int32_t flags);
void Debug_WriteRunningState(DebugWriter& w, int32_t flags);
void Debug_WriteInstance(DebugWriter& w, CInstance* instance);
void Debug_WriteObjectProperties(DebugWriter& w, ZLObjectBase* object, bool flag);
// u32 size, u32 the number sent (returned). A start past the size sends none.
int32_t Debug_WriteRangeHeader(DebugWriter& w, int32_t size, int32_t start);
// Writes the contents of structure `index` of the kind; false (nothing written) for a kind
// the debugger does not number.
bool Debug_WriteDs(DebugWriter& w, uint32_t kind, int32_t index, int32_t start);
// Stores a copy of value at (element, second) of the structure; false and nothing changed
// when the structure or the element does not exist.
bool Debug_SetDsValue(uint32_t kind, int32_t index, int32_t element, int32_t second, const RValue& value);

// Provided by the debugger service: the captured console text, the pending error text and the
// surface list (each written in its own wire form).
void Debug_WriteCapturedOutput(DebugWriter& w);
void Debug_WriteErrorMessage(DebugWriter& w);
void Debug_WriteSurfaceInfo(DebugWriter& w, bool flag);
