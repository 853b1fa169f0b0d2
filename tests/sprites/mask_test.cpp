// Precise collisions against masks made from frames Pillow drew: the expected answer at every
// world pixel comes from Pillow's own image of the mask (alpha > 0), resized by NEAREST, turned
// by 90 degrees or mirrored, placed where the instance puts its origin.
#include <cmath>
#include <limits>
#include "gamedata/gamedata_fixture.h"
#include "assets/bitmap32.h"
#include "assets/sprite.h"
#include "sprite_fixture.h"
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
    ASSERT_EQ(oracle.size(), 7u);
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
