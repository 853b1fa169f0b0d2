// The room's physics world: sub-steps against the free-fall formula and against the same scene
// built directly with Box2D, fixtures and bodies bound through the built-ins, bodies made for
// physics objects, and the phy_* variables.
#include <cmath>
#include <functional>
#include "physics/physics_fixture.h"
#include "core/variables.h"
#include "support/console_recorder.h"
#include "world/instance.h"

namespace {

// Object 0 collides with itself and with object 1; object 1 is the ground.
const std::string kObjects = R"({"name": "box", "events": [{"type": 4, "number": 0, "code": 0}, {"type": 4, "number": 1, "code": 0}]},
                                {"name": "ground", "events": []})";

std::string Instances(int boxes)
{
    std::string out = R"({"x": 320, "y": 460, "object": 1, "id": 100001})";
    for (int i = 0; i < boxes; ++i)
        out += R"(, {"x": 320, "y": )" + std::to_string(430 - 21 * i) + R"(, "object": 0, "id": )" + std::to_string(100002 + i) + "}";
    return out;
}

struct PhysicsWorld : PhysicsFixture {};

TEST_F(PhysicsWorld, free_fall_follows_the_sub_step_sequence)
{
    for (const SpeedPair& speeds : kSpeeds) {
        SCOPED_TRACE(::testing::Message() << speeds);
        Start(Game(kObjects, Instances(1), speeds.room));
        Call("physics_world_update_speed", {R(speeds.update)});
        CInstance* box = Id(100002);
        Bind(MakeFixture("box", 10, 10, 1), 100002);
        double y = box->y * kScale, v = 0;
        for (int step = 1; step <= 40; ++step) {
            World()->Update(speeds.room, false);
            float n = float(speeds.update) / float(speeds.room);
            while (n > 0) {
                double dt = n > 1 ? 1.0 / speeds.update : n * (1.0 / speeds.update);
                v += 10 * dt;
                y += v * dt;
                n -= 1;
            }
            ASSERT_NEAR(box->y, y / kScale, 0.01) << "step " << step;
        }
        if (speeds.update == speeds.room) {
            double dt = 1.0 / speeds.update, n = 40;
            EXPECT_NEAR(box->y, 430 + 10 * dt * dt * n * (n + 1) / 2 / kScale, 0.01);
        }
        EXPECT_EQ(box->x, 320);
        GameFixture::TearDown();
        GameFixture::SetUp();
    }
}

TEST_F(PhysicsWorld, update_speed_zero_writes_back_and_room_speed_zero_does_nothing)
{
    Start(Game(kObjects, Instances(1)));
    CInstance* box = Id(100002);
    Bind(MakeFixture("box", 10, 10, 1), 100002);
    box->x = 0;  // a write-back puts it back where the body is
    Call("physics_world_update_speed", {R(0)});
    World()->Update(60, false);
    EXPECT_FLOAT_EQ(box->x, 320);
    EXPECT_FLOAT_EQ(box->y, 430);
    box->x = 0;
    Call("physics_world_update_speed", {R(60)});
    World()->Update(0, false);
    EXPECT_EQ(box->x, 0);
    EXPECT_FLOAT_EQ(box->y, 430);
}

TEST_F(PhysicsWorld, an_update_speed_far_above_the_room_speed_still_steps_the_room_time)
{
    // Free fall for 1/60 s reaches 10/60 m/s however finely the time is cut.
    for (double update : {1e8, 2147483647.0}) {
        SCOPED_TRACE(update);
        Start(Game(kObjects, Instances(1)));
        Bind(MakeFixture("box", 10, 10, 1), 100002);
        Call("physics_world_update_speed", {R(update)});
        World()->Update(60, false);
        EXPECT_NEAR(Physics_Object(Id(100002))->body->GetLinearVelocity().y, 10.0 / 60, 1e-4);
        GameFixture::TearDown();
        GameFixture::SetUp();
    }
}

TEST_F(PhysicsWorld, a_box_stack_moves_as_in_box2d_itself)
{
    for (const SpeedPair& speeds : kSpeeds) {
        SCOPED_TRACE(::testing::Message() << speeds);
        Start(Game(kObjects, Instances(5), speeds.room));
        Call("physics_world_update_speed", {R(speeds.update)});
        Bind(MakeFixture("box", 300, 10, 0), 100001);
        int32_t box = MakeFixture("box", 10, 10, 1);
        for (int i = 0; i < 5; ++i) Bind(box, 100002 + i);

        b2World direct(b2Vec2(0, 10));
        DirectBody(direct, 320, 460, DirectBox(300, 10), 0);
        std::vector<b2Body*> boxes;
        for (int i = 0; i < 5; ++i) boxes.push_back(DirectBody(direct, 320, float(430 - 21 * i), DirectBox(10, 10), 1));
        for (int step = 0; step < 120; ++step) {
            World()->Update(speeds.room, false);
            StepLikeEngine(direct, speeds.update, speeds.room);
        }
        for (int i = 0; i < 5; ++i) {
            CInstance* instance = Id(100002 + i);
            EXPECT_FLOAT_EQ(instance->x, boxes[i]->GetPosition().x / kScale) << i;
            EXPECT_FLOAT_EQ(instance->y, boxes[i]->GetPosition().y / kScale) << i;
            EXPECT_FLOAT_EQ(instance->imageAngle, -boxes[i]->GetAngle() * 180.0f / 3.1415927f) << i;
        }
        // The stack rests on the ground instead of falling through it.
        EXPECT_LT(Id(100002)->y, 450);
        GameFixture::TearDown();
        GameFixture::SetUp();
    }
}

TEST_F(PhysicsWorld, fixture_definitions_and_their_refusals)
{
    Start(Game(kObjects, Instances(2)));
    EXPECT_GE(Call("physics_fixture_create", {}), 1);
    int32_t second = int32_t(Call("physics_fixture_create", {}));
    Call("physics_fixture_delete", {R(second)});
    EXPECT_EQ(int32_t(Call("physics_fixture_create", {})), second + 1) << "ids are never reused";
    Call("physics_fixture_set_density", {R(999)});
    EXPECT_EQ(errors.back(), "The physics fixture does not exist");

    // Clockwise on screen passes; the same points the other way round fail.
    struct PointCase {
        std::vector<std::pair<double, double>> points;
        bool lastAccepted;
    } cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}}, true},
        {{{0, 0}, {10, 10}, {10, 0}}, false},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
        {{{0, 0}, {10, 0}, {5, 2}, {10, 10}}, false},  // concave
    };
    for (const PointCase& c : cases) {
        errors.clear();
        int32_t f = int32_t(Call("physics_fixture_create", {}));
        Call("physics_fixture_set_polygon_shape", {R(f)});
        for (auto [x, y] : c.points) Call("physics_fixture_add_point", {R(f), R(x), R(y)});
        EXPECT_EQ(errors.empty(), c.lastAccepted) << c.points.size();
        if (!c.lastAccepted) {
            EXPECT_EQ(errors.back(), "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
            EXPECT_NE(errors[0].find("is concave or ordered anti-clockwise"), std::string::npos);
        }
    }
    // A ninth point is refused without being kept.
    int32_t octagon = int32_t(Call("physics_fixture_create", {}));
    Call("physics_fixture_set_polygon_shape", {R(octagon)});
    for (int i = 0; i < 9; ++i) {
        double a = -i * 2 * M_PI / 8;
        Call("physics_fixture_add_point", {R(octagon), R(20 * std::cos(a)), R(20 * std::sin(a))});
    }
    EXPECT_EQ(PhysicsFixture_Find(octagon)->points.size(), 8u);

    // Static for density 0, dynamic above; numbers count up per body and are not reused.
    int32_t box = MakeFixture("box", 5, 5, 0);
    EXPECT_EQ(Bind(box, 100002), 0);
    EXPECT_EQ(Physics_Object(Id(100002))->body->GetType(), b2_staticBody);
    Call("physics_fixture_set_density", {R(box), R(0.5)});
    EXPECT_EQ(Bind(box, 100003), 0);
    EXPECT_EQ(Physics_Object(Id(100003))->body->GetType(), b2_dynamicBody);
    EXPECT_EQ(Bind(box, 100003), 1);
    EXPECT_EQ(Call("physics_remove_fixture", {R(100003), R(0)}), 1);
    EXPECT_EQ(Call("physics_remove_fixture", {R(100003), R(0)}), 0);
    EXPECT_EQ(Bind(box, 100003), 2);
    EXPECT_EQ(Call("physics_get_density", {R(7)}, Id(100003)), 0);
    EXPECT_EQ(Call("physics_get_density", {R(1)}, Id(100003)), 0.5);
    EXPECT_EQ(Call("physics_get_density", {R(1)}, Id(100001)), -1);
    EXPECT_EQ(errors.back(), "The instance does not have an associated physics representation");

    // Shapes that would trip Box2D's assertions are refused without a body.
    struct Bad {
        const char* what;
        std::function<void(int32_t)> shape;
    } bad[] = {
        {"zero radius", [](int32_t f) { Call("physics_fixture_set_circle_shape", {R(f), R(0)}); }},
        {"negative box", [](int32_t f) { Call("physics_fixture_set_box_shape", {R(f), R(-1), R(4)}); }},
        {"nan box", [](int32_t f) { Call("physics_fixture_set_box_shape", {R(f), R(NAN), R(4)}); }},
        {"collinear polygon",
         [](int32_t f) {
             Call("physics_fixture_set_polygon_shape", {R(f)});
             for (int i = 0; i < 3; ++i) Call("physics_fixture_add_point", {R(f), R(i), R(i)});
         }},
        {"one-point chain",
         [](int32_t f) {
             Call("physics_fixture_set_chain_shape", {R(f), R(0)});
             Call("physics_fixture_add_point", {R(f), R(1), R(1)});
         }},
        // Nearly on a line 100 pixels out: the area about the origin rounds above zero, Box2D's
        // own (about the first corner of the hull) does not.
        {"sliver polygon away from the origin",
         [](int32_t f) {
             Call("physics_fixture_set_polygon_shape", {R(f)});
             for (auto [x, y] : {std::pair{100.007629, 100.015221}, {100.03046, 99.9640656}, {99.9969673, 100.03911}})
                 Call("physics_fixture_add_point", {R(f), R(x), R(y)});
         }},
    };
    for (const Bad& b : bad) {
        int32_t f = int32_t(Call("physics_fixture_create", {}));
        b.shape(f);
        Call("physics_fixture_set_density", {R(f), R(1)});
        EXPECT_EQ(Bind(f, 100001), -1) << b.what;
        EXPECT_EQ(Physics_Object(Id(100001)), nullptr) << b.what;
    }
    // Without a world, binding is refused with its text.
    Physics_DestroyRoomWorld(CurrentRoom);
    EXPECT_EQ(Bind(box, 100001), -1);
    EXPECT_EQ(errors.back(), "Cannot bind a fixture if no physics world exists for the current room");
}

// physics_test_overlap takes a chain by its first segment only, as Box2D's child 0 of the
// same chain: a box over the second segment does not overlap.
TEST_F(PhysicsWorld, overlap_test_takes_a_chain_by_its_first_segment)
{
    Start(Game(kObjects, Instances(1)));
    // The ground's chain runs from 100 pixels left of it to it, then 100 pixels up.
    const std::pair<double, double> points[] = {{-100, 0}, {0, 0}, {0, -100}};
    int32_t chain = int32_t(Call("physics_fixture_create", {}));
    Call("physics_fixture_set_chain_shape", {R(chain), R(0)});
    for (auto [x, y] : points) Call("physics_fixture_add_point", {R(chain), R(x), R(y)});
    ASSERT_EQ(Bind(chain, 100001), 0);
    ASSERT_EQ(Bind(MakeFixture("box", 5, 5, 1), 100002), 0);

    b2Vec2 metres[3];
    for (int i = 0; i < 3; ++i) metres[i].Set(float(points[i].first) * kScale, float(points[i].second) * kScale);
    b2ChainShape direct;
    direct.CreateChain(metres, 3, metres[0], metres[2]);
    const b2PolygonShape box = DirectBox(5, 5);
    const b2Transform ground(b2Vec2(320 * kScale, 460 * kScale), b2Rot(0));
    struct Case {
        float x, y;
        int overlaps;
    } cases[] = {
        {270, 460, 1},  // across the first segment
        {320, 400, 0},  // across the second segment only
        {500, 100, 0},  // far from both
    };
    for (const Case& c : cases) {
        for (double target : {100001.0, 1.0, -3.0}) {
            SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " target " << target);
            const b2Transform at(b2Vec2(c.x * kScale, c.y * kScale), b2Rot(0));
            EXPECT_EQ(b2TestOverlap(&box, 0, &direct, 0, at, ground), c.overlaps == 1);
            // Target -3 also meets the box's own body at (320, 430), clear of every case.
            EXPECT_EQ(Call("physics_test_overlap", {R(c.x), R(c.y), R(0), R(target)}, Id(100002)), c.overlaps);
        }
    }
}

TEST_F(PhysicsWorld, an_offset_body_sits_below_a_turned_instance_and_the_instance_stays_put)
{
    Start(Game(kObjects, Instances(1)));
    CInstance* box = Id(100002);
    Instance_SetImageAngle(box, 90);
    int32_t f = MakeFixture("box", 5, 5, 0);
    EXPECT_EQ(Call("physics_fixture_bind_ext", {R(f), R(100002), R(10), R(0)}, box), 0);
    b2Vec2 at = Physics_Object(box)->body->GetPosition();
    EXPECT_NEAR(at.x / kScale, 320, 1e-3);
    EXPECT_NEAR(at.y / kScale, 440, 1e-3);
    World()->Update(60, false);
    EXPECT_NEAR(box->x, 320, 1e-3);
    EXPECT_NEAR(box->y, 430, 1e-3);
    EXPECT_NEAR(box->imageAngle, 90, 1e-3);
}

TEST_F(PhysicsWorld, phy_variables_convert_with_scale_and_room_speed)
{
    Start(Game(kObjects, Instances(2), 30));
    CInstance* box = Id(100002);
    Bind(MakeFixture("box", 10, 10, 1), 100002);
    Bind(MakeFixture("box", 10, 10, 0), 100003);
    b2Body* body = Physics_Object(box)->body;
    auto get = [](CInstance* i, const char* name, int index = 0) {
        RValue out = Value_Real(-12345);
        const BuiltinVariable* v = Variable_BuiltIn(Variable_FindBuiltIn(name));
        bool ok = v && v->getter(i, index, &out);
        return ok ? out.real : NAN;
    };
    auto set = [](CInstance* i, const char* name, double v) {
        RValue in = Value_Real(v);
        const BuiltinVariable* row = Variable_BuiltIn(Variable_FindBuiltIn(name));
        return row && row->setter && row->setter(i, 0, &in);
    };
    body->SetLinearVelocity(b2Vec2(3, 0));
    EXPECT_FLOAT_EQ(get(box, "phy_linear_velocity_x"), 30);
    EXPECT_FLOAT_EQ(get(box, "phy_speed_x"), 1);
    EXPECT_FLOAT_EQ(get(box, "phy_speed"), 1);
    EXPECT_TRUE(set(box, "phy_speed_x", 2));
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 6);
    float angle = body->GetAngle();
    EXPECT_TRUE(set(box, "phy_position_x", 100));
    EXPECT_FLOAT_EQ(body->GetPosition().x, 10);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 43);
    EXPECT_EQ(body->GetAngle(), angle);
    EXPECT_TRUE(set(box, "phy_rotation", 90));
    EXPECT_FLOAT_EQ(body->GetAngle(), 3.1415927f / 2);
    EXPECT_FLOAT_EQ(get(box, "phy_rotation"), 90);
    struct FlagCase {
        double value;
        bool bullet;
    } flags[] = {{0.5, false}, {0.51, true}, {0, false}, {1, true}};
    for (const FlagCase& c : flags) {
        EXPECT_TRUE(set(box, "phy_bullet", c.value));
        EXPECT_EQ(body->IsBullet(), c.bullet) << c.value;
        EXPECT_EQ(get(box, "phy_bullet"), c.bullet ? 1 : 0);
    }
    EXPECT_FLOAT_EQ(get(box, "phy_mass"), body->GetMass());
    EXPECT_FLOAT_EQ(get(box, "phy_mass"), 4);  // 2 m x 2 m at density 1
    EXPECT_EQ(get(box, "phy_dynamic"), 1);
    EXPECT_EQ(get(Id(100003), "phy_dynamic"), 0);
    // A static body turns kinematic when it is given a velocity, and stays static for zero.
    EXPECT_TRUE(set(Id(100003), "phy_linear_velocity_x", 0));
    EXPECT_EQ(get(Id(100003), "phy_kinematic"), 0);
    EXPECT_TRUE(set(Id(100003), "phy_linear_velocity_x", 5));
    EXPECT_EQ(get(Id(100003), "phy_kinematic"), 1);
    // An instance without a body fails both ways; the collision variables give 0 outside events.
    EXPECT_TRUE(std::isnan(get(Id(100001), "phy_mass")));
    EXPECT_FALSE(set(Id(100001), "phy_rotation", 10));
    EXPECT_EQ(get(Id(100001), "phy_collision_points"), 0);
    EXPECT_TRUE(std::isnan(get(box, "phy_collision_x", 0)));
}

// Objects that use physics get a body when their instances are created.
TEST_F(PhysicsWorld, physics_objects_get_bodies_from_their_shapes)
{
    ConsoleRecorder recorder;
    tagIConsole* saved = g_MessageConsole;
    g_MessageConsole = &recorder;
    Start(Game(R"({"name": "ball", "sprite": 0, "physics": {"uses": 1, "shape": 0, "density": 1, "points": [[8, 8], [8, 0]]}},
                  {"name": "crate", "sprite": 0, "physics": {"uses": 1, "shape": 1, "density": 0,
                   "points": [[0, 0], [16, 0], [16, 16], [0, 16]]}},
                  {"name": "broken", "sprite": 0, "physics": {"uses": 1, "shape": 0, "points": [[1, 1]]}})",
               R"({"x": 100, "y": 50, "object": 0, "id": 100001}, {"x": 100, "y": 200, "object": 1, "id": 100002},
                  {"x": 10, "y": 10, "object": 2, "id": 100003})"));
    g_MessageConsole = saved;
    CPhysicsObject* ball = Physics_Object(Id(100001));
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->body->GetType(), b2_dynamicBody);
    EXPECT_FLOAT_EQ(ball->body->GetFixtureList()->GetShape()->m_radius, 0.8f);
    // The circle's centre is the body origin: the instance sits at minus the centre offset.
    EXPECT_FLOAT_EQ(ball->body->GetPosition().x, 10.8f);
    CPhysicsObject* crate = Physics_Object(Id(100002));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->body->GetType(), b2_staticBody);
    EXPECT_EQ(Physics_Object(Id(100003)), nullptr);
    EXPECT_NE(recorder.text.find("Corrupt shape data for broken\n"), std::string::npos);
    // Deleting the instance takes its body out of the world.
    int bodies = World()->world->GetBodyCount();
    CurrentRoom->DeleteInstance(Id(100002));
    EXPECT_EQ(World()->world->GetBodyCount(), bodies - 1);
}

TEST_F(PhysicsWorld, world_built_ins_without_a_world_report_and_pause_freezes_bodies)
{
    Start(Game(kObjects, Instances(1)));
    Bind(MakeFixture("box", 10, 10, 1), 100002);
    Call("physics_pause_enable", {R(1)});
    World()->Update(60, false);
    EXPECT_FLOAT_EQ(Id(100002)->y, 430);
    Call("physics_pause_enable", {R(0)});
    World()->Update(60, false);
    EXPECT_GT(Id(100002)->y, 430);
    Physics_DestroyRoomWorld(CurrentRoom);
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* text;
    } cases[] = {
        {"physics_world_gravity", {0, 1}, "The current room does not have a physics world representation"},
        {"physics_world_update_speed", {30}, "The current room does not have a physics world representation"},
        {"physics_pause_enable", {1}, "physics_pause_enable() The current room does not have a physics world representation"},
        {"physics_joint_delete", {1}, "The current room does not have a physics world representation"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(R(d));
        Call(c.name, args);
        EXPECT_EQ(errors.back(), c.text) << c.name;
    }
    Call("physics_world_create", {R(0.5)});
    ASSERT_NE(World(), nullptr);
    EXPECT_EQ(World()->scale, 0.5f);
    EXPECT_EQ(World()->updateSpeed, 60);
}

// Only the world settings tell a missing room from a room without a world; shapes, debug drawing
// and the rest that need a world report the missing world in both cases.
TEST_F(PhysicsWorld, a_missing_room_is_named_only_by_the_world_settings)
{
    Start(Game(kObjects, Instances(1)));
    const double f = Call("physics_fixture_create", {});
    constexpr const char* kNoRoom = "No room is available to create a physics world for";
    constexpr const char* kNoWorld = "The current room does not have a physics world representation";
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* withoutRoom;
    } cases[] = {
        {"physics_world_create", {0.1}, kNoRoom},
        {"physics_world_gravity", {0, 1}, kNoRoom},
        {"physics_world_update_speed", {30}, kNoRoom},
        {"physics_world_update_iterations", {5}, kNoRoom},
        {"physics_world_draw_debug", {1}, kNoWorld},
        {"physics_fixture_set_circle_shape", {f, 5}, kNoWorld},
        {"physics_fixture_set_box_shape", {f, 5, 5}, kNoWorld},
        {"physics_fixture_set_edge_shape", {f, 0, 0, 5, 5}, kNoWorld},
        {"physics_fixture_add_point", {f, 0, 0}, kNoWorld},
        {"physics_draw_debug", {}, kNoWorld},
    };
    Physics_DestroyRoomWorld(CurrentRoom);
    CRoom* room = CurrentRoom;
    for (bool inRoom : {true, false}) {
        CurrentRoom = inRoom ? room : nullptr;
        for (const Case& c : cases) {
            if (inRoom && std::string(c.name) == "physics_world_create") continue;  // it makes one
            std::vector<RValue> args;
            for (double d : c.args) args.push_back(R(d));
            errors.clear();
            Call(c.name, args, Id(100002));
            ASSERT_EQ(errors.size(), 1u) << c.name;
            EXPECT_EQ(errors[0], inRoom ? kNoWorld : c.withoutRoom) << c.name << (inRoom ? " in a room" : " without one");
        }
    }
    CurrentRoom = room;
}

TEST_F(PhysicsWorld, gravity_change_wakes_sleepers_only_when_not_zero)
{
    Start(Game(kObjects, Instances(1)));
    Bind(MakeFixture("box", 10, 10, 1), 100002);
    b2Body* body = Physics_Object(Id(100002))->body;
    body->SetAwake(false);
    Call("physics_world_gravity", {R(0), R(0)});
    EXPECT_FALSE(body->IsAwake());
    Call("physics_world_gravity", {R(1), R(0)});
    EXPECT_TRUE(body->IsAwake());
}

// Box2D asserts while it sums a dynamic body's mass when a polygon has no area or the mass or
// inertia is beyond a float: such fixtures and densities are refused and the body keeps its mass.
TEST_F(PhysicsWorld, masses_box2d_cannot_sum_are_refused)
{
    Start(Game(kObjects, Instances(2)));
    struct Case {
        const char* what;
        const char* shape;
        double a, b, density;
        bool bound;
    } cases[] = {
        {"box too small for an area", "box", 0.001, 0.001, 1, false},
        {"the same box without a mass", "box", 0.001, 0.001, 0, true},
        {"circle heavier than a float", "circle", 100, 0, 1e38, false},
        {"box heavier than a float", "box", 100, 100, 1e38, false},
        {"box wider than a float's area", "box", 1e20, 1e20, 1, false},
        {"tiny circle", "circle", 0.0001, 0, 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bind(MakeFixture(c.shape, c.a, c.b, c.density), 100002) >= 0, c.bound) << c.what;
        EXPECT_EQ(Physics_Object(Id(100002)) != nullptr, c.bound) << c.what;
        Physics_DeleteObject(Id(100002));
    }
    // A density that would overflow the mass of a bound fixture is refused.
    Bind(MakeFixture("circle", 20, 0, 1), 100003);
    b2Body* body = Physics_Object(Id(100003))->body;
    const float mass = body->GetMass();
    Call("physics_set_density", {R(0), R(1e38)}, Id(100003));
    EXPECT_EQ(Call("physics_get_density", {R(0)}, Id(100003)), 1);
    EXPECT_EQ(body->GetMass(), mass);
    World()->Update(60, false);
}


// Each fixture's mass is checked with the others as it is bound; the fixtures a removal leaves
// must sum on their own too.
TEST_F(PhysicsWorld, a_removal_that_would_leave_an_unsummable_body_is_refused)
{
    Start(Game(kObjects, Instances(2)));
    // A one-pixel triangle 10000 pixels out: alone, its inertia about the body's origin minus
    // the shift to its centre rounds to nothing.
    int32_t far = int32_t(Call("physics_fixture_create", {}));
    Call("physics_fixture_set_polygon_shape", {R(far)});
    for (auto [x, y] : {std::pair{10000.0, 10000.0}, {10001.0, 10000.0}, {10001.0, 10001.0}})
        Call("physics_fixture_add_point", {R(far), R(x), R(y)});
    Call("physics_fixture_set_density", {R(far), R(1)});
    EXPECT_EQ(Bind(far, 100003), -1);
    // Beside a large circle at the body's origin it binds, and the circle must stay.
    EXPECT_EQ(Bind(MakeFixture("circle", 20, 0, 1), 100002), 0);
    EXPECT_EQ(Bind(far, 100002), 1);
    g_PhysicsReportRefusals = true;
    errors.clear();
    EXPECT_EQ(Call("physics_remove_fixture", {R(100002), R(0)}), 0);
    EXPECT_EQ(errors.size(), 1u);
    b2Body* body = Physics_Object(Id(100002))->body;
    EXPECT_GT(body->GetInertia(), 0);
    World()->Update(60, false);
    EXPECT_EQ(Call("physics_remove_fixture", {R(100002), R(1)}), 1);
    EXPECT_EQ(Call("physics_remove_fixture", {R(100002), R(0)}), 1);
    World()->Update(60, false);
}

// Box2D takes infinite velocities, forces and material values (and a friction below zero, whose
// root it mixes in) without a word and makes NaN of the body's place at the next step.
TEST_F(PhysicsWorld, non_finite_motion_and_materials_leave_the_body_in_place)
{
    auto set = [](const char* name, double v) {
        RValue in = Value_Real(v);
        const BuiltinVariable* row = Variable_BuiltIn(Variable_FindBuiltIn(name));
        return row && row->setter && row->setter(Id(100002), 0, &in);
    };
    auto call = [](const char* name, std::vector<double> args) {
        std::vector<RValue> values;
        for (double d : args) values.push_back(R(d));
        Call(name, values, Id(100002));
    };
    struct Case {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"phy_linear_velocity_x NaN", [&] { set("phy_linear_velocity_x", NAN); }},
        {"phy_speed_y 1e300", [&] { set("phy_speed_y", 1e300); }},
        {"phy_angular_velocity infinite", [&] { set("phy_angular_velocity", INFINITY); }},
        {"force 1e300", [&] { call("physics_apply_force", {320, 430, 1e300, 0}); }},
        {"local impulse 1e300", [&] { call("physics_apply_local_impulse", {0, 0, 0, 1e300}); }},
        {"torque 1e300", [&] { call("physics_apply_torque", {1e300}); }},
        {"angular impulse 1e300", [&] { call("physics_apply_angular_impulse", {1e300}); }},
        {"friction -5", [&] { call("physics_set_friction", {0, -5}); }},
        {"restitution 1e300", [&] { call("physics_set_restitution", {0, 1e300}); }},
        {"a fixture of friction -5 bound beside",
         [&] {
             int32_t f = MakeFixture("box", 10, 10, 1);
             Call("physics_fixture_set_friction", {R(f), R(-5)});
             EXPECT_EQ(Bind(f, 100002), -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(Game(kObjects, Instances(1)));
        Bind(MakeFixture("box", 300, 10, 0), 100001);
        Bind(MakeFixture("box", 10, 10, 1), 100002);
        g_PhysicsReportRefusals = true;
        errors.clear();
        c.write();
        EXPECT_EQ(errors.size(), 1u);
        for (int step = 0; step < 30; ++step) World()->Update(60, false);
        EXPECT_NEAR(Id(100002)->x, 320, 1);
        EXPECT_NEAR(Id(100002)->y, 440, 1) << "resting on the ground";
        GameFixture::TearDown();
        GameFixture::SetUp();
    }
}

}  // namespace

namespace {

// Finite arguments near the float limit: on a light body the velocity they give is past what
// Box2D can square, and its contact solver made NaN of the body and of the box beneath it.
TEST_F(PhysicsWorld, pushes_too_large_for_a_light_body_are_refused)
{
    struct Case {
        const char* name;
        std::vector<double> args;
    } cases[] = {
        {"physics_apply_impulse", {320, 410, 3e38, 0}},
        {"physics_apply_impulse", {1e30, 410, 0, 1e30}},
        {"physics_apply_local_impulse", {0, 0, 3e38, 0}},
        {"physics_apply_force", {320, 410, 3e38, 0}},
        {"physics_apply_local_force", {5, 5, -3e38, 0}},
        {"physics_apply_angular_impulse", {3e38}},
        {"physics_apply_torque", {3e38}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.args[0] << " " << c.args.back());
        Start(Game(kObjects, Instances(2)));
        Bind(MakeFixture("box", 300, 10, 0), 100001);
        int32_t light = MakeFixture("box", 10, 10, 0.01);
        Bind(light, 100002);
        Bind(light, 100003);
        for (int step = 0; step < 30; ++step) World()->Update(60, false);
        g_PhysicsReportRefusals = true;
        errors.clear();
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(R(d));
        Call(c.name, args, Id(100003));
        EXPECT_EQ(errors.size(), 1u);
        for (int step = 0; step < 3; ++step) World()->Update(60, false);
        for (int32_t id : {100002, 100003}) {
            EXPECT_NEAR(Id(id)->x, 320, 1) << id;
            EXPECT_TRUE(std::isfinite(Id(id)->y) && std::isfinite(Id(id)->imageAngle)) << id;
        }
        GameFixture::TearDown();
        GameFixture::SetUp();
    }
    // An ordinary push still acts.
    Start(Game(kObjects, Instances(1)));
    Bind(MakeFixture("box", 300, 10, 0), 100001);
    Bind(MakeFixture("box", 10, 10, 0.01), 100002);
    Call("physics_apply_impulse", {R(320), R(430), R(0.04), R(0)}, Id(100002));
    World()->Update(60, false);
    EXPECT_GT(Id(100002)->x, 320.1);
}

}  // namespace
