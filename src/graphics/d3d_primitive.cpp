/*
 * Collects vertices into a single static store, then hands whole primitives to the active recorder
 * or, with none active, copies them into the vertex batch. A begin call sets the kind, texture and
 * vertex limit and empties the store; the vertex calls append; the end call submits. The block,
 * cylinder, cone, ellipsoid, wall and floor shapes go through the same three steps, so drawing one
 * discards an unfinished script primitive. A primitive that outgrows the store is submitted in
 * pieces, with strips and fans joined across the cut.
 */
#include "graphics/d3d_primitive.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/draw.h"
#include "graphics/graphics_recorder.h"
#include "graphics/render_state.h"
#include "script/errors.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The one primitive under construction. vertices and drawColoured are parallel arrays whose first
// count entries are in use. The texture fields are resolved once at begin and apply to every
// vertex until the next begin.
struct PrimitiveStore {
    VertexPosNormalColourTex vertices[kD3DPrimitiveStoreSize];
    bool drawColoured[kD3DPrimitiveStoreSize];
    int count = 0;
    int kind = 0;
    int limit = 0;
    TextureId texture = -1;
    const TexturePageEntry* entry = nullptr;
    float pageWidth = 0, pageHeight = 0;
};
PrimitiveStore s_store;

// The draw colour as a vertex takes it: bit 0 cleared.
uint32_t DrawColourMarked() { return g_DrawState.colour & ~1u; }
// An own colour (engine colour 0x00BBGGRR): the low bit of red set.
uint32_t OwnColourMarked(uint32_t colour, float alpha) { return Draw_ToARGB(colour | 1u, Draw_AlphaByte(alpha)); }

void HandOn();

// Keeps strips and fans continuous across an early hand-on.
void HandOnEarly()
{
    PrimitiveStore& s = s_store;
    int n = s.count;
    VertexPosNormalColourTex keep[2];
    bool keepFlag[2];
    int kept = 0;
    // A line strip (3) resumes from its last point, a triangle strip (5) from its last two, a fan
    // (6) from its centre and last rim point. Indexing back from n needs n >= 2, which holds
    // because the only caller waits until the limit is reached.
    switch (s.kind) {
    case 3:
        keep[0] = s.vertices[n - 1], keepFlag[0] = s.drawColoured[n - 1];
        kept = 1;
        break;
    case 5:
        keep[0] = s.vertices[n - 2], keepFlag[0] = s.drawColoured[n - 2];
        keep[1] = s.vertices[n - 1], keepFlag[1] = s.drawColoured[n - 1];
        kept = 2;
        break;
    case 6:
        keep[0] = s.vertices[0], keepFlag[0] = s.drawColoured[0];
        keep[1] = s.vertices[n - 1], keepFlag[1] = s.drawColoured[n - 1];
        kept = 2;
        break;
    default: break;
    }
    HandOn();
    for (int i = 0; i < kept; ++i) {
        s.vertices[i] = keep[i];
        s.drawColoured[i] = keepFlag[i];
    }
    // HandOn leaves the count alone, so this line is what makes room. For points and lists kept is
    // 0 and the store starts empty.
    s.count = kept;
}

void AddVertex(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, bool drawColoured, float u,
               float v, bool textured)
{
    PrimitiveStore& s = s_store;
    if (s.limit <= 0) s.limit = D3D_PrimitiveLimit(s.kind);  // vertices before any begin
    // Tested before the write, so the highest index used is 999, inside the 1001 slots. The 1001st
    // vertex of a triangle strip submits 1000, keeps 2 and becomes the third in the store.
    if (s.count >= s.limit) HandOnEarly();
    if (textured) PrimitiveTexture_MapUV(s.entry, s.pageWidth, s.pageHeight, &u, &v);
    s.vertices[s.count] = {x, y, z, nx, ny, nz, colour, u, v};
    s.drawColoured[s.count] = drawColoured;
    ++s.count;
}

// Vertices of the kind that make whole primitives out of n (a part-primitive at the end of a
// list would shift every later primitive of the same batch run).
int WholePrimitiveVertices(int kind, int n)
{
    // Seven vertices give 6 for a line list (2) or a triangle list (4), but all 7 for a strip or
    // fan. An unknown kind gives 0, so its vertices are stored but not submitted.
    switch (kind) {
    case 1: return n;
    case 2: return n - n % 2;
    case 3: return n >= 2 ? n : 0;
    case 4: return n - n % 3;
    case 5:
    case 6: return n >= 3 ? n : 0;
    default: return 0;
    }
}

void HandOn()
{
    const PrimitiveStore& s = s_store;
    int n = WholePrimitiveVertices(s.kind, s.count);
    if (n <= 0) return;
    // An active recorder takes the vertices in place of the batch, along with the draw-colour
    // flags. The texture is not passed to it.
    if (GraphicsRecorder* r = GraphicsRecorder_Active()) {
        r->Record(s.kind, n, s.vertices, s.drawColoured);
        return;
    }
    // The slot is checked again here because the texture may have been deleted since begin; the
    // batch then gets a null texture.
    D3DTexture* texture = Texture_Exists(s.texture) ? Texture_GetD3DTexture(int(s.texture)) : nullptr;
    // 36 is the vertex stride, which the static_assert in the header ties to the struct size. A
    // null return drops the primitive.
    void* out = Batch_AllocVerts(s.kind, texture, 36, n);
    if (out) memcpy(out, s.vertices, sizeof(VertexPosNormalColourTex) * size_t(n));
}

// The frame every shape is drawn in: the batch flushed before and after, texture repeat on.
class ShapeFrame {
public:
    // The flush comes before the switch so that vertices already batched are drawn under the
    // caller's repeat setting. Repeat is needed because hrepeat or vrepeat above 1 gives
    // coordinates outside 0..1.
    ShapeFrame()
    {
        GraphicsFlush();
        m_repeat = GR_GetTextureRepeat();
        GR_SetTextureRepeat(true);
    }
    // The shape's own vertices must be flushed while repeat is still on; only then is the caller's
    // setting put back.
    ~ShapeFrame()
    {
        GraphicsFlush();
        GR_SetTextureRepeat(m_repeat);
    }
    ShapeFrame(const ShapeFrame&) = delete;
    ShapeFrame& operator=(const ShapeFrame&) = delete;
private:
    bool m_repeat;
};

void ShapeVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    AddVertex(x, y, z, nx, ny, nz, DrawColourMarked(), true, u, v, true);
}

// Three is the fewest steps that enclose an area, and 128 is the most that the 129-entry tables of
// Circle can hold with the closing entry.
int ClampSteps(int steps) { return std::clamp(steps, 3, 128); }

// A table of unit-circle points and the ellipse that fills the x/y rectangle. Entry steps lies a
// full turn from entry 0, so loops that include it close the outline. With x1 = 0, x2 = 10 and 4
// steps, cx and rx are 5 and X gives 10, 5, 0, 5, 10, apart from rounding.
struct Circle {
    int steps;
    float c[129], s[129];
    float cx, cy, rx, ry;
    Circle(float x1, float y1, float x2, float y2, int requested) : steps(ClampSteps(requested))
    {
        for (int i = 0; i <= steps; ++i) {
            double a = 2.0 * M_PI * i / steps;
            c[i] = float(std::cos(a));
            s[i] = float(std::sin(a));
        }
        cx = (x1 + x2) / 2;
        rx = (x2 - x1) / 2;
        cy = (y1 + y2) / 2;
        ry = (y2 - y1) / 2;
    }
    float X(int i) const { return c[i] * rx + cx; }
    float Y(int i) const { return s[i] * ry + cy; }
};

// The closing fan at z1, facing down: centre, then the rim from the last step down to 0.
void BottomFan(const Circle& k, float z1, TextureId texture)
{
    D3D_PrimitiveBegin(6, texture);
    ShapeVertex(k.cx, k.cy, z1, 0, 0, -1, 0, 0);
    // Running the rim backwards reverses the winding relative to the top cap of the cylinder, to
    // match the downward normal.
    for (int i = k.steps; i >= 0; --i) ShapeVertex(k.X(i), k.Y(i), z1, 0, 0, -1, 0, 0);
    D3D_PrimitiveEnd();
}

}  // namespace

// 1000 makes 500 whole lines and 999 makes 333 whole triangles, so cutting a list leaves no loose
// vertex. An even limit also keeps the alternating winding of a triangle strip in step when it
// restarts from its last two vertices.
int D3D_PrimitiveLimit(int kind)
{
    // A triangle list stops at a whole number of triangles; other kinds draw nothing but still
    // keep the store bounded.
    return kind == 4 ? 999 : 1000;
}

bool D3D_CheckTexture(TextureId texture)
{
    PrimitiveTexture t;
    if (PrimitiveTexture_Resolve(texture, &t)) return true;
    Error_Report("Illegal texture supplied.", true);
    return false;
}

void D3D_PrimitiveBegin(int kind, TextureId texture)
{
    PrimitiveStore& s = s_store;
    s.count = 0;
    s.kind = kind;
    s.limit = D3D_PrimitiveLimit(kind);
    PrimitiveTexture t;  // a refused value leaves it at no texture
    // D3D_CheckTexture is called here just for its error report. The begin still completes with
    // the defaults of t, so later vertex calls find a consistent store.
    if (!PrimitiveTexture_Resolve(texture, &t)) D3D_CheckTexture(texture);
    s.texture = t.slot;
    s.entry = t.entry;
    s.pageWidth = t.pageWidth;
    s.pageHeight = t.pageHeight;
}

// Forms without a normal store a zero one, and forms without texture coordinates store (0, 0) and
// skip the page mapping.
void D3D_Vertex(float x, float y, float z) { AddVertex(x, y, z, 0, 0, 0, DrawColourMarked(), true, 0, 0, false); }
void D3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha)
{
    AddVertex(x, y, z, 0, 0, 0, OwnColourMarked(colour, alpha), false, 0, 0, false);
}
void D3D_VertexTexture(float x, float y, float z, float u, float v)
{
    AddVertex(x, y, z, 0, 0, 0, DrawColourMarked(), true, u, v, true);
}
void D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha)
{
    AddVertex(x, y, z, 0, 0, 0, OwnColourMarked(colour, alpha), false, u, v, true);
}
void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz)
{
    AddVertex(x, y, z, nx, ny, nz, DrawColourMarked(), true, 0, 0, false);
}
void D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha)
{
    AddVertex(x, y, z, nx, ny, nz, OwnColourMarked(colour, alpha), false, 0, 0, false);
}
void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    AddVertex(x, y, z, nx, ny, nz, DrawColourMarked(), true, u, v, true);
}
void D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                   uint32_t colour, float alpha)
{
    AddVertex(x, y, z, nx, ny, nz, OwnColourMarked(colour, alpha), false, u, v, true);
}

void D3D_PrimitiveEnd() { HandOn(); }

void D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                   float vrepeat)
{
    struct Face {
        float n[3];
        float corner[4][3];
    };
    // The normals are constants, so they point outwards only when x1 < x2, y1 < y2 and z1 < z2.
    const Face faces[6] = {
        {{0, 0, -1}, {{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}}},
        {{0, 0, 1}, {{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}}},
        {{0, 1, 0}, {{x1, y2, z1}, {x1, y2, z2}, {x2, y2, z2}, {x2, y2, z1}}},
        {{1, 0, 0}, {{x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}, {x2, y1, z1}}},
        {{0, -1, 0}, {{x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}, {x1, y1, z1}}},
        {{-1, 0, 0}, {{x1, y1, z1}, {x1, y1, z2}, {x1, y2, z2}, {x1, y2, z1}}},
    };
    ShapeFrame frame;
    D3D_PrimitiveBegin(4, texture);
    for (int f = 0; f < 6; ++f) {
        // A (0, 0), B (0, v), C (h, v), D (h, 0); the z2 face lists its corners the other way.
        float uv[4][2] = {{0, 0}, {0, vrepeat}, {hrepeat, vrepeat}, {hrepeat, 0}};
        // Corner B of this face is (x2, y1), where the z1 face has (x1, y2). Swapping the
        // coordinates of B and D keeps u running along x and v along y on both.
        if (f == 1) {
            uv[1][0] = hrepeat, uv[1][1] = 0;
            uv[3][0] = 0, uv[3][1] = vrepeat;
        }
        // Triangles ABC and CDA share the diagonal AC. Six faces of six vertices make 36, well
        // below the limit.
        static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
        for (int k : kOrder) {
            const float* p = faces[f].corner[k];
            ShapeVertex(p[0], p[1], p[2], faces[f].n[0], faces[f].n[1], faces[f].n[2], uv[k][0], uv[k][1]);
        }
    }
    D3D_PrimitiveEnd();
}

void D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                      float vrepeat, bool closed, int steps)
{
    Circle k(x1, y1, x2, y2, steps);
    ShapeFrame frame;
    if (closed) {
        D3D_PrimitiveBegin(6, texture);
        ShapeVertex(k.cx, k.cy, z2, 0, 0, 1, 0, vrepeat);
        for (int i = 0; i <= k.steps; ++i) ShapeVertex(k.X(i), k.Y(i), z2, 0, 0, 1, 0, vrepeat);
        D3D_PrimitiveEnd();
    }
    D3D_PrimitiveBegin(5, texture);
    // The last step repeats the first position but needs its own vertices, because u is hrepeat
    // there instead of 0. With hrepeat 2 and 4 steps, u runs 0, 0.5, 1, 1.5, 2.
    for (int i = 0; i <= k.steps; ++i) {
        float u = float(i) * hrepeat / float(k.steps);
        ShapeVertex(k.X(i), k.Y(i), z2, k.c[i], k.s[i], 0, u, vrepeat);
        ShapeVertex(k.X(i), k.Y(i), z1, k.c[i], k.s[i], 0, u, 0);
    }
    D3D_PrimitiveEnd();
    if (closed) BottomFan(k, z1, texture);
}

void D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                  float vrepeat, bool closed, int steps)
{
    Circle k(x1, y1, x2, y2, steps);
    ShapeFrame frame;
    D3D_PrimitiveBegin(5, texture);
    for (int i = 0; i <= k.steps; ++i) {
        float u = float(i) * hrepeat / float(k.steps);
        // The apex is repeated at every step so that each copy can carry its own u. The strip's
        // apex-rim-apex triangles have no area and draw nothing.
        ShapeVertex(k.cx, k.cy, z2, 0, 0, 1, u, vrepeat);
        ShapeVertex(k.X(i), k.Y(i), z1, k.c[i], k.s[i], 0, u, 0);
    }
    D3D_PrimitiveEnd();
    if (closed) BottomFan(k, z1, texture);
}

void D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                       float vrepeat, int steps)
{
    Circle k(x1, y1, x2, y2, steps);
    float cz = (z1 + z2) / 2, rz = (z2 - z1) / 2;
    // Half as many rings as steps, rounded up: 5 steps give 3 rings. Each ring is a strip of its
    // own with at most 258 vertices.
    int rings = (k.steps + 1) / 2;
    ShapeFrame frame;
    for (int r = 0; r < rings; ++r) {
        // Angles are measured from the z2 pole: 0 gives nz = 1 and so z2, M_PI gives z1. v
        // therefore grows from 0 at z2 to vrepeat at z1, the opposite of the cylinder.
        double a[2] = {r * M_PI / rings, (r + 1) * M_PI / rings};
        D3D_PrimitiveBegin(5, texture);
        for (int j = 0; j <= k.steps; ++j) {
            float u = float(j) * hrepeat / float(k.steps);
            for (int e = 0; e < 2; ++e) {
                float sa = float(std::sin(a[e])), ca = float(std::cos(a[e]));
                float nx = k.c[j] * sa, ny = k.s[j] * sa, nz = ca;
                float v = float(r + e) * vrepeat / float(rings);
                ShapeVertex(nx * k.rx + k.cx, ny * k.ry + k.cy, nz * rz + cz, nx, ny, nz, u, v);
            }
        }
        D3D_PrimitiveEnd();
    }
}

void D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                  float vrepeat)
{
    float d = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // Written as a negation so that a NaN length is refused along with zero; either would spoil
    // the division below.
    if (!(d > 0)) return;
    // The horizontal perpendicular of the wall: from (0, 0) to (10, 0) it is (0, -1).
    float nx = (y2 - y1) / d, ny = -(x2 - x1) / d;
    ShapeFrame frame;
    D3D_PrimitiveBegin(6, texture);
    ShapeVertex(x1, y1, z1, nx, ny, 0, 0, 0);
    ShapeVertex(x2, y2, z1, nx, ny, 0, hrepeat, 0);
    ShapeVertex(x2, y2, z2, nx, ny, 0, hrepeat, vrepeat);
    ShapeVertex(x1, y1, z2, nx, ny, 0, 0, vrepeat);
    D3D_PrimitiveEnd();
}

void D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                   float vrepeat)
{
    // The floor slopes along x only, from z1 at x1 to z2 at x2, so y plays no part in the length.
    float d = std::sqrt((x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1));
    if (!(d > 0)) return;
    // A rise of 4 over a run of 3 gives d = 5 and the normal (-0.8, 0, 0.6). With x2 < x1 the
    // normal points down.
    float nx = -(z2 - z1) / d, nz = (x2 - x1) / d;
    ShapeFrame frame;
    D3D_PrimitiveBegin(6, texture);
    ShapeVertex(x1, y1, z1, nx, 0, nz, 0, 0);
    ShapeVertex(x1, y2, z1, nx, 0, nz, 0, vrepeat);
    ShapeVertex(x2, y2, z2, nx, 0, nz, hrepeat, vrepeat);
    ShapeVertex(x2, y1, z2, nx, 0, nz, hrepeat, 0);
    D3D_PrimitiveEnd();
}

// Points into the live store, so the next begin or vertex call changes what it shows. After an
// early hand-on it holds just the carried-over vertices and those added since.
const VertexPosNormalColourTex* D3D_PrimitiveVertices() { return s_store.vertices; }
int D3D_PrimitiveCount() { return s_store.count; }
