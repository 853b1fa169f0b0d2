/*
 * Keeps keyboard, mouse and wheel state twice: a message side that the IO_On handlers fill as
 * input arrives, and a game side that the queries read and that stays steady during a step.
 * IO_Update clears the one-step flags, then either loads a recorded frame or latches the message
 * side into the game side and runs gamepads and virtual keys, and records the result last.
 * Clearing functions write both sides, because the next latch would otherwise bring the old values
 * back. The IO_Check functions add "any" and "none" codes to the single queries.
 */
#include "world/input_state.h"
#include "core/utf8.h"
#include "world/gamepad.h"
#include "world/input_record.h"
#include "world/runner_state.h"
#include "world/virtual_keys.h"
#include <cstring>
#include <string>

InputGameSide g_InputGame;
InputMessageSide g_InputMessages;
// Counted in 16-bit units, not characters: one beyond the basic plane takes two.
int32_t g_KeyboardStringLength = 0;
// Set at the start so that the first latch copies the game side over the message side.
uint8_t IO_Resync = 1;
PointerRecord g_PreviousPointers[128];
// Optional: while it is null the cursor fields keep their last values.
bool (*g_IO_ReadCursor)(int32_t* x, int32_t* y) = nullptr;

// The records are copied and cast as raw bytes, so a change in their layout has to fail the build
// here.
static_assert(sizeof(PointerRecord) == POINTER_RECORD_SIZE);
static_assert(sizeof(g_PreviousPointers) == POINTER_STATE_BYTES);

namespace {

// The range tests take 64-bit values so that a huge number is refused before it is narrowed;
// 4294967361 must not turn into key 65.
inline bool KeyInRange(int64_t key) { return key >= 0 && key < IO_KEY_COUNT; }
// Buttons count from 1, while the flag arrays are indexed with button - 1.
inline bool ButtonInRange(int64_t button) { return button >= 1 && button <= IO_MOUSE_BUTTONS; }
inline bool DeviceInRange(int64_t device) { return device >= 0 && device < IO_MOUSE_DEVICES; }

// Pointer record 0 follows the left button of the window (the virtual keys read it).
PointerRecord& LeftPointer() { return *reinterpret_cast<PointerRecord*>(PointerStateTable); }

// A key message's code through the key map; -1 when the map sends it outside 0..255.
int32_t MapKey(int32_t key)
{
    int64_t mapped = IO_KeyMapGet(key);
    return KeyInRange(mapped) ? int32_t(mapped) : -1;
}

// Holds the text that IO_GetKeyboardString returns, so that pointer is good only until the next
// call.
std::string s_keyboardStringUtf8;

// Takes the block by reference so that sizeof covers a whole array; through a pointer only the
// pointer's size would count.
template <typename T> void Zero(T& block) { memset(&block, 0, sizeof block); }

inline bool IsHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
inline bool IsLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// Stops at IO_KEYBOARD_STRING_MAX even when no terminator is found.
int32_t UnitsBeforeTerminator(const uint16_t* units)
{
    int32_t n = 0;
    while (n < IO_KEYBOARD_STRING_MAX && units[n] != 0) ++n;
    return n;
}

}  // namespace

// Reads as many bytes as g_PreviousPointers holds, so the table passed in must be at least that
// large.
void IO_CopyPointerState(const uint8_t* table) { memcpy(g_PreviousPointers, table, sizeof g_PreviousPointers); }

// ---- message side ------------------------------------------------------------------------

void IO_OnKeyDown(int32_t key, bool repeat)
{
    int32_t code = MapKey(key);
    if (code < 0) return;
    InputMessageSide& m = g_InputMessages;
    // Remembers the key that was current before, so that IO_OnKeyUp can go back to it. A repeat of
    // the same key leaves it alone.
    if (m.currentKey != code) m.previousKey = m.currentKey;
    m.lastKey = m.currentKey = code;
    // Only a real change from up to down counts as pressed. If a held key is cleared, its repeats
    // set it down again but do not mark a new press.
    if (!m.keyDown[code] && !repeat) m.keyPressed[code] = 1;
    m.keyDown[code] = 1;
}

void IO_OnKeyUp(int32_t key)
{
    int32_t code = MapKey(key);
    if (code < 0) return;
    InputMessageSide& m = g_InputMessages;
    if (m.currentKey == code) {
        int32_t previous = m.previousKey;
        // Hold 65, then press 66: releasing 66 makes 65 current again. Now previousKey and
        // currentKey are both 65, and releasing 65 finds it still marked down, as the flag is
        // cleared further on; the comparison with code is what gives 0.
        if (KeyInRange(previous) && m.keyDown[previous]) m.currentKey = previous == code ? 0 : previous;
        else m.currentKey = 0;
    }
    m.keyDown[code] = 0;
    m.keyReleased[code] = 1;
}

void IO_OnChar(uint16_t unit)
{
    InputMessageSide& m = g_InputMessages;
    // Set for every unit, including backspace and control characters that never enter the string.
    m.lastChar = unit;
    int32_t& length = g_KeyboardStringLength;
    uint16_t* text = m.keyboardString;
    if (unit == 8) {
        if (length == 0) return;
        // A character beyond the basic plane goes whole: half of its pair would read as U+FFFD.
        bool pair = length > 1 && IsLowSurrogate(text[length - 1]) && IsHighSurrogate(text[length - 2]);
        int32_t units = pair ? 2 : 1;
        length -= units;
        // The removed units are zeroed because the string is copied whole and read up to its first
        // zero.
        memset(text + length, 0, sizeof(uint16_t) * size_t(units));
        return;
    }
    if (unit < 32) return;
    // A full string gives up its oldest character rather than starting again from nothing.
    if (length >= IO_KEYBOARD_STRING_MAX) {
        // Dropping only the first half of a pair would leave a lone surrogate at the front.
        int32_t oldest = IsHighSurrogate(text[0]) && IsLowSurrogate(text[1]) ? 2 : 1;
        memmove(text, text + oldest, sizeof(uint16_t) * size_t(IO_KEYBOARD_STRING_MAX - oldest));
        length = IO_KEYBOARD_STRING_MAX - oldest;
    }
    text[length++] = unit;
    // The length is at most IO_KEYBOARD_STRING_MAX here, so the terminator has room. After a pair
    // was dropped it also overwrites a unit left behind by the move.
    text[length] = 0;
}

void IO_OnMouseDown(int32_t button, int32_t x, int32_t y)
{
    if (!ButtonInRange(button)) return;
    InputMessageSide& m = g_InputMessages;
    m.lastButton = m.mouseButton = button;
    // A second down message without an up between them does not count as a new press.
    if (!m.mouseDown[button - 1]) m.mousePressed[button - 1] = 1;
    m.mouseDown[button - 1] = 1;
    // The whole record is replaced, so word3 is read from the old one to carry it over.
    if (button == 1) LeftPointer() = PointerRecord{POINTER_LEFT_DOWN, x, y, LeftPointer().word3, 0};
}

void IO_OnMouseUp(int32_t button, int32_t x, int32_t y)
{
    if (!ButtonInRange(button)) return;
    InputMessageSide& m = g_InputMessages;
    // Falls to 0 on the release of any button, while lastButton keeps its value.
    m.mouseButton = 0;
    m.mouseDown[button - 1] = 0;
    // The pressed flag stays: a click that begins and ends between two steps is still seen
    // as pressed (and released) in the next step.
    m.mouseReleased[button - 1] = 1;
    if (button == 1) {
        PointerRecord& p = LeftPointer();
        p.flags = 0;
        p.x = x;
        p.y = y;
    }
}

void IO_OnMouseMove(int32_t x, int32_t y)
{
    g_InputMessages.mouseX = x;
    g_InputMessages.mouseY = y;
}

bool IO_OnWheelUp()
{
    // A flag and not a count: several wheel notches between two steps read as one.
    g_InputMessages.wheelUp = 1;
    return true;
}

bool IO_OnWheelDown()
{
    g_InputMessages.wheelDown = 1;
    return true;
}

// ---- life and per step ---------------------------------------------------------------------

void IO_Init()
{
    Zero(g_PreviousPointers);
    IO_Clear();
    // IO_Clear leaves the key map alone, and a map still full of zeros would send every key to
    // code 0.
    IO_KeyMapReset();
    IO_OpenInputFile();
    IO_VirtualKeysCreate();
}

void IO_Quit()
{
    Gamepad_Quit();
    IO_CloseInputFile();
    IO_VirtualKeysFree();
}

void IO_Update()
{
    InputGameSide& g = g_InputGame;
    // Cleared before the latch, which adds to the pressed and released flags instead of replacing
    // them. The held flags need no clearing, since a latch or a frame overwrites them.
    Zero(g.keyPressed);
    Zero(g.keyReleased);
    Zero(g.wheelUp);
    Zero(g.wheelDown);
    Zero(g.mousePressed);
    Zero(g.mouseReleased);
    // During playback no live source is read. Once the file has ended IO_Playback changes nothing:
    // the one-step flags stay clear and held keys stay as the last frame left them.
    if (IO_IsPlayingBack()) {
        IO_Playback();
    } else {
        IO_LatchMessages();
        Gamepad_Update();
        IO_UpdateVirtualKeys();
    }
    // Comes last, so that the frame is taken after every source of this step has run.
    if (IO_IsRecording()) IO_Record();
}

void IO_LatchMessages()
{
    InputGameSide& g = g_InputGame;
    InputMessageSide& m = g_InputMessages;
    // Drops the key, text, button and wheel input that arrived before the first latch, while
    // values already set on the game side survive. The mouse position is not part of this, so the
    // latest move still counts.
    if (IO_Resync) {
        memcpy(m.keyboardString, g.keyboardString, sizeof m.keyboardString);
        // The count still holds the characters typed before the first step.
        g_KeyboardStringLength = UnitsBeforeTerminator(m.keyboardString);
        m.lastChar = g.lastChar;
        m.lastKey = g.lastKey;
        m.currentKey = g.currentKey;
        memcpy(m.keyDown, g.keyDown, sizeof m.keyDown);
        memcpy(m.keyPressed, g.keyPressed, sizeof m.keyPressed);
        memcpy(m.keyReleased, g.keyReleased, sizeof m.keyReleased);
        m.mouseButton = g.mouseButton[0];
        m.lastButton = g.lastButton[0];
        memcpy(m.mouseDown, g.mouseDown[0], sizeof m.mouseDown);
        memcpy(m.mousePressed, g.mousePressed[0], sizeof m.mousePressed);
        memcpy(m.mouseReleased, g.mouseReleased[0], sizeof m.mouseReleased);
        m.wheelUp = g.wheelUp[0];
        m.wheelDown = g.wheelDown[0];
        IO_Resync = 0;
    }
    if (g_IO_ReadCursor) g_IO_ReadCursor(&g.cursorX, &g.cursorY);
    g.mouseX[0] = g.mouseCopyX = m.mouseX;
    g.mouseY[0] = g.mouseCopyY = m.mouseY;
    // Only the position and word4 are refreshed; the flags stay as the button handlers left them.
    PointerRecord& p = LeftPointer();
    p.x = m.mouseX;
    p.y = m.mouseY;
    p.word4 = 0;

    g.lastChar = m.lastChar;
    memcpy(g.keyboardString, m.keyboardString, sizeof g.keyboardString);
    g.currentKey = m.currentKey;
    memcpy(g.keyDown, m.keyDown, sizeof g.keyDown);
    g.lastKey = m.lastKey;
    g.mouseButton[0] = m.mouseButton;
    g.lastButton[0] = m.lastButton;
    memcpy(g.mouseDown[0], m.mouseDown, sizeof m.mouseDown);
    g.wheelUp[0] = m.wheelUp;
    g.wheelDown[0] = m.wheelDown;
    for (int k = 0; k < IO_KEY_COUNT; ++k) {
        // Combined rather than copied, so that a flag already set on the game side is not lost
        // when the messages have none.
        g.keyPressed[k] |= m.keyPressed[k];
        g.keyReleased[k] |= m.keyReleased[k];
    }
    for (int b = 0; b < IO_MOUSE_BUTTONS; ++b) {
        g.mousePressed[0][b] |= m.mousePressed[b];
        g.mouseReleased[0][b] |= m.mouseReleased[b];
    }
    // The one-step flags are used up here and would otherwise show again in the next step. The
    // held flags stay until their up message arrives.
    Zero(m.keyPressed);
    Zero(m.keyReleased);
    m.wheelUp = m.wheelDown = 0;
    Zero(m.mousePressed);
    Zero(m.mouseReleased);
}

// Forgets the key state on both sides but keeps the typed text and the key map.
void IO_ClearKeys()
{
    InputGameSide& g = g_InputGame;
    InputMessageSide& m = g_InputMessages;
    g.currentKey = g.lastKey = m.currentKey = m.lastKey = m.previousKey = 0;
    g.lastChar = m.lastChar = 0;
    Zero(g.keyDown);
    Zero(g.keyPressed);
    Zero(g.keyReleased);
    Zero(m.keyDown);
    Zero(m.keyPressed);
    Zero(m.keyReleased);
}

// Resets text, keys, buttons and wheel for device 0. The mouse position, the cursor and the key
// map are kept.
void IO_Clear()
{
    InputGameSide& g = g_InputGame;
    InputMessageSide& m = g_InputMessages;
    Zero(g.keyboardString);
    memcpy(m.keyboardString, g.keyboardString, sizeof m.keyboardString);
    g_KeyboardStringLength = 0;
    IO_ClearKeys();
    g.mouseButton[0] = g.lastButton[0] = m.mouseButton = m.lastButton = 0;
    g.wheelUp[0] = g.wheelDown[0] = m.wheelUp = m.wheelDown = 0;
    Zero(g.mouseDown[0]);
    Zero(g.mousePressed[0]);
    Zero(g.mouseReleased[0]);
    Zero(m.mouseDown);
    Zero(m.mousePressed);
    Zero(m.mouseReleased);
}

// ---- game-side queries -----------------------------------------------------------------------

bool IO_KeyCheck(int64_t key) { return KeyInRange(key) && g_InputGame.keyDown[key]; }
bool IO_KeyCheckPressed(int64_t key) { return KeyInRange(key) && g_InputGame.keyPressed[key]; }
bool IO_KeyCheckReleased(int64_t key) { return KeyInRange(key) && g_InputGame.keyReleased[key]; }

// Clears the flags of one key on both sides; the current and last key stay as they are.
void IO_KeyClear(int64_t key)
{
    if (!KeyInRange(key)) return;
    g_InputGame.keyDown[key] = g_InputGame.keyPressed[key] = g_InputGame.keyReleased[key] = 0;
    g_InputMessages.keyDown[key] = g_InputMessages.keyPressed[key] = g_InputMessages.keyReleased[key] = 0;
}

bool IO_MouseCheck(int64_t button, int64_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) && g_InputGame.mouseDown[device][button - 1];
}
bool IO_MouseCheckPressed(int64_t button, int64_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) && g_InputGame.mousePressed[device][button - 1];
}
bool IO_MouseCheckReleased(int64_t button, int64_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) && g_InputGame.mouseReleased[device][button - 1];
}
bool IO_WheelUp(int64_t device) { return DeviceInRange(device) && g_InputGame.wheelUp[device]; }
bool IO_WheelDown(int64_t device) { return DeviceInRange(device) && g_InputGame.wheelDown[device]; }

void IO_MouseClear(int64_t button, int64_t device)
{
    if (!ButtonInRange(button) || !DeviceInRange(device)) return;
    int b = int(button - 1);
    g_InputGame.mouseDown[device][b] = g_InputGame.mousePressed[device][b] = g_InputGame.mouseReleased[device][b] = 0;
    // Window messages feed device 0 only, so the other devices have no message side to clear.
    if (device == 0)
        g_InputMessages.mouseDown[b] = g_InputMessages.mousePressed[b] = g_InputMessages.mouseReleased[b] = 0;
}

int32_t IO_MouseButton(int64_t device) { return DeviceInRange(device) ? g_InputGame.mouseButton[device] : 0; }
int32_t IO_GetLastButton(int64_t device) { return DeviceInRange(device) ? g_InputGame.lastButton[device] : 0; }

void IO_SetButton(int64_t button, int64_t device)
{
    // Written to the game side alone, so for device 0 the next latch replaces it.
    if (ButtonInRange(button) && DeviceInRange(device)) g_InputGame.mouseButton[device] = int32_t(button);
}

void IO_SetLastButton(int64_t button, int64_t device)
{
    if (ButtonInRange(button) && DeviceInRange(device)) g_InputGame.lastButton[device] = int32_t(button);
}

// A key outside the table maps to itself, which MapKey then refuses.
int64_t IO_KeyMapGet(int64_t key) { return KeyInRange(key) ? g_InputGame.keyMap[key] : key; }

void IO_KeyMapSet(int64_t key, int32_t code)
{
    // The code is stored unchecked. One outside 0..255 silences the key, because MapKey then
    // returns -1 and the handlers drop the message.
    if (KeyInRange(key)) g_InputGame.keyMap[key] = code;
}

void IO_KeyMapReset()
{
    for (int k = 0; k < IO_KEY_COUNT; ++k) g_InputGame.keyMap[k] = k;
}

int32_t IO_GetKey() { return g_InputGame.currentKey; }
void IO_SetKey(int64_t code)
{
    // Lasts until the next latch, which copies the current key from the message side.
    if (KeyInRange(code)) g_InputGame.currentKey = int32_t(code);
}

int32_t IO_GetLastKey() { return g_InputGame.lastKey; }
void IO_SetLastKey(int32_t code)
{
    // Unlike the current key this is written to both sides, so it survives the next latch. The
    // message side's current key becomes 0, which reaches the game side only with that latch.
    g_InputGame.lastKey = g_InputMessages.lastKey = code;
    g_InputMessages.currentKey = 0;
}

uint16_t IO_GetLastChar() { return g_InputGame.lastChar; }
void IO_SetLastChar(uint16_t unit) { g_InputGame.lastChar = g_InputMessages.lastChar = unit; }

const char* IO_GetKeyboardString()
{
    s_keyboardStringUtf8.clear();
    const uint16_t* units = g_InputGame.keyboardString;
    char bytes[4];
    for (int i = 0; i < IO_KEYBOARD_STRING_MAX && units[i]; ++i) {
        uint32_t cp = units[i];
        // A surrogate pair stands for one character beyond the basic plane.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < IO_KEYBOARD_STRING_MAX && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // Units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            // Half of a pair on its own has no valid UTF-8 form.
            cp = UTF8_REPLACEMENT;
        }
        char* cursor = bytes;
        UTF8_Encode(&cursor, cp);
        s_keyboardStringUtf8.append(bytes, size_t(cursor - bytes));
    }
    return s_keyboardStringUtf8.c_str();
}

// Replaces the typed text on both sides; a null pointer empties it, and text that is too long is
// cut at a whole character.
void IO_SetKeyboardString(const char* text)
{
    uint16_t* units = g_InputGame.keyboardString;
    int32_t n = 0;
    if (text) {
        const char* cursor = text;
        while (n < IO_KEYBOARD_STRING_MAX) {
            uint32_t cp = UTF8_Decode(&cursor);
            if (cp == 0) break;
            if (cp <= 0xFFFF) {
                units[n++] = uint16_t(cp);
                continue;
            }
            // Beyond the basic plane: a surrogate pair, as typing stores it, so that a script
            // giving the typed text back (trimmed, say) keeps such a character. A pair that no
            // longer fits is left out whole.
            if (n + 2 > IO_KEYBOARD_STRING_MAX) break;
            cp -= 0x10000;
            // The reverse of the reading above: 0x1F600 less 0x10000 is 0xF600, whose upper bits
            // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            units[n++] = uint16_t(0xD800 + (cp >> 10));
            units[n++] = uint16_t(0xDC00 + (cp & 0x3FF));
        }
    }
    // Zeroes the whole rest, the terminator included, so that nothing of a longer earlier text
    // remains.
    memset(units + n, 0, sizeof(uint16_t) * size_t(IO_KEYBOARD_STRING_UNITS - n));
    g_KeyboardStringLength = n;
    // Without this copy the next latch would put the old text back.
    memcpy(g_InputMessages.keyboardString, units, sizeof g_InputMessages.keyboardString);
}

int32_t IO_MouseWindowX(int64_t device) { return DeviceInRange(device) ? g_InputGame.mouseX[device] : 0; }
int32_t IO_MouseWindowY(int64_t device) { return DeviceInRange(device) ? g_InputGame.mouseY[device] : 0; }

// Length after a whole game side was replaced (a playback frame): what lies before the
// terminator, with the terminator enforced at the last unit.
int32_t IO_RecountKeyboardString()
{
    g_InputGame.keyboardString[IO_KEYBOARD_STRING_MAX] = 0;
    return UnitsBeforeTerminator(g_InputGame.keyboardString);
}

namespace {
using KeyFlagCheck = bool (*)(int64_t);
// Codes from 2 up are passed straight to the check. 1 asks for any key and 0 for none, so the two
// answers are opposites; a code outside the range is false.
bool CheckAnyKey(KeyFlagCheck check, int64_t key)
{
    if (key >= 2 && key < IO_KEY_COUNT) return check(key);
    if (key != 0 && key != 1) return false;
    bool any = false;
    for (int32_t k = 0; k < IO_KEY_COUNT && !any; ++k) any = check(k);
    return key == 1 ? any : !any;
}

using FlagCheck = bool (*)(int64_t, int64_t);
// The same scheme for buttons, with -1 for any and 0 for none, looking at buttons 1 to 3 of the
// given device.
bool CheckAnyButton(FlagCheck check, int64_t button, int64_t device)
{
    if (ButtonInRange(button)) return check(button, device);
    if (button != 0 && button != -1) return false;
    bool any = check(1, device) || check(2, device) || check(3, device);
    return button == -1 ? any : !any;
}
}  // namespace

bool IO_CheckKey(int64_t key) { return CheckAnyKey(IO_KeyCheck, key); }
bool IO_CheckKeyPressed(int64_t key) { return CheckAnyKey(IO_KeyCheckPressed, key); }
bool IO_CheckKeyReleased(int64_t key) { return CheckAnyKey(IO_KeyCheckReleased, key); }

bool IO_CheckMouseButton(int64_t button, int64_t device) { return CheckAnyButton(IO_MouseCheck, button, device); }
bool IO_CheckMouseButtonPressed(int64_t button, int64_t device)
{
    return CheckAnyButton(IO_MouseCheckPressed, button, device);
}
bool IO_CheckMouseButtonReleased(int64_t button, int64_t device)
{
    return CheckAnyButton(IO_MouseCheckReleased, button, device);
}
