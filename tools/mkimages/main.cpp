// mkimages FONT.ttf OUT.inc
//
// Writes the program's own image table as C++ data: image 0 (a white texel), the fourteen
// 64 x 64 particle shapes (images 1 to 14) and the 256 x 128 debug font (image 15), each a PNG
// file, and the debug font's glyph rectangles for the characters 32 to 136. The font is
// rendered with FreeType from a free font file (DejaVu Sans or Liberation Sans); the output is
// committed, so building the engine needs no font package.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <string>
#include <unistd.h>
#include <vector>
#include "graphics/readback.h"

namespace {

struct Image {
    int width, height;
    std::vector<uint8_t> rgba;  // white with coverage as alpha unless drawn otherwise
    Image(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 0)
    {
        for (size_t k = 0; k < rgba.size(); k += 4) rgba[k] = rgba[k + 1] = rgba[k + 2] = 255;
    }
    void Alpha(int x, int y, double a)
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t& dst = rgba[(size_t(y) * width + x) * 4 + 3];
        dst = uint8_t(std::max<int>(dst, int(std::lround(std::clamp(a, 0.0, 1.0) * 255.0))));
    }
};

std::vector<uint8_t> EncodePng(const Image& image)
{
    char path[] = "/tmp/mkimages_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    std::vector<uint8_t> bytes;
    if (write_png_file(path, image.rgba.data(), image.width, image.height)) {
        FILE* f = fopen(path, "rb");
        if (f) {
            int c;
            while ((c = fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
            fclose(f);
        }
    }
    unlink(path);
    return bytes;
}

// A tiny fixed generator so the shapes are the same on every run.
uint32_t s_seed = 12345;
double Random01()
{
    s_seed = s_seed * 214013u + 2531011u;
    return double((s_seed >> 16) & 0x7FFF) / 32767.0;
}

// Particle shapes, centred in 64 x 64.
Image Shape(int kind)
{
    Image im(64, 64);
    const double c = 31.5;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            double dx = x - c, dy = y - c, r = std::sqrt(dx * dx + dy * dy);
            double ang = std::atan2(dy, dx);
            double a = 0;
            switch (kind) {
            case 1: a = (std::fabs(dx) < 2 && std::fabs(dy) < 2) ? 1 : 0; break;            // pixel
            case 2: a = std::clamp(30.0 - r, 0.0, 1.0); break;                                 // disk
            case 3: a = (std::fabs(dx) < 28 && std::fabs(dy) < 28) ? 1 : 0; break;            // square
            case 4: a = (std::fabs(dy) < 2 && std::fabs(dx) < 30) ? 1 : 0; break;             // line
            case 5: a = std::clamp((12 + 18 * std::pow(std::fabs(std::cos(2.5 * ang)), 3)) - r, 0.0, 1.0); break;  // star
            case 6: a = std::clamp(1.5 - std::fabs(r - 28), 0.0, 1.0); break;                  // circle
            case 7: a = std::clamp(1.0 - std::fabs(r - 22) / 8, 0.0, 1.0); break;              // ring
            case 8: a = std::clamp(1.0 - r / 30, 0.0, 1.0); break;                             // sphere
            case 9: a = std::clamp(1.0 - r / 30, 0.0, 1.0) * std::clamp(1.0 - r / 30, 0.0, 1.0) +
                        std::clamp(1.0 - std::min(std::fabs(dx), std::fabs(dy)) / 2, 0.0, 1.0) *
                            std::clamp(1.0 - r / 31, 0.0, 1.0);
                break;                                                                         // flare
            case 10: a = std::clamp(1.0 - std::min(std::fabs(dx - dy), std::fabs(dx + dy)) / 2, 0.0, 1.0) *
                         std::clamp(1.0 - r / 31, 0.0, 1.0);
                break;                                                                         // spark
            default: break;
            }
            im.Alpha(x, y, a);
        }
    }
    if (kind >= 11) {
        // explosion, cloud, smoke, snow: soft blobs scattered with the fixed generator
        int blobs = kind == 14 ? 40 : 24;
        for (int b = 0; b < blobs; ++b) {
            double bx = c + (Random01() - 0.5) * (kind == 11 ? 40 : 44);
            double by = c + (Random01() - 0.5) * (kind == 13 ? 36 : 44);
            double br = kind == 14 ? 1.5 + Random01() * 2 : 5 + Random01() * 9;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    double d = std::hypot(x - bx, y - by);
                    double edge = std::clamp(1.0 - std::hypot(x - c, y - c) / 31.5, 0.0, 1.0);
                    im.Alpha(x, y, std::clamp((br - d) / br, 0.0, 1.0) * (kind == 14 ? 1.0 : edge * 1.4));
                }
        }
    }
    return im;
}

// The characters of the debug font: printable ASCII, then symbols for 127 to 136.
uint32_t DebugCharacter(int c)
{
    static const uint32_t extra[] = {0x2302, 0x20AC, 0x2190, 0x2191, 0x2192, 0x2193, 0x2026, 0x2022, 0x00B0, 0x25AF};
    return c < 127 ? uint32_t(c) : extra[c - 127];
}

bool DebugFont(const char* fontPath, Image& image, std::vector<std::array<int, 4>>& rects)
{
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, fontPath, 0, &face)) return false;
    FT_Set_Pixel_Sizes(face, 0, 12);
    int ascender = int((face->size->metrics.ascender + 63) >> 6);
    int height = int((face->size->metrics.ascender - face->size->metrics.descender + 63) >> 6);
    int x = 0, y = 0;
    for (int c = 32; c <= 136; ++c) {
        if (FT_Load_Char(face, DebugCharacter(c), FT_LOAD_RENDER)) return false;
        FT_GlyphSlot g = face->glyph;
        int advance = int((g->advance.x + 63) >> 6);
        int width = std::max({advance, int(g->bitmap_left) + int(g->bitmap.width), 1});
        if (x + width > image.width) {
            x = 0;
            y += height + 1;
        }
        if (y + height > image.height) return false;
        for (int row = 0; row < int(g->bitmap.rows); ++row)
            for (int col = 0; col < int(g->bitmap.width); ++col) {
                int px = x + g->bitmap_left + col, py = y + ascender - g->bitmap_top + row;
                if (px < x || px >= x + width || py < y || py >= y + height) continue;
                image.Alpha(px, py, g->bitmap.buffer[row * g->bitmap.pitch + col] / 255.0);
            }
        rects.push_back({x, y, width, height});
        x += width + 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: mkimages FONT.ttf OUT.inc\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> images;
    Image white(1, 1);
    white.Alpha(0, 0, 1.0);
    images.push_back(EncodePng(white));
    for (int k = 1; k <= 14; ++k) images.push_back(EncodePng(Shape(k)));
    Image font(256, 128);
    std::vector<std::array<int, 4>> rects;
    if (!DebugFont(argv[1], font, rects)) {
        fprintf(stderr, "mkimages: cannot render the debug font from %s\n", argv[1]);
        return 1;
    }
    images.push_back(EncodePng(font));

    // The table: count, {size, offset} per image (offsets from the table's start), the images.
    std::vector<uint8_t> table;
    auto put32 = [&](size_t at, uint32_t v) {
        for (int b = 0; b < 4; ++b) table[at + size_t(b)] = uint8_t(v >> (8 * b));
    };
    table.resize(4 + 8 * images.size());
    put32(0, uint32_t(images.size()));
    for (size_t k = 0; k < images.size(); ++k) {
        if (images[k].empty()) {
            fprintf(stderr, "mkimages: PNG encoding failed\n");
            return 1;
        }
        put32(4 + 8 * k, uint32_t(images[k].size()));
        put32(8 + 8 * k, uint32_t(table.size()));
        table.insert(table.end(), images[k].begin(), images[k].end());
    }

    FILE* out = fopen(argv[2], "w");
    if (!out) return 1;
    fprintf(out, "// Generated by tools/mkimages from a free font; do not edit.\n");
    fprintf(out, "alignas(4) static const unsigned char kImageTableData[%zu] = {", table.size());
    for (size_t k = 0; k < table.size(); ++k) fprintf(out, "%s%u,", k % 24 ? "" : "\n", table[k]);
    fprintf(out, "\n};\n\n");
    fprintf(out, "// {x, y, width, height} of the characters 32 to 136 in image 15.\n");
    fprintf(out, "static const unsigned char kDebugFontGlyphData[105][4] = {");
    for (size_t k = 0; k < rects.size(); ++k)
        fprintf(out, "%s{%d, %d, %d, %d},", k % 6 ? " " : "\n", rects[k][0], rects[k][1], rects[k][2], rects[k][3]);
    fprintf(out, "\n};\n");
    fclose(out);
    return 0;
}
