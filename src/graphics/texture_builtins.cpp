// Texture handles of sprite frames, backgrounds and fonts, where on their page those images
// lie, and texture sampling, priority and preloading.
#include <cmath>
#include "assets/background.h"
#include "assets/sprite.h"
#include "core/arg_reader.h"
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "graphics/font.h"
#include "graphics/font_table.h"
#include "graphics/render_state.h"
#include "graphics/texture_slots.h"
#include "script/errors.h"
#include "world/instance.h"

namespace {

using A = ArgReader;

// Unlike the text built-ins' macro, this one names self, because the sprite functions take the
// caller's image from it; the attributes cover bodies that leave parameters unused.
#define BUILTIN(name)                                                                                      \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                          \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// The handle travels as a pointer value, not a real; HandleArg turns it back into a number.
void SetHandle(RValue& result, TextureId handle)
{
    // The old value must be released first, as the assignment below overwrites the only reference
    // to it held here.
    Value_Release(result);
    result = Value_Ptr(reinterpret_cast<void*>(intptr_t(handle)));
}

TextureId HandleArg(A& a, int i) { return TextureId(Arg_GetPointer(a.pad.args, i)); }
// A slot index for the slot operations: a page-entry handle or -1 names no slot.
int SlotArg(A& a, int i)
{
    TextureId t = HandleArg(a, i);
    // The range is tested at the full width of TextureId before narrowing to int, so a large
    // handle cannot be cut down to some valid slot number. Callees treat -1 as no slot.
    return t >= 0 && t < kMaxSlotId ? int(t) : -1;
}

// Page scale of the entry's texture slot: 1 / the real texture size.
void PageScale(const TexturePageEntry* e, double* iw, double* ih)
{
    // Without a live slot both scales are 1, and the uvs computed from them are plain page pixels.
    const TextureSlot* slot = Texture_GetSlot(e->texturePage);
    *iw = slot ? slot->invTextureWidth : 1.0f;
    *ih = slot ? slot->invTextureHeight : 1.0f;
}

// [left, top, right, bottom] in page uvs; the right and bottom edges come from the source size,
// the part of the page the entry really uses.
int EntryUVs(TextureId handle, double* out)
{
    // A plain slot handle has no page entry, so it gets the whole texture and a return of 0. Four
    // values are written either way, so out needs room for four.
    const TexturePageEntry* e = TPageEntry_FromId(handle);
    if (!e) {
        const double whole[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i) out[i] = whole[i];
        return 0;
    }
    double iw, ih;
    PageScale(e, &iw, &ih);
    // With a page 1024 wide, an entry at sourceX 256 and sourceWidth 128 gives left 0.25 and right
    // 384 / 1024 = 0.375. Each product is rounded to float before it is stored as a double.
    out[0] = float(e->sourceX * iw);
    out[1] = float(e->sourceY * ih);
    out[2] = float((e->sourceX + e->sourceWidth) * iw);
    out[3] = float((e->sourceY + e->sourceHeight) * ih);
    return 1;
}

// The sprite of argument 0 and its frame (a negative frame is the caller's image); null after
// the report.
CSprite* SpriteFrame(A& a, CInstance* self, int32_t* frame)
{
    *frame = a.I(1);
    // With no calling instance a negative frame falls back to frame 0. No upper bound is checked
    // here.
    if (*frame < 0) *frame = self ? Sprite_FrameOfImage(self->imageIndex) : 0;
    CSprite* s = Sprite_Get(a.I(0));
    // The callers return at once on null, which leaves result as it was.
    if (!s) Error_Report("Trying to get texture from non-existing sprite.", false);
    return s;
}

BUILTIN(F_SpriteGetTexture)
{
    A a(args, argc, 2);
    int32_t frame;
    CSprite* s = SpriteFrame(a, self, &frame);
    if (!s) return;
    if (s->kind != SPRITE_BITMAP) {
        // A sprite of another kind yields real -1, set before the report, whereas a missing sprite
        // leaves result untouched.
        Value_SetReal(result, -1);
        Error_Report(s->kind == SPRITE_VECTOR ? "sprite_get_texture: not supported for vector sprites"
                                              : "sprite_get_texture: not supported for skeleton based sprites",
                     false);
        return;
    }
    SetHandle(result, s->GetTexture(frame));
}

BUILTIN(F_SpriteGetUVs)
{
    A a(args, argc, 2);
    int32_t frame;
    CSprite* s = SpriteFrame(a, self, &frame);
    if (!s) return;
    if (s->kind != SPRITE_BITMAP) return Error_Report("sprite_get_uvs: not supported for vector sprites", false);
    const TextureId handle = s->GetTexture(frame);
    // Defaults for a texture without a page entry: the whole texture, no trimmed border, and the
    // full share of the size on both axes.
    double uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    // EntryUVs fills only the first four values; the trim values are added just when an entry
    // exists.
    if (EntryUVs(handle, uvs)) {
        const TexturePageEntry* e = TPageEntry_FromId(handle);
        // The border offsets are in pixels, while the next two values are fractions: a sourceWidth
        // of 48 in a fullWidth of 64 gives 0.75. A full size of 0 gives 0 instead of a division by
        // zero.
        uvs[4] = e->targetX;
        uvs[5] = e->targetY;
        uvs[6] = e->fullWidth ? double(e->sourceWidth) / double(e->fullWidth) : 0.0;
        uvs[7] = e->fullHeight ? double(e->sourceHeight) / double(e->fullHeight) : 0.0;
    }
    Value_SetRealArray(result, uvs, 8);
}

BUILTIN(F_BackgroundGetTexture)
{
    A a(args, argc, 1);
    const CBackground* b = Background_Get(a.I(0));
    if (!b) return Error_Report("Trying to get texture from non-existing background.", false);
    SetHandle(result, b->GetTexture());
}

BUILTIN(F_BackgroundGetUVs)
{
    A a(args, argc, 1);
    const CBackground* b = Background_Get(a.I(0));
    if (!b) return Error_Report("Trying to get texture from non-existing background.", false);
    double uvs[4];
    // The return value can be ignored because a handle without an entry still fills all four
    // values.
    EntryUVs(b->GetTexture(), uvs);
    Value_SetRealArray(result, uvs, 4);
}

BUILTIN(F_FontGetTexture)
{
    A a(args, argc, 1);
    // The existence check comes first because the pointer from Font_Get is dereferenced without a
    // test.
    if (!Font_Exists(a.I(0))) return Error_Report("trying to get texture from non-existing font", false);
    SetHandle(result, Font_Get(a.I(0))->GetTexture());
}

BUILTIN(F_FontGetUVs)
{
    A a(args, argc, 1);
    if (!Font_Exists(a.I(0))) return Error_Report("trying to get texture from non-existing font", false);
    double uvs[4];
    EntryUVs(Font_Get(a.I(0))->GetTexture(), uvs);
    Value_SetRealArray(result, uvs, 4);
}

BUILTIN(F_TextureExists)
{
    A a(args, argc, 1);
    // This takes the raw handle, not SlotArg, since Texture_Exists does its own range check on the
    // full-width id and answers for live slots only.
    Value_SetReal(result, Texture_Exists(HandleArg(a, 0)) ? 1 : 0);
}
// The result is the fraction of the texture the image fills, not a pixel count: an image 100 wide
// in a texture 128 wide gives 0.78125. A handle that names no live slot gives 1.
BUILTIN(F_TextureGetWidth) { A a(args, argc, 1); Value_SetReal(result, Texture_GetUVWidth(SlotArg(a, 0))); }
BUILTIN(F_TextureGetHeight) { A a(args, argc, 1); Value_SetReal(result, Texture_GetUVHeight(SlotArg(a, 0))); }
BUILTIN(F_TextureSetInterpolation) { A a(args, argc, 1); GR_SetTextureInterpolation(a.B(0)); }
BUILTIN(F_TextureSetInterpolationExt)
{
    A a(args, argc, 2);
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295 and fails like
    // 8 does. A rejected index is ignored without a report.
    if (uint32_t(a.I(0)) <= 7) GR_SetTextureInterpolationExt(a.I(0), a.B(1));
}
BUILTIN(F_TextureSetRepeat) { A a(args, argc, 1); GR_SetTextureRepeat(a.B(0)); }
BUILTIN(F_TextureSetRepeatExt)
{
    A a(args, argc, 2);
    if (uint32_t(a.I(0)) <= 7) GR_SetTextureRepeatExt(a.I(0), a.B(1));
}
BUILTIN(F_TextureSetBlending) { A a(args, argc, 1); GR_SetTextureBlending(a.B(0)); }
// A page-entry handle becomes -1 here, finds no texture and so preloads nothing.
BUILTIN(F_TexturePreload) { A a(args, argc, 1); Texture_Preload(SlotArg(a, 0)); }
// The priority is cast to unsigned further down, so a negative number ends up as a very large one.
BUILTIN(F_TextureSetPriority) { A a(args, argc, 2); Texture_SetPriority(SlotArg(a, 0), a.I(1)); }

// The number in each row equals the count its function hands to ArgReader; keep the two in step
// when a parameter is added.
const BuiltinRow kTextureBuiltins[] = {
    {"sprite_get_texture", F_SpriteGetTexture, 2, false},
    {"background_get_texture", F_BackgroundGetTexture, 1, false},
    {"font_get_texture", F_FontGetTexture, 1, false},
    {"sprite_get_uvs", F_SpriteGetUVs, 2, false},
    {"background_get_uvs", F_BackgroundGetUVs, 1, false},
    {"font_get_uvs", F_FontGetUVs, 1, false},
    {"texture_exists", F_TextureExists, 1, false},
    {"texture_get_width", F_TextureGetWidth, 1, false},
    {"texture_get_height", F_TextureGetHeight, 1, false},
    {"texture_set_interpolation", F_TextureSetInterpolation, 1, false},
    {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2, false},
    {"texture_set_repeat", F_TextureSetRepeat, 1, false},
    {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2, false},
    {"texture_set_blending", F_TextureSetBlending, 1, false},
    {"texture_preload", F_TexturePreload, 1, false},
    {"texture_set_priority", F_TextureSetPriority, 2, false},
};

}  // namespace

void Texture_RegisterBuiltins() { Function_AddTable(kTextureBuiltins); }
