// The physics world's step and binding beside bare Box2D doing the same work: a 20-row box
// pyramid and 1,000 falling circles stepped once per game step, and 1,000 bodies bound as a
// room start binds them. The ratio of each engine run to its bare run is printed.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <memory>
#include <string>
#include <vector>
#include "physics/physics_world.h"
#include "world/instance.h"
#include "world/object.h"
#include "support/ratio_reporter.h"

namespace {

constexpr float kScale = 0.1f;
constexpr int kRows = 20;
constexpr int kCircles = 1000;

// Where the scenes put their bodies, in pixels: {x, y, half size or radius, density}.
struct Placed {
    float x, y, size, density;
    bool circle;
};

std::vector<Placed> Pyramid()
{
    std::vector<Placed> out = {{320, 500, 400, 0, false}};
    for (int row = 0; row < kRows; ++row)
        for (int i = 0; i < kRows - row; ++i)
            out.push_back({320 + (i - (kRows - row) / 2.0f) * 10.5f, 485 - row * 10.0f, 5, 1, false});
    return out;
}

std::vector<Placed> Circles()
{
    std::vector<Placed> out = {{320, 500, 400, 0, false}};
    for (int i = 0; i < kCircles; ++i) out.push_back({float(10 + (i % 50) * 12), float(480 - (i / 50) * 12), 5, 1, true});
    return out;
}

// An engine world holding instances bound to the scene, every object colliding with itself.
struct EngineScene {
    std::unique_ptr<CPhysicsWorld> world = std::make_unique<CPhysicsWorld>(kScale, 60);
    std::vector<std::unique_ptr<CInstance>> instances;

    explicit EngineScene(const std::vector<Placed>& placed)
    {
        Object_Lists.collisionPairs = {{0, 0, nullptr, nullptr}};
        int32_t id = 100001;
        for (const Placed& p : placed) {
            auto instance = std::make_unique<CInstance>(id++, 0, 0);
            instance->x = p.x;
            instance->y = p.y;
            CPhysicsFixture f;
            f.shape = p.circle ? FixtureShape::Circle : FixtureShape::Box;
            f.radius = p.size * kScale;
            f.halfWidth = f.halfHeight = p.size * kScale;
            f.density = p.density;
            world->BindFixture(&f, instance.get(), 0, 0);
            instances.push_back(std::move(instance));
        }
        world->RefreshCategoryFilters();
        // Sleeping bodies report no contacts: kept awake, the step does the same work every time.
        world->world->SetAllowSleeping(false);
    }
    ~EngineScene()
    {
        world.reset();  // deletes the instances' physics objects first
        Object_Lists.collisionPairs.clear();
    }
};

void BareScene(b2World& world, const std::vector<Placed>& placed)
{
    world.SetAllowSleeping(false);
    for (const Placed& p : placed) {
        b2BodyDef def;
        def.type = p.density > 0 ? b2_dynamicBody : b2_staticBody;
        def.position.Set(p.x * kScale, p.y * kScale);
        b2Body* body = world.CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = p.size * kScale;
        b2PolygonShape box;
        box.SetAsBox(p.size * kScale, p.size * kScale);
        b2FixtureDef f;
        f.shape = p.circle ? static_cast<b2Shape*>(&circle) : static_cast<b2Shape*>(&box);
        f.density = p.density;
        f.friction = 0.2f;
        body->CreateFixture(&f);
    }
}

void BM_EngineStepPyramid(benchmark::State& state)
{
    EngineScene scene(Pyramid());
    for (auto _ : state) scene.world->Update(60, false);
}
BENCHMARK(BM_EngineStepPyramid)->Unit(benchmark::kMicrosecond);

void BM_Box2DStepPyramid(benchmark::State& state)
{
    b2World world(b2Vec2(0, 10));
    BareScene(world, Pyramid());
    for (auto _ : state) world.Step(1.0f / 60, 10, 10);
}
BENCHMARK(BM_Box2DStepPyramid)->Unit(benchmark::kMicrosecond);

void BM_EngineStepCircles(benchmark::State& state)
{
    EngineScene scene(Circles());
    for (auto _ : state) scene.world->Update(60, false);
}
BENCHMARK(BM_EngineStepCircles)->Unit(benchmark::kMicrosecond);

void BM_Box2DStepCircles(benchmark::State& state)
{
    b2World world(b2Vec2(0, 10));
    BareScene(world, Circles());
    for (auto _ : state) world.Step(1.0f / 60, 10, 10);
}
BENCHMARK(BM_Box2DStepCircles)->Unit(benchmark::kMicrosecond);

void BM_EngineBindCircles(benchmark::State& state)
{
    std::vector<Placed> placed = Circles();
    for (auto _ : state) {
        EngineScene scene(placed);
        benchmark::DoNotOptimize(scene.world->world->GetBodyCount());
    }
}
BENCHMARK(BM_EngineBindCircles)->Unit(benchmark::kMicrosecond);

void BM_Box2DBindCircles(benchmark::State& state)
{
    std::vector<Placed> placed = Circles();
    for (auto _ : state) {
        b2World world(b2Vec2(0, 10));
        BareScene(world, placed);
        benchmark::DoNotOptimize(world.GetBodyCount());
    }
}
BENCHMARK(BM_Box2DBindCircles)->Unit(benchmark::kMicrosecond);

}  // namespace

// Each engine run over its bare Box2D twin.
int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv,
                               {{"BM_EngineStepPyramid", "BM_Box2DStepPyramid"},
                                {"BM_EngineStepCircles", "BM_Box2DStepCircles"},
                                {"BM_EngineBindCircles", "BM_Box2DBindCircles"}});
}
