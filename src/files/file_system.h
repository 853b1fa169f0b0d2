// The small file layer under the file built-ins: existence tests, path texts, finding files by
// a wildcard mask, attributes, and the per-run temporary folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Runner-side tests on a path as given (not through the policy).
bool File_Exists(const char* path);            // something that is neither a folder nor a device
bool File_DirectoryExists(const char* path);

// Path texts. "\" is searched first, then "/", as the engine always has.
std::string File_ExtractDirectory(const char* path);   // "" with no separator or one at the start
std::string File_ExtractName(const char* path);
std::string File_ExtractDrive(const char* path);       // "C:" style; "" on this platform's paths
std::string File_ExtractExtension(const char* path);   // from the last "." of the name, dot included

// Attribute bits as games test them. On this platform: folder, hidden for a name starting with
// ".", read-only when the owner may not write; never system or archive.
constexpr int FILE_ATTR_READONLY = 0x01, FILE_ATTR_HIDDEN = 0x02, FILE_ATTR_SYSTEM = 0x04,
              FILE_ATTR_DIRECTORY = 0x10, FILE_ATTR_ARCHIVE = 0x20;

// The names found by a search, unique, never "." or "..".
struct FindList {
    std::vector<std::string> names;
    size_t next = 0;
    bool active = false;
};
// Adds the entries matching the first mask, then the second (resolved wildcard paths; either
// may be empty). Masks know "*" and "?" (one UTF-8 character) only; a mask ending in ".*" also
// matches names without a dot.
void FileFind_Collect(FindList& list, const std::string& firstMask, const std::string& secondMask, int attributes);
// The attributes (limited to 0x37) of the first entry matching the resolved path, 0 when none.
int File_GetAttributes(const std::string& resolved);

// The per-run temporary folder: "$TMPDIR" (else "/tmp") + "/mv_ttt_N", N random, made 0700.
bool File_InitTempDirectory();
bool File_MakeTempDirectory(const std::string& base);
const char* File_GetTempDirectory();   // "" while none exists
// Deletes that folder and everything in it, following no link.
void File_RemoveTempDirectory();
