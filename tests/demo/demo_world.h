// The demo game loaded in-process through its own link record, its room entered, and steps
// driven by hand: input latched, the Step events of the instances that existed when the pass
// began, the destroyed instances removed, and (on request) the Draw events. Used by the demo's
// tests and its benchmark.
#pragma once
#include <string>
#include <vector>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/code.h"
#include "core/variables.h"
#include "game/link_record.h"
#include "game/native_code.h"
#include "graphics/display.h"
#include "world/event_dispatch.h"
#include "world/game_data.h"
#include "world/game_load.h"
#include "world/input_state.h"
#include "world/instance.h"
#include "world/global_variables.h"
#include "world/instance_variables.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/runner.h"
#include "world/runner_state.h"

namespace demo_test {

constexpr int OBJ_TRIANGLES = 0, OBJ_RECTANGLES = 1, OBJ_TRIANGLE = 2, OBJ_RECTANGLE = 3;

// The built-in variables, registered as the start-up sequence does.
inline void EnsureBuiltinVariables()
{
    if (Variable_FindBuiltIn("x") < 0) Variable_InitBuiltIns();
}

// The client area of the window the runner opens for the demo, through which the mouse maps
// to the room (a graphics start-up in a test may have changed it).
inline void UseDemoWindowSize()
{
    g_GR.clientWidth = 1280;
    g_GR.clientHeight = 720;
}

// Active instances of the room, in list order.
inline std::vector<CInstance*> Live(int object = -1)
{
    std::vector<CInstance*> out;
    for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next)
        if (Instance_IsActive(i) && (object < 0 || i->objectIndex == object)) out.push_back(i);
    return out;
}

inline void Pass(int type)
{
    for (CInstance* instance : Live())
        if (Instance_IsActive(instance)) PerformEvent(instance, instance, instance->objectIndex, type, 0);
}

// Loads the embedded game and enters its room (Create events of its instances included).
inline bool DemoWorld_Load(std::string* error)
{
    RunState = RUNSTATE_NONE;
    if (Function_Count() == 0) Builtins_RegisterAll();
    EnsureBuiltinVariables();
    Variable_ClearNames();
    g_GameLinkFill = GameLink_Fill;
    RunnerLoadGame();
    if (!GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size())) {
        *error = GameData_LastError();
        return false;
    }
    if (!GameData_LoadChunks(g_GameLoad.data.data(), g_GameLoad.data.size())) {
        *error = GameData_LastError();
        return false;
    }
    if (!Object_Prepare()) {
        *error = "the objects could not be prepared";
        return false;
    }
    CurrentRoom = new CRoom();
    CurrentRoomIndex = 0;
    CRoom::Assign(CurrentRoom, Room_Get(0), true);
    for (CInstance* instance : Live()) PerformEvent(instance, instance, instance->objectIndex, EVENT_CREATE, 0);
    IO_Clear();
    IO_Update();
    return true;
}

inline void DemoWorld_Free()
{
    delete CurrentRoom;
    CurrentRoom = nullptr;
    InstanceHash_Clear();
    DeferredList_Clear(g_ObjectEntryList);
    DeferredList_Clear(g_DepthList);
    DeferredList_Clear(g_ActivationList);
    GameData_Free();
    RunState = RUNSTATE_NONE;
}

// One game step with the mouse at (x, y) and the given buttons held (1 left, 2 right).
inline void Step(int x, int y, bool left = false, bool right = false)
{
    UseDemoWindowSize();
    IO_OnMouseMove(x, y);
    for (int button = 1; button <= 2; ++button) {
        bool held = button == 1 ? left : right;
        bool was = g_InputMessages.mouseDown[button - 1] != 0;
        if (held && !was) IO_OnMouseDown(button, x, y);
        if (!held && was) IO_OnMouseUp(button, x, y);
    }
    IO_Update();
    Pass(EVENT_STEP);
    CurrentRoom->RemoveMarkedInstances();
}

inline void Idle(int steps)
{
    for (int k = 0; k < steps; ++k) Step(0, 0);
}

// A drag from (x0, y0) to (x1, y1): pressed one step, held at the end point one step, released.
inline void Drag(int x0, int y0, int x1, int y1, bool left, bool right)
{
    Step(x0, y0, left, right);
    Step(x1, y1, left, right);
    Step(x1, y1);
}

inline double Var(CInstance* instance, demo::Slot slot) { return demo::Num(instance->slots[slot]); }

}  // namespace demo_test
