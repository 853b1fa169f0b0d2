#include "graphics/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include "core/utf8.h"
#include "graphics/debug_overlay.h"
#include "graphics/font.h"
#include "graphics/font_table.h"

TextState g_TextState;

void Text_SetFont(int fontIndex)
{
    if (Font_Exists(fontIndex)) {
        g_TextState.fontIndex = fontIndex;
    } else {
        Font_EnsureDefault();
        g_TextState.fontIndex = -1;
    }
}

void Graphics_SetFont(int fontIndex) { Text_SetFont(fontIndex); }

void Text_SetHAlign(int align) { g_TextState.halign = (align >= 0 && align <= 2) ? align : 0; }
void Text_SetVAlign(int align) { g_TextState.valign = (align >= 0 && align <= 2) ? align : 0; }

CFontMV* Text_ResolveFont()
{
    TextState& t = g_TextState;
    if (Font_Exists(t.fontIndex)) {
        t.font = Font_Get(t.fontIndex);
    } else {
        Font_EnsureDefault();
        t.font = t.defaultFont;
    }
    return t.font;
}

namespace {

inline int Advance(uint16_t c)
{
    CFontMV* f = g_TextState.font;
    return f ? f->GetAdvance(c) : 0;
}

// Reusable buffers: text operations run on the main thread only and never nest.
std::vector<char>& ScratchBytes()
{
    static std::vector<char> bytes;
    return bytes;
}
std::vector<uint16_t>& ScratchChars()
{
    static std::vector<uint16_t> chars;
    return chars;
}

// The lines of the last unwrapped text split, kept for the next call with the same text: a
// game drawing the same label every frame (or many times a frame) splits it once. Unwrapped
// lines do not depend on the font, so the text alone is the key; wrapped texts are split
// each time into their own list.
struct LineCache {
    std::string text;
    bool valid = false;
    TextLineList lines;
};

const TextLineList& SplitLines(const char* text, int wrapWidth)
{
    static LineCache cache;
    static TextLineList wrapped;
    if (wrapWidth >= 0 && wrapWidth != kTextNoWrap) {
        Text_SplitLines(text, wrapWidth, wrapped);
        return wrapped;
    }
    if (!text) {
        cache.valid = false;
        cache.lines.Clear();
        return cache.lines;
    }
    if (cache.valid && cache.text == text) return cache.lines;
    Text_SplitLines(text, wrapWidth, cache.lines);
    cache.text = text;
    cache.valid = true;
    return cache.lines;
}

}  // namespace

void Text_SplitLines(const char* text, int wrapWidth, TextLineList& lines)
{
    lines.Clear();
    if (!text) return;
    if (wrapWidth < 0) wrapWidth = kTextNoWrap;
    bool wrap = wrapWidth != kTextNoWrap;

    size_t bytes = strlen(text);
    std::vector<char>& copy = ScratchBytes();
    copy.assign(text, text + bytes + 1);
    int n = Common_HashToLineBreak(copy.data());

    // Unwrapped lines are ended in place; wrapped ones are copied out line by line, as a word
    // wider than the line needs an end that the text has no room for.
    std::vector<uint16_t>& buf = wrap ? ScratchChars() : lines.buffer;
    buf.resize(size_t(n) + 1);
    const char* cursor = copy.data();
    for (int k = 0; k < n; ++k) {
        uint32_t c = UTF8_Decode(&cursor);
        // 16-bit text cannot hold characters beyond U+FFFF.
        buf[size_t(k)] = c > 0xFFFF ? uint16_t(UTF8_REPLACEMENT) : uint16_t(c);
    }
    buf[size_t(n)] = 0;

    int s = 0, i = 0;
    if (!wrap) {
        uint16_t t = buf[0];
        auto emit = [&]() {
            t = buf[size_t(i)];
            buf[size_t(i)] = 0;
            lines.starts.push_back(s);
            i = i + 1;
            s = i;
        };
        while (s < n) {
            while (i < n && buf[size_t(i)] != 13 && buf[size_t(i)] != 10) ++i;
            uint16_t c = buf[size_t(i)];
            if (i == s && ((t == 10 && c == 13) || (t == 13 && c == 10))) {
                i = i + 1;
                s = i;
                continue;
            }
            emit();
        }
        return;
    }
    std::vector<uint16_t>& out = lines.buffer;
    // The line from s to `end`.
    auto emit = [&](int end) {
        lines.starts.push_back(int(out.size()));
        out.insert(out.end(), buf.begin() + s, buf.begin() + end);
        out.push_back(0);
    };
    while (s < n) {
        while (i < n && buf[size_t(i)] == 32) ++i;
        int taken = i;
        long sum = 0;
        while (i < n && sum < wrapWidth && buf[size_t(i)] != 13) {
            sum += Advance(buf[size_t(i)]);
            ++i;
        }
        if (sum > wrapWidth) --i;
        if (buf[size_t(i)] == 13) {
            emit(i);
            s = i = i + 1;
            continue;
        }
        if (i == taken) break;
        // The word is wider than the line: the line ends before the character at i, which
        // starts the next one, so no character of the word is lost.
        bool split = false;
        if (!(i == n || buf[size_t(i)] == 32)) {
            int j = i - 1;
            while (j > s && buf[size_t(j)] != 32) --j;
            if (j > s) i = j;
            else split = true;
        }
        while (i > s && buf[size_t(i) - 1] == 32) --i;
        if (i == s) {
            // Only spaces before a word that does not fit after them: a line starting at any
            // later one of those spaces ends here the same way, up to the last space before the
            // word, so the split goes on from that space at once (one space at a time, a long
            // run of spaces took time that grows with the square of its length).
            s = i = std::max(i + 1, taken - 1);
            continue;
        }
        emit(i);
        s = i = split ? i : i + 1;
    }
}

static int64_t LineWidth(const uint16_t* line)
{
    CFontMV* f = g_TextState.font;
    return f ? f->GetLineWidth(line) : 0;
}

int64_t Text_Width(const char* text, int separation, int wrapWidth)
{
    Text_ResolveFont();
    const TextLineList& lines = SplitLines(text, wrapWidth);
    if (lines.Count() == 0) return 0;
    // Glyphs may advance backwards (a sprite font with a negative separation), so the widest
    // line can be narrower than nothing.
    int64_t widest = LineWidth(lines.Line(0));
    for (int k = 1; k < lines.Count(); ++k) widest = std::max(widest, LineWidth(lines.Line(k)));
    return widest;
}

int64_t Text_Height(const char* text, int separation, int wrapWidth)
{
    CFontMV* font = Text_ResolveFont();
    const TextLineList& lines = SplitLines(text, wrapWidth);
    int count = lines.Count();
    if (count == 0) return 0;
    int lineHeight = font ? font->GetLineHeight() : 0;
    if (separation < 0) separation = lineHeight;
    return lineHeight + int64_t(separation) * (count - 1);
}

namespace {

struct PlainLineDraw {
    bool gradient;
    uint32_t c[4];
    float alpha;
};

void DrawLines(float x, float y, const char* text, int separation, int wrapWidth, const PlainLineDraw& how)
{
    CFontMV* font = Text_ResolveFont();
    if (!font) return;
    const TextLineList& lines = SplitLines(text, wrapWidth);
    if (separation < 0) separation = font->GetLineHeight();
    int count = lines.Count();
    if (g_TextState.valign == 1) y -= float((int64_t(separation) * count) / 2);
    else if (g_TextState.valign == 2) y -= float(int64_t(separation) * count);
    for (int k = 0; k < count; ++k) {
        const uint16_t* line = lines.Line(k);
        if (*line) {
            int64_t offset = 0;
            if (g_TextState.halign == 1) offset = -(LineWidth(line) / 2);
            else if (g_TextState.halign == 2) offset = -LineWidth(line);
            if (how.gradient)
                font->DrawColour(x + float(offset), y, line, how.c[0], how.c[1], how.c[2], how.c[3], how.alpha);
            else
                font->Draw(x + float(offset), y, line, Draw_GetColour(), Draw_GetAlpha());
        }
        y += float(separation);
    }
}

void DrawLinesTransformed(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                          float yscale, float angle, const PlainLineDraw& how)
{
    CFontMV* font = Text_ResolveFont();
    if (!font) return;
    const TextLineList& lines = SplitLines(text, wrapWidth);
    if (separation < 0) separation = font->GetLineHeight();
    float r = angle * 3.1415927f / 180.0f;
    float c = std::cos(r), s = std::sin(r);
    float stepX = s * yscale * float(separation), stepY = c * yscale * float(separation);
    int count = lines.Count();
    if (g_TextState.valign == 1) {
        x -= float(count) * stepX * 0.5f;
        y -= float(count) * stepY * 0.5f;
    } else if (g_TextState.valign == 2) {
        x -= float(count) * stepX;
        y -= float(count) * stepY;
    }
    for (int k = 0; k < count; ++k) {
        const uint16_t* line = lines.Line(k);
        if (*line) {
            float h = 0.0f;
            if (g_TextState.halign == 1) h = -(float(LineWidth(line)) * xscale * 0.5f);
            else if (g_TextState.halign == 2) h = -(float(LineWidth(line)) * xscale);
            if (how.gradient)
                font->DrawTransformedColour(x + h * c, y - h * s, line, xscale, yscale, angle, how.c[0], how.c[1],
                                            how.c[2], how.c[3], how.alpha);
            else
                font->DrawTransformed(x + h * c, y - h * s, line, xscale, yscale, angle, Draw_GetColour(),
                                      Draw_GetAlpha());
        }
        x += stepX;
        y += stepY;
    }
}

}  // namespace

void Text_Draw(float x, float y, const char* text, int separation, int wrapWidth)
{
    DebugOverlay_BeginTiming(0xFFFF00, "Text");
    DrawLines(x, y, text, separation, wrapWidth, PlainLineDraw{false, {}, 1.0f});
    DebugOverlay_EndTiming();
}

void Text_DrawTransformed(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                          float yscale, float angle)
{
    DebugOverlay_BeginTiming(0xFFFF00, "Text");
    DrawLinesTransformed(x, y, text, separation, wrapWidth, xscale, yscale, angle, PlainLineDraw{false, {}, 1.0f});
    DebugOverlay_EndTiming();
}

void Text_DrawColour(float x, float y, const char* text, int separation, int wrapWidth, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha)
{
    DrawLines(x, y, text, separation, wrapWidth, PlainLineDraw{true, {c1, c2, c3, c4}, alpha});
}

void Text_DrawTransformedColour(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha)
{
    DrawLinesTransformed(x, y, text, separation, wrapWidth, xscale, yscale, angle,
                         PlainLineDraw{true, {c1, c2, c3, c4}, alpha});
}

void Draw_ResetState()
{
    g_TextState.fontIndex = -1;
    g_TextState.halign = 0;
    g_TextState.valign = 0;
    Draw_SetColour(0xFF000000u);
    Draw_SetAlpha(1.0f);
}

void Font_FreeDefault()
{
    delete g_TextState.defaultFont;
    g_TextState.defaultFont = nullptr;
    g_TextState.font = nullptr;
    Draw_ResetState();
}
