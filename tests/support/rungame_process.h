// Game files written by mkgame into a folder of their own and run there by build/tools/rungame
// as a separate process: its exit status and what it wrote to standard error. The test target
// defines RUNGAME as the program's path.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include "mkgame_file.h"

struct RunOutcome {
    int status = -1;
    std::string err;
};

// Runs `prefix rungame arguments` in `dir` (prefix: environment settings, a timeout command).
inline RunOutcome RunGame_InFolder(const std::filesystem::path& dir, const std::string& arguments,
                                   const std::string& prefix = "")
{
    std::string command = "cd '" + dir.string() + "' && " + prefix + " '" RUNGAME "' " + arguments +
                          " >/dev/null 2>stderr.txt";
    int raw = std::system(command.c_str());
    RunOutcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(dir / "stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    r.err = text.str();
    return r;
}

// Builds the game from its JSON description into a fresh folder, runs it there as
// RunGame_InFolder does and removes the folder. A description mkgame refuses gives status -1
// with mkgame's error as the text.
inline RunOutcome RunGame_Description(const std::string& json, const std::string& arguments, const std::string& prefix = "")
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!MkGame_Build(json, &bytes, &error)) return RunOutcome{-1, error};
    char pattern[] = "/tmp/rungame_descriptionXXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    std::ofstream(dir / "fixture.win", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const RunOutcome run = RunGame_InFolder(dir, arguments, prefix);
    std::filesystem::remove_all(dir);
    return run;
}

// A fresh folder per test; Write puts a game built from a JSON description in it (fixture.win
// unless named).
struct RunGameFolder : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override
    {
        char pattern[] = "/tmp/rungame_fixtureXXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void Write(const std::string& json, const char* file = "fixture.win") { MkGame_WriteFile(json, dir / file); }
};
