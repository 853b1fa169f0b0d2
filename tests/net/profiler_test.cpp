/*
 * Drives the global g_Profiler through hand-timed frames and checks the exact numbers that come
 * out. A test picks a mode with Init or StartRecording, brackets sections with BeginFrame, Push,
 * Pop and EndFrame, and moves the fixture's clock between calls, so each duration is known
 * beforehand. The sections build a tree of nodes, which is then read four ways: directly through
 * NodeAt, as the packed frame record, as the debugger's reply and as the text report. The
 * profiler, the console pointer and the clock are global, so the fixture puts them back after each
 * test.
 */
#include "profiler_fixture.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "core/builtins.h"
#include "core/code.h"
#include "files/buffer.h"
#include "platform/paths.h"
#include "world/game_data.h"

namespace {

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes as written, since the report is compared character for
    // character.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that could not be opened inserts nothing, so a missing report reads as an empty
    // string and fails the comparison instead of throwing.
    text << in.rdbuf();
    return text.str();
}

// A private folder for report files, removed with the fixture.
struct TempFolder {
    std::string path;
    TempFolder()
    {
        // mkdtemp writes the unique suffix over the X's in place, so the template must be a
        // writable array and not a literal; path then takes its own copy.
        char name[] = "/tmp/profiler_test_XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string File(const char* name) const { return path + "/" + name; }
};

// Gives the registry something to hold under a name. The tests push ids and never call the
// function itself.
void NoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

}  // namespace

// A node is identified by its parent as well as its kind and id: repeats under one parent add to
// the same node, while the same id elsewhere gets another. The manual clock stands still inside
// Push, so overhead is 0 and the times are plain differences.
TEST_F(ProfilerTest, nested_sections_build_a_call_tree_with_counts_and_times)
{
    StartRecording();
    At(1000);
    g_Profiler.BeginFrame();
    ASSERT_TRUE(g_ProfilerActive);
    g_Profiler.Push(PROFILE_ENGINE, PROF_HANDLE_STEP);
    At(1010);
    g_Profiler.Push(PROFILE_BUILTIN, 3);
    At(1015);
    g_Profiler.Pop();
    // Same kind and id under the same parent, so this call lands in the existing node: 5 from 1010
    // to 1015 plus 7 from 1015 to 1022 gives 2 calls and 12 µs.
    g_Profiler.Push(PROFILE_BUILTIN, 3);
    At(1022);
    g_Profiler.Pop();
    g_Profiler.Push(PROFILE_CODE, 2);
    At(1025);
    g_Profiler.Pop();
    At(1027);
    g_Profiler.Pop();
    // The same built-in outside the step is a node of its own.
    g_Profiler.Push(PROFILE_BUILTIN, 3);
    At(1030);
    g_Profiler.Pop();
    g_Profiler.EndFrame();

    // Paths are written as raw kind and id numbers: kind 6 is an engine section, 0 a built-in and
    // 1 code. A path that does not exist gives -1, hence the checks before Node is called.
    const int32_t step = NodeAt({{6, 4}});
    const int32_t inner = NodeAt({{6, 4}, {0, 3}});
    const int32_t script = NodeAt({{6, 4}, {1, 2}});
    const int32_t outer = NodeAt({{0, 3}});
    ASSERT_GE(step, 0);
    ASSERT_GE(inner, 0);
    ASSERT_GE(script, 0);
    ASSERT_GE(outer, 0);
    // The root plus the four nodes found above; a fifth section node would mean that the repeated
    // built-in was not merged.
    EXPECT_EQ(g_Profiler.Nodes().size(), 5u);
    EXPECT_EQ(Node(step).callCount, 1u);
    // A parent's time includes its children: 1000 to 1027, of which the two built-in calls took 12
    // and the script 3.
    EXPECT_EQ(Node(step).totalTime, 27u);
    EXPECT_EQ(Node(inner).callCount, 2u);
    EXPECT_EQ(Node(inner).totalTime, 12u);
    EXPECT_EQ(Node(script).callCount, 1u);
    EXPECT_EQ(Node(script).totalTime, 3u);
    EXPECT_EQ(Node(outer).callCount, 1u);
    EXPECT_EQ(Node(outer).totalTime, 3u);
    EXPECT_EQ(Node(0).callCount, 0u);  // the root is never timed
    EXPECT_EQ(g_Profiler.FrameCount(), 1);
    EXPECT_EQ(g_Profiler.TotalFrameTime(), 30u);
}

TEST_F(ProfilerTest, the_profilers_own_time_is_left_out_of_sections_and_frames)
{
    // The script must hold exactly one value per clock read, in call order. One read more or less
    // in the profiler would shift all later values and change the sums below.
    StartRecording();
    // Each Push reads the clock before and after its own work; the gap is overhead.
    ProfilerClock::Script() = {990,          // BeginFrame
                               1000, 1010,   // outer Push: 10 of overhead
                               1050, 1080,   // inner Push: 30 more
                               1100,         // inner Pop
                               1200,         // outer Pop
                               1300};        // EndFrame
    g_Profiler.BeginFrame();
    g_Profiler.Push(PROFILE_ENGINE, PROF_HANDLE_STEP);
    g_Profiler.Push(PROFILE_CODE, 5);
    g_Profiler.Pop();
    g_Profiler.Pop();
    g_Profiler.EndFrame();
    EXPECT_EQ(Node(NodeAt({{6, 4}, {1, 5}})).totalTime, 20u);   // 1080..1100
    EXPECT_EQ(Node(NodeAt({{6, 4}})).totalTime, 160u);          // 200 less 40 of overhead
    EXPECT_EQ(g_Profiler.TotalFrameTime(), 270u);               // 310 less 40
    EXPECT_EQ(g_Profiler.Overhead(), 40u);

    // The next frame hands the overhead to the frame tick and starts again from 0.
    At(2000);
    g_Profiler.BeginFrame();
    EXPECT_EQ(g_Profiler.FrameOverhead(), 40u);
    EXPECT_EQ(g_Profiler.Overhead(), 0u);
    // The interval runs from one BeginFrame to the next, so it includes the time between frames,
    // and overhead is not taken off it.
    EXPECT_EQ(g_Profiler.TotalFrameInterval(), 1010u);  // 990 to 2000
}

// BeginStep opens the DoAStep section itself and EndStep closes it, so sections pushed between
// them hang below that node. The step total and the node are timed by separate reads but must
// agree.
TEST_F(ProfilerTest, the_step_section_times_the_step_without_the_overhead)
{
    StartRecording();
    ProfilerClock::Script() = {1000,         // BeginFrame
                               1100,         // BeginStep
                               1100, 1105,   // its Push of "DoAStep": 5 of overhead
                               1200, 1220,   // a Push inside the step: 20 more
                               1300,         // its Pop
                               1400,         // EndStep's Pop
                               1400,         // EndStep
                               1500};        // EndFrame
    g_Profiler.BeginFrame();
    g_Profiler.BeginStep();
    g_Profiler.Push(PROFILE_ENGINE, PROF_HANDLE_ALARM);
    g_Profiler.Pop();
    g_Profiler.EndStep();
    g_Profiler.EndFrame();
    EXPECT_EQ(g_Profiler.LastStepTime(), 275u);   // 300 less 25
    EXPECT_EQ(g_Profiler.TotalStepTime(), 275u);
    const int32_t step = NodeAt({{6, PROF_DO_A_STEP}});
    ASSERT_GE(step, 0);
    EXPECT_EQ(Node(step).totalTime, 275u);
    // Starts at 1220, after the Push has finished its own work, and ends at 1300.
    EXPECT_EQ(Node(NodeAt({{6, PROF_DO_A_STEP}, {6, PROF_HANDLE_ALARM}})).totalTime, 80u);
}

TEST_F(ProfilerTest, pausing_or_disabling_ends_the_frame_and_holds_until_undone)
{
    struct Case {
        const char* name;
        void (*stop)();
        void (*resume)();
    };
    // Lambdas without captures convert to plain function pointers, which is what the table stores.
    const Case cases[] = {
        {"paused", [] { g_Profiler.SetPaused(true); }, [] { g_Profiler.SetPaused(false); }},
        {"disabled", [] { g_Profiler.SetEnabled(false); }, [] { g_Profiler.SetEnabled(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs again for each case: the count is expected to be 0 below although the case before
        // left it at 1, so recording must start afresh.
        StartRecording();
        g_Profiler.BeginFrame();
        EXPECT_TRUE(g_ProfilerActive);
        EXPECT_TRUE(g_Profiler.InFrame());
        c.stop();
        EXPECT_FALSE(g_ProfilerActive);
        EXPECT_FALSE(g_Profiler.InFrame());
        // The stop already ended the frame, so this call finds none open and must not count one.
        // The same holds for the EndFrame after the refused BeginFrame below.
        g_Profiler.EndFrame();
        EXPECT_EQ(g_Profiler.FrameCount(), 0);
        g_Profiler.BeginFrame();
        EXPECT_FALSE(g_ProfilerActive);
        g_Profiler.EndFrame();
        // Undoing the stop does not revive the old frame; profiling comes back at the next
        // BeginFrame.
        c.resume();
        g_Profiler.BeginFrame();
        EXPECT_TRUE(g_ProfilerActive);
        g_Profiler.EndFrame();
        EXPECT_EQ(g_Profiler.FrameCount(), 1);
    }
}

TEST_F(ProfilerTest, modes_decide_whether_profiling_starts_on_its_own)
{
    // Before Init and in debugger mode until the debugger turns it on, nothing is profiled.
    g_Profiler.BeginFrame();
    EXPECT_FALSE(g_ProfilerActive);
    g_Profiler.Push(PROFILE_BUILTIN, 1);   // harmless on an uninitialised profiler
    g_Profiler.Pop();
    g_Profiler.Init(nullptr, 0);
    g_Profiler.BeginFrame();
    EXPECT_FALSE(g_ProfilerActive);
    TempFolder folder;
    // A report path selects the mode that needs no debugger: the very next frame is profiled
    // without SetEnabled. It also replaces the earlier mode with no Shutdown in between.
    g_Profiler.Init(folder.File("report.txt").c_str(), 0);
    g_Profiler.BeginFrame();
    EXPECT_TRUE(g_ProfilerActive);
    g_Profiler.Shutdown();
    EXPECT_FALSE(g_ProfilerActive);
    EXPECT_FALSE(g_Profiler.Initialised());
}

TEST_F(ProfilerTest, a_bare_report_name_goes_to_the_save_area)
{
    // The prefix is joined as it stands, so it needs its trailing slash. A name that already
    // contains a folder is left alone.
    Platform_SetSavePrePend("/saves/Game/");
    g_Profiler.Init("report.txt", 0);
    EXPECT_EQ(g_Profiler.DumpPath(), "/saves/Game/report.txt");
    g_Profiler.Init("logs/report.txt", 0);
    EXPECT_EQ(g_Profiler.DumpPath(), "logs/report.txt");
    // The prefix is process-wide and the fixture does not restore it, so later tests would inherit
    // it without this call.
    Platform_ResetSavePrePend();
}

TEST_F(ProfilerTest, frame_record_holds_each_frames_nodes_and_clears_their_frame_times)
{
    StartRecording();
    // A frame with only the root adds three words.
    At(1000);
    g_Profiler.BeginFrame();
    At(1040);
    g_Profiler.EndFrame();
    // The first word is the frame's time and the last its node count. With the root alone, no node
    // words follow.
    EXPECT_EQ(g_Profiler.FrameRecord(), (std::vector<uint32_t>{40, 0, 1}));

    At(2000);
    g_Profiler.BeginFrame();
    g_Profiler.Push(PROFILE_ENGINE, PROF_HANDLE_STEP);
    g_Profiler.Push(PROFILE_BUILTIN, 7);
    At(2005);
    g_Profiler.Pop();
    At(2010);
    g_Profiler.Pop();
    g_Profiler.Push(PROFILE_CODE, 3);
    At(2030);
    g_Profiler.Pop();
    At(2050);
    g_Profiler.EndFrame();
    // After the three leading words come three per node: a name word, this frame's time and the
    // links. The name word is kind * 100000 + id, so engine section 4 gives 600004. The link word
    // holds the next sibling in the upper 16 bits and the first child in the lower, with 0xFFFF
    // for none; step at index 1 has sibling 3 and child 2.
    const std::vector<uint32_t> second{50, 0, 4,
                                       0, 0, 0xFFFFu << 16 | 1,        // root: child 1
                                       600004, 10, 3u << 16 | 2,        // step: sibling 3, child 2
                                       7, 5, 0xFFFFFFFFu,               // built-in 7: none
                                       100003, 20, 0xFFFFFFFFu};        // code 3: none
    const std::vector<uint32_t>& record = g_Profiler.FrameRecord();
    // Frames are appended, so the second one starts after the three words of the first.
    ASSERT_EQ(record.size(), 3u + second.size());
    EXPECT_EQ(std::vector<uint32_t>(record.begin() + 3, record.end()), second);
    // Frame times go back to 0 once recorded; otherwise the next frame's record would include this
    // one's time.
    for (const ProfilerNode& node : g_Profiler.Nodes()) EXPECT_EQ(node.frameTime, 0u);
}

TEST_F(ProfilerTest, frame_data_for_the_debugger_is_empty_during_a_frame_and_then_resets)
{
    StartRecording();
    At(1000);
    g_Profiler.BeginFrame();
    {
        IBuffer reply;
        // The tree is still changing while a frame is open, so the reply carries a count of zero
        // frames and nothing is reset.
        g_Profiler.WriteFrameData(&reply);
        EXPECT_EQ(reply.GetUsedSize(), 4);   // s32 0 only
    }
    g_Profiler.Push(PROFILE_BUILTIN, 2);
    At(1500);
    g_Profiler.Pop();
    At(3000);
    g_Profiler.EndFrame();

    IBuffer reply;
    g_Profiler.WriteFrameData(&reply);
    reply.Seek(0, 0);
    // Reads one value of the given type and moves on, so the order of the calls below spells out
    // the layout of the reply.
    auto next = [&reply](int type) {
        RValue v;
        v.kind = VALUE_UNDEFINED;
        EXPECT_EQ(reply.Read(type, v), 0);
        return v.real;
    };
    EXPECT_EQ(next(BUFFER_S32), 1);        // frames
    EXPECT_EQ(next(BUFFER_F32), 2.0);      // frame ms
    EXPECT_EQ(next(BUFFER_F32), 0.0);      // step ms
    // An interval needs two frame starts and only one frame has run.
    EXPECT_EQ(next(BUFFER_F32), 0.0);      // interval ms
    EXPECT_EQ(next(BUFFER_S32), 2);        // nodes
    // Per node: name word, calls, time, first child, next sibling.
    const double nodes[2][5] = {{0, 0, 0, 1, -1}, {2, 1, 500, -1, -1}};
    for (const auto& node : nodes) {
        EXPECT_EQ(next(BUFFER_U32), node[0]);
        EXPECT_EQ(next(BUFFER_U32), node[1]);
        EXPECT_EQ(next(BUFFER_U32), node[2]);
        EXPECT_EQ(next(BUFFER_S32), node[3]);
        EXPECT_EQ(next(BUFFER_S32), node[4]);
    }
    EXPECT_EQ(next(BUFFER_U32), 1);        // the frame record follows
    // One frame record in the same form as above: 2000 µs, no step time, two nodes, then three
    // words for each node.
    const double words[] = {2000, 0, 2, 0, 0, 0xFFFFu << 16 | 1, 2, 500, 0xFFFFFFFFu};
    for (double want : words) EXPECT_EQ(next(BUFFER_U32), want);
    // Nothing may trail the record, or a reader would lose its place in the data that follows.
    EXPECT_EQ(reply.Tell(), reply.GetUsedSize());

    // Sending the data also consumes it: counts and record start again, and the tree shrinks to
    // its root.
    EXPECT_EQ(g_Profiler.FrameCount(), 0);
    EXPECT_EQ(g_Profiler.Nodes().size(), 1u);
    EXPECT_TRUE(g_Profiler.FrameRecord().empty());
}

TEST_F(ProfilerTest, sections_left_open_by_an_unwound_run_close_with_their_scope)
{
    StartRecording();
    g_Profiler.BeginFrame();
    {
        // The scope notes where it was opened and on leaving closes whatever is still open above
        // it, so the two pushes below need no Pop of their own.
        ProfilerScope outer(PROFILE_CODE, 1);
        g_Profiler.Push(PROFILE_CODE, 2);   // a script frame an error abandoned
        g_Profiler.Push(PROFILE_BUILTIN, 3);
        EXPECT_EQ(g_Profiler.Depth(), 3);
    }
    EXPECT_EQ(g_Profiler.Depth(), 0);
    // The abandoned sections are closed as finished calls, not dropped: even the innermost counts
    // once.
    EXPECT_EQ(Node(NodeAt({{1, 1}, {1, 2}, {0, 3}})).callCount, 1u);
    // The next section hangs from the root again.
    g_Profiler.Push(PROFILE_BUILTIN, 4);
    g_Profiler.Pop();
    EXPECT_GE(NodeAt({{0, 4}}), 0);

    // Resetting the tree under open sections leaves nothing that points into the old one.
    g_Profiler.Push(PROFILE_CODE, 9);
    g_Profiler.ResetFrameData();
    // Its section went away with the old tree, so this Pop must neither time a node nor disturb
    // the sections that follow.
    g_Profiler.Pop();
    g_Profiler.Push(PROFILE_CODE, 9);
    g_Profiler.Pop();
    // The root and one node for code 9: the second Push started from the new root, not below the
    // section that was open at the reset.
    EXPECT_EQ(g_Profiler.Nodes().size(), 2u);
}

// The report adds up nodes of the same kind and id wherever they sit in the tree, then sorts by
// total time. Per-frame columns divide by the number of frames, including those in which the
// section did not run.
TEST_F(ProfilerTest, the_report_merges_paths_and_lists_sections_by_time)
{
    int builtin = -1;
    // The function registry outlives a test, so the name is added only if it is not there yet; the
    // second lookup fetches its index either way.
    if (!Function_Find("prof_builtin", &builtin)) Function_Add("prof_builtin", NoOp, 0, false);
    Function_Find("prof_builtin", &builtin);
    ASSERT_GE(builtin, 0);
    // Supplies the name that the report prints for code id 3.
    CCode walk(3, false);
    walk.name = "gml_Script_walk";
    g_GameData.gameName = "ProfGame";
    TempFolder folder;
    const std::string path = folder.File("report.txt");
    g_Profiler.Init(path.c_str(), 0);

    At(1000);
    g_Profiler.BeginFrame();
    g_Profiler.BeginStep();
    g_Profiler.Push(PROFILE_ENGINE, PROF_HANDLE_STEP);
    g_Profiler.Push(PROFILE_CODE, 3);
    g_Profiler.Push(PROFILE_BUILTIN, builtin);
    At(1500);
    g_Profiler.Pop();
    At(2000);
    g_Profiler.Pop();
    g_Profiler.Pop();
    // Adds 2000 µs to the 1000 µs spent below HandleStep. The merged line shows 3000 µs over 2
    // frames and 2 calls: 1.500 per frame, 1.500 per call, 1.000 calls per frame.
    g_Profiler.Push(PROFILE_CODE, 3);   // the same script from another place
    At(4000);
    g_Profiler.Pop();
    g_Profiler.EndStep();
    At(5000);
    g_Profiler.EndFrame();

    At(6000);
    g_Profiler.BeginFrame();
    // Ids without a name must still be reported. Both print as <?> but stay on separate lines,
    // because sections are merged by kind and id and not by the printed text.
    g_Profiler.Push(PROFILE_ENGINE, 99);               // no such engine section
    At(6100);
    g_Profiler.Pop();
    g_Profiler.Push(PROFILE_BUILTIN, 0x0FFFFFF);       // past the registry
    At(6300);
    g_Profiler.Pop();
    At(8000);
    g_Profiler.EndFrame();

    g_Profiler.Dump();
    EXPECT_EQ(m_console.text, "Dumping profile data to " + path + "\n");
    // DoAStep and the script tie at 3000 µs. The step average is also 1.50, as 3000 µs is spread
    // over both frames though only the first had a step.
    const std::string expected =
        "ProfGame (Win32)\n"
        "\n"
        "Frame Count:                   2\n"
        "Frame total ms:                6\n"
        "Average frame time(ms):        3.00\n"
        "Average step time(ms):         1.50\n"
        "\n"
        "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"
        "[DoAStep]                                          1.500        3.000        0.500\n"
        "gml_Script_walk                                    1.500        1.500        1.000\n"
        "[HandleStep]                                       0.500        1.000        0.500\n"
        "prof_builtin                                       0.250        0.500        0.500\n"
        "<?>                                                0.100        0.200        0.500\n"
        "<?>                                                0.050        0.100        0.500\n";
    EXPECT_EQ(ReadFile(path), expected);
    g_GameData.gameName.clear();
}

TEST_F(ProfilerTest, an_empty_run_reports_zero_averages)
{
    TempFolder folder;
    const std::string path = folder.File("empty.txt");
    g_Profiler.Init(path.c_str(), 0);
    // With no frame counted, the averages must come out as 0.00 rather than divide by zero.
    g_Profiler.Dump();
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("Average frame time(ms):        0.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Average step time(ms):         0.00\n"), std::string::npos) << text;
}

// The averages are the totals in ms divided by the frame count, printed as printf (and Python's
// "%.2f" % (total / 1000 / frames)) prints that quotient: totals that land on a printed half
// round as the quotient does.
TEST_F(ProfilerTest, report_averages_print_the_quotient_of_the_totals)
{
    // Three steps of 45 µs total 135 µs, and 135 / 1000 / 3 falls on the half at 0.045, which must
    // print as 0.05. Dividing in another order can give a double on the other side of the half and
    // print 0.04.
    struct Case {
        uint64_t frameMicros, stepMicros;
        int frames;
        const char* frameLine;
        const char* stepLine;
    } cases[] = {
        {85, 45, 3, "Average frame time(ms):        0.09\n", "Average step time(ms):         0.05\n"},
        {5, 5, 3, "Average frame time(ms):        0.01\n", "Average step time(ms):         0.01\n"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder.File("averages.txt");
        g_Profiler.Init(path.c_str(), 0);
        uint64_t now = 10000;
        for (int i = 0; i < c.frames; ++i) {
            At(now);
            g_Profiler.BeginFrame();
            g_Profiler.BeginStep();
            At(now + c.stepMicros);
            g_Profiler.EndStep();
            At(now + c.frameMicros);
            g_Profiler.EndFrame();
            // Frames start 1000 µs apart, longer than either frame lasts, so they do not overlap.
            now += 1000;
        }
        g_Profiler.Dump();
        const std::string text = ReadFile(path);
        EXPECT_NE(text.find(c.frameLine), std::string::npos) << c.frameMicros << "\n" << text;
        EXPECT_NE(text.find(c.stepLine), std::string::npos) << c.stepMicros << "\n" << text;
        g_Profiler.Shutdown();
    }
}

TEST_F(ProfilerTest, a_report_that_cannot_be_written_is_announced_and_profiling_goes_on)
{
    g_Profiler.Init("/nonexistent-folder/x/report.txt", 0);
    g_Profiler.Dump();
    EXPECT_EQ(m_console.text, "Dumping profile data to /nonexistent-folder/x/report.txt\n...FAILED to open file\n");
    // A failed write costs only that report: the profiler stays initialised and the next frame is
    // profiled.
    g_Profiler.BeginFrame();
    EXPECT_TRUE(g_ProfilerActive);
}

TEST_F(ProfilerTest, reports_are_rewritten_after_each_interval_with_the_whole_run)
{
    TempFolder folder;
    const std::string path = folder.File("periodic.txt");
    g_Profiler.Init(path.c_str(), 5);
    // Takes the frame's end, because the report interval is checked against it; each frame lasts
    // 1000 µs.
    auto frame = [](uint64_t end) {
        At(end - 1000);
        g_Profiler.BeginFrame();
        At(end);
        g_Profiler.EndFrame();
    };
    frame(1001000);            // the first frame's end starts the interval
    frame(6001000);            // exactly five seconds: not yet
    EXPECT_FALSE(std::filesystem::exists(path));
    // One microsecond past five seconds, so the test is strictly greater: 6001001 - 1001000 =
    // 5000001.
    frame(6001001);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_NE(ReadFile(path).find("Frame Count:                   3\n"), std::string::npos);
    // Removing the file makes the next rewrite visible through its existence alone.
    std::filesystem::remove(path);
    frame(9000000);
    // The new interval counts from the last report: 11001001 - 6001001 is exactly 5000000, so
    // nothing is written yet.
    frame(11001001);
    EXPECT_FALSE(std::filesystem::exists(path));
    frame(11001002);
    // Six frames and not three: writing a report does not clear the totals, so each one covers the
    // run from its start.
    EXPECT_NE(ReadFile(path).find("Frame Count:                   6\n"), std::string::npos);
}
