// The physics_particle_* built-ins: each reads its arguments as reals and calls the current
// room's world. Without a world each reports its own text and returns its default.
#include <cmath>
#include <string>
#include "core/args.h"
#include "core/builtins.h"
#include "core/ds_list.h"
#include "core/ds_tables.h"
#include "core/maths.h"
#include "core/maths_builtins.h"
#include "core/value_convert.h"
#include "files/buffer.h"
#include "physics/physics_world.h"
#include "world/error_report.h"

namespace {

// World uses this text in two ways: after the built-in's name and "() ", or alone when the row
// gives no name.
constexpr const char* kNoWorld = "The current room does not have a physics world representation";

// Turns script arguments into the types the physics world takes. One is built on the stack at the
// start of each particle built-in, with need as the number of arguments that built-in expects. The
// accessors read pad.args and not the caller's array, so a body should go through them and leave
// the raw args alone. The index counts from 0 in the order the script passes the arguments.
struct Args {
    ArgsAtLeast pad;
    Args(RValue* args, int argc, int need) : pad(args, argc, need) {}
    float F(int i) { return Arg_GetFloat(pad.args, i); }
    // The argument taken to the nearest integer.
    int32_t N(int i)
    {
        // Read as a real and then rounded, so an index computed as 2.9 selects 3, where a plain
        // cast would cut it to 2.
        return Math_RoundSaturated(Arg_GetReal(pad.args, i));
    }
    // Rounds as a signed number first and then converts modulo 2^32, so -1 arrives as 4294967295
    // with every bit set.
    uint32_t U(int i) { return uint32_t(N(i)); }
};

// The world, or the report naming the built-in (none for the rows that name none).
CPhysicsWorld* World(const char* name)
{
    // Looked up on each call and not kept, so a built-in works on the world that is current at
    // that moment. The result may be null, and the macro below tests it before a body runs.
    CPhysicsWorld* world = Physics_CurrentWorld();
    // The joined string is a temporary that lives until the end of this statement, so its c_str()
    // is valid during the report but not afterwards. For physics_particle_count the message starts
    // with "physics_particle_count() The current room".
    if (!world) Error_Report(name ? (std::string(name) + "() " + kNoWorld).c_str() : kNoWorld, false);
    return world;
}

// Reports a bad index itself and returns null, so the data built-ins only need to skip the write.
// They pass the index through N, so it is already rounded here.
IBuffer* BufferArgument(int64_t index)
{
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) Error_Report("Illegal Buffer Index", false);
    return buffer;
}

void SetReal(RValue& result, double value)
{
    // The old value is released before it is overwritten, since result may still hold something
    // from earlier. Built-ins with a fallback also come through here twice on success, first with
    // -1 and then with the real answer.
    Value_Release(result);
    result = Value_Real(value);
}

// Defines one built-in in a fixed order: convert the arguments, store the fallback, find the
// world, run the body. The fallback has to come before the world check, because the early return
// relies on -1 being in result already. A body can use a, w and result, and a return inside it
// leaves the whole built-in. It is taken as variadic arguments, so a comma outside parentheses
// does not break the macro call. Passing nullptr as report gives the message without a name.
#define PARTICLE_BUILTIN(fn, need, report, fallback, ...) \
    void fn(RValue& result, CInstance*, CInstance*, int argc, RValue* args) \
    { \
        Args a(args, argc, need); \
        if (fallback) SetReal(result, -1); \
        CPhysicsWorld* w = World(report); \
        if (!w) return; \
        __VA_ARGS__ \
    }

// Choose what result holds when a body sets nothing. kKeep leaves it exactly as the caller passed
// it in, which suits the built-ins that only act; kMinusOne stores -1 first. Queries then replace
// the -1 with their answer, while the data built-ins deliver into the buffer and leave it there.
constexpr bool kMinusOne = true, kKeep = false;

// Ranges given to WriteParticleData below run from a first index to one past the last: a single
// particle i is i to i + 1, and a group with first 10 and count 5 is 10 to 15. Group queries share
// GroupQuery and differ only in the code, from 0 for the count to 10 for the angle. The radius is
// multiplied by the world's scale when set and divided by it when read, so with scale 0.1 a radius
// of 20 is stored as 2 and read back as 20.
PARTICLE_BUILTIN(F_ParticleCreate, 8, "physics_particle_create", kMinusOne,
                 SetReal(result, w->CreateParticle(a.U(0), a.F(1), a.F(2), a.F(3), a.F(4), a.U(5), a.F(6), a.N(7)));)
PARTICLE_BUILTIN(F_ParticleDelete, 1, "physics_particle_delete", kKeep, w->DeleteParticle(a.N(0));)
PARTICLE_BUILTIN(F_ParticleDeleteCircle, 3, "physics_particle_delete_region_circle", kKeep,
                 w->DeleteParticlesInCircle(a.F(0), a.F(1), a.F(2));)
PARTICLE_BUILTIN(F_ParticleDeleteBox, 4, "physics_particle_delete_region_box", kKeep,
                 w->DeleteParticlesInBox(a.F(0), a.F(1), a.F(2), a.F(3));)
PARTICLE_BUILTIN(F_ParticleDeletePoly, 1, "physics_particle_delete_region_poly", kKeep, {
    CDS_List* list = Ds_Lists().Get(a.N(0));
    if (!list) return Error_Report(DS_MISSING_TEXT, false);
    float points[16];
    int32_t count = 0;
    for (int32_t i = 0; i + 1 < list->Size() && count < 8; i += 2, ++count) {
        // The list holds x and y in turn, and eight points fill the 16 floats exactly, so the loop
        // stops at eight and ignores later items. Testing i + 1 keeps both reads inside the list
        // and drops an unpaired last value: five items give two points, and the fifth is not used.
        points[2 * count] = float(Value_ToReal(*list->GetItem(i)));
        // i moves by two while count moves by one, so 2 * count equals i and the pairs keep their
        // places: items 4 and 5 become points[4] and points[5].
        points[2 * count + 1] = float(Value_ToReal(*list->GetItem(i + 1)));
    }
    w->DeleteParticlesInPolygon(points, count);
})
PARTICLE_BUILTIN(F_ParticleSetFlags, 2, nullptr, kKeep, w->SetParticleFlags(a.N(0), a.U(1));)
PARTICLE_BUILTIN(F_ParticleSetCategoryFlags, 2, nullptr, kKeep, w->SetCategoryFlags(a.N(0), a.U(1));)
PARTICLE_BUILTIN(F_ParticleDraw, 4, "physics_particles_draw", kKeep, w->DrawParticles(a.U(0), a.N(1), a.N(2), a.N(3));)
PARTICLE_BUILTIN(F_ParticleDrawExt, 9, "physics_particles_draw", kKeep,
                 w->DrawParticlesExt(a.U(0), a.N(1), a.N(2), a.N(3), a.F(4), a.F(5), a.F(6), a.U(7), a.F(8));)
PARTICLE_BUILTIN(F_ParticleCount, 0, "physics_particle_count", kMinusOne, SetReal(result, w->ParticleCount());)
PARTICLE_BUILTIN(F_ParticleGetData, 2, "physics_particle_data", kMinusOne, {
    if (IBuffer* b = BufferArgument(a.N(0))) w->WriteParticleData(b, a.U(1), 0, w->ParticleCount());
})
PARTICLE_BUILTIN(F_ParticleGetDataParticle, 3, "physics_particle_get_data_particle", kMinusOne, {
    const int32_t i = a.N(0);
    if (IBuffer* b = BufferArgument(a.N(1))) w->WriteParticleData(b, a.U(2), i, i + 1);
})
PARTICLE_BUILTIN(F_GroupBegin, 12, "physics_particle_group_begin", kKeep,
                 w->BeginParticleGroup(a.U(0), a.U(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.U(8), a.F(9),
                                       a.F(10), a.N(11));)
PARTICLE_BUILTIN(F_GroupCircle, 2, "physics_particle_group_circle", kKeep, w->SetGroupCircle(a.F(0));)
PARTICLE_BUILTIN(F_GroupBox, 3, "physics_particle_group_box", kKeep, w->SetGroupBox(a.F(0), a.F(1));)
PARTICLE_BUILTIN(F_GroupPolygon, 1, "physics_particle_group_polygon", kKeep, w->SetGroupPolygon();)
PARTICLE_BUILTIN(F_GroupAddPoint, 3, "physics_particle_group_add_point", kKeep, w->AddGroupPoint(a.F(0), a.F(1));)
PARTICLE_BUILTIN(F_GroupEnd, 0, "physics_particle_group_end", kMinusOne, SetReal(result, w->EndParticleGroup());)
PARTICLE_BUILTIN(F_GroupJoin, 2, "physics_particle_group_join", kKeep, w->JoinParticleGroups(a.N(0), a.N(1));)
PARTICLE_BUILTIN(F_GroupDelete, 1, "physics_particle_group_delete", kKeep, w->DeleteParticleGroup(a.N(0));)
PARTICLE_BUILTIN(F_GroupCount, 1, "physics_particle_group_count", kMinusOne, SetReal(result, w->GroupQuery(a.N(0), 0));)
PARTICLE_BUILTIN(F_GroupGetData, 3, "physics_particle_group_get_data", kMinusOne, {
    IBuffer* b = BufferArgument(a.N(1));
    const ParticleGroup* g = w->Group(a.N(0));
    if (b && g) w->WriteParticleData(b, a.U(2), g->first, g->first + g->count);
})

#define GROUP_QUERY(fn, report, code) \
    PARTICLE_BUILTIN(fn, 1, report, kMinusOne, SetReal(result, w->GroupQuery(a.N(0), code));)
GROUP_QUERY(F_GroupMass, "physics_particle_group_get_mass", 1)
GROUP_QUERY(F_GroupInertia, "physics_particle_group_get_inertia", 2)
GROUP_QUERY(F_GroupCentreX, "physics_particle_group_get_centre_x", 3)
GROUP_QUERY(F_GroupCentreY, "physics_particle_group_get_centre_y", 4)
GROUP_QUERY(F_GroupVelX, "physics_particle_group_get_vel_x", 5)
GROUP_QUERY(F_GroupVelY, "physics_particle_group_get_vel_y", 6)
GROUP_QUERY(F_GroupAngVel, nullptr, 7)
GROUP_QUERY(F_GroupX, "physics_particle_group_get_x", 8)
GROUP_QUERY(F_GroupY, "physics_particle_group_get_y", 9)
GROUP_QUERY(F_GroupAngle, "physics_particle_group_get_angle", 10)
#undef GROUP_QUERY

PARTICLE_BUILTIN(F_SetGroupFlags, 2, nullptr, kKeep, w->SetGroupFlags(a.N(0), a.U(1));)
PARTICLE_BUILTIN(F_GetGroupFlags, 1, nullptr, kMinusOne, SetReal(result, w->GetGroupFlags(a.N(0)));)
PARTICLE_BUILTIN(F_GetMaxCount, 0, "physics_particle_max_count", kMinusOne, SetReal(result, w->particles.maxCount);)
PARTICLE_BUILTIN(F_GetRadius, 0, "physics_particle_radius", kMinusOne, SetReal(result, w->particles.Radius() / w->scale);)
PARTICLE_BUILTIN(F_GetDensity, 0, "physics_particle_density", kMinusOne, SetReal(result, w->particles.density);)
PARTICLE_BUILTIN(F_GetDamping, 0, "physics_particle_damping", kMinusOne, SetReal(result, w->particles.damping);)
PARTICLE_BUILTIN(F_GetGravityScale, 0, "physics_particle_gravity_scale", kMinusOne, SetReal(result, w->particles.gravityScale);)
PARTICLE_BUILTIN(F_SetMaxCount, 1, "physics_particle_set_max_count", kKeep, w->particles.maxCount = std::max(0, a.N(0));)
PARTICLE_BUILTIN(F_SetRadius, 1, "physics_particle_set_radius", kKeep, w->particles.SetRadius(a.F(0) * w->scale);)
PARTICLE_BUILTIN(F_SetDensity, 1, nullptr, kKeep, w->particles.density = a.F(0);)
PARTICLE_BUILTIN(F_SetDamping, 1, "physics_particle_set_damping", kKeep, w->particles.damping = a.F(0);)
PARTICLE_BUILTIN(F_SetGravityScale, 1, "physics_particle_set_gravity_scale", kKeep, w->particles.gravityScale = a.F(0);)

#undef PARTICLE_BUILTIN

const BuiltinRow kParticleBuiltins[] = {
    {"physics_particle_create", F_ParticleCreate, 8, true},
    {"physics_particle_delete", F_ParticleDelete, 1, true},
    {"physics_particle_delete_region_circle", F_ParticleDeleteCircle, 3, false},
    {"physics_particle_delete_region_box", F_ParticleDeleteBox, 4, false},
    {"physics_particle_delete_region_poly", F_ParticleDeletePoly, 1, false},
    {"physics_particle_set_flags", F_ParticleSetFlags, 2, false},
    {"physics_particle_set_category_flags", F_ParticleSetCategoryFlags, 2, false},
    {"physics_particle_draw", F_ParticleDraw, 4, true},
    {"physics_particle_draw_ext", F_ParticleDrawExt, 9, true},
    {"physics_particle_count", F_ParticleCount, 0, true},
    {"physics_particle_get_data", F_ParticleGetData, 2, true},
    {"physics_particle_get_data_particle", F_ParticleGetDataParticle, 3, true},
    {"physics_particle_group_begin", F_GroupBegin, 12, true},
    {"physics_particle_group_circle", F_GroupCircle, 2, true},
    {"physics_particle_group_box", F_GroupBox, 3, true},
    {"physics_particle_group_polygon", F_GroupPolygon, 1, true},
    {"physics_particle_group_add_point", F_GroupAddPoint, 3, true},
    {"physics_particle_group_end", F_GroupEnd, 0, true},
    {"physics_particle_group_join", F_GroupJoin, 2, true},
    {"physics_particle_group_delete", F_GroupDelete, 1, true},
    {"physics_particle_group_count", F_GroupCount, 1, true},
    {"physics_particle_group_get_data", F_GroupGetData, 3, true},
    {"physics_particle_group_get_mass", F_GroupMass, 1, false},
    {"physics_particle_group_get_inertia", F_GroupInertia, 1, false},
    {"physics_particle_group_get_centre_x", F_GroupCentreX, 1, false},
    {"physics_particle_group_get_centre_y", F_GroupCentreY, 1, false},
    {"physics_particle_group_get_vel_x", F_GroupVelX, 1, false},
    {"physics_particle_group_get_vel_y", F_GroupVelY, 1, false},
    {"physics_particle_group_get_ang_vel", F_GroupAngVel, 1, false},
    {"physics_particle_group_get_x", F_GroupX, 1, false},
    {"physics_particle_group_get_y", F_GroupY, 1, false},
    {"physics_particle_group_get_angle", F_GroupAngle, 1, false},
    {"physics_particle_set_group_flags", F_SetGroupFlags, 2, false},
    {"physics_particle_get_group_flags", F_GetGroupFlags, 1, false},
    {"physics_particle_get_max_count", F_GetMaxCount, 0, false},
    {"physics_particle_get_radius", F_GetRadius, 0, false},
    {"physics_particle_get_density", F_GetDensity, 0, false},
    {"physics_particle_get_damping", F_GetDamping, 0, false},
    {"physics_particle_get_gravity_scale", F_GetGravityScale, 0, false},
    {"physics_particle_set_max_count", F_SetMaxCount, 1, false},
    {"physics_particle_set_radius", F_SetRadius, 1, false},
    {"physics_particle_set_density", F_SetDensity, 1, false},
    {"physics_particle_set_damping", F_SetDamping, 1, false},
    {"physics_particle_set_gravity_scale", F_SetGravityScale, 1, false},
};

}  // namespace

// The built-ins sit in an unnamed namespace, so this table is their way out to the rest of the
// program. Each row joins a script name to its function, and its number repeats the need given to
// PARTICLE_BUILTIN, such as 8 for physics_particle_create; change both together. A new built-in
// needs a row here as well as a definition, or it is not registered. The table has static storage
// and lasts for the whole run.
void PhysicsParticles_RegisterBuiltins() { Function_AddTable(kParticleBuiltins); }
