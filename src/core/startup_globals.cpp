#include "core/startup_globals.h"
#include "core/memory.h"
#include "platform/error_windows.h"
#include "platform/out_of_memory.h"
#include "core/event_names.h"
#include "world/error_report.h"
#include "world/frame_tick.h"
#include "world/object_table.h"
#include "world/options_chunk.h"
#include <cstdlib>

namespace {

// The error reporter and the event names learn where object names and the options live.
void WireErrorReporter()
{
    g_ErrorReportServices.objectName = Object_GetName;
    g_ErrorReportServices.allErrorsFatal = [] { return g_Options.abortOnAllErrors; };
    Event_SetObjectNamer(Object_GetName);
}

struct StartupStep {
    const char* name;
    void (*init)();
    void (*cleanup)();   // null: nothing to undo at exit
};

// In this order. A subsystem whose containers must exist before any other code runs adds its
// row here, at its place in the order, rather than using a static initialiser of its own.
const StartupStep s_steps[] = {
    {"out-of-memory handler", OutOfMemory_Install, nullptr},
    {"frame services", Frame_ResetServices, nullptr},
    {"error form", ErrorForm_Create, nullptr},
    {"error reporter services", WireErrorReporter, nullptr},
};
constexpr int STEP_COUNT = int(sizeof s_steps / sizeof s_steps[0]);

bool s_initialised = false;
int s_ran = 0;

void ShutdownAtExit() { StartupGlobals_Shutdown(); }

} // namespace

void StartupGlobals_Init()
{
    if (s_initialised) return;
    s_initialised = true;
    for (const StartupStep& step : s_steps) {
        step.init();
        s_ran++;
    }
    atexit(ShutdownAtExit);
}

void StartupGlobals_Shutdown()
{
    while (s_ran > 0) {
        s_ran--;
        if (s_steps[s_ran].cleanup) s_steps[s_ran].cleanup();
    }
}

int StartupGlobals_Count() { return STEP_COUNT; }
const char* StartupGlobals_Name(int index) { return index >= 0 && index < STEP_COUNT ? s_steps[index].name : nullptr; }
