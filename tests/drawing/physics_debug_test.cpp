// The physics debug drawing through the engine's primitives, recorded on the null device:
// layers chosen by flag, metres to pixels, colours kept to a byte.
#include <algorithm>
#include "drawing_fixture.h"
#include "physics/physics_world.h"

namespace {

struct Box {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    int count = 0;
    void Add(float x, float y)
    {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
        ++count;
    }
};

class PhysicsDebugDraw : public NullDraw {
protected:
    void SetUp() override
    {
        NullDraw::SetUp();
        world = std::make_unique<CPhysicsWorld>(0.1f, 60);
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(1, 2);  // (10, 20) in pixels
        b2Body* body = world->world->CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        body->CreateFixture(&box, 1);
    }
    void TearDown() override
    {
        world.reset();
        NullDraw::TearDown();
    }
    // The recorded vertices, by their ARGB colour.
    std::map<uint32_t, Box> ByColour()
    {
        std::map<uint32_t, Box> out;
        for (const gfx::NullDrawRecord& d : Draws()) {
            if (d.stride == sizeof(BatchVertex))
                for (const BatchVertex& v : Vertices24(d)) out[v.colour].Add(v.x, v.y);
            else
                for (const BatchVertexColour& v : Vertices16(d)) out[v.colour].Add(v.x, v.y);
        }
        return out;
    }
    std::unique_ptr<CPhysicsWorld> world;
};

TEST_F(PhysicsDebugDraw, layers_without_a_library_layer_draw_nothing)
{
    world->DrawDebug(16 | 32);
    EXPECT_TRUE(Draws().empty());
    world->DrawDebug(256);  // only the low byte is read
    EXPECT_TRUE(Draws().empty());
}

TEST_F(PhysicsDebugDraw, shapes_are_filled_polygons_in_pixels)
{
    world->DrawDebug(1);
    auto colours = ByColour();
    ASSERT_EQ(colours.size(), 1u);
    // An awake dynamic body is (0.9, 0.7, 0.7): bytes 230, 179, 179.
    ASSERT_EQ(colours.count(0xFFE6B3B3u), 1u);
    const Box& b = colours[0xFFE6B3B3u];
    EXPECT_EQ(b.count, 6) << "two triangles";
    EXPECT_NEAR(b.left, 5, 1);
    EXPECT_NEAR(b.right, 15, 1);
    EXPECT_NEAR(b.top, 15, 1);
    EXPECT_NEAR(b.bottom, 25, 1);
}

TEST_F(PhysicsDebugDraw, centres_of_mass_draw_red_and_blue_axes)
{
    world->DrawDebug(4);
    auto colours = ByColour();
    ASSERT_EQ(colours.count(0xFFFF0000u), 1u);
    ASSERT_EQ(colours.count(0xFF0000FFu), 1u);
    const Box& x = colours[0xFFFF0000u];
    const Box& y = colours[0xFF0000FFu];
    EXPECT_NEAR(x.right - x.left, 4, 1) << "0.4 metres along x";
    EXPECT_NEAR(x.left, 10, 1);
    EXPECT_NEAR(y.bottom - y.top, 4, 1);
    EXPECT_NEAR(y.top, 20, 1);
}

TEST_F(PhysicsDebugDraw, full_components_clamp_and_short_polygons_are_skipped)
{
    world->debugRender.DrawSegment(b2Vec2(0, 0), b2Vec2(1, 0), b2Color(1, 0.5f, 0));
    auto colours = ByColour();
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours.begin()->first, 0xFFFF8000u) << "1.0 gives 255, not 0";
    b2Vec2 two[2] = {{0, 0}, {1, 1}};
    world->debugRender.DrawSolidPolygon(two, 2, b2Color(1, 1, 1));
    EXPECT_TRUE(Draws().empty());
}

// An instance's own drawing shows a distance joint as a line between its anchors; a rope, made as
// a distance joint underneath, is a type that is not drawn.
TEST_F(PhysicsDebugDraw, an_instance_draws_its_distance_joints_but_not_its_ropes)
{
    b2Body* first = world->world->GetBodyList();
    struct Case {
        const char* what;
        int32_t type;
        bool drawn;
    } cases[] = {{"distance", e_distanceJoint, true}, {"rope", 10, false}};
    for (const Case& c : cases) {
        b2BodyDef def;
        def.position.Set(3, 2);
        b2Body* second = world->world->CreateBody(&def);
        b2DistanceJointDef joint;
        joint.Initialize(first, second, first->GetPosition(), second->GetPosition());
        JointRegistry_Create(world.get(), joint, c.type);
        {
            CPhysicsObject object(world.get(), second, -1, 0, 0);
            Draws();
            object.DrawDebug(10);
            EXPECT_EQ(!Draws().empty(), c.drawn) << c.what;
        }  // the object takes its joint and body with it
        EXPECT_EQ(world->world->GetJointCount(), 0) << c.what;
    }
}

}  // namespace
