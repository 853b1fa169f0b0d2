// The interaction family's own rows: the legacy names' console lines and results, and the
// high-score built-ins over the table.
#include "support/builtin_call.h"
#include "support/console_recorder.h"
#include "files/high_score.h"
#include "world/run_globals.h"

namespace {

// Calls the interaction built-ins by name through a BuiltinCaller and checks what a game would get
// back. One test compares the console line and the result of legacy names, the other fills the
// high-score table and reads it by place. The table and g_Run are global, so the second test
// clears the table before use and resets the score, the empty-place name and the table at its end.
RValue S(const char* text)
{
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}

TEST(Interaction, legacy_names_write_their_line_and_give_their_result)
{
    BuiltinCaller caller;
    // The lines are compared byte for byte, so their spelling and full stops must stay exactly as
    // the engine writes them.
    struct Case {
        const char* name;
        int argc;
        const char* line;
        const char* result;   // the result's string form, "" for none
    } cases[] = {
        {"message_size", 2, "message_size(w,h)not impleneted\n", "undefined"},
        {"message_caption", 2, "message_caption(show,str) not impleneted\n", "undefined"},
        {"show_message_ext", 4, "show_message_ext(str,but1,but2,but3) not impleneted\n", "1"},
        {"show_menu", 2, "show_menu(str,default) not implemented.\n", "0"},
        {"get_color", 1, "get_color(def) is not implemented\n", "0"},
        {"get_directory", 1, "get_directory(dname) not implemented.\n", "string:"},
        {"load_info", 1, "load_info(str) not supported\n", "0"},
        {"show_info", 0, "show_info(str) not supported\n", "undefined"},
        {"splash_set_size", 2, "", "undefined"},
        {"device_mouse_dbclick_enable", 0, "", "undefined"},
        {"browser_input_capture", 1, "", "undefined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recording per case, so its text holds the output of one call only.
        ConsoleRecording console(&g_TraceConsole);
        std::vector<RValue> args;
        for (int i = 0; i < c.argc; ++i) args.push_back(Value_Real(1));
        RValue r = caller.Call(c.name, args);
        EXPECT_EQ(console.Text(), c.line);
        // The prefix tells an empty string result, written "string:", from no result at all.
        std::string got = Value_Kind(r) == VALUE_STRING ? "string:" + std::string(r.str->text)
                          : Value_Kind(r) == VALUE_REAL ? std::to_string(int(r.real))
                                                        : "undefined";
        EXPECT_EQ(got, c.result);
        Value_Release(r);
    }
    EXPECT_TRUE(caller.errors.empty()) << caller.LastError();
}

TEST(Interaction, high_score_rows_enter_and_read_back)
{
    BuiltinCaller caller;
    caller.Call("highscore_set_strings", {S("Best"), S("nobody here"), S("Close")});
    caller.Call("highscore_clear", {});
    EXPECT_EQ(caller.Text("highscore_name", {Value_Real(1)}), "nobody here");
    // The current score enters under the name "DEFAULT". Adding 300 for "ann" afterwards takes
    // place 1 and moves the 120 down to place 2, so rows are ordered by score and not by entry.
    g_Run.score = 120;
    caller.Call("highscore_add_current", {});
    caller.Call("highscore_add", {S("ann"), Value_Real(300)});
    EXPECT_EQ(caller.Text("highscore_name", {Value_Real(1)}), "ann");
    EXPECT_EQ(caller.Real("highscore_value", {Value_Real(1)}), 300);
    EXPECT_EQ(caller.Text("highscore_name", {Value_Real(2)}), "DEFAULT");
    EXPECT_EQ(caller.Real("highscore_value", {Value_Real(2)}), 120);
    // Places outside 1..10 read as nothing.
    EXPECT_EQ(caller.Real("highscore_value", {Value_Real(11)}), 0);
    EXPECT_EQ(caller.Text("highscore_name", {Value_Real(0)}), "");
    g_Run.score = 0;
    HighScore_SetNobodyName("");
    HighScore_Clear();
}

}  // namespace
