#include "world/startup.h"
#include "core/console.h"
#include "core/timing.h"
#include "platform/messages.h"
#include "world/game_load.h"
#include "world/runner_state.h"
#include <cstring>

bool Runner_InitSubsystems()
{
    Timing_Init();
    memset(PointerStateTable, 0, sizeof PointerStateTable);
    // not built yet: the other subsystems' initialisation steps join here.
    PumpMessages();
    return true;
}

void Runner_Start()
{
    g_TraceConsole->Output("\n***************************************\n*     Zelto Runner v%d.%d(%d)[r%d]    *\n"
                           "***************************************\t \n",
                           1, 0, 999, 32908);
    RunnerLoadGame();
    // not built yet: the header pass, window, graphics, input, splash, VM and PrepareGame
    // steps follow here; until then the start sequence ends without a room (RunFlag stays 0).
}

// not built yet: the shutdown steps of the subsystems.
void Runner_Finish() {}
void Runner_Shutdown() {}
// not built yet: restarts for "-exit" and for games that run other games.
void Runner_BuildRestartArgs() {}
void Runner_ResetGlobals() {}

// not built yet: the room switch and the game start and end.
void StartGame() {}
void Run_EndGame() {}
void Run_SwitchRoom(int32_t) { RunState = RUNSTATE_NONE; }
