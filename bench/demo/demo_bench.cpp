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
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/matrix_slots.h"
#include "platform/gl_context.h"
#include "script/errors.h"
#include "support/ratio_reporter.h"
#include <cmath>

namespace {

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

double Millis(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Mean and 99th percentile of a run of frame times, as benchmark counters with a prefix.
void Report(benchmark::State& state, const char* prefix, const std::vector<double>& frames)
{
    if (frames.empty()) return;
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double f : frames) sum += f;
    std::string p = prefix;
    state.counters[p + "mean_ms"] = sum / double(frames.size());
    state.counters[p + "p99_ms"] = sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];
}

// The demo's window: a 1280 x 720 GL context (offscreen) with the device started on it.
platform::GLContext* OpenDemoContext(benchmark::State& state)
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
        return nullptr;
    }
    return context;
}

void BM_DemoHeaviestFrames(benchmark::State& state)
{
    platform::GLContext* context = OpenDemoContext(state);
    if (!context) return;
    std::string error;
    if (!demo_test::DemoWorld_Load(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> frames;
    // Where a frame's wall time goes: the game step (engine CPU), the Draw events (the batch
    // filled and handed to GL as it fills), the last flush, and the present (swap, where the
    // software rasteriser finishes the frame).
    std::vector<double> stepTimes, drawTimes, flushTimes, presentTimes;
    size_t peakPieces = 0, peakDrawCalls = 0;
    for (auto _ : state) {
        if (demo_test::Live(demo_test::OBJ_TRIANGLE).empty() && demo_test::Live(demo_test::OBJ_RECTANGLE).empty()) {
            state.PauseTiming();
            // Both buttons: a triangle and a square of radius 400 around the room's centre.
            demo_test::Drag(640, 360, 640 + 240, 360 + 320, true, true);
            state.ResumeTiming();
        }
        auto start = std::chrono::steady_clock::now();
        demo_test::Step(0, 0);
        auto stepped = std::chrono::steady_clock::now();
        Start_Frame();
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        int drawCallsBefore = g_BatchStats.drawCalls;
        demo_test::Pass(EVENT_DRAW);
        auto drawn = std::chrono::steady_clock::now();
        GraphicsFlush();
        auto flushed = std::chrono::steady_clock::now();
        End_Frame(true);
        auto presented = std::chrono::steady_clock::now();
        frames.push_back(Millis(start, presented));
        stepTimes.push_back(Millis(start, stepped));
        drawTimes.push_back(Millis(stepped, drawn));
        flushTimes.push_back(Millis(drawn, flushed));
        presentTimes.push_back(Millis(flushed, presented));
        peakDrawCalls = std::max(peakDrawCalls, size_t(g_BatchStats.drawCalls - drawCallsBefore));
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
        state.counters["peak_draw_calls"] = double(peakDrawCalls);
        Report(state, "step_", stepTimes);
        Report(state, "draw_", drawTimes);
        Report(state, "flush_", flushTimes);
        Report(state, "present_", presentTimes);
    }
    demo_test::DemoWorld_Free();
    GR_Shutdown();
    platform::GLContext_Destroy(context);
}
// One whole life of both figures (fade-in, seven and four divisions, fade-out) is some 600 frames.
BENCHMARK(BM_DemoHeaviestFrames)->Iterations(600)->Unit(benchmark::kMillisecond);

// What a LÖVE-style runtime does for the same picture: the demo's peak of 6,273 coloured
// triangles (a triangle of radius 400 divided seven times and the rest as the squares' halves)
// written into one vertex buffer and drawn with one draw call, each frame, on the same context.
struct ColouredVertex {
    float x, y, z;
    uint32_t colour;
};

void Sierpinski(std::vector<ColouredVertex>* out, float x0, float y0, float x1, float y1, float x2, float y2,
                int depth, uint32_t colour)
{
    if (depth == 0) {
        out->push_back({x0, y0, 0, colour});
        out->push_back({x1, y1, 0, colour});
        out->push_back({x2, y2, 0, colour});
        return;
    }
    float ax = (x0 + x1) / 2, ay = (y0 + y1) / 2, bx = (x1 + x2) / 2, by = (y1 + y2) / 2, cx = (x0 + x2) / 2,
          cy = (y0 + y2) / 2;
    Sierpinski(out, x0, y0, ax, ay, cx, cy, depth - 1, colour);
    Sierpinski(out, ax, ay, x1, y1, bx, by, depth - 1, colour);
    Sierpinski(out, cx, cy, bx, by, x2, y2, depth - 1, colour);
}

void Carpet(std::vector<ColouredVertex>* out, float x, float y, float size, int depth, uint32_t colour, size_t limit)
{
    if (out->size() >= limit) return;
    if (depth == 0) {
        const ColouredVertex q[6] = {{x, y, 0, colour},        {x + size, y, 0, colour},
                                     {x + size, y + size, 0, colour}, {x + size, y + size, 0, colour},
                                     {x, y + size, 0, colour}, {x, y, 0, colour}};
        out->insert(out->end(), q, q + 6);
        return;
    }
    float third = size / 3;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (row != 1 || column != 1) Carpet(out, x + column * third, y + row * third, third, depth - 1, colour, limit);
}

constexpr size_t kDemoPeakTriangles = 6273;

void BM_LoveStyleBaseline(benchmark::State& state)
{
    platform::GLContext* context = OpenDemoContext(state);
    if (!context) return;
    std::vector<ColouredVertex> vertices;
    const float r = 400, h = r * std::sqrt(3.0f) / 2;
    Sierpinski(&vertices, 640, 360 - r, 640 + h, 360 + r / 2, 640 - h, 360 + r / 2, 7, 0x80FF4000u);
    Carpet(&vertices, 640 - r * 0.7071f, 360 - r * 0.7071f, r * 1.4142f, 4, 0x8000A0FFu, kDemoPeakTriangles * 3);
    vertices.resize(kDemoPeakTriangles * 3);
    gfx::Device* d = GR_Device();
    gfx::VertexBuffer* buffer = nullptr;
    uint32_t bytes = uint32_t(vertices.size() * sizeof(ColouredVertex));
    if (!gfx::Succeeded(d->CreateVertexBuffer(bytes, gfx::USAGE_DYNAMIC | gfx::USAGE_WRITEONLY,
                                              gfx::FVF_XYZ | gfx::FVF_DIFFUSE, gfx::POOL_DEFAULT, &buffer))) {
        state.SkipWithError("no vertex buffer");
        return;
    }
    std::vector<double> frames;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Start_Frame();
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        GraphicsFlush();
        void* p = nullptr;
        if (gfx::Succeeded(buffer->Lock(0, 0, &p, gfx::LOCK_DISCARD))) {
            memcpy(p, vertices.data(), bytes);
            buffer->Unlock();
        }
        d->SetFVF(gfx::FVF_XYZ | gfx::FVF_DIFFUSE);
        d->SetTexture(0, nullptr);
        d->SetStreamSource(0, buffer, 0, sizeof(ColouredVertex));
        d->DrawPrimitive(gfx::PT_TRIANGLELIST, 0, uint32_t(kDemoPeakTriangles));
        d->SetStreamSource(0, nullptr, 0, 0);
        End_Frame(true);
        frames.push_back(Millis(start, std::chrono::steady_clock::now()));
    }
    Report(state, "", frames);
    state.counters["triangles"] = double(kDemoPeakTriangles);
    gfx::SafeRelease(buffer);
    GR_Shutdown();
    platform::GLContext_Destroy(context);
}
BENCHMARK(BM_LoveStyleBaseline)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_DemoHeaviestFrames", "BM_LoveStyleBaseline/iterations:600"}});
}
