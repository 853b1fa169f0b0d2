// Runtime errors of script code. A reported error is fatal: the process ends (or only the game,
// when another game launched it). The debugger's expression evaluation catches errors instead.
#include "script/errors.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include "core/console.h"
#include "script/vm.h"
#include "world/error_report.h"
#include "world/runner_state.h"

bool g_ErrorsCaught = false;
bool g_ErrorOccurred = false;
bool g_PlayerRun = false;
static ErrorTrapFn s_trap = nullptr;

void Error_SetTrap(ErrorTrapFn trap) { s_trap = trap; }

// not built yet: the error reporter (header, code position, "called from" lines, the dialog)
// replaces this body.
__attribute__((weak)) void Error_Report(const char* text, bool)
{
    g_MessageConsole->Output("ERROR!!! :: %s\n", text ? text : "");
}

namespace {

void Raise(VMContext* context, int exitCode, const char* format, va_list args)
{
    if (g_ErrorsCaught) {
        if (context) {
            context->pc = context->end;
            context->callDepth = 0;
            g_VMInterrupt |= VM_INT_ERROR;
        }
        g_ErrorOccurred = true;
        return;
    }
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    if (s_trap) {
        // Tools and tests: the text goes to the trap and the caller finishes its step; a VM
        // run then ends as with caught errors.
        if (context) {
            context->pc = context->end;
            context->callDepth = 0;
            g_VMInterrupt |= VM_INT_ERROR;
        }
        s_trap(text);
        return;
    }
    Error_Report(text, true);
    if (g_PlayerRun) {
        RunState = RUNSTATE_END_GAME;
        return;
    }
    exit(exitCode);
}

} // namespace

void Error_Runtime(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Raise(nullptr, 1, format, args);
    va_end(args);
}

void Error_VM(VMContext* context, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Raise(context, -1, format, args);
    va_end(args);
}
