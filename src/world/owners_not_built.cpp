// Bodies of services whose owners have not landed yet, kept in one place so each owner
// replaces its lines with the real code in its own files.
#include "assets/asset_replace.h"
#include "assets/screen_save.h"
#include "net/debug_keepalive.h"
#include "platform/splash_player.h"
#include "world/game_save.h"

// not built yet: the remote debugger; no debugger is ever connected.
bool Debug_IsConnected() { return false; }
void Debug_StartKeepAlive() {}
void Debug_StopKeepAlive() {}

// not built yet: the splash player; it answers success as the platform's player does.
bool SplashPlayer_Show(SplashKind, const char*) { return true; }

// not built yet: saving and loading games.
void Game_SaveToFile(const char*) {}
void Game_LoadFromFile(const char*) {}

// not built yet: replacing sprites and backgrounds from files.
bool Sprite_Replace(int32_t, const char*, int32_t, bool, bool, bool, int32_t, int32_t) { return false; }
bool Background_Replace(int32_t, const char*, bool, bool, bool) { return false; }

// not built yet: screen_save's body (the back buffer as a PNG file).
void Command_SaveScreen(const char*) {}
