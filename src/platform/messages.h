// The window-message pump of the main thread.
#pragma once

union SDL_Event;

// Handles every pending window event. A quit (the window closed, or Runner_PostQuit) clears
// RunFlag and leaves later events queued.
void PumpMessages();

// Asks the main loop to end after the current frame, as closing the window does.
void Runner_PostQuit();

// A hang-up (the terminal the game was started from closed), an interrupt or a termination
// request ends the game as closing its window does, so the game end runs and the temporary
// folder goes; one that comes while the game loads ends it as soon as its main loop begins.
// A second such signal ends the process at once (a game stuck in a script that never returns
// is still stopped with Ctrl-C). A signal that was ignored when the process started (nohup)
// stays ignored. A broken pipe
// does not end the process: the write fails instead.
void Platform_InstallSignalHandlers();

// The window layer's event handler; every event other than a quit goes to it. Null while
// no window layer is in place.
using PlatformEventHandler = void (*)(const SDL_Event& event);
void Platform_SetEventHandler(PlatformEventHandler handler);
// Whether the pump can deliver any input: false without a window (a headless run).
bool Platform_ReceivesInput();
