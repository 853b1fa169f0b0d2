// Targets of with-statements: the shared list that collects distinct instances in order, and
// the lookups of instances by id and objects by index that the statements use.
#pragma once
#include <cstdint>

struct CInstance;
struct CObject;

CInstance* Instance_FindById(int32_t id);
CObject* Object_FindByIndex(int32_t index);

// The shared list. AddUnique answers true when the instance was already listed (else it is
// appended); the test of presence does not search the list.
void WithTargetList_Create();
void WithTargetList_Destroy();
bool WithTargetList_AddUnique(CInstance* instance);
int32_t WithTargetList_Count();
void WithTargetList_Clear();
// Writes null and then every listed target but the last into array, puts the last in *self,
// and returns the position past the last written entry. The list is left as it was.
CInstance** WithTargetList_Fill(CInstance** array, CInstance** self);

// Collects the active targets of `target` (-3 all, 0..99999 an object and its descendants)
// into the shared list, emptied first. -1 when the object does not exist.
int32_t WithTargets_Collect(int32_t target);
// An engine allocation of count pointers for the list form; WithTargets_Free gives it back.
CInstance** WithTargets_Allocate(int32_t count);
void WithTargets_Free(CInstance** list);
