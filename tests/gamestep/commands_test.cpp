// Room and game built-ins, game commands and the built-in global variables.
#include "gamestep_fixture.h"
#include "core/array.h"
#include "core/timing.h"
#include "core/variables.h"
#include "world/global_variables.h"
#include "world/input_state.h"
#include "world/run_commands.h"

namespace {

// 0 mortal: No More Lives 0, No More Health 1. Three rooms in the order 0, 1, 2.
const char* kGame = R"({
  "objects": [{"name": "mortal", "events": [{"type": 7, "number": 6, "code": 0}, {"type": 7, "number": 9, "code": 1}]}],
  "rooms": [{"name": "r0", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}, {"name": "r1"}, {"name": "r2"}]
})";

// Fixture for tests that call built-ins by name or reach the built-in variables directly through
// their table entries. Get and Set pass a null instance to the getter and setter, so they suit
// only variables that belong to the game as a whole, not to an instance.
struct Commands : GameFixture {
    void SetUp() override
    {
        GameFixture::SetUp();
        Start(kGame);
        Variable_InitBuiltIns();
        // Starting the game can itself record events; dropping them lets a test count only what it
        // causes.
        trace.clear();
    }
    void TearDown() override
    {
        Variable_InitBuiltIns();
        GameFixture::TearDown();
    }
    // Reads a variable as a number. A result of another kind becomes -12345, which no test here
    // expects, so the comparison fails instead of passing on a stray number. The value is released
    // only after the number has been copied out.
    static double Get(const char* name, int32_t index = 0)
    {
        const BuiltinVariable* v = Variable_BuiltIn(Variable_FindBuiltIn(name));
        RValue out = Value_Real(0);
        EXPECT_TRUE(v && v->getter(nullptr, index, &out)) << name;
        double d = Value_Kind(out) == VALUE_REAL ? out.real : -12345;
        Value_Release(out);
        return d;
    }
    // Returns the setter's own answer, so a test can tell a refused value from an accepted one; a
    // missing setter fails the test and returns false.
    static bool Set(const char* name, double value, int32_t index = 0)
    {
        const BuiltinVariable* v = Variable_BuiltIn(Variable_FindBuiltIn(name));
        EXPECT_TRUE(v && v->setter) << name;
        RValue in = Value_Real(value);
        return v && v->setter && v->setter(nullptr, index, &in);
    }
};

TEST_F(Commands, room_requests_set_the_run_state_and_refuse_rooms_that_do_not_exist)
{
    struct Case {
        const char* call;
        std::vector<RValue> args;
        int32_t runState;
        const char* error;
    };
    // For a move, the expected run state is the number of the target room. The calls only leave a
    // request in RunState and the current room stays 0, which is why room_goto_next asks for 1
    // even after room_goto(2), and room_goto_previous has nowhere to go.
    const Case cases[] = {
        {"room_goto", {R(2)}, 2, nullptr},
        {"room_goto", {R(0)}, 0, nullptr},   // the current room: a restart of it
        {"room_restart", {}, 0, nullptr},
        {"room_goto_next", {}, 1, nullptr},
        {"room_goto", {R(7)}, RUNSTATE_QUIT, "Unexisting room number: 7"},
        {"room_goto_previous", {}, RUNSTATE_QUIT, "Moving to previous room before the first room."},
        {"game_end", {}, RUNSTATE_END_GAME, nullptr},
        {"game_restart", {}, RUNSTATE_RESTART, nullptr},
    };
    for (const Case& c : cases) {
        RunState = RUNSTATE_NONE;
        errors.clear();
        g_Run.transitionKind = 3;
        Call(c.call, c.args);
        EXPECT_EQ(RunState, c.runState) << c.call;
        if (c.error) {
            // This must be an ASSERT: the next line reads errors[0], which does not exist if
            // nothing was reported.
            ASSERT_EQ(errors.size(), 1u) << c.call;
            EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty()) << c.call;
        }
    }
    RunState = RUNSTATE_NONE;
    // Room 2 is last in the order, so asking for the next one ends in the quit state, like
    // stepping back from room 0.
    CurrentRoomIndex = 2;
    Call("room_goto_next", {});
    EXPECT_EQ(RunState, RUNSTATE_QUIT);
    CurrentRoomIndex = 0;
    RunState = RUNSTATE_NONE;
}

TEST_F(Commands, room_previous_and_room_next_stop_at_the_ends_of_the_order)
{
    // Unlike the goto calls, these queries answer -1 at either end, and for the unknown room 9,
    // without reporting an error.
    EXPECT_EQ(Call("room_next", {R(0)}), 1);
    EXPECT_EQ(Call("room_next", {R(2)}), -1);
    EXPECT_EQ(Call("room_previous", {R(0)}), -1);
    EXPECT_EQ(Call("room_previous", {R(2)}), 1);
    EXPECT_EQ(Call("room_next", {R(9)}), -1);
    EXPECT_EQ(Call("transition_exists", {R(0)}), -1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Commands, sleep_zero_returns_at_once_and_large_values_do_not_wrap)
{
    uint64_t start = Timing_GetMicros();
    Call("sleep", {R(0)});
    Call("sleep", {R(-5)});
    Call("sleep", {R(4294968.0)});   // ms * 1000 wraps to a tiny wait in 32 bits; here it is capped
    uint64_t spent = Timing_GetMicros() - start;
    // The zero and negative sleeps add next to nothing, so the total is the capped third call.
    // Wrapped to 32 bits, 4294968000 microseconds would be 704 and miss the lower bound; uncapped,
    // the wait would last over an hour and miss the upper one.
    EXPECT_GE(spent, 2900000u);
    EXPECT_LT(spent, 4000000u);
}

TEST_F(Commands, move_snap_rounds_ties_to_even_and_wrap_uses_the_sprite_width)
{
    CInstance* i = InstanceHash_Find(100001);
    struct Case {
        double y, snapped;
    };
    // With a step of 16, 24 is 1.5 steps and goes up to 2 (32), while 40 is 2.5 steps and goes
    // down to 2 (32); 8 and -8 are half a step and go to 0. The horizontal step of 0 leaves x
    // alone.
    for (Case c : {Case{24, 32}, Case{8, 0}, Case{40, 32}, Case{-8, 0}}) {
        Instance_SetPosition(i, 5, float(c.y));
        Command_MoveSnap(i, 0, 16);
        EXPECT_FLOAT_EQ(i->x, 5);
        EXPECT_FLOAT_EQ(i->y, float(c.snapped)) << c.y;
    }
    // A snap past the float range is infinite: the only multiple of it near x is 0.
    for (double x : {5.0, -5.0}) {
        Instance_SetPosition(i, float(x), 8);
        Call("move_snap", {R(1e300), R(0)}, i, i);
        // The exact comparison also rejects a NaN, which infinity times zero would give, and
        // accepts a negative zero for x = -5.
        EXPECT_EQ(i->x, 0.0f) << x;
        EXPECT_FLOAT_EQ(i->y, 8);
    }
    Instance_SetSprite(i, AddSprite(32, 32, 0, 0));
    Instance_SetHSpeed(i, 3);
    // Two pixels past the right edge, less the room width and the sprite's 32, gives -30.
    Instance_SetPosition(i, float(CurrentRoom->width + 2), 0);
    Command_Wrap(i, true, false);
    EXPECT_FLOAT_EQ(i->x, -30);
    // The offset (3, 4) has length 5, so a speed of 10 doubles it to (6, 8).
    Command_MoveTowardsPoint(i, i->x + 3, i->y + 4, 10);
    EXPECT_FLOAT_EQ(i->hspeed, 6);
    EXPECT_FLOAT_EQ(i->vspeed, 8);
}

TEST_F(Commands, lives_and_health_perform_their_events_when_they_run_out)
{
    struct Case {
        const char* name;
        double from, to;
        size_t events;
    };
    // The event runs only when the value drops from above zero to zero or less; a value already at
    // 0 does not run it again. Lives are rounded first, so 0.4 counts as 0 and 0.6 as 1, while
    // health keeps its fraction and 0.1 is still alive.
    const Case cases[] = {
        {"lives", 1, 0, 1}, {"lives", 0, -1, 0}, {"lives", 3, 0.4, 1}, {"lives", 3, 0.6, 0},
        {"health", 10, 0, 1}, {"health", 10, 0.1, 0}, {"health", 0, -5, 0},
    };
    for (const Case& c : cases) {
        Set(c.name, c.from);
        // Setting the starting value can run the event too: the last case takes health from the
        // 0.1 left before it to 0.
        trace.clear();
        Set(c.name, c.to);
        EXPECT_EQ(trace.size(), c.events) << c.name << " " << c.from << " -> " << c.to;
    }
    EXPECT_EQ(Get("lives"), 1);   // 0.6 rounds to 1
}

TEST_F(Commands, global_variables_round_and_clamp_as_their_setters_say)
{
    Set("transition_kind", 5);
    EXPECT_EQ(Get("transition_kind"), 0);
    // The two flags convert differently: 0.5 leaves room_persistent off but turns error_occurred
    // on.
    Set("room_persistent", 0.5);
    EXPECT_EQ(Get("room_persistent"), 0);
    Set("room_persistent", 1.5);
    EXPECT_EQ(Get("room_persistent"), 1);
    Set("error_occurred", 0.5);
    EXPECT_EQ(Get("error_occurred"), 1);
    Set("error_occurred", 0);
    Set("view_xview", 77, 9);
    EXPECT_EQ(Get("view_xview", 0), 77) << "an index outside 0..7 is view 0";
    EXPECT_EQ(Get("instance_id", 0), 100001);
    EXPECT_EQ(Get("instance_id", ARRAY_INDEX_NONE), 100001) << "no index reads instance 0";
    // The count is one past the last valid index, so it reads -4 (no instance), as does -1.
    EXPECT_EQ(Get("instance_id", int32_t(Get("instance_count"))), -4);
    EXPECT_EQ(Get("instance_id", -1), -4);
    // A speed of 0 is refused with an error and the old speed stays. The single error also shows
    // that the assignments before it reported none.
    EXPECT_FALSE(Set("room_speed", 0));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(Get("room_speed"), 30);
    EXPECT_EQ(Get("room"), 0);
    EXPECT_EQ(Get("room_last"), 2);
    EXPECT_TRUE(Variable_IsGlobalBuiltIn("view_yview"));
    EXPECT_FALSE(Variable_IsGlobalBuiltIn("View_yview"));
}

// The room's background colour reads as an unsigned 32-bit value; a background slot's blend
// colour is a plain integer and reads back signed.
TEST_F(Commands, colour_variables_read_back_signed_or_unsigned_by_kind)
{
    const struct { const char* name; int32_t index; double value, reads; } cases[] = {
        {"background_colour", 0, 0xFF8040, 0xFF8040},
        {"background_colour", 0, -1, 4294967295.0},
        {"background_color", 0, -2, 4294967294.0},
        {"background_blend", 0, 0xFFFFFF, 0xFFFFFF},
        {"background_blend", 3, -1, -1},
        {"background_blend", 7, -16777216, -16777216},
        {"background_blend", 9, 2.5, 2},   // slot 0, ties to even
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Set(c.name, c.value, c.index)) << c.name;
        EXPECT_EQ(Get(c.name, c.index), c.reads) << c.name << "[" << c.index << "] = " << c.value;
    }
    // Reading index 9 back would also succeed if it had storage of its own, so slot 0 is read by
    // its own number.
    EXPECT_EQ(Get("background_blend", 0), 2) << "index 9 wrote slot 0";
}

TEST_F(Commands, keyboard_text_variables_take_strings_and_other_kinds_as_no_text)
{
    auto assign = [](const char* name, RValue value) {
        const BuiltinVariable* v = Variable_BuiltIn(Variable_FindBuiltIn(name));
        EXPECT_TRUE(v && v->setter) << name;
        // The caller's value is released right after this call, so text that reads back later must
        // be held by the setter's side.
        if (v && v->setter) v->setter(nullptr, ARRAY_INDEX_NONE, &value);
        Value_Release(value);
    };
    auto text = [](const char* name) {
        const BuiltinVariable* v = Variable_BuiltIn(Variable_FindBuiltIn(name));
        RValue out = Value_Real(0);
        EXPECT_TRUE(v && v->getter(nullptr, ARRAY_INDEX_NONE, &out)) << name;
        std::string s = Value_Kind(out) == VALUE_STRING ? Value_GetCString(out) : "<not a string>";
        Value_Release(out);
        return s;
    };
    // A null text assigns the real 65 instead.
    const struct { const char* name; const char* text; const char* reads; } cases[] = {
        {"keyboard_string", "abc", "abc"},
        {"keyboard_string", "", ""},
        {"keyboard_string", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"keyboard_string", nullptr, ""},                     // another kind: no text
        {"keyboard_lastchar", "q", "q"},
        {"keyboard_lastchar", "\xc3\xa9t\xc3\xa9", "\xc3\xa9"},    // the first character
        {"keyboard_lastchar", "", "\xc3\xa9"},               // no text: ignored
        {"keyboard_lastchar", nullptr, "\xc3\xa9"},          // another kind: ignored
    };
    // The order matters: the ignored keyboard_lastchar rows expect the character left by the row
    // before them.
    for (const auto& c : cases) {
        RValue value = Value_Real(65);
        if (c.text) Value_SetString(value, c.text);
        assign(c.name, value);
        EXPECT_EQ(text(c.name), c.reads) << c.name << " = " << (c.text ? c.text : "65");
    }
    EXPECT_EQ(std::string(IO_GetKeyboardString()), "") << "the game side holds what was assigned";
    // A last character of 0 reads as empty text, not as a string holding a zero character.
    IO_SetLastChar(0);
    EXPECT_EQ(text("keyboard_lastchar"), "");
}

TEST(RunValues, a_new_pass_starts_from_the_defaults)
{
    // Each value differs from its default, so a field the reset left out would show.
    g_Run.score = 12;
    g_Run.lives = 3;
    g_Run.health = 1;
    g_Run.captionHealth = "x";
    Run_InitGlobals();
    EXPECT_EQ(g_Run.score, 0);
    EXPECT_EQ(g_Run.lives, -1);
    EXPECT_EQ(g_Run.health, 100.0);
    EXPECT_EQ(g_Run.captionHealth, std::optional<std::string>("Health: "));
    EXPECT_FALSE(g_Run.captionScore.has_value());
    // The constant does not fit a signed 32-bit integer, hence the unsigned comparison.
    EXPECT_EQ(uint32_t(g_Run.applicationSurface), 0xFEEEDEADu);
}

TEST(WorkingDirectory, is_the_game_file_folder_set_once)
{
    // The folder is process-wide state: the first Init wins until a Reset, so the test resets
    // before, between and after its cases. The folder keeps its trailing slash, and a bare file
    // name gives an empty one.
    WorkingDirectory_Reset();
    WorkingDirectory_Init("/games/one/data.win");
    WorkingDirectory_Init("/other/data.win");
    EXPECT_STREQ(WorkingDirectory_Get(), "/games/one/");
    WorkingDirectory_Reset();
    WorkingDirectory_Init("data.win");
    EXPECT_STREQ(WorkingDirectory_Get(), "");
    WorkingDirectory_Reset();
}

}  // namespace
