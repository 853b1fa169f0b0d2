// Game loading: where the game comes from, the files beside it, the game data in memory.
#pragma once

// Chooses the game (compiled-in data, the game file, or none), reads it into memory; with no
// game at all it reports "Unable to find game!!" and ends the process with exit code 1.
bool RunnerLoadGame();
