// A game in a temporary tree: the bundle folder "game" (the working directory), the save area
// "gamesave" (a look-alike of the bundle's name, not yet created) and a folder "outside" that
// no game may reach.
#pragma once
#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "files/file_access.h"
#include "files/text_files.h"
#include "platform/paths.h"
#include "world/command_line.h"

// Each test gets its own directory tree: SetUp builds it, makes the bundle the working directory
// and points the game's path settings at it, and TearDown undoes all this because those settings
// are globals that outlast the test. Write, Read and Exists take full paths and go straight to the
// disk, so a check does not rest on the file code under test.
struct FileTree : ::testing::Test {
    std::string root, bundle, save, outside, savedCwd;

    void SetUp() override
    {
        char pattern[] = "/tmp/files_testXXXXXX";
        char real[PATH_MAX];
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Resolves symbolic links in the temporary folder's path, so that paths built from root
        // have the form getcwd gives after the chdir below.
        ASSERT_NE(realpath(pattern, real), nullptr);
        root = real;
        bundle = root + "/game";
        save = root + "/gamesave";
        outside = root + "/outside";
        mkdir(bundle.c_str(), 0755);
        mkdir(outside.c_str(), 0755);
        char cwd[PATH_MAX];
        savedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(chdir(bundle.c_str()), 0);
        UseGame(bundle + "/game.win", save + "/");
    }

    void TearDown() override
    {
        Files_ClearTables();
        if (chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
        g_GameFileName.clear();
        Platform_ResetGameDirectory();
        Platform_ResetSavePrePend();
        LoadSave_ClearAllowLists();
        // The owner gets full rights back first, because rm cannot empty a folder that may not be
        // written or searched.
        if (system(("chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'").c_str()) != 0) {}
    }

    static void UseGame(const std::string& gameFile, const std::string& saveArea)
    {
        g_GameFileName = gameFile;
        Platform_ResetGameDirectory();
        Platform_SetSavePrePend(saveArea);
        LoadSave_ClearAllowLists();
    }

    static void Write(const std::string& path, const std::string& bytes)
    {
        std::string folder = path.substr(0, path.rfind('/'));
        if (system(("mkdir -p '" + folder + "'").c_str()) != 0) ADD_FAILURE() << folder;
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A file that cannot be opened gives nullopt and an empty one gives "", so a test can tell
    // them apart.
    static std::optional<std::string> Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // lstat does not follow links, so a dangling link counts as existing.
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
};
