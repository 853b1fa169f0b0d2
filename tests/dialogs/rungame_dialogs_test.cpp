// End to end: a headless run of a game that asks a modal question, then an input and a message
// asynchronously, and ends itself only once both asynchronous answers have arrived as Cancel.
#include "support/rungame_process.h"

namespace {

std::string JsonText(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
    return out;
}

// Create: the question must answer No, else a fatal error ends the run with a failure.
const char* kCreate = R"(push.d 0
conv.d.v
pop.v.v builtin.score
push.s "Quit#now?"
conv.s.v
call.i show_question 1
push.d 0
conv.d.v
set.v.v eq
bt asked
push.d 1
conv.d.v
push.s "show_question answered Yes"
conv.s.v
call.i show_error 2
popz.v
asked:
push.s "default"
conv.s.v
push.s "Name?"
conv.s.v
call.i get_string_async 2
popz.v
push.s "Hello"
conv.s.v
call.i show_message_async 1
popz.v
)";

// Other-event 63: each answer with status 0 counts one; the second ends the game.
const char* kDialogEvent = R"(push.s "status"
conv.s.v
push.v builtin.async_load
call.i ds_map_find_value 2
push.d 0
conv.d.v
set.v.v eq
bf done
push.d 1
conv.d.v
call.i action_set_relative 1
popz.v
push.d 1
conv.d.v
call.i action_set_score 1
popz.v
push.v builtin.score
push.d 2
conv.d.v
set.v.v eq
bf done
call.i game_end 0
popz.v
done:
call.i io_handle 0
popz.v
)";

struct RunGameDialogs : RunGameFolder {};

TEST_F(RunGameDialogs, a_headless_game_gets_every_cancel_answer_and_ends_itself)
{
    const std::string json = R"({"header": {"name": "DialogsGame", "first_instance_id": 100002},
      "objects": [{"name": "asker", "events": [{"type": 0, "number": 0, "asm": ")" + JsonText(kCreate) + R"("},
                                               {"type": 7, "number": 63, "asm": ")" + JsonText(kDialogEvent) + R"("}]}],
      "rooms": [{"name": "only", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})";
    ASSERT_NO_FATAL_FAILURE(Write(json, "dialogs.win"));
    std::filesystem::create_directories(dir / "data");
    RunOutcome r = RunGame_InFolder(dir, "-headless -game dialogs.win",
                                    "XDG_DATA_HOME='" + (dir / "data").string() + "' timeout 60");
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
