/*
 * Checks the table of named constants: the built-in reals, the ones a game declares as text, and
 * the asset names that are tried ahead of both. The table, the asset lookups and the external-call
 * flag are global, so the fixture registers the built-ins before a test and resets all three after
 * it. Two lookups are compared: Constant_Find ignores case and returns a pointer to the stored
 * value or null, while Constant_Resolve wants the exact case, asks the asset lookups first and
 * writes a real -1 on a miss.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "core/console.h"
#include "core/constants.h"
#include "world/command_line.h"
#include "support/headless_boxes.h"

namespace {

struct ConstantFixture : ::testing::Test {
    void SetUp() override { Constant_RegisterBuiltins(); }
    void TearDown() override
    {
        Constant_FreeAll();
        // Without these resets, a lookup or flag set by one test would change what the next one
        // resolves and how many built-ins it counts.
        for (int k = 0; k < ASSET_KIND_COUNT; ++k) Constant_SetAssetLookup(ConstantAssetKind(k), nullptr);
        g_ExternalCallsAllowed = true;
    }
    static double Real(const char* name)
    {
        const RValue* v = Constant_Find(name);
        // Reported for a missing name. It equals no value expected in these tests, whereas -1
        // would hide a missing "self" or "mb_any".
        return v ? v->real : -12345;
    }
};

TEST_F(ConstantFixture, built_in_table_has_506_reals_with_the_documented_values)
{
    EXPECT_EQ(Constant_Count(), 506);
    struct Case { const char* name; double value; } cases[] = {
        {"self", -1}, {"local", -7}, {"pi", double(3.1415927410125732)}, {"pr_trianglefan", 6},
        {"c_ltgray", 12632256}, {"c_silver", 12632256}, {"c_orange", 4235519}, {"bm_inv_dest_colour", 10},
        {"bm_src_alpha_sat", 11}, {"mb_any", -1}, {"mb_middle", 3}, {"vk_rshift", 161},
        {"gp_face1", 32769}, {"gp_axisrv", 32788}, {"ev_joystick2_button8", 43}, {"ev_global_middle_release", 58},
        {"ev_user15", 25}, {"ev_gui", 64}, {"cr_handpoint", -21}, {"cr_size_all", -22},
        {"pt_shape_snow", 13}, {"ef_snow", 11}, {"phy_joint_angle", 8}, {"phy_joint_motor_speed", 7},
        {"audio_falloff_exponent_distance_clamped", 6}, {"ugc_match_ControllerBindings", 11},
        {"timezone_utc", 1}, {"dll_stdcall", 1}, {"os_linux", 6}, {"os_llvm_winphone", 65543},
        {"device_emulator", 256}, {"browser_not_a_browser", -1}, {"achievement_challenge_launched", 1011},
        {"asset_timeline", 8}, {"ds_type_priority", 6}, {"fb_login_forcing_safari", 5},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.name), c.value) << c.name;
    // Only the "colour" spelling listed above is in the table, and the case-blind lookup does not
    // bridge a difference in spelling.
    EXPECT_EQ(Constant_Find("bm_inv_dest_color"), nullptr);
    // The stored pi is the single-precision value widened to double, about 8.7e-8 above the double
    // nearest to pi, so an exact comparison tells them apart.
    EXPECT_NE(Real("pi"), 3.141592653589793);
    for (const char* name : {"c_red", "pi", "ugc_list_Followed"}) EXPECT_EQ(Value_Kind(*Constant_Find(name)), uint32_t(VALUE_REAL));
}

TEST_F(ConstantFixture, library_constants_are_left_out_when_external_calls_are_not_allowed)
{
    // SetUp has already registered with the flag on. The flag takes effect during registration, so
    // the table is emptied and filled again, and the count drops from 506 to 504.
    Constant_FreeAll();
    g_ExternalCallsAllowed = false;
    Constant_RegisterBuiltins();
    EXPECT_EQ(Constant_Count(), 504);
    EXPECT_EQ(Constant_Find("dll_cdecl"), nullptr);
}

TEST_F(ConstantFixture, find_ignores_case_and_resolve_does_not)
{
    EXPECT_EQ(Real("C_RED"), 255);
    RValue out = Value_Undefined();
    EXPECT_FALSE(Constant_Resolve("C_RED", out));
    EXPECT_EQ(out.real, -1);
    EXPECT_TRUE(Constant_Resolve("c_red", out));
    EXPECT_EQ(out.real, 255);
    // out still holds 255 from the hit before, so the checks below show that a miss overwrites it
    // with a real -1.
    EXPECT_FALSE(Constant_Resolve("no_such_thing", out));
    EXPECT_EQ(Value_Kind(out), uint32_t(VALUE_REAL));
    EXPECT_EQ(out.real, -1);
}

TEST_F(ConstantFixture, newer_entries_win_both_lookups)
{
    // A name that is already taken is not refused; the new entry hides the built-in 255 in both
    // lookups.
    ASSERT_TRUE(Constant_Define("c_red", "7"));
    EXPECT_EQ(Real("c_red"), 7);
    RValue out = Value_Undefined();
    EXPECT_TRUE(Constant_Resolve("c_red", out));
    EXPECT_EQ(out.real, 7);
}

// A game may declare tens of thousands of constants, each value naming an earlier one: the table
// grows in steps instead of being copied at every definition.
TEST_F(ConstantFixture, many_game_constants_keep_their_values_and_the_table_grows_in_steps)
{
    constexpr int N = 20000;
    const int32_t before = Constant_Count();
    ASSERT_TRUE(Constant_Define("chain0", "42"));
    int moves = 0;
    const char* name = nullptr;
    const RValue* first = nullptr;
    // The address of entry 0 tells when the storage moves: each change seen in the loop is one
    // reallocation of the table.
    ASSERT_TRUE(Constant_GetEntry(0, &name, &first));
    for (int i = 1; i < N; ++i) {
        std::string text = "chain" + std::to_string(i), previous = "chain" + std::to_string(i - 1);
        ASSERT_TRUE(Constant_Define(text.c_str(), previous.c_str()));
        const RValue* now = nullptr;
        Constant_GetEntry(0, &name, &now);
        if (now != first) ++moves;
        first = now;
    }
    EXPECT_EQ(Constant_Count(), before + N);
    // A copy at each definition could move the table up to 19999 times, while growth by half from
    // 506 entries to 20506 takes about ten moves.
    EXPECT_LT(moves, 100);
    // chain19999 names chain19998 and so on down to chain0, so 42 arrives here only if all 19999
    // links were resolved.
    EXPECT_EQ(Real("CHAIN19999"), 42);
    // The newest of names differing only in case wins the case-blind lookup, not the exact one.
    ASSERT_TRUE(Constant_Define("C_RED", "9"));
    EXPECT_EQ(Real("c_red"), 9);
    RValue out = Value_Undefined();
    EXPECT_TRUE(Constant_Resolve("c_red", out));
    EXPECT_EQ(out.real, 255);
}

TEST_F(ConstantFixture, assets_come_before_constants_in_resolve)
{
    // A lookup answers an asset index, or -1 for a name it does not know.
    Constant_SetAssetLookup(ASSET_SPRITE, [](const char* name) { return strcmp(name, "c_white") == 0 ? 3 : -1; });
    // Index 0 is a valid asset, so only a negative answer may count as a miss.
    Constant_SetAssetLookup(ASSET_OBJECT, [](const char* name) { return strcmp(name, "obj") == 0 ? 0 : -1; });
    RValue out = Value_Undefined();
    EXPECT_TRUE(Constant_Resolve("c_white", out));
    EXPECT_EQ(out.real, 3);
    EXPECT_TRUE(Constant_Resolve("obj", out));
    EXPECT_EQ(out.real, 0);
}

TEST_F(ConstantFixture, define_checks_the_trimmed_name)
{
    struct Case { const char* name; bool ok; } cases[] = {
        {"  my_const\t", true}, {"_x9", true}, {"9lives", false}, {"", false}, {"has space", false}, {"a-b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Constant_Define(c.name, "1"), c.ok) << c.name;
    // The entry is stored under the trimmed name, without the blanks and the tab it was declared
    // with.
    EXPECT_EQ(Real("my_const"), 1);
}

// The player is told which name is wrong in the error box (in a headless run its text goes to
// the standard error), before the preparation gives up; the message console never carries it.
TEST_F(ConstantFixture, an_invalid_name_is_reported_in_the_error_box)
{
    HeadlessBoxes boxes;
    struct Case { const char* name; const char* box; } cases[] = {
        {"9lives", "Constant name 9lives  is not valid.\n"},
        {"  has space ", "Constant name has space  is not valid.\n"},
        {"a-b", "Constant name a-b  is not valid.\n"},
    };
    // The definition runs inside Shown so that its box text can be compared. The match is exact:
    // trimmed name, two spaces and the line end.
    for (const Case& c : cases)
        EXPECT_EQ(boxes.Shown([&] { EXPECT_FALSE(Constant_Define(c.name, "1")) << c.name; }), c.box) << c.name;
    EXPECT_EQ(boxes.console.find("is not valid"), std::string::npos) << boxes.console;
}

TEST_F(ConstantFixture, game_constants_take_the_value_their_text_gives)
{
    // Each definition succeeds, even when the text is empty or means nothing, which gives 0.
    // Blanks around a number are dropped, and "$" or "0x" starts a hexadecimal one: $FF is 15 * 16
    // + 15 = 255.
    struct Case { const char* text; double value; } cases[] = {
        {"42", 42}, {" -3.5 ", -3.5}, {"$FF", 255}, {"0x10", 16}, {"true", 1}, {"false", 0},
        {"c_red", 255}, {"", 0}, {"1e3", 1000}, {"not a value", 0},
        // Only hexadecimal digits may follow the prefix: no sign, blank or second prefix.
        {"0x-1", 0}, {"$-1", 0}, {"0x+F", 0}, {"$ 5", 0}, {"$0x10", 0}, {"-$-5", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh name for each case, k0, k1 and so on, keeps one case from reading the value of
        // another.
        std::string name = "k" + std::to_string(n++);
        ASSERT_TRUE(Constant_Define(name.c_str(), c.text));
        EXPECT_EQ(Real(name.c_str()), c.value) << c.text;
    }
    ASSERT_TRUE(Constant_Define("greeting", "\"hello\""));
    EXPECT_STREQ(Value_GetCString(*Constant_Find("greeting")), "hello");
}

TEST_F(ConstantFixture, preparation_defines_the_game_constants_and_stops_at_a_bad_name)
{
    static const GameConstant good[] = {{"speed", "4"}, {"title", "'Game'"}};
    Constant_SetGameConstants(good, 2);
    EXPECT_TRUE(Code_Constant_Prepare());
    EXPECT_EQ(Real("speed"), 4);
    static const GameConstant bad[] = {{"ok", "1"}, {"1bad", "2"}, {"never", "3"}};
    Constant_SetGameConstants(bad, 3);
    EXPECT_FALSE(Code_Constant_Prepare());
    // Entries are taken in order, so the bad second name keeps the third from being defined.
    EXPECT_EQ(Constant_Find("never"), nullptr);
    // TearDown does not reset the game's own list, so the test detaches it here.
    Constant_SetGameConstants(nullptr, 0);
}

}  // namespace
