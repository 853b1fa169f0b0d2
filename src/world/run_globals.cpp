#include "world/run_globals.h"
#include "graphics/draw.h"
#include "world/game_step.h"
#include "world/runner_state.h"

RunGlobals g_Run;

void Run_InitGlobals()
{
    RunFlag = 0;
    DebugPaused = 0;
    g_Run = RunGlobals{};
    // The score and lives captions start without text; only the health caption has one.
    g_Run.captionHealth = "Health: ";
    g_StepCounter = 0;
    DrawEvent_Enable(true);
}

bool DrawEvent_Enabled() { return g_DisplaySwitches.drawEvent; }
void DrawEvent_Enable(bool on) { g_DisplaySwitches.drawEvent = on; }
