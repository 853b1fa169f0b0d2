// The input passes' view of the world: the object lists, each object's own instances in the
// order they joined it, the pass counter and event dispatch.
#include "graphics/view_map.h"
#include "world/event_dispatch.h"
#include "world/input_passes.h"
#include "world/instance.h"
#include "world/instance_collision.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"

namespace {

int32_t ListedObjects(int32_t type, int32_t number, const int32_t** objects)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0 || number > 255) return 0;
    const ObjectEventEntry& entry = Object_Lists.entries[type][number];
    *objects = entry.objects;
    return entry.count;
}

void ForEachOwnInstance(int32_t objectIndex, void (*visit)(CInstance*, void*), void* context)
{
    CObject* object = Object_Get(objectIndex);
    if (!object) return;
    for (ObjectInstanceNode* node = object->instances.first; node;) {
        // The event may take the instance out of the list: the next node is read first. An
        // event that deletes the object (object_delete) frees the whole list.
        ObjectInstanceNode* next = node->next;
        visit(node->element, context);
        if (Object_Get(objectIndex) != object) return;
        node = next;
    }
}

uint64_t TakePassSerial() { return EventPassSerial++; }
uint64_t* CreationStamp(CInstance* instance) { return &instance->creationSerial; }
int32_t* MouseOverState(CInstance* instance) { return &instance->mouseOverState; }
bool IsActive(CInstance* instance) { return Instance_IsActive(instance); }
bool CollisionPoint(CInstance* instance, float x, float y) { return Instance_CollisionPoint(instance, x, y, true); }
void Perform(CInstance* self, CInstance* other, int32_t type, int32_t number) { Event_Perform(self, other, type, number); }

bool CurrentRoomForViewMap(ViewMapRoom* out)
{
    if (!CurrentRoom) return false;
    out->width = CurrentRoom->width;
    out->height = CurrentRoom->height;
    for (int v = 0; v < ROOM_VIEW_COUNT && v < ROOM_VIEWS; ++v) {
        const RoomView* view = CurrentRoom->views[v];
        out->viewVisible[v] = view && view->visible;
        out->viewSurface[v] = view ? view->surface : -1;
    }
    return true;
}

}  // namespace

bool (*g_ViewMapCurrentRoom)(ViewMapRoom* out) = CurrentRoomForViewMap;

constinit const InputWorld g_DefaultInputWorld = {
    .listedObjects = ListedObjects,
    .forEachOwnInstance = ForEachOwnInstance,
    .takePassSerial = TakePassSerial,
    .creationStamp = CreationStamp,
    .mouseOverState = MouseOverState,
    .isActive = IsActive,
    .collisionPoint = CollisionPoint,
    .perform = Perform,
};
InputWorld g_InputWorld = g_DefaultInputWorld;
