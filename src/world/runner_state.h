// Process-wide state of the runner's loops.
#pragma once
#include <cstdint>

// The main loop runs while this is exactly 1.
extern uint8_t RunFlag;

// The pending action of the main loop, examined after every game step.
enum : int32_t {
    RUNSTATE_NONE = -1,
    RUNSTATE_END_GAME = -100,
    RUNSTATE_RESTART = -200,
    RUNSTATE_LOAD_GAME = -300,
    RUNSTATE_QUIT = -400,
};
extern int32_t RunState;

// Set by the restart-argument builder; another pass of the restart loop runs while it is set.
extern uint8_t RestartFlag;
// 1 during the first pass of the restart loop, 0 after it (zlq_player_restarted reads it).
extern uint8_t FirstPassFlag;
// Set while the remote debugger holds the game: frames are counted, no step runs.
extern uint8_t DebugPaused;

// 128 pointer records of 20 bytes, filled by the window layer and copied once per main-loop
// pass into the input layer's frame copy.
constexpr int POINTER_RECORD_COUNT = 128;
constexpr int POINTER_RECORD_SIZE = 20;
constexpr int POINTER_STATE_BYTES = POINTER_RECORD_COUNT * POINTER_RECORD_SIZE;
extern uint8_t PointerStateTable[POINTER_STATE_BYTES];
