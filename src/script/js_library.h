// Small helpers shared by the natives of the standard library (Array, String, Number,
// Boolean, Math): the this object, missing arguments, and setting a result.
#pragma once
#include "core/value.h"
#include "world/instance.h"

inline ZLObjectBase* JSLib_Self(CInstance* self) { return static_cast<ZLObjectBase*>(self); }

// Argument i, or undefined when the call has fewer arguments.
inline RValue JSLib_Arg(int argc, RValue* args, int i) { return i < argc ? args[i] : Value_Undefined(); }

inline void JSLib_SetReal(RValue& result, double d)
{
    Value_Release(result);
    result = Value_Real(d);
}

inline void JSLib_SetBool(RValue& result, bool b)
{
    Value_Release(result);
    result = Value_Bool(b);
}

inline void JSLib_SetText(RValue& result, const char* text)
{
    RValue made = Value_Undefined();
    Value_SetString(made, text ? text : "");
    Value_Release(result);
    result = made;
}

inline const char* JSLib_Text(const RValue& v)
{
    const char* s = Value_Kind(v) == VALUE_STRING ? Value_GetCString(v) : nullptr;
    return s ? s : "";
}

// True while a thrown exception waits for its handler: a native returns at once.
bool JSLib_ExceptionPending();

// The prototypes of String and Number objects; null until the standard objects are set up.
extern ZLObjectBase* g_StringPrototype;
extern ZLObjectBase* g_NumberPrototype;

void JS_Array_Construct(RValue& result, ZLObjectBase* function, CInstance* other, int argc, RValue* args);
void JS_Array_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_FromCharCode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_GetOwnProperty(ZLObjectBase* object, RValue& out, const char* name);
// ToUint16: 0 for NaN, zeros and infinities, else the truncated number modulo 2^16.
int JS_ToUint16(double& out, const RValue& value);
void JS_Number_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Math.pow with the script rules for NaN, infinities and zeros before the C library's pow.
double JS_Math_Pow(double x, double y);
void JS_Boolean_Prototype_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Boolean_Prototype_valueOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Array.prototype natives of the generic and store methods.
#define JS_ARRAY_NATIVE(name) void JS_Array_Prototype_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
JS_ARRAY_NATIVE(join)
JS_ARRAY_NATIVE(toLocaleString)
JS_ARRAY_NATIVE(pop)
JS_ARRAY_NATIVE(push)
JS_ARRAY_NATIVE(reverse)
JS_ARRAY_NATIVE(shift)
JS_ARRAY_NATIVE(concat)
JS_ARRAY_NATIVE(slice)
JS_ARRAY_NATIVE(splice)
JS_ARRAY_NATIVE(sort)
JS_ARRAY_NATIVE(every)
JS_ARRAY_NATIVE(some)
JS_ARRAY_NATIVE(forEach)
JS_ARRAY_NATIVE(map)
JS_ARRAY_NATIVE(filter)
JS_ARRAY_NATIVE(reduce)
JS_ARRAY_NATIVE(reduceRight)
#undef JS_ARRAY_NATIVE

// The text of a finite number in a radix from 2 to 36, as Number.prototype.toString writes it.
#include <string>
std::string JS_NumberToRadix(double x, int radix);
