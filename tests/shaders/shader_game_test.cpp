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

// Pixel shaders as games write them for the Direct3D 9 target, each drawn in a game whose Draw
// event ends it (status 0) only when every probe reads the colour Direct3D 9 gives.
TEST_F(ShaderGame, pixel_shaders_read_what_direct3d_9_gives_them)
{
    const char* vs = "float4x4 mv_Matrices[5];\n"
                     "struct V { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };\n"
                     "V main(V i) { V o; o.pos = mul(i.pos, mv_Matrices[4]); o.col = i.col; o.uv = i.uv; return o; }\n";
    // draw_getpixel(x, y) == colour, else to the end without game_end.
    auto probe = [](int x, int y, int colour) {
        return Push({double(x), double(y)}) + "call.i draw_getpixel 2\n" + Push({double(colour)}) + "set.v.v eq\nbf mismatch\n";
    };
    const std::string fill = Push({0, 0, 63, 63, 0}) + "call.i draw_rectangle 5\npopz.v\n";
    // Two 8 x 8 surfaces, white (global 0) and 0x3366CC (global 1).
    std::string surfaces;
    const int colours[2] = {0xFFFFFF, 0x3366CC};
    for (int i = 0; i < 2; ++i)
        surfaces += Push({8, 8}) + "call.i surface_create 2\npop.v.v global.#" + std::to_string(100000 + i) + "\n" +
                    "push.v global.#" + std::to_string(100000 + i) + "\ncall.i surface_set_target 1\npopz.v\n" +
                    Push({double(colours[i])}) + "call.i draw_clear 1\npopz.v\ncall.i surface_reset_target 0\npopz.v\n";
    const std::string secondSampler = "push.s \"u_second\"\nconv.s.v\n" + Push({0}) + "call.i shader_get_sampler_index 2\n";
    const struct {
        const char* what;
        const char* ps;
        std::string draw;  // with the shader set
        std::string probes;
    } cases[] = {
        // VPOS is the pixel's column and row from the top-left pixel, as whole numbers; it read
        // 0 everywhere (the translation took it for a value of the vertex stage).
        {"VPOS", "float4 main(float2 vpos : VPOS) : COLOR0 { return float4(vpos / 255.0, 0, 1); }", fill,
         probe(20, 30, 20 + 30 * 256) + probe(50, 5, 50 + 5 * 256) + probe(0, 63, 63 * 256)},
        {"integer VPOS", "float4 main(int2 vpos : VPOS) : COLOR0 { return float4(vpos.yx / 255.0, 0, 1); }", fill,
         probe(20, 30, 30 + 20 * 256)},
        {"VPOS in a structure, for scan lines",
         "struct P { float4 col : COLOR0; float4 pos : vPos; };\n"
         "float4 main(P i) : COLOR0 { return float4(fmod(i.pos.y, 2.0) >= 1.0 ? i.col.rgb * 0.4 : i.col.rgb, 1); }",
         Push({0xFFFFFF}) + "call.i draw_set_colour 1\npopz.v\n" + fill,
         probe(10, 10, 0xFFFFFF) + probe(10, 11, 0x666666) + probe(33, 62, 0xFFFFFF)},
        // A sampler declared without a register takes the first one that no register(sN) claims,
        // so that shader_get_sampler_index gives a stage of its own; it shared s0 with the base
        // texture, and the second texture never showed.
        {"a second sampler without a register",
         "sampler2D mv_BaseTexture : register(s0);\nsampler2D u_second;\n"
         "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(mv_BaseTexture, uv) * tex2D(u_second, uv); }",
         "push.v global.#100001\ncall.i surface_get_texture 1\n" + secondSampler + "call.i texture_set_stage 2\npopz.v\n" +
             Push({16, 16}) + "push.v global.#100000\ncall.i draw_surface 3\npopz.v\n",
         probe(19, 19, 0x3366CC) + secondSampler + Push({1}) + "set.v.v eq\nbf mismatch\n"},
    };
    for (const auto& c : cases) {
        std::string draw = surfaces + Push({0}) + "call.i shader_set 1\npopz.v\n" + c.draw + "call.i shader_reset 0\npopz.v\n" +
                           c.probes + "call.i game_end 0\npopz.v\nmismatch:\n";
        Write(R"({"header": {"first_instance_id": 100002, "window_width": 64, "window_height": 64},
          "variables": {"globals": 2, "instances": 0, "locals": 0, "list": []},
          "shaders": [{"name": "game", "type": 1, "sources": [null, null, null, null, ")" + Escaped(vs) + R"(", ")" +
              Escaped(c.ps) + R"(", null, null]}],
          "objects": [{"name": "drawer", "events": [{"type": 8, "number": 0, "asm": ")" + Escaped(draw) + R"("}]}],
          "rooms": [{"name": "r", "width": 64, "height": 64, "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})");
        RunOutcome r = RunGame_InFolder(dir, "-game fixture.win", "SDL_VIDEODRIVER=offscreen timeout 60");
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("rror"), std::string::npos) << c.what << "\n" << r.err;
    }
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
