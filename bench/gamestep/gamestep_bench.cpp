// Whole game steps, headless with no sleep: 10,000 instances of one object with native Begin
// Step, Step and End Step events (and nothing drawn).
#include <benchmark/benchmark.h>
#include "core/code.h"
#include "world/event.h"
#include "world/game_step.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"

namespace {

// Times Step_Game over a room of instances whose three step events do nothing but raise this
// counter. The event lists are built once the events are in place, then the room is filled and the
// services get a simulated clock. Everything is torn down at the end, because the benchmark
// library may call the function several times and each call sets up its own world.
int64_t s_calls = 0;
void StepCode(CInstance*, CInstance*) { ++s_calls; }
LinkCodeEntry s_entry = {"step", StepCode};

CEvent* NativeEvent()
{
    auto* event = new CEvent();
    event->code = new CCode(-1, false);
    event->code->compiledEntry = &s_entry;
    event->text = "";
    return event;
}

void BM_GameStep(benchmark::State& state)
{
    ObjectTable_Init();
    CObject* object = Object_Get(Object_Add());
    ObjectEventTable& steps = object->events[EVENT_STEP];
    steps.count = 3;
    steps.events = {{0, NativeEvent()}, {1, NativeEvent()}, {2, NativeEvent()}};
    Object_BuildEventLists();
    CurrentRoom = new CRoom();
    // Rows hold 600 instances: number 1234 is placed at (34, 2).
    for (int64_t i = 0; i < state.range(0); ++i) CurrentRoom->CreateInstance(float(i % 600), float(i / 600), 0);
    g_GameStepServices = GameStepServices{};
    static uint64_t clock = 0;
    // Each reading is 16667 above the last. The clock is static so that the lambda needs no
    // capture.
    g_GameStepServices.now = [] { return clock += 16667; };

    for (auto _ : state) Step_Game();
    state.SetItemsProcessed(state.iterations());
    state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(s_calls);

    g_GameStepServices = g_DefaultGameStepServices;
    delete CurrentRoom;
    CurrentRoom = nullptr;
    InstanceHash_Clear();
    ObjectLists_Free();
    ObjectTable_Free();
}
BENCHMARK(BM_GameStep)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
