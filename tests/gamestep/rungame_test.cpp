// The runner program on fixture game files: a headless run ends with status 0 right after the
// first room's creation code; a corrupt game file ends with the load failure.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "support/rungame_process.h"

namespace fs = std::filesystem;

namespace {

RunOutcome RunGame(const fs::path& dir, const std::string& game, const std::string& options = "")
{
    return RunGame_InFolder(dir, "-game " + game + " -headless " + options);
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

}  // namespace
