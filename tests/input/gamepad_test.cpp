// Gamepads through SDL's virtual joystick: discovery and loss, buttons, triggers, axes and
// dead zones as scripts read them.
#include "input_fixture.h"
#include "files/async_events.h"
#include "support/builtin_call.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/event_passes.h"
#include "world/gamepad.h"
#include "world/game_data.h"
#include "world/instance_variables.h"

namespace {

// Runs the gamepad code against one virtual SDL controller and checks it through the script
// built-ins, with a few direct calls on the pad object. Plug and Unplug pump messages so that the
// engine notices the change and posts an async event, which Posts turns into readable text and
// then discards. Button and axis changes made on the stick become visible to the checks after
// Gamepad_Update, and two updates in a row separate a press from a hold. SetUp and TearDown
// bracket each test with Gamepad_Init and Gamepad_Quit.
struct GamepadTest : WindowTest {
    BuiltinCaller b;
    int device = -1;
    SDL_Joystick* stick = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        g_CommandLine.headless = true;   // errors go to the console only
        Gamepad_Init();
        // Comes after Gamepad_Init so that anything posted during start-up is dropped and each
        // test begins with an empty list.
        Async_DeleteAll();
    }
    void TearDown() override
    {
        // The pad is removed while the gamepad layer is still running. Unplug does nothing if the
        // test already did it.
        Unplug();
        Gamepad_Quit();
        g_CommandLine.headless = false;
    }

    void Plug()
    {
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        // A failed assertion in a helper leaves only the helper; the test that called Plug goes
        // on.
        ASSERT_GE(device, 0) << SDL_GetError();
        stick = SDL_JoystickOpen(device);
        ASSERT_NE(stick, nullptr);
        PumpMessages();   // the device-change event
    }
    void Unplug()
    {
        // A device of -1 means that nothing is attached, which makes a second call harmless.
        if (device < 0) return;
        // The handle is closed before its device is detached, and the pump below lets the engine
        // see the loss.
        SDL_JoystickClose(stick);
        SDL_JoystickDetachVirtual(device);
        device = -1;
        PumpMessages();
    }
    void Set(SDL_GameControllerButton button, bool down) { SDL_JoystickSetVirtualButton(stick, button, down ? 1 : 0); }
    void Axis(SDL_GameControllerAxis axis, int16_t value) { SDL_JoystickSetVirtualAxis(stick, axis, value); }

    // Gives one line per pending event: type, pad index and event code, such as "gamepad lost 0
    // 75". Reading also empties the list, so each call reports only what was posted since the one
    // before.
    std::vector<std::string> Posts()
    {
        std::vector<std::string> out;
        for (const AsyncPost& p : Async_PendingPosts()) {
            out.push_back(b.Text("ds_map_find_value", {Value_Real(p.mapIndex), Value_String("event_type")}) + " " +
                          std::to_string(int(b.Real("ds_map_find_value",
                                                        {Value_Real(p.mapIndex), Value_String("pad_index")}))) +
                          " " + std::to_string(p.eventCode));
        }
        // Has to follow the loop, which still looks values up in the maps that belong to the
        // posts.
        Async_DeleteAll();
        return out;
    }
    double Call(const char* name, std::vector<double> args)
    {
        std::vector<RValue> values;
        for (double a : args) values.push_back(Value_Real(a));
        return b.Real(name, values);
    }

    static RValue Value_String(const char* text)
    {
        RValue v = Value_Undefined();
        Value_SetString(v, text);
        return v;
    }
};

TEST_F(GamepadTest, plugging_and_unplugging_post_discovered_and_lost_once)
{
    EXPECT_EQ(Call("gamepad_is_supported", {}), 1);
    // The count is of slots and not of attached pads: it is 4 although nothing is plugged in yet.
    EXPECT_EQ(Call("gamepad_get_device_count", {}), 4);
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 0);
    Plug();
    EXPECT_EQ(Posts(), (std::vector<std::string>{"gamepad discovered 0 75"}));
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 1);
    // The engine reports its own fixed layout. The virtual device has more buttons and six axes,
    // two of which are triggers that scripts read as buttons.
    EXPECT_EQ(Call("gamepad_button_count", {0}), 16);
    EXPECT_EQ(Call("gamepad_axis_count", {0}), 4);
    EXPECT_NE(b.Text("gamepad_get_description", {Value_Real(0)}), "");
    Gamepad_DetectPads();   // no change: no event
    EXPECT_TRUE(Posts().empty());
    // Posts the discovery again for a pad that is already known, where the detection above stays
    // silent.
    Gamepad_ReportConnected();
    EXPECT_EQ(Posts(), (std::vector<std::string>{"gamepad discovered 0 75"}));
    Unplug();
    EXPECT_EQ(Posts(), (std::vector<std::string>{"gamepad lost 0 75"}));
    // After the loss the slot answers with zeros instead of its last known values.
    EXPECT_EQ(Call("gamepad_button_count", {0}), 0);
    EXPECT_EQ(Call("gamepad_button_check", {0, 32769}), 0);
}

// The header's feature mask decides whether pads are looked for at all: without bit 2 a pad
// that is plugged in is neither discovered nor polled.
TEST_F(GamepadTest, header_without_the_gamepad_feature_sees_no_pads)
{
    // The value 4 has bit 2 alone and ~4 has every other bit, so the two rows together show that
    // no other bit matters.
    struct Case {
        uint64_t featureMask;
        bool seen;
    } cases[] = {{~0ull, true}, {4, true}, {~4ull, false}, {0, false}};
    // The game data is global and outlives the test, so the mask is saved here and put back at the
    // end.
    const uint64_t kept = g_GameData.featureMask;
    for (const Case& c : cases) {
        // The layer is shut down and started again around the change, so that Gamepad_Init runs
        // with the new mask in place.
        Gamepad_Quit();
        g_GameData.featureMask = c.featureMask;
        Gamepad_Init();
        Async_DeleteAll();
        Plug();
        Set(SDL_CONTROLLER_BUTTON_A, true);
        Gamepad_Update();
        EXPECT_EQ(Posts().size(), c.seen ? 1u : 0u) << c.featureMask;
        // This answer does not depend on the mask: the platform supports pads even when the game
        // does not ask for them.
        EXPECT_EQ(Call("gamepad_is_supported", {}), 1) << c.featureMask;
        EXPECT_EQ(Call("gamepad_is_connected", {0}), c.seen ? 1 : 0) << c.featureMask;
        EXPECT_EQ(Call("gamepad_button_check", {0, 32769}), c.seen ? 1 : 0) << c.featureMask;
        // Each row must end without a device, or the next Plug would overwrite the handle of one
        // still attached. The loss it posts is then thrown away.
        Unplug();
        Async_DeleteAll();
    }
    g_GameData.featureMask = kept;
}

TEST_F(GamepadTest, another_controller_taking_the_slot_reads_as_loss_then_discovery)
{
    Plug();
    // Button A is held and latched before the swap, so there is old state that could leak into the
    // second pad.
    Set(SDL_CONTROLLER_BUTTON_A, true);
    Gamepad_Update();
    Posts();
    // The first controller leaves and the next arrives before the window's events are read:
    // the same refresh frees the slot and opens the newcomer in it.
    SDL_JoystickClose(stick);
    // Detached directly and not through Unplug, because that would pump messages and let the loss
    // be handled on its own.
    SDL_JoystickDetachVirtual(device);
    // The extended call lets the second pad have its own name, which later proves who holds the
    // slot. SDL rejects a description whose version is not filled in.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Second pad";
    device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    stick = SDL_JoystickOpen(device);
    PumpMessages();
    EXPECT_EQ(Posts(), (std::vector<std::string>{"gamepad lost 0 75", "gamepad discovered 0 75"}));
    EXPECT_EQ(b.Text("gamepad_get_description", {Value_Real(0)}), "Second pad");
    Gamepad_Update();
    // The first controller's held button is no release of the second's.
    EXPECT_EQ(Call("gamepad_button_check_released", {0, 32769}), 0);
    EXPECT_EQ(Call("gamepad_button_check", {0, 32769}), 0);
}

// Kept at file level because the observer lambda captures nothing and can reach only variables of
// static lifetime.
std::vector<std::string> s_delivered;

TEST_F(GamepadTest, connect_and_loss_arrive_as_system_events_on_the_next_async_pass_in_order)
{
    // The list survives from one test to the next, so it is emptied before use.
    s_delivered.clear();
    g_AsyncEventObserver = [](int number) {
        // While an event is being delivered g_AsyncLoadMap names its map, so the type has to be
        // looked up inside the observer.
        RValue args[2] = {Value_Real(g_AsyncLoadMap), Value_String("event_type")};
        RValue out = Value_Undefined();
        Function_Call(Function_FindBuiltin("ds_map_find_value"), out, nullptr, nullptr, 2, args);
        // The text is copied into a std::string before the values are released; a missing string
        // becomes "?".
        s_delivered.push_back(std::string(Value_GetCString(out) ? Value_GetCString(out) : "?") + " " +
                              std::to_string(number));
        Value_Release(args[1]);
        Value_Release(out);
    };
    Plug();
    Unplug();
    EXPECT_TRUE(s_delivered.empty());   // posted, not yet delivered
    Async_ProcessAll();
    // The observer is global, so it is taken off again before later tests run an async pass.
    g_AsyncEventObserver = nullptr;
    EXPECT_EQ(s_delivered, (std::vector<std::string>{"gamepad discovered 75", "gamepad lost 75"}));
    EXPECT_TRUE(Posts().empty());
}

TEST_F(GamepadTest, buttons_press_hold_and_release_by_step)
{
    Plug();
    Set(SDL_CONTROLLER_BUTTON_A, true);
    Set(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    // The first update after the change sees A go from up to down, which counts as pressed as well
    // as held.
    Gamepad_Update();
    EXPECT_EQ(Call("gamepad_button_check", {0, 32769}), 1);          // gp_face1
    EXPECT_EQ(Call("gamepad_button_check_pressed", {0, 32769}), 1);
    EXPECT_EQ(Call("gamepad_button_check", {0, 32783}), 1);          // gp_padl
    EXPECT_EQ(Call("gamepad_button_check", {0, 32770}), 0);          // gp_face2
    // Index 12 is the same button as constant 32769, so both forms have to agree.
    EXPECT_EQ(Call("gamepad_button_check", {0, 12}), 1);             // a raw index
    // Nothing changed since the last update: the button is still held, but the press is over.
    Gamepad_Update();
    EXPECT_EQ(Call("gamepad_button_check_pressed", {0, 32769}), 0);
    Set(SDL_CONTROLLER_BUTTON_A, false);
    Gamepad_Update();
    EXPECT_EQ(Call("gamepad_button_check_released", {0, 32769}), 1);
    EXPECT_EQ(Call("gamepad_button_check", {1, 32769}), 0);          // another pad
    EXPECT_EQ(Call("gamepad_button_check", {7, 32769}), 0);          // no such pad
}

TEST_F(GamepadTest, triggers_count_as_down_from_the_threshold)
{
    Plug();
    // A virtual trigger spans the whole axis range; the controller layer reads it as 0..32767.
    struct Case {
        int16_t axis;
        double value;
        bool down;
    } cases[] = {{-32768, 0, false}, {0, 127 / 256.0, false}, {2, 0.5, true}, {32767, 255 / 256.0, true}};
    for (const Case& c : cases) {
        Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, c.axis);
        Gamepad_Update();
        EXPECT_FLOAT_EQ(Call("gamepad_button_value", {0, 32775}), c.value) << c.axis;   // gp_shoulderlb
        EXPECT_EQ(Call("gamepad_button_check", {0, 32775}), c.down ? 1 : 0) << c.axis;
    }
}

TEST_F(GamepadTest, axes_with_dead_zones_and_the_vertical_flip)
{
    Plug();
    Axis(SDL_CONTROLLER_AXIS_LEFTY, 16384);   // pushed down
    Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    Gamepad_Update();
    EXPECT_GT(Call("gamepad_axis_value", {0, 32786}), 0);   // gp_axislv positive when pushed down
    // 16384 / 32768 is exactly 0.5, and the full negative push on the other axis is exactly -1.
    EXPECT_FLOAT_EQ(Call("gamepad_axis_value", {0, 32786}), 16384 / 32768.0f);
    EXPECT_FLOAT_EQ(Call("gamepad_axis_value", {0, 32785}), -1);

    Call("gamepad_set_axis_deadzone", {0, 0.2});
    // What is left beyond the dead zone is stretched back to the full range: 19661 is about 0.6,
    // and (0.6 - 0.2) / 0.8 = 0.5. The raw value 3277 is about 0.1, inside the zone, so it reads
    // 0.
    struct Case {
        int16_t raw;
        double value;
    } cases[] = {{3277, 0}, {19661, 0.5}, {-19661, -0.5}, {0, 0}};
    for (const Case& c : cases) {
        Axis(SDL_CONTROLLER_AXIS_RIGHTX, c.raw);
        Gamepad_Update();
        // A tolerance is needed because 19661 / 32768 is only close to 0.6.
        EXPECT_NEAR(Call("gamepad_axis_value", {0, 32787}), c.value, 1e-4) << c.raw;
    }
    // Axes read as buttons (flag 4096, negative direction 8192).
    Axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    Gamepad_Update();
    // Axis 2 is pushed fully negative, so the plain flag, which asks for the positive direction,
    // reads 0 and the one with 8192 added reads 1.
    EXPECT_EQ(Call("gamepad_button_check", {0, 4096 + 2}), 0);
    EXPECT_EQ(Call("gamepad_button_check", {0, 4096 + 8192 + 2}), 1);
    // Indexes out of range both ways read 0.
    for (double index : {4.0, -1.0, 4096.0 + 99, 4096.0 + 8192 + 40})
        EXPECT_EQ(Call("gamepad_axis_value", {0, index}), 0) << index;
    // The calls on the pad itself skip the mapping of script constants, so they reach indexes that
    // the built-ins would translate first.
    CGamepad* pad = Gamepad_Get(0);
    EXPECT_EQ(Call("gamepad_axis_value", {0, 1e9}), -1);   // an unknown constant names axis 0
    EXPECT_EQ(pad->AxisValue(GAMEPAD_AXIS_AS_BUTTON - 5 + GAMEPAD_AXIS_AS_BUTTON), 0);
    EXPECT_EQ(pad->AxisValue(GAMEPAD_AXIS_AS_BUTTON + 16), 0);
    EXPECT_EQ(pad->AxisAsButton(-3, pad->currentAxes), 0);
    EXPECT_EQ(pad->ButtonValue(-1), 0);
    EXPECT_EQ(pad->ButtonValue(16), 0);
}

TEST_F(GamepadTest, dead_zone_of_1_reads_every_stick_position_as_0)
{
    Plug();
    // With a zone of 1 nothing is left to stretch: a full push would come to (1 - 1) / (1 - 1),
    // which is no number, so 0 has to be answered instead.
    Call("gamepad_set_axis_deadzone", {0, 1});
    for (int16_t raw : {int16_t(-32768), int16_t(32767), int16_t(0)}) {
        Axis(SDL_CONTROLLER_AXIS_LEFTX, raw);
        Axis(SDL_CONTROLLER_AXIS_LEFTY, raw);
        Gamepad_Update();
        EXPECT_EQ(Call("gamepad_axis_value", {0, 32785}), 0) << raw;   // gp_axislh
        EXPECT_EQ(Call("gamepad_axis_value", {0, 32786}), 0) << raw;   // gp_axislv
    }
}

TEST_F(GamepadTest, threshold_and_dead_zone_refuse_values_outside_0_to_1)
{
    Call("gamepad_set_button_threshold", {0, 1.5});
    EXPECT_STREQ(Value_GetCString(g_ErrorLast), "Button threshold is outside the accepted range");
    // The refused 1.5 leaves the earlier value in place, which is also the default of 0.5.
    EXPECT_FLOAT_EQ(Call("gamepad_get_button_threshold", {0}), 0.5);
    Call("gamepad_set_axis_deadzone", {0, -0.1});
    EXPECT_STREQ(Value_GetCString(g_ErrorLast), "Axis dead zone is outside the accepted range");
    // No pad is plugged in here, so the settings belong to the slot and can be changed before a
    // pad arrives.
    Call("gamepad_set_button_threshold", {0, 0.25});
    EXPECT_FLOAT_EQ(Call("gamepad_get_button_threshold", {0}), 0.25);
    // Motor strengths are clamped where the other two settings refuse: 2 becomes 1 and -1 becomes
    // 0.
    Call("gamepad_set_vibration", {0, 2, -1});
    EXPECT_EQ(Gamepad_Get(0)->leftMotor, 1);
    EXPECT_EQ(Gamepad_Get(0)->rightMotor, 0);
}

TEST(GamepadMapping, constants_map_to_button_and_axis_indexes)
{
    EXPECT_EQ(Gamepad_MapButton(32769), 12);
    EXPECT_EQ(Gamepad_MapButton(32778), 4);
    EXPECT_EQ(Gamepad_MapButton(32784), 3);
    // Constants just below and far above the button range fall back to index 0, while a small
    // number such as 7 is taken as a raw index.
    EXPECT_EQ(Gamepad_MapButton(32768), 0);
    EXPECT_EQ(Gamepad_MapButton(40000), 0);
    EXPECT_EQ(Gamepad_MapButton(7), 7);
    // The vertical axis carries its flip as a flag beside the index, so callers have to mask it
    // off before using the number as an index.
    EXPECT_EQ(Gamepad_MapAxis(32786), 1 | GAMEPAD_INVERT);
    EXPECT_EQ(Gamepad_MapAxis(32789), 0);
}

}  // namespace
