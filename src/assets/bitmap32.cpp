/*
 * Builds 32-bit images in one row-major vector and edits them in place. A constructor sets valid
 * after its input has passed the checks, and the editing methods return early when it is false, so
 * bad input gives an image that later calls ignore. Red and blue change places at two borders:
 * engine colours coming in, and ToTBitmap going out. Transparency is made in a fixed order:
 * RemoveBackground clears alpha, SpreadEdgeColours recolours the cleared pixels, and SmoothEdges
 * then fades what lies beside them.
 */
#include "assets/bitmap32.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "assets/bitmap.h"
#include "graphics/image_decode.h"

namespace {

uint32_t Alpha(uint32_t p) { return p >> 24; }
// a must fit in a byte, since higher bits are lost in the shift.
uint32_t WithAlpha(uint32_t p, uint32_t a) { return (p & 0x00FFFFFFu) | a << 24; }

}  // namespace

uint32_t Bitmap_PixelFromColour(uint32_t colour)
{
    // Swaps the outer bytes and drops the top one: 0x00332211 (red 0x11) becomes 0xFF112233.
    return 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

uint32_t Colour_Blend(uint32_t colour1, uint32_t colour2, double t)
{
    uint32_t out = 0;
    // Stopping before bit 24 leaves the top byte 0. The clamp keeps a t outside 0..1 from spilling
    // one channel into the next. Halfway between 0 and 255 is 127.5, which rounds to 128.
    for (int shift = 0; shift < 24; shift += 8) {
        double a = double(colour1 >> shift & 0xFF), b = double(colour2 >> shift & 0xFF);
        double v = std::clamp(a * (1.0 - t) + b * t, 0.0, 255.0);
        out |= uint32_t(std::lround(v)) << shift;
    }
    return out;
}

CBitmap32::CBitmap32(const CBitmap32& source, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The sums are made in 64 bits so that a huge x + w cannot wrap round and pass the test.
    if (!source.valid || x < 0 || y < 0 || w <= 0 || h <= 0 || int64_t(x) + w > source.width ||
        int64_t(y) + h > source.height)
        return;
    valid = true;
    width = w;
    height = h;
    pixels.resize(size_t(w) * size_t(h));
    // Rows are copied one by one because they lie source.width pixels apart in the source but w
    // apart here.
    for (int32_t row = 0; row < h; ++row)
        memcpy(&pixels[size_t(row) * size_t(w)], &source.pixels[size_t(y + row) * size_t(source.width) + size_t(x)],
               size_t(w) * 4);
}

CBitmap32::CBitmap32(int32_t w, int32_t h, uint32_t colour)
{
    width = w <= 0 ? 1 : w;
    height = h <= 0 ? 1 : h;
    // The size is reset to 0 x 0 so that an invalid image does not report dimensions without
    // pixels behind them.
    if (int64_t(width) * height > kMaxImagePixels) {
        width = height = 0;
        return;
    }
    valid = true;
    pixels.assign(size_t(width) * size_t(height), Bitmap_PixelFromColour(colour));
}

CBitmap32::CBitmap32(const uint32_t* source, int32_t w, int32_t h)
{
    if (!source || w <= 0 || h <= 0 || int64_t(w) * h > kMaxImagePixels) return;
    valid = true;
    width = w;
    height = h;
    pixels.assign(source, source + size_t(w) * size_t(h));
}

CBitmap32::CBitmap32(const IBitmap* image, bool transparent, bool smooth, bool keepAlpha)
{
    if (!image) return;
    // GetScanLine is not const, as it may make a cleared block for a bitmap that has none. The
    // source can therefore change here despite the const pointer.
    auto* bitmap = const_cast<IBitmap*>(image);
    int32_t format = bitmap->GetFormat();
    int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    // Only the 32-bit and 24-bit layouts carry pixels this image can read; the packed formats
    // have no producer and no colour table to read them through.
    if (format != BITMAP_32BIT && (keepAlpha || format != BITMAP_24BIT)) return;
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxImagePixels) return;
    int32_t pitch = 0;
    uint8_t* first = nullptr;
    if (!bitmap->GetScanLine(0, &first, &pitch) || !first) return;
    valid = true;
    width = w;
    height = h;
    pixels.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        // Steps by the source's own pitch, because 24-bit rows can end in padding.
        const uint8_t* row = first + size_t(y) * size_t(pitch);
        uint32_t* dst = &pixels[size_t(y) * size_t(w)];
        if (format == BITMAP_32BIT) {
            memcpy(dst, row, size_t(w) * 4);
            // Without keepAlpha the fourth byte is ignored, so a source that leaves it 0 does not
            // come out invisible.
            if (!keepAlpha)
                for (int32_t x = 0; x < w; ++x) dst[x] |= 0xFF000000u;
        } else {
            for (int32_t x = 0; x < w; ++x)
                dst[x] = 0xFF000000u | uint32_t(row[x * 3 + 2]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3];
        }
    }
    if (transparent) {
        // Smoothing depends on the alpha 0 pixels made here, so smooth has no effect without
        // transparent.
        RemoveBackground();
        if (smooth) SmoothEdges();
    }
}

CBitmap32::CBitmap32(int32_t w, int32_t h, uint32_t c1, uint32_t c2, int32_t kind) : CBitmap32(w, h, 0x000000)
{
    // A size <= 0 still makes a 1 x 1 black image, but one that nothing is drawn into.
    if (!valid || w <= 0 || h <= 0) return;
    const int32_t W = width, H = height;
    // Half the shorter side, the distance over which kinds 2 and 3 run from c1 towards c2.
    const double g = std::min(W, H) / 2.0;
    auto put = [&](int32_t x, int32_t y, uint32_t colour) { At(x, y) = Bitmap_PixelFromColour(colour); };
    switch (kind) {
    case 0:
    case 1:
    case 4:
    case 5: {
        // Bands: columns (kinds 0 and 4) or rows (1 and 5), each one colour.
        const bool columns = kind == 0 || kind == 4;
        const int32_t n = columns ? W : H;
        for (int32_t i = 0; i < n; ++i) {
            // For n = 4, kinds 0 and 1 give t = 0, 0.25, 0.5, 0.75, stopping short of c2; kinds 4
            // and 5 give 0, 0.5, 0.5, 0.
            double t = kind <= 1 ? double(i) / n : std::min(i, n - 1 - i) / (n / 2.0);
            uint32_t c = Colour_Blend(c1, c2, t);
            for (int32_t j = 0; j < (columns ? H : W); ++j) put(columns ? i : j, columns ? j : i, c);
        }
        break;
    }
    case 2:
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                // Distance to the nearest edge. In a 5 x 5 image the centre has d = 2 and g = 2.5,
                // so t is 0.8.
                int32_t d = std::min({x, W - 1 - x, y, H - 1 - y});
                put(x, y, Colour_Blend(c1, c2, d / g));
            }
        break;
    case 3: {
        // Rings i = 0, 1, ... each paint the pixels inside an ellipse shrunk by i on every side;
        // the rings nest, so a pixel ends with the colour of the last ring that holds it. That
        // ring is found by bisection instead of painting every ring over the whole image.
        auto inside = [&](int32_t x, int32_t y, int64_t i) {
            if (x < i || x >= W - i || y < i || y >= H - i) return false;
            double ex = (x - W / 2.0) / ((W - 2.0 * double(i)) / 2.0);
            double ey = (y - H / 2.0) / ((H - 2.0 * double(i)) / 2.0);
            return ex * ex + ey * ey <= 1.0;
        };
        int64_t rings = int64_t(std::ceil(g));  // i < g
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                if (!inside(x, y, 0)) {
                    put(x, y, c1);
                    continue;
                }
                // Ring lo holds the pixel and rings above hi do not. Rounding mid up makes lo
                // advance when hi = lo + 1; rounding down would loop for ever.
                int64_t lo = 0, hi = rings - 1;
                while (lo < hi) {
                    int64_t mid = (lo + hi + 1) / 2;
                    if (inside(x, y, mid)) lo = mid;
                    else hi = mid - 1;
                }
                put(x, y, Colour_Blend(c1, c2, double(lo) / g));
            }
        break;
    }
    default: break;
    }
}

void CBitmap32::RemoveBackground()
{
    if (!valid || pixels.empty()) return;
    // The key is compared without alpha and matched over the whole image, so areas of that colour
    // enclosed by the subject become transparent too.
    uint32_t key = At(0, height - 1) & 0x00FFFFFFu;
    for (uint32_t& p : pixels)
        if ((p & 0x00FFFFFFu) == key) p &= 0x00FFFFFFu;
    SpreadEdgeColours();
}

// Gives a transparent pixel the colour of its first visible neighbour, tried left, right, above,
// below. Its alpha stays 0, so it never serves as a source itself and the colour spreads just one
// pixel, whatever the scan order.
void CBitmap32::SpreadEdgeColours()
{
    if (!valid) return;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t& p = At(x, y);
            if (Alpha(p) != 0) continue;
            const int32_t near[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : near) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height) continue;
                uint32_t q = At(n[0], n[1]);
                if (Alpha(q) == 0) continue;
                p = q & 0x00FFFFFFu;
                break;
            }
        }
}

// A transparent pixel takes 32 alpha from its neighbours in the 3 x 3 block around it. An opaque
// pixel on a straight edge touches three such pixels and ends at 255 - 96 = 159.
void CBitmap32::SmoothEdges()
{
    if (!valid) return;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            if (Alpha(At(x, y)) != 0) continue;
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                    uint32_t& q = At(nx, ny);
                    // The test prevents wrapping below 0. Starting from 255, seven steps reach 31
                    // and stop, so an opaque pixel never turns into a new hole during the scan.
                    if (Alpha(q) >= 32) q = WithAlpha(q, Alpha(q) - 32);
                }
        }
}

void CBitmap32::SetAlphaFrom(const CBitmap32& other)
{
    if (!valid || !other.valid) return;
    int32_t w = std::min(width, other.width), h = std::min(height, other.height);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t o = other.At(x, y);
            // Plain mean of the three channels; the other image's alpha is not used. Pure red
            // gives 255 / 3 = 85. The minimum below means alpha can fall but not rise.
            uint32_t b = ((o >> 16 & 0xFF) + (o >> 8 & 0xFF) + (o & 0xFF)) / 3;
            uint32_t& p = At(x, y);
            p = WithAlpha(p, std::min(Alpha(p), b));
        }
}

void CBitmap32::Resize(int32_t w, int32_t h)
{
    if (!valid || (w == width && h == height)) return;
    // A refused size leaves the image as it was, still valid.
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxImagePixels) return;
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        // Going from 4 rows to 2 picks rows 0 and 2. As y < h, the result stays below height, and
        // the 64-bit product cannot overflow.
        int32_t sy = int32_t(int64_t(height) * y / h);
        for (int32_t x = 0; x < w; ++x) out[size_t(y) * size_t(w) + size_t(x)] = At(int32_t(int64_t(width) * x / w), sy);
    }
    // The size changes after the loop because At uses the old width to find source pixels.
    pixels = std::move(out);
    width = w;
    height = h;
}

BitmapBox CBitmap32::GetOpaqueBounds() const
{
    BitmapBox box;
    if (!valid || pixels.empty()) return box;
    // Starts inverted so that the first visible pixel sets all four sides. Right and bottom are
    // inclusive: a lone pixel at (3, 5) gives 3, 5, 3, 5.
    box = {width - 1, height - 1, 0, 0};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            if (At(x, y) <= 0x00FFFFFFu) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

TBitmap* CBitmap32::ToTBitmap() const
{
    if (!valid) return nullptr;
    TBitmap* out = TBitmap_Create();
    // Format and size must be set before GetScanLine, which makes the block from them.
    out->SetFormat(BITMAP_32BIT);
    out->SetWidth(width);
    out->SetHeight(height);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* bits = out->GetScanLine(0, &row, &pitch);
    if (!bits) return out;
    // One running index covers all rows, which relies on 32-bit rows being packed at width * 4
    // bytes.
    for (size_t i = 0; i < pixels.size(); ++i) {
        uint32_t p = pixels[i];
        bits[i * 4 + 0] = uint8_t(p >> 16);
        bits[i * 4 + 1] = uint8_t(p >> 8);
        bits[i * 4 + 2] = uint8_t(p);
        bits[i * 4 + 3] = uint8_t(p >> 24);
    }
    out->Unlock(bits);
    return out;
}
