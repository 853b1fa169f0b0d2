// A test with the demo game loaded and its room entered; runtime errors are collected.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/console.h"
#include "demo_world.h"
#include "script/errors.h"

namespace demo_test {

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

struct DemoFixture : ::testing::Test {
    // Static so that the trap lambda in SetUp, which captures nothing, can append to it; it
    // outlives a test and has to be emptied for the next one.
    static inline std::vector<std::string> errors;
    QuietConsole quiet;
    tagIConsole* savedConsole = nullptr;

    void SetUp() override
    {
        errors.clear();
        savedConsole = g_TraceConsole;
        g_TraceConsole = &quiet;
        Error_SetTrap([](const char* text) { errors.emplace_back(text); });
        std::string error;
        ASSERT_TRUE(DemoWorld_Load(&error)) << error;
    }

    void TearDown() override
    {
        DemoWorld_Free();
        Error_SetTrap(nullptr);
        // The quiet console dies with the fixture, so the global must stop pointing at it here.
        g_TraceConsole = savedConsole;
    }

    static CInstance* Controller(int object) { return Live(object).at(0); }
    static void Drag(int x0, int y0, int x1, int y1, bool right)
    {
        // The qualified name reaches the namespace's function, which this member hides; exactly
        // one of the two button arguments is true.
        demo_test::Drag(x0, y0, x1, y1, !right, right);
    }
};

}  // namespace demo_test
