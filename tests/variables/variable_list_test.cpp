/*
 * Checks CVariableList through its public calls and, where order matters, through its bucket and
 * chain pointers. Each test runs in a fixture that captures console text and puts the global
 * options back afterwards. Small tests pin down one rule at a time with ids chosen to fall in the
 * same bucket. The growth tests drive a list and a plain vector model with the same nodes, then
 * demand equal lookups, equal walks and equal insertion order. Save tests write into a buffer,
 * rewind it and load a second list, with names rather than ids linking the two.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "core/array.h"
#include "core/console.h"
#include "core/hash.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "files/buffer.h"
#include "world/script_object.h"

namespace {

// Lives at namespace scope because the capture callback is a lambda without captures and has to
// reach it by name.
std::vector<std::string> s_console;

// Console capture, the unset-variable option and the name tables are global, so a test that
// changed them without this teardown would alter the tests run after it.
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
    // Reads the number without checking the kind, so it suits ids that hold reals. While the
    // unset-variable option is off, a missing id also gives 0, which is why tests of absence use
    // Find or Contains instead.
    double Get(int32_t id)
    {
        RValue out = Value_Undefined();
        list.GetValue(id, ARRAY_INDEX_NONE, out);
        // The number is copied out before the release, since the value may no longer be used after
        // it.
        double d = out.real;
        Value_Release(out);
        return d;
    }
    void Set(int32_t id, double d) { list.SetValue(id, ARRAY_INDEX_NONE, Value_Real(d)); }
};

// With 64 buckets, 5 and 69 both land in bucket 5, because 69 = 64 + 5. The absent 133 = 2 * 64 +
// 5 lands there too, so its lookup has to walk past two wrong nodes before it can answer no.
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

// With the option off, a missing id reads as a successful real 0. With it on, the same read fails
// and leaves the marker 12345678.9 in the output, so a caller must go by the return value and not
// by the number.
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
    // Id 3 does not exist yet, so this one store has to create both the variable and the array
    // element.
    list.SetValue(3, Array_PackIndex(1, 2), Value_Real(9));
    RValue out = Value_Undefined();
    EXPECT_TRUE(list.GetValue(3, Array_PackIndex(1, 2), out));
    EXPECT_EQ(out.real, 9);
    // The pair (1, 7) was never written. The read fails and says why through the global index
    // error, whereas a missing variable without an index reads as 0.
    EXPECT_FALSE(list.GetValue(3, Array_PackIndex(1, 7), out));
    EXPECT_TRUE(g_IndexError.outOfRange);
    Value_Release(out);
}

TEST_F(ListFixture, removing_unlinks_from_bucket_and_insertion_chain_and_counts)
{
    Set(5, 1);
    Set(69, 2);
    Set(133, 3);   // bucket 5 chain: 133, 69, 5
    // Taken between two neighbours in both chains, so the removal has to join nodes on either
    // side.
    VariableListNode* middle = list.Find(69);
    list.Remove(middle);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.Find(69), nullptr);
    EXPECT_EQ(Get(5), 1);
    EXPECT_EQ(Get(133), 3);
    EXPECT_EQ(list.last, list.Find(133));
    // Insertion order was 5, 69, 133. With 69 gone, the back link of 133 must skip to 5.
    EXPECT_EQ(list.last->insertionPrev, list.Find(5));
    // This time the newest node goes, so `last` must step back to 5 and the forward link of 5 must
    // become null.
    list.Remove(list.Find(133));
    EXPECT_EQ(list.last, list.Find(5));
    EXPECT_EQ(list.last->insertionNext, nullptr);
    EXPECT_EQ(list.count, 1);
}

// Removed nodes go to a pool and not to the heap, and the pool hands out the latest one first.
// That is why the test may still look at `node` after Remove: its key has been reset to undefined,
// and the next request returns the same address.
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
    // A name node is hashed by the CRC-32 of its text, and that hash picks its bucket.
    EXPECT_EQ(byName->hash, Crc32_String("speed"));
    list.Add(byName);
    RValue key = Value_Real(7.0);
    VariableListNode* byValue = VariableListNode_NewByValue(key);
    list.Add(byValue);
    EXPECT_EQ(list.FindByName("speed"), byName);
    // Names are matched with case, so "Speed" must miss although "speed" is there.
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
    // An entry put in beforehand shows that CopyFrom replaces the contents and does not merge into
    // them.
    copy.SetValue(9, ARRAY_INDEX_NONE, Value_Real(1));
    copy.CopyFrom(list);
    EXPECT_EQ(copy.count, 1);
    EXPECT_FALSE(copy.Contains(9));
    ASSERT_NE(copy.Find(100001), nullptr);
    EXPECT_EQ(copy.Find(100001)->value.str, text.str);
    // The string itself is shared, not duplicated: one reference is held by `text`, one by the
    // node in `list` and one by the node in `copy`.
    EXPECT_EQ(text.str->refCount, 3);
    Value_Release(text);
}

// The game's instance-variable names, slot by slot.
void Names(const std::vector<const char*>& names)
{
    // Without globals the table holds instance names alone, and slot i belongs to variable id
    // 100000 + i. Calling this again stands for a game rebuilt with other names.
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
    // Gives up the test's own reference; the list keeps the string alive through the one it took.
    Value_Release(text);
    list.Remove(list.Find(100001));
    IBuffer buffer;
    list.Save(&buffer);
    // Writing and reading share one position, so the buffer must be rewound before the load.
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
    // The load must stop exactly where the save ended, or whatever follows the list in a larger
    // save would be misread.
    EXPECT_EQ(buffer.Tell(), buffer.GetUsedSize());
    EXPECT_TRUE(s_console.empty());
}

// The save links values to variables by name, so "keep" moves from id 100000 to 100001 and "later"
// from 100002 to 100000. The dropped "gone" lies between them in the save: its value still has to
// be read past, or "later" would be decoded from the wrong bytes.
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
    // Three bytes less end the copy inside the value of the second entry, so its name is still
    // readable but its value is not.
    for (int64_t i = 0; i < full.GetUsedSize() - 3; ++i) {
        RValue byte = Value_Real(full.GetData()[i]);
        cut.Write(BUFFER_U8, byte);
    }
    cut.Resize(cut.GetUsedSize());   // typed writes grow by doubling; the cut save ends here
    cut.Seek(0, 0);
    CVariableList loaded;
    loaded.Load(&cut);
    // The whole first entry stays; the broken second one must not appear as a half-filled node.
    EXPECT_EQ(loaded.count, 1);
}

// Past VARIABLE_LIST_INLINE_LIMIT nodes a list moves to a heap table that keeps growing. That
// is a speed change only: every answer and every order must be the one the 64 inline buckets
// give, just below and just above each size at which the table is made or grows.
struct GrowthCase {
    int32_t count;
    // Added to failure messages, since one test body runs for all the sizes.
    const char* where;
};
// The counts sit on both sides of 128, where the inline buckets give way to the table, and of 512,
// where the table first grows. The larger ones take it through further growth.
const GrowthCase kGrowthCases[] = {
    {127, "inline, one short of the limit"}, {128, "inline, at the limit"}, {129, "first heap table"},
    {512, "first table full"},               {513, "grown once"},           {2049, "grown twice"},
    {9000, "grown three times"},
};

// The list as the inline buckets have always seen it: the live nodes in insertion order.
struct Model {
    // Oldest first. The list under test owns the nodes, so a pointer must be dropped from here
    // once its node is removed.
    std::vector<VariableListNode*> live;
    // Inline bucket ascending, newest first within each.
    std::vector<VariableListNode*> Order() const
    {
        std::vector<VariableListNode*> order;
        // Sixty-four passes over the nodes, read backwards to put the newest first. Nodes added
        // with hashes 5, 70 and 69 come out as 69, 5, 70: bucket 5 holds the first two and bucket
        // 6 the last.
        for (uint32_t b = 0; b < VARIABLE_LIST_BUCKETS; ++b)
            for (auto it = live.rbegin(); it != live.rend(); ++it)
                if (((*it)->hash & VARIABLE_LIST_MASK) == b) order.push_back(*it);
        return order;
    }
    // The newest live node in `bucket` that `match` accepts, as a chain walk finds it.
    template <class Match>
    VariableListNode* Newest(uint32_t bucket, Match match) const
    {
        // The bucket test is needed besides `match`: a key that would match but whose hash lies in
        // another bucket is not met by a chain walk, so the model must not find it either.
        for (auto it = live.rbegin(); it != live.rend(); ++it)
            if (((*it)->hash & VARIABLE_LIST_MASK) == (bucket & VARIABLE_LIST_MASK) && match(*it)) return *it;
        return nullptr;
    }
};

std::vector<VariableListNode*> Walk(const CVariableList& list)
{
    std::vector<VariableListNode*> order;
    list.ForEachInOrder([&](VariableListNode* node) { order.push_back(node); });
    return order;
}

std::vector<VariableListNode*> InsertionChain(const CVariableList& list)
{
    std::vector<VariableListNode*> chain;
    // Follows the back links from the newest node and inserts at the front, which gives oldest
    // first, the order of Model::live.
    for (VariableListNode* node = list.last; node; node = node->insertionPrev) chain.insert(chain.begin(), node);
    return chain;
}

std::string MemberName(int32_t i) { return "member_" + std::to_string(i); }
// Repeats on purpose: 20 and 340 both give id 20, as 340 % 64 is 20, while 4 gives 100148. A
// lookup of a repeated id must return the newest node.
int32_t MemberId(int32_t i) { return i % 5 == 0 ? i % 64 : 100000 + i * 37; }   // ids below 64 too

// Node i of a mixed list: by id (ids below 64 share buckets with value keys of the same
// number), by name, and by value (reals and int32 keys).
VariableListNode* MixedNode(int32_t i)
{
    VariableListNode* node = nullptr;
    switch (i % 4) {
    case 0: node = VariableListNode_NewById(MemberId(i)); break;
    case 1: node = VariableListNode_NewByName(MemberName(i).c_str()); break;
    case 2: node = VariableListNode_NewByValue(Value_Real(double(i) * 3.0)); break;
    default: node = VariableListNode_NewByValue(Value_Int32(i % 128)); break;   // repeats: newest wins
    }
    // The value tells nodes with equal keys apart: keys 3 and 131 both become the int32 key 3 but
    // hold 3 and 131.
    node->value = Value_Real(double(i));
    return node;
}

// Every lookup answers what the model's chain walk finds, for the keys added and a few never added.
void ExpectLookupsAgree(const CVariableList& list, const Model& model, int32_t added, const char* where)
{
    // Asks for all kinds of key at each i although node i has one kind, so misses are tested among
    // the hits; the last eight go past what was added.
    for (int32_t i = 0; i < added + 8; ++i) {
        const int32_t id = MemberId(i);
        EXPECT_EQ(list.Find(id), model.Newest(uint32_t(id), [&](VariableListNode* n) {
            // Matches on the key alone, however the node was made. Id 15 was never added by id,
            // yet node 15 has the int32 value key 15 and counts as a match if it lies in that
            // bucket.
            return (n->key.kind & KIND_MASK) == VALUE_INT32 && n->key.v32 == id;
        })) << where << ": id " << id;
        const std::string name = MemberName(i);
        const uint32_t hash = Crc32_String(name.c_str());
        EXPECT_EQ(list.FindByName(name.c_str()), model.Newest(hash, [&](VariableListNode* n) {
            return n->hash == hash && n->key.kind == VALUE_STRING && name == n->key.str->text;
        })) << where << ": name " << name;
        for (const RValue key : {Value_Real(double(i) * 3.0), Value_Int32(i % 128)}) {
            const uint32_t keyHash = Value_Hash(key);
            EXPECT_EQ(list.FindByValue(key), model.Newest(keyHash, [&](VariableListNode* n) {
                return n->hash == keyHash && Value_Equal(n->key, key);
            })) << where << ": value key of " << i;
        }
    }
}

TEST_F(ListFixture, lookups_and_orders_stay_the_same_across_every_growth_size)
{
    for (const GrowthCase& c : kGrowthCases) {
        CVariableList grown;
        Model model;
        for (int32_t i = 0; i < c.count; ++i) {
            VariableListNode* node = MixedNode(i);
            grown.Add(node);
            model.live.push_back(node);
        }
        ExpectLookupsAgree(grown, model, c.count, c.where);
        EXPECT_EQ(Walk(grown), model.Order()) << c.where;
        // Remove every third node, then add more past the size at hand.
        for (size_t i = 0; i < model.live.size(); i += 2) {
            // The erase shifts the rest down, so stepping by 2 removes the original positions 0,
            // 3, 6 and so on. From 127 nodes 43 go and 84 stay; the 66 added below bring the list
            // to 150, across the limit of 128.
            grown.Remove(model.live[i]);
            model.live.erase(model.live.begin() + std::ptrdiff_t(i));
        }
        EXPECT_EQ(grown.count, int32_t(model.live.size())) << c.where;
        for (int32_t i = c.count; i < c.count + c.count / 2 + 3; ++i) {
            VariableListNode* node = MixedNode(i);
            grown.Add(node);
            model.live.push_back(node);
        }
        ExpectLookupsAgree(grown, model, c.count + c.count / 2 + 3, c.where);
        EXPECT_EQ(Walk(grown), model.Order()) << c.where;
        EXPECT_EQ(InsertionChain(grown), model.live) << c.where;
        EXPECT_EQ(grown.count, int32_t(model.live.size())) << c.where;
        // Marking walks the nodes in any order, but each exactly once.
        std::vector<VariableListNode*> marked;
        VariableListIterator it;
        VariableListIterator_Begin(it, &grown);
        while (VariableListNode* node = VariableListIterator_Next(it)) marked.push_back(node);
        // A copy is sorted because model.live has to keep its insertion order. A node visited
        // twice would make the two vectors differ in length.
        std::vector<VariableListNode*> live = model.live;
        std::sort(marked.begin(), marked.end());
        std::sort(live.begin(), live.end());
        EXPECT_EQ(marked, live) << c.where;

        // A copy is made in enumeration order, so its buckets hold each chain reversed.
        CVariableList copy;
        copy.CopyFrom(grown);
        Model copied;
        // A chain 133, 69, 5 is copied in that order, so the copy ends up with 5 as its newest
        // node. The model of the copy is filled from the walk for the same reason.
        for (VariableListNode* node : Walk(grown)) copied.live.push_back(node);
        std::vector<VariableListNode*> copyWalk = Walk(copy), expectedWalk = copied.Order();
        ASSERT_EQ(copyWalk.size(), expectedWalk.size()) << c.where;
        for (size_t i = 0; i < copyWalk.size(); ++i) {
            // Keys and values are compared because the copy has nodes of its own, with other
            // addresses.
            EXPECT_TRUE(Value_Equal(copyWalk[i]->key, expectedWalk[i]->key)) << c.where << ": copy at " << i;
            EXPECT_EQ(copyWalk[i]->value.real, expectedWalk[i]->value.real) << c.where << ": copy at " << i;
        }

        // Clear hands every node back; the list then starts over inline.
        const int32_t freeBefore = VariableListNode_FreeCount();
        // Read before Clear sets it to 0. The copy is still alive and keeps its nodes, so the free
        // count can rise by this list's nodes alone.
        const int32_t had = grown.count;
        grown.Clear();
        EXPECT_EQ(VariableListNode_FreeCount(), freeBefore + had) << c.where;
        EXPECT_EQ(grown.count, 0);
        EXPECT_EQ(grown.last, nullptr);
        EXPECT_EQ(grown.Find(MemberId(0)), nullptr);
        // Ids 64 apart share bucket 32, so the head of that inline bucket must be the last one
        // added, 100128.
        for (int32_t i = 0; i < 3; ++i) grown.SetValue(100000 + 64 * i, ARRAY_INDEX_NONE, Value_Real(i));
        EXPECT_EQ(grown.buckets[100000 & VARIABLE_LIST_MASK], grown.Find(100128)) << c.where << ": inline again";
        EXPECT_EQ(Walk(grown), (std::vector<VariableListNode*>{grown.Find(100128), grown.Find(100064), grown.Find(100000)}));
    }
}

TEST_F(ListFixture, a_grown_list_saves_in_enumeration_order_and_loads_back_whole)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < 9000; ++i) names.push_back("v" + std::to_string(i));
    std::vector<const char*> texts;
    // Pointers are taken once `names` is complete, since a growing vector moves its strings and
    // could leave them dangling.
    for (const std::string& n : names) texts.push_back(n.c_str());
    Names(texts);
    for (const GrowthCase& c : kGrowthCases) {
        CVariableList saved;
        // 7919 is a prime that divides none of the counts, so each id comes up once but in
        // scattered order. With 127 nodes, i = 1 sets id 100045, because 7919 % 127 is 45.
        for (int32_t i = 0; i < c.count; ++i) saved.SetValue(100000 + (i * 7919) % c.count, ARRAY_INDEX_NONE, Value_Real(i));
        for (int32_t i = 0; i < c.count; i += 3) saved.Remove(saved.Find(100000 + i));
        Model model;
        // Replays the same scattered order and keeps the survivors, which rebuilds the insertion
        // order without reading the list's own chain.
        for (int32_t i = 0; i < c.count; ++i)
            if (VariableListNode* node = saved.Find(100000 + (i * 7919) % c.count)) model.live.push_back(node);
        std::vector<std::string> expected;
        for (VariableListNode* node : model.Order()) expected.push_back(names[size_t(node->key.v32 - 100000)]);
        IBuffer buffer;
        saved.Save(&buffer);
        buffer.Seek(0, 0);
        RValue item = Value_Undefined();
        // The save is read by hand here: a 32-bit count, then for each node its name and its
        // serialised value.
        buffer.Read(BUFFER_S32, item);
        ASSERT_EQ(item.real, double(saved.count)) << c.where;
        std::vector<std::string> written;
        for (int32_t i = 0; i < saved.count; ++i) {
            char* name = buffer.ReadString();
            ASSERT_NE(name, nullptr);
            written.emplace_back(name);
            MemFree(name);
            RValue value = Value_Undefined();
            // The value is not compared here, but reading it moves the buffer on to the next name.
            ASSERT_TRUE(Value_Deserialise(value, &buffer));
            Value_Release(value);
        }
        EXPECT_EQ(written, expected) << c.where;
        buffer.Seek(0, 0);
        CVariableList loaded;
        loaded.Load(&buffer);
        EXPECT_EQ(loaded.count, saved.count) << c.where;
        for (int32_t i = 0; i < c.count; ++i) {
            const VariableListNode* want = saved.Find(100000 + i);
            const VariableListNode* got = loaded.Find(100000 + i);
            // Checks that a removed id is absent on both sides, and stops before `got` could be
            // followed as null.
            ASSERT_EQ(got == nullptr, want == nullptr) << c.where << ": v" << i;
            if (want) {
                EXPECT_EQ(got->value.real, want->value.real) << c.where << ": v" << i;
            }
        }
    }
    EXPECT_TRUE(s_console.empty());
}

}  // namespace
