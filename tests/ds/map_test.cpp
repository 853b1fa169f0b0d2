// ds_map: keys, iteration order (checked against zlib.crc32 in Python), nested structures and
// the engine-side builders.
#include <algorithm>
#include <random>
#include "core/ds_map.h"
#include "core/hash.h"
#include "ds/ds_fixture.h"

using DsMapTest = DsTest;

// A single map walks through every way of storing a value. Add refuses a key that is already
// there, replace stores it either way and returns 1 only if it was there, and each later
// expectation relies on what the earlier calls left behind.
TEST_F(DsMapTest, add_set_replace_and_their_results)
{
    call.Call("ds_map_create", {});
    EXPECT_EQ(call.Real("ds_map_add", {Num(0), Str("k"), Num(1)}), 1);
    EXPECT_EQ(call.Real("ds_map_add", {Num(0), Str("k"), Num(2)}), 0);
    EXPECT_EQ(S("ds_map_find_value", {Num(0), Str("k")}), "1");
    call.Call("ds_map_set", {Num(0), Str("k"), Num(3)});
    EXPECT_EQ(S("ds_map_find_value", {Num(0), Str("k")}), "3");
    // The 0 means the key was new, not that the call failed: the entry is stored, so the same call
    // on the next line returns 1.
    EXPECT_EQ(call.Real("ds_map_replace", {Num(0), Str("new"), Num(4)}), 0);
    EXPECT_EQ(call.Real("ds_map_replace", {Num(0), Str("new"), Num(5)}), 1);
    // For a stored key this returns the value being replaced, here 3 while 6 goes in. For a new
    // key there is no old value, so the new one comes back, as the next line shows with 7.
    EXPECT_EQ(S("ds_map_set_post", {Num(0), Str("k"), Num(6)}), "3");
    EXPECT_EQ(S("ds_map_set_post", {Num(0), Str("fresh"), Num(7)}), "7");
    EXPECT_EQ(S("ds_map_set_pre", {Num(0), Str("k"), Str("v")}), "v");
    // The three keys are k, new and fresh; the repeated writes to k added no entries.
    EXPECT_EQ(call.Real("ds_map_size", {Num(0)}), 3);
    call.Call("ds_map_delete", {Num(0), Str("new")});
    EXPECT_EQ(call.Real("ds_map_exists", {Num(0), Str("new")}), 0);
    EXPECT_EQ(S("ds_map_find_value", {Num(0), Str("new")}), "undefined");
    EXPECT_EQ(Errors(), 0);
}

// A key matches only if both its kind and its bytes agree, so the real 1 and the text "1" are two
// entries.
TEST_F(DsMapTest, keys_are_told_apart_by_kind_and_bytes)
{
    call.Call("ds_map_create", {});
    call.Call("ds_map_add", {Num(0), Num(1), Str("real")});
    call.Call("ds_map_add", {Num(0), Str("1"), Str("text")});
    EXPECT_EQ(call.Real("ds_map_size", {Num(0)}), 2);
    call.Call("ds_map_add", {Num(0), Num(0.3), Str("x")});
    // In doubles 0.1 + 0.2 is 0.30000000000000004, which differs from 0.3 in its last bits. Key
    // lookup therefore has no tolerance for rounding.
    EXPECT_EQ(call.Real("ds_map_exists", {Num(0), Num(0.1 + 0.2)}), 0) << "the hash covers the bytes";
    EXPECT_EQ(call.Real("ds_map_exists", {Num(0), Num(0.3)}), 1);
}

// A missing map does not give one common result: add and replace_list return 0, size returns
// undefined, and set_pre still hands back the value it was given.
TEST_F(DsMapTest, bad_index_results)
{
    EXPECT_EQ(S("ds_map_add", {Num(5), Str("k"), Num(1)}), "0");
    EXPECT_EQ(LastError(), DS_MISSING_TEXT);
    EXPECT_EQ(S("ds_map_set_pre", {Num(5), Str("k"), Str("v")}), "v");
    EXPECT_EQ(S("ds_map_replace_list", {Num(5), Str("k"), Num(0)}), "0");
    EXPECT_EQ(S("ds_map_size", {Num(5)}), "undefined");
    call.Call("ds_map_create", {});
    call.Call("ds_map_create", {});
    call.Call("ds_map_create", {});
    call.Call("ds_map_add", {Num(2), Str("k"), Str("two")});
    // Only maps 0, 1 and 2 exist, so this add stores nothing, and the lookup with 2.7 below has no
    // map 3 to find.
    call.Call("ds_map_add", {Num(3), Str("k"), Str("three")}) ;
    EXPECT_EQ(S("ds_map_find_value", {Num(2.5), Str("k")}), "two") << "rounds halves to even";
    EXPECT_EQ(S("ds_map_find_value", {Num(2.7), Str("k")}), "undefined") << "2.7 rounds to map 3, which is missing";
    // With the same index 2.7, find_value rounds to 3 and misses, while exists cuts it to 2 and
    // finds the key in map 2. Moving both to one conversion would change a result that scripts can
    // see.
    EXPECT_EQ(call.Real("ds_map_exists", {Num(2.7), Str("k")}), 1) << "truncates";
}

// Python's view of the iteration order: bucket (~crc32 & mask) ascending, insertion order within.
static std::vector<std::string> PythonOrder(const std::vector<std::string>& keys, uint32_t mask)
{
    // The keys go into the script between single quotes without escaping, so a key must not
    // contain a quote, a backslash or a line break. The answer is read back one key per printed
    // line.
    std::string script = "import zlib\nkeys = [";
    for (const std::string& k : keys) script += "'" + k + "',";
    script += "]\nmask = " + std::to_string(mask) + "\n"
              "order = sorted(range(len(keys)), key=lambda i: (((zlib.crc32(keys[i].encode()) ^ 0xFFFFFFFF) & mask), i))\n"
              "for i in order: print(keys[i])\n";
    return Python_Run(script);
}

// Walks the map as a script would, asking for the key after the last one received. The walk ends
// at the first key that is not a string, which includes the undefined after the last entry, so it
// suits only maps with string keys. The keys must also be distinct, because find_next looks up the
// first match and a repeated key could keep the walk going forever.
static std::vector<std::string> EngineOrder(BuiltinCaller& call, double map)
{
    std::vector<std::string> out;
    RValue key = call.Call("ds_map_find_first", {Num(map)});
    while (Value_Kind(key) == VALUE_STRING) {
        out.push_back(Value_GetCString(key));
        RValue next = call.Call("ds_map_find_next", {Num(map), key});
        key = next;
    }
    Value_Release(key);
    return out;
}

TEST_F(DsMapTest, iteration_follows_crc32_buckets_then_insertion)
{
    std::mt19937 rng(7);
    std::vector<std::string> keys;
    // The index at the end makes each key unique even when the random part repeats, and the fixed
    // seed gives the same keys on each run.
    for (int i = 0; i < 3000; ++i) keys.push_back("k" + std::to_string(rng() % 100000) + "_" + std::to_string(i));
    struct Case {
        double buckets;
        // The mask is the bucket count minus one, applied with a bitwise and, not a remainder. For
        // 10 buckets the mask 9 is binary 1001, so only buckets 0, 1, 8 and 9 can be used. Mask 0
        // puts all keys in one bucket, which leaves plain insertion order.
        uint32_t mask;
    } cases[] = {{0, 4095}, {16, 15}, {1, 0}, {10, 9}};
    for (const Case& c : cases) {
        // A count of 0 here stands for calling create without an argument, which gives mask 4095;
        // passing 0 itself would be refused.
        double m = c.buckets ? call.Real("ds_map_create", {Num(c.buckets)}) : call.Real("ds_map_create", {});
        // Deletions and re-additions on the way, which move a key to the end of its bucket.
        for (const std::string& k : keys) call.Call("ds_map_add", {Num(m), Str(k.c_str()), Num(1)});
        std::vector<std::string> expectedKeys = keys;
        for (int i = 0; i < 300; ++i) {
            // The step of 7 reaches index 2093 at most, inside the 3000 keys, and never picks a
            // key twice. Odd rounds add the key again, so 150 keys disappear and 2850 remain.
            const std::string k = keys[static_cast<size_t>(i) * 7];
            call.Call("ds_map_delete", {Num(m), Str(k.c_str())});
            if (i % 2) call.Call("ds_map_add", {Num(m), Str(k.c_str()), Num(2)});
            // The model list is kept in insertion order, because PythonOrder uses a key's place in
            // it to break ties within a bucket.
            expectedKeys.erase(std::find(expectedKeys.begin(), expectedKeys.end(), k));
            if (i % 2) expectedKeys.push_back(k);
        }
        EXPECT_EQ(EngineOrder(call, m), PythonOrder(expectedKeys, c.mask)) << "mask " << c.mask;
        EXPECT_EQ(S("ds_map_find_last", {Num(m)}), PythonOrder(expectedKeys, c.mask).back());
    }
    EXPECT_EQ(Errors(), 0);
}

TEST_F(DsMapTest, find_next_and_previous_at_the_ends_and_exact_kinds)
{
    call.Call("ds_map_create", {});
    EXPECT_EQ(S("ds_map_find_first", {Num(0)}), "undefined");
    call.Call("ds_map_add", {Num(0), Num(2.0), Num(1)});
    call.Call("ds_map_add", {Num(0), Value_Int32(2), Num(1)});
    std::string first = S("ds_map_find_first", {Num(0)});
    std::string last = S("ds_map_find_last", {Num(0)});
    EXPECT_EQ(S("ds_map_find_previous", {Num(0), Num(std::stod(first))}), "undefined");
    EXPECT_EQ(S("ds_map_find_next", {Num(0), Str("absent")}), "undefined");
    // The real 2.0 is found as a real, never as the int32 key 2.
    CDS_Map* map = Ds_Maps().Get(0);
    const RValue* afterReal = map->FindNext(Value_Real(2.0));
    const RValue* firstKey = map->FindFirst();
    // Which of the two keys comes first depends on their buckets, so both outcomes are handled: a
    // real in front is followed by the int32 key, and a real at the back is followed by nothing.
    if (firstKey->kind == VALUE_REAL) {
        ASSERT_NE(afterReal, nullptr);
        EXPECT_EQ(afterReal->kind, VALUE_INT32);
    } else {
        EXPECT_EQ(afterReal, nullptr);
    }
    EXPECT_EQ(map->FindNext(Value_Int32(2)), nullptr) << "int32 keys never match";
    (void)last;
}

TEST_F(DsMapTest, clear_destroys_marked_structures_delete_does_not)
{
    call.Call("ds_map_create", {});
    // Lists 0 to 4 now exist, so index 4 is valid for add_list and 9 is not.
    for (int i = 0; i < 5; ++i) call.Call("ds_list_create", {});
    EXPECT_EQ(call.Real("ds_map_add_list", {Num(0), Str("a"), Num(4)}), 1);
    EXPECT_EQ(call.Real("ds_map_add_list", {Num(0), Str("b"), Num(9)}), 0);
    EXPECT_EQ(LastError(), "Invalid list index for value");
    // Map 0 exists, but its index is passed as text, and a text is not accepted as a structure
    // index.
    EXPECT_EQ(call.Real("ds_map_add_map", {Num(0), Str("c"), Str("0")}), 0);
    EXPECT_EQ(LastError(), "Invalid map index for value");
    EXPECT_EQ(S("ds_map_find_value", {Num(0), Str("a")}), "4") << "scripts never see the mark";
    call.Call("ds_map_delete", {Num(0), Str("a")});
    EXPECT_EQ(call.Real("ds_exists", {Num(4), Num(2)}), 1);
    // Returns 0 because the delete removed the key, and stores list 4 again with its mark. Without
    // that the clear below would have no nested list to destroy.
    EXPECT_EQ(call.Real("ds_map_replace_list", {Num(0), Str("a"), Num(4)}), 0);
    call.Call("ds_map_clear", {Num(0)});
    EXPECT_EQ(call.Real("ds_exists", {Num(4), Num(2)}), 0);
    EXPECT_EQ(call.Real("ds_map_size", {Num(0)}), 0);
}

// Only the original entry is marked as owning map 1. If copying carried the mark over, destroying
// the copy would take the child away from the map that still refers to it.
TEST_F(DsMapTest, a_copy_owns_no_nested_structure_and_self_copy_keeps_the_map)
{
    call.Call("ds_map_create", {});
    call.Call("ds_map_create", {});
    call.Call("ds_map_add_map", {Num(0), Str("child"), Num(1)});
    call.Call("ds_map_add", {Num(0), Str("n"), Num(5)});
    // Copying a map onto itself must not empty it first, or both entries would be lost. The mark
    // survives too, since destroying map 0 at the end still destroys map 1.
    call.Call("ds_map_copy", {Num(0), Num(0)});
    EXPECT_EQ(call.Real("ds_map_size", {Num(0)}), 2);
    double copy = call.Real("ds_map_create", {Num(16)});
    call.Call("ds_map_copy", {Num(copy), Num(0)});
    EXPECT_EQ(S("ds_map_find_value", {Num(copy), Str("child")}), "1");
    call.Call("ds_map_destroy", {Num(copy)});
    EXPECT_EQ(call.Real("ds_exists", {Num(1), Num(1)}), 1);
    call.Call("ds_map_destroy", {Num(0)});
    EXPECT_EQ(call.Real("ds_exists", {Num(1), Num(1)}), 0);
}

// Valid counts run from 1 to 16777216, which is 2 to the power 24. A refused create returns -1 and
// uses up no index, so the first accepted map is still number 0.
TEST_F(DsMapTest, bucket_counts_out_of_range_are_refused)
{
    for (double n : {0.0, -4.0, 16777217.0, 1e300}) {
        EXPECT_EQ(call.Real("ds_map_create", {Num(n)}), -1) << n;
        EXPECT_FALSE(LastError().empty());
    }
    EXPECT_EQ(call.Real("ds_map_create", {Num(16777216)}), 0);
    EXPECT_EQ(Ds_Maps().Get(0)->Mask(), 16777215u);
}

TEST_F(DsMapTest, from_pairs_keeps_first_value_and_takes_its_index_last)
{
    // Each entry is a key, a real and a text, and a text that is not null is stored instead of the
    // real. The first id entry stores 3; the second is dropped whole because its key is taken, and
    // url stores its text.
    int32_t m = DsMap_FromPairs(3, "id", 3.0, (const char*)nullptr, "id", 0.0, "x", "url", 0.0, "http://a");
    CDS_Map* map = Ds_Maps().Get(m);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 2);
    EXPECT_EQ(S("ds_map_find_value", {Num(m), Str("id")}), "3");
    EXPECT_EQ(S("ds_map_find_value", {Num(m), Str("url")}), "http://a");
    EXPECT_EQ(Ds_Maps().Get(DsMap_FromPairs(0))->Size(), 0);

    DsMap_AddString(m, "s", "t");
    DsMap_AddInt64(m, "big", int64_t{1} << 40);
    DsMap_AddReal(m, "r", 2.5);
    DsMap_AddInt(m, "i", 7);
    EXPECT_TRUE(DsMap_AddRealDirect(m, "d", 1));
    EXPECT_FALSE(DsMap_AddStringDirect(m, "d", "again"));
    EXPECT_FALSE(DsMap_AddRealDirect(9999, "d", 1));
    // The seven are id, url, s, big, r, i and d; the refused second d adds nothing.
    EXPECT_EQ(map->Size(), 7);
    DsMap_AddReal(9999, "r", 1);
    EXPECT_EQ(LastError(), DS_MISSING_TEXT);
}

// Adding and deleting with iteration steps in between: the order stays bucket then insertion
// (the model sorts by the engine's CRC32 and an insertion counter).
TEST_F(DsMapTest, adding_and_deleting_between_iterations_keeps_the_order)
{
    CDS_Map map(64);
    std::mt19937 rng(3);
    std::vector<std::pair<std::string, uint64_t>> live;   // key, insertion counter
    uint64_t serial = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string k = "c" + std::to_string(rng() % 700);
        RValue key = Str(k.c_str());
        auto it = std::find_if(live.begin(), live.end(), [&](auto& e) { return e.first == k; });
        // A key already present is deleted about half the time and otherwise left alone. A deleted
        // key that is drawn again gets a new serial, which places it at the end of its bucket.
        if (it != live.end() && rng() % 2) {
            map.Delete(key);
            live.erase(it);
        } else if (it == live.end()) {
            map.Add(key, Value_Real(round));
            live.emplace_back(k, serial++);
        }
        // Starts an iteration every 97 rounds between the changes, so anything the map remembers
        // from a walk has to stay correct through later adds and deletes.
        if (round % 97 == 0) map.FindFirst();
        // The key is released each round but its text is read from the map after the loop, so the
        // map has to hold on to it independently.
        Value_Release(key);
    }
    std::sort(live.begin(), live.end(), [](auto& a, auto& b) {
        uint32_t ba = Crc32_String(a.first.c_str()) & 63, bb = Crc32_String(b.first.c_str()) & 63;
        return ba != bb ? ba < bb : a.second < b.second;
    });
    std::vector<std::string> expected, got;
    for (auto& e : live) expected.push_back(e.first);
    for (const RValue* k = map.FindFirst(); k; k = map.FindNext(*k)) got.push_back(Value_GetCString(*k));
    EXPECT_EQ(got, expected);
    std::vector<std::string> backwards;
    // Each key is put at the front, so a walk from last to first yields a list that can be
    // compared directly with the forward order.
    for (const RValue* k = map.FindLast(); k; k = map.FindPrevious(*k)) backwards.insert(backwards.begin(), Value_GetCString(*k));
    EXPECT_EQ(backwards, expected);
    EXPECT_EQ(map.Size(), static_cast<int32_t>(live.size()));
}

// A text may repeat a key: lookups find the first of them, and so does FindNext, however the
// walk got there.
TEST_F(DsMapTest, repeated_keys_from_a_text_resolve_to_the_first)
{
    call.Call("ds_map_create", {});
    // Entries are separated by commas, each with a key in hex, 61 being "a", and the leading bytes
    // of a double: 3FF0 is 1.0 and 4000 is 2.0. Reading does not merge equal keys, hence the size
    // of 2.
    call.Call("ds_map_read", {Num(0), Str("1:61:3FF0,1:61:4000")});
    EXPECT_EQ(call.Real("ds_map_size", {Num(0)}), 2);
    EXPECT_EQ(S("ds_map_find_value", {Num(0), Str("a")}), "1");
    EXPECT_EQ(S("ds_map_find_first", {Num(0)}), "a");
    EXPECT_EQ(S("ds_map_find_next", {Num(0), Str("a")}), "a");
    EXPECT_EQ(S("ds_map_find_next", {Num(0), Str("a")}), "a") << "always the entry after the first match";
    // Removes only the first match, so the second entry, with value 2, becomes the one that
    // lookups find.
    call.Call("ds_map_delete", {Num(0), Str("a")});
    EXPECT_EQ(S("ds_map_find_value", {Num(0), Str("a")}), "2");
    EXPECT_EQ(S("ds_map_find_next", {Num(0), Str("a")}), "undefined");
}
