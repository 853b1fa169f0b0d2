// Conversions of the script object model (ES5 clause 9) over RValue.
#pragma once
#include "core/value.h"

// ToNumber: out becomes a real. Returns 0 done, 1 failed, 2 an exception is pending.
int JS_ToNumber(RValue& out, const RValue& value);
