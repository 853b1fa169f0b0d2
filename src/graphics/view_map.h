// The view map: where each view of the last frame landed, and the mapping of window points
// to room points through it (mouse_x, mouse_y and their per-device and per-view forms).
#pragma once
#include <cstdint>

constexpr int VIEW_MAP_SLOTS = 32;
constexpr int ROOM_VIEW_COUNT = 8;

struct ViewMapEntry {
    bool active = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;   // room coordinates
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;   // application-surface pixels
    float angle = 0;                                             // degrees
};
extern ViewMapEntry g_ViewMap[VIEW_MAP_SLOTS];
extern int32_t g_ViewMapActiveCount;

// What the mapping reads of the room draw pass, kept current by it. The back-buffer size, the
// client size and the keep-aspect setting come from the display (g_GR).
struct ViewMapDisplay {
    int32_t surfaceWidth = 640, surfaceHeight = 480;   // the application surface
    bool surfaceInUse = false;                         // this frame
    float portScaleX = 1, portScaleY = 1;
};
extern ViewMapDisplay g_ViewMapDisplay;

// The running room as the mapping needs it (by default the world's current room); a null
// hook or a false answer: no room.
struct ViewMapRoom {
    int32_t width, height;
    bool viewVisible[ROOM_VIEW_COUNT];
    int32_t viewSurface[ROOM_VIEW_COUNT];   // -1: the view draws to the screen
};
extern bool (*g_ViewMapCurrentRoom)(ViewMapRoom* out);

void ViewMap_Set(int64_t slot, float portX, float portY, float portWidth, float portHeight, float viewX, float viewY,
                 float viewWidth, float viewHeight, float angle);
void ViewMap_Clear(int64_t slot);
void ViewMap_Reset();

void AppSurface_GetDrawRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// Each writes nothing when the slot cannot map the point.
void ViewMap_WindowToView(int64_t slot, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
void ViewMap_RoomToPort(int64_t slot, float x, float y, int32_t* portX, int32_t* portY);
void ViewMap_WindowToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);

int32_t ViewMap_MouseViewX(int64_t view);
int32_t ViewMap_MouseViewY(int64_t view);
int32_t Mouse_GetRoomX(int64_t device);
int32_t Mouse_GetRoomY(int64_t device);
void Mouse_GetRoomPosition(int64_t device, int32_t* x, int32_t* y);
