// A fixture game loaded in-process, whose event code is native functions that append
// (event type, event number, event object, self id, other id) to a trace and then run whatever
// the test hooked onto that code index; and a live room made from its first room.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "sprite_fixture.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/code.h"
#include "mkgame.h"
#include "script/errors.h"
#include "world/error_report.h"
#include "world/game_data.h"
#include "world/game_load.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/runner_state.h"

struct TraceEntry {
    int type, number, object, self, other;
    bool operator==(const TraceEntry&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const TraceEntry& e)
{
    return out << "{" << e.type << "," << e.number << "," << e.object << "," << e.self << "," << e.other << "}";
}

constexpr int NATIVE_CODES = 16;

struct WorldFixture : ::testing::Test {
    static inline std::vector<TraceEntry> trace;
    static inline std::function<void(CInstance*, CInstance*)> hooks[NATIVE_CODES];
    static inline std::vector<std::string> errors;
    static inline LinkCodeEntry table[NATIVE_CODES];
    std::vector<uint8_t> data;

    template <int N> static void Native(CInstance* self, CInstance* other)
    {
        trace.push_back({g_ErrorContext.eventType, g_ErrorContext.eventNumber, g_ErrorContext.objectIndex,
                         self ? self->id : -1, other ? other->id : -1});
        if (hooks[N]) hooks[N](self, other);
    }
    template <int... N> static void FillTable(std::integer_sequence<int, N...>)
    {
        ((table[N] = LinkCodeEntry{"native", &Native<N>}), ...);
    }

    // Loads the game described by json (objects whose events name native code 0..15) and
    // prepares its objects, entering no room.
    void LoadData(const std::string& json)
    {
        if (Function_Count() == 0) Builtins_RegisterAll();
        FillTable(std::make_integer_sequence<int, NATIVE_CODES>());
        std::string error;
        ASSERT_TRUE(MkGame_Build(json, &data, &error)) << error;
        ASSERT_TRUE(GameData_ReadHeader(data.data(), data.size())) << GameData_LastError();
        CodeSource source = Code_GetSource();
        source.compiled = table;
        source.compiledCount = NATIVE_CODES;
        Code_SetSource(source);
        ASSERT_TRUE(GameData_LoadChunks(data.data(), data.size())) << GameData_LastError();
        ASSERT_TRUE(Object_Prepare());
    }

    // Loads the game as LoadData does and enters its first room.
    void Load(const std::string& json)
    {
        ASSERT_NO_FATAL_FAILURE(LoadData(json));
        CurrentRoom = new CRoom();
        CurrentRoomIndex = 0;
        if (Room_Get(0)) CRoom::Assign(CurrentRoom, Room_Get(0), true);
    }

    void SetUp() override
    {
        trace.clear();
        errors.clear();
        for (auto& hook : hooks) hook = nullptr;
        Error_SetTrap([](const char* text) { errors.emplace_back(text); });
        RunState = RUNSTATE_NONE;
        g_ErrorContext = ErrorContext();
    }

    void TearDown() override
    {
        delete CurrentRoom;
        CurrentRoom = nullptr;
        InstanceHash_Clear();
        DeferredList_Clear(g_ObjectEntryList);
        DeferredList_Clear(g_DepthList);
        DeferredList_Clear(g_ActivationList);
        GameData_Free();
        Sprite_Free();
        Error_SetTrap(nullptr);
        RunState = RUNSTATE_NONE;
        for (auto& hook : hooks) hook = nullptr;
    }

    // Calls a built-in with self (and other) as the running event would.
    static double Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        RValue result = Value_Real(0);
        int id = Function_FindBuiltin(name);
        EXPECT_GE(id, 0) << name;
        if (id >= 0) Function_Call(id, result, self, other, int(args.size()), args.empty() ? nullptr : args.data());
        for (RValue& v : args) Value_Release(v);
        double d = result.real;
        Value_Release(result);
        return d;
    }
    static RValue R(double d) { return Value_Real(d); }

    // The ids of the room's active list, first to last.
    static std::vector<int> RoomOrder(const RoomInstanceList& list)
    {
        std::vector<int> ids;
        for (CInstance* i = list.first; i; i = i->next) ids.push_back(i->id);
        return ids;
    }
    // The ids on an object's own-and-descendants list.
    static std::vector<int> ObjectList(int32_t object)
    {
        std::vector<int> ids;
        if (CObject* o = Object_Get(object))
            for (ObjectInstanceNode* n = o->instancesWithDescendants.first; n; n = n->next) ids.push_back(n->element->id);
        return ids;
    }
};
