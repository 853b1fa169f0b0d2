// Script vertex buffers: a million vertices (position, colour, texture coordinate) through the
// unchecked writers beside a memcpy of the same bytes, and a frozen buffer's submit beside a raw
// GL draw of the same vertex buffer on the same context.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "platform/gl_context.h"
#include "support/builtin_calls.h"
#include "support/offscreen_device.h"
#include "support/raw_gl_program.h"
#include "support/ratio_reporter.h"

namespace {

// Measures two stages in the life of a script vertex buffer, filling it and drawing it once
// frozen, each against a plain counterpart. WriteVertices fills the buffer for both stages, using
// the one layout that Format makes. The draw pair shares an offscreen context, whose creation also
// starts the engine's device, and both of its benchmarks skip when there is none. main prints a
// ratio for each pair.
constexpr int kVertices = 1000000;
constexpr int kSize = 256;

BuiltinFn Builtin(const char* name) { return Bench_Builtin(name); }
double Call(const char* name, std::vector<RValue> args) { return Bench_Call(name, std::move(args)); }

int Format()
{
    // Built on the first call and reused, so refilling a buffer does not add another format. The
    // order of the add calls is the order in which WriteVertices writes each vertex.
    static int id = [] {
        Call("vertex_format_begin", {});
        Call("vertex_format_add_position", {});
        Call("vertex_format_add_colour", {});
        Call("vertex_format_add_textcoord", {});
        return int(Call("vertex_format_end", {}));
    }();
    return id;
}

// Writes n vertices with the fast writers into buffer b.
void WriteVertices(int b, int n)
{
    // Looked up once, so the loop below calls through pointers and pays for no name lookup per
    // vertex.
    static BuiltinFn position = Builtin("vertex_position"), colour = Builtin("vertex_colour"),
                     texcoord = Builtin("vertex_texcoord");
    RValue result = Value_Real(0);
    RValue args[4] = {Value_Real(b), Value_Real(0), Value_Real(0), Value_Real(1)};
    Call("vertex_begin", {Value_Real(b), Value_Real(Format())});
    // Vertex 300 gets position (44, 1); BM_RawVboDraw repeats this position pattern for its own
    // buffer.
    for (int i = 0; i < n; ++i) {
        args[1].real = double(i % 256);
        args[2].real = double((i / 256) % 256);
        position(result, nullptr, nullptr, 3, args);
        args[1].real = double(i & 0xFFFFFF);
        args[2].real = 1.0;
        colour(result, nullptr, nullptr, 3, args);
        args[1].real = 0.5;
        args[2].real = 0.25;
        texcoord(result, nullptr, nullptr, 3, args);
    }
    Call("vertex_end", {Value_Real(b)});
}

void BM_UncheckedWriters(benchmark::State& state)
{
    // The setting is not tied to a buffer, so BM_FrozenSubmit sets it too and neither depends on
    // which ran first.
    VertexBuffer_SetCheckedWriters(false);
    // 20 bytes a vertex: 8 of position, 4 of colour, 8 of texture coordinate.
    int b = int(Call("vertex_create_buffer_ext", {Value_Real(kVertices * 20.0)}));
    for (auto _ : state) WriteVertices(b, kVertices);
    Call("vertex_delete_buffer", {Value_Real(b)});
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_UncheckedWriters)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state)
{
    std::vector<uint8_t> from(size_t(kVertices) * 20, 7), to(from.size());
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

platform::GLContext* Context() { return Bench_OffscreenDevice(kSize); }

constexpr int kDrawVertices = 60000;

void BM_FrozenSubmit(benchmark::State& state)
{
    if (!Context()) return state.SkipWithError("no GL context");
    VertexBuffer_SetCheckedWriters(true);
    int b = int(Call("vertex_create_buffer", {}));
    WriteVertices(b, kDrawVertices);
    Call("vertex_freeze", {Value_Real(b)});
    for (auto _ : state) {
        Start_Frame();
        Call("vertex_submit", {Value_Real(b), Value_Real(4), Value_Real(-1)});
        GraphicsFlush();
        // Waits until GL has carried out the drawing, so that the time covers more than queueing
        // it; the raw loop ends its pass the same way.
        glFinish();
        End_Frame(false);
    }
    Call("vertex_delete_buffer", {Value_Real(b)});
    state.SetItemsProcessed(state.iterations() * kDrawVertices);
}
BENCHMARK(BM_FrozenSubmit)->Unit(benchmark::kMicrosecond);

void BM_RawVboDraw(benchmark::State& state)
{
    if (!Context()) return state.SkipWithError("no GL context");
    // Maps positions to clip space: 0 gives -1, 128 gives 0. Locations 0 and 2 must match the
    // attribute calls below.
    const char* vs = "#version 330 core\nlayout(location=0) in vec2 p; layout(location=2) in vec4 c; out vec4 v;\n"
                     "void main() { v = c; gl_Position = vec4(p / 128.0 - 1.0, 0.0, 1.0); }\n";
    const char* fs = "#version 330 core\nin vec4 v; out vec4 o; void main() { o = v; }\n";
    GLuint program = Bench_RawProgram(vs, fs);
    std::vector<uint8_t> bytes(size_t(kDrawVertices) * 20);
    for (int i = 0; i < kDrawVertices; ++i) {
        float xy[2] = {float(i % 256), float((i / 256) % 256)};
        // i stays under 60,000, so it never reaches the alpha byte: vertex 300 is 0xFF00012C.
        uint32_t c = 0xFF000000u | uint32_t(i);
        memcpy(&bytes[size_t(i) * 20], xy, 8);
        memcpy(&bytes[size_t(i) * 20 + 8], &c, 4);
    }
    GLuint vao, vbo;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
    for (auto _ : state) {
        // State is set again on every pass, so the baseline includes the binding and attribute
        // set-up and does not rely on what earlier drawing left bound.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kSize, kSize);
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 20, nullptr);
        glEnableVertexAttribArray(2);
        // GL_BGRA reads the little-endian bytes 2C 01 00 FF of 0xFF00012C as blue, green, red,
        // alpha; GL accepts it only with normalised values. The offset 8 skips x and y.
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 20, reinterpret_cast<const void*>(8));
        glDrawArrays(GL_TRIANGLES, 0, kDrawVertices);
        glFinish();
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    state.SetItemsProcessed(state.iterations() * kDrawVertices);
}
BENCHMARK(BM_RawVboDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_UncheckedWriters", "BM_MemcpySameBytes"}, {"BM_FrozenSubmit", "BM_RawVboDraw"}});
}
