// The physics_* built-ins of worlds, fixtures, bodies and joints: each reads its arguments and
// calls the physics layer.
#include <cmath>
#include <cstdio>
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/maths.h"
#include "core/maths_builtins.h"
#include "physics/physics_world.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"

namespace {

// Gives scripts their functions for physics worlds, fixtures, bodies and joints. A built-in reads
// its arguments through A, looks up the world, fixture, body or joint it needs, scales pixel
// lengths to Box2D units and calls the physics layer. The lookup helpers report a missing thing
// themselves and return null, so callers just leave. Joint creators share JOINT_BODIES, which
// presets the result to -1, and Made, which replaces it with the new joint's id. The table near
// the end binds script names to the functions and is handed over by Physics_RegisterBuiltins.
constexpr float kPi = 3.1415927f;
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kNoJoint = "A joint does not exist";

// Reads go through pad.args and not through the built-in's raw args, so code below should take its
// arguments from this object.
struct A {
    ArgsAtLeast pad;
    A(RValue* args, int argc, int need) : pad(args, argc, need) {}
    float F(int i) { return Arg_GetFloat(pad.args, i); }
    double R(int i) { return Arg_GetReal(pad.args, i); }
    // The argument taken to the nearest integer.
    int32_t N(int i)
    {
        return Math_RoundSaturated(Arg_GetReal(pad.args, i));
    }
    // Rounds before comparing, so 0.3 counts as 0 and is false, 1 is true and negative numbers are
    // false.
    bool Flag(int i) { return N(i) > 0.5; }
    // Compares the unrounded number: 0.51 is true and 0.5 is false.
    bool Over(int i) { return Arg_GetReal(pad.args, i) > 0.5; }
};

// Gives every built-in the same signature, so that a table row can hold its address.
#define BUILTIN(name) void name(RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, int argc, RValue* args)
// Declares the local named a that the bodies below use; the cast keeps built-ins without a result
// free of unused-parameter warnings.
#define ARGS(n) \
    A a(args, argc, n); \
    (void)result

// Returns nothing, so a built-in can report and leave in one statement.
void Report(const char* text) { Error_Report(text, false); }

// The current room's world, or null after a report. Only the world settings tell a missing room
// from a room without a world; the rest report the missing world either way.
CPhysicsWorld* World(bool tellNoRoom = false)
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!world) Report(tellNoRoom && !CurrentRoom ? kNoRoom : kNoWorld);
    return world;
}

CPhysicsFixture* Fixture(int32_t id)
{
    CPhysicsFixture* f = PhysicsFixture_Find(id);
    if (!f) Report(kNoFixture);
    return f;
}

CPhysicsObject* Body(CInstance* self)
{
    // An object found here may still lack a Box2D body; code that touches the body directly tests
    // o->body as well.
    CPhysicsObject* object = Physics_Object(self);
    if (!object) Report(kNoBody);
    return object;
}

// ---- World ----

BUILTIN(F_PhysicsWorldCreate)
{
    ARGS(1);
    if (!CurrentRoom) return Report(kNoRoom);
    // A second call in the same room keeps the world with its contents and changes only the scale
    // and the update speed. Lengths already converted with the old scale are not converted again.
    if (CurrentRoom->physicsWorld) {
        CurrentRoom->physicsWorld->scale = a.F(0);
        CurrentRoom->physicsWorld->updateSpeed = CurrentRoom->speed;
    } else {
        CurrentRoom->physicsWorld = new CPhysicsWorld(a.F(0), CurrentRoom->speed);
    }
}
BUILTIN(F_PhysicsWorldGravity)
{
    ARGS(2);
    if (CPhysicsWorld* w = World(true)) w->SetGravity(a.F(0), a.F(1));
}
BUILTIN(F_PhysicsWorldUpdateSpeed)
{
    ARGS(1);
    if (CPhysicsWorld* w = World(true)) w->updateSpeed = a.N(0);
}
BUILTIN(F_PhysicsWorldUpdateIterations)
{
    ARGS(1);
    if (CPhysicsWorld* w = World(true)) w->iterations = a.N(0);
}
BUILTIN(F_PhysicsWorldDrawDebug)
{
    ARGS(1);
    if (CPhysicsWorld* w = World()) w->DrawDebug(a.N(0));
}
BUILTIN(F_PhysicsPauseEnable)
{
    ARGS(1);
    // Looks the world up directly rather than through World(), because its report names the
    // built-in.
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) return Report("physics_pause_enable() The current room does not have a physics world representation");
    w->paused = a.Over(0);
}

// ---- Fixture definitions ----

BUILTIN(F_PhysicsFixtureCreate) { ARGS(0); Value_SetReal(result, PhysicsFixture_Create()->id); }

// Setters of stored fixture settings: fixture id first, then the value.
template <void (*Set)(CPhysicsFixture*, A&)> BUILTIN(F_FixtureSetter)
{
    // Only the fixture id is required here. Each setter reads its own value from argument 1, and
    // SetKinematic and SetPolygon read none. The setter is a template argument, so every
    // instantiation is an ordinary function that fits the table.
    ARGS(1);
    if (CPhysicsFixture* f = Fixture(a.N(0))) Set(f, a);
}
void SetKinematic(CPhysicsFixture* f, A&) { f->kinematic = true; }
void SetAwake(CPhysicsFixture* f, A& a) { f->awake = a.Over(1); }
void SetDensity(CPhysicsFixture* f, A& a) { f->density = a.F(1); }
void SetRestitution(CPhysicsFixture* f, A& a) { f->restitution = a.F(1); }
void SetFriction(CPhysicsFixture* f, A& a) { f->friction = a.F(1); }
// Keeps the low 16 bits and reads them as signed, the width of Box2D's group index: 65535 and -1
// both give -1, and 40000 gives -25536. The sign matters, since fixtures sharing a positive group
// collide and those sharing a negative one do not.
void SetGroup(CPhysicsFixture* f, A& a) { f->group = int16_t(uint16_t(uint32_t(a.N(1)) & 0xFFFF)); }
void SetSensor(CPhysicsFixture* f, A& a) { f->sensor = a.Over(1); }
void SetLinearDamping(CPhysicsFixture* f, A& a) { f->linearDamping = a.F(1); }
void SetAngularDamping(CPhysicsFixture* f, A& a) { f->angularDamping = a.F(1); }
void SetPolygon(CPhysicsFixture* f, A&)
{
    f->shape = FixtureShape::Polygon;
    // Dropping the old points lets the following physics_fixture_add_point calls start a new
    // outline.
    f->points.clear();
}
void SetChain(CPhysicsFixture* f, A& a)
{
    f->shape = FixtureShape::Chain;
    f->points.clear();
    // Stored with the definition; the points themselves come later through
    // physics_fixture_add_point.
    f->loop = a.Over(1);
}

// Shapes in pixels need the world's scale.
BUILTIN(F_PhysicsFixtureSetCircleShape)
{
    ARGS(2);
    CPhysicsFixture* f = Fixture(a.N(0));
    // The world is looked up only once the fixture is found, so a call makes one report at most.
    // The other shape setters follow the same pattern.
    CPhysicsWorld* w = f ? World() : nullptr;
    if (!w) return;
    f->shape = FixtureShape::Circle;
    f->points.clear();
    // Converted at the time of the call: a radius of 20 at a scale of 0.1 is stored as 2, and a
    // later change of scale leaves it so.
    f->radius = a.F(1) * w->scale;
}
BUILTIN(F_PhysicsFixtureSetBoxShape)
{
    ARGS(3);
    CPhysicsFixture* f = Fixture(a.N(0));
    CPhysicsWorld* w = f ? World() : nullptr;
    if (!w) return;
    f->shape = FixtureShape::Box;
    f->points.clear();
    // The arguments are half sizes, so a box 64 pixels wide is given as 32.
    f->halfWidth = a.F(1) * w->scale;
    f->halfHeight = a.F(2) * w->scale;
}
BUILTIN(F_PhysicsFixtureSetEdgeShape)
{
    ARGS(5);
    CPhysicsFixture* f = Fixture(a.N(0));
    CPhysicsWorld* w = f ? World() : nullptr;
    if (!w) return;
    f->shape = FixtureShape::Edge;
    // Both ends replace whatever points the fixture had, so an edge needs no
    // physics_fixture_add_point calls.
    f->points = {{a.F(1) * w->scale, a.F(2) * w->scale}, {a.F(3) * w->scale, a.F(4) * w->scale}};
}
BUILTIN(F_PhysicsFixtureAddPoint)
{
    ARGS(3);
    CPhysicsFixture* f = Fixture(a.N(0));
    CPhysicsWorld* w = f ? World() : nullptr;
    if (!w) return;
    // A refused point gives the one message below, whichever of its rules was broken.
    if (!f->AddPoint(a.F(1) * w->scale, a.F(2) * w->scale))
        Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}
BUILTIN(F_PhysicsFixtureBind)
{
    ARGS(2);
    // The plain form is the extended one with both offsets at zero.
    Value_SetReal(result, Physics_BindFixtureToTarget(a.N(0), a.N(1), self, 0, 0));
}
BUILTIN(F_PhysicsFixtureBindExt)
{
    ARGS(4);
    Value_SetReal(result, Physics_BindFixtureToTarget(a.N(0), a.N(1), self, a.F(2), a.F(3)));
}
BUILTIN(F_PhysicsFixtureDelete) { ARGS(1); PhysicsFixture_Delete(a.N(0)); }

// ---- Bodies of the calling instance ----

template <void (CPhysicsObject::*Apply)(float, float, float, float)> BUILTIN(F_PhysicsApplyAt)
{
    ARGS(4);
    CPhysicsObject* o = Body(self);
    CPhysicsWorld* w = o ? World() : nullptr;
    // Only the point of application is a length and takes the scale; the force or impulse is
    // passed as the script gave it. The member pointer in the template lets four built-ins share
    // this body.
    if (w) (o->*Apply)(a.F(0) * w->scale, a.F(1) * w->scale, a.F(2), a.F(3));
}
BUILTIN(F_PhysicsApplyTorque)
{
    ARGS(1);
    if (CPhysicsObject* o = Body(self)) o->ApplyTorque(a.F(0));
}
BUILTIN(F_PhysicsApplyAngularImpulse)
{
    ARGS(1);
    CPhysicsObject* o = Body(self);
    // The world is not used in the call; it is tested so that a missing one is reported and
    // nothing is applied.
    if (o && World()) o->ApplyAngularImpulse(a.F(0));
}
BUILTIN(F_PhysicsMassProperties)
{
    ARGS(4);
    CPhysicsObject* o = Body(self);
    CPhysicsWorld* w = o ? World() : nullptr;
    // The second and third arguments are lengths and take the scale; the first and last are passed
    // on unchanged.
    if (w) o->SetMassProperties(a.F(0), a.F(1) * w->scale, a.F(2) * w->scale, a.F(3));
}
template <float (CPhysicsObject::*Get)(int32_t)> BUILTIN(F_PhysicsGetMaterial)
{
    ARGS(1);
    CPhysicsObject* o = Body(self);
    // A caller without a physics object gets -1 after the report.
    Value_SetReal(result, o ? double((o->*Get)(a.N(0))) : -1.0);
}
template <void (CPhysicsObject::*Set)(int32_t, float)> BUILTIN(F_PhysicsSetMaterial)
{
    ARGS(2);
    if (CPhysicsObject* o = Body(self)) (o->*Set)(a.N(0), a.F(1));
    // The result is 0 whether or not a body was found, so it does not tell success from failure.
    Value_SetReal(result, 0);
}
BUILTIN(F_PhysicsDrawDebug)
{
    ARGS(0);
    CPhysicsWorld* w = World();
    // Uses the silent lookup, so an instance without physics draws nothing and makes no report.
    CPhysicsObject* o = Physics_Object(self);
    // The inverse scale leads from Box2D units back to pixels: 0.1 gives 10.
    if (w && o) o->DrawDebug(1.0f / w->scale);
}

// The instances a target names for the overlap test and fixture removal; false after a report.
bool Targets(int32_t target, CInstance* self, std::vector<CInstance*>* out, const char* invalid)
{
    // Without a calling instance the list stays empty, which still counts as success.
    if (target == -1) {
        if (self) out->push_back(self);
        return true;
    }
    if (target == -3) {
        // Needs a current room, which is why both callers look for the current world first.
        // Deactivated instances are passed over.
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next)
            if (Instance_IsActive(i)) out->push_back(i);
        return true;
    }
    // Numbers from 100000 up are instance ids and smaller ones are object indexes. An unknown id
    // is the one case that reports and returns false.
    if (target > 99999) {
        CInstance* i = InstanceHash_Find(target);
        if (!i) {
            Report(invalid);
            return false;
        }
        out->push_back(i);
        return true;
    }
    // Takes the object's instances along with those of its descendants. An unknown object adds
    // nothing and still returns true, so the caller simply finds no targets.
    if (CObject* object = Object_Get(target))
        for (ObjectInstanceNode* n = object->instancesWithDescendants.first; n; n = n->next)
            if (Instance_IsActive(n->element)) out->push_back(n->element);
    return true;
}

// The shape of an engine fixture that the overlap test takes: a chain, made of one Box2D
// fixture per segment, takes part with its first segment only.
const b2Shape* OverlapShape(const FixtureEntry& entry)
{
    return entry.parts.empty() ? nullptr : entry.parts[0]->GetShape();
}

BUILTIN(F_PhysicsTestOverlap)
{
    ARGS(4);
    // Set first, so every early return below means no overlap.
    Value_SetReal(result, 0);
    CPhysicsObject* o = Body(self);
    CPhysicsWorld* w = o ? World() : nullptr;
    if (!w || !o->body) return;
    // The caller's fixtures are tested as if they stood at this place and angle; its body is not
    // moved.
    b2Transform at(b2Vec2(a.F(0) * w->scale, a.F(1) * w->scale), b2Rot(a.F(2) * kPi / 180.0f));
    std::vector<CInstance*> targets;
    if (!Targets(a.N(3), self, &targets, "physics_test_overlap:   is not valid.")) return;
    for (CInstance* target : targets) {
        CPhysicsObject* other = Physics_Object(target);
        // Targets without a body are passed over. If the caller is itself a target, the proposed
        // place is compared with the one it occupies now.
        if (!other || !other->body) continue;
        const b2Transform& there = other->body->GetTransform();
        for (const auto& [n, mine] : o->fixtures) {
            const b2Shape* sa = OverlapShape(*mine);
            if (!sa) continue;
            for (const auto& [m, theirs] : other->fixtures) {
                const b2Shape* sb = OverlapShape(*theirs);
                // Child index 0 is enough because each shape taken here is a single Box2D piece.
                // The first hit ends the search across all targets.
                if (sb && b2TestOverlap(sa, 0, sb, 0, at, there)) return Value_SetReal(result, 1);
            }
        }
    }
}

BUILTIN(F_PhysicsRemoveFixture)
{
    ARGS(2);
    // Stays -1 when no target has a physics object. Otherwise each target overwrites the result,
    // so the last one decides between 1 and 0.
    Value_SetReal(result, -1);
    if (!Physics_CurrentWorld()) return Report("Cannot bind a fixture if no physics world exists for the current room");
    std::vector<CInstance*> targets;
    if (!Targets(a.N(0), self, &targets, "  is not valid.")) return;
    for (CInstance* target : targets)
        if (CPhysicsObject* o = Physics_Object(target)) Value_SetReal(result, o->RemoveFixture(a.N(1)) ? 1 : 0);
}

// ---- Joints ----

// -1 self, -2 other, below 100000 the first instance of an object (descendants included), else an id.
CInstance* JointInstance(int32_t n, CInstance* self, CInstance* other)
{
    CInstance* found = nullptr;
    if (n == -1) found = self;
    else if (n == -2) found = other;
    else if (n >= 0 && n < 100000) {
        // Only the first instance in the object's list is joined, however many there are. An
        // object without instances ends in the report below.
        CObject* object = Object_Get(n);
        found = object && object->instancesWithDescendants.first ? object->instancesWithDescendants.first->element : nullptr;
    } else found = InstanceHash_Find(n);
    if (!found) {
        char line[64];
        // The text and the longest 32-bit number take 36 characters, so 64 bytes are enough.
        snprintf(line, sizeof line, "Unable to find instance: %d", n);
        Report(line);
    }
    return found;
}

// The two bodies of a creating built-in, or null after its report.
bool JointBodies(A& a, CInstance* self, CInstance* other, const char* noBody, b2Body** ba, b2Body** bb,
                 CPhysicsWorld** world)
{
    // The second instance is looked up after the first is found, so a call with two bad arguments
    // reports only the first.
    CInstance* ia = JointInstance(a.N(0), self, other);
    if (!ia) return false;
    CInstance* ib = JointInstance(a.N(1), self, other);
    if (!ib) return false;
    CPhysicsObject* oa = Physics_Object(ia);
    CPhysicsObject* ob = Physics_Object(ib);
    *world = Physics_CurrentWorld();
    // A missing world explains missing bodies, so it takes precedence in the message.
    if (!oa || !ob || !oa->body || !ob->body) {
        Report(*world ? noBody : kNoWorld);
        return false;
    }
    // The comma operator lets a reporting function that returns nothing end a function returning
    // bool.
    if (!*world) return Report(kNoWorld), false;
    // A deactivated instance of a persistent room keeps its body in that room's world.
    if (oa->world != *world || ob->world != *world) return Report(noBody), false;
    // Both arguments can lead to one body, for example -1 given twice, and Box2D asserts that a
    // joint's bodies differ.
    if (oa->body == ob->body) return Physics_Refuse("def->bodyA != def->bodyB"), false;
    *ba = oa->body;
    *bb = ob->body;
    // A sleeping body is not simulated, so both are woken for the joint to act from the next step.
    // This happens before the joint's own settings are checked, so a refused joint still wakes
    // them.
    ba[0]->SetAwake(true);
    bb[0]->SetAwake(true);
    return true;
}

// The axis of a prismatic or wheel joint; false for one without a direction. Box2D squares the
// components in float, so a long axis (components of about 1e19 or more) is shortened first:
// its square would overflow and Box2D would normalise it to nothing.
bool JointAxis(A& a, b2Vec2& axis)
{
    // Both callers keep the axis in arguments 4 and 5. It is a direction, so it takes no scale.
    axis = b2Vec2(a.F(4), a.F(5));
    // Box2D cannot normalise a vector shorter than its epsilon, about 1.2e-7, so such an axis is
    // refused, as are infinite and NaN components.
    if (!(axis.LengthSquared() > b2_epsilon * b2_epsilon) || !axis.IsValid()) return Physics_Refuse("axis != 0"), false;
    // For (3e19, 4e19) the float squares overflow, but the double length is 5e19 and the axis
    // becomes (0.6, 0.8).
    if (!std::isfinite(axis.LengthSquared())) {
        const double length = std::hypot(double(axis.x), double(axis.y));
        axis = b2Vec2(float(axis.x / length), float(axis.y / length));
    }
    return true;
}

// Spring terms that overflow (very large frequencies or ratios) would make NaN of both bodies.
bool SpringFinite(float stiffness, float damping)
{
    // Callers test this before Made, while there is still no joint to undo.
    if (std::isfinite(stiffness) && std::isfinite(damping)) return true;
    Physics_Refuse("b2IsValid(stiffness)");
    return false;
}

// Belongs at the top of a joint built-in: it declares a, ba, bb, w and the scale s for the rest of
// the body, and returns from the built-in itself when the bodies cannot be joined.
#define JOINT_BODIES(n, text) \
    ARGS(n); \
    Value_SetReal(result, -1); \
    b2Body *ba, *bb; \
    CPhysicsWorld* w; \
    if (!JointBodies(a, self, other, text, &ba, &bb, &w)) return; \
    const float s = w->scale

// The definition carries only stiffness and damping, so the frequency and ratio the script gave
// are kept in the record. The type is passed separately because it need not be the definition's
// own.
void Made(RValue& result, CPhysicsWorld* w, const b2JointDef& def, int32_t type, float frequency = 0, float ratio = 0)
{
    CPhysicsJoint* record = JointRegistry_Create(w, def, type);
    record->frequency = frequency;
    record->dampingRatio = ratio;
    Value_SetReal(result, record->id);
}

BUILTIN(F_PhysicsJointDistanceCreate)
{
    JOINT_BODIES(7, "physics_joint_distance_create: An instance does not have an associated physics representation");
    b2DistanceJointDef def;
    // The anchors are world points. Initialize turns them into local ones and takes the joint's
    // length from their present distance, so the joint starts without tension.
    def.Initialize(ba, bb, b2Vec2(a.F(2) * s, a.F(3) * s), b2Vec2(a.F(4) * s, a.F(5) * s));
    def.collideConnected = a.Flag(6);
    Made(result, w, def, e_distanceJoint);
}
BUILTIN(F_PhysicsJointRopeCreate)
{
    JOINT_BODIES(8, "physics_rope_distance_create: An instance does not have an associated physics representation");
    float maxLength = a.F(6) * s;
    // The first test refuses zero, negative and NaN lengths, the second infinite ones.
    if (!(maxLength > 0) || !std::isfinite(maxLength)) return Physics_Refuse("maxLength > 0");
    // A rope is a distance joint that may shorten to nothing and stretch to its length.
    b2DistanceJointDef def;
    // Filled in by hand because Initialize would take the length from the distance between the
    // anchors; here it comes from the script. 200 pixels at a scale of 0.1 allow 20 metres.
    def.bodyA = ba;
    def.bodyB = bb;
    def.localAnchorA = ba->GetLocalPoint(b2Vec2(a.F(2) * s, a.F(3) * s));
    def.localAnchorB = bb->GetLocalPoint(b2Vec2(a.F(4) * s, a.F(5) * s));
    def.length = maxLength;
    def.minLength = 0;
    def.maxLength = maxLength;
    def.collideConnected = a.Flag(7);
    // Recorded as 10 and not as e_distanceJoint, so that the type tells a rope from a plain
    // distance joint.
    Made(result, w, def, 10);
}
BUILTIN(F_PhysicsJointRevoluteCreate)
{
    JOINT_BODIES(11, "physics_joint_revolute_create: An instance does not have an associated physics representation");
    b2RevoluteJointDef def;
    def.Initialize(ba, bb, b2Vec2(a.F(2) * s, a.F(3) * s));
    // Angles are measured from the bodies' relative angle at this moment, which Initialize stores
    // as the reference, so 0 is the present pose.
    def.lowerAngle = a.F(4) * kPi / 180.0f;
    def.upperAngle = a.F(5) * kPi / 180.0f;
    // Tested even when the limit is switched off; NaN limits fail too.
    if (!(def.lowerAngle <= def.upperAngle)) return Physics_Refuse("lower <= upper");
    def.enableLimit = a.Flag(6);
    def.maxMotorTorque = a.F(7);
    // The motor values are passed as given; Box2D reads the speed in radians per second.
    def.motorSpeed = a.F(8);
    def.enableMotor = a.Flag(9);
    def.collideConnected = a.Flag(10);
    Made(result, w, def, e_revoluteJoint);
}
BUILTIN(F_PhysicsJointPrismaticCreate)
{
    JOINT_BODIES(13, "physics_joint_prismatic_create: An instance does not have an associated physics representation");
    b2Vec2 axis;
    if (!JointAxis(a, axis)) return;
    b2PrismaticJointDef def;
    def.Initialize(ba, bb, b2Vec2(a.F(2) * s, a.F(3) * s), axis);
    // Distances along the axis, measured from the bodies' present placement, so they take the
    // scale like any other length.
    def.lowerTranslation = a.F(6) * s;
    def.upperTranslation = a.F(7) * s;
    // Both values were scaled first, so a NaN from the script or from the scale is refused here.
    if (!(def.lowerTranslation <= def.upperTranslation)) return Physics_Refuse("lower <= upper");
    def.enableLimit = a.Flag(8);
    def.maxMotorForce = a.F(9);
    def.motorSpeed = a.F(10);
    def.enableMotor = a.Flag(11);
    def.collideConnected = a.Flag(12);
    Made(result, w, def, e_prismaticJoint);
}
BUILTIN(F_PhysicsJointPulleyCreate)
{
    JOINT_BODIES(12, "physics_joint_pulley_create: An instance does not have an associated physics representation");
    float ratio = a.F(10);
    // Box2D squares the ratio in float: one whose square overflows would make NaN of both bodies.
    if (!(ratio > b2_epsilon) || !std::isfinite(ratio * ratio)) return Physics_Refuse("ratio > b2_epsilon");
    // The ground points are fixed places in the world and are scaled, unlike the body anchors
    // below.
    b2Vec2 groundA(a.F(2) * s, a.F(3) * s), groundB(a.F(4) * s, a.F(5) * s);
    // The local anchors are taken as they are (not scaled), turned with the body and put at its place.
    b2Vec2 anchorA = ba->GetPosition() + b2Mul(b2Rot(ba->GetAngle()), b2Vec2(a.F(6), a.F(7)));
    // For a body at (3, 4) turned by 90 degrees, the local point (1, 0) becomes (0, 1) and the
    // anchor (3, 5).
    b2Vec2 anchorB = bb->GetPosition() + b2Mul(b2Rot(bb->GetAngle()), b2Vec2(a.F(8), a.F(9)));
    // Box2D needs a direction from each ground point to its anchor, so neither may lie within the
    // slop of the other.
    if (b2DistanceSquared(anchorA, groundA) <= b2_linearSlop * b2_linearSlop ||
        b2DistanceSquared(anchorB, groundB) <= b2_linearSlop * b2_linearSlop)
        return Physics_Refuse("lengthA > 10.0f * b2_linearSlop");
    b2PulleyJointDef def;
    // Takes both rope lengths from the present distances, so the pulley starts in balance with the
    // current placement.
    def.Initialize(ba, bb, groundA, groundB, anchorA, anchorB, ratio);
    def.collideConnected = a.Flag(11);
    Made(result, w, def, e_pulleyJoint);
}
BUILTIN(F_PhysicsJointWheelCreate)
{
    JOINT_BODIES(12, "physics_joint_wheel_create: An instance does not have an associated physics representation");
    b2Vec2 axis;
    if (!JointAxis(a, axis)) return;
    b2WheelJointDef def;
    def.Initialize(ba, bb, b2Vec2(a.F(2) * s, a.F(3) * s), axis);
    def.enableMotor = a.Flag(6);
    def.maxMotorTorque = a.F(7);
    def.motorSpeed = a.F(8);
    float frequency = a.F(9), ratio = a.F(10);
    // Works out the spring terms from the two bodies' masses as they are now; a later change of
    // mass leaves these values as they were. A frequency of 0 gives no stiffness.
    b2LinearStiffness(def.stiffness, def.damping, frequency, ratio, ba, bb);
    if (!SpringFinite(def.stiffness, def.damping)) return;
    def.collideConnected = a.Flag(11);
    Made(result, w, def, e_wheelJoint, frequency, ratio);
}
BUILTIN(F_PhysicsJointWeldCreate)
{
    JOINT_BODIES(8, "physics_joint_weld_create: An instance does not have an associated physics representation");
    b2WeldJointDef def;
    def.Initialize(ba, bb, b2Vec2(a.F(2) * s, a.F(3) * s));
    // Has to follow Initialize, which sets the reference angle from the bodies' present angles.
    // The sign is turned as the degrees are converted: 90 gives about -1.571.
    def.referenceAngle = -a.F(4) * kPi / 180.0f;
    float frequency = a.F(5), ratio = a.F(6);
    // The angular form uses the bodies' rotational inertia where the wheel's linear form uses
    // their mass.
    b2AngularStiffness(def.stiffness, def.damping, frequency, ratio, ba, bb);
    if (!SpringFinite(def.stiffness, def.damping)) return;
    def.collideConnected = a.Flag(7);
    Made(result, w, def, e_weldJoint, frequency, ratio);
}
BUILTIN(F_PhysicsJointFrictionCreate)
{
    JOINT_BODIES(7, "physics_joint_friction_create: An instance does not have an associated physics representation");
    b2FrictionJointDef def;
    def.Initialize(ba, bb, b2Vec2(a.F(2) * s, a.F(3) * s));
    def.maxForce = a.F(4);
    def.maxTorque = a.F(5);
    // Zero is allowed and simply gives no friction; the negated tests refuse NaN along with
    // negative values.
    if (!(def.maxForce >= 0) || !(def.maxTorque >= 0)) return Physics_Refuse("maxForce >= 0.0f");
    def.collideConnected = a.Flag(6);
    Made(result, w, def, e_frictionJoint);
}
BUILTIN(F_PhysicsJointGearCreate)
{
    JOINT_BODIES(5, "physics_joint_gear_create: An instance does not have an associated physics representation");
    (void)s;
    CPhysicsJoint* j1 = JointRegistry_Find(a.N(2));
    CPhysicsJoint* j2 = JointRegistry_Find(a.N(3));
    // A gear couples joints of one world, so joints made in another room's world count as missing.
    if (!j1 || !j2 || j1->world != w || j2->world != w) return Report(kNoJoint);
    // A joint of another kind ends the built-in without a report, leaving the result at -1.
    auto gearable = [](CPhysicsJoint* j) { return j->type == e_revoluteJoint || j->type == e_prismaticJoint; };
    // Box2D reads any other joint as prismatic, so both must be one of the two kinds.
    if (!gearable(j1) || !gearable(j2)) return;
    float ratio = a.F(4);
    // Zero would cut the link between the two joints. A negative ratio is accepted and reverses
    // the coupling.
    if (!std::isfinite(ratio) || ratio == 0) return Physics_Refuse("ratio != 0");
    b2GearJointDef def;
    def.bodyA = ba;
    def.bodyB = bb;
    // Box2D keeps using both joints through the gear, so they have to outlive it.
    def.joint1 = j1->joint;
    def.joint2 = j2->joint;
    def.ratio = ratio;
    if (def.bodyA == def.bodyB) return Physics_Refuse("def->bodyA != def->bodyB");
    Made(result, w, def, e_gearJoint);
}
BUILTIN(F_PhysicsJointEnableMotor)
{
    ARGS(2);
    // The id is looked up across the registry, with no test that the joint belongs to the current
    // room's world.
    CPhysicsJoint* j = JointRegistry_Find(a.N(0));
    if (!j) return Report(kNoJoint);
    PhysicsJoint_EnableMotor(j, a.Flag(1));
}
BUILTIN(F_PhysicsJointGetValue)
{
    ARGS(2);
    CPhysicsJoint* j = JointRegistry_Find(a.N(0));
    if (!j) return Report(kNoJoint);
    // The second argument chooses the quantity; no scale is applied at this level, nor in the
    // setter below.
    Value_SetReal(result, PhysicsJoint_GetValue(j, a.N(1)));
}
BUILTIN(F_PhysicsJointSetValue)
{
    ARGS(3);
    CPhysicsJoint* j = JointRegistry_Find(a.N(0));
    if (!j) return Report(kNoJoint);
    PhysicsJoint_SetValue(j, a.N(1), a.F(2));
}
BUILTIN(F_PhysicsJointDelete)
{
    ARGS(1);
    CPhysicsWorld* w = Physics_CurrentWorld();
    // Deletion needs the current world, so without one the call reports and leaves the joint
    // alone.
    if (!w) return Report(kNoWorld);
    JointRegistry_Delete(w, a.N(0));
}

// The third column equals the count given to ARGS, except for fixture setters with a value: they
// list 2 while their shared template asks for 1. Keep both in step when a built-in gains an
// argument.
const BuiltinRow kPhysicsBuiltins[] = {
    {"physics_world_create", F_PhysicsWorldCreate, 1, true},
    {"physics_world_gravity", F_PhysicsWorldGravity, 2, true},
    {"physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1, true},
    {"physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1, true},
    {"physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1, true},
    {"physics_pause_enable", F_PhysicsPauseEnable, 1, true},
    {"physics_fixture_create", F_PhysicsFixtureCreate, 0, true},
    {"physics_fixture_set_kinematic", F_FixtureSetter<SetKinematic>, 1, true},
    {"physics_fixture_set_awake", F_FixtureSetter<SetAwake>, 2, true},
    {"physics_fixture_set_density", F_FixtureSetter<SetDensity>, 2, true},
    {"physics_fixture_set_restitution", F_FixtureSetter<SetRestitution>, 2, true},
    {"physics_fixture_set_friction", F_FixtureSetter<SetFriction>, 2, true},
    {"physics_fixture_set_collision_group", F_FixtureSetter<SetGroup>, 2, true},
    {"physics_fixture_set_sensor", F_FixtureSetter<SetSensor>, 2, true},
    {"physics_fixture_set_linear_damping", F_FixtureSetter<SetLinearDamping>, 2, true},
    {"physics_fixture_set_angular_damping", F_FixtureSetter<SetAngularDamping>, 2, true},
    {"physics_fixture_set_circle_shape", F_PhysicsFixtureSetCircleShape, 2, true},
    {"physics_fixture_set_box_shape", F_PhysicsFixtureSetBoxShape, 3, true},
    {"physics_fixture_set_edge_shape", F_PhysicsFixtureSetEdgeShape, 5, true},
    {"physics_fixture_set_polygon_shape", F_FixtureSetter<SetPolygon>, 1, true},
    {"physics_fixture_set_chain_shape", F_FixtureSetter<SetChain>, 2, true},
    {"physics_fixture_add_point", F_PhysicsFixtureAddPoint, 3, true},
    {"physics_fixture_bind", F_PhysicsFixtureBind, 2, true},
    {"physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4, true},
    {"physics_fixture_delete", F_PhysicsFixtureDelete, 1, true},
    {"physics_apply_force", F_PhysicsApplyAt<&CPhysicsObject::ApplyForce>, 4, true},
    {"physics_apply_impulse", F_PhysicsApplyAt<&CPhysicsObject::ApplyImpulse>, 4, true},
    {"physics_apply_local_force", F_PhysicsApplyAt<&CPhysicsObject::ApplyLocalForce>, 4, true},
    {"physics_apply_local_impulse", F_PhysicsApplyAt<&CPhysicsObject::ApplyLocalImpulse>, 4, true},
    {"physics_apply_torque", F_PhysicsApplyTorque, 1, true},
    {"physics_apply_angular_impulse", F_PhysicsApplyAngularImpulse, 1, true},
    {"physics_mass_properties", F_PhysicsMassProperties, 4, true},
    {"physics_get_friction", F_PhysicsGetMaterial<&CPhysicsObject::GetFixtureFriction>, 1, true},
    {"physics_get_density", F_PhysicsGetMaterial<&CPhysicsObject::GetFixtureDensity>, 1, true},
    {"physics_get_restitution", F_PhysicsGetMaterial<&CPhysicsObject::GetFixtureRestitution>, 1, true},
    {"physics_set_friction", F_PhysicsSetMaterial<&CPhysicsObject::SetFixtureFriction>, 2, true},
    {"physics_set_density", F_PhysicsSetMaterial<&CPhysicsObject::SetFixtureDensity>, 2, true},
    {"physics_set_restitution", F_PhysicsSetMaterial<&CPhysicsObject::SetFixtureRestitution>, 2, true},
    {"physics_draw_debug", F_PhysicsDrawDebug, 0, true},
    {"physics_test_overlap", F_PhysicsTestOverlap, 4, true},
    {"physics_remove_fixture", F_PhysicsRemoveFixture, 2, true},
    {"physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7, true},
    {"physics_joint_rope_create", F_PhysicsJointRopeCreate, 8, true},
    {"physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11, true},
    {"physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13, true},
    {"physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 12, true},
    {"physics_joint_wheel_create", F_PhysicsJointWheelCreate, 12, true},
    {"physics_joint_gear_create", F_PhysicsJointGearCreate, 5, true},
    {"physics_joint_weld_create", F_PhysicsJointWeldCreate, 8, true},
    {"physics_joint_friction_create", F_PhysicsJointFrictionCreate, 7, false},
    {"physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2, true},
    {"physics_joint_get_value", F_PhysicsJointGetValue, 2, true},
    {"physics_joint_set_value", F_PhysicsJointSetValue, 3, true},
    {"physics_joint_delete", F_PhysicsJointDelete, 1, true},
};

}  // namespace

void Physics_RegisterBuiltins()
{
    // A new row in the table is enough to register a built-in of this group; the particle
    // built-ins have their own registration, called next.
    Function_AddTable(kPhysicsBuiltins);
    PhysicsParticles_RegisterBuiltins();
}
