// The five transform matrices the engine keeps for the device (the only road by which a
// transform reaches it), the 3-D light table the shader uniforms read, target clearing, the fog
// capability, and the per-device-start and shutdown steps.
#pragma once
#include "graphics/matrix.h"
#include <cstdint>

enum MatrixSlot : int { MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2, MATRIX_WORLD_VIEW = 3,
                        MATRIX_WORLD_VIEW_PROJECTION = 4, MATRIX_SLOT_COUNT = 5 };
// Kept together in this order: a shader takes them as one array of five.
extern Matrix g_MatrixSlots[MATRIX_SLOT_COUNT];
// True except while GR_Clear draws its full-target quad: projections set meanwhile are not
// shifted by the half pixel.
extern bool g_HalfPixel;
// The 2-D primitive offsets the drawing code adds to most shapes; reset to 1.0 with every
// half-pixel-shifted projection.
extern float g_PrimitiveOffsetX, g_PrimitiveOffsetY;

// Scene depth: Start_Frame raises it, End_Frame lowers it; clears work only at exactly 1.
extern int g_SceneDepth;

struct LightTable {
    float positionRange[8][4];
    float enabled[8];
    float colour[8][4];
    float direction[8][4];
    int32_t ambient = -1;
};
extern LightTable g_Lights;

void GR_GetMatrix(int slot, Matrix* out);
void GR_SetMatrix(int slot, const Matrix& m);
// colour: alpha in bits 24..31 over an engine colour (red low); flags 1 colour, 2 depth, 4 stencil.
void GR_Clear(uint32_t colour, float depth, int stencil, uint32_t flags);
// 1 table fog, 2 vertex fog, 0 none.
int GR_GetFogMode();
void GR_ResetFrameState();
void GR_ReleaseDevice();
