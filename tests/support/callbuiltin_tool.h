// Runs build/tools/callbuiltin from a test: one command line, or a batch of call lines fed on
// its standard input.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>

struct ToolRun {
    std::string out;
    int status;   // the exit code; -1 when the tool did not exit normally
};

inline const std::string kCallBuiltinTool = std::string(ENGINE_BINARY_DIR) + "/tools/callbuiltin";

inline ToolRun Tool_Shell(const std::string& command)
{
    ToolRun run{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::string Tool_Quote(const std::string& arg)
{
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline ToolRun CallBuiltin_Batch(const std::string& input)
{
    // ctest runs the cases as parallel processes: one input file per process and call.
    static int calls = 0;
    std::string path = testing::TempDir() + "callbuiltin_batch_" + std::to_string(getpid()) + "_" +
                       std::to_string(++calls) + ".txt";
    std::ofstream(path) << input;
    ToolRun run = Tool_Shell(kCallBuiltinTool + " --batch < " + Tool_Quote(path));
    unlink(path.c_str());
    return run;
}
