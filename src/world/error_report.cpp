/*
 * Turns a runtime error into a text report, shows and logs it, and ends the run if it is fatal.
 * Error_Report gathers where the engine is from g_ErrorContext and whichever services are set,
 * joins it into one string and hands that to Error_Show. Error_Show chooses between dialog and
 * silence, clears the input and stores the text in g_ErrorLast. A fatal outcome sets g_ErrorShown,
 * after which Error_Show returns at once, and posts the quit, so the code that raised the error
 * still gets control back.
 */
#include "world/error_report.h"
#include "core/console.h"
#include "core/event_names.h"
#include "platform/error_windows.h"
#include "platform/messages.h"
#include "script/errors.h"
#include "world/command_line.h"
#include "world/input_state.h"
#include "world/runner_state.h"
#include "world/timeline.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

ErrorContext g_ErrorContext;
// Every shown error clears the keyboard and mouse state.
ErrorReportServices g_ErrorReportServices = {
    .codePosition = nullptr,
    .forEachCallFrame = nullptr,
    .objectName = nullptr,
    .timelineName = TimeLine_GetName,
    .allErrorsFatal = nullptr,
    .leaveFullscreen = nullptr,
    .clearInput = IO_Clear,
    .debuggerConnected = nullptr,
    .debuggerShowError = nullptr,
};
bool g_ShowErrors = true;
bool g_ErrorsSilenced = false;
bool g_ErrorShown = false;
RValue g_ErrorLast = Value_Undefined();
bool g_ErrorOccurredVariable = false;

namespace {
const char* const RULE_HASH =
    "############################################################################################\n";
const char* const RULE_DASH =
    "--------------------------------------------------------------------------------------------\n";
// Longest header in characters, error text included; snprintf cuts what goes beyond. The code line
// and the call stack are appended later and are not bound by it.
constexpr size_t HEADER_MAX = 32767;

// A missing service and a null name both end as "<undefined>", so the %s in the header formats is
// not handed a null pointer.
const char* NameOr(const char* (*namer)(int32_t), int32_t index)
{
    const char* name = namer ? namer(index) : nullptr;
    return name ? name : "<undefined>";
}

// Compiled object events are named "mvl_Object_<object>_<event>_<number>": the number at the
// end is the action to report.
bool TrailingNumber(const char* name, int32_t& number)
{
    size_t length = strlen(name);
    size_t start = length;
    while (start > 0 && isdigit(static_cast<unsigned char>(name[start - 1]))) start--;
    // Without digits at the end, number keeps the value the caller put there.
    if (start == length) return false;
    number = int32_t(strtol(name + start, nullptr, 10));
    return true;
}

void AppendFrame(const char* name, int32_t line, void* user)
{
    // Built whole: a long name must not cut the line short of its line break.
    auto* out = static_cast<std::string*>(user);
    *out += "called from - ";
    *out += name ? name : "";
    if (line >= 0) *out += " (line " + std::to_string(line) + ")";
    *out += "\n";
}
}

void Error_Report(const char* text, bool fatal)
{
    if (!text) text = "";
    // Caught mode (debugger evaluation) and the trap of tools and tests take the bare text.
    if (g_ErrorsCaught) {
        g_ErrorOccurred = true;
        return;
    }
    // A trap gets neither the header nor the fatal flag, and nothing is shown, logged or stored in
    // g_ErrorLast here.
    if (ErrorTrapFn trap = Error_CurrentTrap()) {
        trap(text);
        return;
    }
    const char* prefix = fatal ? "FATAL " : "";
    int32_t number = g_ErrorContext.actionNumber + 1;

    // The number found in a script name is used as it stands, while the context's index is raised
    // by 1: a name ending in "_2" reports action 2, an actionNumber of 2 reports 3.
    ErrorCodePosition position;
    bool inCode = g_ErrorReportServices.codePosition && g_ErrorReportServices.codePosition(position);
    if (inCode && position.hasDebugTable && position.scriptName &&
        strncmp(position.scriptName, "mvl_Object_", 10) == 0)
        TrailingNumber(position.scriptName, number);

    std::string stack = RULE_DASH;
    if (g_ErrorReportServices.forEachCallFrame) g_ErrorReportServices.forEachCallFrame(AppendFrame, &stack);

    std::string header;
    header.resize(HEADER_MAX + 1);
    int32_t type = g_ErrorContext.eventType;
    // The shader wording says FATAL whatever the parameter says; whether the game ends still
    // depends on the flag passed to Error_Show.
    if (type == ERROR_EVENT_SHADER) {
        const char* kind = g_ErrorContext.shaderFragment
            ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
            : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        snprintf(header.data(), header.size(), "%s%s\n\n\n%s\n", kind,
                 g_ErrorContext.shaderName ? g_ErrorContext.shaderName : "", text);
    } else if (type == ERROR_EVENT_TIMELINE) {
        snprintf(header.data(), header.size(), "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                 prefix, number, g_ErrorContext.eventNumber,
                 NameOr(g_ErrorReportServices.timelineName, g_ErrorContext.objectIndex), text);
    } else {
        snprintf(header.data(), header.size(), "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s",
                 prefix, number, Event_GetDescription(type, g_ErrorContext.eventNumber),
                 NameOr(g_ErrorReportServices.objectName, g_ErrorContext.objectIndex), text);
    }
    // Cuts the buffer to the text written. Otherwise its zero bytes would stay inside report, and
    // c_str() readers would see the report end at the header.
    header.resize(strlen(header.c_str()));

    std::string report = RULE_HASH;
    report += header;
    report += "\n";
    if (inCode) {
        // Built whole: a long source line (a packed array literal, say) is reported in full and
        // keeps its line break.
        const char* codeName = position.codeName ? position.codeName : "";
        // Script name, line and source text are printed only with a debug table; without one the
        // code's own name is all there is.
        if (position.hasDebugTable) {
            report += " at ";
            report += position.scriptName ? position.scriptName : codeName;
            report += " (line " + std::to_string(position.line) + ") - ";
            report += position.lineText ? position.lineText : "";
        } else {
            report += "at ";
            report += codeName;
        }
        report += "\n";
    }
    report += RULE_HASH;
    report += stack;

    if (!g_ErrorShown) Error_Show(report.c_str(), fatal);
}

void Error_Show(const char* text, bool fatal)
{
    if (g_ErrorShown) return;
    if (!text) text = "";
    // The game option can only raise an error to fatal; it does not lower one.
    if (g_ErrorReportServices.allErrorsFatal && g_ErrorReportServices.allErrorsFatal()) fatal = true;
    // A headless run skips just the window part; the steps below, quitting included, still happen.
    if (!g_CommandLine.headless) {
        if (g_ErrorReportServices.leaveFullscreen) g_ErrorReportServices.leaveFullscreen();
        if (g_ShowErrors && !g_CommandLine.noErrors) {
            // The answer to a fatal dialog is ignored, as the game ends anyway. Otherwise Abort
            // turns the error fatal, and continuing leaves g_ErrorShown clear, so the next error
            // is shown again.
            if (fatal) Error_Dialog(text, false);
            else if (Error_Dialog(text, true)) fatal = true;
        }
    }
    // Comes after the dialog has closed, so that input state left from before or during it does
    // not reach the game.
    if (g_ErrorReportServices.clearInput) g_ErrorReportServices.clearInput();
    Value_SetString(g_ErrorLast, text);
    if (!g_ErrorsSilenced) g_MessageConsole->Output("ERROR!!! :: %s\n", text);
    g_ErrorOccurredVariable = true;
    if (fatal) {
        g_ErrorShown = true;
        RunState = RUNSTATE_QUIT;
        Runner_PostQuit();
    }
}

std::string Error_DialogText(const char* text)
{
    std::string out = "\r\n___________________________________________\r\n";
    for (const char* p = text ? text : ""; *p; p++) {
        char c = *p;
        if (c == '\r' || c == '\n') {
            // A CR LF or LF CR pair is one line break.
            char pair = c == '\r' ? '\n' : '\r';
            // p[1] may be the terminating zero, which matches neither character. "\r\n" becomes
            // one break, while "\n\n" stays two.
            if (p[1] == pair) p++;
            out += "\r\n";
        } else if (c == '\t') {
            out += "       ";
        } else {
            out += c;
        }
    }
    return out;
}

bool Error_Dialog(const char* text, bool allowContinue)
{
    if (g_ErrorReportServices.leaveFullscreen) g_ErrorReportServices.leaveFullscreen();
    g_ErrorForm.text = Error_DialogText(text);
    g_ErrorForm.hasText = true;
    g_ErrorForm.allowContinue = allowContinue;
    // A connected debugger takes the place of the dialog. The false result means "not aborted", so
    // a non-fatal error lets the game go on.
    if (g_ErrorReportServices.debuggerConnected && g_ErrorReportServices.debuggerConnected()) {
        if (g_ErrorReportServices.debuggerShowError) g_ErrorReportServices.debuggerShowError(g_ErrorForm.text.c_str());
        return false;
    }
    return ErrorForm_ShowDialog() == 1;
}
