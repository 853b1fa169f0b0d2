// The load check of game code: it must stay linear in the code's size, since a game brings
// tens of thousands of code objects and every one is checked before the first room.
#include <benchmark/benchmark.h>
#include <string>
#include "asm.h"
#include "core/variables.h"
#include "script/vm_load_check.h"

namespace {

VMCodeLimits Limits()
{
    VMCodeLimits limits;
    limits.stringCount = 1;
    limits.localCount = 4;
    limits.builtinVariableCount = VARIABLE_BUILTIN_LIMIT;
    limits.functionCount = 1;
    return limits;
}

// n if-statements with a with-statement inside each, one after another.
AsmResult Body(int n)
{
    std::string code;
    for (int i = 0; i < n; ++i) {
        const std::string l = std::to_string(i);
        code += "push.v self.#100001\nconv.v.b\nbf skip" + l + "\npush.e -1\npushenv end" + l + "\nbody" + l +
                ":\npush.d 1\npop.v.d self.#100002\nend" + l + ":\npopenv body" + l + "\nskip" + l + ":\n";
    }
    return Asm_Assemble(code + "exit.i");
}

void LoadCheck_Body(benchmark::State& state)
{
    const AsmResult code = Body(int(state.range(0)));
    const VMCodeLimits limits = Limits();
    for (auto _ : state) {
        std::string error;
        bool ok = VM_CheckCode(reinterpret_cast<const uint8_t*>(code.words.data()), code.sizeBytes(), limits, &error);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * code.sizeBytes());
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(LoadCheck_Body)->RangeMultiplier(8)->Range(8, 32768)->Complexity(benchmark::oN);
BENCHMARK_MAIN();
