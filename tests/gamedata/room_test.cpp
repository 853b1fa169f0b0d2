// Room records, the room table, the room order and the run-time room operations.
#include <malloc.h>
#include "gamedata_fixture.h"
#include "rich_game.h"
#include "world/game_data_reader.h"
#include "world/room.h"
#include "world/room_table.h"
#include "core/code.h"

namespace {

// Follows rooms from their file records to the room table and on to the copies made at run time.
// LoadBytes fills the table, Room_Get reaches a room by its index, and the room order is a
// separate list that Room_Previous and Room_Next walk. Rooms hold lists of instance and tile
// records, which duplicating and assigning copy. Several tests patch words in the built bytes
// first: in the ROOM chunk an 8-byte header is followed by the entry count and then the offsets of
// the records. The id counters are global and keep their values between tests.
TEST(RoomRecord, reads_every_field_of_the_rich_game)
{
    LoadedGame game = LoadBytes(BuildGame(kRichGame));
    ASSERT_TRUE(game.Ok()) << game.error;
    CRoom* r = Room_Get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "first");
    EXPECT_STREQ(Room_GetName(0), "first");
    EXPECT_STREQ(r->caption, "One");
    EXPECT_EQ(r->width, 320);
    EXPECT_EQ(r->height, 200);
    EXPECT_EQ(r->speed, 60);
    EXPECT_EQ(r->colour, 123u);
    EXPECT_EQ(r->creationCodeIndex, 0);
    // Flags 3 sets the two low bits, which turn the views and their clearing on; clearDisplay is
    // on because bit 4 is not set, as the test with flags 4 shows.
    EXPECT_TRUE(r->viewsEnabled);
    EXPECT_TRUE(r->viewsClearScreen);
    EXPECT_TRUE(r->clearDisplay);
    EXPECT_FLOAT_EQ(r->gravityY, 9.8f) << "gravity keeps its fraction";

    const RoomBackground& bg = *r->backgrounds[0];
    EXPECT_TRUE(bg.visible);
    EXPECT_EQ(bg.index, 2);
    EXPECT_FLOAT_EQ(bg.x, 5);
    EXPECT_TRUE(bg.stretch);
    // The record gives no colour, so the blend is plain white.
    EXPECT_EQ(bg.blend, 0xFFFFFFu);
    // Slots the record does not fill still exist, with -1 for no background, so they can be read
    // without a null check.
    EXPECT_EQ(r->backgrounds[1]->index, -1);

    const RoomView& view = *r->views[0];
    EXPECT_TRUE(view.visible);
    EXPECT_FLOAT_EQ(view.xview, 10);
    EXPECT_FLOAT_EQ(view.wview, 160);
    EXPECT_EQ(view.object, 1);
    EXPECT_EQ(view.hborder, 32);
    EXPECT_EQ(r->views[1]->surface, -1);

    ASSERT_EQ(r->instanceRecords.size(), 2u);
    const RoomInstanceRecord& first = *r->instanceRecords[0];
    EXPECT_EQ(first.x, 16);
    EXPECT_EQ(first.y, 32);
    EXPECT_EQ(first.object, 0);
    EXPECT_EQ(first.id, 100001);
    // 2164195328 is 0x80FF0000: alpha 128 in the top byte and the colour 0xFF0000 below it.
    EXPECT_EQ(first.colour >> 24, 128u);
    EXPECT_EQ(first.colour & 0xFFFFFF, 0xFF0000u);
    // An instance without an object is kept as a record, not dropped, so positions in the list
    // match the file.
    EXPECT_EQ(r->instanceRecords[1]->object, -1);

    ASSERT_EQ(r->tileCount, 1);
    EXPECT_EQ(r->tileRecords[0]->depth, 1000);
    EXPECT_EQ(r->tileRecords[0]->id, 10000001);

    ASSERT_EQ(r->layers.size(), 3u);
    EXPECT_EQ(r->layers[0].depth, 300) << "(depth index + 1) x 100";
    // The result is the layer's id, 7, not its position in the list, 0; -1 means that no layer
    // lists the instance.
    EXPECT_EQ(r->FindLayerOfInstance(100001), 7);
    EXPECT_EQ(r->FindLayerOfInstance(5), -1);
    EXPECT_EQ(r->layers[1].elements.size(), 1u);
    EXPECT_EQ(r->layers[1].elements[0].tiles.size(), 1u);
    // The stored 0x80FF00FF is split here: the low 24 bits become the blend and the top byte
    // becomes an alpha from 0 to 1, 128 / 255 or about 0.5.
    EXPECT_EQ(r->layers[2].elements[0].background.blend, 0xFF00FFu);
    EXPECT_FLOAT_EQ(r->layers[2].elements[0].background.alpha, 128.0f / 255.0f);
    // The highest layer id in the room is 9. The counter is global, so it may already be higher
    // from an earlier load.
    EXPECT_GE(g_RoomLastLayerId, 9);
}

// Backgrounds of 128 x 64, 0 x 50 and one without an image, in a 640 x 480 room, scaled as the
// room loads (game files, and mkgame, list the backgrounds before the rooms).
TEST(RoomRecord, stretched_backgrounds_are_scaled_to_the_room)
{
    // The scale is the room's size over the image's: 640 / 128 = 5 across and 480 / 64 = 7.5 down.
    // The flat image gets 480 / 50 = 9.6 down but keeps 1 across, where its width of 0 would be
    // the divisor.
    LoadedGame game = LoadBytes(BuildGame(R"({
      "texture_entries": [{"w": 128, "h": 64}, {"w": 0, "h": 50}],
      "backgrounds": [{"name": "wide", "page_entry": 0}, {"name": "flat", "page_entry": 1}, {"name": "bare"}],
      "rooms": [{"name": "a", "width": 640, "height": 480,
                 "backgrounds": [{"index": 0, "stretch": 1}, {"index": 0}, {"index": 1, "stretch": 1},
                                 {"index": 2, "stretch": 1}, {"index": 9, "stretch": 1}],
                 "layers": [{"id": 3, "kind": 1, "depth_index": 0, "background": {"index": 0, "stretch": 1}},
                            {"id": 4, "kind": 1, "depth_index": 1, "background": {"index": 0}}]}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    ASSERT_NE(Room_Get(0), nullptr);
    const CRoom& room = *Room_Get(0);

    const struct {
        const char* what;
        // Refers into the loaded room instead of copying the slot, so the game must outlive the
        // table.
        const RoomBackground& slot;
        float xscale, yscale;
    } cases[] = {
        {"stretched 128 x 64", *room.backgrounds[0], 5.0f, 7.5f},
        {"not stretched", *room.backgrounds[1], 1.0f, 1.0f},
        {"width 0 keeps its x scale", *room.backgrounds[2], 1.0f, 9.6f},
        {"no image", *room.backgrounds[3], 1.0f, 1.0f},
        {"no such background", *room.backgrounds[4], 1.0f, 1.0f},
        {"stretched layer", room.layers.at(0).elements.at(0).background, 5.0f, 7.5f},
        {"layer not stretched", room.layers.at(1).elements.at(0).background, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.slot.xscale, c.xscale) << c.what;
        EXPECT_FLOAT_EQ(c.slot.yscale, c.yscale) << c.what;
    }
}

TEST(RoomRecord, flags_and_empty_instance_lists)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"rooms": [{"name": "a", "flags": 4, "instances": []}, {"name": "b"}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    CRoom* a = Room_Get(0);
    EXPECT_FALSE(a->viewsEnabled);
    EXPECT_FALSE(a->clearDisplay);
    EXPECT_FALSE(a->definitionHasInstances) << "an empty list is marked as none";
    // definition is the record's offset in the game data, and the word at 48 names its instance
    // list. After the load it is 0 for the empty list, which agrees with definitionHasInstances.
    EXPECT_EQ(GetWord(game.data, a->definition + 48), 0u);
    EXPECT_TRUE(a->instanceRecords.empty());
}

// The frame tick stores a speed of 0 or less back as 1; the room's first events and the physics
// world made as it is entered come before that tick, so they see 1 as well.
TEST(RoomRecord, a_speed_of_zero_or_less_is_read_as_one)
{
    // The two extremes show that the limit works from below only: INT32_MIN becomes 1, while
    // INT32_MAX stays as it is.
    const struct {
        int32_t stored, read;
    } cases[] = {{0, 1}, {-30, 1}, {INT32_MIN, 1}, {1, 1}, {INT32_MAX, INT32_MAX}};
    for (const auto& c : cases) {
        LoadedGame game =
            LoadBytes(BuildGame(R"({"rooms": [{"name": "a", "speed": )" + std::to_string(c.stored) + "}]}"));
        ASSERT_TRUE(game.Ok()) << game.error;
        EXPECT_EQ(Room_Get(0)->speed, c.read) << c.stored;
    }
}

TEST(RoomRecord, older_format_has_no_physics_or_layers)
{
    // The physics entry asks for a world, but a version 5 room is read without that part, so the
    // switch stays off and gravity is 0.
    LoadedGame game = LoadBytes(BuildGame(R"({"version": 5, "rooms": [{"name": "a", "physics": {"uses": 1}}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_FALSE(Room_Get(0)->usesPhysicsWorld);
    EXPECT_FLOAT_EQ(Room_Get(0)->gravityY, 0);
}

TEST(RoomTable, order_navigation)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"room_order": [2, 0, 1], "rooms": [{"name": "a"}, {"name": "b"}, {"name": "c"}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    struct Case { int32_t room, previous, next; };
    // Neighbours come from the order 2, 0, 1 and not from the indices: room 0 lies between 2 and
    // 1. The ends give -1 on their open side, and room 7, which is not listed, gives -1 on both.
    for (Case c : {Case{2, -1, 0}, Case{0, 2, 1}, Case{1, 0, -1}, Case{7, -1, -1}}) {
        EXPECT_EQ(Room_Previous(c.room), c.previous) << c.room;
        EXPECT_EQ(Room_Next(c.room), c.next) << c.room;
    }
}

TEST(RoomTable, a_room_listed_twice_takes_previous_from_first_and_next_from_last)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"room_order": [0, 1, 2, 1, 3], "rooms": [{}, {}, {}, {}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    // Room 1 stands at positions 1 and 3. Its previous room is taken at position 1, giving 0, and
    // its next at position 3, giving room 3. Walking forward from room 0 thus goes to 1 and then
    // 3, passing over room 2.
    EXPECT_EQ(Room_Previous(1), 0);
    EXPECT_EQ(Room_Next(1), 3);
}

TEST(RoomTable, empty_order_gives_no_first_or_last)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"room_order": [], "rooms": []})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    // -1 is the answer for no room here too, so a caller must check it before using it as an
    // index.
    EXPECT_EQ(Room_First(), -1);
    EXPECT_EQ(Room_Last(), -1);
}

TEST(RoomTable, gaps_lookups_add_and_duplicate)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"rooms": [{"name": "a"}, null, {"name": "Hall"}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    // The null entry keeps its index, so "Hall" is still room 2. Asking for the name of a gap or a
    // negative index gives a fixed text, not a null pointer.
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_STREQ(Room_GetName(-1), "<undefined>");
    EXPECT_EQ(Room_Find("Hall"), 2);
    EXPECT_EQ(Room_Find("hall"), -1);
    EXPECT_EQ(Room_Find(""), -1);

    // New rooms go to the end, at 3; the gap at index 1 is not filled. The name is made from the
    // index.
    EXPECT_EQ(Room_Add(), 3);
    EXPECT_STREQ(Room_GetName(3), "__newroom3");
    EXPECT_EQ(Room_Get(3)->speed, 30);
    EXPECT_EQ(Room_Next(3), -1) << "a new room is not in the order";
    // The copy gets a name of its own from its index, not the source's "a", so names stay
    // distinct. Duplicating a gap gives -1.
    EXPECT_EQ(Room_Duplicate(0), 4);
    EXPECT_STREQ(Room_GetName(4), "__newroom4");
    EXPECT_EQ(Room_Duplicate(1), -1);
}

TEST(RoomTable, instances_added_to_a_duplicate_leave_the_source_alone)
{
    LoadedGame game = LoadBytes(BuildGame(kRichGame));
    ASSERT_TRUE(game.Ok()) << game.error;
    int32_t copy = Room_Duplicate(0);
    CRoom* duplicate = Room_Get(copy);
    ASSERT_EQ(duplicate->instanceRecords.size(), 2u);
    EXPECT_NE(duplicate->instanceRecords[0], Room_Get(0)->instanceRecords[0]) << "its own copies";
    // Read after the load and the duplication, so the difference below comes from the added record
    // alone.
    int32_t before = g_RoomNextInstanceId;
    int32_t id = duplicate->AddInstanceRecord(10.9, -3.5, 1);
    // The counter holds the last id given out: it is raised first and the raised value becomes the
    // new id.
    EXPECT_EQ(id, before + 1);
    EXPECT_EQ(g_RoomNextInstanceId, id);
    ASSERT_EQ(duplicate->instanceRecords.size(), 3u);
    EXPECT_EQ(Room_Get(0)->instanceRecords.size(), 2u);
    const RoomInstanceRecord& added = *duplicate->instanceRecords[2];
    // Positions are cut towards zero, so 10.9 becomes 10 and -3.5 becomes -3, where rounding down
    // would give -4.
    EXPECT_EQ(added.x, 10);
    EXPECT_EQ(added.y, -3);
    EXPECT_EQ(added.creationCode, -1) << "no creation code";
    EXPECT_EQ(added.colour, 0xFFFFFFFFu);
}

TEST(RoomTable, adding_to_a_loaded_room_leaves_the_game_data_alone)
{
    LoadedGame game = LoadBytes(BuildGame(kRichGame));
    ASSERT_TRUE(game.Ok()) << game.error;
    // A full copy of the bytes, since a record written back into the loaded data would change what
    // the room is later read from.
    std::vector<uint8_t> before = game.data;
    Room_Get(0)->AddInstanceRecord(1, 2, 0);
    Room_Get(0)->AddTileRecord(1, 0, 0, 16, 16, 5, 6, 100, 1, 1, 0xFFFFFFFF);
    EXPECT_EQ(game.data, before);
    // The file gives this room two instances and one tile, so each count has grown by exactly one.
    EXPECT_EQ(Room_Get(0)->instanceRecords.size(), 3u);
    EXPECT_EQ(Room_Get(0)->tileCount, 2);
    Room_Get(0)->ClearTileRecords();
    EXPECT_EQ(Room_Get(0)->tileCount, 0);
}

TEST(RoomTable, assign_copies_without_making_instances)
{
    LoadedGame game = LoadBytes(BuildGame(kRichGame));
    ASSERT_TRUE(game.Ok()) << game.error;
    // The first argument is the room to overwrite, the second the source. Room 1 takes all of room
    // 0's contents checked below but keeps its own name, "second".
    ASSERT_TRUE(Room_Assign(1, 0));
    CRoom* assigned = Room_Get(1);
    EXPECT_EQ(assigned->width, 320);
    EXPECT_STREQ(assigned->caption, "One");
    EXPECT_TRUE(assigned->createdIds.empty());
    EXPECT_EQ(assigned->activeInstances.count, 0);
    EXPECT_EQ(assigned->instanceRecords.size(), 2u) << "entering it later makes them";
    EXPECT_STREQ(Room_GetName(1), "second");
    // Room 9 does not exist, so the assignment reports failure.
    EXPECT_FALSE(Room_Assign(1, 9));
    // The room an assignment replaces gives back all it held, its name too: the heap in use
    // stays where it was over many assignments (each lost name would keep a 32-byte block).
    ASSERT_TRUE(Room_Assign(1, 0));
    // Measured after one more assignment, so memory that is taken only once is already counted.
    // Losing a 32-byte name in each of the 2000 rounds would add 64,000 bytes, well over the
    // 16,384 allowed, while small changes in the heap still pass.
    const size_t before = mallinfo2().uordblks;
    for (int k = 0; k < 2000; ++k) ASSERT_TRUE(Room_Assign(1, 0));
    EXPECT_LT(mallinfo2().uordblks, before + 16 * 1024);
    EXPECT_STREQ(Room_GetName(1), "second");
}

TEST(RoomAssign, instantiating_copy_fills_tiles_from_records)
{
    LoadedGame game = LoadBytes(BuildGame(kRichGame));
    ASSERT_TRUE(game.Ok()) << game.error;
    // This room is not in the table; with true as the last argument, Assign also builds the live
    // tiles from the tile records, a list separate from the records themselves.
    CRoom live;
    CRoom::Assign(&live, Room_Get(0), true);
    ASSERT_EQ(live.tiles.size(), 1u);
    EXPECT_FLOAT_EQ(live.tiles[0].depth, 1000);
    EXPECT_EQ(live.tiles[0].id, 10000001);
    EXPECT_TRUE(live.tiles[0].visible);
    EXPECT_EQ(live.width, 320);
    EXPECT_EQ(live.views[0]->object, 1);
    CRoom::Assign(&live, nullptr, true);
    EXPECT_EQ(live.width, 640) << "a null source leaves the room reset";
}

// Lists whose entries all name one record: without a bound on what the rooms copy, a file of a
// few kilobytes made the rooms hold hundreds of thousands of tile copies (gigabytes at larger n).
TEST(RoomRecord, lists_naming_one_record_many_times_are_refused)
{
    // With 400 the copies add up quickly: 401 layer entries naming a layer of 400 tiles would make
    // 160,400 copies from one small file.
    constexpr int kCount = 400;
    std::string tiles, layers, rooms;
    for (int i = 0; i < kCount; ++i) {
        tiles += std::string(i ? ", " : "") + R"({"x": 1, "id": )" + std::to_string(10000001 + i) + "}";
        layers += R"({"id": 1, "kind": 2, "instances": []}, )";
        // Null entries are enough here: they provide the 400 entry words that the second case then
        // points at the first room.
        rooms += ", null";
    }
    const std::string room = R"({"name": "a", "tiles": [)" + tiles + R"(], "layers": [)" + layers +
                             R"({"id": 2, "kind": 3, "tiles": [)" + tiles + "]}]}";
    // The entry words of a counted list at `list`, all made to name the last (or first) record.
    auto point_all_at = [](std::vector<uint8_t>& b, size_t list, size_t target) {
        // The wanted offset is read before the loop, which overwrites its own entry along with the
        // others. The list starts with its count, hence the 4 bytes skipped.
        const uint32_t count = GetWord(b, list), record = GetWord(b, list + 4 + 4 * target);
        for (uint32_t i = 0; i < count; ++i) PutWord(b, list + 4 + 4 * i, record);
    };
    struct Case {
        const char* what;
        std::string json;
        // A plain function pointer takes only lambdas without captures, so point_all_at is passed
        // in as an argument.
        void (*patch)(std::vector<uint8_t>&, decltype(point_all_at)&);
    };
    const Case cases[] = {
        {"every layer entry names the tile layer", R"({"rooms": [)" + room + "]}",
         [](std::vector<uint8_t>& b, decltype(point_all_at)& all) {
             // 12 bytes into the chunk, past the header and the count, lies the first room's
             // offset. The word at 88 of that record names its layer list, whose last entry, index
             // 400, is the tile layer after the 400 empty ones.
             const size_t record = GetWord(b, FindChunk(b, "ROOM") + 12);
             all(b, GetWord(b, record + 88), kCount);
         }},
        {"every room entry names the first room", R"({"rooms": [)" + room + rooms + "]}",
         [](std::vector<uint8_t>& b, decltype(point_all_at)& all) { all(b, FindChunk(b, "ROOM") + 8, 0); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = BuildGame(c.json);
        // The same bytes load before the patch, so a refusal afterwards can come only from the
        // repeated entries.
        ASSERT_TRUE(LoadBytes(bytes).Ok()) << c.what << ": as written";
        c.patch(bytes, point_all_at);
        LoadedGame game = LoadBytes(bytes);
        EXPECT_FALSE(game.Ok()) << c.what;
        EXPECT_NE(game.error.find("Chunk ROOM"), std::string::npos) << c.what << ": " << game.error;
    }
}

TEST(RoomDefaults, a_new_room_has_the_documented_defaults)
{
    // Made by its constructor alone, with no game loaded. Later slots such as view 3 and
    // background 2 are checked because the defaults must reach beyond the first.
    CRoom r;
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 480);
    EXPECT_EQ(r.speed, 30);
    EXPECT_EQ(r.colour, 0xC0C0C0u);
    EXPECT_TRUE(r.showColour);
    EXPECT_FALSE(r.viewsClearScreen);
    EXPECT_EQ(r.views[3]->wview, 640);
    EXPECT_EQ(r.views[3]->hspeed, -1);
    EXPECT_TRUE(r.backgrounds[2]->htiled);
    EXPECT_EQ(r.tileCursor, -1);
}

// Entries naming one instance record: the record keeps the creation code it names however many
// times it is read, instead of having the code slot made for it taken as a code index again.
TEST(RoomRecord, an_instance_record_named_twice_keeps_its_creation_code)
{
    struct Case {
        const char* what;
        void (*patch)(std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"a second room entry names the first room",
         [](std::vector<uint8_t>& b) {
             const size_t list = FindChunk(b, "ROOM") + 8;
             // The list holds its count at 0 and its entries from 4 on, so the second entry, null
             // until now, takes the first room's offset.
             PutWord(b, list + 8, GetWord(b, list + 4));
         }},
        {"both instance entries name the first instance",
         [](std::vector<uint8_t>& b) {
             // Goes from the first room's entry to its record, and from the word at 48 there to
             // the instance list, laid out as a count and then offsets.
             const size_t instances = GetWord(b, GetWord(b, FindChunk(b, "ROOM") + 12) + 48);
             PutWord(b, instances + 8, GetWord(b, instances + 4));
         }},
    };
    for (const Case& c : cases) {
        // Both codes have the same words, so only their index tells them apart. The first instance
        // names code 1, so a mix-up with code 0 would be seen.
        std::vector<uint8_t> bytes = BuildGame(R"({
          "code": [{"name": "gml_a", "words": [1073938432, 7, 0]}, {"name": "gml_b", "words": [1073938432, 7, 0]}],
          "objects": [{"name": "o"}],
          "rooms": [{"name": "a", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001, "code": 1},
                                                {"x": 2, "y": 2, "object": 0, "id": 100002, "code": 0}]}, null]})");
        c.patch(bytes);
        LoadedGame game = LoadBytes(bytes);
        ASSERT_TRUE(game.Ok()) << c.what << ": " << game.error;
        for (int32_t r = 0; r < Room_Count(); ++r) {
            // In the second case the null room stays a gap; in the first, both entries give a room
            // and each is checked.
            if (!Room_Get(r)) continue;
            // After the load, creationCode is the slot made for the record and not the file's code
            // index, so the code is fetched through it and its own index is compared.
            const CCode* code = Code_GetByIndex(Room_Get(r)->instanceRecords.at(0)->creationCode);
            ASSERT_NE(code, nullptr) << c.what << ", room " << r;
            EXPECT_EQ(code->index, 1) << c.what << ", room " << r;
        }
    }
}

}  // namespace
