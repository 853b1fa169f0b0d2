// The prototypes that the object-model natives lean on (Object.prototype with its natives,
// Function.prototype, Array.prototype with the store natives), made the way the standard
// set-up makes them, for tests and tools that run before that set-up exists.
#pragma once
#include "script/js_array.h"
#include "script/js_object.h"

// Wraps the native in a function value and stores it on the object under the name. Only the
// configurable and writable flags are given, so scripts can replace or delete the method.
inline void JSProto_DefineMethod(ZLObjectBase* object, const char* name, BuiltinFn native, int32_t length)
{
    RValue f = Value_Undefined();
    JS_NewLibraryFunction(f, native, length, false);
    // Set once the function value is filled in and before the define call, which receives the
    // flags as part of f.
    f.flags = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    JS_DefineOwnProperty(object, name, f, false);
}

// Object.prototype comes first, and each new object's pointer is copied out of v before v is
// reused for the next.
inline void JSProto_SetUp()
{
    RValue v = Value_Undefined();
    // Cleared first, so the object made next cannot pick up a prototype left from an earlier
    // set-up.
    g_ObjectPrototype = nullptr;
    JS_Object_Construct(v, nullptr, nullptr, 0, nullptr);
    g_ObjectPrototype = v.obj;
    JSProto_DefineMethod(g_ObjectPrototype, "toString", &JS_Object_Prototype_toString, 0);
    JSProto_DefineMethod(g_ObjectPrototype, "valueOf", &JS_Object_Prototype_valueOf, 0);
    JSProto_DefineMethod(g_ObjectPrototype, "hasOwnProperty", &JS_Object_Prototype_hasOwnProperty, 1);
    JSProto_DefineMethod(g_ObjectPrototype, "isPrototypeOf", &JS_Object_Prototype_isPrototypeOf, 1);
    JSProto_DefineMethod(g_ObjectPrototype, "propertyIsEnumerable", &JS_Object_Prototype_propertyIsEnumerable, 1);
    JS_Object_Construct(v, nullptr, nullptr, 0, nullptr);
    g_FunctionPrototype = v.obj;
    ZLObject_AddStringProperty(g_FunctionPrototype, "[[Class]]", "Function", 0);
    JS_Object_Construct(v, nullptr, nullptr, 0, nullptr);
    g_ArrayPrototype = v.obj;
    // This class text carries its own brackets, unlike the plain "Function" above.
    ZLObject_AddStringProperty(g_ArrayPrototype, "[[Class]]", "[[Array]]", 0);
    JSProto_DefineMethod(g_ArrayPrototype, "indexOf", &JS_Array_Prototype_indexOf, 1);
    JSProto_DefineMethod(g_ArrayPrototype, "lastIndexOf", &JS_Array_Prototype_lastIndexOf, 1);
    JSProto_DefineMethod(g_ArrayPrototype, "unshift", &JS_Array_Prototype_unshift, 1);
    JSProto_DefineMethod(g_ArrayPrototype, "toString", &JS_Array_Prototype_toString, 0);
}

// Forgets the three pointers without releasing the objects, so values that still refer to them are
// not left dangling by this call.
inline void JSProto_TearDown()
{
    g_ObjectPrototype = g_FunctionPrototype = g_ArrayPrototype = nullptr;
}
