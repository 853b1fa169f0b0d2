// Glyph quads of one line: plain, transformed and with a four-corner gradient.
#include <cmath>
#include "graphics/colour.h"
#include "graphics/font.h"
#include "graphics/font_device.h"

namespace {

// Alpha 0..1 to a byte: truncated, or to the nearest (ties to even) as the texture-page
// general draw takes it; clamped either way.
inline uint32_t AlphaByte(float alpha, bool rounded)
{
    float scaled = alpha * 255.0f;
    if (rounded) scaled = std::nearbyint(scaled);
    return scaled >= 255.0f ? 255u : (scaled > 0.0f ? uint32_t(scaled) : 0u);
}

// Engine colour and alpha byte to the vertex ARGB word.
inline uint32_t VertexColour(uint32_t colour, uint32_t a)
{
    uint32_t c = (colour & 0x00FFFFFFu) | (a << 24);
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

// While the shader corner ids are on, the lowest bits of red and blue name each corner:
// top-left none, top-right blue, bottom-right red, bottom-left both.
inline void MarkCorners(uint32_t colour[4])
{
    static constexpr uint32_t kBits[4] = {0x000000u, 0x000001u, 0x010000u, 0x010001u};
    for (int k = 0; k < 4; ++k) colour[k] = (colour[k] & ~0x010001u) | kBits[k];
}

// The rotation of a transformed line; angles below 0.001 degrees lay out unrotated.
struct Rotation {
    bool rotated;
    float c = 1.0f, s = 0.0f;
    explicit Rotation(float angle) : rotated(std::fabs(angle) >= 0.001f)
    {
        if (!rotated) return;
        float r = angle * 0.017453292f;
        c = std::cos(r);
        s = std::sin(r);
    }
};

// The four corner colours of a glyph whose shift starts `passed` pixels into a line of width
// `lineWidth`, blended across the whole line (top c1 to c2, bottom c4 to c3). A line without
// width takes the start colours.
void GradientCorners(const uint32_t* c, float lineWidth, float passed, float shift, uint32_t out[4])
{
    float t0 = lineWidth != 0.0f ? passed / lineWidth : 0.0f;
    float t1 = lineWidth != 0.0f ? (passed + shift) / lineWidth : 0.0f;
    out[0] = Colour_Merge(c[0], c[1], t0);
    out[1] = Colour_Merge(c[0], c[1], t1);
    out[2] = Colour_Merge(c[3], c[2], t1);
    out[3] = Colour_Merge(c[3], c[2], t0);
}

inline bool Emit(D3DTexture* texture, const GlyphQuad& q)
{
    return g_GlyphSink ? g_GlyphSink->Quad(texture, q) : FontDevice_BatchQuad(texture, q);
}

}  // namespace

// corner4: four engine colours (top-left, top-right, bottom-right, bottom-left). Without a
// gradient only corner4[0] is used; with one, each glyph takes its share of the line's blend
// and is drawn as the texture family's general draw of its rectangle does: no inset, the glyph
// turned only from 0.01 radians (its origin still follows the turned baseline), and for a
// texture-page entry the alpha rounded and the corner ids marked.
void CFontMV::LayoutLine(float x, float y, const uint16_t* text, float sx, float sy, float angle,
                         const uint32_t* corner4, bool gradient, float alpha)
{
    if (!text) return;
    if (sprite >= 0) {
        DrawSpriteLine(x, y, text, sx, sy, angle, corner4, gradient, alpha);
        return;
    }
    int pw = 1, ph = 1;
    D3DTexture* tex = PictureTexture(&pw, &ph);
    float iw = 1.0f / float(pw), ih = 1.0f / float(ph);
    float e = gradient ? 0.0f : inset;
    const Rotation rot(angle);
    const bool rotated = gradient ? std::fabs(angle * 0.017453292f) >= 0.01f : rot.rotated;
    const float c = rot.c, s = rot.s;
    float lineWidth = gradient ? float(GetLineWidth(text)) : 0.0f;
    float passed = 0.0f;
    const uint32_t alphaByte = AlphaByte(alpha, gradient && pageEntry);
    uint32_t plain = gradient ? 0 : VertexColour(corner4[0], alphaByte);
    const bool cornerIds = g_CornerIdEnabled && (!gradient || pageEntry);
    // Glyph rectangles are in the font's image as drawn; a page entry stored on its page at
    // another size than that holds the glyphs in proportionally more or fewer texels.
    float kx = 1.0f, ky = 1.0f;
    if (pageEntry && pageEntry->targetWidth > 0) kx = float(pageEntry->sourceWidth) / float(pageEntry->targetWidth);
    if (pageEntry && pageEntry->targetHeight > 0) ky = float(pageEntry->sourceHeight) / float(pageEntry->targetHeight);
    float penX = x, penY = y;

    GlyphQuad q;
    for (const uint16_t* p = text; *p; ++p) {
        FontGlyph* g = FindGlyph(*p);
        if (!g) continue;
        float w = float(g->width) * sx, h = float(g->height) * sy;
        float off = float(g->offset) * sx;
        float ox = penX + off * c, oy = penY - off * s;
        if (!rotated) {
            float left = ox, top = oy;
            float right = left + w, bottom = top + h;
            q.x[0] = left - e;  q.y[0] = top - e;
            q.x[1] = right + e; q.y[1] = top - e;
            q.x[2] = right + e; q.y[2] = bottom + e;
            q.x[3] = left - e;  q.y[3] = bottom + e;
        } else {
            float ax = ox + w * c, ay = oy - w * s;
            q.x[0] = ox - e;               q.y[0] = oy - e;
            q.x[1] = ax + e;               q.y[1] = ay - e;
            q.x[2] = ax + h * s + e;       q.y[2] = ay + h * c + e;
            q.x[3] = ox + h * s - e;       q.y[3] = oy + h * c + e;
        }
        float gx = float(g->x), gy = float(g->y), gw = float(g->width), gh = float(g->height), ue = e;
        if (pageEntry) {
            gx = float(pageEntry->sourceX) + kx * gx;
            gy = float(pageEntry->sourceY) + ky * gy;
            gw *= kx;
            gh *= ky;
        } else {
            ue = 0.0f;
        }
        q.u0 = (gx - ue) * iw;
        q.v0 = (gy - ue) * ih;
        q.u1 = (gx + gw + ue) * iw;
        q.v1 = (gy + gh + ue) * ih;
        if (gradient) {
            uint32_t corners[4];
            GradientCorners(corner4, lineWidth, passed, float(g->shift), corners);
            for (int k = 0; k < 4; ++k) q.colour[k] = VertexColour(corners[k], alphaByte);
            passed += float(g->shift);
        } else {
            q.colour[0] = q.colour[1] = q.colour[2] = q.colour[3] = plain;
        }
        if (cornerIds) MarkCorners(q.colour);
        q.glyph = g;
        if (!Emit(tex, q)) return;
        float advance = float(g->shift) * sx;
        penX += advance * c;
        penY -= advance * s;
    }
}

void CFontMV::DrawSpriteLine(float x, float y, const uint16_t* text, float sx, float sy, float angle,
                             const uint32_t* corner4, bool gradient, float alpha)
{
    int frames = 0, w = 0, h = 0;
    if (!g_FontSprites.info || !g_FontSprites.info(sprite, &frames, &w, &h)) return;
    const Rotation rot(angle);
    const float c = rot.c, s = rot.s;
    float lineWidth = gradient ? float(GetLineWidth(text)) : 0.0f;
    float passed = 0.0f, penX = x, penY = y;
    for (const uint16_t* p = text; *p; ++p) {
        FontGlyph* g = FindGlyph(*p);
        if (!g) continue;
        if (g->character != 32) {
            uint32_t colours[4];
            if (gradient) {
                GradientCorners(corner4, lineWidth, passed, float(g->shift), colours);
            } else {
                colours[0] = colours[1] = colours[2] = colours[3] = corner4[0];
            }
            float off = float(g->offset) * sx;
            if (g_FontSprites.draw)
                g_FontSprites.draw(sprite, g->width, penX + off * c, penY - off * s, sx, sy, rot.rotated ? angle : 0.0f,
                                   colours, alpha, gradient);
        }
        passed += float(g->shift);
        float advance = float(g->shift) * sx;
        penX += advance * c;
        penY -= advance * s;
    }
}

void CFontMV::Draw(float x, float y, const uint16_t* text, uint32_t colour, float alpha)
{
    uint32_t c[4] = {colour, colour, colour, colour};
    LayoutLine(x, y, text, xscale, yscale, 0.0f, c, false, alpha);
}

void CFontMV::DrawTransformed(float x, float y, const uint16_t* text, float sx, float sy, float angle,
                              uint32_t colour, float alpha)
{
    uint32_t c[4] = {colour, colour, colour, colour};
    LayoutLine(x, y, text, sx, sy, angle, c, false, alpha);
}

void CFontMV::DrawColour(float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha)
{
    uint32_t c[4] = {c1, c2, c3, c4};
    LayoutLine(x, y, text, xscale, yscale, 0.0f, c, true, alpha);
}

void CFontMV::DrawTransformedColour(float x, float y, const uint16_t* text, float sx, float sy, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    uint32_t c[4] = {c1, c2, c3, c4};
    LayoutLine(x, y, text, sx, sy, angle, c, true, alpha);
}
