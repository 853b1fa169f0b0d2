// The built-in variables argument, argument0 .. argument15 and argument_count: views of the
// running script's arguments (g_VMArgs, g_VMArgCount), which every script call sets.
#pragma once
#include <cstdint>
#include "core/variables.h"
#include "script/vm.h"
#include "script/vm_stack.h"

constexpr int32_t VM_ARGUMENT_VARIABLES = 16;

bool GV_Argument(CInstance* self, int32_t index, RValue* out);
bool SV_Argument(CInstance* self, int32_t index, RValue* in);
bool GV_ArgumentCount(CInstance* self, int32_t index, RValue* out);
// argument0 .. argument15, by number.
extern const VariableGetter g_ArgumentNGetters[VM_ARGUMENT_VARIABLES];
extern const VariableSetter g_ArgumentNSetters[VM_ARGUMENT_VARIABLES];

// Registry id at which argument0 was registered, followed by argument1 .. argument15; -1 before
// that. Only a hint for the quick read: the entry's getter confirms it.
extern int32_t g_VMArgumentVariableBase;

// The number N when the built-in variable `index` is argumentN, else -1.
inline int32_t VM_ArgumentNumber(int32_t index, const BuiltinVariable* entry)
{
    const uint32_t n = uint32_t(index - g_VMArgumentVariableBase);
    return n < uint32_t(VM_ARGUMENT_VARIABLES) && entry->getter == g_ArgumentNGetters[n] ? int32_t(n) : -1;
}

// The number N when the built-in variable `index` is argumentN, else -1 (for code tables
// built ahead of the run, vm_shadow.cpp).
int32_t VM_ArgumentVariableNumber(int32_t index);

// push.b of argumentN made inline, straight from its slot (`argument`, null when the call has
// fewer; the fast loop made the block's stack room already): null when the argument is missing
// or holds a counted value (DoPushBuiltin then does the read).
[[gnu::always_inline]] inline uint8_t* VM_PushArgumentQuick(const RValue* argument, uint8_t* sp)
{
    if (!argument || !VM_IsPlainSetAt(argument)) return nullptr;
    sp -= 16;
    VM_MoveItem(sp, reinterpret_cast<const uint8_t*>(argument), 16);
    return sp;
}
