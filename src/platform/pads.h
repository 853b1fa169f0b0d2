// Game controllers and joysticks through SDL: four controller slots read like the pads of the
// original controller library, and the two classic joysticks read like the multimedia
// joystick calls (positions 0..65535, a button word, a point-of-view angle in hundredths).
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// False when SDL's joystick and controller layer cannot start.
bool Pads_Init();
void Pads_Quit();
bool Pads_Available();

struct PadState {
    uint16_t buttons;                 // bit per button, the controller library's order
    uint8_t leftTrigger, rightTrigger;
    int16_t leftX, leftY, rightX, rightY;   // y up is positive
};
// Opens newly attached controllers into free slots and closes slots whose controller left.
void Pads_Refresh();
// False when no controller answers in the slot.
bool Pads_GetState(int slot, PadState* out);
void Pads_SetVibration(int slot, uint16_t left, uint16_t right);
// The description of the slot's controller; empty when none.
std::string Pads_Description(int slot);
// Which controller holds the slot (an id no other controller gets while this one stays
// attached); -1 when none. A slot freed by one controller can be refilled by another in the
// same refresh.
int32_t Pads_ControllerId(int slot);

// Joystick flags of the capability word.
constexpr uint32_t JOYCAPS_HASZ = 0x01, JOYCAPS_HASR = 0x02, JOYCAPS_HASU = 0x04, JOYCAPS_HASV = 0x08,
                   JOYCAPS_HASPOV = 0x10;
struct JoystickCaps {
    std::string name;
    int32_t axes = 0, buttons = 0;
    uint32_t flags = 0;
};
struct JoystickPosition {
    uint32_t x = 32767, y = 32767, z = 32767, r = 32767, u = 32767, v = 32767;
    uint32_t buttons = 0;
    uint32_t pov = 65535;             // hundredths of a degree; 65535 centred
};
// Joystick ids 0 and 1: the first two joysticks that are attached. False when none answers.
bool Joystick_GetCaps(int id, JoystickCaps* out);
bool Joystick_GetPosition(int id, JoystickPosition* out);

}  // namespace platform
