// What the instance built-ins do to the current room: create, copy, change, destroy, find,
// count, activate and deactivate instances. Native game code calls the three plain entry points
// (Instance_CreateForCode, Instance_DestroyForCode, Instance_Exists) directly.
#pragma once
#include <cstdint>

struct CInstance;

constexpr int32_t INSTANCE_NOONE = -4;

CInstance* Command_InstanceCreate(int32_t objectIndex, float x, float y);
int32_t Instance_CreateForCode(float x, float y, int32_t objectIndex);
int32_t Command_InstanceCopy(CInstance* self, bool performEvent);
void Command_ChangeObject(CInstance* instance, int32_t objectIndex, bool performEvents);
void Command_InstanceDestroy(CInstance* instance);
void Instance_DestroyForCode(CInstance* instance);
void Command_SetSprite(CInstance* instance, int32_t sprite);

bool Instance_Exists(CInstance* self, CInstance* other, int32_t target);
int32_t Instance_Count(int32_t target);
int32_t Instance_Find(int32_t target, int32_t n);
CInstance* Instance_FindAtPosition(float x, float y, int32_t target);
CInstance* Instance_FindNearest(float x, float y, int32_t target);
CInstance* Instance_FindFurthest(float x, float y, int32_t target);
CInstance* Instance_FindPlaceMeeting(CInstance* self, float x, float y, int32_t target);
// The first live instance of a target (all in room order, one instance id, or an object with
// its descendants in that list's order) for which test answers true; other values find none.
using InstanceTestFn = bool (*)(CInstance* instance, void* context);
CInstance* Instance_FindFirstOf(int32_t target, InstanceTestFn test, void* context);
void Instance_DestroyAtPosition(float x, float y);
void Instance_ChangeAtPosition(float x, float y, int32_t objectIndex, bool performEvents);

// Activation: the flag changes at once; the room moves the instance between its lists when
// the activation list is applied after the phase.
void Instance_Deactivate(CInstance* instance);
void Instance_Activate(CInstance* instance);
bool ActivationList_HasObject(int32_t objectIndex);
using InstanceCallback = void (*)(CInstance* instance);
void Instances_CollectActive(InstanceCallback callback);
void Instances_CollectInactive(InstanceCallback callback);
void Instance_DeactivateAll(CInstance* self, bool notMe);
void Instance_DeactivateObject(CInstance* self, CInstance* other, int32_t target);
void Instance_ActivateAll();
void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target);

struct ActivationRegionState {
    float left, top, right, bottom;
    bool inside;
};
extern ActivationRegionState ActivationRegion;
void Instance_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside, bool notMe);
void Instance_ActivateRegion(float left, float top, float width, float height, bool inside);
bool Instance_OutsideRegion(CInstance* instance);
