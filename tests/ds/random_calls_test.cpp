// Thousands of random ds_* calls with arguments from a small pool (indices that exist or not,
// positions in and out of range, numbers, texts, texts written by the structures themselves):
// afterwards every live structure is still whole.
#include <random>
#include "core/builtins.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "ds/ds_fixture.h"

using DsRandomCalls = DsTest;

// The run has two phases: 20000 calls whose reported errors are ignored, then a walk over the map
// and list tables that writes what survived as text and reads it back. The fixed seed makes a
// failing sequence repeat on the next run.
TEST_F(DsRandomCalls, random_calls_leave_every_structure_whole)
{
    std::vector<const BuiltinFunction*> builtins;
    for (int i = 0; i < Function_Count(); ++i) {
        const BuiltinFunction* entry = Function_Entry(i);
        if (entry && strncmp(entry->name, "ds_", 3) == 0 && strcmp(entry->name, "ds_grid_resize") != 0 &&
            strcmp(entry->name, "ds_set_precision") != 0)
            builtins.push_back(entry);
    }
    // Pins the result of the filter. A ds_ builtin added or removed fails here, and it would also
    // shift which function a given random draw picks.
    ASSERT_EQ(builtins.size(), 126u);
    std::mt19937 rng(11);
    std::vector<std::string> texts = {"", "x", "2D01000000000000", "1:61:3FF0"};
    auto randomArg = [&]() -> RValue {
        switch (rng() % 6) {
        case 0: case 1: return Num(rng() % 4);
        // The cast comes before the subtraction because rng() is unsigned: 0 - 2 would wrap to a
        // huge number instead of giving -2. The range is -2 to 6.
        case 2: return Num(static_cast<double>(rng() % 9) - 2);
        case 3: return Str(texts[rng() % texts.size()].c_str());
        case 4: return Num((rng() % 100) / 7.0);
        default: return Undef();
        }
    };
    for (int round = 0; round < 20000; ++round) {
        const BuiltinFunction* f = builtins[rng() % builtins.size()];
        int argc = static_cast<int>(rng() % 9);
        std::vector<RValue> args;
        for (int i = 0; i < argc; ++i) args.push_back(randomArg());
        // Creation is common enough that structures exist to be hit.
        if (rng() % 8 == 0) {
            static const char* creates[] = {"ds_list_create", "ds_map_create", "ds_stack_create",
                                            "ds_queue_create", "ds_priority_create"};
            call.Call(creates[rng() % 5], {});
        }
        RValue r = Value_Undefined();
        Function_Invoke(f, r, nullptr, nullptr, argc, args.empty() ? nullptr : args.data());
        // Returned texts join the argument pool, so what a write call produced can reach a later
        // read. The text is copied before r is released, and the pool stops at 64 entries.
        if (Value_Kind(r) == VALUE_STRING && texts.size() < 64) texts.push_back(Value_GetCString(r));
        Value_Release(r);
        for (RValue& v : args) Value_Release(v);
    }
    int maps = 0, lists = 0;
    for (int i = 0; i < Ds_Maps().Count(); ++i) {
        CDS_Map* map = Ds_Maps().Get(i);
        if (!map) continue;
        ++maps;
        int visited = 0;
        // Counts the entries by walking them, so a stored size that drifted from the real contents
        // shows up.
        map->ForEach([&](DsMapEntry&) { ++visited; });
        EXPECT_EQ(visited, map->Size()) << "map " << i;
        char* text = map->Write();
        CDS_Map copy;
        EXPECT_TRUE(copy.Read(text));
        // A smaller copy would mean that two entries were written with the same key.
        EXPECT_EQ(copy.Size(), map->Size());
        MemFree(text);
    }
    const int listCount = Ds_Lists().Count();   // the checks below add lists of their own
    for (int i = 0; i < listCount; ++i) {
        CDS_List* list = Ds_Lists().Get(i);
        if (!list) continue;
        ++lists;
        EXPECT_LE(list->Size(), list->Capacity());
        std::string text = S("ds_list_write", {Num(i)});
        double other = call.Real("ds_list_create", {});
        call.Call("ds_list_read", {Num(other), Str(text.c_str())});
        EXPECT_EQ(S("ds_list_write", {Num(other)}), text) << "list " << i;
    }
    // Keeps the test from passing on empty tables, where the loops above would check nothing.
    EXPECT_GT(maps + lists, 10);
}
