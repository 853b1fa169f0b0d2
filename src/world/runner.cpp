/*
 * Runs the whole program as a loop of passes, each a complete life of the game from command line
 * to shutdown. Runner_Main sets up what lasts for the process and repeats Runner_RunPass while the
 * pass succeeds and leaves RestartFlag set. Within a pass, frames run until RunFlag stops being 1.
 */
#include "world/runner.h"
#include "core/startup_globals.h"
#include "platform/messages.h"
#include "platform/out_of_memory.h"
#include "platform/paths.h"
#include "world/command_line.h"
#include "world/frame_tick.h"
#include "world/runner_state.h"
#include "world/startup.h"
#include <cstdio>
#include <filesystem>

GameLinkFillFn g_GameLinkFill = nullptr;
std::vector<std::string> g_CommandLineArgs;

namespace {
// "data.win" beside the program, when it can be opened.
void PickDefaultGameFile()
{
    std::string dataWin = Platform_GetExecutableDirectory() + "data.win";
    // Opening the file is the test; on failure g_GameFileName keeps the value it had.
    if (FILE* f = fopen(dataWin.c_str(), "rb")) {
        fclose(f);
        g_GameFileName = dataWin;
    }
}

std::string FullPath(const std::string& name)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(name, error);
    // Normalising works on the text alone, so the file need not exist; on an error the name comes
    // back as given.
    return error ? name : full.lexically_normal().string();
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    // "/games/a/data.win" gives "/games/a/"; a name without a slash gives "./".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}
}

void Runner_MainLoop()
{
    while (RunFlag == 1) {
        if (g_FrameServices.copyPointerState) g_FrameServices.copyPointerState(PointerStateTable);
        Frame_Tick();
        PumpMessages();
    }
}

bool Runner_RunPass(bool firstPass)
{
    // Cleared at the start, since a flag left from the previous pass would make the loop in
    // Runner_Main restart forever.
    RestartFlag = 0;
    // A quit posted at the end of the previous pass belonged to that pass's window.
    PumpMessages();
    RunFlag = 0;
    // Goes before the parse, so a file name set from the command line replaces this default.
    PickDefaultGameFile();
    CommandLine_Parse(g_CommandLineArgs);
    CommandLine_InstallHeadlessHandlers(g_CommandLineArgs);
    if (!g_GameFileName.empty()) g_GameFileName = FullPath(g_GameFileName);
    // Files whose names encode folders are unflattened once, and only in the game's own folder.
    if (firstPass && !g_GameFileName.empty()) Platform_UnflattenFolder(FolderOf(g_GameFileName));

    if (!Runner_InitSubsystems()) return false;
    Runner_Start();
    Runner_MainLoop();
    // The frame loop ends on any value but 1, yet only 0 runs the end of the game.
    if (RunFlag == 0) Run_EndGame();
    Runner_Finish();
    Runner_PostQuit();
    Runner_Shutdown();
    Runner_BuildRestartArgs();
    Runner_ResetGlobals();
    FirstPassFlag = 0;
    return true;
}

int Runner_Main(int argc, char** argv, GameLinkFillFn linkFill)
{
    OutOfMemory_Install();
    StartupGlobals_Init();
    g_GameLinkFill = linkFill;
    Platform_InstallSignalHandlers();
    g_CommandLineArgs.assign(argv, argv + argc);
    bool firstPass = true;
    while (Runner_RunPass(firstPass) && RestartFlag) firstPass = false;
    fflush(stdout);
    return g_RunnerExitCode;
}
