// Text layout and drawing: the text state (current font, alignment), the line splitter with its
// "#" line breaks and word wrap, the measures behind string_width / string_height and the four
// draws behind the draw_text family.
#pragma once
// The draw colour and alpha (Draw_GetColour, Draw_GetAlpha, ...) live with the 2-D primitives.
#include "graphics/draw.h"
#include <cstddef>
#include <cstdint>
#include <vector>

class CFontMV;

struct TextState {
    int fontIndex = -1;            // draw_set_font; -1: the default font
    CFontMV* font = nullptr;       // resolved at the start of every measure or draw
    CFontMV* defaultFont = nullptr;
    int halign = 0;                // 0 left, 1 centre, 2 right
    int valign = 0;                // 0 top, 1 middle, 2 bottom
};
extern TextState g_TextState;

// The lines of one text. Each line is a zero-terminated run of 16-bit characters inside one
// buffer; lines keep their start positions when the buffer grows.
struct TextLineList {
    std::vector<uint16_t> buffer;
    std::vector<int> starts;
    int Count() const { return int(starts.size()); }
    const uint16_t* Line(int k) const { return buffer.data() + starts[size_t(k)]; }
    void Clear()
    {
        buffer.clear();
        starts.clear();
    }
};

constexpr int kTextNoWrap = 10000000;

void Text_SetFont(int fontIndex);
void Text_SetHAlign(int align);
void Text_SetVAlign(int align);
// The font every text operation uses now (the default font is made when needed).
CFontMV* Text_ResolveFont();
// Splits with the current font's advances; a null text gives no lines.
void Text_SplitLines(const char* text, int wrapWidth, TextLineList& lines);
// 64-bit, as the line widths it takes the widest of.
int64_t Text_Width(const char* text, int separation, int wrapWidth);
// 64-bit: a separation near the 32-bit limit times the line count does not fit an int.
int64_t Text_Height(const char* text, int separation, int wrapWidth);
void Text_Draw(float x, float y, const char* text, int separation, int wrapWidth);
void Text_DrawTransformed(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                          float yscale, float angle);
void Text_DrawColour(float x, float y, const char* text, int separation, int wrapWidth, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformedColour(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha);
// End of a game: font -1, alignments 0, draw colour opaque black, draw alpha full.
void Draw_ResetState();
// Shutdown: deletes the default font and resets as Draw_ResetState.
void Font_FreeDefault();
// The typed entry of draw_set_font for compiled game code.
void Graphics_SetFont(int fontIndex);

