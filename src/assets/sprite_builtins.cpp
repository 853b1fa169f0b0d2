// The sprite drawing built-ins: each checks the sprite, fills in the defaults of its short form
// and calls the sprite's draw.
#include <cmath>
#include "assets/sprite.h"
#include "core/arg_reader.h"
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/maths_builtins.h"
#include "graphics/draw.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/room.h"

namespace {

// Turns script arguments into calls on CSprite's draw methods. A table pairs each script name with
// its handler and argument count, and registering that table is what connects the two. Apart from
// draw_self, a handler resolves sprite and frame through SpriteArg, gives up without drawing when
// the lookup fails, then passes the remaining arguments on in script order. Nothing is kept
// between calls: the draw alpha, the current room and the calling instance are read afresh each
// time.
constexpr uint32_t kWhite = 0xFFFFFF;

using A = ArgReader;

// The sprite of argument 0 and the frame of argument 1 (a negative frame is the calling
// instance's image); null, after the report, when there is no such sprite.
CSprite* SpriteArg(A& a, CInstance* self, int32_t* frame, bool instanceFrame = true)
{
    *frame = a.I(1);
    // With frame -1 and an imageIndex of 2.7 the result is frame 2; without a calling instance it
    // is frame 0.
    if (*frame < 0 && instanceFrame) *frame = self ? Sprite_FrameOfImage(self->imageIndex) : 0;
    CSprite* sprite = Sprite_Get(a.I(0));
    if (!sprite) Error_Report("Trying to draw non-existing sprite.", false);
    return sprite;
}

// The draws that only bitmap sprites support.
bool BitmapOnly(const CSprite* sprite, const char* name)
{
    if (sprite->kind == SPRITE_BITMAP) return true;
    // Any kind other than bitmap or vector gets the skeleton wording.
    std::string text = std::string(name) + (sprite->kind == SPRITE_VECTOR ? ": not supported for vector sprites"
                                                                          : ": not supported for skeleton based sprites");
    Error_Report(text.c_str(), false);
    return false;
}

// Without a current room the tiling area is 0 by 0. DrawTiled passes the area on for vector
// sprites and run-time frames; page-entry frames tile without it.
float RoomWidth() { return CurrentRoom ? float(CurrentRoom->width) : 0.0f; }
float RoomHeight() { return CurrentRoom ? float(CurrentRoom->height) : 0.0f; }

#define BUILTIN(name) void name(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
// The return leaves the handler itself, so this must stand at the top level of its body; the code
// after it can use sprite without a null test. Keep n equal to the count in the handler's table
// row.
#define SPRITE(n)                                          \
    A a(args, argc, n);                                    \
    (void)result;                                          \
    int32_t frame;                                         \
    CSprite* sprite = SpriteArg(a, self, &frame);          \
    if (!sprite) return

BUILTIN(F_DrawSprite)
{
    SPRITE(4);
    sprite->DrawSimple(frame, a.F(2), a.F(3));
}

BUILTIN(F_DrawSpriteExt)
{
    SPRITE(9);
    sprite->Draw(frame, a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.C(7), a.F(8));
}

BUILTIN(F_DrawSpritePos)
{
    A a(args, argc, 11);
    (void)result;
    int32_t frame;
    // A negative frame is not replaced by the instance's image here; DrawPos wraps it into the
    // sprite's frame range instead.
    CSprite* sprite = SpriteArg(a, self, &frame, false);
    if (!sprite || !BitmapOnly(sprite, "draw_sprite_pos")) return;
    sprite->DrawPos(frame, a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.F(9), 0xFFFFFFFFu, a.F(10));
}

BUILTIN(F_DrawSpriteStretched)
{
    SPRITE(6);
    // Width and height are target sizes: a 32 pixel wide sprite with argument 4 at 64 is drawn at
    // xscale 2. A size of zero or less draws nothing.
    sprite->DrawStretched(frame, a.F(2), a.F(3), a.F(4), a.F(5), kWhite, Draw_GetAlpha());
}

BUILTIN(F_DrawSpriteStretchedExt)
{
    SPRITE(8);
    sprite->DrawStretched(frame, a.F(2), a.F(3), a.F(4), a.F(5), a.C(6), a.F(7));
}

BUILTIN(F_DrawSpritePart)
{
    SPRITE(8);
    if (!BitmapOnly(sprite, "draw_sprite_part")) return;
    // The sprite's origin plays no part: x and y place the top-left corner of the cut-out part.
    sprite->DrawPart(frame, a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), 1, 1, kWhite, Draw_GetAlpha());
}

BUILTIN(F_DrawSpritePartExt)
{
    SPRITE(12);
    if (!BitmapOnly(sprite, "draw_sprite_part_ext")) return;
    sprite->DrawPart(frame, a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.F(9), a.C(10), a.F(11));
}

BUILTIN(F_DrawSpriteGeneral)
{
    SPRITE(16);
    if (!BitmapOnly(sprite, "draw_sprite_general")) return;
    // Argument 10 is the angle in degrees, which DrawGeneral converts to radians; 11 to 14 are the
    // four corner colours.
    sprite->DrawGeneral(frame, a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.F(9), a.F(10), a.C(11),
                        a.C(12), a.C(13), a.C(14), a.F(15));
}

BUILTIN(F_DrawSpriteTiled)
{
    SPRITE(4);
    sprite->DrawTiled(frame, a.F(2), a.F(3), 1, 1, true, true, 0, 0, RoomWidth(), RoomHeight(), kWhite,
                      Draw_GetAlpha());
}

BUILTIN(F_DrawSpriteTiledExt)
{
    SPRITE(8);
    sprite->DrawTiled(frame, a.F(2), a.F(3), a.F(4), a.F(5), true, true, 0, 0, RoomWidth(), RoomHeight(), a.C(6),
                      a.F(7));
}

BUILTIN(F_DrawSelf)
{
    (void)result;
    (void)argc;
    (void)args;
    // Sprite_DrawInstance dereferences the instance and silently skips a missing sprite, so both
    // cases are caught and reported here first.
    CSprite* sprite = self ? Sprite_Get(self->spriteIndex) : nullptr;
    if (!sprite) {
        Error_Report("Trying to draw non-existing sprite.", false);
        return;
    }
    Sprite_DrawInstance(self);
}

constexpr BuiltinRow kSpriteDrawBuiltins[] = {
    {"draw_self", F_DrawSelf, 0, false},
    {"draw_sprite", F_DrawSprite, 4, false},
    {"draw_sprite_ext", F_DrawSpriteExt, 9, false},
    {"draw_sprite_pos", F_DrawSpritePos, 11, false},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6, false},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8, false},
    {"draw_sprite_part", F_DrawSpritePart, 8, false},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12, false},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16, false},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4, false},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8, false},
};

}  // namespace

void SpriteDraw_RegisterBuiltins() { Function_AddTable(kSpriteDrawBuiltins); }
