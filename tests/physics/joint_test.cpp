// Joints made through the built-ins against the same joints made directly with Box2D, the
// property codes, and the registry's lifetimes and refusals.
#include <functional>
#include "physics/physics_fixture.h"
#include "world/room_switch.h"

namespace {

// Each scene is laid out twice: with these objects through the built-ins in pixels, and in a plain
// Box2D world in metres at a scale of 0.1, so (320, 100) in one is (32, 10) in the other.
const std::string kObjects = R"({"name": "box", "events": [{"type": 4, "number": 0, "code": 0}, {"type": 4, "number": 1, "code": 0}]},
                                {"name": "ground", "events": []})";
// Ground 100001 at (320, 100); boxes 100002 at (400, 100) and 100003 at (320, 200).
const std::string kInstances = R"({"x": 320, "y": 100, "object": 1, "id": 100001},
                                  {"x": 400, "y": 100, "object": 0, "id": 100002},
                                  {"x": 320, "y": 200, "object": 0, "id": 100003})";

struct Bodies {
    b2Body *ground, *a, *b;
};

// One joint setup told twice: engine calls the built-ins on the current room's world, direct
// builds the same joints in the world it is given. The scene test steps both and compares where
// the boxes end up. Joints have to be made in the same order on both sides, as Box2D's solver
// works through them in turn and its results depend on that order.
struct JointScene {
    const char* name;
    std::function<void()> engine;
    std::function<void(b2World&, const Bodies&)> direct;
};

double J(const char* name, std::vector<double> args)
{
    std::vector<RValue> values;
    for (double d : args) values.push_back(Value_Real(d));
    return WorldFixture::Call(name, values);
}

b2Joint* Make(b2World& w, const b2JointDef& def) { return w.CreateJoint(&def); }

const JointScene kScenes[] = {
    {"distance", [] { J("physics_joint_distance_create", {100001, 100002, 320, 100, 400, 100, 0}); },
     [](b2World& w, const Bodies& b) {
         b2DistanceJointDef d;
         d.Initialize(b.ground, b.a, b2Vec2(32, 10), b2Vec2(40, 10));
         Make(w, d);
     }},
    {"pendulum", [] { J("physics_joint_revolute_create", {100001, 100002, 320, 100, 0, 0, 0, 0, 0, 0, 0}); },
     [](b2World& w, const Bodies& b) {
         b2RevoluteJointDef d;
         d.Initialize(b.ground, b.a, b2Vec2(32, 10));
         Make(w, d);
     }},
    {"rope", [] { J("physics_joint_rope_create", {100001, 100002, 320, 100, 400, 100, 120, 0}); },
     [](b2World& w, const Bodies& b) {
         // 120 pixels give a maximum of 12 metres and the minimum is 0, so the box, 8 metres from
         // its anchor at the start, moves freely until it is 12 away. The fields are filled by
         // hand because Initialize would set both bounds to the present 8.
         b2DistanceJointDef d;
         d.bodyA = b.ground;
         d.bodyB = b.a;
         d.localAnchorA = b.ground->GetLocalPoint(b2Vec2(32, 10));
         d.localAnchorB = b.a->GetLocalPoint(b2Vec2(40, 10));
         d.length = d.maxLength = 12;
         d.minLength = 0;
         Make(w, d);
     }},
    {"prismatic motor", [] { J("physics_joint_prismatic_create", {100001, 100003, 320, 200, 1, 0, -50, 50, 1, 100, 2, 1, 0}); },
     [](b2World& w, const Bodies& b) {
         // The limits -50 and 50 are pixels and become -5 and 5 metres, while the motor's force of
         // 100 and speed of 2 pass through unscaled.
         b2PrismaticJointDef d;
         d.Initialize(b.ground, b.b, b2Vec2(32, 20), b2Vec2(1, 0));
         d.lowerTranslation = -5;
         d.upperTranslation = 5;
         d.enableLimit = true;
         d.maxMotorForce = 100;
         d.motorSpeed = 2;
         d.enableMotor = true;
         Make(w, d);
     }},
    {"pulley", [] { J("physics_joint_pulley_create", {100002, 100003, 400, 50, 320, 50, 0, 0, 0, 0, 1, 0}); },
     [](b2World& w, const Bodies& b) {
         b2PulleyJointDef d;
         d.Initialize(b.a, b.b, b2Vec2(40, 5), b2Vec2(32, 5), b.a->GetPosition(), b.b->GetPosition(), 1);
         Make(w, d);
     }},
    // The local anchors are put at the body unscaled: (5, -5) is 5 metres right of body A.
    {"pulley with local anchors", [] { J("physics_joint_pulley_create", {100002, 100003, 400, 50, 320, 50, 5, -5, -3, 2, 1, 0}); },
     [](b2World& w, const Bodies& b) {
         b2PulleyJointDef d;
         // Body A at (40, 10) gives (45, 5) and body B at (32, 20) gives (29, 22).
         d.Initialize(b.a, b.b, b2Vec2(40, 5), b2Vec2(32, 5), b.a->GetPosition() + b2Vec2(5, -5),
                      b.b->GetPosition() + b2Vec2(-3, 2), 1);
         Make(w, d);
     }},
    {"wheel", [] { J("physics_joint_wheel_create", {100001, 100003, 320, 200, 0, 1, 1, 10, 1, 4, 0.7, 0}); },
     [](b2World& w, const Bodies& b) {
         b2WheelJointDef d;
         d.Initialize(b.ground, b.b, b2Vec2(32, 20), b2Vec2(0, 1));
         d.enableMotor = true;
         d.maxMotorTorque = 10;
         d.motorSpeed = 1;
         // Turns a frequency of 4 and a damping ratio of 0.7 into the stiffness and damping Box2D
         // stores. It works from the bodies' masses, so the fixtures must be attached by now; the
         // static ground counts as 0, which leaves the box's mass alone.
         b2LinearStiffness(d.stiffness, d.damping, 4, 0.7f, b.ground, b.b);
         Make(w, d);
     }},
    {"weld", [] { J("physics_joint_weld_create", {100002, 100003, 360, 150, 0, 2, 0.5, 0}); },
     [](b2World& w, const Bodies& b) {
         b2WeldJointDef d;
         d.Initialize(b.a, b.b, b2Vec2(36, 15));
         // Overrides the angle difference Initialize took from the bodies. The built-in's angle
         // turns the other way from Box2D's, so it arrives negated: 0 becomes -0 here, and 90
         // would become minus half pi.
         d.referenceAngle = -0.0f;
         b2AngularStiffness(d.stiffness, d.damping, 2, 0.5f, b.a, b.b);
         Make(w, d);
     }},
    {"friction", [] { J("physics_joint_friction_create", {100001, 100002, 400, 100, 5, 1, 0}); },
     [](b2World& w, const Bodies& b) {
         b2FrictionJointDef d;
         d.Initialize(b.ground, b.a, b2Vec2(40, 10));
         // A box of 2 by 2 metres at density 1 has a mass of 4 kg, so gravity pulls with 40
         // newtons against at most 5 of friction: the box still falls, but slower.
         d.maxForce = 5;
         d.maxTorque = 1;
         Make(w, d);
     }},
    {"gear",
     [] {
         // A gear couples two joints that exist already, so they are made first and their ids
         // handed on. Each ties one box to the ground: the revolute joint turns 100002, the
         // prismatic one slides 100003 up and down.
         double j1 = J("physics_joint_revolute_create", {100001, 100002, 400, 100, 0, 0, 0, 0, 0, 0, 0});
         double j2 = J("physics_joint_prismatic_create", {100001, 100003, 320, 200, 0, 1, 0, 0, 0, 0, 0, 0, 0});
         J("physics_joint_gear_create", {100002, 100003, j1, j2, 2});
     },
     [](b2World& w, const Bodies& b) {
         b2RevoluteJointDef r;
         r.Initialize(b.ground, b.a, b2Vec2(40, 10));
         b2Joint* j1 = Make(w, r);
         b2PrismaticJointDef p;
         p.Initialize(b.ground, b.b, b2Vec2(32, 20), b2Vec2(0, 1));
         b2Joint* j2 = Make(w, p);
         b2GearJointDef g;
         g.bodyA = b.a;
         g.bodyB = b.b;
         g.joint1 = j1;
         g.joint2 = j2;
         g.ratio = 2;
         Make(w, g);
     }},
};

struct Joints : PhysicsFixture {
    // Density 0 makes the ground static, so joints to it hang from a fixed point. The boxes share
    // one fixture definition, bound twice.
    void Scene(int update, int room)
    {
        Start(Game(kObjects, kInstances, room));
        Call("physics_world_update_speed", {R(update)});
        Bind(MakeFixture("box", 10, 10, 0), 100001);
        int32_t box = MakeFixture("box", 10, 10, 1);
        Bind(box, 100002);
        Bind(box, 100003);
    }
};

TEST_F(Joints, scenes_move_as_in_box2d_itself)
{
    for (const JointScene& scene : kScenes) {
        for (const SpeedPair& speeds : kSpeeds) {
            SCOPED_TRACE(::testing::Message() << scene.name << " " << speeds);
            Scene(speeds.update, speeds.room);
            scene.engine();
            ASSERT_TRUE(errors.empty()) << errors[0];
            b2World direct(b2Vec2(0, 10));
            Bodies b;
            b.ground = DirectBody(direct, 320, 100, DirectBox(10, 10), 0);
            b.a = DirectBody(direct, 400, 100, DirectBox(10, 10), 1);
            b.b = DirectBody(direct, 320, 200, DirectBox(10, 10), 1);
            scene.direct(direct, b);
            // The gear scene must show three joints on both sides and the others one; a built-in
            // that quietly made nothing is stopped here, before the positions are compared.
            ASSERT_EQ(World()->world->GetJointCount(), direct.GetJointCount());
            for (int step = 0; step < 90; ++step) {
                World()->Update(speeds.room, false);
                StepLikeEngine(direct, speeds.update, speeds.room);
            }
            int32_t ids[] = {100002, 100003};
            b2Body* bodies[] = {b.a, b.b};
            for (int i = 0; i < 2; ++i) {
                EXPECT_NEAR(Id(ids[i])->x, bodies[i]->GetPosition().x / kScale, 1e-3) << i;
                EXPECT_NEAR(Id(ids[i])->y, bodies[i]->GetPosition().y / kScale, 1e-3) << i;
                // Box2D's angles are radians that grow the other way round from the engine's
                // degrees, so a body turned by half pi is an image at -90.
                EXPECT_NEAR(Id(ids[i])->imageAngle, -bodies[i]->GetAngle() * 180.0f / 3.1415927f, 1e-3) << i;
            }
            GameFixture::TearDown();
            GameFixture::SetUp();
        }
    }
}

TEST_F(Joints, property_codes_read_and_write_by_type)
{
    Scene(60, 60);
    int32_t distance = int32_t(J("physics_joint_distance_create", {100001, 100002, 320, 100, 400, 100, 0}));
    int32_t revolute = int32_t(J("physics_joint_revolute_create", {100001, 100003, 320, 200, -45, 90, 1, 7, 3, 1, 0}));
    int32_t weld = int32_t(J("physics_joint_weld_create", {100002, 100003, 360, 150, 90, 2, 0.5, 0}));
    int32_t rope = int32_t(J("physics_joint_rope_create", {100002, 100003, 400, 100, 320, 200, 150, 0}));
    // Codes 0 to 3 read the two anchors in pixels and 15 the length, here 400 - 320 = 80. A code
    // the joint's type lacks reads 0 instead of failing, such as 7 on the distance joint or 15 on
    // the revolute one. The weld's 90 degrees read back as minus half pi, in radians, while the
    // revolute limits stay in degrees.
    struct Case {
        int32_t joint;
        int code;
        double expected;
    } reads[] = {
        {distance, 0, 320}, {distance, 1, 100}, {distance, 2, 400}, {distance, 3, 100},
        {distance, 15, 80}, {distance, 7, 0}, {distance, 18, 0}, {distance, 17, 0},
        {revolute, 7, 3}, {revolute, 10, 7}, {revolute, 19, -45}, {revolute, 20, 90}, {revolute, 21, 1},
        {revolute, 8, 0}, {revolute, 15, 0},
        {weld, 8, -3.1415927f / 2}, {weld, 18, 2}, {weld, 17, 0.5},
        {rope, 22, 150}, {rope, 15, 0},
    };
    for (const Case& c : reads)
        EXPECT_NEAR(J("physics_joint_get_value", {double(c.joint), double(c.code)}), c.expected, 1e-4)
            << "joint " << c.joint << " code " << c.code;
    // Run in order, so the checks after the loop see the last write: the distance joint's length
    // goes to 100 metres and then to 6, which reads as 60 pixels. Writing 7 to the distance joint,
    // which lacks it, still reads 0 afterwards.
    struct Write {
        int32_t joint;
        int code;
        double value, expected;
    } writes[] = {
        // Lengths are written in metres and read in pixels (scale 0.1).
        {distance, 15, 100, 1000}, {distance, 15, 6, 60}, {distance, 7, 5, 0}, {revolute, 7, -2, -2}, {revolute, 10, 9, 9},
        {revolute, 19, -10, -10}, {revolute, 21, 0, 0}, {rope, 22, 9, 90}, {weld, 18, 3, 3},
    };
    for (const Write& w : writes) {
        J("physics_joint_set_value", {double(w.joint), double(w.code), w.value});
        EXPECT_NEAR(J("physics_joint_get_value", {double(w.joint), double(w.code)}), w.expected, 1e-3)
            << "joint " << w.joint << " code " << w.code;
    }
    // A rigid distance joint keeps its new length as both bounds.
    auto* d = static_cast<b2DistanceJoint*>(JointRegistry_Find(distance)->joint);
    EXPECT_FLOAT_EQ(d->GetLength(), 6);
    EXPECT_FLOAT_EQ(d->GetMinLength(), 6);
    EXPECT_FLOAT_EQ(d->GetMaxLength(), 6);
    // The rope is cast to a distance joint as well, since that is what it is in Box2D; the 9
    // metres written above became its upper bound.
    auto* r = static_cast<b2DistanceJoint*>(JointRegistry_Find(rope)->joint);
    EXPECT_FLOAT_EQ(r->GetMaxLength(), 9);
}

TEST_F(Joints, lifetimes_and_refusals)
{
    Scene(60, 60);
    int32_t first = int32_t(J("physics_joint_distance_create", {100001, 100002, 320, 100, 400, 100, 0}));
    J("physics_joint_delete", {double(first)});
    int32_t second = int32_t(J("physics_joint_distance_create", {100001, 100002, 320, 100, 400, 100, 0}));
    // The deleted joint's id is not handed out again, so a script still holding it does not reach
    // the newer joint.
    EXPECT_EQ(second, first + 1);
    int32_t revolute = int32_t(J("physics_joint_revolute_create", {100001, 100003, 320, 200, 0, 0, 0, 0, 0, 0, 0}));
    int32_t prismatic = int32_t(J("physics_joint_prismatic_create", {100001, 100002, 400, 100, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A gear needs two revolute or prismatic joints: Box2D would read a distance joint as prismatic.
    EXPECT_GT(J("physics_joint_gear_create", {100002, 100003, double(prismatic), double(revolute), 1}), 0);
    EXPECT_EQ(J("physics_joint_gear_create", {100002, 100003, double(revolute), double(second), 1}), -1);
    struct Refusal {
        const char* name;
        std::vector<double> args;
        const char* text;
    } refusals[] = {
        {"physics_joint_distance_create", {100001, 123456, 0, 0, 0, 0, 0}, "Unable to find instance: 123456"},
        {"physics_joint_get_value", {999, 0}, "A joint does not exist"},
        {"physics_joint_enable_motor", {999, 1}, "A joint does not exist"},
        {"physics_joint_gear_create", {100002, 100003, 999, 1, 1}, "A joint does not exist"},
    };
    for (const Refusal& r : refusals) {
        errors.clear();
        // Joint ids are above 0, so a result of 0 or less counts as a refusal, whichever value the
        // built-in uses.
        EXPECT_LE(J(r.name, r.args), 0) << r.name;
        ASSERT_FALSE(errors.empty()) << r.name;
        EXPECT_EQ(errors.back(), r.text) << r.name;
    }
    // Inputs Box2D would assert on are refused, and reported in debug mode.
    g_PhysicsReportRefusals = true;
    errors.clear();
    // In order: a body joined to itself, a lower limit of 90 above an upper one of -90, a pulley
    // ratio of 0, and an axis of length 0. Each adds one error, giving the four counted below.
    EXPECT_EQ(J("physics_joint_distance_create", {100002, 100002, 0, 0, 1, 1, 0}), -1);
    EXPECT_EQ(J("physics_joint_revolute_create", {100001, 100002, 0, 0, 90, -90, 1, 0, 0, 0, 0}), -1);
    EXPECT_EQ(J("physics_joint_pulley_create", {100002, 100003, 400, 50, 320, 50, 0, 0, 0, 0, 0, 0}), -1);
    EXPECT_EQ(J("physics_joint_prismatic_create", {100001, 100003, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), -1);
    EXPECT_EQ(errors.size(), 4u);
    // Destroying an instance deletes its joints (the gear over them first).
    int joints = World()->world->GetJointCount();
    EXPECT_EQ(joints, 4);
    CurrentRoom->DeleteInstance(Id(100003));
    EXPECT_EQ(World()->world->GetJointCount(), 2);
    errors.clear();
    // The registry's record has to go along with the Box2D joint; one left behind would point at
    // freed memory.
    J("physics_joint_get_value", {double(revolute), 0});
    EXPECT_EQ(errors.back(), "A joint does not exist");
}

// Arguments whose squares overflow Box2D's floats (huge spring frequencies, pulley ratios,
// lengths and axes) would make NaN of both bodies: they are refused, an axis is shortened.
TEST_F(Joints, settings_box2d_would_overflow_leave_the_bodies_finite)
{
    // made says whether a joint is to exist at all. Where a lambda sets a value after making its
    // joint, it returns -2 if the old value was lost, which differs from the -1 of a refused
    // joint.
    struct Case {
        const char* name;
        std::function<double()> make;  // the joint's id, or what a refused built-in returns
        bool made;
    } cases[] = {
        {"wheel frequency 1e30", [] { return J("physics_joint_wheel_create", {100001, 100003, 320, 200, 0, 1, 0, 0, 0, 1e30, 0.5, 0}); }, false},
        {"weld frequency 1e300", [] { return J("physics_joint_weld_create", {100002, 100003, 360, 150, 0, 1e300, 0.5, 0}); }, false},
        {"pulley ratio 1e20", [] { return J("physics_joint_pulley_create", {100002, 100003, 400, 50, 320, 50, 0, 0, 0, 0, 1e20, 0}); }, false},
        {"wheel axis 3e19", [] { return J("physics_joint_wheel_create", {100001, 100003, 320, 200, 3e19, 0, 0, 0, 0, 4, 0.5, 0}); }, true},
        {"prismatic axis 1e30", [] { return J("physics_joint_prismatic_create", {100001, 100003, 320, 200, 1e30, 1e30, 0, 0, 0, 0, 0, 0, 0}); }, true},
        // A refused frequency keeps the one before.
        {"distance frequency set to 1e30",
         [] {
             // No frequency was given at creation, so the value to be kept is 0. Squared, 1e30
             // would be 1e60, far above the float limit of about 3.4e38.
             double j = J("physics_joint_distance_create", {100001, 100002, 320, 100, 400, 100, 0});
             J("physics_joint_set_value", {j, 18, 1e30});
             return J("physics_joint_get_value", {j, 18}) == 0 ? j : -2;
         },
         true},
        {"distance length set to 1e21",
         [] {
             double j = J("physics_joint_distance_create", {100001, 100002, 320, 100, 400, 100, 0});
             J("physics_joint_set_value", {j, 15, 1e21});
             return std::fabs(J("physics_joint_get_value", {j, 15}) - 80) < 1e-3 ? j : -2;
         },
         true},
        {"weld frequency set to 1e30",
         [] {
             double j = J("physics_joint_weld_create", {100002, 100003, 360, 150, 0, 2, 0.5, 0});
             J("physics_joint_set_value", {j, 18, 1e30});
             return J("physics_joint_get_value", {j, 18}) == 2 ? j : -2;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene(60, 60);
        const double id = c.make();
        EXPECT_EQ(id > 0, c.made) << id;
        EXPECT_NE(id, -2);
        // A refused joint has no record, so the pointer is null and the axis checks are left out.
        if (CPhysicsJoint* record = id > 0 ? JointRegistry_Find(int32_t(id)) : nullptr) {
            if (record->type == e_wheelJoint) {
                // An axis of (3e19, 0) has a squared length of 9e38, beyond float range, so
                // dividing by a length computed in floats would not give 1.
                EXPECT_NEAR(static_cast<b2WheelJoint*>(record->joint)->GetLocalAxisA().Length(), 1, 1e-5);
            }
            if (record->type == e_prismaticJoint) {
                EXPECT_NEAR(static_cast<b2PrismaticJoint*>(record->joint)->GetLocalAxisA().Length(), 1, 1e-5);
            }
        }
        // NaN reaches an instance's position through the steps, so the positions are looked at
        // after some have run.
        for (int step = 0; step < 30; ++step) World()->Update(60, false);
        for (int32_t instance : {100002, 100003}) {
            EXPECT_TRUE(std::isfinite(Id(instance)->x) && std::isfinite(Id(instance)->y)) << instance;
        }
        GameFixture::TearDown();
        GameFixture::SetUp();
    }
}

// Room 0 is persistent: its world, its joints and its deactivated instances (still known by id)
// live on while room 1 runs with a world of its own.
TEST_F(Joints, bodies_and_joints_of_another_rooms_world_are_refused)
{
    // Written out in full because two rooms are needed. Both have the same layout, with ids 100001
    // to 100003 in room 0 and 100011 to 100013 in room 1.
    Start(R"({"sprites": [{"name": "box16", "width": 16, "height": 16, "frames": [null], "precise": 0}],
             "objects": [)" + kObjects + R"(], "rooms": [
             {"name": "r0", "speed": 60, "persistent": 1,
              "physics": {"uses": 1, "gravity_x": 0, "gravity_y": 10, "pixels_to_metres": 0.1}, "instances": [)" +
          kInstances + R"(]},
             {"name": "r1", "speed": 60, "physics": {"uses": 1, "gravity_x": 0, "gravity_y": 10, "pixels_to_metres": 0.1},
              "instances": [{"x": 320, "y": 100, "object": 1, "id": 100011}, {"x": 400, "y": 100, "object": 0, "id": 100012},
                            {"x": 320, "y": 200, "object": 0, "id": 100013}]}]})");
    Bind(MakeFixture("box", 10, 10, 0), 100001);
    int32_t box = MakeFixture("box", 10, 10, 1);
    Bind(box, 100002);
    Bind(box, 100003);
    int32_t revolute = int32_t(J("physics_joint_revolute_create", {100001, 100003, 320, 200, 0, 0, 0, 0, 0, 0, 0}));
    int32_t prismatic = int32_t(J("physics_joint_prismatic_create", {100001, 100002, 400, 100, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    Call("instance_deactivate_object", {R(0)});
    Frame();
    CPhysicsWorld* first = World();
    Run_SwitchRoom(1);
    ASSERT_NE(World(), first);
    Bind(MakeFixture("box", 10, 10, 0), 100011);
    Bind(box, 100012);
    Bind(box, 100013);
    errors.clear();
    // 100002 still resolves by its id, but its body lives in room 0's world, and Box2D cannot join
    // bodies of two worlds.
    EXPECT_EQ(J("physics_joint_distance_create", {100002, 100012, 400, 100, 400, 150, 0}), -1);
    EXPECT_EQ(errors.back(), "physics_joint_distance_create: An instance does not have an associated physics representation");
    // Here both bodies belong to the current world and it is the joints that do not. They are
    // treated as unknown, although room 0 still has them.
    EXPECT_EQ(J("physics_joint_gear_create", {100012, 100013, double(prismatic), double(revolute), 1}), -1);
    EXPECT_EQ(errors.back(), "A joint does not exist");
    EXPECT_EQ(World()->world->GetJointCount(), 0);
    // Back in room 0 its world steps with its own two joints only.
    Run_SwitchRoom(0);
    ASSERT_EQ(World(), first);
    EXPECT_EQ(World()->world->GetJointCount(), 2);
    Call("instance_activate_all", {});
    Frame();
    World()->Update(60, false);
}

}  // namespace
