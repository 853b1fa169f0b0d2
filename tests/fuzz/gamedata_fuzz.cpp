// libFuzzer target: any bytes given to the game-data loader either load or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "core/console.h"
#include "script/vm_gc.h"
#include "world/game_data.h"

namespace {
struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_TraceConsole = &quiet;
    g_MessageConsole = &quiet;
    // The loader patches what it reads, and the bytes must outlive the tables built from them
    // until the next load replaces those tables.
    static std::vector<uint8_t> bytes;
    static std::vector<uint8_t> debug;
    // The same bytes read as a debug-information file first, as the runner reads that file
    // before the game; its tables stay in use while the game loads.
    DebugInfo_Free();
    debug.assign(data, data + size);
    DebugInfo_Load(debug.data(), debug.size());
    bytes.assign(data, data + size);
    if (GameData_ReadHeader(bytes.data(), bytes.size())) GameData_LoadChunks(bytes.data(), bytes.size());
    // A game frees the objects a load left unreachable (an earlier load's standard objects) at
    // its next collection; here nothing steps, so collect after every load.
    ZLObject_CollectGarbage(nullptr);
    return 0;
}
