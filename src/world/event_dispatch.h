// Event dispatch: finding an object's code for an (event type, number) up the parent chain and
// running it on an instance, with the current event published to scripts (event_type,
// event_number, event_object through the error context).
#pragma once
#include <cstdint>
#include "world/error_report.h"

struct CEvent;
struct CInstance;

// Event type of a running timeline moment (not an object event type).
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;
// Nested PerformEvent calls allowed; the next one is refused with a fatal error.
constexpr int32_t EVENT_DISPATCH_LIMIT = 32;

// PerformEvent calls running now.
extern int32_t g_EventDispatchDepth;
// The relative flag of the action built-ins (argument_relative); cleared while event code runs.
extern bool g_ArgumentRelative;

// The current event object, type and number for the code being run; the previous ones come
// back when it returns (nested dispatches restore in strict stack order).
struct EventContextScope {
    int32_t object, type, number;
    EventContextScope(int32_t newObject, int32_t newType, int32_t newNumber)
        : object(g_ErrorContext.objectIndex), type(g_ErrorContext.eventType), number(g_ErrorContext.eventNumber)
    {
        g_ErrorContext.objectIndex = newObject;
        g_ErrorContext.eventType = newType;
        g_ErrorContext.eventNumber = newNumber;
    }
    ~EventContextScope()
    {
        g_ErrorContext.objectIndex = object;
        g_ErrorContext.eventType = type;
        g_ErrorContext.eventNumber = number;
    }
    EventContextScope(const EventContextScope&) = delete;
    EventContextScope& operator=(const EventContextScope&) = delete;
};

CEvent* Event_Find(int32_t objectIndex, int type, int number, int32_t* foundObject);
bool PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int type, int number);
void Event_PerformInstance(CInstance* self, CInstance* other, int32_t objectIndex, int type, int number);
void Event_Perform(CInstance* self, CInstance* other, int type, int number);
void Event_PerformAll(int type, int number);
// True when an event of this type may run on the instance now: always while no room change is
// pending; during one only Create, Destroy, Alarm and Other events of persistent instances or in
// a persistent room.
bool Event_GatePasses(const CInstance* self, int type);

// A timeline's moment: false when the timeline does not exist; entry 0 when the moment has
// none, else a CEvent pointer or a script index n stored as 2n + 1.
bool TimeLine_MomentEntry(int32_t timeline, int32_t moment, uintptr_t* entry, int32_t* time);
void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);
