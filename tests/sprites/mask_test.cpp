// Precise collisions against masks made from frames Pillow drew: the expected answer at every
// world pixel comes from Pillow's own image of the mask (alpha > 0), resized by NEAREST, turned
// by 90 degrees or mirrored, placed where the instance puts its origin.
#include <csignal>
#include <cmath>
#include <cstring>
#include <limits>
#include "gamedata/gamedata_fixture.h"
#include "assets/bitmap32.h"
#include "assets/sprite.h"
#include "sprite_fixture.h"
#include "support/child_process.h"
#include "support/python_oracle.h"

namespace {

// One placement of a sprite and the Pillow grid showing it: world pixel (px, py) is grid
// cell (px - x + offX, py - y + offY).
struct Placed {
    const char* what;
    int32_t sprite;
    const char* frame;
    const char* kind;
    int x, y;
    float xscale, yscale, angle;
    int offX, offY;

    const ArtGrid& Grid() const { return SpriteArt::Get().Grid(frame, kind); }
    bool Solid(int64_t px, int64_t py) const
    {
        int64_t gx = px - x + offX, gy = py - y + offY;
        return Grid().Inside(gx, gy) && Grid().At(int(gx), int(gy)) != 0;
    }
    // The instance's box: the grid's extent in the world.
    SpriteMaskPlacement At() const
    {
        int left = x - offX, top = y - offY;
        return {0, left, top, left + Grid().width - 1, top + Grid().height - 1, x, y, xscale, yscale, angle};
    }
};

// Blob: 24 x 20, origin 8, 9. The turned sprite has its origin at the bottom-left corner, where
// single-precision sines land on whole pixels.
const Placed kPlacements[] = {
    {"unscaled", SPR_BLOB, "blob", "mask", 40, 30, 1, 1, 0, 8, 9},
    {"scaled by 2", SPR_BLOB, "blob", "mask2", 40, 30, 2, 2, 0, 16, 18},
    {"mirrored", SPR_BLOB, "blob", "maskflip", 40, 30, -1, 1, 0, 24 - 1 - 8, 9},
    {"turned 90 degrees", SPR_ROT, "blob", "mask90", 40, 30, 1, 1, 90, 20, 23},
    {"bar unscaled", SPR_BAR, "bar", "mask", 33, 35, 1, 1, 0, 0, 0},
};

struct Masks : ::testing::Test {
    void SetUp() override
    {
        const SpriteArt& art = SpriteArt::Get();
        ASSERT_TRUE(art.ok) << "sprite_art.py did not run";
        game = LoadBytes(BuildGame(art.Description()));
        ASSERT_TRUE(game.Ok()) << game.error;
    }
    void TearDown() override { Sprite_Free(); }
    LoadedGame game;
};

TEST_F(Masks, game_data_masks_equal_pillow_alpha)
{
    const SpriteArt& art = SpriteArt::Get();
    struct Case {
        int32_t sprite;
        int mask;
        const char* frame;
    } cases[] = {{SPR_BLOB, 0, "blob"}, {SPR_BAR, 0, "bar"}, {SPR_ANIM, 0, "blob"}, {SPR_ANIM, 1, "ring"}};
    for (const Case& c : cases) {
        CSprite* s = Sprite_Get(c.sprite);
        ASSERT_NE(s, nullptr);
        const ArtGrid& g = art.Grid(c.frame, "mask");
        ASSERT_EQ(s->width, g.width);
        ASSERT_EQ(s->height, g.height);
        std::vector<uint8_t> expected(g.cells.begin(), g.cells.end());
        EXPECT_EQ(s->masks[size_t(c.mask)], expected) << c.sprite << " mask " << c.mask;
    }
    EXPECT_FALSE(Sprite_Get(SPR_PLAIN)->hasMasks);
}

TEST_F(Masks, point_tests_follow_the_placed_mask)
{
    for (const Placed& p : kPlacements) {
        SpriteMaskPlacement at = p.At();
        int mismatches = 0;
        for (int64_t py = at.top - 3; py <= at.bottom + 3; ++py)
            for (int64_t px = at.left - 3; px <= at.right + 3; ++px)
                if (Sprite_PointCollision(Sprite_Get(p.sprite), at, int32_t(px), int32_t(py)) != p.Solid(px, py)) {
                    if (++mismatches < 5) ADD_FAILURE() << p.what << " at " << px << "," << py;
                }
        EXPECT_EQ(mismatches, 0) << p.what;
    }
}

TEST_F(Masks, turning_by_90_degrees_sends_the_next_column_one_row_down)
{
    // With angle 90 the world pixel one step right of the origin is the frame pixel one row below it.
    SpriteMaskPlacement at{0, 0, 0, 100, 100, 50, 50, 1, 1, 90};
    CSprite* s = Sprite_Get(SPR_ANIM);
    const ArtGrid& g = SpriteArt::Get().Grid("blob", "mask");
    EXPECT_EQ(Sprite_PointCollision(s, at, 51, 50), g.At(12, 11) != 0);
    for (int dy = -5; dy <= 0; ++dy)
        for (int dx = -5; dx <= 0; ++dx)
            EXPECT_EQ(Sprite_PointCollision(s, at, 50 + dx, 50 + dy), g.At(12 - dy, 10 + dx) != 0) << dx << "," << dy;
}

TEST_F(Masks, rectangles_and_ellipses_hit_only_solid_pixels)
{
    uint32_t seed = 20;
    auto next = [&](int n) {
        seed = seed * 214013u + 2531011u;
        return int((seed >> 16) & 0x7FFF) % n;
    };
    for (const Placed& p : kPlacements) {
        SpriteMaskPlacement at = p.At();
        CSprite* s = Sprite_Get(p.sprite);
        int hits = 0, misses = 0;
        for (int k = 0; k < 300; ++k) {
            int x1 = at.left - 4 + next(at.right - at.left + 8), y1 = at.top - 4 + next(at.bottom - at.top + 8);
            int x2 = x1 + 2 + next(9), y2 = y1 + 2 + next(9);
            bool rect = false, ellipse = false;
            const int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
            const double rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
            for (int px = std::max(x1, at.left); px <= std::min(x2, at.right); ++px)
                for (int py = std::max(y1, at.top); py <= std::min(y2, at.bottom); ++py) {
                    if (!p.Solid(px, py)) continue;
                    rect = true;
                    double u = (px - cx) / rx, v = (py - cy) / ry;
                    if (u * u + v * v <= 1.0) ellipse = true;
                }
            (rect ? hits : misses)++;
            EXPECT_EQ(Sprite_RectangleCollision(s, at, x1, y1, x2, y2), rect) << p.what << " rect " << x1 << "," << y1 << " " << x2 << "," << y2;
            EXPECT_EQ(Sprite_EllipseCollision(s, at, x1, y1, x2, y2), ellipse) << p.what << " ellipse " << x1 << "," << y1;
        }
        EXPECT_GT(hits, 20) << p.what;
        EXPECT_GT(misses, 20) << p.what;
    }
}

TEST_F(Masks, lines_hit_solid_pixels_whichever_end_comes_first)
{
    CSprite* blob = Sprite_Get(SPR_BLOB);
    SpriteMaskPlacement at = kPlacements[0].At();  // frame pixel (fx, fy) is world (32 + fx, 21 + fy)
    struct Case {
        int x1, y1, x2, y2;
        bool hits;
    } cases[] = {
        {32 + 7, 21 + 9, 32 + 10, 21 + 10, false},  // inside the hole
        {32 + 7, 21 + 8, 32 + 10, 21 + 11, false},  // its diagonal
        {32 + 0, 21 + 0, 32 + 23, 21 + 19, true},   // across the ellipse
        {32 + 0, 21 + 0, 32 + 2, 21 + 15, false},   // down the empty left edge
        {32 + 5, 21 + 10, 32 + 20, 21 + 10, true},  // a row through the ellipse
        {32 + 8, 21 + 3, 32 + 8, 21 + 7, true},     // a column into the ellipse
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sprite_LineCollision(blob, at, c.x1, c.y1, c.x2, c.y2), c.hits) << c.x1 << "," << c.y1;
        EXPECT_EQ(Sprite_LineCollision(blob, at, c.x2, c.y2, c.x1, c.y1), c.hits) << "reversed " << c.x1 << "," << c.y1;
    }
    // A turned sprite takes every point of a slanted line through the transform.
    const Placed& turned = kPlacements[3];
    EXPECT_TRUE(Sprite_LineCollision(Sprite_Get(SPR_ROT), turned.At(), 20, 20, 40, 30));
}

TEST_F(Masks, sprites_meet_where_both_placed_masks_are_solid)
{
    const Placed& bar = kPlacements[4];
    for (const Placed& p : kPlacements) {
        if (p.sprite == SPR_BAR) continue;
        const SpriteMaskPlacement a = p.At();
        int meets = 0, apart = 0;
        for (int by = a.top - 6; by <= a.bottom + 1; ++by)
            for (int bx = a.left - 10; bx <= a.right + 1; ++bx) {
                Placed moved = bar;
                moved.x = bx;
                moved.y = by;
                const SpriteMaskPlacement b = moved.At();
                bool expected = false;
                for (int px = std::max(a.left, b.left); px <= std::min(a.right, b.right) && !expected; ++px)
                    for (int py = std::max(a.top, b.top); py <= std::min(a.bottom, b.bottom); ++py)
                        if (p.Solid(px, py) && moved.Solid(px, py)) {
                            expected = true;
                            break;
                        }
                (expected ? meets : apart)++;
                EXPECT_EQ(Sprite_SpriteCollision(Sprite_Get(p.sprite), a, Sprite_Get(SPR_BAR), b), expected)
                    << p.what << " with the bar at " << bx << "," << by;
                EXPECT_EQ(Sprite_SpriteCollision(Sprite_Get(SPR_BAR), b, Sprite_Get(p.sprite), a), expected)
                    << "the bar at " << bx << "," << by << " with " << p.what;
            }
        EXPECT_GT(meets, 50) << p.what;
        EXPECT_GT(apart, 50) << p.what;
    }
}

TEST_F(Masks, a_sprite_without_masks_is_its_whole_frame)
{
    CSprite* plain = Sprite_Get(SPR_PLAIN);
    SpriteMaskPlacement at{0, 0, 0, 23, 19, 0, 0, 1, 1, 0};
    EXPECT_TRUE(Sprite_PointCollision(plain, at, 0, 0));  // a transparent corner, but no mask to say so
    const Placed& bar = kPlacements[4];
    // Against the bar: only the frame rectangle of the plain sprite counts.
    SpriteMaskPlacement b{0, 23, 0, 32, 5, 23, 0, 1, 1, 0};
    EXPECT_TRUE(Sprite_SpriteCollision(plain, at, Sprite_Get(SPR_BAR), b));
    b = {0, 24, 0, 33, 5, 24, 0, 1, 1, 0};
    EXPECT_FALSE(Sprite_SpriteCollision(plain, at, Sprite_Get(SPR_BAR), b));
    (void)bar;
}

TEST_F(Masks, the_frame_picks_its_own_mask)
{
    CSprite* anim = Sprite_Get(SPR_ANIM);
    const ArtGrid& blob = SpriteArt::Get().Grid("blob", "mask");
    const ArtGrid& ring = SpriteArt::Get().Grid("ring", "mask");
    for (float image : {0.0f, 1.0f, 1.7f, 2.0f, -1.0f, 5.0f}) {
        int frame = int(std::floor(image));
        const ArtGrid& g = ((frame % 2) + 2) % 2 ? ring : blob;
        SpriteMaskPlacement at{image, 0, 0, 23, 19, 12, 10, 1, 1, 0};
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) ASSERT_EQ(Sprite_PointCollision(anim, at, x, y), g.At(x, y) != 0) << image;
    }
}

TEST_F(Masks, zero_and_non_finite_scales_give_defined_answers)
{
    CSprite* blob = Sprite_Get(SPR_BLOB);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float scale : {0.0f, -0.0f, nan}) {
        SpriteMaskPlacement at{0, 0, 0, 60, 60, 30, 30, scale, scale, 0};
        SpriteMaskPlacement turned = at;
        turned.angle = 45;
        for (const SpriteMaskPlacement& p : {at, turned}) {
            EXPECT_FALSE(Sprite_PointCollision(blob, p, 30, 30)) << scale;
            EXPECT_FALSE(Sprite_RectangleCollision(blob, p, 0, 0, 60, 60)) << scale;
            EXPECT_FALSE(Sprite_EllipseCollision(blob, p, 0, 0, 60, 60)) << scale;
            EXPECT_FALSE(Sprite_LineCollision(blob, p, 0, 1, 60, 59)) << scale;
            EXPECT_FALSE(Sprite_SpriteCollision(blob, p, blob, kPlacements[0].At())) << scale;
        }
    }
    // An infinite scale squeezes the world onto the origin's pixel (solid for the blob: 8, 9).
    SpriteMaskPlacement at{0, 0, 0, 60, 60, 30, 30, inf, inf, 0};
    EXPECT_EQ(Sprite_PointCollision(blob, at, 10, 50), SpriteArt::Get().Grid("blob", "mask").At(8, 9) != 0);
}

// ---- Placements covering many world pixels ------------------------------------------------------

// A placement at (x, y) whose box reaches `reach` pixels each way.
SpriteMaskPlacement Wide(int x, int y, int reach, float xscale, float yscale, float angle)
{
    return {0, x - reach, y - reach, x + reach, y + reach, x, y, xscale, yscale, angle};
}

// The same placement with its box cut down to the world pixels from (left, top) to (right,
// bottom): a test then looks at those pixels alone, mapping them as it maps them in the whole box.
SpriteMaskPlacement Only(SpriteMaskPlacement at, int left, int top, int right, int bottom)
{
    at.left = left;
    at.top = top;
    at.right = right;
    at.bottom = bottom;
    return at;
}

// Which world pixels of a placement's box a one-pixel rectangle test finds solid, with sums over
// rectangles of them.
struct SolidPixels {
    SpriteMaskPlacement at;
    int64_t width, height;
    std::vector<int64_t> sums;  // (width + 1) x (height + 1) prefix sums

    SolidPixels(CSprite* s, const SpriteMaskPlacement& placed) : at(placed)
    {
        width = int64_t(at.right) - at.left + 1;
        height = int64_t(at.bottom) - at.top + 1;
        sums.assign(size_t((width + 1) * (height + 1)), 0);
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x) {
                const int32_t px = int32_t(at.left + x), py = int32_t(at.top + y);
                const bool solid = Sprite_RectangleCollision(s, at, px, py, px, py);
                Sum(x + 1, y + 1) = Sum(x, y + 1) + Sum(x + 1, y) - Sum(x, y) + solid;
            }
    }
    int64_t& Sum(int64_t x, int64_t y) { return sums[size_t(y * (width + 1) + x)]; }
    bool At(int64_t px, int64_t py) { return Count(px, py, px, py) > 0; }
    int64_t Count(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
    {
        x1 = std::max<int64_t>(x1, at.left) - at.left;
        y1 = std::max<int64_t>(y1, at.top) - at.top;
        x2 = std::min<int64_t>(x2, at.right) - at.left;
        y2 = std::min<int64_t>(y2, at.bottom) - at.top;
        if (x1 > x2 || y1 > y2) return 0;
        return Sum(x2 + 1, y2 + 1) - Sum(x1, y2 + 1) - Sum(x2 + 1, y1) + Sum(x1, y1);
    }
};

// Tests over many world pixels look for solid pixels by parts of the area (or of the line):
// they must still answer as a walk over every pixel does, which here is the answer of the
// same test asked about each pixel alone.
TEST_F(Masks, tests_over_many_pixels_answer_as_each_pixel_does)
{
    CSprite* blob = Sprite_Get(SPR_BLOB);
    CSprite* anim = Sprite_Get(SPR_ANIM);  // image 1: the ring, mostly clear
    struct Area {
        CSprite* sprite;
        SpriteMaskPlacement at;
    } areas[] = {
        {blob, Wide(500, 400, 530, 24, 24, 0)},            // cells of 24 x 24 pixels
        {blob, Wide(-300, 200, 560, 23.7f, -25.3f, 0)},    // mirrored, uneven cells
        {blob, Wide(100, -90, 520, 21, 17, 30)},           // turned
        {blob, Wide(0, 0, 400, 16, 16, 90)},
        {anim, Wide(0, 0, 500, 19, 23, 45)},
        {anim, Wide(0, 0, 500, -22, 18, 160)},
        {blob, Wide(40, 30, 150, 1, 1, 0)},                // at scale 1, in a box far larger than its frame
    };
    for (Area& area : areas) area.at.imageIndex = area.sprite == anim ? 1 : 0;
    uint32_t seed = 7;
    auto next = [&](int64_t n) {
        seed = seed * 1664525u + 1013904223u;
        return int64_t(seed >> 8) % n;
    };
    int ellipseHits = 0, ellipseMisses = 0;
    for (const auto& [sprite, at] : areas) {
        SolidPixels solid(sprite, at);
        const std::string what = std::to_string(at.xscale) + " turned " + std::to_string(at.angle);
        int hits = 0, misses = 0;
        for (int k = 0; k < 300; ++k) {
            // Anything from a sliver to the whole box, and some reaching past it.
            const int64_t w = 1 + next(k % 3 == 0 ? 2 * solid.width : solid.width / 4);
            const int64_t h = k % 5 == 0 ? 1 + next(3) : 1 + next(k % 3 == 0 ? 2 * solid.height : solid.height / 4);
            const int32_t x1 = int32_t(at.left - w / 2 + next(solid.width)), y1 = int32_t(at.top - h / 2 + next(solid.height));
            const int32_t x2 = int32_t(x1 + w), y2 = int32_t(y1 + h);
            const bool expected = solid.Count(x1, y1, x2, y2) > 0;
            (expected ? hits : misses)++;
            ASSERT_EQ(Sprite_RectangleCollision(sprite, at, x1, y1, x2, y2), expected)
                << what << " rectangle " << x1 << "," << y1 << " " << x2 << "," << y2;
        }
        EXPECT_GT(hits, 30) << what;
        EXPECT_GT(misses, 30) << what;

        // Ellipses: a pixel counts when solid and inside, by the test's own arithmetic.
        for (int k = 0; k < 40; ++k) {
            const int64_t w = 2 + next(solid.width / 2), h = 2 + next(solid.height / 2);
            const int32_t x1 = int32_t(at.left + next(solid.width) - w / 2), y1 = int32_t(at.top + next(solid.height) - h / 2);
            const int32_t x2 = int32_t(x1 + w), y2 = int32_t(y1 + h);
            const float cx = float((int64_t(x1) + x2) / 2), rx = float((int64_t(x2) - x1) / 2);
            const float cy = float((int64_t(y1) + y2) / 2), ry = float((int64_t(y2) - y1) / 2);
            bool expected = false;
            for (int64_t py = std::max(y1, at.top); py <= std::min(y2, at.bottom) && !expected; ++py)
                for (int64_t px = std::max(x1, at.left); px <= std::min(x2, at.right); ++px) {
                    const double u = double((float(px) - cx) / rx), v = double((float(py) - cy) / ry);
                    if (u * u + v * v <= 1.0 && solid.At(px, py)) {
                        expected = true;
                        break;
                    }
                }
            (expected ? ellipseHits : ellipseMisses)++;
            ASSERT_EQ(Sprite_EllipseCollision(sprite, at, x1, y1, x2, y2), expected)
                << what << " ellipse " << x1 << "," << y1 << " " << x2 << "," << y2;
        }
    }
    EXPECT_GT(ellipseHits, 30);
    EXPECT_GT(ellipseMisses, 30);

    // Lines longer than the walk's stretch, through sprites that are not turned (each point's
    // frame pixel then moves one way along the line); a line's point at p is the one the test
    // takes when the box holds p alone.
    struct Lined {
        SpriteMaskPlacement at;
        int64_t focus;  // how far from the sprite's position the lines' middles lie
    } lined[] = {
        {Wide(0, 0, 4500, 200, 200, 0), 4500},
        {Wide(1000, -500, 4800, 150, -230, 0), 4800},
        {Wide(40, 30, 6000, 1, 1, 0), 30},
    };
    for (const auto& [at, focus] : lined) {
        int hits = 0, misses = 0;
        for (int k = 0; k < 60; ++k) {
            const bool shallow = k % 2 == 0;
            const int64_t along = 4200 + next(2 * (at.right - at.left) - 4200), across = next(along);
            int32_t x1 = int32_t(at.x - focus + next(2 * focus)) - int32_t((shallow ? along : across) / 2);
            int32_t y1 = int32_t(at.y - focus + next(2 * focus)) - int32_t((shallow ? across : along) / 2);
            int32_t x2 = x1 + int32_t(shallow ? along : across), y2 = y1 + int32_t(shallow ? across : along);
            if (k % 3 == 0) std::swap(y1, y2);
            if (x1 == x2 || y1 == y2) continue;
            bool expected = false;
            const int64_t from = shallow ? std::max(std::min(x1, x2), at.left) : std::max(std::min(y1, y2), at.top);
            const int64_t to = shallow ? std::min(std::max(x1, x2), at.right) : std::min(std::max(y1, y2), at.bottom);
            for (int64_t p = from; p <= to && !expected; ++p) {
                const int32_t q = int32_t(p);
                expected = Sprite_LineCollision(blob, shallow ? Only(at, q, at.top, q, at.bottom) : Only(at, at.left, q, at.right, q),
                                                x1, y1, x2, y2);
            }
            (expected ? hits : misses)++;
            ASSERT_EQ(Sprite_LineCollision(blob, at, x1, y1, x2, y2), expected)
                << at.xscale << " line " << x1 << "," << y1 << " " << x2 << "," << y2;
        }
        EXPECT_GT(hits, 10) << at.xscale;
        EXPECT_GT(misses, 5) << at.xscale;
    }

    // Two sprites: every pixel where the boxes meet, each alone.
    struct Pair {
        SpriteMaskPlacement a, b;
        float image;
    } pairs[] = {
        {Wide(0, 0, 300, 12, 12, 0), Wide(0, 0, 300, -7.5f, 9, 0), 1},       // by reciprocal scales
        {Wide(0, 0, 280, 12, 12, 30), Wide(0, 0, 300, 9, 13, 0), 1},        // one of them turned
        {Wide(0, 0, 280, 11, 11, 45), Wide(0, 0, 260, 10, 10, 200), 0},
        {Wide(0, 0, 200, 1, 1, 0), Wide(0, 0, 200, 1, 1, 0), 0},            // by offsets
    };
    int meets = 0, apart = 0;
    for (const Pair& pair : pairs) {
        for (int k = 0; k < 12; ++k) {
            SpriteMaskPlacement a = pair.a, b = pair.b;
            b.imageIndex = pair.image;
            const int dx = int(next(2 * (a.right - a.left) / 3)) - (a.right - a.left) / 3;
            const int dy = int(next(2 * (a.bottom - a.top) / 3)) - (a.bottom - a.top) / 3;
            b.x += dx, b.left += dx, b.right += dx;
            b.y += dy, b.top += dy, b.bottom += dy;
            bool expected = false;
            for (int64_t py = std::max(a.top, b.top); py <= std::min(a.bottom, b.bottom) && !expected; ++py)
                for (int64_t px = std::max(a.left, b.left); px <= std::min(a.right, b.right); ++px) {
                    const int32_t qx = int32_t(px), qy = int32_t(py);
                    if (Sprite_SpriteCollision(blob, Only(a, qx, qy, qx, qy), anim, b)) {
                        expected = true;
                        break;
                    }
                }
            (expected ? meets : apart)++;
            ASSERT_EQ(Sprite_SpriteCollision(blob, a, anim, b), expected) << a.angle << " with " << b.angle << " at " << dx << "," << dy;
            ASSERT_EQ(Sprite_SpriteCollision(anim, b, blob, a), expected) << "reversed, at " << dx << "," << dy;
        }
    }
    EXPECT_GT(meets, 10);
    EXPECT_GT(apart, 3);
}

// Sprites scaled until a frame pixel covers thousands of world pixels, or boxes spanning the
// whole 32-bit plane: each test ends at once (a hang would keep the child past its alarm).
TEST_F(Masks, tests_of_huge_placements_end)
{
    ChildResult run = RunInChild([] {
        alarm(60);
        CSprite* blob = Sprite_Get(SPR_BLOB);
        CSprite* bar = Sprite_Get(SPR_BAR);
        constexpr int kCell = 20000;
        const SpriteMaskPlacement at = Wide(0, 0, 20 * kCell, kCell, kCell, 0);
        const SpriteMaskPlacement turned = Wide(0, 0, 20 * kCell, kCell, kCell, 30);
        // Frame pixel (fx, fy) of the unturned blob covers world x from (fx - 8) * kCell, y from (fy - 9) * kCell.
        auto cell = [](int f, int origin) { return (f - origin) * kCell; };
        const int holeLeft = cell(7, 8) + 10, holeTop = cell(8, 9) + 10, holeRight = cell(11, 8) - 10, holeBottom = cell(12, 9) - 10;
        const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
        const SpriteMaskPlacement everywhere{0, lo, lo, hi, hi, 0, 0, 1e18f, 1e18f, 0};
        SpriteMaskPlacement inCorner = Wide(cell(0, 8) + kCell / 2, cell(0, 9) + kCell / 2, 20000, 1000, 1000, 0);
        const bool answers[] = {
            Sprite_RectangleCollision(blob, at, at.left, at.top, at.right, at.bottom),
            Sprite_RectangleCollision(blob, at, holeLeft, holeTop, holeRight, holeBottom),
            Sprite_RectangleCollision(blob, turned, turned.left, turned.top, turned.right, turned.bottom),
            Sprite_EllipseCollision(blob, at, holeLeft, holeTop, holeRight, holeBottom),
            Sprite_EllipseCollision(blob, turned, turned.left, turned.top, turned.right, turned.bottom),
            Sprite_LineCollision(blob, at, holeLeft, holeTop, holeRight, holeBottom),
            Sprite_LineCollision(blob, at, at.left, at.top + 1, at.right, at.bottom),
            Sprite_LineCollision(blob, turned, turned.left, turned.top + 1, turned.right, turned.bottom),
            Sprite_SpriteCollision(blob, at, blob, turned),
            Sprite_SpriteCollision(blob, at, bar, inCorner),
            Sprite_SpriteCollision(blob, turned, blob, Wide(0, 0, 20 * kCell, 0.75f * kCell, 0.75f * kCell, 45)),
            Sprite_RectangleCollision(blob, everywhere, lo, lo, hi, hi),
            Sprite_LineCollision(blob, everywhere, lo, lo + 1, hi, hi),
            Sprite_SpriteCollision(blob, everywhere, blob, everywhere),
        };
        for (bool answer : answers) printf("%d", int(answer));
    });
    ASSERT_TRUE(run.exited) << (run.signal == SIGALRM ? "hang" : strsignal(run.signal));
    // The frame's own pixel 0,0 is clear, as is every pixel of the hole; a scale of 1e18 lands
    // the whole plane on the origin's pixel 8,9, in the hole.
    EXPECT_EQ(run.out, "10101011101000");
}

// ---- Masks built from run-time frames ---------------------------------------------------------

CBitmap32* BitmapOf(const ArtGrid& rgba)
{
    auto* b = new CBitmap32();
    b->valid = true;
    b->width = rgba.width;
    b->height = rgba.height;
    for (uint32_t rgbaPixel : rgba.cells)  // 0xRRGGBBAA to 0xAARRGGBB
        b->pixels.push_back((rgbaPixel & 0xFF) << 24 | rgbaPixel >> 8);
    return b;
}

struct RuntimeMasks : Masks {
    CSprite* Make()
    {
        auto* s = new CSprite();
        s->width = 24;
        s->height = 20;
        s->frameCount = 2;
        s->frameBitmaps = {BitmapOf(SpriteArt::Get().Grid("blob", "rgba")), BitmapOf(SpriteArt::Get().Grid("ring", "rgba"))};
        s->bboxRight = 23;
        s->bboxBottom = 19;
        Sprite_Add(s);
        return s;
    }
};

// Masks numpy makes from Pillow's pixels, one line of 0/1 each.
std::vector<std::string> OracleMasks()
{
    return Python_Run(R"(
import numpy as np
from PIL import Image
d = ")" + SpriteArt::Get().dir + R"("
blob = np.array(Image.open(d + "/blob.png").convert("RGBA"))[:, :, 3].astype(int)
ring = np.array(Image.open(d + "/ring.png").convert("RGBA"))[:, :, 3].astype(int)
y, x = np.mgrid[0:20, 0:24]
def emit(m): print("".join("1" if v else "0" for v in m.flatten()))
inbox = (x <= 9) & (y <= 9)
emit(blob > 0)
emit(blob > 127)
emit((x >= 2) & (x <= 12) & (y >= 3) & (y <= 9))
emit(inbox & (((x - 4) / 4.5) ** 2 + ((y - 4) / 4.5) ** 2 < 1))
emit(inbox & (abs(x - 4) / 4.5 + abs(y - 4) / 4.5 < 1))
emit((ring > 0) | (blob > 0))
emit(ring > 0)
emit(x < 0)
)");
}

std::string Bits(const std::vector<uint8_t>& mask)
{
    std::string s;
    for (uint8_t v : mask) s += v ? '1' : '0';
    return s;
}

TEST_F(RuntimeMasks, collision_mask_kinds_match_numpy)
{
    const std::vector<std::string> oracle = OracleMasks();
    ASSERT_EQ(oracle.size(), 8u);
    struct Case {
        const char* what;
        bool separate;
        int mode;
        SpriteBox box;
        int kind;
        uint32_t tolerance;
        size_t mask0, mask1;
    } cases[] = {
        {"precise", true, 0, {}, 0, 0, 0, 6},
        {"precise, alpha above 127", true, 1, {}, 0, 127, 1, 1000},
        {"rectangle", true, 2, {2, 3, 12, 9}, 1, 0, 2, 2},
        {"ellipse", true, 2, {0, 0, 9, 9}, 2, 0, 3, 3},
        {"diamond", true, 2, {-5, -5, 9, 9}, 3, 0, 4, 4},
        {"joined precise", false, 0, {}, 0, 0, 0, 5},
        // Only kinds 1 to 3 draw a shape into the box: the others leave the masks empty.
        {"kind above 3", true, 0, {}, 4, 0, 7, 7},
        {"negative kind", true, 0, {}, -1, 0, 7, 7},
    };
    for (const Case& c : cases) {
        CSprite* s = Make();
        s->CreateCollisionMask(c.separate, c.mode, c.box, c.kind, c.tolerance);
        ASSERT_EQ(s->masks.size(), 2u) << c.what;
        EXPECT_TRUE(s->hasMasks);
        EXPECT_EQ(Bits(s->masks[0]), oracle[c.mask0]) << c.what;
        if (c.mask1 < oracle.size()) {
            EXPECT_EQ(Bits(s->masks[1]), oracle[c.mask1]) << c.what << " frame 1";
        }
    }
}

TEST_F(RuntimeMasks, precise_switch_and_shared_frames)
{
    CSprite* s = Make();
    s->CreateMasks();
    ASSERT_TRUE(s->hasMasks);
    EXPECT_EQ(Bits(s->masks[1]), OracleMasks()[6]);
    s->SetPrecise(false);
    EXPECT_FALSE(s->hasMasks);
    s->transparent = false;
    s->SetPrecise(true);
    EXPECT_FALSE(s->hasMasks);

    // Game-data frames live on the texture pages: no frame bitmaps to build from.
    CSprite* shared = Sprite_Get(SPR_BLOB);
    shared->CreateCollisionMask(true, 0, {}, 1, 0);
    EXPECT_FALSE(shared->hasMasks);
    EXPECT_TRUE(shared->masks.empty());
}

// A sprite record of zero width or height can still carry masks (each of no bytes): its frame
// has no pixel for a point to land on, so no precise test meets it, whatever the placement
// (a turned one has a box of some pixels around its origin).
TEST_F(RuntimeMasks, masks_of_a_frame_without_pixels_meet_nothing)
{
    const struct {
        int32_t width, height;
    } sizes[] = {{0, 0}, {6, 0}, {0, 4}};
    CSprite* bar = Sprite_Get(SPR_BAR);
    for (const auto& size : sizes) {
        auto* s = new CSprite();
        s->width = size.width;
        s->height = size.height;
        s->frameCount = 1;
        s->masks.assign(1, std::vector<uint8_t>(size_t(size.width) * size_t(size.height), 0));
        s->hasMasks = true;
        Sprite_Add(s);
        for (float angle : {0.0f, 30.0f, 90.0f}) {
            const SpriteMaskPlacement at = Wide(20, 20, 6, 2, 2, angle);
            const std::string what = std::to_string(size.width) + "x" + std::to_string(size.height) + " turned " + std::to_string(angle);
            for (int32_t py = at.top; py <= at.bottom; ++py)
                for (int32_t px = at.left; px <= at.right; ++px)
                    ASSERT_FALSE(Sprite_PointCollision(s, at, px, py)) << what << " at " << px << "," << py;
            EXPECT_FALSE(Sprite_RectangleCollision(s, at, 0, 0, 40, 40)) << what;
            EXPECT_FALSE(Sprite_EllipseCollision(s, at, 0, 0, 40, 40)) << what;
            EXPECT_FALSE(Sprite_LineCollision(s, at, 0, 1, 40, 39)) << what;
            EXPECT_FALSE(Sprite_SpriteCollision(s, at, bar, Wide(20, 20, 10, 1, 1, 0))) << what;
        }
    }
}

TEST_F(RuntimeMasks, runs_fill_masks_and_stop_at_the_end)
{
    CSprite* s = Make();
    const uint8_t first[] = {0x80 | 3, 5, 0x80 | 127, 0x80 | 127, 0x80 | 127, 0x80 | 127};  // 4 solid, 6 empty, then the rest
    const uint8_t* runs[] = {first};
    const int32_t lengths[] = {6};
    s->SetMasksFromRuns(runs, lengths, 1);
    ASSERT_EQ(s->masks.size(), 1u);
    std::string expected = "1111" + std::string(6, '0') + std::string(24 * 20 - 10, '1');
    EXPECT_EQ(Bits(s->masks[0]), expected);
}

}  // namespace
