// The debug overlay: frame rate, timing bars, taps and the close button, debug text, and the
// program's image table.
#include "font_fixture.h"
#include "../graphics/graphics_fixture.h"
#include "graphics/debug_overlay.h"

namespace {

// The overlay keeps its state in the global g_DebugOverlay, so these four fields are cleared
// before each test and nothing carries over from the last one. Bars, depth and the minimum,
// maximum and average rates are not cleared here; a test that depends on them calls
// DebugOverlay_Reset or sets them itself.
struct Overlay : NullGraphics {
    void SetUp() override
    {
        NullGraphics::SetUp();
        g_DebugOverlay.flags = 0;
        g_DebugOverlay.taps = 0;
        g_DebugOverlay.framesMeasured = 0;
        g_DebugOverlay.fps = 0;
    }
};

TEST_F(Overlay, fps_comes_from_the_total_bar_and_the_last_present)
{
    DebugOverlay_Reset();
    g_DebugOverlay.bars[0].start = 1000;
    g_DebugOverlay.bars[0].end = 17000;
    DebugOverlay_MeasureFrame(667);
    // The bar lasts 17000 - 1000 = 16000 microseconds and the present adds 667; 1000000 / 16667 is
    // 59.998, cut down to 59.
    EXPECT_EQ(g_DebugOverlay.fps, 59);
    // A frame of no measurable length keeps the last rate instead of dividing by zero.
    g_DebugOverlay.bars[0].end = g_DebugOverlay.bars[0].start;
    DebugOverlay_MeasureFrame(0);
    EXPECT_EQ(g_DebugOverlay.fps, 59);
}

TEST_F(Overlay, statistics_start_after_a_hundred_frames)
{
    DebugOverlayState& o = g_DebugOverlay;
    // The extremes start at the opposite ends of int, so the first counted frame replaces both.
    o.minFps = 2147483647;
    o.maxFps = -2147483647 - 1;
    o.avgFps = 30;
    DebugOverlay_Reset();
    o.bars[0].start = 0;
    o.bars[0].end = 10000;
    // The average stays at 30 through 101 calls, and the next one is the first to count. Its bar
    // of 10000 microseconds gives 100 frames a second, and the new average is (30 + 100) / 2 = 65.
    for (int k = 0; k < 101; ++k) DebugOverlay_MeasureFrame(0);
    EXPECT_EQ(o.avgFps, 30);
    DebugOverlay_MeasureFrame(0);
    EXPECT_EQ(o.minFps, 100);
    EXPECT_EQ(o.maxFps, 100);
    EXPECT_EQ(o.avgFps, 65);
}

TEST_F(Overlay, bars_past_the_limits_are_ignored_and_nesting_stays_matched)
{
    DebugOverlay_Reset();
    for (int k = 0; k < 1100; ++k) {
        DebugOverlay_BeginTiming(0xFF00FF00, "step");
        DebugOverlay_EndTiming();
    }
    // Bars past the limit are not stored, yet their EndTiming calls must not close "Total", so the
    // depth comes back to 1.
    EXPECT_EQ(g_DebugOverlay.barCount, kOverlayMaxBars);
    EXPECT_EQ(g_DebugOverlay.depth, 1);

    DebugOverlay_Reset();
    for (int k = 0; k < 70; ++k) DebugOverlay_BeginTiming(0xFF00FF00, "deep");
    // Depth stops at the limit although 70 bars were begun. The 70 ends that follow must still
    // leave the outermost bar open.
    EXPECT_EQ(g_DebugOverlay.depth, kOverlayMaxDepth);
    for (int k = 0; k < 70; ++k) DebugOverlay_EndTiming();
    EXPECT_EQ(g_DebugOverlay.depth, 1);  // "Total" is still open
}

TEST_F(Overlay, tap_sequence_opens_the_panel_and_close_hides_it)
{
    g_GR.windowedWidth = 640;
    // The four corners clockwise from the top left, then three taps near the centre. The loop
    // below checks before each tap that the panel is still shut, so only the seventh may open it.
    const int taps[7][2] = {{10, 10}, {630, 10}, {630, 470}, {10, 470}, {330, 250}, {330, 250}, {330, 250}};
    // A miss on the way starts again.
    DebugOverlay_Click(taps[0][0], taps[0][1], 640, 480);
    DebugOverlay_Click(330, 250, 640, 480);
    for (const auto& t : taps) {
        EXPECT_FALSE(g_DebugOverlay.flags & kOverlayPanel);
        DebugOverlay_Click(t[0], t[1], 640, 480);
    }
    EXPECT_TRUE(g_DebugOverlay.flags & kOverlayPanel);
    g_DebugOverlay.flags |= kOverlayToggles;
    DebugOverlay_Click(11, 20, 640, 480);  // the FPS toggle
    EXPECT_TRUE(g_DebugOverlay.flags & kOverlayFps);
    // Closing clears the panel and its toggles but keeps what they switched on: the frame rate
    // stays displayed.
    DebugOverlay_Click(600, 88, 640, 480);  // CLOSE
    EXPECT_EQ(g_DebugOverlay.flags & (kOverlayPanel | kOverlayToggles), 0u);
    EXPECT_TRUE(g_DebugOverlay.flags & kOverlayFps);
}

TEST_F(Overlay, debug_text_tabs_to_multiples_of_64)
{
    ASSERT_EQ(DebugFont_GlyphWidth('#'), 10);
    // The result is the distance moved from the starting x, not the final x. '#' ends at 10 and
    // the tab carries on to 64; on the next line a tab at 64 is already on a stop and moves by 0.
    EXPECT_FLOAT_EQ(DebugText_Draw(0, 0, 1, 1, 0xFFFFFFFF, "#\t", 100), 64.0f);
    EXPECT_FLOAT_EQ(DebugText_Draw(64, 0, 1, 1, 0xFFFFFFFF, "\t", 100), 0.0f);
    // The second argument limits the characters measured, so only the 'A' counts.
    EXPECT_EQ(DebugText_Width("AB", 1), DebugFont_GlyphWidth('A'));
    // Control characters and characters past the table draw nothing and take no room.
    EXPECT_FLOAT_EQ(DebugText_Draw(0, 0, 1, 1, 0xFFFFFFFF, "\x01\xC8", 100), 0.0f);
    DebugOverlay_Init();
    EXPECT_EQ(g_DebugOverlay.lineHeight, DebugFont_Glyphs()['@' - 32][3] + 2);
}

TEST_F(Overlay, long_formatted_text_is_cut_not_overrun)
{
    std::string big(5000, 'x');
    float w = DebugText_Printf(0, 0, 0xFFFFFFFF, "%s", big.c_str());
    // The returned width shows how much was kept: 2047 of the 5000 characters.
    EXPECT_FLOAT_EQ(w, float(DebugFont_GlyphWidth('x') * 2047));
}

TEST_F(Overlay, image_table_gives_the_debug_font_and_nothing_past_its_end)
{
    // A null table selects the built-in images, 16 of them, so index 16 is the first past the end.
    ImageTable_Init(nullptr, 0);
    EXPECT_EQ(ImageTable_Count(), 16);
    D3DTexture* font = ImageTable_CreateTexture(kDebugFontImage);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Width(), 256);
    EXPECT_EQ(font->Height(), 128);
    D3DTexture_Free(font);
    D3DTexture* shape = ImageTable_CreateTexture(3);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Width(), 64);
    D3DTexture_Free(shape);
    EXPECT_EQ(ImageTable_CreateTexture(ImageTable_Count()), nullptr);
    EXPECT_EQ(ImageTable_CreateTexture(-1), nullptr);
}

TEST_F(Overlay, truncated_image_tables_refuse_entries_that_leave_them)
{
    const uint8_t table[12] = {5, 0, 0, 0, 100, 0, 0, 0, 4, 0, 0, 0};
    ImageTable_Init(table, sizeof table);
    EXPECT_EQ(ImageTable_Count(), 1);
    size_t size = 0;
    EXPECT_EQ(ImageTable_Image(0, &size), nullptr);
    // The table is shared by the whole program, so the built-in one is put back for tests that
    // read images without calling ImageTable_Init.
    ImageTable_Init(nullptr, 0);
}

TEST_F(Overlay, frame_draw_with_everything_on_runs_through_the_batch)
{
    g_DebugOverlay.flags = kOverlayFps | kOverlayPanel | kOverlayToggles;
    DebugOverlay_Reset();
    // Left open on purpose: the draw has to close both this bar and "Total", which brings the
    // depth to 0.
    DebugOverlay_BeginTiming(0xFFFF00, "Step");
    DebugOverlay_Draw();
    EXPECT_FALSE(g_DebugOverlay.timingBegun);
    EXPECT_EQ(g_DebugOverlay.depth, 0);
    g_DebugOverlay.flags = 0;
}

// The overlay's drawing state is a pixel-exact space: debug text and filled rectangles land on
// the back-buffer pixels they name. Pillow composites the same glyphs of the debug font image
// (white through each glyph's alpha over black) and the same rectangles.
using OverlayPixels = GLDeviceTest<128, 64>;

TEST_F(OverlayPixels, text_and_rectangles_land_on_the_pixels_they_name)
{
    // The third text starts at a fraction: (60.7, 30.2) is expected at pixel (60, 30), cut down
    // and not rounded.
    struct Text {
        float x, y;
        const char* text;
    } texts[] = {{3, 5, "@"}, {20, 0, "Ag"}, {60.7f, 30.2f, "#1"}};
    struct Rect {
        float x, y, w, h;
    } rects[] = {{2, 44, 5, 4}, {100, 50, 1, 1}};
    size_t size = 0;
    const uint8_t* png = ImageTable_Image(kDebugFontImage, &size);
    ASSERT_NE(png, nullptr);
    // The process id keeps test processes running side by side from overwriting each other's font
    // file.
    std::string font = testing::TempDir() + "overlay_font_" + std::to_string(getpid()) + ".png";
    FILE* f = fopen(font.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(png, 1, size, f);
    fclose(f);

    std::string script = "from PIL import Image\nfont = Image.open('" + font + "').convert('RGBA')\n"
                         "out = Image.new('L', (128, 64), 0)\n";
    DebugOverlay_BeginDraw();
    for (const Text& t : texts) {
        DebugText_Draw(t.x, t.y, 1, 1, 0xFFFFFFFFu, t.text, 16);
        int x = int(t.x);
        for (const char* c = t.text; *c; ++c) {
            // A glyph record is x, y, width and height in the font image, and the pen advances by
            // the width alone.
            const uint8_t* g = DebugFont_Glyphs()[uint8_t(*c) - kDebugFontFirst];
            char line[200];
            snprintf(line, sizeof line,
                     "out.paste(font.crop((%d, %d, %d, %d)).getchannel('A'), (%d, %d))\n", g[0], g[1],
                     g[0] + g[2], g[1] + g[3], x, int(t.y));
            script += line;
            x += g[2];
        }
    }
    for (const Rect& r : rects) {
        DebugOverlay_FillRect(r.x, r.y, r.w, r.h, 0xFFFFFFFFu);
        char line[160];
        // Pillow's box leaves out its right and bottom edges: the first rectangle becomes (2, 44,
        // 7, 48) and fills columns 2 to 6 and rows 44 to 47.
        snprintf(line, sizeof line, "out.paste(255, (%d, %d, %d, %d))\n", int(r.x), int(r.y), int(r.x + r.w),
                 int(r.y + r.h));
        script += line;
    }
    DebugOverlay_EndDraw();
    GraphicsFlush();
    script += "import sys\nsys.stdout.write(out.tobytes().hex())\n";
    std::string hex = RunPython(script);
    remove(font.c_str());
    // Two hex digits per pixel. On a mismatch the message shows whatever the script printed
    // instead.
    ASSERT_EQ(hex.size(), size_t(128 * 64 * 2)) << hex;

    std::vector<uint8_t> img = ReadScreen();
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            int want = std::stoi(hex.substr(size_t(y * 128 + x) * 2, 2), nullptr, 16);
            int got = int(Pixel(img, x, y) & 0xFF);
            // Differences of up to 2 levels pass. Every larger one is counted, but only the first
            // eight are reported one by one.
            if (std::abs(want - got) > 2 && wrong++ < 8)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << got << ", Pillow " << want;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
