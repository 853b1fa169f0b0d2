// The live room's instances (active and deactivated lists) and its run-time tiles.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include "core/code.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/layers.h"
#include "world/room_table.h"


static void Room_EnterInstance(CRoom* room, CInstance* instance)
{
    Instance_CreatePhysicsBody(instance, room);
    InstanceList_InsertByDepth(room->activeInstances, instance);
    InstanceHash_Add(instance->id, instance);
}

CInstance* CRoom::CreateInstance(float x, float y, int32_t objectIndex)
{
    auto* instance = new CInstance(x, y, Room_TakeInstanceId(), objectIndex, true);
    Room_EnterInstance(this, instance);
    Layer_AddInstance(instance);
    return instance;
}

CInstance* Room_CreateInstanceFromRecord(CRoom* room, const RoomInstanceRecord& record, int32_t layerId)
{
    auto* instance = new CInstance(float(record.x), float(record.y), record.id, record.object, true);
    instance->creationCode = Code_GetByIndex(record.creationCode);
    instance->imageXScale = record.xscale;
    instance->imageYScale = record.yscale;
    instance->imageBlend = record.colour & 0xFFFFFF;
    instance->imageAlpha = float(record.colour >> 24) / 255.0f;
    instance->imageAngle = record.rotation;
    instance->layerId = layerId;
    Room_EnterInstance(room, instance);
    return instance;
}

void CRoom::DeleteInstance(CInstance* instance)
{
    Layer_RemoveInstance(instance);
    InstanceHash_RemoveInstance(instance);
    // The list that holds it, not the mark: a mark set in this phase has not moved it yet.
    if (instance->inDeactivatedList) InstanceList_Remove(deactivatedInstances, instance);
    else InstanceList_Remove(activeInstances, instance);
    // A script may keep the instance as a value (its self): with the object model, or once a
    // game without it has taken its self as an object, the record outlives the room until the
    // collector finds nothing naming it (a game without the object model never collects).
    if ((g_ObjectModelOn || instance->heldAsValue) && instance->tableIndex >= 0) Instance_Retire(instance);
    else delete instance;
}

void CRoom::RemoveMarkedInstances()
{
    DeferredLists_RemoveDestroyed(activeInstances);
    for (CInstance* instance = activeInstances.first; instance;) {
        CInstance* next = instance->next;
        if (instance->destroyed) DeleteInstance(instance);
        instance = next;
    }
}

static void Room_DeleteList(CRoom* room, RoomInstanceList& list)
{
    while (CInstance* instance = list.first) room->DeleteInstance(instance);
    list = RoomInstanceList();
}

void CRoom::DeleteAllActive() { Room_DeleteList(this, activeInstances); }
void CRoom::DeleteAllDeactivated() { Room_DeleteList(this, deactivatedInstances); }

void CRoom::ApplyActivation()
{
    for (CInstance* instance = deactivatedInstances.first; instance;) {
        CInstance* next = instance->next;
        if (!instance->deactivated) {
            InstanceList_Remove(deactivatedInstances, instance);
            instance->inDeactivatedList = false;
            InstanceList_InsertByDepth(activeInstances, instance);
            if (instance->object && !instance->objectNodes) instance->object->AddInstance(instance);
        }
        instance = next;
    }
    // One destroyed as well stays where the removal of the destroyed looks for it: that walks
    // this list only, and nothing activates a destroyed instance again.
    for (CInstance* instance = activeInstances.first; instance;) {
        CInstance* next = instance->next;
        if (instance->deactivated && !instance->destroyed) {
            InstanceList_Remove(activeInstances, instance);
            InstanceList_Append(deactivatedInstances, instance);
            instance->inDeactivatedList = true;
            Instance_UnlinkFromObjects(instance);
        }
        instance = next;
    }
}

void CRoom::ScrollBackgrounds()
{
    for (RoomBackground* background : backgrounds) {
        background->x = float(double(background->x) + double(background->hspeed));
        background->y = float(double(background->y) + double(background->vspeed));
    }
}

// ---- Tiles ------------------------------------------------------------------------------------

static void Tiles_Sync(CRoom* room)
{
    room->tileCount = int32_t(room->tiles.size());
    if (room->tiles.empty()) std::vector<RoomTile>().swap(room->tiles);
}

int32_t CRoom::FindTile(int32_t id)
{
    if (tileCursor >= 0 && tileCursor < tileCount && tiles[size_t(tileCursor)].id == id) return tileCursor;
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[size_t(i)].id == id) {
            tileCursor = i;
            return i;
        }
    }
    return -1;
}

int32_t CRoom::AddTile(const RoomTile& tile)
{
    // Ten slots at first, then twice as many: a fixed step of ten would copy every tile again
    // each ten adds.
    if (tiles.size() == tiles.capacity()) tiles.reserve(std::max(tiles.capacity() + 10, tiles.capacity() * 2));
    tiles.push_back(tile);
    tiles.back().id = Room_TakeTileId();
    tileCount = int32_t(tiles.size());
    tileCursor = tileCount - 1;
    return tileCursor;
}

void CRoom::DeleteTile(int32_t index)
{
    if (index < 0 || index >= tileCount) return;
    tiles.erase(tiles.begin() + index);
    MoveTileDrawPlacesBack(index);
    Tiles_Sync(this);
}

void CRoom::MoveTileDrawPlacesBack(int32_t index)
{
    if (index < tileDrawNext) --tileDrawNext;
    for (int32_t& place : tileDrawOuter)
        if (index < place) --place;
}

void CRoom::SortTiles()
{
    bool ordered = true;
    for (size_t i = 1; i < tiles.size() && ordered; ++i) ordered = !(tiles[i].depth > tiles[i - 1].depth);
    if (ordered) return;
    // Stable insertion sort by descending depth: a tile moves before every tile of smaller
    // depth and never past one of equal depth.
    for (size_t i = 1; i < tiles.size(); ++i) {
        RoomTile tile = tiles[i];
        size_t at = i;
        while (at > 0 && tiles[at - 1].depth < tile.depth) {
            tiles[at] = tiles[at - 1];
            --at;
        }
        tiles[at] = tile;
    }
}

template <typename Fn>
static void Tiles_AtDepth(CRoom* room, float depth, Fn fn)
{
    for (RoomTile& tile : room->tiles)
        if (tile.depth == depth) fn(tile);
}

void CRoom::HideTileLayer(float depth) { Tiles_AtDepth(this, depth, [](RoomTile& t) { t.visible = false; }); }
void CRoom::ShowTileLayer(float depth) { Tiles_AtDepth(this, depth, [](RoomTile& t) { t.visible = true; }); }

void CRoom::ShiftTileLayer(float depth, float dx, float dy)
{
    Tiles_AtDepth(this, depth, [&](RoomTile& t) {
        t.x = float(double(t.x) + double(dx));
        t.y = float(double(t.y) + double(dy));
    });
}

void CRoom::SetTileLayerDepth(float depth, float newDepth)
{
    Tiles_AtDepth(this, depth, [&](RoomTile& t) { t.depth = newDepth; });
}

static bool Tile_Contains(const RoomTile& t, float px, float py)
{
    double right = double(t.x) + double(t.width) * double(t.xscale);
    double bottom = double(t.y) + double(t.height) * double(t.yscale);
    return t.x <= px && double(px) < right && t.y <= py && double(py) < bottom;
}

int32_t CRoom::FindTileAt(float depth, float px, float py)
{
    float best = FLT_MAX;
    int32_t found = -1;
    for (int32_t i = 0; i < tileCount; ++i) {
        const RoomTile& t = tiles[size_t(i)];
        if (t.depth != depth || !Tile_Contains(t, px, py)) continue;
        float cx = float(double(t.x) + double(t.width) * double(t.xscale) * 0.5);
        float cy = float(double(t.y) + double(t.height) * double(t.yscale) * 0.5);
        float dx = cx - px, dy = cy - py;
        float d = dx * dx + dy * dy;
        // The first match counts whatever its distance: a tile scaled far enough has its centre
        // so far off that the squared distance overflows to infinity.
        if (found < 0 || d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

template <typename Pred>
static void Tiles_RemoveIf(CRoom* room, Pred pred)
{
    std::vector<RoomTile> kept;
    kept.reserve(room->tiles.size());
    std::vector<int32_t> removed;
    for (size_t i = 0; i < room->tiles.size(); ++i) {
        if (pred(room->tiles[i])) removed.push_back(int32_t(i));
        else kept.push_back(room->tiles[i]);
    }
    if (removed.empty()) return;
    // Last first: each place is then still in the numbering of the tiles before it.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) room->MoveTileDrawPlacesBack(*it);
    room->tiles = std::move(kept);
    Tiles_Sync(room);
}

void CRoom::DeleteTileLayer(float depth)
{
    Tiles_RemoveIf(this, [&](const RoomTile& t) { return t.depth == depth; });
}

void CRoom::DeleteTileLayerAt(float depth, float px, float py)
{
    Tiles_RemoveIf(this, [&](const RoomTile& t) { return t.depth == depth && Tile_Contains(t, px, py); });
}
