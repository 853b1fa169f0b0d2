// The particle solver on a bare Box2D world: free motion against its stated formula, scenes
// whose invariants must hold, the behaviour flags, and the index bookkeeping of removals,
// groups and joins.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include "physics/particles/particle_system.h"
#include "support/child_process.h"

namespace {

// Both solvers advance by this one step and the hand-written formula below uses it too, so 60
// calls to Step(1) make one simulated second.
constexpr float kDt = 1.0f / 60.0f;

// A Box2D world with a particle system stepped beside it. The world is declared first because the
// system takes its address, and members are destroyed in reverse order, so the system goes before
// the world it points to. Gravity is +10 in y, so y grows downward: the top of a box is its
// smallest y, and a particle above a floor has the smaller y.
struct Scene {
    b2World world{b2Vec2(0, 10)};
    ParticleSystem particles{&world};

    Scene(float radius = 0.05f) { particles.SetRadius(radius); }
    void Step(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            // Bodies move first, so the particles meet them where they stand at the end of this
            // step.
            world.Step(kDt, 8, 3);
            particles.Step(kDt);
        }
    }
    // Takes the centre and half sizes, not full sizes. A default b2BodyDef is static, so the body
    // stays put and density 0 is enough.
    b2Body* StaticBox(float cx, float cy, float hw, float hh)
    {
        b2BodyDef def;
        def.position.Set(cx, cy);
        b2Body* body = world.CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(hw, hh);
        body->CreateFixture(&box, 0);
        return body;
    }
    // A closed box of four static walls around [x0, x1] x [y0, y1].
    void ClosedBox(float x0, float y0, float x1, float y1, float t = 0.2f)
    {
        // The walls lie outside the box with their inner faces on its edges, and are lengthened by
        // 2 * t at each end so that they overlap at the corners. For (0, 0, 4, 3) with t = 0.2 the
        // floor is centred at (2, 3.2) with half sizes 2.4 and 0.2: its upper face is at y = 3 and
        // it runs from x = -0.4 to 4.4, leaving no corner gap.
        StaticBox((x0 + x1) / 2, y1 + t, (x1 - x0) / 2 + 2 * t, t);
        StaticBox((x0 + x1) / 2, y0 - t, (x1 - x0) / 2 + 2 * t, t);
        StaticBox(x0 - t, (y0 + y1) / 2, t, (y1 - y0) / 2 + 2 * t);
        StaticBox(x1 + t, (y0 + y1) / 2, t, (y1 - y0) / 2 + 2 * t);
    }
    ParticleGroup* BoxGroup(uint32_t flags, uint32_t groupFlags, b2Vec2 centre, float hw, float hh, b2Vec2 velocity = {0, 0},
                            int32_t userData = 0)
    {
        b2PolygonShape box;
        box.SetAsBox(hw, hh);
        ParticleGroupDef def;
        def.flags = flags;
        def.groupFlags = groupFlags;
        def.position = centre;
        def.linearVelocity = velocity;
        // The definition holds only a pointer to this local box, which is gone once the helper
        // returns.
        def.shape = &box;
        def.userData = userData;
        return particles.CreateGroup(def);
    }
    // Reads the group as the index range first to first + count, so it depends on groups staying
    // contiguous. One mass serves for every particle, so the velocities can be summed first and
    // scaled once.
    b2Vec2 Momentum(const ParticleGroup* g) const
    {
        b2Vec2 sum(0, 0);
        for (int32_t i = g->first; i < g->first + g->count; ++i) sum += particles.Velocities()[i];
        return particles.ParticleMass() * sum;
    }
};

// A lone particle follows the sub-step sequence exactly: v += g dt, v *= 1 / (1 + dt d), x += v dt
// (large particles, so that the speed limit of a diameter per step is never reached).
TEST(ParticleSolver, a_lone_particle_follows_the_stated_sequence)
{
    for (float damping : {0.0f, 0.5f, 2.0f}) {
        // With damping 0, vy reaches -4 + 10 * 2 = 16 after 120 steps, about 0.27 per step. That
        // is well under the diameter of 1 here, but would pass the diameter of 0.1 that the
        // default radius gives.
        Scene s(0.5f);
        s.particles.damping = damping;
        s.particles.CreateParticle(0, b2Vec2(1, 2), b2Vec2(3, -4), ParticleColour{}, 0);
        double x = 1, y = 2, vx = 3, vy = -4;
        for (int step = 0; step < 120; ++step) {
            s.Step();
            // The order matters: the position uses the velocity already changed by gravity and
            // damping. First step with damping 0.5: vy = -4 + 0.1667 = -3.8333, divided by 1.00833
            // gives -3.8017, so y = 2 - 0.0634 = 1.9366. The model runs in double, so the
            // tolerance covers the solver's single precision rounding.
            vy += 10.0 * kDt;
            vx /= 1.0 + kDt * damping;
            vy /= 1.0 + kDt * damping;
            x += vx * kDt;
            y += vy * kDt;
            ASSERT_NEAR(s.particles.Positions()[0].x, x, 1e-3) << "damping " << damping << " step " << step;
            ASSERT_NEAR(s.particles.Positions()[0].y, y, 1e-3) << "damping " << damping << " step " << step;
            ASSERT_NEAR(s.particles.Velocities()[0].y, vy, 1e-3);
        }
    }
    // Gravity scale 0 and damping 0: straight lines.
    Scene s;
    s.particles.gravityScale = 0;
    s.particles.damping = 0;
    s.particles.CreateParticle(0, b2Vec2(0, 0), b2Vec2(1, 1), ParticleColour{}, 0);
    // One second at velocity (1, 1) ends at (1, 1). Each step covers 1/60, below the default
    // diameter of 0.1.
    s.Step(60);
    EXPECT_NEAR(s.particles.Positions()[0].x, 1.0f, 1e-4);
    EXPECT_NEAR(s.particles.Positions()[0].y, 1.0f, 1e-4);
}

TEST(ParticleSolver, wall_particles_never_move_and_hold_water)
{
    Scene s;
    // A cup of wall particles: a floor and two sides.
    s.BoxGroup(PARTICLE_WALL, 0, b2Vec2(0, 2), 1, 0.1f);
    s.BoxGroup(PARTICLE_WALL, 0, b2Vec2(-1, 1.2f), 0.1f, 0.8f);
    s.BoxGroup(PARTICLE_WALL, 0, b2Vec2(1, 1.2f), 0.1f, 0.8f);
    // Counted before the water is added, so indexes below this are wall and the rest are water.
    // Nothing is removed in this test, so the split holds to the end.
    const int32_t walls = s.particles.Count();
    s.BoxGroup(PARTICLE_WATER, 0, b2Vec2(0, 1.3f), 0.5f, 0.5f);
    // A copy, because Positions() points into the live array that stepping rewrites.
    std::vector<b2Vec2> before(s.particles.Positions(), s.particles.Positions() + walls);
    s.Step(240);
    for (int32_t i = 0; i < walls; ++i) {
        // Compared exactly, not within a tolerance: even a rounding-sized drift of a wall particle
        // fails.
        EXPECT_EQ(s.particles.Positions()[i].x, before[size_t(i)].x);
        EXPECT_EQ(s.particles.Positions()[i].y, before[size_t(i)].y);
    }
    // The water rests in the cup: nothing went through its floor or sides.
    for (int32_t i = walls; i < s.particles.Count(); ++i) {
        const b2Vec2 p = s.particles.Positions()[i];
        // The limits are the centre lines of the wall blocks, not their inner faces. The floor
        // block spans y = 1.9 to 2.1 and the side blocks are 0.2 wide around x = -1 and x = 1.
        EXPECT_TRUE(p.y < 2.0f && std::fabs(p.x) < 1.0f) << i << " at (" << p.x << ", " << p.y << ")";
    }
}

TEST(ParticleSolver, a_dam_break_stays_inside_a_closed_box)
{
    Scene s;
    s.ClosedBox(0, 0, 4, 3);
    s.BoxGroup(PARTICLE_WATER, 0, b2Vec2(0.6f, 2.0f), 0.5f, 0.9f);
    // Guards against an empty or tiny group, with which the loops below would pass without testing
    // much.
    ASSERT_GT(s.particles.Count(), 300);
    for (int step = 0; step < 600; ++step) {
        s.Step();
        for (int32_t i = 0; i < s.particles.Count(); ++i) {
            const b2Vec2 p = s.particles.Positions()[i];
            // Checked after every step, so a failure names the first step at which a particle
            // centre got out.
            ASSERT_TRUE(p.x > 0 && p.x < 4 && p.y > 0 && p.y < 3) << "particle " << i << " at (" << p.x << ", " << p.y
                                                                  << ") step " << step;
        }
    }
    // The water has spread along the floor.
    float right = 0;
    for (int32_t i = 0; i < s.particles.Count(); ++i) right = std::max(right, s.particles.Positions()[i].x);
    // The block starts between x = 0.1 and 1.1, so passing 2 takes real flow along the floor.
    EXPECT_GT(right, 2.0f);
}

TEST(ParticleSolver, colliding_groups_conserve_momentum)
{
    Scene s;
    // Without gravity or damping, and with no bodies in the scene, only forces between particles
    // act, and those must cancel in the sum.
    s.world.SetGravity(b2Vec2(0, 0));
    s.particles.damping = 0;
    ParticleGroup* a = s.BoxGroup(PARTICLE_WATER, 0, b2Vec2(-0.6f, 0), 0.3f, 0.3f, b2Vec2(2, 0));
    // The facing edges start 0.6 apart and close at 3 per second, so the groups meet after about
    // 0.2 s, or 12 steps of the 90. The 0.05 offset in y makes the hit slightly off centre, so the
    // y sum is tested as well.
    ParticleGroup* b = s.BoxGroup(PARTICLE_WATER, 0, b2Vec2(0.6f, 0.05f), 0.3f, 0.3f, b2Vec2(-1, 0));
    const b2Vec2 before = s.Momentum(a) + s.Momentum(b);
    s.Step(90);
    const b2Vec2 after = s.Momentum(a) + s.Momentum(b);
    // The mass of both groups times the faster starting speed, 2. The tolerance is one percent of
    // that, so it grows with the particle count.
    const float scale = s.particles.ParticleMass() * float(a->count + b->count) * 2;
    EXPECT_NEAR(after.x, before.x, 0.01f * scale);
    EXPECT_NEAR(after.y, before.y, 0.01f * scale);
}

TEST(ParticleSolver, particles_falling_on_a_box_rest_on_its_top)
{
    Scene s;
    s.StaticBox(0, 3, 2, 0.5f);  // top at y = 2.5
    s.BoxGroup(PARTICLE_WATER, 0, b2Vec2(0, 1.8f), 0.2f, 0.2f);
    s.Step(240);
    const float r = s.particles.Radius();
    for (int32_t i = 0; i < s.particles.Count(); ++i) {
        const b2Vec2 p = s.particles.Positions()[i];
        if (std::fabs(p.x) > 1.9f) continue;  // ran off the edge
        // Smaller y is higher, so this says the particle centre is above the top face.
        EXPECT_LT(p.y, 2.5f) << i;
        EXPECT_LT(std::fabs(s.particles.Velocities()[i].y), 0.5f) << i;
    }
    // The lowest layer touches the top within one radius.
    float lowest = 0;
    for (int32_t i = 0; i < s.particles.Count(); ++i) lowest = std::max(lowest, s.particles.Positions()[i].y);
    EXPECT_GT(lowest, 2.5f - 2 * r);
}

TEST(ParticleSolver, a_stream_pushes_a_dynamic_body_its_way)
{
    Scene s;
    s.world.SetGravity(b2Vec2(0, 0));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(1, 0);
    b2Body* body = s.world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.2f, 0.5f);
    // The density must not be 0 here: it gives the 0.4 x 1 box a mass of 0.4, which sets how much
    // the water can speed it up.
    body->CreateFixture(&box, 1.0f);
    // The water's front is at x = 0.4 and the body's near face at 0.8, so at speed 4 they meet
    // after about 0.1 s. The stream is 0.6 high against a face of 1, both centred on y = 0, so the
    // push should be mostly along x.
    s.BoxGroup(PARTICLE_WATER, 0, b2Vec2(0, 0), 0.4f, 0.3f, b2Vec2(4, 0));
    s.Step(60);
    EXPECT_GT(body->GetLinearVelocity().x, 0.05f);
    EXPECT_LT(std::fabs(body->GetLinearVelocity().y), body->GetLinearVelocity().x);
}

// The right edge of the water after some time: how far it has spread.
float FrontAfter(uint32_t flags, int steps)
{
    Scene s;
    // The floor's top is at y = 2, exactly where the water block ends, so the column starts to
    // collapse at once instead of falling first.
    s.StaticBox(2, 2.2f, 4, 0.2f);
    s.BoxGroup(flags, 0, b2Vec2(0.3f, 1.5f), 0.3f, 0.5f);
    s.Step(steps);
    float front = 0;
    for (int32_t i = 0; i < s.particles.Count(); ++i) front = std::max(front, s.particles.Positions()[i].x);
    return front;
}

TEST(ParticleFlags, viscous_water_spreads_slower)
{
    // Both runs start from the same block, so the flags are the only difference. The 0.05 margin,
    // one particle radius, keeps a trivial difference from passing.
    EXPECT_LT(FrontAfter(PARTICLE_VISCOUS, 90), FrontAfter(PARTICLE_WATER, 90) - 0.05f);
}

TEST(ParticleFlags, powder_piles_with_a_slope_where_water_spreads_flat)
{
    // Runs one column, 0.5 wide and 1.6 high, on a floor at y = 2 and returns the height at its
    // middle and its full width after four seconds.
    auto heights = [](uint32_t flags) {
        Scene s;
        s.StaticBox(0, 2.2f, 4, 0.2f);
        s.BoxGroup(flags, 0, b2Vec2(0, 1.2f), 0.25f, 0.8f);
        s.Step(240);
        // Height of the pile at its middle and a third of the way out.
        float left = 1e9f, right = -1e9f;
        for (int32_t i = 0; i < s.particles.Count(); ++i) {
            left = std::min(left, s.particles.Positions()[i].x);
            right = std::max(right, s.particles.Positions()[i].x);
        }
        // Finds the smallest y within 0.08 of x and turns it into a height above the floor.
        // Starting from the floor itself gives 0 where no particle is near; a top particle at y =
        // 1.7 gives 0.3.
        auto topNear = [&](float x) {
            float top = 2.0f;
            for (int32_t i = 0; i < s.particles.Count(); ++i)
                if (std::fabs(s.particles.Positions()[i].x - x) < 0.08f) top = std::min(top, s.particles.Positions()[i].y);
            return 2.0f - top;
        };
        return std::make_pair(topNear(0), right - left);
    };
    auto [powderHeight, powderWidth] = heights(PARTICLE_POWDER);
    auto [waterHeight, waterWidth] = heights(PARTICLE_WATER);
    EXPECT_GT(powderHeight, waterHeight + 0.1f);
    EXPECT_LT(powderWidth, waterWidth);
}

TEST(ParticleFlags, tensile_drops_stay_together)
{
    auto spread = [](uint32_t flags) {
        Scene s;
        s.world.SetGravity(b2Vec2(0, 0));
        s.particles.damping = 0;
        // A drop with a random outward kick.
        ParticleGroup* g = s.BoxGroup(flags, 0, b2Vec2(0, 0), 0.25f, 0.25f);
        // A fixed seed gives both runs the same sequence of kicks. The unsigned product wraps, and
        // its top byte, 0 to 255, gives a factor from 0.3 to just under 0.8. Multiplying the
        // position by it points each velocity away from the origin.
        uint32_t seed = 7;
        for (int32_t i = g->first; i < g->first + g->count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const b2Vec2 p = s.particles.Positions()[i];
            s.particles.SetVelocity(i, (0.3f + float(seed >> 24) / 512.0f) * p);
        }
        s.Step(120);
        float far = 0;
        // The farthest single particle decides, so one that breaks away counts as spreading.
        for (int32_t i = 0; i < s.particles.Count(); ++i) far = std::max(far, s.particles.Positions()[i].Length());
        return far;
    };
    EXPECT_LT(spread(PARTICLE_TENSILE), spread(PARTICLE_WATER));
}

TEST(ParticleFlags, colour_mixing_moves_colours_toward_the_mean)
{
    Scene s;
    s.world.SetGravity(b2Vec2(0, 0));
    ParticleGroupDef def;
    b2PolygonShape box;
    box.SetAsBox(0.2f, 0.2f);
    def.shape = &box;
    def.flags = PARTICLE_COLOUR_MIXING;
    def.position = b2Vec2(-0.2f, 0);
    def.colour = {255, 0, 0, 255};
    ParticleGroup* red = s.particles.CreateGroup(def);
    // Puts the left edge of the blue block at x = 0.075 while the red one ends at 0. That gap is
    // smaller than a particle's diameter of 0.1, so the two colours can touch without overlapping.
    def.position = b2Vec2(0.2f + s.particles.Radius() * 1.5f, 0);
    def.colour = {0, 0, 255, 255};
    s.particles.CreateGroup(def);
    auto spreadOfRed = [&] {
        int lo = 255, hi = 0;
        for (int32_t i = 0; i < s.particles.Count(); ++i) lo = std::min<int>(lo, s.particles.Colours()[i].r), hi = std::max<int>(hi, s.particles.Colours()[i].r);
        return hi - lo;
    };
    EXPECT_EQ(spreadOfRed(), 255);
    s.Step(60);
    EXPECT_LT(spreadOfRed(), 255);
    // Mixing moves colour between neighbours: the total is kept (to rounding).
    int total = 0;
    for (int32_t i = 0; i < s.particles.Count(); ++i) total += s.particles.Colours()[i].r;
    // Blue particles start with no red, so the starting total is 255 for each red particle. The
    // tolerance allows one level of rounding loss or gain per red particle.
    EXPECT_NEAR(total, 255 * red->count, red->count);
}

TEST(ParticleFlags, a_rigid_group_keeps_its_pairwise_distances)
{
    Scene s;
    s.StaticBox(0, 3, 3, 0.2f);
    b2PolygonShape box;
    box.SetAsBox(0.3f, 0.15f);
    ParticleGroupDef def;
    def.shape = &box;
    def.groupFlags = PARTICLE_GROUP_RIGID;
    def.position = b2Vec2(0, 1);
    def.angularVelocity = 2;
    ParticleGroup* g = s.particles.CreateGroup(def);
    // Samples pairs with strides 3 and 5 instead of taking them all. Both calls walk the same
    // indexes, so entry k is the same pair before and after.
    auto distances = [&] {
        std::vector<float> d;
        for (int32_t i = g->first; i < g->first + g->count; i += 3)
            for (int32_t j = i + 1; j < g->first + g->count; j += 5) d.push_back((s.particles.Positions()[i] - s.particles.Positions()[j]).Length());
        return d;
    };
    const std::vector<float> before = distances();
    // The group's lower edge starts at y = 1.15 and the floor's top is at 2.8, so it lands after
    // roughly 0.6 s. The distances therefore have to survive an impact as well as free flight.
    s.Step(60);
    const std::vector<float> after = distances();
    for (size_t k = 0; k < before.size(); ++k) ASSERT_NEAR(after[k], before[k], 0.02f * std::max(1.0f, before[k]));
    // The group turned and its angle query followed.
    EXPECT_GT(std::fabs(g->angle), 0.5f);
}

TEST(ParticleFlags, an_elastic_group_returns_toward_its_shape)
{
    Scene s;
    s.world.SetGravity(b2Vec2(0, 0));
    s.particles.damping = 0;
    ParticleGroup* g = s.BoxGroup(PARTICLE_ELASTIC, 0, b2Vec2(0, 0), 0.3f, 0.3f);
    // Copied before the squash, as the shape to compare with.
    std::vector<b2Vec2> rest(s.particles.Positions() + g->first, s.particles.Positions() + g->first + g->count);
    auto error = [&] {
        // Shape error after removing the mean motion.
        b2Vec2 mean(0, 0), restMean(0, 0);
        for (int32_t i = 0; i < g->count; ++i) mean += s.particles.Positions()[g->first + i], restMean += rest[size_t(i)];
        mean *= 1.0f / float(g->count);
        restMean *= 1.0f / float(g->count);
        float e = 0;
        // Each particle is compared relative to its own set's mean, so drifting as a whole costs
        // nothing. Rotation is not removed and counts as error.
        for (int32_t i = 0; i < g->count; ++i) e += ((s.particles.Positions()[g->first + i] - mean) - (rest[size_t(i)] - restMean)).Length();
        return e / float(g->count);
    };
    // Squash it: every particle moves toward the middle line.
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        b2Vec2 p = s.particles.Positions()[i];
        // Only y shrinks, toward y = 0: a particle at 0.3 goes to 0.255, one on the middle line
        // stays.
        s.particles.SetPosition(i, b2Vec2(p.x, p.y * 0.85f));
    }
    const float squashed = error();
    s.Step(60);
    EXPECT_LT(error(), squashed * 0.6f);
}

// The arrays after removals, against a model: each removal takes effect at the next step and
// every survivor keeps its order.
TEST(ParticleIndexes, removals_compact_at_the_next_step_and_groups_stay_contiguous)
{
    Scene s;
    s.world.SetGravity(b2Vec2(0, 0));
    std::vector<int32_t> model;  // user data of each index, as the arrays should hold them
    for (int32_t i = 0; i < 10; ++i) {
        // Single particles stand 3 apart and the rows 10 apart, so nothing touches and only the
        // removals can change the arrays.
        s.particles.CreateParticle(0, b2Vec2(float(i) * 3, 0), b2Vec2(0, 0), ParticleColour{}, 100 + i);
        model.push_back(100 + i);
    }
    ParticleGroup* g = s.BoxGroup(0, 0, b2Vec2(0, 10), 0.1f, 0.1f, b2Vec2(0, 0), 7);
    for (int32_t i = 0; i < g->count; ++i) model.push_back(7);
    for (int32_t i = 0; i < 5; ++i) {
        s.particles.CreateParticle(0, b2Vec2(float(i) * 3, 20), b2Vec2(0, 0), ParticleColour{}, 200 + i);
        model.push_back(200 + i);
    }
    const int32_t groupCount = g->count;
    // Delete 3, 4, one particle of the group and the last single particle.
    for (int32_t i : {3, 4, g->first + 1, s.particles.Count() - 1}) s.particles.DestroyParticle(i);
    // DestroyParticle only marks, so the indexes used in the loop above stay valid from one call
    // to the next.
    EXPECT_EQ(s.particles.Count(), int32_t(model.size())) << "nothing moves before the step";
    // The same four indexes are left out of the model. The group began at index 10, so its second
    // particle is 10 + 1.
    std::vector<int32_t> expected;
    for (size_t i = 0; i < model.size(); ++i)
        if (i != 3 && i != 4 && int32_t(i) != 10 + 1 && i != model.size() - 1) expected.push_back(model[i]);
    s.Step();
    ASSERT_EQ(s.particles.Count(), int32_t(expected.size()));
    for (int32_t i = 0; i < s.particles.Count(); ++i) EXPECT_EQ(s.particles.UserData()[i], expected[size_t(i)]) << i;
    // Two of the removed particles, 3 and 4, lay before the group, so its start moves from 10 to
    // 8; the one removed inside it shortens the count instead.
    EXPECT_EQ(g->first, 8);
    EXPECT_EQ(g->count, groupCount - 1);
    for (int32_t i = g->first; i < g->first + g->count; ++i) EXPECT_EQ(s.particles.UserData()[i], 7);
}

TEST(ParticleIndexes, joins_keep_every_group_contiguous)
{
    Scene s;
    s.world.SetGravity(b2Vec2(0, 0));
    ParticleGroup* a = s.BoxGroup(0, 0, b2Vec2(0, 0), 0.1f, 0.1f, b2Vec2(0, 0), 1);
    ParticleGroup* mid = s.BoxGroup(0, 0, b2Vec2(5, 0), 0.1f, 0.1f, b2Vec2(0, 0), 2);
    ParticleGroup* b = s.BoxGroup(0, 0, b2Vec2(10, 0), 0.1f, 0.1f, b2Vec2(0, 0), 3);
    // Taken before the joins, which change a's count and merge b away; b is not read again after
    // its join.
    const int32_t na = a->count, nm = mid->count, nb = b->count;
    s.particles.JoinGroups(a, b);
    // The particles of b move to directly behind those of a, and the group that lay between them
    // shifts up by nb. Each block keeps its own user data, which shows that the data moved along
    // with the ranges.
    EXPECT_EQ(a->first, 0);
    EXPECT_EQ(a->count, na + nb);
    EXPECT_EQ(mid->first, na + nb);
    EXPECT_EQ(mid->count, nm);
    for (int32_t i = 0; i < na; ++i) EXPECT_EQ(s.particles.UserData()[i], 1);
    for (int32_t i = na; i < na + nb; ++i) EXPECT_EQ(s.particles.UserData()[i], 3);
    for (int32_t i = na + nb; i < na + nb + nm; ++i) EXPECT_EQ(s.particles.UserData()[i], 2);
    // Joining an earlier group into a later one moves it up.
    ParticleGroup* c = s.BoxGroup(0, 0, b2Vec2(20, 0), 0.1f, 0.1f, b2Vec2(0, 0), 4);
    const int32_t nc = c->count;
    s.particles.JoinGroups(c, a);
    // The order goes from a, mid, c to mid, c, a: the absorbed particles land behind c's own, and
    // mid slides down to index 0.
    EXPECT_EQ(mid->first, 0);
    EXPECT_EQ(c->first, nm);
    EXPECT_EQ(c->count, nc + na + nb);
    for (int32_t i = c->first; i < c->first + nc; ++i) EXPECT_EQ(s.particles.UserData()[i], 4);
}

TEST(ParticleIndexes, at_the_maximum_count_the_oldest_particle_makes_room)
{
    Scene s;
    s.particles.maxCount = 3;
    // Here room is made inside CreateParticle, without a step. The returned indexes are 0, 1, 2,
    // 2, 2: the fourth call drops user data 0 and leaves 1, 2, 3, and the fifth leaves 2, 3, 4.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(s.particles.CreateParticle(0, b2Vec2(float(i), 0), b2Vec2(0, 0), ParticleColour{}, i), std::min(i, 2));
    ASSERT_EQ(s.particles.Count(), 3);
    EXPECT_EQ(s.particles.UserData()[0], 2);
    EXPECT_EQ(s.particles.UserData()[2], 4);
}

// Springs and triangles join grid neighbours only: a group of four hundred thousand particles
// is made at once (comparing every pair of it took minutes).
TEST(ParticleFlags, a_large_spring_group_is_made_without_comparing_every_pair)
{
    // Run in a child process so that the alarm ends only the child: after 60 seconds SIGALRM kills
    // it and the parent reports a hang. For 400000 particles, comparing every pair would mean
    // about 80 billion comparisons.
    ChildResult run = RunInChild([] {
        alarm(60);
        Scene s;
        ParticleGroup* g = s.BoxGroup(PARTICLE_SPRING | PARTICLE_ELASTIC, 0, b2Vec2(0, 0), 24, 24);
        printf("%d\n", g->count);
    });
    ASSERT_TRUE(run.exited) << (run.signal == SIGALRM ? "hang" : strsignal(run.signal));
    // The count comes back as text on the child's output. If nothing was printed, atoi gives 0 and
    // the check fails.
    EXPECT_GT(std::atoi(run.out.c_str()), 400000);
}

}  // namespace
