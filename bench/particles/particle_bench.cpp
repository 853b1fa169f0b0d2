// One step of 100,000 particles, updated and drawn by their system on the null device (items
// per second: particles), beside the floor: a plain float32 array loop doing the same motion
// arithmetic (speed, direction and orientation increments, the two wiggles, the move).
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "assets/particles.h"
#include "core/random.h"
#include "graphics/display.h"
#include "graphics/null/null_device.h"
#include "support/null_frames.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kParticles = 100000;

// Life long enough that no particle dies while the benchmark runs.
struct Scene {
    int32_t system = -1, type = -1;
    bool ok = false;
    Scene()
    {
        if (!GR_D3D_InitWithDevice(new gfx::NullDevice(), 640, 480, 0)) return;
        Particle_Init();
        Particle_CreateTextures();
        Random_Seed(1);
        system = ParticleSystem_Create();
        type = ParticleType_Create();
        ParticleType_Shape(type, 1);
        ParticleType_Life(type, 1 << 30, 1 << 30);
        ParticleType_Speed(type, 1, 3, 0.001f, 0.5f);
        ParticleType_Direction(type, 0, 360, 0.5f, 10);
        ParticleType_Orientation(type, 0, 360, 1, 0, false);
        ParticleType_Size(type, 0.2f, 0.4f, 0, 0);
        ParticleSystem_CreateParticles(system, 320, 240, type, kParticles);
        ok = ParticleSystem_ParticleCount(system) == kParticles;
    }
    static Scene& Get()
    {
        static Scene scene;
        return scene;
    }
};

void BM_ParticleSystem_UpdateAndDraw(benchmark::State& state)
{
    Scene& scene = Scene::Get();
    if (!NullDeviceFrames(state, scene.ok, [&] {
            ParticleSystem_Update(scene.system);
            ParticleSystem_Draw(scene.system);
        }))
        return;
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_ParticleSystem_UpdateAndDraw)->Unit(benchmark::kMillisecond);

float Tri(float m) { return (m > 2.0f ? 4.0f - m : m) - 1.0f; }

// The floor: structure-of-arrays floats, the same per-particle motion, no types, no drawing.
void BM_Float32ArrayMotion(benchmark::State& state)
{
    std::vector<float> x(kParticles, 320), y(kParticles, 240), speed(kParticles), direction(kParticles),
        orientation(kParticles, 0);
    std::vector<int> age(kParticles, 0), seed(kParticles);
    for (int i = 0; i < kParticles; ++i) {
        speed[size_t(i)] = 1.0f + float(i % 200) * 0.01f;
        direction[size_t(i)] = float(i % 360);
        seed[size_t(i)] = i * 7919 % 100000;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < size_t(kParticles); ++i) {
            ++age[i];
            speed[i] += 0.001f;
            direction[i] += 0.5f;
            orientation[i] += 1.0f;
            int64_t a = age[i], s = seed[i];
            float w1 = Tri(float((a + 3 * s) % 24) / 6.0f), w2 = Tri(float((a + 4 * s) % 20) / 5.0f);
            float r = (direction[i] + 10.0f * w1) * 3.14159265f / 180.0f;
            float v = speed[i] + 0.5f * w2;
            x[i] += std::cos(r) * v;
            y[i] -= std::sin(r) * v;
        }
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_Float32ArrayMotion)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_ParticleSystem_UpdateAndDraw", "BM_Float32ArrayMotion"}});
}
