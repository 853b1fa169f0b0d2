/*
 * Loads script tables from small hand-built images, binds the scripts to their code and runs them,
 * with code that comes from the image, from native functions or as source text. A test that needs
 * code sets the code source first, then loads, prepares and executes. Scripts and code source are
 * global, so the fixture clears them after each test. A call takes over its arguments, which the
 * tests observe by holding an extra reference to a string and reading its count afterwards.
 */
#include <gtest/gtest.h>
#include "core/builtins.h"
#include "core/code.h"
#include "core/memory.h"
#include "core/scripts.h"
#include "core/variable_list.h"
#include "image_builder.h"
#include "world/instance.h"

namespace {

struct ScriptFixture : ::testing::Test {
    ImageBuilder image;
    std::vector<uint32_t> codeEntries{1};   // one (unused) code entry: bytecode mode

    void TearDown() override
    {
        Script_Clear();
        Script_SetCompiledScripts(nullptr, 0);
        // The source may point into image and codeEntries, which die with the fixture, so an empty
        // one replaces it.
        Code_SetSource(CodeSource{});
    }
    // Bytecode mode over the image, with the first entryCount code entries published.
    void BytecodeMode(int32_t entryCount = 0)
    {
        CodeSource source;
        // These are plain pointers into the two vectors, so call this once both are complete; a
        // later append could move their storage.
        source.data = image.bytes.data();
        source.size = image.bytes.size();
        source.entryOffsets = codeEntries.data();
        source.entryCount = entryCount;
        source.formatVersion = 15;
        Code_SetSource(source);
    }
    // An SCPT body whose records are {name, code index}; a null name leaves the slot empty.
    uint32_t Chunk(const std::vector<const char*>& names)
    {
        // Texts and records are written before the body because the body holds their offsets: a
        // count, then one word for each record, with 0 for an empty slot. Four names give a body
        // of 4 + 4 * 4 = 20 bytes.
        std::vector<uint32_t> records;
        for (size_t i = 0; i < names.size(); ++i) {
            if (!names[i]) { records.push_back(0); continue; }
            uint32_t name = image.Text(names[i]);
            records.push_back(image.Word(name));
            // This second field must directly follow the name word. The code index is the position
            // in the list, so holes use up a number too.
            image.Word(uint32_t(i));
        }
        uint32_t body = image.Word(uint32_t(names.size()));
        for (uint32_t r : records) image.Word(r);
        return body;
    }
};

TEST_F(ScriptFixture, empty_records_leave_holes_that_lookups_skip)
{
    uint32_t body = Chunk({"scr_a", nullptr, "scr_b", "scr_a"});
    BytecodeMode();
    // The body is the last thing written, so its size is the distance to the end of the image.
    ASSERT_TRUE(Script_Load(image.bytes.data(), image.bytes.size(), body, image.Here() - body));
    EXPECT_EQ(Script_Count(), 4);
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_STREQ(Script_GetName(2), "scr_b");
    // An index past the end answers just like a hole.
    EXPECT_STREQ(Script_GetName(9), "<undefined>");
    EXPECT_EQ(Script_Find("scr_b"), 2);
    EXPECT_EQ(Script_Find("scr_a"), 0);   // the lower of two
    EXPECT_EQ(Script_Find("SCR_B"), -1);
    EXPECT_EQ(Script_Get(2)->codeIndex, 2);
    EXPECT_TRUE(Script_Prepare());
    ASSERT_NE(Script_Get(2)->GetCode(), nullptr);
    int id = -1;
    EXPECT_TRUE(Function_Find("scr_b", &id));
    // The function id is the script's index added to SCRIPT_ID_BASE, so the hole at 1 still
    // counts.
    EXPECT_EQ(id, SCRIPT_ID_BASE + 2);
}

TEST_F(ScriptFixture, chunks_that_do_not_hold_together_are_refused)
{
    uint32_t body = Chunk({"a"});
    BytecodeMode();
    // 1000 records would need 4 + 4000 bytes, but this body has 8.
    image.Patch(body, 1000);   // more records than the chunk holds
    EXPECT_FALSE(Script_Load(image.bytes.data(), image.bytes.size(), body, image.Here() - body));
    EXPECT_EQ(Script_Count(), 0);
    // The count is put right again, so that only the bad record offset can cause the second
    // refusal.
    image.Patch(body, 1);
    image.Patch(body + 4, 0xFFFFFF00);   // a record outside the image
    EXPECT_FALSE(Script_Load(image.bytes.data(), image.bytes.size(), body, image.Here() - body));
    EXPECT_EQ(Script_Count(), 0);
}

TEST_F(ScriptFixture, text_mode_keeps_a_copy_of_the_source)
{
    uint32_t source = image.Text("return 1;");
    uint32_t name = image.Text("old_script");
    uint32_t record = image.Word(name);
    // In text mode the second word of a record is the offset of the source text, not a code index.
    image.Word(source);
    uint32_t body = image.Word(1);
    image.Word(record);
    ASSERT_TRUE(Script_Load(image.bytes.data(), image.bytes.size(), body, 8));
    char* text = Script_Get(0)->GetText();
    EXPECT_STREQ(text, "return 1;");
    // GetText hands its caller a block to be freed with MemFree.
    MemFree(text);
    EXPECT_FALSE(Script_Prepare());   // no code table to bind to
}

// Returns the id it is given as a plain real, so the test can read which script a property refers
// to.
void ScriptRef(RValue& result, CInstance*, CInstance*, int, RValue* args) { result = Value_Real(args[0].real); }

TEST_F(ScriptFixture, with_the_object_model_scripts_without_an_at_sign_become_global_properties)
{
    // Loading publishes the scripts, so this function, the flag and the global object must all be
    // in place before Script_Load.
    Function_Add("@@script_ref@@", ScriptRef, 1, false);
    g_ObjectModelOn = true;
    g_GlobalObject = ZLObject_New(0, VALUE_UNSET);
    uint32_t body = Chunk({"scr_a", "scr@b"});
    BytecodeMode();
    ASSERT_TRUE(Script_Load(image.bytes.data(), image.bytes.size(), body, image.Here() - body));
    ASSERT_NE(g_GlobalObject->vars, nullptr);
    VariableListNode* published = g_GlobalObject->vars->FindByName("scr_a");
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->value.real, SCRIPT_ID_BASE + 0);
    EXPECT_EQ(g_GlobalObject->vars->FindByName("scr@b"), nullptr);
    // The fixture does not restore these globals, so the test undoes its own setup.
    ZLObject_Release(g_GlobalObject);
    g_GlobalObject = nullptr;
    g_ObjectModelOn = false;
    Function_FreeAll();
}

RValue* s_seenArgs = nullptr;
int s_seenCount = -1;
double s_firstArg = 0;
void NativeScript(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    s_seenArgs = g_ScriptArgs;
    s_seenCount = g_ScriptArgCount;
    s_firstArg = argc > 0 ? args[0]->real : -1;
    // Drops whatever the result held before it is overwritten.
    Value_Release(result);
    result = Value_Real(argc * 10);
}

TEST_F(ScriptFixture, a_native_script_gets_the_arguments_and_consumes_them)
{
    // The cast only makes the function fit the table's type; it has to be called with its real
    // signature. The tables are static because TearDown detaches them only after the test's locals
    // are gone.
    static LinkCodeEntry codeTable[] = {{"gml_Script_native", reinterpret_cast<NativeEventFn>(reinterpret_cast<void (*)()>(NativeScript))}};
    static LinkScriptEntry scripts[] = {{"native", 0, 0}};
    CodeSource source;
    source.compiled = codeTable;
    source.compiledCount = 1;
    Code_SetSource(source);
    Script_SetCompiledScripts(scripts, 1);
    // An empty chunk is just a zero count, 4 bytes long; the script comes from the compiled table
    // instead.
    uint32_t body = Chunk({});
    ASSERT_TRUE(Script_Load(image.bytes.data(), image.bytes.size(), body, 4));
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Script_Find("native"), 0);

    RValue args[2];
    args[0] = Value_Real(4.5);
    args[1] = Value_Undefined();
    Value_SetString(args[1], "held");
    RefCountedString* record = args[1].str;
    ++record->refCount;   // our own reference, to watch the call drop its one
    RValue* outerArgs = g_ScriptArgs;
    RValue result = Value_Undefined();
    EXPECT_TRUE(Script_Execute(0, nullptr, nullptr, 2, &result, args));
    EXPECT_EQ(result.real, 20);
    // The script sees the caller's own array, not a copy.
    EXPECT_EQ(s_seenArgs, args);
    EXPECT_EQ(s_seenCount, 2);
    EXPECT_EQ(s_firstArg, 4.5);
    EXPECT_EQ(record->refCount, 1);
    // The consumed argument is left undefined, so the caller no longer refers to the string it
    // gave up.
    EXPECT_EQ(Value_Kind(args[1]), uint32_t(VALUE_UNDEFINED));
    // The argument globals are put back after the call, which a script calling another script
    // relies on.
    EXPECT_EQ(g_ScriptArgs, outerArgs);
    String_Release(record);
}

TEST_F(ScriptFixture, a_script_without_instructions_returns_at_once_yet_consumes_its_arguments)
{
    codeEntries.clear();
    uint32_t name = image.Text("empty");
    uint32_t entry = image.Word(name);
    // These fields must follow the name word without a gap, since the code entry is found by the
    // offset of that word.
    image.Word(0); image.Half(0); image.Half(0); image.Word(8); image.Word(0);
    codeEntries.push_back(entry);
    uint32_t body = Chunk({"scr_empty"});
    BytecodeMode(1);
    ASSERT_TRUE(Script_Load(image.bytes.data(), image.bytes.size(), body, image.Here() - body));
    ASSERT_TRUE(Script_Prepare());
    RValue arg = Value_Undefined();
    Value_SetString(arg, "x");
    RefCountedString* record = arg.str;
    ++record->refCount;
    RValue result = Value_Real(77);
    EXPECT_TRUE(Script_Execute(0, nullptr, nullptr, 1, &result, &arg));
    // With nothing to run, the result keeps the value it had before the call.
    EXPECT_EQ(result.real, 77);
    EXPECT_EQ(record->refCount, 1);
    // A missing script answers false, and still takes the arguments.
    arg.str = record;
    arg.flags = 0;
    arg.kind = VALUE_STRING;
    // The first call used up the reference held by arg, so the value is rebuilt around the same
    // record and the count raised to 2 to cover it.
    ++record->refCount;
    EXPECT_FALSE(Script_Execute(5, nullptr, nullptr, 1, &result, &arg));
    EXPECT_EQ(record->refCount, 1);
    String_Release(record);
}

}  // namespace
