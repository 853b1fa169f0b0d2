// The room draw pass: one frame of the current room drawn into the application surface through
// the room's views, copied to the window, then the GUI events in GUI space.
#pragma once
#include "graphics/matrix.h"
#include "graphics/transform.h"
#include <cstdint>

struct CRoom;

struct RoomDrawState {
    bool appSurfaceEnabled = true;
    bool appSurfaceAutoDraw = true;
    bool appSurfaceInUse = true;
    int savedWidth = 0, savedHeight = 0;
    int pendingWidth = 0, pendingHeight = 0;
    bool resizePending = false;
    float portScaleX = 1.0f, portScaleY = 1.0f;
    int currentView = 0;
    const void* viewSurfaceTexture = nullptr;
    int guiWidth = -1, guiHeight = -1;
    bool guiMaximise = false;
    float guiScaleX = 1.0f, guiScaleY = 1.0f;
    float guiOffsetX = 2147483648.0f, guiOffsetY = 2147483648.0f;
    Matrix guiInverse{};
    IntRect guiBounds{};
};
extern RoomDrawState g_RoomDraw;

// What the draw pass needs of the world that lives elsewhere. Each entry may be null while its
// owner is absent; the pass then skips that part.
struct RoomDrawServices {
    // An instance without a Draw event: its sprite at its image state.
    void (*drawSprite)(struct CInstance* instance);
    // A tile: part of a background; false when the background does not exist.
    bool (*drawBackgroundPart)(int index, int left, int top, int width, int height, float x, float y, float xscale,
                               float yscale, uint32_t blend, float alpha);
    // Depths of the particle systems that draw themselves: the greatest below `above`
    // (-1e9 when none), and drawing every system within 0.01 of a depth.
    float (*nextParticleDepth)(float above);
    void (*drawParticlesAt)(float depth);
    // Draws a background tiled over an area; false when the background does not exist.
    bool (*drawBackground)(int index, float x, float y, float xscale, float yscale, bool htile, bool vtile,
                           const IntRect& area, uint32_t blend, float alpha);
    void (*drawCursor)();
};
extern RoomDrawServices g_RoomDrawServices;

// Puts the state back to its game-start values (room table reset).
void RoomDraw_Reset();
void DrawRoom();
void DrawTheRoom(CRoom* room, const IntRect& rect);
// Runs event (type, number) for every visible, live instance of the room, walked from the
// deepest, with the view bounds set to rect. clear: the target is cleared with the window
// colour before the first instance that has the event; returns whether it cleared.
bool Draw_PerformEventAll(const IntRect& rect, int type, int number, bool clear);
void GUI_Begin();
void GUI_SetViewMatrix();
void Room_FitWindow();
