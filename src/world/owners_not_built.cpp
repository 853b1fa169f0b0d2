// Bodies of services whose owners have not landed yet, kept in one place so each owner
// replaces its lines with the real code in its own files.
#include "audio/cd_audio.h"
#include "net/debug_keepalive.h"
#include "platform/splash_player.h"

// not built yet: the remote debugger; no debugger is ever connected.
bool Debug_IsConnected() { return false; }
void Debug_StartKeepAlive() {}
void Debug_StopKeepAlive() {}

// not built yet: the splash player; it answers success as the platform's player does.
bool SplashPlayer_Show(SplashKind, const char*) { return true; }

// not built yet: the CD layer (no drive, so its answers are the failure path).
void CDAudio_Play(int32_t, int32_t) {}
void CDAudio_Stop() {}
void CDAudio_Pause() {}
void CDAudio_Resume() {}
bool CDAudio_IsPresent() { return false; }
bool CDAudio_IsPlaying() { return false; }

