#include "graphics/batch.h"
#include "net/profiler.h"
#include "core/memory.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/render_state.h"
#include "graphics/vertex_format.h"
#include "script/errors.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

bool g_BatchSingleBuffer = true, g_BatchNoBuffer = false;
bool g_BatchProgramSet = false;
BatchStats g_BatchStats;
uint64_t g_BatchFrame = 10;

namespace {

constexpr uint32_t kInitialBlockBytes = 294912;
constexpr uint32_t kEngineFormatBit = 0x1000000;

// After a flush the key's texture is this marker, which matches no texture (null included).
char s_textureMarker;
D3DTexture* const kNoTextureKey = reinterpret_cast<D3DTexture*>(&s_textureMarker);

struct BatchState {
    int primitive = -1;
    D3DTexture* texture = kNoTextureKey;
    uint32_t format = 0;      // as the caller gave it
    uint32_t formatCode = 0;  // flexible-vertex-format code
    uint32_t stride = 0;
    bool noAppend = true;
    VertexBatchBuffer* current = nullptr;
    uint8_t* memory = nullptr;
    uint8_t* block = nullptr;
    uint32_t blockBytes = kInitialBlockBytes;
    uint32_t blockUsed = 0;  // vertices
    VertexBatchBuffer* single = nullptr;
    uint32_t singleBytes = kInitialBlockBytes;
    VertexBatchBuffer* poolHead = nullptr;
    VertexBatchBuffer* poolTail = nullptr;
    uint32_t minPoolCapacity = 16384;
    // The first vertex of the untextured run at the batch's end whose u and v are not yet marked
    // (null when there is none). A run is marked once it is complete and the batch is textured.
    uint8_t* plainFrom = nullptr;
};
BatchState s_batch;
std::vector<uint8_t> s_scratch;

bool UsesNoBuffer() { return g_BatchNoBuffer || !GR_Device(); }

bool IsTexture(const D3DTexture* t) { return t && t != kNoTextureKey; }

// Where the next vertex of the open batch goes.
uint8_t* BatchEnd()
{
    const BatchState& s = s_batch;
    if (UsesNoBuffer()) return s.block ? s.block + size_t(s.stride) * s.blockUsed : nullptr;
    const VertexBatchBuffer* b = s.current;
    if (!b || !s.memory) return nullptr;
    if (b->flags & VertexBatchBuffer::BYTE_ADDRESSED) return s.memory + (b->used - b->lockStart);
    return s.memory + size_t(s.stride) * (b->used - b->lockStart);
}

// Untextured requests of the standard 2-D vertex can share a batch with textured ones when the
// device draws marked vertices without the texture and no game shader draws the batch: a shape
// between two sprites or texts then costs no flush. Pixels are those of a batch of their own.
bool PlainCanShare(uint32_t format)
{
    return g_GR.caps.plainVertexMark && !g_BatchProgramSet && Batch_FormatFromSize(format) == 0x142;
}

// Marks the untextured run at the batch's end so the textured draw gives its vertex colour.
void MarkPlainRun()
{
    BatchState& s = s_batch;
    uint8_t* end = BatchEnd();
    if (s.plainFrom && end && s.stride == sizeof(BatchVertex))
        for (uint8_t* p = s.plainFrom; p + sizeof(BatchVertex) <= end; p += sizeof(BatchVertex)) {
            auto* v = reinterpret_cast<BatchVertex*>(p);
            memcpy(&v->u, &gfx::kPlainVertexMark, 4);
            memcpy(&v->v, &gfx::kPlainVertexMark, 4);
        }
    s.plainFrom = nullptr;
}

void PoolAppend(VertexBatchBuffer* b)
{
    b->prev = s_batch.poolTail;
    b->next = nullptr;
    if (s_batch.poolTail) s_batch.poolTail->next = b; else s_batch.poolHead = b;
    s_batch.poolTail = b;
}

void PoolRemove(VertexBatchBuffer* b)
{
    if (b->prev) b->prev->next = b->next; else s_batch.poolHead = b->next;
    if (b->next) b->next->prev = b->prev; else s_batch.poolTail = b->prev;
    b->prev = b->next = nullptr;
}

// Creates the device buffer: dynamic in system memory, else write-only in the default pool.
void CreateDeviceBuffer(VertexBatchBuffer* b, uint32_t bytes, bool dynamic, uint32_t pool)
{
    gfx::Device* d = GR_Device();
    uint32_t fvf = (b->format & kEngineFormatBit) ? 0 : b->format;
    if (d && dynamic && gfx::Succeeded(d->CreateVertexBuffer(bytes, gfx::USAGE_DYNAMIC, fvf, gfx::POOL_SYSTEMMEM, &b->buffer))) {
        b->flags |= VertexBatchBuffer::DYNAMIC;
    } else if (!d || !gfx::Succeeded(d->CreateVertexBuffer(bytes, gfx::USAGE_WRITEONLY, fvf, pool, &b->buffer))) {
        b->buffer = nullptr;
        Error_Runtime("Fatal Error: Can not create vertex buffer of size %d bytes\n%d vertex buffers allocated with total "
                      "size of %d KB\n",
                      int(bytes), g_BatchStats.buffersCreated, int(g_BatchStats.bufferBytes / 1024));
        return;
    }
    ++g_BatchStats.buffersCreated;
    g_BatchStats.bufferBytes += bytes;
}

VertexBatchBuffer* PoolCreate(uint32_t formatCode, uint32_t count)
{
    auto* b = new VertexBatchBuffer;
    b->format = formatCode;
    b->stride = Batch_VertexStride(formatCode);
    b->capacity = std::max(count, s_batch.minPoolCapacity);
    CreateDeviceBuffer(b, b->capacity * b->stride, true, gfx::POOL_DEFAULT);
    b->frameStamp = g_BatchFrame - 7;
    PoolAppend(b);
    return b;
}

// A resting buffer of the format with room: used at least five frames ago.
VertexBatchBuffer* BatchPool_Find(uint32_t count, uint32_t formatCode)
{
    for (VertexBatchBuffer* b = s_batch.poolHead; b; b = b->next)
        if (b != s_batch.single && !(b->flags & VertexBatchBuffer::BYTE_ADDRESSED) && b->format == formatCode &&
            b->capacity - b->used >= count && b->frameStamp + 4 < g_BatchFrame)
            return b;
    return PoolCreate(formatCode, count);
}

void SetFormat(gfx::Device* d, uint32_t code, gfx::VertexDeclaration* held = nullptr)
{
    if (code & kEngineFormatBit) {
        d->SetFVF(0);
        d->SetVertexDeclaration(held ? held : VertexFormat_Declaration(code));
    } else {
        d->SetFVF(code);
    }
}

void Batch_Draw(int primitive, uint32_t count)
{
    gfx::Device* d = GR_Device();
    int primitives = Batch_PrimitiveCount(primitive, int(count));
    if (primitives < 1 || !d) return;
    if (g_BatchNoBuffer) {
        SetFormat(d, s_batch.formatCode);
        d->DrawPrimitiveUP(uint32_t(primitive), uint32_t(primitives), s_batch.block, s_batch.stride);
    } else {
        VertexBatchBuffer* b = s_batch.current;
        if (!b || !b->buffer) return;
        b->Unlock();
        bool single = (b->flags & VertexBatchBuffer::BYTE_ADDRESSED) != 0;
        uint32_t code = single ? s_batch.formatCode : b->format;
        uint32_t stride = single ? s_batch.stride : b->stride;
        SetFormat(d, code);
        d->SetStreamSource(0, b->buffer, single ? b->lockStart : stride * b->lockStart, stride);
        d->DrawPrimitive(uint32_t(primitive), 0, uint32_t(primitives));
    }
    ++g_BatchStats.drawCalls;
}

}  // namespace

uint32_t Batch_FormatFromSize(uint32_t format)
{
    switch (format) {
    case 16: return 0x42;
    case 24: return 0x142;
    case 36: return 0x152;
    default: return format;
    }
}

uint32_t Batch_VertexStride(uint32_t code)
{
    if (code & kEngineFormatBit) return VertexFormat_Stride(code);
    uint32_t stride = 0;
    if (code & 0x2) stride += 12;
    if (code & 0x4) stride += 16;
    if ((code & 0x4002) == 0x4002) stride += 16;
    if (code & 0x10) stride += 12;
    if (code & 0x40) stride += 4;
    if (code & 0x100) stride += 8;
    return stride;
}

int Batch_PrimitiveCount(int primitive, int n)
{
    switch (primitive) {
    case 1: return n;
    case 2: return n / 2;
    case 3: return n - 1;
    case 4: return n / 3;
    case 5:
    case 6: return n - 2;
    default: return n;
    }
}

uint32_t Colour_ToARGBF(uint32_t colour, float alpha)
{
    // Truncation; the float-to-int conversion is defined for every input (NaN gives 0).
    float scaled = alpha * 255.0f;
    uint32_t a = scaled >= 255.0f ? 255u : scaled > 0.0f ? uint32_t(scaled) : 0u;
    return a << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

int VertexBatchBuffer::Create(uint32_t formatCode, uint32_t size, uint32_t options)
{
    format = formatCode;
    stride = Batch_VertexStride(formatCode);
    flags = options & BYTE_ADDRESSED;
    capacity = size;
    if ((formatCode & kEngineFormatBit) && (declaration = VertexFormat_Declaration(formatCode))) declaration->AddRef();
    uint32_t bytes = (options & BYTE_ADDRESSED) ? size : size * stride;
    CreateDeviceBuffer(this, bytes, (options & DYNAMIC) != 0, gfx::POOL_MANAGED);
    return 1;
}

void VertexBatchBuffer::Lock()
{
    if ((flags & LOCKED) || !buffer) return;
    lockStart = used;
    uint32_t unit = (flags & BYTE_ADDRESSED) ? 1 : stride;
    uint32_t offset = used * unit, bytes = (capacity - used) * unit;
    uint32_t lockFlags = 0;
    bool dynamic = (flags & DYNAMIC) != 0;
    if (!(flags & BYTE_ADDRESSED) && !(flags & USED_THIS_FRAME)) {
        flags |= USED_THIS_FRAME;
        lockFlags = dynamic ? gfx::LOCK_DISCARD : 0;
    } else if (dynamic) {
        lockFlags = offset == 0 ? gfx::LOCK_DISCARD : gfx::LOCK_NOOVERWRITE;
    }
    void* p = nullptr;
    buffer->Lock(offset, bytes, &p, lockFlags);
    locked = static_cast<uint8_t*>(p);
    flags |= LOCKED;
}

void VertexBatchBuffer::Unlock()
{
    if (buffer && (flags & LOCKED)) buffer->Unlock();
    flags &= ~uint32_t(LOCKED);
    locked = nullptr;
}

void VertexBatchBuffer::Upload(const void* data, uint32_t bytes)
{
    if (!buffer) return;
    uint32_t capacityBytes = (flags & BYTE_ADDRESSED) ? capacity : capacity * stride;
    void* p = nullptr;
    if (!gfx::Succeeded(buffer->Lock(0, 0, &p, (flags & DYNAMIC) ? gfx::LOCK_DISCARD : 0)) || !p) {
        Error_Runtime("Error: Could not update vertex buffer");
        return;
    }
    memcpy(p, data, std::min(bytes, capacityBytes));
    if (!gfx::Succeeded(buffer->Unlock())) Error_Runtime("Error: Could not unlock vertex buffer");
}

void VertexBatchBuffer::Release()
{
    if (flags & LOCKED) Unlock();
    gfx::SafeRelease(buffer);
    gfx::SafeRelease(declaration);
}

void* Batch_AllocVerts(int primitive, D3DTexture* texture, uint32_t format, int count)
{
    BatchState& s = s_batch;
    if (count < 0) count = 0;
    uint32_t n = uint32_t(count);
    bool noBuffer = UsesNoBuffer();
    // The untextured request before this one is complete: a textured batch marks it now.
    if (s.plainFrom && IsTexture(s.texture)) MarkPlainRun();
    bool open = s.primitive == primitive && s.format == format && g_RenderStateCache.dirty == 0 && !s.noAppend;
    bool sameKey = open && s.texture == texture;
    // An untextured request joins a textured batch; a textured one turns an untextured batch
    // into one of its texture.
    bool share = open && !sameKey && PlainCanShare(format) &&
                 ((!texture && IsTexture(s.texture)) || (IsTexture(texture) && !s.texture));
    bool room;
    if (noBuffer) {
        room = s.block && uint64_t(s.blockUsed + n) * s.stride <= s.blockBytes;
    } else {
        VertexBatchBuffer* b = s.current;
        room = b && b->capacity >= b->used + n &&
               (!(b->flags & VertexBatchBuffer::BYTE_ADDRESSED) || b->capacity >= b->used + n * s.stride);
    }
    if ((sameKey || share) && room && texture && !s.texture) {
        MarkPlainRun();
        s.texture = texture;
    } else if (!((sameKey || share) && room)) {
        GraphicsFlush();
        s.primitive = primitive;
        s.texture = texture;
        s.format = format;
        s.formatCode = Batch_FormatFromSize(format);
        s.stride = Batch_VertexStride(s.formatCode);
        uint32_t bytes = n * s.stride;
        if (noBuffer) {
            if (s.block && s.blockBytes < bytes) {
                MemFree(s.block);
                s.block = nullptr;
            }
            while (s.blockBytes < bytes) s.blockBytes *= 2;
            if (!s.block) s.block = static_cast<uint8_t*>(MEM_ALLOC(s.blockBytes));
            s.blockUsed = 0;
        } else if (g_BatchSingleBuffer) {
            if (s.single && bytes > s.singleBytes) {
                PoolRemove(s.single);
                s.single->Release();
                delete s.single;
                s.single = nullptr;
            }
            while (s.singleBytes < bytes) s.singleBytes *= 2;
            if (!s.single) {
                s.single = new VertexBatchBuffer;
                s.single->Create(0, s.singleBytes, VertexBatchBuffer::BYTE_ADDRESSED | VertexBatchBuffer::DYNAMIC);
                s.single->flags |= VertexBatchBuffer::BYTE_ADDRESSED;
                s.single->frameStamp = g_BatchFrame - 7;
                PoolAppend(s.single);
            }
            if (s.single->used + bytes > s.single->capacity) s.single->used = 0;  // wrap to the start
            s.current = s.single;
        } else {
            s.current = BatchPool_Find(n, s.formatCode);
        }
        if (!noBuffer) {
            s.current->Lock();
            s.memory = s.current->locked;
        }
        s.noAppend = primitive == 3 || primitive == 5 || primitive == 6;
        if (!noBuffer && !s.memory) {
            // No device buffer could be made (the error has been reported): the caller still
            // gets memory to write into, and nothing is drawn from it.
            s.primitive = -1;
            s.noAppend = true;
            s_scratch.resize(std::max<size_t>(s_scratch.size(), size_t(n) * s.stride));
            return s_scratch.data();
        }
    }
    uint8_t* p = BatchEnd();
    if (noBuffer) {
        s.blockUsed += n;
    } else if (s.current->flags & VertexBatchBuffer::BYTE_ADDRESSED) {
        s.current->used += n * s.stride;
    } else {
        s.current->used += n;
    }
    if (!texture && !s.plainFrom && PlainCanShare(format)) s.plainFrom = p;
    return p;
}

void GraphicsFlush()
{
    BatchState& s = s_batch;
    if (s.primitive == -1) {
        // Nothing batched: no draw to make, only the states set since then reach the device.
        // Callers flush on every target, matrix or viewport change whether or not anything was
        // drawn; those are not flushes and the profiler does not count them.
        s.plainFrom = nullptr;
        s.noAppend = true;
        s.texture = kNoTextureKey;
        s.format = 0;
        if (g_RenderStateCache.dirty) g_RenderStateCache.ApplyDirty();
        return;
    }
    ProfilerScope section(PROFILE_ENGINE, PROF_GRAPHICS_FLUSH);
    if (IsTexture(s.texture)) MarkPlainRun();
    s.plainFrom = nullptr;
    D3DTexture_SetStage(g_BaseTextureStage, s.texture == kNoTextureKey ? nullptr : s.texture);
    if (UsesNoBuffer()) {
        Batch_Draw(s.primitive, s.blockUsed);
        s.blockUsed = 0;
    } else if (VertexBatchBuffer* b = s.current) {
        uint32_t count = (b->flags & VertexBatchBuffer::BYTE_ADDRESSED) ? (b->used - b->lockStart) / s.stride
                                                                        : b->used - b->lockStart;
        Batch_Draw(s.primitive, count);
        // Some drivers stall when a buffer is appended to after a draw: take a new one.
        if (g_GR.batchWorkaround && !(b->flags & VertexBatchBuffer::BYTE_ADDRESSED)) b->used = b->capacity;
    }
    s.primitive = -1;
    s.noAppend = true;
    s.texture = kNoTextureKey;
    s.format = 0;
    g_RenderStateCache.ApplyDirty();
}

void Batch_GiveBack(int count)
{
    BatchState& s = s_batch;
    if (s.primitive == -1 || count <= 0) return;
    uint32_t n = uint32_t(count);
    if (UsesNoBuffer()) {
        s.blockUsed -= std::min(n, s.blockUsed);
    } else if (VertexBatchBuffer* b = s.current) {
        uint32_t units = (b->flags & VertexBatchBuffer::BYTE_ADDRESSED) ? n * s.stride : n;
        b->used -= std::min(units, b->used - b->lockStart);
    }
    if (s.plainFrom && s.plainFrom >= BatchEnd()) s.plainFrom = nullptr;
}

void Batch_EndFrame()
{
    for (VertexBatchBuffer* b = s_batch.poolHead; b; b = b->next) {
        if ((b->flags & VertexBatchBuffer::LOCKED) && b->locked) b->Unlock();
        if (b->flags & VertexBatchBuffer::USED_THIS_FRAME) {
            if (!(b->flags & VertexBatchBuffer::BYTE_ADDRESSED)) b->used = 0;
            b->frameStamp = g_BatchFrame;
            b->flags &= ~uint32_t(VertexBatchBuffer::USED_THIS_FRAME);
        }
    }
    ++g_BatchFrame;
    s_batch.current = nullptr;
    s_batch.primitive = -1;
    s_batch.noAppend = true;
    s_batch.plainFrom = nullptr;
    if (g_GR.batchWorkaround) s_batch.minPoolCapacity = 4096;
}

void Batch_DrawBuffer(int primitive, int count, D3DTexture* texture, VertexBatchBuffer* buffer)
{
    if (!buffer || count < 1) return;
    GraphicsFlush();
    D3DTexture_SetStage(g_BaseTextureStage, texture);
    int primitives = Batch_PrimitiveCount(primitive, count);
    gfx::Device* d = GR_Device();
    if (primitives < 1 || !d || !buffer->buffer) return;
    buffer->Unlock();
    SetFormat(d, buffer->format, buffer->declaration);
    d->SetStreamSource(0, buffer->buffer, buffer->stride * buffer->lockStart, buffer->stride);
    d->DrawPrimitive(uint32_t(primitive), 0, uint32_t(primitives));
    ++g_BatchStats.drawCalls;
}

void Batch_DrawVertices(int primitive, int count, D3DTexture* texture, gfx::VertexDeclaration* layout,
                        const void* vertices, uint32_t stride)
{
    if (!vertices || !layout || stride == 0 || count < 1) return;
    GraphicsFlush();
    D3DTexture_SetStage(g_BaseTextureStage, texture);
    int primitives = Batch_PrimitiveCount(primitive, count);
    gfx::Device* d = GR_Device();
    if (primitives < 1 || !d) return;
    d->SetFVF(0);
    d->SetVertexDeclaration(layout);
    d->DrawPrimitiveUP(uint32_t(primitive), uint32_t(primitives), vertices, stride);
    ++g_BatchStats.drawCalls;
}

void Batch_FreeAll()
{
    while (VertexBatchBuffer* b = s_batch.poolHead) {
        PoolRemove(b);
        b->Release();
        delete b;
    }
    s_batch.single = nullptr;
    s_batch.current = nullptr;
    s_batch.singleBytes = kInitialBlockBytes;
    if (s_batch.block) MemFree(s_batch.block);
    s_batch.block = nullptr;
    s_batch.blockBytes = kInitialBlockBytes;
    s_batch.blockUsed = 0;
    s_batch.primitive = -1;
    s_batch.noAppend = true;
    s_batch.texture = kNoTextureKey;
    s_batch.plainFrom = nullptr;
}

void Batch_SetMethod(int method)
{
    GraphicsFlush();
    g_BatchSingleBuffer = method == BATCH_SINGLE;
    g_BatchNoBuffer = method == BATCH_NOBUFFER;
}

int Batch_GetMethod()
{
    if (g_BatchNoBuffer && !g_BatchSingleBuffer) return BATCH_NOBUFFER;
    if (!g_BatchNoBuffer && !g_BatchSingleBuffer) return BATCH_POOL;
    return BATCH_SINGLE;
}

void Batch_ForgetTexture(D3DTexture* texture)
{
    // The open batch was filled with this texture: it is drawn while the texture still exists
    // (a sprite drawn and then deleted in one event shows as drawn, not as a plain quad). The
    // flush leaves the key naming no texture.
    if (texture && s_batch.texture == texture) GraphicsFlush();
    if (s_batch.texture == texture) s_batch.texture = kNoTextureKey;
}
