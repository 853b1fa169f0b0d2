// The header by format version, the code table, and the patching of references in code.
#include "core/builtins.h"
#include "core/code.h"
#include "core/constants.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "gamedata_fixture.h"
#include "world/event.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/command_line.h"
#include "world/room_table.h"
#include "script/errors.h"

namespace {

std::string HeaderGame(int version, const char* tag)
{
    char json[1024];
    snprintf(json, sizeof json, R"({
      "version": %d,
      "header": {"tag": "%s", "name": "g", "config": "cfg", "display_name": "Shown", "game_id": 77,
                 "window_width": 1024, "window_height": 768, "info_flags": 4096,
                 "feature_mask": "0x123456789", "steam_app_id": 480,
                 "first_instance_id": 100500, "first_tile_id": 10000500, "debug": 1},
      "room_order": [2, 0, 1],
      "rooms": [{"name": "a"}, {"name": "b"}, {"name": "c"}]})",
             version, tag);
    return json;
}

struct HeaderCase {
    int version;
    const char* tag;
};

class HeaderByVersion : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderByVersion, reads_the_fields_of_its_version)
{
    const HeaderCase c = GetParam();
    LoadedGame game = LoadBytes(BuildGame(HeaderGame(c.version, c.tag)));
    ASSERT_TRUE(game.Ok()) << game.error;
    const GameDataState& g = g_GameData;
    EXPECT_EQ(g.formatVersion, c.version);
    EXPECT_EQ(g.debugFlag, 1);
    EXPECT_EQ(g.gameId, 77);
    EXPECT_EQ(g.configName, "cfg");
    EXPECT_EQ(g.bytecode, c.version >= 15);
    EXPECT_EQ(g.compatibility, std::string(c.tag) == "GEN8" ? 800 : 700);
    EXPECT_EQ(g.firstInstanceId, 100500);
    EXPECT_EQ(g.firstTileId, 10000500);
    EXPECT_EQ(g_RoomNextInstanceId, 100500);
    EXPECT_EQ(g_RoomNextTileId, 10000500);
    if (c.version >= 8) {
        EXPECT_EQ(g.gameName, "g");
        EXPECT_EQ(g.windowWidth, 1024);
        EXPECT_EQ(g.windowHeight, 768);
        EXPECT_TRUE(g.noExternalCalls);
    } else {
        EXPECT_EQ(g.windowWidth, 0);
        EXPECT_FALSE(g.hasGameName);
    }
    EXPECT_EQ(g.hasDisplayName, c.version >= 10);
    if (c.version >= 10) {
        EXPECT_EQ(g.displayName, "Shown");
    }
    EXPECT_EQ(g.featureMask, c.version >= 12 ? 0x123456789ull : ~0ull);
    EXPECT_EQ(g.steamAppId, c.version >= 13 ? 480 : 0);
    // The room order lies at a different place for almost every version.
    EXPECT_EQ(Room_Order(), (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(Room_First(), 2);
    EXPECT_EQ(Room_Last(), 1);
}

INSTANTIATE_TEST_SUITE_P(Versions, HeaderByVersion,
                         testing::Values(HeaderCase{5, "GEN8"}, HeaderCase{7, "GEN7"}, HeaderCase{8, "GEN8"},
                                         HeaderCase{9, "GEN8"}, HeaderCase{10, "GENL"}, HeaderCase{11, "GEN8"},
                                         HeaderCase{12, "GEN8"}, HeaderCase{13, "GEN8"}, HeaderCase{14, "GEN8"},
                                         HeaderCase{15, "GEN8"}, HeaderCase{16, "GEN8"}),
                         [](const auto& info) {
                             return std::string(info.param.tag) + "_v" + std::to_string(info.param.version);
                         });

// Whether a game may call external libraries is decided for each game its header names: the
// game a launched game returns to, or the next game of "-exit", is not held to the mark of the
// game before it. "-steam" stays for the whole process.
TEST(Header, each_game_header_decides_anew_whether_the_game_may_call_external_libraries)
{
    const struct {
        uint32_t infoFlags;
        bool playerRun, steam, allowed;
    } sequence[] = {
        {0x1000, false, false, false}, {0, false, false, true},  {0, true, false, false},
        {0, false, false, true},       {0, false, true, false},  {0x1000, false, true, false},
        {0, false, false, true},
    };
    const bool savedPlayerRun = g_PlayerRun, savedSteam = g_CommandLine.steam;
    int step = 0;
    for (const auto& c : sequence) {
        SCOPED_TRACE(step++);
        g_PlayerRun = c.playerRun;
        g_CommandLine.steam = c.steam;
        const std::string json = R"({"header": {"info_flags": )" + std::to_string(c.infoFlags) + R"(}, "rooms": [{"name": "r"}]})";
        LoadedGame game = LoadBytes(BuildGame(json));
        ASSERT_TRUE(game.header) << game.error;
        EXPECT_EQ(g_ExternalCallsAllowed, c.allowed);
    }
    g_PlayerRun = savedPlayerRun;
    g_CommandLine.steam = savedSteam;
    g_ExternalCallsAllowed = true;
}

TEST(CodeTable, records_of_both_layouts_give_name_words_and_counts)
{
    for (int version : {14, 15}) {
        // exit: opcode 29, numbered 30 before format 15.
        const std::string exit = std::to_string(version >= 15 ? 0x9D000000u : 0x9E000000u);
        LoadedGame game = LoadBytes(BuildGame(
            R"({"version": )" + std::to_string(version) + R"(, "code": [{"name": "first", "words": [)" + exit + ", " +
            exit + R"(]}, {"name": "second", "words": [)" + exit + R"(], "locals": 3, "args": 2, "code_offset": 0}]})"));
        ASSERT_TRUE(game.Ok()) << game.error;
        const GameCodeRecord* second = GameData_GetCodeRecord(1);
        ASSERT_NE(second, nullptr);
        EXPECT_STREQ(second->name, "second");
        EXPECT_EQ(second->sizeBytes, 4u);
        EXPECT_EQ(second->words[0], 0x9D000000u);
        EXPECT_EQ(second->localsCount, version >= 15 ? 3 : 0);
        EXPECT_EQ(second->argumentCount, version >= 15 ? 2 : 0);
        EXPECT_EQ(GameData_GetCodeRecord(2), nullptr);

        CCode code(0, false);
        ASSERT_NE(code.words, nullptr);
        EXPECT_STREQ(code.name, "first");
        EXPECT_EQ(code.words->size, 8);
        EXPECT_EQ(code.words->words, GameData_GetCodeRecord(0)->words) << "code runs from the loaded bytes";
    }
}

TEST(CodeTable, older_opcodes_are_translated_and_operands_left_alone)
{
    // The words after the exit are never run: only their numbering matters here.
    LoadedGame game = LoadBytes(BuildGame(R"({"version": 14, "code": [{"name": "old", "words":
        [2650800128, 1090519040, 286331153, 572662306, 285212672, 385875968, 520093696, 2701131776, 0]}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    const uint32_t* w = GameData_GetCodeRecord(0)->words;
    EXPECT_EQ(w[0], 0x9D000000u) << "old 30 is new 29";
    EXPECT_EQ(w[1], 0x45000000u) << "old 1 is new 5, operand flag kept";
    EXPECT_EQ(w[2], 0x11111111u) << "the 8-byte operand is skipped";
    EXPECT_EQ(w[3], 0x22222222u);
    EXPECT_EQ(w[4], 0x15000100u) << "old 17 is the comparison with kind 1";
    EXPECT_EQ(w[5], 0x16000000u) << "old 23 is new 22";
    EXPECT_EQ(w[6], 0x1F000000u) << "31 stays";
    EXPECT_EQ(w[7], 0xA5000000u) << "the top three bits are kept";
    EXPECT_EQ(w[8], 0x00000000u);
}

// Assembly for an older format is written in that format's opcode numbers, so that what the
// loader translates back is the code the assembly names.
TEST(CodeTable, assembly_for_an_older_format_loads_as_the_same_code)
{
    const std::string kAsm = std::string(R"("push.i 5\nconv.i.v\npush.d 2.5\nconv.d.v\nset.v.v gt\nbf out\n)") +
                             R"(push.i 1\npush.i 2\nadd.i.i\nneg.i\nconv.i.v\ncall.i abs 1\nret.v\nout:\nexit.i")";
    LoadedGame current = LoadBytes(BuildGame(std::string(R"({"code": [{"name": "now", "asm": )") + kAsm + "}]}"));
    ASSERT_TRUE(current.Ok()) << current.error;
    const GameCodeRecord* now = GameData_GetCodeRecord(0);
    std::vector<uint32_t> expected(now->words, now->words + now->sizeBytes / 4);
    LoadedGame older =
        LoadBytes(BuildGame(std::string(R"({"version": 14, "code": [{"name": "old", "asm": )") + kAsm + "}]}"));
    ASSERT_TRUE(older.Ok()) << older.error;
    const GameCodeRecord* old = GameData_GetCodeRecord(0);
    EXPECT_EQ(std::vector<uint32_t>(old->words, old->words + old->sizeBytes / 4), expected);
    // An opcode the older numbering lacks is refused by the tool instead of written as another.
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(MkGame_Build(R"({"version": 14, "code": [{"name": "pops", "asm": "push.i 1\npopz.i\nexit.i"}]})", &bytes,
                              &error));
    EXPECT_NE(error.find("no number before format 15"), std::string::npos) << error;
}

// A name listed in two scopes (a global and an instance variable both called "s") is assembled
// as the entry of each reference's own scope.
TEST(CodeTable, assembly_takes_a_shared_name_from_the_reference_scope)
{
    const char* kVariables = R"("variables": {"globals": 2, "instances": 1, "list": [
        {"name": "s", "scope": -5, "id": 1}, {"name": "t", "scope": -5, "id": 0}, {"name": "s", "scope": -1, "id": 0}]})";
    auto words = [&](const char* code) {
        LoadedGame game = LoadBytes(BuildGame(std::string("{") + kVariables + R"(, "code": [{"name": "c", "asm": ")" +
                                              code + R"("}]})"));
        EXPECT_TRUE(game.Ok()) << game.error;
        const GameCodeRecord* c = GameData_GetCodeRecord(0);
        return c ? std::vector<uint32_t>(c->words, c->words + c->sizeBytes / 4) : std::vector<uint32_t>{};
    };
    EXPECT_EQ(words(R"(push.d 1\npop.v.d self.s\npush.d 2\npop.v.d global.s\nexit.i)"),
              words(R"(push.d 1\npop.v.d self.#100000\npush.d 2\npop.v.d global.#100001\nexit.i)"));
}

TEST(CodeTable, instruction_running_past_the_code_fails)
{
    // The last word asks for an 8-byte operand that the code does not have.
    LoadedGame game = LoadBytes(BuildGame(R"({"code": [{"name": "cut", "words": [0, 1073741824]}]})"));
    EXPECT_FALSE(game.header);
    EXPECT_NE(game.error.find("Chunk CODE: code 0"), std::string::npos) << game.error;
}

// Three references to one function: the third is found through the distances in the first two.
// The call word is numbered 25 from format 15 on and 26 before.
const char* kFunctionChain = R"({"version": %d,
  "code": [{"name": "a", "words": [%u, 0, 0, 0, %u, 0]},
           {"name": "b", "words": [%u, 0]}],
  "functions": {"list": [{"name": "%s", "refs": [[0, 0], [0, 16], [1, 0]]}]}})";

void TestBuiltin(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Every test registers it itself: CTest runs each test in its own process.
int RegisterTestFunction()
{
    if (Function_Count() == 0) Builtins_RegisterAll();
    int id = -1;
    if (!Function_Find("gamedata_test_function", &id)) {
        Function_Add("gamedata_test_function", TestBuiltin, 0, false);
        Function_Find("gamedata_test_function", &id);
    }
    return id;
}

std::vector<uint8_t> FunctionChainGame(int version, const char* function)
{
    char json[1024];
    const uint32_t call = version >= 15 ? 0xD9040000u : 0xDA040000u;
    snprintf(json, sizeof json, kFunctionChain, version, call, call, call, function);
    return BuildGame(json);
}

TEST(References, function_chain_gets_the_function_id_in_every_operand)
{
    int id = RegisterTestFunction();
    ASSERT_GE(id, 0);
    for (int version : {14, 15}) {
        LoadedGame game = LoadBytes(FunctionChainGame(version, "gamedata_test_function"));
        ASSERT_TRUE(game.Ok()) << game.error;
        EXPECT_EQ(GameData_GetCodeRecord(0)->words[1], uint32_t(id));
        EXPECT_EQ(GameData_GetCodeRecord(0)->words[5], uint32_t(id));
        EXPECT_EQ(GameData_GetCodeRecord(1)->words[1], uint32_t(id));
        EXPECT_EQ(GameData_GetCodeRecord(0)->words[3], 0u) << "words between references are untouched";
    }
}

TEST(References, unknown_function_fails_the_load_naming_it)
{
    LoadedGame game = LoadBytes(FunctionChainGame(15, "no_such_function"));
    EXPECT_TRUE(game.header);
    EXPECT_FALSE(game.full);
    EXPECT_NE(game.error.find("Chunk FUNC: Error on load\nUnable to find function no_such_function"),
              std::string::npos)
        << game.error;
}

TEST(References, chain_leaving_the_data_fails)
{
    RegisterTestFunction();
    std::vector<uint8_t> bytes = FunctionChainGame(15, "gamedata_test_function");
    // The first operand now sends the walk far past the end.
    size_t code = FindChunk(bytes, "CODE");
    size_t record = GetWord(bytes, code + 12);
    size_t words = record + 20;
    PutWord(bytes, words + 4, 0x7FFFFF00);
    LoadedGame game = LoadBytes(bytes);
    EXPECT_FALSE(game.Ok());
    EXPECT_NE(game.error.find("Chunk FUNC"), std::string::npos) << game.error;
}

TEST(References, absurd_reference_count_fails_instead_of_looping)
{
    RegisterTestFunction();
    std::vector<uint8_t> bytes = FunctionChainGame(15, "gamedata_test_function");
    size_t func = FindChunk(bytes, "FUNC");
    PutWord(bytes, func + 12 + 4, 0x7FFFFFFF);  // the first record's reference count
    LoadedGame game = LoadBytes(bytes);
    EXPECT_FALSE(game.Ok());
    EXPECT_NE(game.error.find("references cannot fit"), std::string::npos) << game.error;
}

// Chains that come back to their own word (distance 0 once the operand holds function 0) are
// walked as often as their counts say: each count alone fits, together they cannot, or every
// record of a large chunk walks the whole data again.
TEST(References, reference_counts_adding_up_past_the_data_fail)
{
    RegisterTestFunction();
    const std::string first = Function_Entry(0)->name;
    char json[512];
    snprintf(json, sizeof json, R"({"code": [{"name": "a", "words": [%u, 0, %u, 0]}],
        "functions": {"list": [{"name": "%s", "refs": [[0, 0]]}, {"name": "%s", "refs": [[0, 8]]}]}})",
             0xD9040000u, 0xD9040000u, first.c_str(), first.c_str());
    std::vector<uint8_t> bytes = BuildGame(json);
    ASSERT_TRUE(LoadBytes(bytes).Ok()) << "as written";
    const size_t func = FindChunk(bytes, "FUNC");
    for (size_t record : {func + 12, func + 24}) PutWord(bytes, record + 4, uint32_t(bytes.size() / 8));
    LoadedGame game = LoadBytes(bytes);
    EXPECT_FALSE(game.Ok());
    EXPECT_NE(game.error.find("Chunk FUNC: " + first + ": "), std::string::npos) << game.error;
    EXPECT_NE(game.error.find("references cannot fit"), std::string::npos) << game.error;
}

// An operand a chain has rewritten holds that chain's id and no longer its distance: a second
// name listing it would take the instruction over, and walking on from it would rewrite words
// that are no references at all (here the word between the two calls).
TEST(References, a_reference_listed_by_two_names_fails)
{
    if (Function_Count() == 0) Builtins_RegisterAll();
    const std::string first = Function_Entry(8)->name, second = Function_Entry(9)->name;
    struct Case {
        const char* what;
        const char* variables;  // the VARI list
        const char* functions;  // the FUNC list: %s is the first function's name, then the second's
        const std::string& named;
    };
    const Case cases[] = {
        {"two functions name one call", "[]",
         R"([{"name": "%s", "refs": [[0, 0], [0, 16]]}, {"name": "%s", "refs": [[0, 0]]}])", second},
        {"a second chain runs on from the first's rewritten operand", "[]",
         R"([{"name": "%s", "refs": [[0, 0], [0, 16]]}, {"name": "%s", "refs": [[0, 0], [0, 16]]}])", second},
        {"a function names a variable's reference",
         R"([{"name": "gamedata_speed", "scope": -1, "id": 1, "refs": [[0, 0]]}])",
         R"([{"name": "%s", "refs": [[0, 0]]}, {"name": "%s", "refs": [[1, 0]]}])", first},
    };
    for (const Case& c : cases) {
        char functions[512], json[1536];
        snprintf(functions, sizeof functions, c.functions, first.c_str(), second.c_str());
        snprintf(json, sizeof json, R"({"code": [{"name": "a", "words": [%u, 0, 0, 0, %u, 0]}, {"name": "b", "words": [%u, 0]}],
            "variables": {"globals": 1, "instances": 0, "locals": 0, "list": %s},
            "functions": {"list": %s}})",
                 0xD9040000u, 0xD9040000u, 0xD9040000u, c.variables, functions);
        LoadedGame game = LoadBytes(BuildGame(json));
        EXPECT_FALSE(game.Ok()) << c.what;
        EXPECT_NE(game.error.find("Chunk FUNC: " + c.named + ": reference 0 is also a reference of another name"),
                  std::string::npos)
            << c.what << ": " << game.error;
    }
}

TEST(LaterAssets, empty_asset_chunks_load)
{
    // Every asset chunk has its reader now (sounds in tests/audio, shaders in tests/shaders,
    // extensions in tests/extensions): an empty one of each later kind loads.
    for (const char* tag : {"SHDR", "EXTN"}) {
        std::string empty = std::string(R"({"chunks": [{"tag": ")") + tag + R"(", "words": [0]}]})";
        LoadedGame game = LoadBytes(BuildGame(empty));
        EXPECT_TRUE(game.Ok()) << tag << ": " << game.error;
    }
}

}  // namespace

namespace {

// push.v with a variable operand; the operand's top four bits belong to the instruction.
const char* kVariableChain = R"({"version": %d,
  "code": [{"name": "a", "words": [3221553152, %u, 0, 3221553152, %u]},
           {"name": "b", "words": [3221553152, %u]}],
  "variables": {"globals": 1, "instances": 0, "locals": 4,
                "list": [{"name": "gamedata_speed", "scope": -1, "id": 1, "refs": [[0, 0], [0, 12], [1, 0]]}]}})";

TEST(References, variable_chain_gets_the_id_and_keeps_the_top_bits)
{
    for (int version : {14, 15}) {
        SCOPED_TRACE(version);
        // No array index, the target in the word; format 15 keeps four top bits, older three.
        uint32_t top = version >= 15 ? 0xB0000000u : 0xA0000000u;
        char json[1024];
        snprintf(json, sizeof json, kVariableChain, version, top, top, top);
        LoadedGame game = LoadBytes(BuildGame(json));
        ASSERT_TRUE(game.Ok()) << game.error;
        int32_t id = version >= 15 ? 100001 : Variable_FindId("gamedata_speed");
        uint32_t expected = top | (uint32_t(id) & 0x0FFFFFFFu);
        EXPECT_EQ(GameData_GetCodeRecord(0)->words[1], expected);
        EXPECT_EQ(GameData_GetCodeRecord(0)->words[4], expected);
        EXPECT_EQ(GameData_GetCodeRecord(1)->words[1], expected);
        if (version >= 15) {
            EXPECT_EQ(g_GameData.variInstances, 2) << "an instance count of 0 sizes the table for 2";
            EXPECT_NE(game.trace.find("got 1 global variables\ngot 2 instance variables\ngot 4 local variables\n"),
                      std::string::npos);
            EXPECT_EQ(Variable_FindInstanceName("gamedata_speed"), 1);
        }
    }
}

TEST(Scripts, script_table_loads_with_gaps)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"code": [{"name": "s", "words": [2634022912]}],
        "scripts": [{"name": "scr_one", "code": 0}, null, {"name": "scr_two", "code": 0}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_EQ(Script_Count(), 3);
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_EQ(Script_Find("scr_two"), 2);
}

}  // namespace

namespace {

TEST(References, variable_counts_beyond_the_data_fail_instead_of_allocating)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"variables": {"globals": 2000000000, "instances": 1, "list": []}})"));
    EXPECT_FALSE(game.header);
    EXPECT_NE(game.error.find("Chunk VARI: variable counts 2000000000"), std::string::npos) << game.error;
}

}  // namespace

namespace {

TEST(Assembly, event_code_given_as_assembly_is_assembled_into_the_code_table)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"strings": ["first"],
      "variables": {"globals": 0, "instances": 1, "locals": 0, "list": [{"name": "gamedata_x", "scope": -1, "id": 0}]},
      "objects": [{"name": "o", "events": [{"type": 3, "number": 0,
        "asm": "push.d 2.5\npop.v.d self.gamedata_x\npush.s \"hi\"\npopz.s\ncall.i random 0\npopz.v\n"}]}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    ASSERT_EQ(g_GameData.strings.size(), 2u);
    EXPECT_STREQ(GameData_GetString(1), "hi");
    const GameCodeRecord* code = GameData_GetCodeRecord(0);
    ASSERT_NE(code, nullptr);
    EXPECT_STREQ(code->name, "gml_Object_o_3_0");
    ASSERT_EQ(code->sizeBytes, 44u);
    EXPECT_EQ(code->words[4] & 0x0FFFFFFFu, 100000u) << "the variable's id";
    EXPECT_EQ(code->words[6], 1u) << "the string's index";
    int random = -1;
    ASSERT_TRUE(Function_Find("random", &random));
    EXPECT_EQ(code->words[9], uint32_t(random));
    EXPECT_EQ(Object_Get(0)->GetEvent(EVENT_STEP, 0)->codeIndex, 0);
}

}  // namespace

namespace {

// Code from a file is checked before anything runs it: a body that would take more from the
// VM stack than it pushed, or leave a with-statement it never entered, fails the load.
TEST(CodeCheck, unbalanced_code_fails_the_load_naming_code_and_offset)
{
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {R"([{"name": "gml_ok", "asm": "push.i 1\npopz.i\nexit.i"},
             {"name": "gml_bad", "asm": "push.i 1\npopz.v\nexit.i"}])",
         "code 1 (gml_bad): offset 8: stack underflow: needs 16 bytes, 4 on the stack"},
        {R"([{"name": "gml_with", "asm": "push.i 1\npopz.i\npopenv exit\nexit.i"}])",
         "code 0 (gml_with): offset 12: popenv without a matching pushenv"},
        // A function declared inside a script starts at its own offset with an empty stack.
        {R"([{"name": "gml_script", "asm": "b skip\npopz.v\nexit.i\nskip:\nexit.i"},
             {"name": "gml_function", "asm": "b skip\npopz.v\nexit.i\nskip:\nexit.i", "code_offset": 4}])",
         "code 1 (gml_function): offset 4: stack underflow"},
        {R"([{"name": "gml_split", "asm": "push.d 1\nexit.i", "code_offset": 4}])",
         "code 0 (gml_split): offset 4: the code starts where no instruction starts"},
    };
    for (const Case& c : cases) {
        LoadedGame game = LoadBytes(BuildGame(std::string(R"({"code": )") + c.code + "}"));
        EXPECT_TRUE(game.header);
        EXPECT_FALSE(game.full) << c.code;
        EXPECT_NE(game.error.find(std::string("Error on load\nbad code: ") + c.error), std::string::npos) << game.error;
        // The failure names the code chunk, not the chunk that happened to be read last.
        EXPECT_EQ(game.error.rfind("Chunk CODE: Error on load\n", 0), 0u) << game.error;
        EXPECT_NE(game.trace.find(c.error), std::string::npos) << "the reason reaches the console";
    }
    // Older formats run the same machine after their opcodes are translated: old 31 with type
    // .v discards a value that was never pushed.
    LoadedGame old = LoadBytes(BuildGame(R"({"version": 14, "code": [{"name": "gml_old", "words": [520421376]}]})"));
    EXPECT_FALSE(old.full);
    EXPECT_NE(old.error.find("bad code: code 0 (gml_old): offset 0: stack underflow"), std::string::npos) << old.error;
    EXPECT_EQ(old.error.rfind("Chunk CODE: ", 0), 0u) << old.error;
    LoadedGame good = LoadBytes(BuildGame(R"({"code": [
        {"name": "gml_script", "asm": "b skip\npush.i 1\nconv.i.v\nret.v\nskip:\nexit.i"},
        {"name": "gml_function", "asm": "b skip\npush.i 1\nconv.i.v\nret.v\nskip:\nexit.i", "code_offset": 4}]})"));
    EXPECT_TRUE(good.Ok()) << good.error;
}

}  // namespace
