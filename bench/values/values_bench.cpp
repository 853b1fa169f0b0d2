// Value copy and release, and the built-in call path (registry index, argument getters), each
// beside the plain C++ that does the same work.
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include "core/args.h"
#include "core/array.h"
#include "core/builtins.h"
#include "core/value.h"

namespace {

// -- value copy and release ------------------------------------------------------------------

// One copy into an empty value and its release, the pair every holder of a value performs.
void CopyReleaseLoop(benchmark::State& state, RValue& src)
{
    RValue dst = Value_Undefined();
    for (auto _ : state) {
        Value_Assign(dst, src);
        benchmark::DoNotOptimize(dst);
        Value_Release(dst);
    }
    Value_Release(src);
}

void BM_Value_CopyRelease_Real(benchmark::State& state)
{
    RValue src = Value_Real(3.5);
    CopyReleaseLoop(state, src);
}
BENCHMARK(BM_Value_CopyRelease_Real);

void BM_Baseline_CopyDouble(benchmark::State& state)
{
    double src = 3.5, dst = 0;
    for (auto _ : state) {
        dst = src;
        benchmark::DoNotOptimize(dst);
        dst = 0;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Baseline_CopyDouble);

void BM_Value_CopyRelease_String(benchmark::State& state)
{
    RValue src = Value_Undefined();
    Value_SetString(src, "a shared text of some length");
    CopyReleaseLoop(state, src);
}
BENCHMARK(BM_Value_CopyRelease_String);

// The nearest standard counterpart of a counted string: a shared_ptr copy (atomic counts).
void BM_Baseline_CopyRelease_SharedPtr(benchmark::State& state)
{
    auto src = std::make_shared<std::string>("a shared text of some length");
    for (auto _ : state) {
        std::shared_ptr<std::string> dst = src;
        benchmark::DoNotOptimize(dst);
    }
}
BENCHMARK(BM_Baseline_CopyRelease_SharedPtr);

// And a plain non-atomic count, which is what the engine's values do.
struct PlainCounted {
    int refs;
    std::string text;
};
void BM_Baseline_CopyRelease_PlainCount(benchmark::State& state)
{
    PlainCounted* src = new PlainCounted{1, "a shared text of some length"};
    for (auto _ : state) {
        PlainCounted* dst = src;
        ++dst->refs;
        benchmark::DoNotOptimize(dst);
        if (--dst->refs == 0) delete dst;
    }
    delete src;
}
BENCHMARK(BM_Baseline_CopyRelease_PlainCount);

void BM_Value_CopyRelease_Array(benchmark::State& state)
{
    RValue src = Value_Undefined();
    Value_SetIndexed(src, Value_Real(1), 0);
    CopyReleaseLoop(state, src);
}
BENCHMARK(BM_Value_CopyRelease_Array);

// Overwriting a string with a string: the assignment path that releases and copies at once.
void BM_Value_Assign_StringOverString(benchmark::State& state)
{
    RValue a = Value_Undefined(), b = Value_Undefined(), dst = Value_Undefined();
    Value_SetString(a, "first");
    Value_SetString(b, "second");
    bool flip = false;
    for (auto _ : state) {
        Value_Assign(dst, flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(dst);
    }
    for (RValue* v : {&a, &b, &dst}) Value_Release(*v);
}
BENCHMARK(BM_Value_Assign_StringOverString);

// -- the built-in call path ------------------------------------------------------------------

void F_BenchLerp(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double a = Arg_GetReal(args, 0), b = Arg_GetReal(args, 1), t = Arg_GetReal(args, 2);
    Value_SetReal(result, a + t * (b - a));
}

void F_BenchIntSum(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Value_SetReal(result, static_cast<double>(Arg_GetInt32(args, 0)) + Arg_GetInt32(args, 1));
}

__attribute__((noinline)) double Baseline_Lerp(double a, double b, double t) { return a + t * (b - a); }

int RegisterBenchBuiltins()
{
    // Behind some padding entries, as in a full registry; calls go by index all the same.
    for (int i = 0; i < 2000; ++i) Function_Add(("pad_" + std::to_string(i)).c_str(), F_BenchIntSum, 2, false);
    Function_Add("bench_lerp", F_BenchLerp, 3, false);
    Function_Add("bench_int_sum", F_BenchIntSum, 2, false);
    return Function_FindBuiltin("bench_lerp");
}

template <int N>
void CallByIndex(benchmark::State& state, int index, RValue (&args)[N])
{
    RValue result = Value_Undefined();
    for (auto _ : state) {
        Function_Call(index, result, nullptr, nullptr, N, args);
        benchmark::DoNotOptimize(result.real);
    }
}

void BM_Builtin_CallByIndex_Lerp(benchmark::State& state)
{
    static int index = RegisterBenchBuiltins();
    RValue args[3] = {Value_Real(1), Value_Real(5), Value_Real(0.25)};
    CallByIndex(state, index, args);
}
BENCHMARK(BM_Builtin_CallByIndex_Lerp);

void BM_Builtin_CallByIndex_Int32Getters(benchmark::State& state)
{
    static int index = (RegisterBenchBuiltins(), Function_FindBuiltin("bench_int_sum"));
    RValue args[2] = {Value_Real(17.9), Value_Int32(25)};
    CallByIndex(state, index, args);
}
BENCHMARK(BM_Builtin_CallByIndex_Int32Getters);

void BM_Baseline_DirectCall_Lerp(benchmark::State& state)
{
    double a = 1, b = 5, t = 0.25;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        double r = Baseline_Lerp(a, b, t);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Baseline_DirectCall_Lerp);

// What name lookups would cost per call: the reason calls go through the index.
void BM_Builtin_FindByName(benchmark::State& state)
{
    static int index = RegisterBenchBuiltins();
    (void)index;
    for (auto _ : state) benchmark::DoNotOptimize(Function_FindBuiltin("bench_lerp"));
}
BENCHMARK(BM_Builtin_FindByName);

}  // namespace

BENCHMARK_MAIN();
