// The room table (one definition CRoom per room index), the room names and the room order.
#pragma once
#include <cstdint>
#include <vector>

struct CRoom;
class GameDataReader;

// The shared id counters: room_instance_add and room_tile_add take the next ids from them.
extern int32_t g_RoomNextInstanceId;
extern int32_t g_RoomNextTileId;

void Room_Init();
// Frees the room table, the room names and the room order (process exit).
void Room_FreeTable();
// The ROOM chunk (body at a file offset).
bool Room_Load(GameDataReader& reader, uint32_t body, uint32_t length);
// Where the room order's count lies in the header body, by format version.
uint32_t Room_OrderOffset(int version);
// Reads the room order from the header body at a file offset.
bool Room_ReadOrder(GameDataReader& reader, uint32_t headerBody, uint32_t headerLength);
// After the chunks are read: every entry of the room order names a room, or the load fails
// naming the first entry that does not.
bool Room_CheckOrder(GameDataReader& r);
// The counters hold the last id handed out and count up from the game data's. At the largest id
// they start again low, passing over the ids still in use.
void Room_SetNextInstanceId(int32_t n);
void Room_SetNextTileId(int32_t n);
// A saved game's counters: the ids it restores may lie above them (the counter had wrapped before
// the save), and the takes pass over those too.
void Room_RestoreNextIds(int32_t instanceId, int32_t tileId);
// The next id for an instance (or an instance record) and for a tile (or a tile record).
int32_t Room_TakeInstanceId();
int32_t Room_TakeTileId();
bool Room_Prepare();
int32_t Room_Count();
CRoom* Room_Get(int32_t index);
bool Room_Exists(int32_t index);
const char* Room_GetName(int32_t index);
int32_t Room_Find(const char* name);
int32_t Room_Add();
int32_t Room_Duplicate(int32_t source);
bool Room_Assign(int32_t destination, int32_t source);
int32_t Room_First();
int32_t Room_Last();
int32_t Room_Previous(int32_t room);
int32_t Room_Next(int32_t room);
const std::vector<int32_t>& Room_Order();
void Room_ClearAll();
