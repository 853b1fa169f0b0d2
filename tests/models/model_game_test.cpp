// A game run end to end by build/tools/rungame: it builds a model, saves it, loads the file
// into a second model, draws both and ends with status 0 only when draw_getpixel finds both
// where they belong.
#include "support/rungame_process.h"
#include <string>

namespace {

std::string Args(std::initializer_list<double> values)
{
    std::string text;
    for (auto it = std::rbegin(values); it != std::rend(values); ++it)
        text += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return text;
}

std::string Call(const std::string& name, std::initializer_list<double> values)
{
    return Args(values) + "call.i " + name + " " + std::to_string(values.size()) + "\npopz.v\n";
}

std::string JsonText(const std::string& code)
{
    std::string out;
    for (char ch : code) out += ch == '\n' ? std::string("\\n") : ch == '"' ? std::string("\\\"") : std::string(1, ch);
    return out;
}

using ModelGame = RunGameFolder;

TEST_F(ModelGame, a_saved_and_loaded_model_draws_like_the_one_it_came_from)
{
    // Create: model 0 gets a floor (draw colour) and a red triangle (own colour), goes to a
    // file, and model 1 is loaded from it.
    std::string create = Call("d3d_model_create", {}) + Call("d3d_model_floor", {0, 0, 0, 0, 16, 16, 0, 1, 1}) +
                         Call("d3d_model_primitive_begin", {0, 4}) +
                         Call("d3d_model_vertex_colour", {0, 0, 20, 0, 255, 1}) +
                         Call("d3d_model_vertex_colour", {0, 10, 20, 0, 255, 1}) +
                         Call("d3d_model_vertex_colour", {0, 0, 30, 0, 255, 1}) +
                         Call("d3d_model_primitive_end", {0}) +
                         "push.s \"models/m.txt\"\nconv.s.v\n" + Args({0}) + "call.i d3d_model_save 2\npopz.v\n" +
                         Call("d3d_model_create", {}) +
                         "push.s \"models/m.txt\"\nconv.s.v\n" + Args({1}) + "call.i d3d_model_load 2\n" +
                         "push.d 1\nconv.d.v\nset.v.v eq\nbf bad\nb ok\nbad:\n" + Call("d3d_model_clear", {1}) + "ok:\n";
    std::string draw = Call("draw_set_colour", {65280}) + Call("d3d_model_draw", {0, 0, 0, 0, -1}) +
                       Call("d3d_model_draw", {1, 32, 0, 0, -1});
    const double checks[][3] = {{8, 8, 65280}, {40, 8, 65280}, {2, 22, 255}, {34, 22, 255}, {24, 8, 0}, {20, 40, 0}};
    for (const auto& c : checks)
        draw += Args({c[0], c[1]}) + "call.i draw_getpixel 2\n" + Args({c[2]}) + "set.v.v eq\nbf mismatch\n";
    draw += "call.i game_end 0\npopz.v\nmismatch:\n";
    Write(R"({"header": {"first_instance_id": 100002, "window_width": 64, "window_height": 64, "name": "Models"},
      "objects": [{"name": "maker", "events": [{"type": 0, "number": 0, "asm": ")" + JsonText(create) + R"("},
                                               {"type": 8, "number": 0, "asm": ")" + JsonText(draw) + R"("}]}],
      "rooms": [{"name": "r", "width": 64, "height": 64, "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})");
    // A mismatch never ends the game: the time limit then fails the run.
    RunOutcome r = RunGame_InFolder(dir, "-game fixture.win",
                                    "SDL_VIDEODRIVER=offscreen XDG_DATA_HOME='" + (dir / "data").string() + "' timeout 60");
    EXPECT_EQ(r.status, 0) << r.err;
    // The file went to the save area, in the format's text.
    std::ifstream in(dir / "data" / "Models" / "models" / "m.txt");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "100");
}

}  // namespace
