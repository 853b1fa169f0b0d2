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
// a parent loop made at run time cannot hang it.
static CEvent* FindUpChain(int32_t start, int type, int number, int32_t* foundObject)
{
    *foundObject = start;
    CObject* object = Object_Get(start);
    for (int32_t steps = 0; object && steps <= g_ObjectCount; ++steps) {
        if (CEvent* event = object->GetEvent(type, number)) return event;
        int32_t parent = object->parent;
        if (parent < 0) break;
        object = Object_Get(parent);
        if (!object) break;
        *foundObject = parent;
    }
    return nullptr;
}

CEvent* Event_Find(int32_t objectIndex, int type, int number, int32_t* foundObject)
{
    int32_t found = objectIndex;
    CEvent* event = FindUpChain(objectIndex, type, number, &found);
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

bool CEvent::Execute(CInstance* self, CInstance* other)
{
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
    CEvent* event = Event_Find(objectIndex, type, number, &found);
    if (!event) return false;
    if (++g_EventDispatchDepth > EVENT_DISPATCH_LIMIT) {
        Error_Report("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting", true);
        --g_EventDispatchDepth;
        return false;
    }
    ErrorContext saved = g_ErrorContext;
    g_ErrorContext.objectIndex = found;
    g_ErrorContext.eventType = type;
    g_ErrorContext.eventNumber = number;
    bool result = event->Execute(self, other);
    --g_EventDispatchDepth;
    g_ErrorContext.objectIndex = saved.objectIndex;
    g_ErrorContext.eventType = saved.eventType;
    g_ErrorContext.eventNumber = saved.eventNumber;
    return result;
}

bool Event_GatePasses(const CInstance* self, int type)
{
    if (RunState == RUNSTATE_NONE) return true;
    if (!self->persistent && !(CurrentRoom && CurrentRoom->persistent)) return false;
    return type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM || type == EVENT_OTHER;
}

void Event_PerformInstance(CInstance* self, CInstance* other, int32_t objectIndex, int type, int number)
{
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
        CInstance* next = instance->next;
        if (Instance_IsActive(instance) && Event_GatePasses(instance, type))
            PerformEvent(instance, instance, instance->objectIndex, type, number);
        instance = next;
    }
}

// not built yet: timelines and their moments.
bool TimeLine_MomentEntry(int32_t, int32_t, uintptr_t*, int32_t*) { return false; }

void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment)
{
    if (RunState != RUNSTATE_NONE) return;
    uintptr_t entry = 0;
    int32_t time = 0;
    if (!TimeLine_MomentEntry(timeline, moment, &entry, &time) || entry == 0) return;
    ErrorContext saved = g_ErrorContext;
    g_ErrorContext.objectIndex = timeline;
    g_ErrorContext.eventType = EVENT_TYPE_TIMELINE;
    g_ErrorContext.eventNumber = time;
    if (entry & 1) {
        RValue scratch = Value_Real(0);
        Script_Execute(int32_t(entry >> 1), self, other, 0, &scratch, nullptr);
        Value_Release(scratch);
    } else {
        reinterpret_cast<CEvent*>(entry)->Execute(self, other);
    }
    g_ErrorContext.objectIndex = saved.objectIndex;
    g_ErrorContext.eventType = saved.eventType;
    g_ErrorContext.eventNumber = saved.eventNumber;
}
