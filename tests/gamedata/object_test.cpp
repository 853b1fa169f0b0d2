// Object records by format version, the object table, inheritance and the event lists.
#include <sys/resource.h>
#include "gamedata_fixture.h"
#include "rich_game.h"
#include "world/event.h"
#include "world/object.h"
#include "world/object_table.h"

namespace {

// The sprite is printed with %lld so a word with bit 31 set, such as 0x80000005, reaches the JSON
// as a positive number. The physics values differ from the ones asserted for formats that lack
// them (friction 0.5 against 0.2, awake 0 against true, kinematic 1 against false), so a field
// that was not read cannot pass as read. The fractions are exact in binary.
const char* kPhysicsObject = R"({"version": %d, "objects": [{"name": "body", "sprite": %lld, "visible": 0, "solid": 1,
  "depth": -20, "persistent": 1, "parent": -1, "mask": 4,
  "physics": {"uses": 1, "sensor": 1, "shape": 2, "density": 0.75, "restitution": 0.5, "group": 3,
              "linear_damping": 0.25, "angular_damping": 0.125, "friction": 0.5, "awake": 0, "kinematic": 1,
              "points": [[1, 2], [3, 4]]},
  "events": [{"type": 0, "number": 0, "code": 1}, {"type": 7, "number": 10, "code": 2}]}]})";

// The arguments must keep the order of the two placeholders in the template: the version first,
// then the sprite word.
LoadedGame LoadObject(int version, long long spriteWord)
{
    char json[2048];
    snprintf(json, sizeof json, kPhysicsObject, version, spriteWord);
    return LoadBytes(BuildGame(json));
}

TEST(ObjectRecord, every_format_reads_its_fields)
{
    // The versions sit on both sides of the two limits checked below: 5 has no physics fields, 8
    // has them without friction, awake and kinematic, and 9 is the first with all of them. 15
    // stands for the later formats.
    for (int version : {5, 8, 9, 15}) {
        SCOPED_TRACE(version);
        LoadedGame game = LoadObject(version, 7);
        ASSERT_TRUE(game.Ok()) << game.error;
        CObject* o = Object_Get(0);
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->name, "body");
        EXPECT_EQ(o->sprite, 7);
        EXPECT_FALSE(o->Visible());
        EXPECT_TRUE(o->Solid());
        EXPECT_TRUE(o->Persistent());
        EXPECT_EQ(o->depth, -20);
        EXPECT_EQ(o->mask, 4);
        EXPECT_EQ(o->usesPhysics, version >= 6);
        if (version >= 6) {
            EXPECT_TRUE(o->sensor);
            EXPECT_EQ(o->shape, 2);
            EXPECT_FLOAT_EQ(o->density, 0.75f);
            EXPECT_FLOAT_EQ(o->restitution, 0.5f);
            EXPECT_EQ(o->group, 3);
            EXPECT_FLOAT_EQ(o->linearDamping, 0.25f);
            EXPECT_FLOAT_EQ(o->angularDamping, 0.125f);
            ASSERT_EQ(o->pointCount, 2);
            // Points are stored flat as x, y pairs while pointCount counts pairs: [[1, 2], [3, 4]]
            // gives a count of 2 and the floats 1, 2, 3, 4, so indices 2 and 3 are the second
            // point.
            EXPECT_FLOAT_EQ(o->points[2], 3.0f);
            EXPECT_FLOAT_EQ(o->points[3], 4.0f);
        } else {
            EXPECT_EQ(o->pointCount, 0);
        }
        if (version >= 9) {
            EXPECT_FLOAT_EQ(o->friction, 0.5f);
            EXPECT_FALSE(o->awake);
            EXPECT_TRUE(o->kinematic);
        } else if (version >= 6) {
            EXPECT_FLOAT_EQ(o->friction, 0.2f);
            EXPECT_TRUE(o->awake);
            EXPECT_FALSE(o->kinematic);
        }
        CEvent* create = o->GetEvent(EVENT_CREATE, 0);
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create->codeIndex, 1);
        ASSERT_NE(o->GetEvent(EVENT_OTHER, 10), nullptr);
        EXPECT_EQ(o->GetEvent(EVENT_OTHER, 10)->codeIndex, 2);
        // The count is the highest event number plus one, not the number of events: a single event
        // numbered 10 gives 11. The numbers below it, such as 9, have no event and return null.
        EXPECT_EQ(o->events[EVENT_OTHER].count, 11);
        EXPECT_EQ(o->GetEvent(EVENT_OTHER, 9), nullptr);
    }
}

TEST(ObjectRecord, sprite_word_drops_bit_31_only_when_bits_28_to_30_are_clear)
{
    struct Case { long long word; int32_t sprite; };
    // 0x80000005 has bits 28 to 30 clear, so it loses bit 31 and becomes 5. 0xFFFFFFFF and
    // 0x90000005 have at least one of those bits set and are kept whole, which lets -1 survive. 3
    // has no bit 31 to drop.
    for (Case c : {Case{0x80000005LL, 5}, Case{0xFFFFFFFFLL, -1}, Case{0x90000005LL, int32_t(0x90000005u)}, Case{3, 3}}) {
        LoadedGame game = LoadObject(15, c.word);
        ASSERT_TRUE(game.Ok()) << game.error;
        EXPECT_EQ(Object_Get(0)->sprite, c.sprite) << std::hex << c.word;
    }
}

TEST(ObjectRecord, bad_event_numbers_and_parent_loops_fail_the_load)
{
    struct Case { const char* json; const char* error; };
    // The last two cases are a loop of two objects (0 to 1 and back to 0) and an object that is
    // its own parent. A loop has to be refused at load, since a walk up the parents would never
    // reach an end.
    const Case cases[] = {
        {R"({"objects": [{"name": "a", "events": [{"type": 3, "number": -1, "code": 0}]}]})",
         "Chunk OBJT: object 0: event number -1 of type 3 is out of range"},
        {R"({"objects": [{"name": "a", "events": [{"type": 7, "number": 50000000, "code": 0}]}]})",
         "Chunk OBJT: object 0: event number 50000000"},
        {R"({"objects": [{"name": "a", "parent": 1}, {"name": "b", "parent": 0}]})",
         "Chunk OBJT: the parent chain of object 0 loops"},
        {R"({"objects": [{"name": "a", "parent": 0}]})", "Chunk OBJT: the parent chain of object 0 loops"},
    };
    for (const Case& c : cases) {
        LoadedGame game = LoadBytes(BuildGame(c.json));
        EXPECT_FALSE(game.Ok()) << c.json;
        // rfind with position 0 matches only at the start, so the message has to begin with the
        // chunk and the object, while any text after the expected part is left open.
        EXPECT_EQ(game.error.rfind(c.error, 0), 0u) << game.error;
    }
}

// Collision numbers are object indices: every object colliding with the last of 4000 took a
// slot for each of them, 120 MB for a file of under 1 MB.
TEST(ObjectRecord, collisions_with_the_last_of_many_objects_take_no_slot_per_object)
{
    constexpr int kCount = 4000;
    std::string objects;
    for (int i = 0; i < kCount; ++i)
        objects += std::string(i ? ", " : "") + R"({"events": [{"type": 4, "number": )" + std::to_string(kCount - 1) +
                   "}]}";
    // The bytes are built before the first reading because ru_maxrss is a peak that never falls:
    // what the writer used is then already counted, and the difference shows only what loading
    // adds.
    const std::vector<uint8_t> bytes = BuildGame(R"({"objects": [)" + objects + "]}");
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    LoadedGame game = LoadBytes(bytes);
    getrusage(RUSAGE_SELF, &after);
    ASSERT_TRUE(game.Ok()) << game.error;
    // ru_maxrss is in kilobytes on Linux, so 32 << 10 is 32 MB. One 8-byte pointer for each of
    // 4000 x 4000 slots would need 128 MB and fail.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32L << 10) << "kilobytes taken at the peak";
    CObject* first = Object_Get(0);
    ASSERT_NE(first, nullptr);
    // The count still reads as highest number plus one, 3999 + 1, although no slot is held for
    // each number. Lookups must therefore cope with numbers below the count that have no entry, as
    // the null for 3998 shows.
    EXPECT_EQ(first->events[EVENT_COLLISION].count, kCount);
    EXPECT_NE(first->GetEvent(EVENT_COLLISION, kCount - 1), nullptr);
    EXPECT_EQ(first->GetEvent(EVENT_COLLISION, kCount - 2), nullptr);
    EXPECT_TRUE(first->HasEvent(EVENT_COLLISION, kCount - 1));
}

// Twelve lists cover types 0 to 11. The event of type 13 lies in the fourteenth list and is passed
// over without failing the load, while type 11, the last one kept, must still be found.
TEST(ObjectRecord, more_than_twelve_type_lists_reads_the_first_twelve)
{
    LoadedGame game = LoadBytes(BuildGame(
        R"({"objects": [{"name": "a", "type_lists": 14, "events": [{"type": 13, "number": 0, "code": 0},
                                                               {"type": 11, "number": 0, "code": 0}]}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_NE(Object_Get(0)->GetEvent(11, 0), nullptr);
}

TEST(ObjectTable, gaps_lookups_add_and_delete)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"objects": [{"name": "zero"}, {"name": "Player"}, null, {}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    // The count covers every index, so the null entry at 2 is included even though no object
    // exists there.
    EXPECT_EQ(g_ObjectCount, 4);
    EXPECT_FALSE(Object_Exists(2));
    EXPECT_STREQ(Object_GetName(2), "<undefined>");
    EXPECT_EQ(Object_GetName(3), nullptr) << "an object without a name gives no text";
    EXPECT_EQ(Object_Find("Player"), 1);
    EXPECT_EQ(Object_Find("player"), -1);
    EXPECT_EQ(Object_Find(""), -1);

    // New objects go to the end, at the index equal to the old count, and do not fill the gap at
    // 2. The default name is made from that index.
    EXPECT_EQ(Object_Add(), 4);
    EXPECT_STREQ(Object_GetName(4), "__newobject4");
    EXPECT_EQ(Object_Add(), 5);
    EXPECT_TRUE(Object_Delete(42)) << "deleting nothing succeeds";
    EXPECT_TRUE(Object_Delete(1));
    EXPECT_FALSE(Object_Exists(1));
    // Deleting object 1 leaves its slot empty and the count at 4 + 2 = 6, so the indices of the
    // other objects stay valid.
    EXPECT_EQ(g_ObjectCount, 6);
}

TEST(ObjectTable, deleting_a_parent_clears_its_childrens_links)
{
    LoadedGame game = LoadBytes(BuildGame(kRichGame));
    ASSERT_TRUE(game.Ok()) << game.error;
    CObject* child = Object_Get(1);
    // Without this link in place beforehand, the null checks after the deletion would prove
    // nothing.
    ASSERT_EQ(child->parentObject, Object_Get(0));
    Object_Delete(0);
    // Both forms of the link have to go, the pointer and the index. A pointer left behind would
    // lead FindEvent into the deleted object.
    EXPECT_EQ(child->parentObject, nullptr);
    EXPECT_EQ(child->parent, -1);
    EXPECT_EQ(child->FindEvent(EVENT_STEP, 0), nullptr);
}

TEST(ObjectTable, parent_links_ignore_out_of_range_indices)
{
    // -1 and 100000 both lie outside a table of two objects. The load accepts them and leaves the
    // link null, so the ancestor walk ends at once.
    LoadedGame game = LoadBytes(BuildGame(R"({"objects": [{"name": "a", "parent": -1}, {"name": "b", "parent": 100000}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_EQ(Object_Get(1)->parentObject, nullptr);
    EXPECT_FALSE(Object_Get(1)->HasAncestor(0));
}

TEST(ObjectTable, iteration_visits_objects_in_index_order)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"objects": [{"name": "a"}, null, {"name": "c"}, {"name": "d"}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    std::vector<int32_t> seen;
    ObjectTableIterator it = ObjectTable_Begin();
    // IterSeek returns the first object at or after the start and IterNext the following one, with
    // null as the end. The gap at index 1 is stepped over and does not end the loop.
    for (CObject* o = ObjectTable_IterSeek(it); o; o = ObjectTable_IterNext(it)) seen.push_back(o->index);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 2, 3}));
}

// Indices follow the order of the list: P 0, C 1, A 2, B 3, Q 4, S 5. For type 4 the number is the
// index of the object collided with, so P collides with Q and S with itself.
const char* kInheritance = R"({"objects": [
  {"name": "P", "events": [{"type": 3, "number": 0, "code": 0}, {"type": 4, "number": 4, "code": 0}]},
  {"name": "C", "parent": 0},
  {"name": "A", "events": [{"type": 4, "number": 0, "code": 0}, {"type": 9, "number": 200, "code": 0}]},
  {"name": "B", "parent": 0, "events": [{"type": 4, "number": 2, "code": 0}]},
  {"name": "Q"},
  {"name": "S", "events": [{"type": 4, "number": 5, "code": 0}]}
]})";

TEST(EventLists, inheritance_collision_pairs_and_key_codes)
{
    LoadedGame game = LoadBytes(BuildGame(kInheritance));
    ASSERT_TRUE(game.Ok()) << game.error;
    CObject* child = Object_Get(1);
    // GetEvent looks only at the object's own events, while FindEvent and HasEvent also go up
    // through the parents. C has no events of its own, so the two lookups differ here.
    EXPECT_EQ(child->GetEvent(EVENT_STEP, 0), nullptr);
    EXPECT_NE(child->FindEvent(EVENT_STEP, 0), nullptr) << "inherited from the parent";
    EXPECT_TRUE(child->HasEvent(EVENT_STEP, 0));
    EXPECT_TRUE(child->HasAncestor(0));
    // A's collision event against P is found for B, whose parent is P.
    EXPECT_NE(Object_Get(2)->FindEvent(EVENT_COLLISION, 3), nullptr);

    Object_BuildEventLists();
    const ObjectEventEntry& step = Object_Lists.entries[EVENT_STEP][0];
    // P has the step event itself and C and B inherit it, so all three are listed, in index order.
    EXPECT_EQ(std::vector<int32_t>(step.objects, step.objects + step.count), (std::vector<int32_t>{0, 1, 3}));
    const ObjectEventEntry& press = Object_Lists.entries[EVENT_KEYPRESS][200];
    EXPECT_EQ(std::vector<int32_t>(press.objects, press.objects + press.count), (std::vector<int32_t>{2}))
        << "key codes above 128 have event lists";

    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (const CollisionPair& p : Object_Lists.collisionPairs) pairs.push_back({p.first, p.second});
    // (0,4) from P; (1,4) and (3,4) inherited; (2,0) (2,1) (2,3) from A against P and its children;
    // (3,2) is already listed as (2,3); (5,5) collides with itself.
    EXPECT_EQ(pairs, (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {1, 4}, {2, 0}, {2, 1}, {2, 3}, {3, 4}, {5, 5}}));
}

TEST(EventLists, rebuilding_resets_the_counts)
{
    LoadedGame game = LoadBytes(BuildGame(kInheritance));
    ASSERT_TRUE(game.Ok()) << game.error;
    Object_BuildEventLists();
    Object_BuildEventLists();
    // The entry must still hold the three objects 0, 1 and 3. If the second build appended to the
    // first, the count would be 6.
    EXPECT_EQ(Object_Lists.entries[EVENT_STEP][0].count, 3);
}

}  // namespace
