// Room switching through whole frames: persistent instances and rooms, room requests during
// the start, restart and end of the game, and the headless end after room creation code.
#include "gamestep_fixture.h"
#include <algorithm>
#include "core/array.h"
#include "core/variables.h"
#include "files/buffer.h"
#include "graphics/display.h"
#include "graphics/render_state.h"
#include "platform/main_window.h"
#include "world/options_chunk.h"
#include "graphics/text.h"
#include "world/game_save.h"
#include "world/global_variables.h"
#include "world/command_line.h"
#include "world/input_state.h"
#include "world/instance_commands.h"
#include "world/virtual_keys.h"

namespace {

// 0 walker: Create 0, Room Start 1, Room End 2, Game End 3, Step 4, Game Start 5
// 1 keeper (persistent): Create 6, Room Start 7, Room End 8
// 2 plain: no events
// rooms: 0 (persistent) holds a walker and a keeper; 1 holds a walker; 2 has creation code 9
const char* kGame = R"({
  "header": {"first_instance_id": 100010},
  "objects": [
    {"name": "walker", "events": [{"type": 0, "number": 0, "code": 0}, {"type": 7, "number": 4, "code": 1},
                                  {"type": 7, "number": 5, "code": 2}, {"type": 7, "number": 3, "code": 3},
                                  {"type": 3, "number": 0, "code": 4}, {"type": 7, "number": 2, "code": 5}]},
    {"name": "keeper", "persistent": 1, "events": [{"type": 0, "number": 0, "code": 6},
                                                   {"type": 7, "number": 4, "code": 7},
                                                   {"type": 7, "number": 5, "code": 8}]},
    {"name": "plain"}
  ],
  "rooms": [{"name": "r0", "persistent": 1, "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001},
                                                          {"x": 2, "y": 2, "object": 1, "id": 100002}]},
            {"name": "r1", "instances": [{"x": 3, "y": 3, "object": 0, "id": 100003}]},
            {"name": "r2", "creation_code": 9}]
})";

// Starts kGame in room 0 before every test. The tests then drive the game through hooks, which run
// when an object's event code of that number runs, and read the outcome from the trace, the id
// table and the room lists.
struct Rooms : GameFixture {
    void SetUp() override
    {
        GameFixture::SetUp();
        Start(kGame);
        // Drops the Create, Game Start and Room Start entries of the start itself, so a test's
        // expected list begins with the first frame it runs.
        trace.clear();
    }
    // Asks for a room from a walker's Step event and runs the frame.
    void GotoFromStep(int room)
    {
        // Static, so that the lambda below can read it without a capture.
        static int target;
        target = room;
        // Code 4 is the walker's Step, so the request is made only if the running room has an
        // active walker. Rooms 0 and 1 place one; room 2 does not, so this helper can enter room 2
        // but not leave it.
        hooks[4] = [](CInstance*, CInstance*) {
            Call("room_goto", {R(target)});
            // The hook removes itself after one request. Left in place, the walker of the room
            // just entered would ask for the same room again in its own next Step.
            hooks[4] = nullptr;
        };
        Frame();
    }
};

TEST_F(Rooms, a_persistent_instance_travels_without_a_second_create)
{
    CInstance* keeper = InstanceHash_Find(100002);
    Instance_SetPosition(keeper, 40, 50);
    // The room data places the keeper at (2, 2) with no alarm, so 40, 50 and 77 can be found later
    // only if its state travelled with it.
    keeper->alarm[3] = 77;
    GotoFromStep(1);
    EXPECT_EQ(CurrentRoomIndex, 1);
    std::vector<TraceEntry> keeperEvents;
    for (const TraceEntry& e : trace)
        if (e.self == 100002) keeperEvents.push_back(e);
    // Room End in the old room and Room Start in the new one are all the keeper may record. A
    // second Create would appear as a third entry and fail the comparison.
    std::vector<TraceEntry> expected = {{EVENT_OTHER, OTHER_ROOM_END, 1, 100002, 100002},
                                        {EVENT_OTHER, OTHER_ROOM_START, 1, 100002, 100002}};
    EXPECT_EQ(keeperEvents, expected);
    keeper = InstanceHash_Find(100002);
    ASSERT_NE(keeper, nullptr);
    EXPECT_FLOAT_EQ(keeper->x, 40);
    EXPECT_EQ(keeper->alarm[3], 77);
    // Room 1's own walker stands first and the arriving keeper is placed behind it.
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
    // Entering room 1 ran the Create of its walker 100003. Clearing here limits the check for
    // Create events to the way back.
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
    // Resuming skips Create but still performs Room Start, for the walker that waited in room 0
    // and for the keeper that came back with the switch.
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
    // The room's list is checked as well as the id table, since an instance could be missing from
    // one and still sit in the other.
    EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), (std::vector<int>{100002}));
}

// A deactivated instance of a persistent room stays known by id while another room runs, also
// after a saved game is loaded there, and is found again once activated in its room.
TEST_F(Rooms, a_parked_deactivated_instance_keeps_its_id_through_a_saved_game)
{
    for (const bool throughSave : {false, true}) {
        SCOPED_TRACE(throughSave ? "through a saved game" : "left and resumed");
        // Each pass begins with a newly loaded game, so the saved-game pass cannot lean on what
        // the first pass left behind.
        World_FreeGame();
        Start(kGame);
        Call("instance_deactivate_object", {R(100001)});
        Frame();
        // Asked for directly and not through GotoFromStep: the room's one walker is deactivated,
        // so no Step event would run the hook.
        Call("room_goto", {R(1)});
        Frame();
        ASSERT_EQ(CurrentRoomIndex, 1);
        if (throughSave) {
            Buffer_Standard buffer(1024, BUFFER_GROW, 1);
            ASSERT_TRUE(Game_WriteStream(buffer));
            // Tell() gives the number of bytes written, so the restore gets the saved game and not
            // the unused rest of the growing buffer.
            ASSERT_TRUE(Game_RestoreStream(buffer.GetData(), buffer.Tell()));
        }
        // Looked up after the restore, because loading may have built the instance anew. The check
        // at the end compares with this pointer, so the walker woken in room 0 must be this same
        // object and not a fresh one with its id.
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

// A duplicated room makes its instances with the ids of the original's; leaving it must take
// its own instances out of the id table, not the parked deactivated one of the original.
TEST_F(Rooms, leaving_a_duplicate_room_keeps_the_parked_instance_of_the_same_id_known)
{
    Call("instance_deactivate_object", {R(100001)});
    Frame();
    CInstance* walker = InstanceHash_Find(100001);
    ASSERT_NE(walker, nullptr);
    const int32_t copy = int32_t(Call("room_duplicate", {R(0)}));
    // The duplicate takes over room 0's persistence. With it switched off, leaving the duplicate
    // discards its instances instead of parking them, and that removal is what could take the
    // wrong entry of id 100001 out of the table.
    Call("room_set_persistent", {R(copy), R(0)});
    Call("room_goto", {R(copy)});
    Frame();
    ASSERT_EQ(CurrentRoomIndex, copy);
    Call("room_goto", {R(0)});
    Frame();
    ASSERT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(InstanceHash_Find(100001), walker);
    // The walker of room 0 and the travelling keeper. The duplicate's walker must be gone from the
    // count.
    EXPECT_EQ(InstanceHash_Count(), 2);
    Call("instance_activate_object", {R(100001)});
    Frame();
    EXPECT_EQ(ObjectList(0), std::vector<int>{100001});
}

// room_duplicate copies the instance ids of its source, so a game keeping both rooms (the copy
// of a persistent room is persistent) holds two instances of one id: its save must load, and
// the instance parked in the room it left must stay known by id.
TEST_F(Rooms, a_save_keeping_a_persistent_room_and_its_duplicate_loads)
{
    Call("instance_deactivate_object", {R(100001)});
    Frame();
    const int32_t copy = int32_t(Call("room_duplicate", {R(0)}));
    Call("room_goto", {R(copy)});
    Frame();
    ASSERT_EQ(CurrentRoomIndex, copy);
    Buffer_Standard buffer(1024, BUFFER_GROW, 1);
    ASSERT_TRUE(Game_WriteStream(buffer));
    ASSERT_TRUE(Game_RestoreStream(buffer.GetData(), buffer.Tell()));
    ASSERT_EQ(CurrentRoomIndex, copy);
    EXPECT_EQ(ObjectList(0), std::vector<int>{100001}) << "the copy's walker";
    Call("room_goto", {R(0)});
    Frame();
    ASSERT_EQ(CurrentRoomIndex, 0);
    CInstance* walker = InstanceHash_Find(100001);
    ASSERT_NE(walker, nullptr);
    // Tells the two holders of id 100001 apart: the copy's walker was active, so a deactivated one
    // must be the instance parked in room 0.
    EXPECT_TRUE(walker->deactivated);
    Call("instance_activate_object", {R(100001)});
    Frame();
    EXPECT_EQ(ObjectList(0), std::vector<int>{100001});
}

// With the built-in variables, which the game's events below set.
struct RoomsWithVariables : Rooms {
    void SetUp() override
    {
        Rooms::SetUp();
        // The depth case below finds its variable by name, so the built-ins are set up before a
        // test body runs.
        Variable_InitBuiltIns();
    }
    void TearDown() override
    {
        Variable_InitBuiltIns();
        Rooms::TearDown();
    }
};

TEST_F(RoomsWithVariables, changes_made_in_room_end_are_applied_before_a_persistent_room_is_parked)
{
    // Static, so the lambdas in the case table can call it without a capture; a capturing lambda
    // would not convert to the plain function pointer in Case. A failed assertion here leaves only
    // this lambda, not the test.
    static const auto SetDepth = [](CInstance* w, double depth) {
        ASSERT_TRUE(Variable_SetById(w, Variable_FindBuiltIn("depth"), ARRAY_INDEX_NONE, Value_Real(depth)));
    };
    struct Case {
        const char* what;
        void (*roomEnd)(CInstance* walker);
        std::vector<int> active, deactivated;   // room 0's lists once resumed
        int32_t object;                         // the walker's object then
    };
    // Lists run from the nearest depth to the farthest. Deactivation moves the walker to the other
    // list; a depth of 7 puts it behind the keeper, giving {100002, 100001}; becoming object 2
    // keeps the order {100001, 100002} but moves it to another object's list.
    const Case cases[] = {
        {"deactivation", [](CInstance* w) { Call("instance_deactivate_object", {R(TARGET_SELF)}, w, w); }, {100002},
         {100001}, 0},
        {"depth", [](CInstance* w) { SetDepth(w, 7); }, {100002, 100001}, {}, 0},
        {"object", [](CInstance* w) { Call("instance_change", {R(2), R(0)}, w, w); }, {100001, 100002}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already set up the fixture for the first case. Later cases tear it
        // down and set it up again by hand, and the framework's own TearDown then matches the last
        // SetUp.
        if (&c != cases) {
            TearDown();
            ASSERT_NO_FATAL_FAILURE(SetUp());
        }
        static const Case* current;
        current = &c;
        // Code 2 is the Room End of every walker, so 100003 runs it too when room 1 is left. The
        // id check keeps the change to room 0's walker.
        hooks[2] = [](CInstance* self, CInstance*) {
            if (self->id == 100001) current->roomEnd(self);
        };
        GotoFromStep(1);
        ASSERT_EQ(CurrentRoomIndex, 1);
        Frame();   // room 1's deferred work must leave room 0's instances where they are
        EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), (std::vector<int>{100003, 100002}));
        GotoFromStep(0);
        ASSERT_EQ(CurrentRoomIndex, 0);
        EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), c.active);
        EXPECT_EQ(RoomOrder(CurrentRoom->deactivatedInstances), c.deactivated);
        EXPECT_EQ(InstanceHash_Count(), 2) << "each instance once in the id table";
        CInstance* walker = InstanceHash_Find(100001);
        ASSERT_NE(walker, nullptr);
        EXPECT_EQ(walker->objectIndex, c.object);
        // A deactivated walker is not expected in its object's list, so this applies to the depth
        // case with object 0 and the object case with object 2.
        if (c.deactivated.empty()) {
            EXPECT_EQ(ObjectList(c.object), std::vector<int>{100001});
        }
    }
}

TEST_F(Rooms, game_restart_ends_and_starts_the_game_again)
{
    g_Run.score = 50;
    hooks[4] = [](CInstance*, CInstance*) { Call("game_restart", {}); };
    Frame();
    hooks[4] = nullptr;
    const int W = 100001, K = 100002;
    // The old game ends completely before the new one begins: Room End for both instances, then
    // Game End, then the Creates. The keeper has a Create here, unlike on a room switch. It has no
    // Game End or Game Start entry because its object has no such events.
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

TEST_F(Rooms, a_restarted_game_draws_with_the_state_a_new_game_starts_with)
{
    auto blending = [] {
        return std::pair(g_RenderStateCache.GetRenderState(ERS_SRCBLEND), g_RenderStateCache.GetRenderState(ERS_DESTBLEND));
    };
    // Taken before anything is changed, as the reference for the blending after the restart.
    const auto normal = blending();
    Call("draw_set_colour", {R(0x0000FF)});
    Call("draw_set_alpha", {R(0.25)});
    Call("draw_set_halign", {R(1)});
    Call("draw_set_valign", {R(2)});
    Call("window_set_cursor", {R(-1)});
    // kGame has no fonts; 3 is just a marker that the restart has to turn back into -1.
    g_TextState.fontIndex = 3;
    Call("draw_set_blend_mode", {R(1)});
    Call("draw_set_alpha_test", {R(1)});
    Call("d3d_start", {});
    Call("d3d_set_fog", {R(1), R(0xFF), R(10), R(100)});
    // Shows that the additive mode really reached the cache. Without this, the later comparison
    // with the normal mode could pass although nothing had changed.
    EXPECT_NE(blending(), normal) << "the additive mode";
    Call("game_restart", {});
    Frame();
    EXPECT_EQ(Call("draw_get_alpha_test", {}), 0);
    EXPECT_FALSE(g_RenderFlags.mode3D);
    EXPECT_FALSE(g_RenderFlags.fogEnabled);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_FOGENABLE), 0u);
    EXPECT_EQ(blending(), normal);
    // The values set above all differ from those expected here: colour 255 against 0, alpha 0.25
    // against 1, cursor -1 against 0, alignments 1 and 2 against 0. A setting the restart missed
    // therefore shows.
    EXPECT_EQ(Call("draw_get_colour", {}), 0);
    EXPECT_EQ(Call("draw_get_alpha", {}), 1);
    EXPECT_EQ(Call("window_get_cursor", {}), 0);
    EXPECT_EQ(g_TextState.halign, 0);
    EXPECT_EQ(g_TextState.valign, 0);
    EXPECT_EQ(g_TextState.fontIndex, -1);
}

// The game's options decide the cursor a started game shows (cr_default or cr_none) and the
// texture filtering it draws with, at the first start and again after a restart.
TEST_F(Rooms, a_restarted_game_takes_its_cursor_and_texture_filtering_from_the_game_options)
{
    // These settings are global and outlive the test, so they are kept here and put back after the
    // loop.
    const GameOptions savedOptions = g_Options;
    const bool savedLinear = g_GR.textureInterpolation;
    struct Case {
        bool showCursor, linear;
        double cursor;
    } cases[] = {{true, false, 0}, {false, false, -1}, {true, true, 0}, {false, true, -1}};
    for (const Case& c : cases) {
        g_Options.showCursor = c.showCursor;
        Window_SetOptions(c.showCursor, true);
        g_GR.textureInterpolation = c.linear;
        // -4 is neither of the cursors expected in the table, and the interpolation set next is
        // the opposite of the option, so values left over from before the restart fail in every
        // case.
        Call("window_set_cursor", {R(-4)});
        Call("texture_set_interpolation", {R(!c.linear)});
        Call("game_restart", {});
        Frame();
        EXPECT_EQ(Call("window_get_cursor", {}), c.cursor) << "show cursor " << c.showCursor;
        EXPECT_EQ(GR_GetTextureInterpolation(), c.linear) << "interpolation " << c.linear;
    }
    // The checks in the loop are EXPECT and not ASSERT, so a failing case still reaches this
    // restore. An ASSERT there would return early and leave the changed options to later tests.
    g_Options = savedOptions;
    Window_SetOptions(g_Options.showCursor, g_Options.altEnterFullScreen);
    g_GR.textureInterpolation = savedLinear;
}

TEST_F(Rooms, game_end_performs_room_end_then_game_end)
{
    hooks[4] = [](CInstance*, CInstance*) { Call("game_end", {}); };
    Frame();
    // The same sequence as a restart up to Game End, after which nothing may follow: no Create and
    // no Room Start.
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
    // The later request has to win. If the room request were kept, room 1 would be running and
    // CurrentRoom would not be null.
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
    // A reported press becomes visible to the game's checks at the next IO_Update. The two
    // assertions after it confirm that both are held, as otherwise finding them released in room 1
    // would prove nothing.
    IO_OnKeyDown(65, false);
    IO_OnMouseDown(1, 10, 10);
    IO_Update();
    ASSERT_TRUE(IO_KeyCheck(65));
    ASSERT_TRUE(IO_MouseCheck(1, 0));
    GotoFromStep(1);
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_FALSE(IO_KeyCheck(65));
    EXPECT_FALSE(IO_MouseCheck(1, 0));
    // Releases the key and the button, so that they are not left held for tests that run later in
    // the same process.
    IO_OnKeyUp(65);
    IO_OnMouseUp(1, 10, 10);
}

TEST_F(Rooms, leaving_a_room_frees_its_virtual_keys_and_keeps_the_table)
{
    IO_VirtualKeysCreate();
    const int32_t slot = IO_VirtualKeyFindFree();
    ASSERT_EQ(slot, 0);
    // The slot is filled in directly as a key in use. Leaving the room must bring its flags back
    // to 0, while the table stays allocated and the slot keeps its index as id.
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
    // The room index alone would be 1 even if nothing had happened. A single Create of 100003,
    // after the trace was cleared, shows that room 1 was built again.
    EXPECT_EQ(Only(EVENT_CREATE), (std::vector<TraceEntry>{{EVENT_CREATE, 0, 0, 100003, 100003}}));
}

TEST_F(Rooms, headless_run_ends_after_room_creation_code)
{
    static std::vector<TraceEntry> atExit;
    atExit.clear();
    // This handler returns instead of ending the process, so the run goes on after it. The trace
    // is copied at the moment of the call to show what had run by then.
    g_RoomSwitchServices.headlessExit = [](int code) {
        EXPECT_EQ(code, 0);
        atExit = trace;
    };
    bool headless = g_CommandLine.headless;
    // Switched on after SetUp has started the game, so room 2 is the first room entered in
    // headless mode. The old value is put back before the assertions, which may return early.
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
    // Set before Start, because the request has to come from a Create event of the first room.
    // Room 1's walker runs the same code 0, and the id check keeps it from asking too.
    hooks[0] = [](CInstance* self, CInstance*) {
        if (self->id == 100001) Call("room_goto", {R(1)});
    };
    Start(kGame);
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(RunState, RUNSTATE_NONE);
    std::vector<TraceEntry> r0;
    for (const TraceEntry& e : trace)
        if (e.self == 100001 && e.type == EVENT_OTHER) r0.push_back(e);
    // A request made during Create does not cut the entry short: room 0 still performs Game Start
    // and Room Start, and only then Room End.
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
    // Must hold before errors[0] is read below.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("The game has no rooms to start in."), std::string::npos) << errors[0];
}

// Room 0 of kGame is persistent; its walker 100001 is parked deactivated while a duplicate of
// the room, whose walker has the same id, runs.
struct ParkedTwin : GameFixture {
    // Static, so the hook can fill it without a capture. It is shared by the tests of this
    // fixture, and SetUp empties it.
    static inline std::vector<CInstance*> created;
    CInstance* parked = nullptr;
    int32_t copy = -1;

    void SetUp() override
    {
        GameFixture::SetUp();
        Start(kGame);
        Call("instance_deactivate_object", {R(100001)});
        Frame();
        parked = InstanceHash_Find(100001);
        copy = int32_t(Call("room_duplicate", {R(0)}));
        created.clear();
        // Set after the game has started, so room 0's own Create events are not recorded. The
        // keeper's Create is code 6, so the list holds walkers only.
        hooks[0] = [](CInstance* self, CInstance*) { created.push_back(self); };
    }
    static void Goto(int32_t room)
    {
        Call("room_goto", {R(room)});
        Frame();
    }
    static CInstance* Running(int32_t id)
    {
        // Walks the running room's list instead of asking the id table, which gives the tests an
        // independent answer to compare InstanceHash_Find with. Returns null if no active instance
        // has the id.
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next)
            if (i->id == id) return i;
        return nullptr;
    }
};

TEST_F(ParkedTwin, the_twin_of_a_parked_instance_gets_its_own_create)
{
    Goto(copy);
    ASSERT_EQ(CurrentRoomIndex, copy);
    CInstance* twin = Running(100001);
    ASSERT_NE(twin, nullptr);
    ASSERT_NE(twin, parked);
    EXPECT_EQ(created, std::vector<CInstance*>{twin}) << "the parked walker had its Create in room 0";
    EXPECT_TRUE(twin->createDone);
}

TEST_F(ParkedTwin, an_id_finds_the_running_rooms_instance_before_the_parked_one)
{
    Goto(copy);
    ASSERT_EQ(CurrentRoomIndex, copy);
    EXPECT_EQ(InstanceHash_Find(100001), Running(100001)) << "entered afresh";
    EXPECT_EQ(Call("instance_exists", {R(100001)}), 1);
    // The duplicate is persistent, so this round trip parks its walker and resumes it. The id must
    // then lead to the twin again, although room 0's walker holds the same id.
    Goto(0);
    Goto(copy);
    ASSERT_EQ(CurrentRoomIndex, copy);
    EXPECT_EQ(InstanceHash_Find(100001), Running(100001)) << "resumed";
    Goto(0);
    EXPECT_EQ(InstanceHash_Find(100001), parked);
}

// Activated by id from room 1, the walker parked deactivated in room 0 neither exists there nor
// is lost to room 0, where instance_activate_all then wakes it.
TEST_F(Rooms, an_instance_parked_in_another_room_wakes_only_in_its_own)
{
    Call("instance_deactivate_object", {R(100001)});
    Frame();
    Call("room_goto", {R(1)});
    Frame();
    ASSERT_EQ(CurrentRoomIndex, 1);
    Call("instance_activate_object", {R(100001)});
    Frame();
    EXPECT_EQ(Call("instance_exists", {R(100001)}), 0);
    Call("room_goto", {R(0)});
    Frame();
    ASSERT_EQ(CurrentRoomIndex, 0);
    Call("instance_activate_all", {});
    Frame();
    EXPECT_EQ(ObjectList(0), std::vector<int>{100001});
    EXPECT_EQ(RoomOrder(CurrentRoom->deactivatedInstances), std::vector<int>{});
}

struct TwiceGivenId : GameFixture {};

TEST_F(TwiceGivenId, each_instance_of_an_id_given_twice_gets_one_create)
{
    static std::vector<CInstance*> created;
    created.clear();
    hooks[0] = [](CInstance* self, CInstance*) { created.push_back(self); };
    Start(R"({"objects": [{"name": "w", "events": [{"type": 0, "number": 0, "code": 0}]}],
      "rooms": [{"name": "r0", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001},
                                              {"x": 2, "y": 2, "object": 0, "id": 100001}]}]})");
    std::vector<CInstance*> room;
    for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next) room.push_back(i);
    ASSERT_EQ(room.size(), 2u);
    // Both lists are sorted because the order of creation does not matter here. Sorting keeps
    // repeats, so one instance created twice, {a, a}, would still differ from the room's {a, b}.
    std::sort(created.begin(), created.end());
    std::sort(room.begin(), room.end());
    EXPECT_EQ(created, room);
}

}  // namespace

// A persistent instance placed in a room that is not persistent meets its own record again when
// it comes back: the instance the room made from the record takes its state, its depth among it,
// and has to move to where that depth draws.
struct RoomsCarried : GameFixture {
    void SetUp() override
    {
        GameFixture::SetUp();
        Variable_InitBuiltIns();
    }
    void TearDown() override
    {
        Variable_InitBuiltIns();
        GameFixture::TearDown();
    }
};

TEST_F(RoomsCarried, an_arrival_taking_over_the_rooms_instance_of_its_id_is_placed_at_its_own_depth)
{
    Start(R"({
      "header": {"first_instance_id": 100010},
      "objects": [{"name": "keeper", "persistent": 1, "depth": 0}, {"name": "near", "depth": -10},
                  {"name": "far", "depth": 10}],
      "rooms": [{"name": "a", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001},
                                            {"x": 1, "y": 1, "object": 1, "id": 100002},
                                            {"x": 1, "y": 1, "object": 2, "id": 100003}]},
                {"name": "b"}]
    })");
    struct Case {
        double depth;
        std::vector<int> order;   // the room's list, nearest first: drawn from its end
    };
    // With near at -10 and far at 10, a keeper at -20 comes first and one at 20 last. At 0 it
    // falls between them, and at -10 it ties with near and is placed behind it.
    for (const Case& c : {Case{-20, {100001, 100002, 100003}}, Case{20, {100002, 100003, 100001}},
                          Case{-10, {100002, 100001, 100003}}, Case{0, {100002, 100001, 100003}}}) {
        SCOPED_TRACE(c.depth);
        ASSERT_EQ(CurrentRoomIndex, 0);
        ASSERT_TRUE(Variable_SetById(InstanceHash_Find(100001), Variable_FindBuiltIn("depth"), ARRAY_INDEX_NONE,
                                     Value_Real(c.depth)));
        // Room a is not persistent, so near and far are discarded here and made again on return,
        // while the keeper travels to room b and back with the depth just set.
        Call("room_goto", {R(1)});
        Frame();
        Call("room_goto", {R(0)});
        Frame();
        ASSERT_EQ(CurrentRoomIndex, 0);
        EXPECT_FLOAT_EQ(InstanceHash_Find(100001)->depth, float(c.depth));
        EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), c.order);
        Frame();
        EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), c.order) << "the next frame keeps it";
    }
}
