// The asset family: querying and editing sprites, backgrounds, sounds, fonts, scripts, paths,
// timelines, objects and rooms at run time, and asset_get_index / asset_get_type. Each
// built-in reads its arguments and calls the asset's own operation.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include "assets/background.h"
#include "assets/bitmap.h"
#include "assets/bitmap32.h"
#include "assets/screen_save.h"
#include "assets/sprite.h"
#include "audio/audio.h"
#include "audio/sound_legacy.h"
#include "core/arg_reader.h"
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/scripts.h"
#include "graphics/d3d_texture.h"
#include "graphics/font.h"
#include "graphics/image_decode.h"
#include "graphics/font_table.h"
#include "graphics/surface.h"
#include "graphics/texture_slots.h"
#include "graphics/transform.h"
#include "script/errors.h"
#include "script/js_call.h"
#include "script/js_object.h"
#include "world/event.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/options_chunk.h"
#include "world/path.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/script_object.h"
#include "world/timeline.h"

namespace {

using A = ArgReader;

// Shared signature for the built-ins in this file, which matches the function column of
// kResourceBuiltins. Bodies write their answer into `result`; one that returns without writing
// leaves whatever the caller put there. The [[maybe_unused]] marks are needed because many
// built-ins ignore self, other or even the arguments, as F_PathAdd does.
#define BUILTIN(name)                                                                                      \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                          \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// Passes false as the second argument of Error_Report on behalf of the callers here. It returns
// void, which lets a built-in that is itself void report and leave in one statement, `return
// Report(...)`.
void Report(const char* text) { Error_Report(text, false); }
// Script booleans are reals here: true is stored as 1 and false as 0.
void SetBool(RValue& result, bool flag) { Value_SetReal(result, flag ? 1 : 0); }
// Reads through the reader's own argument block rather than the raw args. Several callers test the
// pointer for null before using it, so new callers should not assume that there is text.
const char* Text(A& a, int i) { return Arg_GetString(a.pad.args, i); }

// ---- Sprites ---------------------------------------------------------------------------------

// Instances showing the sprite or masked by it recompute their boxes before the next collision:
// a wall that never moves would otherwise keep the box of the mask as it was.
void MarkBoxes(int32_t sprite)
{
    // With no current room there are no instance lists to walk, so a sprite edited at that time
    // marks nothing.
    if (!CurrentRoom) return;
    // Deactivated instances are marked too, so that one activated later does not come back with a
    // stale box. Setting the flag is cheap and the box itself is recomputed later, so calling this
    // after an edit that failed costs no more than a needless recompute.
    for (RoomInstanceList* list : {&CurrentRoom->activeInstances, &CurrentRoom->deactivatedInstances})
        for (CInstance* i = list->first; i; i = i->next)
            if (i->spriteIndex == sprite || i->maskIndex == sprite) i->bboxDirty = true;
}

// A query of a field of the asset that argument 0 names (`need` arguments); `none` for no asset.
template <typename T, typename Field>
void Query(RValue& result, RValue* args, int argc, int need, T* (*get)(int32_t), double none, Field field)
{
    // T is deduced from the getter, so passing Sprite_Get makes this a CSprite query. The asset is
    // held as const, which restricts the field expression to const access. The reader goes on to
    // `field` as well, because queries such as path_get_x need a further argument beside the asset
    // index.
    A a(args, argc, need);
    const T* item = get(a.I(0));
    Value_SetReal(result, item ? double(field(*item, a)) : none);
}

// `var` names the asset in `expr`.
#define QUERY(name, type, var, get, need, none, expr)                                                   \
    BUILTIN(name)                                                                                       \
    {                                                                                                   \
        Query(result, args, argc, need, get, none, [](const type& var, A& a) { (void)a; return expr; }); \
    }
// A sprite query reads one argument and answers -1 for an index that names no sprite. The flag
// fields therefore give three answers: 1, 0, or -1 for a missing sprite. A script that merely
// tests for nonzero would take -1 as set.
#define SPRITE_QUERY(name, expr) QUERY(name, CSprite, s, Sprite_Get, 1, -1, expr)

// The expressions below name the sprite `s`, the parameter name that SPRITE_QUERY hands to the
// lambda. Booleans are spelled out as 1 or 0 before Query turns the value into a double.
SPRITE_QUERY(F_SpriteGetNumber, s.frameCount)
SPRITE_QUERY(F_SpriteGetWidth, s.width)
SPRITE_QUERY(F_SpriteGetHeight, s.height)
SPRITE_QUERY(F_SpriteGetXOffset, s.xOrigin)
SPRITE_QUERY(F_SpriteGetYOffset, s.yOrigin)
SPRITE_QUERY(F_SpriteGetTransparent, s.transparent ? 1 : 0)
SPRITE_QUERY(F_SpriteGetSmooth, s.smooth ? 1 : 0)
SPRITE_QUERY(F_SpriteGetPreload, s.preload ? 1 : 0)
SPRITE_QUERY(F_SpriteGetPrecise, s.precise ? 1 : 0)
SPRITE_QUERY(F_SpriteGetBBoxMode, s.bboxMode)
SPRITE_QUERY(F_SpriteGetBBoxLeft, s.bboxLeft)
SPRITE_QUERY(F_SpriteGetBBoxRight, s.bboxRight)
SPRITE_QUERY(F_SpriteGetBBoxTop, s.bboxTop)
SPRITE_QUERY(F_SpriteGetBBoxBottom, s.bboxBottom)

BUILTIN(F_SpriteExists) { A a(args, argc, 1); SetBool(result, Sprite_Exists(a.I(0))); }
// Unlike the object, room, script and sound versions, this passes the name straight on without
// replacing a null pointer by an empty string.
BUILTIN(F_SpriteGetName) { A a(args, argc, 1); Value_SetString(result, Sprite_GetName(a.I(0))); }

// The origin moves first, then the radius that depends on it, then the instances are marked. Boxes
// are placed relative to the origin, so instances using this sprite as image or mask need a fresh
// box even though neither they nor the pixels moved.
BUILTIN(F_SpriteSetOffset)
{
    A a(args, argc, 3);
    CSprite* s = Sprite_Get(a.I(0));
    if (!s) return;
    s->xOrigin = a.I(1);
    s->yOrigin = a.I(2);
    // The cull circle is measured from the origin: left as it was, a frame moved far from its
    // origin would vanish while it is still in view.
    if (s->kind == SPRITE_BITMAP) s->ComputeCollisionRadius();
    MarkBoxes(a.I(0));
}

// The mode change is left to the sprite's own operation. The instances are marked afterwards
// because a different mode can alter the sprite's box and so the box of an instance that uses it.
BUILTIN(F_SpriteSetBBoxMode)
{
    A a(args, argc, 2);
    CSprite* s = Sprite_Get(a.I(0));
    if (!s) return;
    s->SetBBoxMode(a.I(1));
    MarkBoxes(a.I(0));
}

// The four numbers go to SetBBox in the order the script gave them, with no ordering or range
// check at this level. Instances are marked after the sprite has its new box.
BUILTIN(F_SpriteSetBBox)
{
    A a(args, argc, 5);
    CSprite* s = Sprite_Get(a.I(0));
    if (!s) return;
    s->SetBBox(a.I(1), a.I(2), a.I(3), a.I(4));
    MarkBoxes(a.I(0));
}

BUILTIN(F_SpriteSetPrecise)
{
    A a(args, argc, 2);
    CSprite* s = Sprite_Get(a.I(0));
    if (!s) return;
    // Numbers above zero count as on, so a negative value turns precise collision off instead of
    // being taken as true.
    bool precise = a.I(1) > 0;
    // A sprite of another kind may still be made precise if its masks already exist. Turning
    // precision off is not blocked for any kind, since that needs no masks. The refusal comes
    // before SetPrecise, so the sprite is left as it was.
    if (precise && s->kind != SPRITE_BITMAP && !s->hasMasks) {
        Report("sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated");
        return;
    }
    s->SetPrecise(precise);
    MarkBoxes(a.I(0));
}

BUILTIN(F_SpriteCollisionMask)
{
    A a(args, argc, 9);
    CSprite* s = Sprite_Get(a.I(0));
    if (!s) return;
    if (s->kind != SPRITE_BITMAP) {
        Report("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    // Asking for a mask also switches the sprite to precise collision, so a script need not call
    // sprite_set_precise as well. The flag is set before the mask is built. Arguments 3 to 6 form
    // the box; 1, 2, 7 and 8 are passed on separately.
    s->precise = true;
    s->CreateCollisionMask(a.I(1) > 0, a.I(2), SpriteBox{a.I(3), a.I(4), a.I(5), a.I(6)}, a.I(7), uint32_t(a.I(8)));
    MarkBoxes(a.I(0));
}

// Both sprites must be bitmap sprites. The destination is checked first, so when both are of
// another kind the message names the sprite to change. A missing sprite on either side ends the
// call silently, without a report.
BUILTIN(F_SpriteSetAlphaFromSprite)
{
    A a(args, argc, 2);
    CSprite* s = Sprite_Get(a.I(0));
    CSprite* from = Sprite_Get(a.I(1));
    if (!s || !from) return;
    if (s->kind != SPRITE_BITMAP)
        return Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
    if (from->kind != SPRITE_BITMAP)
        return Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a vector sprite");
    s->SetAlphaFromSprite(*from);
}

// The result is what Sprite_Add answers. The two fixed false arguments are options that the script
// call does not offer, so the script's arguments do not line up one to one with those of
// Sprite_Add.
BUILTIN(F_SpriteAdd)
{
    A a(args, argc, 6);
    Value_SetReal(result, Sprite_Add(Text(a, 0), a.I(1), false, a.I(2) > 0, a.I(3) > 0, false, a.I(4), a.I(5)));
}

BUILTIN(F_SpriteReplace)
{
    A a(args, argc, 7);
    // Three answers are possible: -1 when the index names no sprite, 0 when the replacement failed
    // and 1 when it worked. A script that tests for nonzero would mistake the first for success.
    if (!Sprite_Exists(a.I(0))) return Value_SetReal(result, -1);
    SetBool(result, Sprite_Replace(a.I(0), Text(a, 1), a.I(2), true, a.I(3) > 0, a.I(4) > 0, true, a.I(5), a.I(6)));
    MarkBoxes(a.I(0));
}

// An IBitmap of BGRA pixels (the block is freed here); null for no block.
std::unique_ptr<IBitmap> BitmapOfBlock(uint8_t* block, int width, int height)
{
    // A failed capture arrives here as null and passes through as null, so callers need a single
    // check on the image and none on the block.
    if (!block) return nullptr;
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(reinterpret_cast<const uint32_t*>(block), width, height));
    MemFree(block);
    return std::unique_ptr<IBitmap>(loader ? loader->CreateBitmap(0) : nullptr);
}

// The size is passed by address, so GR_ScreenToPixels can change it. The bitmap is built with the
// values as they stand after the call, not with the ones the script asked for; using the requested
// size could disagree with the block returned.
std::unique_ptr<IBitmap> ScreenImage(int x, int y, int width, int height)
{
    uint8_t* block = GR_ScreenToPixels(x, y, &width, &height);
    return BitmapOfBlock(block, width, height);
}

// A rectangle of a surface at the size asked for, clear where it runs past the surface; the size
// is kept within the largest texture, so a script cannot ask for an image larger than anything a
// surface could hold.
std::unique_ptr<IBitmap> SurfaceImage(int surface, int x, int y, int width, int height)
{
    // This test comes before the request is looked at, so a surface that is missing or has no area
    // gives null and nothing is read from it.
    if (Surface_GetWidth(surface) <= 0 || Surface_GetHeight(surface) <= 0) return nullptr;
    width = std::min(width, kMaxTextureSide);
    height = std::min(height, kMaxTextureSide);
    // Checked after the upper limit is applied, which cannot turn a negative size positive. A
    // request such as 0 by 64 or -5 by 64 therefore ends here instead of reaching the surface
    // read.
    if (width <= 0 || height <= 0) return nullptr;
    return BitmapOfBlock(Surface_ToBitmap(surface, x, y, width, height), width, height);
}

// Builds a new sprite from a rectangle of the screen. The slot is taken before the capture and its
// index is returned even if the capture fails, so the script then holds an existing but empty
// sprite and not -1. The `remove` choice is handed over twice, once as it is and once inverted as
// the last argument.
BUILTIN(F_SpriteCreateFromScreen)
{
    A a(args, argc, 8);
    bool remove = a.I(4) > 0;
    int32_t index = Sprite_AddEmpty();
    std::unique_ptr<IBitmap> image = ScreenImage(a.I(0), a.I(1), a.I(2), a.I(3));
    if (image) Sprite_Get(index)->CreateFromBitmap(image.get(), true, remove, a.I(5) > 0, true, a.I(6), a.I(7), !remove);
    Sprite_Rename(index);
    Value_SetReal(result, index);
}

// Works like the screen form with the surface index put in front, so the later arguments sit one
// place further along: `remove` is argument 5 here and 4 there. A surface that yields no image
// still leaves an empty sprite whose index is returned.
BUILTIN(F_SpriteCreateFromSurface)
{
    A a(args, argc, 9);
    bool remove = a.I(5) > 0;
    int32_t index = Sprite_AddEmpty();
    std::unique_ptr<IBitmap> image = SurfaceImage(a.I(0), a.I(1), a.I(2), a.I(3), a.I(4));
    if (image) Sprite_Get(index)->CreateFromBitmap(image.get(), true, remove, a.I(6) > 0, false, a.I(7), a.I(8), !remove);
    Sprite_Rename(index);
    Value_SetReal(result, index);
}

// Appends a captured image as a further frame of an existing bitmap sprite. The kind is tested
// before the capture, so a refused call does no screen read. When the capture fails the frames
// stay as they were, and the instances are marked all the same.
BUILTIN(F_SpriteAddFromScreen)
{
    A a(args, argc, 7);
    CSprite* s = Sprite_Get(a.I(0));
    if (!s) return;
    if (s->kind != SPRITE_BITMAP) return Report("sprite_add_from_screen: not supported with vector sprites");
    bool remove = a.I(5) > 0;
    std::unique_ptr<IBitmap> image = ScreenImage(a.I(1), a.I(2), a.I(3), a.I(4));
    if (image) s->AddFrameFromBitmap(image.get(), remove, a.I(6) > 0, !remove);
    MarkBoxes(a.I(0));
}

// The surface version of the frame append: argument 0 is the sprite, 1 the surface and 2 to 5 the
// rectangle. SurfaceImage limits the size and answers null for an unusable surface, in which case
// no frame is added.
BUILTIN(F_SpriteAddFromSurface)
{
    A a(args, argc, 8);
    CSprite* s = Sprite_Get(a.I(0));
    if (!s) return;
    if (s->kind != SPRITE_BITMAP) return Report("sprite_add_from_surface: not supported with vector sprites");
    bool remove = a.I(6) > 0;
    std::unique_ptr<IBitmap> image = SurfaceImage(a.I(1), a.I(2), a.I(3), a.I(4), a.I(5));
    if (image) s->AddFrameFromBitmap(image.get(), remove, a.I(7) > 0, !remove);
    MarkBoxes(a.I(0));
}

// Stands in for the four names sprite_add_sprite, sprite_replace_sprite and their background
// counterparts. Scripts that call them keep running: they get a console line and -1, not an error
// report.
BUILTIN(F_Unsupported)
{
    g_TraceConsole->Output("unsupported function\n");
    Value_SetReal(result, -1);
}

BUILTIN(F_SpriteDelete)
{
    A a(args, argc, 1);
    // As with sprite_replace, -1 means there was no such sprite, while 0 or 1 tells whether the
    // deletion succeeded.
    if (!Sprite_Exists(a.I(0))) return Value_SetReal(result, -1);
    SetBool(result, Sprite_Delete(a.I(0)));
    // Marking works by comparing index numbers, so it still finds the instances that refer to the
    // sprite after it has gone. Their boxes are then worked out again without it.
    MarkBoxes(a.I(0));
}

BUILTIN(F_SpriteDuplicate)
{
    A a(args, argc, 1);
    const CSprite* s = Sprite_Get(a.I(0));
    if (!s) return Value_SetReal(result, -1);
    // The two refusals return without writing `result`. A missing sprite, in contrast, answers -1
    // explicitly on the line above.
    if (s->kind == SPRITE_VECTOR) return Report("sprite_duplicate: not supported for vector sprites");
    if (s->kind == SPRITE_SKELETON) return Report("sprite_duplicate: not supported for skeleton based sprites");
    Value_SetReal(result, Sprite_Duplicate(a.I(0)));
}

// The kind checks shared by sprite_assign and sprite_merge, in their fixed order; false after a
// report.
bool PairChecks(const char* name, const char* missing, const CSprite* to, const CSprite* from)
{
    // Report returns void, so the comma operator is what supplies the false. Existence must be
    // tested first because the kind checks below read through both pointers.
    if (!to || !from) return Report(missing), false;
    std::string n = name;
    // For each kind the destination is looked at before the source, and vector before skeleton.
    // With a skeleton destination and a vector source, for example, the message is the one about
    // the vector source, since this pair of checks runs before the skeleton pair.
    if (to->kind == SPRITE_VECTOR)
        return Report((n + ": not supported for vector sprites - destination sprite is a vector sprite").c_str()), false;
    if (from->kind == SPRITE_VECTOR)
        return Report((n + ": not supported for vector sprites - source sprite is a vector sprite").c_str()), false;
    if (to->kind == SPRITE_SKELETON)
        return Report((n + ": not supported for skeleton based sprites - destination sprite is a skeleton sprite").c_str()),
               false;
    if (from->kind == SPRITE_SKELETON)
        return Report((n + ": not supported for skeleton based sprites - source sprite is a skeleton sprite").c_str()),
               false;
    return true;
}

BUILTIN(F_SpriteAssign)
{
    A a(args, argc, 2);
    // The two sprites are looked up for the checks alone; the copy itself works by index.
    // `missing` is the full message for an absent sprite, whereas `name` is a prefix joined to the
    // kind messages.
    if (!PairChecks("sprite_assign", "Cannot assign to or from non-existing sprite", Sprite_Get(a.I(0)),
                    Sprite_Get(a.I(1))))
        return;
    if (!Sprite_Assign(a.I(0), a.I(1))) Report("Error assigning a sprite.");
    MarkBoxes(a.I(0));
}

BUILTIN(F_SpriteMerge)
{
    A a(args, argc, 2);
    CSprite* to = Sprite_Get(a.I(0));
    CSprite* from = Sprite_Get(a.I(1));
    // PairChecks has already reported when it answers false, so nothing more is said here. The
    // merge changes `to` in place, and `from` is passed by reference as the source.
    if (PairChecks("sprite_merge", "Cannot merge to or from non-existing sprite", to, from)) to->Merge(*from);
    MarkBoxes(a.I(0));
}

BUILTIN(F_SpriteSave)
{
    A a(args, argc, 3);
    const CSprite* s = Sprite_Get(a.I(0));
    if (!s) return;
    if (s->kind != SPRITE_BITMAP) return Report("sprite_save: not supported for vector sprites");
    // The bitmap from GetFrameBitmap belongs to this call, and the unique_ptr frees it on each way
    // out, including after the save.
    std::unique_ptr<CBitmap32> frame(s->GetFrameBitmap(a.I(1)));
    if (!frame) {
        g_TraceConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    Pixels_SavePng(Text(a, 2), reinterpret_cast<uint8_t*>(frame->GetBits()), frame->GetWidth(), frame->GetHeight(),
                   false);
}

// Writes the frames side by side into one image, left to right in frame order. The strip is put
// together fully in memory and saved at the end, so a sprite with one unusable frame produces no
// file at all.
BUILTIN(F_SpriteSaveStrip)
{
    A a(args, argc, 2);
    const CSprite* s = Sprite_Get(a.I(0));
    const char* name = Text(a, 1);
    if (!s) return;
    if (s->kind != SPRITE_BITMAP) return Report("sprite_save_strip: not supported for vector sprites");
    if (!name || s->frameCount <= 0 || s->width <= 0 || s->height <= 0) return;
    // Computed in 64 bits because the product can pass the 32-bit range: 70000 pixels by 70000
    // frames is 4.9 billion. The limit is then tested on the 64-bit product with the height,
    // before memory is requested, and a strip that is too large is dropped silently.
    const int64_t stripWidth = int64_t(s->width) * s->frameCount;
    if (stripWidth * s->height > kMaxImagePixels) return;
    // Starts as opaque black, so the part of a cell that a smaller frame does not cover stays
    // black in the saved picture.
    std::vector<uint32_t> strip(size_t(stripWidth) * size_t(s->height), 0xFF000000u);
    for (int32_t f = 0; f < s->frameCount; ++f) {
        // frameCount can be larger than the list of bitmaps, so the index is tested against the
        // list first. A frame beyond it counts as missing, just like a null or invalid bitmap.
        const CBitmap32* b = size_t(f) < s->frameBitmaps.size() ? s->frameBitmaps[size_t(f)] : nullptr;
        if (!b || !b->IsValid()) {
            g_TraceConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // A frame larger than the sprite is cut to the cell, since a wider row would run into the
        // next frame's cell and a taller one past the end of the strip.
        const int32_t w = std::min(b->GetWidth(), s->width), h = std::min(b->GetHeight(), s->height);
        // Source and destination rows have different lengths, so each row is copied on its own.
        // With a 32-pixel sprite of 4 frames the strip is 128 wide; row 1 of frame 2 starts at 1 *
        // 128 + 2 * 32 = pixel 192. Pixels are 4 bytes each.
        for (int32_t y = 0; y < h; ++y)
            memcpy(&strip[size_t(y) * size_t(stripWidth) + size_t(f) * size_t(s->width)], &b->pixels[size_t(y) * size_t(b->width)],
                   size_t(w) * 4);
    }
    Pixels_SavePng(name, reinterpret_cast<uint8_t*>(strip.data()), int(stripWidth), s->height, false);
}

// Makes the texture behind a handle now (a slot, or the page a page entry lies on).
void PrefetchHandle(TextureId handle)
{
    // Stays -1 when the handle is neither a page entry nor within the slot range, and then nothing
    // is fetched.
    int slot = -1;
    // A page entry is tried first, because an image packed on a shared page has no texture of its
    // own and the page is what must be loaded. Otherwise the handle is taken as a slot number, but
    // only inside 0 to kMaxSlotId - 1.
    if (TexturePageEntry* e = TPageEntry_FromId(handle)) slot = e->texturePage;
    else if (handle >= 0 && handle < kMaxSlotId) slot = int(handle);
    if (D3DTexture* t = slot >= 0 ? Texture_GetD3DTexture(slot) : nullptr) D3DTexture_Prefetch(t);
}

// 0 prefetched or missing; -1 for a sprite that has no bitmap frames.
int PrefetchSprite(const char* prefix, int32_t index)
{
    const CSprite* s = Sprite_Get(index);
    if (!s) {
        g_TraceConsole->Output("%s: Sprite id %d not found\n", prefix, index);
        return 0;
    }
    if (s->kind != SPRITE_BITMAP) {
        g_TraceConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", prefix, index);
        return -1;
    }
    // The loop stops at the frame count or at the longer of the two texture lists, whichever is
    // smaller. A sprite with 8 frames but 5 page entries and no textures of its own asks for
    // frames 0 to 4.
    for (int32_t f = 0; f < s->frameCount && f < int32_t(std::max(s->pageEntries.size(), s->ownTextures.size())); ++f)
        PrefetchHandle(s->GetTexture(f));
    return 0;
}

// Same signature as PrefetchSprite so that PrefetchMulti can take either. It answers 0 for a
// missing background as well, so a list of backgrounds is not cut short by one.
int PrefetchBackground(const char* prefix, int32_t index)
{
    const CBackground* b = Background_Get(index);
    if (!b) g_TraceConsole->Output("%s: Background id %d not found\n", prefix, index);
    else PrefetchHandle(b->GetTexture());
    return 0;
}

// The _multi forms: the first row of an array of indices.
void PrefetchMulti(RValue& result, RValue* args, const char* prefix, int (*one)(const char*, int32_t))
{
    // Set first so that the early returns below answer -1; the last line replaces it with 0 once
    // the row has been walked. The function reads args[0] without a count check, so callers pass
    // the reader's block, set up for one argument.
    Value_SetReal(result, -1);
    if (Value_Kind(args[0]) != VALUE_ARRAY) {
        g_TraceConsole->Output("%s: parameter should be array of sprite indices\n", prefix);
        return;
    }
    // An array value can lack its storage or have no rows, and both are ruled out before the row
    // length is asked for.
    if (!args[0].arr || Array_RowCount(args[0]) < 1) {
        g_TraceConsole->Output("%s: array parameter invalid\n", prefix);
        return;
    }
    const int32_t n = Array_RowLength(args[0], 0);
    for (int32_t i = 0; i < n; ++i) {
        const RValue* v = Array_Element(args[0], 0, i);
        if (!v || Value_Kind(*v) != VALUE_REAL) {
            g_TraceConsole->Output("%s: array entry %d has wrong type\n", prefix, i);
            // A non-numeric entry is reported with its position and skipped, and does not count as
            // a failure: a row holding 3, a string and 5 prefetches 3 and 5 and answers 0.
            continue;
        }
        // A negative answer leaves the result at -1 and the remaining entries untouched, though
        // those before it have already been prefetched. A fractional index is cut towards zero, so
        // 2.9 means 2.
        if (one(prefix, int32_t(v->real)) < 0) return;
    }
    Value_SetReal(result, 0);
}

BUILTIN(F_SpritePrefetch)
{
    A a(args, argc, 1);
    Value_SetReal(result, PrefetchSprite("sprite_prefetch", a.I(0)));
}
BUILTIN(F_SpritePrefetchMulti) { A a(args, argc, 1); PrefetchMulti(result, a.pad.args, "sprite_prefetch_multi", PrefetchSprite); }
BUILTIN(F_BackgroundPrefetch)
{
    A a(args, argc, 1);
    Value_SetReal(result, PrefetchBackground("background_prefetch", a.I(0)));
}
BUILTIN(F_BackgroundPrefetchMulti)
{
    A a(args, argc, 1);
    PrefetchMulti(result, a.pad.args, "background_prefetch_multi", PrefetchBackground);
}

// Lets scripts call names that have no effect here, the cache size setters and sprite_get_tpe, and
// gives them 0.
BUILTIN(F_Nothing) { Value_SetReal(result, 0); }

// ---- Backgrounds -----------------------------------------------------------------------------

#define BACKGROUND_QUERY(name, expr) \
    QUERY(name, CBackground, b, Background_Get, 1, -1, expr)

// These follow the sprite queries: -1 for a missing background, and 1 or 0 for the flags of one
// that exists.
BACKGROUND_QUERY(F_BackgroundGetWidth, b.width)
BACKGROUND_QUERY(F_BackgroundGetHeight, b.height)
BACKGROUND_QUERY(F_BackgroundGetTransparent, b.transparent ? 1 : 0)
BACKGROUND_QUERY(F_BackgroundGetSmooth, b.smooth ? 1 : 0)
BACKGROUND_QUERY(F_BackgroundGetPreload, b.preload ? 1 : 0)

BUILTIN(F_BackgroundExists) { A a(args, argc, 1); SetBool(result, Background_Exists(a.I(0))); }
BUILTIN(F_BackgroundGetName) { A a(args, argc, 1); Value_SetString(result, Background_GetName(a.I(0))); }

// Needs both backgrounds; if either is missing the call does nothing and reports nothing. The
// source is taken as const and stays unchanged.
BUILTIN(F_BackgroundSetAlphaFromBackground)
{
    A a(args, argc, 2);
    CBackground* b = Background_Get(a.I(0));
    const CBackground* from = Background_Get(a.I(1));
    if (b && from) b->SetAlphaFrom(*from);
}

// The slot is made first and then filled in place, so the script gets the index whatever size it
// asked for. The colour is read with the reader's C, unlike the two sizes, which are read as plain
// integers.
BUILTIN(F_BackgroundCreateColour)
{
    A a(args, argc, 3);
    int32_t index = Background_AddEmpty();
    Background_Get(index)->CreateColour(a.I(0), a.I(1), a.C(2), true);
    Value_SetReal(result, index);
}

// Same sequence as the single-colour form, with two colours in arguments 2 and 3 and an integer in
// argument 4 that is passed on to CreateGradient as given.
BUILTIN(F_BackgroundCreateGradient)
{
    A a(args, argc, 5);
    int32_t index = Background_AddEmpty();
    Background_Get(index)->CreateGradient(a.I(0), a.I(1), a.C(2), a.C(3), a.I(4), true);
    Value_SetReal(result, index);
}

BUILTIN(F_BackgroundAdd)
{
    A a(args, argc, 3);
    Value_SetReal(result, Background_Add(Text(a, 0), a.B(1), a.B(2), true));
}

BUILTIN(F_BackgroundReplace)
{
    A a(args, argc, 4);
    // A missing background is reported, but the call still goes on to Background_Replace, whose
    // answer becomes the result. This differs from sprite_replace, which returns -1 early and does
    // not report.
    if (!Background_Exists(a.I(0))) Report("Trying to replace non-existing background.");
    SetBool(result, Background_Replace(a.I(0), Text(a, 1), a.B(2), a.B(3), true));
}

// The background is added before the capture, so a failed capture still returns an index, that of
// an empty background. Its arguments run like those of the sprite form, without the two origin
// values at the end.
BUILTIN(F_BackgroundCreateFromScreen)
{
    A a(args, argc, 6);
    bool remove = a.I(4) > 0;
    int32_t index = Background_AddEmpty();
    std::unique_ptr<IBitmap> image = ScreenImage(a.I(0), a.I(1), a.I(2), a.I(3));
    if (image) Background_Get(index)->CreateFromBitmap(image.get(), remove, a.I(5) > 0, false, !remove);
    Value_SetReal(result, index);
}

// The surface comes first and pushes the rectangle to arguments 1 to 4. SurfaceImage answers null
// when the surface cannot supply the image, and the new background then stays empty.
BUILTIN(F_BackgroundCreateFromSurface)
{
    A a(args, argc, 7);
    bool remove = a.B(5);
    int32_t index = Background_AddEmpty();
    std::unique_ptr<IBitmap> image = SurfaceImage(a.I(0), a.I(1), a.I(2), a.I(3), a.I(4));
    if (image) Background_Get(index)->CreateFromBitmap(image.get(), remove, a.B(6), true, !remove);
    Value_SetReal(result, index);
}

BUILTIN(F_BackgroundDelete)
{
    A a(args, argc, 1);
    // The report does not end the call: Background_Delete still runs with the same index and
    // decides the result.
    if (!Background_Exists(a.I(0))) Report("Trying to delete non-existing background.");
    SetBool(result, Background_Delete(a.I(0)));
}

BUILTIN(F_BackgroundDuplicate)
{
    A a(args, argc, 1);
    // Here too the report is followed by the operation, so the value returned for a missing
    // background is whatever Background_Duplicate answers.
    if (!Background_Exists(a.I(0))) Report("Trying to duplicate non-existing background.");
    Value_SetReal(result, Background_Duplicate(a.I(0)));
}

// The checks are left to Background_Assign, so a single message covers a missing source, a missing
// destination and a copy that failed.
BUILTIN(F_BackgroundAssign)
{
    A a(args, argc, 2);
    if (!Background_Assign(a.I(0), a.I(1))) Report("Error assigning a background.");
}

BUILTIN(F_BackgroundSave)
{
    A a(args, argc, 2);
    const CBackground* b = Background_Get(a.I(0));
    const char* name = Text(a, 1);
    // A missing file name gives the same message as a missing background. A background that exists
    // but holds no pixels is treated more mildly below, with a console line.
    if (!b || !name) return Report("Trying to save non-existing background bitmap.");
    if (!b->bitmap || !b->bitmap->IsValid()) {
        g_TraceConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    // The picture is saved from a temporary 32-bit copy, so the background's own bitmap is not
    // touched and the pixel layout matches what Pixels_SavePng is given elsewhere.
    CBitmap32 copy(*b->bitmap);
    Pixels_SavePng(name, reinterpret_cast<uint8_t*>(copy.GetBits()), copy.GetWidth(), copy.GetHeight(), false);
}

// ---- Fonts -------------------------------------------------------------------------------------

BUILTIN(F_FontExists) { A a(args, argc, 1); SetBool(result, Font_Exists(a.I(0))); }
BUILTIN(F_FontGetName) { A a(args, argc, 1); Value_SetString(result, Font_GetName(a.I(0))); }
// Gives the name held by the font itself, where font_get_name gives the name of the asset. A
// missing font and a font without a name both give an empty string.
BUILTIN(F_FontGetFontName)
{
    A a(args, argc, 1);
    CFontMV* f = Font_Get(a.I(0));
    Value_SetString(result, f && f->GetName() ? f->GetName() : "");
}
// Size, bold and italic answer 0 for a missing font, so they cannot be told from a plain font's
// values, whereas first and last answer -1. Scripts that need to know must ask font_exists.
QUERY(F_FontGetSize, CFontMV, f, Font_Get, 1, 0, f.GetSize())
QUERY(F_FontGetBold, CFontMV, f, Font_Get, 1, 0, f.GetBold() ? 1 : 0)
QUERY(F_FontGetItalic, CFontMV, f, Font_Get, 1, 0, f.GetItalic() ? 1 : 0)
QUERY(F_FontGetFirst, CFontMV, f, Font_Get, 1, -1, f.GetFirst())
QUERY(F_FontGetLast, CFontMV, f, Font_Get, 1, -1, f.GetLast())

BUILTIN(F_FontAdd)
{
    A a(args, argc, 6);
    Value_SetReal(result, Font_Add(Text(a, 0), a.I(1), a.B(2), a.B(3), a.I(4), a.I(5)));
}

// The sprite is checked before a font is made, so a bad index leaves no unused font behind and
// answers -1.
BUILTIN(F_FontAddSprite)
{
    A a(args, argc, 4);
    if (!Sprite_Exists(a.I(0))) {
        Report("Trying to create font from non-existing sprite.");
        return Value_SetReal(result, -1);
    }
    Value_SetReal(result, Font_AddSprite(a.I(0), a.I(1), a.B(2), a.I(3)));
}

BUILTIN(F_FontAddSpriteExt)
{
    A a(args, argc, 4);
    if (!Sprite_Exists(a.I(0))) {
        Report("Trying to create font from non-existing sprite.");
        return Value_SetReal(result, -1);
    }
    // The string of characters may be null, and is then replaced by an empty one so that
    // Font_AddSpriteExt gets valid text.
    const char* map = Text(a, 1);
    Value_SetReal(result, Font_AddSpriteExt(a.I(0), map ? map : "", a.B(2), a.I(3)));
}

BUILTIN(F_FontReplace)
{
    A a(args, argc, 7);
    // Unlike the sprite-based replacements below, this one stops at a missing font and answers
    // false.
    if (!Font_Exists(a.I(0))) {
        Report("Trying to replace non-existing font.");
        return SetBool(result, false);
    }
    SetBool(result, Font_Replace(a.I(0), Text(a, 1), a.I(2), a.B(3), a.B(4), a.I(5), a.I(6)));
}

// font_replace_sprite and its _ext form: a missing font is reported and the call goes on.
bool ReplaceSpriteChecks(A& a, RValue& result)
{
    // The two checks differ in weight. A missing font is reported and leaves the result to the
    // replace call; a missing sprite writes false and tells the caller to stop. With both missing,
    // two reports appear.
    if (!Font_Exists(a.I(0))) Report("Trying to replace non-existing font.");
    if (!Sprite_Exists(a.I(1))) {
        Report("Trying to replace font from non-existing sprite.");
        SetBool(result, false);
        return false;
    }
    return true;
}

BUILTIN(F_FontReplaceSprite)
{
    A a(args, argc, 5);
    if (ReplaceSpriteChecks(a, result)) SetBool(result, Font_ReplaceSprite(a.I(0), a.I(1), a.I(2), a.B(3), a.I(4)));
}

BUILTIN(F_FontReplaceSpriteExt)
{
    A a(args, argc, 5);
    const char* map = Text(a, 2);
    if (ReplaceSpriteChecks(a, result))
        SetBool(result, Font_ReplaceSpriteExt(a.I(0), a.I(1), map ? map : "", a.B(3), a.I(4)));
}

BUILTIN(F_FontDelete)
{
    A a(args, argc, 1);
    if (!Font_Exists(a.I(0))) Report("Trying to delete non-existing font.");
    SetBool(result, Font_Delete(a.I(0)));
}

// ---- Sounds ------------------------------------------------------------------------------------

bool NewAudio() { return g_Options.newAudio; }

// The same index is looked up in one system or the other according to the option, never in both,
// so it means different things under each.
BUILTIN(F_SoundExists)
{
    A a(args, argc, 1);
    SetBool(result, NewAudio() ? Audio_Exists(a.I(0)) : Sound_Exists(a.I(0)));
}
BUILTIN(F_SoundGetName)
{
    A a(args, argc, 1);
    const char* name = NewAudio() ? Audio_GetName(a.I(0)) : Sound_GetName(a.I(0));
    Value_SetString(result, name ? name : "");
}
// Looks in the older sound table whichever system is chosen, and answers -1 when there is no such
// sound there.
BUILTIN(F_SoundGetKind)
{
    A a(args, argc, 1);
    const CSound* s = Sound_Get(a.I(0));
    Value_SetReal(result, s ? s->kind : -1);
}
// A missing sound answers 0, the same as one that is not preloaded.
BUILTIN(F_SoundGetPreload)
{
    A a(args, argc, 1);
    const CSound* s = Sound_Get(a.I(0));
    SetBool(result, s && s->preload);
}
// Drops the sample but leaves the sound in the table, so sound_restore can make the sample again.
// Under the new audio the pointer is forced to null and the call does nothing.
BUILTIN(F_SoundDiscard)
{
    A a(args, argc, 1);
    if (CSound* s = NewAudio() ? nullptr : Sound_Get(a.I(0))) s->ReleaseSample();
}
BUILTIN(F_SoundRestore)
{
    A a(args, argc, 1);
    if (CSound* s = NewAudio() ? nullptr : Sound_Get(a.I(0))) s->CreateSample();
}
// With the new audio chosen nothing is added and `result` is not written, so the script sees the
// caller's initial value. sound_replace and sound_delete behave the same way.
BUILTIN(F_SoundAdd)
{
    A a(args, argc, 3);
    if (!NewAudio()) Value_SetReal(result, Sound_Add(Text(a, 0), a.I(1), a.B(2)));
}
BUILTIN(F_SoundReplace)
{
    A a(args, argc, 4);
    // The && keeps Sound_Replace from running for an index that names no sound; the answer is then
    // 0 and no report is made.
    if (!NewAudio()) SetBool(result, Sound_Exists(a.I(0)) && Sound_Replace(a.I(0), Text(a, 1), a.I(2), a.B(3)));
}
BUILTIN(F_SoundDelete)
{
    A a(args, argc, 1);
    if (NewAudio()) return;
    if (!Sound_Exists(a.I(0))) Report("Trying to delete non-existing sound.");
    SetBool(result, Sound_Delete(a.I(0)));
}

// ---- Scripts -----------------------------------------------------------------------------------

BUILTIN(F_ScriptExists) { A a(args, argc, 1); SetBool(result, Script_Exists(a.I(0))); }
BUILTIN(F_ScriptGetName)
{
    A a(args, argc, 1);
    const char* name = Script_GetName(a.I(0));
    Value_SetString(result, name ? name : "");
}
BUILTIN(F_ScriptGetText)
{
    A a(args, argc, 1);
    CScript* script = Script_Get(a.I(0));
    // GetText hands over a block that must be freed here. The release comes after the text has
    // been stored in the result, and for a missing script it is called with null.
    char* text = script ? script->GetText() : nullptr;
    Value_SetString(result, text ? text : "");
    MemFree(text);
}

BUILTIN(F_ScriptExecute)
{
    // The table gives this built-in an argument count of -1, meaning no fixed number, and the raw
    // args are used without a reader. This test is therefore what protects the reads of args[0]
    // below.
    if (argc < 1) return;
    // With the object model, a function value (or a method) is called as the object model calls.
    if (g_ObjectModelOn && Value_Kind(args[0]) == VALUE_OBJECT && JS_IsCallableObject(args[0].obj)) {
        // The callee is argument 0, so the call passes one fewer argument, starting at args + 1.
        // Functions called this way are not held to the limit of 15 arguments that applies below.
        JS_CallValue(self, result, args[0], argc - 1, args + 1);
        return;
    }
    // The script that runs is the one checked: 0.6 names script 1 for both.
    const int32_t index = Math_RoundSaturated(Arg_GetReal(args, 0));
    if (!Script_Exists(index)) return Report("Trying to execute non-existing script.");
    // The count includes the script itself, so at most 15 arguments reach the script. A call with
    // 20 values gives n = 16 and copies args[1] to args[15] into slots 0 to 14; the other four are
    // dropped.
    const int n = std::min(argc, 16);
    RValue copied[16];
    for (int i = 1; i < n; ++i) {
        // The slot is given a defined value before it is copied into. The script works on its own
        // copies, so changes it makes to its arguments do not overwrite the caller's values.
        copied[i - 1] = Value_Undefined();
        Value_CopyInto(copied[i - 1], args[i]);
    }
    // The return value is collected in a local that starts at 0, which is what a script without a
    // return statement gives back. Keeping it apart from `result` means the old result is not
    // disturbed while the script runs.
    RValue local = Value_Real(0);
    Script_Execute(index, self, other, n - 1, &local, copied);
    // The old value must be let go before it is overwritten. The plain assignment then moves
    // ownership: `local` is not released afterwards, because `result` now holds the same value.
    // The copied arguments are still owned here and are released last.
    Value_Release(result);
    result = local;
    for (int i = 1; i < n; ++i) Value_Release(copied[i - 1]);
}

// ---- Paths -------------------------------------------------------------------------------------

#define PATH_QUERY(name, need, none, expr) \
    QUERY(name, CPath, p, Path_Get, need, none, expr)

// path_get_time scales the path's own time value by argument 1: with a GetTime of 0.5, an argument
// of 10 gives 5. The point queries pass their index on unchecked and leave the range to GetPoint.
// A missing path answers -1, except for the closed query, which answers 0.
PATH_QUERY(F_PathGetLength, 1, -1, p.GetLength())
PATH_QUERY(F_PathGetTime, 2, -1, Arg_GetReal(a.pad.args, 1) * p.GetTime())
PATH_QUERY(F_PathGetKind, 1, -1, p.GetKind())
PATH_QUERY(F_PathGetPrecision, 1, -1, p.GetPrecision())
PATH_QUERY(F_PathGetNumber, 1, -1, p.GetNumber())
PATH_QUERY(F_PathGetClosed, 1, 0, p.GetClosed() ? 1 : 0)
PATH_QUERY(F_PathGetPointX, 2, -1, p.GetPoint(a.I(1)).x)
PATH_QUERY(F_PathGetPointY, 2, -1, p.GetPoint(a.I(1)).y)
PATH_QUERY(F_PathGetPointSpeed, 2, -1, p.GetPoint(a.I(1)).speed)
PATH_QUERY(F_PathGetX, 2, -1, p.GetX(a.F(1)))
PATH_QUERY(F_PathGetY, 2, -1, p.GetY(a.F(1)))
PATH_QUERY(F_PathGetSpeed, 2, -1, p.GetSpeed(a.F(1)))

BUILTIN(F_PathExists) { A a(args, argc, 1); SetBool(result, Path_Exists(a.I(0))); }
BUILTIN(F_PathGetName) { A a(args, argc, 1); Value_SetString(result, Path_GetName(a.I(0))); }

// `call` runs with the path as `p` and the reader as `a`; both names are part of the macro's
// contract. An index that names no path makes the edit a silent no-op, and `result` is not written
// in either case.
#define PATH_EDIT(name, need, call)           \
    BUILTIN(name)                             \
    {                                         \
        A a(args, argc, need);                \
        if (CPath* p = Path_Get(a.I(0))) call; \
    }

// The second column is the number of arguments including the path index, and must agree with the
// count in kResourceBuiltins. Indices and kinds are read as integers, coordinates, speeds and
// factors as floats.
PATH_EDIT(F_PathSetKind, 2, p->SetKind(a.I(1)))
PATH_EDIT(F_PathSetClosed, 2, p->SetClosed(a.B(1)))
PATH_EDIT(F_PathSetPrecision, 2, p->SetPrecision(a.I(1)))
PATH_EDIT(F_PathAddPoint, 4, p->AddPoint(a.F(1), a.F(2), a.F(3)))
PATH_EDIT(F_PathInsertPoint, 5, p->InsertPoint(a.I(1), a.F(2), a.F(3), a.F(4)))
PATH_EDIT(F_PathChangePoint, 5, p->ChangePoint(a.I(1), a.F(2), a.F(3), a.F(4)))
PATH_EDIT(F_PathDeletePoint, 2, p->DeletePoint(a.I(1)))
PATH_EDIT(F_PathClearPoints, 1, p->Clear())
PATH_EDIT(F_PathReverse, 1, p->Reverse())
PATH_EDIT(F_PathMirror, 1, p->Mirror())
PATH_EDIT(F_PathFlip, 1, p->Flip())
PATH_EDIT(F_PathRotate, 2, p->Rotate(a.F(1)))
PATH_EDIT(F_PathRescale, 3, p->Rescale(a.F(1), a.F(2)))
PATH_EDIT(F_PathShift, 3, p->Shift(a.F(1), a.F(2)))

BUILTIN(F_PathAdd) { Value_SetReal(result, Path_Add()); }
BUILTIN(F_PathDuplicate)
{
    A a(args, argc, 1);
    // Reports, answers -1 and stops, so Path_Duplicate is not reached with a bad index. The
    // background version goes on after its report instead.
    if (!Path_Exists(a.I(0))) {
        Report("Trying to duplicate non-existing path.");
        return Value_SetReal(result, -1);
    }
    Value_SetReal(result, Path_Duplicate(a.I(0)));
}
BUILTIN(F_PathAssign)
{
    A a(args, argc, 2);
    if (!Path_Assign(a.I(0), a.I(1))) Report("Error assigning a path.");
}
BUILTIN(F_PathAppend)
{
    A a(args, argc, 2);
    CPath* to = Path_Get(a.I(0));
    const CPath* from = Path_Get(a.I(1));
    // The destination is tested first, so with both paths missing the report speaks of it alone.
    // The source is const and keeps its points.
    if (!to) return Report("Appending to non-existing path.");
    if (!from) return Report("Appending a non-existing path.");
    to->Append(from);
}
BUILTIN(F_PathDelete)
{
    A a(args, argc, 1);
    if (!Path_Exists(a.I(0))) Report("Trying to delete non-existing path.");
    SetBool(result, Path_Delete(a.I(0)));
}

// ---- Timelines ---------------------------------------------------------------------------------

BUILTIN(F_TimelineExists) { A a(args, argc, 1); SetBool(result, TimeLine_Exists(a.I(0))); }
BUILTIN(F_TimelineGetName) { A a(args, argc, 1); Value_SetString(result, TimeLine_GetName(a.I(0))); }
BUILTIN(F_TimelineAdd) { Value_SetReal(result, TimeLine_Add()); }
BUILTIN(F_TimelineDelete)
{
    A a(args, argc, 1);
    if (!TimeLine_Exists(a.I(0))) Report("Trying to delete non-existing timeline.");
    SetBool(result, TimeLine_Delete(a.I(0)));
}
// The second argument goes to the timeline unchanged, so clearing a step that holds nothing is for
// ClearMoment to deal with.
BUILTIN(F_TimelineMomentClear)
{
    A a(args, argc, 2);
    if (CTimeLine* t = TimeLine_Get(a.I(0))) t->ClearMoment(a.I(1));
}
BUILTIN(F_TimelineClear)
{
    A a(args, argc, 1);
    if (CTimeLine* t = TimeLine_Get(a.I(0))) t->Clear();
}
// Kept callable so that older scripts do not break: it writes a console line and adds nothing.
// timeline_moment_add_script is the form that does the work.
BUILTIN(F_TimelineMomentAdd) { g_TraceConsole->Output("timeline_moment_add :: deprecated function\n"); }
BUILTIN(F_TimelineMomentAddScript)
{
    A a(args, argc, 3);
    if (CTimeLine* t = TimeLine_Get(a.I(0))) {
        // FindMoment answers a negative number when the step has no entry. Adding only then, and
        // replacing otherwise, keeps a second call for the same step from adding a duplicate
        // entry.
        if (t->FindMoment(a.I(1)) < 0) t->AddMomentScript(a.I(1), a.I(2));
        else t->ReplaceMomentScript(a.I(1), a.I(2));
    }
}
BUILTIN(F_TimelineSize)
{
    A a(args, argc, 1);
    const CTimeLine* t = TimeLine_Get(a.I(0));
    Value_SetReal(result, t ? t->GetCount() : -1);
}
BUILTIN(F_TimelineMaxMoment)
{
    A a(args, argc, 1);
    const CTimeLine* t = TimeLine_Get(a.I(0));
    Value_SetReal(result, t ? t->GetTime(t->GetCount() - 1) : -1);
}

// ---- Objects -----------------------------------------------------------------------------------

#define OBJECT_QUERY(name, none, expr) \
    QUERY(name, CObject, o, Object_Get, 1, none, expr)

// Sprite, depth, mask and parent answer -1 for a missing object, a value that depth can also hold
// for a real one. Solid, visible and persistent are bits of one flags word, turned into 1 or 0.
OBJECT_QUERY(F_ObjectGetSprite, -1, o.sprite)
OBJECT_QUERY(F_ObjectGetDepth, -1, o.depth)
OBJECT_QUERY(F_ObjectGetMask, -1, o.mask)
OBJECT_QUERY(F_ObjectGetParent, -1, o.parent)
OBJECT_QUERY(F_ObjectGetSolid, 0, (o.flags & OBJECT_FLAG_SOLID) ? 1 : 0)
OBJECT_QUERY(F_ObjectGetVisible, 0, (o.flags & OBJECT_FLAG_VISIBLE) ? 1 : 0)
OBJECT_QUERY(F_ObjectGetPersistent, 0, (o.flags & OBJECT_FLAG_PERSISTENT) ? 1 : 0)
OBJECT_QUERY(F_ObjectGetPhysics, 0, o.usesPhysics ? 1 : 0)

BUILTIN(F_ObjectExists) { A a(args, argc, 1); SetBool(result, Object_Exists(a.I(0))); }
BUILTIN(F_ObjectGetName)
{
    A a(args, argc, 1);
    const char* name = Object_GetName(a.I(0));
    Value_SetString(result, name ? name : "");
}

// Whether `parent` is reached by following parent indices up from `object` (bounded, so a
// table with a loop still answers).
bool IsAncestor(int32_t object, int32_t parent)
{
    // The walk starts by comparing the object's parent, not the object itself, so outside a loop
    // an object is not its own ancestor. It ends at a match, at a parent index that names no
    // object, or after g_ObjectCount + 1 steps, which is enough to climb through the whole table.
    const CObject* o = Object_Get(object);
    for (int32_t steps = 0; o && steps <= g_ObjectCount; ++steps) {
        if (o->parent == parent) return true;
        o = Object_Get(o->parent);
    }
    return false;
}

BUILTIN(F_ObjectIsAncestor)
{
    A a(args, argc, 2);
    SetBool(result, IsAncestor(a.I(0), a.I(1)));
}

// Sets one property of the object `o` from argument 1. A missing object is ignored without a
// report. These edits change the object's record and do not visit instances that already exist.
#define OBJECT_SET(name, statement)              \
    BUILTIN(name)                                \
    {                                            \
        A a(args, argc, 2);                      \
        if (CObject* o = Object_Get(a.I(0))) statement; \
    }

// Changes one bit and keeps the others, which matters because solid, visible and persistent share
// the same word.
void SetFlag(CObject* o, uint32_t flag, bool on) { o->flags = on ? (o->flags | flag) : (o->flags & ~flag); }

OBJECT_SET(F_ObjectSetSprite, o->sprite = a.I(1))
OBJECT_SET(F_ObjectSetDepth, o->depth = a.I(1))
OBJECT_SET(F_ObjectSetMask, o->mask = a.I(1))
OBJECT_SET(F_ObjectSetSolid, SetFlag(o, OBJECT_FLAG_SOLID, a.B(1)))
OBJECT_SET(F_ObjectSetVisible, SetFlag(o, OBJECT_FLAG_VISIBLE, a.B(1)))
OBJECT_SET(F_ObjectSetPersistent, SetFlag(o, OBJECT_FLAG_PERSISTENT, a.B(1)))

int32_t Truncated(RValue* args, int i) { return Math_TruncSaturated(Arg_GetReal(args, i)); }

BUILTIN(F_ObjectSetParent)
{
    A a(args, argc, 2);
    const int32_t index = Truncated(a.pad.args, 0), parent = Truncated(a.pad.args, 1);
    CObject* o = Object_Get(index);
    // Setting an object as its own parent is ignored silently, as is a missing object. Only a
    // missing parent or a longer cycle is reported further down.
    if (index == parent || !o) return;
    // A negative parent means none. The event lists are rebuilt after the link changes, because
    // which events an object answers to depends on what it inherits.
    if (parent < 0) {
        Object_SetParent(o, nullptr);
        Object_BuildEventLists();
        return;
    }
    CObject* p = Object_Get(parent);
    if (!p) return Report("Setting a non-existing parent.");
    // The question is asked from the new parent upward. If object 5 already has parent 3, giving 3
    // the parent 5 makes IsAncestor(5, 3) true, and the change is refused before anything is
    // altered.
    if (parent == index || IsAncestor(parent, index)) return Report("Creating a cycle in the parent relation.");
    Object_SetParent(o, p);
    Object_BuildEventLists();
}

BUILTIN(F_ObjectAdd) { Value_SetReal(result, Object_Add()); }
BUILTIN(F_ObjectDelete)
{
    A a(args, argc, 1);
    if (!Object_Exists(a.I(0))) Report("Trying to delete non-existing object.");
    SetBool(result, Object_Delete(a.I(0)));
}

BUILTIN(F_ObjectEventClear)
{
    A a(args, argc, 3);
    CObject* o = Object_Get(a.I(0));
    // The two numbers after the object select the event, and a missing object or event ends the
    // call before the lists are rebuilt.
    CEvent* e = o ? o->GetEvent(a.I(1), a.I(2)) : nullptr;
    if (!e) return;
    // The code list owns the code: the event lets go of it.
    e->code = nullptr;
    // The three fields are cleared together so that no part of the event still refers to the old
    // code. The event record itself remains, and the lists are rebuilt to take account of its
    // being empty.
    e->text = nullptr;
    e->codeIndex = -1;
    Object_BuildEventLists();
}

BUILTIN(F_ObjectEventAdd) { g_TraceConsole->Output("object_event_add :: deprecated function\n"); }

// ---- Rooms -------------------------------------------------------------------------------------

BUILTIN(F_RoomExists) { A a(args, argc, 1); SetBool(result, Room_Exists(a.I(0))); }
BUILTIN(F_RoomGetName)
{
    A a(args, argc, 1);
    const char* name = Room_GetName(a.I(0));
    Value_SetString(result, name ? name : "");
}

// Applies `statement` to the stored room `r` and ignores an index that names no room. `need`
// counts the room index too.
#define ROOM_SET(name, need, statement)      \
    BUILTIN(name)                            \
    {                                        \
        A a(args, argc, need);               \
        if (CRoom* r = Room_Get(a.I(0))) statement; \
    }

// The room owns its creation-code text with malloc/free.
void SetCode(CRoom* r, const char* text)
{
    // free accepts null, so a room without code needs no special case. The text is duplicated
    // because the room frees its own copy on the next change; storing the script's pointer would
    // let that free memory the room does not own.
    free(r->creationCodeText);
    r->creationCodeText = strdup(text ? text : "");
}

// These write the stored room description. The caption and code setters turn a null text into an
// empty string, so the room is given valid text in either case.
ROOM_SET(F_RoomSetWidth, 2, r->width = a.I(1))
ROOM_SET(F_RoomSetHeight, 2, r->height = a.I(1))
ROOM_SET(F_RoomSetCaption, 2, r->SetCaption(Text(a, 1) ? Text(a, 1) : ""))
ROOM_SET(F_RoomSetPersistent, 2, r->persistent = a.B(1))
ROOM_SET(F_RoomSetCode, 2, SetCode(r, Text(a, 1)))
ROOM_SET(F_RoomSetViewEnabled, 2, r->viewsEnabled = a.B(1))

BUILTIN(F_RoomSetBackgroundColour)
{
    A a(args, argc, 3);
    if (CRoom* r = Room_Get(a.I(0))) {
        r->colour = a.C(1);
        r->showColour = a.B(2);
    }
}

BUILTIN(F_RoomSetBackground)
{
    A a(args, argc, 12);
    CRoom* r = Room_Get(a.I(0));
    // The unsigned conversion folds both range checks into one: -1 becomes 4294967295 and fails
    // the upper test. The slot's pointer is tested as well, because a position inside the range
    // may hold no background.
    const uint32_t slot = uint32_t(a.I(1));
    if (!r || slot >= ROOM_BACKGROUNDS || !r->backgrounds[slot]) return;
    RoomBackground& b = *r->backgrounds[slot];
    b.visible = a.B(2);
    b.foreground = a.B(3);
    b.index = a.I(4);
    b.x = a.F(5);
    b.y = a.F(6);
    b.htiled = a.B(7);
    b.vtiled = a.B(8);
    b.hspeed = a.F(9);
    b.vspeed = a.F(10);
    b.alpha = a.F(11);
    // The script call has no scale arguments, so both scales are reset to 1 here and a scale set
    // earlier does not survive.
    b.xscale = b.yscale = 1;
}

BUILTIN(F_RoomSetView)
{
    A a(args, argc, 16);
    CRoom* r = Room_Get(a.I(0));
    // Same single range test as for the backgrounds. All fields are overwritten, so a script
    // cannot change one property of a view through this call without giving the rest.
    const uint32_t index = uint32_t(a.I(1));
    if (!r || index >= ROOM_VIEWS || !r->views[index]) return;
    RoomView& v = *r->views[index];
    v.visible = a.B(2);
    v.xview = a.F(3);
    v.yview = a.F(4);
    v.wview = a.F(5);
    v.hview = a.F(6);
    v.xport = a.I(7);
    v.yport = a.I(8);
    v.wport = a.I(9);
    v.hport = a.I(10);
    v.hborder = a.I(11);
    v.vborder = a.I(12);
    v.hspeed = a.I(13);
    v.vspeed = a.I(14);
    v.object = a.I(15);
}

BUILTIN(F_RoomAdd) { Value_SetReal(result, Room_Add()); }
BUILTIN(F_RoomDuplicate)
{
    A a(args, argc, 1);
    // Answers -1 quietly for a missing room, without the report that path_duplicate makes.
    Value_SetReal(result, Room_Exists(a.I(0)) ? Room_Duplicate(a.I(0)) : -1);
}
BUILTIN(F_RoomAssign)
{
    A a(args, argc, 2);
    if (!Room_Assign(a.I(0), a.I(1))) Report("Error assigning a room.");
}
BUILTIN(F_RoomInstanceAdd)
{
    A a(args, argc, 4);
    CRoom* r = Room_Get(a.I(0));
    // Adds to the room's stored instance records and does not create an instance here. The result
    // is the value AddInstanceRecord gives, or -1 without a room.
    Value_SetReal(result, r ? r->AddInstanceRecord(a.F(1), a.F(2), a.I(3)) : -1);
}
BUILTIN(F_RoomInstanceClear)
{
    A a(args, argc, 1);
    if (CRoom* r = Room_Get(a.I(0))) r->ClearInstanceRecords();
}

void AddTile(RValue& result, A& a, float xscale, float yscale, uint32_t blend)
{
    // Written first so that both early returns, a missing room and a missing background, answer
    // -1. Only the second is reported. Scale and blend come in as parameters because the plain
    // form has no arguments for them.
    Value_SetReal(result, -1);
    CRoom* r = Room_Get(a.I(0));
    if (!r) return;
    if (!Background_Exists(a.I(1))) return Report("Background does not exist.");
    Value_SetReal(result, r->AddTileRecord(a.I(1), a.I(2), a.I(3), a.I(4), a.I(5), a.I(6), a.I(7), a.I(8), xscale,
                                           yscale, blend));
}

BUILTIN(F_RoomTileAdd)
{
    A a(args, argc, 9);
    // The plain form is the extended one at scale 1 with an opaque white blend, which leaves the
    // tile's colours as they are.
    AddTile(result, a, 1, 1, 0xFFFFFFFFu);
}

BUILTIN(F_RoomTileAddExt)
{
    A a(args, argc, 12);
    float alpha = std::clamp(a.F(11), 0.0f, 1.0f);
    // A NaN passes through the clamp, since its comparisons are false, and it is the one value
    // that differs from itself. It is made 0 here because converting a NaN to an integer below
    // would be undefined.
    if (alpha != alpha) alpha = 0;
    // The cast binds before the shift, so the alpha becomes a whole byte at the top over white.
    // For 0.5 it is 127.5, cut to 127 (0x7F), giving 0x7FFFFFFF; 1 gives 0xFFFFFFFF.
    AddTile(result, a, a.F(9), a.F(10), uint32_t(alpha * 255.0f) << 24 | 0xFFFFFFu);
}

BUILTIN(F_RoomTileClear)
{
    A a(args, argc, 1);
    if (CRoom* r = Room_Get(a.I(0))) r->ClearTileRecords();
}

// ---- Assets ------------------------------------------------------------------------------------

BUILTIN(F_AssetGetIndex)
{
    A a(args, argc, 1);
    const char* name = Text(a, 0);
    RValue found = Value_Real(-1);
    // Names go through the constant lookup, not through the tables that asset_get_type searches.
    // `found` is released on failure in case the lookup left something in it; on success it is
    // moved into `result` after the old value is let go, and is not released again.
    if (!name || !Constant_Resolve(name, found)) {
        Value_Release(found);
        return Value_SetReal(result, -1);
    }
    Value_Release(result);
    result = found;
}

BUILTIN(F_AssetGetType)
{
    A a(args, argc, 1);
    const char* name = Text(a, 0);
    // Pairs a search function with the number to answer for it, so the search order and the kind
    // numbers are independent of each other.
    struct Lookup {
        int32_t (*find)(const char*);
        int kind;
    };
    // The first table that knows the name wins: a name shared by an object and a sprite answers 0.
    // Sounds are looked up in both sound systems and give 2 either way. The lambda around
    // Font_Find adapts its return type to the function pointer that the table needs.
    static const Lookup kOrder[] = {
        {Object_Find, 0},       {Sprite_Find, 1},  {Sound_Find, 2},   {Audio_FindSound, 2}, {Background_Find, 4},
        {Path_Find, 5},         {[](const char* n) { return int32_t(Font_Find(n)); }, 7},
        {TimeLine_Find, 8},     {Script_Find, 6},  {Room_Find, 3},
    };
    int kind = -1;
    if (name)
        for (const Lookup& l : kOrder)
            if (l.find(name) >= 0) {
                // Reached for the first index of 0 or more, which is why index 0 counts as found.
                // A null or unknown name leaves -1.
                kind = l.kind;
                break;
            }
    Value_SetReal(result, kind);
}

// Registered in this order: sprite, background, sound, font, script, path, timeline, object,
// room, asset; the read-only queries of each family first (flag 0).
const BuiltinRow kResourceBuiltins[] = {
    {"sprite_exists", F_SpriteExists, 1, false},
    {"sprite_name", F_SpriteGetName, 1, false},
    {"sprite_get_name", F_SpriteGetName, 1, false},
    {"sprite_get_number", F_SpriteGetNumber, 1, false},
    {"sprite_get_width", F_SpriteGetWidth, 1, false},
    {"sprite_get_height", F_SpriteGetHeight, 1, false},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1, false},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1, false},
    {"sprite_get_transparent", F_SpriteGetTransparent, 1, false},
    {"sprite_get_smooth", F_SpriteGetSmooth, 1, false},
    {"sprite_get_preload", F_SpriteGetPreload, 1, false},
    {"sprite_get_precise", F_SpriteGetPrecise, 1, false},
    {"sprite_get_bbox_mode", F_SpriteGetBBoxMode, 1, false},
    {"sprite_get_bbox_left", F_SpriteGetBBoxLeft, 1, false},
    {"sprite_get_bbox_right", F_SpriteGetBBoxRight, 1, false},
    {"sprite_get_bbox_top", F_SpriteGetBBoxTop, 1, false},
    {"sprite_get_bbox_bottom", F_SpriteGetBBoxBottom, 1, false},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9, false},
    {"sprite_set_cache_size", F_Nothing, 2, false},
    {"sprite_set_cache_size_ext", F_Nothing, 3, false},
    {"sprite_get_tpe", F_Nothing, 2, false},
    {"sprite_set_offset", F_SpriteSetOffset, 3, true},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2, true},
    {"sprite_set_bbox", F_SpriteSetBBox, 5, true},
    {"sprite_set_precise", F_SpriteSetPrecise, 2, true},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2, true},
    {"sprite_add", F_SpriteAdd, 6, true},
    {"sprite_replace", F_SpriteReplace, 7, true},
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, 8, true},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9, true},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 7, true},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8, true},
    {"sprite_add_sprite", F_Unsupported, 1, true},
    {"sprite_replace_sprite", F_Unsupported, 2, true},
    {"sprite_delete", F_SpriteDelete, 1, true},
    {"sprite_duplicate", F_SpriteDuplicate, 1, true},
    {"sprite_assign", F_SpriteAssign, 2, true},
    {"sprite_merge", F_SpriteMerge, 2, true},
    {"sprite_save", F_SpriteSave, 3, true},
    {"sprite_save_strip", F_SpriteSaveStrip, 2, true},
    {"sprite_prefetch", F_SpritePrefetch, 1, true},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1, true},

    {"background_exists", F_BackgroundExists, 1, false},
    {"background_name", F_BackgroundGetName, 1, false},
    {"background_get_name", F_BackgroundGetName, 1, false},
    {"background_get_width", F_BackgroundGetWidth, 1, false},
    {"background_get_height", F_BackgroundGetHeight, 1, false},
    {"background_get_transparent", F_BackgroundGetTransparent, 1, false},
    {"background_get_smooth", F_BackgroundGetSmooth, 1, false},
    {"background_get_preload", F_BackgroundGetPreload, 1, false},
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2, true},
    {"background_create_color", F_BackgroundCreateColour, 3, true},
    {"background_create_colour", F_BackgroundCreateColour, 3, true},
    {"background_create_gradient", F_BackgroundCreateGradient, 5, true},
    {"background_add", F_BackgroundAdd, 3, true},
    {"background_replace", F_BackgroundReplace, 4, true},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 6, true},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 7, true},
    {"background_add_background", F_Unsupported, 1, true},
    {"background_replace_background", F_Unsupported, 2, true},
    {"background_delete", F_BackgroundDelete, 1, true},
    {"background_duplicate", F_BackgroundDuplicate, 1, true},
    {"background_assign", F_BackgroundAssign, 2, true},
    {"background_save", F_BackgroundSave, 2, true},
    {"background_prefetch", F_BackgroundPrefetch, 1, true},
    {"background_prefetch_multi", F_BackgroundPrefetchMulti, 1, true},

    {"sound_exists", F_SoundExists, 1, false},
    {"sound_name", F_SoundGetName, 1, false},
    {"sound_get_name", F_SoundGetName, 1, false},
    {"sound_get_kind", F_SoundGetKind, 1, false},
    {"sound_get_preload", F_SoundGetPreload, 1, false},
    {"sound_discard", F_SoundDiscard, 1, false},
    {"sound_restore", F_SoundRestore, 1, false},
    {"sound_add", F_SoundAdd, 3, true},
    {"sound_replace", F_SoundReplace, 4, true},
    {"sound_delete", F_SoundDelete, 1, true},

    {"font_exists", F_FontExists, 1, false},
    {"font_name", F_FontGetName, 1, false},
    {"font_get_name", F_FontGetName, 1, false},
    {"font_get_fontname", F_FontGetFontName, 1, false},
    {"font_get_size", F_FontGetSize, 1, false},
    {"font_get_bold", F_FontGetBold, 1, false},
    {"font_get_italic", F_FontGetItalic, 1, false},
    {"font_get_first", F_FontGetFirst, 1, false},
    {"font_get_last", F_FontGetLast, 1, false},
    {"font_set_cache_size", F_Nothing, 2, false},
    {"font_add", F_FontAdd, 6, true},
    {"font_add_sprite", F_FontAddSprite, 4, true},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4, true},
    {"font_replace", F_FontReplace, 7, true},
    {"font_replace_sprite", F_FontReplaceSprite, 5, true},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5, true},
    {"font_delete", F_FontDelete, 1, true},

    {"script_exists", F_ScriptExists, 1, false},
    {"script_name", F_ScriptGetName, 1, false},
    {"script_get_name", F_ScriptGetName, 1, false},
    {"script_get_text", F_ScriptGetText, 1, false},
    {"script_execute", F_ScriptExecute, -1, false},

    {"path_exists", F_PathExists, 1, false},
    {"path_name", F_PathGetName, 1, false},
    {"path_get_name", F_PathGetName, 1, false},
    {"path_get_length", F_PathGetLength, 1, false},
    {"path_get_time", F_PathGetTime, 2, false},
    {"path_get_kind", F_PathGetKind, 1, false},
    {"path_get_closed", F_PathGetClosed, 1, false},
    {"path_get_precision", F_PathGetPrecision, 1, false},
    {"path_get_number", F_PathGetNumber, 1, false},
    {"path_get_point_x", F_PathGetPointX, 2, false},
    {"path_get_point_y", F_PathGetPointY, 2, false},
    {"path_get_point_speed", F_PathGetPointSpeed, 2, false},
    {"path_get_x", F_PathGetX, 2, false},
    {"path_get_y", F_PathGetY, 2, false},
    {"path_get_speed", F_PathGetSpeed, 2, false},
    {"path_set_kind", F_PathSetKind, 2, true},
    {"path_set_closed", F_PathSetClosed, 2, true},
    {"path_set_precision", F_PathSetPrecision, 2, true},
    {"path_add", F_PathAdd, 0, true},
    {"path_duplicate", F_PathDuplicate, 1, true},
    {"path_assign", F_PathAssign, 2, true},
    {"path_append", F_PathAppend, 2, true},
    {"path_delete", F_PathDelete, 1, true},
    {"path_add_point", F_PathAddPoint, 4, true},
    {"path_insert_point", F_PathInsertPoint, 5, true},
    {"path_change_point", F_PathChangePoint, 5, true},
    {"path_delete_point", F_PathDeletePoint, 2, true},
    {"path_clear_points", F_PathClearPoints, 1, true},
    {"path_reverse", F_PathReverse, 1, true},
    {"path_mirror", F_PathMirror, 1, true},
    {"path_flip", F_PathFlip, 1, true},
    {"path_rotate", F_PathRotate, 2, true},
    {"path_rescale", F_PathRescale, 3, true},
    {"path_shift", F_PathShift, 3, true},

    {"timeline_exists", F_TimelineExists, 1, false},
    {"timeline_name", F_TimelineGetName, 1, false},
    {"timeline_get_name", F_TimelineGetName, 1, false},
    {"timeline_add", F_TimelineAdd, 0, true},
    {"timeline_delete", F_TimelineDelete, 1, true},
    {"timeline_moment_clear", F_TimelineMomentClear, 2, true},
    {"timeline_clear", F_TimelineClear, 1, true},
    {"timeline_moment_add", F_TimelineMomentAdd, 3, true},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3, true},
    {"timeline_size", F_TimelineSize, 1, true},
    {"timeline_max_moment", F_TimelineMaxMoment, 1, true},

    {"object_exists", F_ObjectExists, 1, false},
    {"object_name", F_ObjectGetName, 1, false},
    {"object_get_name", F_ObjectGetName, 1, false},
    {"object_get_sprite", F_ObjectGetSprite, 1, false},
    {"object_get_solid", F_ObjectGetSolid, 1, false},
    {"object_get_visible", F_ObjectGetVisible, 1, false},
    {"object_get_depth", F_ObjectGetDepth, 1, false},
    {"object_get_persistent", F_ObjectGetPersistent, 1, false},
    {"object_get_mask", F_ObjectGetMask, 1, false},
    {"object_get_parent", F_ObjectGetParent, 1, false},
    {"object_get_physics", F_ObjectGetPhysics, 1, false},
    {"object_is_ancestor", F_ObjectIsAncestor, 2, false},
    {"object_set_sprite", F_ObjectSetSprite, 2, true},
    {"object_set_solid", F_ObjectSetSolid, 2, true},
    {"object_set_visible", F_ObjectSetVisible, 2, true},
    {"object_set_depth", F_ObjectSetDepth, 2, true},
    {"object_set_persistent", F_ObjectSetPersistent, 2, true},
    {"object_set_mask", F_ObjectSetMask, 2, true},
    {"object_set_parent", F_ObjectSetParent, 2, true},
    {"object_add", F_ObjectAdd, 0, true},
    {"object_delete", F_ObjectDelete, 1, true},
    {"object_event_clear", F_ObjectEventClear, 3, true},
    {"object_event_add", F_ObjectEventAdd, 4, true},

    {"room_exists", F_RoomExists, 1, false},
    {"room_name", F_RoomGetName, 1, false},
    {"room_get_name", F_RoomGetName, 1, false},
    {"room_set_width", F_RoomSetWidth, 2, true},
    {"room_set_height", F_RoomSetHeight, 2, true},
    {"room_set_caption", F_RoomSetCaption, 2, true},
    {"room_set_persistent", F_RoomSetPersistent, 2, true},
    {"room_set_code", F_RoomSetCode, 2, true},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3, true},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3, true},
    {"room_set_background", F_RoomSetBackground, 12, true},
    {"room_set_view", F_RoomSetView, 16, true},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2, true},
    {"room_add", F_RoomAdd, 0, true},
    {"room_duplicate", F_RoomDuplicate, 1, true},
    {"room_assign", F_RoomAssign, 2, true},
    {"room_instance_add", F_RoomInstanceAdd, 4, true},
    {"room_instance_clear", F_RoomInstanceClear, 1, true},
    {"room_tile_add", F_RoomTileAdd, 9, true},
    {"room_tile_add_ext", F_RoomTileAddExt, 12, true},
    {"room_tile_clear", F_RoomTileClear, 1, true},

    {"asset_get_index", F_AssetGetIndex, 1, true},
    {"asset_get_type", F_AssetGetType, 1, true},
};

}  // namespace

// Makes the built-ins of this file known to scripts. The table goes in first, because the setting
// that follows looks script_execute up by name and needs the entry to exist.
void Resource_RegisterBuiltins()
{
    Function_AddTable(kResourceBuiltins);
    // A script run by id runs as whatever object calls it, a struct's method included.
    Function_SetAnySelf("script_execute");
}
