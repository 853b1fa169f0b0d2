// The dialogs through a stand-in dialog program: asynchronous requests open one at a time and
// answer with other-event 63 in order; the answer maps by kind, Cancel included; no password
// on any command line; "-headless" and a missing program answer at once.
#include "dialog_fixture.h"
#include "world_fixture.h"
#include "core/ds_map.h"
#include "files/dialogs.h"
#include "files/file_access.h"
#include "files/interaction.h"
#include "graphics/display.h"
#include "platform/message_box.h"
#include "support/python_oracle.h"
#include "world/event_passes.h"
#include <cstring>

// Drives the dialog built-ins of the engine against a fake program and a fake box. A test asks
// through Ask; for the asynchronous kinds Pump then runs passes until the listener's hook copies
// the map named by g_AsyncLoadMap into the shared answers list, while blocking calls return their
// result directly. What the program was given is read back from the files it records. The tests
// outside the fixture check text handling by itself, several of them against Python, and the last
// one checks message boxes without a display.
extern int32_t g_AsyncLoadMap;

namespace {

// One object with the dialog event (other 63) and one instance of it.
const char* kGame = R"({
  "objects": [{"name": "listener", "events": [{"type": 7, "number": 63, "code": 0}]}],
  "rooms": [{"name": "r0", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]
})";

struct Answer {
    double id = -1, status = -1, value = -1;
    std::string result, username, password;
};

// The returned value holds a string that somebody must release: tests that call Function_Call
// directly release their arguments themselves, while those given to Ask are handed on to Call.
RValue S(const char* text)
{
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}

// The recorders are static because the lambdas installed in SetUp capture nothing and can reach
// only static members. They outlive a single test, so SetUp has to empty them.
struct Dialogs : WorldFixture {
    static inline std::vector<Answer> answers;
    static inline std::vector<std::string> boxes;   // texts the SDL box was asked to show
    static inline int boxAnswer = 1;
    // Made before SetUp and destroyed after TearDown, so the program still exists while TearDown
    // drains the queue. Its destructor also clears g_DialogProgram and the headless flag, which is
    // why tests change both without putting them back.
    FakeDialogProgram fake;
    // Taken while the fixture is constructed, before SetUp puts the recording lambda in its place.
    DialogBoxFn savedBox = g_DialogBox;
    CInstance* self = nullptr;

    // Looks the key up through the ds_map_find_value built-in, as a game would. The text is copied
    // out before the result is released, because the release may free the string.
    static std::string Text(int32_t map, const char* key)
    {
        RValue r = Value_Undefined();
        int id = Function_FindBuiltin("ds_map_find_value");
        RValue args[2] = {Value_Real(map), S(key)};
        Function_Call(id, r, nullptr, nullptr, 2, args);
        Value_Release(args[1]);
        std::string out = Value_Kind(r) == VALUE_STRING ? r.str->text : "<none>";
        Value_Release(r);
        return out;
    }
    // The number twin of Text: -999 stands for a key that is missing or not a number, a value that
    // no dialog in these tests answers.
    static double Real(int32_t map, const char* key)
    {
        RValue r = Value_Undefined();
        int id = Function_FindBuiltin("ds_map_find_value");
        RValue args[2] = {Value_Real(map), S(key)};
        Function_Call(id, r, nullptr, nullptr, 2, args);
        Value_Release(args[1]);
        double d = Value_Kind(r) == VALUE_REAL ? r.real : -999;
        Value_Release(r);
        return d;
    }

    void SetUp() override
    {
        WorldFixture::SetUp();
        Load(kGame);
        Object_BuildEventLists();   // room entry does this; the asynchronous pass walks these lists
        // The id is the one kGame gives its only instance; Ask passes this instance as both self
        // and other.
        self = InstanceHash_Find(100001);
        ASSERT_TRUE(self);
        answers.clear();
        boxes.clear();
        boxAnswer = 1;
        // Answers at once with boxAnswer, whatever the text, so no real box can block a test.
        g_DialogBox = [](const char*, const char* text, bool) {
            boxes.emplace_back(text);
            return boxAnswer;
        };
        // The listener's event in kGame carries code 0, which this hook serves. The fields are
        // copied during the event, while g_AsyncLoadMap names its map; the tests look only at the
        // copies afterwards.
        hooks[0] = [](CInstance*, CInstance*) {
            int32_t m = g_AsyncLoadMap;
            Answer a;
            a.id = Real(m, "id");
            a.status = Real(m, "status");
            a.value = Real(m, "value");
            a.result = Text(m, "result");
            a.username = Text(m, "username");
            a.password = Text(m, "password");
            answers.push_back(a);
        };
    }
    void TearDown() override
    {
        // Nothing may stay queued for the next test.
        for (int i = 0; i < 2000 && DialogQueue_Count() > 0; ++i) Pump();
        // Put back only after the drain above, so a question still queued opens the recording box
        // and not the saved one.
        g_DialogBox = savedBox;
        WorldFixture::TearDown();
    }

    // One asynchronous pass, then a pause of 2 ms in which the child process can get on. Loops
    // that count pumps therefore also measure a minimum time.
    static void Pump()
    {
        Async_ProcessAll();
        usleep(2000);
    }
    // Runs asynchronous passes until the condition holds (a child needs a few milliseconds).
    template <typename Fn> static bool PumpUntil(Fn done)
    {
        // At least 10 seconds (5000 rounds of 2 ms) before giving up. The condition is tested
        // before the first pass, so one that already holds runs no pass at all.
        for (int i = 0; i < 5000; ++i) {
            if (done()) return true;
            Pump();
        }
        return done();
    }
    // For an asynchronous built-in the number returned is the request's id, which the event later
    // repeats under "id"; for a blocking one it is the answer itself.
    double Ask(const char* name, std::vector<RValue> args) { return Call(name, std::move(args), self, self); }
};

// With the "hold" file in place each dialog stays open until its own "go" file appears, so the
// test decides when the first one ends and can look at the queue in between.
TEST_F(Dialogs, two_inputs_in_one_step_open_one_at_a_time_and_answer_in_order)
{
    fake.Hold();
    fake.Answers("0 12ab\n0 second\n");
    double first = Ask("get_string_async", {S("Name?"), S("def")});
    double second = Ask("get_string_async", {S("Again?"), S("")});
    EXPECT_NE(first, second);
    ASSERT_TRUE(PumpUntil([&] { return fake.Started() == 1; }));
    // Twenty more passes, 40 ms or longer, give a second dialog time to start if the queue let it;
    // a check right after the first start would prove little.
    for (int i = 0; i < 20; ++i) Pump();
    EXPECT_EQ(fake.Started(), 1) << "the second dialog waits for the first";
    EXPECT_TRUE(answers.empty());
    fake.Go(1);
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0].id, first);
    EXPECT_EQ(answers[0].status, 1);
    EXPECT_EQ(answers[0].result, "12ab");
    // The value is the leading number of the typed text: "12ab" gives 12, while the result keeps
    // the whole text.
    EXPECT_EQ(answers[0].value, 12);
    ASSERT_TRUE(PumpUntil([&] { return fake.Started() == 2; }));
    fake.Go(2);
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1].id, second);
    EXPECT_EQ(answers[1].result, "second");
    // The script records one argument per line, so comparing the whole text fixes the arguments,
    // their order and that none follows the default.
    EXPECT_EQ(fake.Read("argv.1"), "--entry\n--title=" + std::string(Interaction_DialogCaption()) +
                                       "\n--text=Name?\n--entry-text=def\n");
}

TEST_F(Dialogs, each_kind_answers_its_map_for_ok_and_cancel)
{
    // A login answer is split at its first bar only: "bob|pa#ss|w" gives the user "bob" and the
    // password "pa#ss|w", with status 3 + 1 = 4. An OK with an empty user name, as in "|secret",
    // reads just like a cancel: status 0 and both texts empty.
    struct Case {
        const char* builtin;
        const char* answerLine;
        double status;
        const char* result;     // "<none>" where the map has no such key
        // The value -999 marks kinds whose map has no "value" key, as Real reports it.
        double value;
        const char* username;
        const char* password;
    } cases[] = {
        {"get_string_async", "0 typed", 1, "typed", 0, "<none>", "<none>"},
        {"get_string_async", "1 ignored", 0, "", 0, "<none>", "<none>"},
        {"show_question_async", "0 ", 1, "1", 1, "<none>", "<none>"},
        {"show_question_async", "1 ", 0, "", 0, "<none>", "<none>"},
        {"show_message_async", "0 ", 1, "<none>", -999, "<none>", "<none>"},
        {"show_message_async", "1 ", 0, "<none>", -999, "<none>", "<none>"},
        // A user name of three bytes gives 4; a "#" and a "|" inside the password survive.
        {"get_login_async", "0 bob|pa#ss|w", 4, "<none>", -999, "bob", "pa#ss|w"},
        {"get_login_async", "0 |secret", 0, "<none>", -999, "", ""},
        {"get_login_async", "1 ", 0, "<none>", -999, "", ""},
    };
    // The script's start n reads line n, so the lines must stand in table order and each case must
    // start the program exactly once; one start too many would shift the answers of the cases
    // after it.
    std::string lines;
    for (const Case& c : cases) lines += std::string(c.answerLine) + "\n";
    fake.Answers(lines);
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " answering " + c.answerLine);
        double id = Ask(c.builtin, {S("prompt"), S("default")});
        // Waiting here before the next request keeps one dialog in flight, so answer n belongs to
        // case n.
        ASSERT_TRUE(PumpUntil([&] { return answers.size() == n + 1; }));
        const Answer& a = answers[n++];
        EXPECT_EQ(a.id, id);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.value, c.value);
        EXPECT_EQ(a.username, c.username);
        EXPECT_EQ(a.password, c.password);
    }
}

TEST_F(Dialogs, no_password_reaches_any_command_line)
{
    // The two secrets differ on purpose: one is the default handed to the built-in, the other is
    // what the player types. The recorded text covers both the arguments and the standard input of
    // the program.
    fake.Answers("0 ann|typed-secret\n0 x\n");
    Ask("get_login_async", {S("ann"), S("default-secret-77")});
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0].password, "typed-secret");
    std::string recorded = fake.AllRecorded();
    EXPECT_EQ(recorded.find("default-secret-77"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("typed-secret"), std::string::npos) << recorded;
    // Shows that the login dialog really was started and recorded; with nothing recorded the two
    // searches above would pass as well.
    EXPECT_NE(recorded.find("--password"), std::string::npos);
}

TEST_F(Dialogs, headless_answers_cancel_and_no_at_once_and_the_events_still_arrive)
{
    g_CommandLine.headless = true;
    // Answers are ready although no program may start: if one did, its OK would turn the expected
    // cancel into the text "never".
    fake.Answers("0 never\n0 never\n");
    EXPECT_EQ(Ask("show_question", {S("Quit?")}), 0);
    // Called without Ask, which returns only a number, since the point here is that the cancel
    // gives an empty string and not undefined.
    RValue text = Value_Undefined();
    int id = Function_FindBuiltin("get_string");
    RValue args[2] = {S("Name"), S("x")};
    Function_Call(id, text, self, self, 2, args);
    Value_Release(args[0]);
    Value_Release(args[1]);
    ASSERT_EQ(Value_Kind(text), VALUE_STRING);
    EXPECT_STREQ(text.str->text, "");
    Value_Release(text);
    Ask("get_string_async", {S("a"), S("b")});
    Ask("show_message_async", {S("m")});
    // Headless requests still go through the queue and fire the event, so a game waiting for its
    // answer is not left hanging.
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0].status, 0);
    EXPECT_EQ(answers[1].status, 0);
    EXPECT_EQ(fake.Started(), 0);
    EXPECT_TRUE(boxes.empty());
}

// Every modal box leaves full screen before it opens, so that none waits behind a full-screen
// window; the message boxes of show_message and action_message as much as the dialogs.
TEST_F(Dialogs, every_modal_box_leaves_full_screen_first)
{
    // Headless mode keeps the calls from waiting for a player, yet full screen must be left all
    // the same.
    g_CommandLine.headless = true;
    const struct {
        const char* name;
        std::vector<const char*> texts;
    } cases[] = {
        {"show_message", {"Hello"}},
        {"action_message", {"Hello"}},
        {"show_question", {"Quit?"}},
        {"get_string", {"Name", "x"}},
        {"get_integer", {"Count", "3"}},
    };
    // g_GR is shared with the other tests, so the flag is saved here and put back at the end.
    const bool fullscreen = g_GR.fullscreen;
    for (const auto& c : cases) {
        std::vector<RValue> args;
        for (const char* t : c.texts) args.push_back(S(t));
        // Set anew for each case, because the call before it has cleared the flag.
        g_GR.fullscreen = true;
        RValue r = Value_Undefined();
        Function_Call(Function_FindBuiltin(c.name), r, self, self, int(args.size()), args.data());
        EXPECT_FALSE(g_GR.fullscreen) << c.name;
        Value_Release(r);
        for (RValue& v : args) Value_Release(v);
    }
    g_GR.fullscreen = fullscreen;
}

TEST_F(Dialogs, without_the_program_input_cancels_and_the_question_falls_back_to_a_box)
{
    // The path lies inside the fixture's folder, where nothing creates such a file, so starting it
    // must fail.
    g_DialogProgram = fake.folder + "/no-such-program";
    boxAnswer = 1;
    Ask("get_string_async", {S("a"), S("b")});
    Ask("show_question_async", {S("Sure?")});
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
    // An input has no box to fall back to and counts as cancelled. The question goes to
    // g_DialogBox, whose answer 1 gives status 1 and the result "1"; the list of boxes then holds
    // the question's text alone.
    EXPECT_EQ(answers[0].status, 0);
    EXPECT_EQ(answers[1].status, 1);
    EXPECT_EQ(answers[1].result, "1");
    EXPECT_EQ(boxes, std::vector<std::string>{"Sure?"});
}

TEST_F(Dialogs, hash_becomes_a_line_break_in_texts_and_defaults_but_not_in_the_input_prompt)
{
    // Take the text a\#b: the box and the default show a#b, since the backslash keeps the "#" from
    // becoming a line break. The prompt skips that step but has its backslash doubled to a\\#b,
    // which the input's label reads back as a\#b.
    struct Case {
        const char* given;
        const char* shown;
        const char* prompt;   // as the program receives it: its backslash stays one backslash
    } cases[] = {{"one#two", "one\rtwo", "one#two"},
                 {"a\\#b", "a#b", "a\\\\#b"},
                 {"plain", "plain", "plain"},
                 {"#", "\r", "#"}};
    // Four lines for four get_string calls. The blocking show_question opens the box and not the
    // program, so it uses up no line and does not advance n.
    fake.Answers("1 \n1 \n1 \n1 \n");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        boxes.clear();
        Ask("show_question", {S(c.given)});
        EXPECT_EQ(boxes, std::vector<std::string>{c.shown});
        Ask("get_string", {S(c.given), S(c.given)});
        std::string argv = fake.Read("argv." + std::to_string(++n));
        // The line end belongs to the search: without it a prompt with extra characters behind it
        // would match too.
        EXPECT_NE(argv.find(std::string("--text=") + c.prompt + "\n"), std::string::npos) << argv;
        EXPECT_NE(argv.find(std::string("--entry-text=") + c.shown + "\n"), std::string::npos) << argv;
    }
    Ask("show_question", {Value_Real(2.5)});
    EXPECT_EQ(boxes.back(), "2.50") << "a number shows as the engine writes it";
}

TEST_F(Dialogs, get_integer_reads_the_leading_number_and_cancel_sets_no_result)
{
    // The script cuts the exit code off at the first space, so the first answer is "42 apples"
    // with code 0 and the second an empty cancel.
    fake.Answers("0 42 apples\n1 \n");
    EXPECT_EQ(Ask("get_integer", {S("How many?"), Value_Real(7)}), 42);
    EXPECT_NE(fake.Read("argv.1").find("--entry-text=7\n"), std::string::npos);
    // Starts as the real -5 and must read as undefined after the cancel, so neither a number nor
    // the default 7 comes back.
    RValue result = Value_Real(-5);
    int id = Function_FindBuiltin("get_integer");
    RValue args[2] = {S("How many?"), Value_Real(7)};
    Function_Call(id, result, self, self, 2, args);
    Value_Release(args[0]);
    EXPECT_EQ(Value_Kind(result), VALUE_UNDEFINED) << "cancel leaves the caller's initial result";
}

TEST_F(Dialogs, a_chosen_file_joins_the_allow_list_exactly_and_a_cancel_adds_nothing)
{
    // The lists are global: paths left by an earlier test would spoil the checks below, and the
    // clearing at the end keeps this path from later tests.
    LoadSave_ClearAllowLists();
    fake.Answers("0 /tmp/chosen/file.txt\n1 \n");
    RValue r = Value_Undefined();
    // Both calls share these arguments, so they are released only after the second.
    RValue args[2] = {S("Text|*.txt"), S("")};
    Function_Call(Function_FindBuiltin("get_open_filename"), r, self, self, 2, args);
    ASSERT_EQ(Value_Kind(r), VALUE_STRING);
    EXPECT_STREQ(r.str->text, "/tmp/chosen/file.txt");
    Value_Release(r);
    // Choosing a file to open admits that one path for reading: not its neighbour in the same
    // folder, and not the same path for writing.
    EXPECT_TRUE(LoadSave_IsAllowListed(g_ReadAllowList, "/tmp/chosen/file.txt"));
    EXPECT_FALSE(LoadSave_IsAllowListed(g_ReadAllowList, "/tmp/chosen/other.txt"));
    EXPECT_FALSE(LoadSave_IsAllowListed(g_WriteAllowList, "/tmp/chosen/file.txt"));
    Function_Call(Function_FindBuiltin("get_save_filename"), r, self, self, 2, args);
    EXPECT_STREQ(r.str->text, "");
    Value_Release(r);
    EXPECT_FALSE(LoadSave_IsAllowListed(g_WriteAllowList, "/tmp/chosen/file.txt"));
    Value_Release(args[0]);
    Value_Release(args[1]);
    LoadSave_ClearAllowLists();
}

TEST(DialogAnswers, leading_number_matches_pythons_longest_float_prefix)
{
    // "-3.5e2x" gives -350, "1e" falls back to 1 and "--1" gives 0. Python's float also takes
    // forms such as "nan", "inf" and "1_0", so adding one of those here would compare different
    // rules.
    const std::vector<std::string> answers = {"12ab", "abc", "-3.5e2x", " 7", "1e", "+.5z", "", "0.25", "9.", "--1"};
    std::string list;
    // Hex keeps quotes and backslashes in an answer from breaking the Python source built around
    // it.
    for (const std::string& a : answers) list += "'" + Hex_Encode(a) + "',";
    std::vector<std::string> expected = Python_Run(
        "def prefix(s):\n"
        "    s = s.lstrip(' ')\n"
        "    for i in range(len(s), 0, -1):\n"
        "        try:\n"
        "            return float(s[:i])\n"
        "        except ValueError:\n"
        "            pass\n"
        "    return 0.0\n"
        "for h in [" + list + "]:\n"
        "    print(repr(prefix(bytes.fromhex(h).decode())))\n");
    ASSERT_EQ(expected.size(), answers.size());
    // Exact comparison is fine here: Python's repr prints enough digits for strtod to read the
    // same double back.
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(Dialog_LeadingNumber(answers[i].c_str()), std::strtod(expected[i].c_str(), nullptr)) << answers[i];
}

TEST(DialogAnswers, long_answers_are_cut_at_a_character_boundary)
{
    // With a limit of N bytes, N-1 letters and the two bytes of é would be cut in the middle of é,
    // so only N-1 remain. N-2 letters and é fill N exactly and stay whole. A line end at the tail
    // is not part of the answer, whether "\n" or "\r\n".
    struct Case {
        std::string given;
        size_t kept;
    } cases[] = {
        {std::string(DIALOG_ANSWER_BYTES, 'a') + "\n", DIALOG_ANSWER_BYTES},
        {std::string(DIALOG_ANSWER_BYTES - 1, 'a') + "\xC3\xA9", DIALOG_ANSWER_BYTES - 1},          // é split
        {std::string(DIALOG_ANSWER_BYTES - 2, 'a') + "\xE2\x82\xAC" + "z", DIALOG_ANSWER_BYTES - 2},  // € split
        {std::string(DIALOG_ANSWER_BYTES - 2, 'a') + "\xC3\xA9" + "zz", DIALOG_ANSWER_BYTES},
        {"short\r\n", 5},
    };
    for (const Case& c : cases) EXPECT_EQ(Dialog_TrimAnswer(c.given).size(), c.kept);
}

// The input's label reads backslash escapes (GLib's g_strcompress) and then takes "_x" as a
// shortcut mark; every prompt must come out of both as the game gave it.
TEST(DialogArguments, the_input_prompt_shows_as_given_through_the_labels_escapes)
{
    const std::vector<std::string> prompts = {"C:\\temp\\new\\file", "player_name", "__init__", "ends with \\",
                                              "\\101 and \\n and \\\\", "a_\\_b_", "plain"};
    std::string list;
    for (const std::string& p : prompts) {
        // The arguments come as --entry, --title and --text, so the prompt is at index 2; the 7
        // cut off below is the length of "--text=".
        std::vector<std::string> args = Dialog_ProgramArguments(DIALOG_INPUT, "Caption", p.c_str(), "");
        ASSERT_GE(args.size(), 3u);
        ASSERT_EQ(args[2].rfind("--text=", 0), 0u) << args[2];
        list += "'" + Hex_Encode(args[2].substr(7)) + "',";
    }
    // Replays the label's two steps in order: GLib resolves the backslashes, then an underscore is
    // dropped and the character after it kept. A name must therefore arrive as player__name to
    // show as player_name.
    std::vector<std::string> shown = Python_Run(
        "import re\n"
        "from gi.repository import GLib\n"
        "for h in [" + list + "]:\n"
        "    s = GLib.strcompress(bytes.fromhex(h).decode())\n"
        "    print(re.sub('_(.)', lambda m: m.group(1), s, flags=re.S).encode().hex())\n");
    // If the GLib import fails, the script stops before printing, so the count differs and the
    // message names the likely cause.
    ASSERT_EQ(shown.size(), prompts.size()) << "no GLib for Python";
    for (size_t i = 0; i < prompts.size(); ++i) EXPECT_EQ(Hex_Decode(shown[i]), prompts[i]);
}

// The dialog program refuses an argument that is not UTF-8 and shows nothing: a stray byte
// becomes U+FFFD and every valid character stays.
TEST(DialogArguments, texts_reach_the_program_as_valid_utf8)
{
    // None of these texts contains a backslash, an underscore or U+FFFD. The prompt's escaping
    // would change the first two, and the check below strips U+FFFD from the passed text only.
    const std::vector<std::string> texts = {"bad \xFF byte", "cut \xE2\x82", "\xC3\xA9t\xC3\xA9 ok", "\x80lead",
                                            "overlong \xC0\xAF", "surrogate \xED\xA0\x80", "end \xF0\x9F\x98"};
    std::string list;
    for (const std::string& t : texts) {
        for (DialogKind kind : {DIALOG_INPUT, DIALOG_QUESTION, DIALOG_MESSAGE})
            for (const std::string& a : Dialog_ProgramArguments(kind, t.c_str(), t.c_str(), t.c_str()))
                for (const char* name : {"--title=", "--text=", "--entry-text="})
                    if (a.rfind(name, 0) == 0) list += "('" + Hex_Encode(t) + "','" + Hex_Encode(a.substr(strlen(name))) + "'),";
    }
    // Python drops the invalid bytes of the given text, and the passed text without its U+FFFD
    // must equal the rest. How many replacement characters stand for a bad sequence is left open.
    std::vector<std::string> verdicts = Python_Run(
        "for given, passed in [" + list + "]:\n"
        "    try:\n"
        "        text = bytes.fromhex(passed).decode('utf-8')\n"
        "    except UnicodeDecodeError:\n"
        "        print('not-utf8 ' + passed); continue\n"
        "    kept = bytes.fromhex(given).decode('utf-8', 'ignore')\n"
        "    print('ok' if text.replace('\\ufffd', '') == kept else 'changed ' + repr(text))\n");
    // Three arguments for the input and two each for the question and the message make 7 per text.
    // The count matters, as a prefix that never matched would otherwise leave fewer verdicts, all
    // of them "ok".
    ASSERT_EQ(verdicts.size(), texts.size() * 7) << "a title and a text per kind, and the input's default";
    for (const std::string& v : verdicts) EXPECT_EQ(v, "ok");
}

// A box breaks its lines only at "\n": the carriage return that "#" becomes must break there too.
TEST(DialogArguments, a_hash_line_break_shows_as_a_line_break_in_a_message_box)
{
    struct Case {
        const char* given;
        const char* shown;
    } cases[] = {{"one#two#three", "one\ntwo\nthree"}, {"a\\#b", "a#b"}, {"#", "\n"}, {"plain", "plain"}};
    for (const Case& c : cases) {
        RValue v = S(c.given);
        EXPECT_EQ(Platform_MessageBoxText(Interaction_TextOf(v).c_str()), c.shown) << c.given;
        Value_Release(v);
    }
    // "\r\n" is one line break, but "\n\r" is two, since the return there has no "\n" after it and
    // becomes a break of its own.
    EXPECT_EQ(Platform_MessageBoxText("crlf\r\nkept\n\rlf"), "crlf\nkept\n\nlf");
    EXPECT_EQ(Platform_MessageBoxText(nullptr), "");
}

// Without an X or Wayland display no box can reach the player: the box reports that it was not
// shown (so an error's text goes to the standard error instead), and no box program is started
// for it, which would fail to open a display too while the box counted as dismissed.
TEST(MessageBoxes, without_a_display_no_box_is_shown_and_no_box_program_runs)
{
    const std::string folder = "/tmp/morvane_boxes_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    {
        // The block closes the stream before the script can be run, so its text is complete on
        // disk.
        std::ofstream script(folder + "/zenity");
        script << "#!/bin/sh\ntouch '" << folder << "/ran'\nexit 1\n";
    }
    // Without the execute bit a search of PATH would pass the script over, and the test would
    // succeed without proving anything.
    chmod((folder + "/zenity").c_str(), 0700);
    // Keeps a copy of each value, as later changes to the environment may invalidate getenv's
    // pointer. The set flag tells a variable that was absent from one that was empty.
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{"PATH", "", false}, {"DISPLAY", "", false}, {"WAYLAND_DISPLAY", "", false}};
    for (Saved& s : saved)
        if (const char* v = getenv(s.name)) s.value = v, s.set = true;
    // The folder goes first so that this zenity is found before an installed one; the old path
    // stays behind it because the script needs touch.
    setenv("PATH", (folder + ":" + saved[0].value).c_str(), 1);
    unsetenv("DISPLAY");
    // Set but empty, while DISPLAY is removed: both ways of having no display are covered.
    setenv("WAYLAND_DISPLAY", "", 1);
    const MessageBoxButton buttons[] = {{1, "Abort"}, {2, "Ignore"}};
    const bool shown = Platform_MessageBox("Game", "Failed to create the main window", MessageBoxKind::Error);
    const int pressed = Platform_MessageBoxButtons("Code Error", "text", MessageBoxKind::Error, buttons, 2);
    // Must be read before the folder is removed. The results wait in locals until the environment
    // is back as it was.
    const bool ran = access((folder + "/ran").c_str(), F_OK) == 0;
    for (const Saved& s : saved) {
        if (s.set) setenv(s.name, s.value.c_str(), 1);
        else unsetenv(s.name);
    }
    std::system(("rm -rf '" + folder + "'").c_str());
    EXPECT_FALSE(shown);
    // -1 is neither button's id, so the caller can tell "not shown" from a pressed Abort or
    // Ignore.
    EXPECT_EQ(pressed, -1);
    EXPECT_FALSE(ran) << "a box program was started with no display to show on";
}

}  // namespace
