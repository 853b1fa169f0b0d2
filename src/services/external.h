// Calls into external libraries (.so files of the game bundle) by defined function index.
#pragma once
#include <cstdint>
#include <string>
#include "core/value.h"

// The most values an external function takes.
constexpr int EXTERNAL_MAX_ARGS = 16;
// The block of values external_call copies its arguments into.
constexpr int EXTERNAL_CALL_BLOCK = 17;

// Defines a function of a library of the game's bundle: the record's index, or -1.
// stringArgs[i] tells whether argument i is a text. More than 16 arguments, or a text anywhere
// among more than four, is refused. A library name ending ".dll" is looked up as the same name
// ending ".so".
int32_t External_Define(const char* library, const char* function, int32_t callType, int32_t argCount,
                        const bool* stringArgs, bool stringResult);
// Calls a defined function with count values; result gets its answer (real 0 on failure and
// with "-ext").
void External_Call(int32_t index, int32_t count, RValue* args, RValue& result);
// Unloads the library whose resolved path is exactly `library`; its functions then do nothing.
void External_Free(const char* library);

// Where a library name of the game would load from: the absolute path inside the bundle folder,
// or "" when the name is refused (absolute, "..", in the save area, a link out of the bundle,
// or missing). *why gets the reason of a refusal.
std::string External_ResolveLibrary(const char* name, std::string* why = nullptr);

// Introspection for tests: the defined count, and a record's decorated-name flag.
int32_t External_Count();
bool External_IsDecorated(int32_t index);
// Forgets every record (their libraries stay loaded until the process ends).
void External_Reset();
// Moves the maps and events that library threads staged into the ds tables and the event list
// (the async pass does this each step).
void External_PumpStaged();
