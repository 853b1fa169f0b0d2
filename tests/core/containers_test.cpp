/*
 * Exercises the hash table, its iterator, the pointer list, the linked list and the bounded string
 * length, reading fields such as buckets, first and last next to the return values. The containers
 * store pointers, so the checks mostly compare addresses of local ints. The clear tests judge what
 * was released by two shared counters, the live count in Counted and the allocator's block total,
 * so a test has to bring these back to where they were.
 */
#include <gtest/gtest.h>
#include "core/containers.h"
#include "core/memory.h"
#include <vector>

namespace {
struct Counted {
    static int alive;
    Counted() { alive++; }
    virtual ~Counted() { alive--; }
};
int Counted::alive = 0;

// Follows the next links from the first node, so the keys come back in chain order and an empty
// bucket gives an empty vector.
std::vector<int> ChainKeys(const Hash<int>& h, int bucket)
{
    std::vector<int> keys;
    for (auto* n = h.buckets[bucket].first; n; n = n->next) keys.push_back(n->key);
    return keys;
}
}

TEST(Hash, keys_sharing_a_bucket_chain_in_insertion_order)
{
    Hash<int> h(16);
    int a = 1, b = 2, c = 3;
    // With 16 buckets the mask is 15, so 3, 19 and 35 all land in bucket 3.
    h.Insert(3, &a);
    h.Insert(3 + 16, &b);
    h.Insert(3 + 32, &c);
    EXPECT_EQ(ChainKeys(h, 3), (std::vector<int>{3, 19, 35}));
    EXPECT_EQ(h.Find(19), &b);
    EXPECT_EQ(h.Find(4), nullptr);
    EXPECT_EQ(h.count, 3);
}

TEST(Hash, duplicate_keys_find_the_first_and_remove_one_at_a_time)
{
    Hash<int> h(8);
    int a = 1, b = 2;
    h.Insert(5, &a);
    h.Insert(5, &b);
    EXPECT_EQ(h.Find(5), &a);
    // Removes the entry that Find would return, which uncovers the second one.
    EXPECT_TRUE(h.Remove(5));
    EXPECT_EQ(h.Find(5), &b);
    EXPECT_TRUE(h.Remove(5));
    EXPECT_FALSE(h.Remove(5));
    EXPECT_EQ(h.count, 0);
    // Both ends must be null in an emptied bucket, or a later insert could link to a removed node.
    EXPECT_EQ(h.buckets[5].first, nullptr);
    EXPECT_EQ(h.buckets[5].last, nullptr);
}

TEST(Hash, removing_from_the_middle_keeps_both_links)
{
    Hash<int> h(4);
    int v[3] = {0, 1, 2};
    for (int i = 0; i < 3; i++) h.Insert(i * 4, &v[i]);
    EXPECT_TRUE(h.Remove(4));
    EXPECT_EQ(ChainKeys(h, 0), (std::vector<int>{0, 8}));
    // ChainKeys follows next alone, so the back link across the gap needs its own check.
    EXPECT_EQ(h.buckets[0].last->previous, h.buckets[0].first);
    EXPECT_TRUE(h.Remove(8));
    EXPECT_EQ(h.buckets[0].last, h.buckets[0].first);
}

TEST(Hash, negative_keys_address_buckets_by_mask)
{
    Hash<int> h(8);
    int a = 7;
    // -1 has every bit set, so -1 & 7 is 7, while -1 % 8 would give the index -1.
    h.Insert(-1, &a);
    EXPECT_EQ(ChainKeys(h, 7), (std::vector<int>{-1}));
    EXPECT_EQ(h.Find(-1), &a);
}

TEST(Hash, clear_modes_release_values_as_asked)
{
    {
        Hash<Counted> h(4);
        // Five keys in four buckets put 0 and 4 in one chain, so clearing has to walk past a first
        // node.
        for (int i = 0; i < 5; i++) h.Insert(i, new Counted);
        EXPECT_EQ(Counted::alive, 5);
        h.Clear(CONTAINER_DELETE);
        EXPECT_EQ(Counted::alive, 0);
        EXPECT_EQ(h.count, 0);
        EXPECT_EQ(h.Find(1), nullptr);
    }
    {
        int64_t blocks = Mem_TotalBlocks();
        Hash<int> h(4);
        for (int i = 0; i < 3; i++) h.Insert(i, static_cast<int*>(MEM_ALLOC(sizeof(int))));
        h.Clear(CONTAINER_FREE);
        h.Free(CONTAINER_KEEP);
        EXPECT_EQ(Mem_TotalBlocks(), blocks);
    }
    {
        Hash<Counted> h(4);
        auto* p = static_cast<Counted*>(MEM_ALLOC(sizeof(Counted)));
        // Constructed in allocator memory, so it needs a destructor call and then a free, not
        // delete.
        new (p) Counted;
        h.Insert(1, p);
        h.Clear(CONTAINER_DESTRUCT_FREE);
        EXPECT_EQ(Counted::alive, 0);
    }
    {
        Counted kept;
        Hash<Counted> h(4);
        h.Insert(1, &kept);
        h.Clear(CONTAINER_KEEP);
        EXPECT_EQ(Counted::alive, 1);
    }
}

TEST(HashIterator, walks_every_value_in_bucket_order_and_ends_with_minus_one)
{
    Hash<int> h(8);
    int v[4] = {10, 11, 12, 13};
    h.Insert(7, &v[0]);   // last bucket
    h.Insert(1, &v[1]);
    h.Insert(9, &v[2]);   // bucket 1, after key 1
    h.Insert(3, &v[3]);
    HashIterator<int> it;
    std::vector<int> seen;
    for (int* p = HashIterator_Begin(&h, it); p; p = HashIterator_Next(it)) seen.push_back(*p);
    EXPECT_EQ(seen, (std::vector<int>{11, 12, 13, 10}));
    EXPECT_EQ(it.bucket, -1);
    EXPECT_EQ(it.node, nullptr);
}

TEST(HashIterator, only_node_in_last_bucket_then_nothing)
{
    Hash<int> h(8);
    int v = 5;
    h.Insert(7, &v);
    HashIterator<int> it;
    EXPECT_EQ(HashIterator_Begin(&h, it), &v);
    EXPECT_EQ(it.bucket, 7);
    // Moves to bucket 8, one past the end, which Seek must notice before it reads a bucket.
    it.bucket++;
    EXPECT_EQ(HashIterator_Seek(it), nullptr);
    EXPECT_EQ(it.bucket, -1);
    Hash<int> empty(4);
    EXPECT_EQ(HashIterator_Begin(&empty, it), nullptr);
}

TEST(List, add_unique_keeps_one_entry_and_doubles_when_full)
{
    List<int> list;
    list.Init(32);
    int v[40];
    for (int i = 0; i < 32; i++) EXPECT_EQ(list.AddUnique(&v[i]), i);
    // The list is full here, yet a pointer it already holds returns its old index without growing
    // it.
    EXPECT_EQ(list.AddUnique(&v[5]), 5);
    EXPECT_EQ(list.count, 32);
    EXPECT_EQ(list.AddUnique(&v[32]), 32);
    EXPECT_EQ(list.capacity, 64);
    EXPECT_EQ(list.items[32], &v[32]);
    for (int i = 0; i < 32; i++) ASSERT_EQ(list.items[i], &v[i]);
    EXPECT_EQ(list.IndexOf(&v[33]), -1);
}

TEST(SLinkedList, append_remove_and_clear)
{
    SLinkedList<Counted> list;
    Counted* c[3] = {new Counted, new Counted, new Counted};
    for (Counted* p : c) list.Append(p);
    EXPECT_EQ(list.count, 3);
    EXPECT_TRUE(list.Remove(c[1]));
    EXPECT_FALSE(list.Remove(c[1]));
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.first->element, c[0]);
    EXPECT_EQ(list.first->next->element, c[2]);
    EXPECT_EQ(list.last->previous->element, c[0]);
    delete c[1];
    EXPECT_TRUE(list.Remove(c[2]));   // the tail
    EXPECT_EQ(list.last->element, c[0]);
    // Puts the removed tail back, so that the clear below deletes both remaining objects.
    list.Append(c[2]);
    list.Clear(CONTAINER_DELETE);
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(list.count, 0);

    Counted kept;
    list.Append(&kept);
    list.Clear(CONTAINER_KEEP);
    EXPECT_EQ(Counted::alive, 1);
    auto* freed = static_cast<int*>(MEM_ALLOC(4));
    SLinkedList<int> ints;
    // Counted after the int is allocated but before Append, so one block less at the end means the
    // int went and no node stayed behind.
    int64_t blocks = Mem_TotalBlocks();
    ints.Append(freed);
    ints.Clear(CONTAINER_FREE);
    EXPECT_EQ(Mem_TotalBlocks(), blocks - 1);
}

TEST(StringBoundedLength, stops_at_nul_or_limit)
{
    const char text[8] = {'a', 'b', 0, 'c', 'd', 'e', 'f', 'g'};
    EXPECT_EQ(String_BoundedLength(text, 8), 2u);
    // No terminator lies in these five characters, so the limit alone must stop the scan at the
    // array's end.
    EXPECT_EQ(String_BoundedLength(text + 3, 5), 5u);
    EXPECT_EQ(String_BoundedLength(text, 0), 0u);
}
