// The 3-D primitive, shape and model built-ins: each reads its arguments and calls the
// primitive builder or the model layer. None of them checks its argument count: a missing
// argument reads as 0, a string by its real conversion, anything else that is not a number as 0.
#include "graphics/d3d_shape_builtins.h"
#include "core/args.h"
#include "core/builtins.h"
#include "core/console.h"
#include "core/maths.h"
#include "core/value_convert.h"
#include "files/file_access.h"
#include "graphics/d3d_primitive.h"
#include "graphics/graphics_3d_model.h"
#include <cmath>

namespace {

// A view of the raw argument array that does not own it. Each reader checks the index against argc
// first, so a built-in may ask for arguments the script left out.
struct D3DArgs {
    RValue* args;
    int argc;
    // Stricter than R: a string is refused here even though R would convert it.
    bool IsNumber(int i) const
    {
        if (i >= argc) return false;
        uint32_t k = Value_Kind(args[i]);
        return k == VALUE_REAL || k == VALUE_BOOL || k == VALUE_INT32 || k == VALUE_INT64;
    }
    double R(int i) const
    {
        // Must come before args[i] is touched, since entries from argc on are not there to read.
        if (i >= argc) return 0.0;
        const RValue& v = args[i];
        switch (Value_Kind(v)) {
        // A bool keeps its value in the real member, so it shares the case of the reals.
        case VALUE_REAL: case VALUE_BOOL: return v.real;
        case VALUE_INT32: return v.v32;
        case VALUE_INT64: return double(v.v64);
        case VALUE_STRING: return Value_ToReal(v);
        default: return 0.0;
        }
    }
    float F(int i) const { return float(R(i)); }
    // Rounded to the nearest integer (half to even), saturated; NaN reads as 0.
    int32_t I(int i) const { return Math_RoundSaturated(R(i)); }
    // Goes through the signed conversion, so a value above 0x7FFFFFFF saturates there while -1
    // becomes 0xFFFFFFFF. Colours of the form 0x00BBGGRR fit unchanged.
    uint32_t C(int i) const { return uint32_t(I(i)); }
    // The threshold is one half, not non-zero: 0.4 is false and 0.5 is true. NaN compares false.
    bool B(int i) const { return R(i) >= 0.5; }
    // Read as a pointer-sized value instead of through I, because a texture argument may be a
    // page-entry handle as well as a slot number. A missing one gives slot 0, not the -1 that
    // stands for no texture.
    TextureId T(int i) const { return i < argc ? TextureId(Arg_GetPointer(args, i)) : 0; }
};

// The signature that the function table expects. The two instance parameters are unnamed because
// no built-in here uses them.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
// Opens a body that reads arguments as a. The cast to void keeps the compiler quiet in built-ins
// that return nothing.
#define ARGS \
    D3DArgs a{args, argc}; \
    (void)result

// Passes -1 as the texture, which D3D_CheckTexture accepts, so no error is raised.
BUILTIN(F_PrimitiveBegin) { ARGS; D3D_PrimitiveBegin(a.I(0), -1); }
BUILTIN(F_PrimitiveBeginTexture) { ARGS; D3D_PrimitiveBegin(a.I(0), a.T(1)); }
BUILTIN(F_PrimitiveEnd) { (void)result; D3D_PrimitiveEnd(); }
BUILTIN(F_Vertex) { ARGS; D3D_Vertex(a.F(0), a.F(1), a.F(2)); }
// Colour comes before alpha in all the coloured forms. A missing alpha reads as 0, not as opaque.
BUILTIN(F_VertexColour) { ARGS; D3D_VertexColour(a.F(0), a.F(1), a.F(2), a.C(3), a.F(4)); }
BUILTIN(F_VertexTexture) { ARGS; D3D_VertexTexture(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4)); }
BUILTIN(F_VertexTextureColour)
{
    ARGS;
    D3D_VertexTextureColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.C(5), a.F(6));
}
BUILTIN(F_VertexNormal) { ARGS; D3D_VertexNormal(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5)); }
BUILTIN(F_VertexNormalColour)
{
    ARGS;
    D3D_VertexNormalColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.C(6), a.F(7));
}
BUILTIN(F_VertexNormalTexture)
{
    ARGS;
    D3D_VertexNormalTexture(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7));
}
BUILTIN(F_VertexNormalTextureColour)
{
    ARGS;
    D3D_VertexNormalTextureColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.C(8), a.F(9));
}
BUILTIN(F_DrawBlock) { ARGS; D3D_DrawBlock(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.T(6), a.F(7), a.F(8)); }
// closed and steps follow the two repeats. A missing steps reads as 0, which the shape code raises
// to 3.
BUILTIN(F_DrawCylinder)
{
    ARGS;
    D3D_DrawCylinder(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.T(6), a.F(7), a.F(8), a.B(9), a.I(10));
}
BUILTIN(F_DrawCone)
{
    ARGS;
    D3D_DrawCone(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.T(6), a.F(7), a.F(8), a.B(9), a.I(10));
}
// An ellipsoid has no closed argument, so steps sits at index 9 instead of 10.
BUILTIN(F_DrawEllipsoid)
{
    ARGS;
    D3D_DrawEllipsoid(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.T(6), a.F(7), a.F(8), a.I(9));
}
BUILTIN(F_DrawWall) { ARGS; D3D_DrawWall(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.T(6), a.F(7), a.F(8)); }
BUILTIN(F_DrawFloor) { ARGS; D3D_DrawFloor(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.T(6), a.F(7), a.F(8)); }

BUILTIN(F_ModelCreate) { Value_SetReal(result, Model_Create()); }
BUILTIN(F_ModelDestroy) { ARGS; Model_Destroy(a.I(0)); }
BUILTIN(F_ModelClear) { ARGS; Model_Clear(a.I(0)); }
// The texture is chosen at draw time, which is why the d3d_model_* shape commands take none.
BUILTIN(F_ModelDraw) { ARGS; Model_Draw(a.I(0), a.F(1), a.F(2), a.F(3), a.T(4)); }

// The file name of d3d_model_load and d3d_model_save: null unless the model index is a number
// and the name a string.
const char* ModelFileName(const D3DArgs& a)
{
    // The order matters: argc is tested before args[1] is read. A numeric string is refused as the
    // model index.
    if (!a.IsNumber(0) || a.argc < 2 || Value_Kind(a.args[1]) != VALUE_STRING) return nullptr;
    return Arg_GetString(a.args, 1);
}

BUILTIN(F_ModelSave)
{
    ARGS;
    // Set before any early return. Nothing later changes it, so the script gets -1 whether or not
    // a file is written.
    Value_SetReal(result, -1);
    const char* name = ModelFileName(a);
    if (!name) return;
    std::string path = Path_ResolveWrite(name);
    if (path.empty()) return;
    // Runs before the save so that a name inside a folder that does not exist yet can still be
    // written.
    File_CreateParentDirectories(path);
    Model_Save(a.I(0), path);
}

BUILTIN(F_ModelLoad)
{
    ARGS;
    // The script sees three results: -1 for unusable arguments, 0 when the file is not found, and
    // 1 once the resolved path has been handed to Model_Load.
    Value_SetReal(result, -1);
    const char* name = ModelFileName(a);
    if (!name) return;
    std::string path = Path_ResolveExisting(name);
    if (path.empty()) {
        g_MessageConsole->Output("d3d_model_load - unable to find file %s\n", name);
        Value_SetReal(result, 0);
        return;
    }
    Model_Load(a.I(0), path);
    Value_SetReal(result, 1);
}

// A model command from the arguments after the model index, in the order of its value slots.
void AddCommand(int32_t kind, int argc, RValue* args, int values)
{
    D3DArgs a{args, argc};
    double v[10] = {};
    // Argument 0 is the model index, so slot n comes from argument n + 1: d3d_model_vertex(m, 1,
    // 2, 3) fills v with 1, 2, 3 and leaves the rest 0. The values stay doubles here, without the
    // narrowing to float of the immediate calls.
    for (int n = 0; n < values; ++n) v[n] = a.R(n + 1);
    Model_AddCommand(a.I(0), ModelCommand_Make(kind, v, true));
}

// Kind and Values are template arguments because a table row holds a plain function with no room
// for extra data; each pair yields its own built-in.
template <int32_t Kind, int Values> BUILTIN(F_ModelCommand)
{
    (void)result;
    AddCommand(Kind, argc, args, Values);
}

// Both spellings, color and colour, lead to the same function. The number in a row is the script
// argument count; in the F_ModelCommand rows it is Values + 1, for the model index, and the two
// must be changed together. The model shapes take one value fewer than their d3d_draw_*
// counterparts because they leave out the texture: a block has 8 values against 9 arguments.
const BuiltinRow kShapeBuiltins[] = {
    {"d3d_primitive_begin", F_PrimitiveBegin, 1, false},
    {"d3d_primitive_begin_texture", F_PrimitiveBeginTexture, 2, false},
    {"d3d_primitive_end", F_PrimitiveEnd, 0, false},
    {"d3d_vertex", F_Vertex, 3, false},
    {"d3d_vertex_color", F_VertexColour, 5, false},
    {"d3d_vertex_colour", F_VertexColour, 5, false},
    {"d3d_vertex_texture", F_VertexTexture, 5, false},
    {"d3d_vertex_texture_color", F_VertexTextureColour, 7, false},
    {"d3d_vertex_texture_colour", F_VertexTextureColour, 7, false},
    {"d3d_vertex_normal", F_VertexNormal, 6, false},
    {"d3d_vertex_normal_color", F_VertexNormalColour, 8, false},
    {"d3d_vertex_normal_colour", F_VertexNormalColour, 8, false},
    {"d3d_vertex_normal_texture", F_VertexNormalTexture, 8, false},
    {"d3d_vertex_normal_texture_color", F_VertexNormalTextureColour, 10, false},
    {"d3d_vertex_normal_texture_colour", F_VertexNormalTextureColour, 10, false},
    {"d3d_draw_block", F_DrawBlock, 9, false},
    {"d3d_draw_cylinder", F_DrawCylinder, 11, false},
    {"d3d_draw_cone", F_DrawCone, 11, false},
    {"d3d_draw_ellipsoid", F_DrawEllipsoid, 10, false},
    {"d3d_draw_wall", F_DrawWall, 9, false},
    {"d3d_draw_floor", F_DrawFloor, 9, false},
    {"d3d_model_create", F_ModelCreate, 0, false},
    {"d3d_model_destroy", F_ModelDestroy, 1, false},
    {"d3d_model_clear", F_ModelClear, 1, false},
    {"d3d_model_load", F_ModelLoad, 2, false},
    {"d3d_model_save", F_ModelSave, 2, false},
    {"d3d_model_draw", F_ModelDraw, 5, false},
    {"d3d_model_primitive_begin", F_ModelCommand<MODEL_PRIMITIVE_BEGIN, 1>, 2, false},
    {"d3d_model_primitive_end", F_ModelCommand<MODEL_PRIMITIVE_END, 0>, 1, false},
    {"d3d_model_vertex", F_ModelCommand<MODEL_VERTEX, 3>, 4, false},
    {"d3d_model_vertex_color", F_ModelCommand<MODEL_VERTEX_COLOUR, 5>, 6, false},
    {"d3d_model_vertex_colour", F_ModelCommand<MODEL_VERTEX_COLOUR, 5>, 6, false},
    {"d3d_model_vertex_texture", F_ModelCommand<MODEL_VERTEX_TEXTURE, 5>, 6, false},
    {"d3d_model_vertex_texture_color", F_ModelCommand<MODEL_VERTEX_TEXTURE_COLOUR, 7>, 8, false},
    {"d3d_model_vertex_texture_colour", F_ModelCommand<MODEL_VERTEX_TEXTURE_COLOUR, 7>, 8, false},
    {"d3d_model_vertex_normal", F_ModelCommand<MODEL_VERTEX_NORMAL, 6>, 7, false},
    {"d3d_model_vertex_normal_color", F_ModelCommand<MODEL_VERTEX_NORMAL_COLOUR, 8>, 9, false},
    {"d3d_model_vertex_normal_colour", F_ModelCommand<MODEL_VERTEX_NORMAL_COLOUR, 8>, 9, false},
    {"d3d_model_vertex_normal_texture", F_ModelCommand<MODEL_VERTEX_NORMAL_TEXTURE, 8>, 9, false},
    {"d3d_model_vertex_normal_texture_color", F_ModelCommand<MODEL_VERTEX_NORMAL_TEXTURE_COLOUR, 10>, 11, false},
    {"d3d_model_vertex_normal_texture_colour", F_ModelCommand<MODEL_VERTEX_NORMAL_TEXTURE_COLOUR, 10>, 11, false},
    {"d3d_model_block", F_ModelCommand<MODEL_BLOCK, 8>, 9, false},
    {"d3d_model_cylinder", F_ModelCommand<MODEL_CYLINDER, 10>, 11, false},
    {"d3d_model_cone", F_ModelCommand<MODEL_CONE, 10>, 11, false},
    {"d3d_model_ellipsoid", F_ModelCommand<MODEL_ELLIPSOID, 9>, 10, false},
    {"d3d_model_wall", F_ModelCommand<MODEL_WALL, 8>, 9, false},
    {"d3d_model_floor", F_ModelCommand<MODEL_FLOOR, 8>, 9, false},
};

}  // namespace

// The table has static storage, so its rows and names last as long as the program.
void D3D_RegisterShapeBuiltins() { Function_AddTable(kShapeBuiltins); }
