/*
 * Turns the platform's raw pad states into floats held in heap records that g_Gamepads owns, and
 * answers queries from them. Gamepad_Init has to run first: it fills the slots, then detection
 * marks the pads that are present as connected. After that Gamepad_Update copies one state per
 * connected pad and shifts the last values into the previous arrays, so a press or release shows
 * as a difference between the two. Gamepad_Update can only drop a pad; a new one is picked up by
 * Gamepad_DetectPads. The map functions turn script constants into the indexes and flag bits that
 * the records understand.
 */
#include "world/gamepad.h"
#include "core/console.h"
#include "core/ds_map.h"
#include "files/async_events.h"
#include "platform/pads.h"
#include "world/game_data.h"
#include <algorithm>
#include <cmath>
#include <cstring>

std::vector<CGamepad*> g_Gamepads;
bool g_GamepadFeatureEnabled = true;

namespace {
// Stays set once the missing-layer message is out; Gamepad_Init does not clear it, so the message
// is not repeated.
bool s_warned = false;

bool ActiveLayer() { return platform::Pads_Available() && g_GamepadFeatureEnabled; }

// Indexes of one kind: without flags they name an entry of the array or nothing.
float Entry(const std::vector<float>& values, int64_t index, bool* valid)
{
    *valid = index >= 0 && index < int64_t(values.size());
    // An index outside the array reads as 0, so callers that ignore valid still get a neutral
    // value.
    return *valid ? values[size_t(index)] : 0.0f;
}
}  // namespace

CGamepad::CGamepad(int32_t buttons, int32_t axes)
    : buttonCount(buttons), axisCount(axes), previousButtons(size_t(buttons)), currentButtons(size_t(buttons)),
      currentAxes(size_t(axes)), previousAxes(size_t(axes))
{
    g_TraceConsole->Output("GAMEPAD: %d axis values (last) at 0x%llx\n", axes,
                           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(previousAxes.data())));
}

// Posts an event only on a change, but clears the values on every call with false. Zeroing the
// previous values too means that a button held when the pad was lost does not show up later as
// released.
void CGamepad::SetConnected(bool flag)
{
    if (flag != connected) {
        connected = flag;
        // The record does not know its slot, so it looks itself up; -1 is reported if it is not in
        // the list.
        int32_t padIndex = -1;
        for (size_t i = 0; i < g_Gamepads.size(); ++i)
            if (g_Gamepads[i] == this) padIndex = int32_t(i);
        int32_t map = DsMap_FromPairs(2, "event_type", 0.0, flag ? "gamepad discovered" : "gamepad lost",
                                      "pad_index", double(padIndex), nullptr);
        Async_PostEvent(map, ASYNC_SYSTEM_EVENT);
    }
    if (!connected) {
        std::fill(previousButtons.begin(), previousButtons.end(), 0.0f);
        std::fill(currentButtons.begin(), currentButtons.end(), 0.0f);
        std::fill(currentAxes.begin(), currentAxes.end(), 0.0f);
        std::fill(previousAxes.begin(), previousAxes.end(), 0.0f);
    }
}

void CGamepad::SetDescription(const char* text)
{
    if (!text) text = "";
    if (strncmp(description, text, 512) == 0) return;
    strncpy(description, text, 512);
    description[512] = 0;
}

// Swapping first makes the last current values the previous ones without allocating; the copy then
// overwrites the older set. A second call within one step would lose the press and release edges.
// The arguments must hold buttonCount and axisCount floats.
void CGamepad::Update(const float* buttons, const float* axes)
{
    previousButtons.swap(currentButtons);
    previousAxes.swap(currentAxes);
    std::copy(buttons, buttons + buttonCount, currentButtons.begin());
    std::copy(axes, axes + axisCount, currentAxes.begin());
}

// Reads half of an axis as a button. Index 12289 is 4096 + 8192 + 1, the negative side of axis 1:
// with a dead zone of 0.2, a value of -0.75 gives 0.75, while -0.1 or any positive value gives 0.
float CGamepad::AxisAsButton(int64_t index, const std::vector<float>& axes) const
{
    bool negative = (index & GAMEPAD_NEGATIVE) != 0;
    int64_t axis = index & ~int64_t(GAMEPAD_AXIS_AS_BUTTON | GAMEPAD_NEGATIVE | GAMEPAD_IGNORED_FLAG);
    bool valid;
    float v = Entry(axes, axis, &valid);
    if (negative) return v < -axisDeadZone ? std::fabs(v) : 0.0f;
    return v > axisDeadZone ? v : 0.0f;
}

float CGamepad::Value(int64_t index, bool current, bool* valid) const
{
    *valid = index >= 0;
    // Negative indexes must go before the flag test, because their high bits would look like
    // flags.
    if (!*valid) return 0;
    if (index & GAMEPAD_AXIS_AS_BUTTON) return AxisAsButton(index, current ? currentAxes : previousAxes);
    return Entry(current ? currentButtons : previousButtons, index, valid);
}

bool CGamepad::ButtonDown(int64_t index) const
{
    bool valid;
    float v = Value(index, true, &valid);
    return valid && v >= buttonThreshold;
}

// Compares the two value sets, so it holds only for the update in which the value crosses the
// threshold: 0.3 then 0.5 with threshold 0.5 is a press, 0.5 then 0.7 is not.
bool CGamepad::ButtonPressed(int64_t index) const
{
    bool valid;
    float now = Value(index, true, &valid), before = Value(index, false, &valid);
    return valid && now >= buttonThreshold && buttonThreshold > before;
}

bool CGamepad::ButtonReleased(int64_t index) const
{
    bool valid;
    float now = Value(index, true, &valid), before = Value(index, false, &valid);
    return valid && now < buttonThreshold && buttonThreshold <= before;
}

float CGamepad::ButtonValue(int64_t index) const
{
    bool valid;
    return Value(index, true, &valid);
}

// Rescales what lies beyond the dead zone to the full range, so the value grows from 0 without a
// jump. With a dead zone of 0.2, -0.6 becomes (0.6 - 0.2) / 0.8 = 0.5 and gets its sign back:
// -0.5.
float CGamepad::AxisValue(int64_t index) const
{
    if (index < 0) return 0;
    bool valid;
    // A button read as an axis: the button index is bounded like any other.
    if (index & GAMEPAD_AXIS_AS_BUTTON) return Entry(currentButtons, index - GAMEPAD_AXIS_AS_BUTTON, &valid);
    float sign = 1;
    if (index & GAMEPAD_INVERT) {
        sign = -1;
        index &= ~int64_t(GAMEPAD_INVERT);
    }
    float v = Entry(currentAxes, index, &valid);
    if (!valid) return 0;
    float dz = axisDeadZone;
    if (dz > 0) {
        float magnitude = std::fabs(v);
        // At the edge of the dead zone the scaled value is 0 anyway; a dead zone of 1 would
        // divide 0 by 0 for a stick held fully left or up.
        if (magnitude <= dz) v = 0;
        else v = std::copysign((magnitude - dz) / (1 - dz), v == 0 ? 1.0f : v);
    }
    return sign * v;
}

void CGamepad::SetVibration(float left, float right)
{
    // Only stored here; Gamepad_Update sends the levels. The clamp keeps its conversion to 16 bits
    // in range.
    leftMotor = std::clamp(left, 0.0f, 1.0f);
    rightMotor = std::clamp(right, 0.0f, 1.0f);
}

void Gamepad_SetCount(int32_t count)
{
    if (count < 0) count = 0;
    // Records beyond the new count are deleted before the resize drops their pointers. Growing
    // adds null slots, which is why the loops over the pads test for null.
    for (size_t i = size_t(count); i < g_Gamepads.size(); ++i) delete g_Gamepads[i];
    g_Gamepads.resize(size_t(count), nullptr);
}

CGamepad* Gamepad_Get(int64_t pad)
{
    return pad >= 0 && pad < int64_t(g_Gamepads.size()) ? g_Gamepads[size_t(pad)] : nullptr;
}

bool Gamepad_IsSupported() { return platform::Pads_Available(); }

void Gamepad_WarnMissing()
{
    if (platform::Pads_Available() || s_warned) return;
    s_warned = true;
    g_TraceConsole->Output("!!!!! xinput1_3.dll not found. Gamepad support disabled\n");
}

void Gamepad_Init()
{
    platform::Pads_Init();
    // A game whose header leaves the gamepad feature out never sees a pad.
    g_GamepadFeatureEnabled = (g_GameData.featureMask & GAME_FEATURE_GAMEPADS) != 0;
    // Going through 0 frees the records of an earlier start, so the new ones begin with default
    // thresholds and no connection.
    Gamepad_SetCount(0);
    Gamepad_SetCount(GAMEPAD_SLOTS);
    for (CGamepad*& pad : g_Gamepads) pad = new CGamepad(GAMEPAD_BUTTONS, GAMEPAD_AXES);
    Gamepad_DetectPads();
}

void Gamepad_Quit()
{
    Gamepad_SetCount(0);
    platform::Pads_Quit();
}

void Gamepad_DetectPads()
{
    if (!ActiveLayer()) return;
    platform::Pads_Refresh();
    for (size_t i = 0; i < g_Gamepads.size() && i < GAMEPAD_SLOTS; ++i) {
        CGamepad* pad = g_Gamepads[i];
        if (!pad) continue;
        platform::PadState state;
        // Settles each slot against the platform. A swapped controller passes through both
        // branches below, giving a lost event and then a discovered one for the same slot.
        if (platform::Pads_GetState(int(i), &state)) {
            int32_t id = platform::Pads_ControllerId(int(i));
            // Another controller took the slot since the last look (one left and the next
            // attached one was opened in its place): the scripts see the first one lost.
            if (pad->connected && pad->controllerId != id) {
                pad->SetDescription("");
                pad->SetConnected(false);
            }
            if (!pad->connected) {
                pad->SetConnected(true);
                pad->SetDescription(platform::Pads_Description(int(i)).c_str());
                pad->controllerId = id;
            }
        } else {
            if (pad->connected) pad->SetDescription("");
            pad->SetConnected(false);
        }
    }
}

void Gamepad_Update()
{
    if (!ActiveLayer()) return;
    for (size_t i = 0; i < g_Gamepads.size() && i < GAMEPAD_SLOTS; ++i) {
        CGamepad* pad = g_Gamepads[i];
        if (!pad || !pad->connected) continue;
        platform::PadState s;
        if (!platform::Pads_GetState(int(i), &s)) {
            pad->SetDescription("");
            pad->SetConnected(false);
            continue;
        }
        float buttons[GAMEPAD_BUTTONS];
        for (int b = 0; b < GAMEPAD_BUTTONS; ++b) buttons[b] = (s.buttons >> b) & 1 ? 1.0f : 0.0f;
        // Entries 10 and 11 are overwritten with the analogue trigger values, so a half-pulled
        // trigger reading 128 gives 0.5 and just meets the default button threshold.
        buttons[10] = float(s.leftTrigger) * (1.0f / 256.0f);
        buttons[11] = float(s.rightTrigger) * (1.0f / 256.0f);
        // Scales the sticks so that -32768 becomes -1 and 16384 becomes 0.5.
        float axes[GAMEPAD_AXES] = {float(s.leftX) * (1.0f / 32768.0f), float(s.leftY) * (1.0f / 32768.0f),
                                    float(s.rightX) * (1.0f / 32768.0f), float(s.rightY) * (1.0f / 32768.0f)};
        if (pad->buttonCount >= GAMEPAD_BUTTONS && pad->axisCount >= GAMEPAD_AXES) pad->Update(buttons, axes);
        platform::Pads_SetVibration(int(i), uint16_t(pad->leftMotor * 65535.0), uint16_t(pad->rightMotor * 65535.0));
    }
}

// Repeats the discovered event for pads that are already connected, which SetConnected would not
// do without a change. No pad state is altered.
void Gamepad_ReportConnected()
{
    for (size_t i = 0; i < g_Gamepads.size(); ++i) {
        if (!g_Gamepads[i] || !g_Gamepads[i]->connected) continue;
        int32_t map = DsMap_FromPairs(2, "event_type", 0.0, "gamepad discovered", "pad_index", double(i), nullptr);
        Async_PostEvent(map, ASYNC_SYSTEM_EVENT);
    }
}

// Values below 32768 pass through as plain indexes, with any axis-as-button flags intact. The
// constants 32769 to 32784 go through the table: 32769 gives entry 12, and 32775 gives 10, the
// left trigger. Anything else becomes button 0.
int32_t Gamepad_MapButton(int64_t value)
{
    static constexpr int8_t buttons[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    if (value < 32768) return int32_t(value < INT32_MIN ? INT32_MIN : value);
    if (value >= 32769 && value <= 32784) return buttons[value - 32769];
    return 0;
}

// The two vertical axes carry the invert flag, which AxisValue strips and turns into a sign
// change: 32786 becomes axis 1 inverted, so a raw 0.5 is returned as -0.5.
int32_t Gamepad_MapAxis(int64_t value)
{
    if (value < 32768) return int32_t(value < INT32_MIN ? INT32_MIN : value);
    switch (value) {
    case 32785: return 0;
    case 32786: return 1 | GAMEPAD_INVERT;
    case 32787: return 2;
    case 32788: return 3 | GAMEPAD_INVERT;
    default: return 0;
    }
}
