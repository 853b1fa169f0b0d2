// A game file with a shader in its SHDR chunk, run by rungame in an offscreen window: its Draw
// event sets the shader, draws, and ends the game (status 0) only when draw_getpixel sees the
// shader's colour; otherwise the time limit stops it.
#include "support/rungame_process.h"

namespace {

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out;
}

std::string Push(std::initializer_list<double> values)
{
    std::string text;
    for (auto it = std::rbegin(values); it != std::rend(values); ++it)
        text += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return text;
}

using ShaderGame = RunGameFolder;

TEST_F(ShaderGame, a_game_shader_draws_and_reads_back)
{
    // A type-1 shader's matrices go up transposed, so its source multiplies the row vector.
    const char* vs = "float4x4 mv_Matrices[5];\n"
                     "struct V { float4 pos : POSITION; float4 col : COLOR0; };\n"
                     "V main(V i) { V o; o.pos = mul(i.pos, mv_Matrices[4]); o.col = i.col; return o; }\n";
    // Swaps red and blue of what is drawn (plus a uniform left at zero).
    const char* ps = "float4 extra;\nfloat4 main(float4 col : COLOR0) : COLOR0 { return col.bgra + extra; }\n";
    std::string draw = Push({0}) + "call.i shader_set 1\npopz.v\n" +
                       Push({255}) + "call.i draw_set_colour 1\npopz.v\n" +
                       Push({4, 4, 40, 40, 0}) + "call.i draw_rectangle 5\npopz.v\n" +
                       "call.i shader_reset 0\npopz.v\n" +
                       Push({20, 20}) + "call.i draw_getpixel 2\npush.d 16711680\nconv.d.v\nset.v.v eq\nbf mismatch\n" +
                       Push({0}) + "call.i shader_is_compiled 1\npush.d 1\nconv.d.v\nset.v.v eq\nbf mismatch\n" +
                       "call.i game_end 0\npopz.v\nmismatch:\n";
    Write(R"({"header": {"first_instance_id": 100002, "window_width": 64, "window_height": 64},
      "shaders": [{"name": "swap", "type": 1, "sources": [null, null, null, null, ")" + Escaped(vs) + R"(", ")" +
          Escaped(ps) + R"(", null, null], "attributes": ["in_Position", "in_Colour"]}],
      "objects": [{"name": "drawer", "events": [{"type": 8, "number": 0, "asm": ")" + Escaped(draw) + R"("}]}],
      "rooms": [{"name": "r", "width": 64, "height": 64, "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})");
    RunOutcome r = RunGame_InFolder(dir, "-game fixture.win", "SDL_VIDEODRIVER=offscreen timeout 60");
    EXPECT_EQ(r.status, 0) << r.err;
}

// Binding a shader whose source failed to compile is a fatal error that ends the game with the
// compiler's message.
TEST_F(ShaderGame, setting_a_failed_shader_is_fatal)
{
    const char* vs = "float4 main(float4 p : POSITION) : POSITION { return undefined_name; }";
    const char* ps = "float4 main() : COLOR0 { return 1; }";
    std::string draw = Push({0}) + "call.i shader_set 1\npopz.v\n";
    Write(R"({"shaders": [{"name": "broken", "sources": [null, null, null, null, ")" + Escaped(vs) + R"(", ")" +
          Escaped(ps) + R"(", null, null]}],
      "objects": [{"name": "drawer", "events": [{"type": 8, "number": 0, "asm": ")" + Escaped(draw) + R"("}]}],
      "rooms": [{"name": "r", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}],
      "header": {"first_instance_id": 100002}})");
    RunOutcome r = RunGame_InFolder(dir, "-game fixture.win -headless", "timeout 60");
    EXPECT_NE(r.status, 124) << "the game did not end";
    EXPECT_NE(r.err.find("FATAL ERROR"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'undefined_name' : unknown variable"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("called from - shader_set"), std::string::npos) << r.err;
}

// A pair whose pixel stage reads a value with another type than the vertex stage writes is a
// failed shader from the start: the game sees shader_is_compiled 0 and goes on (it ends itself
// with status 0).
TEST_F(ShaderGame, a_pair_that_cannot_link_is_reported_not_fatal)
{
    const char* vs = "struct V { float4 p : POSITION; float4 uv : TEXCOORD3; };\n"
                     "V main(float4 p : POSITION) { V o; o.p = p; o.uv = p; return o; }";
    const char* ps = "float4 main(float2 uv : TEXCOORD3) : COLOR0 { return uv.xyxy; }";
    std::string draw = Push({0}) + "call.i shader_is_compiled 1\npush.d 0\nconv.d.v\nset.v.v eq\nbf mismatch\n" +
                       Push({10, 10, 20, 20, 0}) + "call.i draw_rectangle 5\npopz.v\n" +
                       "call.i game_end 0\npopz.v\nmismatch:\n";
    Write(R"({"header": {"first_instance_id": 100002, "window_width": 64, "window_height": 64},
      "shaders": [{"name": "unlinked", "sources": [null, null, null, null, ")" + Escaped(vs) + R"(", ")" +
          Escaped(ps) + R"(", null, null]}],
      "objects": [{"name": "drawer", "events": [{"type": 8, "number": 0, "asm": ")" + Escaped(draw) + R"("}]}],
      "rooms": [{"name": "r", "width": 64, "height": 64, "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})");
    RunOutcome r = RunGame_InFolder(dir, "-game fixture.win", "SDL_VIDEODRIVER=offscreen timeout 60");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("FATAL ERROR"), std::string::npos) << r.err;
}

TEST_F(ShaderGame, dump_lists_the_shader_records)
{
    Write(R"({"shaders": [{"name": "a", "sources": ["v", "f", null, null, "", "", null, null], "attributes": ["p"],
              "version": 2, "blobs": ["0102", null, "ff", null], "extra_blobs": ["00"]}, null]})");
    std::string out;
    FILE* p = popen(("'" + std::string(ENGINE_BINARY_DIR) + "/tools/mkgame' --dump '" + (dir / "fixture.win").string() + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    EXPECT_NE(out.find("shader 0 \"a\": type 1 compiled 0 attributes 1"), std::string::npos) << out;
    EXPECT_NE(out.find("  blob 0: 2 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("  blob 2: 1 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("  extra blob 0"), std::string::npos) << out;
    EXPECT_NE(out.find("shader 1: none"), std::string::npos) << out;
}

}  // namespace
