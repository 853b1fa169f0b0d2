// Loading a large game (100,000 code records, objects with events, rooms with instances)
// beside the time it takes only to read the file.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "core/console.h"
#include "mkgame.h"
#include "world/game_data.h"
#include "world/object.h"

namespace {

// Builds a game file once per version slot, then times reading it, reading and loading it, and
// rebuilding the event lists of its objects. GameFile turns the JSON text from Description into a
// file on disk and remembers its path, so the building stays outside the timed loops. The
// benchmarks that load point the global console at a silent one and put the old one back before
// they return, because the silent one is a local variable. GameData_LoadChunks runs only after
// GameData_ReadHeader has succeeded.
struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

constexpr int kCodeRecords = 100000;

std::string Description(int version)
{
    std::string json = "{\"version\": " + std::to_string(version) + ", \"code\": [";
    for (int i = 0; i < kCodeRecords; ++i) {
        if (i) json += ",";
        // push.i, a push.v with an operand, a plain word, ret
        json += "{\"name\": \"gml_Script_" + std::to_string(i) + "\", \"words\": [2214592512, 3221553152, 0, 7, 2617245696]}";
    }
    json += "], \"objects\": [";
    for (int i = 0; i < 1000; ++i) {
        if (i) json += ",";
        // Each object names the one before it as its parent, so the 1,000 objects form a single
        // inheritance chain that ends at object 0 with parent -1. Object i uses code i for one
        // event and i + 1 for the other, so neighbours share a code record.
        json += "{\"name\": \"obj" + std::to_string(i) + "\", \"parent\": " + std::to_string(i ? i - 1 : -1) +
                ", \"events\": [{\"type\": 3, \"number\": 0, \"code\": " + std::to_string(i) +
                "}, {\"type\": 0, \"number\": 0, \"code\": " + std::to_string(i + 1) + "}]}";
    }
    json += "], \"rooms\": [";
    for (int i = 0; i < 100; ++i) {
        if (i) json += ",";
        json += "{\"name\": \"room" + std::to_string(i) + "\", \"instances\": [";
        for (int k = 0; k < 100; ++k) {
            if (k) json += ",";
            // Ids run on from room to room: room 2 with k = 5 gives 100001 + 200 + 5 = 100206, so
            // no id occurs twice.
            json += "{\"object\": " + std::to_string(k) + ", \"id\": " + std::to_string(100001 + i * 100 + k) + "}";
        }
        json += "]}";
    }
    json += "]}";
    return json;
}

const std::string& GameFile(int version)
{
    static std::string paths[2];
    std::string& path = paths[version >= 15 ? 1 : 0];
    if (path.empty()) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!MkGame_Build(Description(version), &bytes, &error)) fprintf(stderr, "mkgame: %s\n", error.c_str());
        path = "/tmp/bench_gamedata_v" + std::to_string(version) + ".win";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed out.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    return path;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, not an exception.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void BM_ReadFileOnly(benchmark::State& state)
{
    const std::string& path = GameFile(int(state.range(0)));
    for (auto _ : state) {
        std::vector<uint8_t> bytes = ReadFile(path);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadFileOnly)->Arg(14)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_ReadAndLoad(benchmark::State& state)
{
    const std::string& path = GameFile(int(state.range(0)));
    QuietConsole quiet;
    tagIConsole* saved = g_TraceConsole;
    g_TraceConsole = &quiet;
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes = ReadFile(path);
        bool ok = GameData_ReadHeader(bytes.data(), bytes.size()) && GameData_LoadChunks(bytes.data(), bytes.size());
        if (!ok) state.SkipWithError(GameData_LastError().c_str());
    }
    g_TraceConsole = saved;
}
BENCHMARK(BM_ReadAndLoad)->Arg(14)->Arg(15)->Unit(benchmark::kMillisecond);

// The event lists rebuilt at game start, for the 1,000 objects of the large game.
void BM_BuildEventLists(benchmark::State& state)
{
    QuietConsole quiet;
    tagIConsole* saved = g_TraceConsole;
    g_TraceConsole = &quiet;
    std::vector<uint8_t> bytes = ReadFile(GameFile(15));
    // An error set before the loop makes the loop below run zero times.
    if (!GameData_ReadHeader(bytes.data(), bytes.size()) || !GameData_LoadChunks(bytes.data(), bytes.size()))
        state.SkipWithError(GameData_LastError().c_str());
    for (auto _ : state) Object_BuildEventLists();
    g_TraceConsole = saved;
}
BENCHMARK(BM_BuildEventLists)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
