// One world step of water particles in a box beside Box2D stepping the same number of small
// dynamic circle bodies in the same box, at 10,000 and 50,000; the ratio of each pair printed.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <cmath>
#include <memory>
#include "physics/particles/particle_system.h"
#include "support/ratio_reporter.h"

namespace {

// Half the spacing unit for both scenes: it is the particle radius, the circle radius and the
// scale of the box width.
constexpr float kRadius = 0.05f;
constexpr float kDt = 1.0f / 60.0f;

// A closed box of static walls, wide enough for the count to settle a few layers deep.
float BoxWidth(int count) { return std::sqrt(float(count)) * 2 * kRadius * 1.6f; }

// Builds four static boxes whose inner faces lie on x = 0, x = w, y = 0 and y = h. Gravity is
// positive y, so the wall at y = h is the floor.
void Walls(b2World& world, float w, float h)
{
    const float t = 0.5f;
    // Each row is centre x, centre y, half width, half height. The extra 2 * t on the long side
    // makes neighbouring walls overlap at the corners, leaving no gap to leak through.
    const float boxes[4][4] = {{w / 2, h + t, w / 2 + 2 * t, t}, {w / 2, -t, w / 2 + 2 * t, t}, {-t, h / 2, t, h / 2 + 2 * t},
                               {w + t, h / 2, t, h / 2 + 2 * t}};
    for (const auto& b : boxes) {
        b2BodyDef def;
        def.position.Set(b[0], b[1]);
        b2Body* body = world.CreateBody(&def);
        b2PolygonShape shape;
        shape.SetAsBox(b[2], b[3]);
        body->CreateFixture(&shape, 0);
    }
}

void BM_ParticleStep(benchmark::State& state)
{
    const int count = int(state.range(0));
    b2World world(b2Vec2(0, 10));
    const float w = BoxWidth(count);
    Walls(world, w, w);
    ParticleSystem particles(&world);
    particles.SetRadius(kRadius);
    // Rows fill upwards from the floor, 1.5 radii apart. For 10,000 particles w is 16, so 213 fit
    // in a row and the block is 47 rows high.
    const int perRow = int(w / (1.5f * kRadius));
    for (int i = 0; i < count; ++i)
        particles.CreateParticle(0, b2Vec2(kRadius + float(i % perRow) * 1.5f * kRadius, w - kRadius - float(i / perRow) * 1.5f * kRadius),
                                 b2Vec2(0, 0), ParticleColour{}, 0);
    // Thirty untimed steps, half a simulated second, let the block start to settle before
    // measuring.
    for (int i = 0; i < 30; ++i) world.Step(kDt, 8, 3), particles.Step(kDt);
    for (auto _ : state) {
        world.Step(kDt, 8, 3);
        particles.Step(kDt);
    }
}
BENCHMARK(BM_ParticleStep)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Box2DCircles(benchmark::State& state)
{
    const int count = int(state.range(0));
    b2World world(b2Vec2(0, 10));
    const float w = BoxWidth(count);
    Walls(world, w, w);
    // A pitch of 2.2 radii keeps the circles from overlapping at the start: 145 per row at 10,000,
    // in 69 rows.
    const int perRow = int(w / (2.2f * kRadius));
    // One shape serves every body because CreateFixture clones it.
    b2CircleShape circle;
    circle.m_radius = kRadius;
    for (int i = 0; i < count; ++i) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(kRadius + float(i % perRow) * 2.2f * kRadius, w - kRadius - float(i / perRow) * 2.2f * kRadius);
        world.CreateBody(&def)->CreateFixture(&circle, 1.0f);
    }
    for (int i = 0; i < 30; ++i) world.Step(kDt, 8, 3);
    for (auto _ : state) world.Step(kDt, 8, 3);
}
BENCHMARK(BM_Box2DCircles)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The names must match the registered ones, including the "/10000" that Arg appends.
    return Bench_RunWithRatios(argc, argv, {{"BM_ParticleStep/10000", "BM_Box2DCircles/10000"},
                                            {"BM_ParticleStep/50000", "BM_Box2DCircles/50000"}});
}
