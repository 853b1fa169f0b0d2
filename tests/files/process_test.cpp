// Programs started without a shell (argument vectors exactly as the command line splits
// them, exit codes, standard input and output), the command-line parameters, environment
// variables and the per-run temporary folder.
#include <fstream>
#include "files/file_system.h"
#include "files_fixture.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "support/builtin_call.h"
#include "support/child_process.h"
#include "support/console_recorder.h"
#include "support/python_oracle.h"

namespace {

// A helper that writes its arguments as JSON to the file named by its first argument.
std::string WriteArgvEcho(const std::string& folder)
{
    // The script records sys.argv[2:], so neither its own path nor the output file name appears in
    // the JSON it writes.
    const std::string path = folder + "/argv_echo";
    // The unnamed stream closes at the end of this statement. The script must be complete and no
    // longer open for writing when it is started, or Linux refuses to execute it.
    std::ofstream(path) << "#!/usr/bin/python3\nimport sys, json\n"
                           "open(sys.argv[1], 'w').write(json.dumps(sys.argv[2:]))\n";
    chmod(path.c_str(), 0700);
    return path;
}

TEST_F(FileTree, a_program_receives_its_parameters_as_tokenised_and_no_shell_reads_them)
{
    const std::string helper = WriteArgvEcho(outside);
    // args.json is a relative name, so it lands in the working directory passed to Process_Run. A
    // shell reading the rest would run the touch commands and create w through the redirection.
    const std::string parameters =
        "args.json \"a b\" plain 'single' \"$(touch x)\" $(touch y) `touch z`; rm -rf q | cat > w && echo";
    int code = -1;
    ASSERT_TRUE(Process_Run(helper.c_str(), parameters.c_str(), outside.c_str(), true, &code));
    EXPECT_EQ(code, 0);
    // Hex keeps each argument on one output line whatever bytes it holds.
    std::vector<std::string> got = Python_Run("import json\nfor a in json.load(open('" + outside +
                                              "/args.json')):\n    print(a.encode().hex())\n");
    std::vector<std::string> want = CommandLine_Tokenise(parameters.c_str());
    // The tokeniser also returns args.json, which the helper leaves out, so want is one longer and
    // got[i] pairs with want[i + 1].
    ASSERT_EQ(got.size() + 1, want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Hex_Decode(got[i]), want[i + 1]);
    EXPECT_EQ(Hex_Decode(got[0]), "a b");
    for (const char* made : {"x", "y", "z", "w", "x)", "`touch"}) {
        EXPECT_FALSE(Exists(outside + "/" + made)) << made;
        EXPECT_FALSE(Exists(bundle + "/" + made)) << made;
    }
}

TEST(Processes, exit_codes_come_back_with_wait)
{
    for (int want : {0, 1, 7, 255}) {
        // The starting value matches none of the expected codes, so a call that left code
        // untouched would fail.
        int code = -2;
        std::string parameters = "-c \"import sys; sys.exit(" + std::to_string(want) + ")\"";
        ASSERT_TRUE(Process_Run("/usr/bin/python3", parameters.c_str(), nullptr, true, &code));
        EXPECT_EQ(code, want);
    }
    int code = -2;
    EXPECT_TRUE(Process_Run("python3", "-c \"import os, signal; os.kill(os.getpid(), signal.SIGTERM)\"", nullptr, true,
                            &code)) << "found on PATH";
    // Death by a signal comes back as 128 plus its number, as shells report it: SIGTERM is 15,
    // giving 143.
    EXPECT_EQ(code, 128 + SIGTERM);
    // A program that cannot be started is a false return, not an exit code. The empty name is
    // refused even when the caller does not wait.
    EXPECT_FALSE(Process_Run("/no/such/program", "", nullptr, true, &code));
    EXPECT_FALSE(Process_Run("", "", nullptr, false, &code));
}

TEST(Processes, input_goes_in_and_output_comes_back_whole)
{
    std::string input;
    // With the three bytes added below, this is 200003 bytes, against the 65536 a Linux pipe holds
    // by default. Writing all the input before reading any output would deadlock: cat would block
    // on its full output and stop reading.
    for (int i = 0; i < 200000; ++i) input += char('a' + i % 26);
    input += "\n\x01\xFF";
    std::string output;
    SpawnOptions options;
    options.input = &input;
    options.output = &output;
    int code = -1;
    ASSERT_TRUE(Spawn_Run({"cat"}, options, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, input) << "more than a pipe holds, in both directions";

    // A program that reads nothing still ends the exchange.
    output.clear();
    // Python exits with most of the input still unsent, so writing to it fails part way. The call
    // must still succeed and return the output.
    ASSERT_TRUE(Spawn_Run({"/usr/bin/python3", "-c", "print('early')"}, options, &code));
    EXPECT_EQ(output, "early\n");
    output.clear();
    // cat offers the whole input back, but only the first four bytes are kept, and cutting the
    // output short does not make the call fail.
    options.outputLimit = 4;
    ASSERT_TRUE(Spawn_Run({"cat"}, options, &code));
    EXPECT_EQ(output, "abcd");
    EXPECT_FALSE(Spawn_Run({"/no/such/program"}, options, &code));
    EXPECT_TRUE(Spawn_ProgramExists("cat"));
    EXPECT_FALSE(Spawn_ProgramExists("no-such-program-here"));
}

TEST_F(FileTree, the_execute_builtins_start_programs_and_the_opener)
{
    BuiltinCaller call;
    ConsoleRecording trace(&g_TraceConsole);
    const std::string helper = WriteArgvEcho(outside);
    // One string carries both the output path and the argument. The file is read straight
    // afterwards, so the call must not return before the helper ends.
    EXPECT_EQ(call.Real("execute_program", {Str(helper.c_str()), Str((outside + "/p.json one").c_str()), Num(1)}), 0);
    EXPECT_EQ(Read(outside + "/p.json"), "[\"one\"]");
    EXPECT_EQ(call.Real("execute_program", {Str("/no/such/program"), Str(""), Num(1)}), -1);
    EXPECT_NE(trace.Text().find("Cannot execute /no/such/program\n"), std::string::npos);

    // The opener gets the file as one argument, whatever it holds.
    const std::string opener = outside + "/opener";
    // Only $1 is recorded, so a file name split at its space would show up as "my".
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << outside << "/opened.txt'\n";
    chmod(opener.c_str(), 0700);
    // The global holds a pointer into the local string, so it is reset before opener goes out of
    // scope.
    g_ShellOpenProgram = opener.c_str();
    EXPECT_EQ(call.Real("execute_shell", {Str("my file; $(touch x).txt"), Str("ignored")}), 0);
    // execute_shell does not wait for the opener, so poll for up to two seconds. The script's
    // redirection creates the file before printf fills it, hence the further pause.
    for (int i = 0; i < 200 && !Exists(outside + "/opened.txt"); ++i) usleep(10000);
    usleep(20000);
    EXPECT_EQ(Read(outside + "/opened.txt"), "my file; $(touch x).txt");
    EXPECT_FALSE(Exists(bundle + "/x"));
    g_ShellOpenProgram = nullptr;
}

TEST_F(FileTree, a_file_name_beginning_with_a_dash_reaches_the_opener_as_a_file_not_an_option)
{
    BuiltinCaller call;
    const std::string opened = outside + "/opened.txt";
    const std::string opener = outside + "/opener";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << "'\n";
    chmod(opener.c_str(), 0700);
    g_ShellOpenProgram = opener.c_str();
    // Only a leading dash gains "./". A dash later in the name, or after a slash, cannot be taken
    // for an option, so those names pass unchanged.
    const struct {
        const char* file;
        const char* argument;
    } cases[] = {
        {"--help", "./--help"},
        {"-x report.txt", "./-x report.txt"},
        {"-", "./-"},
        {"notes-1.txt", "notes-1.txt"},
        {"/tmp/-a", "/tmp/-a"},
    };
    for (const auto& c : cases) {
        // Without this, the poll would find the previous case's file and compare its old contents.
        unlink(opened.c_str());
        EXPECT_EQ(call.Real("execute_shell", {Str(c.file), Str("")}), 0) << c.file;
        for (int i = 0; i < 200 && !Exists(opened); ++i) usleep(10000);
        usleep(20000);
        EXPECT_EQ(Read(opened), c.argument) << c.file;
    }
    g_ShellOpenProgram = nullptr;
}

TEST(Processes, parameter_string_names_a_parameter_only_inside_the_list)
{
    BuiltinCaller call;
    const std::vector<std::string> saved = g_ParameterList;
    g_ParameterList = {"prog", "one", "two"};
    // Fractions are cut off, so 2.9 names entry 2. The values near 2^32 would wrap in 32 bits:
    // 4294967296 to 0 ("prog"), 4294967297 and -4294967295 to 1 ("one"). 1e300 fits no integer
    // type.
    const struct {
        double index;
        const char* text;
    } cases[] = {
        {0, "prog"},
        {2, "two"},
        {2.9, "two"},
        {3, "<not a string>"},
        {-1, "<not a string>"},
        {4294967296.0, "<not a string>"},
        {4294967297.0, "<not a string>"},
        {-4294967295.0, "<not a string>"},
        {1e300, "<not a string>"},
    };
    for (const auto& c : cases) EXPECT_EQ(call.Text("parameter_string", {Num(c.index)}), c.text) << c.index;
    g_ParameterList = saved;
}

TEST(Processes, an_environment_name_holding_an_equals_sign_names_no_variable)
{
    BuiltinCaller call;
    // The stored entry reads MORVANE_PROBE=KEY=secret, so a lookup that merely matched prefixes
    // would answer "secret" for the name MORVANE_PROBE=KEY.
    setenv("MORVANE_PROBE", "KEY=secret", 1);
    EXPECT_EQ(call.Text("environment_get_variable", {Str("MORVANE_PROBE")}), "KEY=secret");
    for (const char* name : {"MORVANE_PROBE=KEY", "MORVANE_PROBE=", "=", "=MORVANE_PROBE", ""})
        EXPECT_EQ(call.Text("environment_get_variable", {Str(name)}), "<not a string>") << name;
    EXPECT_EQ(call.Text("environment_get_variable", {Str(std::string(100000, 'A').c_str())}), "<not a string>");
    unsetenv("MORVANE_PROBE");
}

TEST_F(FileTree, the_temporary_folder_is_private_and_removed_without_following_links)
{
    const char* saved = getenv("TMPDIR");
    // setenv may invalidate the text getenv returned, so it is copied first. Afterwards the
    // pointer only tells whether TMPDIR was set at all.
    std::string savedValue = saved ? saved : "";
    setenv("TMPDIR", root.c_str(), 1);
    ASSERT_TRUE(File_InitTempDirectory());
    std::string folder = File_GetTempDirectory();
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(folder.rfind(root + "/mv_ttt_", 0), 0u) << folder;
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A forked child that exits leaves its parent's folder alone.
    RunInChild([] { exit(0); });
    // exit, unlike _exit, runs the atexit handlers a child inherits through fork, so a cleanup
    // that did not tell child from parent would delete the folder here.
    EXPECT_TRUE(Exists(folder));

    Write(outside + "/keep/target.txt", "survives");
    Write(folder + "/sub/own.txt", "goes");
    // A removal that descended through this link would delete target.txt. The link itself must go
    // and what it points to must stay.
    ASSERT_EQ(symlink((outside + "/keep").c_str(), (folder + "/dirlink").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep/target.txt").c_str(), (folder + "/sub/filelink").c_str()), 0);
    File_RemoveTempDirectory();
    EXPECT_FALSE(Exists(folder));
    EXPECT_EQ(Read(outside + "/keep/target.txt"), "survives");
    EXPECT_STREQ(File_GetTempDirectory(), "");

    // An existing name is never taken over: every try makes a new folder.
    std::vector<std::string> made;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(File_MakeTempDirectory(root));
        made.push_back(File_GetTempDirectory());
    }
    // std::unique drops only neighbouring equals, so the names are sorted first. It returns the
    // end when all twenty differ.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
    if (saved) setenv("TMPDIR", savedValue.c_str(), 1);
    else unsetenv("TMPDIR");
}

// A TMPDIR naming folders that do not exist yet gets them made (private); one that cannot hold
// the run's folder (a file, or below one) leaves the run with /tmp instead of no folder.
TEST_F(FileTree, a_temporary_base_that_is_missing_is_made_and_one_that_cannot_hold_it_gives_way_to_tmp)
{
    const char* saved = getenv("TMPDIR");
    std::string savedValue = saved ? saved : "";
    // Nothing can be created below a plain file, so both cases using it must fall back to /tmp.
    Write(root + "/plain_file", "not a folder");
    struct Case {
        std::string base;
        // The run's folder must sit directly in this one. The trailing slash in the second case
        // must not produce a doubled slash.
        std::string expectedParent;
    } cases[] = {
        {root + "/missing/deeper", root + "/missing/deeper"},
        {root + "/missing/deeper/", root + "/missing/deeper"},
        {root + "/plain_file", "/tmp"},
        {root + "/plain_file/below", "/tmp"},
    };
    for (const Case& c : cases) {
        setenv("TMPDIR", c.base.c_str(), 1);
        // Recording the failure and continuing, instead of asserting, lets the other cases run and
        // TMPDIR be restored after the loop.
        if (!File_InitTempDirectory()) {
            ADD_FAILURE() << "no temporary folder with TMPDIR " << c.base;
            continue;
        }
        std::string folder = File_GetTempDirectory();
        EXPECT_EQ(folder.rfind(c.expectedParent + "/mv_ttt_", 0), 0u) << c.base << " gave " << folder;
        struct stat st;
        EXPECT_TRUE(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << folder;
        File_RemoveTempDirectory();
        EXPECT_FALSE(Exists(folder));
    }
    if (saved) setenv("TMPDIR", savedValue.c_str(), 1);
    else unsetenv("TMPDIR");
    struct stat st;
    // Removing a run's folder leaves the base made for it in place. The upper of the two new
    // levels is checked, so privacy must hold for intermediate folders too.
    ASSERT_EQ(stat((root + "/missing").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder made for the base is private";
}

}  // namespace
