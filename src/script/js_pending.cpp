#include "script/js_pending.h"
#include "script/js_convert.h"

const char* g_JSThrownErrorName = nullptr;

// not built yet: Array.prototype and the Array constructor.
void JS_InitArray() {}
// not built yet: String.prototype and the String constructor.
void JS_InitString() {}
// not built yet: the Math object.
void JS_InitMath() {}
// not built yet: Number.prototype and the Number constructor.
void JS_InitNumber() {}

// not built yet: Number and String objects; until they exist ToObject of a number or a string
// fails.
void JS_Number_Construct(RValue&, ZLObjectBase*, CInstance*, int, RValue*) {}
void JS_String_Construct(RValue&, ZLObjectBase*, CInstance*, int, RValue*) {}
