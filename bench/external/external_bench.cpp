// External_Call of a 4-argument and a 16-argument function of the test library, each beside a
// direct C call of the same entry point.
#include <dlfcn.h>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include "platform/paths.h"
#include "services/external.h"
#include "support/ratio_reporter.h"
#include "world/command_line.h"

namespace {

// Measures what External_Call costs over a plain C function pointer to the same library function,
// once with mixed strings and numbers and once with sixteen numbers. Prepare copies the library
// into a temporary folder and makes that the game's folder; External_Define is then given the bare
// file name, while Entry loads the copy by full path. Each benchmark therefore calls Prepare
// first.
std::string s_Folder;

// A non-empty s_Folder marks the work as done, so all four benchmarks share one folder.
void Prepare()
{
    if (!s_Folder.empty()) return;
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/external_benchXXXXXX";
    s_Folder = mkdtemp(pattern);
    std::filesystem::copy_file(std::string(ENGINE_BINARY_DIR) + "/fakes/extlib/fixture.so", s_Folder + "/fixture.so");
    g_GameFileName = s_Folder + "/game.win";
    Platform_ResetGameDirectory();
}

void* Entry(const char* name)
{
    // The handle stays open so that the address returned remains valid for the caller.
    void* handle = dlopen((s_Folder + "/fixture.so").c_str(), RTLD_NOW);
    return handle ? dlsym(handle, name) : nullptr;
}

void BM_ExternalCall4(benchmark::State& state)
{
    Prepare();
    // true marks a string argument and false a number, in the order of the parameters in
    // BM_DirectCall4's cast.
    bool kinds[4] = {true, false, true, false};
    int32_t index = External_Define("fixture.so", "fx_mix4", 0, 4, kinds, false);
    RValue args[4] = {Value_Real(0), Value_Real(2), Value_Real(0), Value_Real(4)};
    Value_SetString(args[0], "ab");
    Value_SetString(args[2], "cde");
    RValue result = Value_Real(0);
    for (auto _ : state) {
        External_Call(index, 4, args, result);
        benchmark::DoNotOptimize(result.real);
    }
    for (RValue& v : args) Value_Release(v);
}

void BM_DirectCall4(benchmark::State& state)
{
    Prepare();
    auto f = reinterpret_cast<double (*)(const char*, double, const char*, double)>(Entry("fx_mix4"));
    // Being volatile, the pointer is read again for each call instead of being treated as a
    // constant.
    const char* volatile a = "ab";
    for (auto _ : state) benchmark::DoNotOptimize(f(a, 2, "cde", 4));
}

void BM_ExternalCall16(benchmark::State& state)
{
    Prepare();
    // Empty braces set all sixteen to false, so each argument is passed as a number.
    bool kinds[16] = {};
    int32_t index = External_Define("fixture.so", "fx_sum16", 0, 16, kinds, false);
    RValue args[16];
    for (int i = 0; i < 16; ++i) args[i] = Value_Real(i);
    RValue result = Value_Real(0);
    for (auto _ : state) {
        External_Call(index, 16, args, result);
        benchmark::DoNotOptimize(result.real);
    }
}

void BM_DirectCall16(benchmark::State& state)
{
    Prepare();
    using Fn = double (*)(double, double, double, double, double, double, double, double, double, double, double,
                          double, double, double, double, double);
    auto f = reinterpret_cast<Fn>(Entry("fx_sum16"));
    volatile double x = 1;
    for (auto _ : state) benchmark::DoNotOptimize(f(x, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

}  // namespace

BENCHMARK(BM_ExternalCall4);
BENCHMARK(BM_DirectCall4);
BENCHMARK(BM_ExternalCall16);
BENCHMARK(BM_DirectCall16);

int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_ExternalCall4", "BM_DirectCall4"}, {"BM_ExternalCall16", "BM_DirectCall16"}});
}
