/*
 * Checks the point and rectangle tests twice: first by direct calls on hand-picked edge cases,
 * then through the registry against a numpy script that repeats the arithmetic in single
 * precision. Rectangle tests answer 0 for apart, 1 for inside and 2 for partial overlap, while
 * point tests answer 0 or 1. The script prints one case per line, made of the built-in's name, its
 * arguments and the expected result, and the registry's caller replays them. A last test pins how
 * the six built-ins are registered.
 */
#include <gtest/gtest.h>
#include "world/geometry.h"

namespace {

TEST(Geometry, point_tests_keep_their_edges)
{
    // The corners are not put in order here: with x1 = 10 and x2 = 0, no x is both at least 10 and
    // at most 0, so the point is outside. The rectangle against rectangle test below does order
    // its corners.
    EXPECT_EQ(Geom_PointInRectangle(5, 5, 10, 10, 0, 0), 0);
    EXPECT_EQ(Geom_PointInRectangle(0, 0, 0, 0, 10, 10), 1);
    EXPECT_EQ(Geom_PointInRectangle(10, 10, 0, 0, 10, 10), 1);
    EXPECT_EQ(Geom_PointInRectangle(10.001f, 10, 0, 0, 10, 10), 0);

    // The first corner and the two sides that leave it count as inside, but the side opposite it
    // does not. With s and t as the shares along those two sides, the rule is s >= 0, t >= 0 and s
    // + t < 1: (5, 5) gives 0.5 + 0.5 = 1 and is out, (4, 4) gives 0.8 and is in.
    const struct { float px, py; int in; } tri[] = {
        {0, 0, 1}, {10, 0, 0}, {0, 10, 0}, {5, 5, 0}, {4, 4, 1}, {5, 0, 1}, {0, 5, 1}, {-0.01f, 1, 0},
    };
    for (const auto& c : tri)
        EXPECT_EQ(Geom_PointInTriangle(c.px, c.py, 0, 0, 10, 0, 0, 10), c.in) << c.px << "," << c.py;
    EXPECT_EQ(Geom_PointInTriangle(1, 1, 0, 0, 5, 5, 10, 10), 0);   // degenerate

    // 3, 4 and 5 make a right triangle, so the point lies exactly on the circle, and a distance
    // equal to the radius is inside.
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

    // Only the rectangle's corners are tested against the triangle, so a rectangle that surrounds
    // the triangle has no corner in it and gives 0, not 2.
    EXPECT_EQ(Geom_RectangleInTriangle(-100, -100, 100, 100, 0, 0, 1, 0, 0, 1), 0);
    EXPECT_EQ(Geom_RectangleInTriangle(1, 1, 2, 2, 0, 0, 10, 0, 0, 10), 1);
    // Corners (1, 1), (6, 1) and (1, 6) are inside, while (6, 6) has s + t = 1.2 and is not; three
    // of four gives 2.
    EXPECT_EQ(Geom_RectangleInTriangle(1, 1, 6, 6, 0, 0, 10, 0, 0, 10), 2);

    // The nearest point is (5, 0), at squared distance 25, which is not more than 25, so the two
    // touch. Corner (5, -1) gives 26, so the rectangle is not inside.
    EXPECT_EQ(Geom_RectangleInCircle(5, -1, 6, 1, 0, 0, 5), 2);   // nearest point exactly at r
    EXPECT_EQ(Geom_RectangleInCircle(5, 0, 5, 0, 0, 0, 5), 1);    // zero-size on the circle
    EXPECT_EQ(Geom_RectangleInCircle(-1, -1, 1, 1, 0, 0, 5), 1);
    EXPECT_EQ(Geom_RectangleInCircle(6, 6, 7, 7, 0, 0, 5), 0);
}

} // namespace

#include <cstdlib>
#include <string>
#include <vector>
#include "support/builtin_call.h"
#include "support/python_oracle.h"

namespace {

// The same tests written with numpy's float32 scalars, whose every operation rounds to single
// precision; coordinates on a coarse grid hit edges and corners often.
const char* kOracle = R"PY(
import random, warnings
import numpy as np
warnings.simplefilter('ignore')
F = np.float32
rng = random.Random(3123)
def coord():
    return float(rng.randrange(-8, 9)) if rng.random() < 0.6 else float(F(rng.uniform(-10, 10)))
def tri(x1, y1, x2, y2, x3, y3):
    abx, aby, acx, acy = F(x2) - F(x1), F(y2) - F(y1), F(x3) - F(x1), F(y3) - F(y1)
    dBB = abx * abx + aby * aby; dBC = abx * acx + aby * acy; dCC = acx * acx + acy * acy
    k = F(1) / (dBB * dCC - dBC * dBC)
    def inside(px, py):
        apx, apy = F(px) - F(x1), F(py) - F(y1)
        dBP = abx * apx + aby * apy; dCP = acx * apx + acy * apy
        s = (dBB * dCP - dBP * dBC) * k; t = (dBP * dCC - dCP * dBC) * k
        return bool(s >= 0 and t >= 0 and s + t < 1)
    return inside
def sq(v): return v * v
out = []
for n in range(3000):
    a = [coord() for _ in range(10)]
    px, py, x1, y1, x2, y2, x3, y3, r, _ = a
    r = abs(r)
    inside = tri(x1, y1, x2, y2, x3, y3)
    out.append('point_in_triangle %s %d' % (' '.join(map(repr, a[:8])), inside(px, py)))
    d = np.sqrt(sq(F(px) - F(x1)) + sq(F(py) - F(y1)))
    out.append('point_in_circle %s %d' % (' '.join(map(repr, [px, py, x1, y1, r])), int(F(r) >= d)))
    sx1, sy1, sx2, sy2 = a[0], a[1], a[0] + abs(a[8]), a[1] + abs(a[9])
    sx1, sy1, sx2, sy2 = map(lambda v: float(F(v)), (sx1, sy1, sx2, sy2))
    c = sum(inside(cx, cy) for cx, cy in ((sx1, sy1), (sx2, sy1), (sx2, sy2), (sx1, sy2)))
    out.append('rectangle_in_triangle %s %d' % (' '.join(map(repr, [sx1, sy1, sx2, sy2] + a[2:8])),
                                                 1 if c == 4 else (2 if c else 0)))
    cx, cy = F(a[2]), F(a[3]); r2 = F(r) * F(r)
    nx = min(max(F(sx1), cx), F(sx2)); ny = min(max(F(sy1), cy), F(sy2))
    if sq(nx - cx) + sq(ny - cy) > r2: res = 0
    else:
        res = 1
        for qx, qy in ((sx1, sy1), (sx2, sy1), (sx2, sy2), (sx1, sy2)):
            if sq(F(qx) - cx) + sq(F(qy) - cy) > r2: res = 2; break
    out.append('rectangle_in_circle %s %d' % (' '.join(map(repr, [sx1, sy1, sx2, sy2, a[2], a[3], r])), res))
    s = [a[0], a[1], a[2], a[3]]; dd = [a[4], a[5], a[6], a[7]]
    smin = (min(s[0], s[2]), min(s[1], s[3])); smax = (max(s[0], s[2]), max(s[1], s[3]))
    dmin = (min(dd[0], dd[2]), min(dd[1], dd[3])); dmax = (max(dd[0], dd[2]), max(dd[1], dd[3]))
    if dmin[0] <= smin[0] and smax[0] <= dmax[0] and dmin[1] <= smin[1] and smax[1] <= dmax[1]: res = 1
    elif smin[0] <= dmax[0] and dmin[0] <= smax[0] and smin[1] <= dmax[1] and dmin[1] <= smax[1]: res = 2
    else: res = 0
    out.append('rectangle_in_rectangle %s %d' % (' '.join(map(repr, s + dd)), res))
    out.append('point_in_rectangle %s %d' % (' '.join(map(repr, a[:6])),
               int(a[2] <= a[0] <= a[4] and a[3] <= a[1] <= a[5])))
print('\n'.join(out))
)PY";

TEST(GeometryBuiltins, agree_with_numpy_float32_through_the_registry)
{
    BuiltinCaller caller;
    std::vector<std::string> lines = Python_Run(kOracle);
    // Without this check a script that printed nothing would pass, as no case could fail. A full
    // run prints 6 cases in each of 3000 rounds, 18000 lines.
    ASSERT_GT(lines.size(), 15000u);
    EXPECT_EQ(caller.CheckRealCases(lines), 0);
    EXPECT_TRUE(caller.errors.empty()) << caller.LastError();
}

TEST(GeometryBuiltins, register_with_flag_one)
{
    BuiltinCaller caller;
    const char* names[] = {"point_in_rectangle", "point_in_triangle", "point_in_circle",
                           "rectangle_in_rectangle", "rectangle_in_triangle", "rectangle_in_circle"};
    // Runs parallel to names, so keep the two in step, along with the loop's bound of 6. Each
    // count is the coordinates passed: rectangle_in_triangle takes 4 + 6 = 10.
    const int counts[] = {6, 8, 5, 8, 10, 7};
    for (int k = 0; k < 6; ++k) {
        int id = Function_FindBuiltin(names[k]);
        // Stops the test here, since a negative id names no entry to look up.
        ASSERT_GE(id, 0) << names[k];
        const BuiltinFunction* entry = Function_Entry(id);
        EXPECT_EQ(entry->flag, 1) << names[k];
        EXPECT_EQ(entry->argCount, counts[k]) << names[k];
    }
}

} // namespace
