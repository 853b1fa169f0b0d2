// Whole runs: the runner with the test library (start-up, and a game that uses stats and a
// leaderboard to its end), with a library that lacks an entry point and with none at all; and
// every steam_* built-in's answer without Steam through callbuiltin.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include "support/callbuiltin_tool.h"
#include "support/rungame_process.h"

namespace {

namespace fs = std::filesystem;

// A game that ends in its first room; the header names the app id.
std::string EndingGame(int appId)
{
    // The room's creation_code is an index into the code list, so entry 0 runs as the room is
    // created and calls game_end at once. That is why the runs using this game need no timeout. A
    // string is assembled around the number, so the app id lands in the JSON unquoted, as in
    // "steam_app_id": 480.
    return R"({"header": {"name": "SteamRun", "steam_app_id": )" + std::to_string(appId) + R"(},
      "code": [{"name": "gml_Room_only_Create", "asm": "call.i game_end 0\npopz.v\n"}],
      "functions": {"list": [{"name": "game_end", "refs": [[0, 0]]}]},
      "rooms": [{"name": "only", "creation_code": 0}]})";
}

// Writes the small game into the test's own folder and runs it there, with the library folder as
// the one thing that differs between the start-up tests. The marker file lies in the same folder,
// so a marker left by another test cannot be mistaken for this run's.
struct SteamRun : RunGameFolder {
    RunOutcome Run(int appId, const std::string& libraryFolder)
    {
        // The fixture has to be written before the start, as the runner opens fixture.win from
        // this folder.
        Write(EndingGame(appId));
        // LD_LIBRARY_PATH decides which test library the loader finds, and FAKE_STEAM_MARKER names
        // the file whose presence shows that it was loaded. Both values stand in single quotes so
        // that a path with spaces stays one assignment.
        return RunGame_InFolder(dir, "-headless -game fixture.win",
                                "FAKE_STEAM_MARKER='" + (dir / "loaded").string() + "' LD_LIBRARY_PATH='" +
                                    std::string(ENGINE_BINARY_DIR) + "/fakes/" + libraryFolder + "'");
    }
};

TEST_F(SteamRun, app_id_0_never_opens_the_library)
{
    RunOutcome r = Run(0, "steam");
    EXPECT_EQ(r.status, 0) << r.err;
    // The same library folder leaves the marker in the next test, so its absence here means the
    // library was not opened, not that the marker does not work. The missing Steam_Init text shows
    // that start-up was not even begun.
    EXPECT_FALSE(fs::exists(dir / "loaded"));
    EXPECT_EQ(r.err.find("Steam_Init"), std::string::npos) << r.err;
}

TEST_F(SteamRun, the_test_library_starts)
{
    RunOutcome r = Run(480, "steam");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "loaded"));
    EXPECT_NE(r.err.find("LoadSteamLib and _steamInit both ok\n"), std::string::npos) << r.err;
}

TEST_F(SteamRun, without_the_library_the_game_runs_with_the_three_messages)
{
    RunOutcome r = Run(480, "no_steam");
    // A missing library is not fatal: the game still reaches its game_end and exits with 0. Only
    // the messages tell the two cases apart.
    EXPECT_EQ(r.status, 0) << r.err;
    // The searched text stops after "error ", so whatever the runner appends there is left open.
    // The two messages below are checked up to their line end.
    EXPECT_NE(r.err.find("ERROR: Failed to load steam_api.dll error "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Failed LoadSteamLib() call: Error loading steam_api.dll\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("SteamInit failed: Error loading steam_api.dll\n"), std::string::npos) << r.err;
}

TEST_F(SteamRun, a_library_without_an_entry_point_is_refused)
{
    RunOutcome r = Run(480, "steam_partial");
    EXPECT_EQ(r.status, 0) << r.err;
    // The message has to name the entry point that could not be found, which tells this case from
    // a library that could not be loaded at all.
    EXPECT_NE(r.err.find("ERROR: Failed to find function SteamFlat_UserStats_StoreStats error"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("SteamInit failed: Failed to find steam api functions\n"), std::string::npos) << r.err;
    // One missing function refuses the whole library. The success line must stay away even though
    // the library itself was found, while the game still ends with status 0.
    EXPECT_EQ(r.err.find("LoadSteamLib and _steamInit both ok"), std::string::npos) << r.err;
}

// A whole game against the test library: it waits for its stats, sets an achievement, uploads a
// score, and ends itself when the upload's Steam event arrives. The library's log shows one
// store of the stats, the upload, and the shutdown the end of the game reaches.
TEST_F(SteamRun, a_game_waits_for_stats_uploads_and_ends_on_the_steam_event)
{
    // The assembly text is placed inside a JSON string, so a line end becomes the two characters
    // \n and a quote becomes \". For example push.s "Scores" turns into push.s \"Scores\".
    // Backslashes are passed through unchanged, so the code given to it must not contain one.
    auto escape = [](const std::string& code) {
        std::string out;
        for (char c : code) out += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
        return out;
    };
    // The instance's x serves as the state: 1 means still waiting, 2 means sent. While x is 1 and
    // the stats are not ready the code jumps to skip and tries again on the next step; once they
    // are ready it sets the achievement, uploads and writes 2, so later steps do nothing.
    // Arguments are pushed last first, which is why 1234 comes before "Scores".
    const std::string step =
        "push.v self.x\npush.d 1\nconv.d.v\nset.v.v eq\nbf skip\n"
        "call.i steam_stats_ready 0\nconv.v.b\nbf skip\n"
        "push.s \"ACH_WIN\"\nconv.s.v\ncall.i steam_set_achievement 1\npopz.v\n"
        "push.d 1234\nconv.d.v\npush.s \"Scores\"\nconv.s.v\ncall.i steam_upload_score 2\npopz.v\n"
        "push.d 2\npop.v.d self.x\nskip:\n";
    // Looks up event_type in the map that async_load holds and ends the game only for
    // leaderboard_upload. Another Steam event jumps to done and leaves the game running. The key
    // is pushed before the map because arguments go last first.
    const std::string uploaded =
        "push.s \"event_type\"\nconv.s.v\npush.v builtin.async_load\ncall.i ds_map_find_value 2\n"
        "push.s \"leaderboard_upload\"\nconv.s.v\nset.v.v eq\nbf done\ncall.i game_end 0\npopz.v\ndone:\n";
    // The instance is placed at x 1, which is the waiting state the step code tests for; another x
    // would make it skip forever. Event type 3 holds the step code and type 7 number 69 the Steam
    // event's code. first_instance_id lies above the id 100001 that the room already uses.
    Write(R"({"header": {"name": "SteamGame", "steam_app_id": 480, "first_instance_id": 100002},
      "objects": [{"name": "player", "events": [{"type": 3, "number": 0, "asm": ")" + escape(step) + R"("}, {"type": 7, "number": 69, "asm": ")" +
          escape(uploaded) + R"("}]}],
      "rooms": [{"name": "only", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})");
    const fs::path log = dir / "steam.log";
    // A game that never sees its event never ends: the timeout then fails the run.
    RunOutcome r = RunGame_InFolder(dir, "-headless -game fixture.win",
                                    "FAKE_STEAM_LOG='" + log.string() + "' FAKE_STEAM_SETTINGS='auto_stats=1;board:Scores=5' "
                                    "LD_LIBRARY_PATH='" + std::string(ENGINE_BINARY_DIR) + "/fakes/steam' timeout 30");
    // timeout exits with 124 when it has to stop the run, so that status points to an event that
    // did not arrive rather than to a crash.
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Counts the log lines that begin with the prefix: rfind with position 0 can match only at the
    // start of a line. It works on the lines read above, so the log must be read in full before
    // the first count.
    auto count = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("RequestCurrentStats"), 1);
    EXPECT_EQ(count("SetAchievement ACH_WIN"), 1);
    // The step code runs again and again, yet a single store is expected, because only one step
    // changes anything.
    EXPECT_EQ(count("StoreStats"), 1);
    EXPECT_EQ(count("FindLeaderboard Scores"), 1);
    // The space after the 1 is part of the prefix, so a line whose first number is 10 or 12 would
    // not be counted.
    EXPECT_EQ(count("UploadLeaderboardScore 1 "), 1);
    EXPECT_EQ(count("SteamAPI_Shutdown"), 1);
}

// Every steam_* built-in without Steam: its call and what it answers.
TEST(SteamDefaults, every_builtin_answers_its_default)
{
    // One row of the table: call is a JSON array with the built-in's name followed by its
    // arguments, and expected is the line the tool prints for it.
    struct Line {
        const char* call;
        const char* expected;
    };
    // Rows are matched to output lines by position. The defaults differ between built-ins, -1, 0
    // or an empty string, so a new row needs the answer of its own built-in and not that of its
    // neighbour.
    const Line lines[] = {
        {R"(["steam_activate_overlay", 0])", "-1"},
        {R"(["steam_is_overlay_enabled"])", "-1"},
        {R"(["steam_is_overlay_activated"])", "-1"},
        {R"(["steam_get_persona_name"])", ""},
        {R"(["steam_initialised"])", "0"},
        {R"(["steam_is_cloud_enabled_for_app"])", "-1"},
        {R"(["steam_is_cloud_enabled_for_account"])", "-1"},
        {R"(["steam_file_persisted", "a"])", "-1"},
        {R"(["steam_get_quota_total"])", "-1"},
        {R"(["steam_get_quota_free"])", "-1"},
        {R"(["steam_file_write", "a", "b", 1])", "-1"},
        {R"(["steam_file_write_file", "a", "b"])", "-1"},
        {R"(["steam_file_read", "a"])", ""},
        {R"(["steam_file_delete", "a"])", "-1"},
        {R"(["steam_file_exists", "a"])", "-1"},
        {R"(["steam_file_size", "a"])", "-1"},
        {R"(["steam_file_share", "a"])", "-1"},
        {R"(["steam_publish_workshop_file", "a", "b", "c", "d"])", "-1"},
        {R"(["steam_is_screenshot_requested"])", "-1"},
        {R"(["steam_send_screenshot", "a", 1, 1])", "-1"},
        {R"(["steam_is_user_logged_on"])", "-1"},
        {R"(["steam_get_user_steam_id"])", "-1"},
        {R"(["steam_current_game_language", 0])", ""},
        {R"(["steam_available_languages", 0])", ""},
        {R"(["steam_activate_overlay_browser", "u"])", "0"},
        {R"(["steam_activate_overlay_user", "d", 1])", "0"},
        {R"(["steam_activate_overlay_store", 1])", "0"},
        {R"(["steam_get_user_persona_name", 1])", "0"},
        {R"(["steam_set_achievement", "a"])", "-1"},
        {R"(["steam_get_achievement", "a"])", "-1"},
        {R"(["steam_clear_achievement", "a"])", "-1"},
        {R"(["steam_set_stat_int", "a", 1])", "-1"},
        {R"(["steam_set_stat_float", "a", 2.5])", "-1"},
        {R"(["steam_set_stat_avg_rate", "a", 1, 2])", "-1"},
        {R"(["steam_get_stat_int", "a"])", "-1"},
        {R"(["steam_get_stat_float", "a"])", "-1"},
        {R"(["steam_get_stat_avg_rate", "a"])", "-1"},
        {R"(["steam_reset_all_stats"])", "0"},
        {R"(["steam_reset_all_stats_achievements"])", "0"},
        {R"(["steam_stats_ready"])", "-1"},
        {R"(["steam_create_leaderboard", "a", 1, 1])", "-1"},
        {R"(["steam_upload_score", "a", 1])", "-1"},
        {R"(["steam_download_scores_around_user", "a", 1, 2])", "-1"},
        {R"(["steam_download_scores", "a", 1, 2])", "-1"},
        {R"(["steam_download_friends_scores", "a"])", "-1"},
        {R"(["steam_upload_score_buffer", "a", 1, 0])", "-1"},
        {R"(["steam_get_app_id"])", "-1"},
        {R"(["steam_get_user_account_id"])", "-1"},
        {R"(["steam_ugc_download", 1, "f"])", "-1"},
        {R"(["steam_ugc_create_item", 1, 0])", "-1"},
        {R"(["steam_ugc_start_item_update", 1, 2])", "0"},
        {R"(["steam_ugc_set_item_title", 1, "t"])", "-1"},
        {R"(["steam_ugc_set_item_description", 1, "t"])", "-1"},
        {R"(["steam_ugc_set_item_visibility", 1, 0])", "-1"},
        {R"(["steam_ugc_set_item_tags", 1, ["a"]])", "-1"},
        {R"(["steam_ugc_set_item_content", 1, "c"])", "-1"},
        {R"(["steam_ugc_set_item_preview", 1, "p"])", "-1"},
        {R"(["steam_ugc_submit_item_update", 1, "n"])", "-1"},
        {R"(["steam_ugc_get_item_update_progress", 1])", "-1"},
        {R"(["steam_ugc_subscribe_item", 1])", "-1"},
        {R"(["steam_ugc_unsubscribe_item", 1])", "-1"},
        {R"(["steam_ugc_num_subscribed_items"])", "-1"},
        {R"(["steam_ugc_get_subscribed_items", 0])", "-1"},
        {R"(["steam_ugc_get_item_install_info", 1, 0])", "-1"},
        {R"(["steam_ugc_get_item_update_info", 1, 0])", "-1"},
        {R"(["steam_ugc_request_item_details", 1, 0])", "-1"},
        {R"(["steam_ugc_create_query_user", 0, 0, 0, 1])", "-1"},
        {R"(["steam_ugc_create_query_user_ex", 0, 0, 0, 1, 2, 3, 4])", "-1"},
        {R"(["steam_ugc_create_query_all", 0, 0, 1])", "-1"},
        {R"(["steam_ugc_create_query_all_ex", 0, 0, 1, 2, 3])", "-1"},
        {R"(["steam_ugc_query_set_cloud_filename_filter", 1, "f"])", "-1"},
        {R"(["steam_ugc_query_set_match_any_tag", 1, 1])", "-1"},
        {R"(["steam_ugc_query_set_search_text", 1, "s"])", "-1"},
        {R"(["steam_ugc_query_set_ranked_by_trend_days", 1, 7])", "-1"},
        {R"(["steam_ugc_query_add_required_tag", 1, "t"])", "-1"},
        {R"(["steam_ugc_query_add_excluded_tag", 1, "t"])", "-1"},
        {R"(["steam_ugc_query_set_return_long_description", 1, 1])", "-1"},
        {R"(["steam_ugc_query_set_return_total_only", 1, 1])", "-1"},
        {R"(["steam_ugc_query_set_allow_cached_response", 1, 60])", "-1"},
        {R"(["steam_ugc_send_query", 1])", "-1"},
        // The 64-bit answers are 64-bit integers: typeof tells them apart from reals.
        {R"(["typeof", ["steam_get_user_steam_id"]])", ""},
    };
    std::string input;
    constexpr size_t kBuiltins = sizeof lines / sizeof lines[0] - 1;
    // Pins the size of the table, so a row added or removed has to be matched by a change here.
    EXPECT_EQ(kBuiltins, 80u);
    // One call to a line, so that the answers can be matched by line number below.
    for (size_t i = 0; i < kBuiltins; ++i) input += std::string(lines[i].call) + "\n";
    ToolRun run = CallBuiltin_Batch(input);
    std::vector<std::string> out;
    std::stringstream text(run.out);
    // A built-in that answers an empty string gives an empty line. getline keeps it as an entry,
    // so the lines after it do not shift.
    for (std::string line; std::getline(text, line);) out.push_back(line);
    // The loop below reads out[i] for every call, so a shorter output has to stop the test here
    // before it is indexed past its end.
    ASSERT_EQ(out.size(), kBuiltins) << run.out;
    for (size_t i = 0; i < kBuiltins; ++i) EXPECT_EQ(out[i], lines[i].expected) << lines[i].call;
}

}  // namespace
