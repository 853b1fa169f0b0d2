/*
 * Converts positions between window pixels, view ports and room coordinates, using a table of view
 * slots and the surface size and port scales in g_ViewMapDisplay. A mouse position loses the
 * offset of the drawn rectangle, is scaled to the surface, moved into a port, scaled to the view
 * and turned by its angle. ViewMap_WindowToRoom picks the view, or stretches the drawn area over
 * the room when none qualifies. ViewMap_WindowToView leaves its outputs untouched when it cannot
 * map, so callers here set a fallback first.
 */
#include "graphics/view_map.h"
#include <algorithm>
#include "core/maths.h"
#include "graphics/display.h"
#include "platform/main_window.h"
#include "world/input_state.h"
#include <cmath>

ViewMapEntry g_ViewMap[VIEW_MAP_SLOTS];
int32_t g_ViewMapActiveCount = 0;
ViewMapDisplay g_ViewMapDisplay;

namespace {

constexpr float PI_F = 3.1415927f;

// Takes 64 bits so that a large value cannot wrap into a valid slot.
inline bool SlotInRange(int64_t slot) { return slot >= 0 && slot < VIEW_MAP_SLOTS; }

bool CurrentRoom(ViewMapRoom* room) { return g_ViewMapCurrentRoom && g_ViewMapCurrentRoom(room); }

}  // namespace

void ViewMap_Set(int64_t slot, float portX, float portY, float portWidth, float portHeight, float viewX, float viewY,
                 float viewWidth, float viewHeight, float angle)
{
    if (!SlotInRange(slot)) return;
    ViewMapEntry& e = g_ViewMap[slot];
    // Tested before the overwrite, so setting an active slot again does not count it twice.
    if (!e.active) ++g_ViewMapActiveCount;
    // Positional, with the view before the port, the reverse of the parameters; reordering the
    // struct's floats would silently swap them.
    e = ViewMapEntry{true, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle};
}

void ViewMap_Clear(int64_t slot)
{
    if (!SlotInRange(slot)) return;
    if (g_ViewMap[slot].active) --g_ViewMapActiveCount;
    g_ViewMap[slot].active = false;
}

void ViewMap_Reset()
{
    for (ViewMapEntry& e : g_ViewMap) e.active = false;
    g_ViewMapActiveCount = 0;
}

// Gives the whole back buffer unless the aspect is kept and a sized surface is in use; then the
// picture is centred between equal bars. For a 640x480 surface in a 1920x1080 back buffer, 1080 is
// not above 1440, so the width becomes 1440 and the rectangle runs from 240 to 1680.
void AppSurface_GetDrawRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    const ViewMapDisplay& d = g_ViewMapDisplay;
    float W = float(g_GR.backBufferWidth), H = float(g_GR.backBufferHeight);
    *left = *top = 0;
    *right = g_GR.backBufferWidth;
    *bottom = g_GR.backBufferHeight;
    if (!g_GR.keepAspect || !d.surfaceInUse || d.surfaceWidth <= 0 || d.surfaceHeight <= 0) return;
    float sw = float(d.surfaceWidth), sh = float(d.surfaceHeight);
    float aspect = sw / sh;
    if (H > W / aspect) {
        float drawnHeight = (sh / sw) * W;
        *top = Math_TruncSaturated((H - drawnHeight) * 0.5f);
        *right = g_GR.backBufferWidth;
        *bottom = Math_TruncSaturated(float(*top) + drawnHeight);
    } else {
        float drawnWidth = H * aspect;
        *left = Math_TruncSaturated((W - drawnWidth) * 0.5f);
        *right = Math_TruncSaturated(float(*left) + drawnWidth);
        *bottom = g_GR.backBufferHeight;
    }
}

// Expects x and y measured from the drawn rectangle's corner, not the window's.
void ViewMap_WindowToView(int64_t slot, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    if (!SlotInRange(slot)) return;
    const ViewMapEntry& e = g_ViewMap[slot];
    if (!e.active || e.portWidth == 0 || e.portHeight == 0) return;
    const ViewMapDisplay& d = g_ViewMapDisplay;
    int32_t left, top, right, bottom;
    AppSurface_GetDrawRect(&left, &top, &right, &bottom);
    // A minimised window has no client area: nothing maps, rather than dividing by zero.
    float spanX = float(Window_GetClientWidth() - 2 * left), spanY = float(Window_GetClientHeight() - 2 * top);
    if (spanX <= 0 || spanY <= 0 || d.portScaleX == 0 || d.portScaleY == 0) return;
    // (In 64 bits: a port near either 32-bit end is further from the mouse than 32 bits hold.)
    int64_t gx = Math_TruncSaturated(double(float(d.surfaceWidth) / spanX) / d.portScaleX * x);
    int64_t gy = Math_TruncSaturated(double(float(d.surfaceHeight) / spanY) / d.portScaleY * y);
    gx -= Math_TruncSaturated(e.portX);
    gy -= Math_TruncSaturated(e.portY);
    // With a 640-wide surface over a 1280 span, port scale 1 and portX 0, x = 200 gives gx = 100;
    // a 640-wide port showing a 320-wide view then makes fx 50.
    double fx = double(gx) * e.viewWidth / e.portWidth;
    double fy = double(gy) * e.viewHeight / e.portHeight;
    if (std::fabs(e.angle) < 0.01f) {
        *roomX = Math_RoundSaturated(e.viewX + fx);
        *roomY = Math_RoundSaturated(e.viewY + fy);
        return;
    }
    // The turn is about the view's centre, so the port's centre maps there at any angle.
    double a = double(-e.angle * PI_F / 180.0f);
    double dx = fx - e.viewWidth / 2.0, dy = fy - e.viewHeight / 2.0;
    double cx = e.viewX + e.viewWidth / 2.0, cy = e.viewY + e.viewHeight / 2.0;
    *roomX = Math_RoundSaturated(cx + std::cos(a) * dx + std::sin(a) * dy);
    *roomY = Math_RoundSaturated(cy - std::sin(a) * dx + std::cos(a) * dy);
}

// The rounded input is written first and stays as the answer for a bad or inactive slot or a view
// of zero size.
void ViewMap_RoomToPort(int64_t slot, float x, float y, int32_t* portX, int32_t* portY)
{
    *portX = Math_RoundSaturated(x);
    *portY = Math_RoundSaturated(y);
    if (!SlotInRange(slot)) return;
    const ViewMapEntry& e = g_ViewMap[slot];
    if (!e.active || e.viewWidth == 0 || e.viewHeight == 0) return;
    double px = (double(x) - e.viewX) * e.portWidth / e.viewWidth;
    double py = (double(y) - e.viewY) * e.portHeight / e.viewHeight;
    if (std::fabs(e.angle) < 0.01f) {
        *portX = Math_RoundSaturated(e.portX + px);
        *portY = Math_RoundSaturated(e.portY + py);
        return;
    }
    // Opposite sign to ViewMap_WindowToView, and about the port's centre, after scaling to port
    // pixels.
    double a = double(e.angle * PI_F / 180.0f);
    double dx = px - e.portWidth / 2.0, dy = py - e.portHeight / 2.0;
    *portX = Math_RoundSaturated(e.portX + e.portWidth / 2.0 + std::cos(a) * dx + std::sin(a) * dy);
    *portY = Math_RoundSaturated(e.portY + e.portHeight / 2.0 - std::sin(a) * dx + std::cos(a) * dy);
}

void ViewMap_WindowToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    int32_t left, top, right, bottom;
    AppSurface_GetDrawRect(&left, &top, &right, &bottom);
    // Saturated: a mouse position played back from a recording may lie at the 32-bit ends.
    x = int32_t(std::clamp<int64_t>(int64_t(x) - left, INT32_MIN, INT32_MAX));
    y = int32_t(std::clamp<int64_t>(int64_t(y) - top, INT32_MIN, INT32_MAX));
    ViewMapRoom room;
    bool hasRoom = CurrentRoom(&room);
    // The slot bound is tested before the room arrays are indexed, because the search below starts
    // from the last map slot.
    auto qualifies = [&](int slot) {
        return hasRoom && slot < ROOM_VIEW_COUNT && g_ViewMap[slot].active && room.viewVisible[slot] &&
               room.viewSurface[slot] == -1;
    };
    bool any = false;
    for (int slot = 0; slot < ROOM_VIEW_COUNT; ++slot) any = any || qualifies(slot);
    if (any) {
        // Highest slot first; the first view containing its mapped point wins. If none does, the
        // outputs keep the last mapping made, so a mouse outside the ports still gets a position,
        // extrapolated from the lowest qualifying view that could be mapped.
        for (int slot = VIEW_MAP_SLOTS - 1; slot >= 0; --slot) {
            if (!qualifies(slot)) continue;
            ViewMap_WindowToView(slot, x, y, roomX, roomY);
            const ViewMapEntry& e = g_ViewMap[slot];
            if (e.viewX <= *roomX && *roomX < e.viewX + e.viewWidth && e.viewY <= *roomY &&
                *roomY < e.viewY + e.viewHeight)
                return;
        }
        return;
    }
    double spanX = double(Window_GetClientWidth() - 2 * left), spanY = double(Window_GetClientHeight() - 2 * top);
    double scaleX = 1, scaleY = 1;
    // A 1600-wide room over an 800-wide span doubles x. Without a room the scale stays 1 and only
    // the bar offset is removed.
    if (hasRoom) {
        scaleX = spanX > 0 ? double(float(room.width) / float(spanX)) : 1;
        scaleY = spanY > 0 ? double(float(room.height) / float(spanY)) : 1;
    }
    *roomX = Math_TruncSaturated(x * scaleX);
    *roomY = Math_TruncSaturated(y * scaleY);
}

namespace {
// Reads mouse device 0. When the view cannot be mapped, the zeros set by the two callers below are
// returned.
void MouseThroughView(int64_t view, int32_t* rx, int32_t* ry)
{
    int32_t left, top, right, bottom;
    AppSurface_GetDrawRect(&left, &top, &right, &bottom);
    ViewMap_WindowToView(view, IO_MouseWindowX(0) - left, IO_MouseWindowY(0) - top, rx, ry);
}
}  // namespace

int32_t ViewMap_MouseViewX(int64_t view)
{
    int32_t rx = 0, ry = 0;
    MouseThroughView(view, &rx, &ry);
    return rx;
}

int32_t ViewMap_MouseViewY(int64_t view)
{
    int32_t rx = 0, ry = 0;
    MouseThroughView(view, &rx, &ry);
    return ry;
}

void Mouse_GetRoomPosition(int64_t device, int32_t* x, int32_t* y)
{
    if (device < 0 || device >= IO_MOUSE_DEVICES) {
        *x = *y = 0;
        return;
    }
    *x = IO_MouseWindowX(device);
    *y = IO_MouseWindowY(device);
    ViewMapRoom room;
    // The position goes in by value and comes back through the same variables, so the window
    // position stands if there is no room or no qualifying view can be mapped.
    if (CurrentRoom(&room)) ViewMap_WindowToRoom(*x, *y, x, y);
}

int32_t Mouse_GetRoomX(int64_t device)
{
    int32_t x, y;
    Mouse_GetRoomPosition(device, &x, &y);
    return x;
}

int32_t Mouse_GetRoomY(int64_t device)
{
    int32_t x, y;
    Mouse_GetRoomPosition(device, &x, &y);
    return y;
}
