// The internal built-ins that compiled object-model code calls for the constructs the VM has no
// instruction for (typeof, new, instanceof, try, throw, closures, literals, for-in, this).
#include <cstring>
#include <memory>
#include <vector>
#include "core/maths.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "core/variable_list.h"
#include "script/errors.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_enum.h"
#include "script/js_exception.h"
#include "script/js_object.h"
#include "script/js_stdlib.h"
#include "script/vm.h"
#include "world/instance.h"
#include "world/script_object.h"

namespace {

// How far a walk along prototypes goes, as the property reads go.
constexpr int kMaxPrototypes = 10000;

// Moves the value into the result by plain struct assignment, without a counted copy. Whatever the
// value holds belongs to the result afterwards, so callers don't release it themselves.
void SetResult(RValue& result, const RValue& value)
{
    Value_Release(result);
    result = value;
}

void HarnessError(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue text = Value_Undefined();
    if (argc > 0) JS_ToString(text, args[0]);
    const char* shown = Value_GetCString(text);
    // The text goes through "%s", so a percent sign in a script's message is printed and not read
    // as a format.
    Error_Runtime("%s", shown ? shown : "");
    Value_Release(text);
}

void TypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue v = argc > 0 ? args[0] : Value_Undefined();
    const char* name = "[[unknown]]";
    // An unset value answers "undefined" instead of throwing, so typeof works on a name that does
    // not exist. Every number kind gives the same "number", and null counts as "object", as the
    // language has it.
    switch (Value_Kind(v)) {
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: name = "number"; break;
    case VALUE_STRING: name = "string"; break;
    case VALUE_UNDEFINED: case VALUE_UNSET: name = "undefined"; break;
    case VALUE_OBJECT: name = v.obj && JS_IsCallableObject(v.obj) ? "function" : "object"; break;
    case VALUE_NULL: name = "object"; break;
    case VALUE_BOOL: name = "boolean"; break;
    default: break;
    }
    RValue text = Value_Undefined();
    Value_SetString(text, name);
    SetResult(result, text);
}

// The first argument is the constructor and the rest are its own arguments: called with (F, 1, 2),
// it runs F's native constructor with argc 2 and args pointing at the 1.
void New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    if (argc >= 1 && (Value_Kind(args[0]) != VALUE_OBJECT || !args[0].obj)) {
        // An unset value means the name was not found, hence a ReferenceError; a value that is
        // there but is no object gives a TypeError.
        if (Value_Kind(args[0]) == VALUE_UNSET) JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        else JS_ThrowTypeError("Trying to construct something which isn't an object");
        // A throw only records the exception and returns here, so the function must leave by
        // itself before it touches the argument as an object.
        return;
    }
    // Without an argument there is no function to construct with.
    ZLObjectBase* function = argc >= 1 ? args[0].obj : nullptr;
    // Looked up on the object itself, without the walk along prototypes that InstanceOf makes, so
    // an object that merely inherits from a function can't be constructed with.
    void* construct = function ? JS_NativePointer(JS_FindNode(function, "[[Construct]]")) : nullptr;
    if (!construct) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    reinterpret_cast<JSConstructFn>(construct)(result, function, other, argc - 1, args + 1);
}

void Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) ZLObject_ReleaseSlot(args[0]);
    SetResult(result, Value_Undefined());
}

// Makes a function value from a script id, with the running context's locals as its scope. An id
// that names no script returns quietly and leaves the result as it was.
void ScriptRef(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    const int32_t id = Math_TruncSaturated(JS_NumberValue(args[0]));
    CScript* script = Function_IsScriptId(id) ? Script_Get(id - SCRIPT_ID_BASE) : nullptr;
    if (!script) return;
    ZLObjectBase* scope = nullptr;
    if (VMContext* context = g_VMCurrentContext) {
        // The locals object itself is handed on, not a copy. With no context running, the scope
        // stays null.
        scope = context->locals;
        // The locals now outlive the call that made them.
        ++context->localsKept;
        ++g_JSScopeCaptures;
    }
    JS_NewScriptFunction(result, script, scope);
}

// The operands arrive reversed: for "a instanceof B", args[0] is B and args[1] is a. The left side
// is still checked first, so when both are missing the error names the lhs.
void InstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue function = argc > 0 ? args[0] : Value_Unset();
    const RValue value = argc > 1 ? args[1] : Value_Unset();
    if (Value_Kind(value) == VALUE_UNSET) return JS_ThrowReferenceError("lhs of instanceof does not exist");
    if (Value_Kind(function) == VALUE_UNSET) return JS_ThrowReferenceError("rhs of instanceof does not exist");
    // Set before the remaining checks, so that a later throw, or an answer other than 1, leaves
    // false behind.
    SetResult(result, Value_Bool(false));
    if (Value_Kind(function) != VALUE_OBJECT || !function.obj)
        return JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
    // Found along the prototypes as a property read finds it, but only as the engine stored it.
    const VariableListNode* node = nullptr;
    ZLObjectBase* at = function.obj;
    // The depth limit ends the walk even if the prototypes form a loop. The step to the next
    // prototype also runs after a hit, so past the loop `at` no longer tells which object held the
    // node.
    for (int depth = 0; at && !node && depth < kMaxPrototypes; ++depth, at = JS_PrototypeOf(at))
        node = JS_FindNode(at, "[[HasInstance]]");
    if (!node || Value_Kind(node->value) != VALUE_PTR)
        return JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
    void* const hasInstance = JS_NativePointer(node);
    if (!hasInstance) return JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
    // The native gets the object the script named, not the prototype on which the entry was found.
    // It answers 1 for an instance and 2 when the left side is no object; other answers leave
    // false.
    const int r = reinterpret_cast<JSHasInstanceFn>(hasInstance)(function.obj, value);
    if (r == 2) return JS_ThrowTypeError("Left-hand side of instanceof is not an object");
    if (r == 1) result = Value_Bool(true);
}

void This(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // Only real instances carry the mark, so the kind is checked before it is set. A null self
    // passes through as an object value with a null pointer.
    if (self && self->objectKind == ZLOBJECT_INSTANCE) self->heldAsValue = true;
    SetResult(result, Value_Object(static_cast<ZLObjectBase*>(self)));
}

void GlobalScope(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResult(result, Value_Object(g_VMGlobalScope ? g_VMGlobalScope : g_GlobalObject));
}

void NewArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_NewArray(result, argc);
    ZLObjectBase* store = JS_ElementStoreOf(result.obj);
    if (!store) return;
    // Bounded by the slots the store really has as well as by argc, since both arrays are indexed
    // with i.
    for (int i = 0; i < argc && i < store->slotCount; ++i) {
        ZLObject_ReleaseSlot(store->slots[i]);
        Value_CopyInto(store->slots[i], args[i]);
        // Set after the copy, so the element ends up with a variable's flags whatever the copy
        // left there.
        store->slots[i].flags = VALUE_FLAGS_VARIABLE;
    }
}

// Arguments alternate between name and value: ("a", 1, "b", 2) makes two properties. Names go
// through ToString, so a numeric key 1 becomes "1".
void NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* o = result.obj;
    for (int i = 0; i < argc; i += 2) {
        RValue name = Value_Undefined();
        JS_ToString(name, args[i]);
        const char* text = Value_GetCString(name);
        // An odd count leaves the last name without a value: it reads as undefined.
        RValue value = i + 1 < argc ? args[i + 1] : Value_Undefined();
        if (text) ZLObject_AddValueProperty(o, text, value, VALUE_FLAGS_VARIABLE);
        // The key text belongs to this value, so it is released only after the property has been
        // added.
        Value_Release(name);
    }
}

void NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* pair = JS_NewAccessorPair();
    for (int slot = 0; slot < 2; ++slot) {
        const int from = slot == 0 ? 1 : 0;   // (setter, getter): the getter goes to slot 0
        // An argument that is missing or no object leaves its slot as the new pair had it:
        // (undefined, getter) fills slot 0 only.
        if (from < argc && Value_Kind(args[from]) == VALUE_OBJECT && args[from].obj) {
            pair->slots[slot].obj = args[from].obj;
            pair->slots[slot].flags = 0;
            pair->slots[slot].kind = VALUE_ACCESSOR;
        }
    }
    SetResult(result, Value_Object(pair));
}

// The iterators of running for-in loops. A loop's value holds a handle (the slot and the
// slot's generation), not the iterator's address: code that copies the value and ends the loop
// twice, or reads a loop already ended, finds the handle stale instead of freed memory.
struct ForInSlot {
    // Null while the slot is free.
    std::unique_ptr<PropertyIterator> iterator;
    // Starts at 1, so an all-zero handle does not match a fresh slot 0.
    uint32_t generation = 1;
};
// Never shrinks, because handles refer to slots by index; ended slots are reused through the free
// list.
std::vector<ForInSlot> s_forIn;
std::vector<uint32_t> s_forInFree;

RValue ForInHandle(uint32_t slot)
{
    RValue r;
    // The generation takes the upper 32 bits and the slot the lower: slot 3 in generation 2 gives
    // 0x0000000200000003.
    r.v64 = int64_t(uint64_t(s_forIn[slot].generation) << 32 | slot);
    r.flags = 0;
    r.kind = VALUE_ITERATOR;
    return r;
}

// The iterator a for-in value stands for, or null when it is no such value or its loop ended.
PropertyIterator* ForInOf(const RValue& v, uint32_t* slotOut = nullptr)
{
    if (Value_Kind(v) != VALUE_ITERATOR) return nullptr;
    const uint64_t handle = uint64_t(v.v64);
    const uint32_t slot = uint32_t(handle), generation = uint32_t(handle >> 32);
    // The range check must come first, as the index comes from a script value. The generation then
    // rejects handles of loops that have ended, even when the slot serves a new loop.
    if (slot >= s_forIn.size() || s_forIn[slot].generation != generation) return nullptr;
    if (slotOut) *slotOut = slot;
    return s_forIn[slot].iterator.get();
}

// Call it only for a slot whose loop is running. A second call would put the slot on the free list
// twice, and two later loops would then share one iterator.
void ForInEnd(uint32_t slot)
{
    s_forIn[slot].iterator.reset();
    ++s_forIn[slot].generation;
    s_forInFree.push_back(slot);
}

void ForInIterator(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue v = argc > 0 ? args[0] : Value_Undefined();
    // Looping over nothing is no error. The undefined result stands for a loop without an
    // iterator: ForInDelete accepts it, but ForInNext reports it, so the calling code has to test
    // for it before asking for a name.
    if (Value_Kind(v) == VALUE_UNDEFINED || Value_Kind(v) == VALUE_NULL || Value_Kind(v) == VALUE_UNSET) {
        SetResult(result, Value_Undefined());
        return;
    }
    RValue object = Value_Undefined();
    if (F_JS_ToObject(object, v) != JS_DONE || Value_Kind(object) != VALUE_OBJECT) {
        JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    auto it = std::make_unique<PropertyIterator>();
    it->Init(object.obj, 1);
    // A for-in loop also visits names inherited from prototypes.
    it->walkPrototypes = true;
    uint32_t slot;
    if (!s_forInFree.empty()) {
        // A reused slot keeps the generation that ForInEnd raised, so old handles to it stay
        // stale.
        slot = s_forInFree.back();
        s_forInFree.pop_back();
    } else {
        slot = uint32_t(s_forIn.size());
        s_forIn.emplace_back();
    }
    s_forIn[slot].iterator = std::move(it);
    SetResult(result, ForInHandle(slot));
}

const char kInbalance[] = "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";

void ForInNext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    PropertyIterator* it = argc > 0 ? ForInOf(args[0]) : nullptr;
    if (!it) {
        Error_Runtime("%s", kInbalance);
        return;
    }
    RValue name = Value_Undefined();
    // The name passes to the result without a copy; undefined tells the loop that no names are
    // left.
    if (it->Next(name)) SetResult(result, name);
    else SetResult(result, Value_Undefined());
}

void ForInDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Undefined is either a loop that never had an iterator or one already ended through this same
    // variable, so ending it again is quiet. Ending it through another copy of the handle reports
    // the imbalance.
    if (argc < 1 || Value_Kind(args[0]) == VALUE_UNDEFINED) return;
    uint32_t slot;
    if (!ForInOf(args[0], &slot)) {
        Error_Runtime("%s", kInbalance);
        return;
    }
    ForInEnd(slot);
    // The handle is a plain number that owns nothing, so it can be overwritten without a release.
    args[0] = Value_Undefined();
}

} // namespace

void JS_RegisterInternalFunctions()
{
    static const BuiltinRow kInternal[] = {
        {"$ERROR", &HarnessError, 1, true},
        {"ERROR", &HarnessError, 1, true},
        {"testFailed", &HarnessError, 1, true},
        {"@@typeof@@", &TypeOf, 1, true},
        {"@@new@@", &New, 1, true},
        {"@@delete@@", &Delete, 1, true},
        {"@@try_hook@@", &F_JS_TryHook, 2, true},
        {"@@try_unhook@@", &F_JS_TryUnhook, 0, true},
        {"@@throw@@", &F_JS_ThrowBuiltin, 1, true},
        {"@@finish_catch@@", &F_JS_FinishCatch, 0, true},
        {"@@finish_finally@@", &F_JS_FinishFinally, 0, true},
        {"@@script_ref@@", &ScriptRef, 0, true},
        {"@@instanceof@@", &InstanceOf, 2, true},
        {"@@This@@", &This, 0, true},
        {"@@GlobalScope@@", &GlobalScope, 0, true},
        {"@@NewArray@@", &NewArray, 0, true},
        {"@@NewObject@@", &NewObject, 0, true},
        {"@@NewProperty@@", &NewProperty, 0, true},
        {"@@ForInIterator@@", &ForInIterator, 0, true},
        {"@@ForInIteratorGetNext@@", &ForInNext, 0, true},
        {"@@ForInIteratorDelete@@", &ForInDelete, 0, true},
    };
    // They work on whatever object `self` is.
    Function_AddTable(kInternal, true);
    JS_InstallObjectText();
}

// Ends every loop still running, for code that left without reaching ForInDelete. The slots remain
// with a raised generation, so values still holding their handles read as ended.
void JS_ForgetForInIterators()
{
    // Free slots have no iterator and are passed over, which keeps them from entering the free
    // list twice.
    for (uint32_t slot = 0; slot < s_forIn.size(); ++slot)
        if (s_forIn[slot].iterator) ForInEnd(slot);
}
