/*
 * Implements the property model of script objects: reading, storing, defining and deleting named
 * properties along prototype chains, and converting between property descriptors and script
 * objects. A property lives in a named node or a value slot, with its attributes in the flags of
 * the stored value; a getter and setter are stored together as one accessor pair object. The JS_
 * entry points look along the chain for an internal method such as "[[DefineOwnProperty]]" and
 * call it for the original object, and the JS_Object_ functions are the default methods. JS_Put
 * joins these parts: it asks JS_CanPut, then runs a setter, writes an element or defines the
 * property.
 */
#include "script/js_object.h"
#include <cstring>
#include <string>
#include "core/hash.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "script/errors.h"
#include "script/js_array.h"
#include "script/vm_objectmodel.h"
#include "world/instance.h"

// An object built while this is null gets an explicit null prototype link, so its chain ends at
// itself.
ZLObjectBase* g_ObjectPrototype = nullptr;
ZLObjectBase* g_FunctionPrototype = nullptr;
ZLObjectBase* g_ArrayPrototype = nullptr;

namespace {

// Prototype chains are short; a cycle made by a bad script must still end the walks.
constexpr int kMaxChain = 10000;

RValue* NamedSlot(ZLObjectBase* object, const char* name)
{
    // A negative index means the name has no slot. The upper bound and null tests cover an object
    // that has fewer slots than the index asks for, or no slot array.
    const int32_t slot = Variable_FindSlotName(object, name);
    if (slot < 0 || slot >= object->slotCount || !object->slots) return nullptr;
    return &object->slots[slot];
}

// The stored property of the object itself: the named node first, then the value slot.
RValue* StoredProperty(ZLObjectBase* object, const char* name)
{
    if (VariableListNode* node = JS_FindNode(object, name)) return &node->value;
    return NamedSlot(object, name);
}

// A counted copy of a property for a caller that releases it. A pointer's owning and native
// flags stay with the property: the copy drops them.
void CopyOut(RValue& out, const RValue& property)
{
    // out is released before property is read, so the two must not be the same value.
    Value_Release(out);
    Value_CopyInto(out, property);
    Value_DropHeldPtrFlags(out);
}

void SetUnset(RValue& v)
{
    Value_Release(v);
    v = Value_Unset();
}

bool IsAbsent(const RValue& v)
{
    // Unset means there is no such property, undefined that one exists and holds undefined. Code
    // that must tell the two apart, like hasOwnProperty, compares with VALUE_UNSET instead.
    const uint32_t k = Value_Kind(v);
    return k == VALUE_UNSET || k == VALUE_UNDEFINED;
}

// The own property as its attributes see it: a stored property as stored (an accessor pair
// stays a pair); otherwise what the object's [[GetOwnProperty]] makes of the name (elements).
void AttributeView(ZLObjectBase* object, RValue& out, const char* name)
{
    if (RValue* stored = StoredProperty(object, name); stored && Value_Kind(*stored) != VALUE_UNSET) {
        CopyOut(out, *stored);
        return;
    }
    JS_GetOwnProperty(object, out, name);
}

// Slot 0 of a pair is the getter and slot 1 the setter. A value that is not a pair answers false.
bool PairSlotSet(const RValue& pair, int32_t slot)
{
    if (!Value_IsAccessorPair(pair)) return false;
    ZLObjectBase* p = pair.obj;
    return p->slots && slot < p->slotCount && !IsAbsent(p->slots[slot]);
}

// The first stored property of the name along the chain (the object itself first) when it is
// an accessor pair, else null.
ZLObjectBase* FindAccessor(ZLObjectBase* object, const char* name, RValue& pair)
{
    for (int depth = 0; object && depth < kMaxChain; ++depth, object = JS_PrototypeOf(object)) {
        RValue* stored = StoredProperty(object, name);
        // Unset storage counts as missing, so the walk continues past it.
        if (!stored || Value_Kind(*stored) == VALUE_UNSET) continue;
        // The nearest stored property decides: a plain value on the object hides an accessor of
        // the same name further up.
        if (!Value_IsAccessorPair(*stored)) return nullptr;
        // This is a plain copy without a count of its own, and callers do not release it.
        pair = *stored;
        return object;
    }
    return nullptr;
}

// Throws nothing itself: JS_REJECT_THROW asks the caller to raise the TypeError, as JS_Put does.
int Reject(bool throwFlag) { return throwFlag ? JS_REJECT_THROW : JS_REJECT; }

// Writes a descriptor into the property's storage; a new one joins the named list.
void StoreDescriptor(ZLObjectBase* object, const char* name, const RValue& descriptor)
{
    // The new value is copied before the old one is released, since the descriptor may refer to
    // the very object that the property holds.
    RValue copy;
    Value_CopyInto(copy, descriptor);
    // The search order is that of StoredProperty, node before slot, so the next read finds this
    // value and not an older one in front of it.
    if (VariableListNode* node = JS_FindNode(object, name)) {
        ZLObject_ReleaseSlot(node->value);
        node->value = copy;
        return;
    }
    if (RValue* slot = NamedSlot(object, name)) {
        ZLObject_ReleaseSlot(*slot);
        *slot = copy;
        return;
    }
    VariableListNode* node = VariableListNode_NewByName(name);
    if (!node) {
        // Nothing took the copy over, so it is released here or it would leak.
        Value_Release(copy);
        return;
    }
    node->value = copy;
    object->Vars()->Add(node);
}

ZLObjectBase* SelfObject(CInstance* self) { return static_cast<ZLObjectBase*>(self); }

// A name that an arguments object answers from its element store.
bool IsArgumentsElement(ZLObjectBase* object, const char* name)
{
    const char* cls = JS_ClassOf(object);
    if (!cls || std::strcmp(cls, "Arguments") != 0) return false;
    // An index at or past the store's slot count is not an element, so such a name is treated as
    // an ordinary named property.
    const ZLObjectBase* store = JS_ElementStoreOf(object);
    int64_t index;
    return store && JS_IsIndexName(name, index) && index < store->slotCount;
}

} // namespace

VariableListNode* JS_FindNode(ZLObjectBase* object, const char* name)
{
    // Looks at the named list alone, not at value slots; a null object or one without a list gives
    // null.
    return object && object->vars ? object->vars->FindByName(name) : nullptr;
}

// The internal names every walk reads: their hashes are worked out once.
static VariableListNode* FindInternal(ZLObjectBase* object, const char* name, uint32_t hash)
{
    return object && object->vars ? object->vars->FindByNameHashed(name, hash) : nullptr;
}

ZLObjectBase* JS_PrototypeOf(ZLObjectBase* object)
{
    // A function-local static is computed on the first call and then reused, which matters because
    // each step of a chain walk comes through here.
    static const uint32_t hash = Crc32_String("[[Prototype]]");
    VariableListNode* node = FindInternal(object, "[[Prototype]]", hash);
    // A missing link and an explicit null link both give null, which ends a walk.
    return node && Value_Kind(node->value) == VALUE_OBJECT ? node->value.obj : nullptr;
}

const char* JS_ClassOf(ZLObjectBase* object)
{
    static const uint32_t hash = Crc32_String("[[Class]]");
    VariableListNode* node = FindInternal(object, "[[Class]]", hash);
    // The text is borrowed from the stored value and is null when the object has no class of its
    // own; classes are not looked up along the chain.
    return node ? Value_GetCString(node->value) : nullptr;
}

void* JS_NativePointer(const VariableListNode* node)
{
    // Without the native flag a pointer is treated as plain data and gives null, so it is not
    // called as a function. CopyOut drops that flag, so a copied property does not pass as native
    // either.
    const bool native = node && Value_Kind(node->value) == VALUE_PTR && (node->value.flags & VALUE_FLAG_NATIVE);
    return native ? node->value.ptr : nullptr;
}

void* JS_InternalPointer(ZLObjectBase* object, const char* name) { return JS_NativePointer(JS_FindNode(object, name)); }

// The text pointer is kept rather than copied, so it must outlive the JSName; the string literals
// below do.
JSName::JSName(const char* name) : text(name), hash(Crc32_String(name)) {}
// These hashes are computed during static initialisation, so the static initialisers of other
// source files must not depend on them.
const JSName g_JSNameCallScript("[[Call_Script]]");
const JSName g_JSNameCallCpp("[[Call_Cpp]]");
const JSName g_JSNameCallBuiltin("[[Call_Builtin]]");
const JSName g_JSNameScope("[[Scope]]");

VariableListNode* JS_FindNamed(ZLObjectBase* object, const JSName& name)
{
    return FindInternal(object, name.text, name.hash);
}

void* JS_PointerNamed(ZLObjectBase* object, const JSName& name)
{
    return JS_NativePointer(FindInternal(object, name.text, name.hash));
}

static void SetPrototypeLink(ZLObjectBase* object, ZLObjectBase* prototype)
{
    // A null prototype is written as a null property rather than left out, so a link node is there
    // in both cases.
    if (prototype) ZLObject_AddObjectProperty(object, "[[Prototype]]", prototype, 0);
    else ZLObject_AddNullProperty(object, "[[Prototype]]", 0);
}

void JS_Object_Construct(RValue& result, ZLObjectBase*, CInstance*, int, RValue*)
{
    Value_Release(result);
    Value_NewObject(result);
    ZLObjectBase* o = result.obj;
    SetPrototypeLink(o, g_ObjectPrototype);
    ZLObject_AddStringProperty(o, "[[Class]]", "Object", 0);
    ZLObject_AddBoolProperty(o, "[[Extensible]]", true, 0);
    // Having these three methods on the object itself lets the searches for them stop at the first
    // step. Objects made without them, such as library functions, take them from their prototype
    // chain.
    ZLObject_SetNativeMethod(o, "[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_Object_GetOwnProperty), 0);
    ZLObject_SetNativeMethod(o, "[[Delete]]", reinterpret_cast<void*>(&JS_Object_Delete), 0);
    ZLObject_SetNativeMethod(o, "[[DefineOwnProperty]]", reinterpret_cast<void*>(&JS_Object_DefineOwnProperty), 0);
}

bool JS_IsCallableObject(ZLObjectBase* object)
{
    // The presence of a node is enough; its pointer is not looked at.
    return JS_FindNamed(object, g_JSNameCallScript) || JS_FindNamed(object, g_JSNameCallCpp);
}

ZLObjectBase* JS_NewPrototypeObject(ZLObjectBase* owner)
{
    RValue v;
    Value_NewObject(v);
    // The enumerable flag is left out, so propertyIsEnumerable answers 0 for "constructor" while
    // scripts can still replace or delete it.
    ZLObject_AddObjectProperty(v.obj, "constructor", owner, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
    SetPrototypeLink(v.obj, g_ObjectPrototype);
    return v.obj;
}

ZLObjectBase* JS_NewAccessorPair()
{
    // Both halves start unset, so a pair with only a getter has no setter and JS_CanPut refuses
    // stores to it. objectKind marks it as a pair and not an ordinary object.
    ZLObjectBase* pair = ZLObject_New(2, VALUE_UNSET);
    pair->objectKind = ZLOBJECT_ACCESSOR_PAIR;
    return pair;
}

// ---------------------------------------------------------------------------------------------
// Reading

void JS_GetOwnProperty(ZLObjectBase* object, RValue& out, const char* name)
{
    // The walk looks for the method, not for the property. The native found on a prototype is
    // still called with the original object, so the answer concerns that object's own properties.
    ZLObjectBase* at = object;
    for (int depth = 0; at && depth < kMaxChain; ++depth) {
        if (VariableListNode* node = JS_FindNode(at, "[[GetOwnProperty]]")) {
            if (void* native = JS_NativePointer(node)) reinterpret_cast<JSGetOwnPropertyFn>(native)(object, out, name);
            return;
        }
        at = JS_PrototypeOf(at);
    }
    // No object on the chain has the method, so the property reads as missing.
    SetUnset(out);
}

void JS_Object_GetOwnProperty(ZLObjectBase* object, RValue& out, const char* name)
{
    SetUnset(out);
    if (!object) return;
    RValue* stored = StoredProperty(object, name);
    if (!stored) return;
    if (Value_IsAccessorPair(*stored)) {
        // The pair is copied to a local because the getter runs code that can change the object's
        // storage and leave stored dangling. out starts as undefined, because unset would tell
        // JS_GetProperty to search on.
        const RValue pair = *stored;
        Value_SetUndefined(out);
        JS_CallGetter(object, out, pair);
        return;
    }
    CopyOut(out, *stored);
}

void JS_GetProperty(ZLObjectBase* object, RValue& out, const char* name)
{
    SetUnset(out);
    // object moves up the chain in the loop, so the start is kept for getters.
    ZLObjectBase* const receiver = object;
    for (int depth = 0; object && depth < kMaxChain; ++depth, object = JS_PrototypeOf(object)) {
        // An inherited accessor runs its getter with the object the read started at, not with
        // the prototype that holds it.
        if (depth > 0) {
            if (RValue* stored = StoredProperty(object, name); stored && Value_IsAccessorPair(*stored)) {
                const RValue pair = *stored;
                Value_SetUndefined(out);
                JS_CallGetter(receiver, out, pair);
                return;
            }
        }
        JS_GetOwnProperty(object, out, name);
        // Only unset continues the walk. A property that holds undefined ends it and hides one of
        // the same name on a prototype.
        if (Value_Kind(out) != VALUE_UNSET) return;
    }
}

void JS_Get(ZLObjectBase* object, RValue& out, const char* name)
{
    JS_GetProperty(object, out, name);
    // The default own read has already run the getter. This handles a pair that another
    // [[GetOwnProperty]] hands back as it is.
    if (IsAbsent(out) || !Value_IsAccessorPair(out)) return;
    const RValue pair = out;
    Value_SetUndefined(out);
    JS_CallGetter(object, out, pair);
}

bool JS_CanPut(ZLObjectBase* object, const char* name)
{
    // The default own read yields an accessor's value, never the pair, so accessors are found
    // in storage first: otherwise a setter could never be reached through a store.
    RValue pair;
    // A store to an accessor is allowed exactly when it has a setter; the writable flag plays no
    // part.
    if (FindAccessor(object, name, pair)) return PairSlotSet(pair, 1);
    RValue own = Value_Unset();
    AttributeView(object, own, name);
    bool answer;
    if (IsAbsent(own)) {
        // A new property needs an extensible object. An inherited one then decides by its writable
        // flag, so a read-only value on a prototype blocks the store.
        answer = ZLObject_IsExtensible(object);
        if (JS_PrototypeOf(object)) {
            RValue inherited = Value_Unset();
            JS_GetProperty(object, inherited, name);
            if (!IsAbsent(inherited)) answer = (inherited.flags & VALUE_FLAG_WRITABLE) != 0;
            Value_Release(inherited);
        }
    } else {
        answer = (own.flags & VALUE_FLAG_WRITABLE) != 0;
    }
    Value_Release(own);
    return answer;
}

// ---------------------------------------------------------------------------------------------
// Defining and deleting

int JS_DefineOwnProperty(ZLObjectBase* object, const char* name, const RValue& descriptor, bool throwFlag)
{
    // As in JS_GetOwnProperty, the nearest method is called for the original object. If the chain
    // has none, or the nearest holds no native pointer, the default runs.
    ZLObjectBase* at = object;
    for (int depth = 0; at && depth < kMaxChain; ++depth, at = JS_PrototypeOf(at)) {
        if (VariableListNode* node = JS_FindNode(at, "[[DefineOwnProperty]]")) {
            if (void* native = JS_NativePointer(node))
                return reinterpret_cast<JSDefineOwnPropertyFn>(native)(object, name, descriptor, throwFlag);
            break;
        }
    }
    return JS_Object_DefineOwnProperty(object, name, descriptor, throwFlag);
}

int JS_Object_DefineOwnProperty(ZLObjectBase* object, const char* name, const RValue& descriptor, bool throwFlag)
{
    if (!object) return Reject(throwFlag);
    RValue current = Value_Unset();
    // The view keeps an accessor as a pair. A normal read would run the getter, and the checks
    // below would compare its result instead of the getter and setter.
    AttributeView(object, current, name);
    RValue extensibleValue = Value_Unset();
    // This is read along the chain, so an object without its own flag follows its prototype. If
    // none has it, the object counts as not extensible and new properties are refused.
    JS_GetProperty(object, extensibleValue, "[[Extensible]]");
    const bool extensible = Value_Kind(extensibleValue) == VALUE_REAL && extensibleValue.real > 0.5;
    Value_Release(extensibleValue);

    int status = JS_DEFINED;
    bool store = true;
    if (IsAbsent(current)) {
        // A property holding undefined counts as absent: its first definition.
        if (!extensible) status = Reject(throwFlag), store = false;
    } else if (Value_Kind(descriptor) == VALUE_UNSET) {
        // An unset descriptor asks for nothing, so the definition succeeds without a write.
        store = false;
    } else if (JS_SameValue(current, descriptor) && current.flags == descriptor.flags) {
        // Repeating the present value with the same flags succeeds even on a fixed property, which
        // is why this test comes before the refusals.
        store = false;
    } else {
        const bool configurable = current.flags & VALUE_FLAG_CONFIGURABLE;
        const bool currentData = JS_IsDataDescriptor(current), newData = JS_IsDataDescriptor(descriptor);
        // A descriptor with neither a value nor a getter or setter (undefined) is of neither
        // kind: over a fixed accessor it would replace the pair as much as a value would.
        const bool currentAccessor = Value_IsAccessorPair(current), newAccessor = Value_IsAccessorPair(descriptor);
        bool refuse = false;
        // A configurable property takes any change. The tests inside protect a fixed one, and each
        // can only turn refuse on.
        if (!configurable) {
            if (descriptor.flags & VALUE_FLAG_CONFIGURABLE) refuse = true;
            if ((descriptor.flags & VALUE_FLAG_ENUMERABLE) && !(current.flags & VALUE_FLAG_ENUMERABLE)) refuse = true;
            if (currentData != newData || currentAccessor != newAccessor) {
                refuse = true;
            } else if (currentData) {
                const bool writable = current.flags & VALUE_FLAG_WRITABLE;
                // A fixed property may lose its writable flag but not regain it. With only
                // WRITABLE set, storing 6 over 5 with flags 0 passes and makes it read-only; after
                // that, another value or the WRITABLE flag is refused.
                if (!writable && ((descriptor.flags & VALUE_FLAG_WRITABLE) || !JS_SameValue(current, descriptor))) refuse = true;
            } else {
                // Both accessor pairs: a fixed accessor keeps its getter and setter.
                ZLObjectBase* a = current.obj;
                ZLObjectBase* b = descriptor.obj;
                for (int32_t s = 0; s < 2; ++s) {
                    const RValue& x = a->slots[s];
                    const RValue& y = b->slots[s];
                    const bool xs = !IsAbsent(x), ys = !IsAbsent(y);
                    if (xs != ys || (xs && x.obj != y.obj)) refuse = true;
                }
            }
        }
        if (refuse) status = Reject(throwFlag), store = false;
    }
    // current is a counted copy, so releasing it leaves the property itself alone until
    // StoreDescriptor replaces it.
    Value_Release(current);
    if (store) StoreDescriptor(object, name, descriptor);
    return status;
}

void JS_Object_Delete(ZLObjectBase* object, RValue& out, const char* name, bool strict)
{
    Value_Release(out);
    // true is the answer unless something below prevents the deletion, so deleting from a null
    // object or deleting a missing name succeeds.
    out = Value_Bool(true);
    if (!object) return;
    int64_t index;
    const char* cls = JS_ClassOf(object);
    // Index names on arrays and arguments objects are settled in the element store and do not
    // reach the named properties below.
    if (JS_IsIndexName(name, index) && cls && (strcmp(cls, "Array") == 0 || strcmp(cls, "Arguments") == 0)) {
        ZLObjectBase* store = JS_ElementStoreOf(object);
        if (store && index < store->slotCount) {
            ZLObject_ReleaseSlot(store->slots[index]);
        } else {
            out = Value_Bool(false);
        }
        return;
    }
    VariableListNode* node = JS_FindNode(object, name);
    RValue* stored = node ? &node->value : NamedSlot(object, name);
    if (!stored || Value_Kind(*stored) == VALUE_UNSET) return;
    // The answer is false in both modes; strict mode raises the TypeError as well.
    if (!(stored->flags & VALUE_FLAG_CONFIGURABLE)) {
        if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        out = Value_Bool(false);
        return;
    }
    if (node) {
        // A node can be taken out of the list. A slot has a fixed place in the array, so it is set
        // to unset instead, which readers treat as missing.
        object->vars->Remove(node);
    } else {
        ZLObject_ReleaseSlot(*stored);
        *stored = Value_Unset();
    }
}

void JS_Delete(ZLObjectBase* object, RValue& out, const char* name, bool strict)
{
    ZLObjectBase* at = object;
    for (int depth = 0; at && depth < kMaxChain; ++depth, at = JS_PrototypeOf(at)) {
        if (VariableListNode* node = JS_FindNode(at, "[[Delete]]")) {
            if (void* native = JS_NativePointer(node)) {
                reinterpret_cast<JSDeleteFn>(native)(object, out, name, strict);
                return;
            }
            // A node without a native pointer ends the search, and the default deletion runs
            // instead of a method further up.
            break;
        }
    }
    JS_Object_Delete(object, out, name, strict);
}

void JS_Put(ZLObjectBase* object, const RValue& value, const char* name, bool throwFlag)
{
    if (!object) return;
    if (!JS_CanPut(object, name)) {
        if (throwFlag) JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue pair;
    if (FindAccessor(object, name, pair)) {
        // The setter runs with the object being stored to, even when a prototype holds the pair.
        // JS_CanPut has already made sure that there is a setter.
        JS_CallSetter(object, value, pair);
        return;
    }
    RValue own = Value_Unset();
    AttributeView(object, own, name);
    RValue descriptor = value;
    // An existing property keeps its attributes and a new one gets the ordinary variable flags.
    // Without this line, whatever flags the incoming value carries would become the property's
    // attributes.
    descriptor.flags = IsAbsent(own) ? VALUE_FLAGS_VARIABLE : own.flags;
    const bool existing = !IsAbsent(own);
    Value_Release(own);
    // An existing array property goes through the array's own store; a new name or index goes on
    // to JS_DefineOwnProperty.
    if (existing && JS_IsArrayObject(object)) {
        JS_Array_PutByName(object, descriptor, name);
        return;
    }
    // An arguments object's own read takes its elements from the element store, so an element
    // is written there (a named property of that name would never be read back), whether it
    // holds a value or the undefined of a missing argument, as the VM's obj[key] store does.
    if (IsArgumentsElement(object, name)) {
        JS_Arguments_Put(object, descriptor, name);
        return;
    }
    const int status = JS_DefineOwnProperty(object, name, descriptor, throwFlag);
    // JS_REJECT_THROW comes back only when throwFlag was set, so a refused store is silent
    // otherwise.
    if (status == JS_REJECT_THROW) JS_ThrowTypeError("NoMessage");
}

// ---------------------------------------------------------------------------------------------
// Descriptors and predicates

int JS_ToPropertyDescriptor(RValue& out, const RValue& value)
{
    // Returns 0 on success, 1 for a value that cannot be a descriptor, and JS_PENDING when a
    // field's getter threw. A value that is not an object leaves out untouched.
    if (Value_Kind(value) != VALUE_OBJECT || !value.obj) return 1;
    ZLObjectBase* o = value.obj;
    Value_Release(out);
    Value_SetUndefined(out);
    // The attributes are gathered here and written to out at the end, because storing the value or
    // creating the pair replaces out as a whole.
    uint32_t flags = 0;
    bool data = false;
    RValue field = Value_Unset();
    // A field's getter that throws ends the conversion: no later field is read, and the
    // caller passes the exception on instead of defining anything.
    bool thrown = false;
    auto read = [&](const char* fieldName) {
        if (thrown) return false;
        // field is reused for every read; JS_GetProperty releases what it held, so one release at
        // the end is enough.
        JS_GetProperty(o, field, fieldName);
        thrown = g_VMException.pending;
        return !thrown && Value_Kind(field) != VALUE_UNSET;
    };
    if (read("value")) {
        Value_Release(out);
        Value_CopyInto(out, field);
        data = true;
    }
    static const struct { const char* name; uint32_t flag; } kFlags[] = {
        {"enumerable", VALUE_FLAG_ENUMERABLE}, {"configurable", VALUE_FLAG_CONFIGURABLE}, {"writable", VALUE_FLAG_WRITABLE}};
    for (const auto& f : kFlags) {
        if (!read(f.name)) continue;
        if (JS_ToBoolean(field)) flags |= f.flag;
        // Naming writable at all, even as false, makes this a data descriptor, so { writable:
        // false, get: f } is refused below with status 1.
        if (f.flag == VALUE_FLAG_WRITABLE) data = true;
    }
    int status = 0;
    for (int32_t slot = 0; slot < 2 && status == 0; ++slot) {
        if (!read(slot == 0 ? "get" : "set")) continue;
        const bool callable = Value_Kind(field) == VALUE_OBJECT && JS_IsCallableObject(field.obj);
        // A getter or setter must be callable or undefined, and neither may be combined with value
        // or writable. An undefined one is accepted and leaves its half of the pair unset.
        if ((!callable && Value_Kind(field) != VALUE_UNDEFINED) || data) {
            status = 1;
            break;
        }
        // The pair is made by whichever of get and set comes first, and the other fills its second
        // half.
        if (!Value_IsAccessorPair(out)) {
            Value_Release(out);
            out = Value_Object(JS_NewAccessorPair());
        }
        if (callable) {
            out.obj->slots[slot].obj = field.obj;
            out.obj->slots[slot].flags = 0;
            out.obj->slots[slot].kind = VALUE_ACCESSOR;
        }
    }
    Value_Release(field);
    // After a failure out can hold a partly built descriptor, so the caller has to check the
    // status before defining anything with it.
    out.flags = flags;
    return thrown ? JS_PENDING : status;
}

void JS_FromPropertyDescriptor(RValue& out, const RValue& property)
{
    // out is released before property is read, so the caller must not pass the same value for
    // both.
    Value_Release(out);
    if (IsAbsent(property)) return;
    JS_Object_Construct(out, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* o = out.obj;
    auto define = [&](const char* name, RValue v) {
        v.flags = VALUE_FLAGS_VARIABLE;
        JS_DefineOwnProperty(o, name, v, false);
    };
    if (Value_IsAccessorPair(property)) {
        for (int32_t slot = 0; slot < 2; ++slot) {
            const RValue& f = property.obj->slots[slot];
            RValue v = Value_Undefined();
            // Inside a pair the function is stored with kind VALUE_ACCESSOR. It is wrapped as an
            // ordinary object value so that the script sees a function.
            if (!IsAbsent(f)) v = Value_Object(f.obj);
            define(slot == 0 ? "get" : "set", v);
        }
    } else {
        RValue v = property;
        v.flags |= VALUE_FLAGS_VARIABLE;
        JS_DefineOwnProperty(o, "value", v, false);
        // The attributes are read from property, not from v, whose flags have just been widened
        // for storing.
        define("writable", Value_Bool(property.flags & VALUE_FLAG_WRITABLE));
    }
    define("enumerable", Value_Bool(property.flags & VALUE_FLAG_ENUMERABLE));
    define("configurable", Value_Bool(property.flags & VALUE_FLAG_CONFIGURABLE));
}

bool JS_IsCallable(const RValue& value)
{
    switch (Value_Kind(value)) {
    case VALUE_REAL: case VALUE_STRING: case VALUE_UNDEFINED: case VALUE_UNSET:
    case VALUE_INT32: case VALUE_INT64: case VALUE_NULL: case VALUE_BOOL:
        return false;
    case VALUE_OBJECT: return value.obj && JS_IsCallableObject(value.obj);
    default:
        // A kind that is not listed above is reported as a runtime error and then counts as not
        // callable.
        Error_Runtime("unhandled type for JS_IsCallable");
        return false;
    }
}

bool JS_IsAccessor(const RValue& property) { return Value_IsAccessorPair(property); }

bool JS_IsDataDescriptor(const RValue& property)
{
    // A bare undefined is not a data descriptor here, even if the descriptor was meant to hold
    // undefined as its value.
    return !IsAbsent(property) && !Value_IsAccessorPair(property);
}

bool JS_IsGenericDescriptor(const RValue& property) { return Value_Kind(property) == VALUE_UNSET; }


// ES5's SameValue tells +0 from -0 and NaN from nothing; this engine's compares numbers by
// value (the three kinds as one type) and booleans by payload, which is strict equality.
bool JS_SameValue(const RValue& a, const RValue& b) { return JS_StrictEquals(a, b); }

void JS_NewLibraryFunction(RValue& out, BuiltinFn native, int32_t length, bool constructible)
{
    Value_Release(out);
    Value_NewObject(out);
    ZLObjectBase* f = out.obj;
    // The function gets no property methods of its own, so reads find [[GetOwnProperty]] through
    // this link; g_FunctionPrototype has to be set before library functions are made.
    SetPrototypeLink(f, g_FunctionPrototype);
    ZLObject_AddStringProperty(f, "[[Class]]", "Function", 0);
    ZLObject_AddBoolProperty(f, "[[Extensible]]", true, 0);
    // This node is also what makes JS_IsCallableObject answer true for the function.
    ZLObject_SetNativeMethod(f, "[[Call_Cpp]]", reinterpret_cast<void*>(native), 0);
    ZLObject_SetNativeMethod(f, "[[HasInstance]]", reinterpret_cast<void*>(&JS_Function_HasInstance), 0);
    // The default constructor makes a plain Object and does not run native.
    if (constructible) ZLObject_SetNativeMethod(f, "[[Construct]]", reinterpret_cast<void*>(&JS_Object_Construct), 0);
    ZLObject_AddRealProperty(f, "length", double(length), 0);
}

int JS_Function_HasInstance(ZLObjectBase* function, const RValue& value)
{
    // Returns 1 for an instance, 0 for none, and 2 when the function has no object in slot 0 to
    // compare with. A value that is not an object is 0 before the function is looked at.
    if (Value_Kind(value) != VALUE_OBJECT || !value.obj) return 0;
    if (!function || function->slotCount < 1 || Value_Kind(function->slots[0]) != VALUE_OBJECT) return 2;
    ZLObjectBase* target = function->slots[0].obj;
    // The walk begins at the value's prototype, so the target object is not an instance merely by
    // being the target itself.
    ZLObjectBase* at = JS_PrototypeOf(value.obj);
    for (int depth = 0; at && depth < kMaxChain; ++depth, at = JS_PrototypeOf(at)) {
        if (at == target) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Object.prototype natives

void JS_Object_Prototype_toString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // A null this object or one without a class gives "[object Object]"; class "Array" gives
    // "[object Array]".
    const char* cls = JS_ClassOf(SelfObject(self));
    std::string text = std::string("[object ") + (cls ? cls : "Object") + "]";
    Value_SetString(result, text.c_str());
}

void JS_Object_Prototype_valueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    Value_Release(result);
    result = Value_Object(SelfObject(self));
}

// The property name of a native's first argument; false after a thrown error.
static bool ArgumentName(RValue& name, int argc, RValue* args)
{
    // name is set on every path, so callers release it whether or not this succeeds. Only
    // JS_FAILED raises the TypeError here.
    name = Value_Unset();
    RValue argument = argc > 0 ? args[0] : Value_Undefined();
    const int status = JS_ToString(name, argument);
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    return status == JS_DONE && Value_Kind(name) == VALUE_STRING;
}

void JS_Object_Prototype_hasOwnProperty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue name;
    if (!ArgumentName(name, argc, args)) { Value_Release(name); return; }
    RValue own = Value_Unset();
    // The attribute view finds a stored accessor without running its getter, so asking whether a
    // property exists has no side effects there.
    AttributeView(SelfObject(self), own, Value_GetCString(name));
    // The comparison is with unset alone, so a property that holds undefined is still found.
    const bool found = Value_Kind(own) != VALUE_UNSET;
    Value_Release(own);
    Value_Release(name);
    Value_Release(result);
    result = Value_Bool(found);
}

void JS_Object_Prototype_propertyIsEnumerable(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue name;
    if (!ArgumentName(name, argc, args)) { Value_Release(name); return; }
    RValue own = Value_Unset();
    AttributeView(SelfObject(self), own, Value_GetCString(name));
    const bool enumerable = !IsAbsent(own) && (own.flags & VALUE_FLAG_ENUMERABLE);
    Value_Release(own);
    Value_Release(name);
    Value_Release(result);
    // The answer is the number 1 or 0, not a boolean as in hasOwnProperty.
    result = Value_Real(enumerable ? 1.0 : 0.0);
}

void JS_Object_Prototype_isPrototypeOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    bool found = false;
    if (argc > 0 && Value_Kind(args[0]) == VALUE_OBJECT && args[0].obj) {
        // Starting at the argument's prototype means that an object is not reported as its own
        // prototype.
        ZLObjectBase* at = JS_PrototypeOf(args[0].obj);
        for (int depth = 0; at && depth < kMaxChain && !found; ++depth, at = JS_PrototypeOf(at))
            found = at == SelfObject(self);
    }
    Value_Release(result);
    result = Value_Real(found ? 1.0 : 0.0);
}

// ---------------------------------------------------------------------------------------------

void DescriptorList::Append(const RValue& name, const RValue& descriptor)
{
    Node* node = new Node;
    // The node takes counted copies, so the caller keeps its own name and descriptor and still
    // releases them.
    Value_CopyInto(node->name, name);
    Value_CopyInto(node->descriptor, descriptor);
    node->next = nullptr;
    // The tail pointer keeps the order of the calls without walking the list; in an empty list the
    // node becomes the head as well.
    if (tail) tail->next = node;
    else head = node;
    tail = node;
    ++count;
}

void DescriptorList::Clear(int32_t mode)
{
    // Modes 1 and 3 release the values and free the nodes. Mode 2 frees the nodes but leaves the
    // counts to whoever took the values over. Any other mode frees nothing and only forgets the
    // list.
    if (mode == 1 || mode == 2 || mode == 3) {
        for (Node* node = head; node;) {
            // The link is read before the node is deleted.
            Node* next = node->next;
            if (mode != 2) {
                Value_Release(node->name);
                Value_Release(node->descriptor);
            }
            delete node;
            node = next;
        }
    }
    // This happens in every mode, so the list is empty and can be appended to again.
    head = tail = nullptr;
    count = 0;
}
