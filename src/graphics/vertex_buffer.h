// Script vertex buffers: vertices written element by element against a vertex format, then
// submitted as primitives (or frozen into a device buffer and drawn from there).
#pragma once
#include <cstdint>

struct VertexFormat;
struct VertexBatchBuffer;

struct VertexBuffer {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t bytesWritten = 0;
    int32_t elementsInVertex = 0;
    int32_t elementsPerVertex = 0;
    uint32_t elementMask = 0;
    int32_t vertexCount = 0;
    bool frozen = false;
    VertexFormat* buildingFormat = nullptr;  // both hold a reference
    VertexFormat* format = nullptr;
    VertexBatchBuffer* deviceBuffer = nullptr;
};

VertexBuffer* VertexBuffer_Get(int64_t index);
// The whole vertices of its format the block holds (at most the count written), frozen or not.
int32_t VertexBuffer_HeldVertices(const VertexBuffer* buffer);
// A new buffer with a zero-filled block of that many bytes; its index.
int VertexBuffer_Create(uint32_t capacity);
bool VertexBuffer_Freeze(VertexBuffer* buffer);
bool VertexBuffer_Delete(int64_t index);
void VertexBuffer_DeleteAll();
// Graphics shutdown: the device buffers of frozen vertex buffers are released.
void VertexBuffer_ReleaseDeviceBuffers();
// The release-mode switch: checked (true) or unchecked writers in the built-in table.
void VertexBuffer_SetCheckedWriters(bool checked);
void VertexBuffer_RegisterBuiltins();

// What the buffer_* conversions read of a vertex buffer.
struct VertexBufferView {
    bool frozen;
    int64_t vertexCount;
    int64_t bytesPerVertex;
    const uint8_t* data;
};
bool VertexBuffer_View(int32_t index, VertexBufferView* out);
