// The start-up sequence, the end of a pass of the restart loop, and the game start and end.
#pragma once
#include <cstdint>

bool Runner_InitSubsystems();
void Runner_Start();
void Runner_Finish();
void Runner_Shutdown();
void Runner_BuildRestartArgs();
void Runner_ResetGlobals();

void StartGame();
void Run_EndGame();
void Run_SwitchRoom(int32_t room);
