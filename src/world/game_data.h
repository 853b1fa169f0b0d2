// The game-data container: the header pass, the full chunk pass and the values they publish.
//
// The container is a FORM: 4-byte tag, 4-byte length of the rest, then tagged chunks
// {tag, length, body}. Every offset stored inside a chunk is a file offset from the "F" of
// "FORM". The loader patches code operands in place, so the data it is given must be writable
// and must stay alive while the game runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Chunk tags are compared as one little-endian 32-bit word.
constexpr uint32_t ChunkTag(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Info flags of the header (offset 68).
constexpr uint32_t GAMEINFO_NO_EXTERNAL_CALLS = 0x1000;
constexpr uint32_t GAMEINFO_ROAMING_SAVES = 0x2000;
constexpr uint32_t GAMEINFO_OBJECT_MODEL = 0x8000;

// One code record of the CODE chunk, checked when the chunk is read.
struct GameCodeRecord {
    const char* name;        // in the game data; null when none
    uint32_t* words;         // instruction words, inside the game data
    uint32_t sizeBytes;      // length of the code
    uint16_t localsCount;    // format 15 and later, else 0
    uint16_t argumentCount;  // format 15 and later, else 0
    uint32_t codeOffset;     // format 15 and later, else 0
};

// Values published by the two passes (process-wide).
struct GameDataState {
    uint8_t* data = nullptr;          // start of the container
    size_t size = 0;                  // its size; data + size is its end
    const uint8_t* header = nullptr;  // body of the GEN8 / GEN7 / GENL chunk
    uint32_t headerOffset = 0;        // its file offset
    uint32_t headerLength = 0;
    int formatVersion = 0;
    bool bytecode = false;            // format 15 and later: the newer code-record layout
    int compatibility = 800;          // 700 after a GEN7 or GENL header in the full pass
    uint8_t debugFlag = 0;
    std::string configName, gameName, displayName;
    bool hasConfigName = false, hasGameName = false, hasDisplayName = false;
    int32_t gameId = 0;
    int32_t windowWidth = 0, windowHeight = 0;
    uint32_t infoFlags = 0;
    uint64_t featureMask = ~0ull;
    int32_t steamAppId = 0;
    bool noExternalCalls = false;
    bool objectModel = false;         // info flag 0x8000, set by the full pass
    int32_t firstInstanceId = 0, firstTileId = 0;

    bool codePresent = false;
    std::vector<GameCodeRecord> code;     // CODE records by code index
    std::vector<const char*> strings;     // STRG texts by string index
    uint32_t variOffset = 0, variLength = 0;  // VARI body (file offset, bytes)
    int32_t variGlobals = 0, variInstances = 0;  // the VARI counts (format 15 and later)
    int32_t variLocals = 0;
    uint32_t tpagOffset = 0, tpagLength = 0;  // TPAG body, kept for TXTR
    std::vector<int32_t> textureSlots;        // slot numbers of the TXTR entries

    // Debug-information file chunks (pointers into that file's bytes).
    const uint8_t* debugDBGI = nullptr;
    const uint8_t* debugSCPT = nullptr;
    const uint8_t* debugINST = nullptr;
    int32_t debugINSTCount = 0;
};
extern GameDataState g_GameData;

// The header pass: GEN8 (or GEN7/GENL), CODE, STRG, VARI. Registers every built-in after
// reading the header. False (with the error on the console) for a container that does not
// hold together.
bool GameData_ReadHeader(uint8_t* data, size_t size);
// The full pass: empties the asset tables and hands every chunk to its reader. False when a
// chunk has an unknown tag or does not hold together.
bool GameData_LoadChunks(uint8_t* data, size_t size);
// The line naming the chunk that made the last pass fail ("" when none failed).
const std::string& GameData_LastError();

// The code record at a code index, or null outside the CODE table.
const GameCodeRecord* GameData_GetCodeRecord(int index);
// The STRG text at a string index, or null outside the table.
const char* GameData_GetString(int index);

// The debug-information file: its line tables and source texts by code index. The bytes must
// stay alive until DebugInfo_Free or the next load.
bool DebugInfo_Load(uint8_t* data, size_t size);
void DebugInfo_Free();
// Forgets every published value and pointer into the data (the data itself is not freed).
void GameData_Reset();
