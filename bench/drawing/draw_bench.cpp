// One frame of 10,000 untextured triangles and 2,000 lines drawn through the draw built-ins
// (argument reading, the primitives, the batch), CPU time per frame on the null back-end and on
// the OpenGL back-end (offscreen).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/value.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/null/null_device.h"
#include "platform/gl_context.h"

namespace {

// Issues the same frame of draw calls on two graphics devices in turn. Calls finds the function
// numbers, DrawFrame makes the calls with them, and RunFrames puts each frame between Start_Frame
// and End_Frame. The graphics state is global, so each benchmark shuts down what is there before
// starting its own device and shuts that down when its frames are done.
constexpr int kSize = 256;
constexpr int kTriangles = 10000, kLines = 2000;

struct Calls {
    int triangle = -1, line = -1, colour = -1;
    Calls()
    {
        if (Function_Count() == 0) Builtins_RegisterAll();
        triangle = Function_FindBuiltin("draw_triangle");
        line = Function_FindBuiltin("draw_line");
        colour = Function_FindBuiltin("draw_set_colour");
    }
};

void DrawFrame(const Calls& c)
{
    RValue result = Value_Real(0);
    RValue args[7];
    for (int i = 0; i < kTriangles; ++i) {
        // Places the triangles on a grid 200 wide: i = 457 gives x = 57, y = 2. The 10,000
        // triangles fill rows 0 to 49, so with sides of 9 they stay inside the 256-pixel target.
        float x = float(i % 200), y = float((i / 200) % 200);
        // The unsigned product wraps at 32 bits and its top 24 bits become the colour, so
        // neighbours differ widely: i = 1 gives 0x9E3779.
        args[0] = Value_Real(double(i * 2654435761u >> 8 & 0xFFFFFF));
        Function_Call(c.colour, result, nullptr, nullptr, 1, args);
        const double v[7] = {x, y, x + 9, y, x, y + 9, 0};
        for (int k = 0; k < 7; ++k) args[k] = Value_Real(v[k]);
        Function_Call(c.triangle, result, nullptr, nullptr, 7, args);
    }
    for (int i = 0; i < kLines; ++i) {
        // Each line runs from the top edge to the mirrored column at the bottom: i = 10 goes from
        // (10, 0) to (245, 255).
        const double v[4] = {double(i % 256), 0, double(255 - i % 256), 255};
        for (int k = 0; k < 4; ++k) args[k] = Value_Real(v[k]);
        Function_Call(c.line, result, nullptr, nullptr, 4, args);
    }
}

void RunFrames(benchmark::State& state)
{
    // Static, so the lookups by name happen once and outside the timed loop.
    static Calls calls;
    for (auto _ : state) {
        Start_Frame();
        DrawFrame(calls);
        End_Frame(false);
    }
    state.SetItemsProcessed(state.iterations() * (kTriangles + kLines));
}

void BM_FrameNullDevice(benchmark::State& state)
{
    GR_Shutdown();
    if (!GR_D3D_InitWithDevice(new gfx::NullDevice(), kSize, kSize, 0)) {
        state.SkipWithError("no null device");
        return;
    }
    RunFrames(state);
    GR_Shutdown();
}
BENCHMARK(BM_FrameNullDevice)->Unit(benchmark::kMillisecond);

void BM_FrameGL(benchmark::State& state)
{
    // The last argument 0 keeps a driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The library may call this function several times while it settles the iteration count, so
    // the context is made once and reused.
    static platform::GLContext* context = [] {
        platform::GLContextDesc desc;
        desc.width = desc.height = kSize;
        return platform::GLContext_Create(desc, nullptr);
    }();
    GR_Shutdown();
    if (!context || !GR_D3D_Init(context, kSize, kSize, 0)) {
        state.SkipWithError("no GL context");
        return;
    }
    RunFrames(state);
    GR_Shutdown();
}
BENCHMARK(BM_FrameGL)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
