// A stand-in for the dialog program: each start records its arguments and standard input in
// numbered files and answers from line n of "answers" ("<exit code> <printed text>"). While
// "hold" exists it waits for "go.<n>" first, so a test sees which dialog is open.
#pragma once
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/file_dialog.h"
#include "world/command_line.h"

struct FakeDialogProgram {
    std::string folder = "/tmp/morvane_dialogs_" + std::to_string(getpid());

    FakeDialogProgram()
    {
        Clean();
        mkdir(folder.c_str(), 0700);
        g_DialogProgram = folder + "/fake-zenity";
        std::ofstream script(g_DialogProgram);
        script << "#!/bin/sh\nd='" << folder << "'\n"
               << "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$d/count\"\n"
               << "printf '%s\\n' \"$@\" > \"$d/argv.$n\"\n"
               << "cat > \"$d/stdin.$n\"\n"
               << "if [ -f \"$d/hold\" ]; then while [ ! -f \"$d/go.$n\" ]; do sleep 0.01; done; fi\n"
               << "line=$(sed -n \"${n}p\" \"$d/answers\")\n"
               << "code=${line%% *}; text=${line#* }\n"
               << "[ -n \"$code\" ] || exit 1\n"
               << "printf '%s\\n' \"$text\"\nexit $code\n";
        script.close();
        chmod(g_DialogProgram.c_str(), 0700);
    }
    ~FakeDialogProgram()
    {
        g_DialogProgram.clear();
        g_CommandLine.headless = false;
        Clean();
    }
    void Clean() { std::system(("rm -rf '" + folder + "'").c_str()); }
    void Answers(const std::string& lines) { std::ofstream(folder + "/answers") << lines; }
    void Hold() { std::ofstream(folder + "/hold") << ""; }
    void Go(int n) { std::ofstream(folder + "/go." + std::to_string(n)) << ""; }
    int Started() const
    {
        std::ifstream in(folder + "/count");
        int n = 0;
        in >> n;
        return n;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(folder + "/" + name);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Every recorded argument vector and input, one text.
    std::string AllRecorded() const
    {
        std::string all;
        for (int n = 1; n <= Started(); ++n) all += Read("argv." + std::to_string(n)) + Read("stdin." + std::to_string(n));
        return all;
    }
};
