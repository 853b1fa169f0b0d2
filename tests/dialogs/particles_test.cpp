// The particle actions' system and slots over a recording stand-in for the particle
// subsystem: slots fill once, destroys empty them, slots outside 0..15 do nothing.
#include "support/builtin_call.h"
#include "world/actions.h"

namespace {

struct ParticleSlots : testing::Test {
    static inline std::vector<std::string> calls;
    static inline int32_t nextSystem, nextType, nextEmitter;
    ActionParticleServices saved = g_ActionParticleServices;
    BuiltinCaller caller;

    static void Log(const std::string& line) { calls.push_back(line); }
    void SetUp() override
    {
        calls.clear();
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
        s.emitterRegion = [](int32_t, int32_t e, float, float, float, float, int32_t, int32_t) {
            Log("region " + std::to_string(e));
        };
        s.emitterBurst = [](int32_t p, int32_t e, int32_t t, int32_t n) {
            Log("burst " + std::to_string(p) + " " + std::to_string(e) + " " + std::to_string(t) + " " + std::to_string(n));
        };
        ActionParticles_Reset();
    }
    void TearDown() override
    {
        g_ActionParticleServices = saved;
        ActionParticles_Reset();
    }
    void Act(const char* name, std::vector<double> args)
    {
        std::vector<RValue> values;
        for (double d : args) values.push_back(Value_Real(d));
        RValue r = caller.Call(name, values);
        Value_Release(r);
    }
};

TEST_F(ParticleSlots, a_type_action_first_makes_the_system_and_the_type_once)
{
    Act("action_parttype_life", {3, 10, 20});
    Act("action_parttype_life", {3, 5, 6});
    Act("action_parttype_secondary", {3, 4, 2, 3, 1});   // slot 4 is empty: -1
    EXPECT_EQ(calls, (std::vector<std::string>{"system", "type", "life 20 10 20", "life 20 5 6", "step 20 2 -1",
                                               "death 20 1 20"}));
}

TEST_F(ParticleSlots, emitters_fill_their_slot_once_and_destroys_empty_it)
{
    Act("action_partemit_burst", {2, 0, 5});
    EXPECT_EQ(caller.errors, std::vector<std::string>{"The particle emitter must first be created."});
    Act("action_partemit_create", {2, 0, 0, 10, 0, 10});
    Act("action_partemit_create", {2, 0, 0, 10, 0, 10});
    Act("action_parttype_life", {0, 1, 2});
    Act("action_partemit_burst", {2, 0, 5});
    Act("action_partemit_destroy", {2});
    Act("action_partemit_create", {2, 0, 0, 10, 0, 10});   // the emptied slot makes a new one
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
    Act("action_partsyst_create", {-5});
    Act("action_parttype_life", {1, 1, 1});
    EXPECT_EQ(calls, (std::vector<std::string>{"system", "type", "life 20 1 1", "clear 10", "depth 10 -5", "type",
                                               "life 21 1 1"}));
    calls.clear();
    for (double slot : {-1.0, 16.0, 1e9}) {
        Act("action_parttype_life", {slot, 1, 1});
        Act("action_partemit_create", {slot, 0, 0, 1, 0, 1});
        Act("action_partemit_burst", {slot, 0, 1});
        Act("action_partemit_destroy", {slot});
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(caller.errors.empty());
}

}  // namespace
