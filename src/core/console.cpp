#include "core/console.h"
#include <cstdio>

namespace {
// not built yet: the console objects with log files and the headless switch replace this.
struct StdoutConsole : tagIConsole {
    void Output(const char* format, ...) override
    {
        if (!format) return;
        va_list args;
        va_start(args, format);
        vprintf(format, args);
        va_end(args);
        fflush(stdout);
    }
};
StdoutConsole s_trace, s_message;
}

tagIConsole* g_TraceConsole = &s_trace;
tagIConsole* g_MessageConsole = &s_message;
