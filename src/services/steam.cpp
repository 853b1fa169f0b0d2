// Steam binding, start-up, per-step service and shutdown; the stats, leaderboard, friends,
// screenshot, cloud and workshop areas live in steam_areas.cpp.
#include "services/steam.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include "core/console.h"
#include "platform/paths.h"
#include "services/steam_internal.h"
#include "world/game_data.h"

// Loads the Steam client library at run time, binds its functions into g_Steam.api, starts it and
// later takes it down in reverse. Steam_InitWithAppId runs LoadSteamLib and then Steam_ApiStart;
// if either fails, the library is unloaded and s_startFailed blocks further tries. Only a complete
// start sets g_bSteamInitialised, which Steam_Tick and Steam_Shutdown test before calling into the
// library.
bool g_bSteamInitialised = false;
SteamState g_Steam;

namespace {

bool s_startFailed = false;
// Raised by any failed Steam_Lookup and tested after the whole list is bound, so one run logs
// every missing name.
bool s_bindingFailed = false;
// Points at string literals, so it is not freed and stays valid after the library is unloaded.
const char* s_failure = nullptr;

void Steam_WarningHook(int, const char* text)
{
    // The client's text is printf-ready ("%%" for a percent sign), but it is the client's, so
    // it is never used as a format: any other directive in it would read arguments that are
    // not there.
    std::string line;
    for (const char* c = text ? text : ""; *c; ++c) {
        line += *c;
        // Skips the second sign of a pair: "50%%" is logged as "50%", while a "%d" stays as those
        // two characters.
        if (c[0] == '%' && c[1] == '%') ++c;
    }
    g_TraceConsole->Output("%s", line.c_str());
}

void* Steam_Lookup(const char* name)
{
    dlerror();
    void* symbol = dlsym(g_Steam.library, name);
    if (!symbol) {
        g_TraceConsole->Output("ERROR: Failed to find function %s error %d\n", name, errno);
        s_bindingFailed = true;
    }
    return symbol;
}

// Clears the function table with the handle, since its pointers lead into the closed library. A
// second call finds a null handle and closes nothing.
void Steam_Unload()
{
    if (g_Steam.library) dlclose(g_Steam.library);
    g_Steam.library = nullptr;
    g_Steam.api = SteamApi{};
}

bool Steam_ApiStart()
{
    g_TraceConsole->Output("Steam - SteamAPI_InitSafe\n");
    if (!g_Steam.api.SteamAPI_InitSafe()) {
        g_TraceConsole->Output("SteamAPI_InitSafe() failed\n");
        s_failure = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
        return false;
    }
    SteamApi& api = g_Steam.api;
    for (void*& slot : g_Steam.interfaces) slot = nullptr;
    g_Steam.client = api.SteamClient();
    int32_t user = api.SteamAPI_GetHSteamUser();
    int32_t pipe = api.SteamAPI_GetHSteamPipe();
    if (g_Steam.client) {
        for (int i = 0; i < STEAM_IF_COUNT; ++i) {
            // The utils interface is fetched with the pipe only.
            void* fetched = api.Client_GetInterface(g_Steam.client, i == STEAM_IF_UTILS ? 0 : user, pipe,
                                                    kSteamInterfaceVersions[i]);
            // The first interface not supplied ends the fetch, so it and the later slots stay
            // null, yet the start still succeeds; Steam_HasInterface tells which slots were
            // filled.
            if (!fetched) break;
            g_Steam.interfaces[i] = fetched;
        }
        g_TraceConsole->Output("Steam - SteamClient()->SetWarningMessageHook()\n");
        api.Client_SetWarningMessageHook(g_Steam.client, Steam_WarningHook);
    }
    g_TraceConsole->Output("Steam - Steam_UserStats_Init()\n");
    Steam_UserStats_Init();
    g_TraceConsole->Output("Steam - Steam_RemoteStorage_Init()\n");
    Steam_RemoteStorage_Init();
    g_TraceConsole->Output("Steam - Steam_Screenshots_Init()\n");
    Steam_Screenshots_Init();
    g_TraceConsole->Output("Steam - Steam_Friends_Init()\n");
    Steam_Friends_Init();
    g_TraceConsole->Output("Steam - Steam_UGC_Init()\n");
    Steam_UGC_Init();
    // Set last, after the interfaces are fetched and the areas have been set up.
    g_bSteamInitialised = true;
    g_TraceConsole->Output("g_bSteamInitialised being set to true");
    return true;
}

}  // namespace

// On failure an opened library stays open; Steam_InitWithAppId closes it through Steam_Unload.
bool LoadSteamLib()
{
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's names out of the lookup of others.
    g_Steam.library = dlopen("libsteam_api.so", RTLD_NOW | RTLD_LOCAL);
    if (!g_Steam.library) {
        g_TraceConsole->Output("ERROR: Failed to load steam_api.dll error %d\n", errno);
        s_failure = "Error loading steam_api.dll";
        return false;
    }
    s_bindingFailed = false;
    SteamApi& api = g_Steam.api;
// Each list entry names both the table member and the symbol; the flat calls only add "SteamFlat_"
// to the symbol.
#define STEAM_BIND_CORE(ret, name, params) api.name = reinterpret_cast<ret(*) params>(Steam_Lookup(#name));
#define STEAM_BIND_FLAT(ret, name, params) \
    api.name = reinterpret_cast<ret(*) params>(Steam_Lookup("SteamFlat_" #name));
    STEAM_CORE_CALLS(STEAM_BIND_CORE)
    STEAM_FLAT_CALLS(STEAM_BIND_FLAT)
#undef STEAM_BIND_CORE
#undef STEAM_BIND_FLAT
    if (s_bindingFailed) {
        s_failure = "Failed to find steam api functions";
        return false;
    }
    return true;
}

void Steam_InitWithAppId(int32_t appId)
{
    if (g_bSteamInitialised || s_startFailed) {
        g_TraceConsole->Output("Steam already initialised\n");
        return;
    }
    // Zero means no Steam: nothing is loaded, and the start does not count as failed.
    if (appId == 0) return;
    g_Steam.wanted = true;
    if (appId < 0) {
        // A negative id is logged without its sign and writes no file: -480 shows 480. INT32_MIN
        // has no positive counterpart in 32 bits, so 2147483647 is shown.
        g_TraceConsole->Output("Steam being initialised with appId %d\n", appId == INT32_MIN ? INT32_MAX : -appId);
    } else {
        std::string folder = Platform_GetExecutableDirectory();
        if (!folder.empty() && folder.back() == '/') folder.pop_back();
        char path[1024];
        snprintf(path, sizeof path, "%s/steam_appid.txt", folder.c_str());
        g_TraceConsole->Output("steamfile:%s\n", path);
        // Written before the library starts, because Steam reads the app id from a file of this
        // name. A failed write is only logged.
        if (FILE* f = fopen(path, "wb")) {
            fprintf(f, "%d", appId);
            fclose(f);
        } else {
            g_TraceConsole->Output("Failed to open %s\n", path);
        }
    }
    s_failure = nullptr;
    g_TraceConsole->Output("Steam_Init\n");
    if (!LoadSteamLib()) {
        g_TraceConsole->Output("Failed LoadSteamLib() call: %s\n", s_failure ? s_failure : "");
    } else {
        bool started = Steam_ApiStart();
        g_TraceConsole->Output("Steam_Init\n");
        if (started) {
            g_TraceConsole->Output("LoadSteamLib and _steamInit both ok\n");
            return;
        }
    }
    s_startFailed = true;
    if (s_failure) g_TraceConsole->Output("SteamInit failed: %s\n", s_failure);
    else g_TraceConsole->Output("SteamInit failed with no msg\n");
    Steam_Unload();
}

void Steam_Init() { Steam_InitWithAppId(g_GameData.steamAppId); }

void Steam_Tick()
{
    if (!g_bSteamInitialised) return;
    // Callbacks run first, so the stats service sees in the same step what they stored.
    g_Steam.api.SteamAPI_RunCallbacks();
    Steam_UserStats_Service();
}

void Steam_Shutdown()
{
    if (!g_bSteamInitialised) return;
    g_TraceConsole->Output("Steam_Shutdown\n");
    // The areas and pending calls are released while the library is still running;
    // SteamAPI_Shutdown and the unload must come after them.
    Steam_UserStats_Release();
    Steam_RemoteStorage_Release();
    Steam_Screenshots_Release();
    Steam_Friends_Release();
    Steam_UGC_Release();
    // Calls still under way: their handlers would otherwise stay registered, and leak.
    SteamCallResult::DeleteAll();
    g_Steam.api.SteamAPI_Shutdown();
    g_bSteamInitialised = false;
    Steam_Unload();
}

void Steam_ResetForTests()
{
    Steam_Shutdown();
    s_startFailed = false;
    s_failure = nullptr;
    g_Steam.wanted = false;
    // Steam_Shutdown returns early if Steam never started, so a library opened by a direct
    // LoadSteamLib call is closed here.
    Steam_Unload();
}

bool Steam_HasInterface(int slot) { return slot >= 0 && slot < STEAM_IF_COUNT && g_Steam.interfaces[slot]; }
