// Calls registered built-ins in-process by name, with runtime errors captured instead of
// ending the test, for tests of whole built-in families.
#pragma once
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/value.h"
#include "script/errors.h"
#include "support/python_oracle.h"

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

    // As the script machine's call instruction calls a built-in: the entry invoked over a result
    // already holding real 0, where Call prepares undefined. So a built-in that must answer
    // undefined (or anything else) in some case is seen to write it out, as a game needs.
    RValue CallFromScript(const char* name, std::vector<RValue> args)
    {
        RValue result = Value_Real(0);
        const BuiltinFunction* entry = Function_Entry(Function_FindBuiltin(name));
        EXPECT_NE(entry, nullptr) << name;
        if (entry) Function_Invoke(entry, result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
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

    // Lines "name arg... expected" (numbers as strtod reads them, "nan" for NaN): calls each
    // built-in with real arguments, reports the first mismatches and returns their count.
    int CheckRealCases(const std::vector<std::string>& lines);

    std::string LastError() const { return errors.empty() ? std::string() : errors.back(); }
};

inline int BuiltinCaller::CheckRealCases(const std::vector<std::string>& lines)
{
    int failures = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> f = Fields(line);
        std::vector<RValue> args;
        for (size_t k = 1; k + 1 < f.size(); ++k) args.push_back(Value_Real(std::strtod(f[k].c_str(), nullptr)));
        RValue r = Call(f[0].c_str(), args);
        const std::string& want = f.back();
        bool ok = Value_Kind(r) == VALUE_REAL &&
                  (want == "nan" ? std::isnan(r.real) : r.real == std::strtod(want.c_str(), nullptr));
        if (!ok && ++failures <= 20) ADD_FAILURE() << line << " got " << r.real;
        Value_Release(r);
    }
    return failures;
}

// Calls a registered built-in with real arguments and gives its result as a real; a name that is
// not registered fails the test.
inline double Builtin_CallReal(const char* name, const std::vector<double>& args)
{
    std::vector<RValue> values;
    for (double d : args) values.push_back(Value_Real(d));
    RValue result = Value_Real(0);
    int id = Function_FindBuiltin(name);
    EXPECT_GE(id, 0) << name;
    if (id >= 0) Function_Call(id, result, nullptr, nullptr, int(values.size()), values.data());
    double d = result.real;
    Value_Release(result);
    return d;
}

inline RValue Str(const char* text)
{
    RValue v = Value_Undefined();
    Value_FromCString(v, text);
    return v;
}
inline RValue Num(double d) { return Value_Real(d); }
