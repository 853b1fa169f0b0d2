// Timelines: moment searches and edits, the table's add and delete, and the timeline pass.
#include "gamestep_fixture.h"
#include "world/command_line.h"
#include "world/game_data_reader.h"

namespace {

// Builds a timeline whose moments all run script 0. The caller owns the result and either keeps it
// in a unique_ptr or hands it to the timeline table.
CTimeLine* Make(std::vector<int32_t> times)
{
    auto* t = new CTimeLine();
    for (int32_t time : times) t->AddMomentScript(time, 0);
    return t;
}

// Both searches return list positions, not times. For 10.5 in {0, 10, 20} the first at or after is
// 2 and the last at or before is 1. With no match, the first gives the count (3 for 25) and the
// second gives -1 (for -5).
TEST(TimeLineMoments, searches_find_the_first_at_or_after_and_the_last_at_or_before)
{
    std::unique_ptr<CTimeLine> t(Make({0, 10, 20}));
    struct Case {
        double x;
        int32_t first, last;
    };
    const Case cases[] = {{-5, 0, -1}, {0, 0, 0}, {10, 1, 1}, {10.5, 2, 1}, {19.9, 2, 1}, {20, 2, 2}, {25, 3, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(t->FindFirstAtOrAfter(c.x), c.first) << c.x;
        EXPECT_EQ(t->FindLastAtOrBefore(c.x), c.last) << c.x;
    }
    CTimeLine empty;
    EXPECT_EQ(empty.FindFirstAtOrAfter(0), 0);
    EXPECT_EQ(empty.FindLastAtOrBefore(0), -1);
    // The count is 0, so this asks for position -1, which must give 0 and not read outside the
    // list.
    EXPECT_EQ(empty.GetTime(empty.GetCount() - 1), 0) << "timeline_max_moment of an empty timeline";
}

TEST(TimeLineMoments, scripts_are_added_in_time_order_and_replace_an_existing_moment)
{
    std::unique_ptr<CTimeLine> t(Make({10, 20}));
    // release passes ownership to the table, and TimeLine_FreeAll at the end of the test frees the
    // timeline.
    int32_t index = TimeLine_AddWith(t.release(), "t");
    TimeLine_MomentAddScript(index, 15, 7);
    TimeLine_MomentAddScript(index, 25, 8);
    TimeLine_MomentAddScript(index, 10, 9);
    CTimeLine* tl = TimeLine_Get(index);
    EXPECT_EQ(tl->times, (std::vector<int32_t>{10, 15, 20, 25}));
    // A script moment is stored as twice the script index plus 1, so script 9 becomes 19 and
    // script 7 becomes 15. Being odd, such an entry cannot be mistaken for an aligned CEvent
    // pointer.
    EXPECT_EQ(tl->GetEvent(0), uintptr_t(2 * 9 + 1));
    EXPECT_EQ(tl->GetEvent(1), uintptr_t(2 * 7 + 1));
    // No moment lies at 12, so nothing changes; clearing needs the exact time.
    tl->ClearMoment(12);
    EXPECT_EQ(tl->GetCount(), 4);
    tl->ClearMoment(15);
    EXPECT_EQ(tl->times, (std::vector<int32_t>{10, 20, 25}));
    TimeLine_FreeAll();
}

TEST(TimeLineTable, delete_leaves_every_other_timeline_at_its_id)
{
    for (int i = 0; i < 3; ++i) TimeLine_AddWith(new CTimeLine(), "loaded");
    EXPECT_EQ(TimeLine_Add(), 3);
    EXPECT_STREQ(TimeLine_GetName(3), "__newtimeline3");
    CTimeLine* second = TimeLine_Get(2);
    CTimeLine* third = TimeLine_Get(3);
    // The id becomes an empty place and the table does not close up: the count stays 4, and the
    // next timeline added gets id 4.
    EXPECT_TRUE(TimeLine_Delete(1));
    // Instances and scripts hold timeline ids: the later timelines keep theirs.
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
    EXPECT_EQ(TimeLine_Get(2), second);
    EXPECT_EQ(TimeLine_Get(3), third);
    EXPECT_EQ(TimeLine_Find("__newtimeline3"), 3);
    EXPECT_EQ(TimeLine_Count(), 4);
    EXPECT_EQ(TimeLine_Add(), 4) << "a freed id is not handed out again";
    EXPECT_FALSE(TimeLine_Delete(1));
    EXPECT_FALSE(TimeLine_Delete(-1));
    // Ids 0 to 4 have been handed out by now, so 5 is the first one past the end.
    EXPECT_FALSE(TimeLine_Delete(5));
    TimeLine_FreeAll();
}

// A running instance: moments are native code 0 (trace only); script 0 is what moments add.
const char* kGame = R"({"objects": [{"name": "runner"}], "scripts": [{"name": "added", "code": 1}],
  "rooms": [{"name": "r0", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})";

struct TimeLinePass : GameFixture {
    int32_t index = -1;
    CInstance* runner = nullptr;
    void SetUp() override
    {
        GameFixture::SetUp();
        Start(kGame);
        auto* t = new CTimeLine();
        // The moments at 0, 5 and 10 all run code 0, so a function in hooks[0] is called for each
        // of them.
        for (int32_t time : {0, 5, 10}) {
            auto* e = new CEvent();
            e->codeIndex = 0;
            e->code = new CCode(0, 0);
            e->text = "";
            t->times.push_back(time);
            t->entries.push_back(reinterpret_cast<uintptr_t>(e));
        }
        index = TimeLine_AddWith(t, "moments");
        runner = InstanceHash_Find(100001);
        runner->timelineIndex = index;
        runner->timelineRunning = true;
        trace.clear();
    }
    // Returns the times of the moments run since the last call and empties the trace, so each call
    // covers only the frames after the one before. The runner's object has no events, so every
    // entry is a moment.
    std::vector<int> Moments()
    {
        std::vector<int> times;
        for (const TraceEntry& e : trace) times.push_back(e.number);
        trace.clear();
        return times;
    }
};

TEST_F(TimeLinePass, moments_run_as_the_position_passes_them_and_a_loop_starts_over)
{
    runner->timelineLoop = true;
    std::vector<std::pair<int, int>> ran;   // (step, moment)
    for (int step = 1; step <= 13; ++step) {
        Frame();
        for (int m : Moments()) ran.push_back({step, m});
    }
    // The position grows by 1 a step, and a moment runs in the step that leaves it behind: step 6
    // goes from 5 to 6 and runs 5. Step 11 passes the last moment, the loop sets the position
    // back, and step 12 runs moment 0 again.
    std::vector<std::pair<int, int>> expected = {{1, 0}, {6, 5}, {11, 10}, {12, 0}};
    EXPECT_EQ(ran, expected);
}

TEST_F(TimeLinePass, a_negative_speed_runs_moments_downward_to_the_next_at_or_after_the_new_position)
{
    runner->timelinePosition = 10;
    runner->timelineSpeed = -6;
    Frame();
    // The step goes from 10 to 4. The first moment at or after 4 is the one at 5, and the pass
    // stops before it, so only 10 runs.
    EXPECT_EQ(Moments(), (std::vector<int>{10}));
    EXPECT_FLOAT_EQ(runner->timelinePosition, 4);
}

TEST_F(TimeLinePass, no_running_timeline_no_pass_and_a_deleted_timeline_is_skipped)
{
    runner->timelineRunning = false;
    Frame();
    EXPECT_TRUE(Moments().empty());
    runner->timelineRunning = true;
    // The runner still holds the id, which the table does not give to another timeline, so the
    // pass finds nothing there and skips it.
    TimeLine_Delete(index);
    Frame();
    EXPECT_TRUE(Moments().empty());
    EXPECT_EQ(runner->timelineIndex, index) << "instances keep their index";
}

// A moment that adds or clears moments shifts the later ones along the list: the step still
// runs each moment that was due, once, none that was cleared before its turn, and the next
// step none twice.
TEST_F(TimeLinePass, moments_added_or_cleared_by_a_moment_leave_the_others_of_the_step_due)
{
    struct Case {
        const char* what;
        double position, speed;
        int at;                       // the moment whose code edits the list
        const char* builtin;
        int time;                     // the moment it adds (script 0) or clears
        std::vector<int> firstStep, secondStep;
    };
    // Upward from 0 by 10, moments 0 and 5 are due and 10 waits for the next step. Clearing 0
    // moves 5 to the front of the list, where it must still be found; adding -1 moves 0 along, and
    // it must not run twice. A moment added during the step, such as 3 or 7, does not run in it.
    // Downward from 10, moment 0 is where the pass stops and is not run.
    const Case cases[] = {
        {"clears itself", 0, 10, 0, "timeline_moment_clear", 0, {0, 5}, {10}},
        {"adds one before itself", 0, 10, 0, "timeline_moment_add_script", -1, {0, 5}, {10}},
        {"adds one ahead", 0, 10, 0, "timeline_moment_add_script", 3, {0, 5}, {10}},
        {"clears the next", 0, 10, 0, "timeline_moment_clear", 5, {0}, {10}},
        {"downward, clears the lowest", 10, -10, 10, "timeline_moment_clear", 0, {10, 5}, {}},
        {"downward, adds one below itself", 10, -10, 10, "timeline_moment_add_script", 7, {10, 5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            // Each case edits the timeline, so the next one needs it built again. The new id is
            // read from index afterwards.
            TearDown();
            ASSERT_NO_FATAL_FAILURE(SetUp());
        }
        runner->timelinePosition = float(c.position);
        runner->timelineSpeed = float(c.speed);
        const int tl = index;
        hooks[0] = [&c, tl](CInstance*, CInstance*) {
            // All three moments share this code, so the edit is limited to the one whose time
            // matches; eventNumber holds the time of the running moment.
            if (g_ErrorContext.eventNumber != c.at) return;
            if (std::string(c.builtin) == "timeline_moment_clear") Call(c.builtin, {R(tl), R(c.time)});
            else Call(c.builtin, {R(tl), R(c.time), R(0)});
        };
        Frame();
        EXPECT_EQ(Moments(), c.firstStep);
        // The second step must show only what the first one's edit left behind, so nothing is
        // edited again.
        hooks[0] = nullptr;
        Frame();
        EXPECT_EQ(Moments(), c.secondStep);
    }
}

// A TMLN chunk with one timeline of moments at steps 0, 5 and 5, running native code 2, 0 and
// 1: a body of one record, the record, two-word action lists and the 40-byte actions with the
// code index at byte 32.
std::vector<uint8_t> TwoMomentsAtOneStep()
{
    // The sizes add up as 8 bytes for the count and offset, 8 for the record's head, 3 x 8 for its
    // moments, 3 x 8 for the lists and 3 x 40 for the actions: 184. Lists therefore begin at 40
    // and actions at 64.
    std::vector<uint8_t> bytes(184, 0);
    // Writes the lowest byte first, so 5 is stored as 5, 0, 0, 0.
    auto put = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    };
    put(0, 1), put(4, 8);                     // one timeline, its record at 8
    put(8, 0), put(12, 3);                    // no name, three moments
    const uint32_t times[3] = {0, 5, 5}, codes[3] = {2, 0, 1};
    for (uint32_t m = 0; m < 3; ++m) {
        const uint32_t list = 40 + 8 * m, action = 64 + 40 * m;
        // For the second moment, m = 1, the time goes to 24 and the list offset 48 to 28; that
        // list names the action at 104, whose code index is at 136.
        put(16 + 8 * m, times[m]), put(20 + 8 * m, list);
        put(list, 1), put(list + 4, action);
        put(action + 32, codes[m]);
    }
    return bytes;
}

TEST_F(TimeLinePass, moments_loaded_at_one_step_each_run_once)
{
    struct Case {
        const char* what;
        double position, speed;
    };
    // Both directions cover the two moments at 5. Going down, the search from 10 lands on the
    // later of the two, so the earlier one must not be passed over as already done.
    const Case cases[] = {{"upward", 0, 10}, {"downward", 10, -10}};
    std::vector<uint8_t> bytes = TwoMomentsAtOneStep();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameDataReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(TimeLine_Load(reader, 0, uint32_t(bytes.size()))) << reader.Error();
        runner->timelineIndex = 0;
        runner->timelinePosition = float(c.position);
        runner->timelineSpeed = float(c.speed);
        int first = 0, second = 0;
        hooks[0] = [&](CInstance*, CInstance*) { ++first; };
        hooks[1] = [&](CInstance*, CInstance*) { ++second; };
        Frame();
        // These functions hold references to first and second, which end with this turn of the
        // loop, so they are removed before that.
        hooks[0] = hooks[1] = nullptr;
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
    }
}

}  // namespace

namespace {

TEST(TimeLineTable, error_reports_name_the_timeline_that_ran)
{
    const int32_t index = TimeLine_AddWith(new CTimeLine(), "tl_intro");
    const bool headless = g_CommandLine.headless;
    const ErrorContext saved = g_ErrorContext;
    g_CommandLine.headless = true;
    g_ErrorShown = false;
    // The context names a moment at time 30 and the timeline by its id. The report has to look up
    // "tl_intro" from that id, so the table is freed only after the report is made.
    g_ErrorContext = ErrorContext{ERROR_EVENT_TIMELINE, 30, index, 0, nullptr, false};
    Error_Report("boom", false);
    const std::string report = Value_GetCString(g_ErrorLast);
    EXPECT_NE(report.find("at time step30\nof time line tl_intro:\n"), std::string::npos) << report;
    // The context and the headless flag are shared by the whole program, so the saved values go
    // back before the next test.
    g_ErrorContext = saved;
    g_CommandLine.headless = headless;
    TimeLine_FreeAll();
}

}  // namespace
