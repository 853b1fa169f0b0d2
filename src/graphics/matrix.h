// The small linear-algebra kernel under every transform: 4x4 matrices in the Direct3D layout
// (row vectors multiplied on the left, translation in row 3, clip depth 0..1, left-handed) and
// three-component vectors. No state; every function writes into a caller-supplied result.
#pragma once

struct Vector3 {
    float x, y, z;
};

struct Matrix {
    float m[4][4];
    float* data() { return &m[0][0]; }
    const float* data() const { return &m[0][0]; }
};

// Single-precision pi/180: the conversion every degree-taking builder uses.
constexpr float kDegToRad = 0.017453292f;

void Vector3_Set(float x, float y, float z, Vector3* out);
void Vector3_Normalise(Vector3* v);
void Vector3_Normalised(const Vector3& v, Vector3* out);

void Matrix_Identity(Matrix* out);
// out = a * b (a applied first). out may be a or b.
void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b);
// The axis is normalised in place first (the caller sees it normalised).
void Matrix_BuildRotationAxis(Matrix* out, Vector3* axis, float angleDegrees);
void Matrix_BuildRotationX(Matrix* out, float angleDegrees);
void Matrix_BuildRotationY(Matrix* out, float angleDegrees);
void Matrix_BuildRotationZ(Matrix* out, float angleDegrees);
void Matrix_BuildLookAt(Matrix* out, const Vector3& eye, const Vector3& at, const Vector3& up);
void Matrix_BuildPerspectiveFov(Matrix* out, float fovRadians, float aspect, float znear, float zfar);
void Matrix_BuildPerspective(Matrix* out, float width, float height, float znear, float zfar);
// A negative height turns y over so that room y grows downwards.
void Matrix_BuildOrtho(Matrix* out, float width, float height, float znear, float zfar);
void Matrix_BuildTranslation(Matrix* out, float x, float y, float z);
void Matrix_BuildScaling(Matrix* out, float x, float y, float z);
// Inverts in place through the adjugate; false (matrix unchanged) when the determinant is 0.
bool Matrix_Invert(Matrix* m);
// (x, y, z, 1) * m, first three components, no division.
Vector3 Matrix_TransformPoint(const Matrix& m, const Vector3& p);
