// Paths of the program, the game and the save area, and the "@" file unflattening.
#pragma once
#include <string>

// The program file's path (/proc/self/exe), computed once.
const std::string& Platform_GetExecutablePath();
// The program's folder with a trailing "/".
std::string Platform_GetExecutableDirectory();

// The game file's folder with a trailing "/", computed once per pass from g_GameFileName;
// "./" when the name has no folder.
const std::string& Platform_GetGameDirectory();
void Platform_ResetGameDirectory();

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share;
// empty when neither is known. No trailing "/".
std::string Platform_UserDataHome();
// The save-area prefix: $XDG_DATA_HOME (or ~/.local/share) + the game name of the game-data
// header reduced to one safe path component + "/". Empty while no game name is known or no
// folder can be found.
const std::string& Platform_GetSavePrePend();
void Platform_SetSavePrePend(const std::string& prefix);
void Platform_ResetSavePrePend();
// The name as one path component: separators and control characters become "_", and names
// that are empty, "." or ".." are made harmless.
std::string Platform_SafeComponent(const std::string& name);

// Moves every plain file of the folder whose name holds "@" into sub-folders, each "@" a
// folder separator. Only inside that folder: names with empty, "." or ".." components are
// left alone, and no existing file is overwritten. Hidden, read-only and non-regular files
// are skipped. Returns the number of files moved.
int Platform_UnflattenFolder(const std::string& folder);
// One file of the folder; true when it was moved.
bool Platform_UnflattenFile(const std::string& folder, const std::string& name);

// Float remainder with the sign of a (fmod on floats).
float Platform_FModF(float a, float b);
