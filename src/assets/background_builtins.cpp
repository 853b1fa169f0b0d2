// The background drawing built-ins: each checks the background, fills in the short forms'
// defaults (white, the draw alpha, scale 1, the room as the tiling area) and calls the
// background's drawing.
#include "assets/background.h"
#include "core/arg_reader.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "graphics/draw.h"
#include "script/errors.h"
#include "world/instance.h"
#include "world/room.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// The result and the two instance parameters are unnamed, so a handler written with this cannot
// set a return value.
#define BUILTIN(name) void name(RValue&, CInstance*, CInstance*, int argc, RValue* args)

// The background named by the first argument, or null after the error.
const CBackground* Target(ArgReader& a)
{
    // Argument 0 is the background index in every built-in here, so the drawing values are read
    // from argument 1 on.
    const CBackground* b = Background_Get(a.I(0));
    if (!b) Error_Report("Trying to draw non-existing background.", false);
    return b;
}

// Zero stands in when there is no current room, so the tiled forms do not dereference a null
// CurrentRoom.
float RoomWidth() { return CurrentRoom ? float(CurrentRoom->width) : 0.0f; }
float RoomHeight() { return CurrentRoom ? float(CurrentRoom->height) : 0.0f; }

BUILTIN(F_DrawBackground)
{
    ArgReader a(args, argc, 3);
    if (const CBackground* b = Target(a)) b->Draw(a.F(1), a.F(2));
}
BUILTIN(F_DrawBackgroundExt)
{
    ArgReader a(args, argc, 8);
    // The order is x, y, the two scales, the angle in degrees, the colour and the alpha; C() reads
    // the colour, F() the floats.
    if (const CBackground* b = Target(a)) b->DrawExt(a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.C(6), a.F(7));
}
BUILTIN(F_DrawBackgroundStretched)
{
    ArgReader a(args, argc, 5);
    // Arguments 3 and 4 are the wanted size, not scales; DrawStretched() divides them by the
    // background's own size.
    if (const CBackground* b = Target(a)) b->DrawStretched(a.F(1), a.F(2), a.F(3), a.F(4), kWhite, Draw_GetAlpha());
}
BUILTIN(F_DrawBackgroundStretchedExt)
{
    ArgReader a(args, argc, 7);
    if (const CBackground* b = Target(a)) b->DrawStretched(a.F(1), a.F(2), a.F(3), a.F(4), a.C(5), a.F(6));
}
BUILTIN(F_DrawBackgroundPart)
{
    ArgReader a(args, argc, 7);
    if (const CBackground* b = Target(a))
        b->DrawPart(a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), 1, 1, kWhite, Draw_GetAlpha());
}
BUILTIN(F_DrawBackgroundPartExt)
{
    ArgReader a(args, argc, 11);
    if (const CBackground* b = Target(a))
        b->DrawPart(a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.C(9), a.F(10));
}
BUILTIN(F_DrawBackgroundGeneral)
{
    ArgReader a(args, argc, 15);
    // Arguments 1 to 4 choose the part, 5 and 6 the position, 7 and 8 the scales and 9 the angle;
    // 10 to 13 are the four colours and 14 the alpha.
    if (const CBackground* b = Target(a))
        b->DrawGeneral(a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.F(9), a.C(10), a.C(11),
                       a.C(12), a.C(13), a.F(14));
}
BUILTIN(F_DrawBackgroundTiled)
{
    ArgReader a(args, argc, 3);
    // Both tiling flags are on, and the area runs from 0, 0 to the room's size.
    if (const CBackground* b = Target(a))
        b->DrawTiled(a.F(1), a.F(2), 1, 1, true, true, 0, 0, RoomWidth(), RoomHeight(), kWhite, Draw_GetAlpha());
}
BUILTIN(F_DrawBackgroundTiledExt)
{
    ArgReader a(args, argc, 7);
    if (const CBackground* b = Target(a))
        b->DrawTiled(a.F(1), a.F(2), a.F(3), a.F(4), true, true, 0, 0, RoomWidth(), RoomHeight(), a.C(5), a.F(6));
}

// Each count must match the one its handler gives ArgReader: draw_background_general has 15 in
// both places, for arguments 0 to 14.
const BuiltinRow kBackgroundBuiltins[] = {
    {"draw_background", F_DrawBackground, 3, false},
    {"draw_background_ext", F_DrawBackgroundExt, 8, false},
    {"draw_background_stretched", F_DrawBackgroundStretched, 5, false},
    {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7, false},
    {"draw_background_part", F_DrawBackgroundPart, 7, false},
    {"draw_background_part_ext", F_DrawBackgroundPartExt, 11, false},
    {"draw_background_general", F_DrawBackgroundGeneral, 15, false},
    {"draw_background_tiled", F_DrawBackgroundTiled, 3, false},
    {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7, false},
};

}  // namespace

void Background_RegisterBuiltins() { Function_AddTable(kBackgroundBuiltins); }
