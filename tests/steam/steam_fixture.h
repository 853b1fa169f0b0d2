// In-process Steam tests: the test library is loaded by its path first, so the engine's
// dlopen("libsteam_api.so") finds the same copy by its name, and the tests drive it through its
// control entry points.
#pragma once
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <string>
#include <vector>
#include "../fakes/steam/fake_steam_control.h"
#include "core/console.h"
#include "support/map_text.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "core/memory.h"
#include "core/string_ops.h"
#include "files/async_events.h"
#include "services/steam.h"
#include "services/steam_flat.h"
#include "support/console_recorder.h"

struct FakeSteam {
#define FAKE_FN(name) decltype(&::name) name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));
    void* handle = dlopen(ENGINE_BINARY_DIR "/fakes/steam/libsteam_api.so", RTLD_NOW | RTLD_GLOBAL);
    FAKE_FN(FakeSteam_Reset)
    FAKE_FN(FakeSteam_Set)
    FAKE_FN(FakeSteam_AddBoard)
    FAKE_FN(FakeSteam_SetPersona)
    FAKE_FN(FakeSteam_Notify)
    FAKE_FN(FakeSteam_ScriptResult)
    FAKE_FN(FakeSteam_Log)
    FAKE_FN(FakeSteam_Count)
    FAKE_FN(FakeSteam_Registered)
    FAKE_FN(FakeSteam_File)
    FAKE_FN(FakeSteam_Warn)
#undef FAKE_FN
    static FakeSteam& Get()
    {
        static FakeSteam fake;
        return fake;
    }
};

// One posted Steam event's map, as texts by key.
struct SteamEvent {
    int32_t map = -1;
    std::string Text(const char* key) const { return MapEntryText(map, key); }
    bool Has(const char* key) const { return Text(key) != "<missing>"; }
};

struct SteamTest : ::testing::Test {
    FakeSteam& fake = FakeSteam::Get();
    ConsoleRecording console{&g_TraceConsole};
    void SetUp() override
    {
        ASSERT_NE(fake.handle, nullptr) << dlerror();
        Steam_ResetForTests();
        fake.FakeSteam_Reset();
        Async_DeleteAll();
    }
    void TearDown() override
    {
        Steam_ResetForTests();
        Async_DeleteAll();
    }
    void Start(int32_t appId = 480)
    {
        Steam_InitWithAppId(appId);
        ASSERT_TRUE(g_bSteamInitialised) << console.Text();
    }
    // Start-up with the stats delivered.
    void StartWithStats()
    {
        Start();
        SteamUserStatsReceived r{480, 1};
        fake.FakeSteam_Notify(1101, &r, sizeof r);
        Steam_Tick();
    }
    std::vector<SteamEvent> Events()
    {
        std::vector<SteamEvent> out;
        for (AsyncPost p : Async_PendingPosts())
            if (p.eventCode == 69) out.push_back({p.mapIndex});
        return out;
    }
    // Completes the done request context with that id as the async pass would: its event map,
    // or map -1 while it is not done.
    SteamEvent Complete(int32_t id, int* eventOut = nullptr)
    {
        for (AsyncContext* c = Async_Head(); c; c = c->next) {
            if (c->id != id || c->status != ASYNC_DONE) continue;
            int32_t map = -1;
            int event = c->completion(c, c->payload, &map);
            if (eventOut) *eventOut = event;
            if (c->cleanup) c->cleanup(c);
            Async_RemoveContext(c);
            return {map};
        }
        return {-1};
    }
    std::string Log() const { return FakeSteam::Get().FakeSteam_Log(); }
};
