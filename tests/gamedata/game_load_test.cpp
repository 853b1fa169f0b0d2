// Finding the game, options.ini, compiled-in data and the preparation sequence.
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include "../support/child_process.h"
#include "../support/peak_memory.h"
#include "core/builtins.h"
#include "core/code.h"
#include "core/constants.h"
#include "gamedata_fixture.h"
#include "rich_game.h"
#include "world/command_line.h"
#include "world/frame_tick.h"
#include "world/game_load.h"
#include "world/object_table.h"
#include "world/runner.h"
#include "world/script_object.h"
#include "script/native_bridge.h"
#include "world/virtual_keys.h"
#include "graphics/batch.h"
#include "graphics/debug_overlay.h"
#include "graphics/display.h"

namespace {

// Takes a game from a file or from compiled-in data through the start-up steps and checks what
// each leaves in the globals and on the trace console. LoadGameWith runs RunnerLoadGame, which
// fills g_GameLoad; tests that go on call GameData_ReadHeader on that block and then PrepareGame,
// in that order. TempDir holds the files of one test and deletes them at the end of its scope, and
// Captured collects the trace. Because the state is global, tests set what they depend on and
// several put it back afterwards. The MkgameTool tests check the builder and its command-line tool
// instead.
struct TempDir {
    std::string path;
    TempDir()
    {
        // Must be a writable array, as mkdtemp replaces the X's in place with the name it picked.
        char name[] = "/tmp/gamedata_testXXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { (void)system(("rm -rf " + path).c_str()); }
    // Returns the full path of the written file. The stream is closed before the caller gets the
    // path, so the bytes are on hand for the loader. Folders named in file must already exist.
    std::string Write(const std::string& file, const std::string& bytes) const
    {
        std::ofstream out(path + "/" + file, std::ios::binary);
        out << bytes;
        return path + "/" + file;
    }
};

// Runs with the trace console captured.
struct Captured {
    CaptureConsole console;
    tagIConsole* saved;
    // Installs a pointer to this object's own member, so a Captured has to stay where it was made
    // until its scope ends.
    Captured() : saved(g_TraceConsole) { g_TraceConsole = &console; }
    // Without this, g_TraceConsole would go on pointing at a console that no longer exists.
    ~Captured() { g_TraceConsole = saved; }
};

// With a null fill the game comes from g_GameFileName; otherwise fill supplies the link record
// with the compiled-in data.
void LoadGameWith(GameLinkFillFn fill)
{
    // The preparation ends by starting the game; these tests stop before the first room.
    g_FrameServices.startGame = nullptr;
    g_GameLinkFill = fill;
    RunnerLoadGame();
    // Cleared at once so that a later load doesn't pick up this test's link record.
    g_GameLinkFill = nullptr;
}

// Copies by length, not up to a terminator, so the zero bytes of a container survive.
std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(GameLoad, reads_the_named_file_and_the_options_beside_it)
{
    struct Case { const char* ini; bool debug; };
    // The second case has spaces around the equals sign, and the third shows that the same keys
    // count only in the DEFAULT section.
    for (Case c : {Case{"[DEFAULT]\nDebug=1\nTrace=1\n", true}, Case{"[DEFAULT]\nDebug = 0\n", false},
                   Case{"[Other]\nDebug=1\nTrace=1\n", false}}) {
        TempDir dir;
        g_GameFileName = dir.Write("game.win", AsText(BuildGame(kRichGame)));
        dir.Write("options.ini", c.ini);
        // Starts from everything off, so that what is seen after the load comes from this case's
        // options.ini and not from the case before.
        g_CommandLine.debug = 0;
        g_CommandLine.trace = false;
        g_DebugOverlay.flags = 0;
        Captured capture;
        LoadGameWith(nullptr);
        EXPECT_EQ(g_CommandLine.debug, c.debug ? 1 : 0) << c.ini;
        EXPECT_EQ(g_CommandLine.trace, c.debug) << c.ini;
        EXPECT_EQ(g_DebugOverlay.flags, c.debug ? kOverlayFps : 0u);
        EXPECT_NE(capture.console.text.find("IFF wad found"), std::string::npos);
        EXPECT_NE(capture.console.text.find("Loaded File " + g_GameFileName), std::string::npos);
        ASSERT_FALSE(g_GameLoad.data.empty());
        // PrepareGame comes after a successful header read of the same block, here and in the
        // tests below.
        ASSERT_TRUE(GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size()));
        EXPECT_TRUE(PrepareGame()) << capture.console.text;
        EXPECT_NE(capture.console.text.find("Preparing 3 objects:\n\tObjects 0: parent\n\tObjects 1: child\n"),
                  std::string::npos)
            << capture.console.text;
        EXPECT_NE(capture.console.text.find("Finished PrepareGame() \n"), std::string::npos);
    }
    g_DebugOverlay.flags = 0;
    g_CommandLine.debug = 0;
    g_CommandLine.trace = false;
}

TEST(GameLoad, options_ini_virtual_buttons_and_windows_switches_are_read_at_start)
{
    TempDir dir;
    g_GameFileName = dir.Write("game.win", AsText(BuildGame(kRichGame)));
    dir.Write("options.ini", "[Windows]\nCreateTexturesOnDemand=1\nVertexBufferMethod=2\nAlternateSyncMethod=1\n"
                             "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\nTEXTURE=pad.png\n"
                             "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nKEY=Vk_Space\n"
                             "[IO_BUTTON_1]\nX=1\nY=2\nW=3\nH=4\nBUTTON=MB_LEFT\n");
    // Kept so that the last line of the test can undo the change made by VertexBufferMethod.
    const int method = Batch_GetMethod();
    // The file names its key as Vk_Space, so the constants have to be known before the load; they
    // are registered only if another test hasn't done so.
    if (!Constant_Find("vk_space")) Constant_RegisterBuiltins();
    IO_VirtualKeysCreate();   // as the input start makes it, before the game data is read
    Captured capture;
    LoadGameWith(nullptr);
    EXPECT_TRUE(g_GraphicsOptions.texturesOnDemand);
    EXPECT_TRUE(g_GraphicsOptions.manualVSync);
    EXPECT_EQ(Batch_GetMethod(), BATCH_NOBUFFER);
    ASSERT_TRUE(GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size()));
    EXPECT_TRUE(PrepareGame()) << capture.console.text;
    ASSERT_NE(g_VirtualKeys, nullptr);
    const VirtualKey& space = g_VirtualKeys[0];
    EXPECT_EQ(space.flags, VIRTUAL_KEY_RESPONDS);
    EXPECT_EQ(space.key, 32);
    // The file gives a corner and a size, while the key stores edges: 10 + 30 = 40 here and 20 +
    // 40 = 60 for the bottom.
    EXPECT_EQ(space.right, 40);
    EXPECT_EQ(space.bottom, 60);
    // The second button has BUTTON=MB_LEFT and no KEY, so it sets a mouse button and leaves the
    // key at 0.
    EXPECT_EQ(g_VirtualKeys[1].button, 1);
    EXPECT_EQ(g_VirtualKeys[1].key, 0);
    // NUM_BUTTONS is 2, so the third slot must remain unused.
    EXPECT_EQ(g_VirtualKeys[2].flags, 0);
    EXPECT_STREQ(IO_VirtualKeyTextureName(), "pad.png");
    IO_VirtualKeysFree();
    g_GraphicsOptions = GraphicsOptions{};
    Batch_SetMethod(method);
}

TEST(GameLoad, debug_information_beside_the_game_gives_code_its_source_and_lines)
{
    TempDir dir;
    g_GameFileName = dir.Write("game.win", AsText(BuildGame(R"({"code": [{"name": "a", "words": [2634022912]}]})")));
    std::vector<uint8_t> debug(64, 0);
    auto put = [&](size_t at, uint32_t v) { PutWord(debug, at, v); };
    memcpy(&debug[0], "FORM", 4);
    // The FORM length leaves out the 8 bytes of its own tag and length: 64 - 8 = 56.
    put(4, 56);
    memcpy(&debug[8], "DBGI", 4);
    put(12, 20);
    // The DBGI body fills bytes 16 to 35: one entry, its offset 24, and at 24 a count of two
    // words, 10 and 20. The next chunk therefore starts at 36.
    put(16, 1), put(20, 24), put(24, 2), put(28, 10), put(32, 20);  // one line table of two words
    memcpy(&debug[36], "SCPT", 4);
    put(40, 20);
    // The SCPT body fills bytes 44 to 63. Its single offset leads to the record at 52, which in
    // turn holds the offset of the text.
    put(44, 1), put(48, 52), put(52, 56);  // one source record naming the text at 56
    // Six bytes, so that the terminating zero goes along with the five characters.
    memcpy(&debug[56], "x = 1", 6);
    dir.Write("game.zldebug", AsText(debug));
    Captured capture;
    LoadGameWith(nullptr);
    ASSERT_TRUE(GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size()));
    CCode code(0, false);
    EXPECT_STREQ(code.sourceText, "x = 1");
    ASSERT_NE(code.lineData, nullptr);
    // The size is in bytes: two words of four bytes each.
    EXPECT_EQ(code.lineData->size, 8);
    EXPECT_EQ(code.lineData->words[1], 20u);
    // Freeing the game data must drop the debug information as well, which the null pointer below
    // shows.
    GameData_Free();
    EXPECT_EQ(Code_GetSource().debugData, nullptr);
}

// The debug information sits beside the game under the game's own name: only a dot in the file
// name starts an extension, not one in a folder above it.
TEST(GameLoad, the_debug_information_is_named_after_the_game_file_itself)
{
    TempDir dir;
    // Write doesn't make folders, so the one with a dot in its name is created here.
    mkdir((dir.path + "/v1.2").c_str(), 0700);
    const std::string game = AsText(BuildGame(R"({})"));
    const struct {
        const char* file;
        const char* debug;
    } cases[] = {
        {"v1.2/runner", "v1.2/runner.zldebug"},
        {"v1.2/game.win", "v1.2/game.zldebug"},
        {"plain", "plain.zldebug"},
    };
    for (const auto& c : cases) {
        g_GameFileName = dir.Write(c.file, game);
        Captured capture;
        LoadGameWith(nullptr);
        // Cutting at the last dot of the whole path would turn v1.2/runner into v1.zldebug. Only
        // the path is checked; no debug file is written.
        EXPECT_EQ(g_GameLoad.debugInfoPath, dir.path + "/" + c.debug) << c.file;
        GameData_Free();
    }
}

TEST(GameLoad, missing_options_ini_is_no_error)
{
    // Nothing writes an options.ini into this folder. The load notes the path it tried on the
    // console and still reads the game.
    TempDir dir;
    g_GameFileName = dir.Write("data.win", AsText(BuildGame(R"({})")));
    Captured capture;
    LoadGameWith(nullptr);
    EXPECT_NE(capture.console.text.find("!!!!No INI File " + dir.path + "/options.ini"), std::string::npos);
    EXPECT_FALSE(g_GameLoad.data.empty());
}

// Game files of a few GiB are read into one block of their own size. Grown as the file was
// read, the block briefly needed the old one beside its copy: a 2.1 GiB game peaked at 4.1 GiB
// and took seconds of copying. Here a file just past the 64 MiB a growing block would double
// from; its padding is a hole, so it takes no disk.
TEST(GameLoad, a_large_game_file_is_read_into_one_block_of_its_size)
{
    TempDir dir;
    std::vector<uint8_t> bytes = BuildGame(R"({})");
    const uint32_t padding = (64u << 20) + 65536;
    // The built game, 8 bytes for the tag and length of one more chunk, and its body of 67,174,400
    // bytes.
    const uint64_t size = bytes.size() + 8 + uint64_t(padding);
    PutWord(bytes, 4, uint32_t(size - 8));
    bytes.insert(bytes.end(), {'D', 'A', 'F', 'L'});
    bytes.resize(bytes.size() + 4);
    // Only the header of the padding chunk is held in memory; its length covers the hole and the
    // four bytes written at the end.
    PutWord(bytes, bytes.size() - 4, padding);
    g_GameFileName = dir.path + "/game.win";
    FILE* f = fopen(g_GameFileName.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Writing behind a gap makes the file its full size while the skipped part reads as zeros.
    ASSERT_EQ(fseeko(f, off_t(size - 4), SEEK_SET), 0);
    ASSERT_EQ(fwrite("end!", 1, 4, f), 4u);
    ASSERT_EQ(fclose(f), 0);

    GameData_Free();   // no block kept from an earlier game
    if (!peak_memory::Reset()) GTEST_SKIP() << "peak memory cannot be measured here (no resettable mark, or a sanitizer)";
    // Taken after the old block is freed and the peak mark reset, so the difference below counts
    // only what this load adds.
    const int64_t before = peak_memory::Resident();
    {
        Captured capture;
        LoadGameWith(nullptr);
        EXPECT_NE(capture.console.text.find("Loaded File " + g_GameFileName + "(" + std::to_string(size) + ")\n"),
                  std::string::npos)
            << capture.console.text;
    }
    const int64_t taken = peak_memory::Peak() - before;
    ASSERT_EQ(g_GameLoad.data.size(), size);
    // The last four bytes are the only ones set in the padding, so they show that the file was
    // read to its end.
    EXPECT_EQ(memcmp(g_GameLoad.data.data() + size - 4, "end!", 4), 0);
    // One block plus a quarter for everything else. Holding an old block beside its full copy
    // would come near twice the size and fail.
    EXPECT_LT(taken, int64_t(size) * 5 / 4) << "bytes taken at the peak for a file of " << size;
    {
        Captured capture;
        EXPECT_TRUE(GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size())) << capture.console.text;
    }
    GameData_Free();
}

TEST(GameLoad, no_game_at_all_ends_the_process_with_code_1)
{
    g_GameFileName = "/nonexistent/folder/data.win";
    // The load ends the process, so it runs in a child whose exit code and output can be checked.
    ChildResult child = RunInChild([] {
        g_CommandLine.headless = true;  // the error box text goes to the standard error
        // Sends the standard error to where the standard output goes, so that child.out holds the
        // error text too.
        dup2(STDOUT_FILENO, STDERR_FILENO);
        LoadGameWith(nullptr);
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 1);
    EXPECT_NE(child.out.find("Unable to find game!!: /nonexistent/folder/data.win"), std::string::npos) << child.out;
}

// Kept outside the tests because a fill function is a plain pointer without captures, and because
// the link record points into these bytes during the load.
std::vector<uint8_t> s_CompiledIn;
LinkBuiltinEntry s_CallsRandom = {"random", -1};
// The null entry ends the table.
LinkBuiltinEntry* s_Builtins[] = {&s_CallsRandom, nullptr};

// Hands over pointers and a size, not copies, so s_CompiledIn must not be changed or resized while
// a load is using it.
void FillCompiledIn(GameLinkRecord* record)
{
    record->gameData = s_CompiledIn.data();
    record->gameDataSize = int32_t(s_CompiledIn.size());
    record->builtins = s_Builtins;
}

TEST(GameLoad, compiled_in_data_is_copied_before_it_is_patched)
{
    if (Function_Count() == 0) Builtins_RegisterAll();
    int randomId = -1;
    ASSERT_TRUE(Function_Find("random", &randomId));
    // Word 1 of the code starts as 0; the reference listed for random makes the load put that
    // function's id there.
    s_CompiledIn = BuildGame(R"({"code": [{"name": "a", "words": [3640786944, 0]}],
                                 "functions": {"list": [{"name": "random", "refs": [[0, 0]]}]}})");
    // Taken before the load to show afterwards that the patch went into the loader's own block
    // only.
    const std::vector<uint8_t> original = s_CompiledIn;
    g_GameFileName = "ignored.win";
    Captured capture;
    LoadGameWith(FillCompiledIn);
    EXPECT_NE(g_GameLoad.data.data(), s_CompiledIn.data());
    ASSERT_TRUE(GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size()));
    ASSERT_TRUE(PrepareGame()) << capture.console.text;
    EXPECT_EQ(GameData_GetCodeRecord(0)->words[1], uint32_t(randomId)) << "the copy was patched";
    EXPECT_EQ(s_CompiledIn, original) << "the compiled-in bytes were not";
    EXPECT_EQ(s_CallsRandom.index, randomId) << "link tables resolved";
    // The name set above is not used to find a file, as the link record supplies the data, and the
    // load replaces it.
    EXPECT_NE(g_GameFileName, "ignored.win") << "the game is named after the program";
    GameData_Free();
    EXPECT_EQ(g_GameLoad.link, nullptr);
}

// A script named like a built-in hides the built-in from bytecode, never from native code:
// its link slot holds the registry index, which the native bridge can call.
TEST(GameLoad, link_slots_name_built_ins_even_when_a_script_shares_the_name)
{
    if (Function_Count() == 0) Builtins_RegisterAll();
    // Looks only among the built-ins, so its answer stays the same once a script of that name is
    // loaded.
    const int randomIndex = Function_FindBuiltin("random");
    ASSERT_GE(randomIndex, 0);
    s_CompiledIn = BuildGame(R"({"code": [{"name": "gml_Script_random", "asm": "push.e 0\nret.i"}],
                                 "scripts": [{"name": "random", "code": 0}]})");
    // The test above leaves a resolved index in this shared entry; without the reset, that old
    // value would satisfy the check below.
    s_CallsRandom.index = -1;
    Captured capture;
    LoadGameWith(FillCompiledIn);
    ASSERT_TRUE(GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size()));
    ASSERT_TRUE(PrepareGame()) << capture.console.text;
    int id = -1;
    ASSERT_TRUE(Function_Find("random", &id));
    // The script is number 0, so its id is the base itself.
    EXPECT_EQ(id, SCRIPT_ID_BASE) << "bytecode still finds the script";
    EXPECT_EQ(s_CallsRandom.index, randomIndex);
    RValue bound = Value_Real(10), result = Value_Undefined();
    RValue* args[] = {&bound};
    // Calls through the resolved slot with a bound of 10, so the result must be a real from 0 up
    // to but not including 10. This shows that the index works and doesn't merely match.
    Builtin_CallByIndex(nullptr, nullptr, &result, 1, s_CallsRandom.index, args);
    EXPECT_EQ(Value_Kind(result), uint32_t(VALUE_REAL));
    EXPECT_GE(result.real, 0.0);
    EXPECT_LT(result.real, 10.0);
    GameData_Free();
}

TEST(GameLoad, a_missing_builtin_in_the_link_table_fails_the_load)
{
    if (Function_Count() == 0) Builtins_RegisterAll();
    // Static, so that the lambda can use the table and still convert to a plain function pointer.
    static LinkBuiltinEntry missing = {"no_such_builtin_anywhere", -1};
    static LinkBuiltinEntry* table[] = {&missing, nullptr};
    s_CompiledIn = BuildGame(R"({})");
    Captured capture;
    LoadGameWith([](GameLinkRecord* record) {
        record->gameData = s_CompiledIn.data();
        record->gameDataSize = int32_t(s_CompiledIn.size());
        record->builtins = table;
    });
    ASSERT_TRUE(GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size()));
    // The header read still succeeds; the unresolved name stops the game only during preparation,
    // and the console names it.
    EXPECT_FALSE(PrepareGame());
    EXPECT_NE(capture.console.text.find("no_such_builtin_anywhere"), std::string::npos);
    EXPECT_NE(capture.console.text.find("Failed to load the game\n"), std::string::npos);
    GameData_Free();
}

TEST(GameLoad, unknown_chunk_stops_preparation)
{
    std::vector<uint8_t> bytes = BuildGame(R"({"chunks": [{"tag": "WHAT", "words": [1]}], "objects": [{}]})");
    // Supplies the bytes directly, without a file or a link record.
    GameLoad_SetData(bytes.data(), bytes.size());
    Captured capture;
    ASSERT_TRUE(GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size()));
    EXPECT_FALSE(PrepareGame());
    EXPECT_NE(capture.console.text.find("unknown Chunk WHAT:"), std::string::npos);
    EXPECT_NE(capture.console.text.find("Failed to load the game\n"), std::string::npos);
    // The load failure has to end the preparation before this line is printed.
    EXPECT_EQ(capture.console.text.find("PrepareGame()\n"), std::string::npos);
}

TEST(MkgameTool, writes_and_dumps_a_container)
{
    TempDir dir;
    std::string json = dir.Write("game.json", kRichGame);
    std::string win = dir.path + "/game.win";
    std::string tool = std::string(ENGINE_BINARY_DIR) + "/tools/mkgame";
    ASSERT_EQ(system((tool + " " + json + " " + win).c_str()), 0);
    // execl replaces the child with the tool, so the output and exit code collected are the tool's
    // own.
    ChildResult dump = RunInChild([&] { execl(tool.c_str(), tool.c_str(), "--dump", win.c_str(), nullptr); });
    EXPECT_EQ(dump.exitCode, 0) << dump.out;
    for (const char* expected : {"chunk GEN8 at 8", "chunk OBJT", "header: version 15", "name \"rich\"",
                                 "window 800x600", "object 1 \"child\"", "parent 0", "event 5 200: code 1",
                                 "room 0 \"first\" caption \"One\": 320x200 speed 60", "rooms 2, order 1 0",
                                 "instance 100001: object 0 at 16,32 code 1 ", "layer 7: kind 2 depth 300",
                                 "constant \"VersionMajor\" = \"3\"", "show_cursor 0"})
        EXPECT_NE(dump.out.find(expected), std::string::npos) << expected << "\n" << dump.out;

    // The first 100 bytes still carry the FORM length of the whole game, so the container check
    // fails.
    std::string broken = dir.Write("broken.win", AsText(BuildGame(kRichGame)).substr(0, 100));
    dump = RunInChild([&] { execl(tool.c_str(), tool.c_str(), "--dump", broken.c_str(), nullptr); });
    EXPECT_EQ(dump.exitCode, 1);
    EXPECT_NE(dump.out.find("load failed: Chunk FORM"), std::string::npos) << dump.out;
}

TEST(MkgameTool, bad_descriptions_are_refused_with_a_reason)
{
    struct Case { const char* json; const char* error; };
    // The cases are broken JSON, a tag of seven letters, and a reference to code 3 where only code
    // 0 is described.
    for (Case c : {Case{"{", "not JSON"}, Case{R"({"chunks": [{"tag": "TOOLONG"}]})", "four letters"},
                   Case{R"({"code": [{"words": [0]}], "functions": {"list": [{"name": "f", "refs": [[3, 0]]}]}})",
                        "code that does not exist"}}) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(MkGame_Build(c.json, &out, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace

namespace {

TEST(GameLoad, compiled_counts_size_the_globals_object)
{
    // The globals object is made once per process, so this runs in a child of its own.
    ChildResult child = RunInChild([] {
        s_CompiledIn = BuildGame(R"({"variables": {"globals": 2, "instances": 5, "locals": 0, "list": []}})");
        // Cleared so that this load makes a new globals object with its own count. The change ends
        // with the child.
        g_GlobalObject = nullptr;
        // Takes the trace away from the output, so that the number printed below is all the parent
        // reads.
        CaptureConsole quiet;
        g_TraceConsole = &quiet;
        LoadGameWith([](GameLinkRecord* record) {
            record->gameData = s_CompiledIn.data();
            record->gameDataSize = int32_t(s_CompiledIn.size());
            record->globalVariableCount = 9;
        });
        // The chunks are loaded directly after the header, without PrepareGame, because the slot
        // count is already settled by then.
        GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size());
        GameData_LoadChunks(g_GameLoad.data.data(), g_GameLoad.data.size());
        printf("%d\n", g_GlobalObject ? g_GlobalObject->slotCount : -1);
    });
    EXPECT_EQ(child.out, "9\n") << "the link record's 9 globals beat the file's 2 and 5 instance names";
}

TEST(GameLoad, loading_twice_registers_the_builtins_once)
{
    std::vector<uint8_t> bytes = BuildGame(R"({})");
    LoadBytes(bytes);
    int count = Function_Count();
    LoadBytes(bytes);
    EXPECT_EQ(Function_Count(), count);
    // Rules out that the counts agree only because nothing was registered at all.
    EXPECT_GT(count, 0);
}

}  // namespace
