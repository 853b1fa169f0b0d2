/*
 * Moves pixels between the device and blocks of memory, and stores such blocks as PNG files. A
 * texture whose pool the CPU can lock is read or written directly; other surfaces pass through a
 * temporary lockable render target that StretchRect fills or empties. Whatever road is taken, the
 * rectangle is clipped before the device sees it, and surfaces obtained on the way are released
 * before returning. PNG output runs libpng in separate stages that stop at the first failure, and
 * the writer owns the file it is given.
 */
#include "graphics/readback.h"
#include "core/console.h"
#include "core/memory.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/surface.h"
#include "graphics/texture_slots.h"
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

namespace {

// Asks for the display mode purely as a probe: the mode itself is thrown away, and only the
// success of the call counts.
bool DeviceReady()
{
    gfx::Device* d = GR_Device();
    gfx::DisplayMode mode;
    return d && gfx::Succeeded(d->GetDisplayMode(&mode));
}

// The width is widened to size_t before the multiplication, so the byte count is not computed in
// int. The block must go back through MemFree.
uint8_t* NewBlock(int width, int height) { return static_cast<uint8_t*>(MEM_ALLOC(size_t(width) * height * 4)); }

// Copies a rectangle of a surface into the top-left of a new lockable render target and reads
// it: the road for every surface that cannot be locked itself.
bool ReadThroughTarget(gfx::Surface* source, const gfx::Rect& rect, int targetW, int targetH, uint8_t* out,
                       int outPitch, int rows, int rowBytes)
{
    // The copy is one to one, because dest has the same size as rect even when the target is
    // larger. Callers must keep rows within targetH and rowBytes within targetW * 4, or the loop
    // would read outside the locked surface.
    gfx::Surface* temp = nullptr;
    gfx::Device* d = GR_Device();
    if (!gfx::Succeeded(d->CreateRenderTarget(targetW, targetH, gfx::FMT_A8R8G8B8, 0, 0, true, &temp))) return false;
    gfx::Rect dest{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    bool ok = gfx::Succeeded(d->StretchRect(source, &rect, temp, &dest, gfx::TEXF_LINEAR));
    gfx::LockedRect lr;
    if (ok && gfx::Succeeded(temp->LockRect(&lr, nullptr, gfx::LOCK_READONLY))) {
        // Rows are copied one at a time because the surface's pitch may be wider than rowBytes,
        // while out has its own pitch.
        for (int y = 0; y < rows; ++y)
            memcpy(out + size_t(y) * outPitch, static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, rowBytes);
        temp->UnlockRect();
    } else {
        // Reached when either the copy or the lock failed, so a good copy that cannot be locked
        // still counts as a failure.
        ok = false;
    }
    temp->Release();
    return ok;
}

// A texture with its own render surface is excluded whatever its pool, since its drawing goes to
// that surface and not to the memory a lock would expose. The pointer must not be null.
bool Lockable(D3DTexture* t) { return t->texture && t->texture->pool != gfx::POOL_DEFAULT && !t->ownRenderSurface; }

}  // namespace

// Works in place and is its own inverse. It turns a block from the read functions into the byte
// order write_png_file expects; count is in pixels, not bytes.
void Pixels_SwapRedBlue(uint8_t* pixels, int count)
{
    for (int i = 0; i < count; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}

uint8_t* GR_ReadScreenPixels(int areaWidth, int areaHeight, int x, int y, int* width, int* height)
{
    GraphicsFlush();
    x = std::max(x, 0);
    y = std::max(y, 0);
    int w = std::min(*width, areaWidth - x), h = std::min(*height, areaHeight - y);
    if (w <= 0 || h <= 0 || !DeviceReady()) return nullptr;
    gfx::Device* d = GR_Device();
    gfx::Surface* source = nullptr;
    int target = Surface_GetCurrentTarget(0);
    // A target of -1 means no surface is set, so the back buffer is read. Both branches obtain a
    // surface reference that is released at the end.
    if (target == -1) {
        if (!gfx::Succeeded(d->GetBackBuffer(&source))) return nullptr;
    } else {
        D3DTexture* t = Texture_GetD3DTexture(Surface_GetTexture(target));
        if (!t) return nullptr;
        D3DTexture_MakeReady(t);
        if (!t->texture || !gfx::Succeeded(t->texture->GetSurfaceLevel(0, &source))) return nullptr;
    }
    // The first clip used the caller's area; this one uses the real surface, which may be smaller.
    // With an area 800 wide, a surface 640 wide, x = 600 and a width of 300, the first clip gives
    // 200 and this one 40.
    w = std::min(w, int(source->width) - x);
    h = std::min(h, int(source->height) - y);
    uint8_t* block = nullptr;
    if (w > 0 && h > 0) {
        *width = w;
        *height = h;
        // The temporary target is rounded up to a multiple of 8 in each direction (a width of 100
        // becomes 104), but the block stays packed at w * 4 bytes per row.
        block = NewBlock(w, h);
        if (!ReadThroughTarget(source, gfx::Rect{x, y, x + w, y + h}, (w + 7) & ~7, (h + 7) & ~7, block, w * 4, h,
                               w * 4)) {
            MemFree(block);
            block = nullptr;
        }
    }
    source->Release();
    return block;
}

// The block always has the full requested size, while only the part on the texture is copied. For
// a texture 64 wide, x = 48 and width = 32, pw is 16: each row of the block is 32 pixels long and
// its first 16 come from the texture.
uint8_t* GR_ReadTexturePixels(D3DTexture* t, int x, int y, int width, int height)
{
    GraphicsFlush();
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (!t || width <= 0 || height <= 0 || !DeviceReady()) return nullptr;
    D3DTexture_MakeReady(t);
    if (!t->texture) return nullptr;
    int pw = std::min(width, t->Width() - x), ph = std::min(height, t->Height() - y);
    if (pw <= 0 || ph <= 0) return nullptr;
    uint8_t* block = NewBlock(width, height);
    // Locking just the clipped rectangle makes lr.bits point at its first pixel, so the row loop
    // needs no x or y offset.
    if (Lockable(t)) {
        gfx::Rect r{x, y, x + pw, y + ph};
        gfx::LockedRect lr;
        if (gfx::Succeeded(t->texture->LockRect(0, &lr, &r, gfx::LOCK_READONLY))) {
            for (int row = 0; row < ph; ++row)
                memcpy(block + size_t(row) * width * 4, static_cast<uint8_t*>(lr.bits) + size_t(row) * lr.pitch,
                       size_t(pw) * 4);
            t->texture->UnlockRect(0);
        }
        return block;
    }
    gfx::Surface* level0 = nullptr;
    bool ok = gfx::Succeeded(t->texture->GetSurfaceLevel(0, &level0)) &&
              ReadThroughTarget(level0, gfx::Rect{x, y, x + pw, y + ph}, width, height, block, width * 4, height,
                                width * 4);
    gfx::SafeRelease(level0);
    if (!ok) {
        MemFree(block);
        return nullptr;
    }
    return block;
}

uint8_t* GR_GetTexturePixels(D3DTexture* t, int x, int y, int width, int height)
{
    return GR_ReadTexturePixels(t, x, y, width, height);
}

// Pixels stay owned by the caller. Source rows step by the full width even when clipped: at x = 90
// on a texture 100 wide, a 32-pixel row contributes 10 pixels and the next row still starts 128
// bytes on.
void GR_WriteTexturePixels(const uint8_t* pixels, D3DTexture* t, int x, int y, int width, int height)
{
    GraphicsFlush();
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (!pixels || !t || width < 1 || height < 1 || !DeviceReady()) return;
    D3DTexture_MakeReady(t);
    if (!t->texture) return;
    int pw = std::min(width, t->Width() - x), ph = std::min(height, t->Height() - y);
    if (pw <= 0 || ph <= 0) return;
    if (Lockable(t)) {
        gfx::Rect r{x, y, x + pw, y + ph};
        gfx::LockedRect lr;
        if (!gfx::Succeeded(t->texture->LockRect(0, &lr, &r, 0))) return;
        for (int row = 0; row < ph; ++row)
            memcpy(static_cast<uint8_t*>(lr.bits) + size_t(row) * lr.pitch, pixels + size_t(row) * width * 4,
                   size_t(pw) * 4);
        t->texture->UnlockRect(0);
        return;
    }
    // The texture cannot be locked, so the whole block goes into a temporary target and only the
    // clipped part is stretched, at equal size, onto the render surface.
    gfx::Device* d = GR_Device();
    gfx::Surface* temp = nullptr;
    if (!gfx::Succeeded(d->CreateRenderTarget(width, height, gfx::FMT_A8R8G8B8, 0, 0, true, &temp))) return;
    gfx::LockedRect lr;
    if (gfx::Succeeded(temp->LockRect(&lr, nullptr, 0))) {
        for (int row = 0; row < height; ++row)
            memcpy(static_cast<uint8_t*>(lr.bits) + size_t(row) * lr.pitch, pixels + size_t(row) * width * 4,
                   size_t(width) * 4);
        temp->UnlockRect();
        gfx::Rect src{0, 0, pw, ph}, dst{x, y, x + pw, y + ph};
        d->StretchRect(temp, &src, t->renderSurface, &dst, gfx::TEXF_LINEAR);
        // Needed on this road only: the new pixels are in renderSurface, whereas the locked road
        // wrote the texture itself.
        t->flags |= D3DTexture::RESOLVE_PENDING;
    }
    temp->Release();
}

void GR_CopyTextureRect(D3DTexture* dest, int dx, int dy, D3DTexture* source, int sx, int sy, int width, int height)
{
    if (!dest || !source || !GR_Device()) return;
    D3DTexture_MakeReady(dest);
    D3DTexture_MakeReady(source);
    GraphicsFlush();
    // In 64 bits: positions and sizes near the 32-bit limits would otherwise wrap into a
    // rectangle that lies on both textures.
    int64_t x0 = sx, y0 = sy, x1 = dx, y1 = dy, w = width, h = height;
    // Cutting one rectangle's negative edge moves the other by the same amount, so matching pixels
    // stay paired. With sx = -5, dx = 10 and width 20, the source starts at 0, the destination at
    // 15, and 15 pixels remain.
    if (x0 < 0) { w += x0; x1 -= x0; x0 = 0; }
    if (y0 < 0) { h += y0; y1 -= y0; y0 = 0; }
    if (x1 < 0) { w += x1; x0 -= x1; x1 = 0; }
    if (y1 < 0) { h += y1; y0 -= y1; y1 = 0; }
    w = std::min({w, dest->Width() - x1, source->Width() - x0});
    h = std::min({h, dest->Height() - y1, source->Height() - y0});
    if (w <= 0 || h <= 0 || !dest->renderSurface || !source->renderSurface) return;
    // Narrowing back to int loses nothing here, since both rectangles now lie inside their
    // textures.
    sx = int(x0), sy = int(y0), dx = int(x1), dy = int(y1), width = int(w), height = int(h);
    gfx::Rect s{sx, sy, sx + width, sy + height}, d{dx, dy, dx + width, dy + height};
    gfx::Device* device = GR_Device();
    // A surface copied onto itself (a scroll) goes through a temporary target when the two
    // rectangles overlap: the device's copy reads rows it has already written and smears them.
    if (dest == source && x0 < x1 + w && x1 < x0 + w && y0 < y1 + h && y1 < y0 + h) {
        gfx::Surface* temp = nullptr;
        // This target need not be lockable because only the device touches it. If it cannot be
        // made, the destination is unchanged and is not flagged.
        if (!gfx::Succeeded(device->CreateRenderTarget(uint32_t(width), uint32_t(height), gfx::FMT_A8R8G8B8, 0, 0,
                                                       false, &temp)))
            return;
        gfx::Rect whole{0, 0, width, height};
        if (gfx::Succeeded(device->StretchRect(source->renderSurface, &s, temp, &whole, gfx::TEXF_LINEAR)))
            device->StretchRect(temp, &whole, dest->renderSurface, &d, gfx::TEXF_LINEAR);
        temp->Release();
    } else {
        device->StretchRect(source->renderSurface, &s, dest->renderSurface, &d, gfx::TEXF_LINEAR);
    }
    dest->flags |= D3DTexture::RESOLVE_PENDING;
}

// Negative values are raised to 0 before the cast, because -1 as uint32_t would be 4294967295. The
// depth range is always the full 0 to 1.
void GR_DeviceSetViewport(int x, int y, int width, int height)
{
    if (gfx::Device* d = GR_Device())
        d->SetViewport(gfx::Viewport{uint32_t(std::max(x, 0)), uint32_t(std::max(y, 0)), uint32_t(std::max(width, 0)),
                                     uint32_t(std::max(height, 0)), 0.0f, 1.0f});
}

namespace {

// What libpng carries as its io pointer and hands back to PngWrite.
struct PngFile {
    FILE* file;
};

// A short write must not return normally: png_error jumps back to the setjmp of the running
// PngStage, which reports the failure.
void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* f = static_cast<PngFile*>(png_get_io_ptr(png));
    if (fwrite(data, 1, length, f->file) != length) png_error(png, "write failed");
}

// Empty but required. Given a null flush function, libpng would use its default one, which takes
// the io pointer for a FILE, and here it is a PngFile. The final fclose flushes instead.
void PngFlush(png_structp) {}

// Each stage has its own recovery point, so a failure names its stage.
bool PngStage(png_structp png, const char* failure, void (*stage)(png_structp, void*), void* arg)
{
    // setjmp returns 0 at first and nonzero when libpng jumps back. The jump is valid only while
    // this frame is alive, so the stage runs from here, and stages must not hold objects with
    // destructors, which the jump would skip.
    if (setjmp(png_jmpbuf(png))) {
        g_TraceConsole->Output("%s", failure);
        return false;
    }
    stage(png, arg);
    return true;
}

// Bundles the stages' inputs behind one void pointer, because only lambdas without captures
// convert to the plain function pointer PngStage takes.
struct PngJob {
    png_infop info;
    PngFile* file;
    int width, height;
    png_bytep* rows;
};

}  // namespace

bool write_png_file(const char* fileName, const uint8_t* rgbaPixels, int width, int height)
{
    // Checked before fopen, since opening with "wb" would already have emptied an existing file.
    // Once open, the file belongs to write_png_stream, which closes it.
    if (!fileName || !rgbaPixels || width <= 0 || height <= 0) return false;
    FILE* file = fopen(fileName, "wb");
    return file && write_png_stream(file, rgbaPixels, width, height);
}

bool write_png_stream(FILE* file, const uint8_t* rgbaPixels, int width, int height)
{
    if (!file) return false;
    PngFile out{file};
    if (!rgbaPixels || width <= 0 || height <= 0) {
        fclose(out.file);
        return false;
    }
    // The installed library's own version, so that its version check passes.
    png_structp png = png_create_write_struct(png_get_libpng_ver(nullptr), nullptr, nullptr, nullptr);
    if (!png) {
        g_TraceConsole->Output("[write_png_file] png_create_write_struct failed\n");
        fclose(out.file);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        g_TraceConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        fclose(out.file);
        return false;
    }
    // The row pointers refer into the caller's pixels, without a copy; libpng's signature wants
    // them non-const but only reads them. The vector lives outside the stages, so an error jump
    // cannot bypass its destructor.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int i = 0; i < height; ++i) rows[size_t(i)] = const_cast<png_bytep>(rgbaPixels + size_t(i) * width * 4);
    PngJob job{info, &out, width, height, rows.data()};
    bool ok = PngStage(png, "[write_png_file] Error during init_io\n",
                       [](png_structp p, void* a) {
                           png_set_write_fn(p, static_cast<PngJob*>(a)->file, PngWrite, PngFlush);
                       }, &job) &&
              PngStage(png, "[write_png_file] Error during writing header\n",
                       [](png_structp p, void* a) {
                           auto* j = static_cast<PngJob*>(a);
                           png_set_IHDR(p, j->info, png_uint_32(j->width), png_uint_32(j->height), 8,
                                        PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                                        PNG_FILTER_TYPE_DEFAULT);
                           png_write_info(p, j->info);
                       }, &job) &&
              PngStage(png, "[write_png_file] Error during writing bytes",
                       [](png_structp p, void* a) { png_write_image(p, static_cast<PngJob*>(a)->rows); }, &job) &&
              PngStage(png, "[write_png_file] Error during end of write",
                       [](png_structp p, void*) { png_write_end(p, nullptr); }, &job);
    png_destroy_write_struct(&png, &info);
    // Buffered data may only reach the disk at this point, so a failed close turns an apparent
    // success into a failure.
    if (fclose(out.file) != 0) ok = false;
    return ok;
}
