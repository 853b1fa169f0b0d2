#include "platform/virtual_key_codes.h"
#include <SDL.h>

namespace {

struct KeyPair {
    SDL_Scancode scancode;
    int32_t vk;
};

// Keys outside the letters and digits, by position.
constexpr KeyPair s_keys[] = {
    {SDL_SCANCODE_RETURN, 0x0D}, {SDL_SCANCODE_ESCAPE, 0x1B}, {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09}, {SDL_SCANCODE_SPACE, 0x20}, {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_EQUALS, 0xBB}, {SDL_SCANCODE_LEFTBRACKET, 0xDB}, {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_BACKSLASH, 0xDC}, {SDL_SCANCODE_SEMICOLON, 0xBA}, {SDL_SCANCODE_APOSTROPHE, 0xDE},
    {SDL_SCANCODE_GRAVE, 0xC0}, {SDL_SCANCODE_COMMA, 0xBC}, {SDL_SCANCODE_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, 0xBF}, {SDL_SCANCODE_NONUSBACKSLASH, 0xE2}, {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C}, {SDL_SCANCODE_SCROLLLOCK, 0x91}, {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_INSERT, 0x2D}, {SDL_SCANCODE_HOME, 0x24}, {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_DELETE, 0x2E}, {SDL_SCANCODE_END, 0x23}, {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_RIGHT, 0x27}, {SDL_SCANCODE_LEFT, 0x25}, {SDL_SCANCODE_DOWN, 0x28}, {SDL_SCANCODE_UP, 0x26},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90}, {SDL_SCANCODE_KP_DIVIDE, 0x6F}, {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_MINUS, 0x6D}, {SDL_SCANCODE_KP_PLUS, 0x6B}, {SDL_SCANCODE_KP_ENTER, 0x0D},
    {SDL_SCANCODE_KP_0, 0x60}, {SDL_SCANCODE_KP_PERIOD, 0x6E}, {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_LGUI, 0x5B}, {SDL_SCANCODE_RGUI, 0x5C}, {SDL_SCANCODE_LSHIFT, VK_SHIFT},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT}, {SDL_SCANCODE_LCTRL, VK_CONTROL}, {SDL_SCANCODE_RCTRL, VK_CONTROL},
    {SDL_SCANCODE_LALT, VK_MENU}, {SDL_SCANCODE_RALT, VK_MENU},
};

// The keypad's digits and point with Num Lock off: the editing and cursor keys they carry,
// KP_1 to KP_9, then KP_0 and the point (KP_5 is Clear).
constexpr int32_t s_keypadWithoutNumLock[11] = {0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21, 0x2D, 0x2E};

// The punctuation codes by the character a key types, for the layouts that put punctuation where
// other layouts have letters (the comma of AZERTY, the apostrophe, comma, point and semicolon of
// Dvorak); 0 for any other character.
int32_t PunctuationKey(int32_t sym)
{
    switch (sym) {
    case ';': return 0xBA;
    case '=': return 0xBB;
    case ',': return 0xBC;
    case '-': return 0xBD;
    case '.': return 0xBE;
    case '/': return 0xBF;
    case '`': return 0xC0;
    case '[': return 0xDB;
    case '\\': return 0xDC;
    case ']': return 0xDD;
    case '\'': return 0xDE;
    default: return 0;
    }
}

// The side's own code of a generic Shift, Control or Alt code; 0 for any other code.
int32_t SideCode(int32_t code, bool right)
{
    switch (code) {
    case VK_SHIFT: return right ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return right ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return right ? VK_RMENU : VK_LMENU;
    default: return 0;
    }
}

}  // namespace

int32_t VirtualKey_FromSDL(int scancode, int32_t sym, bool numLock, bool* right)
{
    *right = scancode == SDL_SCANCODE_RSHIFT || scancode == SDL_SCANCODE_RCTRL || scancode == SDL_SCANCODE_RALT;
    // Letters and digits follow the layout, as the original codes do.
    if (sym >= 'a' && sym <= 'z') return sym - 'a' + 'A';
    if (sym >= '0' && sym <= '9' && !(scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0)) return sym;
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        // A letter key that types punctuation is that punctuation key, not a second copy of the
        // letter at its place on other layouts; a key of a non-Latin alphabet keeps its place.
        if (int32_t vk = PunctuationKey(sym)) return vk;
        return 'A' + (scancode - SDL_SCANCODE_A);
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    if (!numLock && scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_PERIOD)
        return s_keypadWithoutNumLock[scancode - SDL_SCANCODE_KP_1];
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return 0x70 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return 0x7C + (scancode - SDL_SCANCODE_F13);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return 0x61 + (scancode - SDL_SCANCODE_KP_1);
    for (const KeyPair& k : s_keys)
        if (k.scancode == scancode) return k.vk;
    return 0;
}

bool VirtualKey_HeldKeyGives(int32_t vk, const uint8_t* state, int count, int32_t (*symbolOf)(int scancode),
                             bool numLock)
{
    if (vk <= 0) return false;
    for (int scancode = 0; scancode < count; ++scancode) {
        if (!state[scancode]) continue;
        bool right = false;
        int32_t code = VirtualKey_FromSDL(scancode, symbolOf(scancode), numLock, &right);
        if (code != 0 && (code == vk || SideCode(code, right) == vk)) return true;
    }
    return false;
}
