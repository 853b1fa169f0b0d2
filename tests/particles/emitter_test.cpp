// Emitters: region shapes, bursts and streams, slot reuse, and the gaussian distributions
// checked against their densities by scipy's chi-square test.
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sstream>
#include "assets/particles.h"
#include "core/random.h"
#include "support/child_process.h"
#include "support/python_oracle.h"

namespace {

struct Emitters : ::testing::Test {
    int32_t s = 0, t = 0, e = 0;
    void SetUp() override
    {
        Particle_Init();
        Random_Seed(777);
        s = ParticleSystem_Create();
        t = ParticleType_Create();
        e = ParticleEmitter_Create(s);
    }
    void TearDown() override { Particle_Init(); }
    const std::vector<CParticle>& Made() const { return ParticleSystem_Get(s)->particles; }
};

TEST_F(Emitters, region_shapes_keep_their_points_inside)
{
    struct Case {
        int shape;
        const char* what;
    } cases[] = {{PS_SHAPE_RECTANGLE, "rectangle"}, {PS_SHAPE_ELLIPSE, "ellipse"}, {PS_SHAPE_DIAMOND, "diamond"}};
    for (const Case& c : cases) {
        ParticleSystem_ClearParticles(s);
        ParticleEmitter_Region(s, e, 100, 300, 50, 150, c.shape, PS_DISTR_LINEAR);
        ParticleEmitter_Burst(s, e, t, 2000);
        ASSERT_EQ(Made().size(), 2000u) << c.what;
        int outsideEllipse = 0;
        for (const CParticle& p : Made()) {
            float u = (p.x - 100) / 200, v = (p.y - 50) / 100;
            EXPECT_TRUE(u >= 0 && u <= 1 && v >= 0 && v <= 1) << c.what;
            if (c.shape == PS_SHAPE_ELLIPSE) {
                EXPECT_LE((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5), 0.2500001);
            }
            if (c.shape == PS_SHAPE_DIAMOND) {
                EXPECT_LE(std::fabs(u - 0.5) + std::fabs(v - 0.5), 0.5000001);
            }
            if ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) > 0.25) ++outsideEllipse;
        }
        // A rectangle fills its corners: about 1 - pi/4 of the points lie outside the ellipse.
        if (c.shape == PS_SHAPE_RECTANGLE) {
            EXPECT_GT(outsideEllipse, 300);
        }
    }
}

TEST_F(Emitters, line_runs_along_the_diagonal_either_way)
{
    for (auto [x0, x1] : {std::pair{10.0f, 110.0f}, std::pair{110.0f, 10.0f}}) {
        ParticleSystem_ClearParticles(s);
        ParticleEmitter_Region(s, e, x0, x1, 20, 70, PS_SHAPE_LINE, PS_DISTR_LINEAR);
        ParticleEmitter_Burst(s, e, t, 200);
        for (const CParticle& p : Made()) {
            float u = (p.x - x0) / (x1 - x0);
            EXPECT_NEAR(p.y, 20 + 50 * u, 1e-3) << x0;
        }
    }
}

TEST_F(Emitters, negative_burst_makes_one_about_one_call_in_four)
{
    ParticleEmitter_Region(s, e, 0, 10, 0, 10, PS_SHAPE_RECTANGLE, PS_DISTR_LINEAR);
    for (int k = 0; k < 4000; ++k) ParticleEmitter_Burst(s, e, t, -4);
    EXPECT_GT(Made().size(), 850u);
    EXPECT_LT(Made().size(), 1150u);
    size_t before = Made().size();
    ParticleEmitter_Burst(s, e, t, 0);
    EXPECT_EQ(Made().size(), before);
}

TEST_F(Emitters, destroyed_slots_are_reused_lowest_first)
{
    EXPECT_EQ(ParticleEmitter_Create(s), 1);
    EXPECT_EQ(ParticleEmitter_Create(s), 2);
    ParticleEmitter_Destroy(s, 1);
    ParticleEmitter_Destroy(s, 0);
    EXPECT_FALSE(ParticleEmitter_Exists(s, 0));
    EXPECT_TRUE(ParticleEmitter_Exists(s, 2));
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    EXPECT_EQ(ParticleEmitter_Create(s), 1);
    EXPECT_EQ(ParticleEmitter_Create(s), 3);
    EXPECT_FALSE(ParticleEmitter_Exists(s, 4));
    ParticleEmitter_DestroyAll(s);
    EXPECT_FALSE(ParticleEmitter_Exists(s, 0));
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
}

TEST_F(Emitters, streams_run_on_each_update_only)
{
    ParticleSystem_AutomaticUpdate(s, false);
    ParticleEmitter_Stream(s, e, t, 3);
    ParticleEmitter_Stream(s, 40, t, 9);     // outside the slots: nothing changes
    ParticleEmitter_Stream(s + 7, e, t, 9);  // no system: the console line only
    ParticleSystem_UpdateAll();
    EXPECT_EQ(Made().size(), 0u);
    ParticleSystem_Update(s);
    EXPECT_EQ(Made().size(), 3u);
    EXPECT_EQ(Made()[0].age, 0);  // streamed particles start in the next update
    ParticleSystem_Update(s);
    EXPECT_EQ(Made().size(), 6u);
    EXPECT_EQ(Made()[0].age, 1);
    ParticleEmitter_Clear(s, e);
    ParticleSystem_Update(s);
    EXPECT_EQ(Made().size(), 6u);
}

// A burst or stream number as large as a script's number reads as (2^31 - 1) makes only what
// the system still holds, and with a missing type or a full system it makes nothing: in each
// case at once, not one try per number with a console line each.
TEST_F(Emitters, huge_bursts_and_streams_stop_at_what_the_system_holds)
{
    ParticleEmitter_Region(s, e, 0, 10, 0, 10, PS_SHAPE_ELLIPSE, PS_DISTR_LINEAR);
    const int32_t other = ParticleEmitter_Create(s);
    const struct {
        const char* what;
        int32_t type, number;
        bool stream;
        size_t total;  // particles in the system afterwards
    } cases[] = {
        {"missing type", t + 1, INT32_MAX, false, 0},
        {"burst", t, INT32_MAX, false, kParticlesPerSystemMost},
        {"burst into a full system", t, INT32_MAX, false, kParticlesPerSystemMost},
        {"stream into a full system", t, INT32_MAX, true, kParticlesPerSystemMost},
    };
    ChildResult run = RunInChild([&] {
        alarm(60);
        for (const auto& c : cases) {
            if (c.stream) {
                ParticleEmitter_Stream(s, other, c.type, c.number);
                ParticleSystem_Update(s);
            } else {
                ParticleEmitter_Burst(s, e, c.type, c.number);
            }
            printf("made %zu\n", Made().size());
        }
    });
    ASSERT_TRUE(run.exited) << (run.signal == SIGALRM ? "hang" : strsignal(run.signal));
    // (The console lines share the output.)
    std::vector<size_t> made;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);)
        if (line.rfind("made ", 0) == 0) made.push_back(std::stoul(line.substr(5)));
    ASSERT_EQ(made.size(), std::size(cases)) << run.out;
    for (size_t k = 0; k < made.size(); ++k) EXPECT_EQ(made[k], cases[k].total) << cases[k].what;
}

// Samples of each distribution on [0, 1), binned into 20 cells, against the density the
// rejection loop gives: a normal of sigma 1 cut to [-3, 3] over 6, and for the inverse form the
// two halves swapped.
TEST_F(Emitters, gaussian_samples_follow_their_densities)
{
    const int n = 20000, bins = 20;
    const int distributions[] = {PS_DISTR_GAUSSIAN, PS_DISTR_INVGAUSSIAN, PS_DISTR_LINEAR};
    std::ostringstream script;
    script << "from scipy import stats\nimport numpy as np\n"
              "edges=np.linspace(0,1,21)\n"
              // The gaussian x in [-3, 3) maps to u = (x + 3) / 6; the inverse form puts x < 0 at
              // x + 6, so u = x / 6: the two halves of the gaussian bins swap.
              "gp=np.diff(stats.norm.cdf(edges*6-3)); gp=gp/gp.sum()\n"
              "density={1: gp, 2: np.concatenate([gp[10:],gp[:10]]), 0: np.diff(edges)}\n";
    for (int distribution : distributions) {
        std::vector<int> counts(bins, 0);
        for (int k = 0; k < n; ++k) {
            float v = Particle_RandomRange(0, 1, distribution);
            ASSERT_TRUE(v >= 0 && v <= 1);
            counts[std::min(bins - 1, int(v * bins))]++;
        }
        script << "obs=np.array([";
        for (int c : counts) script << c << ",";
        script << "])\np=density[" << distribution << "]\n"
                  "print(stats.chisquare(obs,p*obs.sum())[1])\n";
    }
    std::vector<std::string> out = Python_Run(script.str());
    ASSERT_EQ(out.size(), std::size(distributions)) << "scipy missing?";
    for (size_t k = 0; k < out.size(); ++k) EXPECT_GT(std::stod(out[k]), 0.001) << "distribution " << distributions[k];
}

// The inverse gaussian on a rectangle: one coordinate goes uniform, so the points lie along
// the edges of the box, not crowded into its corners or its middle.
TEST_F(Emitters, inverse_gaussian_points_gather_along_the_edges)
{
    ParticleEmitter_Region(s, e, 0, 100, 0, 100, PS_SHAPE_RECTANGLE, PS_DISTR_INVGAUSSIAN);
    ParticleEmitter_Burst(s, e, t, 4000);
    int nearEdge = 0, middle = 0;
    for (const CParticle& p : Made()) {
        bool edge = p.x < 15 || p.x > 85 || p.y < 15 || p.y > 85;
        nearEdge += edge;
        middle += p.x > 35 && p.x < 65 && p.y > 35 && p.y < 65;
    }
    EXPECT_GT(nearEdge, 2800);
    EXPECT_LT(middle, 120);
}

}  // namespace
