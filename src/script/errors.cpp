// Runtime errors of script code. A reported error is fatal: the process ends (or only the game,
// when another game launched it). The debugger's expression evaluation catches errors instead.
#include "script/errors.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include "core/console.h"
#include <string>
#include "script/debug_info.h"
#include "script/vm.h"
#include "world/error_report.h"
#include "world/runner_state.h"

bool g_ErrorsCaught = false;
bool g_ErrorOccurred = false;
bool g_PlayerRun = false;
static ErrorTrapFn s_trap = nullptr;

void Error_SetTrap(ErrorTrapFn trap) { s_trap = trap; }
ErrorTrapFn Error_CurrentTrap() { return s_trap; }

namespace {

// The reporter's view of the running code: the current instruction's source line and the
// script named by its "#line " directive.
bool VMCodePosition(ErrorCodePosition& out)
{
    const VMContext* c = g_VMCurrentContext;
    if (!c) return false;
    static std::string scriptName;
    out.codeName = VM_CodeName(c);
    VMBuffer* const lineTable = VM_LineTable(c);
    const char* const sourceText = VM_SourceText(c);
    out.hasDebugTable = lineTable != nullptr;
    out.scriptName = nullptr;
    if (out.hasDebugTable) {
        const DebugLineEntry* entry = DebugInfo_FindEntry(lineTable, c->currentInstruction);
        char* name = nullptr;
        out.line = DebugInfo_GetLineNumber(entry, sourceText, &name);
        out.lineText = DebugInfo_GetSourceLine(entry, sourceText);
        if (name) {
            scriptName = name;
            free(name);
            out.scriptName = scriptName.c_str();
        }
    }
    return true;
}

void VMCallFrames(void (*visit)(const char* name, int32_t line, void* user), void* user)
{
    for (const CallStackFrame* f = g_CallStack; f; f = f->previous) visit(f->name, f->line, user);
}

struct InstallReporterServices {
    InstallReporterServices()
    {
        g_ErrorReportServices.codePosition = VMCodePosition;
        g_ErrorReportServices.forEachCallFrame = VMCallFrames;
    }
} s_installReporterServices;

void Raise(VMContext* context, int exitCode, const char* format, va_list args)
{
    if (g_ErrorsCaught) {
        Error_EndRun(context);
        g_ErrorOccurred = true;
        return;
    }
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    if (s_trap) {
        // Tools and tests: the text goes to the trap and the caller finishes its step; a VM
        // run then ends as with caught errors.
        Error_EndRun(context);
        s_trap(text);
        return;
    }
    Error_Report(text, true);
    if (g_PlayerRun) {
        // Only the game ends, at the end of the frame; the run that failed ends now.
        RunState = RUNSTATE_END_GAME;
        Error_EndRun(context);
        return;
    }
    exit(exitCode);
}

} // namespace

void Error_EndRun(VMContext* context)
{
    if (!context) return;
    context->pc = context->end;
    // Nothing returns from the calls any more; the run gives their frames back as it ends.
    context->endedCalls += context->callDepth;
    context->callDepth = 0;
    g_VMInterrupt |= VM_INT_ERROR;
}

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
