// The draw-state, colour, shape and user-primitive built-ins: each reads its arguments and
// calls the drawing layer.
#include "core/arg_reader.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/maths_builtins.h"
#include "graphics/colour.h"
#include "graphics/draw.h"
#include "graphics/render_state.h"
#include "world/error_report.h"
#include "world/path.h"

namespace {

using A = ArgReader;

// Connects script function names to the drawing layer. A handler sets up an argument reader, picks
// its values by position and passes them on; getters and colour helpers store a real in result,
// while setters and shape calls leave it untouched. Current colour, alpha, blend mode and the open
// primitive are held outside the handlers, so the order of a script's calls decides how a shape
// comes out. The table near the end ties names to handlers, and the registration function hands it
// over.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
// Opens a handler body: it declares the reader a and marks result as used, so handlers that return
// nothing compile without a warning. The count given here has to stay equal to the number in the
// handler's table row. The last statement has no semicolon, so the place of use supplies it.
#define ARGS(n) \
    A a(args, argc, n); \
    (void)result

BUILTIN(F_DrawSetColour) { ARGS(1); Draw_SetColour(a.C(0)); }
// The mask drops the top byte, so a script gets a number from 0 to 16777215 whatever that byte
// holds: 0xFF0000FF comes back as 255.
BUILTIN(F_DrawGetColour) { ARGS(0); Value_SetReal(result, double(Draw_GetColour() & 0xFFFFFF)); }
BUILTIN(F_DrawSetAlpha) { ARGS(1); Draw_SetAlpha(a.F(0)); }
BUILTIN(F_DrawGetAlpha) { ARGS(0); Value_SetReal(result, double(Draw_GetAlpha())); }
BUILTIN(F_MakeColour) { ARGS(3); Value_SetReal(result, Colour_MakeRGB(a.I(0), a.I(1), a.I(2))); }
BUILTIN(F_MakeColourHSV)
{
    ARGS(3);
    HSVTriple t;
    HSV_Set(&t, a.I(0), a.I(1), a.I(2));
    Value_SetReal(result, double(HSV_ToColour(t)));
}
// Red is the lowest byte, green the next and blue the third. For 4227327 (0x4080FF) the three
// getters give 255, 128 and 64.
BUILTIN(F_ColourGetRed) { ARGS(1); Value_SetReal(result, a.I(0) % 256); }
// Dividing first moves the wanted byte to the bottom, and the remainder cuts off what lies above
// it: 4227327 / 256 is 16512, and 16512 % 256 is 128.
BUILTIN(F_ColourGetGreen) { ARGS(1); Value_SetReal(result, (a.I(0) / 256) % 256); }
BUILTIN(F_ColourGetBlue) { ARGS(1); Value_SetReal(result, (a.I(0) / 65536) % 256); }
// Hue, saturation and value each run the whole conversion and keep one field, so a script that
// reads all three converts the same colour three times.
BUILTIN(F_ColourGetHue) { ARGS(1); Value_SetReal(result, Colour_ToHSV(a.C(0)).hue); }
BUILTIN(F_ColourGetSaturation) { ARGS(1); Value_SetReal(result, Colour_ToHSV(a.C(0)).saturation); }
BUILTIN(F_ColourGetValue) { ARGS(1); Value_SetReal(result, Colour_ToHSV(a.C(0)).value); }
BUILTIN(F_MergeColour) { ARGS(3); Value_SetReal(result, double(Colour_Merge(a.C(0), a.C(1), a.F(2)))); }
BUILTIN(F_DrawSetBlendMode) { ARGS(1); GR_SetBlendMode(a.I(0)); }
BUILTIN(F_DrawSetBlendModeExt) { ARGS(2); GR_SetBlendModeExt(a.I(0), a.I(1)); }
BUILTIN(F_DrawSetColourWriteEnable) { ARGS(4); GR_SetColourWriteEnable(a.B(0), a.B(1), a.B(2), a.B(3)); }
BUILTIN(F_DrawSetAlphaTest) { ARGS(1); GR_SetAlphaTest(a.B(0)); }
BUILTIN(F_DrawGetAlphaTest) { ARGS(0); Value_SetReal(result, GR_GetAlphaTest() ? 1.0 : 0.0); }
BUILTIN(F_DrawSetAlphaTestRef) { ARGS(1); GR_SetAlphaTestRef(a.C(0)); }
BUILTIN(F_DrawGetAlphaTestRef) { ARGS(0); Value_SetReal(result, double(GR_GetAlphaTestRef())); }
// The top byte is forced to 255 whatever the script passed: 0x00FF00 becomes 0xFF00FF00. The
// variant below passes the colour unmasked and takes its alpha as a separate argument.
BUILTIN(F_DrawClear) { ARGS(1); Draw_Clear((a.C(0) & 0xFFFFFF) | 0xFF000000u); }
BUILTIN(F_DrawClearAlpha) { ARGS(2); Draw_ClearAlpha(a.C(0), a.F(1)); }
BUILTIN(F_DrawSetCirclePrecision) { ARGS(1); Draw_SetCirclePrecision(a.I(0)); }
// Writes the global flag directly, with no call into the render state, so it has no effect until
// code that reads the flag runs.
BUILTIN(F_ShaderEnableCornerId) { ARGS(1); g_CornerIdEnabled = a.B(0); }

BUILTIN(F_DrawPoint) { ARGS(2); Draw_Point(a.F(0), a.F(1)); }
BUILTIN(F_DrawPointColour) { ARGS(3); Draw_PointColour(a.F(0), a.F(1), a.C(2)); }
BUILTIN(F_DrawLine) { ARGS(4); Draw_Line(a.F(0), a.F(1), a.F(2), a.F(3)); }
BUILTIN(F_DrawLineColour) { ARGS(6); Draw_LineColour(a.F(0), a.F(1), a.F(2), a.F(3), a.C(4), a.C(5)); }
BUILTIN(F_DrawLineWidth) { ARGS(5); Draw_LineWidth(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4)); }
BUILTIN(F_DrawLineWidthColour)
{
    ARGS(7);
    Draw_LineWidthColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.C(5), a.C(6));
}
BUILTIN(F_DrawRectangle) { ARGS(5); Draw_Rectangle(a.F(0), a.F(1), a.F(2), a.F(3), a.B(4)); }
BUILTIN(F_DrawRectangleColour)
{
    ARGS(9);
    Draw_RectangleColour(a.F(0), a.F(1), a.F(2), a.F(3), a.C(4), a.C(5), a.C(6), a.C(7), a.B(8));
}
// The corner size is fixed at 10 by 10 here. The extended variant takes the two sizes as arguments
// 4 and 5, which moves its final flag from position 4 to 6.
BUILTIN(F_DrawRoundRect) { ARGS(5); Draw_RoundRect(a.F(0), a.F(1), a.F(2), a.F(3), 10, 10, a.B(4)); }
BUILTIN(F_DrawRoundRectExt)
{
    ARGS(7);
    Draw_RoundRect(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.P(6));
}
BUILTIN(F_DrawRoundRectColour)
{
    ARGS(7);
    Draw_RoundRectColour(a.F(0), a.F(1), a.F(2), a.F(3), 10, 10, a.C(4), a.C(5), a.B(6));
}
BUILTIN(F_DrawRoundRectColourExt)
{
    ARGS(9);
    Draw_RoundRectColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.C(6), a.C(7), a.B(8));
}
BUILTIN(F_DrawTriangle) { ARGS(7); Draw_Triangle(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.P(6)); }
BUILTIN(F_DrawTriangleColour)
{
    ARGS(10);
    Draw_TriangleColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.C(6), a.C(7), a.C(8), a.B(9));
}
BUILTIN(F_DrawCircle) { ARGS(4); Draw_Circle(a.F(0), a.F(1), a.F(2), a.B(3)); }
BUILTIN(F_DrawCircleColour) { ARGS(6); Draw_CircleColour(a.F(0), a.F(1), a.F(2), a.C(3), a.C(4), a.B(5)); }
BUILTIN(F_DrawEllipse) { ARGS(5); Draw_Ellipse(a.F(0), a.F(1), a.F(2), a.F(3), a.B(4)); }
BUILTIN(F_DrawEllipseColour)
{
    ARGS(7);
    Draw_EllipseColour(a.F(0), a.F(1), a.F(2), a.F(3), a.C(4), a.C(5), a.B(6));
}
BUILTIN(F_DrawArrow) { ARGS(5); Draw_Arrow(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4)); }
BUILTIN(F_DrawButton) { ARGS(5); Draw_Button(a.F(0), a.F(1), a.F(2), a.F(3), a.B(4)); }
BUILTIN(F_DrawHealthbar)
{
    ARGS(11);
    uint32_t minColour = a.C(6), maxColour = a.C(7);
    // The drawing call takes three bar colours while the script gives two, so the middle one is
    // mixed here at a factor of 0.5.
    Draw_Healthbar(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.C(5), minColour, Colour_Merge(minColour, maxColour, 0.5f),
                   maxColour, a.I(8), a.B(9), a.B(10));
}
BUILTIN(F_DrawPath)
{
    ARGS(4);
    // The lookup can give null; that case is reported and left before the pointer is used, so a
    // bad index draws nothing.
    CPath* path = Path_Get(a.I(0));
    if (!path) {
        Error_Report("Trying to drawn non-existing path.", false);
        return;
    }
    // Absolute paths are drawn at their own coordinates: x and y are not used.
    bool absolute = a.B(3);
    path->Draw(absolute ? 0.0f : a.F(1), absolute ? 0.0f : a.F(2), absolute);
}
// Starts a primitive, with -1 where the textured variant passes a handle. The vertex calls name no
// primitive and rely on the one begun before them, so a script has to call begin, then its
// vertices, then end.
BUILTIN(F_DrawPrimitiveBegin) { ARGS(1); Draw_PrimitiveBegin(a.I(0), -1); }
BUILTIN(F_DrawPrimitiveBeginTexture)
{
    ARGS(2);
    // The texture argument is fetched as a pointer from the reader's own argument array, not
    // through the short accessors used elsewhere, and only then turned into a texture handle.
    Draw_PrimitiveBegin(a.I(0), TextureId(Arg_GetPointer(a.pad.args, 1)));
}
BUILTIN(F_DrawVertex) { ARGS(2); Draw_Vertex(a.F(0), a.F(1)); }
BUILTIN(F_DrawVertexColour) { ARGS(4); Draw_VertexColour(a.F(0), a.F(1), a.C(2), a.F(3)); }
BUILTIN(F_DrawVertexTexture) { ARGS(4); Draw_VertexTexture(a.F(0), a.F(1), a.F(2), a.F(3)); }
BUILTIN(F_DrawVertexTextureColour)
{
    ARGS(6);
    Draw_VertexTextureColour(a.F(0), a.F(1), a.F(2), a.F(3), a.C(4), a.F(5));
}
BUILTIN(F_DrawPrimitiveEnd) { ARGS(0); Draw_PrimitiveEnd(); }

// Each spelling of colour needs a row of its own; make_colour, make_color and the two names ending
// in _rgb all lead to one handler. The number in a row repeats the handler's ARGS count, so a
// change to a handler's arguments has to be made there and in each of its alias rows.
const BuiltinRow kDrawBuiltins[] = {
    {"draw_set_colour", F_DrawSetColour, 1, false},
    {"draw_set_color", F_DrawSetColour, 1, false},
    {"draw_get_colour", F_DrawGetColour, 0, false},
    {"draw_get_color", F_DrawGetColour, 0, false},
    {"draw_set_alpha", F_DrawSetAlpha, 1, false},
    {"draw_get_alpha", F_DrawGetAlpha, 0, false},
    {"make_colour", F_MakeColour, 3, false},
    {"make_color", F_MakeColour, 3, false},
    {"make_colour_rgb", F_MakeColour, 3, false},
    {"make_color_rgb", F_MakeColour, 3, false},
    {"make_colour_hsv", F_MakeColourHSV, 3, false},
    {"make_color_hsv", F_MakeColourHSV, 3, false},
    {"colour_get_red", F_ColourGetRed, 1, false},
    {"color_get_red", F_ColourGetRed, 1, false},
    {"colour_get_green", F_ColourGetGreen, 1, false},
    {"color_get_green", F_ColourGetGreen, 1, false},
    {"colour_get_blue", F_ColourGetBlue, 1, false},
    {"color_get_blue", F_ColourGetBlue, 1, false},
    {"colour_get_hue", F_ColourGetHue, 1, false},
    {"color_get_hue", F_ColourGetHue, 1, false},
    {"colour_get_saturation", F_ColourGetSaturation, 1, false},
    {"color_get_saturation", F_ColourGetSaturation, 1, false},
    {"colour_get_value", F_ColourGetValue, 1, false},
    {"color_get_value", F_ColourGetValue, 1, false},
    {"merge_colour", F_MergeColour, 3, false},
    {"merge_color", F_MergeColour, 3, false},
    {"draw_set_blend_mode", F_DrawSetBlendMode, 1, false},
    {"draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2, false},
    {"draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4, false},
    {"draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4, false},
    {"draw_set_alpha_test", F_DrawSetAlphaTest, 1, false},
    {"draw_get_alpha_test", F_DrawGetAlphaTest, 0, false},
    {"draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRef, 1, false},
    {"draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRef, 0, false},
    {"draw_clear", F_DrawClear, 1, false},
    {"draw_clear_alpha", F_DrawClearAlpha, 2, false},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1, false},
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1, false},
    {"draw_point", F_DrawPoint, 2, false},
    {"draw_point_colour", F_DrawPointColour, 3, false},
    {"draw_point_color", F_DrawPointColour, 3, false},
    {"draw_line", F_DrawLine, 4, false},
    {"draw_line_colour", F_DrawLineColour, 6, false},
    {"draw_line_color", F_DrawLineColour, 6, false},
    {"draw_line_width", F_DrawLineWidth, 5, false},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7, false},
    {"draw_line_width_color", F_DrawLineWidthColour, 7, false},
    {"draw_rectangle", F_DrawRectangle, 5, false},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9, false},
    {"draw_rectangle_color", F_DrawRectangleColour, 9, false},
    {"draw_roundrect", F_DrawRoundRect, 5, false},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 7, false},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7, false},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7, false},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9, false},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9, false},
    {"draw_triangle", F_DrawTriangle, 7, false},
    {"draw_triangle_colour", F_DrawTriangleColour, 10, false},
    {"draw_triangle_color", F_DrawTriangleColour, 10, false},
    {"draw_circle", F_DrawCircle, 4, false},
    {"draw_circle_colour", F_DrawCircleColour, 6, false},
    {"draw_circle_color", F_DrawCircleColour, 6, false},
    {"draw_ellipse", F_DrawEllipse, 5, false},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7, false},
    {"draw_ellipse_color", F_DrawEllipseColour, 7, false},
    {"draw_arrow", F_DrawArrow, 5, false},
    {"draw_button", F_DrawButton, 5, false},
    {"draw_healthbar", F_DrawHealthbar, 11, false},
    {"draw_path", F_DrawPath, 4, false},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1, false},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2, false},
    {"draw_vertex", F_DrawVertex, 2, false},
    {"draw_vertex_colour", F_DrawVertexColour, 4, false},
    {"draw_vertex_color", F_DrawVertexColour, 4, false},
    {"draw_vertex_texture", F_DrawVertexTexture, 4, false},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6, false},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6, false},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0, false},
};

}  // namespace

// The handlers have internal linkage, so other source files reach them only through this table. It
// has static storage and stays valid after the call returns.
void Draw_RegisterBuiltins() { Function_AddTable(kDrawBuiltins); }
