// Quads per second through the vertex batch (appended, flushed, drawn by the GL device) beside
// a raw GL baseline that uploads the same vertices in one buffer and draws them in one call, on
// the same context.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/matrix_slots.h"
#include "platform/gl_context.h"
#include "support/offscreen_device.h"
#include "support/raw_gl_program.h"

namespace {

// Draws the same pattern of small coloured quads in three ways on one offscreen context: through
// the batch, through the batch with a texture change at each quad, and with plain GL calls.
// WriteQuad supplies positions and colours to all three, so the differences come from the
// submission path. Each benchmark gives up before its loop if there is no context, and each
// iteration ends with glFinish so that the time includes the drawing and not just the queueing.
constexpr int kSize = 256;

platform::GLContext* Context() { return Bench_OffscreenDevice(kSize); }

void WriteQuad(BatchVertexColour* v, int i)
{
    // Positions step one pixel at a time through a 200 by 200 grid, so an 8 pixel quad reaches 207
    // at most and stays inside the 256 pixel target. Quad 1000 starts at (0, 5), and the pattern
    // repeats after 40,000 quads.
    float x = float(i % 200), y = float((i / 200) % 200);
    // The unsigned product wraps, and its upper 24 bits become the colour under a full alpha byte.
    uint32_t c = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    v[0] = {x, y, 0, c};
    v[1] = {x + 8, y, 0, c};
    v[2] = {x + 8, y + 8, 0, c};
    v[3] = {x + 8, y + 8, 0, c};
    v[4] = {x, y + 8, 0, c};
    v[5] = {x, y, 0, c};
}

void BM_BatchQuads(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context");
        return;
    }
    const int quads = int(state.range(0));
    for (auto _ : state) {
        Start_Frame();
        // WriteQuad fills exactly the 6 vertices of 16 bytes requested here; a change to either
        // number must be matched there.
        for (int i = 0; i < quads; ++i)
            WriteQuad(static_cast<BatchVertexColour*>(Batch_AllocVerts(4, nullptr, 16, 6)), i);
        End_Frame(false);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * quads);
}
BENCHMARK(BM_BatchQuads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Every quad alternates between two textures: one draw call per quad, the device's per-draw cost.
void BM_BatchTextureSwitches(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context");
        return;
    }
    const uint8_t white[4] = {255, 255, 255, 255};
    D3DTexture* textures[2] = {D3DTexture_CreateFromPixels(white, 1, 1, nullptr),
                               D3DTexture_CreateFromPixels(white, 1, 1, nullptr)};
    const int quads = int(state.range(0));
    for (auto _ : state) {
        Start_Frame();
        for (int i = 0; i < quads; ++i) {
            // The lowest bit of i picks the texture, so no two neighbouring quads can share one.
            // The vertex is 24 bytes here because it also carries texture coordinates.
            auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(4, textures[i & 1], 24, 6));
            BatchVertexColour c[6];
            WriteQuad(c, i);
            // WriteQuad knows only the 16 byte layout, so its vertices are copied across with
            // coordinates 0, 0, which suit a texture of one pixel.
            for (int k = 0; k < 6; ++k) v[k] = {c[k].x, c[k].y, c[k].z, c[k].colour, 0, 0};
        }
        End_Frame(false);
        glFinish();
    }
    D3DTexture_Free(textures[0]);
    D3DTexture_Free(textures[1]);
    state.SetItemsProcessed(state.iterations() * quads);
}
BENCHMARK(BM_BatchTextureSwitches)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_RawGLQuads(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context");
        return;
    }
    const int quads = int(state.range(0));
    const char* vs = "#version 330 core\nlayout(location=0) in vec3 p; layout(location=2) in vec4 c; out vec4 v;\n"
                     "uniform mat4 m; void main() { v = c; gl_Position = m * vec4(p, 1.0); }\n";
    const char* fs = "#version 330 core\nin vec4 v; out vec4 o; void main() { o = v; }\n";
    GLuint program = Bench_RawProgram(vs, fs);
    GLuint vao, vbo;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    std::vector<BatchVertexColour> vertices(size_t(quads) * 6);
    // Stored by columns, this maps pixels to clip space with y pointing down: x = 64 becomes 64 *
    // 2 / 256 - 1 = -0.5, and y = 0 becomes 1, the top edge.
    const float ortho[16] = {2.0f / kSize, 0, 0, 0, 0, -2.0f / kSize, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    for (auto _ : state) {
        // The vertices are rewritten in every iteration, so the baseline also pays for generating
        // them.
        for (int i = 0; i < quads; ++i) WriteQuad(&vertices[size_t(i) * 6], i);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kSize, kSize);
        glUseProgram(program);
        glUniformMatrix4fv(glGetUniformLocation(program, "m"), 1, GL_FALSE, ortho);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(BatchVertexColour)), vertices.data(),
                     GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
        glEnableVertexAttribArray(2);
        // GL_BGRA matches a 0xAARRGGBB value as it lies in little-endian memory, and GL requires
        // the normalised flag with it. The colour follows three floats, hence offset 12.
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<const void*>(12));
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
        glFinish();
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    state.SetItemsProcessed(state.iterations() * quads);
}
BENCHMARK(BM_RawGLQuads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
