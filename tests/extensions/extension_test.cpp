// Extension packages from mkgame's EXTN records: reading, lookup, dispatch by kind, "Zelto",
// corrupt chunks, and whole runs with the test library beside the game file (initialisation,
// a call's value, finalisation, the missing-function error, a script that wins over a
// function of the same name).
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "core/builtins.h"
#include "files/files_fixture.h"
#include "services/extension.h"
#include "services/external.h"
#include "support/rungame_process.h"
#include "world/game_data_reader.h"

namespace {

namespace fs = std::filesystem;
// The tests copy this built library beside a game instead of loading it from here, so the load
// goes through the engine's own search of the game's folder.
const std::string kFixture = std::string(ENGINE_BINARY_DIR) + "/fakes/extlib/fixture.so";

// The EXTN chunk of a game built from `json`, read into the package table.
bool LoadExtensions(const std::string& json, std::vector<uint8_t>* bytes, std::string* error)
{
    std::string buildError;
    if (!MkGame_Build(json, bytes, &buildError)) {
        *error = buildError;
        return false;
    }
    // The reader spans the whole game file and not only the chunk, because the records inside EXTN
    // point to one another by file offset.
    GameDataReader r(bytes->data(), bytes->size());
    r.SetChunk("EXTN");
    // The walk starts after the 8 bytes that open the file. Each chunk is a 4-byte tag, a 4-byte
    // length and then its body, so a chunk at 8 with a body of 20 bytes puts the next one at 36.
    // The condition keeps the tag and the length inside the data before either is read.
    for (size_t at = 8; at + 8 <= bytes->size();) {
        uint32_t length = r.U32(at + 4);
        if (memcmp(bytes->data() + at, "EXTN", 4) == 0) {
            bool ok = Extension_Load(r, at + 8, length);
            *error = r.Error();
            // The reader's error is handed over on success too, so a caller must judge by the
            // returned value and not by whether the text is empty.
            return ok;
        }
        at += 8 + length;
    }
    *error = "no EXTN chunk";
    return false;
}

// Two null entries, a gap in the ids (6 and 7) and a second "ext_add" are here on purpose.
// Argument kind 1 is a text and 2 a real. "many" lists fifteen reals and then three texts, so its
// slots 15, 16 and 17 are all written as 1.
const char* kPackages = R"({"extensions": [
  {"name": "Tools", "second": "s", "third": "t", "files": [
    {"file": "fixture.so", "kind": 1, "init": "fx_init", "final": "fx_final", "functions": [
      {"name": "ext_add", "id": 3, "external": "fx_add", "args": [2, 2]},
      {"name": "ext_hello", "id": 4, "external": "fx_hello", "result": 1, "args": []},
      {"name": "ext_upper", "id": 5, "external": "fx_upper1", "result": 1, "args": [1]}]},
    {"file": "answers.js", "kind": 4, "functions": [{"name": "ext_js", "id": 8, "args": [2]}]},
    null]},
  null,
  {"name": "Zelto", "files": [{"file": "fixture.so", "kind": 1, "functions": [
      {"name": "zelto_hidden", "id": 9, "external": "fx_answer", "args": []}]}]},
  {"name": "zelto", "files": [{"file": "fixture.so", "kind": 1, "functions": [
      {"name": "ext_add", "id": 10, "external": "fx_answer", "args": []},
      {"name": "lower_zelto", "id": 11, "external": "fx_answer", "args": []},
      {"name": "many", "id": 12, "external": "fx_answer",
       "args": [2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1]}]}]}]})";

// The package table and the library records are process-wide, so they are emptied both before and
// after each test; otherwise ids bound by one test would still answer in the next.
struct Extensions : FileTree {
    void SetUp() override
    {
        // The base set-up has to come first: it provides the `bundle` folder that the library is
        // copied into below.
        FileTree::SetUp();
        External_Reset();
        Extension_Clear();
        fs::copy_file(kFixture, bundle + "/fixture.so");
    }
    void TearDown() override
    {
        Extension_Clear();
        External_Reset();
        FileTree::TearDown();
    }
};

// Reads the table as loaded, before any preparing, so the "Zelto" package still counts among the
// four entries.
TEST_F(Extensions, packages_files_and_functions_are_read_in_order)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(LoadExtensions(kPackages, &bytes, &error)) << error;
    const auto& packages = Extension_Packages();
    ASSERT_EQ(packages.size(), 4u);
    // A null package keeps its place as a null pointer, so the later packages stay at the
    // positions the file gave them.
    EXPECT_EQ(packages[1], nullptr);
    const CExtensionPackage& tools = *packages[0];
    EXPECT_EQ(tools.name, "Tools");
    EXPECT_EQ(tools.second, "s");
    EXPECT_EQ(tools.third, "t");
    ASSERT_EQ(tools.files.size(), 3u);
    EXPECT_EQ(tools.files[0]->initName, "fx_init");
    EXPECT_EQ(tools.files[0]->finalName, "fx_final");
    EXPECT_EQ(tools.files[1]->kind, 4);
    // A null file entry differs from a null package: the record exists and can be followed, but it
    // has no file name.
    EXPECT_FALSE(tools.files[2]->fileName.has_value());
    const CExtensionFunction& upper = *tools.files[0]->functions[2];
    EXPECT_EQ(upper.externalName, "fx_upper1");
    EXPECT_EQ(upper.resultKind, 1);
    EXPECT_EQ(upper.argCount, 1);
    EXPECT_EQ(upper.ArgKind(0), 1);
    const CExtensionFunction& many = *packages[3]->files[0]->functions[2];
    // The full count of 18 is kept at loading even though no such call can be bound; the refusal
    // shows only after Extension_Prepare.
    EXPECT_EQ(many.argCount, 18);
    EXPECT_EQ(many.ArgKind(15), 1);
    EXPECT_EQ(many.ArgKind(16), 2) << "slot 16 always reads as real";
}

// Covers the step from table to callable ids: Extension_Prepare has to run after the load and
// before any lookup or call, since it is what drops packages and binds functions.
TEST_F(Extensions, prepare_binds_by_kind_and_drops_the_zelto_package)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(LoadExtensions(kPackages, &bytes, &error)) << error;
    ASSERT_TRUE(Extension_Prepare());
    // The dropped package leaves a null in slot 2, so code that walks the table must expect nulls
    // after preparing as well.
    EXPECT_EQ(Extension_Packages()[2], nullptr);
    struct Lookup {
        const char* name;
        int id;
    } lookups[] = {{"ext_add", 3}, {"ext_hello", 4}, {"ext_js", 8}, {"zelto_hidden", -1}, {"lower_zelto", 11},
                   {"EXT_ADD", -1}, {"nothing", -1}};
    // "ext_add" is declared with id 3 and again with id 10, and the earlier package wins. Names
    // match by exact case, so "EXT_ADD" finds nothing, and the package called "zelto" survives
    // where "Zelto" does not.
    for (const auto& l : lookups) EXPECT_EQ(Extension_FindFunction(l.name), l.id) << l.name;
    int found = -1;
    ASSERT_TRUE(Function_Find("ext_hello", &found));
    // Compiled code sees an extension function as 500000 plus its id, so id 4 becomes 500004.
    EXPECT_EQ(found, 500004);

    RValue args[2] = {Value_Real(2), Value_Real(40)};
    RValue result = Value_Real(0);
    EXPECT_TRUE(Extension_CallFunction(3, 2, args, result));
    EXPECT_EQ(result.real, 42);
    EXPECT_TRUE(Extension_CallFunction(4, 0, nullptr, result));
    EXPECT_STREQ(Value_GetCString(result), "hello");
    // Kind 4 leaves the caller's value; an unused id in range gives real 0; beyond the range false.
    Value_SetReal(result, 9);
    EXPECT_TRUE(Extension_CallFunction(8, 1, args, result));
    EXPECT_EQ(result.real, 9);
    // Id 6 falls in the gap between 5 and 8. The call still reports true, and the 9 set above is
    // what the result holds.
    EXPECT_TRUE(Extension_CallFunction(6, 0, nullptr, result));
    EXPECT_EQ(result.real, 9);
    Value_SetReal(result, 0);
    // The highest id in the table is 12, so 13 is the first one past the end.
    EXPECT_FALSE(Extension_CallFunction(13, 0, nullptr, result));
    EXPECT_FALSE(Extension_CallFunction(-1, 0, nullptr, result));
    int32_t kind, index;
    Extension_IdInfo(12, &kind, &index);
    EXPECT_EQ(index, -1) << "18 arguments cannot be bound";
    Value_Release(result);
}

// Even with no functions id 0 counts as in range and answers kind 0, while id 1 is already outside
// and answers -1. Having nothing to initialise or finalise is a success.
TEST_F(Extensions, an_empty_chunk_binds_nothing)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(LoadExtensions(R"({"extensions": []})", &bytes, &error)) << error;
    ASSERT_TRUE(Extension_Prepare());
    int32_t kind, index;
    Extension_IdInfo(0, &kind, &index);
    EXPECT_EQ(kind, 0);
    Extension_IdInfo(1, &kind, &index);
    EXPECT_EQ(kind, -1);
    EXPECT_TRUE(Extension_CallInitFunctions());
    EXPECT_TRUE(Extension_CallFinalFunctions());
}

TEST_F(Extensions, corrupt_chunks_fail_naming_the_problem)
{
    // The words are the package count followed by one file offset for each package. [3, 0]
    // promises three offsets and holds one; 99999999 points beyond the file; id 1048576 is one
    // more than the largest allowed.
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"chunks": [{"tag": "EXTN", "words": [3, 0]}]})", "run past the end"},
        {R"({"chunks": [{"tag": "EXTN", "words": [1, 99999999]}]})", "outside"},
        {R"({"extensions": [{"name": "p", "files": [{"file": "f", "functions": [{"name": "big", "id": 1048576}]}]}]})",
         "above 1048575"},
        {R"({"chunks": [{"tag": "EXTN", "words": [1, 0]}]})", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        bool ok = LoadExtensions(c.json, &bytes, &error);
        // A null message marks the case that must load: offset 0 stands for an absent package, as
        // a null entry does in the JSON.
        if (!c.message) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.json;
        EXPECT_NE(error.find("EXTN"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A failed load leaves the table empty, so no half-read package can be looked up later.
        EXPECT_TRUE(Extension_Packages().empty());
    }
}

// An EXTN chunk of raw words whose lists all name one record: `files` file offsets naming one
// file record, which names one function record `functions` times; the function's name is a
// text of `nameLength` letters. The data is only a few kilobytes whatever the repeat counts.
std::vector<uint8_t> SharedRecords(uint32_t files, uint32_t functions, size_t nameLength)
{
    // Eight zero bytes take the place of the file's opening, so the offsets below are real file
    // offsets and the body starts at 8 as in a game file.
    std::vector<uint8_t> bytes(8, 0);
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    };
    // Each offset is the previous record's start plus its size: four words and the file list for
    // the package, five words and the function list for the file, six words for the function. With
    // one file and one function they come to 16, 36, 60 and 84. A word added to a record below has
    // to be added here too.
    const uint32_t body = 8, package = body + 8, file = package + 16 + 4 * files, function = file + 20 + 4 * functions,
                   name = function + 24;
    word(1), word(package);
    word(0), word(0), word(0), word(files);
    for (uint32_t j = 0; j < files; ++j) word(file);
    word(0), word(0), word(0), word(1), word(functions);
    for (uint32_t k = 0; k < functions; ++k) word(function);
    word(name), word(1), word(0), word(2), word(0), word(0);
    bytes.insert(bytes.end(), nameLength, 'n');
    // The function record points straight at the first letter of the name, and this zero byte is
    // what ends it.
    bytes.push_back(0);
    return bytes;
}

TEST_F(Extensions, lists_that_repeat_one_record_cannot_outgrow_the_game_data)
{
    // The first case would copy about 4 MB of names out of 8177 bytes; the second would make
    // 160000 function records out of 3278 bytes. Neither list runs outside the data, so only a
    // limit on the total can refuse them.
    const struct {
        uint32_t files, functions;
        size_t nameLength;
    } cases[] = {
        {1, 1000, 4096},   // one long name copied for every entry of the function list
        {400, 400, 1},     // every file entry copies the whole function list again
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = SharedRecords(c.files, c.functions, c.nameLength);
        GameDataReader r(bytes.data(), bytes.size());
        r.SetChunk("EXTN");
        EXPECT_FALSE(Extension_Load(r, 8, bytes.size() - 8)) << c.files << " x " << c.functions;
        EXPECT_NE(r.Error().find("outgrow"), std::string::npos) << r.Error();
        EXPECT_TRUE(Extension_Packages().empty());
    }
    // Named once each, the same records load.
    std::vector<uint8_t> bytes = SharedRecords(1, 1, 4096);
    GameDataReader r(bytes.data(), bytes.size());
    ASSERT_TRUE(Extension_Load(r, 8, bytes.size() - 8)) << r.Error();
    // The long name alone is no reason to refuse: the limit concerns repetition, and 4096 letters
    // named once stay within the data's size.
    EXPECT_EQ(Extension_Packages()[0]->files[0]->functions[0]->name->size(), 4096u);
}

// ---- whole runs ----

// A game whose only instance calls the extension function ext_add(20, 22) in its create event,
// shows the value and ends the game (the end of the game runs the finalisation functions).
std::string RunGame(const std::string& init, const std::string& scripts = "[]", const std::string& code = "")
{
    // The code pushes 22 before 20 because the last value pushed is the first argument, hence "add
    // 20 22" in the log. The reference [0, 32] is the call's place in code entry 0: two pushes of
    // 12 bytes and two conversions of 4 come before it. The package asks for fixture.dll while the
    // folder holds fixture.so. `code` is spliced in after the first code entry, so it has to begin
    // with a comma.
    return R"({"header": {"name": "ExtRun"},
      "extensions": [{"name": "Tools", "files": [{"file": "fixture.dll", "kind": 1, "init": ")" + init +
           R"(", "final": "fx_final", "functions": [
        {"name": "ext_add", "id": 0, "external": "fx_add", "args": [2, 2]},
        {"name": "fx_init", "id": 1, "external": "fx_init", "args": []},
        {"name": "fx_final", "id": 2, "external": "fx_final", "args": []}]}]}],
      "code": [{"name": "gml_Object_caller_Create_0", "asm": "push.d 22\nconv.d.v\npush.d 20\nconv.d.v\ncall.i 500000 2\ncall.i show_debug_message 1\npopz.v\ncall.i game_end 0\npopz.v\n"})" +
           code + R"(],
      "functions": {"list": [{"name": "ext_add", "refs": [[0, 32]]}]},
      "scripts": )" + scripts + R"(,
      "objects": [{"name": "caller", "events": [{"type": 0, "number": 0, "code": 0}]}],
      "rooms": [{"name": "only", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})";
}

struct ExtensionRuns : RunGameFolder {
    std::string log;
    RunOutcome Run(const std::string& json)
    {
        Write(json);
        fs::copy_file(kFixture, dir / "fixture.so");
        log = (dir / "calls.log").string();
        // The game runs as a separate process, so the test cannot ask the library what it
        // received; the environment variable names a file where the library writes its calls.
        return RunGame_InFolder(dir, "-headless -game fixture.win", "EXT_FIXTURE_LOG='" + log + "'");
    }
    // A log that was never written reads as an empty text, so a test that expects a call to be
    // absent also passes when the library did nothing at all.
    std::string Log()
    {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(ExtensionRuns, init_at_the_start_a_call_value_and_final_at_the_end)
{
    RunOutcome r = Run(RunGame("fx_init"));
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole log is compared, so a second initialisation or a finalisation before the call
    // would fail here as well.
    EXPECT_EQ(Log(), "init\nadd 20 22\nfinal\n") << r.err;
    EXPECT_NE(r.err.find("\n42\n"), std::string::npos) << r.err;
}

TEST_F(ExtensionRuns, a_missing_initialisation_function_is_fatal)
{
    RunOutcome r = Run(RunGame("no_such_init"));
    EXPECT_NE(r.err.find("Could not locate initialization function no_such_init"), std::string::npos) << r.err;
    EXPECT_EQ(Log().find("add"), std::string::npos) << "the game must not start";
}

TEST_F(ExtensionRuns, a_script_of_the_initialisation_name_runs_instead_of_the_function)
{
    // The leading comma makes this the second code entry, number 1, which the script list passed
    // to RunGame refers to.
    std::string code = R"(, {"name": "gml_Script_fx_init", "asm": "push.s \"script init ran\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n"})";
    RunOutcome r = Run(RunGame("fx_init", R"([{"name": "fx_init", "code": 1}])", code));
    EXPECT_NE(r.err.find("script init ran"), std::string::npos) << r.err;
    EXPECT_EQ(Log().find("init"), std::string::npos) << Log();
    // The call still reaches the library, which shows that the script replaced only the
    // initialisation and not the loading of the file.
    EXPECT_NE(Log().find("add 20 22"), std::string::npos) << Log();
}

TEST_F(ExtensionRuns, a_corrupt_chunk_fails_the_load_naming_it)
{
    Write(R"({"chunks": [{"tag": "EXTN", "words": [2, 4000000]}], "rooms": [{"name": "only"}]})");
    RunOutcome r = RunGame_InFolder(dir, "-headless -game fixture.win");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("EXTN"), std::string::npos) << r.err;
}

}  // namespace
