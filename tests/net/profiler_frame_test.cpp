// The frame tick with the profiler wired in as the engine wires it: the frame-rate sleep and the
// step become sections, and the profiler's own time comes off the next frame's measure.
#include "profiler_fixture.h"
#include <vector>
#include "world/frame_tick.h"
#include "world/runner_state.h"

namespace {

uint64_t s_now = 0;
bool s_costly = false;   // clock reads cost 100 µs each (the profiler's own work)
std::vector<int64_t> s_sleeps;

uint64_t ProfilerNow()
{
    uint64_t value = s_now;
    if (s_costly) s_now += 100;
    return value;
}
uint64_t FrameNow() { return s_now; }
void FrameSleep(int64_t micros)
{
    s_sleeps.push_back(micros);
    s_now += uint64_t(micros);
}
const FrameClock s_clock = {FrameNow, FrameSleep};

// A step of 100 µs of work and one section that costs the profiler 100 µs to open.
void Step()
{
    s_now += 100;
    s_costly = true;
    g_Profiler.Push(PROFILE_ENGINE, PROF_HANDLE_STEP);
    s_costly = false;
    g_Profiler.Pop();
}

class ProfiledFrame : public ProfilerTest {
protected:
    void SetUp() override
    {
        ProfilerTest::SetUp();
        s_now = 5000000;
        s_costly = false;
        s_sleeps.clear();
        Profiler_SetClock(ProfilerNow);
        Frame_SetClock(&s_clock);
        Frame_ResetServices();
        FrameServices& s = g_FrameServices;
        // Only the profiler entries stay as the engine has them.
        s.currentRoomSpeed = nullptr;
        s.soundTick = nullptr;
        s.applyPendingWindowSize = nullptr;
        s.resetDevice = nullptr;
        s.beginFrame = nullptr;
        s.step = Step;
        s.drawVirtualKeys = nullptr;
        s.drawEventEnabled = nullptr;
        s.endFrame = nullptr;
        s.anotherGameRequested = nullptr;
        s.switchRoom = nullptr;
        s.debuggerService = nullptr;
        s.memoryStats = nullptr;
        RunFlag = 1;
        RunState = RUNSTATE_NONE;
        DebugPaused = 0;
        g_FrameTiming = FrameTiming{};
        Run_EnterMainLoop();
    }
    void TearDown() override
    {
        Frame_SetClock(nullptr);
        Frame_ResetServices();
        RunFlag = 0;
        ProfilerTest::TearDown();
    }
};

}  // namespace

TEST_F(ProfiledFrame, sleep_and_step_are_sections_and_the_overhead_shortens_no_frame)
{
    StartRecording();
    Frame_Tick();
    Frame_Tick();
    // The second frame measured 300 µs of step, of which 100 were the profiler's.
    EXPECT_EQ(s_sleeps, (std::vector<int64_t>{16666, 16466}));
    const int32_t sync = NodeAt({{PROFILE_ENGINE, PROF_ROOM_SPEED_SYNC}});
    const int32_t step = NodeAt({{PROFILE_ENGINE, PROF_DO_A_STEP}});
    ASSERT_GE(sync, 0);
    ASSERT_GE(step, 0);
    EXPECT_EQ(Node(sync).callCount, 2u);
    EXPECT_EQ(Node(sync).totalTime, 16666u + 16466u);
    EXPECT_EQ(Node(step).callCount, 2u);
    EXPECT_EQ(Node(NodeAt({{6, PROF_DO_A_STEP}, {6, PROF_HANDLE_STEP}})).totalTime, 200u);
    EXPECT_EQ(g_Profiler.FrameCount(), 2);
    EXPECT_EQ(g_Profiler.TotalStepTime(), 400u);
}

TEST_F(ProfiledFrame, an_idle_profiler_leaves_the_frame_alone)
{
    Frame_Tick();
    Frame_Tick();
    EXPECT_EQ(s_sleeps, (std::vector<int64_t>{16666, 16566}));
    EXPECT_TRUE(g_Profiler.Nodes().empty());
}

TEST_F(ProfiledFrame, the_frame_that_ends_the_game_is_still_counted)
{
    StartRecording();
    g_FrameServices.step = [] {
        Step();
        RunState = RUNSTATE_END_GAME;
    };
    Frame_Tick();
    EXPECT_EQ(RunFlag, 0);
    EXPECT_EQ(g_Profiler.FrameCount(), 1);
    EXPECT_FALSE(g_Profiler.InFrame());
    RunState = RUNSTATE_NONE;
}
