// Sprites made at run time: from image files and URLs, from the screen or a surface, and by
// duplicating, assigning, merging and deleting sprites of the table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include "assets/bitmap.h"
#include "assets/bitmap32.h"
#include "assets/image_files.h"
#include "assets/skeleton_sprite.h"
#include "assets/sprite.h"
#include "core/console.h"
#include "core/ds_map.h"
#include "core/memory.h"
#include "files/http.h"
#include "graphics/image_decode.h"
#include "graphics/readback.h"
#include "graphics/texture_slots.h"
#include "world/error_report.h"

namespace {

// Builds sprites while the program runs and edits the ones already in the table. The Sprite_
// functions check the name and index, then find or add a slot and hand the work to a CSprite
// method. Image files pass through LoadFromFile, LoadFromMemory and LoadFromPixels to LoadStrip,
// which cuts the picture into frames; URLs reach LoadFromMemory later, from the reply callback.
// The bitmaps in frameBitmaps are the editable form of a sprite, and textures, page entries,
// bounding box and masks are derived from them, so an edit ends by rebuilding what depends on the
// pixels.
enum SpriteUrlFlags : int32_t { URL_PRECISE = 1, URL_TRANSPARENT = 2, URL_SMOOTH = 4, URL_PRELOAD = 8 };

// Carries the arguments of the original call across the wait for the reply. The sprite is kept as
// an index, not a pointer, because the table may change before the reply comes.
struct SpriteUrlPayload {
    int32_t index, frames, xorigin, yorigin, flags;
};

bool EndsWithNoCase(const char* name, const char* suffix)
{
    // The length test comes first because `name + n - k` would point before the string for a short
    // name: "a.js" has 4 characters against the 5 of ".json".
    size_t n = strlen(name), k = strlen(suffix);
    return n >= k && strcasecmp(name + n - k, suffix) == 0;
}

// Decodes a URL reply into the sprite slot the request names; the image-loaded event either way.
int OnHttpLoaded(const char* url, int32_t httpStatus, bool failed, const uint8_t* bytes, size_t size, void* payload,
                 int32_t* map)
{
    const auto* p = static_cast<const SpriteUrlPayload*>(payload);
    bool decoded = false;
    // May be null if the slot was emptied while the request was running; the reply is then
    // reported as not decoded and nothing is loaded.
    CSprite* sprite = Sprite_Get(p->index);
    if (httpStatus == 200 && !failed && size > 0 && sprite) {
        bool transparent = p->flags & URL_TRANSPARENT;
        // A reply with status 200 can still be a text page, so the bytes must look like a known
        // image before the decoder gets them. The last argument keeps the image's own alpha just
        // when no background removal was asked for.
        decoded = Image_SniffKnown(bytes, size) &&
                  sprite->LoadFromMemory(bytes, size, p->frames, p->flags & URL_PRECISE, transparent,
                                         p->flags & URL_SMOOTH, p->xorigin, p->yorigin, !transparent);
        if (decoded) Sprite_Rename(p->index);
        else g_TraceConsole->Output("Failed to decode data in Sprite_Add %s\n", url);
    }
    *map = ImageLoaded_Map(url, p->index, httpStatus, decoded);
    return ASYNC_EVENT_IMAGE_LOADED;
}

// Starts the request and returns at once. The arguments go into a heap payload that outlives this
// call, handed over together with the function that deletes it.
int32_t StartUrl(int32_t index, const char* url, int32_t frames, bool precise, bool transparent, bool smooth,
                 bool preload, int32_t xorigin, int32_t yorigin)
{
    auto* payload = new SpriteUrlPayload{index, frames, xorigin, yorigin,
                                         (precise ? URL_PRECISE : 0) | (transparent ? URL_TRANSPARENT : 0) |
                                             (smooth ? URL_SMOOTH : 0) | (preload ? URL_PRELOAD : 0)};
    return Http_Get(url, OnHttpLoaded, [](void* p) { delete static_cast<SpriteUrlPayload*>(p); }, payload);
}

// The number of frames a strip of `imageWidth` columns is cut into. A frame is at least one
// column wide: a count past the image's width would only add frames of no pixels, as many as
// 2^31 of them, each with its bitmap, texture slot and mask.
int32_t StripFrames(int32_t frames, int32_t imageWidth)
{
    // With 64 columns a count of 0 gives 1 frame; with 4 columns a count of 10 gives 4. The result
    // is at least 1 even for an image of no width, so callers can divide by it.
    return std::min(std::max(frames, 1), std::max(imageWidth, 1));
}

// Frames from one decoded strip: the image becomes one bitmap (alpha kept, or opaque with the
// background removed and edges smoothed by the flags), cut into equal columns.
void LoadStrip(CSprite& s, const IBitmapLoader* loader, bool transparent, bool smooth, int32_t frames, bool keepAlpha)
{
    std::unique_ptr<IBitmap> image(loader ? loader->CreateBitmap(0) : nullptr);
    s.Clear();
    s.transparent = transparent;
    s.smooth = smooth;
    s.frameCount = frames;
    if (!image) {
        g_TraceConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return;
    }
    s.frameCount = StripFrames(frames, image->GetWidth());
    // Integer division: columns left over at the right edge belong to no frame. An image 100 wide
    // cut into 3 gives frames of 33, and column 99 is not used.
    s.width = image->GetWidth() / s.frameCount;
    s.height = image->GetHeight();
    CBitmap32 strip(image.get(), keepAlpha ? false : transparent, keepAlpha ? false : smooth, keepAlpha);
    for (int32_t f = 0; f < s.frameCount; ++f)
        s.frameBitmaps.push_back(new CBitmap32(strip, f * s.width, 0, s.width, s.height));
}

}  // namespace

// ---- CSprite ------------------------------------------------------------------------------------

void CSprite::RebuildFromBitmaps()
{
    // Expects frameCount, width, height and frameBitmaps to be final, since the masks are sized
    // from them. CreateMasks makes nothing while the page entries are shared, so the sprite's own
    // entries are created before it runs.
    CreateTextures();
    CreatePageEntries();
    ComputeBoundingBox();
    CreateMasks();
}

bool CSprite::LoadFromPixels(const uint32_t* pixels, int32_t w, int32_t h, int32_t frames, bool precise_,
                             bool transparent_, bool smooth_, int32_t xorigin, int32_t yorigin, bool keepAlpha)
{
    // A frame side past 16 bits would wrap in the frame's page entry and the frame never draw.
    if (h > kMaxSpriteFrameSide || w / StripFrames(frames, w) > kMaxSpriteFrameSide) return false;
    // The sprite is first changed below this point, so an image refused by the size test above
    // leaves the old frames in place.
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(pixels, w, h));
    LoadStrip(*this, loader.get(), transparent_, smooth_, frames, keepAlpha);
    xOrigin = xorigin;
    yOrigin = yorigin;
    bboxMode = BBOX_AUTOMATIC;
    preload = true;
    precise = precise_;
    RebuildFromBitmaps();
    return true;
}

bool CSprite::LoadFromMemory(const uint8_t* bytes, size_t size, int32_t frames, bool precise_, bool transparent_,
                             bool smooth_, int32_t xorigin, int32_t yorigin, bool keepAlpha)
{
    DecodedImage image;
    // Decoding goes into a local image first, so bytes that can't be decoded leave the sprite
    // untouched.
    if (!Image_DecodeBySignature(bytes, size, &image)) return false;
    // The decoded bytes are read as one 32-bit value per pixel, in blue, green, red, alpha order,
    // which puts alpha in the top byte on a little-endian machine. BuildMask takes it from there.
    return LoadFromPixels(reinterpret_cast<const uint32_t*>(image.bgra.data()), image.width, image.height, frames,
                          precise_, transparent_, smooth_, xorigin, yorigin, keepAlpha);
}

bool CSprite::LoadFromFile(const char* file, int32_t frames, bool precise_, bool transparent_, bool smooth_,
                           bool preload_, int32_t xorigin, int32_t yorigin, bool keepAlpha)
{
    (void)preload_;
    if (strlen(file) > 4 && EndsWithNoCase(file, ".json")) {
        auto* made = new CSkeletonSprite();
        made->CreateFromFile(file);
        // The sprite is cleared only once the skeleton proves valid, and then takes ownership of
        // it. A .json file that gives no valid skeleton is deleted and falls through to be tried
        // as an image.
        if (made->IsValid()) {
            Clear();
            skeleton = made;
            kind = SPRITE_SKELETON;
            frameCount = 0x7FFFFFFF;
            return true;
        }
        delete made;
    }
    int64_t size = 0;
    uint8_t* bytes = ImageFile_Read(file, &size);
    if (!bytes) return false;
    bool ok = LoadFromMemory(bytes, size_t(size), frames, precise_, transparent_, smooth_, xorigin, yorigin, keepAlpha);
    MemFree(bytes);
    return ok;
}

void CSprite::CreateFromBitmap(const IBitmap* image, bool precise_, bool transparent_, bool smooth_, bool preload_,
                               int32_t xorigin, int32_t yorigin, bool keepAlpha)
{
    Clear();
    transparent = transparent_;
    smooth = smooth_;
    preload = preload_;
    precise = precise_;
    xOrigin = xorigin;
    yOrigin = yorigin;
    // With no image the sprite stays cleared, holding just the settings and origin stored above.
    if (!image) return;
    frameCount = 1;
    width = image->GetWidth();
    height = image->GetHeight();
    frameBitmaps.push_back(new CBitmap32(image, transparent, smooth, keepAlpha));
    RebuildFromBitmaps();
}

void CSprite::AddFrameFromBitmap(const IBitmap* image, bool transparent_, bool smooth_, bool keepAlpha)
{
    if (!image) return;
    // The first frame sets the sprite's size; each later one is resized to it below, as all frames
    // share one width and height.
    if (frameCount == 0) {
        width = image->GetWidth();
        height = image->GetHeight();
    }
    // Frames shared with the texture pages have no bitmaps to keep: they become empty frames.
    if (HasSharedPageEntries()) pageEntries.clear();
    // Pads with null so the new bitmap lands at the index equal to the old frameCount. A sprite of
    // 3 frames with no bitmaps gets 3 nulls, and the new frame becomes number 3 of 4.
    frameBitmaps.resize(size_t(std::max(frameCount, 0)), nullptr);
    ++frameCount;
    auto* frame = new CBitmap32(image, transparent_, smooth_, keepAlpha);
    frame->Resize(width, height);
    frameBitmaps.push_back(frame);
    // Shared entries were dropped above without being freed, so this loop deletes only entries the
    // sprite owns. The flag is then reset to match the empty list before new entries are made.
    if (ownsPageEntries)
        for (TexturePageEntry* e : pageEntries) delete e;
    pageEntries.clear();
    ownsPageEntries = false;
    RebuildFromBitmaps();
}

void CSprite::Merge(const CSprite& source)
{
    if (frameCount == 0) {
        width = source.width;
        height = source.height;
    }
    // Having bitmaps is the test for "duplicated": a sprite drawn straight from the texture pages
    // has none, so there would be nothing to append to.
    if (frameBitmaps.empty()) {
        Error_Report("sprite_merge() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (source.frameBitmaps.empty()) {
        Error_Report("sprite_merge() requires the source sprite to have been duplicated", false);
        return;
    }
    // Copied first: the source may be this sprite.
    std::vector<CBitmap32*> added;
    for (const CBitmap32* b : source.frameBitmaps) {
        // A missing source frame becomes an empty bitmap instead of being skipped, which keeps the
        // numbering: merging 2 frames into 3 makes source frame 0 number 3 and source frame 1
        // number 4.
        auto* copy = b ? new CBitmap32(*b) : new CBitmap32();
        copy->Resize(width, height);
        added.push_back(copy);
    }
    frameBitmaps.resize(size_t(std::max(frameCount, 0)), nullptr);
    frameBitmaps.insert(frameBitmaps.end(), added.begin(), added.end());
    frameCount += int32_t(added.size());
    RebuildFromBitmaps();
}

void CSprite::SetAlphaFromSprite(const CSprite& source)
{
    if (source.frameCount <= 0) return;
    if (!ownsPageEntries) {
        Error_Report("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (!source.ownsPageEntries || source.frameBitmaps.empty()) {
        Error_Report("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated", false);
        return;
    }
    const int32_t sourceCount = int32_t(source.frameBitmaps.size());
    for (size_t f = 0; f < frameBitmaps.size(); ++f) {
        // Source frames repeat when there are fewer of them: 5 frames against a source of 2 take
        // alpha from 0, 1, 0, 1, 0. A pair with a missing bitmap on either side is skipped.
        const CBitmap32* from = source.frameBitmaps[f % size_t(sourceCount)];
        if (frameBitmaps[f] && from) frameBitmaps[f]->SetAlphaFrom(*from);
    }
    // Just the drawn side is refreshed; the bounding box and masks keep the shape they had before
    // the alpha changed.
    CreateTextures();
    CreatePageEntries();
}

void CSprite::Assign(const CSprite& source)
{
    // Assigning a sprite to itself must stop here, because Clear would destroy the frames about to
    // be copied.
    if (source.kind != SPRITE_BITMAP || &source == this) return;
    Clear();
    width = source.width;
    height = source.height;
    bboxLeft = source.bboxLeft;
    bboxTop = source.bboxTop;
    bboxRight = source.bboxRight;
    bboxBottom = source.bboxBottom;
    transparent = source.transparent;
    smooth = source.smooth;
    preload = source.preload;
    bboxMode = source.bboxMode;
    precise = source.precise;
    xOrigin = source.xOrigin;
    yOrigin = source.yOrigin;
    frameCount = source.frameCount;
    collisionRadius = source.collisionRadius;
    // Copies the pointers, not the entries, so both sprites then refer to the same ones. Bitmaps,
    // by contrast, are copied one by one, with null frames kept to hold their place.
    if (source.HasSharedPageEntries()) pageEntries = source.pageEntries;
    for (const CBitmap32* b : source.frameBitmaps) frameBitmaps.push_back(b ? new CBitmap32(*b) : nullptr);
    CreateTextures();
    if (!HasSharedPageEntries()) CreatePageEntries();
    CreateMasks();
}

bool CSprite::CopyFramesFromPages()
{
    // Works all or nothing: copies gather in a separate list, and the first frame that can't be
    // read frees them and returns false with frameBitmaps unchanged.
    if (kind != SPRITE_BITMAP) return false;
    std::vector<CBitmap32*> copies;
    auto fail = [&] {
        for (CBitmap32* b : copies) delete b;
        return false;
    };
    for (int32_t f = 0; f < frameCount; ++f) {
        const TexturePageEntry* e = size_t(f) < pageEntries.size() ? pageEntries[size_t(f)] : nullptr;
        if (!e) return fail();
        const int32_t fullW = std::max<int32_t>(e->fullWidth, 1), fullH = std::max<int32_t>(e->fullHeight, 1);
        // A frame no image can hold (the game data's entry says 32767 x 32767) is not copied:
        // its canvas alone would take gigabytes.
        if (int64_t(fullW) * fullH > kMaxImagePixels) return fail();
        std::vector<uint32_t> canvas(size_t(fullW) * size_t(fullH), 0);
        if (e->sourceWidth > 0 && e->sourceHeight > 0) {
            // The picture as drawn (an entry stored at another size is scaled to its drawn size).
            // Trimmed borders stay transparent; rows that would land outside the frame are dropped.
            std::vector<uint32_t> rows;
            int32_t w = 0, h = 0;
            // The limits are the room right of and below the target position: a frame 64 wide with
            // targetX 10 asks for at most 54 columns. The loop below therefore checks just for
            // negative positions.
            if (!TPageEntry_ReadDrawn(e, fullW - e->targetX, fullH - e->targetY, &rows, &w, &h)) return fail();
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    if (e->targetX + x >= 0 && e->targetY + y >= 0)
                        canvas[size_t(e->targetY + y) * size_t(fullW) + size_t(e->targetX + x)] =
                            rows[size_t(y) * size_t(w) + size_t(x)];
        }
        copies.push_back(new CBitmap32(canvas.data(), fullW, fullH));
    }
    // Old bitmaps are freed only now that each frame has been copied.
    for (CBitmap32* b : frameBitmaps) delete b;
    frameBitmaps = std::move(copies);
    return true;
}

// Returns a new copy that the caller must delete. The result is null for a frame out of range, a
// sprite of another kind, or a frame with no valid bitmap, which includes frames that live only on
// the texture pages.
CBitmap32* CSprite::GetFrameBitmap(int32_t frame) const
{
    if (frame < 0 || frame >= frameCount || kind != SPRITE_BITMAP || size_t(frame) >= frameBitmaps.size() ||
        !frameBitmaps[size_t(frame)] || !frameBitmaps[size_t(frame)]->IsValid())
        return nullptr;
    return new CBitmap32(*frameBitmaps[size_t(frame)]);
}

// ---- The table ----------------------------------------------------------------------------------

int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xorigin, int32_t yorigin)
{
    if (!name) return -1;
    if (Http_IsHttpUrl(name)) {
        // The slot is reserved now so the caller has an index to use at once; its frames come with
        // the reply. A failed download does not give the slot back, and the event reports the
        // outcome.
        int32_t index = Sprite_AddEmpty();
        StartUrl(index, name, frames, precise, transparent, smooth, preload, xorigin, yorigin);
        return index;
    }
    // Checked before a slot is added, so a missing file leaves the table as it was. A file that
    // exists but fails to load has its new slot dropped again below.
    if (!ImageFile_Exists(name)) return -1;
    int32_t index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Get(index);
    bool ok = EndsWithNoCase(name, ".zls")
                  ? sprite->LoadVectorFile(name, xorigin, yorigin)
                  : sprite->LoadFromFile(name, frames, precise, transparent, smooth, preload, xorigin, yorigin,
                                         !transparent);
    if (!ok) {
        Sprite_DropLast(index);
        return -1;
    }
    Sprite_Rename(index);
    return index;
}

int32_t Sprite_AddAlpha(const char* name, int32_t frames, bool precise, bool preload, int32_t xorigin, int32_t yorigin)
{
    if (!name || !ImageFile_Exists(name)) return -1;
    int32_t index = Sprite_AddEmpty();
    // Passing transparent as true together with keepAlpha leaves the image's alpha alone, since
    // LoadStrip then turns background removal off, yet still lets CreateMasks build masks, which
    // it refuses for sprites not marked transparent.
    if (!Sprite_Get(index)->LoadFromFile(name, frames, precise, true, false, preload, xorigin, yorigin, true)) {
        Sprite_DropLast(index);
        return -1;
    }
    Sprite_Rename(index);
    return index;
}

bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xorigin, int32_t yorigin)
{
    if (index < 0 || index >= Sprite_Count() || !name) return false;
    if (Http_IsHttpUrl(name)) {
        Sprite_EnsureSlot(index);
        StartUrl(index, name, frames, precise, transparent, smooth, preload, xorigin, yorigin);
        // False here means "not loaded yet", not failure: the request has started and the
        // image-loaded event tells how it ended. Until then the slot keeps its present contents.
        return false;
    }
    if (!ImageFile_Exists(name)) return false;
    CSprite* sprite = Sprite_EnsureSlot(index);
    bool ok = sprite->LoadFromFile(name, frames, precise, transparent, smooth, preload, xorigin, yorigin, !transparent);
    Sprite_Rename(index);
    return ok;
}

bool Sprite_ReplaceAlpha(int32_t index, const char* name, int32_t frames, bool precise, bool preload, int32_t xorigin,
                         int32_t yorigin)
{
    if (index < 0 || index >= Sprite_Count() || !name || !ImageFile_Exists(name)) return false;
    CSprite* sprite = Sprite_EnsureSlot(index);
    // Uses the same fixed flags as Sprite_AddAlpha. There is no URL branch, so the result is known
    // on return.
    bool ok = sprite->LoadFromFile(name, frames, precise, true, false, preload, xorigin, yorigin, true);
    Sprite_Rename(index);
    return ok;
}

int32_t Sprite_Duplicate(int32_t index)
{
    CSprite* source = Sprite_Get(index);
    if (!source) return -1;
    int32_t copy = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Get(copy);
    // The source is looked up again by index, so no pointer from before the table grew is relied
    // on.
    sprite->Assign(*Sprite_Get(index));
    // A copy still drawn from shared page entries has its pictures read back into bitmaps of its
    // own. This is what later lets sprite_merge() and the alpha function accept it. If the read
    // fails, the copy goes on using the shared entries.
    if (sprite->frameBitmaps.empty() && sprite->CopyFramesFromPages()) {
        // The shared entries belong to the game data: dropped, never freed.
        sprite->pageEntries.clear();
        sprite->ownsPageEntries = false;
        sprite->CreateTextures();
        sprite->CreatePageEntries();
    }
    Sprite_Rename(copy);
    return copy;
}

bool Sprite_Assign(int32_t index, int32_t source)
{
    CSprite* from = Sprite_Get(source);
    if (!from || index < 0 || index >= Sprite_Count()) return false;
    CSprite* to = Sprite_EnsureSlot(index);
    // Unlike Sprite_Duplicate, this does not read frames back from the pages: a target assigned
    // from a sprite with shared entries shares them too, has no bitmaps, and is refused by Merge.
    to->Assign(*from);
    Sprite_Rename(index);
    return true;
}
