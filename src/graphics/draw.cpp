/*
 * Turns points, lines, rectangles, ellipses and other 2-D shapes into vertices written directly
 * into memory handed out by Batch_AllocVerts; when that gives null, the piece being drawn is
 * skipped. The public functions settle colours and corners and pass them to a few shared builders,
 * which read the draw state, primitive offset and depth at the moment of the call. User primitives
 * take another path: Draw_PrimitiveBegin resets a fixed store, the vertex calls fill it, and
 * Draw_PrimitiveEnd copies it to the batch in one go. Round shapes depend on the sine and cosine
 * tables, which must be filled beforehand by Draw_SetCirclePrecision.
 */
#include "graphics/draw.h"
#include "graphics/batch.h"
#include "graphics/colour.h"
#include "graphics/d3d_texture.h"
#include "graphics/matrix_slots.h"
#include "graphics/transform.h"
#include "script/errors.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// Must stay above s_circleTablesReady, whose initialiser writes the circle tables into it: within
// one source file, globals are initialised in order of definition.
DrawState g_DrawState;

namespace {

// Holds one user primitive at a time. Draw_PrimitiveEnd does not empty it; only the next
// Draw_PrimitiveBegin sets the count back to 0.
BatchVertex s_primitive[DrawState::kMaxPrimitiveVertices];

inline float OX() { return g_PrimitiveOffsetX; }
inline float OY() { return g_PrimitiveOffsetY; }
inline float Z() { return g_Transform.depth; }
// Any top byte in the given colour is dropped and the draw alpha takes its place: 0x0000FF at
// alpha 127 becomes 0x7FFF0000.
inline uint32_t WithDrawAlpha(uint32_t colour) { return Draw_ToARGB(colour, g_DrawState.alpha); }

// The 16 is the vertex size in bytes, three floats and a colour word, and must match
// BatchVertexColour. Callers have to check for null before writing, and must fill every vertex
// they asked for.
BatchVertexColour* Colour16(int primitive, int count)
{
    return static_cast<BatchVertexColour*>(Batch_AllocVerts(primitive, nullptr, 16, count));
}
// The 24-byte form adds u and v, which the untextured shapes below set to 0.
BatchVertex* Colour24(int primitive, int count)
{
    return static_cast<BatchVertex*>(Batch_AllocVerts(primitive, nullptr, 24, count));
}

void Point(float x, float y, uint32_t argb)
{
    if (auto* v = Colour16(gfx::PT_POINTLIST, 1)) v[0] = {x + OX(), y + OY(), Z(), argb};
}

void Line(float x1, float y1, float x2, float y2, uint32_t a1, uint32_t a2)
{
    auto* v = Colour16(gfx::PT_LINELIST, 2);
    if (!v) return;
    v[0] = {x1 + OX(), y1 + OY(), Z(), a1};
    v[1] = {x2 + OX(), y2 + OY(), Z(), a2};
}

// Builds a four-cornered fan by moving both ends half the width to either side, at right angles to
// the line. From (0,0) to (10,0) with width 4, dx is 2 and dy is 0, so the corners lie at y +2 and
// -2, before the offset.
void ThickLine(float x1, float y1, float x2, float y2, float width, uint32_t a1, uint32_t a2)
{
    // The length is worked out in doubles so that squaring large coordinates does not overflow. A
    // zero, infinite or NaN length is turned away before it is used as a divisor.
    double ddx = double(x2) - x1, ddy = double(y2) - y1;
    float L = float(std::sqrt(ddx * ddx + ddy * ddy));
    if (L == 0 || !std::isfinite(L)) return;
    float X1 = x1 + OX(), Y1 = y1 + OY(), X2 = x2 + OX(), Y2 = y2 + OY();
    float dx = (X2 - X1) * (width * 0.5f) / L, dy = (Y2 - Y1) * (width * 0.5f) / L;
    auto* v = Colour16(gfx::PT_TRIANGLEFAN, 4);
    if (!v) return;
    float z = Z();
    v[0] = {X1 - dy, Y1 + dx, z, a1};
    v[1] = {X2 - dy, Y2 + dx, z, a2};
    v[2] = {X2 + dy, Y2 - dx, z, a2};
    v[3] = {X1 + dy, Y1 - dx, z, a1};
}

// Takes its corners as final and adds no primitive offset, unlike Point and Line. The outline
// needs a fourth vertex, a copy of the first, to draw the closing side.
void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t a1, uint32_t a2, uint32_t a3,
              bool outline)
{
    float z = Z();
    if (outline) {
        auto* v = Colour24(gfx::PT_LINESTRIP, 4);
        if (!v) return;
        v[0] = {x1, y1, z, a1, 0, 0};
        v[1] = {x2, y2, z, a2, 0, 0};
        v[2] = {x3, y3, z, a3, 0, 0};
        v[3] = v[0];
    } else {
        auto* v = Colour24(gfx::PT_TRIANGLELIST, 3);
        if (!v) return;
        v[0] = {x1, y1, z, a1, 0, 0};
        v[1] = {x2, y2, z, a2, 0, 0};
        v[2] = {x3, y3, z, a3, 0, 0};
    }
}

// A filled rectangle as the rectangle, button and health-bar faces draw it: left and top as
// given, right and bottom with the offset.
void FilledRect(float left, float top, float right, float bottom, uint32_t argb)
{
    // Two triangles share the diagonal from top left to bottom right, hence the repeated vertices.
    // The corners are not sorted here; callers do that.
    auto* v = Colour24(gfx::PT_TRIANGLELIST, 6);
    if (!v) return;
    float R = right + OX(), B = bottom + OY(), z = Z();
    v[0] = {left, top, z, argb, 0, 0};
    v[1] = {R, top, z, argb, 0, 0};
    v[2] = {R, B, z, argb, 0, 0};
    v[3] = v[2];
    v[4] = {left, B, z, argb, 0, 0};
    v[5] = v[0];
}

void Sort(float& a, float& b)
{
    if (a > b) std::swap(a, b);
}

// Used to find right and bottom edges that fall exactly on a whole coordinate, which are then
// pushed out by 0.01. Infinities and NaN do not count as whole.
bool IsWhole(float f) { return std::isfinite(f) && f == std::trunc(f); }

// The box gives the centre and radii, and fabs makes the order of its corners irrelevant. At
// precision 24 an outline takes 25 vertices, the last one back at the start angle, and a filled
// ellipse takes 24 separate triangles, or 72 vertices.
void Ellipse(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    const DrawState& d = g_DrawState;
    float L = x1 + OX(), R = x2 + OX(), T = y1 + OY(), B = y2 + OY();
    float cx = (L + R) * 0.5f, cy = (T + B) * 0.5f;
    float rx = std::fabs(L - R) * 0.5f, ry = std::fabs(T - B) * 0.5f;
    int n = d.circlePrecision;
    float z = Z();
    if (outline) {
        auto* v = Colour16(gfx::PT_LINESTRIP, n + 1);
        if (!v) return;
        for (int i = 0; i <= n; ++i) v[i] = {cx + d.cosTable[i] * rx, cy + d.sinTable[i] * ry, z, edge};
        return;
    }
    auto* v = Colour16(gfx::PT_TRIANGLELIST, 3 * n);
    if (!v) return;
    for (int i = 0; i < n; ++i, v += 3) {
        v[0] = {cx, cy, z, centre};
        v[1] = {cx + d.cosTable[i] * rx, cy + d.sinTable[i] * ry, z, edge};
        // i + 1 reaches n on the last slice, so the tables must hold n + 1 entries; 65 is enough
        // for the largest precision, 64.
        v[2] = {cx + d.cosTable[i + 1] * rx, cy + d.sinTable[i + 1] * ry, z, edge};
    }
}

void RoundRect(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre, uint32_t edge,
               bool outline)
{
    const DrawState& d = g_DrawState;
    Sort(x1, x2);
    Sort(y1, y2);
    // The whole-number test looks at the coordinates as passed, before the primitive offset is
    // added.
    if (IsWhole(x2)) x2 += 0.01f;
    if (IsWhole(y2)) y2 += 0.01f;
    float L = x1 + OX(), R = x2 + OX(), T = y1 + OY(), B = y2 + OY();
    float W = std::fabs(R - L), H = std::fabs(B - T);
    // The corner sizes are full ellipse widths and heights, not radii, and are limited to the box
    // so that opposite arcs cannot cross.
    cw = std::min(cw, W);
    ch = std::min(ch, H);
    float cx = (L + R) * 0.5f, cy = (T + B) * 0.5f;
    // Distance from the box centre to the arc centres. For a box 100 wide with cw 20, hw is 40,
    // and the arc's radius of 10 brings it to the edge at 50.
    float hw = W * 0.5f - cw * 0.5f, hh = H * 0.5f - ch * 0.5f;
    int n = d.circlePrecision, q = n / 4, h = n / 2, t = 3 * (n / 4);
    // One centre, four arcs of n/4 + 1 points and one closing point make n + 6, which is 30 at
    // precision 24. The sum only holds because the precision is a multiple of 4.
    auto* v = Colour24(outline ? gfx::PT_LINESTRIP : gfx::PT_TRIANGLEFAN, n + 6);
    if (!v) return;
    float z = Z();
    int k = 0;
    v[k++] = {cx, cy, z, centre, 0, 0};
    // Appends one quarter of the circle around its own corner centre. Neighbouring arcs both emit
    // the angle they share, and the segment between those two points is the straight side.
    auto arc = [&](int from, int to, float ccx, float ccy) {
        for (int i = from; i <= to; ++i)
            v[k++] = {ccx + d.cosTable[i] * cw * 0.5f, ccy + d.sinTable[i] * ch * 0.5f, z, edge, 0, 0};
    };
    arc(0, q, cx + hw, cy + hh);
    arc(q, h, cx - hw, cy + hh);
    arc(h, t, cx - hw, cy - hh);
    arc(t, n, cx + hw, cy - hh);
    v[k++] = v[1];
    // An outline has no use for the centre vertex; making it a copy of the first arc point stops
    // the strip from starting with a line out of the middle.
    if (outline) v[0] = v[1];
}

}  // namespace

uint8_t Draw_AlphaByte(double alpha)
{
    if (alpha > 1.0) alpha = 1.0;
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0
    // and never reaches the cast.
    if (!(alpha > 0.0)) alpha = 0.0;
    return uint8_t(alpha * 255.0);
}

void Draw_Init() { Draw_SetCirclePrecision(24); }

void Draw_SetColour(uint32_t colour) { g_DrawState.colour = WithDrawAlpha(colour); }

void Draw_SetAlpha(float alpha)
{
    g_DrawState.alpha = Draw_AlphaByte(alpha);
    // The alpha is kept twice, in its own byte and on top of the stored colour, and both must
    // change together: plain shapes use the colour as it stands, while WithDrawAlpha uses the
    // byte.
    g_DrawState.colour = (g_DrawState.colour & 0xFFFFFF) | uint32_t(g_DrawState.alpha) << 24;
}

// Swaps red and blue back: 0x0000FF set at full alpha is stored as 0xFFFF0000 and returned as
// 0xFF0000FF.
uint32_t Draw_GetColour()
{
    uint32_t c = g_DrawState.colour;
    return (c & 0xFF000000) | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

float Draw_GetAlpha() { return g_DrawState.alpha / 255.0f; }

void Draw_Clear(uint32_t colour)
{
    // Shapes still waiting in the batch were drawn before the clear; without the flush they would
    // come out on top of it.
    GraphicsFlush();
    GR_Clear(colour, 1.0f, 0, 7);
}

void Draw_ClearAlpha(uint32_t colour, float alpha)
{
    Draw_Clear((colour & 0xFFFFFF) | uint32_t(Draw_AlphaByte(alpha)) << 24);
}

void Draw_SetCirclePrecision(int precision)
{
    // Limits the value to 4..64 and rounds it down to a multiple of 4, so 30 gives 28 and 3 gives
    // 4. RoundRect relies on this to cut the circle into equal quarters.
    int n = std::clamp(precision, 4, 64) & ~3;
    DrawState& d = g_DrawState;
    d.circlePrecision = n;
    const float pi = 3.1415927f;
    // Runs through n inclusive, so the last entry repeats the start angle and circles close.
    // Entries beyond n keep old values and must not be read.
    for (int i = 0; i <= n; ++i) {
        long double angle = (static_cast<long double>(i) * 2 * pi) / n;
        float a = float(angle);
        d.cosTable[i] = float(std::cos(double(a)));
        d.sinTable[i] = float(std::sin(double(a)));
    }
}

void Draw_Point(float x, float y) { Point(x, y, g_DrawState.colour); }
void Draw_PointColour(float x, float y, uint32_t colour) { Point(x, y, WithDrawAlpha(colour)); }

void Draw_Line(float x1, float y1, float x2, float y2) { Line(x1, y1, x2, y2, g_DrawState.colour, g_DrawState.colour); }
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    Line(x1, y1, x2, y2, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    ThickLine(x1, y1, x2, y2, width, g_DrawState.colour, g_DrawState.colour);
}
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    ThickLine(x1, y1, x2, y2, width, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    uint32_t c = g_DrawState.colour;
    Triangle(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline)
{
    Triangle(x1, y1, x2, y2, x3, y3, WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3), outline);
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    Sort(x1, x2);
    Sort(y1, y2);
    uint32_t c = g_DrawState.colour;
    if (!outline) {
        // The fill and the outline place the left and top edges differently: with an offset of 1,
        // (10,10) to (20,20) fills from 10 to 21, while the outline runs from 11 to 21.
        FilledRect(x1, y1, x2, y2, c);
        return;
    }
    float L = x1 + OX(), T = y1 + OY(), R = x2 + OX(), B = y2 + OY(), z = Z();
    if (auto* v = Colour24(gfx::PT_LINESTRIP, 5)) {
        v[0] = {L, T, z, c, 0, 0};
        v[1] = {R, T, z, c, 0, 0};
        v[2] = {R, B, z, c, 0, 0};
        v[3] = {L, B, z, c, 0, 0};
        v[4] = v[0];
    }
    // The strip leaves its corners' last pixels to the rasteriser's rules; the points fill them.
    if (auto* v = Colour24(gfx::PT_POINTLIST, 4)) {
        v[0] = {L, T, z, c, 0, 0};
        v[1] = {R, T, z, c, 0, 0};
        v[2] = {R, B, z, c, 0, 0};
        v[3] = {L, B, z, c, 0, 0};
    }
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline)
{
    // The offset belongs to the second corner as passed and is added before sorting. With x2 = 20
    // and an offset of 1, the right edge becomes 21 and is then nudged to 21.01.
    x2 += OX();
    y2 += OY();
    float left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
    if (IsWhole(right)) right += 0.01f;
    if (IsWhole(bottom)) bottom += 0.01f;
    auto* v = Colour24(outline ? gfx::PT_LINESTRIP : gfx::PT_TRIANGLEFAN, 5);
    if (!v) return;
    float z = Z();
    // Colours follow the sorted corners, clockwise from top left, whichever way round the caller
    // gave them. The fifth vertex closes the outline; in the fan it only adds a triangle without
    // area.
    v[0] = {left, top, z, WithDrawAlpha(c1), 0, 0};
    v[1] = {right, top, z, WithDrawAlpha(c2), 0, 0};
    v[2] = {right, bottom, z, WithDrawAlpha(c3), 0, 0};
    v[3] = {left, bottom, z, WithDrawAlpha(c4), 0, 0};
    v[4] = v[0];
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    Ellipse(x1, y1, x2, y2, g_DrawState.colour, g_DrawState.colour, outline);
}
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    Ellipse(x1, y1, x2, y2, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}
void Draw_Circle(float x, float y, float r, bool outline) { Draw_Ellipse(x - r, y - r, x + r, y + r, outline); }
void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline)
{
    Draw_EllipseColour(x - r, y - r, x + r, y + r, centre, edge, outline);
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float cw, float ch, bool outline)
{
    RoundRect(x1, y1, x2, y2, cw, ch, g_DrawState.colour, g_DrawState.colour, outline);
}
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre, uint32_t edge,
                          bool outline)
{
    RoundRect(x1, y1, x2, y2, cw, ch, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    float dx = x2 - x1, dy = y2 - y1;
    float L = std::sqrt(dx * dx + dy * dy);
    if (L == 0 || !std::isfinite(L)) return;
    // The head is never longer than the arrow itself.
    if (size > L) size = L;
    float hx = size * dx / L, hy = size * dy / L;
    uint32_t c = g_DrawState.colour;
    Line(x1, y1, x2, y2, c, c);
    // The head is size long and two thirds of that wide. From (0,0) to (30,0) with size 12, the
    // tip is at (30,0) and the base corners are at (18,4) and (18,-4).
    Triangle(x2 - hx - hy / 3, y2 - hy + hx / 3, x2, y2, x2 - hx + hy / 3, y2 - hy - hx / 3, c, c, c, false);
}

void Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    uint32_t light = WithDrawAlpha(0xFFFFFF), dark = WithDrawAlpha(0x808080);
    uint32_t upper = up ? light : dark, lower = up ? dark : light;
    // The two triangles split the button along its diagonal into an upper-left and a lower-right
    // half. The face drawn last covers all but a narrow rim, which is left as the bevel; swapping
    // the two shades makes the button look pressed.
    Triangle(x1, y1, x2, y1, x1, y2, upper, upper, upper, false);
    Triangle(x1, y2, x2, y1, x2, y2, lower, lower, lower, false);
    float l = x1 + 2, t = y1 + 2, r = x2 - 2, b = y2 - 2;
    // On a button less than 4 wide or high the inset edges pass each other, so they are put back
    // in order.
    Sort(l, r);
    Sort(t, b);
    FilledRect(l, t, r, b, g_DrawState.colour);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int direction, bool showBack, bool showBorder)
{
    if (showBack) {
        Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    // An empty bar stops here, after the background and its border have been drawn.
    if (!(amount > 0)) return;  // NaN draws no bar either
    if (amount > 100) amount = 100;
    float t = amount / 100;
    // Moves one edge so that the bar grows from the opposite one: 1 from x2, 2 from y1, 3 from y2,
    // and any other value from x1. With x from 0 to 200 and amount 25, the default case ends the
    // bar at 50.
    switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * t; break;
    case 2: y2 = y1 + (y2 - y1) * t; break;
    case 3: y1 = y2 - (y2 - y1) * t; break;
    default: x2 = x1 + (x2 - x1) * t; break;
    }
    // The colour range is split at 50: amount 25 merges the minimum and middle colours at 0.5, and
    // amount 75 merges the middle and maximum colours at 0.5.
    uint32_t bar = amount > 50 ? Colour_Merge(midColour, maxColour, (amount - 50) / 50)
                               : Colour_Merge(minColour, midColour, amount / 50);
    Draw_RectangleColour(x1, y1, x2, y2, bar, bar, bar, bar, false);
    // The corners have been changed by now, so this border surrounds the filled part and not the
    // whole bar.
    if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

void Draw_PrimitiveBegin(int kind, TextureId texture)
{
    DrawState& d = g_DrawState;
    // The state is reset before the texture is resolved, so a refused texture leaves an empty,
    // untextured primitive and not the remains of the last one.
    d.primitiveCount = 0;
    d.primitiveKind = kind;
    d.primitiveEntry = nullptr;
    PrimitiveTexture t;
    if (!PrimitiveTexture_Resolve(texture, &t)) {
        d.primitiveTexture = -1;
        Error_Report("Illegal texture supplied.", true);
        return;
    }
    d.primitiveTexture = t.slot;
    d.primitiveEntry = t.entry;
    if (t.entry) {
        d.pageWidth = t.pageWidth;
        d.pageHeight = t.pageHeight;
    }
}

bool PrimitiveTexture_Resolve(TextureId texture, PrimitiveTexture* out)
{
    *out = PrimitiveTexture();
    // Slots and -1 are tried before page-entry handles. They leave the entry null, and texture
    // coordinates are then used as given.
    if (Texture_Exists(texture) || texture == -1) {
        out->slot = texture;
        return true;
    }
    TexturePageEntry* e = TPageEntry_FromId(texture);
    if (!e) return false;
    out->entry = e;
    out->slot = e->texturePage;
    D3DTexture* t = Texture_GetD3DTexture(e->texturePage);
    // Without a page texture the size stays 0, which makes PrimitiveTexture_MapUV leave the
    // coordinates alone instead of dividing by zero.
    out->pageWidth = t ? float(t->Width()) : 0.0f;
    out->pageHeight = t ? float(t->Height()) : 0.0f;
    return true;
}

// For an entry 64 texels wide at x 128 on a page 512 wide, u = 0.5 becomes (32 + 128) / 512 =
// 0.3125.
void PrimitiveTexture_MapUV(const TexturePageEntry* e, float pageWidth, float pageHeight, float* u, float* v)
{
    if (!e || pageWidth <= 0 || pageHeight <= 0) return;
    // 0..1 spans the texels the entry has on the page (fewer than its drawn size when it was
    // stored scaled down), never the page's next entry.
    *u = (e->sourceWidth * *u + e->sourceX) / pageWidth;
    *v = (e->sourceHeight * *v + e->sourceY) / pageHeight;
}

static void AddVertex(float x, float y, uint32_t argb, float u, float v, bool textured)
{
    DrawState& d = g_DrawState;
    // The store is full at 1001 vertices; later ones are dropped without an error and the
    // primitive is drawn from those already held.
    if (d.primitiveCount >= DrawState::kMaxPrimitiveVertices) return;
    // Mapping happens as the vertex is stored, using the entry and page size saved by
    // Draw_PrimitiveBegin, so the store already holds page coordinates. The depth is also fixed at
    // this moment.
    if (textured) PrimitiveTexture_MapUV(d.primitiveEntry, d.pageWidth, d.pageHeight, &u, &v);
    s_primitive[d.primitiveCount++] = {x, y, Z(), argb, u, v};
}

void Draw_Vertex(float x, float y) { AddVertex(x, y, g_DrawState.colour, 0, 0, false); }
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha)
{
    AddVertex(x, y, Draw_ToARGB(colour, Draw_AlphaByte(alpha)), 0, 0, false);
}
void Draw_VertexTexture(float x, float y, float u, float v) { AddVertex(x, y, g_DrawState.colour, u, v, true); }
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    AddVertex(x, y, Draw_ToARGB(colour, Draw_AlphaByte(alpha)), u, v, true);
}

void Draw_PrimitiveEnd()
{
    const DrawState& d = g_DrawState;
    // Works out how many whole primitives the vertices make, by kind. Too few vertices, or a kind
    // outside 1 to 6, draws nothing. Seven vertices of kind 4 make 2 triangles, so count is cut to
    // 6.
    int count = d.primitiveCount, primitives;
    switch (d.primitiveKind) {
    case 1: primitives = count; break;
    case 2: primitives = count / 2; break;
    case 3: primitives = count - 1; break;
    case 4: primitives = count / 3; break;
    case 5:
    case 6: primitives = count - 2; break;
    default: return;
    }
    if (primitives < 1) return;
    // Lists go in whole primitives: a stray vertex at the end would pair with the first vertices
    // of whatever the batch appends next (another primitive, a sprite) and shift every one after.
    if (d.primitiveKind == 2) count = primitives * 2;
    else if (d.primitiveKind == 4) count = primitives * 3;
    // The slot is checked again because the texture may have gone since Draw_PrimitiveBegin;
    // without a live one the primitive is drawn untextured.
    D3DTexture* texture = Texture_Exists(d.primitiveTexture) ? Texture_GetD3DTexture(int(d.primitiveTexture)) : nullptr;
    void* out = Batch_AllocVerts(d.primitiveKind, texture, 24, count);
    // The 24 requested above must equal sizeof(BatchVertex), or this copy would not fit the space
    // handed out.
    if (out) memcpy(out, s_primitive, sizeof(BatchVertex) * size_t(count));
}

// Points at the store itself, not a copy: g_DrawState.primitiveCount says how many entries count,
// and the next primitive overwrites them.
const BatchVertex* Draw_PrimitiveVertices() { return s_primitive; }

// The tables must be ready before the first circle, start-up order notwithstanding.
static const bool s_circleTablesReady = (Draw_SetCirclePrecision(24), true);
