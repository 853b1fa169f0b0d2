// Bounds and collision tests of posed skeletons against Shapely over grids of points,
// segments, rectangles and ellipses, and between two skeletons.
#include <gtest/gtest.h>
#include <array>
#include <csignal>
#include <cstring>
#include <sstream>
#include "assets/sprite.h"
#include "skeleton_fixture.h"
#include "support/child_process.h"
#include "support/python_oracle.h"

namespace {

std::string PolygonsText(const skel::SkeletonBounds& b)
{
    std::ostringstream out;
    out.precision(9);
    for (const auto& p : b.polygons) {
        out << "P";
        for (float v : p) out << " " << v;
        out << "\n";
    }
    return out.str();
}

// Shapely answers each query line of the form "kind numbers..." for the polygons given.
std::vector<std::string> ShapelyAnswers(const std::string& polygons, const std::string& queries)
{
    std::string script = R"PY(
from shapely.geometry import Polygon, Point, LineString
from shapely.ops import unary_union
polys, queries = [], []
for line in open(0).read().splitlines() if False else DATA.splitlines():
    f = line.split()
    if not f: continue
    if f[0] == "P":
        v = list(map(float, f[1:])); polys.append(Polygon(list(zip(v[0::2], v[1::2]))))
    else:
        queries.append((f[0], list(map(float, f[1:]))))
edges = [p.exterior for p in polys]
def seg(x1, y1, x2, y2): return any(LineString([(x1, y1), (x2, y2)]).intersects(e) for e in edges)
for kind, q in queries:
    if kind == "point": r = any(p.contains(Point(q[0], q[1])) for p in polys)
    elif kind == "segment": r = seg(*q)
    elif kind == "rect":
        x1, y1, x2, y2 = q
        r = seg(x1, y1, x2, y2) or seg(x1, y1, x2, y1) or seg(x2, y1, x2, y2) or seg(x2, y2, x1, y2) or seg(x1, y2, x1, y1)
    elif kind == "other":
        v = q; other = Polygon(list(zip(v[0::2], v[1::2])))
        r = any(other.exterior.intersects(e) for e in edges)
    print(1 if r else 0)
)PY";
    script = "DATA = '''" + polygons + queries + "'''\n" + script;
    return Python_Run(script);
}

struct Posed {
    std::unique_ptr<CSkeletonSprite> sprite = MakeSkeletonSprite(PolygonRigJson(), kEmptyAtlas);
    CSkeletonInstance state{sprite.get()};
    Posed(float x, float y, float xs, float ys, float angle) { state.Pose(0, x, y, xs, ys, angle, nullptr); }
};

}  // namespace

// Points on a grid (offset from the integer lattice so no point sits on an edge) and many
// segments, for a turned, scaled and a mirrored pose.
TEST(SkeletonBounds, points_and_segments_agree_with_shapely)
{
    struct PoseCase {
        float x, y, xs, ys, angle;
    } poses[] = {{100, 80, 1, 1, 0}, {50, 60, 1.5f, 0.75f, 33}, {70, 40, -1, 1, -15}};
    for (const PoseCase& p : poses) {
        Posed posed(p.x, p.y, p.xs, p.ys, p.angle);
        ASSERT_FALSE(posed.state.bounds.polygons.empty());
        std::ostringstream q;
        std::vector<std::pair<float, float>> points;
        for (float x = -20.3f; x < 220; x += 5.1f)
            for (float y = -40.7f; y < 200; y += 4.9f) {
                points.push_back({x, y});
                q << "point " << x << " " << y << "\n";
            }
        std::vector<std::array<float, 4>> segments;
        for (int i = 0; i < 300; ++i) {
            std::array<float, 4> s = {float((i * 37) % 220) - 20.5f, float((i * 53) % 200) - 30.25f,
                                      float((i * 71) % 230) - 25.75f, float((i * 29) % 210) - 35.5f};
            if (i % 10 == 0) s = {p.x + 1.25f, p.y + 3.5f, p.x + 2.5f, p.y + 4.25f};  // short, near the body
            segments.push_back(s);
            q << "segment " << s[0] << " " << s[1] << " " << s[2] << " " << s[3] << "\n";
        }
        std::vector<std::string> answers = ShapelyAnswers(PolygonsText(posed.state.bounds), q.str());
        ASSERT_EQ(answers.size(), points.size() + segments.size());
        size_t k = 0, inside = 0, crossing = 0;
        for (auto [x, y] : points) {
            bool hit = posed.state.CollidePoint(0, p.x, p.y, p.xs, p.ys, p.angle, x, y);
            inside += hit;
            EXPECT_EQ(hit, answers[k++] == "1") << "point " << x << "," << y << " pose angle " << p.angle;
        }
        for (auto s : segments) {
            bool hit = posed.state.CollideLine(0, p.x, p.y, p.xs, p.ys, p.angle, s[0], s[1], s[2], s[3]);
            crossing += hit;
            EXPECT_EQ(hit, answers[k++] == "1") << "segment " << s[0] << "," << s[1] << " " << s[2] << "," << s[3];
        }
        EXPECT_GT(inside, 20u);
        EXPECT_GT(crossing, 20u);
    }
}

// Rectangles collide through their edges and diagonal only: one wholly inside the polygon
// does not collide, one around a corner does.
TEST(SkeletonBounds, rectangles_collide_through_edges_and_diagonal)
{
    Posed posed(100, 80, 1, 1, 0);
    std::ostringstream q;
    std::vector<std::array<float, 4>> rects;
    for (int i = 0; i < 200; ++i) {
        float x1 = float((i * 41) % 200) - 10.5f, y1 = float((i * 23) % 180) - 20.5f;
        rects.push_back({x1, y1, x1 + float(3 + (i * 7) % 40), y1 + float(2 + (i * 11) % 35)});
    }
    for (auto& r : rects) q << "rect " << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << "\n";
    std::vector<std::string> answers = ShapelyAnswers(PolygonsText(posed.state.bounds), q.str());
    ASSERT_EQ(answers.size(), rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        auto& r = rects[i];
        EXPECT_EQ(posed.state.CollideRectangle(0, 100, 80, 1, 1, 0, r[0], r[1], r[2], r[3]), answers[i] == "1")
            << r[0] << "," << r[1] << " " << r[2] << "," << r[3];
    }
    // A small rectangle inside the thick part of the L, found from a point that lies inside.
    const auto& b = posed.state.bounds;
    float cx = 0, cy = 0;
    bool found = false;
    for (float x = b.minX; x < b.maxX && !found; x += 1)
        for (float y = b.minY; y < b.maxY && !found; y += 1)
            if (b.ContainsPoint(x, y) && b.ContainsPoint(x - 3, y - 3) && b.ContainsPoint(x + 3, y + 3) &&
                b.ContainsPoint(x - 3, y + 3) && b.ContainsPoint(x + 3, y - 3) && !b.IntersectsSegment(x - 3, y - 3, x + 3, y + 3) &&
                !b.IntersectsSegment(x - 3, y - 3, x + 3, y - 3) && !b.IntersectsSegment(x + 3, y - 3, x + 3, y + 3) &&
                !b.IntersectsSegment(x + 3, y + 3, x - 3, y + 3) && !b.IntersectsSegment(x - 3, y + 3, x - 3, y - 3))
                cx = x, cy = y, found = true;
    ASSERT_TRUE(found);
    EXPECT_TRUE(posed.state.CollidePoint(0, 100, 80, 1, 1, 0, cx, cy));
    EXPECT_FALSE(posed.state.CollideRectangle(0, 100, 80, 1, 1, 0, cx - 2, cy - 2, cx + 2, cy + 2));
    EXPECT_TRUE(posed.state.CollideRectangle(0, 100, 80, 1, 1, 0, b.minX - 5, b.minY - 5, b.maxX + 5, b.maxY + 5));
}

// Two skeletons collide when an edge of one crosses the other's polygons; one lying wholly
// inside the other does not count.
TEST(SkeletonBounds, skeleton_against_skeleton_follows_edge_crossings)
{
    auto bigSprite = MakeSkeletonSprite(PolygonRigJson("[-200,-200, 200,-200, 200,200, -200,200]"), kEmptyAtlas);
    Posed a(100, 80, 1, 1, 0);
    std::ostringstream q;
    std::vector<float> offsets;
    for (float dx = -90; dx <= 90; dx += 7.5f) {
        Posed b(100 + dx, 80 + dx / 3, 1, 1, 25);
        q << "other";
        for (float v : b.state.bounds.polygons[0]) q << " " << v;
        q << "\n";
        offsets.push_back(dx);
    }
    std::vector<std::string> answers = ShapelyAnswers(PolygonsText(a.state.bounds), q.str());
    ASSERT_EQ(answers.size(), offsets.size());
    int hits = 0;
    for (size_t k = 0; k < offsets.size(); ++k) {
        const float dx = offsets[k];
        Posed b(100 + dx, 80 + dx / 3, 1, 1, 25);
        const bool hit = a.state.CollideSkeleton(0, 100, 80, 1, 1, 0, &b.state, 0, 100 + dx, 80 + dx / 3, 1, 1, 25);
        hits += hit;
        EXPECT_EQ(hit, answers[k] == "1") << dx;
    }
    EXPECT_GT(hits, 3);
    CSkeletonInstance big(bigSprite.get());
    Posed small(100, 80, 1, 1, 0);
    EXPECT_FALSE(small.state.CollideSkeleton(0, 100, 80, 1, 1, 0, &big, 0, 100, 80, 1, 1, 0));
    EXPECT_FALSE(big.CollideSkeleton(0, 100, 80, 1, 1, 0, &small.state, 0, 100, 80, 1, 1, 0));
}

// Ellipses: integer points of the overlap inside the ellipse and inside the polygon, as
// Shapely's contains finds them.
TEST(SkeletonBounds, ellipse_points_agree_with_shapely)
{
    Posed posed(100, 80, 1, 1, 0);
    const auto& b = posed.state.bounds;
    // The oracle: any integer point of the overlap inside both the ellipse and the polygon.
    std::vector<SpriteBox> boxes;
    std::vector<std::vector<size_t>> asked;  // per box: the query lines of its points
    std::ostringstream q;
    size_t line = 0;
    for (int i = 0; i < 40; ++i) {
        SpriteBox box{60 + (i * 13) % 100, 30 + (i * 17) % 90, 0, 0};
        box.right = box.left + 6 + (i * 5) % 40;
        box.bottom = box.top + 6 + (i * 3) % 30;
        boxes.push_back(box);
        asked.emplace_back();
        const int64_t cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
        const int64_t rx = (box.right - box.left) / 2, ry = (box.bottom - box.top) / 2;
        for (int x = std::max(int(b.minX), box.left); x <= std::min(int(b.maxX), box.right); ++x)
            for (int y = std::max(int(b.minY), box.top); y <= std::min(int(b.maxY), box.bottom); ++y) {
                double u = double(x - cx) / double(rx), v = double(y - cy) / double(ry);
                if (u * u + v * v <= 1 && x < b.maxX && y < b.maxY) {
                    q << "point " << x << " " << y << "\n";
                    asked.back().push_back(line++);
                }
            }
    }
    std::vector<std::string> answers = ShapelyAnswers(PolygonsText(b), q.str());
    ASSERT_EQ(answers.size(), line);
    int hits = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        bool expected = false;
        for (size_t k : asked[i]) expected |= answers[k] == "1";
        const SpriteBox& box = boxes[i];
        bool hit = posed.state.CollideEllipse(0, 100, 80, 1, 1, 0, box);
        hits += hit;
        EXPECT_EQ(hit, expected) << box.left << "," << box.top << " " << box.right << "," << box.bottom;
    }
    EXPECT_GT(hits, 3);
}

// A sprite's mask: only the points where its mask is set count.
TEST(SkeletonBounds, sprite_mask_points_count_only_where_solid)
{
    Posed posed(100, 80, 1, 1, 0);
    const auto& b = posed.state.bounds;
    CSprite sprite;
    sprite.width = 10;
    sprite.height = 10;
    sprite.frameCount = 1;
    sprite.hasMasks = true;
    // A mask solid only in its left column.
    sprite.masks.assign(1, std::vector<uint8_t>(100, 0));
    for (int y = 0; y < 10; ++y) sprite.masks[0][size_t(y) * 10] = 1;
    // Only the left column (x = sx) is solid; Shapely says which of its points lie inside.
    struct Place {
        int sx, sy;
        std::vector<size_t> lines;
    };
    std::vector<Place> places;
    std::ostringstream q;
    size_t line = 0;
    for (int sx = int(b.minX) - 12; sx <= int(b.maxX) + 2; sx += 3)
        for (int sy = int(b.minY) - 12; sy <= int(b.maxY) + 2; sy += 5) {
            places.push_back({sx, sy, {}});
            if (sx >= int(b.minX) && sx <= int(b.maxX))
                for (int y = std::max(sy, int(b.minY)); y <= std::min(sy + 9, int(b.maxY)); ++y) {
                    q << "point " << sx << " " << y << "\n";
                    places.back().lines.push_back(line++);
                }
        }
    std::vector<std::string> answers = ShapelyAnswers(PolygonsText(b), q.str());
    ASSERT_EQ(answers.size(), line);
    int agreed = 0;
    for (const Place& p : places) {
        bool expected = false;
        for (size_t k : p.lines) expected |= answers[k] == "1";
        SpriteBox box{p.sx, p.sy, p.sx + 9, p.sy + 9};
        EXPECT_EQ(posed.state.CollideSprite(0, 100, 80, 1, 1, 0, &sprite, box, 0, float(p.sx), float(p.sy), 1, 1, 0),
                  expected)
            << p.sx << "," << p.sy;
        agreed += expected;
    }
    EXPECT_GT(agreed, 2);
}

// A skeleton scaled until its bounds cover millions of pixels each way: an ellipse or sprite test
// over them ends at once (a hang would keep the child past its alarm), and still tells the
// L-shaped box's arm from its notch.
TEST(SkeletonBounds, tests_over_huge_bounds_end)
{
    ChildResult run = RunInChild([] {
        alarm(60);
        constexpr float kScale = 20000;
        Posed posed(0, 0, kScale, kScale, 0);
        const std::vector<float>& p = posed.state.bounds.polygons.at(0);  // (0,0) (60,0) (60,20) (25,20) (25,50) (0,50)
        auto at = [&](size_t k) { return std::pair<double, double>(p[k * 2], p[k * 2 + 1]); };
        // Boxes 0.3 of the part's half width each way around a point deep inside it.
        auto around = [&](double fx, double fy, double half) {
            const auto [ax, ay] = at(0);
            const auto [bx, by] = at(1);  // along the frame's x: 60 units
            const auto [dx, dy] = at(5);  // along its y: 50 units
            const double x = ax + (bx - ax) * fx / 60 + (dx - ax) * fy / 50, y = ay + (by - ay) * fx / 60 + (dy - ay) * fy / 50;
            const double r = 0.3 * half * kScale;
            return SpriteBox{int32_t(x - r), int32_t(y - r), int32_t(x + r), int32_t(y + r)};
        };
        const SpriteBox arm = around(12.5, 35, 12.5), notch = around(42.5, 35, 15);
        CSprite sprite;
        sprite.width = sprite.height = 10;
        sprite.frameCount = 1;
        auto spriteOver = [&](const SpriteBox& b) {
            const float scale = float(b.right - b.left) / 10;
            return posed.state.CollideSprite(0, 0, 0, kScale, kScale, 0, &sprite, b, 0, float(b.left), float(b.top), scale, scale, 0);
        };
        printf("%d%d%d%d", int(posed.state.CollideEllipse(0, 0, 0, kScale, kScale, 0, arm)),
               int(posed.state.CollideEllipse(0, 0, 0, kScale, kScale, 0, notch)), int(spriteOver(arm)), int(spriteOver(notch)));
    });
    ASSERT_TRUE(run.exited) << (run.signal == SIGALRM ? "hang" : strsignal(run.signal));
    EXPECT_EQ(run.out, "1010");
}
