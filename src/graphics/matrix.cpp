/*
 * Fills matrices for rotation, view, projection, translation and scaling, and multiplies, inverts
 * and applies them. The rotation, translation and scaling builders start from the identity and
 * overwrite just the cells they need, while the projections start from zeros. The axis rotation
 * and the look-at matrix depend on the vector normaliser and so need directions of non-zero
 * length. Rotations take degrees, but the field of view is in radians.
 */
#include "graphics/matrix.h"
#include <cmath>
#include <cstring>

void Vector3_Set(float x, float y, float z, Vector3* out) { *out = {x, y, z}; }

void Vector3_Normalise(Vector3* v)
{
    // The length must not be 0, or the scale is infinite and the components become NaN. For (3, 0,
    // 4) the length is 5 and the result about (0.6, 0, 0.8).
    float s = 1.0f / std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    v->x *= s;
    v->y *= s;
    v->z *= s;
}

void Vector3_Normalised(const Vector3& v, Vector3* out)
{
    *out = v;
    Vector3_Normalise(out);
}

void Matrix_Identity(Matrix* out)
{
    memset(out, 0, sizeof *out);
    out->m[0][0] = out->m[1][1] = out->m[2][2] = out->m[3][3] = 1.0f;
}

void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b)
{
    // Built in a local so that out may be one of the inputs.
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    *out = r;
}

void Matrix_BuildRotationAxis(Matrix* out, Vector3* axis, float angleDegrees)
{
    Vector3_Normalise(axis);
    float x = axis->x, y = axis->y, z = axis->z;
    float theta = angleDegrees * kDegToRad;
    float c = std::cos(theta), s = std::sin(theta), t = 1.0f - c;
    Matrix_Identity(out);
    // About the axis (0, 0, 1) by 90 degrees, c is about 0 and s is 1, so m[0][1] = 1 and the row
    // vector (1, 0, 0) turns to (0, 1, 0).
    out->m[0][0] = c + t * x * x;
    out->m[0][1] = t * x * y + s * z;
    out->m[0][2] = t * x * z - s * y;
    out->m[1][0] = t * x * y - s * z;
    out->m[1][1] = c + t * y * y;
    out->m[1][2] = t * y * z + s * x;
    out->m[2][0] = t * x * z + s * y;
    out->m[2][1] = t * y * z - s * x;
    out->m[2][2] = c + t * z * z;
}

namespace {
// Rotation in the plane of axes i and j: m[i][i] = m[j][j] = c, m[i][j] = -s, m[j][i] = s.
void BuildPlaneRotation(Matrix* out, float angleDegrees, int i, int j)
{
    // For the same angle this turns the opposite way to Matrix_BuildRotationAxis: 90 degrees in
    // the plane of axes 0 and 1 takes (1, 0, 0) to (0, -1, 0).
    float a = angleDegrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    Matrix_Identity(out);
    out->m[i][i] = c;
    out->m[i][j] = -s;
    out->m[j][i] = s;
    out->m[j][j] = c;
}
}  // namespace

void Matrix_BuildRotationX(Matrix* out, float angleDegrees) { BuildPlaneRotation(out, angleDegrees, 1, 2); }
// The axes are given as 2, 0 and not 0, 2: swapping them would reverse the turn.
void Matrix_BuildRotationY(Matrix* out, float angleDegrees) { BuildPlaneRotation(out, angleDegrees, 2, 0); }
void Matrix_BuildRotationZ(Matrix* out, float angleDegrees) { BuildPlaneRotation(out, angleDegrees, 0, 1); }

namespace {
Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
}  // namespace

void Matrix_BuildLookAt(Matrix* out, const Vector3& eye, const Vector3& at, const Vector3& up)
{
    // The eye and the target must differ, and up must not be parallel to the line between them, or
    // a zero vector reaches the normaliser.
    Vector3 z{at.x - eye.x, at.y - eye.y, at.z - eye.z};
    Vector3_Normalise(&z);
    Vector3 u;
    Vector3_Normalised(up, &u);
    Vector3 x = Cross(u, z);
    Vector3_Normalise(&x);
    // Recomputed from z and x because the given up vector need not be perpendicular to the view
    // direction.
    Vector3 y = Cross(z, x);
    Vector3_Normalise(&y);
    *out = Matrix{{{x.x, y.x, z.x, 0.0f},
                   {x.y, y.y, z.y, 0.0f},
                   {x.z, y.z, z.z, 0.0f},
                   {-Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1.0f}}};
}

void Matrix_BuildPerspectiveFov(Matrix* out, float fovRadians, float aspect, float znear, float zfar)
{
    float a = 1.0f / std::tan(fovRadians / 2.0f);
    memset(out, 0, sizeof *out);
    out->m[0][0] = a / aspect;
    out->m[1][1] = a;
    // With znear 1 and zfar 101 this is 1.01 and m[3][2] is -1.01, so after the division by w (the
    // view z) depth is 0 at z = 1 and 1 at z = 101.
    out->m[2][2] = zfar / (zfar - znear);
    out->m[2][3] = 1.0f;
    out->m[3][2] = -znear * zfar / (zfar - znear);
}

void Matrix_BuildPerspective(Matrix* out, float width, float height, float znear, float zfar)
{
    memset(out, 0, sizeof *out);
    // The width and height are measured on the near plane: x = width / 2 at z = znear gives clip x
    // = w, the edge of the view.
    out->m[0][0] = 2.0f * znear / width;
    out->m[1][1] = 2.0f * znear / height;
    out->m[2][2] = zfar / (zfar - znear);
    out->m[2][3] = 1.0f;
    out->m[3][2] = -znear * zfar / (zfar - znear);
}

void Matrix_BuildOrtho(Matrix* out, float width, float height, float znear, float zfar)
{
    memset(out, 0, sizeof *out);
    out->m[0][0] = 2.0f / width;
    out->m[1][1] = 2.0f / height;
    // Depth is linear here, since w stays 1: znear maps to 0 and zfar to 1.
    out->m[2][2] = 1.0f / (zfar - znear);
    out->m[3][2] = znear / (znear - zfar);
    out->m[3][3] = 1.0f;
}

void Matrix_BuildTranslation(Matrix* out, float x, float y, float z)
{
    Matrix_Identity(out);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
}

void Matrix_BuildScaling(Matrix* out, float x, float y, float z)
{
    Matrix_Identity(out);
    out->m[0][0] = x;
    out->m[1][1] = y;
    out->m[2][2] = z;
}

namespace {
// Determinant of the 3x3 minor that leaves out row r and column c.
float Minor(const Matrix& a, int r, int c)
{
    // The indices that remain, in order; leaving out row 1 gives rows {0, 2, 3}.
    int rows[3], cols[3];
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != r) rows[n++] = i;
    for (int j = 0, n = 0; j < 4; ++j)
        if (j != c) cols[n++] = j;
    auto e = [&](int i, int j) { return a.m[rows[i]][cols[j]]; };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}
}  // namespace

bool Matrix_Invert(Matrix* m)
{
    // The minors need the original cells while the result is being written into m.
    const Matrix a = *m;
    float det = 0.0f;
    for (int j = 0; j < 4; ++j) det += ((j & 1) ? -1.0f : 1.0f) * a.m[0][j] * Minor(a, 0, j);
    // The test is exact, so a nearly singular matrix is still inverted.
    if (det == 0.0f) return false;
    double inv = 1.0 / double(det);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Adjugate: the cofactor of the transposed position.
            float cof = (((i + j) & 1) ? -1.0f : 1.0f) * Minor(a, j, i);
            m->m[i][j] = float(double(cof) * inv);
        }
    return true;
}

Vector3 Matrix_TransformPoint(const Matrix& m, const Vector3& p)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}
