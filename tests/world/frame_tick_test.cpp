/*
 * Checks one pass of the frame loop, Frame_Tick, and the functions that start the loop and keep it
 * running. The FrameTick fixture supplies a clock that moves only through sleeps and fake work,
 * and services that log their names in s_calls, so that sleep times and call order can be compared
 * exactly. A tick sleeps out the rest of the room's period, runs the step inside a graphics frame,
 * and then acts on the RunState the step left behind. Table loops call SetUp again to give a row a
 * fresh start.
 */
#include <gtest/gtest.h>
#include "platform/messages.h"
#include "world/frame_tick.h"
#include "world/runner.h"
#include <algorithm>
#include "world/runner_state.h"
#include <string>
#include <vector>

namespace {

// A clock that only moves when the tick sleeps or a fake step spends time.
uint64_t s_now = 0;
std::vector<int64_t> s_sleeps;
std::vector<std::string> s_calls;
int32_t s_roomSpeed = 30;
bool s_hasRoom = true;
int64_t s_stepMicros = 0;
int32_t s_stateSetByStep = RUNSTATE_NONE;
bool s_quitDuringSleep = false;

uint64_t FakeNow() { return s_now; }
void FakeSleep(int64_t micros)
{
    s_sleeps.push_back(micros);
    s_now += uint64_t(micros);
    // Plays the part of a quit that arrives while the tick is asleep.
    if (s_quitDuringSleep) RunFlag = 0;
}
// Frame_SetClock is given the address of this object, so it has to outlive the tests that use it.
const FrameClock s_fakeClock = {FakeNow, FakeSleep};

// Returns a pointer so that the tick can write a corrected speed back to the room. Null means
// there is no current room.
int32_t* RoomSpeed() { return s_hasRoom ? &s_roomSpeed : nullptr; }
void Step()
{
    s_calls.push_back("step");
    s_now += uint64_t(s_stepMicros);
    // Overwrites RunState on each step, so a test chooses the state through s_stateSetByStep; a
    // value put into RunState beforehand would be lost.
    RunState = s_stateSetByStep;
}

class FrameTick : public testing::Test {
protected:
    void SetUp() override
    {
        // Starts well above 0 so that a test can turn the clock back by a second without the
        // unsigned time wrapping round.
        s_now = 5000000;
        s_sleeps.clear();
        s_calls.clear();
        s_roomSpeed = 30;
        s_hasRoom = true;
        s_stepMicros = 0;
        s_stateSetByStep = RUNSTATE_NONE;
        s_quitDuringSleep = false;
        RunFlag = 1;
        RunState = RUNSTATE_NONE;
        DebugPaused = 0;
        g_FrameTiming = FrameTiming{};
        Frame_SetClock(&s_fakeClock);
        FrameServices s{};
        s.currentRoomSpeed = RoomSpeed;
        s.step = Step;
        s.beginFrame = [] { s_calls.push_back("begin"); };
        s.endFrame = [](bool present) { s_calls.push_back(present ? "end+present" : "end"); };
        s.debuggerService = [] { s_calls.push_back("debugger"); };
        s.endGame = [] { s_calls.push_back("endGame"); };
        s.reportGamepads = [] { s_calls.push_back("gamepads"); };
        s.startGame = [] { s_calls.push_back("startGame"); };
        s.clearInput = [] { s_calls.push_back("clearInput"); };
        s.loadQueuedGame = [] { s_calls.push_back("loadGame"); };
        // Finishes the room change as far as the tick can tell: it is this fake that sets RunState
        // back after a switch.
        s.switchRoom = [](int32_t room) {
            s_calls.push_back("switch " + std::to_string(room));
            RunState = RUNSTATE_NONE;
        };
        s.applyPendingWindowSize = [] { s_calls.push_back("windowSize"); };
        s.resetDevice = [] { s_calls.push_back("resetDevice"); };
        g_FrameServices = s;
        Run_EnterMainLoop();
        // Drops whatever entering the loop may have logged, so that a test sees the calls of its
        // own ticks only.
        s_calls.clear();
    }
    void TearDown() override
    {
        Frame_SetClock(nullptr);
        Frame_ResetServices();
        RunFlag = 0;
        RunState = RUNSTATE_NONE;
        DebugPaused = 0;
    }
};

} // namespace

TEST_F(FrameTick, period_is_a_million_over_room_speed_less_the_step)
{
    struct Case {
        bool hasRoom;
        int32_t speed;
        int64_t stepMicros;
        int64_t secondSleep;
        int32_t storedSpeed;
    };
    // The period is a whole number of microseconds: 1,000,000 / 30 = 33,333, less the 10,000 spent
    // in the step, leaves 23,333.
    const Case cases[] = {
        {true, 30, 10000, 23333, 30},
        {true, 60, 0, 16666, 60},
        {true, 0, 0, 1000000, 1},      // 0 is stored back as 1: one step a second
        {true, -7, 0, 1000000, 1},
        {false, 0, 0, 16666, 0},       // no room: 60 steps a second
        {true, 30, 50000, 0, 30},      // a step longer than the period: no sleep, no catch-up
        {true, 1000000, 0, 1, 1000000},
    };
    for (const Case& c : cases) {
        SetUp();
        s_hasRoom = c.hasRoom;
        s_roomSpeed = c.speed;
        s_stepMicros = c.stepMicros;
        Frame_Tick();
        // The second tick is the one to look at, since the time of a step counts only against the
        // sleep that follows it.
        Frame_Tick();
        // The sleep function is called even when no time is left, with 0, so there are two entries
        // in every row.
        ASSERT_EQ(s_sleeps.size(), 2u);
        EXPECT_EQ(s_sleeps[1], c.secondSleep) << "speed " << c.speed << " step " << c.stepMicros;
        EXPECT_EQ(s_roomSpeed, c.storedSpeed) << c.speed;
    }
}

TEST_F(FrameTick, fps_real_is_the_rate_of_the_frames_own_work)
{
    // Work of 4 ms a frame runs at 250 frames a second, whatever the room speed paces it to.
    const struct { int64_t work; float fpsReal; } cases[] = {{4000, 250.0f}, {1000, 1000.0f}, {40000, 25.0f}};
    for (const auto& c : cases) {
        s_stepMicros = c.work;
        // The rate is 1,000,000 over the step's own time, so 4,000 gives 250. The sleep that fills
        // up the period is not part of it.
        Frame_Tick();
        EXPECT_FLOAT_EQ(g_FrameTiming.fpsReal, c.fpsReal) << c.work;
    }
    // A frame that took no measurable time keeps the last rate.
    s_stepMicros = 0;
    Frame_Tick();
    EXPECT_FLOAT_EQ(g_FrameTiming.fpsReal, 25.0f);
}

TEST_F(FrameTick, returns_the_room_speed_or_sixty)
{
    s_roomSpeed = 45;
    EXPECT_EQ(Frame_Tick(), 45);
    s_hasRoom = false;
    EXPECT_EQ(Frame_Tick(), 60);
}

TEST_F(FrameTick, frames_are_counted_per_second_of_the_clock)
{
    s_roomSpeed = 50;   // 20,000 us a frame
    // 120 frames of 20,000 us make 2.4 seconds, enough for a full second to have been counted.
    for (int i = 0; i < 120; i++) Frame_Tick();
    EXPECT_EQ(g_FrameTiming.fps, 50);

    SetUp();
    s_roomSpeed = 50;
    s_stepMicros = 40000;   // twice the period: half the frames
    // A step of 40,000 us leaves nothing to sleep, so the step alone sets the pace: 1,000,000 /
    // 40,000 = 25.
    for (int i = 0; i < 60; i++) Frame_Tick();
    EXPECT_EQ(g_FrameTiming.fps, 25);
}

TEST_F(FrameTick, clock_going_back_restarts_the_measure)
{
    Frame_Tick();
    s_now -= 1000000;
    Frame_Tick();
    // The elapsed time would be negative here. It is taken as none, so the tick sleeps a full
    // period of 33,333.
    EXPECT_EQ(s_sleeps.back(), 33333);
}

TEST_F(FrameTick, profiler_time_is_left_out_of_the_elapsed_time)
{
    g_FrameServices.profiling = [] { return true; };
    g_FrameServices.profilerFrameMicros = [] { return int64_t(5000); };
    s_stepMicros = 10000;
    Frame_Tick();
    Frame_Tick();
    // Of the 10,000 us spent, 5,000 belong to the profiler, so only the other 5,000 come off the
    // period: 33,333 - 5,000 = 28,333.
    EXPECT_EQ(s_sleeps[1], 28333);
}

TEST_F(FrameTick, no_sleep_while_sleeping_is_off)
{
    g_FrameTiming.sleepEnabled = false;
    Frame_Tick();
    // Not even a sleep of 0 is asked for, unlike after a step that is too long.
    EXPECT_TRUE(s_sleeps.empty());
    EXPECT_EQ(s_calls.front(), "begin");
}

TEST_F(FrameTick, one_tick_runs_the_step_inside_a_graphics_frame)
{
    Frame_Tick();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"begin", "step", "end+present", "debugger"}));
}

TEST_F(FrameTick, nothing_is_presented_while_a_room_change_is_pending_or_draw_events_are_off)
{
    // A state of 0 or more is the number of the room to go to. The switch comes after the graphics
    // frame has ended, so it never happens between begin and end.
    s_stateSetByStep = 2;
    Frame_Tick();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"begin", "step", "end", "switch 2", "debugger"}));
    s_calls.clear();
    s_stateSetByStep = RUNSTATE_NONE;
    g_FrameServices.drawEventEnabled = [] { return false; };
    Frame_Tick();
    EXPECT_EQ(s_calls[2], "end");
}

TEST_F(FrameTick, run_state_actions)
{
    struct Case {
        int32_t state;
        std::vector<std::string> after;   // calls after the graphics frame ended
        uint8_t runFlag;
        int32_t stateAfter;
    };
    // After a restart the tick leaves RunState as it was, and the next step overwrites it. After
    // loading a game the tick itself sets it back, since that fake only logs its call.
    const Case cases[] = {
        {RUNSTATE_NONE, {"debugger"}, 1, RUNSTATE_NONE},
        {RUNSTATE_END_GAME, {}, 0, RUNSTATE_END_GAME},   // no debugger service
        {RUNSTATE_QUIT, {}, 0, RUNSTATE_QUIT},
        {RUNSTATE_RESTART, {"endGame", "gamepads", "startGame", "debugger"}, 1, RUNSTATE_RESTART},
        {RUNSTATE_LOAD_GAME, {"clearInput", "loadGame", "debugger"}, 1, RUNSTATE_NONE},
        {0, {"switch 0", "debugger"}, 1, RUNSTATE_NONE},
        {7, {"switch 7", "debugger"}, 1, RUNSTATE_NONE},
    };
    for (const Case& c : cases) {
        SetUp();
        s_stateSetByStep = c.state;
        int32_t speed = Frame_Tick();
        // The codes for actions are negative, and so is RUNSTATE_NONE, because 0 is a valid room.
        // That makes the sign alone decide whether the frame is presented.
        std::vector<std::string> expected = {"begin", "step", c.state < 0 ? "end+present" : "end"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(s_calls, expected) << "state " << c.state;
        EXPECT_EQ(RunFlag, c.runFlag) << "state " << c.state;
        EXPECT_EQ(RunState, c.stateAfter) << "state " << c.state;
        if (c.runFlag == 0) {
            // A tick that ends the loop returns 60 and not the room's speed, which is 30 here.
            EXPECT_EQ(speed, 60);
        }
    }
}

TEST_F(FrameTick, a_game_asking_for_another_game_quits_the_loop)
{
    // The step leaves RUNSTATE_NONE, so the quit comes from the tick itself and takes effect
    // within the same tick.
    g_FrameServices.anotherGameRequested = [] { return true; };
    Frame_Tick();
    EXPECT_EQ(RunState, RUNSTATE_QUIT);
    EXPECT_EQ(RunFlag, 0);
}

TEST_F(FrameTick, a_quit_during_the_sleep_skips_the_step)
{
    s_quitDuringSleep = true;
    // RunFlag is looked at again after the sleep. The tick then gives up before the graphics frame
    // begins, and the frame is not counted.
    EXPECT_EQ(Frame_Tick(), 60);
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ(g_FrameTiming.frameCounter, 0);
}

TEST_F(FrameTick, debugger_pause_counts_frames_and_services_but_runs_no_step)
{
    // The debugger still gets its turn while paused, and the frames go on being counted.
    DebugPaused = 1;
    Frame_Tick();
    Frame_Tick();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"debugger", "debugger"}));
    EXPECT_EQ(g_FrameTiming.frameCounter, 2);
}

TEST_F(FrameTick, pending_device_reset_counts_down_then_resets)
{
    g_FrameTiming.deviceResetCountdown = 3;
    // The countdown goes 3, 2, 1, 0: two ticks apply the window size, the third resets the device,
    // and the fourth finds nothing left to do.
    for (int i = 0; i < 4; i++) Frame_Tick();
    std::vector<std::string> resets;
    for (const auto& call : s_calls)
        if (call == "windowSize" || call == "resetDevice") resets.push_back(call);
    EXPECT_EQ(resets, (std::vector<std::string>{"windowSize", "windowSize", "resetDevice"}));
    EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 0);
}

TEST_F(FrameTick, begin_main_loop_starts_the_game_once_and_arms_the_loop)
{
    // Both start at the opposite of what is expected, so the checks show that the call sets them.
    RunFlag = 0;
    DebugPaused = 1;
    Run_BeginMainLoop();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"startGame"}));
    EXPECT_EQ(RunFlag, 1);
    EXPECT_EQ(DebugPaused, 0);
    s_calls.clear();
    Run_BeginMainLoop();
    EXPECT_TRUE(s_calls.empty());

    g_FrameServices.debuggerExpected = [] { return true; };
    Run_BeginMainLoop();
    // When a debugger is expected the loop starts out paused.
    EXPECT_EQ(DebugPaused, 1);
}

TEST_F(FrameTick, a_quit_posted_during_a_frame_ends_the_loop_after_that_frame)
{
    // Static so that the lambda can count without a capture. Its value outlasts the test body, so
    // it is set to 0 again for repeated runs.
    static int frames = 0;
    frames = 0;
    g_FrameServices.step = [] {
        // The quit is only posted here, in the middle of the third step. That frame runs to its
        // end, and a fourth one never starts.
        if (++frames == 3) Runner_PostQuit();
    };
    g_FrameServices.copyPointerState = [](const uint8_t* table) {
        EXPECT_EQ(table, PointerStateTable);
        s_calls.push_back("pointers");
    };
    Runner_MainLoop();
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(RunFlag, 0);
    // The pointer state is handed over once a frame, the last one included.
    EXPECT_EQ(std::count(s_calls.begin(), s_calls.end(), "pointers"), 3);
}
