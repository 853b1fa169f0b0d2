// The input state's two sides: what the message handlers record and what a step then sees.
#include "input_fixture.h"

namespace {

// Checks that what the IO_On handlers record waits on the message side until IO_Update latches it,
// and that queries such as IO_KeyCheck answer from the latest latch. Tests therefore call the
// handlers first, then IO_Update once for a simulated step, then the queries. IO_SetKeyboardString
// and IO_Clear work differently: their effect shows on the game side at once, without a step. The
// state is global, so ResetInput runs before each test and again between the cases of the table
// tests that need a fresh start.
struct InputStateTest : testing::Test {
    void SetUp() override { ResetInput(); }
};

TEST_F(InputStateTest, held_key_is_pressed_for_one_step_only_and_repeats_do_not_press_again)
{
    IO_OnKeyDown('A', false);
    IO_Update();
    EXPECT_TRUE(IO_KeyCheck('A'));
    EXPECT_TRUE(IO_KeyCheckPressed('A'));
    IO_OnKeyDown('A', true);   // auto-repeat
    IO_Update();
    EXPECT_TRUE(IO_KeyCheck('A'));
    EXPECT_FALSE(IO_KeyCheckPressed('A'));
    IO_OnKeyUp('A');
    IO_Update();
    EXPECT_FALSE(IO_KeyCheck('A'));
    EXPECT_TRUE(IO_KeyCheckReleased('A'));
    // A step without new input clears the edge flags, so released lasts for exactly one step.
    IO_Update();
    EXPECT_FALSE(IO_KeyCheckReleased('A'));
}

TEST_F(InputStateTest, key_pressed_and_released_between_steps_is_pressed_and_released_but_not_down)
{
    // Both messages fall between two steps. Pressed and released each remember that their edge
    // happened, while down holds just the final state, so a quick tap is not lost.
    IO_OnKeyDown('Q', false);
    IO_OnKeyUp('Q');
    IO_Update();
    EXPECT_FALSE(IO_KeyCheck('Q'));
    EXPECT_TRUE(IO_KeyCheckPressed('Q'));
    EXPECT_TRUE(IO_KeyCheckReleased('Q'));
}

TEST_F(InputStateTest, click_between_steps_is_seen_pressed_once)
{
    IO_OnMouseDown(1, 10, 10);
    IO_OnMouseUp(1, 10, 10);
    IO_Update();
    EXPECT_TRUE(IO_MouseCheckPressed(1, 0));
    EXPECT_TRUE(IO_MouseCheckReleased(1, 0));
    EXPECT_FALSE(IO_MouseCheck(1, 0));
    IO_Update();
    EXPECT_FALSE(IO_MouseCheckPressed(1, 0));
    EXPECT_FALSE(IO_MouseCheckReleased(1, 0));
}

TEST_F(InputStateTest, key_map_redirects_and_out_of_range_targets_record_nothing)
{
    IO_KeyMapSet('A', 'B');
    IO_OnKeyDown('A', false);
    IO_Update();
    EXPECT_TRUE(IO_KeyCheck('B'));
    EXPECT_FALSE(IO_KeyCheck('A'));
    EXPECT_EQ(IO_GetLastKey(), 'B');

    // 'B' is still held from the first half and would fail the scan over all keys below.
    ResetInput();
    // One target above the key range and one below it. The key must vanish entirely: neither the
    // target, nor 'A' itself, nor a wrapped code such as 300 - 256 = 44 may end up down.
    for (int32_t target : {300, -5}) {
        IO_KeyMapSet('A', target);
        IO_OnKeyDown('A', false);
        IO_Update();
        EXPECT_EQ(IO_GetLastKey(), 0) << target;
        for (int k = 0; k < IO_KEY_COUNT; ++k) ASSERT_FALSE(IO_KeyCheck(k)) << target;
    }
    // Entries outside 0..255 are neither stored nor read as anything but the code itself.
    IO_KeyMapSet(256, 'C');
    IO_KeyMapSet(-1, 'C');
    EXPECT_EQ(IO_KeyMapGet(256), 256);
    EXPECT_EQ(IO_KeyMapGet(-1), -1);
}

TEST_F(InputStateTest, releasing_the_newest_of_two_held_keys_makes_the_first_current_again)
{
    IO_OnKeyDown('A', false);
    IO_OnKeyDown('S', false);
    // 'S' became current when it went down; its release must fall back to 'A', which is still
    // held, and not to 0.
    IO_OnKeyUp('S');
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 'A');
    IO_OnKeyUp('A');
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 0);
}

TEST_F(InputStateTest, keyboard_string_drops_its_oldest_characters_when_full)
{
    for (int i = 0; i < IO_KEYBOARD_STRING_MAX; ++i) IO_OnChar(uint16_t('a' + i % 26));
    // The handlers keep this count themselves, so it is already right before any step has run.
    EXPECT_EQ(g_KeyboardStringLength, IO_KEYBOARD_STRING_MAX);
    IO_OnChar('!');
    IO_OnChar('?');
    IO_Update();
    std::string text = IO_GetKeyboardString();
    ASSERT_EQ(text.size(), size_t(IO_KEYBOARD_STRING_MAX));
    // The last filler is i = 1023, and 1023 % 26 = 9 gives 'j', so the text ends in "j!?". The two
    // extra characters pushed out 'a' and 'b', which leaves 'c' in front.
    EXPECT_EQ(text.substr(text.size() - 3), std::string(1, char('a' + 1023 % 26)) + "!?");
    EXPECT_EQ(text[0], char('a' + 2));
}

TEST_F(InputStateTest, backspace_and_control_characters)
{
    IO_OnChar(8);   // on an empty string: nothing
    IO_OnChar('h');
    IO_OnChar(0x00E9);
    IO_OnChar(9);
    IO_OnChar(13);
    IO_OnChar(27);
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9");
    // Tab, enter and escape stay out of the string but still count as the last character typed.
    EXPECT_EQ(IO_GetLastChar(), 27);
    // The accented letter is one unit in the string but two bytes in the UTF-8 text; backspace
    // removes the unit, so both bytes go.
    IO_OnChar(8);
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "h");
    EXPECT_EQ(g_KeyboardStringLength, 1);
}

TEST_F(InputStateTest, characters_beyond_the_basic_plane_leave_the_keyboard_string_whole)
{
    const std::vector<uint16_t> smile = {0xD83D, 0xDE00};   // U+1F600
    const std::string smileUtf8 = "\xF0\x9F\x98\x80";
    // Together with the two units of the pair this fills the string to exactly 1024, so one more
    // character forces a drop. Dropping the pair frees two units and leaves 1022 + 1 = 1023; with
    // an 'a' in front, dropping that alone is enough and the pair stays.
    const std::vector<uint16_t> fill(IO_KEYBOARD_STRING_MAX - 2, 'x');
    struct Case {
        const char* name;
        std::vector<std::vector<uint16_t>> typed;
        std::string text;
    } cases[] = {
        {"backspace_after_the_pair", {{'a'}, smile, {8}}, "a"},
        {"backspace_twice", {{'a'}, smile, {8, 8}}, ""},
        {"backspace_after_a_lone_low_half", {{'a', 0xDE00, 8}}, "a"},
        {"full_string_drops_the_pair_first", {smile, fill, {'!'}}, std::string(fill.size(), 'x') + "!"},
        {"full_string_keeps_a_later_pair", {{'a'}, smile, std::vector<uint16_t>(fill.size() - 1, 'x'), {'!'}},
         smileUtf8 + std::string(fill.size() - 1, 'x') + "!"},
    };
    for (const Case& c : cases) {
        ResetInput();
        for (const auto& units : c.typed)
            for (uint16_t unit : units) IO_OnChar(unit);
        IO_Update();
        EXPECT_EQ(std::string(IO_GetKeyboardString()), c.text) << c.name;
        // The running length must match a fresh count after each edit; removing half a pair would
        // leave the text and the count at odds.
        EXPECT_EQ(g_KeyboardStringLength, IO_RecountKeyboardString()) << c.name;
    }
}

TEST_F(InputStateTest, setting_the_keyboard_string_keeps_at_most_1024_characters_on_both_sides)
{
    std::string longText(2000, 'x');
    IO_SetKeyboardString(longText.c_str());
    EXPECT_EQ(g_KeyboardStringLength, 1024);
    EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(1024, 'x'));
    // Five bytes of UTF-8 but three units: the length counts units, not bytes.
    IO_SetKeyboardString("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(g_KeyboardStringLength, 3);
    IO_OnChar('!');   // typing continues from the set text
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "\xC3\xA9t\xC3\xA9!");
    IO_SetKeyboardString(nullptr);
    EXPECT_EQ(g_KeyboardStringLength, 0);
}

// A script that gives the typed text back (keyboard_string = string_copy(keyboard_string, ...))
// must not turn a character beyond the basic plane into U+FFFD.
TEST_F(InputStateTest, set_keyboard_string_keeps_characters_beyond_the_basic_plane)
{
    const std::string smile = "\xF0\x9F\x98\x80";   // U+1F600, a surrogate pair when typed
    // Leaves room for exactly two units. A pair fits after it, but after one more 'y' only one
    // unit is free, so the pair is left out whole and the length ends at 1023.
    const std::string x1022(IO_KEYBOARD_STRING_MAX - 2, 'x');
    struct Case {
        const char* name;
        std::string set;
        std::string read;     // keyboard_string after the assignment
        int32_t length;       // units
        std::string afterBackspace;
    } cases[] = {
        {"pair_in_the_middle", "a" + smile + "b", "a" + smile + "b", 4, "a" + smile},
        {"pair_at_the_end", "a" + smile, "a" + smile, 3, "a"},
        {"pair_that_just_fits", x1022 + smile, x1022 + smile, IO_KEYBOARD_STRING_MAX, x1022},
        {"pair_that_does_not_fit", x1022 + "y" + smile, x1022 + "y", IO_KEYBOARD_STRING_MAX - 1, x1022},
    };
    for (const Case& c : cases) {
        ResetInput();
        IO_SetKeyboardString(c.set.c_str());
        // Read without an IO_Update in between: an assignment must be visible to the game within
        // the same step.
        EXPECT_EQ(std::string(IO_GetKeyboardString()), c.read) << c.name;
        EXPECT_EQ(g_KeyboardStringLength, c.length) << c.name;
        EXPECT_EQ(g_KeyboardStringLength, IO_RecountKeyboardString()) << c.name;
        IO_OnChar(8);   // typing goes on from the message side's copy
        IO_Update();
        EXPECT_EQ(std::string(IO_GetKeyboardString()), c.afterBackspace) << c.name;
    }
}
TEST_F(InputStateTest, first_latch_drops_input_that_arrived_before_the_first_step)
{
    // With this set, the next IO_Update throws away what the handlers have collected instead of
    // latching it.
    IO_Resync = 1;
    IO_OnKeyDown('Z', false);
    IO_OnChar('z');
    IO_Update();
    EXPECT_FALSE(IO_KeyCheck('Z'));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    // The dropped press must not leave 'Z' marked as held on the message side, or this one would
    // not count as new.
    IO_OnKeyDown('Z', false);
    IO_Update();
    EXPECT_TRUE(IO_KeyCheckPressed('Z'));
}

TEST_F(InputStateTest, typing_after_the_first_latch_starts_from_the_text_the_game_kept)
{
    struct Case {
        const char* set;   // keyboard_string before the first step; null: never set
        const char* shown;
    } cases[] = {{nullptr, "ok"}, {"ab", "abok"}};
    for (const Case& c : cases) {
        ResetInput();
        IO_SetKeyboardString(c.set);
        // Set after the assignment and before the early typing, so the latch has kept text on the
        // game side and unwanted text on the message side.
        IO_Resync = 1;
        for (char ch : std::string("typed early")) IO_OnChar(uint16_t(ch));
        IO_Update();
        IO_OnChar('o');
        IO_OnChar('k');
        IO_Update();
        EXPECT_STREQ(IO_GetKeyboardString(), c.shown) << (c.set ? c.set : "null");
        // Backspace edits the message side's copy, so this shows that it was refilled from the
        // kept text: "abok" becomes "abo", and "ok" becomes "o".
        IO_OnChar(8);
        IO_Update();
        EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(c.shown).substr(0, strlen(c.shown) - 1));
    }
}

TEST_F(InputStateTest, queries_outside_their_ranges_answer_nothing)
{
    IO_OnMouseDown(1, 0, 0);
    IO_Update();
    // Device 0 with button 1 is the one valid row that is down; the others step just outside the
    // devices 0 to 9 or the buttons 1 to 3.
    struct Case {
        int64_t button, device;
        bool down;
    } cases[] = {{1, 0, true}, {1, 10, false}, {1, -1, false}, {0, 0, false}, {4, 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IO_MouseCheck(c.button, c.device), c.down) << c.button << "," << c.device;
        // A press may be reported only for the row whose button is down.
        EXPECT_FALSE(IO_MouseCheckPressed(c.button, c.device) && !c.down);
    }
    EXPECT_FALSE(IO_KeyCheck(256));
    EXPECT_FALSE(IO_KeyCheck(-1));
    EXPECT_EQ(IO_MouseButton(10), 0);
}

TEST_F(InputStateTest, any_and_no_button)
{
    // Button 0 asks for no button and -1 for any button, so their answers swap once the left
    // button is held.
    struct Case {
        int64_t button;
        bool idle, leftHeld;
    } cases[] = {{0, true, false}, {-1, false, true}, {1, false, true}, {2, false, false}, {4, false, false}};
    for (const Case& c : cases) EXPECT_EQ(IO_CheckMouseButton(c.button, 0), c.idle) << c.button;
    IO_OnMouseDown(1, 0, 0);
    IO_Update();
    for (const Case& c : cases) EXPECT_EQ(IO_CheckMouseButton(c.button, 0), c.leftHeld) << c.button;
    EXPECT_TRUE(IO_CheckMouseButtonPressed(-1, 0));
    // "No button" has no press edge, so it stays false even in the step where a button goes down.
    EXPECT_FALSE(IO_CheckMouseButtonPressed(0, 0));
}

TEST_F(InputStateTest, clear_forgets_keys_buttons_and_text_on_both_sides)
{
    IO_OnKeyDown('A', false);
    IO_OnMouseDown(2, 0, 0);
    IO_OnChar('a');
    IO_Update();
    IO_Clear();
    // These checks come before the next step, so they see what IO_Clear did to the game side by
    // itself.
    EXPECT_FALSE(IO_KeyCheck('A'));
    EXPECT_FALSE(IO_MouseCheck(2, 0));
    EXPECT_EQ(IO_MouseButton(0), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    IO_Update();   // the message side was cleared too
    EXPECT_FALSE(IO_KeyCheck('A'));
    EXPECT_FALSE(IO_MouseCheck(2, 0));
}

TEST_F(InputStateTest, left_button_drives_pointer_record_zero)
{
    IO_OnMouseMove(30, 40);
    IO_OnMouseDown(1, 30, 40);
    // The table is raw storage, viewed as records to read the first one. The mouse handlers write
    // it directly, so no IO_Update is needed before the checks.
    auto* record = reinterpret_cast<PointerRecord*>(PointerStateTable);
    EXPECT_EQ(record->flags, POINTER_LEFT_DOWN);
    // Copies the table while the button is down; the release below then changes the live record.
    IO_CopyPointerState(PointerStateTable);
    EXPECT_EQ(g_PreviousPointers[0].flags, POINTER_LEFT_DOWN);
    IO_OnMouseUp(1, 31, 41);
    EXPECT_EQ(record->flags, 0u);
    EXPECT_EQ(record->x, 31);
}

}  // namespace
