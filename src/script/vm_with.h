// Targets of with-statements: the shared list that collects distinct instances in order, and
// the lookups of instances by id and objects by index that the statements use.
#pragma once
#include <cstdint>
#include <cstring>
#include "world/instance.h"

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

// The top word of a popenv frame of the list form (three or more targets): below it the
// cursor, then the list. The cursor steps down; null ends the list.
constexpr intptr_t VM_WITH_LIST_MARKER = -1;

// popenv going on to the next target of a list-form frame at sp: makes it `self`, moves the
// cursor and answers true. False (nothing changed) for every other frame and at the list's end.
inline bool VM_WithNextTarget(uint8_t* sp, ZLObjectBase*& self)
{
    intptr_t top;
    std::memcpy(&top, sp, sizeof top);
    if (top != VM_WITH_LIST_MARKER) return false;
    CInstance** cursor;
    std::memcpy(&cursor, sp + sizeof(void*), sizeof cursor);
    CInstance* const next = cursor[-1];
    if (!next) return false;
    --cursor;
    std::memcpy(sp + sizeof(void*), &cursor, sizeof cursor);
    self = next;
    return true;
}
