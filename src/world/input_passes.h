// The input event passes of the game step: keyboard (Keyboard, Key Press, Key Release), mouse
// (buttons, Mouse Enter/Leave, wheel) and the two classic joysticks, turning the step's input
// state into object events.
#pragma once
#include <cstdint>
#include "world/object.h"

struct CInstance;

// The event tables of the running game as the passes need them: by default the object lists,
// the objects' own-instance lists and event dispatch; tests put a world of their own here. A
// null entry means that part of the world is absent, and the passes then perform nothing.
struct InputWorld {
    // The objects listed for (type, number), in order; returns their count.
    int32_t (*listedObjects)(int32_t type, int32_t number, const int32_t** objects);
    // Walks an object's own instances from the first, reading the next before visiting.
    void (*forEachOwnInstance)(int32_t objectIndex, void (*visit)(CInstance* instance, void* context),
                               void* context);
    // Takes S = the pass counter and advances the counter.
    uint64_t (*takePassSerial)();
    uint64_t* (*creationStamp)(CInstance* instance);
    int32_t* (*mouseOverState)(CInstance* instance);
    bool (*isActive)(CInstance* instance);   // neither destroyed nor deactivated
    // The instance's point test (precise checking on).
    bool (*collisionPoint)(CInstance* instance, float x, float y);
    void (*perform)(CInstance* self, CInstance* other, int32_t type, int32_t number);
};
extern InputWorld g_InputWorld;

// The world's own wiring (the object lists, own-instance lists and event dispatch).
extern const InputWorld g_DefaultInputWorld;

void HandleKeyboard();
void HandleMouse();
void Joystick_Poll();
void Joystick_Detect();
// The mouse's room position as the mouse pass last read it.
void HandleMouse_Position(int32_t* x, int32_t* y, int32_t* previousX, int32_t* previousY);

// Joystick presence bits: bit 0 joystick 1, bit 1 joystick 2, bit 16 re-detection asked for.
constexpr uint32_t JOYSTICK_REDETECT = 0x10000;
extern uint32_t g_JoystickFlags;

