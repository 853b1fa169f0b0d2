// Event dispatch through a fixture game: lookup up the parent chain and against the other
// object's ancestors, event_inherited, the nesting limit and the room-change gate.
#include "world_fixture.h"
#include "world/event_dispatch.h"
#include "world/instance_commands.h"
#include "world/event.h"
#include "world/timeline.h"

namespace {

// 0 base (Create 0, Destroy 2, Alarm0 4, Step 1, User0 3), 1 child of base (own Create 6),
// 2 grandchild of child, 3 collider (collision against base: 7), 4 persistent (Step 1, Alarm0
// 4, Draw 5), 5 recursive (User0 8).
const char* kGame = R"({
  "header": {"first_instance_id": 100003},
  "objects": [
    {"name": "base", "events": [{"type": 0, "number": 0, "code": 0}, {"type": 1, "number": 0, "code": 2},
                                {"type": 2, "number": 0, "code": 4}, {"type": 3, "number": 0, "code": 1},
                                {"type": 7, "number": 10, "code": 3}]},
    {"name": "child", "parent": 0, "events": [{"type": 0, "number": 0, "code": 6}]},
    {"name": "grandchild", "parent": 1},
    {"name": "collider", "events": [{"type": 4, "number": 0, "code": 7}]},
    {"name": "keeper", "persistent": 1, "events": [{"type": 3, "number": 0, "code": 1},
                                                   {"type": 2, "number": 0, "code": 4},
                                                   {"type": 8, "number": 0, "code": 5}]},
    {"name": "recursive", "events": [{"type": 7, "number": 10, "code": 8}]}
  ],
  "rooms": [{"name": "r0", "instances": [{"x": 1, "y": 2, "object": 2, "id": 100001, "code": 9, "xscale": 2,
                                          "yscale": 0.5, "colour": 2164195328, "rotation": 45},
                                         {"x": 3, "y": 4, "object": 3, "id": 100002},
                                         {"x": 5, "y": 6, "object": 4, "id": 100003}]}]
})";

struct Dispatch : WorldFixture {
    CInstance* grandchild = nullptr;
    CInstance* collider = nullptr;
    CInstance* keeper = nullptr;
    void SetUp() override
    {
        WorldFixture::SetUp();
        Load(kGame);
        grandchild = InstanceHash_Find(100001);
        collider = InstanceHash_Find(100002);
        keeper = InstanceHash_Find(100003);
        ASSERT_TRUE(grandchild && collider && keeper);
    }
};

TEST_F(Dispatch, events_are_found_up_the_parent_chain_and_name_the_object_that_holds_them)
{
    Event_Perform(grandchild, collider, EVENT_STEP, 0);   // base's Step, two levels up
    Event_Perform(grandchild, grandchild, EVENT_CREATE, 0);   // child's own Create wins over base's
    Event_Perform(grandchild, grandchild, EVENT_DRAW, 0);   // nobody has one
    std::vector<TraceEntry> expected = {{EVENT_STEP, 0, 0, 100001, 100002}, {EVENT_CREATE, 0, 1, 100001, 100001}};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(g_ErrorContext.eventType, 0) << "restored after the event";
    EXPECT_EQ(g_ErrorContext.objectIndex, -1);
}

TEST_F(Dispatch, a_collision_declared_against_an_ancestor_is_found_for_the_descendant)
{
    int32_t found = -9;
    EXPECT_NE(Event_Find(3, EVENT_COLLISION, 2, &found), nullptr);
    EXPECT_EQ(found, 3);
    EXPECT_EQ(Event_Find(3, EVENT_COLLISION, 4, &found), nullptr);
    Event_Perform(collider, grandchild, EVENT_COLLISION, 2);
    std::vector<TraceEntry> expected = {{EVENT_COLLISION, 2, 3, 100002, 100001}};
    EXPECT_EQ(trace, expected) << "event_number is the number asked for, event_object the collider";
}

TEST_F(Dispatch, event_inherited_runs_the_nearest_ancestors_event)
{
    hooks[6] = [](CInstance* self, CInstance* other) { Call("event_inherited", {}, self, other); };
    Event_Perform(grandchild, grandchild, EVENT_CREATE, 0);
    std::vector<TraceEntry> expected = {{EVENT_CREATE, 0, 1, 100001, 100001}, {EVENT_CREATE, 0, 0, 100001, 100001}};
    EXPECT_EQ(trace, expected);
}

// A timeline moment is no object event: its event object is the timeline's index, which may
// also be the index of an object with a parent. event_inherited there has no inherited event to
// run and does nothing, as outside any event.
TEST_F(Dispatch, event_inherited_in_a_timeline_moment_does_nothing)
{
    CEvent* recursive = Object_Get(5)->GetEvent(EVENT_OTHER, 10);
    ASSERT_NE(recursive, nullptr);
    // Timeline 1 shares its index with child, whose parent is base.
    TimeLine_AddWith(new CTimeLine(), "unused");
    auto* timeline = new CTimeLine();
    auto* moment = new CEvent();
    moment->code = recursive->code;
    moment->text = "";
    timeline->times.push_back(4);
    timeline->entries.push_back(reinterpret_cast<uintptr_t>(moment));
    ASSERT_EQ(TimeLine_AddWith(timeline, "moments"), 1);
    hooks[8] = [](CInstance* self, CInstance* other) { Call("event_inherited", {}, self, other); };
    TimeLine_PerformMoment(grandchild, grandchild, 1, 0);
    std::vector<TraceEntry> expected = {{EVENT_TYPE_TIMELINE, 4, 1, 100001, 100001}};
    EXPECT_EQ(trace, expected);
    EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(Dispatch, the_thirty_third_nested_dispatch_is_refused_and_the_rest_unwind)
{
    CInstance* self = CurrentRoom->CreateInstance(0, 0, 5);
    static std::vector<int> depths;
    depths.clear();
    hooks[8] = [](CInstance* s, CInstance* o) {
        depths.push_back(g_EventDispatchDepth);
        Call("event_user", {R(0)}, s, o);
        // Each level sees its own event again once the inner ones have returned.
        EXPECT_EQ(g_ErrorContext.eventType, EVENT_OTHER);
        EXPECT_EQ(g_ErrorContext.objectIndex, 5);
    };
    g_ErrorContext.eventType = 42;
    Event_Perform(self, self, EVENT_OTHER, 10);
    EXPECT_EQ(trace.size(), size_t(EVENT_DISPATCH_LIMIT));
    EXPECT_EQ(depths.back(), EVENT_DISPATCH_LIMIT);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting"),
              std::string::npos) << errors[0];
    EXPECT_EQ(g_EventDispatchDepth, 0);
    EXPECT_EQ(g_ErrorContext.eventType, 42);
}

TEST_F(Dispatch, a_pending_room_change_lets_only_persistent_create_destroy_alarm_and_other_through)
{
    RunState = 1;
    struct Case { CInstance* who; int type; int number; bool runs; };
    Case cases[] = {
        {grandchild, EVENT_STEP, 0, false}, {grandchild, EVENT_ALARM, 0, false}, {grandchild, EVENT_CREATE, 0, false},
        {keeper, EVENT_STEP, 0, false}, {keeper, EVENT_DRAW, 0, false}, {keeper, EVENT_ALARM, 0, true},
    };
    for (const Case& c : cases) {
        trace.clear();
        Event_Perform(c.who, c.who, c.type, c.number);
        EXPECT_EQ(!trace.empty(), c.runs) << c.who->id << " type " << c.type;
    }
    // A persistent room lets every instance's gated kinds through.
    CurrentRoom->persistent = true;
    trace.clear();
    Event_Perform(grandchild, grandchild, EVENT_ALARM, 0);
    Event_Perform(grandchild, grandchild, EVENT_STEP, 0);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].type, EVENT_ALARM);
    // PerformEvent itself has no gate.
    trace.clear();
    EXPECT_TRUE(PerformEvent(grandchild, grandchild, 2, EVENT_STEP, 0));
    EXPECT_EQ(trace.size(), 1u);
}

TEST_F(Dispatch, perform_all_walks_the_room_in_depth_order_and_stops_non_persistent_ones_after_a_room_change)
{
    hooks[1] = [](CInstance* self, CInstance*) {
        if (self->id == 100001) RunState = 3;
    };
    Event_PerformAll(EVENT_STEP, 0);
    // grandchild asks for a room change; keeper (persistent) still gets nothing: Step is gated.
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].self, 100001);

    RunState = RUNSTATE_NONE;
    trace.clear();
    grandchild->depth = 10;
    keeper->depth = -10;
    DeferredList_Add(g_DepthList, grandchild);
    DeferredList_Add(g_DepthList, keeper);
    UpdateActiveLists();
    hooks[1] = nullptr;
    Event_PerformAll(EVENT_STEP, 0);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].self, 100003) << "smaller depth first";
    EXPECT_EQ(trace[1].self, 100001);
    EXPECT_EQ(trace[0].other, 100003) << "each instance is its own other";
}

TEST_F(Dispatch, perform_all_reaches_an_instance_made_during_the_walk_only_past_the_taken_successor)
{
    static int made = 0;
    made = 0;
    // The first Step makes two base instances: one at the end (depth 0), one at the front.
    hooks[1] = [](CInstance* self, CInstance*) {
        if (made++ > 0) return;
        CurrentRoom->CreateInstance(0, 0, 0);
        CInstance* front = CurrentRoom->CreateInstance(0, 0, 0);
        InstanceList_Remove(CurrentRoom->activeInstances, front);
        front->depth = -100;
        InstanceList_InsertByDepth(CurrentRoom->activeInstances, front);
        (void)self;
    };
    collider->deactivated = true;
    Event_PerformAll(EVENT_STEP, 0);
    std::vector<int> selves;
    for (const TraceEntry& e : trace) selves.push_back(e.self);
    EXPECT_EQ(selves, std::vector<int>({100001, 100003, 100004})) << "the one placed in front is not reached";
}

TEST_F(Dispatch, room_instances_take_their_records_settings_and_run_no_event)
{
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(grandchild->x, 1.0f);
    EXPECT_EQ(grandchild->ystart, 2.0f);
    EXPECT_EQ(grandchild->imageXScale, 2.0f);
    EXPECT_EQ(grandchild->imageYScale, 0.5f);
    EXPECT_EQ(grandchild->imageBlend, 0xFF0000u);
    EXPECT_FLOAT_EQ(grandchild->imageAlpha, 128.0f / 255.0f);
    EXPECT_EQ(grandchild->imageAngle, 45.0f);
    ASSERT_NE(grandchild->creationCode, nullptr);
    EXPECT_EQ(collider->creationCode, nullptr);
    EXPECT_EQ(CurrentRoom->createdIds, std::vector<int32_t>({100001, 100002, 100003}));
    CCode* code = grandchild->creationCode;
    code->compiledEntry->function(grandchild, grandchild);
    ASSERT_EQ(trace.size(), 1u);
}

TEST_F(Dispatch, room_instances_enter_the_lists_of_their_object_and_every_ancestor)
{
    EXPECT_EQ(ObjectList(0), std::vector<int>({100001}));
    EXPECT_EQ(ObjectList(1), std::vector<int>({100001}));
    EXPECT_EQ(ObjectList(2), std::vector<int>({100001}));
    EXPECT_EQ(ObjectList(3), std::vector<int>({100002}));
    EXPECT_EQ(Object_Get(2)->instances.count, 1);
    EXPECT_EQ(Object_Get(0)->instances.count, 0);
    EXPECT_EQ(keeper->persistent, true);
    EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), std::vector<int>({100001, 100002, 100003}));
    CurrentRoom->DeleteInstance(grandchild);
    EXPECT_TRUE(ObjectList(0).empty()) << "deleting takes it out of every list";
    EXPECT_EQ(InstanceHash_Find(100001), nullptr);
}

TEST_F(Dispatch, a_script_object_as_self_is_no_instance_to_destroy_copy_or_perform_events_on)
{
    // A struct made self by a with-statement or a method call, or the globals object of room
    // creation code, holds slots only: none of an instance's fields lie behind it. Structs are
    // self only under the object model.
    const bool objectModel = g_ObjectModelOn;
    g_ObjectModelOn = true;
    const struct {
        const char* builtin;
        std::vector<double> args;
    } calls[] = {
        {"event_perform", {EVENT_STEP, 0}},
        {"event_user", {0}},
        {"event_perform_object", {0, EVENT_STEP, 0}},
        {"event_inherited", {}},
        {"instance_destroy", {}},
        {"instance_copy", {1}},
        {"instance_change", {0, 1}},
        {"instance_exists", {-1}},
        {"instance_number", {-1}},
        {"instance_deactivate_object", {-1}},
    };
    // event_inherited runs the parent's event of the event now running: child's Create.
    g_ErrorContext.objectIndex = 1;
    g_ErrorContext.eventType = EVENT_CREATE;
    g_ErrorContext.eventNumber = 0;
    for (const auto& c : calls) {
        SCOPED_TRACE(c.builtin);
        trace.clear();
        ZLObjectBase* object = ZLObject_New(2, VALUE_UNSET);
        auto* self = static_cast<CInstance*>(object);
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(R(d));
        Call(c.builtin, args, self, self);
        EXPECT_TRUE(trace.empty()) << "no event code ran on it";
        EXPECT_TRUE(errors.empty()) << errors[0];
        EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), std::vector<int>({100001, 100002, 100003}));
        ZLObject_Release(object);
    }
    g_ObjectModelOn = objectModel;
}

} // namespace
