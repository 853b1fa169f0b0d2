// The keyboard, mouse and joystick built-ins and the file-name dialogs.
#include "input_fixture.h"
#include "platform/file_dialog.h"
#include "platform/pads.h"
#include "support/builtin_call.h"
#include "world/command_line.h"
#include "world/gamepad.h"
#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace {

// Drives the input built-ins by name, as a script would, and checks their numeric answers. The
// mouse and keyboard tests queue SDL events, let Step pump and latch them, then query; a few skip
// the Step on purpose to show what reads or clears input early. The joystick tests attach virtual
// SDL devices between Pads_Init and Pads_Quit. The dialog tests need no window: they point
// g_DialogProgram at a small shell script that records its arguments and prints a prepared answer.
struct InputBuiltins : WindowTest {
    BuiltinCaller b;
    // Every argument travels as a real number, so a key such as 'G' arrives as 71.0 and any
    // rounding is left to the built-in under test.
    double Call(const char* name, std::vector<double> args)
    {
        std::vector<RValue> values;
        for (double a : args) values.push_back(Value_Real(a));
        return b.Real(name, values);
    }
};

TEST_F(InputBuiltins, mouse_and_keyboard_checks_read_the_step)
{
    EXPECT_EQ(Call("mouse_check_button", {0}), 1);   // mb_none with nothing held
    Button(SDL_BUTTON_RIGHT, true, 5, 5);
    Key(SDL_SCANCODE_G, SDLK_g, true);
    Step();
    // Code -1 means any button and 2 is the right one. The 2.4 row rounds to 2 and still answers
    // 0, since that button is held and not released. Key 300 is beyond the key codes and reads as
    // not held.
    struct Case {
        const char* name;
        double arg, want;
    } cases[] = {
        {"mouse_check_button", 0, 0},          {"mouse_check_button", -1, 1},
        {"mouse_check_button", 2, 1},          {"mouse_check_button", 4, 0},
        {"mouse_check_button_pressed", 2, 1},  {"mouse_check_button_released", 2.4, 0},
        {"keyboard_check", 'G', 1},            {"keyboard_check_pressed", 'G', 1},
        {"keyboard_check", 'H', 0},            {"keyboard_check", 300, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.name, {c.arg}), c.want) << c.name << " " << c.arg;
    // The release becomes visible only after the Step that latches it; until then the button still
    // reads as held.
    Button(SDL_BUTTON_RIGHT, false, 5, 5);
    Step();
    EXPECT_EQ(Call("mouse_check_button_released", {1.6}), 1);   // rounded to 2
    Call("keyboard_set_map", {'G', 'T'});
    EXPECT_EQ(Call("keyboard_get_map", {'G'}), 'T');
    // Dropping the map must bring back the identity mapping, so 'G' answers 'G' again and not 'T'.
    Call("keyboard_unset_map", {});
    EXPECT_EQ(Call("keyboard_get_map", {'G'}), 'G');
    // No key-up was queued for G, so the 0 that follows can come only from the clear.
    Call("io_clear", {});
    EXPECT_EQ(Call("keyboard_check", {'G'}), 0);
}

TEST_F(InputBuiltins, device_mouse_calls_outside_the_devices_and_buttons_answer_nothing)
{
    Motion(7, 9);
    Button(SDL_BUTTON_LEFT, true, 7, 9);
    Step();
    // The large values are picked for what a careless conversion would do: 4294967296 is 2^32 and
    // wraps to device 0 in 32 bits, 4294967297 wraps to button 1, and 1e20 fits no 64-bit integer.
    // The 0.4 row rounds to device 0. The position takes no button, so rows with a bad button
    // still expect x to be 7.
    struct Case {
        double device, button;
        double down, x;
    } cases[] = {
        {0, 1, 1, 7},     {0.4, 1, 1, 7},  {9, 1, 0, 0},     {10, 1, 0, 0},          {-1, 1, 0, 0},
        {4294967296.0, 1, 0, 0},           {1e20, 1, 0, 0},  {-1e20, 1, 0, 0},       {0, 4294967297.0, 0, 7},
        {0, 1e20, 0, 7},  {0, -1e20, 0, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call("device_mouse_check_button", {c.device, c.button}), c.down) << c.device << " " << c.button;
        // The press was latched by the one Step above, so held and pressed have to agree in every
        // row.
        EXPECT_EQ(Call("device_mouse_check_button_pressed", {c.device, c.button}), c.down)
            << c.device << " " << c.button;
        EXPECT_EQ(Call("device_mouse_x", {c.device}), c.x) << c.device;
    }
}

// vk_nokey (0) and vk_anykey (1) test the whole keyboard, not the bytes of codes 0 and 1.
TEST_F(InputBuiltins, no_key_and_any_key_test_every_key)
{
    // A query for key 0 is true when no key has the asked state. With G just pressed, its held and
    // pressed forms turn to 0, but its released form stays 1 because nothing was released.
    struct Case {
        const char* name;
        double key, idle, held;   // with nothing held; with G held since this step
    } cases[] = {
        {"keyboard_check", 0, 1, 0},          {"keyboard_check", 1, 0, 1},
        {"keyboard_check_pressed", 0, 1, 0},  {"keyboard_check_pressed", 1, 0, 1},
        {"keyboard_check_released", 0, 1, 1}, {"keyboard_check_released", 1, 0, 0},
        {"keyboard_check", 'G', 0, 1},        {"keyboard_check", -1, 0, 0},
        {"keyboard_check", 256, 0, 0},        {"keyboard_check_pressed", 256, 0, 0},
    };
    // This pass runs before any Step, on the zeroed state that SetUp leaves.
    for (const Case& c : cases) EXPECT_EQ(Call(c.name, {c.key}), c.idle) << c.name << " " << c.key;
    Key(SDL_SCANCODE_G, SDLK_g, true);
    Step();
    for (const Case& c : cases) EXPECT_EQ(Call(c.name, {c.key}), c.held) << c.name << " " << c.key << " held";
    Key(SDL_SCANCODE_G, SDLK_g, false);
    Step();
    // In the step of the release both are true at once: some key was released, and no key is held
    // any longer.
    EXPECT_EQ(Call("keyboard_check_released", {1}), 1);
    EXPECT_EQ(Call("keyboard_check", {0}), 1);
}

TEST_F(InputBuiltins, mouse_clear_of_any_button_clears_all_three)
{
    // The three presses are latched by a single Step, so each button is both held and pressed when
    // the clear comes.
    for (uint8_t button : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE}) Button(button, true, 3, 3);
    Step();
    Call("mouse_clear", {4});   // no button: nothing changes
    // Proves that the call above left the buttons alone, so the zeros further down are the work of
    // the -1 call.
    EXPECT_EQ(Call("mouse_check_button", {3}), 1);
    Call("mouse_clear", {-1});
    for (double button : {1, 2, 3}) {
        EXPECT_EQ(Call("mouse_check_button", {button}), 0) << button;
        EXPECT_EQ(Call("mouse_check_button_pressed", {button}), 0) << button;
    }
    // No button-up was ever queued. Had the clear touched only the latched state, this latch would
    // bring the held buttons back.
    Step();   // cleared on the message side too
    EXPECT_EQ(Call("mouse_check_button", {-1}), 0);
}

// Input the window has queued but not yet handed over goes with the clear instead of showing
// up in the next step.
TEST_F(InputBuiltins, clears_take_in_queued_input_first)
{
    struct Case {
        const char* name;
        double arg;
        // io_clear takes no argument, so its row must pass an empty list and not a 0.
        bool hasArg;
        const char* check;
        double checkArg;
    } cases[] = {
        {"io_clear", 0, false, "keyboard_check_pressed", 'G'},
        {"keyboard_clear", 'G', true, "keyboard_check_pressed", 'G'},
        {"mouse_clear", 1, true, "mouse_check_button_pressed", 1},
        {"mouse_clear", -1, true, "mouse_check_button_pressed", 1},
    };
    for (const Case& c : cases) {
        // Both events are only queued here; nothing pumps them before the clear is called.
        Key(SDL_SCANCODE_G, SDLK_g, true);
        Button(SDL_BUTTON_LEFT, true, 3, 3);
        // The clear has to pump the queue before it wipes. If it did not, the Step below would
        // pump the press and latch it, and the check would answer 1.
        Call(c.name, c.hasArg ? std::vector<double>{c.arg} : std::vector<double>{});
        Step();
        EXPECT_EQ(Call(c.check, {c.checkArg}), 0) << c.name << " " << c.arg;
        // Each row ends with the releases and a full reset, so the next row's press starts from an
        // idle keyboard and mouse.
        Key(SDL_SCANCODE_G, SDLK_g, false);
        Button(SDL_BUTTON_LEFT, false, 3, 3);
        Step();
        ResetInput();
    }
}

TEST_F(InputBuiltins, synthetic_key_presses_reach_only_this_game)
{
    // 65.4 rounds to key 65. The synthetic press goes through the same latch as a real one, so it
    // needs a Step before it can be seen.
    Call("keyboard_key_press", {65.4});
    Step();
    EXPECT_EQ(Call("keyboard_check_pressed", {65}), 1);
    Call("keyboard_key_release", {65});
    Step();
    EXPECT_EQ(Call("keyboard_check_released", {65}), 1);
    // The keyboard's own state is untouched by synthetic keys.
    EXPECT_EQ(Call("keyboard_check_direct", {65}), 0);
}

// The direct query reads the keyboard's state: a generic code answers for the keys of both
// sides, a side's own code only for its key.
TEST_F(InputBuiltins, keyboard_check_direct_answers_generic_codes_for_either_key)
{
    struct Case {
        SDL_Scancode held;
        std::vector<int> down;   // codes that answer 1; the others of the list answer 0
    } cases[] = {
        {SDL_SCANCODE_LSHIFT, {16, 160}}, {SDL_SCANCODE_RSHIFT, {16, 161}}, {SDL_SCANCODE_LCTRL, {17, 162}},
        {SDL_SCANCODE_RCTRL, {17, 163}},  {SDL_SCANCODE_LALT, {18, 164}},   {SDL_SCANCODE_RALT, {18, 165}},
        {SDL_SCANCODE_RETURN, {13}},      {SDL_SCANCODE_KP_ENTER, {13}},    {SDL_SCANCODE_A, {65}},
    };
    // Each row asks all of these codes, so it also proves which ones stay 0: with left shift held,
    // 16 and 160 answer 1 while 161 does not.
    const int codes[] = {13, 16, 17, 18, 65, 160, 161, 162, 163, 164, 165};
    // SDL's own key state, as the keyboard driver would leave it with the key held.
    int count = 0;
    // SDL hands out a pointer to its own live array. Writing there changes what the direct query
    // reads without sending any event.
    Uint8* state = const_cast<Uint8*>(SDL_GetKeyboardState(&count));
    for (const Case& c : cases) {
        // Guards the write below: the scancode is used as an index, and count is the length of
        // SDL's array.
        ASSERT_LT(int(c.held), count);
        state[c.held] = 1;
        for (int code : codes) {
            bool expected = std::find(c.down.begin(), c.down.end(), code) != c.down.end();
            EXPECT_EQ(Call("keyboard_check_direct", {double(code)}), expected ? 1 : 0)
                << SDL_GetScancodeName(c.held) << " code " << code;
        }
        // The array outlives this row and this test, so a key left at 1 would show up as held in
        // later checks.
        state[c.held] = 0;
    }
}

TEST_F(InputBuiltins, joysticks_answer_through_the_joystick_layer)
{
    platform::Pads_Init();
    EXPECT_EQ(Call("joystick_exists", {1}), 0);
    // With no stick attached the queries still answer: 101 for the direction, -1 for the hat and
    // an empty name.
    EXPECT_EQ(Call("joystick_direction", {1}), 101);
    EXPECT_EQ(Call("joystick_pov", {1}), -1);
    EXPECT_EQ(b.Text("joystick_name", {Value_Real(1)}), "");

    // Four axes, twelve buttons and one hat; the count queries below must return these same
    // numbers.
    int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 12, 1);
    ASSERT_GE(device, 0);
    // The virtual setters take an open joystick, so the test keeps a handle of its own beside the
    // one the joystick layer may hold.
    SDL_Joystick* stick = SDL_JoystickOpen(device);
    SDL_JoystickSetVirtualAxis(stick, 0, -32768);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    // SDL counts buttons from 0 and the built-ins from 1, so indexes 0 and 2 here are buttons 1
    // and 3 in the checks below.
    SDL_JoystickSetVirtualButton(stick, 0, 1);
    SDL_JoystickSetVirtualButton(stick, 2, 1);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHT);
    EXPECT_EQ(Call("joystick_exists", {3}), 1);   // any value but 2 asks about the first
    EXPECT_EQ(Call("joystick_exists", {2}), 0);
    EXPECT_EQ(Call("joystick_direction", {1}), 103);
    EXPECT_EQ(Call("joystick_pov", {1}), 90);
    EXPECT_EQ(Call("joystick_axes", {1}), 4);
    EXPECT_EQ(Call("joystick_buttons", {1}), 12);
    EXPECT_EQ(Call("joystick_has_pov", {1}), 1);
    EXPECT_FLOAT_EQ(Call("joystick_xpos", {1}), -1);
    EXPECT_EQ(Call("joystick_check_button", {1, 1}), 1);
    EXPECT_EQ(Call("joystick_check_button", {1, 2}), 0);
    EXPECT_EQ(Call("joystick_check_button", {1, 3}), 1);
    EXPECT_EQ(Call("joystick_check_button", {1, 33}), 0);

    // The joystick pass: stick up and left, buttons 1 and 3.
    FakeWorld world;
    world.Install();
    world.Add(1, 0);
    // The object listens to seven events but only four may fire. The silent ones, 17, 19 and 22,
    // show that the pass picks events by the stick's state and does not run everything listed.
    for (int n : {16, 17, 18, 19, 21, 22, 23}) world.Listen(0, EVENT_MOUSE, n);
    g_JoystickFlags = JOYSTICK_REDETECT;
    Joystick_Poll();
    EXPECT_EQ(g_JoystickFlags, 1u);
    EXPECT_EQ(world.trace, (std::vector<std::string>{"1:6/16", "1:6/18", "1:6/21", "1:6/23"}));

    // The test's own handle is closed before the device goes away, and the pump then lets the
    // removal be noticed.
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(device);
    PumpMessages();
    EXPECT_EQ(Call("joystick_exists", {1}), 0);
    platform::Pads_Quit();
}

TEST_F(InputBuiltins, removing_the_first_joystick_makes_the_second_joystick_1)
{
    platform::Pads_Init();
    // The two sticks differ in button count, 4 against 9, which is how the test tells which of
    // them answers as joystick 1.
    int first = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 9, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(Call("joystick_buttons", {1}), 4);
    EXPECT_EQ(Call("joystick_buttons", {2}), 9);
    // Nothing is pumped before the next query, so the built-in has to notice the removal by
    // itself.
    SDL_JoystickDetachVirtual(first);
    EXPECT_EQ(Call("joystick_buttons", {1}), 9);
    EXPECT_EQ(Call("joystick_exists", {2}), 0);
    // SDL renumbers device indexes after a removal. The second stick has moved down to index 0, so
    // the value kept in second no longer names it.
    SDL_JoystickDetachVirtual(0);
    PumpMessages();
    platform::Pads_Quit();
}

// A stand-in for zenity: prints the answer file's contents, or fails when there is none.
struct DialogTest : testing::Test {
    // The process id keeps test programs that run at the same time out of each other's folder.
    std::string folder = "/tmp/morvane_dialog_" + std::to_string(getpid());
    std::string answer = folder + "/answer";
    std::string argsFile = folder + "/args";
    void SetUp() override
    {
        mkdir(folder.c_str(), 0700);
        g_DialogProgram = folder + "/fake-zenity";
        std::ofstream script(g_DialogProgram);
        // The script writes each argument on its own line, moves to the root folder, then exits
        // with 1 if there is no answer file. Otherwise it prints the answer.
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << argsFile << "'\ncd /\n[ -f '" << answer
               << "' ] || exit 1\ncat '" << answer << "'\n";
        // The script must be flushed and closed before it is run: Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        chmod(g_DialogProgram.c_str(), 0700);
    }
    void TearDown() override
    {
        g_DialogProgram.clear();
        g_CommandLine.headless = false;
        // rmdir removes only an empty folder, so the files go first. Unlinking one that a test
        // never created just fails, and the result is ignored.
        unlink(answer.c_str());
        unlink(argsFile.c_str());
        unlink((folder + "/fake-zenity").c_str());
        rmdir(folder.c_str());
    }
    // The text ends with a newline, as a command's output does, so the dialog code has to strip it
    // to return the bare path.
    void Answer(const std::string& text) { std::ofstream(answer) << text << "\n"; }
};

TEST_F(DialogTest, confirmed_dialog_returns_the_path_and_a_save_gets_the_default_extension)
{
    Answer("/home/player/picture");
    // The answer has no extension, so the one from the filter is added: "*.png" turns picture into
    // picture.png.
    const char* path = Dialog_GetSaveFileName("Images|*.png", "picture", nullptr, "Save it");
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "/home/player/picture.png");
    // Reads back what the script was given, which pins both the order of the arguments and the
    // spaces put around the filter's bar.
    std::ifstream in(argsFile);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "--file-selection\n--save\n--confirm-overwrite\n--title=Save it\n--filename=picture\n"
                   "--file-filter=Images | *.png\n");
    // Replaces the first answer. This path already has an extension and the dialog is an open one,
    // so it must come back unchanged.
    Answer("/home/player/notes.txt");
    EXPECT_STREQ(Dialog_GetOpenFileName("Text files|*.txt|All files|*.*", nullptr, nullptr, nullptr),
                 "/home/player/notes.txt");
}

TEST_F(DialogTest, cancel_headless_and_missing_program_give_null_and_keep_the_folder)
{
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // SetUp writes no answer file, so the script exits with 1, which is how a cancelled dialog
    // looks to the caller.
    EXPECT_EQ(Dialog_GetOpenFileName(nullptr, nullptr, nullptr, nullptr), nullptr);   // cancelled
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    // From here an answer exists, so a null result can come only from the headless flag, and later
    // only from the program that is not there.
    Answer("/x");
    g_CommandLine.headless = true;
    EXPECT_EQ(Dialog_GetOpenFileName(nullptr, nullptr, nullptr, nullptr), nullptr);
    g_CommandLine.headless = false;
    g_DialogProgram = folder + "/no-such-program";
    EXPECT_EQ(Dialog_GetSaveFileName(nullptr, "name", nullptr, nullptr), nullptr);
}

TEST(DialogArguments, filters_and_default_extensions)
{
    // With several patterns the first one counts, so "*.png;*.jpg" gives png. A "*" or "*.*"
    // pattern offers no extension; in the Saves row the search moves on to the next filter and
    // finds sav.
    struct Case {
        const char* filter;
        const char* extension;
    } cases[] = {{"Text files|*.txt|All files|*.*", "txt"}, {"Images|*.png;*.jpg", "png"}, {"All|*.*", ""},
                 {"no bars", ""}, {nullptr, ""},
                 // A dot in a description is not an extension.
                 {"All files (*)|*|Saves (*.sav)|*.sav", "sav"}, {"Any|*|Version 1.2|*", ""}};
    for (const Case& c : cases) EXPECT_EQ(Dialog_DefaultExtension(c.filter), c.extension);
    // The 300-character name is cut to 260 after the folder is put in front with a slash. No title
    // is given, so only three arguments remain.
    std::vector<std::string> args =
        Dialog_ZenityArguments(false, "Images|*.png;*.jpg", std::string(300, 'n').c_str(), "/data", nullptr);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1], "--filename=/data/" + std::string(260, 'n'));
    EXPECT_EQ(args[2], "--file-filter=Images | *.png *.jpg");

    // zenity shows no dialog for a title or filter name that is not UTF-8: those labels carry
    // U+FFFD for a broken byte, while the file name and the patterns, matched against real
    // files, go as given.
    args = Dialog_ZenityArguments(true, "Bild\xe9|*.p\xe9g", "n\xe9.sav", nullptr, "Sauver \xe9tat");
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[3], "--title=Sauver \xEF\xBF\xBDtat");
    EXPECT_EQ(args[4], "--filename=n\xe9.sav");
    EXPECT_EQ(args[5], "--file-filter=Bild\xEF\xBF\xBD | *.p\xe9g");
}

}  // namespace
