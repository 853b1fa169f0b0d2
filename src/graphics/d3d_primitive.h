// 3-D user primitives and shapes: scripts build a primitive vertex by vertex (position, normal,
// colour, texture coordinates) or ask for a whole shape (block, cylinder, cone, ellipsoid,
// wall, floor). Finished primitives go to the vertex batch, or to the active graphics recorder
// while a 3-D model is being recorded.
//
// Colour marking: a vertex that takes the draw colour stores it with bit 0 (the low bit of
// blue) cleared; a vertex given its own colour stores it with the low bit of red set. Besides
// the marking, every stored vertex carries a flag saying whether it took the draw colour, which
// is what the recorder recolours by.
#pragma once
#include "graphics/texture_slots.h"
#include <cstdint>

// The device vertex of format 0x152 (position, normal, diffuse, one texture coordinate set).
struct VertexPosNormalColourTex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;  // ARGB
    float u, v;
};
static_assert(sizeof(VertexPosNormalColourTex) == 36);
constexpr uint32_t kFVF_PosNormalColourTex = 0x152;

constexpr int kD3DPrimitiveStoreSize = 1001;
// Vertices a primitive of the kind holds before it is handed on early (0 for kinds that draw
// nothing).
int D3D_PrimitiveLimit(int kind);

// True for -1, a texture slot in use, or a live page-entry handle. Anything else reports the
// fatal "Illegal texture supplied." and gives false.
bool D3D_CheckTexture(TextureId texture);

void D3D_PrimitiveBegin(int kind, TextureId texture);
void D3D_Vertex(float x, float y, float z);
void D3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void D3D_VertexTexture(float x, float y, float z, float u, float v);
void D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                   uint32_t colour, float alpha);
// Hands the stored vertices on; the count stays, so a second call submits them again.
void D3D_PrimitiveEnd();

void D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                   float vrepeat);
void D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                      float vrepeat, bool closed, int steps);
void D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                  float vrepeat, bool closed, int steps);
void D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                       float vrepeat, int steps);
void D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                  float vrepeat);
void D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, TextureId texture, float hrepeat,
                   float vrepeat);

// The store of the primitive under construction (tests).
const VertexPosNormalColourTex* D3D_PrimitiveVertices();
int D3D_PrimitiveCount();
