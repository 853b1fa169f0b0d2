// A fixture game started in-process: objects whose event code is native functions appending
// (event type, event number, event object, self id, other id) to a trace, started with
// StartGame and driven by whole steps with an injected clock; the run state is acted on after
// each step as the frame tick does.
#pragma once
#include "instances/world_fixture.h"
#include "world/game_step.h"
#include "core/code.h"
#include "world/layers.h"
#include "world/room_switch.h"
#include "world/run_globals.h"
#include "world/event.h"
#include "world/instance_variables.h"
#include "world/timeline.h"
#include "support/world_reset.h"

struct GameFixture : WorldFixture {
    static inline uint64_t clock = 0;
    static inline int headlessExits = 0;

    // Loads the game and starts it in its first room.
    void Start(const std::string& json)
    {
        ASSERT_NO_FATAL_FAILURE(LoadData(json));
        Run_InitGlobals();
        StartGame();
    }

    // A fresh game for the next case of a table: the test's own tear-down and set-up again.
    void FreshCase()
    {
        TearDown();
        SetUp();
    }

    void SetUp() override
    {
        WorldFixture::SetUp();
        g_GameStepServices = GameStepServices{};
        g_GameStepServices.now = [] { return clock += 16667; };
        g_RoomSwitchServices = g_DefaultRoomSwitchServices;
        g_RoomSwitchServices.headlessExit = [](int) { ++headlessExits; };
        headlessExits = 0;
    }

    void TearDown() override
    {
        World_FreeGame();
        Error_SetTrap(nullptr);
        RunState = RUNSTATE_NONE;
        g_GameStepServices = g_DefaultGameStepServices;
        g_RoomSwitchServices = g_DefaultRoomSwitchServices;
        for (auto& hook : hooks) hook = nullptr;
    }

    // One step, then the run state's action (what the frame tick does after the frame).
    static void Frame()
    {
        Step_Game();
        int32_t state = RunState;
        if (state == RUNSTATE_END_GAME) {
            Run_EndGame();
        } else if (state == RUNSTATE_RESTART) {
            Run_EndGame();
            StartGame();
        } else if (state >= 0) {
            Run_SwitchRoom(state);
        }
        if (state != RUNSTATE_QUIT) RunState = RUNSTATE_NONE;
    }

    // The trace without the entries of one event type (to look at the rest).
    static std::vector<TraceEntry> Only(int type)
    {
        std::vector<TraceEntry> out;
        for (const TraceEntry& e : trace)
            if (e.type == type) out.push_back(e);
        return out;
    }
    static CInstance* First(int32_t object)
    {
        CObject* o = Object_Get(object);
        return o && o->instances.first ? o->instances.first->element : nullptr;
    }
};

constexpr int OTHER_GAME_START = 2, OTHER_GAME_END = 3, OTHER_ROOM_START = 4, OTHER_ROOM_END = 5;
