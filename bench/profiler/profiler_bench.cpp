// What a section costs: opened and closed while profiling (the node is found among siblings),
// and the one flag test of an idle profiler.
#include <benchmark/benchmark.h>
#include "net/profiler.h"

namespace {

// A frame whose tree already holds `siblings` built-ins, so each Push walks a child list.
void StartFrame(int siblings)
{
    g_Profiler.Init(nullptr, 0);
    g_Profiler.SetEnabled(true);
    g_Profiler.BeginFrame();
    g_Profiler.Push(PROFILE_CODE, 1);
    for (int i = 0; i < siblings; ++i) {
        g_Profiler.Push(PROFILE_BUILTIN, i);
        g_Profiler.Pop();
    }
}

void BM_SectionWhileProfiling(benchmark::State& state)
{
    const int siblings = int(state.range(0));
    StartFrame(siblings);
    int id = 0;
    for (auto _ : state) {
        ProfilerScope section(PROFILE_BUILTIN, id);
        if (++id == siblings) id = 0;
    }
    g_Profiler.Shutdown();
}
BENCHMARK(BM_SectionWhileProfiling)->Arg(1)->Arg(8)->Arg(64);

void BM_SectionWhileIdle(benchmark::State& state)
{
    g_Profiler.Shutdown();
    int id = 0;
    for (auto _ : state) {
        ProfilerScope section(PROFILE_BUILTIN, id++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SectionWhileIdle);

}  // namespace

BENCHMARK_MAIN();
