#include "world/game_load.h"
#include "core/console.h"
#include "core/memory.h"
#include "platform/error_windows.h"
#include "platform/paths.h"
#include "world/command_line.h"
#include "world/runner.h"
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
uint8_t* s_data = nullptr;
size_t s_size = 0;

bool ReadWholeFile(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = fseek(f, 0, SEEK_END) == 0;
    long length = ok ? ftell(f) : -1;
    ok = length > 0 && fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        s_size = size_t(length);
        s_data = static_cast<uint8_t*>(MemAlloc(s_size, __FILE__, __LINE__, false));
        ok = fread(s_data, 1, s_size, f) == s_size;
        if (!ok) {
            MemFree(s_data);
            s_data = nullptr;
            s_size = 0;
        }
    }
    fclose(f);
    return ok;
}
}

// not built yet: the game loader (link record, options.ini, the debug-information file, the
// file-access rules) replaces this body; this one only finds and reads the game file.
bool RunnerLoadGame()
{
    g_TraceConsole->Output("RunnerLoadGame: %s\n", g_GameFileName.c_str());
    GameLinkRecord record{};
    if (g_GameLinkFill) g_GameLinkFill(&record);
    std::string name;
    if (record.gameData) {
        name = Platform_GetExecutablePath();
    } else if (!g_GameFileName.empty()) {
        name = g_GameFileName;
        g_TraceConsole->Output("RunnerLoadGame() - %s\n", name.c_str());
    } else {
        // No file picker yet: choosing none ends the process.
        exit(1);
    }
    g_GameFileName = name;

    g_TraceConsole->Output("Reading File %s\n", name.c_str());
    if (record.gameData && record.gameDataSize > 0) {
        s_size = size_t(record.gameDataSize);
        s_data = static_cast<uint8_t*>(MemAlloc(s_size, __FILE__, __LINE__, false));
        for (size_t i = 0; i < s_size; i++) s_data[i] = record.gameData[i];
    } else if (ReadWholeFile(name)) {
        g_TraceConsole->Output("Loaded File %s(%d)\n", name.c_str(), int(s_size));
    } else {
        g_TraceConsole->Output("FAILED to load File %s\n", name.c_str());
    }
    if (!s_data) {
        std::string text = "Unable to find game!!: " + g_GameFileName;
        ErrorBox_Show(text.c_str());
        exit(1);
    }
    if (s_size >= 4 && ((s_data[0] == 'F' && s_data[1] == 'O' && s_data[2] == 'R' && s_data[3] == 'M') ||
                        (s_data[0] == 'M' && s_data[1] == 'R' && s_data[2] == 'O' && s_data[3] == 'F')))
        g_TraceConsole->Output("IFF wad found\n");
    return false;
}
