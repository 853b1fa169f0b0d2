// Console objects: every trace, warning and message line of the engine goes through one.
#pragma once
#include <cstdarg>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool IsReady(int a, int b) { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// The trace console (start-up steps, load trace) and the message console
// (show_debug_message, error texts). Both exist for the whole process.
extern tagIConsole* g_TraceConsole;
extern tagIConsole* g_MessageConsole;
