// The file-access policy: every file a game reads or writes by name goes through here. Reads
// of names under the working directory or the game's folder come from the bundle folder;
// writes go to the save area; anything else needs a player's choice on an allow-list.
//
// Paths are compared as whole "/"-separated components after lexical normalisation (".",
// ".." and doubled separators removed), so "/g/gamesave" is never inside "/g/game". The
// bundle and save folders are also compared by their real paths, so either may be a link.
// In the names scripts pass, "\" separates components as "/" does (games are made on Windows);
// a name with a drive letter ("C:\...") is refused.
// Opening, creating, listing and deleting go through the Policy_* calls below, which never
// follow a symbolic link out of the folder the path was resolved into.
#pragma once
#include <cstdint>
#include <dirent.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

struct AllowList;
extern AllowList& g_ReadAllowList;
extern AllowList& g_WriteAllowList;

// Prepends an entry; a file entry names one file exactly, a folder entry everything in it.
void LoadSave_AddToAllowList(AllowList& list, const char* path, bool isFolder);
bool LoadSave_IsAllowListed(const AllowList& list, const char* path);
// The same test over the folder entries only.
bool LoadSave_IsInAllowedFolder(const AllowList& list, const char* path);
// Empties both lists (a new process state for tests; the engine's lists only grow).
void LoadSave_ClearAllowLists();

// The path to open, or "" when the policy refuses. A null or empty name is refused.
std::string Path_ResolveRead(const char* name);
// As above for writing; prints the redirect warning and the refusal error.
std::string Path_ResolveWrite(const char* name);
// Where an existing file of that name is: its save-area path when the file is there, else its
// bundle path when it is there, else "".
std::string Path_ResolveExisting(const char* name);
// True when the name ends in a separator ("slot1/", "saves\\"): it names a folder, never a
// file, although its resolved path has lost that separator. The helpers below that take a
// file's name find, read, replace and delete no file through such a name.
bool Path_NamesFolder(const char* name);
// "/"-form lexical normalisation of name against base (an absolute folder): what the policy
// calls a name's full path. Empty for an empty name.
std::string Path_FullPath(const std::string& base, const std::string& name);

// Engine-allocated block with the whole file (free with MemFree), one 0 byte past its end,
// or null when it does not open as a plain file. A 0-byte file gives a block and size 0.
uint8_t* LoadSave_ReadFile(const std::string& resolved, int64_t* outSize);
// The same for at most the first `limit` bytes, for readers whose format never needs more;
// outFileSize gets the file's whole length (the bytes read when it ended before the limit).
uint8_t* LoadSave_ReadFileHead(const std::string& resolved, int64_t limit, int64_t* outSize, int64_t* outFileSize);
bool LoadSave_FileExistsAt(const std::string& resolved);
uint8_t* LoadSave_ReadSaveFile(const char* name, int64_t* outSize);
uint8_t* LoadSave_ReadBundleFile(const char* name, int64_t* outSize);
// The same straight into a vector (nothing is copied: for files of GiBs); false when no regular
// file can be opened under the name.
bool LoadSave_ReadBundleFileInto(const char* name, std::vector<uint8_t>& out);
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
// Resolves for writing and replaces the file whole: the bytes go to a staging file beside it
// that is then renamed over it, so after a failed or short write or a kill the name holds the
// old file as it was or the whole new one. The staging file has no name while it is written
// (where the file system allows), so a process killed in the write leaves nothing behind.
bool LoadSave_WriteFile(const char* name, const void* data, int64_t length);
// The same for a path that is already resolved.
bool LoadSave_WriteResolved(const std::string& resolved, const void* data, int64_t length);
// Writes a new file whole under a name that no file has yet, as above (and on disk before it has
// the name): another process never sees it part-written. The finished file takes the name only
// while it is free; a file that got there first stays as it is, and the answer is false with
// errno EEXIST and nothing printed.
bool LoadSave_CreateResolved(const std::string& resolved, const void* data, int64_t length, mode_t mode);
bool LoadSave_DeleteFile(const char* name);
// Does nothing on this platform (the runner calls it when options.ini exists).
void LoadSave_ReadOptions();

// Creates the folder of the path's last separator (resolved path).
bool File_CreateParentDirectories(const std::string& resolved);
// Creates the folder and its missing parents (resolved path); true when it exists afterwards.
// The save area itself is made 0700 when it is first needed.
bool File_CreateDirectories(const std::string& resolved);
// Creates an absolute folder and its missing parents, outside any confinement (the engine's own
// folders: the temporary base, the debugger's), with `mode` for the ones it makes.
bool File_MakeFolders(const std::string& folder, mode_t mode);

// Confined operations on resolved paths. Each fails (-1, false, null) for a path outside
// every known folder and for a link that leads out of the folder the path lies in.
int Policy_Open(const std::string& resolved, int flags, mode_t mode = 0666);
bool Policy_Stat(const std::string& resolved, struct stat* out);
bool Policy_Unlink(const std::string& resolved);
bool Policy_Rename(const std::string& from, const std::string& to);
DIR* Policy_OpenDir(const std::string& resolved);
// Deletes the folder and everything in it, never following a link; never a policy root.
bool Policy_RemoveTree(const std::string& resolved);
// Deletes an absolute folder and everything in it, following no link (the temporary folder).
bool File_DeleteTreeAt(const std::string& folder);
