// How the frame loop reaches the other subsystems. Each subsystem puts its entry on its line
// here when it exists; an empty entry is skipped by the tick.
#include "services/platform_builtins.h"
#include "audio/sound_legacy.h"
#include "graphics/display.h"
#include "graphics/draw.h"
#include "net/profiler.h"
#include "world/frame_tick.h"
#include "world/game_save.h"
#include "world/game_step.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/startup.h"
#include "world/gamepad.h"
#include "world/input_state.h"
#include "world/virtual_keys.h"

namespace {
// Called just before the step, so that whatever the step and the virtual keys draw falls between
// Start_Frame and End_Frame.
void BeginGraphicsFrame() { Start_Frame(); }
// The tick passes false when the draw event is off or a room switch is waiting, for instance when
// RunState is 3; the frame is still ended then.
void EndGraphicsFrame(bool present) { End_Frame(present); }
// Asked after the step, so a switch changed during the step already counts for the same frame.
bool DrawEventEnabled() { return g_DisplaySwitches.drawEvent; }
// "-profiledump" gives seconds between reports.
void StartProfiler(const char* dumpFile, int seconds) { g_Profiler.Init(dumpFile, seconds); }
}  // namespace

// Frame_ResetServices copies this table into g_FrameServices. The initialisers must keep the order
// in which FrameServices declares its members, and constinit has the table ready before any
// dynamic initialiser runs. The lambdas capture nothing, since the entries are plain function
// pointers. With debuggerExpected null, Run_BeginMainLoop goes on without waiting for a debugger.
constinit const FrameServices g_DefaultFrameServices = {
    .currentRoomSpeed = []() -> int32_t* { return CurrentRoom ? &CurrentRoom->speed : nullptr; },
    .soundTick = SoundTick,
    .applyPendingWindowSize = GR_ApplyPendingWindowSize,
    .resetDevice = [] { GR_ResetDevice(); },
    .beginFrame = BeginGraphicsFrame,
    .step = Step_Game,
    .drawVirtualKeys = IO_DrawVirtualKeys,
    .drawEventEnabled = DrawEventEnabled,
    .endFrame = EndGraphicsFrame,
    .anotherGameRequested = PlatformFamily_RelaunchPending,
    .endGame = Run_EndGame,
    .reportGamepads = Gamepad_ReportConnected,
    .startGame = StartGame,
    .clearInput = IO_Clear,
    .loadQueuedGame = [] { Game_LoadFromFile(g_QueuedSaveName.empty() ? nullptr : g_QueuedSaveName.c_str()); },
    .switchRoom = Run_SwitchRoom,
    .debuggerService = nullptr,
    .debuggerExpected = nullptr,
    .profiling = [] { return g_ProfilerActive; },
    .profilerBeginFrame = [] { g_Profiler.BeginFrame(); },
    .profilerEndFrame = [] { g_Profiler.EndFrame(); },
    .profilerBeginStep = [] { g_Profiler.BeginStep(); },
    .profilerEndStep = [] { g_Profiler.EndStep(); },
    .profilerFrameMicros = [] { return int64_t(g_Profiler.FrameOverhead()); },
    .profilerStart = StartProfiler,
    .memoryStats = nullptr,
    .copyPointerState = IO_CopyPointerState,
};
