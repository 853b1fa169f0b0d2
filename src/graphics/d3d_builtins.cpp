// The d3d_* and matrix_* built-ins: thin forwards to the 3-D state, the render-state cache, the
// world transform and its stack and the lights, plus the matrix exchange, matrix_build, the
// frustum planes and d3d_transform_vertex, which carry their own logic.
//
// The members without checks read a missing argument as 0 and any other value by its real
// conversion (a kind without one reads as 0): the registry does not check counts.
#include "graphics/d3d_builtins.h"
#include "core/array.h"
#include "core/builtins.h"
#include "core/maths.h"
#include "core/value_convert.h"
#include "graphics/batch.h"
#include "graphics/d3d_shape_builtins.h"
#include "graphics/d3d_texture.h"
#include "graphics/matrix.h"
#include "graphics/matrix_slots.h"
#include "graphics/render_state.h"
#include "graphics/shader.h"
#include "graphics/transform.h"
#include "world/error_report.h"
#include <cmath>

// Planes as four floats each, a normal and a constant, written by F_FrustumBuild and read by
// F_FrustumTestSphere. They start as zeros, and a zero plane rejects no sphere of non-negative
// radius, so testing before the first build returns 1.
Frustum g_Frustum{};

namespace {

// Both instance parameters are unnamed, so a body can use only result, argc and args. The macro
// starts at the return type, which lets a template header stand in front of it.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

double Real(int argc, RValue* args, int i)
{
    if (i >= argc) return 0.0;
    const RValue& v = args[i];
    switch (Value_Kind(v)) {
    case VALUE_REAL: case VALUE_BOOL: return v.real;
    case VALUE_STRING: case VALUE_INT32: case VALUE_INT64: case VALUE_PTR: return Value_ToReal(v);
    default: return 0.0;
    }
}

float F(int argc, RValue* args, int i) { return float(Real(argc, args, i)); }
// The cut is at one half, not at zero: 0.4 and every negative number are false, and so is NaN,
// since its comparison fails.
bool Flag(int argc, RValue* args, int i) { return Real(argc, args, i) >= 0.5; }

int32_t Trunc(int argc, RValue* args, int i) { return Math_TruncSaturated(Real(argc, args, i)); }
int32_t Rounded(int argc, RValue* args, int i) { return Math_RoundSaturated(Real(argc, args, i)); }

// Stricter than Real: only the real kind passes, so a bool or integer that Real would convert is
// refused by the members that check with this.
bool IsReal(const RValue& v) { return Value_Kind(v) == VALUE_REAL; }
bool IsArray(const RValue& v) { return Value_Kind(v) == VALUE_ARRAY; }

// Reports a fatal error (the game ends after the current frame); the result stays as it was.
void Fatal(const char* text) { Error_Report(text, true); }

// Widens the floats to the doubles a script array holds. The element order is that of data(), the
// same as in ReadMatrix, so an array from matrix_get can go back into matrix_set unchanged.
void SetMatrixResult(RValue& result, const Matrix& m)
{
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = m.data()[i];
    Value_SetRealArray(result, values, 16);
}

// The first row of an array of exactly 16 elements, read as reals; false otherwise.
bool ReadMatrix(const RValue& array, Matrix* out)
{
    // Tested before anything is stored, so a row of the wrong length leaves *out untouched.
    if (Array_RowLength(array, 0) != 16) return false;
    for (int i = 0; i < 16; ++i) {
        RValue* e = Array_Element(array, 0, i);
        // The element is passed as an argument list of length one, so it follows the same
        // conversion rules as a direct argument. A null element reads as 0.
        out->data()[i] = e ? F(1, e, 0) : 0.0f;
    }
    return true;
}

// ---- 3-D state ----

BUILTIN(F_D3DStart) { GR_Set3DMode(true); Value_SetReal(result, 1); }
BUILTIN(F_D3DEnd) { GR_Set3DMode(false); Value_SetReal(result, 1); }
// Like the other setters of this section, it leaves result as it was; only d3d_start and d3d_end
// write a value.
BUILTIN(F_D3DSetPerspective) { GR_SetPerspective(Flag(argc, args, 0)); }
BUILTIN(F_D3DSetHidden) { GR_SetHidden(Flag(argc, args, 0)); }
BUILTIN(F_D3DSetDepth) { GR_SetDepth(F(argc, args, 0)); }
BUILTIN(F_D3DSetLighting) { GR_SetLighting(Flag(argc, args, 0)); }
BUILTIN(F_D3DSetShading) { GR_SetShading(Flag(argc, args, 0)); }
// Start and end stay floats: a fog range past 32767 or between whole units is kept.
BUILTIN(F_D3DSetFog)
{
    // The fog colour is rounded to a whole number, while the light members truncate theirs.
    GR_SetFog(Flag(argc, args, 0), uint32_t(Rounded(argc, args, 1)), F(argc, args, 2), F(argc, args, 3));
}
BUILTIN(F_D3DSetCulling) { GR_SetCulling(Flag(argc, args, 0)); }
BUILTIN(F_D3DSetZWriteEnable) { GR_SetZWriteEnable(Flag(argc, args, 0)); }

// ---- projections ----

BUILTIN(F_D3DSetProjection)
{
    float a[9];
    for (int i = 0; i < 9; ++i) a[i] = F(argc, args, i);
    GR_SetProjectionLookAt(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
}
BUILTIN(F_D3DSetProjectionExt)
{
    float a[13];
    for (int i = 0; i < 13; ++i) a[i] = F(argc, args, i);
    GR_SetProjectionExt(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
}
BUILTIN(F_D3DSetProjectionOrtho)
{
    GR_SetProjectionOrtho(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4));
}
BUILTIN(F_D3DSetProjectionPerspective)
{
    GR_SetProjectionPerspective(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                                F(argc, args, 4));
}

// ---- world transform ----

template <void (*Fn)(float)> BUILTIN(F_Transform1) { Fn(F(argc, args, 0)); }
// The target function is a template argument, so every table row gets its own plain function with
// the built-in signature, and one body serves both the set and the add forms.
template <void (*Fn)(float, float, float)> BUILTIN(F_Transform3)
{
    Fn(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2));
}
template <void (*Fn)(float, float, float, float)> BUILTIN(F_Transform4)
{
    Fn(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
BUILTIN(F_TransformSetIdentity) { Transform_SetIdentity(); }

BUILTIN(F_StackClear) { TransformStack_Clear(); }
// The stack functions report their outcome as a bool, which the script receives as 1 or 0.
template <bool (*Fn)()> BUILTIN(F_Stack) { Value_SetReal(result, Fn() ? 1 : 0); }

BUILTIN(F_D3DTransformVertex)
{
    if (argc != 3) return Fatal("Illegal argument count or type");
    if (!IsReal(args[0]) || !IsReal(args[1]) || !IsReal(args[2])) return Fatal("Illegal argument type");
    float x = float(args[0].real), y = float(args[1].real), z = float(args[2].real);
    // The coordinates are replaced in place, so x, y and z hold the transformed point when the
    // result array is filled.
    Transform_Vertex(&x, &y, &z);
    const double out[3] = {x, y, z};
    Value_SetRealArray(result, out, 3);
}

// ---- matrices ----

BUILTIN(F_MatrixGet)
{
    if (argc != 1) return Fatal("Illegal argument count");
    if (!IsReal(args[0])) return Fatal("Illegal argument type");
    // Truncation comes before the range test, so 2.9 selects type 2.
    int32_t type = Math_TruncSaturated(args[0].real);
    if (type < 0 || type > 2) return Fatal("Illegal matrix type");
    Matrix m;
    GR_GetMatrix(type, &m);
    SetMatrixResult(result, m);
}

BUILTIN(F_MatrixSet)
{
    if (argc != 2) return Fatal("Illegal argument count");
    if (!IsReal(args[0]) || !IsArray(args[1])) return Fatal("Illegal argument type");
    int32_t type = Math_TruncSaturated(args[0].real);
    if (type < 0 || type > 2) return Fatal("Illegal matrix type");
    Matrix m;
    // The array is read in full before GR_SetMatrix is called, so a bad one changes no transform.
    if (!ReadMatrix(args[1], &m)) return Fatal("Illegal matrix");
    GR_SetMatrix(type, m);
    // Sprite culling reads the view bounds through the world matrix.
    GR_InvalidateViewBounds();
}

// Arguments 0 to 2 are the position, 3 to 5 the rotations about x, y and z, and 6 to 8 the scale.
// The rotations are multiplied in the order Y, X, Z; matrix products do not commute, so changing
// that order gives a different orientation for the same angles.
BUILTIN(F_MatrixBuild)
{
    if (argc != 9) return Fatal("Illegal argument count or type");
    for (int i = 0; i < 9; ++i)
        if (!IsReal(args[i])) return Fatal("Illegal argument type");
    Matrix rx, ry, rz, yx, r;
    Matrix_BuildRotationX(&rx, float(args[3].real));
    Matrix_BuildRotationY(&ry, float(args[4].real));
    Matrix_BuildRotationZ(&rz, float(args[5].real));
    Matrix_Multiply(&yx, ry, rx);
    Matrix_Multiply(&r, yx, rz);
    const float scale[3] = {float(args[6].real), float(args[7].real), float(args[8].real)};
    // Zeroed because the loops fill only the upper 3 by 3 part; the first three entries of column
    // 3 must stay 0 for the matrix to be affine.
    Matrix m{};
    // Each column j is multiplied by scale[j], so scaling acts along the fixed axes after the
    // rotation. With a quarter turn about z and scale (2, 1, 1), row 0 is (0, ±1, 0) before and
    // after: the turned x axis is not stretched.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = r.m[i][j] * scale[j];
    // Translation belongs in row 3, since points are row vectors here. It is written after the
    // scaling and is therefore not scaled.
    m.m[3][0] = float(args[0].real);
    m.m[3][1] = float(args[1].real);
    m.m[3][2] = float(args[2].real);
    m.m[3][3] = 1.0f;
    SetMatrixResult(result, m);
}

BUILTIN(F_MatrixMultiply)
{
    if (argc != 2) return Fatal("Illegal argument count");
    if (!IsArray(args[0]) || !IsArray(args[1])) return Fatal("Illegal argument type");
    Matrix a, b, out;
    // Both operands are copied into local matrices before result is written, and a wrong length in
    // either one stops the call.
    if (!ReadMatrix(args[0], &a) || !ReadMatrix(args[1], &b)) return Fatal("Illegal matrix");
    Matrix_Multiply(&out, a, b);
    SetMatrixResult(result, out);
}

// ---- frustum ----

BUILTIN(F_FrustumBuild)
{
    if (argc != 0) return Fatal("Illegal argument count or type");
    Matrix view, projection, m;
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    // The world matrix is left out, so the planes are in world space. They are a snapshot: a later
    // change of view or projection has no effect on the tests until frustum_build is called again.
    Matrix_Multiply(&m, view, projection);
    // Each plane from two columns: column 3 plus or minus column k (near is column 2 alone).
    const int column[6] = {0, 0, 1, 1, 2, 2};
    // With column 3 as w, the six rows read w + x, w - x, w - y, w + y, z and w - z. Each is
    // non-negative for a point inside, so all normals face inwards. The three arrays are indexed
    // together and must keep the same order.
    const float sign[6] = {1, -1, -1, 1, 1, -1};
    // The near plane drops w because Direct3D clip depth runs from 0 to w, not from -w to w.
    const float keepW[6] = {1, 1, 1, 1, 0, 1};
    for (int p = 0; p < 6; ++p) {
        float* plane = g_Frustum.plane[p];
        for (int r = 0; r < 4; ++r) plane[r] = keepW[p] * m.m[r][3] + sign[p] * m.m[r][column[p]];
        float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        // A plane without a normal (a degenerate projection) is kept as zeros, never NaN.
        float inverse = length > 0.0f && std::isfinite(length) ? 1.0f / length : 0.0f;
        // The constant is scaled along with the normal, so that the plane equation yields a true
        // distance comparable with a radius. A plane (0, 0, 2, -10) becomes (0, 0, 1, -5), and a
        // point at z = 8 lies 3 units inside.
        for (int r = 0; r < 4; ++r) plane[r] *= inverse;
    }
    Value_SetReal(result, 0);
}

// A conservative test: 0 means the sphere lies wholly behind one plane, but a sphere outside near
// a corner of the frustum may be behind no single plane and still return 1.
BUILTIN(F_FrustumTestSphere)
{
    if (argc != 4) return Fatal("Illegal argument count");
    if (!IsReal(args[0])) return Fatal("Illegal argument type");
    const float x = float(args[0].real), y = F(argc, args, 1), z = F(argc, args, 2), r = F(argc, args, 3);
    for (const auto& p : g_Frustum.plane) {
        // Adding the radius keeps spheres that straddle a plane: a centre 3 units behind is kept
        // with radius 5 (sum 2) and rejected with radius 2 (sum -1).
        float distance = p[0] * x + p[1] * y + p[2] * z + p[3] + r;
        if (distance < 0.0f) return Value_SetReal(result, 0);
    }
    Value_SetReal(result, 1);
}

// ---- lights ----

bool LightIndex(int argc, RValue* args, int* index)
{
    *index = Trunc(argc, args, 0);
    // The index goes straight into the g_Lights arrays, so callers must return on false before
    // touching them. This error is reported as non-fatal, unlike those sent through Fatal.
    if (*index >= 0 && *index <= 7) return true;
    Error_Report("Light index out of range - must be between 0 and 7 (inclusive)", false);
    return false;
}

// Splits the packed colour with red in the low byte: 0x0080FF gives about (1, 0.5, 0). Bits above
// 23 are ignored and the fourth component is fixed at 1.
void SetLightColour(int index, uint32_t colour)
{
    float* c = g_Lights.colour[index];
    c[0] = float(colour & 0xFF) / 255.0f;
    c[1] = float((colour >> 8) & 0xFF) / 255.0f;
    c[2] = float((colour >> 16) & 0xFF) / 255.0f;
    c[3] = 1.0f;
}

BUILTIN(F_LightDefineAmbient)
{
    if (argc < 1 || !IsReal(args[0])) return;
    uint32_t colour = uint32_t(Math_TruncSaturated(args[0].real));
    // Ambient stays a packed integer in the table, whereas the per-light colours are split into
    // floats.
    g_Lights.ambient = int32_t(colour);
    GR_LightDefineAmbient(colour);
}

BUILTIN(F_LightDefineDirection)
{
    // Written before the index check and not changed afterwards, so the script gets -1 on success
    // as well as on a bad index.
    Value_SetReal(result, -1);
    int index;
    if (!LightIndex(argc, args, &index)) return;
    Vector3 n{F(argc, args, 1), F(argc, args, 2), F(argc, args, 3)};
    // The length in double: float squares of a very long or very short direction overflow or
    // vanish. A zero, infinite or NaN direction lights nothing rather than spreading NaN
    // through the table.
    double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    if (length > 0.0 && std::isfinite(length))
        n = Vector3{float(n.x / length), float(n.y / length), float(n.z / length)};
    else
        n = Vector3{0.0f, 0.0f, 0.0f};
    uint32_t colour = uint32_t(Trunc(argc, args, 4));
    // A directional light has zeros here and 1 in direction[3]; a point light has its position and
    // range here and a zero direction. Each define call writes both entries, so reusing an index
    // for the other kind leaves nothing of the old light behind.
    float* pr = g_Lights.positionRange[index];
    pr[0] = pr[1] = pr[2] = pr[3] = 0.0f;
    SetLightColour(index, colour);
    float* d = g_Lights.direction[index];
    // The table holds the reversed direction, pointing towards the light, while
    // GR_LightDefineDirection below receives the unreversed one. A direction of (0, 0, -5) is
    // stored as z = 1 and passed on as z = -1.
    d[0] = -n.x;
    d[1] = -n.y;
    d[2] = -n.z;
    d[3] = 1.0f;
    GR_LightDefineDirection(index, n.x, n.y, n.z, colour);
}

BUILTIN(F_LightDefinePoint)
{
    Value_SetReal(result, -1);
    int index;
    if (!LightIndex(argc, args, &index)) return;
    float x = F(argc, args, 1), y = F(argc, args, 2), z = F(argc, args, 3), range = F(argc, args, 4);
    uint32_t colour = uint32_t(Trunc(argc, args, 5));
    float* pr = g_Lights.positionRange[index];
    pr[0] = x;
    pr[1] = y;
    pr[2] = z;
    pr[3] = range;
    SetLightColour(index, colour);
    float* d = g_Lights.direction[index];
    // Clears what an earlier directional light at this index may have left, including the 1 in the
    // fourth component.
    d[0] = d[1] = d[2] = d[3] = 0.0f;
    GR_LightDefinePoint(index, x, y, z, range, colour);
}

BUILTIN(F_LightEnable)
{
    Value_SetReal(result, -1);
    int index;
    if (!LightIndex(argc, args, &index)) return;
    bool enable = Flag(argc, args, 1);
    // Kept as a float beside the other light values. The define members do not write this entry,
    // so redefining a light keeps its on or off state in the table.
    g_Lights.enabled[index] = enable ? 1.0f : 0.0f;
    GR_LightEnable(index, enable);
}

// ---- flushing and blending ----

BUILTIN(F_EnableAlphaBlend)
{
    Value_SetReal(result, 0);
    if (argc != 1) return Error_Report("Illegal argument count", false);
    if (!IsReal(args[0])) return Error_Report("Illegal argument type: true/false expected", false);
    // The number is passed on truncated, without the one-half cut that Flag applies.
    g_RenderStateCache.SetRenderState(ERS_ALPHABLENDENABLE, uint32_t(Math_TruncSaturated(args[0].real)));
}

BUILTIN(F_DrawFlush)
{
    GraphicsFlush();
    Value_SetReal(result, 0);
}

// Textures made from their encoded image are dropped and made again at their next use; render
// targets are kept, since nothing could make their contents again. Every made texture holds its
// level 0 as its render surface, so only a surface of its own marks a render target.
BUILTIN(F_DrawTextureFlush)
{
    // Waiting vertices may use a texture that is about to be released, so they have to be drawn
    // first.
    GraphicsFlush();
    // The next pointer is read after the release, so the loop depends on D3DTexture_Release
    // keeping the texture object alive and in the list.
    for (D3DTexture* t = g_TextureList; t; t = t->next)
        if (t->imageData && !t->ownRenderSurface) D3DTexture_Release(t);
    Value_SetReal(result, 0);
}

// The number in each row equals the count of arguments its function reads; keep the two in step
// when changing either. Two names share F_EnableAlphaBlend.
const BuiltinRow kRows[] = {
    {"d3d_start", F_D3DStart, 0, false},
    {"d3d_end", F_D3DEnd, 0, false},
    {"d3d_set_perspective", F_D3DSetPerspective, 1, false},
    {"d3d_set_hidden", F_D3DSetHidden, 1, false},
    {"d3d_set_depth", F_D3DSetDepth, 1, false},
    {"d3d_set_lighting", F_D3DSetLighting, 1, false},
    {"d3d_set_shading", F_D3DSetShading, 1, false},
    {"d3d_set_fog", F_D3DSetFog, 4, false},
    {"d3d_set_culling", F_D3DSetCulling, 1, false},
    {"d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1, false},
    {"d3d_set_projection", F_D3DSetProjection, 9, false},
    {"d3d_set_projection_ext", F_D3DSetProjectionExt, 13, false},
    {"d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5, false},
    {"d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5, false},
    {"d3d_transform_set_identity", F_TransformSetIdentity, 0, false},
    {"d3d_transform_set_translation", F_Transform3<Transform_SetTranslation>, 3, false},
    {"d3d_transform_set_scaling", F_Transform3<Transform_SetScaling>, 3, false},
    {"d3d_transform_set_rotation_x", F_Transform1<Transform_SetRotationX>, 1, false},
    {"d3d_transform_set_rotation_y", F_Transform1<Transform_SetRotationY>, 1, false},
    {"d3d_transform_set_rotation_z", F_Transform1<Transform_SetRotationZ>, 1, false},
    {"d3d_transform_set_rotation_axis", F_Transform4<Transform_SetRotationAxis>, 4, false},
    {"d3d_transform_add_translation", F_Transform3<Transform_AddTranslation>, 3, false},
    {"d3d_transform_add_scaling", F_Transform3<Transform_AddScaling>, 3, false},
    {"d3d_transform_add_rotation_x", F_Transform1<Transform_AddRotationX>, 1, false},
    {"d3d_transform_add_rotation_y", F_Transform1<Transform_AddRotationY>, 1, false},
    {"d3d_transform_add_rotation_z", F_Transform1<Transform_AddRotationZ>, 1, false},
    {"d3d_transform_add_rotation_axis", F_Transform4<Transform_AddRotationAxis>, 4, false},
    {"d3d_transform_stack_clear", F_StackClear, 0, false},
    {"d3d_transform_stack_empty", F_Stack<TransformStack_Empty>, 0, false},
    {"d3d_transform_stack_push", F_Stack<TransformStack_Push>, 0, false},
    {"d3d_transform_stack_pop", F_Stack<TransformStack_Pop>, 0, false},
    {"d3d_transform_stack_top", F_Stack<TransformStack_Top>, 0, false},
    {"d3d_transform_stack_discard", F_Stack<TransformStack_Discard>, 0, false},
    {"d3d_transform_vertex", F_D3DTransformVertex, 3, false},
    {"matrix_get", F_MatrixGet, 1, false},
    {"matrix_set", F_MatrixSet, 2, false},
    {"matrix_build", F_MatrixBuild, 9, false},
    {"matrix_multiply", F_MatrixMultiply, 2, false},
    {"frustum_build", F_FrustumBuild, 0, false},
    {"frustum_test_sphere", F_FrustumTestSphere, 4, false},
    {"d3d_light_define_ambient", F_LightDefineAmbient, 1, false},
    {"d3d_light_define_direction", F_LightDefineDirection, 5, false},
    {"d3d_light_define_point", F_LightDefinePoint, 6, false},
    {"d3d_light_enable", F_LightEnable, 2, false},
    {"Zelto_EnableAlphaBlend", F_EnableAlphaBlend, 1, false},
    {"draw_enable_alphablend", F_EnableAlphaBlend, 1, false},
    {"draw_texture_flush", F_DrawTextureFlush, 0, false},
    {"draw_flush", F_DrawFlush, 0, false},
};

}  // namespace

// Adds the shape built-ins as well, so one call registers both groups.
void D3D_RegisterBuiltins()
{
    Function_AddTable(kRows);
    D3D_RegisterShapeBuiltins();
}
