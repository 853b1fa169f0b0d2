// Calls of the object model that variable access needs: the getter and setter of an accessor pair.
#pragma once
#include "core/value.h"

struct ZLObjectBase;

// Object kind of an accessor pair.
constexpr int32_t ZLOBJECT_ACCESSOR_PAIR = 2;

void JS_CallGetter(ZLObjectBase* self, RValue& out, const RValue& accessor);
void JS_CallSetter(ZLObjectBase* self, const RValue& value, const RValue& accessor);
