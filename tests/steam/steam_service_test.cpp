// Steam start-up, stats, leaderboards, workshop, overlay, screenshots and cloud files against
// the test library.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include "core/ds_list.h"
#include "core/ds_tables.h"
#include "files/buffer.h"
#include "platform/paths.h"
#include "files/file_access.h"
#include "steam_fixture.h"
#include <algorithm>

namespace {

// Returns the bytes as they are. A file that cannot be opened gives an empty string, so a
// comparison with the expected text fails instead of throwing.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(SteamTest, start_up_writes_the_app_id_file_fetches_interfaces_and_runs_each_area)
{
    std::string file = Platform_GetExecutableDirectory() + "steam_appid.txt";
    // Removes a file left by an earlier run, which would otherwise satisfy the check below without
    // start-up having written anything.
    std::remove(file.c_str());
    Start(480);
    // The file holds the digits alone; a line end after them would fail this comparison.
    EXPECT_EQ(ReadFile(file), "480");
    const std::string& text = console.Text();
    for (const char* line : {"Steam_Init\n", "Steam - SteamAPI_InitSafe\n", "Steam - Steam_UserStats_Init()\n",
                             "Steam - Steam_UGC_Init()\n", "LoadSteamLib and _steamInit both ok\n",
                             "g_bSteamInitialised being set to true"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Start-up asks for the stats and hooks screenshots by itself, without a call from the game.
    EXPECT_EQ(fake.FakeSteam_Count("RequestCurrentStats"), 1);
    EXPECT_EQ(fake.FakeSteam_Count("HookScreenshots"), 1);
    // Three stats members, overlay, screenshot and three workshop members.
    EXPECT_EQ(fake.FakeSteam_Registered(), 8);
    // A second start while running only traces its message. It must not register a second set of
    // handlers, as the count after the shutdown would show.
    Steam_InitWithAppId(480);
    EXPECT_NE(console.Text().find("Steam already initialised\n"), std::string::npos);
    Steam_Shutdown();
    EXPECT_FALSE(g_bSteamInitialised);
    // The shutdown has to take back all eight handlers, since the client would otherwise keep
    // objects it could still call.
    EXPECT_EQ(fake.FakeSteam_Registered(), 0);
    EXPECT_EQ(fake.FakeSteam_Count("SteamAPI_Shutdown"), 1);
}

TEST_F(SteamTest, a_negative_app_id_traces_its_absolute_value_and_writes_no_file)
{
    std::string file = Platform_GetExecutableDirectory() + "steam_appid.txt";
    std::remove(file.c_str());
    // The sign only switches off the writing of the file: the id in use is still 480. The file is
    // removed first, so its absence afterwards is this start's doing.
    Start(-480);
    EXPECT_NE(console.Text().find("Steam being initialised with appId 480\n"), std::string::npos);
    EXPECT_FALSE(std::ifstream(file).good());
}

TEST_F(SteamTest, a_refused_start_fails_and_a_later_start_is_refused)
{
    fake.FakeSteam_Set("init_safe", 0);
    Steam_InitWithAppId(480);
    EXPECT_FALSE(g_bSteamInitialised);
    // The three messages are searched as one string, so their order and the absence of other text
    // between them are checked too.
    EXPECT_NE(console.Text().find("SteamAPI_InitSafe() failed\nSteam_Init\nSteamInit failed: Steam must be running to "
                                  "play this game (SteamAPI_InitSafe() failed)\n"),
              std::string::npos)
        << console.Text();
    // A refused start still counts as the one attempt. Although g_bSteamInitialised is false, the
    // second call is turned away as already initialised, and SteamAPI_InitSafe has been called
    // just once.
    Steam_InitWithAppId(480);
    EXPECT_NE(console.Text().find("Steam already initialised\n"), std::string::npos);
    EXPECT_EQ(fake.FakeSteam_Count("SteamAPI_InitSafe"), 1);
}

TEST_F(SteamTest, missing_interfaces_give_defaults_without_calls)
{
    fake.FakeSteam_Set("interfaces", 2);   // user and friends only
    Start();
    EXPECT_NE(console.Text().find("SteamUGC is NULL, stopping init\n"), std::string::npos);
    EXPECT_FALSE(Steam_HasInterface(STEAM_IF_UTILS));
    // Without its interface a call answers with its own failure value: 0 for the achievement, the
    // file write, the overlay and the app id, and -1 for the sent query.
    EXPECT_EQ(Steam_SetAchievement("A"), 0);
    EXPECT_EQ(Steam_FileWrite("f", "x", 1), 0);
    EXPECT_EQ(Steam_UGCSendQuery(5), -1);
    // The query handle is unsigned, so its failure value is all bits set, 18446744073709551615. A
    // test for a negative number would not catch it.
    EXPECT_EQ(Steam_UGCCreateQueryAll(0, 0, 0, 0, false, 1), uint64_t(-1));
    EXPECT_EQ(Steam_IsOverlayEnabled(), 0);
    EXPECT_EQ(Steam_GetAppId(), 0);
    // The friends interface is present, so the name still comes from the client: one missing
    // interface does not switch off the others.
    EXPECT_EQ(Steam_GetPersonaName(), "FakePlayer");
}

TEST_F(SteamTest, stats_wait_for_their_notification_and_a_dirty_step_stores_once)
{
    Start();
    // Before the stats have arrived the change is refused and not remembered. The tick that
    // follows therefore neither sets the achievement nor stores anything.
    EXPECT_EQ(Steam_SetAchievement("ACH_WIN"), 0);
    Steam_Tick();
    EXPECT_EQ(fake.FakeSteam_Count("SetAchievement"), 0);
    EXPECT_EQ(fake.FakeSteam_Count("StoreStats"), 0);
    // A notification for another game changes nothing.
    SteamUserStatsReceived other{481, 1};
    // FakeSteam_Notify only queues the notification; its handler runs in the next Steam_Tick. That
    // is why the state is checked after a tick here and below.
    fake.FakeSteam_Notify(1101, &other, sizeof other);
    Steam_Tick();
    EXPECT_EQ(Steam_StatsReady(), 0);
    SteamUserStatsReceived mine{480, 1};
    fake.FakeSteam_Notify(1101, &mine, sizeof mine);
    Steam_Tick();
    EXPECT_EQ(Steam_StatsReady(), 1);
    EXPECT_EQ(Steam_SetAchievement("ACH_WIN"), 1);
    EXPECT_EQ(Steam_SetAchievement("ACH_WIN"), 1);
    EXPECT_EQ(Steam_GetAchievement("ACH_WIN"), 1);
    EXPECT_EQ(Steam_ClearAchievement("ACH_WIN"), 1);
    EXPECT_EQ(Steam_GetAchievement("ACH_WIN"), 0);
    EXPECT_EQ(Steam_SetStatInt("kills", 12), 1);
    EXPECT_EQ(Steam_GetStatInt("kills"), 12);
    EXPECT_EQ(Steam_SetStatFloat("dist", 2.5), 1);
    EXPECT_DOUBLE_EQ(Steam_GetStatFloat("dist"), 2.5);
    // Several changes were made since the last tick, two achievements calls, a clear and two
    // stats, but they share one dirty mark and lead to one store. The next tick finds nothing
    // changed and adds none.
    Steam_Tick();
    EXPECT_EQ(fake.FakeSteam_Count("StoreStats"), 1);
    Steam_Tick();
    EXPECT_EQ(fake.FakeSteam_Count("StoreStats"), 1);
    // A refused store is tried again on the next step.
    fake.FakeSteam_Set("store_stats", 0);
    // One store has been counted so far. Both ticks try and are refused, which makes 3; after the
    // client accepts again, the first tick stores, making 4, and the second has nothing left to
    // do.
    Steam_SetStatInt("kills", 13);
    Steam_Tick();
    Steam_Tick();
    EXPECT_EQ(fake.FakeSteam_Count("StoreStats"), 3);
    fake.FakeSteam_Set("store_stats", 1);
    Steam_Tick();
    Steam_Tick();
    EXPECT_EQ(fake.FakeSteam_Count("StoreStats"), 4);
    // Stored notifications: ours are reported, another game's are not.
    SteamUserStatsStored stored{480, 8}, foreign{480ULL | (1ULL << 32), 1};
    fake.FakeSteam_Notify(1102, &stored, sizeof stored);
    fake.FakeSteam_Notify(1102, &foreign, sizeof foreign);
    Steam_Tick();
    EXPECT_NE(console.Text().find("StoreStats - some failed to validate\n"), std::string::npos);
    EXPECT_EQ(console.Text().find("StoreStats - success\n"), std::string::npos);
}

TEST_F(SteamTest, uploads_before_the_find_are_queued_and_sent_with_their_post_ids)
{
    fake.FakeSteam_AddBoard("Hi", 3, 0);
    StartWithStats();
    // The post id is handed out at once, while the board is still being looked up, so the game can
    // match the later event to its call. The second upload joins the first one's search, which is
    // why only one FindLeaderboard is seen.
    EXPECT_EQ(Steam_UploadScore("Hi", 10, -1), 1);
    EXPECT_EQ(Steam_UploadScore("Hi", 20, -1), 2);
    EXPECT_EQ(fake.FakeSteam_Count("FindLeaderboard"), 1);
    EXPECT_EQ(fake.FakeSteam_Count("UploadLeaderboardScore"), 0);
    Steam_Tick();   // the find result: both uploads go out
    EXPECT_EQ(fake.FakeSteam_Count("UploadLeaderboardScore"), 2);
    Steam_Tick();   // their results
    auto events = Events();
    ASSERT_EQ(events.size(), 2u);
    std::vector<std::string> posts;
    for (auto& e : events) {
        EXPECT_EQ(e.Text("event_type"), "leaderboard_upload");
        EXPECT_EQ(e.Text("lb_name"), "Hi");
        EXPECT_EQ(e.Text("success"), "1");
        posts.push_back(e.Text("post_id") + ":" + e.Text("score"));
    }
    // The order in which the results arrive is not part of the contract, so the pairs are sorted.
    // What counts is that post 1 still carries score 10 and post 2 score 20.
    std::sort(posts.begin(), posts.end());
    EXPECT_EQ(posts, (std::vector<std::string>{"1:10", "2:20"}));
    // Not logged on: refused.
    fake.FakeSteam_Set("logged_on", 0);
    // Logged off, uploads and downloads answer -1 and creating a board answers 0, so callers
    // cannot test all three in the same way.
    EXPECT_EQ(Steam_UploadScore("Hi", 1, -1), -1);
    EXPECT_EQ(Steam_DownloadScores("Hi", 0, 1, 10), -1);
    EXPECT_EQ(Steam_CreateLeaderboard("Hi", 1, 1), 0);
}

TEST_F(SteamTest, a_missing_board_fails_its_download_and_drops_its_uploads)
{
    StartWithStats();
    // The board was not added to the test library, so the search will fail. The upload still gets
    // its post id, because that is not known yet when the call returns.
    int32_t up = Steam_UploadScore("Nope", 5, -1);
    int32_t id = Steam_DownloadScores("Nope", 0, 1, 10);
    EXPECT_EQ(up, 1);
    Steam_Tick();
    Steam_Tick();
    EXPECT_NE(console.Text().find("Failed to find leaderboard \"Nope\"\n"), std::string::npos);
    EXPECT_EQ(fake.FakeSteam_Count("UploadLeaderboardScore"), 0);
    // The dropped upload posts no event of its own. A game learns of the missing board through a
    // download, whose result still arrives with status -1 and no entries.
    EXPECT_TRUE(Events().empty());
    int event = 0;
    SteamEvent e = Complete(id, &event);
    // Stops here when no result was found, because the lines below read from the map.
    ASSERT_GE(e.map, 0);
    EXPECT_EQ(event, 69);
    EXPECT_EQ(e.Text("status"), "-1");
    EXPECT_EQ(e.Text("num_entries"), "0");
    EXPECT_EQ(e.Text("id"), std::to_string(id));
    // The map belongs to the test once Complete has returned it, so it has to be destroyed here.
    DsMap_Destroy(e.map);
}

TEST_F(SteamTest, downloads_keep_at_most_100_entries_and_give_json_python_reads)
{
    fake.FakeSteam_AddBoard("Big", 150, 2);
    // The name contains a quote, a backslash, a tab, a bell and a line end. Written raw, any of
    // them would break the JSON string, so each must be escaped.
    fake.FakeSteam_SetPersona(1000, "quote\" back\\ tab\t bell\x07 nl\n");
    StartWithStats();
    int32_t id = Steam_DownloadScores("Big", 1, -5, 5);
    Steam_Tick();   // found
    Steam_Tick();   // downloaded
    SteamEvent e = Complete(id);
    ASSERT_GE(e.map, 0) << console.Text();
    EXPECT_EQ(e.Text("status"), "0");
    // The board has 150 entries and the result is cut to 100.
    EXPECT_EQ(e.Text("num_entries"), "100");
    EXPECT_EQ(e.Text("lb_name"), "Big");
    std::string path = testing::TempDir() + "steam_entries.json";
    std::ofstream(path) << e.Text("entries");
    // A JSON reader that shares no code with the writer checks the text. It also decodes the
    // second entry's data from base64 and unpacks it as two little-endian 32-bit integers.
    std::string command = "/usr/bin/python3 -c \"import json,base64,struct,sys; d=json.load(open(sys.argv[1])); "
                          "e=d['entries']; print(len(e), repr(e[0]['name']), e[0]['score'], e[1]['rank'], "
                          "struct.unpack('<2i', base64.b64decode(e[1]['data'])))\" " + path;
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    // repr doubles the single backslash, and this C++ string doubles it again, hence four. The
    // data 256 starts with the bytes 00 01, so a swapped byte order would come out as 65536.
    EXPECT_EQ(std::string(line), "100 'quote\" back\\\\ tab\\t bell\\x07 nl\\n' 5000 2 (256, 257)\n");
    DsMap_Destroy(e.map);
}

TEST_F(SteamTest, buffer_details_are_cut_to_64_words_and_padded)
{
    fake.FakeSteam_AddBoard("B", 1, 0);
    StartWithStats();
    // The board is found before the loop, so each upload goes out inside its own call and the log
    // can be read without a tick.
    Steam_CreateLeaderboard("B", 1, 0);
    Steam_Tick();
    struct Case {
        int size;
        int bytes;   // the buffer's position
        int words;
        bool truncated;
    };
    // A position past the buffer's end sends the buffer's own bytes only; an empty buffer none.
    for (Case c : {Case{512, 300, 64, true}, Case{512, 5, 2, false}, Case{5, 300, 2, false}, Case{0, 10, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + " of " + std::to_string(c.size));
        int buffer = Buffer_Create(c.size, 1, 1);
        IBuffer* b = Buffer_Get(buffer);
        // Filling stops at the smaller of position and size, as the position may lie past the
        // buffer's memory.
        for (int i = 0; i < std::min(c.bytes, c.size); ++i) b->GetData()[i] = uint8_t(i + 1);
        b->Seek(0, c.bytes);
        // Log and console keep growing, so their lengths before the call mark where this case's
        // own text begins.
        std::string before = Log();
        size_t consoleBefore = console.Text().size();
        EXPECT_GT(Steam_UploadScore("B", 7, buffer), 0);
        std::string sent = Log().substr(before.size());
        std::string expected = "UploadLeaderboardScore 1 1 7 " + std::to_string(c.words);
        EXPECT_EQ(sent.compare(0, expected.size(), expected), 0) << sent;
        // Bytes 01 02 03 04 read as a little-endian word are 0x04030201, which is 67305985. The
        // fifth byte with its padding is 5.
        if (c.words == 2) { EXPECT_NE(sent.find(" 67305985 5\n"), std::string::npos) << sent;   }  // 01 02 03 04, 05 00 00 00
        EXPECT_EQ(console.Text().find("truncated to max of 256 bytes", consoleBefore) != std::string::npos, c.truncated);
        Buffer_Delete(buffer);
    }
}

TEST_F(SteamTest, leaderboard_names_over_128_characters_are_refused)
{
    StartWithStats();
    // 129 is one past the limit. The name is refused before the client is asked, so no search is
    // started.
    std::string longName(129, 'x');
    EXPECT_EQ(Steam_UploadScore(longName.c_str(), 1, -1), -1);
    EXPECT_EQ(fake.FakeSteam_Count("FindLeaderboard"), 0);
}

TEST_F(SteamTest, workshop_calls_post_their_events_with_request_ids)
{
    // Download names are relative to the save area, so it is pointed at a known folder for the
    // path check below.
    Platform_SetSavePrePend(testing::TempDir() + "steam_save/");
    Start();
    int32_t create = Steam_UGCCreateItem(480, 0);
    int32_t sub = Steam_UGCSubscribe(42, true);
    int32_t unsub = Steam_UGCSubscribe(42, false);
    int32_t details = Steam_UGCRequestItemDetails(42, 0);
    // This call returns a query handle, not a request id, and posts no event. Sending the query
    // gives the id that its event carries.
    uint64_t query = Steam_UGCCreateQueryAll(0, 0, 0, 0, false, 1);
    int32_t sent = Steam_UGCSendQuery(query);
    int32_t download = Steam_UGCDownload(99, "dl/file.dat");
    Steam_Tick();
    auto events = Events();
    ASSERT_EQ(events.size(), 6u);
    struct Expect {
        int32_t id;
        const char* type;
    };
    // Listed in the order of the calls, because the events are compared by position.
    const Expect expected[] = {{create, "ugc_create_item"}, {sub, "ugc_subscribe_item"}, {unsub, "ugc_unsubscribe_item"},
                               {details, "ugc_item_details"}, {sent, "ugc_query"}, {download, "ugc_download"}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(events[i].Text("id"), std::to_string(expected[i].id));
        EXPECT_EQ(events[i].Text("event_type"), expected[i].type);
        EXPECT_EQ(events[i].Text("result"), "1");
    }
    EXPECT_EQ(events[3].Text("title"), "Item 42");
    EXPECT_EQ(events[5].Text("dest_filename"), "dl/file.dat");
    // The client gets the full path under the save area, while the event repeats the name just as
    // the game gave it.
    EXPECT_NE(Log().find("UGCDownloadToLocation 99 " + testing::TempDir() + "steam_save/dl/file.dat 0\n"),
              std::string::npos) << Log();
    // The prefix is shared state, so it is put back for the tests that follow.
    Platform_ResetSavePrePend();
    // The query's results are maps in a list, and the handle is released.
    CDS_List* list = Ds_Lists().Get(int32_t(std::stod(events[4].Text("results_list"))));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Size(), 2);
    EXPECT_EQ(fake.FakeSteam_Count("ReleaseQueryUGCRequest"), 1);
}

TEST_F(SteamTest, a_failed_query_still_releases_its_handle)
{
    Start();
    // The second field is the result, and the 2 is what makes this query a failure. The page test
    // uses the same layout with a 1.
    SteamQueryCompleted failed{7, 2, 0, 0, 0};
    fake.FakeSteam_ScriptResult(3401, &failed, sizeof failed, false);
    Steam_UGCSendQuery(7);
    Steam_Tick();
    auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Text("result"), "2");
    // Without results no list is made, so the game has nothing to destroy. The query's handle must
    // still be given back.
    EXPECT_FALSE(events[0].Has("results_list"));
    EXPECT_EQ(fake.FakeSteam_Count("ReleaseQueryUGCRequest"), 1);
}

// The list holds what the client gives, never more than a page, whatever count it reports.
TEST_F(SteamTest, query_results_are_read_up_to_one_page_whatever_the_reported_count)
{
    Start();
    // The list's length is bound by both the items given and a page of 50. With 1000 reported and
    // 2 given, reading ends after 2; with 1000 or 60 given it ends at 50.
    const struct {
        uint32_t reported;
        int64_t given;
        int listed;
    } cases[] = {{3, 3, 3}, {1000, 2, 2}, {1000, 1000, 50}, {50, 60, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.reported) + " reported, " + std::to_string(c.given) + " given");
        // Clears the events of the round before, since each round expects to find exactly one.
        Async_DeleteAll();
        fake.FakeSteam_Set("query_results", c.given);
        SteamQueryCompleted done{7, 1, c.reported, c.reported, 0};
        fake.FakeSteam_ScriptResult(3401, &done, sizeof done, false);
        Steam_UGCSendQuery(7);
        Steam_Tick();
        auto events = Events();
        ASSERT_EQ(events.size(), 1u);
        // The event passes on the client's count unchanged, so num_results can be 1000 while the
        // list holds 2. Code that walks the list has to go by its size.
        EXPECT_EQ(events[0].Text("num_results"), std::to_string(c.reported));
        CDS_List* list = Ds_Lists().Get(int32_t(std::stod(events[0].Text("results_list"))));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Size(), c.listed);
    }
}

// The client's count sizes the fetch of the ids; it is not believed without bound.
TEST_F(SteamTest, subscribed_items_are_fetched_up_to_a_bound_whatever_the_reported_count)
{
    fake.FakeSteam_Set("installed", 0);
    // The bound is 1 << 20, or 1048576 items. A reported 1048579 is cut to that, while 3 passes
    // unchanged.
    const struct {
        int64_t reported;
        double listed;
    } cases[] = {{3, 3}, {(1 << 20) + 3, 1 << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        // A start is refused once one has been made, so the second round needs the state reset
        // first.
        Steam_ResetForTests();
        fake.FakeSteam_Set("subscribed", c.reported);
        Start();
        int32_t list = DsList_Create();
        EXPECT_EQ(Steam_UGCGetSubscribedItems(list), c.listed);
        CDS_List* items = Ds_Lists().Get(list);
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(items->Size(), int(c.listed));
        Ds_Lists().Destroy(list);
    }
}

// Handlers of calls still under way go with the shutdown: nothing stays registered with the
// client, and a result of this run never reaches the next one.
TEST_F(SteamTest, shutdown_drops_the_calls_still_under_way)
{
    fake.FakeSteam_AddBoard("B", 3, 0);
    StartWithStats();
    Steam_CreateLeaderboard("B", 1, 0);
    Steam_Tick();
    // Taken after the board's search has finished, so the difference below comes from the calls
    // that follow and not from the standing handlers or that search.
    int registered = fake.FakeSteam_Registered();
    Steam_UploadScore("B", 1, -1);
    Steam_DownloadScores("B", 0, 1, 2);
    Steam_UploadScore("Other", 1, -1);   // its find is under way
    Steam_UGCSendQuery(5);
    Steam_UGCSubscribe(42, true);
    Steam_FileWrite("f.txt", "x", 1);
    Steam_FileShare("f.txt");
    // The six are the upload, the download, the search for Other, the query, the subscription and
    // the file share. The file write adds none.
    EXPECT_EQ(fake.FakeSteam_Registered(), registered + 6);
    Steam_Shutdown();
    EXPECT_EQ(fake.FakeSteam_Registered(), 0);
    // Removes what the first run has already posted, so an event found after the second start
    // could only be a late one.
    Async_DeleteAll();
    Start();
    Steam_Tick();
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(console.Text().find("failed to identify context"), std::string::npos);
}

// The client's warning is shown as it is; only its "%%" stands for a percent sign.
TEST_F(SteamTest, client_warnings_are_shown_as_text_never_as_a_format)
{
    Start();
    // A pair of percent signs is shown as one. Sequences such as %s or %n have no arguments behind
    // them and must appear letter for letter, and a percent sign at the very end has no partner to
    // be joined with.
    const struct {
        const char* warning;
        const char* shown;
    } cases[] = {{"plain warning\n", "plain warning\n"},
                 {"100%% done\n", "100% done\n"},
                 {"%s%s%s%s%s%s%s%s %d %n\n", "%s%s%s%s%s%s%s%s %d %n\n"},
                 {"trailing %", "trailing %"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        // Only the text added from here on is compared, so earlier start-up messages do not
        // matter.
        size_t before = console.Text().size();
        fake.FakeSteam_Warn(1, c.warning);
        EXPECT_EQ(console.Text().substr(before), c.shown);
    }
}

TEST_F(SteamTest, install_info_allows_reading_the_folder_even_without_a_map)
{
    Start();
    // Emptied first, so that only the call below can have added the folder.
    LoadSave_ClearAllowLists();
    // The -1 names no map to fill, yet the call succeeds and the folder is still added. It goes on
    // the read list alone, so the game may load workshop files but not write over them.
    EXPECT_EQ(Steam_UGCGetItemInstallInfo(31, -1), 1);
    EXPECT_TRUE(LoadSave_IsInAllowedFolder(g_ReadAllowList, "/tmp/fake_workshop/31/a.txt"));
    EXPECT_FALSE(LoadSave_IsInAllowedFolder(g_WriteAllowList, "/tmp/fake_workshop/31/a.txt"));
    LoadSave_ClearAllowLists();
}

TEST_F(SteamTest, download_destinations_outside_the_save_area_are_refused)
{
    Start();
    // The names climb out directly, start at the root, climb out after entering a folder, and name
    // no file at all. All get -1 before the client is called.
    for (const char* name : {"../x", "/etc/passwd", "a/../../x", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Steam_UGCDownload(1, name), -1);
    }
    EXPECT_EQ(fake.FakeSteam_Count("UGCDownloadToLocation"), 0);
}

// The client writes the download itself, through any link on its path.
TEST_F(SteamTest, download_destinations_never_run_through_a_link_out_of_the_save_area)
{
    const std::string save = testing::TempDir() + "steam_links_save", outside = testing::TempDir() + "steam_links_out";
    // Leftovers of an earlier run must go first, because symlink fails when the name already
    // exists.
    ASSERT_EQ(system(("rm -rf '" + save + "' '" + outside + "'").c_str()), 0);
    ASSERT_EQ(system(("mkdir -p '" + save + "/sub' '" + outside + "'").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (save + "/escape").c_str()), 0);
    // The target of this link does not exist. A check that follows links would find no file here
    // and could take the name for a new one.
    ASSERT_EQ(symlink((outside + "/victim.dat").c_str(), (save + "/fileout.dat").c_str()), 0);
    // A relative link counts from the folder it lies in: two steps up from sub is the folder that
    // holds both test folders, so it ends outside the save area.
    ASSERT_EQ(symlink("../../steam_links_out", (save + "/sub/up").c_str()), 0);
    Platform_SetSavePrePend(save + "/");
    Start();
    // Folders that do not exist yet appear on both sides: escape/new is refused because the part
    // before it is a link, while fresh is accepted because no link leads to it.
    const struct {
        const char* name;
        bool sent;
    } cases[] = {{"escape/victim.dat", false}, {"escape/new/file.dat", false}, {"fileout.dat", false},
                 {"sub/up/file.dat", false},   {"sub/file.dat", true},         {"fresh/file.dat", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Steam_UGCDownload(5, c.name) >= 0, c.sent);
        // The log is checked as well as the answer: a refused name must not have reached the
        // client, and an accepted one must have been sent with its full path.
        EXPECT_EQ(Log().find(save + "/" + c.name) != std::string::npos, c.sent) << Log();
    }
    Platform_ResetSavePrePend();
    ASSERT_EQ(system(("rm -rf '" + save + "' '" + outside + "'").c_str()), 0);
}

TEST_F(SteamTest, overlay_screenshots_and_cloud_files)
{
    Start();
    // 6 is refused with 0, while 5 is accepted and opens the page named Achievements.
    EXPECT_EQ(Steam_ActivateOverlay(6), 0);
    EXPECT_EQ(Steam_ActivateOverlay(5), 1);
    EXPECT_NE(Log().find("ActivateGameOverlay Achievements\n"), std::string::npos);
    SteamScreenshotRequested shot{};
    fake.FakeSteam_Notify(2302, &shot, sizeof shot);
    // Two requests before a tick leave a single mark rather than a count. Reading it also clears
    // it, so the second question answers 0.
    fake.FakeSteam_Notify(2302, &shot, sizeof shot);
    Steam_Tick();
    EXPECT_EQ(Steam_IsScreenshotRequested(), 1);
    EXPECT_EQ(Steam_IsScreenshotRequested(), 0);
    SteamOverlayActivated on{1};
    fake.FakeSteam_Notify(331, &on, sizeof on);
    Steam_Tick();
    EXPECT_EQ(Steam_IsOverlayActivated(), 1);

    EXPECT_EQ(Steam_FileWrite("save.txt", "hello", 100), 1);   // clamped to the text and its terminator
    int32_t size = 0;
    fake.FakeSteam_File("save.txt", &size);
    // Of the 100 bytes asked for, 6 are written: five letters and the terminator. Without the
    // limit the write would read past the end of the text. Reading gives back the five letters
    // only.
    EXPECT_EQ(size, 6);
    std::string text;
    EXPECT_TRUE(Steam_FileRead("save.txt", &text));
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(Steam_FileWrite("empty.txt", "", 0), 1);
    // The file exists but has no content, and reading it fails just like reading one that does not
    // exist. The answer alone does not tell the two apart.
    EXPECT_FALSE(Steam_FileRead("empty.txt", &text));
    EXPECT_FALSE(Steam_FileRead("none.txt", &text));
    EXPECT_NE(console.Text().find("File read failed: file does not exist\n"), std::string::npos);
}

TEST_F(SteamTest, publishing_shares_each_file_then_publishes_once)
{
    Start();
    Steam_FileWrite("item.dat", "x", 1);
    Steam_FileWrite("prev.png", "y", 1);
    struct Case {
        const char* preview;
        int shares;
    };
    // The second round also shows that a finished publish clears its state, since its first call
    // is accepted again.
    for (Case c : {Case{"", 1}, Case{"prev.png", 2}}) {
        SCOPED_TRACE(c.shares);
        // The library's counts run on over both rounds, so differences are compared.
        int before = fake.FakeSteam_Count("FileShare");
        int published = fake.FakeSteam_Count("PublishWorkshopFile");
        EXPECT_EQ(Steam_PublishWorkshopFile("item.dat", c.preview, "T", "D"), 1);
        // The first publish is still under way, so this one is refused with 0. It must not share
        // anything either, which the count of shares below confirms.
        EXPECT_EQ(Steam_PublishWorkshopFile("item.dat", c.preview, "T", "D"), 0);
        EXPECT_NE(console.Text().find("Workshop publish already in progress...\n"), std::string::npos);
        EXPECT_EQ(fake.FakeSteam_Count("FileShare") - before, c.shares);
        // Publishing has to wait for the handles the shares return. This tick delivers them, two
        // when there is a preview, and only then does the one publish call go out.
        Steam_Tick();   // shares
        EXPECT_EQ(fake.FakeSteam_Count("PublishWorkshopFile") - published, 1);
        Steam_Tick();   // published
        EXPECT_NE(console.Text().find("workshop publish success\n"), std::string::npos);
    }
}

}  // namespace
