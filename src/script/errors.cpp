#include "script/errors.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

bool g_ErrorsCaught = false;
bool g_ErrorOccurred = false;
static ErrorTrapFn s_trap = nullptr;

void Error_SetTrap(ErrorTrapFn trap) { s_trap = trap; }
ErrorTrapFn Error_CurrentTrap() { return s_trap; }

// not built yet: the VM error path (context unwinding, the error reporter) replaces this body.
static void Error_Raise(int exitCode, const char* format, va_list args)
{
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    if (g_ErrorsCaught) { g_ErrorOccurred = true; return; }
    if (s_trap) { s_trap(text); return; }
    fprintf(stderr, "ERROR!!! :: %s\n", text);
    exit(exitCode);
}

void Error_Runtime(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Error_Raise(1, format, args);
    va_end(args);
}

void Error_VM(VMContext*, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Error_Raise(-1, format, args);
    va_end(args);
}
