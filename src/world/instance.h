// Instances: one instance of an object in a room. For now this holds only what variable access
// needs (id, object index, the destroyed and deactivated marks, the room-list links); the full
// instance record (position, motion, sprite, alarms, paths, timelines) grows here.
#pragma once
#include <cstdint>
#include "world/script_object.h"

struct CInstance : ZLObjectBase {
    // slotCount value slots, all unset.
    CInstance(int32_t id, int32_t objectIndex, int32_t slotCount);
    ~CInstance() override;

    bool destroyed = false;
    bool deactivated = false;
    int32_t id = 0;
    int32_t objectIndex = 0;
    CInstance* next = nullptr;   // links of the room's instance list
    CInstance* previous = nullptr;
};

// Instance-id table.
void InstanceHash_Add(int32_t id, CInstance* instance);
bool InstanceHash_Remove(int32_t id);
CInstance* InstanceHash_Find(int32_t id);
void InstanceHash_Clear();
