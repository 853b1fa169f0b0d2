// 3-D drawing over the OpenGL back-end, read back and compared with Direct3D 9's fixed-function
// equations computed in numpy: per-vertex lighting (directional, point with range and
// attenuation, ambient), linear fog by table and by vertex, flat shading, culling, the depth
// test, texture repeat against Pillow, and a shader's light uniforms.
#include "graphics/shader.h"
#include "graphics_fixture.h"
#include "support/builtin_call.h"
#include <cstring>
#include <sstream>

namespace {

// Width and height of the render target, also handed to the Python scripts. Many vertices, sample
// points and the Pillow resize use a literal 64, so a change here has to be made there too.
constexpr int kSize = 64;

// Position, normal, colour and texture coordinates: the 36-byte vertex of the 3-D shapes.
struct Vertex3D {
    // The order of the fields is the layout the batch receives: 12 bytes of position, 12 of
    // normal, 4 of colour and 8 of texture coordinates.
    float x, y, z, nx, ny, nz;
    uint32_t colour;  // ARGB
    float u, v;
};
// Triangles() asks the batch for vertices with a stride of 36 and fills them with one memcpy;
// padding or an extra field would shift each vertex after the first.
static_assert(sizeof(Vertex3D) == 36);

// Copies the vertices into the batch and flushes at once, so they are drawn with the matrices and
// render states in force at the call. Callers set the state first and may change it again as soon
// as this returns.
void Triangles(const std::vector<Vertex3D>& vertices, D3DTexture* texture = nullptr, int primitive = gfx::PT_TRIANGLELIST)
{
    auto* v = static_cast<Vertex3D*>(Batch_AllocVerts(primitive, texture, 36, int(vertices.size())));
    memcpy(v, vertices.data(), vertices.size() * sizeof(Vertex3D));
    GraphicsFlush();
}

std::string PyFloats(const float* v, int n)
{
    std::ostringstream s;
    // Nine significant digits bring a float back exactly, so numpy computes with the same matrix
    // values as the engine. The trailing comma the loop leaves is valid in a Python list.
    s.precision(9);
    s << "[";
    for (int i = 0; i < n; ++i) s << v[i] << ",";
    s << "]";
    return s.str();
}

// Python that projects the triangles with the engine's view and projection as Direct3D does
// (pixel centres at whole screen coordinates) and interpolates per-vertex values at the sample
// pixels perspective-correctly: Interpolate(tris, values, pixels) gives, per pixel, the values
// and the eye depth w, or None outside every triangle.
std::string ProjectionScript()
{
    // The matrices are read when the script is built, so call this after the projection is set.
    // The world matrix is not part of it: a test that uses one has to place its points in the
    // world itself.
    Matrix view, projection;
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    // Points are row vectors, so view comes before projection. A weight below 0.02 counts as
    // outside, which keeps edge pixels out of the comparison. Dividing the screen weights by w
    // corrects for perspective: weights 0.5, 0.5, 0 at depths 1 and 3 give q = 0.5 and 0.167, w =
    // 1.5, and final weights 0.75 and 0.25. Where triangles overlap the last one wins, as no depth
    // is compared.
    return "import numpy as np\n"
           "V = np.array(" + PyFloats(view.data(), 16) + ").reshape(4, 4)\n"
           "P = np.array(" + PyFloats(projection.data(), 16) + ").reshape(4, 4)\n"
           "W = H = " + std::to_string(kSize) + "\n"
           "def screen(p):\n"
           "    c = np.array([p[0], p[1], p[2], 1.0]) @ V @ P\n"
           "    return np.array([(c[0] / c[3] + 1) * W / 2, (1 - c[1] / c[3]) * H / 2]), c[3]\n"
           "def Interpolate(tris, values, pixels):\n"
           "    out = []\n"
           "    for (px, py) in pixels:\n"
           "        found = None\n"
           "        for t, vals in zip(tris, values):\n"
           "            s = [screen(p) for p in t]\n"
           "            (a, wa), (b, wb), (c, wc) = s\n"
           "            m = np.array([[b[0] - a[0], c[0] - a[0]], [b[1] - a[1], c[1] - a[1]]])\n"
           "            l1, l2 = np.linalg.solve(m, np.array([px, py]) - a)\n"
           "            lam = np.array([1 - l1 - l2, l1, l2])\n"
           "            if lam.min() < 0.02: continue\n"
           "            q = lam / np.array([wa, wb, wc])\n"
           "            w = 1 / q.sum()\n"
           "            found = (np.array(vals, dtype=float).T @ (q * w), w)\n"
           "        out.append(found)\n"
           "    return out\n";
}

std::vector<double> Numbers(const std::string& text)
{
    // Reading stops at the first word that is not a number, so a Python error message gives a
    // short list, which the callers' size checks turn into a failure.
    std::istringstream in(text);
    std::vector<double> out;
    double d;
    while (in >> d) out.push_back(d);
    return out;
}

class D3DPixels : public GLDeviceTest<kSize, kSize> {
protected:
    BuiltinCaller call;
    // Lights, fog, culling and shading live in global state that outlasts a test, so they are put
    // back here, before the base class does its own teardown.
    void TearDown() override
    {
        for (int i = 0; i < 8; ++i) call.Call("d3d_light_enable", {Value_Real(i), Value_Real(0)});
        call.Call("d3d_set_lighting", {Value_Real(0)});
        call.Call("d3d_set_fog", {Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(1)});
        call.Call("d3d_set_culling", {Value_Real(0)});
        call.Call("d3d_set_shading", {Value_Real(1)});
        call.Call("d3d_end", {});
        // Switching the eight lights off leaves open what was defined in them; a fresh table also
        // drops the directions, colours and ranges.
        g_Lights = LightTable();
        GLDeviceTest::TearDown();
    }
    // The shift picks the channel of an ARGB value: 16 for red, 8 for green, 0 for blue.
    static int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }
    // Compares the red, green and blue of the sample pixels with numpy's lines "r g b" (0..255),
    // or "-" for a pixel numpy finds outside.
    void ExpectPixels(const std::vector<std::pair<int, int>>& pixels, const std::string& numpy, int tolerance)
    {
        // The screen is read once for the whole list. Lines are matched to pixels by position
        // alone, so the script must print exactly one line per pixel, in the order of the list.
        std::vector<uint8_t> img = ReadScreen();
        std::istringstream lines(numpy);
        std::string line;
        int checked = 0;
        for (const auto& [x, y] : pixels) {
            ASSERT_TRUE(std::getline(lines, line)) << numpy;
            if (line == "-") continue;
            std::vector<double> want = Numbers(line);
            ASSERT_EQ(want.size(), 3u) << line;
            uint32_t p = Pixel(img, x, y);
            EXPECT_NEAR(Channel(p, 16), want[0], tolerance) << x << "," << y;
            EXPECT_NEAR(Channel(p, 8), want[1], tolerance) << x << "," << y;
            EXPECT_NEAR(Channel(p, 0), want[2], tolerance) << x << "," << y;
            ++checked;
        }
        // Guards against a comparison that passes because numpy found nearly everything outside:
        // of the 64 pixels of Grid(8) more than 16 must have been compared, of the 121 of Grid(6)
        // more than 30.
        EXPECT_GT(checked, int(pixels.size()) / 4);
    }
    // Sample points row by row, starting half a step in: step 8 gives 4, 12, ... 60 on both axes.
    // The same grid goes to the script and to ExpectPixels, which keeps their order equal.
    static std::vector<std::pair<int, int>> Grid(int step)
    {
        std::vector<std::pair<int, int>> out;
        for (int y = step / 2; y < kSize; y += step)
            for (int x = step / 2; x < kSize; x += step) out.push_back({x, y});
        return out;
    }
    static std::string PyPixels(const std::vector<std::pair<int, int>>& pixels)
    {
        std::string s = "[";
        for (const auto& [x, y] : pixels) s += "(" + std::to_string(x) + "," + std::to_string(y) + "),";
        return s + "]";
    }
};

// Two triangles over the screen with tilted normals and mixed colours, lit by a directional
// light, a point light whose range leaves one corner out, and the ambient colour.
TEST_F(D3DPixels, lighting_matches_the_fixed_function_equations_per_vertex)
{
    // The built-ins take colours with red in the low byte, unlike the ARGB of the vertices:
    // 0x302010 is red 0x10, green 0x20, blue 0x30, as the script's ambient array spells out.
    call.Call("d3d_light_define_ambient", {Value_Real(0x302010)});
    call.Call("d3d_light_define_direction", {Value_Real(0), Value_Real(0.2), Value_Real(-0.3), Value_Real(1),
                                             Value_Real(0x80C0FF)});
    // Position (40, 20, -30) and range 60. The light sits on the camera's side of the z = 0 plane,
    // where the normals with negative z face it.
    call.Call("d3d_light_define_point", {Value_Real(5), Value_Real(40), Value_Real(20), Value_Real(-30), Value_Real(60),
                                         Value_Real(0x00FF40)});
    call.Call("d3d_light_enable", {Value_Real(0), Value_Real(1)});
    call.Call("d3d_light_enable", {Value_Real(5), Value_Real(1)});
    call.Call("d3d_set_lighting", {Value_Real(1)});
    ASSERT_TRUE(call.errors.empty()) << call.LastError();
    // The script repeats these positions, normals and colours in its list C, so both have to be
    // changed together.
    const Vertex3D corners[4] = {
        {0, 0, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0},
        {64, 0, 0, 0.6f, 0, -0.8f, 0xFFFF8040, 0, 0},
        {0, 64, 0, 0, -0.6f, -0.8f, 0xFF40FF80, 0, 0},
        {64, 64, 0, -0.3f, 0.4f, -0.866f, 0xFFC0C0C0, 0, 0},
    };
    // The identity world, then one turned by 25 degrees about the centre and scaled unevenly: positions
    // go through the world and normals through its inverse transpose, unnormalised.
    for (bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned world" : "identity world");
        // Each pass starts from a black screen, so that pixels of the identity pass cannot stand
        // in for missing ones in the turned pass.
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        Matrix world;
        Matrix_Identity(&world);
        if (turned) {
            Matrix toOrigin, spin;
            Matrix_BuildTranslation(&toOrigin, -32, -32, 0);
            Matrix_BuildRotationZ(&spin, 25);
            // With row vectors a column of the matrix feeds one output axis, so x is stretched by
            // 1.3 and y shrunk by 0.7 after the rotation. Uneven scaling is what makes the inverse
            // transpose differ from the world matrix itself, and it leaves the normals at other
            // lengths than 1.
            spin.m[0][0] *= 1.3f, spin.m[1][0] *= 1.3f, spin.m[1][1] *= 0.7f, spin.m[0][1] *= 0.7f;
            spin.m[3][0] = 32, spin.m[3][1] = 32;
            // The translation to the origin is the left factor and so applies first; row 3 of spin
            // then moves the centre back to (32, 32).
            Matrix_Multiply(&world, toOrigin, spin);
        }
        GR_SetMatrix(MATRIX_WORLD, world);
        Triangles({corners[0], corners[1], corners[2], corners[1], corners[3], corners[2]});
        // The triangles are already flushed, so the world can go back to identity; the script
        // takes its matrix from the local variable.
        GR_SetMatrix(MATRIX_WORLD, Matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
        // Colours are lit and clamped per corner, and only then interpolated. For corner 0 without
        // a turn the sun counts 1 / sqrt(1.13) = 0.941; the lamp is 53.9 away, which gives an
        // attenuation of 1 / (1 + 53.9 / 60) = 0.527. Blue becomes 0.188 + 0.502 x 0.941 = 0.660,
        // about 168, while red and green exceed 1 and are clamped to 255.
        std::string script = ProjectionScript() +
            "M = np.array(" + PyFloats(world.data(), 16) + ").reshape(4, 4)\n"
            "N = np.linalg.inv(M[:3, :3]).T\n"
            "def rgb(c): return np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255]) / 255\n"
            "ambient = np.array([0x10, 0x20, 0x30]) / 255\n"
            "sun_dir = np.array([0.2, -0.3, 1.0]); sun_dir /= np.linalg.norm(sun_dir)\n"
            "sun = np.array([0xFF, 0xC0, 0x80]) / 255\n"
            "lamp_pos = np.array([40.0, 20.0, -30.0]); lamp_range = 60.0; lamp = np.array([0x40, 0xFF, 0x00]) / 255\n"
            "def place(p): return (np.array(list(p) + [1.0]) @ M)[:3]\n"
            "def lit(p, n, c):\n"
            "    p = place(p); n = np.array(n, dtype=float) @ N\n"
            "    diffuse = sun * max(n @ -sun_dir, 0.0)\n"
            "    to = lamp_pos - p; d = np.linalg.norm(to)\n"
            "    atten = 0.0 if d > lamp_range else 1.0 / (1.0 + d / lamp_range)\n"
            "    diffuse += lamp * max(n @ (to / d), 0.0) * atten\n"
            "    return np.clip(ambient + rgb(c) * diffuse, 0, 1) * 255\n"
            "C = [((0, 0, 0), (0, 0, -1), 0xFFFFFF), ((64, 0, 0), (0.6, 0, -0.8), 0xFF8040),\n"
            "     ((0, 64, 0), (0, -0.6, -0.8), 0x40FF80), ((64, 64, 0), (-0.3, 0.4, -0.866), 0xC0C0C0)]\n"
            "cols = [lit(*c) for c in C]\n"
            "print('corners', *[int(np.linalg.norm(place(C[k][0]) - lamp_pos) > lamp_range) for k in range(4)])\n"
            "P3 = [place(c[0]) for c in C]\n"
            "tris = [[P3[0], P3[1], P3[2]], [P3[1], P3[3], P3[2]]]\n"
            "vals = [[cols[0], cols[1], cols[2]], [cols[1], cols[3], cols[2]]]\n"
            "for r in Interpolate(tris, vals, " + PyPixels(Grid(8)) + "):\n"
            "    print('-' if r is None else ' '.join(str(x) for x in r[0]))\n";
        std::string out = RunPython(script);
        // Some corner lies out of the point light's range (the bottom-left one without a turn).
        ASSERT_EQ(out.rfind("corners", 0), 0u) << out;
        // The distances to the lamp are about 53.9, 43.3, 66.6 and 58.4, so only corner 2 lies
        // beyond the range of 60. This proves that the range cut-off is really exercised.
        if (!turned) {
            EXPECT_EQ(out.rfind("corners 0 0 1 0\n", 0), 0u) << out;
        }
        // Only the first line is searched, because the colour lines after it contain the digit 1
        // as well.
        EXPECT_NE(out.substr(0, out.find('\n')).find('1'), std::string::npos) << out;
        ExpectPixels(Grid(8), out.substr(out.find('\n') + 1), 2);
    }
}

// The block shape under the same lighting: seen from the camera only its near face (normal
// (0, 0, -1)) shows, lit by a sun that faces it at 0.8 and the ambient colour; the far face,
// which the sun does not reach, is hidden by the depth test.
TEST_F(D3DPixels, a_lit_block_shows_its_near_face_in_the_suns_colour)
{
    // With white as the drawing colour the face shows the light's colour alone.
    call.Call("draw_set_colour", {Value_Real(0xFFFFFF)});
    call.Call("d3d_light_define_ambient", {Value_Real(0x102030)});
    // The direction (0, 0.6, 0.8) has length 1, and its dot product with the reversed near-face
    // normal is 0.8. The colour is red 0xC0, green 0x80, blue 0x40.
    call.Call("d3d_light_define_direction", {Value_Real(1), Value_Real(0), Value_Real(0.6), Value_Real(0.8),
                                             Value_Real(0x4080C0)});
    call.Call("d3d_light_enable", {Value_Real(1), Value_Real(1)});
    call.Call("d3d_set_lighting", {Value_Real(1)});
    call.Call("d3d_start", {});
    call.Call("d3d_set_hidden", {Value_Real(1)});
    // The block spans 8 to 56 in x and y and -10 to 10 in z, without a texture. The near face is
    // the one at z = -10.
    call.Call("d3d_draw_block", {Value_Real(8), Value_Real(8), Value_Real(-10), Value_Real(56), Value_Real(56),
                                 Value_Real(10), Value_Real(-1), Value_Real(1), Value_Real(1)});
    call.Call("d3d_set_hidden", {Value_Real(0)});
    ASSERT_TRUE(call.errors.empty()) << call.LastError();
    GraphicsFlush();
    const std::vector<uint8_t> img = ReadScreen();
    // ambient (0x30, 0x20, 0x10) + 0.8 x sun (0xC0, 0x80, 0x40), per channel.
    const int want[3] = {0x30 + int(std::lround(0.8 * 0xC0)), 0x20 + int(std::lround(0.8 * 0x80)),
                         0x10 + int(std::lround(0.8 * 0x40))};
    // The expected colour is (48 + 154, 32 + 102, 16 + 51) = (202, 134, 67). One normal covers the
    // face, so points near its corners must match the centre.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{10, 10}, {32, 32}, {54, 20}, {20, 54}}) {
        const uint32_t p = Pixel(img, x, y);
        EXPECT_NEAR(Channel(p, 16), want[0], 2) << x << "," << y;
        EXPECT_NEAR(Channel(p, 8), want[1], 2) << x << "," << y;
        EXPECT_NEAR(Channel(p, 0), want[2], 2) << x << "," << y;
    }
    EXPECT_EQ(Pixel(img, 4, 4), 0xFF000000u);  // outside the block
}

// One sloped triangle under a perspective view: table fog weighs each pixel's eye depth, vertex
// fog weighs each vertex (clamped) and interpolates the weights.
TEST_F(D3DPixels, linear_fog_by_table_and_by_vertex)
{
    call.Call("d3d_start", {});
    call.Call("d3d_set_hidden", {Value_Real(0)});
    // The camera sits at the origin and looks along +z, so a vertex's z is also its eye depth. The
    // script relies on this when it lists 5, 160 and 120 as depths.
    call.Call("d3d_set_projection_ext", {Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(0),
                                         Value_Real(1), Value_Real(0), Value_Real(-1), Value_Real(0), Value_Real(60),
                                         Value_Real(1), Value_Real(1), Value_Real(1000)});
    // The first vertex lies before the fog's start at 10 and the other two beyond its end at 110,
    // so their clamped weights are 1, 0 and 0. Interpolating those gives a clearly different
    // picture from weighing each pixel's own depth, so the two modes cannot be confused.
    const std::vector<Vertex3D> tri = {
        {-6, -4, 5, 0, 0, -1, 0xFFFFFFFF, 0, 0},
        {90, -60, 160, 0, 0, -1, 0xFFFFFFFF, 0, 0},
        {-30, 70, 120, 0, 0, -1, 0xFFFFFFFF, 0, 0},
    };
    const std::string pixels = PyPixels(Grid(6));
    // The same positions as in tri, written for Python; they need no placing because this test
    // sets no world matrix.
    const std::string tris = "[[(-6, -4, 5), (90, -60, 160), (-30, 70, 120)]]";
    for (bool byVertex : {false, true}) {
        SCOPED_TRACE(byVertex ? "vertex fog" : "table fog");
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        call.Call("d3d_set_fog", {Value_Real(1), Value_Real(0x000040), Value_Real(10), Value_Real(110)});
        // d3d_set_fog by itself gives the table fog of the first pass, so vertex fog is forced
        // through the render states after that call. Range fog stays off because the script weighs
        // depth, not the straight distance to the camera.
        if (byVertex) {
            g_RenderStateCache.SetRenderState(ERS_FOGTABLEMODE, 0);
            g_RenderStateCache.SetRenderState(ERS_FOGVERTEXMODE, 3);
            g_RenderStateCache.SetRenderState(ERS_RANGEFOGENABLE, 0);
        }
        Triangles(tri);
        // In vertex mode the interpolated value is the weight itself; in table mode the values are
        // dummies and the weight comes from the interpolated depth. At depth 60 the table weight
        // is (110 - 60) / 100 = 0.5, so red is 255 x 0.5 + 64 x 0.5 = 159.5 and green 127.5.
        std::string script = ProjectionScript() +
            "fog = np.array([0x40, 0, 0]); white = np.array([255, 255, 255])\n"
            "def weight(d): return min(max((110 - d) / 100, 0), 1)\n"
            "z = [5, 160, 120]\n"
            "vals = [[[weight(d)] for d in z] if " + std::string(byVertex ? "True" : "False") + " else [[0]] * 3]\n"
            "for r in Interpolate(" + tris + ", vals, " + pixels + "):\n"
            "    if r is None: print('-'); continue\n"
            "    f = r[0][0] if " + std::string(byVertex ? "True" : "False") + " else weight(r[1])\n"
            "    print(*(white * f + fog * (1 - f)))\n";
        ExpectPixels(Grid(6), RunPython(script), 2);
    }
}

// OpenGL's own default takes the colour from the last vertex, Direct3D from the first. The corners
// have different colours, so a wrong choice shows at once: the first triangle would turn blue
// instead of red.
TEST_F(D3DPixels, flat_shading_takes_each_triangles_first_vertex)
{
    call.Call("d3d_set_shading", {Value_Real(0)});
    Triangles({{4, 4, 0, 0, 0, -1, 0xFFFF0000, 0, 0}, {60, 4, 0, 0, 0, -1, 0xFF00FF00, 0, 0},
               {4, 30, 0, 0, 0, -1, 0xFF0000FF, 0, 0}});
    // A strip: triangle k takes vertex k.
    Triangles({{4, 34, 0, 0, 0, -1, 0xFFFFFF00, 0, 0}, {60, 34, 0, 0, 0, -1, 0xFF00FFFF, 0, 0},
               {4, 60, 0, 0, 0, -1, 0xFFFF00FF, 0, 0}, {60, 60, 0, 0, 0, -1, 0xFF808080, 0, 0}},
              nullptr, gfx::PT_TRIANGLESTRIP);
    std::vector<uint8_t> img = ReadScreen();
    // These three points lie towards different corners of the first triangle, and each must have
    // the red of vertex 0.
    EXPECT_EQ(Pixel(img, 10, 8), 0xFFFF0000u);
    EXPECT_EQ(Pixel(img, 40, 8), 0xFFFF0000u);
    EXPECT_EQ(Pixel(img, 8, 24), 0xFFFF0000u);
    EXPECT_EQ(Pixel(img, 8, 40), 0xFFFFFF00u);
    // This point belongs to the strip's second triangle, made of vertices 1, 2 and 3, so it takes
    // the cyan of vertex 1.
    EXPECT_EQ(Pixel(img, 56, 56), 0xFF00FFFFu);
    // Smooth shading blends the three.
    GR_Clear(0xFF000000, 1.0f, 0, 7);
    call.Call("d3d_set_shading", {Value_Real(1)});
    Triangles({{4, 4, 0, 0, 0, -1, 0xFFFF0000, 0, 0}, {60, 4, 0, 0, 0, -1, 0xFF00FF00, 0, 0},
               {4, 30, 0, 0, 0, -1, 0xFF0000FF, 0, 0}});
    // At (20, 12) green weighs 16 / 56 = 0.29 and blue 8 / 26 = 0.31, roughly 73 and 78 of 255.
    // Flat shading would leave both at 0, so the limit of 40 tells the modes apart without
    // depending on rounding.
    uint32_t p = Pixel(ReadScreen(), 20, 12);
    EXPECT_GT(Channel(p, 8), 40);
    EXPECT_GT(Channel(p, 0), 40);
}

TEST_F(D3DPixels, culling_drops_counter_clockwise_triangles_and_the_depth_test_keeps_the_nearest)
{
    call.Call("d3d_start", {});
    call.Call("d3d_set_projection_ortho", {Value_Real(0), Value_Real(0), Value_Real(kSize), Value_Real(kSize), Value_Real(0)});
    // Clockwise on screen (right, then down-left) and counter-clockwise.
    const std::vector<Vertex3D> cw = {{2, 2, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0}, {30, 2, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                                      {2, 30, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0}};
    // The clockwise triangle moved 32 to the right with its last two vertices swapped, so winding
    // is the only difference that can make it vanish.
    const std::vector<Vertex3D> ccw = {{34, 2, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0}, {34, 30, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                                       {62, 2, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0}};
    for (bool culling : {false, true}) {
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        call.Call("d3d_set_culling", {Value_Real(culling)});
        Triangles(cw);
        Triangles(ccw);
        std::vector<uint8_t> img = ReadScreen();
        EXPECT_EQ(Pixel(img, 8, 8), 0xFFFFFFFFu) << culling;
        EXPECT_EQ(Pixel(img, 40, 8), culling ? 0xFF000000u : 0xFFFFFFFFu) << culling;
    }
    // Culling goes off again so that the quads below depend on the depth test alone.
    call.Call("d3d_set_culling", {Value_Real(0)});

    auto quad = [](float x0, float x1, float z, uint32_t colour) {
        Triangles({{x0, 34, z, 0, 0, -1, colour, 0, 0}, {x1, 34, z, 0, 0, -1, colour, 0, 0},
                   {x0, 62, z, 0, 0, -1, colour, 0, 0}, {x1, 34, z, 0, 0, -1, colour, 0, 0},
                   {x1, 62, z, 0, 0, -1, colour, 0, 0}, {x0, 62, z, 0, 0, -1, colour, 0, 0}});
    };
    // On the left the near quad is drawn first, so it survives only with the depth test on;
    // without it the later blue covers it. On the right the near quad comes last and wins either
    // way, which shows that the test does not reject nearer pixels.
    for (bool hidden : {true, false}) {
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        call.Call("d3d_set_hidden", {Value_Real(hidden)});
        // Left: near red, then far blue; right: far blue, then near red. The camera looks down +z.
        quad(2, 30, -100, 0xFFFF0000);
        quad(2, 30, 100, 0xFF0000FF);
        quad(34, 62, 100, 0xFF0000FF);
        quad(34, 62, -100, 0xFFFF0000);
        std::vector<uint8_t> img = ReadScreen();
        EXPECT_EQ(Pixel(img, 16, 48), hidden ? 0xFFFF0000u : 0xFF0000FFu) << hidden;
        EXPECT_EQ(Pixel(img, 48, 48), 0xFFFF0000u) << hidden;
    }
}

TEST_F(D3DPixels, a_floor_with_repeat_two_by_two_equals_pillows_tiling)
{
    // An 8 x 8 texture of distinct texels, drawn over the screen with coordinates 0..2.
    std::vector<uint8_t> texels(8 * 8 * 4);
    // Blue alone differs for each of the 64 texels, so a shifted or swapped texel cannot go
    // unnoticed. Texel 10 is blue 40, green 225 and red 370 & 255 = 114.
    for (int i = 0; i < 64; ++i) {
        texels[i * 4 + 0] = uint8_t(i * 4);       // B
        texels[i * 4 + 1] = uint8_t(255 - i * 3);  // G
        texels[i * 4 + 2] = uint8_t((i * 37) & 255);  // R
        texels[i * 4 + 3] = 255;
    }
    ImageInfo info;
    D3DTexture* t = D3DTexture_CreateFromPixels(texels.data(), 8, 8, &info);
    ASSERT_NE(t, nullptr);
    // Coordinates run to 2, past the texture's edge, so repeat must be on when the triangles are
    // drawn. Without interpolation each texel is a plain block of 64 / 16 = 4 pixels, which can be
    // compared exactly: x = 36 falls on texel 9, which wraps to 1.
    GR_SetTextureRepeat(true);
    GR_SetTextureInterpolation(false);
    Triangles({{0, 0, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0}, {64, 0, 0, 0, 0, -1, 0xFFFFFFFF, 2, 0},
               {0, 64, 0, 0, 0, -1, 0xFFFFFFFF, 0, 2}, {64, 0, 0, 0, 0, -1, 0xFFFFFFFF, 2, 0},
               {64, 64, 0, 0, 0, -1, 0xFFFFFFFF, 2, 2}, {0, 64, 0, 0, 0, -1, 0xFFFFFFFF, 0, 2}},
              t);
    std::vector<uint8_t> img = ReadScreen();
    GR_SetTextureRepeat(false);
    // The triangles were flushed inside Triangles() and the screen has been read, so the texture
    // is no longer needed for drawing.
    D3DTexture_Free(t);
    std::string bytes;
    for (uint8_t b : texels) bytes += std::to_string(b) + ",";
    // Pillow reads the same bytes in the same blue, green, red, alpha order, pastes four copies
    // and enlarges them fourfold with nearest sampling. It prints each pixel as a decimal ARGB
    // number, row by row, the form Pixel() returns.
    std::string out = RunPython(
        "from PIL import Image\n"
        "b = bytes([" + bytes + "])\n"
        "tex = Image.frombytes('RGBA', (8, 8), b, 'raw', 'BGRA')\n"
        "tiled = Image.new('RGBA', (16, 16))\n"
        "for x in (0, 8):\n"
        "    for y in (0, 8): tiled.paste(tex, (x, y))\n"
        "big = tiled.resize((64, 64), Image.NEAREST)\n"
        "print(' '.join('%d' % ((a << 24) | (r << 16) | (g << 8) | bl) for (r, g, bl, a) in big.getdata()))\n");
    // A double holds any 32-bit integer exactly, so the conversion back to uint32_t below loses
    // nothing.
    std::vector<double> want = Numbers(out);
    ASSERT_EQ(want.size(), size_t(kSize * kSize)) << out;
    // Each differing pixel is counted, but only the first four are printed, so a wholly wrong
    // image does not flood the log.
    int mismatches = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (Pixel(img, x, y) != uint32_t(want[size_t(y * kSize + x)]) && ++mismatches < 5)
                ADD_FAILURE() << x << "," << y << " " << std::hex << Pixel(img, x, y) << " vs " << uint32_t(want[size_t(y * kSize + x)]);
    EXPECT_EQ(mismatches, 0);
}

// A game shader reads the light table that d3d_light_* fill: it writes a light's direction and
// colour out as its colour.
TEST_F(D3DPixels, shader_light_uniforms_see_the_defined_lights)
{
    Shader_Clear();
    const char* vs = "float4x4 mv_Matrices[5];\n"
                     "struct VIn { float4 pos : POSITION; float4 col : COLOR0; };\n"
                     "struct VOut { float4 pos : POSITION; float4 col : COLOR0; };\n"
                     "VOut main(VIn i) { VOut o; o.pos = mul(mv_Matrices[4], i.pos); o.col = i.col; return o; }\n";
    // Each output channel carries one uniform, scaled into 0..1: red the direction's z of light 2,
    // green its colour, blue the range of light 6 divided by 100.
    const char* ps = "float4 mv_Lights_Direction[8]; float4 mv_Lights_Colour[8]; float4 mv_Lights_PosRange[8];\n"
                     "float4 main(float4 col : COLOR0) : COLOR0 {\n"
                     "  return float4(mv_Lights_Direction[2].z * 0.5, mv_Lights_Colour[2].g, mv_Lights_PosRange[6].w / 100, 1); }\n";
    // Slots that stay null have no source; the vertex shader goes into slot 4 and the pixel shader
    // into slot 5.
    const char* sources[8] = {};
    sources[4] = vs;
    sources[5] = ps;
    CShader* s = Shader_Add("lights", 0, sources, ShaderBlobs(), {});
    Shader_Compile(s);
    ASSERT_FALSE(s->errorText) << *s->errorText;
    // The direction has length 3 on purpose: the expected red of 0.5 comes out only if it is
    // normalised before the shader sees it.
    call.Call("d3d_light_define_direction", {Value_Real(2), Value_Real(0), Value_Real(0), Value_Real(-3), Value_Real(0x008000)});
    call.Call("d3d_light_enable", {Value_Real(2), Value_Real(1)});
    // Light 6 is defined but not enabled in this test, and its range must reach the shader all the
    // same: 40 / 100 x 255 = 102 in blue.
    call.Call("d3d_light_define_point", {Value_Real(6), Value_Real(1), Value_Real(2), Value_Real(3), Value_Real(40),
                                         Value_Real(0)});
    // Applied after the lights are defined, and kept until the flush below has drawn the triangle
    // with it.
    Shader_Apply(s);
    // This vertex has no normal: 12 bytes of position, 4 of colour and 8 of texture coordinates
    // make the stride of 24.
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, 24, 3));
    v[0] = {0, 0, 0, 0xFFFFFFFF, 0, 0};
    v[1] = {64, 0, 0, 0xFFFFFFFF, 0, 0};
    v[2] = {0, 64, 0, 0xFFFFFFFF, 0, 0};
    GraphicsFlush();
    uint32_t p = Pixel(ReadScreen(), 10, 10);
    // The screen has been read by now, so the shader is first taken out of use and then dropped
    // with the rest of the list.
    Shader_Apply(nullptr);
    Shader_Clear();
    // Direction (0, 0, -1) is stored as (0, 0, 1, 1): red 0.5; green 128 / 255; blue 40 / 100.
    EXPECT_NEAR(Channel(p, 16), 128, 1);
    EXPECT_NEAR(Channel(p, 8), 128, 1);
    EXPECT_NEAR(Channel(p, 0), 102, 1);
}

}  // namespace
