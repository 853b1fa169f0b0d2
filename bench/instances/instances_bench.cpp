// Instances in a room: creating and destroying 20,000 at one depth (the demo makes thousands
// of pieces at depth 0), and dispatching a Step event to 10,000 instances beside a plain loop
// that calls the same native function directly.
#include <benchmark/benchmark.h>
#include "core/code.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"

namespace {

int64_t s_calls = 0;
void StepCode(CInstance*, CInstance*) { ++s_calls; }
LinkCodeEntry s_entry = {"step", StepCode};

// One object with a native Step event and a live room to put its instances in.
struct World {
    World()
    {
        ObjectTable_Init();
        CObject* object = Object_Get(Object_Add());
        ObjectEventTable& steps = object->events[EVENT_STEP];
        steps.count = 1;
        auto* event = new CEvent();
        event->code = new CCode(-1, false);
        event->code->compiledEntry = &s_entry;
        event->text = "";
        steps.events[0] = event;
        CurrentRoom = new CRoom();
    }
    ~World()
    {
        delete CurrentRoom;
        CurrentRoom = nullptr;
        InstanceHash_Clear();
        ObjectTable_Free();
    }
    static void Fill(int count)
    {
        for (int i = 0; i < count; ++i) CurrentRoom->CreateInstance(float(i), 0, 0);
    }
};

void BM_CreateDestroyAtOneDepth(benchmark::State& state)
{
    World world;
    const int count = int(state.range(0));
    for (auto _ : state) {
        World::Fill(count);
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next) i->destroyed = true;
        CurrentRoom->RemoveMarkedInstances();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateDestroyAtOneDepth)->Arg(20000)->Unit(benchmark::kMillisecond);

// Items per second, and the time of one event as "ns_per_event".
void ReportPerEvent(benchmark::State& state, int count)
{
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_event"] =
        benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DispatchStep(benchmark::State& state)
{
    World world;
    const int count = int(state.range(0));
    World::Fill(count);
    for (auto _ : state) {
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next) Event_Perform(i, i, EVENT_STEP, 0);
    }
    benchmark::DoNotOptimize(s_calls);
    ReportPerEvent(state, count);
}
BENCHMARK(BM_DispatchStep)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_DirectCalls(benchmark::State& state)
{
    World world;
    const int count = int(state.range(0));
    World::Fill(count);
    NativeEventFn volatile fn = StepCode;
    for (auto _ : state) {
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next) fn(i, i);
    }
    benchmark::DoNotOptimize(s_calls);
    ReportPerEvent(state, count);
}
BENCHMARK(BM_DirectCalls)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Looking instances up by id among 100,000 (the id table keeps its 512 buckets for the order
// they are walked in, beside a direct index).
void BM_IdLookup(benchmark::State& state)
{
    World world;
    const int count = int(state.range(0));
    World::Fill(count);
    const int32_t first = CurrentRoom->activeInstances.first->id;
    uint32_t k = 0;
    for (auto _ : state) {
        k = k * 1664525u + 1013904223u;
        benchmark::DoNotOptimize(InstanceHash_Find(first + int32_t(k % uint32_t(count))));
    }
}
BENCHMARK(BM_IdLookup)->Arg(1000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
