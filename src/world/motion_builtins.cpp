// The motion and collision built-ins (move_*, place_*, motion_*, distance_*, path_start,
// collision_*, position_*) and the motion-planning built-ins (mp_*): read the arguments, call
// the motion, path and grid operations, set the result.
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/maths_builtins.h"
#include "core/variables.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/instance_commands.h"
#include "world/motion.h"
#include "world/mp_grid.h"
#include "world/path.h"
#include "world/run_commands.h"

namespace {

// Gives the handlers one signature, so plain functions and template instantiations alike fit the
// handler column of kMotionRows. Under a template line the macro declares a function template, and
// the extra choices are template parameters because a row holds no context of its own. self can be
// null, so handlers that move or measure an instance test it first. A handler that casts result to
// void leaves it as the caller set it.
#define BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

void SetBool(RValue& result, bool value) { Value_SetReal(result, value ? 1.0 : 0.0); }
// The searches return null when nothing meets the shape. Scripts then get INSTANCE_NOONE instead
// of an id.
void SetId(RValue& result, const CInstance* instance) { Value_SetReal(result, instance ? instance->id : INSTANCE_NOONE); }

// -1 and -2 name self's and other's ids where a built-in translates them.
int32_t SelfOrOther(int32_t target, CInstance* self, CInstance* other)
{
    // When self is null, -1 passes through unchanged, and so does -2 when other is null. Object
    // indices, ids and -3 are also returned as they came. place_meeting and position_meeting go
    // through this translation, while the collision_* searches and distance_to_object hand the raw
    // number on.
    if (target == TARGET_SELF && self) return self->id;
    if (target == TARGET_OTHER && other) return other->id;
    return target;
}

// The path argument of the path-building built-ins, checked before anything else is read.
CPath* CheckedPath(RValue* args, int index)
{
    CPath* path = Path_Get(Arg_GetInt32(args, index));
    // The error is reported here, once. Callers only have to return on null, and they do so
    // without writing result.
    if (!path) Error_Report("Trying to assign to a non-existing path.", false);
    return path;
}

// ---- Motion and collision ---------------------------------------------------------------------

BUILTIN(F_MoveRandom)
{
    (void)result; (void)other;
    // Arguments are read through the wrapper, not through args. The count given here has to cover
    // the highest index read below, so it grows when a handler reads one more argument.
    ArgsAtLeast a(args, argc, 2);
    int32_t hsnap = Arg_GetInt32(a.args, 0), vsnap = Arg_GetInt32(a.args, 1);
    if (self) Motion_MoveRandom(self, hsnap, vsnap);
}

// Test is fixed at compile time, so place_free (solid instances block) and place_empty (solid or
// not, they block) share this body and still give two distinct function pointers for the table.
template <bool (*Test)(CInstance*, float, float)>
BUILTIN(F_PlaceTest)
{
    (void)other;
    ArgsAtLeast a(args, argc, 2);
    float x = Arg_GetFloat(a.args, 0), y = Arg_GetFloat(a.args, 1);
    // The short circuit keeps a null self away from the test, which writes to its position.
    // Without an instance the answer is 0, so the place counts as not free.
    SetBool(result, self && Test(self, x, y));
}

BUILTIN(F_PlaceMeeting)
{
    ArgsAtLeast a(args, argc, 3);
    float x = Arg_GetFloat(a.args, 0), y = Arg_GetFloat(a.args, 1);
    // Translated before the test because Motion_PlaceMeeting takes ids, object indices and -3.
    // With other's id 100005, a script's -2 arrives as 100005.
    int32_t target = SelfOrOther(Arg_GetInt32(a.args, 2), self, other);
    SetBool(result, self && Motion_PlaceMeeting(self, target, x, y));
}

BUILTIN(F_PlaceSnapped)
{
    (void)other;
    ArgsAtLeast a(args, argc, 2);
    double hsnap = Arg_GetReal(a.args, 0), vsnap = Arg_GetReal(a.args, 1);
    // A snap of 0 or less leaves its axis unchecked, and the tolerance is 0.001. With hsnap 32, x
    // = 64.0005 counts as snapped, while x = 33 is 1 away from the nearest multiple and gives 0.
    SetBool(result, self && Motion_PlaceSnapped(self, hsnap, vsnap));
}

BUILTIN(F_MoveSnap)
{
    (void)result; (void)other;
    ArgsAtLeast a(args, argc, 2);
    float hsnap = Arg_GetFloat(a.args, 0), vsnap = Arg_GetFloat(a.args, 1);
    if (self) Command_MoveSnap(self, hsnap, vsnap);
}

BUILTIN(F_MoveTowardsPoint)
{
    (void)result; (void)other;
    ArgsAtLeast a(args, argc, 3);
    float x = Arg_GetFloat(a.args, 0), y = Arg_GetFloat(a.args, 1), speed = Arg_GetFloat(a.args, 2);
    if (self) Command_MoveTowardsPoint(self, x, y, speed);
}

BUILTIN(F_MoveContact)
{
    (void)result; (void)other;
    ArgsAtLeast a(args, argc, 1);
    float direction = Arg_GetFloat(a.args, 0);
    if (!self) return;
    // The start decides which move runs: from a free place self goes forward until something solid
    // stops it, from a blocked one it backs out until free. The test is needed because
    // Motion_MoveContact returns at once from a blocked start. The -1 stands for no given
    // distance, which means at most 1000 one-pixel steps.
    if (Motion_PlaceFree(self, self->x, self->y)) Motion_MoveContact(self, direction, -1, false);
    else Motion_MoveOutside(self, direction, -1, false);
}

// Move picks contact or outside and All picks whether non-solid instances block too, so four table
// rows come from this one body.
template <void (*Move)(CInstance*, float, float, bool), bool All>
BUILTIN(F_MoveWithin)
{
    (void)result; (void)other;
    ArgsAtLeast a(args, argc, 2);
    float direction = Arg_GetFloat(a.args, 0), maxDistance = Arg_GetFloat(a.args, 1);
    if (self) Move(self, direction, maxDistance, All);
}

// Motion_MoveOutside returns whether self got free, which does not match the void function type of
// F_MoveWithin's Move parameter. This wrapper drops the value so that it can be used there.
void MoveOutside(CInstance* self, float direction, float maxDistance, bool all)
{
    Motion_MoveOutside(self, direction, maxDistance, all);
}

template <bool All>
BUILTIN(F_MoveBounce)
{
    (void)result; (void)other;
    ArgsAtLeast a(args, argc, 1);
    // True selects the probing bounce, which tries directions 10 degrees apart on both sides of
    // the current one. False only reverses hspeed, vspeed or both, depending on which axis is
    // blocked.
    bool advanced = Arg_GetBool(a.args, 0);
    if (self) Motion_MoveBounce(self, advanced, All);
}

BUILTIN(F_MoveWrap)
{
    (void)result; (void)other;
    ArgsAtLeast a(args, argc, 3);
    bool horizontal = Arg_GetBool(a.args, 0), vertical = Arg_GetBool(a.args, 1);
    float margin = Arg_GetFloat(a.args, 2);
    // The margin lets self leave the room fully before it reappears. In a room 640 wide with
    // margin 16, x = -20 becomes -20 + 640 + 32 = 652, which is still within the far limit of 656
    // and so is not sent back.
    if (self) Motion_MoveWrap(self, horizontal, vertical, margin);
}

BUILTIN(F_MotionSet)
{
    (void)result; (void)other;
    ArgsAtLeast a(args, argc, 2);
    float direction = Arg_GetFloat(a.args, 0), speed = Arg_GetFloat(a.args, 1);
    if (!self) return;
    Instance_SetDirection(self, direction);
    Instance_SetSpeed(self, speed);
}

BUILTIN(F_MotionAdd)
{
    (void)result; (void)other;
    ArgsAtLeast a(args, argc, 2);
    float direction = Arg_GetFloat(a.args, 0), speed = Arg_GetFloat(a.args, 1);
    if (self) Instance_AddMotion(self, direction, speed);
}

BUILTIN(F_DistanceToPoint)
{
    (void)other;
    ArgsAtLeast a(args, argc, 2);
    double x = Arg_GetReal(a.args, 0), y = Arg_GetReal(a.args, 1);
    // Measured from self's bounding box, so a point inside it gives 0. With the box ending at (20,
    // 20), the point (23, 24) gives 5. Without self, result stays untouched, where the place tests
    // would write 0.
    if (self) Value_SetReal(result, Motion_DistanceToPoint(self, x, y));
}

BUILTIN(F_DistanceToObject)
{
    ArgsAtLeast a(args, argc, 1);
    int32_t target = Arg_GetInt32(a.args, 0);
    // other is passed along because the target -2 is resolved inside. The search starts from
    // 1000000, so a script gets that number when no instance qualifies, and never a larger one.
    if (self) Value_SetReal(result, Motion_DistanceToObject(self, other, target));
}

BUILTIN(F_PathStart)
{
    (void)result; (void)other;
    ArgsAtLeast a(args, argc, 4);
    int32_t path = Arg_GetInt32(a.args, 0);
    float speed = Arg_GetFloat(a.args, 1);
    int32_t endAction = Arg_GetInt32(a.args, 2);
    bool absolute = Arg_GetBool(a.args, 3);
    // The script's flag says absolute and the function wants relative, hence the negation.
    // Relative keeps self in place and makes its position the path's origin; absolute moves self
    // to the path's start, or to its end when speed is negative. Scale and orientation start at 1
    // and 0.
    if (self) Instance_StartPath(self, path, speed, 1.0f, 0.0f, !absolute, endAction);
}

BUILTIN(F_PathEnd)
{
    (void)result; (void)other; (void)argc; (void)args;
    // A negative index makes Instance_StartPath store it and return at once, so the remaining
    // arguments have no effect, and the path speed and position keep their last values.
    if (self) Instance_StartPath(self, -1, 0, 1.0f, 0, false, 0);
}

BUILTIN(F_CollisionPoint)
{
    (void)other;
    ArgsAtLeast a(args, argc, 5);
    float x = Arg_GetFloat(a.args, 0), y = Arg_GetFloat(a.args, 1);
    int32_t target = Arg_GetInt32(a.args, 2);
    bool precise = Arg_GetBool(a.args, 3), notme = Arg_GetBool(a.args, 4);
    // self is not tested for null here, since the search needs it only to skip it. With a null
    // self, notme excludes nothing.
    SetId(result, Collision_FindPoint(self, x, y, target, precise, notme));
}

// The four-corner searches (rectangle, ellipse, line).
template <CInstance* (*Find)(CInstance*, float, float, float, float, int32_t, bool, bool)>
BUILTIN(F_CollisionShape)
{
    (void)other;
    // The four numbers are opposite corners of a box for the rectangle and ellipse, and the two
    // end points for the line.
    ArgsAtLeast a(args, argc, 7);
    float x1 = Arg_GetFloat(a.args, 0), y1 = Arg_GetFloat(a.args, 1);
    float x2 = Arg_GetFloat(a.args, 2), y2 = Arg_GetFloat(a.args, 3);
    int32_t target = Arg_GetInt32(a.args, 4);
    bool precise = Arg_GetBool(a.args, 5), notme = Arg_GetBool(a.args, 6);
    SetId(result, Find(self, x1, y1, x2, y2, target, precise, notme));
}

BUILTIN(F_CollisionCircle)
{
    (void)other;
    ArgsAtLeast a(args, argc, 6);
    float x = Arg_GetFloat(a.args, 0), y = Arg_GetFloat(a.args, 1), r = Arg_GetFloat(a.args, 2);
    int32_t target = Arg_GetInt32(a.args, 3);
    bool precise = Arg_GetBool(a.args, 4), notme = Arg_GetBool(a.args, 5);
    // A circle is an ellipse in a square box 2r wide: centre (100, 50) with r = 8 searches from
    // (92, 42) to (108, 58).
    SetId(result, Collision_FindEllipse(self, x - r, y - r, x + r, y + r, target, precise, notme));
}

BUILTIN(F_PositionEmpty)
{
    (void)self; (void)other;
    ArgsAtLeast a(args, argc, 2);
    float x = Arg_GetFloat(a.args, 0), y = Arg_GetFloat(a.args, 1);
    SetBool(result, Instance_FindAtPosition(x, y, TARGET_ALL) == nullptr);
}

BUILTIN(F_PositionMeeting)
{
    ArgsAtLeast a(args, argc, 3);
    float x = Arg_GetFloat(a.args, 0), y = Arg_GetFloat(a.args, 1);
    int32_t target = SelfOrOther(Arg_GetInt32(a.args, 2), self, other);
    // self and other serve only to translate -1 and -2. The search itself depends on the point and
    // the target, so it also runs without an instance.
    SetBool(result, Instance_FindAtPosition(x, y, target) != nullptr);
}

// ---- Motion planning --------------------------------------------------------------------------

// mp_linear_step / mp_potential_step and their _object forms.
template <bool (*Step)(CInstance*, float, float, float, int32_t, bool), bool ObjectForm>
BUILTIN(F_PlanStep)
{
    (void)other;
    ArgsAtLeast a(args, argc, 4);
    float x = Arg_GetFloat(a.args, 0), y = Arg_GetFloat(a.args, 1), step = Arg_GetFloat(a.args, 2);
    // The fourth argument means different things in the two forms. The plain form always avoids
    // all instances, and the argument says whether non-solid ones count. The object form reads a
    // target instead and leaves all true, which matters only if that target is -3: non-solid
    // instances then block as well.
    int32_t target = TARGET_ALL;
    bool all = true;
    if (ObjectForm) target = Arg_GetInt32(a.args, 3);
    else all = Arg_GetBool(a.args, 3);
    // A step returns true once the goal is reached or lies within one step, even if something
    // there kept self from moving onto it. A script that must know whether self arrived has to
    // compare positions.
    SetBool(result, self && Step(self, x, y, step, target, all));
}

BUILTIN(F_PotentialSettings)
{
    (void)result; (void)self; (void)other;
    ArgsAtLeast a(args, argc, 4);
    float maxRotation = Arg_GetFloat(a.args, 0), rotationStep = Arg_GetFloat(a.args, 1);
    float ahead = Arg_GetFloat(a.args, 2);
    // The settings are shared by every instance and stay until the next call. They steer the
    // potential steps and paths that follow; the linear ones do not read them.
    Motion_SetPotentialSettings(maxRotation, rotationStep, ahead, Arg_GetBool(a.args, 3));
}

template <bool ObjectForm>
BUILTIN(F_LinearPath)
{
    (void)other;
    ArgsAtLeast a(args, argc, 5);
    CPath* path = CheckedPath(a.args, 0);
    if (!path) return;
    float x = Arg_GetFloat(a.args, 1), y = Arg_GetFloat(a.args, 2), step = Arg_GetFloat(a.args, 3);
    int32_t target = TARGET_ALL;
    bool all = true;
    if (ObjectForm) target = Arg_GetInt32(a.args, 4);
    else all = Arg_GetBool(a.args, 4);
    // Without self, or with a step that is not above 0, the path keeps its old points. Otherwise
    // it is cleared before planning, so a result of 0 can leave it holding the points up to where
    // the plan gave up.
    SetBool(result, self && Motion_LinearPath(self, path, x, y, step, target, all));
}

template <bool ObjectForm>
BUILTIN(F_PotentialPath)
{
    (void)other;
    ArgsAtLeast a(args, argc, 6);
    CPath* path = CheckedPath(a.args, 0);
    if (!path) return;
    float x = Arg_GetFloat(a.args, 1), y = Arg_GetFloat(a.args, 2), step = Arg_GetFloat(a.args, 3);
    // Limits the detour: planning fails when the path grows longer than factor times the straight
    // distance. With factor 4 and a goal 100 away, that is beyond 400. A factor below 1 fails
    // before the path is touched.
    float factor = Arg_GetFloat(a.args, 4);
    int32_t target = TARGET_ALL;
    bool all = true;
    if (ObjectForm) target = Arg_GetInt32(a.args, 5);
    else all = Arg_GetBool(a.args, 5);
    SetBool(result, self && Motion_PotentialPath(self, path, x, y, step, factor, target, all));
}

BUILTIN(F_GridCreate)
{
    (void)self; (void)other;
    ArgsAtLeast a(args, argc, 6);
    int32_t v[6];
    // Reading into an array first fixes the order of the conversions, which C++ leaves open for
    // arguments written directly in a call.
    for (int i = 0; i < 6; ++i) v[i] = Arg_GetInt32(a.args, i);
    Value_SetReal(result, MPGrid_Create(v[0], v[1], v[2], v[3], v[4], v[5]));
}

BUILTIN(F_GridDestroy)
{
    (void)result; (void)self; (void)other;
    ArgsAtLeast a(args, argc, 1);
    MPGrid_Destroy(Arg_GetInt32(a.args, 0));
}

BUILTIN(F_GridClearAll)
{
    (void)result; (void)self; (void)other;
    ArgsAtLeast a(args, argc, 1);
    if (CGrid* grid = MPGrid_Get(Arg_GetInt32(a.args, 0))) grid->ClearAll();
}

// (id, h, v) cell edits.
template <void (CGrid::*Edit)(int32_t, int32_t)>
BUILTIN(F_GridCell)
{
    (void)result; (void)self; (void)other;
    ArgsAtLeast a(args, argc, 3);
    CGrid* grid = MPGrid_Get(Arg_GetInt32(a.args, 0));
    int32_t h = Arg_GetInt32(a.args, 1), v = Arg_GetInt32(a.args, 2);
    // Edit is a pointer to a CGrid member, so clearing and adding a cell share this body. If no
    // grid was found, the call does nothing and this handler reports no error, unlike a missing
    // path.
    if (grid) (grid->*Edit)(h, v);
}

BUILTIN(F_GridGetCell)
{
    (void)self; (void)other;
    ArgsAtLeast a(args, argc, 3);
    CGrid* grid = MPGrid_Get(Arg_GetInt32(a.args, 0));
    int32_t h = Arg_GetInt32(a.args, 1), v = Arg_GetInt32(a.args, 2);
    // A missing grid reads as -1.
    Value_SetReal(result, grid ? grid->GetCell(h, v) : -1);
}

template <void (CGrid::*Edit)(int32_t, int32_t, int32_t, int32_t)>
BUILTIN(F_GridRectangle)
{
    (void)result; (void)self; (void)other;
    ArgsAtLeast a(args, argc, 5);
    CGrid* grid = MPGrid_Get(Arg_GetInt32(a.args, 0));
    int32_t v[4];
    // Offset by one because argument 0 is the grid's id.
    for (int i = 0; i < 4; ++i) v[i] = Arg_GetInt32(a.args, i + 1);
    if (grid) (grid->*Edit)(v[0], v[1], v[2], v[3]);
}

BUILTIN(F_GridAddInstances)
{
    (void)result;
    ArgsAtLeast a(args, argc, 3);
    CGrid* grid = MPGrid_Get(Arg_GetInt32(a.args, 0));
    int32_t target = Arg_GetInt32(a.args, 1);
    bool precise = Arg_GetBool(a.args, 2);
    if (!grid) return;
    // The special negative targets are tested before the ranges, since the last branch takes
    // whatever is left as an object index. Here self or other is handed over directly, with no
    // lookup by id.
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        grid->AddInstance(target == TARGET_SELF ? self : other, precise);
    } else if (target == TARGET_ALL) {
        // Every instance on the list, whatever its flags: marked ones block too.
        for (CInstance* i = Instance_RoomFirst(); i; i = i->next) grid->AddInstance(i, precise);
    } else if (target >= VARIABLE_USER_BASE) {
        CInstance* instance = InstanceHash_Find(target);
        // An id may belong to no instance or to one that is not active, and either adds nothing.
        // This is stricter than the -3 branch above, which checks no flags.
        if (instance && Instance_IsActive(instance)) grid->AddInstance(instance, precise);
    } else {
        // The callback captures nothing and gets the grid and the precise flag through the void
        // pointer. The struct lives on this call's stack, so the pointer must not be kept after
        // the walk.
        struct Context {
            CGrid* grid;
            bool precise;
        } context{grid, precise};
        Instance_ForEachOfObject(
            target,
            [](CInstance* i, void* c) {
                auto* ctx = static_cast<Context*>(c);
                ctx->grid->AddInstance(i, ctx->precise);
                return true;
            },
            &context);
    }
}

BUILTIN(F_GridPath)
{
    (void)self; (void)other;
    ArgsAtLeast a(args, argc, 7);
    // The path is argument 1 but is looked up before the grid, so a bad path is reported whatever
    // the grid id is. That case leaves result unwritten, while a missing grid gives 0.
    CPath* path = CheckedPath(a.args, 1);
    if (!path) return;
    CGrid* grid = MPGrid_Get(Arg_GetInt32(a.args, 0));
    int32_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = Arg_GetInt32(a.args, i + 2);
    bool diagonal = Arg_GetBool(a.args, 6);
    SetBool(result, grid && grid->FindPath(path, v[0], v[1], v[2], v[3], diagonal));
}

BUILTIN(F_GridDraw)
{
    (void)result; (void)self; (void)other;
    ArgsAtLeast a(args, argc, 1);
    if (CGrid* grid = MPGrid_Get(Arg_GetInt32(a.args, 0))) grid->Draw();
}

// Registered with one argument but reads two; a call with one has no destination.
BUILTIN(F_GridToDsGrid)
{
    (void)result; (void)self; (void)other;
    // The count is checked by hand and args is read directly, so a one-argument call returns
    // before index 1 is touched.
    if (argc < 2) {
        Error_Report("Invalid source or destination grid", false);
        return;
    }
    MPGrid_ToDsGrid(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

// The number in each row is the argument count and matches what the handler asks ArgsAtLeast for,
// except in mp_grid_to_ds_grid; change both together. move_bounce and move_bounce_solid name the
// same instantiation, so they behave alike.
const BuiltinRow kMotionRows[] = {
    {"move_random", F_MoveRandom, 2, false},
    {"place_free", F_PlaceTest<Motion_PlaceFree>, 2, false},
    {"place_empty", F_PlaceTest<Motion_PlaceEmpty>, 2, false},
    {"place_meeting", F_PlaceMeeting, 3, false},
    {"place_snapped", F_PlaceSnapped, 2, false},
    {"move_snap", F_MoveSnap, 2, false},
    {"move_towards_point", F_MoveTowardsPoint, 3, false},
    {"move_contact", F_MoveContact, 1, false},
    {"move_contact_solid", F_MoveWithin<Motion_MoveContact, false>, 2, false},
    {"move_contact_all", F_MoveWithin<Motion_MoveContact, true>, 2, false},
    {"move_outside_solid", F_MoveWithin<MoveOutside, false>, 2, false},
    {"move_outside_all", F_MoveWithin<MoveOutside, true>, 2, false},
    {"move_bounce", F_MoveBounce<false>, 1, false},
    {"move_bounce_solid", F_MoveBounce<false>, 1, false},
    {"move_bounce_all", F_MoveBounce<true>, 1, false},
    {"move_wrap", F_MoveWrap, 3, false},
    {"motion_set", F_MotionSet, 2, false},
    {"motion_add", F_MotionAdd, 2, false},
    {"distance_to_point", F_DistanceToPoint, 2, false},
    {"distance_to_object", F_DistanceToObject, 1, false},
    {"path_start", F_PathStart, 4, false},
    {"path_end", F_PathEnd, 0, false},
    {"collision_point", F_CollisionPoint, 5, false},
    {"collision_rectangle", F_CollisionShape<Collision_FindRectangle>, 7, false},
    {"collision_ellipse", F_CollisionShape<Collision_FindEllipse>, 7, false},
    {"collision_circle", F_CollisionCircle, 6, false},
    {"collision_line", F_CollisionShape<Collision_FindLine>, 7, false},
    {"position_empty", F_PositionEmpty, 2, false},
    {"position_meeting", F_PositionMeeting, 3, false},

    {"mp_linear_step", F_PlanStep<Motion_LinearStep, false>, 4, false},
    {"mp_linear_step_object", F_PlanStep<Motion_LinearStep, true>, 4, false},
    {"mp_potential_step", F_PlanStep<Motion_PotentialStep, false>, 4, false},
    {"mp_potential_step_object", F_PlanStep<Motion_PotentialStep, true>, 4, false},
    {"mp_potential_settings", F_PotentialSettings, 4, false},
    {"mp_linear_path", F_LinearPath<false>, 5, true},
    {"mp_linear_path_object", F_LinearPath<true>, 5, true},
    {"mp_potential_path", F_PotentialPath<false>, 6, true},
    {"mp_potential_path_object", F_PotentialPath<true>, 6, true},
    {"mp_grid_create", F_GridCreate, 6, true},
    {"mp_grid_destroy", F_GridDestroy, 1, true},
    {"mp_grid_clear_all", F_GridClearAll, 1, true},
    {"mp_grid_clear_cell", F_GridCell<&CGrid::ClearCell>, 3, true},
    {"mp_grid_clear_rectangle", F_GridRectangle<&CGrid::ClearRectangle>, 5, true},
    {"mp_grid_add_cell", F_GridCell<&CGrid::AddCell>, 3, true},
    {"mp_grid_get_cell", F_GridGetCell, 3, true},
    {"mp_grid_add_rectangle", F_GridRectangle<&CGrid::AddRectangle>, 5, true},
    {"mp_grid_add_instances", F_GridAddInstances, 3, true},
    {"mp_grid_path", F_GridPath, 7, true},
    {"mp_grid_draw", F_GridDraw, 1, true},
    {"mp_grid_to_ds_grid", F_GridToDsGrid, 1, true},
};

}  // namespace

// The handlers and the table are local to this source file, so this function is the only way in
// from outside.
void Motion_RegisterBuiltins() { Function_AddTable(kMotionRows); }
