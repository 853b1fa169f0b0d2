#include <gtest/gtest.h>
#include "world/geometry.h"

namespace {

TEST(Geometry, point_tests_keep_their_edges)
{
    EXPECT_EQ(Geom_PointInRectangle(5, 5, 10, 10, 0, 0), 0);
    EXPECT_EQ(Geom_PointInRectangle(0, 0, 0, 0, 10, 10), 1);
    EXPECT_EQ(Geom_PointInRectangle(10, 10, 0, 0, 10, 10), 1);
    EXPECT_EQ(Geom_PointInRectangle(10.001f, 10, 0, 0, 10, 10), 0);

    const struct { float px, py; int in; } tri[] = {
        {0, 0, 1}, {10, 0, 0}, {0, 10, 0}, {5, 5, 0}, {4, 4, 1}, {5, 0, 1}, {0, 5, 1}, {-0.01f, 1, 0},
    };
    for (const auto& c : tri)
        EXPECT_EQ(Geom_PointInTriangle(c.px, c.py, 0, 0, 10, 0, 0, 10), c.in) << c.px << "," << c.py;
    EXPECT_EQ(Geom_PointInTriangle(1, 1, 0, 0, 5, 5, 10, 10), 0);   // degenerate

    EXPECT_EQ(Geom_PointInCircle(3, 4, 0, 0, 5), 1);
    EXPECT_EQ(Geom_PointInCircle(3, 4.001f, 0, 0, 5), 0);
}

TEST(Geometry, rectangle_tests_tell_inside_overlap_and_apart)
{
    EXPECT_EQ(Geom_RectangleInRectangle(0, 0, 10, 10, 10, 0, 20, 10), 2);   // shared edge
    EXPECT_EQ(Geom_RectangleInRectangle(0, 0, 10, 10, 0, 0, 10, 10), 1);
    EXPECT_EQ(Geom_RectangleInRectangle(10, 10, 0, 0, 0, 0, 10, 10), 1);   // corners normalised
    EXPECT_EQ(Geom_RectangleInRectangle(-10, 4, 20, 6, 4, -10, 6, 20), 2);  // cross, no corner inside
    EXPECT_EQ(Geom_RectangleInRectangle(0, 0, 1, 1, 2, 2, 3, 3), 0);

    EXPECT_EQ(Geom_RectangleInTriangle(-100, -100, 100, 100, 0, 0, 1, 0, 0, 1), 0);
    EXPECT_EQ(Geom_RectangleInTriangle(1, 1, 2, 2, 0, 0, 10, 0, 0, 10), 1);
    EXPECT_EQ(Geom_RectangleInTriangle(1, 1, 6, 6, 0, 0, 10, 0, 0, 10), 2);

    EXPECT_EQ(Geom_RectangleInCircle(5, -1, 6, 1, 0, 0, 5), 2);   // nearest point exactly at r
    EXPECT_EQ(Geom_RectangleInCircle(5, 0, 5, 0, 0, 0, 5), 1);    // zero-size on the circle
    EXPECT_EQ(Geom_RectangleInCircle(-1, -1, 1, 1, 0, 0, 5), 1);
    EXPECT_EQ(Geom_RectangleInCircle(6, 6, 7, 7, 0, 0, 5), 0);
}

} // namespace
