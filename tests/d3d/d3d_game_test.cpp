// The checked matrix and frustum built-ins end a running game with their fatal texts: each case
// is a headless rungame process whose create event makes one bad call. Without a fatal error
// the game would run until the time limit.
#include "support/rungame_process.h"

namespace {

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Pushes the arguments last first, then calls.
std::string CallAsm(const char* name, std::initializer_list<double> values)
{
    std::string text;
    for (auto it = std::rbegin(values); it != std::rend(values); ++it)
        text += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return text + "call.i " + name + " " + std::to_string(values.size()) + "\npopz.v\n";
}

using D3DGame = RunGameFolder;

TEST_F(D3DGame, bad_matrix_calls_end_the_game_with_their_fatal_text)
{
    struct Case {
        std::string code;
        const char* text;
    };
    const Case cases[] = {
        {CallAsm("matrix_get", {3}), "Illegal matrix type"},
        {CallAsm("matrix_get", {}), "Illegal argument count"},
        {CallAsm("matrix_set", {0, 5}), "Illegal argument type"},
        {CallAsm("matrix_multiply", {1, 2}), "Illegal argument type"},
        {CallAsm("matrix_build", {0, 0, 0, 0, 0, 0, 1, 1}), "Illegal argument count or type"},
        {CallAsm("d3d_transform_vertex", {1, 2}), "Illegal argument count or type"},
        {CallAsm("frustum_build", {1}), "Illegal argument count or type"},
        {CallAsm("frustum_test_sphere", {1, 2, 3}), "Illegal argument count"},
    };
    for (const Case& c : cases) {
        Write(R"({"header": {"first_instance_id": 100002},
          "objects": [{"name": "o", "events": [{"type": 0, "number": 0, "asm": ")" + Escaped(c.code) + R"("}]}],
          "rooms": [{"name": "r", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})");
        RunOutcome r = RunGame_InFolder(dir, "-game fixture.win -headless", "timeout 30");
        EXPECT_NE(r.status, 124) << c.code << ": the game did not end";
        EXPECT_NE(r.err.find("FATAL ERROR"), std::string::npos) << c.code << r.err;
        EXPECT_NE(r.err.find(std::string("\n") + c.text + "\n"), std::string::npos) << c.code << r.err;
    }
}

// The light-index error is reported but does not end the game: the step event ends it itself.
TEST_F(D3DGame, a_bad_light_index_is_reported_and_the_game_goes_on)
{
    std::string create = CallAsm("d3d_light_enable", {8, 1});
    std::string step = "call.i game_end 0\npopz.v\n";
    Write(R"({"header": {"first_instance_id": 100002},
      "objects": [{"name": "o", "events": [{"type": 0, "number": 0, "asm": ")" + Escaped(create) + R"("},
                                           {"type": 3, "number": 0, "asm": ")" + Escaped(step) + R"("}]}],
      "rooms": [{"name": "r", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})");
    RunOutcome r = RunGame_InFolder(dir, "-game fixture.win -headless", "timeout 30");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Light index out of range - must be between 0 and 7 (inclusive)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("FATAL ERROR"), std::string::npos) << r.err;
}

}  // namespace
