// CBitmap32: the in-memory image of every run-time sprite frame and background, with the pixel
// edits the asset code needs. Pixels are 0xAARRGGBB (bytes blue, green, red, alpha), rows top
// first. Engine colours (scripts' colours) keep red in the low byte and are converted on entry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class IBitmap;
class TBitmap;

struct BitmapBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Gradient shapes: 0 left to right, 1 top to bottom, 2 rectangle (edges to centre),
// 3 ellipse, 4 from both sides to the middle column, 5 from top and bottom to the middle row.
struct CBitmap32 {
    // An invalid bitmap: no pixels; every operation ignores it.
    CBitmap32() = default;
    CBitmap32(const CBitmap32& other) = default;
    CBitmap32& operator=(const CBitmap32& other) = default;
    // The rectangle of a source; invalid unless it lies inside the source.
    CBitmap32(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height);
    // Filled opaque with an engine colour; sizes <= 0 become 1.
    CBitmap32(int32_t width, int32_t height, uint32_t colour);
    // From a TBitmap: keepAlpha keeps each pixel's alpha (32-bit images only), otherwise the
    // image is copied opaque. transparent removes the background colour (the bottom-left
    // pixel's), smooth then softens the edges.
    CBitmap32(const IBitmap* image, bool transparent, bool smooth, bool keepAlpha = false);
    // A gradient between two engine colours (kinds above; other kinds stay black), opaque.
    CBitmap32(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind);
    // Wraps width x height pixels as they are.
    CBitmap32(const uint32_t* pixels, int32_t width, int32_t height);
    virtual ~CBitmap32() = default;

    void Assign(const CBitmap32& other) { *this = other; }
    void RemoveBackground();
    void SpreadEdgeColours();
    void SmoothEdges();
    // Alpha limited by the other image's brightness, over the overlap of both.
    void SetAlphaFrom(const CBitmap32& other);
    // Nearest neighbour.
    void Resize(int32_t width, int32_t height);
    // The box of pixels with alpha != 0; for none, the inverted box (width-1, height-1, 0, 0).
    BitmapBox GetOpaqueBounds() const;
    // A 32-bit TBitmap with red and blue swapped (bytes red, green, blue, alpha); null when invalid.
    TBitmap* ToTBitmap() const;

    bool IsValid() const { return valid; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    uint32_t* GetBits() { return pixels.empty() ? nullptr : pixels.data(); }
    const uint32_t* GetBits() const { return pixels.empty() ? nullptr : pixels.data(); }
    int32_t GetByteSize() const { return int32_t(pixels.size() * 4); }
    uint32_t& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }

    bool valid = false;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Per colour byte round(c1 * (1 - t) + c2 * t); engine colours in and out, top byte 0.
uint32_t Colour_Blend(uint32_t colour1, uint32_t colour2, double t);
// An engine colour (red low) as an opaque 0xAARRGGBB pixel.
uint32_t Bitmap_PixelFromColour(uint32_t colour);
