#include "services/extension.h"
#include "world/game_load.h"
#include "audio/audio.h"
#include "audio/sound_legacy.h"
#include <algorithm>
#include "world/timeline.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/builtins.h"
#include "core/code.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/random.h"
#include "graphics/batch.h"
#include "graphics/debug_overlay.h"
#include "graphics/display.h"
#include "files/file_access.h"
#include "files/file_system.h"
#include "files/ini_file.h"
#include "platform/error_windows.h"
#include "platform/paths.h"
#include "world/command_line.h"
#include "world/game_data.h"
#include "world/frame_tick.h"
#include "world/game_data_reader.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/options_chunk.h"
#include "world/room_table.h"
#include "world/run_commands.h"
#include "world/runner.h"
#include "world/startup.h"
#include "world/virtual_keys.h"
#include "core/scripts.h"
#include "core/variables.h"

GameLoadState g_GameLoad;

static bool FileExists(const std::string& path)
{
    return !path.empty() && access(path.c_str(), R_OK) == 0;
}

// A read error (a folder named as the file, a failing device) is a failed read: a stream would
// throw it out of the loader instead. The block is sized from the file first: grown as it is
// read, a game file of a few GiB would briefly need twice its size (the old block and its copy)
// and seconds of copying.
static bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out)
{
    out.clear();
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        uint64_t(st.st_size) <= out.max_size())
        out.reserve(size_t(st.st_size));
    uint8_t block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0) out.insert(out.end(), block, block + got);
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) out.clear();
    return !failed;
}

static void ShowError(const char* text)
{
    ErrorBox_Show(text);
}

void GameLoad_SetData(const uint8_t* data, size_t size)
{
    g_GameLoad.data.assign(data, data + size);
}

void Runner_ReadOptionsIni(CIniFile& ini)
{
    Options_ReadWindows(ini);
    // The orientation keys reach a hook that has nothing to do on this platform.
    if (ini.FindKey("DEFAULT", "Debug")) {
        g_CommandLine.debug = ini.ReadInt("DEFAULT", "Debug", 0) != 0;
        if (g_CommandLine.debug) {
            g_DebugOverlay.flags = kOverlayFps;
            if (g_InstallPhysicsAssertHandler) g_InstallPhysicsAssertHandler();
        }
    }
    if (ini.FindKey("DEFAULT", "Trace")) g_CommandLine.trace = ini.ReadInt("DEFAULT", "Trace", 0) != 0;
}

// The virtual buttons of options.ini go into the key table, which the input start makes after
// the file was first read.
void Runner_ReadVirtualButtonsIni()
{
    if (!g_OptionsIni) return;
    VirtualButtonsIni buttons;
    buttons.context = g_OptionsIni;
    buttons.readInt = [](void* context, const char* section, const char* key) {
        return int32_t(static_cast<CIniFile*>(context)->ReadInt(section, key, 0));
    };
    buttons.readText = [](void* context, const char* section, const char* key) {
        return static_cast<CIniFile*>(context)->ReadString(section, key, nullptr);
    };
    IO_ReadVirtualButtonsIni(buttons);
}

static std::string ReplaceAfterLastSeparator(const std::string& name, const char* replacement)
{
    size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) slash = name.find_last_of('\\');
    if (slash == std::string::npos) return "";
    return name.substr(0, slash) + replacement;
}

bool RunnerLoadGame()
{
    GameLinkFillFn linkFill = g_GameLinkFill;
    g_TraceConsole->Output("RunnerLoadGame: %s\n", g_GameFileName.c_str());
    delete g_GameLoad.link;
    g_GameLoad.link = new GameLinkRecord{};
    if (linkFill) linkFill(g_GameLoad.link);
    GameLinkRecord* link = g_GameLoad.link;

    std::string name;
    if (link->gameData) {
        name = Platform_GetExecutablePath();
    } else if (!g_GameFileName.empty()) {
        name = g_GameFileName;
        g_TraceConsole->Output("RunnerLoadGame() - %s\n", name.c_str());
    } else {
        // With nothing named the player picks the file; a cancelled pick finds no game below.
        name = Runner_PickGameFile();
    }
    g_GameFileName = name;
    // The bundle folder follows the game being loaded; options.ini is read through it.
    Platform_ResetGameDirectory();

    g_GameLoad.optionsIniPath = ReplaceAfterLastSeparator(name, "/options.ini");
    if (!g_GameLoad.optionsIniPath.empty()) {
        g_TraceConsole->Output("Checking if INIFile %s Exists\n", g_GameLoad.optionsIniPath.c_str());
        delete g_OptionsIni;
        g_OptionsIni = nullptr;
        if (File_Exists(g_GameLoad.optionsIniPath.c_str())) {
            g_OptionsIni = new CIniFile(g_GameLoad.optionsIniPath.c_str(), true);
            LoadSave_ReadOptions();
            Sound_OnIniLoaded();
            Runner_ReadOptionsIni(*g_OptionsIni);
        } else {
            g_TraceConsole->Output("!!!!No INI File %s\n", g_GameLoad.optionsIniPath.c_str());
        }
    }

    // Named after the game file: only the file name's own extension is replaced.
    const std::string extension = File_ExtractExtension(name.c_str());
    g_GameLoad.debugInfoPath = name.substr(0, name.size() - extension.size()) + ".zldebug";
    DebugInfo_Free();
    g_GameLoad.debugInfo.clear();
    if (FileExists(g_GameLoad.debugInfoPath) && ReadWholeFile(g_GameLoad.debugInfoPath, g_GameLoad.debugInfo))
        DebugInfo_Load(g_GameLoad.debugInfo.data(), g_GameLoad.debugInfo.size());

    g_TraceConsole->Output("Reading File %s\n", name.c_str());
    g_GameLoad.data.clear();
    bool present;
    if (link->gameData) {
        // The loader patches the data in place, so the compiled-in bytes are always copied.
        GameLoad_SetData(link->gameData, size_t(link->gameDataSize > 0 ? link->gameDataSize : 0));
        present = link->gameDataSize > 0;
    } else {
        present = ReadWholeFile(name, g_GameLoad.data) && !g_GameLoad.data.empty();
        if (present)
            g_TraceConsole->Output("Loaded File %s(%llu)\n", name.c_str(),
                                  (unsigned long long)g_GameLoad.data.size());
        else
            g_TraceConsole->Output("FAILED to load File %s\n", name.c_str());
    }

    if (present && g_GameLoad.data.size() >= 4 &&
        (memcmp(g_GameLoad.data.data(), "FORM", 4) == 0 || memcmp(g_GameLoad.data.data(), "MROF", 4) == 0)) {
        g_TraceConsole->Output("IFF wad found\n");
        GameFile_IFFFound(g_GameLoad.data.data(), g_GameLoad.data.size());
    }
    if (!present) {
        char text[4200];
        snprintf(text, sizeof text, "Unable to find game!!: %s", g_GameFileName.c_str());
        ShowError(text);
        // A game started by another game only ends: the pass goes on to its end, and the
        // restart takes the runner back to the game that started it.
        if (g_PlayerRunMark) {
            Runner_RequestEnd();
            return false;
        }
        exit(1);
    }
    if (g_GameLoad.firstGameName.empty()) g_GameLoad.firstGameName = g_GameFileName;
    return false;
}

bool LoadGameData()
{
    g_TraceConsole->Output("LoadGameData()\n");
    Runner_ReadVirtualButtonsIni();
    return GameData_LoadChunks(g_GameLoad.data.data(), g_GameLoad.data.size());
}

bool GameLoad_ResolveLinkTables(GameDataReader& r)
{
    GameLinkRecord* link = g_GameLoad.link;
    if (!link) return true;
    r.SetChunk("link");
    if (link->variables) {
        // The compiled code addresses each user variable by its slot: the user names must take
        // the ids 100000, 100001, ... in table order, within the instances' value slots.
        int32_t slots = std::max(link->instanceVariableCount, link->globalVariableCount);
        int32_t nextSlot = 0;
        for (LinkVariableEntry** entry = link->variables; *entry; ++entry) {
            int32_t id = Variable_FindId((*entry)->name);
            (*entry)->id = id;
            if (id < VARIABLE_USER_BASE) continue;
            if (id != VARIABLE_USER_BASE + nextSlot || nextSlot >= slots)
                return r.Fail("the compiled code's variable %s resolves to id %d, not to its slot %d", (*entry)->name,
                              int(id), int(nextSlot));
            ++nextSlot;
        }
    }
    if (link->builtins) {
        for (LinkBuiltinEntry** entry = link->builtins; *entry; ++entry) {
            // Native code calls built-ins by registry index only: a script or extension function
            // of the same name must not take the slot (its id is no registry index).
            const int index = Function_FindBuiltin((*entry)->name);
            if (index < 0)
                return r.Fail("the compiled code calls the built-in %s, which does not exist", (*entry)->name);
            (*entry)->index = index;
        }
    }
    return true;
}

bool Runner_PrepareResources()
{
    struct Step {
        const char* trace;
        bool (*run)();
        const char* failure;
    };
    static const Step steps[] = {
        {"Extension_Prepare() \n", Extension_Prepare, "Failed to prepare extension packages."},
        {"Code_Constant_Prepare() \n", Code_Constant_Prepare, "Failed to define the constants."},
        {"Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts."},
        {"TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines."},
        {"Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects."},
        {"Room_Prepare() \n", Room_Prepare, nullptr},
        // The device first, then the legacy samples, then the sound engine's assets.
        {"Sound_Prepare() \n",
         [] {
             Sound_CreateHardware();
             if (!Sound_Prepare()) return false;
             Audio_Prepare();
             return true;
         },
         "Failed to prepare the sounds."},
    };
    for (const Step& step : steps) {
        g_TraceConsole->Output("%s", step.trace);
        if (!step.run()) {
            if (step.failure) ShowError(step.failure);
            return false;
        }
    }
    g_TraceConsole->Output("InitGraphics() \n");
    g_TraceConsole->Output("Finished PrepareGame() \n");
    return true;
}

bool PrepareGame()
{
    CRandom_Seed(2101988);
    if (!LoadGameData()) {
        g_TraceConsole->Output("Failed to load the game\n");
        return false;
    }
    Variable_InitGlobalFlags();
    g_TraceConsole->Output("PrepareGame()\n");
    if (!Runner_PrepareResources()) return false;
    g_TraceConsole->Output("Run_Start\n");
    Run_BeginMainLoop();
    return true;
}

void GameData_Free()
{
    TimeLine_FreeAll();   // names of loaded timelines point into the game data
    ObjectTable_Free();
    ObjectLists_Free();
    Room_ClearAll();
    Code_FreeTable();
    GameData_Reset();
    g_GameLoad.data.clear();
    g_GameLoad.data.shrink_to_fit();
    delete g_GameLoad.link;
    g_GameLoad.link = nullptr;
    DebugInfo_Free();
    g_GameLoad.debugInfo.clear();
}
