// The runner program on fixture game files: a headless run ends with status 0 right after the
// first room's creation code; a corrupt game file ends with the load failure.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "mkgame.h"
#include "support/python_oracle.h"

namespace fs = std::filesystem;

namespace {

struct RunOutcome {
    int status = -1;
    std::string err;
};

// Headless unless the options give a window ("" then means the offscreen video driver).
RunOutcome RunGame(const fs::path& dir, const std::string& game, const std::string& options = "", bool headless = true)
{
    std::string command = "cd '" + dir.string() + "' && " + (headless ? "" : "SDL_VIDEODRIVER=offscreen timeout 60 ") +
                          "'" RUNGAME "' -game " + game + (headless ? " -headless " : " ") + options +
                          " >/dev/null 2>stderr.txt";
    int raw = std::system(command.c_str());
    RunOutcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(dir / "stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    r.err = text.str();
    return r;
}

struct RunGameProcess : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        char pattern[] = "/tmp/gamestep_rungameXXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const std::string& json)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(MkGame_Build(json, &bytes, &error)) << error;
        std::ofstream(dir / "fixture.win", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   std::streamsize(bytes.size()));
    }
};

TEST_F(RunGameProcess, a_room_whose_creation_code_ends_the_game_exits_with_status_zero)
{
    Write(R"({"rooms": [{"name": "only", "creation_code": {"asm": "call.i game_end 0\npopz.v\n"}}]})");
    RunOutcome r = RunGame(dir, "fixture.win");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Do The Work\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("StartGame()\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("StartGame() - DONE"), std::string::npos) << "the run ends inside the room entry";
}

TEST_F(RunGameProcess, a_step_event_that_ends_the_game_runs_the_whole_pass_and_exits_with_status_zero)
{
    Write(R"({"header": {"first_instance_id": 100002},
      "objects": [{"name": "o", "events": [{"type": 3, "number": 0, "asm": "call.i game_end 0\npopz.v\n"}]}],
      "rooms": [{"name": "r", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})");
    RunOutcome r = RunGame(dir, "fixture.win");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("StartGame() - DONE"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Entering main loop."), std::string::npos) << r.err;
}

TEST_F(RunGameProcess, a_profiledump_run_writes_its_report_when_the_game_ends)
{
    Write(R"({"header": {"first_instance_id": 100002, "name": "Prof"},
      "objects": [{"name": "o", "events": [{"type": 3, "number": 0, "asm": "call.i game_end 0\npopz.v\n"}]}],
      "rooms": [{"name": "r", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})");
    const fs::path report = dir / "profile.txt";
    RunOutcome r = RunGame(dir, "fixture.win", "-profiledump '" + report.string() + "' 5");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Dumping profile data to " + report.string() + "\n"), std::string::npos) << r.err;
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    const std::string lines = text.str();
    EXPECT_EQ(lines.rfind("Prof (Win32)\n\nFrame Count:                   1\n", 0), 0u) << lines;
    for (const char* name : {"[DoAStep]", "[HandleStep]", "[RoomSpeedSync]", "gml_Object_o_3_0", "game_end"})
        EXPECT_NE(lines.find(std::string("\n") + name + " "), std::string::npos) << name << "\n" << lines;
}

TEST_F(RunGameProcess, a_corrupt_game_file_exits_with_the_load_failure)
{
    Write(R"({"rooms": [{"name": "only"}]})");
    fs::resize_file(dir / "fixture.win", fs::file_size(dir / "fixture.win") - 7);
    RunOutcome r = RunGame(dir, "fixture.win");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Chunk "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("StartGame()"), std::string::npos) << r.err;
}

TEST_F(RunGameProcess, a_game_without_rooms_stops_with_an_error_and_status_one)
{
    Write(R"({"objects": [{"name": "o"}]})");
    RunOutcome r = RunGame(dir, "fixture.win");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("The game has no rooms to start in."), std::string::npos) << r.err;
}

// A windowed run whose Draw event draws game-data backgrounds and checks draw_getpixel at known
// points against Pillow's pixels of the page: it ends the game (status 0) only when every one
// matches, and otherwise runs on until the time limit stops it.
TEST_F(RunGameProcess, backgrounds_drawn_by_a_game_read_back_as_pillow_sees_them)
{
    std::string png = (dir / "page.png").string();
    std::string pixels = Python_Run("from PIL import Image\nimport random\nrandom.seed(8)\n"
                                    "im = Image.new('RGB', (16, 8))\n"
                                    "im.putdata([(random.randrange(256), random.randrange(256), random.randrange(256))"
                                    " for _ in range(128)])\nim.save('" + png + "')\n"
                                    "print(' '.join(str(r | g << 8 | b << 16) for r, g, b in im.getdata()))\n")[0];
    std::vector<long> colour;
    std::istringstream in(pixels);
    for (long c; in >> c;) colour.push_back(c);
    ASSERT_EQ(colour.size(), 128u);
    auto page = [&](int x, int y) { return colour[size_t(y * 16 + x)]; };
    auto args = [](std::initializer_list<double> values) {
        std::string text;
        for (auto it = std::rbegin(values); it != std::rend(values); ++it)
            text += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
        return text;
    };
    // draw_background(0, 4, 6); draw_background_ext(1, 30, 20, 2, 2, 0, white, 1) of the (2, 1) part.
    std::string code = args({0, 4, 6}) + "call.i draw_background 3\npopz.v\n" +
                       args({1, 30, 20, 2, 2, 0, 16777215, 1}) + "call.i draw_background_ext 8\npopz.v\n";
    const int checks[][4] = {{4, 6, 0, 0}, {19, 13, 15, 7}, {10, 9, 6, 3}, {30, 20, 2, 1}, {53, 31, 13, 6}, {41, 24, 7, 3}};
    for (const auto& c : checks)
        code += args({double(c[0]), double(c[1])}) + "call.i draw_getpixel 2\npush.d " + std::to_string(page(c[2], c[3])) +
                "\nconv.d.v\nset.v.v eq\nbf mismatch\n";
    code += "call.i game_end 0\npopz.v\nmismatch:\n";
    std::string escaped;
    for (char ch : code) escaped += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    Write(R"({"header": {"first_instance_id": 100002, "window_width": 64, "window_height": 64},
      "texture_entries": [{"x": 0, "y": 0, "w": 16, "h": 8, "page": 0}, {"x": 2, "y": 1, "w": 12, "h": 6, "page": 0}],
      "texture_pages": [{"png": ")" + png + R"("}],
      "backgrounds": [{"name": "whole", "page_entry": 0}, {"name": "part", "page_entry": 1}],
      "objects": [{"name": "checker", "events": [{"type": 8, "number": 0, "asm": ")" + escaped + R"("}]}],
      "rooms": [{"name": "r", "width": 64, "height": 64, "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})");
    RunOutcome r = RunGame(dir, "fixture.win", "", false);
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
