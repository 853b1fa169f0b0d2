/*
 * Checks where console text goes: to standard output, to a log file for each console, and to an
 * optional capture function. The fixture points the log paths in g_CommandLine at a new temporary
 * folder, and tests read the files back after writing. A separate console that collects its text
 * in memory is tested without the fixture.
 */
#include <gtest/gtest.h>
#include "core/console.h"
#include "core/memory.h"
#include "world/command_line.h"
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Shared by the whole program because the capture is a plain function with nowhere to keep state;
// SetUp empties it for each test.
std::vector<std::string> s_captured;
void Capture(const char* text) { s_captured.emplace_back(text); }

// Points both consoles at fresh log files and puts the settings back afterwards.
class ConsoleSinks : public testing::Test {
protected:
    void SetUp() override
    {
        saved = g_CommandLine;
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/console_testXXXXXX";
        dir = mkdtemp(pattern);
        g_CommandLine.outputFile = dir + "/output.log";
        g_CommandLine.debugOutputFile = dir + "/debug.log";
        s_captured.clear();
    }
    void TearDown() override
    {
        Console_SetCapture(nullptr);
        g_CommandLine = saved;
        // The logs go first because rmdir removes only an empty folder. A log that was never
        // created just makes unlink fail, which does no harm here.
        unlink((dir + "/output.log").c_str());
        unlink((dir + "/debug.log").c_str());
        rmdir(dir.c_str());
    }
    CommandLineSettings saved;
    std::string dir;
};

} // namespace

TEST_F(ConsoleSinks, each_console_appends_to_its_own_log_and_echoes)
{
    testing::internal::CaptureStdout();
    g_TraceConsole->Output("trace %d\n", 1);
    g_MessageConsole->Output("message %s\n", "two");
    g_TraceConsole->Output("trace %d\n", 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "trace 1\nmessage two\ntrace 3\n");
    EXPECT_EQ(ReadFile(g_CommandLine.debugOutputFile), "trace 1\ntrace 3\n");
    EXPECT_EQ(ReadFile(g_CommandLine.outputFile), "message two\n");
}

TEST_F(ConsoleSinks, headless_keeps_standard_output_quiet_but_still_logs)
{
    g_CommandLine.headless = true;
    testing::internal::CaptureStdout();
    g_MessageConsole->Output("quiet %d\n", 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadFile(g_CommandLine.outputFile), "quiet 5\n");
}

TEST_F(ConsoleSinks, long_text_echoes_whole_but_is_cut_for_log_and_capture)
{
    // Standard output gets all 10000 characters, while the log and the capture each get the first
    // 4095, still in a single capture call.
    std::string text(10000, 'x');
    Console_SetCapture(Capture);
    testing::internal::CaptureStdout();
    g_TraceConsole->Output("%s", text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
    EXPECT_EQ(ReadFile(g_CommandLine.debugOutputFile), std::string(4095, 'x'));
    ASSERT_EQ(s_captured.size(), 1u);
    EXPECT_EQ(s_captured[0], std::string(4095, 'x'));
}

TEST_F(ConsoleSinks, null_format_prints_nothing_and_outside_text_is_not_a_format)
{
    testing::internal::CaptureStdout();
    g_TraceConsole->Output(nullptr);
    // Print takes its text as it is. If this were used as a format, %s and %n would read arguments
    // that were never passed.
    g_TraceConsole->Print("100% %s %n sure\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100% %s %n sure\n");
}

TEST_F(ConsoleSinks, an_unopenable_log_is_skipped_quietly)
{
    g_CommandLine.outputFile = dir + "/missing/folder/log.txt";
    testing::internal::CaptureStdout();
    g_MessageConsole->Output("still echoed\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still echoed\n");
}

TEST_F(ConsoleSinks, lines_from_worker_threads_never_interleave)
{
    g_CommandLine.headless = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t] {
            // Each thread repeats its own letter, so a line containing two different letters shows
            // that two writes were mixed. A line of the wrong length shows a split or joined
            // write.
            std::string body(200, char('a' + t));
            for (int i = 0; i < 200; i++) g_TraceConsole->Output("%s\n", body.c_str());
        });
    }
    for (auto& th : threads) th.join();
    std::istringstream log(ReadFile(g_CommandLine.debugOutputFile));
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        ASSERT_EQ(line.size(), 200u);
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "mixed line";
        lines++;
    }
    // Four threads with 200 lines each; a lower count would mean lost lines.
    EXPECT_EQ(lines, 800);
}

TEST(ErrStreamConsole, collects_any_length_in_memory)
{
    TErrStreamConsole console;
    EXPECT_STREQ(console.Text(), "");
    EXPECT_EQ(console.capacity, 102400u);
    console.Output("head %d|", 7);
    // Longer than the starting capacity of 102400, so the buffer has to grow in the middle of
    // collecting and keep the text already there.
    std::string big(200000, 'z');
    console.Output("%s", big.c_str());
    console.Output("|tail");
    EXPECT_GT(console.capacity, 200000u);
    EXPECT_EQ(std::string(console.Text()), "head 7|" + big + "|tail");
    EXPECT_EQ(console.Length(), strlen(console.Text()));
    // After growing, the buffer must still come from the managed allocator.
    EXPECT_TRUE(MemIsManaged(console.text));
}
