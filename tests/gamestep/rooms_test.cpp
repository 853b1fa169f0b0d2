// Room switching through whole frames: persistent instances and rooms, room requests during
// the start, restart and end of the game, and the headless end after room creation code.
#include "gamestep_fixture.h"
#include <algorithm>
#include "core/variables.h"
#include "files/buffer.h"
#include "world/game_save.h"
#include "world/global_variables.h"
#include "world/command_line.h"
#include "world/input_state.h"
#include "world/instance_commands.h"
#include "world/virtual_keys.h"

namespace {

// 0 walker: Create 0, Room Start 1, Room End 2, Game End 3, Step 4, Game Start 5
// 1 keeper (persistent): Create 6, Room Start 7, Room End 8
// rooms: 0 (persistent) holds a walker and a keeper; 1 holds a walker; 2 has creation code 9
const char* kGame = R"({
  "header": {"first_instance_id": 100010},
  "objects": [
    {"name": "walker", "events": [{"type": 0, "number": 0, "code": 0}, {"type": 7, "number": 4, "code": 1},
                                  {"type": 7, "number": 5, "code": 2}, {"type": 7, "number": 3, "code": 3},
                                  {"type": 3, "number": 0, "code": 4}, {"type": 7, "number": 2, "code": 5}]},
    {"name": "keeper", "persistent": 1, "events": [{"type": 0, "number": 0, "code": 6},
                                                   {"type": 7, "number": 4, "code": 7},
                                                   {"type": 7, "number": 5, "code": 8}]}
  ],
  "rooms": [{"name": "r0", "persistent": 1, "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001},
                                                          {"x": 2, "y": 2, "object": 1, "id": 100002}]},
            {"name": "r1", "instances": [{"x": 3, "y": 3, "object": 0, "id": 100003}]},
            {"name": "r2", "creation_code": 9}]
})";

struct Rooms : GameFixture {
    void SetUp() override
    {
        GameFixture::SetUp();
        Start(kGame);
        trace.clear();
    }
    // Asks for a room from a walker's Step event and runs the frame.
    void GotoFromStep(int room)
    {
        static int target;
        target = room;
        hooks[4] = [](CInstance*, CInstance*) {
            Call("room_goto", {R(target)});
            hooks[4] = nullptr;
        };
        Frame();
    }
};

TEST_F(Rooms, a_persistent_instance_travels_without_a_second_create)
{
    CInstance* keeper = InstanceHash_Find(100002);
    Instance_SetPosition(keeper, 40, 50);
    keeper->alarm[3] = 77;
    GotoFromStep(1);
    EXPECT_EQ(CurrentRoomIndex, 1);
    std::vector<TraceEntry> keeperEvents;
    for (const TraceEntry& e : trace)
        if (e.self == 100002) keeperEvents.push_back(e);
    std::vector<TraceEntry> expected = {{EVENT_OTHER, OTHER_ROOM_END, 1, 100002, 100002},
                                        {EVENT_OTHER, OTHER_ROOM_START, 1, 100002, 100002}};
    EXPECT_EQ(keeperEvents, expected);
    keeper = InstanceHash_Find(100002);
    ASSERT_NE(keeper, nullptr);
    EXPECT_FLOAT_EQ(keeper->x, 40);
    EXPECT_EQ(keeper->alarm[3], 77);
    EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), (std::vector<int>{100003, 100002}));
    EXPECT_EQ(ObjectList(1), (std::vector<int>{100002}));
}

TEST_F(Rooms, a_persistent_room_is_resumed_as_it_was_left)
{
    CInstance* walker = InstanceHash_Find(100001);
    Instance_SetPosition(walker, 99, 98);
    GotoFromStep(1);
    EXPECT_EQ(InstanceHash_Find(100001), nullptr) << "parked instances leave the id table";
    EXPECT_TRUE(ObjectList(0) == std::vector<int>{100003});
    trace.clear();
    GotoFromStep(0);
    EXPECT_EQ(CurrentRoomIndex, 0);
    walker = InstanceHash_Find(100001);
    ASSERT_NE(walker, nullptr);
    EXPECT_FLOAT_EQ(walker->x, 99);
    EXPECT_TRUE(Only(EVENT_CREATE).empty()) << "no Create on a resumed room";
    std::vector<TraceEntry> starts;
    for (const TraceEntry& e : trace)
        if (e.type == EVENT_OTHER && e.number == OTHER_ROOM_START) starts.push_back(e);
    std::vector<TraceEntry> expected = {{EVENT_OTHER, OTHER_ROOM_START, 0, 100001, 100001},
                                        {EVENT_OTHER, OTHER_ROOM_START, 1, 100002, 100002}};
    EXPECT_EQ(starts, expected);
    EXPECT_EQ(InstanceHash_Count(), 2) << "one keeper: its copy went into the resumed room's instance";
    EXPECT_EQ(ObjectList(1), (std::vector<int>{100002}));
}

TEST_F(Rooms, an_instance_destroyed_in_a_persistent_room_stays_destroyed)
{
    Command_InstanceDestroy(InstanceHash_Find(100001));
    GotoFromStep(1);
    GotoFromStep(0);
    EXPECT_EQ(InstanceHash_Find(100001), nullptr);
    EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), (std::vector<int>{100002}));
}

// What a Room End event of the persistent room changes is still there when the room is
// resumed, and the room in between never sees its instances.
TEST_F(Rooms, changes_made_in_room_end_stay_with_the_persistent_room)
{
    struct Case {
        const char* what;
        void (*roomEnd)(CInstance* self);
        bool deactivated;
    };
    const Case cases[] = {
        {"a new depth", [](CInstance* self) {
             RValue depth = Value_Real(-5);
             Variable_BuiltIn(Variable_FindBuiltIn("depth"))->setter(self, 0, &depth);
         }, false},
        {"deactivated", [](CInstance* self) { Call("instance_deactivate_object", {R(self->id)}); }, true},
    };
    Variable_InitBuiltIns();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World_FreeGame();
        Start(kGame);
        static void (*roomEnd)(CInstance*);
        roomEnd = c.roomEnd;
        hooks[2] = [](CInstance* self, CInstance*) {
            if (CurrentRoomIndex == 0) roomEnd(self);
        };
        GotoFromStep(1);
        hooks[2] = nullptr;
        Frame();
        EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), (std::vector<int>{100003, 100002}));
        EXPECT_EQ(ObjectList(0), (std::vector<int>{100003}));
        GotoFromStep(0);
        Frame();
        CInstance* walker = InstanceHash_Find(100001);
        ASSERT_NE(walker, nullptr);
        EXPECT_EQ(walker->deactivated, c.deactivated);
        const RoomInstanceList& list = c.deactivated ? CurrentRoom->deactivatedInstances : CurrentRoom->activeInstances;
        EXPECT_NE(std::find(RoomOrder(list).begin(), RoomOrder(list).end(), 100001), RoomOrder(list).end());
        EXPECT_EQ(ObjectList(0), c.deactivated ? std::vector<int>{} : std::vector<int>{100001});
    }
}

// A deactivated instance of a persistent room stays known by id while another room runs, also
// after a saved game is loaded there, and is found again once activated in its room.
TEST_F(Rooms, a_parked_deactivated_instance_keeps_its_id_through_a_saved_game)
{
    for (const bool throughSave : {false, true}) {
        SCOPED_TRACE(throughSave ? "through a saved game" : "left and resumed");
        World_FreeGame();
        Start(kGame);
        Call("instance_deactivate_object", {R(100001)});
        Frame();
        Call("room_goto", {R(1)});
        Frame();
        ASSERT_EQ(CurrentRoomIndex, 1);
        if (throughSave) {
            Buffer_Standard buffer(1024, BUFFER_GROW, 1);
            ASSERT_TRUE(Game_WriteStream(buffer));
            ASSERT_TRUE(Game_RestoreStream(buffer.GetData(), buffer.Tell()));
        }
        CInstance* walker = InstanceHash_Find(100001);
        ASSERT_NE(walker, nullptr);
        EXPECT_TRUE(walker->deactivated);
        GotoFromStep(0);
        Call("instance_activate_all", {});
        Frame();
        EXPECT_EQ(InstanceHash_Find(100001), walker);
        EXPECT_EQ(ObjectList(0), (std::vector<int>{100001}));
    }
}

TEST_F(Rooms, game_restart_ends_and_starts_the_game_again)
{
    g_Run.score = 50;
    hooks[4] = [](CInstance*, CInstance*) { Call("game_restart", {}); };
    Frame();
    hooks[4] = nullptr;
    const int W = 100001, K = 100002;
    std::vector<TraceEntry> expected = {
        {EVENT_STEP, 0, 0, W, W},
        {EVENT_OTHER, OTHER_ROOM_END, 0, W, W}, {EVENT_OTHER, OTHER_ROOM_END, 1, K, K},
        {EVENT_OTHER, OTHER_GAME_END, 0, W, W},
        {EVENT_CREATE, 0, 0, W, W}, {EVENT_CREATE, 0, 1, K, K},
        {EVENT_OTHER, OTHER_GAME_START, 0, W, W},
        {EVENT_OTHER, OTHER_ROOM_START, 0, W, W}, {EVENT_OTHER, OTHER_ROOM_START, 1, K, K},
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(g_Run.score, 0);
    EXPECT_EQ(InstanceHash_Count(), 2) << "the persistent instance does not survive a restart";
}

TEST_F(Rooms, game_end_performs_room_end_then_game_end)
{
    hooks[4] = [](CInstance*, CInstance*) { Call("game_end", {}); };
    Frame();
    std::vector<TraceEntry> expected = {
        {EVENT_STEP, 0, 0, 100001, 100001},
        {EVENT_OTHER, OTHER_ROOM_END, 0, 100001, 100001}, {EVENT_OTHER, OTHER_ROOM_END, 1, 100002, 100002},
        {EVENT_OTHER, OTHER_GAME_END, 0, 100001, 100001},
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(CurrentRoom, nullptr);
    EXPECT_TRUE(g_RunRooms.empty());
}

TEST_F(Rooms, room_goto_then_game_end_in_one_step_ends_the_game)
{
    hooks[4] = [](CInstance*, CInstance*) {
        Call("room_goto", {R(1)});
        Call("game_end", {});
    };
    Frame();
    EXPECT_EQ(CurrentRoom, nullptr);
}

TEST_F(Rooms, entering_a_room_clears_keys_and_buttons_held_in_the_last_one)
{
    IO_KeyMapReset();
    IO_Update();   // the first latch after a room entry takes the game's state back
    IO_OnKeyDown(65, false);
    IO_OnMouseDown(1, 10, 10);
    IO_Update();
    ASSERT_TRUE(IO_KeyCheck(65));
    ASSERT_TRUE(IO_MouseCheck(1, 0));
    GotoFromStep(1);
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_FALSE(IO_KeyCheck(65));
    EXPECT_FALSE(IO_MouseCheck(1, 0));
    IO_OnKeyUp(65);
    IO_OnMouseUp(1, 10, 10);
}

TEST_F(Rooms, leaving_a_room_frees_its_virtual_keys_and_keeps_the_table)
{
    IO_VirtualKeysCreate();
    const int32_t slot = IO_VirtualKeyFindFree();
    ASSERT_EQ(slot, 0);
    g_VirtualKeys[slot].flags = VIRTUAL_KEY_RESPONDS | VIRTUAL_KEY_DRAWN;
    g_VirtualKeys[slot].key = 65;
    GotoFromStep(1);
    ASSERT_EQ(CurrentRoomIndex, 1);
    ASSERT_NE(g_VirtualKeys, nullptr) << "the next room's virtual_key_add needs the table";
    EXPECT_EQ(g_VirtualKeyCount, VIRTUAL_KEY_SLOTS);
    EXPECT_EQ(g_VirtualKeys[slot].flags, 0);
    EXPECT_EQ(g_VirtualKeys[slot].id, slot);
    IO_VirtualKeysFree();
}

TEST_F(Rooms, room_restart_enters_the_room_afresh)
{
    GotoFromStep(1);
    trace.clear();
    hooks[4] = [](CInstance*, CInstance*) {
        Call("room_restart", {});
        hooks[4] = nullptr;
    };
    Frame();
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(Only(EVENT_CREATE), (std::vector<TraceEntry>{{EVENT_CREATE, 0, 0, 100003, 100003}}));
}

TEST_F(Rooms, headless_run_ends_after_room_creation_code)
{
    static std::vector<TraceEntry> atExit;
    atExit.clear();
    g_RoomSwitchServices.headlessExit = [](int code) {
        EXPECT_EQ(code, 0);
        atExit = trace;
    };
    bool headless = g_CommandLine.headless;
    g_CommandLine.headless = true;
    GotoFromStep(2);
    g_CommandLine.headless = headless;
    ASSERT_FALSE(atExit.empty());
    EXPECT_EQ(atExit.back().self, 0) << "room code runs on a temporary instance with id 0, then the run ends";
    EXPECT_EQ(atExit.back().other, 0);
}

struct FirstRoomRequest : GameFixture {};

TEST_F(FirstRoomRequest, a_first_room_asking_for_another_room_goes_there_before_the_first_frame)
{
    hooks[0] = [](CInstance* self, CInstance*) {
        if (self->id == 100001) Call("room_goto", {R(1)});
    };
    Start(kGame);
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(RunState, RUNSTATE_NONE);
    std::vector<TraceEntry> r0;
    for (const TraceEntry& e : trace)
        if (e.self == 100001 && e.type == EVENT_OTHER) r0.push_back(e);
    std::vector<TraceEntry> expected = {{EVENT_OTHER, OTHER_GAME_START, 0, 100001, 100001},
                                        {EVENT_OTHER, OTHER_ROOM_START, 0, 100001, 100001},
                                        {EVENT_OTHER, OTHER_ROOM_END, 0, 100001, 100001}};
    EXPECT_EQ(r0, expected);
}

}  // namespace

namespace {

struct NoRooms : GameFixture {};

TEST_F(NoRooms, a_game_without_rooms_stops_with_an_error_instead_of_entering_room_minus_one)
{
    Start(R"({"objects": [{"name": "o"}]})");
    EXPECT_EQ(CurrentRoom, nullptr);
    EXPECT_EQ(RunState, RUNSTATE_QUIT);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("The game has no rooms to start in."), std::string::npos) << errors[0];
}

}  // namespace
