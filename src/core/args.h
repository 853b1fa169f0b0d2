// Argument getters: how a built-in reads its arguments and reports a wrong kind.
#pragma once
#include <cstdint>
#include "core/value.h"

// Every kind the getters accept, with the errors for the others. The inline getters below
// take the common real argument at once and hand everything else to these.
int32_t Arg_GetInt32Slow(RValue* args, int index);
int64_t Arg_GetInt64Slow(RValue* args, int index);
double Arg_GetRealSlow(RValue* args, int index);
bool Arg_GetBoolSlow(RValue* args, int index);

uint32_t Arg_GetUInt32(RValue* args, int index);
float Arg_GetFloat(RValue* args, int index);

// A finite real inside 32 bits truncates toward zero; everything else takes the slow path.
inline int32_t Arg_GetInt32(RValue* args, int index)
{
    const RValue& v = args[index];
    if (v.kind == VALUE_REAL && v.real > -2147483649.0 && v.real < 2147483648.0) return static_cast<int32_t>(v.real);
    return Arg_GetInt32Slow(args, index);
}

inline int64_t Arg_GetInt64(RValue* args, int index)
{
    const RValue& v = args[index];
    if (v.kind == VALUE_REAL && v.real > -9.2233720368547758e18 && v.real < 9.2233720368547758e18) return static_cast<int64_t>(v.real);
    return Arg_GetInt64Slow(args, index);
}

inline double Arg_GetReal(RValue* args, int index)
{
    const RValue& v = args[index];
    if (v.kind == VALUE_REAL && v.real - v.real == 0.0) return v.real;   // finite
    return Arg_GetRealSlow(args, index);
}

inline bool Arg_GetBool(RValue* args, int index)
{
    const RValue& v = args[index];
    if (v.kind == VALUE_REAL) return v.real > 0.5;
    return Arg_GetBoolSlow(args, index);
}
intptr_t Arg_GetPointer(RValue* args, int index);
// Borrowed text: belongs to the argument value. Undefined reads as null, quietly.
const char* Arg_GetString(RValue* args, int index);
