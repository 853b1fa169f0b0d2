// Gamepads: four pad records with the current and previous values of their buttons and axes,
// read through the platform's game-controller layer once per step; connection changes reach
// scripts as asynchronous system events. Also the two classic joysticks and their event pass.
#pragma once
#include <cstdint>
#include <vector>

constexpr int GAMEPAD_SLOTS = 4;
constexpr int GAMEPAD_BUTTONS = 16;
constexpr int GAMEPAD_AXES = 4;
constexpr int32_t GAMEPAD_AXIS_AS_BUTTON = 4096;
constexpr int32_t GAMEPAD_NEGATIVE = 8192;
constexpr int32_t GAMEPAD_IGNORED_FLAG = 16384;
constexpr int32_t GAMEPAD_INVERT = 32768;
constexpr int32_t ASYNC_SYSTEM_EVENT = 75;

class CGamepad {
public:
    CGamepad(int32_t buttonCount, int32_t axisCount);

    void SetConnected(bool connected);
    void SetDescription(const char* text);
    void Update(const float* buttons, const float* axes);
    int32_t GetButtonCount() const { return connected ? buttonCount : 0; }
    int32_t GetAxisCount() const { return connected ? axisCount : 0; }
    bool ButtonDown(int64_t index) const;
    bool ButtonPressed(int64_t index) const;
    bool ButtonReleased(int64_t index) const;
    float ButtonValue(int64_t index) const;
    float AxisAsButton(int64_t index, const std::vector<float>& axes) const;
    float AxisValue(int64_t index) const;
    void SetVibration(float left, float right);
    void SetColour(uint32_t) {}

    bool connected = false;
    int32_t buttonCount;
    int32_t axisCount;
    std::vector<float> previousButtons, currentButtons, currentAxes, previousAxes;
    float buttonThreshold = 0.5f;
    float axisDeadZone = 0;
    float leftMotor = 0, rightMotor = 0;
    char description[513] = {};
    int32_t controllerId = -1;   // the platform's controller in this slot while connected

private:
    // The value of a (possibly axis-as-button) index in the current or previous values; the
    // second member tells whether the index names anything.
    float Value(int64_t index, bool current, bool* valid) const;
};

extern std::vector<CGamepad*> g_Gamepads;

void Gamepad_SetCount(int32_t count);
CGamepad* Gamepad_Get(int64_t pad);
// Whether the controller layer is there ("XInput loaded").
bool Gamepad_IsSupported();
void Gamepad_WarnMissing();
// The game header's feature bit for gamepads (bit 2); every bit is set for old game data.
// Gamepad_Init takes it from the header.
constexpr uint64_t GAME_FEATURE_GAMEPADS = 4;
extern bool g_GamepadFeatureEnabled;

// Makes the four pad records and looks for pads (the start sequence calls it once the
// built-ins are registered).
void Gamepad_Init();
void Gamepad_Quit();
void Gamepad_DetectPads();
void Gamepad_Update();
void Gamepad_ReportConnected();
void Gamepad_RegisterBuiltins();

int32_t Gamepad_MapButton(int64_t value);
int32_t Gamepad_MapAxis(int64_t value);
