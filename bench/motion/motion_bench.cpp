// mp_grid_path on a 512x512 grid with 30% of its cells forbidden, corner to corner, beside a
// plain std::deque breadth-first search over the same cells; the ratio of the two is printed.
// A smooth path built point by point (path_add_point) beside the same points on a straight path.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include "world/mp_grid.h"
#include "world/path.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kSide = 512;
constexpr int kCell = 4;

// The forbidden cells (column-major, as the grid keeps them) with the two far corners free and
// joined: the seed is chosen so that a route exists.
const std::vector<char>& Blocked()
{
    static std::vector<char> cells = [] {
        std::vector<char> c(size_t(kSide) * kSide);
        std::mt19937 rng(7);
        for (char& cell : c) cell = rng() % 100 < 30;
        c.front() = c.back() = 0;
        return c;
    }();
    return cells;
}

void BM_MPGridPath(benchmark::State& state)
{
    int id = MPGrid_Create(0, 0, kSide, kSide, kCell, kCell);
    CGrid* grid = MPGrid_Get(id);
    for (int h = 0; h < kSide; ++h)
        for (int v = 0; v < kSide; ++v)
            if (Blocked()[size_t(v + h * kSide)]) grid->AddCell(h, v);
    const bool diagonal = state.range(0) != 0;
    CPath path;
    const int far = kSide * kCell - 2;
    bool found = false;
    for (auto _ : state) found = grid->FindPath(&path, 1, 1, far, far, diagonal);
    if (!found) state.SkipWithError("no route on this grid");
    state.counters["points"] = double(path.GetNumber());
    MPGrid_FreeAll();
}
BENCHMARK(BM_MPGridPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The baseline: 4-connected distances by a std::deque breadth-first search, route read back.
void BM_DequeBfs(benchmark::State& state)
{
    const std::vector<char>& blocked = Blocked();
    std::vector<int32_t> dist(blocked.size());
    size_t routeLength = 0;
    for (auto _ : state) {
        std::fill(dist.begin(), dist.end(), -1);
        std::deque<int32_t> queue;
        const int32_t start = 0, goal = int32_t(blocked.size()) - 1;
        dist[size_t(start)] = 0;
        queue.push_back(start);
        while (!queue.empty()) {
            int32_t c = queue.front();
            queue.pop_front();
            if (c == goal) break;
            int32_t h = c / kSide, v = c % kSide;
            const int32_t next[4][2] = {{h - 1, v}, {h + 1, v}, {h, v - 1}, {h, v + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[0] >= kSide || n[1] < 0 || n[1] >= kSide) continue;
                int32_t k = n[1] + n[0] * kSide;
                if (blocked[size_t(k)] || dist[size_t(k)] >= 0) continue;
                dist[size_t(k)] = dist[size_t(c)] + 1;
                queue.push_back(k);
            }
        }
        std::vector<int32_t> route;
        for (int32_t c = goal; dist[size_t(c)] > 0;) {
            route.push_back(c);
            int32_t h = c / kSide, v = c % kSide;
            const int32_t next[4][2] = {{h - 1, v}, {h + 1, v}, {h, v - 1}, {h, v + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[0] >= kSide || n[1] < 0 || n[1] >= kSide) continue;
                int32_t k = n[1] + n[0] * kSide;
                if (dist[size_t(k)] == dist[size_t(c)] - 1) {
                    c = k;
                    break;
                }
            }
        }
        routeLength = route.size();
        benchmark::DoNotOptimize(routeLength);
    }
    state.counters["points"] = double(routeLength + 1);
}
BENCHMARK(BM_DequeBfs)->Unit(benchmark::kMillisecond);

// Paths built point by point, as scripts and planners write them: random points 2 to 40 pixels
// apart, precision 4, open and closed. The straight path is the baseline.
void BuildPath(benchmark::State& state, int kind)
{
    const int count = int(state.range(0));
    const bool closed = state.range(1) != 0;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> step(-28, 28), speed(50, 150);
    const size_t n = static_cast<size_t>(count);
    std::vector<float> xs(n), ys(n), speeds(n);
    float x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        x += step(rng);
        y += step(rng);
        xs[size_t(i)] = x;
        ys[size_t(i)] = y;
        speeds[size_t(i)] = speed(rng);
    }
    size_t computed = 0;
    for (auto _ : state) {
        CPath path;
        path.SetKind(kind);
        path.SetClosed(closed);
        for (int i = 0; i < count; ++i) path.AddPoint(xs[size_t(i)], ys[size_t(i)], speeds[size_t(i)]);
        computed = path.Computed().size();
        benchmark::DoNotOptimize(path.GetLength());
    }
    state.counters["computed"] = double(computed);
}
void BM_SmoothPathBuild(benchmark::State& state) { BuildPath(state, 1); }
void BM_StraightPathBuild(benchmark::State& state) { BuildPath(state, 0); }
BENCHMARK(BM_SmoothPathBuild)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StraightPathBuild)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

// Each grid search's time per pass over the baseline's, and the smooth build's over the straight.
int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_MPGridPath", "BM_DequeBfs"},
                                           {"BM_SmoothPathBuild/100000/0", "BM_StraightPathBuild/100000/0"},
                                           {"BM_SmoothPathBuild/100000/1", "BM_StraightPathBuild/100000/1"}});
}
