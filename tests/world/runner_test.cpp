/*
 * Tests the game runner from two sides: as a finished program started through the shell in a
 * temporary folder, and through direct calls to the platform, start-up and pass functions linked
 * into the test. Process tests pass through RunProgram, which collects the exit code and both
 * output streams, and compare the trace with the text they expect. The in-process tests work on
 * process-wide globals, the environment and cached paths, so they reset the caches and put old
 * values back. The start-up tests run in a child process instead, because start-up can happen only
 * once per process.
 */
#include <gtest/gtest.h>
#include "core/random.h"
#include "core/startup_globals.h"
#include "../support/child_process.h"
#include "world/instance.h"
#include "platform/paths.h"
#include "world/command_line.h"
#include "world/game_data.h"
#include "world/runner.h"
#include "world/runner_state.h"
#include "world/startup.h"
#include "graphics/draw.h"
#include "graphics/view_map.h"
#include "../support/mkgame_file.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    // Stays -1 when the shell itself did not exit normally, a value no real exit code (0 to 255)
    // can take.
    int exitCode = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a caller cannot tell it from an empty
// file. Binary mode keeps the bytes exact for the comparisons.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program with arguments (no shell quoting beyond single quotes) from a folder.
RunResult RunProgram(const fs::path& program, const std::string& args, const fs::path& cwd)
{
    // The capture files lie in the working folder while the program runs, so it can see them
    // there. They are removed before returning, so the next run in the same folder starts without
    // them.
    fs::path out = cwd / "stdout.txt", err = cwd / "stderr.txt";
    // The paths are quoted but args goes in raw, so the shell still interprets quotes and
    // operators inside it. A path holding a single quote would break the command. With && the
    // program does not start if the folder cannot be entered.
    std::string command = "cd '" + cwd.string() + "' && '" + program.string() + "' " + args + " >'" +
                          out.string() + "' 2>'" + err.string() + "'";
    int status = system(command.c_str());
    RunResult r;
    // system() returns a wait status, not an exit code, so it has to be unpacked with the wait
    // macros.
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

const fs::path RUNGAME = fs::path(ENGINE_BINARY_DIR) / "tools" / "rungame";
// Compared byte for byte, including the leading newline and the tab and blank before the last
// newline.
const char* BANNER =
    "\n***************************************\n*     Zelto Runner v1.0(999)[r32908]    *\n***************************************\t \n";

// Gives each test a new, empty folder that serves as working folder, game folder or both, and
// deletes it with everything the runner left in it.
class RunnerProcess : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/runner_testXXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(RunnerProcess, missing_game_prints_banner_reports_and_exits)
{
    // The name is given relative to the working folder while the expected messages hold the full
    // path, so this also checks how the runner resolves it.
    RunResult r = RunProgram(RUNGAME, "-headless -game nosuchfile.win", dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");   // headless keeps the standard output for the game
    std::string path = (dir / "nosuchfile.win").string();
    std::string ini = (dir / "options.ini").string();
    // The whole stream is compared, not a part of it, which fixes the order of the steps: banner,
    // load request, options file check, read, failure.
    EXPECT_EQ(r.err, std::string(BANNER) + "RunnerLoadGame: " + path + "\nRunnerLoadGame() - " + path +
                         "\nChecking if INIFile " + ini + " Exists\n!!!!No INI File " + ini +
                         "\nReading File " + path + "\nFAILED to load File " + path +
                         "\nUnable to find game!!: " + path + "\n");
}

TEST_F(RunnerProcess, without_headless_the_trace_goes_to_standard_output)
{
    // The shell takes the double quotes away, so the name with a blank reaches the runner as one
    // argument.
    RunResult r = RunProgram(RUNGAME, "-game \"no such.win\"", dir);
    EXPECT_EQ(r.exitCode, 1);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(r.out.rfind(BANNER, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("FAILED to load File " + (dir / "no such.win").string() + "\n"), std::string::npos);
    // Only the trace moves to standard output; the final error is still expected on standard
    // error.
    EXPECT_NE(r.err.find("Unable to find game!!"), std::string::npos);
}

TEST_F(RunnerProcess, a_corrupt_game_file_is_read_and_the_pass_ends_with_the_load_failure)
{
    // The explicit length is needed because the text holds null bytes: without it the string would
    // stop after five bytes. The same 12 shows up in the expected "(12)" below.
    std::ofstream(dir / "game.win", std::ios::binary) << std::string("FORM\x04\0\0\0GEN8", 12);
    RunResult r = RunProgram(RUNGAME, "-headless -game game.win -debugoutput trace.log", dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Get Resolution\nFailed to load the game\nChunk FORM"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Loaded File " + (dir / "game.win").string() + "(12)\nIFF wad found\n"), std::string::npos)
        << r.err;
    // The trace console's log receives the same lines.
    EXPECT_EQ(ReadFile(dir / "trace.log"), r.err);
}

TEST_F(RunnerProcess, a_folder_in_place_of_the_game_or_its_debug_file_is_a_failed_read)
{
    fs::create_directory(dir / "folder.win");
    RunResult r = RunProgram(RUNGAME, "-headless -game folder.win", dir);
    EXPECT_EQ(r.exitCode, 1);
    const std::string folder = (dir / "folder.win").string();
    EXPECT_NE(r.err.find("FAILED to load File " + folder + "\nUnable to find game!!: " + folder + "\n"),
              std::string::npos) << r.err;
    // The debug information is optional: a folder of its name is passed over.
    std::ofstream(dir / "game.win", std::ios::binary) << "FORM";
    // Same stem as game.win, so this is where the runner looks for the debug information. Reaching
    // the "Loaded File" line below shows that the folder did not stop the run earlier.
    fs::create_directory(dir / "game.zldebug");
    r = RunProgram(RUNGAME, "-headless -game game.win", dir);
    EXPECT_EQ(r.exitCode, 1) << "the four-byte game file cannot load";
    EXPECT_NE(r.err.find("Loaded File " + (dir / "game.win").string() + "(4)\n"), std::string::npos) << r.err;
}

// Without a display, and with no video driver named, a windowed run has nowhere to show its
// window: it stops start-up with the failure instead of running on unseen. A driver asked for
// by name is used, and a headless run needs none.
TEST_F(RunnerProcess, without_a_display_a_windowed_run_reports_the_failure)
{
    // The only room ends the game from its creation code, so a run that does start finishes by
    // itself with exit code 0 instead of hanging the test.
    ASSERT_NO_FATAL_FAILURE(MkGame_WriteFile(R"({"rooms": [{"name": "only", "creation_code": {"asm": "call.i game_end 0\npopz.v\n"}}]})",
                                             dir / "quick.win"));
    struct Case {
        // Placed straight into the arguments of env: "-u NAME" removes a variable, "NAME=value"
        // sets one.
        const char* environment;
        const char* options;
        int exitCode;
    } cases[] = {
        {"-u SDL_VIDEODRIVER", "-game quick.win", 1},
        {"SDL_VIDEODRIVER=offscreen", "-game quick.win", 0},
        {"-u SDL_VIDEODRIVER", "-headless -game quick.win", 0},
    };
    for (const Case& c : cases) {
        // env wants its -u options before any assignment, so the case's part stands between the
        // fixed options and the fixed assignments. The runtime folder that does not exist keeps a
        // Wayland socket from being found, and the null audio driver makes the run independent of
        // a sound device.
        RunResult r = RunProgram("/usr/bin/env", std::string("-u DISPLAY -u WAYLAND_DISPLAY ") + c.environment +
                                                     " XDG_RUNTIME_DIR=/nonexistent ALSOFT_DRIVERS=null '" +
                                                     RUNGAME.string() + "' " + c.options, dir);
        SCOPED_TRACE(std::string(c.environment) + " " + c.options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        // Both sides are truth values: the message must appear exactly when the run is expected to
        // fail. The streams are joined because -headless changes where the trace goes.
        EXPECT_EQ((r.out + r.err).find("Failed to create the main window") != std::string::npos, c.exitCode != 0)
            << r.out << r.err;
    }
}

// A game whose header asks for full screen starts in a window with -inawindow (the header's flag
// is what starts a game full screen; the option used to reach only the options chunk's value,
// which nothing reads).
TEST_F(RunnerProcess, inawindow_keeps_a_full_screen_game_in_a_window)
{
    // The game prints what window_get_fullscreen returns and then ends itself, so the state can be
    // read from the output.
    ASSERT_NO_FATAL_FAILURE(MkGame_WriteFile(
        R"({"header": {"info_flags": 1}, "rooms": [{"name": "only", "creation_code": {"asm":
            "push.s \"full screen: \"\nconv.s.v\ncall.i window_get_fullscreen 0\ncall.i string 1\nadd.v.v\ncall.i show_debug_message 1\npopz.v\ncall.i game_end 0\npopz.v\n"}}]})",
        dir / "full.win"));
    // The run without the option is the control: it proves that the header flag works, so the 0 in
    // the second run comes from the option. The option carries its own trailing blank because it
    // is joined directly to "-game".
    for (const auto& [options, shown] : {std::pair{"", "full screen: 1"}, std::pair{"-inawindow ", "full screen: 0"}}) {
        RunResult r = RunProgram("/usr/bin/env", "SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null '" + RUNGAME.string() +
                                                     "' " + options + "-game full.win", dir);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(shown), std::string::npos) << options << "\n" << r.out << r.err;
    }
}

TEST_F(RunnerProcess, data_win_beside_the_program_is_the_default_and_game_replaces_it)
{
    // The default is looked up beside the program, so the program is copied next to data.win.
    // Running from a separate work folder keeps "beside the program" distinct from "in the working
    // folder".
    fs::copy_file(RUNGAME, dir / "rungame");
    std::ofstream(dir / "data.win", std::ios::binary) << "FORM";
    std::ofstream(dir / "other.win", std::ios::binary) << "FORM";
    fs::create_directory(dir / "work");
    RunResult r = RunProgram(dir / "rungame", "-headless", dir / "work");
    EXPECT_NE(r.err.find("RunnerLoadGame: " + (dir / "data.win").string() + "\n"), std::string::npos) << r.err;
    // The path climbs out of the work folder, and the trace is expected to show it resolved,
    // without the "..".
    r = RunProgram(dir / "rungame", "-headless -game ../other.win", dir / "work");
    EXPECT_NE(r.err.find("RunnerLoadGame: " + (dir / "other.win").string() + "\n"), std::string::npos) << r.err;
}

TEST_F(RunnerProcess, at_files_in_the_game_folder_are_unflattened_at_start)
{
    std::ofstream(dir / "game.win", std::ios::binary) << "FORM";
    std::ofstream(dir / "sprites@hero.png") << "png";
    fs::create_directory(dir / "work");
    std::ofstream(dir / "work" / "stay@here.txt") << "not the game folder";
    // The game lies one level above the working folder, so the test can tell which of the two is
    // unflattened. The renaming is expected even though the load fails afterwards.
    RunResult r = RunProgram(RUNGAME, "-headless -game ../game.win", dir / "work");
    EXPECT_EQ(r.exitCode, 1) << "the four-byte game file cannot load: " << r.err;
    EXPECT_EQ(ReadFile(dir / "sprites" / "hero.png"), "png");
    EXPECT_FALSE(fs::exists(dir / "sprites@hero.png"));
    EXPECT_TRUE(fs::exists(dir / "work" / "stay@here.txt"));
}

namespace {
class Unflatten : public RunnerProcess {
protected:
    // Creates no folders: a name with a slash, such as keep/me.txt, needs its folder to exist
    // already.
    void Put(const std::string& name, const std::string& text = "x") { std::ofstream(dir / name) << text; }
};
}

TEST_F(Unflatten, each_at_becomes_a_folder)
{
    Put("a@b.txt", "one");
    Put("x@y@z.dat", "two");
    Put("plain.txt");
    EXPECT_EQ(Platform_UnflattenFolder(dir.string()), 2);
    EXPECT_EQ(ReadFile(dir / "a" / "b.txt"), "one");
    EXPECT_EQ(ReadFile(dir / "x" / "y" / "z.dat"), "two");
    EXPECT_TRUE(fs::exists(dir / "plain.txt"));
}

TEST_F(Unflatten, unsafe_names_and_existing_targets_are_left_alone)
{
    // Split at each "@", every one of these has a part that is empty, "." or "..". For example
    // "a@@b" has an empty middle part, and "..@..@etc@passwd" would climb out of the folder.
    const char* refused[] = {"@lead.txt", "trail@", "a@@b", ".@x", "..@..@etc@passwd", "a@.@b", "a@..@b"};
    for (const char* name : refused) {
        Put(name);
        EXPECT_FALSE(Platform_UnflattenFile(dir.string(), name)) << name;
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    fs::create_directory(dir / "keep");
    Put("keep/me.txt", "original");
    // The target exists already, so the flattened file must neither replace it nor disappear: both
    // texts are checked afterwards.
    Put("keep@me.txt", "newer");
    EXPECT_FALSE(Platform_UnflattenFile(dir.string(), "keep@me.txt"));
    EXPECT_EQ(ReadFile(dir / "keep" / "me.txt"), "original");
    EXPECT_EQ(ReadFile(dir / "keep@me.txt"), "newer");
}

TEST_F(Unflatten, hidden_read_only_folders_and_links_are_skipped)
{
    // Each entry has its own reason to be skipped: a leading dot, no write permission, being a
    // folder, being a link, and last a path that would pass through a link. The expected total is
    // therefore 0.
    Put(".hidden@a");
    Put("ro@a");
    chmod((dir / "ro@a").c_str(), 0444);
    fs::create_directory(dir / "dir@a");
    fs::create_symlink(dir / "ro@a", dir / "link@a");
    // A folder component that is a link to elsewhere is not followed.
    fs::create_directory(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "esc");
    Put("esc@file");
    EXPECT_EQ(Platform_UnflattenFolder(dir.string()), 0);
    EXPECT_TRUE(fs::exists(dir / ".hidden@a"));
    EXPECT_TRUE(fs::exists(dir / "ro@a"));
    EXPECT_TRUE(fs::is_directory(dir / "dir@a"));
    EXPECT_TRUE(fs::is_symlink(dir / "link@a"));
    EXPECT_FALSE(fs::exists(dir / "outside" / "file"));
}

TEST(SavePrefix, game_name_becomes_one_safe_component_under_xdg_data_home)
{
    struct Case {
        const char* name;
        const char* component;
    };
    // Separators and the tab become one underscore each. Dots survive inside a longer name, as in
    // ".._.._etc", but a name that is just "." or ".." has its dots replaced too.
    const Case cases[] = {
        {"My Game", "My Game"}, {"../../etc", ".._.._etc"}, {"a/b\\c", "a_b_c"},
        {"..", "__"}, {".", "_"}, {"tab\there", "tab_here"},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform_SafeComponent(c.name), c.component) << c.name;

    std::string savedName = g_GameData.gameName;
    // The pointer from getenv may not survive the setenv calls below, so the text is copied now.
    // Later the pointer only tells whether the variable was set at all.
    const char* savedXdg = getenv("XDG_DATA_HOME");
    std::string keepXdg = savedXdg ? savedXdg : "";
    // The prefix is cached, so whatever an earlier test computed must be dropped first.
    Platform_ResetSavePrePend();
    g_GameData.gameName.clear();
    // An empty name gives an empty prefix that is not kept: the next call, with no reset between,
    // already gives the full path.
    EXPECT_EQ(Platform_GetSavePrePend(), "");
    // The trailing slash checks that the joined path does not get a double one.
    setenv("XDG_DATA_HOME", "/tmp/xdg-test/", 1);
    g_GameData.gameName = "../Fractal";
    EXPECT_EQ(Platform_GetSavePrePend(), "/tmp/xdg-test/.._Fractal/");
    g_GameData.gameName = "Changed";
    EXPECT_EQ(Platform_GetSavePrePend(), "/tmp/xdg-test/.._Fractal/");   // cached
    Platform_ResetSavePrePend();
    setenv("XDG_DATA_HOME", "relative/path", 1);   // not absolute: ignored
    setenv("HOME", "/home/tester", 1);
    EXPECT_EQ(Platform_GetSavePrePend(), "/home/tester/.local/share/Changed/");
    Platform_ResetSavePrePend();
    g_GameData.gameName = savedName;
    if (savedXdg) setenv("XDG_DATA_HOME", keepXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

TEST(GameDirectory, folder_of_the_game_file_with_a_trailing_slash)
{
    std::string saved = g_GameFileName;
    g_GameFileName = "/games/fractal/data.win";
    // Needed before the first call as well as between cases, since the folder is computed once and
    // then kept.
    Platform_ResetGameDirectory();
    EXPECT_EQ(Platform_GetGameDirectory(), "/games/fractal/");
    g_GameFileName = "/elsewhere/x.win";
    EXPECT_EQ(Platform_GetGameDirectory(), "/games/fractal/");   // cached for the pass
    Platform_ResetGameDirectory();
    g_GameFileName = "bare.win";
    EXPECT_EQ(Platform_GetGameDirectory(), "./");
    Platform_ResetGameDirectory();
    g_GameFileName = saved;
}

TEST(StartupGlobals, run_once_in_a_fixed_order)
{
    ASSERT_GE(StartupGlobals_Count(), 1);
    EXPECT_STREQ(StartupGlobals_Name(0), "out-of-memory handler");
    // The index one past the end must give null, which marks the end of the table.
    EXPECT_EQ(StartupGlobals_Name(StartupGlobals_Count()), nullptr);
    // In a child, since the start-up belongs to the process: started twice and cleaned up twice,
    // each step runs once, in table order, and each clean-up once, in the reverse order. The
    // child prints its log and the state the start-up leaves.
    ChildResult child = RunInChild([] {
        // A seed other than 0, so that the "seed 0" expected below proves start-up set the
        // generator back.
        Random_Seed(77);
        StartupGlobals_Init();
        StartupGlobals_Init();
        printf("lists %zu %zu %zu %zu %zu %zu\n", g_ObjectEntryList.size(), g_ObjectEntryList.capacity(),
               g_DepthList.size(), g_DepthList.capacity(), g_ActivationList.size(), g_ActivationList.capacity());
        printf("instances %d seed %u\n", int(InstanceHash_Count()), unsigned(g_Random.seed));
        StartupGlobals_Shutdown();
        StartupGlobals_Shutdown();
        for (const std::string& line : StartupGlobals_Log()) printf("%s\n", line.c_str());
        // _exit skips the flushing of stdio buffers, so without this line the parent could receive
        // nothing.
        fflush(stdout);
        _exit(0);
    });
    ASSERT_TRUE(child.exited) << child.signal;
    // Each list is empty but has room for 32 entries. After that the log holds "+name" for each
    // step and "-name" for each clean-up, and steps without a clean-up leave no "-" line.
    std::string expected = "lists 0 32 0 32 0 32\ninstances 0 seed 0\n";
    for (int i = 0; i < StartupGlobals_Count(); ++i) expected += std::string("+") + StartupGlobals_Name(i) + "\n";
    for (int i = StartupGlobals_Count() - 1; i >= 0; --i)
        if (StartupGlobals_HasCleanup(i)) expected += std::string("-") + StartupGlobals_Name(i) + "\n";
    EXPECT_EQ(child.out, expected);
}

// Each pass of the restart loop starts its subsystems afresh: what the last game left in the
// draw state and the view map is back to the start (in a child: the start-up belongs to the process).
TEST(StartupSubsystems, a_new_pass_starts_with_the_default_circle_precision_and_no_mapped_views)
{
    ChildResult child = RunInChild([] {
        // Values that differ from the defaults (precision 24, no views), so the result can only
        // come from the reset.
        Draw_SetCirclePrecision(8);
        ViewMap_Set(0, 0, 0, 64, 64, 0, 0, 64, 64, 0);
        ViewMap_Set(3, 64, 0, 64, 64, 0, 0, 32, 32, 0);
        Runner_InitSubsystems();
        printf("precision %d views %d\n", g_DrawState.circlePrecision, int(g_ViewMapActiveCount));
        fflush(stdout);
        _exit(0);
    });
    ASSERT_TRUE(child.exited) << child.signal;
    EXPECT_EQ(child.out, "precision 24 views 0\n");
}

TEST_F(RunnerProcess, each_pass_parses_the_current_argument_vector)
{
    std::ofstream(dir / "first.win", std::ios::binary) << "FORM";
    std::ofstream(dir / "second game.win", std::ios::binary) << "FORM";
    std::vector<std::string> savedArgs = g_CommandLineArgs;
    std::string savedGame = g_GameFileName;
    // The trace of a pass run inside the test goes to the test's own standard output. The capture
    // must be closed by GetCapturedStdout before another one can start.
    testing::internal::CaptureStdout();
    g_CommandLineArgs = {"prog", "-game", (dir / "first.win").string()};
    // Set by hand so that the check after the pass shows that the pass itself clears it.
    FirstPassFlag = 1;
    EXPECT_TRUE(Runner_RunPass(true));
    EXPECT_EQ(g_GameFileName, "") << "the end of a pass forgets the game file";
    EXPECT_EQ(FirstPassFlag, 0);
    // What a restart hands over: a token with a blank stays one token.
    g_CommandLineArgs = {"prog", "-game", (dir / "second game.win").string()};
    EXPECT_TRUE(Runner_RunPass(false));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Loaded File " + (dir / "first.win").string() + "(4)"), std::string::npos) << out;
    // The parameter list is the whole vector, program name included, with the blank in "second
    // game.win" intact.
    EXPECT_EQ(g_ParameterList, g_CommandLineArgs);
    EXPECT_NE(out.find("Loaded File " + (dir / "second game.win").string() + "(4)"), std::string::npos) << out;
    g_CommandLineArgs = savedArgs;
    g_GameFileName = savedGame;
}
