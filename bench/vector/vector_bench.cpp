// One vector frame of 10,000 solid triangles drawn by CSprite::DrawVector on the null device
// (items per second: triangles), beside the floor: the same triangles, already transformed and
// coloured, appended with Batch_AllocVerts; the ratio follows the table.
#include <benchmark/benchmark.h>
#include <vector>
#include "assets/sprite.h"
#include "assets/vector_sprite.h"
#include "graphics/batch.h"
#include "graphics/device.h"
#include "graphics/display.h"
#include "graphics/null/null_device.h"
#include "graphics/transform.h"
#include "support/null_frames.h"
#include "support/ratio_reporter.h"

namespace {

// Times a sprite's vector drawing against a plain copy of the finished vertices. One Scene, built
// on first use and kept, makes both the sprite and the vertex list from the same grid mesh. Each
// benchmark hands a draw lambda to Frames, which runs it inside null-device frames and counts
// triangles; main then prints the ratio of the two times.
constexpr int kColumns = 100, kRows = 50;  // 100 x 50 cells of two triangles: 10,000
constexpr int kTriangles = kColumns * kRows * 2;
constexpr int kWidth = 640, kHeight = 480;
constexpr float kCellTwips = 100.0f;  // 5 pixels

struct Scene {
    CSprite sprite;
    std::vector<BatchVertexColour> floor;  // what DrawVector writes, precomputed
    bool ok = false;
    Scene()
    {
        // ok stays false on this return, and NullDeviceFrames then skips the benchmark instead of
        // drawing.
        if (!GR_D3D_InitWithDevice(new gfx::NullDevice(), kWidth, kHeight, 0)) return;
        GR_SetView(0, 0, kWidth, kHeight, 0);
        auto* data = new VectorData();
        VectorItem shape;
        shape.kind = VECTOR_ITEM_SHAPE;
        VectorPart part;
        VectorStyle solid;
        solid.kind = VECTOR_STYLE_SOLID;
        solid.colour = 0xFF3080C0u;
        part.styles.push_back(solid);
        VectorMesh mesh;
        mesh.fillStyle = 0;
        // The bounds are inclusive because 100 x 50 cells need 101 x 51 corners; those 5,151
        // vertices fit the uint16_t indices.
        for (int y = 0; y <= kRows; ++y)
            for (int x = 0; x <= kColumns; ++x) {
                mesh.fillVertices.push_back(float(x) * kCellTwips);
                mesh.fillVertices.push_back(float(y) * kCellTwips);
            }
        auto at = [](int x, int y) { return uint16_t(y * (kColumns + 1) + x); };
        // Both triangles of a cell share its diagonal: cell (0, 0) gives 0, 1, 102 and 0, 102,
        // 101.
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x)
                for (uint16_t i : {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)})
                    mesh.fillTriangles.push_back(i);
        part.meshes.push_back(mesh);
        shape.parts.push_back(part);
        data->items.push_back(shape);
        VectorFrame frame;
        VectorInstance instance;
        instance.item = 0;
        Matrix_Identity(&instance.matrix);
        frame.instances.push_back(instance);
        data->frames.push_back(frame);
        sprite.vector = data;
        sprite.kind = SPRITE_VECTOR;
        sprite.frameCount = 1;
        sprite.width = kWidth;
        sprite.height = kHeight;
        // The floor: the same positions (pixels 0.05 per twip, moved by 10, 20) and colour.
        const uint32_t colour = 0xFE2F7FBFu;
        // Indices are expanded to three vertices per triangle, 30,000 in all; corner 102 at (100,
        // 100) twips becomes pixel (15, 25).
        for (uint16_t i : mesh.fillTriangles)
            floor.push_back({mesh.fillVertices[2 * i] * 0.05f + 10.0f, mesh.fillVertices[2 * i + 1] * 0.05f + 20.0f, 0.0f,
                             colour});
        ok = true;
    }
    static Scene& Get()
    {
        static Scene scene;
        return scene;
    }
};

template <typename DrawFrame> void Frames(benchmark::State& state, DrawFrame draw)
{
    Scene& scene = Scene::Get();
    if (!NullDeviceFrames(state, scene.ok, [&] { draw(scene); })) return;
    state.SetItemsProcessed(state.iterations() * kTriangles);
}

void BM_DrawVector(benchmark::State& state)
{
    // The 10, 20 here must match the offset in the floor's positions, or the two sides draw
    // different vertices.
    Frames(state, [](Scene& s) { s.sprite.DrawVector(0, 0, 0, 10, 20, 1, 1, 0, 0xFFFFFF, 1); });
}
BENCHMARK(BM_DrawVector)->Unit(benchmark::kMicrosecond);

void BM_Baseline_BatchAllocVerts(benchmark::State& state)
{
    Frames(state, [](Scene& s) {
        // Rounded down to whole triangles so that none is split between two allocations: a limit
        // of 1,000 gives 999, thirty full chunks and a last one of 30.
        const int chunk = Batch_MaxVertices() / 3 * 3;
        for (size_t at = 0; at < s.floor.size(); at += size_t(chunk)) {
            const int n = int(std::min(s.floor.size() - at, size_t(chunk)));
            auto* v = static_cast<BatchVertexColour*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, 16, n));
            for (int i = 0; i < n; ++i) v[i] = s.floor[at + size_t(i)];
        }
    });
}
// ReportRuns stores times in each run's own unit, so this has to stay the same as BM_DrawVector's
// for the ratio to hold.
BENCHMARK(BM_Baseline_BatchAllocVerts)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_DrawVector", "BM_Baseline_BatchAllocVerts"}});
}
