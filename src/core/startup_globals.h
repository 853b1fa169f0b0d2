// The process-wide containers and first values that must exist before any subsystem starts,
// made in one fixed order (never left to the order of static initialisers between files),
// with their clean-ups run in reverse order at process exit.
#pragma once
#include <string>
#include <vector>

// Runs every start-up step in order, once; later calls do nothing. The runner calls it right
// after installing the out-of-memory handler.
void StartupGlobals_Init();
// Runs the clean-ups in reverse order, once (also registered with atexit by the first Init).
void StartupGlobals_Shutdown();

// The steps, for tests: how many there are, the name of step i and whether it has a clean-up.
int StartupGlobals_Count();
const char* StartupGlobals_Name(int index);
bool StartupGlobals_HasCleanup(int index);
// What ran so far, in order: "+name" for each start-up step, "-name" for each clean-up.
const std::vector<std::string>& StartupGlobals_Log();
