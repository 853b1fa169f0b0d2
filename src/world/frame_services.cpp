// How the frame loop reaches the other subsystems. Each subsystem puts its entry on its line
// here when it exists; an empty entry is skipped by the tick.
#include "graphics/display.h"
#include "graphics/draw.h"
#include "world/frame_tick.h"
#include "world/game_step.h"
#include "world/startup.h"

namespace {
void BeginGraphicsFrame() { Start_Frame(); }
void EndGraphicsFrame(bool present) { End_Frame(present); }
bool DrawEventEnabled() { return g_DisplaySwitches.drawEvent; }
}  // namespace

constinit const FrameServices g_DefaultFrameServices = {
    .currentRoomSpeed = nullptr,
    .soundTick = nullptr,
    .applyPendingWindowSize = nullptr,
    .resetDevice = nullptr,
    .beginFrame = BeginGraphicsFrame,
    .step = Step_Game,
    .drawVirtualKeys = nullptr,
    .drawEventEnabled = DrawEventEnabled,
    .endFrame = EndGraphicsFrame,
    .anotherGameRequested = nullptr,
    .endGame = Run_EndGame,
    .reportGamepads = nullptr,
    .startGame = StartGame,
    .clearInput = nullptr,
    .loadQueuedGame = nullptr,
    .switchRoom = Run_SwitchRoom,
    .debuggerService = nullptr,
    .debuggerExpected = nullptr,
    .profiling = nullptr,
    .profilerBeginFrame = nullptr,
    .profilerEndFrame = nullptr,
    .profilerBeginStep = nullptr,
    .profilerEndStep = nullptr,
    .profilerFrameMicros = nullptr,
    .profilerStart = nullptr,
    .memoryStats = nullptr,
    .copyPointerState = nullptr,
};
