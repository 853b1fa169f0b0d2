// Error boxes of a headless run, which write their text to the standard error: while one of
// these lives the run is headless and the message console is captured, so a test can tell what
// a box showed from what the console carried.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "core/console.h"
#include "world/command_line.h"

struct HeadlessBoxes {
    static inline std::string console;
    const bool savedHeadless = g_CommandLine.headless;
    HeadlessBoxes()
    {
        console.clear();
        g_CommandLine.headless = true;
        Console_SetCapture([](const char* text) { console += text; });
    }
    ~HeadlessBoxes()
    {
        Console_SetCapture(nullptr);
        g_CommandLine.headless = savedHeadless;
    }
    // What the boxes that `run` showed wrote.
    template <typename F> static std::string Shown(F&& run)
    {
        testing::internal::CaptureStderr();
        run();
        return testing::internal::GetCapturedStderr();
    }
};
