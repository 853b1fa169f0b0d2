// Shared by the data-structure tests: a fresh set of tables per test, built-ins called by
// name with their errors captured, and the message console captured for the grid's bounds
// message.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "core/console.h"
#include "core/ds_tables.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "support/builtin_call.h"
#include "support/console_recorder.h"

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
    ConsoleRecording messageConsole{&g_MessageConsole};
    const std::string& messages = messageConsole.Text();

    void SetUp() override { Ds_ResetAll(); }
    void TearDown() override { Ds_ResetAll(); }

    // The text form of a built-in's result.
    std::string S(const char* name, std::vector<RValue> args) { return Show(call.Call(name, std::move(args))); }
    int Errors() const { return static_cast<int>(BuiltinCaller::errors.size()); }
    std::string LastError() const { return call.LastError(); }
};
