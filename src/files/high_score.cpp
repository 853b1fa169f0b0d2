#include "files/high_score.h"
#include <algorithm>
#include <cstring>
#include <optional>
#include "core/memory.h"
#include "files/file_access.h"

namespace {

struct Entry {
    std::optional<std::string> name;
    int32_t score = 0;
};
Entry s_table[HIGHSCORE_PLACES];
bool s_changed = false;
std::string s_nobody = "<nobody>";

constexpr uint32_t NAME_LIMIT = 256;

bool ValidPlace(int place) { return place >= 1 && place <= HIGHSCORE_PLACES; }

void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Bytes of the name the file keeps: a longer one would end the next load at its place and lose
// it with every place after it, so it is cut without splitting a UTF-8 character.
uint32_t StoredLength(const std::string& name)
{
    if (name.size() <= NAME_LIMIT) return uint32_t(name.size());
    uint32_t end = NAME_LIMIT;
    while (end > 0 && (uint8_t(name[end]) & 0xC0) == 0x80) --end;
    return end;
}

}  // namespace

void HighScore_Init()
{
    for (Entry& e : s_table) e = {s_nobody, 0};
}

void HighScore_Clear()
{
    HighScore_Init();
    // A cleared table is a change the player made: it is written at the end like any other.
    s_changed = true;
}

void HighScore_SetEntry(int place, const char* name, int32_t score)
{
    if (!ValidPlace(place)) return;
    s_table[place - 1] = {std::string(name ? name : ""), score};
}

void HighScore_Add(const char* name, int32_t score)
{
    int at = 0;
    while (at < HIGHSCORE_PLACES && s_table[at].score >= score) ++at;
    if (at == HIGHSCORE_PLACES) return;
    for (int i = HIGHSCORE_PLACES - 1; i > at; --i) s_table[i] = s_table[i - 1];
    s_table[at] = {std::string(name ? name : ""), score};
    s_changed = true;
}

int32_t HighScore_GetValue(int place) { return ValidPlace(place) ? s_table[place - 1].score : 0; }

const char* HighScore_GetName(int place)
{
    if (!ValidPlace(place) || !s_table[place - 1].name) return nullptr;
    return s_table[place - 1].name->c_str();
}

void HighScore_SetNobodyName(const char* name) { s_nobody = name ? name : ""; }
bool HighScore_Changed() { return s_changed; }

std::string HighScore_Encode()
{
    std::string out = "HISC";
    Put32(out, 0);
    for (const Entry& e : s_table) {
        uint32_t n = e.name ? StoredLength(*e.name) : 0;
        Put32(out, n);
        if (n) {
            out.append(*e.name, 0, n);
            out.append((4 - n % 4) % 4, char(0xF0));
        }
        Put32(out, uint32_t(e.score));
    }
    uint32_t total = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = char((total >> (8 * i)) & 0xFF);
    s_changed = false;
    return out;
}

namespace {
// The table from the first `available` bytes of a file of `fileSize` bytes.
void DecodeHead(const uint8_t* bytes, int64_t available, int64_t fileSize)
{
    s_changed = false;
    if (!bytes || available < 8 || memcmp(bytes, "HISC", 4) != 0) return;
    uint64_t total = Get32(bytes + 4);
    if (total > uint64_t(fileSize)) return;
    // Only the bytes the header counts belong to the table.
    const uint64_t end = std::min<uint64_t>(total, uint64_t(available));
    uint64_t at = 8;
    for (Entry& e : s_table) {
        if (at + 4 > end) return;
        uint32_t n = Get32(bytes + at);
        uint64_t padded = n + (4 - n % 4) % 4;
        // An over-long name, or one running past the data, ends the load; the entry keeps
        // what it held.
        if (n > NAME_LIMIT || at + 4 + padded + 4 > end) return;
        at += 4;
        if (n == 0) e.name.reset();
        else e.name = std::string(reinterpret_cast<const char*>(bytes + at), n);
        at += padded;
        e.score = int32_t(Get32(bytes + at));
        at += 4;
    }
}
}  // namespace

void HighScore_Decode(const uint8_t* bytes, int64_t size) { DecodeHead(bytes, size, size); }

bool HighScore_WriteFile(const char* path)
{
    std::string bytes = HighScore_Encode();
    return LoadSave_WriteFile(path, bytes.data(), int64_t(bytes.size()));
}

void HighScore_ReadFile(const char* path)
{
    // The longest table the reader accepts: ten records with names of the limit. A longer file
    // (a sparse one of many gigabytes) is not read whole: its tail is never looked at.
    constexpr int64_t kLongestTable = 8 + HIGHSCORE_PLACES * (4 + NAME_LIMIT + 4);
    int64_t size = 0;
    int64_t fileSize = 0;
    uint8_t* bytes = LoadSave_ReadFileHead(Path_ResolveWrite(path), kLongestTable, &size, &fileSize);
    DecodeHead(bytes, size, fileSize);
    MemFree(bytes);
}

void HighScore_Load() { HighScore_ReadFile("hiscore.dat"); }

void HighScore_Save()
{
    if (s_changed) HighScore_WriteFile("hiscore.dat");
    s_changed = false;
}
