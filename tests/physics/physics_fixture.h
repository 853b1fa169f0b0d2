// A fixture game whose room has a physics world (0.1 metres per pixel, gravity (0, 10)), and a
// bare Box2D world built the same way beside it, stepped with the same sub-steps: the reference
// every scene is checked against.
#pragma once
#include <box2d/box2d.h>
#include <cmath>
#include <string>
#include "gamestep/gamestep_fixture.h"
#include "core/variables.h"
#include "physics/physics_world.h"
#include "world/global_variables.h"

constexpr float kScale = 0.1f;

struct PhysicsFixture : GameFixture {
    void SetUp() override
    {
        GameFixture::SetUp();
        if (Variable_FindBuiltIn("phy_mass") < 0) Variable_InitBuiltIns();
    }
    void TearDown() override
    {
        GameFixture::TearDown();
        PhysicsFixture_DeleteAll();
        g_PhysicsReportRefusals = false;
    }

    // A room with a world and `count` instances of object `object` at (x, y) ids 100001...
    static std::string Game(const std::string& objects, const std::string& instances, int speed = 60)
    {
        return R"({"objects": [)" + objects + R"(], "rooms": [{"name": "r0", "speed": )" + std::to_string(speed) +
               R"(, "physics": {"uses": 1, "gravity_x": 0, "gravity_y": 10, "pixels_to_metres": 0.1},
                 "instances": [)" + instances + "]}]}";
    }

    static CPhysicsWorld* World() { return CurrentRoom ? CurrentRoom->physicsWorld : nullptr; }
    static CInstance* Id(int32_t id) { return InstanceHash_Find(id); }

    // A fixture definition through the built-ins: "box" (half sizes a, b) or "circle" (radius a).
    static int32_t MakeFixture(const char* shape, double a, double b, double density)
    {
        int32_t f = int32_t(Call("physics_fixture_create", {}));
        if (std::string(shape) == "box") Call("physics_fixture_set_box_shape", {R(f), R(a), R(b)});
        else Call("physics_fixture_set_circle_shape", {R(f), R(a)});
        Call("physics_fixture_set_density", {R(f), R(density)});
        return f;
    }
    static int32_t Bind(int32_t fixture, int32_t id)
    {
        return int32_t(Call("physics_fixture_bind", {R(fixture), R(id)}, Id(id)));
    }
};

// The same sub-steps as a world with update speed u in a room of speed r.
inline void StepLikeEngine(b2World& world, int u, int r, int iterations = 10)
{
    float n = float(u) / float(r);
    float dt = 1.0f / float(u);
    while (n > 0) {
        world.Step(n > 1 ? dt : n * dt, iterations, iterations);
        n = n - 1;
    }
}

// A body made as the engine makes a bound fixture's body.
inline b2Body* DirectBody(b2World& world, float xPixels, float yPixels, const b2Shape& shape, float density)
{
    b2BodyDef def;
    def.type = density > 0 ? b2_dynamicBody : b2_staticBody;
    def.position.Set(xPixels * kScale, yPixels * kScale);
    b2Body* body = world.CreateBody(&def);
    b2FixtureDef f;
    f.shape = &shape;
    f.density = density;
    f.friction = 0.2f;
    body->CreateFixture(&f);
    return body;
}
inline b2PolygonShape DirectBox(float hwPixels, float hhPixels)
{
    b2PolygonShape shape;
    shape.SetAsBox(hwPixels * kScale, hhPixels * kScale);
    return shape;
}
inline b2CircleShape DirectCircle(float rPixels)
{
    b2CircleShape shape;
    shape.m_radius = rPixels * kScale;
    return shape;
}

struct SpeedPair {
    int update, room;
};
inline std::ostream& operator<<(std::ostream& out, const SpeedPair& s) { return out << s.update << "/" << s.room; }
inline const SpeedPair kSpeeds[] = {{60, 60}, {60, 30}, {60, 45}, {30, 60}};
