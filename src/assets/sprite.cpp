// The sprite table, the sprite record's life cycle, the SPRT chunk and the bounding box.
#include "assets/sprite.h"
#include "assets/skeleton_sprite.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "assets/bitmap32.h"
#include "assets/vector_sprite.h"
#include "core/constants.h"
#include "core/maths.h"
#include "core/name_index.h"
#include "graphics/texture_slots.h"
#include "world/game_data_reader.h"

namespace {

// A sprite's number is its position here, so a deleted sprite leaves a null slot rather than
// moving the later ones down. s_names runs parallel: code that grows or shrinks one table has to
// do the same to the other.
std::vector<CSprite*> s_sprites;
std::vector<char*> s_names;  // owned texts, null for an empty slot
// Serves Sprite_Find, which supplies the callback that lists the live slots. Code that changes a
// name, or which slots are filled, has to tell it through Changed() or Appended().
NameIndex s_index;

constexpr uint32_t kRecordHeaderBytes = 60;  // name .. frame count
// Frame sizes beyond what a texture-page entry can describe are not a sprite but a broken file.
constexpr int32_t kMaxFrameSide = kMaxSpriteFrameSide;

char* CopyName(const char* text)
{
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(n));
    memcpy(copy, text, n);
    return copy;
}

// Sets slot `index` (growing the table), taking the sprite and a copy of the name.
void PutInSlot(int32_t index, CSprite* sprite, const char* name)
{
    // Has to run before the tables grow, since afterwards the index can no longer equal the size.
    // Filling the slot just past the end adds one name; anything else may alter existing entries.
    if (size_t(index) == s_sprites.size() && sprite) s_index.Appended(name, index);
    else s_index.Changed();
    if (size_t(index) >= s_sprites.size()) {
        s_sprites.resize(size_t(index) + 1, nullptr);
        s_names.resize(size_t(index) + 1, nullptr);
    }
    // The old text goes before the new one is copied, so `name` must not point at this slot's
    // present name. A sprite already in the slot is not deleted here; the callers pass empty or
    // new slots.
    free(s_names[size_t(index)]);
    s_names[size_t(index)] = name ? CopyName(name) : nullptr;
    s_sprites[size_t(index)] = sprite;
    if (sprite) {
        sprite->index = index;
        // Borrowed from the table, not owned by the sprite. Growing s_names moves the pointers but
        // not the texts, so this stays valid until the slot's name is freed.
        sprite->name = s_names[size_t(index)];
    }
}

// The box of pixels whose alpha is not 0; the inverted box (width-1, height-1, 0, 0) for none.
SpriteBox OpaqueBounds(const CBitmap32* bitmap)
{
    BitmapBox b = bitmap->GetOpaqueBounds();
    return {b.left, b.top, b.right, b.bottom};
}

}  // namespace

// ---- The record ---------------------------------------------------------------------------------

CSprite::~CSprite() { Clear(); }

// Brings the sprite back to an empty 1 x 1 bitmap sprite; both the destructor and LoadFromChunk
// start from here. Page entries are deleted only if CreatePageEntries made them, because those
// from the chunk point into the game data, so ownsPageEntries must be reset after that test.
// Deleting the skeleton ends its lifetime token, which is how a CSkeletonInstance made from it
// learns that its data has gone.
void CSprite::Clear()
{
    delete skeleton;
    skeleton = nullptr;
    FreeVector();
    vectorFromChunk = false;
    if (ownsPageEntries)
        for (TexturePageEntry* e : pageEntries) delete e;
    pageEntries.clear();
    for (CBitmap32* b : frameBitmaps) delete b;
    frameBitmaps.clear();
    // Must come before the clear below, which would lose the slot numbers still to be freed.
    FreeTextures();
    ownTextures.clear();
    masks.clear();
    hasMasks = false;
    bboxMode = BBOX_AUTOMATIC;
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    frameCount = 0;
    width = height = 1;
    xOrigin = yOrigin = 0;
    collisionRadius = 0;
    precise = true;
    transparent = true;
    smooth = false;
    preload = true;
    ownsPageEntries = false;
    name = nullptr;
    index = 0;
    kind = SPRITE_BITMAP;
}

// Reads the fixed header, then branches on the frame count: -1 leads to a vector, skeleton or
// other kind, while zero or more leads to a table of page entries followed by masks.
// pageEntryOffsets must be sorted ascending for the binary search. After a false return the sprite
// may be half filled, so the caller deletes it.
bool CSprite::LoadFromChunk(GameDataReader& r, uint32_t record, uint64_t chunkEnd,
                            const std::vector<uint32_t>& pageEntryOffsets)
{
    Clear();
    // Summed in 64 bits so that a record offset near the top of the 32-bit range cannot wrap round
    // and pass the check.
    if (uint64_t(record) + kRecordHeaderBytes > chunkEnd)
        return r.Fail("sprite record at %u runs past the end of the chunk", record);
    width = r.I32(record + 4);
    height = r.I32(record + 8);
    if (width < 0 || height < 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        return r.Fail("sprite record at %u has a frame of %d x %d pixels", record, width, height);
    // The record stores the box as left, right, bottom, top, unlike the left, top, right, bottom
    // order of SpriteBox.
    bboxLeft = r.I32(record + 12);
    bboxRight = r.I32(record + 16);
    bboxBottom = r.I32(record + 20);
    bboxTop = r.I32(record + 24);
    transparent = r.I32(record + 28) != 0;
    smooth = r.I32(record + 32) != 0;
    preload = r.I32(record + 36) != 0;
    bboxMode = r.I32(record + 40);
    precise = r.I32(record + 44) != 0;
    xOrigin = r.I32(record + 48);
    yOrigin = r.I32(record + 52);
    int32_t frames = r.I32(record + 56);
    // Every sprite gets its cull circle now, masks or not: a sprite without one would vanish
    // as soon as its origin left the view.
    ComputeCollisionRadius();

    if (frames == -1) {
        if (uint64_t(record) + 72 > chunkEnd) return r.Fail("sprite record at %u runs past the end of the chunk", record);
        int32_t extended = r.I32(record + 64);
        if (extended == SPRITE_VECTOR) {
            const uint64_t block = uint64_t(record) + 72;
            // The artwork's own length is not known yet, so the loader is offered all bytes up to
            // the end of the chunk and reports what it used in bytesRead.
            const uint8_t* bytes = r.Bytes(block, chunkEnd - block);
            if (!bytes) return false;
            vectorFromChunk = true;
            std::string why;
            if (!LoadVector(bytes, chunkEnd - block, xOrigin, yOrigin, &why))
                return r.Fail("sprite record at %u: vector sprite: %s", record, why.c_str());
            // Sprite entries may name one record: each copy takes the artwork it read.
            return r.TakeCopy(vector->bytesRead) && !r.Failed();
        }
        if (extended == SPRITE_SKELETON) {
            const uint64_t block = uint64_t(record) + 72;
            if (block > chunkEnd) return r.Fail("sprite record at %u runs past the end of the chunk", record);
            uint8_t* bytes = r.Bytes(block, chunkEnd - block);
            // A null pointer is a failure only when bytes were asked for; an empty block goes on
            // to CreateFromData, which receives a length of 0.
            if (!bytes && chunkEnd > block) return false;
            skeleton = new CSkeletonSprite();
            std::string why;
            if (!skeleton->CreateFromData(bytes, chunkEnd - block, &why))
                return r.Fail("sprite record at %u: skeleton sprite: %s", record, why.c_str());
            kind = SPRITE_SKELETON;
            // Large enough that WrapFrame leaves ordinary frame numbers as they are: 500 %
            // 2147483647 is still 500. It also passes the frameCount tests that would treat 0 as
            // having nothing to show.
            frameCount = 0x7FFFFFFF;
            return !r.Failed();
        }
        // Any other kind keeps no frames.
        kind = extended;
        return !r.Failed();
    }
    if (frames < 0) return r.Fail("sprite record at %u has %d frames", record, frames);
    uint64_t entries = uint64_t(record) + kRecordHeaderBytes;
    // The mask count follows the frame table. With 3 frames and a record at 1000, the table starts
    // at 1060, the count is at 1072 and the mask bits begin at 1076.
    uint64_t maskCountAt = entries + uint64_t(frames) * 4;
    if (maskCountAt + 4 > chunkEnd) return r.Fail("sprite record at %u: %d frames run past the end of the chunk", record, frames);
    // Asked before the vector is sized, so a refused frame count allocates nothing.
    if (!r.TakeCopy(uint64_t(frames) * 4)) return false;
    pageEntries.assign(size_t(frames), nullptr);
    for (int32_t f = 0; f < frames; ++f) {
        uint32_t offset = r.U32(entries + uint64_t(f) * 4);
        // The frame stays in the count with a null entry, so the frames after it keep their
        // numbers.
        if (offset == 0) continue;
        if (!std::binary_search(pageEntryOffsets.begin(), pageEntryOffsets.end(), offset))
            return r.Fail("sprite record at %u: frame %d names %u, which is not a texture-page entry", record, f, offset);
        // The search above has shown that the offset is a real entry, which makes the cast valid.
        // The pointer refers to the game data itself, so ownsPageEntries stays false.
        pageEntries[size_t(f)] = reinterpret_cast<TexturePageEntry*>(r.Bytes(offset, sizeof(TexturePageEntry)));
        if (!pageEntries[size_t(f)]) return false;
    }
    frameCount = frames;

    int32_t maskCount = r.I32(maskCountAt);
    // One mask for the whole sprite or up to one per frame; a sprite with no frames may still
    // carry one.
    if (maskCount < 0 || maskCount > std::max(frames, 1))
        return r.Fail("sprite record at %u has %d masks for %d frames", record, maskCount, frames);
    if (maskCount == 0) return !r.Failed();
    // Rows are padded to whole bytes: a width of 10 takes 2 bytes, so a 10 x 4 mask takes 8.
    const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
    const uint64_t maskBytes = rowBytes * uint64_t(height);
    const uint64_t bitsAt = maskCountAt + 4;
    if (bitsAt + maskBytes * uint64_t(maskCount) > chunkEnd)
        return r.Fail("sprite record at %u: %d masks of %d x %d run past the end of the chunk", record, maskCount,
                      width, height);
    const uint8_t* bits = r.Bytes(bitsAt, maskBytes * uint64_t(maskCount));
    if (!bits && maskBytes > 0) return false;
    if (!r.TakeCopy(maskBytes * uint64_t(maskCount))) return false;
    masks.assign(size_t(maskCount), std::vector<uint8_t>(size_t(width) * size_t(height), 0));
    for (int32_t m = 0; m < maskCount; ++m) {
        const uint8_t* mask = bits + maskBytes * uint64_t(m);
        uint8_t* out = masks[size_t(m)].data();
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = mask + rowBytes * uint64_t(y);
            // Unpacks one bit per pixel into one byte of 0 or 1, the leftmost pixel being the
            // highest bit. For x = 10 this reads row[1] and shifts by 7 - 2 = 5.
            for (int32_t x = 0; x < width; ++x) out[size_t(y) * size_t(width) + size_t(x)] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    }
    hasMasks = true;
    return !r.Failed();
}

// Takes the distance from the origin to the farthest corner, rounded up. A 32 x 32 sprite with its
// origin at 16, 16 gives sqrt(512) = 22.6, so 23. The differences are 64-bit because the origin
// comes unchecked from the record and could overflow 32 bits.
void CSprite::ComputeCollisionRadius()
{
    const int64_t dxs[2] = {xOrigin, int64_t(width) - xOrigin};
    const int64_t dys[2] = {yOrigin, int64_t(height) - yOrigin};
    float largest = 0.0f;
    for (int64_t dx : dxs)
        for (int64_t dy : dys) {
            float sum = float(dx) * float(dx) + float(dy) * float(dy);
            largest = std::max(largest, std::ceil(std::sqrt(sum)));
        }
    // The constant rounds to 2^31 as a float, so values an int32_t cannot hold saturate before the
    // cast, which would be undefined for them.
    collisionRadius = largest >= 2147483647.0f ? INT32_MAX : int32_t(largest);
}

// Slots are set to -1 but kept in the vector, so a second call, such as the destructor's after
// Sprite_Free, frees nothing twice.
void CSprite::FreeTextures()
{
    for (int32_t& slot : ownTextures) {
        if (slot >= 0) Texture_Free(slot);
        slot = -1;
    }
}

// Run this before CreatePageEntries, which copies the slot numbers made here. Frames without a
// bitmap keep -1.
void CSprite::CreateTextures()
{
    FreeTextures();
    if (kind != SPRITE_BITMAP || HasSharedPageEntries()) return;
    ownTextures.assign(size_t(std::max(frameCount, 0)), -1);
    for (size_t f = 0; f < ownTextures.size() && f < frameBitmaps.size(); ++f) {
        ownTextures[f] = Texture_CreateFromBitmap(frameBitmaps[f]);
        if (preload && ownTextures[f] >= 0) Texture_Preload(ownTextures[f]);
    }
}

void CSprite::CreatePageEntries()
{
    if (HasSharedPageEntries()) return;
    if (ownsPageEntries)
        for (TexturePageEntry* e : pageEntries) delete e;
    pageEntries.clear();
    for (size_t f = 0; f < frameBitmaps.size(); ++f) {
        const CBitmap32* b = frameBitmaps[f];
        int16_t w = int16_t(b ? b->GetWidth() : 0), h = int16_t(b ? b->GetHeight() : 0);
        int32_t slot = f < ownTextures.size() ? ownTextures[f] : -1;
        // The entry covers the whole bitmap with no trimming. Masking keeps a missing texture
        // recognisable: -1 becomes 0xFFFF, which is -1 again as an int16_t.
        pageEntries.push_back(new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, int16_t(slot & 0xFFFF)});
    }
    ownsPageEntries = true;
}

// Negative frames count back from the end: with 4 frames, -1 gives 3 and 9 gives 1. frameCount
// must not be 0, as it is the divisor; GetTexture tests that first.
int32_t CSprite::WrapFrame(int32_t frame) const
{
    int32_t f = frame % frameCount;
    return f < 0 ? f + frameCount : f;
}

int64_t CSprite::GetTexture(int32_t frame) const
{
    if (kind == SPRITE_VECTOR || frameCount <= 0) return -1;
    int32_t f = WrapFrame(frame);
    if (HasSharedPageEntries()) return size_t(f) < pageEntries.size() ? TPageEntry_Handle(pageEntries[size_t(f)]) : -1;
    return size_t(f) < ownTextures.size() ? ownTextures[size_t(f)] : -1;
}

// The cull radius is refreshed even in manual mode, where the box itself is left alone. Otherwise
// the first case that applies decides: the full image, no frames, vector artwork, then the union
// of the frames' opaque pixels.
void CSprite::ComputeBoundingBox()
{
    ComputeCollisionRadius();
    if (bboxMode == BBOX_MANUAL) return;
    if (!transparent || bboxMode == BBOX_FULL_IMAGE) {
        bboxLeft = bboxTop = 0;
        bboxRight = width - 1;
        bboxBottom = height - 1;
        return;
    }
    if (frameCount == 0) {
        bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
        return;
    }
    // A vector sprite has no frame bitmaps: its box is the artwork's overall bounds.
    if (kind == SPRITE_VECTOR && vector) {
        // Truncated; bounds no box can hold (the data is outside input) saturate, NaN gives 0.
        bboxLeft = Math_TruncSaturated(vector->bounds[0]);
        bboxTop = Math_TruncSaturated(vector->bounds[2]);
        bboxRight = Math_TruncSaturated(vector->bounds[1]);
        bboxBottom = Math_TruncSaturated(vector->bounds[3]);
        return;
    }
    // Starts inverted so that the first frame's box replaces it. For 16 x 16, {15, 15, 0, 0}
    // joined with {3, 4, 10, 12} and {5, 2, 8, 9} gives {3, 2, 10, 12}; without opaque pixels it
    // stays inverted.
    SpriteBox box{width - 1, height - 1, 0, 0};
    for (const CBitmap32* b : frameBitmaps) {
        if (!b || !b->IsValid()) continue;
        SpriteBox o = OpaqueBounds(b);
        box = {std::min(box.left, o.left), std::min(box.top, o.top), std::max(box.right, o.right),
               std::max(box.bottom, o.bottom)};
    }
    bboxLeft = box.left;
    bboxTop = box.top;
    bboxRight = box.right;
    bboxBottom = box.bottom;
}

void CSprite::SetBBoxMode(int32_t mode)
{
    // The unsigned cast rejects negative modes along with those above 2. Switching to manual keeps
    // the present box as the starting point.
    if (uint32_t(mode) > 2 || mode == bboxMode) return;
    bboxMode = mode;
    ComputeBoundingBox();
}

// Ignored outside manual mode, so SetBBoxMode has to be called first.
void CSprite::SetBBox(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (bboxMode != BBOX_MANUAL) return;
    bboxLeft = left;
    bboxTop = top;
    bboxRight = right;
    bboxBottom = bottom;
}

// Unlike GetTexture this does not wrap: a frame out of range gets the default box. Page entries
// take precedence, so once CreatePageEntries has run, a bitmap frame is answered from its entry
// and not from its pixels.
SpriteBox CSprite::GetFrameBounds(int32_t frame) const
{
    if (frame < 0 || frame >= frameCount) return {};
    if (!pageEntries.empty()) {
        const TexturePageEntry* e = size_t(frame) < pageEntries.size() ? pageEntries[size_t(frame)] : nullptr;
        if (!e) return {};
        return {e->targetX, e->targetY, e->targetX + e->sourceWidth, e->targetY + e->sourceHeight};
    }
    if (kind == SPRITE_BITMAP && size_t(frame) < frameBitmaps.size() && frameBitmaps[size_t(frame)] &&
        frameBitmaps[size_t(frame)]->IsValid())
        return OpaqueBounds(frameBitmaps[size_t(frame)]);
    // A vector frame's own bounds (left, right, top, bottom), truncated as the automatic box is.
    if (kind == SPRITE_VECTOR && vector && size_t(frame) < vector->frames.size()) {
        const float* b = vector->frames[size_t(frame)].bounds;
        return {Math_TruncSaturated(b[0]), Math_TruncSaturated(b[2]), Math_TruncSaturated(b[1]),
                Math_TruncSaturated(b[3])};
    }
    return {};
}

// Rounds down, not towards zero: 2.9 gives 2 and -0.5 gives -1.
int32_t Sprite_FrameOfImage(float imageIndex)
{
    float f = std::floor(imageIndex);
    // Written as a negated comparison so that NaN lands here too and gives 0, while values too low
    // for an int32_t give INT32_MIN.
    if (!(f > -2147483648.0f)) return f != f ? 0 : INT32_MIN;
    return f >= 2147483648.0f ? INT32_MAX : int32_t(f);
}

// ---- The table ----------------------------------------------------------------------------------

void Sprite_DeleteAll()
{
    // The names are left in place; the callers here pair this with FreeNames to empty both tables.
    for (CSprite* sprite : s_sprites) delete sprite;
    s_sprites.clear();
    s_index.Changed();
}

// Sprites still alive keep pointers to these texts, so they must be deleted or have their name
// reset, as Sprite_Free does.
static void FreeNames()
{
    for (char* name : s_names) free(name);
    s_names.clear();
    s_index.Changed();
}

void Sprite_Init()
{
    Sprite_DeleteAll();
    FreeNames();
    Constant_SetAssetLookup(ASSET_SPRITE, Sprite_Find);
}

void Sprite_Free()
{
    FreeNames();
    for (CSprite* sprite : s_sprites)
        if (sprite) {
            sprite->FreeTextures();
            sprite->name = nullptr;
        }
    Sprite_DeleteAll();
}

// The old table survives if the list header or its count cannot be read, but is gone once the loop
// starts. When a record fails, that sprite is deleted and those before it stay in the table.
bool Sprite_Load(GameDataReader& r, uint32_t body, uint32_t length)
{
    const uint64_t end = uint64_t(body) + length;
    int32_t count = r.ListCount(body, 4, end);
    if (r.Failed()) return false;
    const std::vector<uint32_t> entries = TPAG_EntryOffsets(r);
    Sprite_DeleteAll();
    FreeNames();
    s_sprites.assign(size_t(count), nullptr);
    s_names.assign(size_t(count), nullptr);
    s_index.Changed();
    for (int32_t i = 0; i < count; ++i) {
        uint32_t record = r.ListEntry(body, i);
        // An entry of 0 is an empty slot, kept so that later sprites hold the numbers the game
        // data refers to.
        if (record == 0) continue;
        if (record < body) return r.Fail("sprite %d: its record at %u lies outside the chunk", i, record);
        auto* sprite = new CSprite;
        // The name offset is read only after LoadFromChunk has checked that the header fits in the
        // chunk.
        const char* name = sprite->LoadFromChunk(r, record, end, entries) ? r.String(r.U32(record)) : nullptr;
        if (!name || !r.TakeText(name)) {
            delete sprite;
            // Keeps the more precise message when the reader has already recorded a failure.
            if (!r.Failed()) r.Fail("sprite %d has no name", i);
            return false;
        }
        PutInSlot(i, sprite, name);
    }
    Constant_SetAssetLookup(ASSET_SPRITE, Sprite_Find);
    return true;
}

// Textures come first because the page entries store their slot numbers.
void Sprite_InitTextures()
{
    for (CSprite* sprite : s_sprites)
        if (sprite) {
            sprite->CreateTextures();
            sprite->CreatePageEntries();
        }
}

int32_t Sprite_Count() { return int32_t(s_sprites.size()); }

// Any index is accepted; a null result covers both out-of-range numbers and empty slots. Other
// functions rely on this check before indexing s_names.
CSprite* Sprite_Get(int32_t index)
{
    return index >= 0 && size_t(index) < s_sprites.size() ? s_sprites[size_t(index)] : nullptr;
}

bool Sprite_Exists(int32_t index) { return Sprite_Get(index) != nullptr; }

const char* Sprite_GetName(int32_t index)
{
    if (!Sprite_Exists(index) || !s_names[size_t(index)]) return "<undefined>";
    return s_names[size_t(index)];
}

int32_t Sprite_Find(const char* name)
{
    // A live slot must have a name by the time the callback runs; Sprite_EnsureSlot gets one
    // through Sprite_Rename before it returns.
    return s_index.Find(name, s_sprites.size(), [](NameIndex& index) {
        for (size_t i = 0; i < s_sprites.size(); ++i)
            if (s_sprites[i]) index.Put(s_names[i], int32_t(i));
    });
}

// The table takes ownership of the sprite and appends it, without reusing empty slots. A null name
// is made from the number, so slot 12 becomes "__newsprite12".
int32_t Sprite_Add(CSprite* sprite, const char* name)
{
    int32_t index = int32_t(s_sprites.size());
    char generated[32];
    if (!name) {
        snprintf(generated, sizeof generated, "__newsprite%d", index);
        name = generated;
    }
    PutInSlot(index, sprite, name);
    return index;
}

int32_t Sprite_AddEmpty() { return Sprite_Add(new CSprite, nullptr); }

// Undoes a Sprite_Add. Any index but the last is ignored, since removing it would renumber the
// sprites after it.
void Sprite_DropLast(int32_t index)
{
    if (index < 0 || size_t(index) + 1 != s_sprites.size()) return;
    delete s_sprites.back();
    free(s_names.back());
    s_sprites.pop_back();
    s_names.pop_back();
    s_index.Changed();
}

// Fills an empty slot but never grows the table. A sprite already there is returned with its
// contents, not cleared.
CSprite* Sprite_EnsureSlot(int32_t index)
{
    if (index < 0 || size_t(index) >= s_sprites.size()) return nullptr;
    CSprite* sprite = s_sprites[size_t(index)];
    if (!sprite) {
        sprite = new CSprite;
        s_sprites[size_t(index)] = sprite;
        s_index.Changed();
    }
    Sprite_Rename(index);
    return sprite;
}

// Besides naming a nameless slot, this restores the index and name that CSprite::Clear resets, so
// call it after clearing a sprite that stays in the table.
void Sprite_Rename(int32_t index)
{
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) return;
    if (!s_names[size_t(index)]) {
        char generated[32];
        snprintf(generated, sizeof generated, "__newsprite%d", index);
        s_names[size_t(index)] = CopyName(generated);
        s_index.Changed();
    }
    sprite->index = index;
    sprite->name = s_names[size_t(index)];
}

// The slot stays behind empty, so the other sprites keep their numbers and Sprite_EnsureSlot can
// fill it again.
bool Sprite_Delete(int32_t index)
{
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) return false;
    sprite->Clear();
    delete sprite;
    free(s_names[size_t(index)]);
    s_sprites[size_t(index)] = nullptr;
    s_names[size_t(index)] = nullptr;
    s_index.Changed();
    return true;
}
