// The action built-ins on a fixture game: the relative rule, the keypad move, the place tests,
// the counts and comparisons, creating and destroying, timelines and paths, score, lives and
// health with their events, the dice and the health-bar colours on the null device.
#include "world_fixture.h"
#include <cmath>
#include <csignal>
#include <cstring>
#include <unistd.h>
#include "assets/effects.h"
#include "assets/particles.h"
#include "core/random.h"
#include "graphics/null/null_device.h"
#include "world/actions.h"
#include "world/event_dispatch.h"
#include "world/run_globals.h"
#include "../graphics/graphics_fixture.h"
#include "support/child_process.h"

namespace {

// 0 actor (Create 3, Destroy 4, no-more-lives 1, no-more-health 2), 1 wall (solid), 2 thing
// (Create 5). Path 0 runs from (10, 20) to (110, 20).
const char* kGame = R"({
  "header": {"first_instance_id": 100003},
  "objects": [
    {"name": "actor", "events": [{"type": 0, "number": 0, "code": 3}, {"type": 1, "number": 0, "code": 4},
                                 {"type": 7, "number": 6, "code": 1}, {"type": 7, "number": 9, "code": 2}]},
    {"name": "wall", "solid": 1},
    {"name": "thing", "events": [{"type": 0, "number": 0, "code": 5}]}
  ],
  "paths": [{"name": "line", "points": [[10, 20, 100], [110, 20, 100]]}],
  "rooms": [{"name": "r0", "width": 640, "height": 480,
             "instances": [{"x": 100, "y": 100, "object": 0, "id": 100001},
                           {"x": 200, "y": 100, "object": 1, "id": 100002},
                           {"x": 300, "y": 100, "object": 2, "id": 100003}]}]
})";

// The text counterpart of R(): the value starts as undefined, so Value_SetString is handed an
// initialised RValue.
RValue S(const char* text)
{
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}

// One instance of each object in kGame, looked up afresh for each test. The actor is the one whose
// actions are run through Act(); the wall (solid) and the thing (not solid) are what it meets.
struct Actions : WorldFixture {
    CInstance* actor = nullptr;
    CInstance* wall = nullptr;
    CInstance* thing = nullptr;
    void SetUp() override
    {
        WorldFixture::SetUp();
        Load(kGame);
        // The ids are the ones written in the room of kGame, so the two must change together.
        actor = InstanceHash_Find(100001);
        wall = InstanceHash_Find(100002);
        thing = InstanceHash_Find(100003);
        // A fatal check: the code below dereferences all three, and when SetUp fails this way the
        // test body is not run.
        ASSERT_TRUE(actor && wall && thing);
        // All three share one 10 by 10 sprite, which gives the place tests boxes to meet. The
        // thing at (300, 100) then covers 300..309 by 100..109.
        int32_t square = AddSprite(10, 10, 0, 0);
        for (CInstance* i : {actor, wall, thing}) {
            Instance_SetSprite(i, square);
            // The sprite has just changed, so the bounding box has to be worked out again before a
            // place test uses it.
            i->bboxDirty = true;
        }
        // The flag and the run's score, lives and health are globals that outlive a test, so each
        // test starts from their defaults.
        g_ArgumentRelative = false;
        g_Run = RunGlobals();
    }
    void TearDown() override
    {
        g_ArgumentRelative = false;
        g_Run = RunGlobals();
        WorldFixture::TearDown();
    }
    // Runs a built-in with the actor as both self and other. The relative flag is not an argument
    // but a global the action reads, so it is set just before the call and cleared after it; a
    // later plain Call() is then absolute.
    double Act(const char* name, std::vector<RValue> args, bool relative = false)
    {
        g_ArgumentRelative = relative;
        double r = Call(name, std::move(args), actor, actor);
        g_ArgumentRelative = false;
        return r;
    }
    // Counts over the whole trace, whichever instance ran the event. Entries add up over a test,
    // so a test that wants a new count clears the trace first.
    int Events(int type, int number) const
    {
        int n = 0;
        for (const TraceEntry& e : trace) n += e.type == type && e.number == number;
        return n;
    }
};

TEST_F(Actions, the_relative_flag_adds_to_the_current_value)
{
    // `before` prepares the actor where the old value matters and `read` fetches the field to
    // check. With the actor at (100, 100), a relative move by (10, 0) must give x = 100 + 10 = 110
    // and leave y at 100.
    struct Case {
        const char* name;
        std::vector<double> args;
        bool relative;
        std::function<void(CInstance*)> before;
        std::function<double(CInstance*)> read;
        double expected;
    } cases[] = {
        {"action_move_to", {10, 0}, true, nullptr, [](CInstance* i) { return double(i->x); }, 110},
        {"action_move_to", {10, 0}, true, nullptr, [](CInstance* i) { return double(i->y); }, 100},
        {"action_move_to", {10, 0}, false, nullptr, [](CInstance* i) { return double(i->x); }, 10},
        {"action_set_hspeed", {3}, true, [](CInstance* i) { Instance_SetHSpeed(i, 2); },
         [](CInstance* i) { return double(i->hspeed); }, 5},
        {"action_set_friction", {0.5}, true, [](CInstance* i) { i->friction = 1; },
         [](CInstance* i) { return double(i->friction); }, 1.5},
        // A running alarm gets the value added; an alarm that is off is set.
        {"action_set_alarm", {5, 0}, true, [](CInstance* i) { Instance_SetAlarm(i, 0, 3); },
         [](CInstance* i) { return double(Instance_GetAlarm(i, 0)); }, 8},
        {"action_set_alarm", {5, 0}, true, [](CInstance* i) { Instance_SetAlarm(i, 0, -1); },
         [](CInstance* i) { return double(Instance_GetAlarm(i, 0)); }, 5},
        {"action_set_alarm", {5, 0}, false, [](CInstance* i) { Instance_SetAlarm(i, 0, 3); },
         [](CInstance* i) { return double(Instance_GetAlarm(i, 0)); }, 5},
        {"action_set_timeline_speed", {2}, true, [](CInstance* i) { i->timelineSpeed = 1; },
         [](CInstance* i) { return double(i->timelineSpeed); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.relative ? " relative" : ""));
        // The move rows shift the actor, so each row has to begin at (100, 100) again for its
        // expected value to hold.
        Instance_SetPosition(actor, 100, 100);
        if (c.before) c.before(actor);
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(R(d));
        Act(c.name, args, c.relative);
        EXPECT_EQ(c.read(actor), c.expected);
    }
}

TEST_F(Actions, lives_and_health_fire_their_event_once_when_they_run_out)
{
    // The event belongs to the change from above 0 to 0 or less, so lives must start above 0 for
    // the first call to fire it.
    g_Run.lives = 3;
    Act("action_set_life", {R(0)});
    Act("action_set_life", {R(0)});
    EXPECT_EQ(Events(EVENT_OTHER, 6), 1) << "the second call finds no lives above 0";
    Act("action_set_life", {R(2)}, true);
    EXPECT_EQ(g_Run.lives, 2);
    g_Run.health = 5;
    // 5 + (-10) = -5: the health is kept below 0, not clamped, and passing 0 on the way fires the
    // event.
    Act("action_set_health", {R(-10)}, true);
    EXPECT_EQ(g_Run.health, -5);
    EXPECT_EQ(Events(EVENT_OTHER, 9), 1);
    Act("action_set_score", {R(7)});
    Act("action_set_score", {R(3)}, true);
    EXPECT_EQ(g_Run.score, 10);
    // The last argument is the comparison: 0 equal, 1 less, 2 greater, with the current value on
    // the left. So 10 < 11 holds, 10 == 10 holds, 2 > 2 does not, and -5 < 0 does.
    EXPECT_EQ(Act("action_if_score", {R(11), R(1)}), 1);
    EXPECT_EQ(Act("action_if_score", {R(10), R(0)}), 1);
    EXPECT_EQ(Act("action_if_life", {R(2), R(2)}), 0);
    EXPECT_EQ(Act("action_if_health", {R(0), R(1)}), 1);
}

// The life images are one sprite per life in a row, but no more than 65,536 of them: lives as
// many as 2^31 must not keep the call drawing for minutes (a hang, caught by the child's alarm).
TEST_F(Actions, life_images_of_any_number_of_lives_end)
{
    // No lives, a few, exactly the limit of 65,536, and the largest count an int32_t holds.
    for (int32_t lives : {0, 3, 1 << 16, INT32_MAX}) {
        // In a child, SIGALRM ends only that process and the other counts are still tried. The
        // lives set here are the child's own copy.
        ChildResult run = RunInChild([&] {
            alarm(5);   // drawing 2^31 images takes some half a minute here
            g_Run.lives = lives;
            Act("action_draw_life_images", {R(0), R(0), R(actor->spriteIndex)});
            printf("done\n");
        });
        // (The sprite has no image: the console says so on the way.)
        const bool done = run.out.size() >= 5 && run.out.compare(run.out.size() - 5, 5, "done\n") == 0;
        // "done" at the end of the output shows that the call returned, and `exited` that the
        // child then ended normally rather than by a signal.
        EXPECT_TRUE(run.exited && done)
            << lives << " lives: " << (run.signal == SIGALRM ? "hang" : run.signal ? strsignal(run.signal) : run.out);
    }
}

// The nine characters follow a numeric keypad from key 1 to key 9, so the bottom row comes first:
// index 0 is down-left (225), index 2 down-right (315), index 4 the middle and index 8 up-right
// (45).
TEST_F(Actions, move_picks_a_keypad_direction_and_rejects_a_wrong_length)
{
    // With the relative flag the speed is added to the one the actor has: 3 + 2 = 5 in the fourth
    // row.
    struct Case {
        const char* directions;
        double speed;
        bool relative;
        float startSpeed;
        float direction, resultSpeed;
    } cases[] = {
        {"000000000", 4, false, 3, 0, 3},   // no direction: nothing changes
        {"000010000", 4, false, 3, 0, 0},   // the middle key stops
        {"100000000", 4, false, 0, 225, 4},
        {"000000001", 2, true, 3, 45, 5},
        {"001000000", 1, false, 0, 315, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directions);
        // Each row leaves the actor with its own motion, so direction and speed are both set again
        // before the next.
        Instance_SetDirection(actor, 0);
        Instance_SetSpeed(actor, c.startSpeed);
        Act("action_move", {S(c.directions), R(c.speed)}, c.relative);
        EXPECT_FLOAT_EQ(actor->direction, c.direction);
        EXPECT_FLOAT_EQ(actor->speed, c.resultSpeed);
    }
    // The rows above are all well formed. With no report so far, the three expected below can only
    // come from the next two calls.
    EXPECT_TRUE(errors.empty());
    // Eight characters instead of nine give one report; the number in the next call gives two
    // more, and the comparison checks their order as well.
    Act("action_move", {S("00000001"), R(1)});
    Act("action_move", {R(5), R(1)});
    // A number where the text belongs: the argument reader's report, then the action's.
    EXPECT_EQ(errors, (std::vector<std::string>{"Wrong argument to action_move().",
                                                "action_move argument 1 incorrect type (0) expecting a String (ZLQS)",
                                                "Wrong argument to action_move()."}));
}

TEST_F(Actions, if_empty_and_if_collision_are_not_negations_of_each_other)
{
    // The `objects` flag has opposite senses in the two actions. For if_empty, 0 looks at solid
    // instances and 1 at all of them; for if_collision, 0 looks at all and 1 at solid ones. That
    // is why the thing at (300, 100) gives 1 and 1 with flag 0, but 0 and 0 with flag 1.
    struct Case {
        float x, y;
        int objects;
        double empty, collision;
    } cases[] = {
        {200, 100, 0, 0, 1},   // a solid wall: not free; some instance there
        {200, 100, 1, 0, 1},
        {300, 100, 0, 1, 1},   // a thing that is not solid: free, yet something is there
        {300, 100, 1, 0, 0},   // not empty, yet nothing solid
        {500, 400, 0, 1, 0},
        {500, 400, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " objects " << c.objects);
        EXPECT_EQ(Act("action_if_empty", {R(c.x), R(c.y), R(c.objects)}), c.empty);
        EXPECT_EQ(Act("action_if_collision", {R(c.x), R(c.y), R(c.objects)}), c.collision);
    }
    // Relative: (100, 0) from the actor is the wall.
    EXPECT_EQ(Act("action_if_empty", {R(100), R(0), R(0)}, true), 0);
    // The offset (200, 0) from the actor at (100, 100) is (300, 100), where the thing stands and
    // the wall does not.
    EXPECT_EQ(Act("action_if_object", {R(2), R(200), R(0)}, true), 1);
    EXPECT_EQ(Act("action_if_object", {R(1), R(200), R(0)}, true), 0);
}

TEST_F(Actions, if_number_and_if_variable_compare_as_the_operation_says)
{
    // The number of instances is on the left: object 2 has one, so 1 < 3 holds and 1 < 1 does not.
    // Object -3 stands for all objects, which makes three instances here.
    struct NumberCase {
        int object;
        double number;
        int operation;
        double expected;
    } numbers[] = {{2, 3, 1, 1}, {2, 1, 1, 0}, {2, 0, 2, 1}, {2, 1, 2, 0}, {2, 1, 0, 1}, {2, 2, 7, 0}, {-3, 3, 0, 1}};
    for (const NumberCase& c : numbers)
        EXPECT_EQ(Act("action_if_number", {R(c.object), R(c.number), R(c.operation)}), c.expected)
            << c.object << " " << c.number << " " << c.operation;

    // Both operands must be of the same kind; a number against a string, an undefined value or a
    // boolean against a number gives 0 and one report. In the row of bytes, 0xC3 (195) is greater
    // than 'z' (122); as a signed char it would be -61 and the result would turn round.
    struct VariableCase {
        std::function<RValue()> a, b;
        int operation;
        double expected;
        bool error;
    } variables[] = {
        {[] { return R(1); }, [] { return R(2); }, 1, 1, false},
        {[] { return R(2); }, [] { return R(2); }, 3, 1, false},
        {[] { return R(3); }, [] { return R(2); }, 4, 1, false},
        {[] { return R(3); }, [] { return R(2); }, 0, 0, false},
        {[] { return S("apple"); }, [] { return S("banana"); }, 1, 1, false},
        {[] { return S("same"); }, [] { return S("same"); }, 0, 1, false},
        {[] { return S("\xc3\xa9"); }, [] { return S("z"); }, 2, 1, false},   // bytes compare unsigned
        {[] { return R(1); }, [] { return S("1"); }, 0, 0, true},
        {[] { return Value_Undefined(); }, [] { return R(0); }, 0, 0, true},
        // Comparisons' results (action_if_variable(hp > 0, true, 0)) compare as their 0 or 1.
        {[] { return Value_Bool(true); }, [] { return Value_Bool(true); }, 0, 1, false},
        {[] { return Value_Bool(false); }, [] { return Value_Bool(true); }, 1, 1, false},
        {[] { return Value_Bool(true); }, [] { return Value_Bool(false); }, 2, 1, false},
        {[] { return Value_Bool(true); }, [] { return Value_Bool(false); }, 0, 0, false},
        {[] { return Value_Bool(true); }, [] { return R(1); }, 0, 0, true},
    };
    for (const VariableCase& c : variables) {
        // Errors pile up over the calls, so they are cleared for each row to make the count
        // exactly 0 or 1.
        errors.clear();
        // The pointer difference is the row's index in the table, printed when the check fails.
        EXPECT_EQ(Act("action_if_variable", {c.a(), c.b(), R(c.operation)}), c.expected) << &c - variables;
        EXPECT_EQ(errors.size(), c.error ? 1u : 0u) << &c - variables << ": " << (errors.empty() ? "" : errors[0]);
        // The size check above does not stop the test when it fails, so errors[0] is read only if
        // there is one.
        if (c.error && !errors.empty()) {
            EXPECT_EQ(errors[0], "Cannot compare arguments.");
        }
    }
}

TEST_F(Actions, create_objects_run_their_create_event_with_motion_set_first)
{
    // Static, because a lambda without captures can write to these but not to ordinary locals. The
    // starting -1 matches neither expected value.
    static float seenSpeed = -1, seenDirection = -1;
    // Code 5 is the Create event of the thing. The hook notes the motion while that event runs;
    // reading it from the instance afterwards could not show which came first.
    hooks[5] = [](CInstance* self, CInstance*) {
        seenSpeed = self->speed;
        seenDirection = self->direction;
    };
    // Relative to the actor at (100, 100), the offset (10, 20) gives (110, 120).
    Act("action_create_object", {R(2), R(10), R(20)}, true);
    ASSERT_EQ(Events(EVENT_CREATE, 0), 1);
    // The last trace entry is the Create event just counted, and its self is the id of the new
    // instance.
    CInstance* made = InstanceHash_Find(trace.back().self);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->x, 110);
    EXPECT_EQ(made->y, 120);
    EXPECT_TRUE(made->createDone);

    Act("action_create_object_motion", {R(2), R(0), R(0), R(3), R(90)});
    EXPECT_EQ(seenSpeed, 3);
    EXPECT_EQ(seenDirection, 90);

    // Object 99 is not in kGame. The list must hold this one report, so the two creations before
    // it reported nothing.
    Act("action_create_object", {R(99), R(0), R(0)});
    EXPECT_EQ(errors, std::vector<std::string>{"Creating instance for non-existing object: 99"});

    trace.clear();
    errors.clear();
    // The first four arguments are the objects to choose from, the last two the position.
    Act("action_create_object_random", {R(-1), R(99), R(-1), R(-5), R(0), R(0)});
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(errors.empty()) << "none of the four exists: nothing, and no report";
    // Object 2 is the only one of the four that exists. If the choice could fall on a missing one,
    // some of the 20 calls would create nothing and the count would fall short.
    for (int i = 0; i < 20; ++i) Act("action_create_object_random", {R(-1), R(2), R(99), R(-5), R(0), R(0)});
    EXPECT_EQ(Events(EVENT_CREATE, 0), 20);
    for (const TraceEntry& e : trace) EXPECT_EQ(e.object, 2);
}

TEST_F(Actions, kill_object_runs_destroy_once_and_kill_position_removes_what_is_there)
{
    // The second call finds the actor already marked as destroyed, and the Destroy event must not
    // run again.
    Act("action_kill_object", {});
    Act("action_kill_object", {});
    EXPECT_EQ(Events(EVENT_DESTROY, 0), 1);
    EXPECT_TRUE(actor->destroyed);
    // The wall makes this call, as the actor is already destroyed. The point (305, 105) lies
    // inside the thing's box and outside the wall's, which ends at x = 209.
    Call("action_kill_position", {R(305), R(105)}, wall, wall);
    EXPECT_TRUE(thing->destroyed);
    EXPECT_FALSE(wall->destroyed);
}

TEST_F(Actions, timeline_and_path_actions_set_the_instance)
{
    // The arguments are index, position, start code and loop. kGame has no timelines: the action
    // sets the fields of the instance all the same.
    Act("action_timeline_set", {R(4), R(7), R(1), R(1)});
    EXPECT_EQ(actor->timelineIndex, 4);
    EXPECT_EQ(actor->timelinePosition, 7);
    EXPECT_FALSE(actor->timelineRunning) << "start code 1 sets it without starting";
    EXPECT_TRUE(actor->timelineLoop);
    Act("action_timeline_start", {});
    EXPECT_TRUE(actor->timelineRunning);
    // Starting has kept the position at 7, so the relative 3 makes 10.
    Act("action_set_timeline_position", {R(3)}, true);
    EXPECT_EQ(actor->timelinePosition, 10);
    Act("action_timeline_pause", {});
    EXPECT_FALSE(actor->timelineRunning);
    // The timeline was paused just before, so this also shows that the action starts it.
    Act("action_set_timeline", {R(2), R(5)});
    EXPECT_EQ(actor->timelineIndex, 2);
    EXPECT_TRUE(actor->timelineRunning);
    // Unlike a pause, a stop also takes the position back to 0.
    Act("action_timeline_stop", {});
    EXPECT_EQ(actor->timelinePosition, 0);
    EXPECT_FALSE(actor->timelineRunning);

    // Path 0 at speed 4; the last argument chooses between relative (0) and absolute (1).
    Act("action_path", {R(0), R(4), R(0), R(0)});
    EXPECT_EQ(actor->pathIndex, 0);
    EXPECT_EQ(actor->pathSpeed, 4);
    EXPECT_EQ(actor->x, 100) << "a relative path starts where the instance is";
    Act("action_path", {R(0), R(4), R(0), R(1)});
    EXPECT_EQ(actor->x, 10) << "an absolute path moves the instance to its start";
    EXPECT_EQ(actor->y, 20);
    // Added to the speed of 4 set by the path action above: 4 + 1 = 5.
    Act("action_path_speed", {R(1)}, true);
    EXPECT_EQ(actor->pathSpeed, 5);
    Act("action_path_end", {});
    EXPECT_EQ(actor->pathIndex, -1);
}

TEST_F(Actions, move_random_with_a_room_exactly_as_wide_as_the_box_keeps_the_low_end)
{
    // The right column less the left is 9, the same as the width, so the range left for x is 0 and
    // the low end is the one place to go. The height leaves y free, and y is not checked.
    CurrentRoom->width = 9;   // the 10-pixel box spans columns x .. x + 9
    CurrentRoom->height = 480;
    actor->x = 0;
    // The position is drawn at random, so one call that lands on 0 would prove little.
    for (int i = 0; i < 10; ++i) {
        Act("action_move_random", {R(0), R(0)});
        EXPECT_EQ(actor->x, 0);
    }
}

TEST_F(Actions, effect_goes_below_or_above_and_is_relative_only_with_the_flag)
{
    struct Case {
        bool below, relative;
    } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    // With the flag, the offset (30, 40) must land at (230, 140); without it the same numbers are
    // room coordinates.
    actor->x = 200, actor->y = 100;
    for (const Case& c : cases) {
        Particle_Init();  // fresh tables: the effect module makes its systems again
        Act("action_effect", {R(EF_EXPLOSION), R(30), R(40), R(1), R(0x123456), R(c.below)}, c.relative);
        // The system on the other side is looked at too: the effect must add particles to the
        // chosen one and none to its counterpart.
        int32_t used = c.below ? Effect_LowerSystem() : Effect_UpperSystem();
        int32_t other = c.below ? Effect_UpperSystem() : Effect_LowerSystem();
        ASSERT_TRUE(ParticleSystem_Exists(used)) << c.below;
        EXPECT_FLOAT_EQ(ParticleSystem_Get(used)->depth, c.below ? 100000 : -100000);
        ASSERT_GT(ParticleSystem_ParticleCount(used), 0) << c.below;
        EXPECT_EQ(ParticleSystem_ParticleCount(other), 0) << c.below;
        const CParticle& p = ParticleSystem_Get(used)->particles[0];
        EXPECT_FLOAT_EQ(p.x, c.relative ? 230 : 30) << c.relative;
        EXPECT_FLOAT_EQ(p.y, c.relative ? 140 : 40) << c.relative;
        EXPECT_EQ(p.colour, 0x123456u);
    }
    // Leaves fresh particle tables behind, without the systems and particles of the last row.
    Particle_Init();
}

TEST(ActionDice, two_sides_come_up_1001_times_in_2000)
{
    // A fixed seed makes the draws the same on each run. For 200,000 draws the standard error is
    // about 0.0011, so the tolerance of 0.004 is between three and four of them.
    Random_Seed(12345);
    int ones = 0;
    const int draws = 200000;
    for (int i = 0; i < draws; ++i) ones += Action_IfDice(2);
    EXPECT_NEAR(double(ones) / draws, 0.5005, 0.004);
    // With one side or less there is nothing to miss, so the die comes up on each throw.
    EXPECT_TRUE(Action_IfDice(1));
    EXPECT_TRUE(Action_IfDice(0.5));
}

// action_if_dice("six") reads its sides as NaN: no die to throw, so it always comes up.
TEST(ActionDice, sides_that_are_no_number_always_come_up)
{
    Random_Seed(12345);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(Action_IfDice(std::nan(""))) << i;
}

// The health bar's colours as the null device received them in the vertices.
struct HealthColoursOnDevice : NullGraphics {
    // Turns a colour with red in the low byte into opaque ARGB by swapping red and blue: 65535 is
    // 0x00FFFF, red and green, and becomes 0xFFFFFF00.
    static uint32_t Argb(uint32_t bgr) { return 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF); }
    // Looks at each aligned 4-byte word of the vertices, so it needs no knowledge of their layout.
    // An opaque colour has 0xFF as its top byte, which read as a float is a huge negative number
    // or NaN, so ordinary coordinates do not match by chance.
    bool Drawn(uint32_t colour)
    {
        uint32_t want = Argb(colour);
        for (const gfx::NullDrawRecord& d : device->draws)
            for (size_t o = 0; o + 4 <= d.vertices.size(); o += 4)
                if (memcmp(d.vertices.data() + o, &want, 4) == 0) return true;
        return false;
    }
};

TEST_F(HealthColoursOnDevice, codes_pick_the_background_and_bar_colours)
{
    // Bar code 0 takes its colour from the health, so the same code gives yellow at 50 and lime at
    // 100; the other bar codes listed name a fixed colour.
    struct Case {
        int background, bar;
        double health;
        uint32_t backgroundColour, barColour;
        bool backgroundDrawn;
    } cases[] = {
        {1, 0, 50, 0, 65535, true},               // black background, yellow at half health
        {1, 0, 100, 0, 65280, true},              // lime at full health
        {3, 5, 50, 12632256, 16777215, true},      // silver background, white bar
        {17, 2, 100, 0, 0, true},
        {0, 12, 100, 0, 255, false},               // code 0: no background
    };
    // Drawn() searches the vertex bytes kept in the draw records, so they have to be captured
    // before the first draw.
    device->captureVertices = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.background << "/" << c.bar);
        HealthColours colours = Action_HealthColours(c.background, c.bar);
        EXPECT_EQ(colours.background, c.backgroundColour);
        // Otherwise a colour drawn by an earlier row could satisfy this one.
        device->draws.clear();
        g_Run.health = c.health;
        Action_DrawHealth(10, 10, 110, 20, c.background, c.bar);
        // Drawing only gathers vertices; the flush hands them to the device, where Drawn() can
        // find them.
        GraphicsFlush();
        EXPECT_TRUE(Drawn(c.barColour));
        // Of the rows above, the silver background is the one that comes in here; for the others
        // the background is checked through Action_HealthColours alone.
        if (c.backgroundColour != 0 && c.backgroundDrawn) {
            EXPECT_TRUE(Drawn(c.backgroundColour));
        }
    }
    // This fixture does not reset the run's globals as Actions does, so the health set here is put
    // back by hand.
    g_Run = RunGlobals();
}

}  // namespace
