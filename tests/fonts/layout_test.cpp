// Line splitting, measuring and placement of text on a fixed-advance fixture font.
#include "font_fixture.h"
#include <cmath>
#include <csignal>
#include <cstring>
#include "graphics/colour.h"
#include "support/child_process.h"

namespace {

using Lines = std::vector<std::string>;

struct SplitCase {
    const char* text;
    int wrap;
    Lines lines;
};

TEST_F(TextFixture, lines_split_by_hash_breaks_and_wrapping)
{
    const SplitCase cases[] = {
        {"a#b", -1, {"a", "b"}},
        {"a\\#b", -1, {"a#b"}},
        {"a\r\nb", -1, {"a", "b"}},
        {"a\n\rb", -1, {"a", "b"}},
        {"a\n\nb", -1, {"a", "", "b"}},
        {"a\r\n\nb", -1, {"a", "b"}},
        {"a\r", -1, {"a"}},
        {"#a", -1, {"", "a"}},
        {"", -1, {}},
        {"a\nb", 100, {"a\nb"}},
        {"a#b", 100, {"a", "b"}},
        {"hello world", 50, {"hello", "world"}},
        {"hello world", 49, {"hell", "o", "worl", "d"}},
        {"hello   world", 50, {"hello", "  world"}},
        {"hello world", 0, {}},
        {"   hello", 0, {}},
        {"#hello", 0, {""}},
        {"ab cd ef", 50, {"ab cd", "ef"}},
        {"ab   ", 100, {"ab"}},
        {"a  #b", 100, {"a  ", "b"}},
        {"abcdefghij", 10, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(Lines(c.text, c.wrap), c.lines) << '"' << c.text << "\" wrap " << c.wrap;
}

// A word wider than the line goes on a line of its own per part: a word of four million
// characters at one character a line is four million lines, split in time that grows with the
// text (each part's end once opened a slot by moving the rest of the text).
TEST_F(TextFixture, a_word_of_millions_of_characters_wraps_without_moving_the_rest_each_line)
{
    ChildResult run = RunInChild([] {
        alarm(60);
        std::string word(1 << 22, 'a');
        word.back() = 'z';
        Text_ResolveFont();
        TextLineList list;
        Text_SplitLines(word.c_str(), 10, list);
        const uint16_t* last = list.Count() > 0 ? list.Line(list.Count() - 1) : nullptr;
        printf("%d %c%d\n", list.Count(), last && last[0] < 128 ? char(last[0]) : '?', last ? int(last[1]) : -1);
    });
    ASSERT_TRUE(run.exited) << (run.signal == SIGALRM ? "hang" : strsignal(run.signal));
    EXPECT_EQ(run.out, std::to_string(1 << 22) + " z0\n");
}

// Spaces before a word too wide for the line are dropped but for the last one, which starts
// the word's first line: four million of them once took one pass over the rest per space.
TEST_F(TextFixture, a_long_run_of_spaces_before_a_wide_word_wraps_in_one_pass)
{
    ChildResult run = RunInChild([] {
        alarm(60);
        std::string text(1 << 22, ' ');
        text += "abcdefghij";
        Text_ResolveFont();
        TextLineList list;
        Text_SplitLines(text.c_str(), 50, list);
        for (int k = 0; k < list.Count(); ++k) {
            for (const uint16_t* p = list.Line(k); *p; ++p) putchar(*p < 128 ? char(*p) : '?');
            putchar('|');
        }
    });
    ASSERT_TRUE(run.exited) << (run.signal == SIGALRM ? "hang" : strsignal(run.signal));
    EXPECT_EQ(run.out, " abcde|fghij|");
}

TEST_F(TextFixture, null_text_gives_no_lines)
{
    EXPECT_TRUE(Lines(nullptr, -1).empty());
    EXPECT_EQ(Text_Width(nullptr, -1, -1), 0);
    EXPECT_EQ(Text_Height(nullptr, -1, -1), 0);
}

struct MeasureCase {
    const char* text;
    int separation, wrap;
    int width, height;
};

TEST_F(TextFixture, width_is_widest_line_and_height_counts_font_line_first)
{
    const MeasureCase cases[] = {
        {"", -1, -1, 0, 0},
        {"abc", -1, -1, 30, 15},
        {"ab#abcd", -1, -1, 40, 30},
        {"a#b", 20, -1, 10, 35},
        {"a#b#c", 5, -1, 10, 25},
        {"...", -1, -1, 15, 15},
        {"hello world", -1, 49, 40, 60},
        {"hello world", -1, 0, 0, 0},
        {"a\xC3\xA9", -1, -1, 10, 15},  // a character without a glyph adds nothing
    };
    for (const MeasureCase& c : cases) {
        EXPECT_EQ(Text_Width(c.text, c.separation, c.wrap), c.width) << c.text;
        EXPECT_EQ(Text_Height(c.text, c.separation, c.wrap), c.height) << c.text;
    }
}

TEST_F(TextFixture, alignment_moves_lines_by_integer_halves)
{
    Text_SetVAlign(1);
    Text_SetHAlign(1);
    Text_Draw(100, 100, "...#a#b", 15, -1);
    ASSERT_EQ(recorder.quads.size(), 5u);
    // Three lines of 15: up by 45 / 2 = 22; "..." is 15 wide: 7 left of x.
    EXPECT_FLOAT_EQ(recorder.quads[0].y[0], 78.0f);
    EXPECT_FLOAT_EQ(recorder.quads[0].x[0], 93.0f);
    EXPECT_FLOAT_EQ(recorder.quads[3].x[0], 95.0f);
    EXPECT_FLOAT_EQ(recorder.quads[3].y[0], 93.0f);
    EXPECT_FLOAT_EQ(recorder.quads[4].y[0], 108.0f);

    recorder.quads.clear();
    Text_SetVAlign(2);
    Text_SetHAlign(2);
    Text_Draw(100, 100, "ab#c", -1, -1);
    ASSERT_EQ(recorder.quads.size(), 3u);
    EXPECT_FLOAT_EQ(recorder.quads[0].x[0], 80.0f);
    EXPECT_FLOAT_EQ(recorder.quads[0].y[0], 70.0f);
    EXPECT_FLOAT_EQ(recorder.quads[2].x[0], 90.0f);
    EXPECT_FLOAT_EQ(recorder.quads[2].y[0], 85.0f);
}

TEST_F(TextFixture, out_of_range_alignment_is_left_and_top)
{
    Text_SetHAlign(7);
    Text_SetVAlign(-1);
    EXPECT_EQ(g_TextState.halign, 0);
    EXPECT_EQ(g_TextState.valign, 0);
}

TEST_F(TextFixture, empty_lines_advance_but_draw_nothing)
{
    Text_Draw(0, 0, "a\n\nb", -1, -1);
    ASSERT_EQ(recorder.Characters(), "ab");
    EXPECT_FLOAT_EQ(recorder.quads[1].y[0], 30.0f);
}

TEST_F(TextFixture, rotated_text_steps_lines_along_the_rotated_downward_direction)
{
    Text_DrawTransformed(50, 50, "a#b", 20, -1, 1.0f, 1.0f, 90.0f);
    ASSERT_EQ(recorder.quads.size(), 2u);
    // Down of text turned by 90 degrees is (1, 0): the second line is 20 to the right.
    EXPECT_NEAR(recorder.quads[1].x[0] - recorder.quads[0].x[0], 20.0f, 1e-4);
    EXPECT_NEAR(recorder.quads[1].y[0] - recorder.quads[0].y[0], 0.0f, 1e-4);
    // Along the line the pen moves up the screen.
    EXPECT_NEAR(recorder.quads[0].y[1], 50.0f - 10.0f, 1e-4);
}

TEST_F(TextFixture, tiny_angles_lay_out_as_unrotated)
{
    Text_DrawTransformed(10, 10, "ab", -1, -1, 2.0f, 1.0f, 0.0005f);
    Text_DrawTransformed(10, 10, "ab", -1, -1, 2.0f, 1.0f, 0.0f);
    ASSERT_EQ(recorder.quads.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(recorder.quads[0].x[k], recorder.quads[2].x[k]);
        EXPECT_EQ(recorder.quads[1].y[k], recorder.quads[3].y[k]);
    }
    EXPECT_FLOAT_EQ(recorder.quads[1].x[0], 30.0f);  // advance 10 at x scale 2

    recorder.quads.clear();
    Text_DrawTransformed(10, 10, "ab", -1, -1, 1.0f, 1.0f, 0.002f);
    ASSERT_EQ(recorder.quads.size(), 2u);
    EXPECT_NE(recorder.quads[1].y[0], 10.0f);
}

TEST_F(TextFixture, gradient_blends_across_the_whole_line)
{
    Text_DrawColour(0, 0, "ab", -1, -1, 0x000000, 0x0000FF, 0x0000FF, 0x000000, 1.0f);
    ASSERT_EQ(recorder.quads.size(), 2u);
    // Engine colour red 0xFF; the vertex word has red in bits 16-23.
    auto red = [](uint32_t argb) { return (argb >> 16) & 0xFF; };
    EXPECT_EQ(red(recorder.quads[0].colour[0]), 0u);
    EXPECT_EQ(red(recorder.quads[0].colour[1]), 128u);  // 127.5 rounds to even
    EXPECT_EQ(red(recorder.quads[1].colour[1]), 255u);
    EXPECT_EQ(recorder.quads[0].colour[0] >> 24, 255u);
}

TEST_F(TextFixture, gradient_corners_are_the_drawing_code_colour_merge)
{
    // Three channels at once and shares that are not halves: 'a' 10, '.' 5, 'a' 10 of 25.
    const uint32_t c1 = 0x10F0A0, c2 = 0xE0207F, c3 = 0x336699, c4 = 0xFF0001;
    Text_DrawColour(0, 0, "a.a", -1, -1, c1, c2, c3, c4, 1.0f);
    ASSERT_EQ(recorder.quads.size(), 3u);
    auto vertex = [](uint32_t c) { return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); };
    const float starts[3] = {0, 10, 15}, ends[3] = {10, 15, 25};
    for (int k = 0; k < 3; ++k) {
        float t0 = starts[k] / 25.0f, t1 = ends[k] / 25.0f;
        const uint32_t* got = recorder.quads[size_t(k)].colour;
        EXPECT_EQ(got[0], vertex(Colour_Merge(c1, c2, t0))) << k;
        EXPECT_EQ(got[1], vertex(Colour_Merge(c1, c2, t1))) << k;
        EXPECT_EQ(got[2], vertex(Colour_Merge(c4, c3, t1))) << k;
        EXPECT_EQ(got[3], vertex(Colour_Merge(c4, c3, t0))) << k;
    }
}

TEST_F(TextFixture, vertex_colour_swaps_red_and_blue_and_clamps_alpha)
{
    Draw_SetColour(0x123456);
    Draw_SetAlpha(2.0f);
    Text_Draw(0, 0, "a", -1, -1);
    Draw_SetAlpha(-1.0f);
    Text_Draw(0, 0, "a", -1, -1);
    Draw_SetAlpha(0.5f);
    Text_Draw(0, 0, "a", -1, -1);
    ASSERT_EQ(recorder.quads.size(), 3u);
    EXPECT_EQ(recorder.quads[0].colour[0], 0xFF563412u);
    EXPECT_EQ(recorder.quads[1].colour[0], 0x00563412u);
    EXPECT_EQ(recorder.quads[2].colour[0], 0x7F563412u);
}

// The colour draws give each glyph as the texture-page general draw does: its alpha rounded to
// the nearest (127.5 to 128) and, with the shader corner ids on, the corners named in the lowest
// red and blue bits; the plain and transformed draws truncate the alpha and name the corners too.
TEST_F(TextFixture, glyph_corners_carry_the_alpha_and_corner_ids_of_their_draw)
{
    struct Case {
        const char* what;
        void (*draw)();
        bool cornerIds;
        uint32_t colour[4];  // top-left, top-right, bottom-right, bottom-left
    };
    const Case cases[] = {
        {"colour draw at alpha 0.5", [] { Text_DrawColour(0, 0, "a", -1, -1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0.5f); },
         false, {0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF}},
        {"transformed colour draw at alpha 0.5",
         [] { Text_DrawTransformedColour(0, 0, "a", -1, -1, 1, 1, 30, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0.5f); },
         false, {0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF}},
        {"colour draw with corner ids", [] { Text_DrawColour(0, 0, "a", -1, -1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f); },
         true, {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF}},
        {"plain draw with corner ids", [] { Text_Draw(0, 0, "a", -1, -1); },
         true, {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF}},
        {"transformed draw with corner ids", [] { Text_DrawTransformed(0, 0, "a", -1, -1, 2, 1, 45); },
         true, {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF}},
        {"plain draw without corner ids", [] { Text_Draw(0, 0, "a", -1, -1); },
         false, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(1.0f);
    for (const Case& c : cases) {
        recorder.quads.clear();
        g_CornerIdEnabled = c.cornerIds;
        c.draw();
        g_CornerIdEnabled = false;
        ASSERT_EQ(recorder.quads.size(), 1u) << c.what;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(recorder.quads[0].colour[k], c.colour[k]) << c.what << ", corner " << k;
    }
}

// A colour draw turns each glyph only from 0.01 radians, as the general draw does, while its
// glyphs still follow the turned baseline; the plain transformed draw turns them from 0.001
// degrees.
TEST_F(TextFixture, colour_draws_turn_their_glyphs_from_a_hundredth_of_a_radian)
{
    struct Case {
        const char* what;
        bool colour;
        float angle;
        bool glyphTurned;
    };
    const Case cases[] = {
        {"colour, 0.3 degrees", true, 0.3f, false},
        {"colour, -0.5 degrees", true, -0.5f, false},
        {"colour, 0.6 degrees", true, 0.6f, true},
        {"plain, 0.3 degrees", false, 0.3f, true},
    };
    for (const Case& c : cases) {
        recorder.quads.clear();
        if (c.colour)
            Text_DrawTransformedColour(10, 20, "ab", -1, -1, 1, 1, c.angle, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
        else
            Text_DrawTransformed(10, 20, "ab", -1, -1, 1, 1, c.angle);
        ASSERT_EQ(recorder.quads.size(), 2u) << c.what;
        const float r = c.angle * 0.017453292f;
        for (const GlyphQuad& q : recorder.quads) {
            EXPECT_EQ(q.y[0] != q.y[1], c.glyphTurned) << c.what;
            EXPECT_EQ(q.x[0] != q.x[3], c.glyphTurned) << c.what;
        }
        // The second glyph starts one advance along the turned baseline either way.
        EXPECT_NEAR(recorder.quads[1].x[0], 10.0f + 10.0f * std::cos(r), 1e-4) << c.what;
        EXPECT_NEAR(recorder.quads[1].y[0], 20.0f - 10.0f * std::sin(r), 1e-4) << c.what;
    }
}

TEST_F(TextFixture, full_batch_drops_the_rest_of_the_line)
{
    recorder.limit = 2;
    Text_Draw(0, 0, "abcd#ef", -1, -1);
    EXPECT_EQ(recorder.Characters(), "ab");
}

TEST_F(TextFixture, invalid_font_index_falls_back_to_the_debug_font)
{
    Text_SetFont(99);
    EXPECT_EQ(g_TextState.fontIndex, -1);
    ASSERT_NE(Text_ResolveFont(), nullptr);
    EXPECT_STREQ(Text_ResolveFont()->GetName(), "debug");
    EXPECT_EQ(Text_ResolveFont()->GetLineHeight(), 15);
    // Characters beyond 136 are skipped.
    Text_Draw(0, 0, "A\xC4\x80" "B", -1, -1);
    EXPECT_EQ(recorder.Characters(), "AB");
}

TEST_F(TextFixture, default_font_quads_are_widened_by_half_a_texel)
{
    Text_SetFont(-1);
    Text_Draw(10, 20, "A", -1, -1);
    ASSERT_EQ(recorder.quads.size(), 1u);
    const GlyphQuad& q = recorder.quads[0];
    const uint8_t* r = DebugFont_Glyphs()['A' - 32];
    EXPECT_FLOAT_EQ(q.x[0], 9.5f);
    EXPECT_FLOAT_EQ(q.y[0], 19.5f);
    EXPECT_FLOAT_EQ(q.x[2], 10.0f + r[2] + 0.5f);
    EXPECT_FLOAT_EQ(q.y[2], 20.0f + r[3] + 0.5f);
    EXPECT_FLOAT_EQ(q.u0, (r[0] - 0.5f) / 256.0f);
    EXPECT_FLOAT_EQ(q.v1, (r[1] + r[3] + 0.5f) / 128.0f);
}

TEST_F(TextFixture, long_text_through_the_builtin_draws_whole)
{
    std::string text(3000, 'x');
    Text_Draw(0, 0, text.c_str(), -1, -1);
    EXPECT_EQ(recorder.quads.size(), 3000u);
}

// A text drawn again is laid out from the lines of its last split: whatever was split in
// between (wrapped, other texts, the same buffer rewritten), each call gives its own lines.
TEST_F(TextFixture, repeated_text_keeps_its_own_lines_whatever_was_split_between)
{
    struct Call {
        const char* text;
        int wrap;
        int height;
    };
    const Call calls[] = {
        {"hello world", -1, 15}, {"hello world", 49, 60}, {"hello world", -1, 15}, {"hello#world", -1, 30},
        {"hello world", -1, 15}, {"hello world", 0, 0},   {"hello world", -1, 15}, {"", -1, 0},
        {"hello world", -1, 15},
    };
    for (const Call& c : calls) EXPECT_EQ(Text_Height(c.text, -1, c.wrap), c.height) << c.text << " wrap " << c.wrap;
    EXPECT_EQ(Text_Height(nullptr, -1, -1), 0);

    char buffer[] = "ab#c";
    Text_Draw(0, 0, buffer, -1, -1);
    Text_Draw(0, 0, buffer, -1, -1);
    ASSERT_EQ(recorder.Characters(), "abcabc");
    for (int k = 0; k < 3; ++k)
        for (int corner = 0; corner < 4; ++corner) {
            EXPECT_EQ(recorder.quads[size_t(k)].x[corner], recorder.quads[size_t(k) + 3].x[corner]);
            EXPECT_EQ(recorder.quads[size_t(k)].y[corner], recorder.quads[size_t(k) + 3].y[corner]);
        }
    recorder.quads.clear();
    buffer[2] = 'x';  // the same memory, another text
    Text_Draw(0, 0, buffer, -1, -1);
    EXPECT_EQ(recorder.Characters(), "abxc");
}

}  // namespace
