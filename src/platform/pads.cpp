/*
 * Keeps up to four SDL game controllers open in fixed slots and up to two plain joysticks open by
 * id, and converts their SDL readings to the ranges of the pad and joystick structures. Pads_Init
 * has to succeed first; before that the queries answer as if nothing were attached. Pads_Refresh
 * alone fills and frees slots, so a newly plugged controller shows up in Pads_GetState after the
 * next refresh. The joystick calls need no refresh, since each one checks and reopens its own
 * handle. Handles and the started flag are shared by all these functions without a lock.
 */
#include "platform/pads.h"
#include <SDL.h>

namespace platform {

namespace {

constexpr int SLOTS = 4;
// A null entry is a free slot; a controller keeps its index for as long as it stays attached.
SDL_GameController* s_slots[SLOTS] = {};
// Indexed by joystick id and opened on first use by OpenJoystick.
SDL_Joystick* s_joysticks[2] = {};
bool s_started = false;

// The controller library's button bits (d-pad, start, back, sticks, shoulders, A, B, X, Y).
constexpr struct {
    SDL_GameControllerButton button;
    // Bits 10 and 11 have no entry, so they stay 0 in the button word.
    int bit;
} s_buttonBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0},        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 2},      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 3},
    {SDL_CONTROLLER_BUTTON_START, 4},          {SDL_CONTROLLER_BUTTON_BACK, 5},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 6},      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 7},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 8},   {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 9},
    {SDL_CONTROLLER_BUTTON_A, 12},             {SDL_CONTROLLER_BUTTON_B, 13},
    {SDL_CONTROLLER_BUTTON_X, 14},             {SDL_CONTROLLER_BUTTON_Y, 15},
};

// Compares instance ids, which stay with a device while it is attached; device indexes shift when
// another one leaves. Without this test a refresh would open the same controller into a second
// slot.
bool InSlots(SDL_JoystickID id)
{
    for (SDL_GameController* c : s_slots)
        if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return true;
    return false;
}

// SDL triggers run 0..32767; the pads' triggers 0..255.
uint8_t Trigger(int16_t value) { return value <= 0 ? 0 : uint8_t((int32_t(value) * 255 + 16383) / 32767); }

// SDL's y axis grows downwards. -32768 has no positive counterpart in 16 bits, so it becomes
// 32767; 32767 becomes -32767.
int16_t FlipY(int16_t value) { return value == -32768 ? int16_t(32767) : int16_t(-value); }

// Shifts the signed axis to 0..65535: -32768 gives 0, 0 gives 32768 and 32767 gives 65535.
uint32_t Position(int16_t axis) { return uint32_t(int32_t(axis) + 32768); }

SDL_Joystick* OpenJoystick(int id)
{
    if (!s_started || id < 0 || id > 1) return nullptr;
    // A reference, so closing and reopening below change the table entry itself.
    SDL_Joystick*& j = s_joysticks[id];
    // Removing a joystick renumbers the others: the handle must still be the id-th joystick.
    bool stale = j && (!SDL_JoystickGetAttached(j) || id >= SDL_NumJoysticks() ||
                       SDL_JoystickGetDeviceInstanceID(id) != SDL_JoystickInstanceID(j));
    if (stale) {
        SDL_JoystickClose(j);
        j = nullptr;
    }
    if (!j && id < SDL_NumJoysticks()) j = SDL_JoystickOpen(id);
    // Polls the device now, so the caller's reads are current even if no SDL events were pumped.
    if (j) SDL_JoystickUpdate();
    return j;
}

}  // namespace

// Repeated calls are harmless, and after a failure the flag stays false, so a later call tries
// again.
bool Pads_Init()
{
    if (s_started) return true;
    // Pads are read whether or not the window has the focus, as the controller library does.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    s_started = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    return s_started;
}

// Handles are closed while the subsystems still run, and the entries are cleared so that a later
// Pads_Init starts with empty tables.
void Pads_Quit()
{
    if (!s_started) return;
    for (SDL_GameController*& c : s_slots) {
        if (c) SDL_GameControllerClose(c);
        c = nullptr;
    }
    for (SDL_Joystick*& j : s_joysticks) {
        if (j) SDL_JoystickClose(j);
        j = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    s_started = false;
}

bool Pads_Available() { return s_started; }

void Pads_Refresh()
{
    if (!s_started) return;
    SDL_JoystickUpdate();
    // Departed controllers go first, so their slots are free for the loop below.
    for (SDL_GameController*& c : s_slots) {
        if (c && !SDL_GameControllerGetAttached(c)) {
            SDL_GameControllerClose(c);
            c = nullptr;
        }
    }
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Skips joysticks for which SDL has no controller mapping and those already holding a
        // slot.
        if (!SDL_IsGameController(i) || InSlots(SDL_JoystickGetDeviceInstanceID(i))) continue;
        // The lowest free slot is taken. With all four in use the controller stays unopened until
        // a later refresh finds room.
        for (SDL_GameController*& c : s_slots) {
            if (c) continue;
            c = SDL_GameControllerOpen(i);
            break;
        }
    }
}

bool Pads_GetState(int slot, PadState* out)
{
    if (!s_started || slot < 0 || slot >= SLOTS) return false;
    SDL_GameController* c = s_slots[slot];
    if (!c || !SDL_GameControllerGetAttached(c)) return false;
    SDL_GameControllerUpdate();
    *out = PadState{};
    // Start and A held together give bits 4 and 12, a word of 0x1010.
    for (const auto& b : s_buttonBits)
        if (SDL_GameControllerGetButton(c, b.button)) out->buttons |= uint16_t(1u << b.bit);
    out->leftTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    out->rightTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    out->leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    out->leftY = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    out->rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    out->rightY = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

// Left drives the low-frequency motor and right the high-frequency one. The 100 is in
// milliseconds, so rumble dies down by itself if the calls stop.
void Pads_SetVibration(int slot, uint16_t left, uint16_t right)
{
    if (!s_started || slot < 0 || slot >= SLOTS || !s_slots[slot]) return;
    // Held until the next poll sends the levels again.
    SDL_GameControllerRumble(s_slots[slot], left, right, 100);
}

std::string Pads_Description(int slot)
{
    if (!s_started || slot < 0 || slot >= SLOTS || !s_slots[slot]) return {};
    const char* name = SDL_GameControllerName(s_slots[slot]);
    return name ? name : "";
}

int32_t Pads_ControllerId(int slot)
{
    if (!s_started || slot < 0 || slot >= SLOTS || !s_slots[slot]) return -1;
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(s_slots[slot]));
}

bool Joystick_GetCaps(int id, JoystickCaps* out)
{
    SDL_Joystick* j = OpenJoystick(id);
    if (!j) return false;
    const char* name = SDL_JoystickName(j);
    out->name = name ? name : "";
    out->axes = SDL_JoystickNumAxes(j);
    out->buttons = SDL_JoystickNumButtons(j);
    out->flags = 0;
    // Axes beyond x and y each have a flag: a stick with four axes gets HASZ and HASR, 0x03.
    if (out->axes > 2) out->flags |= JOYCAPS_HASZ;
    if (out->axes > 3) out->flags |= JOYCAPS_HASR;
    if (out->axes > 4) out->flags |= JOYCAPS_HASU;
    if (out->axes > 5) out->flags |= JOYCAPS_HASV;
    if (SDL_JoystickNumHats(j) > 0) out->flags |= JOYCAPS_HASPOV;
    return true;
}

bool Joystick_GetPosition(int id, JoystickPosition* out)
{
    SDL_Joystick* j = OpenJoystick(id);
    if (!j) return false;
    *out = JoystickPosition{};
    // SDL's axis order mapped to the fields; an axis the device lacks keeps the default 32767, and
    // axes past the sixth are ignored.
    uint32_t* axes[6] = {&out->x, &out->y, &out->z, &out->r, &out->u, &out->v};
    int axisCount = SDL_JoystickNumAxes(j);
    for (int i = 0; i < 6 && i < axisCount; ++i) *axes[i] = Position(SDL_JoystickGetAxis(j, i));
    int buttonCount = SDL_JoystickNumButtons(j);
    // Stops at 32 buttons, the width of the word being shifted into.
    for (int b = 0; b < 32 && b < buttonCount; ++b)
        if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
    if (SDL_JoystickNumHats(j) > 0) {
        // Only the first hat counts. Angles run clockwise from up, 4500 for each eighth of a turn.
        switch (SDL_JoystickGetHat(j, 0)) {
        case SDL_HAT_UP: out->pov = 0; break;
        case SDL_HAT_RIGHTUP: out->pov = 4500; break;
        case SDL_HAT_RIGHT: out->pov = 9000; break;
        case SDL_HAT_RIGHTDOWN: out->pov = 13500; break;
        case SDL_HAT_DOWN: out->pov = 18000; break;
        case SDL_HAT_LEFTDOWN: out->pov = 22500; break;
        case SDL_HAT_LEFT: out->pov = 27000; break;
        case SDL_HAT_LEFTUP: out->pov = 31500; break;
        default: out->pov = 65535; break;
        }
    }
    return true;
}

}  // namespace platform
