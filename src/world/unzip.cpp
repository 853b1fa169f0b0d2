// Extracting a zip archive into a folder (zip_unzip).
#include "world/unzip.h"
#include <zip.h>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include "core/console.h"

namespace {

// An entry name is written only inside the destination: no absolute names, no drive letters,
// no empty, "." or ".." components.
bool SafeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        bool last = end == name.size();
        if (part == ".." || part == "." || (part.empty() && !last)) return false;
        start = end + 1;
    }
    return true;
}

// Opens a new file beside where the entry goes, under the destination folder, one component
// at a time with no link followed: a link planted in the destination cannot redirect an entry.
// The entry is written there and renamed over its name once whole, so a file already there
// stays as it was when the entry fails. The folder that holds it is kept in *parent, the
// entry's name in *leaf and the new file's in *part.
int OpenEntryBeneath(int folderFd, const std::string& name, int* parent, std::string* leaf, std::string* part)
{
    *parent = -1;
    int dirFd = dup(folderFd);
    size_t start = 0;
    while (dirFd >= 0) {
        size_t slash = name.find_first_of("/\\", start);
        if (slash == std::string::npos) {
            *leaf = name.substr(start);
            // A link in the entry's place is not replaced (nor followed).
            struct stat st;
            int fd = -1;
            if (fstatat(dirFd, leaf->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
                static unsigned s_parts = 0;
                for (int tries = 0; fd < 0 && tries < 100; ++tries) {
                    *part = ".unzip-" + std::to_string(getpid()) + "-" + std::to_string(++s_parts) + ".part";
                    fd = openat(dirFd, part->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                    if (fd < 0 && errno != EEXIST) break;
                }
            }
            if (fd >= 0) *parent = dirFd;
            else close(dirFd);
            return fd;
        }
        std::string part = name.substr(start, slash - start);
        if (mkdirat(dirFd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            close(dirFd);
            return -1;
        }
        int next = openat(dirFd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dirFd);
        dirFd = next;
        start = slash + 1;
    }
    return -1;
}

// Streams one entry to its file, never more than its declared size and the cap.
bool WriteEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, int folderFd, const std::string& name)
{
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry) return false;
    int parent = -1;
    std::string leaf, part;
    int fd = OpenEntryBeneath(folderFd, name, &parent, &leaf, &part);
    bool ok = fd >= 0;
    zip_uint64_t done = 0;
    char buffer[65536];
    while (ok && done < size) {
        zip_uint64_t want = std::min<zip_uint64_t>(sizeof buffer, size - done);
        zip_int64_t got = zip_fread(entry, buffer, want);
        if (got <= 0) break;
        if (zip_uint64_t(got) < want) printf("read underflow detected\n");
        for (zip_int64_t put = 0; ok && put < got;) {
            ssize_t n = write(fd, buffer + put, size_t(got - put));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            put += n > 0 ? n : 0;
        }
        done += zip_uint64_t(got);
    }
    // The archive's checksum is tested when the entry's end is read: one more read must find
    // the end, neither more data nor a checksum error.
    char tail;
    if (ok && done == size && zip_fread(entry, &tail, 1) != 0) ok = false;
    zip_fclose(entry);
    if (fd >= 0 && close(fd) != 0) ok = false;
    ok = ok && done == size && renameat(parent, part.c_str(), parent, leaf.c_str()) == 0;
    // A half-written file would pass for the entry: what was written goes again, from the
    // folder it was made in (a name with backslash separators is no path to it).
    if (!ok && fd >= 0) unlinkat(parent, part.c_str(), 0);
    if (parent >= 0) close(parent);
    return ok;
}

}  // namespace

int32_t Command_Unzip(const char* archivePath, const char* destination)
{
    std::string folder = destination && destination[0] ? destination : ".";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int32_t written = Command_UnzipAt(archivePath, folderFd);
    if (folderFd >= 0) close(folderFd);
    return written;
}

namespace {

// Answers the entries written, not the archive's entry count, so that an extraction that was
// refused or failed reports that nothing came out.
int32_t ExtractAll(zip_t* archive, int folderFd, uint64_t totalLimit)
{
    int32_t written = 0;
    // Entries that would take the total over the limit are refused: a few kilobytes of
    // compressed entries, or entries that all point at the same data, expand past any disk.
    uint64_t total = 0;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        zip_stat_t stat;
        if (!raw || zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) continue;
        if (stat.size == 0) continue;   // folders and empty files
        std::string name = raw;
        if (!SafeEntryName(name)) {
            g_TraceConsole->Output("UNZIP: refused entry outside the destination: %s\n", raw);
            continue;
        }
        if (stat.size > UNZIP_ENTRY_LIMIT || stat.size > totalLimit - total) {
            g_TraceConsole->Output("UNZIP: entry too large: %s\n", raw);
            continue;
        }
        // Counted when tried: an entry that fails halfway has still been expanded.
        total += stat.size;
        if (WriteEntry(archive, zip_uint64_t(i), stat.size, folderFd, name)) ++written;
        else g_TraceConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
    }
    zip_close(archive);
    return written;
}

int32_t CannotOpen(const char* archivePath)
{
    g_TraceConsole->Output("Unable to open %s for decompression\n", archivePath ? archivePath : "");
    return 0;
}

}  // namespace

int32_t Command_UnzipAt(const char* archivePath, int folderFd, uint64_t totalLimit)
{
    int error = 0;
    zip_t* archive = archivePath && folderFd >= 0 ? zip_open(archivePath, ZIP_RDONLY, &error) : nullptr;
    return archive ? ExtractAll(archive, folderFd, totalLimit) : CannotOpen(archivePath);
}

int32_t Command_UnzipFd(int archiveFd, const char* archivePath, int folderFd)
{
    int error = 0;
    zip_t* archive = archiveFd >= 0 && folderFd >= 0 ? zip_fdopen(archiveFd, 0, &error) : nullptr;
    // The archive owns the descriptor once it opened.
    if (!archive && archiveFd >= 0) close(archiveFd);
    return archive ? ExtractAll(archive, folderFd, UNZIP_TOTAL_LIMIT) : CannotOpen(archivePath);
}
