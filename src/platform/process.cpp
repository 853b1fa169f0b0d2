#include "platform/process.h"
#include <ctime>
#include <string>
#include <vector>
#include "platform/messages.h"
#include "platform/spawn.h"
#include "world/command_line.h"
#include "world/runner_state.h"

const char* g_ShellOpenProgram = nullptr;

bool Process_Run(const char* program, const char* parameters, const char* folder, bool wait, int* exitCode)
{
    if (exitCode) *exitCode = -1;
    if (!program || !program[0]) return false;
    std::vector<std::string> argv = {program};
    for (std::string& token : CommandLine_Tokenise(parameters)) argv.push_back(std::move(token));
    pid_t pid = Spawn_Start(argv, folder);
    if (pid < 0) return false;
    if (!wait) return true;
    int code = -1;
    const bool running = RunFlag == 1;
    while (!Spawn_Poll(pid, &code)) {
        PumpMessages();
        if (running && RunFlag != 1) return true;   // the game was closed: stop waiting, the program runs on
        timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    if (exitCode) *exitCode = code;
    return true;
}

bool Shell_Execute(const char* file, const char* /*parameters*/, const char* folder)
{
    if (!file || !file[0]) return false;
    const char* opener = g_ShellOpenProgram && g_ShellOpenProgram[0] ? g_ShellOpenProgram : "xdg-open";
    // A name that begins with '-' would be read as one of the opener's options; "./" keeps it
    // the same file in the same folder.
    std::string target = file[0] == '-' ? std::string("./") + file : std::string(file);
    return Spawn_Start({opener, target}, folder) > 0;
}
