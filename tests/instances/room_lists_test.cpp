// The room's depth-ordered instance list against the plain walk it replaces, the instance-id
// table, run-time tiles and background scrolling.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"

namespace {

// The walk as first written: from the first instance to the first whose depth at insertion is
// greater, insert before it, else append.
struct ReferenceList {
    // The depth is copied on insertion, so the order depends on the depth an instance had when it
    // went in.
    std::vector<std::pair<int, float>> items;   // id, depth at insertion
    // The negated comparison decides where NaN goes. Nothing is greater than a NaN depth, so it is
    // appended, and a NaN item never stops the walk, so later items pass over it. Written as <=,
    // both would come out differently.
    void Insert(int id, float depth)
    {
        size_t at = 0;
        while (at < items.size() && !(items[at].second > depth)) ++at;
        items.insert(items.begin() + long(at), {id, depth});
    }
    // Drops the first item with this id and returns at once, since the erase shifts the items
    // behind it. An unknown id changes nothing.
    void Remove(int id)
    {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].first == id) { items.erase(items.begin() + long(i)); return; }
    }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (auto& item : items) ids.push_back(item.first);
        return ids;
    }
};

// Walks the list both ways and checks that next, previous and count agree before returning the
// ids, so each comparison of the order also checks the links.
std::vector<int> Ids(const RoomInstanceList& list)
{
    std::vector<int> ids;
    for (CInstance* i = list.first; i; i = i->next) ids.push_back(i->id);
    std::vector<int> backwards;
    for (CInstance* i = list.last; i; i = i->previous) backwards.insert(backwards.begin(), i->id);
    EXPECT_EQ(ids, backwards) << "both directions agree";
    EXPECT_EQ(int(ids.size()), list.count);
    return ids;
}

TEST(DepthList, equal_depths_keep_insertion_order_and_smaller_depths_go_first)
{
    RoomInstanceList list;
    std::vector<std::unique_ptr<CInstance>> all;
    // Traced: 1 and 2 go in at depth 0, 3 at -1 goes to the front, 4 follows 2, 5 at 10 goes last,
    // and 6 lands behind 3, its equal. That gives 3, 6, 1, 2, 4, 5.
    for (auto [id, depth] : {std::pair{1, 0.0f}, {2, 0.0f}, {3, -1.0f}, {4, 0.0f}, {5, 10.0f}, {6, -1.0f}}) {
        all.push_back(std::make_unique<CInstance>(id, 0, 0));
        all.back()->depth = depth;
        InstanceList_InsertByDepth(list, all.back().get());
    }
    EXPECT_EQ(Ids(list), std::vector<int>({3, 6, 1, 2, 4, 5}));
    for (auto& i : all) InstanceList_Remove(list, i.get());
    EXPECT_EQ(list.count, 0);
    // The per-depth entries have to go with the last instance of their depth, or one would point
    // at an instance no longer in the list.
    EXPECT_TRUE(list.depthHeads.empty());
}

TEST(DepthList, matches_the_plain_walk_under_random_inserts_removals_and_nan_depths)
{
    // A fixed seed gives the same sequence on every run, so a failing step can be reproduced.
    std::mt19937 random(7);
    RoomInstanceList list;
    ReferenceList reference;
    std::vector<std::unique_ptr<CInstance>> live;
    // Zero is repeated to build long runs of equal depth. -0.0 has other bits than 0 but compares
    // equal, so it must join the same run. NaN does not even equal itself, which a lookup by depth
    // has to cope with.
    const float depths[] = {0, 0, 0, -5, 5, 100, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f, 2.5f};
    for (int step = 0; step < 4000; ++step) {
        // Two steps in three insert, so the list keeps growing while removals hit it at random
        // places. An empty list forces an insert, as there is nothing to pick.
        bool insert = live.empty() || random() % 3 != 0;
        if (insert) {
            int id = 100000 + step;
            live.push_back(std::make_unique<CInstance>(id, 0, 0));
            live.back()->depth = depths[random() % std::size(depths)];
            InstanceList_InsertByDepth(list, live.back().get());
            reference.Insert(id, live.back()->depth);
        } else {
            size_t pick = random() % live.size();
            // Unlink first: the erase below destroys the instance, and its neighbours would still
            // point to it.
            InstanceList_Remove(list, live[pick].get());
            reference.Remove(live[pick]->id);
            live.erase(live.begin() + long(pick));
        }
        // Comparing walks the whole list, so it is done only now and then; the check after the
        // loop covers the final state.
        if (step % 97 == 0) {
            ASSERT_EQ(Ids(list), reference.Ids()) << "step " << step;
        }
    }
    EXPECT_EQ(Ids(list), reference.Ids());
    for (auto& i : live) InstanceList_Remove(list, i.get());
}

TEST(InstanceIds, lookup_removal_and_bucket_order_with_many_instances)
{
    // The table is global, so entries from earlier tests would spoil the counts.
    InstanceHash_Clear();
    std::vector<std::unique_ptr<CInstance>> all;
    for (int i = 0; i < 20000; ++i) {
        all.push_back(std::make_unique<CInstance>(100001 + i, 0, 0));
        InstanceHash_Add(100001 + i, all.back().get());
    }
    EXPECT_EQ(InstanceHash_Count(), 20000);
    for (int i = 0; i < 20000; i += 3) EXPECT_TRUE(InstanceHash_Remove(100001 + i));
    // Index 0 was among those just removed, so a second removal finds nothing.
    EXPECT_FALSE(InstanceHash_Remove(100001));
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(InstanceHash_Find(100001 + i), i % 3 == 0 ? nullptr : all[size_t(i)].get()) << i;

    // The walk goes bucket by bucket (id & 511), each bucket in insertion order.
    InstanceHashCursor cursor;
    int previousBucket = -1, previousId = 0, seen = 0;
    for (CInstance* i = InstanceHash_Seek(cursor); i; i = InstanceHash_Next(cursor)) {
        int bucket = i->id & 511;
        EXPECT_GE(bucket, previousBucket);
        if (bucket == previousBucket) {
            // The ids were added in ascending order, so insertion order within a bucket shows as
            // rising ids.
            EXPECT_GT(i->id, previousId);
        }
        previousBucket = bucket;
        previousId = i->id;
        ++seen;
    }
    EXPECT_EQ(seen, InstanceHash_Count());
    // The end of the walk leaves the cursor at bucket -1.
    EXPECT_EQ(cursor.bucket, -1);
    InstanceHash_Clear();
    // This id, index 1, survived the removals above, so only the clear can have dropped it.
    // Clearing drops entries and not instances, which the vector still owns.
    EXPECT_EQ(InstanceHash_Find(100002), nullptr);
}

TEST(InstanceIds, an_id_given_twice_finds_the_first_until_it_goes)
{
    InstanceHash_Clear();
    CInstance a(100001, 0, 0), b(100001, 0, 0);
    InstanceHash_Add(100001, &a);
    InstanceHash_Add(100001, &b);
    EXPECT_EQ(InstanceHash_Find(100001), &a);
    // Removal takes out one entry, the first added, and that uncovers the second under the same
    // id.
    EXPECT_TRUE(InstanceHash_Remove(100001));
    EXPECT_EQ(InstanceHash_Find(100001), &b);
    // Flags of 0 remove the entry without deleting, which matters because b lives on the stack.
    EXPECT_TRUE(InstanceHash_RemoveDispose(100001, 0));
    EXPECT_EQ(InstanceHash_Count(), 0);
}

TEST(InstanceIds, remove_dispose_deletes_through_the_destructor)
{
    InstanceHash_Clear();
    // A raw pointer on purpose: DISPOSE_DELETE deletes the instance, and a smart pointer would
    // delete it a second time.
    auto* doomed = new CInstance(100005, 0, 0);
    InstanceHash_Add(100005, doomed);
    EXPECT_TRUE(InstanceHash_RemoveDispose(100005, DISPOSE_DELETE));
    EXPECT_EQ(InstanceHash_Find(100005), nullptr);
    EXPECT_FALSE(InstanceHash_RemoveDispose(100005, DISPOSE_DELETE));
}

// Fills RoomTile by position, so a change in the order of its fields must be matched here. AddTile
// assigns the id, so the tests read ids back from the room.
RoomTile Tile(float x, float y, int w, int h, float depth)
{
    return RoomTile{x, y, 0, 0, 0, w, h, depth, 0, 1, 1, 0xFFFFFF, 1, true};
}

TEST(Tiles, sort_is_stable_by_descending_depth)
{
    CRoom room;
    // AddTile returns an index, which sorting may change. The id stays with the tile, so that is
    // what is kept.
    int first = room.tiles[size_t(room.AddTile(Tile(0, 0, 1, 1, 100)))].id;
    int second = room.tiles[size_t(room.AddTile(Tile(0, 0, 1, 1, 100)))].id;
    int deep = room.tiles[size_t(room.AddTile(Tile(0, 0, 1, 1, 1000)))].id;
    EXPECT_EQ(second, first + 1) << "ids count up";
    room.SortTiles();
    ASSERT_EQ(room.tileCount, 3);
    EXPECT_EQ(room.tiles[0].id, deep);
    EXPECT_EQ(room.tiles[1].id, first);
    EXPECT_EQ(room.tiles[2].id, second);
    // FindTile gives the current index: this tile was added at 1 and sits at 2 after the sort.
    EXPECT_EQ(room.FindTile(second), 2);
    EXPECT_EQ(room.FindTile(12345), -1);
}

TEST(Tiles, ids_past_the_largest_start_again_passing_over_the_room_s_tiles)
{
    CRoom room;
    CurrentRoom = &room;
    // The counter is global and is put back at the end, so other tests are not left near the wrap.
    const int32_t before = g_RoomNextTileId;
    // A new tile gets the number after the one set here, so this one gets 10000000, where counting
    // starts again after the largest id.
    Room_SetNextTileId(10000000 - 1);
    const int held = room.tiles[size_t(room.AddTile(Tile(0, 0, 1, 1, 0)))].id;
    Room_SetNextTileId(INT32_MAX - 1);
    const int last = room.tiles[size_t(room.AddTile(Tile(0, 0, 1, 1, 0)))].id;
    // The number after INT32_MAX wraps to 10000000. The first tile still holds that one, so the
    // search moves on to 10000001.
    const int first = room.tiles[size_t(room.AddTile(Tile(0, 0, 1, 1, 0)))].id;
    EXPECT_EQ(held, 10000000);
    EXPECT_EQ(last, INT32_MAX);
    EXPECT_EQ(first, 10000001) << "the room's tile keeps its id to itself";
    EXPECT_EQ(room.FindTile(held), 0);
    EXPECT_EQ(room.FindTile(first), 2);
    // The room is a local, so the global pointer must be cleared before it goes.
    CurrentRoom = nullptr;
    Room_SetNextTileId(before);
}

TEST(Tiles, find_at_picks_the_nearest_centre_and_edges_are_half_open)
{
    CRoom room;
    room.AddTile(Tile(0, 0, 10, 10, 5));
    room.AddTile(Tile(0, 0, 10, 10, 5));   // same centre: the earlier wins
    room.AddTile(Tile(4, 4, 10, 10, 5));
    room.AddTile(Tile(0, 0, 10, 10, 6));
    EXPECT_EQ(room.FindTileAt(5, 4, 4), 0);
    // All three tiles of depth 5 cover (9, 9), but it is the exact centre of the third, while the
    // others have theirs at (5, 5).
    EXPECT_EQ(room.FindTileAt(5, 9, 9), 2);
    EXPECT_EQ(room.FindTileAt(5, 14, 5), -1) << "right edge of the third tile is outside";
    // The third tile covers 4 up to but not including 14, so 13.99 is still inside; the first two
    // end at 10.
    EXPECT_EQ(room.FindTileAt(5, 4, 13.99f), 2);
    EXPECT_EQ(room.FindTileAt(7, 1, 1), -1);

    room.ShiftTileLayer(6, 100, 0);
    EXPECT_EQ(room.tiles[3].x, 100.0f);
    room.HideTileLayer(5);
    EXPECT_FALSE(room.tiles[0].visible);
    EXPECT_TRUE(room.tiles[3].visible);
    // Takes every tile of the layer under the point, not just the nearest, and hidden ones too.
    // The first two go; the third starts at 4 and stays, as does the one at depth 6.
    room.DeleteTileLayerAt(5, 2, 2);
    EXPECT_EQ(room.tileCount, 2);
    // Moves the remaining tile of depth 5 into layer 6, so deleting that layer empties the room.
    room.SetTileLayerDepth(5, 6);
    room.DeleteTileLayer(6);
    EXPECT_EQ(room.tileCount, 0);
    EXPECT_EQ(room.tiles.capacity(), 0u) << "an empty array is freed";
    room.AddTile(Tile(0, 0, 1, 1, 0));
    // The first tile after that makes room for ten.
    EXPECT_EQ(room.tiles.capacity(), 10u);
    // An index outside the array, too large or negative, is ignored.
    room.DeleteTile(5);
    room.DeleteTile(-1);
    EXPECT_EQ(room.tileCount, 1);
    room.DeleteTile(0);
    EXPECT_EQ(room.tiles.capacity(), 0u);
}

TEST(Backgrounds, scrolling_moves_every_slot_visible_or_not)
{
    CRoom room;
    room.backgrounds[0]->hspeed = 1.5f;
    room.backgrounds[7]->vspeed = -2;
    room.backgrounds[7]->visible = false;
    // Two steps add the speed twice, 2 * 1.5 = 3 and 2 * -2 = -4. The hidden slot has to move as
    // well, so that it is in the right place when shown again.
    room.ScrollBackgrounds();
    room.ScrollBackgrounds();
    EXPECT_EQ(room.backgrounds[0]->x, 3.0f);
    EXPECT_EQ(room.backgrounds[7]->y, -4.0f);
}

} // namespace
