// Data structures beside the matching standard containers.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/ds_grid.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_queue.h"
#include "core/ds_stack.h"
#include "core/ds_tables.h"
#include "support/ratio_reporter.h"

namespace {

// Times the engine's map, list, grid, stack and queue on fixed workloads, nearly all beside a
// standard container doing comparable work. A benchmark builds its input, repeats the work in the
// state loop and passes a result to DoNotOptimize so the compiler cannot drop it. The grid runs go
// through the built-in function table and share process-wide state, which they put back at the
// end. main links engine and standard benchmarks by name, so renaming one means changing its pair
// too.
constexpr int kEntries = 10000;

// The text is "key_" plus i * 7919, so i = 2 gives "key_15838" and no two keys are equal. The
// largest product, 9999 * 7919 = 79,182,081, still fits an int. Callers hand the vector to
// ReleaseAll when they are done.
std::vector<RValue> StringKeys()
{
    std::vector<RValue> keys(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        Value_SetUndefined(keys[i]);
        Value_SetString(keys[i], ("key_" + std::to_string(i * 7919)).c_str());
    }
    return keys;
}

void ReleaseAll(std::vector<RValue>& values)
{
    for (RValue& v : values) Value_Release(v);
}

// Only the keys are made outside the loop: building the map, filling it, searching it and
// destroying it are all timed. One item is one add plus one find.
void BM_DsMap_AddFindStrings(benchmark::State& state)
{
    std::vector<RValue> keys = StringKeys();
    for (auto _ : state) {
        CDS_Map map;
        for (int i = 0; i < kEntries; ++i) map.Add(keys[i], Value_Real(i));
        double sum = 0;
        // The result is dereferenced directly, which relies on the loop above having added this
        // same key.
        for (int i = 0; i < kEntries; ++i) sum += map.Find(keys[i])->value.real;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    ReleaseAll(keys);
}
BENCHMARK(BM_DsMap_AddFindStrings);

// Uses the same key texts and the same order of inserts and finds as the engine side, but with
// std::string keys and bare doubles instead of RValues.
void BM_StdUnorderedMap_AddFindStrings(benchmark::State& state)
{
    std::vector<std::string> keys;
    for (int i = 0; i < kEntries; ++i) keys.push_back("key_" + std::to_string(i * 7919));
    for (auto _ : state) {
        std::unordered_map<std::string, double> map;
        for (int i = 0; i < kEntries; ++i) map.emplace(keys[i], i);
        double sum = 0;
        for (int i = 0; i < kEntries; ++i) sum += map.find(keys[i])->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_StdUnorderedMap_AddFindStrings);

// Iterating with FindFirst / FindNext, as scripts do.
void BM_DsMap_Iterate10k(benchmark::State& state)
{
    std::vector<RValue> keys = StringKeys();
    CDS_Map map;
    for (int i = 0; i < kEntries; ++i) map.Add(keys[i], Value_Real(i));
    for (auto _ : state) {
        int visited = 0;
        // FindNext takes the current key instead of an iterator, and a null pointer ends the walk.
        // The item count below assumes that a walk visits all kEntries keys.
        for (const RValue* k = map.FindFirst(); k; k = map.FindNext(*k)) ++visited;
        benchmark::DoNotOptimize(visited);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    ReleaseAll(keys);
}
BENCHMARK(BM_DsMap_Iterate10k);

void BM_StdUnorderedMap_Iterate10k(benchmark::State& state)
{
    std::unordered_map<std::string, double> map;
    for (int i = 0; i < kEntries; ++i) map.emplace("key_" + std::to_string(i * 7919), i);
    for (auto _ : state) {
        double sum = 0;
        for (auto& e : map) sum += e.second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_StdUnorderedMap_Iterate10k);

// An engine event map: a handful of entries in a map of 4,096 nominal buckets.
void BM_DsMap_EventMap(benchmark::State& state)
{
    for (auto _ : state) {
        // The map is built and destroyed in each iteration, so that cost is timed together with
        // the five adds.
        CDS_Map map;
        // In these calls an entry carries either a number with a null text, or a text with the
        // number 0.
        map.AddStringKey("id", 3, nullptr);
        map.AddStringKey("status", 0, nullptr);
        map.AddStringKey("result", 0, "payload");
        map.AddStringKey("url", 0, "http://example");
        map.AddStringKey("http_status", 200, nullptr);
        benchmark::DoNotOptimize(map.FindFirst());
    }
}
BENCHMARK(BM_DsMap_EventMap);

void BM_DsList_AddFindDelete(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CDS_List list;
        for (int i = 0; i < n; ++i) list.Add(Value_Real(i));
        int found = 0;
        // The step n / 16 is 62 for n = 1000, which gives 17 searches (0 to 992), and 625 for n =
        // 10000, which gives 16. An Arg below 16 would make the step 0 and the loop endless.
        for (int i = 0; i < n; i += n / 16) found += list.FindIndex(Value_Real(i));
        // Size is read again before each delete so the index follows the middle of the shrinking
        // list: for n = 1000 it goes from 500 down to 250.
        for (int i = 0; i < n / 2; ++i) list.Delete(list.Size() / 2);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_DsList_AddFindDelete)->Arg(1000)->Arg(10000);

void BM_StdVector_AddFindDelete(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<double> list;
        for (int i = 0; i < n; ++i) list.push_back(i);
        long found = 0;
        for (int i = 0; i < n; i += n / 16) found += std::find(list.begin(), list.end(), double(i)) - list.begin();
        // Each erase moves the elements behind the middle down by one, so this loop is quadratic
        // in n.
        for (int i = 0; i < n / 2; ++i) list.erase(list.begin() + static_cast<long>(list.size() / 2));
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_StdVector_AddFindDelete)->Arg(1000)->Arg(10000);

// ds_grid_get / ds_grid_set through the built-in call path: the checked pair, then the release
// pair (which keeps one compare of the cell's place), then a plain vector.
void GridThroughBuiltins(benchmark::State& state, bool checked)
{
    // Both grid benchmarks run in one process, and the library may call each several times while
    // it settles on an iteration count, so registration happens only while the table is empty.
    if (Function_Count() == 0) Builtins_RegisterAll();
    Ds_ResetAll();
    DsGrid_SetReleaseMode(checked);
    int grid = Ds_Grids().Create(64, 64);
    // The entries are looked up once, before the loop, so the timing covers the calls through the
    // function pointers but not the search by name.
    BuiltinFn set = Function_Entry(Function_FindBuiltin("ds_grid_set"))->function;
    BuiltinFn get = Function_Entry(Function_FindBuiltin("ds_grid_get"))->function;
    // One array serves both calls: set takes grid, x, y and value, while get is passed the same
    // array with a count of 3. The loop rewrites only the real fields of x and y, whose kind
    // Value_Real has already set.
    RValue args[4] = {Value_Real(grid), Value_Real(0), Value_Real(0), Value_Real(1)};
    for (auto _ : state) {
        double sum = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                args[1].real = x;
                args[2].real = y;
                RValue r = Value_Undefined();
                set(r, nullptr, nullptr, 4, args);
                get(r, nullptr, nullptr, 3, args);
                sum += r.real;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
    // Restored whichever variant ran, because the mode is global and would otherwise carry over
    // into the next run.
    DsGrid_SetReleaseMode(true);
    Ds_ResetAll();
}
void BM_DsGrid_GetSet_Checked(benchmark::State& state) { GridThroughBuiltins(state, true); }
void BM_DsGrid_GetSet_Unchecked(benchmark::State& state) { GridThroughBuiltins(state, false); }
BENCHMARK(BM_DsGrid_GetSet_Checked);
BENCHMARK(BM_DsGrid_GetSet_Unchecked);

void BM_StdVector_GridGetSet(benchmark::State& state)
{
    std::vector<double> cells(64 * 64);
    for (auto _ : state) {
        double sum = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Rows lie one after another, 64 cells each, so x = 3, y = 2 is element 131.
                cells[x + y * 64] = 1;
                sum += cells[x + y * 64];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_StdVector_GridGetSet);

// Growing structures one element at a time, beside std::vector push_back: the ratio of the two
// per-element times shows whether growth is amortised constant.
constexpr int kPushes = 1000000;

// Push for a stack, Enqueue for a queue: one element at a time onto a new structure.
template <typename Structure, void (Structure::*Add)(const RValue&)> void GrowOneByOne(benchmark::State& state)
{
    for (auto _ : state) {
        // A new structure per iteration means that growth from empty and the final destruction are
        // both timed.
        Structure structure;
        // Add is a member pointer fixed at compile time. The brackets around structure.*Add are
        // required, because a call binds tighter than the .* operator.
        for (int i = 0; i < kPushes; ++i) (structure.*Add)(Value_Real(i));
        benchmark::DoNotOptimize(structure.Size());
    }
    state.SetItemsProcessed(state.iterations() * kPushes);
}
void BM_DsStack_Push1M(benchmark::State& state) { GrowOneByOne<CDS_Stack, &CDS_Stack::Push>(state); }
void BM_DsQueue_Enqueue1M(benchmark::State& state) { GrowOneByOne<CDS_Queue, &CDS_Queue::Enqueue>(state); }
BENCHMARK(BM_DsStack_Push1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsQueue_Enqueue1M)->Unit(benchmark::kMillisecond);

void BM_StdVector_PushBack1M(benchmark::State& state)
{
    for (auto _ : state) {
        // Holds RValue, the type that Push and Enqueue take, and makes no reserve call, so the
        // vector's reallocations are part of its time.
        std::vector<RValue> values;
        for (int i = 0; i < kPushes; ++i) values.push_back(Value_Real(i));
        benchmark::DoNotOptimize(values.size());
    }
    state.SetItemsProcessed(state.iterations() * kPushes);
}
BENCHMARK(BM_StdVector_PushBack1M)->Unit(benchmark::kMillisecond);

// Sorting 100,000 reals in random order (some repeated), beside std::stable_sort of the same reals.
constexpr int kSorted = 100000;

// The fixed seed gives both sort benchmarks the same sequence. Picks run from 0 to 50,000 and are
// scaled to 0 to 12,500; 100,000 draws from 50,001 values must contain repeats, and a factor of
// 0.25 is exact in a double, so equal picks stay equal.
std::vector<double> SortInput()
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pick(0, kSorted / 2);
    std::vector<double> values(kSorted);
    for (double& v : values) v = pick(random) * 0.25;
    return values;
}

void BM_DsList_Sort100k(benchmark::State& state)
{
    const std::vector<double> input = SortInput();
    for (auto _ : state) {
        // Filling the list is kept off the clock, but its destructor runs at the end of the
        // iteration, after timing has resumed.
        state.PauseTiming();
        CDS_List list;
        for (double v : input) list.Add(Value_Real(v));
        state.ResumeTiming();
        list.Sort(true);
        benchmark::DoNotOptimize(list.GetItem(0));
    }
    state.SetItemsProcessed(state.iterations() * kSorted);
}
BENCHMARK(BM_DsList_Sort100k)->Unit(benchmark::kMillisecond);

void BM_StdStableSort100k(benchmark::State& state)
{
    const std::vector<double> input = SortInput();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy is needed each time, since sorting in place would leave later iterations
        // with input already in order.
        std::vector<double> values = input;
        state.ResumeTiming();
        std::stable_sort(values.begin(), values.end());
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kSorted);
}
BENCHMARK(BM_StdStableSort100k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The engine benchmark comes first in each pair and its baseline second. The vector push_back
    // run is the baseline for both stack and queue; the event map and the list's add, find and
    // delete runs are in no pair.
    return Bench_RunWithRatios(argc, argv,
                               {{"BM_DsMap_AddFindStrings", "BM_StdUnorderedMap_AddFindStrings"},
                                {"BM_DsMap_Iterate10k", "BM_StdUnorderedMap_Iterate10k"},
                                {"BM_DsGrid_GetSet", "BM_StdVector_GridGetSet"},
                                {"BM_DsStack_Push1M", "BM_StdVector_PushBack1M"},
                                {"BM_DsQueue_Enqueue1M", "BM_StdVector_PushBack1M"},
                                {"BM_DsList_Sort100k", "BM_StdStableSort100k"}});
}
