// The keyboard, mouse and joystick built-ins: read the arguments, call the input layer, set
// the result.
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "platform/main_window.h"
#include "platform/messages.h"
#include "platform/pads.h"
#include "platform/virtual_key_codes.h"
#include "world/input_state.h"
#include "world/input_wait.h"
#include <SDL.h>
#include <cmath>

namespace {

// The handlers share this signature. Both instance parameters stay unnamed because no handler here
// uses them, and the bodies index args without looking at argc.
#define IN_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// Rounds to the nearest whole number, halves going to the even neighbour in the default rounding
// mode: 2.5 gives 2 and 3.5 gives 4. A value beyond the limits, or a NaN, fails the comparison and
// gives 0, since casting it to int64_t would be undefined.
int64_t Rounded(RValue* args, int index)
{
    double v = std::nearbyint(Arg_GetReal(args, index));
    return v > -9.2e18 && v < 9.2e18 ? int64_t(v) : 0;
}

void SetFlag(RValue& result, bool flag) { Value_SetReal(result, flag ? 1 : 0); }

int JoystickArg(RValue* args) { return Joystick_IdFromArgument(Arg_GetInt32(args, 0)); }

// Without SDL's video subsystem the modifier state is not asked for and the lock counts as off.
bool NumLockOn() { return SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetModState() & KMOD_NUM); }

// The lock reads as on only while the Num Lock key itself is not held down.
IN_BUILTIN(F_KeyboardGetNumlock) { SetFlag(result, NumLockOn() && !Window_KeyDownDirect(VK_NUMLOCK)); }

IN_BUILTIN(F_KeyboardSetNumlock)
{
    bool on = NumLockOn() && !Window_KeyDownDirect(VK_NUMLOCK);
    double wanted = Arg_GetReal(args, 0);
    // The argument is a yes/no value split at 0.5: 0.4 asks for off, 0.5 for on. When the state
    // already matches, no key is posted.
    if ((on && wanted < 0.5) || (!on && wanted >= 0.5)) {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetModState(SDL_Keymod(SDL_GetModState() ^ KMOD_NUM));
        // The down is paired with an up so that the synthetic key does not stay held.
        Window_PostSyntheticKey(VK_NUMLOCK, true);
        Window_PostSyntheticKey(VK_NUMLOCK, false);
    }
}

// The code is rounded rather than cut, so 65.7 presses key 66.
IN_BUILTIN(F_KeyboardKeyPress) { Window_PostSyntheticKey(int32_t(Rounded(args, 0)), true); }
IN_BUILTIN(F_KeyboardKeyRelease) { Window_PostSyntheticKey(int32_t(Rounded(args, 0)), false); }
// Asks the window layer directly instead of reading the flags latched for the step, so
// keyboard_clear and the key map's stored flags play no part here.
IN_BUILTIN(F_KeyboardCheckDirect) { SetFlag(result, Window_KeyDownDirect(Arg_GetInt32(args, 0))); }

// These three also take code 0 for "no key" and 1 for "any key", which the IO_CheckKey functions
// resolve over the whole key range.
IN_BUILTIN(F_KeyboardCheck) { SetFlag(result, IO_CheckKey(Arg_GetInt64(args, 0))); }
IN_BUILTIN(F_KeyboardCheckPressed) { SetFlag(result, IO_CheckKeyPressed(Arg_GetInt64(args, 0))); }
IN_BUILTIN(F_KeyboardCheckReleased) { SetFlag(result, IO_CheckKeyReleased(Arg_GetInt64(args, 0))); }
// The clears first take in what the window has queued, so that input already typed goes with
// them instead of arriving in the next step.
IN_BUILTIN(F_KeyboardClear)
{
    PumpMessages();
    IO_KeyClear(Arg_GetInt64(args, 0));
}
// The map is consulted when a key message arrives, so a change affects later messages and leaves
// flags already set as they are.
IN_BUILTIN(F_KeyboardSetMap) { IO_KeyMapSet(Arg_GetInt64(args, 0), Arg_GetInt32(args, 1)); }
IN_BUILTIN(F_KeyboardGetMap) { Value_SetReal(result, double(IO_KeyMapGet(Arg_GetInt64(args, 0)))); }
IN_BUILTIN(F_KeyboardUnsetMap) { IO_KeyMapReset(); }
IN_BUILTIN(F_IoClear)
{
    PumpMessages();
    IO_Clear();
}
IN_BUILTIN(F_KeyboardWait) { IO_KeyboardWait(); }
IN_BUILTIN(F_MouseWait) { IO_MouseWait(); }

// As with keys, two codes are special: 0 asks for no button and -1 for any. The mouse built-ins
// work on device 0, the one fed by window messages.
IN_BUILTIN(F_MouseCheckButton) { SetFlag(result, IO_CheckMouseButton(Arg_GetInt64(args, 0), 0)); }
IN_BUILTIN(F_MouseCheckButtonPressed) { SetFlag(result, IO_CheckMouseButtonPressed(Arg_GetInt64(args, 0), 0)); }
IN_BUILTIN(F_MouseCheckButtonReleased) { SetFlag(result, IO_CheckMouseButtonReleased(Rounded(args, 0), 0)); }
// mb_any (-1) clears every button.
IN_BUILTIN(F_MouseClear)
{
    int64_t button = Arg_GetInt64(args, 0);
    PumpMessages();
    if (button != -1) {
        IO_MouseClear(button, 0);
        return;
    }
    // IO_MouseClear ignores -1 as out of range, so the buttons have to be cleared one at a time.
    for (int64_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) IO_MouseClear(b, 0);
}
IN_BUILTIN(F_MouseWheelUp) { SetFlag(result, IO_WheelUp(0)); }
IN_BUILTIN(F_MouseWheelDown) { SetFlag(result, IO_WheelDown(0)); }

IN_BUILTIN(F_JoystickExists)
{
    platform::JoystickPosition p;
    // A joystick exists when its position can be read; the position itself is dropped.
    SetFlag(result, platform::Joystick_GetPosition(JoystickArg(args), &p));
}

IN_BUILTIN(F_JoystickName)
{
    platform::JoystickCaps caps;
    Value_SetString(result, platform::Joystick_GetCaps(JoystickArg(args), &caps) ? caps.name.c_str() : "");
}

IN_BUILTIN(F_JoystickAxes)
{
    platform::JoystickCaps caps;
    Value_SetReal(result, platform::Joystick_GetCaps(JoystickArg(args), &caps) ? caps.axes : 0);
}

IN_BUILTIN(F_JoystickButtons)
{
    platform::JoystickCaps caps;
    Value_SetReal(result, platform::Joystick_GetCaps(JoystickArg(args), &caps) ? caps.buttons : 0);
}

IN_BUILTIN(F_JoystickHasPov)
{
    platform::JoystickCaps caps;
    // The caps are looked at only after a successful read, because the && stops first when it
    // fails.
    SetFlag(result, platform::Joystick_GetCaps(JoystickArg(args), &caps) && caps.flags != 0);
}

IN_BUILTIN(F_JoystickCheckButton)
{
    platform::JoystickPosition p;
    int64_t n = Rounded(args, 1);
    bool ok = platform::Joystick_GetPosition(JoystickArg(args), &p);
    // Buttons count from 1, so button 3 tests bit 2. The range test has to stand before the shift:
    // it keeps the shift count within 0..31.
    SetFlag(result, ok && n >= 1 && n <= 32 && (p.buttons >> (n - 1)) & 1);
}

// Positions 0..65535 as -1..1, the position taken in single precision.
template <uint32_t platform::JoystickPosition::*Axis> IN_BUILTIN(F_JoystickAxis)
{
    platform::JoystickPosition p;
    if (!platform::Joystick_GetPosition(JoystickArg(args), &p)) {
        // An unreadable joystick reports 0, the centre of the axis.
        Value_SetReal(result, 0);
        return;
    }
    // Raw 0 gives -1, 32767 gives 0 and 65535 gives about 1.00003, because the divisor is 32767
    // and not half of 65535.
    Value_SetReal(result, double(float(p.*Axis)) / 32767.0 - 1);
}

IN_BUILTIN(F_JoystickPov)
{
    platform::JoystickPosition p;
    // The raw angle is in hundredths of a degree: 9000 gives 90. A failed read takes 655.35, the
    // same as a raw 65535, and everything above 360 becomes -1 below.
    double degrees = platform::Joystick_GetPosition(JoystickArg(args), &p) ? p.pov / 100.0 : 655.35;
    Value_SetReal(result, degrees > 360 ? -1 : degrees);
}

IN_BUILTIN(F_JoystickDirection) { Value_SetReal(result, Joystick_Direction(JoystickArg(args))); }

using P = platform::JoystickPosition;
// The number in each row is how many arguments the handler reads, so it must change together with
// the handler's use of args.
constexpr BuiltinRow s_rows[] = {
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0, false},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1, false},
    {"keyboard_key_press", F_KeyboardKeyPress, 1, false},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1, false},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1, false},
    {"keyboard_check", F_KeyboardCheck, 1, false},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1, false},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1, false},
    {"keyboard_clear", F_KeyboardClear, 1, false},
    {"keyboard_set_map", F_KeyboardSetMap, 2, false},
    {"keyboard_get_map", F_KeyboardGetMap, 1, false},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0, false},
    {"io_clear", F_IoClear, 0, false},
    {"keyboard_wait", F_KeyboardWait, 0, false},
    {"mouse_wait", F_MouseWait, 0, false},
    {"mouse_check_button", F_MouseCheckButton, 1, false},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1, false},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1, false},
    {"mouse_clear", F_MouseClear, 1, false},
    {"mouse_wheel_up", F_MouseWheelUp, 0, false},
    {"mouse_wheel_down", F_MouseWheelDown, 0, false},
    {"joystick_exists", F_JoystickExists, 1, false},
    {"joystick_name", F_JoystickName, 1, false},
    {"joystick_axes", F_JoystickAxes, 1, false},
    {"joystick_buttons", F_JoystickButtons, 1, false},
    {"joystick_has_pov", F_JoystickHasPov, 1, false},
    {"joystick_check_button", F_JoystickCheckButton, 2, false},
    {"joystick_xpos", F_JoystickAxis<&P::x>, 1, false},
    {"joystick_ypos", F_JoystickAxis<&P::y>, 1, false},
    {"joystick_zpos", F_JoystickAxis<&P::z>, 1, false},
    {"joystick_rpos", F_JoystickAxis<&P::r>, 1, false},
    {"joystick_upos", F_JoystickAxis<&P::u>, 1, false},
    {"joystick_vpos", F_JoystickAxis<&P::v>, 1, false},
    {"joystick_pov", F_JoystickPov, 1, false},
    {"joystick_direction", F_JoystickDirection, 1, false},
};

}  // namespace

void Input_RegisterBuiltins() { Function_AddTable(s_rows); }
