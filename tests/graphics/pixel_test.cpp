// Pixel tests over the OpenGL back-end: draw into an offscreen target, read it back and compare
// with what Direct3D 9 would have produced.
#include "graphics_fixture.h"
#include "support/temp_path.h"
#include "core/memory.h"
#include "graphics/readback.h"
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Several tests write this size out as 64, or its last pixel as 63, so a change here has to be
// carried into those numbers.
constexpr int kSize = 64;

// The tests draw without clearing first and expect 0xFF000000 around their shapes, so they count
// on starting from an opaque black target whose view matches its pixels one to one.
class GLGraphics : public GLDeviceTest<kSize, kSize> {
protected:
    // Every pixel is `inside` where the predicate holds and `outside` elsewhere; reports the first miss.
    template <typename F> void ExpectImage(const std::vector<uint8_t>& img, F covered, uint32_t inside, uint32_t outside)
    {
        // Four bytes a pixel. A fatal assertion leaves only this helper, so the calling test goes
        // on after a miss.
        ASSERT_EQ(img.size(), size_t(kSize) * kSize * 4);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                uint32_t want = covered(x, y) ? inside : outside;
                ASSERT_EQ(Pixel(img, x, y), want) << "pixel " << x << "," << y;
            }
    }
};

// Queues two triangles in the batch without drawing them. Callers often change a render state
// right after this, and so count on the state setters drawing what is pending under the old state.
void FilledRectangle(float left, float top, float right, float bottom, uint32_t argb)
{
    // As the 2-D primitives draw it: right and bottom take the primitive offset.
    float r = right + g_PrimitiveOffsetX, b = bottom + g_PrimitiveOffsetY;
    // The stride of 24 is one BatchVertex: three floats of position, a 32-bit colour and two
    // texture coordinates.
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, 24, 6));
    v[0] = {left, top, 0, argb, 0, 0};
    v[1] = {r, top, 0, argb, 0, 0};
    v[2] = {r, b, 0, argb, 0, 0};
    v[3] = {r, b, 0, argb, 0, 0};
    v[4] = {left, b, 0, argb, 0, 0};
    v[5] = {left, top, 0, argb, 0, 0};
}

void OutlineRectangle(float left, float top, float right, float bottom, uint32_t argb)
{
    // Here all four edges take the offset, not just right and bottom, so that the lines run
    // through the same border pixels that the filled form covers.
    float l = left + g_PrimitiveOffsetX, t = top + g_PrimitiveOffsetY;
    float r = right + g_PrimitiveOffsetX, b = bottom + g_PrimitiveOffsetY;
    const float strip[5][2] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_LINESTRIP, nullptr, 24, 5));
    for (int i = 0; i < 5; ++i) v[i] = {strip[i][0], strip[i][1], 0, argb, 0, 0};
    // Line rasterising may leave out the end pixel of a segment, so each corner also gets a point.
    // Four are enough, as the fifth strip vertex repeats the first.
    auto* p = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_POINTLIST, nullptr, 24, 4));
    for (int i = 0; i < 4; ++i) p[i] = {strip[i][0], strip[i][1], 0, argb, 0, 0};
}

TEST_F(GLGraphics, filled_rectangle_covers_its_corners_inclusive)
{
    // The right edge at 20 plus the offset has to pass the centre of column 20, at 20.5, without
    // passing 21.5.
    FilledRectangle(10, 10, 20, 15, 0xFFFFFFFF);
    ExpectImage(ReadScreen(), [](int x, int y) { return x >= 10 && x <= 20 && y >= 10 && y <= 15; }, 0xFFFFFFFF,
                0xFF000000);
}

TEST_F(GLGraphics, rectangle_outline_lies_on_the_filled_rectangle_border)
{
    OutlineRectangle(10, 10, 20, 15, 0xFFFF0000);
    ExpectImage(ReadScreen(),
                [](int x, int y) {
                    bool inBox = x >= 10 && x <= 20 && y >= 10 && y <= 15;
                    return inBox && (x == 10 || x == 20 || y == 10 || y == 15);
                },
                0xFFFF0000, 0xFF000000);
}

TEST_F(GLGraphics, fractional_edges_cover_pixels_whose_centres_are_inside)
{
    // Room pixel centres lie at half-integers: an edge at 10.4 takes column 10, one at 10.6 does not.
    FilledRectangle(10.4f, 3.6f, 19.4f, 7.4f, 0xFF00FF00);
    // Row 3 has its centre at 3.5, above the top edge at 3.6, so the rows start at 4. The offset
    // carries the right edge from 19.4 past 19.5 and the bottom from 7.4 past 7.5, which brings in
    // column 19 and row 7.
    ExpectImage(ReadScreen(), [](int x, int y) { return x >= 10 && x <= 19 && y >= 4 && y <= 7; }, 0xFF00FF00,
                0xFF000000);
}

TEST_F(GLGraphics, edges_through_pixel_centres_go_to_the_top_left)
{
    // Left and top edges through pixel centres take them; right and bottom edges do not.
    FilledRectangle(10.5f, 3.5f, 19.5f, 7.5f, 0xFF00FF00);
    // The offset comes on top of 19.5, so column 19 is in, while column 20 with its centre at 20.5
    // has to stay out.
    ExpectImage(ReadScreen(), [](int x, int y) { return x >= 10 && x <= 19 && y >= 3 && y <= 7; }, 0xFF00FF00,
                0xFF000000);
}

TEST_F(GLGraphics, clear_stays_inside_viewport)
{
    // The same picture is asked of both roads: the device's own clear and the one drawn as
    // geometry.
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "drawn clear" : "device clear");
        g_GR.manualClears = manual;
        GR_SetViewport(0, 0, kSize, kSize);
        // Wipes what the previous pass left, over the full viewport. Flags 7 stand for colour,
        // depth and stencil together, 1 for colour alone.
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        GR_SetViewport(8, 4, 16, 12);
        // Blue in the engine's colour order (red low) is 0xFF0000.
        GR_Clear(0xFFFF0000, 1.0f, 0, 1);
        // Pixel gives the colour with blue in the low byte, the reverse of GR_Clear, so 0xFFFF0000
        // there reads back as 0xFF0000FF. The viewport 8, 4, 16, 12 spans columns 8 to 23 and rows
        // 4 to 15.
        ExpectImage(ReadScreen(), [](int x, int y) { return x >= 8 && x < 24 && y >= 4 && y < 16; }, 0xFF0000FF,
                    0xFF000000);
    }
}

// Both roads clear to the clear colour while fog is on, and the fog is on again for what is
// drawn afterwards: a range ending at 10 fogs the 2-D depth completely.
TEST_F(GLGraphics, a_clear_under_fog_gives_the_clear_colour_on_both_roads)
{
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "drawn clear" : "device clear");
        g_GR.manualClears = manual;
        GR_SetFog(true, 0x0000FF, 0, 10);  // red fog
        GR_Clear(0xFFFF0000, 1.0f, 0, 7);  // blue
        // The predicate holds everywhere, so the outside colour is not used.
        ExpectImage(ReadScreen(), [](int, int) { return true; }, 0xFF0000FF, 0);
        FilledRectangle(10, 10, 20, 20, 0xFFFFFFFF);
        // The white rectangle is still meant to be drawn with fog, though it may be pending when
        // the fog goes off; it comes out wholly in the fog's red.
        GR_SetFog(false, 0, 0, 0);
        ExpectImage(ReadScreen(), [](int x, int y) { return x >= 10 && x <= 20 && y >= 10 && y <= 20; }, 0xFFFF0000,
                    0xFF0000FF);
    }
}

TEST_F(GLGraphics, drawn_clear_of_depth_only_keeps_colours)
{
    g_GR.manualClears = true;
    FilledRectangle(0, 0, 63, 63, 0xFF102030);
    // Flag 2 is depth alone. The white passed along would cover the picture if the drawn clear
    // wrote colour.
    GR_Clear(0xFFFFFFFF, 1.0f, 0, 2);
    ExpectImage(ReadScreen(), [](int, int) { return true; }, 0xFF102030, 0);
}

TEST_F(GLGraphics, half_white_over_transparent_black_blends_colour_and_alpha)
{
    GR_Clear(0x00000000, 1.0f, 0, 1);
    FilledRectangle(0, 0, 63, 63, 0x80FFFFFF);
    std::vector<uint8_t> img = ReadScreen();
    // Source alpha / inverse source alpha on all four channels, as Direct3D 9 blends without a
    // separate alpha blend: colour = a * 255, alpha = a * a * 255.
    double a = 128.0 / 255.0;
    // This gives 128 for the colour and 128 * 128 / 255 = 64.25 for the alpha. Source alpha stored
    // without being scaled by itself would read 128 instead.
    double colour = a * 255.0, alpha = a * a * 255.0;
    uint32_t p = Pixel(img, 30, 30);
    EXPECT_NEAR(double(p & 0xFF), colour, 1.0);
    EXPECT_NEAR(double((p >> 8) & 0xFF), colour, 1.0);
    EXPECT_NEAR(double((p >> 16) & 0xFF), colour, 1.0);
    EXPECT_NEAR(double(p >> 24), alpha, 1.0);
}

TEST_F(GLGraphics, additive_blend_mode_adds)
{
    FilledRectangle(0, 0, 63, 63, 0xFF404040);
    GR_SetBlendMode(1);
    FilledRectangle(0, 0, 63, 63, 0x80202020);
    // Back to the normal mode before the read; the second rectangle has to have been drawn
    // additively by then.
    GR_SetBlendMode(0);
    uint32_t p = Pixel(ReadScreen(), 5, 5);
    // dest + src * srcAlpha: 0x40 + 0x20 * 128/255 = 64 + 16.06
    EXPECT_NEAR(double(p & 0xFF), 80.0, 1.0);
}

TEST_F(GLGraphics, png_drawn_at_scale_one_with_point_filtering_matches_pillow)
{
    std::string png = TestTempPath("gfx_pattern.png");
    // The fixed seed gives the same picture on each run. The script saves it and prints the bytes
    // Pillow decodes from that file, so the loader here is compared with another decoder of the
    // same PNG.
    std::string script = "from PIL import Image\nimport random, sys\nrandom.seed(7)\n"
                         "im = Image.new('RGBA', (13, 7))\n"
                         "im.putdata([(random.randrange(256), random.randrange(256), random.randrange(256), 255) "
                         "for _ in range(13 * 7)])\n"
                         "im.save('" + png + "')\n"
                         "sys.stdout.buffer.write(Image.open('" + png + "').convert('RGBA').tobytes())\n";
    std::string rgba = RunPython(script);
    // Also stops the test when the script fails and prints nothing, before rgba is indexed below.
    ASSERT_EQ(rgba.size(), size_t(13 * 7 * 4));
    std::vector<uint8_t> file = ReadFile(png);
    ImageInfo info;
    D3DTexture* t = D3DTexture_CreateFromImage(file.data(), file.size(), &info, TEXFMT_ARGB);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(info.width, 13);
    EXPECT_EQ(info.height, 7);
    GR_SetTextureInterpolation(false);
    // The texture may be larger than the picture, so the right and bottom edges are taken as
    // fractions of its real size: in a texture 16 wide, 13 columns would end at 0.8125.
    float uR = 13.0f / float(t->Width()), vB = 7.0f / float(t->Height());
    const float x0 = 5, y0 = 9, x1 = x0 + 13, y1 = y0 + 7;
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, t, 24, 6));
    // No primitive offset here: edges at 5 and 18 take exactly columns 5 to 17, one pixel for each
    // texel.
    v[0] = {x0, y0, 0, 0xFFFFFFFF, 0, 0};
    v[1] = {x1, y0, 0, 0xFFFFFFFF, uR, 0};
    v[2] = {x1, y1, 0, 0xFFFFFFFF, uR, vB};
    v[3] = v[2];
    v[4] = {x0, y1, 0, 0xFFFFFFFF, 0, vB};
    v[5] = v[0];
    std::vector<uint8_t> img = ReadScreen();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            const uint8_t* want = reinterpret_cast<const uint8_t*>(&rgba[(size_t(y) * 13 + x) * 4]);
            uint32_t got = Pixel(img, 5 + x, 9 + y);
            // Pillow gives R, G, B, A bytes, put together here as ARGB. The script sets alpha to
            // 255 throughout, so blending leaves the texels as they are.
            uint32_t expect = 0xFF000000u | uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | want[2];
            ASSERT_EQ(got, expect) << "texel " << x << "," << y;
        }
    // Columns 4 and 18 are the first ones outside the quad on either side.
    EXPECT_EQ(Pixel(img, 4, 9), 0xFF000000u);
    EXPECT_EQ(Pixel(img, 18, 9), 0xFF000000u);
    D3DTexture_Free(t);
}

// At scale one on whole pixels every pixel centre meets a texel centre, so linear filtering
// gives back the texels unmixed: on a render target, on the back buffer, and on a target of the
// window's size shown one to one, which from its second frame on is drawn straight into the
// window (whose rows run the other way).
TEST_F(GLGraphics, linear_filtering_at_scale_one_gives_back_every_texel)
{
    const int w = 13, h = 7;
    std::vector<uint8_t> texels(size_t(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        // Neighbours far apart in every channel, so that any mixing shows.
        texels[size_t(i) * 4 + 0] = uint8_t((i & 1) ? 255 : 0);
        texels[size_t(i) * 4 + 1] = uint8_t(((i / w) & 1) ? 255 : 0);
        // Wraps at 256, so that neighbours in a row differ by 53 or by 203 in this channel.
        texels[size_t(i) * 4 + 2] = uint8_t(i * 53);
        texels[size_t(i) * 4 + 3] = 255;
    }
    const struct {
        const char* where;
        int targetWidth, targetHeight;  // 0: the back buffer
        int frames;                     // frames shown before the one read
    } cases[] = {{"render target", 32, 16, 0}, {"back buffer", 0, 0, 0}, {"window", kSize, kSize, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        D3DTexture* t = D3DTexture_CreateFromPixels(texels.data(), w, h, nullptr);
        ASSERT_NE(t, nullptr);
        // A null target stands for the back buffer in the rest of the loop.
        D3DTexture* rt = c.targetWidth ? D3DTexture_Create(c.targetWidth, c.targetHeight, true, TEXFMT_ARGB) : nullptr;
        const float x0 = 5, y0 = 3, uR = float(w) / float(t->Width()), vB = float(h) / float(t->Height());
        // Runs frames + 1 times: the window case shows two frames and draws a third, which is the
        // one read back.
        for (int frame = 0; frame <= c.frames; ++frame) {
            if (rt) {
                ASSERT_TRUE(RenderTarget_Push());
                ASSERT_TRUE(RenderTarget_Set(0, rt));
                // Viewport and view follow the target's size, so that vertex coordinates are again
                // whole pixels of it; both are put back by hand after the pop.
                GR_SetViewport(0, 0, c.targetWidth, c.targetHeight);
                GR_SetView(0, 0, float(c.targetWidth), float(c.targetHeight), 0);
                GR_Clear(0xFF000000, 1.0f, 0, 7);
            }
            GR_SetTextureInterpolation(true);
            auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, t, 24, 6));
            v[0] = {x0, y0, 0, 0xFFFFFFFF, 0, 0};
            v[1] = {x0 + w, y0, 0, 0xFFFFFFFF, uR, 0};
            v[2] = {x0 + w, y0 + h, 0, 0xFFFFFFFF, uR, vB};
            v[3] = v[2];
            v[4] = {x0, y0 + h, 0, 0xFFFFFFFF, 0, vB};
            v[5] = v[0];
            // Draws the quad while rt is still bound.
            GraphicsFlush();
            if (rt) {
                ASSERT_TRUE(RenderTarget_Pop());
                GR_SetViewport(0, 0, kSize, kSize);
                GR_SetView(0, 0, kSize, kSize, 0);
            }
            // The last frame is left unpresented, so its pixels can still be read.
            if (frame == c.frames) break;
            ASSERT_TRUE(GR_Device()->DeferBackBufferCopy(rt->renderSurface));
            ASSERT_TRUE(End_Frame(true));
            ASSERT_TRUE(Start_Frame());
        }
        // Without this the case could pass by the ordinary copy, and the road into the window
        // would go untested.
        if (c.frames) {
            EXPECT_TRUE(GR_Device()->GetFrameInfo().presentedFromWindow);
        }
        std::vector<uint8_t> img;
        // Row length in pixels of whichever image is read, not of the texture.
        int pitch = kSize;
        if (rt) {
            uint8_t* p = GR_ReadTexturePixels(rt, 0, 0, c.targetWidth, c.targetHeight);
            ASSERT_NE(p, nullptr);
            img.assign(p, p + size_t(c.targetWidth) * c.targetHeight * 4);
            // The buffer from GR_ReadTexturePixels belongs to the caller, and is released once its
            // bytes are in img.
            MemFree(p);
            pitch = c.targetWidth;
        } else {
            img = ReadScreen();
        }
        int misses = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* got = &img[(size_t(y0 + y) * pitch + size_t(x0 + x)) * 4];
                const uint8_t* want = &texels[(size_t(y) * w + x) * 4];
                // The count goes up only on a mismatch, and up to the third one is printed; the
                // total is checked after the loops, so a broken filter does not flood the log.
                if (memcmp(got, want, 4) != 0 && ++misses <= 3)
                    ADD_FAILURE() << "texel " << x << "," << y << ": " << int(got[0]) << " " << int(got[1]) << " "
                                  << int(got[2]) << " for " << int(want[0]) << " " << int(want[1]) << " "
                                  << int(want[2]);
            }
        EXPECT_EQ(misses, 0);
        if (rt) D3DTexture_Free(rt);
        D3DTexture_Free(t);
    }
}

TEST_F(GLGraphics, render_target_round_trips_through_its_texture)
{
    D3DTexture* rt = D3DTexture_Create(32, 16, true, TEXFMT_ARGB);
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->Width(), 32);
    EXPECT_EQ(rt->Height(), 16);
    ASSERT_TRUE(RenderTarget_Push());
    ASSERT_TRUE(RenderTarget_Set(0, rt));
    GR_SetViewport(0, 0, 32, 16);
    GR_SetView(0, 0, 32, 16, 0);
    GR_Clear(0xFF0000FF, 1.0f, 0, 7);  // red
    // Placed off centre, so that a flipped or shifted image cannot pass: upside down, its rows 2
    // to 5 would be rows 10 to 13.
    FilledRectangle(4, 2, 7, 5, 0xFF00FF00);
    ASSERT_TRUE(RenderTarget_Pop());
    GR_SetViewport(0, 0, kSize, kSize);
    GR_SetView(0, 0, kSize, kSize, 0);

    uint8_t* p = GR_ReadTexturePixels(rt, 0, 0, 32, 16);
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            // The bytes are in B, G, R, A order, so px[1] is green and px[2] is red.
            const uint8_t* px = p + (size_t(y) * 32 + x) * 4;
            bool green = x >= 4 && x <= 7 && y >= 2 && y <= 5;
            ASSERT_EQ(px[1], green ? 255 : 0) << x << "," << y;
            ASSERT_EQ(px[2], green ? 0 : 255) << x << "," << y;
        }
    MemFree(p);

    // Drawn back as a texture (resolved first), it lands unchanged on the back buffer.
    GR_SetTextureInterpolation(false);
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, rt, 24, 6));
    // The quad is 32 by 16 at (20, 30), the target's own size, with the whole texture on it.
    v[0] = {20, 30, 0, 0xFFFFFFFF, 0, 0};
    v[1] = {52, 30, 0, 0xFFFFFFFF, 1, 0};
    v[2] = {52, 46, 0, 0xFFFFFFFF, 1, 1};
    v[3] = v[2];
    v[4] = {20, 46, 0, 0xFFFFFFFF, 0, 1};
    v[5] = v[0];
    std::vector<uint8_t> img = ReadScreen();
    EXPECT_EQ(Pixel(img, 20, 30), 0xFFFF0000u);
    // Target pixel (4, 2) lands at (24, 32) and (7, 5) at (27, 35), the two opposite corners of
    // the green block. The next column, 28, has to be red again.
    EXPECT_EQ(Pixel(img, 24, 32), 0xFF00FF00u);
    EXPECT_EQ(Pixel(img, 27, 35), 0xFF00FF00u);
    EXPECT_EQ(Pixel(img, 28, 35), 0xFFFF0000u);
    EXPECT_EQ(Pixel(img, 51, 45), 0xFFFF0000u);
    EXPECT_EQ(Pixel(img, 52, 45), 0xFF000000u);
    D3DTexture_Free(rt);
}

TEST_F(GLGraphics, stencil_masks_later_drawing)
{
    RenderStateCache& c = g_RenderStateCache;
    c.SetRenderState(ERS_STENCILENABLE, 1);
    // Comparison 8 passes always, so each covered pixel gets the reference value 1.
    c.SetRenderState(ERS_STENCILFUNC, 8);
    c.SetRenderState(ERS_STENCILPASS, 3);  // replace
    c.SetRenderState(ERS_STENCILREF, 1);
    // With colour writes off, the rectangle marks columns 0 to 31 in the stencil and leaves the
    // picture black.
    GR_SetColourWriteEnable(false, false, false, false);
    FilledRectangle(0, 0, 31, 63, 0xFFFFFFFF);
    GR_SetColourWriteEnable(true, true, true, true);
    c.SetRenderState(ERS_STENCILFUNC, 3);  // equal
    c.SetRenderState(ERS_STENCILPASS, 1);
    // Covers the whole target, but passes only where the stencil equals 1. This pass keeps the
    // stencil as it is, and it relies on the right half still holding 0.
    FilledRectangle(0, 0, 63, 63, 0xFFFFFFFF);
    c.SetRenderState(ERS_STENCILENABLE, 0);
    ExpectImage(ReadScreen(), [](int x, int) { return x < 32; }, 0xFFFFFFFF, 0xFF000000);
}

TEST_F(GLGraphics, screen_read_is_clipped_to_the_area)
{
    FilledRectangle(0, 0, 9, 9, 0xFFFFFFFF);
    // Both sizes go in as the request and come back as what was read: columns -10 to 89 are cut to
    // the 64 that exist.
    int w = 100, h = 5;
    uint8_t* p = GR_ReadScreenPixels(kSize, kSize, -10, 0, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, kSize);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(p[0], 255);
    // The buffer starts at column 0 and not at -10, so entry 10 is the first black pixel right of
    // the white square.
    EXPECT_EQ(p[10 * 4], 0);
    MemFree(p);
    EXPECT_EQ(GR_GetPixel(3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(GR_GetPixel(30, 3), 0xFF000000u);
}

TEST_F(GLGraphics, flat_shading_takes_the_first_vertex_colour)
{
    // Direct3D takes a flat triangle's colour from its first vertex, OpenGL by default from its
    // last, so the back-end has to make up for the difference.
    GR_SetShading(false);
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, 24, 3));
    v[0] = {0, 0, 0, 0xFFFF0000, 0, 0};
    v[1] = {64, 0, 0, 0xFF00FF00, 0, 0};
    v[2] = {0, 64, 0, 0xFF0000FF, 0, 0};
    GR_SetShading(true);
    std::vector<uint8_t> img = ReadScreen();
    EXPECT_EQ(Pixel(img, 2, 2), 0xFFFF0000u);
    // Close to the green vertex, where smooth shading would show mostly green.
    EXPECT_EQ(Pixel(img, 40, 10), 0xFFFF0000u);
}

TEST_F(GLGraphics, depth_test_in_3d_mode_keeps_the_nearer_surface_whatever_the_order)
{
    GR_Set3DMode(true);
    GR_SetView(0, 0, kSize, kSize, 0);
    auto quad = [](float z, uint32_t argb) {
        auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, 24, 6));
        const float corners[6][2] = {{8, 8}, {56, 8}, {56, 56}, {56, 56}, {8, 56}, {8, 8}};
        for (int i = 0; i < 6; ++i) v[i] = {corners[i][0], corners[i][1], z, argb, 0, 0};
    };
    // Drawn in the order middle, near, far: the second has to replace the first and the third has
    // to fail. Without a depth test the last one, blue, would be left.
    quad(10, 0xFFFF0000);
    quad(0, 0xFF00FF00);   // nearer to the camera at z = -64: drawn over
    quad(20, 0xFF0000FF);  // farther: hidden
    // Read while 3D mode is still on; the check waits until the mode is back, so a failure does
    // not change the order of the cleanup.
    uint32_t centre = Pixel(ReadScreen(), 32, 32);
    GR_Set3DMode(false);
    EXPECT_EQ(centre, 0xFF00FF00u);
}

// Nine 4-byte fields make 36 bytes, the stride that LitQuad passes to the batch, so the two have
// to change together.
struct Vertex3D {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// The normals (0, 0, -1) face the viewer. No offset is added, so quads that share the edge at 32
// meet without overlapping.
void LitQuad(float left, float right, uint32_t argb)
{
    auto* v = static_cast<Vertex3D*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, 36, 6));
    const float corners[6][2] = {{left, 0}, {right, 0}, {right, 64}, {right, 64}, {left, 64}, {left, 0}};
    for (int i = 0; i < 6; ++i) v[i] = {corners[i][0], corners[i][1], 0, 0, 0, -1, argb, 0, 0};
}

TEST_F(GLGraphics, vertex_lighting_adds_ambient_and_lit_diffuse)
{
    gfx::Device* d = GR_Device();
    d->SetRenderState(gfx::RS_AMBIENT, 0xFF202020);
    gfx::Light sun;
    sun.type = gfx::LIGHT_DIRECTIONAL;
    sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = 0.5f;
    sun.direction[0] = sun.direction[1] = 0.0f;
    // The length of 2 shows that the direction is normalised: used as it is, it would double the
    // diffuse part from 127.5 to 255.
    sun.direction[2] = 2.0f;  // into the screen, facing the normals (0, 0, -1); not normalised
    d->SetLight(0, sun);
    d->LightEnable(0, true);
    gfx::Light lamp;
    lamp.type = gfx::LIGHT_POINT;
    lamp.diffuse[0] = 1.0f;  // red only
    lamp.diffuse[1] = lamp.diffuse[2] = 0.0f;
    lamp.position[0] = 48;
    lamp.position[1] = 32;
    lamp.position[2] = -10;
    lamp.range = 5;  // the quad is 10 away: out of range
    lamp.attenuation0 = 1;
    d->SetLight(1, lamp);
    d->LightEnable(1, true);
    GR_SetLighting(true);
    LitQuad(0, 32, 0xFFFFFFFF);
    LitQuad(32, 64, 0xFF0000FF);  // blue vertices: the white light adds blue only
    GR_SetLighting(false);
    std::vector<uint8_t> img = ReadScreen();
    uint32_t white = Pixel(img, 10, 10), blue = Pixel(img, 50, 10);
    // 0x20 ambient + 0.5 x 255 diffuse
    EXPECT_NEAR(double(white & 0xFF), 32.0 + 127.5, 1.0);
    EXPECT_NEAR(double((white >> 16) & 0xFF), 32.0 + 127.5, 1.0);
    EXPECT_NEAR(double(blue & 0xFF), 32.0 + 127.5, 1.0);
    // Red stays at the ambient 32, so the vertex colour scales the diffuse light but not the
    // ambient.
    EXPECT_NEAR(double((blue >> 16) & 0xFF), 32.0, 1.0);
    // In range, the point light adds its red at each corner, 37.1 away and seen at 10 / 37.1
    // of the normal (lighting is per vertex; attenuation 1 / 1).
    lamp.range = 100;
    // The device is given the changed lamp again, as the new range was set only in the local
    // struct.
    d->SetLight(1, lamp);
    GR_SetLighting(true);
    LitQuad(32, 64, 0xFFFFFFFF);
    GR_SetLighting(false);
    uint32_t lit = Pixel(ReadScreen(), 50, 10);
    // Each corner is 16 across, 32 down and 10 deep from the lamp: 256 + 1024 + 100 = 1380
    // squared. All four get the same light, so the value, about 228, holds over the whole quad.
    EXPECT_NEAR(double((lit >> 16) & 0xFF), 32.0 + 127.5 + 255.0 * 10.0 / std::sqrt(1380.0), 1.0);
    EXPECT_NEAR(double(lit & 0xFF), 32.0 + 127.5, 1.0);
    // Lights and ambient are set on the device directly, so they are taken back here one by one.
    d->LightEnable(0, false);
    d->LightEnable(1, false);
    d->SetRenderState(gfx::RS_AMBIENT, 0);
}

TEST_F(GLGraphics, drawing_after_a_present_lands_on_the_back_buffer)
{
    GR_SetColourWriteEnable(true, true, true, false);  // masks are the device's business at present
    FilledRectangle(0, 0, 9, 9, 0xFFFFFFFF);
    ASSERT_TRUE(End_Frame(true));
    // The first frame shown clears this flag.
    EXPECT_FALSE(g_GR.firstShow);
    ASSERT_TRUE(Start_Frame());
    GR_SetColourWriteEnable(true, true, true, true);
    FilledRectangle(20, 20, 29, 29, 0xFF00FF00);
    std::vector<uint8_t> img = ReadScreen();
    EXPECT_EQ(Pixel(img, 25, 25), 0xFF00FF00u);
    EXPECT_EQ(Pixel(img, 5, 5), 0xFFFFFFFFu);  // the back buffer keeps its content (copy swap)
}

TEST_F(GLGraphics, alpha_test_discards_by_the_reference)
{
    GR_SetAlphaTest(true);
    // So 0x40 fails and 0xC0 passes.
    GR_SetAlphaTestRef(0x80);  // the default comparison is "greater"
    FilledRectangle(0, 0, 9, 9, 0x40FFFFFF);
    FilledRectangle(20, 0, 29, 9, 0xC0FFFFFF);
    GR_SetAlphaTest(false);
    std::vector<uint8_t> img = ReadScreen();
    EXPECT_EQ(Pixel(img, 5, 5), 0xFF000000u);
    // The rectangle that passes is still blended with black, so it is not pure white; it only has
    // to differ from the background.
    EXPECT_NE(Pixel(img, 25, 5), 0xFF000000u);
}

TEST_F(GLGraphics, table_fog_in_a_2d_view_follows_the_scaled_depth)
{
    g_RenderStateCache.SetRenderState(ERS_ALPHABLENDENABLE, 0);
    // Black fog makes the white rectangle's brightness the fog factor itself.
    GR_SetFog(true, 0x000000, 100, 32000);
    FilledRectangle(0, 0, 63, 63, 0xFFFFFFFF);
    GR_SetFog(false, 0, 0, 0);
    // Depth 0 seen from the camera at -16000 lies at z = 15999 / 31999 of the range; fog runs
    // from (100 - 1) / 31999 to 1 of it.
    double z = 15999.0 / 31999.0, start = 99.0 / 31999.0;
    // Comes to 16000 / 31900, about 0.502, so white is dimmed to about 128. The fog leaves alpha
    // alone, as the last check shows.
    double f = (1.0 - z) / (1.0 - start);
    uint32_t p = Pixel(ReadScreen(), 30, 30);
    EXPECT_NEAR(double(p & 0xFF), 255.0 * f, 1.0);
    EXPECT_EQ(p >> 24, 0xFFu);
}

TEST_F(GLGraphics, texture_stage_blending_off_draws_the_texture_alone)
{
    uint8_t texel[4] = {0x10, 0x20, 0x30, 0xFF};  // B, G, R, A
    ImageInfo info;
    D3DTexture* t = D3DTexture_CreateFromPixels(texel, 1, 1, &info);
    ASSERT_NE(t, nullptr);
    for (bool blending : {true, false}) {
        GR_SetTextureBlending(blending);
        auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, t, 24, 3));
        // All three vertices point at the same spot of a 1 by 1 texture, so the whole triangle has
        // the one texel's colour.
        v[0] = {0, 0, 0, 0xFF808080, 0, 0};
        v[1] = {64, 0, 0, 0xFF808080, 0, 0};
        v[2] = {0, 64, 0, 0xFF808080, 0, 0};
        // Reading inside the loop draws each triangle under its own setting. With blending on, red
        // comes to 0x30 * 128 / 255 = 24, otherwise it stays 48.
        uint32_t p = Pixel(ReadScreen(), 2, 2);
        // Modulated by the grey vertex colour (x 128/255) or the texel as it is.
        EXPECT_NEAR(double((p >> 16) & 0xFF), blending ? 0x30 * 128.0 / 255.0 : 0x30, 1.0) << blending;
        EXPECT_NEAR(double(p & 0xFF), blending ? 0x10 * 128.0 / 255.0 : 0x10, 1.0) << blending;
    }
    GR_SetTextureBlending(true);
    D3DTexture_Free(t);
}

TEST_F(GLGraphics, sixteen_bit_raw_pages_keep_their_four_bit_channels)
{
    // One A4R4G4B4 pixel stored with its fields reversed: alpha F, red 8, green 4, blue 0.
    std::vector<uint8_t> block(18);
    const uint32_t header[4] = {0x20574152, 1, 1, 1};
    memcpy(block.data(), header, 16);
    // From the lowest four bits up: F, 8, 4, 0.
    uint16_t reversed = 0x048F;
    memcpy(block.data() + 16, &reversed, 2);
    D3DTexture* t = D3DTexture_CreateFromImage(block.data(), block.size(), nullptr, TEXFMT_ARGB);
    ASSERT_NE(t, nullptr);
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, t, 24, 3));
    v[0] = {0, 0, 0, 0xFFFFFFFF, 0, 0};
    v[1] = {64, 0, 0, 0xFFFFFFFF, 0, 0};
    v[2] = {0, 64, 0, 0xFFFFFFFF, 0, 0};
    // Each four-bit value is widened by repeating its digit, so 8 becomes 0x88, 4 becomes 0x44 and
    // F becomes 0xFF.
    EXPECT_EQ(Pixel(ReadScreen(), 2, 2), 0xFF884400u);
    D3DTexture_Free(t);
}

}  // namespace

namespace {

// A clear of a whole depth-stencil buffer is made only when a draw first tests it: the draw
// still meets the cleared values, and a clear of part of the buffer comes after the whole one.
TEST_F(GLGraphics, a_kept_depth_or_stencil_clear_reaches_the_next_draw_that_tests_it)
{
    RenderStateCache& c = g_RenderStateCache;
    // Sets the stencil to 1 from column 0 to `right` over the full height, without touching
    // colour.
    auto writeStencilOne = [&](float right) {
        c.SetRenderState(ERS_STENCILENABLE, 1);
        c.SetRenderState(ERS_STENCILFUNC, 8);
        c.SetRenderState(ERS_STENCILPASS, 3);  // replace
        c.SetRenderState(ERS_STENCILREF, 1);
        GR_SetColourWriteEnable(false, false, false, false);
        FilledRectangle(0, 0, right, 63, 0xFFFFFFFF);
        // Drawn at once: the clear that follows goes straight to the device and has to come after
        // this rectangle.
        GraphicsFlush();
        GR_SetColourWriteEnable(true, true, true, true);
        c.SetRenderState(ERS_STENCILENABLE, 0);
    };
    auto drawWhereStencilIsOne = [&] {
        c.SetRenderState(ERS_STENCILENABLE, 1);
        c.SetRenderState(ERS_STENCILFUNC, 3);  // equal
        c.SetRenderState(ERS_STENCILPASS, 1);
        FilledRectangle(0, 0, 63, 63, 0xFFFFFFFF);
        GraphicsFlush();
        c.SetRenderState(ERS_STENCILENABLE, 0);
    };
    // The device's own clear: the engine's clears always use depth 1 and stencil 0.
    auto clear = [](uint32_t flags, float z, uint32_t stencil) { GR_Device()->Clear(flags, 0xFF000000, z, stencil); };
    // `clears` runs between marking the stencil and testing it, and `white` tells which pixels
    // should then pass the test.
    struct Case {
        const char* name;
        std::function<void()> clears;
        std::function<bool(int, int)> white;
    };
    const Case cases[] = {
        {"whole stencil cleared to 0", [&] { clear(gfx::CLEAR_STENCIL, 1.0f, 0); }, [](int, int) { return false; }},
        {"whole stencil cleared to 1", [&] { clear(gfx::CLEAR_STENCIL, 1.0f, 1); }, [](int, int) { return true; }},
        {"whole to 0, then part to 1", [&] {
             // The order matters: if the whole clear were made late, after the partial one, it
             // would wipe the 1s inside the viewport and nothing would turn white.
             clear(gfx::CLEAR_STENCIL, 1.0f, 0);
             GR_SetViewport(8, 4, 16, 12);
             clear(gfx::CLEAR_STENCIL, 1.0f, 1);
             // The full viewport has to be back before the test rectangle is drawn, or it would be
             // cut to the small area.
             GR_SetViewport(0, 0, kSize, kSize);
         },
         [](int x, int y) { return x >= 8 && x < 24 && y >= 4 && y < 16; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        // Marks only the left half, so a lost clear would leave columns 0 to 31 white, which none
        // of the three cases expects.
        writeStencilOne(31);
        k.clears();
        drawWhereStencilIsOne();
        ExpectImage(ReadScreen(), k.white, 0xFFFFFFFF, 0xFF000000);
    }

    // Depth: a whole buffer cleared to the nearest depth hides the quad drawn next; cleared to
    // the farthest, it shows it.
    GR_Set3DMode(true);
    GR_SetView(0, 0, kSize, kSize, 0);
    auto quad = [](uint32_t argb) {
        auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, 24, 6));
        const float corners[6][2] = {{8, 8}, {56, 8}, {56, 56}, {56, 56}, {8, 56}, {8, 8}};
        // The three quads share one depth, so only the cleared value decides which of them shows.
        for (int i = 0; i < 6; ++i) v[i] = {corners[i][0], corners[i][1], 10, argb, 0, 0};
        GraphicsFlush();
    };
    GR_Clear(0xFF000000, 1.0f, 0, 7);
    quad(0xFFFF0000);
    // Clears depth but not colour, so the red quad has to stay visible when the green one fails
    // the test.
    clear(gfx::CLEAR_ZBUFFER, 0.0f, 0);
    quad(0xFF00FF00);
    uint32_t hidden = Pixel(ReadScreen(), 32, 32);
    // Blue showing proves that this clear replaced the nearest depth set before it.
    clear(gfx::CLEAR_ZBUFFER, 1.0f, 0);
    quad(0xFF0000FF);
    uint32_t shown = Pixel(ReadScreen(), 32, 32);
    GR_Set3DMode(false);
    EXPECT_EQ(hidden, 0xFFFF0000u);
    EXPECT_EQ(shown, 0xFF0000FFu);
}

}  // namespace
