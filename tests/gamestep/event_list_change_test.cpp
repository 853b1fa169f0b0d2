// Event code that rebuilds the per-event object lists (object_event_clear, object_set_parent)
// while a pass is walking them: each object is walked at most once, and none still listed when
// the walk reaches it is passed over.
#include "gamestep_fixture.h"
#include "world/event_passes.h"
#include "world/input_passes.h"
#include "world/input_state.h"

namespace {

constexpr int KEY_A = 65;
constexpr int OTHER_SOCIAL = 70;

// 0 a, 2 b, 3 c and 4 parent each have Alarm 0, Step, Keyboard A, the social event and a
// collision with 5 target, running codes 0, 1, 2 and 3; 1 orphan has no events until it is given
// parent as its parent. All the instances overlap.
const char* kGame = R"({
  "header": {"first_instance_id": 100010},
  "sprites": [{"name": "s16", "width": 16, "height": 16, "frames": [null]}],
  "objects": [
    {"name": "a", "sprite": 0, "events": [
      {"type": 2, "number": 0, "code": 0}, {"type": 3, "number": 0, "code": 0}, {"type": 5, "number": 65, "code": 0},
      {"type": 7, "number": 70, "code": 0}, {"type": 4, "number": 5, "code": 0}]},
    {"name": "orphan", "sprite": 0},
    {"name": "b", "sprite": 0, "events": [
      {"type": 2, "number": 0, "code": 1}, {"type": 3, "number": 0, "code": 1}, {"type": 5, "number": 65, "code": 1},
      {"type": 7, "number": 70, "code": 1}, {"type": 4, "number": 5, "code": 1}]},
    {"name": "c", "sprite": 0, "events": [
      {"type": 2, "number": 0, "code": 2}, {"type": 3, "number": 0, "code": 2}, {"type": 5, "number": 65, "code": 2},
      {"type": 7, "number": 70, "code": 2}, {"type": 4, "number": 5, "code": 2}]},
    {"name": "parent", "sprite": 0, "events": [
      {"type": 2, "number": 0, "code": 3}, {"type": 3, "number": 0, "code": 3}, {"type": 5, "number": 65, "code": 3},
      {"type": 7, "number": 70, "code": 3}, {"type": 4, "number": 5, "code": 3}]},
    {"name": "target", "sprite": 0}
  ],
  "rooms": [{"name": "r0", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001},
                                         {"x": 0, "y": 0, "object": 1, "id": 100002},
                                         {"x": 0, "y": 0, "object": 2, "id": 100003},
                                         {"x": 0, "y": 0, "object": 3, "id": 100004},
                                         {"x": 0, "y": 0, "object": 4, "id": 100005},
                                         {"x": 0, "y": 0, "object": 5, "id": 100006}]}]
})";

constexpr int OBJECT_A = 0, OBJECT_ORPHAN = 1, OBJECT_B = 2, OBJECT_PARENT = 4;
const int kInstanceOf[] = {100001, 100002, 100003, 100004, 100005};   // by object index

struct EventListChange : GameFixture {
    static inline int passType = -1;
    static inline bool acted = false;
    static inline void (*change)() = nullptr;

    void SetUp() override
    {
        GameFixture::SetUp();
        Start(kGame);
        trace.clear();
        acted = false;
    }
    void TearDown() override
    {
        IO_Clear();
        GameFixture::TearDown();
    }
    // The first event of the pass's type run by the given code makes the change.
    static void ChangeOnce(CInstance*, CInstance*)
    {
        if (g_ErrorContext.eventType != passType || acted) return;
        acted = true;
        change();
    }
    static void ClearEventOf(int object)
    {
        Call("object_event_clear", {R(object), R(g_ErrorContext.eventType), R(g_ErrorContext.eventNumber)});
    }
    // How many times each object's instance ran the pass's event, by object index.
    static std::vector<int> RunsByObject()
    {
        std::vector<int> runs(std::size(kInstanceOf), 0);
        for (const TraceEntry& e : trace) {
            if (e.type != passType) continue;
            for (size_t o = 0; o < runs.size(); ++o) runs[o] += e.self == kInstanceOf[o];
        }
        return runs;
    }
};

TEST_F(EventListChange, a_rebuild_during_a_pass_runs_no_object_twice_and_skips_none_still_listed)
{
    struct Pass {
        const char* name;
        int type;
        void (*run)();
    };
    const Pass passes[] = {
        {"step", EVENT_STEP, [] { HandleStep(0); }},
        {"alarm", EVENT_ALARM, [] {
             for (int object = 0; object < 5; ++object) InstanceHash_Find(kInstanceOf[object])->alarm[0] = 1;
             HandleAlarm();
         }},
        {"keyboard", EVENT_KEYBOARD, [] {
             IO_KeyMapReset();
             IO_Update();   // the first latch after a room entry takes the game's state back
             IO_OnKeyDown(KEY_A, false);
             IO_Update();
             HandleKeyboard();
         }},
        {"asynchronous", EVENT_OTHER, [] { Async_PerformEvent(OTHER_SOCIAL); }},
        {"collision", EVENT_COLLISION, [] { HandleCollision(); }},
    };
    struct Case {
        const char* change;
        int code;   // the code whose first run makes the change
        void (*act)();
        std::vector<int> runs;   // a, orphan, b, c, parent
    };
    const Case cases[] = {
        {"a clears b's event", 0, [] { ClearEventOf(OBJECT_B); }, {1, 0, 0, 1, 1}},
        {"a clears its own event", 0, [] { ClearEventOf(OBJECT_A); }, {1, 0, 1, 1, 1}},
        {"b clears a's event", 1, [] { ClearEventOf(OBJECT_A); }, {1, 0, 1, 1, 1}},
        {"a gives the orphan a parent", 0, [] { Call("object_set_parent", {R(OBJECT_ORPHAN), R(OBJECT_PARENT)}); },
         {1, 1, 1, 1, 1}},
        {"c gives the orphan a parent", 2, [] { Call("object_set_parent", {R(OBJECT_ORPHAN), R(OBJECT_PARENT)}); },
         {1, 0, 1, 1, 1}},
    };
    bool first = true;
    for (const Pass& p : passes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ", " + c.change);
            if (!first) {
                TearDown();
                ASSERT_NO_FATAL_FAILURE(SetUp());
            }
            first = false;
            passType = p.type;
            change = c.act;
            hooks[c.code] = ChangeOnce;
            p.run();
            EXPECT_TRUE(acted);
            EXPECT_EQ(RunsByObject(), c.runs);
        }
    }
}

TEST_F(EventListChange, instances_already_made_follow_a_parent_set_at_run_time)
{
    constexpr int OBJECT_C = 3;
    struct Case {
        int object, parent;   // object_set_parent(object, parent)
        std::vector<int> parentList, bList;   // the own-and-descendants lists of parent and b
    };
    // In order, each on the state the one before left.
    const Case cases[] = {
        {OBJECT_ORPHAN, OBJECT_PARENT, {100005, 100002}, {100003}},
        {OBJECT_ORPHAN, OBJECT_B, {100005}, {100003, 100002}},
        {OBJECT_B, OBJECT_PARENT, {100005, 100003, 100002}, {100003, 100002}},
        {OBJECT_ORPHAN, OBJECT_PARENT, {100005, 100003, 100002}, {100003}},   // still under parent
        {OBJECT_C, OBJECT_ORPHAN, {100005, 100003, 100002, 100004}, {100003}},
        {OBJECT_ORPHAN, -1, {100005, 100003}, {100003}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "object_set_parent(" << c.object << ", " << c.parent << ")");
        Call("object_set_parent", {R(c.object), R(c.parent)});
        EXPECT_EQ(ObjectList(OBJECT_PARENT), c.parentList);
        EXPECT_EQ(ObjectList(OBJECT_B), c.bList);
        EXPECT_EQ(Call("instance_number", {R(OBJECT_PARENT)}), double(c.parentList.size()));
        EXPECT_EQ(Call("instance_number", {R(OBJECT_B)}), double(c.bList.size()));
    }
}

} // namespace
