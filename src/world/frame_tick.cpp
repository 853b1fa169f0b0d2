/*
 * Paces the game and drives each frame through the function table g_FrameServices, with its timing
 * kept in g_FrameTiming. Run_BeginMainLoop sets the run flag and the time stamps first; after
 * that, each Frame_Tick sleeps off the rest of the frame, runs one step inside a graphics frame
 * and then acts on RunState, which the step may have set. While DebugPaused is set, the tick still
 * paces, counts and plays sound but leaves out the step and the run-state actions.
 */
#include "world/frame_tick.h"
#include "core/console.h"
#include "core/timing.h"
#include "net/profiler.h"
#include "platform/messages.h"
#include "world/command_line.h"
#include "world/game_step.h"
#include "world/runner_state.h"

FrameServices g_FrameServices;   // wired by Frame_ResetServices during start-up
FrameTiming g_FrameTiming;

namespace {
constexpr int32_t NO_ROOM_SPEED = 60;
// At speed 1 a frame is exactly this long, so the cap only bites when the profiler's own time
// makes the elapsed time negative.
constexpr int64_t MAX_SLEEP_US = 1000000;

const FrameClock s_engineClock = {Timing_GetMicros, Common_Sleep};
FrameClock s_clock = s_engineClock;

// The running room's speed; a speed of 0 or less is stored back as 1.
int32_t RoomSpeed()
{
    int32_t* speed = g_FrameServices.currentRoomSpeed ? g_FrameServices.currentRoomSpeed() : nullptr;
    if (!speed) return NO_ROOM_SPEED;
    *speed = Frame_UsableRoomSpeed(*speed);
    return *speed;
}

bool Profiling() { return g_FrameServices.profiling && g_FrameServices.profiling(); }

// A is deduced from both the pointer and the arguments, so argument types must match the entry's
// parameters exactly.
template <typename... A> void Call(void (*fn)(A...), A... args)
{
    if (fn) fn(args...);
}
}

void Frame_SetClock(const FrameClock* clock) { s_clock = clock ? *clock : s_engineClock; }

void Frame_ResetServices() { g_FrameServices = g_DefaultFrameServices; }

int32_t Frame_Tick()
{
    FrameServices& s = g_FrameServices;
    FrameTiming& t = g_FrameTiming;
    Call(s.profilerBeginFrame);

    uint64_t now = s_clock.now();
    t.frameStart = now;
    // The stored time is a planned wake-up and can lie ahead of the clock when sleeping is off.
    // Without this, elapsed would be negative and the sleep too long.
    if (now < t.lastFrameTime) t.lastFrameTime = now;

    int32_t speed = RoomSpeed();
    int64_t elapsed = int64_t(now - t.lastFrameTime);
    if (Profiling() && s.profilerFrameMicros) elapsed -= s.profilerFrameMicros();

    // At speed 30 with 10000 microseconds elapsed, 33333.3 - 10000 leaves a sleep of 23333.
    double wanted = 1000000.0 / double(speed) - double(elapsed);
    if (wanted < 0) wanted = 0;
    int64_t sleep = int64_t(wanted);
    if (sleep > MAX_SLEEP_US) sleep = MAX_SLEEP_US;
    t.sleepTime = sleep;
    if (t.sleepEnabled) {
        ProfilerScope sync(PROFILE_ENGINE, PROF_ROOM_SPEED_SYNC);
        s_clock.sleep(sleep);
    }

    if (RunFlag != 1) {
        Call(s.profilerEndFrame);
        return NO_ROOM_SPEED;
    }

    // Uses the planned end of the sleep, not a new clock reading, so oversleeping counts as
    // elapsed time and shortens the next sleep.
    t.lastFrameTime = now + uint64_t(sleep);
    if (t.lastFrameTime < t.secondStart) t.secondStart = t.lastFrameTime;
    // Compares whole clock seconds: going from 2990000 to 3006666 passes from 2 to 3 and publishes
    // the count.
    if (t.lastFrameTime / 1000000 > t.secondStart / 1000000) {
        t.fps = t.frameCounter;
        t.frameCounter = 0;
        t.secondStart = t.lastFrameTime;
    }
    t.frameCounter++;

    Call(s.soundTick);

    if (!DebugPaused) {
        // A countdown of 3 applies the window size in two ticks and resets the device in the
        // third.
        if (t.deviceResetCountdown > 1) {
            Call(s.applyPendingWindowSize);
            t.deviceResetCountdown--;
        } else if (t.deviceResetCountdown == 1) {
            Call(s.resetDevice);
            t.deviceResetCountdown = 0;
        }
        Call(s.beginFrame);
        // Read once, so that the begin and end of the step section stay paired even if the step
        // turns profiling on or off.
        bool profiling = Profiling();
        if (profiling) Call(s.profilerBeginStep);
        Call(s.step);
        if (profiling) Call(s.profilerEndStep);
        Call(s.drawVirtualKeys);
        bool drawEvents = s.drawEventEnabled ? s.drawEventEnabled() : true;
        Call(s.endFrame, RunState < 0 && drawEvents);
        // The frame's own work, without the pacing sleep: what the game could run at.
        if (uint64_t done = s_clock.now(); done > t.lastFrameTime)
            t.fpsReal = float(1000000.0 / double(done - t.lastFrameTime));
        if (s.anotherGameRequested && s.anotherGameRequested()) RunState = RUNSTATE_QUIT;

        switch (RunState) {
        case RUNSTATE_NONE: break;
        case RUNSTATE_END_GAME:
        case RUNSTATE_QUIT:
            RunFlag = 0;
            // The last frame still counts in the profile; the debugger is not serviced.
            Call(s.profilerEndFrame);
            return NO_ROOM_SPEED;
        case RUNSTATE_RESTART:
            Call(s.endGame);
            Call(s.reportGamepads);
            Call(s.startGame);
            break;
        case RUNSTATE_LOAD_GAME: Run_LoadQueuedGame(); break;
        default:
            // Any other negative value names no room; it is dropped rather than switched to.
            if (RunState >= 0) {
                // The room number is left for switchRoom to deal with; with no such service it is
                // dropped, or later frames would not be presented.
                if (s.switchRoom) s.switchRoom(RunState);
                else RunState = RUNSTATE_NONE;
            } else {
                RunState = RUNSTATE_NONE;
            }
            break;
        }
    }

    Call(s.profilerEndFrame);
    Call(s.debuggerService);
    // Read again because the step or a run-state action may have changed the room or its speed.
    return RoomSpeed();
}

void Run_EnterMainLoop()
{
    FrameTiming& t = g_FrameTiming;
    // Starting from the present keeps loading time out of the first frame's elapsed time.
    uint64_t now = s_clock.now();
    t.lastFrameTime = now;
    t.secondStart = now;
    t.fps = 0;
    t.fpsReal = 0.0f;
    t.frameCounter = 0;
    PumpMessages();
    g_TraceConsole->Output("**********************************.\n");
    g_TraceConsole->Output("Entering main loop.\n");
    g_TraceConsole->Output("**********************************.\n");
    Call(g_FrameServices.memoryStats);
    t.lastStepTime = s_clock.now();
    Step_NoteLoopStart();
}

void Run_BeginMainLoop()
{
    if (RunFlag == 0) {
        RunFlag = 1;
        Call(g_FrameServices.startGame);
    }
    // Set again after startGame, because Frame_Tick goes no further than its sleep unless the flag
    // is exactly 1.
    RunFlag = 1;
    DebugPaused = 0;
    Run_EnterMainLoop();
    if (g_FrameServices.debuggerExpected && g_FrameServices.debuggerExpected()) {
        DebugPaused = 1;
        if (g_FrameServices.profilerStart) g_FrameServices.profilerStart(nullptr, 0);
        g_TraceConsole->Output("...Waiting for debugger to connect...\n");
        return;
    }
    if (!g_CommandLine.profileDumpFile.empty() && g_FrameServices.profilerStart)
        g_FrameServices.profilerStart(g_CommandLine.profileDumpFile.c_str(), g_CommandLine.profileDumpFrames);
}

void Run_LoadQueuedGame()
{
    // Cleared before the load, so a state set while loading survives for the next tick.
    RunState = RUNSTATE_NONE;
    Call(g_FrameServices.clearInput);
    Call(g_FrameServices.loadQueuedGame);
}
