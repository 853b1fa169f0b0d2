// The object model's conversions and comparisons as the VM handlers use them in modes 1 and 2,
// and the handlers' object-model paths.
#pragma once
#include "script/js_convert.h"
#include "script/vm.h"

// Status results: 0 done, 1 failed (the caller throws a TypeError), 2 an exception is pending.
enum : int { JS_DONE = 0, JS_FAILED = 1, JS_PENDING = 2 };

bool JS_ToBoolean(const RValue& value);
int JS_ToInt32(RValue& out, const RValue& value);
int JS_ToUint32(RValue& out, const RValue& value);
int JS_ToString(RValue& out, const RValue& value);
int F_JS_ToPrimitive(RValue& out, const RValue& value, int hint);
bool JS_StrictEquals(const RValue& a, const RValue& b);
int JS_Equals(double& out, const RValue& a, const RValue& b);
int JS_RelationalCompare(RValue& out, const RValue& x, const RValue& y, bool leftFirst);
void JS_GetProperty(ZLObjectBase* object, RValue& out, const char* name);
void JS_ThrowTypeError(const char* message);
void JS_ThrowReferenceError(const char* message);

uint8_t* VM_ConvObjectModel(uint32_t word, uint8_t* sp, VMContext* context);
