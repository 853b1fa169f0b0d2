// Shaders: HLSL pairs compiled for the GL back-end, their uniform tables, the register writes
// of the uniform setters, and a game shader drawing onto exactly the pixels of the built-ins.
#include "core/array.h"
#include "graphics/draw.h"
#include "graphics/shader.h"
#include "platform/hlsl_translate.h"
#include "graphics_fixture.h"
#include "support/builtin_call.h"
#include <cstring>
#include <sstream>

namespace {

const char* kColourVS = R"(
float4x4 mv_Matrices[5];
struct VIn { float4 pos : POSITION; float4 col : COLOR0; };
struct VOut { float4 pos : POSITION; float4 col : COLOR0; };
VOut main(VIn i) { VOut o; o.pos = mul(mv_Matrices[4], i.pos); o.col = i.col; return o; }
)";
const char* kColourPS = "float4 main(float4 col : COLOR0) : COLOR0 { return col; }\n";

const char* kUniformVS = R"(
float4x4 mv_Matrices[5];
float f1; float4 f4; int i1; bool b1; float3x3 m3; row_major float3x3 r3; float4 arr[3]; float4x4 single;
float4 main(float4 pos : POSITION) : POSITION
{
    return mul(mv_Matrices[4], pos) + f1 + f4 + i1 + (b1 ? 1 : 0) + float4(mul(m3, pos.xyz), 0)
           + float4(mul(r3, pos.xyz), 0) + arr[0] + arr[2] + mul(single, pos);
}
)";
const char* kUniformPS = R"(
sampler2D mv_BaseTexture : register(s0);
sampler2D second : register(s1);
float4 tint;
float4 main(float2 uv : TEXCOORD0) : COLOR0 { float4 c = tex2D(mv_BaseTexture, uv) * tex2D(second, uv) * tint; clip(c.a - 0.5); return c; }
)";

CShader* AddShader(const char* name, const char* vs, const char* ps, int type = 0)
{
    const char* sources[8] = {};
    sources[4] = vs;
    sources[5] = ps;
    CShader* s = Shader_Add(name, type, sources, ShaderBlobs(), {});
    Shader_Compile(s);
    return s;
}

struct CompileCase {
    const char* name;
    const char* vs;
    const char* ps;
    bool compiled;
};

TEST(ShaderCompile, pairs_compile_or_fail_as_the_source_says)
{
    Shader_Clear();
    const CompileCase cases[] = {
        {"colour only", kColourVS, kColourPS, true},
        {"uniform kinds, two samplers, clip", kUniformVS, kUniformPS, true},
        {"compile error", "float4 main(float4 p : POSITION) : POSITION { return undefined_name; }", kColourPS, false},
        {"fragment compile error", kColourVS, "float4 main() : COLOR0 { return 1 +; }", false},
        // An implicit truncation: D3DX warned about it, and such sources still run.
        {"implicit truncation", "float4 main(float4 p : POSITION) : POSITION { float2 t = p; return float4(t, 0, 1); }",
         kColourPS, true},
        {"missing source", nullptr, kColourPS, false},
        // The compiler warns about the unknown extension; warnings alone do not fail a shader.
        {"warning only", "#extension GL_unknown : warn\nfloat4 main(float4 p : POSITION) : POSITION { return p; }",
         kColourPS, true},
        // Each stage compiles on its own: a pixel input the vertex stage never writes is valid.
        {"pixel input not written", kColourVS,
         "float4 main(float4 col : COLOR0, float2 uv : TEXCOORD1) : COLOR0 { return col * uv.x; }", true},
        // One written with another type than is read cannot be linked: refused at load, not
        // when the pair is first bound.
        {"pixel input of another type", kColourVS, "float4 main(float3 col : COLOR0) : COLOR0 { return col.xyzz; }", false},
        {"integer pixel input of another type", kColourVS, "float4 main(int4 col : COLOR0) : COLOR0 { return col; }", false},
        // An output the pixel stage does not read is fine.
        {"vertex output not read", kColourVS, "float4 main() : COLOR0 { return 1; }", true},
        // A stage without main has no entry point: it fails, not turns into a program that
        // writes nothing.
        {"pixel stage without main", kColourVS, "float4 other(float4 col : COLOR0) : COLOR0 { return col; }", false},
        {"vertex stage without main", "float4 other(float4 p : POSITION) : POSITION { return p; }", kColourPS, false},
        {"pixel stage of comments only", kColourVS, "// nothing here\n/* nor here */", false},
    };
    for (const CompileCase& c : cases) {
        CShader* s = AddShader(c.name, c.vs, c.ps);
        EXPECT_EQ(!s->errorText.has_value(), c.compiled) << c.name << ": " << s->errorText.value_or("");
    }
    // A failed fragment source names its stage.
    EXPECT_EQ(Shader_Get(3)->errorStage, 1);
    EXPECT_EQ(Shader_Get(2)->errorStage, 0);
    EXPECT_EQ(*Shader_Get(5)->errorText, "Invalid shader");
    for (int i : {8, 9}) {
        EXPECT_EQ(Shader_Get(i)->errorStage, 1) << i;
        EXPECT_NE(Shader_Get(i)->errorText->find("pixel shader input COLOR0 does not match the type the vertex shader writes"),
                  std::string::npos)
            << *Shader_Get(i)->errorText;
    }
    Shader_Clear();
}

// The constant table lists what the compiled code reads, in declaration order (samplers among
// the other constants); a structure is one constant; a constant the code never reads has no
// entry and takes no registers.
TEST(ShaderCompile, constant_table_follows_declaration_order_and_use)
{
    struct Entry {
        const char* name;
        int constantClass, registerIndex, registerCount;
    };
    struct Case {
        const char* what;
        const char* ps;
        std::vector<Entry> table;  // pixel-stage entries in table order
    };
    const int S = platform::HLSL_SCALAR, V = platform::HLSL_VECTOR, O = platform::HLSL_OBJECT,
              T = platform::HLSL_STRUCT, M = platform::HLSL_MATRIX_COLUMNS;
    const Case cases[] = {
        {"samplers where declared",
         "float4 a;\nsampler2D first : register(s1);\nfloat b;\n/* sampler2D b */ sampler2D second : register(s0);\n"
         "float4 c;\n"
         "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return a * b * c * tex2D(first, uv) * tex2D(second, uv); }",
         {{"a", V, 0, 1}, {"first", O, 1, 1}, {"b", S, 1, 1}, {"second", O, 0, 1}, {"c", V, 2, 1}}},
        {"unused constants and samplers leave no entry and no registers",
         "float4 unusedFirst;\nfloat4 a;\nsampler2D idle : register(s2);\nfloat4x4 unusedMatrix;\nfloat4 b;\n"
         "float4 main() : COLOR0 { return a + b; }",
         {{"a", V, 0, 1}, {"b", V, 1, 1}}},
        {"a structure is one constant over its members' registers",
         "struct Light { float4 colour; float3 position; float range; float3x3 turn; };\n"
         "float4 before;\nLight light;\nLight lights[2];\nfloat after;\n"
         "float4 main() : COLOR0 { return before + light.colour + lights[1].range + after; }",
         {{"before", V, 0, 1}, {"light", T, 1, 6}, {"lights", T, 7, 12}, {"after", S, 19, 1}}},
        {"a matrix between a structure and a sampler",
         "struct S { float4 v; };\nS s;\nfloat3x3 m;\nsampler2D tex;\n"
         "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return s.v * mul(m, uv.xyy).xyzz * tex2D(tex, uv); }",
         {{"s", T, 0, 1}, {"m", M, 1, 3}, {"tex", O, 0, 1}}},
    };
    for (const Case& c : cases) {
        Shader_Clear();
        CShader* s = AddShader(c.what, "float4 main(float4 p : POSITION) : POSITION { return p; }", c.ps);
        ASSERT_FALSE(s->errorText) << c.what << ": " << *s->errorText;
        const std::vector<ShaderUniform>& list = s->program->uniforms;
        ASSERT_EQ(list.size(), c.table.size()) << c.what;
        for (size_t i = 0; i < list.size(); ++i) {
            const Entry& e = c.table[i];
            EXPECT_EQ(list[i].name, e.name) << c.what << " entry " << i;
            EXPECT_EQ(list[i].constantClass, e.constantClass) << c.what << " " << e.name;
            EXPECT_EQ(list[i].registerIndex, e.registerIndex) << c.what << " " << e.name;
            EXPECT_EQ(list[i].registerCount, e.registerCount) << c.what << " " << e.name;
            EXPECT_EQ(ShaderProgram_FindUniform(s, e.name), int(i)) << c.what << " " << e.name;
        }
    }
    // What the table leaves out is not found.
    Shader_Clear();
    CShader* unused = AddShader("unused", "float4 main(float4 p : POSITION) : POSITION { return p; }",
                                "float4 idle;\nsampler2D quiet;\nfloat4 main() : COLOR0 { return 1; }");
    EXPECT_EQ(ShaderProgram_FindUniform(unused, "idle"), -1);
    EXPECT_EQ(ShaderProgram_FindSampler(unused, "quiet"), -1);
    Shader_Clear();
}

std::string Repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Game sources nested, chained or spaced far past anything written by hand come back compiled
// or refused, the game still running.
TEST(ShaderCompile, deep_or_long_sources_compile_or_fail_without_ending_the_game)
{
    std::string macros = "#define M0 (\n";
    for (int i = 1; i <= 13; ++i) macros += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    const struct {
        const char* what;
        std::string ps;
        bool compiled;
    } cases[] = {
        {"a long run of spaces after a sampler type",
         "sampler2D" + std::string(300000, ' ') + "tex;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(tex, uv); }",
         true},
        {"brackets nested deep", "float4 main() : COLOR0 { return " + Repeated("(", 20000) + "1" + Repeated(")", 20000) + "; }",
         true},
        {"calls nested deep", "float4 main() : COLOR0 { return " + Repeated("abs(", 20000) + "1" + Repeated(")", 20000) + "; }",
         true},
        {"a long chain of assignments", "float4 main() : COLOR0 { float a; return " + Repeated("a=", 40000) + "1; }", true},
        {"brackets never closed", "float4 main() : COLOR0 { return " + Repeated("(", 20000) + "1; }", false},
        {"brackets nested by a few macros", macros + "float4 main() : COLOR0 { return M13 1; }", false},
    };
    for (const auto& c : cases) {
        platform::HlslStage t = platform::Hlsl_Translate(gfx::SHADER_PIXEL, c.ps.c_str());
        EXPECT_EQ(t.compiled, c.compiled) << c.what << ": " << t.messages.substr(0, 200);
        EXPECT_EQ(t.messages.empty(), c.compiled) << c.what;
    }
}

// A structure counts all its registers, but the program is told only of the members that start
// inside the register file: nothing past it is uploaded, and a short source declaring millions
// of elements must not list each of them.
TEST(ShaderCompile, structure_arrays_list_only_members_inside_the_register_file)
{
    const struct {
        const char* what;
        const char* ps;
        uint32_t registerCount;
        size_t listed;
        const char* lastListed;
    } cases[] = {
        {"a small array lists every element", "struct S { float4 v; };\nS s[3];\nfloat4 main() : COLOR0 { return s[2].v; }",
         3, 3, "s[2].v"},
        {"a million elements", "struct S { float4 v; };\nS s[1000000];\nfloat4 main() : COLOR0 { return s[1].v; }",
         1000000, gfx::MAX_SHADER_REGISTERS, "s[255].v"},
        {"arrays of structures nested in one another",
         "struct S { float4 v[300]; };\nstruct T { S s[300]; };\nT t[300];\n"
         "float4 main() : COLOR0 { return t[1].s[1].v[1]; }",
         27000000, 1, "t[0].s[0].v"},
    };
    for (const auto& c : cases) {
        platform::HlslStage t = platform::Hlsl_Translate(gfx::SHADER_PIXEL, c.ps);
        ASSERT_TRUE(t.compiled) << c.what << ": " << t.messages;
        ASSERT_EQ(t.constants.size(), 1u) << c.what;
        const platform::HlslConstant& k = t.constants[0];
        EXPECT_EQ(k.uniform.registerCount, c.registerCount) << c.what;
        ASSERT_EQ(k.programUniforms.size(), c.listed) << c.what;
        EXPECT_EQ(k.programUniforms.back().glslName, std::string("mv_PS_globals0.") + c.lastListed) << c.what;
    }
}

// A vertex input names a stream by its semantic's index; one past what the declaration can
// hold is reported like any unknown semantic, not read from the stream its low byte names.
TEST(ShaderCompile, vertex_input_semantic_index_out_of_range_is_reported)
{
    const struct {
        const char* semantic;
        bool known;
    } cases[] = {{"TEXCOORD7", true}, {"TEXCOORD8", false}, {"TEXCOORD256", false}, {"TEXCOORD259", false},
                 {"COLOR257", false}, {"POSITION256", false}};
    for (const auto& c : cases) {
        std::string vs = std::string("float4 main(float4 p : POSITION0, float4 t : ") + c.semantic +
                         ") : POSITION { return p + t; }";
        platform::HlslStage t = platform::Hlsl_Translate(gfx::SHADER_VERTEX, vs.c_str());
        EXPECT_TRUE(t.compiled) << c.semantic << ": " << t.messages;
        bool reported = t.messages.find(std::string("vertex input semantic ") + c.semantic + " has no vertex attribute") !=
                        std::string::npos;
        EXPECT_EQ(reported, !c.known) << c.semantic << ": " << t.messages;
    }
}

TEST(ShaderCompile, uniform_table_lists_vertex_constants_first_with_register_shapes)
{
    Shader_Clear();
    CShader* s = AddShader("u", kUniformVS, kUniformPS);
    ASSERT_FALSE(s->errorText) << *s->errorText;
    struct Row {
        const char* name;
        bool vertex;
        int registerIndex, registerCount, rows, columns, elements;
    };
    // Float registers in declaration order: mv_Matrices 0..19, f1 20, f4 21, m3 22..24,
    // r3 25..27, arr 28..30, single 31..34; int and bool sets count on their own.
    const Row rows[] = {{"mv_Matrices", true, 0, 20, 4, 4, 5}, {"f1", true, 20, 1, 1, 1, 1},
                        {"f4", true, 21, 1, 1, 4, 1},          {"i1", true, 0, 1, 1, 1, 1},
                        {"b1", true, 0, 1, 1, 1, 1},           {"m3", true, 22, 3, 3, 3, 1},
                        {"r3", true, 25, 3, 3, 3, 1},          {"arr", true, 28, 3, 1, 4, 3},
                        {"single", true, 31, 4, 4, 4, 1},      {"tint", false, 0, 1, 1, 4, 1}};
    for (const Row& r : rows) {
        int i = ShaderProgram_FindUniform(s, r.name);
        ASSERT_GE(i, 0) << r.name;
        const ShaderUniform& u = s->program->uniforms[size_t(i)];
        EXPECT_EQ(u.vertex, r.vertex) << r.name;
        EXPECT_EQ(u.registerIndex, r.registerIndex) << r.name;
        EXPECT_EQ(u.registerCount, r.registerCount) << r.name;
        EXPECT_EQ(u.rows, r.rows) << r.name;
        EXPECT_EQ(u.columns, r.columns) << r.name;
        EXPECT_EQ(u.elements, r.elements) << r.name;
    }
    EXPECT_LT(ShaderProgram_FindUniform(s, "f1"), ShaderProgram_FindUniform(s, "tint"));
    EXPECT_EQ(ShaderProgram_FindSampler(s, "mv_BaseTexture"), 0);
    EXPECT_EQ(ShaderProgram_FindSampler(s, "second"), 1);
    EXPECT_EQ(ShaderProgram_FindUniform(s, "absent"), -1);
    EXPECT_EQ(s->builtins[SHADER_MATRICES], ShaderProgram_FindUniform(s, "mv_Matrices"));
    Shader_Clear();
}

// Samplers without a register(sN) take the lowest registers the stage's explicit ones leave
// free, in declaration order; samplers the code never reads take none.
TEST(ShaderCompile, samplers_without_a_register_take_the_free_ones)
{
    const struct {
        const char* declarations;
        const char* read;  // the samplers main reads, one tex2D each
        std::vector<std::pair<const char*, int>> registers;
    } cases[] = {
        {"sampler2D mv_BaseTexture : register(s0); sampler2D pal;", "mv_BaseTexture pal", {{"mv_BaseTexture", 0}, {"pal", 1}}},
        {"sampler2D mv_BaseTexture; sampler2D pal;", "mv_BaseTexture pal", {{"mv_BaseTexture", 0}, {"pal", 1}}},
        {"sampler2D pal; sampler2D mv_BaseTexture : register(s0);", "mv_BaseTexture pal", {{"pal", 1}, {"mv_BaseTexture", 0}}},
        {"sampler2D a; sampler2D b : register(s1); sampler2D c;", "c b a", {{"a", 0}, {"b", 1}, {"c", 2}}},
        {"sampler2D unread; sampler2D b; sampler2D c : register(s0);", "c b", {{"unread", -1}, {"b", 1}, {"c", 0}}},
    };
    for (const auto& c : cases) {
        Shader_Clear();
        std::string body = "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return 0";
        std::istringstream names(c.read);
        for (std::string name; names >> name;) body += " + tex2D(" + name + ", uv)";
        std::string ps = std::string(c.declarations) + "\n" + body + "; }\n";
        CShader* s = AddShader("samplers", kColourVS, ps.c_str());
        ASSERT_FALSE(s->errorText) << c.declarations << ": " << *s->errorText;
        for (const auto& [name, reg] : c.registers) EXPECT_EQ(ShaderProgram_FindSampler(s, name), reg) << c.declarations << ": " << name;
    }
    Shader_Clear();
}

class ShaderRegisters : public NullGraphics {
protected:
    const uint32_t* Register(int stage, int set, int index) { return device->constants[stage][set][index]; }
    static float F(const uint32_t* w, int c)
    {
        float f;
        memcpy(&f, &w[c], 4);
        return f;
    }
    int WritesOf(const char* prefix)
    {
        int n = 0;
        for (const std::string& line : device->log)
            if (line.rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

TEST_F(ShaderRegisters, uploads_follow_the_array_and_matrix_rules)
{
    Shader_Clear();
    CShader* plain = AddShader("plain", kUniformVS, kUniformPS, 0);
    CShader* transposing = AddShader("type1", kUniformVS, kUniformPS, 1);
    ASSERT_FALSE(plain->errorText);
    Shader_Apply(plain);
    EXPECT_EQ(device->program != nullptr, true);

    // 6 values on a float4[3]: two registers, the second padded with zeros.
    const float six[6] = {1, 2, 3, 4, 5, 6};
    device->ClearLog();
    ShaderProgram_SetFloatArray(ShaderProgram_FindUniform(plain, "arr"), 6, six);
    EXPECT_EQ(device->log[0], "SetShaderConstants 0 0 28 2");
    const float r29[4] = {F(Register(0, 0, 29), 0), F(Register(0, 0, 29), 1), F(Register(0, 0, 29), 2),
                          F(Register(0, 0, 29), 3)};
    EXPECT_FLOAT_EQ(r29[0], 5);
    EXPECT_FLOAT_EQ(r29[1], 6);
    EXPECT_FLOAT_EQ(r29[2], 0);
    EXPECT_FLOAT_EQ(r29[3], 0);

    // 20 values: one whole matrix (four registers).
    std::vector<float> twenty(20);
    for (int i = 0; i < 20; ++i) twenty[size_t(i)] = float(i + 1);
    device->ClearLog();
    ShaderProgram_SetMatrices(ShaderProgram_FindUniform(plain, "single"), 20 / 16, twenty.data());
    EXPECT_EQ(device->log[0], "SetShaderConstants 0 0 31 4");
    EXPECT_FLOAT_EQ(F(Register(0, 0, 32), 0), 5.0f);  // untransposed: register 1 holds row 1

    // The cap: two matrices into a single float4x4 write only its four registers.
    std::vector<float> two(32, 7.0f);
    device->ClearLog();
    ShaderProgram_SetMatrices(ShaderProgram_FindUniform(plain, "single"), 2, two.data());
    EXPECT_EQ(device->log[0], "SetShaderConstants 0 0 31 4");

    // A type-1 shader's 3x3 takes its nine values transposed, each register with a zero fourth.
    Shader_Apply(transposing);
    const float nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    device->ClearLog();
    ShaderProgram_SetFloatArray(ShaderProgram_FindUniform(transposing, "m3"), 9, nine);
    EXPECT_EQ(device->log[0], "SetShaderConstants 0 0 22 3");
    const float expect[3][4] = {{1, 4, 7, 0}, {2, 5, 8, 0}, {3, 6, 9, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(F(Register(0, 0, 22 + r), c), expect[r][c]) << r << "," << c;
    // and its 4x4 matrices go up transposed.
    std::vector<float> m(16);
    for (int i = 0; i < 16; ++i) m[size_t(i)] = float(i);
    ShaderProgram_SetMatrices(ShaderProgram_FindUniform(transposing, "single"), 1, m.data());
    EXPECT_FLOAT_EQ(F(Register(0, 0, 31), 1), 4.0f);

    // Setters without a current shader or with a bad index write nothing.
    Shader_Apply(nullptr);
    device->ClearLog();
    EXPECT_FALSE(ShaderProgram_SetFloatArray(0, 6, six));
    EXPECT_EQ(WritesOf("SetShaderConstants"), 0);
    Shader_Clear();
}

// The array setters read every number kind of an array's elements (an int, an int64, a bool
// and a real); anything else uploads 0.
TEST_F(ShaderRegisters, array_uniforms_take_every_number_kind)
{
    Shader_Clear();
    CShader* plain = AddShader("plain", kUniformVS, kUniformPS, 0);
    ASSERT_FALSE(plain->errorText);
    Shader_Apply(plain);
    RValue row = Value_Undefined();
    RValue marked = Value_Real(9);
    marked.kind |= KIND_MARK_LIST;
    const RValue items[] = {Value_Int32(5), Value_Bool(true), Value_Int64(7), Value_Real(2.5), marked, Value_Undefined()};
    for (int i = 0; i < 6; ++i) Value_SetIndexed(row, items[i], Array_PackIndex(0, i));
    BuiltinCaller call;   // the call releases the array
    BuiltinCaller::errors.clear();
    call.Real("shader_set_uniform_f_array", {Value_Real(ShaderProgram_FindUniform(plain, "arr")), row});
    EXPECT_TRUE(BuiltinCaller::errors.empty()) << call.LastError();
    const float expected[8] = {5, 1, 7, 2.5f, 9, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(F(Register(0, 0, 28 + i / 4), i % 4), expected[i]) << i;
    Shader_Apply(nullptr);
    Shader_Clear();
}

TEST_F(ShaderRegisters, built_in_errors_are_reported_and_change_nothing)
{
    Shader_Clear();
    BuiltinCaller call;
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"shader_set", {Value_Real(0)}, "Illegal shader handle"});
    cases.push_back({"shader_set", {Value_Real(0), Value_Real(1)}, "shader_set: Illegal argument count"});
    cases.push_back({"shader_is_compiled", {Value_Real(3)}, "Illegal shader handle"});
    cases.push_back({"shader_get_uniform", {Value_Real(0)}, "shader_get_uniform: Illegal argument count"});
    cases.push_back({"shader_get_sampler_index", {Value_Real(0), Value_Real(1)}, "Illegal argument type"});
    cases.push_back({"shader_set_uniform_f",
                     {Value_Real(0), Value_Real(1), Value_Real(2), Value_Real(3), Value_Real(4), Value_Real(5)},
                     "shader_set_uniform_f: Illegal argument count"});
    cases.push_back({"shader_set_uniform_i", {Value_Real(0)}, "shader_set_uniform_i: Illegal argument count"});
    cases.push_back({"shaders_are_supported", {Value_Real(0)}, "shaders_are_supported: Illegal argument count"});
    cases.push_back({"texture_set_stage", {Value_Real(0)}, "texture_set_stage: Illegal argument count"});
    for (Case& c : cases) {
        BuiltinCaller::errors.clear();
        call.Real(c.name, std::move(c.args));
        ASSERT_EQ(BuiltinCaller::errors.size(), 1u) << c.name;
        EXPECT_NE(BuiltinCaller::errors[0].find(c.error), std::string::npos) << c.name << ": " << BuiltinCaller::errors[0];
    }
    EXPECT_EQ(call.Real("shaders_are_supported", {}), 1.0);
    EXPECT_EQ(call.Real("texture_get_texel_width", {Value_Real(-1)}), 1.0);
}

// A game shader's quad lands on the pixels the built-in programs fill.
using ShaderPixels = GLDeviceTest<64, 48>;

TEST_F(ShaderPixels, game_shader_covers_the_built_in_pixels)
{
    Shader_Clear();
    Draw_SetColour(0x0000FF);
    Draw_Rectangle(10.0f, 7.0f, 30.0f, 21.0f, false);
    GraphicsFlush();
    std::vector<uint8_t> builtin = ReadScreen();
    GR_Clear(0xFF000000, 1.0f, 0, 7);

    CShader* s = AddShader("colour", kColourVS, kColourPS);
    ASSERT_FALSE(s->errorText) << *s->errorText;
    Shader_Apply(s);
    Draw_Rectangle(10.0f, 7.0f, 30.0f, 21.0f, false);
    GraphicsFlush();
    std::vector<uint8_t> shaded = ReadScreen();
    Shader_Apply(nullptr);
    int red = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            EXPECT_EQ(Pixel(shaded, x, y), Pixel(builtin, x, y)) << x << "," << y;
            if (Pixel(builtin, x, y) == 0xFFFF0000u) ++red;
        }
    EXPECT_GT(red, 200);
    Shader_Clear();
}

// The lights and ambient uniforms reach the shader: it writes the ambient colour out.
TEST_F(ShaderPixels, ambient_uniform_reads_back_as_colour)
{
    Shader_Clear();
    const char* ps = "float4 mv_AmbientColour;\nfloat4 main(float4 col : COLOR0) : COLOR0 { return mv_AmbientColour; }\n";
    CShader* s = AddShader("ambient", kColourVS, ps);
    ASSERT_FALSE(s->errorText) << *s->errorText;
    g_Lights.ambient = int32_t(0xFF4080C0u);  // bytes lowest first: C0 (red) 80 (green) 40 (blue) FF
    Shader_Apply(s);
    Draw_Rectangle(0.0f, 0.0f, 63.0f, 47.0f, false);
    GraphicsFlush();
    std::vector<uint8_t> img = ReadScreen();
    Shader_Apply(nullptr);
    g_Lights.ambient = -1;
    EXPECT_EQ(Pixel(img, 20, 20), 0xFFC08040u);
    Shader_Clear();
}

// A pixel input the vertex stage does not write reads as 0, and the pair draws.
TEST_F(ShaderPixels, unwritten_pixel_input_reads_zero)
{
    Shader_Clear();
    CShader* s = AddShader("unwritten", kColourVS,
                           "float4 main(float4 col : COLOR0, float2 uv : TEXCOORD5, float4 c1 : COLOR1) : COLOR0 "
                           "{ return float4(uv + c1.xy, col.b, 1); }");
    ASSERT_FALSE(s->errorText) << *s->errorText;
    Shader_Apply(s);
    Draw_SetColour(0xFF0000);  // blue
    Draw_Rectangle(0.0f, 0.0f, 63.0f, 47.0f, false);
    GraphicsFlush();
    std::vector<uint8_t> img = ReadScreen();
    Shader_Apply(nullptr);
    EXPECT_EQ(Pixel(img, 30, 20), 0xFF0000FFu);
    Shader_Clear();
}

// A short source may declare more constants than the driver holds, read or not: binding it is
// the fatal shader error, raised before the driver spends time and memory on every element.
// Up to the driver's limit the pair draws as ever.
TEST_F(ShaderPixels, constants_past_the_driver_limit_fail_at_bind)
{
    const struct {
        const char* what;
        const char* declaration;
        const char* colour;
        const char* refusal;  // none: the pair draws
    } cases[] = {
        {"a thousand registers", "float4 big[1000];", "big[999] + col", nullptr},
        {"millions never read", "float4 big[1000000];\nfloat4 x;", "x + col",
         "fragment shader declares 1000001 constant registers"},
        {"structures by the million", "struct S { float4 v; };\nS s[1000000];", "s[1].v + col",
         "fragment shader declares 1000000 constant registers"},
    };
    BuiltinCaller call;
    for (const auto& c : cases) {
        Shader_Clear();
        std::string ps =
            std::string(c.declaration) + "\nfloat4 main(float4 col : COLOR0) : COLOR0 { return " + c.colour + "; }\n";
        CShader* s = AddShader(c.what, kColourVS, ps.c_str());
        ASSERT_FALSE(s->errorText) << c.what << ": " << *s->errorText;
        BuiltinCaller::errors.clear();
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        Shader_Apply(s);
        Draw_SetColour(0xFF0000);  // blue
        Draw_Rectangle(0.0f, 0.0f, 63.0f, 47.0f, false);
        GraphicsFlush();
        uint32_t p = Pixel(ReadScreen(), 30, 20);
        Shader_Apply(nullptr);
        if (!c.refusal) {
            EXPECT_TRUE(BuiltinCaller::errors.empty()) << c.what << ": " << BuiltinCaller::errors[0];
            EXPECT_EQ(p, 0xFF0000FFu) << c.what;
            continue;
        }
        ASSERT_EQ(BuiltinCaller::errors.size(), 1u) << c.what;
        EXPECT_NE(BuiltinCaller::errors[0].find(c.refusal), std::string::npos)
            << c.what << ": " << BuiltinCaller::errors[0];
        EXPECT_EQ(s->errorStage, 1) << c.what;
    }
    Shader_Clear();
}

// Uniform values of each kind reach the GL program as Direct3D would read them from its
// registers: each case's pixel shader writes a result as a colour, checked against numpy.
TEST_F(ShaderPixels, uniform_kinds_read_back_as_numpy_expects)
{
    struct Case {
        const char* name;
        const char* declaration;
        const char* colour;          // HLSL expression of the output
        std::vector<float> values;   // written with ShaderProgram_SetFloatArray / SetInts / SetBools
        int setter;                  // 0 float array, 1 ints, 2 bools, 3 matrices
        const char* numpy;           // Python expression of the rgba result over v (the values)
    };
    const Case cases[] = {
        {"float", "float u;", "float4(u, 0, 0, 1)", {0.5f}, 0, "[v[0], 0, 0, 1]"},
        {"float4", "float4 u;", "u", {0.1f, 0.2f, 0.7f, 1.0f}, 0, "v"},
        {"int", "int u;", "float4(u / 255.0, 0, 0, 1)", {77}, 1, "[v[0] / 255, 0, 0, 1]"},
        {"bool", "bool u;", "float4(u ? 1 : 0, 0.25, 0, 1)", {1}, 2, "[1, 0.25, 0, 1]"},
        {"float3x3", "float3x3 u;", "float4(mul(u, float3(0.1, 0.2, 0.3)), 1)",
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}, 0,
         "list(np.array(v).reshape(3, 3).T @ [0.1, 0.2, 0.3]) + [1]"},
        {"row_major float3x3", "row_major float3x3 u;", "float4(mul(u, float3(0.1, 0.2, 0.3)), 1)",
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}, 0,
         "list(np.array(v).reshape(3, 3) @ [0.1, 0.2, 0.3]) + [1]"},
        {"float4x4", "float4x4 u;", "float4(mul(u, float4(0.1, 0.2, 0.3, 0.4)).xyz, 1)",
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 3,
         "list((np.array(v).reshape(4, 4).T @ [0.1, 0.2, 0.3, 0.4])[:3]) + [1]"},
        {"row_major float4x4", "row_major float4x4 u;", "float4(mul(u, float4(0.1, 0.2, 0.3, 0.4)).xyz, 1)",
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 3,
         "list((np.array(v).reshape(4, 4) @ [0.1, 0.2, 0.3, 0.4])[:3]) + [1]"},
        {"array", "float4 u[3];", "u[2]", {0, 0, 0, 0, 0, 0, 0, 0, 0.3f, 0.6f, 0.9f, 1}, 0, "v[8:12]"},
        // A structure takes rows of four values, one register per member.
        {"structure", "struct L { float4 colour; float3 position; float range; }; L u;",
         "float4(u.colour.rgb * u.range, u.position.z)", {0.2f, 0.4f, 0.6f, 1, 0.1f, 0.2f, 1, 0, 0.5f, 0, 0, 0}, 0,
         "[v[0] * v[8], v[1] * v[8], v[2] * v[8], v[6]]"},
        {"structure with int and bool", "struct L { float4 c; int n; bool on; }; L u;",
         "u.on ? u.c * (u.n / 4.0) : float4(1, 0, 1, 1)", {0.2f, 0.4f, 0.8f, 2, 2, 0, 0, 0, 1, 0, 0, 0}, 0,
         "[x * v[4] / 4 for x in v[0:4]]"},
        {"array of structures", "struct L { float4 c; float k; }; L u[2];", "u[1].c * u[1].k",
         {0, 0, 0, 0, 0, 0, 0, 0, 0.3f, 0.6f, 0.9f, 1, 1, 0, 0, 0}, 0, "[x * v[12] for x in v[8:12]]"},
    };
    std::string script = "import numpy as np\n";
    for (const Case& c : cases) {
        script += "v = [";
        for (float f : c.values) script += std::to_string(f) + ",";
        script += "]\nprint(' '.join(str(int(round(min(max(x, 0), 1) * 255))) for x in " + std::string(c.numpy) + "))\n";
    }
    std::istringstream expected(RunPython(script));
    for (const Case& c : cases) {
        int want[4];
        for (int& w : want) expected >> w;
        Shader_Clear();
        std::string ps = std::string(c.declaration) + "\nfloat4 main(float4 col : COLOR0) : COLOR0 { return " + c.colour + "; }\n";
        CShader* s = AddShader(c.name, kColourVS, ps.c_str());
        ASSERT_FALSE(s->errorText) << c.name << ": " << *s->errorText;
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        Shader_Apply(s);
        int u = ShaderProgram_FindUniform(s, "u");
        std::vector<int32_t> ints(c.values.begin(), c.values.end());
        ints.resize(4);
        switch (c.setter) {
        case 0: ShaderProgram_SetFloatArray(u, int(c.values.size()), c.values.data()); break;
        case 1: ShaderProgram_SetInts(u, 1, ints.data()); break;
        case 2: ShaderProgram_SetBools(u, 1, ints.data()); break;
        default: ShaderProgram_SetMatrices(u, 1, c.values.data()); break;
        }
        Draw_Rectangle(0.0f, 0.0f, 63.0f, 47.0f, false);
        GraphicsFlush();
        uint32_t p = Pixel(ReadScreen(), 30, 20);
        Shader_Apply(nullptr);
        const int got[4] = {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255), int(p >> 24)};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1) << c.name << " component " << k;
    }
    Shader_Clear();
}

// HLSL's fmod and % leave a remainder with the dividend's sign, for floats and integers alike
// (Python's math.fmod); GLSL's mod takes the divisor's sign, and its integer % is undefined for
// negative operands. Each case writes its remainder as a colour from values set at run time.
TEST_F(ShaderPixels, remainders_keep_the_sign_of_the_dividend)
{
    const struct {
        const char* expression;  // over float2 u and int2 n
        float u[2];
        int32_t n[2];
        double dividend, divisor;  // what the expression divides
    } cases[] = {
        {"fmod(u.x, u.y)", {-2.5f, 1.5f}, {}, -2.5, 1.5},
        {"fmod(u.x, u.y)", {2.5f, -1.5f}, {}, 2.5, -1.5},
        {"fmod(u.x, u.y)", {2.5f, 1.5f}, {}, 2.5, 1.5},
        {"fmod(u.xx, u.yy).y", {-3.25f, 2.0f}, {}, -3.25, 2.0},
        {"u.x % u.y", {-2.5f, 1.5f}, {}, -2.5, 1.5},
        {"n.x % n.y", {}, {-7, -2}, -7, -2},
        {"(n % int2(-3, -3)).x", {}, {-8, 0}, -8, -3},
    };
    std::string script = "import math\n";
    for (const auto& c : cases)
        script += "print(int(round((math.fmod(" + std::to_string(c.dividend) + ", " + std::to_string(c.divisor) +
                  ") / 8 + 0.5) * 255)))\n";
    std::istringstream expected(RunPython(script));
    for (const auto& c : cases) {
        int want = -1;
        expected >> want;
        Shader_Clear();
        std::string ps = std::string("float2 u; int2 n;\nfloat4 main(float4 col : COLOR0) : COLOR0 { return float4(") +
                         c.expression + " / 8.0 + 0.5, 0, 0, 1); }\n";
        CShader* s = AddShader(c.expression, kColourVS, ps.c_str());
        ASSERT_FALSE(s->errorText) << c.expression << ": " << *s->errorText;
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        Shader_Apply(s);
        ShaderProgram_SetFloats(ShaderProgram_FindUniform(s, "u"), 2, c.u);
        ShaderProgram_SetInts(ShaderProgram_FindUniform(s, "n"), 2, c.n);
        Draw_Rectangle(0.0f, 0.0f, 63.0f, 47.0f, false);
        GraphicsFlush();
        uint32_t p = Pixel(ReadScreen(), 30, 20);
        Shader_Apply(nullptr);
        EXPECT_NEAR(int((p >> 16) & 255), want, 1) << c.expression << " of " << c.u[0] << ", " << c.u[1] << " / "
                                                   << c.n[0] << ", " << c.n[1];
    }
    Shader_Clear();
}


}  // namespace
