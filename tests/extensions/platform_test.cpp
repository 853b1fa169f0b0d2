// The platform family: hashing and Base64 against Python, the achievement cache bytes against
// Python's struct, URLs handed to a recording xdg-open, the locale answers, the machine
// identity, the OS version, priorities, the pause event and the answers of the services this
// platform lacks.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <chrono>
#include <filesystem>
#include <thread>
#include "core/array.h"
#include "core/hash.h"
#include "files/files_fixture.h"
#include "graphics/display.h"
#include "graphics/view_map.h"
#include "platform/os_services.h"
#include "services/platform_builtins.h"
#include "services/platform_state.h"
#include "services/window_services.h"
#include "support/builtin_call.h"
#include "support/callbuiltin_tool.h"
#include "support/console_recorder.h"
#include "support/python_oracle.h"
#include "support/temp_path.h"
#include "script/errors.h"
#include "world/input_state.h"
#include "world/room_draw.h"
#include "world/runner.h"
#include "world/startup.h"

namespace {

namespace fs = std::filesystem;

// The text travels as hex digits, so quotes, backslashes and non-ASCII bytes need no escaping in
// the Python source.
std::string PyQuote(const std::string& text) { return "bytes.fromhex('" + Hex_Encode(text) + "').decode('utf-8')"; }

TEST(PlatformHashing, digests_and_base64_agree_with_python)
{
    BuiltinCaller call;
    // The texts cover the empty string, plain ASCII, letters of two and three UTF-8 bytes, and 300
    // bytes, which is more than the 64-byte block MD5 and SHA-1 work on.
    const std::string texts[] = {"", "abc", "The quick brown fox", "\xc3\xa6\xc3\xb8\xc3\xa5 \xe2\x82\xac 1",
                                 "\xe4\xb8\xad\xe6\x96\x87", std::string(300, 'x')};
    std::string script = "import hashlib, base64\n";
    std::vector<std::string> ours;
    for (const std::string& t : texts) {
        std::string s = PyQuote(t);
        // The script prints five lines for each text, in the same order as the five results stored
        // below; a line added here needs a matching entry there.
        script += "s = " + s + "\n";
        script += "print(hashlib.md5(s.encode()).hexdigest())\n";
        script += "print(hashlib.sha1(s.encode()).hexdigest())\n";
        // The functions ending in _unicode hash the UTF-16 little-endian bytes of the text,
        // without a byte order mark, so they differ from the _utf8 ones even for ASCII.
        script += "print(hashlib.md5(s.encode('utf-16-le')).hexdigest())\n";
        script += "print(hashlib.sha1(s.encode('utf-16-le')).hexdigest())\n";
        script += "print(base64.b64encode(s.encode()).decode())\n";
        ours.push_back(call.Text("md5_string_utf8", {Str(t.c_str())}));
        ours.push_back(call.Text("sha1_string_utf8", {Str(t.c_str())}));
        ours.push_back(call.Text("md5_string_unicode", {Str(t.c_str())}));
        ours.push_back(call.Text("sha1_string_unicode", {Str(t.c_str())}));
        std::string encoded = call.Text("base64_encode", {Str(t.c_str())});
        ours.push_back(encoded);
        EXPECT_EQ(call.Text("base64_decode", {Str(encoded.c_str())}), t);
    }
    std::vector<std::string> python = Python_Run(script);
    ASSERT_EQ(python.size(), ours.size());
    // Five results belong to each text, so entry 12 is reported as case 2 item 2, the UTF-16 MD5
    // of the third text.
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], python[i]) << "case " << i / 5 << " item " << i % 5;
    // Decoding stops at the first zero byte.
    EXPECT_EQ(call.Text("base64_decode", {Str("YQBi")}), "a");
}

struct PlatformFiles : FileTree {};

TEST_F(PlatformFiles, file_digests_read_the_save_area_first_then_the_bundle)
{
    BuiltinCaller call;
    // The length is given because the content has a zero byte in the middle. Built from the
    // literal alone the string would end after "bundle", and a digest that stops at zero would go
    // unnoticed.
    Write(bundle + "/data.bin", std::string("bundle\0bytes", 12));
    Write(bundle + "/both.txt", "from the bundle");
    Write(save + "/both.txt", "from the save area");
    std::vector<std::string> python = Python_Run(
        "import hashlib\n"
        "print(hashlib.md5(b'bundle\\0bytes').hexdigest())\n"
        "print(hashlib.sha1(b'bundle\\0bytes').hexdigest())\n"
        "print(hashlib.md5(b'from the save area').hexdigest())\n"
        "print(hashlib.sha1(b'from the save area').hexdigest())\n");
    ASSERT_EQ(python.size(), 4u);
    EXPECT_EQ(call.Text("md5_file", {Str("data.bin")}), python[0]);
    EXPECT_EQ(call.Text("sha1_file", {Str("data.bin")}), python[1]);
    // both.txt exists in both areas with different contents, so the digest itself tells which one
    // was read.
    EXPECT_EQ(call.Text("md5_file", {Str("both.txt")}), python[2]);
    EXPECT_EQ(call.Text("sha1_file", {Str("both.txt")}), python[3]);
    // A missing file is an ordinary answer: an empty text, with no error raised.
    EXPECT_EQ(call.Text("md5_file", {Str("nowhere.txt")}), "");
    EXPECT_TRUE(call.errors.empty());
}

TEST_F(PlatformFiles, the_achievement_cache_file_matches_struct_and_drops_a_cut_off_record)
{
    AchievementQueue_Clear();
    float f = 2.5f;
    uint32_t bits;
    // The value field holds 32 raw bits, either an integer or a float. The float 2.5 is therefore
    // copied bit by bit; a plain conversion would store the integer 2.
    memcpy(&bits, &f, 4);
    std::vector<AchievementCacheEntry> entries = {{1, "best", 5}, {2, "medal_one", bits}, {3, "", bits}};
    std::vector<uint8_t> ours = AchievementCache_Encode(entries);
    // A record is a 4-byte number, the name with its zero byte, and a 4-byte value, all
    // little-endian. The "<" in Python's format also turns padding off, so the first record is 4 +
    // 5 + 4 = 13 bytes.
    std::vector<std::string> python = Python_Run(
        "import struct\n"
        "b = struct.pack('<i5si', 1, b'best\\0', 5) + struct.pack('<i10sf', 2, b'medal_one\\0', 2.5)"
        " + struct.pack('<i1sf', 3, b'\\0', 2.5)\n"
        "print(b.hex())\n"
        "print(len(struct.pack('<i5si', 1, b'best\\0', 5)))\n");
    ASSERT_EQ(python.size(), 2u);
    EXPECT_EQ(Hex_Encode(std::string(ours.begin(), ours.end())), python[0]);
    EXPECT_EQ(python[1], "13");

    // Tries every length from nothing to the whole buffer. The records are 13, 18 and 9 bytes and
    // end at 13, 31 and 40, so a cut at 30 must give one record and a cut at 31 two.
    for (size_t cut = 0; cut <= ours.size(); ++cut) {
        std::vector<AchievementCacheEntry> back = AchievementCache_Decode(ours.data(), cut);
        size_t whole = cut >= 40 ? 3 : cut >= 31 ? 2 : cut >= 13 ? 1 : 0;
        ASSERT_EQ(back.size(), whole) << cut;
        if (whole >= 2) {
            EXPECT_EQ(back[1].name, "medal_one");
            EXPECT_EQ(back[1].valueBits, bits);
        }
    }

    // The file: written on every change, read back at registration, deleted when empty.
    std::string file = save + "/" + ACHIEVEMENT_CACHE_FILE;
    AchievementQueue_Add(1, "best", 5);
    EXPECT_EQ(Read(file), std::string("\x01\0\0\0best\0\x05\0\0\0", 13));
    // Two bytes less leaves 38, which ends inside the value of the third record, while the first
    // two stay whole.
    std::vector<uint8_t> cut(ours.begin(), ours.end() - 2);
    Write(file, std::string(cut.begin(), cut.end()));
    // Clearing empties only the queue in memory. The shortened file stays on disk, and the load
    // below has to find it there.
    AchievementQueue_Clear();
    AchievementCache_Load();
    ASSERT_EQ(AchievementQueue_Entries().size(), 2u);
    // Loading also writes the file again: it shrinks from 38 bytes to the 31 of the two whole
    // records.
    EXPECT_EQ(Read(file)->size(), 31u) << "the cut-off record is gone from the file too";
    AchievementQueue_Clear();
    // Clearing alone does not touch the file, so an explicit save is needed; saving an empty queue
    // deletes it.
    AchievementCache_Save();
    EXPECT_FALSE(Exists(file));
}

TEST(PlatformState, a_logged_off_service_never_changes_the_queue)
{
    AchievementQueue_Clear();
    BuiltinCaller call;
    EXPECT_EQ(call.Real("achievement_post", {Str("medal"), Num(50)}), 0);
    EXPECT_EQ(call.Real("achievement_post_score", {Str("board"), Num(7)}), 0);
    // Several ticks give the service time to act on anything it kept, so an empty queue afterwards
    // shows that the posts were not merely waiting.
    for (int i = 0; i < 3; ++i) Zelto_Tick();
    EXPECT_TRUE(AchievementQueue_Entries().empty());
    EXPECT_EQ(AchievementQueue_State(), 0);
    // Wrong argument types and counts are still reported while the service is logged off, so those
    // checks run before the answer of 0.
    call.Real("achievement_post", {Num(1), Num(2)});
    EXPECT_EQ(call.LastError(), "Illegal argument type");
    call.Real("achievement_post", {Str("x")});
    EXPECT_EQ(call.LastError(), "Illegal argument count");
}

TEST(PlatformState, the_pause_event_lasts_one_step_with_its_two_lines)
{
    BuiltinCaller call;
    ConsoleRecording trace(&g_TraceConsole);
    // This tick comes before any registration, so the state is known to be "not paused" when the
    // event is registered.
    Zelto_Tick();
    EXPECT_EQ(call.Real("os_is_paused", {}), 0);
    // Registering twice before a tick counts as one event: a single line is expected on the
    // console.
    OS_RegisterPauseEvent();
    OS_RegisterPauseEvent();
    Zelto_Tick();
    EXPECT_EQ(call.Real("os_is_paused", {}), 1);
    // Two names answer the same state, so a change to one has to be made to the other.
    EXPECT_EQ(call.Real("Zelto_OSPauseEvent", {}), 1);
    EXPECT_EQ(trace.Text(), "Pause event has been registered for this frame\n");
    Zelto_Tick();
    EXPECT_EQ(call.Real("os_is_paused", {}), 0);
    Zelto_Tick();
    // Two ticks have passed since the event's own step, and the closing line still appears just
    // once, so ending the event is not repeated on every later tick.
    EXPECT_EQ(trace.Text(), "Pause event has been registered for this frame\nPause event has been unregistered\n");
}

// ---- URLs ----

struct OpenUrls : FileTree {
    std::string record, savedPath;
    void SetUp() override
    {
        FileTree::SetUp();
        std::string bin = root + "/bin";
        fs::create_directories(bin);
        record = root + "/opened.txt";
        // One line per argument it receives, then a marker line.
        Write(bin + "/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record +
                                     "'; done\necho '--' >> '" + record + "'\n");
        // The script must be executable, or the search through PATH would skip it and could reach
        // the system's real opener.
        fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
        savedPath = getenv("PATH") ? getenv("PATH") : "";
        // The test folder goes in front of the old PATH, so the recording script is found first
        // while the shell tools stay reachable. The old value is kept for TearDown because the
        // environment is shared by the whole process.
        setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        FileTree::TearDown();
    }
    // What the opener received for one call, after waiting for it to finish.
    std::string Opened(size_t calls)
    {
        // The opener runs on its own time, so the file is polled for up to 500 x 10 ms, five
        // seconds. Every call ends with a "--" line, hence two dashes per call. After the time
        // limit whatever is there is returned, and the caller's comparison fails with the text at
        // hand.
        for (int i = 0; i < 500; ++i) {
            std::string text = Read(record).value_or("");
            if (size_t(std::count(text.begin(), text.end(), '-')) >= calls * 2) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Read(record).value_or("");
    }
};

TEST_F(OpenUrls, allowed_urls_reach_the_opener_as_one_argument)
{
    BuiltinCaller call;
    // A null `opened` marks a URL that must be refused, here because of its space. Backslashes
    // become slashes and doubled slashes after the host become one, but the letters of the scheme
    // keep their case.
    struct Case {
        const char* given;
        const char* opened;
    } cases[] = {
        {"https://example.com/a b", nullptr},
        {"http://example.com/path?q=1&r=(2)", "http://example.com/path?q=1&r=(2)"},
        {"HTTPS:\\\\example.com\\\\x\\\\y", "HTTPS://example.com/x/y"},
        {"http://example.com//double//slashes", "http://example.com/double/slashes"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    size_t calls = 0;
    std::string expected;
    for (const Case& c : cases) {
        double answer = call.Real("url_open", {Str(c.given)});
        if (!c.opened) {
            EXPECT_EQ(answer, 1) << c.given;
            continue;
        }
        // The return value runs opposite to a truth value: 0 means the URL was passed to the
        // opener and 1 means it was refused.
        EXPECT_EQ(answer, 0) << c.given;
        // The record is only ever appended to within a test, so the expected text grows along with
        // it and also proves that no earlier URL was opened twice.
        expected += std::string(c.opened) + "\n--\n";
        ++calls;
        EXPECT_EQ(Opened(calls), expected);
    }
}

TEST_F(OpenUrls, refused_urls_never_start_anything)
{
    BuiltinCaller call;
    ConsoleRecording trace(&g_TraceConsole);
    // The first six hold characters a shell or the opener could act on: quotes, a semicolon, a
    // substitution, a backquote, a newline. The last three use schemes that are not on the allowed
    // list.
    const char* refused[] = {"http://x.org/\"; touch /tmp/owned\"", "http://x.org/$(id)", "http://x.org/`id`",
                             "http://x.org/a;b", "https://x.org/'q'", "http://x.org/\n", "ftp://x.org/",
                             "javascript:alert(1)", "smb://server/share"};
    for (const char* url : refused) {
        call.errors.clear();
        EXPECT_EQ(call.Real("url_open_ext", {Str(url), Str("_blank")}), 1) << url;
        EXPECT_EQ(call.LastError(), "Could not launch openUrl") << url;
    }
    // An opener started by mistake would need a moment to write its record, so the check that no
    // file exists waits first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(Exists(record));
}

TEST_F(OpenUrls, file_names_open_only_plain_files_of_the_game)
{
    BuiltinCaller call;
    Write(save + "/notes.txt", "saved");
    Write(bundle + "/readme.txt", "bundled");
    Write(bundle + "/tool.sh", "#!/bin/sh\n");
    // tool.sh gets the execute permission on purpose: a file that could run is refused, and so is
    // a .desktop entry, which desktops treat as a launcher.
    fs::permissions(bundle + "/tool.sh", fs::perms::owner_all);
    Write(bundle + "/app.desktop", "[Desktop Entry]\n");
    EXPECT_EQ(call.Real("url_open", {Str("notes.txt")}), 0);
    EXPECT_EQ(Opened(1), "file://" + save + "/notes.txt\n--\n");
    EXPECT_EQ(call.Real("url_open", {Str("readme.txt")}), 0);
    EXPECT_EQ(Opened(2), "file://" + save + "/notes.txt\n--\nfile://" + bundle + "/readme.txt\n--\n");
    for (const char* name : {"tool.sh", "app.desktop"}) {
        call.errors.clear();
        EXPECT_EQ(call.Real("url_open", {Str(name)}), 1) << name;
        EXPECT_EQ(call.LastError(), "Could not launch openUrl");
    }
    struct Case {
        const char* given;
        const char* error;
    } cases[] = {
        {"missing.txt", "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file."},
        {"C:missing.txt", "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file."},
        {"file:/etc/passwd", "file URI protocol not support."},
        {"FILE:///etc/passwd", "file URI protocol not support."},
    };
    // These cases return 0 and still raise an error, unlike the refusals above that return 1, so a
    // script cannot detect them by the return value alone. The check for "file:" ignores case, as
    // the capital FILE shows.
    for (const Case& c : cases) {
        call.errors.clear();
        EXPECT_EQ(call.Real("url_open", {Str(c.given)}), 0) << c.given;
        EXPECT_EQ(call.LastError(), c.error) << c.given;
    }
    call.errors.clear();
    call.Real("url_open", {Num(3)});
    EXPECT_EQ(call.LastError(), "Illegal argument type");
}

TEST_F(PlatformFiles, a_relaunch_restarts_with_an_argument_vector_and_no_native_code)
{
    BuiltinCaller call;
    // The name holds quotes, a semicolon and a substitution. Passed as one element of the argument
    // vector it needs no quoting and must arrive letter for letter.
    std::string name = "other \"game\"; $(x).win";
    Write(bundle + "/" + name, "data");
    g_CommandLineArgs = {"runner", "-game", bundle + "/game.win"};
    EXPECT_EQ(call.Real("zlq_player_restarted", {}), 0);
    call.Call("zlq_player_run", {Str(name.c_str()), Str(""), Num(0), Num(0)});
    ASSERT_TRUE(PlatformFamily_RelaunchPending());
    bool headless = g_CommandLine.headless;
    // Headless mode is switched off only while the arguments are built, so the exact vector
    // expected below does not depend on how the test process was started. It is put back straight
    // afterwards.
    g_CommandLine.headless = false;
    Runner_BuildRestartArgs();
    g_CommandLine.headless = headless;
    // The launched game takes the place after -game, and the game that launched it moves behind
    // -exit, which is how the player gets back when the launched game ends.
    EXPECT_EQ(g_CommandLineArgs, (std::vector<std::string>{"runner", "-game", bundle + "/" + name, "-exit", bundle + "/game.win"}));
    EXPECT_TRUE(g_PlayerRun);
    // Building the arguments uses the request up, so a second build would not launch the same game
    // again.
    EXPECT_FALSE(PlatformFamily_RelaunchPending());
    EXPECT_EQ(call.Real("zlq_player_restarted", {}), 1);
    // The flag is global and would make later tests look as if they had been relaunched.
    g_PlayerRun = false;
}

// The launched game's save area is the folder its launcher named, inside the launcher's own save
// area; without a folder it is worked out afresh for the launched game. Returning to the
// launcher through "-exit" gives the launcher its own save area again.
TEST_F(PlatformFiles, a_relaunch_gives_the_launched_game_the_folder_it_was_given_as_save_area)
{
    BuiltinCaller call;
    Write(bundle + "/other.win", "data");
    struct Case {
        const char* folder;
        std::string prefix;
    };
    const Case cases[] = {
        {"slot1", save + "/slot1/"},
        {"games/two/", save + "/games/two/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Every case starts again as the launcher with its own save area, because the previous
        // round has changed the current game and the save folder.
        UseGame(bundle + "/game.win", save + "/");
        g_CommandLineArgs = {"runner", "-game", bundle + "/game.win"};
        call.Call("zlq_player_run", {Str("other.win"), Str(c.folder), Num(0), Num(0)});
        ASSERT_TRUE(PlatformFamily_RelaunchPending()) << c.folder;
        Runner_BuildRestartArgs();
        // Both marks are cleared by hand, since building the arguments sets them for a relaunch
        // that never really happens here.
        g_PlayerRun = false;
        g_PlayerRunMark = false;
        // The prefix ends in exactly one slash whether the folder was given with one or not:
        // "slot1" gains it and "games/two/" keeps its own. An empty folder leaves the prefix
        // empty.
        EXPECT_EQ(Platform_GetSavePrePend(), c.prefix) << c.folder;
        // The launched game ends: back to the launcher, whose save area is its own again.
        g_CommandLine.exitGame = bundle + "/game.win";
        Runner_BuildRestartArgs();
        EXPECT_EQ(Platform_GetSavePrePend(), "") << c.folder;
        // The way back is used once: a remaining name would send the launcher to itself when it
        // ends.
        EXPECT_TRUE(g_CommandLine.exitGame.empty());
    }
}

// ---- locale, identity, version, priority ----

TEST(PlatformOs, language_and_region_follow_the_locale_variables)
{
    BuiltinCaller call;
    // The first of the three variables that is not empty decides, in the order LC_ALL,
    // LC_MESSAGES, LANG. Anything after a dot or an at sign is ignored. Language and region are
    // judged separately, so xx_YY has an unknown language and still answers YY.
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        const char* region;
    } cases[] = {
        {"", "", "da_DK.UTF-8", "da", "DK"},
        {"", "", "en_US", "en", "US"},
        {"", "", "pt_BR.utf8@euro", "pt", "BR"},
        {"", "", "haw_US.UTF-8", "haw", "US"},
        // Languages that share a primary language answer with the code the table gives it.
        {"", "", "nb_NO.UTF-8", "no", "NO"},
        {"", "", "nn_NO.UTF-8", "no", "NO"},
        {"", "", "no_NO.UTF-8", "no", "NO"},
        {"", "", "sr_RS@latin", "hr", "RS"},
        {"", "", "bs_BA.UTF-8", "hr", "BA"},
        {"", "", "hr_HR.UTF-8", "hr", "HR"},
        {"", "", "hsb_DE.UTF-8", "dsb", "DE"},
        {"", "", "dsb_DE.UTF-8", "dsb", "DE"},
        {"", "", "se_NO.UTF-8", "smn", "NO"},
        {"", "", "smn_FI.UTF-8", "smn", "FI"},
        {"", "", "km_KH.UTF-8", "kh", "KH"},
        {"", "", "ckb_IQ.UTF-8", "ku", "IQ"},
        {"", "", "C", "--", "--"},
        {"", "", "", "--", "--"},
        {"", "", "xx_YY.UTF-8", "--", "YY"},
        {"", "fr_CA.UTF-8", "da_DK.UTF-8", "fr", "CA"},
        {"de_AT.UTF-8", "fr_CA.UTF-8", "da_DK.UTF-8", "de", "AT"},
    };
    for (const Case& c : cases) {
        // All three are set in every case, to an empty text where unused, so the locale of the
        // machine running the tests has no influence.
        setenv("LC_ALL", c.lcAll, 1);
        setenv("LC_MESSAGES", c.lcMessages, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(call.Text("os_get_language", {}), c.language) << c.lang;
        EXPECT_EQ(call.Text("os_get_region", {}), c.region) << c.lang;
    }
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
}

TEST(PlatformOs, the_machine_identity_is_a_keyed_hash_of_the_machine_id)
{
    std::string path = TestTempPath("machine-id");
    std::ofstream(path) << "0123456789abcdef0123456789abcdef\n";
    // The global keeps a bare pointer into `path`, so the string must live until the pointer is
    // set back at the end of the test.
    g_MachineIdPath = path.c_str();
    std::string ours = Platform_GetMachineGuid();
    // Python hashes the fixed first line, a newline and the id without the newline that ends the
    // file, then cuts the 32 digits into groups of 8, 4, 4, 4 and 12.
    std::vector<std::string> python = Python_Run(
        "import hashlib\nh = hashlib.md5(b'Morvane machine identity\\n0123456789abcdef0123456789abcdef').hexdigest()\n"
        "print('-'.join([h[:8], h[8:12], h[12:16], h[16:20], h[20:]]))\n");
    ASSERT_EQ(python.size(), 1u);
    EXPECT_EQ(ours, python[0]);
    // The identity is given to games, so no part of the raw id may show through in it.
    EXPECT_EQ(ours.find("0123456789abcdef"), std::string::npos);
    unlink(path.c_str());
    // With the file gone the function gives a fixed text, so an earlier identity is not kept and
    // reused.
    EXPECT_EQ(Platform_GetMachineGuid(), "NOT SUPPORTED");
    g_MachineIdPath = "/etc/machine-id";
}

TEST(PlatformOs, os_version_is_the_kernel_major_and_minor)
{
    // The major number sits in the high 16 bits and the minor in the low ones: kernel 6.1 gives 6
    // x 65536 + 1 = 393217.
    std::vector<std::string> python =
        Python_Run("import platform\nv = platform.release().split('.')\nprint(int(v[0]) * 65536 + int(v[1]))\n");
    ASSERT_EQ(python.size(), 1u);
    EXPECT_EQ(std::to_string(OS_GetVersion()), python[0]);
}

TEST(PlatformOs, priorities_are_nice_values_and_never_real_time)
{
    const struct {
        int priority;
        int nice;
    } cases[] = {{3, -15}, {2, -10}, {1, -5}, {0, 0}, {5, 0}, {-1, 5}, {-2, 10}, {-3, 19}};
    // Nice values run the other way: a higher priority has a lower number. A value outside the
    // range -3 to 3, such as 5, is treated as normal and gives 0.
    for (const auto& c : cases) EXPECT_EQ(Program_NiceValue(c.priority), c.nice) << c.priority;
    // In a child, so the test process keeps its own priority.
    pid_t child = fork();
    if (child == 0) {
        BuiltinCaller call;
        call.Real("set_program_priority", {Num(-2)});
        bool lowered = getpriority(PRIO_PROCESS, 0) == 10;
        call.Real("set_program_priority", {Num(3)});
        // Without the right to do so the process cannot raise its priority again, so the result of
        // asking for 3 is not compared. Only the scheduling class is checked, which must stay the
        // ordinary one.
        bool normal = sched_getscheduler(0) == SCHED_OTHER;
        // _exit ends the child at once, without the exit handlers and buffered output inherited
        // from the test process. The exit status is the only thing it reports back.
        _exit(lowered && normal ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The value is rounded to the nearest priority, not cut toward zero (each step only lowers
    // the priority, which needs no right).
    const struct {
        double given;
        int nice;
    } rounded[] = {{-0.6, 5}, {-1.6, 10}, {-2.7, 19}};
    child = fork();
    if (child == 0) {
        BuiltinCaller call;
        int wrong = 0;
        for (const auto& c : rounded) {
            call.Real("set_program_priority", {Num(c.given)});
            // Each case has its own bit, found from its position in the array, so one exit status
            // can name several failures: 5 would mean the first and the third.
            if (getpriority(PRIO_PROCESS, 0) != c.nice) wrong |= 1 << (&c - rounded);
        }
        _exit(wrong);
    }
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    for (const auto& c : rounded)
        EXPECT_EQ(WEXITSTATUS(status) >> (&c - rounded) & 1, 0) << "set_program_priority(" << c.given << ")";
}

// ---- the GUI layer ----

// The window 1000 x 600 shows an 800 x 600 application surface letter-boxed 100 pixels from
// each side; the mouse is at window (500, 300).
TEST(PlatformGui, mouse_positions_in_gui_space_follow_the_gui_layer)
{
    BuiltinCaller call;
    // The display, the surface, the draw state and the mouse are globals used by other tests, so
    // they are saved whole and written back at the end.
    const GraphicsDevice savedGR = g_GR;
    const ViewMapDisplay savedDisplay = g_ViewMapDisplay;
    const RoomDrawState savedDraw = g_RoomDraw;
    const int32_t savedX = g_InputGame.mouseX[0], savedY = g_InputGame.mouseY[0];
    g_GR.backBufferWidth = g_GR.clientWidth = 1000;
    g_GR.backBufferHeight = g_GR.clientHeight = 600;
    // With the aspect kept, the 800 x 600 surface fits the height exactly and leaves 200 pixels of
    // width, 100 on each side. That margin is what turns window x 500 into surface x 400.
    g_GR.keepAspect = true;
    g_ViewMapDisplay.surfaceWidth = 800;
    g_ViewMapDisplay.surfaceHeight = 600;
    g_ViewMapDisplay.surfaceInUse = true;
    g_InputGame.mouseX[0] = 500;
    g_InputGame.mouseY[0] = 300;
    // With a GUI size the surface position is scaled by GUI width over surface width: 400 x 400 /
    // 800 = 200 and 400 x 1600 / 800 = 800. A size of 0 gives 0, while -1 means that no size is
    // set.
    struct Case {
        const char* setter;
        std::vector<double> args;
        double x, y;
    } cases[] = {
        // No GUI size: one unit per pixel from the surface's corner.
        {"display_set_gui_size", {-1, -1}, 400, 300},
        {"display_set_gui_maximise", {}, 400, 300},
        {"display_set_gui_maximise", {2, 2}, 400, 300},
        // A GUI size spreads over the surface's 800 x 600 pixels.
        {"display_set_gui_size", {400, 300}, 200, 150},
        {"display_set_gui_size", {1600, 1200}, 800, 600},
        {"display_set_gui_size", {0, 0}, 0, 0},
    };
    // The cases share one GUI state and run in order, so each setter also has to replace what the
    // one before it left behind.
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Num(d));
        call.Call(c.setter, std::move(args));
        std::string label = std::string(c.setter) + " " + std::to_string(c.args.size());
        EXPECT_EQ(call.Real("device_mouse_x_to_gui", {Num(0)}), c.x) << label;
        EXPECT_EQ(call.Real("device_mouse_y_to_gui", {Num(0)}), c.y) << label;
    }
    g_GR = savedGR;
    g_ViewMapDisplay = savedDisplay;
    g_RoomDraw = savedDraw;
    g_InputGame.mouseX[0] = savedX;
    g_InputGame.mouseY[0] = savedY;
}

// ---- services this platform lacks ----

TEST(PlatformStubs, each_family_answers_through_callbuiltin)
{
    // Each call is a JSON array of a name and its arguments. Besides the plain answers, the lines
    // fix which check comes out: a wrong count, a wrong type, or an illegal slot or handle. For
    // the last argument of Zelto_EnableAds a boolean passes as a number, while a string, null and
    // an array do not.
    struct Line {
        const char* call;
        const char* expected;
    } lines[] = {
        {R"(["facebook_status"])", "IDLE"},
        {R"(["facebook_user_id"])", ""},
        {R"(["facebook_login", 1, 2])", "0"},
        {R"(["ads_get_display_width", 0])", "0"},
        {R"(["ads_disable", 5])", "error: Illegal advertising slot number"},
        {R"(["ads_interstitial_available"])", "0"},
        {R"(["achievement_login", 1])", "error: Illegal argument count"},
        {R"(["achievement_available"])", "0"},
        {R"(["openfeint_accept_challenge"])", ""},
        {R"(["Zelto_GetDevice"])", "-1"},
        {R"(["device_get_tilt_x"])", "0"},
        {R"(["device_ios_get_image"])", "-1"},
        {R"(["gravemakerIsLoaded"])", ""},
        {R"(["xboxone_get_user_count"])", "-1"},
        {R"(["psn_tick", "anything", 3])", "-1"},
        {R"(["xboxlive_fire_event", 1, 2, 3])", "-1"},
        {R"(["win8_share_url", "a", "b", "c"])", "0"},
        {R"(["push_get_first_local_notification", 0])", "-1"},
        {R"(["push_local_notification", 1, 2, "t", "x"])", "0"},
        {R"(["winphone_tile_cycle_images", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10])", "error: Illegal argument count"},
        {R"(["Zelto_EnableAds", 1, 2, 3, 4])", "error: Illegal argument count"},
        {R"(["Zelto_EnableAds", 1, 2, 3, 4, "x"])", "error: Illegal argument type"},
        {R"(["Zelto_EnableAds", 1, 2, 3, 4, null])", "error: Illegal argument type"},
        {R"(["Zelto_EnableAds", 1, 2, 3, 4, [5]])", "error: Illegal argument type"},
        {R"(["Zelto_EnableAds", 1, 2, 3, 4, true])", "0"},
        {R"(["achievement_post", "medal", null])", "error: Illegal argument type"},
        {R"(["achievement_post_score", "board", [7]])", "error: Illegal argument type"},
        {R"(["achievement_post", "medal", 50])", "0"},
        {R"(["url_open", "mailto:someone@example.com", "_blank"])", "error: Illegal argument count"},
        {R"(["Zelto_OpenURL", "mailto:someone@example.com", 0])", "error: Illegal argument count"},
        {R"(["winphone_tile_title", 3])", "0"},
        {R"(["winphone_tile_count", "3"])", "0"},
        {R"(["winphone_tile_front_image", [1]])", "0"},
        {R"(["virtual_key_add", 1, 2, 3, 4])", "error: Illegal argument count"},
        {R"(["virtual_key_delete", 200])", "error: Illegal virtual key handle"},
        {R"(["cloud_synchronise"])", "0"},
        {R"(["url_get_domain", 0])", "localhost"},
        {R"(["display_get_dpi_x"])", "96"},
        {R"(["code_is_compiled"])", "1"},
        {R"(["extension_stubfunc_string"])", ""},
        {R"(["device_mouse_raw_x", 10])", "0"},
        {R"(["device_mouse_x_to_gui", 10])", "undefined"},
        {R"(["analytics_event_ext", "e", 1, 2])", "undefined"},
    };
    std::string input;
    // All the calls go through one run of the tool, one per line, so the answers have to be
    // matched to the calls by their order.
    for (const Line& l : lines) input += std::string(l.call) + "\n";
    ToolRun run = CallBuiltin_Batch(input);
    std::vector<std::string> got;
    std::stringstream out(run.out);
    // The services' console lines share the tool's output; only the result lines count here.
    for (std::string line; std::getline(out, line);)
        if (line.rfind("incorrect arguments", 0) != 0 && line.rfind("ERROR!!! ::", 0) != 0 &&
            line.find("not supported") == std::string::npos)
            got.push_back(line);
    // The counts are compared before any answer, because one extra or missing line would shift all
    // the later ones. An empty answer is a blank line and is counted like the rest. An expected
    // answer must not look like one of the console lines filtered out above.
    ASSERT_EQ(got.size(), std::size(lines)) << run.out;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], lines[i].expected) << lines[i].call;
}

TEST(PlatformStubs, console_lines_of_the_stubs)
{
    BuiltinCaller call;
    // These stubs report wrong arguments as a line on a console and raise no error, so the text,
    // the console and the absence of an error are all checked.
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* line;
        tagIConsole** console = &g_TraceConsole;   // the one that gets the line; the other gets none
    };
    std::vector<Case> cases;
    cases.push_back({"winphone_tile_count", {Str("3")}, "incorrect arguments to winphone_tile_count( count )\n"});
    cases.push_back({"winphone_tile_count", {Num(3)}, "Windows Phone functionality not supported on this platform\n"});
    cases.push_back({"winphone_tile_background_colour", {Str("red")},
                     "incorrect arguments to winphone_tile_background_colour( color )\n"});
    cases.push_back({"winphone_tile_title", {Str("t")}, "Windows Phone functionality not supported on this platform\n"});
    cases.push_back({"winphone_tile_title", {Num(3)}, "incorrect arguments to winphone_tile_title( title )\n"});
    cases.push_back({"winphone_tile_back_image_wide", {Value_Undefined()},
                     "incorrect arguments to winphone_tile_back_image_wide( filename )\n"});
    cases.push_back({"winphone_tile_background_color", {Str("red")},
                     "incorrect arguments to winphone_tile_background_color( color )\n"});
    cases.push_back({"win8_search_disable", {}, "Windows8 functionality not supported\n"});
    // This is the one case whose line belongs to the message console, so the trace console has to
    // stay empty for it.
    cases.push_back({"achievement_event", {Str("e")}, "Calling F_Zelto_AchievementEvent\n", &g_MessageConsole});
    cases.push_back({"push_local_notification", {Num(1), Num(2), Str("a"), Str("b")},
                     "Push notification functionality not supported on this platform\n"});
    cases.push_back({"cloud_file_save", {Str("nowhere.dat"), Str("d")}, "ERROR!!! :: Failed to open file: nowhere.dat\n"});
    for (Case& c : cases) {
        // Both recorders last for one case only, so the texts compared below hold nothing from the
        // case before.
        ConsoleRecording trace(&g_TraceConsole);
        ConsoleRecording message(&g_MessageConsole);
        call.errors.clear();
        call.Call(c.name, std::move(c.args));
        // What is compared is the address of the console variable and not the console it points
        // to, so the test still holds while recorders are in place.
        const bool onTrace = c.console == &g_TraceConsole;
        EXPECT_EQ(trace.Text(), onTrace ? c.line : "") << c.name;
        EXPECT_EQ(message.Text(), onTrace ? "" : c.line) << c.name;
        EXPECT_EQ(call.LastError(), "") << c.name;
    }
    EXPECT_EQ(call.Real("cloud_synchronise", {}), call.Real("cloud_synchronise", {}));
}

// The names that take any number of values read only the ones the call passed: a value
// lying past the count in the caller's block (here an array, which no argument reader takes)
// is never looked at, so no error names it.
TEST(PlatformStubs, any_count_names_read_only_the_values_passed)
{
    BuiltinCaller call;
    const struct {
        const char* name;
        int count;
    } cases[] = {
        {"analytics_event_ext", 0},
        {"display_set_gui_maximise", 0},
        {"winphone_tile_cycle_images", 0},
        {"xboxone_fire_event", 0},
        {"xboxone_get_stats_for_user", 0},
        {"xboxlive_fire_event", 0},
        {"xboxlive_get_stats_for_user", 0},
    };
    for (const auto& c : cases) {
        // The function is called by its index and not through the helper's Call, because the test
        // needs to pass a count that is smaller than the block of values behind it.
        const int id = Function_FindBuiltin(c.name);
        ASSERT_GE(id, 0) << c.name;
        RValue block[4];
        const double element = 1;
        for (RValue& v : block) {
            v = Value_Undefined();
            // Each of the four values becomes an array of one real. Reading any of them as a
            // number or a text would raise the type error that is searched for below.
            Value_SetRealArray(v, &element, 1);
        }
        call.errors.clear();
        RValue result = Value_Undefined();
        Function_Call(id, result, nullptr, nullptr, c.count, block);
        Value_Release(result);
        // Other errors are tolerated, since some of these names may object to getting no values;
        // only the message about a wrong type would show that a value past the count was read.
        for (const std::string& e : call.errors)
            EXPECT_EQ(e.find("incorrect type (2)"), std::string::npos) << c.name << ": " << e;
        for (RValue& v : block) Value_Release(v);
    }
}

TEST(PlatformStubs, every_name_registers_once_in_family_order)
{
    BuiltinCaller call;
    // The index of a name follows the order of registration, so comparing four indexes shows the
    // order of the families: moving a family's registration changes these numbers.
    int steam = Function_FindBuiltin("steam_activate_overlay");
    int push = Function_FindBuiltin("push_local_notification");
    int first = Function_FindBuiltin("virtual_key_add");
    int win8 = Function_FindBuiltin("win8_livetile_notification_end");
    EXPECT_LT(steam, push);
    EXPECT_LT(push, first);
    EXPECT_LT(first, win8);
    // This is a lower bound and not an exact count, so names can be added without touching the
    // test, while a family that is no longer registered would be noticed.
    EXPECT_GT(PlatformFamily_NameCount(), 370u);
    // display_set_gui_size moved here: registered once.
    int count = 0;
    // The whole table is walked, because a lookup by name gives a single index and would hide a
    // second entry with the same name.
    for (int i = 0; i < Function_Count(); ++i)
        if (strcmp(Function_Entry(i)->name, "display_set_gui_size") == 0) ++count;
    EXPECT_EQ(count, 1);
    // Its place after virtual_key_add shows that the one entry left is the one registered together
    // with this family.
    EXPECT_GT(Function_FindBuiltin("display_set_gui_size"), first);
}

}  // namespace
