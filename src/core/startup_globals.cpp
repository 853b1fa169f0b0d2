#include "core/startup_globals.h"
#include <cstdlib>
#include <string>
#include <vector>
#include "core/event_names.h"
#include "core/memory.h"
#include "core/random.h"
#include "core/variables.h"
#include "graphics/render_state.h"
#include "platform/error_windows.h"
#include "platform/out_of_memory.h"
#include "world/error_report.h"
#include "world/frame_tick.h"
#include "world/instance.h"
#include "world/layers.h"
#include "world/object_table.h"
#include "world/options_chunk.h"
#include "world/room_switch.h"
#include "world/room_table.h"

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
    void (*init)();      // null: nothing to make, only a clean-up at exit
    void (*cleanup)();   // null: nothing to undo at exit
};

void ResetRenderStateCache() { g_RenderStateCache.Reset(); }

// In this order. A subsystem whose containers must exist before any other code runs adds its
// row here, at its place in the order, rather than using a static initialiser of its own.
// Rows still to come with their owners, at these places: the script-object pool after the
// instance ids; the extension-function table after the room-switch table; the surface table
// after the random generator; the texture slots, the physics fixtures, the legacy sounds, the
// high-score texts, the 3-D culling defaults and the audio containers after the room table;
// the physics joints last.
const StartupStep s_steps[] = {
    {"out-of-memory handler", OutOfMemory_Install, nullptr},
    {"frame services", Frame_ResetServices, nullptr},
    {"error form", ErrorForm_Create, nullptr},
    {"error reporter services", WireErrorReporter, nullptr},
    {"global-variable flags", nullptr, Variable_FreeGlobalFlags},
    {"instance ids", InstanceHash_Init, nullptr},
    {"render-state cache", ResetRenderStateCache, nullptr},
    {"run-time rooms", nullptr, RunRooms_ForgetAll},
    {"changed-object, depth and activation lists", DeferredLists_Init, nullptr},
    {"room-switch table", nullptr, Carried_ForgetAll},
    {"random generator", Random_StartUp, nullptr},
    {"room table, names and order", nullptr, Room_FreeTable},
    {"layer tables", nullptr, Layer_ReleaseAll},
};
constexpr int STEP_COUNT = int(sizeof s_steps / sizeof s_steps[0]);

std::vector<std::string> s_log;

bool s_initialised = false;
int s_ran = 0;

void ShutdownAtExit() { StartupGlobals_Shutdown(); }

} // namespace

void StartupGlobals_Init()
{
    if (s_initialised) return;
    s_initialised = true;
    for (const StartupStep& step : s_steps) {
        if (step.init) step.init();
        s_log.push_back(std::string("+") + step.name);
        s_ran++;
    }
    atexit(ShutdownAtExit);
}

void StartupGlobals_Shutdown()
{
    while (s_ran > 0) {
        s_ran--;
        if (!s_steps[s_ran].cleanup) continue;
        s_steps[s_ran].cleanup();
        s_log.push_back(std::string("-") + s_steps[s_ran].name);
    }
}

int StartupGlobals_Count() { return STEP_COUNT; }
const char* StartupGlobals_Name(int index) { return index >= 0 && index < STEP_COUNT ? s_steps[index].name : nullptr; }
bool StartupGlobals_HasCleanup(int index) { return index >= 0 && index < STEP_COUNT && s_steps[index].cleanup; }
const std::vector<std::string>& StartupGlobals_Log() { return s_log; }
