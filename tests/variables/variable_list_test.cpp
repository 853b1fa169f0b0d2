#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/array.h"
#include "core/console.h"
#include "core/hash.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "files/buffer.h"

namespace {

std::vector<std::string> s_console;

struct ListFixture : ::testing::Test {
    CVariableList list;
    void SetUp() override
    {
        s_console.clear();
        Console_SetCapture([](const char* text) { s_console.emplace_back(text); });
        Variable_SetFormatVersion(15);
    }
    void TearDown() override
    {
        Console_SetCapture(nullptr);
        g_UnsetVariableIsError = false;
        Variable_ClearNames();
    }
    double Get(int32_t id)
    {
        RValue out = Value_Undefined();
        list.GetValue(id, ARRAY_INDEX_NONE, out);
        double d = out.real;
        Value_Release(out);
        return d;
    }
    void Set(int32_t id, double d) { list.SetValue(id, ARRAY_INDEX_NONE, Value_Real(d)); }
};

TEST_F(ListFixture, ids_sharing_a_bucket_are_both_found)
{
    Set(5, 1.5);
    Set(69, 2.5);
    ASSERT_NE(list.Find(5), nullptr);
    ASSERT_NE(list.Find(69), nullptr);
    EXPECT_EQ(list.buckets[5], list.Find(69));   // newest first in its bucket
    EXPECT_EQ(Get(5), 1.5);
    EXPECT_EQ(Get(69), 2.5);
    EXPECT_FALSE(list.Contains(133));
    EXPECT_EQ(list.count, 2);
}

TEST_F(ListFixture, reading_a_missing_id_depends_on_the_unset_variable_option)
{
    RValue out = Value_Undefined();
    EXPECT_TRUE(list.GetValue(7, ARRAY_INDEX_NONE, out));
    EXPECT_EQ(Value_Kind(out), uint32_t(VALUE_REAL));
    EXPECT_EQ(out.real, 0.0);
    g_UnsetVariableIsError = true;
    EXPECT_FALSE(list.GetValue(7, ARRAY_INDEX_NONE, out));
    EXPECT_EQ(out.real, 12345678.9);
}

TEST_F(ListFixture, indexed_set_and_get_go_through_the_array_rules)
{
    list.SetValue(3, Array_PackIndex(1, 2), Value_Real(9));
    RValue out = Value_Undefined();
    EXPECT_TRUE(list.GetValue(3, Array_PackIndex(1, 2), out));
    EXPECT_EQ(out.real, 9);
    EXPECT_FALSE(list.GetValue(3, Array_PackIndex(1, 7), out));
    EXPECT_TRUE(g_IndexError.outOfRange);
    Value_Release(out);
}

TEST_F(ListFixture, removing_unlinks_from_bucket_and_insertion_chain_and_counts)
{
    Set(5, 1);
    Set(69, 2);
    Set(133, 3);   // bucket 5 chain: 133, 69, 5
    VariableListNode* middle = list.Find(69);
    list.Remove(middle);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.Find(69), nullptr);
    EXPECT_EQ(Get(5), 1);
    EXPECT_EQ(Get(133), 3);
    EXPECT_EQ(list.last, list.Find(133));
    EXPECT_EQ(list.last->insertionPrev, list.Find(5));
    list.Remove(list.Find(133));
    EXPECT_EQ(list.last, list.Find(5));
    EXPECT_EQ(list.last->insertionNext, nullptr);
    EXPECT_EQ(list.count, 1);
}

TEST_F(ListFixture, a_removed_node_is_the_next_one_handed_out)
{
    Set(1, 1);
    VariableListNode* node = list.Find(1);
    list.Remove(node);
    EXPECT_EQ(Value_Kind(node->key), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(VariableListNode_NewByName("n"), node);
    CVariableList other;
    other.Add(node);   // so the node goes back through an owner
}

TEST_F(ListFixture, names_and_value_keys_are_found_by_text_and_equality)
{
    VariableListNode* byName = VariableListNode_NewByName("speed");
    EXPECT_EQ(byName->hash, Crc32_String("speed"));
    list.Add(byName);
    RValue key = Value_Real(7.0);
    VariableListNode* byValue = VariableListNode_NewByValue(key);
    list.Add(byValue);
    EXPECT_EQ(list.FindByName("speed"), byName);
    EXPECT_EQ(list.FindByName("Speed"), nullptr);
    EXPECT_EQ(list.FindByValue(Value_Real(7.0)), byValue);
    EXPECT_EQ(list.FindByValue(Value_Real(8.0)), nullptr);
}

TEST_F(ListFixture, copy_from_gives_independent_counted_copies)
{
    RValue text = Value_Undefined();
    Value_SetString(text, "abc");
    list.SetValue(100001, ARRAY_INDEX_NONE, text);
    CVariableList copy;
    copy.SetValue(9, ARRAY_INDEX_NONE, Value_Real(1));
    copy.CopyFrom(list);
    EXPECT_EQ(copy.count, 1);
    EXPECT_FALSE(copy.Contains(9));
    ASSERT_NE(copy.Find(100001), nullptr);
    EXPECT_EQ(copy.Find(100001)->value.str, text.str);
    EXPECT_EQ(text.str->refCount, 3);
    Value_Release(text);
}

// The game's instance-variable names, slot by slot.
void Names(const std::vector<const char*>& names)
{
    Variable_SetNameTableSizes(0, int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) Variable_AddName(names[i], TARGET_SELF, int32_t(i));
}

TEST_F(ListFixture, saved_list_loads_back_whole_after_removes)
{
    Names({"a", "b", "c", "d"});
    for (int i = 0; i < 4; ++i) Set(100000 + i, 10 + i);
    RValue text = Value_Undefined();
    Value_SetString(text, "str");
    list.SetValue(100003, ARRAY_INDEX_NONE, text);
    Value_Release(text);
    list.Remove(list.Find(100001));
    IBuffer buffer;
    list.Save(&buffer);
    buffer.Seek(0, 0);
    CVariableList loaded;
    loaded.SetValue(100001, ARRAY_INDEX_NONE, Value_Real(99));   // cleared by the load
    loaded.Load(&buffer);
    EXPECT_EQ(loaded.count, 3);
    EXPECT_FALSE(loaded.Contains(100001));
    RValue out = Value_Undefined();
    loaded.GetValue(100000, ARRAY_INDEX_NONE, out);
    EXPECT_EQ(out.real, 10);
    loaded.GetValue(100002, ARRAY_INDEX_NONE, out);
    EXPECT_EQ(out.real, 12);
    loaded.GetValue(100003, ARRAY_INDEX_NONE, out);
    EXPECT_STREQ(Value_GetCString(out), "str");
    Value_Release(out);
    EXPECT_EQ(buffer.Tell(), buffer.GetUsedSize());
    EXPECT_TRUE(s_console.empty());
}

TEST_F(ListFixture, loading_skips_a_name_the_game_no_longer_has_and_goes_on)
{
    Names({"keep", "gone", "later"});
    Set(100000, 1);
    Set(100001, 2);
    Set(100002, 3);
    IBuffer buffer;
    list.Save(&buffer);
    buffer.Seek(0, 0);
    Names({"later", "keep"});   // the game changed: "gone" was dropped, slots moved
    CVariableList loaded;
    loaded.Load(&buffer);
    EXPECT_EQ(loaded.count, 2);
    RValue out = Value_Undefined();
    loaded.GetValue(100000, ARRAY_INDEX_NONE, out);
    EXPECT_EQ(out.real, 3);   // "later"
    loaded.GetValue(100001, ARRAY_INDEX_NONE, out);
    EXPECT_EQ(out.real, 1);   // "keep"
    ASSERT_EQ(s_console.size(), 1u);
    EXPECT_EQ(s_console[0], "WARNING: Load game failed to find variable \"gone\"\n");
}

TEST_F(ListFixture, loading_a_cut_short_save_keeps_what_was_whole)
{
    Names({"a", "b"});
    Set(100000, 1);
    Set(100001, 2);
    IBuffer full;
    list.Save(&full);
    IBuffer cut;
    for (int64_t i = 0; i < full.GetUsedSize() - 3; ++i) {
        RValue byte = Value_Real(full.GetData()[i]);
        cut.Write(BUFFER_U8, byte);
    }
    cut.Resize(cut.GetUsedSize());   // typed writes grow by doubling; the cut save ends here
    cut.Seek(0, 0);
    CVariableList loaded;
    loaded.Load(&cut);
    EXPECT_EQ(loaded.count, 1);
}

}  // namespace
