/*
 * Keeps the view, projection and world matrices that drawing uses, together with the state derived
 * from them in g_Transform. Setting a view or projection builds a camera and a lens, passes them
 * to GR_SetMatrix and records the depth range; the world helpers build one matrix and either
 * replace the world slot or multiply onto it. These changes only mark the bounds stale, and
 * GR_UpdateViewBounds later works out cullRect from viewBounds and the world, so call it before
 * reading cullRect. World matrices can be saved on a fixed stack, and screen pixels can be read
 * back.
 */
#include "graphics/transform.h"
#include "core/maths.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/matrix_slots.h"
#include "graphics/readback.h"
#include "graphics/render_state.h"
#include "core/memory.h"
#include <algorithm>
#include <climits>
#include <cmath>

TransformState g_Transform;

namespace {

// The orthographic cameras below stand at z = -16000 and look towards z = 0, so this range covers
// z from -15999 to 16000.
constexpr float kNear = 1.0f, kFar = 32000.0f;

Vector3 RotatedUp(float angleDegrees)
{
    // The angle is negated: 0 gives up = (0, 1, 0), and 90 gives about (-1, 0, 0).
    float a = -angleDegrees * kDegToRad;
    return {std::sin(a), std::cos(a), 0.0f};
}

// Replaces the view matrix only; callers mark the bounds stale themselves.
void SetLookAt(float fx, float fy, float fz, float tx, float ty, float tz, const Vector3& up)
{
    Matrix view;
    Matrix_BuildLookAt(&view, Vector3{fx, fy, fz}, Vector3{tx, ty, tz}, up);
    GR_SetMatrix(MATRIX_VIEW, view);
}

// Stores the depth range and fog kind next to the matrix they belong to, so that the three can't
// drift apart.
void SetProjection(const Matrix& projection, float znear, float zfar, bool orthographic)
{
    g_Transform.znear = znear;
    g_Transform.zfar = zfar;
    g_Transform.orthographicFog = orthographic;
    GR_SetMatrix(MATRIX_PROJECTION, projection);
}

// World changes go through here because cullRect depends on the inverse of the world matrix;
// setting the slot directly would leave an old cullRect in use.
void SetWorld(const Matrix& m)
{
    GR_SetMatrix(MATRIX_WORLD, m);
    g_Transform.boundsStale = true;
}

void AddWorld(const Matrix& m)
{
    Matrix world;
    // The order of the factors decides the order in which the steps apply, so swapping them would
    // change what a rotation followed by a translation does. The product goes into a local because
    // the world slot is one of its inputs.
    Matrix_Multiply(&world, g_MatrixSlots[MATRIX_WORLD], m);
    SetWorld(world);
}

// Axis 0 is X, 1 is Y and any other value is Z.
Matrix Rotation(int axis, float angleDegrees)
{
    Matrix m;
    if (axis == 0) Matrix_BuildRotationX(&m, angleDegrees);
    else if (axis == 1) Matrix_BuildRotationY(&m, angleDegrees);
    else Matrix_BuildRotationZ(&m, angleDegrees);
    return m;
}

Matrix Translation(float x, float y, float z)
{
    Matrix m;
    Matrix_BuildTranslation(&m, x, y, z);
    return m;
}

Matrix Scaling(float x, float y, float z)
{
    Matrix m;
    Matrix_BuildScaling(&m, x, y, z);
    return m;
}

Matrix RotationAxis(float x, float y, float z, float angleDegrees)
{
    Matrix m;
    Vector3 axis{x, y, z};
    // Unlike the single-axis builders above, this one is handed the negated angle.
    Matrix_BuildRotationAxis(&m, &axis, -angleDegrees);
    return m;
}

}  // namespace

bool GR_Set3DMode(bool enable)
{
    if (g_RenderFlags.mode3D != enable) {
        // Vertices already queued belong to the old mode, so they are drawn before the flags
        // change. Perspective follows the mode in both directions.
        GraphicsFlush();
        g_RenderFlags.mode3D = g_RenderFlags.perspective = enable;
        GR_SetHidden(enable);
    }
    return true;
}

void GR_SetDepth(float depth)
{
    // In 2-D mode the depth stays 0. In 3-D mode it is held inside the range of the orthographic
    // camera: 20000 becomes 16000.
    g_Transform.depth = g_RenderFlags.mode3D ? std::clamp(depth, -16000.0f, 16000.0f) : 0.0f;
}

void GR_SetView(float x, float y, float w, float h, float angleDegrees)
{
    TransformState& t = g_Transform;
    t.viewX = x;
    t.viewY = y;
    t.viewW = w;
    t.viewH = h;
    t.viewAngle = angleDegrees;
    GR_ComputeViewBounds(x, y, w, h, angleDegrees);
    Vector3 up = RotatedUp(angleDegrees);
    float cx = x + w * 0.5f, cy = y + h * 0.5f;
    Matrix projection;
    bool perspective = g_RenderFlags.mode3D && g_RenderFlags.perspective;
    if (perspective) {
        // The camera stands w away from the plane z = 0, and the lens is 1 wide at distance 1, so
        // that plane shows the view at its own size: for 640 x 480, 1 * 640 = 640 across and 0.75
        // * 640 = 480 down.
        SetLookAt(cx, cy, -w, cx, cy, 0.0f, up);
        Matrix_BuildPerspective(&projection, 1.0f, h / w, kNear, kFar);
    } else {
        SetLookAt(cx, cy, -16000.0f, cx, cy, 0.0f, up);
        // 2-D views turn y over so that it grows downwards.
        Matrix_BuildOrtho(&projection, w, g_RenderFlags.mode3D ? h : -h, kNear, kFar);
    }
    SetProjection(projection, kNear, kFar, !perspective);
    t.boundsStale = true;
}

void GR_ComputeViewBounds(float x, float y, float w, float h, float angleDegrees)
{
    IntRect& b = g_Transform.viewBounds;
    if (std::fabs(angleDegrees) < 0.001f) {
        // Widens the rectangle by almost a pixel before truncating, so that partly covered pixels
        // count. With x = 10.5 and w = 100, left is 9 (from 9.501) and right is 111 (from
        // 111.499).
        const float k = 0.999f;
        b = {Math_TruncSaturated(x - k), Math_TruncSaturated(y - k), Math_TruncSaturated(x + w + k),
             Math_TruncSaturated(y + h + k)};
    } else {
        float a = angleDegrees * kDegToRad;
        float c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
        // Size of the upright box around the turned rectangle, then centred on the same point. A
        // 640 x 480 view turned by 90 degrees gives a box of about 480 x 640, running from about x
        // + 80 to x + 560 and from y - 80 to y + 560.
        float bw = c * w + s * h, bh = s * w + c * h;
        b = {Math_TruncSaturated((w - bw) * 0.5f + x), Math_TruncSaturated((h - bh) * 0.5f + y),
             Math_TruncSaturated((bw + w) * 0.5f + x), Math_TruncSaturated((bh + h) * 0.5f + y)};
    }
    g_Transform.boundsStale = true;
}

void GR_InvalidateViewBounds() { g_Transform.boundsStale = true; }

void GR_UpdateViewBounds()
{
    TransformState& t = g_Transform;
    if (!t.boundsStale) return;
    // Culling compares coordinates from before the world transform, so the view corners go through
    // the inverse. With a world shifted right by 100, a view from 0 to 640 becomes -100 to 540.
    // The copy is needed because the inversion works in place.
    Matrix m = g_MatrixSlots[MATRIX_WORLD];
    Matrix_Invert(&m);  // a singular world stays as it is
    const IntRect& b = t.viewBounds;
    const float corners[4][2] = {{float(b.left), float(b.top)},
                                 {float(b.right), float(b.top)},
                                 {float(b.right), float(b.bottom)},
                                 {float(b.left), float(b.bottom)}};
    IntRect r{};
    for (int i = 0; i < 4; ++i) {
        float x = corners[i][0], y = corners[i][1];
        // The corners are taken at z = 0, hence no third term; row 3 holds the translation.
        int px = Math_TruncSaturated(x * m.m[0][0] + y * m.m[1][0] + m.m[3][0]);
        int py = Math_TruncSaturated(x * m.m[0][1] + y * m.m[1][1] + m.m[3][1]);
        // The first corner seeds the rectangle. Starting from the zeroed r would stretch each
        // result to include the point 0, 0.
        if (i == 0) r = {px, py, px, py};
        r.left = std::min(r.left, px);
        r.top = std::min(r.top, py);
        r.right = std::max(r.right, px);
        r.bottom = std::max(r.bottom, py);
    }
    t.cullRect = r;
    t.boundsStale = false;
}

void GR_SetViewport(int x, int y, int w, int h)
{
    if (!GR_Device()) return;
    // Queued geometry must be drawn with the viewport it was meant for.
    GraphicsFlush();
    g_Transform.viewportX = x;
    g_Transform.viewportY = y;
    g_Transform.viewportW = w;
    g_Transform.viewportH = h;
    GR_DeviceSetViewport(x, y, w, h);
}

void GR_GetDrawingSize(int* width, int* height)
{
    *width = g_GR.drawingWidth;
    *height = g_GR.drawingHeight;
}

void GR_SetProjectionLookAt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz)
{
    // Moves the camera only; the projection set last stays in force.
    SetLookAt(fx, fy, fz, tx, ty, tz, Vector3{ux, uy, uz});
    g_Transform.boundsStale = true;
}

void GR_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz,
                         float angleDegrees, float aspect, float znear, float zfar)
{
    SetLookAt(fx, fy, fz, tx, ty, tz, Vector3{ux, uy, uz});
    Matrix projection;
    // The conversion to radians is done in double and then narrowed.
    Matrix_BuildPerspectiveFov(&projection, float(angleDegrees * 0.01745329238474369), aspect, znear, zfar);
    SetProjection(projection, znear, zfar, false);
    g_Transform.orthographicCull = false;
    g_Transform.boundsStale = true;
}

void GR_SetProjectionOrtho(float x, float y, float w, float h, float angleDegrees)
{
    float cx = x + w * 0.5f, cy = y + h * 0.5f;
    SetLookAt(cx, cy, -16000.0f, cx, cy, 0.0f, RotatedUp(angleDegrees));
    Matrix projection;
    // Height is negated whatever the mode, unlike in GR_SetView. The view rectangle and viewBounds
    // are left alone here.
    Matrix_BuildOrtho(&projection, w, -h, kNear, kFar);
    SetProjection(projection, kNear, kFar, true);
    g_Transform.orthographicCull = true;
    g_Transform.boundsStale = true;
}

void GR_SetProjectionPerspective(float x, float y, float w, float h, float angleDegrees)
{
    float cx = x + w * 0.5f, cy = y + h * 0.5f;
    // The same camera distance and lens as the perspective branch of GR_SetView, but chosen
    // without looking at the mode flags.
    SetLookAt(cx, cy, -w, cx, cy, 0.0f, RotatedUp(angleDegrees));
    Matrix projection;
    Matrix_BuildPerspective(&projection, 1.0f, h / w, kNear, kFar);
    SetProjection(projection, kNear, kFar, false);
    g_Transform.orthographicCull = false;
    g_Transform.boundsStale = true;
}

void Transform_SetIdentity()
{
    Matrix m;
    Matrix_Identity(&m);
    SetWorld(m);
}

void Transform_SetTranslation(float x, float y, float z) { SetWorld(Translation(x, y, z)); }
void Transform_SetScaling(float x, float y, float z) { SetWorld(Scaling(x, y, z)); }
void Transform_SetRotationX(float a) { SetWorld(Rotation(0, a)); }
void Transform_SetRotationY(float a) { SetWorld(Rotation(1, a)); }
void Transform_SetRotationZ(float a) { SetWorld(Rotation(2, a)); }
void Transform_SetRotationAxis(float x, float y, float z, float a) { SetWorld(RotationAxis(x, y, z, a)); }
void Transform_AddTranslation(float x, float y, float z) { AddWorld(Translation(x, y, z)); }
void Transform_AddScaling(float x, float y, float z) { AddWorld(Scaling(x, y, z)); }
void Transform_AddRotationX(float a) { AddWorld(Rotation(0, a)); }
void Transform_AddRotationY(float a) { AddWorld(Rotation(1, a)); }
void Transform_AddRotationZ(float a) { AddWorld(Rotation(2, a)); }
void Transform_AddRotationAxis(float x, float y, float z, float a) { AddWorld(RotationAxis(x, y, z, a)); }

void Transform_Vertex(float* x, float* y, float* z)
{
    Vector3 p = Matrix_TransformPoint(g_MatrixSlots[MATRIX_WORLD], Vector3{*x, *y, *z});
    *x = p.x;
    *y = p.y;
    *z = p.z;
}

void TransformStack_Clear() { g_Transform.stackTop = -1; }
bool TransformStack_Empty() { return g_Transform.stackTop < 0; }

bool TransformStack_Push()
{
    TransformState& t = g_Transform;
    // Valid slots are 0 to 50, so 51 pushes fit; the next one returns false and leaves the stack
    // unchanged.
    if (t.stackTop >= TransformState::kStackSize - 1) return false;
    t.stack[++t.stackTop] = g_MatrixSlots[MATRIX_WORLD];
    return true;
}

bool TransformStack_Pop()
{
    // The saved matrix is restored before the index drops. On an empty stack the world matrix
    // stays as it is.
    if (!TransformStack_Top()) return false;
    --g_Transform.stackTop;
    return true;
}

bool TransformStack_Top()
{
    TransformState& t = g_Transform;
    if (t.stackTop < 0) return false;
    SetWorld(t.stack[t.stackTop]);
    return true;
}

// Drops the newest saved matrix without restoring it.
bool TransformStack_Discard()
{
    if (g_Transform.stackTop < 0) return false;
    --g_Transform.stackTop;
    return true;
}

uint8_t* GR_ScreenToPixels(int x, int y, int* width, int* height)
{
    const IntRect& b = g_Transform.viewBounds;
    // Bounds can be saturated at both ends of int, and their difference then overflows int, so it
    // is taken in 64 bits and capped.
    int areaW = int(std::min<int64_t>(int64_t(b.right) - b.left, INT_MAX));
    int areaH = int(std::min<int64_t>(int64_t(b.bottom) - b.top, INT_MAX));
    // A negative start moves to 0 and the size is then cut to what lies beyond the start: in an
    // area 640 wide, x = 600 with a width of 100 leaves 40, while x = 700 leaves -60 and so no
    // block.
    x = std::max(x, 0);
    y = std::max(y, 0);
    *width = std::min(*width, areaW - x);
    *height = std::min(*height, areaH - y);
    if (*width < 1 || *height < 1) return nullptr;
    return GR_ReadScreenPixels(areaW, areaH, x, y, width, height);
}

uint32_t GR_GetPixel(int x, int y)
{
    int w = 1, h = 1;
    uint8_t* p = GR_ReadScreenPixels(g_GR.drawingWidth, g_GR.drawingHeight, x, y, &w, &h);
    if (!p) return 0;
    // Reorders B, G, R, A bytes so that red is lowest: bytes 10, 20, 30, FF (hex) give 0xFF102030.
    uint32_t colour = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
    MemFree(p);
    return colour;
}
