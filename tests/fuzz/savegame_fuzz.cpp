// libFuzzer target: a saved-game stream is restored into a running game or refused whole,
// never a memory fault. The game is a small fixture started once; when SAVE_FUZZ_SEEDS names a
// folder, seeds from a valid save of it are written there first.
// The first byte picks the input's form: odd, the whole stream; even, the rooms and keys after
// the fixture's own game values and globals (which are mostly the 10,000 global flags).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/variable_list.h"
#include "files/buffer.h"
#include "mkgame.h"
#include "script/errors.h"
#include "world/game_data.h"
#include "world/game_load.h"
#include "world/game_save.h"
#include "world/instance.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_switch.h"
#include "world/room_table.h"
#include "world/run_globals.h"
#include "world/virtual_keys.h"

namespace {

const char* kGame = R"({
  "header": {"first_instance_id": 100010, "first_tile_id": 10000010},
  "variables": {"globals": 2, "instances": 2, "list": [{"name": "hp", "scope": -1, "id": 0}]},
  "objects": [{"name": "a"}, {"name": "b"}],
  "rooms": [{"name": "r0", "persistent": 1, "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]},
            {"name": "r1", "instances": [{"x": 10, "y": 20, "object": 0, "id": 100002},
                                         {"x": 30, "y": 40, "object": 1, "id": 100003}],
             "tiles": [{"x": 0, "y": 0, "background": 0, "left": 0, "top": 0, "width": 16, "height": 16,
                        "depth": 100, "id": 10000002}]}]
})";

std::vector<uint8_t> s_data;
std::vector<uint8_t> s_base;
size_t s_roomsAt = 0;

void WriteSeed(const char* folder, const char* name, uint8_t form, const uint8_t* bytes, size_t length)
{
    std::string path = std::string(folder) + "/" + name;
    if (FILE* out = fopen(path.c_str(), "wb")) {
        fwrite(&form, 1, 1, out);
        fwrite(bytes, 1, length, out);
        fclose(out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Error_SetTrap([](const char*) {});
    Builtins_RegisterAll();
    std::string error;
    if (!MkGame_Build(kGame, &s_data, &error) || !GameData_ReadHeader(s_data.data(), s_data.size()) ||
        !GameData_LoadChunks(s_data.data(), s_data.size()) || !Object_Prepare()) {
        fprintf(stderr, "fuzz_savegame: the fixture game did not load: %s\n", error.c_str());
        abort();
    }
    Run_InitGlobals();
    StartGame();
    Run_SwitchRoom(1);
    IO_VirtualKeysCreate();
    if (CInstance* instance = InstanceHash_Find(100002)) {
        instance->slots[0] = Value_Real(4);
        instance->Vars()->SetValue(100000, INT32_MIN, Value_Real(2));
    }
    Buffer_Standard buffer(1024, BUFFER_GROW, 1);
    Game_WriteStream(buffer);
    s_base.assign(buffer.GetData(), buffer.GetData() + buffer.Tell());
    // The rooms part begins with the room count and the two id counters.
    const int32_t head[3] = {int32_t(g_RunRooms.size()), g_RoomNextInstanceId, g_RoomNextTileId};
    for (size_t at = 0; at + sizeof head <= s_base.size(); ++at)
        if (memcmp(s_base.data() + at, head, sizeof head) == 0) {
            s_roomsAt = at;
            break;
        }
    if (const char* seeds = getenv("SAVE_FUZZ_SEEDS")) {
        WriteSeed(seeds, "whole.sav", 1, s_base.data(), s_base.size());
        WriteSeed(seeds, "rooms.sav", 0, s_base.data() + s_roomsAt, s_base.size() - s_roomsAt);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // An exact-size copy: a read past the stream's end is a read past this block.
    std::vector<uint8_t> copy;
    if (!(data[0] & 1)) copy.assign(s_base.begin(), s_base.begin() + ptrdiff_t(s_roomsAt));
    copy.insert(copy.end(), data + 1, data + size);
    if (Game_RestoreStream(copy.data(), int64_t(copy.size()))) Game_RestoreStream(s_base.data(), int64_t(s_base.size()));
    return 0;
}
