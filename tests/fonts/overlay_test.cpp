// The debug overlay: frame rate, timing bars, taps and the close button, debug text, and the
// program's image table.
#include "font_fixture.h"
#include "../graphics/graphics_fixture.h"
#include "graphics/debug_overlay.h"

namespace {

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
    EXPECT_EQ(g_DebugOverlay.fps, 59);
    // A frame of no measurable length keeps the last rate instead of dividing by zero.
    g_DebugOverlay.bars[0].end = g_DebugOverlay.bars[0].start;
    DebugOverlay_MeasureFrame(0);
    EXPECT_EQ(g_DebugOverlay.fps, 59);
}

TEST_F(Overlay, statistics_start_after_a_hundred_frames)
{
    DebugOverlayState& o = g_DebugOverlay;
    o.minFps = 2147483647;
    o.maxFps = -2147483647 - 1;
    o.avgFps = 30;
    DebugOverlay_Reset();
    o.bars[0].start = 0;
    o.bars[0].end = 10000;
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
    EXPECT_EQ(g_DebugOverlay.barCount, kOverlayMaxBars);
    EXPECT_EQ(g_DebugOverlay.depth, 1);

    DebugOverlay_Reset();
    for (int k = 0; k < 70; ++k) DebugOverlay_BeginTiming(0xFF00FF00, "deep");
    EXPECT_EQ(g_DebugOverlay.depth, kOverlayMaxDepth);
    for (int k = 0; k < 70; ++k) DebugOverlay_EndTiming();
    EXPECT_EQ(g_DebugOverlay.depth, 1);  // "Total" is still open
}

TEST_F(Overlay, tap_sequence_opens_the_panel_and_close_hides_it)
{
    g_GR.windowedWidth = 640;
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
    DebugOverlay_Click(600, 88, 640, 480);  // CLOSE
    EXPECT_EQ(g_DebugOverlay.flags & (kOverlayPanel | kOverlayToggles), 0u);
    EXPECT_TRUE(g_DebugOverlay.flags & kOverlayFps);
}

TEST_F(Overlay, debug_text_tabs_to_multiples_of_64)
{
    ASSERT_EQ(DebugFont_GlyphWidth('#'), 10);
    EXPECT_FLOAT_EQ(DebugText_Draw(0, 0, 1, 1, 0xFFFFFFFF, "#\t", 100), 64.0f);
    EXPECT_FLOAT_EQ(DebugText_Draw(64, 0, 1, 1, 0xFFFFFFFF, "\t", 100), 0.0f);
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
    EXPECT_FLOAT_EQ(w, float(DebugFont_GlyphWidth('x') * 2047));
}

TEST_F(Overlay, image_table_gives_the_debug_font_and_nothing_past_its_end)
{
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
    ImageTable_Init(nullptr, 0);
}

TEST_F(Overlay, frame_draw_with_everything_on_runs_through_the_batch)
{
    g_DebugOverlay.flags = kOverlayFps | kOverlayPanel | kOverlayToggles;
    DebugOverlay_Reset();
    DebugOverlay_BeginTiming(0xFFFF00, "Step");
    DebugOverlay_Draw();
    EXPECT_FALSE(g_DebugOverlay.timingBegun);
    EXPECT_EQ(g_DebugOverlay.depth, 0);
    g_DebugOverlay.flags = 0;
}

}  // namespace
