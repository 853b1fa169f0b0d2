// Argument getters: how a built-in reads its arguments and reports a wrong kind.
#pragma once
#include <cstdint>
#include "core/value.h"

int32_t Arg_GetInt32(RValue* args, int index);
uint32_t Arg_GetUInt32(RValue* args, int index);
int64_t Arg_GetInt64(RValue* args, int index);
double Arg_GetReal(RValue* args, int index);
float Arg_GetFloat(RValue* args, int index);
bool Arg_GetBool(RValue* args, int index);
intptr_t Arg_GetPointer(RValue* args, int index);
// Borrowed text: belongs to the argument value. Undefined reads as null, quietly.
const char* Arg_GetString(RValue* args, int index);
