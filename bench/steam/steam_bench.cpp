// Steam_Tick with the test library delivering 100 notifications and one 100-entry leaderboard
// download per tick, beside the library's own run-callbacks entry delivering the same work to
// handlers that do nothing.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include "../../tests/fakes/steam/fake_steam_control.h"
#include "core/console.h"
#include "files/async_events.h"
#include "services/steam.h"
#include "services/steam_flat.h"
#include "support/ratio_reporter.h"

namespace {

// Looks up the test library's entry points at run time. The handle is declared first because the
// other members' initialisers use it. Opening the same library again yields the already loaded
// copy, so its state outlives a Fake and both benchmarks begin with a reset.
struct Fake {
    void* handle = dlopen(ENGINE_BINARY_DIR "/fakes/steam/libsteam_api.so", RTLD_NOW | RTLD_GLOBAL);
    // decltype only takes the function's type from the header, so nothing has to be linked against
    // the library.
    decltype(&FakeSteam_Reset) reset = reinterpret_cast<decltype(&FakeSteam_Reset)>(dlsym(handle, "FakeSteam_Reset"));
    decltype(&FakeSteam_Notify) notify = reinterpret_cast<decltype(&FakeSteam_Notify)>(dlsym(handle, "FakeSteam_Notify"));
    decltype(&FakeSteam_AddBoard) addBoard =
        reinterpret_cast<decltype(&FakeSteam_AddBoard)>(dlsym(handle, "FakeSteam_AddBoard"));
    void (*run)() = reinterpret_cast<void (*)()>(dlsym(handle, "SteamAPI_RunCallbacks"));
    void (*registerCallback)(SteamHandler*, int32_t) =
        reinterpret_cast<void (*)(SteamHandler*, int32_t)>(dlsym(handle, "SteamAPI_RegisterCallback"));
    void (*registerResult)(SteamHandler*, SteamAPICall) =
        reinterpret_cast<void (*)(SteamHandler*, SteamAPICall)>(dlsym(handle, "SteamAPI_RegisterCallResult"));
    SteamAPICall (*download)(void*, uint64_t, int32_t, int32_t, int32_t) =
        reinterpret_cast<SteamAPICall (*)(void*, uint64_t, int32_t, int32_t, int32_t)>(
            dlsym(handle, "SteamFlat_UserStats_DownloadLeaderboardEntries"));
};

// Swallows trace output, so that printing does not enter the measured time.
struct Quiet : tagIConsole {
    void Output(const char*, ...) override {}
};

// Queues the same 100 notifications for both benchmarks, under the number that the bare run
// registers its handler for.
void Queue(Fake& fake)
{
    SteamUserAchievementStored n{480};
    for (int i = 0; i < 100; ++i) fake.notify(1103, &n, sizeof n);
}

void BM_SteamTick(benchmark::State& state)
{
    Fake fake;
    Quiet quiet;
    tagIConsole* saved = g_TraceConsole;
    g_TraceConsole = &quiet;
    fake.reset();
    fake.addBoard("Bench", 100, 4);
    Steam_InitWithAppId(-480);
    // One request and tick before the loop get the board's lookup out of the way, so the timed
    // passes measure the download itself.
    Steam_DownloadScores("Bench", 2, 0, 0);
    Steam_Tick();   // the find
    for (auto _ : state) {
        Queue(fake);
        // Requested after the notifications and before the tick, so that a single tick has both to
        // deliver.
        Steam_DownloadScores("Bench", 2, 0, 0);
        Steam_Tick();
        // The events a tick leaves behind are cleared off the clock; otherwise they would pile up
        // from pass to pass.
        state.PauseTiming();
        Async_DeleteAll();
        state.ResumeTiming();
    }
    Steam_ResetForTests();
    // Restored before quiet goes out of scope, or the global would point at a dead object.
    g_TraceConsole = saved;
}
BENCHMARK(BM_SteamTick)->Unit(benchmark::kMicrosecond);

void Nothing(SteamHandler*, const void*, bool) {}

void BM_FakeRunCallbacks(benchmark::State& state)
{
    Fake fake;
    fake.reset();
    fake.addBoard("Bench", 100, 4);
    SteamHandler member{Nothing, 1103};
    SteamHandler result{Nothing, 1105};
    // The notification handler is registered once, while the result handler is registered in each
    // pass, because every download returns its own call handle.
    fake.registerCallback(&member, 1103);
    for (auto _ : state) {
        Queue(fake);
        fake.registerResult(&result, fake.download(nullptr, 1, 2, 0, 0));
        fake.run();
    }
    // The library was given the addresses of the local handlers, so the reset comes while they
    // still exist.
    fake.reset();
}
BENCHMARK(BM_FakeRunCallbacks)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return Bench_RunWithRatios(argc, argv, {{"BM_SteamTick", "BM_FakeRunCallbacks"}}); }
