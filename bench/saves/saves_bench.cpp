// Saved games: writing and restoring a room of 10,000 instances with 20 variables each, beside a
// memcpy of the same number of bytes into a std::vector.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "files/buffer.h"
#include "support/ratio_reporter.h"
#include "world/game_save.h"
#include "world/instance.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_switch.h"
#include "world/room_table.h"

namespace {

constexpr int INSTANCES = 10000, VARIABLES = 20;

// One object, one room in the table, and its running copy full of instances.
struct World {
    // Fills global tables rather than members, so only one World may be alive at a time. The slot
    // count is set before the instances are created, because the loop then writes slots 0 to 19 of
    // each.
    World()
    {
        ObjectTable_Init();
        Object_Add();
        Room_Init();
        Room_Add();
        Instance_SetSlotCount(VARIABLES);
        CurrentRoom = new CRoom();
        CurrentRoomIndex = 0;
        // The one running room sits at index 0, matching CurrentRoomIndex.
        g_RunRooms.assign(1, CurrentRoom);
        for (int i = 0; i < INSTANCES; ++i) {
            // Lays the instances out 640 to a row: number 1000 lands at (360, 1).
            CInstance* instance = CurrentRoom->CreateInstance(float(i % 640), float(i / 640), 0);
            // The values differ between instances and slots; instance 3 holds 3.5 in slot 2.
            for (int v = 0; v < VARIABLES; ++v) instance->slots[v] = Value_Real(i * 0.5 + v);
        }
    }
    ~World()
    {
        RunRooms_Free();
        InstanceHash_Clear();
        ObjectTable_Free();
    }
    // Serialises the current global state, so a World must be alive when this is called.
    static std::vector<uint8_t> Save()
    {
        Buffer_Standard buffer(131072, BUFFER_GROW, 1);
        Game_WriteStream(buffer);
        // Copies up to the write position, not the whole capacity, before the buffer is destroyed.
        return {buffer.GetData(), buffer.GetData() + buffer.Tell()};
    }
};

void BM_SaveRoom(benchmark::State& state)
{
    World world;
    size_t bytes = 0;
    for (auto _ : state) {
        // The buffer is made anew in each pass, so its allocation and any growth are part of the
        // measured time.
        Buffer_Standard buffer(131072, BUFFER_GROW, 1);
        Game_WriteStream(buffer);
        bytes = size_t(buffer.Tell());
        benchmark::DoNotOptimize(buffer.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_SaveRoom)->Unit(benchmark::kMillisecond);

void BM_LoadRoom(benchmark::State& state)
{
    World world;
    // The bytes are taken once, outside the loop; each pass restores the same save over the live
    // world.
    const std::vector<uint8_t> save = World::Save();
    for (auto _ : state) {
        if (!Game_RestoreStream(save.data(), int64_t(save.size()))) state.SkipWithError("the save was refused");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * save.size()));
}
BENCHMARK(BM_LoadRoom)->Unit(benchmark::kMillisecond);

// The baseline: the same byte count copied into a vector.
void BM_MemcpySameBytes(benchmark::State& state)
{
    std::vector<uint8_t> save;
    {
        // The inner block tears the world down before timing starts, leaving just the bytes.
        World world;
        save = World::Save();
    }
    for (auto _ : state) {
        // The vector's allocation and zero fill are timed along with the copy.
        std::vector<uint8_t> copy(save.size());
        memcpy(copy.data(), save.data(), save.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * save.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_SaveRoom", "BM_MemcpySameBytes"}, {"BM_LoadRoom", "BM_MemcpySameBytes"}});
}
