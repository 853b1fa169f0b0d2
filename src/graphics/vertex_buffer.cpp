#include "graphics/vertex_buffer.h"
#include "core/memory.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/vertex_format.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<VertexBuffer*> s_buffers;

void SetFormatRef(VertexFormat*& slot, VertexFormat* format)
{
    VertexFormat_AddRef(format);
    VertexFormat_Release(slot);
    slot = format;
}

}  // namespace

VertexBuffer* VertexBuffer_Get(int64_t index)
{
    return index >= 0 && index < int64_t(s_buffers.size()) ? s_buffers[size_t(index)] : nullptr;
}

int VertexBuffer_Create(uint32_t capacity)
{
    size_t slot = 0;
    while (slot < s_buffers.size() && s_buffers[slot]) ++slot;
    if (slot == s_buffers.size()) s_buffers.resize(s_buffers.empty() ? 32 : s_buffers.size() * 2, nullptr);
    auto* b = new VertexBuffer;
    b->capacity = capacity;
    b->data = static_cast<uint8_t*>(MemAlloc(std::max<uint32_t>(capacity, 1), __FILE__, __LINE__, true));
    s_buffers[slot] = b;
    return int(slot);
}

int32_t VertexBuffer_HeldVertices(const VertexBuffer* b)
{
    int64_t stride = b->format ? b->format->stride : 0;
    if (stride <= 0) return 0;
    return int32_t(std::min<int64_t>(b->vertexCount, b->bytesWritten / stride));
}

bool VertexBuffer_Freeze(VertexBuffer* b)
{
    // Without a device there is nothing to freeze into: the buffer stays as it is and usable.
    if (!b || !b->format || !GR_Device()) return false;
    // The device buffer takes its stride and layout from the format id: an id deleted since
    // vertex_end names another layout or none, and the buffer stays unfrozen.
    if (VertexFormat_Get(b->format->id) != b->format) return false;
    auto* device = new VertexBatchBuffer;
    device->Create(uint32_t(b->format->id), uint32_t(std::max(VertexBuffer_HeldVertices(b), 1)), 0);
    if (!device->buffer) {
        device->Release();
        delete device;
        return false;
    }
    device->Upload(b->data, b->bytesWritten);
    device->used = 0;
    b->deviceBuffer = device;
    b->frozen = true;
    MemFree(b->data);
    b->data = nullptr;
    return true;
}

static void DeleteBuffer(VertexBuffer* b)
{
    if (b->data) MemFree(b->data);
    if (b->deviceBuffer) {
        b->deviceBuffer->Release();
        delete b->deviceBuffer;
    }
    VertexFormat_Release(b->buildingFormat);
    VertexFormat_Release(b->format);
    delete b;
}

bool VertexBuffer_Delete(int64_t index)
{
    VertexBuffer* b = VertexBuffer_Get(index);
    if (!b) return false;
    GraphicsFlush();
    DeleteBuffer(b);
    s_buffers[size_t(index)] = nullptr;
    return true;
}

void VertexBuffer_DeleteAll()
{
    GraphicsFlush();
    for (VertexBuffer*& b : s_buffers)
        if (b) {
            DeleteBuffer(b);
            b = nullptr;
        }
    s_buffers.clear();
}

void VertexBuffer_ReleaseDeviceBuffers()
{
    for (VertexBuffer* b : s_buffers)
        if (b && b->deviceBuffer) b->deviceBuffer->Release();
}

bool VertexBuffer_View(int32_t index, VertexBufferView* out)
{
    VertexBuffer* b = VertexBuffer_Get(index);
    if (!b) return false;
    out->frozen = b->frozen;
    out->bytesPerVertex = b->format ? b->format->stride : 0;
    // Only vertices the block holds: a buffer begun again with another format (or written by the
    // unchecked writers with elements that do not match it) counts vertices of another size.
    out->vertexCount = out->bytesPerVertex > 0 ? VertexBuffer_HeldVertices(b) : b->vertexCount;
    out->data = b->data;
    return true;
}

// Used by the built-ins in vertex_builtins.cpp.
void VertexBuffer_Begin(VertexBuffer* b, VertexFormat* f)
{
    b->bytesWritten = 0;
    b->elementMask = 0;
    b->elementsInVertex = 0;
    b->vertexCount = 0;
    SetFormatRef(b->buildingFormat, f);
    b->elementsPerVertex = int32_t(f->elements.size());
}

void VertexBuffer_End(VertexBuffer* b)
{
    SetFormatRef(b->format, b->buildingFormat);
    SetFormatRef(b->buildingFormat, nullptr);
}

void VertexBuffer_SetFormat(VertexBuffer* b, VertexFormat* f) { SetFormatRef(b->format, f); }

// Grows the block until `needed` bytes fit: capacity + capacity / 2 + stride at each step,
// never wrapping past 32 bits.
bool VertexBuffer_Reserve(VertexBuffer* b, uint64_t needed, uint32_t stride)
{
    if (needed <= b->capacity) return true;
    if (needed > 0xFFFFFFFFull) return false;
    uint64_t capacity = b->capacity;
    while (capacity < needed) capacity = std::min<uint64_t>(capacity + capacity / 2 + std::max(stride, 1u), 0xFFFFFFFFull);
    void* p = MemRealloc(b->data, size_t(capacity), __FILE__, __LINE__);
    if (!p) return false;
    b->data = static_cast<uint8_t*>(p);
    memset(b->data + b->capacity, 0, size_t(capacity - b->capacity));
    b->capacity = uint32_t(capacity);
    return true;
}
