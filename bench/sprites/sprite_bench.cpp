// One frame of 20,000 sprites drawn by SpriteDraw on the null device (items per second: sprites),
// beside the floor: the same quads sent straight through TPage_DrawExt; the ratio follows the table.
#include <benchmark/benchmark.h>
#include <vector>
#include "assets/sprite.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/null/null_device.h"
#include "graphics/texture_slots.h"
#include "graphics/transform.h"
#include "support/null_frames.h"
#include "support/ratio_reporter.h"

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
    if (!NullDeviceFrames(state, scene.ok, [&] {
            for (int i = 0; i < kSprites; ++i) draw(scene, i);
        }))
        return;
    state.SetItemsProcessed(state.iterations() * kSprites);
    // Time per sprite (shown in ns).
    state.counters["per_sprite"] =
        benchmark::Counter(double(kSprites), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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

}  // namespace

int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_SpriteDraw", "BM_Baseline_TPageDrawExt"}});
}
