// A 10,000-triangle model drawn through its recorder's static buffer, beside the same triangles
// re-issued through d3d_primitive_* every frame and a raw GL VBO draw of the same vertices on
// the same context.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <cmath>
#include <vector>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "graphics/batch.h"
#include "graphics/d3d_primitive.h"
#include "graphics/display.h"
#include "platform/gl_context.h"
#include "support/builtin_calls.h"
#include "support/offscreen_device.h"
#include "support/raw_gl_program.h"
#include "support/ratio_reporter.h"

namespace {

// Compares three ways to draw one fixed set of triangles: recorded once into a model, issued again
// vertex by vertex in each frame, and kept in a plain GL buffer. Corner defines the geometry for
// all three, and IssueTriangles feeds it to the vertex built-in of either engine path. Recording
// and the GL upload happen before the timed loops, while the reissued path pays for its vertex
// calls inside the loop. Each iteration waits for the GPU, and main pairs the recorder's result
// with each of the other two.
constexpr int kTriangles = 10000;
constexpr int kSize = 256;

BuiltinFn Builtin(const char* name) { return Bench_Builtin(name); }
double Call(const char* name, std::vector<RValue> args) { return Bench_Call(name, std::move(args)); }

// The corners of triangle t, spread over the target.
void Corner(int t, int k, float* x, float* y)
{
    // Both products are whole numbers and the division drops its remainder: triangle 100 gives 700
    // % 256 = 188 and 1300 / 7 = 185, so its corners are (188, 185), (194, 185) and (188, 191).
    // Triangles near the right or bottom edge can reach slightly past the target.
    float cx = float((t * 7) % kSize), cy = float((t * 13 / 7) % kSize);
    *x = cx + (k == 1 ? 6.0f : 0.0f);
    *y = cy + (k == 2 ? 6.0f : 0.0f);
}

// Calls a vertex built-in with ([model,] x, y, z, colour, alpha) for every corner (model < 0:
// no model argument).
void IssueTriangles(const char* vertexCall, int model)
{
    // The function is looked up once and called directly, since going through Call would build an
    // argument vector for each of the 30,000 vertices.
    BuiltinFn vertex = Builtin(vertexCall);
    RValue result = Value_Real(0);
    RValue all[6] = {Value_Real(model), Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(0xFF8040),
                     Value_Real(1)};
    // Without a model the arguments start one slot later, so x is the first of five. The loop can
    // still write x and y to all[1] and all[2] in both cases, because args points into the same
    // array.
    RValue* args = model >= 0 ? all : all + 1;
    int argc = model >= 0 ? 6 : 5;
    for (int t = 0; t < kTriangles; ++t)
        for (int k = 0; k < 3; ++k) {
            float x, y;
            Corner(t, k, &x, &y);
            all[1].real = x;
            all[2].real = y;
            vertex(result, nullptr, nullptr, argc, args);
        }
}

platform::GLContext* Context() { return Bench_OffscreenDevice(kSize); }

void BM_ModelRecorderDraw(benchmark::State& state)
{
    // The context has to exist before the model is created and drawn.
    if (!Context()) return state.SkipWithError("no GL context");
    int m = int(Call("d3d_model_create", {}));
    Call("d3d_model_primitive_begin", {Value_Real(m), Value_Real(4)});
    // Recording happens once, outside the loop, so only drawing the finished model is timed.
    IssueTriangles("d3d_model_vertex_colour", m);
    Call("d3d_model_primitive_end", {Value_Real(m)});
    for (auto _ : state) {
        Start_Frame();
        // The zero offsets leave the model where it was recorded, and -1 stands for no texture.
        Call("d3d_model_draw", {Value_Real(m), Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(-1)});
        // Pending batch work has to be submitted first, or glFinish would not wait for it.
        GraphicsFlush();
        glFinish();
        End_Frame(false);
    }
    Call("d3d_model_destroy", {Value_Real(m)});
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_ModelRecorderDraw)->Unit(benchmark::kMicrosecond);

void BM_ReissuedPrimitives(benchmark::State& state)
{
    if (!Context()) return state.SkipWithError("no GL context");
    for (auto _ : state) {
        Start_Frame();
        Call("d3d_primitive_begin", {Value_Real(4)});
        // All 30,000 vertex calls are made again in each frame, and their cost is what sets this
        // benchmark apart from the recorder.
        IssueTriangles("d3d_vertex_colour", -1);
        Call("d3d_primitive_end", {});
        GraphicsFlush();
        glFinish();
        End_Frame(false);
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_ReissuedPrimitives)->Unit(benchmark::kMicrosecond);

void BM_RawVboDraw(benchmark::State& state)
{
    if (!Context()) return state.SkipWithError("no GL context");
    // Dividing by 128 and subtracting 1 takes pixels 0 to 256 to clip space -1 to 1, so x = 64
    // lands at -0.5. The 128 is half of kSize and must change with it.
    const char* vs = "#version 330 core\nlayout(location=0) in vec3 p; layout(location=2) in vec4 c; out vec4 v;\n"
                     "void main() { v = c; gl_Position = vec4(p.xy / 128.0 - 1.0, 0.0, 1.0); }\n";
    const char* fs = "#version 330 core\nin vec4 v; out vec4 o; void main() { o = v; }\n";
    GLuint program = Bench_RawProgram(vs, fs);
    std::vector<VertexPosNormalColourTex> vertices;
    for (int t = 0; t < kTriangles; ++t)
        for (int k = 0; k < 3; ++k) {
            float x, y;
            Corner(t, k, &x, &y);
            // 0xFF4080FF holds the bytes of the 0xFF8040 used in IssueTriangles in reverse order,
            // below a full alpha byte.
            vertices.push_back({x, y, 0, 0, 0, 0, 0xFF4080FFu, 0, 0});
        }
    GLuint vao, vbo;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Uploaded once before the loop, like the recorded model, so the loop measures state setup and
    // drawing.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(vertices[0])), vertices.data(), GL_STATIC_DRAW);
    for (auto _ : state) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kSize, kSize);
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnableVertexAttribArray(0);
        // A vertex takes 36 bytes: position 12, normal 12, colour 4 and texture coordinates 8. The
        // shader reads only the position and the colour.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 36, nullptr);
        glEnableVertexAttribArray(2);
        // The colour comes after position and normal, at byte 24.
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 36, reinterpret_cast<const void*>(24));
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
        glFinish();
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_RawVboDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The recorder is listed twice, so it is set against both the raw buffer and the reissued
    // triangles.
    return Bench_RunWithRatios(argc, argv,
                               {{"BM_ModelRecorderDraw", "BM_RawVboDraw"}, {"BM_ModelRecorderDraw", "BM_ReissuedPrimitives"}});
}
