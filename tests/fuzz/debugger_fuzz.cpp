// libFuzzer target: any remote-debugger request is answered or ignored, never a crash, a hang
// or a read outside the request. The first byte picks the command; the rest is its payload,
// sent after a well-formed header. Data structures, a buffer and an array in a list give the
// requests something to name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/ds_grid.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "files/buffer.h"
#include "net/debugger.h"
#include "net/socket.h"
#include "script/vm.h"
#include "world/runner_state.h"

namespace {

void Prepare()
{
    if (Function_Count() == 0) Builtins_RegisterAll();
    const int32_t list = DsList_NewIndex();
    Ds_Lists().Store(list, new CDS_List());
    for (int i = 0; i < 60; ++i) Ds_Lists().Get(list)->Add(Value_Real(i));
    RValue array = Value_Undefined();
    array.arr = Array_Create(&array);
    array.flags = 0;
    array.kind = VALUE_ARRAY;
    Array_ResizeRows(array.arr, 12);
    for (int r = 0; r < 12; ++r) Array_ResizeRow(array.arr, r, 3);
    Ds_Lists().Get(list)->Add(array);
    Value_Release(array);
    const int32_t map = DsMap_NewIndex();
    Ds_Maps().Store(map, new CDS_Map());
    for (int i = 0; i < 70; ++i) Ds_Maps().Get(map)->Add(Value_Real(i), Value_Real(-i));
    const int32_t grid = DsGrid_NewIndex();
    Ds_Grids().Store(grid, new CDS_Grid(7, 5));
    Buffer_Create(3000, BUFFER_GROW, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (Prepare(), true);
    (void)ready;
    static IBuffer reply(131072, BUFFER_GROW, 1);
    if (size < 1 || size > 65536) return 0;
    std::vector<uint8_t> packet(16 + size - 1);
    const uint32_t header[4] = {NET_DEBUG_MAGIC, NET_DEBUG_HEADER_WORD, uint32_t(packet.size()), uint32_t(data[0] % 21)};
    memcpy(packet.data(), header, 16);
    if (size > 1) memcpy(packet.data() + 16, data + 1, size - 1);
    // An exact-size copy, so a read past the request's end is a fault the sanitizer sees.
    ProcessDebugPacket(nullptr, &reply, packet.data(), int64_t(packet.size()));
    DebugPaused = 0;
    g_VMStep.mode = -1;
    RunState = RUNSTATE_NONE;
    return 0;
}
