// Texture slots: the small integer ids by which scripts and drawing code name textures.
// (The slot table and the drawing family arrive with the 2-D drawing work; the device layer
// uses only these.)
#pragma once
#include <cstdint>

class D3DTexture;

// pixels: width x height x 4 bytes of raw 32-bit pixels, or an encoded image of `bytes` bytes.
int Texture_Create(int width, int height, const uint8_t* pixels, int bytes);
void Texture_Free(int slot);
D3DTexture* Texture_GetD3DTexture(int slot);
void Texture_ClearSlots();
