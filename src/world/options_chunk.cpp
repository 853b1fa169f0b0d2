/*
 * Reads the options record into g_Options and passes the results on to the window, the variable
 * code and the constant table. The sign of the first word selects the layout: negative means one
 * word of packed flags, otherwise each boolean has its own word. Two tables map offsets and bits
 * to fields, so both layouts share the same loops, and a list of named constants follows the fixed
 * part. A reset restores the defaults except for a few fields that it carries over.
 */
#include "world/options_chunk.h"
#include <cstdlib>
#include <cstring>
#include "core/constants.h"
#include "core/variable_list.h"
#include "platform/main_window.h"
#include "world/command_line.h"
#include "world/game_data.h"
#include "world/game_data_reader.h"

GameOptions g_Options;
// The constants as the constant table takes them: texts inside the game data.
static std::vector<GameConstant> s_GameConstants;

// The options that other parts act on, handed over whenever the options change.
static void ApplyOptions()
{
    const GameOptions& o = g_Options;
    g_UnsetVariableIsError = o.uninitialisedAreErrors;
    Window_SetColour(o.windowColour);
    Window_SetOptions(o.showCursor, o.altEnterFullScreen);
}

void Option_Reset()
{
    GameOptions defaults;
    GameOptions& o = g_Options;
    // These fields outlive a reset, so they are copied out before the defaults overwrite the whole
    // structure.
    bool newAudio = o.newAudio, flag136 = o.flag136, bit24 = o.flagBit24, bit25 = o.flagBit25;
    const char* pointer104 = o.pointer104;
    int32_t major = o.versionMajor, minor = o.versionMinor;
    o = defaults;
    o.newAudio = newAudio;
    o.flag136 = flag136;
    o.flagBit24 = bit24;
    o.flagBit25 = bit25;
    o.pointer104 = pointer104;
    o.versionMajor = major;
    o.versionMinor = minor;
    s_GameConstants.clear();
    // Told in the same step that empties the vector, so the constant table does not go on with the
    // old set.
    Constant_SetGameConstants(nullptr, 0);
    ApplyOptions();
}

// The boolean options: word-layout offset, flag-layout bit, and where each lives.
struct BoolOption {
    uint32_t word;
    uint32_t flag;
    bool GameOptions::*field;
};
// flag136 and bits 24 and 25 are not listed because the two layouts treat them differently: the
// first depends on the format version in the word layout, and the others have no word there.
static const BoolOption kBoolOptions[] = {
    {0, 0x1, &GameOptions::fullScreen},
    {4, 0x2, &GameOptions::flag4},
    {8, 0x4, &GameOptions::newAudio},
    {12, 0x8, &GameOptions::flag12},
    {16, 0x10, &GameOptions::showCursor},
    {24, 0x20, &GameOptions::flag24},
    {28, 0x40, &GameOptions::flag28},
    {36, 0x80, &GameOptions::changeDisplayMode},
    {52, 0x100, &GameOptions::flag52},
    {60, 0x200, &GameOptions::altEnterFullScreen},
    {64, 0x400, &GameOptions::flag64},
    {68, 0x800, &GameOptions::flag68},
    {72, 0x1000, &GameOptions::flag72},
    {76, 0x2000, &GameOptions::flag76},
    {80, 0x4000, &GameOptions::flag80},
    {88, 0x8000, &GameOptions::freezeWhenInactive},
    {92, 0x10000, &GameOptions::flag92},
    {108, 0x20000, &GameOptions::flag108},
    {116, 0x40000, &GameOptions::flag116},
    {124, 0x100000, &GameOptions::flag124},
    {128, 0x200000, &GameOptions::abortOnAllErrors},
    {132, 0x400000, &GameOptions::uninitialisedAreErrors},
};

// The options that take a whole word, at their offset in each layout.
struct WordOption {
    uint32_t wordLayout;
    uint32_t flagLayout;
    int32_t GameOptions::*field;
};
static const WordOption kWordOptions[] = {
    {20, 16, &GameOptions::int20},
    {40, 24, &GameOptions::colourDepthCode},
    {44, 28, &GameOptions::resolutionCode},
    {48, 32, &GameOptions::frequencyCode},
    {56, 36, &GameOptions::int56},
    {84, 40, &GameOptions::int84},
};

// The member pointer selects which offset column of kWordOptions applies, and comparing it also
// tells the layout for the three fields below. Those are apart because they are not plain signed
// words: one is unsigned, one a text, one reduced to 0 or 1.
static void ReadWordOptions(GameDataReader& r, uint64_t at, uint32_t WordOption::*layout)
{
    GameOptions& o = g_Options;
    for (const WordOption& option : kWordOptions) o.*option.field = r.I32(at + option.*layout);
    const bool words = layout == &WordOption::wordLayout;
    o.windowColour = r.U32(at + (words ? 32 : 20));
    o.pointer104 = r.String(r.U32(at + (words ? 104 : 52)));
    o.oneOrZero112 = r.I32(at + (words ? 112 : 56)) != 0 ? 1 : 0;
}

// "2", "15b", "-3" -> leading digits after an optional sign; 0 when there are none.
static int32_t LeadingInteger(const std::string& text)
{
    return int32_t(strtol(text.c_str(), nullptr, 10));
}

// The list is a count followed by 8-byte pairs of text offsets, name then value. Entry 2 therefore
// has its name at at + 20 and its value at at + 24.
static void ReadConstants(GameDataReader& r, uint64_t at, uint64_t limit)
{
    int32_t count = r.ListCount(at, 8, limit);
    GameOptions& o = g_Options;
    o.constantNames.assign(size_t(count), std::string());
    o.constantValues.assign(size_t(count), std::string());
    s_GameConstants.assign(size_t(count), GameConstant{nullptr, nullptr});
    for (int32_t i = 0; i < count && !r.Failed(); ++i) {
        const char* name = r.String(r.U32(at + 4 + uint64_t(i) * 8));
        const char* value = r.String(r.U32(at + 8 + uint64_t(i) * 8));
        if (!r.TakeText(name) || !r.TakeText(value)) break;
        s_GameConstants[size_t(i)] = GameConstant{name, value};
        // A std::string cannot be built from a null pointer, so a missing text leaves the empty
        // string set above.
        if (name) o.constantNames[size_t(i)] = name;
        if (value) o.constantValues[size_t(i)] = value;
        if (!name) continue;
        // The value's text is parsed, and if the name occurs twice the later entry wins.
        if (strcmp(name, "VersionMajor") == 0) o.versionMajor = LeadingInteger(o.constantValues[size_t(i)]);
        if (strcmp(name, "VersionMinor") == 0) o.versionMinor = LeadingInteger(o.constantValues[size_t(i)]);
    }
    // Handed over only after the whole list was read, so a broken list does not register
    // half-filled entries.
    if (!r.Failed()) Constant_SetGameConstants(s_GameConstants.data(), count);
}

// An early return leaves the options unapplied, whereas a failure while reading the constants
// still applies what was read and then returns false.
bool Option_Load(GameDataReader& r, uint32_t body, uint32_t length)
{
    GameOptions& o = g_Options;
    uint64_t at = body;
    uint64_t end = at + length;
    // Each layout's fixed part lies inside the chunk: a short record would take its words (a
    // layout version among them) from the chunk after it.
    auto fits = [&](uint32_t bytes) {
        return length >= bytes || r.Fail("the options record needs %u bytes, the chunk has %u", bytes, length);
    };
    if (!fits(4) || !r.Check(at, 4)) return false;
    if (r.I32(at) < 0) {
        if (!fits(8)) return false;
        if (r.I32(at + 4) != 2) return false;
        // 60 bytes of fixed fields plus the 4-byte count that starts the constant list; likewise
        // 140 + 4 in the other layout.
        if (!fits(64) || !r.Check(at, 64)) return false;
        uint32_t flags = r.U32(at + 8);
        // With flags 0x11, fullScreen and showCursor become true and the other options in the
        // table false.
        for (const BoolOption& option : kBoolOptions) o.*option.field = (flags & option.flag) != 0;
        o.flag136 = (flags & 0x800000) != 0;
        o.flagBit24 = (flags & 0x1000000) != 0;
        o.flagBit25 = (flags & 0x2000000) != 0;
        ReadWordOptions(r, at, &WordOption::flagLayout);
        ReadConstants(r, at + 60, end);
    } else {
        if (!fits(144) || !r.Check(at, 144)) return false;
        for (const BoolOption& option : kBoolOptions) o.*option.field = r.I32(at + option.word) != 0;
        // For format versions up to 4 the word is not read and the field keeps its earlier value.
        if (g_GameData.formatVersion > 4) o.flag136 = r.I32(at + 136) != 0;
        o.flagBit24 = o.flagBit25 = false;
        ReadWordOptions(r, at, &WordOption::wordLayout);
        ReadConstants(r, at + 140, end);
    }
    // Comes after both branches, since either one writes fullScreen and would undo the command
    // line's choice.
    if (g_CommandLine.inAWindow) o.fullScreen = false;
    ApplyOptions();
    return !r.Failed();
}
