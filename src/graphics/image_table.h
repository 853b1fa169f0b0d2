// The program's own images: image 0 a white texel, 1 to 14 the particle shapes (64 x 64),
// 15 the debug font (256 x 128), and the debug font's glyph rectangles.
#pragma once
#include <cstddef>
#include <cstdint>

class D3DTexture;

constexpr int kDebugFontFirst = 32, kDebugFontLast = 136;
constexpr int kDebugFontImage = 15;

// Remembers a table (count, then {size, offset} per image; offsets from the table's start).
// Null selects the table built into the program.
void ImageTable_Init(const uint8_t* table, size_t size);
int ImageTable_Count();
// The image's bytes (a PNG file), or null outside the table.
const uint8_t* ImageTable_Image(int index, size_t* size);
// A texture of the image; null for an index outside the table or an image that does not decode.
D3DTexture* ImageTable_CreateTexture(int index);
// {x, y, width, height} of the characters 32 to 136 in the debug-font image.
const uint8_t (*DebugFont_Glyphs())[4];
// Width of a debug-font character, 0 for those without a glyph.
int DebugFont_GlyphWidth(uint32_t character);
