#include "world/instance.h"
#include <unordered_map>

CInstance::CInstance(int32_t instanceId, int32_t object, int32_t slotCount)
    : ZLObjectBase(slotCount, VALUE_UNSET), id(instanceId), objectIndex(object < 0 ? 0 : object)
{
    ObjectTable_Add(&g_ObjectSlotTable, this);
    objectKind = ZLOBJECT_INSTANCE;
}

CInstance::~CInstance() = default;

// not built yet: the instance-id hash of 512 buckets replaces this map.
static std::unordered_map<int32_t, CInstance*> s_byId;

void InstanceHash_Add(int32_t id, CInstance* instance) { s_byId[id] = instance; }
bool InstanceHash_Remove(int32_t id) { return s_byId.erase(id) != 0; }
CInstance* InstanceHash_Find(int32_t id)
{
    auto it = s_byId.find(id);
    return it == s_byId.end() ? nullptr : it->second;
}
void InstanceHash_Clear() { s_byId.clear(); }

std::vector<CInstance*> g_ObjectEntryList;
std::vector<CInstance*> g_ActivationList;

// not built yet: the current room's instance list and the objects' own-and-descendant lists
// replace this one list (which knows no parents: an object's set is its own instances).
static CInstance* s_first = nullptr;
static CInstance* s_last = nullptr;

CInstance* Instance_RoomFirst() { return s_first; }

void Instance_ForEachOfObject(int32_t objectIndex, InstanceVisitFn visit, void* context)
{
    for (CInstance* instance = s_first; instance; instance = instance->next) {
        if (instance->objectIndex == objectIndex && !visit(instance, context)) return;
    }
}

void InstanceList_Append(CInstance* instance)
{
    instance->previous = s_last;
    instance->next = nullptr;
    if (s_last) s_last->next = instance; else s_first = instance;
    s_last = instance;
}

void InstanceList_Remove(CInstance* instance)
{
    if (instance->previous) instance->previous->next = instance->next; else if (s_first == instance) s_first = instance->next;
    if (instance->next) instance->next->previous = instance->previous; else if (s_last == instance) s_last = instance->previous;
    instance->next = instance->previous = nullptr;
}

void InstanceList_Clear() { s_first = s_last = nullptr; }

// not built yet: the object table names objects (its strong definition wins at link time).
__attribute__((weak)) const char* Object_GetName(int32_t) { return "<undefined>"; }
