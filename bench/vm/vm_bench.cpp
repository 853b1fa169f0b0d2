// The bytecode machine beside Lua 5.4 running the same programs in the same session:
// a counting loop (s += i * 2 for i < 10,000,000) in typed and value forms, and fib(27).
// The Lua programs time themselves with os.clock(), so process start-up is not counted.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <sched.h>
#include <unistd.h>
#include <string>
#include <ctime>
#include "asm.h"
#include "support/asm_code.h"
#include "support/lua_compare.h"
#include "core/code.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "script/vm.h"
#include <memory>
#include <vector>
#include "core/builtins.h"
#include "script/native_bridge.h"
#include "world/global_variables.h"
#include "world/instance.h"

namespace {

// The shortest single pass of each benchmark (Bench_BestMs, in ms of processor time): the
// ratios compare these too, so that a pass that shared its core with a busy neighbour does not
// decide them.

double RunCode(CCode* code)
{
    RValue result = Value_Real(0.0);
    VM_Execute(code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    const double r = Value_Kind(result) == VALUE_INT64 ? double(result.v64) : result.real;
    Value_Release(result);
    return r;
}

// The loop on typed int64 items, kept on the stack as [i, s].
const char* const kTypedLoop = R"(
        push.l 0
        push.l 0
    loop:
        dup.l 1 single
        push.l 10000000
        set.l.l lt
        bf done
        dup.l 1 single
        push.l 2
        mul.l.l
        add.l.l
        pop.e.l 2
        push.l 1
        add.l.l
        pop.e.l 2
        b loop
    done:
        ret.l
)";

// The same loop on 16-byte values, as untyped script variables are.
const char* const kValueLoop = R"(
        push.d 0
        conv.d.v
        push.d 0
        conv.d.v
    loop:
        dup.v 1 single
        push.d 10000000
        set.d.v lt
        bf done
        dup.v 1 single
        push.e 2
        mul.i.v
        add.v.v
        dup.v swap 1 1
        push.e 1
        add.i.v
        dup.v swap 1 1
        b loop
    done:
        ret.v
)";

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), reading argument0 each time, or (withLocal)
// as compiled code writes `var n = argument0`: n in local slot 0, so every call makes locals.
CCode* FibMain(bool withLocal)
{
    static CCode* mains[2] = {nullptr, nullptr};
    CCode*& main = mains[withLocal ? 1 : 0];
    if (main) return main;
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    const int32_t arg = Variable_FindBuiltIn("argument0");
    auto* script = new CScript("fib");
    const int32_t index = Script_Add(script);
    AsmOptions options;
    options.resolveFunction = [index](const std::string& name, int32_t& id) {
        id = 100000 + index;
        return name == "fib";
    };
    const std::string n = withLocal ? "push.l.v local.#100000\n" : "push.b.v " + std::to_string(arg) + "\n";
    const std::string head = withLocal ? "push.b.v " + std::to_string(arg) + "\npop.v.v local.#100000\n" : "";
    script->SetCode(Bench_MakeCode(head + n + "push.e 2\nset.i.v lt\nbf recurse\n" + n + "ret.v\nrecurse:\n" +
                            n + "push.e 1\nsub.i.v\ncall.i fib 1\n" +
                            n + "push.e 2\nsub.i.v\ncall.i fib 1\nadd.v.v\nret.v\n", "gml_Script_fib", options,
                            withLocal ? 1 : 0));
    main = Bench_MakeCode("push.e 27\nconv.i.v\ncall.i fib 1\nret.v", "fib_main", options);
    return main;
}

// Runs the code once per iteration, keeping the best pass for the ratio report; the result
// must be the expected one.
void TimeRuns(benchmark::State& state, const char* name, CCode* code, double expected, const char* wrong)
{
    double r = 0;
    for (auto _ : state) {
        const double start = Bench_ThreadMs();
        benchmark::DoNotOptimize(r = RunCode(code));
        Bench_NoteBest(name, Bench_ThreadMs() - start);
    }
    if (r != expected) state.SkipWithError(wrong);
}

void VM_LoopTyped(benchmark::State& state)
{
    static CCode* code = Bench_MakeCode(kTypedLoop, "loop_typed");
    TimeRuns(state, __func__, code, 99999990000000.0, "wrong sum");
}

void VM_LoopValues(benchmark::State& state)
{
    static CCode* code = Bench_MakeCode(kValueLoop, "loop_values");
    TimeRuns(state, __func__, code, 99999990000000.0, "wrong sum");
}

void VM_Fib27(benchmark::State& state)
{
    CCode* code = FibMain(false);
    TimeRuns(state, __func__, code, 196418.0, "wrong fib");
}

void VM_Fib27Locals(benchmark::State& state)
{
    CCode* code = FibMain(true);
    TimeRuns(state, __func__, code, 196418.0, "wrong fib");
}


// The loop as compiled code writes it: s and i are local variables (slots 0 and 1).
const char* const kLocalsLoop = R"(
        push.d 0
        pop.v.d local.#100000
        push.d 0
        pop.v.d local.#100001
    loop:
        push.l.v local.#100001
        push.d 10000000
        set.d.v lt
        bf done
        push.l.v local.#100000
        push.l.v local.#100001
        push.e 2
        mul.i.v
        add.v.v
        pop.v.v local.#100000
        push.l.v local.#100001
        push.e 1
        add.i.v
        pop.v.v local.#100001
        b loop
    done:
        push.l.v local.#100000
        ret.v
)";

void VM_LoopLocals(benchmark::State& state)
{
    static CCode* code = Bench_MakeCode(kLocalsLoop, "loop_locals", {}, 2);
    TimeRuns(state, __func__, code, 99999990000000.0, "wrong sum");
}

// with (object 0) x += 1, over 1,000 instances: a variable read and a store per instance.
void VM_InstanceVariables(benchmark::State& state)
{
    static std::vector<std::unique_ptr<CInstance>> instances;
    if (instances.empty()) {
        for (int32_t i = 0; i < 1000; ++i) {
            instances.push_back(std::make_unique<CInstance>(200000 + i, 0, 4));
            instances.back()->slots[0] = Value_Real(0);
            InstanceList_Append(instances.back().get());
        }
    }
    static CCode* code = Bench_MakeCode("push.e 0\npushenv end\nbody:\npush.v self.#100000\npush.e 1\nadd.i.v\n"
                                  "pop.v.v self.#100000\nend:\npopenv body\npush.e 0\nret.i", "with_all", {}, 0);
    for (auto _ : state) RunCode(code);
    if (instances[0]->slots[0].real != instances[999]->slots[0].real || instances[0]->slots[0].real < 1)
        state.SkipWithError("not every instance was visited");
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

__attribute__((noinline)) void F_BenchAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.real = args[0].real + args[1].real;
    result.kind = VALUE_REAL;
}

int32_t BenchAddIndex()
{
    static int32_t index = (Function_Add("vmbench_add", F_BenchAdd, 2, false), Function_FindBuiltin("vmbench_add"));
    return index;
}

// 1,000,000 built-in calls from bytecode: s = vmbench_add(s, 1) with s a local.
void VM_BuiltinCalls(benchmark::State& state)
{
    const int32_t index = BenchAddIndex();
    static CCode* code = Bench_MakeCode("push.d 0\npop.v.d local.#100000\npush.d 0\npop.v.d local.#100001\nloop:\n"
                                  "push.l.v local.#100001\npush.d 1000000\nset.d.v lt\nbf done\n"
                                  "push.d 1\nconv.d.v\npush.l.v local.#100000\ncall.i " + std::to_string(index) + " 2\n"
                                  "pop.v.v local.#100000\npush.l.v local.#100001\npush.e 1\nadd.i.v\n"
                                  "pop.v.v local.#100001\nb loop\ndone:\npush.l.v local.#100000\nret.v",
                                  "builtin_calls", {}, 2);
    double r = 0;
    for (auto _ : state) benchmark::DoNotOptimize(r = RunCode(code));
    if (r != 1000000.0) state.SkipWithError("wrong count");
}

// The same 1,000,000 calls made by native event code through the bridge.
void Bridge_BuiltinCalls(benchmark::State& state)
{
    const int32_t index = BenchAddIndex();
    for (auto _ : state) {
        RValue s = Value_Real(0), one = Value_Real(1), result = Value_Real(0);
        for (int i = 0; i < 1000000; ++i) {
            RValue* args[2] = {&s, &one};
            Builtin_CallByIndex(nullptr, nullptr, &result, 2, index, args);
            s = result;
        }
        const double sum = s.real;
        if (sum != 1000000.0) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(s);
    }
}

// And called directly from C++, the floor of any call path.
void Direct_BuiltinCalls(benchmark::State& state)
{
    for (auto _ : state) {
        RValue args[2] = {Value_Real(0), Value_Real(1)};
        RValue result = Value_Real(0);
        for (int i = 0; i < 1000000; ++i) {
            F_BenchAdd(result, nullptr, nullptr, 2, args);
            args[0] = result;
        }
        benchmark::DoNotOptimize(args[0].real);
    }
}

void Lua_Loop(benchmark::State& state) { Bench_RunLua(state, __func__, "local s = 0", "for i = 0, 9999999 do s = s + i * 2 end"); }
void Lua_Fib27(benchmark::State& state)
{
    Bench_RunLua(state, __func__, "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end", "fib(27)");
}
// As VM_Fib27Locals: the argument copied into a local first.
void Lua_Fib27Locals(benchmark::State& state)
{
    Bench_RunLua(state, __func__, "local function fib(a) local n = a if n < 2 then return n end return fib(n - 1) + fib(n - 2) end",
        "fib(27)");
}

} // namespace

// The benchmarks compared with Lua run in repetitions: the ratios take both the mean over all
// passes and the best single pass of each side.
constexpr int kRepetitions = 5;
BENCHMARK(VM_LoopTyped)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(VM_LoopValues)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(VM_LoopLocals)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(Lua_Loop)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(kRepetitions);
BENCHMARK(VM_Fib27)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(Lua_Fib27)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(kRepetitions);
BENCHMARK(VM_Fib27Locals)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(Lua_Fib27Locals)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(kRepetitions);
BENCHMARK(VM_InstanceVariables)->Unit(benchmark::kMicrosecond);
BENCHMARK(VM_BuiltinCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(Bridge_BuiltinCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct_BuiltinCalls)->Unit(benchmark::kMillisecond);

namespace {
// Prints the usual table, then each VM time as a multiple of the Lua time for the same work.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Lua reports os.clock(), processor time: the VM side is compared by processor time too.
            // Each repetition adds its mean, weighted by its passes, to the benchmark's totals.
            if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration) continue;
            const bool lua = run.run_name.function_name.rfind("Lua", 0) == 0;
            Totals& t = m_totals[run.run_name.function_name];
            t.ms += (lua ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) * double(run.iterations);
            t.passes += double(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios()
    {
        const char* const pairs[][2] = {{"VM_LoopTyped", "Lua_Loop"},   {"VM_LoopValues", "Lua_Loop"},
                                        {"VM_LoopLocals", "Lua_Loop"},  {"VM_Fib27", "Lua_Fib27"},
                                        {"VM_Fib27Locals", "Lua_Fib27Locals"}};
        for (const auto& p : pairs) {
            if (!m_totals.count(p[0]) || !m_totals.count(p[1]) || m_totals[p[1]].ms <= 0) continue;
            const double mean = (m_totals[p[0]].ms / m_totals[p[0]].passes) / (m_totals[p[1]].ms / m_totals[p[1]].passes);
            printf("ratio %-14s / %-15s: mean %.2f", p[0], p[1], mean);
            auto& best = Bench_BestMs();
            if (best.count(p[0]) && best.count(p[1]) && best[p[1]] > 0)
                printf(", best %.2f (%.1f ms / %.1f ms)", best[p[0]] / best[p[1]], best[p[0]], best[p[1]]);
            printf("\n");
        }
    }
private:
    struct Totals {
        double ms = 0;
        double passes = 0;
    };
    std::map<std::string, Totals> m_totals;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Bench_PinToOneCore();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
