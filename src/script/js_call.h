// Calls of the object model: a function object called with a this value and arguments, and the
// getter and setter of an accessor pair.
#pragma once
#include "core/builtins.h"
#include "core/value.h"
#include "core/variables.h"

struct ZLObjectBase;
struct CInstance;
struct CScript;

// Object kind of an accessor pair.
constexpr int32_t ZLOBJECT_ACCESSOR_PAIR = 2;

// Calls the function object; 2 when an exception is pending on return, else 0. A function with
// no call form leaves result unchanged.
int JS_Call(ZLObjectBase* self, RValue& result, ZLObjectBase* function, int argc, RValue* args);
// One function object called many times by library code (a sort's comparison, an array
// callback): what each call would look up on the function, looked up once. The function's call
// form, closure and "length" cannot change (they are neither writable nor configurable).
struct JSPreparedCall {
    ZLObjectBase* function = nullptr;
    CScript* script = nullptr;      // a script function
    BuiltinFn native = nullptr;     // else a native one; neither: no call form
    int32_t builtin = -1;           // the native's index in the built-in table, if it is one
    ZLObjectBase* scope = nullptr;  // the closure of a script function
    int64_t length = 0;             // its "length", at most 65,535
};
void JS_PrepareCall(JSPreparedCall& call, ZLObjectBase* function);
// The index in the built-in table of the built-in a function object holds; -1 for any other.
int32_t JS_BuiltinIndex(ZLObjectBase* function);
// JS_Call of the prepared function.
int JS_CallPrepared(const JSPreparedCall& call, ZLObjectBase* self, RValue& result, int argc, RValue* args);
// 1 when value is not an object, else JS_Call.
int JS_CallValue(ZLObjectBase* self, RValue& result, const RValue& value, int argc, RValue* args);
// Act only on an accessor pair (an object value of object kind 2). out is released first.
void JS_CallGetter(ZLObjectBase* self, RValue& out, const RValue& accessor);
void JS_CallSetter(ZLObjectBase* self, const RValue& value, const RValue& accessor);
// True for an object value whose object is an accessor pair.
bool Value_IsAccessorPair(const RValue& v);

// The arguments object of a call: class "Arguments", "length" the count, elements copies of the
// arguments (flags 7) in its element store, "callee" the function unless strict.
void JS_CreateArgumentsObject(RValue& out, ZLObjectBase* function, int argc, RValue* args, bool strict);
// Arguments objects and locals of finished calls kept for the next calls (calls from library
// code of functions that only read their arguments object): the collection drops them (they
// are unreached, so it frees them); the count is for tests.
void JS_FlushSpareArguments();
// Functions made over a run's locals so far (each keeps those locals alive).
extern uint64_t g_JSScopeCaptures;
int32_t JS_SpareArgumentsCount();
void JS_Arguments_GetOwnProperty(ZLObjectBase* object, RValue& out, const char* name);
void JS_Arguments_Put(ZLObjectBase* object, const RValue& value, const char* name);

// A script function object over a script, closing over scope (null: none).
void JS_NewScriptFunction(RValue& result, CScript* script, ZLObjectBase* scope);
// "[[Construct]]" of script functions: a new object linked to the function's prototype slot,
// the script run with it as this; the new object is the result whatever the script returns.
void JS_Function_Construct(RValue& result, ZLObjectBase* function, CInstance* other, int argc, RValue* args);
// A function object over a built-in variable's getter (length 0) or setter (length 1).
ZLObjectBase* JS_NewNativeFunction(void* getterOrSetter, int32_t length);
// An accessor pair over a built-in variable's getter and setter (either may be null).
ZLObjectBase* JS_NewNativeAccessor(VariableGetter getter, VariableSetter setter);
