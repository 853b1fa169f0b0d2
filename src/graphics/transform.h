// What the device sees: 2-D or 3-D mode, the drawing depth, the view and projection for a view
// rectangle, the d3d projections and world transforms, the stack of saved world matrices, the
// viewport, and the view bounds (the world rectangle a view shows, for tiling and culling).
#pragma once
#include "graphics/matrix.h"
#include <cstdint>

struct IntRect { int left, top, right, bottom; };

struct TransformState {
    float depth = 0.0f;  // z of every 2-D vertex
    float viewX = 0, viewY = 0, viewW = 0, viewH = 0, viewAngle = 0;
    IntRect viewBounds{};
    IntRect cullRect{};
    bool boundsStale = true;
    float znear = 1.0f, zfar = 32000.0f;
    bool orthographicFog = true;
    bool orthographicCull = false;
    int viewportX = 0, viewportY = 0, viewportW = 0, viewportH = 0;
    static constexpr int kStackSize = 51;
    Matrix stack[kStackSize];
    int stackTop = -1;
};
extern TransformState g_Transform;

bool GR_Set3DMode(bool enable);
void GR_SetDepth(float depth);
void GR_SetView(float x, float y, float w, float h, float angleDegrees);
void GR_ComputeViewBounds(float x, float y, float w, float h, float angleDegrees);
void GR_InvalidateViewBounds();
void GR_UpdateViewBounds();
void GR_SetViewport(int x, int y, int w, int h);
void GR_GetDrawingSize(int* width, int* height);
void GR_SetProjectionLookAt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz);
void GR_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz,
                         float angleDegrees, float aspect, float znear, float zfar);
void GR_SetProjectionOrtho(float x, float y, float w, float h, float angleDegrees);
void GR_SetProjectionPerspective(float x, float y, float w, float h, float angleDegrees);

void Transform_SetIdentity();
void Transform_SetTranslation(float x, float y, float z);
void Transform_SetScaling(float x, float y, float z);
void Transform_SetRotationX(float angleDegrees);
void Transform_SetRotationY(float angleDegrees);
void Transform_SetRotationZ(float angleDegrees);
void Transform_SetRotationAxis(float x, float y, float z, float angleDegrees);
void Transform_AddTranslation(float x, float y, float z);
void Transform_AddScaling(float x, float y, float z);
void Transform_AddRotationX(float angleDegrees);
void Transform_AddRotationY(float angleDegrees);
void Transform_AddRotationZ(float angleDegrees);
void Transform_AddRotationAxis(float x, float y, float z, float angleDegrees);
void Transform_Vertex(float* x, float* y, float* z);

void TransformStack_Clear();
bool TransformStack_Empty();
bool TransformStack_Push();
bool TransformStack_Pop();
bool TransformStack_Top();
bool TransformStack_Discard();

// A new block of width x height B, G, R, A pixels read from the screen (nullptr when nothing
// could be read); the caller frees it with MemFree. Stands in for the bitmap of the sprite code.
uint8_t* GR_ScreenToPixels(int x, int y, int* width, int* height);
// draw_getpixel: engine colour (red low) with alpha in the top byte; 0 when nothing was read.
uint32_t GR_GetPixel(int x, int y);
