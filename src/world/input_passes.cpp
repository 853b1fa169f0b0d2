/*
 * Turns the input state of a step into object events. Each pass looks up the objects listed for an
 * event type and number, walks their instances and performs the event, reaching the game world
 * only through the function table g_InputWorld. A serial taken from the pass counter limits a walk
 * to instances whose stamp is not newer. HandleMouse refreshes the shared room position before its
 * first hit test, while Joystick_Poll reads the joysticks directly and relies on the presence bits
 * in g_JoystickFlags.
 */
#include "world/input_passes.h"
#include "net/profiler.h"
#include "graphics/view_map.h"
#include "platform/pads.h"
#include "world/input_state.h"

// Starts with the request bit set, so the first poll looks for joysticks before it concludes that
// there are none.
uint32_t g_JoystickFlags = JOYSTICK_REDETECT;

namespace {

int32_t s_mouseX = 0, s_mouseY = 0, s_previousMouseX = 0, s_previousMouseY = 0;

// Covers only the entries that the event walks call. The point test and the mouse-over state are
// checked where they are used.
bool WorldReady()
{
    const InputWorld& w = g_InputWorld;
    return w.listedObjects && w.forEachOwnInstance && w.takePassSerial && w.creationStamp && w.isActive && w.perform;
}

// Visits every instance listed for (type, number) under the visiting rule of the step's
// passes: destroyed, deactivated and newer instances are skipped.
template <typename Act> void VisitListed(int32_t type, int32_t number, uint64_t serial, Act&& act)
{
    const int32_t* objects = nullptr;
    int32_t count = g_InputWorld.listedObjects(type, number, &objects);
    struct Context {
        // The visitor is a plain function pointer and cannot capture, so the serial and the action
        // travel through the context pointer.
        uint64_t serial;
        Act* act;
    } context{serial, &act};
    for (int32_t i = 0; i < count;) {
        // Copied before the visit, because an event may rebuild the list and the place must then
        // be found again from the object itself.
        const int32_t object = objects[i];
        g_InputWorld.forEachOwnInstance(
            object,
            [](CInstance* instance, void* raw) {
                auto* c = static_cast<Context*>(raw);
                // A stamp equal to the serial still passes: with serial 7, stamp 7 is visited and
                // stamp 8 is skipped. EnterAndLeave depends on this, as it stamps instances with
                // its own serial.
                if (!g_InputWorld.isActive(instance) || *g_InputWorld.creationStamp(instance) > c->serial) return;
                (*c->act)(instance);
            },
            &context);
        // The events may have rebuilt the lists, and moved this one.
        count = g_InputWorld.listedObjects(type, number, &objects);
        i = ObjectList_Next(objects, count, i, object);
    }
}

// One event for every eligible instance: both self and other.
void PerformListed(int32_t type, int32_t number)
{
    if (!WorldReady()) return;
    uint64_t serial = g_InputWorld.takePassSerial();
    VisitListed(type, number, serial, [&](CInstance* instance) {
        g_InputWorld.perform(instance, instance, type, number);
    });
}

bool MouseOn(CInstance* instance)
{
    // Without a point test no instance counts as under the mouse.
    return g_InputWorld.collisionPoint && g_InputWorld.collisionPoint(instance, float(s_mouseX), float(s_mouseY));
}

// The instance routine: only instances under the mouse point.
void PerformUnderMouse(int32_t number)
{
    if (!WorldReady()) return;
    uint64_t serial = g_InputWorld.takePassSerial();
    VisitListed(EVENT_MOUSE, number, serial, [&](CInstance* instance) {
        // The test runs just before each instance's own event, so an instance moved by an earlier
        // event is tested where it stands now.
        if (MouseOn(instance)) g_InputWorld.perform(instance, instance, EVENT_MOUSE, number);
    });
}

void PerformGlobal(int32_t number) { PerformListed(EVENT_MOUSE, number); }

// Works in two phases: first the mouse-over state of the listed instances is brought up to date
// with no events performed, then the enter events (10) and the leave events (11) run from the
// stored states.
void EnterAndLeave()
{
    if (!WorldReady() || !g_InputWorld.mouseOverState) return;
    uint64_t s1 = g_InputWorld.takePassSerial();
    for (int32_t number : {10, 11}) {
        const int32_t* objects = nullptr;
        int32_t count = g_InputWorld.listedObjects(EVENT_MOUSE, number, &objects);
        for (int32_t i = 0; i < count; ++i) {
            g_InputWorld.forEachOwnInstance(
                objects[i],
                [](CInstance* instance, void* raw) {
                    uint64_t s = *static_cast<uint64_t*>(raw);
                    uint64_t& stamp = *g_InputWorld.creationStamp(instance);
                    // Unlike the other walks this one also skips an equal stamp. With serial 9, an
                    // instance stamped 5 is updated and marked 9, and meeting it again under the
                    // second number does nothing.
                    if (!g_InputWorld.isActive(instance) || stamp >= s) return;
                    // The stamp doubles as a mark: an instance listed under both numbers is
                    // updated once.
                    stamp = s;
                    int32_t now = MouseOn(instance) ? 1 : 2;
                    int32_t& state = *g_InputWorld.mouseOverState(instance);
                    // The low two bits hold the present state, 1 for over and 2 for not over; the
                    // two above them mark which of those bits changed. From off to over: (1 ^ 2)
                    // << 2 | 1 = 13. Staying over gives 1, with no change marked.
                    state = ((now ^ (state & 3)) << 2) | now;
                },
                &s1);
        }
    }
    uint64_t s2 = g_InputWorld.takePassSerial();
    VisitListed(EVENT_MOUSE, 10, s2, [](CInstance* instance) {
        int32_t state = *g_InputWorld.mouseOverState(instance);
        // Bit 4 says that "over" changed and bit 1 that it holds now, so 13 performs the enter
        // event and 1 does not.
        if ((state & 4) && (state & 1)) g_InputWorld.perform(instance, instance, EVENT_MOUSE, 10);
    });
    uint64_t s3 = g_InputWorld.takePassSerial();
    VisitListed(EVENT_MOUSE, 11, s3, [](CInstance* instance) {
        int32_t state = *g_InputWorld.mouseOverState(instance);
        // The mirror case: from over to off gives (2 ^ 1) << 2 | 2 = 14, which has both 8 and 2
        // set.
        if ((state & 8) && (state & 2)) g_InputWorld.perform(instance, instance, EVENT_MOUSE, 11);
    });
}

// Joystick axis thresholds of the classic joysticks (not symmetric around the centre).
constexpr uint32_t AXIS_LOW = 20000, AXIS_HIGH = 44000;

// Performs the events on every poll while a direction or button is held, not just on the change.
// The axes are tested separately, so a diagonal performs two direction events; values of exactly
// 20000 or 44000 perform none.
void PollJoystick(int id, int32_t firstDirection, int32_t firstButton)
{
    platform::JoystickPosition p;
    if (!platform::Joystick_GetPosition(id, &p)) return;
    if (p.x < AXIS_LOW) PerformGlobal(firstDirection);
    if (p.x > AXIS_HIGH) PerformGlobal(firstDirection + 1);
    if (p.y < AXIS_LOW) PerformGlobal(firstDirection + 2);
    if (p.y > AXIS_HIGH) PerformGlobal(firstDirection + 3);
    for (int n = 1; n <= 8; ++n)
        if (p.buttons & (1u << (n - 1))) PerformGlobal(firstButton + n);
}

}  // namespace

void HandleKeyboard()
{
    bool anyDown = false, anyPressed = false, anyReleased = false;
    // Codes 0 and 1 are the "no key" and "any key" events and 2 to 7 the mouse buttons' codes;
    // every other code up to 255 has its own events.
    for (int32_t k = 8; k < IO_KEY_COUNT; ++k) {
        // A key that went down and up between two steps is no longer down but still marked
        // pressed, and so gets its Keyboard event too.
        if (IO_KeyCheck(k) || IO_KeyCheckPressed(k)) {
            PerformListed(EVENT_KEYBOARD, k);
            anyDown = true;
            // Read again after the Keyboard event, which may have cleared the key; the press event
            // is then left out.
            if (IO_KeyCheckPressed(k)) {
                PerformListed(EVENT_KEYPRESS, k);
                anyPressed = true;
            }
        }
        if (IO_KeyCheckReleased(k)) {
            PerformListed(EVENT_KEYRELEASE, k);
            anyReleased = true;
        }
    }
    // Each type ends with exactly one of its two summary events, chosen by what the loop saw even
    // if an event has cleared the keys since.
    PerformListed(EVENT_KEYBOARD, anyDown ? 1 : 0);
    PerformListed(EVENT_KEYPRESS, anyPressed ? 1 : 0);
    PerformListed(EVENT_KEYRELEASE, anyReleased ? 1 : 0);
}

void HandleMouse()
{
    ProfilerScope section(PROFILE_ENGINE, PROF_HANDLE_MOUSE);
    s_previousMouseX = s_mouseX;
    s_previousMouseY = s_mouseY;
    // Has to come before the button events, whose hit tests use this position.
    Mouse_GetRoomPosition(0, &s_mouseX, &s_mouseY);
    bool anyDown = false;
    for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) {
        if (IO_MouseCheck(b, 0) || IO_MouseCheckPressed(b, 0)) {
            // Button 1 performs event 0 for instances under the mouse and 50 for every listed one.
            PerformUnderMouse(b - 1);
            PerformGlobal(49 + b);
            anyDown = true;
        }
    }
    // Event 3 is the "no button" case and goes only to instances under the mouse.
    if (!anyDown) PerformUnderMouse(3);
    for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) {
        if (!IO_MouseCheckPressed(b, 0)) continue;
        PerformUnderMouse(b + 3);
        // Performed once for each pressed button, so two buttons in one step perform it twice.
        // Button 1 also gives 4 under the mouse and 53 globally.
        PerformGlobal(12);
        PerformGlobal(52 + b);
    }
    for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) {
        if (!IO_MouseCheckReleased(b, 0)) continue;
        // Button 1 gives 7 under the mouse and 56 globally.
        PerformUnderMouse(b + 6);
        PerformGlobal(13);
        PerformGlobal(55 + b);
    }
    EnterAndLeave();
    if (IO_WheelUp(0)) PerformGlobal(60);
    if (IO_WheelDown(0)) PerformGlobal(61);
}

void HandleMouse_Position(int32_t* x, int32_t* y, int32_t* previousX, int32_t* previousY)
{
    *x = s_mouseX;
    *y = s_mouseY;
    *previousX = s_previousMouseX;
    *previousY = s_previousMouseY;
}

void Joystick_Detect()
{
    platform::JoystickPosition p;
    // Replaces the two presence bits and keeps the rest of the flags.
    uint32_t flags = g_JoystickFlags & ~3u;
    if (platform::Joystick_GetPosition(0, &p)) flags |= 1;
    if (platform::Joystick_GetPosition(1, &p)) flags |= 2;
    g_JoystickFlags = flags;
}

void Joystick_Poll()
{
    if (g_JoystickFlags & JOYSTICK_REDETECT) {
        // Joystick_Detect keeps this bit, so without clearing it here detection would run on every
        // poll.
        g_JoystickFlags &= ~JOYSTICK_REDETECT;
        Joystick_Detect();
    }
    if (g_JoystickFlags == 0) return;
    // The first joystick uses events 16 to 19 for directions and 21 to 28 for buttons, the second
    // 31 to 34 and 36 to 43.
    if (g_JoystickFlags & 1) PollJoystick(0, 16, 20);
    if (g_JoystickFlags & 2) PollJoystick(1, 31, 35);
}
