#include "script/js_call.h"
#include <algorithm>
#include <cstring>
#include "core/builtins.h"
#include "core/code.h"
#include "core/maths.h"
#include "core/scripts.h"
#include "core/variable_list.h"
#include "script/js_convert.h"
#include "core/variables.h"
#include "net/profiler.h"
#include "script/js_array.h"
#include "script/js_object.h"
#include "script/vm.h"
#include "script/vm_calls.h"
#include "world/instance.h"
#include "world/script_object.h"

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

// Library functions that call library functions (a toString that joins an array holding
// itself, a library function made the getter of the property it reads) nest without a run,
// where the run's nesting limit would see them: past this depth the call is the stack
// overflow a run reports, and no further library function runs until the runs have unwound.
constexpr int32_t kNativeNestingLimit = 4 * VM_NESTING_LIMIT;
int32_t s_nativeNesting = 0;

void CallNative(const JSPreparedCall& call, ZLObjectBase* self, RValue& out, int argc, RValue* args)
{
    if (s_nativeNesting >= kNativeNestingLimit || (g_VMInterrupt & VM_INT_OVERFLOW)) {
        VM_StackOverflow(g_VMCurrentContext);
        return;
    }
    ++s_nativeNesting;
    CInstance* instance = static_cast<CInstance*>(self);
    Function_CallHeld(call.builtin, call.native, out, instance, instance, argc, args);
    // Outside any run nothing else ends the overflow once it has unwound.
    if (--s_nativeNesting == 0 && g_VMNesting == 0) g_VMInterrupt &= uint8_t(~VM_INT_OVERFLOW);
}

// Names read on every call, beside the shared ones.
const JSName kCallCppBuiltin("[[Call_Cpp_Builtin]]");
const JSName kLength("length");
const JSName kCallee("callee");

// Accessor functions run so far: a call that ran none cannot have made its arguments object the
// `this` of a getter or setter.
uint64_t s_accessorCalls = 0;

// Arguments objects of finished calls that provably did not keep them (see
// VM_CodeArgumentsUse), ready for the next call: their elements released, "length" and
// "callee" nodes at hand. Only the collector's flush or a full list frees them.
struct SpareArguments {
    ZLObjectBase* object;
    VariableListNode* length;
    VariableListNode* callee;
};
constexpr int32_t kSpareArgumentsMax = 16;
SpareArguments s_spareArguments[kSpareArgumentsMax];
int32_t s_spareArgumentsCount = 0;

// The function's "length" as an arguments object counts it: at most 65,535.
int64_t FunctionLength(ZLObjectBase* function)
{
    int64_t length = 0;
    if (VariableListNode* node = JS_FindNamed(function, kLength)) length = Math_TruncSaturated64(JS_NumberValue(node->value));
    return std::min<int64_t>(length, 65535);
}

// The element count of a new arguments object: the arguments given, at least the function's
// "length".
int32_t ArgumentsElementCount(int64_t length, int argc) { return int32_t(std::max<int64_t>(length, argc)); }

// Copies of the arguments (flags 7) into the first argc slots of an element store whose other
// slots are undefined.
void FillArguments(ZLObjectBase* store, int argc, RValue* args)
{
    for (int32_t i = argc - 1; i >= 0; --i) {
        RValue copy;
        Value_CopyInto(copy, args[i]);
        copy.flags = VALUE_FLAGS_VARIABLE;
        store->slots[i] = copy;
    }
}

void FreeArgumentsObject(ZLObjectBase* object)
{
    ZLObject_Release(JS_ElementStoreOf(object));
    ZLObject_Release(object);
}

// An arguments object for a call whose code only reads it where it is: a spare one made what a
// new one would be, else a new one (its nodes found once).
SpareArguments TakeArgumentsObject(ZLObjectBase* function, int64_t length, int argc, RValue* args)
{
    if (argc < 0) argc = 0;
    if (s_spareArgumentsCount > 0) {
        const SpareArguments spare = s_spareArguments[--s_spareArgumentsCount];
        ZLObjectBase* a = spare.object;
        const int32_t count = ArgumentsElementCount(length, argc);
        ZLObjectBase* store = JS_ElementStoreOf(a);
        if (!store || store->slotCount != count) {
            ZLObject_Release(store);
            store = JS_NewElementStore(count);
            for (int32_t i = 0; i < count; ++i) Value_SetUndefined(store->slots[i]);
            a->slots[1] = Value_Object(store);
        }
        FillArguments(store, argc, args);
        spare.length->value.real = double(argc);
        spare.callee->value.obj = function;
        return spare;
    }
    RValue made = Value_Undefined();
    JS_CreateArgumentsObject(made, function, argc, args, false);
    return {made.obj, JS_FindNamed(made.obj, kLength), JS_FindNamed(made.obj, kCallee)};
}

// The end of a call that took its arguments object from TakeArgumentsObject. Kept only when
// the call ran no accessor (that could have kept it as `this`), threw nothing and no debugger
// looked at it; otherwise it is left to the collector as any object.
void GiveBackArgumentsObject(const SpareArguments& spare, bool unkept)
{
    if (!unkept || g_VMDebuggerAttached) return;
    ZLObjectBase* store = JS_ElementStoreOf(spare.object);
    if (!store || !spare.length || !spare.callee) return;
    for (int32_t i = 0; i < store->slotCount; ++i) ZLObject_ReleaseSlot(store->slots[i]);
    if (s_spareArgumentsCount < kSpareArgumentsMax) s_spareArguments[s_spareArgumentsCount++] = spare;
    else FreeArgumentsObject(spare.object);
}

// Locals objects of finished calls whose code made no function over them, ready for the next
// call: every slot unset, no outer scope. Only the collector's flush or a full list frees them.
constexpr int32_t kSpareLocalsMax = 16;
ZLObjectBase* s_spareLocals[kSpareLocalsMax];
int32_t s_spareLocalsCount = 0;

ZLObjectBase* TakeLocals(int32_t count)
{
    if (s_spareLocalsCount > 0 && s_spareLocals[s_spareLocalsCount - 1]->slotCount == count)
        return s_spareLocals[--s_spareLocalsCount];
    return VM_NewLocals(count);
}

// The end of a call's locals that nothing kept: back to the spare list (plain slots only, no
// named variables; a recycled object may carry an empty list), else released as the run would.
void GiveBackLocals(ZLObjectBase* locals, bool spare)
{
    if (!spare || g_VMDebuggerAttached || (locals->vars && locals->vars->count > 0) || locals->objectKind != ZLOBJECT_PLAIN ||
        s_spareLocalsCount >= kSpareLocalsMax) {
        VM_ReleaseLocals(locals);
        return;
    }
    VM_UnsetLocalSlots(locals);
    locals->outerScope = nullptr;
    s_spareLocals[s_spareLocalsCount++] = locals;
}

// Runs a script function object: fresh locals whose outer scope is the function's closure, an
// arguments object in their slot 0. The run owns the locals: they go back to the pool at its
// end unless a function made inside the call closed over them (then the collector has them).
// Code that cannot keep its arguments object or its locals (see VM_CodeArgumentsUse) takes
// both from spare lists and gives them back when the call provably kept neither.
void RunScriptFunction(ZLObjectBase* self, RValue& result, const JSPreparedCall& call, int argc, RValue* args)
{
    ZLObjectBase* const function = call.function;
    CCode* code = call.script->GetCode();
    if (!code || !code->words || !code->words->words) {
        Value_Release(result);
        Value_SetUndefined(result);
        return;
    }
    const int32_t localsCount = code->localsCount > g_VMLocalSlotCount ? code->localsCount : g_VMLocalSlotCount;
    const bool spareable = !g_VMDebuggerAttached && !(g_VMInterrupt & VM_INT_BREAKPOINTS) &&
                           VM_CodeArgumentsUse(code) != VM_ARGUMENTS_KEPT;
    ZLObjectBase* locals = spareable ? TakeLocals(localsCount) : VM_NewLocals(localsCount);
    locals->outerScope = call.scope;
    ZLObjectBase* arguments = nullptr;
    SpareArguments spare{};
    if (VM_CallNeedsArgumentsObject(code)) {
        if (function && spareable && VM_CodeArgumentsUse(code) == VM_ARGUMENTS_READ) {
            spare = TakeArgumentsObject(function, call.length, argc, args);
            arguments = spare.object;
        } else {
            RValue made = Value_Undefined();
            JS_CreateArgumentsObject(made, function, argc, args, false);
            arguments = made.obj;
        }
    }
    const uint64_t accessorCalls = s_accessorCalls, captures = g_JSScopeCaptures;
    Profiler_BeginScope(PROFILE_CODE, code->index);
    VM_Execute(code, self, self, &result, locals, argc, args, spareable ? 0 : VM_EXEC_OWN_LOCALS, arguments);
    Profiler_EndScope();
    if (!spareable) return;
    // A function made over the locals by any route keeps them (and the arguments object in
    // their slot 0): the collector has them then. An accessor may have kept the arguments
    // object as its this. After a throw both are left as a run leaves them.
    if (captures != g_JSScopeCaptures) return;
    const bool unkept = !g_VMException.pending;
    GiveBackLocals(locals, unkept);
    if (spare.object) GiveBackArgumentsObject(spare, unkept && accessorCalls == s_accessorCalls);
}

// Calls one function of an accessor pair with the given arguments into out.
void CallAccessorFunction(ZLObjectBase* self, RValue& out, ZLObjectBase* function, int argc, RValue* args)
{
    ++s_accessorCalls;
    JSPreparedCall call;
    JS_PrepareCall(call, function);
    if (call.script) {
        RunScriptFunction(self, out, call, argc, args);
    } else if (call.native) {
        CallNative(call, self, out, argc, args);
    } else if (argc == 0) {
        // A built-in variable sees its receiver as Variable_GetById does: an instance the room
        // has retired, or a struct reading through one, is no instance.
        if (auto getter = reinterpret_cast<VariableGetter>(JS_PointerNamed(function, kCallCppBuiltin)))
            getter(Instance_OfSelf(static_cast<CInstance*>(self)), 0, &out);
    } else if (auto setter = reinterpret_cast<VariableSetter>(JS_PointerNamed(function, kCallCppBuiltin))) {
        setter(Instance_OfSelf(static_cast<CInstance*>(self)), 0, args);
    }
}

// A name made only of decimal digits ("" counts as 0) below the element count: its index.
bool ArgumentIndex(ZLObjectBase* store, const char* name, int64_t& index)
{
    if (!store || !name) return false;
    index = 0;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        index = index * 10 + (*c - '0');
        if (index >= store->slotCount) return false;
    }
    return index < store->slotCount;
}

} // namespace

void JS_PrepareCall(JSPreparedCall& call, ZLObjectBase* function)
{
    call = JSPreparedCall{};
    call.function = function;
    if (!function) return;
    call.script = static_cast<CScript*>(JS_PointerNamed(function, g_JSNameCallScript));
    if (!call.script) {
        call.native = reinterpret_cast<BuiltinFn>(JS_PointerNamed(function, g_JSNameCallCpp));
        if (call.native) call.builtin = JS_BuiltinIndex(function);
        return;
    }
    if (VariableListNode* scope = JS_FindNamed(function, g_JSNameScope); scope && Value_Kind(scope->value) == VALUE_OBJECT)
        call.scope = scope->value.obj;
    call.length = FunctionLength(function);
}

int32_t JS_BuiltinIndex(ZLObjectBase* function)
{
    VariableListNode* node = JS_FindNamed(function, g_JSNameCallBuiltin);
    return node && Value_Kind(node->value) == VALUE_REAL ? Math_TruncSaturated(node->value.real) : -1;
}

int JS_CallPrepared(const JSPreparedCall& call, ZLObjectBase* self, RValue& result, int argc, RValue* args)
{
    if (call.script) {
        RunScriptFunction(self, result, call, argc, args);
    } else if (call.native) {
        CallNative(call, self, result, argc, args);
    }
    return PendingStatus();
}

int JS_Call(ZLObjectBase* self, RValue& result, ZLObjectBase* function, int argc, RValue* args)
{
    if (!function) return 0;
    JSPreparedCall call;
    JS_PrepareCall(call, function);
    return JS_CallPrepared(call, self, result, argc, args);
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
    Value_SetUndefined(out);
    if (ZLObjectBase* getter = PairFunction(accessor, 0)) CallAccessorFunction(self, out, getter, 0, nullptr);
}

void JS_CallSetter(ZLObjectBase* self, const RValue& value, const RValue& accessor)
{
    ZLObjectBase* setter = PairFunction(accessor, 1);
    if (!setter) return;
    RValue argument;
    Value_CopyInto(argument, value);
    RValue dropped = Value_Undefined();
    CallAccessorFunction(self, dropped, setter, 1, &argument);
    Value_Release(dropped);
    Value_Release(argument);
}

void JS_CreateArgumentsObject(RValue& out, ZLObjectBase* function, int argc, RValue* args, bool strict)
{
    if (argc < 0) argc = 0;
    JS_Object_Construct(out, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* a = out.obj;
    ZLObject_SetNativeMethod(a, "[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_Arguments_GetOwnProperty), 0);
    ZLObject_AddStringProperty(a, "[[Class]]", "Arguments", 0);
    ZLObject_AddRealProperty(a, "length", double(argc), VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
    const int32_t count = ArgumentsElementCount(FunctionLength(function), argc);
    ZLObjectBase* store = JS_NewElementStore(count);
    for (int32_t i = 0; i < count; ++i) Value_SetUndefined(store->slots[i]);
    FillArguments(store, argc, args);
    if (a->slotCount > 1) {
        ZLObject_ReleaseSlot(a->slots[1]);
        a->slots[1] = Value_Object(store);
    }
    if (!strict && function) {
        RValue callee = Value_Object(function);
        callee.flags = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
        JS_DefineOwnProperty(a, "callee", callee, false);
    }
}

uint64_t g_JSScopeCaptures = 0;

void JS_FlushSpareArguments()
{
    // Unreached from any root: the collection that follows frees them.
    s_spareArgumentsCount = 0;
    s_spareLocalsCount = 0;
}

int32_t JS_SpareArgumentsCount() { return s_spareArgumentsCount; }

void JS_Arguments_GetOwnProperty(ZLObjectBase* object, RValue& out, const char* name)
{
    ZLObjectBase* store = JS_ElementStoreOf(object);
    int64_t index;
    if (ArgumentIndex(store, name, index)) {
        Value_Release(out);
        Value_CopyInto(out, store->slots[index]);
        return;
    }
    JS_Object_GetOwnProperty(object, out, name);
}

void JS_Arguments_Put(ZLObjectBase* object, const RValue& value, const char* name)
{
    ZLObjectBase* store = JS_ElementStoreOf(object);
    int64_t index;
    if (ArgumentIndex(store, name, index)) {
        ZLObject_ReleaseSlot(store->slots[index]);
        Value_CopyInto(store->slots[index], value);
        return;
    }
    JS_DefineOwnProperty(object, name, value, false);
}

// ---------------------------------------------------------------------------------------------
// Function objects

void JS_NewScriptFunction(RValue& result, CScript* script, ZLObjectBase* scope)
{
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* f = result.obj;
    if (g_FunctionPrototype) ZLObject_AddObjectProperty(f, "[[Prototype]]", g_FunctionPrototype, 0);
    ZLObject_AddStringProperty(f, "[[Class]]", "Function", 0);
    ZLObject_SetNativeMethod(f, "[[Call_Cpp]]", nullptr, 0);
    ZLObject_SetNativeMethod(f, "[[HasInstance]]", reinterpret_cast<void*>(&JS_Function_HasInstance), 0);
    if (scope) ZLObject_AddObjectProperty(f, "[[Scope]]", scope, 0);
    else ZLObject_AddNullProperty(f, "[[Scope]]", 0);
    ZLObject_AddNullProperty(f, "[[FormalParameters]]", 0);
    CCode* code = script->GetCode();
    ZLObject_SetNativeMethod(f, "[[Code]]", code, 0);
    ZLObject_SetNativeMethod(f, "[[Call_Script]]", script, 0);
    ZLObject_AddRealProperty(f, "length", code ? double(code->argCount) : 0.0, 0);
    ZLObject_SetNativeMethod(f, "[[Construct]]", reinterpret_cast<void*>(&JS_Function_Construct), 0);
    if (f->slotCount > 0) {
        ZLObject_ReleaseSlot(f->slots[0]);
        f->slots[0] = Value_Object(JS_NewPrototypeObject(f));
        f->slots[0].flags = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    }
}

void JS_Function_Construct(RValue& result, ZLObjectBase* function, CInstance*, int argc, RValue* args)
{
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* made = result.obj;
    ZLObjectBase* prototype = function && function->slotCount > 0 && Value_Kind(function->slots[0]) == VALUE_OBJECT
                                  ? function->slots[0].obj : nullptr;
    if (prototype) ZLObject_AddObjectProperty(made, "[[Prototype]]", prototype, 0);
    else ZLObject_AddNullProperty(made, "[[Prototype]]", 0);
    if (function && JS_FindNamed(function, g_JSNameCallScript)) {
        // The constructor's own result is dropped: the new object is always the result.
        RValue dropped = Value_Undefined();
        JS_Call(made, dropped, function, argc, args);
        Value_Release(dropped);
    }
}

ZLObjectBase* JS_NewNativeFunction(void* getterOrSetter, int32_t length)
{
    RValue v;
    Value_NewObject(v);
    ZLObjectBase* f = v.obj;
    if (g_FunctionPrototype) ZLObject_AddObjectProperty(f, "[[Prototype]]", g_FunctionPrototype, 0);
    else ZLObject_AddNullProperty(f, "[[Prototype]]", 0);
    ZLObject_AddStringProperty(f, "[[Class]]", "Function", 0);
    ZLObject_AddBoolProperty(f, "[[Extensible]]", true, 0);
    ZLObject_SetNativeMethod(f, "[[Call_Cpp_Builtin]]", getterOrSetter, 0);
    ZLObject_SetNativeMethod(f, "[[HasInstance]]", reinterpret_cast<void*>(&JS_Function_HasInstance), 0);
    ZLObject_SetNativeMethod(f, "[[Construct]]", reinterpret_cast<void*>(&JS_Object_Construct), 0);
    ZLObject_AddRealProperty(f, "length", double(length), 0);
    return f;
}

ZLObjectBase* JS_NewNativeAccessor(VariableGetter getter, VariableSetter setter)
{
    ZLObjectBase* pair = JS_NewAccessorPair();
    if (getter) {
        pair->slots[0] = Value_Object(JS_NewNativeFunction(reinterpret_cast<void*>(getter), 0));
        pair->slots[0].kind = VALUE_ACCESSOR;
    }
    if (setter) {
        pair->slots[1] = Value_Object(JS_NewNativeFunction(reinterpret_cast<void*>(setter), 1));
        pair->slots[1].kind = VALUE_ACCESSOR;
    }
    return pair;
}
