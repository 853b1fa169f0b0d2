// Window points to room points through the views of the last frame.
#include <gtest/gtest.h>
#include "graphics/display.h"
#include "graphics/view_map.h"
#include "platform/main_window.h"
#include "world/input_state.h"

namespace {

ViewMapRoom s_room;

struct ViewMapTest : testing::Test {
    void SetUp() override
    {
        ViewMap_Reset();
        g_ViewMapDisplay = ViewMapDisplay{};
        g_GR.backBufferWidth = g_ViewMapDisplay.surfaceWidth = 800;
        g_GR.backBufferHeight = g_ViewMapDisplay.surfaceHeight = 600;
        g_GR.keepAspect = false;
        g_GR.clientWidth = 800;
        g_GR.clientHeight = 600;
        s_room = ViewMapRoom{800, 600, {}, {}};
        for (int v = 0; v < ROOM_VIEW_COUNT; ++v) s_room.viewSurface[v] = -1;
        g_ViewMapCurrentRoom = [](ViewMapRoom* out) {
            *out = s_room;
            return true;
        };
    }
    void TearDown() override { g_ViewMapCurrentRoom = nullptr; }

    static void View(int slot, float px, float py, float pw, float ph, float vx, float vy, float vw, float vh,
                     float angle = 0)
    {
        s_room.viewVisible[slot] = true;
        ViewMap_Set(slot, px, py, pw, ph, vx, vy, vw, vh, angle);
    }

    static std::pair<int32_t, int32_t> Map(int32_t x, int32_t y)
    {
        int32_t rx = -999, ry = -999;
        ViewMap_WindowToRoom(x, y, &rx, &ry);
        return {rx, ry};
    }
};

TEST_F(ViewMapTest, without_views_the_room_is_scaled_to_the_window)
{
    s_room.width = 400;
    s_room.height = 300;
    EXPECT_EQ(Map(100, 50), std::make_pair(50, 25));
}

TEST_F(ViewMapTest, overlapping_views_map_through_the_higher_one_and_outside_through_the_lowest)
{
    View(0, 0, 0, 800, 600, 0, 0, 800, 600);
    View(1, 400, 300, 400, 300, 1000, 1000, 200, 150);   // half-size port of a view far away
    EXPECT_EQ(Map(500, 400), std::make_pair(1050, 1050));
    EXPECT_EQ(Map(100, 100), std::make_pair(100, 100));
    // Outside view 0's rectangle and outside view 1: the lowest qualifying view's answer.
    s_room.viewVisible[1] = false;
    ViewMap_Clear(0);
    View(2, 0, 0, 400, 300, 0, 0, 400, 300);
    EXPECT_EQ(Map(700, 500), std::make_pair(700, 500));
}

TEST_F(ViewMapTest, views_drawn_to_surfaces_or_hidden_do_not_qualify)
{
    s_room.width = 400;
    s_room.height = 300;
    View(0, 0, 0, 800, 600, 1000, 1000, 800, 600);
    s_room.viewSurface[0] = 3;
    EXPECT_EQ(Map(100, 50), std::make_pair(50, 25));
    s_room.viewSurface[0] = -1;
    s_room.viewVisible[0] = false;
    EXPECT_EQ(Map(100, 50), std::make_pair(50, 25));
}

TEST_F(ViewMapTest, rotated_view_turns_the_point_about_its_centre)
{
    View(0, 0, 0, 800, 600, 0, 0, 800, 600, 90);
    // 90 degrees: a = -pi/2; a point 100 right of the centre lands 100 below... or above it.
    auto [x, y] = Map(500, 300);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 400);
}

TEST_F(ViewMapTest, letter_box_rectangle)
{
    struct Case {
        int32_t W, H, sw, sh;
        bool keep, inUse;
        int32_t left, top, right, bottom;
    } cases[] = {
        {1024, 768, 800, 600, true, true, 0, 0, 1024, 768},
        {1000, 600, 800, 600, true, true, 100, 0, 900, 600},
        {800, 800, 800, 600, true, true, 0, 100, 800, 700},
        {1000, 600, 800, 600, false, true, 0, 0, 1000, 600},
        {1000, 600, 800, 600, true, false, 0, 0, 1000, 600},
    };
    for (const Case& c : cases) {
        g_GR.backBufferWidth = c.W;
        g_GR.backBufferHeight = c.H;
        g_ViewMapDisplay.surfaceWidth = c.sw;
        g_ViewMapDisplay.surfaceHeight = c.sh;
        g_GR.keepAspect = c.keep;
        g_ViewMapDisplay.surfaceInUse = c.inUse;
        int32_t l, t, r, b;
        AppSurface_GetDrawRect(&l, &t, &r, &b);
        EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{c.left, c.top, c.right, c.bottom}))
            << c.W << "x" << c.H;
    }
}

TEST_F(ViewMapTest, minimised_window_maps_without_dividing_by_zero)
{
    View(0, 0, 0, 800, 600, 0, 0, 800, 600);
    g_GR.clientWidth = 0;
    g_GR.clientHeight = 0;
    int32_t rx = 7, ry = 8;
    ViewMap_WindowToView(0, 10, 10, &rx, &ry);
    EXPECT_EQ(rx, 7);
    EXPECT_EQ(ry, 8);
    ViewMap_Clear(0);
    s_room.width = 400;
    auto [x, y] = Map(10, 10);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
}

// A letter-boxed window: a mouse at the far left end of the 32-bit range (as a recording may
// hold) lies far left of the room, not wrapped round to its far right.
TEST_F(ViewMapTest, a_letter_boxed_mouse_at_the_32_bit_ends_maps_without_wrapping)
{
    g_GR.backBufferWidth = g_GR.clientWidth = 1000;
    g_GR.backBufferHeight = g_GR.clientHeight = 600;
    g_ViewMapDisplay.surfaceWidth = 800;
    g_ViewMapDisplay.surfaceHeight = 600;
    g_GR.keepAspect = true;
    g_ViewMapDisplay.surfaceInUse = true;
    s_room.width = 800;
    s_room.height = 600;
    auto [x, y] = Map(INT32_MIN, 10);
    EXPECT_LT(x, 0);
    EXPECT_EQ(y, 10);
    g_GR.keepAspect = false;
    g_ViewMapDisplay.surfaceInUse = false;
}

// A port at the far ends of the 32-bit range: the mouse's distance from it does not wrap
// round, so a point right of a port far to the left lies far right in the view.
TEST_F(ViewMapTest, ports_at_the_32_bit_ends_map_without_wrapping)
{
    struct Case {
        float portX, portY;
        int32_t x, y, roomX, roomY;
    } cases[] = {
        {-2147483648.0f, 0, 100, 10, INT32_MAX, 10},
        {0, -2147483648.0f, 100, 10, 100, INT32_MAX},
        {2147483648.0f, 0, -100, 10, INT32_MIN, 10},
    };
    for (const Case& c : cases) {
        View(0, c.portX, c.portY, 800, 600, 0, 0, 800, 600);
        int32_t rx = -999, ry = -999;
        ViewMap_WindowToView(0, c.x, c.y, &rx, &ry);
        EXPECT_EQ(rx, c.roomX) << c.portX << "," << c.portY;
        EXPECT_EQ(ry, c.roomY) << c.portX << "," << c.portY;
    }
}

TEST_F(ViewMapTest, room_to_port_and_slot_bookkeeping)
{
    View(0, 100, 50, 400, 300, 200, 200, 200, 150);
    int32_t px, py;
    ViewMap_RoomToPort(0, 250, 275, &px, &py);
    EXPECT_EQ(px, 200);
    EXPECT_EQ(py, 200);
    ViewMap_RoomToPort(40, 2.5f, 3.5f, &px, &py);   // no such slot: the point rounded, ties to even
    EXPECT_EQ(px, 2);
    EXPECT_EQ(py, 4);
    EXPECT_EQ(g_ViewMapActiveCount, 1);
    ViewMap_Set(0, 0, 0, 1, 1, 0, 0, 1, 1, 0);
    EXPECT_EQ(g_ViewMapActiveCount, 1);
    ViewMap_Set(32, 0, 0, 1, 1, 0, 0, 1, 1, 0);
    ViewMap_Clear(5);
    EXPECT_EQ(g_ViewMapActiveCount, 1);
    ViewMap_Clear(0);
    EXPECT_EQ(g_ViewMapActiveCount, 0);
}

}  // namespace
