// Instances following paths through whole game steps, against a numpy float32 model of the
// scaled and rotated polyline; the End of Path event; and a bytecode game run end to end whose
// only way to end is its End of Path event.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "gamestep/gamestep_fixture.h"
#include "support/python_oracle.h"
#include "world/instance_commands.h"
#include "world/motion.h"
#include "world/path.h"

namespace {

// Path 0: a straight segment 100 long; path 1: three points with different speeds.
const char* kGame = R"({
  "paths": [
    {"name": "line", "points": [[0, 0, 100], [100, 0, 100]]},
    {"name": "bent", "points": [[0, 0, 100], [30, 40, 50], [100, 40, 200]]}
  ],
  "objects": [{"name": "walker", "events": [{"type": 7, "number": 8, "code": 0}]}],
  "rooms": [{"name": "r0", "instances": [{"x": 10, "y": 20, "object": 0, "id": 100001}]}]
})";

// The same 8 as the "number" of the type 7 event in kGame, so a trace entry with this number is
// that object's End of Path event.
constexpr int OTHER_END_OF_PATH = 8;

// The model: the polyline, its float32 lengths, the position at a fraction, and the step of the
// movement phase with its four end actions, all in float32 as numpy computes them.
const char* kModel = R"(import math
import numpy as np
f = np.float32
PI = f(3.1415927)
def polyline(points):
    dist = [f(0)]
    for a, b in zip(points, points[1:]):
        d = f(math.hypot(float(f(b[0])) - float(f(a[0])), float(f(b[1])) - float(f(a[1]))))
        dist.append(f(float(dist[-1]) + float(d)))
    return [tuple(f(c) for c in p) for p in points], dist
def at(points, dist, t):
    t = f(t)
    if not t > 0:
        return points[0]
    if t >= 1:
        return points[-1]
    d = f(dist[-1] * t)
    i = 0
    while i < len(points) - 2 and d >= dist[i + 1]:
        i += 1
    a, b = points[i], points[i + 1]
    span = f(dist[i + 1] - dist[i])
    if span == 0:
        return a
    k = f(f(d - dist[i]) / span)
    return tuple(f(a[c] + f(f(b[c] - a[c]) * k)) for c in range(3))
def run(points, x, y, speed, scale, orient, relative, action, steps):
    points, dist = polyline(points)
    length = dist[-1]
    speed = f(speed); scale = f(scale)
    pos = f(0) if speed >= 0 else f(1)
    if relative:
        ox, oy = f(x), f(y)
    else:
        p = at(points, dist, pos)
        x, y = p[0], p[1]
        ox, oy = points[0][0], points[0][1]
    a = f(f(f(orient) * PI) / f(180))
    sa, ca = f(np.sin(a)), f(np.cos(a))
    first, last = points[0], points[-1]
    on = True
    out = []
    for step in range(steps):
        fired = 0
        if on:
            s = at(points, dist, pos)[2]
            before = pos
            if scale != 0:
                pos = f(pos + f(f(speed * f(s / f(scale * f(100)))) / length))
            if pos != before and (pos >= 1 or pos <= 0):
                fired = int(speed != 0)
                back = pos <= 0
                if action == 1:
                    pos = f(pos + 1) if back else f(pos - 1)
                elif action == 2:
                    dx, dy = f(last[0] - first[0]), f(last[1] - first[1])
                    mx = f(f(f(sa * dy) + f(ca * dx)) * scale)
                    my = f(f(f(ca * dy) - f(sa * dx)) * scale)
                    if back:
                        ox, oy, pos = f(ox - mx), f(oy - my), f(pos + 1)
                    else:
                        ox, oy, pos = f(ox + mx), f(oy + my), f(pos - 1)
                elif action == 3:
                    m = abs(speed)
                    if back:
                        pos, speed = f(-pos), m
                    else:
                        pos, speed = f(2 - pos), f(-m)
                elif not (action == 0 and speed == 0):
                    pos = f(0) if back else f(1)
                    on = False
            p = at(points, dist, pos)
            u, v = f(p[1] - first[1]), f(p[0] - first[0])
            x = f(ox + f(f(f(sa * u) + f(ca * v)) * scale))
            y = f(oy + f(f(f(ca * u) - f(sa * v)) * scale))
        out.append("%r %r %d %d" % (float(x), float(y), fired, int(on)))
    print(" ".join(out))
)";

// Starts kGame anew for each test and drops the loaded paths afterwards. Tests built directly on
// GameFixture have to call Path_FreeAll themselves.
struct PathFollow : GameFixture {
    void SetUp() override
    {
        GameFixture::SetUp();
        Start(kGame);
    }
    void TearDown() override
    {
        // The paths sit in a table reached through global functions, not in the fixture, so they
        // are cleared here to keep path indices from carrying over into the next test.
        Path_FreeAll();
        GameFixture::TearDown();
    }
};

// Each case becomes one run(...) call in a single Python script. The same walker then replays the
// cases in order, and after every frame its position, its count of End of Path events and whether
// it is still on the path are checked against the model's line for that case.
TEST_F(PathFollow, positions_end_actions_and_end_of_path_events_agree_with_the_float32_model)
{
    struct Case {
        const char* what;
        int path;
        // One step advances the path position by speed * (point speed / (100 * scale)) / length.
        // On the 100-long line at speed 4 and scale 1 that is 0.04, so the end comes after about
        // 25 steps. A negative speed starts at position 1 and runs down to 0.
        float speed, scale, orientation;
        // True lays the path out from the walker's own (10, 20); false first moves the walker to
        // the path's start, or to its last point when the speed is negative.
        bool relative;
        // 0 stops at the end, 1 restarts, 2 continues with the origin moved by the path's whole
        // extent, 3 reverses. Other values, such as the 9 below, stop too.
        int action;
        // Must be long enough for a moving case to pass an end at least once, which the check
        // after the frame loop demands.
        int steps;
    };
    // The speed 0 cases start at position 0, which already counts as an end. Nothing may fire
    // there, because an end is only handled when the position has changed in that step.
    const Case cases[] = {
        {"stop", 0, 4, 1, 0, true, 0, 40},
        {"restart", 0, 4, 1, 0, true, 1, 60},
        {"continue moves the origin", 0, 4, 1, 0, true, 2, 60},
        {"reverse", 0, 4, 1, 0, true, 3, 80},
        {"stop going backwards", 0, -6, 1, 0, true, 0, 30},
        {"restart going backwards", 0, -3, 1, 0, false, 1, 80},
        {"unknown action acts as stop", 0, 7, 1, 0, true, 9, 30},
        {"absolute start, scaled and rotated, continue", 1, 3, 1.5f, 30, false, 2, 150},
        {"relative, backwards, small scale, restart", 1, -5, 0.5f, 200, true, 1, 90},
        {"reverse on the bent path", 1, 6, 2, 90, true, 3, 120},
        {"speed 0 never ends the path", 0, 0, 1, 0, true, 0, 20},
        {"speed 0 at rest with restart", 1, 0, 1, 45, false, 1, 20},
    };
    std::string script = kModel;
    const char* paths[] = {"[(0, 0, 100), (100, 0, 100)]", "[(0, 0, 100), (30, 40, 50), (100, 40, 200)]"};
    for (const Case& c : cases) {
        char line[300];
        // Nine significant digits carry a float through text unchanged, so the model starts from
        // exactly the values the engine gets. The 10, 20 must match the position given to the
        // walker below.
        snprintf(line, sizeof line, "run(%s, 10, 20, %.9g, %.9g, %.9g, %s, %d, %d)\n", paths[c.path], double(c.speed),
                 double(c.scale), double(c.orientation), c.relative ? "True" : "False", c.action, c.steps);
        script += line;
    }
    // Each run prints one line, in case order, so lines[k] belongs to cases[k].
    std::vector<std::string> lines = Python_Run(script);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        CInstance* walker = First(0);
        ASSERT_TRUE(walker);
        // The walker still stands where the previous case left it, and a relative path takes its
        // origin from there.
        Instance_SetPosition(walker, 10, 20);
        // Events are counted from here on; entries left from the case before would put the count
        // ahead of the model's.
        trace.clear();
        Instance_StartPath(walker, c.path, c.speed, c.scale, c.orientation, c.relative, c.action);
        ASSERT_EQ(walker->pathIndex, c.path) << c.what;
        std::vector<std::string> f = Fields(lines[k]);
        // Four fields per step: x, y, whether the event fired, and whether the path is still on.
        // The third frame's values are f[8] to f[11].
        ASSERT_EQ(f.size(), size_t(4 * c.steps)) << c.what;
        int fired = 0, expectedFired = 0;
        for (int step = 0; step < c.steps; ++step) {
            Frame();
            float x = std::stof(f[size_t(4 * step)]), y = std::stof(f[size_t(4 * step + 1)]);
            // Both counts are running totals over the case, so an event that comes one frame early
            // or late fails at that very step.
            expectedFired += std::stoi(f[size_t(4 * step + 2)]);
            bool on = std::stoi(f[size_t(4 * step + 3)]) != 0;
            fired = int(Only(EVENT_OTHER).size());
            EXPECT_NEAR(walker->x, x, 1e-3) << c.what << " step " << step + 1;
            EXPECT_NEAR(walker->y, y, 1e-3) << c.what << " step " << step + 1;
            EXPECT_EQ(fired, expectedFired) << c.what << " step " << step + 1;
            // A path that stops sets pathIndex below 0 in the same step that fires the event, not
            // one step later.
            EXPECT_EQ(walker->pathIndex >= 0, on) << c.what << " step " << step + 1;
            EXPECT_EQ(walker->speed, 0) << "the path leaves no motion of its own";
        }
        // Keeps a case from passing without testing its end action: a moving walker must have
        // reached an end, a resting one never.
        if (c.speed != 0) EXPECT_GT(expectedFired, 0) << c.what;
        else EXPECT_EQ(expectedFired, 0) << c.what;
        for (const TraceEntry& e : Only(EVENT_OTHER)) {
            EXPECT_EQ(e.number, OTHER_END_OF_PATH);
            EXPECT_EQ(e.self, walker->id);
        }
    }
}

TEST_F(PathFollow, after_each_step_the_direction_points_along_the_path)
{
    CInstance* walker = First(0);
    // Path 1 at speed 2, end action 0, absolute: the walker jumps from (10, 20) to the path's
    // first point, (0, 0).
    Call("path_start", {R(1), R(2), R(0), R(1)}, walker);
    Frame();
    // One frame covers 2 of the first segment's 50 pixels, so the direction is still that of (0,
    // 0) to (30, 40), about 306.87 degrees with y pointing down.
    EXPECT_NEAR(walker->direction, Motion_PointDirection(0, 0, 30, 40), 1e-3);
    EXPECT_EQ(walker->hspeed, 0);
    EXPECT_EQ(walker->vspeed, 0);
    // A scale of 0 set through the variable: the path position stays, nothing becomes NaN, and
    // the instance sits on the path's origin (every offset scaled to nothing).
    walker->pathScale = 0;
    float position = walker->pathPosition;
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(walker->pathPosition, position);
    EXPECT_EQ(walker->x, walker->pathXStart);
    EXPECT_EQ(walker->y, walker->pathYStart);
    EXPECT_EQ(walker->pathIndex, 1);
    EXPECT_TRUE(Only(EVENT_OTHER).empty());
}

// A walker meets a solid wall whose collision event removes it: the collision pass moves the
// walker back, then lets it advance along its path again, so it loses no step.
TEST_F(GameFixture, a_solid_collision_advances_the_path_again_after_its_events)
{
    AddSprite(16, 16, 0, 0);
    // The walker's type 4 event names object 1, the wall, and its code 1 runs hooks[1].
    Start(R"({"paths": [{"name": "line", "points": [[0, 0, 100], [100, 0, 100]]}],
      "objects": [{"name": "walker", "sprite": 0, "events": [{"type": 4, "number": 1, "code": 1}]},
                  {"name": "wall", "sprite": 0, "solid": 1}],
      "rooms": [{"name": "r0", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001},
                                             {"x": 40, "y": 0, "object": 1, "id": 100002}]}]})");
    // With the wall gone, nothing blocks the walker when it advances the second time.
    hooks[1] = [](CInstance*, CInstance* other) { Command_InstanceDestroy(other); };
    CInstance* walker = First(0);
    Instance_StartPath(walker, 0, 4, 1, 0, true, 0);
    for (int step = 1; step <= 10; ++step) {
        Frame();
        // At step 6 the 16-wide walker stands at 24, just touching the wall at 40; step 7 takes it
        // to 28 and into the wall. Were it only moved back, it would stay at 24 and trail by 4
        // pixels from then on.
        EXPECT_FLOAT_EQ(walker->x, 4.0f * float(step)) << "step " << step;
    }
    EXPECT_EQ(trace.size(), 1u) << "one collision";
    Path_FreeAll();
}

// A path started in a Step event is followed in the same step's movement phase.
TEST_F(GameFixture, a_path_started_in_the_step_event_moves_in_the_same_step)
{
    Start(R"({"paths": [{"name": "line", "points": [[0, 0, 100], [100, 0, 100]]}],
      "objects": [{"name": "walker", "events": [{"type": 3, "number": 0, "code": 2}]}],
      "rooms": [{"name": "r0", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})");
    hooks[2] = [](CInstance* self, CInstance*) {
        // Starts the path once only: after the first movement x is no longer 0.
        if (self->pathIndex < 0 && self->x == 0) Instance_StartPath(self, 0, 5, 1, 0, true, 0);
    };
    CInstance* walker = First(0);
    Frame();
    // With a single frame run, a path first followed in the next step would leave x at 0.
    EXPECT_FLOAT_EQ(walker->x, 5);
    Path_FreeAll();
}

// A bytecode game: the walker starts its path in its Create event and ends the game in its End
// of Path event; the room has no creation code.
TEST(PathGameRun, a_game_ended_by_its_end_of_path_event_exits_with_status_zero)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/paths_rungameXXXXXX";
    std::filesystem::path dir = mkdtemp(pattern);
    // The arguments of path_start are pushed last one first: absolute 1, end action 0, speed 8,
    // path 0. The route is 120 long, so the walker needs about 15 steps to reach the event that
    // calls game_end.
    const char* json = R"({"header": {"first_instance_id": 100002},
      "paths": [{"name": "route", "points": [[0, 0, 100], [60, 0, 100], [60, 60, 100]]}],
      "objects": [{"name": "walker", "events": [
        {"type": 0, "number": 0, "asm": "push.d 1\nconv.d.v\npush.d 0\nconv.d.v\npush.d 8\nconv.d.v\npush.d 0\nconv.d.v\ncall.i path_start 4\npopz.v\n"},
        {"type": 7, "number": 8, "asm": "call.i game_end 0\npopz.v\n"}]}],
      "rooms": [{"name": "r", "instances": [{"x": 5, "y": 5, "object": 0, "id": 100001}]}]})";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(MkGame_Build(json, &bytes, &error)) << error;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the game reads it.
    std::ofstream(dir / "path.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // If the event never came the game would run on; timeout then ends it with a nonzero status
    // and the test fails instead of hanging.
    std::string command = "cd '" + dir.string() + "' && timeout 60 '" RUNGAME "' -headless -game path.win >out.txt 2>&1";
    int raw = std::system(command.c_str());
    std::ifstream in(dir / "out.txt");
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // std::system returns a wait status, not the exit code, hence the macros. The game's own
    // output is shown on failure.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << output;
    std::filesystem::remove_all(dir);
}

}  // namespace
