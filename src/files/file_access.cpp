#include "files/file_access.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>
#include "core/console.h"
#include "core/memory.h"
#include "platform/paths.h"
#include "world/command_line.h"

struct AllowList {
    struct Entry {
        std::string path;   // full path, normalised when added
        bool isFolder;
    };
    std::vector<Entry> entries;   // newest first
};

namespace {

AllowList s_readList, s_writeList;

// A resolved path longer than this is refused rather than cut.
constexpr size_t PATH_LIMIT = PATH_MAX;

struct FdCloser {
    int fd = -1;
    explicit FdCloser(int f) : fd(f) {}
    ~FdCloser()
    {
        if (fd >= 0) close(fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
};

std::string CurrentDirectory()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

// True when path is folder or lies inside it, comparing whole components; rest gets the part
// after the folder without its leading "/" ("" for the folder itself).
bool Under(const std::string& path, const std::string& folder, std::string* rest)
{
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    if (folder == "/") {
        if (rest) *rest = path.substr(1);
        return true;
    }
    if (path.size() == folder.size()) {
        if (rest) rest->clear();
        return true;
    }
    if (path[folder.size()] != '/') return false;
    if (rest) *rest = path.substr(folder.size() + 1);
    return true;
}

std::string Join(const std::string& folder, const std::string& rest)
{
    if (rest.empty()) return folder;
    return folder == "/" ? "/" + rest : folder + "/" + rest;
}

// A folder the policy knows, by its text and by its real path (either may be how a path
// reaches it when the folder is a link).
struct Folder {
    std::string lexical, real;
    bool Known() const { return !lexical.empty(); }
    bool Contains(const std::string& path, std::string* rest) const
    {
        return Under(path, lexical, rest) || (real != lexical && Under(path, real, rest));
    }
};

Folder MakeFolder(const std::string& cwd, const std::string& text)
{
    Folder f;
    if (text.empty()) return f;
    f.lexical = Path_FullPath(cwd, text);
    char buffer[PATH_MAX];
    f.real = realpath(f.lexical.c_str(), buffer) ? std::string(buffer) : f.lexical;
    return f;
}

Folder BundleFolder(const std::string& cwd) { return MakeFolder(cwd, Platform_GetGameDirectory()); }
Folder SaveFolder(const std::string& cwd) { return MakeFolder(cwd, Platform_GetSavePrePend()); }
// The game file's name as it was given, up to its last separator: set while a game is loaded
// and cleared when the runner restarts, with the game file's name itself.
Folder GameFileFolder(const std::string& cwd)
{
    size_t slash = g_GameFileName.find_last_of("/\\");
    if (slash == std::string::npos || slash == 0) return {};
    return MakeFolder(cwd, g_GameFileName.substr(0, slash + 1));
}

bool Listed(const AllowList& list, const std::string& full, bool foldersOnly)
{
    for (const AllowList::Entry& e : list.entries) {
        if (e.isFolder ? Under(full, e.path, nullptr) : (!foldersOnly && full == e.path)) return true;
    }
    return false;
}

// Every folder a resolved path may lie in; the most specific one that holds a path is the
// one it is confined to.
std::vector<Folder> Roots(const std::string& cwd)
{
    std::vector<Folder> roots;
    for (Folder f : {BundleFolder(cwd), SaveFolder(cwd)})
        if (f.Known()) roots.push_back(f);
    const size_t policyFolders = roots.size();
    for (const AllowList* list : {&s_readList, &s_writeList})
        for (const AllowList::Entry& e : list->entries) {
            if (!e.isFolder) continue;
            // A write folder inside the bundle or the save area (a game's own temprloc) stays
            // confined to that folder: a root is opened through its links, and a link planted
            // under the listed name would lead out.
            bool enclosed = false;
            for (size_t i = 0; list == &s_writeList && i < policyFolders && !enclosed; ++i)
                enclosed = roots[i].Contains(e.path, nullptr);
            if (!enclosed) roots.push_back(MakeFolder(cwd, e.path));
        }
    return roots;
}

struct Confined {
    std::string root;   // the folder text that matched, opened as the base
    std::string rest;   // the path below it
    bool exactFile = false;   // an allow-listed file outside every folder
};

bool Confine(const std::string& resolved, Confined* out)
{
    if (resolved.empty() || resolved[0] != '/' || resolved.size() > PATH_LIMIT) return false;
    const std::string cwd = CurrentDirectory();
    size_t best = 0;
    bool found = false;
    for (const Folder& f : Roots(cwd)) {
        for (const std::string* text : {&f.lexical, &f.real}) {
            std::string rest;
            if (Under(resolved, *text, &rest) && (!found || text->size() > best)) {
                found = true;
                best = text->size();
                out->root = *text;
                out->rest = rest;
            }
        }
    }
    if (found) return true;
    if (Listed(s_readList, resolved, false) || Listed(s_writeList, resolved, false)) {
        out->exactFile = true;
        return true;
    }
    return false;
}

// Opens rest below the folder fd; no link may lead out of it. The kernel's RESOLVE_BENEATH
// does it in one call; without it every component is opened without following links.
int OpenBeneath(int rootFd, const std::string& rest, int flags, mode_t mode)
{
    open_how how{};
    how.flags = uint64_t(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* name = rest.empty() ? "." : rest.c_str();
    long fd = syscall(SYS_openat2, rootFd, name, &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return int(fd);

    int dirFd = dup(rootFd);
    size_t start = 0;
    while (dirFd >= 0) {
        size_t slash = rest.find('/', start);
        if (slash == std::string::npos) {
            int result = openat(dirFd, name + start, flags | O_CLOEXEC | O_NOFOLLOW, mode);
            close(dirFd);
            return result;
        }
        int next = openat(dirFd, rest.substr(start, slash - start).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dirFd);
        dirFd = next;
        start = slash + 1;
    }
    return -1;
}

int OpenRoot(const std::string& root) { return open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

// The folder that holds the resolved path (opened confined) and the path's last component.
int OpenParent(const std::string& resolved, std::string* leaf)
{
    Confined c;
    if (!Confine(resolved, &c)) return -1;
    if (c.exactFile) {
        size_t slash = resolved.rfind('/');
        *leaf = resolved.substr(slash + 1);
        return open(slash == 0 ? "/" : resolved.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    // A policy folder itself is never deleted, renamed or replaced through a name.
    if (c.rest.empty()) return -1;
    size_t slash = c.rest.rfind('/');
    *leaf = slash == std::string::npos ? c.rest : c.rest.substr(slash + 1);
    FdCloser root(OpenRoot(c.root));
    if (root.fd < 0) return -1;
    return OpenBeneath(root.fd, slash == std::string::npos ? std::string() : c.rest.substr(0, slash),
                       O_PATH | O_DIRECTORY, 0);
}

bool RemoveEntries(int dirFd)
{
    int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            FdCloser sub(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.fd < 0 || !RemoveEntries(sub.fd)) return false;
            if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) return false;
        } else if (unlinkat(dirFd, name.c_str(), 0) != 0) {
            return false;
        }
    }
    return true;
}

bool RemoveTreeIn(int parentFd, const std::string& leaf)
{
    FdCloser sub(openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.fd < 0 || !RemoveEntries(sub.fd)) return false;
    return unlinkat(parentFd, leaf.c_str(), AT_REMOVEDIR) == 0;
}

// A script's file name as the policy reads it. Games made on Windows separate folders with
// "\" ("saves\slot1.sav", "..\x"), so either separator divides components; only script names
// are read this way, never the folders the policy compares them with. A name that begins with
// a drive ("C:\...", "C:x") lies on a disk this system does not have: false, and it is refused.
bool ScriptName(const char* name, std::string* out)
{
    if (isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
    *out = name;
    for (char& c : *out)
        if (c == '\\') c = '/';
    return true;
}

}  // namespace

bool File_MakeFolders(const std::string& folder, mode_t mode)
{
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !File_MakeFolders(folder.substr(0, slash), mode)) return false;
    return mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

AllowList& g_ReadAllowList = s_readList;
AllowList& g_WriteAllowList = s_writeList;

std::string Path_FullPath(const std::string& base, const std::string& name)
{
    if (name.empty()) return {};
    std::string joined = name[0] == '/' ? name : base + "/" + name;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

void LoadSave_AddToAllowList(AllowList& list, const char* path, bool isFolder)
{
    if (!path || !path[0]) return;
    list.entries.insert(list.entries.begin(), {Path_FullPath(CurrentDirectory(), path), isFolder});
}

bool LoadSave_IsAllowListed(const AllowList& list, const char* path)
{
    return path && path[0] && Listed(list, Path_FullPath(CurrentDirectory(), path), false);
}

bool LoadSave_IsInAllowedFolder(const AllowList& list, const char* path)
{
    return path && path[0] && Listed(list, Path_FullPath(CurrentDirectory(), path), true);
}

void LoadSave_ClearAllowLists()
{
    s_readList.entries.clear();
    s_writeList.entries.clear();
}

namespace {

std::string ResolveReadName(const std::string& script)
{
    const std::string cwd = CurrentDirectory();
    const std::string full = Path_FullPath(cwd, script);
    if (full.size() > PATH_LIMIT) return {};
    std::string rest;
    Folder bundle = BundleFolder(cwd);
    if (Under(full, cwd, &rest)) {
        if (bundle.Contains(full, nullptr)) return full;
        return bundle.Known() ? Join(bundle.lexical, rest) : std::string();
    }
    Folder gameFolder = GameFileFolder(cwd);
    if (gameFolder.Known() && gameFolder.Contains(full, &rest)) return bundle.Known() ? Join(bundle.lexical, rest) : std::string();
    return Listed(s_readList, full, false) ? full : std::string();
}

std::string ResolveWriteName(const std::string& script, bool quiet)
{
    const std::string cwd = CurrentDirectory();
    const std::string full = Path_FullPath(cwd, script);
    if (full.size() > PATH_LIMIT) return {};
    bool allowed = Listed(s_writeList, full, false);
    Folder save = SaveFolder(cwd);
    Folder gameFolder = GameFileFolder(cwd);
    std::string rest;
    // A path already in the save area stays there, even when the save area lies inside the
    // working directory (redirecting it again would nest the save area in itself).
    bool inside = (save.Known() && save.Contains(full, &rest)) || Under(full, cwd, &rest) ||
                  (gameFolder.Known() && gameFolder.Contains(full, &rest));
    if (inside) {
        // No save area is known before the game header names the game: nothing is written.
        if (!save.Known()) return {};
        std::string result = Join(save.lexical, rest);
        if (allowed && !quiet) g_TraceConsole->Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
        return result;
    }
    if (allowed) return full;
    if (!quiet) g_TraceConsole->Output("Error! not allowing save with filename '%s'\n", full.c_str());
    return {};
}

bool Exists(const std::string& resolved)
{
    struct stat st;
    return !resolved.empty() && Policy_Stat(resolved, &st);
}

// Earlier versions took "\" for part of a name, so a game's "saves\slot1.sav" may already lie
// in the save area as one file of that name: while the folder form names nothing, the name
// still reaches that file, so no player's save is lost to the change.
std::string ResolveWithOldName(const char* name, const std::string& script, std::string resolved, bool write)
{
    if (script == name || Exists(resolved)) return resolved;
    std::string old = write ? ResolveWriteName(name, true) : ResolveReadName(name);
    return Exists(old) ? old : resolved;
}

}  // namespace

std::string Path_ResolveRead(const char* name)
{
    std::string script;
    if (!name || !name[0] || !ScriptName(name, &script)) return {};
    return ResolveWithOldName(name, script, ResolveReadName(script), false);
}

std::string Path_ResolveWrite(const char* name)
{
    if (!name || !name[0]) return {};
    std::string script;
    if (!ScriptName(name, &script)) {
        g_TraceConsole->Output("Error! not allowing save with filename '%s'\n", name);
        return {};
    }
    return ResolveWithOldName(name, script, ResolveWriteName(script, false), true);
}

bool Path_NamesFolder(const char* name)
{
    const size_t length = name ? strlen(name) : 0;
    return length > 0 && (name[length - 1] == '/' || name[length - 1] == '\\');
}

std::string Path_ResolveExisting(const char* name)
{
    if (Path_NamesFolder(name)) return {};
    std::string save = Path_ResolveWrite(name);
    if (!save.empty() && LoadSave_FileExistsAt(save)) return save;
    std::string bundle = Path_ResolveRead(name);
    if (!bundle.empty() && LoadSave_FileExistsAt(bundle)) return bundle;
    return {};
}

int Policy_Open(const std::string& resolved, int flags, mode_t mode)
{
    Confined c;
    if (!Confine(resolved, &c)) {
        errno = EACCES;
        return -1;
    }
    if (c.exactFile) return open(resolved.c_str(), flags | O_CLOEXEC, mode);
    FdCloser root(OpenRoot(c.root));
    return root.fd < 0 ? -1 : OpenBeneath(root.fd, c.rest, flags, mode);
}

bool Policy_Stat(const std::string& resolved, struct stat* out)
{
    FdCloser fd(Policy_Open(resolved, O_PATH));
    return fd.fd >= 0 && fstat(fd.fd, out) == 0;
}

bool Policy_Unlink(const std::string& resolved)
{
    std::string leaf;
    FdCloser parent(OpenParent(resolved, &leaf));
    return parent.fd >= 0 && unlinkat(parent.fd, leaf.c_str(), 0) == 0;
}

bool Policy_Rename(const std::string& from, const std::string& to)
{
    std::string fromLeaf, toLeaf;
    FdCloser fromParent(OpenParent(from, &fromLeaf));
    FdCloser toParent(OpenParent(to, &toLeaf));
    return fromParent.fd >= 0 && toParent.fd >= 0 &&
           renameat(fromParent.fd, fromLeaf.c_str(), toParent.fd, toLeaf.c_str()) == 0;
}

DIR* Policy_OpenDir(const std::string& resolved)
{
    int fd = Policy_Open(resolved, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return nullptr;
    DIR* dir = fdopendir(fd);
    if (!dir) close(fd);
    return dir;
}

bool Policy_RemoveTree(const std::string& resolved)
{
    std::string leaf;
    FdCloser parent(OpenParent(resolved, &leaf));
    return parent.fd >= 0 && RemoveTreeIn(parent.fd, leaf);
}

bool File_DeleteTreeAt(const std::string& folder)
{
    if (folder.empty() || folder[0] != '/' || folder == "/") return false;
    std::string full = Path_FullPath("/", folder);
    size_t slash = full.rfind('/');
    FdCloser parent(open(slash == 0 ? "/" : full.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return parent.fd >= 0 && RemoveTreeIn(parent.fd, full.substr(slash + 1));
}

bool File_CreateDirectories(const std::string& resolved)
{
    Confined c;
    if (resolved.empty() || !Confine(resolved, &c)) return false;
    if (c.exactFile) {
        struct stat st;
        return stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // The save area is private to the player: made 0700 the first time something goes in.
    const std::string cwd = CurrentDirectory();
    Folder save = SaveFolder(cwd);
    if (save.Known() && (c.root == save.lexical || c.root == save.real) && !File_MakeFolders(c.root, 0700)) return false;
    FdCloser root(OpenRoot(c.root));
    if (root.fd < 0) return false;
    size_t start = 0;
    while (start < c.rest.size()) {
        size_t slash = c.rest.find('/', start);
        if (slash == std::string::npos) slash = c.rest.size();
        std::string prefix = c.rest.substr(0, slash);
        size_t lastSlash = prefix.rfind('/');
        FdCloser parent(OpenBeneath(root.fd, lastSlash == std::string::npos ? std::string() : prefix.substr(0, lastSlash),
                                    O_PATH | O_DIRECTORY, 0));
        if (parent.fd < 0) return false;
        const std::string leaf = prefix.substr(lastSlash == std::string::npos ? 0 : lastSlash + 1);
        if (mkdirat(parent.fd, leaf.c_str(), 0777) != 0 && errno != EEXIST) return false;
        start = slash + 1;
    }
    FdCloser made(OpenBeneath(root.fd, c.rest, O_PATH | O_DIRECTORY, 0));
    return made.fd >= 0;
}

bool File_CreateParentDirectories(const std::string& resolved)
{
    size_t slash = resolved.rfind('/');
    if (slash == std::string::npos) return false;
    return File_CreateDirectories(slash == 0 ? std::string("/") : resolved.substr(0, slash));
}

uint8_t* LoadSave_ReadFile(const std::string& resolved, int64_t* outSize)
{
    int64_t fileSize = 0;
    return LoadSave_ReadFileHead(resolved, INT64_MAX, outSize, &fileSize);
}

namespace {
// Opens a regular file to read: non-blocking, so a pipe or device under a game's name cannot
// stall the engine.
int OpenRegular(const std::string& resolved, struct stat* st)
{
    int fd = Policy_Open(resolved, O_RDONLY | O_NONBLOCK);
    if (fd >= 0 && (fstat(fd, st) != 0 || !S_ISREG(st->st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads up to size bytes; the count read (less at the file's end or on an error).
size_t ReadUpTo(int fd, uint8_t* into, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, into + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}
}  // namespace

uint8_t* LoadSave_ReadFileHead(const std::string& resolved, int64_t limit, int64_t* outSize, int64_t* outFileSize)
{
    *outSize = 0;
    *outFileSize = 0;
    struct stat st;
    FdCloser fd(OpenRegular(resolved, &st));
    if (fd.fd < 0) return nullptr;
    size_t size = size_t(std::min<int64_t>(st.st_size, std::max<int64_t>(limit, 0)));
    uint8_t* block = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(size + 1));
    size_t done = ReadUpTo(fd.fd, block, size);
    block[done] = 0;
    *outSize = int64_t(done);
    *outFileSize = done < size ? int64_t(done) : int64_t(st.st_size);
    return block;
}

bool LoadSave_FileExistsAt(const std::string& resolved)
{
    struct stat st;
    return Policy_Stat(resolved, &st) && S_ISREG(st.st_mode);
}

uint8_t* LoadSave_ReadBundleFile(const char* name, int64_t* outSize)
{
    *outSize = 0;
    return Path_NamesFolder(name) ? nullptr : LoadSave_ReadFile(Path_ResolveRead(name), outSize);
}

bool LoadSave_ReadBundleFileInto(const char* name, std::vector<uint8_t>& out)
{
    out.clear();
    if (Path_NamesFolder(name)) return false;
    struct stat st;
    FdCloser fd(OpenRegular(Path_ResolveRead(name), &st));
    if (fd.fd < 0 || uint64_t(st.st_size) > out.max_size()) return false;
    out.resize(size_t(st.st_size));
    out.resize(ReadUpTo(fd.fd, out.data(), out.size()));
    return true;
}

uint8_t* LoadSave_ReadSaveFile(const char* name, int64_t* outSize)
{
    *outSize = 0;
    return Path_NamesFolder(name) ? nullptr : LoadSave_ReadFile(Path_ResolveWrite(name), outSize);
}

bool LoadSave_BundleFileExists(const char* name)
{
    return !Path_NamesFolder(name) && LoadSave_FileExistsAt(Path_ResolveRead(name));
}

bool LoadSave_SaveFileExists(const char* name)
{
    return !Path_NamesFolder(name) && LoadSave_FileExistsAt(Path_ResolveWrite(name));
}

namespace {
// A write that fails (no folder, no descriptor left, the disk full) says so: the game's file
// keeps what it had, and the player is not left believing it was saved.
bool WriteFailed(const std::string& resolved)
{
    g_TraceConsole->Output("Error! could not write '%s': %s\n", resolved.c_str(), strerror(errno));
    return false;
}

bool WriteAll(int fd, const uint8_t* bytes, int64_t length)
{
    for (int64_t done = 0; done < length;) {
        ssize_t n = write(fd, bytes + done, size_t(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Gives an unnamed (O_TMPFILE) file a name in the folder: directly where the process may, else
// through its descriptor's link under /proc.
bool NameUnnamed(int fd, int parentFd, const char* name)
{
    if (linkat(fd, "", parentFd, name, AT_EMPTY_PATH) == 0) return true;
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, parentFd, name, AT_SYMLINK_FOLLOW) == 0;
}
}  // namespace

namespace {
// The bytes go to a file with no name (or a staging name) in the file's folder; the finished
// file then replaces the name, or (replace false) takes it only while no file has it.
bool WriteWhole(const std::string& resolved, const void* data, int64_t length, bool replace, mode_t mode)
{
    if (resolved.empty() || length < 0) return false;
    File_CreateParentDirectories(resolved);
    std::string leaf;
    FdCloser parent(OpenParent(resolved, &leaf));
    if (parent.fd < 0) return WriteFailed(resolved);
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random) random ^= uint64_t(getpid()) << 20 ^ uint64_t(time(nullptr));
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
    const std::string staging = "." + leaf.substr(0, 200) + suffix;
    // A replaced file keeps its permissions.
    struct stat old;
    const bool replaces = replace && fstatat(parent.fd, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    bool ok = false;
    bool named = false;   // the new file already has its final name
    // An unnamed file first, named only once its bytes are written: a process killed while
    // writing leaves nothing behind, where a named staging file would stay in the save area.
    for (bool unnamed : {true, false}) {
        FdCloser out(unnamed ? openat(parent.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode)
                             : openat(parent.fd, staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (out.fd < 0) {
            if (unnamed) continue;   // a file system without unnamed files
            return WriteFailed(resolved);
        }
        if (replaces) fchmod(out.fd, old.st_mode & 07777);
        ok = WriteAll(out.fd, bytes, length);
        // A file that must not replace one is on disk before any other copy can read it.
        if (ok && !replace) ok = fsync(out.fd) == 0;
        if (ok && unnamed) {
            // Linking never replaces: the unnamed file takes the name itself only while it is free.
            if (!replace) {
                named = NameUnnamed(out.fd, parent.fd, leaf.c_str());
                if (!named && errno == EEXIST) return false;
                if (!named) continue;
            } else if (!NameUnnamed(out.fd, parent.fd, staging.c_str())) {
                continue;
            }
        }
        ok = close(out.fd) == 0 && ok;
        out.fd = -1;
        break;
    }
    if (ok && named) return true;
    if (ok && replace && renameat(parent.fd, staging.c_str(), parent.fd, leaf.c_str()) == 0) return true;
    if (ok && !replace && linkat(parent.fd, staging.c_str(), parent.fd, leaf.c_str(), 0) == 0) {
        unlinkat(parent.fd, staging.c_str(), 0);
        return true;
    }
    const int error = errno;
    unlinkat(parent.fd, staging.c_str(), 0);
    errno = error;
    if (ok && error == EEXIST) return false;
    return WriteFailed(resolved);
}
}  // namespace

bool LoadSave_WriteResolved(const std::string& resolved, const void* data, int64_t length)
{
    return WriteWhole(resolved, data, length, true, 0666);
}

bool LoadSave_CreateResolved(const std::string& resolved, const void* data, int64_t length, mode_t mode)
{
    return WriteWhole(resolved, data, length, false, mode);
}

bool LoadSave_WriteFile(const char* name, const void* data, int64_t length)
{
    std::string resolved = Path_ResolveWrite(name);
    // A name that ends in a separator ("slot1/", or a group folder and an empty file name)
    // names a folder: the resolved path has lost that separator, and writing it would put a
    // file where the folder belongs, which every later save into that folder would then fail on.
    if (!resolved.empty() && Path_NamesFolder(name)) {
        errno = EISDIR;
        return WriteFailed(resolved);
    }
    return LoadSave_WriteResolved(resolved, data, length);
}

bool LoadSave_DeleteFile(const char* name)
{
    if (Path_NamesFolder(name)) return false;
    std::string resolved = Path_ResolveWrite(name);
    return !resolved.empty() && Policy_Unlink(resolved);
}

void LoadSave_ReadOptions() {}
