/*
 * Pins the exact text produced for pairs of event type and number, for key codes, and for
 * collisions, where the other object's name comes from a callback that the caller installs. The
 * callback is shared state, so the test that sets it also clears it.
 */
#include <gtest/gtest.h>
#include "core/event_names.h"
#include <string>

struct DescriptionCase {
    int type, number;
    const char* text;
};

TEST(EventNames, descriptions)
{
    // Some numbers are shifted before they are shown: type 7 with number 12 reads as User Defined
    // 2, and type 10 with number 96 as Keypad-0. Types 11 and -1 lie on either side of the known
    // range.
    const DescriptionCase cases[] = {
        {0, 0, "Create Event"},
        {1, 3, "Destroy Event"},
        {2, 11, "Alarm Event for alarm 11"},
        {3, 1, " Step Event1"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 48, "Keyboard Event for 0-key Key"},
        {5, 200, "Keyboard Event for <unknown> Key"},
        {5, 27, "Keyboard Event for <Escape> Key"},
        {9, 112, "Key Press Event for F1 Key"},
        {10, 123, "Key Release Event for F12 Key"},
        {10, 96, "Key Release Event for Keypad-0 Key"},
        {9, 105, "Key Press Event for Keypad-9 Key"},
        {9, 106, "Key Press Event for Keypad * Key"},
        {6, 0, "Mouse Event for Left Button"},
        {6, 28, "Mouse Event for Joystick 1 Button 8"},
        {6, 20, "Mouse Event for <unknown>"},
        {6, 61, "Mouse Event for Mouse Wheel Down"},
        {7, 12, "Other Event: User Defined 2"},
        {7, 58, "Other Event: Animation Update"},
        {7, 59, "Other Event: <unknown>"},
        {7, 62, "Async Event: HTTP"},
        {7, 64, "Async Event: <unknown>"},
        {7, 75, "Async Event: System Event"},
        {8, 64, "Draw Event"},
        {11, 0, "<Unknown Event>"},
        {-1, 0, "<Unknown Event>"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Event_GetDescription(c.type, c.number), c.text) << c.type << "/" << c.number;
}

TEST(EventNames, collision_event_names_the_other_object)
{
    // With no namer installed the object shows as undefined.
    EXPECT_STREQ(Event_GetDescription(4, 2), "Collision Event with <undefined>");
    Event_SetObjectNamer([](int32_t index) { return index == 2 ? "obj_player" : "<undefined>"; });
    EXPECT_STREQ(Event_GetDescription(4, 2), "Collision Event with obj_player");
    // The namer would otherwise stay in place for tests that run later.
    Event_SetObjectNamer(nullptr);
}

TEST(EventNames, key_name_edges)
{
    EXPECT_STREQ(Event_KeyName(0), "<no key>");
    EXPECT_STREQ(Event_KeyName(90), "Z-key");
    // 90 is Z, so 91 is the first code past the letters; likewise 124 follows F12 at 123.
    EXPECT_STREQ(Event_KeyName(91), "<unknown>");
    EXPECT_STREQ(Event_KeyName(124), "<unknown>");
    EXPECT_STREQ(Event_KeyName(-5), "<unknown>");
}
