// Bodies of services whose owners have not landed yet, kept in one place so each owner
// replaces its lines with the real code in its own files.
#include "net/debug_keepalive.h"
#include "platform/splash_player.h"

// not built yet: the remote debugger; no debugger is ever connected.
bool Debug_IsConnected() { return false; }
void Debug_StartKeepAlive() {}
void Debug_StopKeepAlive() {}

// not built yet: the splash player; it answers success as the platform's player does.
bool SplashPlayer_Show(SplashKind, const char*) { return true; }

