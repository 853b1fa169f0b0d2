// Windows virtual-key codes as the engine and its scripts use them, and their translation from
// SDL's keys (the keyboard's physical positions, letters and digits by the layout's symbol).
#pragma once
#include <cstdint>

enum : int32_t {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
    VK_ESCAPE = 0x1B, VK_F4 = 0x73, VK_NUMLOCK = 0x90,
    VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5,
};

// The code of an SDL key (scancode and key symbol, as in SDL_Keysym); 0 when it has none.
// Shift, Control and Alt of either side give their generic code (VK_SHIFT, VK_CONTROL, VK_MENU);
// *right tells the side (the extended-key bit of the original messages). With Num Lock off the
// keypad's digits and point give the codes of the keys they double as (VK_END, VK_UP...).
int32_t VirtualKey_FromSDL(int scancode, int32_t sym, bool numLock, bool* right);
// Whether any held key (state[scancode] non-zero, count entries) gives the code as its key
// messages would under the layout (symbolOf: the key symbol the layout puts on a scancode), so
// the direct query answers for the key the player sees the letter on, as keyboard_check does.
// A side's own code answers only for its side's key.
bool VirtualKey_HeldKeyGives(int32_t vk, const uint8_t* state, int count, int32_t (*symbolOf)(int scancode),
                             bool numLock);
