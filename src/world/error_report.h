// The runtime error reporter: every runtime error of the engine ends here.
#pragma once
#include "core/value.h"
#include <cstdint>
#include <string>

// Where the engine is, kept current by event dispatch, timelines, object preparation and
// shader compilation; the report's header names it.
constexpr int32_t ERROR_EVENT_SHADER = -1;      // compiling a shader
constexpr int32_t ERROR_EVENT_TIMELINE = 100000; // running a timeline moment
struct ErrorContext {
    int32_t eventType = 0;     // event type, or one of the two values above
    int32_t eventNumber = 0;   // event number, or the timeline step
    int32_t objectIndex = -1;  // object index, or the timeline index
    int32_t actionNumber = 0;  // action index (reported plus 1)
    const char* shaderName = nullptr;
    bool shaderFragment = false;
};
extern ErrorContext g_ErrorContext;

// The running code's position, as the VM reports it.
struct ErrorCodePosition {
    bool hasDebugTable = false;
    const char* scriptName = nullptr; // the script found for the position (null: none found)
    const char* codeName = nullptr;   // the running code's own name
    int32_t line = 0;
    const char* lineText = nullptr;
};

// Services of other subsystems the reporter uses; each may be null while its owner is absent.
struct ErrorReportServices {
    bool (*codePosition)(ErrorCodePosition& out);       // false: no VM code is running
    // Calls visit for each frame of the script call stack, innermost first.
    void (*forEachCallFrame)(void (*visit)(const char* name, int32_t line, void* user), void* user);
    const char* (*objectName)(int32_t index);
    const char* (*timelineName)(int32_t index);
    bool (*allErrorsFatal)();                           // the game option
    void (*leaveFullscreen)();
    void (*clearInput)();                               // keyboard and mouse state
    bool (*debuggerConnected)();
    void (*debuggerShowError)(const char* text);        // hands the text, waits for resume
};
extern ErrorReportServices g_ErrorReportServices;

// The show-errors setting of the game options (on by default). "-noerrors" keeps dialogs off
// whatever the options say.
extern bool g_ShowErrors;
// Set by the debugger while it evaluates an expression: no console line.
extern bool g_ErrorsSilenced;
// Set once a fatal error has been shown; later errors show nothing. A restart with "-exit"
// clears it.
extern bool g_ErrorShown;

// error_last and error_occurred.
extern RValue g_ErrorLast;
extern bool g_ErrorOccurredVariable;

// Builds the report (where, the running code, the call stack) and shows it.
void Error_Report(const char* text, bool fatal);
// Shows, logs and acts on an error text; a fatal error quits after the current frame.
void Error_Show(const char* text, bool fatal);
// Shows the "Code Error" dialog; true when the player chose Abort.
bool Error_Dialog(const char* text, bool allowContinue);

// The dialog text: a rule line, then the text with every line break as CR LF and tabs as
// seven blanks.
std::string Error_DialogText(const char* text);
