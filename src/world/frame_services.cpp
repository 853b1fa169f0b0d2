// How the frame loop reaches the other subsystems. Each subsystem puts its entry on its line
// here when it exists; an empty entry is skipped by the tick.
#include "world/frame_tick.h"
#include "graphics/display.h"
#include "world/game_step.h"
#include "world/startup.h"
#include "world/gamepad.h"
#include "world/input_state.h"
#include "world/virtual_keys.h"

constinit const FrameServices g_DefaultFrameServices = {
    .currentRoomSpeed = nullptr,
    .soundTick = nullptr,
    .applyPendingWindowSize = GR_ApplyPendingWindowSize,
    .resetDevice = [] { GR_ResetDevice(); },
    .beginFrame = nullptr,
    .step = Step_Game,
    .drawVirtualKeys = IO_DrawVirtualKeys,
    .drawEventEnabled = nullptr,
    .endFrame = nullptr,
    .anotherGameRequested = nullptr,
    .endGame = Run_EndGame,
    .reportGamepads = Gamepad_ReportConnected,
    .startGame = StartGame,
    .clearInput = IO_Clear,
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
    .copyPointerState = IO_CopyPointerState,
};
