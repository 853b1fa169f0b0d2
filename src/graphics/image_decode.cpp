#include "graphics/image_decode.h"
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace {

// Above this many pixels an image is refused rather than allocated (outside data).
constexpr int64_t kMaxPixels = int64_t(16384) * 16384;

bool SizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w * h <= kMaxPixels; }

bool DecodePNG(const uint8_t* data, size_t size, DecodedImage* out)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    if (!SizeOk(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    out->bitsPerPixel = int(PNG_IMAGE_PIXEL_SIZE(image.format) * 8);
    image.format = PNG_FORMAT_BGRA;
    out->width = int(image.width);
    out->height = int(image.height);
    out->bgra.resize(size_t(image.width) * image.height * 4);
    if (!png_image_finish_read(&image, nullptr, out->bgra.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

bool DecodeJPEG(const uint8_t* data, size_t size, DecodedImage* out)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegFail;
    error.mgr.emit_message = JpegQuiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (!SizeOk(info.output_width, info.output_height) || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    out->width = int(info.output_width);
    out->height = int(info.output_height);
    out->bitsPerPixel = 24;
    out->bgra.resize(size_t(out->width) * out->height * 4);
    std::vector<uint8_t> row(size_t(out->width) * 3);
    while (info.output_scanline < info.output_height) {
        uint8_t* dst = &out->bgra[size_t(info.output_scanline) * out->width * 4];
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < out->width; ++x) {
            dst[x * 4 + 0] = row[x * 3 + 2];
            dst[x * 4 + 1] = row[x * 3 + 1];
            dst[x * 4 + 2] = row[x * 3 + 0];
            dst[x * 4 + 3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

struct GifSource {
    const uint8_t* data;
    size_t size, at;
};

int GifRead(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    size_t n = std::min(size_t(length), src->size - src->at);
    memcpy(buffer, src->data + src->at, n);
    src->at += n;
    return int(n);
}

// The first frame over the logical screen, transparent where the frame is transparent or absent.
bool DecodeGIF(const uint8_t* data, size_t size, DecodedImage* out)
{
    GifSource src{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, GifRead, &error);
    if (!gif) return false;
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && SizeOk(gif->SWidth, gif->SHeight);
    if (ok) {
        SavedImage& frame = gif->SavedImages[0];
        ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        GraphicsControlBlock gcb;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &gcb);
        ok = map != nullptr;
        if (ok) {
            out->width = gif->SWidth;
            out->height = gif->SHeight;
            out->bitsPerPixel = 8;
            out->bgra.assign(size_t(out->width) * out->height * 4, 0);
            const GifImageDesc& d = frame.ImageDesc;
            for (int y = 0; y < d.Height; ++y)
                for (int x = 0; x < d.Width; ++x) {
                    int sx = d.Left + x, sy = d.Top + y;
                    if (sx < 0 || sy < 0 || sx >= out->width || sy >= out->height) continue;
                    int index = frame.RasterBits[size_t(y) * d.Width + x];
                    if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
                    uint8_t* p = &out->bgra[(size_t(sy) * out->width + sx) * 4];
                    p[0] = map->Colors[index].Blue;
                    p[1] = map->Colors[index].Green;
                    p[2] = map->Colors[index].Red;
                    p[3] = 255;
                }
        }
    }
    DGifCloseFile(gif, &error);
    return ok;
}

}  // namespace

ImageFileFormat Image_Sniff(const uint8_t* data, size_t size)
{
    if (size >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return IMAGE_PNG;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return IMAGE_JPG;
    if (size >= 6 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0)) return IMAGE_GIF;
    return IMAGE_UNKNOWN;
}

bool Image_Decode(const uint8_t* data, size_t size, DecodedImage* out)
{
    if (!data) return false;
    switch (Image_Sniff(data, size)) {
    case IMAGE_PNG: return DecodePNG(data, size, out);
    case IMAGE_JPG: return DecodeJPEG(data, size, out);
    case IMAGE_GIF: return DecodeGIF(data, size, out);
    default: return false;
    }
}

bool PNG_GetSize(const uint8_t* data, size_t size, int* width, int* height)
{
    // Signature, then the IHDR chunk: length, "IHDR", width, height (big-endian).
    if (!data || size < 24 || Image_Sniff(data, size) != IMAGE_PNG || memcmp(data + 12, "IHDR", 4) != 0) return false;
    auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
    uint32_t w = be32(data + 16), h = be32(data + 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
    *width = int(w);
    *height = int(h);
    return true;
}
