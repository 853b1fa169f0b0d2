/*
 * Keeps a table of numbered off-screen render targets and switches drawing between them and the
 * back buffer. Each record holds a texture slot: creation and resizing fill it, while a release
 * empties it and leaves the record to be refilled or deleted. Setting target 0 saves the viewport,
 * view, 3D flag and bound ids on a local stack and pushes the device layer's stack with it; a
 * reset pops both, so their depths must stay equal. Releasing a surface also scrubs it from both
 * stacks, so that unwinding cannot bring it back.
 */
#include "graphics/surface.h"
#include <cstring>
#include "core/memory.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/draw.h"
#include "graphics/readback.h"
#include "graphics/render_state.h"
#include "graphics/texture_slots.h"
#include "graphics/transform.h"
#include "world/error_report.h"
#include "world/room_draw.h"
#include <climits>
#include <map>

// Table ids are never negative, so the negative "none" value cannot match a real surface in the
// comparisons below.
int32_t g_ApplicationSurfaceId = kNoApplicationSurface;
int32_t g_ApplicationSurfaceWidth = 1, g_ApplicationSurfaceHeight = 1;
bool g_InGUIDrawing = false;

namespace {

// Ordered by id, so that freeing everything walks the surfaces in creation order.
std::map<int32_t, Surface*> s_table;
// Counts upward, so a freed id is not handed out again until the counter wraps or Surface_ResetIds
// runs.
int32_t s_nextId = 0;
// Surface ids by target index. -1 means the back buffer at index 0 and nothing at 1 to 3.
int32_t s_currentTargets[4] = {-1, -1, -1, -1};

// What a reset has to put back: the state as it was just before the matching set.
struct SurfaceStackEntry {
    int viewportX, viewportY, viewportW, viewportH;
    // The view is kept as floats: a view at x = 10.7 comes back at 10.7, not 10.
    float viewX, viewY, viewW, viewH, viewAngle;
    bool mode3D;
    // The ids bound before the push, so the entry pushed from the back buffer holds -1 at index 0.
    int32_t targets[4];
};
constexpr int kStackLimit = 36;
SurfaceStackEntry s_stack[kStackLimit];
int s_stackCount = 0;

void SetApplicationSize(int width, int height)
{
    g_ApplicationSurfaceWidth = width;
    g_ApplicationSurfaceHeight = height;
}

// A surface that is freed while it lies deeper in the stack must not come back as a target
// when the stack unwinds: its entries are turned to the back buffer (index 0) or to nothing.
void ScrubFromStack(int32_t id)
{
    // Entry i here and entry i of the device stack describe the same push only while both depths
    // agree. Otherwise only the ids are scrubbed and the device entries are left alone.
    bool aligned = g_RenderTargetStackCount == s_stackCount;
    gfx::Device* d = GR_Device();
    for (int i = 0; i < s_stackCount; ++i) {
        for (int k = 0; k < 4; ++k) {
            if (s_stack[i].targets[k] != id) continue;
            s_stack[i].targets[k] = -1;
            if (!aligned || !d) continue;
            RenderTargetStackEntry& e = g_RenderTargetStack[i];
            // The saved entry holds a reference to the device surface, which must be given up
            // before the pointer is replaced.
            gfx::SafeRelease(e.targets[k]);
            // Targets 1 to 3 may stay empty, but target 0 needs something to draw into, so only it
            // gets the back buffer and a matching depth surface.
            if (k != 0) continue;
            if (!gfx::Succeeded(d->GetBackBuffer(&e.targets[0]))) e.targets[0] = nullptr;
            // The saved depth surface went with the freed target and does not belong beside the
            // back buffer.
            gfx::SafeRelease(e.depth);
            // The back buffer's depth surface is the one saved by an entry that held it.
            for (int j = 0; j < s_stackCount; ++j)
                if (j != i && s_stack[j].targets[0] == -1 && g_RenderTargetStack[j].depth) {
                    e.depth = g_RenderTargetStack[j].depth;
                    // Two entries now share one depth surface and each will release it, so the
                    // count goes up. Example: entry 0 saved the back buffer and entry 1 saved
                    // surface A; freeing A makes entry 1 borrow the depth of entry 0.
                    e.depth->AddRef();
                    break;
                }
        }
    }
}

}  // namespace

Surface* Surface_Find(int id)
{
    auto it = s_table.find(id);
    return it == s_table.end() ? nullptr : it->second;
}

bool Surface_Exists(int id) { return Surface_Find(id) != nullptr; }

// A negative id makes a new record; any other id refills the texture of an existing one, as
// Surface_Resize does. Returns the id, or -1 on failure.
int Surface_Create(int width, int height, int id)
{
    Surface* s;
    if (id < 0) {
        // The search steps over ids still in use and goes from 2147483647 back to 0, so ids stay
        // non-negative.
        id = s_nextId;
        while (Surface_Find(id)) id = id == INT32_MAX ? 0 : id + 1;
        s_nextId = id == INT32_MAX ? 0 : id + 1;
        s = new Surface();
        s->id = id;
        s_table[id] = s;
    } else {
        s = Surface_Find(id);
        if (!s) return -1;
    }
    // A zero or negative size is not tried at all and takes the failure path below.
    int slot = width > 0 && height > 0 ? Texture_CreateTarget(width, height, true) : -1;
    // With a device present, a slot without a device texture counts as a failure and is handed
    // back. Without a device the empty slot is accepted.
    if (slot >= 0 && GR_Device() && !Texture_GetD3DTexture(slot)) {
        Texture_Free(slot);
        slot = -1;
    }
    if (slot < 0) {
        // Failure deletes the record even when it was there before the call, so a surface whose
        // refill fails is gone along with its id.
        if (id == g_ApplicationSurfaceId) SetApplicationSize(1, 1);
        s_table.erase(id);
        delete s;
        return -1;
    }
    s->texture = slot;
    s->width = width;
    s->height = height;
    if (id == g_ApplicationSurfaceId) SetApplicationSize(width, height);
    return id;
}

// Frees the texture and unbinds the surface, but keeps the record in the table with texture -1.
// The caller must then refill it or erase and delete it.
Surface* Surface_Release(int id)
{
    Surface* s = Surface_Find(id);
    // Before the target check: -1 is what an unset target slot holds, and freeing it (a script's
    // "no surface yet") must not pop the surface being drawn into.
    if (!s) return nullptr;
    for (int k = 0; k < 4; ++k)
        if (s_currentTargets[k] == id) {
            Surface_ResetTarget();
            // One push covers all four target indexes, so one reset is enough even if the surface
            // is bound at several.
            break;
        }
    ScrubFromStack(id);
    for (int32_t& t : s_currentTargets)
        if (t == id) t = -1;
    // The texture goes last, after the bindings and saved entries that named the surface have been
    // dealt with.
    Texture_Free(s->texture);
    s->texture = -1;
    return s;
}

bool Surface_Free(int id, bool force)
{
    // The application surface can be freed only with force, so a script's surface_free on it does
    // nothing.
    if (id == g_ApplicationSurfaceId && !force) return false;
    // Batched draws may still use this surface's texture, so they must go out before it is freed.
    GraphicsFlush();
    Surface* s = Surface_Release(id);
    if (!s) return false;
    s_table.erase(id);
    delete s;
    return true;
}

// The id survives but the pixels do not, since a new texture replaces the old one. A surface that
// is the current target is also taken off by the release.
bool Surface_Resize(int id, int width, int height)
{
    GraphicsFlush();
    Surface* s = Surface_Release(id);
    if (!s) return false;
    s->texture = -1;
    s->width = s->height = 0;
    if (id == g_ApplicationSurfaceId) SetApplicationSize(1, 1);
    return Surface_Create(width, height, id) >= 0;
}

int Surface_GetWidth(int id)
{
    // The table is asked as well, so an application id whose record is gone still answers -1
    // instead of the stored size.
    if (id == g_ApplicationSurfaceId && Surface_Find(id)) return g_ApplicationSurfaceWidth;
    Surface* s = Surface_Find(id);
    return s ? s->width : -1;
}

int Surface_GetHeight(int id)
{
    if (id == g_ApplicationSurfaceId && Surface_Find(id)) return g_ApplicationSurfaceHeight;
    Surface* s = Surface_Find(id);
    return s ? s->height : -1;
}

int Surface_GetTexture(int id)
{
    Surface* s = Surface_Find(id);
    return s ? s->texture : -1;
}

int Surface_GetCurrentTarget(int index) { return index >= 0 && index < 4 ? s_currentTargets[index] : -1; }

int Surface_StackDepth() { return s_stackCount; }

// Only this file's ids and count are cleared: nothing is rebound, and no viewport or view is
// restored. The device layer's stack has to be emptied separately for the depths to match again.
void Surface_DropStack()
{
    s_stackCount = 0;
    for (int32_t& t : s_currentTargets) t = -1;
}

void Surface_ClearBackBuffer(uint32_t colour)
{
    gfx::Device* d = GR_Device();
    if (!d) return;
    // With no surface bound, or nothing saved, the back buffer is already the target and a plain
    // clear reaches it.
    if (s_currentTargets[0] == -1 || g_RenderTargetStackCount == 0) return Draw_Clear(colour);
    GraphicsFlush();
    // The oldest saved entry holds what was bound when the frame began: the back buffer and
    // its depth surface.
    gfx::Surface* depth = g_RenderTargetStack[0].depth;
    gfx::Surface* back = nullptr;
    if (!gfx::Succeeded(d->GetBackBuffer(&back))) return;
    // The push saves the surface now bound, so the pop below can return to it. If it fails, the
    // reference from GetBackBuffer must still be given back.
    if (!RenderTarget_Push()) {
        back->Release();
        return;
    }
    d->SetRenderTarget(0, back);
    // The device keeps its own reference to a bound target, so ours can go at once.
    back->Release();
    // Extra targets are unbound because a clear would wipe them too.
    for (int i = 1; i < g_GR.simultaneousTargets; ++i) d->SetRenderTarget(uint32_t(i), nullptr);
    // Without this swap the clear would erase the depth of the game's surface instead of the back
    // buffer's.
    d->SetDepthStencilSurface(depth);
    for (D3DTexture*& b : g_RenderTargetBindings) b = nullptr;
    Draw_Clear(colour);
    RenderTarget_Pop();
    // Binding a target sets the device's viewport to the whole target: the kept one comes back.
    GR_SetViewport(g_Transform.viewportX, g_Transform.viewportY, g_Transform.viewportW, g_Transform.viewportH);
}

bool Surface_SetTarget(int index, int id)
{
    if (index < 0 || index > 3 || !GR_Device()) return false;
    GraphicsFlush();
    Surface* s = Surface_Find(id);
    D3DTexture* t = s ? Texture_GetD3DTexture(s->texture) : nullptr;
    if (!t || s_stackCount >= kStackLimit) return false;
    // Extra targets are added without a push. They end with the next reset, which restores all
    // four ids saved when target 0 was set.
    if (index > 0) {
        s_currentTargets[index] = id;
        return RenderTarget_Set(index, t);
    }
    const TransformState& ts = g_Transform;
    SurfaceStackEntry& e = s_stack[s_stackCount++];
    // The state must be copied before the viewport and view calls below overwrite it.
    e = SurfaceStackEntry{ts.viewportX, ts.viewportY, ts.viewportW, ts.viewportH, ts.viewX, ts.viewY, ts.viewW,
                          ts.viewH, ts.viewAngle, g_RenderFlags.mode3D, {}};
    for (int k = 0; k < 4; ++k) e.targets[k] = s_currentTargets[k];
    if (!RenderTarget_Push()) {
        Error_Show("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().",
                   false);
        // The device stack did not grow, so the local entry is taken back to keep the depths
        // equal.
        --s_stackCount;
        return false;
    }
    RenderTarget_Set(0, t);
    // Viewport and view both span the surface from 0, 0 without rotation, so one drawing unit is
    // one pixel: a 320 x 240 surface gets a 320 x 240 view.
    GR_SetViewport(0, 0, s->width, s->height);
    GR_SetView(0, 0, float(s->width), float(s->height), 0);
    s_currentTargets[0] = id;
    GR_InvalidateViewBounds();
    return true;
}

bool Surface_ResetTarget()
{
    if (!GR_Device()) return false;
    GraphicsFlush();
    if (!RenderTarget_Pop()) return false;
    // The device stack had an entry but this one did not, so there is no saved view to restore and
    // the call reports false.
    if (s_stackCount == 0) {
        s_currentTargets[0] = -1;
        return false;
    }
    // The entry stays intact after the count drops, because only a later push writes over it.
    const SurfaceStackEntry& e = s_stack[--s_stackCount];
    for (int k = 0; k < 4; ++k) s_currentTargets[k] = e.targets[k];
    g_RenderFlags.mode3D = e.mode3D;
    if (g_InGUIDrawing) {
        GUI_Begin();
    } else {
        GR_SetViewport(e.viewportX, e.viewportY, e.viewportW, e.viewportH);
        GR_SetView(e.viewX, e.viewY, e.viewW, e.viewH, e.viewAngle);
    }
    GR_InvalidateViewBounds();
    return true;
}

bool Surface_Draw(int id, float x, float y)
{
    Surface* s = Surface_Find(id);
    return s && Texture_Draw(s->texture, x, y);
}

bool Surface_DrawExt(int id, float x, float y, float xscale, float yscale, float angleDegrees, uint32_t colour,
                     float alpha)
{
    // The factor is pi / 180 in single precision: 90 degrees becomes about 1.5708 radians.
    Surface* s = Surface_Find(id);
    return s && Texture_DrawExt(s->texture, 0, 0, x, y, xscale, yscale, float(angleDegrees * 0.01745329238474369),
                                colour, alpha);
}

bool Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    Surface* s = Surface_Find(id);
    // The negated tests also refuse NaN, and the record's own size is checked because it divides
    // below: a width of 200 on a 100 pixel surface gives a scale of 2.
    if (!s || !(width > 0) || !(height > 0) || s->width <= 0 || s->height <= 0) return false;
    return Texture_DrawExt(s->texture, 0, 0, x, y, width / float(s->width), height / float(s->height), 0, colour,
                           alpha);
}

// Unlike the other draws here, this one reports a missing surface itself, so its callers need not
// check first.
bool Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha)
{
    Surface* s = Surface_Find(id);
    if (!s) {
        Error_Report("Trying to use non-existing surface.", false);
        return false;
    }
    return Texture_DrawPart(s->texture, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

bool Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angleDegrees, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha)
{
    Surface* s = Surface_Find(id);
    return s && Texture_DrawGeneral(s->texture, left, top, width, height, x, y, xscale, yscale,
                                    float(angleDegrees * 0.01745329238474369), c1, c2, c3, c4, alpha);
}

bool Surface_DrawTiled(int id, float x, float y, float xscale, float yscale, bool htile, bool vtile, float left,
                       float top, float width, float height, uint32_t colour, float alpha)
{
    Surface* s = Surface_Find(id);
    return s && Texture_DrawTiled(s->texture, 0, 0, x, y, xscale, yscale, htile, vtile, left, top, width, height,
                                  colour, alpha);
}

uint8_t* Surface_ToBitmap(int id, int x, int y, int width, int height)
{
    if (!GR_Device() || width <= 0 || height <= 0) return nullptr;
    Surface* s = Surface_Find(id);
    D3DTexture* t = s ? Texture_GetD3DTexture(s->texture) : nullptr;
    if (!t) return nullptr;
    // Pending draws into the surface must reach its texture before the pixels are read.
    GraphicsFlush();
    return GR_ReadTexturePixels(t, x, y, width, height);
}

// The buffer's length is not passed, so the caller must supply four bytes for each pixel of the
// surface: 64 x 64 needs 16384 bytes.
bool Surface_FromBitmap(int id, const uint8_t* pixels)
{
    if (!GR_Device() || !pixels) return false;
    Surface* s = Surface_Find(id);
    D3DTexture* t = s ? Texture_GetD3DTexture(s->texture) : nullptr;
    if (!t || !t->texture) return false;
    // Through the target's own render surface, which copies and later draws read: writing the
    // texture alone left them the old pixels.
    GR_WriteTexturePixels(pixels, t, 0, 0, s->width, s->height);
    return true;
}

void Surface_FreeAll()
{
    // Walking the table is possible here because Surface_Release leaves the records in it; they
    // are deleted in the next step.
    for (auto& [id, s] : s_table) Surface_Release(id);
    Surface_DeleteAllRecords();
}

// Texture slots are not freed here, so they must already be gone. The id counter also carries on
// until Surface_ResetIds.
void Surface_DeleteAllRecords()
{
    for (auto& [id, s] : s_table) delete s;
    s_table.clear();
    for (int32_t& t : s_currentTargets) t = -1;
    s_stackCount = 0;
    g_ApplicationSurfaceId = kNoApplicationSurface;
}

// Surface_Create skips ids in use, so surfaces that outlive this call keep theirs.
void Surface_ResetIds() { s_nextId = 0; }

std::vector<int32_t> Surface_Ids()
{
    std::vector<int32_t> ids;
    for (const auto& entry : s_table) ids.push_back(entry.first);
    return ids;
}
