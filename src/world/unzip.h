// Extracting a zip archive (zip_unzip): every file entry is written under the destination
// folder, missing folders made. Entries whose names would leave the folder (absolute names,
// drive letters, ".." components) are refused, each entry is streamed and bounded by its
// declared size and by UNZIP_ENTRY_LIMIT, and one archive writes at most UNZIP_TOTAL_LIMIT.
#pragma once
#include <cstdint>

constexpr uint64_t UNZIP_ENTRY_LIMIT = uint64_t(1) << 31;
constexpr uint64_t UNZIP_TOTAL_LIMIT = uint64_t(1) << 32;

// Returns the number of entries written; 0 when the archive cannot be opened.
int32_t Command_Unzip(const char* archivePath, const char* destination);
// The same into an open folder (an O_PATH descriptor is enough). Entries are created beneath
// it one component at a time without following any link; totalLimit bounds what it writes.
int32_t Command_UnzipAt(const char* archivePath, int folderFd, uint64_t totalLimit = UNZIP_TOTAL_LIMIT);
// The same from an archive already open for reading, which it takes over (closed in every
// case); the path only names it in the console.
int32_t Command_UnzipFd(int archiveFd, const char* archivePath, int folderFd);
