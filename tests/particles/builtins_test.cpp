// The 61 particle and effect built-ins by name through callbuiltin's batch mode, and a game run
// end to end by rungame whose particle count must follow its expected curve.
#include <gtest/gtest.h>
#include <sstream>
#include "support/callbuiltin_tool.h"
#include "support/rungame_process.h"

namespace {

// One built-in call, written as a JSON array of name and arguments, with the exact text its answer
// must have.
struct Line {
    const char* call;
    const char* result;  // null: not checked
};

// Each call ends in a newline, the last one too, so one input line stands for one call and the
// answers can be paired with the list by position.
std::string BatchOf(const std::vector<Line>& lines)
{
    std::string input;
    for (const Line& l : lines) input += std::string(l.call) + "\n";
    return input;
}

// Runs the whole list in a single batch, so a system, type or emitter made by one line is there
// for the lines after it. A failed ASSERT leaves only this helper, not the test that called it, so
// a test should have nothing after the call that relies on its success.
void CheckBatch(const std::vector<Line>& lines)
{
    ToolRun run = CallBuiltin_Batch(BatchOf(lines));
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream out(run.out);
    std::string got;
    for (const Line& l : lines) {
        // Too few answers stop the check at the first call left without one. Output beyond the
        // last call is not looked at.
        ASSERT_TRUE(std::getline(out, got)) << l.call;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. It also covers the lines whose result is null.
        EXPECT_EQ(got.rfind("error:", 0), std::string::npos) << l.call << " -> " << got;
        if (l.result) {
            // The comparison is of whole strings: "5" does not match "5.0".
            EXPECT_EQ(got, l.result) << l.call;
        }
    }
}

// The order of the lines carries the expected counts. Creating 3, 1 and 1 particles gives 5; after
// the clear, a burst of 4 and one update of a stream of 2 give 6. Nothing dies in between, because
// the life set earlier is at least 10 steps. The effects then take systems 1 and 2, as 0 is still
// in use, and the calls after system 0 is destroyed show what a missing system answers.
TEST(ParticleBuiltins, every_name_is_registered_and_answers)
{
    CheckBatch({
        {R"(["part_type_create"])", "0"},
        {R"(["part_type_create"])", "1"},
        {R"(["part_type_exists", 1])", "1"},
        {R"(["part_type_destroy", 1])", nullptr},
        {R"(["part_type_exists", 1])", "0"},
        {R"(["part_type_clear", 0])", nullptr},
        {R"(["part_type_shape", 0, 1])", nullptr},
        {R"(["part_type_sprite", 0, -1, 0.5, 0.49, 1])", nullptr},
        {R"(["part_type_size", 0, 1, 1, 0, 0])", nullptr},
        {R"(["part_type_scale", 0, 1, 1])", nullptr},
        {R"(["part_type_life", 0, 10.5, 11.5])", nullptr},
        {R"(["part_type_step", 0, 0, 0])", nullptr},
        {R"(["part_type_death", 0, 0, 0])", nullptr},
        {R"(["part_type_speed", 0, 0, 0, 0, 0])", nullptr},
        {R"(["part_type_direction", 0, 0, 0, 0, 0])", nullptr},
        {R"(["part_type_orientation", 0, 0, 0, 0, 0, 0])", nullptr},
        {R"(["part_type_gravity", 0, 0, 270])", nullptr},
        {R"(["part_type_color_mix", 0, 255, 65280])", nullptr},
        {R"(["part_type_colour_mix", 0, 255, 65280])", nullptr},
        {R"(["part_type_color_rgb", 0, 0, 255, 0, 255, 0, 255])", nullptr},
        {R"(["part_type_colour_rgb", 0, 0, 255, 0, 255, 0, 255])", nullptr},
        {R"(["part_type_color_hsv", 0, 0, 255, 0, 255, 0, 255])", nullptr},
        {R"(["part_type_colour_hsv", 0, 0, 255, 0, 255, 0, 255])", nullptr},
        {R"(["part_type_color1", 0, 255])", nullptr},
        {R"(["part_type_colour1", 0, 255])", nullptr},
        {R"(["part_type_color2", 0, 255, 0])", nullptr},
        {R"(["part_type_colour2", 0, 255, 0])", nullptr},
        {R"(["part_type_color3", 0, 255, 0, 0])", nullptr},
        {R"(["part_type_colour3", 0, 255, 0, 0])", nullptr},
        {R"(["part_type_color", 0, 255, 0, 0])", nullptr},
        {R"(["part_type_colour", 0, 255, 0, 0])", nullptr},
        {R"(["part_type_alpha1", 0, 1])", nullptr},
        {R"(["part_type_alpha2", 0, 1, 0])", nullptr},
        {R"(["part_type_alpha3", 0, 1, 0.5, 0])", nullptr},
        {R"(["part_type_alpha", 0, 1, 0.5, 0])", nullptr},
        {R"(["part_type_blend", 0, 0])", nullptr},
        {R"(["part_system_create"])", "0"},
        {R"(["part_system_exists", 0])", "1"},
        {R"(["part_system_clear", 0])", nullptr},
        {R"(["part_system_draw_order", 0, 1])", nullptr},
        {R"(["part_system_depth", 0, 5])", nullptr},
        {R"(["part_system_position", 0, 0, 0])", nullptr},
        {R"(["part_system_automatic_update", 0, 1])", nullptr},
        {R"(["part_system_automatic_draw", 0, 1])", nullptr},
        {R"(["part_particles_create", 0, 1, 2, 0, 3])", nullptr},
        {R"(["part_particles_create_color", 0, 1, 2, 0, 255, 1])", nullptr},
        {R"(["part_particles_create_colour", 0, 1, 2, 0, 255, 1])", nullptr},
        {R"(["part_particles_count", 0])", "5"},
        {R"(["part_system_update", 0])", nullptr},
        {R"(["part_system_drawit", 0])", nullptr},
        {R"(["part_particles_clear", 0])", nullptr},
        {R"(["part_particles_count", 0])", "0"},
        {R"(["part_emitter_create", 0])", "0"},
        {R"(["part_emitter_exists", 0, 0])", "1"},
        {R"(["part_emitter_region", 0, 0, 0, 10, 0, 10, 1, 1])", nullptr},
        {R"(["part_emitter_burst", 0, 0, 0, 4])", nullptr},
        {R"(["part_particles_count", 0])", "4"},
        {R"(["part_emitter_stream", 0, 0, 0, 2])", nullptr},
        {R"(["part_system_update", 0])", nullptr},
        {R"(["part_particles_count", 0])", "6"},
        {R"(["part_emitter_clear", 0, 0])", nullptr},
        {R"(["part_emitter_destroy", 0, 0])", nullptr},
        {R"(["part_emitter_exists", 0, 0])", "0"},
        {R"(["part_emitter_destroy_all", 0])", nullptr},
        {R"(["effect_create_below", 1, 10, 10, 1, 255])", nullptr},
        {R"(["effect_create_above", 6, 10, 10, 1, 255])", nullptr},
        {R"(["part_particles_count", 1])", "1"},
        {R"(["part_particles_count", 2])", "1"},
        {R"(["effect_clear"])", nullptr},
        {R"(["part_particles_count", 1])", "0"},
        {R"(["part_system_destroy", 0])", nullptr},
        {R"(["part_particles_count", 0])", "0"},
        {R"(["part_emitter_create", 0])", "-1"},
        {R"(["part_system_exists", 0])", "0"},
    });
}

// Integers round half to even, flags are on from 0.5, and a string reads as a real with no
// error.
TEST(ParticleBuiltins, arguments_round_half_even_and_flags_start_at_one_half)
{
    // The lives tell the roundings apart. 2.5 must become 2, since with 3 the two particles would
    // outlast the second update. 3.5 must become 4, since with 3 the particle would be gone after
    // the third. At the end, 1.5 becomes 2, where no type exists, while 0.5 and -0.5 both reach
    // type 0.
    std::vector<Line> lines = {
        {R"(["part_system_create"])", "0"},
        {R"(["part_type_create"])", "0"},
        {R"(["part_type_life", 0, 2.5, 2.5])", nullptr},  // 2
        {R"(["part_particles_create", 0.5, 0, 0, 0.4, 1.5])", nullptr},  // system 0, type 0, 2 particles
        {R"(["part_particles_count", 0])", "2"},
        {R"(["part_system_update", 0])", nullptr},
        {R"(["part_particles_count", 0])", "2"},
        {R"(["part_system_update", 0])", nullptr},
        {R"(["part_particles_count", 0])", "0"},
        {R"(["part_type_life", 0, 3.5, 3.5])", nullptr},  // 4
        {R"(["part_particles_create", 0, 0, 0, 0, 1])", nullptr},
        {R"(["part_system_update", 0])", nullptr},
        {R"(["part_system_update", 0])", nullptr},
        {R"(["part_system_update", 0])", nullptr},
        {R"(["part_particles_count", 0])", "1"},
        {R"(["part_system_update", 0])", nullptr},
        {R"(["part_particles_count", 0])", "0"},
        // A string's payload is a pointer, which reads as a tiny real: index 0.
        {R"(["part_type_exists", "zero"])", "1"},
        {R"(["part_system_exists", "zero"])", "1"},
        {R"(["part_particles_create", "s", 0, 0, "t", 3])", nullptr},
        {R"(["part_particles_count", "text"])", "3"},
        {R"(["part_type_exists", 0.5])", "1"},
        {R"(["part_type_exists", 1.5])", "0"},
        {R"(["part_type_exists", -0.5])", "1"},
    };
    CheckBatch(lines);
}

using ParticleGame = RunGameFolder;

// Ten particles of life 3 at the start and a stream of 2 per step: the count before each
// step's update runs 10, 12, 14, then 6 from the fourth step on as the first ten die.
TEST_F(ParticleGame, particle_count_follows_its_curve_in_a_headless_run)
{
    // Pushes the arguments last to first, so the first one ends on top of the stack. For {0, 3, 3}
    // the two 3s go down before the 0.
    auto args = [](std::initializer_list<double> values) {
        std::string text;
        for (auto it = std::rbegin(values); it != std::rend(values); ++it)
            text += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
        return text;
    };
    // Every result is dropped with popz.v to keep the stack level. The later calls name system,
    // type and emitter as a literal 0, which holds because each is the first of its kind in a
    // fresh game.
    std::string create = "call.i part_system_create 0\npopz.v\ncall.i part_type_create 0\npopz.v\n" +
                         args({0, 3, 3}) + "call.i part_type_life 3\npopz.v\n" + args({0}) +
                         "call.i part_emitter_create 1\npopz.v\n" + args({0, 0, 0, 2}) +
                         "call.i part_emitter_stream 4\npopz.v\n" + args({0, 50, 50, 0, 10}) +
                         "call.i part_particles_create 5\npopz.v\n";
    // Each update adds 2, and the third also ends the first ten: 14 + 2 - 10 = 6. From then on two
    // arrive and two die per update, so the count stays at 6.
    const int curve[] = {10, 12, 14, 6, 6, 6};
    std::string step;
    // Builds a chain of cases on self.y, which serves as the step counter. Case k compares the
    // live count with curve[k] and goes to advance or fail; any other y falls through to the label
    // of the next case.
    for (int k = 0; k < 6; ++k) {
        std::string next = "next" + std::to_string(k);
        step += "push.v self.y\npush.d " + std::to_string(k) + "\nconv.d.v\nset.v.v eq\nbf " + next + "\n" + args({0}) +
                "call.i part_particles_count 1\npush.d " + std::to_string(curve[k]) +
                "\nconv.d.v\nset.v.v eq\nbf fail\nb advance\n" + next + ":\n";
    }
    // A y that no case matched goes to fail. Only advance raises y, and game_end is called once y
    // reaches 6, after all six counts have matched. The fail path leaves y as it was.
    step += "b fail\nadvance:\npush.v self.y\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v self.y\n"
            "push.v self.y\npush.d 6\nconv.d.v\nset.v.v eq\nbf done\ncall.i game_end 0\npopz.v\nb done\n"
            "fail:\ndone:\n";
    // A JSON string cannot hold a raw line break, so each becomes a backslash and an n. Nothing
    // else is escaped, so the assembled text must contain no quotes or backslashes.
    auto escape = [](const std::string& code) {
        std::string out;
        for (char ch : code) out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        return out;
    };
    // The instance is placed at y 0, which starts the step counter at the first case.
    Write(R"({"header": {"first_instance_id": 100002},
      "objects": [{"name": "o", "events": [{"type": 0, "number": 0, "asm": ")" + escape(create) + R"("},
                                           {"type": 3, "number": 0, "asm": ")" + escape(step) + R"("}]}],
      "rooms": [{"name": "r", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})");
    // A wrong count never ends the game: the timeout then fails the run.
    RunOutcome r = RunGame_InFolder(dir, "-game fixture.win -headless", "timeout 20");
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

#include "assets/particles.h"
#include "support/builtin_call.h"

namespace {

// Reads the stored fields directly, which shows roundings and flags that the batch calls above
// reveal only through counts and existence.
TEST(ParticleBuiltinsInProcess, integers_round_half_even_and_flags_are_on_from_one_half)
{
    BuiltinCaller caller;
    Particle_Init();
    int t = int(Builtin_CallReal("part_type_create", {}));
    int s = int(Builtin_CallReal("part_system_create", {}));
    // The two halves round in opposite directions, 10.5 down to 10 and 11.5 up to 12, so neither
    // truncation nor rounding half up would pass.
    Builtin_CallReal("part_type_life", {double(t), 10.5, 11.5});
    // The last three arguments are the flags animate, stretch and randomFrame: 0.5 is on, 0.49 is
    // off.
    Builtin_CallReal("part_type_sprite", {double(t), 3, 0.5, 0.49, 1});
    Builtin_CallReal("part_type_orientation", {double(t), 1, 2, 3, 4, 0.5});
    // 255.5 lies between 255 and 256 and goes to the even one, 256.
    Builtin_CallReal("part_type_color_mix", {double(t), 255.5, 65280});
    Builtin_CallReal("part_system_automatic_update", {double(s), 0.49});
    Builtin_CallReal("part_system_automatic_draw", {double(s), 0.5});
    // The pointer is kept while later calls change the type, so the checks below see each change
    // through it.
    const CParticleType* type = ParticleType_Get(t);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->lifeMin, 10);
    EXPECT_EQ(type->lifeMax, 12);
    EXPECT_EQ(type->sprite, 3);
    EXPECT_TRUE(type->animate);
    EXPECT_FALSE(type->stretch);
    EXPECT_TRUE(type->randomFrame);
    EXPECT_TRUE(type->orientationRelative);
    EXPECT_EQ(type->colourMode, 5);
    EXPECT_EQ(type->colour[0], 256);
    EXPECT_FALSE(ParticleSystem_Get(s)->automaticUpdate);
    EXPECT_TRUE(ParticleSystem_Get(s)->automaticDraw);
    // color and colour spellings are the same built-in.
    Builtin_CallReal("part_type_colour", {double(t), 1, 2, 3});
    // The three-colour call replaces the mode 5 left by the colour mix.
    EXPECT_EQ(type->colourMode, 2);
    EXPECT_EQ(type->colour[2], 3);
    Builtin_CallReal("part_type_alpha", {double(t), 0.1, 0.2, 0.3});
    EXPECT_EQ(type->alpha[2], 0.3f);
    Builtin_CallReal("part_type_alpha2", {double(t), 1, 0});
    // With two alphas the middle one is derived, (1 + 0) / 2 = 0.5, and overwrites the 0.2 set
    // just before.
    EXPECT_EQ(type->alpha[1], 0.5f);
    EXPECT_TRUE(caller.errors.empty());
    // Drops the type and system made here, so that later tests in this process start again from
    // index 0.
    Particle_Init();
}

}  // namespace
