// The built-ins that steer the room draw pass: the application surface switches and the GUI
// coordinate space. The platform family registers them in its own order.
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/maths_builtins.h"
#include "graphics/display.h"
#include "graphics/surface.h"
#include "world/room_draw.h"

// The two instance parameters stay unnamed, so a body can use only result, argc and args.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

namespace {
// Marks an offset that was not given; it equals the offsets' initial value in RoomDrawState.
constexpr float kNoOffset = 2147483648.0f;
}  // namespace

BUILTIN(F_ApplicationSurfaceEnable)
{
    (void)result;
    RoomDrawState& s = g_RoomDraw;
    // Tests the flag before it is overwritten below: disabling twice in a row keeps the size saved
    // by the first call.
    if (s.appSurfaceEnabled) {
        s.savedWidth = g_ApplicationSurfaceWidth;
        s.savedHeight = g_ApplicationSurfaceHeight;
    }
    s.appSurfaceEnabled = Arg_GetBool(args, 0);
}

BUILTIN(F_ApplicationSurfaceDrawEnable)
{
    (void)result;
    g_RoomDraw.appSurfaceAutoDraw = Arg_GetBool(args, 0);
}

BUILTIN(F_ApplicationSurfaceIsEnabled)
{
    (void)argc;
    (void)args;
    Value_SetReal(result, g_RoomDraw.appSurfaceEnabled ? 1.0 : 0.0);
}

// Inside the GUI events the new space applies at once.
static void GUIChanged()
{
    if (g_InGUIDrawing) GUI_SetViewMatrix();
}

BUILTIN(F_DisplaySetGUISize)
{
    (void)result;
    RoomDrawState& s = g_RoomDraw;
    s.guiWidth = Arg_GetInt32(args, 0);
    s.guiHeight = Arg_GetInt32(args, 1);
    // An explicit size and maximising exclude each other, so each built-in resets what the other
    // one set.
    s.guiMaximise = false;
    s.guiOffsetX = s.guiOffsetY = kNoOffset;
    s.guiScaleX = s.guiScaleY = 1.0f;
    // Comes last, so that a call inside the GUI events finds every field already updated.
    GUIChanged();
}

BUILTIN(F_DisplaySetGUIMaximise)
{
    (void)result;
    RoomDrawState& s = g_RoomDraw;
    s.guiMaximise = true;
    // Omitted arguments fall back to defaults, not to earlier values: a call with two arguments
    // also drops a previous offset.
    s.guiScaleX = argc > 0 ? Arg_GetFloat(args, 0) : 1.0f;
    s.guiScaleY = argc > 1 ? Arg_GetFloat(args, 1) : 1.0f;
    s.guiOffsetX = argc > 2 ? Arg_GetFloat(args, 2) : kNoOffset;
    s.guiOffsetY = argc > 3 ? Arg_GetFloat(args, 3) : kNoOffset;
    s.guiWidth = s.guiHeight = -1;
    GUIChanged();
}

BUILTIN(F_DisplayGetGUIWidth)
{
    (void)argc;
    (void)args;
    // Only -1 selects the back buffer's width; a stored 0 is returned as 0.
    Value_SetReal(result, g_RoomDraw.guiWidth == -1 ? g_GR.backBufferWidth : g_RoomDraw.guiWidth);
}

BUILTIN(F_DisplayGetGUIHeight)
{
    (void)argc;
    (void)args;
    Value_SetReal(result, g_RoomDraw.guiHeight == -1 ? g_GR.backBufferHeight : g_RoomDraw.guiHeight);
}
