// A console that keeps everything written to it, and a scope that puts one in place of the
// trace or message console: how tests read what the engine printed.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include "core/console.h"

struct ConsoleRecorder : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        va_list copy;
        va_copy(copy, args);
        int length = vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (length > 0) {
            std::string line(static_cast<size_t>(length) + 1, '\0');
            vsnprintf(line.data(), line.size(), format, args);
            line.pop_back();
            text += line;
        }
        va_end(args);
    }
};

// While it lives, *slot (g_MessageConsole or g_TraceConsole) is the recorder.
struct ConsoleRecording {
    ConsoleRecorder recorder;
    tagIConsole** slot;
    tagIConsole* saved;
    explicit ConsoleRecording(tagIConsole** consoleSlot) : slot(consoleSlot), saved(*consoleSlot) { *slot = &recorder; }
    ~ConsoleRecording() { *slot = saved; }
    ConsoleRecording(const ConsoleRecording&) = delete;
    ConsoleRecording& operator=(const ConsoleRecording&) = delete;
    const std::string& Text() const { return recorder.text; }
};
