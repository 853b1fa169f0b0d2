// Every primitive drawn on the OpenGL back-end and read back: the covered pixels against sets
// worked out by hand (pixel k covers room x in [k, k + 1), its centre at k + 0.5) or against
// the primitive's own polygon tested at pixel centres.
#include "drawing_fixture.h"
#include "graphics/batch.h"
#include "graphics/font_table.h"
#include "graphics/render_state.h"
#include "graphics/text.h"
#include <set>

namespace {

using Pixels = GLDraw;
constexpr uint32_t kWhite = 0xFFFFFFFF;

void White() { DrawCalls::Call("draw_set_colour", {double(0xFFFFFF)}); }

TEST_F(Pixels, point_lands_on_its_own_pixel)
{
    White();
    Call("draw_point", {5, 7});
    Call("draw_point_colour", {40, 3, 255});
    auto img = Screen();
    Expect(img, [](int x, int y) { return (x == 40 && y == 3) ? -1 : int(x == 5 && y == 7); }, kWhite);
    EXPECT_EQ(At(img, 40, 3), 0xFFFF0000u);
}

TEST_F(Pixels, lines_cover_from_the_first_end_up_to_the_last)
{
    White();
    Call("draw_line", {10, 10, 30, 10});
    Call("draw_line", {50, 20, 50, 40});
    // Ends at (11, 11)-(31, 11) and (51, 21)-(51, 41) after the offset: a line along a pixel
    // border takes the row above (the column left), from its first end up to its last.
    Expect(Screen(), [](int x, int y) { return int((y == 10 && x >= 11 && x <= 30) || (x == 50 && y >= 21 && y <= 40)); },
           kWhite);
}

TEST_F(Pixels, thick_lines_are_quads_around_the_offset_segment)
{
    White();
    Call("draw_line_width", {10, 20, 40, 20, 4});
    // Corners (11, 19) to (41, 23): pixel centres 11.5..40.5 and 19.5..22.5.
    Expect(Screen(), [](int x, int y) { return int(x >= 11 && x <= 40 && y >= 19 && y <= 22); }, kWhite);
}

TEST_F(Pixels, thick_diagonal_line_covers_its_rotated_quad)
{
    White();
    Call("draw_line_width", {10, 10, 50, 40, 6});
    // Ends offset to (11, 11) and (51, 41); half width 3 across the direction (0.8, 0.6).
    double dx = 3 * 0.8, dy = 3 * 0.6;
    std::vector<std::pair<double, double>> quad = {{11 - dy, 11 + dx}, {51 - dy, 41 + dx}, {51 + dy, 41 - dx}, {11 + dy, 11 - dx}};
    Expect(Screen(), [&](int x, int y) { return CentreInConvex(quad, x, y); }, kWhite);
}

TEST_F(Pixels, rectangles_filled_and_outlined_cover_their_corners_inclusive)
{
    White();
    Call("draw_rectangle", {10, 10, 20, 15, 0});
    Call("draw_set_colour", {255});
    Call("draw_rectangle", {40, 30, 30, 50, 1});
    auto img = Screen();
    Expect(img, [](int x, int y) { return x >= 30 && x <= 40 && y >= 30 && y <= 50 ? -1 : int(x >= 10 && x <= 20 && y >= 10 && y <= 15); },
           kWhite);
    Expect(img, [](int x, int y) {
               if (x < 25) return -1;
               bool box = x >= 30 && x <= 40 && y >= 30 && y <= 50;
               return int(box && (x == 30 || x == 40 || y == 30 || y == 50));
           },
           0xFFFF0000);
}

TEST_F(Pixels, corner_coloured_rectangle_blends_between_corners)
{
    Call("draw_rectangle_colour", {0, 0, 63, 63, 255, 255, 0xFF0000, 0xFF0000, 0});
    auto img = Screen();
    // Red at the top, blue at the bottom, through purple.
    uint32_t top = At(img, 32, 0), mid = At(img, 32, 32);
    EXPECT_GE((top >> 16) & 255, 250u);
    EXPECT_LE(top & 255, 5u);
    EXPECT_NEAR(double((mid >> 16) & 255), 127, 3);
    EXPECT_NEAR(double(mid & 255), 128, 3);
    EXPECT_LE((At(img, 32, 63) >> 16) & 255, 5u);
}

TEST_F(Pixels, triangles_cover_the_pixel_centres_inside)
{
    White();
    Call("draw_triangle", {10, 10, 30, 10, 10, 30, 0});
    // Legs on the top and left edges (taken), the hypotenuse x + y = 40 a right edge (not taken).
    Expect(Screen(), [](int x, int y) { return int(x >= 10 && y >= 10 && x + y <= 38); }, kWhite);
}

TEST_F(Pixels, coloured_triangle_takes_each_corner_colour)
{
    Call("draw_triangle_colour", {0, 0, 63, 0, 0, 63, 255, 255, 255, 0});
    EXPECT_EQ(At(Screen(), 3, 3), 0xFFFF0000u);
}

TEST_F(Pixels, triangle_outline_lies_on_its_edges)
{
    White();
    Call("draw_triangle", {10, 10, 50, 10, 10, 50, 1});
    auto img = Screen();
    // No offset: edges along pixel borders take the row above and the column to the left.
    for (int x = 12; x < 48; ++x) EXPECT_EQ(At(img, x, 9), kWhite) << x;
    for (int y = 12; y < 48; ++y) EXPECT_EQ(At(img, 9, y), kWhite) << y;
    EXPECT_EQ(At(img, 20, 20), 0xFF000000u);
}

// The polygon the ellipse fill is made of, as the drawing code builds it.
std::vector<std::pair<double, double>> EllipsePolygon(double cx, double cy, double rx, double ry, int n)
{
    std::vector<std::pair<double, double>> poly;
    for (int i = 0; i < n; ++i) {
        float a = float((static_cast<long double>(i) * 2 * 3.1415927f) / n);
        poly.push_back({cx + std::cos(double(a)) * rx, cy + std::sin(double(a)) * ry});
    }
    return poly;
}

TEST_F(Pixels, filled_circle_and_ellipse_cover_their_polygons)
{
    White();
    Call("draw_circle", {20, 20, 12, 0});
    Call("draw_ellipse", {34, 4, 60, 60, 0});
    auto circle = EllipsePolygon(21, 21, 12, 12, 24), ellipse = EllipsePolygon(48, 33, 13, 28, 24);
    Expect(Screen(), [&](int x, int y) {
        int a = CentreInConvex(circle, x, y), b = CentreInConvex(ellipse, x, y);
        if (a < 0 || b < 0) return -1;
        return int(a || b);
    }, kWhite);
}

TEST_F(Pixels, circle_outline_stays_on_its_rim)
{
    White();
    Call("draw_circle", {31, 31, 20, 1});
    auto img = Screen();
    int lit = 0;
    for (int y = 0; y < kScreen; ++y)
        for (int x = 0; x < kScreen; ++x)
            if (At(img, x, y) == kWhite) {
                ++lit;
                double r = std::hypot(x + 0.5 - 32, y + 0.5 - 32);
                EXPECT_NEAR(r, 20, 1.6) << x << "," << y;
            }
    EXPECT_GT(lit, 100);
}

TEST_F(Pixels, filled_roundrect_is_its_convex_outline)
{
    White();
    Call("draw_roundrect_ext", {8, 8, 56, 40, 16, 12, 0});
    // Corners of the box 9..57.01 x 9..41.01: arcs of 8 x 6 around centres inset by the arc radii.
    std::vector<std::pair<double, double>> poly;
    double L = 9, R = 57.01, T = 9, B = 41.01, cx = (L + R) / 2, cy = (T + B) / 2;
    double hw = (R - L) / 2 - 8, hh = (B - T) / 2 - 6;
    const double centres[4][2] = {{cx + hw, cy + hh}, {cx - hw, cy + hh}, {cx - hw, cy - hh}, {cx + hw, cy - hh}};
    for (int q = 0; q < 4; ++q)
        for (int i = q * 6; i <= q * 6 + 6; ++i) {
            float a = float((static_cast<long double>(i) * 2 * 3.1415927f) / 24);
            poly.push_back({centres[q][0] + std::cos(double(a)) * 8, centres[q][1] + std::sin(double(a)) * 6});
        }
    Expect(Screen(), [&](int x, int y) { return CentreInConvex(poly, x, y); }, kWhite);
}

TEST_F(Pixels, arrow_is_a_shaft_and_a_head)
{
    White();
    Call("draw_arrow", {10, 30, 50, 30, 12});
    std::vector<std::pair<double, double>> head = {{38, 34}, {50, 30}, {38, 26}};
    Expect(Screen(), [&](int x, int y) {
        int h = CentreInConvex(head, x, y);
        if (h != 0) return h;
        return int(y == 30 && x >= 11 && x <= 50);
    }, kWhite);
}

TEST_F(Pixels, button_has_bevels_and_a_face)
{
    Call("draw_set_colour", {255});
    Call("draw_button", {10, 10, 50, 40, 1});
    auto img = Screen();
    EXPECT_EQ(At(img, 11, 20), 0xFFFFFFFFu);  // upper-left bevel
    EXPECT_EQ(At(img, 49, 30), 0xFF808080u);  // lower-right bevel (the face ends at 48)
    EXPECT_EQ(At(img, 30, 25), 0xFFFF0000u);  // face
    Call("draw_button", {10, 10, 50, 40, 0});
    img = Screen();
    EXPECT_EQ(At(img, 11, 20), 0xFF808080u);
    EXPECT_EQ(At(img, 49, 30), 0xFFFFFFFFu);
}

TEST_F(Pixels, healthbar_draws_back_bar_and_borders)
{
    // Back green over the box, a red-to-blue bar at 50 % from the left: purple.
    Call("draw_healthbar", {10, 10, 50, 20, 50, 0x00FF00, 255, 0xFF0000, 0, 1, 1});
    auto img = Screen();
    EXPECT_EQ(At(img, 20, 15), 0xFF800080u);
    EXPECT_EQ(At(img, 40, 15), 0xFF00FF00u);
    EXPECT_EQ(At(img, 9, 15), 0xFF000000u);   // border along x = 10 takes column 9
    // The bar (10..30 after the offset) gets its own border along x = 31.01, over its last column.
    EXPECT_EQ(At(img, 29, 15), 0xFF800080u);
    EXPECT_EQ(At(img, 30, 15), 0xFF000000u);
    EXPECT_EQ(At(img, 31, 15), 0xFF00FF00u);
}

TEST_F(Pixels, user_primitives_draw_each_kind)
{
    White();
    Call("draw_primitive_begin", {4});
    Call("draw_vertex", {10, 10});
    Call("draw_vertex", {30, 10});
    Call("draw_vertex", {10, 30});
    Call("draw_primitive_end");
    Call("draw_primitive_begin", {6});
    Call("draw_vertex", {40, 40});
    Call("draw_vertex", {60, 40});
    Call("draw_vertex", {60, 60});
    Call("draw_vertex", {40, 60});
    Call("draw_primitive_end");
    Expect(Screen(), [](int x, int y) { return int((x >= 10 && y >= 10 && x + y <= 38) || (x >= 40 && x < 60 && y >= 40 && y < 60)); },
           kWhite);
}

TEST_F(Pixels, draw_alpha_blends_primitives)
{
    Call("draw_set_colour", {double(0xFFFFFF)});
    Call("draw_set_alpha", {0.5});
    Call("draw_rectangle", {0, 0, 63, 63, 0});
    uint32_t p = At(Screen(), 30, 30);
    EXPECT_NEAR(double(p & 255), 127, 1);
    // draw_getpixel reads the same pixel back as an engine colour.
    EXPECT_NEAR(double(int(Call("draw_getpixel", {30, 30})) & 255), 127, 1);
}

}  // namespace

namespace {

TEST_F(GLDraw, getpixel_reads_an_engine_colour_with_alpha_on_top)
{
    Call("draw_clear_alpha", {255, 0.5});
    EXPECT_EQ(Call("draw_getpixel", {5, 5}), 255.0);
    EXPECT_EQ(Call("draw_getpixel_ext", {5, 5}), 127.0 * 16777216 + 255);
}

// Shapes drawn between texts share the texts' batch -- one draw call for the scene where each
// shape and text had one of its own -- and leave exactly the bytes they leave drawn one batch at
// a time: plain, alpha-tested, with linear filtering, added and fogged.
TEST_F(Pixels, shapes_sharing_a_text_batch_keep_every_byte)
{
    Font_Init();
    Text_SetFont(-1);
    struct Case {
        const char* name;
        void (*states)(bool on);
    };
    const Case cases[] = {
        {"plain", [](bool) {}},
        {"alpha test", [](bool on) {
             GR_SetAlphaTest(on);
             GR_SetAlphaTestRef(on ? 100 : 0);
         }},
        {"linear filtering", [](bool on) { GR_SetTextureInterpolation(on); }},
        {"additive", [](bool on) { GR_SetBlendMode(on ? 1 : 0); }},
        {"fog", [](bool on) { GR_SetFog(on, 0x00FF00, 0.0f, 1.0f); }},
    };
    // Each step in a batch of its own when `split`.
    auto scene = [](bool split) {
        auto step = [split] {
            if (split) GraphicsFlush();
        };
        Draw_SetColour(0x3366CC);
        Draw_SetAlpha(0.5f);
        Draw_Rectangle(1, 1, 30, 12, false);
        step();
        Text_Draw(2, 2, "Hg!", -1, -1);
        step();
        Draw_TriangleColour(5, 20, 40, 24, 12, 50, 0x0000FF, 0x00FF00, 0xFF0000, false);
        step();
        Draw_SetAlpha(1.0f);
        Text_Draw(20, 30, "ok", -1, -1);
        step();
        Draw_Rectangle(34, 34, 60, 60, false);
        step();
        Draw_SetColour(0xFFFFFF);
        Text_Draw(36, 40, "W", -1, -1);
        step();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.states(true);
        std::vector<uint32_t> images[2];
        int draws[2];
        for (int split = 0; split < 2; ++split) {
            GR_Clear(0xFF000000, 1.0f, 0, 7);
            int before = g_BatchStats.drawCalls;
            scene(split == 1);
            images[split] = Screen();
            draws[split] = g_BatchStats.drawCalls - before;
        }
        c.states(false);
        EXPECT_EQ(draws[0], 1);
        EXPECT_EQ(draws[1], 6);
        int misses = 0;
        for (size_t i = 0; i < images[0].size(); ++i)
            if (images[0][i] != images[1][i] && ++misses <= 5)
                ADD_FAILURE() << "pixel " << i % kScreen << "," << i / kScreen << " is " << std::hex << images[0][i]
                              << " not " << images[1][i];
        EXPECT_EQ(misses, 0);
        // The scene shows its shapes, blends and text.
        EXPECT_GT(std::set<uint32_t>(images[0].begin(), images[0].end()).size(), 6u);
    }
}

}  // namespace
