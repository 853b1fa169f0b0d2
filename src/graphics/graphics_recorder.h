// A graphics recorder captures the 3-D primitives of one model drawn with one texture and keeps
// them as three lists (triangles, lines, points) in static device vertex buffers, so that the
// model draws again with at most three draw calls and no rebuilding. Strips and fans are
// rewritten into lists as they arrive. Main thread only.
#pragma once
#include "graphics/d3d_primitive.h"
#include <cstdint>

namespace gfx { class VertexBuffer; }
class D3DTexture;

class GraphicsRecorder {
public:
    struct List {
        VertexPosNormalColourTex* vertices = nullptr;
        // 1 where the vertex took the draw colour: what a recolour changes.
        uint8_t* drawColoured = nullptr;
        gfx::VertexBuffer* buffer = nullptr;
        int count = 0, capacity = 0;
    };
    // The colour an odd value means: every colour is the vertices' own, nothing is recoloured.
    static constexpr uint32_t kOwnColoursOnly = 1;

    uint32_t colour = uint32_t(-2);  // the ARGB draw colour (bit 0 clear) its vertices carry
    TextureId textureKey = -1;
    D3DTexture* texture = nullptr;
    List triangles, lines, points;

    GraphicsRecorder() = default;
    GraphicsRecorder(const GraphicsRecorder&) = delete;
    GraphicsRecorder& operator=(const GraphicsRecorder&) = delete;
    ~GraphicsRecorder() { Destroy(); }

    // drawColoured: one flag per vertex (null: none took the draw colour).
    void Record(int kind, int count, const VertexPosNormalColourTex* vertices, const bool* drawColoured);
    void Recolour(uint32_t drawColour);
    void Draw(float x, float y, float z);
    // Releases the device buffers; the next draw makes them again.
    void ReleaseBuffers();
    // Releases the device buffers and frees the vertex arrays.
    void Destroy();
};

// The recorder that finished primitives go to instead of the batch (null: the batch).
GraphicsRecorder* GraphicsRecorder_Active();
void GraphicsRecorder_SetActive(GraphicsRecorder* recorder);
