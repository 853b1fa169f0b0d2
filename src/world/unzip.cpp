// Extracting a zip archive into a folder (zip_unzip).
#include "world/unzip.h"
#include <zip.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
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

// Streams one entry to its file, never more than its declared size and the cap.
bool WriteEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, const std::filesystem::path& target)
{
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry) return false;
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    FILE* out = fopen(target.c_str(), "wb");
    bool ok = out != nullptr;
    zip_uint64_t done = 0;
    char buffer[65536];
    while (ok && done < size) {
        zip_uint64_t want = std::min<zip_uint64_t>(sizeof buffer, size - done);
        zip_int64_t got = zip_fread(entry, buffer, want);
        if (got <= 0) break;
        if (zip_uint64_t(got) < want) printf("read underflow detected\n");
        ok = fwrite(buffer, 1, size_t(got), out) == size_t(got);
        done += zip_uint64_t(got);
    }
    // The archive's checksum is tested when the entry's end is read: one more read must find
    // the end, neither more data nor a checksum error.
    char tail;
    if (ok && done == size && zip_fread(entry, &tail, 1) != 0) ok = false;
    zip_fclose(entry);
    if (out && fclose(out) != 0) ok = false;
    ok = ok && done == size;
    // A half-written file would pass for the entry: what was written goes again.
    if (!ok && out) std::filesystem::remove(target, error);
    return ok;
}

}  // namespace

int32_t Command_Unzip(const char* archivePath, const char* destination)
{
    int error = 0;
    zip_t* archive = archivePath ? zip_open(archivePath, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        g_TraceConsole->Output("Unable to open %s for decompression\n", archivePath ? archivePath : "");
        return 0;
    }
    int32_t written = 0;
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
        if (stat.size > UNZIP_ENTRY_LIMIT) {
            g_TraceConsole->Output("UNZIP: entry too large: %s\n", raw);
            continue;
        }
        std::filesystem::path target = std::filesystem::path(destination ? destination : ".") / name;
        if (WriteEntry(archive, zip_uint64_t(i), stat.size, target)) ++written;
        else g_TraceConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
    }
    zip_close(archive);
    return written;
}
