// The built-in instance variables, read and written by name through the variable registry.
#include <gtest/gtest.h>
#include <memory>
#include "sprite_fixture.h"
#include "core/array.h"
#include "core/variables.h"
#include "world/instance.h"
#include "world/global_variables.h"
#include "world/instance_variables.h"

namespace {

// A fresh registry and one instance, id 100001, for each test. Get and Set take the path of a
// by-name access, from name to id and from id to the getter or setter, so a test covers the
// registration as well as the conversion behind it. The tests then compare what a name reads back
// with the instance's own fields.
struct Variables : ::testing::Test {
    std::unique_ptr<CInstance> self;
    void SetUp() override
    {
        // The registry is global. Emptying it first makes the numbering start over, which the
        // checks for x at 0 and y at 1 depend on.
        Variable_Shutdown();
        Variable_RegisterInstanceBuiltIns();
        self = std::make_unique<CInstance>(100001, 0, 0);
    }
    void TearDown() override
    {
        self.reset();
        // The depth list outlives the instance. An entry left here would break the next test that
        // expects the list to start empty.
        DeferredList_Clear(g_DepthList);
        Variable_Shutdown();
        Sprite_Free();
    }
    // Works for numeric variables only, since it returns the real part of the value. A name that
    // is not found is recorded as a failure but does not stop the test.
    double Get(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        int32_t id = Variable_FindBuiltIn(name);
        EXPECT_GE(id, 0) << name;
        RValue out = Value_Undefined();
        EXPECT_TRUE(Variable_GetById(self.get(), id, index, out)) << name;
        double d = out.real;
        Value_Release(out);
        return d;
    }
    // Hands back the setter's verdict unchecked, so that a test can expect a refusal.
    bool Set(const char* name, double value, int32_t index = ARRAY_INDEX_NONE)
    {
        return Variable_SetById(self.get(), Variable_FindBuiltIn(name), index, Value_Real(value));
    }
};

TEST_F(Variables, registered_first_in_their_fixed_order)
{
    EXPECT_EQ(Variable_FindBuiltIn("x"), 0);
    EXPECT_EQ(Variable_FindBuiltIn("y"), 1);
    // Ids are positions in registration order, so a variable added or removed changes this count
    // and shifts the ids behind it.
    EXPECT_EQ(Variable_BuiltInCount(), 83);
    // The 28 phy_* variables sit between async_load and display_aa.
    EXPECT_EQ(Variable_FindBuiltIn("phy_rotation"), Variable_FindBuiltIn("async_load") + 1);
    EXPECT_EQ(Variable_FindBuiltIn("phy_col_normal_y"), Variable_FindBuiltIn("display_aa") - 1);
    EXPECT_STREQ(Variable_BuiltInName(Variable_BuiltInCount() - 1), "webgl_enabled");
    // A refused write returns false and must also leave the value alone, which the read of id
    // below confirms.
    EXPECT_FALSE(Set("id", 5)) << "read-only";
    EXPECT_FALSE(Set("bbox_left", 5));
    EXPECT_EQ(Get("id"), 100001);
}

TEST_F(Variables, flags_round_differently_by_kind)
{
    // The value is rounded first: 0.4 becomes 0 and 0.6 becomes 1. After that -1 tells the kinds
    // apart, setting solid but clearing timeline_running. For timeline_loop the tie 0.5 goes to
    // the even 0.
    struct Case { const char* name; double value; double read; } cases[] = {
        {"solid", -1, 1}, {"solid", 0.4, 0}, {"solid", 0.6, 1}, {"visible", 0, 0},
        {"timeline_running", -1, 0}, {"timeline_running", 0.6, 1}, {"timeline_loop", 0.5, 0}, {"timeline_loop", 1.5, 1},
        {"persistent", 2.5, 1},
    };
    for (const Case& c : cases) {
        Set(c.name, c.value);
        EXPECT_EQ(Get(c.name), c.read) << c.name << " = " << c.value;
    }
}

// A comparison's result is a bool value: assigned to a built-in variable (`solid = a == b`,
// `x = hp > 0`) it is its 0 or 1, as on the instance and global variables alike.
TEST(BuiltinVariableSetters, a_comparison_result_is_its_0_or_1)
{
    Variable_Shutdown();
    // The fixture registers the instance variables only; score is a global one, so this test sets
    // up the whole registry itself.
    Variable_InitBuiltIns();
    CInstance self(100001, 0, 0);
    struct Case {
        const char* name;
        bool value;
        double read;
    } cases[] = {{"solid", true, 1}, {"visible", false, 0}, {"persistent", true, 1}, {"x", true, 1},
                 {"image_speed", false, 0}, {"timeline_running", true, 1}, {"score", true, 1}};
    for (const Case& c : cases) {
        const int32_t id = Variable_FindBuiltIn(c.name);
        ASSERT_GE(id, 0) << c.name;
        // Start from a value that reads differently from the expected one, 5 before a 0 and 0
        // before a 1, so a bool write that did nothing would show.
        Variable_SetById(&self, id, ARRAY_INDEX_NONE, Value_Real(c.read == 0 ? 5 : 0));
        EXPECT_TRUE(Variable_SetById(&self, id, ARRAY_INDEX_NONE, Value_Bool(c.value))) << c.name;
        RValue out = Value_Undefined();
        EXPECT_TRUE(Variable_GetById(&self, id, ARRAY_INDEX_NONE, out)) << c.name;
        EXPECT_EQ(out.real, c.read) << c.name << " = " << c.value;
        Value_Release(out);
    }
    Variable_Shutdown();
}

TEST_F(Variables, alarm_index_and_rounding)
{
    // Ties go to the even number: 2.5 is stored as 2 and 3.5 below as 4.
    Set("alarm", 2.5, 3);
    EXPECT_EQ(self->alarm[3], 2);
    // By name, index 12 reaches a real alarm, whereas Instance_SetAlarm ignores the same index.
    Set("alarm", 3.5, 12);
    EXPECT_EQ(self->alarm[0], 4) << "index 12 addresses alarm 0";
    EXPECT_EQ(Get("alarm", 12), 4);
    Set("alarm", 7);
    EXPECT_EQ(Get("alarm", 0), 7) << "no index is index 0";
}

TEST_F(Variables, image_single_and_sprite_measures)
{
    self->imageIndex = 2;
    // -1 means normal playback: the speed becomes 1 and the frame stays where it was. A frame
    // number such as 3 instead shows that frame and stops the animation.
    Set("image_single", -1);
    EXPECT_EQ(self->imageSpeed, 1.0f);
    EXPECT_EQ(self->imageIndex, 2.0f);
    EXPECT_EQ(Get("image_single"), -1);
    Set("image_single", 3);
    EXPECT_EQ(self->imageIndex, 3.0f);
    EXPECT_EQ(self->imageSpeed, 0.0f);
    EXPECT_EQ(Get("image_single"), 3);

    // With no sprite set the measures read 0 rather than failing.
    EXPECT_EQ(Get("sprite_width"), 0);
    EXPECT_EQ(Get("image_number"), 0);
    Set("sprite_index", AddSprite(20, 10, 4, 0, 6));
    // The measures carry the sign of the scale: width 20 * -2 = -40 and x origin 4 * -2 = -8,
    // while the height keeps its scale of 1.
    Set("image_xscale", -2);
    EXPECT_EQ(Get("sprite_width"), -40);
    EXPECT_EQ(Get("sprite_xoffset"), -8);
    EXPECT_EQ(Get("sprite_height"), 10);
    EXPECT_EQ(Get("image_number"), 6);
    EXPECT_EQ(self->imageIndex, 3.0f) << "within the new sprite's frames";
}

TEST_F(Variables, depth_joins_the_depth_list_once_and_only_when_it_changes)
{
    // A new instance already has depth 0, so this is no change and nothing is queued.
    Set("depth", 0);
    EXPECT_TRUE(g_DepthList.empty());
    Set("depth", 5);
    Set("depth", 5);
    Set("depth", 6);
    EXPECT_EQ(g_DepthList.size(), 1u);
    EXPECT_EQ(Get("depth"), 6);
}

TEST_F(Variables, motion_through_the_setters)
{
    Set("direction", -90);
    EXPECT_EQ(Get("direction"), 270);
    Set("hspeed", 3);
    Set("vspeed", 4);
    EXPECT_EQ(Get("speed"), 5);
    // A new speed keeps the direction of (3, 4), so going from 5 to 10 doubles both components.
    Set("speed", 10);
    EXPECT_FLOAT_EQ(float(Get("hspeed")), 6);
    EXPECT_FLOAT_EQ(float(Get("vspeed")), 8);
    // Path positions are clamped to 0..1 at both ends.
    Set("path_position", 1.5);
    EXPECT_EQ(Get("path_position"), 1);
    Set("path_positionprevious", -1);
    EXPECT_EQ(Get("path_positionprevious"), 0);
    Set("image_blend", 16777215.4);
    EXPECT_EQ(Get("image_blend"), 16777215);
}

TEST_F(Variables, bbox_follows_a_new_position_on_demand)
{
    Set("sprite_index", AddSprite(32, 32, 16, 16));
    Set("x", 100);
    Set("y", 100);
    // The right side is inclusive: 100 - 16 = 84 is the left, and 32 columns end at 115. Nothing
    // asks for an update here, so the getter must refresh a stale box itself.
    EXPECT_EQ(Get("bbox_right"), 115);
    Set("x", 200);
    EXPECT_EQ(Get("bbox_right"), 215);
    EXPECT_EQ(Get("bbox_left"), 184);
    EXPECT_EQ(Get("bbox_bottom"), 115);
    Set("mask_index", -1);
    Set("image_angle", 90);
    EXPECT_EQ(Get("bbox_top"), 84) << "a square about its centre turns into itself";
}

TEST_F(Variables, bbox_at_the_far_negative_edge_stays_there)
{
    Set("sprite_index", AddSprite(16, 16, 0, 0));
    // x and y past the range of a box side: every side saturates at the lowest integer, and the
    // right and bottom sides must not wrap round to the highest one.
    struct Case { double x, y, angle; } cases[] = {
        {-3e9, 0, 0}, {0, -3e9, 0}, {-2147483648.0, -2147483648.0, 0}, {-3e9, -3e9, 45},
    };
    for (const Case& c : cases) {
        Set("x", c.x);
        Set("y", c.y);
        Set("image_angle", c.angle);
        // A side that wrapped would make the difference about 2^32. The limit of 32 leaves room
        // for the 16-pixel square turned by 45 degrees, about 23 across.
        EXPECT_LE(Get("bbox_right") - Get("bbox_left"), 32) << c.x << ", " << c.y << " at " << c.angle;
        EXPECT_LE(Get("bbox_bottom") - Get("bbox_top"), 32) << c.x << ", " << c.y << " at " << c.angle;
    }
}

} // namespace
