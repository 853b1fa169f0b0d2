// Colour helpers and the colour built-ins, against Python's colorsys with the byte steps the
// engine takes (bytes / 255 in, trunc(x * 255 + 0.5) out).
#include "drawing_fixture.h"
#include "graphics/colour.h"
#include "../support/builtin_call.h"
#include "../support/python_oracle.h"
#include <sstream>

namespace {

// Fixture for calling the built-ins by name. Errors are trapped so that tests can check them, and
// the trap is removed after each test so that it does not outlast the fixture.
struct ColourBuiltins : ::testing::Test, DrawCalls {
    void SetUp() override
    {
        errors.clear();
        Trap();
    }
    void TearDown() override { Error_SetTrap(nullptr); }
};

TEST(ColourHelpers, hsv_of_every_sampled_colour_matches_colorsys)
{
    std::ostringstream script;
    script << "import colorsys\n"
              "def b(x): return max(0, min(255, int(x * 255 + 0.5)))\n"
              "for r in range(0, 256, 17):\n"
              " for g in range(0, 256, 51):\n"
              "  for bl in range(0, 256, 85):\n"
              "   h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, bl / 255)\n"
              "   print(r, g, bl, b(h), b(s), b(v))\n";
    std::vector<std::string> lines = Python_Run(script.str());
    // Steps of 17, 51 and 85 over 0 to 255 give 16, 6 and 4 values, both ends included, or 384
    // colours. A short count would mean that the script failed part way.
    ASSERT_EQ(lines.size(), size_t(16 * 6 * 4));
    int misses = 0;
    for (const std::string& line : lines) {
        int r, g, bl, h, s, v;
        ASSERT_EQ(sscanf(line.c_str(), "%d %d %d %d %d %d", &r, &g, &bl, &h, &s, &v), 6);
        // Colours are packed with red in the low byte, green at bit 8 and blue at bit 16.
        HSVTriple t = Colour_ToHSV(uint32_t(r | g << 8 | bl << 16));
        // A hue byte of 255 and of 0 are the same turn.
        int hue = t.hue == 255 ? 0 : t.hue, want = h == 255 ? 0 : h;
        // Single precision may land a result of exactly half a step one byte lower.
        if ((std::abs(hue - want) > 1 || std::abs(t.saturation - s) > 1 || t.value != v) && ++misses <= 5)
            ADD_FAILURE() << line << " gave " << int(t.hue) << " " << int(t.saturation) << " " << int(t.value);
    }
    EXPECT_EQ(misses, 0);
}

TEST(ColourHelpers, rgb_of_every_sampled_hsv_triple_matches_colorsys)
{
    // A hue byte spans the full circle as h * 360 / 255, so 255 gives 360 degrees, which the
    // script folds back to 0. Both ends of the range are therefore red.
    std::string script = "import colorsys\n"
                         "def b(x): return max(0, min(255, int(x * 255 + 0.5)))\n"
                         "for h in range(0, 256, 15):\n"
                         " for s in range(0, 256, 51):\n"
                         "  for v in range(0, 256, 85):\n"
                         "   hh = h * 360 / 255\n"
                         "   hh = 0 if hh == 360 else hh\n"
                         "   r, g, bl = colorsys.hsv_to_rgb(hh / 360, s / 255, v / 255)\n"
                         "   print(h, s, v, b(r), b(g), b(bl))\n";
    std::vector<std::string> lines = Python_Run(script);
    ASSERT_EQ(lines.size(), size_t(18 * 6 * 4));
    int misses = 0;
    for (const std::string& line : lines) {
        int h, s, v, r, g, bl;
        ASSERT_EQ(sscanf(line.c_str(), "%d %d %d %d %d %d", &h, &s, &v, &r, &g, &bl), 6);
        HSVTriple t;
        HSV_Set(&t, h, s, v);
        RGBTriple c = HSV_ToRGB(t);
        // Single against double precision may land a half step apart.
        if ((std::abs(c.red - r) > 1 || std::abs(c.green - g) > 1 || std::abs(c.blue - bl) > 1) && ++misses <= 5)
            ADD_FAILURE() << line << " gave " << int(c.red) << " " << int(c.green) << " " << int(c.blue);
    }
    EXPECT_EQ(misses, 0);
}

// Several cases pin down what happens out of range. Components are added without masking, so
// `make_colour(300, 0, 0)` stays 300 and its green reads as 1, because 300 is 256 + 44. Blue is
// taken from a signed value, so -65536 gives -1. A hue of 300 acts as its low byte, 44.
TEST_F(ColourBuiltins, documented_colour_cases)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // Hue byte 85 is 120 degrees, pure green. Merging rounds each channel: a quarter of the way
    // from red to blue gives 191.25 and 63.75, hence 191 and 64. An amount of 2 is not clamped: 2
    // * 255 = 510 keeps its low byte, 254. The factor 65793 is 0x010101, which repeats one level
    // in all three channels.
    const Case cases[] = {
        {"make_colour_hsv", {0, 255, 255}, 255},
        {"make_colour_hsv", {85, 255, 255}, 65280},
        {"make_colour_hsv", {255, 255, 255}, 255},
        {"make_colour_hsv", {128, 128, 200}, 100 + 199 * 256 + 200 * 65536},
        {"make_color_hsv", {300, 255, 255}, Call("make_colour_hsv", {44, 255, 255})},
        {"colour_get_hue", {16711680}, 170},
        {"colour_get_hue", {65280}, 85},
        {"colour_get_hue", {255 + 128 * 256}, 21},
        {"colour_get_saturation", {255 + 128 * 256}, 255},
        {"colour_get_value", {255 + 128 * 256}, 255},
        {"colour_get_hue", {0x808080}, 0},
        {"color_get_saturation", {0x808080}, 0},
        {"make_colour", {300, 0, 0}, 300},
        {"colour_get_green", {300}, 1},
        {"colour_get_blue", {-65536}, -1},
        {"colour_get_red", {256}, 0},
        {"colour_get_red", {-1}, -1},
        {"merge_colour", {0, 0xFFFFFF, 0.5}, 128 * 65793},
        {"merge_colour", {255, 0xFF0000, 0.25}, 191 + 64 * 65536},
        {"merge_colour", {0, 255, 2}, 254},
        {"make_color_rgb", {1, 2, 3}, 1 + 2 * 256 + 3 * 65536},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.name, c.args), c.expected) << c.name << " " << c.args[0];
    EXPECT_TRUE(errors.empty());
}

TEST_F(ColourBuiltins, draw_colour_and_alpha_keep_their_documented_bytes)
{
    Call("draw_set_colour", {double(0x1234567)});
    // Only the low 24 bits are a colour, so the leading 1 of 0x1234567 is dropped.
    EXPECT_EQ(Call("draw_get_colour"), double(0x234567));
    // Alpha is clamped to the range 0 to 1 and then truncated to a byte: 0.5 * 255 = 127.5 becomes
    // 127, where merging colours would round up.
    const std::pair<double, uint8_t> alphas[] = {{1.5, 255}, {-1, 0}, {0.5, 127}, {1, 255}};
    for (auto [alpha, byte] : alphas) {
        Call("draw_set_alpha", {alpha});
        EXPECT_EQ(g_DrawState.alpha, byte) << alpha;
        EXPECT_EQ(g_DrawState.colour >> 24, byte);
        // The getter works from the stored byte, so an alpha set to 0.5 reads back as 127 / 255,
        // about 0.498.
        EXPECT_FLOAT_EQ(float(Call("draw_get_alpha")), byte / 255.0f);
    }
    // The colour keeps its channels when the alpha changes.
    EXPECT_EQ(Call("draw_get_color"), double(0x234567));
    // The draw state is global, so full alpha is put back for the tests that follow.
    Call("draw_set_alpha", {1});
}

TEST_F(ColourBuiltins, blend_modes_choose_their_factors)
{
    // Each row is a mode, then the source and destination factors it must select. Mode 7 is
    // unknown and gets the same pair as mode 0.
    const int cases[][3] = {{1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {0, 5, 6}, {7, 5, 6}};
    for (auto& c : cases) {
        Call("draw_set_blend_mode", {double(c[0])});
        EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_SRCBLEND), uint32_t(c[1])) << c[0];
        EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_DESTBLEND), uint32_t(c[2])) << c[0];
    }
    // The extended call stores the two factors as given, with no mode lookup.
    Call("draw_set_blend_mode_ext", {9, 10});
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_SRCBLEND), 9u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_DESTBLEND), 10u);
    Call("draw_set_blend_mode", {0});
}

TEST_F(ColourBuiltins, display_switches_keep_their_ranges)
{
    // This level is clamped, so 2 becomes 1 and -1 becomes 0. The vertex buffer method below
    // instead ignores a value out of range and keeps its previous setting.
    Call("draw_set_swf_aa_level", {2});
    EXPECT_EQ(Call("draw_get_swf_aa_level"), 1.0);
    Call("draw_set_swf_aa_level", {-1});
    EXPECT_EQ(Call("draw_get_swf_aa_level"), 0.0);
    double before = Call("display_get_windows_vertex_buffer_method");
    Call("display_set_windows_vertex_buffer_method", {3});
    EXPECT_EQ(Call("display_get_windows_vertex_buffer_method"), before);
    Call("display_set_windows_vertex_buffer_method", {1});
    EXPECT_EQ(Call("display_get_windows_vertex_buffer_method"), 1.0);
    Call("display_set_windows_vertex_buffer_method", {0});
    Call("draw_enable_drawevent", {0});
    EXPECT_FALSE(g_DisplaySwitches.drawEvent);
    Call("draw_enable_drawevent", {1});
    EXPECT_TRUE(g_DisplaySwitches.drawEvent);
}

TEST_F(ColourBuiltins, window_caption_and_colour_round_trip)
{
    // Captions are strings, so they go through this caller, while the numeric built-ins use the
    // fixture's `Call`.
    BuiltinCaller caller;
    caller.Call("window_set_caption", {Str("Morvane")});
    EXPECT_EQ(caller.Text("window_get_caption", {}), "Morvane");
    // An empty caption is a real value: it replaces the earlier text.
    caller.Call("window_set_caption", {Str("")});
    EXPECT_EQ(caller.Text("window_get_caption", {}), "");
    // The top byte, 0x7F, is not kept, so only the 24 colour bits come back.
    Call("window_set_colour", {double(0x7F123456)});
    EXPECT_EQ(Call("window_get_color"), double(0x123456));
    Call("window_set_colour", {0});
}

}  // namespace
