// The display, display-option and pixel read-back built-ins.
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/maths_builtins.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/draw.h"
#include "graphics/transform.h"
#include <cmath>

DisplaySwitches g_DisplaySwitches;

namespace {

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
#define ARGS(n) \
    ArgsAtLeast pad(args, argc, n); \
    RValue* a = pad.args; \
    (void)a; \
    (void)result

void SetInt(RValue& result, int64_t v) { Value_SetReal(result, double(v)); }

BUILTIN(F_DisplayGetWidth) { ARGS(0); SetInt(result, Display_GetWidth()); }
BUILTIN(F_DisplayGetHeight) { ARGS(0); SetInt(result, Display_GetHeight()); }
BUILTIN(F_DisplayGetColourDepth) { ARGS(0); SetInt(result, Display_GetColourDepth()); }
BUILTIN(F_DisplayGetFrequency) { ARGS(0); SetInt(result, Display_GetFrequency()); }
BUILTIN(F_DisplayGetOrientation) { ARGS(0); SetInt(result, Display_GetOrientation()); }

// A mode change resets the device at once, whether or not the system took the mode.
void AfterModeChange(RValue& result, bool ok)
{
    GR_ResetDevice();
    Value_SetReal(result, ok ? 1.0 : 0.0);
}
BUILTIN(F_DisplaySetSize) { ARGS(2); AfterModeChange(result, Display_SetSize(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1))); }
BUILTIN(F_DisplaySetColourDepth) { ARGS(1); AfterModeChange(result, Display_SetColourDepth(Arg_GetInt32(a, 0))); }
BUILTIN(F_DisplaySetFrequency) { ARGS(1); AfterModeChange(result, Display_SetFrequency(Arg_GetInt32(a, 0))); }
BUILTIN(F_DisplaySetAll)
{
    ARGS(4);
    AfterModeChange(result, Display_SetMode(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1), Arg_GetInt32(a, 2),
                                            Arg_GetInt32(a, 3)));
}
BUILTIN(F_DisplayTestAll)
{
    ARGS(4);
    bool ok = Display_TestMode(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1), Arg_GetInt32(a, 2), Arg_GetInt32(a, 3));
    Value_SetReal(result, ok ? 1.0 : 0.0);
}
BUILTIN(F_DisplayReset)
{
    ARGS(2);
    Display_SetAntialias(Arg_GetInt32(a, 0) & 0xFF);
    Display_SetVSync(Arg_GetBool(a, 1));
    g_GR.modeChangeCountdown = 1;
}
BUILTIN(F_DisplayMouseGetX) { ARGS(0); SetInt(result, Display_GetMouseX()); }
BUILTIN(F_DisplayMouseGetY) { ARGS(0); SetInt(result, Display_GetMouseY()); }
BUILTIN(F_DisplayMouseSet) { ARGS(2); Display_SetMouse(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1)); }

BUILTIN(F_DrawEnableDrawEvent) { ARGS(1); g_DisplaySwitches.drawEvent = Arg_GetBool(a, 0); }
BUILTIN(F_DisplayGetVertexBufferMethod) { ARGS(0); SetInt(result, Batch_GetMethod()); }
BUILTIN(F_DisplaySetVertexBufferMethod)
{
    ARGS(1);
    GraphicsFlush();
    int method = Arg_GetInt32(a, 0);
    if (method >= BATCH_SINGLE && method <= BATCH_NOBUFFER) Batch_SetMethod(method);
    Value_SetReal(result, 0);
}
BUILTIN(F_DisplayGetAlternateSync) { ARGS(0); Value_SetReal(result, g_GR.alternateSync ? 1.0 : 0.0); }
BUILTIN(F_DisplaySetAlternateSync)
{
    ARGS(1);
    g_GR.alternateSync = Arg_GetBool(a, 0);
    g_GR.modeChangeCountdown = 1;
    Value_SetReal(result, 0);
}
BUILTIN(F_DrawEnableSwfAA) { ARGS(1); g_DisplaySwitches.swfAA = Arg_GetBool(a, 0); }
BUILTIN(F_DrawSetSwfAALevel)
{
    ARGS(1);
    // Read as a real whatever its kind; NaN counts as 0.
    float level = (a[0].kind & KIND_MASK) == VALUE_REAL ? float(a[0].real) : 0.0f;
    g_DisplaySwitches.swfAALevel = level > 1.0f ? 1.0f : level > 0.0f ? level : 0.0f;
}
BUILTIN(F_DrawGetSwfAALevel) { ARGS(0); Value_SetReal(result, double(g_DisplaySwitches.swfAALevel)); }

BUILTIN(F_Nothing) { ARGS(0); }
BUILTIN(F_WindowGetVisible) { ARGS(0); Value_SetReal(result, 1.0); }
BUILTIN(F_WindowGetZero) { ARGS(0); Value_SetReal(result, 0.0); }

// The pixel at a room position of the current target: engine colour with alpha on top.
BUILTIN(F_DrawGetPixelExt)
{
    ARGS(2);
    uint32_t c = GR_GetPixel(int(std::nearbyint(Arg_GetFloat(a, 0))), int(std::nearbyint(Arg_GetFloat(a, 1))));
    Value_SetReal(result, double(c));
}
BUILTIN(F_DrawGetPixel)
{
    ARGS(2);
    uint32_t c = GR_GetPixel(int(std::nearbyint(Arg_GetFloat(a, 0))), int(std::nearbyint(Arg_GetFloat(a, 1))));
    Value_SetReal(result, double(c & 0xFFFFFF));
}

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
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2, false},
    {"draw_getpixel", F_DrawGetPixel, 2, false},
};

}  // namespace

void Display_RegisterBuiltins() { Function_AddTable(kDisplayBuiltins); }
