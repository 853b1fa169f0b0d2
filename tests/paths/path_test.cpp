// Paths against the maths: straight lengths and times against Python's math.hypot with float32
// sums, smooth paths against their quadratic Bézier pieces, the documented cases, and the path
// table as the PATH chunk fills it.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include "core/constants.h"
#include "mkgame.h"
#include "support/python_oracle.h"
#include "world/game_data.h"
#include "world/path.h"
#include "script/errors.h"
#include "world/game_load.h"

namespace {

// An aggregate, so the tests can write points as brace lists. The field order is the one AddPoint
// takes and the one the Python scripts index as 0, 1 and 2.
struct Point {
    float x, y, speed;
};

// The settings go in before the points, so every point arrives through AddPoint with its final
// kind, closedness and precision already in force. A test that wants a full rebuild as its
// reference therefore builds with a different kind or closedness and switches the setter
// afterwards.
CPath Make(const std::vector<Point>& points, int kind, bool closed, int precision = 4)
{
    CPath path;
    path.SetKind(kind);
    path.SetClosed(closed);
    path.SetPrecision(precision);
    for (const Point& p : points) path.AddPoint(p.x, p.y, p.speed);
    return path;
}

// A float as Python reads it back exactly.
std::string Py(float v)
{
    char text[48];
    // Nine significant digits identify each finite float32, so Python's double rounds back to the
    // same value when it is narrowed again.
    snprintf(text, sizeof text, "%.9g", double(v));
    return text;
}

std::string PyPoints(const std::vector<Point>& points)
{
    std::string s = "[";
    // Python accepts the trailing comma in a list, so the last point needs no special case, and no
    // points at all give "[]".
    for (const Point& p : points) s += "(" + Py(p.x) + "," + Py(p.y) + "," + Py(p.speed) + "),";
    return s + "]";
}

std::vector<Point> RandomPoints(std::mt19937& rng, int count)
{
    // The lowest speed is 10, so no random leg divides by zero; tests that need infinite times put
    // the zero speeds in by hand.
    std::uniform_real_distribution<float> coord(-500, 500), speed(10, 200);
    std::vector<Point> points;
    // A brace list evaluates from left to right, so x, y and speed are drawn from the generator in
    // a fixed order and a seed repeats the same points.
    for (int i = 0; i < count; ++i) points.push_back({coord(rng), coord(rng), speed(rng)});
    return points;
}

// All 40 paths go into one script and Python runs once, printing one line per path. Path i and
// output line i belong together by position alone, so the order of the two lists must not change.
TEST(PathMaths, straight_lengths_and_times_match_hypot_with_float32_sums)
{
    std::mt19937 rng(5);
    std::vector<CPath> paths;
    std::string script = "import math\nimport numpy as np\nf = np.float32\npaths = [\n";
    for (int i = 0; i < 40; ++i) {
        // Gives 1 to 12 points. With a single point an open path has no leg at all, and a closed
        // one has a single leg from the point to itself, of length 0.
        std::vector<Point> points = RandomPoints(rng, 1 + int(rng() % 12));
        bool closed = rng() % 2;
        paths.push_back(Make(points, 0, closed));
        script += "(" + PyPoints(points) + "," + (closed ? "True" : "False") + "),\n";
    }
    // Each leg is measured in double, rounded to float32, and then added to a sum that is rounded
    // to float32 again after every step; a sum kept in double would drift from the path's own. The
    // time of a leg is its length over the mean speed of its two ends as a percentage: 100 pixels
    // between speeds 100 and 50 take 100 / 0.75, about 133.33.
    script += R"(]
for pts, closed in paths:
    comp = pts + ([pts[0]] if closed else [])
    length = f(0); time = f(0)
    for a, b in zip(comp, comp[1:]):
        d = f(math.hypot(b[0] - a[0], b[1] - a[1]))
        length = f(float(length) + float(d))
        time = f(float(time) + float(d) / (((a[2] + b[2]) * 0.5) / 100))
    print(repr(float(length)), repr(float(time)))
)";
    std::vector<std::string> lines = Python_Run(script);
    // An assertion and not an expectation, because the loop below indexes lines by path and would
    // run past the end if the script stopped early.
    ASSERT_EQ(lines.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        std::vector<std::string> f = Fields(lines[i]);
        EXPECT_FLOAT_EQ(paths[i].GetLength(), std::stof(f[0])) << i;
        EXPECT_FLOAT_EQ(paths[i].GetTime(), std::stof(f[1])) << i;
    }
}

TEST(PathMaths, smooth_points_lie_on_their_quadratic_bezier_pieces)
{
    std::mt19937 rng(9);
    // A piece is written as u*t*t + v*t + A, and w moves the origin to the tested point. The
    // coefficients are half the derivative of the squared distance, from the cubic term down. Both
    // ends are candidates beside the real roots within 0 to 1, so the minimum is never taken over
    // an empty list.
    std::string script = R"(import numpy as np
def mid(a, b): return tuple((a[k] + b[k]) / 2 for k in range(2))
def on_piece(p, a, b, c):
    # |B(t) - p|^2 is a quartic in t; its minimum lies at a root of the cubic derivative or an end.
    A = np.array(a); B = np.array(b); C = np.array(c); P = np.array(p)
    u = A - 2 * B + C; v = 2 * (B - A); w = A - P
    coeffs = [2 * u.dot(u), 3 * u.dot(v), v.dot(v) + 2 * u.dot(w), v.dot(w)]
    ts = [0.0, 1.0] + [r.real for r in np.roots(coeffs) if abs(r.imag) < 1e-9 and 0 <= r.real <= 1]
    return min(np.linalg.norm(u * t * t + v * t + w) for t in ts)
cases = [
)";
    std::vector<std::vector<PathComputedPoint>> computed;
    for (int i = 0; i < 30; ++i) {
        // Three points are the fewest that give an open path a curve piece, since its first and
        // last points bend nothing.
        std::vector<Point> points = RandomPoints(rng, 3 + int(rng() % 6));
        bool closed = i % 2;
        // Starts at 1, because precision 0 yields no curve points and the script's max over an
        // empty list would raise an error.
        int precision = 1 + int(rng() % 8);
        CPath path = Make(points, 1, closed, precision);
        computed.push_back(path.Computed());
        std::string pts = "[";
        const auto& c = path.Computed();
        // The ends of an open path are its first and last defining points, not curve points.
        size_t from = closed ? 0 : 1, to = closed ? c.size() : c.size() - 1;
        for (size_t k = from; k < to; ++k) pts += "(" + Py(c[k].x) + "," + Py(c[k].y) + "),";
        script += "(" + PyPoints(points) + "," + (closed ? "True" : "False") + "," + pts + "]),\n";
    }
    // Each defining point is the control point of a piece that runs between the midpoints of its
    // two neighbouring legs. An open path has pieces for its inner points only; a closed one wraps
    // round with the modulo, so with three points i = 3 bends around P[0] between the midpoints of
    // P[2]-P[0] and P[0]-P[1]. Every computed point is measured against its nearest piece, so this
    // checks position but not order along the curve.
    script += R"(]
for defs, closed, pts in cases:
    n = len(defs)
    P = [d[:2] for d in defs]
    idx = range(1, n + 1) if closed else range(1, n - 1)
    pieces = [(mid(P[(i - 1) % n], P[i % n]), P[i % n], mid(P[i % n], P[(i + 1) % n])) for i in idx]
    worst = max(min(on_piece(p, *piece) for piece in pieces) for p in pts)
    print(len(pts), worst)
)";
    std::vector<std::string> lines = Python_Run(script);
    ASSERT_EQ(lines.size(), computed.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> f = Fields(lines[i]);
        // The first field is the number of points measured; a distance bound over none would prove
        // nothing.
        EXPECT_GT(std::stoi(f[0]), 0) << i;
        EXPECT_LT(std::stod(f[1]), 0.01) << "path " << i << ": a computed point is off its curve piece";
    }
}

TEST(PathMaths, documented_cases)
{
    // The field computed is the expected size of the polyline, and x, y and speed are what
    // GetPosition should give at t.
    struct Case {
        const char* what;
        std::vector<Point> points;
        int kind;
        bool closed;
        int precision;
        size_t computed;
        float length, time;
        float t, x, y, speed;
    };
    // The square has its 4 points plus a closing copy, and half of its length 400 is 200, the end
    // of the second leg at (100, 100). A smooth path at precision 0 has no curve points: an open
    // one keeps its two ends, so half way lies on the straight chord at (50, 0), while a closed
    // one keeps nothing and answers like a path without points, with speed 100 at the origin.
    const Case cases[] = {
        {"a new path", {}, 0, true, 4, 0, 0, 0, 0.5f, 0, 0, 100},
        {"one point, straight and closed", {{10, 20, 50}}, 0, true, 4, 2, 0, 0, 0.7f, 10, 20, 50},
        {"closed square: half way is the opposite corner",
         {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, 0, true, 4, 5, 400, 400, 0.5f, 100, 100, 100},
        {"open segment with speeds 100 and 50", {{0, 0, 100}, {100, 0, 50}}, 0, false, 4, 2, 100, 100 / 0.75f,
         0.5f, 50, 0, 75},
        {"past the end is the last point", {{0, 0, 100}, {100, 0, 50}}, 0, false, 4, 2, 100, 100 / 0.75f, 3, 100, 0,
         50},
        {"before the start is the first point", {{0, 0, 100}, {100, 0, 50}}, 0, false, 4, 2, 100, 100 / 0.75f, -1, 0,
         0, 100},
        {"smooth, three points, precision 0: the two ends", {{0, 0, 100}, {50, 50, 100}, {100, 0, 100}}, 1, false, 0,
         2, float(std::hypot(100.0, 0.0)), 100, 0.5f, 50, 0, 100},
        {"smooth, two points: the segment", {{0, 0, 100}, {0, 30, 100}}, 1, false, 8, 2, 30, 30, 0.5f, 0, 15, 100},
        {"smooth, one point: that point twice", {{7, 8, 100}}, 1, false, 4, 2, 0, 0, 0.5f, 7, 8, 100},
        {"smooth closed, precision 0: empty", {{0, 0, 100}, {50, 50, 100}, {100, 0, 100}}, 1, true, 0, 0, 0, 0,
         0.5f, 0, 0, 100},
    };
    for (const Case& c : cases) {
        CPath path = Make(c.points, c.kind, c.closed, c.precision);
        EXPECT_EQ(path.Computed().size(), c.computed) << c.what;
        EXPECT_FLOAT_EQ(path.GetLength(), c.length) << c.what;
        EXPECT_NEAR(path.GetTime(), c.time, 1e-3) << c.what;
        float x, y, s;
        path.GetPosition(c.t, &x, &y, &s);
        EXPECT_FLOAT_EQ(x, c.x) << c.what;
        EXPECT_FLOAT_EQ(y, c.y) << c.what;
        EXPECT_FLOAT_EQ(s, c.speed) << c.what;
    }
    CPath empty;
    // Starting from 1 shows that GetCentre really writes the zeros for a path without points.
    float cx = 1, cy = 1;
    empty.GetCentre(&cx, &cy);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(cy, 0);
}

// In plain float arithmetic a length of 0 over a speed of 0 is NaN, not infinity, so legs without
// length are the hard cases here. Once a leg is infinite the sum has to stay so, whatever legs
// come after it.
TEST(PathMaths, legs_between_points_of_speed_zero_make_the_time_infinite_even_when_they_have_no_length)
{
    struct Case {
        const char* what;
        std::vector<Point> points;
        int kind;
        bool closed;
    };
    const Case cases[] = {
        {"a leg 10 long", {{0, 0, 0}, {10, 0, 0}}, 0, false},
        {"one point, closed: its closing leg", {{10, 20, 0}}, 0, true},
        {"two equal points", {{5, 5, 0}, {5, 5, 0}}, 0, false},
        {"two equal points, closed", {{5, 5, 0}, {5, 5, 0}}, 0, true},
        {"a long leg, then a leg of no length", {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}}, 0, false},
        {"smooth, one point, closed", {{3, 4, 0}}, 1, true},
    };
    for (const Case& c : cases) {
        CPath path = Make(c.points, c.kind, c.closed);
        // The first check sees the time as AddPoint left it. The sign is tested too, because isinf
        // also accepts minus infinity.
        EXPECT_TRUE(std::isinf(path.GetTime()) && path.GetTime() > 0) << c.what << ": " << path.GetTime();
        path.SetPrecision(4);   // the same through a whole rebuild
        EXPECT_TRUE(std::isinf(path.GetTime()) && path.GetTime() > 0) << c.what << ": " << path.GetTime();
    }
}

TEST(PathMaths, setters_clamp_and_edits_ignore_bad_indices)
{
    CPath path = Make({{0, 0, 100}, {20, 0, 100}}, 0, false);
    path.SetPrecision(12);
    EXPECT_EQ(path.GetPrecision(), 8);
    path.SetPrecision(-3);
    EXPECT_EQ(path.GetPrecision(), 0);
    // Kinds other than 0 and 1 fall back to 0, the straight kind, instead of going to the nearest
    // valid value as precision does.
    for (int kind : {5, -1, 2}) {
        path.SetKind(kind);
        EXPECT_EQ(path.GetKind(), 0) << kind;
    }
    // Reading outside the list yields a stand-alone point at x 0 with speed 1, which differs from
    // the speed 100 that GetPosition reports for an empty path.
    EXPECT_EQ(path.GetPoint(-1).speed, 1);
    EXPECT_EQ(path.GetPoint(2).x, 0);
    // With two points, the indices 5, 2 and -1 are all outside the list; 2 is the one just past
    // the end. The calls must leave the count at 2.
    path.InsertPoint(5, 1, 1, 1);
    path.ChangePoint(2, 1, 1, 1);
    path.DeletePoint(-1);
    EXPECT_EQ(path.GetNumber(), 2);
    // Index 0 puts the point before the first one, so the legs become 20 + 20 and the length 40.
    // Deleting it again restores 20, which shows that both edits refresh the length.
    path.InsertPoint(0, -20, 0, 100);
    EXPECT_EQ(path.GetPoint(0).x, -20);
    EXPECT_FLOAT_EQ(path.GetLength(), 40);
    path.DeletePoint(0);
    EXPECT_FLOAT_EQ(path.GetLength(), 20);
}

TEST(PathMaths, transforms_work_about_the_centre)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*apply)(CPath&);
        float x0, y0, x1, y1;  // the new first and second points
    };
    // Points (0, 0) and (20, 0): the centre is (10, 0).
    const Case cases[] = {
        {"rotate 90 turns counter-clockwise on screen", [](CPath& p) { p.Rotate(90); }, 10, 10, 10, -10},
        {"mirror swaps left and right", [](CPath& p) { p.Mirror(); }, 20, 0, 0, 0},
        {"flip keeps a flat path", [](CPath& p) { p.Flip(); }, 0, 0, 20, 0},
        {"rescale stretches from the centre", [](CPath& p) { p.Rescale(2, 3); }, -10, 0, 30, 0},
        {"shift moves every point", [](CPath& p) { p.Shift(1, -2); }, 1, -2, 21, -2},
        {"reverse swaps the order", [](CPath& p) { p.Reverse(); }, 20, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh path for each case, so the transforms do not add up.
        CPath path = Make({{0, 0, 100}, {20, 0, 100}}, 0, false);
        c.apply(path);
        EXPECT_NEAR(path.GetPoint(0).x, c.x0, 1e-4) << c.what;
        EXPECT_NEAR(path.GetPoint(0).y, c.y0, 1e-4) << c.what;
        EXPECT_NEAR(path.GetPoint(1).x, c.x1, 1e-4) << c.what;
        EXPECT_NEAR(path.GetPoint(1).y, c.y1, 1e-4) << c.what;
    }
    CPath a = Make({{0, 0, 100}, {10, 0, 100}}, 1, false, 2);
    // Source and target are the same list here, so the number of points to copy has to be the one
    // before the call: 2 + 2 = 4.
    a.Append(&a);
    EXPECT_EQ(a.GetNumber(), 4) << "a path appended to itself doubles";
    CPath b;
    b.Assign(a);
    EXPECT_EQ(b.GetKind(), 1);
    EXPECT_FALSE(b.GetClosed());
    EXPECT_EQ(b.GetPrecision(), 2);
    EXPECT_EQ(b.GetLength(), a.GetLength());
}

// A smooth path flattens each piece into up to 2^precision - 1 points; a path with so many
// points that this would pass 2^22 is flattened less deeply (the planners write paths of a
// million points, which at precision 8 would take gigabytes). Every leg here is 10000 pixels,
// long enough for every piece to use the whole depth.
TEST(PathMaths, long_smooth_paths_are_flattened_less_deeply)
{
    struct Case {
        const char* what;
        int points;
        bool closed;
        int precision;
        size_t computed;
    };
    // An open path has a piece for each point but two, plus its two ends; a closed one has a piece
    // for every point, plus the closing copy. At 65536 points, depth 7 would need about 65536 *
    // 127, or 8.3 million, while depth 6 needs 65536 * 63, or 4.13 million, which stays under 2^22
    // = 4194304.
    const Case cases[] = {
        {"16448 points keep precision 8", 16448, false, 8, 2 + 16446 * 255},
        {"65536 points keep precision 4", 65536, true, 4, 65536 * 15 + 1},
        {"65536 points at precision 8 are flattened 6 deep", 65536, false, 8, 2 + 65534 * 63},
        {"closed, too", 65536, true, 7, 65536 * 63 + 1},
    };
    for (const Case& c : cases) {
        // The points are added while the path is straight, and the kind is set last, so the smooth
        // polyline is made from all the points at once.
        CPath path = Make({}, 0, false, c.precision);
        // The points cycle through (0, 0), (10000, 0), (0, 10000) and (10000, 10000), so no two
        // neighbours coincide.
        for (int i = 0; i < c.points; ++i) path.AddPoint(float(i % 2 * 10000), float(i / 2 % 2 * 10000), 100);
        path.SetClosed(c.closed);
        path.SetKind(1);
        EXPECT_EQ(path.Computed().size(), c.computed) << c.what;
        EXPECT_EQ(path.GetPrecision(), c.precision) << c.what << ": the setting stays as it was";
    }
}

// Points appended to a straight path, open or closed (path_add makes closed ones), extend its
// polyline in place; the result must be the one a full rebuild gives, and a path built point
// by point must not be rebuilt for every point (that made 100,000 points take a minute).
TEST(PathMaths, appending_points_gives_the_same_polyline_as_a_rebuild)
{
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        std::mt19937 rng(3);
        CPath grown = Make({}, 0, closed);
        std::vector<Point> points = RandomPoints(rng, 200);
        points[7].speed = 0;   // a leg with an infinite time stays infinite
        points[8].speed = 0;
        grown.AddPoint(points[0].x, points[0].y, points[0].speed);
        // The count is taken after the first point, so whatever that point costs is left out and
        // only the later ones must add no rebuild.
        const uint64_t rebuildsAfterFirst = grown.Rebuilds();
        for (size_t i = 1; i < points.size(); ++i) grown.AddPoint(points[i].x, points[i].y, points[i].speed);
        EXPECT_EQ(grown.Rebuilds(), rebuildsAfterFirst) << "the later points only extend the polyline";
        // Built with the opposite closedness and then switched, so the polyline is recomputed from
        // all the points. Building it with the final setting would grow it just like the other
        // path, and the comparison would show nothing.
        CPath rebuilt = Make(points, 0, !closed);
        rebuilt.SetClosed(closed);
        ASSERT_EQ(grown.Computed().size(), rebuilt.Computed().size());
        // Exact equality is meant: adding the same legs in the same order must give the same
        // rounding. It also holds for the infinite time, but would fail on NaN.
        EXPECT_EQ(grown.GetLength(), rebuilt.GetLength());
        EXPECT_EQ(grown.GetTime(), rebuilt.GetTime());
        for (size_t i = 0; i < rebuilt.Computed().size(); ++i) {
            EXPECT_EQ(grown.Computed()[i].x, rebuilt.Computed()[i].x) << i;
            EXPECT_EQ(grown.Computed()[i].distance, rebuilt.Computed()[i].distance) << i;
        }
        // One more point, beside a path rebuilt whole after it (a setter rebuilds).
        grown.AddPoint(1, 2, 50);
        rebuilt.AddPoint(1, 2, 50);
        // The precision is already 4, so this call leaves the setting alone and serves only for
        // its rebuild.
        rebuilt.SetPrecision(4);
        EXPECT_EQ(grown.GetLength(), rebuilt.GetLength());
        EXPECT_EQ(grown.GetTime(), rebuilt.GetTime());
    }
}

// The bits of a float, so that NaN and -0 compare as what they are.
uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Everything a query can see of two paths, compared bit for bit.
void ExpectSamePolyline(const CPath& grown, const CPath& rebuilt, const std::string& what)
{
    // A failed assertion leaves this helper only, not the test that called it, so a caller goes on
    // with its next comparison.
    ASSERT_EQ(grown.Computed().size(), rebuilt.Computed().size()) << what;
    for (size_t i = 0; i < rebuilt.Computed().size(); ++i) {
        const PathComputedPoint& a = grown.Computed()[i];
        const PathComputedPoint& b = rebuilt.Computed()[i];
        ASSERT_TRUE(Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.speed) == Bits(b.speed) &&
                    Bits(a.distance) == Bits(b.distance))
            << what << ", computed point " << i;
    }
    EXPECT_EQ(Bits(grown.GetLength()), Bits(rebuilt.GetLength())) << what;
    EXPECT_EQ(Bits(grown.GetTime()), Bits(rebuilt.GetTime())) << what;
    // Runs t from -0.002 to 1.002 in steps of a thousandth, so positions before the start and past
    // the end are compared as well.
    for (int k = -2; k <= 1002; ++k) {
        const float t = float(k) / 1000;
        float ax, ay, as, bx, by, bs;
        grown.GetPosition(t, &ax, &ay, &as);
        rebuilt.GetPosition(t, &bx, &by, &bs);
        ASSERT_TRUE(Bits(ax) == Bits(bx) && Bits(ay) == Bits(by) && Bits(as) == Bits(bs)) << what << ", t " << t;
    }
}

// Points added to the end of a smooth path replace only its last pieces (the final point of an
// open path; the pieces next to the start and the closing copy of a closed one). The result must
// be, bit for bit, the polyline, sums and positions of a full rebuild, after every single point;
// and a path built point by point must not be rebuilt whole for each (100,000 points took 70 s).
TEST(PathMaths, appending_points_to_a_smooth_path_gives_the_same_polyline_as_a_rebuild)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 48; ++trial) {
        const bool closed = trial % 2 == 1;
        // Trials come in pairs, one open and one closed at the same precision. The 24 pairs visit
        // every precision from 0 to 8 at least twice.
        const int precision = trial / 2 % 9;  // 0 (no curve points) to 8
        std::vector<Point> points = RandomPoints(rng, 1 + int(rng() % 40));
        // Duplicates (legs of length 0), short legs that are not subdivided, and speeds of 0
        // (infinite times) among them.
        for (size_t i = 1; i < points.size(); ++i) {
            // Each change builds on the previous point as already altered, so duplicates can form
            // chains, and a duplicate of a point with speed 0 gives a leg with neither length nor
            // speed. The offset of 1.5 and -2 makes a leg 2.5 long.
            switch (rng() % 8) {
            case 0: points[i] = points[i - 1]; break;
            case 1: points[i] = {points[i - 1].x + 1.5f, points[i - 1].y - 2, points[i - 1].speed}; break;
            case 2: points[i].speed = 0; break;
            default: break;
            }
        }
        const std::string what = std::string(closed ? "closed" : "open") + ", precision " + std::to_string(precision) +
                                 ", trial " + std::to_string(trial);
        // The path is smooth while still empty, so every point below takes the smooth way of being
        // appended.
        CPath grown = Make({}, 1, closed, precision);
        grown.AddPoint(points[0].x, points[0].y, points[0].speed);
        const uint64_t rebuildsAfterFirst = grown.Rebuilds();
        std::vector<Point> sofar = {points[0]};
        for (size_t i = 1; i < points.size(); ++i) {
            grown.AddPoint(points[i].x, points[i].y, points[i].speed);
            sofar.push_back(points[i]);
            // Built straight, then made smooth: one full rebuild of all the points.
            CPath rebuilt = Make(sofar, 0, closed, precision);
            rebuilt.SetKind(1);
            // Compared after each point and not just at the end, because a later append replaces
            // the last pieces and could cover up a mistake made by an earlier one.
            ExpectSamePolyline(grown, rebuilt, what + ", " + std::to_string(sofar.size()) + " points");
        }
        EXPECT_EQ(grown.Rebuilds(), rebuildsAfterFirst) << what << ": the later points only extend the polyline";
        // Edits other than adding at the end rebuild it; adding goes on from there.
        grown.InsertPoint(0, 5, 6, 70);
        grown.AddPoint(-3, 4, 120);
        // Repeats both edits on the plain list in the same order, one at each end, to give the
        // rebuilt path the same points.
        sofar.insert(sofar.begin(), Point{5, 6, 70});
        sofar.push_back({-3, 4, 120});
        CPath rebuilt = Make(sofar, 0, closed, precision);
        rebuilt.SetKind(1);
        ExpectSamePolyline(grown, rebuilt, what + ", after an insertion");
    }
}

// The point that makes a smooth path long enough to be flattened less deeply re-flattens every
// piece: from there on the path is the one a rebuild at the lower depth gives.
TEST(PathMaths, the_point_that_lowers_a_smooth_paths_depth_rebuilds_it)
{
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        std::mt19937 rng(5);
        std::vector<Point> points = RandomPoints(rng, 16450);  // precision 8 up to 16448 points
        // Starts one point short of the limit, so the three points added below are the last at
        // full depth, the one that crosses over, and one appended at the lower depth. For a closed
        // path 16448 * 255 = 4194240 still fits in 2^22, and 16449 * 255 = 4194495 does not.
        std::vector<Point> sofar(points.begin(), points.begin() + 16447);
        CPath grown = Make(sofar, 0, closed, 8);
        grown.SetKind(1);
        for (size_t i = 16447; i < points.size(); ++i) {
            grown.AddPoint(points[i].x, points[i].y, points[i].speed);
            sofar.push_back(points[i]);
            CPath rebuilt = Make(sofar, 0, closed, 8);
            rebuilt.SetKind(1);
            ExpectSamePolyline(grown, rebuilt, std::to_string(sofar.size()) + " points");
        }
    }
}

// ---- The path table and the PATH chunk --------------------------------------------------------

const char* kPathsGame = R"({"paths": [
  {"name": "square", "closed": 1, "points": [[0, 0, 100], [100, 0, 100], [100, 100, 100], [0, 100, 100]]},
  {"name": "curve", "kind": 1, "closed": 0, "precision": 20, "points": [[0, 0, 100], [50, 50, 80], [100, 0, 60]]},
  null]})";

// The path table, the game data and the error trap are global, so the fixture sets the trap before
// each test and clears all three afterwards, even when an assertion ended the test early.
struct PathTable : ::testing::Test {
    std::vector<uint8_t> data;
    // The trap lambda captures nothing and so can reach only a static. The list is therefore
    // shared by the tests, and SetUp has to empty it.
    static inline std::vector<std::string> errors;
    void SetUp() override
    {
        errors.clear();
        Error_SetTrap([](const char* text) { errors.emplace_back(text); });
    }
    void TearDown() override
    {
        Error_SetTrap(nullptr);
        Path_FreeAll();
        GameData_Free();
    }
    bool Load(const std::vector<uint8_t>& bytes)
    {
        // The bytes are kept in the fixture, so the memory handed to the loader outlives this
        // call.
        data = bytes;
        // The chunks are read only if the header was accepted; either failure makes the result
        // false.
        return GameData_ReadHeader(data.data(), data.size()) && GameData_LoadChunks(data.data(), data.size());
    }
    static std::vector<uint8_t> Build(const char* json)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        // An expectation, because a fatal assertion cannot be used in a function that returns a
        // value. After a failed build the caller still gets whatever bytes there are.
        EXPECT_TRUE(MkGame_Build(json, &bytes, &error)) << error;
        return bytes;
    }
    // File offset of a chunk's body.
    static size_t ChunkBody(const std::vector<uint8_t>& bytes, const char* tag)
    {
        // The chunks begin after an 8-byte file header, each with a 4-byte tag and a 4-byte length
        // before its body, so the step to the next one is 8 + length. The smallest possible body
        // offset is 16, which leaves 0 free to mean that the tag was not found.
        for (size_t at = 8; at + 8 <= bytes.size();) {
            uint32_t length;
            memcpy(&length, &bytes[at + 4], 4);
            if (memcmp(&bytes[at], tag, 4) == 0) return at + 8;
            at += 8 + length;
        }
        return 0;
    }
};

TEST_F(PathTable, the_chunk_fills_the_table_and_the_table_keeps_its_indices)
{
    ASSERT_TRUE(Load(Build(kPathsGame))) << GameData_LastError();
    EXPECT_EQ(Path_Count(), 3);
    EXPECT_FALSE(Path_Exists(2)) << "a zero record offset is an empty slot";
    EXPECT_STREQ(Path_GetName(0), "square");
    EXPECT_EQ(Path_Find("curve"), 1);
    EXPECT_EQ(Path_Find("Curve"), -1);
    // Starts at -1 so that the index 1 checked below must have come from the lookup.
    RValue named = Value_Real(-1);
    EXPECT_TRUE(Constant_Resolve("curve", named)) << "path names resolve as asset constants";
    EXPECT_EQ(named.real, 1);
    CPath* square = Path_Get(0);
    ASSERT_TRUE(square);
    EXPECT_TRUE(square->GetClosed());
    EXPECT_FLOAT_EQ(square->GetLength(), 400);
    CPath* curve = Path_Get(1);
    EXPECT_EQ(curve->GetKind(), 1);
    EXPECT_EQ(curve->GetPrecision(), 20) << "a stored precision is kept as stored";
    // This open path has three points and so one curve piece: at most 2^8 - 1 = 255 points, plus
    // its two ends.
    EXPECT_LE(curve->Computed().size(), 2u + 255u) << "but subdivides at most 8 deep";
    EXPECT_FLOAT_EQ(curve->GetPoint(1).speed, 80);

    // A new path goes to the end of the table, and the empty slot 2 is not reused.
    EXPECT_EQ(Path_Add(), 3);
    EXPECT_STREQ(Path_GetName(3), "__newpath3");
    // Deleting empties the slot but does not shorten the table, so the other paths keep their
    // indices; a second delete finds nothing and reports false.
    EXPECT_TRUE(Path_Delete(0));
    EXPECT_FALSE(Path_Delete(0));
    EXPECT_EQ(Path_Count(), 4);
    EXPECT_FALSE(Path_Exists(0));
    EXPECT_STREQ(Path_GetName(0), "<undefined>");
    EXPECT_EQ(Path_Find("square"), -1);
    EXPECT_EQ(Path_Duplicate(0), -1);
    EXPECT_EQ(Path_Count(), 4) << "duplicating an empty slot appends nothing";
    // An empty slot within the table is a valid target and gets a new path. Further down, index 9
    // lies outside the table and source 2 is empty, and both are refused.
    EXPECT_TRUE(Path_Assign(0, 1));
    EXPECT_TRUE(Path_Exists(0));
    EXPECT_STREQ(Path_GetName(0), "<undefined>") << "the re-created slot has no name";
    EXPECT_EQ(Path_Get(0)->GetNumber(), 3);
    EXPECT_FALSE(Path_Assign(1, 1));
    // The whole list is compared, so the self-assignment must be the only call so far that raised
    // an error.
    EXPECT_EQ(errors, std::vector<std::string>{"ERROR: Can not assign a path to itself!"});
    EXPECT_FALSE(Path_Assign(9, 1));
    EXPECT_FALSE(Path_Assign(1, 2));
    EXPECT_EQ(Path_Duplicate(1), 4);
    EXPECT_STREQ(Path_GetName(4), "__newpath4");
    // The copy keeps 20, so duplicating does not pass the value through the limit of 8 that
    // SetPrecision applies.
    EXPECT_EQ(Path_Get(4)->GetPrecision(), 20);

    std::string dump;
    // The dump reads a freshly built file, so the edits made to the table above do not show in it.
    EXPECT_EQ(MkGame_Dump(Build(kPathsGame), &dump), 0);
    EXPECT_NE(dump.find("path 1 \"curve\": kind 1 closed 0 precision 20 points 3"), std::string::npos) << dump;
    EXPECT_NE(dump.find("  point 1: 50,50 speed 80"), std::string::npos) << dump;
    EXPECT_NE(dump.find("path 2: none"), std::string::npos) << dump;
}

TEST_F(PathTable, records_outside_the_chunk_fail_the_load_naming_path)
{
    std::vector<uint8_t> good = Build(kPathsGame);
    size_t body = ChunkBody(good, "PATH");
    ASSERT_NE(body, 0u);
    uint32_t record;
    // The record offsets follow a 4-byte field at the start of the body, so this reads the offset
    // of the first path. It counts from the start of the file, which is why it can index the bytes
    // directly.
    memcpy(&record, &good[body + 4], 4);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // The count is read as signed, so 0xFFFFFFFF stands for -1. The offset before the chunk is 16
    // and not 0, because a zero offset is a valid empty slot and would load.
    const Case cases[] = {
        {"point count past the chunk", record + 16, 100000},
        {"negative point count", record + 16, 0xFFFFFFFFu},
        {"record offset past the file", body + 4, 0xFFFFFF00u},
        {"record offset before the chunk", body + 4, 16},
    };
    for (const Case& c : cases) {
        // Each case patches one field of a fresh copy, so a failure can come only from that field.
        std::vector<uint8_t> bad = good;
        memcpy(&bad[c.at], &c.value, 4);
        EXPECT_FALSE(Load(bad)) << c.what;
        EXPECT_NE(GameData_LastError().find("PATH"), std::string::npos) << c.what << ": " << GameData_LastError();
    }
}

}  // namespace
