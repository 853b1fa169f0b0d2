// The sound built-ins: their registration from the one table, and the gates ("-noaudio", the
// new engine on or off, and the exceptions) seen through callbuiltin.
#include <gtest/gtest.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "core/builtins.h"
#include "media_tools.h"

namespace {

struct Row {
    std::string name;
    int count;
    int flag;
};

std::vector<Row> TableRows()
{
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/src/audio/sound_builtin_table.inc");
    std::vector<Row> rows;
    std::string line;
    std::regex row(R"re(^SOUND_BUILTIN\("([A-Za-z0-9_]+)", (\d+), ([01]), )re");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, row)) rows.push_back({m[1], std::stoi(m[2]), std::stoi(m[3])});
    return rows;
}

// Runs lines through "callbuiltin OPTIONS --batch" with OpenAL's silent driver (or the drivers
// given: one OpenAL does not know leaves no device to open); the output lines.
std::vector<std::string> Batch(const std::string& options, const std::vector<std::string>& lines,
                               const std::string& drivers = "null")
{
    media::GameFolder folder;
    std::ofstream(folder / "in.txt") << [&] {
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        return text;
    }();
    std::string command = "ALSOFT_DRIVERS=" + drivers + " " + std::string(ENGINE_BINARY_DIR) + "/tools/callbuiltin " +
                          options + " --batch < in.txt > out.txt 2>/dev/null";
    EXPECT_EQ(system(command.c_str()), 0);
    std::vector<std::string> out;
    std::istringstream text(media::ReadText(folder / "out.txt"));
    for (std::string l; std::getline(text, l);) out.push_back(l);
    return out;
}

// The expected lines appear in this order (console lines may stand between them).
void ExpectInOrder(const std::vector<std::string>& out, const std::vector<std::pair<std::string, std::string>>& expected)
{
    size_t at = 0;
    for (const auto& [call, result] : expected) {
        while (at < out.size() && out[at] != result) ++at;
        EXPECT_LT(at, out.size()) << call << " should give " << result;
        ++at;
    }
}

}  // namespace

TEST(SoundBuiltins, the_135_names_register_from_the_table_in_order_with_their_counts_and_flags)
{
    std::vector<Row> rows = TableRows();
    ASSERT_EQ(rows.size(), 135u);
    Builtins_RegisterAll();
    int previous = -1;
    for (const Row& r : rows) {
        int index = Function_FindBuiltin(r.name.c_str());
        ASSERT_GE(index, 0) << r.name;
        const BuiltinFunction* entry = Function_Entry(index);
        EXPECT_EQ(entry->argCount, r.count) << r.name;
        EXPECT_EQ(entry->flag, r.flag) << r.name;
        if (previous >= 0) {
            EXPECT_EQ(index, previous + 1) << r.name << " follows the row before it";
        }
        previous = index;
    }
    int first = Function_FindBuiltin("sound_play"), ds = Function_FindBuiltin("ds_map_create");
    EXPECT_GT(first, ds) << "the sound family comes after the ds family";
}

TEST(SoundBuiltins, the_gates_hold_for_each_engine_state)
{
    const std::string cone = R"(["sound_3d_set_sound_cone", 0, 0, 0, 0, 0, 0, 0])";
    // The legacy engine (the new one off): legacy built-ins check their sound, audio ones answer
    // their absent values.
    ExpectInOrder(Batch("--legacy-audio", {R"(["sound_play", 0])", R"(["sound_isplaying", 0])",
                                           R"(["audio_play_sound", 0, 1, false])", R"(["audio_system"])",
                                           R"(["audio_create_sync_group", 1])", R"(["cd_present"])",
                                           R"(["MCI_command", "bogus command"])"}),
                  {{"sound_play", "error: Sound does not exist."},
                   {"sound_isplaying", "0"},
                   {"audio_play_sound", "-1"},
                   {"audio_system", "0"},
                   {"audio_create_sync_group", "-1"},
                   {"cd_present", "0"},
                   {"MCI_command", "The driver cannot recognize the specified command."}});
    // The new engine on: legacy built-ins return at once, except the three 3-D ones.
    ExpectInOrder(Batch("--new-audio", {R"(["sound_play", 0])", cone, R"(["audio_set_listener_mask", -1])",
                                        R"(["audio_get_listener_mask"])", R"(["audio_system"])",
                                        R"(["audio_create_sync_group", 1])", R"(["audio_sync_group_is_playing", 0])"}),
                  {{"sound_play", "undefined"},
                   {"sound_3d_set_sound_cone", "error: Sound does not exist."},
                   {"audio_set_listener_mask", "undefined"},
                   {"audio_get_listener_mask", "4294967295"},
                   {"audio_system", "1"},
                   {"audio_create_sync_group", "0"},
                   {"audio_sync_group_is_playing", "0"}});
    // "-noaudio": every audio and legacy built-in returns at once but audio_stop_recording; the
    // CD and MCI built-ins never look.
    ExpectInOrder(Batch("--noaudio", {R"(["audio_play_sound", 0, 1, false])", R"(["audio_system"])",
                                      R"(["audio_stop_recording", 0])", cone, R"(["sound_play", 0])",
                                      R"(["cd_number"])", R"(["MCI_command", "status cdaudio mode"])"}),
                  {{"audio_play_sound", "undefined"},
                   {"audio_system", "undefined"},
                   {"audio_stop_recording", "-1"},
                   {"sound_3d_set_sound_cone", "undefined"},
                   {"sound_play", "undefined"},
                   {"cd_number", "0"},
                   {"MCI_command", "There is no CD drive: the device cannot be opened."}});
}

// With no sound device the game runs as with "-noaudio": a game of either engine calls the
// legacy built-ins without a report (the new engine's flag is cleared then, and nothing else
// told the legacy gate the device was missing).
TEST(SoundBuiltins, without_a_sound_device_the_legacy_built_ins_return_at_once)
{
    const std::string cone = R"(["sound_3d_set_sound_cone", 0, 0, 0, 0, 0, 0, 0])";
    for (const char* engine : {"--new-audio", "--legacy-audio"}) {
        std::vector<std::string> out =
            Batch(engine, {R"(["sound_play", 0])", R"(["sound_volume", 0, 0.5])", cone, R"(["sound_isplaying", 0])"},
                  "no_such_driver");
        ASSERT_FALSE(out.empty()) << engine;
        EXPECT_EQ(out.front(), "Sound: no audio device could be opened, the game runs without sound") << engine;
        std::vector<std::string> results(out.begin() + 1, out.end());
        EXPECT_EQ(results, (std::vector<std::string>{"undefined", "undefined", "undefined", "undefined"})) << engine;
    }
}
