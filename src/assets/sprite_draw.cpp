// Sprite frames turned into textured quads: the game-data frames through their texture-page
// entries, run-time frames through their own texture slots. Draws that may be culled test a
// circle of the sprite's collision radius around the drawing position against the view.
#include <cmath>
#include "assets/sprite.h"
#include "assets/skeleton_sprite.h"
#include "core/console.h"
#include "core/maths.h"
#include "graphics/display.h"
#include "graphics/matrix.h"
#include "graphics/matrix_slots.h"
#include "graphics/render_state.h"
#include "graphics/surface.h"
#include "graphics/texture_slots.h"
#include "graphics/transform.h"
#include "net/profiler.h"
#include "world/game_step.h"
#include "world/input_state.h"
#include "world/instance.h"
#include "world/run_globals.h"

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

void ReportFailure(const CSprite* sprite)
{
    g_TraceConsole->Output("Error attempting to draw sprite %s\n", sprite->name ? sprite->name : "");
}

TexturePageEntry* EntryOf(const CSprite* s, int32_t f)
{
    return size_t(f) < s->pageEntries.size() ? s->pageEntries[size_t(f)] : nullptr;
}

int32_t SlotOf(const CSprite* s, int32_t f)
{
    return size_t(f) < s->ownTextures.size() ? s->ownTextures[size_t(f)] : -1;
}

// The view rectangle sprites are culled against, refreshed when stale.
const IntRect& CullRect()
{
    GR_UpdateViewBounds();
    return g_Transform.cullRect;
}

// True when the circle of radii (rx, ry) around (x, y) misses the view.
bool OutsideView(float rx, float ry, float x, float y)
{
    const IntRect& v = CullRect();
    return ry < float(v.top) - y || ry < y - float(v.bottom) || rx < float(v.left) - x || rx < x - float(v.right);
}

bool DrawingToScreen() { return Surface_GetCurrentTarget(0) < 0; }
// Set by d3d_set_projection_ortho (a script's own projection may show anything) and while the
// cursor is drawn in window pixels.
bool CustomProjection() { return g_Transform.orthographicCull; }

}  // namespace

void CSprite::Draw(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha)
{
    if (frameCount <= 0) return;
    ProfilerScope zone(PROFILE_ENGINE, PROF_SPRITE_DRAW);
    const int32_t f = WrapFrame(frame);
    if (!g_RenderFlags.mode3D && !CustomProjection() && kind != SPRITE_SKELETON) {
        float m = std::max(std::fabs(float(collisionRadius) * xscale), std::fabs(float(collisionRadius) * yscale));
        if (OutsideView(m, m, x, y)) return;
    }
    if (kind == SPRITE_SKELETON && skeleton) {
        skeleton->DrawInstance(frame, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (kind == SPRITE_VECTOR) {
        DrawVector(frame, float(xOrigin), float(yOrigin), x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (kind != SPRITE_BITMAP) return;
    const float radians = angle * kDegreesToRadians;
    bool ok = !pageEntries.empty()
                  ? TPage_DrawExt(EntryOf(this, f), float(xOrigin), float(yOrigin), x, y, xscale, yscale, radians, colour, alpha)
                  : Texture_DrawExt(SlotOf(this, f), float(xOrigin), float(yOrigin), x, y, xscale, yscale, radians,
                                    colour, alpha);
    if (!ok) ReportFailure(this);
}

void CSprite::DrawSimple(int32_t frame, float x, float y)
{
    ProfilerScope zone(PROFILE_ENGINE, PROF_SPRITE_DRAW_SIMPLE);
    if (frameCount <= 0) return;
    const int32_t f = WrapFrame(frame);
    if (DrawingToScreen() && !CustomProjection() && kind != SPRITE_SKELETON) {
        float r = float(collisionRadius);
        if (OutsideView(r, r, x, y)) return;
    }
    if (kind == SPRITE_SKELETON && skeleton) {
        skeleton->DrawInstance(frame, x, y, 1, 1, 0, 0xFFFFFFFFu, 1);
        return;
    }
    if (kind == SPRITE_VECTOR) {
        DrawVector(frame, float(xOrigin), float(yOrigin), x, y, 1, 1, 0, 0xFFFFFF, 1);
        return;
    }
    if (kind != SPRITE_BITMAP) return;
    const float left = x - float(xOrigin), top = y - float(yOrigin);
    bool ok = !pageEntries.empty() ? TPage_Draw(EntryOf(this, f), left, top) : Texture_Draw(SlotOf(this, f), left, top);
    if (!ok) ReportFailure(this);
}

void CSprite::DrawStretched(int32_t frame, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    if (frameCount < 1 || !(w > 0) || !(h > 0) || width <= 0 || height <= 0) return;
    const float xscale = w / float(width), yscale = h / float(height);
    if (kind == SPRITE_VECTOR) {
        DrawVector(frame, 0, 0, x, y, xscale, yscale, 0, colour, alpha);
        return;
    }
    if (kind != SPRITE_BITMAP) return;
    const int32_t f = WrapFrame(frame);
    bool ok = !pageEntries.empty() ? TPage_DrawExt(EntryOf(this, f), 0, 0, x, y, xscale, yscale, 0, colour, alpha)
                                   : Texture_DrawExt(SlotOf(this, f), 0, 0, x, y, xscale, yscale, 0, colour, alpha);
    if (!ok) ReportFailure(this);
}

void CSprite::DrawPart(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                       float yscale, uint32_t colour, float alpha)
{
    if (frameCount <= 0 || kind != SPRITE_BITMAP) return;
    const int32_t f = WrapFrame(frame);
    bool ok = !pageEntries.empty()
                  ? TPage_DrawPart(EntryOf(this, f), left, top, w, h, x, y, xscale, yscale, 0, colour, alpha)
                  : Texture_DrawPart(SlotOf(this, f), left, top, w, h, x, y, xscale, yscale, 0, colour, alpha);
    if (!ok) ReportFailure(this);
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                          float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    if (frameCount <= 0 || kind != SPRITE_BITMAP) return;
    const int32_t f = WrapFrame(frame);
    if (DrawingToScreen() && !CustomProjection()) {
        // The cull keeps the radius around (x, y) although that is the part's top-left corner.
        float mx = std::fabs(float(collisionRadius) * xscale), my = std::fabs(float(collisionRadius) * yscale);
        if (OutsideView(mx, my, x, y)) return;
    }
    const float radians = angle * kDegreesToRadians;
    bool ok = !pageEntries.empty() ? TPage_DrawGeneral(EntryOf(this, f), left, top, w, h, x, y, xscale, yscale,
                                                       radians, c1, c2, c3, c4, alpha)
                                   : Texture_DrawGeneral(SlotOf(this, f), left, top, w, h, x, y, xscale, yscale,
                                                         radians, c1, c2, c3, c4, alpha);
    if (!ok) ReportFailure(this);
}

void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha)
{
    if (frameCount < 1 || pageEntries.empty()) return;
    if (!TPage_DrawPos(EntryOf(this, WrapFrame(frame)), x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha))
        ReportFailure(this);
}

void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htile, bool vtile,
                        float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    if (frameCount > 0 && kind == SPRITE_VECTOR) {
        // Vector sprites always tile both ways.
        DrawVectorTiled(frame, x, y, xscale, yscale, areaLeft, areaTop, areaWidth, areaHeight, colour, alpha);
        return;
    }
    if (frameCount <= 0 || kind != SPRITE_BITMAP) return;
    const int32_t f = WrapFrame(frame);
    // Page entries tile over the whole view, which covers every part of the area one can see.
    bool ok = !pageEntries.empty()
                  ? TPage_DrawTiled(EntryOf(this, f), float(xOrigin), float(yOrigin), x, y, xscale, yscale, htile,
                                    vtile, colour, alpha)
                  : Texture_DrawTiled(SlotOf(this, f), float(xOrigin), float(yOrigin), x, y, xscale, yscale, htile,
                                      vtile, areaLeft, areaTop, areaWidth, areaHeight, colour, alpha);
    if (!ok) ReportFailure(this);
}

// ---- Services of the room pass and the fonts ----------------------------------------------------------

namespace {

// Draws the instance's sprite, when it has one, with the instance as the one being drawn (a
// skeleton sprite poses this instance's skeleton state).
template <typename Draw> void DrawForInstance(CInstance* inst, Draw draw)
{
    CSprite* sprite = Sprite_Get(inst->spriteIndex);
    if (!sprite) return;
    CInstance* saved = g_SkeletonDrawnInstance;
    g_SkeletonDrawnInstance = inst;
    draw(sprite);
    g_SkeletonDrawnInstance = saved;
}

}  // namespace

void Sprite_DrawInstance(CInstance* inst)
{
    DrawForInstance(inst, [inst](CSprite* sprite) {
        sprite->Draw(Sprite_FrameOfImage(inst->imageIndex), inst->x, inst->y, inst->imageXScale, inst->imageYScale,
                     inst->imageAngle, inst->imageBlend, inst->imageAlpha);
    });
}

// An instance at the plain image state (unscaled, unrotated, white, opaque) is drawn as
// draw_sprite draws, so it takes the draw alpha; any other as draw_sprite_ext, whose frame is
// image_index truncated toward zero rather than rounded down.
void Sprite_DrawInstanceDefault(CInstance* inst)
{
    DrawForInstance(inst, [inst](CSprite* sprite) {
        if (inst->imageXScale == 1 && inst->imageYScale == 1 && inst->imageAngle == 0 && inst->imageBlend == 0xFFFFFF &&
            inst->imageAlpha == 1)
            sprite->DrawSimple(Sprite_FrameOfImage(inst->imageIndex), inst->x, inst->y);
        else
            sprite->Draw(Math_TruncSaturated(inst->imageIndex), inst->x, inst->y, inst->imageXScale,
                         inst->imageYScale, inst->imageAngle, inst->imageBlend, inst->imageAlpha);
    });
}

void Sprite_DrawCursor()
{
    CSprite* sprite = Sprite_Get(g_Run.cursorSprite);
    if (!sprite) return;
    int width = g_GR.backBufferWidth, height = g_GR.backBufferHeight;
    Matrix view;
    Matrix_BuildTranslation(&view, -float(width) * 0.5f, -float(height) * 0.5f, 16000.0f);
    GR_SetMatrix(MATRIX_VIEW, view);
    const bool saved = g_Transform.orthographicCull;
    g_Transform.orthographicCull = true;
    sprite->Draw(int32_t(g_StepCounter & 0x7FFFFFFF), float(g_InputGame.mouseX[0]), float(g_InputGame.mouseY[0]), 1, 1,
                 0, 0xFFFFFF, 1);
    g_Transform.orthographicCull = saved;
}

bool Sprite_FontFrameBounds(int index, int frame, int* left, int* right)
{
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) return false;
    // Shared pages give the trimmed rectangle's columns; other frames their visible bounds.
    if (sprite->HasSharedPageEntries()) {
        const TexturePageEntry* e = frame >= 0 && frame < sprite->frameCount ? EntryOf(sprite, frame) : nullptr;
        if (!e) return false;
        *left = e->targetX;
        *right = e->targetX + e->targetWidth;
        return true;
    }
    SpriteBox box = sprite->GetFrameBounds(frame);
    *left = box.left;
    *right = box.right;
    return true;
}

void Sprite_FontDraw(int index, int frame, float x, float y, float xscale, float yscale, float angle,
                     const uint32_t* colours, float alpha, bool general)
{
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) return;
    // The colour draws take the whole frame from its top-left whatever their colours are; only
    // the plain draws go about the origin.
    if (!general)
        sprite->Draw(frame, x, y, xscale, yscale, angle, colours[0], alpha);
    else
        sprite->DrawGeneral(frame, 0, 0, float(sprite->width), float(sprite->height), x, y, xscale, yscale, angle,
                            colours[0], colours[1], colours[2], colours[3], alpha);
}
