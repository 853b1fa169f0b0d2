// The game step: one step of every event phase of the running room, in a fixed order, with the
// deferred instance work after each phase and a stop as soon as the run state asks for a
// room change, restart or end.
#pragma once
#include <cstdint>

// What the step calls of other subsystems. A null entry is skipped (its subsystem is absent).
struct GameStepServices {
    uint64_t (*now)();                  // microseconds; tests inject their own clock
    void (*collectGarbage)();           // script-object garbage collection
    void (*performQueuedLoad)();        // a saved-game load queued by game_load
    void (*ioUpdate)();                 // the input update
    void (*platformTick)();
    bool (*pausedWhileInactive)();      // the option is on and the window is not active
    void (*networkPoll)();              // network poll and Steam tick
    void (*keyboardPass)();
    void (*joystickPass)();
    void (*mousePass)();
    bool (*physicsStep)(bool paths);    // steps the room's physics world; false without one
    void (*particlesUpdate)();
    void (*drawRoom)();
};
extern GameStepServices g_GameStepServices;
extern const GameStepServices g_DefaultGameStepServices;
// The freeze-when-inactive option is on and the main window has lost the focus.
bool Game_PausedWhileInactive();

// The draw-event flag (draw_enable_drawevent): the room is drawn only while it is set. It is
// the display switch that the built-in sets.
bool DrawEvent_Enabled();
void DrawEvent_Enable(bool on);
// Complete steps of the room; reset by the game start.
extern int64_t g_StepCounter;
// Microseconds between the starts of the last two steps (delta_time), and the last start.
extern uint64_t g_LastStepTime;

void Step_Game();
// The main loop's entry counts as the last step start, so the first step's delta is one frame
// rather than the time the game took to load (or the gap since the previous game's last step).
void Step_NoteLoopStart();
// The animation walk: advances image indices, performs Animation End; tells whether any
// instance runs a timeline or follows a path.
void Step_Animate(bool* timelines, bool* paths);
// The movement phase; true when a physics world stepped instead.
bool HandleInstanceMovement(bool paths);
