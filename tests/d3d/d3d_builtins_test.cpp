// The d3d_* and matrix_* built-ins in process over the recording null device: matrices,
// d3d_transform_vertex and the frustum against numpy, the transform stack, the light table,
// the reported texts and the reading of missing or non-real arguments.
#include "graphics/d3d_builtins.h"
#include "graphics/d3d_texture.h"
#include "graphics/shader.h"
#include "graphics_fixture.h"
#include "core/array.h"
#include "support/builtin_call.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

// Fixture that calls built-ins by name and carries matrices between script arrays and vectors. A
// matrix is 16 numbers, row by row, for points written as row vectors, so the translation sits at
// indexes 12, 13 and 14 and the scales of an unrotated matrix at 0, 5 and 10.
class D3DBuiltins : public NullGraphics {
protected:
    // Errors pile up in here during a test. A test of good calls checks at its end that the list
    // is empty; a test that expects an error clears the list before each call.
    BuiltinCaller call;

    // Makes a one-row array of whatever length it is given; rejecting a wrong length is left to
    // the built-in under test.
    static RValue MatrixValue(const std::vector<double>& values)
    {
        RValue v = Value_Undefined();
        Value_SetRealArray(v, values.data(), int32_t(values.size()));
        return v;
    }
    // The first row of an array result as reals (empty for anything else); releases it.
    static std::vector<double> Row(RValue r)
    {
        std::vector<double> out;
        // Reads the real payload without looking at the kind, so this suits only results made of
        // reals. The numbers are copied out before the release because the elements go with the
        // array.
        for (int i = 0; i < Array_RowLength(r, 0); ++i) out.push_back(Array_Element(r, 0, i)->real);
        Value_Release(r);
        return out;
    }
    // For built-ins that take only reals and return an array. A call that fails gives an empty
    // vector, so check the size before indexing where that can happen.
    std::vector<double> CallRow(const char* name, std::vector<double> args)
    {
        std::vector<RValue> values;
        for (double d : args) values.push_back(Value_Real(d));
        return Row(call.Call(name, values));
    }
    static std::string PyList(const std::vector<double>& v)
    {
        std::ostringstream s;
        // Seventeen digits bring every finite double back unchanged, so Python works on the same
        // inputs. The comma after the last element is legal in a Python list. Infinity and NaN
        // would not be valid Python here, so only finite lists go into scripts.
        s.precision(17);
        s << "[";
        for (double d : v) s << d << ",";
        s << "]";
        return s.str();
    }
    static std::vector<double> Numbers(const std::string& text)
    {
        // Reading stops at the first word that is not a number, such as a Python error text, and
        // returns what came before. The tests therefore assert the expected count before they
        // index the result.
        std::istringstream in(text);
        std::vector<double> out;
        double d;
        while (in >> d) out.push_back(d);
        return out;
    }
};

// The reference for matrix_build. Rotation goes about y, then x, then z, and the scale is applied
// after that along the world axes. The translation row is written last, so the scale does not
// touch it: moving by 10 with an x scale of 2 still moves by 10. The angle is turned into radians
// in single precision.
const char* kRotations = R"(
import numpy as np
def rot(axis, deg):
    t = np.float32(deg) * np.float32(0.017453292)
    c, s = np.cos(t), np.sin(t)
    m = np.eye(4)
    i, j = {'x': (1, 2), 'y': (2, 0), 'z': (0, 1)}[axis]
    # Row-vector rotations: x takes y towards -z, y takes z towards -x, z takes x towards -y.
    m[i, i] = c; m[i, j] = -s; m[j, i] = s; m[j, j] = c
    return m
def build(x, y, z, rx, ry, rz, sx, sy, sz):
    m = rot('y', ry) @ rot('x', rx) @ rot('z', rz)
    m = m @ np.diag([sx, sy, sz, 1.0])
    m[3, :3] = [x, y, z]
    return m
)";

TEST_F(D3DBuiltins, matrix_build_equals_the_numpy_rotation_product_scaled_along_world_axes)
{
    // Each row is x, y, z, the three angles in degrees, then the three scales. The cases cover a
    // turn about a single axis, all three together, a mirrored axis (scale -2), full turns that
    // must come back to the identity, and angles close to 90 and 180.
    const std::vector<std::vector<double>> cases = {
        {0, 0, 0, 0, 0, 90, 1, 1, 1},     {0, 0, 0, 0, 0, 90, 2, 1, 1},      {10, -20, 30, 30, 0, 0, 1, 1, 1},
        {0, 0, 0, 0, 45, 0, 1, 2, 3},     {1.5, 2.5, -3.5, 10, 20, 30, 1, 1, 1}, {5, 6, 7, -75, 130, 200, 0.5, -2, 4},
        {0, 0, 0, 360, -360, 720, 1, 1, 1}, {0, 0, 0, 89, 91, -179, 3, 3, 3},
    };
    std::string script = kRotations;
    // One script prints a line of 16 numbers for each case, so Python starts only once for the
    // whole table.
    for (const auto& c : cases) script += "print(*build(*" + PyList(c) + ").flatten())\n";
    std::vector<double> want = Numbers(RunPython(script));
    // A short answer stops the test here, before want[k * 16 + i] could read past the end.
    ASSERT_EQ(want.size(), cases.size() * 16);
    for (size_t k = 0; k < cases.size(); ++k) {
        std::vector<double> got = CallRow("matrix_build", cases[k]);
        ASSERT_EQ(got.size(), 16u) << k;
        // The tolerance grows with the value: about 2e-6 near zero, and about 6e-5 for a
        // translation of 30, because single precision keeps a fixed number of digits and not a
        // fixed step.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[k * 16 + i], 2e-6 * (1 + std::fabs(want[k * 16 + i]))) << k << " " << i;
    }
    // The x scale acts on the rotated result: (0, 1, 0) turned by 90 about z lands on x, then doubles.
    std::vector<double> m = CallRow("matrix_build", {0, 0, 0, 0, 0, 90, 2, 1, 1});
    EXPECT_NEAR(m[4], 2.0, 1e-6);  // row 1 = the image of (0, 1, 0)
    EXPECT_NEAR(m[5], 0.0, 1e-6);
}

TEST_F(D3DBuiltins, matrix_multiply_and_transform_vertex_agree_with_numpy)
{
    // Both matrices mix translation, rotation and uneven scale, so a swapped order or a transposed
    // product cannot give the same answer by chance.
    const std::vector<double> a = CallRow("matrix_build", {10, 20, 30, 15, 25, 35, 1, 2, 0.5});
    const std::vector<double> b = CallRow("matrix_build", {-4, 0, 9, 80, -10, 5, 3, 1, 1});
    std::vector<double> ab = Row(call.Call("matrix_multiply", {MatrixValue(a), MatrixValue(b)}));
    const std::vector<std::vector<double>> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, -4, 12.5}, {-100, 250, 7}};
    std::string script = "import numpy as np\na = np.array(" + PyList(a) + ").reshape(4, 4)\nb = np.array(" +
                         PyList(b) + ").reshape(4, 4)\nm = a @ b\nprint(*m.flatten())\n";
    // Each point gets a fourth coordinate of 1, which lets the translation row take part, and the
    // first three results are kept.
    for (const auto& p : points) script += "print(*(np.array(" + PyList(p) + " + [1]) @ m)[:3])\n";
    std::vector<double> want = Numbers(RunPython(script));
    // Sixteen numbers for the product, then three for each of the five points: 31 in all.
    ASSERT_EQ(want.size(), 16 + points.size() * 3);
    ASSERT_EQ(ab.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ab[i], want[i], 1e-4 * (1 + std::fabs(want[i]))) << i;

    // With that product as the world matrix, d3d_transform_vertex moves points as numpy does.
    call.Call("matrix_set", {Value_Real(2), MatrixValue(ab)});
    for (size_t k = 0; k < points.size(); ++k) {
        // The answers for point k start at 16 + k * 3, behind the matrix.
        std::vector<double> got = CallRow("d3d_transform_vertex", points[k]);
        ASSERT_EQ(got.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[16 + k * 3 + i], 1e-3 * (1 + std::fabs(want[16 + k * 3 + i]))) << k;
    }
    // The identity world hands the point back.
    call.Call("d3d_transform_set_identity", {});
    // All three inputs can be held exactly as floats, so the identity must return them without any
    // rounding and plain equality is right.
    EXPECT_EQ(CallRow("d3d_transform_vertex", {3.25, -7, 1e6}), (std::vector<double>{3.25, -7, 1e6}));
    // matrix_multiply(T, R) moves first, then turns about the origin.
    std::vector<double> t = CallRow("matrix_build", {10, 0, 0, 0, 0, 0, 1, 1, 1});
    std::vector<double> r = CallRow("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1});
    std::vector<double> tr = Row(call.Call("matrix_multiply", {MatrixValue(t), MatrixValue(r)}));
    call.Call("matrix_set", {Value_Real(2), MatrixValue(tr)});
    // The origin moves to (10, 0, 0), and the 90-degree turn about z then takes x to -y, giving
    // (0, -10, 0). In the other order the turn would do nothing to the origin and the answer would
    // be (10, 0, 0).
    std::vector<double> moved = CallRow("d3d_transform_vertex", {0, 0, 0});
    EXPECT_NEAR(moved[0], 0.0, 1e-5);
    EXPECT_NEAR(moved[1], -10.0, 1e-5);
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
}

TEST_F(D3DBuiltins, matrix_set_then_get_keeps_the_world_and_shifts_the_projection_by_half_a_pixel)
{
    std::vector<double> m = CallRow("matrix_build", {1, 2, 3, 10, 20, 30, 1, 1, 1});
    // Slots 0 and 2 are the view and the world, which come back as they were set. The projection
    // in slot 1 is the exception and is tested apart below.
    for (int slot : {0, 2}) {
        call.Call("matrix_set", {Value_Real(slot), MatrixValue(m)});
        std::vector<double> back = CallRow("matrix_get", {double(slot)});
        // The matrix is kept in single precision, so the expected value is the input rounded to
        // float, and then the match is exact.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], double(float(m[i]))) << slot << " " << i;
    }
    call.Call("matrix_set", {Value_Real(1), MatrixValue(m)});
    std::vector<double> p = CallRow("matrix_get", {1.7});  // the type is truncated
    for (int i = 0; i < 16; ++i) {
        // Clip space is 2 wide over 640 pixels, so half a pixel is 1/640 in x and, over 480 lines,
        // 1/480 in y. The signs differ because y grows upwards in clip space and downwards on the
        // screen. The other elements stay as they were.
        double want = i == 12 ? double(float(m[i]) - 1.0f / 640.0f) : i == 13 ? double(float(m[i]) + 1.0f / 480.0f) : m[i];
        EXPECT_NEAR(p[i], want, 1e-7) << i;
    }
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
}

// The sprite culling rectangle follows a world set by matrix_set just as it follows one set by
// the d3d_transform members: a stale one would cull sprites the new world brings into view.
TEST_F(D3DBuiltins, a_world_from_matrix_set_moves_the_culling_rectangle)
{
    struct CullCase {
        std::vector<double> build;  // matrix_build arguments
        IntRect want;
    };
    // The rectangle is the view taken back through the world matrix. Moved right by 1000, it runs
    // from 0 - 1000 to 640 - 1000. Scaled by 2 and moved up by 50, it runs from (0 + 50) / 2 = 25
    // to (480 + 50) / 2 = 265 in y, and from 0 to 320 in x.
    const CullCase cases[] = {
        {{1000, 0, 0, 0, 0, 0, 1, 1, 1}, {-1000, 0, -360, 480}},
        {{0, -50, 0, 0, 0, 0, 2, 2, 1}, {0, 25, 320, 265}},
    };
    GR_SetView(0, 0, 640, 480, 0);
    for (const CullCase& c : cases) {
        call.Call("d3d_transform_set_identity", {});
        // Works out the rectangle for the identity first, so that matrix_set meets one that is
        // already up to date and has to cause a new one.
        GR_UpdateViewBounds();
        EXPECT_EQ(g_Transform.cullRect.right, 640);
        call.Call("matrix_set", {Value_Real(2), MatrixValue(CallRow("matrix_build", c.build))});
        GR_UpdateViewBounds();
        const IntRect& r = g_Transform.cullRect;
        // Compared as two lists so that a failure shows all four sides together.
        EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int>({c.want.left, c.want.top, c.want.right, c.want.bottom}))
            << c.build[0] << " " << c.build[1];
    }
    // The world matrix is global, so it goes back to the identity for whatever runs next.
    call.Call("d3d_transform_set_identity", {});
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
}

TEST_F(D3DBuiltins, frustum_planes_follow_the_gribb_hartmann_extraction_in_numpy)
{
    // A 70-degree view from (10, -5, -40) towards (0, 3, 20).
    call.Call("d3d_set_projection_ext", {Value_Real(10), Value_Real(-5), Value_Real(-40), Value_Real(0), Value_Real(3),
                                         Value_Real(20), Value_Real(0), Value_Real(1), Value_Real(0), Value_Real(70),
                                         Value_Real(4.0 / 3.0), Value_Real(1), Value_Real(500)});
    EXPECT_EQ(call.Real("frustum_build", {}), 0.0);
    // The matrices are read back from the engine, so numpy starts from the same numbers, the
    // half-pixel shift in the projection included.
    std::vector<double> view = CallRow("matrix_get", {0}), projection = CallRow("matrix_get", {1});
    // With row vectors, each clip coordinate is the dot product with one column, so the planes are
    // sums and differences of columns: left, right, top, bottom, near, far. Near is the third
    // column alone because depth runs from 0 to 1. Dividing by the length of the normal makes
    // distances comparable with a radius. Samples within 0.01 of a limit are skipped, since
    // rounding alone could decide them.
    std::string script = "import numpy as np\nv = np.array(" + PyList(view) + ", dtype=np.float32).reshape(4, 4)\n"
                         "p = np.array(" + PyList(projection) + ", dtype=np.float32).reshape(4, 4)\n"
                         "m = (v @ p).astype(np.float64)\nc = [m[:, k] for k in range(4)]\n"
                         "planes = [c[3] + c[0], c[3] - c[0], c[3] - c[1], c[3] + c[1], c[2], c[3] - c[2]]\n"
                         "planes = [q / np.linalg.norm(q[:3]) for q in planes]\n"
                         "for q in planes: print(*q)\n"
                         "rng = np.random.default_rng(7)\n"
                         "n = 0\n"
                         "while n < 60:\n"
                         "    s = np.concatenate([rng.uniform(-300, 300, 3), rng.uniform(0, 40, 1)])\n"
                         "    d = [q[:3] @ s[:3] + q[3] + s[3] for q in planes]\n"
                         "    if min(abs(x) for x in d) < 1e-2: continue\n"
                         "    print(*s, int(min(d) >= 0)); n += 1\n";
    std::vector<double> want = Numbers(RunPython(script));
    // Six planes of four numbers, then 60 samples of x, y, z, radius and the expected answer.
    ASSERT_EQ(want.size(), 24u + 60u * 5u);
    for (int p = 0; p < 6; ++p)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(g_Frustum.plane[p][k], want[p * 4 + k], 1e-4 * (1 + std::fabs(want[p * 4 + k]))) << p;
    int inside = 0;
    for (int n = 0; n < 60; ++n) {
        // Sample n starts behind the 24 plane numbers, five numbers apart, and s[4] is the answer
        // from numpy.
        const double* s = &want[24 + n * 5];
        double got = call.Real("frustum_test_sphere", {Value_Real(s[0]), Value_Real(s[1]), Value_Real(s[2]), Value_Real(s[3])});
        EXPECT_EQ(got, s[4]) << s[0] << " " << s[1] << " " << s[2] << " r " << s[3];
        inside += int(s[4]);
    }
    EXPECT_GT(inside, 3);  // the sample holds both answers
    EXPECT_LT(inside, 57);

    // Looking down +z from the origin with a 90-degree view: in front is inside, behind is not.
    call.Call("d3d_set_projection_ext", {Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(0),
                                         Value_Real(1), Value_Real(0), Value_Real(1), Value_Real(0), Value_Real(90),
                                         Value_Real(1), Value_Real(1), Value_Real(100)});
    // The planes are taken from the matrices at the time of this call, so it has to be repeated
    // after the projection changes.
    call.Real("frustum_build", {});
    // At depth 10 the centre is about 7.07 from each side plane, 9 past the near plane and well
    // short of the far one. At depth -10 it lies 11 behind the near plane, and a radius of 1 does
    // not make up for that.
    EXPECT_EQ(call.Real("frustum_test_sphere", {Value_Real(0), Value_Real(0), Value_Real(10), Value_Real(1)}), 1.0);
    EXPECT_EQ(call.Real("frustum_test_sphere", {Value_Real(0), Value_Real(0), Value_Real(-10), Value_Real(1)}), 0.0);
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
}

TEST_F(D3DBuiltins, a_degenerate_projection_gives_zero_planes_not_nan)
{
    // With a zero projection every plane normal has length zero, so dividing by that length
    // without a check would fill the planes with NaN.
    call.Call("matrix_set", {Value_Real(1), MatrixValue(std::vector<double>(16, 0.0))});
    call.Real("frustum_build", {});
    for (const auto& plane : g_Frustum.plane)
        for (float v : plane) EXPECT_EQ(v, 0.0f);
    // Every plane then reads distance 0: a sphere of radius 0 touches, a negative one is out.
    EXPECT_EQ(call.Real("frustum_test_sphere", {Value_Real(5), Value_Real(5), Value_Real(5), Value_Real(0)}), 1.0);
    EXPECT_EQ(call.Real("frustum_test_sphere", {Value_Real(5), Value_Real(5), Value_Real(5), Value_Real(-1)}), 0.0);
}

TEST_F(D3DBuiltins, the_stack_holds_51_matrices_and_an_empty_pop_leaves_the_world)
{
    // The stack is global and may hold matrices from an earlier test.
    call.Call("d3d_transform_stack_clear", {});
    EXPECT_EQ(call.Real("d3d_transform_stack_empty", {}), 1.0);
    // On an empty stack pop, top and discard each report 0.
    EXPECT_EQ(call.Real("d3d_transform_stack_pop", {}), 0.0);
    EXPECT_EQ(call.Real("d3d_transform_stack_top", {}), 0.0);
    EXPECT_EQ(call.Real("d3d_transform_stack_discard", {}), 0.0);
    for (int i = 0; i < 51; ++i) {
        // Each matrix gets its own x translation, so element 12 of the world tells later which
        // entry was loaded.
        call.Call("d3d_transform_set_translation", {Value_Real(i), Value_Real(0), Value_Real(0)});
        EXPECT_EQ(call.Real("d3d_transform_stack_push", {}), 1.0) << i;
    }
    // The 52nd push is refused with 0. The entries below show that it did not replace the last
    // one.
    EXPECT_EQ(call.Real("d3d_transform_stack_push", {}), 0.0);
    EXPECT_EQ(call.Real("d3d_transform_stack_empty", {}), 0.0);
    // Resets the world, so the 50 read below can only have come from the stack.
    call.Call("d3d_transform_set_identity", {});
    EXPECT_EQ(call.Real("d3d_transform_stack_top", {}), 1.0);
    EXPECT_EQ(CallRow("matrix_get", {2})[12], 50.0);  // top stays
    // Top loaded entry 50 and left it there, and discard now drops it without loading anything, so
    // the pop that follows has to bring back 49.
    EXPECT_EQ(call.Real("d3d_transform_stack_discard", {}), 1.0);
    EXPECT_EQ(call.Real("d3d_transform_stack_pop", {}), 1.0);
    EXPECT_EQ(CallRow("matrix_get", {2})[12], 49.0);
    call.Call("d3d_transform_stack_clear", {});
    // A recognisable world on an empty stack: the failed pop must leave it alone, where loading an
    // identity or an old entry would change it.
    call.Call("d3d_transform_set_translation", {Value_Real(7), Value_Real(8), Value_Real(9)});
    EXPECT_EQ(call.Real("d3d_transform_stack_pop", {}), 0.0);
    std::vector<double> world = CallRow("matrix_get", {2});
    EXPECT_EQ(world[12], 7.0);
    EXPECT_EQ(world[14], 9.0);
}

TEST_F(D3DBuiltins, lights_fill_the_table_and_guard_their_index)
{
    // The light table is global, so each light test starts from a fresh one.
    g_Lights = LightTable();
    // The direction (0, 0, 2) is stored turned round and at unit length, as (0, 0, -1), with 1 as
    // the fourth number. The position stays at zero, because a light of this kind has none.
    EXPECT_EQ(call.Real("d3d_light_define_direction", {Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(2),
                                                       Value_Real(16777215)}), -1.0);
    EXPECT_EQ(std::vector<float>(g_Lights.direction[0], g_Lights.direction[0] + 4), (std::vector<float>{0, 0, -1, 1}));
    EXPECT_EQ(std::vector<float>(g_Lights.colour[0], g_Lights.colour[0] + 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(std::vector<float>(g_Lights.positionRange[0], g_Lights.positionRange[0] + 4), (std::vector<float>{0, 0, 0, 0}));

    // A point light; its colour is truncated: 0x0080FF.5 is red 255, green 128.
    call.Call("d3d_light_define_point", {Value_Real(3), Value_Real(1), Value_Real(2), Value_Real(3), Value_Real(50),
                                         Value_Real(0x0080FF + 0.5)});
    // The opposite layout: position and range are filled and the whole direction, with its fourth
    // number, is zero. Entry 3 is written and not the next free one, as the first argument picks
    // the slot.
    EXPECT_EQ(std::vector<float>(g_Lights.positionRange[3], g_Lights.positionRange[3] + 4), (std::vector<float>{1, 2, 3, 50}));
    EXPECT_EQ(std::vector<float>(g_Lights.direction[3], g_Lights.direction[3] + 4), (std::vector<float>{0, 0, 0, 0}));
    // Red is the low byte of the colour, so green is the 0x80 in the middle and blue the zero on
    // top.
    EXPECT_FLOAT_EQ(g_Lights.colour[3][1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(g_Lights.colour[3][2], 0.0f);

    struct EnableCase { double index, flag; float want; };
    // A flag counts as true from 0.5 upwards, and an index loses its fraction, so 7.9 is still
    // light 7, the last one.
    for (const EnableCase& c : {EnableCase{3, 0.5, 1.0f}, EnableCase{3, 0.49, 0.0f}, EnableCase{7.9, 1, 1.0f}}) {
        EXPECT_EQ(call.Real("d3d_light_enable", {Value_Real(c.index), Value_Real(c.flag)}), -1.0);
        EXPECT_EQ(g_Lights.enabled[int(c.index)], c.want) << c.index << " " << c.flag;
    }
    // 8 is the first index past the end, and -1.5 is out of range whichever way it is rounded. The
    // return value is -1 for good and bad calls alike, so only the error text tells them apart.
    for (double bad : {8.0, -1.0, -0.5 - 1}) {
        call.errors.clear();
        EXPECT_EQ(call.Real("d3d_light_enable", {Value_Real(bad), Value_Real(1)}), -1.0);
        EXPECT_EQ(call.LastError(), "Light index out of range - must be between 0 and 7 (inclusive)") << bad;
    }
    // A zero direction lights nothing: zeros in the table, never NaN.
    call.Call("d3d_light_define_direction", {Value_Real(1), Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(255)});
    EXPECT_EQ(std::vector<float>(g_Lights.direction[1], g_Lights.direction[1] + 4), (std::vector<float>{0, 0, 0, 1}));

    // The ambient colour takes reals only.
    call.Call("d3d_light_define_ambient", {Value_Real(0x102030)});
    EXPECT_EQ(g_Lights.ambient, 0x102030);
    // The text "5" would read as a number elsewhere; here it must leave the earlier colour in
    // place.
    RValue text = Value_Undefined();
    Value_SetString(text, "5");
    call.Call("d3d_light_define_ambient", {text});
    EXPECT_EQ(g_Lights.ambient, 0x102030);
}

// Directions whose float squares overflow or vanish still normalise as numpy does; infinite
// and NaN ones light nothing, with zeros in the table and at the device, never NaN.
TEST_F(D3DBuiltins, a_light_direction_normalises_at_any_length_and_a_non_finite_one_is_zero)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // The float square of 1e20 overflows, that of 1e-30 vanishes, and 1e-44 is itself a float with
    // few bits left. (2, -3, 6) is an ordinary direction of length 7, for comparison.
    const std::vector<std::vector<double>> finite = {
        {1e20, 0, 0}, {0, -3e38, 3e38}, {1e-30, 2e-30, -2e-30}, {1e-44, 0, 0}, {2, -3, 6}, {1e19, 1, 0},
    };
    std::string script = "import numpy as np\n";
    // Rounds the input to single precision first, as the arguments become floats, then normalises
    // in double, where neither the squares nor their sum can overflow or vanish for these values.
    for (const auto& d : finite)
        script += "v = np.array(" + PyList(d) + ", dtype=np.float32).astype(np.float64)\n"
                  "print(*(-v / np.linalg.norm(v)).astype(np.float32))\n";
    std::vector<double> want = Numbers(RunPython(script));
    ASSERT_EQ(want.size(), finite.size() * 3);
    struct Case { std::vector<double> d; std::vector<float> table; };
    std::vector<Case> cases;
    for (size_t k = 0; k < finite.size(); ++k)
        cases.push_back({finite[k], {float(want[k * 3]), float(want[k * 3 + 1]), float(want[k * 3 + 2]), 1}});
    // 1e300 is finite as a double but becomes infinite as a float, so it belongs with the
    // directions that give zeros.
    for (const auto& d : std::vector<std::vector<double>>{{inf, 0, 0}, {1, -inf, 1}, {nan, 1, 0}, {0, 0, 1e300}})
        cases.push_back({d, {0, 0, 0, 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(PyList(c.d));
        g_Lights = LightTable();
        call.Call("d3d_light_define_direction", {Value_Real(4), Value_Real(c.d[0]), Value_Real(c.d[1]),
                                                 Value_Real(c.d[2]), Value_Real(0xFFFFFF)});
        ASSERT_TRUE(call.errors.empty()) << call.LastError();
        // A NaN compares equal to nothing, so this check also fails if one reaches the table.
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(g_Lights.direction[4][i], c.table[i]) << i;
        // The device is told the direction itself (the table keeps it turned round).
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(device->lights[4].direction[i], -c.table[i]) << i;
    }
}

TEST_F(D3DBuiltins, missing_arguments_read_as_zero_and_other_kinds_by_their_number)
{
    // Starts from an empty table, though the zeros checked below must come from the call: it
    // writes the whole of entry 2.
    g_Lights = LightTable();
    // Registered with 6 arguments, called with 3: the range and colour read as 0.
    call.Call("d3d_light_define_point", {Value_Real(2), Value_Real(4), Value_Real(5)});
    EXPECT_EQ(std::vector<float>(g_Lights.positionRange[2], g_Lights.positionRange[2] + 4), (std::vector<float>{4, 5, 0, 0}));
    EXPECT_EQ(g_Lights.colour[2][0], 0.0f);
    // A text reads by its number, a 64-bit integer as itself.
    RValue three = Value_Undefined();
    Value_SetString(three, "3");
    // Three kinds in one call: the text "3" gives 3, the 64-bit integer gives 4 and true gives 1,
    // seen at indexes 12 to 14.
    call.Call("d3d_transform_set_translation", {three, Value_Int64(4), Value_Bool(true)});
    std::vector<double> world = CallRow("matrix_get", {2});
    EXPECT_EQ(world[12], 3.0);
    EXPECT_EQ(world[13], 4.0);
    EXPECT_EQ(world[14], 1.0);
    // Only the x scale is given, so y and z become 0 and not 1; the diagonal of the matrix shows
    // it.
    call.Call("d3d_transform_set_scaling", {Value_Real(2)});
    world = CallRow("matrix_get", {2});
    EXPECT_EQ(world[0], 2.0);
    EXPECT_EQ(world[5], 0.0);
    EXPECT_EQ(world[10], 0.0);
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
}

TEST_F(D3DBuiltins, fog_keeps_its_range_as_floats)
{
    call.Call("d3d_set_fog", {Value_Real(1), Value_Real(0x0000FF + 0.6), Value_Real(100.5), Value_Real(40000.25)});
    // Both distances have a fraction that a float holds exactly, so a range kept as whole numbers
    // would fail here.
    EXPECT_EQ(g_RenderFlags.fogStart, 100.5f);
    EXPECT_EQ(g_RenderFlags.fogEnd, 40000.25f);
    EXPECT_EQ(g_RenderFlags.fogColour & 0xFFFFFF, 0x000100u);  // colour rounded: 0x100, red and blue swapped
    // Switches fog off again, because the render flags outlast the test.
    call.Call("d3d_set_fog", {Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(1)});
}

// The arguments come from a function and not from a ready list, so the arrays and texts of a case
// are made just before its call.
struct ErrorCase {
    const char* name;
    std::vector<RValue> (*args)();
    const char* error;
};

// An array of n ones. The error cases depend only on its length.
RValue Array(int n)
{
    std::vector<double> v(size_t(n), 1.0);
    RValue r = Value_Undefined();
    Value_SetRealArray(r, v.data(), n);
    return r;
}
// A string argument, for the members that refuse text even when it spells a number.
RValue Text(const char* s)
{
    RValue r = Value_Undefined();
    Value_SetString(r, s);
    return r;
}

TEST_F(D3DBuiltins, checked_members_report_their_texts)
{
    // Lengths 15 and 17 sit on either side of the 16 a matrix needs, and types -1 and 3 on either
    // side of the valid 0 to 2. Where a call has more than one check, each case breaks just one of
    // them, so the text shows which check answered.
    const ErrorCase cases[] = {
        {"matrix_get", [] { return std::vector<RValue>{Value_Real(3)}; }, "Illegal matrix type"},
        {"matrix_get", [] { return std::vector<RValue>{Value_Real(-1)}; }, "Illegal matrix type"},
        {"matrix_get", [] { return std::vector<RValue>{}; }, "Illegal argument count"},
        {"matrix_get", [] { return std::vector<RValue>{Text("1")}; }, "Illegal argument type"},
        {"matrix_set", [] { return std::vector<RValue>{Value_Real(0), Array(15)}; }, "Illegal matrix"},
        {"matrix_set", [] { return std::vector<RValue>{Value_Real(4), Array(16)}; }, "Illegal matrix type"},
        {"matrix_set", [] { return std::vector<RValue>{Value_Real(0), Value_Real(5)}; }, "Illegal argument type"},
        {"matrix_set", [] { return std::vector<RValue>{Value_Real(0)}; }, "Illegal argument count"},
        {"matrix_multiply", [] { return std::vector<RValue>{Array(16), Array(17)}; }, "Illegal matrix"},
        {"matrix_multiply", [] { return std::vector<RValue>{Array(16), Value_Real(1)}; }, "Illegal argument type"},
        {"matrix_multiply", [] { return std::vector<RValue>{Array(16)}; }, "Illegal argument count"},
        {"matrix_build", [] { return std::vector<RValue>(8, Value_Real(1)); }, "Illegal argument count or type"},
        {"matrix_build",
         [] {
             std::vector<RValue> a(8, Value_Real(1));
             a.push_back(Text("1"));
             return a;
         },
         "Illegal argument type"},
        {"d3d_transform_vertex", [] { return std::vector<RValue>{Value_Real(1), Value_Real(2)}; }, "Illegal argument count or type"},
        {"d3d_transform_vertex", [] { return std::vector<RValue>{Value_Real(1), Value_Real(2), Text("3")}; }, "Illegal argument type"},
        {"frustum_build", [] { return std::vector<RValue>{Value_Real(1)}; }, "Illegal argument count or type"},
        {"frustum_test_sphere", [] { return std::vector<RValue>{Value_Real(1), Value_Real(2), Value_Real(3)}; }, "Illegal argument count"},
        {"frustum_test_sphere", [] { return std::vector<RValue>{Text("1"), Value_Real(2), Value_Real(3), Value_Real(4)}; }, "Illegal argument type"},
        {"draw_enable_alphablend", [] { return std::vector<RValue>{}; }, "Illegal argument count"},
        {"Zelto_EnableAlphaBlend", [] { return std::vector<RValue>{Text("1")}; }, "Illegal argument type: true/false expected"},
    };
    for (const ErrorCase& c : cases) {
        // Without this, a call that reports nothing could pass on the text left by the case before
        // it.
        call.errors.clear();
        RValue r = call.Call(c.name, c.args());
        EXPECT_EQ(call.LastError(), c.error) << c.name;
        // A search with rfind at position 0 matches only at the start, so this picks names that
        // begin with matrix or d3d. For these an array would look like a real result, so none may
        // come back with the error.
        if (std::string(c.name).rfind("matrix", 0) == 0 || std::string(c.name).rfind("d3d", 0) == 0) {
            EXPECT_NE(Value_Kind(r), VALUE_ARRAY) << c.name << ": no result after an error";
        }
        Value_Release(r);
    }
    // A checked pass: the right texts do not come out of a good call.
    call.errors.clear();
    EXPECT_EQ(call.Real("draw_enable_alphablend", {Value_Real(0)}), 0.0);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_ALPHABLENDENABLE), 0u);
    // Any true value is written to the render state as exactly 1, so 1.9 must not get there in
    // another form.
    call.Real("draw_enable_alphablend", {Value_Real(1.9)});
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(call.Real("draw_flush", {}), 0.0);
    EXPECT_EQ(call.Real("draw_texture_flush", {}), 0.0);
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
}

// With textures made on demand, draw_texture_flush drops a texture made from its image (it is
// made again at its next use) and keeps a render target, whose drawing nothing could make again.
TEST_F(D3DBuiltins, draw_texture_flush_drops_image_textures_and_keeps_render_targets)
{
    // A global option, switched off again at the end so that other tests create their textures in
    // the usual way.
    g_GraphicsOptions.texturesOnDemand = true;
    // A 16-byte header and 4 * 4 pixels of 4 bytes: 80 bytes in all.
    std::vector<uint8_t> block(16 + 4 * 4 * 4, 7);
    const uint32_t header[4] = {0x20574152, 4, 4, 0};  // a raw 4 x 4 image
    memcpy(block.data(), header, 16);
    D3DTexture* image = D3DTexture_CreateFromImage(block.data(), block.size(), nullptr, TEXFMT_ARGB);
    D3DTexture* target = D3DTexture_Create(8, 8, true, TEXFMT_ARGB);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(target, nullptr);
    // With textures made on demand, creating the object does not have to make the device texture.
    // Ensure makes both now, so the flush has something to drop.
    D3DTexture_Ensure(image);
    D3DTexture_Ensure(target);
    ASSERT_NE(image->texture, nullptr);
    ASSERT_NE(target->texture, nullptr);

    EXPECT_EQ(call.Real("draw_texture_flush", {}), 0.0);
    EXPECT_EQ(image->texture, nullptr);
    EXPECT_NE(target->texture, nullptr);
    D3DTexture_SetStage(0, image);
    EXPECT_NE(image->texture, nullptr) << "made again at its next use";

    // Unbinds the image before it is freed, so that stage 0 does not go on pointing at a deleted
    // texture.
    D3DTexture_SetStage(0, nullptr);
    D3DTexture_Free(image);
    D3DTexture_Free(target);
    g_GraphicsOptions.texturesOnDemand = false;
}

TEST_F(D3DBuiltins, state_members_drive_the_render_states)
{
    struct StateCase {
        const char* name;
        double arg;
        int state;
        uint32_t want;
    };
    call.Call("d3d_start", {});
    // The switches turn on from 0.5, so 0.49 counts as off. Every member appears with both
    // settings in a row, so a call that did nothing would be caught by at least one of them.
    // Shading gives 1 for flat and 2 for smooth.
    const StateCase cases[] = {
        {"d3d_set_culling", 1, ERS_CULLMODE, 2},     {"d3d_set_culling", 0.49, ERS_CULLMODE, 0},
        {"d3d_set_hidden", 0.5, ERS_ZENABLE, 1},     {"d3d_set_hidden", 0, ERS_ZENABLE, 0},
        {"d3d_set_lighting", 1, ERS_LIGHTING, 1},    {"d3d_set_lighting", 0, ERS_LIGHTING, 0},
        {"d3d_set_shading", 0, ERS_SHADEMODE, 1},    {"d3d_set_shading", 1, ERS_SHADEMODE, 2},
        {"d3d_set_zwriteenable", 0, ERS_ZWRITEENABLE, 0}, {"d3d_set_zwriteenable", 1, ERS_ZWRITEENABLE, 1},
    };
    for (const StateCase& c : cases) {
        call.Call(c.name, {Value_Real(c.arg)});
        EXPECT_EQ(g_RenderStateCache.GetRenderState(c.state), c.want) << c.name << " " << c.arg;
    }
    call.Call("d3d_set_depth", {Value_Real(12.5)});
    EXPECT_EQ(g_Transform.depth, 12.5f);
    // Both d3d_end and d3d_start return 1, so the flag is checked after each to see that the mode
    // really changed.
    EXPECT_EQ(call.Real("d3d_end", {}), 1.0);
    EXPECT_FALSE(g_RenderFlags.mode3D);
    EXPECT_EQ(call.Real("d3d_start", {}), 1.0);
    EXPECT_TRUE(g_RenderFlags.mode3D);
    // Leaves 3D mode, which is global, for the tests that follow.
    call.Call("d3d_end", {});
}

// Looks only at the function table, so it is a plain test without the graphics fixture.
TEST(D3DRegistration, every_name_has_its_argument_count)
{
    BuiltinCaller call;
    // The count is part of what scripts rely on: a changed entry here means that calls with the
    // old number of arguments are treated differently.
    const std::pair<const char*, int> names[] = {
        {"d3d_start", 0}, {"d3d_end", 0}, {"d3d_set_perspective", 1}, {"d3d_set_hidden", 1}, {"d3d_set_depth", 1},
        {"d3d_set_lighting", 1}, {"d3d_set_shading", 1}, {"d3d_set_fog", 4}, {"d3d_set_culling", 1},
        {"d3d_set_zwriteenable", 1}, {"d3d_set_projection", 9}, {"d3d_set_projection_ext", 13},
        {"d3d_set_projection_ortho", 5}, {"d3d_set_projection_perspective", 5}, {"d3d_transform_set_identity", 0},
        {"d3d_transform_set_translation", 3}, {"d3d_transform_set_scaling", 3}, {"d3d_transform_set_rotation_x", 1},
        {"d3d_transform_set_rotation_y", 1}, {"d3d_transform_set_rotation_z", 1}, {"d3d_transform_set_rotation_axis", 4},
        {"d3d_transform_add_translation", 3}, {"d3d_transform_add_scaling", 3}, {"d3d_transform_add_rotation_x", 1},
        {"d3d_transform_add_rotation_y", 1}, {"d3d_transform_add_rotation_z", 1}, {"d3d_transform_add_rotation_axis", 4},
        {"d3d_transform_stack_clear", 0}, {"d3d_transform_stack_empty", 0}, {"d3d_transform_stack_push", 0},
        {"d3d_transform_stack_pop", 0}, {"d3d_transform_stack_top", 0}, {"d3d_transform_stack_discard", 0},
        {"d3d_transform_vertex", 3}, {"matrix_get", 1}, {"matrix_set", 2}, {"matrix_build", 9}, {"matrix_multiply", 2},
        {"frustum_build", 0}, {"frustum_test_sphere", 4}, {"d3d_light_define_ambient", 1},
        {"d3d_light_define_direction", 5}, {"d3d_light_define_point", 6}, {"d3d_light_enable", 2},
        {"Zelto_EnableAlphaBlend", 1}, {"draw_enable_alphablend", 1}, {"draw_texture_flush", 0}, {"draw_flush", 0},
    };
    for (const auto& [name, count] : names) {
        int id = Function_FindBuiltin(name);
        // An unknown name gives a negative id, which must not be used to look up an entry, so the
        // test stops here and names the culprit.
        ASSERT_GE(id, 0) << name;
        EXPECT_EQ(Function_Entry(id)->argCount, count) << name;
    }
}

}  // namespace
