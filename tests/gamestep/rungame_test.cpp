// The runner program on fixture game files: a headless run ends with status 0 right after the
// first room's creation code; a corrupt game file ends with the load failure.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "support/python_oracle.h"
#include "support/rungame_process.h"

namespace fs = std::filesystem;

namespace {

// Headless unless the options give a window ("" then means the offscreen video driver).
RunOutcome RunGame(const fs::path& dir, const std::string& game, const std::string& options = "", bool headless = true)
{
    // A game that never ends is a failure too, not a hung test.
    return RunGame_InFolder(dir, "-game " + game + (headless ? " -headless " : " ") + options,
                            headless ? "timeout 60" : "SDL_VIDEODRIVER=offscreen timeout 60");
}

using RunGameProcess = RunGameFolder;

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

// Fixture games check what they read and end with game_end; a failed check reads a variable of
// an instance that does not exist (object index 1009NN for check NN), a fatal error that names
// the check.
std::string FailCheck(int check)
{
    return "push.v " + std::to_string(100900 + check) + ".#100000\npopz.v\n";
}
// The value on top of the stack equals the constant (both as variables), else check fails.
std::string ExpectTop(const std::string& pushConstant, int check)
{
    const std::string ok = "ok" + std::to_string(check);
    return pushConstant + "set.v.v eq\nbt " + ok + "\n" + FailCheck(check) + ok + ":\n";
}
std::string Json(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}
std::string EndGame() { return "call.i game_end 0\npopz.v\n"; }

TEST_F(RunGameProcess, built_in_variables_are_assigned_and_read_by_name)
{
    // Text entry assigns keyboard_string; fixture code names built-ins by scope and name.
    const std::string creation =
        "push.s \"typed\"\nconv.s.v\npop.v.v builtin.keyboard_string\n"
        "push.v builtin.keyboard_string\n" + ExpectTop("push.s \"typed\"\nconv.s.v\n", 1) +
        "push.s \"\xc3\xa9t\xc3\xa9\"\nconv.s.v\npop.v.v builtin.keyboard_lastchar\n"
        "push.v builtin.keyboard_lastchar\n" + ExpectTop("push.s \"\xc3\xa9\"\nconv.s.v\n", 2) +
        "push.i 45\npop.v.i builtin.room_speed\n"
        "push.v builtin.room_speed\n" + ExpectTop("push.d 45\nconv.d.v\n", 3) +
        "push.v builtin.fps_real\npopz.v\n";
    const std::string create = "push.d 12\npop.v.d self.x\npush.v self.x\n" + ExpectTop("push.d 12\nconv.d.v\n", 4) + EndGame();
    Write(R"({"header": {"first_instance_id": 100002},
      "objects": [{"name": "o", "events": [{"type": 0, "number": 0, "asm": ")" + Json(create) + R"("}]}],
      "rooms": [{"name": "r", "creation_code": {"asm": ")" + Json(creation) + R"("},
                 "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})");
    RunOutcome r = RunGame(dir, "fixture.win");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("ERROR!!!"), std::string::npos) << r.err;
}

TEST_F(RunGameProcess, an_unset_variable_reads_as_zero_unless_the_game_makes_it_an_error)
{
    const std::string create = "push.v self.never_set\n" + ExpectTop("push.d 0\nconv.d.v\n", 1) + EndGame();
    const std::string game = R"("variables": {"globals": 1, "instances": 1,
                                              "list": [{"name": "never_set", "scope": -1, "id": 0}]},
      "objects": [{"name": "o", "events": [{"type": 0, "number": 0, "asm": ")" + Json(create) + R"("}]}],
      "rooms": [{"name": "r", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})";
    Write(R"({"header": {"first_instance_id": 100002},)" + game);
    RunOutcome off = RunGame(dir, "fixture.win");
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.err.find("ERROR!!!"), std::string::npos) << off.err;

    Write(R"({"header": {"first_instance_id": 100002}, "options": {"uninitialised_errors": 1},)" + game);
    RunOutcome on = RunGame(dir, "fixture.win");
    EXPECT_NE(on.err.find("ERROR!!!"), std::string::npos) << on.err;
    EXPECT_NE(on.err.find("Variable o.never_set(100000, -2147483648) not set before reading it."), std::string::npos)
        << on.err;
}

TEST_F(RunGameProcess, a_game_restarted_by_exit_starts_without_the_first_games_globals)
{
    // Each game runs its code in the Create event of its one instance: a headless run ends at
    // once after a room's creation code, before any restart.
    auto game = [](const char* name, const std::string& create, const char* options) {
        return std::string(R"({"header": {"name": ")") + name + R"(", "first_instance_id": 100002},
          "variables": {"globals": 1, "instances": 1, "list": [{"name": "secret", "scope": -5, "id": 0}]},
          "options": {)" + options + R"(},
          "objects": [{"name": "o", "events": [{"type": 0, "number": 0, "asm": ")" + Json(create) + R"("}]}],
          "rooms": [{"name": "r", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})";
    };
    // The first game keeps 7 in a global, a list in ds slot 0 and a buffer in buffer slot 0, then
    // ends.
    const std::string buffer = "push.d 1\nconv.d.v\npush.d 1\nconv.d.v\npush.d 16\nconv.d.v\ncall.i buffer_create 3\npopz.v\n";
    Write(game("first", "push.d 7\npop.v.d global.secret\ncall.i ds_list_create 0\npopz.v\n" + buffer + EndGame(), ""),
          "first.win");
    // The second reads both and makes its first buffer: a fresh process has neither, and its
    // first buffer takes slot 0.
    const std::string second = "push.d 2\nconv.d.v\npush.d 0\nconv.d.v\ncall.i ds_exists 2\n" +
                               ExpectTop("push.d 0\nconv.d.v\n", 1) + "push.g.v global.secret\n" +
                               ExpectTop("push.d 0\nconv.d.v\n", 2) + buffer.substr(0, buffer.size() - strlen("popz.v\n")) +
                               ExpectTop("push.d 0\nconv.d.v\n", 3) + EndGame();
    for (const bool unsetIsError : {false, true}) {
        SCOPED_TRACE(unsetIsError ? "uninitialised variables are errors" : "unset reads as 0");
        Write(game("second", second, unsetIsError ? R"("uninitialised_errors": 1)" : ""), "second.win");
        RunOutcome r = RunGame(dir, "first.win", "-exit second.win");
        EXPECT_NE(r.err.find("second.win"), std::string::npos) << "the second game ran\n" << r.err;
        if (unsetIsError) {
            EXPECT_NE(r.err.find("global variable secret(100000, -2147483648) not set before reading it."),
                      std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("ERROR!!!"), std::string::npos) << r.err;
        }
    }
}

// A game started by another game (zlq_player_run) ends, also when it cannot be found, and the
// runner goes back to the game that started it, which knows it was restarted and has every
// built-in of its first run again (the launched game had no external-library built-ins).
TEST_F(RunGameProcess, a_game_started_by_another_game_returns_to_it_also_when_it_cannot_be_found)
{
    const std::string launch = "push.d 0\nconv.d.v\npush.d 0\nconv.d.v\npush.s \"\"\nconv.s.v\npush.s \"TARGET\"\nconv.s.v\n"
                               "call.i zlq_player_run 4\npopz.v\n";
    const std::string create = "call.i zlq_player_restarted 0\npush.d 0\nconv.d.v\nset.v.v eq\nbt first\n"
                               "push.s \"back in the launcher\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n" +
                               EndGame() + "b done\nfirst:\n" + launch + "done:\n";
    auto game = [](const char* name, const std::string& code) {
        return std::string(R"({"header": {"name": ")") + name + R"(", "first_instance_id": 100002},
          "objects": [{"name": "o", "events": [{"type": 0, "number": 0, "asm": ")" + Json(code) + R"("}]}],
          "rooms": [{"name": "r", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})";
    };
    // The launched game ends with an error: for a launched game that ends only the game. (It
    // calls no built-in: its fixture code names built-ins by their index in the whole registry.)
    Write(game("target", FailCheck(1)), "target.win");
    const struct {
        const char* target;
        const char* ranText;
    } cases[] = {
        {"target.win", "for object o:"},
        {"missing.win", "Unable to find game!!: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        std::string code = create;
        code.replace(code.find("TARGET"), strlen("TARGET"), c.target);
        Write(game("launcher", code), "launcher.win");
        // The launched game's save area lies in the test folder.
        const RunOutcome r = RunGame_InFolder(dir, "-game launcher.win -headless",
                                              "XDG_DATA_HOME='" + dir.string() + "' timeout 60");
        const size_t ran = r.err.find(c.ranText);
        ASSERT_NE(ran, std::string::npos) << r.err;
        EXPECT_NE(r.err.find("back in the launcher\n", ran), std::string::npos) << r.err;
    }
}

// An error in an instance's creation code names the instance's object, as one in its Create
// event does.
TEST_F(RunGameProcess, an_error_in_instance_creation_code_names_the_instance_object)
{
    Write(R"({"header": {"name": "creation", "first_instance_id": 100002},
      "objects": [{"name": "first"}, {"name": "placed"}],
      "rooms": [{"name": "r", "instances": [{"x": 1, "y": 1, "object": 1, "id": 100001,
                                             "code": {"asm": ")" + Json(FailCheck(1)) + R"("}}]}]})");
    RunOutcome r = RunGame(dir, "fixture.win");
    EXPECT_NE(r.err.find("of Create Event\nfor object placed:"), std::string::npos) << r.err;
}

TEST_F(RunGameProcess, a_room_order_naming_a_missing_room_fails_the_load)
{
    Write(R"({"room_order": [0, 3], "rooms": [{"name": "r", "creation_code": {"asm": "call.i game_end 0\npopz.v\n"}}]})");
    RunOutcome r = RunGame(dir, "fixture.win");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Chunk GEN8: room order entry 1 names room 3, which does not exist"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("StartGame()"), std::string::npos) << r.err;
}

// A side the header gives as 0 or less keeps the window's default for it, and the device's
// back buffer starts at the window's size rather than at the header's value.
TEST_F(RunGameProcess, a_header_window_side_of_zero_or_less_starts_the_back_buffer_at_the_window_size)
{
    const struct {
        int32_t width, height;
        const char* selected;
    } cases[] = {{0, 0, "640x480"}, {-5, 200, "640x200"}, {320, -1, "320x480"}, {320, 200, "320x200"}};
    for (const auto& c : cases) {
        Write(R"({"header": {"window_width": )" + std::to_string(c.width) + R"(, "window_height": )" +
              std::to_string(c.height) +
              R"(}, "rooms": [{"name": "r", "creation_code": {"asm": "call.i game_end 0\npopz.v\n"}}]})");
        fs::remove(dir / "trace.log");
        RunOutcome r = RunGame(dir, "fixture.win", "-debugoutput trace.log", false);
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(dir / "trace.log");
        std::stringstream trace;
        trace << in.rdbuf();
        EXPECT_NE(trace.str().find(std::string("Selected Resolution: ") + c.selected + "\n"), std::string::npos)
            << c.width << "x" << c.height << "\n" << trace.str();
    }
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
