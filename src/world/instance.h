// Instances: one instance of an object in a room. A script object whose value slots are the
// game's instance variables, plus the fixed state the engine works on every step; the setters
// that keep linked values consistent; the instance-id table; the depth-ordered room list.
#pragma once
#include <cstdint>
#include <vector>
#include "world/script_object.h"

struct CCode;
struct CLayerElement;
struct CObject;
struct CRoom;
class CSkeletonInstance;
struct ObjectInstanceNode;
struct RoomInstanceList;

// Advanced by every event pass; a new instance keeps the value current at its creation, and
// a pass leaves out instances whose creation serial is above the serial it started with.
extern uint64_t EventPassSerial;

// Advanced by everything that changes what a walk over the room's instance list or an object's
// instance lists meets: linking, unlinking and freeing an instance, and destroying, deactivating
// or activating one. A search may remember where it stopped while this stays the same.
extern uint64_t InstanceWalkStamp;
inline void Instance_NoteWalkChange() { ++InstanceWalkStamp; }

constexpr int INSTANCE_ALARMS = 12;

struct CInstance : ZLObjectBase {
    // The engine's construction: value slots for every instance variable of the game, the
    // defaults, the object's settings; with link set it joins the object's instance lists.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool link);
    // A bare record with slotCount value slots and no object settings (tools and tests that
    // only need variable storage).
    CInstance(int32_t id, int32_t objectIndex, int32_t slotCount);
    ~CInstance() override;

    bool bboxDirty = true;
    bool visible = true;
    bool solid = false;
    bool persistent = false;
    bool destroyed = false;       // marked for deletion; skipped by every pass and search
    bool deactivated = false;
    bool destroyStarted = false;  // its Destroy event has begun (runs once)
    bool carried = false;         // arrived from another room as a persistent instance
    bool parked = false;          // deactivated in a persistent room that is not the current one
    bool createDone = false;      // the Create event and creation code have run
    bool precise = false;         // the current mask uses per-pixel collision
    bool inDeactivatedList = false;  // which of its room's lists holds it
    bool heldAsValue = false;        // given to a script as an object value (its self)
    uint64_t creationSerial = 0;
    int32_t id = 0;
    int32_t objectIndex = 0;
    CObject* object = nullptr;
    void* physicsBody = nullptr;
    CSkeletonInstance* skeleton = nullptr;  // owned; made on first use by Instance_GetSkeleton

    int32_t spriteIndex = -1;
    float imageIndex = 0;
    float imageSpeed = 1;
    float imageXScale = 1, imageYScale = 1;
    float imageAngle = 0;
    float imageAlpha = 1;
    uint32_t imageBlend = 0xFFFFFF;
    int32_t maskIndex = -1;

    float x = 0, y = 0;
    float xstart = 0, ystart = 0;
    float xprevious = 0, yprevious = 0;
    float direction = 0;
    float speed = 0;
    float friction = 0;
    float gravityDirection = 270;
    float gravity = 0;
    float hspeed = 0, vspeed = 0;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t alarm[INSTANCE_ALARMS];

    int32_t pathIndex = -1;
    float pathPosition = 0, pathPositionPrevious = 0;
    float pathSpeed = 0;
    float pathScale = 1;
    float pathOrientation = 0;
    int32_t pathEndAction = 0;
    float pathXStart = 0, pathYStart = 0;

    int32_t timelineIndex = -1;
    float timelinePrevious = 0;
    float timelinePosition = 0;
    float timelineSpeed = 1;
    bool timelineRunning = false;
    bool timelineLoop = false;

    bool outside = false;
    bool onLayer = false;
    CLayerElement* layerElement = nullptr;  // its element on the layer while onLayer
    CCode* creationCode = nullptr;
    CObject* leavingObject = nullptr;  // the object it left through instance_change, until entered anew
    int32_t mouseOverState = 2;
    int32_t layerId = -1;
    CInstance* next = nullptr;   // links of the room's instance list
    CInstance* previous = nullptr;
    float depth = 0;
    float depthAtInsertion = 0;  // the depth under which it sits in the room's list

    // Every node that holds it in an object's instance lists (chained through the nodes), so
    // that leaving the lists costs one unlink per list.
    ObjectInstanceNode* objectNodes = nullptr;
    // Index of its entry in each deferred-work list, -1 when absent (no duplicates, no search).
    int32_t deferredSlot[3] = {-1, -1, -1};
};

// A live instance takes part in searches and event passes: neither destroyed nor deactivated.
inline bool Instance_IsActive(const CInstance* instance) { return !instance->destroyed && !instance->deactivated; }
// The instance a built-in's self names, or null when self is another script object (a struct
// made self by with or by a method call, the globals object of room creation code): such an
// object has none of an instance's fields behind its slots.
inline CInstance* Instance_OfSelf(CInstance* self)
{
    return self && self->objectKind == ZLOBJECT_INSTANCE ? self : nullptr;
}

// The number of value slots each new instance gets: the game's instance-variable count.
void Instance_SetSlotCount(int32_t count);
int32_t Instance_SlotCount();

// Releases what the instance holds outside its record and leaves the record to the collector
// (ZLOBJECT_RETIRED_INSTANCE); the caller has taken it out of its room, layer and id table.
void Instance_Retire(CInstance* self);

void Instance_SetObjectIndex(CInstance* self, int32_t objectIndex, bool link);
void Instance_ChangeObject(CInstance* self, int32_t objectIndex);
// Enters the instance in its object's lists, or takes it out of every list it is in.
void Instance_LinkToObject(CInstance* self, CObject* object);
void Instance_UnlinkFromObjects(CInstance* self);

void Instance_SetPosition(CInstance* self, float x, float y);
void Instance_SetHSpeed(CInstance* self, float value);
void Instance_SetVSpeed(CInstance* self, float value);
void Instance_SetSpeed(CInstance* self, float value);
void Instance_SetDirection(CInstance* self, float degrees);
void Instance_RecomputeSpeedDirection(CInstance* self);
void Instance_RecomputeHVSpeed(CInstance* self);
void Instance_AddMotion(CInstance* self, float direction, float length);
void Instance_ApplyFriction(CInstance* self);
void Instance_SetImageXScale(CInstance* self, float value);
void Instance_SetImageYScale(CInstance* self, float value);
void Instance_SetImageAngle(CInstance* self, float value);
void Instance_SetMask(CInstance* self, int32_t mask);
void Instance_SetSprite(CInstance* self, int32_t sprite);
int32_t Instance_GetAlarm(const CInstance* self, int index);
void Instance_SetAlarm(CInstance* self, int index, int32_t value);
CSkeletonInstance* Instance_GetSkeleton(CInstance* self);
void Instance_SetPathPosition(CInstance* self, float value);
void Instance_SetPathPositionPrevious(CInstance* self, float value);
void Instance_SetPathSpeed(CInstance* self, float value);
void Instance_CopyState(CInstance* destination, const CInstance* source, bool link);
void Instance_RebindPhysics(CInstance* self, CRoom* room);
void Instance_CreatePhysicsBody(CInstance* self, CRoom* room);

// Instance-id table: 512 buckets walked in bucket order (the order the layer builder and
// shutdown see), with a direct index beside it so lookups stay constant-time.
enum InstanceDisposeMode : int {
    DISPOSE_DELETE = 1,        // through the virtual destructor
    DISPOSE_FREE = 2,          // the memory only
    DISPOSE_DESTRUCT_FREE = 3, // destructor, then the memory
};
void InstanceHash_Add(int32_t id, CInstance* instance);
bool InstanceHash_Remove(int32_t id);
// Takes out this instance's own entry, not another one holding the same id.
bool InstanceHash_RemoveInstance(const CInstance* instance);
bool InstanceHash_RemoveDispose(int32_t id, int mode);
CInstance* InstanceHash_Find(int32_t id);
int32_t InstanceHash_Count();
// Without a mode the nodes go and the instances stay.
void InstanceHash_Clear(int mode = 0);
// Makes the empty table with its id index before any instance exists (process start).
void InstanceHash_Init();
void InstanceHash_DeleteAll();
struct InstanceHashCursor {
    int32_t bucket = 0;
    void* node = nullptr;
};
// Moves the cursor to the first node at or after it; null (and bucket -1) at the end.
CInstance* InstanceHash_Seek(InstanceHashCursor& cursor);
CInstance* InstanceHash_Next(InstanceHashCursor& cursor);

// A room's instance list, ascending depth at insertion; equal depths keep insertion order.
void InstanceList_InsertByDepth(RoomInstanceList& list, CInstance* instance);
void InstanceList_Remove(RoomInstanceList& list, CInstance* instance);
// Unordered lists (the deactivated list): append at the end.
void InstanceList_Append(RoomInstanceList& list, CInstance* instance);

// The room the game is running, and its index in the room table; null before the first room.
extern CRoom* CurrentRoom;
extern int32_t CurrentRoomIndex;

// The sets of instances that target access walks.
// The current room's instance list (linked through next); null without a room.
CInstance* Instance_RoomFirst();
// Visits the instances of an object and its descendants in list order; stops when visit
// answers false.
using InstanceVisitFn = bool (*)(CInstance* instance, void* context);
void Instance_ForEachOfObject(int32_t objectIndex, InstanceVisitFn visit, void* context);

// The deferred work of a phase: instances that changed object, instances to place again by
// depth, instances whose activation changed. Each holds an instance once.
extern std::vector<CInstance*> g_ObjectEntryList;
extern std::vector<CInstance*> g_DepthList;
extern std::vector<CInstance*> g_ActivationList;
void DeferredList_Add(std::vector<CInstance*>& list, CInstance* instance);
void DeferredList_Remove(std::vector<CInstance*>& list, CInstance* instance);
void DeferredList_Clear(std::vector<CInstance*>& list);
// Takes the destroyed instances of a room list off all three lists at once, each list closed
// up in one pass (removing them one by one shifts the rest of a list for each).
void DeferredLists_RemoveDestroyed(const RoomInstanceList& room);
// Applies the three lists to the current room and empties them (after every phase).
void UpdateActiveLists();
void DeferredLists_Clear();
// The three lists with room for 32 instances each (process start).
void DeferredLists_Init();

// Tools and tests without a room: a list of their own that Instance_RoomFirst walks while no
// room is current.
void InstanceList_Append(CInstance* instance);
void InstanceList_Remove(CInstance* instance);
void InstanceList_Clear();
