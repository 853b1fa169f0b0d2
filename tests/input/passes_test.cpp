// The keyboard, mouse and joystick passes over a world of fake instances.
#include "input_fixture.h"
#include "graphics/view_map.h"

namespace {

// Checks which events HandleKeyboard and HandleMouse run, on which instances and in what order. A
// test adds instances and listeners to the fake world, feeds the input handlers, calls Step to
// latch the input, and then Run to perform one pass. Each performed event leaves an
// "instance:type/number" entry in the trace, which Run empties first, so a comparison covers a
// single pass.
struct PassesTest : testing::Test {
    FakeWorld world;
    void SetUp() override
    {
        ResetInput();
        world.Install();
        // Without a room callback no room or view scaling applies, so window points can be
        // compared with the instance boxes as they are.
        g_ViewMapCurrentRoom = nullptr;
    }
    void Step() { IO_Update(); }
    std::vector<std::string> Run(void (*pass)())
    {
        world.trace.clear();
        pass();
        return world.trace;
    }
};

using Trace = std::vector<std::string>;

TEST_F(PassesTest, held_key_runs_its_keyboard_event_and_any_key_and_no_key_when_idle)
{
    world.Add(1, 0);
    world.Listen(0, EVENT_KEYBOARD, 65);
    world.Listen(0, EVENT_KEYBOARD, 1);
    world.Listen(0, EVENT_KEYBOARD, 0);
    IO_OnKeyDown(65, false);
    Step();
    EXPECT_EQ(Run(HandleKeyboard), (Trace{"1:5/65", "1:5/1"}));
    Step();
    EXPECT_EQ(Run(HandleKeyboard), (Trace{"1:5/65", "1:5/1"}));
    IO_OnKeyUp(65);
    Step();
    // The first step after the key goes up still carries the release; the second leaves the
    // keyboard idle.
    Step();
    EXPECT_EQ(Run(HandleKeyboard), (Trace{"1:5/0"}));
}

TEST_F(PassesTest, press_and_release_in_one_step_run_in_order)
{
    world.Add(1, 0);
    for (int type : {EVENT_KEYBOARD, EVENT_KEYPRESS, EVENT_KEYRELEASE})
        for (int number : {1, 81}) world.Listen(0, type, number);
    // The key is already up when the step latches, yet its keyboard event still runs. The events
    // of key 81 all come before those of number 1, unlike the order of the listeners.
    IO_OnKeyDown(81, false);
    IO_OnKeyUp(81);
    Step();
    EXPECT_EQ(Run(HandleKeyboard), (Trace{"1:5/81", "1:9/81", "1:10/81", "1:5/1", "1:9/1", "1:10/1"}));
}

TEST_F(PassesTest, high_key_codes_have_their_own_events)
{
    world.Add(1, 0);
    world.Listen(0, EVENT_KEYBOARD, 200);
    world.Listen(0, EVENT_KEYBOARD, 1);
    IO_OnKeyDown(200, false);
    Step();
    EXPECT_EQ(Run(HandleKeyboard), (Trace{"1:5/200", "1:5/1"}));
}

TEST_F(PassesTest, visiting_rule_skips_newer_and_inactive_instances)
{
    FakeInstance* a = world.Add(1, 0);
    FakeInstance* b = world.Add(2, 0);
    // Listens through its own object, so only its inactive state can keep it out of the trace.
    FakeInstance* c = world.Add(3, 1);
    world.Listen(0, EVENT_KEYBOARD, 0);
    world.Listen(1, EVENT_KEYBOARD, 0);
    b->stamp = 1000;   // created after the pass began
    c->active = false;
    Step();
    EXPECT_EQ(Run(HandleKeyboard), (Trace{"1:5/0"}));
    (void)a;
}

TEST_F(PassesTest, left_press_over_an_instance_runs_the_mouse_events_in_order)
{
    world.Add(1, 0, 0, 0, 50, 50);
    world.Add(2, 0, 100, 100, 150, 150);   // not under the mouse: only global events
    for (int n : {0, 3, 4, 7, 12, 50, 53}) world.Listen(0, EVENT_MOUSE, n);
    IO_OnMouseMove(10, 10);
    IO_OnMouseDown(1, 10, 10);
    Step();
    // The pass goes event by event and visits the instances within each. Numbers 0 and 4 reach
    // only instance 1, whose box holds (10, 10), while 50, 12 and 53 reach both.
    EXPECT_EQ(Run(HandleMouse), (Trace{"1:6/0", "1:6/50", "2:6/50", "1:6/4", "1:6/12", "2:6/12", "1:6/53", "2:6/53"}));
    IO_OnMouseUp(1, 10, 10);
    Step();
    EXPECT_EQ(Run(HandleMouse), (Trace{"1:6/3", "1:6/7"}));
}

TEST_F(PassesTest, wheel_and_release_events)
{
    world.Add(1, 0, 0, 0, 50, 50);
    for (int n : {9, 13, 58, 60, 61}) world.Listen(0, EVENT_MOUSE, n);
    IO_OnMouseDown(3, 0, 0);
    Step();
    IO_OnMouseUp(3, 0, 0);
    IO_OnWheelDown();
    Step();
    // The wheel moved down, so 61 runs and 60 stays silent although it is listened to. The press
    // belonged to the earlier step and plays no part.
    EXPECT_EQ(Run(HandleMouse), (Trace{"1:6/9", "1:6/13", "1:6/58", "1:6/61"}));
}

TEST_F(PassesTest, mouse_enter_and_leave_fire_once_per_change)
{
    FakeInstance* f = world.Add(1, 0, 0, 0, 50, 50);
    world.Listen(0, EVENT_MOUSE, 10);
    world.Listen(0, EVENT_MOUSE, 11);
    IO_OnMouseMove(10, 10);
    Step();
    EXPECT_EQ(Run(HandleMouse), (Trace{"1:6/10"}));
    EXPECT_EQ(f->mouseOver, 1 | 4 | 8);   // new state 1, changed from 2
    Step();
    EXPECT_EQ(Run(HandleMouse), Trace{});   // listed twice, updated once: no change
    EXPECT_EQ(f->mouseOver, 1);
    IO_OnMouseMove(80, 80);
    Step();
    EXPECT_EQ(Run(HandleMouse), (Trace{"1:6/11"}));
    // Still outside the box: leaving was reported in the step before and must not repeat.
    Step();
    EXPECT_EQ(Run(HandleMouse), Trace{});
}

TEST_F(PassesTest, passes_without_a_world_perform_nothing)
{
    g_InputWorld = InputWorld{};
    // Real input is pending, so an empty trace shows that the passes cope with an empty world, not
    // that they had nothing to do.
    IO_OnKeyDown(65, false);
    IO_OnMouseDown(1, 0, 0);
    Step();
    HandleKeyboard();
    HandleMouse();
    EXPECT_TRUE(world.trace.empty());
}

}  // namespace
