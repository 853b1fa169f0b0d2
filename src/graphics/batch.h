// The vertex batch: every 2-D and 3-D vertex the engine draws goes through here. Consecutive
// requests with the same primitive type, texture and vertex format, and no state change in
// between, are drawn with one draw call.
//
// Use from drawing code:
//     auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, texture, 24, 6));
//     ... write exactly 6 vertices (or Batch_GiveBack the ones not written) ...
// The pointer is valid until the next Batch_AllocVerts, GraphicsFlush or anything that flushes
// (matrix, viewport, render target, clear, texture set-up, screen read, frame end).
// Requests must not exceed Batch_MaxVertices(). Strips and fans always end their batch.
#pragma once
#include <cstdint>

namespace gfx { class VertexBuffer; class VertexDeclaration; }
class D3DTexture;

// The standard 2-D vertex (format 0x142): 24 bytes.
struct BatchVertex {
    float x, y, z;
    uint32_t colour;  // ARGB: alpha in bits 24..31, red 16..23, green 8..15, blue 0..7
    float u, v;
};
// Position and colour only (format 0x42): 16 bytes.
struct BatchVertexColour {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(BatchVertex) == 24 && sizeof(BatchVertexColour) == 16);

// One device vertex buffer and its bookkeeping.
struct VertexBatchBuffer {
    enum Flags : uint32_t { LOCKED = 1, DYNAMIC = 2, USED_THIS_FRAME = 4, BYTE_ADDRESSED = 8 };
    VertexBatchBuffer* prev = nullptr;
    VertexBatchBuffer* next = nullptr;
    uint32_t flags = 0;
    gfx::VertexBuffer* buffer = nullptr;
    // A script vertex format's layout, held for the buffer's life: the format's id may be
    // deleted and given to another format while this buffer still draws.
    gfx::VertexDeclaration* declaration = nullptr;
    uint32_t format = 0, stride = 0;
    uint32_t lockStart = 0, used = 0, capacity = 0;  // vertices, or bytes when byte-addressed
    uint8_t* locked = nullptr;
    uint64_t frameStamp = 0;

    // size: bytes with option BYTE_ADDRESSED, else vertices. Always 1.
    int Create(uint32_t formatCode, uint32_t size, uint32_t options);
    void Lock();
    void Unlock();
    void Upload(const void* data, uint32_t bytes);
    void Release();
    bool IsValid() const { return true; }
};

enum BatchMethod : int { BATCH_SINGLE = 0, BATCH_POOL = 1, BATCH_NOBUFFER = 2 };

struct BatchStats {
    int buffersCreated = 0;
    int64_t bufferBytes = 0;
    int drawCalls = 0;
};

// Method flags: no-buffer wins, then single, else pool. Defaults: single.
extern bool g_BatchSingleBuffer, g_BatchNoBuffer;
// A game shader is set on the device (its batches keep textured and untextured apart).
extern bool g_BatchProgramSet;
extern BatchStats g_BatchStats;
extern uint64_t g_BatchFrame;

// format: a vertex size (16, 24, 36), a flexible-vertex-format code, or an engine vertex format
// id (bit 0x1000000). texture may be null (no texture: the vertex colour is drawn).
void* Batch_AllocVerts(int primitive, D3DTexture* texture, uint32_t format, int count);
void GraphicsFlush();
void Batch_EndFrame();
void Batch_GiveBack(int count);
constexpr int Batch_MaxVertices() { return 65536; }
void Batch_DrawBuffer(int primitive, int count, D3DTexture* texture, VertexBatchBuffer* buffer);
// Draws count vertices of the caller's memory at once with the given layout, outside the batch:
// for vertices whose layout no format id names any more.
void Batch_DrawVertices(int primitive, int count, D3DTexture* texture, gfx::VertexDeclaration* layout,
                        const void* vertices, uint32_t stride);
void Batch_FreeAll();
// display_set_windows_vertex_buffer_method / display_get_windows_vertex_buffer_method.
void Batch_SetMethod(int method);
int Batch_GetMethod();
// Drops the texture from the batch key when it is being released (no draw is made with it).
void Batch_ForgetTexture(D3DTexture* texture);

uint32_t Batch_FormatFromSize(uint32_t format);
uint32_t Batch_VertexStride(uint32_t format);
int Batch_PrimitiveCount(int primitive, int vertices);
// Engine colour (0x00BBGGRR) and alpha 0..1 to the device's ARGB word.
uint32_t Colour_ToARGBF(uint32_t colour, float alpha);

// Engine vertex formats (ids with bit 0x1000000) come from the vertex-format table; an id with
// no format has stride 0 and no layout.
uint32_t VertexFormat_Stride(uint32_t id);
