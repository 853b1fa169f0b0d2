#include "graphics/graphics_recorder.h"
#include "core/memory.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/device.h"
#include "graphics/display.h"
#include "graphics/matrix_slots.h"
#include "graphics/render_state.h"
#include "graphics/transform.h"
#include <cstdint>
#include <cstring>

namespace {

GraphicsRecorder* s_active = nullptr;

// Moves the list's vertices and flags into new arrays of the given capacity.
void Reallocate(GraphicsRecorder::List& list, int capacity)
{
    auto* vertices = static_cast<VertexPosNormalColourTex*>(
        MEM_ALLOC_NOCLEAR(size_t(capacity) * sizeof(VertexPosNormalColourTex)));
    auto* flags = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(size_t(capacity)));
    if (list.count > 0) {
        memcpy(vertices, list.vertices, size_t(list.count) * sizeof(VertexPosNormalColourTex));
        memcpy(flags, list.drawColoured, size_t(list.count));
    }
    MemFree(list.vertices);
    MemFree(list.drawColoured);
    list.vertices = vertices;
    list.drawColoured = flags;
    list.capacity = capacity;
}

// Room for k more vertices: the capacity starts at k and doubles until it is enough.
void Grow(GraphicsRecorder::List& list, int k)
{
    int need = list.count + k;
    if (list.capacity >= need) return;
    int64_t capacity = list.capacity == 0 ? k : list.capacity;
    while (capacity < need) capacity *= 2;
    Reallocate(list, int(capacity));
}

void ShrinkToFit(GraphicsRecorder::List& list)
{
    if (list.count != list.capacity) Reallocate(list, list.count);
}

// Appends the vertices at the given indices of the source, in that order.
void Append(GraphicsRecorder::List& list, const VertexPosNormalColourTex* v, const bool* flags, const int* indices,
            int n)
{
    Grow(list, n);
    for (int i = 0; i < n; ++i) {
        list.vertices[list.count + i] = v[indices[i]];
        list.drawColoured[list.count + i] = flags && flags[indices[i]];
    }
    list.count += n;
}

void AppendRun(GraphicsRecorder::List& list, const VertexPosNormalColourTex* v, const bool* flags, int n)
{
    Grow(list, n);
    memcpy(list.vertices + list.count, v, size_t(n) * sizeof(VertexPosNormalColourTex));
    for (int i = 0; i < n; ++i) list.drawColoured[list.count + i] = flags && flags[i];
    list.count += n;
}

void ReleaseBuffer(GraphicsRecorder::List& list) { gfx::SafeRelease(list.buffer); }

void FreeList(GraphicsRecorder::List& list)
{
    ReleaseBuffer(list);
    MemFree(list.vertices);
    MemFree(list.drawColoured);
    list = GraphicsRecorder::List();
}

// Makes the list's static buffer when it has none; false when the device refuses one (the list
// is then skipped for this draw and tried again at the next).
bool EnsureBuffer(gfx::Device* d, GraphicsRecorder::List& list)
{
    if (list.buffer) return true;
    // A list past what one vertex buffer's 32-bit size holds (about 119 million vertices, which
    // a model file of a few thousand fine ellipsoids reaches) is not drawn: its size would wrap
    // and the draw would read past the buffer made.
    const size_t size = size_t(list.count) * sizeof(VertexPosNormalColourTex);
    if (size > UINT32_MAX) return false;
    ShrinkToFit(list);
    const uint32_t bytes = uint32_t(size);
    if (!gfx::Succeeded(d->CreateVertexBuffer(bytes, gfx::USAGE_WRITEONLY, kFVF_PosNormalColourTex,
                                              gfx::POOL_DEFAULT, &list.buffer))) {
        list.buffer = nullptr;
        return false;
    }
    void* p = nullptr;
    if (!gfx::Succeeded(list.buffer->Lock(0, 0, &p, 0)) || !p) {
        ReleaseBuffer(list);
        return false;
    }
    memcpy(p, list.vertices, bytes);
    list.buffer->Unlock();
    return true;
}

void DrawList(gfx::Device* d, GraphicsRecorder::List& list, uint32_t type, int primitives)
{
    if (list.count == 0 || primitives < 1 || !EnsureBuffer(d, list)) return;
    d->SetFVF(kFVF_PosNormalColourTex);
    d->SetStreamSource(0, list.buffer, 0, sizeof(VertexPosNormalColourTex));
    d->DrawPrimitive(type, 0, uint32_t(primitives));
    ++g_BatchStats.drawCalls;
}

}  // namespace

void GraphicsRecorder::Record(int kind, int n, const VertexPosNormalColourTex* v, const bool* flags)
{
    if (n <= 0 || !v) return;
    switch (kind) {
    case 2: AppendRun(lines, v, flags, n); break;
    case 3:
        for (int i = 0; i + 1 < n; ++i) {
            int pair[2] = {i, i + 1};
            Append(lines, v, flags, pair, 2);
        }
        break;
    case 4: AppendRun(triangles, v, flags, n); break;
    case 5:
        // Odd triangles are turned round so that all face the same way.
        for (int i = 0; i + 2 < n; ++i) {
            int even[3] = {i, i + 1, i + 2}, odd[3] = {i + 2, i + 1, i};
            Append(triangles, v, flags, i % 2 == 0 ? even : odd, 3);
        }
        break;
    case 6:
        for (int i = 1; i + 1 < n; ++i) {
            int tri[3] = {0, i, i + 1};
            Append(triangles, v, flags, tri, 3);
        }
        break;
    default: AppendRun(points, v, flags, n); break;
    }
}

void GraphicsRecorder::Recolour(uint32_t drawColour)
{
    if (colour & 1) return;
    uint32_t marked = drawColour & ~1u;
    for (List* list : {&triangles, &lines, &points})
        for (int i = 0; i < list->count; ++i)
            if (list->drawColoured[i]) list->vertices[i].colour = marked;
    ReleaseBuffers();
    colour = marked;
}

void GraphicsRecorder::Draw(float x, float y, float z)
{
    GraphicsFlush();
    Matrix saved, translation, world;
    GR_GetMatrix(MATRIX_WORLD, &saved);
    Matrix_BuildTranslation(&translation, x, y, z);
    Matrix_Multiply(&world, translation, saved);
    GR_SetMatrix(MATRIX_WORLD, world);
    GR_InvalidateViewBounds();
    bool repeat = GR_GetTextureRepeat();
    GR_SetTextureRepeat(true);
    GraphicsFlush();  // sends the changed states before the draws below
    D3DTexture_SetStage(g_BaseTextureStage, texture);
    if (gfx::Device* d = GR_Device()) {
        DrawList(d, triangles, gfx::PT_TRIANGLELIST, triangles.count / 3);
        DrawList(d, lines, gfx::PT_LINELIST, lines.count / 2);
        DrawList(d, points, gfx::PT_POINTLIST, points.count);
    }
    // The batch binds its own buffer and layout again at its next draw.
    GraphicsFlush();
    GR_SetTextureRepeat(repeat);
    GR_SetMatrix(MATRIX_WORLD, saved);
    GR_InvalidateViewBounds();
}

void GraphicsRecorder::ReleaseBuffers()
{
    ReleaseBuffer(triangles);
    ReleaseBuffer(lines);
    ReleaseBuffer(points);
}

void GraphicsRecorder::Destroy()
{
    if (s_active == this) s_active = nullptr;
    FreeList(triangles);
    FreeList(lines);
    FreeList(points);
}

GraphicsRecorder* GraphicsRecorder_Active() { return s_active; }
void GraphicsRecorder_SetActive(GraphicsRecorder* recorder) { s_active = recorder; }
