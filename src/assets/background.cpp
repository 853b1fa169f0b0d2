/*
 * Keeps a table of backgrounds and draws each one either from an entry on a texture page or from a
 * bitmap and texture slot of its own. Background_Load rebuilds the table from the game data; later
 * calls append, copy, assign or delete slots without moving the others. The object and name lists
 * run in parallel by index, and an edit to them has to be reported to the name index. Code that
 * changes a bitmap ends in CreateTexture, which remakes the slot. Drawing looks at pageEntry
 * first, so a background given its own bitmap must have a null pageEntry.
 */
#include "assets/background.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "assets/bitmap.h"
#include "assets/bitmap32.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/memory.h"
#include "core/name_index.h"
#include "graphics/d3d_texture.h"
#include "graphics/image_decode.h"
#include "graphics/readback.h"
#include "world/game_data_reader.h"
#include "world/room_draw.h"

namespace {

// Owns the objects. A null element is an empty slot, kept so that the indices after it do not
// shift.
std::vector<CBackground*> s_backgrounds;
std::vector<std::string> s_names;
NameIndex s_index;

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

TexturePageEntry* Entry(const CBackground& b) { return b.pageEntry; }

}  // namespace

CBackground::~CBackground()
{
    ReleaseTexture();
    delete bitmap;
}

void CBackground::Clear()
{
    ReleaseTexture();
    delete bitmap;
    bitmap = nullptr;
    pageEntry = nullptr;
    width = height = 0;
    transparent = smooth = preload = false;
}

void CBackground::CreateTexture()
{
    ReleaseTexture();
    textureSlot = Texture_CreateFromBitmap(bitmap);
    if (textureSlot >= 0 && preload) Texture_Preload(textureSlot);
}

void CBackground::ReleaseTexture()
{
    if (textureSlot >= 0) Texture_Free(textureSlot);
    textureSlot = -1;
}

TextureId CBackground::GetTexture() const
{
    if (pageEntry) return TPageEntry_Handle(pageEntry);
    return textureSlot;
}

void CBackground::Assign(const CBackground& source)
{
    // Clear() below would free the bitmap about to be copied if source were this background.
    if (&source == this) return;
    Clear();
    width = source.width;
    height = source.height;
    transparent = source.transparent;
    smooth = source.smooth;
    preload = source.preload;
    // The page entry is shared by pointer, while the bitmap is copied into a new object because
    // each background deletes its own.
    pageEntry = source.pageEntry;
    if (source.bitmap) bitmap = new CBitmap32(*source.bitmap);
    CreateTexture();
}

void CBackground::CopyFromPage()
{
    // The background stays as it was on every early return here, since no field changes until the
    // canvas is complete.
    if (bitmap || !pageEntry) return;
    const TexturePageEntry* e = pageEntry;
    if (e->sourceWidth <= 0 || e->sourceHeight <= 0) return;
    // A trimmed entry keeps its place inside the full image, its border transparent, so the copy
    // draws where the page entry drew and at the background's own size. A full size no image can
    // hold (the game data says 32767 x 32767) leaves the copy drawing from the page.
    // An entry stored on its page at another size than drawn is copied as drawn.
    int32_t fullW = std::max<int32_t>(e->fullWidth, 1), fullH = std::max<int32_t>(e->fullHeight, 1);
    if (e->fullWidth <= 0 || e->fullHeight <= 0) TPageEntry_DrawnSize(e, &fullW, &fullH);
    if (int64_t(fullW) * fullH > kMaxImagePixels) return;
    int32_t left = std::max<int32_t>(e->targetX, 0), top = std::max<int32_t>(e->targetY, 0);
    std::vector<uint32_t> rows;
    int32_t w = 0, h = 0;
    // The space right of and below the offset is passed as the limit, and the copy loop relies on
    // w and h staying within it. With a 64 x 64 full size and offset 8, 4 that is 56 x 60.
    if (!TPageEntry_ReadDrawn(e, fullW - left, fullH - top, &rows, &w, &h)) return;
    std::vector<uint32_t> canvas(size_t(fullW) * size_t(fullH), 0);
    // Zero is a fully transparent pixel, so whatever the loop does not reach becomes the border.
    // In the 64-wide example, source pixel 0, 0 goes to canvas element 4 * 64 + 8 = 264.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            canvas[size_t(top + y) * size_t(fullW) + size_t(left + x)] = rows[size_t(y) * size_t(w) + size_t(x)];
    bitmap = new CBitmap32(canvas.data(), fullW, fullH);
    // Must be null before drawing can reach the new texture, since GetTexture() and the drawing
    // methods prefer the page entry.
    pageEntry = nullptr;
    CreateTexture();
}

void CBackground::CreateFromBitmap(const IBitmap* image, bool transparent_, bool smooth_, bool preload_, bool keepAlpha)
{
    Clear();
    transparent = transparent_;
    smooth = smooth_;
    preload = preload_;
    if (!image) return;
    width = image->GetWidth();
    height = image->GetHeight();
    int limit = GR_GetMaxTextureSize();
    // One side over the limit swaps the whole picture for a red one cut to the limit, with no
    // scaling: at a limit of 4096, a 5000 x 300 image becomes a red 4096 x 300 background.
    if (width > limit || height > limit) {
        g_TraceConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                               limit);
        width = std::min(width, limit);
        height = std::min(height, limit);
        // The engine colour 0xFF0000 swapped on its way through the TBitmap: opaque red.
        std::unique_ptr<TBitmap> red(CBitmap32(width, height, 0xFFFF0000u).ToTBitmap());
        bitmap = new CBitmap32(red.get(), transparent, smooth, keepAlpha);
    } else {
        bitmap = new CBitmap32(image, transparent, smooth, keepAlpha);
    }
    CreateTexture();
}

void CBackground::CreateColour(int32_t w, int32_t h, uint32_t colour, bool preload_)
{
    Clear();
    preload = preload_;
    width = w;
    height = h;
    bitmap = new CBitmap32(w, h, colour);
    CreateTexture();
}

void CBackground::CreateGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind, bool preload_)
{
    Clear();
    preload = preload_;
    width = w;
    height = h;
    bitmap = new CBitmap32(w, h, colour1, colour2, kind);
    CreateTexture();
}

void CBackground::SetAlphaFrom(const CBackground& source)
{
    // A game-data background has no bitmap until CopyFromPage() gives it one, so it is turned away
    // on either side.
    if (!bitmap || !source.bitmap) {
        g_TraceConsole->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    bitmap->SetAlphaFrom(*source.bitmap);
    CreateTexture();
}

// Sniffs the format, decodes to 32-bit pixels and wraps them in a TBitmap for CreateFromBitmap().
// The background is touched only after decoding has worked, so a failure here keeps its bitmap,
// flags and size.
bool CBackground::LoadFromMemory(const char* name, const uint8_t* bytes, size_t size, bool transparent_, bool smooth_,
                                 bool preload_, bool keepAlpha)
{
    DecodedImage image;
    bool decoded = false;
    switch (Image_Sniff(bytes, size)) {
    case IMAGE_JPG: decoded = ReadJPEG(bytes, size, &image); break;
    case IMAGE_GIF: decoded = ReadGIF(bytes, size, &image); break;
    case IMAGE_PNG: decoded = ReadPNG(bytes, size, &image); break;
    default: break;
    }
    std::unique_ptr<BitmapLoader> loader(
        decoded ? BitmapLoader_Create(reinterpret_cast<const uint32_t*>(image.bgra.data()), image.width, image.height)
                : nullptr);
    // Null for an unknown format, a failed decode, or a size BitmapLoader_Create() refuses (zero,
    // or more than kMaxImagePixels pixels).
    if (!loader) {
        g_TraceConsole->Output("Failed to decode background data in %s\n", name ? name : "");
        return false;
    }
    std::unique_ptr<IBitmap> first(loader->CreateBitmap(0));
    CreateFromBitmap(first.get(), transparent_, smooth_, preload_, keepAlpha);
    return true;
}

bool CBackground::Draw(float x, float y) const
{
    if (TexturePageEntry* e = Entry(*this)) return TPage_Draw(e, x, y);
    return Texture_Draw(textureSlot, x, y);
}

bool CBackground::DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) const
{
    float radians = angle * kDegreesToRadians;
    if (TexturePageEntry* e = Entry(*this)) return TPage_DrawExt(e, 0, 0, x, y, xscale, yscale, radians, colour, alpha);
    return Texture_DrawExt(textureSlot, 0, 0, x, y, xscale, yscale, radians, colour, alpha);
}

bool CBackground::DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha) const
{
    // Written as !(w > 0) so that NaN is refused along with zero and negative sizes; the width and
    // height tests keep the divisions below from dividing by zero.
    if (!(w > 0) || !(h > 0) || width <= 0 || height <= 0) return false;
    float xscale = w / float(width), yscale = h / float(height);
    if (TexturePageEntry* e = Entry(*this)) return TPage_DrawExt(e, 0, 0, x, y, xscale, yscale, 0, colour, alpha);
    return Texture_DrawExt(textureSlot, 0, 0, x, y, xscale, yscale, 0, colour, alpha);
}

bool CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                           uint32_t colour, float alpha) const
{
    if (TexturePageEntry* e = Entry(*this))
        return TPage_DrawPart(e, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha);
    return Texture_DrawPart(textureSlot, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha);
}

bool CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                              float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const
{
    float radians = angle * kDegreesToRadians;
    if (TexturePageEntry* e = Entry(*this))
        return TPage_DrawGeneral(e, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
    return Texture_DrawGeneral(textureSlot, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
}

bool CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool htile, bool vtile, float areaLeft,
                            float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) const
{
    if (TexturePageEntry* e = Entry(*this))
        return TPage_DrawTiled(e, 0, 0, x, y, xscale, yscale, htile, vtile, colour, alpha);
    return Texture_DrawTiled(textureSlot, 0, 0, x, y, xscale, yscale, htile, vtile, areaLeft, areaTop, areaWidth,
                             areaHeight, colour, alpha);
}

// ---------------------------------------------------------------------------------------------
// The table

void Background_Init()
{
    // Background_Load() and Background_Free() also come through here, so an earlier table is
    // deleted before its pointers are dropped.
    for (CBackground* b : s_backgrounds) delete b;
    s_backgrounds.clear();
    s_names.clear();
    s_index.Changed();
    Constant_SetAssetLookup(ASSET_BACKGROUND, Background_Find);
}

// Returning early on bad data leaves the slots read so far in the table, where the next
// Background_Init() frees them.
bool Background_Load(GameDataReader& r, uint32_t body, uint32_t length)
{
    Background_Init();
    uint64_t end = uint64_t(body) + length;
    int32_t count = r.ListCount(body, 4, end);
    if (r.Failed()) return false;
    // Must be in ascending order for the binary search below.
    std::vector<uint32_t> entries = TPAG_EntryOffsets(r);
    s_backgrounds.assign(size_t(count), nullptr);
    s_names.assign(size_t(count), std::string());
    s_index.Changed();
    for (int32_t i = 0; i < count; ++i) {
        uint32_t record = r.ListEntry(body, i);
        if (record == 0) continue;
        // Five 4-byte fields: the name offset, transparent, smooth, preload and the page entry
        // offset, at 0, 4, 8, 12 and 16.
        if (!r.Check(record, 20)) return r.Fail("background %d: its record lies outside the game data", int(i));
        const char* name = r.String(r.U32(record));
        if (!name) return r.Fail("background %d has no name", int(i));
        if (!r.TakeText(name)) return false;
        auto* b = new CBackground();
        // Stored before the remaining checks so that the table owns it if one of them fails.
        s_backgrounds[size_t(i)] = b;
        s_names[size_t(i)] = name;
        s_index.Changed();
        b->transparent = r.I32(uint64_t(record) + 4) != 0;
        b->smooth = r.I32(uint64_t(record) + 8) != 0;
        b->preload = r.I32(uint64_t(record) + 12) != 0;
        uint32_t entry = r.U32(uint64_t(record) + 16);
        if (entry == 0) continue;
        // An offset inside the data could still land in the middle of an entry and be read as one,
        // so membership in the list is tested, not just the range.
        if (!std::binary_search(entries.begin(), entries.end(), entry))
            return r.Fail("background %d: offset %u is not a texture-page entry", int(i), entry);
        b->pageEntry = reinterpret_cast<TexturePageEntry*>(r.Bytes(entry, sizeof(TexturePageEntry)));
        if (!b->pageEntry) return false;
        if (b->pageEntry->fullWidth < 0 || b->pageEntry->fullHeight < 0)
            return r.Fail("background %d has a negative size", int(i));
        b->width = b->pageEntry->fullWidth;
        b->height = b->pageEntry->fullHeight;
    }
    // Reports a failure the reader has recorded without the loop returning for it.
    return !r.Failed();
}

void Background_InitTextures()
{
    for (CBackground* b : s_backgrounds)
        if (b) b->CreateTexture();
}

int32_t Background_Count()
{
    return int32_t(s_backgrounds.size());
}

bool Background_Exists(int32_t index)
{
    return Background_Get(index) != nullptr;
}

CBackground* Background_Get(int32_t index)
{
    if (index < 0 || size_t(index) >= s_backgrounds.size()) return nullptr;
    return s_backgrounds[size_t(index)];
}

// The pointer belongs to s_names and can go stale when a background is added, deleted or loaded.
const char* Background_GetName(int32_t index)
{
    if (!Background_Get(index)) return "<undefined>";
    return s_names[size_t(index)].c_str();
}

int32_t Background_Find(const char* name)
{
    // The callback offers the name of each filled slot; empty slots are passed over so that their
    // blank names are not entered.
    return s_index.Find(name, s_backgrounds.size(), [](NameIndex& index) {
        for (size_t i = 0; i < s_backgrounds.size(); ++i)
            if (s_backgrounds[i]) index.Put(s_names[i].c_str(), int32_t(i));
    });
}

// Takes a new index at the end even when deleted slots are free: with 12 slots in the table, the
// new one is 12, named "__newbackground12".
int32_t Background_AddEmpty()
{
    int32_t index = int32_t(s_backgrounds.size());
    s_backgrounds.push_back(new CBackground());
    s_names.push_back("__newbackground" + std::to_string(index));
    s_index.Appended(s_names.back().c_str(), index);
    return index;
}

CBackground* Background_EnsureSlot(int32_t index)
{
    if (index < 0 || size_t(index) >= s_backgrounds.size()) return nullptr;
    if (!s_backgrounds[size_t(index)]) {
        s_backgrounds[size_t(index)] = new CBackground();
        s_index.Changed();
    }
    return s_backgrounds[size_t(index)];
}

// Empties the slot without removing it, so other backgrounds keep their indices; deleting the same
// index again returns false.
bool Background_Delete(int32_t index)
{
    if (!Background_Get(index)) return false;
    delete s_backgrounds[size_t(index)];
    s_backgrounds[size_t(index)] = nullptr;
    s_names[size_t(index)].clear();
    s_index.Changed();
    return true;
}

int32_t Background_Duplicate(int32_t index)
{
    CBackground* source = Background_Get(index);
    if (!source) return -1;
    // source stays valid although this may move the vector's storage, because the vector holds
    // pointers.
    int32_t copy = Background_AddEmpty();
    CBackground* b = s_backgrounds[size_t(copy)];
    b->Assign(*source);
    // Assign() shares a game-data source's page entry; this step turns it into a bitmap the copy
    // can change by itself. It does nothing when a bitmap was copied.
    b->CopyFromPage();
    return copy;
}

// Unlike Background_Duplicate(), this leaves a game-data source and its target sharing one page
// entry, and the target's name is not changed.
bool Background_Assign(int32_t index, int32_t source)
{
    CBackground* from = Background_Get(source);
    if (!from || index < 0 || size_t(index) >= s_backgrounds.size()) return false;
    if (!s_backgrounds[size_t(index)]) {
        s_backgrounds[size_t(index)] = new CBackground();
        s_index.Changed();
    }
    s_backgrounds[size_t(index)]->Assign(*from);
    return true;
}

void Background_Free()
{
    Background_Init();
}

// ---------------------------------------------------------------------------------------------
// The room draw pass

namespace {

// Returns whether the background exists; the drawer's own result is dropped.
bool DrawRoomBackground(int index, float x, float y, float xscale, float yscale, bool htile, bool vtile,
                        const IntRect& area, uint32_t blend, float alpha)
{
    CBackground* b = Background_Get(index);
    if (!b) return false;
    // A view as wide as the int range gives an area whose extent only 64 bits hold.
    b->DrawTiled(x, y, xscale, yscale, htile, vtile, float(area.left), float(area.top),
                 float(int64_t(area.right) - area.left), float(int64_t(area.bottom) - area.top), blend, alpha);
    return true;
}

bool DrawRoomTile(int index, int left, int top, int width, int height, float x, float y, float xscale, float yscale,
                  uint32_t blend, float alpha)
{
    CBackground* b = Background_Get(index);
    if (!b) return false;
    b->DrawPart(float(left), float(top), float(width), float(height), x, y, xscale, yscale, blend, alpha);
    return true;
}

}  // namespace

void Background_InstallRoomDrawing()
{
    g_RoomDrawServices.drawBackground = DrawRoomBackground;
    g_RoomDrawServices.drawBackgroundPart = DrawRoomTile;
}
