// Precise masks in the running world: instance_place, instance_position and collision events
// see only solid pixels; and whole games run by rungame: one whose instances meet only through
// their masks, one that checks the drawn pixels with draw_getpixel in its Draw event.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "gamestep/gamestep_fixture.h"
#include "support/rungame_process.h"
#include "world/global_variables.h"
#include "sprite_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr double kNoone = -4;

// The blob (origin 8, 9) at 40, 30 puts its frame's top-left at 32, 21. The bar's rows 1 to 4 are
// solid; with its top-left at 32, 20 those rows lie over the blob's empty rows 0 to 3 while the
// boxes overlap; one pixel lower they reach the blob's row 4.
std::string WorldGame(const std::string& barEvents,
                      const std::string& blobEvents = R"({"type": 4, "number": 1, "code": 0})")
{
    return SpriteArt::Get().Description(R"(,
      "header": {"first_instance_id": 100010},
      "objects": [
        {"name": "o_blob", "sprite": 0, "events": [)" + blobEvents + R"(]},
        {"name": "o_bar", "sprite": 2, "events": [)" + barEvents + R"(]}],
      "rooms": [{"name": "r0", "width": 200, "height": 120, "instances": [
        {"x": 40, "y": 30, "object": 0, "id": 100001}, {"x": 32, "y": 16, "object": 1, "id": 100002}]}])");
}

struct MaskWorld : GameFixture {
    void SetUp() override
    {
        GameFixture::SetUp();
        ASSERT_TRUE(SpriteArt::Get().ok);
    }
};

TEST_F(MaskWorld, instance_place_and_instance_position_look_at_solid_pixels)
{
    Start(WorldGame(""));
    CInstance* bar = First(1);
    ASSERT_NE(bar, nullptr);
    struct Case {
        const char* what;
        double x, y;
        double expected;
    } places[] = {
        {"boxes overlap, masks apart", 32, 20, kNoone},
        {"the bar's row 4 on the blob's row 4", 32, 21, 100001},
        {"far away", 150, 100, kNoone},
        {"the bar's hole around the blob's hole", 36, 27, 100001},
    };
    for (const Case& c : places) EXPECT_EQ(Call("instance_place", {R(c.x), R(c.y), R(0)}, bar), c.expected) << c.what;
    Case points[] = {
        {"the hole", 32 + 8, 21 + 9, kNoone},
        {"the ellipse", 32 + 4, 21 + 9, 100001},
        {"an empty corner inside the box", 32, 21, kNoone},
        {"the faint pixel (alpha 1)", 32 + 21, 21 + 18, 100001},
    };
    for (const Case& c : points) EXPECT_EQ(Call("instance_position", {R(c.x), R(c.y), R(0)}), c.expected) << c.what;
}

TEST_F(MaskWorld, collision_events_wait_for_the_masks_to_touch)
{
    Start(WorldGame(""));
    CInstance* bar = First(1);
    ASSERT_NE(bar, nullptr);
    for (int y = 17; y <= 20; ++y) {
        Instance_SetPosition(bar, 32, float(y));
        Frame();
        EXPECT_TRUE(Only(EVENT_COLLISION).empty()) << "boxes overlap at y " << y;
    }
    Instance_SetPosition(bar, 32, 21);
    Frame();
    std::vector<TraceEntry> expected = {{EVENT_COLLISION, 1, 0, 100001, 100002}};
    EXPECT_EQ(Only(EVENT_COLLISION), expected);
}

// ---- Whole games run by rungame -------------------------------------------------------------

// Assembly that calls a built-in with real arguments (pushed last first) and leaves its result.
std::string CallAsm(const std::string& name, const std::vector<double>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return text + "call.i " + name + " " + std::to_string(args.size()) + "\n";
}

struct RunGame : RunGameFolder {
    void SetUp() override
    {
        ASSERT_TRUE(SpriteArt::Get().ok);
        // The assembler resolves built-in variable names (x, y) through the variable table.
        Variable_InitBuiltIns();
        RunGameFolder::SetUp();
    }
    // The game's exit status; a game that never ends itself is stopped after 20 seconds.
    int Run(const std::string& options, std::string* err)
    {
        RunOutcome r = RunGame_InFolder(dir, "-game fixture.win " + options, "SDL_VIDEODRIVER=offscreen timeout 20");
        *err = r.err;
        return r.status;
    }
};

TEST_F(RunGame, headless_instances_meet_only_through_their_masks)
{
    // The bar's Step event moves it down a pixel from 32, 16; its box overlaps the blob's from the start, its
    // solid rows reach the blob's at y 21. A collision before that destroys the bar, so the game
    // never ends and the run times out.
    const std::string create = R"({"type": 3, "number": 0, "asm": "push.v self.y\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v self.y\n"})";
    const std::string collide = R"({"type": 4, "number": 0, "asm": "push.v self.y\npush.d 21\nconv.d.v\nset.v.v ge\nbf early\ncall.i game_end 0\npopz.v\nb done\nearly:\ncall.i instance_destroy 0\npopz.v\ndone:\n"})";
    // The blob's collision event is native code in the in-process fixture: here it has none.
    Write(WorldGame(create + ", " + collide, ""));
    std::string err;
    EXPECT_EQ(Run("-headless", &err), 0) << err;
}

TEST_F(RunGame, draw_event_finds_the_sprites_drawn_this_frame)
{
    // The room pass draws the blob at 40, 30 (no Draw event); o_self draws itself at 150, 40;
    // the checker (depth -100, drawn last) draws the blob scaled by 2 at 100, 60 and then reads
    // pixels back: red ellipse 0x1428E6, green triangle 0x3CC81E, black holes. All match: the
    // game ends; any other: it runs on until the timeout.
    struct Probe {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {32 + 5, 21 + 10, 0x1428E6}, {32 + 14, 21 + 3, 0x3CC81E}, {40, 30, 0},        // room pass
        {147, 41, 0x1428E6},         {150, 40, 0},                                     // draw_self
        {100 - 6, 60 + 2, 0x1428E6}, {100 + 1, 60 + 1, 0}, {100 + 12, 60 - 12, 0x3CC81E},  // draw_sprite_ext x2
        {5, 5, 0},
    };
    std::string check = CallAsm("draw_sprite_ext", {0, 0, 100, 60, 2, 2, 0, 0xFFFFFF, 1}) + "popz.v\n";
    for (const Probe& p : probes) {
        check += CallAsm("draw_getpixel", {double(p.x), double(p.y)});
        check += "push.d 16777215\nconv.d.v\nand.v.v\npush.d " + std::to_string(p.colour) + "\nconv.d.v\nset.v.v eq\nbf fail\n";
    }
    check += "call.i game_end 0\npopz.v\nfail:\n";
    std::string escaped;
    for (char c : check) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    Write(SpriteArt::Get().Description(R"(,
      "header": {"first_instance_id": 100010, "window_width": 200, "window_height": 120},
      "objects": [
        {"name": "o_blob", "sprite": 0},
        {"name": "o_self", "sprite": 0, "events": [{"type": 8, "number": 0, "asm": "call.i draw_self 0\npopz.v\n"}]},
        {"name": "o_check", "depth": -100, "events": [{"type": 8, "number": 0, "asm": ")" + escaped + R"("}]}],
      "rooms": [{"name": "r0", "width": 200, "height": 120, "colour": 0, "instances": [
        {"x": 40, "y": 30, "object": 0, "id": 100001}, {"x": 150, "y": 40, "object": 1, "id": 100002},
        {"x": 0, "y": 0, "object": 2, "id": 100003}]}])"));
    std::string err;
    EXPECT_EQ(Run("", &err), 0) << err;
}

}  // namespace
