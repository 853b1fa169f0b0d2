// One frame of 20,000 sprites drawn by SpriteDraw on the null device, in ns per sprite, beside
// the floor: the same quads sent straight through TPage_DrawExt. The ratio is printed after the run.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "assets/sprite.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/null/null_device.h"
#include "graphics/texture_slots.h"
#include "graphics/transform.h"

namespace {

constexpr int kSprites = 20000;
constexpr int kWidth = 640, kHeight = 480;

struct Scene {
    TexturePageEntry entry{};
    CSprite* sprite = nullptr;
    bool ok = false;
    Scene()
    {
        if (!GR_D3D_InitWithDevice(new gfx::NullDevice(), kWidth, kHeight, 0)) return;
        std::vector<uint8_t> pixels(16 * 16 * 4, 255);
        int slot = Texture_Create(16, 16, pixels.data(), int(pixels.size()));
        entry = TexturePageEntry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(slot)};
        sprite = new CSprite();
        sprite->width = sprite->height = 16;
        sprite->xOrigin = sprite->yOrigin = 8;
        sprite->frameCount = 1;
        sprite->pageEntries = {&entry};
        sprite->ComputeCollisionRadius();
        GR_SetView(0, 0, kWidth, kHeight, 0);
        ok = true;
    }
    static Scene& Get()
    {
        static Scene scene;
        return scene;
    }
};

// Positions spread over the view, so that the cull keeps every sprite.
inline float X(int i) { return float(i * 37 % kWidth); }
inline float Y(int i) { return float(i * 101 % kHeight); }

template <typename DrawOne> void Frames(benchmark::State& state, DrawOne draw)
{
    Scene& scene = Scene::Get();
    if (!scene.ok) {
        state.SkipWithError("no null device");
        return;
    }
    for (auto _ : state) {
        Start_Frame();
        for (int i = 0; i < kSprites; ++i) draw(scene, i);
        End_Frame(false);
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_SpriteDraw(benchmark::State& state)
{
    Frames(state, [](Scene& s, int i) { s.sprite->Draw(0, X(i), Y(i), 1, 1, 0, 0xFFFFFF, 1); });
}
BENCHMARK(BM_SpriteDraw)->Unit(benchmark::kMicrosecond);

void BM_Baseline_TPageDrawExt(benchmark::State& state)
{
    Frames(state, [](Scene& s, int i) { TPage_DrawExt(&s.entry, 8, 8, X(i), Y(i), 1, 1, 0, 0xFFFFFF, 1); });
}
BENCHMARK(BM_Baseline_TPageDrawExt)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per frame so that the ratio can be printed at the end.
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> nsPerFrame;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.iterations > 0) nsPerFrame[r.benchmark_name()] = r.GetAdjustedRealTime() * 1000.0;  // unit: us
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto sprite = reporter.nsPerFrame.find("BM_SpriteDraw"), floor = reporter.nsPerFrame.find("BM_Baseline_TPageDrawExt");
    if (sprite != reporter.nsPerFrame.end() && floor != reporter.nsPerFrame.end() && floor->second > 0)
        printf("SpriteDraw %.1f ns per sprite, TPage_DrawExt %.1f ns per sprite: ratio %.2f\n", sprite->second / kSprites,
               floor->second / kSprites, sprite->second / floor->second);
    benchmark::Shutdown();
    return 0;
}
