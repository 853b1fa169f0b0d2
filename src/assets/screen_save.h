// Saving pixels of the screen and of surfaces as PNG files. Every name goes through the
// file-access policy for writing; a refused name saves nothing.
#pragma once
#include <cstdint>

// The whole back buffer (screen_save and the snapshot action), opaque.
void Command_SaveScreen(const char* fileName);
// A rectangle of the back buffer, clipped to it; nothing when nothing is left.
void Command_SaveScreenPart(const char* fileName, int x, int y, int width, int height);
// A rectangle of a surface with its alpha; false when nothing was written.
bool Surface_SavePart(int surface, const char* fileName, int x, int y, int width, int height);
// B, G, R, A pixels written as a PNG through the policy (the block is changed in place: red and
// blue swapped, and made opaque when asked). False when the name is refused or writing failed.
bool Pixels_SavePng(const char* fileName, uint8_t* bgra, int width, int height, bool opaque);
