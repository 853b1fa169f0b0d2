// Vector sprites on the sprite record: loading from the sprite chunk and from ".zls" files, and
// drawing frames as coloured or textured triangles through the vertex batch, with an optional
// anti-aliasing fringe and with stencil clipping for clip instances.
#include "assets/vector_sprite.h"
#include <algorithm>
#include <cmath>
#include "assets/image_files.h"
#include "assets/sprite.h"
#include "core/maths.h"
#include "core/memory.h"
#include "graphics/batch.h"
#include "graphics/device.h"
#include "graphics/display.h"
#include "graphics/draw.h"
#include "graphics/matrix_slots.h"
#include "graphics/render_state.h"
#include "graphics/shader.h"
#include "graphics/texture_slots.h"
#include "graphics/transform.h"

namespace {

// Turns parsed vector artwork into sprite fields and draws its frames as triangle lists. Loading
// parses into a fresh record, swaps it in only on success, then derives size, masks, collision box
// and radius from it. Drawing builds one matrix from artwork twips to the target position and
// walks a frame's instances in list order, counting open clips in the stencil buffer. Each shape's
// meshes pass through shared scratch tables into the batch, so drawing is not reentrant. Render
// states touched on the way are read first and put back at the end.
constexpr float kTwipsToPixels = 0.05f;

// Stencil values as the device takes them.
constexpr uint32_t kCompareEqual = 3, kCompareAlways = 8;
// The increment and decrement are the wrapping kind. They must stay a matched pair, since ending a
// clip undoes its count by drawing the same triangles again.
constexpr uint32_t kStencilKeep = 1, kStencilIncrement = 7, kStencilDecrement = 8;

// The scratch tables every mesh is transformed into.
struct Scratch {
    // Two floats per vertex, 65536 vertices: 512 KiB a table, 2 MiB in all. Nothing here checks a
    // mesh against that size, so it relies on the limit on mesh vertex tables.
    float inner[kVectorMaxVertices * 2];
    float outer[kVectorMaxVertices * 2];
    float innerUV[kVectorMaxVertices * 2];
    float outerUV[kVectorMaxVertices * 2];
};
Scratch& ScratchTables()
{
    // Made on first use and kept for the life of the process; it is far too big for the stack.
    // Each EmitSide call overwrites it, so its contents hold only within one call.
    static Scratch* tables = new Scratch();
    return *tables;
}

// Channel 0 is blue and 3 is alpha, the same order as the multiply and add arrays of an instance,
// so one index k serves all of them.
int32_t Channel(uint32_t argb, int k) { return int32_t((argb >> (8 * k)) & 0xFF); }
uint32_t Clamp8(int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, 255)); }

// Solid fills and lines: the style colour times the draw colour, then the instance's transform.
uint32_t SolidColour(uint32_t style, uint32_t draw, const int32_t* multiply, const int32_t* add)
{
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        // 256 means "times one" for multiply. Style 200 and draw 128 give 100; multiply 128 makes
        // that 50 and add 10 gives 60. Dividing by 256 costs a little at the top: 255 with 255
        // gives 254. The 64-bit arithmetic keeps large multipliers from overflowing before the
        // clamp.
        int64_t v = ((int64_t(Channel(style, k)) * Channel(draw, k) / 256 * multiply[k]) >> 8) + add[k];
        out |= Clamp8(v) << (8 * k);
    }
    return out;
}

// Textured fills: the draw colour with the instance's transform.
uint32_t TexturedColour(uint32_t draw, const int32_t* multiply, const int32_t* add)
{
    uint32_t out = 0;
    // There is no style colour here, because the texture supplies it when sampled. A draw channel
    // of 255 with multiply 256 and add 0 stays 255.
    for (int k = 0; k < 4; ++k) out |= Clamp8(int64_t(Channel(draw, k)) * multiply[k] / 256 + add[k]) << (8 * k);
    return out;
}

// Writes triangles into the batch in as few requests as the batch allows.
class TriangleSink {
public:
    TriangleSink(D3DTexture* texture, bool textured) : texture_(texture), textured_(textured) {}

    // Takes the exact number of vertices that will follow through Put, which must be a multiple of
    // three. Space is not requested until the first Put.
    void Begin(size_t vertices)
    {
        remaining_ = vertices;
        left_ = 0;
    }
    void Put(float x, float y, uint32_t colour, float u, float v)
    {
        // Fetches the next chunk when the current one is full. The vertex is dropped when the
        // announced count is used up or the batch gives no memory.
        if (left_ == 0 && !Next()) return;
        const float z = g_Transform.depth;
        if (textured_) {
            *reinterpret_cast<BatchVertex*>(at_) = {x, y, z, colour, u, v};
            at_ += sizeof(BatchVertex);
        } else {
            *reinterpret_cast<BatchVertexColour*>(at_) = {x, y, z, colour};
            at_ += sizeof(BatchVertexColour);
        }
        --left_;
    }

private:
    bool Next()
    {
        // Rounded down to whole triangles so that none is split between two requests: a limit of
        // 1000 vertices gives chunks of 999.
        constexpr size_t kChunk = size_t(Batch_MaxVertices()) / 3 * 3;
        const size_t n = std::min(remaining_, kChunk);
        if (n == 0) return false;
        // The strides 24 and 16 must match the two vertex structs that Put writes and steps by:
        // three floats and a colour, plus two texture coordinates when textured.
        at_ = static_cast<uint8_t*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, texture_, textured_ ? 24 : 16, int(n)));
        if (!at_) return false;
        left_ = n;
        remaining_ -= n;
        return true;
    }

    D3DTexture* texture_;
    bool textured_;
    uint8_t* at_ = nullptr;
    size_t remaining_ = 0, left_ = 0;
};

// One side of a mesh, its fill or its lines, as references to the mesh's own tables. Nothing is
// copied, so it must not outlive the mesh.
struct MeshSide {
    const std::vector<float>& vertices;
    const std::vector<uint16_t>& triangles;
    const std::vector<uint16_t>& edges;
    const std::vector<float>& normals;
};

// How a list of triangles is coloured and textured.
struct Paint {
    D3DTexture* texture = nullptr;
    bool textured = false;
    bool hasTextureMatrix = false;
    Matrix textureMatrix{};
    // The fringe colour belongs to the outer ring of the anti-aliasing border, the main colour to
    // everything else.
    uint32_t colour = 0, fringe = 0;
    bool clampU = true;
};

// The scale is applied after m, since points are row vectors here. With the inverse texture size
// it turns bitmap pixels into texture coordinates: pixel 64 of a 256-wide texture becomes 0.25.
Matrix Scaled(const Matrix& m, float sx, float sy)
{
    Matrix scale, out;
    Matrix_BuildScaling(&scale, sx, sy, 1.0f);
    Matrix_Multiply(&out, m, scale);
    return out;
}

// The on-screen length of the longer local unit vector, in pixels times two (clip units times
// viewport size), for the fringe width.
float ProjectedUnit(const Matrix& local)
{
    Matrix world, view, projection, wv, wvp, all;
    GR_GetMatrix(MATRIX_WORLD, &world);
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    Matrix_Multiply(&wv, world, view);
    Matrix_Multiply(&wvp, wv, projection);
    Matrix_Multiply(&all, local, wvp);
    auto project = [&](float x, float y, float* px, float* py) {
        float cx = all.m[0][0] * x + all.m[1][0] * y + all.m[3][0];
        float cy = all.m[0][1] * x + all.m[1][1] * y + all.m[3][1];
        float cw = all.m[0][3] * x + all.m[1][3] * y + all.m[3][3];
        // Avoids a division by zero for a point whose w vanishes.
        if (cw == 0.0f) cw = 1.0f;
        *px = cx / cw;
        *py = cy / cw;
    };
    float ox, oy, ux, uy, vx, vy;
    project(0, 0, &ox, &oy);
    project(1, 0, &ux, &uy);
    project(0, 1, &vx, &vy);
    const float w = float(g_Transform.viewportW), h = float(g_Transform.viewportH);
    // Clip space spans 2 units across the viewport, so multiplying by its full width or height
    // gives twice the pixel length. The caller halves it.
    float lu = std::hypot((ux - ox) * w, (uy - oy) * h), lv = std::hypot((vx - ox) * w, (vy - oy) * h);
    return std::max(lu, lv);
}

// Transforms one side of a mesh and emits its fringe and its triangles; the triangle count.
int32_t EmitSide(const MeshSide& side, const Matrix& m, const Paint& paint, bool antialias, float fringeWidth)
{
    Scratch& s = ScratchTables();
    const size_t n = side.vertices.size() / 2;
    // A normal is needed to push a vertex outwards, so at most as many outer points are made as
    // there are normals.
    const size_t fringeVertices = std::min(n, side.normals.size() / 2);
    const bool fringe = antialias && !side.edges.empty() && fringeVertices > 0;
    // Texture coordinates come from the untransformed point, so the texture moves, turns and
    // scales with the shape. Outer fringe points get coordinates of their own in the same way.
    auto place = [&](float x, float y, float* out, float* uv) {
        out[0] = m.m[0][0] * x + m.m[1][0] * y + m.m[3][0];
        out[1] = m.m[0][1] * x + m.m[1][1] * y + m.m[3][1];
        if (paint.hasTextureMatrix) {
            const Matrix& t = paint.textureMatrix;
            uv[0] = t.m[0][0] * x + t.m[1][0] * y + t.m[3][0];
            uv[1] = t.m[0][1] * x + t.m[1][1] * y + t.m[3][1];
        } else {
            uv[0] = uv[1] = 0.0f;
        }
    };
    for (size_t i = 0; i < n; ++i) place(side.vertices[2 * i], side.vertices[2 * i + 1], &s.inner[2 * i], &s.innerUV[2 * i]);
    if (fringe)
        for (size_t i = 0; i < fringeVertices; ++i)
            place(side.vertices[2 * i] + side.normals[2 * i] * fringeWidth,
                  side.vertices[2 * i + 1] + side.normals[2 * i + 1] * fringeWidth, &s.outer[2 * i], &s.outerUV[2 * i]);

    const size_t edges = fringe ? side.edges.size() / 2 : 0;
    const size_t triangles = side.triangles.size() / 3;
    TriangleSink sink(paint.texture, paint.textured);
    // Each edge adds a quad of two triangles: 10 edges and 12 triangles announce (20 + 12) * 3 =
    // 96 vertices. This must agree with the Put calls below.
    sink.Begin((edges * 2 + triangles) * 3);
    auto inner = [&](uint16_t i) { sink.Put(s.inner[2 * i], s.inner[2 * i + 1], paint.colour, s.innerUV[2 * i], s.innerUV[2 * i + 1]); };
    auto outer = [&](uint16_t i) { sink.Put(s.outer[2 * i], s.outer[2 * i + 1], paint.fringe, s.outerUV[2 * i], s.outerUV[2 * i + 1]); };
    // The quad runs from the edge in the main colour to the pushed-out edge in the fringe colour,
    // and interpolation between the two makes the soft border.
    for (size_t e = 0; e < edges; ++e) {
        const uint16_t i1 = side.edges[2 * e], i2 = side.edges[2 * e + 1];
        inner(i1), inner(i2), outer(i1);
        outer(i1), inner(i2), outer(i2);
    }
    for (size_t t = 0; t < triangles * 3; ++t) inner(side.triangles[t]);
    return int32_t(edges * 2 + triangles);
}

void SetAddressing(bool clamp)
{
    // Changes both axes of stage 0 and restores nothing; DrawVector puts the caller's modes back
    // after the whole frame.
    g_RenderStateCache.SetSamplerState(0, ESS_ADDRESSU, clamp ? 1 : 0);
    g_RenderStateCache.SetSamplerState(0, ESS_ADDRESSV, clamp ? 1 : 0);
}

// The solid paint of a colour, textured with the white texel while a shader draws.
Paint SolidPaint(uint32_t style, uint32_t colour, uint32_t fringe, const VectorInstance& inst)
{
    Paint p;
    p.colour = SolidColour(style, colour, inst.multiply, inst.add);
    p.fringe = SolidColour(style, fringe, inst.multiply, inst.fringeAdd);
    // A shader gets the textured vertex layout. With no texture matrix the coordinates are all 0,
    // and sampling white leaves the colour as it is.
    if (Shader_Current()) {
        p.texture = g_GR.whiteTexture;
        p.textured = true;
    }
    return p;
}

}  // namespace

// ---- Loading ------------------------------------------------------------------------------------------

bool CSprite::LoadVector(const uint8_t* data, size_t size, int32_t ox, int32_t oy, std::string* why)
{
    // Parsing into a separate record means that a failure leaves the sprite's present artwork and
    // fields untouched.
    auto* parsed = new VectorData();
    if (!Vector_Parse(data, size, parsed, why)) {
        delete parsed;
        return false;
    }
    FreeVector();
    vector = parsed;
    Vector_CreateTextures(*vector);
    // The flag must be set before this call. Artwork from a file sets precision, box mode, box and
    // origin here; artwork from the chunk keeps the values already on the sprite, except that a
    // precise sprite also takes box and origin below.
    const bool fromFile = !vectorFromChunk;
    const int32_t maskCount = int32_t(vector->maskRuns.size());
    if (maskCount > 0) {
        width = vector->maskWidth;
        height = vector->maskHeight;
        if (fromFile) precise = true;
        // These pointers borrow from vector->maskRuns, which does not change before the call that
        // uses them.
        std::vector<const uint8_t*> runs;
        std::vector<int32_t> lengths;
        for (const std::vector<uint8_t>& r : vector->maskRuns) {
            runs.push_back(r.data());
            lengths.push_back(int32_t(r.size()));
        }
        SetMasksFromRuns(runs.data(), lengths.data(), maskCount);
    } else {
        // Truncated; bounds no frame can hold (the data is outside input) saturate, NaN gives 0.
        width = Math_TruncSaturated(vector->bounds[1]);
        // Bounds are ordered left, right, top, bottom, so size is measured from 0 and not from the
        // left edge: left 10 and right 110 give a width of 110.
        height = Math_TruncSaturated(vector->bounds[3]);
        if (fromFile) precise = false;
    }
    if (fromFile) {
        bboxMode = BBOX_AUTOMATIC;
        preload = true;
    }
    if (fromFile || precise) {
        bboxLeft = Math_TruncSaturated(vector->bounds[0]);
        bboxTop = Math_TruncSaturated(vector->bounds[2]);
        bboxRight = Math_TruncSaturated(vector->bounds[1]);
        bboxBottom = Math_TruncSaturated(vector->bounds[3]);
        xOrigin = ox;
        yOrigin = oy;
    }
    frameCount = int32_t(vector->frames.size());
    transparent = true;
    // The farthest box corner, truncated (bitmap sprites round up).
    float largest = 0.0f;
    for (int32_t cx : {bboxLeft, bboxRight})
        for (int32_t cy : {bboxTop, bboxBottom}) {
            // Subtracted in 64 bits, because saturated corners lie at the ends of the int32 range
            // and could overflow.
            float dx = float(int64_t(cx) - xOrigin), dy = float(int64_t(cy) - yOrigin);
            largest = std::max(largest, std::sqrt(dx * dx + dy * dy));
        }
    // The float constant rounds to 2^31, so any value below it fits the cast. A box from (0, 0) to
    // (30, 40) with its origin at 0 gives a radius of 50.
    collisionRadius = largest >= 2147483647.0f ? INT32_MAX : int32_t(largest);
    kind = SPRITE_VECTOR;
    return true;
}

// The sprite is cleared only once the file has been read, so an unreadable file leaves it alone,
// while one that fails to parse leaves it cleared. The parsed record owns its tables, which is why
// the bytes can be freed at once.
bool CSprite::LoadVectorFile(const char* name, int32_t xorigin, int32_t yorigin)
{
    int64_t size = 0;
    uint8_t* bytes = name ? ImageFile_Read(name, &size) : nullptr;
    if (!bytes) return false;
    Clear();
    vectorFromChunk = false;
    bool ok = LoadVector(bytes, size_t(size), xorigin, yorigin);
    MemFree(bytes);
    return ok;
}

void CSprite::FreeVector()
{
    if (!vector) return;
    // Textures go first, because their slot numbers are stored in the record being deleted.
    Vector_FreeTextures(*vector);
    delete vector;
    vector = nullptr;
}

// ---- Drawing ------------------------------------------------------------------------------------------

int32_t CSprite::DrawVectorInstance(const VectorInstance& inst, const Matrix& spriteMatrix, const Matrix& gradientMatrix,
                                    uint32_t colour, uint32_t fringe, bool antialias)
{
    if (!vector || !inst.visible || inst.item < 0 || size_t(inst.item) >= vector->items.size()) return 0;
    const VectorItem& item = vector->items[size_t(inst.item)];
    // Bitmap items are not drawn by themselves; they appear only as the texture of a shape's
    // bitmap fill.
    if (item.kind != VECTOR_ITEM_SHAPE) return 0;
    Matrix m;
    Matrix_Multiply(&m, inst.matrix, spriteMatrix);
    float fringeWidth = 0.0f;
    if (antialias) {
        const float level = g_DisplaySwitches.swfAALevel;
        const float length = ProjectedUnit(m);
        // The width is in item units, as normals are applied before the transform. At scale 1 a
        // twip projects to length 0.1, so level 1 gives 1 / 0.05 = 20 twips, one pixel. The longer
        // axis decides, so the fringe is thinner along a squashed one.
        fringeWidth = length == 0.0f ? level : level / (length / 2.0f);
    }
    int32_t emitted = 0;
    for (const VectorPart& part : item.parts)
        for (const VectorMesh& mesh : part.meshes) {
            if (mesh.fillStyle >= 0 && !mesh.fillTriangles.empty() && size_t(mesh.fillStyle) < part.styles.size()) {
                const VectorStyle& style = part.styles[size_t(mesh.fillStyle)];
                Paint paint;
                bool draw = true;
                if (style.kind == VECTOR_STYLE_SOLID) {
                    paint = SolidPaint(style.colour, colour, fringe, inst);
                } else if (style.kind == VECTOR_STYLE_GRADIENT || style.kind == VECTOR_STYLE_BITMAP) {
                    int32_t slot = -1;
                    if (style.kind == VECTOR_STYLE_GRADIENT) {
                        slot = style.texture;
                        Matrix_Multiply(&paint.textureMatrix, style.matrix, gradientMatrix);
                    } else if (style.bitmapItem >= 0 && size_t(style.bitmapItem) < vector->items.size()) {
                        slot = vector->items[size_t(style.bitmapItem)].texture;
                        const TextureSlot* ts = Texture_GetSlot(slot);
                        if (ts) paint.textureMatrix = Scaled(style.matrix, ts->invTextureWidth, ts->invTextureHeight);
                        // Gradients keep the clamping default, so only bitmap fills can repeat.
                        paint.clampU = !(style.fillKind == 0 || style.fillKind == 2);
                    }
                    paint.texture = Texture_Exists(slot) ? Texture_GetD3DTexture(slot) : nullptr;
                    // A fill whose texture slot is gone is skipped, while the mesh's lines are
                    // still drawn.
                    draw = paint.texture != nullptr;
                    paint.textured = paint.hasTextureMatrix = true;
                    paint.colour = TexturedColour(colour, inst.multiply, inst.add);
                    paint.fringe = TexturedColour(fringe, inst.multiply, inst.fringeAdd);
                    if (draw) SetAddressing(paint.clampU);
                } else {
                    draw = false;
                }
                if (draw)
                    emitted += EmitSide({mesh.fillVertices, mesh.fillTriangles, mesh.fillEdges, mesh.fillNormals}, m,
                                        paint, antialias, fringeWidth);
            }
            // Lines follow the fill of the same mesh so that they lie on top of it.
            if (mesh.lineStyle >= 0 && !mesh.lineTriangles.empty() && size_t(mesh.lineStyle) < part.lineColours.size()) {
                Paint paint = SolidPaint(part.lineColours[size_t(mesh.lineStyle)], colour, fringe, inst);
                emitted += EmitSide({mesh.lineVertices, mesh.lineTriangles, mesh.lineEdges, mesh.lineNormals}, m, paint,
                                    antialias, fringeWidth);
            }
        }
    return emitted;
}

void CSprite::DrawVector(int32_t frame, float ox, float oy, float x, float y, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha)
{
    if (!vector || vector->items.empty() || vector->frames.empty()) return;
    RenderStateCache& rs = g_RenderStateCache;
    const uint32_t savedU = rs.GetSamplerState(0, ESS_ADDRESSU), savedV = rs.GetSamplerState(0, ESS_ADDRESSV);
    const uint32_t savedRef = rs.GetRenderState(ERS_STENCILREF), savedEnable = rs.GetRenderState(ERS_STENCILENABLE);
    const uint32_t savedFunc = rs.GetRenderState(ERS_STENCILFUNC), savedPass = rs.GetRenderState(ERS_STENCILPASS);
    const uint32_t savedColourWrite = rs.GetRenderState(ERS_COLORWRITEENABLE);
    const uint32_t savedDepthWrite = rs.GetRenderState(ERS_ZWRITEENABLE);

    const int32_t count = int32_t(vector->frames.size());
    // Wraps in both directions: with 4 frames, 5 gives 1 and -1 gives 3.
    int32_t f = frame % count;
    if (f < 0) f += count;
    const VectorFrame& fr = vector->frames[size_t(f)];
    const uint32_t drawColour = Colour_ToARGBF(colour, alpha);
    // Only alpha is cleared. Keeping the colour channels lets the border fade out without
    // darkening.
    const uint32_t fringeColour = drawColour & 0x00FFFFFFu;

    Matrix sprite, step;
    // Order matters: origin to zero in twips, scale to pixels, rotate, then move to x, y. With ox
    // 10, xscale 2, no rotation and x 100, a point at 300 twips becomes (300 - 200) * 0.1 + 100 =
    // 110. Matrix_Multiply is relied on to accept its output as an input.
    Matrix_BuildTranslation(&sprite, -ox / kTwipsToPixels, -oy / kTwipsToPixels, 0.0f);
    Matrix_BuildScaling(&step, kTwipsToPixels * xscale, kTwipsToPixels * yscale, 1.0f);
    Matrix_Multiply(&sprite, sprite, step);
    Matrix_BuildRotationZ(&step, angle);
    Matrix_Multiply(&sprite, sprite, step);
    Matrix_BuildTranslation(&step, x, y, 0.0f);
    Matrix_Multiply(&sprite, sprite, step);
    Matrix gradient;
    // Maps -16384..16384 onto 0..1: the scale gives -0.5..0.5 and the translation set below adds
    // 0.5.
    Matrix_BuildScaling(&gradient, 1.0f / 32768.0f, 1.0f / 32768.0f, 1.0f);
    gradient.m[3][0] = gradient.m[3][1] = 0.5f;

    auto writesOff = [&]() {
        rs.SetRenderState(ERS_COLORWRITEENABLE, 0);
        rs.SetRenderState(ERS_ZWRITEENABLE, 0);
    };
    auto writesBack = [&](size_t active) {
        // A pixel shows only if every open clip has counted it. With two clips open it needs the
        // value 2, so one covered by a single clip fails. This assumes the stencil holds 0 where
        // drawing starts.
        rs.SetRenderState(ERS_STENCILREF, uint32_t(active));
        rs.SetRenderState(ERS_STENCILFUNC, kCompareEqual);
        rs.SetRenderState(ERS_STENCILPASS, kStencilKeep);
        rs.SetRenderState(ERS_COLORWRITEENABLE, savedColourWrite);
        rs.SetRenderState(ERS_ZWRITEENABLE, savedDepthWrite);
    };
    auto undoClip = [&](const VectorInstance* clip) {
        rs.SetRenderState(ERS_STENCILFUNC, kCompareAlways);
        rs.SetRenderState(ERS_STENCILPASS, kStencilDecrement);
        writesOff();
        // The same matrix and no fringe, exactly as when the clip was drawn, so the same pixels
        // are counted down again.
        DrawVectorInstance(*clip, sprite, gradient, drawColour, fringeColour, false);
    };

    std::vector<const VectorInstance*> clips;
    for (const VectorInstance& inst : fr.instances) {
        for (size_t i = 0; i < clips.size();) {
            // A clip covers instances up to and including its clipDepth: with 5, an instance at
            // depth 5 is clipped and one at depth 6 ends the clip. After an erase, i stays put
            // because the next clip has moved into that place.
            if (clips[i]->clipDepth >= inst.depth) {
                ++i;
                continue;
            }
            undoClip(clips[i]);
            clips.erase(clips.begin() + ptrdiff_t(i));
            writesBack(clips.size());
        }
        const bool isClip = inst.clipDepth >= 1;
        if (isClip) {
            // Added before it is drawn, so that the writesBack call afterwards already counts it
            // in the reference value.
            clips.push_back(&inst);
            rs.SetRenderState(ERS_STENCILENABLE, 1);
            rs.SetRenderState(ERS_STENCILFUNC, kCompareAlways);
            rs.SetRenderState(ERS_STENCILPASS, kStencilIncrement);
            writesOff();
        }
        if (clips.empty()) rs.SetRenderState(ERS_STENCILENABLE, 0);
        // Clips go without a fringe, whose transparent triangles would still count in the stencil
        // and widen the clip.
        DrawVectorInstance(inst, sprite, gradient, drawColour, fringeColour, g_DisplaySwitches.swfAA && !isClip);
        if (isClip) writesBack(clips.size());
    }
    // Clips still open at the end of the frame are counted down too, so that the next vector
    // sprite does not meet leftover counts.
    for (const VectorInstance* clip : clips) undoClip(clip);

    rs.SetSamplerState(0, ESS_ADDRESSU, savedU);
    rs.SetSamplerState(0, ESS_ADDRESSV, savedV);
    rs.SetRenderState(ERS_STENCILREF, savedRef);
    rs.SetRenderState(ERS_STENCILENABLE, savedEnable);
    rs.SetRenderState(ERS_STENCILFUNC, savedFunc);
    rs.SetRenderState(ERS_STENCILPASS, savedPass);
    rs.SetRenderState(ERS_COLORWRITEENABLE, savedColourWrite);
    rs.SetRenderState(ERS_ZWRITEENABLE, savedDepthWrite);
}

void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, float left, float top,
                              float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    if (xscale == 0.0f || yscale == 0.0f) return;
    const float tw = std::fabs(xscale) * float(width), th = std::fabs(yscale) * float(height);
    // Written as a negated comparison so that NaN is rejected along with zero.
    if (!(tw > 0.0f) || !(th > 0.0f)) return;
    float sx = float(xOrigin) * xscale, sy = float(yOrigin) * yscale;
    // A mirrored tile extends to the left of its origin. Width 100, origin 10 and xscale -2 give
    // -20 + 200 = 180, and drawing there covers 0 to 200.
    if (xscale < 0) sx += tw;
    if (yscale < 0) sy += th;
    float dx = Sprite_WrapOffset(x - left - sx, tw), dy = Sprite_WrapOffset(y - top - sy, th);
    // Moves the first tile back so that it starts at or before the area's edge: an offset of 130
    // with tiles of 50 wraps to 30 and becomes -20.
    if (dx > 0) dx -= tw;
    if (dy > 0) dy -= th;
    // Bounded so that a tiny tile over a huge area cannot stall the frame: at most as many tiles
    // in all as bitmap tiling draws.
    constexpr double kMaxTiles = 1 << 20;
    // The extra column makes up for that shift: an area of 100 with tiles of 50 takes 3 columns,
    // which from -20 reach 130. Capping in double before the cast keeps huge quotients out of
    // int32.
    const double columns = std::min(std::ceil(double(areaWidth) / tw) + 1, kMaxTiles);
    // Rows get what the columns leave of the budget: 1024 columns allow at most 1024 rows.
    const double rows = std::min(std::ceil(double(areaHeight) / th) + 1, std::floor(kMaxTiles / std::max(columns, 1.0)));
    for (int32_t i = 0; i < int32_t(rows); ++i)
        for (int32_t j = 0; j < int32_t(columns); ++j)
            DrawVector(frame, float(xOrigin), float(yOrigin), left + sx + dx + float(j) * tw,
                       top + sy + dy + float(i) * th, xscale, yscale, 0.0f, colour, alpha);
}
