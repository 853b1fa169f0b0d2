// Whole game steps of fixture games: the order of the phases, instances created during a pass,
// alarms, Animation End, movement and the stop after a room request.
#include "gamestep_fixture.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "files/async_events.h"
#include "world/event_passes.h"
#include "world/frame_tick.h"
#include "world/instance_variables.h"
#include "world/startup.h"
#include "world/event_dispatch.h"
#include "core/variables.h"
#include "world/instance_commands.h"
#include "world/script_object.h"
#include <algorithm>
#include <memory>

namespace {

// A traced moment has its time as the number and the timeline's id in the place where the other
// events have an object index, as in {TL, 0, tl, A, A}.
constexpr int TL = EVENT_TYPE_TIMELINE;

// 0 actor: Create 0, Begin Step 1, Alarm0 2, Step 3, End Step 5, collision with wall 6,
//          Animation End 7, Game Start 10, Room Start 11
// 1 wall: collision with actor 8
// 2 stray: Outside Room 4 (no sprite)
// 3 spawn: Step 12, End Step 13, Begin Step 14
const char* kGame = R"({
  "header": {"first_instance_id": 100010},
  "sprites": [{"name": "s16", "width": 16, "height": 16, "frames": [null]}],
  "objects": [
    {"name": "actor", "sprite": 0, "events": [
        {"type": 0, "number": 0, "code": 0}, {"type": 3, "number": 1, "code": 1},
        {"type": 2, "number": 0, "code": 2}, {"type": 3, "number": 0, "code": 3},
        {"type": 3, "number": 2, "code": 5}, {"type": 4, "number": 1, "code": 6},
        {"type": 7, "number": 7, "code": 7}, {"type": 7, "number": 2, "code": 10},
        {"type": 7, "number": 4, "code": 11}]},
    {"name": "wall", "sprite": 0, "events": [{"type": 4, "number": 0, "code": 8}]},
    {"name": "stray", "events": [{"type": 7, "number": 0, "code": 4}]},
    {"name": "spawn", "events": [{"type": 3, "number": 0, "code": 12}, {"type": 3, "number": 2, "code": 13},
                                 {"type": 3, "number": 1, "code": 14}]}
  ],
  "rooms": [{"name": "r0", "instances": [{"x": 10, "y": 10, "object": 0, "id": 100001},
                                         {"x": 12, "y": 12, "object": 1, "id": 100002},
                                         {"x": -50, "y": 10, "object": 2, "id": 100003}]}]
})";

// Each test here begins with the game of kGame already started, so the trace holds the start
// events until a test clears it. The index into hooks is the "code" number of an event in the
// JSON: hooks[3] runs in the actor's Step, hooks[7] in its Animation End.
struct Step : GameFixture {
    void SetUp() override
    {
        GameFixture::SetUp();
        // Must be in place before Start, because Create runs inside Start. With the alarm at 1,
        // the first step of a test already fires it, unless the test sets another value.
        hooks[0] = [](CInstance* self, CInstance*) { Instance_SetAlarm(self, 0, 1); };
        Start(kGame);
    }
};

// Compares the whole trace, so it also shows that nothing else ran during the start. No step has
// been taken yet, so the step counter is still 0.
TEST_F(Step, the_game_starts_with_create_then_game_start_then_room_start)
{
    std::vector<TraceEntry> expected = {
        {EVENT_CREATE, 0, 0, 100001, 100001},
        {EVENT_OTHER, OTHER_GAME_START, 0, 100001, 100001},
        {EVENT_OTHER, OTHER_ROOM_START, 0, 100001, 100001},
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(g_StepCounter, 0);
}

TEST_F(Step, one_step_runs_the_phases_in_order)
{
    // The timeline is built by hand: times and entries are parallel lists, and an entry for a code
    // event is the CEvent pointer stored as an integer. Code 9 belongs to no event in kGame and
    // has no hook here, so the moment leaves only its trace entry.
    auto* timeline = new CTimeLine();
    auto* moment = new CEvent();
    moment->codeIndex = 9;
    moment->code = new CCode(9, 0);
    moment->text = "";
    timeline->times.push_back(0);
    timeline->entries.push_back(reinterpret_cast<uintptr_t>(moment));
    int32_t tl = TimeLine_AddWith(timeline, "tl");
    CInstance* actor = InstanceHash_Find(100001);
    actor->timelineIndex = tl;
    actor->timelineRunning = true;
    // Drops the Create, Game Start and Room Start entries, so that the exact comparison below
    // covers this one step alone.
    trace.clear();

    Frame();
    const int A = 100001, W = 100002, S = 100003;
    // An entry reads type, number, object index, self, other. For a collision the number is the
    // object index of the other instance: the actor (object 0) meeting the wall (object 1) gives
    // {EVENT_COLLISION, 1, 0, A, W}, and the wall's side swaps both pairs.
    std::vector<TraceEntry> expected = {
        {EVENT_OTHER, 7, 0, A, A},          // animation: one frame, so the index wraps at once
        {EVENT_STEP, 1, 0, A, A},           // begin step
        {TL, 0, tl, A, A},                  // timeline moment 0
        {EVENT_ALARM, 0, 0, A, A},          // alarm set to 1 in Create
        {EVENT_STEP, 0, 0, A, A},           // step
        {EVENT_OTHER, 0, 2, S, S},          // outside room (no sprite: the point test)
        {EVENT_COLLISION, 1, 0, A, W},      // collision, both directions
        {EVENT_COLLISION, 0, 1, W, A},
        {EVENT_STEP, 2, 0, A, A},           // end step
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(g_StepCounter, 1);

    // The second step separates what happens once from what repeats: the alarm, the moment and the
    // stray's exit are spent after the first step, while the overlap gives its two collision
    // events again.
    trace.clear();
    Frame();
    EXPECT_TRUE(Only(EVENT_ALARM).empty()) << "the alarm fired once";
    EXPECT_EQ(Only(TL).size(), 0u) << "the moment at 0 is behind the position";
    EXPECT_EQ(std::count(trace.begin(), trace.end(), TraceEntry{EVENT_OTHER, 0, 2, S, S}), 0)
        << "Outside Room fires once per exit";
    EXPECT_EQ(Only(EVENT_COLLISION).size(), 2u) << "still overlapping";
}

// The Step pass runs only over instances that were there when it began. The later phases of the
// same step do see the new one, so it moves and gets End Step, and from the next step on it gets
// all three step events.
TEST_F(Step, an_instance_created_in_step_misses_that_step_but_moves_and_gets_end_step)
{
    static int32_t made = -1;
    hooks[3] = [](CInstance*, CInstance*) {
        // The actor's Step runs again in the second frame. Without this guard a second spawn would
        // be made and made would name that one, so the checks would follow the wrong instance.
        if (made >= 0) return;
        CInstance* i = Command_InstanceCreate(3, 100, 100);
        Instance_SetHSpeed(i, 2);
        made = i->id;
    };
    // The variable is static so that the hook can use it without a capture, which also means its
    // value outlives a run of the test. It is set back here so that a repeated run creates its
    // spawn again.
    made = -1;
    trace.clear();
    Frame();
    ASSERT_GE(made, 0);
    CInstance* spawn = InstanceHash_Find(made);
    ASSERT_NE(spawn, nullptr);
    // Created at x 100 with a horizontal speed of 2, so one movement phase puts it at 102. A spawn
    // left out of that phase would still be at 100.
    EXPECT_FLOAT_EQ(spawn->x, 102) << "moved in the movement phase of the same step";
    std::vector<TraceEntry> spawnEvents;
    for (const TraceEntry& e : trace)
        if (e.self == made) spawnEvents.push_back(e);
    // Only End Step is expected: Begin Step was over when the spawn was made, and the Step pass
    // was already under way. The 3 is the spawn's object index.
    std::vector<TraceEntry> expected = {{EVENT_STEP, 2, 3, made, made}};
    EXPECT_EQ(spawnEvents, expected);

    trace.clear();
    Frame();
    spawnEvents.clear();
    for (const TraceEntry& e : trace)
        if (e.self == made) spawnEvents.push_back(e);
    expected = {{EVENT_STEP, 1, 3, made, made}, {EVENT_STEP, 0, 3, made, made}, {EVENT_STEP, 2, 3, made, made}};
    EXPECT_EQ(spawnEvents, expected);
}

// Same rule as for a spawn made in Step, one phase earlier: the running Begin Step pass leaves the
// new instance out, and the Step and End Step passes that start afterwards include it.
TEST_F(Step, an_instance_created_in_begin_step_gets_the_later_passes_of_that_step)
{
    static int32_t made = -1;
    made = -1;
    hooks[1] = [](CInstance*, CInstance*) {
        if (made < 0) made = Command_InstanceCreate(3, 100, 100)->id;
    };
    trace.clear();
    Frame();
    std::vector<TraceEntry> spawnEvents;
    for (const TraceEntry& e : trace)
        if (e.self == made) spawnEvents.push_back(e);
    std::vector<TraceEntry> expected = {{EVENT_STEP, 0, 3, made, made}, {EVENT_STEP, 2, 3, made, made}};
    EXPECT_EQ(spawnEvents, expected);
}

// The animation phase is a phase like the others: what its Animation End events change in the
// lists is in place before the begin step pass.
TEST_F(Step, an_instance_activated_in_animation_end_gets_that_steps_begin_step)
{
    // The spawn is made and deactivated before any hook is set, and one whole frame then runs, so
    // that it really sits in the deactivated list when the measured step begins. A lookup by id
    // still finds it there.
    static int32_t made = -1;
    made = Instance_CreateForCode(100, 100, 3);
    ASSERT_GE(made, 0);
    Call("instance_deactivate_object", {R(3)});
    Frame();
    ASSERT_TRUE(InstanceHash_Find(made)->inDeactivatedList);
    // Set only now, since the actor's one-frame sprite raises Animation End in every step: an
    // earlier hook would have activated the spawn again in the preparing frame. The builtin is
    // called with the actor as self and other.
    hooks[7] = [](CInstance* self, CInstance*) { Call("instance_activate_object", {R(3)}, self, self); };
    trace.clear();
    Frame();
    std::vector<TraceEntry> spawnEvents;
    for (const TraceEntry& e : trace)
        if (e.self == made) spawnEvents.push_back(e);
    // Begin Step is the entry that matters. It appears only if the activation is carried out
    // between the animation phase and the Begin Step pass; if it came later, the list would start
    // with Step.
    std::vector<TraceEntry> expected = {
        {EVENT_STEP, 1, 3, made, made}, {EVENT_STEP, 0, 3, made, made}, {EVENT_STEP, 2, 3, made, made}};
    EXPECT_EQ(spawnEvents, expected);
}

// Ending the game from the actor's Step must leave that Step as the last trace entry. The stray's
// Outside Room, the collisions and End Step, which would follow in a full step, do not run, and
// the counter stays at 0.
TEST_F(Step, a_room_request_in_step_stops_the_rest_of_the_step)
{
    hooks[3] = [](CInstance*, CInstance*) { Call("game_end", {}); };
    trace.clear();
    Step_Game();
    EXPECT_EQ(RunState, RUNSTATE_END_GAME);
    EXPECT_TRUE(Only(EVENT_COLLISION).empty());
    EXPECT_EQ(trace.back(), (TraceEntry{EVENT_STEP, 0, 0, 100001, 100001}));
    EXPECT_EQ(g_StepCounter, 0) << "an unfinished step is not counted";
}

TEST_F(Step, alarms_count_down_and_fire_when_they_reach_zero)
{
    // set goes into alarm[0], firesInSteps lists the steps counted from 1 in which the event
    // comes, and after is the value left at the end. An alarm set to 3 goes 2, 1, 0, fires in step
    // 3 and is left at -1.
    struct Case {
        int32_t set;
        std::vector<int> firesInSteps;
        int32_t after;
    };
    const Case cases[] = {
        {0, {}, -1},          // 0 never fires and becomes -1
        {1, {1}, -1},
        {3, {3}, -1},
        {-1, {}, -1},
    };
    CInstance* actor = InstanceHash_Find(100001);
    hooks[0] = nullptr;
    // The cases share one actor without a restart, which works because each ends with the alarm at
    // -1. Five steps are two more than the longest alarm needs, so a second firing would show up
    // in the list.
    for (const Case& c : cases) {
        actor->alarm[0] = c.set;
        std::vector<int> fired;
        for (int step = 1; step <= 5; ++step) {
            trace.clear();
            Frame();
            if (!Only(EVENT_ALARM).empty()) fired.push_back(step);
        }
        EXPECT_EQ(fired, c.firesInSteps) << "alarm set to " << c.set;
        EXPECT_EQ(actor->alarm[0], c.after);
    }
}

TEST_F(Step, animation_wraps_the_image_index_both_ways)
{
    // Four frames make the valid index range 0 up to, but not including, 4. At speed 0.5 eight
    // steps add 4.0, which wraps to 0 and raises Animation End in the eighth step only.
    int32_t four = AddSprite(8, 8, 0, 0, 4);
    CInstance* actor = InstanceHash_Find(100001);
    Instance_SetSprite(actor, four);
    actor->imageIndex = 0;
    actor->imageSpeed = 0.5f;
    std::vector<int> fired;
    for (int step = 1; step <= 8; ++step) {
        trace.clear();
        Frame();
        // Looking at the first entry is enough because the animation phase comes before all
        // others. The number must still be checked: in step 1 the stray's Outside Room, number 0,
        // is also an EVENT_OTHER entry.
        if (!Only(EVENT_OTHER).empty() && Only(EVENT_OTHER)[0].number == 7) fired.push_back(step);
    }
    EXPECT_EQ(fired, (std::vector<int>{8})) << "fires on the step where the index reaches 4.0";
    EXPECT_FLOAT_EQ(actor->imageIndex, 0.0f);

    actor->imageIndex = 0;
    // Backwards, 0 - 1 = -1 lies below the range and gains the four frames, giving 3. This wrap
    // raises Animation End as well.
    actor->imageSpeed = -1;
    trace.clear();
    Frame();
    EXPECT_FLOAT_EQ(actor->imageIndex, 3.0f);
    EXPECT_EQ(Only(EVENT_OTHER).at(0).number, 7);
}

TEST_F(Step, instances_destroyed_or_deactivated_before_a_step_get_no_animation_end)
{
    // prepare brings the actor into some state and has run to its end before the trace is cleared,
    // so animationEnds counts just the one frame that follows. The row "nothing" is the control:
    // an untouched actor does get its event.
    struct Case {
        const char* before;
        void (*prepare)();
        size_t animationEnds;   // of the actor, in the step after
    };
    const Case cases[] = {
        {"nothing", [] { Frame(); }, 1},
        {"destroyed in the draw pass", [] {
             // The actor goes after the phases of the preparing step are over, so the next
             // animation phase is the first to meet the change. The draw hook is taken out again
             // so that the counted frame does not run it.
             g_GameStepServices.drawRoom = [] { Command_InstanceDestroy(InstanceHash_Find(100001)); };
             Frame();
             g_GameStepServices.drawRoom = nullptr;
         }, 0},
        {"deactivated by its Room Start event", [] {
             // Entering room 0 again raises Room Start, code 11, whose hook makes the actor
             // deactivate itself. No step runs between that and the counted frame.
             hooks[11] = [](CInstance* self, CInstance*) { Call("instance_deactivate_object", {R(TARGET_SELF)}, self, self); };
             Run_SwitchRoom(0);
             hooks[11] = nullptr;
         }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // The first row uses the game that SetUp started. The others need a new one, since the row
        // before may have removed the actor.
        if (&c != cases) {
            ASSERT_NO_FATAL_FAILURE(FreshCase());
        }
        c.prepare();
        trace.clear();
        Frame();
        size_t ends = 0;
        // The comparison adds 1 or 0. Both parts are needed, because the stray's Outside Room has
        // the same event type under another number.
        for (const TraceEntry& e : Only(EVENT_OTHER)) ends += e.number == 7 && e.self == 100001;
        EXPECT_EQ(ends, c.animationEnds);
    }
}

// Either order of the two calls must end the same way: the actor cannot be found by its id, is not
// in the room's deactivated list, and takes part in no later step.
TEST_F(Step, an_instance_that_deactivates_and_destroys_itself_is_freed)
{
    struct Case {
        const char* order;
        void (*act)(CInstance* self);
    };
    const Case cases[] = {
        {"deactivated, then destroyed", [](CInstance* self) {
             Call("instance_deactivate_object", {R(TARGET_SELF)}, self, self);
             Command_InstanceDestroy(self);
         }},
        {"destroyed, then deactivated", [](CInstance* self) {
             Command_InstanceDestroy(self);
             Call("instance_deactivate_object", {R(TARGET_SELF)}, self, self);
         }},
    };
    // Static, so that the hook below can reach the case's function without a capture. It is set
    // anew for each case before the frame runs.
    static void (*act)(CInstance*) = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        if (&c != cases) {
            ASSERT_NO_FATAL_FAILURE(FreshCase());
        }
        act = c.act;
        hooks[3] = [](CInstance* self, CInstance*) { act(self); };
        Frame();
        EXPECT_EQ(InstanceHash_Find(100001), nullptr);
        // An actor left in this list could be brought back by instance_activate_all, which is why
        // that is called next and a further frame is searched for any event of the actor's.
        EXPECT_EQ(CurrentRoom->deactivatedInstances.count, 0);
        Call("instance_activate_all", {});
        trace.clear();
        Frame();
        for (const TraceEntry& e : trace) EXPECT_NE(e.self, 100001) << e;
    }
}

// Two frames run and only the first may draw, so the draw count ends at 1 and the step counter at
// 2.
TEST_F(Step, without_the_draw_flag_nothing_is_drawn_but_the_step_still_counts)
{
    static int draws = 0;
    draws = 0;
    g_GameStepServices.drawRoom = [] { ++draws; };
    Frame();
    Call("draw_enable_drawevent", {R(0)});
    Frame();
    // Turns drawing on again, so that the switched-off flag does not carry over to whatever runs
    // next.
    DrawEvent_Enable(true);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(g_StepCounter, 2);
}

// A delta needs two step starts, hence two frames. They lie a sixtieth of a second apart: 1000000
// / 60 is 16666.67 microseconds, rounded to 16667.
TEST_F(Step, the_step_delta_is_the_time_between_step_starts)
{
    Frame();
    Frame();
    EXPECT_EQ(g_StepDeltaMicroseconds, 16667);
}

TEST_F(Step, the_first_step_after_entering_the_main_loop_measures_from_the_entry)
{
    Frame();
    // The clock counts microseconds, so this is a gap of five seconds. If entering the main loop
    // did not set a new starting point, the next delta would include it and be above 5000000.
    clock += 5000000;   // the time a game takes to load, or the gap before the next game
    Run_EnterMainLoop();
    Frame();
    EXPECT_EQ(g_StepDeltaMicroseconds, 16667);
}

// Two objects are made and just one is stored in a variable of the actor. After a frame, the
// stored one must still be in the object table and the other must be gone from it.
TEST_F(Step, each_step_starts_by_collecting_script_objects_nothing_reaches)
{
    // Puts the default collector into the services for this test, because the check is about what
    // a real collection at the start of a step does.
    g_GameStepServices.collectGarbage = g_DefaultGameStepServices.collectGarbage;
    const bool wasOn = g_ObjectModelOn;
    g_ObjectModelOn = true;
    CInstance* actor = InstanceHash_Find(100001);
    ASSERT_NE(actor, nullptr);
    ZLObjectBase* held = ZLObject_New(1, VALUE_UNSET);
    ZLObjectBase* loose = ZLObject_New(1, VALUE_UNSET);
    // The indexes are read before the frame because loose may be freed in it. Afterwards its
    // pointer is only compared with the table slot and never followed.
    const int32_t heldIndex = held->tableIndex, looseIndex = loose->tableIndex;
    RValue* slot = ZLObject_FindOrAddSlot(actor, "held");
    ASSERT_NE(slot, nullptr);
    // Writing the value straight into the actor's slot is what makes held reachable. All three
    // fields are set, since the kind decides how the rest of the value is read.
    slot->obj = held;
    slot->flags = 0;
    slot->kind = VALUE_OBJECT;

    Frame();
    g_ObjectModelOn = wasOn;
    EXPECT_EQ(g_ObjectSlotTable.slots[heldIndex], held);
    EXPECT_NE(g_ObjectSlotTable.slots[looseIndex], loose);
    // The slot is emptied before the object is released; the other way round, the actor's variable
    // would for a moment name an object that is gone.
    slot->kind = VALUE_UNSET;
    ZLObject_Release(held);
}

// The async pass frees async_load after the event; a map the event made stays the game's.
struct AsyncPass : GameFixture {
    // The id of a map made or seen by the event code, or -1 for none. Being static, it can be used
    // in hooks without captures, and SetUp must therefore reset it for each test.
    static inline int32_t made = -1;
    void SetUp() override
    {
        GameFixture::SetUp();
        // The listener's one event is number 72 with code 0, so hooks[0] is what runs when a
        // posted event is delivered.
        Start(R"({"objects": [{"name": "listener", "events": [{"type": 7, "number": 72, "code": 0}]}],
                  "rooms": [{"name": "r0", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})");
        made = -1;
    }
    void TearDown() override
    {
        // Requests still waiting hold ids of maps, so they are removed before the data structures
        // are reset, and the base fixture is taken down last.
        Async_DeleteAll();
        Ds_ResetAll();
        GameFixture::TearDown();
    }
};

// The pass has to tell the map it created the event for from one the event code made, even when
// the two share an id: once async_load is destroyed, its id is free for the next ds_map_create.
TEST_F(AsyncPass, a_map_made_after_destroying_async_load_is_kept)
{
    struct Case {
        const char* what;
        void (*event)();
    };
    const Case cases[] = {
        {"async_load left alone", [] { made = int32_t(Call("ds_map_create", {})); }},
        {"async_load destroyed first",
         [] {
             Call("ds_map_destroy", {R(g_AsyncLoadMap)});
             made = int32_t(Call("ds_map_create", {}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static void (*event)();
        event = c.event;
        hooks[0] = [](CInstance*, CInstance*) { event(); };
        const int32_t load = DsMap_Create();
        Async_PostEvent(load, 72);
        Async_ProcessAll();
        ASSERT_GE(made, 0);
        EXPECT_TRUE(Ds_Exists(made, DS_KIND_MAP)) << "the event's own map";
        // With the id used again, made equals load, and that id now stands for the event's own
        // map, which must exist. Only when they differ can the old map be checked as gone.
        if (made != load) {
            EXPECT_FALSE(Ds_Exists(load, DS_KIND_MAP)) << "async_load";
        }
        Call("ds_map_destroy", {R(made)});
    }
}

// A finished request delivers its event only for the asynchronous numbers; the Networking event
// (68) is the network poll's own and never comes from the request list. The map goes either way.
TEST_F(AsyncPass, posted_events_reach_only_the_asynchronous_numbers)
{
    // The listener gets an event for each of these numbers, so an empty trace means the pass did
    // not deliver, not that nobody was listening.
    const int numbers[] = {59, 60, 64, 65, 66, 67, 68, 69, 75, 76};
    std::string events;
    for (int n : numbers) events += (events.empty() ? "" : ", ") + std::string(R"({"type": 7, "number": )") +
                                    std::to_string(n) + R"(, "code": 0})";
    // SetUp has already started the game with the single event, so it is cleared away before the
    // game built here is started.
    ASSERT_NO_FATAL_FAILURE(FreshCase());
    Start(R"({"objects": [{"name": "listener", "events": [)" + events + R"(]}],
              "rooms": [{"name": "r0", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})");
    // The rows sit on the edges of the accepted numbers: 59 and 76 lie just outside, 60 and 75
    // just inside, and 65, 66 and 68 are refused although their neighbours 64, 67 and 69 are
    // accepted.
    const struct { int number; bool delivered; } cases[] = {
        {59, false}, {60, true}, {64, true}, {65, false}, {66, false}, {67, true},
        {68, false}, {69, true}, {75, true}, {76, false},
    };
    for (const auto& c : cases) {
        trace.clear();
        const int32_t load = DsMap_Create();
        Async_PostEvent(load, c.number);
        Async_ProcessAll();
        EXPECT_EQ(trace.size(), c.delivered ? 1u : 0u) << "posted with " << c.number;
        EXPECT_FALSE(Ds_Exists(load, DS_KIND_MAP)) << "posted with " << c.number;
    }
}

// Every posted event takes a request id, so a long session reaches the largest; the count then
// starts again at 0, as a negative id would read as a failed request.
TEST_F(AsyncPass, request_ids_past_the_largest_start_again_at_0)
{
    const int32_t before = Async_PeekRequestId();
    // The post below takes this id, and adding 1 to it would overflow an int32_t. Peeking leaves
    // the counter alone, while taking returns 0 and moves it on to 1.
    Async_SetNextRequestId(INT32_MAX);
    Async_PostEvent(DsMap_Create(), 72);
    ASSERT_NE(Async_Head(), nullptr);
    EXPECT_EQ(Async_Head()->id, INT32_MAX);
    EXPECT_EQ(Async_PeekRequestId(), 0);
    EXPECT_EQ(Async_TakeRequestId(), 0);
    EXPECT_EQ(Async_PeekRequestId(), 1);
    // Puts the counter back where the test found it. The posted event is never processed here;
    // TearDown removes it.
    Async_SetNextRequestId(before);
}

// Posted events arrive in the order they were posted, one posted by an event among them too,
// however the list's last context left it: delivered, or removed while still pending.
TEST_F(AsyncPass, posted_events_keep_their_order_whatever_left_the_end_of_the_list)
{
    static std::vector<int32_t> seen;
    static int32_t late = -1;
    seen.clear();
    hooks[0] = [](CInstance*, CInstance*) {
        seen.push_back(g_AsyncLoadMap);
        // While the second event of round 0 is being handled, the third and fourth are still
        // waiting. The late event must queue behind them and so be seen fifth.
        if (seen.size() == 2) {
            late = DsMap_Create();
            Async_PostEvent(late, 72);
        }
    };
    std::vector<int32_t> posted;
    for (int round = 0; round < 3; ++round) {
        // A request still waiting at the end of the list, then removed: the next post must not
        // go after it.
        auto* pending = new AsyncContext(nullptr, 0, nullptr, nullptr, nullptr, true);
        // Its memory stays taken, so that a post cannot land in the same place by chance.
        std::unique_ptr<char[]> hold;
        if (round == 1) {
            Async_RemoveContext(pending);
            hold.reset(new char[sizeof(AsyncContext)]);
        }
        for (int i = 0; i < 4; ++i) {
            posted.push_back(DsMap_Create());
            Async_PostEvent(posted.back(), 72);
        }
        // In rounds 0 and 2 the four posts were queued behind the pending request, which is now
        // taken out in front of them. In round 1 it left before the posts. It is never there when
        // the list is processed.
        if (round != 1) Async_RemoveContext(pending);
        // The late map's id is known only after processing, so -2, which is no map id, keeps the
        // fifth place and is replaced after the loop. The expected list then has 4 + 1 + 4 + 4 =
        // 13 entries.
        if (round == 0) posted.insert(posted.begin() + 4, -2);   // the late one's place
        Async_ProcessAll();
    }
    ASSERT_GE(late, 0);
    std::replace(posted.begin(), posted.end(), -2, late);
    EXPECT_EQ(seen, posted);
    EXPECT_EQ(Async_Head(), nullptr);
}

// The map made after the reset may get the same id as the one that was posted. A request that
// outlived the reset would then raise an event in the next game and free that game's map.
TEST_F(AsyncPass, events_still_waiting_when_the_game_hands_over_are_not_delivered_to_the_next)
{
    hooks[0] = [](CInstance*, CInstance*) { made = g_AsyncLoadMap; };
    Async_PostEvent(DsMap_Create(), 72);
    Runner_ResetGlobals();
    const int32_t nextGames = DsMap_Create();
    Async_ProcessAll();
    EXPECT_EQ(made, -1) << "no event reached the next game";
    EXPECT_TRUE(Ds_Exists(nextGames, DS_KIND_MAP));
}

// An actor with a sprite and a stray without one, each with Outside View 0 (codes 0 and 1).
const char* kViewGame = R"({
  "sprites": [{"name": "s16", "width": 16, "height": 16, "frames": [null]}],
  "objects": [
    {"name": "actor", "sprite": 0, "events": [{"type": 7, "number": 40, "code": 0}]},
    {"name": "stray", "events": [{"type": 7, "number": 40, "code": 1}]}
  ],
  "rooms": [{"name": "r0", "views": [{"visible": 1}],
             "instances": [{"x": 10, "y": 10, "object": 0, "id": 100001}, {"x": 12, "y": 12, "object": 1, "id": 100002}]}]
})";

// Adds nothing to the base fixture; the separate name groups the view test, which starts its own
// game.
struct ViewPass : GameFixture {};

TEST_F(ViewPass, views_moved_or_sized_past_the_64_bit_range_still_hold_what_they_cover)
{
    Start(kViewGame);
    ASSERT_NE(CurrentRoom, nullptr);
    CurrentRoom->viewsEnabled = true;
    RoomView& view = *CurrentRoom->views[0];
    view.visible = true;
    // fired counts the Outside View events of both instances, at x 10 and 12. In the second row
    // the right edge is -1e30 + 3e30 = 2e30, so both are covered; an edge forced into a 64-bit
    // integer could not hold that. The third row passes only the 32-bit range. The row that does
    // fire comes last, so the rows before it start with both instances inside.
    struct Case { float xview, wview; size_t fired; } cases[] = {
        {0, 640, 0},
        {-1e30f, 3e30f, 0},   // from far left to far right: both inside
        {-1e10f, 3e10f, 0},
        {1e30f, 640, 2},      // far off to the right: both outside
    };
    for (const Case& c : cases) {
        view.xview = c.xview;
        view.wview = c.wview;
        trace.clear();
        // Runs only the pass that raises these events, so no movement or other phase can change
        // the outcome between two rows.
        HandleOther();
        EXPECT_EQ(Only(EVENT_OTHER).size(), c.fired) << c.xview << " + " << c.wview;
    }
}

}  // namespace
