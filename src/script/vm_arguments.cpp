// The argument variables. The running script's arguments are argument_count values on the VM
// stack: nothing lies beyond them that belongs to the script, so a read past the count gives
// undefined (argumentN) or the fatal error (argument[i]), and a write past it is refused (the
// VM reports the failed store) instead of overwriting the caller's stack items.
#include "script/vm_arguments.h"
#include "core/array.h"
#include "script/errors.h"

int32_t g_VMArgumentVariableBase = -1;

namespace {

// The argument slot n of the running script, or null when the script was given fewer.
RValue* ArgumentSlot(int32_t n)
{
    return n >= 0 && n < g_VMArgCount && g_VMArgs ? &g_VMArgs[n] : nullptr;
}

template <int N>
bool GV_ArgumentN(CInstance*, int32_t index, RValue* out)
{
    RValue* slot = ArgumentSlot(N);
    if (!slot) {
        Value_Release(*out);   // undefined
        return true;
    }
    if (index == ARRAY_INDEX_NONE) {
        Value_Assign(*out, *slot);
        return true;
    }
    return Value_GetIndexed(*out, *slot, index);
}

template <int N>
bool SV_ArgumentN(CInstance*, int32_t index, RValue* in)
{
    RValue* slot = ArgumentSlot(N);
    if (!slot) return false;
    if (index == ARRAY_INDEX_NONE) Value_Assign(*slot, *in);
    else Value_SetIndexed(*slot, *in, index);
    return true;
}

// `argument` takes its number from the index; no index means argument 0.
int32_t ArgumentNumber(int32_t index) { return index == ARRAY_INDEX_NONE ? 0 : index; }

} // namespace

#define VM_ARGS_16(X) X<0>, X<1>, X<2>, X<3>, X<4>, X<5>, X<6>, X<7>, \
                      X<8>, X<9>, X<10>, X<11>, X<12>, X<13>, X<14>, X<15>
const VariableGetter g_ArgumentNGetters[VM_ARGUMENT_VARIABLES] = {VM_ARGS_16(GV_ArgumentN)};
const VariableSetter g_ArgumentNSetters[VM_ARGUMENT_VARIABLES] = {VM_ARGS_16(SV_ArgumentN)};
#undef VM_ARGS_16

bool GV_Argument(CInstance*, int32_t index, RValue* out)
{
    RValue* slot = ArgumentSlot(ArgumentNumber(index));
    if (!slot) {
        Error_VM(g_VMCurrentContext, "illegal access of argument, argument is not provided to script");
        Value_Release(*out);   // undefined, when the error lets the run go on
        return true;
    }
    Value_Assign(*out, *slot);
    return true;
}

bool SV_Argument(CInstance*, int32_t index, RValue* in)
{
    const int32_t n = index >= 0 && index < VM_ARGUMENT_VARIABLES ? index : 0;
    RValue* slot = ArgumentSlot(n);
    if (!slot) return false;
    Value_Assign(*slot, *in);
    return true;
}

int32_t VM_ArgumentVariableNumber(int32_t index)
{
    const BuiltinVariable* entry = Variable_BuiltIn(index);
    return entry ? VM_ArgumentNumber(index, entry) : -1;
}

bool GV_ArgumentCount(CInstance*, int32_t, RValue* out)
{
    Value_SetReal(*out, double(g_VMArgCount));
    return true;
}
