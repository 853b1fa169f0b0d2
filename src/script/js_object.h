// Script objects of the object model: internal properties, the internal methods ([[Get]],
// [[DefineOwnProperty]], [[Delete]] ...), property descriptors and the natives of
// Object.prototype that sit directly on them.
//
// A property is one RValue: payload and kind are the value, the flags word the attributes
// (1 enumerable, 2 configurable, 4 writable). An accessor property holds an object of kind
// ZLOBJECT_ACCESSOR_PAIR whose slot 0 is the getter and slot 1 the setter (kind 11 each).
#pragma once
#include <cstdint>
#include "core/builtins.h"
#include "core/value.h"
#include "script/js_call.h"
#include "world/script_object.h"

// Internal-method natives as the internal properties hold them.
using JSGetOwnPropertyFn = void (*)(ZLObjectBase* object, RValue& out, const char* name);
using JSDefineOwnPropertyFn = int (*)(ZLObjectBase* object, const char* name, const RValue& descriptor, bool throwFlag);
using JSDeleteFn = void (*)(ZLObjectBase* object, RValue& out, const char* name, bool strict);
using JSConstructFn = void (*)(RValue& result, ZLObjectBase* function, CInstance* other, int argc, RValue* args);
// 0 false, 1 true, 2 the function's prototype is not an object.
using JSHasInstanceFn = int (*)(ZLObjectBase* function, const RValue& value);

// Results of [[DefineOwnProperty]].
enum : int { JS_REJECT = 0, JS_DEFINED = 1, JS_REJECT_THROW = 2 };

// The standard prototypes; null until the standard objects are set up.
extern ZLObjectBase* g_ObjectPrototype;
extern ZLObjectBase* g_FunctionPrototype;
extern ZLObjectBase* g_ArrayPrototype;

// The node of an object's named list, or null (no list made).
VariableListNode* JS_FindNode(ZLObjectBase* object, const char* name);
// The object of an object's "[[Prototype]]", or null when absent or not an object.
ZLObjectBase* JS_PrototypeOf(ZLObjectBase* object);
// The text of an object's "[[Class]]", or null.
const char* JS_ClassOf(ZLObjectBase* object);
// The pointer of a node the engine stored it in (VALUE_FLAG_NATIVE), or null: an absent node,
// another kind, or a pointer game code made or copied.
void* JS_NativePointer(const VariableListNode* node);
// An internal property's pointer as JS_NativePointer gives it.
void* JS_InternalPointer(ZLObjectBase* object, const char* name);

// A property name with its hash worked out once, for the names read on every call.
struct JSName {
    const char* text;
    uint32_t hash;
    explicit JSName(const char* name);
};
extern const JSName g_JSNameCallScript;   // "[[Call_Script]]"
extern const JSName g_JSNameCallCpp;      // "[[Call_Cpp]]"
extern const JSName g_JSNameCallBuiltin;  // "[[Call_Builtin]]": the table index of a built-in's
extern const JSName g_JSNameScope;        // "[[Scope]]"
// JS_FindNode and JS_InternalPointer for such a name.
VariableListNode* JS_FindNamed(ZLObjectBase* object, const JSName& name);
void* JS_PointerNamed(ZLObjectBase* object, const JSName& name);

void JS_Object_Construct(RValue& result, ZLObjectBase* function, CInstance* other, int argc, RValue* args);
bool JS_IsCallableObject(ZLObjectBase* object);
// A new object that serves as a constructor's prototype: "constructor" = owner (flags 6),
// "[[Prototype]]" Object.prototype.
ZLObjectBase* JS_NewPrototypeObject(ZLObjectBase* owner);
// A new accessor pair with both slots unset (not in the object pool; released by deletion).
ZLObjectBase* JS_NewAccessorPair();

void JS_GetOwnProperty(ZLObjectBase* object, RValue& out, const char* name);
void JS_Object_GetOwnProperty(ZLObjectBase* object, RValue& out, const char* name);
void JS_GetProperty(ZLObjectBase* object, RValue& out, const char* name);
void JS_Get(ZLObjectBase* object, RValue& out, const char* name);
bool JS_CanPut(ZLObjectBase* object, const char* name);
int JS_DefineOwnProperty(ZLObjectBase* object, const char* name, const RValue& descriptor, bool throwFlag);
int JS_Object_DefineOwnProperty(ZLObjectBase* object, const char* name, const RValue& descriptor, bool throwFlag);
void JS_Object_Delete(ZLObjectBase* object, RValue& out, const char* name, bool strict);
// The dispatching delete: the "[[Delete]]" found along the chain, else the default.
void JS_Delete(ZLObjectBase* object, RValue& out, const char* name, bool strict);
// [[Put]]: throws TypeError "NoMessage" on a refused store when throwFlag is set.
void JS_Put(ZLObjectBase* object, const RValue& value, const char* name, bool throwFlag);

// 0 done, 1 not a descriptor object, 2 a getter of one of its fields threw (pending).
int JS_ToPropertyDescriptor(RValue& out, const RValue& value);
void JS_FromPropertyDescriptor(RValue& out, const RValue& property);

bool JS_IsCallable(const RValue& value);
bool JS_IsAccessor(const RValue& property);
bool JS_IsDataDescriptor(const RValue& property);
bool JS_IsGenericDescriptor(const RValue& property);
bool JS_SameValue(const RValue& a, const RValue& b);
int JS_Function_HasInstance(ZLObjectBase* function, const RValue& value);

// A native library function: "[[Call_Cpp]]" native, "length" length, "[[Construct]]" only
// when constructible. out becomes the function object.
void JS_NewLibraryFunction(RValue& out, BuiltinFn native, int32_t length, bool constructible);

// Object.prototype natives.
void JS_Object_Prototype_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_Prototype_valueOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_Prototype_hasOwnProperty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_Prototype_isPrototypeOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_Prototype_propertyIsEnumerable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The (name, descriptor) pairs that Object.defineProperties collects before defining them.
struct DescriptorList {
    struct Node {
        RValue name;
        RValue descriptor;
        Node* next;
    };
    Node* head = nullptr;
    Node* tail = nullptr;
    int32_t count = 0;
    int32_t disposalMode = 1;

    // Appends counted copies of both values.
    void Append(const RValue& name, const RValue& descriptor);
    // 1 and 3 release both values and free the node, 2 frees the node alone, any other mode
    // leaves the nodes to their owner; the list is empty afterwards in every mode.
    void Clear(int32_t mode);
    void Clear() { Clear(disposalMode); }
};
