/*
 * Turns the arguments of an action into a change to an instance, the room or g_Run, or into the
 * answer to a test. The keypad move and object creation pass values through Action_Relative, which
 * reads the shared g_ArgumentRelative flag, so that flag must be right before the call. Random
 * creation picks an object and leaves the rest to Action_CreateObject. The health bar takes its
 * colours from a code table and its length from g_Run.health, while the lives and health setters
 * write g_Run and raise an event on the way down through zero.
 */
#include "world/actions.h"
#include "core/random.h"
#include "core/value_convert.h"
#include "graphics/draw.h"
#include "world/error_report.h"
#include "world/object.h"
#include "world/event_dispatch.h"
#include "world/input_state.h"
#include "world/instance.h"
#include "world/instance_commands.h"
#include "world/motion.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/run_globals.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

// With the flag set, a value of 5 on a current 20 gives 25; without it the result is 5.
float Action_Relative(float value, float current) { return g_ArgumentRelative ? value + current : value; }

void Action_Move(CInstance* self, const char* directions, float speed)
{
    // The exact length matters because the random position below indexes all nine characters.
    if (!directions || strlen(directions) != 9) {
        Error_Report("Wrong argument to action_move().", false);
        return;
    }
    // Without at least one '1' the loop below would never end.
    if (!strchr(directions, '1') || !self) return;
    Instance_SetSpeed(self, Action_Relative(speed, self->speed));
    int position;
    do {
        // Draws again until a marked key comes up: "000000011" can only end at position 7 or 8,
        // which is 90 or 45 degrees.
        position = int(Random_Int(9));
    } while (directions[position] != '1');
    // The keypad from the bottom row up; the middle key stops.
    static const float kAngles[9] = {225, 270, 315, 180, -1, 0, 135, 90, 45};
    // The -1 in the table is only a placeholder; this branch keeps it from being used as a
    // direction.
    if (position == 4) {
        Instance_SetDirection(self, 0);
        Instance_SetSpeed(self, 0);
    } else {
        Instance_SetDirection(self, kAngles[position]);
    }
}

void Action_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap)
{
    if (self) Motion_MoveRandom(self, hsnap, vsnap, 99);
}

double Action_CompareValues(const RValue& a, const RValue& b, int32_t operation)
{
    if (Value_Kind(a) != Value_Kind(b)) {
        Error_Report("Cannot compare arguments.", false);
        return 0;
    }
    double difference;
    if (Value_Kind(a) == VALUE_STRING) {
        // Two references to the same string, or two null ones, are equal without looking at the
        // text. If just one side lacks text the difference is 1, so it counts as greater whichever
        // side that is.
        if (a.str == b.str) difference = 0;
        else if (!a.str || !b.str || !a.str->text || !b.str->text) difference = 1;
        else {
            int c = strcmp(a.str->text, b.str->text);   // compares as unsigned characters
            difference = c < 0 ? -1 : c > 0 ? 1 : 0;
        }
    } else {
        difference = Value_ToRealOrBool(a) - Value_ToRealOrBool(b);
    }
    // A NaN difference fails each of these tests, equality included, so the result is then 0.
    switch (operation) {
    case 1: return difference < 0;
    case 2: return difference > 0;
    case 3: return difference <= 0;
    case 4: return difference >= 0;
    default: return difference == 0;
    }
}

void Action_CreateObject(CInstance* self, int32_t object, float x, float y, bool motion, float speed,
                         float direction)
{
    if (!Object_Exists(object)) {
        char text[96];
        snprintf(text, sizeof text, "Creating instance for non-existing object: %d", object);
        Error_Report(text, false);
        return;
    }
    // Without a calling instance there is nothing to be relative to, so x and y are taken as room
    // positions even when the relative flag is set.
    if (self) {
        x = Action_Relative(x, self->x);
        y = Action_Relative(y, self->y);
    }
    if (!CurrentRoom) return;
    CInstance* instance = CurrentRoom->CreateInstance(x, y, object);
    if (motion) {
        Instance_SetSpeed(instance, speed);
        Instance_SetDirection(instance, direction);
    }
    // Runs after the motion is set, so the Create event sees that speed and direction and may
    // replace them. createDone is set only once the event has returned.
    Event_Perform(instance, instance, EVENT_CREATE, 0);
    instance->createDone = true;
}

void Action_CreateObjectRandom(CInstance* self, const int32_t objects[4], float x, float y)
{
    // At least one existing object is needed for the redraw loop below to end. An object listed
    // twice has two of the four places, and so twice the chance.
    bool any = false;
    for (int i = 0; i < 4; ++i) any = any || Object_Exists(objects[i]);
    if (!any) return;
    int32_t chosen;
    do {
        chosen = objects[Random_Int(4)];
    } while (!Object_Exists(chosen));
    Action_CreateObject(self, chosen, x, y, false, 0, 0);
}

void Action_KillObject(CInstance* self) { Command_InstanceDestroy(self); }

bool Action_IfDice(double sides)
{
    // A text argument that reads as no number (NaN) counts as no die, like a NaN real does.
    if (!(sides > 1)) return true;
    // Works in thousandths so that fractional sides count: 6 sides give a range of 6000, of which
    // the draws 0 to 1000 succeed, about one in six. Huge or infinite values are clamped first,
    // since converting them to int32_t would be undefined.
    double scaled = std::round(sides * 1000);
    int32_t range = scaled >= 2147483647.0 ? INT32_MAX : int32_t(scaled);
    return Random_Int(range) < 1001;
}

bool Action_IfAligned(CInstance* self, double hsnap, double vsnap) { return self && Motion_PlaceSnapped(self, hsnap, vsnap); }

bool Action_IfMouse(int32_t button)
{
    // A button counts while it is held and also when it has just been released. Codes outside 1 to
    // 3 ask instead whether IO_MouseButton reports 0.
    if (button >= 1 && button <= 3) return IO_MouseCheck(button, 0) || IO_MouseCheckReleased(button, 0);
    return IO_MouseButton(0) == 0;
}

bool Action_Test(double value, double against, int32_t operation)
{
    // Unlike Action_CompareValues, codes 3 and 4 have no meaning of their own here and test for
    // equality.
    if (operation == 1) return value < against;
    if (operation == 2) return value > against;
    return value == against;
}

bool Action_IfNumber(int32_t object, double number, int32_t operation)
{
    // The count is the left side: 3 instances against 5 with operation 1 is true.
    return Action_Test(double(Instance_Count(object)), number, operation);
}

HealthColours Action_HealthColours(int32_t backgroundCode, int32_t barCode)
{
    // Colour constants, 0xBBGGRR.
    enum : uint32_t {
        BLACK = 0, GRAY = 8421504, WHITE = 16777215, SILVER = 12632256, MAROON = 128, GREEN = 32768,
        OLIVE = 32896, NAVY = 8388608, PURPLE = 8388736, TEAL = 8421376, RED = 255, LIME = 65280,
        YELLOW = 65535, BLUE = 16711680, FUCHSIA = 16711935, AQUA = 16776960
    };
    // The two tables are offset by one from code 2 on: code 4 is a white background but a silver
    // bar, and white for the bar is code 5. Codes outside the tables give black.
    static const uint32_t kBackground[18] = {BLACK, BLACK, GRAY, SILVER, WHITE, MAROON, GREEN, OLIVE, NAVY,
                                             PURPLE, TEAL, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, BLACK};
    // Codes 2 and up draw the whole bar in one colour.
    static const uint32_t kBar[18] = {0, 0, BLACK, GRAY, SILVER, WHITE, MAROON, GREEN, OLIVE,
                                      NAVY, PURPLE, TEAL, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA};
    HealthColours c;
    c.background = backgroundCode >= 0 && backgroundCode < 18 ? kBackground[backgroundCode] : BLACK;
    if (barCode == 0) {
        c.minimum = RED, c.middle = YELLOW, c.maximum = LIME;
    } else if (barCode == 1) {
        c.minimum = BLACK, c.middle = GRAY, c.maximum = WHITE;
    } else {
        uint32_t one = barCode >= 2 && barCode < 18 ? kBar[barCode] : BLACK;
        c.minimum = c.middle = c.maximum = one;
    }
    return c;
}

void Action_DrawHealth(float x1, float y1, float x2, float y2, int32_t backgroundCode, int32_t barCode)
{
    HealthColours c = Action_HealthColours(backgroundCode, barCode);
    // Background code 0 still maps to black, but the flag passed here is then false.
    Draw_Healthbar(x1, y1, x2, y2, float(g_Run.health), c.background, c.minimum, c.middle, c.maximum, 0,
                   backgroundCode > 0, true);
}

void Action_SetLives(int32_t lives)
{
    int32_t before = g_Run.lives;
    g_Run.lives = lives;
    // Only the step from above zero to zero or below raises the event: 3 to 0 does, 0 to -1 does
    // not. The new value is stored first, so the event's code reads it and may set lives again.
    if (before > 0 && lives <= 0) Event_PerformAll(EVENT_OTHER, 6);
}

void Action_SetHealth(double health)
{
    double before = g_Run.health;
    g_Run.health = health;
    if (before > 0 && health <= 0) Event_PerformAll(EVENT_OTHER, 9);
}

bool Action_WebAddressAllowed(const char* address)
{
    if (!address) return false;
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        size_t n = strlen(scheme);
        if (strncasecmp(address, scheme, n) == 0 && address[n]) return true;
    }
    return false;
}
