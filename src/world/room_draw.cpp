#include "world/room_draw.h"
#include "assets/particles.h"
#include "assets/sprite.h"
#include "core/maths.h"
#include "net/profiler.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/device.h"
#include "graphics/display.h"
#include "graphics/draw.h"
#include "graphics/matrix_slots.h"
#include "graphics/render_state.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/view_map.h"
#include "platform/main_window.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/virtual_keys.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// Declared here rather than through instance_collision.h, whose rectangle type clashes with
// the graphics one in this file.
void Instance_UpdateBoundingBox(CInstance* self);

RoomDrawState g_RoomDraw;
// The background entries are filled in when the background table starts.
RoomDrawServices g_RoomDrawServices{.drawSprite = Sprite_DrawInstanceDefault,
                                    .drawBackgroundPart = nullptr,
                                    .nextParticleDepth = ParticleSystem_GetNextDepth,
                                    .drawParticlesAt = ParticleSystem_DrawAtDepth,
                                    .drawBackground = nullptr,
                                    .drawCursor = Sprite_DrawCursor};

namespace {

constexpr int kEventDraw = 8;
constexpr int kDraw = 0, kDrawGUI = 64, kDrawBegin = 72, kDrawEnd = 73, kDrawGUIBegin = 74, kDrawGUIEnd = 75,
              kPreDraw = 76, kPostDraw = 77;

int WindowWidth() { return g_GR.backBufferWidth; }
int WindowHeight() { return g_GR.backBufferHeight; }

uint32_t WindowClearColour()
{
    return (Window_GetColour() & 0xFFFFFF) | 0xFF000000u;
}

// A port in window pixels. Ports far out over a small total extent scale past the int range,
// and then saturate.
int PortPixels(int32_t port, float scale) { return Math_TruncSaturated(float(port) * scale); }

bool Drawable(const CInstance* inst) { return inst->visible && !inst->destroyed && !inst->deactivated; }

bool HasDrawEvent(const CInstance* inst, int number)
{
    return inst->object && Event_Find(inst->objectIndex, kEventDraw, number, nullptr) != nullptr;
}

void SetBounds(const IntRect& rect)
{
    g_Transform.viewBounds = rect;
    GR_InvalidateViewBounds();
}

// The rectangle in which the application surface appears in the window.
void LetterBox(float* x, float* y, float* w, float* h)
{
    float W = float(WindowWidth()), H = float(WindowHeight());
    *x = 0;
    *y = 0;
    *w = W;
    *h = H;
    float sw = float(g_ApplicationSurfaceWidth), sh = float(g_ApplicationSurfaceHeight);
    if (!g_GR.keepAspect || !g_RoomDraw.appSurfaceInUse || sw <= 0 || sh <= 0) return;
    float a = sw / sh;
    if (H > W / a) {
        *h = (sh / sw) * W;
        *y = (H - *h) * 0.5f;
    } else if (W / a > H) {
        *w = H * a;
        *x = (W - *w) * 0.5f;
    }
}

void AppSurfaceUpkeep()
{
    RoomDrawState& s = g_RoomDraw;
    if (s.appSurfaceEnabled) {
        if (!s.appSurfaceInUse) {
            g_ApplicationSurfaceWidth = s.savedWidth;
            g_ApplicationSurfaceHeight = s.savedHeight;
        }
        if (g_ApplicationSurfaceId < 0 || !Surface_Exists(g_ApplicationSurfaceId)) {
            int w = g_ApplicationSurfaceWidth > 0 ? g_ApplicationSurfaceWidth : WindowWidth();
            int h = g_ApplicationSurfaceHeight > 0 ? g_ApplicationSurfaceHeight : WindowHeight();
            int id = Surface_Create(w, h, -1);
            g_ApplicationSurfaceId = id >= 0 ? id : kNoApplicationSurface;
            g_ApplicationSurfaceWidth = id >= 0 ? w : 1;
            g_ApplicationSurfaceHeight = id >= 0 ? h : 1;
            g_GR.windowedWidth = w;
            g_GR.windowedHeight = h;
        }
        if (s.resizePending) {
            s.resizePending = false;
            Surface_Resize(g_ApplicationSurfaceId, s.pendingWidth, s.pendingHeight);
            g_ApplicationSurfaceWidth = s.pendingWidth;
            g_ApplicationSurfaceHeight = s.pendingHeight;
        }
    } else {
        g_ApplicationSurfaceWidth = WindowWidth();
        g_ApplicationSurfaceHeight = WindowHeight();
        if (Surface_Exists(g_ApplicationSurfaceId)) Surface_Free(g_ApplicationSurfaceId, true);
        g_ApplicationSurfaceId = kNoApplicationSurface;
    }
    s.appSurfaceInUse = s.appSurfaceEnabled;
}

struct FirstActive {
    CInstance* found = nullptr;
};
bool TakeFirstActive(CInstance* inst, void* context)
{
    if (!Instance_IsActive(inst)) return true;
    static_cast<FirstActive*>(context)->found = inst;
    return false;
}

void FollowView(CRoom* room, RoomView& v)
{
    CInstance* target = nullptr;
    if (v.object < 100000) {
        FirstActive first;
        Instance_ForEachOfObject(v.object, TakeFirstActive, &first);
        target = first.found;
    } else {
        target = InstanceHash_Find(v.object);
        if (target && !Instance_IsActive(target)) target = nullptr;
    }
    if (!target) return;
    if (target->bboxDirty) Instance_UpdateBoundingBox(target);
    float ix = std::floor(target->x), iy = std::floor(target->y);
    auto axis = [](float view, float size, float border, float pos, float roomSize, int speed) {
        float n = view;
        if (2 * border >= size) n = pos - size * 0.5f;
        else if (pos - border < view) n = pos - border;
        else if (pos + border > view + size) n = pos + border - size;
        if (n < 0) n = 0;
        if (n + size > roomSize) n = roomSize - size;
        if (speed >= 0) {
            if (view > n && view - n > speed) n = view - float(speed);
            if (n > view && n - view > speed) n = view + float(speed);
        }
        return n;
    };
    float nx = axis(v.xview, v.wview, float(v.hborder), ix, float(room->width), v.hspeed);
    float ny = axis(v.yview, v.hview, float(v.vborder), iy, float(room->height), v.vspeed);
    v.xview = nx;
    v.yview = ny;
}

// What the mouse mapping needs of this frame's drawing.
void PublishDisplay()
{
    const RoomDrawState& s = g_RoomDraw;
    g_ViewMapDisplay = ViewMapDisplay{g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight, s.appSurfaceInUse,
                                      s.portScaleX, s.portScaleY};
}

void PrepareViews(CRoom* room)
{
    RoomDrawState& s = g_RoomDraw;
    if (!room->viewsEnabled) {
        for (int i = 0; i < ROOM_VIEWS; ++i) ViewMap_Clear(i);
        PublishDisplay();
        return;
    }
    for (RoomView* v : room->views)
        if (v && v->visible && v->object >= 0) FollowView(room, *v);
    float minX = 999999, minY = 999999, maxR = -999999, maxB = -999999;
    for (int i = 0; i < ROOM_VIEWS; ++i) {
        ViewMap_Clear(i);
        RoomView* v = room->views[i];
        if (!v || !v->visible) continue;
        minX = std::min(minX, float(v->xport));
        minY = std::min(minY, float(v->yport));
        maxR = std::max(maxR, float(v->xport) + float(v->wport));
        maxB = std::max(maxB, float(v->yport) + float(v->hport));
        ViewMap_Set(i, float(v->xport), float(v->yport), float(v->wport), float(v->hport), v->xview, v->yview,
                    v->wview, v->hview, v->angle);
    }
    // Ports of no extent (or none visible) leave the scale as it is rather than dividing by 0.
    if (maxR - minX > 0) s.portScaleX = float(g_ApplicationSurfaceWidth) / (maxR - minX);
    if (maxB - minY > 0) s.portScaleY = float(g_ApplicationSurfaceHeight) / (maxB - minY);
    PublishDisplay();
}

void DrawInstance(CInstance* inst)
{
    GR_SetDepth(std::min(inst->depth, 11000.0f));
    if (HasDrawEvent(inst, kDraw)) {
        PerformEvent(inst, inst, inst->objectIndex, kEventDraw, kDraw);
    } else if (g_RoomDrawServices.drawSprite && inst->spriteIndex >= 0) {
        g_RoomDrawServices.drawSprite(inst);
    }
}

void DrawTile(const RoomTile& t, const IntRect& rect)
{
    GR_SetDepth(std::min(t.depth, 11000.0f));
    float x1 = t.x, x2 = t.x + float(t.width) * t.xscale, y1 = t.y, y2 = t.y + float(t.height) * t.yscale;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x1 > float(rect.right) || y1 > float(rect.bottom) || x2 < float(rect.left) || y2 < float(rect.top)) return;
    if (g_RoomDrawServices.drawBackgroundPart)
        g_RoomDrawServices.drawBackgroundPart(t.background, t.left, t.top, t.width, t.height, t.x, t.y, t.xscale,
                                              t.yscale, t.blend, t.alpha);
}

void DrawBackgrounds(CRoom* room, const IntRect& rect, bool foreground)
{
    if (!g_RoomDrawServices.drawBackground) return;
    for (RoomBackground* b : room->backgrounds) {
        if (!b || !b->visible || b->foreground != foreground) continue;
        g_RoomDrawServices.drawBackground(b->index, b->x, b->y, b->xscale, b->yscale, b->htiled, b->vtiled, rect,
                                          b->blend, b->alpha);
    }
}

// Views enabled: each visible view through its port or its own surface.
void DrawViews(CRoom* room)
{
    RoomDrawState& s = g_RoomDraw;
    if (room->viewsClearScreen) Draw_Clear(WindowClearColour());
    for (int i = 0; i < ROOM_VIEWS; ++i) {
        s.currentView = i;
        RoomView* v = room->views[i];
        if (!v || !v->visible) continue;
        float scaleX = s.portScaleX, scaleY = s.portScaleY;
        bool ownSurface = v->surface != -1 && Surface_Exists(v->surface);
        // The view's draw events may free or resize its surface, which takes it off the stack
        // already: only what this view pushed is popped, never the application surface.
        int depthBefore = Surface_StackDepth();
        if (ownSurface) {
            GraphicsFlush();
            Surface_SetTarget(0, v->surface);
            s.viewSurfaceTexture = Texture_GetD3DTexture(Surface_GetTexture(v->surface));
            GR_SetViewport(0, 0, Surface_GetWidth(v->surface), Surface_GetHeight(v->surface));
        } else {
            GR_SetViewport(PortPixels(v->xport, s.portScaleX), PortPixels(v->yport, s.portScaleY),
                           PortPixels(v->wport, s.portScaleX), PortPixels(v->hport, s.portScaleY));
        }
        GR_SetView(v->xview, v->yview, v->wview, v->hview, v->angle);
        DrawTheRoom(room, g_Transform.viewBounds);
        if (ownSurface) {
            if (Surface_StackDepth() > depthBefore) Surface_ResetTarget();
            s.viewSurfaceTexture = nullptr;
        }
        s.portScaleX = scaleX;
        s.portScaleY = scaleY;
    }
    GraphicsFlush();
}

// Whether the copy of the application surface that ends the room pass will replace every pixel
// of the back buffer: drawn over the whole window, opaque (blending is off for it), solid,
// through no shader, into all four channels.
bool AppSurfaceCopyHidesWindow()
{
    if (!g_RoomDraw.appSurfaceAutoDraw || !g_RoomDraw.appSurfaceInUse || Surface_StackDepth() != 0) return false;
    if (!Texture_GetD3DTexture(Surface_GetTexture(g_ApplicationSurfaceId))) return false;
    if (Shader_Current()) return false;
    const uint32_t* want = g_RenderStateCache.wantedRender;
    if ((want[ERS_COLORWRITEENABLE] & 0xF) != 0xF || want[ERS_FILLMODE] == 1 || want[ERS_FILLMODE] == 2) return false;
    float x, y, w, h;
    LetterBox(&x, &y, &w, &h);
    return x <= 0 && y <= 0 && x + w >= float(WindowWidth()) && y + h >= float(WindowHeight());
}

bool AnyDrawEvent(CRoom* room, int number)
{
    for (CInstance* inst = room->activeInstances.last; inst; inst = inst->previous)
        if (Drawable(inst) && HasDrawEvent(inst, number)) return true;
    return false;
}

// Whether that copy is pixel for pixel: the surface has the window's size and is drawn
// unscaled, untransformed and unfiltered through the view the room pass set (no Post-Draw
// drawing has moved it).
bool AppSurfaceCopyIsExact(CRoom* room)
{
    if (!AppSurfaceCopyHidesWindow() || AnyDrawEvent(room, kPostDraw)) return false;
    if (g_ApplicationSurfaceWidth != WindowWidth() || g_ApplicationSurfaceHeight != WindowHeight()) return false;
    Matrix world, identity;
    GR_GetMatrix(MATRIX_WORLD, &world);
    Matrix_Identity(&identity);
    return memcmp(&world, &identity, sizeof world) == 0;
}

void ApplicationSurfaceToWindow(CRoom* room)
{
    GraphicsFlush();
    D3DTexture* texture = Texture_GetD3DTexture(Surface_GetTexture(g_ApplicationSurfaceId));
    if (!texture) return;
    // A one-to-one copy is left to the device, which shows the surface's render target itself
    // (the pixels its texture would be resolved to) and copies it into the back buffer only if
    // something later draws there or reads it.
    if (AppSurfaceCopyIsExact(room) && texture->renderSurface && GR_Device()->DeferBackBufferCopy(texture->renderSurface))
        return;
    static const int kStates[] = {ERS_CULLMODE, ERS_ZENABLE, ERS_LIGHTING, ERS_FOGENABLE, ERS_ALPHABLENDENABLE,
                                  ERS_ALPHATESTENABLE, ERS_STENCILENABLE};
    for (int state : kStates) GR_ApplyRenderState(state, 0);
    float x, y, w, h;
    LetterBox(&x, &y, &w, &h);
    Surface_DrawStretched(g_ApplicationSurfaceId, x, y, w, h, 0xFFFFFF, 1.0f);
    GraphicsFlush();
    g_RenderStateCache.ApplyAll();
}

}  // namespace

bool Draw_PerformEventAll(const IntRect& rect, int type, int number, bool clear)
{
    SetBounds(rect);
    CRoom* room = CurrentRoom;
    if (!room) return false;
    bool cleared = false;
    for (CInstance* inst = room->activeInstances.last; inst; inst = inst->previous) {
        if (!Drawable(inst) || !inst->object) continue;
        if (!Event_Find(inst->objectIndex, type, number, nullptr)) continue;
        if (clear && !cleared) {
            Draw_Clear(WindowClearColour());
            cleared = true;
        }
        PerformEvent(inst, inst, inst->objectIndex, type, number);
    }
    return cleared;
}

void RoomDraw_Reset()
{
    RoomDrawState& s = g_RoomDraw;
    s.portScaleX = s.portScaleY = 1.0f;
    s.guiWidth = s.guiHeight = -1;
    s.guiMaximise = false;
    s.guiOffsetX = s.guiOffsetY = 2147483648.0f;
    s.guiScaleX = s.guiScaleY = 1.0f;
    g_InGUIDrawing = false;
}

void DrawTheRoom(CRoom* room, const IntRect& rect)
{
    ProfilerScope section(PROFILE_ENGINE, PROF_DRAW_THE_ROOM);
    SetBounds(rect);
    uint32_t flags = g_RenderFlags.mode3D ? 2 : 0, colour = 0;
    if (room->showColour) {
        flags |= 1;
        colour = room->colour | 0xFF000000u;
    }
    if (flags) GR_Clear(colour, 1.0f, 0, flags | 2 | 4);
    Draw_PerformEventAll(rect, kEventDraw, kDrawBegin, false);
    GR_SetDepth(12000);
    DrawBackgrounds(room, rect, false);

    // Tiles (greatest depth first), instances from the deepest end and particle systems,
    // merged in descending depth. At one depth: instance, then particles, then tile.
    // The walk's place in the tiles is the room's, so that a Draw event that deletes tiles
    // already drawn does not make the walk skip the ones after them. A Draw event that redraws
    // the room (action_sleep) walks it inside this walk: the outer place waits in the room too
    // (tiles removed meanwhile move it back) and is put back after.
    const auto& tiles = room->tiles;
    const bool nested = room->tileDrawNext >= 0;
    if (nested) room->tileDrawOuter.push_back(room->tileDrawNext);
    room->tileDrawNext = 0;
    CInstance* inst = room->activeInstances.last;
    auto nextParticle = g_RoomDrawServices.nextParticleDepth;
    float particle = nextParticle ? nextParticle(INFINITY) : -1e9f;
    for (;;) {
        size_t tile = size_t(room->tileDrawNext);
        while (inst && !Drawable(inst)) inst = inst->previous;
        while (tile < tiles.size() && !tiles[tile].visible) ++tile;
        room->tileDrawNext = int32_t(tile);
        bool haveTile = tile < tiles.size(), haveParticle = particle > -1e8f;
        if (!inst && !haveTile && !haveParticle) break;
        if (haveParticle && (!inst || particle > inst->depth) && (!haveTile || particle >= tiles[tile].depth)) {
            GR_SetDepth(std::min(particle, 11000.0f));
            if (g_RoomDrawServices.drawParticlesAt) g_RoomDrawServices.drawParticlesAt(particle);
            particle = nextParticle(particle);
        } else if (inst && (!haveTile || tiles[tile].depth <= inst->depth)) {
            // The neighbour is taken after the draw: an instance its Draw event makes nearer
            // than it is drawn in this pass. The drawn one stays listed (destruction and depth
            // changes only mark it until the step's end).
            DrawInstance(inst);
            inst = inst->previous;
        } else {
            room->tileDrawNext = int32_t(tile + 1);
            DrawTile(tiles[tile], rect);
        }
    }
    room->tileDrawNext = -1;
    if (nested) {
        room->tileDrawNext = room->tileDrawOuter.back();
        room->tileDrawOuter.pop_back();
    }
    GraphicsFlush();

    GR_SetDepth(-12000);
    DrawBackgrounds(room, rect, true);
    GR_SetDepth(-13000);
    Draw_PerformEventAll(rect, kEventDraw, kDrawEnd, false);
}

void DrawRoom()
{
    ProfilerScope section(PROFILE_ENGINE, PROF_DRAW_ROOM);
    CRoom* room = CurrentRoom;
    RoomDrawState& s = g_RoomDraw;
    if (!room) return;
    AppSurfaceUpkeep();
    int W = WindowWidth(), H = WindowHeight();
    const IntRect window{0, 0, W, H};
    GR_SetViewport(0, 0, W, H);
    GR_SetView(0, 0, float(W), float(H), 0);
    s.portScaleX = s.portScaleY = 1.0f;

    bool clearPending = room->clearDisplay && s.appSurfaceInUse;
    if (Draw_PerformEventAll(window, kEventDraw, kPreDraw, clearPending)) clearPending = false;
    if (s.appSurfaceInUse) Surface_SetTarget(0, g_ApplicationSurfaceId);
    PrepareViews(room);
    std::stable_sort(room->tiles.begin(), room->tiles.end(),
                     [](const RoomTile& a, const RoomTile& b) { return a.depth > b.depth; });
    if (room->viewsEnabled) {
        DrawViews(room);
    } else {
        s.currentView = 0;
        GraphicsFlush();
        GR_SetViewport(0, 0, g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight);
        GR_SetView(0, 0, float(room->width), float(room->height), 0);
        DrawTheRoom(room, g_Transform.viewBounds);
    }
    if (s.appSurfaceInUse) Surface_ResetTarget();

    // Post-Draw: orthographic, whole window, unscaled.
    bool mode3D = g_RenderFlags.mode3D;
    g_RenderFlags.mode3D = false;
    GR_SetViewport(0, 0, W, H);
    GR_SetView(0, 0, float(W), float(H), 0);
    float scaleX = s.portScaleX, scaleY = s.portScaleY;
    s.portScaleX = s.portScaleY = 1.0f;
    if (clearPending) {
        // With no Post-Draw drawing, the surface's copy replaces every colour the clear would
        // leave: only depth and stencil, which the GUI pass may test, are cleared.
        // The back buffer, not a surface a script left set before the pass began.
        if (AppSurfaceCopyHidesWindow() && !AnyDrawEvent(room, kPostDraw))
            GR_Clear(WindowClearColour(), 1.0f, 0, 2 | 4);
        else
            Surface_ClearBackBuffer(WindowClearColour());
    }
    Draw_PerformEventAll(window, kEventDraw, kPostDraw, false);

    if (Surface_StackDepth() != 0) {
        Error_Report("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
        g_RenderFlags.mode3D = mode3D;
        return;
    }
    s.portScaleX = scaleX;
    s.portScaleY = scaleY;
    if (s.appSurfaceAutoDraw && s.appSurfaceInUse) ApplicationSurfaceToWindow(room);

    g_RenderFlags.mode3D = mode3D;
    bool perspective = g_RenderFlags.perspective;
    GR_Set3DMode(false);
    GR_SetDepth(0);
    g_InGUIDrawing = true;
    GUI_Begin();
    Draw_PerformEventAll(s.guiBounds, kEventDraw, kDrawGUIBegin, false);
    Draw_PerformEventAll(s.guiBounds, kEventDraw, kDrawGUI, false);
    Draw_PerformEventAll(s.guiBounds, kEventDraw, kDrawGUIEnd, false);
    g_InGUIDrawing = false;
    if (g_RoomDrawServices.drawCursor) g_RoomDrawServices.drawCursor();
    GR_Set3DMode(mode3D);
    g_RenderFlags.perspective = perspective;
    s.currentView = 0;
}

void GUI_Begin()
{
    int W = WindowWidth(), H = WindowHeight();
    GR_SetViewport(0, 0, W, H);
    Matrix projection;
    Matrix_BuildOrtho(&projection, float(W), -float(H), 1.0f, 32000.0f);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    GUI_SetViewMatrix();
}

void GUI_SetViewMatrix()
{
    RoomDrawState& s = g_RoomDraw;
    float W = float(WindowWidth()), H = float(WindowHeight());
    float sx, sy, ox, oy;
    if (s.guiMaximise) {
        sx = s.guiScaleX;
        sy = s.guiScaleY;
        ox = -std::floor(W * 0.5f);
        oy = -std::floor(H * 0.5f);
        if (s.guiOffsetX != 2147483648.0f) ox += s.guiOffsetX;
        if (s.guiOffsetY != 2147483648.0f) oy += s.guiOffsetY;
    } else {
        float x, y, dw, dh;
        LetterBox(&x, &y, &dw, &dh);
        sx = s.guiWidth == -1 ? 1.0f : dw / float(s.guiWidth);
        sy = s.guiHeight == -1 ? 1.0f : dh / float(s.guiHeight);
        ox = -std::floor(dw * 0.5f);
        oy = -std::floor(dh * 0.5f);
    }
    Matrix view;
    Matrix_Identity(&view);
    view.m[0][0] = sx;
    view.m[1][1] = sy;
    view.m[3][0] = ox;
    view.m[3][1] = oy;
    view.m[3][2] = 1.0f;
    GR_SetMatrix(MATRIX_VIEW, view);
    Matrix& inv = s.guiInverse;
    Matrix_Identity(&inv);
    inv.m[0][0] = 1.0f / sx;
    inv.m[1][1] = 1.0f / sy;
    inv.m[3][0] = -(W * 0.5f + ox) / sx;
    inv.m[3][1] = -(H * 0.5f + oy) / sy;
    inv.m[3][2] = -1.0f;
    // A GUI scale of 0 or next to it (or an offset past the int range) puts the edges beyond
    // any int, where they saturate.
    s.guiBounds = IntRect{Math_TruncSaturated(std::floor((-W * 0.5f - ox) / sx)),
                          Math_TruncSaturated(std::floor((-H * 0.5f - oy) / sy)),
                          Math_TruncSaturated(std::ceil((W * 0.5f - ox) / sx)),
                          Math_TruncSaturated(std::ceil((H * 0.5f - oy) / sy))};
    SetBounds(s.guiBounds);
    // Virtual keys hit-test window touches in GUI space and draw over the GUI size.
    static_assert(sizeof(Matrix) == sizeof g_GuiInverseTransform);
    memcpy(g_GuiInverseTransform, inv.data(), sizeof g_GuiInverseTransform);
    g_VirtualKeyDraw.guiWidth = s.guiWidth;
    g_VirtualKeyDraw.guiHeight = s.guiHeight;
}

void Room_FitWindow()
{
    CRoom* room = CurrentRoom;
    if (!room) return;
    // (In 64 bits: a script may place a port near the 32-bit limit.)
    int64_t width = room->width, height = room->height;
    if (room->viewsEnabled) {
        width = height = 8;
        for (RoomView* v : room->views)
            if (v && v->visible) {
                width = std::max(width, int64_t(v->xport) + v->wport);
                height = std::max(height, int64_t(v->yport) + v->hport);
            }
    }
    width = std::min<int64_t>(width, Display_GetWidth());
    height = std::min<int64_t>(height, Display_GetHeight());
    if (width != g_GR.windowedWidth || height != g_GR.windowedHeight) GR_Resize(int(width), int(height));
}
