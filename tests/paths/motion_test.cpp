// Motion and collision built-ins on a fixture room: directions against Python's atan2, contact
// and outside moves ending exactly at the touching position, the bounce cases, the collision
// searches, the room-relative moves, and the planners stepping through a small maze.
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include "instances/world_fixture.h"
#include "support/child_process.h"
#include "support/python_oracle.h"
#include "core/variables.h"
#include "world/instance_commands.h"
#include "world/motion.h"
#include "world/mp_grid.h"
#include "world/path.h"

namespace {

// Sprites: 0 a 16x16 box with its origin at the top left, 1 a 32x32 box.
// Objects: 0 mover, 1 wall (solid), 2 post (not solid, 32x32), 3 child wall (child of wall).
const char* kGame = R"({
  "sprites": [{"name": "box16", "width": 16, "height": 16, "frames": [null], "precise": 0},
              {"name": "box32", "width": 32, "height": 32, "frames": [null], "precise": 0}],
  "objects": [
    {"name": "mover", "sprite": 0},
    {"name": "wall", "sprite": 1, "solid": 1},
    {"name": "post", "sprite": 1},
    {"name": "child_wall", "sprite": 1, "solid": 1, "parent": 1}
  ],
  "rooms": [{"name": "r0", "width": 640, "height": 480}]
})";

constexpr int MOVER = 0, WALL = 1, POST = 2, CHILD_WALL = 3;

struct Motion : WorldFixture {
    void SetUp() override
    {
        WorldFixture::SetUp();
        Load(kGame);
        g_PotentialSettings = PotentialSettings{};
    }
    void TearDown() override
    {
        MPGrid_FreeAll();
        Path_FreeAll();
        WorldFixture::TearDown();
    }
    static CInstance* Make(int object, float x, float y) { return Command_InstanceCreate(object, x, y); }
    static double Self(const char* name, CInstance* self, std::vector<double> args, CInstance* other = nullptr)
    {
        std::vector<RValue> values;
        for (double d : args) values.push_back(Value_Real(d));
        return Call(name, values, self, other);
    }
};

TEST(MotionDirection, point_direction_matches_atan2)
{
    std::mt19937 rng(4);
    std::vector<std::pair<float, float>> deltas = {{0, 0}, {0, 5}, {0, -5}, {3, 0}, {-3, 0}, {1, 1}, {-1, -1}, {1e-3f, -7}};
    std::uniform_real_distribution<float> d(-300, 300);
    for (int i = 0; i < 200; ++i) deltas.push_back({d(rng), d(rng)});
    std::string script = "import math\nfor dx, dy in [";
    char text[80];
    for (const auto& [dx, dy] : deltas) {
        snprintf(text, sizeof text, "(%.9g,%.9g),", double(dx), double(dy));
        script += text;
    }
    script += "]:\n    print(repr(math.degrees(math.atan2(-dy, dx)) % 360))\n";
    std::vector<std::string> lines = Python_Run(script);
    ASSERT_EQ(lines.size(), deltas.size());
    for (size_t i = 0; i < deltas.size(); ++i) {
        float ours = Motion_PointDirection(10, 20, 10 + deltas[i].first, 20 + deltas[i].second);
        double diff = std::fabs(ours - std::stod(lines[i]));
        EXPECT_LT(std::min(diff, 360 - diff), 1e-3) << deltas[i].first << "," << deltas[i].second;
        EXPECT_GE(ours, 0);
        EXPECT_LE(ours, 360);
    }
}

TEST_F(Motion, contact_and_outside_moves_end_touching_but_not_overlapping)
{
    struct Case {
        const char* name;
        float x, direction, maxDistance;
        float endX;
    };
    // A wall's left edge at x 100; the mover is 16 wide, so it touches at x 84.
    const Case cases[] = {
        {"move_contact_solid", 0, 0, -1, 84},
        {"move_contact_solid", 0, 0, 10, 10},
        {"move_contact_solid", 90, 0, -1, 90},  // from inside: no move
        {"move_contact_all", 0, 0, 0, 84},
        {"move_outside_solid", 90, 180, -1, 84},
        {"move_outside_solid", 90, 180, 3, 87},
        {"move_outside_all", 120, 180, 100, 84},
        {"move_outside_solid", 50, 180, -1, 50},  // already outside
    };
    for (const Case& c : cases) {
        CInstance* wall = Make(WALL, 100, 0);
        CInstance* mover = Make(MOVER, c.x, 8);
        Self(c.name, mover, {c.direction, c.maxDistance});
        EXPECT_FLOAT_EQ(mover->x, c.endX) << c.name << " from " << c.x;
        EXPECT_FLOAT_EQ(mover->y, 8) << c.name;
        if (c.endX == 84) {
            EXPECT_TRUE(Motion_PlaceFree(mover, mover->x, mover->y)) << c.name;
            EXPECT_FALSE(Motion_PlaceFree(mover, mover->x + 1, mover->y)) << c.name << ": one more pixel overlaps";
        }
        Command_InstanceDestroy(wall);
        Command_InstanceDestroy(mover);
        CurrentRoom->RemoveMarkedInstances();
    }
    // The _all forms meet instances that are not solid; the _solid forms pass through them.
    CInstance* post = Make(POST, 100, 0);
    CInstance* mover = Make(MOVER, 0, 8);
    Self("move_contact_solid", mover, {0, 200});
    EXPECT_FLOAT_EQ(mover->x, 200);
    Instance_SetPosition(mover, 0, 8);
    Self("move_contact_all", mover, {0, 200});
    EXPECT_FLOAT_EQ(mover->x, 84);
    EXPECT_FALSE(Motion_PlaceEmpty(mover, 85, 8));
    Self("move_contact", mover, {0});
    EXPECT_FLOAT_EQ(mover->x, 84 + 1000) << "move_contact sees solid instances only: 1000 steps";
    Instance_SetPosition(mover, 0, 8);
    Make(WALL, 100, 0);
    Self("move_contact", mover, {0});
    EXPECT_FLOAT_EQ(mover->x, 84);
    Instance_SetPosition(mover, 110, 8);
    Self("move_contact", mover, {180});
    EXPECT_FLOAT_EQ(mover->x, 84) << "from inside, move_contact moves outside";
    (void)post;
}

// A move asks for as many pixel steps as its distance: past 2^24 a float position no longer
// changes by a pixel, so the move ends there; and with nothing ahead of it (or only far off)
// it must not spend a collision test on each of the 2^31 steps a huge distance asks for. Each
// case runs in a child that a hang would keep past its alarm.
TEST_F(Motion, contact_and_outside_moves_of_any_length_end)
{
    constexpr float kStart = 16777000, kStalled = 16777216;   // 216 steps below 2^24
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> args;
        float startX;
        enum { NOTHING, WALL_FAR_AHEAD, INSIDE_HUGE_WALL } world;
        float endX;   // NaN: the position became NaN
    };
    const Case cases[] = {
        {"move_contact_solid", {0, 1e12}, kStart, Case::NOTHING, kStalled},
        {"move_contact_all", {0, 3e9}, kStart, Case::NOTHING, kStalled},
        {"action_move_contact", {0, 1e12, 0}, kStart, Case::NOTHING, kStalled},
        {"move_contact_solid", {0, 1e12}, kStart, Case::WALL_FAR_AHEAD, kStalled},
        {"move_contact_all", {180, 1e12}, 0, Case::WALL_FAR_AHEAD, -kStalled},
        {"move_contact_solid", {1e300, 1e12}, 0, Case::NOTHING, nan},   // an infinite direction: NaN steps
        {"move_outside_solid", {0, 1e12}, kStart, Case::INSIDE_HUGE_WALL, kStalled},
        {"move_outside_all", {0, 5e9}, kStart, Case::INSIDE_HUGE_WALL, kStalled},
    };
    for (const Case& c : cases) {
        ChildResult run = RunInChild([&] {
            alarm(60);
            if (c.world == Case::WALL_FAR_AHEAD) Make(WALL, kStalled + 100, 0);
            if (c.world == Case::INSIDE_HUGE_WALL) {
                CInstance* wall = Make(WALL, 0, 0);
                wall->imageXScale = wall->imageYScale = 1e30f;
                wall->bboxDirty = true;
            }
            CInstance* mover = Make(MOVER, c.startX, 8);
            Self(c.name, mover, c.args);
            printf("%.9g %.9g\n", double(mover->x), double(mover->y));
        });
        ASSERT_TRUE(run.exited) << c.name << " from " << c.startX << ": " << (run.signal == SIGALRM ? "hang" : strsignal(run.signal));
        float x = 0, y = 0;
        ASSERT_EQ(sscanf(run.out.c_str(), "%f %f", &x, &y), 2) << run.out;
        if (std::isnan(c.endX)) {
            EXPECT_TRUE(std::isnan(x)) << c.name << ": " << x;
        } else {
            EXPECT_EQ(x, c.endX) << c.name << " from " << c.startX;
            EXPECT_EQ(y, 8) << c.name;
        }
    }
}

// Far from the origin a float position rounds every step the same way, so a long move drifts
// thousands of pixels off its ideal line: a contact move must stop at an instance on the line
// the steps really follow, where the plain walk (a free-place test before every step) stops.
TEST_F(Motion, contact_moves_far_from_the_origin_stop_where_the_plain_walk_stops)
{
    struct Case {
        const char* name;
        float x, y, direction;
        int stepsToWall;   // the wall stands where the float walk is after this many steps
        int object;
    };
    const Case cases[] = {
        {"move_contact_solid", 524288, 0, 30, 400000, WALL},
        {"move_contact_all", -1.5e6f, 2e5f, 200, 300000, POST},
        {"move_contact_solid", 0, 1e6f, 300, 150000, WALL},
        {"move_contact_solid", 3e5f, 3e5f, 10, 50000, WALL},
    };
    for (const Case& c : cases) {
        const float r = c.direction * 3.1415927f / 180.0f;
        const float cx = std::cos(r), cy = -std::sin(r);
        float wx = c.x, wy = c.y;
        for (int i = 0; i < c.stepsToWall; ++i) {
            wx += cx;
            wy += cy;
        }
        CInstance* wall = Make(c.object, wx, wy);
        CInstance* mover = Make(MOVER, c.x, c.y);
        const bool all = std::strcmp(c.name, "move_contact_all") == 0;
        auto freeAt = [&](float x, float y) { return all ? Motion_PlaceEmpty(mover, x, y) : Motion_PlaceFree(mover, x, y); };
        int plainSteps = 0;
        float px = c.x, py = c.y;
        while (plainSteps < 1000000 && freeAt(px + cx, py + cy)) {
            px += cx;
            py += cy;
            ++plainSteps;
        }
        ASSERT_LT(plainSteps, c.stepsToWall) << c.name << " " << c.direction << ": the plain walk meets the wall";
        Self(c.name, mover, {c.direction, 1e6});
        EXPECT_EQ(mover->x, px) << c.name << " " << c.direction;
        EXPECT_EQ(mover->y, py) << c.name << " " << c.direction;
        Command_InstanceDestroy(wall);
        Command_InstanceDestroy(mover);
        CurrentRoom->RemoveMarkedInstances();
    }
}

TEST_F(Motion, bounces)
{
    // Precise: moving right at speed 4 against a wall on its right, nothing above or below.
    Make(WALL, 100, 0);
    CInstance* mover = Make(MOVER, 84, 8);
    Instance_SetDirection(mover, 0);
    Instance_SetSpeed(mover, 4);
    Self("move_bounce_solid", mover, {1});
    EXPECT_FLOAT_EQ(mover->direction, 180);
    EXPECT_FLOAT_EQ(mover->speed, 4);
    // Nothing in the way: nothing changes.
    Instance_SetPosition(mover, 10, 200);
    Instance_SetDirection(mover, 30);
    Self("move_bounce", mover, {1});
    EXPECT_FLOAT_EQ(mover->direction, 30);

    struct Case {
        const char* name;
        float wallX, wallY, h, v;
        float endH, endV;
    };
    // The mover at (0, 0), 16x16.
    const Case cases[] = {
        {"move_bounce", 18, 18, 4, 4, -4, -4},         // only the diagonal cell blocked
        {"move_bounce_solid", 18, 18, 4, 4, -4, -4},   // the same function
        {"move_bounce_solid", 18, -8, 4, 4, -4, 4},    // a wall on the right
        {"move_bounce_solid", -8, 18, 4, 4, 4, -4},    // a floor
        {"move_bounce_solid", 300, 300, 4, 4, 4, 4},   // nothing near
    };
    for (const Case& c : cases) {
        CurrentRoom->RemoveMarkedInstances();
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next) Command_InstanceDestroy(i);
        CurrentRoom->RemoveMarkedInstances();
        Make(WALL, c.wallX, c.wallY);
        CInstance* m = Make(MOVER, 0, 0);
        Instance_SetHSpeed(m, c.h);
        Instance_SetVSpeed(m, c.v);
        Self(c.name, m, {0});
        EXPECT_FLOAT_EQ(m->hspeed, c.endH) << c.name << " wall " << c.wallX << "," << c.wallY;
        EXPECT_FLOAT_EQ(m->vspeed, c.endV) << c.name << " wall " << c.wallX << "," << c.wallY;
    }
    // move_bounce_all bounces off instances that are not solid; the solid form ignores them.
    CInstance* m = Make(MOVER, 0, 300);
    Make(POST, 18, 280);
    Instance_SetHSpeed(m, 4);
    Self("move_bounce_solid", m, {0});
    EXPECT_FLOAT_EQ(m->hspeed, 4);
    Self("move_bounce_all", m, {0});
    EXPECT_FLOAT_EQ(m->hspeed, -4);
}

TEST_F(Motion, collision_searches)
{
    CInstance* a = Make(MOVER, 10, 10);
    CInstance* b = Make(MOVER, 10, 10);
    CInstance* wall = Make(WALL, 100, 100);
    CInstance* child = Make(CHILD_WALL, 200, 100);
    struct Case {
        const char* name;
        std::vector<double> args;
        CInstance* self;
        int expected;  // instance id, or -4
    };
    const Case cases[] = {
        {"collision_point", {12, 12, MOVER, 0, 1}, a, b->id},
        {"collision_point", {12, 12, MOVER, 0, 1}, b, a->id},
        {"collision_point", {12, 12, MOVER, 0, 0}, a, a->id},
        {"collision_point", {12, 12, double(a->id), 0, 1}, a, -4},
        {"collision_point", {12, 12, double(b->id), 0, 1}, a, b->id},
        {"collision_point", {12, 12, -1, 0, 0}, a, -4},  // -1 is not translated
        {"collision_point", {205, 105, WALL, 1, 0}, a, child->id},
        {"collision_point", {50, 50, TARGET_ALL, 0, 0}, a, -4},
        {"collision_rectangle", {90, 90, 101, 101, TARGET_ALL, 0, 0}, a, wall->id},
        {"collision_rectangle", {90, 90, 99, 99, TARGET_ALL, 0, 0}, a, -4},
        {"collision_ellipse", {90, 90, 110, 110, WALL, 0, 0}, a, wall->id},
        {"collision_ellipse", {70, 70, 102, 102, WALL, 0, 0}, a, -4},  // the box corner lies outside the ellipse
        {"collision_line", {0, 116, 300, 116, WALL, 0, 0}, a, wall->id},
        {"collision_line", {0, 0, 300, 90, WALL, 0, 0}, a, -4},
        // Ends near the float range: the line passes at y 500, then at y 116.
        {"collision_line", {-3e38, 0, 3e38, 1000, WALL, 0, 0}, a, -4},
        {"collision_line", {-3e38, 232, 3e38, 0, WALL, 0, 0}, a, wall->id},
        {"collision_line", {-3e38, 0, 3e38, 3e38, WALL, 0, 0}, a, -4},
        {"collision_circle", {120, 80, 21, TARGET_ALL, 0, 1}, a, wall->id},
        {"collision_circle", {120, 80, 19, TARGET_ALL, 0, 1}, a, -4},
    };
    for (const Case& c : cases) EXPECT_EQ(Self(c.name, c.self, c.args), c.expected) << c.name << " " << c.args[0];

    EXPECT_EQ(Self("position_empty", a, {50, 50}), 1);
    EXPECT_EQ(Self("position_empty", a, {105, 105}), 0);
    EXPECT_EQ(Self("position_meeting", a, {12, 12, -1}), 1) << "-1 is self's id here";
    EXPECT_EQ(Self("position_meeting", a, {105, 105, -1}), 0);
    EXPECT_EQ(Self("position_meeting", a, {105, 105, -2}, wall), 1);
    EXPECT_EQ(Self("place_meeting", a, {95, 95, WALL}), 1);
    EXPECT_EQ(Self("place_meeting", a, {10, 10, -1}), 0) << "self never meets itself";
    EXPECT_EQ(Self("place_meeting", a, {10, 10, -2}, b), 1);
    EXPECT_EQ(Self("place_free", a, {95, 95}), 0);
    EXPECT_EQ(Self("place_free", a, {10, 10}), 1) << "the other mover is not solid";
    EXPECT_EQ(Self("place_empty", a, {10, 10}), 0);
    EXPECT_FLOAT_EQ(a->x, 10) << "the place tests put self back";

    // A deactivated solid still blocks place_free but is found by no search.
    Instance_Deactivate(wall);
    EXPECT_EQ(Self("place_free", a, {95, 95}), 0);
    EXPECT_EQ(Self("collision_point", a, {105, 105, WALL, 0, 0}), -4);
}

TEST_F(Motion, room_relative_moves_and_distances)
{
    CInstance* m = Make(MOVER, 32.0005f, 0);
    struct Snap {
        float x;
        double h, v;
        bool snapped;
    };
    const Snap snaps[] = {{32.0005f, 16, 0, true}, {32.002f, 16, 0, false}, {33, 0, 0, true}, {33, -5, -5, true},
                          {33, 16, 0, false}};
    for (const Snap& s : snaps) {
        Instance_SetPosition(m, s.x, 0);
        EXPECT_EQ(Self("place_snapped", m, {s.h, s.v}), s.snapped ? 1 : 0) << s.x << " snap " << s.h;
    }
    struct Wrap {
        float x, margin, endX;
    };
    const Wrap wraps[] = {{-1, 0, 639}, {641, 0, 1}, {640, 0, 640}, {-10, 10, -10}, {-11, 10, 649}, {661, 10, 1}};
    for (const Wrap& w : wraps) {
        Instance_SetPosition(m, w.x, 5);
        Self("move_wrap", m, {1, 0, w.margin});
        EXPECT_FLOAT_EQ(m->x, w.endX) << w.x << " margin " << w.margin;
    }
    Instance_SetPosition(m, 5, -3);
    Self("move_wrap", m, {0, 1, 0});
    EXPECT_FLOAT_EQ(m->y, 477);
    Instance_SetPosition(m, 17, 17);
    Self("move_snap", m, {16, 0});
    EXPECT_FLOAT_EQ(m->x, 16);
    EXPECT_FLOAT_EQ(m->y, 17);

    Instance_SetPosition(m, 0, 0);
    EXPECT_EQ(Self("distance_to_point", m, {5, 5}), 0) << "inside the box";
    EXPECT_DOUBLE_EQ(Self("distance_to_point", m, {18, 19}), std::hypot(3, 4));
    EXPECT_EQ(Self("distance_to_object", m, {MOVER}), 1000000) << "only self";
    Make(MOVER, 40, 0);
    Make(WALL, 0, 100);
    EXPECT_EQ(Self("distance_to_object", m, {MOVER}), 25) << "the other mover; self ignored";
    EXPECT_EQ(Self("distance_to_object", m, {TARGET_ALL}), 25);
    EXPECT_EQ(Self("distance_to_object", m, {WALL}), 85);
    EXPECT_EQ(Self("distance_to_object", m, {-1}), 1000000);
    EXPECT_EQ(Self("distance_to_object", m, {99}), 1000000);

    Self("motion_set", m, {90, 3});
    EXPECT_FLOAT_EQ(m->vspeed, -3);
    Self("motion_add", m, {0, 4});
    EXPECT_FLOAT_EQ(m->speed, 5);
    Self("move_towards_point", m, {0, 10, 2});
    EXPECT_FLOAT_EQ(m->vspeed, 2);
    EXPECT_FLOAT_EQ(m->hspeed, 0);
}

TEST_F(Motion, move_random_stays_in_the_room_and_keeps_an_empty_range_at_its_low_end)
{
    CRoom* room = CurrentRoom;
    CInstance* bare = Make(POST, 0, 0);
    bare->spriteIndex = -1;
    bare->bboxDirty = true;
    room->width = 5;
    room->height = 3;
    std::set<std::pair<float, float>> seen;
    for (int i = 0; i < 400; ++i) {
        Self("move_random", bare, {0, 0});
        seen.insert({bare->x, bare->y});
        EXPECT_TRUE(bare->x >= 0 && bare->x <= 4 && bare->y >= 0 && bare->y <= 2) << bare->x << "," << bare->y;
    }
    EXPECT_EQ(seen.size(), 15u) << "every position from 0 to width - 1 and height - 1";
    // A 16x16 mover in a room 15 wide: the horizontal range is empty.
    CInstance* m = Make(MOVER, 0, 0);
    room->width = 15;
    room->height = 100;
    for (int i = 0; i < 50; ++i) {
        Self("move_random", m, {0, 10});
        EXPECT_EQ(m->x, 0);
        EXPECT_EQ(std::fmod(m->y, 10.0f), 0) << m->y;
        EXPECT_LE(m->y, 84);
    }
}

// The maze: walls at x 64..95 from y 0 to 191 and at x 160..191 from y 96 to 287; the mover
// starts at (8, 8) and heads for (240, 8).
struct Maze : Motion {
    void SetUp() override
    {
        Motion::SetUp();
        for (int y = 0; y < 192; y += 32) Make(WALL, 64, float(y));
        for (int y = 96; y < 288; y += 32) Make(WALL, 160, float(y));
        mover = Make(MOVER, 8, 8);
    }
    CInstance* mover = nullptr;
};

TEST_F(Maze, potential_steps_find_their_way_round_the_walls)
{
    int steps = 0;
    while (Self("mp_potential_step", mover, {240, 8, 4, 0}) == 0 && steps < 2000) {
        ++steps;
        EXPECT_TRUE(Motion_PlaceFree(mover, mover->x, mover->y)) << "step " << steps;
    }
    EXPECT_LT(steps, 2000);
    EXPECT_FLOAT_EQ(mover->x, 240);
    EXPECT_FLOAT_EQ(mover->y, 8);
}

TEST_F(Maze, linear_steps_stop_at_the_wall)
{
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Self("mp_linear_step", mover, {240, 8, 4, 0}), 0);
    EXPECT_FLOAT_EQ(mover->x, 48) << "the last free step before the wall";
    EXPECT_FLOAT_EQ(mover->direction, 0);
    // A goal within one step that is occupied: true, no move.
    Instance_SetPosition(mover, 46, 8);
    EXPECT_EQ(Self("mp_linear_step", mover, {50, 8, 4, 0}), 1);
    EXPECT_FLOAT_EQ(mover->x, 46);
    EXPECT_EQ(Self("mp_linear_step_object", mover, {50, 8, 4, POST}), 1) << "only posts count for _object";
    EXPECT_FLOAT_EQ(mover->x, 50);
}

// A goal far off, or a start and goal near the two ends of the float range, still gives one
// step of the asked length towards the goal, not a place at infinity or NaN.
TEST_F(Motion, linear_steps_towards_far_goals_move_one_step)
{
    const struct {
        float x, y;       // start
        double gx, gy;    // goal
        double step;
        float ex, ey;     // expected place
    } cases[] = {
        {0, 0, 1e30, 0, 1e10, 1e10f, 0},
        {0, 0, 0, -1e30, 1e10, 0, -1e10f},
        {-3e38f, 0, 3e38, 0, 1e36, -2.99e38f, 0},
        {-3e38f, -3e38f, 3e38, 3e38, 1e37, -2.9292893e38f, -2.9292893e38f},
    };
    CInstance* mover = Make(MOVER, 0, 0);
    for (const auto& c : cases) {
        Instance_SetPosition(mover, c.x, c.y);
        EXPECT_EQ(Self("mp_linear_step", mover, {c.gx, c.gy, c.step, 0}), 0);
        EXPECT_FLOAT_EQ(mover->x, c.ex) << c.gx << "," << c.gy;
        EXPECT_FLOAT_EQ(mover->y, c.ey) << c.gx << "," << c.gy;
    }
}

TEST_F(Maze, planned_paths_run_round_the_walls_and_leave_the_mover_in_place)
{
    int path = Path_Add();
    EXPECT_EQ(Self("mp_potential_path", mover, {double(path), 240, 8, 4, 10, 0}), 1);
    CPath* p = Path_Get(path);
    ASSERT_GT(p->GetNumber(), 2);
    EXPECT_EQ(p->GetPoint(0).x, 8);
    EXPECT_EQ(p->GetPoint(p->GetNumber() - 1).x, 240);
    for (int32_t i = 0; i < p->GetNumber(); ++i)
        EXPECT_TRUE(Motion_PlaceFree(mover, p->GetPoint(i).x, p->GetPoint(i).y)) << "point " << i;
    EXPECT_FLOAT_EQ(mover->x, 8);
    EXPECT_FLOAT_EQ(mover->y, 8);
    EXPECT_EQ(Self("mp_potential_path", mover, {double(path), 240, 8, 4, 1, 0}), 0) << "a factor of 1 is too short";
    EXPECT_EQ(Self("mp_potential_path_object", mover, {double(path), 240, 8, 4, 2, POST}), 1);
    EXPECT_EQ(p->GetNumber(), int32_t(std::ceil(232.0 / 4)) + 1) << "no posts: a straight line of 4-pixel steps";

    EXPECT_EQ(Self("mp_linear_path", mover, {double(path), 240, 8, 4, 0}), 0) << "the wall is in the way";
    EXPECT_EQ(Self("mp_linear_path", mover, {double(path), 8, 300, 4, 0}), 1);
    EXPECT_EQ(p->GetNumber(), 74);
    EXPECT_EQ(Self("mp_linear_path_object", mover, {double(path), 240, 8, 8, POST}), 1);
    EXPECT_FLOAT_EQ(p->GetLength(), 232);
    EXPECT_FLOAT_EQ(mover->x, 8);
    EXPECT_FLOAT_EQ(mover->direction, 0);
    EXPECT_TRUE(errors.empty());

    // A missing path: reported, result 0, nothing else read or changed.
    Path_Delete(path);
    for (const char* name : {"mp_linear_path", "mp_linear_path_object", "mp_potential_path", "mp_potential_path_object"}) {
        errors.clear();
        EXPECT_EQ(Self(name, mover, {double(path), 240, 8, 4, 3, 0}), 0) << name;
        EXPECT_EQ(errors, std::vector<std::string>{"Trying to assign to a non-existing path."}) << name;
    }
}

// A goal so far off that reaching it takes more than the planners' 2^20 points is not reached,
// as a blocked one is not: false, with the path as far as it got and the mover where it was,
// instead of millions of points (a float walk towards 1e30 only stalls near 2^24 steps).
TEST_F(Motion, planned_paths_to_a_goal_past_the_point_limit_fail_like_a_blocked_one)
{
    constexpr int32_t kMostPoints = 1 << 20;
    const struct {
        const char* name;
        std::vector<double> args;   // after the path
    } cases[] = {
        {"mp_linear_path", {1e30, 8, 1, 0}},
        {"mp_linear_path_object", {1e30, 8, 1, WALL}},
        {"mp_potential_path", {1e30, 8, 1, 1e30, 0}},
        {"mp_potential_path_object", {-1e30, 8, 1, 1e30, WALL}},
    };
    for (const auto& c : cases) {
        ChildResult run = RunInChild([&] {
            alarm(60);
            CInstance* mover = Make(MOVER, 8, 8);
            const int path = Path_Add();
            std::vector<double> args = {double(path)};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const double found = Self(c.name, mover, args);
            printf("%g %d %g %g\n", found, Path_Get(path)->GetNumber(), double(mover->x), double(mover->y));
        });
        ASSERT_TRUE(run.exited) << c.name << ": " << (run.signal == SIGALRM ? "hang" : strsignal(run.signal));
        double found = -1, x = 0, y = 0;
        int points = 0;
        ASSERT_EQ(sscanf(run.out.c_str(), "%lf %d %lf %lf", &found, &points, &x, &y), 4) << run.out;
        EXPECT_EQ(found, 0) << c.name;
        EXPECT_GT(points, 1000) << c.name << ": the path goes as far as it got";
        EXPECT_LE(points, kMostPoints) << c.name;
        EXPECT_EQ(x, 8) << c.name;
        EXPECT_EQ(y, 8) << c.name;
    }
}

// A mover sliding along a wall tries half the directions at every step, and each try looks at
// every instance: a far goal beside a tall wall ends the planning when about a million places
// have been tested (false, the mover where it was), not after a million points (minutes).
TEST_F(Motion, a_potential_path_that_tests_too_many_places_fails_like_a_blocked_one)
{
    ChildResult run = RunInChild([] {
        alarm(60);
        for (int k = 0; k < 20; ++k) Instance_SetImageYScale(Make(WALL, 40, -1e6f), 1e5f);
        CInstance* mover = Make(MOVER, 8, 8);
        Self("mp_potential_settings", mover, {180, 1, 1, 0});
        const int path = Path_Add();
        const double found = Self("mp_potential_path", mover, {double(path), 1e7, 8, 1, 1e30, 0});
        printf("%g %d %g %g\n", found, Path_Get(path)->GetNumber(), double(mover->x), double(mover->y));
    });
    ASSERT_TRUE(run.exited) << (run.signal == SIGALRM ? "hang" : strsignal(run.signal));
    double found = -1, x = 0, y = 0;
    int points = 0;
    ASSERT_EQ(sscanf(run.out.c_str(), "%lf %d %lf %lf", &found, &points, &x, &y), 4) << run.out;
    EXPECT_EQ(found, 0);
    EXPECT_GT(points, 1000) << "the path goes as far as it got";
    EXPECT_LT(points, 100000);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 8);
}

TEST_F(Maze, potential_settings_clamp_and_a_boxed_in_mover_turns_on_the_spot)
{
    Self("mp_potential_settings", mover, {0, 0.5, -3, 0});
    EXPECT_EQ(g_PotentialSettings.maxRotation, 1);
    EXPECT_EQ(g_PotentialSettings.rotationStep, 1);
    EXPECT_EQ(g_PotentialSettings.ahead, 1);
    EXPECT_FALSE(g_PotentialSettings.onSpot);
    Self("mp_potential_settings", mover, {30, 10, 3, 1});
    // Boxed in: walls all round a mover in the open.
    CInstance* boxed = Make(MOVER, 400, 400);
    for (auto [x, y] : std::vector<std::pair<float, float>>{{368, 368}, {400, 368}, {416, 368}, {368, 400},
                                                             {416, 400}, {368, 416}, {400, 416}, {416, 416}})
        Make(WALL, x, y);
    Instance_SetDirection(boxed, 10);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(Self("mp_potential_step", boxed, {600, 400, 4, 0}), 0);
        EXPECT_FLOAT_EQ(boxed->direction, 10.0f + 30.0f * float(k));
        EXPECT_FLOAT_EQ(boxed->x, 400);
    }
    EXPECT_EQ(Self("mp_potential_step_object", boxed, {600, 400, 4, POST}), 0) << "no posts: it moves";
    EXPECT_GT(boxed->x, 400);
}

TEST_F(Maze, grid_instances_mark_cells_by_box_or_mask)
{
    int id = int(Self("mp_grid_create", mover, {0, 0, 10, 10, 32, 32}));
    Self("mp_grid_add_instances", mover, {double(id), WALL, 0});
    CGrid* grid = MPGrid_Get(id);
    int marked = 0;
    for (int32_t c : grid->Cells()) marked += c == -1;
    EXPECT_EQ(marked, 6 + 6) << "one cell per 32x32 wall";
    EXPECT_EQ(grid->GetCell(2, 0), -1);
    EXPECT_EQ(grid->GetCell(5, 3), -1);
    Self("mp_grid_clear_all", mover, {double(id)});
    Self("mp_grid_add_instances", mover, {double(id), -1, 1});
    EXPECT_EQ(grid->GetCell(0, 0), -1) << "self";
    Command_InstanceDestroy(mover);
    Self("mp_grid_clear_all", nullptr, {double(id)});
    Self("mp_grid_add_instances", nullptr, {double(id), TARGET_ALL, 0});
    EXPECT_EQ(grid->GetCell(0, 0), -1) << "all marks instances marked for destruction too";
    Self("mp_grid_clear_all", nullptr, {double(id)});
    Self("mp_grid_add_instances", nullptr, {double(id), double(mover->id), 0});
    EXPECT_EQ(grid->GetCell(0, 0), 0) << "an id names a live instance only";
}

TEST_F(Motion, path_start_and_path_end)
{
    int path = Path_Add();
    Path_Get(path)->AddPoint(100, 100, 100);
    Path_Get(path)->AddPoint(200, 100, 100);
    Path_Get(path)->SetClosed(false);
    CInstance* m = Make(MOVER, 5, 6);
    Self("path_start", m, {double(path), 4, 3, 1});
    EXPECT_EQ(m->pathIndex, path);
    EXPECT_FLOAT_EQ(m->x, 100) << "absolute: moved to the start";
    EXPECT_EQ(m->pathEndAction, 3);
    EXPECT_EQ(m->pathScale, 1);
    Self("path_end", m, {});
    EXPECT_EQ(m->pathIndex, -1);
    Self("path_start", m, {99, 4, 0, 0});
    EXPECT_EQ(m->pathIndex, -1) << "a missing path";
    Instance_StartPath(m, path, 2, -1, 0, true, 0);
    EXPECT_EQ(m->pathIndex, -1) << "a negative scale";
    EXPECT_EQ(m->pathSpeed, 2);
    EXPECT_EQ(m->pathScale, -1);
}

}  // namespace
