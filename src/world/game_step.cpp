#include "services/platform_state.h"
#include "world/game_step.h"
#include "assets/particles.h"
#include "net/network.h"
#include "net/profiler.h"
#include "physics/physics_world.h"
#include <cmath>
#include "core/timing.h"
#include "platform/main_window.h"
#include "script/vm_gc.h"
#include "world/event_dispatch.h"
#include "world/event_passes.h"
#include "world/game_save.h"
#include "world/input_passes.h"
#include "world/input_state.h"
#include "world/instance.h"
#include "world/instance_collision.h"
#include "world/instance_variables.h"
#include "world/motion.h"
#include "world/object.h"
#include "world/options_chunk.h"
#include "world/room.h"
#include "world/runner_state.h"
#include "services/steam.h"

// The room draw pass (room_draw.h; its rectangle type clashes with the collision header's).
void DrawRoom();

bool Game_PausedWhileInactive()
{
    return g_Options.freezeWhenInactive && g_Window.window && !g_Window.focused;
}

// The step's network phase: the network poll, then the Steam service.
static void Step_NetworkPhase()
{
    Network_Poll();
    Steam_Tick();
}

int64_t g_StepCounter = 0;
uint64_t g_LastStepTime = 0;

// The subsystems of the step that do not exist yet have null entries, each marked here.
constinit const GameStepServices g_DefaultGameStepServices = {
    .now = Timing_GetMicros,
    .collectGarbage = [] { ZLObject_CollectGarbage(nullptr); },
    .performQueuedLoad = [] { Game_PerformQueuedLoad(); },
    .ioUpdate = IO_Update,
    .platformTick = Zelto_Tick,
    .pausedWhileInactive = Game_PausedWhileInactive,
    .networkPoll = Step_NetworkPhase,
    .keyboardPass = HandleKeyboard,
    .joystickPass = Joystick_Poll,
    .mousePass = HandleMouse,
    .physicsStep = Physics_Step,
    .particlesUpdate = ParticleSystem_UpdateAll,
    .drawRoom = DrawRoom,
};
GameStepServices g_GameStepServices = g_DefaultGameStepServices;

namespace {

template <class... A> void Call(void (*fn)(A...), A... args)
{
    if (fn) fn(args...);
}

// The deferred work, then whether the step must stop (something set the run state).
bool DeferredStop()
{
    UpdateActiveLists();
    return RunState != RUNSTATE_NONE;
}

}  // namespace

void Step_Animate(bool* timelines, bool* paths)
{
    *timelines = false;
    *paths = false;
    if (!CurrentRoom) return;
    for (CInstance* instance = CurrentRoom->activeInstances.first; instance;) {
        CInstance* next = instance->next;
        // The list may still hold instances destroyed in the last draw pass, or deactivated by
        // the events of a room entry: they neither animate nor get Animation End.
        if (!Instance_IsActive(instance)) {
            instance = next;
            continue;
        }
        instance->xprevious = instance->x;
        instance->yprevious = instance->y;
        instance->pathPositionPrevious = instance->pathPosition;
        instance->imageIndex = instance->imageIndex + instance->imageSpeed;
        int32_t n = Instance_GetImageNumber(instance);
        // Compared as a double so that a huge or NaN index never converts out of range.
        if (std::trunc(double(instance->imageIndex)) >= double(n)) {
            instance->imageIndex = instance->imageIndex - float(n);
            Event_Perform(instance, instance, EVENT_OTHER, 7);
        } else if (instance->imageIndex < 0) {
            instance->imageIndex = instance->imageIndex + float(n);
            Event_Perform(instance, instance, EVENT_OTHER, 7);
        }
        if (instance->timelineRunning) *timelines = true;
        if (instance->pathIndex >= 0) *paths = true;
        instance = next;
    }
}

// The Other event an instance gets when it passes the end of its path.
constexpr int OTHER_END_OF_PATH = 8;

bool HandleInstanceMovement(bool paths)
{
    ProfilerScope section(PROFILE_ENGINE, PROF_HANDLE_INSTANCE_MOVEMENT);
    if (CurrentRoom && CurrentRoom->physicsWorld && g_GameStepServices.physicsStep)
        return g_GameStepServices.physicsStep(paths);
    uint64_t serial = EventPassSerial++;
    if (!CurrentRoom) return false;
    for (CInstance* instance = CurrentRoom->activeInstances.first; instance;) {
        CInstance* next = instance->next;
        if (Instance_IsActive(instance)) {
            Instance_ApplyFriction(instance);
            if (instance->pathIndex >= 0 && Instance_AdvancePath(instance) &&
                instance->creationSerial <= serial)
                Event_Perform(instance, instance, EVENT_OTHER, OTHER_END_OF_PATH);
            Instance_SetPosition(instance, float(double(instance->x) + double(instance->hspeed)),
                                 float(double(instance->y) + double(instance->vspeed)));
        }
        instance = next;
    }
    return false;
}

static uint64_t StepClock() { return g_GameStepServices.now ? g_GameStepServices.now() : Timing_GetMicros(); }

void Step_NoteLoopStart() { g_LastStepTime = StepClock(); }

void Step_Game()
{
    const GameStepServices& s = g_GameStepServices;
    uint64_t now = StepClock();
    g_StepDeltaMicroseconds = int64_t(now - g_LastStepTime);
    g_LastStepTime = now;

    Call(s.collectGarbage);
    Call(s.performQueuedLoad);
    Call(s.ioUpdate);
    Call(s.platformTick);
    if (s.pausedWhileInactive && s.pausedWhileInactive()) return;

    bool timelines = false, paths = false;
    Step_Animate(&timelines, &paths);
    // Animation End events may have changed the lists (activations, object changes) or asked
    // for a room change: that is settled before the begin step pass as after every phase.
    if (DeferredStop()) return;

    HandleStep(1);
    if (DeferredStop()) return;
    Call(s.networkPoll);
    if (DeferredStop()) return;
    if (timelines) TimeLine_StepAll();
    if (DeferredStop()) return;
    HandleAlarm();
    if (DeferredStop()) return;
    Call(s.keyboardPass);
    if (DeferredStop()) return;
    Call(s.joystickPass);
    if (DeferredStop()) return;
    Call(s.mousePass);
    if (DeferredStop()) return;
    HandleStep(0);
    if (DeferredStop()) return;
    bool physicsStepped = HandleInstanceMovement(paths);
    if (DeferredStop()) return;
    HandleOther();
    if (DeferredStop()) return;
    Async_ProcessAll();
    if (DeferredStop()) return;
    if (!physicsStepped) HandleCollision();
    if (DeferredStop()) return;
    HandleStep(2);
    if (DeferredStop()) return;
    Call(s.particlesUpdate);

    if (CurrentRoom) CurrentRoom->RemoveMarkedInstances();
    if (DrawEvent_Enabled()) {
        Call(s.drawRoom);
        UpdateActiveLists();
    }
    if (CurrentRoom) CurrentRoom->ScrollBackgrounds();
    UpdateActiveLists();
    ++g_StepCounter;
}
