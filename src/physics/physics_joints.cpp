// The joint registry: script-made joints under ids, their property codes and deletion.
#include <cmath>
#include <unordered_map>
#include "physics/physics_world.h"

namespace {

// The map owns the records, while each b2Joint belongs to its Box2D world. The joint's user data
// holds the record's address, so a record has to stay at that address as long as its joint is in
// use.
std::unordered_map<int32_t, std::unique_ptr<CPhysicsJoint>> s_joints;
// Raised before use, so the first id is 1. One counter serves all worlds, which makes an id unique
// across them.
int32_t s_jointCounter = 0;

// A record of this type holds a b2DistanceJoint, so code that must tell ropes from distance joints
// has to look at record->type and not at joint->GetType().
constexpr int32_t JOINT_ROPE = 10;

// Undoes the cast made in JointRegistry_Create; user data of 0 comes back as null.
CPhysicsJoint* Record(b2Joint* joint) { return reinterpret_cast<CPhysicsJoint*>(joint->GetUserData().pointer); }

void DestroyOne(CPhysicsJoint* record)
{
    // The Box2D joint goes first because the erase frees the record that leads to it. The caller's
    // record pointer is dead once this returns.
    record->world->world->DestroyJoint(record->joint);
    s_joints.erase(record->id);
}

// A gear joint reads its two joints on every step, so it goes before either of them.
void DeleteGearsOver(b2Joint* joint)
{
    // Ids are gathered first, since erasing inside the loop would invalidate its iterator.
    std::vector<int32_t> gears;
    for (auto& [id, record] : s_joints) {
        if (record->joint->GetType() != e_gearJoint) continue;
        auto* gear = static_cast<b2GearJoint*>(record->joint);
        if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) gears.push_back(id);
    }
    // Each id was just read from the map, so the lookup finds an existing record; for a missing
    // id, operator[] would insert a null one.
    for (int32_t id : gears) DestroyOne(s_joints[id].get());
}

}  // namespace

CPhysicsJoint* JointRegistry_Create(CPhysicsWorld* world, const b2JointDef& definition, int32_t type)
{
    auto record = std::make_unique<CPhysicsJoint>();
    record->world = world;
    record->id = ++s_jointCounter;
    record->type = type;
    b2JointDef& def = const_cast<b2JointDef&>(definition);
    // Set before CreateJoint, because Box2D copies the user data from the definition into the new
    // joint. The write goes through the const_cast into the caller's own definition, so that
    // object must not itself be const, and it keeps the record's address afterwards.
    def.userData.pointer = reinterpret_cast<uintptr_t>(record.get());
    record->joint = world->world->CreateJoint(&def);
    // Taken before the move, which leaves record empty.
    CPhysicsJoint* raw = record.get();
    s_joints[raw->id] = std::move(record);
    return raw;
}

CPhysicsJoint* JointRegistry_Find(int32_t id)
{
    auto it = s_joints.find(id);
    return it == s_joints.end() ? nullptr : it->second.get();
}

CPhysicsJoint* JointRegistry_FindByJoint(b2Joint* joint)
{
    CPhysicsJoint* record = joint ? Record(joint) : nullptr;
    // A null joint or one without user data gives null. Otherwise the registry must hold this very
    // record under its id.
    return record && JointRegistry_Find(record->id) == record ? record : nullptr;
}

// The world argument is not used, as ids are unique across worlds. An unknown id returns false,
// and deleting a joint also deletes the gears built on it, so their ids stop resolving too.
bool JointRegistry_Delete(CPhysicsWorld*, int32_t id)
{
    CPhysicsJoint* record = JointRegistry_Find(id);
    if (!record) return false;
    DeleteGearsOver(record->joint);
    DestroyOne(record);
    return true;
}

// Destroys the joints through Box2D, so the b2World must still exist when this is called.
void JointRegistry_DeleteWorld(CPhysicsWorld* world)
{
    std::vector<int32_t> ids;
    for (auto& [id, record] : s_joints)
        if (record->world == world) ids.push_back(id);
    // Gears first (their ids are above the joints they join, but deletion may come in any order).
    for (int32_t id : ids) {
        CPhysicsJoint* record = JointRegistry_Find(id);
        if (record && record->joint->GetType() == e_gearJoint) DestroyOne(record);
    }
    // Gears were erased in the first pass, so their ids now find nothing and are skipped. With
    // hinges 1 and 2 under gear 3, the first pass removes 3 and this one removes 1 and 2.
    for (int32_t id : ids)
        if (CPhysicsJoint* record = JointRegistry_Find(id)) DestroyOne(record);
}

// Frees the records only: the Box2D joints are not destroyed here. The counter runs on, so later
// ids do not repeat earlier ones.
void JointRegistry_Clear() { s_joints.clear(); }

void PhysicsJoint_EnableMotor(CPhysicsJoint* record, bool on)
{
    b2Joint* j = record->joint;
    switch (j->GetType()) {
    case e_revoluteJoint: static_cast<b2RevoluteJoint*>(j)->EnableMotor(on); break;
    case e_prismaticJoint: static_cast<b2PrismaticJoint*>(j)->EnableMotor(on); break;
    case e_wheelJoint: static_cast<b2WheelJoint*>(j)->EnableMotor(on); break;
    default: return;
    }
    // A sleeping body is not simulated, so both are woken for the change to show. Joint types
    // without a motor have returned by now and wake nothing.
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
}

// A code that does not apply to the joint's type reads as 0. Positions and lengths are divided by
// the scale into pixels, while speeds, forces and torques stay in Box2D's units.
double PhysicsJoint_GetValue(CPhysicsJoint* record, int32_t code)
{
    b2Joint* j = record->joint;
    float scale = record->world->scale;
    // Box2D multiplies its accumulated impulses by this factor to report forces and torques. An
    // updateSpeed of 0 makes those readings 0 instead of dividing by zero.
    float inv = record->world->updateSpeed != 0 ? 1.0f / float(record->world->updateSpeed) : 0.0f;
    int32_t type = record->type;
    auto* revolute = type == e_revoluteJoint ? static_cast<b2RevoluteJoint*>(j) : nullptr;
    auto* prismatic = type == e_prismaticJoint ? static_cast<b2PrismaticJoint*>(j) : nullptr;
    // Set for ropes as well, so the cases meant for true distance joints test the type again.
    auto* distance = type == e_distanceJoint || type == JOINT_ROPE ? static_cast<b2DistanceJoint*>(j) : nullptr;
    auto* pulley = type == e_pulleyJoint ? static_cast<b2PulleyJoint*>(j) : nullptr;
    auto* wheel = type == e_wheelJoint ? static_cast<b2WheelJoint*>(j) : nullptr;
    auto* weld = type == e_weldJoint ? static_cast<b2WeldJoint*>(j) : nullptr;
    auto* friction = type == e_frictionJoint ? static_cast<b2FrictionJoint*>(j) : nullptr;
    switch (code) {
    case 0: return j->GetAnchorA().x / scale;
    case 1: return j->GetAnchorA().y / scale;
    case 2: return j->GetAnchorB().x / scale;
    case 3: return j->GetAnchorB().y / scale;
    case 4: return j->GetReactionForce(inv).x;
    case 5: return j->GetReactionForce(inv).y;
    case 6: return j->GetReactionTorque(inv);
    case 7:
        if (revolute) return revolute->GetMotorSpeed();
        if (prismatic) return prismatic->GetMotorSpeed();
        if (wheel) return wheel->GetMotorSpeed();
        return 0;
    case 8:
        // In radians, unlike the limits under codes 19 and 20, which are converted to degrees.
        if (revolute) return revolute->GetJointAngle();
        if (weld) return weld->GetReferenceAngle();
        return 0;
    case 9:
        if (revolute) return revolute->GetMotorTorque(inv);
        if (wheel) return wheel->GetMotorTorque(inv);
        return 0;
    case 10:
        if (revolute) return revolute->GetMaxMotorTorque();
        if (wheel) return wheel->GetMaxMotorTorque();
        return 0;
    case 11:
        if (prismatic) return prismatic->GetJointTranslation() / scale;
        if (wheel) return wheel->GetJointTranslation() / scale;
        return 0;
    case 12:
        if (prismatic) return prismatic->GetJointSpeed();
        if (wheel) return wheel->GetJointLinearSpeed();
        return 0;
    case 13: return prismatic ? prismatic->GetMotorForce(inv) : 0;
    case 14: return prismatic ? prismatic->GetMaxMotorForce() : 0;
    case 15:
        if (distance && type == e_distanceJoint) return distance->GetLength() / scale;
        if (pulley) return pulley->GetLengthA() / scale;
        return 0;
    case 16: return pulley ? pulley->GetLengthB() / scale : 0;
    // Read from the record, because the Box2D joint keeps only the stiffness and damping worked
    // out from these two settings.
    case 17: return (distance && type == e_distanceJoint) || wheel || weld ? record->dampingRatio : 0;
    case 18: return (distance && type == e_distanceJoint) || wheel || weld ? record->frequency : 0;
    case 19: return revolute ? revolute->GetLowerLimit() * 180.0f / 3.1415927f : 0;
    case 20: return revolute ? revolute->GetUpperLimit() * 180.0f / 3.1415927f : 0;
    case 21: return revolute ? (revolute->IsLimitEnabled() ? 1 : 0) : 0;
    // The type test is enough here, as distance is set for each rope record.
    case 22: return type == JOINT_ROPE ? distance->GetMaxLength() / scale : 0;
    case 23: return friction ? friction->GetMaxTorque() : 0;
    case 24: return friction ? friction->GetMaxForce() : 0;
    default: return 0;
    }
}

namespace {

// Both bounds at the length; each setter clamps against the other bound, so open them first.
void Rigid(b2DistanceJoint* d, float length)
{
    // Going from 2 to 5, setting the minimum first would clamp it to the old maximum of 2; going
    // from 5 to 2, setting the maximum first would hold it at 5.
    d->SetMinLength(0);
    d->SetMaxLength(length);
    d->SetMinLength(length);
}

// The spring terms of the joint's frequency and damping ratio; false when they overflow (very
// large frequencies or ratios), which would make NaN of both bodies at the next step.
bool SpringTerms(const CPhysicsJoint* record, float& stiffness, float& damping)
{
    b2Joint* j = record->joint;
    // Types without a spring, and a distance joint at frequency 0, keep these zeros and pass the
    // finite test.
    stiffness = damping = 0;
    switch (record->type) {
    case e_distanceJoint:
        // Frequency 0 is rigid.
        if (record->frequency > 0)
            b2LinearStiffness(stiffness, damping, record->frequency, record->dampingRatio, j->GetBodyA(), j->GetBodyB());
        break;
    case e_wheelJoint:
        b2LinearStiffness(stiffness, damping, record->frequency, record->dampingRatio, j->GetBodyA(), j->GetBodyB());
        break;
    case e_weldJoint:
        // A weld's spring resists turning, so its terms come from the bodies' rotational inertia,
        // where the linear ones come from their masses. Both use the values at the time of the
        // call.
        b2AngularStiffness(stiffness, damping, record->frequency, record->dampingRatio, j->GetBodyA(), j->GetBodyB());
        break;
    default: break;
    }
    return std::isfinite(stiffness) && std::isfinite(damping);
}

void ApplySpring(CPhysicsJoint* record, float stiffness, float damping)
{
    b2Joint* j = record->joint;
    switch (record->type) {
    case e_distanceJoint: {
        auto* d = static_cast<b2DistanceJoint*>(j);
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
        // Box2D applies the spring only while the minimum length is below the maximum, so a
        // springy joint gets open bounds. At frequency 0 both bounds close on the rest length and
        // the joint acts as a rod.
        if (record->frequency > 0) {
            d->SetMinLength(0);
            d->SetMaxLength(FLT_MAX);
        } else {
            Rigid(d, d->GetLength());
        }
        break;
    }
    case e_wheelJoint:
        static_cast<b2WheelJoint*>(j)->SetStiffness(stiffness);
        static_cast<b2WheelJoint*>(j)->SetDamping(damping);
        break;
    case e_weldJoint:
        static_cast<b2WeldJoint*>(j)->SetStiffness(stiffness);
        static_cast<b2WeldJoint*>(j)->SetDamping(damping);
        break;
    default: break;
    }
}

}  // namespace

// Uses the same codes as PhysicsJoint_GetValue, but only those listed here can be written. A code
// that does not fit the joint's type is ignored, while crossed limits and overflowing springs are
// reported through Physics_Refuse.
void PhysicsJoint_SetValue(CPhysicsJoint* record, int32_t code, float value)
{
    b2Joint* j = record->joint;
    int32_t type = record->type;
    bool finite = std::isfinite(value);
    switch (code) {
    case 7:
        if (!finite) return;
        if (type == e_revoluteJoint) static_cast<b2RevoluteJoint*>(j)->SetMotorSpeed(value);
        else if (type == e_prismaticJoint) static_cast<b2PrismaticJoint*>(j)->SetMotorSpeed(value);
        else if (type == e_wheelJoint) static_cast<b2WheelJoint*>(j)->SetMotorSpeed(value);
        else return;
        // Wakes both bodies even if the speed is unchanged.
        j->GetBodyA()->SetAwake(true);
        j->GetBodyB()->SetAwake(true);
        return;
    case 10:
        if (!finite) return;
        if (type == e_revoluteJoint) static_cast<b2RevoluteJoint*>(j)->SetMaxMotorTorque(value);
        else if (type == e_wheelJoint) static_cast<b2WheelJoint*>(j)->SetMaxMotorTorque(value);
        return;
    case 14:
        if (finite && type == e_prismaticJoint) static_cast<b2PrismaticJoint*>(j)->SetMaxMotorForce(value);
        return;
    case 15:
        // Written in metres, though it reads back in pixels: games set the rest length so.
        // Box2D squares the length in float: one whose square overflows would make NaN of both
        // bodies.
        if (type == e_distanceJoint && finite && value > 0 && std::isfinite(value * value)) {
            auto* d = static_cast<b2DistanceJoint*>(j);
            // SetLength raises very small values to Box2D's minimum and returns what it stored, so
            // the bounds below match the real rest length.
            float length = d->SetLength(value);
            // A rigid joint is held by its bounds, which must follow the new length; a spring
            // keeps its open bounds.
            if (record->frequency <= 0) Rigid(d, length);
        }
        return;
    case 17:
    case 18:
        if (!finite || value < 0) return;
        if (type != e_distanceJoint && type != e_wheelJoint && type != e_weldJoint) return;
        {
            // Writing through the reference lets SpringTerms see the new value together with the
            // other setting, since stiffness and damping depend on both.
            float& setting = code == 17 ? record->dampingRatio : record->frequency;
            const float before = setting;
            setting = value;
            float stiffness, damping;
            if (!SpringTerms(record, stiffness, damping)) {
                // Put back so that codes 17 and 18 keep reporting what the joint really uses;
                // nothing has been passed to Box2D yet.
                setting = before;
                return Physics_Refuse("b2IsValid(stiffness)");
            }
            ApplySpring(record, stiffness, damping);
        }
        return;
    case 19:
    case 20:
        if (type == e_revoluteJoint && finite) {
            auto* r = static_cast<b2RevoluteJoint*>(j);
            float radians = value * 3.1415927f / 180.0f;
            // Only one bound changes per call and the other is read from the joint, so order
            // matters. To go from -10..10 to 20..30 degrees, set the upper bound first: a lower
            // bound of 20 against the old upper of 10 is refused.
            float lower = code == 19 ? radians : r->GetLowerLimit();
            float upper = code == 20 ? radians : r->GetUpperLimit();
            if (lower <= upper) r->SetLimits(lower, upper);
            else Physics_Refuse("lower <= upper");
        }
        return;
    case 21:
        // There is no finite test here: NaN compares false and turns the limit off.
        if (type == e_revoluteJoint) static_cast<b2RevoluteJoint*>(j)->EnableLimit(value > 0.5f);
        return;
    case 22:
        // Metres as well, as the length above.
        if (type == JOINT_ROPE && finite && value > 0) {
            auto* d = static_cast<b2DistanceJoint*>(j);
            // The maximum is what limits the rope; its minimum is left as it was. At a scale of
            // 0.1, writing 3 makes code 22 read back 30.
            d->SetMaxLength(value);
            d->SetLength(value);
        }
        return;
    case 23:
        // Box2D asserts that the friction maximums are finite and not negative, so other values
        // are dropped before they reach it.
        if (type == e_frictionJoint && finite && value >= 0) static_cast<b2FrictionJoint*>(j)->SetMaxTorque(value);
        return;
    case 24:
        if (type == e_frictionJoint && finite && value >= 0) static_cast<b2FrictionJoint*>(j)->SetMaxForce(value);
        return;
    default: return;
    }
}
