// The argument check that built-in families run first: the count and each argument's kind,
// reported as "Illegal argument count" / "Illegal argument type" (non-fatal) with a prefix.
#pragma once
#include "core/value.h"

// A real, bool or integer.
bool Arg_IsNumber(const RValue& v);
// Its number as a real (a bool's 0 or 1, an integer widened); 0 for any other kind.
double Arg_NumberOrZero(const RValue& v);
// kinds: one letter per argument, 'r' a number, 's' a string, '*' anything.
bool Args_Checked(int argc, const RValue* args, const char* kinds, const char* prefix = "");
