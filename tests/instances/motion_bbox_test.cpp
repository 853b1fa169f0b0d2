// Speed and direction coupling, friction, alarms, and the bounding box and hit tests of one
// instance (bare records, no game needed).
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>
#include "sprite_fixture.h"
#include "world/instance.h"
#include "world/instance_collision.h"
#include "world/motion.h"

namespace {

// One bare instance per test, with no registry and no room. The tests either call the motion and
// collision functions or write the fields directly, then look at the fields; code that writes
// box-related fields directly has to raise bboxDirty itself. The fixture member is destroyed after
// TearDown, so the sprites are freed while the instance still exists.
struct Bare : ::testing::Test {
    std::unique_ptr<CInstance> self = std::make_unique<CInstance>(100001, 0, 0);
    void TearDown() override { Sprite_Free(); }
};

TEST_F(Bare, hspeed_and_vspeed_give_speed_and_direction)
{
    // y grows downward while angles grow counterclockwise, so a vspeed of -4 points up and gives
    // 53.13 degrees, and +4 gives 360 - 53.13 = 306.87.
    struct Case { float h, v, speed, direction; } cases[] = {
        {3, -4, 5, 53.130104f},
        {3, 4, 5, 306.8699f},
        {0, 2, 2, 270},
        {0, -2, 2, 90},
        {-1, 0, 1, 180},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A new instance per case, so that no direction or speed is carried over from the case
        // before.
        self = std::make_unique<CInstance>(100001, 0, 0);
        Instance_SetHSpeed(self.get(), c.h);
        Instance_SetVSpeed(self.get(), c.v);
        EXPECT_FLOAT_EQ(self->speed, c.speed) << c.h << "," << c.v;
        EXPECT_NEAR(self->direction, c.direction, 1e-3) << c.h << "," << c.v;
        // Compared exactly: the components must stay as given, not be recomputed from the rounded
        // speed and angle.
        EXPECT_EQ(self->hspeed, c.h);
        EXPECT_EQ(self->vspeed, c.v);
    }
}

// Components whose squares pass the float range still give their speed, and a turn after them
// keeps it; only a speed that is itself past the range is infinite.
TEST_F(Bare, huge_hspeed_and_vspeed_give_a_finite_speed_that_a_turn_keeps)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The largest float is about 3.4e38, so squaring 1e20 in float already overflows. The case
    // (3e38, 3e38) has a true length of about 4.2e38, which is why infinity is right there.
    struct Case { float h, v, speed; } cases[] = {
        {1e20f, 0, 1e20f},
        {0, -3e38f, 3e38f},
        {3e19f, 4e19f, 5e19f},
        {-3e30f, -4e30f, 5e30f},
        {3e38f, 3e38f, inf},
        {inf, 1, inf},
    };
    for (const Case& c : cases) {
        self = std::make_unique<CInstance>(100001, 0, 0);
        Instance_SetHSpeed(self.get(), c.h);
        Instance_SetVSpeed(self.get(), c.v);
        EXPECT_FLOAT_EQ(self->speed, c.speed) << c.h << "," << c.v;
        // Infinity times a zero cosine is NaN, so a turn has no meaningful components to compare.
        if (std::isinf(c.speed)) continue;
        // 90 degrees is straight up, so the whole speed lands in vspeed with a minus sign.
        Instance_SetDirection(self.get(), 90);
        EXPECT_FLOAT_EQ(self->vspeed, -c.speed) << c.h << "," << c.v;
        EXPECT_TRUE(std::isfinite(self->hspeed)) << c.h << "," << c.v << ": " << self->hspeed;
    }
}

TEST_F(Bare, direction_wraps_once_and_speed_follows)
{
    // The stored angle is the remainder by 360, raised by 360 when negative: -720.5 leaves -0.5
    // and becomes 359.5. Repeated subtraction could not reduce 1e30, because a float that large
    // does not change when 360 is taken off. An infinite angle has no remainder and is stored as
    // 0.
    struct Case { float given, stored; } cases[] = {
        {-90, 270}, {720, 0}, {360, 0}, {450, 90}, {-720.5f, 359.5f}, {1e30f, std::fmod(1e30f, 360.0f)},
        {std::numeric_limits<float>::infinity(), 0}, {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases) {
        Instance_SetDirection(self.get(), c.given);
        EXPECT_FLOAT_EQ(self->direction, c.stored) << c.given;
        EXPECT_GE(self->direction, 0.0f);
        // The range is half open, so 360 and 720 have to come out as 0.
        EXPECT_LT(self->direction, 360.0f);
    }
    Instance_SetSpeed(self.get(), 2);
    Instance_SetDirection(self.get(), 90);
    // In float the cosine of 90 degrees is not exactly zero. Without the snap, an instance moving
    // straight up would drift sideways.
    EXPECT_EQ(self->hspeed, 0.0f) << "snapped from a tiny cosine";
    EXPECT_EQ(self->vspeed, -2.0f);
}

TEST_F(Bare, setting_speed_to_itself_leaves_the_components_but_direction_recomputes)
{
    Instance_SetSpeed(self.get(), 4);
    Instance_SetDirection(self.get(), 0);
    self->hspeed = 99;   // out of step on purpose
    // Setting an equal speed returns without touching the components, so the 99 survives.
    Instance_SetSpeed(self.get(), 4);
    EXPECT_EQ(self->hspeed, 99.0f);
    // The direction is unchanged too, yet this setter recomputes: 4 * cos 0 = 4. A shortcut for
    // equal directions would change this.
    Instance_SetDirection(self.get(), 0);
    EXPECT_EQ(self->hspeed, 4.0f);
}

TEST_F(Bare, friction_stops_instead_of_reversing_and_gravity_adds_motion)
{
    // The friction of 1 exceeds the speed of 0.5, and plain subtraction would give -0.5, a
    // reversal. The speed stops at 0 instead and takes both components with it.
    Instance_SetSpeed(self.get(), 0.5f);
    self->friction = 1;
    Instance_ApplyFriction(self.get());
    EXPECT_EQ(self->speed, 0.0f);
    EXPECT_EQ(self->hspeed, 0.0f);
    EXPECT_EQ(self->vspeed, 0.0f);

    Instance_SetSpeed(self.get(), 3);
    // Friction is still 1, so 3 becomes 2, and the components must follow the new speed.
    Instance_ApplyFriction(self.get());
    EXPECT_FLOAT_EQ(self->speed, 2);
    EXPECT_FLOAT_EQ(self->hspeed, 2);

    // With friction off and the speed back at 0, whatever motion appears comes from gravity alone.
    self->friction = 0;
    self->gravity = 1;   // gravity_direction 270: down
    Instance_SetSpeed(self.get(), 0);
    Instance_ApplyFriction(self.get());
    EXPECT_FLOAT_EQ(self->vspeed, 1);
    // The direction is worked out again from the components once gravity has been added.
    EXPECT_FLOAT_EQ(self->direction, 270);
}

TEST_F(Bare, construction_with_no_object_keeps_the_defaults)
{
    // This constructor takes the position first and the id third, unlike the three-argument one,
    // which starts with the id.
    CInstance made(3, 4, 100007, -1, true);
    EXPECT_EQ(made.objectIndex, 0) << "-1 is stored as 0";
    // Since a missing object is stored as index 0, the index alone cannot tell it from object 0;
    // the null pointer can.
    EXPECT_EQ(made.object, nullptr);
    EXPECT_EQ(made.xprevious, 3.0f);
    EXPECT_EQ(made.ystart, 4.0f);
    EXPECT_EQ(made.id, 100007);
    EXPECT_EQ(made.mouseOverState, 2);
    EXPECT_EQ(made.gravityDirection, 270.0f);
    EXPECT_EQ(made.creationSerial, EventPassSerial);
    EXPECT_EQ(made.objectKind, ZLOBJECT_INSTANCE);
    EXPECT_GE(made.tableIndex, 0) << "entered in the script-object slot table";
}

TEST_F(Bare, alarms_outside_the_twelve_are_ignored)
{
    Instance_SetAlarm(self.get(), 11, 5);
    Instance_SetAlarm(self.get(), 12, 7);
    Instance_SetAlarm(self.get(), -1, 7);
    EXPECT_EQ(Instance_GetAlarm(self.get(), 11), 5);
    // Reading outside 0..11 answers -1, the same value an alarm that was never set holds.
    EXPECT_EQ(Instance_GetAlarm(self.get(), 12), -1);
    EXPECT_EQ(Instance_GetAlarm(self.get(), -1), -1);
    // The ignored writes must not have landed in a neighbouring alarm either.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(self->alarm[i], -1);
}

// The right and bottom sides are inclusive, so a box 32 wide that starts at 84 ends at 115.
void ExpectBox(const CInstance* instance, int32_t l, int32_t t, int32_t r, int32_t b)
{
    EXPECT_EQ(instance->bboxLeft, l);
    EXPECT_EQ(instance->bboxTop, t);
    EXPECT_EQ(instance->bboxRight, r);
    EXPECT_EQ(instance->bboxBottom, b);
}

TEST_F(Bare, bounding_box_from_sprite_position_scale_and_angle)
{
    int32_t square = AddSprite(32, 32, 16, 16);
    int32_t wide = AddSprite(32, 16, 0, 0);
    // Each edge is rounded first, and only then is 1 taken off the far one. With y 99.5 the edges
    // are 83.5 and 115.5; to even they give 84 and 116, so the box is 84..115. Taking 1 off before
    // rounding would give 114. Scaling goes about the origin: at x scale 2 the left is 100 - 32 =
    // 68 and the right 100 + 32 - 1 = 131. At 90 degrees the wide sprite stands up above its
    // origin, from 28 to 59.
    struct Case { int32_t sprite; float x, y, xs, ys, angle; int l, t, r, b; } cases[] = {
        {square, 100, 100, 1, 1, 0, 84, 84, 115, 115},
        {square, 100, 100, -1, 1, 0, 84, 84, 115, 115},
        {square, 100, 100, 2, 0.5f, 0, 68, 92, 131, 107},
        {square, 100.5f, 99.5f, 1, 1, 0, 84, 84, 115, 115},   // ties to even
        {wide, 50, 60, 1, 1, 90, 50, 28, 65, 59},
        {wide, 50, 60, 1, 1, 180, 18, 44, 49, 59},
    };
    for (const Case& c : cases) {
        self->spriteIndex = c.sprite;
        self->x = c.x;
        self->y = c.y;
        self->imageXScale = c.xs;
        self->imageYScale = c.ys;
        self->imageAngle = c.angle;
        // The fields are written directly, past the setters that would mark the box, so it has to
        // be marked here or the old box would stay.
        self->bboxDirty = true;
        Instance_UpdateBoundingBox(self.get());
        SCOPED_TRACE(testing::Message() << c.x << " angle " << c.angle << " xs " << c.xs);
        ExpectBox(self.get(), c.l, c.t, c.r, c.b);
        EXPECT_FALSE(self->bboxDirty);
    }
}

TEST_F(Bare, sprite_boxes_and_origins_at_the_ends_of_the_32_bit_range_give_saturated_boxes)
{
    constexpr int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // The cases edit the sprite record through this pointer. The instance stays at (0, 0) with
    // scale 1, so its box comes from the sprite and the angle alone.
    CSprite* sprite = Sprite_Get(self->spriteIndex = AddSprite(4, 4, 0, 0));
    // The far edge saturates before 1 is taken off, which is why the second case ends at hi - 1.
    // At 45 degrees the side 2^31 projects to about 1518500250, and the nearest float is
    // 1518500224: that is the top with a minus sign, and the bottom is one less at 1518500223.
    struct Case { int32_t left, top, right, bottom, ox, oy; float angle; int32_t l, t, r, b; } cases[] = {
        {lo, lo, lo, lo, 1, 1, 0, lo, lo, lo, lo},                // one column and row left of the origin
        {0, 0, hi, hi, 0, 0, 0, 0, 0, hi - 1, hi - 1},            // from the origin to the far edge
        {0, 0, hi, hi, 0, 0, 45, 0, -1518500224, hi - 1, 1518500223},
    };
    for (const Case& c : cases) {
        sprite->bboxLeft = c.left;
        sprite->bboxTop = c.top;
        sprite->bboxRight = c.right;
        sprite->bboxBottom = c.bottom;
        sprite->xOrigin = c.ox;
        sprite->yOrigin = c.oy;
        self->imageAngle = c.angle;
        self->bboxDirty = true;
        Instance_UpdateBoundingBox(self.get());
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " to " << c.right << "," << c.bottom << " angle "
                                        << c.angle);
        ExpectBox(self.get(), c.l, c.t, c.r, c.b);
    }
}

TEST_F(Bare, setters_that_move_the_box_mark_it_and_the_mask_wins_over_the_sprite)
{
    int32_t square = AddSprite(32, 32, 16, 16);
    int32_t small = AddSprite(4, 4, 0, 0, 1, true);
    Instance_SetSprite(self.get(), square);
    Instance_SetPosition(self.get(), 100, 100);
    Instance_UpdateBoundingBox(self.get());
    // The setter only marks the box; the sides stay stale until the update below.
    Instance_SetPosition(self.get(), 200, 100);
    EXPECT_TRUE(self->bboxDirty);
    Instance_UpdateBoundingBox(self.get());
    EXPECT_EQ(self->bboxLeft, 184);
    // The sprite stays the 32-pixel square, but the box now comes from the 4-pixel mask with
    // origin 0, hence 200..203. The precise flag follows the mask as well.
    Instance_SetMask(self.get(), small);
    Instance_UpdateBoundingBox(self.get());
    EXPECT_EQ(self->bboxLeft, 200);
    EXPECT_EQ(self->bboxRight, 203);
    EXPECT_TRUE(self->precise);
}

TEST_F(Bare, point_and_shape_tests_at_the_box_edges)
{
    self->spriteIndex = AddSprite(32, 32, 16, 16);
    Instance_SetPosition(self.get(), 100, 100);
    // The inclusive sides 84..115 cover the real range from 84 up to but not including 116, so
    // 115.9 hits and 116 misses.
    struct Case { float x, y; bool hit; } points[] = {
        {84, 84, true}, {115.9f, 115.9f, true}, {116, 100, false}, {100, 116, false}, {83.9f, 100, false},
    };
    for (const Case& c : points) EXPECT_EQ(Instance_CollisionPoint(self.get(), c.x, c.y, false), c.hit) << c.x << "," << c.y;

    // Only the corner (84, 84) is shared, and that is enough.
    EXPECT_TRUE(Instance_CollisionRectangle(self.get(), 0, 0, 84, 84, false));
    EXPECT_FALSE(Instance_CollisionRectangle(self.get(), 116, 0, 200, 200, false));
    EXPECT_TRUE(Instance_CollisionLine(self.get(), 0, 0, 200, 200, false));
    EXPECT_FALSE(Instance_CollisionLine(self.get(), 0, 50, 200, 60, false)) << "passes above the box";
    EXPECT_TRUE(Instance_CollisionLine(self.get(), 200, 120, 0, 80, false)) << "crosses, given right to left";
    // The ellipse inscribed in (60,60)-(90,90) misses the box corner (84,84) region's inside.
    EXPECT_FALSE(Instance_CollisionEllipse(self.get(), 60, 60, 86, 86, false));
    // The centre (85, 85) lies in the box itself. In the miss above, the centre is (73, 73) with
    // half-axes 13, and the box corner is 11 away on each axis: 121 + 121 = 242 is more than 169.
    EXPECT_TRUE(Instance_CollisionEllipse(self.get(), 60, 60, 110, 110, false));
    // A zero-width ellipse is the rectangle test.
    EXPECT_TRUE(Instance_CollisionEllipse(self.get(), 90, 0, 90, 200, false));

    // The box still covers these places; the destroyed flag alone must rule out the hit.
    self->destroyed = true;
    EXPECT_FALSE(Instance_CollisionPoint(self.get(), 100, 100, false));
    EXPECT_FALSE(Instance_CollisionRectangle(self.get(), 0, 0, 200, 200, false));
}

// A NaN coordinate places a point or shape nowhere: it is never inside a box, whichever corner
// holds it.
TEST_F(Bare, points_and_shapes_with_a_nan_coordinate_meet_no_instance)
{
    self->spriteIndex = AddSprite(32, 32, 16, 16);
    Instance_SetPosition(self.get(), 100, 100);
    // Every ordered comparison with NaN is false, so a test that only rejects what lies outside
    // would let it through as a hit.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Point { float x, y; } points[] = {{nan, nan}, {nan, 100}, {100, nan}};
    // The ordinary coordinates lie inside the box 84..115, so only the NaN can cause a miss.
    struct Shape { float x1, y1, x2, y2; } shapes[] = {
        {nan, nan, nan, nan}, {nan, 100, 110, 100}, {90, nan, 110, 110}, {90, 90, nan, 110}, {90, 90, 110, nan},
    };
    for (bool precise : {false, true}) {
        for (const Point& p : points)
            EXPECT_FALSE(Instance_CollisionPoint(self.get(), p.x, p.y, precise)) << p.x << "," << p.y;
        for (const Shape& c : shapes) {
            EXPECT_FALSE(Instance_CollisionRectangle(self.get(), c.x1, c.y1, c.x2, c.y2, precise))
                << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
            EXPECT_FALSE(Instance_CollisionEllipse(self.get(), c.x1, c.y1, c.x2, c.y2, precise))
                << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
            EXPECT_FALSE(Instance_CollisionLine(self.get(), c.x1, c.y1, c.x2, c.y2, precise))
                << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        }
    }
}

TEST_F(Bare, an_instance_without_a_sprite_is_a_point_for_rectangles_and_nothing_for_points)
{
    Instance_SetPosition(self.get(), 10.7f, 20.2f);
    Instance_UpdateBoundingBox(self.get());
    // Without a sprite the position is truncated, not rounded: 10.7 gives 10. Both sides are
    // equal, which makes the box a single point.
    EXPECT_EQ(self->bboxLeft, 10);
    EXPECT_EQ(self->bboxRight, 10);
    EXPECT_EQ(self->bboxTop, 20);
    EXPECT_TRUE(Instance_CollisionRectangle(self.get(), 0, 0, 15, 25, true));
    // The point lies exactly on that box, but a point test needs a sprite to hit.
    EXPECT_FALSE(Instance_CollisionPoint(self.get(), 10, 20, false));
}

TEST_F(Bare, two_instances_meet_by_box_and_never_themselves)
{
    int32_t square = AddSprite(32, 32, 16, 16);
    CInstance other(100002, 0, 0);
    self->spriteIndex = other.spriteIndex = square;
    Instance_SetPosition(self.get(), 100, 100);
    // The other box is 131 - 16 = 115 to 146 and shares column 115 with 84..115. One step further
    // it starts at 116 and shares none.
    Instance_SetPosition(&other, 131, 100);
    EXPECT_TRUE(Collision_Instance(self.get(), &other, true));
    Instance_SetPosition(&other, 132, 100);
    EXPECT_FALSE(Collision_Instance(self.get(), &other, false)) << "boxes touch edge to edge only";
    EXPECT_FALSE(Collision_Instance(self.get(), self.get(), false));
    // Full overlap, so that only the destroyed flag can explain the miss.
    Instance_SetPosition(&other, 100, 100);
    other.destroyed = true;
    EXPECT_FALSE(Collision_Instance(self.get(), &other, false));
}

TEST_F(Bare, box_distance_between_the_ends_of_the_range_is_measured_in_full)
{
    CInstance other(100002, 0, 0);
    self->spriteIndex = other.spriteIndex = AddSprite(4, 4, 0, 0);
    Instance_SetPosition(self.get(), -1e15f, -1e15f);
    Instance_SetPosition(&other, 1e15f, 1e15f);
    // The boxes saturate to [min, min + 3] and [max, max - 1]: 2^32 - 4 apart on each axis.
    const float expected = float(std::sqrt(2.0) * 4294967292.0);
    // The gap does not fit in 32 bits, so it has to be computed in a wider type. Both argument
    // orders are tried because each subtracts the sides the other way round.
    EXPECT_FLOAT_EQ(Instance_BBoxDistance(&other, self.get()), expected);
    EXPECT_FLOAT_EQ(Instance_BBoxDistance(self.get(), &other), expected);
}

TEST(Ellipse, contains_point_uses_integer_centre_and_half_axes)
{
    // The centre is (5, 10) and the half-axes are 5 and 10. Points on the rim count as inside:
    // (10, 10) gives exactly 1, while the corner (0, 0) gives 1 + 1 = 2.
    IntRect r{0, 0, 10, 20};
    EXPECT_TRUE(Ellipse_ContainsPoint(r, 5, 10));
    EXPECT_TRUE(Ellipse_ContainsPoint(r, 10, 10));
    EXPECT_TRUE(Ellipse_ContainsPoint(r, 5, 0));
    EXPECT_FALSE(Ellipse_ContainsPoint(r, 0, 0));
    // Integer halving turns a side of 1 into a half-axis of 0, which must be caught before it
    // becomes a divisor.
    EXPECT_FALSE(Ellipse_ContainsPoint(IntRect{0, 0, 1, 1}, 0, 0)) << "zero half-axes contain nothing";
}

} // namespace
