// The phy_* instance variables: an instance's body read and written in pixels, degrees and
// per-step speeds.
#include <cmath>
#include "core/value_convert.h"
#include "core/variables.h"
#include "physics/physics_variables.h"
#include "physics/physics_world.h"
#include "world/instance.h"
#include "world/room.h"

namespace {

// Pi rounded to a float, then written out as a double. It equals kPi in physics_world.cpp, so
// SetRotation turns degrees to radians and Degrees turns them back with the same constant.
constexpr double kPiF = 3.1415927410125732;

double In(const RValue* in) { return Value_ToRealOrBool(*in); }
// Returning true lets a getter store its value and report success in one return statement.
bool Out(RValue* out, double value)
{
    Value_SetReal(*out, value);
    return true;
}
float Degrees(float radians) { return float(double(radians) * 180.0 / kPiF); }
// The speed variables that divide or multiply by this ask Body for a world first, and a world is
// found only through CurrentRoom, so the 0 fallback for a missing room does not reach them.
float RoomSpeed() { return CurrentRoom ? float(CurrentRoom->speed) : 0.0f; }

// The body, and the world when the variable needs the scale.
struct Ctx {
    CPhysicsObject* object;
    b2Body* body;
    // Box2D units per pixel: with a scale of 0.1, a body at 5 reads as pixel 50.
    float scale;
};
// Fills the context, or returns false when the instance has no body, or when needWorld is set and
// the room has no world. The getter or setter then returns false too, leaving its RValue alone.
// The fallback scale of 1 is reached only by variables that pass false and do not use the scale.
bool Body(CInstance* self, Ctx* c, bool needWorld)
{
    c->object = Physics_Object(self);
    if (!c->object || !c->object->body) return false;
    c->body = c->object->body;
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (needWorld && !world) return false;
    c->scale = world ? world->scale : 1.0f;
    return true;
}

// The expression is evaluated after Body succeeds, with c in scope. The array index is unnamed
// because these variables ignore it.
#define GET(name, world, expr) \
    bool name(CInstance* self, int32_t, RValue* out) \
    { \
        Ctx c; \
        if (!Body(self, &c, world)) return false; \
        return Out(out, (expr)); \
    }
// The statement sees the value as the float v, or reads In(in) itself as the yes/no variables do,
// hence the cast to void. A setter returns true even when the value is refused further down.
#define SET(name, world, stmt) \
    bool name(CInstance* self, int32_t, RValue* in) \
    { \
        Ctx c; \
        if (!Body(self, &c, world)) return false; \
        float v = float(In(in)); \
        (void)v; \
        stmt; \
        return true; \
    }

// Setting one axis passes the body's present value for the other, already in Box2D units, so only
// v is scaled. The speeds are pixels per game step: velocity 12 at scale 0.1 and room speed 60 is
// 120 pixels a second, which reads as 2. Damping goes straight to the body, so its range is
// checked here and a bad value is ignored.
GET(GV_Rotation, false, Degrees(c.body->GetAngle()))
SET(SV_Rotation, false, c.object->SetRotation(v))
GET(GV_PositionX, true, c.body->GetPosition().x / c.scale)
SET(SV_PositionX, true, c.object->SetPosition(v * c.scale, c.body->GetPosition().y))
GET(GV_PositionY, true, c.body->GetPosition().y / c.scale)
SET(SV_PositionY, true, c.object->SetPosition(c.body->GetPosition().x, v * c.scale))
GET(GV_AngularVelocity, false, Degrees(c.body->GetAngularVelocity()))
SET(SV_AngularVelocity, false, c.object->SetAngularVelocity(v))
GET(GV_LinearVelocityX, true, c.body->GetLinearVelocity().x / c.scale)
SET(SV_LinearVelocityX, true, c.object->SetLinearVelocity(v * c.scale, c.body->GetLinearVelocity().y))
GET(GV_LinearVelocityY, true, c.body->GetLinearVelocity().y / c.scale)
SET(SV_LinearVelocityY, true, c.object->SetLinearVelocity(c.body->GetLinearVelocity().x, v * c.scale))
GET(GV_SpeedX, true, c.body->GetLinearVelocity().x / c.scale / RoomSpeed())
SET(SV_SpeedX, true, c.object->SetLinearVelocity(v * c.scale * RoomSpeed(), c.body->GetLinearVelocity().y))
GET(GV_SpeedY, true, c.body->GetLinearVelocity().y / c.scale / RoomSpeed())
SET(SV_SpeedY, true, c.object->SetLinearVelocity(c.body->GetLinearVelocity().x, v * c.scale * RoomSpeed()))
GET(GV_AngularDamping, false, c.body->GetAngularDamping())
SET(SV_AngularDamping, false, if (v >= 0 && std::isfinite(v)) c.body->SetAngularDamping(v))
GET(GV_LinearDamping, false, c.body->GetLinearDamping())
SET(SV_LinearDamping, false, if (v >= 0 && std::isfinite(v)) c.body->SetLinearDamping(v))
GET(GV_Bullet, false, c.body->IsBullet() ? 1 : 0)
SET(SV_Bullet, false, c.body->SetBullet(In(in) > 0.5))
GET(GV_FixedRotation, false, c.body->IsFixedRotation() ? 1 : 0)
SET(SV_FixedRotation, false, c.body->SetFixedRotation(In(in) > 0.5))
GET(GV_Active, false, c.body->IsEnabled() ? 1 : 0)
SET(SV_Active, false, c.body->SetEnabled(In(in) > 0.5))
GET(GV_Mass, false, c.body->GetMass())
GET(GV_Inertia, false, c.body->GetInertia())
GET(GV_ComX, true, c.body->GetWorldCenter().x / c.scale)
GET(GV_ComY, true, c.body->GetWorldCenter().y / c.scale)
GET(GV_Dynamic, false, c.body->GetType() == b2_dynamicBody ? 1 : 0)
GET(GV_Kinematic, false, c.body->GetType() == b2_kinematicBody ? 1 : 0)
GET(GV_Sleeping, false, c.body->IsAwake() ? 0 : 1)
GET(GV_PreviousX, true, c.object->previousX / c.scale)
GET(GV_PreviousY, true, c.object->previousY / c.scale)

bool GV_Speed(CInstance* self, int32_t, RValue* out)
{
    // The length of the per-step velocity: components of 3 and 4 pixels read as 5.
    Ctx c;
    if (!Body(self, &c, true)) return false;
    float sx = float(c.body->GetLinearVelocity().x / c.scale / RoomSpeed());
    float sy = float(c.body->GetLinearVelocity().y / c.scale / RoomSpeed());
    return Out(out, std::sqrt(sx * sx + sy * sy));
}

// This needs a world but no body. Outside a collision event that involves the instance the count
// is 0, which still succeeds.
bool GV_CollisionPoints(CInstance* self, int32_t, RValue* out)
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!world) return false;
    return Out(out, world->GetCollisionPointCount(self));
}

// One body serves four variables: Normal picks the normal or the point, and Axis 0 picks x. The
// index counts points across the whole contact, and one out of range makes the read fail.
template <bool Normal, int Axis> bool GV_Collision(CInstance* self, int32_t index, RValue* out)
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!world) return false;
    float x, y;
    bool found = Normal ? world->GetCollisionNormal(self, index, &x, &y) : world->GetCollisionPoint(self, index, &x, &y);
    if (!found) return false;
    return Out(out, Axis == 0 ? x : y);
}

struct Row {
    const char* name;
    bool (*getter)(CInstance*, int32_t, RValue*);
    // Null in the rows that have no set function.
    bool (*setter)(CInstance*, int32_t, RValue*);
};

// Registration follows the order of these rows, so moving or inserting one changes the fixed order
// the header speaks of.
const Row kRows[] = {
    {"phy_rotation", GV_Rotation, SV_Rotation},
    {"phy_position_x", GV_PositionX, SV_PositionX},
    {"phy_position_y", GV_PositionY, SV_PositionY},
    {"phy_angular_velocity", GV_AngularVelocity, SV_AngularVelocity},
    {"phy_linear_velocity_x", GV_LinearVelocityX, SV_LinearVelocityX},
    {"phy_linear_velocity_y", GV_LinearVelocityY, SV_LinearVelocityY},
    {"phy_speed_x", GV_SpeedX, SV_SpeedX},
    {"phy_speed_y", GV_SpeedY, SV_SpeedY},
    {"phy_angular_damping", GV_AngularDamping, SV_AngularDamping},
    {"phy_linear_damping", GV_LinearDamping, SV_LinearDamping},
    {"phy_bullet", GV_Bullet, SV_Bullet},
    {"phy_fixed_rotation", GV_FixedRotation, SV_FixedRotation},
    {"phy_active", GV_Active, SV_Active},
    {"phy_mass", GV_Mass, nullptr},
    {"phy_inertia", GV_Inertia, nullptr},
    {"phy_com_x", GV_ComX, nullptr},
    {"phy_com_y", GV_ComY, nullptr},
    {"phy_speed", GV_Speed, nullptr},
    {"phy_dynamic", GV_Dynamic, nullptr},
    {"phy_kinematic", GV_Kinematic, nullptr},
    {"phy_sleeping", GV_Sleeping, nullptr},
    {"phy_position_xprevious", GV_PreviousX, nullptr},
    {"phy_position_yprevious", GV_PreviousY, nullptr},
    {"phy_collision_points", GV_CollisionPoints, nullptr},
    {"phy_collision_x", GV_Collision<false, 0>, nullptr},
    {"phy_collision_y", GV_Collision<false, 1>, nullptr},
    {"phy_col_normal_x", GV_Collision<true, 0>, nullptr},
    {"phy_col_normal_y", GV_Collision<true, 1>, nullptr},
};

}  // namespace

void Physics_RegisterInstanceVariables()
{
    for (const Row& row : kRows) Variable_RegisterBuiltIn(row.name, row.getter, row.setter);
}
