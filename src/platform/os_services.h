// Answers of the operating system for the platform built-ins: opening URLs, the language and
// region, the OS version, the network state and the machine identity.
#pragma once
#include <cstdint>
#include <string>

// Opens an http, https or mailto URL with xdg-open (no shell). 0 when the opener started, 1 on
// failure (a console line and "Could not launch openUrl" through the error reporter).
int OS_OpenURL(const char* url);
// Opens a file of the save area or the bundle (an absolute resolved path) with xdg-open; only a
// regular file that is neither executable nor a .desktop file. 0 or 1 as above.
int OS_OpenFile(const std::string& path);
// The URL as it reaches the opener: "\" made "/", doubled slashes made single except after ":".
std::string OS_NormaliseURL(const char* url);
// True for the URLs OS_OpenURL hands on.
bool OS_URLAllowed(const std::string& url);

// From LC_ALL, LC_MESSAGES or LANG: "da_DK.UTF-8" gives "da" and "DK"; "--" when unknown.
std::string OS_GetLanguage();
std::string OS_GetRegion();
// Kernel major x 65536 + minor, -1 when unknown.
int32_t OS_GetVersion();
// True when an interface other than loopback is up with an address.
bool OS_IsNetworkConnected();
// An app-specific hash of /etc/machine-id, "NOT SUPPORTED" when it cannot be read.
std::string Platform_GetMachineGuid();
// Overridable for tests: the machine-id file read.
extern const char* g_MachineIdPath;
// A ds_map of the displays: video_adapter_N_name and its kin.
int32_t OS_GetInfoMap();
