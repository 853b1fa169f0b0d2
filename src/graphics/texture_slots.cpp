#include "graphics/texture_slots.h"
#include "assets/bitmap32.h"
#include "core/console.h"
#include "core/memory.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/draw.h"
#include "graphics/readback.h"
#include "graphics/surface.h"
#include "graphics/transform.h"
#include "world/game_data.h"
#include "world/game_data_reader.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

bool g_CornerIdEnabled = false;

namespace {

std::vector<TextureSlot*> s_slots;
// Every slot below this one is in use: the search for a free slot starts here, so that making
// many textures in a row (a sprite of tens of thousands of frames) does not rescan the table.
size_t s_firstFree = 0;
// Encoded images that Texture_Create copied; the texture may decode them again later.
std::vector<std::vector<uint8_t>> s_ownedImages;
std::vector<TexturePageEntry*> s_entries;
std::unordered_map<TexturePageEntry*, TextureId> s_entryHandles;

// The tag of an uncompressed page image, whose pixels follow its 16-byte header.
constexpr uint32_t kRawPageTag = 0x20574152;  // "RAW "

// Tiled drawing stops after a budget of tiles in one call: a tiny scale over a huge area would
// otherwise run for minutes. The budget holds a tile for every pixel of the viewport (a 1 x 1
// image tiled over the whole target), with at least kMinTiles and at most kMaxTiles.
constexpr int64_t kMinTiles = 1 << 20;
constexpr int64_t kMaxTiles = 1 << 24;

int64_t TileBudget()
{
    int64_t w = std::max(g_Transform.viewportW, 0) + 4, h = std::max(g_Transform.viewportH, 0) + 4;
    return std::clamp(w * h, kMinTiles, kMaxTiles);
}

TextureSlot* LiveSlot(int64_t id)
{
    if (id < 0 || id >= int64_t(s_slots.size())) return nullptr;
    TextureSlot* s = s_slots[size_t(id)];
    return s && s->inUse ? s : nullptr;
}

void TakeTextureSize(TextureSlot* s)
{
    if (s->texture) {
        s->invTextureWidth = 1.0f / float(s->texture->Width());
        s->invTextureHeight = 1.0f / float(s->texture->Height());
    } else {
        s->invTextureWidth = s->invTextureHeight = 1.0f;
    }
}

void OwnedImageFor(int slot, std::vector<uint8_t>&& bytes)
{
    if (s_ownedImages.size() <= size_t(slot)) s_ownedImages.resize(size_t(slot) + 1);
    s_ownedImages[size_t(slot)] = std::move(bytes);
}

uint32_t DrawAlphaARGB() { return uint32_t(g_DrawState.alpha) << 24 | 0xFFFFFF; }

uint32_t RoundedAlphaByte(float alpha)
{
    float a = std::nearbyint(alpha * 255.0f);
    if (!(a > 0.0f)) return 0;
    return a >= 255.0f ? 255u : uint32_t(a);
}

// Marks the corners of six vertices: red bit x 2 + blue bit = 0, 1, 2, 2, 3, 0.
void ApplyCornerIds(BatchVertex* v)
{
    static const uint32_t bits[6] = {0x000000, 0x000001, 0x010000, 0x010000, 0x010001, 0x000000};
    for (int i = 0; i < 6; ++i) v[i].colour = (v[i].colour & ~0x010001u) | bits[i];
}

struct Quad {
    float x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
    float uL, vT, uR, vB;
    uint32_t colour[4];
};

// The four corners of the box (L, T)-(R, B) relative to (x, y), turned by angle when it is at
// least the threshold.
void PlaceCorners(Quad& q, float L, float T, float R, float B, float x, float y, float angle, float threshold)
{
    const float px[4] = {L, R, R, L}, py[4] = {T, T, B, B};
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) {
            q.x[i] = x + px[i];
            q.y[i] = y + py[i];
        }
        return;
    }
    float s = std::sin(angle), c = std::cos(angle);
    for (int i = 0; i < 4; ++i) {
        q.x[i] = x + c * px[i] + s * py[i];
        q.y[i] = y - s * px[i] + c * py[i];
    }
}

void OneColour(Quad& q, uint32_t argb) { q.colour[0] = q.colour[1] = q.colour[2] = q.colour[3] = argb; }

bool WriteQuad(TextureSlot* slot, const Quad& q, bool cornerIds)
{
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, slot->texture, 24, 6));
    if (!v) return false;
    float z = g_Transform.depth;
    v[0] = {q.x[0], q.y[0], z, q.colour[0], q.uL, q.vT};
    v[1] = {q.x[1], q.y[1], z, q.colour[1], q.uR, q.vT};
    v[2] = {q.x[2], q.y[2], z, q.colour[2], q.uR, q.vB};
    v[3] = v[2];
    v[4] = {q.x[3], q.y[3], z, q.colour[3], q.uL, q.vB};
    v[5] = v[0];
    if (cornerIds && g_CornerIdEnabled) ApplyCornerIds(v);
    return true;
}

TextureSlot* EntrySlot(TexturePageEntry* e) { return e ? LiveSlot(e->texturePage) : nullptr; }

void EntryUV(const TexturePageEntry* e, const TextureSlot* s, Quad& q)
{
    q.uL = e->sourceX * s->invTextureWidth;
    q.vT = e->sourceY * s->invTextureHeight;
    q.uR = (e->sourceX + e->sourceWidth) * s->invTextureWidth;
    q.vB = (e->sourceY + e->sourceHeight) * s->invTextureHeight;
}

void FixZeroTargetSize(TexturePageEntry* e)
{
    if (e->targetWidth == 0) e->targetWidth = 1;
    if (e->targetHeight == 0) e->targetHeight = 1;
}

// Steps 1 to 4 shared by the part and general entry draws: the rectangle clipped to the
// trimmed image, the anchor moved by the trimmed border.
struct PartClip {
    float width, height, sourceLeft, sourceTop, x, y;
};
PartClip ClipPart(const TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, float angle)
{
    float s = std::sin(angle), c = std::cos(angle);
    PartClip p{width, height, 0, 0, x, y};
    if (e->targetX > left) {
        float d = e->targetX - left;
        p.width -= d;
        p.x += std::trunc(d * c * xscale);
        p.y -= std::trunc(d * s * yscale);
    } else {
        p.sourceLeft = left - e->targetX;
    }
    if (e->targetY > top) {
        float d = e->targetY - top;
        p.height -= d;
        p.x += std::trunc(d * s * xscale);
        p.y += std::trunc(d * c * yscale);
    } else {
        p.sourceTop = top - e->targetY;
    }
    // No further than the trimmed image goes from where the part starts in it: the texels past
    // its edge are the page's next entry.
    p.width = std::clamp(p.width, 0.0f, std::max(float(e->targetWidth) - p.sourceLeft, 0.0f));
    p.height = std::clamp(p.height, 0.0f, std::max(float(e->targetHeight) - p.sourceTop, 0.0f));
    return p;
}

}  // namespace

int TextureSlot_Find()
{
    for (size_t i = s_firstFree; i < s_slots.size(); ++i)
        if (!s_slots[i]->inUse) {
            s_firstFree = i;
            return int(i);
        }
    s_firstFree = s_slots.size();
    s_slots.push_back(new TextureSlot());
    return int(s_slots.size() - 1);
}

int Texture_SlotCount() { return int(s_slots.size()); }

TextureSlot* Texture_GetSlot(int slot) { return LiveSlot(slot); }

static int NewSlot(D3DTexture* texture, int width, int height)
{
    int id = TextureSlot_Find();
    TextureSlot* s = s_slots[size_t(id)];
    *s = TextureSlot();
    s->texture = texture;
    s->width = int16_t(width);
    s->height = int16_t(height);
    s->inUse = true;
    TakeTextureSize(s);
    return id;
}

int Texture_Create(int width, int height, const uint8_t* pixels, int bytes)
{
    if (pixels && bytes > 0 && int64_t(width) * height * 4 == bytes) {
        D3DTexture* t = D3DTexture_CreateFromPixels(pixels, width, height, nullptr);
        return NewSlot(t, width, height);
    }
    std::vector<uint8_t> copy;
    if (pixels && bytes > 0) copy.assign(pixels, pixels + bytes);
    ImageInfo info;
    D3DTexture* t = copy.empty() ? nullptr : D3DTexture_CreateFromImage(copy.data(), copy.size(), &info, TEXFMT_ARGB);
    int id = NewSlot(t, width, height);
    OwnedImageFor(id, std::move(copy));
    return id;
}

int Texture_CreateFromPage(uint8_t* image, int bytes, bool)
{
    ImageInfo info;
    D3DTexture* t = image && bytes > 0 ? D3DTexture_CreateFromImage(image, size_t(bytes), &info, TEXFMT_ARGB) : nullptr;
    int id = NewSlot(t, t ? info.width : 0, t ? info.height : 0);
    TextureSlot* s = s_slots[size_t(id)];
    if (t && info.width > 0 && info.height > 0) {
        s->invTextureWidth = 1.0f / float(info.width);
        s->invTextureHeight = 1.0f / float(info.height);
    }
    return id;
}

int Texture_CreateTarget(int width, int height, bool renderTarget)
{
    D3DTexture* t = width > 0 && height > 0 && width <= kMaxTextureSide && height <= kMaxTextureSide
                        ? D3DTexture_Create(width, height, renderTarget, TEXFMT_ARGB)
                        : nullptr;
    return NewSlot(t, width, height);
}

int Texture_AddExisting(D3DTexture* texture, int width, int height)
{
    int id = NewSlot(texture, width, height);
    TextureSlot* s = s_slots[size_t(id)];
    s->invTextureWidth = width > 0 ? 1.0f / float(width) : 1.0f;
    s->invTextureHeight = height > 0 ? 1.0f / float(height) : 1.0f;
    return id;
}

int Texture_CreateFromAlpha(int width, int height, const uint8_t* alpha)
{
    if (width <= 0 || height <= 0 || !alpha) return -1;
    int id = Texture_CreateTarget(width, height, false);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = 0xFF;
        pixels[i * 4 + 3] = alpha[i];
    }
    if (!D3DTexture_Upload(Texture_GetD3DTexture(id), 0, width, height, pixels.data())) {
        Texture_Free(id);
        return -1;
    }
    return id;
}

bool Texture_Exists(TextureId slot) { return LiveSlot(slot) != nullptr; }

void Texture_Free(int slot)
{
    TextureSlot* s = LiveSlot(slot);
    if (!s) return;
    D3DTexture_Free(s->texture);
    s->texture = nullptr;
    s->inUse = false;
    s_firstFree = std::min(s_firstFree, size_t(slot));
    if (size_t(slot) < s_ownedImages.size()) std::vector<uint8_t>().swap(s_ownedImages[size_t(slot)]);
}

D3DTexture* Texture_GetD3DTexture(int slot)
{
    TextureSlot* s = LiveSlot(slot);
    return s ? s->texture : nullptr;
}

float Texture_GetUVWidth(int slot)
{
    TextureSlot* s = LiveSlot(slot);
    return s ? float(s->width) * s->invTextureWidth : 1.0f;
}

float Texture_GetUVHeight(int slot)
{
    TextureSlot* s = LiveSlot(slot);
    return s ? float(s->height) * s->invTextureHeight : 1.0f;
}

void Texture_Preload(int slot)
{
    D3DTexture* t = Texture_GetD3DTexture(slot);
    if (t && t->texture) t->texture->PreLoad();
}

void Texture_SetPriority(int slot, int priority)
{
    D3DTexture* t = Texture_GetD3DTexture(slot);
    if (t && t->texture) t->texture->SetPriority(uint32_t(priority));
}

void Texture_FlushAll()
{
    for (TextureSlot* s : s_slots)
        if (s->inUse && s->texture) D3DTexture_Release(s->texture);
}

void Texture_ClearSlots()
{
    for (TextureSlot* s : s_slots) delete s;
    s_slots.clear();
    s_firstFree = 0;
    s_ownedImages.clear();
}

void Texture_DeleteAll()
{
    for (TextureSlot* s : s_slots)
        if (s->inUse) D3DTexture_Free(s->texture);
    Texture_ClearSlots();
    Surface_DeleteAllRecords();
}

TextureId TPageEntry_Handle(TexturePageEntry* entry)
{
    if (!entry) return -1;
    auto it = s_entryHandles.find(entry);
    if (it != s_entryHandles.end()) return it->second;
    TextureId id = kPageEntryHandleBase + TextureId(s_entries.size());
    s_entries.push_back(entry);
    s_entryHandles.emplace(entry, id);
    return id;
}

TexturePageEntry* TPageEntry_FromId(TextureId id)
{
    if (id < kPageEntryHandleBase || id - kPageEntryHandleBase >= TextureId(s_entries.size())) return nullptr;
    return s_entries[size_t(id - kPageEntryHandleBase)];
}

void TPageEntry_ForgetAll()
{
    // Handles stay numbered; the old ones name nothing from now on.
    for (TexturePageEntry*& e : s_entries) e = nullptr;
    s_entryHandles.clear();
}

void TPageEntry_DrawnSize(const TexturePageEntry* e, int32_t* width, int32_t* height)
{
    *width = e->targetWidth > 0 ? e->targetWidth : e->sourceWidth;
    *height = e->targetHeight > 0 ? e->targetHeight : e->sourceHeight;
}

bool TPageEntry_ReadDrawn(const TexturePageEntry* e, int32_t maxWidth, int32_t maxHeight, std::vector<uint32_t>* out,
                          int32_t* width, int32_t* height)
{
    const int32_t sw = e->sourceWidth, sh = e->sourceHeight;
    int32_t dw, dh;
    TPageEntry_DrawnSize(e, &dw, &dh);
    const TextureSlot* slot = LiveSlot(e->texturePage);
    D3DTexture* texture = slot ? slot->texture : nullptr;
    // A page image larger than the device takes was shrunk into its texture: the entry's texels
    // are then the ones its texture coordinates (fractions of the page image) fall on. A texture
    // made on demand has that size only once it is made: until then it has the image's.
    D3DTexture_Prefetch(texture);
    double kx = 1, ky = 1;
    if (texture && slot->invTextureWidth > 0 && slot->invTextureHeight > 0) {
        const double pageW = std::round(1.0 / slot->invTextureWidth), pageH = std::round(1.0 / slot->invTextureHeight);
        if (pageW > texture->Width()) kx = texture->Width() / pageW;
        if (pageH > texture->Height()) ky = texture->Height() / pageH;
    }
    // The texels the entry covers: its own rectangle, or on a shrunk page the texture's pixels
    // its rectangle falls on.
    int32_t left = e->sourceX, top = e->sourceY, rw = sw, rh = sh;
    if (kx != 1) {
        left = int32_t(e->sourceX * kx);
        rw = std::max(1, int32_t(std::ceil((e->sourceX + sw) * kx)) - left);
    }
    if (ky != 1) {
        top = int32_t(e->sourceY * ky);
        rh = std::max(1, int32_t(std::ceil((e->sourceY + sh) * ky)) - top);
    }
    uint8_t* pixels = GR_GetTexturePixels(texture, left, top, rw, rh);
    if (!pixels) return false;
    const int32_t w = std::max(0, std::min(maxWidth, dw)), h = std::max(0, std::min(maxHeight, dh));
    out->assign(size_t(w) * size_t(h), 0);
    // Each drawn pixel shows the texel under its centre; a frame stored at its drawn size maps
    // one to one. On a shrunk axis the centre's place on the page is scaled to the texture.
    auto texel = [](int32_t i, int32_t drawn, int32_t source, int32_t size, double k, int32_t start, int32_t count) {
        if (k == 1) return int64_t((2 * int64_t(i) + 1) * size / (2 * int64_t(drawn)));
        return std::clamp<int64_t>(int64_t((source + (i + 0.5) * size / drawn) * k) - start, 0, count - 1);
    };
    const auto* rows = reinterpret_cast<const uint32_t*>(pixels);
    for (int32_t y = 0; y < h; ++y) {
        const int64_t sy = texel(y, dh, e->sourceY, sh, ky, top, rh);
        for (int32_t x = 0; x < w; ++x) {
            const int64_t sx = texel(x, dw, e->sourceX, sw, kx, left, rw);
            (*out)[size_t(y) * size_t(w) + size_t(x)] = rows[size_t(sy) * size_t(rw) + size_t(sx)];
        }
    }
    MemFree(pixels);
    *width = w;
    *height = h;
    return true;
}

bool TXTR_Load(GameDataReader& r, uint32_t body, uint32_t length, uint32_t tpagBody, uint32_t tpagLength)
{
    TPageEntry_ForgetAll();
    uint64_t end = uint64_t(body) + length;
    int32_t count = r.ListCount(body, 4, end);
    if (r.Failed()) return false;
    std::vector<int32_t> slots(size_t(count), -1);
    std::vector<uint32_t> images(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t entry = r.U32(body + 4 + uint64_t(i) * 4);
        if (!r.Check(entry, 8)) return false;
        images[size_t(i)] = r.U32(uint64_t(entry) + 4);
    }
    std::vector<uint32_t> starts = images;
    std::sort(starts.begin(), starts.end());
    std::vector<bool> decoded(size_t(count), false);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t entry = r.U32(body + 4 + uint64_t(i) * 4);
        uint32_t flags = r.U32(entry), image = images[size_t(i)];
        // The image's length is not stored: it may run to the end of the chunk when it lies
        // inside it, else to the end of the container (the decoder stops at its own end).
        uint64_t limit = image >= body && image < end ? end : r.Size();
        if (image >= limit || !r.Check(image, 1)) return r.Fail("texture page %d lies outside the game data", int(i));
        uint64_t size = std::min<uint64_t>(limit - image, 0x7FFFFFFF);
        // Every page naming an image decodes it again: a raw image costs its pixels each time,
        // an encoded one the bytes up to the next image from the second page naming it on.
        size_t first = size_t(std::lower_bound(starts.begin(), starts.end(), image) - starts.begin());
        auto next = std::upper_bound(starts.begin(), starts.end(), image);
        uint64_t cost = std::min<uint64_t>(next == starts.end() ? limit : *next, limit) - image;
        if (!decoded[first]) cost = 0;
        decoded[first] = true;
        if (size >= 16 && r.U32(image) == kRawPageTag) {
            uint64_t pixels = uint64_t(r.U32(uint64_t(image) + 4)) * r.U32(uint64_t(image) + 8);
            uint64_t raw = 16 + pixels * (r.U32(uint64_t(image) + 12) == 1 ? 2 : 4);
            if (raw <= size) cost = std::max(cost, raw);
        }
        if (!r.TakeCopy(cost)) return false;
        slots[size_t(i)] = Texture_CreateFromPage(r.Data() + image, int(size), (flags & 1) != 0);
    }
    g_GameData.textureSlots = slots;
    if (tpagLength == 0) return true;
    uint64_t tpagEnd = uint64_t(tpagBody) + tpagLength;
    int32_t entries = r.ListCount(tpagBody, 4, tpagEnd);
    if (r.Failed()) return false;
    // An entry listed twice is renumbered once: its slot number is no page number.
    std::unordered_set<uint32_t> renumbered;
    for (int32_t i = 0; i < entries; ++i) {
        uint32_t offset = r.U32(tpagBody + 4 + uint64_t(i) * 4);
        auto* e = reinterpret_cast<TexturePageEntry*>(r.Bytes(offset, sizeof(TexturePageEntry)));
        if (!e) return false;
        if (!renumbered.insert(offset).second) continue;
        int page = e->texturePage;
        if (page < 0 || page >= count) {
            g_TraceConsole->Output("what!!!!\n");
            continue;
        }
        e->texturePage = int16_t(slots[size_t(page)] & 0xFFFF);
    }
    return true;
}

std::vector<uint32_t> TPAG_EntryOffsets(const GameDataReader& reader)
{
    std::vector<uint32_t> offsets;
    const uint8_t* data = reader.Data();
    size_t size = reader.Size();
    auto u32 = [&](uint64_t at) {
        uint32_t v;
        memcpy(&v, data + at, 4);
        return v;
    };
    for (uint64_t at = 8; data && at + 8 <= size;) {
        uint32_t tag = u32(at), length = u32(at + 4);
        uint64_t body = at + 8, end = body + length;
        if (end > size) break;
        if (tag == ChunkTag("TPAG") && length >= 4) {
            uint64_t count = u32(body);
            for (uint64_t i = 0; i < count && body + 8 + i * 4 <= end; ++i) offsets.push_back(u32(body + 4 + i * 4));
            break;
        }
        at = end;
    }
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

bool Texture_Draw(int slot, float x, float y)
{
    TextureSlot* s = LiveSlot(slot);
    if (!s) return false;
    Quad q;
    PlaceCorners(q, 0, 0, s->width, s->height, x, y, 0, 1.0f);
    q.uL = q.vT = 0;
    q.uR = s->width * s->invTextureWidth;
    q.vB = s->height * s->invTextureHeight;
    OneColour(q, DrawAlphaARGB());
    return WriteQuad(s, q, true);
}

bool Texture_DrawExt(int slot, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha)
{
    TextureSlot* s = LiveSlot(slot);
    if (!s) return false;
    if (s->width == 0 || s->height == 0) {
        s->width = s->height = 8;
        s->invTextureWidth = s->invTextureHeight = 0.125f;
    }
    float L = -xscale * xo, T = -yscale * yo;
    Quad q;
    PlaceCorners(q, L, T, L + xscale * s->width, T + yscale * s->height, x, y, angle, 0.001f);
    q.uL = q.vT = 0;
    q.uR = s->width * s->invTextureWidth;
    q.vB = s->height * s->invTextureHeight;
    OneColour(q, Colour_ToARGBF(colour, alpha));
    return WriteQuad(s, q, false);
}

bool Texture_DrawPart(int slot, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha)
{
    TextureSlot* s = LiveSlot(slot);
    if (!s) return false;
    Quad q;
    PlaceCorners(q, 0, 0, width * xscale, height * yscale, x, y, angle, 0.001f);
    q.uL = left * s->invTextureWidth;
    q.vT = top * s->invTextureHeight;
    q.uR = (left + width) * s->invTextureWidth;
    q.vB = (top + height) * s->invTextureHeight;
    OneColour(q, Colour_ToARGBF(colour, alpha));
    return WriteQuad(s, q, false);
}

bool Texture_DrawGeneral(int slot, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    TextureSlot* s = LiveSlot(slot);
    if (!s) return false;
    Quad q;
    PlaceCorners(q, 0, 0, width * xscale, height * yscale, x, y, angle, 0.01f);
    q.uL = left * s->invTextureWidth;
    q.vT = top * s->invTextureHeight;
    q.uR = (left + width) * s->invTextureWidth;
    q.vB = (top + height) * s->invTextureHeight;
    float scaled = alpha * 255.0f;
    uint32_t a = scaled >= 255.0f ? 255u : scaled > 0.0f ? uint32_t(scaled) : 0u;
    const uint32_t c[4] = {c1, c2, c3, c4};
    for (int i = 0; i < 4; ++i) q.colour[i] = Draw_ToARGB(c[i], a);
    return WriteQuad(s, q, false);
}

// A tile position rounded to a whole pixel inside 64 bits: one beyond that range (an infinity,
// a float past 2^63) stays far off on its own side; NaN is 0.
static int64_t TilePosition(float v)
{
    if (v != v) return 0;
    return int64_t(std::nearbyint(std::clamp(v, -4e18f, 4e18f)));
}

// The first tile position at or left of `start` on the grid through `anchor` with step `step`.
static int64_t TileStart(float anchor, int64_t step, float start)
{
    int64_t j = TilePosition(anchor);
    j %= step;
    if (j > 0) j -= step;
    // The loop "while start > j + step: j += step" done in one jump.
    double gap = double(start) - double(j + step);
    if (gap > 0) j += int64_t(std::ceil(gap / double(step))) * step;
    return j;
}

bool Texture_DrawTiled(int slot, float xo, float yo, float x, float y, float xscale, float yscale, bool htile,
                       bool vtile, float left, float top, float width, float height, uint32_t colour, float alpha)
{
    TextureSlot* s = LiveSlot(slot);
    if (!s) return false;
    float stepX = std::trunc(s->width * xscale), stepY = std::trunc(s->height * yscale);
    if (!(stepX > 0) || !(stepY > 0)) return false;
    int64_t A = int64_t(std::min(stepX, 1e9f)), C = int64_t(std::min(stepY, 1e9f));
    float E = -xscale * xo, F = s->width * xscale + E, G = -yscale * yo, H = s->height * yscale + G;
    float uR = s->width * s->invTextureWidth, vB = s->height * s->invTextureHeight;
    uint32_t argb = Draw_ToARGB(colour, RoundedAlphaByte(alpha));
    float z = g_Transform.depth;
    int64_t J = htile ? TileStart(x, A, left) : TilePosition(x);
    const int64_t firstRow = vtile ? TileStart(y, C, top) : TilePosition(y);
    // Every column starts at the same row: when the area holds no row, no column draws a tile,
    // and walking the columns of a wide area would only burn time.
    if (!(double(top) + height > double(firstRow))) return true;
    int64_t tiles = 0;
    const int64_t budget = TileBudget();
    for (; double(left) + width > double(J); J += A) {
        for (int64_t R = firstRow; double(top) + height > double(R); R += C) {
            if (++tiles > budget) return true;
            auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLEFAN, s->texture, 24, 4));
            if (!v) return false;
            float jx = float(J), ry = float(R);
            v[0] = {jx + E, ry + G, z, argb, 0, 0};
            v[1] = {jx + F, ry + G, z, argb, uR, 0};
            v[2] = {jx + F, ry + H, z, argb, uR, vB};
            v[3] = {jx + E, ry + H, z, argb, 0, vB};
            if (!vtile) break;
        }
        if (!htile) break;
    }
    return true;
}

bool TPage_Draw(TexturePageEntry* e, float x, float y)
{
    TextureSlot* s = EntrySlot(e);
    if (!s) return false;
    FixZeroTargetSize(e);
    Quad q;
    float L = x + e->targetX, T = y + e->targetY;
    PlaceCorners(q, 0, 0, e->targetWidth, e->targetHeight, L, T, 0, 1.0f);
    EntryUV(e, s, q);
    OneColour(q, DrawAlphaARGB());
    return WriteQuad(s, q, true);
}

bool TPage_DrawPos(TexturePageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   uint32_t colour, float alpha)
{
    TextureSlot* s = EntrySlot(e);
    if (!s) return false;
    Quad q{{x1, x2, x3, x4}, {y1, y2, y3, y4}, 0, 0, 0, 0, {}};
    EntryUV(e, s, q);
    OneColour(q, Colour_ToARGBF(colour, alpha));
    return WriteQuad(s, q, true);
}

bool TPage_DrawExt(TexturePageEntry* e, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                   uint32_t colour, float alpha)
{
    TextureSlot* s = EntrySlot(e);
    if (!s) return false;
    FixZeroTargetSize(e);
    float L = (e->targetX - xo) * xscale, T = (e->targetY - yo) * yscale;
    Quad q;
    PlaceCorners(q, L, T, L + xscale * e->targetWidth, T + yscale * e->targetHeight, x, y, angle, 0.001f);
    EntryUV(e, s, q);
    OneColour(q, Colour_ToARGBF(colour, alpha));
    return WriteQuad(s, q, true);
}

// The texels of a clipped part: an entry stored on the page smaller than it is drawn covers
// fewer texels than pixels, and the texels past them are the page's next entry.
static void PartTexels(const TexturePageEntry* e, const TextureSlot* s, const PartClip& p, Quad& q)
{
    float kx = e->targetWidth ? float(e->sourceWidth) / e->targetWidth : 1.0f;
    float ky = e->targetHeight ? float(e->sourceHeight) / e->targetHeight : 1.0f;
    q.uL = (e->sourceX + kx * p.sourceLeft) * s->invTextureWidth;
    q.vT = (e->sourceY + ky * p.sourceTop) * s->invTextureHeight;
    q.uR = (e->sourceX + kx * p.sourceLeft + kx * p.width) * s->invTextureWidth;
    q.vB = (e->sourceY + ky * p.sourceTop + ky * p.height) * s->invTextureHeight;
}

bool TPage_DrawPart(TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                    float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    TextureSlot* s = EntrySlot(e);
    if (!s) return false;
    PartClip p = ClipPart(e, left, top, width, height, x, y, xscale, yscale, angle);
    Quad q;
    PlaceCorners(q, 0, 0, p.width * xscale, p.height * yscale, p.x, p.y, angle, 0.001f);
    PartTexels(e, s, p, q);
    OneColour(q, Colour_ToARGBF(colour, alpha));
    return WriteQuad(s, q, true);
}

bool TPage_DrawGeneral(TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                       float alpha)
{
    TextureSlot* s = EntrySlot(e);
    if (!s) return false;
    PartClip p = ClipPart(e, left, top, width, height, x, y, xscale, yscale, angle);
    Quad q;
    PlaceCorners(q, 0, 0, p.width * xscale, p.height * yscale, p.x, p.y, angle, 0.01f);
    PartTexels(e, s, p, q);
    uint32_t a = RoundedAlphaByte(alpha);
    const uint32_t c[4] = {c1, c2, c3, c4};
    for (int i = 0; i < 4; ++i) q.colour[i] = Draw_ToARGB(c[i], a);
    return WriteQuad(s, q, true);
}

bool TPage_DrawTiled(TexturePageEntry* e, float xo, float yo, float x, float y, float xscale, float yscale, bool htile,
                     bool vtile, uint32_t colour, float alpha)
{
    TextureSlot* s = EntrySlot(e);
    if (!s || xscale < 0.0001f || yscale < 0.0001f) return false;
    if (!htile && !vtile) return TPage_DrawExt(e, xo, yo, x, y, xscale, yscale, 0, colour, alpha);
    float Wt = e->fullWidth * xscale, Ht = e->fullHeight * yscale;
    if (!(Wt > 0) || !(Ht > 0)) return false;
    // A scale so large that the tile overflows a float leaves no grid to lay tiles on.
    if (!std::isfinite(Wt) || !std::isfinite(Ht)) return true;
    GR_UpdateViewBounds();
    // The bounds of a view as wide as the int range span more than an int holds.
    const IntRect& b = g_Transform.viewBounds;
    float spanW = Wt, spanH = Ht;
    if (htile) {
        x = b.left + std::fmod(x - float(b.left), Wt) - Wt;
        spanW = ((float(int64_t(b.right) - b.left) + Wt - 1) / Wt + 2) * Wt;
    }
    if (vtile) {
        y = b.top + std::fmod(y - float(b.top), Ht) - Ht;
        spanH = ((float(int64_t(b.bottom) - b.top) + Ht - 1) / Ht + 2) * Ht;
    }
    const int64_t budget = TileBudget();
    int64_t columns = std::clamp<int64_t>(int64_t(std::min(spanW / Wt, 1e9f)), 0, budget);
    int64_t rows = std::clamp<int64_t>(int64_t(std::min(spanH / Ht, 1e9f)), 0, budget / std::max<int64_t>(columns, 1));
    if (columns == 0 || rows == 0) return true;
    // One request holds at most 65536 vertices: whole rows while a row fits in one, else
    // each row in pieces of 10922 tiles.
    constexpr int64_t kTilesPerRequest = Batch_MaxVertices() / 6;
    int64_t rowsPerRequest = columns > kTilesPerRequest ? 1
                             : columns * rows * 6 > Batch_MaxVertices() ? Batch_MaxVertices() / (columns * 6)
                                                                        : rows;
    int64_t columnsPerRequest = std::min(columns, kTilesPerRequest);
    uint32_t argb = Colour_ToARGBF(colour, alpha);
    float z = g_Transform.depth;
    float w = e->targetWidth * xscale, h = e->targetHeight * yscale;
    Quad uv;
    EntryUV(e, s, uv);
    for (int64_t r0 = 0; r0 < rows; r0 += rowsPerRequest) {
        int64_t n = std::min(rowsPerRequest, rows - r0);
        for (int64_t k0 = 0; k0 < columns; k0 += columnsPerRequest) {
            int64_t m = std::min(columnsPerRequest, columns - k0);
            auto* v = static_cast<BatchVertex*>(
                Batch_AllocVerts(gfx::PT_TRIANGLELIST, s->texture, 24, int(n * m * 6)));
            if (!v) return false;
            for (int64_t r = r0; r < r0 + n; ++r) {
                float top = y + e->targetY * yscale + float(r) * Ht;
                for (int64_t k = k0; k < k0 + m; ++k, v += 6) {
                    float left = x + e->targetX * xscale + float(k) * Wt;
                    v[0] = {left, top + h, z, argb, uv.uL, uv.vB};
                    v[1] = {left, top, z, argb, uv.uL, uv.vT};
                    v[2] = {left + w, top, z, argb, uv.uR, uv.vT};
                    v[3] = v[2];
                    v[4] = {left + w, top + h, z, argb, uv.uR, uv.vB};
                    v[5] = v[0];
                    if (g_CornerIdEnabled) ApplyCornerIds(v);
                }
            }
        }
    }
    return true;
}

int Texture_CreateFromBitmap(const CBitmap32* bitmap)
{
    if (!bitmap || !bitmap->IsValid()) return -1;
    return Texture_Create(bitmap->GetWidth(), bitmap->GetHeight(), reinterpret_cast<const uint8_t*>(bitmap->GetBits()),
                          bitmap->GetByteSize());
}
