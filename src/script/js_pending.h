// Parts of the standard library that later work adds: their set-ups and the wrappers ToObject
// makes for numbers and strings. Each body here is a placeholder until then.
#pragma once
#include "core/value.h"

struct ZLObjectBase;
struct CInstance;

// The name of the error type last thrown by the engine (tools that report it).
extern const char* g_JSThrownErrorName;

void JS_InitArray();
void JS_InitString();
void JS_InitMath();
void JS_InitNumber();
void JS_InitDate();
void JS_InitRegExp();
void JS_InitJSON();
