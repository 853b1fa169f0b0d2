// Mark-and-sweep collection of script objects, and the VM's breakpoint table.
#pragma once
#include <cstdint>

struct ZLObjectBase;

// With null: collects (frees every plain script object nothing reaches) and answers false.
// With an object: marks only, and answers true when that object was not reached.
// Roots: the globals object, the current global scope, every instance of the room (active and
// deactivated, or the loose list without a room) and of every persistent room kept for a return
// to it, and the contents of every ds_* structure;
// arrays are followed element by element. Instances are never freed here. Does nothing while
// the object model is off.
bool ZLObject_CollectGarbage(ZLObjectBase* object);

// --- breakpoints: at most 255 planted break words, each with the word it replaced ---
constexpr uint32_t VM_BREAKPOINT_WORD = 0xFFFF0000u;
constexpr int32_t VM_BREAKPOINT_ENTRIES = 256;
void VM_SetBreakpoint(uint32_t* address);
void VM_ClearBreakpoint(uint32_t* address);
void VM_ClearBreakpoints();
void VM_ArmBreakpoints();
void VM_DisarmBreakpoints();
int32_t VM_BreakpointCount();
// The debugger's form: an instruction start inside a loaded code object (code index, byte
// offset from the object's first instruction). False, and nothing set, for anything else.
bool VM_SetBreakpointAt(int32_t codeIndex, int32_t offset);
bool VM_ClearBreakpointAt(int32_t codeIndex, int32_t offset);
