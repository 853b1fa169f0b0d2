// libFuzzer target: files a game or a player hands the engine, "hiscore.dat" and INI text,
// load or are refused without a memory fault, and whatever loaded writes back out.
// The first byte picks the format; the rest is the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "files/high_score.h"
#include "files/ini_file.h"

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
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    CIniFile ini;
    ini.OpenFromString(text.c_str());
    CIniFile again;
    again.OpenFromString(ini.WriteBack().c_str());
    again.WriteBack();
    return 0;
}
