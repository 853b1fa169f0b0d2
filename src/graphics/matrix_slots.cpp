/*
 * Stores the view, projection and world matrices with their products and passes changes on to the
 * device and the current shader. GR_SetMatrix does this work in a fixed order: flush the batch,
 * store the matrix, shift a projection, rebuild the products, then notify. GR_Clear either uses
 * the device's clear or draws a quad, which borrows the matrices, render states, targets and
 * shader and puts them back afterwards. While the quad is drawn, g_HalfPixel tells GR_SetMatrix to
 * leave projections unshifted.
 */
#include "graphics/matrix_slots.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/debug_overlay.h"
#include "graphics/display.h"
#include "graphics/render_state.h"
#include "graphics/shader.h"
#include "graphics/transform.h"

namespace {
Matrix IdentityMatrix()
{
    Matrix m;
    Matrix_Identity(&m);
    return m;
}
}  // namespace

Matrix g_MatrixSlots[MATRIX_SLOT_COUNT] = {IdentityMatrix(), IdentityMatrix(), IdentityMatrix(), IdentityMatrix(),
                                           IdentityMatrix()};
bool g_HalfPixel = true;
float g_PrimitiveOffsetX = 1.0f, g_PrimitiveOffsetY = 1.0f;
int g_SceneDepth = 0;
LightTable g_Lights = {};

void GR_GetMatrix(int slot, Matrix* out)
{
    // For a slot out of range, out keeps its old contents.
    if (slot >= 0 && slot < MATRIX_SLOT_COUNT) *out = g_MatrixSlots[slot];
}

void GR_SetMatrix(int slot, const Matrix& m)
{
    gfx::Device* d = GR_Device();
    // The two product slots are refused because they are derived below. Without a device the
    // matrix is not stored either.
    if (!d || slot < 0 || slot > MATRIX_WORLD) return;
    // Geometry batched so far belongs to the old matrices, so it has to go out before a slot
    // changes.
    GraphicsFlush();
    g_MatrixSlots[slot] = m;
    // The slot keeps the shifted projection, so a matrix read with GR_GetMatrix and set again is
    // shifted twice unless g_HalfPixel is off.
    if (slot == MATRIX_PROJECTION && g_HalfPixel) {
        int w = g_Transform.viewportW, h = g_Transform.viewportH;
        if (w <= 0 || h <= 0) {
            gfx::Viewport v;
            d->GetViewport(&v);
            w = int(v.width);
            h = int(v.height);
        }
        // Direct3D 9 puts pixel centres on integer coordinates: half a pixel left and up.
        g_MatrixSlots[slot].m[3][0] -= 1.0f / float(w);
        // Clip space is 2 units across, so half a pixel is 1 / size: a 640 x 480 viewport moves an
        // orthographic projection by -1/640 and +1/480.
        g_MatrixSlots[slot].m[3][1] += 1.0f / float(h);
        g_PrimitiveOffsetX = g_PrimitiveOffsetY = 1.0f;
    }
    // Rebuilt after the shift, so that the full product contains it too. World comes first because
    // row vectors stand on the left.
    Matrix_Multiply(&g_MatrixSlots[MATRIX_WORLD_VIEW], g_MatrixSlots[MATRIX_WORLD], g_MatrixSlots[MATRIX_VIEW]);
    Matrix_Multiply(&g_MatrixSlots[MATRIX_WORLD_VIEW_PROJECTION], g_MatrixSlots[MATRIX_WORLD_VIEW],
                    g_MatrixSlots[MATRIX_PROJECTION]);
    // Indexed by slot, so the order must match the first three values of MatrixSlot.
    static const uint32_t kDeviceSlot[3] = {gfx::TS_VIEW, gfx::TS_PROJECTION, gfx::TS_WORLD};
    d->SetTransform(kDeviceSlot[slot], g_MatrixSlots[slot].data());
    if (slot == MATRIX_PROJECTION) GR_ApplyFogRange();
    if (CShader* shader = Shader_Current()) ShaderProgram_SetMatrices(shader, g_MatrixSlots);
}

namespace {

void SetWorldViewProjection(const Matrix& world, const Matrix& view, const Matrix& projection)
{
    GR_SetMatrix(MATRIX_WORLD, world);
    GR_InvalidateViewBounds();
    GR_SetMatrix(MATRIX_VIEW, view);
    GR_InvalidateViewBounds();
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    GR_InvalidateViewBounds();
}

// The clear drawn as a full-target quad, for adapters whose device clear is unreliable.
void DrawnClear(uint32_t argb, float depth, uint32_t flags)
{
    gfx::Device* d = GR_Device();
    // GetRenderTarget gives a reference for each surface found, which is released after the
    // drawing. Empty slots are skipped, so an index here need not be the device's slot number.
    gfx::Surface* targets[gfx::MAX_RENDER_TARGETS] = {};
    int count = 0;
    for (int i = 0; i < g_GR.simultaneousTargets && i < gfx::MAX_RENDER_TARGETS; ++i) {
        gfx::Surface* s = nullptr;
        if (gfx::Succeeded(d->GetRenderTarget(uint32_t(i), &s)) && s) targets[count++] = s;
    }
    gfx::Surface* depthSurface = nullptr;
    if (!gfx::Succeeded(d->GetDepthStencilSurface(&depthSurface))) depthSurface = nullptr;

    Matrix world = g_MatrixSlots[MATRIX_WORLD], view = g_MatrixSlots[MATRIX_VIEW],
           projection = g_MatrixSlots[MATRIX_PROJECTION];
    g_RenderStateCache.Save();
    CShader* shader = Shader_Current();
    Shader_Apply(nullptr);

    RenderStateCache& c = g_RenderStateCache;
    // Direct3D 9 writes no depth while the depth test is off, so the test stays on.
    c.SetRenderState(ERS_ZENABLE, 1);
    c.SetRenderState(ERS_ZFUNC, 8);
    c.SetRenderState(ERS_ALPHABLENDENABLE, 0);
    c.SetRenderState(ERS_ALPHATESTENABLE, 0);
    c.SetRenderState(ERS_LIGHTING, 0);
    c.SetRenderState(ERS_CULLMODE, 0);
    // Fog would weigh the quad by its depth and paint the fog colour over the clear colour.
    c.SetRenderState(ERS_FOGENABLE, 0);
    // The quad is drawn for a depth-only clear as well, with colour writes masked out.
    c.SetRenderState(ERS_COLORWRITEENABLE, (flags & 1) ? 15 : 0);
    c.SetRenderState(ERS_ZWRITEENABLE, (flags & 2) ? 1 : 0);

    // Switched off before the identity projection is set, so that corners at -1 and 1 stay
    // unshifted.
    g_HalfPixel = false;
    Matrix identity;
    Matrix_Identity(&identity);
    SetWorldViewProjection(identity, identity, identity);

    // With several targets, each is cleared in turn through slot 0, so the other slots are emptied
    // first. The push is matched by the pop after the loop.
    if (count > 1) {
        RenderTarget_Push();
        for (int i = 1; i < g_GR.simultaneousTargets; ++i) d->SetRenderTarget(uint32_t(i), nullptr);
    }
    for (int i = 0; i < count; ++i) {
        if (count > 1) {
            d->SetRenderTarget(0, targets[i]);
            // One pass is enough for the depth, so the depth surface goes with the first target
            // alone.
            d->SetDepthStencilSurface(i == 0 ? depthSurface : nullptr);
        }
        auto* v = static_cast<BatchVertexColour*>(Batch_AllocVerts(gfx::PT_TRIANGLESTRIP, nullptr, 16, 4));
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int k = 0; k < 4; ++k) v[k] = {corners[k][0], corners[k][1], depth, argb};
        // Flushed inside the loop, while this pass's target is still bound.
        GraphicsFlush();
    }
    if (count > 1) RenderTarget_Pop();
    for (int i = 0; i < count; ++i) targets[i]->Release();
    gfx::SafeRelease(depthSurface);
    g_RenderStateCache.Restore();

    // The half-pixel flag is still off, so the saved projection (already shifted) is not shifted again.
    SetWorldViewProjection(world, view, projection);
    Shader_Apply(shader);
    g_HalfPixel = true;
}

}  // namespace

void GR_Clear(uint32_t colour, float depth, int stencil, uint32_t flags)
{
    gfx::Device* d = GR_Device();
    if (!d || flags == 0 || g_SceneDepth != 1) return;
    GraphicsFlush();
    // Swaps red and blue and keeps alpha and green: opaque red 0xFF0000FF becomes 0xFFFF0000.
    uint32_t argb = (colour & 0xFF000000u) | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    if (!g_GR.manualClears)
        d->Clear(flags, argb, 1.0f, 0);
    else
        DrawnClear(argb, depth, flags);
}

int GR_GetFogMode()
{
    gfx::Device* d = GR_Device();
    if (!d) return 0;
    gfx::Caps caps;
    d->GetCaps(&caps);
    // Table fog wins when the device offers both kinds.
    if (caps.rasterCaps & gfx::PRASTERCAPS_FOGTABLE) return 1;
    if (caps.rasterCaps & gfx::PRASTERCAPS_FOGVERTEX) return 2;
    return 0;
}

void GR_ResetFrameState()
{
    g_SceneDepth = 0;
    DebugOverlay_Init();
}

void GR_ReleaseDevice()
{
    // Done first, while the device still exists.
    RenderTarget_PopAll();
    delete g_GR.device;
    g_GR.device = nullptr;
    g_GR.rememberedWidth = g_GR.rememberedHeight = -1;
}
