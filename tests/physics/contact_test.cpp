// Contacts turned into collision events: records per fixture pair and step, the manifold
// limit, sensors, removed fixtures, the collision variables, and collision categories against
// brute-force set logic.
#include <algorithm>
#include <random>
#include <set>
#include "core/variables.h"
#include "physics/physics_fixture.h"
#include "support/console_recorder.h"

namespace {

// Type 4 is a collision event and its number is the other object's index, so the box (object 0)
// runs code 0 against boxes and code 1 against the ground (object 1). The tests put their
// callbacks in hooks under these codes. The ground has no events, so a contact with it leaves one
// entry in trace, the box's, while two touching boxes leave two.
const std::string kObjects = R"({"name": "box", "events": [{"type": 4, "number": 0, "code": 0}, {"type": 4, "number": 1, "code": 1}]},
                                {"name": "ground", "events": []})";

// Calls the variable's getter directly for one index. An unknown name and a getter that returns
// false both give NAN, which is how a test tells an index past the end from a stored value.
double Var(CInstance* i, const char* name, int index = 0)
{
    RValue out = Value_Real(-12345);
    const BuiltinVariable* v = Variable_BuiltIn(Variable_FindBuiltIn(name));
    return v && v->getter(i, index, &out) ? out.real : NAN;
}

struct Contacts : PhysicsFixture {
    // Ground 100001 (static, top at y 450), box 100002 resting on it, box 100003 on that one.
    void Stack(int update, int room, int boxes = 2)
    {
        std::string instances = R"({"x": 320, "y": 460, "object": 1, "id": 100001})";
        // The boxes are 20 high (half height 10), so centres at 440 and 420 put the first box's
        // bottom on the ground's top at 450 and the second's at 430, on top of the first.
        for (int i = 0; i < boxes; ++i)
            instances += R"(, {"x": 320, "y": )" + std::to_string(440 - 20 * i) + R"(, "object": 0, "id": )" +
                         std::to_string(100002 + i) + "}";
        Start(Game(kObjects, instances, room));
        Call("physics_world_update_speed", {R(update)});
        Bind(MakeFixture("box", 300, 10, 0), 100001);
        int32_t box = MakeFixture("box", 10, 10, 1);
        for (int i = 0; i < boxes; ++i) Bind(box, 100002 + i);
        // A few steps to settle, too few for the bodies to fall asleep (sleepers report no contacts).
        for (int i = 0; i < 5; ++i) World()->Update(room, false);
        // The settling updates have already produced events; dropping them lets a test count from
        // zero.
        trace.clear();
    }
};

TEST_F(Contacts, resting_boxes_give_one_record_of_two_manifolds_and_one_event_each_per_step)
{
    // Physics at 60 against a room speed of 30 makes two physics steps per Update, so one record
    // gathers two manifolds of the same pair.
    Stack(60, 30);
    int points = -1, manifolds = -1;
    float x2 = 0, expectedX2 = 1;
    bool fourth = true;
    hooks[0] = [&](CInstance* self, CInstance*) {
        if (self->id != 100003) return;
        points = int(Var(self, "phy_collision_points"));
        manifolds = World()->handling->manifoldCount;
        // Points are numbered through the manifolds in turn: with two in each, index 2 is the
        // first point of the second manifold. It is held there in metres, hence the division by
        // the scale.
        x2 = float(Var(self, "phy_collision_x", 2));
        expectedX2 = World()->handling->worldManifolds[1].points[0][0] / kScale;
        fourth = !std::isnan(Var(self, "phy_collision_x", 4));
    };
    for (int step = 1; step <= 3; ++step) {
        World()->Update(30, false);
        int upper = 0, lower = 0;
        // trace is not cleared between updates, so the totals must equal the step number. The
        // lower box also has an event with the ground, which is why it is filtered by the other
        // instance.
        for (const TraceEntry& e : trace) {
            upper += e.self == 100003;
            lower += e.self == 100002 && e.other == 100003;
        }
        EXPECT_EQ(upper, step) << "one event per step on the upper box";
        EXPECT_EQ(lower, step);
    }
    EXPECT_EQ(manifolds, 2);
    EXPECT_EQ(points, 4);
    EXPECT_FLOAT_EQ(x2, expectedX2);
    EXPECT_FALSE(fourth) << "index 4 is past the points";
    EXPECT_EQ(Var(Id(100003), "phy_collision_points"), 0) << "outside the event";
}

TEST_F(Contacts, more_than_eight_contacts_of_a_pair_in_a_step_are_warned_about)
{
    // Ten physics steps per update (600 / 60) give the single pair ten contacts. Eight fit, and
    // the ninth and tenth each bring a warning, hence the two expected below.
    Stack(600, 60, 1);
    ConsoleRecorder recorder;
    tagIConsole* saved = g_MessageConsole;
    g_MessageConsole = &recorder;
    World()->Update(60, false);
    g_MessageConsole = saved;
    size_t warnings = 0;
    for (size_t at = 0; (at = recorder.text.find("WARNING: Too many manifolds in collision\n", at)) != std::string::npos; ++at)
        ++warnings;
    EXPECT_EQ(warnings, 2u);
}

TEST_F(Contacts, a_sensor_fires_when_the_overlap_begins_only)
{
    Start(Game(kObjects, R"({"x": 320, "y": 460, "object": 1, "id": 100001}, {"x": 320, "y": 400, "object": 0, "id": 100002})"));
    Bind(MakeFixture("box", 300, 10, 0), 100001);
    int32_t sensor = MakeFixture("box", 10, 10, 1);
    Call("physics_fixture_set_sensor", {R(sensor), R(1)});
    Bind(sensor, 100002);
    std::vector<int> points;
    hooks[1] = [&](CInstance* self, CInstance*) { points.push_back(int(Var(self, "phy_collision_points"))); };
    for (int step = 0; step < 120; ++step) World()->Update(60, false);
    // Past 480 the box has left the ground, whose centre is at 460, since each is 10 high to
    // either side of its centre.
    EXPECT_GT(Id(100002)->y, 480) << "the sensor fell through";
    // One comparison covers both claims: a single event, and no collision points in it.
    EXPECT_EQ(points, std::vector<int>{0});
}

TEST_F(Contacts, a_fixture_removed_in_an_earlier_event_silences_later_records)
{
    Stack(60, 60);
    World()->Update(60, false);
    // Untouched, a step gives the lower box's event with the ground and both events of the boxes.
    EXPECT_EQ(trace.size(), 3u);
    trace.clear();
    // The ground's record comes first; the lower box loses its fixture in its event there.
    hooks[1] = [](CInstance* self, CInstance*) { Call("physics_remove_fixture", {R(100002), R(0)}, self); };
    World()->Update(60, false);
    // The event number 1 is the ground's object index, and the last two values are self and other.
    // Both events between the boxes are gone, the upper box's too.
    std::vector<TraceEntry> expected = {{EVENT_COLLISION, 1, 0, 100002, 100001}};
    EXPECT_EQ(trace, expected);
}

// An instance destroyed or deactivated before a record is handled (in an earlier record's event,
// or before the step) takes part in no later record: no event of its own and none for the other
// instance with it. Within one record both events still run.
TEST_F(Contacts, an_instance_no_longer_live_gets_and_gives_no_later_collision_events)
{
    struct Case {
        const char* what;
        void (*before)();                 // before the step
        void (*onGround)(CInstance*);     // the lower box's event with the ground
        std::vector<TraceEntry> expected;
    } cases[] = {
        {"untouched", [] {}, [](CInstance*) {},
         {{EVENT_COLLISION, 1, 0, 100002, 100001}, {EVENT_COLLISION, 0, 0, 100002, 100003},
          {EVENT_COLLISION, 0, 0, 100003, 100002}}},
        {"the lower box destroys itself with the ground", [] {}, [](CInstance* self) { Call("instance_destroy", {}, self); },
         {{EVENT_COLLISION, 1, 0, 100002, 100001}}},
        {"the upper box destroyed before the step", [] { Call("instance_destroy", {}, Id(100003)); }, [](CInstance*) {},
         {{EVENT_COLLISION, 1, 0, 100002, 100001}}},
        {"the upper box deactivated before the step", [] { Id(100003)->deactivated = true; }, [](CInstance*) {},
         {{EVENT_COLLISION, 1, 0, 100002, 100001}}},
    };
    for (const Case& c : cases) {
        Stack(60, 60);
        static void (*onGround)(CInstance*) = nullptr;
        onGround = c.onGround;
        hooks[1] = [](CInstance* self, CInstance*) { onGround(self); };
        c.before();
        World()->Update(60, false);
        std::vector<TraceEntry> seen = trace;
        // The ground's record stays first and the rest is sorted by self, so the order of the two
        // events within the boxes' record does not matter. The offset is 0 for an empty trace,
        // where begin() + 1 would be past the end.
        std::sort(seen.begin() + (seen.empty() ? 0 : 1), seen.end(), [](const TraceEntry& a, const TraceEntry& b) {
            return a.self < b.self;
        });
        EXPECT_EQ(seen, c.expected) << c.what;
        // Emptied before the next Stack, whose settling updates could otherwise run this case's
        // callback and destroy the lower box early.
        hooks[1] = nullptr;
        FreshCase();
    }
}

// Random collision-event graphs: exactly the object pairs with an event between them collide.
TEST_F(Contacts, categories_follow_the_collision_events)
{
    std::mt19937 random(26);
    for (int objects : {2, 7, 20, 32}) {
        SCOPED_TRACE(objects);
        std::set<std::pair<int, int>> edges;
        std::string json, instances;
        for (int i = 0; i < objects; ++i) {
            std::string events;
            // Starting at i includes an object's event with itself and writes each pair on the
            // lower-numbered object alone. The check below asks in both orders, so an event held
            // by one side has to count for both.
            for (int j = i; j < objects; ++j) {
                if (std::uniform_int_distribution<int>(0, 9)(random) >= 3) continue;
                edges.insert({i, j});
                events += std::string(events.empty() ? "" : ",") + R"({"type": 4, "number": )" + std::to_string(j) + R"(, "code": 0})";
            }
            json += std::string(i ? "," : "") + R"({"name": "o)" + std::to_string(i) + R"(", "events": [)" + events + "]}";
            instances += std::string(i ? "," : "") + R"({"x": )" + std::to_string(40 * i) + R"(, "y": 0, "object": )" +
                         std::to_string(i) + R"(, "id": )" + std::to_string(100001 + i) + "}";
        }
        Start(Game(json, instances));
        int32_t f = MakeFixture("box", 5, 5, 1);
        for (int i = 0; i < objects; ++i) Bind(f, 100001 + i);
        World()->RefreshCategoryFilters();
        for (int i = 0; i < objects; ++i) {
            for (int j = 0; j < objects; ++j) {
                b2Fixture* a = Physics_Object(Id(100001 + i))->body->GetFixtureList();
                b2Fixture* b = Physics_Object(Id(100001 + j))->body->GetFixtureList();
                // Edges are stored with the smaller index first, so (5, 2) is looked up as (2, 5).
                bool expected = edges.count({std::min(i, j), std::max(i, j)}) != 0;
                EXPECT_EQ(World()->filter.ShouldCollide(a, b), expected) << i << " " << j;
            }
        }
        EXPECT_TRUE(errors.empty());
        GameFixture::TearDown();
        GameFixture::SetUp();
    }
}

TEST_F(Contacts, the_thirty_third_category_is_refused_and_collides_with_nothing)
{
    std::string json, instances;
    for (int i = 0; i < 33; ++i) {
        json += std::string(i ? "," : "") + R"({"name": "o)" + std::to_string(i) + R"(", "events": [{"type": 4, "number": )" +
                std::to_string(i) + R"(, "code": 0}]})";
        instances += std::string(i ? "," : "") + R"({"x": 0, "y": 0, "object": )" + std::to_string(i) + R"(, "id": )" +
                     std::to_string(100001 + i) + "}";
    }
    Start(Game(json, instances));
    int32_t f = MakeFixture("box", 5, 5, 1);
    for (int i = 0; i < 33; ++i) Bind(f, 100001 + i);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Unable to assign a collision category for object o32.\nConsider using parenting to reduce collision "
                         "overheads where possible.");
    World()->RefreshCategoryFilters();
    b2Fixture* last = Physics_Object(Id(100033))->body->GetFixtureList();
    // The last round asks about o32 and itself: its own event is there, but without a category it
    // has no effect.
    for (int i = 0; i < 33; ++i)
        EXPECT_FALSE(World()->filter.ShouldCollide(last, Physics_Object(Id(100001 + i))->body->GetFixtureList())) << i;
    // An object that does have a category still follows its event, so the refusals above do not
    // come from a filter that turns everything down.
    EXPECT_TRUE(World()->filter.ShouldCollide(Physics_Object(Id(100001))->body->GetFixtureList(),
                                              Physics_Object(Id(100001))->body->GetFixtureList()));
}

}  // namespace
