// The Error prototypes' toString and the RegExp object, which this engine does not implement:
// every RegExp call throws ReferenceError "unimplemented function".
#pragma once
#include "core/value.h"

struct ZLObjectBase;
struct CInstance;

extern ZLObjectBase* g_RegExpPrototype;

// toString of every Error prototype: "name: message", or whichever of the two is not empty.
void JS_Error_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
