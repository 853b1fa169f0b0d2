#include "world/instance_commands.h"
#include <cmath>
#include <string>
#include <vector>
#include "assets/sprite.h"
#include "core/variables.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_collision.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"

ActivationRegionState ActivationRegion = {0, 0, 0, 0, false};

static void Report(const char* text, int32_t number)
{
    std::string message = text + std::to_string(number);
    Error_Report(message.c_str(), false);
}

// ---- Create, copy, change, destroy ------------------------------------------------------------

CInstance* Command_InstanceCreate(int32_t objectIndex, float x, float y)
{
    if (!Object_Exists(objectIndex)) {
        Report("Creating instance for non-existing object: ", objectIndex);
        return nullptr;
    }
    if (!CurrentRoom) return nullptr;
    CInstance* instance = CurrentRoom->CreateInstance(x, y, objectIndex);
    Event_Perform(instance, instance, EVENT_CREATE, 0);
    instance->createDone = true;
    return instance;
}

int32_t Instance_CreateForCode(float x, float y, int32_t objectIndex)
{
    CInstance* instance = Command_InstanceCreate(objectIndex, x, y);
    return instance ? instance->id : -1;
}

int32_t Command_InstanceCopy(CInstance* self, bool performEvent)
{
    if (!self || !CurrentRoom) return INSTANCE_NOONE;
    CInstance* copy = CurrentRoom->CreateInstance(self->x, self->y, self->objectIndex);
    int32_t id = copy->id;
    Instance_CopyState(copy, self, true);
    copy->id = id;
    DeferredList_Add(g_DepthList, copy);
    if (performEvent) {
        Event_Perform(copy, copy, EVENT_CREATE, 0);
        copy->createDone = true;
    }
    return id;
}

void Command_ChangeObject(CInstance* instance, int32_t objectIndex, bool performEvents)
{
    if (!Object_Exists(objectIndex)) {
        Report("Asking to change into non-existing object: ", objectIndex);
        return;
    }
    if (!instance || objectIndex == instance->objectIndex) return;
    if (performEvents && !instance->destroyStarted) Event_Perform(instance, instance, EVENT_DESTROY, 0);
    Instance_ChangeObject(instance, objectIndex);
    if (performEvents) Event_Perform(instance, instance, EVENT_CREATE, 0);
}

void Command_InstanceDestroy(CInstance* instance)
{
    if (!instance || instance->destroyStarted) return;
    instance->destroyStarted = true;
    Event_Perform(instance, instance, EVENT_DESTROY, 0);
    instance->destroyed = true;
    Instance_NoteWalkChange();
}

void Instance_DestroyForCode(CInstance* instance) { Command_InstanceDestroy(instance); }

void Command_SetSprite(CInstance* instance, int32_t sprite)
{
    if (!Sprite_Exists(sprite)) {
        Report("Setting instance to non-existing sprite: ", sprite);
        return;
    }
    if (instance) Instance_SetSprite(instance, sprite);
}

// ---- Finding and counting ---------------------------------------------------------------------

static RoomInstanceList* ActiveList() { return CurrentRoom ? &CurrentRoom->activeInstances : nullptr; }

static CInstance* LiveById(int32_t id)
{
    CInstance* instance = InstanceHash_Find(id);
    return instance && Instance_IsActive(instance) ? instance : nullptr;
}

// Visits the live instances of a target in its order: the room list (-3), one instance (an
// id), or an object's own-and-descendants list; stops when visit answers true.
template <typename Visit>
static CInstance* Target_FirstWhere(int32_t target, Visit visit)
{
    if (target == TARGET_ALL) {
        RoomInstanceList* list = ActiveList();
        for (CInstance* instance = list ? list->first : nullptr; instance; instance = instance->next)
            if (Instance_IsActive(instance) && visit(instance)) return instance;
        return nullptr;
    }
    if (target >= VARIABLE_USER_BASE) {
        CInstance* instance = LiveById(target);
        return instance && visit(instance) ? instance : nullptr;
    }
    CObject* object = Object_Get(target);
    if (!object) return nullptr;
    for (ObjectInstanceNode* node = object->instancesWithDescendants.first; node; node = node->next)
        if (Instance_IsActive(node->element) && visit(node->element)) return node->element;
    return nullptr;
}

bool ActivationList_HasObject(int32_t objectIndex)
{
    for (CInstance* instance : g_ActivationList) {
        if (!Instance_IsActive(instance)) continue;
        if (instance->objectIndex == objectIndex || (instance->object && instance->object->HasAncestor(objectIndex)))
            return true;
    }
    return false;
}

bool Instance_Exists(CInstance* self, CInstance* other, int32_t target)
{
    switch (target) {
    case TARGET_ALL: return Target_FirstWhere(TARGET_ALL, [](CInstance*) { return true; }) != nullptr;
    case TARGET_OTHER: return other && Instance_IsActive(other);
    case TARGET_SELF: return self && Instance_IsActive(self);
    default: break;
    }
    if (target >= VARIABLE_USER_BASE) return LiveById(target) != nullptr;
    if (target < 0 || !Object_Exists(target)) return false;
    if (Target_FirstWhere(target, [](CInstance*) { return true; })) return true;
    return ActivationList_HasObject(target);
}

static bool LinkedInto(const CInstance* instance, const ObjectInstanceList& list)
{
    for (const ObjectInstanceNode* node = instance->objectNodes; node; node = node->nextOfInstance)
        if (node->list == &list) return true;
    return false;
}

// The live instances on the room's list (TARGET_ALL) or an object's list. Counting them is a
// walk, and a loop condition (i < instance_number(obj)) asks once per turn: the count is kept
// while no instance has been linked, unlinked, freed, destroyed, deactivated or activated since.
static int32_t LiveCount(int32_t target)
{
    static struct {
        uint64_t stamp = 0;
        const void* list = nullptr;   // null: nothing kept
        int32_t count = 0;
    } s_kept;
    const void* list = nullptr;
    if (target == TARGET_ALL) list = ActiveList();
    else if (CObject* object = Object_Get(target)) list = &object->instancesWithDescendants;
    if (!list) return 0;
    if (s_kept.list == list && s_kept.stamp == InstanceWalkStamp) return s_kept.count;
    int32_t count = 0;
    Target_FirstWhere(target, [&](CInstance*) { ++count; return false; });
    s_kept = {InstanceWalkStamp, list, count};
    return count;
}

int32_t Instance_Count(int32_t target)
{
    int32_t count = 0;
    if (target >= VARIABLE_USER_BASE) {
        Target_FirstWhere(target, [&](CInstance*) { ++count; return false; });
    } else if (target == TARGET_ALL || Object_Exists(target)) {
        count = LiveCount(target);
    }
    if (target >= 0 && target < VARIABLE_USER_BASE && Object_Exists(target)) {
        // One changed back into the object it left this phase is still on that object's list,
        // counted above already.
        const ObjectInstanceList& own = Object_Get(target)->instancesWithDescendants;
        for (CInstance* instance : g_ObjectEntryList)
            if (instance->objectIndex == target && Instance_IsActive(instance) && !LinkedInto(instance, own)) ++count;
    }
    return count;
}

int32_t Instance_Find(int32_t target, int32_t n)
{
    if (n < 0) return INSTANCE_NOONE;
    if (target >= VARIABLE_USER_BASE) {
        CInstance* instance = n == 0 ? LiveById(target) : nullptr;
        return instance ? instance->id : INSTANCE_NOONE;
    }
    if (target != TARGET_ALL && target < 0) return INSTANCE_NOONE;
    // A script going through a target's instances asks for 0, 1, 2, ... in turn: each call
    // goes on from where the one before stopped while no instance has been linked, unlinked,
    // freed, destroyed, deactivated or activated since, so the whole walk stays linear.
    static struct {
        uint64_t stamp = 0;
        const void* list = nullptr;          // null: nothing remembered
        int32_t n = 0;                       // the live instance found there was the n-th
        CInstance* instance = nullptr;       // where it was found on the room list
        ObjectInstanceNode* node = nullptr;  // or on an object's list
    } s_place;
    RoomInstanceList* room = nullptr;
    ObjectInstanceList* own = nullptr;
    if (target == TARGET_ALL) {
        room = ActiveList();
    } else if (CObject* object = Object_Get(target)) {
        own = &object->instancesWithDescendants;
    }
    const void* list = room ? static_cast<const void*>(room) : own;
    if (!list) return INSTANCE_NOONE;
    const bool resume = s_place.list == list && s_place.stamp == InstanceWalkStamp && s_place.n <= n;
    int32_t seen = resume ? s_place.n : 0;
    CInstance* found = nullptr;
    ObjectInstanceNode* foundNode = nullptr;
    if (room) {
        for (CInstance* i = resume ? s_place.instance : room->first; i && !found; i = i->next)
            if (Instance_IsActive(i) && seen++ == n) found = i;
    } else {
        for (ObjectInstanceNode* node = resume ? s_place.node : own->first; node && !found; node = node->next)
            if (Instance_IsActive(node->element) && seen++ == n) found = node->element, foundNode = node;
    }
    if (found) s_place = {InstanceWalkStamp, list, n, found, foundNode};
    return found ? found->id : INSTANCE_NOONE;
}

CInstance* Instance_FindFirstOf(int32_t target, InstanceTestFn test, void* context)
{
    if (target < 0 && target != TARGET_ALL) return nullptr;
    return Target_FirstWhere(target, [&](CInstance* i) { return test(i, context); });
}

CInstance* Instance_FindAtPosition(float x, float y, int32_t target)
{
    if (target < 0 && target != TARGET_ALL) return nullptr;
    return Target_FirstWhere(target, [&](CInstance* i) { return Instance_CollisionPoint(i, x, y, true); });
}

template <typename Better>
static CInstance* FindByDistance(float x, float y, int32_t target, Better better)
{
    if (target >= VARIABLE_USER_BASE || (target < 0 && target != TARGET_ALL)) return nullptr;
    CInstance* best = nullptr;
    float bestDistance = 0;
    Target_FirstWhere(target, [&](CInstance* i) {
        // Squared distances in single precision: two within a float's step of each other tie,
        // and the earlier instance keeps a tie.
        float dx = i->x - x, dy = i->y - y;
        float d = dx * dx + dy * dy;
        // An instance at a NaN position (or at an infinity the point also lies at) has no
        // distance: it is the answer only while no instance with a distance has been seen.
        if (!best || better(d, bestDistance) || (std::isnan(bestDistance) && !std::isnan(d))) {
            best = i;
            bestDistance = d;
        }
        return false;
    });
    return best;
}

CInstance* Instance_FindNearest(float x, float y, int32_t target)
{
    return FindByDistance(x, y, target, [](float d, float best) { return d < best; });
}

CInstance* Instance_FindFurthest(float x, float y, int32_t target)
{
    return FindByDistance(x, y, target, [](float d, float best) { return d > best; });
}

CInstance* Instance_FindPlaceMeeting(CInstance* self, float x, float y, int32_t target)
{
    if (!self || (target < 0 && target != TARGET_ALL)) return nullptr;
    float oldX = self->x, oldY = self->y;
    Instance_SetPosition(self, x, y);
    CInstance* found = Target_FirstWhere(target, [&](CInstance* i) { return Collision_Instance(self, i, true); });
    Instance_SetPosition(self, oldX, oldY);
    return found;
}

// Every instance of the room's list containing the point; the successor is taken first since
// the events run on each may change the list.
template <typename Act>
static void AtPosition(float x, float y, Act act)
{
    // The instances at the point when the call is made: one that a Destroy or Create event
    // makes there meanwhile (a respawn in place) is not acted on, or the walk would never end.
    // Instances stay in memory until the step removes them, so the gathered ones remain valid.
    std::vector<CInstance*> found;
    RoomInstanceList* list = ActiveList();
    for (CInstance* instance = list ? list->first : nullptr; instance; instance = instance->next)
        if (Instance_CollisionPoint(instance, x, y, true)) found.push_back(instance);
    for (CInstance* instance : found) act(instance);
}

void Instance_DestroyAtPosition(float x, float y)
{
    AtPosition(x, y, [](CInstance* instance) {
        if (!instance->destroyStarted) Command_InstanceDestroy(instance);
    });
}

void Instance_ChangeAtPosition(float x, float y, int32_t objectIndex, bool performEvents)
{
    if (!Object_Exists(objectIndex)) {
        Report("Asking to change into non-existing object: ", objectIndex);
        return;
    }
    AtPosition(x, y, [&](CInstance* instance) { Command_ChangeObject(instance, objectIndex, performEvents); });
}

// ---- Activation -------------------------------------------------------------------------------

void Instance_Deactivate(CInstance* instance)
{
    DeferredList_Add(g_ActivationList, instance);
    instance->deactivated = true;
    Instance_NoteWalkChange();
}

void Instance_Activate(CInstance* instance)
{
    DeferredList_Add(g_ActivationList, instance);
    instance->deactivated = false;
    Instance_NoteWalkChange();
}

// The room's instance list, then its deactivated list; the instances are gathered first so
// that the callback may change their flags.
static std::vector<CInstance*> s_scratch;

static void Collect(bool wantDeactivated, InstanceCallback callback)
{
    s_scratch.clear();
    if (!CurrentRoom) return;
    for (RoomInstanceList* list : {&CurrentRoom->activeInstances, &CurrentRoom->deactivatedInstances}) {
        for (CInstance* instance = list->first; instance; instance = instance->next)
            if (!instance->destroyed && instance->deactivated == wantDeactivated) s_scratch.push_back(instance);
    }
    if (!callback) return;
    std::vector<CInstance*> batch;
    batch.swap(s_scratch);
    for (CInstance* instance : batch) callback(instance);
}

void Instances_CollectActive(InstanceCallback callback) { Collect(false, callback); }
void Instances_CollectInactive(InstanceCallback callback) { Collect(true, callback); }

void Instance_DeactivateAll(CInstance* self, bool notMe)
{
    Instances_CollectActive(Instance_Deactivate);
    if (self && notMe && !self->destroyed) Instance_Activate(self);
}

static bool OfObject(const CInstance* instance, int32_t objectIndex)
{
    return instance->objectIndex == objectIndex || (instance->object && instance->object->HasAncestor(objectIndex));
}

static int32_t s_matchObject = -1;

void Instance_DeactivateObject(CInstance* self, CInstance* other, int32_t target)
{
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* instance = target == TARGET_SELF ? self : other;
        if (instance) Instance_Deactivate(instance);
    } else if (target == TARGET_ALL) {
        Instance_DeactivateAll(self, false);
    } else if (target >= VARIABLE_USER_BASE) {
        CInstance* instance = InstanceHash_Find(target);
        if (instance && !instance->destroyed && !instance->deactivated) Instance_Deactivate(instance);
    } else if (target >= 0 && Object_Exists(target)) {
        s_matchObject = target;
        Instances_CollectActive([](CInstance* i) {
            if (OfObject(i, s_matchObject)) Instance_Deactivate(i);
        });
    }
}

void Instance_ActivateAll() { Instances_CollectInactive(Instance_Activate); }

void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target)
{
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* instance = target == TARGET_SELF ? self : other;
        if (instance && !instance->destroyed) Instance_Activate(instance);
    } else if (target == TARGET_ALL) {
        Instance_ActivateAll();
    } else if (target >= VARIABLE_USER_BASE) {
        // One parked in another room is known by id but wakes only in its own room.
        CInstance* instance = InstanceHash_Find(target);
        if (instance && !instance->destroyed && instance->deactivated && !instance->parked) Instance_Activate(instance);
    } else if (target >= 0 && Object_Exists(target)) {
        // An object deleted since keeps its index in its orphaned instances; it matches none.
        s_matchObject = target;
        Instances_CollectInactive([](CInstance* i) {
            if (OfObject(i, s_matchObject)) Instance_Activate(i);
        });
    }
}

bool Instance_OutsideRegion(CInstance* instance)
{
    const ActivationRegionState& r = ActivationRegion;
    if (Sprite_Exists(instance->spriteIndex) || Sprite_Exists(instance->maskIndex)) {
        Instance_UpdateBoundingBox(instance);
        return r.left > float(instance->bboxRight) || float(instance->bboxLeft) > r.right ||
               r.top > float(instance->bboxBottom) || float(instance->bboxTop) > r.bottom;
    }
    return r.left > instance->x || instance->x > r.right || r.top > instance->y || instance->y > r.bottom;
}

static void SetRegion(float left, float top, float width, float height, bool inside)
{
    ActivationRegion = {left, top, float(double(left) + double(width)), float(double(top) + double(height)), inside};
}

void Instance_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside, bool notMe)
{
    SetRegion(left, top, width, height, inside);
    Instances_CollectActive([](CInstance* i) {
        if (Instance_IsActive(i) && Instance_OutsideRegion(i) != ActivationRegion.inside) Instance_Deactivate(i);
    });
    if (self && notMe && !self->destroyed && self->deactivated) Instance_Activate(self);
}

void Instance_ActivateRegion(float left, float top, float width, float height, bool inside)
{
    SetRegion(left, top, width, height, inside);
    Instances_CollectInactive([](CInstance* i) {
        if (i->deactivated && !i->destroyed && Instance_OutsideRegion(i) != ActivationRegion.inside) Instance_Activate(i);
    });
}
