// A game in a temporary tree, for fixtures that load files as a game would: the bundle folder
// "game" (made the working directory, holding "game.win") and the save area "gamesave" beside
// it. Leave() restores the working directory and the path state and removes the tree.
#pragma once
#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "files/file_access.h"
#include "platform/paths.h"
#include "world/command_line.h"

struct TempGameFolder {
    std::string root, bundle, save, savedCwd;

    // Makes the tree under /tmp/<prefix>XXXXXX and points the path state at it.
    void Enter(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        char real[PATH_MAX];
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        ASSERT_NE(realpath(pattern.c_str(), real), nullptr);
        root = real;
        bundle = root + "/game";
        save = root + "/gamesave";
        mkdir(bundle.c_str(), 0755);
        mkdir(save.c_str(), 0700);
        char cwd[PATH_MAX];
        savedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(chdir(bundle.c_str()), 0);
        g_GameFileName = bundle + "/game.win";
        Platform_ResetGameDirectory();
        Platform_SetSavePrePend(save + "/");
        LoadSave_ClearAllowLists();
    }

    void Leave()
    {
        if (root.empty()) return;
        if (chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
        g_GameFileName.clear();
        Platform_ResetGameDirectory();
        Platform_ResetSavePrePend();
        LoadSave_ClearAllowLists();
        if (system(("rm -rf '" + root + "'").c_str()) != 0) {}
        root.clear();
    }
};
