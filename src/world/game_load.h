// Finding and loading the game: the game file or the compiled-in data, options.ini, the
// debug-information file, then the full chunk pass and the preparation of every resource.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "world/link_record.h"

class GameDataReader;

struct GameLoadState {
    GameLinkRecord* link = nullptr;     // filled by the game's link function; never null after loading
    std::vector<uint8_t> data;          // the game data: always a private, writable copy
    std::string optionsIniPath;
    std::string debugInfoPath;
    std::vector<uint8_t> debugInfo;     // the debug-information file's bytes
    std::string firstGameName;          // the first game loaded in this process
};
extern GameLoadState g_GameLoad;

// Decides where the game comes from (the link record that g_GameLinkFill fills, or the game
// file), reads options.ini and the debug-information file and brings the game data into
// memory. With no game data at all: "Unable to find game!!: %s", then the process ends with
// exit code 1. Always returns false (the caller ignores it).
bool RunnerLoadGame();
// Uses the given bytes as the game data (copied), as a compiled-in game would.
void GameLoad_SetData(const uint8_t* data, size_t size);
class CIniFile;
// options.ini: the "Windows" section first, then the "DEFAULT" keys "Debug" and "Trace" (the
// command-line settings of the same names).
void Runner_ReadOptionsIni(CIniFile& ini);
// The options.ini buttons into the virtual-key table (after the input start).
void Runner_ReadVirtualButtonsIni();
bool LoadGameData();
bool PrepareGame();
bool Runner_PrepareResources();
void GameData_Free();

// After the full pass: gives every variable slot of the link record its id and every built-in
// slot its index; a built-in that does not exist fails the load, naming it.
bool GameLoad_ResolveLinkTables(GameDataReader& reader);
