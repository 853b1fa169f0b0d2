// Taking a text apart one character at a time with string_copy, string_ord_at and
// string_byte_at, as parsers written in scripts do, beside the same walk over a std::string.
// Each call costs the same wherever it reads, so the walk grows with the text's length: the
// ratio stays put from 10,000 to 100,000 characters.
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include "core/value.h"
#include "support/builtin_calls.h"
#include "support/ratio_reporter.h"

namespace {

RValue Text(int64_t length)
{
    RValue text = Value_Undefined();
    Value_SetString(text, std::string(size_t(length), 'a').c_str());
    return text;
}

// One call per character of the text, the text shared by reference.
void Walk(benchmark::State& state, const char* name, bool withCount)
{
    const int64_t n = state.range(0);
    BuiltinFn fn = Bench_Builtin(name);
    RValue text = Text(n);
    RValue result = Value_Undefined();
    for (auto _ : state) {
        for (int64_t i = 1; i <= n; ++i) {
            RValue args[3] = {Value_Undefined(), Value_Real(double(i)), Value_Real(1)};
            Value_Assign(args[0], text);
            fn(result, nullptr, nullptr, withCount ? 3 : 2, args);
            benchmark::DoNotOptimize(result);
            Value_Release(args[0]);
        }
    }
    Value_Release(result);
    Value_Release(text);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StringCopy_Walk(benchmark::State& state) { Walk(state, "string_copy", true); }
BENCHMARK(BM_StringCopy_Walk)->Arg(10000)->Arg(100000);

void BM_StringOrdAt_Walk(benchmark::State& state) { Walk(state, "string_ord_at", false); }
BENCHMARK(BM_StringOrdAt_Walk)->Arg(10000)->Arg(100000);

void BM_StringByteAt_Walk(benchmark::State& state) { Walk(state, "string_byte_at", false); }
BENCHMARK(BM_StringByteAt_Walk)->Arg(10000)->Arg(100000);

void BM_StdSubstr_Walk(benchmark::State& state)
{
    const int64_t n = state.range(0);
    const std::string text(size_t(n), 'a');
    for (auto _ : state)
        for (int64_t i = 0; i < n; ++i) {
            std::string piece = text.substr(size_t(i), 1);
            benchmark::DoNotOptimize(piece);
        }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdSubstr_Walk)->Arg(10000)->Arg(100000);

}  // namespace

int main(int argc, char** argv)
{
    // The longer walks over the baseline's (a name ending "/10000" would also pick "/100000").
    return Bench_RunWithRatios(argc, argv,
                               {{"BM_StringCopy_Walk/100000", "BM_StdSubstr_Walk/100000"},
                                {"BM_StringOrdAt_Walk/100000", "BM_StdSubstr_Walk/100000"},
                                {"BM_StringByteAt_Walk/100000", "BM_StdSubstr_Walk/100000"}});
}
