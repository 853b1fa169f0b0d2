#include "world/room_table.h"
#include "world/room_draw.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include "core/code.h"
#include "core/constants.h"
#include "core/name_index.h"
#include "world/game_data.h"
#include "world/game_data_reader.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_switch.h"

int32_t g_RoomNextInstanceId = 0;
int32_t g_RoomNextTileId = 0;

static std::vector<CRoom*> s_Rooms;
static std::vector<char*> s_RoomNames;
static NameIndex s_RoomIndex;
static std::vector<int32_t> s_RoomOrder;

namespace {

// A counter at its largest id starts again here (the next id is one above): instance ids stay at
// 100000 and above (below are object indices); tile ids go back to where the game data's begin.
constexpr int32_t kInstanceIdRestart = 100000 - 1;
constexpr int32_t kTileIdRestart = 10000000 - 1;

// The ids above a counter still held by something (instances, tiles, room records), ascending.
// A counter below ids in use (after it wrapped, or after a saved game put it there) passes over
// them; ids it hands out afterwards all lie below it until it wraps again, so the list is made
// once then and again when a saved game sets the counter. The game data's counters lie above
// its own ids, so nothing is held above them.
struct HeldIds {
    std::vector<int32_t> ids;
    size_t at = 0;
    bool known = true;
};
HeldIds s_heldInstanceIds;
HeldIds s_heldTileIds;

void AddHeldInstances(std::vector<int32_t>& ids, const RoomInstanceList& list)
{
    for (const CInstance* i = list.first; i; i = i->next) ids.push_back(i->id);
}

void CollectInstanceIds(std::vector<int32_t>& ids)
{
    InstanceHashCursor cursor;
    for (CInstance* i = InstanceHash_Seek(cursor); i; i = InstanceHash_Next(cursor)) ids.push_back(i->id);
    for (const CRoom* room : g_RunRooms) {
        if (!room) continue;
        AddHeldInstances(ids, room->activeInstances);
        AddHeldInstances(ids, room->deactivatedInstances);
    }
    if (CurrentRoom) {
        AddHeldInstances(ids, CurrentRoom->activeInstances);
        AddHeldInstances(ids, CurrentRoom->deactivatedInstances);
    }
    for (const CInstance* i : g_CarriedInstances)
        if (i) ids.push_back(i->id);
    for (const CRoom* room : s_Rooms)
        if (room)
            for (const RoomInstanceRecord* record : room->instanceRecords) ids.push_back(record->id);
}

void CollectTileIds(std::vector<int32_t>& ids)
{
    auto addRoom = [&ids](const CRoom* room) {
        if (!room) return;
        for (const RoomTile& tile : room->tiles) ids.push_back(tile.id);
    };
    for (const CRoom* room : g_RunRooms) addRoom(room);
    addRoom(CurrentRoom);
    for (const CRoom* room : s_Rooms)
        if (room)
            for (const RoomTileRecord* record : room->tileRecords) ids.push_back(record->id);
}

int32_t TakeId(int32_t& counter, int32_t restart, HeldIds& held, void (*collect)(std::vector<int32_t>&))
{
    for (;;) {
        if (counter >= INT32_MAX) {
            counter = restart;
            held.known = false;
        }
        if (!held.known) {
            held.ids.clear();
            collect(held.ids);
            const int32_t above = counter;
            std::erase_if(held.ids, [above](int32_t id) { return id <= above; });
            std::sort(held.ids.begin(), held.ids.end());
            held.at = 0;
            held.known = true;
        }
        ++counter;
        while (held.at < held.ids.size() && held.ids[held.at] < counter) ++held.at;
        if (held.at == held.ids.size() || held.ids[held.at] != counter) return counter;
    }
}

}  // namespace

static void SetRoomCount(size_t count)
{
    for (size_t i = count; i < s_Rooms.size(); ++i) {
        delete s_Rooms[i];
        free(s_RoomNames[i]);
    }
    s_Rooms.resize(count, nullptr);
    s_RoomNames.resize(count, nullptr);
    s_RoomIndex.Changed();
}

void Room_FreeTable()
{
    SetRoomCount(0);
    s_Rooms.shrink_to_fit();
    s_RoomNames.shrink_to_fit();
    s_RoomOrder.clear();
    s_RoomOrder.shrink_to_fit();
}

void Room_Init()
{
    SetRoomCount(0);
    s_RoomOrder.clear();
    Constant_SetAssetLookup(ASSET_ROOM, Room_Find);
    RoomDraw_Reset();
}

bool Room_Load(GameDataReader& r, uint32_t body, uint32_t length)
{
    int32_t count = r.ListCount(body, 4, uint64_t(body) + length);
    if (r.Failed()) return false;
    SetRoomCount(0);
    SetRoomCount(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        uint32_t record = r.ListEntry(body, i);
        if (record == 0) continue;
        auto* room = new CRoom();
        s_Rooms[size_t(i)] = room;
        if (!room->Load(r, record, record, g_GameData.formatVersion)) return false;
        free(s_RoomNames[size_t(i)]);
        const char* name = r.String(r.U32(record));
        s_RoomNames[size_t(i)] = name ? strdup(name) : nullptr;
        s_RoomIndex.Changed();
    }
    if (r.Failed()) return false;
    // A record holds its creation code's index in the data until this turns it into the code
    // slot made for it. Room entries and list entries may name one record: converted again, its
    // slot would be read as a code index and the instances would run some other code or none.
    std::unordered_set<const RoomInstanceRecord*> converted;
    for (CRoom* room : s_Rooms) {
        if (!room) continue;
        for (RoomInstanceRecord* instance : room->instanceRecords)
            if (converted.insert(instance).second) instance->creationCode = Code_Add(instance->creationCode, 0);
    }
    return true;
}

uint32_t Room_OrderOffset(int version)
{
    if (version < 8) return 36;
    if (version <= 9) return 100;
    if (version == 10) return 104;
    if (version == 11) return 112;
    if (version == 12) return 120;
    if (version == 13) return 124;
    return 128;
}

bool Room_ReadOrder(GameDataReader& r, uint32_t header, uint32_t length)
{
    int version = r.U8(uint64_t(header) + 1);
    uint64_t at = uint64_t(header) + Room_OrderOffset(version);
    int32_t count = r.ListCount(at, 4, uint64_t(header) + length);
    if (r.Failed()) return false;
    s_RoomOrder.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) s_RoomOrder[size_t(i)] = r.I32(at + 4 + uint64_t(i) * 4);
    return !r.Failed();
}

bool Room_CheckOrder(GameDataReader& r)
{
    for (size_t i = 0; i < s_RoomOrder.size(); ++i) {
        if (Room_Exists(s_RoomOrder[i])) continue;
        r.SetChunk("GEN8");
        return r.Fail("room order entry %d names room %d, which does not exist", int(i), s_RoomOrder[i]);
    }
    return true;
}

static void SetCounter(int32_t& counter, HeldIds& held, int32_t n, bool mayBeHeld)
{
    counter = n;
    held.ids.clear();
    held.at = 0;
    held.known = !mayBeHeld;
}

void Room_SetNextInstanceId(int32_t n) { SetCounter(g_RoomNextInstanceId, s_heldInstanceIds, n, false); }
void Room_SetNextTileId(int32_t n) { SetCounter(g_RoomNextTileId, s_heldTileIds, n, false); }

void Room_RestoreNextIds(int32_t instanceId, int32_t tileId)
{
    SetCounter(g_RoomNextInstanceId, s_heldInstanceIds, instanceId, true);
    SetCounter(g_RoomNextTileId, s_heldTileIds, tileId, true);
}

int32_t Room_TakeInstanceId()
{
    return TakeId(g_RoomNextInstanceId, kInstanceIdRestart, s_heldInstanceIds, CollectInstanceIds);
}

int32_t Room_TakeTileId() { return TakeId(g_RoomNextTileId, kTileIdRestart, s_heldTileIds, CollectTileIds); }
bool Room_Prepare() { return true; }
int32_t Room_Count() { return int32_t(s_Rooms.size()); }

CRoom* Room_Get(int32_t index)
{
    if (index < 0 || index >= Room_Count()) return nullptr;
    return s_Rooms[size_t(index)];
}

bool Room_Exists(int32_t index)
{
    return Room_Get(index) != nullptr;
}

const char* Room_GetName(int32_t index)
{
    if (!Room_Get(index)) return "<undefined>";
    return s_RoomNames[size_t(index)];
}

int32_t Room_Find(const char* name)
{
    return s_RoomIndex.Find(name, s_Rooms.size(), [](NameIndex& index) {
        for (size_t i = 0; i < s_Rooms.size(); ++i)
            if (s_Rooms[i]) index.Put(s_RoomNames[i], int32_t(i));
    });
}

static int32_t AppendRoom(CRoom* room)
{
    int32_t index = Room_Count();
    char name[32];
    snprintf(name, sizeof name, "__newroom%d", index);
    s_Rooms.push_back(room);
    s_RoomNames.push_back(strdup(name));
    s_RoomIndex.Appended(s_RoomNames.back(), index);
    room->SetName(name);
    return index;
}

int32_t Room_Add()
{
    auto* room = new CRoom();
    room->CreateEmptyDefinition();
    return AppendRoom(room);
}

int32_t Room_Duplicate(int32_t source)
{
    CRoom* from = Room_Get(source);
    if (!from) return -1;
    auto* room = new CRoom();
    room->CreateEmptyDefinition();
    int32_t index = AppendRoom(room);
    CRoom::Assign(room, from, false);
    return index;
}

bool Room_Assign(int32_t destination, int32_t source)
{
    CRoom* from = Room_Get(source);
    CRoom* old = Room_Get(destination);
    if (!from || !old) return false;
    auto* room = new CRoom();
    // A definition room is copied, never instantiated: instances made here would live in no
    // room at all while still taking part in every event pass.
    CRoom::Assign(room, from, false);
    room->SetName(old->name);
    s_Rooms[size_t(destination)] = room;
    delete old;
    return true;
}

int32_t Room_First()
{
    return s_RoomOrder.empty() ? -1 : s_RoomOrder.front();
}

int32_t Room_Last()
{
    return s_RoomOrder.empty() ? -1 : s_RoomOrder.back();
}

int32_t Room_Previous(int32_t room)
{
    for (size_t i = 1; i < s_RoomOrder.size(); ++i)
        if (s_RoomOrder[i] == room) return s_RoomOrder[i - 1];
    return -1;
}

int32_t Room_Next(int32_t room)
{
    for (size_t i = s_RoomOrder.size(); i-- > 1;)
        if (s_RoomOrder[i - 1] == room) return s_RoomOrder[i];
    return -1;
}

const std::vector<int32_t>& Room_Order()
{
    return s_RoomOrder;
}

void Room_ClearAll()
{
    SetRoomCount(0);
    s_RoomOrder.clear();
    s_RoomOrder.shrink_to_fit();
}
