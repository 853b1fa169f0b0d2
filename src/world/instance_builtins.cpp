// The instance built-ins and the event_* built-ins: read the arguments, call the instance
// commands or the event dispatch, set the result.
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/maths_builtins.h"
#include "core/variables.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_commands.h"
#include "world/object.h"
#include "world/object_table.h"

namespace {

// One shared signature lets every function below sit in a BuiltinRow table. Functions that cast
// result to void leave it exactly as the caller passed it in, so a script sees whatever value the
// caller put there beforehand.
#define BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// The instance's id, or noone.
void SetId(RValue& result, const CInstance* instance)
{
    // A null instance is a normal outcome here: the lookups return it when nothing matches, and
    // the script then gets INSTANCE_NOONE instead of an id.
    Value_SetReal(result, instance ? instance->id : INSTANCE_NOONE);
}

BUILTIN(F_InstanceCreate)
{
    (void)self; (void)other;
    float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    int32_t object = Arg_GetInt32(args, 2);
    Value_SetReal(result, Instance_CreateForCode(x, y, object));
}

BUILTIN(F_InstanceCopy)
{
    (void)other;
    bool perform = Arg_GetBool(args, 0);
    // The command works on self and its return value goes straight into the result as a number,
    // without passing through SetId.
    Value_SetReal(result, Command_InstanceCopy(self, perform));
}

BUILTIN(F_InstanceChange)
{
    (void)result; (void)other;
    int32_t object = Arg_GetInt32(args, 0);
    bool perform = Arg_GetBool(args, 1);
    Command_ChangeObject(self, object, perform);
}

BUILTIN(F_InstanceDestroy)
{
    (void)result; (void)other; (void)argc; (void)args;
    Command_InstanceDestroy(self);
}

BUILTIN(F_InstanceSprite)
{
    (void)result; (void)other;
    Command_SetSprite(self, Arg_GetInt32(args, 0));
}

BUILTIN(F_InstanceExists)
{
    // Both self and other go along because the target may be TARGET_SELF or TARGET_OTHER, which
    // mean nothing without the calling pair.
    Value_SetReal(result, Instance_Exists(self, other, Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

BUILTIN(F_InstanceNumber)
{
    int32_t target = Arg_GetInt32(args, 0);
    // These two targets name a single instance of the calling pair, so the answer is 1 or 0 and no
    // list is walked. A null, destroyed or deactivated instance counts as 0.
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* instance = target == TARGET_SELF ? self : other;
        Value_SetReal(result, instance && Instance_IsActive(instance) ? 1.0 : 0.0);
        return;
    }
    // Every remaining target value, object indices included, is counted by Instance_Count, which
    // is given neither self nor other.
    Value_SetReal(result, Instance_Count(target));
}

BUILTIN(F_InstanceFind)
{
    (void)self; (void)other;
    int32_t target = Arg_GetInt32(args, 0);
    int32_t n = Arg_GetInt32(args, 1);
    // Instance_Find already answers with a number, so SetId is not needed as it is for the lookups
    // that return a pointer.
    Value_SetReal(result, Instance_Find(target, n));
}

// (x, y, obj) lookups.
template <CInstance* (*Find)(float, float, int32_t)>
BUILTIN(F_FindAt)
{
    (void)self; (void)other;
    float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // Find is a template parameter, so each table row that names F_FindAt gets its own plain
    // function with the lookup fixed at compile time. A new (x, y, obj) lookup that needs no self
    // only has to match that pointer type and get a row.
    SetId(result, Find(x, y, Arg_GetInt32(args, 2)));
}

BUILTIN(F_InstancePlace)
{
    (void)other;
    float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // This lookup takes the calling instance as well as the point, so it does not fit the F_FindAt
    // template.
    SetId(result, Instance_FindPlaceMeeting(self, x, y, Arg_GetInt32(args, 2)));
}

BUILTIN(F_PositionDestroy)
{
    (void)result; (void)self; (void)other;
    float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    Instance_DestroyAtPosition(x, y);
}

BUILTIN(F_PositionChange)
{
    (void)result; (void)self; (void)other;
    float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    int32_t object = Arg_GetInt32(args, 2);
    bool perform = Arg_GetBool(args, 3);
    Instance_ChangeAtPosition(x, y, object, perform);
}

BUILTIN(F_InstanceDeactivateAll)
{
    (void)result; (void)other;
    Instance_DeactivateAll(self, Arg_GetBool(args, 0));
}

BUILTIN(F_InstanceDeactivateObject)
{
    (void)result;
    Instance_DeactivateObject(self, other, Arg_GetInt32(args, 0));
}

BUILTIN(F_InstanceDeactivateRegion)
{
    (void)result; (void)other;
    float left = Arg_GetFloat(args, 0), top = Arg_GetFloat(args, 1);
    // The third and fourth arguments are a size, not the opposite corner: for (10, 20, 30, 40) the
    // values 30 and 40 are passed on unchanged, and no right or bottom edge is computed here.
    float width = Arg_GetFloat(args, 2), height = Arg_GetFloat(args, 3);
    bool inside = Arg_GetBool(args, 4);
    bool notMe = Arg_GetBool(args, 5);
    Instance_DeactivateRegion(self, left, top, width, height, inside, notMe);
}

BUILTIN(F_InstanceActivateAll)
{
    (void)result; (void)self; (void)other; (void)argc; (void)args;
    Instance_ActivateAll();
}

BUILTIN(F_InstanceActivateObject)
{
    (void)result;
    Instance_ActivateObject(self, other, Arg_GetInt32(args, 0));
}

BUILTIN(F_InstanceActivateRegion)
{
    (void)result; (void)self; (void)other;
    float left = Arg_GetFloat(args, 0), top = Arg_GetFloat(args, 1);
    float width = Arg_GetFloat(args, 2), height = Arg_GetFloat(args, 3);
    // There is no notMe argument here, unlike the deactivating counterpart, which is why the row
    // has five arguments instead of six and self is unused.
    Instance_ActivateRegion(left, top, width, height, Arg_GetBool(args, 4));
}

// ---- event_* ----------------------------------------------------------------------------------

BUILTIN(F_EventPerform)
{
    (void)result;
    int type = Arg_GetInt32(args, 0);
    int number = Arg_GetInt32(args, 1);
    // Only type and number are given; F_EventPerformObject differs in that it also names the
    // object whose event is to run.
    Event_Perform(self, other, type, number);
}

BUILTIN(F_EventUser)
{
    (void)result;
    // User event n is number n + 10 of EVENT_OTHER: 0 becomes 10 and 15 becomes 25. At the top of
    // the range 2147483647 wraps to -2147483639.
    int n = Arg_GetInt32(args, 0);
    // Wrapped in 32 bits like the argument itself: a user number near the top of the range must
    // not overflow (it names no event either way).
    Event_Perform(self, other, EVENT_OTHER, int32_t(uint32_t(n) + 10u));
}

BUILTIN(F_EventPerformObject)
{
    (void)result;
    int32_t object = Arg_GetInt32(args, 0);
    int type = Arg_GetInt32(args, 1);
    int number = Arg_GetInt32(args, 2);
    // Event code runs on an instance: another script object as self performs nothing.
    if (self && !Instance_OfSelf(self)) return;
    // A null self gets this far, since the test above turns away only a self that is present but
    // is not an instance.
    Event_PerformInstance(self, other, object, type, number);
}

BUILTIN(F_EventInherited)
{
    (void)result; (void)argc; (void)args;
    // A timeline moment publishes its timeline's index as the event object: no object event
    // runs, so there is nothing to inherit (the index may name an unrelated object).
    if (g_ErrorContext.eventType < 0 || g_ErrorContext.eventType >= EVENT_TYPE_COUNT) return;
    // The search for a parent starts from the object recorded in the event context, not from
    // self->objectIndex. The two can differ when the running code belongs to another object than
    // the instance's own.
    CObject* current = Object_Get(g_ErrorContext.objectIndex);
    // The order matters: current must be known to be non-null before its parent is read. An object
    // whose parent does not exist ends here quietly, and so does a self that is a struct, while a
    // null self continues.
    if (!current || !Object_Exists(current->parent) || (self && !Instance_OfSelf(self))) return;
    // Type and number come from the same context as the object, so the parent is asked for the
    // very event now running.
    Event_PerformInstance(self, other, current->parent, g_ErrorContext.eventType, g_ErrorContext.eventNumber);
}

// The third value of a row is the argument count. The functions index args without looking at
// argc, so it has to agree with the highest index they read: F_InstanceDeactivateRegion reads 0 to
// 5 and its row says 6. Change both together.
const BuiltinRow kInstanceRows[] = {
    {"instance_create", F_InstanceCreate, 3, false},
    {"instance_copy", F_InstanceCopy, 1, false},
    {"instance_change", F_InstanceChange, 2, false},
    {"instance_destroy", F_InstanceDestroy, 0, false},
    {"instance_sprite", F_InstanceSprite, 1, false},
    {"instance_exists", F_InstanceExists, 1, false},
    {"instance_number", F_InstanceNumber, 1, false},
    {"instance_find", F_InstanceFind, 2, false},
    {"instance_position", F_FindAt<Instance_FindAtPosition>, 3, false},
    {"instance_nearest", F_FindAt<Instance_FindNearest>, 3, false},
    {"instance_furthest", F_FindAt<Instance_FindFurthest>, 3, false},
    {"instance_place", F_InstancePlace, 3, false},
    {"position_destroy", F_PositionDestroy, 2, false},
    {"position_change", F_PositionChange, 4, false},
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1, false},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1, false},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6, false},
    {"instance_activate_all", F_InstanceActivateAll, 0, false},
    {"instance_activate_object", F_InstanceActivateObject, 1, false},
    {"instance_activate_region", F_InstanceActivateRegion, 5, false},
};

// In the misc family's order (it registers them first).
const BuiltinRow kEventRows[] = {
    {"event_inherited", F_EventInherited, 0, false},
    {"event_perform", F_EventPerform, 2, false},
    {"event_user", F_EventUser, 1, false},
    {"event_perform_object", F_EventPerformObject, 3, false},
};

} // namespace

void Instance_RegisterBuiltins() { Function_AddTable(kInstanceRows); }
void Event_RegisterBuiltins()
{
    // The rows go in before the calls below, which refer to these functions by name.
    Function_AddTable(kEventRows);
    // Given a struct as self as it is, to tell it from no self at all (with which they perform
    // the event): for a struct they perform nothing.
    Function_SetAnySelf("event_perform_object");
    // Only the two functions that test self with Instance_OfSelf are marked this way;
    // event_perform and event_user have no such test.
    Function_SetAnySelf("event_inherited");
}
