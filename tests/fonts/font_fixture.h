// A small fixed-advance font for layout tests, a recorder of glyph quads, and a clean text state.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "graphics/font.h"
#include "graphics/font_table.h"
#include "graphics/image_table.h"
#include "graphics/text.h"

// Characters 32..136, each 10 pixels wide and advancing 10, 15 high, except '.' (5 wide).
inline CFontMV* MakeFixedFont()
{
    // One entry for each character from 32 to 136. Static storage keeps the table alive after the
    // return, and every call refills it with the same values.
    static uint8_t rects[105][4];
    for (int k = 0; k < 105; ++k) {
        // Sixteen cells of 12 x 16 to a row: 'A' is k = 33, so it sits at (12, 32). The largest
        // values, 180 and 96, fit in a byte.
        rects[k][0] = uint8_t((k % 16) * 12);
        rects[k][1] = uint8_t((k / 16) * 16);
        rects[k][2] = uint8_t(k + 32 == '.' ? 5 : 10);
        rects[k][3] = 15;
    }
    auto* font = new CFontMV;
    font->CreateDefault(rects, 32, 136, -1);
    font->inset = 0.0f;
    return font;
}

struct QuadRecorder : GlyphSink {
    std::vector<GlyphQuad> quads;
    int limit = 1 << 30;
    bool Quad(D3DTexture*, const GlyphQuad& q) override
    {
        // A test can lower the limit to make the sink refuse quads; a refused quad is not
        // recorded.
        if (int(quads.size()) >= limit) return false;
        quads.push_back(q);
        return true;
    }
    std::string Characters() const
    {
        std::string s;
        for (const GlyphQuad& q : quads) s += char(q.glyph->character);
        return s;
    }
};

// A table with the fixture font selected, alignments reset, quads recorded.
struct TextFixture : ::testing::Test {
    QuadRecorder recorder;
    int fixed = -1;
    void SetUp() override
    {
        Font_Init();
        fixed = Font_AddFont(MakeFixedFont());
        Text_SetFont(fixed);
        Text_SetHAlign(0);
        Text_SetVAlign(0);
        g_GlyphSink = &recorder;
    }
    void TearDown() override
    {
        // The sink is a plain pointer to this fixture's recorder, so it is cleared before the
        // recorder is destroyed.
        g_GlyphSink = nullptr;
        Font_Init();
        Draw_ResetState();
    }
    static std::vector<std::string> Lines(const char* text, int wrap)
    {
        // Lines are wrapped by the selected font's widths, so the font is resolved before the
        // split.
        Text_ResolveFont();
        TextLineList list;
        Text_SplitLines(text, wrap, list);
        std::vector<std::string> out;
        for (int k = 0; k < list.Count(); ++k) {
            std::string line;
            // Each 16-bit unit from 128 up becomes one '?', so the string keeps the line's length.
            for (const uint16_t* p = list.Line(k); *p; ++p) line += *p < 128 ? char(*p) : '?';
            out.push_back(line);
        }
        return out;
    }
};
