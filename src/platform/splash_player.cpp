#include "platform/splash_player.h"

// The desktop has no player of its own for splash screens: as on the platform this engine's
// services follow, nothing is shown and the call answers at once that it played.
bool SplashPlayer_Show(SplashKind, const char*) { return true; }
