// Keyboard and mouse input kept twice: the message side, written by the window's event
// handler whenever input arrives, and the game side, which scripts, the input event passes and
// the built-in variables read and which changes only once per step (IO_Update).
#pragma once
#include <cstdint>

constexpr int IO_KEY_COUNT = 256;
constexpr int IO_MOUSE_DEVICES = 10;
constexpr int IO_MOUSE_BUTTONS = 3;             // 1 left, 2 right, 3 middle
constexpr int IO_KEYBOARD_STRING_MAX = 1024;     // characters (UTF-16 units)
constexpr int IO_KEYBOARD_STRING_UNITS = IO_KEYBOARD_STRING_MAX + 1;

struct InputGameSide {
    uint16_t keyboardString[IO_KEYBOARD_STRING_UNITS];
    uint16_t lastChar;
    int32_t lastKey;
    int32_t currentKey;
    uint8_t keyDown[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    int32_t mouseButton[IO_MOUSE_DEVICES];
    int32_t lastButton[IO_MOUSE_DEVICES];
    uint8_t mouseDown[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t mousePressed[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t mouseReleased[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t wheelUp[IO_MOUSE_DEVICES];
    uint8_t wheelDown[IO_MOUSE_DEVICES];
    int32_t mouseX[IO_MOUSE_DEVICES];           // window coordinates
    int32_t mouseY[IO_MOUSE_DEVICES];
    int32_t mouseCopyX, mouseCopyY;             // device 0 again, for the overlay and recordings
    int32_t cursorX, cursorY;                   // the system cursor on the desktop
    int32_t keyMap[IO_KEY_COUNT];
};

struct InputMessageSide {
    uint16_t keyboardString[IO_KEYBOARD_STRING_UNITS];
    uint16_t lastChar;
    int32_t lastKey;
    int32_t currentKey;
    int32_t previousKey;                        // the current key before the last key-down
    uint8_t keyDown[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    int32_t mouseButton;
    int32_t lastButton;
    uint8_t mouseDown[IO_MOUSE_BUTTONS];
    uint8_t mousePressed[IO_MOUSE_BUTTONS];
    uint8_t mouseReleased[IO_MOUSE_BUTTONS];
    uint8_t wheelUp, wheelDown;
    int32_t mouseX, mouseY;                     // window coordinates of the last motion
};

extern InputGameSide g_InputGame;
extern InputMessageSide g_InputMessages;
// Characters in the keyboard string; one count serves both sides.
extern int32_t g_KeyboardStringLength;
// Set at program start: the first latch copies the game side over the message side, so input
// that arrived before the first step is dropped.
extern uint8_t IO_Resync;

// Pointer records (20 bytes: flags, x, y, two further words). The window layer writes the
// current block (PointerStateTable of the runner); the main loop copies it here before each
// frame tick, and the virtual keys read this copy.
constexpr uint32_t POINTER_ACTIVE = 0x80000000u;
constexpr uint32_t POINTER_LEFT_DOWN = 0x80000003u;
struct PointerRecord {
    uint32_t flags;
    int32_t x, y;
    int32_t word3, word4;
};
extern PointerRecord g_PreviousPointers[128];
void IO_CopyPointerState(const uint8_t* table);

// Message side (the window's event handler).
void IO_OnKeyDown(int32_t key, bool repeat);
void IO_OnKeyUp(int32_t key);
void IO_OnChar(uint16_t unit);
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
void IO_OnMouseMove(int32_t x, int32_t y);
bool IO_OnWheelUp();
bool IO_OnWheelDown();

// Life and per step.
void IO_Init();
void IO_Update();
void IO_LatchMessages();
void IO_Quit();
void IO_Clear();
void IO_ClearKeys();

// Game-side queries and setters: answer 0 and change nothing outside their ranges.
bool IO_KeyCheck(int64_t key);
bool IO_KeyCheckPressed(int64_t key);
bool IO_KeyCheckReleased(int64_t key);
void IO_KeyClear(int64_t key);
bool IO_MouseCheck(int64_t button, int64_t device);
bool IO_MouseCheckPressed(int64_t button, int64_t device);
bool IO_MouseCheckReleased(int64_t button, int64_t device);
bool IO_WheelUp(int64_t device);
bool IO_WheelDown(int64_t device);
void IO_MouseClear(int64_t button, int64_t device);
int32_t IO_MouseButton(int64_t device);
int32_t IO_GetLastButton(int64_t device);
void IO_SetButton(int64_t button, int64_t device);
void IO_SetLastButton(int64_t button, int64_t device);
int64_t IO_KeyMapGet(int64_t key);
void IO_KeyMapSet(int64_t key, int32_t code);
void IO_KeyMapReset();
int32_t IO_GetKey();
void IO_SetKey(int64_t code);
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t code);
uint16_t IO_GetLastChar();
void IO_SetLastChar(uint16_t unit);
// UTF-8 text in a buffer of this module, valid until the next call.
const char* IO_GetKeyboardString();
void IO_SetKeyboardString(const char* text);
// Device 0's window mouse position as latched for the step.
int32_t IO_MouseWindowX(int64_t device);
int32_t IO_MouseWindowY(int64_t device);

// vk_nokey (0: no key of 0..255 passes), vk_anykey (1: at least one does) and keys 2..255;
// any other value answers 0.
bool IO_CheckKey(int64_t key);
bool IO_CheckKeyPressed(int64_t key);
bool IO_CheckKeyReleased(int64_t key);

// mb_any (-1), mb_none (0) and buttons 1..3; any other value answers 0.
bool IO_CheckMouseButton(int64_t button, int64_t device);
bool IO_CheckMouseButtonPressed(int64_t button, int64_t device);
bool IO_CheckMouseButtonReleased(int64_t button, int64_t device);

// Where the latch reads the system cursor; a test or a headless run may leave it null.
extern bool (*g_IO_ReadCursor)(int32_t* x, int32_t* y);

// The keyboard string's length recounted after the whole game side was replaced.
int32_t IO_RecountKeyboardString();
