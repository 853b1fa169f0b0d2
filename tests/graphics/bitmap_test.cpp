// Run-time images: the 32-bit bitmap's pixel edits and the bitmap containers that carry images
// between the decoders and the assets.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include "assets/bitmap.h"
#include "assets/bitmap32.h"
#include "support/python_oracle.h"

namespace {

constexpr uint32_t W = 0xFFFFFFFF;  // opaque white
constexpr uint32_t K = 0xFF000000;  // opaque black

// Pixels run row by row from the top left, and the vector must hold w * h of them. It is destroyed
// when the call ends, so the image has to have its own copy.
CBitmap32 Image(int w, int h, std::vector<uint32_t> pixels)
{
    return CBitmap32(pixels.data(), w, h);
}

// Holds a function rather than a finished image, so each case builds and edits its own bitmap
// inside the loop, under its trace name.
struct BitmapCase {
    const char* behaviour;
    std::function<CBitmap32()> make;
    int width, height;
    std::vector<uint32_t> want;
};

TEST(Bitmap32, pixel_edits_give_the_documented_pixels)
{
    const BitmapCase cases[] = {
        {"filled_with_engine_red_is_argb_red", [] { return CBitmap32(2, 1, 0x0000FF); }, 2, 1,
         {0xFFFF0000, 0xFFFF0000}},
        {"filled_with_width_0_is_one_pixel", [] {
             // A literal 0 could also be read as a null pixel pointer and match the constructor
             // that takes pixels. A variable can only be the width.
             int32_t none = 0;
             // Width 0 and height -3 are both raised to 1, so the result is a valid single pixel.
             // The colour swaps its red and blue bytes and becomes opaque: 0xFF8000 turns into
             // 0xFF0080FF.
             return CBitmap32(none, -3, 0xFF8000);
         }, 1, 1, {0xFF0080FF}},
        {"key_colour_goes_transparent_and_takes_its_right_neighbours_colour",
         [] {
             CBitmap32 b = Image(3, 3, {W, W, W, W, W, W, K, W, W});
             // The black pixel at the bottom left is the key. It has no left neighbour, so it
             // takes white from the right and keeps alpha 0. The hidden colour matters when the
             // image is filtered, where black would show as a dark fringe.
             b.RemoveBackground();
             return b;
         },
         3, 3, {W, W, W, W, W, W, 0x00FFFFFF, W, W}},
        {"smoothing_takes_32_from_each_neighbour_of_a_transparent_pixel",
         [] {
             CBitmap32 b = Image(3, 3, {W, W, W, W, W, W, K, W, W});
             b.RemoveBackground();
             // Needs the transparent pixel made by the call before. Its three neighbours, the
             // diagonal one included, each go from alpha 0xFF to 0xFF - 0x20 = 0xDF; the
             // transparent pixel itself is not changed.
             b.SmoothEdges();
             return b;
         },
         3, 3, {W, W, W, 0xDFFFFFFF, 0xDFFFFFFF, W, 0x00FFFFFF, 0xDFFFFFFF, W}},
        {"the_key_is_the_bottom_left_pixel_and_every_match_goes",
         [] {
             // The key is index 3, the start of the second row. Index 2 matches too although its
             // alpha is 0x80, so only the colour is compared.
             CBitmap32 b = Image(3, 2, {0xFF123456, 0xFF00FF00, 0x80123456, 0xFF123456, 0xFFFF0000, 0xFF0000FF});
             b.RemoveBackground();
             return b;
         },
         // Left first, then right, then above, then below.
         3, 2, {0x0000FF00, 0xFF00FF00, 0x0000FF00, 0x00FF0000, 0xFFFF0000, 0xFF0000FF}},
        {"spreading_prefers_left_then_right_then_above_then_below",
         [] {
             // Works without a key: any pixel with alpha 0 is repainted, whatever colour it held.
             // The centre has four opaque neighbours and takes green from its left; the corners on
             // the left have none there and use their right one.
             CBitmap32 b = Image(3, 3, {0, 0xFF0000FF, 0, 0xFF00FF00, 0x00ABCDEF, 0xFFFF0000, 0, 0xFF111111, 0});
             b.SpreadEdgeColours();
             return b;
         },
         3, 3, {0x000000FF, 0xFF0000FF, 0x000000FF, 0xFF00FF00, 0x0000FF00, 0xFFFF0000, 0x00111111, 0xFF111111, 0x00111111}},
        {"a_column_takes_the_pixel_above_before_the_one_below",
         [] {
             // One column leaves only the vertical neighbours. The top pixel has nothing above and
             // takes blue from below, while the third lies between two colours and takes the blue
             // above it.
             CBitmap32 b = Image(1, 4, {0, 0xFF0000FF, 0, 0xFF111111});
             b.SpreadEdgeColours();
             return b;
         },
         1, 4, {0x000000FF, 0xFF0000FF, 0x000000FF, 0xFF111111}},
        {"alpha_from_mid_grey_is_at_most_128",
         [] {
             // The source is smaller than the image, so the sizes need not match. The first pixel
             // drops from 0xFF to the grey's 0x80, and the second keeps its 0x40.
             CBitmap32 b = Image(2, 1, {0xFF102030, 0x40102030});
             CBitmap32 grey = Image(1, 1, {0xFF808080});
             b.SetAlphaFrom(grey);
             return b;
         },
         2, 1, {0x80102030, 0x40102030}},
        {"alpha_from_uses_the_mean_of_the_three_colours",
         [] {
             CBitmap32 b = Image(2, 2, {W, W, W, W});
             // Pure red and pure green each average 255 / 3 = 85, which is 0x55, and 0x010101
             // averages 1. The third source pixel is white with alpha 0 and still gives 0xFF, so
             // the source's own alpha plays no part.
             CBitmap32 source = Image(2, 2, {0xFFFF0000, 0xFF00FF00, 0x00FFFFFF, 0xFF010101});
             b.SetAlphaFrom(source);
             return b;
         },
         2, 2, {0x55FFFFFF, 0x55FFFFFF, 0xFFFFFFFF, 0x01FFFFFF}},
        {"resize_4x4_to_2x2_keeps_every_other_pixel",
         [] {
             std::vector<uint32_t> p(16);
             // Each pixel carries its own index, so the result shows directly which source pixels
             // were picked: columns 0 and 2 of rows 0 and 2, that is 0, 2, 8 and 10.
             for (int i = 0; i < 16; ++i) p[size_t(i)] = 0xFF000000u | uint32_t(i);
             CBitmap32 b = Image(4, 4, p);
             b.Resize(2, 2);
             return b;
         },
         2, 2, {0xFF000000, 0xFF000002, 0xFF000008, 0xFF00000A}},
        {"resize_2x1_to_5x1_repeats_by_integer_division",
         [] {
             CBitmap32 b = Image(2, 1, {K, W});
             // Target column x reads source column x * 2 / 5, which gives 0, 0, 0, 1, 1. Nothing
             // is blended.
             b.Resize(5, 1);
             return b;
         },
         5, 1, {K, K, K, W, W}},
        {"sub_rectangle_copies_its_rows",
         [] {
             std::vector<uint32_t> p(12);
             for (int i = 0; i < 12; ++i) p[size_t(i)] = uint32_t(i);
             // Starts at column 1 of row 1, index 1 * 4 + 1 = 5. The next row is a full source
             // width further on, at 9.
             return CBitmap32(Image(4, 3, p), 1, 1, 2, 2);
         },
         2, 2, {5, 6, 9, 10}},
    };
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        CBitmap32 b = c.make();
        // These three checks stop the test at once, because the copy below reads width * height
        // pixels and would run past the end of a smaller image.
        ASSERT_TRUE(b.IsValid());
        ASSERT_EQ(b.GetWidth(), c.width);
        ASSERT_EQ(b.GetHeight(), c.height);
        std::vector<uint32_t> got(b.GetBits(), b.GetBits() + size_t(c.width) * c.height);
        EXPECT_EQ(got, c.want);
    }
}

TEST(Bitmap32, invalid_images_stay_invalid_and_are_ignored)
{
    // A rectangle that does not fit is refused as a whole, not clipped: 1 + 4 passes the width of
    // 4, and 2 + 2 passes the height of 3. A negative start and an empty width are refused as
    // well.
    CBitmap32 source = Image(4, 3, std::vector<uint32_t>(12, W));
    struct {
        int x, y, w, h;
    } outside[] = {{1, 0, 4, 1}, {0, 2, 1, 2}, {-1, 0, 1, 1}, {0, 0, 0, 1}};
    for (auto r : outside) EXPECT_FALSE(CBitmap32(source, r.x, r.y, r.w, r.h).IsValid());
    CBitmap32 none;
    none.RemoveBackground();
    none.SmoothEdges();
    // Resizing an image without pixels must not bring one into being, so it is still invalid
    // afterwards.
    none.Resize(3, 3);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.ToTBitmap(), nullptr);
    BitmapBox box = none.GetOpaqueBounds();
    // The OR is 0 only when all four edges are 0. An invalid image is thus told apart from a
    // valid, fully transparent one, whose box is inside out.
    EXPECT_EQ(box.left | box.top | box.right | box.bottom, 0);
    EXPECT_FALSE(CBitmap32(static_cast<const IBitmap*>(nullptr), true, true).IsValid());
}

TEST(Bitmap32, opaque_bounds_cover_every_pixel_with_alpha)
{
    CBitmap32 clear = Image(10, 10, std::vector<uint32_t>(100, 0x00FFFFFF));
    BitmapBox box = clear.GetOpaqueBounds();
    // With no visible pixel the edges stay at their extremes: left and top at 10 - 1 = 9, right
    // and bottom at 0. Left greater than right is how a caller recognises an empty box.
    EXPECT_EQ(box.left, 9);
    EXPECT_EQ(box.top, 9);
    EXPECT_EQ(box.right, 0);
    EXPECT_EQ(box.bottom, 0);
    // Alpha 1 is enough to count. This pixel sets the left and bottom edges and the next one the
    // right and top, and all four edges are inclusive.
    clear.At(3, 4) = 0x01000000;
    clear.At(6, 2) = 0xFF000000;
    box = clear.GetOpaqueBounds();
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.top, 2);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(box.bottom, 4);
}

// Every gradient kind against the definitions worked out in numpy, including the ellipse's
// ring-by-ring painting that the bitmap does by bisection.
TEST(Bitmap32, gradients_of_every_kind_match_their_definitions)
{
    // Red is in the low byte here, so the script lists the same colours as 0x30, 0x20, 0x10 and
    // 0xD0, 0xE0, 0xF0.
    const uint32_t c1 = 0x102030, c2 = 0xF0E0D0;
    struct Size {
        // Odd and even sides, a square and a single pixel, since the centre and the half sizes
        // fall differently in each.
        int w, h;
    } sizes[] = {{4, 3}, {7, 5}, {9, 9}, {1, 1}, {16, 6}};
    std::ostringstream script;
    // Kind 3 paints ever smaller ellipses over each other, so a pixel keeps the colour of the
    // innermost one that contains it, and pixels outside the first keep the starting colour.
    // Channels round half up. Kind 6 has no rule and stays opaque black, which covers an unknown
    // kind.
    script << "import numpy as np\n"
              "def blend(t):\n"
              "    a = np.array([0x30, 0x20, 0x10], float); b = np.array([0xD0, 0xE0, 0xF0], float)\n"
              "    v = np.floor(a * (1 - t) + b * t + 0.5).astype(int)\n"
              "    return 0xFF000000 | int(v[0]) << 16 | int(v[1]) << 8 | int(v[2])\n"
              "def gradient(W, H, kind):\n"
              "    img = [[0xFF000000] * W for _ in range(H)]\n"
              "    g = min(W, H) / 2\n"
              "    for y in range(H):\n"
              "        for x in range(W):\n"
              "            if kind == 0: img[y][x] = blend(x / W)\n"
              "            if kind == 1: img[y][x] = blend(y / H)\n"
              "            if kind == 2: img[y][x] = blend(min(x, W - 1 - x, y, H - 1 - y) / g)\n"
              "            if kind == 3: img[y][x] = blend(0)\n"
              "            if kind == 4: img[y][x] = blend(min(x, W - 1 - x) / (W / 2))\n"
              "            if kind == 5: img[y][x] = blend(min(y, H - 1 - y) / (H / 2))\n"
              "    if kind == 3:\n"
              "        i = 0\n"
              "        while i < g:\n"
              "            for y in range(i, H - i):\n"
              "                for x in range(i, W - i):\n"
              "                    ex = (x - W / 2) / ((W - 2 * i) / 2); ey = (y - H / 2) / ((H - 2 * i) / 2)\n"
              "                    if ex * ex + ey * ey <= 1: img[y][x] = blend(i / g)\n"
              "            i += 1\n"
              "    return img\n";
    for (const Size& s : sizes)
        for (int kind = 0; kind <= 6; ++kind)
            script << "print(' '.join(str(p) for row in gradient(" << s.w << ", " << s.h << ", " << kind
                   << ") for p in row))\n";
    // All images come from one Python run, one line per image, so the loops that read them must go
    // through sizes and kinds in the same order as those that wrote the script.
    std::vector<std::string> lines = Python_Run(script.str());
    // 5 sizes times 7 kinds make 35 lines. A failed or shortened run stops here, before the lines
    // are indexed.
    ASSERT_EQ(lines.size(), std::size(sizes) * 7);
    size_t line = 0;
    for (const Size& s : sizes)
        for (int kind = 0; kind <= 6; ++kind, ++line) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " size " + std::to_string(s.w) + "x" + std::to_string(s.h));
            CBitmap32 b(s.w, s.h, c1, c2, kind);
            std::istringstream want(lines[line]);
            for (int i = 0; i < s.w * s.h; ++i) {
                // If a line runs out of numbers this stays 0, which cannot match because each
                // expected pixel is opaque.
                uint64_t expected = 0;
                want >> expected;
                ASSERT_EQ(b.GetBits()[i], uint32_t(expected)) << "pixel " << i;
            }
        }
    // Kind 0 at W = 4: t = 0, 0.25, 0.5, 0.75, so the second colour itself never appears.
    CBitmap32 ramp(4, 1, 0x000000, 0x0000FF, 0);
    EXPECT_EQ(ramp.GetBits()[0], 0xFF000000u);
    // 255 * 0.25 = 63.75 rounds to 64, or 0x40. The next steps are 127.5, rounded up to 0x80, and
    // 191.25, rounded down to 0xBF.
    EXPECT_EQ(ramp.GetBits()[1], 0xFF400000u);
    EXPECT_EQ(ramp.GetBits()[2], 0xFF800000u);
    EXPECT_EQ(ramp.GetBits()[3], 0xFFBF0000u);
}

TEST(BitmapContainers, scan_lines_pitches_and_the_change_counter)
{
    TBitmap b;
    EXPECT_EQ(b.GetChangeCount(), -1);
    b.SetFormat(BITMAP_32BIT);
    b.SetWidth(3);
    b.SetHeight(2);
    // The counter starts at -1 and each of the three setters adds one, so it reads 2.
    EXPECT_EQ(b.GetChangeCount(), 2);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* first = b.GetScanLine(1, &row, &pitch);
    ASSERT_NE(first, nullptr);
    // The pixels follow 52 bytes at the front of the same block, and two rows of 12 bytes make the
    // other 24.
    EXPECT_EQ(b.GetBlockSize(), 52u + 24u);
    EXPECT_EQ(pitch, 12);
    EXPECT_EQ(row, first + 12);
    EXPECT_EQ(first, b.GetBlock() + 52);

    // Rows are packed without padding: five 24-bit pixels take 15 bytes, not 16. The unknown
    // format 99 is counted at four bytes a pixel.
    const struct {
        int32_t format, width, pitch;
    } pitches[] = {{BITMAP_1BIT, 17, 2}, {BITMAP_4BIT, 5, 2}, {BITMAP_8BIT, 5, 5}, {BITMAP_15BIT, 5, 10},
                   {BITMAP_16BIT, 5, 10}, {BITMAP_24BIT, 5, 15}, {BITMAP_32BIT, 5, 20}, {99, 5, 20}};
    for (auto p : pitches) {
        // Width comes before format here and after it above, so the pitch must not depend on the
        // order of the setters.
        TBitmap t;
        t.SetWidth(p.width);
        t.SetFormat(p.format);
        EXPECT_EQ(t.GetPitch(), p.pitch) << "format " << p.format;
    }
}

TEST(BitmapContainers, loader_copies_are_independent_and_red_blue_swap_out)
{
    const uint32_t pixels[] = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0xFF123456};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(pixels, 2, 2));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetCount(), 1);
    EXPECT_FALSE(loader->GetFlag());
    // The loader holds one image, so index 1 is out of range and gives null.
    EXPECT_EQ(loader->CreateBitmap(1), nullptr);
    // Each bitmap made by the loader belongs to the caller, who deletes it.
    std::unique_ptr<IBitmap> copy(loader->CreateBitmap(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWidth(), 2);
    EXPECT_EQ(copy->GetFormat(), BITMAP_32BIT);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* bits = copy->GetScanLine(0, &row, &pitch);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(memcmp(bits, pixels, sizeof pixels), 0);
    // The first byte in memory is the blue of 0x80FF0000, which is 0. Changing it in one copy and
    // finding 0 in the next shows that the loader's own pixels were not touched.
    bits[0] = 0x77;
    std::unique_ptr<IBitmap> again(loader->CreateBitmap(0));
    EXPECT_EQ(again->GetScanLine(0, &row, &pitch)[0], 0x00);

    // The last argument decides about alpha: true keeps it as stored, false makes each pixel
    // opaque, so 0x000000FF turns into 0xFF0000FF.
    CBitmap32 kept(again.get(), false, false, true);
    EXPECT_EQ(std::vector<uint32_t>(kept.GetBits(), kept.GetBits() + 4), std::vector<uint32_t>(pixels, pixels + 4));
    CBitmap32 opaque(again.get(), false, false, false);
    EXPECT_EQ(opaque.GetBits()[0], 0xFFFF0000u);
    EXPECT_EQ(opaque.GetBits()[2], 0xFF0000FFu);

    std::unique_ptr<TBitmap> out(kept.ToTBitmap());
    ASSERT_NE(out, nullptr);
    const uint8_t* rgba = out->GetPixels();
    // Bytes red, green, blue, alpha.
    EXPECT_EQ(rgba[0], 0xFF);
    // In the bitmap's own order the first byte would be blue, 0x00. Finding 0xFF at byte 0 and
    // 0x00 here shows that red and blue changed places while alpha stayed last.
    EXPECT_EQ(rgba[2], 0x00);
    EXPECT_EQ(rgba[3], 0x80);
    // Byte 12 begins the fourth pixel, 0xFF123456. Its three colours all differ, so any wrong
    // order would show.
    EXPECT_EQ(rgba[12], 0x12);
    EXPECT_EQ(rgba[13], 0x34);
    EXPECT_EQ(rgba[14], 0x56);
}

}  // namespace
