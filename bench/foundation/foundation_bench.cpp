/*
 * Runs the engine allocator and the C heap through identical allocate and free loops, then times
 * block lookups among many live blocks and the engine's hash table.
 */
#include <benchmark/benchmark.h>
#include "core/containers.h"
#include "core/memory.h"
#include <cstdlib>
#include <vector>

// The engine allocator against the C heap it sits on: the block registry is the difference.
static void BM_MemAllocFree(benchmark::State& state)
{
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = MemAlloc(size, __FILE__, __LINE__, false);
        benchmark::DoNotOptimize(p);
        MemFree(p);
    }
}
// ThreadRange(1, 4) repeats each size with 1, 2 and 4 threads, which brings out the cost of
// contention.
BENCHMARK(BM_MemAllocFree)->Arg(16)->Arg(256)->ThreadRange(1, 4);

static void BM_MallocFree(benchmark::State& state)
{
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = malloc(size);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->ThreadRange(1, 4);

// Many live blocks: registry lookups stay flat as the set grows.
static void BM_MemIsManagedWithManyLiveBlocks(benchmark::State& state)
{
    std::vector<void*> blocks;
    for (int64_t i = 0; i < state.range(0); i++) blocks.push_back(MemAlloc(32, __FILE__, __LINE__, false));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MemIsManaged(blocks[i]));
        // Walks through the blocks in turn and wraps to 0 after the last. The modulo needs at
        // least one block, so Arg must not be 0.
        i = (i + 1) % blocks.size();
    }
    for (void* p : blocks) MemFree(p);
}
BENCHMARK(BM_MemIsManagedWithManyLiveBlocks)->Arg(1000)->Arg(1000000);

static void BM_HashInsertFindRemove(benchmark::State& state)
{
    Hash<int> hash(512);
    int value = 0;
    for (auto _ : state) {
        for (int k = 0; k < 1024; k++) hash.Insert(k, &value);
        for (int k = 0; k < 1024; k++) benchmark::DoNotOptimize(hash.Find(k));
        // Taking out all 1024 keys lets the next iteration start from an empty table again.
        for (int k = 0; k < 1024; k++) hash.Remove(k);
    }
}
BENCHMARK(BM_HashInsertFindRemove);

BENCHMARK_MAIN();
