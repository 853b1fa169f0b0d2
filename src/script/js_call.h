// Calls of the object model: a function object called with a this value and arguments, and the
// getter and setter of an accessor pair.
#pragma once
#include "core/value.h"

struct ZLObjectBase;

// Object kind of an accessor pair.
constexpr int32_t ZLOBJECT_ACCESSOR_PAIR = 2;

// Calls the function object; 2 when an exception is pending on return, else 0. A function with
// no call form leaves result unchanged.
int JS_Call(ZLObjectBase* self, RValue& result, ZLObjectBase* function, int argc, RValue* args);
// 1 when value is not an object, else JS_Call.
int JS_CallValue(ZLObjectBase* self, RValue& result, const RValue& value, int argc, RValue* args);
// Act only on an accessor pair (an object value of object kind 2). out is released first.
void JS_CallGetter(ZLObjectBase* self, RValue& out, const RValue& accessor);
void JS_CallSetter(ZLObjectBase* self, const RValue& value, const RValue& accessor);
// True for an object value whose object is an accessor pair.
bool Value_IsAccessorPair(const RValue& v);
