// The runner's entry: command line, restart loop, frame loop.
#pragma once
#include "world/link_record.h"
#include <string>
#include <vector>

int Runner_Main(int argc, char** argv, GameLinkFillFn linkFill);

// The link record's fill function of the program (null for a program without a compiled-in game).
extern GameLinkFillFn g_GameLinkFill;

// The command line of the current pass as tokens; token 0 is the program. A restart replaces
// the tokens (never a text that is split again), so arguments keep their blanks and quotes.
extern std::vector<std::string> g_CommandLineArgs;

// Frames until RunFlag is no longer 1: the pointer-state copy, one tick, the message pump.
void Runner_MainLoop();

// One pass of the restart loop; false when the subsystems could not be initialised.
bool Runner_RunPass(bool firstPass);
