// Surfaces: ids, the render-target stack (its limits, what it restores, surfaces freed while
// deeper in it), and surfaces drawn into and drawn with on the OpenGL back-end.
#include "drawing_fixture.h"
#include <cstdint>
#include "graphics/d3d_texture.h"
#include "world/command_line.h"

namespace {

using Surfaces = NullDraw;

TEST_F(Surfaces, ids_count_up_and_are_not_reused)
{
    Surface_ResetIds();
    int a = Surface_Create(16, 16, -1), b = Surface_Create(8, 4, -1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(Surface_GetWidth(b), 8);
    EXPECT_EQ(Surface_GetHeight(b), 4);
    EXPECT_TRUE(Surface_Free(b, false));
    EXPECT_FALSE(Surface_Exists(b));
    EXPECT_EQ(Surface_Create(8, 8, -1), 2);
    EXPECT_EQ(Surface_GetWidth(77), -1);
    EXPECT_EQ(Surface_Create(0, 8, -1), -1);
    EXPECT_EQ(Surface_Create(4, 4, 55), -1);  // an id that names nothing
}

TEST_F(Surfaces, application_surface_resizes_under_its_id_and_is_protected)
{
    int app = Surface_Create(64, 48, -1);
    g_ApplicationSurfaceId = app;
    EXPECT_FALSE(Surface_Free(app, false));
    EXPECT_TRUE(Surface_Exists(app));
    EXPECT_TRUE(Surface_Resize(app, 32, 24));
    EXPECT_TRUE(Surface_Exists(app));
    EXPECT_EQ(Surface_GetWidth(app), 32);
    EXPECT_EQ(g_ApplicationSurfaceWidth, 32);
    EXPECT_TRUE(Surface_Free(app, true));
    g_ApplicationSurfaceId = kNoApplicationSurface;
}

TEST_F(Surfaces, stack_holds_eight_and_unwinds_in_order)
{
    g_CommandLine.headless = true;
    std::vector<int> ids;
    for (int i = 0; i < 9; ++i) ids.push_back(Surface_Create(8 + i, 8, -1));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(Surface_SetTarget(0, ids[size_t(i)])) << i;
    EXPECT_FALSE(Surface_SetTarget(0, ids[8]));
    EXPECT_EQ(Surface_StackDepth(), 8);
    EXPECT_EQ(Surface_GetCurrentTarget(0), ids[7]);
    for (int i = 7; i >= 1; --i) {
        EXPECT_TRUE(Surface_ResetTarget());
        EXPECT_EQ(Surface_GetCurrentTarget(0), ids[size_t(i - 1)]);
        EXPECT_EQ(g_Transform.viewportW, 8 + i - 1);
    }
    EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_GetCurrentTarget(0), -1);
    EXPECT_FALSE(Surface_ResetTarget());
}

TEST_F(Surfaces, target_index_above_zero_does_not_push)
{
    int a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    Surface_SetTarget(1, b);
    EXPECT_EQ(Surface_GetCurrentTarget(1), b);
    EXPECT_EQ(Surface_StackDepth(), 1);
    EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_GetCurrentTarget(1), -1);
    EXPECT_FALSE(Surface_SetTarget(4, a));
    EXPECT_FALSE(Surface_SetTarget(0, 999));
}

TEST_F(Surfaces, view_comes_back_with_its_fraction)
{
    GR_SetView(10.7f, 3.25f, 320.5f, 240, 0);
    int s = Surface_Create(16, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    EXPECT_EQ(g_Transform.viewX, 0);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(g_Transform.viewX, 10.7f);
    EXPECT_EQ(g_Transform.viewY, 3.25f);
    EXPECT_EQ(g_Transform.viewW, 320.5f);
}

TEST_F(Surfaces, surface_freed_deeper_in_the_stack_is_not_restored)
{
    int a = Surface_Create(16, 16, -1), b = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    ASSERT_TRUE(Surface_SetTarget(0, b));
    gfx::Surface* back = nullptr;
    device->GetBackBuffer(&back);
    EXPECT_TRUE(Surface_Free(a, false));
    ASSERT_TRUE(Surface_ResetTarget());
    // a was the target saved under b: the back buffer takes its place.
    EXPECT_EQ(Surface_GetCurrentTarget(0), -1);
    gfx::Surface* now = nullptr;
    device->GetRenderTarget(0, &now);
    EXPECT_EQ(now, back);
    gfx::SafeRelease(now);
    gfx::SafeRelease(back);
    EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_StackDepth(), 0);
}

TEST_F(Surfaces, freeing_the_current_target_resets_it)
{
    int a = Surface_Create(16, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    EXPECT_TRUE(Surface_Free(a, false));
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(Surface_GetCurrentTarget(0), -1);
}

TEST_F(Surfaces, freeing_no_surface_leaves_the_target_set)
{
    int a = Surface_Create(16, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    Call("surface_free", {-1});  // -1 is also what the unused target slots hold
    EXPECT_EQ(Surface_StackDepth(), 1);
    EXPECT_EQ(Surface_GetCurrentTarget(0), a);
    EXPECT_TRUE(Surface_ResetTarget());
}

TEST_F(Surfaces, after_free_all_draws_do_nothing_and_part_reports)
{
    int s = Surface_Create(16, 16, -1);
    Surface_FreeAll();
    EXPECT_FALSE(Surface_Exists(s));
    EXPECT_FALSE(Surface_Draw(s, 0, 0));
    EXPECT_FALSE(Surface_DrawStretched(s, 0, 0, 10, 10, 0xFFFFFF, 1));
    EXPECT_FALSE(Surface_DrawPart(s, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Trying to use non-existing surface.");
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(g_ApplicationSurfaceId, kNoApplicationSurface);
}

using SurfacePixels = GLDraw;

TEST_F(SurfacePixels, surface_is_drawn_into_and_then_drawn_with)
{
    int s = Surface_Create(16, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    Call("draw_clear", {255});
    Call("draw_set_colour", {double(0xFF0000)});
    Call("draw_rectangle", {4, 4, 7, 7, 0});
    ASSERT_TRUE(Surface_ResetTarget());
    // Read back as a bitmap: red with a blue square at 4..7.
    uint8_t* bits = Surface_ToBitmap(s, 0, 0, 16, 16);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[(5 * 16 + 5) * 4 + 0], 255);  // blue byte
    EXPECT_EQ(bits[(0 * 16 + 0) * 4 + 2], 255);  // red byte
    MemFree(bits);
    GR_SetTextureInterpolation(false);
    ASSERT_TRUE(Surface_Draw(s, 8, 20));
    ASSERT_TRUE(Surface_DrawStretched(s, 32, 0, 32, 32, 0xFFFFFF, 1));
    auto img = Screen();
    Expect(img, [](int x, int y) {
        if (x >= 32) return -1;
        bool inSurface = x >= 8 && x < 24 && y >= 20 && y < 36;
        if (!inSurface) return 0;
        return (x >= 12 && x <= 15 && y >= 24 && y <= 27) ? -1 : 1;
    }, 0xFFFF0000);
    EXPECT_EQ(At(img, 13, 25), 0xFF0000FFu);
    // Stretched twice: the square covers 8..15 of the copy at x 32.
    EXPECT_EQ(At(img, 32 + 9, 9), 0xFF0000FFu);
    EXPECT_EQ(At(img, 32 + 7, 7), 0xFFFF0000u);
    EXPECT_EQ(At(img, 32 + 16, 16), 0xFFFF0000u);
}

TEST_F(SurfacePixels, drawing_after_a_reset_reaches_the_back_buffer_even_when_the_saved_surface_was_freed)
{
    int a = Surface_Create(16, 16, -1), b = Surface_Create(16, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    ASSERT_TRUE(Surface_SetTarget(0, b));
    Surface_Free(a, false);
    ASSERT_TRUE(Surface_ResetTarget());
    Call("draw_set_colour", {double(0xFFFFFF)});
    Call("draw_rectangle", {0, 0, 3, 3, 0});
    EXPECT_EQ(At(Screen(), 1, 1), 0xFFFFFFFFu);
    Surface_ResetTarget();
}

// A surface read while it is the render target (a pixel, a copy from it, its bitmap) is still
// drawn into afterwards: what is drawn after the read reaches reads and draws of it once reset.
TEST_F(SurfacePixels, draws_after_a_read_of_the_current_target_reach_its_texture)
{
    static int other = -1;
    const struct {
        const char* what;
        void (*read)(int surface);
    } cases[] = {
        {"getpixel", [](int s) { Call("surface_getpixel", {double(s), 5, 5}); }},
        {"copy", [](int s) { Call("surface_copy", {double(other), 0, 0, double(s)}); }},
        {"bitmap", [](int s) { MemFree(Surface_ToBitmap(s, 0, 0, 16, 16)); }},
    };
    GR_SetTextureInterpolation(false);
    for (const auto& c : cases) {
        int s = Surface_Create(16, 16, -1);
        other = Surface_Create(16, 16, -1);
        ASSERT_TRUE(Surface_SetTarget(0, s));
        Call("draw_clear", {255});
        c.read(s);
        Call("draw_clear", {double(0x00FF00)});
        ASSERT_TRUE(Surface_ResetTarget());
        EXPECT_EQ(Call("surface_getpixel", {double(s), 5, 5}), double(0x00FF00)) << c.what;
        ASSERT_TRUE(Surface_Draw(s, 0, 0));
        EXPECT_EQ(At(Screen(), 3, 3), 0xFF00FF00u) << c.what;
        Surface_Free(s, false);
        Surface_Free(other, false);
    }
}

// Positions and sizes near the 32-bit limits that wrap, in 32-bit sums, to a rectangle lying on
// both surfaces: nothing of the source lies there, so nothing is copied.
TEST_F(SurfacePixels, copies_near_the_integer_limits_copy_nothing)
{
    const double kMin = INT32_MIN, kMax = INT32_MAX;
    struct Case {
        double dx, dy, sx, sy, w, h;
    } cases[] = {
        {kMax, 0, kMin + 1, 0, -kMax + 10, 4},
        {0, kMax, 0, kMin + 1, 4, -kMax + 10},
    };
    int src = Surface_Create(16, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, src));
    Call("draw_clear", {255});
    ASSERT_TRUE(Surface_ResetTarget());
    for (const Case& c : cases) {
        int dst = Surface_Create(16, 16, -1);
        Call("surface_copy_part", {double(dst), c.dx, c.dy, double(src), c.sx, c.sy, c.w, c.h});
        uint8_t* bits = Surface_ToBitmap(dst, 0, 0, 16, 16);
        ASSERT_NE(bits, nullptr);
        int copied = 0;
        for (int i = 0; i < 16 * 16; ++i) copied += bits[i * 4 + 2] != 0;
        MemFree(bits);
        EXPECT_EQ(copied, 0) << c.dx << " " << c.dy << " " << c.sx << " " << c.sy;
        Surface_Free(dst, false);
    }
}

// A surface copied onto itself (a scroll) moves every pixel once: each pixel of the covered
// rectangle is the one that lay (dx - sx, dy - sy) before it, whichever way the rectangles overlap.
TEST_F(SurfacePixels, copying_a_surface_onto_itself_moves_every_pixel_once)
{
    constexpr int kSide = 16;
    struct Case {
        int dx, dy, sx, sy, w, h;
    } cases[] = {
        {3, 2, 0, 0, kSide, kSide}, {0, 0, 3, 2, kSide, kSide}, {1, 0, 0, 0, kSide, kSide},
        {0, 1, 0, 0, kSide, kSide}, {4, 4, 2, 3, 8, 8},
    };
    for (const Case& c : cases) {
        int s = Surface_Create(kSide, kSide, -1);
        // Each pixel names its place: red 16 * x, green 16 * y.
        std::vector<uint8_t> pixels(kSide * kSide * 4);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                uint8_t* p = &pixels[size_t(y * kSide + x) * 4];
                p[0] = 0, p[1] = uint8_t(y * 16), p[2] = uint8_t(x * 16), p[3] = 255;
            }
        ASSERT_TRUE(Surface_FromBitmap(s, pixels.data()));
        Call("surface_copy_part", {double(s), double(c.dx), double(c.dy), double(s), double(c.sx), double(c.sy),
                                   double(c.w), double(c.h)});
        uint8_t* bits = Surface_ToBitmap(s, 0, 0, kSide, kSide);
        ASSERT_NE(bits, nullptr);
        int wrong = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                int fromX = x - c.dx + c.sx, fromY = y - c.dy + c.sy;
                bool covered = x >= c.dx && y >= c.dy && x < c.dx + c.w && y < c.dy + c.h && fromX < kSide &&
                               fromY < kSide;
                if (!covered) fromX = x, fromY = y;
                const uint8_t* p = bits + (y * kSide + x) * 4;
                wrong += p[2] != fromX * 16 || p[1] != fromY * 16;
            }
        MemFree(bits);
        EXPECT_EQ(wrong, 0) << "to " << c.dx << "," << c.dy << " from " << c.sx << "," << c.sy;
        Surface_Free(s, false);
    }
}

}  // namespace

namespace {

// Pixels set from a bitmap (as buffer_set_surface does) are what a copy, a read and a draw of
// the surface see afterwards, also when the surface was drawn into before.
TEST_F(SurfacePixels, pixels_set_from_a_bitmap_reach_copies_reads_and_draws)
{
    int a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    Call("draw_clear", {255});  // red, drawn on the GPU first
    ASSERT_TRUE(Surface_ResetTarget());
    std::vector<uint8_t> green(8 * 8 * 4);
    for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;  // B, G, R, A
    ASSERT_TRUE(Surface_FromBitmap(a, green.data()));
    Call("surface_copy", {double(b), 0, 0, double(a)});
    for (int id : {a, b}) {
        uint8_t* bits = Surface_ToBitmap(id, 0, 0, 8, 8);
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(bits + 4 * 9, bits + 4 * 10), (std::vector<uint8_t>{0, 255, 0, 255})) << id;
        MemFree(bits);
    }
    GR_SetTextureInterpolation(false);
    ASSERT_TRUE(Surface_Draw(a, 0, 0));
    EXPECT_EQ(At(Screen(), 3, 3), 0xFF00FF00u);
}

}  // namespace
