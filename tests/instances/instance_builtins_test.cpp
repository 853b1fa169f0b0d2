// The instance built-ins on a fixture game: create, copy, change, destroy, find, count,
// activation, and the deferred work that applies their changes.
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include "world_fixture.h"
#include "support/python_oracle.h"
#include "world/event_dispatch.h"
#include "core/array.h"
#include "core/variables.h"
#include "world/global_variables.h"
#include "world/instance_commands.h"
#include "graphics/readback.h"

namespace {

// 0 ball (Create 0, Destroy 1), 1 wall (Create 2), 2 red ball (child of ball), 3 bomb
// (Create 3: the test decides what it does).
const char* kGame = R"({
  "variables": {"globals": 1, "instances": 2},
  "objects": [
    {"name": "ball", "events": [{"type": 0, "number": 0, "code": 0}, {"type": 1, "number": 0, "code": 1}]},
    {"name": "wall", "depth": 5, "solid": 1, "events": [{"type": 0, "number": 0, "code": 2}]},
    {"name": "red_ball", "parent": 0, "depth": -5},
    {"name": "bomb", "events": [{"type": 0, "number": 0, "code": 3}]}
  ],
  "rooms": [{"name": "r0"}]
})";

// Every test gets a fresh Load of kGame after the base fixture is set up, so object indices 0 to 3
// below mean ball, wall, red ball and bomb throughout.
struct Builtins : WorldFixture {
    void SetUp() override
    {
        WorldFixture::SetUp();
        Load(kGame);
    }
    // Goes through the instance_create built-in, so the Create event and its hook have already run
    // when the pointer comes back. The pointer is looked up by the returned id and stays usable
    // after a destroy, until the room frees its marked instances.
    CInstance* Create(float x, float y, int object)
    {
        return InstanceHash_Find(int32_t(Call("instance_create", {R(x), R(y), R(object)})));
    }
    std::vector<int> Ids(const std::vector<TraceEntry>& entries)
    {
        std::vector<int> ids;
        for (const TraceEntry& e : entries) ids.push_back(e.self);
        return ids;
    }
};

TEST_F(Builtins, create_runs_the_create_event_at_once_and_places_the_instance_by_depth)
{
    CInstance* a = Create(10, 20, 0);
    CInstance* wall = Create(0, 0, 1);
    CInstance* red = Create(5, 5, 2);
    ASSERT_TRUE(a && wall && red);
    EXPECT_TRUE(a->createDone);
    EXPECT_EQ(a->x, 10.0f);
    EXPECT_EQ(a->xstart, 10.0f);
    EXPECT_EQ(a->yprevious, 20.0f);
    EXPECT_TRUE(wall->solid);
    // The third value of an entry is the object whose event ran, not the code index: the wall
    // gives 1 although its Create is code 2, and the red ball gives 0 because the event belongs to
    // its parent.
    std::vector<TraceEntry> expected = {{EVENT_CREATE, 0, 0, a->id, a->id}, {EVENT_CREATE, 0, 1, wall->id, wall->id},
                                        {EVENT_CREATE, 0, 0, red->id, red->id}};
    EXPECT_EQ(trace, expected) << "the red ball inherits the ball's Create";
    // The room's list runs from the lowest depth to the highest, here -5, 0, 5, whatever the order
    // of creation (0, 5, -5).
    EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), std::vector<int>({red->id, a->id, wall->id}));
    EXPECT_EQ(wall->id, a->id + 1) << "ids count up";
    EXPECT_EQ(Call("instance_number", {R(0)}), 2) << "the ball and its child";
    EXPECT_EQ(Call("instance_number", {R(TARGET_ALL)}), 3);
}

TEST_F(Builtins, create_of_a_missing_object_reports_and_makes_nothing)
{
    EXPECT_EQ(Call("instance_create", {R(0), R(0), R(17)}), -1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Creating instance for non-existing object: 17");
    EXPECT_EQ(CurrentRoom->activeInstances.count, 0);
}

TEST_F(Builtins, an_instance_destroyed_by_its_own_create_event_still_gives_its_id)
{
    // Hooks are keyed by code index, so entry 3 is the body of the bomb's Create event. It
    // destroys the instance while instance_create is still running.
    hooks[3] = [](CInstance* self, CInstance*) { Call("instance_destroy", {}, self); };
    double id = Call("instance_create", {R(0), R(0), R(3)});
    EXPECT_GT(id, 100000);
    EXPECT_EQ(Call("instance_exists", {R(id)}), 0);
    EXPECT_EQ(Call("instance_number", {R(3)}), 0);
}

// A long session can hand out every id up to the largest; after it the ids start again at
// 100000 and pass over the ids of live and deactivated instances and of room records, as they do
// after a saved game from such a session sets the counter below them.
TEST_F(Builtins, ids_past_the_largest_start_again_at_100000_passing_over_ids_still_held)
{
    CInstance* live = Create(0, 0, 0);
    // A room record takes its id from the same counter as live instances (100002, between the two
    // creations), so it holds an id that no live instance has.
    int record = int(Call("room_instance_add", {R(0), R(0), R(0), R(1)}));
    CInstance* asleep = Create(0, 0, 1);
    Call("instance_deactivate_object", {R(1)}, live);
    // The deactivation above only marks the wall. This moves it to the deactivated list, so the id
    // search is tested against an instance that has left the active one.
    UpdateActiveLists();
    ASSERT_EQ(live->id, 100001);
    ASSERT_EQ(record, 100002);
    ASSERT_EQ(asleep->id, 100003);
    ASSERT_TRUE(asleep->inDeactivatedList);

    // The counter holds the last id taken, so the search begins at 100001. That is held by live,
    // 100002 by the room record and 100003 by asleep, which leaves 100004.
    Room_RestoreNextIds(100000, g_RoomNextTileId);
    EXPECT_EQ(Create(0, 0, 0)->id, 100004) << "a saved game's counter below held ids passes over them";

    // One below the largest, so the next creation takes INT32_MAX itself and the one after must
    // wrap. The wrap begins at 100000, which is free; the next then passes 100001 to 100004, now
    // all held, and gets 100005.
    Room_SetNextInstanceId(INT32_MAX - 1);
    CInstance* last = Create(0, 0, 0);
    CInstance* first = Create(0, 0, 0);
    CInstance* next = Create(0, 0, 0);
    EXPECT_EQ(last->id, INT32_MAX);
    EXPECT_EQ(first->id, 100000);
    EXPECT_EQ(next->id, 100005);
    // Looks each instance up again, since an id handed out twice would make one of them
    // unreachable through the hash.
    for (CInstance* i : {live, asleep, last, first, next}) EXPECT_EQ(InstanceHash_Find(i->id), i) << i->id;
}

TEST_F(Builtins, destroy_runs_the_destroy_event_once_and_the_room_frees_it_later)
{
    CInstance* a = Create(0, 0, 0);
    // Saved now because a is freed by RemoveMarkedInstances below, and its id is still needed for
    // the lookup after that.
    int id = a->id;
    trace.clear();
    // The second call finds the instance already destroyed and must run nothing, so the trace,
    // cleared of the Create entry, ends with one entry.
    Call("instance_destroy", {}, a);
    Call("instance_destroy", {}, a);
    EXPECT_EQ(trace.size(), 1u);
    EXPECT_TRUE(a->destroyed);
    EXPECT_EQ(InstanceHash_Find(id), a) << "kept until the room frees marked instances";
    CurrentRoom->RemoveMarkedInstances();
    EXPECT_EQ(InstanceHash_Find(id), nullptr);
    EXPECT_EQ(CurrentRoom->activeInstances.count, 0);
    EXPECT_TRUE(ObjectList(0).empty());
}

TEST_F(Builtins, copy_without_events_copies_the_state_under_a_new_id)
{
    CInstance* a = Create(3, 4, 0);
    Instance_SetSpeed(a, 2);
    // Speed, an alarm, a string slot and the depth are each set away from their starting values,
    // so a field the copy left out would show.
    a->alarm[3] = 9;
    ASSERT_EQ(a->slotCount, 2) << "one value slot per instance variable of the game";
    Value_SetString(a->slots[1], "shared");
    a->depth = 7;
    trace.clear();
    // The argument 0 asks for no Create event: the trace stays empty and the copy's createDone
    // stays false, although the source's own Create has run.
    double copyId = Call("instance_copy", {R(0)}, a);
    CInstance* copy = InstanceHash_Find(int32_t(copyId));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->id, int32_t(copyId));
    EXPECT_TRUE(trace.empty());
    EXPECT_FALSE(copy->createDone);
    EXPECT_EQ(copy->speed, 2.0f);
    EXPECT_EQ(copy->alarm[3], 9);
    ASSERT_EQ(Value_Kind(copy->slots[1]), VALUE_STRING);
    // Both slots point at one string object, and its count goes from 1 to 2. A copy that took the
    // pointer without raising the count would leave the string freed too early when either
    // instance lets go.
    EXPECT_EQ(copy->slots[1].str, a->slots[1].str) << "strings are shared by reference";
    EXPECT_EQ(a->slots[1].str->refCount, 2);
    EXPECT_EQ(ObjectList(0).size(), 2u) << "the copy is on its object's lists once";
    // It joins the depth list, so the deferred work puts it at its copied depth.
    UpdateActiveLists();
    EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), std::vector<int>({a->id, copy->id}));
    EXPECT_EQ(copy->depthAtInsertion, 7.0f);

    double withEvent = Call("instance_copy", {R(1)}, a);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].self, int(withEvent));
    EXPECT_TRUE(InstanceHash_Find(int32_t(withEvent))->createDone);
}

TEST_F(Builtins, change_runs_destroy_then_create_and_enters_the_new_lists_after_the_phase)
{
    CInstance* a = Create(0, 0, 0);
    trace.clear();
    // The second argument asks for the events, so an empty trace shows that the change itself was
    // skipped and not merely its events.
    Call("instance_change", {R(0), R(1)}, a);
    EXPECT_TRUE(trace.empty()) << "changing to its own object does nothing";

    // The object index, flags, depth and events change at once, but the object lists wait for
    // UpdateActiveLists. The Destroy entry names object 0 and the Create entry object 1, so
    // Destroy runs as the old object and Create as the new one.
    Call("instance_change", {R(1), R(1)}, a);
    std::vector<TraceEntry> expected = {{EVENT_DESTROY, 0, 0, a->id, a->id}, {EVENT_CREATE, 0, 1, a->id, a->id}};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(a->objectIndex, 1);
    EXPECT_TRUE(a->solid) << "the new object's flags";
    EXPECT_EQ(a->depth, 5.0f);
    EXPECT_EQ(ObjectList(0), std::vector<int>({a->id})) << "still on the old lists during the phase";
    EXPECT_TRUE(ObjectList(1).empty());
    EXPECT_EQ(Call("instance_number", {R(1)}), 1) << "counted through the object-entry list";
    UpdateActiveLists();
    EXPECT_TRUE(ObjectList(0).empty());
    EXPECT_EQ(ObjectList(1), std::vector<int>({a->id}));
    EXPECT_EQ(a->depthAtInsertion, 5.0f);

    // An object that does not exist is reported through errors; the fixture game has only objects
    // 0 to 3.
    Call("instance_change", {R(9), R(1)}, a);
    EXPECT_EQ(errors.back(), "Asking to change into non-existing object: 9");
}

TEST_F(Builtins, an_instance_changed_away_and_back_in_one_phase_is_counted_once)
{
    CInstance* a = Create(0, 0, 0);
    Call("instance_change", {R(1), R(0)}, a);
    // After the second change the ball is still on object 0's list and has also been queued to
    // enter it. A count that added the list and the queue without checking for repeats would give
    // 2.
    Call("instance_change", {R(0), R(0)}, a);
    EXPECT_EQ(ObjectList(0), std::vector<int>({a->id})) << "still on its first object's lists";
    EXPECT_EQ(Call("instance_number", {R(0)}), 1);
    EXPECT_EQ(Call("action_if_number", {R(0), R(1), R(0)}), 1);
    UpdateActiveLists();
    EXPECT_EQ(Call("instance_number", {R(0)}), 1);
}

TEST_F(Builtins, find_counts_live_instances_in_list_order)
{
    CInstance* a = Create(0, 0, 0);
    CInstance* b = Create(0, 0, 0);
    CInstance* c = Create(0, 0, 0);
    EXPECT_EQ(Call("instance_find", {R(TARGET_ALL), R(0)}), a->id);
    Call("instance_destroy", {}, a);
    // The destroyed ball is still on the list, so the index counts live instances, not list
    // positions: index 0 is now b and index 1 is c.
    EXPECT_EQ(Call("instance_find", {R(TARGET_ALL), R(0)}), b->id) << "skips the destroyed first";
    EXPECT_EQ(Call("instance_find", {R(0), R(1)}), c->id);
    // Only b and c are live, so index 2 is past the end and gives INSTANCE_NOONE, as a negative
    // index does below.
    EXPECT_EQ(Call("instance_find", {R(0), R(2)}), INSTANCE_NOONE);
    // An instance id as the target acts as a list of one: index 0 gives the instance itself and
    // index 1 nothing.
    EXPECT_EQ(Call("instance_find", {R(b->id), R(0)}), b->id);
    EXPECT_EQ(Call("instance_find", {R(b->id), R(1)}), INSTANCE_NOONE);
    EXPECT_EQ(Call("instance_find", {R(0), R(-1)}), INSTANCE_NOONE);
    // The self target is not resolved here, even though b is passed as the calling instance.
    EXPECT_EQ(Call("instance_find", {R(TARGET_SELF), R(0)}, b), INSTANCE_NOONE);
}

// The ids instance_find should give for 0, 1, 2, ...: the live instances of the room list (all)
// or of the object's own-and-descendants list, in list order.
static double InstanceId(int32_t index)
{
    if (Variable_BuiltInCount() == 0) Variable_InitBuiltIns();
    // The starting value is no possible id, so a getter that reports success without writing its
    // result would be noticed.
    RValue out = Value_Real(-12345);
    const BuiltinVariable* v = Variable_BuiltIn(Variable_FindBuiltIn("instance_id"));
    // A missing variable or a refusing getter gives NAN, which equals nothing, itself included.
    // The test that compares two readings therefore fails instead of matching two failures.
    return v && v->getter(nullptr, index, &out) ? out.real : NAN;
}

static std::vector<int> LiveIds(int32_t target)
{
    // Walks the lists directly and remembers nothing between calls, so it can serve as the
    // reference. It goes by list membership, not objectIndex: an instance just changed still
    // counts for its old object until the deferred update. A target that is not an object gives an
    // empty result.
    std::vector<int> ids;
    if (target == TARGET_ALL) {
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next)
            if (Instance_IsActive(i)) ids.push_back(i->id);
    } else if (CObject* o = Object_Get(target)) {
        for (ObjectInstanceNode* n = o->instancesWithDescendants.first; n; n = n->next)
            if (Instance_IsActive(n->element)) ids.push_back(n->element->id);
    }
    return ids;
}

TEST_F(Builtins, find_walks_a_room_of_many_instances_index_after_index)
{
    // The usual loop over instance_find (0), (1), (2), ... over tens of thousands of instances,
    // some destroyed on the way (still listed, skipped).
    for (int i = 0; i < 45000; ++i) {
        // Objects are dealt out in turn as 0, 1, 2, so each gets 15000 instances. Those with i % 7
        // == 3 are destroyed but never freed here, which leaves 12857 live of each object: 25714
        // for target 0 with its child, 12857 for target 2 and 38571 for all.
        CInstance* made = Create(float(i % 640), float(i % 480), i % 3 == 1 ? 1 : i % 3 == 2 ? 2 : 0);
        ASSERT_TRUE(made);
        if (i % 7 == 3) Call("instance_destroy", {}, made);
    }
    for (int32_t target : {int32_t{0}, int32_t{TARGET_ALL}, int32_t{2}}) {
        std::vector<int> expected = LiveIds(target), found;
        // Ends at the first INSTANCE_NOONE. A walk that stopped too early would give a shorter
        // found, which the comparison with expected catches.
        for (int32_t n = 0;; ++n) {
            double id = Call("instance_find", {R(target), R(n)});
            if (id == INSTANCE_NOONE) break;
            found.push_back(int(id));
        }
        // Guards against an empty or small run, in which the two vectors could agree without
        // testing long walks.
        ASSERT_GT(expected.size(), 10000u);
        EXPECT_EQ(found, expected) << "target " << target;
    }
}

TEST_F(Builtins, find_answers_for_the_lists_as_they_are_after_every_change)
{
    // Finds in and out of order between creations, destructions, deactivations, activations,
    // instance_change and the deferred list updates, each checked against a fresh walk.
    std::mt19937 random(7);
    std::vector<int> ids;
    for (int i = 0; i < 60; ++i) ids.push_back(Create(float(i), 0, int(random() % 3))->id);
    int32_t n = 0, target = 0;
    for (int step = 0; step < 4000; ++step) {
        // ids keeps every id ever made, including those of destroyed instances, so the lookup may
        // give null and each case that uses the instance checks for it.
        CInstance* some = InstanceHash_Find(ids[random() % ids.size()]);
        // Eight of the ten outcomes change something or move the question. The other two leave
        // everything as it is, so the next find simply follows on from the last one.
        switch (random() % 10) {
        case 0: if (some) Call("instance_destroy", {}, some); break;
        case 1: if (some) Instance_Deactivate(some); break;
        case 2: if (some) Instance_Activate(some); break;
        case 3: ids.push_back(Create(0, 0, int(random() % 3))->id); break;
        case 4: UpdateActiveLists(); break;
        case 5: if (some) Call("instance_change", {R(double(random() % 3)), R(0)}, some); break;
        // The range goes beyond what most lists hold, so jumps also land past the end, where
        // INSTANCE_NOONE is expected.
        case 6: n = int32_t(random() % 70); break;
        case 7: target = std::array<int32_t, 4>{0, 1, 2, TARGET_ALL}[random() % 4]; break;
        default: break;   // the next index, most of the time
        }
        std::vector<int> live = LiveIds(target);
        double expected = size_t(n) < live.size() ? live[size_t(n)] : INSTANCE_NOONE;
        ASSERT_EQ(Call("instance_find", {R(target), R(n)}), expected) << "step " << step << ", target " << target << ", n " << n;
        // instance_number and instance_id[] keep what they counted or reached too: each answer
        // must be what a fresh walk gives.
        double number = Call("instance_number", {R(target)});
        // Both answers are taken before Instance_NoteWalkChange, while anything remembered from
        // earlier steps is still in use, and are asked again after it. With the note first, both
        // readings would be fresh walks and a stale answer would go unseen.
        double id = InstanceId(n);
        Instance_NoteWalkChange();
        ASSERT_EQ(number, Call("instance_number", {R(target)})) << "step " << step << ", target " << target;
        ASSERT_EQ(id, InstanceId(n)) << "step " << step << ", n " << n;
        ++n;
    }
}

TEST_F(Builtins, exists_and_number_for_every_kind_of_target)
{
    CInstance* a = Create(0, 0, 0);
    CInstance* w = Create(0, 0, 1);
    // Self is a and other is w in each call. Target 0 counts only the ball, since no red ball
    // exists (target 2 gives 0). An unused id, TARGET_NOONE and an object index the game lacks
    // give 0 for both questions instead of an error.
    struct Case { double target; double exists; double number; } cases[] = {
        {TARGET_SELF, 1, 1}, {TARGET_OTHER, 1, 1}, {TARGET_ALL, 1, 2}, {0, 1, 1}, {2, 0, 0}, {1, 1, 1},
        {double(a->id), 1, 1}, {999999, 0, 0}, {TARGET_NOONE, 0, 0}, {55, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call("instance_exists", {R(c.target)}, a, w), c.exists) << c.target;
        EXPECT_EQ(Call("instance_number", {R(c.target)}, a, w), c.number) << c.target;
    }
    // No UpdateActiveLists follows, so the two checks below show that the deactivated mark alone
    // hides the instance, by self and by id.
    Call("instance_deactivate_object", {R(TARGET_SELF)}, a);
    EXPECT_EQ(Call("instance_exists", {R(TARGET_SELF)}, a), 0);
    EXPECT_EQ(Call("instance_exists", {R(double(a->id))}), 0);
}

TEST_F(Builtins, nearest_furthest_position_and_place)
{
    // A 10 x 10 sprite with its origin at the corner: an instance at x covers x to x + 9, so a
    // covers 0 to 9, and b and c both cover 100 to 109.
    int32_t square = AddSprite(10, 10, 0, 0);
    CInstance* a = Create(0, 0, 0);
    CInstance* b = Create(100, 0, 0);
    CInstance* c = Create(100, 0, 2);   // equal to b, later in the list
    for (CInstance* i : {a, b, c}) Instance_SetSprite(i, square);
    // From x = 90, b and c are both 10 away and a is 90 away. The tie goes to the first one met,
    // so the answer depends on which list is walked: the object's in creation order, or the room's
    // by depth, where c at -5 comes before b.
    EXPECT_EQ(Call("instance_nearest", {R(90), R(0), R(0)}), b->id) << "the object's list keeps creation order";
    EXPECT_EQ(Call("instance_nearest", {R(90), R(0), R(TARGET_ALL)}), c->id) << "the room's list: red ball first";
    EXPECT_EQ(Call("instance_furthest", {R(90), R(0), R(TARGET_ALL)}), a->id);
    EXPECT_EQ(Call("instance_nearest", {R(90), R(0), R(double(b->id))}), INSTANCE_NOONE);
    EXPECT_EQ(Call("instance_nearest", {R(90), R(0), R(TARGET_SELF)}, a), INSTANCE_NOONE);
    EXPECT_EQ(Call("instance_position", {R(5), R(5), R(TARGET_ALL)}), a->id);
    // One pixel past a's last column, 9.
    EXPECT_EQ(Call("instance_position", {R(10), R(5), R(TARGET_ALL)}), INSTANCE_NOONE);
    // At 95 the asking ball would cover 95 to 104 and meet both b and c; b comes first on the
    // object's list. At 50, below, it would cover 50 to 59 and meet nothing, and it must not find
    // itself.
    EXPECT_EQ(Call("instance_place", {R(95), R(0), R(0)}, a), b->id);
    EXPECT_EQ(a->x, 0.0f) << "put back";
    EXPECT_EQ(Call("instance_place", {R(50), R(0), R(0)}, a), INSTANCE_NOONE);

    // Reaches every instance under the point, not only the first: b and c lie on top of each other
    // there.
    Call("position_destroy", {R(105), R(5)});
    EXPECT_TRUE(b->destroyed);
    EXPECT_TRUE(c->destroyed);
    EXPECT_FALSE(a->destroyed);
    Call("position_change", {R(1), R(1), R(1), R(0)});
    EXPECT_EQ(a->objectIndex, 1);
}

// A ball whose Destroy event puts a new ball in its place (a respawn): position_destroy and
// position_change (with events, so the ball's Destroy runs) act on the instances at the point
// when they are called, so the call ends, with one respawn for each ball it reached.
TEST_F(Builtins, position_destroy_and_change_leave_instances_made_meanwhile_alone)
{
    // Static so that the lambdas used as hooks can reach both without capturing anything. The
    // sprite index is set again on each run because it belongs to the game loaded for that run.
    static int32_t square;
    static int respawns;
    square = AddSprite(10, 10, 0, 0);
    // The sprite is given in the Create event so that a respawned ball also covers the point.
    // Without a box it could not be met by the walk, and the test would prove nothing.
    hooks[0] = [](CInstance* self, CInstance*) { Instance_SetSprite(self, square); };
    auto respawn = [](CInstance* self, CInstance*) {
        if (++respawns > 50) return;   // without the gathering first, the walk would not end
        Call("instance_create", {R(self->x), R(self->y), R(0)});
    };
    const struct {
        const char* name;
        std::vector<RValue> args;
    } cases[] = {
        {"position_destroy", {R(105), R(5)}},
        {"position_change", {R(105), R(5), R(1), R(1)}},
    };
    for (const auto& c : cases) {
        // The Destroy hook is off while the balls left by the previous case are cleared, or each
        // of them would respawn. Destroyed instances stay on the room's list, so following next
        // during the loop is sound.
        hooks[1] = nullptr;
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next)
            if (!i->destroyStarted) Command_InstanceDestroy(i);
        hooks[1] = respawn;
        respawns = 0;
        for (int i = 0; i < 3; ++i) Create(100, 0, 0);
        // Both built-ins run the Destroy hook three times. Each respawn lands under the same point
        // while the call is still at work, so a walk over the live list would go on to meet the
        // new balls too.
        Call(c.name, c.args);
        EXPECT_EQ(respawns, 3) << c.name << ": one respawn per ball there when the call was made";
    }
    hooks[0] = nullptr;
    hooks[1] = nullptr;
}

TEST_F(Builtins, an_instance_without_a_distance_is_nearest_or_furthest_only_when_no_other_is)
{
    CInstance* a = Create(0, 0, 0);
    CInstance* b = Create(10, 0, 0);
    CInstance* c = Create(20, 0, 0);
    // b stays at x = 10 and the others move. In the infinity row, a gives infinity minus infinity,
    // which is NaN, while b and c are both infinitely far. So b wins both questions as the earlier
    // of a tie, and an infinite distance must still beat having none.
    struct Case {
        const char* what;
        float ax, cx;      // positions given to the first and last instance
        double pointX;     // 1e300 reads as an infinite float
        CInstance* nearest;
        CInstance* furthest;
    } cases[] = {
        {"first at NaN", NAN, 20, 0, b, c},
        {"last at NaN", 0, NAN, 0, a, b},
        {"first at the point's infinity", INFINITY, 20, 1e300, b, b},
        {"every one but the middle at NaN", NAN, NAN, 0, b, b},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Written straight to the field, so the NaN and infinite positions do not pass through
        // instance_create.
        a->x = k.ax;
        c->x = k.cx;
        EXPECT_EQ(Call("instance_nearest", {R(k.pointX), R(0), R(0)}), k.nearest->id);
        EXPECT_EQ(Call("instance_furthest", {R(k.pointX), R(0), R(0)}), k.furthest->id);
    }
    a->x = b->x = c->x = NAN;
    EXPECT_EQ(Call("instance_nearest", {R(0), R(0), R(0)}), a->id) << "none has a distance: the first";
}

// The squared distances are single-precision floats, so instances a few thousand pixels off
// that differ by less than the float's step tie, and a tie goes to the earlier instance. Checked
// against numpy's float32 arithmetic on rings of instances at nearly equal distances.
TEST_F(Builtins, nearest_and_furthest_compare_float_squared_distances_and_ties_go_to_the_earlier)
{
    struct Ring {
        float px, py;  // the point asked about
        std::vector<std::pair<float, float>> at;
    };
    // The first two rows hold the same pair in both orders. Above 16777216 floats step by 2, so
    // both squares land on 16785408 and the earlier instance must win each time. In double
    // precision the point at 4096.875 would be nearer in both rows, whatever its place.
    std::vector<Ring> rings = {
        // 16785409 and 16785408.13 are both 16785408 as floats.
        {0, 0, {{4097, 0}, {4096.875f, 31.99f}}},
        {0, 0, {{4096.875f, 31.99f}, {4097, 0}}},
    };
    // The seed is fixed, but the standard leaves the distributions' exact output to the library.
    // The rings may therefore differ between platforms, which does no harm since the expected
    // answers are computed from the same numbers.
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> angle(0, 6.283185307179586), wobble(-3e-4, 3e-4);
    for (int r = 0; r < 8; ++r) {
        Ring ring{float(wobble(rng) * 1000), float(wobble(rng) * 1000), {}};
        double radius = 3000 + 1000 * r;
        for (int k = 0; k < 12; ++k) {
            // The distance varies by at most 3e-7 of the radius. At radius 3000 that is 0.0009, or
            // about 5.4 either way in a square near 9000000, where floats step by 1. Twelve
            // instances in so few steps make ties and near ties likely.
            double a = angle(rng), d = radius + wobble(rng) * radius / 1000;
            ring.at.push_back({float(ring.px + d * std::cos(a)), float(ring.py + d * std::sin(a))});
        }
        rings.push_back(ring);
    }
    std::string script = "import numpy as np\nf = np.float32\nrings = [\n";
    auto py = [](float v) {
        char text[48];
        // Nine significant digits are enough to bring any float back exactly, so Python works on
        // the same coordinates as the game.
        snprintf(text, sizeof text, "%.9g", double(v));
        return std::string(text);
    };
    for (const Ring& ring : rings) {
        script += "((" + py(ring.px) + "," + py(ring.py) + "),[";
        for (const auto& [x, y] : ring.at) script += "(" + py(x) + "," + py(y) + "),";
        script += "]),\n";
    }
    // Each difference, product and sum is rounded to float32 on its own, so no step keeps extra
    // precision. The strict comparisons keep the earlier index on a tie. One line per ring comes
    // out: the index of the nearest, then of the furthest.
    script += R"(]
for (px, py), at in rings:
    d = [f(f(f(x) - f(px)) * f(f(x) - f(px))) + f(f(f(y) - f(py)) * f(f(y) - f(py))) for x, y in at]
    near, best = -1, f(3.4028235e38)
    far, worst = -1, f(-1)
    for k, v in enumerate(d):
        if v < best: near, best = k, v
        if v > worst: far, worst = k, v
    print(near, far)
)";
    std::vector<std::string> lines = Python_Run(script);
    ASSERT_EQ(lines.size(), rings.size());
    for (size_t r = 0; r < rings.size(); ++r) {
        std::vector<CInstance*> made;
        for (const auto& [x, y] : rings[r].at) {
            made.push_back(Create(0, 0, 0));
            made.back()->x = x;  // exactly the float given, as the oracle reads it
            made.back()->y = y;
        }
        std::vector<std::string> f = Fields(lines[r]);
        const double px = rings[r].px, py = rings[r].py;
        EXPECT_EQ(Call("instance_nearest", {R(px), R(py), R(0)}), made[size_t(std::stoi(f[0]))]->id) << "ring " << r;
        EXPECT_EQ(Call("instance_furthest", {R(px), R(py), R(0)}), made[size_t(std::stoi(f[1]))]->id) << "ring " << r;
        // Each ring's instances are destroyed and freed before the next ring is made, so the
        // object's list holds only the ring in question and made's indices match the script's.
        for (CInstance* i : made) Call("instance_destroy", {}, i);
        CurrentRoom->RemoveMarkedInstances();
    }
}

TEST_F(Builtins, deactivated_instances_leave_the_room_list_after_the_phase_and_come_back_in_depth_order)
{
    CInstance* a = Create(0, 0, 0);
    CInstance* w = Create(0, 0, 1);
    CInstance* r = Create(0, 0, 2);
    // The argument 1 spares the calling instance, a. The other two are marked at once, and counts
    // respect the mark, although all three stay on the room's list until the update.
    Call("instance_deactivate_all", {R(1)}, a);
    EXPECT_FALSE(a->deactivated);
    EXPECT_TRUE(w->deactivated);
    EXPECT_TRUE(r->deactivated);
    EXPECT_EQ(CurrentRoom->activeInstances.count, 3) << "moved only by the deferred work";
    EXPECT_EQ(Call("instance_number", {R(TARGET_ALL)}), 1);
    UpdateActiveLists();
    EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), std::vector<int>({a->id}));
    EXPECT_EQ(RoomOrder(CurrentRoom->deactivatedInstances), std::vector<int>({r->id, w->id}));
    EXPECT_EQ(ObjectList(0), std::vector<int>({a->id}));
    Call("instance_deactivate_all", {R(1)}, a);
    EXPECT_TRUE(g_ActivationList.size() <= 1u) << "nothing more to deactivate";

    Call("instance_activate_object", {R(0)});
    EXPECT_FALSE(r->deactivated) << "a descendant of the ball";
    EXPECT_TRUE(w->deactivated);
    EXPECT_EQ(Call("instance_exists", {R(2)}), 1) << "seen through the activation list before the move";
    UpdateActiveLists();
    // The red ball returns to its place by depth, ahead of a, on the room's list, but the object's
    // list is not sorted by depth and has it after a.
    EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), std::vector<int>({r->id, a->id}));
    EXPECT_EQ(ObjectList(0), std::vector<int>({a->id, r->id}));

    // Activated, given a new depth and changed (which takes the new object's depth) in one
    // phase: it leaves the deactivated list once.
    Call("instance_deactivate_object", {R(double(r->id))});
    UpdateActiveLists();
    Call("instance_activate_object", {R(double(r->id))});
    r->depth = 50;
    // Writing the depth field queues nothing by itself, so the test adds r to the depth list by
    // hand. The change that follows sets the depth to the ball's 0, so r ends up after a at depth
    // 0 and not at 50.
    DeferredList_Add(g_DepthList, r);
    Command_ChangeObject(r, 0, false);
    UpdateActiveLists();
    EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), std::vector<int>({a->id, r->id}));
    EXPECT_EQ(RoomOrder(CurrentRoom->deactivatedInstances), std::vector<int>({w->id}));
    EXPECT_EQ(ObjectList(0), std::vector<int>({a->id, r->id}));

    // Deactivated then deleted in the same phase: it is taken from the list that holds it (the
    // active list), not from the one its mark names.
    Call("instance_activate_all", {});
    UpdateActiveLists();
    EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), std::vector<int>({a->id, r->id, w->id}))
        << "the change gave r the ball's depth 0, after a";
    Call("instance_deactivate_object", {R(double(w->id))});
    // At this point w is marked deactivated but still sits on the active list. The update after it
    // must also not carry out the queued move for an instance that is gone.
    CurrentRoom->DeleteInstance(w);
    UpdateActiveLists();
    EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), std::vector<int>({a->id, r->id}));
    EXPECT_EQ(CurrentRoom->deactivatedInstances.count, 0);
}

TEST_F(Builtins, region_edges_count_as_inside)
{
    int32_t square = AddSprite(10, 10, 0, 0);
    CInstance* touching = Create(100, 50, 0);   // box 100..109
    CInstance* beyond = Create(101, 50, 0);
    CInstance* spriteless = Create(100, 100, 0);
    Instance_SetSprite(touching, square);
    Instance_SetSprite(beyond, square);
    // The region is given as left, top, width and height, so it runs from 0 to 100. The first
    // ball's box begins at column 100 and touches the edge; the second begins at 101 and misses it
    // by one pixel.
    Call("instance_deactivate_region", {R(0), R(0), R(100), R(100), R(1), R(0)});
    EXPECT_TRUE(touching->deactivated);
    EXPECT_FALSE(beyond->deactivated);
    EXPECT_TRUE(spriteless->deactivated) << "its position lies on the corner";
    Call("instance_activate_region", {R(0), R(0), R(100), R(100), R(0)});
    EXPECT_TRUE(touching->deactivated) << "activating outside leaves the inside alone";
    Call("instance_activate_region", {R(0), R(0), R(100), R(100), R(1)});
    EXPECT_FALSE(touching->deactivated);

    // The inside flag is 0, so the call acts on what lies outside the region. The second ball
    // does, and only the last argument, with it as the caller, spares it.
    Call("instance_deactivate_region", {R(0), R(0), R(100), R(100), R(0), R(1)}, beyond);
    EXPECT_FALSE(beyond->deactivated) << "notme";
}

TEST_F(Builtins, variable_access_by_object_reaches_descendants_and_skips_deactivated_ones)
{
    CInstance* red = Create(0, 0, 2);
    CInstance* wall = Create(0, 0, 1);
    red->slots[1] = Value_Real(7);
    wall->slots[1] = Value_Real(8);
    RValue out = Value_Undefined();
    // No plain ball exists, so the read can succeed only through the descendants' list.
    // VARIABLE_USER_BASE + 1 is the variable kept in slots[1], which was filled directly above.
    ASSERT_TRUE(Variable_GetOnObject(0, VARIABLE_USER_BASE + 1, ARRAY_INDEX_NONE, out)) << "the ball's child";
    EXPECT_EQ(out.real, 7);
    ASSERT_TRUE(Variable_GetOnTarget(TARGET_ALL, VARIABLE_USER_BASE + 1, ARRAY_INDEX_NONE, out));
    EXPECT_EQ(out.real, 7) << "the room's first instance: the red ball (depth -5)";
    // Only marks the red ball; it stays listed as no update runs. The read by object must skip it
    // and, with no other ball left, return false.
    Instance_Deactivate(red);
    EXPECT_FALSE(Variable_GetOnObject(0, VARIABLE_USER_BASE + 1, ARRAY_INDEX_NONE, out));
    EXPECT_TRUE(Variable_SetOnTarget(1, VARIABLE_USER_BASE + 1, ARRAY_INDEX_NONE, Value_Real(9)));
    EXPECT_EQ(wall->slots[1].real, 9);
    Value_Release(out);
}

TEST_F(Builtins, native_entry_points)
{
    int32_t id = Instance_CreateForCode(1, 2, 0);
    CInstance* a = InstanceHash_Find(id);
    ASSERT_NE(a, nullptr);
    // An instance id needs no calling instance to resolve, so null is passed for self and other.
    EXPECT_TRUE(Instance_Exists(nullptr, nullptr, id));
    Instance_DestroyForCode(a);
    Instance_DestroyForCode(a);
    EXPECT_FALSE(Instance_Exists(nullptr, nullptr, id));
    EXPECT_EQ(trace.size(), 2u) << "Create, then one Destroy";
    EXPECT_EQ(Instance_CreateForCode(0, 0, -1), -1);
}

TEST_F(Builtins, instance_sprite_refuses_a_missing_sprite)
{
    CInstance* a = Create(0, 0, 0);
    int32_t sprite = AddSprite(4, 4, 0, 0, 3);
    // The new sprite has 3 frames, so an image index of 5 lies beyond them and must go back to 0.
    // The failed call further down must leave the earlier sprite in place.
    a->imageIndex = 5;
    Call("instance_sprite", {R(sprite)}, a);
    EXPECT_EQ(a->spriteIndex, sprite);
    EXPECT_EQ(a->imageIndex, 0.0f) << "past the new sprite's frames";
    Call("instance_sprite", {R(40)}, a);
    EXPECT_EQ(errors.back(), "Setting instance to non-existing sprite: 40");
    EXPECT_EQ(a->spriteIndex, sprite);
}

} // namespace

namespace {

TEST_F(Builtins, deleting_an_object_leaves_its_instances_without_it_and_out_of_every_list)
{
    CInstance* ball = Create(1, 1, 0);
    CInstance* red = Create(2, 2, 2);
    ASSERT_TRUE(ball && red);
    ASSERT_EQ(ObjectList(0), std::vector<int>({ball->id, red->id}));
    trace.clear();
    EXPECT_TRUE(Object_Delete(2));
    // The instance outlives its object, so its pointer to the object and its list nodes must both
    // be cleared; either would otherwise lead into freed memory.
    EXPECT_EQ(red->object, nullptr) << "no pointer to the freed object";
    EXPECT_EQ(red->objectNodes, nullptr);
    EXPECT_EQ(ObjectList(0), std::vector<int>({ball->id})) << "the parent's list lets the instance go";
    EXPECT_EQ(Call("instance_number", {R(0)}), 1);
    EXPECT_EQ(Call("instance_exists", {R(red->id)}), 1) << "the instance itself stays in the room";
    // Events on it find nothing to run; destroying it still works.
    Event_Perform(red, red, EVENT_CREATE, 0);
    EXPECT_TRUE(trace.empty());
    Call("instance_destroy", {}, red);
    // The message is read only when the check fails, which is exactly when errors has a first
    // element.
    EXPECT_TRUE(errors.empty()) << errors[0];
    // Deleting an object that has no instances, or none at all, changes nothing.
    EXPECT_TRUE(Object_Delete(3));
    EXPECT_TRUE(Object_Delete(77));
    EXPECT_EQ(ball->object, Object_Get(0));
}

// Deleting an object in the middle of a chain (ball <- red ball <- bomb) cuts its children off
// the ancestors above it too: the bomb's instances are no longer counted or walked as balls.
TEST_F(Builtins, deleting_a_middle_object_takes_its_childrens_instances_off_the_ancestors_lists)
{
    // Set before anything is created, so the bomb joins the lists of the bomb, the red ball and
    // the ball. That is why it appears first on object 0's list below.
    Call("object_set_parent", {R(3), R(2)});
    CInstance* bomb = Create(3, 3, 3);
    CInstance* ball = Create(1, 1, 0);
    ASSERT_TRUE(bomb && ball);
    ASSERT_EQ(ObjectList(0), std::vector<int>({bomb->id, ball->id}));
    EXPECT_TRUE(Object_Delete(2));
    EXPECT_EQ(Call("object_get_parent", {R(3)}), -1);
    EXPECT_EQ(Call("object_is_ancestor", {R(3), R(0)}), 0);
    EXPECT_EQ(ObjectList(0), std::vector<int>({ball->id}));
    EXPECT_EQ(Call("instance_number", {R(0)}), 1);
    EXPECT_EQ(ObjectList(3), std::vector<int>({bomb->id})) << "the bomb stays on its own list";
}

TEST_F(Builtins, activating_a_deleted_object_wakes_none_of_its_orphaned_instances)
{
    CInstance* red = Create(2, 2, 2);
    ASSERT_TRUE(red);
    // Deactivated by id and moved by the update, so the instance is already on the deactivated
    // list when its object is deleted.
    Call("instance_deactivate_object", {R(double(red->id))});
    UpdateActiveLists();
    EXPECT_TRUE(Object_Delete(2));
    Call("instance_activate_object", {R(2)});
    UpdateActiveLists();
    EXPECT_TRUE(red->deactivated) << "as deactivating by that index touches none";
    EXPECT_EQ(CurrentRoom->deactivatedInstances.count, 1);
    Call("instance_activate_object", {R(double(red->id))});
    UpdateActiveLists();
    EXPECT_FALSE(red->deactivated) << "its id still reaches it";
}

// An instance's mask sprite edited by the sprite built-ins moves or reshapes its box at once,
// whether the instance shows the sprite or only takes it as mask_index; a deleted mask leaves
// the instance a point at its position.
TEST_F(Builtins, edits_of_a_mask_sprite_move_the_boxes_of_instances_masked_by_it)
{
    // The wall stands at 100, 100 with a 10 x 10 mask, so its box starts as 100 to 109 both ways.
    // Each row names one point inside the edited box and one that only the old box held. An offset
    // of 5, for example, moves the box to 95 to 104: 96 is now inside and 107 outside.
    struct Case {
        const char* what;
        void (*edit)(int32_t mask);
        float hitX, hitY;    // found by a box test after the edit
        float missX, missY;  // found before it, not after
    } cases[] = {
        {"sprite_set_offset", [](int32_t m) { Call("sprite_set_offset", {R(m), R(5), R(5)}); }, 96, 96, 107, 107},
        {"sprite_set_bbox", [](int32_t m) {
             Call("sprite_set_bbox_mode", {R(m), R(2)});
             // Edges 12 to 19 in the sprite put the box at 112 to 119, so 115 is hit and 105 is
             // not.
             Call("sprite_set_bbox", {R(m), R(12), R(12), R(19), R(19)});
         }, 115, 115, 105, 105},
        {"sprite_collision_mask", [](int32_t m) {
             // The box shrinks to 0 to 4 in the sprite, 100 to 104 in the room.
             Call("sprite_collision_mask", {R(m), R(0), R(2), R(0), R(0), R(4), R(4), R(0), R(0)});
         }, 103, 103, 107, 107},
        {"sprite_assign", [](int32_t m) { Call("sprite_assign", {R(m), R(AddSprite(4, 4, 0, 0))}); }, 103, 103, 107, 107},
        {"sprite_delete", [](int32_t m) { Call("sprite_delete", {R(m)}); }, 100, 100, 107, 107},
        {"sprite_replace", [](int32_t m) {
             // A 20 x 20 image with its origin at 15, 15: the box now spans 85 to 104.
             std::vector<uint8_t> pixels(20 * 20 * 4, 0xFF);
             const std::string file = "mask_replace.png";  // in the working folder, where games read
             // A fatal assertion needs a function that returns void, as this lambda does. On
             // failure it leaves only the lambda, so the checks in the loop below still run.
             ASSERT_TRUE(write_png_file(file.c_str(), pixels.data(), 20, 20));
             RValue name = Value_Undefined();
             Value_FromCString(name, file.c_str());
             EXPECT_EQ(Call("sprite_replace", {R(m), name, R(1), R(0), R(0), R(15), R(15)}), 1);
             std::remove(file.c_str());
         }, 90, 90, 107, 107},
    };
    for (const Case& c : cases) {
        // The shown sprite and the mask are separate, and only the mask is edited, so the box can
        // move only through mask_index. Both are made anew for each case because the edits alter
        // or delete the mask.
        const int32_t look = AddSprite(10, 10, 0, 0), mask = AddSprite(10, 10, 0, 0);
        CInstance* wall = Create(100, 100, 1);
        Instance_SetSprite(wall, look);
        Instance_SetMask(wall, mask);
        // A rectangle whose corners coincide tests a single point, and the wall's id as the target
        // keeps every other instance out of the answer.
        auto found = [&](float x, float y) {
            return Call("collision_rectangle", {R(x), R(y), R(x), R(y), R(double(wall->id)), R(0), R(0)}) == wall->id;
        };
        // Asked before the edit, this proves the point was inside the old box. It also makes the
        // game work out the box once, so one kept from before the edit would show up in the two
        // checks after it.
        EXPECT_TRUE(found(c.missX, c.missY)) << c.what;
        c.edit(mask);
        EXPECT_TRUE(found(c.hitX, c.hitY)) << c.what;
        EXPECT_FALSE(found(c.missX, c.missY)) << c.what;
        Call("instance_destroy", {}, wall);
    }
}

}  // namespace
