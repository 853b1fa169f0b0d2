// Builds game data from JSON descriptions with the mkgame writer and loads it in-process.
#pragma once
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include "core/console.h"
#include "mkgame.h"
#include "world/game_data.h"
#include "support/console_recorder.h"

using CaptureConsole = ConsoleRecorder;

inline std::vector<uint8_t> BuildGame(const std::string& json)
{
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(MkGame_Build(json, &out, &error)) << error;
    return out;
}

// Runs both passes over a private copy of the bytes.
struct LoadedGame {
    std::vector<uint8_t> data;
    bool header = false;
    bool full = false;
    std::string error;
    std::string trace;

    bool Ok() const { return header && full; }
};

inline LoadedGame LoadBytes(const std::vector<uint8_t>& bytes)
{
    static CaptureConsole console;
    console.text.clear();
    tagIConsole* saved = g_TraceConsole;
    g_TraceConsole = &console;
    LoadedGame game;
    game.data = bytes;
    game.header = GameData_ReadHeader(game.data.data(), game.data.size());
    if (game.header) game.full = GameData_LoadChunks(game.data.data(), game.data.size());
    game.error = GameData_LastError();
    game.trace = console.text;
    g_TraceConsole = saved;
    return game;
}

inline void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

inline uint32_t GetWord(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// File offset of a chunk's tag, or 0 when the container has no such chunk.
inline size_t FindChunk(const std::vector<uint8_t>& bytes, const char* tag)
{
    for (size_t at = 8; at + 8 <= bytes.size(); at += 8 + GetWord(bytes, at + 4))
        if (std::string(reinterpret_cast<const char*>(&bytes[at]), 4) == tag) return at;
    return 0;
}
