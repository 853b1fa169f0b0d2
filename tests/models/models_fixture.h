// The 3-D primitive and model tests: the drawing fixtures with the device vertices read back as
// 36-byte position-normal-colour-texture vertices.
#pragma once
#include "../drawing/drawing_fixture.h"
#include "graphics/d3d_primitive.h"
#include "graphics/graphics_3d_model.h"
#include "graphics/graphics_recorder.h"
#include <cstring>
#include <vector>

using Vertex36 = VertexPosNormalColourTex;

inline std::vector<Vertex36> Vertices36(const gfx::NullDrawRecord& d)
{
    std::vector<Vertex36> v(d.vertices.size() / sizeof(Vertex36));
    if (!v.empty()) memcpy(v.data(), d.vertices.data(), v.size() * sizeof(Vertex36));
    return v;
}

class NullModels : public NullDraw {
protected:
    void SetUp() override
    {
        NullDraw::SetUp();
        Model_DestroyAll();
        GraphicsRecorder_SetActive(nullptr);
    }
    void TearDown() override
    {
        Model_DestroyAll();
        NullDraw::TearDown();
    }
};
