// Saved games: the steps after a load trace as the steps after the save did, the stream as an
// independent reader sees it, the load queue, and damaged or failed saves that change nothing.
#include <sys/resource.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include "gamestep_fixture.h"
#include "core/array.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "files/buffer.h"
#include "files/files_fixture.h"
#include "support/child_process.h"
#include "support/console_recorder.h"
#include "support/python_oracle.h"
#include "support/rungame_process.h"
#include "world/game_data.h"
#include "world/global_variables.h"
#include "world/game_save.h"
#include "world/instance_variables.h"
#include "world/virtual_keys.h"

namespace fs = std::filesystem;

namespace {

// 0 mover: Step 0, Alarm 0 1 (re-armed every 3 steps); 1 keeper: Step 2; moments run code 5.
// r0 (persistent) is visited first; r1 has a background, a view and a tile.
const char* kGame = R"({
  "header": {"first_instance_id": 100010, "first_tile_id": 10000010, "game_id": 4242},
  "variables": {"globals": 2, "instances": 2,
                "list": [{"name": "hp", "scope": -1, "id": 0}, {"name": "mana", "scope": -1, "id": 1}]},
  "paths": [{"name": "p", "kind": 0, "closed": 0, "precision": 4, "points": [[0, 0, 100], [200, 0, 100]]}],
  "objects": [{"name": "mover", "events": [{"type": 3, "number": 0, "code": 0}, {"type": 2, "number": 0, "code": 1}]},
              {"name": "keeper", "events": [{"type": 3, "number": 0, "code": 2}]}],
  "rooms": [{"name": "r0", "persistent": 1, "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}],
             "tiles": [{"x": 4, "y": 5, "background": 0, "left": 0, "top": 0, "width": 8, "height": 8,
                        "depth": 10, "id": 10000001}]},
            {"name": "r1", "caption": "second", "width": 320, "height": 200,
             "backgrounds": [{"visible": 1, "index": 0, "x": 3, "y": 4}],
             "views": [{"visible": 1, "xview": 10, "yview": 20, "wview": 160, "hview": 100}],
             "instances": [{"x": 10, "y": 20, "object": 0, "id": 100002}, {"x": 30, "y": 40, "object": 1, "id": 100003}],
             "tiles": [{"x": 0, "y": 0, "background": 0, "left": 0, "top": 0, "width": 16, "height": 16,
                        "depth": 100, "id": 10000002}]}]
})";

// The game's variable list gives mana id 1, and ids count up from VARIABLE_USER_BASE. The global
// written at VARIABLE_USER_BASE + 1 has the same number but is a separate value, since it is set
// through Variable_SetGlobal and not through an instance.
constexpr int32_t MANA = VARIABLE_USER_BASE + 1;

// Copies from the start of the buffer up to its current position, so it must run right after the
// write: a buffer that has been rewound would give an empty result.
std::vector<uint8_t> Bytes(IBuffer& buffer) { return {buffer.GetData(), buffer.GetData() + buffer.Tell()}; }

// Saves the running game into memory. The buffer starts at 1024 bytes and grows, so the size of
// the save cannot make the write fail. A failed write is a non-fatal test failure, and the bytes
// written up to then are still returned.
std::vector<uint8_t> SaveStream()
{
    Buffer_Standard buffer(1024, BUFFER_GROW, 1);
    EXPECT_TRUE(Game_WriteStream(buffer));
    return Bytes(buffer);
}

// Loads at once, without going through the load queue. The default length is larger than any
// vector, so min() picks the whole save; a smaller one presents the same bytes as a save cut
// short, without copying them.
bool Restore(const std::vector<uint8_t>& bytes, size_t length = SIZE_MAX)
{
    return Game_RestoreStream(bytes.data(), int64_t(std::min(length, bytes.size())));
}

// Overwrites four bytes in the machine's byte order and does not check the range. The caller must
// make sure that at + 4 stays within the vector.
void PutS32(std::vector<uint8_t>& bytes, size_t at, int32_t v) { memcpy(bytes.data() + at, &v, 4); }

double SlotReal(CInstance* instance, int slot) { return instance->slots[slot].real; }
// Releases the old value before overwriting the slot, because the plain assignment would drop
// whatever the slot still held.
void SetSlot(CInstance* instance, int slot, double v)
{
    ZLObject_ReleaseSlot(instance->slots[slot]);
    instance->slots[slot] = Value_Real(v);
}

// Gives each test its own directory, with game/ as the working directory and save/ as the save
// area, and starts the game above in it. Tests that need a rich world call Prepare; the others
// work in the first room as Start leaves it.
struct SavedGame : GameFixture {
    std::string savedCwd, root;

    void SetUp() override
    {
        GameFixture::SetUp();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/save_testXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root + "/game");
        // Kept so that TearDown can step back out of the directory before deleting it.
        savedCwd = fs::current_path();
        fs::current_path(root + "/game");
        FileTree::UseGame(root + "/game/game.win", root + "/save/");
        ASSERT_NO_FATAL_FAILURE(Start(kGame));
        // Connects the step to the load queue: with this service a load queued during one Frame()
        // is carried out by the next. Tests that call Restore do not depend on it.
        g_GameStepServices.performQueuedLoad = [] { Game_PerformQueuedLoad(); };
        IO_VirtualKeysCreate();
        // Drops whatever starting the game has traced, so that a test sees entries from its own
        // frames.
        trace.clear();
    }

    void TearDown() override
    {
        // The queue is emptied before the buffers are deleted, because a queued buffer load still
        // refers to its buffer and marks it as in use.
        Game_ClearLoadQueue();
        Buffer_DeleteAll();
        TimeLine_FreeAll();
        GameFixture::TearDown();
        // Leaves the temporary directory before remove_all deletes it; otherwise the process, and
        // the tests after this one, would be left with a working directory that no longer exists.
        fs::current_path(savedCwd);
        g_GameFileName.clear();
        Platform_ResetGameDirectory();
        Platform_ResetSavePrePend();
        LoadSave_ClearAllowLists();
        fs::remove_all(root);
    }

    // Leaves r0 with its mover moved, then sets up r1: a mover on the path with an alarm and a
    // named variable, a keeper on a timeline, a deactivated mover, a global array, a run-time
    // tile and a virtual key, and hooks that trace the state each step.
    void Prepare()
    {
        // Has to come before the room switch, while r0 is still the current room. The position (7,
        // 8) differs from the (1, 1) of the game data, so a later check can tell a restored r0
        // from one built afresh.
        Instance_SetPosition(InstanceHash_Find(100001), 7, 8);
        Run_SwitchRoom(1);
        CInstance* mover = InstanceHash_Find(100002);
        CInstance* keeper = InstanceHash_Find(100003);
        ASSERT_TRUE(mover && keeper);
        // Path 0 at speed 3. The path is 200 long and the longest run in these tests is 17 steps,
        // about 51 along it, so the mover is still on its way at the save and at the end of the
        // trace.
        Call("path_start", {R(0), R(3), R(0), R(0)}, mover);
        Instance_SetAlarm(mover, 0, 2);
        // Gives both kinds of instance variable a value: slots here, and below an entry in the
        // mover's own variable list. They are stored apart, so a save has to carry both.
        SetSlot(mover, 0, 1);
        SetSlot(keeper, 1, 40);
        mover->Vars()->SetValue(MANA, ARRAY_INDEX_NONE, Value_Real(33));

        auto* timeline = new CTimeLine();
        // times and entries are parallel: the entry at an index runs at the time at the same
        // index, so both must be pushed together. The event is stored as an integer holding its
        // address.
        for (int32_t time : {0, 3, 6, 9}) {
            auto* e = new CEvent();
            e->codeIndex = 5;
            e->code = new CCode(5, 0);
            e->text = "";
            timeline->times.push_back(time);
            timeline->entries.push_back(reinterpret_cast<uintptr_t>(e));
        }
        keeper->timelineIndex = TimeLine_AddWith(timeline, "moments");
        keeper->timelineRunning = true;
        keeper->timelineLoop = true;
        // A fractional speed makes the position itself part of the state to save. After 12 steps
        // it is 12 * 0.75 = 9, the last moment, so a run of 17 steps also goes past the end of the
        // looping timeline.
        keeper->timelineSpeed = 0.75f;

        // Creates a second mover and deactivates it, so that the save also has an instance in the
        // deactivated list. It must stay out of the object lists after a load.
        double parked = Call("instance_create", {R(90), R(90), R(0)});
        Call("instance_deactivate_object", {R(parked)});
        // Makes global 0 an array by storing 5 at [0, 2]. A later test overwrites it with a plain
        // number, so the load has to bring back the array and not just a value.
        Variable_SetGlobal(VARIABLE_USER_BASE + 0, Array_PackIndex(0, 2), Value_Real(5));
        RValue text = Value_Undefined();
        Value_SetString(text, "kept");
        Variable_SetGlobal(VARIABLE_USER_BASE + 1, ARRAY_INDEX_NONE, text);
        Value_Release(text);
        // The tile is given its id when it is added. The tests expect 10000011, one past the
        // first_tile_id of the header, next to the room's own tile 10000002.
        CurrentRoom->AddTile(RoomTile{60, 70, 0, 0, 0, 4, 4, 5, 0, 1, 1, 0xFFFFFF, 1, true});
        VirtualKey& key = g_VirtualKeys[IO_VirtualKeyFindFree()];
        key = VirtualKey{1, 0, 1, 2, 30, 41, 30, 40, 0, 0, 65, 0};
        // The fraction is there to be lost: the save stores view rectangles as whole numbers, so
        // 10.75 comes back as 10.
        CurrentRoom->views[0]->xview = 10.75f;
        g_Run.score = 3;
        g_Run.captionScore = "Points";

        // Hooks are indexed by code number, so this is the mover's Step. Scaling x by 16 and the
        // path position by 1000 keeps small differences visible in the integer trace. The slot
        // counts up by one each step, which shows a step that was lost or run twice.
        hooks[0] = [](CInstance* self, CInstance*) {
            trace.push_back({1000, int(self->x * 16), int(self->pathPosition * 1000), self->id, int(SlotReal(self, 0))});
            SetSlot(self, 0, SlotReal(self, 0) + 1);
            // Creates a keeper on each fourth step. If a load failed to bring back g_StepCounter
            // or the id counter, the new keepers would appear at other steps or with other ids,
            // and the traces would differ.
            if (g_StepCounter % 4 == 0) Call("instance_create", {R(50), R(60), R(1)});
        };
        hooks[1] = [](CInstance* self, CInstance*) { Instance_SetAlarm(self, 0, 3); };
        hooks[2] = [](CInstance* self, CInstance*) {
            trace.push_back({2000, int(self->timelinePosition * 100), g_Run.score, self->id, 0});
            // Each keeper raises the score in its own step, so the score also depends on how many
            // keepers there are. Code 0 adds more of them while the game runs.
            ++g_Run.score;
        };
    }

    // What a refused load must leave as it was: the whole stream, the object lists, the id
    // table and the current room.
    static std::string Dump()
    {
        std::vector<uint8_t> stream = SaveStream();
        std::ostringstream out;
        out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        // The object lists and the id table are compared beside the stream because they are
        // lookups into the same instances: a load could restore the fields and still leave these
        // out of step.
        for (int32_t object = 0; object < 2; ++object)
            for (int id : ObjectList(object)) out << " o" << object << ":" << id;
        out << " hash " << InstanceHash_Count() << " room " << CurrentRoomIndex;
        return out.str();
    }

    std::vector<std::string> ReadWithPython(const std::vector<uint8_t>& bytes)
    {
        std::string file = root + "/oracle.sav";
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the Python script opens it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return Python_Run("import sys\nsys.argv = ['r', '" + file + "', '1']\nexec(open('" SOURCE_DIR
                          "/tests/gamestep/save_reader.py').read())\n");
    }

    // The byte offset the reader gives for a line starting with "at " + what.
    static size_t OffsetOf(const std::vector<std::string>& lines, const std::string& what)
    {
        // The space after the name keeps "tiles 1" from matching "tiles 10". The number starts
        // after "at ", the name and one space, hence size + 4: for "at rooms 60" that is 5 + 4 =
        // 9, the index of the 6.
        for (const std::string& line : lines)
            if (line.rfind("at " + what + " ", 0) == 0) return std::stoul(line.substr(what.size() + 4));
        ADD_FAILURE() << "no offset for " << what;
        return 0;
    }
};

// Runs 3 steps, saves, and records the next 14; then loads and records 14 again. The traces must
// match entry by entry, and the dumps must match both right after the load and at the end, which
// also catches state that no hook traces.
TEST_F(SavedGame, the_steps_after_a_load_trace_as_the_steps_after_the_save)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    for (int i = 0; i < 3; ++i) Frame();
    const std::vector<uint8_t> save = SaveStream();
    const std::string atSave = Dump();
    trace.clear();
    for (int i = 0; i < 14; ++i) Frame();
    const std::vector<TraceEntry> first = trace;
    const std::string atEnd = Dump();
    // Guards the comparison below: two traces that are both empty, or nearly so, would be equal
    // without showing anything.
    ASSERT_GT(first.size(), 30u);

    ASSERT_TRUE(Restore(save));
    EXPECT_EQ(Dump(), atSave);
    trace.clear();
    for (int i = 0; i < 14; ++i) Frame();
    EXPECT_EQ(trace, first);
    EXPECT_EQ(Dump(), atEnd);
}

// Saves, changes each piece of state the save holds to something else, loads, and then checks the
// values one by one. Without the changes in between, a load that did nothing would pass.
TEST_F(SavedGame, every_kind_of_state_comes_back)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Frame();
    // Taken before the changes, which create an instance and so move the counter on. The load has
    // to set it back.
    const int32_t nextId = g_RoomNextInstanceId, nextTile = g_RoomNextTileId;
    const std::vector<uint8_t> save = SaveStream();
    // Change everything the save holds.
    g_Run.score = 999;
    g_Run.captionScore.reset();
    Variable_SetGlobal(VARIABLE_USER_BASE + 0, ARRAY_INDEX_NONE, Value_Real(0));
    CInstance* mover = InstanceHash_Find(100002);
    mover->Vars()->SetValue(MANA, ARRAY_INDEX_NONE, Value_Real(-1));
    Instance_SetPosition(mover, 0, 0);
    Call("instance_create", {R(1), R(1), R(1)});
    IO_VirtualKeysDisableAll();
    // Leaves r1, so the load also has to change the current room back, and then disturbs r0's
    // mover, whose saved position is checked at the end of the test.
    Run_SwitchRoom(0);
    Instance_SetPosition(InstanceHash_Find(100001), 0, 0);

    ASSERT_TRUE(Restore(save));
    EXPECT_EQ(CurrentRoomIndex, 1);
    // Prepare sets the score to 3 and the keeper adds 1 in the single step before the save.
    EXPECT_EQ(g_Run.score, 4);
    EXPECT_EQ(g_Run.captionScore, "Points");
    RValue out = Value_Undefined();
    ASSERT_TRUE(Variable_GetGlobal(VARIABLE_USER_BASE + 0, Array_PackIndex(0, 2), out));
    EXPECT_EQ(out.real, 5);
    ASSERT_TRUE(Variable_GetGlobal(VARIABLE_USER_BASE + 1, ARRAY_INDEX_NONE, out));
    EXPECT_STREQ(Value_GetCString(out), "kept");
    Value_Release(out);
    // Looked up again by id, because the pointer taken before the load may not be used for the
    // instance the load brought back.
    mover = InstanceHash_Find(100002);
    ASSERT_TRUE(mover);
    ASSERT_TRUE(mover->Vars()->GetValue(MANA, ARRAY_INDEX_NONE, out));
    EXPECT_EQ(out.real, 33);
    EXPECT_EQ(mover->pathIndex, 0);
    EXPECT_GT(mover->pathPosition, 0);
    EXPECT_EQ(InstanceHash_Find(100003)->timelineIndex, 0);
    // One step at speed 0.75 was run before the save.
    EXPECT_FLOAT_EQ(InstanceHash_Find(100003)->timelinePosition, 0.75f);
    EXPECT_EQ(CurrentRoom->views[0]->xview, 10) << "view rectangles come back truncated toward zero";
    EXPECT_EQ(CurrentRoom->backgrounds[0]->x, 3);
    EXPECT_STREQ(CurrentRoom->caption, "second");
    ASSERT_EQ(CurrentRoom->tileCount, 2);
    EXPECT_EQ(CurrentRoom->tiles[0].id, 10000002);
    EXPECT_EQ(CurrentRoom->tiles[1].id, 10000011);
    EXPECT_EQ(g_VirtualKeys[0].key, 65);
    EXPECT_TRUE(g_VirtualKeys[0].flags != 0);
    EXPECT_EQ(g_RoomNextInstanceId, nextId);
    EXPECT_EQ(g_RoomNextTileId, nextTile);
    EXPECT_EQ(ObjectList(0), (std::vector<int>{100002})) << "the deactivated mover stays out of the lists";
    EXPECT_EQ(CurrentRoom->deactivatedInstances.count, 1);
    // A deactivated instance is missing from the object lists but must still be found by its id.
    EXPECT_NE(InstanceHash_Find(CurrentRoom->deactivatedInstances.first->id), nullptr);

    // The ids continue from the saved counter.
    double made = Call("instance_create", {R(1), R(1), R(1)});
    // g_RoomNextInstanceId holds the last id given out, so the next instance gets that number plus
    // one. The instance created after the save does not count, as the load has taken the counter
    // back.
    EXPECT_EQ(made, nextId + 1);
    // The persistent room visited earlier comes back with its instance where it was left.
    Run_SwitchRoom(0);
    ASSERT_NE(InstanceHash_Find(100001), nullptr);
    EXPECT_EQ(InstanceHash_Find(100001)->x, 7);
    EXPECT_EQ(CurrentRoom->tileCount, 1);
}

// Builds from the live game the lines the Python reader should print for the saved file, then
// compares the two lists in order. The reader shares no code with the C++ side, so a mistake made
// alike in saving and loading would still show up here.
TEST_F(SavedGame, an_independent_reader_sees_the_tables_field_by_field)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Frame();
    Frame();
    // Saves through the built-in with a file name, which also covers the way from the script call
    // to a file in the save area. The lambda only builds the string argument in place.
    Call("game_save", {[] {
             RValue v = Value_Undefined();
             Value_SetString(v, "slot.sav");
             return v;
         }()});
    std::ifstream in(root + "/save/slot.sav", std::ios::binary);
    ASSERT_TRUE(in) << "game_save writes into the save area";
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines = ReadWithPython(bytes);
    ASSERT_FALSE(lines.empty());

    char text[400];
    std::vector<std::string> expected = {"mark 851"};
    snprintf(text, sizeof text, "rooms %zu %d %d", g_RunRooms.size(), g_RoomNextInstanceId, g_RoomNextTileId);
    expected.push_back(text);
    for (size_t index = 0; index < g_RunRooms.size(); ++index) {
        CRoom* room = g_RunRooms[index];
        // g_RunRooms can have empty entries. They give no line, but the index in the other lines
        // still counts them.
        if (!room) continue;
        // A room without a caption and one with an empty caption are expected to read differently:
        // "04" for the first, "-" for the second. Other captions appear as hex, so a space in one
        // cannot split the line.
        snprintf(text, sizeof text, "room %zu %s %d %d %d %d %u %d", index,
                 !room->caption ? "04" : *room->caption ? Hex_Encode(room->caption).c_str() : "-", room->width, room->height, room->speed,
                 int(room->persistent), room->colour, int(room->viewsEnabled));
        expected.push_back(text);
        for (const RoomTile& t : room->tiles) {
            // Nine significant digits are enough to tell any two different floats apart, so equal
            // text means equal values.
            snprintf(text, sizeof text, "tile %zu %d %.9g %.9g %.9g", index, t.id, double(t.x), double(t.y), double(t.depth));
            expected.push_back(text);
        }
        // The order matters, since the lists of lines are compared as sequences: active instances
        // first, then deactivated ones, each in list order.
        for (RoomInstanceList* list : {&room->activeInstances, &room->deactivatedInstances}) {
            for (CInstance* i = list->first; i; i = i->next) {
                std::string slots;
                for (int s = 0; s < i->slotCount; ++s) {
                    char one[40];
                    // Slots that hold something other than a real are expected as Python's None;
                    // their content is not compared here.
                    if (Value_Kind(i->slots[s]) == VALUE_REAL) snprintf(one, sizeof one, "%.9g", i->slots[s].real);
                    else snprintf(one, sizeof one, "None");
                    slots += (s ? " " : "") + std::string(one);
                }
                snprintf(text, sizeof text, "instance %zu %s %d %d %d %.9g %.9g %.9g %d %d %.9g %d %.9g %d %s", index,
                         list == &room->activeInstances ? "active" : "deactivated", i->id, int(i->deactivated),
                         i->objectIndex, double(i->x), double(i->y), double(i->depth), i->alarm[0], i->pathIndex,
                         double(i->pathPosition), i->timelineIndex, double(i->timelinePosition),
                         i->vars ? i->vars->count : 0, slots.c_str());
                expected.push_back(text);
            }
        }
    }
    expected.push_back("keymark 851");
    snprintf(text, sizeof text, "end %zu %zu", bytes.size(), bytes.size());
    expected.push_back(text);

    std::vector<std::string> seen;
    // Keeps the lines that were built above; the state, view and background lines are looked up
    // separately below. Each prefix ends in a space and must stand at the start of the line, so
    // "room " does not match "rooms 2" and a line is taken at most once.
    for (const std::string& line : lines)
        for (const char* kind : {"mark ", "rooms ", "room ", "tile ", "instance ", "keymark ", "end "})
            if (line.rfind(kind, 0) == 0) seen.push_back(line);
    EXPECT_EQ(seen, expected);
    // Unlike the room captions, a missing caption and an empty one read the same here, as "-".
    auto caption = [](const std::optional<std::string>& c) { return c && !c->empty() ? Hex_Encode(*c) : "-"; };
    // The game id is the header's (4242).
    snprintf(text, sizeof text, "state %d 1 -1 0 %d 1 0 %s -1 0 %s 100 0 %s -1 %d 1", g_GameData.gameId, g_Run.score,
             Hex_Encode("Points").c_str(), caption(g_Run.captionLives).c_str(), caption(g_Run.captionHealth).c_str(),
             int(g_StepCounter));
    EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << text << "\n" << lines[1];
    EXPECT_NE(std::find(lines.begin(), lines.end(), "view 1 0 10 20 160 100"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "background 1 0 0 3 4"), lines.end());
}

// The stream's game id is the header's, and a load gives game_id the saved one (a save of an
// earlier version of the game, with another id, brings that id back); a saved 0 keeps the game's.
TEST_F(SavedGame, the_game_id_of_the_header_is_saved_and_loaded_back)
{
    ASSERT_EQ(g_GameData.gameId, 4242);
    std::vector<uint8_t> save = SaveStream();
    int32_t saved = 0;
    // The id is the second 32-bit value of the stream, right after the mark, so it starts at byte
    // 4.
    memcpy(&saved, save.data() + 4, 4);
    EXPECT_EQ(saved, 4242);

    PutS32(save, 4, 77);
    ASSERT_TRUE(Restore(save));
    // The table of built-in variables is filled only if nothing has done so yet; looking up
    // game_id needs it.
    if (Variable_FindBuiltIn("game_id") < 0) Variable_InitBuiltIns();
    const BuiltinVariable* gameId = Variable_BuiltIn(Variable_FindBuiltIn("game_id"));
    ASSERT_TRUE(gameId);
    RValue out = Value_Real(0);
    ASSERT_TRUE(gameId->getter(nullptr, 0, &out));
    EXPECT_EQ(out.real, 77);
    // Saving again shows that the loaded id has become the game's own: the new stream carries 77,
    // not the 4242 of the header.
    save = SaveStream();
    memcpy(&saved, save.data() + 4, 4);
    EXPECT_EQ(saved, 77);
    // Saves made before the id was stored hold 0 there: loading one keeps the game's own id.
    g_GameData.gameId = 4242;
    PutS32(save, 4, 0);
    ASSERT_TRUE(Restore(save));
    EXPECT_EQ(g_GameData.gameId, 4242);
}

// Damages a good save in one place at a time and then cuts it at each length. A refused load must
// leave Dump() exactly as it was, so a load may not touch the running game before the whole stream
// has been found good.
TEST_F(SavedGame, damaged_saves_are_refused_whole)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Frame();
    const std::vector<uint8_t> save = SaveStream();
    const std::vector<std::string> lines = ReadWithPython(save);
    ASSERT_FALSE(lines.empty());
    // The second instance of r1's active list, and the offsets the reader reports.
    std::vector<size_t> instances;
    for (const std::string& line : lines)
        if (line.rfind("at instance ", 0) == 0) instances.push_back(std::stoul(line.substr(12)));
    ASSERT_GE(instances.size(), 3u);
    int32_t firstId = 0;
    memcpy(&firstId, save.data() + instances[1], 4);

    struct Case {
        const char* what;
        size_t at;
        int32_t value;
    };
    // Each case replaces one 32-bit value. The game has 2 globals, so 3 marks a save from another
    // game; the duplicate id copies the id of the first active instance of r1 over that of the
    // second; object 99 is far beyond the two that exist. The huge counts claim more entries than
    // the stream could hold.
    const Case cases[] = {
        {"not a saved game", 0, 850},
        {"a global count from another game", OffsetOf(lines, "globals"), 3},
        {"a huge room count", OffsetOf(lines, "rooms"), INT32_MAX},
        {"a huge tile count", OffsetOf(lines, "tiles 1"), 1 << 28},
        {"a negative instance count", OffsetOf(lines, "active 1"), -1},
        {"a huge instance count", OffsetOf(lines, "active 1"), 1 << 30},
        {"a duplicate instance id", instances[2], firstId},
        {"an object the game does not have", instances[2] + 8, 99},
        {"a huge variable count", OffsetOf(lines, "slots 100002"), INT32_MAX},
        {"no virtual-key mark", OffsetOf(lines, "keys"), 0},
    };
    const std::string before = Dump();
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = save;
        ASSERT_LT(c.at + 4, bad.size()) << c.what;
        PutS32(bad, c.at, c.value);
        // A new recording for each case, so the warning found below comes from this load and not
        // from an earlier one.
        ConsoleRecording console(&g_TraceConsole);
        EXPECT_FALSE(Restore(bad)) << c.what;
        EXPECT_NE(console.Text().find("WARNING: Game load failed"), std::string::npos) << c.what;
        EXPECT_EQ(Dump(), before) << c.what;
    }

    ConsoleRecording console(&g_TraceConsole);
    // Tries each length from 0 to one byte short of the whole save. The state is compared once
    // after the loop, as a change made by a refused load would still be there then.
    for (size_t length = 0; length < save.size(); ++length) {
        if (Restore(save, length)) ADD_FAILURE() << "a save cut to " << length << " bytes loaded";
    }
    EXPECT_EQ(Dump(), before);
}

// Flips one to three bits in each of 300 rounds. Such a save may be refused, and then nothing may
// have changed, or it may load, since many flips give another valid value; then the world has to
// be consistent and able to run a step.
TEST_F(SavedGame, flipped_bytes_load_a_consistent_world_or_are_refused)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Frame();
    const std::vector<uint8_t> save = SaveStream();
    const size_t rooms = OffsetOf(ReadWithPython(save), "rooms");
    const std::string before = Dump();
    // The fixed seed gives the same flips on each run, so the round number in a failure message is
    // enough to find the case again.
    std::mt19937 random(7);
    ConsoleRecording console(&g_TraceConsole);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bad = save;
        for (int flips = 1 + int(random() % 3); flips > 0; --flips) {
            // Mostly the rooms: the global flags before them are plain zeros and ones.
            size_t at = random() % 8 ? rooms + random() % (bad.size() - rooms) : random() % rooms;
            bad[at] ^= uint8_t(1u << (random() % 8));
        }
        if (!Restore(bad)) {
            ASSERT_EQ(Dump(), before) << "round " << round;
            continue;
        }
        ++loaded;
        // Every instance of the current room is in the id table; the lists hold only those
        // that are active.
        for (RoomInstanceList* list : {&CurrentRoom->activeInstances, &CurrentRoom->deactivatedInstances})
            for (CInstance* i = list->first; i; i = i->next) ASSERT_EQ(InstanceHash_Find(i->id), i);
        for (int32_t object = 0; object < 2; ++object)
            for (int id : ObjectList(object)) ASSERT_FALSE(InstanceHash_Find(id)->deactivated);
        // Steps the changed world once, which uses the loaded lists, paths and timelines and not
        // just their fields.
        Frame();
        // Puts the good state back, so that the next round starts from the one recorded in before
        // and a refusal can be compared with it.
        ASSERT_TRUE(Restore(save));
    }
    // If each round were refused, the consistency checks above would not have run at all.
    EXPECT_GT(loaded, 0);
}

// Saves with 2 variable slots and loads with 3, then the other way round. The load goes through
// with a warning in both cases, and the slots that both sides have keep their values.
TEST_F(SavedGame, a_different_variable_count_warns_and_fills_what_both_have)
{
    struct Case {
        int32_t savedSlots, loadingSlots;
    };
    for (const Case c : {Case{2, 3}, Case{3, 2}}) {
        Instance_SetSlotCount(c.savedSlots);
        Call("instance_create", {R(1), R(1), R(1)});
        // Slot s gets 10 + s, so the values also show that slots did not change places.
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next)
            for (int s = 0; s < i->slotCount; ++s) SetSlot(i, s, 10 + s);
        const std::vector<uint8_t> save = SaveStream();
        Instance_SetSlotCount(c.loadingSlots);
        ConsoleRecording console(&g_TraceConsole);
        ASSERT_TRUE(Restore(save)) << c.savedSlots;
        EXPECT_NE(console.Text().find("WARNING! game_load variable mismatch - unpredictable results!\n"),
                  std::string::npos);
        CInstance* made = CurrentRoom->activeInstances.last;
        ASSERT_EQ(made->slotCount, c.loadingSlots);
        EXPECT_EQ(SlotReal(made, 0), 10);
        EXPECT_EQ(SlotReal(made, 1), 11);
        // Going from 2 to 3 slots, the third has nothing in the save and stays unset. Going from 3
        // to 2, the saved 12 of slot 2 has no place to go and is dropped.
        if (c.loadingSlots > c.savedSlots) {
            EXPECT_EQ(Value_Kind(made->slots[2]), VALUE_UNSET);
        }
    }
    // Back to the count in the game data, because the setting outlives this loop.
    Instance_SetSlotCount(2);
}

// The rules of the load queue, each through the built-ins called in a Step event.
TEST_F(SavedGame, loads_are_queued_for_the_next_step)
{
    auto text = [](const char* s) {
        RValue v = Value_Undefined();
        Value_SetString(v, s);
        return v;
    };
    // The score serves as a label: whichever save is loaded, the score afterwards is 5 or 7 and
    // names it. Two files and two buffers are made this way.
    g_Run.score = 5;
    Game_SaveToFile("five.sav");
    g_Run.score = 7;
    Game_SaveToFile("seven.sav");
    static int five, seven;
    five = Buffer_Create(16, BUFFER_GROW, 1);
    seven = Buffer_Create(16, BUFFER_GROW, 1);
    g_Run.score = 5;
    ASSERT_TRUE(Game_SaveToBuffer(five));
    g_Run.score = 7;
    ASSERT_TRUE(Game_SaveToBuffer(seven));
    // Saving leaves the position at the end of the data and loading reads from the current
    // position, so the buffers must be rewound first.
    Buffer_Get(five)->Seek(0, 0);
    Buffer_Get(seven)->Seek(0, 0);

    // One piece of script to run inside a step, the score expected when that step ends and after
    // the step that follows, and the console text to find. An empty text means that no warning may
    // appear.
    struct Case {
        const char* what;
        std::function<void()> inStep;
        int scoreAfterStep, scoreNextStep;
        const char* console;
    };
    // In the first case the save holds 3 and the script then sets 9, so the step ends with 9 and
    // the next brings 3. Files and buffers differ when two loads are queued: the first file wins
    // and the second is ignored with a warning, while the later buffer silently replaces the
    // earlier one. The last two cases load nothing, so the score stays 9.
    const Case cases[] = {
        {"save and load in one step",
         [&] {
             g_Run.score = 3;
             Call("game_save", {text("same.sav")});
             g_Run.score = 9;
             Call("game_load", {text("same.sav")});
         },
         9, 3, ""},
        {"two game_load calls",
         [&] {
             g_Run.score = 9;
             Call("game_load", {text("five.sav")});
             Call("game_load", {text("seven.sav")});
         },
         9, 5, "WARNING: Load game being ignored due to load game already queued\n"},
        {"two game_load_buffer calls",
         [&] {
             g_Run.score = 9;
             Call("game_load_buffer", {R(five)});
             Call("game_load_buffer", {R(seven)});
         },
         9, 7, ""},
        {"a missing file",
         [&] {
             g_Run.score = 9;
             Call("game_load", {text("nowhere.sav")});
         },
         9, 9, "WARNING: Game load failed,  not found\n"},
        {"no buffer with the index",
         [&] {
             g_Run.score = 9;
             Call("game_load_buffer", {R(77)});
         },
         9, 9, "WARNING: No buffer available for 77\n"},
    };
    for (const Case& c : cases) {
        // The hook captures nothing, so it reaches the current case through a static. It clears
        // the function after one call, because the second Frame() would otherwise run the script
        // again and queue another load.
        static std::function<void()> step;
        step = c.inStep;
        hooks[0] = [](CInstance*, CInstance*) {
            if (step) step();
            step = nullptr;
        };
        ConsoleRecording console(&g_TraceConsole);
        Frame();
        EXPECT_EQ(g_Run.score, c.scoreAfterStep) << c.what << ": the rest of the step runs with the old state";
        Frame();
        EXPECT_EQ(g_Run.score, c.scoreNextStep) << c.what;
        if (*c.console) EXPECT_NE(console.Text().find(c.console), std::string::npos) << c.what << "\n" << console.Text();
        else EXPECT_EQ(console.Text().find("WARNING"), std::string::npos) << c.what << "\n" << console.Text();
        // A load moves the buffer's position, so both are rewound for the next case.
        Buffer_Get(five)->Seek(0, 0);
        Buffer_Get(seven)->Seek(0, 0);
    }
}

// Queueing marks the buffer as in use, and buffer_delete refuses it until the load has run. The
// frame then performs the load and takes inUse back to 0, after which the same call deletes the
// buffer.
TEST_F(SavedGame, a_queued_buffer_cannot_be_deleted_until_it_is_loaded)
{
    int index = Buffer_Create(16, BUFFER_GROW, 1);
    ASSERT_TRUE(Game_SaveToBuffer(index));
    Buffer_Get(index)->Seek(0, 0);
    ASSERT_TRUE(Game_LoadFromBuffer(index));
    Call("buffer_delete", {R(index)});
    ASSERT_NE(Buffer_Get(index), nullptr) << "the queued buffer stays";
    errors.clear();
    Frame();
    EXPECT_EQ(Buffer_Get(index)->inUse, 0);
    Call("buffer_delete", {R(index)});
    EXPECT_EQ(Buffer_Get(index), nullptr);
}

// A save that does not fit must not be written in part. The buffer has to keep its position and
// its bytes, whether it is full-size from the start or partly used, as with 4096 bytes at position
// 100, where 3996 are left.
TEST_F(SavedGame, a_buffer_too_small_for_the_save_is_left_unchanged)
{
    struct Case {
        int kind;
        int64_t size, position;
    };
    for (const Case c : {Case{BUFFER_FIXED, 64, 0}, Case{BUFFER_FIXED, 4096, 100}, Case{BUFFER_FAST, 64, 8}}) {
        int index = Buffer_Create(c.size, c.kind, 1);
        IBuffer* buffer = Buffer_Get(index);
        // Fills the buffer with one known byte, so that counting it afterwards shows whether
        // anything was written, also outside the range of the save.
        memset(buffer->GetData(), 0x5A, size_t(c.size));
        buffer->Seek(0, c.position);
        EXPECT_FALSE(Game_SaveToBuffer(index)) << c.size;
        Call("game_save_buffer", {R(index)});
        EXPECT_EQ(buffer->Tell(), c.position);
        EXPECT_EQ(std::count(buffer->GetData(), buffer->GetData() + c.size, 0x5A), c.size);
    }
    int grow = Buffer_Create(4, BUFFER_GROW, 1);
    EXPECT_TRUE(Game_SaveToBuffer(grow));
    // A growing buffer takes the whole save even from 4 bytes, and its position ends at the length
    // of the stream.
    EXPECT_EQ(Buffer_Get(grow)->Tell(), int64_t(SaveStream().size()));
}

TEST_F(SavedGame, a_save_that_fails_while_writing_leaves_the_older_save)
{
    g_Run.score = 5;
    Game_SaveToFile("slot.sav");
    const std::string file = root + "/save/slot.sav";
    std::ifstream first(file, std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
    // The old save must be longer than the file size limit set below; otherwise the second save,
    // which has the same shape, could succeed and the failure would not be tested.
    ASSERT_GT(old.size(), 4096u);

    // The limit and the ignored signal apply to a whole process and a lowered hard limit cannot
    // simply be raised again, so the failing save runs in a child.
    ChildResult child = RunInChild([] {
        g_Run.score = 6;
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write fails with an error instead, which is the case the save has to handle.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        Game_SaveToFile("slot.sav");
    });
    EXPECT_TRUE(child.exited);
    std::ifstream second(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(second)), std::istreambuf_iterator<char>()), old);
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(root + "/save")) entries += entry.path().filename() != "" ? 1 : 0;
    EXPECT_EQ(entries, 1) << "no staging file is left behind";
}

TEST_F(SavedGame, a_room_with_a_physics_world_is_not_saved)
{
    CurrentRoom->usesPhysicsWorld = true;
    int index = Buffer_Create(16, BUFFER_GROW, 1);
    EXPECT_FALSE(Game_SaveToBuffer(index));
    // The refusal comes before anything is written, so the position is still 0.
    EXPECT_EQ(Buffer_Get(index)->Tell(), 0);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("ERROR: game_save unavailable for rooms using physics"), std::string::npos) << errors[0];
    errors.clear();
    Game_SaveToFile("physics.sav");
    EXPECT_FALSE(fs::exists(root + "/save/physics.sav"));
    // The flag was set by hand with no physics world behind it, so it is taken back before the
    // room is torn down.
    CurrentRoom->usesPhysicsWorld = false;
}

// The loading step's events run before the next frame tick would store a speed of 1 (room_speed
// and the physics speeds divide by it).
TEST_F(SavedGame, a_stored_room_speed_of_zero_or_less_loads_as_one)
{
    for (int32_t stored : {0, -30, INT32_MIN}) {
        CurrentRoom->speed = stored;
        const std::vector<uint8_t> save = SaveStream();
        // A normal speed between save and load shows that the 1 comes from the load and is not a
        // value left in the room.
        CurrentRoom->speed = 30;
        ASSERT_TRUE(Restore(save)) << stored;
        EXPECT_EQ(CurrentRoom->speed, 1) << stored;
    }
}

// Depths a script can give: past the float range a tile's or an instance's depth is infinite,
// and an instance's can be NaN (the depth list keeps such instances apart). A save must bring
// them back rather than take them for damage.
TEST_F(SavedGame, infinite_and_nan_depths_come_back)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Frame();
    ASSERT_GE(CurrentRoom->tiles.size(), 1u);
    const int32_t tile = CurrentRoom->tiles[0].id;
    CInstance* mover = InstanceHash_Find(100002);
    ASSERT_NE(mover, nullptr);
    // As `depth = value` sets it.
    auto setDepth = [&](double value) {
        mover->depth = float(value);
        DeferredList_Add(g_DepthList, mover);
    };
    // NaN is not equal to itself, so two NaNs need their own test; infinities of the same sign
    // compare equal as they are.
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (double depth : {1e300, -1e300, std::nan("")}) {
        // The tile is not given a NaN. In that last round it still has the negative infinity that
        // the round before saved and loaded, so its check goes on being useful.
        if (!std::isnan(depth)) Call("tile_set_depth", {R(tile), R(depth)});
        setDepth(depth);
        const float tileDepth = CurrentRoom->tiles[0].depth, moverDepth = mover->depth;
        ASSERT_FALSE(std::isfinite(moverDepth)) << depth;
        const std::vector<uint8_t> save = SaveStream();
        // Finite depths in between, so that the values checked below can only come from the load.
        Call("tile_set_depth", {R(tile), R(5)});
        setDepth(5);
        ASSERT_TRUE(Restore(save)) << depth;
        EXPECT_TRUE(same(CurrentRoom->tiles[0].depth, tileDepth)) << depth;
        mover = InstanceHash_Find(100002);
        ASSERT_NE(mover, nullptr);
        EXPECT_TRUE(same(mover->depth, moverDepth)) << depth;
    }
}

// A pause menu deactivates the world and saves in the same step: the save holds instances in
// the lists they were leaving, and they must come back in the lists their flags name (an active
// instance left among the deactivated ones, or the reverse, is lost to its object's lists).
TEST_F(SavedGame, instances_switched_in_the_saving_step_load_in_the_lists_they_were_moving_to)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Frame();
    // Without hooks the steps below create no instances and change no variables, so just the two
    // activation calls move instances around.
    for (auto& hook : hooks) hook = nullptr;
    // Counts the instances whose flags do not agree with the list they are in. Both flags are
    // checked, because during a switch one can already name the new list while the instance is
    // still in the old one.
    auto misplaced = [] {
        int n = 0;
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next) n += i->deactivated || i->inDeactivatedList;
        for (CInstance* i = CurrentRoom->deactivatedInstances.first; i; i = i->next) n += !i->deactivated || !i->inDeactivatedList;
        return n;
    };
    auto movers = [] {
        std::vector<int> ids;
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next)
            if (i->objectIndex == 0) ids.push_back(i->id);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // The parked mover of Prepare is the one activated; then both movers are deactivated.
    for (const char* call : {"instance_activate_object", "instance_deactivate_object"}) {
        Call(call, {R(0)});
        // Saves right after the call, with no Frame() in between, so the instances are caught
        // while their move between the lists is still pending.
        ASSERT_TRUE(Restore(SaveStream())) << call;
        EXPECT_EQ(misplaced(), 0) << call;
        // Activates everything and runs a step to complete the moves. The object's list must then
        // name the same movers as the room's active list; one lost by the load would be missing
        // from it.
        Call("instance_activate_all", {});
        Frame();
        std::vector<int> listed = ObjectList(0);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, movers()) << call;
        // Both movers must be there, since two empty lists would also be equal.
        EXPECT_EQ(movers().size(), 2u) << call;
    }
}

// End to end: games that save, change and load themselves, and end only when the state they
// find is the one they expect.
using SavedGameProcess = RunGameFolder;

// Escapes just line breaks and double quotes, the special characters that the assembly text below
// contains. Text with a backslash would need more.
std::string Json(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
    return out;
}

// A game with one object whose Step event is the given assembly. The name in the header matters:
// it is also the name of the folder the saves go to.
std::string GameWithStep(const std::string& step)
{
    return R"({"header": {"name": "SaveFixture", "first_instance_id": 100002},
      "variables": {"globals": 1, "instances": 1, "list": [{"name": "phase", "scope": -5, "id": 0}]},
      "objects": [{"name": "o", "events": [{"type": 3, "number": 0, "asm": ")" + Json(step) + R"("}]}],
      "rooms": [{"name": "r", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})";
}

// Jumps to label unless the value on the stack top equals constant.
std::string Unless(const std::string& push, double constant, const std::string& label)
{
    // Compares for equality and branches when the result is false. std::to_string writes six
    // decimals, as in 77.000000, so the constant should need no more than that.
    return push + "push.d " + std::to_string(constant) + "\nconv.d.v\nset.v.v eq\nbf " + label + "\n";
}

TEST_F(SavedGameProcess, a_game_saves_changes_and_loads_itself)
{
    // global.phase selects what a step does. Phase 0 stores x 77 and score 5, sets the phase to
    // 10, saves, and goes to 1. Phase 1 changes x and score, sets the phase to 2 and queues the
    // load. The next step ends the game only on finding 10, 77 and 5, which come from the save;
    // after a failed load the phase stays 2 and the game runs on.
    const std::string step =
        Unless("push.v global.phase\n", 0, "one") +
        "push.d 77\npop.v.d self.x\npush.d 5\npop.v.d builtin.score\npush.d 10\npop.v.d global.phase\n"
        "push.s \"slot.sav\"\nconv.s.v\ncall.i game_save 1\npopz.v\npush.d 1\npop.v.d global.phase\nb done\n"
        "one:\n" + Unless("push.v global.phase\n", 1, "back") +
        "push.d 5\npop.v.d self.x\npush.d 9\npop.v.d builtin.score\npush.d 2\npop.v.d global.phase\n"
        "push.s \"slot.sav\"\nconv.s.v\ncall.i game_load 1\npopz.v\nb done\n"
        "back:\n" + Unless("push.v global.phase\n", 10, "done") + Unless("push.v self.x\n", 77, "done") +
        Unless("push.v builtin.score\n", 5, "done") + "call.i game_end 0\npopz.v\ndone:\n";
    Write(GameWithStep(step));
    // XDG_DATA_HOME keeps the save folder inside the test's directory. timeout turns a game that
    // does not reach game_end into a status other than 0 instead of a test that hangs.
    RunOutcome r = RunGame_InFolder(dir, "-game fixture.win -headless", "XDG_DATA_HOME='" + dir.string() + "' timeout 60");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "SaveFixture" / "slot.sav"));
}

TEST_F(SavedGameProcess, a_game_loading_a_damaged_save_goes_on_unchanged)
{
    std::string bad = "\x53\x03\x00\x00" + std::string(40, '\xEE');
    std::ofstream(dir / "bad.sav", std::ios::binary) << bad;
    // Phase 0 sets x to 33, moves on to phase 1 and queues the damaged file. The next step ends
    // the game only if phase 1 and x 33 are still there, so both a crash and a changed state show
    // up in the exit status.
    const std::string step =
        Unless("push.v global.phase\n", 0, "one") +
        "push.d 33\npop.v.d self.x\npush.d 1\npop.v.d global.phase\n"
        "push.s \"bad.sav\"\nconv.s.v\ncall.i game_load 1\npopz.v\nb done\n"
        "one:\n" + Unless("push.v global.phase\n", 1, "done") + Unless("push.v self.x\n", 33, "done") +
        "call.i game_end 0\npopz.v\ndone:\n";
    Write(GameWithStep(step));
    RunOutcome r = RunGame_InFolder(dir, "-game fixture.win -headless", "XDG_DATA_HOME='" + dir.string() + "' timeout 60");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("WARNING: Game load failed"), std::string::npos) << r.err;
}

}  // namespace
