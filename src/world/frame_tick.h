// The main loop's frame tick: pacing to the room speed, the frame counter, one game step
// between the begin and end of a graphics frame, and the run-state actions.
#pragma once
#include <cstdint>

// The clock the tick paces with; tests inject one that never sleeps.
struct FrameClock {
    uint64_t (*now)();            // microseconds
    void (*sleep)(int64_t micros);
};
// Null restores the engine clock (Timing_GetMicros and Common_Sleep).
void Frame_SetClock(const FrameClock* clock);

// What the tick calls of other subsystems. A null entry is skipped (its subsystem is absent).
struct FrameServices {
    int32_t* (*currentRoomSpeed)();         // the running room's speed field; null: no room
    void (*soundTick)();                    // the legacy sound tick
    void (*applyPendingWindowSize)();
    void (*resetDevice)();
    void (*beginFrame)();                   // begin the graphics frame
    void (*step)();                         // the game step
    void (*drawVirtualKeys)();
    bool (*drawEventEnabled)();             // draw_enable_drawevent; null counts as on
    void (*endFrame)(bool present);         // end the graphics frame
    bool (*anotherGameRequested)();         // a game asked to run another game
    void (*endGame)();                      // Room End / Game End of the running game
    void (*reportGamepads)();               // report connected gamepads again
    void (*startGame)();
    void (*clearInput)();                   // all keyboard and mouse state
    void (*loadQueuedGame)();               // Game_LoadFromFile with the queued file
    void (*switchRoom)(int32_t room);
    void (*debuggerService)();
    bool (*debuggerExpected)();
    // Profiler: frame and step sections, its own time in this frame, whether it runs.
    bool (*profiling)();
    void (*profilerBeginFrame)();
    void (*profilerEndFrame)();
    void (*profilerBeginStep)();
    void (*profilerEndStep)();
    int64_t (*profilerFrameMicros)();
    void (*profilerStart)(const char* dumpFile, int frames);
    void (*memoryStats)();                  // "Current Memory Stats"
    void (*copyPointerState)(const uint8_t* table); // into the input layer's frame copy
};
extern FrameServices g_FrameServices;
// The services as the engine wires them; Frame_ResetServices puts them back.
extern const FrameServices g_DefaultFrameServices;
void Frame_ResetServices();

// Timing of the frame loop (microseconds of the frame clock).
struct FrameTiming {
    uint64_t lastFrameTime = 0;   // when the previous frame's sleep ended
    uint64_t frameStart = 0;
    int64_t sleepTime = 0;        // slept in this tick
    uint64_t secondStart = 0;
    int32_t frameCounter = 0;
    int32_t fps = 0;              // frames of the last complete second
    float fpsReal = 0.0f;         // 1,000,000 / the last frame's working time (no sleep), fps_real
    bool sleepEnabled = true;     // the remote debugger can turn sleeping off
    int32_t deviceResetCountdown = 0;
    uint64_t lastStepTime = 0;
};
extern FrameTiming g_FrameTiming;

// One pass of the frame loop; returns the room speed (60 with no room).
int32_t Frame_Tick();
// A room speed as the frame uses it: 0 or less counts as 1 (what the tick stores back, and what
// a room read from the game file or a save takes at once).
inline int32_t Frame_UsableRoomSpeed(int32_t speed) { return speed > 0 ? speed : 1; }

// The start of the main loop at the end of the start sequence.
void Run_BeginMainLoop();
void Run_EnterMainLoop();
void Run_LoadQueuedGame();
