// A whole game step under the profiler: each phase that the step runs is a section of its own
// below the step's section, once per run of the phase.
#include "gamestep_fixture.h"
#include "net/profiler.h"
#include "world/input_passes.h"
#include "world/room_draw.h"

namespace {

// 0 actor: Step 0, Alarm0 1, collision with wall 2; 1 wall.
const char* kGame = R"({
  "sprites": [{"name": "s16", "width": 16, "height": 16, "frames": [null]}],
  "objects": [
    {"name": "actor", "sprite": 0, "events": [
        {"type": 3, "number": 0, "code": 0}, {"type": 2, "number": 0, "code": 1},
        {"type": 4, "number": 1, "code": 2}]},
    {"name": "wall", "sprite": 0, "events": []}
  ],
  "rooms": [{"name": "r0", "instances": [{"x": 10, "y": 10, "object": 0, "id": 100001},
                                         {"x": 12, "y": 12, "object": 1, "id": 100002}]}]
})";

// Each reading moves the clock on by 10, so a section that is entered and left has a total time
// above zero however fast the machine is. It is not reset between tests, as only differences
// between readings matter.
uint64_t s_profilerNow = 0;
uint64_t ProfilerNow() { return s_profilerNow += 10; }

struct ProfiledStep : GameFixture {
    void SetUp() override
    {
        GameFixture::SetUp();
        Start(kGame);
        // Set after GameFixture::SetUp, which replaces the whole services struct and would drop
        // these two passes.
        g_GameStepServices.mousePass = HandleMouse;
        g_GameStepServices.drawRoom = DrawRoom;
        Profiler_SetClock(ProfilerNow);
        g_Profiler.Init(nullptr, 0);
        g_Profiler.SetEnabled(true);
    }
    void TearDown() override
    {
        // The profiler is shut down before its clock is taken away and before the game is freed.
        g_Profiler.Shutdown();
        Profiler_SetClock(nullptr);
        GameFixture::TearDown();
    }
    // The node below the step's section with this engine section, or null.
    static const ProfilerNode* Phase(int32_t section, int32_t parentSection = PROF_DO_A_STEP)
    {
        // The nodes form a tree kept in one array: firstChild and nextSibling are indices into it,
        // and a negative index ends a chain. A section's key has 6 in its top four bits and the
        // section number below. The result points into that array, so read it before profiling
        // goes on.
        const auto& nodes = g_Profiler.Nodes();
        int32_t parent = -1;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].key == (6u << 28 | uint32_t(parentSection))) parent = int32_t(i);
        if (parent < 0) return nullptr;
        for (int32_t c = nodes[size_t(parent)].firstChild; c >= 0; c = nodes[size_t(c)].nextSibling)
            if (nodes[size_t(c)].key == (6u << 28 | uint32_t(section))) return &nodes[size_t(c)];
        return nullptr;
    }
};

}  // namespace

TEST_F(ProfiledStep, each_phase_of_the_step_is_a_section_below_the_step)
{
    // One tick is left, so the alarm runs out during the profiled step.
    First(0)->alarm[0] = 1;
    g_Profiler.BeginFrame();
    g_Profiler.BeginStep();
    Frame();
    g_Profiler.EndStep();
    g_Profiler.EndFrame();
    ASSERT_FALSE(trace.empty());

    struct Expect {
        int32_t section;
        uint64_t calls;
    };
    const Expect phases[] = {
        {PROF_HANDLE_STEP, 3},            // Begin Step, Step, End Step
        {PROF_HANDLE_ALARM, 1},
        {PROF_HANDLE_MOUSE, 1},
        {PROF_HANDLE_INSTANCE_MOVEMENT, 1},
        {PROF_HANDLE_OTHER, 1},
        {PROF_HANDLE_COLLISION, 1},
        {PROF_DRAW_ROOM, 1},
    };
    for (const Expect& e : phases) {
        SCOPED_TRACE(Profiler_SectionName(e.section));
        const ProfilerNode* node = Phase(e.section);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->callCount, e.calls);
        EXPECT_GT(node->totalTime, 0u);
    }
    // Looked up apart from the table because its count is only bounded from below, not fixed.
    const ProfilerNode* deferred = Phase(PROF_UPDATE_ACTIVE_LISTS);
    ASSERT_NE(deferred, nullptr);
    EXPECT_GE(deferred->callCount, 13u);   // after every phase
    // The pair test sits one level deeper, below the collision section, so the parent is named.
    // The 16 pixel sprites at (10, 10) and (12, 12) overlap, which gives at least one pair.
    const ProfilerNode* pair = Phase(PROF_COLLISION_INSTANCE, PROF_HANDLE_COLLISION);
    ASSERT_NE(pair, nullptr);
    EXPECT_GE(pair->callCount, 1u);
    EXPECT_NE(Phase(PROF_DRAW_THE_ROOM, PROF_DRAW_ROOM), nullptr);
    // Depth 0 shows that every section opened in the step was closed again.
    EXPECT_EQ(g_Profiler.Depth(), 0);
}

TEST_F(ProfiledStep, a_step_outside_a_profiled_frame_adds_nothing)
{
    // Two cases: here the profiler is enabled but no frame has begun, and below a frame is begun
    // while it is disabled.
    Frame();
    g_Profiler.SetEnabled(false);
    g_Profiler.BeginFrame();
    Frame();
    g_Profiler.EndFrame();
    // The one node is there without any section having been recorded.
    EXPECT_EQ(g_Profiler.Nodes().size(), 1u);
}
