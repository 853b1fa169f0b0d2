// The platform family's registration and the relaunch request it keeps for the runner.
#pragma once
#include <cstddef>
#include <string>

// The restarts of the runner in this process (zlq_player_restarted).
int PlatformFamily_Restarts();
void PlatformFamily_NoteRestart();
// A game asked to run another game (zlq_player_run): its resolved path and folder, taken once.
bool PlatformFamily_RelaunchPending();
bool PlatformFamily_TakeRelaunch(std::string* game, std::string* folder);
// Every name the family and the push group register.
size_t PlatformFamily_NameCount();
