#include "files/file_system.h"
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include "files/file_access.h"

namespace {

std::string s_tempBase;
std::string s_tempDirectory;
pid_t s_tempOwner = 0;

size_t LastSeparator(const std::string& path)
{
    size_t at = path.rfind('\\');
    return at != std::string::npos ? at : path.rfind('/');
}

// The byte after the UTF-8 character at text (a stray continuation byte counts as one).
const char* NextCharacter(const char* text)
{
    ++text;
    while ((static_cast<unsigned char>(*text) & 0xC0) == 0x80) ++text;
    return text;
}

// The masks' only wildcards are "*" (any run of characters) and "?" (one character, however
// many bytes it takes); every other byte, "[" and "\" included, stands for itself.
bool WildcardMatches(const char* mask, const char* name)
{
    const char* starMask = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*mask == '*') {
            starMask = ++mask;
            starName = name;
        } else if (*mask == '?') {
            ++mask;
            name = NextCharacter(name);
        } else if (*mask && *mask == *name) {
            ++mask;
            ++name;
        } else if (starMask) {
            mask = starMask;
            name = starName = NextCharacter(starName);
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return *mask == 0;
}

bool MaskMatches(const std::string& mask, const char* name)
{
    if (WildcardMatches(mask.c_str(), name)) return true;
    // "*.*" and "x.*" also take names that have no extension at all.
    return mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && strchr(name, '.') == nullptr &&
           WildcardMatches(mask.substr(0, mask.size() - 2).c_str(), name);
}

int AttributesOf(const std::string& name, const struct stat& st)
{
    int bits = 0;
    if (S_ISDIR(st.st_mode)) bits |= FILE_ATTR_DIRECTORY;
    if (!name.empty() && name[0] == '.') bits |= FILE_ATTR_HIDDEN;
    if (!(st.st_mode & S_IWUSR)) bits |= FILE_ATTR_READONLY;
    return bits;
}

// Calls found(name, attributes) for each entry of the mask's folder matching its last part,
// until found returns false.
template <typename Found> void ForEachMatch(const std::string& mask, Found found)
{
    size_t slash = mask.rfind('/');
    if (mask.empty() || slash == std::string::npos) return;
    std::string folder = slash == 0 ? std::string("/") : mask.substr(0, slash);
    std::string pattern = mask.substr(slash + 1);
    DIR* dir = Policy_OpenDir(folder);
    if (!dir) return;
    int dirFd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (!MaskMatches(pattern, entry->d_name)) continue;
        struct stat st;
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!found(std::string(entry->d_name), AttributesOf(entry->d_name, st))) break;
    }
    closedir(dir);
}

}  // namespace

bool File_Exists(const char* path)
{
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISCHR(st.st_mode) &&
           !S_ISBLK(st.st_mode);
}

bool File_DirectoryExists(const char* path)
{
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string File_ExtractDirectory(const char* path)
{
    if (!path) return {};
    std::string text = path;
    size_t at = LastSeparator(text);
    return at == std::string::npos || at == 0 ? std::string() : text.substr(0, at);
}

std::string File_ExtractName(const char* path)
{
    if (!path) return {};
    std::string text = path;
    size_t at = LastSeparator(text);
    return at == std::string::npos ? text : text.substr(at + 1);
}

std::string File_ExtractDrive(const char* path)
{
    if (path && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return std::string(path, 2);
    return {};
}

std::string File_ExtractExtension(const char* path)
{
    // The extension belongs to the part after the last separator of either kind (unlike the
    // name, which is cut at the last "\" first): "x\a.b/c" has none.
    if (!path) return {};
    std::string text = path;
    size_t slash = text.find_last_of("/\\");
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

void FileFind_Collect(FindList& list, const std::string& firstMask, const std::string& secondMask, int attributes)
{
    // The names already listed, by hash: a folder of a hundred thousand saves is listed in
    // one pass rather than comparing each name with every one before it.
    std::unordered_set<std::string> seen(list.names.begin(), list.names.end());
    for (const std::string* mask : {&firstMask, &secondMask}) {
        ForEachMatch(*mask, [&](const std::string& name, int bits) {
            bool take;
            if (bits & FILE_ATTR_DIRECTORY) take = (attributes & FILE_ATTR_DIRECTORY) != 0;
            else take = (attributes & ~FILE_ATTR_DIRECTORY) == 0 || (bits & attributes & 0x37) != 0;
            if (take && seen.insert(name).second) list.names.push_back(name);
            return true;
        });
    }
}

int File_GetAttributes(const std::string& resolved)
{
    int result = 0;
    ForEachMatch(resolved, [&](const std::string&, int bits) {
        result = bits & 0x37;
        return false;
    });
    return result;
}

bool File_MakeTempDirectory(const std::string& base)
{
    s_tempBase = base;
    std::string folder = base.empty() ? std::string("/tmp") : base;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // A base that does not exist yet is made, each missing folder private to the user.
    if (!File_MakeFolders(folder, 0700)) return false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        uint32_t random = 0;
        if (getrandom(&random, sizeof random, 0) != sizeof random) random = uint32_t(rand());
        std::string path = folder + "/mv_ttt_" + std::to_string(random % 100001);
        // mkdir fails on anything already there, so the folder is always new and ours.
        if (mkdir(path.c_str(), 0700) == 0) {
            s_tempDirectory = path;
            s_tempOwner = getpid();
            // A run that ends through exit() (a headless run ends inside the room entry)
            // still removes it; a forked child never removes its parent's folder.
            static bool registered = false;
            if (!registered) registered = atexit([] {
                if (getpid() == s_tempOwner) File_RemoveTempDirectory();
            }) == 0;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool File_InitTempDirectory()
{
    const char* base = getenv("TMPDIR");
    const bool usable = base && base[0] == '/' && strlen(base) < PATH_MAX;
    // A TMPDIR that cannot hold the folder (a file, or a folder the user may not write) leaves
    // the run with the system's own temporary folder rather than none.
    return (usable && File_MakeTempDirectory(base)) || File_MakeTempDirectory("/tmp");
}

const char* File_GetTempDirectory() { return s_tempDirectory.c_str(); }

void File_RemoveTempDirectory()
{
    if (s_tempDirectory.empty()) return;
    File_DeleteTreeAt(s_tempDirectory);
    s_tempDirectory.clear();
}
