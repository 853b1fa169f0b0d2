/*
 * Works out the folders of the program, the game and the save area, and moves files with "@" in
 * their names into sub-folders. The game folder and the save prefix are kept in file-level
 * strings, so a changed g_GameFileName or game name takes effect only after the matching reset.
 * The save prefix is put together from Platform_UserDataHome and Platform_SafeComponent.
 * Platform_UnflattenFolder picks the candidates and Platform_UnflattenFile checks and moves each
 * one.
 */
#include "platform/paths.h"
#include "core/console.h"
#include "world/command_line.h"
#include "world/game_data.h"
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>
#include <vector>

namespace {
std::string s_gameDirectory;
bool s_gameDirectoryCached = false;
// Empty means not worked out yet, so Platform_GetSavePrePend tries again on its next call.
std::string s_savePrePend;

// Empty parts are kept, so "a@@b" gives "a", "" and "b" and the caller can refuse it.
std::vector<std::string> SplitAt(const std::string& name, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = name.find(separator, start);
        parts.push_back(name.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}
}

const std::string& Platform_GetExecutablePath()
{
    static const std::string s_path = [] {
        std::vector<char> buffer(4096);
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        // readlink adds no terminating zero, so the length comes from its result; a failure leaves
        // the path empty for the rest of the run.
        return n > 0 ? std::string(buffer.data(), size_t(n)) : std::string();
    }();
    return s_path;
}

std::string Platform_GetExecutableDirectory()
{
    const std::string& path = Platform_GetExecutablePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

const std::string& Platform_GetGameDirectory()
{
    if (!s_gameDirectoryCached) {
        size_t slash = g_GameFileName.rfind('/');
        s_gameDirectory = slash == std::string::npos ? std::string("./") : g_GameFileName.substr(0, slash + 1);
        s_gameDirectoryCached = true;
    }
    return s_gameDirectory;
}

void Platform_ResetGameDirectory()
{
    s_gameDirectory.clear();
    s_gameDirectoryCached = false;
}

std::string Platform_SafeComponent(const std::string& name)
{
    std::string out;
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative, count as
    // below 32 and turn into "_".
    for (char c : name) out += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) ? '_' : c;
    if (out.empty() || out == "." || out == "..") {
        // "." becomes "_" and ".." becomes "__", so neither can point at another folder.
        for (char& c : out) c = '_';
        if (out.empty()) out = "_";
    }
    return out;
}

std::string Platform_UserDataHome()
{
    std::string folder;
    const char* dataHome = getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is used instead.
    if (dataHome && dataHome[0] == '/') folder = dataHome;
    else if (const char* home = getenv("HOME"); home && home[0]) folder = std::string(home) + "/.local/share";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

const std::string& Platform_GetSavePrePend()
{
    const std::string& gameName = g_GameData.gameName;
    if (!s_savePrePend.empty() || gameName.empty()) return s_savePrePend;
    const std::string folder = Platform_UserDataHome();
    if (folder.empty()) return s_savePrePend;
    // A data home of "/" is dropped here, otherwise the prefix would begin with two slashes. A
    // game named "A/B" under "/data" gives "/data/A_B/".
    s_savePrePend = (folder == "/" ? "" : folder) + "/" + Platform_SafeComponent(gameName) + "/";
    g_TraceConsole->Output("SavePrePend = %s\n", s_savePrePend.c_str());
    return s_savePrePend;
}

// Setting an empty prefix equals a reset: the next get works it out again.
void Platform_SetSavePrePend(const std::string& prefix) { s_savePrePend = prefix; }
void Platform_ResetSavePrePend() { s_savePrePend.clear(); }

bool Platform_UnflattenFile(const std::string& folder, const std::string& name)
{
    if (name.find('@') == std::string::npos || name.find('/') != std::string::npos) return false;
    std::vector<std::string> parts = SplitAt(name, '@');
    // All parts are checked before the first mkdir, so a refused name leaves no folders behind.
    for (const std::string& part : parts)
        if (part.empty() || part == "." || part == "..") return false;

    std::string base = folder.empty() ? std::string("./") : folder;
    if (base.back() != '/') base += '/';
    std::string path = base;
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        path += parts[i];
        // An existing entry is accepted here; the lstat below decides whether it is a real folder.
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
        // A component that exists as a file or a link to elsewhere is not a folder of ours.
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        path += '/';
    }
    path += parts.back();
    // RENAME_NOREPLACE: an existing file of the new name is never overwritten.
    return renameat2(AT_FDCWD, (base + name).c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
}

int Platform_UnflattenFolder(const std::string& folder)
{
    std::string base = folder.empty() ? std::string("./") : folder;
    if (base.back() != '/') base += '/';
    DIR* dir = opendir(base.c_str());
    if (!dir) return 0;
    // Names are gathered before anything moves, because renaming and creating entries during
    // readdir could make it skip or repeat some.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || name.find('@') == std::string::npos) continue;
        names.push_back(name);
    }
    closedir(dir);
    int moved = 0;
    for (const std::string& name : names) {
        struct stat st;
        if (lstat((base + name).c_str(), &st) != 0) continue;
        // lstat does not follow links, so a symbolic link is skipped too. The write test looks at
        // the owner's permission bit.
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) continue;
        if (Platform_UnflattenFile(base, name)) moved++;
    }
    return moved;
}

// -5.5 and 2 give -1.5.
float Platform_FModF(float a, float b) { return fmodf(a, b); }
