// The set-ups of the standard library's objects (each in its own file) and the name of the error
// last thrown.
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
