// libFuzzer target: files a game or a player hands the engine, "hiscore.dat", INI text and
// text files read with file_text_*, load or are refused without a memory fault, and whatever
// loaded writes back out. The first byte picks the format; the rest is the file's bytes (a text
// file's first two give the order of its reads).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "files/high_score.h"
#include "files/ini_file.h"
#include "files/text_files.h"

namespace {

// file_text_readln alone takes the whole text back, a line a call; a mix of the five reads
// returns no more than the text holds and stops at its end (a read of a real that finds no
// number stays put, so the rounds are bounded).
void ReadText(const uint8_t* data, size_t size)
{
    if (size < 2) return;
    const unsigned order = unsigned(data[0]) | unsigned(data[1]) << 8;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    text.resize(strlen(text.c_str()));
    Files_ClearTables();
    int32_t lines = FileText_OpenFromString(text.c_str());
    std::string whole;
    for (size_t calls = 0; !FileText_Eof(lines); ++calls) {
        if (calls > text.size()) abort();
        whole += FileText_ReadLine(lines);
    }
    if (whole != text) abort();
    FileText_Close(lines);
    int32_t mixed = FileText_OpenFromString(text.c_str());
    size_t taken = 0;
    for (size_t round = 0; round < 2 * text.size() + 4 && !FileText_Eof(mixed); ++round) {
        for (int k = 0; k < 5; ++k) {
            switch ((order >> (3 * k)) & 7) {
            case 0: taken += FileText_ReadString(mixed).size(); break;
            case 1: taken += FileText_ReadLine(mixed).size(); break;
            case 2: FileText_ReadReal(mixed); break;
            case 3: FileText_Eoln(mixed); break;
            default: FileText_Eof(mixed); break;
            }
        }
    }
    if (taken > text.size()) abort();
    FileText_Close(mixed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    if (data[0] & 1) {
        // An exact-size copy: a read past the file's end is a read past this block.
        uint8_t* copy = static_cast<uint8_t*>(malloc(size - 1 ? size - 1 : 1));
        for (size_t i = 1; i < size; ++i) copy[i - 1] = data[i];
        HighScore_Init();
        HighScore_Decode(copy, int64_t(size - 1));
        free(copy);
        for (int place = 1; place <= HIGHSCORE_PLACES; ++place) HighScore_GetName(place);
        HighScore_Encode();
        return 0;
    }
    if (data[0] & 2) {
        ReadText(data + 1, size - 1);
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    CIniFile ini;
    ini.OpenFromString(text.c_str());
    CIniFile again;
    again.OpenFromString(ini.WriteBack().c_str());
    again.WriteBack();
    return 0;
}
