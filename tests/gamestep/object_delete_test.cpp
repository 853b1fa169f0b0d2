// object_delete while the game runs: from an event of a pass that is walking the deleted
// object's instances, and for instances parked in a persistent room left earlier.
#include "gamestep_fixture.h"
#include "world/event_passes.h"
#include "world/input_passes.h"
#include "world/input_state.h"
#include "world/room_switch.h"

namespace {

constexpr int KEY_A = 65;

// 0 doomed: Step, Keyboard A and collision with target all run code 0
// 1 target: collision with doomed 1
// 2 walker: Step 2
// Three doomed and two targets overlap in the persistent room 0; room 1 holds a walker.
const char* kGame = R"({
  "header": {"first_instance_id": 100010},
  "sprites": [{"name": "s16", "width": 16, "height": 16, "frames": [null]}],
  "objects": [
    {"name": "doomed", "sprite": 0, "events": [{"type": 3, "number": 0, "code": 0}, {"type": 5, "number": 65, "code": 0},
                                               {"type": 4, "number": 1, "code": 0}]},
    {"name": "target", "sprite": 0, "events": [{"type": 4, "number": 0, "code": 1}]},
    {"name": "walker", "events": [{"type": 3, "number": 0, "code": 2}]}
  ],
  "rooms": [{"name": "r0", "persistent": 1, "instances": [{"x": 10, "y": 10, "object": 0, "id": 100001},
                                                          {"x": 12, "y": 12, "object": 0, "id": 100002},
                                                          {"x": 14, "y": 14, "object": 0, "id": 100003},
                                                          {"x": 12, "y": 12, "object": 1, "id": 100004},
                                                          {"x": 13, "y": 13, "object": 1, "id": 100005}]},
            {"name": "r1", "instances": [{"x": 0, "y": 0, "object": 2, "id": 100006}]}]
})";

struct ObjectDelete : GameFixture {
    static inline int deleteFrom = -1;   // the event type whose code deletes the object
    static inline int doomedObject = 0;

    void SetUp() override
    {
        GameFixture::SetUp();
        Start(kGame);
        trace.clear();
        deleteFrom = -1;
    }
    void TearDown() override
    {
        IO_Clear();
        GameFixture::TearDown();
    }
    static void DeleteOnce(CInstance*, CInstance*)
    {
        if (g_ErrorContext.eventType == deleteFrom && Object_Exists(doomedObject))
            Call("object_delete", {R(doomedObject)});
    }
    static int PerformedBy(int type, int object)
    {
        int count = 0;
        for (const TraceEntry& e : trace) count += e.type == type && e.object == object;
        return count;
    }
};

TEST_F(ObjectDelete, an_event_that_deletes_the_object_its_pass_is_walking_ends_that_walk)
{
    struct Case {
        const char* pass;
        int type;
        int doomed;   // the object deleted by the first event of that type
        int code;     // the code that deletes it
        void (*run)();
    };
    const Case cases[] = {
        {"step", EVENT_STEP, 0, 0, [] { HandleStep(0); }},
        {"keyboard", EVENT_KEYBOARD, 0, 0, [] {
             IO_KeyMapReset();
             IO_Update();   // the first latch after a room entry takes the game's state back
             IO_OnKeyDown(KEY_A, false);
             IO_Update();
             HandleKeyboard();
         }},
        {"collision, own object", EVENT_COLLISION, 0, 0, [] { HandleCollision(); }},
        {"collision, other object", EVENT_COLLISION, 1, 1, [] { HandleCollision(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass);
        if (&c != cases) {
            TearDown();
            ASSERT_NO_FATAL_FAILURE(SetUp());
        }
        hooks[c.code] = DeleteOnce;
        deleteFrom = c.type;
        doomedObject = c.doomed;
        c.run();
        EXPECT_FALSE(Object_Exists(c.doomed));
        EXPECT_EQ(PerformedBy(c.type, c.doomed), 1) << "no event of the deleted object after it";
        UpdateActiveLists();
        Frame();
        EXPECT_EQ(CurrentRoom->activeInstances.count, 5) << "its instances stay in the room";
    }
}

TEST_F(ObjectDelete, an_instance_parked_in_a_persistent_room_loses_its_deleted_object_too)
{
    Call("room_goto", {R(1)});
    Frame();
    ASSERT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(Call("object_delete", {R(0)}), 1);
    Call("room_goto", {R(0)});
    Frame();
    ASSERT_EQ(CurrentRoomIndex, 0);
    for (int id : {100001, 100002, 100003}) {
        CInstance* parked = InstanceHash_Find(id);
        ASSERT_NE(parked, nullptr) << id;
        EXPECT_EQ(parked->object, nullptr) << id;
        EXPECT_EQ(parked->objectNodes, nullptr) << id;
    }
    trace.clear();
    Frame();
    EXPECT_EQ(PerformedBy(EVENT_STEP, 0), 0);
    EXPECT_EQ(CurrentRoom->activeInstances.count, 5);
}

} // namespace
