// The Function and Object constructors and prototypes, and the natives of their members.
#include <string>
#include <vector>
#include "core/variable_list.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_enum.h"
#include "script/js_stdlib.h"
#include "script/vm.h"
#include "world/instance.h"
#include "world/script_object.h"

namespace {

// The flags are 2 (configurable) plus 4 (writable), so 6: a member carrying them can be changed or
// redefined by scripts but does not show up when properties are enumerated.
constexpr uint32_t kMemberFlags = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

ZLObjectBase* SelfObject(CInstance* self) { return static_cast<ZLObjectBase*>(self); }

// Takes over value without adding a count, so the caller must not release it afterwards. The old
// content of result is released first.
void SetResult(RValue& result, const RValue& value)
{
    Value_Release(result);
    result = value;
}

// Serves as the call native of Function.prototype, so calling that object as a function yields
// undefined.
void MakeUndefined(RValue& result, CInstance*, CInstance*, int, RValue*) { SetResult(result, Value_Undefined()); }
void DoNothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
void ConstructNothing(RValue&, ZLObjectBase*, CInstance*, int, RValue*) {}

// The first argument as an object, or null after TypeError "NoMessage".
ZLObjectBase* RequireObject(int argc, RValue* args)
{
    // An object kind with a null pointer is refused too, so a caller that gets a non-null result
    // can use it without further checks. A caller that gets null has to return at once, because
    // the exception is already raised.
    if (argc < 1 || Value_Kind(args[0]) != VALUE_OBJECT || !args[0].obj) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return args[0].obj;
}

// The own property names of an object (every one, or the enumerable ones), in enumeration order.
std::vector<RValue> OwnNames(ZLObjectBase* object, int32_t filter)
{
    // The names are gathered in full before the caller does anything with them, so defining
    // properties or running getters later cannot disturb the iteration. The caller owns the
    // strings and has to hand them to NamesArray or ReleaseAll. A filter of 0 lists every name, 1
    // the enumerable ones.
    std::vector<RValue> names;
    PropertyIterator it;
    it.Init(object, filter);
    RValue name = Value_Undefined();
    while (it.Next(name)) {
        names.push_back(name);
        // The string now belongs to the vector. Resetting name keeps the next step of the iterator
        // from working on a value that is already owned elsewhere.
        name = Value_Undefined();
    }
    return names;
}

// Moves the names into a new array and leaves the vector empty, so the caller has nothing left to
// release.
void NamesArray(RValue& result, std::vector<RValue>& names)
{
    JS_NewArray(result, int64_t(names.size()));
    ZLObjectBase* store = JS_ElementStoreOf(result.obj);
    for (size_t i = 0; i < names.size(); ++i) {
        // A name goes into the element store when the slot exists there. The slot's former content
        // is released first, and the flags that came with the name are replaced by those of an
        // ordinary variable.
        if (store && int64_t(i) < store->slotCount) {
            ZLObject_ReleaseSlot(store->slots[i]);
            store->slots[i] = names[i];
            store->slots[i].flags = VALUE_FLAGS_VARIABLE;
        } else {
            // A name without a slot has no new owner, so it is released here; otherwise its string
            // would leak.
            Value_Release(names[i]);
        }
    }
    // A plain clear is enough, since each name has by now been either moved into the array or
    // released.
    names.clear();
}

void ReleaseAll(std::vector<RValue>& values)
{
    for (RValue& v : values) Value_Release(v);
    values.clear();
}

// The this object of call and apply: an object as it is, a primitive's wrapper, and in every
// other case the current global-scope object.
ZLObjectBase* ThisObject(int argc, RValue* args, RValue& wrapper)
{
    // A wrapper made for a primitive is stored in the caller's RValue, which still holds it while
    // the function runs. No argument, undefined, null and a failed conversion all fall through to
    // the global object below.
    if (argc > 0) {
        const RValue& v = args[0];
        if (Value_Kind(v) == VALUE_OBJECT && v.obj) return v.obj;
        if (JS_IsPrimitive(v) && Value_Kind(v) != VALUE_UNDEFINED && Value_Kind(v) != VALUE_NULL &&
            F_JS_ToObject(wrapper, v) == JS_DONE && Value_Kind(wrapper) == VALUE_OBJECT)
            return wrapper.obj;
    }
    return g_VMGlobalScope ? g_VMGlobalScope : g_GlobalObject;
}

// Clears attribute bits of every own property (seal, freeze), then makes O not extensible.
void Restrict(RValue& result, int argc, RValue* args, uint32_t cleared)
{
    // Reads each own property, masks its attribute bits and defines it again under the same name.
    // With flags 7, seal clears 2 and leaves 5, while freeze clears 6 and leaves 1, so the
    // property stays enumerable in both cases.
    ZLObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    std::vector<RValue> names = OwnNames(o, 0);
    for (const RValue& name : names) {
        const char* text = Value_GetCString(name);
        RValue d = Value_Unset();
        JS_GetOwnProperty(o, d, text);
        d.flags &= ~cleared;
        // The throw flag is set, so a refused redefinition comes back as JS_REJECT_THROW.
        // Properties handled before that point keep their reduced attributes, and the object's
        // extensibility is not touched.
        const int status = JS_Object_DefineOwnProperty(o, text, d, true);
        Value_Release(d);
        if (status == JS_REJECT_THROW) {
            ReleaseAll(names);
            JS_ThrowTypeError("NoMessage");
            return;
        }
    }
    ReleaseAll(names);
    // The property is added in case it is absent, then its node is written directly, so the value
    // ends up false whether or not the object already had one.
    ZLObject_AddBoolProperty(o, "[[Extensible]]", false, 0);
    if (VariableListNode* node = JS_FindNode(o, "[[Extensible]]")) node->value = Value_Bool(false);
    SetResult(result, Value_Object(o));
}

// isSealed and isFrozen: false as soon as an own enumerable property fails the test.
void TestRestricted(RValue& result, int argc, RValue* args, bool frozen)
{
    // One property that fails is enough to end the loop, after its value is released. With no
    // enumerable properties the loop decides nothing and the answer depends on extensibility
    // alone: an empty object that is still extensible gives false for both tests.
    ZLObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    std::vector<RValue> names = OwnNames(o, 1);
    bool restricted = true;
    for (const RValue& name : names) {
        RValue p = Value_Unset();
        JS_GetOwnProperty(o, p, Value_GetCString(name));
        const uint32_t kind = Value_Kind(p);
        if (p.flags & VALUE_FLAG_CONFIGURABLE) restricted = false;
        // An accessor pair is not judged by its writable bit, because it stores a getter and
        // setter instead of a value that could be overwritten.
        if (frozen && (p.flags & VALUE_FLAG_WRITABLE) && kind != VALUE_UNDEFINED && kind != VALUE_UNSET && !Value_IsAccessorPair(p))
            restricted = false;
        Value_Release(p);
        if (!restricted) break;
    }
    ReleaseAll(names);
    SetResult(result, Value_Bool(restricted && !ZLObject_IsExtensible(o)));
}

// Object.defineProperties on O (also the second step of Object.create); false after a throw.
bool DefineProperties(ZLObjectBase* o, const RValue& properties)
{
    // Works in two passes. The first reads and converts all descriptors into a list, the second
    // defines them. A malformed descriptor or a throwing getter is therefore found while O is
    // still unchanged. A refusal in the second pass stops there, and the properties defined before
    // it remain.
    RValue props = Value_Undefined();
    if (JS_ToObjectNoWrap(props, properties) != JS_DONE) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    DescriptorList list;
    std::vector<RValue> names = OwnNames(props.obj, 1);
    for (const RValue& name : names) {
        RValue v = Value_Unset();
        JS_Get(props.obj, v, Value_GetCString(name));
        // A getter that threw: its exception goes on, nothing is defined.
        int status = g_VMException.pending ? JS_PENDING : JS_DONE;
        // The names were collected up front, so a getter run for an earlier one may have removed
        // this property. Such a name is skipped.
        if (status == JS_DONE && Value_Kind(v) == VALUE_UNSET) continue;
        RValue d = Value_Undefined();
        if (status == JS_DONE) status = JS_ToPropertyDescriptor(d, v);
        Value_Release(v);
        if (status != JS_DONE) {
            Value_Release(d);
            list.Clear(1);
            ReleaseAll(names);
            // With JS_PENDING an exception is already on its way, and raising a TypeError here
            // would replace it. Only JS_FAILED, a value that is no descriptor object, needs a new
            // one.
            if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
            return false;
        }
        // Append makes counted copies, so the originals are released independently: d right below
        // and the names after the loop. Clear(1) later releases the copies together with the
        // nodes.
        list.Append(name, d);
        Value_Release(d);
    }
    ReleaseAll(names);
    for (DescriptorList::Node* n = list.head; n; n = n->next) {
        if (JS_DefineOwnProperty(o, Value_GetCString(n->name), n->descriptor, true) == JS_REJECT_THROW) {
            list.Clear(1);
            JS_ThrowTypeError("NoMessage");
            return false;
        }
    }
    list.Clear(1);
    return true;
}

// --- Object constructor functions ---

void GetPrototypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    // A null pointer means that the chain ends here, as it does for Object.prototype, whose
    // "[[Prototype]]" is a null property. Scripts then receive the value null, not undefined.
    ZLObjectBase* p = JS_PrototypeOf(o);
    if (p) SetResult(result, Value_Object(p));
    else {
        RValue null;
        null.v64 = 0;
        null.flags = 0;
        null.kind = VALUE_NULL;
        SetResult(result, null);
    }
}

void GetOwnPropertyDescriptor(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    RValue name = Value_Undefined();
    // A missing name is converted as undefined would be. The conversion can run script code, so a
    // pending exception is passed on unchanged and a plain failure raises the TypeError.
    const int status = JS_ToString(name, argc > 1 ? args[1] : Value_Undefined());
    if (status == JS_PENDING) return;
    if (status == JS_FAILED) return JS_ThrowTypeError("Could not convert property name to a string");
    RValue p = Value_Unset();
    JS_GetOwnProperty(o, p, Value_GetCString(name));
    Value_Release(name);
    Value_Release(result);
    Value_SetUndefined(result);
    JS_FromPropertyDescriptor(result, p);
    Value_Release(p);
}

void GetOwnPropertyNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (ZLObjectBase* o = RequireObject(argc, args)) {
        std::vector<RValue> names = OwnNames(o, 0);
        NamesArray(result, names);
    }
}

void Keys(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (ZLObjectBase* o = RequireObject(argc, args)) {
        std::vector<RValue> names = OwnNames(o, 1);
        NamesArray(result, names);
    }
}

void Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without an argument the kind counts as undefined, which is refused. Scripts must pass null
    // explicitly to get an object without a prototype.
    const uint32_t kind = argc > 0 ? Value_Kind(args[0]) : VALUE_UNDEFINED;
    if (!(kind == VALUE_OBJECT && args[0].obj) && kind != VALUE_NULL) return JS_ThrowTypeError("NoMessage");
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* made = result.obj;
    // For null a null pointer is stored, so JS_PrototypeOf finds no object and lookups end at the
    // new object itself.
    ZLObject_AddObjectProperty(made, "[[Prototype]]", kind == VALUE_OBJECT ? args[0].obj : nullptr, 0);
    // An explicit undefined is treated like an omitted second argument. The returned status is not
    // needed, as DefineProperties has already raised the exception when it fails.
    if (argc > 1 && Value_Kind(args[1]) != VALUE_UNDEFINED) DefineProperties(made, args[1]);
}

void DefineProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    RValue name = Value_Undefined();
    const int status = JS_ToString(name, argc > 1 ? args[1] : Value_Undefined());
    if (status == JS_PENDING) return;
    if (status == JS_FAILED) return JS_ThrowTypeError("NoMessage");
    RValue d = Value_Undefined();
    // The descriptor is converted before O is touched, so a bad one changes nothing. Both
    // temporaries are released on this path, and a TypeError is raised only if no getter has
    // thrown already.
    if (const int converted = JS_ToPropertyDescriptor(d, argc > 2 ? args[2] : Value_Undefined()); converted != JS_DONE) {
        Value_Release(name);
        Value_Release(d);
        if (converted == JS_FAILED) JS_ThrowTypeError("NoMessage");
        return;
    }
    const int defined = JS_DefineOwnProperty(o, Value_GetCString(name), d, true);
    // Name and descriptor are released before the outcome is examined, which covers the refused
    // and the successful case alike.
    Value_Release(name);
    Value_Release(d);
    if (defined == JS_REJECT_THROW) return JS_ThrowTypeError("NoMessage");
    SetResult(result, Value_Object(o));
}

void DefinePropertiesNative(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* o = RequireObject(argc, args);
    // On failure the exception is already raised and result is left as it was.
    if (o && DefineProperties(o, argc > 1 ? args[1] : Value_Undefined())) SetResult(result, Value_Object(o));
}

void Seal(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Restrict(result, argc, args, VALUE_FLAG_CONFIGURABLE); }
void Freeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Restrict(result, argc, args, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
}
void IsSealed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { TestRestricted(result, argc, args, false); }
void IsFrozen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { TestRestricted(result, argc, args, true); }

void PreventExtensions(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    // An existing node is overwritten and a new one is added only when none is found. Since the
    // lookup comes first, repeated calls simply store false again.
    if (VariableListNode* node = JS_FindNode(o, "[[Extensible]]")) node->value = Value_Bool(false);
    else ZLObject_AddBoolProperty(o, "[[Extensible]]", false, 0);
    SetResult(result, Value_Object(o));
}

// An object without "[[Extensible]]" counts as extensible, as everywhere else in the engine.
void IsExtensible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (ZLObjectBase* o = RequireObject(argc, args)) SetResult(result, Value_Bool(ZLObject_IsExtensible(o)));
}

void ToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // The method is looked up by name on the object, so a "toString" that a script has supplied or
    // that the object inherits is the one that runs, not necessarily the native of
    // Object.prototype.
    RValue f = Value_Unset();
    JS_GetProperty(SelfObject(self), f, "toString");
    if (!JS_IsCallable(f)) {
        Value_Release(f);
        return JS_ThrowTypeError("NoMessage");
    }
    if (Value_Kind(f) == VALUE_OBJECT) JS_Call(SelfObject(self), result, f.obj, 0, nullptr);
    Value_Release(f);
}

const JSMethod kObjectPrototypeMembers[] = {
    {"toString", &JS_Object_Prototype_toString, 0},
    {"toLocaleString", &ToLocaleString, 0},
    {"valueOf", &JS_Object_Prototype_valueOf, 0},
    {"hasOwnProperty", &JS_Object_Prototype_hasOwnProperty, 0},
    {"isPrototypeOf", &JS_Object_Prototype_isPrototypeOf, 0},
    {"propertyIsEnumerable", &JS_Object_Prototype_propertyIsEnumerable, 0},
};

// JS_InitObject installs these on the Object constructor itself, so scripts reach them as
// Object.keys and so on, while the table above goes onto the prototype that objects inherit from.
const JSMethod kObjectFunctions[] = {
    {"getPrototypeOf", &GetPrototypeOf, 1},
    {"getOwnPropertyDescriptor", &GetOwnPropertyDescriptor, 2},
    {"getOwnPropertyNames", &GetOwnPropertyNames, 1},
    {"create", &Create, 2},
    {"defineProperty", &DefineProperty, 3},
    {"defineProperties", &DefinePropertiesNative, 2},
    {"seal", &Seal, 1},
    {"freeze", &Freeze, 1},
    {"preventExtensions", &PreventExtensions, 1},
    {"isSealed", &IsSealed, 1},
    {"isFrozen", &IsFrozen, 1},
    {"isExtensible", &IsExtensible, 1},
    {"keys", &Keys, 1},
};

const JSMethod kFunctionPrototypeMembers[] = {
    {"toString", &JS_Function_Prototype_toString, 0},
    {"apply", &JS_Function_Prototype_apply, 1},
    {"call", &JS_Function_Prototype_call, 1},
    {"bind", &JS_Unimplemented, 0},
};

} // namespace

// Accepts only objects whose "[[Class]]" is exactly "Function" and returns the same fixed text for
// each of them, not their source. The null test must come first, because a std::string cannot be
// built from a null pointer.
void JS_Function_Prototype_toString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    const char* cls = JS_ClassOf(SelfObject(self));
    if (!cls || std::string(cls) != "Function") return JS_ThrowTypeError("NoMessage");
    RValue text = Value_Undefined();
    Value_SetString(text, "function () {}");
    SetResult(result, text);
}

// Copies the elements of an array-like object into a list, calls the function with it and releases
// the list afterwards. Any object with a numeric "length" will do, not just arrays; undefined or
// null as second argument means an empty list.
void JS_Function_Prototype_apply(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* function = SelfObject(self);
    if (!function || !JS_IsCallableObject(function)) return JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
    RValue wrapper = Value_Undefined();
    ZLObjectBase* thisObject = ThisObject(argc, args, wrapper);
    std::vector<RValue> list;
    const uint32_t kind = argc > 1 ? Value_Kind(args[1]) : VALUE_UNDEFINED;
    if (kind == VALUE_OBJECT && args[1].obj) {
        RValue length = Value_Unset();
        JS_Get(args[1].obj, length, "length");
        if (g_VMException.pending) return Value_Release(length);
        const uint32_t lk = Value_Kind(length);
        // A length of another kind, such as the string "3", is not converted and counts as 0.
        const double n = lk == VALUE_REAL || lk == VALUE_INT32 || lk == VALUE_INT64 ? JS_NumberValue(length) : 0.0;
        Value_Release(length);
        // Fractions are cut off, so 2.7 gives 2; negative numbers and NaN fail the first
        // comparison and give 0. Anything above the limit becomes limit plus one before the cast,
        // because converting a huge or infinite double to int64_t is undefined behaviour. The next
        // line then refuses it before any memory is reserved.
        const int64_t count = n >= 1.0 ? (n > double(JS_APPLY_MAX_ARGUMENTS) ? JS_APPLY_MAX_ARGUMENTS + 1 : int64_t(n)) : 0;
        if (count > JS_APPLY_MAX_ARGUMENTS) return JS_ThrowRangeError("Too many arguments to Function.prototype.apply");
        list.reserve(size_t(count));
        for (int64_t i = 0; i < count; ++i) {
            RValue element = Value_Undefined();
            JS_Get(args[1].obj, element, std::to_string(i).c_str());
            // Holes are passed on as undefined so that later arguments keep their positions:
            // length 3 with only elements 0 and 2 present still gives three arguments.
            if (Value_Kind(element) == VALUE_UNSET) element = Value_Undefined();
            // The element joins the list before the exception test, so ReleaseAll also covers the
            // value read last.
            list.push_back(element);
            // A getter that throws ends the call before the function runs.
            if (g_VMException.pending) return ReleaseAll(list);
        }
    } else if (kind != VALUE_UNDEFINED && kind != VALUE_NULL) {
        return JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
    }
    JS_Call(thisObject, result, function, int(list.size()), list.data());
    ReleaseAll(list);
}

void JS_Function_Prototype_call(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* function = SelfObject(self);
    if (!function || !JS_IsCallableObject(function)) return JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
    RValue wrapper = Value_Undefined();
    ZLObjectBase* thisObject = ThisObject(argc, args, wrapper);
    // The first argument is the this value and the rest are passed on in place, without a copy.
    // With three arguments the function receives two, starting at args + 1; with one or none it
    // receives a count of 0 and a null pointer.
    JS_Call(thisObject, result, function, argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
}

// Object called as a plain function: a usable argument is converted to an object, while undefined,
// null or no argument gives a new empty one. A conversion that ended with a pending exception is
// left alone, and only JS_FAILED raises the TypeError.
void JS_Object_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc > 0 && Value_Kind(args[0]) != VALUE_UNDEFINED && Value_Kind(args[0]) != VALUE_NULL) {
        if (JS_ToObjectCall(result, self, other, argc, args[0]) == JS_FAILED) JS_ThrowTypeError("NoMessage");
        return;
    }
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
}

// Object called with new: primitives are wrapped, and an object is returned as it is, so the
// script gets the same object and not a copy. Undefined, null and no argument lead to a new empty
// object.
void JS_Object_ConstructNew(RValue& result, ZLObjectBase*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) {
        switch (Value_Kind(args[0])) {
        case VALUE_REAL: case VALUE_STRING: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL:
            if (F_JS_ToObject(result, args[0]) != JS_DONE) JS_ThrowTypeError("Could not convert argument to new Object");
            return;
        case VALUE_OBJECT:
            SetResult(result, args[0]);
            return;
        default: break;
        }
    }
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
}

// Builds Function.prototype and the Function constructor and ties them to each other. It has to
// run before JS_InitObject, which links this prototype to Object.prototype only if
// g_FunctionPrototype is already set.
void JS_InitFunction()
{
    RValue v = Value_Undefined();
    JS_Object_Construct(v, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* prototype = v.obj;
    g_FunctionPrototype = prototype;
    ZLObject_AddStringProperty(prototype, "[[Class]]", "[[Function]]", 0);
    ZLObject_SetNativeMethod(prototype, "[[Call_Cpp]]", reinterpret_cast<void*>(&MakeUndefined), 0);
    ZLObject_AddRealProperty(prototype, "length", 0.0, 0);
    JS_DefineMethods(prototype, kFunctionPrototypeMembers);

    RValue made;
    Value_NewObject(made);
    ZLObjectBase* constructor = made.obj;
    // Function is itself a function, so its own "[[Prototype]]" is the same object that its
    // "prototype" member refers to.
    ZLObject_AddObjectProperty(constructor, "[[Prototype]]", prototype, 0);
    ZLObject_AddStringProperty(constructor, "[[Class]]", "Function", 0);
    ZLObject_AddBoolProperty(constructor, "[[Extensible]]", true, 0);
    ZLObject_SetNativeMethod(constructor, "[[Call_Cpp]]", reinterpret_cast<void*>(&DoNothing), 0);
    ZLObject_SetNativeMethod(constructor, "[[Construct]]", reinterpret_cast<void*>(&ConstructNothing), 0);
    ZLObject_SetNativeMethod(constructor, "[[HasInstance]]", reinterpret_cast<void*>(&JS_Function_HasInstance), 0);
    ZLObject_AddRealProperty(constructor, "length", 0.0, 0);
    // Slot 0 of a function object holds its "prototype" member. The constructor was just created
    // by Value_NewObject, and the slot is filled without releasing anything; the count check
    // guards against an object with no slots.
    if (constructor->slotCount > 0) {
        constructor->slots[0] = Value_Object(prototype);
        constructor->slots[0].flags = kMemberFlags;
    }
    ZLObject_AddObjectProperty(prototype, "constructor", constructor, 0);
    JS_DefineGlobal("Function", constructor);
}

// Creates the constructor first, because the prototype's "constructor" member needs it, then the
// prototype, and finally completes the constructor with its functions and its link back to the
// prototype.
void JS_InitObject()
{
    RValue c = Value_Undefined();
    // Created as not constructible because the "[[Construct]]" native is set by hand further down:
    // a call and a use with new run different functions here.
    JS_NewLibraryFunction(c, &JS_Object_Call, 0, false);
    ZLObjectBase* constructor = c.obj;

    RValue made;
    Value_NewObject(made);
    ZLObjectBase* prototype = made.obj;
    // The null here ends every prototype chain that reaches this object, so a lookup that arrives
    // without a match stops.
    ZLObject_AddNullProperty(prototype, "[[Prototype]]", kMemberFlags);
    ZLObject_AddStringProperty(prototype, "[[Class]]", "Object", 0);
    ZLObject_AddBoolProperty(prototype, "[[Extensible]]", true, 0);
    // Stored on the root prototype, these internal methods are found along the chain by objects
    // that have none of their own. An object or prototype nearer to the start of the chain can
    // override them.
    ZLObject_SetNativeMethod(prototype, "[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_Object_GetOwnProperty), 0);
    ZLObject_SetNativeMethod(prototype, "[[DefineOwnProperty]]", reinterpret_cast<void*>(&JS_Object_DefineOwnProperty), 0);
    ZLObject_SetNativeMethod(prototype, "[[Delete]]", reinterpret_cast<void*>(&JS_Object_Delete), 0);
    ZLObject_AddObjectProperty(prototype, "constructor", constructor, kMemberFlags);
    JS_DefineMethods(prototype, kObjectPrototypeMembers);
    g_ObjectPrototype = prototype;
    // Completes the chain from a function through Function.prototype to Object.prototype, which is
    // how functions come to inherit members such as hasOwnProperty.
    if (g_FunctionPrototype) ZLObject_AddObjectProperty(g_FunctionPrototype, "[[Prototype]]", prototype, 0);

    ZLObject_AddRealProperty(constructor, "length", 1.0, 0);
    JS_DefineMethods(constructor, kObjectFunctions);
    ZLObject_SetNativeMethod(constructor, "[[Construct]]", reinterpret_cast<void*>(&JS_Object_ConstructNew), 0);
    if (constructor->slotCount > 0) {
        // Unlike in JS_InitFunction, this object comes from JS_NewLibraryFunction, so whatever
        // that left in slot 0 is released before the shared prototype takes its place.
        ZLObject_ReleaseSlot(constructor->slots[0]);
        constructor->slots[0] = Value_Object(prototype);
        constructor->slots[0].flags = kMemberFlags;
    }
    // The previous value is released before it is replaced, so running the setup again does not
    // leave an old reference behind.
    Value_Release(g_JSObjectConstructor);
    g_JSObjectConstructor = Value_Object(constructor);
    JS_DefineGlobal("Object", constructor);
}
