#include "services/external.h"
#include "services/platform_state.h"
#include "world/event_passes.h"
#include "net/profiler.h"
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include "assets/sprite.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "core/maths.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_collision.h"
#include "world/instance_variables.h"
#include "world/motion.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/timeline.h"

namespace {

uint64_t TakeSerial() { return EventPassSerial++; }

bool Visitable(const CInstance* instance, uint64_t serial)
{
    return Instance_IsActive(instance) && instance->creationSerial <= serial;
}

// Walks an object's own instances, reading the next node before visiting the current one. An
// event that deletes the object (object_delete) frees the whole list, so the walk ends there.
template <class Visit> void ForEachOwn(int32_t objectIndex, uint64_t serial, Visit&& visit)
{
    CObject* object = Object_Get(objectIndex);
    if (!object) return;
    for (ObjectInstanceNode* node = object->instances.first; node;) {
        ObjectInstanceNode* next = node->next;
        CInstance* instance = node->element;
        if (Visitable(instance, serial)) {
            visit(instance);
            if (Object_Get(objectIndex) != object) return;
        }
        node = next;
    }
}

// Every visitable instance of the objects listed for (type, number). The list is read again
// after each object: its events may have rebuilt it.
template <class Visit> void ForEachListed(int type, int number, uint64_t serial, Visit&& visit)
{
    const ObjectEventEntry& entry = Object_Lists.entries[type][number];
    for (int32_t i = 0; i < entry.count;) {
        const int32_t object = entry.objects[i];
        ForEachOwn(object, serial, visit);
        i = ObjectList_Next(entry.objects, entry.count, i, object);
    }
}

void PerformSelf(CInstance* instance, int type, int number) { Event_Perform(instance, instance, type, number); }

bool HasShape(const CInstance* instance)
{
    return Sprite_Exists(instance->spriteIndex) || Sprite_Exists(instance->maskIndex);
}

struct IntBox {
    int64_t left, top, right, bottom;
};

IntBox BoxOf(CInstance* instance)
{
    Instance_UpdateBoundingBox(instance);
    return {instance->bboxLeft, instance->bboxTop, instance->bboxRight, instance->bboxBottom};
}

bool PointOutside(const CInstance* instance, double left, double top, double right, double bottom)
{
    return instance->x < left || instance->x > right || instance->y < top || instance->y > bottom;
}

// The view rectangle with integer edges, each the nearest integer (ties to even). A view moved
// or sized past the 64-bit range (view_xview and the rest take any float) saturates, and NaN
// counts as 0, as the instance boxes do.
IntBox ViewBox(const RoomView& view)
{
    return {Math_RoundSaturated64(view.xview), Math_RoundSaturated64(view.yview),
            Math_RoundSaturated64(double(view.xview) + double(view.wview)),
            Math_RoundSaturated64(double(view.yview) + double(view.hview))};
}

void MoveBack(CInstance* instance)
{
    Instance_SetPosition(instance, instance->xprevious, instance->yprevious);
    Instance_SetPathPosition(instance, instance->pathPositionPrevious);
}

void MoveOn(CInstance* instance)
{
    if (instance->pathIndex >= 0) Instance_AdvancePath(instance);
    Instance_SetPosition(instance, float(double(instance->x) + double(instance->hspeed)),
                         float(double(instance->y) + double(instance->vspeed)));
}

// One collision-pair entry: every overlapping instance pair of the two objects, with one serial.
void CollidePair(int32_t first, int32_t second)
{
    CObject* a = Object_Get(first);
    if (!a || a->instances.count == 0) return;
    uint64_t serial = TakeSerial();
    ForEachOwn(first, serial, [&](CInstance* ia) {
        ForEachOwn(second, serial, [&](CInstance* ib) {
            if (ia == ib || !Instance_IsActive(ia) || !Collision_Instance(ia, ib, true)) return;
            if (ia->solid || ib->solid) {
                MoveBack(ia);
                MoveBack(ib);
            }
            Event_Perform(ia, ib, EVENT_COLLISION, ib->objectIndex);
            Event_Perform(ib, ia, EVENT_COLLISION, ia->objectIndex);
            if (ia->solid || ib->solid) {
                MoveOn(ia);
                MoveOn(ib);
                if (Collision_Instance(ia, ib, true)) {
                    MoveBack(ia);
                    MoveBack(ib);
                }
            }
        });
    });
}

}  // namespace

void HandleStep(int number)
{
    ProfilerScope section(PROFILE_ENGINE, PROF_HANDLE_STEP);
    uint64_t serial = TakeSerial();
    ForEachListed(EVENT_STEP, number, serial, [number](CInstance* i) { PerformSelf(i, EVENT_STEP, number); });
}

void HandleAlarm()
{
    ProfilerScope section(PROFILE_ENGINE, PROF_HANDLE_ALARM);
    uint64_t serial = TakeSerial();
    for (int alarm = 0; alarm < INSTANCE_ALARMS; ++alarm) {
        ForEachListed(EVENT_ALARM, alarm, serial, [alarm](CInstance* i) {
            if (i->alarm[alarm] >= 0) --i->alarm[alarm];
            if (i->alarm[alarm] == 0) PerformSelf(i, EVENT_ALARM, alarm);
        });
    }
}

void TimeLine_StepAll()
{
    uint64_t serial = TakeSerial();
    if (!CurrentRoom) return;
    for (CInstance* instance = CurrentRoom->activeInstances.first; instance;) {
        CInstance* next = instance->next;
        CTimeLine* timeline = TimeLine_Get(instance->timelineIndex);
        if (Visitable(instance, serial) && instance->timelineRunning && timeline && timeline->GetCount() > 0) {
            int32_t index = instance->timelineIndex;
            double old = instance->timelinePosition;
            double speed = instance->timelineSpeed;
            double position = old + speed;
            // The moments due are taken by time before any runs: a moment may add or clear
            // moments, which moves the later ones to other indices, or delete the timeline. A
            // loaded timeline may hold several moments at one time, so each is also known by its
            // place among those.
            struct DueMoment {
                int32_t time, rank;
            };
            std::vector<DueMoment> due;
            auto take = [&](int32_t m) {
                int32_t time = timeline->GetTime(m);
                due.push_back({time, m - timeline->FindFirstAtOrAfter(time)});
            };
            if (speed >= 0) {
                int32_t from = timeline->FindFirstAtOrAfter(speed == 0 ? double(instance->timelinePrevious) : old);
                int32_t to = timeline->FindFirstAtOrAfter(position);
                for (int32_t m = from; m < to; ++m) take(m);
            } else {
                int32_t from = timeline->FindLastAtOrBefore(old);
                int32_t to = timeline->FindFirstAtOrAfter(position);
                for (int32_t m = from; m > to && m >= 0; --m) take(m);
            }
            for (const DueMoment& d : due) {
                timeline = TimeLine_Get(index);
                if (!timeline) break;
                int32_t m = timeline->FindFirstAtOrAfter(d.time) + d.rank;
                if (m < timeline->GetCount() && timeline->GetTime(m) == d.time)
                    TimeLine_PerformMoment(instance, instance, index, m);
            }
            timeline = TimeLine_Get(index);
            if (double(instance->timelinePosition) == double(float(old))) instance->timelinePosition = float(position);
            instance->timelinePrevious = float(old);
            if (instance->timelineLoop && timeline && timeline->GetCount() > 0) {
                double last = timeline->GetTime(timeline->GetCount() - 1);
                if (speed >= 0 && instance->timelinePosition > last) instance->timelinePosition = 0;
                if (speed < 0 && instance->timelinePosition < 0) instance->timelinePosition = float(last);
            }
        }
        instance = next;
    }
}

void HandleOther()
{
    ProfilerScope section(PROFILE_ENGINE, PROF_HANDLE_OTHER);
    if (!CurrentRoom) return;
    const double width = CurrentRoom->width, height = CurrentRoom->height;

    uint64_t serial = TakeSerial();
    ForEachListed(EVENT_OTHER, 0, serial, [&](CInstance* i) {
        bool outside;
        if (HasShape(i)) {
            IntBox b = BoxOf(i);
            outside = b.right < 0 || double(b.left) > width || b.bottom < 0 || double(b.top) > height;
        } else {
            outside = PointOutside(i, 0, 0, width, height);
        }
        if (!outside) {
            i->outside = false;
            return;
        }
        if (!i->outside) PerformSelf(i, EVENT_OTHER, 0);
        i->outside = true;
    });

    serial = TakeSerial();
    ForEachListed(EVENT_OTHER, 1, serial, [&](CInstance* i) {
        bool crossing;
        if (HasShape(i)) {
            IntBox b = BoxOf(i);
            crossing = b.left < 0 || double(b.right) > width || b.top < 0 || double(b.bottom) > height;
        } else {
            crossing = PointOutside(i, 0, 0, width, height);
        }
        if (crossing) PerformSelf(i, EVENT_OTHER, 1);
    });

    // Outside view (40 + j) then boundary view (50 + j), each with one serial for all views.
    for (int first : {40, 50}) {
        serial = TakeSerial();
        if (!CurrentRoom->viewsEnabled) continue;
        for (int j = 0; j < ROOM_VIEWS; ++j) {
            RoomView* view = CurrentRoom->views[j];
            if (!view || !view->visible) continue;
            IntBox v = ViewBox(*view);
            ForEachListed(EVENT_OTHER, first + j, serial, [&](CInstance* i) {
                bool fires;
                if (!HasShape(i)) {
                    fires = PointOutside(i, double(v.left), double(v.top), double(v.right), double(v.bottom));
                } else {
                    IntBox b = BoxOf(i);
                    fires = first == 40 ? (b.right < v.left || b.left > v.right || b.bottom < v.top || b.top > v.bottom)
                                        : (b.left < v.left || b.right > v.right || b.top < v.top || b.bottom > v.bottom);
                }
                if (fires) PerformSelf(i, EVENT_OTHER, first + j);
            });
            if (!CurrentRoom) return;
        }
    }
}

void HandleCollision()
{
    ProfilerScope section(PROFILE_ENGINE, PROF_HANDLE_COLLISION);
    const std::vector<CollisionPair>& pairs = Object_Lists.collisionPairs;
    for (size_t p = 0; p < pairs.size();) {
        const int32_t first = pairs[p].first, second = pairs[p].second;
        CollidePair(first, second);
        if (p < pairs.size() && pairs[p].first == first && pairs[p].second == second) {
            ++p;
            continue;
        }
        // The events rebuilt the pair list: go on after this pair, the list being in ascending
        // (first, second) order, so that no pair is run twice or passed over.
        auto after = std::upper_bound(pairs.begin(), pairs.end(), std::pair{first, second},
                                      [](std::pair<int32_t, int32_t> key, const CollisionPair& pair) {
                                          return key < std::pair{pair.first, pair.second};
                                      });
        p = size_t(after - pairs.begin());
    }
}

// The Other event of the network poll (Async_PerformEvent performs it for the poll).
constexpr int OTHER_NETWORKING = 68;

// The map that async_load names for the event being performed.
static uint64_t s_asyncLoadStamp = 0;

static void Async_NoteMap()
{
    const CDS_Map* map = Ds_Maps().Get(g_AsyncLoadMap);
    s_asyncLoadStamp = map ? map->Stamp() : 0;
}

// Frees async_load after the event, unless the script already destroyed it: its index may then
// belong to a map the script made since.
static void Async_DropMap()
{
    const CDS_Map* map = Ds_Maps().Get(g_AsyncLoadMap);
    if (map && map->Stamp() == s_asyncLoadStamp) DsMap_Destroy(g_AsyncLoadMap);
    g_AsyncLoadMap = -1;
    s_asyncLoadStamp = 0;
}

// Each active context in list order: its tick, then a progress event while it receives, or its
// delivery when done. The walk goes on from the delivered context's place, so contexts linked
// meanwhile (at the front or the end) keep the list's order without starting over.
void Async_ProcessAll()
{
    if (g_HttpPoll) g_HttpPoll();
    if (g_AsyncPumps) g_AsyncPumps();
    External_PumpStaged();
    ScriptCallbacks_RunQueued();
    AsyncContext* previous = nullptr;
    for (AsyncContext* context = Async_Head(); context;) {
        if (!context->active) {
            previous = context;
            context = context->next;
            continue;
        }
        if (context->tick) context->tick(context);
        if (context->status == ASYNC_RECEIVING) {
            g_AsyncLoadMap = -1;
            if (context->completion) {
                int number = Http_MakeProgressMap(context, context->payload, &g_AsyncLoadMap);
                Async_NoteMap();
                if (number == 62) Async_PerformEvent(62);
            }
            Async_DropMap();
        } else if (context->status == ASYNC_DONE) {
            Async_Unlink(context);
            g_AsyncLoadMap = -1;
            if (context->completion) {
                int number = context->completion(context, context->payload, &g_AsyncLoadMap);
                Async_NoteMap();
                // The Networking event belongs to the network poll, which performs it itself: a
                // request posted with its number (an extension may name any) delivers nothing.
                if (number > 59 && number != OTHER_NETWORKING) Async_PerformEvent(number);
            }
            Async_DropMap();
            if (context->cleanup) context->cleanup(context);
            delete context;
            context = previous ? previous->next : Async_Head();
            continue;
        }
        previous = context;
        context = context->next;
    }
}

void (*g_AsyncEventObserver)(int number) = nullptr;

void Async_PerformEvent(int number)
{
    if (g_AsyncEventObserver) g_AsyncEventObserver(number);
    bool known = (number >= 60 && number <= 64) || (number >= 67 && number <= 75);
    if (!known) return;
    uint64_t serial = TakeSerial();
    ForEachListed(EVENT_OTHER, number, serial,
                  [number](CInstance* i) { PerformEvent(i, i, i->objectIndex, EVENT_OTHER, number); });
}
