// Instances: one instance of an object in a room. For now this holds only what variable access
// needs (id, object index, the destroyed and deactivated marks, the room-list links); the full
// instance record (position, motion, sprite, alarms, paths, timelines) grows here.
#pragma once
#include <cstdint>
#include <vector>
#include "world/script_object.h"

struct CInstance : ZLObjectBase {
    // slotCount value slots, all unset. Entered in the script-object slot table.
    CInstance(int32_t id, int32_t objectIndex, int32_t slotCount);
    ~CInstance() override;

    bool destroyed = false;
    bool deactivated = false;
    int32_t id = 0;
    int32_t objectIndex = 0;
    CInstance* next = nullptr;   // links of the room's instance list
    CInstance* previous = nullptr;
};

// A live instance takes part in searches and event passes: neither destroyed nor deactivated.
inline bool Instance_IsActive(const CInstance* instance) { return !instance->destroyed && !instance->deactivated; }

// Instance-id table.
void InstanceHash_Add(int32_t id, CInstance* instance);
bool InstanceHash_Remove(int32_t id);
CInstance* InstanceHash_Find(int32_t id);
void InstanceHash_Clear();

// The sets of instances that target access walks.
// The current room's instance list (linked through next); null without a room.
CInstance* Instance_RoomFirst();
// Visits the instances of an object and its descendants in list order; stops when visit
// answers false.
using InstanceVisitFn = bool (*)(CInstance* instance, void* context);
void Instance_ForEachOfObject(int32_t objectIndex, InstanceVisitFn visit, void* context);
// Instances whose object, or whose activation, changed during the current phase.
extern std::vector<CInstance*> g_ObjectEntryList;
extern std::vector<CInstance*> g_ActivationList;

// A room instance list of our own, used until rooms are built: instances appended here are
// what Instance_RoomFirst and Instance_ForEachOfObject walk.
void InstanceList_Append(CInstance* instance);
void InstanceList_Remove(CInstance* instance);
void InstanceList_Clear();
