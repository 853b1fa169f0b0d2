// The surface_* and draw_surface_* built-ins, pixel reads and copies between surfaces, and the
// PNG saves of surfaces and the screen.
#include <algorithm>
#include "assets/screen_save.h"
#include "core/arg_reader.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/memory.h"
#include "graphics/draw.h"
#include "graphics/readback.h"
#include "graphics/surface.h"
#include "graphics/texture_slots.h"
#include "script/errors.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_draw.h"

namespace {

using A = ArgReader;

// All parameters keep their names so any handler can use them; the attributes silence warnings in
// those that do not.
#define BUILTIN(name)                                                                                      \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                          \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// Used by the draws that take no colour argument, together with the current draw alpha.
constexpr uint32_t kWhite = 0xFFFFFF;
// Only surface_resize applies this limit; surface_create passes its sizes on unchecked.
constexpr int kMaxSurfaceSide = 8192;

// The surface of argument `i` exists; otherwise the report, and false.
bool Exists(A& a, int i = 0)
{
    // Reports the missing surface itself, so a handler only has to skip its work on false.
    if (Surface_Exists(a.I(i))) return true;
    Error_Report("Trying to use non-existing surface.", false);
    return false;
}

// Without a current room the size is 0, which leaves the tiled draws an empty area.
float RoomWidth() { return CurrentRoom ? float(CurrentRoom->width) : 0.0f; }
float RoomHeight() { return CurrentRoom ? float(CurrentRoom->height) : 0.0f; }
// Callers check that the surface exists first; a missing one would turn into slot -1 here.
D3DTexture* TextureOf(int surface) { return Texture_GetD3DTexture(Surface_GetTexture(surface)); }

BUILTIN(F_SurfaceCreate)
{
    A a(args, argc, 2);
    // The -1 asks for a new record. The script gets its id, or -1 when no texture could be made.
    Value_SetReal(result, Surface_Create(a.I(0), a.I(1), -1));
}
// The arguments are ignored; the -1 matches what a failed surface_create returns.
BUILTIN(F_SurfaceCreateExt)
{
    Error_Report("surface_create_ext() not supported", false);
    Value_SetReal(result, -1);
}

BUILTIN(F_SurfaceResize)
{
    A a(args, argc, 3);
    const int id = a.I(0), w = a.I(1), h = a.I(2);
    // A bad size is refused before either path, so the application surface cannot be given one
    // through its pending request.
    if (w <= 0 || h <= 0 || w > kMaxSurfaceSide || h > kMaxSurfaceSide)
        return Error_Report("Invalid surface dimensions", false);
    // The application surface is only marked for resizing, since doing it now could pop a target
    // still being drawn into. The 1 means the request was accepted; surface_get_width keeps the
    // old size until it is carried out.
    if (id == g_ApplicationSurfaceId) {
        g_RoomDraw.pendingWidth = w;
        g_RoomDraw.pendingHeight = h;
        g_RoomDraw.resizePending = true;
        return Value_SetReal(result, 1);
    }
    if (!Surface_Exists(id)) return Error_Report("Surface does not exist", false);
    // When the new texture cannot be made the surface is already deleted, and its id no longer
    // exists.
    if (Surface_Resize(id, w, h)) Value_SetReal(result, 1);
}

// Passing false for force protects the application surface. Neither that refusal nor an unknown id
// is reported.
BUILTIN(F_SurfaceFree) { A a(args, argc, 1); Surface_Free(a.I(0), false); }
BUILTIN(F_SurfaceExists) { A a(args, argc, 1); Value_SetReal(result, Surface_Exists(a.I(0)) ? 1 : 0); }
BUILTIN(F_SurfaceGetWidth) { A a(args, argc, 1); Value_SetReal(result, Surface_GetWidth(a.I(0))); }
BUILTIN(F_SurfaceGetHeight) { A a(args, argc, 1); Value_SetReal(result, Surface_GetHeight(a.I(0))); }
BUILTIN(F_SurfaceGetTexture)
{
    A a(args, argc, 1);
    // The old value is released first because the assignment below replaces the whole result.
    Value_Release(result);
    // The pointer carries a slot number, not an address: slot 5 becomes pointer value 5.
    // texture_set_stage turns it back into a number, and the -1 of a missing surface means "no
    // texture" there.
    result = Value_Ptr(reinterpret_cast<void*>(intptr_t(Surface_GetTexture(a.I(0)))));
}
// Target 0 always pushes, so each successful call needs its own surface_reset_target.
BUILTIN(F_SurfaceSetTarget) { A a(args, argc, 1); Value_SetReal(result, Surface_SetTarget(0, a.I(0)) ? 1 : 0); }
BUILTIN(F_SurfaceSetTargetExt)
{
    A a(args, argc, 2);
    // Index 0 does the same as surface_set_target, while 1 to 3 add a target without pushing.
    Value_SetReal(result, Surface_SetTarget(a.I(0), a.I(1)) ? 1 : 0);
}
BUILTIN(F_SurfaceResetTarget) { Value_SetReal(result, Surface_ResetTarget() ? 1 : 0); }

BUILTIN(F_DrawSurface)
{
    A a(args, argc, 3);
    if (Exists(a)) Surface_Draw(a.I(0), a.F(1), a.F(2));
}
BUILTIN(F_DrawSurfaceExt)
{
    A a(args, argc, 8);
    if (Exists(a)) Surface_DrawExt(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.C(6), a.F(7));
}
BUILTIN(F_DrawSurfaceStretched)
{
    A a(args, argc, 5);
    // The plain form takes no colour or alpha, so it draws untinted with the current draw alpha;
    // the ext form reads both from its arguments.
    if (Exists(a)) Surface_DrawStretched(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4), kWhite, Draw_GetAlpha());
}
BUILTIN(F_DrawSurfaceStretchedExt)
{
    A a(args, argc, 7);
    if (Exists(a)) Surface_DrawStretched(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4), a.C(5), a.F(6));
}
BUILTIN(F_DrawSurfacePart)
{
    A a(args, argc, 7);
    // There is no Exists check because Surface_DrawPart reports a missing surface itself; checking
    // here as well would report it twice.
    Surface_DrawPart(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), 1, 1, kWhite, Draw_GetAlpha());
}
BUILTIN(F_DrawSurfacePartExt)
{
    A a(args, argc, 11);
    Surface_DrawPart(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.C(9), a.F(10));
}
BUILTIN(F_DrawSurfaceGeneral)
{
    A a(args, argc, 15);
    if (Exists(a))
        Surface_DrawGeneral(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.F(9), a.C(10),
                            a.C(11), a.C(12), a.C(13), a.F(14));
}
BUILTIN(F_DrawSurfaceTiled)
{
    A a(args, argc, 3);
    if (Exists(a))
        Surface_DrawTiled(a.I(0), a.F(1), a.F(2), 1, 1, true, true, 0, 0, RoomWidth(), RoomHeight(), kWhite,
                          Draw_GetAlpha());
}
BUILTIN(F_DrawSurfaceTiledExt)
{
    A a(args, argc, 7);
    if (Exists(a))
        Surface_DrawTiled(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4), true, true, 0, 0, RoomWidth(), RoomHeight(), a.C(5),
                          a.F(6));
}

// A saved rectangle never asks for more pixels than the surface has in each direction.
void SaveSurface(int id, const char* name, int x, int y, int w, int h)
{
    // Asking for 100 pixels across a surface 64 wide saves 64; a smaller request passes unchanged.
    Surface_SavePart(id, name, x, y, std::min(w, Surface_GetWidth(id)), std::min(h, Surface_GetHeight(id)));
}

BUILTIN(F_SurfaceSave)
{
    A a(args, argc, 2);
    // The surface's own size is passed, so the limit in SaveSurface changes nothing for a full
    // save.
    if (Exists(a)) SaveSurface(a.I(0), Arg_GetString(a.pad.args, 1), 0, 0, Surface_GetWidth(a.I(0)), Surface_GetHeight(a.I(0)));
}
BUILTIN(F_SurfaceSavePart)
{
    A a(args, argc, 6);
    if (Exists(a)) SaveSurface(a.I(0), Arg_GetString(a.pad.args, 1), a.I(2), a.I(3), a.I(4), a.I(5));
}

// The pixel as alpha * 2^24 + engine colour; 0 when it cannot be read.
double SurfacePixel(int id, int x, int y)
{
    // Reads a single pixel into a buffer of its own, which has to be freed with MemFree after use.
    uint8_t* p = GR_ReadTexturePixels(TextureOf(id), x, y, 1, 1);
    if (!p) return 0;
    // The bytes arrive as B, G, R, A, while the engine colour has red lowest. B 0x10, G 0x20, R
    // 0x30 and A 0xFF become 0xFF102030, or 4279246896.
    uint32_t v = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
    MemFree(p);
    // The value stays unsigned up to here, so an alpha of 128 or more does not turn it negative,
    // and a double holds all 32 bits exactly.
    return double(v);
}

BUILTIN(F_SurfaceGetPixelExt)
{
    A a(args, argc, 3);
    // The 0 is set before the check, so a missing surface is reported and still gives a defined
    // answer.
    Value_SetReal(result, 0);
    if (Exists(a)) Value_SetReal(result, SurfacePixel(a.I(0), a.I(1), a.I(2)));
}
BUILTIN(F_SurfaceGetPixel)
{
    A a(args, argc, 3);
    // Drops the alpha byte, so 0xFF102030 comes back as 0x102030. Unlike the ext form, a missing
    // surface gives 0 without a report.
    Value_SetReal(result, Surface_Exists(a.I(0)) ? double(uint32_t(SurfacePixel(a.I(0), a.I(1), a.I(2))) & 0xFFFFFF) : 0);
}

BUILTIN(F_SurfaceCopy)
{
    A a(args, argc, 4);
    if (!Surface_Exists(a.I(0)) || !Surface_Exists(a.I(3))) return Error_Report("Trying to use non-existing surface.", false);
    // Argument 0 is the destination and argument 3 the source: the whole source, from its corner
    // 0, 0, lands at the position in arguments 1 and 2.
    GR_CopyTextureRect(TextureOf(a.I(0)), a.I(1), a.I(2), TextureOf(a.I(3)), 0, 0, Surface_GetWidth(a.I(3)),
                       Surface_GetHeight(a.I(3)));
}
BUILTIN(F_SurfaceCopyPart)
{
    A a(args, argc, 8);
    if (!Surface_Exists(a.I(0)) || !Surface_Exists(a.I(3))) return Error_Report("Trying to use non-existing surface.", false);
    // The same order as surface_copy, with the source corner in arguments 4 and 5 and the size in
    // 6 and 7.
    GR_CopyTextureRect(TextureOf(a.I(0)), a.I(1), a.I(2), TextureOf(a.I(3)), a.I(4), a.I(5), a.I(6), a.I(7));
}

BUILTIN(F_ScreenSave) { A a(args, argc, 1); Command_SaveScreen(Arg_GetString(a.pad.args, 0)); }
BUILTIN(F_ScreenSavePart)
{
    A a(args, argc, 5);
    Command_SaveScreenPart(Arg_GetString(a.pad.args, 0), a.I(1), a.I(2), a.I(3), a.I(4));
}

// The number in each row equals the count its handler gives to ArgReader, so the two must be
// changed together.
const BuiltinRow kSurfaceBuiltins[] = {
    {"surface_create", F_SurfaceCreate, 2, false},
    {"surface_create_ext", F_SurfaceCreateExt, 3, false},
    {"surface_resize", F_SurfaceResize, 3, false},
    {"surface_free", F_SurfaceFree, 1, false},
    {"surface_exists", F_SurfaceExists, 1, false},
    {"surface_get_width", F_SurfaceGetWidth, 1, false},
    {"surface_get_height", F_SurfaceGetHeight, 1, false},
    {"surface_get_texture", F_SurfaceGetTexture, 1, false},
    {"surface_set_target", F_SurfaceSetTarget, 1, false},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2, false},
    {"surface_reset_target", F_SurfaceResetTarget, 0, false},
    {"draw_surface", F_DrawSurface, 3, false},
    {"draw_surface_ext", F_DrawSurfaceExt, 8, false},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5, false},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7, false},
    {"draw_surface_part", F_DrawSurfacePart, 7, false},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11, false},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15, false},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3, false},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7, false},
    {"surface_save", F_SurfaceSave, 2, false},
    {"surface_save_part", F_SurfaceSavePart, 6, false},
    {"surface_getpixel", F_SurfaceGetPixel, 3, false},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3, false},
    {"surface_copy", F_SurfaceCopy, 4, false},
    {"surface_copy_part", F_SurfaceCopyPart, 8, false},
    {"screen_save", F_ScreenSave, 1, false},
    {"screen_save_part", F_ScreenSavePart, 5, false},
};

}  // namespace

void Surface_RegisterBuiltins() { Function_AddTable(kSurfaceBuiltins); }
