// Conversions and comparisons of the script object model (ES5 clause 9 and 11.8-11.9) over
// RValue, and the small numeric natives that are pure conversions.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/value.h"

struct ZLObjectBase;
struct CInstance;

// Status results: 0 done, 1 failed (the caller throws a TypeError), 2 an exception is pending.
enum : int { JS_DONE = 0, JS_FAILED = 1, JS_PENDING = 2 };
// ToPrimitive hints (0, 7 and 10 also ask for a number; any other value is no hint).
enum : int { JS_HINT_NUMBER = 0, JS_HINT_STRING = 1, JS_HINT_NONE = 99 };

// The engine's NaN: every bit but the sign set.
double JS_NaN();

// The value of a number of any of the three number kinds (the payload of other kinds).
double JS_NumberValue(const RValue& v);

bool JS_ToBoolean(const RValue& value);
// ToNumber: out becomes a real.
int JS_ToNumber(RValue& out, const RValue& value);
double JS_ToInteger(const RValue& value);
int JS_ToInt32(RValue& out, const RValue& value);
int JS_ToUint32(RValue& out, const RValue& value);
// out becomes a string.
int JS_ToString(RValue& out, const RValue& value);
int F_JS_ToPrimitive(RValue& out, const RValue& value, int hint);
int JS_Object_DefaultValue(ZLObjectBase* object, RValue& out, int hint);
int F_JS_ToObject(RValue& out, const RValue& value);
int JS_ToObjectCall(RValue& result, CInstance* self, CInstance* other, int argc, const RValue& value);
int JS_ToObjectNoWrap(RValue& out, const RValue& value);
bool JS_IsPrimitive(const RValue& value);
bool JS_IsNonFinite(double real);
bool Real_IsPositiveSign(double real);

bool JS_StrictEquals(const RValue& a, const RValue& b);
// out: 1.0 true, 0.0 false.
int JS_Equals(double& out, const RValue& a, const RValue& b);
// out: the real 1.0 or 0.0, or undefined.
int JS_RelationalCompare(RValue& out, const RValue& x, const RValue& y, bool leftFirst);

bool JS_IsWhiteSpace(uint32_t codepoint);
int JS_DigitValue(uint32_t character, int radix);
bool JS_IsDigitInRadix(uint32_t character, int radix);
// Radix digits of Number.prototype.toString: buffer holds at least JS_RADIX_BUFFER bytes.
constexpr size_t JS_RADIX_BUFFER = 1280;
void JS_IntegerToRadix(double value, int radix, char* buffer);
void JS_FractionToRadix(double value, int radix, char* buffer);

// Natives: the global "isNaN" and "isFinite", Math "random".
void JS_Global_isNaN(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_isFinite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_random(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The wrappers that ToObject makes (Boolean, Number and String objects).
void JS_Boolean_Construct(RValue& result, ZLObjectBase* function, CInstance* other, int argc, RValue* args);
void JS_Number_Construct(RValue& result, ZLObjectBase* function, CInstance* other, int argc, RValue* args);
void JS_String_Construct(RValue& result, ZLObjectBase* function, CInstance* other, int argc, RValue* args);

void JS_ThrowTypeError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
