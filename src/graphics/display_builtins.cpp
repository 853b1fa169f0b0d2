// The display, display-option and pixel read-back built-ins.
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/array.h"
#include "core/builtins.h"
#include "core/maths_builtins.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/draw.h"
#include "graphics/transform.h"
#include "graphics/view_map.h"
#include "platform/main_window.h"
#include "world/room_draw.h"
#include <cmath>

// Lets scripts control the display and the game window, set drawing options and read back pixels.
// Handlers take their arguments by position from args, pass them on to the display, window, view
// or graphics layer and put any answer into result as a real, a string or an array. They are
// reached through the table near the end, which ties script names to handlers and is handed over
// by Display_RegisterBuiltins. The switches defined here are shared state: the draw-event and SWF
// handlers write them for other code to read, and only the SWF level is also read back here.
DisplaySwitches g_DisplaySwitches;

namespace {

// Gives handlers the one signature the table expects. The two instance pointers stay unnamed
// because no handler here uses them.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
// Shortens args to a, and the void casts keep handlers that ignore a parameter free of unused
// warnings. The last cast has no semicolon, so the macro is used as ARGS(); like a call.
#define ARGS() \
    RValue* a = args; \
    (void)a; \
    (void)argc; \
    (void)result

// Numbers reach scripts as doubles, so integers are exact up to 2^53, far beyond any 32-bit size,
// position or colour.
void SetInt(RValue& result, int64_t v) { Value_SetReal(result, double(v)); }

BUILTIN(F_DisplayGetWidth) { ARGS(); SetInt(result, Display_GetWidth()); }
BUILTIN(F_DisplayGetHeight) { ARGS(); SetInt(result, Display_GetHeight()); }
BUILTIN(F_DisplayGetColourDepth) { ARGS(); SetInt(result, Display_GetColourDepth()); }
BUILTIN(F_DisplayGetFrequency) { ARGS(); SetInt(result, Display_GetFrequency()); }
BUILTIN(F_DisplayGetOrientation) { ARGS(); SetInt(result, Display_GetOrientation()); }

// A mode change resets the device at once, whether or not the system took the mode.
void AfterModeChange(RValue& result, bool ok)
{
    // The Display_Set* call is an argument of this function, so it has already run by now: the
    // order is mode switch, device reset, then the answer. The result still reports whether the
    // switch itself worked.
    GR_ResetDevice();
    Value_SetReal(result, ok ? 1.0 : 0.0);
}
BUILTIN(F_DisplaySetSize) { ARGS(); AfterModeChange(result, Display_SetSize(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1))); }
BUILTIN(F_DisplaySetColourDepth) { ARGS(); AfterModeChange(result, Display_SetColourDepth(Arg_GetInt32(a, 0))); }
BUILTIN(F_DisplaySetFrequency) { ARGS(); AfterModeChange(result, Display_SetFrequency(Arg_GetInt32(a, 0))); }
BUILTIN(F_DisplaySetAll)
{
    ARGS();
    AfterModeChange(result, Display_SetMode(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1), Arg_GetInt32(a, 2),
                                            Arg_GetInt32(a, 3)));
}
BUILTIN(F_DisplayTestAll)
{
    ARGS();
    // Only asks about the mode, so it bypasses AfterModeChange and the device is not reset.
    bool ok = Display_TestMode(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1), Arg_GetInt32(a, 2), Arg_GetInt32(a, 3));
    Value_SetReal(result, ok ? 1.0 : 0.0);
}
BUILTIN(F_DisplayReset)
{
    ARGS();
    // Only the low byte of the antialias argument is kept, so 256 becomes 0. Both settings are
    // stored before the mode change is started, and result is left as the caller passed it.
    Display_SetAntialias(Arg_GetInt32(a, 0) & 0xFF);
    Display_SetVSync(Arg_GetBool(a, 1));
    Window_StartModeChange(1);
}
BUILTIN(F_DisplayMouseGetX) { ARGS(); SetInt(result, Display_GetMouseX()); }
BUILTIN(F_DisplayMouseGetY) { ARGS(); SetInt(result, Display_GetMouseY()); }
BUILTIN(F_DisplayMouseSet) { ARGS(); Display_SetMouse(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1)); }

BUILTIN(F_DrawEnableDrawEvent) { ARGS(); g_DisplaySwitches.drawEvent = Arg_GetBool(a, 0); }
BUILTIN(F_DisplayGetVertexBufferMethod) { ARGS(); SetInt(result, Batch_GetMethod()); }
BUILTIN(F_DisplaySetVertexBufferMethod)
{
    ARGS();
    // Vertices already queued are flushed under the old method before it can change. The flush
    // happens even when the number is then refused; a method outside BATCH_SINGLE to
    // BATCH_NOBUFFER leaves the current one in place, and the script gets 0 either way.
    GraphicsFlush();
    int method = Arg_GetInt32(a, 0);
    if (method >= BATCH_SINGLE && method <= BATCH_NOBUFFER) Batch_SetMethod(method);
    Value_SetReal(result, 0);
}
BUILTIN(F_DisplayGetAlternateSync) { ARGS(); Value_SetReal(result, g_GR.alternateSync ? 1.0 : 0.0); }
BUILTIN(F_DisplaySetAlternateSync)
{
    ARGS();
    // The flag is written first, so the mode change started on the next line begins with the new
    // value in place.
    g_GR.alternateSync = Arg_GetBool(a, 0);
    Window_StartModeChange(1);
    Value_SetReal(result, 0);
}
BUILTIN(F_DrawEnableSwfAA) { ARGS(); g_DisplaySwitches.swfAA = Arg_GetBool(a, 0); }
BUILTIN(F_DrawSetSwfAALevel)
{
    ARGS();
    // Read as a real whatever its kind; NaN counts as 0.
    float level = (a[0].kind & KIND_MASK) == VALUE_REAL ? float(a[0].real) : 0.0f;
    // Clamps to 0..1: 1.7 is stored as 1 and -0.2 as 0. NaN fails both comparisons and so also
    // ends as 0, as does an argument whose kind is not VALUE_REAL.
    g_DisplaySwitches.swfAALevel = level > 1.0f ? 1.0f : level > 0.0f ? level : 0.0f;
}
BUILTIN(F_DrawGetSwfAALevel) { ARGS(); Value_SetReal(result, double(g_DisplaySwitches.swfAALevel)); }

// Shared by the table rows whose calls have no effect here; the names still resolve to a function,
// and result is not touched.
BUILTIN(F_Nothing) { ARGS(); }
// A constant answer: it does not depend on what was passed to window_set_visible, which maps to
// F_Nothing.
BUILTIN(F_WindowGetVisible) { ARGS(); Value_SetReal(result, 1.0); }
BUILTIN(F_WindowGetZero) { ARGS(); Value_SetReal(result, 0.0); }

BUILTIN(F_WindowSetFullscreen) { ARGS(); Window_SetFullscreen(Arg_GetBool(a, 0)); }
BUILTIN(F_WindowGetFullscreen) { ARGS(); Value_SetReal(result, Window_GetFullscreen() ? 1.0 : 0.0); }
BUILTIN(F_WindowSetCaption) { ARGS(); Window_SetCaption(Arg_GetString(a, 0)); }
BUILTIN(F_WindowGetCaption)
{
    ARGS();
    const char* caption = Window_GetCaption();
    // A null caption becomes an empty string, so Value_SetString is never handed a null pointer.
    Value_SetString(result, caption ? caption : "");
}
BUILTIN(F_WindowSetMinWidth) { ARGS(); Window_SetMinWidth(Arg_GetInt32(a, 0)); }
BUILTIN(F_WindowSetMaxWidth) { ARGS(); Window_SetMaxWidth(Arg_GetInt32(a, 0)); }
BUILTIN(F_WindowSetMinHeight) { ARGS(); Window_SetMinHeight(Arg_GetInt32(a, 0)); }
BUILTIN(F_WindowSetMaxHeight) { ARGS(); Window_SetMaxHeight(Arg_GetInt32(a, 0)); }
BUILTIN(F_WindowSetCursor) { ARGS(); Window_SetCursor(Arg_GetInt32(a, 0)); }
BUILTIN(F_WindowGetCursor) { ARGS(); SetInt(result, Window_GetCursor()); }
BUILTIN(F_WindowSetColour) { ARGS(); Window_SetColour(uint32_t(Arg_GetInt32(a, 0))); }
// The top byte is masked off, so scripts see only the 24 colour bits.
BUILTIN(F_WindowGetColour) { ARGS(); SetInt(result, Window_GetColour() & 0xFFFFFF); }
BUILTIN(F_WindowSetPosition) { ARGS(); Window_SetPosition(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1)); }
BUILTIN(F_WindowSetSize) { ARGS(); Window_SetSize(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1)); }
BUILTIN(F_WindowSetRectangle)
{
    ARGS();
    Window_SetRectangle(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1), Arg_GetInt32(a, 2), Arg_GetInt32(a, 3));
}
BUILTIN(F_WindowCenter)
{
    ARGS();
    // Half of the space left over goes on each side: a 1280x720 window on a 1920x1080 display
    // lands at 320, 180. A window larger than the display gets a negative position, which keeps it
    // centred with its edges off screen.
    Window_SetPosition((Display_GetWidth() - Window_GetWidth()) / 2, (Display_GetHeight() - Window_GetHeight()) / 2);
}
BUILTIN(F_WindowGetX) { ARGS(); SetInt(result, Window_GetX()); }
BUILTIN(F_WindowGetY) { ARGS(); SetInt(result, Window_GetY()); }
BUILTIN(F_WindowGetWidth) { ARGS(); SetInt(result, Window_GetWidth()); }
BUILTIN(F_WindowGetHeight) { ARGS(); SetInt(result, Window_GetHeight()); }
BUILTIN(F_WindowGetVisibleRects)
{
    ARGS();
    std::vector<double> values;
    // The arguments are read and the rectangles gathered before result is touched, so the array is
    // built from a finished list.
    Window_GetVisibleRects(Arg_GetReal(a, 0), Arg_GetReal(a, 1), Arg_GetReal(a, 2), Arg_GetReal(a, 3), &values);
    // Whatever result held is released before its fields are overwritten, since the old pointer
    // would otherwise be lost. The kind must be VALUE_ARRAY before Array_SetElement is given
    // result as the target. The numbers go in flat, in the order of values; an empty list leaves
    // an array of one row with nothing stored in it.
    Value_Release(result);
    result.arr = Array_Create(&result);
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    Array_ResizeRows(result.arr, 1);
    for (size_t i = 0; i < values.size(); ++i) Array_SetElement(result, Value_Real(values[i]), int32_t(i));
}
BUILTIN(F_WindowMouseGetX) { ARGS(); SetInt(result, Window_GetMouseX()); }
BUILTIN(F_WindowMouseGetY) { ARGS(); SetInt(result, Window_GetMouseY()); }
BUILTIN(F_WindowMouseSet) { ARGS(); Window_SetMousePosition(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1)); }
// The argument is the view number, passed on unchecked to the view mapping.
BUILTIN(F_WindowViewMouseGetX) { ARGS(); SetInt(result, ViewMap_MouseViewX(Arg_GetInt32(a, 0))); }
BUILTIN(F_WindowViewMouseGetY) { ARGS(); SetInt(result, ViewMap_MouseViewY(Arg_GetInt32(a, 0))); }
BUILTIN(F_WindowViewsMouseGetX) { ARGS(); SetInt(result, Mouse_GetRoomX(0)); }
BUILTIN(F_WindowViewsMouseGetY) { ARGS(); SetInt(result, Mouse_GetRoomY(0)); }

// The pixel at a room position, through the view being drawn: engine colour with alpha on top.
uint32_t PixelAt(RValue* a)
{
    int32_t x = 0, y = 0;
    // The room position is turned into port pixels through g_RoomDraw.currentView, so the same
    // arguments can read different pixels while different views are drawn. x and y start at 0 in
    // case the mapping does not write them.
    ViewMap_RoomToPort(g_RoomDraw.currentView, Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), &x, &y);
    return GR_GetPixel(x, y);
}
// A double holds every 32-bit value exactly, so the alpha byte survives: 0xFF0000FF comes back as
// 4278190335. F_DrawGetPixel masks the same pixel down to 255.
BUILTIN(F_DrawGetPixelExt) { ARGS(); Value_SetReal(result, double(PixelAt(a))); }
BUILTIN(F_DrawGetPixel) { ARGS(); Value_SetReal(result, double(PixelAt(a) & 0xFFFFFF)); }

// The third field is the argument count and has to cover the highest index its handler reads,
// because handlers index args without looking at argc: F_DisplaySetAll reads 0 to 3, so its row
// says 4. Several names may share a handler, as the colour and color spellings do; a change to
// that handler then affects each of its names.
const BuiltinRow kDisplayBuiltins[] = {
    {"display_get_width", F_DisplayGetWidth, 0, false},
    {"display_get_height", F_DisplayGetHeight, 0, false},
    {"display_get_colordepth", F_DisplayGetColourDepth, 0, false},
    {"display_get_frequency", F_DisplayGetFrequency, 0, false},
    {"display_get_orientation", F_DisplayGetOrientation, 0, false},
    {"display_set_size", F_DisplaySetSize, 2, false},
    {"display_set_colordepth", F_DisplaySetColourDepth, 1, false},
    {"display_set_frequency", F_DisplaySetFrequency, 1, false},
    {"display_set_all", F_DisplaySetAll, 4, false},
    {"display_test_all", F_DisplayTestAll, 4, false},
    {"display_reset", F_DisplayReset, 2, false},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0, false},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0, false},
    {"display_mouse_set", F_DisplayMouseSet, 2, false},
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1, false},
    {"display_get_windows_vertex_buffer_method", F_DisplayGetVertexBufferMethod, 0, false},
    {"display_set_windows_vertex_buffer_method", F_DisplaySetVertexBufferMethod, 1, false},
    {"display_get_windows_alternate_sync", F_DisplayGetAlternateSync, 0, false},
    {"display_set_windows_alternate_sync", F_DisplaySetAlternateSync, 1, false},
    {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1, false},
    {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1, false},
    {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0, false},
    {"window_set_visible", F_Nothing, 1, false},
    {"window_set_showborder", F_Nothing, 1, false},
    {"window_set_showicons", F_Nothing, 1, false},
    {"window_set_stayontop", F_Nothing, 1, false},
    {"window_set_sizeable", F_Nothing, 1, false},
    {"window_default", F_Nothing, 0, false},
    {"window_view_mouse_set", F_Nothing, 3, false},
    {"window_views_mouse_set", F_Nothing, 2, false},
    {"window_get_visible", F_WindowGetVisible, 0, false},
    {"window_get_showborder", F_WindowGetZero, 0, false},
    {"window_get_showicons", F_WindowGetZero, 0, false},
    {"window_get_stayontop", F_WindowGetZero, 0, false},
    {"window_get_sizeable", F_WindowGetZero, 0, false},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1, false},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0, false},
    {"window_set_caption", F_WindowSetCaption, 1, false},
    {"window_get_caption", F_WindowGetCaption, 0, false},
    {"window_set_min_width", F_WindowSetMinWidth, 1, false},
    {"window_set_max_width", F_WindowSetMaxWidth, 1, false},
    {"window_set_min_height", F_WindowSetMinHeight, 1, false},
    {"window_set_max_height", F_WindowSetMaxHeight, 1, false},
    {"window_set_cursor", F_WindowSetCursor, 1, false},
    {"window_get_cursor", F_WindowGetCursor, 0, false},
    {"window_set_colour", F_WindowSetColour, 1, false},
    {"window_set_color", F_WindowSetColour, 1, false},
    {"window_get_colour", F_WindowGetColour, 0, false},
    {"window_get_color", F_WindowGetColour, 0, false},
    {"window_set_position", F_WindowSetPosition, 2, false},
    {"window_set_size", F_WindowSetSize, 2, false},
    {"window_set_rectangle", F_WindowSetRectangle, 4, false},
    {"window_center", F_WindowCenter, 0, false},
    {"window_get_x", F_WindowGetX, 0, false},
    {"window_get_y", F_WindowGetY, 0, false},
    {"window_get_width", F_WindowGetWidth, 0, false},
    {"window_get_height", F_WindowGetHeight, 0, false},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4, false},
    {"window_mouse_get_x", F_WindowMouseGetX, 0, false},
    {"window_mouse_get_y", F_WindowMouseGetY, 0, false},
    {"window_mouse_set", F_WindowMouseSet, 2, false},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1, false},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1, false},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0, false},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0, false},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2, false},
    {"draw_getpixel", F_DrawGetPixel, 2, false},
};

}  // namespace

// The table is a constant with static storage, so its rows and name strings stay valid after this
// returns.
void Display_RegisterBuiltins() { Function_AddTable(kDisplayBuiltins); }
