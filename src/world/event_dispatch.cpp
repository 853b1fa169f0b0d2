/*
 * Finds the code for an event and runs it on an instance. Event_Perform, Event_PerformInstance and
 * Event_PerformAll apply the room-change gate and then call PerformEvent, which searches the
 * object's parent chain, counts the nesting depth, publishes the event in g_ErrorContext and
 * executes the code. Timeline moments take a separate path: they skip the search and the depth
 * count but publish their context the same way.
 */
#include "world/event_dispatch.h"
#include "core/code.h"
#include "core/scripts.h"
#include "world/error_report.h"
#include "world/event.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/runner_state.h"

int32_t g_EventDispatchDepth = 0;
bool g_ArgumentRelative = false;

// Own table first, then up the parent chain; the walk is bounded by the object count so that
// a parent loop made at run time cannot hang it. Resolved parent pointers are used when they
// still name the parent index.
static CObject* ParentOf(const CObject* object)
{
    if (object->parent < 0) return nullptr;
    CObject* parent = object->parentObject;
    return parent && parent->index == object->parent ? parent : Object_Get(object->parent);
}

static CEvent* FindUpChainFrom(CObject* object, int type, int number, int32_t* foundObject)
{
    for (int32_t steps = 0; object && steps <= g_ObjectCount; ++steps) {
        *foundObject = object->index;
        if (CEvent* event = object->GetEvent(type, number)) return event;
        object = ParentOf(object);
    }
    // On failure *foundObject is left at the last object visited; Event_FindFrom hands out
    // objectIndex instead in that case.
    return nullptr;
}

static CEvent* FindUpChain(int32_t start, int type, int number, int32_t* foundObject)
{
    *foundObject = start;
    return FindUpChainFrom(Object_Get(start), type, number, foundObject);
}

// For a collision, number is the other object's index. If object 5 (parent 3) meets object 9
// (parent 7), number 9 is looked up on 5 and then 3, and after that number 7 on 5 and then 3. The
// own chain is thus searched in full before the next ancestor of the other object is tried.
static CEvent* Event_FindFrom(CObject* start, int32_t objectIndex, int type, int number, int32_t* foundObject)
{
    int32_t found = objectIndex;
    CEvent* event = start ? FindUpChainFrom(start, type, number, &found) : nullptr;
    if (!event && type == EVENT_COLLISION) {
        // A collision event declared against an ancestor of the other object; nearest first.
        CObject* other = Object_Get(number);
        for (int32_t steps = 0; other && other->parent >= 0 && steps <= g_ObjectCount; ++steps) {
            int32_t ancestor = other->parent;
            other = Object_Get(ancestor);
            if (!other) break;
            if ((event = FindUpChain(objectIndex, type, ancestor, &found))) break;
        }
    }
    if (foundObject) *foundObject = event ? found : objectIndex;
    return event;
}

CEvent* Event_Find(int32_t objectIndex, int type, int number, int32_t* foundObject)
{
    return Event_FindFrom(Object_Get(objectIndex), objectIndex, type, number, foundObject);
}

bool CEvent::Execute(CInstance* self, CInstance* other)
{
    // Saved and put back so that an action which triggered this event finds its own relative flag
    // again afterwards.
    bool relative = g_ArgumentRelative;
    g_ArgumentRelative = false;
    RValue scratch = Value_Real(0);
    bool result = Code_ExecuteReportError(self, other, code, &scratch, 1);
    Value_Release(scratch);
    g_ArgumentRelative = relative;
    return result;
}

bool PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int type, int number)
{
    int32_t found;
    // An instance's own object record saves the table lookup on the common path.
    CObject* start = self && self->object && self->object->index == objectIndex ? self->object : Object_Get(objectIndex);
    CEvent* event = Event_FindFrom(start, objectIndex, type, number, &found);
    if (!event) return false;
    // Counted before the test, so the refusing branch must count down too. With a limit of 32, the
    // 33rd nested call is the first refused, and its report names the enclosing event because the
    // new context is not set yet.
    if (++g_EventDispatchDepth > EVENT_DISPATCH_LIMIT) {
        Error_Report("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting", true);
        --g_EventDispatchDepth;
        return false;
    }
    // found is the object whose table held the code, possibly a parent of the instance's object.
    // number stays as requested even when a collision matched through an ancestor of the other
    // object.
    EventContextScope scope(found, type, number);
    bool result = event->Execute(self, other);
    --g_EventDispatchDepth;
    return result;
}

// Reads self without a null test once a room change is pending, so callers must rule out null
// first.
bool Event_GatePasses(const CInstance* self, int type)
{
    if (RunState == RUNSTATE_NONE) return true;
    if (!self->persistent && !(CurrentRoom && CurrentRoom->persistent)) return false;
    return type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM || type == EVENT_OTHER;
}

void Event_PerformInstance(CInstance* self, CInstance* other, int32_t objectIndex, int type, int number)
{
    // A null self skips the gate, and the object's code still runs without an instance.
    if (self && !Event_GatePasses(self, type)) return;
    PerformEvent(self, other, objectIndex, type, number);
}

void Event_Perform(CInstance* self, CInstance* other, int type, int number)
{
    if (!self || !Event_GatePasses(self, type)) return;
    PerformEvent(self, other, self->objectIndex, type, number);
}

void Event_PerformAll(int type, int number)
{
    if (RunState != RUNSTATE_NONE || !CurrentRoom) return;
    for (CInstance* instance = CurrentRoom->activeInstances.first; instance;) {
        // Read before the event runs, as the event may change this instance's links.
        CInstance* next = instance->next;
        // An event may start a room change in mid-walk; the walk goes on, and the gate then
        // decides for each remaining instance.
        if (Instance_IsActive(instance) && Event_GatePasses(instance, type))
            PerformEvent(instance, instance, instance->objectIndex, type, number);
        instance = next;
    }
}


void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment)
{
    // Stricter than the gate: a pending room change stops moments even for persistent instances.
    if (RunState != RUNSTATE_NONE) return;
    uintptr_t entry = 0;
    int32_t time = 0;
    if (!TimeLine_MomentEntry(timeline, moment, &entry, &time) || entry == 0) return;
    // Error_Report's timeline branch relies on this layout: the timeline index in the object field
    // and the moment's time in the event number.
    EventContextScope scope(timeline, EVENT_TYPE_TIMELINE, time);
    // The low bit tells the two kinds apart, as a CEvent's address is even. An entry of 15 is
    // script 7.
    if (entry & 1) {
        RValue scratch = Value_Real(0);
        Script_Execute(int32_t(entry >> 1), self, other, 0, &scratch, nullptr);
        Value_Release(scratch);
    } else {
        reinterpret_cast<CEvent*>(entry)->Execute(self, other);
    }
}
