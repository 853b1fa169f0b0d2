// Registered built-ins called by name from a benchmark, with the whole registry made on first
// use.
#pragma once
#include <vector>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/value.h"

inline BuiltinFn Bench_Builtin(const char* name)
{
    if (Function_Count() == 0) Builtins_RegisterAll();
    int id = Function_FindBuiltin(name);
    return id >= 0 ? Function_Entry(id)->function : nullptr;
}

// The built-in's result as a real.
inline double Bench_Call(const char* name, std::vector<RValue> args)
{
    RValue result = Value_Real(0);
    Bench_Builtin(name)(result, nullptr, nullptr, int(args.size()), args.data());
    return result.real;
}
