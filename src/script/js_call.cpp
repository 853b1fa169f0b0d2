#include "script/js_call.h"
#include "core/builtins.h"
#include "core/variables.h"
#include "script/js_object.h"
#include "script/vm.h"
#include "world/instance.h"

bool Value_IsAccessorPair(const RValue& v)
{
    return Value_Kind(v) == VALUE_OBJECT && v.obj && v.obj->objectKind == ZLOBJECT_ACCESSOR_PAIR;
}

namespace {

// The function object held by an accessor pair's slot (kind 11 or 6), or null.
ZLObjectBase* PairFunction(const RValue& accessor, int32_t slot)
{
    if (!Value_IsAccessorPair(accessor)) return nullptr;
    ZLObjectBase* pair = accessor.obj;
    if (!pair->slots || slot >= pair->slotCount) return nullptr;
    const RValue& f = pair->slots[slot];
    const uint32_t kind = Value_Kind(f);
    return (kind == VALUE_ACCESSOR || kind == VALUE_OBJECT) ? f.obj : nullptr;
}

int PendingStatus() { return g_VMException.pending ? 2 : 0; }

} // namespace

int JS_Call(ZLObjectBase* self, RValue& result, ZLObjectBase* function, int argc, RValue* args)
{
    if (!function) return 0;
    if (auto native = reinterpret_cast<BuiltinFn>(JS_InternalPointer(function, "[[Call_Cpp]]"))) {
        native(result, static_cast<CInstance*>(self), static_cast<CInstance*>(self), argc, args);
    }
    // not built yet: a "[[Call_Script]]" function runs its script on the virtual machine with
    // fresh locals and an arguments object; until then it leaves result unchanged.
    return PendingStatus();
}

int JS_CallValue(ZLObjectBase* self, RValue& result, const RValue& value, int argc, RValue* args)
{
    if (Value_Kind(value) != VALUE_OBJECT) return 1;
    return JS_Call(self, result, value.obj, argc, args);
}

void JS_CallGetter(ZLObjectBase* self, RValue& out, const RValue& accessor)
{
    if (!Value_IsAccessorPair(accessor)) return;
    Value_Release(out);
    ZLObjectBase* getter = PairFunction(accessor, 0);
    if (!getter) return;
    if (auto native = reinterpret_cast<BuiltinFn>(JS_InternalPointer(getter, "[[Call_Cpp]]"))) {
        native(out, static_cast<CInstance*>(self), static_cast<CInstance*>(self), 0, nullptr);
    } else if (auto builtin = reinterpret_cast<VariableGetter>(JS_InternalPointer(getter, "[[Call_Cpp_Builtin]]"))) {
        builtin(static_cast<CInstance*>(self), 0, &out);
    }
    // not built yet: a script getter ("[[Call_Script]]") runs on the virtual machine.
}

void JS_CallSetter(ZLObjectBase* self, const RValue& value, const RValue& accessor)
{
    ZLObjectBase* setter = PairFunction(accessor, 1);
    if (!setter) return;
    RValue argument;
    Value_CopyInto(argument, value);
    if (auto native = reinterpret_cast<BuiltinFn>(JS_InternalPointer(setter, "[[Call_Cpp]]"))) {
        RValue dropped = Value_Undefined();
        native(dropped, static_cast<CInstance*>(self), static_cast<CInstance*>(self), 1, &argument);
        Value_Release(dropped);
    } else if (auto builtin = reinterpret_cast<VariableSetter>(JS_InternalPointer(setter, "[[Call_Cpp_Builtin]]"))) {
        builtin(static_cast<CInstance*>(self), 0, &argument);
    }
    // not built yet: a script setter ("[[Call_Script]]") runs on the virtual machine.
    Value_Release(argument);
}
