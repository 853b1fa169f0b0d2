// Calls into external libraries (.so files of the game bundle) by defined function id.
#pragma once
#include <cstdint>
#include "core/value.h"

// The most values an external function takes.
constexpr int EXTERNAL_MAX_ARGS = 16;
// The block of values external_call copies its arguments into.
constexpr int EXTERNAL_CALL_BLOCK = 17;

// Defines a function of a library: its id (500000 and up), or -1. stringArgs[i] tells whether
// argument i is a text.
int32_t External_Define(const char* library, const char* function, int32_t callType, int32_t argCount,
                        const bool* stringArgs, bool stringResult);
// Calls a defined function with count values; result gets its answer (real 0 on failure).
void External_Call(int32_t id, int32_t count, RValue* args, RValue& result);
void External_Free(const char* library);
