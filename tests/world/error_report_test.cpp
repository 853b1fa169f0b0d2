/*
 * Checks how an error becomes a report and what the runner does next. Error_Report builds the text
 * from g_ErrorContext and the lookups in g_ErrorReportServices; the text then goes to the console
 * and to a dialog or a connected debugger. The ErrorReport fixture replaces dialog, clipboard,
 * console and lookups with fakes that work on variables of this file, so a test fills those in,
 * raises an error and reads back what was recorded. The outcome shows in RunState and
 * g_ErrorShown, and in RunFlag once PumpMessages has run. An error that ends the run shuts off
 * later ones, so table rows call Reset first.
 */
#include <gtest/gtest.h>
#include "core/console.h"
#include "platform/error_windows.h"
#include "platform/messages.h"
#include "script/errors.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/runner_state.h"
#include <string>
#include <vector>

namespace {

std::vector<int> s_buttons;          // pressed in turn by the fake dialog
std::vector<std::string> s_shown;    // texts the fake dialog showed
// Runs parallel to s_shown, with one entry for each time the dialog came up.
std::vector<bool> s_ignoreOffered;
std::string s_clipboard;
// Tells whether Copy reached the clipboard at all, which the text alone cannot show when an older
// one is still there.
bool s_clipboardSet = false;
std::vector<std::string> s_console;
std::vector<std::string> s_debugger;

int FakeDialog(const char* caption, const char* text, bool allowContinue)
{
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so does not
    // compile in a function that has a result.
    EXPECT_STREQ(caption, "Code Error");
    s_shown.emplace_back(text);
    s_ignoreOffered.push_back(allowContinue);
    // With no presses left the box reports failure, as if it could not be shown. The caller takes
    // that as Ignore, which also ends its loop when a test supplies too few buttons.
    if (s_buttons.empty()) return -1;
    int pressed = s_buttons.front();
    s_buttons.erase(s_buttons.begin());
    return pressed;
}
void FakeClipboard(const char* text)
{
    s_clipboard = text;
    s_clipboardSet = true;
}
void Capture(const char* text) { s_console.emplace_back(text); }

struct Frame {
    const char* name;
    // A frame with -1 here is listed by name alone, without "(line n)".
    int32_t line;
};
std::vector<Frame> s_frames;
ErrorCodePosition s_position;
bool s_inCode = false;

class ErrorReport : public testing::Test {
protected:
    void SetUp() override
    {
        savedSettings = g_CommandLine;
        Reset();
        // Keeps the reports out of the test output. Google Test allows one capture of stdout at a
        // time, so TearDown has to end this one before the next test begins.
        testing::internal::CaptureStdout();
    }
    // Fresh state for each case of a table.
    void Reset()
    {
        g_CommandLine = CommandLineSettings{};
        g_CommandLine.outputFile.clear();
        s_buttons.clear();
        s_shown.clear();
        s_ignoreOffered.clear();
        s_clipboard.clear();
        s_clipboardSet = false;
        s_console.clear();
        s_debugger.clear();
        s_frames.clear();
        s_position = ErrorCodePosition{};
        s_inCode = false;
        g_ErrorFormShow = FakeDialog;
        g_ClipboardSet = FakeClipboard;
        g_ErrorContext = ErrorContext{};
        // A case that ended in a quit leaves this set, and while it is set further errors are
        // dropped without a trace.
        g_ErrorShown = false;
        g_ShowErrors = true;
        g_ErrorOccurredVariable = false;
        RunState = RUNSTATE_NONE;
        // Starts at 1 so that a test can see a quit bring it down to 0.
        RunFlag = 1;
        // Services not assigned below keep their defaults. A test that needs the debugger or the
        // all-fatal option sets it after SetUp.
        ErrorReportServices s{};
        s.objectName = [](int32_t index) { return index == 4 ? "obj_player" : "<undefined>"; };
        s.timelineName = [](int32_t index) { return index == 1 ? "tl_intro" : "<undefined>"; };
        // The return value says whether code was running at all; the position is copied out either
        // way.
        s.codePosition = [](ErrorCodePosition& out) {
            out = s_position;
            return s_inCode;
        };
        // Frames are visited in the order of s_frames, so its first entry becomes the first
        // "called from" line.
        s.forEachCallFrame = [](void (*visit)(const char*, int32_t, void*), void* user) {
            for (const Frame& f : s_frames) visit(f.name, f.line, user);
        };
        g_ErrorReportServices = s;
        Console_SetCapture(Capture);
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        Console_SetCapture(nullptr);
        g_CommandLine = savedSettings;
        g_ErrorReportServices = ErrorReportServices{};
        g_ErrorShown = false;
        RunState = RUNSTATE_NONE;
        // Left in the queue, the quit would clear RunFlag in the middle of a later test that pumps
        // messages.
        PumpMessages();   // drop a posted quit
        RunFlag = 0;
    }
    CommandLineSettings savedSettings;
};

// The rules of a report, 92 characters wide: one of hashes above and one below the error itself,
// then one of dashes ahead of the call stack.
const std::string HASHES(92, '#');
const std::string DASHES(92, '-');

} // namespace

TEST_F(ErrorReport, report_names_event_object_code_position_and_call_stack)
{
    g_ErrorContext.eventType = 3;
    g_ErrorContext.eventNumber = 0;
    g_ErrorContext.objectIndex = 4;
    // Actions count from 0 in the context and from 1 in the report, so this 1 is printed as
    // "action number 2".
    g_ErrorContext.actionNumber = 1;
    s_inCode = true;
    s_position.hasDebugTable = true;
    s_position.scriptName = "scr_move";
    s_position.codeName = "gml_Object_obj_player_Step_0";
    s_position.line = 12;
    s_position.lineText = "x += speed";
    s_frames = {{"scr_move", 12}, {"obj_player_Step", -1}};
    s_buttons = {ERRORFORM_IGNORE};
    Error_Report("Variable not set", false);
    // The code position comes straight after the message, inside the closing rule. The event
    // number follows the event name without a blank, hence "Step Event0".
    const std::string expected = HASHES + "\n" +
        "ERROR in\naction number 2\nof  Step Event0\nfor object obj_player:\n\n\nVariable not set\n" +
        " at scr_move (line 12) - x += speed\n" + HASHES + "\n" + DASHES + "\n" +
        "called from - scr_move (line 12)\ncalled from - obj_player_Step\n";
    EXPECT_STREQ(Value_GetCString(g_ErrorLast), expected.c_str());
    EXPECT_TRUE(g_ErrorOccurredVariable);
    EXPECT_EQ(RunState, RUNSTATE_NONE);
    ASSERT_EQ(s_console.size(), 1u);
    // The console gets the same text as g_ErrorLast, with a prefix in front and one more line
    // break behind.
    EXPECT_EQ(s_console[0], "ERROR!!! :: " + expected + "\n");
}

TEST_F(ErrorReport, header_forms)
{
    struct Case {
        int32_t type, number, object, action;
        bool fatal;
        const char* firstLines;
    };
    // The last two rows read the fields in their own way. Number 12 of type 7 is shown as "User
    // Defined 2". For a time line the number is the time step, 30, and the object index picks the
    // time line, so 1 gives tl_intro.
    const Case cases[] = {
        {0, 0, 4, 0, false, "ERROR in\naction number 1\nof Create Event\nfor object obj_player:\n\n\nboom"},
        {0, 0, 4, 0, true, "FATAL ERROR in\naction number 1\nof Create Event\nfor object obj_player:\n\n\nboom"},
        {7, 12, 9, 2, false, "ERROR in\naction number 3\nof Other Event: User Defined 2\nfor object <undefined>:\n\n\nboom"},
        {ERROR_EVENT_TIMELINE, 30, 1, 0, false, "ERROR in\naction number 1\nat time step30\nof time line tl_intro:\n\n\nboom"},
    };
    for (const Case& c : cases) {
        Reset();
        // Without a dialog the fatal row needs no button press to come to an end.
        g_CommandLine.headless = true;
        g_ErrorContext = ErrorContext{c.type, c.number, c.object, c.action, nullptr, false};
        Error_Report("boom", c.fatal);
        std::string expected = HASHES + "\n" + c.firstLines + "\n" + HASHES + "\n" + DASHES + "\n";
        EXPECT_STREQ(Value_GetCString(g_ErrorLast), expected.c_str()) << c.type;
    }
}

TEST_F(ErrorReport, shader_errors_name_the_shader)
{
    g_CommandLine.headless = true;
    g_ErrorContext.eventType = ERROR_EVENT_SHADER;
    g_ErrorContext.shaderName = "sh_glow";
    g_ErrorContext.shaderFragment = true;
    Error_Report("syntax error", false);
    std::string text = Value_GetCString(g_ErrorLast);
    // The header has to start right behind the first rule and its line break, at 92 + 1 = 93. It
    // reads FATAL although the call passed false.
    EXPECT_EQ(text.find("FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nsyntax error\n"),
              HASHES.size() + 1) << text;
    g_ErrorContext.shaderFragment = false;
    // This report still gets through: despite its heading, the first one did not shut off later
    // errors.
    Error_Report("again", false);
    EXPECT_NE(std::string(Value_GetCString(g_ErrorLast)).find("Vertex Shader"), std::string::npos);
}

// The shader header ends its error text with a line break of its own, before the one every
// header gets: the whole report, rule to rule.
TEST_F(ErrorReport, shader_reports_end_the_error_text_with_a_blank_line)
{
    struct Case {
        bool fragment;
        const char* header;
    };
    const Case cases[] = {
        {true, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nsyntax error\n"},
        {false, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\nsyntax error\n"},
    };
    for (const Case& c : cases) {
        Reset();
        g_CommandLine.headless = true;
        g_ErrorContext.eventType = ERROR_EVENT_SHADER;
        g_ErrorContext.shaderName = "sh_glow";
        g_ErrorContext.shaderFragment = c.fragment;
        Error_Report("syntax error", false);
        const std::string expected = HASHES + "\n" + c.header + "\n" + HASHES + "\n" + DASHES + "\n";
        EXPECT_EQ(std::string(Value_GetCString(g_ErrorLast)), expected) << c.fragment;
    }
}

// A source line or a call-stack name thousands of characters long is reported whole, and the
// line after it still starts on a line of its own.
TEST_F(ErrorReport, long_source_lines_and_frame_names_are_reported_whole)
{
    // The line comes to 5 + 5000 + 2 = 5007 characters and the name below to 3004.
    const std::string longLine = "a = [" + std::string(5000, '1') + "];";
    const std::string longName = "scr_" + std::string(3000, 'n');
    struct Case {
        const char* what;
        bool debugTable;
        const char* codeName;
        int32_t frameLine;
        std::string where;
        std::string frame;
    };
    // With a debug table the position names the script, its line and the source text. Without one
    // only the code name is known, and "at" then has no blank before it.
    const Case cases[] = {
        {"debug table", true, "code_1", 7, " at scr_move (line 3) - " + longLine + "\n",
         "called from - " + longName + " (line 7)\n"},
        {"no debug table", false, nullptr, -1, "at " + longName + "\n", "called from - " + longName + "\n"},
    };
    for (const Case& c : cases) {
        Reset();
        g_CommandLine.headless = true;
        g_ErrorContext.objectIndex = 4;
        s_inCode = true;
        s_position.hasDebugTable = c.debugTable;
        s_position.scriptName = c.debugTable ? "scr_move" : nullptr;
        s_position.codeName = c.codeName ? c.codeName : longName.c_str();
        s_position.line = 3;
        s_position.lineText = longLine.c_str();
        // s_position and s_frames hold bare pointers into longLine and longName, which live until
        // the test ends. The next SetUp clears both without reading the text.
        s_frames = {{longName.c_str(), c.frameLine}, {"obj_player_Step", -1}};
        Error_Report("boom", false);
        const std::string expected = HASHES + "\n" +
            "ERROR in\naction number 1\nof Create Event\nfor object obj_player:\n\n\nboom\n" + c.where + HASHES +
            "\n" + DASHES + "\n" + c.frame + "called from - obj_player_Step\n";
        EXPECT_EQ(std::string(Value_GetCString(g_ErrorLast)), expected) << c.what;
    }
}

TEST_F(ErrorReport, compiled_object_event_reports_its_trailing_number_as_the_action)
{
    g_CommandLine.headless = true;
    s_inCode = true;
    s_position.hasDebugTable = true;
    // The number at the end of an object event's script name replaces the context's action number.
    // It is printed as it stands, 17, with no 1 added.
    s_position.scriptName = "mvl_Object_obj_a_Step_17";
    s_position.line = 3;
    s_position.lineText = "";
    Error_Report("x", false);
    EXPECT_NE(std::string(Value_GetCString(g_ErrorLast)).find("action number 17\n"), std::string::npos);

    s_position = ErrorCodePosition{};
    // This name ends in a number too, but it does not name an object event, so the context's
    // action 0 is used and printed as 1.
    s_position.codeName = "code_7";
    Error_Report("y", false);
    std::string text = Value_GetCString(g_ErrorLast);
    EXPECT_NE(text.find("action number 1\n"), std::string::npos);
    EXPECT_NE(text.find("\nat code_7\n"), std::string::npos) << text;
}

TEST_F(ErrorReport, ignore_goes_on_and_abort_quits_after_the_frame)
{
    s_buttons = {ERRORFORM_IGNORE};
    Error_Report("first", false);
    EXPECT_EQ(RunState, RUNSTATE_NONE);
    // An ignored error does not set the flag, which is why the second one below is shown at all.
    EXPECT_FALSE(g_ErrorShown);
    ASSERT_EQ(s_ignoreOffered.size(), 1u);
    EXPECT_TRUE(s_ignoreOffered[0]);

    s_buttons = {ERRORFORM_ABORT};
    Error_Report("second", false);
    EXPECT_EQ(RunState, RUNSTATE_QUIT);
    EXPECT_TRUE(g_ErrorShown);
    // Abort sets RunState at once, but the quit itself is a posted message: RunFlag is checked
    // only after the queue has been worked through.
    PumpMessages();
    EXPECT_EQ(RunFlag, 0);
}

TEST_F(ErrorReport, fatal_errors_offer_no_ignore_and_show_only_once)
{
    // The refused Ignore brings the same dialog up again, so two presses make two entries in
    // s_shown but one line on the console.
    s_buttons = {ERRORFORM_IGNORE, ERRORFORM_ABORT};   // Ignore is not on offer
    Error_Report("fatal one", true);
    EXPECT_EQ(s_shown.size(), 2u);
    EXPECT_FALSE(s_ignoreOffered[0]);
    EXPECT_EQ(RunState, RUNSTATE_QUIT);
    // A copy, so that the comparison below holds the first text even if g_ErrorLast were replaced.
    std::string last = Value_GetCString(g_ErrorLast);
    Error_Report("fatal two", true);
    Error_Show("three", false);
    EXPECT_EQ(s_shown.size(), 2u);
    EXPECT_EQ(s_console.size(), 1u);
    EXPECT_EQ(last, Value_GetCString(g_ErrorLast));
}

TEST_F(ErrorReport, headless_and_noerrors_show_no_dialog_but_log_and_quit)
{
    for (int mode = 0; mode < 2; mode++) {
        // The first mode ends with g_ErrorShown set and headless on. Without a reset the second
        // error would be dropped, and "-noerrors" would not be tested on its own.
        Reset();
        if (mode == 0) g_CommandLine.headless = true;
        else g_CommandLine.noErrors = true;
        g_ShowErrors = true;   // the game options switched errors on again: "-noerrors" still holds
        Error_Show("bad thing", true);
        EXPECT_TRUE(s_shown.empty()) << mode;
        ASSERT_EQ(s_console.size(), 1u) << mode;
        EXPECT_EQ(s_console[0], "ERROR!!! :: bad thing\n");
        EXPECT_EQ(RunState, RUNSTATE_QUIT);
    }
}

TEST_F(ErrorReport, option_making_every_error_fatal)
{
    g_CommandLine.headless = true;
    g_ErrorReportServices.allErrorsFatal = [] { return true; };
    // The error is raised as not fatal; the option alone turns it into one that quits.
    Error_Show("minor", false);
    EXPECT_EQ(RunState, RUNSTATE_QUIT);
}

TEST_F(ErrorReport, silenced_errors_print_nothing)
{
    g_CommandLine.headless = true;
    g_ErrorsSilenced = true;
    Error_Show("quiet", false);
    // The fixture does not restore this flag, so it is switched off right after the call, before a
    // check can fail.
    g_ErrorsSilenced = false;
    EXPECT_TRUE(s_console.empty());
    // Silence covers the output only: the error is still recorded as having occurred.
    EXPECT_TRUE(g_ErrorOccurredVariable);
}

TEST_F(ErrorReport, connected_debugger_gets_the_text_instead_of_the_dialog)
{
    g_ErrorReportServices.debuggerConnected = [] { return true; };
    g_ErrorReportServices.debuggerShowError = [](const char* text) { s_debugger.emplace_back(text); };
    Error_Show("line", false);
    EXPECT_TRUE(s_shown.empty());
    ASSERT_EQ(s_debugger.size(), 1u);
    // The debugger receives the dialog's form of the text, with the rule in front and its line
    // breaks as CR LF.
    EXPECT_EQ(s_debugger[0], "\r\n___________________________________________\r\nline");
    EXPECT_EQ(RunState, RUNSTATE_NONE);
}

TEST(ErrorDialogText, line_breaks_become_crlf_and_tabs_seven_blanks)
{
    // The rule goes in front of every text, even an empty one.
    const std::string rule = "\r\n___________________________________________\r\n";
    struct Case {
        const char* text;
        const char* body;
    };
    // CR and LF side by side, in either order, count as one break, while two of the same kind
    // count as two: "a\r\rb" gets two CR LF pairs.
    const Case cases[] = {
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"},
        {"a\r\rb", "a\r\n\r\nb"},
        {"a\n\nb", "a\r\n\r\nb"},
        {"\tx", "       x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Error_DialogText(c.text), rule + c.body) << c.text;
}

TEST_F(ErrorReport, copy_puts_the_text_on_the_clipboard_and_clear_empties_it)
{
    // Copy and Clear leave the dialog open, so one call shows it four times. The clear reduces the
    // text to a single blank, and the second Copy then leaves the clipboard alone, which is why it
    // still holds the first text.
    s_buttons = {ERRORFORM_COPY, ERRORFORM_CLEAR, ERRORFORM_COPY, ERRORFORM_IGNORE};
    Error_Dialog("caf\xc3\xa9 error", true);
    EXPECT_TRUE(s_clipboardSet);
    EXPECT_EQ(s_clipboard, "\r\n___________________________________________\r\ncaf\xc3\xa9 error");
    ASSERT_EQ(s_shown.size(), 4u);
    EXPECT_EQ(s_shown[2], " ");
    // Cleared so that the next dialog, where Clear comes before Copy, can show that nothing is
    // copied. Its Abort is what makes Error_Dialog return true.
    s_clipboardSet = false;
    s_buttons = {ERRORFORM_CLEAR, ERRORFORM_COPY, ERRORFORM_ABORT};
    EXPECT_TRUE(Error_Dialog("x", true));
    EXPECT_FALSE(s_clipboardSet);
}

TEST_F(ErrorReport, no_dialog_available_counts_as_ignore)
{
    s_buttons.clear();   // the fake box fails
    Error_Show("no display", false);
    EXPECT_EQ(RunState, RUNSTATE_NONE);
    // The error is on the console even though no dialog could be shown.
    EXPECT_EQ(s_console.size(), 1u);
}

namespace {
std::string s_trapped;
}

TEST_F(ErrorReport, caught_mode_and_the_trap_take_the_bare_text)
{
    // While this is set an error only raises g_ErrorOccurred: even a fatal one shows nothing and
    // does not end the run. The fixture restores neither flag, so the test sets and clears them
    // itself.
    g_ErrorsCaught = true;
    g_ErrorOccurred = false;
    Error_Report("while evaluating", true);
    g_ErrorsCaught = false;
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_EQ(RunState, RUNSTATE_NONE);

    Error_SetTrap([](const char* text) { s_trapped = text; });
    Error_Report("trapped text", true);
    // The trap stays in force until it is taken out, and TearDown does not do that; later tests
    // would find their errors going to it.
    Error_SetTrap(nullptr);
    EXPECT_EQ(s_trapped, "trapped text");
    EXPECT_EQ(RunState, RUNSTATE_NONE);
    EXPECT_TRUE(s_shown.empty());
    EXPECT_TRUE(s_console.empty());
}
