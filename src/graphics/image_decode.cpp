#include "graphics/image_decode.h"
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include "core/console.h"

namespace {

bool SizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w * h <= kMaxImagePixels; }

void ReportPng(const char* text)
{
    g_TraceConsole->Output("%s", text);
}

struct PngSource {
    const uint8_t* data;
    size_t size, at;
};

[[noreturn]] void PngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngQuiet(png_structp, png_const_charp) {}

// Reads stop at the end of the input: asking for more is an error, never a read past it.
void PngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > src->size - src->at) png_error(png, "truncated");
    memcpy(out, src->data + src->at, length);
    src->at += length;
}

// Everything that can longjmp lives here, with no C++ object in its frame.
bool DecodePNGRows(png_structp png, png_infop info, DecodedImage* out, std::vector<png_bytep>* rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if (!SizeOk(w, h)) return false;
    // Deflate packs at most 1032 bytes into one: rows the rest of the file cannot hold are
    // refused before their pixels are allocated, not after the data runs out.
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (uint64_t(h) * (uint64_t(png_get_rowbytes(png, info)) + 1) > uint64_t(src->size - src->at) * 1032) return false;
    out->bitsPerPixel = depth * png_get_channels(png, info);
    bool paletteAlpha = false;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_bytep alpha = nullptr;
        int count = 0;
        png_color_16p colour = nullptr;
        paletteAlpha = png_get_tRNS(png, info, &alpha, &count, &colour) != 0 && count > 0;
        png_set_palette_to_rgb(png);
        if (paletteAlpha) png_set_tRNS_to_alpha(png);
    }
    // No gamma handling: samples come out as stored, 16-bit ones as their high byte.
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB || (type == PNG_COLOR_TYPE_PALETTE && !paletteAlpha))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 4) return false;
    out->width = int(w);
    out->height = int(h);
    out->bgra.resize(size_t(w) * h * 4);
    rows->resize(h);
    for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = &out->bgra[size_t(y) * w * 4];
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// The memory source pads a short input with an end marker and only warns; a truncated image
// is refused instead of decoded half grey.
void JpegWarn(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) JpegFail(info);
}

uint8_t MulDiv255(int a, int b)
{
    int t = a * b + 128;
    return uint8_t(((t >> 8) + t) >> 8);
}

// One scanline of 1, 3 or 4 components as B, G, R, A. Four components are CMYK: Adobe files
// store them inverted, and the image is opaque either way.
void JpegRow(const uint8_t* row, int width, int components, bool adobe, uint8_t* dst)
{
    for (int x = 0; x < width; ++x, dst += 4) {
        const uint8_t* c = row + x * components;
        if (components == 1) {
            dst[0] = dst[1] = dst[2] = c[0];
        } else if (components == 3) {
            dst[0] = c[2], dst[1] = c[1], dst[2] = c[0];
        } else {
            int k = adobe ? c[3] : 255 - c[3];
            for (int i = 0; i < 3; ++i) dst[2 - i] = MulDiv255(adobe ? c[i] : 255 - c[i], k);
        }
        dst[3] = 255;
    }
}

bool DecodeJPEGWith(jpeg_decompress_struct* info, JpegError* error, const uint8_t* data, size_t size, DecodedImage* out,
                    std::vector<uint8_t>* row)
{
    if (setjmp(error->jump)) return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    int header = JPEG_HEADER_TABLES_ONLY;
    for (int tries = 0; header == JPEG_HEADER_TABLES_ONLY && tries < 64; ++tries) header = jpeg_read_header(info, FALSE);
    if (header != JPEG_HEADER_OK) return false;
    // Refused before the library sizes its buffers: a progressive image gets whole-image
    // coefficient arrays at the start, however little of it the data holds.
    if (!SizeOk(info->image_width, info->image_height)) return false;
    int components = info->num_components;
    if (components == 1) info->out_color_space = JCS_GRAYSCALE;
    else if (components == 3) info->out_color_space = JCS_RGB;
    else if (components == 4) info->out_color_space = JCS_CMYK;
    else return false;
    jpeg_start_decompress(info);
    if (!SizeOk(info->output_width, info->output_height) || int(info->output_components) != components) return false;
    out->width = int(info->output_width);
    out->height = int(info->output_height);
    out->bitsPerPixel = components * 8;
    out->bgra.resize(size_t(out->width) * out->height * 4);
    row->resize(size_t(out->width) * size_t(components));
    bool adobe = info->saw_Adobe_marker;
    while (info->output_scanline < info->output_height) {
        uint8_t* dst = &out->bgra[size_t(info->output_scanline) * out->width * 4];
        JSAMPROW rows[1] = {row->data()};
        if (jpeg_read_scanlines(info, rows, 1) != 1) return false;
        JpegRow(row->data(), out->width, components, adobe, dst);
    }
    jpeg_finish_decompress(info);
    return true;
}

bool DecodeJPEG(const uint8_t* data, size_t size, DecodedImage* out)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegFail;
    error.mgr.emit_message = JpegWarn;
    std::vector<uint8_t> row;
    bool ok = DecodeJPEGWith(&info, &error, data, size, out, &row);
    jpeg_destroy_decompress(&info);
    if (!ok) out->bgra.clear();
    return ok;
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

// The colour table and transparent index of one frame, and where on the screen it goes.
struct GifFrame {
    GifImageDesc desc;
    const ColorMapObject* map;
    int transparent;
};

// Decodes the current frame's rows onto the screen, clipped to it. The transparent index keeps
// its table colour with alpha 0 (a background key taken from such a pixel is that colour, not
// black); an index past the table is transparent black. Rows come one at a time: a frame far
// larger than the screen costs one row of memory, not its whole raster.
bool DrawGifFrame(GifFileType* gif, const GifFrame& frame, DecodedImage* out)
{
    const GifImageDesc& d = frame.desc;
    std::vector<GifPixelType> line(size_t(d.Width));
    const int offsets[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    int passes = d.Interlace ? 4 : 1;
    int x0 = std::max(0, -d.Left), x1 = std::min(d.Width, out->width - d.Left);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = d.Interlace ? offsets[pass] : 0; y < d.Height; y += d.Interlace ? steps[pass] : 1) {
            if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return false;
            int sy = d.Top + y;
            if (sy < 0 || sy >= out->height) continue;
            for (int x = x0; x < x1; ++x) {
                int index = line[size_t(x)];
                if (index >= frame.map->ColorCount) continue;
                uint8_t* p = &out->bgra[(size_t(sy) * out->width + size_t(d.Left + x)) * 4];
                p[0] = frame.map->Colors[index].Blue;
                p[1] = frame.map->Colors[index].Green;
                p[2] = frame.map->Colors[index].Red;
                p[3] = index == frame.transparent ? 0 : 255;
            }
        }
    return true;
}

// Walks the records to the trailer: the first frame is drawn through the graphics control
// block before it, the data of later frames is only stepped over (an animation of thousands
// of frames is not decoded, nor held, frame by frame).
bool ReadGifRecords(GifFileType* gif, DecodedImage* out)
{
    bool drawn = false, sawControl = false;
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == TERMINATE_RECORD_TYPE) return drawn;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            // The first control block before the first frame; one of a wrong length gives none.
            if (!drawn && !sawControl && code == GRAPHICS_EXT_FUNC_CODE && block) {
                sawControl = true;
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
            if (drawn) {
                int codeSize = 0;
                GifByteType* block = nullptr;
                if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
                while (block)
                    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
                continue;
            }
            GifFrame frame{gif->Image, gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap, transparent};
            if (!frame.map || !SizeOk(frame.desc.Width, frame.desc.Height)) return false;
            out->bgra.assign(size_t(out->width) * out->height * 4, 0);
            if (!DrawGifFrame(gif, frame, out)) return false;
            drawn = true;
        }
    }
}

// The first frame over the logical screen, transparent where the frame is transparent or absent.
bool DecodeGIF(const uint8_t* data, size_t size, DecodedImage* out)
{
    GifSource src{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, GifRead, &error);
    if (!gif) return false;
    DecodedImage image;
    image.width = gif->SWidth;
    image.height = gif->SHeight;
    image.bitsPerPixel = 8;
    bool ok = SizeOk(image.width, image.height) && ReadGifRecords(gif, &image);
    DGifCloseFile(gif, &error);
    if (ok) *out = std::move(image);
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

bool ReadPNG(const uint8_t* data, size_t size, DecodedImage* out)
{
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        ReportPng("Not a PNG");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info) {
        PngSource src{data, size, 8};
        png_set_read_fn(png, &src, PngRead);
        png_set_sig_bytes(png, 8);
        std::vector<png_bytep> rows;
        ok = DecodePNGRows(png, info, out, &rows);
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    if (!ok) {
        ReportPng("ReadPNG :: a PNG error occured\n");
        out->width = out->height = -1;
        out->bgra.clear();
    }
    return ok;
}

bool ReadJPEG(const uint8_t* data, size_t size, DecodedImage* out)
{
    return data && DecodeJPEG(data, size, out);
}

bool ReadGIF(const uint8_t* data, size_t size, DecodedImage* out)
{
    return data && DecodeGIF(data, size, out);
}

bool Image_Decode(const uint8_t* data, size_t size, DecodedImage* out)
{
    if (!data) return false;
    switch (Image_Sniff(data, size)) {
    case IMAGE_PNG: return ReadPNG(data, size, out);
    case IMAGE_JPG: return ReadJPEG(data, size, out);
    case IMAGE_GIF: return ReadGIF(data, size, out);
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
