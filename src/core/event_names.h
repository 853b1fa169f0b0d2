// Names of events, keys and mouse events for error reports. The texts stay valid until the
// next call of the same function.
#pragma once
#include <cstdint>

const char* Event_GetDescription(int32_t type, int32_t number);
const char* Event_KeyName(int32_t code);
const char* Event_MouseName(int32_t number);
const char* Event_OtherName(int32_t number);
const char* Event_AsyncName(int32_t number);

// Names object indices for the " Step Event%s" form of type 4. Until the object table sets
// it, objects are named "<undefined>".
using ObjectNameFn = const char* (*)(int32_t index);
void Event_SetObjectNamer(ObjectNameFn namer);
