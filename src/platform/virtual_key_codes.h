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
// The SDL scancode of a virtual-key code (0 when none), for the direct key-state query.
int VirtualKey_ToScancode(int32_t vk);
// Every SDL scancode whose key gives the code (both Shift keys for VK_SHIFT, both Enter keys for
// VK_RETURN); answers how many were written to out.
int VirtualKey_ToScancodes(int32_t vk, int out[2]);
