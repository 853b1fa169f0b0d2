// Shared by the data-structure tests: a fresh set of tables per test, built-ins called by
// name with their errors captured, and the message console captured for the grid's bounds
// message.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include "core/console.h"
#include "core/ds_tables.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "support/builtin_call.h"

struct CapturedConsole : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char buffer[2048];
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
    }
};

// The engine's text form of a value (released here).
inline std::string Show(RValue v)
{
    char* text = Value_ToTextAlloc(v);
    std::string out = text ? text : "";
    MemFree(text);
    Value_Release(v);
    return out;
}

inline RValue Undef() { return Value_Undefined(); }

struct DsTest : ::testing::Test {
    BuiltinCaller call;
    CapturedConsole messages;
    tagIConsole* savedConsole = nullptr;

    void SetUp() override
    {
        Ds_ResetAll();
        savedConsole = g_MessageConsole;
        g_MessageConsole = &messages;
    }
    void TearDown() override
    {
        g_MessageConsole = savedConsole;
        Ds_ResetAll();
    }

    // The text form of a built-in's result.
    std::string S(const char* name, std::vector<RValue> args) { return Show(call.Call(name, std::move(args))); }
    int Errors() const { return static_cast<int>(BuiltinCaller::errors.size()); }
    std::string LastError() const { return call.LastError(); }
};
