// One frame of 200 instances of a 30-bone rig, each posed at a new frame and drawn through the
// batch on the null device, beside the floor: a flat loop composing the same 6,000 2-D affine
// transforms. The ratio follows the table.
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include "assets/skeleton_sprite.h"
#include "graphics/display.h"
#include "graphics/null/null_device.h"
#include "graphics/texture_slots.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kInstances = 200, kBones = 30;

// Writes the rig as one chain, b0 to b29, where each bone hangs from the one before. Bones 1 to 29
// also get a slot, a skin attachment and a rotation key pair; the root gets none, so an instance
// has 29 attachments.
std::string RigJson()
{
    std::string bones = R"({"name": "b0"})", slots, skin, keys;
    for (int i = 1; i < kBones; ++i) {
        // The raw strings break off inside the quoted names so that the number can be inserted.
        // For i = 2 this adds a bone named b2 with parent b1. The leading comma is unconditional
        // because b0 is already in the list.
        bones += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": "b)" + std::to_string(i - 1) +
                 R"(", "x": 6, "rotation": 3, "scaleX": 1.01})";
        // These three lists start empty, so the separator is needed only from the second entry on.
        if (i > 1) {
            slots += ", ";
            skin += ", ";
            keys += ", ";
        }
        slots += R"({"name": "s)" + std::to_string(i) + R"(", "bone": "b)" + std::to_string(i) + R"(", "attachment": "r"})";
        // The key "r" must match the slot's attachment name, and the path "plate" must match the
        // region name in the atlas text.
        skin += R"("s)" + std::to_string(i) + R"(": {"r": {"path": "plate", "width": 8, "height": 8}})";
        keys += R"("b)" + std::to_string(i) + R"(": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 30}]})";
    }
    return R"({"bones": [)" + bones + R"(], "slots": [)" + slots + R"(], "skins": {"default": {)" + skin +
           R"(}}, "animations": {"wave": {"bones": {)" + keys + "}}}}";
}

// Built once, on the first Get, and kept for the whole run. The states are made from a raw pointer
// to the sprite, so they are declared after it and destroyed before it. If a step returns early,
// ok stays false and the benchmark is skipped with an error.
struct Scene {
    std::unique_ptr<CSkeletonSprite> sprite;
    std::vector<std::unique_ptr<CSkeletonInstance>> states;
    bool ok = false;
    Scene()
    {
        if (!GR_D3D_InitWithDevice(new gfx::NullDevice(), 640, 480, 0)) return;
        std::vector<uint8_t> pixels(16 * 16 * 4, 255);
        const int slot = Texture_Create(16, 16, pixels.data(), int(pixels.size()));
        sprite = std::make_unique<CSkeletonSprite>();
        const std::string atlas = "page.png\nsize: 16, 16\nplate\n  xy: 0, 0\n  size: 8, 8\n";
        std::string error;
        // The callback ignores the image path and gives the page the white texture created above.
        sprite->atlas = skel::Atlas_Read(atlas.data(), atlas.size(), "",
                                         [slot](skel::AtlasPage& p, const std::string&) { p.rendererObject = slot; }, &error);
        const std::string json = RigJson();
        // The atlas has to be read first, since the skeleton reader is handed it along with the
        // JSON.
        sprite->data = skel::SkeletonJson_Read(json.data(), json.size(), sprite->atlas.get(), 1, &error);
        sprite->jsonRead = true;
        if (!sprite->data) return;
        for (int i = 0; i < kInstances; ++i) states.push_back(std::make_unique<CSkeletonInstance>(sprite.get()));
        ok = true;
    }
    static Scene& Get()
    {
        static Scene scene;
        return scene;
    }
};

void BM_SkeletonPoseAndDraw(benchmark::State& state)
{
    Scene& scene = Scene::Get();
    if (!scene.ok) {
        state.SkipWithError("no null device or rig");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        Start_Frame();
        // A new frame number on each pass means no pass repeats the previous one's pose request.
        ++frame;
        for (int i = 0; i < kInstances; ++i) {
            CSkeletonInstance& s = *scene.states[size_t(i)];
            // Spreads the instances over the 640 by 480 view; the last one, 199, is at (597, 433).
            s.Pose(frame, float(i * 3 % 640), float(i * 7 % 480), 1, 1, 0, nullptr);
            CSkeletonSprite::DrawSkeleton(*s.skeleton, 0xFFFFFF, 1);
        }
        End_Frame(false);
    }
    // Counts bones, 6,000 per pass, so the rate compares directly with the baseline's.
    state.SetItemsProcessed(state.iterations() * kInstances * kBones);
}
BENCHMARK(BM_SkeletonPoseAndDraw)->Unit(benchmark::kMicrosecond);

// The floor: the same count of parent-times-local compositions in a flat array.
void BM_Baseline_AffineCompose(benchmark::State& state)
{
    // A 2 by 2 matrix, a b over c d, followed by the translation x, y.
    struct M {
        float a, b, c, d, x, y;
    };
    std::vector<M> world(size_t(kInstances) * kBones);
    float angle = 0;
    for (auto _ : state) {
        angle += 0.01f;
        for (int i = 0; i < kInstances; ++i) {
            M* w = &world[size_t(i) * kBones];
            // The root flips y and places the chain at (i, i).
            w[0] = {1, 0, 0, -1, float(i), float(i)};
            // Bones must go in ascending order, because each one reads the finished matrix of its
            // parent at b - 1.
            for (int b = 1; b < kBones; ++b) {
                const float r = (3 + angle) * 0.0174533f, c = std::cos(r), s = std::sin(r);
                // The local matrix is a rotation with its first column scaled by 1.01, like
                // rotation and scaleX in the rig.
                const float la = c * 1.01f, lb = -s, lc = s * 1.01f, ld = c;
                const M& p = w[b - 1];
                // The local offset is (6, 0), so only the parent's first column moves the origin.
                // For instance 0 on the first pass, bone 1 lands at (6, 0) and bone 2 at about
                // (12.05, -0.32).
                w[b] = {p.a * la + p.b * lc, p.a * lb + p.b * ld, p.c * la + p.d * lc, p.c * lb + p.d * ld,
                        p.a * 6 + p.x, p.c * 6 + p.y};
            }
        }
        benchmark::DoNotOptimize(world.data());
    }
    state.SetItemsProcessed(state.iterations() * kInstances * kBones);
}
BENCHMARK(BM_Baseline_AffineCompose)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_SkeletonPoseAndDraw", "BM_Baseline_AffineCompose"}});
}
