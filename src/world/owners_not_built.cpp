// Bodies of services whose owners have not landed yet, kept in one place so each owner
// replaces its lines with the real code in its own files.
#include "platform/splash_player.h"

// not built yet: the splash player; it answers success as the platform's player does.
bool SplashPlayer_Show(SplashKind, const char*) { return true; }

