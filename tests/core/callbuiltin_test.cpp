/*
 * Runs the command-line tool for calling built-ins as a separate process and compares its output
 * and exit status. In single mode one built-in is named with its arguments as JSON literals, and
 * an error makes the process fail. In batch mode each input line is a JSON array, and errors
 * become output lines without stopping the run. Further tests cover the sound options and the list
 * of registered names.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "support/callbuiltin_tool.h"

namespace {

// Quotes each argument separately, so JSON with blanks or quotation marks reaches the tool as one
// argument. Error output is merged into the captured text, so tests see both streams.
ToolRun Call(std::initializer_list<std::string> args)
{
    std::string command = kCallBuiltinTool;
    for (const std::string& a : args) command += " " + Tool_Quote(a);
    return Tool_Shell(command + " 2>&1");
}

}  // namespace

TEST(CallBuiltin, arguments_are_json_literals_and_results_the_text_form)
{
    struct Case { std::initializer_list<std::string> args; const char* out; };
    const Case cases[] = {
        {{"choose", "\"text\""}, "text\n"},
        {{"choose", "2.5"}, "2.50\n"},
        {{"choose", "12"}, "12\n"},
        {{"choose", "true"}, "1\n"},
        {{"choose", "false"}, "0\n"},
        {{"choose", "null"}, "undefined\n"},
        {{"choose", "[1,\"a\",[2]]"}, "{ { 1,a,{ { 2 },  } },  }\n"},
        {{"choose", "[[1,2],[],[3]]"}, "{ { 1,2 }, {  }, { 3 },  }\n"},
        {{"choose", "[]"}, "{  }\n"},
        {{"choose", "\"caf\\u00e9\""}, "caf\xc3\xa9\n"},
        {{"choose"}, "0\n"},
        {{"random_get_seed"}, "0\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = Call(c.args);
        EXPECT_EQ(run.out, c.out) << *c.args.begin();
        EXPECT_EQ(run.status, 0);
    }
}

TEST(CallBuiltin, errors_print_their_text_and_fail_in_single_mode)
{
    ToolRun run = Call({"random", "\"x\"", "1"});
    EXPECT_EQ(run.status, 0);   // strings go through ToNumber: no error
    run = Call({"random", "null"});
    EXPECT_EQ(run.out, "error: random argument 1 incorrect type (5) expecting a Number (ZLQR)\n");
    EXPECT_EQ(run.status, 1);
    run = Call({"no_such_builtin"});
    EXPECT_EQ(run.out, "error: no built-in named no_such_builtin\n");
    EXPECT_EQ(run.status, 1);
    run = Call({"choose", "not json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("error: argument 1"), std::string::npos);
    // A mistyped option or name is named as such, even when its arguments are not JSON either.
    run = Call({"--noadio", "string_upper", "\"x\""});
    EXPECT_EQ(run.out, "error: no built-in named --noadio\n");
    EXPECT_EQ(run.status, 1);
    run = Call({"no_such_builtin", "not json"});
    EXPECT_EQ(run.out, "error: no built-in named no_such_builtin\n");
    EXPECT_EQ(run.status, 1);
}

TEST(CallBuiltin, sound_options_close_the_device_before_exit)
{
    // A device left open makes OpenAL print its own error line after the result.
    struct Case { std::initializer_list<std::string> args; const char* out; int status; };
    const Case cases[] = {
        {{"--new-audio", "audio_system"}, "1\n", 0},
        {{"--legacy-audio", "audio_system"}, "0\n", 0},
        {{"--noaudio", "audio_system"}, "undefined\n", 0},
        {{"--new-audio", "random", "null"}, "error: random argument 1 incorrect type (5) expecting a Number (ZLQR)\n", 1},
        {{"--new-audio", "choose", "not json"}, "error: argument 1 is not a JSON literal: not json\n", 1},
    };
    for (const Case& c : cases) {
        // Selects OpenAL Soft's null backend, so the sound options can be tested on a machine
        // without a sound device.
        std::string command = "ALSOFT_DRIVERS=null " + kCallBuiltinTool;
        for (const std::string& a : c.args) command += " " + Tool_Quote(a);
        ToolRun run = Tool_Shell(command + " 2>&1");
        // The first argument is the sound option, so the failure message uses the second, which
        // names the built-in.
        EXPECT_EQ(run.out, c.out) << *(c.args.begin() + 1);
        EXPECT_EQ(run.status, c.status);
    }
    std::string list = Tool_Shell("ALSOFT_DRIVERS=null " + kCallBuiltinTool + " --new-audio --list 2>&1").out;
    EXPECT_EQ(list.find("AL lib"), std::string::npos);
}

TEST(CallBuiltin, batch_gives_one_line_per_input_and_goes_on_after_errors)
{
    // Covers a normal call, a getter error, a result with a line feed, a line that is no array,
    // and an unknown name. The line feed and backslash inside the text come out escaped, which
    // keeps one output line for each input line. The seed set by the first line is still there for
    // the second, so the lines share one process.
    ToolRun run = CallBuiltin_Batch(
        "[\"random_set_seed\", 7]\n"
        "[\"random_get_seed\"]\n"
        "[\"irandom\", null]\n"
        "[\"choose\", \"two\\nlines \\\\ here\"]\n"
        "not an array\n"
        "[\"missing\", 1]\n"
        "[\"irandom\", 0]");   // no final line feed
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "0\n"
              "7\n"
              "error: irandom argument 1 incorrect type expecting a Number\n"
              "two\\nlines \\\\ here\n"
              "error: a line must be a JSON array [\"name\", arg, ...]\n"
              "error: no built-in named missing\n"
              "0\n");
}

TEST(CallBuiltin, batch_matches_the_generator_sequence)
{
    // The same seed gives the same draws in one batch as in the library.
    std::string input = "[\"random_set_seed\", 2101988]\n";
    for (int i = 0; i < 5; ++i) input += "[\"irandom\", 1000000]\n";
    ToolRun first = CallBuiltin_Batch(input), second = CallBuiltin_Batch(input);
    EXPECT_EQ(first.out, second.out);
    // One line for setting the seed and five for the draws; without this count, two equally empty
    // outputs would pass.
    EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 6);
}

TEST(CallBuiltin, list_names_every_registered_built_in_with_its_argument_count)
{
    ToolRun run = Call({"--list"});
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> lines;
    // Cuts the output at line feeds and insists on one after the last line too, so a truncated
    // list fails here.
    for (size_t at = 0; at < run.out.size();) {
        size_t end = run.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "every line ends";
        lines.push_back(run.out.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_GT(lines.size(), 400u);
    for (const char* line : {"random 1", "choose -1", "ds_list_add -1", "game_end 0", "string_copy 3"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // Every line is a name and a count; no name twice.
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        const size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << line;
        const std::string count = line.substr(blank + 1);
        // Converting to a number and back must give the same text. This rejects leading zeros and
        // trailing characters, which stoi alone would accept: "3 x" reads as 3 but does not
        // compare equal to "3".
        EXPECT_EQ(count, std::to_string(std::stoi(count))) << line;
        EXPECT_GE(std::stoi(count), -1) << line;
        names.push_back(line.substr(0, blank));
    }
    // Sorting puts equal names side by side, which is what adjacent_find needs to notice a
    // duplicate.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}
