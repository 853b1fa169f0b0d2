#include "core/console.h"
#include "core/memory.h"
#include "world/command_line.h"
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
// Constant-initialised: usable by any code that runs before main.
constinit TConsole s_trace{1};
constinit TConsole s_message{0};
constinit std::mutex s_outputMutex;
std::atomic<ConsoleCaptureFn> s_capture{nullptr};
constexpr size_t ERR_STREAM_INITIAL = 102400;
constexpr size_t ERR_STREAM_SLACK = 1024;
}

tagIConsole* g_TraceConsole = &s_trace;
tagIConsole* g_MessageConsole = &s_message;

void Console_SetCapture(ConsoleCaptureFn capture) { s_capture = capture; }

void TConsole::Output(const char* format, ...)
{
    if (!format) return;
    std::lock_guard<std::mutex> lock(s_outputMutex);
    va_list args;
    va_start(args, format);
    {
        // Headless runs keep the standard output for the game's own use: the echo goes to the
        // standard error there, so that start-up and failures are still seen.
        va_list echo;
        va_copy(echo, args);
        vfprintf(g_CommandLine.headless ? stderr : stdout, format, echo);
        va_end(echo);
    }
    char line[CONSOLE_LINE_MAX];
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (ConsoleCaptureFn capture = s_capture.load()) capture(line);
    const std::string& logName = selector == 1 ? g_CommandLine.debugOutputFile : g_CommandLine.outputFile;
    if (!logName.empty()) {
        // Opened and closed on every line so that the log survives a crash or a kill.
        if (FILE* log = fopen(logName.c_str(), "a+")) {
            fputs(line, log);
            fclose(log);
        }
    }
    fflush(stdout);
}

TErrStreamConsole::TErrStreamConsole()
    : text(static_cast<char*>(MemAlloc(ERR_STREAM_INITIAL, __FILE__, __LINE__, true))),
      capacity(ERR_STREAM_INITIAL), length(0)
{
}

TErrStreamConsole::~TErrStreamConsole() { MemFree(text); }

void TErrStreamConsole::Output(const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int n = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n > 0) {
        size_t add = size_t(n);
        if (length + add + 2 >= capacity) {
            capacity += add + ERR_STREAM_SLACK;
            MemReallocInPlace(text, capacity, __FILE__, __LINE__);
        }
        vsnprintf(text + length, capacity - length, format, args);
        length += add;
    }
    va_end(args);
}
