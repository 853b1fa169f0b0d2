// The game options of the OPTN chunk, kept as engine-wide settings, and the game's constants.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class GameDataReader;

struct GameOptions {
    // Options the engine acts on.
    bool fullScreen = false;
    bool newAudio = false;           // not touched by the reset
    bool showCursor = true;
    uint32_t windowColour = 0xFFFFFF;
    bool changeDisplayMode = false;
    int32_t colourDepthCode = 0;
    int32_t resolutionCode = 0;
    int32_t frequencyCode = 0;
    bool altEnterFullScreen = true;
    bool freezeWhenInactive = false;
    bool abortOnAllErrors = false;
    bool uninitialisedAreErrors = false;

    // Stored only; named by their word-layout offset.
    bool flag4 = false, flag12 = false, flag24 = false, flag28 = false, flag52 = false;
    bool flag64 = true, flag68 = true, flag72 = true, flag76 = true, flag80 = true, flag92 = true;
    bool flag108 = false, flag116 = true, flag124 = false;
    bool flag136 = false;                 // not reset; read when the format is above 4
    bool flagBit24 = false, flagBit25 = false;  // flag layout only; not reset
    int32_t int20 = 100, int56 = 0, int84 = 0;
    const char* pointer104 = nullptr;     // into the game data; not reset
    int32_t oneOrZero112 = 255;

    std::vector<std::string> constantNames;
    std::vector<std::string> constantValues;
    int32_t versionMajor = 0, versionMinor = 0;  // not reset
};
extern GameOptions g_Options;


void Option_Reset();
// The OPTN chunk (body at a file offset). False when the flag layout has a version other
// than 2 (the defaults stay) or the chunk does not hold together (a failure in the reader).
bool Option_Load(GameDataReader& reader, uint32_t body, uint32_t length);
