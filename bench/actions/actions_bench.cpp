// One million action_set_hspeed and action_if_variable calls through the built-in call path
// (registry entry, padded-argument check, argument reading), beside direct Instance_SetHSpeed
// calls on the same instance.
#include <benchmark/benchmark.h>
#include "support/ratio_reporter.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "world/instance.h"

namespace {

// Times a million calls per iteration on one stack-held instance, so the reported milliseconds
// cover CALLS calls and the item count turns them into a rate per call. The two action benchmarks
// fetch their registry entry through Entry before the timed loop, which leaves the lookup by name
// out of the figures, and then go through Function_Invoke. The direct benchmark has neither step
// and serves main as the baseline of the ratio.
constexpr int CALLS = 1000000;

const BuiltinFunction* Entry(const char* name)
{
    // Registers only into an empty table, so the first benchmark to run fills it and a later one
    // reuses it.
    if (Function_Count() == 0) Builtins_RegisterAll();
    return Function_Entry(Function_FindBuiltin(name));
}

void BM_DirectSetHSpeed(benchmark::State& state)
{
    CInstance self(100001, -1, 0);
    for (auto _ : state) {
        // The speed cycles through 0 to 7, so neighbouring calls store different values: i = 9
        // gives 1.
        for (int i = 0; i < CALLS; ++i) Instance_SetHSpeed(&self, float(i & 7));
        benchmark::DoNotOptimize(self.hspeed);
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_DirectSetHSpeed)->Unit(benchmark::kMillisecond);

void BM_ActionSetHSpeed(benchmark::State& state)
{
    const BuiltinFunction* entry = Entry("action_set_hspeed");
    CInstance self(100001, -1, 0);
    RValue result = Value_Undefined();
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i) {
            RValue arg = Value_Real(double(i & 7));
            Function_Invoke(entry, result, &self, &self, 1, &arg);
        }
        benchmark::DoNotOptimize(self.hspeed);
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_ActionSetHSpeed)->Unit(benchmark::kMillisecond);

void BM_ActionIfVariable(benchmark::State& state)
{
    const BuiltinFunction* entry = Entry("action_if_variable");
    CInstance self(100001, -1, 0);
    RValue result = Value_Undefined();
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i) {
            RValue args[3] = {Value_Real(double(i & 7)), Value_Real(4), Value_Real(1)};
            Function_Invoke(entry, result, &self, &self, 3, args);
            sum += result.real;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_ActionIfVariable)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return Bench_RunWithRatios(argc, argv, {{"BM_Action", "BM_DirectSetHSpeed"}}); }
