/*
 * Builds small code images in memory, registers them as the code source and checks what CCode
 * objects read from them, how they run, and how the global list and the code table keep track of
 * them. A test adds its records, calls Publish, and then creates codes by their index in the entry
 * list. The source holds plain pointers into the fixture's vectors, so nothing may be appended to
 * these between Publish and the last use of a code. Source, table, list and command line flags are
 * shared by the whole process.
 */
#include <gtest/gtest.h>
#include <vector>
#include "core/code.h"
#include "core/value.h"
#include "image_builder.h"
#include "world/command_line.h"
#include "world/instance.h"

namespace {

struct CodeFixture : ::testing::Test {
    ImageBuilder image;
    // Byte offsets of the records in the image; the place in this list is the code's index.
    std::vector<uint32_t> entries;
    uint32_t lastWordsAt = 0;

    // Runs while the fixture's image still exists, so the table and the source let go of it before
    // its bytes are freed. The execution flag is set back because one test turns it off.
    void TearDown() override
    {
        Code_FreeTable();
        Code_SetSource(CodeSource{});
        g_CommandLine.newExecution = true;
    }

    // A format-15 CODE record: name, length, locals, args, relative start, code offset.
    uint32_t AddRecord15(const char* name, const std::vector<uint32_t>& words, uint16_t locals, uint16_t args)
    {
        uint32_t nameAt = image.Text(name);
        // The words are laid down before their record, so the relative start stored below is
        // negative.
        uint32_t wordsAt = lastWordsAt = image.Here();
        for (uint32_t w : words) image.Word(w);
        uint32_t entry = image.Word(nameAt);
        image.Word(uint32_t(words.size() * 4));
        image.Half(locals);
        image.Half(args);
        // The distance counts from this field itself, which sits 12 bytes into the record, behind
        // the name, the length and the two halves. With two words at 24 the record is at 32 and
        // the field at 44, so 24 - 44 = -20 is stored.
        image.Word(uint32_t(int32_t(wordsAt) - int32_t(entry + 12)));
        image.Word(7);
        entries.push_back(entry);
        return entry;
    }
    void Publish(int version)
    {
        CodeSource source;
        source.data = image.bytes.data();
        source.size = image.bytes.size();
        source.entryOffsets = entries.data();
        source.entryCount = int32_t(entries.size());
        source.formatVersion = version;
        Code_SetSource(source);
    }
};

TEST_F(CodeFixture, record_of_format_15_gives_name_counts_and_words_in_place)
{
    AddRecord15("gml_Object_a_Create_0", {0xAAAA0001, 0xBBBB0002}, 3, 2);
    Publish(15);
    CCode code(0, true);
    EXPECT_STREQ(code.name, "gml_Object_a_Create_0");
    EXPECT_EQ(code.kind, CODE_KIND_RUN_FLAGGED);
    EXPECT_EQ(code.localsCount, 3);
    EXPECT_EQ(code.argCount, 2);
    EXPECT_EQ(code.codeOffset, 7);
    ASSERT_NE(code.words, nullptr);
    // The size is in bytes: two words of four.
    EXPECT_EQ(code.words->size, 8);
    EXPECT_EQ(code.words->words[0], 0xAAAA0001u);
    EXPECT_EQ(code.words->words[1], 0xBBBB0002u);
    // The words are the game data's own bytes (patched there by the loader), not a copy.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(code.words->words) - image.bytes.data(), lastWordsAt);
    EXPECT_STREQ(code.sourceText, "");
}

TEST_F(CodeFixture, debug_tables_give_source_text_and_line_data)
{
    AddRecord15("a", {1}, 0, 0);
    AddRecord15("b", {2}, 0, 0);
    ImageBuilder debug;
    uint32_t text = debug.Text("x = 1;");
    uint32_t sourceRecord = debug.Word(text);
    // The first word says how many words follow: 2, then the values 0 and 3. That is why the line
    // data below has a size of 8 bytes.
    uint32_t lineRecord = debug.Word(2);
    debug.Word(0);
    debug.Word(3);
    uint32_t badLines = debug.Word(0x10000);   // more words than the file holds
    // Entry 1 is broken in both tables: its source offset lies far outside the debug data, and its
    // line record claims 0x10000 words.
    std::vector<uint32_t> sources{sourceRecord, 0xFFFF0}, lines{lineRecord, badLines};
    Publish(15);
    CodeSource source = Code_GetSource();
    source.debugData = debug.bytes.data();
    source.debugSize = debug.bytes.size();
    source.debugSourceTable = sources.data();
    source.debugLineTable = lines.data();
    source.debugCount = 2;
    Code_SetSource(source);
    CCode a(0, false), b(1, false);
    EXPECT_STREQ(a.sourceText, "x = 1;");
    EXPECT_EQ(a.debugText, a.sourceText);
    ASSERT_NE(a.lineData, nullptr);
    EXPECT_EQ(a.lineData->size, 8);
    EXPECT_EQ(a.lineData->words[1], 3u);
    EXPECT_STREQ(b.sourceText, "");
    EXPECT_EQ(b.lineData, nullptr);
    // Broken debug entries cost the code its source text and line data but not its words.
    ASSERT_NE(b.words, nullptr);
}

TEST_F(CodeFixture, record_of_old_format_has_its_words_after_the_length)
{
    // A format-14 record is name, length and then the words themselves. It has no fields for
    // locals or arguments, so the count of locals reads 0.
    uint32_t nameAt = image.Text("old");
    uint32_t entry = image.Word(nameAt);
    image.Word(4);
    image.Word(0x12345678);
    entries.push_back(entry);
    Publish(14);
    CCode code(0, false);
    EXPECT_EQ(code.kind, CODE_KIND_RUN);
    ASSERT_NE(code.words, nullptr);
    EXPECT_EQ(code.words->words[0], 0x12345678u);
    EXPECT_EQ(code.localsCount, 0);
}

TEST_F(CodeFixture, records_pointing_outside_the_image_give_no_words)
{
    // A length running past the end, a start before the image, and a name without an end.
    uint32_t e1 = AddRecord15("a", {1}, 0, 0);
    image.Patch(e1 + 4, 0x7FFFFFF0);
    uint32_t e2 = AddRecord15("b", {1}, 0, 0);
    // The start is relative to entry + 12, so this value leads to 12 - 100 = -88, which is 88
    // bytes before the image.
    image.Patch(e2 + 12, uint32_t(-int32_t(e2) - 100));
    entries.push_back(image.Here() + 1000);
    Publish(15);
    for (int i = 0; i < 3; ++i) {
        CCode code(i, false);
        EXPECT_EQ(code.words, nullptr) << i;
    }
}

TEST_F(CodeFixture, index_outside_the_table_gives_an_empty_code_that_runs_nothing)
{
    Publish(15);
    CCode code(5, false);
    EXPECT_EQ(code.words, nullptr);
    EXPECT_EQ(code.name, nullptr);
    RValue result = Value_Real(42);
    // Having nothing to run counts as success, and the result keeps the 42 it came with.
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, &result, 0));
    EXPECT_EQ(result.real, 42);
}

TEST_F(CodeFixture, global_list_counts_codes_with_an_index_and_keep_in_list_leaves_it)
{
    // Codes may already be listed when this test starts, so counts are compared with this value
    // and not with zero.
    int32_t before = g_CodeCount;
    auto* a = new CCode(0, false);
    auto* none = new CCode(-1, false);
    // The code with index -1 is neither counted nor put at the head of the list.
    EXPECT_EQ(g_CodeCount, before + 1);
    EXPECT_EQ(g_FirstCode, a);
    a->keepInList = true;
    // Read before the delete, since a's memory is gone afterwards. Below, the old address is
    // compared but not followed.
    CCode* after = a->next;
    delete a;
    EXPECT_EQ(g_CodeCount, before + 1);
    EXPECT_EQ(g_FirstCode, a);   // still linked, as asked
    g_FirstCode = after;         // unlink the dangling entry by hand for the next tests
    if (after) after->previous = nullptr;
    --g_CodeCount;
    delete none;
    auto* b = new CCode(1, false);
    delete b;
    EXPECT_EQ(g_CodeCount, before);

    // Codes leave the list from anywhere in it: the oldest, one in the middle, the newest.
    CCode* first = g_FirstCode;
    std::vector<CCode*> made;
    for (int i = 0; i < 5; ++i) made.push_back(new CCode(i, false));
    // Walks from the newest code back to the head that was there before this test, so the result
    // lists the newest first.
    auto listed = [&] {
        std::vector<CCode*> order;
        for (CCode* code = g_FirstCode; code != first; code = code->next) order.push_back(code);
        return order;
    };
    delete made[0];
    delete made[2];
    EXPECT_EQ(listed(), (std::vector<CCode*>{made[4], made[3], made[1]}));
    delete made[4];
    EXPECT_EQ(listed(), (std::vector<CCode*>{made[3], made[1]}));
    delete made[1];
    delete made[3];
    EXPECT_EQ(g_FirstCode, first);
    EXPECT_EQ(g_CodeCount, before);
}

TEST_F(CodeFixture, constant_code_writes_a_counted_copy)
{
    CCode code(-1, false);
    code.kind = CODE_KIND_CONSTANT;
    Value_SetString(code.constValue, "hello");
    // Taken before the run. The result then shares the same string record and adds one to its
    // count, which the release at the end gives back.
    int32_t count = code.constValue.str->refCount;
    RValue result = Value_Real(1);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, &result, 0));
    ASSERT_EQ(Value_Kind(result), uint32_t(VALUE_STRING));
    EXPECT_EQ(result.str, code.constValue.str);
    EXPECT_EQ(code.constValue.str->refCount, count + 1);
    Value_Release(result);
}

// NativeEvent is a plain function with no context of its own, so it leaves what it saw in these
// statics.
static int s_nativeRuns = 0;
static CInstance* s_nativeSelf = nullptr;
static CInstance* s_nativeOther = nullptr;
static void NativeEvent(CInstance* self, CInstance* other)
{
    ++s_nativeRuns;
    s_nativeSelf = self;
    s_nativeOther = other;
}

TEST_F(CodeFixture, native_code_runs_on_self_and_other_unless_execution_is_off)
{
    static LinkCodeEntry table[] = {{"gml_Object_b_Step_0", NativeEvent}};
    CodeSource source;
    source.compiled = table;
    source.compiledCount = 1;
    Code_SetSource(source);
    CInstance self(100001, 0, 0), other(100002, 0, 0);
    CCode code(0, true);
    EXPECT_STREQ(code.name, "gml_Object_b_Step_0");
    s_nativeRuns = 0;
    // A null result is accepted here, as the native function has no value to return.
    EXPECT_TRUE(Code_Execute(&self, &other, &code, nullptr, 1));
    EXPECT_EQ(s_nativeRuns, 1);
    EXPECT_EQ(s_nativeSelf, &self);
    EXPECT_EQ(s_nativeOther, &other);

    // With the flag off, execution still reports success but runs nothing, so the run counter
    // stays at 1.
    g_CommandLine.newExecution = false;
    EXPECT_TRUE(Code_ExecuteOrError(&self, &other, &code, nullptr, 1));
    EXPECT_EQ(s_nativeRuns, 1);
    code.kind = CODE_KIND_CONSTANT;
    RValue result = Value_Real(5);
    EXPECT_TRUE(Code_Execute(&self, &other, &code, &result, 1));
    EXPECT_EQ(result.real, 5);   // not even a constant is produced
}

TEST_F(CodeFixture, code_with_zero_sized_words_runs_nothing)
{
    AddRecord15("empty", {}, 0, 0);
    Publish(15);
    CCode code(0, false);
    // An empty code still has a words block, of size 0, which sets it apart from a broken record,
    // where the pointer is null.
    ASSERT_NE(code.words, nullptr);
    EXPECT_EQ(code.words->size, 0);
    RValue result = Value_Real(3);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, &result, 0));
    EXPECT_EQ(result.real, 3);
}

TEST_F(CodeFixture, code_table_sizes_to_the_code_count_then_grows_by_half)
{
    for (int i = 0; i < 10; ++i) AddRecord15("c", {1}, 0, 0);
    Publish(15);
    // The first add sizes the table to the ten published entries. The eleventh finds it full and
    // grows it to 10 + 10 / 2 = 15.
    EXPECT_EQ(Code_Add(0, false), 0);
    EXPECT_EQ(Code_TableCapacity(), 10);
    for (int i = 1; i < 10; ++i) Code_Add(i, false);
    EXPECT_EQ(Code_TableCapacity(), 10);
    // The return value is the slot, not the code's index, so index -1 still uses up slot 10.
    EXPECT_EQ(Code_Add(-1, false), 10);
    EXPECT_EQ(Code_TableCapacity(), 15);
    EXPECT_EQ(Code_GetByIndex(10), nullptr);   // index -1 leaves the slot empty
    ASSERT_NE(Code_GetByIndex(3), nullptr);
    EXPECT_EQ(Code_GetByIndex(3)->index, 3);
    // Slot 11 lies within the capacity of 15 but has not been handed out.
    EXPECT_EQ(Code_GetByIndex(11), nullptr);
    EXPECT_EQ(Code_GetByIndex(-1), nullptr);
}

TEST_F(CodeFixture, code_table_of_a_game_without_code_entries_still_takes_slots)
{
    Publish(15);   // no entries
    // With no entries the starting size would be zero, and half of zero adds nothing, so the
    // growth needs a minimum for these slots to exist.
    EXPECT_EQ(Code_Add(0, false), 0);
    EXPECT_EQ(Code_Add(1, false), 1);
    EXPECT_GE(Code_TableCapacity(), 2);
}

}  // namespace
