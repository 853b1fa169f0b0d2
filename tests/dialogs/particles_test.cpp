// The particle actions' system and slots, first over a recording stand-in for the particle
// systems (the exact calls), then over the real particle systems (what a game sees):
// slots fill once, destroys empty them, slots outside 0..15 do nothing.
#include "support/builtin_call.h"
#include "assets/particles.h"
#include "world/actions.h"

namespace {

// Runs the particle actions by name and checks the slots they keep for one system, its emitters
// and the particle types. ParticleSlots replaces the g_ActionParticleServices table with functions
// that log each call and hand out numbered ids, so the exact calls and their order can be
// compared. ParticleActionsReal leaves the services alone and looks at the real systems, types and
// particles instead. The slots and services are global, so both fixtures reset the slots before
// and after each test. CallAction is their common way in and releases the action's result.
void CallAction(BuiltinCaller& caller, const char* name, const std::vector<double>& args)
{
    std::vector<RValue> values;
    for (double d : args) values.push_back(Value_Real(d));
    RValue r = caller.Call(name, values);
    Value_Release(r);
}

// The log and the counters are static because the service lambdas capture nothing.
struct ParticleSlots : testing::Test {
    static inline std::vector<std::string> calls;
    static inline int32_t nextSystem, nextType, nextEmitter;
    // Copied at construction, before SetUp overwrites the table's entries; TearDown puts it back
    // so that later tests reach the real particle systems.
    ActionParticleServices saved = g_ActionParticleServices;
    BuiltinCaller caller;

    static void Log(const std::string& line) { calls.push_back(line); }
    void SetUp() override
    {
        calls.clear();
        // Systems count from 10, types from 20 and emitters from 30, so a number in the log shows
        // which kind of id was passed: "burst 10 30 20 5" is system 10, emitter 30, type 20 and
        // five particles.
        nextSystem = 10, nextType = 20, nextEmitter = 30;
        ActionParticleServices& s = g_ActionParticleServices;
        s.systemCreate = [] { Log("system"); return nextSystem++; };
        s.systemDestroy = [](int32_t p) { Log("destroy system " + std::to_string(p)); };
        s.systemClear = [](int32_t p) { Log("clear " + std::to_string(p)); };
        s.systemClearParticles = [](int32_t p) { Log("clear particles " + std::to_string(p)); };
        s.systemDepth = [](int32_t p, float d) { Log("depth " + std::to_string(p) + " " + std::to_string(int(d))); };
        s.typeCreate = [] { Log("type"); return nextType++; };
        s.typeLife = [](int32_t t, int32_t a, int32_t b) {
            Log("life " + std::to_string(t) + " " + std::to_string(a) + " " + std::to_string(b));
        };
        s.typeStep = [](int32_t t, int32_t n, int32_t other) {
            Log("step " + std::to_string(t) + " " + std::to_string(n) + " " + std::to_string(other));
        };
        s.typeDeath = [](int32_t t, int32_t n, int32_t other) {
            Log("death " + std::to_string(t) + " " + std::to_string(n) + " " + std::to_string(other));
        };
        s.emitterCreate = [](int32_t p) { Log("emitter in " + std::to_string(p)); return nextEmitter++; };
        s.emitterDestroy = [](int32_t p, int32_t e) { Log("destroy emitter " + std::to_string(p) + " " + std::to_string(e)); };
        // Only the emitter is logged, so these tests show that a region was set but not its
        // bounds; the tests over the real systems check where particles land.
        s.emitterRegion = [](int32_t, int32_t e, float, float, float, float, int32_t, int32_t) {
            Log("region " + std::to_string(e));
        };
        s.emitterBurst = [](int32_t p, int32_t e, int32_t t, int32_t n) {
            Log("burst " + std::to_string(p) + " " + std::to_string(e) + " " + std::to_string(t) + " " + std::to_string(n));
        };
        // Empties the slots, so the first action of each test has to make its own system and the
        // log starts from a known state.
        ActionParticles_Reset();
    }
    void TearDown() override
    {
        g_ActionParticleServices = saved;
        ActionParticles_Reset();
    }
    void Act(const char* name, std::vector<double> args) { CallAction(caller, name, args); }
};

TEST_F(ParticleSlots, a_type_action_first_makes_the_system_and_the_type_once)
{
    Act("action_parttype_life", {3, 10, 20});
    Act("action_parttype_life", {3, 5, 6});
    // Type slot 3 gets a step type from slot 4, two at a time, and a death type from slot 3, one
    // at a time. The empty slot 4 is passed on as -1 and no type is made for it, while slot 3
    // resolves to id 20.
    Act("action_parttype_secondary", {3, 4, 2, 3, 1});   // slot 4 is empty: -1
    EXPECT_EQ(calls, (std::vector<std::string>{"system", "type", "life 20 10 20", "life 20 5 6", "step 20 2 -1",
                                               "death 20 1 20"}));
}

TEST_F(ParticleSlots, emitters_fill_their_slot_once_and_destroys_empty_it)
{
    // A burst needs an emitter in its slot: it reports an error and makes none, unlike the create
    // and type actions, which fill an empty slot themselves.
    Act("action_partemit_burst", {2, 0, 5});
    EXPECT_EQ(caller.errors, std::vector<std::string>{"The particle emitter must first be created."});
    Act("action_partemit_create", {2, 0, 0, 10, 0, 10});
    // The slot is already full, so the emitter 30 is kept and only its region is set again.
    Act("action_partemit_create", {2, 0, 0, 10, 0, 10});
    Act("action_parttype_life", {0, 1, 2});
    Act("action_partemit_burst", {2, 0, 5});
    Act("action_partemit_destroy", {2});
    Act("action_partemit_create", {2, 0, 0, 10, 0, 10});   // the emptied slot makes a new one
    // Destroying the system also empties the emitter slots. No separate destroy is logged for
    // emitter 31, and the next create makes system 11 and emitter 32.
    Act("action_partsyst_destroy", {});
    Act("action_partemit_create", {2, 0, 0, 10, 0, 10});   // and again in the new system
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "system", "emitter in 10", "region 30", "region 30", "type", "life 20 1 2",
                         "burst 10 30 20 5", "destroy emitter 10 30", "emitter in 10", "region 31",
                         "destroy system 10", "system", "emitter in 11", "region 32"}));
}

TEST_F(ParticleSlots, system_create_forgets_every_slot_and_slots_outside_the_range_do_nothing)
{
    Act("action_parttype_life", {1, 1, 1});
    // The system already exists, so it is cleared and given its depth, not made anew. The type
    // slots are emptied without a destroy call, which is why the next action makes type 21.
    Act("action_partsyst_create", {-5});
    Act("action_parttype_life", {1, 1, 1});
    EXPECT_EQ(calls, (std::vector<std::string>{"system", "type", "life 20 1 1", "clear 10", "depth 10 -5", "type",
                                               "life 21 1 1"}));
    // Drops the calls logged so far, so the loop below has to leave the log empty.
    calls.clear();
    // One below the first slot, one past the last, and a number far beyond the range. They are
    // ignored silently: even the burst, which complains about an empty slot, reports no error
    // here.
    for (double slot : {-1.0, 16.0, 1e9}) {
        Act("action_parttype_life", {slot, 1, 1});
        Act("action_partemit_create", {slot, 0, 0, 1, 0, 1});
        Act("action_partemit_burst", {slot, 0, 1});
        Act("action_partemit_destroy", {slot});
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(caller.errors.empty());
}

// The same actions over the real particle systems, checked through the particle operations.
struct ParticleActionsReal : testing::Test {
    BuiltinCaller caller;
    void SetUp() override
    {
        // Starts each test from fresh particle systems, so that what one test made cannot answer
        // another's existence checks.
        Particle_Init();
        ActionParticles_Reset();
    }
    void TearDown() override
    {
        ActionParticles_Reset();
        Particle_Init();
    }
    void Act(const char* name, std::vector<double> args) { CallAction(caller, name, args); }
    // Reads the slot at each call: it is -1 while no system exists, and a destroy followed by a
    // create may change it. A test that needs the old id must copy it first.
    int32_t System() const { return g_ActionParticles.system; }
    int32_t Count() const { return ParticleSystem_ParticleCount(System()); }
};

TEST_F(ParticleActionsReal, type_actions_build_a_real_type_in_a_real_system)
{
    Act("action_parttype_life", {3, 10, 20});
    ASSERT_TRUE(ParticleSystem_Exists(System()));
    int32_t type = g_ActionParticles.types[3];
    ASSERT_TRUE(ParticleType_Exists(type));
    // Sets the shape, the size range and two colours, and must leave the life of 10 to 20 from the
    // first action alone. The colours are replaced by the colour action further down.
    Act("action_parttype_create_old", {3, 2, 0.5, 1.5, 0x0000FF, 0xFF0000});
    // Speed 1 to 4, direction 0 to 360, and a friction of 0.25 that is stored with its sign
    // turned, as a speed increase of -0.25.
    Act("action_parttype_speed", {3, 1, 4, 0, 360, 0.25});
    Act("action_parttype_gravity", {3, 0.5, 270});
    Act("action_parttype_colour", {3, 0, 0x00FF00, 0x0000FF, 1, 0.5});
    Act("action_parttype_secondary", {3, 4, 2, 3, 1});  // slot 4 is empty: -1
    const CParticleType* t = ParticleType_Get(type);
    // Stops the test here, since the checks below read through the pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->lifeMin, 10);
    EXPECT_EQ(t->lifeMax, 20);
    EXPECT_EQ(t->shape, 2);
    EXPECT_FLOAT_EQ(t->sizeMin, 0.5f);
    EXPECT_FLOAT_EQ(t->sizeMax, 1.5f);
    EXPECT_FLOAT_EQ(t->speedMin, 1);
    EXPECT_FLOAT_EQ(t->speedMax, 4);
    EXPECT_FLOAT_EQ(t->speedIncrease, -0.25f);  // friction slows the particle
    EXPECT_FLOAT_EQ(t->directionMax, 360);
    EXPECT_FLOAT_EQ(t->gravityAmount, 0.5f);
    EXPECT_EQ(t->colour[0], 0x00FF00);
    EXPECT_EQ(t->colour[1], 0x0000FF);
    EXPECT_FLOAT_EQ(t->alpha[0], 1);
    EXPECT_FLOAT_EQ(t->alpha[2], 0.5f);  // two alphas fade from the first to the last
    EXPECT_EQ(t->stepNumber, 2);
    EXPECT_EQ(t->deathNumber, 1);
    // The action named slot 3 as its own death type, so the id stored is that of the type itself.
    EXPECT_EQ(t->deathType, type);
    EXPECT_TRUE(caller.errors.empty());
}

TEST_F(ParticleActionsReal, emitters_burst_real_particles_and_destroys_let_a_slot_be_made_again)
{
    // A fixed life of 50 steps outlasts the single update in this test, so no particle dies and
    // the counts below are exact.
    Act("action_parttype_life", {0, 50, 50});
    Act("action_partemit_burst", {2, 0, 5});
    EXPECT_EQ(caller.errors, std::vector<std::string>{"The particle emitter must first be created."});
    EXPECT_EQ(Count(), 0);

    // The bounds come as left, right, top, bottom: x from 100 to 200 and y from 40 to 60, which
    // the loop over the particles checks.
    Act("action_partemit_create", {2, PS_SHAPE_RECTANGLE, 100, 200, 40, 60});
    int32_t first = g_ActionParticles.emitters[2];
    ASSERT_TRUE(ParticleEmitter_Exists(System(), first));
    Act("action_partemit_burst", {2, 0, 5});
    ASSERT_EQ(Count(), 5);
    for (const CParticle& p : ParticleSystem_Get(System())->particles) {
        EXPECT_TRUE(p.x >= 100 && p.x <= 200 && p.y >= 40 && p.y <= 60) << p.x << "," << p.y;
    }
    // A stream makes nothing by itself; its three particles appear with the next update, so 5 + 3
    // = 8.
    Act("action_partemit_stream", {2, 0, 3});
    ParticleSystem_Update(System());
    EXPECT_EQ(Count(), 8);

    Act("action_partemit_destroy", {2});
    EXPECT_FALSE(ParticleEmitter_Exists(System(), first));
    EXPECT_EQ(g_ActionParticles.emitters[2], -1);
    Act("action_partemit_create", {2, PS_SHAPE_RECTANGLE, 0, 10, 0, 10});
    EXPECT_TRUE(ParticleEmitter_Exists(System(), g_ActionParticles.emitters[2]));

    Act("action_partsyst_clear", {});
    EXPECT_EQ(Count(), 0);

    // Kept apart because the slot reads -1 once the system is destroyed, and the old id is needed
    // to see that the real system is gone.
    int32_t oldSystem = System();
    Act("action_partsyst_destroy", {});
    EXPECT_FALSE(ParticleSystem_Exists(oldSystem));
    EXPECT_EQ(System(), -1);
    EXPECT_EQ(g_ActionParticles.emitters[2], -1);
    Act("action_partemit_create", {2, PS_SHAPE_RECTANGLE, 0, 10, 0, 10});
    ASSERT_TRUE(ParticleSystem_Exists(System()));
    EXPECT_TRUE(ParticleEmitter_Exists(System(), g_ActionParticles.emitters[2]));
    Act("action_partemit_burst", {2, 0, 4});  // the type slot survived the system
    EXPECT_EQ(Count(), 4);
    // The one error is the burst before any emitter existed; none of the later actions added
    // another.
    EXPECT_EQ(caller.errors.size(), 1u);
}

TEST_F(ParticleActionsReal, system_create_sets_the_depth_and_forgets_types_without_destroying_them)
{
    Act("action_parttype_life", {1, 5, 5});
    int32_t type = g_ActionParticles.types[1];
    Act("action_partemit_create", {0, PS_SHAPE_RECTANGLE, 0, 1, 0, 1});
    Act("action_partemit_burst", {0, 1, 3});
    ASSERT_EQ(Count(), 3);
    // Creating over a system in use removes its three particles and empties both kinds of slots,
    // but the type behind slot 1 lives on, since a game may still hold its id.
    Act("action_partsyst_create", {-250});
    EXPECT_FLOAT_EQ(ParticleSystem_Get(System())->depth, -250);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(g_ActionParticles.types[1], -1);
    EXPECT_EQ(g_ActionParticles.emitters[0], -1);
    EXPECT_TRUE(ParticleType_Exists(type));

    // Slots outside 0..15 make nothing at all, not even the system.
    ActionParticles_Reset();
    // The last checks ask for id 0, so the systems and types made above have to be gone before the
    // loop runs.
    Particle_Init();
    for (double slot : {-1.0, 16.0, 1e9}) {
        Act("action_parttype_life", {slot, 1, 1});
        Act("action_partemit_create", {slot, 0, 0, 1, 0, 1});
        Act("action_partemit_burst", {slot, 0, 1});
        Act("action_partemit_destroy", {slot});
    }
    EXPECT_EQ(System(), -1);
    EXPECT_FALSE(ParticleSystem_Exists(0));
    EXPECT_FALSE(ParticleType_Exists(0));
}

}  // namespace
