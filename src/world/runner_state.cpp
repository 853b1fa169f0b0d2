/*
 * Storage and start values for the runner loops' shared state.
 */
#include "world/runner_state.h"

uint8_t RunFlag = 0;
int32_t RunState = RUNSTATE_NONE;
uint8_t RestartFlag = 0;
uint8_t FirstPassFlag = 1;
uint8_t DebugPaused = 0;
uint8_t PointerStateTable[POINTER_STATE_BYTES];
