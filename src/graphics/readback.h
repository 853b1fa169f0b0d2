// Moving pixels between the GPU and memory: reading the current render target or a texture,
// writing a texture, copying between textures, writing PNG files.
//
// Pixel blocks are width x height 32-bit pixels, rows top-down, packed, as B, G, R, A bytes;
// they come from the engine allocator and the caller frees them with MemFree. Every operation
// flushes the vertex batch first so the GPU content is complete.
#pragma once
#include <cstdint>
#include <cstdio>

class D3DTexture;

// The rectangle (x, y, *width, *height) of the current render target, clipped to the area and to
// the target (the clipped size is written back); nullptr when nothing could be read.
uint8_t* GR_ReadScreenPixels(int areaWidth, int areaHeight, int x, int y, int* width, int* height);
// width x height pixels from (x, y) of the texture; pixels beyond the texture are 0.
uint8_t* GR_ReadTexturePixels(D3DTexture* texture, int x, int y, int width, int height);
uint8_t* GR_GetTexturePixels(D3DTexture* texture, int x, int y, int width, int height);
// Writes the block (rows of width pixels) to (x, y) of the texture, clipped to the texture.
void GR_WriteTexturePixels(const uint8_t* pixels, D3DTexture* texture, int x, int y, int width, int height);
void GR_CopyTextureRect(D3DTexture* dest, int dx, int dy, D3DTexture* source, int sx, int sy, int width, int height);
// pixels in R, G, B, A byte order. The path is used as given: callers resolve it through the
// file-access policy first.
bool write_png_file(const char* fileName, const uint8_t* rgbaPixels, int width, int height);
// The same into a file the caller opened (a game's saves open theirs confined to the save
// area); the file is closed in every case.
bool write_png_stream(FILE* file, const uint8_t* rgbaPixels, int width, int height);
void GR_DeviceSetViewport(int x, int y, int width, int height);
// Swaps bytes 0 and 2 of each pixel (B, G, R, A <-> R, G, B, A).
void Pixels_SwapRedBlue(uint8_t* pixels, int count);
