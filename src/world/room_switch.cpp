#include "graphics/vertex_format.h"
#include "services/extension.h"
#include "world/room_switch.h"
#include "assets/effects.h"
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include "audio/audio.h"
#include "core/code.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/value.h"
#include "graphics/display.h"
#include "graphics/render_state.h"
#include "graphics/text.h"
#include "platform/main_window.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/game_step.h"
#include "world/input_state.h"
#include "world/instance.h"
#include "world/layers.h"
#include "world/object.h"
#include "world/options_chunk.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_globals.h"
#include "world/runner_state.h"
#include "script/vm_gc.h"
#include "world/room_draw.h"
#include "world/script_object.h"
#include "world/startup.h"
#include "world/virtual_keys.h"

std::vector<CRoom*> g_RunRooms;
std::vector<CInstance*> g_CarriedInstances;

constinit const RoomSwitchServices g_DefaultRoomSwitchServices = {
    .extensionsInit = Extension_CallInitFunctions,
    .extensionsFinal = Extension_CallFinalFunctions,
    .debuggerExpected = nullptr,   // set while the remote debugger is open
    .clearParticles = Effect_Clear,
    .applyRoomView = [](CRoom*) { Room_FitWindow(); },
    .stopSounds = [] { Audio_StopAll(true); },
    .resetDrawing = [] {
        Window_SetCursor(0);
        Draw_ResetState();
        GR_ResetRenderState();
    },
    .collectGarbage = [] { ZLObject_CollectGarbage(nullptr); },
    .headlessExit = [](int code) {
        // A headless test run ends here: stdio (and the console's log files) are flushed and
        // closed by exit.
        fflush(nullptr);
        std::exit(code);
    },
};
RoomSwitchServices g_RoomSwitchServices = g_DefaultRoomSwitchServices;

namespace {

template <class... A> void Call(void (*fn)(A...), A... args)
{
    if (fn) fn(args...);
}

// Performs an event on every active instance of the current room, then deletes the destroyed.
void PerformOnRoom(int type, int number)
{
    if (!CurrentRoom) return;
    for (CInstance* instance = CurrentRoom->activeInstances.first; instance;) {
        CInstance* next = instance->next;
        if (Instance_IsActive(instance)) Event_Perform(instance, instance, type, number);
        instance = next;
    }
    if (CurrentRoom) CurrentRoom->RemoveMarkedInstances();
}

// The deactivated instances of the parked rooms stay in the id table. They go behind the
// entered room's instances there, so that an id both hold finds the one in the running room,
// and are marked, so that an activation by id from this room leaves them where they are.
void ShadowParkedInstances(const CRoom* entered)
{
    for (const CRoom* room : g_RunRooms) {
        if (!room) continue;
        for (CInstance* instance = room->deactivatedInstances.first; instance; instance = instance->next) {
            instance->parked = room != entered;
            if (instance->parked && InstanceHash_RemoveInstance(instance)) InstanceHash_Add(instance->id, instance);
        }
    }
}

void RunCreationCode(CInstance* self, CCode* code)
{
    RValue result = Value_Real(0);
    Code_ExecuteReportError(self, self, code, &result, 0);
    Value_Release(result);
}

void CarriedClear()
{
    for (CInstance* copy : g_CarriedInstances) delete copy;
    g_CarriedInstances.clear();
}

}  // namespace

void Carried_Free()
{
    CarriedClear();
    g_CarriedInstances.shrink_to_fit();
}

void RunRooms_ForgetAll()
{
    g_RunRooms.clear();
    g_RunRooms.shrink_to_fit();
}

void Carried_ForgetAll()
{
    for (CInstance*& instance : g_CarriedInstances) instance = nullptr;
    g_CarriedInstances.clear();
    g_CarriedInstances.shrink_to_fit();
}

void RunRooms_Free()
{
    for (CRoom* room : g_RunRooms) delete room;
    g_RunRooms.clear();
    CurrentRoom = nullptr;
}

void StartGame()
{
    g_TraceConsole->Output("StartGame()\n");
    Object_BuildEventLists();
    g_Run.score = 0;
    g_Run.lives = -1;
    g_Run.cursorSprite = -1;
    g_StepCounter = 0;
    g_Run.transitionKind = 0;
    if (g_RoomSwitchServices.extensionsInit && !g_RoomSwitchServices.extensionsInit()) return;
    // The cursor and the texture filtering as the game's options set them: a restart puts back
    // what the last run changed (the run's end left the default cursor).
    Window_SetCursor(g_Options.showCursor ? 0 : -1);
    GR_SetTextureInterpolation(g_GR.textureInterpolation);
    RunRooms_Free();
    g_RunRooms.assign(size_t(Room_Count()), nullptr);
    CarriedClear();
    if (Room_First() < 0) {
        // Nothing to enter: a game without rooms stops here instead of entering room -1.
        Error_Report("The game has no rooms to start in.", true);
        RunState = RUNSTATE_QUIT;
        g_RunnerExitCode = 1;
        return;
    }
    if (!(g_RoomSwitchServices.debuggerExpected && g_RoomSwitchServices.debuggerExpected())) {
        RunState = Room_First();
        Room_Enter(RunState, true);
        if (RunState >= 0) {
            Room_Leave(false);
            Room_Enter(RunState, false);
        }
    }
    g_TraceConsole->Output("StartGame() - DONE\n");
    MemPrintTotal();
}

void Room_Enter(int32_t index, bool gameStart)
{
    RunState = RUNSTATE_NONE;
    // Keys and buttons held while the room changes never leak into the new room.
    IO_Clear();
    Call(g_RoomSwitchServices.clearParticles);
    if (index < 0) return;
    if (size_t(index) >= g_RunRooms.size()) g_RunRooms.resize(size_t(index) + 1, nullptr);
    CurrentRoomIndex = index;
    CurrentRoom = g_RunRooms[size_t(index)];

    bool resumed = CurrentRoom != nullptr;
    if (!resumed) {
        CurrentRoom = new CRoom();
        g_RunRooms[size_t(index)] = CurrentRoom;
        CRoom::Assign(CurrentRoom, Room_Get(index), true);
    } else {
        for (CInstance* instance = CurrentRoom->activeInstances.first; instance; instance = instance->next) {
            Instance_LinkToObject(instance, instance->object);
            InstanceHash_Add(instance->id, instance);
        }
    }
    CRoom* room = CurrentRoom;
    Layer_BuildFromRoom(room);
    Call(g_RoomSwitchServices.applyRoomView, room);

    // A carried instance takes over the room's first instance of its id. The ids are indexed
    // once: a search of the list for each would grow with the square of the carried count, as
    // the instances that arrive before it join the list.
    std::unordered_map<int32_t, CInstance*> byId;
    if (!g_CarriedInstances.empty())
        for (CInstance* i = room->activeInstances.first; i; i = i->next) byId.emplace(i->id, i);
    for (CInstance*& copy : g_CarriedInstances) {
        auto found = byId.find(copy->id);
        CInstance* target = found == byId.end() ? nullptr : found->second;
        if (target) {
            Instance_CopyState(target, copy, true);
            Instance_RebindPhysics(target, room);
            // The room placed its own instance at its object's depth; the arrival may have
            // brought another one, and the draw order follows the list.
            if (!target->inDeactivatedList && !(target->depth == target->depthAtInsertion)) {
                InstanceList_Remove(room->activeInstances, target);
                InstanceList_InsertByDepth(room->activeInstances, target);
            }
        } else {
            target = new CInstance(copy->x, copy->y, copy->id, copy->objectIndex, true);
            Instance_CopyState(target, copy, true);
            Instance_RebindPhysics(target, room);
            InstanceList_InsertByDepth(room->activeInstances, target);
            InstanceHash_Add(target->id, target);
            Layer_AddInstance(target);
            byId.emplace(target->id, target);
        }
        target->carried = true;
        delete copy;
        copy = nullptr;
    }
    g_CarriedInstances.clear();

    ShadowParkedInstances(room);

    if (!resumed) {
        std::vector<int32_t> ids;
        ids.swap(room->createdIds);
        // The noted ids are matched with this room's own instances, not looked up by id: an id
        // may also be held by an instance parked in another room (a duplicated room keeps its
        // source's ids) or be given twice in the room, and each instance made gets one Create.
        // Nothing frees an instance while these events run; the destroyed are only marked.
        std::unordered_map<int32_t, std::vector<CInstance*>> made;
        if (!ids.empty())
            for (CInstance* i = room->activeInstances.last; i; i = i->previous) made[i->id].push_back(i);
        for (int32_t id : ids) {
            auto found = made.find(id);
            if (found == made.end() || found->second.empty()) continue;
            CInstance* instance = found->second.back();
            found->second.pop_back();
            if (instance->carried) {
                instance->carried = false;
                continue;
            }
            if (instance->destroyed) continue;
            Event_Perform(instance, instance, EVENT_CREATE, 0);
            if (instance->creationCode) {
                // Its errors, and event_object, name the instance's object as its Create's do.
                EventContextScope scope(instance->objectIndex, EVENT_CREATE, 0);
                RunCreationCode(instance, instance->creationCode);
            }
            instance->createDone = true;
        }
    }
    if (CurrentRoom) CurrentRoom->RemoveMarkedInstances();
    if (gameStart) PerformOnRoom(EVENT_OTHER, 2);

    if (!resumed && CurrentRoom && CurrentRoom->creationCode) {
        if (g_ObjectModelOn && g_GlobalObject) {
            RValue result = Value_Real(0);
            Code_ExecuteReportError(static_cast<CInstance*>(g_GlobalObject), static_cast<CInstance*>(g_GlobalObject),
                                    CurrentRoom->creationCode, &result, 0);
            Value_Release(result);
        } else {
            CInstance* temporary = new CInstance(0, 0, 0, 0, false);
            RunCreationCode(temporary, CurrentRoom->creationCode);
            delete temporary;
        }
        if (g_CommandLine.headless && g_RoomSwitchServices.headlessExit) g_RoomSwitchServices.headlessExit(0);
    }
    PerformOnRoom(EVENT_OTHER, 4);
}

void Room_Leave(bool gameEnd)
{
    Layer_ReleaseAll();
    if (!CurrentRoom) return;
    CurrentRoom->RemoveMarkedInstances();

    int32_t kept = RunState;
    RunState = RUNSTATE_NONE;
    PerformOnRoom(EVENT_OTHER, 5);
    if (gameEnd) PerformOnRoom(EVENT_OTHER, 3);
    RunState = kept;
    // Depth, object and activation changes made by these events are applied to this room's
    // lists while it is current: an instance of a persistent room left on a deferred list would
    // later be moved into the next room's list.
    UpdateActiveLists();

    // The keys of the room end with it; the table stays for the next room's virtual_key_add.
    IO_VirtualKeysDisableAll();

    CarriedClear();
    g_CarriedInstances.reserve(10);
    CRoom* room = CurrentRoom;
    for (CInstance* instance = room->activeInstances.first; instance;) {
        CInstance* next = instance->next;
        if (Instance_IsActive(instance) && instance->persistent) {
            auto* copy = new CInstance(instance->x, instance->y, instance->id, instance->objectIndex, false);
            Instance_CopyState(copy, instance, false);
            g_CarriedInstances.push_back(copy);
            instance->destroyed = true;
            Instance_NoteWalkChange();
        }
        instance = next;
    }
    room->RemoveMarkedInstances();

    if (!room->persistent) {
        if (size_t(CurrentRoomIndex) < g_RunRooms.size() && g_RunRooms[size_t(CurrentRoomIndex)] == room)
            g_RunRooms[size_t(CurrentRoomIndex)] = nullptr;
        delete room;
        CurrentRoom = nullptr;
    } else {
        for (CInstance* instance = room->activeInstances.first; instance; instance = instance->next) {
            if (!Instance_IsActive(instance) || instance->persistent) continue;
            Instance_UnlinkFromObjects(instance);
            Layer_RemoveInstance(instance);
            InstanceHash_RemoveInstance(instance);
        }
    }
    DeferredList_Clear(g_ActivationList);
}

void Run_SwitchRoom(int32_t room)
{
    Room_Leave(false);
    Room_Enter(room, false);
}

void Run_EndGame()
{
    Room_Leave(true);
    RunRooms_Free();
    if (g_RoomSwitchServices.extensionsFinal && !g_RoomSwitchServices.extensionsFinal()) return;
    Call(g_RoomSwitchServices.stopSounds);
    Call(g_RoomSwitchServices.resetDrawing);
    // Formats belong to one run of the game; buffers still holding one keep it alive.
    VertexFormat_Reset();
    Call(g_RoomSwitchServices.collectGarbage);
}
