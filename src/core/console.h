// Console objects: every trace, warning and message line of the engine goes through one.
#pragma once
#include <cstdarg>
#include <cstddef>

struct tagIConsole {
    constexpr tagIConsole() = default;
    virtual ~tagIConsole() = default;
    virtual bool IsReady(int a, int b) { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    // Text that comes from outside (scripts, files, peers) goes through here, never as a format.
    void Print(const char* text) { Output("%s", text ? text : ""); }
};

// The two process-wide consoles. Selector 1 is the trace console (log file "-debugoutput"),
// selector 0 the message console (log file "-output"). Each line is echoed to the standard
// output (to the standard error when headless), copied to the debugger's capture while it captures, and appended
// to the console's log file when one was given. Lines from several threads never interleave.
struct TConsole : tagIConsole {
    constexpr explicit TConsole(int fileSelector) : selector(fileSelector) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    int selector;
};

// Collects text in memory (an error report being assembled). Grows by the new text's length
// + 1,024 whenever the next text would not fit; any length fits.
struct TErrStreamConsole : tagIConsole {
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* Text() const { return text; }
    size_t Length() const { return length; }

    char* text;
    size_t capacity;
    size_t length;
};

// The trace console (start-up steps, load trace) and the message console
// (show_debug_message, error texts). Both exist for the whole process.
extern tagIConsole* g_TraceConsole;
extern tagIConsole* g_MessageConsole;

// The remote debugger sets a capture routine while it captures console output (null when not).
// Each captured piece is one call's text, cut at 4,095 bytes. The routine runs under the
// console's lock, so it must not write to a console itself.
using ConsoleCaptureFn = void (*)(const char* text);
void Console_SetCapture(ConsoleCaptureFn capture);

// The cut applied to the log file and the capture (the standard output gets the whole text).
constexpr int CONSOLE_LINE_MAX = 4096;
