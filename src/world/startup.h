// The start-up sequence, the end of a pass of the restart loop, and the game start and end.
#pragma once
#include <cstdint>
#include "world/room_switch.h"

bool Runner_InitSubsystems();
void Runner_Start();
bool Runner_InitGraphics();
void Runner_Finish();
void Runner_Shutdown();
void Runner_BuildRestartArgs();
void Runner_ResetGlobals();

// The process's exit status: 1 once a game could not be loaded, else 0.
extern int g_RunnerExitCode;
// Set while a game started by another game runs (it may not call external libraries).
extern bool g_PlayerRunMark;
