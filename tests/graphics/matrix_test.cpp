/*
 * Holds the matrix builders, the product and the inverse to numbers worked out by hand. Points are
 * row vectors, so the translation sits in row 3 and the left factor of a product acts first.
 * Results are compared element by element within a tolerance, or by sending a point through
 * Matrix_TransformPoint, which does not divide by w.
 */
#include <gtest/gtest.h>
#include "graphics/matrix.h"

namespace {

void ExpectMatrixNear(const Matrix& a, const Matrix& b, float tolerance = 1e-6f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << "," << j;
}

TEST(Matrix, rotation_z_by_90_takes_x_to_minus_y_and_equals_the_axis_form_negated)
{
    Matrix z, axis;
    Matrix_BuildRotationZ(&z, 90.0f);
    Vector3 p = Matrix_TransformPoint(z, Vector3{1, 0, 0});
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, -1.0f, 1e-6f);
    Vector3 a{0, 0, 1};
    Matrix_BuildRotationAxis(&axis, &a, -90.0f);
    ExpectMatrixNear(z, axis);
    // A negative angle, a small one and one past 180 degrees, so that a wrong sign or quadrant
    // shows.
    for (float angle : {-33.0f, 10.0f, 200.0f}) {
        Matrix x, ax;
        Vector3 xaxis{1, 0, 0};
        Matrix_BuildRotationX(&x, angle);
        Matrix_BuildRotationAxis(&ax, &xaxis, -angle);
        ExpectMatrixNear(x, ax);
        Matrix y, ay;
        Vector3 yaxis{0, 1, 0};
        Matrix_BuildRotationY(&y, angle);
        Matrix_BuildRotationAxis(&ay, &yaxis, -angle);
        ExpectMatrixNear(y, ay);
    }
}

TEST(Matrix, rotation_axis_normalises_the_callers_axis)
{
    Matrix m;
    // Length 2 on purpose: the builder writes the unit axis back through the pointer, and 2 / 2 is
    // exactly 1.
    Vector3 axis{0, 0, 2};
    Matrix_BuildRotationAxis(&m, &axis, 30.0f);
    EXPECT_EQ(axis.x, 0.0f);
    EXPECT_EQ(axis.y, 0.0f);
    EXPECT_EQ(axis.z, 1.0f);
}

TEST(Matrix, product_applies_the_left_matrix_first_and_may_write_over_an_input)
{
    Matrix t, r, tr;
    Matrix_BuildTranslation(&t, 10, 0, 0);
    Matrix_BuildRotationZ(&r, 90.0f);
    Matrix_Multiply(&tr, t, r);
    // Moved to (11, 0) first, then rotated about the origin to (0, -11).
    Vector3 p = Matrix_TransformPoint(tr, Vector3{1, 0, 0});
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.y, -11.0f, 1e-5f);
    // The output is also the left input here, the right one below and then both; elements stored
    // too early would spoil the later sums.
    Matrix a = t;
    Matrix_Multiply(&a, a, r);
    ExpectMatrixNear(a, tr);
    Matrix b = r;
    Matrix_Multiply(&b, t, b);
    ExpectMatrixNear(b, tr);
    Matrix sq = t;
    Matrix_Multiply(&sq, sq, sq);
    EXPECT_FLOAT_EQ(sq.m[3][0], 20.0f);
}

TEST(Matrix, look_at_down_z_is_identity_rotation_with_eye_distance)
{
    Matrix m, expect;
    Vector3 up{0, 1, 0};
    Matrix_BuildLookAt(&m, Vector3{0, 0, -10}, Vector3{0, 0, 0}, up);
    Matrix_Identity(&expect);
    // The origin lies 10 in front of an eye at z = -10.
    expect.m[3][2] = 10.0f;
    ExpectMatrixNear(m, expect);
    EXPECT_EQ(up.y, 1.0f);
}

TEST(Matrix, ortho_with_negative_height_maps_the_view_corner_to_clip_corner)
{
    Matrix m;
    // x scales by 2 / 640 and y by 2 / -480, so 240 becomes -1.
    Matrix_BuildOrtho(&m, 640, -480, 1, 32000);
    Vector3 p = Matrix_TransformPoint(m, Vector3{320, 240, 0});
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.m[2][2], 1.0f / 31999.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], 1.0f / -31999.0f);
}

TEST(Matrix, perspective_builders_put_depth_in_zero_to_one)
{
    Matrix fov, size;
    // A quarter turn: 1 / tan(45 degrees) = 1 for y, and 1 / 2 for x by the aspect.
    Matrix_BuildPerspectiveFov(&fov, 1.5707964f, 2.0f, 1.0f, 100.0f);
    EXPECT_NEAR(fov.m[0][0], 0.5f, 1e-6f);
    EXPECT_NEAR(fov.m[1][1], 1.0f, 1e-6f);
    EXPECT_EQ(fov.m[2][3], 1.0f);
    EXPECT_EQ(fov.m[3][3], 0.0f);
    Matrix_BuildPerspective(&size, 2.0f, 1.0f, 1.0f, 100.0f);
    EXPECT_FLOAT_EQ(size.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(size.m[1][1], 2.0f);
    // The near plane maps to depth 0 and the far plane to 1 (after the divide by w = z).
    for (float z : {1.0f, 100.0f}) {
        Vector3 p = Matrix_TransformPoint(size, Vector3{0, 0, z});
        EXPECT_NEAR(p.z / z, z == 1.0f ? 0.0f : 1.0f, 1e-6f);
    }
}

TEST(Matrix, invert_gives_the_inverse_and_refuses_singular_matrices)
{
    Matrix m, r, inv, product, identity;
    Matrix_BuildRotationZ(&r, 30.0f);
    Matrix_BuildTranslation(&m, 5, -3, 2);
    Matrix_Multiply(&m, r, m);
    // Stretching one element makes this more than a rotation and a move, so a transposed rotation
    // would not invert it.
    m.m[0][0] *= 2.0f;
    inv = m;
    ASSERT_TRUE(Matrix_Invert(&inv));
    Matrix_Multiply(&product, m, inv);
    Matrix_Identity(&identity);
    ExpectMatrixNear(product, identity, 1e-5f);
    Matrix singular;
    Matrix_BuildScaling(&singular, 0, 1, 1);
    // Scaling x by 0 makes the determinant 0; the refused matrix must come back unchanged, hence
    // tolerance 0.
    Matrix before = singular;
    EXPECT_FALSE(Matrix_Invert(&singular));
    ExpectMatrixNear(singular, before, 0.0f);
}

}  // namespace
