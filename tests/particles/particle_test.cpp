// Particle types and systems without a device: the order of random numbers at creation, the
// update worked out in float32 by numpy, life, death and step spawning, and destroyed types.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <sstream>
#include "assets/effects.h"
#include "assets/particles.h"
#include "core/console.h"
#include "core/random.h"
#include "graphics/colour.h"
#include "script/errors.h"
#include "support/python_oracle.h"

namespace {

struct Particles : ::testing::Test {
    static inline std::vector<std::string> errors;
    void SetUp() override
    {
        Particle_Init();
        Random_Seed(12345);
        errors.clear();
        Error_SetTrap([](const char* text) { errors.emplace_back(text); });
    }
    void TearDown() override
    {
        Error_SetTrap(nullptr);
        Particle_Init();
    }
    // A system with one particle of a type whose ranges are empty (no random numbers but the seed).
    static CParticle& One(int32_t system, int32_t type, float x = 0, float y = 0)
    {
        ParticleSystem_CreateParticles(system, x, y, type, 1);
        return ParticleSystem_Get(system)->particles.back();
    }
};

// Steps the generator n times from a copy of the state and gives the next value.
uint32_t NextAfter(RandomState state, int n)
{
    RandomState saved = g_Random;
    g_Random = state;
    for (int k = 0; k < n; ++k) Random_Next();
    uint32_t next = Random_Next();
    g_Random = saved;
    return next;
}

TEST_F(Particles, creation_draws_exactly_the_listed_random_numbers)
{
    struct Case {
        const char* what;
        bool ranges, randomFrame;
        int colourMode;
        int perParticle;
    } cases[] = {
        // speed, direction, orientation, life, size, frame, seed
        {"every range, random frame", true, true, 0, 7},
        {"empty ranges draw nothing", false, false, 0, 1},
        {"empty ranges with a random frame", false, true, 0, 2},
        {"RGB ranges add three", true, false, 3, 9},
        {"HSV ranges add three", true, false, 4, 9},
        {"mix adds one", true, false, 5, 7},
        {"two colours add none", true, false, 1, 6},
    };
    for (const Case& c : cases) {
        Particle_Init();
        int32_t s = ParticleSystem_Create(), t = ParticleType_Create();
        if (c.ranges) {
            ParticleType_Speed(t, 1, 2, 0, 0);
            ParticleType_Direction(t, 0, 360, 0, 0);
            ParticleType_Orientation(t, 10, 20, 0, 0, false);
            ParticleType_Life(t, 10, 20);
            ParticleType_Size(t, 0.5f, 1, 0, 0);
        } else {
            ParticleType_Speed(t, 3, 2, 0, 0);  // max below min is empty too
            ParticleType_Life(t, 30, 30);
        }
        ParticleType_Sprite(t, -1, true, false, c.randomFrame);
        if (c.colourMode == 1) ParticleType_Colour2(t, 0xFF, 0xFF00);
        if (c.colourMode == 3) ParticleType_ColourRGB(t, 0, 255, 10, 20, 30, 40);
        if (c.colourMode == 4) ParticleType_ColourHSV(t, 0, 255, 10, 20, 30, 40);
        if (c.colourMode == 5) ParticleType_ColourMix(t, 0xFF, 0xFF00);
        RandomState before = g_Random;
        ParticleSystem_CreateParticles(s, 5, 6, t, 4);
        EXPECT_EQ(Random_Next(), NextAfter(before, 4 * c.perParticle)) << c.what;
        EXPECT_EQ(ParticleSystem_ParticleCount(s), 4) << c.what;
        if (!c.ranges) {
            const CParticle& p = ParticleSystem_Get(s)->particles[0];
            EXPECT_EQ(p.speed, 3.0f);  // min when the range is empty
            EXPECT_EQ(p.life, 30);
        }
    }
}

TEST_F(Particles, ranges_map_the_draws_in_order)
{
    int32_t s = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_Speed(t, 1, 3, 0, 0);
    ParticleType_Life(t, 10, 20);
    ParticleType_Size(t, 2, 4, 0, 0);
    ParticleType_Sprite(t, -1, true, false, true);
    RandomState before = g_Random;
    const CParticle& p = One(s, t);
    g_Random = before;
    double r1 = Random_Real(1), r2 = Random_Real(1), r3 = Random_Real(1);
    uint32_t frame = Random_Int(10000), seed = Random_Int(100000);
    EXPECT_EQ(p.speed, float(1.0 + r1 * 2.0));
    EXPECT_EQ(p.life, int32_t(float(10.0 + r2 * 10.0)));
    EXPECT_EQ(p.size, float(2.0 + r3 * 2.0));
    EXPECT_EQ(p.startFrame, int32_t(frame));
    EXPECT_EQ(p.wiggleSeed, int32_t(seed));
    EXPECT_EQ(p.colour, 0xFFFFFFu);
    EXPECT_EQ(p.alpha, 1.0f);
}

// One particle per case, its fields set directly, one update; numpy works out the same step
// in float32.
TEST_F(Particles, motion_and_appearance_match_float32_by_hand)
{
    struct Case {
        float speed, direction, orientation, size;
        float speedInc, dirInc, oriInc, sizeInc, gravity, gravityDir, dirWiggle, speedWiggle;
        int age, life, seed;
    };
    const Case cases[] = {
        {3, 30, 0, 1, 0, 0, 0, 0, 0, 270, 0, 0, 0, 100, 0},            // plain motion
        {3, 30, 10, 1, 0.5f, 2, 3, 0.25f, 0, 270, 0, 0, 5, 100, 7},     // increments
        {1, 45, 0, 0.1f, -2, 0, 0, -1, 0, 270, 0, 0, 0, 100, 0},        // speed and size clamp at 0
        {2, 0, 0, 1, 0, 0, 0, 0, 0.5f, 270, 0, 0, 3, 100, 11},          // gravity down
        {4, 200, 0, 1, 0, 0, 0, 0, 1.5f, 45, 0, 0, 3, 100, 11},         // gravity, second half-turn
        {1, 180, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 100, 0},              // vx exactly 0, vy > 0: 270
        {1, 360, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 100, 0},             // vx exactly 0, vy < 0: 90
        {1, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 100, 0},               // no motion: keeps 0
        {0, 123, 0, 1, 0, 0, 0, 0, -1, 180, 0, 0, 0, 100, 0},           // no motion, 123 kept
        {2, 10, 0, 1, 0, 0, 0, 0, 0, 270, 30, 1.5f, 7, 100, 12345},     // both wiggles
        {2, 10, 0, 1, 0, 0, 0, 0, 0, 270, 30, 1.5f, 19, 100, 99999},    // wiggles, other phase
        {5, 350, 0, 1, 0, 20, 0, 0, 0.25f, 90, 0, 0, 0, 100, 3},        // turned past 360
        {100, 12345.6f, 0, 1, 0, 0, 0, 0, 0, 270, 0, 0, 0, 100, 0},   // many turns, unreduced
    };
    std::ostringstream script;
    script << "import numpy as np\nf=np.float32\nimport math\n"
              "def tri(m): return (f(4)-m if m>f(2) else m)-f(1)\n"
              "pi=f(3.14159265)\n";
    script << "cases=[\n";
    for (const Case& c : cases)
        script << "(" << c.speed << "," << c.direction << "," << c.orientation << "," << c.size << "," << c.speedInc
               << "," << c.dirInc << "," << c.oriInc << "," << c.sizeInc << "," << c.gravity << "," << c.gravityDir
               << "," << c.dirWiggle << "," << c.speedWiggle << "," << c.age << "," << c.life << "," << c.seed << "),\n";
    script << "]\n"
              "for (sp,di,ori,sz,si,dinc,oi,szi,g,gd,dw,sw,age,life,seed) in cases:\n"
              "  sp,di,ori,sz,si,dinc,oi,szi,g,gd,dw,sw=[f(v) for v in (sp,di,ori,sz,si,dinc,oi,szi,g,gd,dw,sw)]\n"
              "  age+=1\n"
              "  x=f(0); y=f(0)\n"
              "  sp=f(sp+si)\n"
              "  if sp<0: sp=f(0)\n"
              "  di=f(di+dinc); ori=f(ori+oi)\n"
              "  if g!=0:\n"
              "    d=f(f(di*pi)/f(180)); e=f(f(gd*pi)/f(180))\n"
              "    vx=f(f(sp*np.cos(d))+f(g*np.cos(e))); vy=f(f(-sp*np.sin(d))-f(g*np.sin(e)))\n"
              "    if vx==0:\n"
              "      if vy>0: di=f(270)\n"
              "      elif vy<0: di=f(90)\n"
              "    else:\n"
              "      c=f(f(np.arctan2(vy,vx)*f(180))/pi)\n"
              "      di=f(-c) if c<=0 else f(f(360)-c)\n"
              "    di=f(di-f(f(360)*np.floor(f(di/f(360)))))\n"
              "    sp=f(np.sqrt(f(f(vx*vx)+f(vy*vy))))\n"
              "  w1=tri(f(f((age+3*seed)%24)/f(6))); w2=tri(f(f((age+4*seed)%20)/f(5)))\n"
              "  a=f(f(f(di+f(dw*w1))*pi)/f(180)); v=f(sp+f(sw*w2))\n"
              "  x=f(x+f(np.cos(a)*v)); y=f(y-f(np.sin(a)*v))\n"
              "  sz=f(sz+szi)\n"
              "  if sz<0: sz=f(0)\n"
              "  print('%r %r %r %r %r %r' % (float(x),float(y),float(sp),float(di),float(ori),float(sz)))\n";
    std::vector<std::string> expected = Python_Run(script.str());
    ASSERT_EQ(expected.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        Particle_Init();
        int32_t s = ParticleSystem_Create(), t = ParticleType_Create();
        ParticleType_Life(t, c.life, c.life);
        ParticleType_Speed(t, c.speed, c.speed, c.speedInc, c.speedWiggle);
        ParticleType_Direction(t, c.direction, c.direction, c.dirInc, c.dirWiggle);
        ParticleType_Orientation(t, c.orientation, c.orientation, c.oriInc, 0, false);
        ParticleType_Size(t, c.size, c.size, c.sizeInc, 0);
        ParticleType_Gravity(t, c.gravity, c.gravityDir);
        CParticle& p = One(s, t);
        p.age = c.age;
        p.wiggleSeed = c.seed;
        ParticleSystem_Update(s);
        const CParticle& q = ParticleSystem_Get(s)->particles.at(0);
        std::istringstream in(expected[k]);
        double x, y, speed, direction, orientation, size;
        in >> x >> y >> speed >> direction >> orientation >> size;
        // numpy's float32 sin and cos may differ from the C library's in the last place.
        auto near = [](double want) { return 4e-6 * std::max(1.0, std::fabs(want)); };
        EXPECT_NEAR(q.x, x, near(x)) << "case " << k;
        EXPECT_NEAR(q.y, y, near(y)) << "case " << k;
        EXPECT_NEAR(q.speed, speed, near(speed)) << "case " << k;
        EXPECT_NEAR(q.direction, direction, near(direction)) << "case " << k;
        EXPECT_EQ(q.orientation, float(orientation)) << "case " << k;
        EXPECT_EQ(q.size, float(size)) << "case " << k;
    }
}

TEST_F(Particles, gravity_edge_directions_by_hand)
{
    struct Case {
        float speed, direction, gravity, gravityDir, want;
    } cases[] = {
        {1, 180, 1, 0, 270},   // vx = -1 + 1, vy = sin(pi) > 0
        {1, 360, -1, 0, 90},   // vx = 1 - 1, vy = -sin(2 pi) < 0
        {1, 0, -1, 0, 0},      // both 0: the direction is kept
        {0, 0, 2, 270, 270},   // falling from rest
        {0, 0, 2, 90, 90},     // rising from rest
    };
    for (const Case& c : cases) {
        Particle_Init();
        int32_t s = ParticleSystem_Create(), t = ParticleType_Create();
        ParticleType_Speed(t, c.speed, c.speed, 0, 0);
        ParticleType_Direction(t, c.direction, c.direction, 0, 0);
        ParticleType_Gravity(t, c.gravity, c.gravityDir);
        One(s, t);
        ParticleSystem_Update(s);
        EXPECT_NEAR(ParticleSystem_Get(s)->particles[0].direction, c.want, 1e-3) << c.direction << " " << c.gravityDir;
    }
}

TEST_F(Particles, alpha_runs_through_three_points_and_colours_through_the_life)
{
    int32_t s = ParticleSystem_Create();
    int32_t a = ParticleType_Create(), two = ParticleType_Create(), three = ParticleType_Create();
    ParticleType_Life(a, 10, 10);
    ParticleType_Alpha3(a, 1, 0.5f, 0.25f);
    ParticleType_Life(two, 10, 10);
    ParticleType_Colour2(two, 0x0000FF, 0xFF0000);
    ParticleType_Life(three, 10, 10);
    ParticleType_Colour3(three, 0x000000, 0x0000FF, 0x00FF00);
    One(s, a);
    One(s, two);
    One(s, three);
    // Alpha: t = 2 age / life, 1 -> 0.5 over the first half, 0.5 -> 0.25 over the second.
    // Colours: two colours at t = age / life; three at 2 age / life, colours 2 and 3 from t = 1.
    struct Row {
        int age;
        float alpha;
        uint32_t twoA, twoB;
        float twoT;
        uint32_t threeA, threeB;
        float threeT;
    } rows[] = {
        {1, 0.9f, 0x0000FF, 0xFF0000, 0.1f, 0x000000, 0x0000FF, 0.2f},
        {2, 0.8f, 0x0000FF, 0xFF0000, 0.2f, 0x000000, 0x0000FF, 0.4f},
        {5, 0.5f, 0x0000FF, 0xFF0000, 0.5f, 0x0000FF, 0x00FF00, 0.0f},
        {6, 0.45f, 0x0000FF, 0xFF0000, 0.6f, 0x0000FF, 0x00FF00, 0.2f},
        {9, 0.3f, 0x0000FF, 0xFF0000, 0.9f, 0x0000FF, 0x00FF00, 0.8f},
    };
    int age = 0;
    for (const Row& r : rows) {
        while (age < r.age) {
            ParticleSystem_Update(s);
            ++age;
        }
        const auto& ps = ParticleSystem_Get(s)->particles;
        ASSERT_EQ(ps.size(), 3u);
        EXPECT_EQ(ps[0].age, r.age);
        EXPECT_NEAR(ps[0].alpha, r.alpha, 1e-6) << r.age;
        EXPECT_EQ(ps[1].colour, Colour_Merge(r.twoA, r.twoB, r.twoT)) << r.age;
        EXPECT_EQ(ps[2].colour, Colour_Merge(r.threeA, r.threeB, r.threeT)) << r.age;
    }
    // By hand: at age 1 red is 255 x 0.9 = 229.49999 -> 229, blue 25.5000004 -> 26.
    EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 0.1f), 0x1A00E5u);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 0);  // age 10 reached the life
}

TEST_F(Particles, death_and_step_spawning_with_positive_and_negative_numbers)
{
    int32_t s = ParticleSystem_Create();
    int32_t parent = ParticleType_Create(), child = ParticleType_Create(), never = ParticleType_Create();
    ParticleType_Life(parent, 2, 2);
    ParticleType_Life(child, 50, 50);
    ParticleType_Life(never, 50, 50);
    ParticleType_Death(parent, 3, child);
    ParticleType_Step(parent, 2, child);
    One(s, parent);
    ParticleSystem_Update(s);  // age 1: two step particles (which age in the same pass)
    auto& ps = ParticleSystem_Get(s)->particles;
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[1].type, child);
    EXPECT_EQ(ps[1].age, 1);
    ParticleSystem_Update(s);  // age 2: dies with three, no step particles
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 5);
    EXPECT_EQ(ParticleSystem_Get(s)->particles[0].type, child);

    // Negative numbers: one particle with the chance 1 in |n|, over many parents.
    Particle_Init();
    s = ParticleSystem_Create();
    parent = ParticleType_Create();
    child = ParticleType_Create();
    ParticleType_Life(parent, 1, 1);
    ParticleType_Life(child, 100, 100);
    ParticleType_Death(parent, -4, child);
    ParticleSystem_CreateParticles(s, 0, 0, parent, 4000);
    ParticleSystem_Update(s);
    int made = ParticleSystem_ParticleCount(s);
    EXPECT_GT(made, 850);
    EXPECT_LT(made, 1150);
    // Death may make the dying particle's own type.
    Particle_Init();
    s = ParticleSystem_Create();
    parent = ParticleType_Create();
    ParticleType_Life(parent, 1, 1);
    ParticleType_Death(parent, 2, parent);
    One(s, parent);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 0);  // the two made also die in the same pass
    EXPECT_TRUE(errors.empty());
}

TEST_F(Particles, self_spawn_reports_once_per_step_and_makes_nothing)
{
    int32_t s = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_Life(t, 5, 5);
    ParticleType_Step(t, 3, t);
    One(s, t);
    for (int step = 1; step <= 3; ++step) {
        ParticleSystem_Update(s);
        EXPECT_EQ(errors.size(), size_t(step));
        EXPECT_EQ(ParticleSystem_ParticleCount(s), 1);
    }
    EXPECT_NE(errors[0].find("Error: a particle cannot spawn another of the same type"), std::string::npos);
}

TEST_F(Particles, destroyed_type_leaves_particles_that_age_without_moving)
{
    int32_t s = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_Life(t, 3, 3);
    ParticleType_Speed(t, 5, 5, 0, 0);
    ParticleType_Size(t, 1, 1, 1, 0);
    One(s, t, 10, 20);
    ParticleType_Destroy(t);
    ParticleSystem_Update(s);
    const CParticle& p = ParticleSystem_Get(s)->particles.at(0);
    EXPECT_EQ(p.age, 1);
    EXPECT_EQ(p.x, 10.0f);
    EXPECT_EQ(p.size, 1.0f);
    ParticleSystem_Update(s);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 0);
}

TEST_F(Particles, tables_reuse_the_lowest_free_slot_and_clear_keeps_additive)
{
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 2);
    ParticleType_Destroy(1);
    EXPECT_FALSE(ParticleType_Exists(1));
    EXPECT_EQ(ParticleType_Create(), 1);
    ParticleType_Blend(2, true);
    ParticleType_ColourHSV(2, 1, 2, 3, 4, 5, 6);
    ParticleType_Life(2, 7, 8);
    ParticleType_Clear(2);
    const CParticleType* t = ParticleType_Get(2);
    EXPECT_TRUE(t->additive);
    EXPECT_EQ(t->lifeMin, 100);
    EXPECT_EQ(t->colourMode, 0);
    EXPECT_EQ(t->colour[0], 0xFFFFFF);
    EXPECT_EQ(t->colour[3], 4);  // words 4..6 keep their values
    EXPECT_EQ(t->colour[5], 6);
    EXPECT_EQ(ParticleSystem_Create(), 0);
    ParticleSystem_Destroy(0);
    EXPECT_EQ(ParticleSystem_ParticleCount(0), 0);
    EXPECT_EQ(ParticleEmitter_Create(0), -1);
    // Invalid indices do nothing.
    ParticleType_Life(-1, 1, 1);
    ParticleType_Life(99, 1, 1);
    ParticleSystem_Update(5);
    EXPECT_FALSE(ParticleSystem_Exists(-3));
}

// A system holds at most kParticlesPerSystemMost particles: a count past what still fits (2^31,
// the most a script's number reads as) makes only as many as fit, with a console line, instead
// of asking for 128 GB; once full, further creations make none.
TEST_F(Particles, a_system_holds_at_most_its_limit_of_particles)
{
    const int32_t system = ParticleSystem_Create();
    const int32_t type = ParticleType_Create();
    const struct {
        int32_t count;
        size_t total;   // particles in the system afterwards
    } cases[] = {
        {1000, 1000},
        {INT32_MAX, kParticlesPerSystemMost},
        {1, kParticlesPerSystemMost},
        {INT32_MAX, kParticlesPerSystemMost},
    };
    for (const auto& c : cases) {
        ParticleSystem_CreateParticles(system, 0, 0, type, c.count);
        EXPECT_EQ(size_t(ParticleSystem_ParticleCount(system)), c.total) << c.count;
    }
    ParticleSystem_ClearParticles(system);
    ParticleSystem_CreateParticlesColour(system, 0, 0, type, 0xFF, INT32_MAX);
    EXPECT_EQ(size_t(ParticleSystem_ParticleCount(system)), kParticlesPerSystemMost);
    EXPECT_EQ(ParticleSystem_Get(system)->particles.back().colour, 0xFFu);
}

// A full system refuses what its particles would spawn with one console line an update, not one
// for each of its million particles (each line also opens the log file). The cycle fills the
// system from one particle in its first update.
TEST_F(Particles, a_full_system_refuses_spawns_with_one_line_an_update)
{
    static int refusals;
    Console_SetCapture([](const char* text) { refusals += strstr(text, "too many particles") != nullptr; });
    const struct {
        const char* what;
        int32_t life, stepNumber, deathNumber;
        bool cycle;      // the child's step spawns the parent
        int32_t start;   // parent particles made before the first update
        size_t after;    // particles after the second update
    } cases[] = {
        {"step", 100, 1, 0, false, INT32_MAX, kParticlesPerSystemMost},
        {"step by chance", 100, -1, 0, false, INT32_MAX, kParticlesPerSystemMost},
        {"death", 2, 0, 1, false, INT32_MAX, 0},
        {"step cycle", 100, 1, 0, true, 1, kParticlesPerSystemMost},
    };
    for (const auto& c : cases) {
        Particle_Init();
        const int32_t s = ParticleSystem_Create(), parent = ParticleType_Create(), child = ParticleType_Create();
        ParticleType_Life(parent, c.life, c.life);
        ParticleType_Step(parent, c.stepNumber, child);
        ParticleType_Death(parent, c.deathNumber, child);
        if (c.cycle) ParticleType_Step(child, 1, parent);
        ParticleSystem_CreateParticles(s, 0, 0, parent, c.start);
        ParticleSystem_Update(s);
        refusals = 0;
        ParticleSystem_Update(s);
        EXPECT_LE(refusals, 1) << c.what;
        EXPECT_EQ(size_t(ParticleSystem_ParticleCount(s)), c.after) << c.what;
    }
    Console_SetCapture(nullptr);
}

TEST_F(Particles, automatic_update_and_depth_queries)
{
    int32_t a = ParticleSystem_Create(), b = ParticleSystem_Create(), c = ParticleSystem_Create();
    int32_t t = ParticleType_Create();
    ParticleSystem_Depth(a, 10);
    ParticleSystem_Depth(b, -5);
    ParticleSystem_Depth(c, 50);
    ParticleSystem_AutomaticDraw(c, false);
    ParticleSystem_AutomaticUpdate(b, false);
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), 10.0f);
    EXPECT_EQ(ParticleSystem_GetNextDepth(10), -5.0f);
    EXPECT_EQ(ParticleSystem_GetNextDepth(-5), kParticleNoDepth);
    One(a, t);
    One(b, t);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_Get(a)->particles[0].age, 1);
    EXPECT_EQ(ParticleSystem_Get(b)->particles[0].age, 0);
}

}  // namespace
