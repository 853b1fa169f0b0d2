// The primitives' vertices as the batch receives them: which coordinates take the primitive
// offset, vertex counts by circle precision, the user-primitive store and its refusals.
#include "drawing_fixture.h"

namespace {

using Primitives = NullDraw;

// Pins down the exact vertices, colours and counts that the drawing built-ins hand to the batch.
// Tests call a built-in, take the records with Draws, which also empties the log, and decode them
// with the reader that fits the vertex layout. Several tests rely on state that lasts between
// calls, such as the circle precision, the alpha and the user-primitive store, which the fixture
// resets before each test.
TEST_F(Primitives, rectangles_take_the_offset_where_documented)
{
    Call("draw_rectangle", {10, 10, 20, 20, 0});
    auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    auto v = Vertices24(d[0]);
    ASSERT_EQ(v.size(), 6u);
    // Two triangles. Only the right and bottom edges move, from 20 to 21, so the fill includes
    // pixel 20 while the left and top stay at 10.
    const float want[6][2] = {{10, 10}, {21, 10}, {21, 21}, {21, 21}, {10, 21}, {10, 10}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[size_t(i)].x, want[i][0]) << i;
        EXPECT_EQ(v[size_t(i)].y, want[i][1]) << i;
    }

    Call("draw_rectangle", {20, 20, 10, 10, 1});
    d = Draws();
    ASSERT_EQ(d.size(), 2u);  // strip, then the corner points
    EXPECT_EQ(d[0].type, gfx::PT_LINESTRIP);
    EXPECT_EQ(d[1].type, gfx::PT_POINTLIST);
    auto strip = Vertices24(d[0]);
    // Corners given in reverse are sorted first, and for an outline all of them move by one:
    // 10..20 becomes 11..21. The fifth vertex repeats the first to close the strip.
    const float outline[5][2] = {{11, 11}, {21, 11}, {21, 21}, {11, 21}, {11, 11}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(strip[size_t(i)].x, outline[i][0]);
        EXPECT_EQ(strip[size_t(i)].y, outline[i][1]);
    }
}

TEST_F(Primitives, corner_coloured_rectangle_offsets_the_second_corner_before_sorting)
{
    struct Case {
        float x1, y1, x2, y2, left, top, right, bottom;
    };
    // The second corner gets 1 before sorting, and a right or bottom edge that is then whole gets
    // 0.01 more. So 10..20 gives 10..21.01; reversed, 20 and 10 + 1 sort to 11..20.01; and 20.5
    // gives 21.5 with nothing added.
    const Case cases[] = {{10, 10, 20, 20, 10, 10, 21.01f, 21.01f}, {20, 20, 10, 10, 11, 11, 20.01f, 20.01f},
                          {10, 10, 20.5f, 20.5f, 10, 10, 21.5f, 21.5f}};
    for (const Case& c : cases) {
        // The four colours differ in their low byte, so each corner can be told apart: 2 sits in
        // the engine's red byte and comes out as 0xFF020000.
        Draw_RectangleColour(c.x1, c.y1, c.x2, c.y2, 1, 2, 3, 4, false);
        auto d = Draws();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].type, gfx::PT_TRIANGLEFAN);
        auto v = Vertices24(d[0]);
        ASSERT_EQ(v.size(), 5u);
        // Vertices 0 and 2 are opposite corners, so together they fix the whole box.
        EXPECT_FLOAT_EQ(v[0].x, c.left);
        EXPECT_FLOAT_EQ(v[0].y, c.top);
        EXPECT_FLOAT_EQ(v[2].x, c.right);
        EXPECT_FLOAT_EQ(v[2].y, c.bottom);
        // Corner colours in order, red and blue swapped into the device word.
        EXPECT_EQ(v[1].colour, 0xFF020000u);
        EXPECT_EQ(v[3].colour, 0xFF040000u);
    }
}

TEST_F(Primitives, circle_precision_sets_the_vertex_counts)
{
    struct Case {
        int asked, segments;
    };
    // The stored value is a multiple of 4 between 4 and 64: 30 drops to 28, 2 rises to 4 and 100
    // stops at 64.
    for (Case c : {Case{30, 28}, Case{2, 4}, Case{100, 64}, Case{24, 24}}) {
        Call("draw_set_circle_precision", {double(c.asked)});
        EXPECT_EQ(g_DrawState.circlePrecision, c.segments);
        Call("draw_circle", {30, 30, 10, 1});
        Call("draw_circle", {30, 30, 10, 0});
        Call("draw_roundrect", {0, 0, 40, 30, 0});
        auto d = Draws();
        ASSERT_EQ(d.size(), 3u);
        // The outline strip needs one extra vertex to return to its start, while the fill spends
        // three on each segment as separate triangles.
        EXPECT_EQ(d[0].vertexCount, uint32_t(c.segments + 1));
        EXPECT_EQ(d[1].vertexCount, uint32_t(3 * c.segments));
        // A fan: the centre, four arcs of segments / 4 + 1 points, and one vertex to close it. For
        // 24 that is 1 + 28 + 1 = 30.
        EXPECT_EQ(d[2].vertexCount, uint32_t(c.segments + 6));
    }
}

TEST_F(Primitives, circle_outline_starts_at_the_right_and_turns_clockwise_on_screen)
{
    // With four segments each vertex is a quarter turn on, so the second one shows the direction:
    // straight below the centre, as y grows downwards.
    Call("draw_set_circle_precision", {4});
    Call("draw_circle", {10, 10, 5, 1});
    auto v = Vertices16(Draws().at(0));
    ASSERT_EQ(v.size(), 5u);
    // Centre (11, 11) after the offset; radius 5.
    EXPECT_NEAR(v[0].x, 16, 1e-5);
    EXPECT_NEAR(v[0].y, 11, 1e-5);
    EXPECT_NEAR(v[1].x, 11, 1e-5);
    EXPECT_NEAR(v[1].y, 16, 1e-5);
}

TEST_F(Primitives, tiny_roundrect_clamps_its_corner_to_the_box)
{
    Call("draw_set_circle_precision", {8});
    Call("draw_roundrect", {0, 0, 5, 5, 0});
    auto v = Vertices24(Draws().at(0));
    ASSERT_EQ(v.size(), 14u);
    // Box 1..6.01: the corner size clamps to it, so every arc point lies on one ellipse.
    float cx = (1 + 6.01f) * 0.5f, cy = cx, r = (6.01f - 1) * 0.5f;
    // Starts at 1 because vertex 0 is the fan's centre, not a point on the rim. The radius is 5.01
    // / 2 = 2.505.
    for (size_t i = 1; i < v.size(); ++i) EXPECT_NEAR(std::hypot(v[i].x - cx, v[i].y - cy), r, 1e-4) << i;
}

TEST_F(Primitives, triangle_and_arrow_head_are_exact_while_the_shaft_is_offset)
{
    Call("draw_arrow", {10, 10, 40, 10, 6});
    auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    auto shaft = Vertices16(d[0]);
    // The shaft takes the one-pixel offset, 10 to 11 and 40 to 41, while the head's tip stays at
    // the exact end (40, 10).
    EXPECT_EQ(shaft[0].x, 11);
    EXPECT_EQ(shaft[1].x, 41);
    auto head = Vertices24(d[1]);
    EXPECT_EQ(head[1].x, 40);
    EXPECT_EQ(head[1].y, 10);
    // The head's base lies its size back from the tip, 40 - 6 = 34, and a third of the size to
    // each side, 10 + 2 = 12.
    EXPECT_FLOAT_EQ(head[0].x, 34);
    EXPECT_FLOAT_EQ(head[0].y, 12);
    // With both ends equal there is no direction to build a head or a thick line from, so neither
    // call draws.
    Call("draw_arrow", {10, 10, 10, 10, 6});
    Call("draw_line_width", {5, 5, 5, 5, 3});
    EXPECT_TRUE(Draws().empty());
}

TEST_F(Primitives, outline_flags_read_differently_by_builtin)
{
    // 0.3 is a value the two built-ins read differently: the triangle takes it as an outline, the
    // rectangle as a fill.
    Call("draw_triangle", {0, 0, 10, 0, 0, 10, 0.3});
    Call("draw_rectangle", {0, 0, 10, 10, 0.3});
    auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].type, gfx::PT_LINESTRIP);
    EXPECT_EQ(d[1].type, gfx::PT_TRIANGLELIST);
}

TEST_F(Primitives, healthbar_amounts_and_directions)
{
    // Amount 0: only the back and its border.
    Call("draw_healthbar", {0, 0, 100, 20, 0, 0x00FF00, 255, 0xFF0000, 0, 1, 1});
    EXPECT_EQ(Draws().size(), 2u);
    // Amount 150 is full and takes the max colour.
    Call("draw_healthbar", {0, 0, 100, 20, 150, 0, 255, 0xFF0000, 0, 0, 0});
    auto v = Vertices24(Draws().at(0));
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
    // The amount is held at 100, so the bar ends at 100 + 1.01 and not at 151.01.
    EXPECT_FLOAT_EQ(v[2].x, 101.01f);
    // Half way from red to blue is (128, 0, 128); direction 2 covers the top quarter at 25.
    Call("draw_healthbar", {0, 0, 100, 20, 50, 0, 255, 0xFF0000, 0, 0, 0});
    v = Vertices24(Draws().at(0));
    EXPECT_EQ(v[0].colour, 0xFF800080u);
    Call("draw_healthbar", {0, 0, 100, 40, 25, 0, 255, 0xFF0000, 2, 0, 0});
    v = Vertices24(Draws().at(0));
    EXPECT_FLOAT_EQ(v[0].y, 0);
    // A quarter of the height 40 is 10, plus the same 1.01 on the far edge.
    EXPECT_FLOAT_EQ(v[2].y, 11.01f);
}

TEST_F(Primitives, user_primitive_keeps_its_store_and_counts)
{
    Call("draw_primitive_begin", {2});
    for (int i = 0; i < 5; ++i) Call("draw_vertex", {double(i), 0});
    Call("draw_primitive_end");
    auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    // Kind 2 is a line list: five vertices make two lines and the fifth is left over.
    EXPECT_EQ(d[0].primitiveCount, 2u);
    // Ending again without a begin draws the same vertices again.
    Call("draw_primitive_end");
    EXPECT_EQ(Draws().size(), 1u);

    Call("draw_primitive_begin", {1});
    for (int i = 0; i < 1002; ++i) Call("draw_vertex", {double(i), 1});
    // The store takes 1001 vertices and the 1002nd call is ignored. Index 1000 still holding x =
    // 1000 shows that the extra vertex did not overwrite the last one.
    EXPECT_EQ(g_DrawState.primitiveCount, 1001);
    EXPECT_EQ(Draw_PrimitiveVertices()[1000].x, 1000);

    // Kinds 0 and 7 draw nothing, and kind 4, a triangle list, has only two of the three vertices
    // it needs.
    for (int kind : {0, 7, 4}) {
        Call("draw_primitive_begin", {double(kind)});
        Call("draw_vertex", {0, 0});
        Call("draw_vertex", {1, 0});
        Call("draw_primitive_end");
    }
    EXPECT_TRUE(Draws().empty());
}

TEST_F(Primitives, vertex_colour_uses_its_own_alpha)
{
    // Zero alpha separates the two calls: the plain vertex takes it together with the current
    // black, giving 0, while the coloured ones keep the alpha they were passed.
    Call("draw_set_alpha", {0});
    Call("draw_primitive_begin", {4});
    Call("draw_vertex_colour", {0, 0, 255, 1});
    Call("draw_vertex", {1, 0});
    Call("draw_vertex_colour", {0, 1, 255, 0.5});
    Call("draw_primitive_end");
    auto v = Vertices24(Draws().at(0));
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);
    EXPECT_EQ(v[1].colour, 0x00000000u);
    // 0.5 * 255 = 127.5 is cut down to 127, or 0x7F.
    EXPECT_EQ(v[2].colour, 0x7FFF0000u);
}

TEST_F(Primitives, primitive_textures_are_checked_handles)
{
    // Neither a slot, nor -1, nor a live page-entry handle: refused, and never read as an address.
    for (double bad : {100.0, 20000.0, double(kPageEntryHandleBase) + 12345, 1e12}) {
        // Emptied for each value, so the single error counted below belongs to this handle.
        errors.clear();
        Call("draw_primitive_begin_texture", {4, bad});
        ASSERT_EQ(errors.size(), 1u) << bad;
        EXPECT_EQ(errors[0], "Illegal texture supplied.");
        // A refused handle leaves -1, the value that is accepted below without an error.
        EXPECT_EQ(g_DrawState.primitiveTexture, -1);
    }
    errors.clear();
    Call("draw_primitive_begin_texture", {4, -1});
    EXPECT_TRUE(errors.empty());
}

TEST_F(Primitives, clears_flush_and_carry_their_alpha)
{
    Call("draw_rectangle", {0, 0, 4, 4, 0});
    Call("draw_clear_alpha", {0x0000FF, 0.5});
    // The pending rectangle is drawn before the clear.
    ASSERT_GE(device->log.size(), 2u);
    // The log is read directly, without Draws, because Draws would flush by itself and hide
    // whether the clear did. The loop keeps the first draw and the last clear; rfind with position
    // 0 tests for a prefix.
    int draw = -1, clear = -1;
    for (size_t i = 0; i < device->log.size(); ++i) {
        if (device->log[i].rfind("DrawPrimitive", 0) == 0 && draw < 0) draw = int(i);
        if (device->log[i].rfind("Clear", 0) == 0) clear = int(i);
    }
    ASSERT_GE(draw, 0);
    ASSERT_GT(clear, draw);
    // Alpha 0.5 becomes 7f, and the engine's red 0x0000FF becomes ff0000 in the device word.
    EXPECT_NE(device->log[size_t(clear)].find("7fff0000"), std::string::npos) << device->log[size_t(clear)];
}

// A list ended with a part-primitive hands on only its whole primitives, so the next request
// the batch appends keeps its own vertices together.
TEST_F(Primitives, user_lists_hand_on_whole_primitives)
{
    struct Case {
        int kind;
        int firstCount;   // vertices of the first primitive, one more than whole ones
        int secondCount;  // vertices of the second, whole
        uint32_t drawn;   // primitives of the one draw
    };
    // For example, five vertices of kind 4 give one whole triangle and six more give two, so three
    // are drawn.
    const Case cases[] = {{4, 4, 3, 2}, {4, 5, 6, 3}, {2, 5, 2, 3}, {2, 3, 4, 3}};
    for (const Case& c : cases) {
        Call("draw_primitive_begin", {double(c.kind)});
        for (int i = 0; i < c.firstCount; ++i) Call("draw_vertex", {double(i), 0});
        Call("draw_primitive_end");
        Call("draw_primitive_begin", {double(c.kind)});
        // Starting x at 100 and using y = 7 marks the second primitive's vertices, so a leftover
        // from the first would show up as a shift.
        for (int i = 0; i < c.secondCount; ++i) Call("draw_vertex", {double(100 + i), 7});
        Call("draw_primitive_end");
        auto d = Draws();
        // Both requests must share one draw; in separate draws a leftover vertex could not disturb
        // the second.
        ASSERT_EQ(d.size(), 1u) << c.kind << " " << c.firstCount;
        EXPECT_EQ(d[0].primitiveCount, c.drawn);
        auto v = Vertices24(d[0]);
        // Rounds down to whole primitives: five vertices keep 5 - 5 % 3 = 3 as triangles, or 4 as
        // lines.
        int whole = c.firstCount - c.firstCount % (c.kind == 4 ? 3 : 2);
        ASSERT_EQ(v.size(), size_t(whole + c.secondCount));
        for (int i = 0; i < c.secondCount; ++i) {
            EXPECT_EQ(v[size_t(whole + i)].x, 100 + i) << c.kind << " " << c.firstCount;
            EXPECT_EQ(v[size_t(whole + i)].y, 7);
        }
    }
}

}  // namespace
