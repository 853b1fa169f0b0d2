// The gamepad_* built-ins: read the arguments, call the pad records, set the result.
#include "core/args.h"
#include "core/builtins.h"
#include "core/console.h"
#include "world/error_report.h"
#include "world/gamepad.h"
#include <cmath>

namespace {

// Gives each built-in the same signature, so that all of them fit the function column of the table
// below. The two instance parameters stay unnamed because no built-in here uses them.
#define GP_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// Null for a pad number outside the slots; every caller tests for it and falls back to 0, an empty
// text or no action.
CGamepad* PadArg(RValue* args) { return Gamepad_Get(Arg_GetInt32(args, 0)); }

// The built-ins that read or drive a pad warn once when the controller layer is missing.
CGamepad* DrivenPad(RValue* args)
{
    Gamepad_WarnMissing();
    return PadArg(args);
}

// Kept at 64 bits so that the map functions see the whole value and do the range checks before
// narrowing it.
int64_t IndexArg(RValue* args, int index) { return Arg_GetInt64(args, index); }

// Reports the platform layer alone; a game with the gamepad feature switched off can still get 1
// here.
GP_BUILTIN(F_GamepadIsSupported) { Value_SetReal(result, Gamepad_IsSupported() ? 1 : 0); }
// Counts slots, not connected pads: after Gamepad_Init it is 4 even with nothing plugged in.
GP_BUILTIN(F_GamepadGetDeviceCount) { Value_SetReal(result, double(g_Gamepads.size())); }

GP_BUILTIN(F_GamepadIsConnected)
{
    CGamepad* pad = PadArg(args);
    Value_SetReal(result, pad && pad->connected ? 1 : 0);
}

GP_BUILTIN(F_GamepadGetDescription)
{
    CGamepad* pad = PadArg(args);
    Value_SetString(result, pad ? pad->description : "");
}

// Works for a disconnected pad as well, since the threshold and dead zone belong to the record and
// survive a loss of connection.
GP_BUILTIN(F_GamepadGetButtonThreshold)
{
    CGamepad* pad = PadArg(args);
    Value_SetReal(result, pad ? pad->buttonThreshold : 0);
}

GP_BUILTIN(F_GamepadGetAxisDeadzone)
{
    CGamepad* pad = PadArg(args);
    Value_SetReal(result, pad ? pad->axisDeadZone : 0);
}

// Threshold and dead zone take values from 0 to 1; others are refused with the error text.
void SetUnitValue(RValue* args, float CGamepad::*field, const char* error)
{
    CGamepad* pad = PadArg(args);
    if (!pad) return;
    float value = Arg_GetFloat(args, 1);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // Both 0 and 1 are accepted, and a refused value leaves the old setting in place.
    if (!(value >= 0.0f && value <= 1.0f)) {
        Error_Show(error, false);
        return;
    }
    pad->*field = value;
}

GP_BUILTIN(F_GamepadSetButtonThreshold)
{
    SetUnitValue(args, &CGamepad::buttonThreshold, "Button threshold is outside the accepted range");
}

GP_BUILTIN(F_GamepadSetAxisDeadzone)
{
    SetUnitValue(args, &CGamepad::axisDeadZone, "Axis dead zone is outside the accepted range");
}

// Drops to 0 while the pad is disconnected, although the record keeps its arrays.
GP_BUILTIN(F_GamepadButtonCount)
{
    CGamepad* pad = PadArg(args);
    Value_SetReal(result, pad ? pad->GetButtonCount() : 0);
}

GP_BUILTIN(F_GamepadAxisCount)
{
    CGamepad* pad = PadArg(args);
    Value_SetReal(result, pad ? pad->GetAxisCount() : 0);
}

// Takes either a constant or a plain index: 32769 and 12 both read entry 12. The result is 1 for
// as long as the value is at or above the pad's threshold.
GP_BUILTIN(F_GamepadButtonCheck)
{
    CGamepad* pad = DrivenPad(args);
    Value_SetReal(result, pad && pad->ButtonDown(Gamepad_MapButton(IndexArg(args, 1))) ? 1 : 0);
}

GP_BUILTIN(F_GamepadButtonCheckPressed)
{
    CGamepad* pad = DrivenPad(args);
    Value_SetReal(result, pad && pad->ButtonPressed(Gamepad_MapButton(IndexArg(args, 1))) ? 1 : 0);
}

GP_BUILTIN(F_GamepadButtonCheckReleased)
{
    CGamepad* pad = DrivenPad(args);
    Value_SetReal(result, pad && pad->ButtonReleased(Gamepad_MapButton(IndexArg(args, 1))) ? 1 : 0);
}

// Returns the stored value without applying the threshold, so a trigger can give 0.25 where
// gamepad_button_check still says 0.
GP_BUILTIN(F_GamepadButtonValue)
{
    CGamepad* pad = DrivenPad(args);
    Value_SetReal(result, pad ? pad->ButtonValue(Gamepad_MapButton(IndexArg(args, 1))) : 0);
}

GP_BUILTIN(F_GamepadAxisValue)
{
    CGamepad* pad = DrivenPad(args);
    Value_SetReal(result, pad ? pad->AxisValue(Gamepad_MapAxis(IndexArg(args, 1))) : 0);
}

// Takes effect at the next Gamepad_Update that finds the pad connected, and the levels stay until
// they are set again.
GP_BUILTIN(F_GamepadSetVibration)
{
    CGamepad* pad = DrivenPad(args);
    if (pad) pad->SetVibration(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

GP_BUILTIN(F_GamepadSetColour)
{
    CGamepad* pad = DrivenPad(args);
    if (!pad) return;
    uint32_t colour = Arg_GetUInt32(args, 1);
    // Swaps the lowest and third bytes for the trace line and sets bit 24: 0x112233 is printed as
    // 0x1332211.
    uint32_t rgb = 0x01000000u | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    g_TraceConsole->Output("setting pad color to 0x%x\n", rgb);
    pad->SetColour(colour);
}

// The number in each row matches the arguments its function reads; gamepad_set_vibration has 3,
// the pad and two motor levels. Both spellings of colour lead to the same function.
constexpr BuiltinRow s_rows[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0, false},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0, false},
    {"gamepad_is_connected", F_GamepadIsConnected, 1, false},
    {"gamepad_get_description", F_GamepadGetDescription, 1, false},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1, false},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2, false},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1, false},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2, false},
    {"gamepad_button_count", F_GamepadButtonCount, 1, false},
    {"gamepad_button_check", F_GamepadButtonCheck, 2, false},
    {"gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2, false},
    {"gamepad_button_check_released", F_GamepadButtonCheckReleased, 2, false},
    {"gamepad_button_value", F_GamepadButtonValue, 2, false},
    {"gamepad_axis_count", F_GamepadAxisCount, 1, false},
    {"gamepad_axis_value", F_GamepadAxisValue, 2, false},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3, false},
    {"gamepad_set_color", F_GamepadSetColour, 2, false},
    {"gamepad_set_colour", F_GamepadSetColour, 2, false},
};

}  // namespace

void Gamepad_RegisterBuiltins()
{
    Function_AddTable(s_rows);
}
