/*
 * Makes, fills, binds and frees the device objects behind texture records, and saves and restores
 * render-target bindings. Pixels reach a device texture by two paths: raw rows, from a memory copy
 * or a tagged block, go straight through FillLevel, while an encoded image is decoded, shrunk
 * where the device cannot take its size, and then filled. With textures on demand a record starts
 * without device objects and SetupD3DTexture makes them at first use; otherwise creation tries to
 * make them. Setting a render target marks its record as pending, and binding or reading it later
 * copies the drawn surface into the texture.
 */
#include "graphics/d3d_texture.h"
#include "core/console.h"
#include "core/memory.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/image_decode.h"
#include <algorithm>
#include <cstring>
#include <vector>

D3DTexture* g_TextureList = nullptr;
RenderTargetStackEntry g_RenderTargetStack[kRenderTargetStackSize];
int g_RenderTargetStackCount = 0;
// The record bound at each target index, kept beside the device's own binding so that a resolve
// can tell whether a texture is still being drawn into. The pointers own nothing, so freeing a
// texture has to null its entries here.
D3DTexture* g_RenderTargetBindings[gfx::MAX_RENDER_TARGETS] = {};
int g_BaseTextureStage = 0;
int g_TextureSwitches = 0;

namespace {

// The last texture D3DTexture_SetStage gave to the device, whatever the stage. It serves only to
// count switches; the device call itself is made regardless.
gfx::Texture* s_lastBound = nullptr;
constexpr uint32_t kRawTag = 0x20574152;  // "RAW "

// Copied through memcpy because the bytes come from a data block with no promised alignment.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

int BytesPerPixel(uint32_t code) { return code == TEXFMT_ARGB4444 ? 2 : 4; }

uint32_t TexturePool() { return gfx::POOL_MANAGED; }

// The smallest power of two not below wanted, capped at limit: 300 gives 512, and with a limit of
// 4096, 5000 gives 4096. Zero or a negative size gives 1. The cap is returned as it is, even if it
// is not a power of two.
int SizeRule(int wanted, int limit)
{
    int s = 1;
    while (s < wanted) {
        s *= 2;
        if (s > limit) return limit;
    }
    return s;
}

int SideUnchanged(int wanted) { return std::clamp(wanted, 1, kMaxTextureSide); }

void AllocPixels(D3DTexture* t)
{
    // Four bytes per pixel whatever the format, so a 16-bit texture simply leaves part of the
    // block unused. The 16 extra bytes are room for the alignment below.
    size_t bytes = size_t(t->Width()) * t->Height() * 4 + 16;
    t->pixelBlock = MEM_ALLOC(bytes);
    // Rounds up to a multiple of 16: an address ending in 8 moves on by 8, one already aligned
    // stays. Since pixels may differ from the block's start, MemFree has to be given pixelBlock.
    t->pixels = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(t->pixelBlock) + 15) & ~uintptr_t(15));
}

// Render target objects (texture, render surface, depth-stencil surface) at the record's size.
gfx::Result CreateTargetObjects(D3DTexture* t)
{
    gfx::Device* d = GR_Device();
    uint32_t fmt = TextureFormat_ToDevice(t->formatCode);
    // A failure at any of the three steps leaves the objects made so far on the record, where
    // ReleaseObjects finds them. Callers check that there is a device first.
    gfx::Result r = d->CreateTexture(t->Width(), t->Height(), 1, gfx::USAGE_RENDERTARGET, fmt, gfx::POOL_DEFAULT,
                                     &t->texture);
    if (!gfx::Succeeded(r)) return r;
    // Drawing goes to this separate surface, made with the device's multisample type;
    // D3DTexture_Resolve copies it into the texture, which is what gets sampled.
    r = d->CreateRenderTarget(t->Width(), t->Height(), fmt, g_GR.multiSampleType, 0, false, &t->renderSurface);
    if (!gfx::Succeeded(r)) return r;
    t->ownRenderSurface = true;
    // The depth surface takes the same size and multisample type as the colour surface, as the two
    // are bound together.
    return d->CreateDepthStencilSurface(t->Width(), t->Height(), g_GR.params.autoDepthStencilFormat,
                                        g_GR.multiSampleType, 0, true, &t->depthSurface);
}

// Gives an ordinary texture its own level 0 as render surface. ownRenderSurface stays false, which
// tells D3DTexture_Resolve that there is nothing to copy. A render target already has its surface
// and is left alone.
void TakeLevelZero(D3DTexture* t)
{
    if (!t->renderSurface && t->texture) t->texture->GetSurfaceLevel(0, &t->renderSurface);
}

// Copies packed rows into a level of a device texture: locked directly when managed, through a
// system-memory staging texture when in the default pool.
bool FillLevel(D3DTexture* t, int level, const uint8_t* src, int srcPitch, int rows, int rowBytes)
{
    gfx::Texture* target = t->texture;
    gfx::Texture* staging = nullptr;
    if (target->pool == gfx::POOL_DEFAULT) {
        if (!gfx::Succeeded(GR_Device()->CreateTexture(target->width, target->height, 1, 0, target->format,
                                                       gfx::POOL_SYSTEMMEM, &staging))) {
            g_TraceConsole->Output("Failed CreateTexture on SystemMem");
            return false;
        }
        target = staging;
    }
    gfx::LockedRect lr;
    if (!gfx::Succeeded(target->LockRect(uint32_t(level), &lr, nullptr, 0))) {
        gfx::SafeRelease(staging);
        return false;
    }
    // Row by row, because the locked pitch may be larger than a packed source row.
    for (int y = 0; y < rows; ++y) memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, src + size_t(y) * srcPitch, rowBytes);
    target->UnlockRect(uint32_t(level));
    if (staging) {
        t->texture->AddDirtyRect(nullptr);
        GR_Device()->UpdateTexture(staging, t->texture);
        staging->Release();
    }
    return true;
}

// Clears each place in this file that holds the record by pointer. A saved binding left behind
// would make RenderTarget_Pop write a flag into a freed record.
void DropEverywhere(D3DTexture* t)
{
    Batch_ForgetTexture(t);
    // Entries above the count need no clearing: RenderTarget_Push overwrites a slot before
    // counting it.
    for (int i = 0; i < g_RenderTargetStackCount; ++i)
        for (auto& b : g_RenderTargetStack[i].bindings)
            if (b == t) b = nullptr;
    for (auto& b : g_RenderTargetBindings)
        if (b == t) b = nullptr;
}

// Looks at the current bindings only. A target waiting on the stack gets its pending flag set
// again when it is popped.
bool BoundAsTarget(const D3DTexture* t)
{
    for (const D3DTexture* b : g_RenderTargetBindings)
        if (b == t) return true;
    return false;
}

// Drops the device side alone. The size, the memory copy and the encoded image stay on the record,
// and those are what SetupD3DTexture builds from.
void ReleaseObjects(D3DTexture* t)
{
    // Compared while the old pointer is still there. A new texture could be given the same
    // address, and it would then not be counted as a switch.
    if (t->texture == s_lastBound) s_lastBound = nullptr;
    gfx::SafeRelease(t->renderSurface);
    gfx::SafeRelease(t->depthSurface);
    t->ownRenderSurface = false;
    gfx::SafeRelease(t->texture);
}

// Which source pixels one destination pixel of a shrink covers, and how much of each.
struct Coverage {
    // Index of the first source pixel touched; weights[k] belongs to pixel first + k.
    int first = 0;
    std::vector<double> weights;
};

// Cuts the source axis into equal spans, one for each destination pixel. From 5 to 2 the step is
// 2.5: pixel 0 takes sources 0, 1 and 2 with weights 0.4, 0.4 and 0.2, and pixel 1 takes 2, 3 and
// 4 with 0.2, 0.4 and 0.4. The weights of a pixel add up to 1. An axis that keeps its size has a
// step of 1 and a single weight of 1 per pixel.
std::vector<Coverage> ShrinkCoverage(int from, int to)
{
    std::vector<Coverage> out(static_cast<size_t>(to));
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        double begin = i * step, end = (i + 1) * step;
        Coverage& c = out[size_t(i)];
        c.first = int(begin);
        // The test against from keeps a rounded-up end from reaching past the last source pixel.
        for (int s = c.first; s < from && s < end; ++s)
            c.weights.push_back((std::min(end, s + 1.0) - std::max(begin, double(s))) / step);
    }
    return out;
}

// The image averaged down to w x h (each channel of a destination pixel is the mean of the
// source area it covers), B, G, R, A bytes. Only a row of sums is held besides the result.
std::vector<uint8_t> ShrinkImage(const DecodedImage& image, int w, int h)
{
    // A source pixel's share is its across weight times its down weight, so one table per axis is
    // enough for the whole image.
    const std::vector<Coverage> across = ShrinkCoverage(image.width, w), down = ShrinkCoverage(image.height, h);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    std::vector<double> sums(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0);
        const Coverage& cy = down[size_t(y)];
        // Each source row is averaged across first, then added to the sums scaled by its share of
        // this destination row. A source row that straddles two destination rows is read once for
        // each.
        for (size_t k = 0; k < cy.weights.size(); ++k) {
            const uint8_t* src = image.bgra.data() + size_t(cy.first + int(k)) * image.width * 4;
            for (int x = 0; x < w; ++x) {
                const Coverage& cx = across[size_t(x)];
                double b = 0, g = 0, r = 0, a = 0;
                for (size_t j = 0; j < cx.weights.size(); ++j) {
                    const uint8_t* p = src + size_t(cx.first + int(j)) * 4;
                    b += p[0] * cx.weights[j];
                    g += p[1] * cx.weights[j];
                    r += p[2] * cx.weights[j];
                    a += p[3] * cx.weights[j];
                }
                double* s = &sums[size_t(x) * 4];
                s[0] += b * cy.weights[k];
                s[1] += g * cy.weights[k];
                s[2] += r * cy.weights[k];
                s[3] += a * cy.weights[k];
            }
        }
        // Adding 0.5 before the cut rounds to the nearest value, so 127.6 is stored as 128.
        for (size_t i = 0; i < sums.size(); ++i)
            out[size_t(y) * w * 4 + i] = uint8_t(std::clamp(int(sums[i] + 0.5), 0, 255));
    }
    return out;
}

// A decoded image into a texture of the image's own size: GL samples any size, so the image
// is never stretched to a power of two and texture coordinates follow the image's pixels.
// An image larger than the device takes is shrunk into the largest texture it does take:
// texture coordinates are fractions of the image (page entries divide by the image's size),
// so every part of it is still found where it was, at a lower resolution.
bool CreateFromDecoded(D3DTexture* t, const DecodedImage& image)
{
    gfx::Device* d = GR_Device();
    if (!d) return false;
    uint32_t fmt = TextureFormat_ToDevice(t->formatCode == TEXFMT_FILE ? TEXFMT_ARGB : t->formatCode);
    if (fmt != gfx::FMT_A8R8G8B8) fmt = gfx::FMT_A8R8G8B8;  // decoded images are 32-bit
    // Kept in step with the 32-bit pixels, because BytesPerPixel works from the record's code.
    t->formatCode = TEXFMT_ARGB;
    const int limit = GR_GetMaxTextureSize();
    // Each side is capped by itself, so the proportions may change: with a limit of 4096, a 10000
    // x 500 image becomes 4096 x 500.
    const int w = std::min(image.width, limit), h = std::min(image.height, limit);
    t->SetSize(w, h, 1);
    if (!gfx::Succeeded(d->CreateTexture(uint32_t(w), uint32_t(h), 1, 0, fmt, TexturePool(), &t->texture))) return false;
    if (w == image.width && h == image.height) {
        FillLevel(t, 0, image.bgra.data(), image.width * 4, h, w * 4);
    } else {
        std::vector<uint8_t> shrunk = ShrinkImage(image, w, h);
        FillLevel(t, 0, shrunk.data(), w * 4, h, w * 4);
    }
    TakeLevelZero(t);
    return true;
}

}  // namespace

uint32_t TextureFormat_ToDevice(uint32_t code)
{
    // Indexed by format code, so the order has to follow the code list in the header. Codes 0 and
    // 6 both give the 32-bit format.
    static const uint32_t map[12] = {gfx::FMT_A8R8G8B8, gfx::FMT_DXT1, gfx::FMT_DXT2, gfx::FMT_DXT3, gfx::FMT_DXT4,
                                     gfx::FMT_DXT5, gfx::FMT_A8R8G8B8, gfx::FMT_D32, gfx::FMT_D24S8, gfx::FMT_R16F,
                                     gfx::FMT_R32F, gfx::FMT_A4R4G4B4};
    return code < 12 ? map[code] : code;
}

// Links the record in at the head. previous stays null there, which is how the destructor knows it
// must move g_TextureList itself.
D3DTexture::D3DTexture(int width, int height, int levels)
{
    SetSize(width, height, levels);
    next = g_TextureList;
    if (next) next->previous = this;
    g_TextureList = this;
}

// Takes over tex as it is, without adding a reference; ReleaseObjects later releases it.
D3DTexture::D3DTexture(gfx::Texture* tex, int width, int height, int levels, uint32_t code) : D3DTexture(width, height, levels)
{
    texture = tex;
    formatCode = code;
}

// Unlinks and nothing more. A record holding device objects or a pixel block has to go through
// D3DTexture_Free; a plain delete suits only one that owns neither.
D3DTexture::~D3DTexture()
{
    (previous ? previous->next : g_TextureList) = next;
    if (next) next->previous = previous;
}

// Stores each value less one, so that a side of 8192 fits 13 bits and 64 levels fit the top 6. A
// 256 x 128 texture with one level packs as 255 | 127 << 13. Values out of range are clamped
// without notice.
void D3DTexture::SetSize(int width, int height, int levels)
{
    uint32_t w = uint32_t(std::clamp(width, 1, kMaxTextureSide)) - 1;
    uint32_t h = uint32_t(std::clamp(height, 1, kMaxTextureSide)) - 1;
    uint32_t l = uint32_t(std::clamp(levels, 1, 64)) - 1;
    packedSize = w | (h << 13) | (l << 26);
}

// One limit for both sides, hence the smaller of the two. Without a device, or when it reports
// zero, the limit is what a record can hold.
int GR_GetMaxTextureSize()
{
    gfx::Device* d = GR_Device();
    gfx::Caps caps;
    if (d) d->GetCaps(&caps);
    int w = d ? int(caps.maxTextureWidth) : 0, h = d ? int(caps.maxTextureHeight) : 0;
    if (w == 0 || h == 0) return kMaxTextureSide;
    return std::min({w, h, kMaxTextureSide});
}

// Clears both flags first, so at most one is set afterwards; a pool other than these two leaves
// neither.
void Texture_SetPoolFlag(D3DTexture* t, uint32_t pool)
{
    t->flags &= ~uint32_t(D3DTexture::DEFAULT_POOL | D3DTexture::MANAGED_POOL);
    if (pool == gfx::POOL_DEFAULT) t->flags |= D3DTexture::DEFAULT_POOL;
    else if (pool == gfx::POOL_MANAGED) t->flags |= D3DTexture::MANAGED_POOL;
}

D3DTexture* D3DTexture_Create(int width, int height, bool renderTarget, uint32_t formatCode)
{
    bool onDemand = g_GraphicsOptions.texturesOnDemand;
    int limit = GR_GetMaxTextureSize();
    // Render targets and on-demand textures keep the size asked for. Others grow to a power of
    // two, so Width() and Height() may be larger than the caller's image.
    int w = onDemand || renderTarget ? SideUnchanged(width) : SizeRule(width, limit);
    int h = onDemand || renderTarget ? SideUnchanged(height) : SizeRule(height, limit);
    auto* t = new D3DTexture(w, h, 1);
    t->formatCode = formatCode;
    // An on-demand render target must have no memory copy: SetupD3DTexture recognises a target by
    // finding neither image data nor pixels on the record.
    if (!(renderTarget && onDemand)) AllocPixels(t);
    // Without a device the record is still returned, with its memory copy but no texture.
    if (!onDemand && GR_Device()) {
        gfx::Result r = renderTarget ? CreateTargetObjects(t)
                                     : GR_Device()->CreateTexture(w, h, 1, 0, TextureFormat_ToDevice(formatCode),
                                                                  TexturePool(), &t->texture);
        if (!gfx::Succeeded(r)) {
            g_TraceConsole->Output("CreateTexture failed - %08x\n", uint32_t(r));
            // D3DTexture_Free instead of delete, as the pixel block and some of the target objects
            // may already exist.
            D3DTexture_Free(t);
            return nullptr;
        }
        TakeLevelZero(t);
    }
    Texture_SetPoolFlag(t, renderTarget ? gfx::POOL_DEFAULT : TexturePool());
    return t;
}

D3DTexture* D3DTexture_CreateFromPixels(const uint8_t* pixels, int width, int height, ImageInfo* info)
{
    D3DTexture* t = D3DTexture_Create(width, height, false, TEXFMT_ARGB);
    if (t) D3DTexture_Upload(t, 0, width, height, pixels);
    // Reports the image's size, not the possibly enlarged size of the texture.
    if (info) *info = ImageInfo{width, height, 32, 1, TEXFMT_ARGB, -1, int(TEXFMT_ARGB)};
    return t;
}

// Takes one of three ways: a raw block, a record that only remembers the data for later, or an
// image decoded at once. On demand, the record points into the caller's data and nothing is
// copied.
D3DTexture* D3DTexture_CreateFromImage(uint8_t* data, size_t size, ImageInfo* info, uint32_t formatCode)
{
    ImageInfo local;
    if (!info) info = &local;
    bool onDemand = g_GraphicsOptions.texturesOnDemand;
    if (!data) return nullptr;
    if (size >= 16 && ReadU32(data) == kRawTag) {
        uint32_t w = ReadU32(data + 4), h = ReadU32(data + 8), kind = ReadU32(data + 12);
        if (kind > 1 || w == 0 || h == 0 || w > uint32_t(kMaxTextureSide) || h > uint32_t(kMaxTextureSide)) return nullptr;
        // The check that follows divides the bytes at hand instead of multiplying the sides, so no
        // product can overflow. A 100 x 50 block of four-byte pixels needs 20000 bytes after its
        // 16-byte header.
        size_t bpp = kind == 1 ? 2 : 4;
        // The block is outside input: its pixels must lie inside it.
        if ((size - 16) / bpp / w < h) return nullptr;
        uint8_t* p = data + 16;
        size_t count = size_t(w) * h;
        if (kind == 1) {
            for (size_t i = 0; i < count; ++i) {
                uint16_t v;
                memcpy(&v, p + i * 2, 2);
                // Reverses the four nibbles: 0x1234 becomes 0x4321. As this happens in the
                // caller's block, a second call on the same block would turn the pixels back.
                v = uint16_t((v & 0xF) << 12 | ((v >> 4) & 0xF) << 8 | ((v >> 8) & 0xF) << 4 | (v >> 12));
                memcpy(p + i * 2, &v, 2);
            }
        } else {
            // Exchanges the first and third byte of each pixel, giving the B, G, R, A order used
            // everywhere else. It too is undone by a second pass.
            for (size_t i = 0; i < count; ++i) std::swap(p[i * 4], p[i * 4 + 2]);
        }
        uint32_t code = kind == 1 ? TEXFMT_ARGB4444 : TEXFMT_ARGB;
        *info = ImageInfo{int(w), int(h), kind == 1 ? 16 : 32, 0, code, -1, int(code)};
        if (onDemand) {
            auto* t = new D3DTexture(int(w), int(h), 1);
            t->formatCode = code;
            t->imageData = data;
            t->imageSize = size;
            Texture_SetPoolFlag(t, TexturePool());
            return t;
        }
        D3DTexture* t = D3DTexture_Create(int(w), int(h), false, code);
        if (t) D3DTexture_Upload(t, 0, int(w), int(h), p);
        return t;
    }
    if (onDemand) {
        auto* t = new D3DTexture(1, 1, 1);
        t->imageData = data;
        t->imageSize = size;
        t->formatCode = formatCode;
        // A PNG's size is read without decoding it. Other kinds are decoded here just for their
        // size, and again when the texture is made.
        if (Image_Sniff(data, size) == IMAGE_PNG) {
            D3DTexture_ReadPNGSize(t);
            // The image's own size, as when it is made at once: the record keeps no more than a
            // texture holds, and an image past that is shrunk into it when it is made.
            int w = t->Width(), h = t->Height();
            if (!PNG_GetSize(data, size, &w, &h) || w <= 0 || h <= 0) w = t->Width(), h = t->Height();
            *info = ImageInfo{w, h, formatCode == TEXFMT_ARGB ? 32 : 16, 0, formatCode, 0, IMAGE_PNG};
        } else {
            DecodedImage image;
            if (!Image_Decode(data, size, &image)) {
                // Nothing is owned yet and the image data is the caller's, so a plain delete is
                // enough.
                delete t;
                return nullptr;
            }
            t->SetSize(image.width, image.height, 1);
            *info = ImageInfo{image.width, image.height, image.bitsPerPixel, 1, formatCode, 0, Image_Sniff(data, size)};
        }
        Texture_SetPoolFlag(t, TexturePool());
        return t;
    }
    DecodedImage image;
    bool decoded = Image_Decode(data, size, &image);
    // An image that cannot be decoded still gives a record here, 1 x 1 and without a texture, and
    // info is left untouched. The on-demand path returns null for the same case when the image is
    // not a PNG.
    auto* t = new D3DTexture(decoded ? image.width : 1, decoded ? image.height : 1, 1);
    t->formatCode = formatCode;
    if (decoded) {
        *info = ImageInfo{image.width, image.height, image.bitsPerPixel, 1, formatCode, 0, Image_Sniff(data, size)};
        CreateFromDecoded(t, image);
    }
    Texture_SetPoolFlag(t, TexturePool());
    return t;
}

void D3DTexture_ReadPNGSize(D3DTexture* t)
{
    int w = 0, h = 0;
    if (!PNG_GetSize(t->imageData, t->imageSize, &w, &h)) {
        g_TraceConsole->Output("an error occured");
        return;
    }
    t->SetSize(w, h, 1);
    t->formatCode = TEXFMT_ARGB;
}

// Picks the source by what the record holds: image data first, raw or encoded, then the memory
// copy, and with neither it is a render target. Failures are logged, not returned, so callers have
// to look at t->texture.
void SetupD3DTexture(D3DTexture* t)
{
    gfx::Device* d = GR_Device();
    if (!d || !t) return;
    const uint8_t* raw = nullptr;
    bool encoded = false;
    // Skips the header. The pixels behind it were put in device order by
    // D3DTexture_CreateFromImage.
    if (t->imageData && t->imageSize >= 16 && ReadU32(t->imageData) == kRawTag) raw = t->imageData + 16;
    else if (t->imageData) encoded = true;
    else if (t->pixels) raw = t->pixels;
    gfx::Result r = gfx::OK;
    if (encoded) {
        DecodedImage image;
        if (!Image_Decode(t->imageData, t->imageSize, &image) || !CreateFromDecoded(t, image)) r = gfx::E_FAIL;
        if (!gfx::Succeeded(r)) g_TraceConsole->Output("SetupD3DTexture failed - %08x\n", uint32_t(r));
        // CreateFromDecoded has already set the size and format and taken level 0, so nothing
        // below applies.
        return;
    }
    if (!raw) {
        r = CreateTargetObjects(t);
    } else {
        r = d->CreateTexture(t->Width(), t->Height(), t->Levels(), 0, TextureFormat_ToDevice(t->formatCode),
                             TexturePool(), &t->texture);
        if (gfx::Succeeded(r)) {
            int bpp = BytesPerPixel(t->formatCode);
            FillLevel(t, 0, raw, t->Width() * bpp, t->Height(), t->Width() * bpp);
        }
    }
    if (!gfx::Succeeded(r)) g_TraceConsole->Output("SetupD3DTexture failed - %08x\n", uint32_t(r));
    TakeLevelZero(t);
}

void D3DTexture_Ensure(D3DTexture* t)
{
    if (t && !t->texture) SetupD3DTexture(t);
}

// Does nothing unless textures are made on demand.
void D3DTexture_Prefetch(D3DTexture* t)
{
    if (g_GraphicsOptions.texturesOnDemand) D3DTexture_Ensure(t);
}

bool D3DTexture_Upload(D3DTexture* t, int level, int width, int height, const uint8_t* pixels)
{
    // A false result does not mean that nothing changed: the memory copy is updated before the
    // device texture is looked at.
    if (!t || !pixels || width <= 0 || height <= 0) return false;
    int tw = t->Width(), th = t->Height(), bpp = BytesPerPixel(t->formatCode);
    if (t->pixels) {
        // Row by row in either pixel size: an image narrower than its enlarged texture keeps
        // its rows apart at the texture's pitch, which is how the level below is filled.
        int rows = std::min(height, th), rowBytes = std::min(width, tw) * bpp;
        for (int y = 0; y < rows; ++y)
            memcpy(t->pixels + size_t(y) * tw * bpp, pixels + size_t(y) * width * bpp, rowBytes);
    }
    // The set-up builds from t->pixels, so the new rows have to be stored before this.
    if (g_GraphicsOptions.texturesOnDemand && !t->texture) SetupD3DTexture(t);
    if (!t->texture || !t->pixels) return false;
    int lw = std::max(1, tw >> level), lh = std::max(1, th >> level);
    return FillLevel(t, level, t->pixels, lw * bpp, lh, lw * bpp);
}

// Sends a changed part of the memory copy to the device; the caller has already written it into
// t->pixels.
bool D3DTexture_UpdateRect(D3DTexture* t, int x, int y, int width, int height)
{
    if (!t || !t->pixels) return false;
    // Nothing to send: a texture made later takes the whole memory copy.
    if (!t->texture) return true;
    int tw = t->Width(), th = t->Height();
    // Clips to the texture: x = -5 with a width of 20 leaves columns 0 to 14. An empty remainder
    // counts as success.
    int left = std::max(x, 0), top = std::max(y, 0);
    int right = std::min(x + width, tw), bottom = std::min(y + height, th);
    if (right <= left || bottom <= top) return true;
    if (t->texture->pool == gfx::POOL_DEFAULT) return FillLevel(t, 0, t->pixels, tw * 4, th, tw * 4);
    gfx::Rect r{left, top, right, bottom};
    gfx::LockedRect lr;
    // Locked with a rectangle, lr.bits points at its top-left corner. The destination therefore
    // counts rows from 0 while the source counts them from top.
    if (!gfx::Succeeded(t->texture->LockRect(0, &lr, &r, 0))) return false;
    for (int row = top; row < bottom; ++row)
        memcpy(static_cast<uint8_t*>(lr.bits) + size_t(row - top) * lr.pitch, t->pixels + (size_t(row) * tw + left) * 4,
               size_t(right - left) * 4);
    t->texture->UnlockRect(0);
    return true;
}

void D3DTexture_Resolve(D3DTexture* t)
{
    // A texture still bound as a render target goes on being drawn into: it stays pending, so
    // that a read made while it is the target does not leave the later draws out of its texture.
    if (!BoundAsTarget(t)) t->flags &= ~uint32_t(D3DTexture::RESOLVE_PENDING);
    // Where the render surface is level 0 itself, drawing already landed in the texture and no
    // copy is needed.
    if (!GR_Device() || !t->texture || !t->renderSurface || !t->ownRenderSurface) return;
    gfx::Surface* level0 = nullptr;
    if (!gfx::Succeeded(t->texture->GetSurfaceLevel(0, &level0))) return;
    GR_Device()->StretchRect(t->renderSurface, nullptr, level0, nullptr, gfx::TEXF_LINEAR);
    level0->Release();
}

void D3DTexture_MakeReady(D3DTexture* t)
{
    if (!t) return;
    // Objects first, since the copy needs both the surface and the texture.
    D3DTexture_Ensure(t);
    if (t->flags & D3DTexture::RESOLVE_PENDING) D3DTexture_Resolve(t);
}

void D3DTexture_SetStage(int stage, D3DTexture* t)
{
    gfx::Device* d = GR_Device();
    if (stage > 8 || stage < 0) return;
    // A null texture empties the stage. It is not counted as a switch and leaves s_lastBound as it
    // was.
    if (!d || !t) {
        if (d) d->SetTexture(uint32_t(stage), nullptr);
        return;
    }
    // Both steps come before the bind: the first may create t->texture, and the second brings
    // drawn content into it.
    if (g_GraphicsOptions.texturesOnDemand) D3DTexture_Ensure(t);
    if (t->flags & D3DTexture::RESOLVE_PENDING) D3DTexture_Resolve(t);
    d->SetTexture(uint32_t(stage), t->texture);
    // Counts changes from one bind to the next: A, B, A adds 3, while A on two stages in a row
    // adds 1.
    if (t->texture != s_lastBound) {
        ++g_TextureSwitches;
        s_lastBound = t->texture;
    }
}

// Gives up the device objects but keeps the record, so that D3DTexture_Ensure can make them again.
// It acts only when textures are made on demand.
void D3DTexture_Release(D3DTexture* t)
{
    if (!t || !g_GraphicsOptions.texturesOnDemand) return;
    DropEverywhere(t);
    ReleaseObjects(t);
}

void D3DTexture_Free(D3DTexture* t)
{
    if (!t) return;
    // The batch and the bindings let go of the record before its objects and memory disappear.
    DropEverywhere(t);
    ReleaseObjects(t);
    if (t->pixelBlock) MemFree(t->pixelBlock);
    delete t;
}

bool RenderTarget_Push()
{
    gfx::Device* d = GR_Device();
    if (!d || g_RenderTargetStackCount >= kRenderTargetStackSize) return false;
    RenderTargetStackEntry& e = g_RenderTargetStack[g_RenderTargetStackCount];
    for (int i = 0; i < gfx::MAX_RENDER_TARGETS; ++i) {
        e.targets[i] = nullptr;
        e.bindings[i] = nullptr;
        if (i >= g_GR.simultaneousTargets) continue;
        // The device hands out a reference with the surface; the entry holds it until the pop
        // releases it. An index with no target is saved as null.
        if (!gfx::Succeeded(d->GetRenderTarget(uint32_t(i), &e.targets[i]))) e.targets[i] = nullptr;
        e.bindings[i] = g_RenderTargetBindings[i];
    }
    if (!gfx::Succeeded(d->GetDepthStencilSurface(&e.depth))) e.depth = nullptr;
    ++g_RenderTargetStackCount;
    return true;
}

bool RenderTarget_Pop()
{
    gfx::Device* d = GR_Device();
    if (!d || g_RenderTargetStackCount == 0) return false;
    // Draws still batched belong to the current target and have to reach it before the switch.
    GraphicsFlush();
    RenderTargetStackEntry& e = g_RenderTargetStack[--g_RenderTargetStackCount];
    bool ok = true;
    for (int i = 0; i < g_GR.simultaneousTargets; ++i) {
        if (!gfx::Succeeded(d->SetRenderTarget(uint32_t(i), e.targets[i]))) ok = false;
        gfx::SafeRelease(e.targets[i]);
        g_RenderTargetBindings[i] = e.bindings[i];
        if (D3DTexture* bound = e.bindings[i]) {
            D3DTexture_Ensure(bound);
            // Drawing into this target goes on, and its flag may have been cleared by a resolve
            // while it was off the bindings.
            bound->flags |= D3DTexture::RESOLVE_PENDING;
        }
    }
    if (!gfx::Succeeded(d->SetDepthStencilSurface(e.depth))) ok = false;
    gfx::SafeRelease(e.depth);
    return ok;
}

void RenderTarget_PopAll()
{
    while (g_RenderTargetStackCount > 0)
        if (!RenderTarget_Pop()) {
            // Without a device the entries can only be dropped.
            RenderTargetStackEntry& e = g_RenderTargetStack[--g_RenderTargetStackCount];
            for (auto& s : e.targets) gfx::SafeRelease(s);
            gfx::SafeRelease(e.depth);
        }
}

bool RenderTarget_Set(int index, D3DTexture* t)
{
    gfx::Device* d = GR_Device();
    if (!d || !t) return false;
    // Sends out what was batched for the previous target first.
    GraphicsFlush();
    if (g_GraphicsOptions.texturesOnDemand) D3DTexture_Ensure(t);
    if (index < 0 || index >= g_GR.simultaneousTargets || index >= gfx::MAX_RENDER_TARGETS) return false;
    gfx::Result r = d->SetRenderTarget(uint32_t(index), t->renderSurface);
    // Only index 0 brings its depth surface along; the other indices leave the device's depth
    // surface alone.
    if (index == 0) r = d->SetDepthStencilSurface(t->depthSurface);
    g_RenderTargetBindings[index] = t;
    t->flags |= D3DTexture::RESOLVE_PENDING;
    return gfx::Succeeded(r);
}
