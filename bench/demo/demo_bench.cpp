// The demo at its heaviest: a square and a triangle of radius 400 dividing at once, each frame
// one game step plus the Draw events through the OpenGL back-end (offscreen). Reports the mean
// and the 99th percentile of the frame time against the budget of one frame at 30 steps per
// second.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include "core/console.h"
#include "demo/demo_world.h"
#include "graphics/display.h"
#include "graphics/matrix_slots.h"
#include "platform/gl_context.h"
#include "script/errors.h"

namespace {

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

void BM_DemoHeaviestFrames(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    static QuietConsole quiet;
    g_TraceConsole = &quiet;
    platform::GLContextDesc desc;
    desc.width = 1280;
    desc.height = 720;
    std::string error;
    platform::GLContext* context = platform::GLContext_Create(desc, &error);
    if (!context || !GR_D3D_Init(context, 1280, 720, 0)) {
        state.SkipWithError(("no OpenGL context: " + error).c_str());
        return;
    }
    if (!demo_test::DemoWorld_Load(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> frames;
    size_t peakPieces = 0;
    for (auto _ : state) {
        if (demo_test::Live(demo_test::OBJ_TRIANGLE).empty() && demo_test::Live(demo_test::OBJ_RECTANGLE).empty()) {
            state.PauseTiming();
            // Both buttons: a triangle and a square of radius 400 around the room's centre.
            demo_test::Drag(640, 360, 640 + 240, 360 + 320, true, true);
            state.ResumeTiming();
        }
        auto start = std::chrono::steady_clock::now();
        demo_test::Step(0, 0);
        Start_Frame();
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        demo_test::Pass(EVENT_DRAW);
        End_Frame(true);
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        peakPieces = std::max(peakPieces, demo_test::Live().size());
    }
    if (!frames.empty()) {
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double f : frames) sum += f;
        state.counters["mean_ms"] = sum / double(frames.size());
        state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];
        state.counters["budget_ms"] = 1000.0 / 30.0;
        state.counters["peak_instances"] = double(peakPieces);
    }
    demo_test::DemoWorld_Free();
    GR_Shutdown();
    platform::GLContext_Destroy(context);
}
// One whole life of both figures (fade-in, seven and four divisions, fade-out) is some 600 frames.
BENCHMARK(BM_DemoHeaviestFrames)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
