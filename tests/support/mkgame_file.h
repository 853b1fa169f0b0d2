// A game-data file written by mkgame from its JSON description, for tests that hand the file to
// a runner process.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "mkgame.h"

// Writes the game built from `json` to `path`; a test failure with mkgame's error when the
// description is refused (callers ASSERT_NO_FATAL_FAILURE on it).
inline void MkGame_WriteFile(const std::string& json, const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(MkGame_Build(json, &bytes, &error)) << error;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
