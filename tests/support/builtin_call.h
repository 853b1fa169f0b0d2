// Calls registered built-ins in-process by name, with runtime errors captured instead of
// ending the test, for tests of whole built-in families.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/value.h"
#include "script/errors.h"

struct BuiltinCaller {
    static inline std::vector<std::string> errors;

    BuiltinCaller()
    {
        if (Function_Count() == 0) Builtins_RegisterAll();
        errors.clear();
        Error_SetTrap([](const char* text) { errors.emplace_back(text); });
    }
    ~BuiltinCaller() { Error_SetTrap(nullptr); }

    // The result belongs to the caller (release it); the arguments are released here.
    RValue Call(const char* name, std::vector<RValue> args)
    {
        RValue result = Value_Undefined();
        int id = Function_FindBuiltin(name);
        if (id < 0) {
            errors.push_back(std::string("no built-in ") + name);
        } else {
            Function_Call(id, result, nullptr, nullptr, static_cast<int>(args.size()),
                          args.empty() ? nullptr : args.data());
        }
        for (RValue& v : args) Value_Release(v);
        return result;
    }

    double Real(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        double d = r.real;
        Value_Release(r);
        return d;
    }

    std::string Text(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        const char* text = Value_GetCString(r);
        std::string out = text ? text : "<not a string>";
        Value_Release(r);
        return out;
    }

    std::string LastError() const { return errors.empty() ? std::string() : errors.back(); }
};

inline RValue Str(const char* text)
{
    RValue v = Value_Undefined();
    Value_FromCString(v, text);
    return v;
}
inline RValue Num(double d) { return Value_Real(d); }
