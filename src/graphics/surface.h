// Surfaces: off-screen render targets that scripts create, draw into, draw with and read back;
// the surface table, and the render-target stack that surface_set_target pushes and
// surface_reset_target pops (in step with the device layer's own stack of targets).
#pragma once
#include <cstdint>
#include <vector>

struct Surface {
    int32_t id = -1;
    int32_t texture = -1;  // texture slot of a render-target texture; -1 while being re-created
    int32_t width = 0, height = 0;
};

// The application surface's id when there is none (the 32-bit pattern 0xFEEEDEAD).
constexpr int32_t kNoApplicationSurface = -17899859;
extern int32_t g_ApplicationSurfaceId;
extern int32_t g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight;
// Set by the room draw pass while the GUI events run: a reset then re-applies the GUI space.
extern bool g_InGUIDrawing;

int Surface_Create(int width, int height, int id);
Surface* Surface_Find(int id);
// The ids of every surface in the table, in table order.
std::vector<int32_t> Surface_Ids();
bool Surface_Exists(int id);
Surface* Surface_Release(int id);
bool Surface_Free(int id, bool force);
bool Surface_Resize(int id, int width, int height);
int Surface_GetWidth(int id);
int Surface_GetHeight(int id);
// The surface's texture slot, -1 when none.
int Surface_GetTexture(int id);
// The surface bound as render target `index` (0..3); -1 for the back buffer or nothing.
int Surface_GetCurrentTarget(int index);
bool Surface_SetTarget(int index, int id);
bool Surface_ResetTarget();
// Entries on the render-target stack (0 between balanced frames).
int Surface_StackDepth();
// The frame's end: targets the game set and never reset go with the device's own stack, so
// the next frame starts from the back buffer with an empty stack.
void Surface_DropStack();
// Clears the back buffer (colour, depth and stencil), also while a surface the game left set is
// the current target: that surface and its depth keep their pixels.
void Surface_ClearBackBuffer(uint32_t colour);
bool Surface_Draw(int id, float x, float y);
bool Surface_DrawExt(int id, float x, float y, float xscale, float yscale, float angleDegrees, uint32_t colour,
                     float alpha);
bool Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha);
bool Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha);
bool Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angleDegrees, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha);
bool Surface_DrawTiled(int id, float x, float y, float xscale, float yscale, bool htile, bool vtile, float left,
                       float top, float width, float height, uint32_t colour, float alpha);
// width x height B, G, R, A pixels of the surface's rectangle, from the engine allocator
// (MemFree); null without a device, a surface or a texture. Stands in for the 32-bit bitmap.
uint8_t* Surface_ToBitmap(int id, int x, int y, int width, int height);
// Replaces the surface's pixels with width x height B, G, R, A pixels; false without a device,
// a surface or a texture.
bool Surface_FromBitmap(int id, const uint8_t* pixels);
// Device reset and shutdown: every surface released and forgotten.
void Surface_FreeAll();
// Graphics shutdown after the textures were freed: the records alone are deleted.
void Surface_DeleteAllRecords();
// The room table reset: ids count from 0 again.
void Surface_ResetIds();
