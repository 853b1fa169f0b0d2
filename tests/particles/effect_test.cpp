// The ready-made effects: their systems and types, the time scale, the weather kinds, the size
// classes, room entry and the ownership of their systems and types.
#include <gtest/gtest.h>
#include "assets/effects.h"
#include "assets/particles.h"
#include "core/random.h"
#include "world/frame_tick.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_switch.h"

namespace {

struct Effects : ::testing::Test {
    CRoom room;
    void SetUp() override
    {
        Particle_Init();
        Random_Seed(99);
        room.width = 400;
        room.height = 300;
        room.speed = 30;
        CurrentRoom = &room;
        g_FrameTiming.fps = 30;
    }
    void TearDown() override
    {
        CurrentRoom = nullptr;
        Particle_Init();
    }
    static int32_t Count(int32_t system) { return ParticleSystem_ParticleCount(system); }
    static const CParticle& Last(int32_t system) { return ParticleSystem_Get(system)->particles.back(); }
};

TEST_F(Effects, first_effect_makes_two_systems_and_35_types_at_the_lowest_free_indices)
{
    int32_t mine = ParticleSystem_Create();  // 0
    int32_t kept = ParticleType_Create();    // 0
    ParticleType_Create();                   // 1
    ParticleType_Destroy(1);
    Effect_Create(true, EF_RING, 10, 10, 1, 0xFF);
    EXPECT_EQ(Effect_LowerSystem(), 1);
    EXPECT_EQ(Effect_UpperSystem(), 2);
    EXPECT_EQ(ParticleSystem_Get(1)->depth, 100000.0f);
    EXPECT_EQ(ParticleSystem_Get(2)->depth, -100000.0f);
    EXPECT_EQ(ParticleType_SlotCount(), 36);  // 1..35 are the effect's
    EXPECT_EQ(Count(1), 1);
    EXPECT_EQ(Count(2), 0);
    EXPECT_EQ(Count(mine), 0);
    // The medium ring is the eighth type made (explosion 6, small ring, medium ring): index 8.
    EXPECT_EQ(Last(1).type, 8);
    EXPECT_EQ(Last(1).colour, 0xFFu);
    EXPECT_EQ(ParticleType_Get(8)->shape, 6);
    (void)kept;
    Effect_Create(false, EF_STAR, 0, 0, 0, 0);
    EXPECT_EQ(ParticleSystem_SlotCount(), 3);
    EXPECT_EQ(ParticleType_SlotCount(), 36);
    EXPECT_EQ(Count(2), 1);
}

TEST_F(Effects, time_scale_follows_room_speed_and_frame_rate)
{
    struct Case {
        int speed, fps;
        float scale;
    } cases[] = {
        {30, 60, 1.0f},        // room speed 30: always 1
        {30, 40, 1.0f},
        {60, 60, 0.5f},        // 60 / 60 < 1.2: 30 / room speed
        {60, 40, 0.75f},       // 60 / 40 = 1.5: 30 / fps
        {60, 30, 1.0f},        // fps not above 30
        {60, 51, 0.5f},        // 60 / 51 = 1.176 < 1.2
    };
    for (const Case& c : cases) {
        room.speed = c.speed;
        g_FrameTiming.fps = c.fps;
        EXPECT_FLOAT_EQ(Effect_TimeScale(), c.scale) << c.speed << " " << c.fps;
    }
    // At speed 60 and 60 fps a small explosion's burst moves 1 pixel a step and lives 20..30.
    room.speed = 60;
    g_FrameTiming.fps = 60;
    Effect_Create(true, EF_EXPLOSION, 50, 50, 0, 0xFF);
    const CParticleType* burst = ParticleType_Get(0);
    EXPECT_EQ(burst->speedMin, 1.0f);
    EXPECT_EQ(burst->lifeMin, 20);
    EXPECT_EQ(burst->lifeMax, 30);
    EXPECT_EQ(ParticleType_Get(1)->lifeMin, 30);
    int32_t lower = Effect_LowerSystem();
    ASSERT_EQ(Count(lower), 21);
    EXPECT_EQ(Last(lower).colour, 0u);  // the core is black whatever the colour given
    EXPECT_EQ(ParticleSystem_Get(lower)->particles[0].colour, 0xFFu);
}

TEST_F(Effects, rain_and_snow_ignore_the_given_position)
{
    struct Case {
        int kind, size, count;
        float xmin, xmax;
    } cases[] = {
        {EF_RAIN, 2, 9, 0, 480},
        {EF_RAIN, 0, 2, 0, 480},
        {EF_SNOW, 2, 7, -60, 420},
        {EF_SNOW, 1, 3, -60, 420},
    };
    for (const Case& c : cases) {
        Particle_Init();
        Effect_Create(false, c.kind, 5000, 5000, c.size, 0xFFFFFF);
        int32_t upper = Effect_UpperSystem();
        ASSERT_EQ(Count(upper), c.count) << c.kind;
        for (const CParticle& p : ParticleSystem_Get(upper)->particles) {
            EXPECT_GE(p.x, c.xmin);
            EXPECT_LT(p.x, c.xmax);
            EXPECT_GE(p.y, -30.0f);
            EXPECT_LT(p.y, -10.0f);
        }
    }
    // Rain lives a fifth of the room's height, snow half of it (scale 1 here).
    EXPECT_EQ(Last(Effect_UpperSystem()).life, 150);
}

TEST_F(Effects, size_classes_other_than_0_and_2_are_medium)
{
    for (int size : {1, 3, -1, 2, 0}) {
        Particle_Init();
        Effect_Create(true, EF_FIREWORK, 0, 0, size, 0);
        int want = size == 0 ? 75 : size == 2 ? 250 : 150;
        EXPECT_EQ(Count(Effect_LowerSystem()), want) << size;
        // Fireworks use the group's medium type whatever the size.
        EXPECT_EQ(Last(Effect_LowerSystem()).type, 13);
    }
    Effect_Create(true, 12, 0, 0, 1, 0);
    Effect_Create(true, -1, 0, 0, 1, 0);
    EXPECT_EQ(Count(Effect_LowerSystem()), 75);  // kinds outside 0..11 make nothing
}

TEST_F(Effects, room_entry_clears_effect_particles_only)
{
    int32_t mine = ParticleSystem_Create();
    int32_t t = ParticleType_Create();
    ParticleSystem_CreateParticles(mine, 0, 0, t, 5);
    Effect_Create(true, EF_SMOKE, 100, 100, 2, 0);
    Effect_Create(false, EF_CLOUD, 100, 100, 0, 0);
    EXPECT_EQ(Count(Effect_LowerSystem()), 16);
    EXPECT_EQ(Count(Effect_UpperSystem()), 1);
    Room_Enter(-1, false);  // the entry's clearing, without a room to build
    EXPECT_EQ(Count(Effect_LowerSystem()), 0);
    EXPECT_EQ(Count(Effect_UpperSystem()), 0);
    EXPECT_EQ(Count(mine), 5);
    EXPECT_TRUE(ParticleSystem_Exists(Effect_LowerSystem()));
    EXPECT_EQ(ParticleType_SlotCount(), 36);
}

TEST_F(Effects, a_reused_index_is_never_touched_by_effects)
{
    Effect_Create(true, EF_RING, 0, 0, 0, 0);
    int32_t lower = Effect_LowerSystem(), ring = 6;
    ASSERT_EQ(Last(lower).type, ring);
    // A script destroys the lower system and a ring type, and gets both indices for its own.
    ParticleSystem_Destroy(lower);
    ParticleType_Destroy(ring);
    int32_t mine = ParticleSystem_Create();
    int32_t myType = ParticleType_Create();
    ASSERT_EQ(mine, lower);
    ASSERT_EQ(myType, ring);
    ParticleSystem_Depth(mine, 7);
    ParticleType_Life(myType, 3, 3);
    ParticleSystem_CreateParticles(mine, 0, 0, myType, 2);
    Effect_Create(true, EF_RING, 0, 0, 0, 0);
    Effect_Clear();
    EXPECT_EQ(Count(mine), 2);                        // not cleared
    EXPECT_EQ(ParticleSystem_Get(mine)->depth, 7.0f); // not re-depthed
    EXPECT_EQ(ParticleType_Get(myType)->lifeMin, 3);  // not rewritten
    EXPECT_EQ(ParticleType_Get(myType)->shape, 0);
    EXPECT_NE(Effect_LowerSystem(), mine);
    Effect_Create(true, EF_RING, 0, 0, 0, 0);
    EXPECT_EQ(Count(Effect_LowerSystem()), 1);
    EXPECT_NE(Last(Effect_LowerSystem()).type, myType);
    EXPECT_EQ(Count(mine), 2);
    // Freeing every type makes the effect types again on the next effect.
    Particle_Init();
    Effect_Create(false, EF_FLARE, 0, 0, 2, 0);
    EXPECT_EQ(ParticleType_SlotCount(), 35);
    EXPECT_EQ(Last(Effect_UpperSystem()).type, 29);
}

}  // namespace
