// End to end: the runner plays a fixture game whose bodies are bound by bytecode, falls a box
// onto the ground of a physics room and ends itself in the collision event, but only when the
// box stands where the same scene built directly with Box2D puts it at its first contact.
#include <gtest/gtest.h>
#include <box2d/box2d.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "core/variables.h"
#include "mkgame.h"
#include "world/global_variables.h"

namespace fs = std::filesystem;

namespace {

// Calls a built-in with real arguments and drops its result.
std::string CallAsm(const char* name, std::vector<double> args)
{
    std::ostringstream out;
    for (auto it = args.rbegin(); it != args.rend(); ++it) out << "push.d " << *it << "\nconv.d.v\n";
    out << "call.i " << name << " " << args.size() << "\npopz.v\n";
    return out.str();
}

struct ContactListener : b2ContactListener {
    bool touched = false;
    void PostSolve(b2Contact*, const b2ContactImpulse*) override { touched = true; }
};

// The box's y in pixels after the step in which it first touches the ground, by Box2D itself.
float DirectFirstContactY()
{
    b2World world(b2Vec2(0, 10));
    ContactListener listener;
    world.SetContactListener(&listener);
    b2BodyDef groundDef;
    groundDef.position.Set(32, 46);
    b2PolygonShape groundShape;
    groundShape.SetAsBox(30, 1);
    b2FixtureDef f;
    f.shape = &groundShape;
    f.friction = 0.2f;
    world.CreateBody(&groundDef)->CreateFixture(&f);
    b2BodyDef boxDef;
    boxDef.type = b2_dynamicBody;
    boxDef.position.Set(32, 30);
    b2Body* box = world.CreateBody(&boxDef);
    b2PolygonShape boxShape;
    boxShape.SetAsBox(1, 1);
    f.shape = &boxShape;
    f.density = 1;
    box->CreateFixture(&f);
    for (int step = 0; step < 600 && !listener.touched; ++step) world.Step(1.0f / 60, 10, 10);
    return box->GetPosition().y / 0.1f;
}

TEST(PhysicsRunGame, a_falling_box_ends_the_game_where_box2d_puts_it)
{
    float expected = DirectFirstContactY();
    double key = std::nearbyint(double(expected) * 100);
    std::string groundCreate = CallAsm("physics_fixture_create", {}) + CallAsm("physics_fixture_set_box_shape", {1, 300, 10}) +
                               CallAsm("physics_fixture_bind", {1, -1});
    std::string boxCreate = CallAsm("physics_fixture_create", {}) + CallAsm("physics_fixture_set_box_shape", {2, 10, 10}) +
                            CallAsm("physics_fixture_set_density", {2, 1}) + CallAsm("physics_fixture_bind", {2, -1});
    // Where the box is not where Box2D has it, an unshaped fixture ends the game with an error.
    std::ostringstream check;
    check << "push.d 100\nconv.d.v\npush.v self.y\nmul.v.v\ncall.i round 1\npush.d " << key
          << "\nconv.d.v\nset.v.v eq\nbf wrong\n"
          << CallAsm("game_end", {}) << "b done\nwrong:\n"
          << CallAsm("physics_fixture_create", {}) << CallAsm("physics_fixture_bind", {3, -1}) << "done:\n";
    auto escape = [](const std::string& s) {
        std::string out;
        for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
        return out;
    };
    std::string json = R"({"objects": [{"name": "ground", "events": [{"type": 0, "number": 0, "asm": ")" + escape(groundCreate) +
                       R"("}]}, {"name": "box", "events": [{"type": 0, "number": 0, "asm": ")" + escape(boxCreate) +
                       R"("}, {"type": 4, "number": 0, "asm": ")" + escape(check.str()) + R"("}]}],
        "rooms": [{"name": "r0", "speed": 60, "physics": {"uses": 1, "gravity_x": 0, "gravity_y": 10, "pixels_to_metres": 0.1},
                   "instances": [{"x": 320, "y": 460, "object": 0, "id": 100001}, {"x": 320, "y": 300, "object": 1, "id": 100002}]}]})";
    if (Variable_FindBuiltIn("y") < 0) Variable_InitBuiltIns();  // the assembler names self.y
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(MkGame_Build(json, &bytes, &error)) << error;
    char pattern[] = "/tmp/physics_rungameXXXXXX";
    fs::path dir = mkdtemp(pattern);
    std::ofstream(dir / "fixture.win", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string command = "cd '" + dir.string() + "' && timeout 60 '" RUNGAME "' -game fixture.win -headless >/dev/null 2>stderr.txt";
    int raw = std::system(command.c_str());
    std::ifstream in(dir / "stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << text.str();
    EXPECT_EQ(text.str().find("No fixture shape data"), std::string::npos) << text.str();
    fs::remove_all(dir);
}

}  // namespace
