// Timing a program beside Lua 5.4 in the same run: Lua times its own work with os.clock()
// (processor time, start-up not counted), the engine side by the thread's processor time, and
// the best pass of each is kept for the ratio.
#pragma once
#include <benchmark/benchmark.h>
#include <sched.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

inline double Bench_ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

inline std::map<std::string, double>& Bench_BestMs()
{
    static std::map<std::string, double> best;
    return best;
}

inline void Bench_NoteBest(const std::string& name, double ms)
{
    auto& best = Bench_BestMs();
    auto found = best.find(name);
    if (found == best.end() || ms < found->second) best[name] = ms;
}

// Runs `setup` untimed and `work` timed under lua5.4; the seconds work took, negative when Lua
// is absent or failed.
inline double Bench_LuaSeconds(const std::string& setup, const std::string& work)
{
    const std::string program =
        setup + " local bench_clock_start = os.clock() " + work + " io.write(string.format('%.9f', os.clock() - bench_clock_start))";
    const std::string command = "lua5.4 -e \"" + program + "\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    if (fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    pclose(pipe);
    return seconds;
}

// "ratio A / B: best X (a ms / b ms)" for each pair whose both sides ran.
inline void Bench_PrintRatios(const std::pair<const char*, const char*>* pairs, size_t count)
{
    auto& best = Bench_BestMs();
    for (size_t i = 0; i < count; ++i) {
        const auto a = best.find(pairs[i].first), b = best.find(pairs[i].second);
        if (a == best.end() || b == best.end() || b->second <= 0) continue;
        printf("ratio %s / %s: best %.2f (%.2f ms / %.2f ms)\n", pairs[i].first, pairs[i].second, a->second / b->second,
               a->second, b->second);
    }
}

// One benchmark pass per Lua run of `work`, timed by Lua itself (manual time).
inline void Bench_RunLua(benchmark::State& state, const char* name, const char* setup, const char* work)
{
    for (auto _ : state) {
        const double seconds = Bench_LuaSeconds(setup, work);
        if (seconds < 0) {
            state.SkipWithError("lua5.4 not found");
            return;
        }
        state.SetIterationTime(seconds);
        Bench_NoteBest(name, seconds * 1e3);
    }
}

// Keeps the process on the core it runs on, and Lua (a child process inherits this) on the
// same one: which cores the scheduler picked for each side then does not decide the ratios.
inline void Bench_PinToOneCore()
{
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}
