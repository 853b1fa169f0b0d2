// SDL events pushed into the offscreen window's queue, checked on the game side after a step.
#include "input_fixture.h"
#include "graphics/display.h"
#include "core/array.h"
#include "core/variables.h"
#include "graphics/view_map.h"
#include "platform/virtual_key_codes.h"
#include "world/global_variables.h"
#include "world/frame_tick.h"
#include "world/input_record.h"
#include "world/input_wait.h"

namespace {

using WindowEvents = WindowTest;

TEST_F(WindowEvents, keys_arrive_as_virtual_key_codes)
{
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        std::vector<int32_t> codes;
        Uint16 mod = 0;
    } cases[] = {
        {SDL_SCANCODE_A, SDLK_a, {'A'}},
        {SDL_SCANCODE_7, SDLK_7, {'7'}},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, {32}},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, {37}},
        {SDL_SCANCODE_F1, SDLK_F1, {112}},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, {101}, KMOD_NUM},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, {104}, KMOD_NUM},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, {96}, KMOD_NUM},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, {110}, KMOD_NUM},
        // With Num Lock off the keypad's digits are the editing and cursor keys they carry.
        {SDL_SCANCODE_KP_1, SDLK_KP_1, {35}},
        {SDL_SCANCODE_KP_2, SDLK_KP_2, {40}},
        {SDL_SCANCODE_KP_3, SDLK_KP_3, {34}},
        {SDL_SCANCODE_KP_4, SDLK_KP_4, {37}},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, {12}},
        {SDL_SCANCODE_KP_6, SDLK_KP_6, {39}},
        {SDL_SCANCODE_KP_7, SDLK_KP_7, {36}},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, {38}},
        {SDL_SCANCODE_KP_9, SDLK_KP_9, {33}},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, {45}},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, {46}},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, {107}},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, {111}},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, {13}},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, {VK_SHIFT, VK_LSHIFT}},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, {VK_SHIFT, VK_RSHIFT}},
        {SDL_SCANCODE_LCTRL, SDLK_LCTRL, {VK_CONTROL, VK_LCONTROL}},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, {VK_CONTROL, VK_RCONTROL}},
        {SDL_SCANCODE_LALT, SDLK_LALT, {VK_MENU, VK_LMENU}},
        {SDL_SCANCODE_RALT, SDLK_RALT, {VK_MENU, VK_RMENU}},
    };
    for (const Case& c : cases) {
        ResetInput();
        Key(c.scancode, c.sym, true, false, c.mod);
        Step();
        std::vector<int32_t> down;
        for (int k = 0; k < IO_KEY_COUNT; ++k)
            if (IO_KeyCheck(k)) down.push_back(k);
        EXPECT_EQ(down, c.codes) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(IO_GetLastKey(), c.codes.back());
        Key(c.scancode, c.sym, false, false, c.mod);
        Step();
        for (int32_t code : c.codes) EXPECT_TRUE(IO_KeyCheckReleased(code)) << code;
    }
}

// Keys report what the layout prints on them: a letter wherever the layout puts it, a letter
// key that types punctuation as that punctuation key (AZERTY's comma on the M place, Dvorak's
// apostrophe, comma, point and semicolon on Q, W, E and Z), and the keys of a non-Latin alphabet
// by their place.
TEST_F(WindowEvents, letter_keys_follow_the_layout)
{
    struct Case {
        const char* layout;
        SDL_Scancode scancode;
        SDL_Keycode sym;
        int32_t code;
    } cases[] = {
        {"de", SDL_SCANCODE_Y, SDLK_z, 'Z'},
        {"de", SDL_SCANCODE_Z, SDLK_y, 'Y'},
        {"fr", SDL_SCANCODE_Q, SDLK_a, 'A'},
        {"fr", SDL_SCANCODE_SEMICOLON, SDLK_m, 'M'},
        {"fr", SDL_SCANCODE_M, SDLK_COMMA, 0xBC},
        {"fr", SDL_SCANCODE_1, SDLK_AMPERSAND, '1'},
        {"dvorak", SDL_SCANCODE_Q, SDLK_QUOTE, 0xDE},
        {"dvorak", SDL_SCANCODE_W, SDLK_COMMA, 0xBC},
        {"dvorak", SDL_SCANCODE_E, SDLK_PERIOD, 0xBE},
        {"dvorak", SDL_SCANCODE_Z, SDLK_SEMICOLON, 0xBA},
        {"dvorak", SDL_SCANCODE_SLASH, SDLK_z, 'Z'},
        {"ru", SDL_SCANCODE_Q, 0x439, 'Q'},
        {"ru", SDL_SCANCODE_SEMICOLON, 0x436, 0xBA},
    };
    for (const Case& c : cases) {
        ResetInput();
        Key(c.scancode, c.sym, true);
        Step();
        std::vector<int32_t> down;
        for (int k = 0; k < IO_KEY_COUNT; ++k)
            if (IO_KeyCheck(k)) down.push_back(k);
        EXPECT_EQ(down, std::vector<int32_t>{c.code}) << c.layout << " " << SDL_GetScancodeName(c.scancode);
        Key(c.scancode, c.sym, false);
        Step();
        EXPECT_TRUE(IO_KeyCheckReleased(c.code)) << c.layout << " " << SDL_GetScancodeName(c.scancode);
    }
}

// The direct query answers for the key the layout prints the letter or sign on, as the key
// messages do, not for the key at that letter's place on another layout; a non-Latin alphabet's
// keys answer by their place, and the keypad by Num Lock.
TEST(DirectKeyQuery, held_keys_answer_by_the_layout)
{
    struct Layout {
        const char* name;
        std::vector<std::pair<int, int32_t>> symbols;   // scancodes whose symbol differs from US
    };
    static const Layout layouts[] = {
        {"us", {}},
        {"de", {{SDL_SCANCODE_Y, SDLK_z}, {SDL_SCANCODE_Z, SDLK_y}}},
        {"fr", {{SDL_SCANCODE_Q, SDLK_a}, {SDL_SCANCODE_A, SDLK_q}, {SDL_SCANCODE_W, SDLK_z}, {SDL_SCANCODE_Z, SDLK_w},
                {SDL_SCANCODE_SEMICOLON, SDLK_m}, {SDL_SCANCODE_M, SDLK_COMMA}, {SDL_SCANCODE_1, SDLK_AMPERSAND}}},
        {"dvorak", {{SDL_SCANCODE_Q, SDLK_QUOTE}, {SDL_SCANCODE_W, SDLK_COMMA}, {SDL_SCANCODE_SLASH, SDLK_z}}},
        {"ru", {{SDL_SCANCODE_Q, 0x439}, {SDL_SCANCODE_A, 0x444}}},
    };
    static const Layout* layout = nullptr;
    auto symbolOf = [](int scancode) {
        for (const auto& [code, sym] : layout->symbols)
            if (code == scancode) return sym;
        return int32_t(SDL_GetKeyFromScancode(SDL_Scancode(scancode)));
    };
    struct Case {
        const char* layout;
        SDL_Scancode held;
        bool numLock;
        std::vector<int32_t> answer, silent;
    } cases[] = {
        {"us", SDL_SCANCODE_A, false, {'A'}, {'Q'}},
        {"us", SDL_SCANCODE_COMMA, false, {0xBC}, {'M'}},
        {"de", SDL_SCANCODE_Y, false, {'Z'}, {'Y'}},
        {"fr", SDL_SCANCODE_Q, false, {'A'}, {'Q'}},
        {"fr", SDL_SCANCODE_W, false, {'Z'}, {'W'}},
        {"fr", SDL_SCANCODE_SEMICOLON, false, {'M'}, {0xBA}},
        {"fr", SDL_SCANCODE_M, false, {0xBC}, {'M'}},
        {"fr", SDL_SCANCODE_1, false, {'1'}, {}},
        {"dvorak", SDL_SCANCODE_W, false, {0xBC}, {'W'}},
        {"dvorak", SDL_SCANCODE_SLASH, false, {'Z'}, {0xBF}},
        {"ru", SDL_SCANCODE_Q, false, {'Q'}, {}},
        {"us", SDL_SCANCODE_KP_8, true, {0x68}, {0x26}},
        {"us", SDL_SCANCODE_KP_8, false, {0x26}, {0x68}},
        {"us", SDL_SCANCODE_RSHIFT, false, {VK_SHIFT, VK_RSHIFT}, {VK_LSHIFT}},
        {"us", SDL_SCANCODE_LALT, false, {VK_MENU, VK_LMENU}, {VK_RMENU}},
    };
    for (const Case& c : cases) {
        for (const Layout& l : layouts)
            if (std::string(l.name) == c.layout) layout = &l;
        uint8_t state[SDL_NUM_SCANCODES] = {};
        state[c.held] = 1;
        for (int32_t vk : c.answer)
            EXPECT_TRUE(VirtualKey_HeldKeyGives(vk, state, SDL_NUM_SCANCODES, symbolOf, c.numLock))
                << c.layout << " " << SDL_GetScancodeName(c.held) << " code " << vk;
        for (int32_t vk : c.silent)
            EXPECT_FALSE(VirtualKey_HeldKeyGives(vk, state, SDL_NUM_SCANCODES, symbolOf, c.numLock))
                << c.layout << " " << SDL_GetScancodeName(c.held) << " code " << vk;
    }
}

// A keypad key lets go of the code it went down as, even when Num Lock changed while it was
// held; with Num Lock off the keypad's 8 and the Up arrow are the one key VK_UP.
TEST_F(WindowEvents, keypad_keys_release_the_code_they_went_down_as)
{
    Key(SDL_SCANCODE_KP_8, SDLK_KP_8, true, false, 0);
    Step();
    EXPECT_TRUE(IO_KeyCheck(38));
    Key(SDL_SCANCODE_KP_8, SDLK_KP_8, false, false, KMOD_NUM);
    Step();
    EXPECT_FALSE(IO_KeyCheck(38));
    EXPECT_TRUE(IO_KeyCheckReleased(38));
    EXPECT_FALSE(IO_KeyCheckReleased(104));

    Key(SDL_SCANCODE_KP_8, SDLK_KP_8, true, false, KMOD_NUM);
    Step();
    Key(SDL_SCANCODE_KP_8, SDLK_KP_8, false, false, 0);
    Step();
    EXPECT_FALSE(IO_KeyCheck(104));
    EXPECT_TRUE(IO_KeyCheckReleased(104));

    Key(SDL_SCANCODE_UP, SDLK_UP, true);
    Key(SDL_SCANCODE_KP_8, SDLK_KP_8, true, false, 0);
    Step();
    EXPECT_TRUE(IO_KeyCheckPressed(38));
    EXPECT_FALSE(IO_KeyCheck(104));
    Key(SDL_SCANCODE_UP, SDLK_UP, false);
    Key(SDL_SCANCODE_KP_8, SDLK_KP_8, false, false, 0);
    Step();
    EXPECT_TRUE(IO_KeyCheckReleased(38));
    EXPECT_FALSE(IO_KeyCheck(38));
}

TEST_F(WindowEvents, pushed_events_are_delivered_as_object_events)
{
    FakeWorld world;
    world.Install();
    world.Add(7, 0, 0, 0, 64, 64);
    for (int n : {int(VK_SHIFT), int(VK_LSHIFT), int('A')}) {
        world.Listen(0, EVENT_KEYPRESS, n);
        world.Listen(0, EVENT_KEYRELEASE, n);
    }
    for (int n : {1, 4, 5, 8, 10, 11, 60}) world.Listen(0, EVENT_MOUSE, n);
    g_ViewMapCurrentRoom = nullptr;
    auto step = [&] {
        Step();
        world.trace.clear();
        HandleKeyboard();
        HandleMouse();
        return world.trace;
    };
    Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
    Key(SDL_SCANCODE_A, SDLK_a, true);
    Motion(20, 20);
    Button(SDL_BUTTON_RIGHT, true, 20, 20);
    EXPECT_EQ(step(), (std::vector<std::string>{"7:9/16", "7:9/65", "7:9/160", "7:6/1", "7:6/5", "7:6/10"}));
    Key(SDL_SCANCODE_A, SDLK_a, false);
    Button(SDL_BUTTON_RIGHT, false, 20, 20);
    Wheel(3);
    Motion(200, 200);
    EXPECT_EQ(step(), (std::vector<std::string>{"7:10/65", "7:6/11", "7:6/60"}));
    Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
    EXPECT_EQ(step(), (std::vector<std::string>{"7:10/16", "7:10/160"}));
}

TEST_F(WindowEvents, releasing_right_shift_while_left_is_held_releases_161)
{
    Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
    Key(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true);
    Step();
    Key(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false);
    Step();
    EXPECT_TRUE(IO_KeyCheckReleased(VK_RSHIFT));
    EXPECT_FALSE(IO_KeyCheck(VK_RSHIFT));
    EXPECT_TRUE(IO_KeyCheck(VK_LSHIFT));
}

TEST_F(WindowEvents, auto_repeat_keeps_the_key_down_without_pressing_it_again)
{
    Key(SDL_SCANCODE_D, SDLK_d, true);
    Step();
    EXPECT_TRUE(IO_KeyCheckPressed('D'));
    Key(SDL_SCANCODE_D, SDLK_d, true, true);
    Step();
    EXPECT_TRUE(IO_KeyCheck('D'));
    EXPECT_FALSE(IO_KeyCheckPressed('D'));
}

TEST_F(WindowEvents, text_and_the_control_characters_of_keys)
{
    Text("ab\xE2\x82\xAC");   // a, b, the euro sign
    Key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, true);
    Text("c");
    Key(SDL_SCANCODE_TAB, SDLK_TAB, true);
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "abc");
    EXPECT_EQ(IO_GetLastChar(), 9);
    for (auto [scancode, unit] : {std::pair{SDL_SCANCODE_RETURN, 13}, {SDL_SCANCODE_ESCAPE, 27}}) {
        Key(scancode, 0, true);
        Step();
        EXPECT_EQ(IO_GetLastChar(), unit);
    }
    EXPECT_STREQ(IO_GetKeyboardString(), "abc");
}

TEST_F(WindowEvents, text_bytes_that_are_no_character_are_typed_as_replacements)
{
    struct Case {
        const char* text;
        const char* typed;
    } cases[] = {
        {"a\xE4\xB8", "a\xEF\xBF\xBD\xEF\xBF\xBD"},    // a character cut after two of its three bytes
        {"\xA9", "\xEF\xBF\xBD"},                       // a continuation byte alone
        {"x\xC0\x88y", "x\xEF\xBF\xBD\xEF\xBF\xBDy"},   // an overlong backspace deletes nothing
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},       // beyond the basic plane: a pair, read back whole
    };
    for (const Case& c : cases) {
        ResetInput();
        Text(c.text);
        Step();
        EXPECT_STREQ(IO_GetKeyboardString(), c.typed) << c.text;
    }
}

TEST_F(WindowEvents, last_character_reads_as_one_whole_character)
{
    Variable_EnsureBuiltIns();
    const BuiltinVariable* lastChar = Variable_BuiltIn(Variable_FindBuiltIn("keyboard_lastchar"));
    ASSERT_TRUE(lastChar && lastChar->getter);
    struct Case {
        const char* text;
        const char* reads;
    } cases[] = {
        {"q", "q"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},     // the euro sign
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD"},   // beyond the basic plane: only its second half is kept
    };
    for (const Case& c : cases) {
        ResetInput();
        Text(c.text);
        Step();
        RValue out = Value_Real(0);
        ASSERT_TRUE(lastChar->getter(nullptr, ARRAY_INDEX_NONE, &out));
        EXPECT_STREQ(Value_GetCString(out), c.reads) << c.text;
        Value_Release(out);
    }
}

TEST_F(WindowEvents, mouse_buttons_wheel_and_capture)
{
    Motion(120, 90);
    Button(SDL_BUTTON_LEFT, true, 120, 90);
    Button(SDL_BUTTON_RIGHT, true, 120, 90);
    Wheel(1);
    Step();
    EXPECT_TRUE(IO_MouseCheckPressed(1, 0));
    EXPECT_TRUE(IO_MouseCheck(2, 0));
    EXPECT_EQ(IO_MouseButton(0), 2);
    EXPECT_EQ(IO_GetLastButton(0), 2);
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    EXPECT_EQ(g_Window.captureCount, 2);
    EXPECT_EQ(Window_GetMouseX(), 120);
    EXPECT_EQ(Window_GetMouseY(), 90);

    Button(SDL_BUTTON_LEFT, false, 120, 90);
    Wheel(0);   // records nothing
    Step();
    EXPECT_TRUE(IO_MouseCheckReleased(1, 0));
    EXPECT_TRUE(IO_MouseCheck(2, 0));
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    EXPECT_EQ(g_Window.captureCount, 1);
    Button(SDL_BUTTON_RIGHT, false, 120, 90);
    Button(SDL_BUTTON_MIDDLE, false, 0, 0);   // a release without a press leaves the count at 0
    Wheel(-2);
    Step();
    EXPECT_EQ(g_Window.captureCount, 0);
    EXPECT_TRUE(IO_WheelDown(0));
}

TEST_F(WindowEvents, mouse_position_reaches_room_coordinates_through_the_view_map)
{
    static ViewMapRoom room{400, 300, {}, {}};
    g_ViewMapCurrentRoom = [](ViewMapRoom* out) {
        *out = room;
        return true;
    };
    g_GR.clientWidth = 800;
    g_GR.clientHeight = 600;
    Motion(100, 50);
    Step();
    EXPECT_EQ(Mouse_GetRoomX(0), 50);
    EXPECT_EQ(Mouse_GetRoomY(0), 25);
    EXPECT_EQ(Mouse_GetRoomX(10), 0);
    g_ViewMapCurrentRoom = nullptr;
    EXPECT_EQ(Mouse_GetRoomX(0), 100);   // without a room: the window position
}

// Each step's latch reads the system cursor (what display_mouse_get_x/y answer) into the game
// side, and a recorded frame carries it at bytes 3018 to 3025.
TEST_F(WindowEvents, each_step_keeps_the_system_cursor_and_a_recorded_frame_carries_it)
{
    for (auto [x, y] : {std::pair{123, 45}, std::pair{7, 301}, std::pair{640, 480}}) {
        Window_SetMousePosition(x, y);
        Step();
        const int32_t screenX = Display_GetMouseX(), screenY = Display_GetMouseY();
        ASSERT_TRUE(screenX != 0 || screenY != 0) << "the cursor did not move to " << x << "," << y;
        EXPECT_EQ(g_InputGame.cursorX, screenX) << x << "," << y;
        EXPECT_EQ(g_InputGame.cursorY, screenY) << x << "," << y;
        uint8_t frame[INPUT_FRAME_BYTES];
        InputFrame_Write(frame);
        int32_t recorded[2];
        memcpy(recorded, frame + 3018, sizeof recorded);
        EXPECT_EQ(recorded[0], screenX) << x << "," << y;
        EXPECT_EQ(recorded[1], screenY) << x << "," << y;
    }
}

// A size notice that was followed: the size waits for the device reset, marked as the user's,
// with the reset ten frames away. Then the window goes back to 800x600 with nothing pending.
void ExpectResizeFollowedThenRestore(int width, int height)
{
    EXPECT_EQ(g_GR.pendingWidth, width);
    EXPECT_EQ(g_GR.pendingHeight, height);
    EXPECT_TRUE(g_GR.userResized);
    EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 10);
    SDL_SetWindowSize(g_Window.window, 800, 600);
    PumpMessages();
    g_FrameTiming.deviceResetCountdown = 0;
    g_GR.pendingWidth = g_GR.pendingHeight = -1;
    g_GR.userResized = false;
}

TEST_F(WindowEvents, user_resize_asks_for_a_mode_change_after_the_first_notice)
{
    g_Window.skipNextSize = true;
    g_FrameTiming.deviceResetCountdown = 0;
    WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
    PumpMessages();
    EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 0);   // the first notice after start-up is skipped
    SDL_SetWindowSize(g_Window.window, 900, 700);
    WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 900, 700);
    PumpMessages();
    ExpectResizeFollowedThenRestore(900, 700);
}

// X sends no size notice when the window first shows, so the notice the skip byte waits for
// never comes: the user's first drag of the frame must still be followed.
TEST_F(WindowEvents, the_first_resize_after_the_window_shows_is_followed)
{
    SDL_SetWindowSize(g_Window.window, 900, 700);   // the size the user drags the frame to
    PumpMessages();
    g_Window.skipNextSize = true;
    g_FrameTiming.deviceResetCountdown = 0;
    g_GR.pendingWidth = g_GR.pendingHeight = -1;
    g_GR.userResized = false;
    WindowEvent(SDL_WINDOWEVENT_SHOWN);
    PumpMessages();
    WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 900, 700);
    PumpMessages();
    ExpectResizeFollowedThenRestore(900, 700);
}

TEST_F(WindowEvents, focus_follows_the_window)
{
    WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PumpMessages();
    EXPECT_FALSE(g_Window.focused);
    WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PumpMessages();
    EXPECT_TRUE(g_Window.focused);
}

// A button held as the window lost sight of the pointer (hidden, or another program took it) and
// let go meanwhile sends no release. Back in focus, with the device holding nothing, the button
// comes up; SDL still counts it held and keeps back the press of the next click, so that click's
// release alone arrives and is taken as the whole click.
TEST_F(WindowEvents, a_button_let_go_out_of_sight_comes_up_on_focus_and_the_next_click_is_whole)
{
    Button(SDL_BUTTON_RIGHT, true, 40, 30);
    WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Step();
    EXPECT_TRUE(IO_MouseCheck(2, 0));
    WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    Step();
    EXPECT_FALSE(IO_MouseCheck(2, 0));
    EXPECT_TRUE(IO_MouseCheckReleased(2, 0));
    EXPECT_EQ(IO_MouseButton(0), 0);
    EXPECT_EQ(g_Window.captureCount, 0);
    Step();
    EXPECT_FALSE(IO_MouseCheckReleased(2, 0));

    Button(SDL_BUTTON_RIGHT, false, 40, 30);
    Step();
    EXPECT_TRUE(IO_MouseCheckPressed(2, 0));
    EXPECT_TRUE(IO_MouseCheckReleased(2, 0));
    EXPECT_FALSE(IO_MouseCheck(2, 0));
    EXPECT_EQ(g_Window.captureCount, 0);

    // Taken once: the next click is an ordinary one.
    Button(SDL_BUTTON_RIGHT, false, 40, 30);
    Step();
    EXPECT_FALSE(IO_MouseCheckPressed(2, 0));
    EXPECT_TRUE(IO_MouseCheckReleased(2, 0));
}

TEST_F(WindowEvents, synthetic_keys_arrive_through_the_game_queue)
{
    Window_PostSyntheticKey('K', true);
    Step();
    EXPECT_TRUE(IO_KeyCheckPressed('K'));
    Window_PostSyntheticKey('K', false);
    Step();
    EXPECT_TRUE(IO_KeyCheckReleased('K'));
}

// A synthetic press goes through the key map like a typed one. Whether it is a repeat is a
// question about the key sent, not about the code some other key was mapped to: with A mapped
// to B and B to C, pressing B while A is held (so B counts as down) still presses C.
TEST_F(WindowEvents, synthetic_key_press_through_a_chained_map_presses_its_own_target)
{
    IO_KeyMapSet('A', 'B');
    IO_KeyMapSet('B', 'C');
    Key(SDL_SCANCODE_A, SDLK_a, true);
    Step();
    ASSERT_TRUE(IO_KeyCheck('B'));
    Window_PostSyntheticKey('B', true);
    Step();
    EXPECT_TRUE(IO_KeyCheck('C'));
    EXPECT_TRUE(IO_KeyCheckPressed('C'));
    EXPECT_EQ(IO_GetLastKey(), 'C');
    // Sent again while held, it is no new press.
    Window_PostSyntheticKey('B', true);
    Step();
    EXPECT_TRUE(IO_KeyCheck('C'));
    EXPECT_FALSE(IO_KeyCheckPressed('C'));
    Window_PostSyntheticKey('B', false);
    Key(SDL_SCANCODE_A, SDLK_a, false);
    Step();
    EXPECT_TRUE(IO_KeyCheckReleased('C'));
    EXPECT_TRUE(IO_KeyCheckReleased('B'));
}

TEST_F(WindowEvents, waits_end_on_a_key_a_button_or_the_game_ending)
{
    int sleeps = 0;
    static int* counter = &sleeps;
    g_InputWaitSleep = [](int64_t) { ++*counter; };
    Key(SDL_SCANCODE_X, SDLK_x, true);
    IO_KeyboardWait();
    EXPECT_EQ(sleeps, 0);   // a key already queued ends the wait at once
    EXPECT_EQ(g_InputMessages.lastKey, 'X');

    Button(SDL_BUTTON_MIDDLE, true, 0, 0);
    IO_MouseWait();
    EXPECT_EQ(g_InputMessages.lastButton, 3);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    IO_KeyboardWait();   // the window closing ends it
    EXPECT_EQ(RunFlag, 0);

    RunFlag = 1;
    RunState = RUNSTATE_END_GAME;
    IO_MouseWait();      // so does the game's end
    RunState = RUNSTATE_NONE;
    g_InputWaitSleep = nullptr;
}

TEST_F(WindowEvents, waits_without_a_window_end_at_once)
{
    static int sleeps = 0;
    sleeps = 0;
    // Should a wait go on, the third sleep ends the game so that the test still finishes.
    g_InputWaitSleep = [](int64_t) {
        if (++sleeps == 3) RunState = RUNSTATE_END_GAME;
    };
    Platform_SetEventHandler(nullptr);
    for (void (*wait)() : {IO_KeyboardWait, IO_MouseWait}) {
        sleeps = 0;
        RunState = RUNSTATE_NONE;
        wait();
        EXPECT_EQ(sleeps, 0);
        EXPECT_EQ(RunFlag, 1);
    }
    Platform_SetEventHandler(WindowProc);
    RunState = RUNSTATE_NONE;
    g_InputWaitSleep = nullptr;
}

TEST_F(WindowEvents, window_operations)
{
    Window_SetCaption("Caption \xC3\xA9");
    EXPECT_STREQ(Window_GetCaption(), "Caption \xC3\xA9");
    EXPECT_STREQ(SDL_GetWindowTitle(g_Window.window), "Caption \xC3\xA9");
    Window_SetCaption(nullptr);
    EXPECT_STREQ(Window_GetCaption(), "");

    Window_SetColour(0x12345678);
    EXPECT_EQ(Window_GetColour(), 0x345678u);
    EXPECT_EQ(g_Window.colour, 0xFF345678u);

    g_FrameTiming.deviceResetCountdown = 0;
    g_GR.pendingWidth = g_GR.pendingHeight = -1;
    Window_SetSize(0, 100);
    EXPECT_EQ(g_GR.pendingWidth, -1);
    Window_SetSize(g_GR.clientWidth, g_GR.clientHeight);
    EXPECT_EQ(g_GR.pendingWidth, g_GR.clientWidth);
    EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 0);
    Window_SetSize(1024, 768);
    EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 10);
    Window_SetFullscreen(true);
    EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 1);
    EXPECT_TRUE(Window_GetFullscreen());
    g_FrameTiming.deviceResetCountdown = 0;
    Window_SetFullscreen(true);   // unchanged: no new countdown
    EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 0);
    Window_SetFullscreen(false);
    g_FrameTiming.deviceResetCountdown = 0;
    g_GR.pendingWidth = g_GR.pendingHeight = -1;
}

// Full screen shows the back buffer scaled into the window, and the mouse arrives in back-buffer
// pixels: window_mouse_set takes the same pixels, so the position set is the position read.
TEST_F(WindowEvents, mouse_set_in_a_scaled_full_screen_reads_back_the_position_set)
{
    const int32_t width = g_GR.backBufferWidth, height = g_GR.backBufferHeight;
    const bool fullscreen = g_GR.fullscreen;
    const Display_Rect present = g_GR.presentRect;
    const struct {
        bool fullscreen;
        int32_t backWidth, backHeight;
        Display_Rect present;
    } cases[] = {
        {true, 400, 300, {0, 0, 800, 600}},    // twice the size
        {true, 300, 300, {100, 0, 600, 600}},  // letter-boxed, bars left and right
        {true, 800, 600, {0, 0, 800, 600}},    // shown as it is
        {false, 400, 300, {0, 0, 800, 600}},   // a window: its pixels are the game's
    };
    for (const auto& c : cases) {
        g_GR.fullscreen = c.fullscreen;
        g_GR.backBufferWidth = c.backWidth;
        g_GR.backBufferHeight = c.backHeight;
        g_GR.presentRect = c.present;
        for (auto [x, y] : {std::pair{100, 50}, std::pair{0, 0}, std::pair{c.backWidth - 1, c.backHeight - 1}}) {
            Window_SetMousePosition(x, y);
            Step();
            EXPECT_EQ(Window_GetMouseX(), x) << c.backWidth << "x" << c.backHeight << " at " << x << "," << y;
            EXPECT_EQ(Window_GetMouseY(), y) << c.backWidth << "x" << c.backHeight << " at " << x << "," << y;
        }
    }
    g_GR.fullscreen = fullscreen;
    g_GR.backBufferWidth = width;
    g_GR.backBufferHeight = height;
    g_GR.presentRect = present;
}

TEST_F(WindowEvents, alt_enter_switches_full_screen_when_the_game_allows_it)
{
    for (bool allowed : {false, true}) {
        g_Window.allowFullscreenSwitch = allowed;
        g_GR.fullscreen = false;
        Key(SDL_SCANCODE_RETURN, SDLK_RETURN, true, false, KMOD_LALT);
        PumpMessages();
        EXPECT_EQ(g_GR.fullscreen, allowed);
    }
    g_GR.fullscreen = false;
    g_FrameTiming.deviceResetCountdown = 0;
}

TEST_F(WindowEvents, close_button_ends_the_main_loop_and_keeps_the_window)
{
    WindowEvent(SDL_WINDOWEVENT_CLOSE);
    PumpMessages();
    PumpMessages();
    EXPECT_EQ(RunFlag, 0);
    EXPECT_NE(g_Window.window, nullptr);
}

TEST_F(WindowEvents, created_window_carries_caption_context_and_limits)
{
    EXPECT_NE(g_Window.context, nullptr);
    EXPECT_EQ(Window_GetWidth(), 800);
    EXPECT_EQ(Window_GetHeight(), 600);
    EXPECT_EQ(Window_GetWindowedWidth(), 800);
    Window_SetMaxWidth(700);
    Window_SetMinHeight(500);
    int w = 0, h = 0;
    SDL_GetWindowMaximumSize(g_Window.window, &w, &h);
    EXPECT_EQ(w, 700);
    SDL_GetWindowMinimumSize(g_Window.window, &w, &h);
    EXPECT_EQ(h, 500);
    Window_SetMaxWidth(-1);
    Window_SetMinHeight(-1);
    SDL_GetWindowMaximumSize(g_Window.window, &w, &h);
    EXPECT_GT(w, 700);

    std::vector<double> rects;
    int32_t monitors = Window_GetVisibleRects(-100, -100, 100000, 100000, &rects);
    ASSERT_GE(monitors, 1);
    ASSERT_EQ(rects.size(), size_t(monitors) * 8);
    EXPECT_EQ(rects[0], rects[4]);   // the whole work area overlaps
    EXPECT_EQ(rects[3], rects[7]);
    Window_GetVisibleRects(-100, -100, -50, -50, &rects);
    EXPECT_EQ(rects[0], 0);           // no overlap: only the work area is filled in
    EXPECT_GT(rects[6], rects[4]);
}

TEST(WindowCursor, cursor_values_map_to_stock_cursors)
{
    struct Case {
        int32_t value, index;
    } cases[] = {{0, 0}, {-1, 1}, {-2, 0}, {-3, 2}, {-4, 3}, {-5, 1}, {-11, 9}, {-12, 10}, {-18, 11},
                 {-19, 12}, {-20, 13}, {-21, 10}, {-22, 14}, {5, -1}, {-23, -1}};
    for (const Case& c : cases) EXPECT_EQ(Window_CursorIndex(c.value), c.index) << c.value;
    Window_SetCursor(5);
    EXPECT_EQ(Window_GetCursor(), 5);
    bool option = g_Window.showCursorOption;
    g_Window.showCursorOption = false;
    int32_t shown = g_Window.cursorIndex;
    Window_SetCursor(-20);
    EXPECT_EQ(Window_GetCursor(), -20);
    EXPECT_EQ(g_Window.cursorIndex, shown);
    g_Window.showCursorOption = option;
    Window_SetCursor(-20);
    EXPECT_EQ(g_Window.cursorIndex, 13);
}

TEST(ColourPacking, channels_swap_and_merge)
{
    EXPECT_EQ(Colour_ToARGB(0x00112233, 0x80), 0x80332211u);
    EXPECT_EQ(Colour_WithAlpha(0xAA112233, 0x80), 0x80112233u);
    EXPECT_EQ(Colour_AlphaToByte(0.5), 127u);
    EXPECT_EQ(Colour_AlphaToByte(2.0), 255u);
    EXPECT_EQ(Colour_AlphaToByte(-1.0), 0u);
    EXPECT_EQ(Colour_MergeChannels(0x000000, 0xFFFFFF, 0.5), 0x808080u);
    EXPECT_EQ(Colour_MergeChannels(0x0000FF, 0xFF0000, 0.25), 0x4000BFu);
}

}  // namespace
