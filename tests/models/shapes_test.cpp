// 3-D primitives and shapes on the recording null device: what reaches the batch, vertex by
// vertex.
#include "models_fixture.h"
#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Shapes = NullModels;
using Triangle = std::array<int, 3>;

// A triangle of vertex ids turned to start at its smallest id, keeping its facing.
Triangle Canonical(Triangle t)
{
    while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
    // Only rotations are applied, so (2, 0, 1) becomes (0, 1, 2) while the mirrored (0, 2, 1)
    // stays as it is. A triangle whose facing got flipped therefore still compares unequal.
    return t;
}

// The triangles a strip or fan of ids draws, each facing as the device sees it.
std::vector<Triangle> TrianglesOf(int kind, const std::vector<int>& id)
{
    std::vector<Triangle> out;
    // Written as i + 2 < size rather than i < size - 2, because the size is unsigned and would
    // wrap for fewer than two ids; a short list gives no triangles.
    for (size_t i = 0; i + 2 < id.size(); ++i) {
        // A fan (6) shares its first id: 0 1 2 3 gives (0, 1, 2) and (0, 2, 3). A strip alternates
        // its winding, so odd triangles swap their first two ids: the second one of 0 1 2 3 is (2,
        // 1, 3), stored as (1, 3, 2).
        if (kind == 6) out.push_back(Canonical({id[0], id[i + 1], id[i + 2]}));
        else if (i % 2 == 0) out.push_back(Canonical({id[i], id[i + 1], id[i + 2]}));
        else out.push_back(Canonical({id[i + 1], id[i], id[i + 2]}));
    }
    return out;
}

// The x coordinate serves as the vertex id, so the triangles can be rebuilt from the recorded
// vertices and compared, in order, with those of the undivided primitive.
TEST_F(Shapes, long_strips_and_fans_split_into_the_same_triangles_facing_the_same_way)
{
    for (int kind : {5, 6}) {
        Call("d3d_primitive_begin", {double(kind)});
        std::vector<int> whole;
        for (int i = 0; i < 1005; ++i) {
            Call("d3d_vertex", {double(i), 0, 0});
            whole.push_back(i);
        }
        Call("d3d_primitive_end");
        std::vector<gfx::NullDrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 2u) << kind;
        // The first draw is full at 1000 vertices. The second holds the 5 left over plus 2
        // repeated ones: the last two for a strip (998, 999), the centre and the last rim vertex
        // for a fan (0, 999). A strip has to restart on an even vertex, or the facing of its
        // remaining triangles would flip.
        EXPECT_EQ(draws[0].vertexCount, 1000u);
        EXPECT_EQ(draws[1].vertexCount, 7u);
        std::vector<Triangle> got;
        for (const auto& d : draws) {
            EXPECT_EQ(d.type, uint32_t(kind));
            std::vector<int> ids;
            for (const Vertex36& v : Vertices36(d)) ids.push_back(int(v.x));
            std::vector<Triangle> part = TrianglesOf(kind, ids);
            got.insert(got.end(), part.begin(), part.end());
        }
        // 998 triangles from the first draw and 5 from the second, the same as 1005 - 2 for the
        // whole primitive; a lost or doubled triangle at the seam changes the sum.
        EXPECT_EQ(got.size(), 1003u);
        EXPECT_EQ(got, TrianglesOf(kind, whole)) << kind;
    }
}

// Lists are handed on at their kind's limit: a recorder sees each hand-on as one append, and
// its capacity (the first append, then doubled) tells the sizes apart.
TEST_F(Shapes, lists_are_handed_on_at_their_kinds_limit)
{
    // Vertex counts lie just past the limit so that a second hand-on follows. For triangles the
    // limit is 999, the largest multiple of 3 within 1000, since a list cut at 1000 would split a
    // triangle; points and lines divide 1000 evenly.
    struct Case {
        int kind, vertices, firstHandOn;
    } cases[] = {{4, 1002, 999}, {1, 1001, 1000}, {2, 1004, 1000}};
    for (const Case& c : cases) {
        GraphicsRecorder r;
        GraphicsRecorder_SetActive(&r);
        Call("d3d_primitive_begin", {double(c.kind)});
        for (int i = 0; i < c.vertices; ++i) Call("d3d_vertex", {double(i), 0, 0});
        Call("d3d_primitive_end");
        // The active recorder is a plain pointer to this pass's local, so it is cleared before the
        // assertions below, which can leave the test early.
        GraphicsRecorder_SetActive(nullptr);
        const GraphicsRecorder::List& list = c.kind == 4 ? r.triangles : c.kind == 2 ? r.lines : r.points;
        EXPECT_EQ(list.count, c.vertices) << c.kind;
        // Triangles: the first append of 999 sets the capacity to 999, and the 3 that follow
        // double it to 1998. One append of everything would leave 1002, and a hand-on at 1000
        // would give 2000.
        EXPECT_EQ(list.capacity, 2 * c.firstHandOn) << c.kind;
        for (int i = 0; i < list.count; ++i) ASSERT_EQ(list.vertices[i].x, float(i));
    }
    // While a recorder is active the vertices go to its lists, so nothing may have reached the
    // device.
    EXPECT_TRUE(Draws().empty());
}

TEST_F(Shapes, vertex_colours_carry_their_marking_bits)
{
    // Colours go in as 0xBBGGRR and come out as 0xAARRGGBB. A vertex with its own colour has the
    // red low bit set; one that takes the draw colour has the blue low bit cleared. Alpha is held
    // to 0..1 and scaled by 255 with the fraction dropped: 0.5 gives 127, or 0x7F.
    struct Case {
        const char* call;
        std::vector<double> args;
        // Set in every case, also where the call brings its own colour: the first row has white
        // here and still expects black, so a mix-up of the two sources shows.
        uint32_t drawColour;
        uint32_t want;
    } cases[] = {
        {"d3d_vertex_colour", {0, 0, 0, 0, 1}, 0xFFFFFF, 0xFF010000u},          // black: the red low bit
        {"d3d_vertex", {0, 0, 0}, 0xFFFFFF, 0xFFFFFFFEu},                       // draw colour: blue low bit clear
        {"d3d_vertex_colour", {0, 0, 0, 0xFF0000, 0.5}, 0, 0x7F0100FFu},       // blue, alpha 0.5 truncated
        {"d3d_vertex_normal_colour", {0, 0, 0, 0, 0, 1, 0x0000FF, 2}, 0, 0xFFFF0000u},  // alpha above 1
        {"d3d_vertex_texture_colour", {0, 0, 0, 0, 0, 0x00FF00, -1}, 0, 0x0001FF00u},  // alpha below 0
        {"d3d_vertex_normal_texture", {0, 0, 0, 0, 0, 1, 0, 0}, 0x0000FF, 0xFFFF0000u},
        {"d3d_vertex_texture", {0, 0, 0, 0, 0}, 0x010101, 0xFF010100u},
    };
    for (const Case& c : cases) {
        Call("draw_set_colour", {double(c.drawColour)});
        // Kind 1 is a point list, where a single vertex is already a whole primitive and gets
        // drawn.
        Call("d3d_primitive_begin", {1});
        Call(c.call, c.args);
        Call("d3d_primitive_end");
        auto draws = Draws();
        ASSERT_EQ(draws.size(), 1u) << c.call;
        EXPECT_EQ(Vertices36(draws[0])[0].colour, c.want) << c.call << std::hex << " got " << Vertices36(draws[0])[0].colour;
    }
}

// Ending a primitive leaves its vertices in place, so a second end submits them again. Both
// submissions share their state and land in one draw of 6 vertices.
TEST_F(Shapes, primitive_end_twice_submits_the_vertices_twice)
{
    Call("d3d_primitive_begin", {4});
    for (int i = 0; i < 3; ++i) Call("d3d_vertex_normal_texture", {double(i), 1, 2, 0, 0, -1, 0.5, 0.25});
    Call("d3d_primitive_end");
    Call("d3d_primitive_end");
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    std::vector<Vertex36> v = Vertices36(draws[0]);
    ASSERT_EQ(v.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v[size_t(i)].x, float(i));
        // Compares whole vertices, so a difference in the normal, colour or texture corner of the
        // second copy is caught as well as one in the position.
        EXPECT_EQ(memcmp(&v[size_t(i)], &v[size_t(i) + 3], sizeof(Vertex36)), 0);
        EXPECT_EQ(v[size_t(i)].nz, -1.0f);
        EXPECT_EQ(v[size_t(i)].u, 0.5f);
    }
    EXPECT_EQ(draws[0].fvf, kFVF_PosNormalColourTex);
}

TEST_F(Shapes, kinds_outside_one_to_six_and_part_primitives_draw_nothing)
{
    for (double kind : {0.0, 7.0, -1.0}) {
        Call("d3d_primitive_begin", {kind});
        // 1200 vertices go past the 1000 at which valid kinds are handed on, so the refusal is
        // checked there as well as at the end call.
        for (int i = 0; i < 1200; ++i) Call("d3d_vertex", {double(i), 0, 0});
        Call("d3d_primitive_end");
    }
    EXPECT_TRUE(Draws().empty());
    // A triangle list of five vertices draws its one whole triangle.
    Call("d3d_primitive_begin", {4});
    // 5 vertices make one triangle and leave 2 over, which are dropped instead of being drawn as a
    // partial triangle.
    for (int i = 0; i < 5; ++i) Call("d3d_vertex", {double(i), 0, 0});
    Call("d3d_primitive_end");
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexCount, 3u);
}

// Every face of a block: two triangles on the face's plane, wound the same way about the
// face's outward normal, texture corners from {0, h} x {0, v}.
TEST_F(Shapes, block_is_six_faces_wound_alike_with_their_normals_and_repeats)
{
    // The sides are 10, 5 and 2 and the repeats 2 and 3, all corner coordinates differing, so
    // swapped axes or swapped repeats cannot pass unnoticed.
    const float x1 = 1, y1 = 2, z1 = 3, x2 = 11, y2 = 7, z2 = 5, h = 2, vr = 3;
    Call("d3d_draw_block", {x1, y1, z1, x2, y2, z2, -1, h, vr});
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].type, 4u);
    std::vector<Vertex36> v = Vertices36(draws[0]);
    ASSERT_EQ(v.size(), 36u);
    // Listed in the order the block emits its faces: z1, z2, y2, x2, y1, x1. The plane table and
    // the vertex offsets below depend on this order.
    const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}};
    const float plane[6] = {-z1, z2, y2, x2, -y1, -x1};  // n . p on each face
    for (int f = 0; f < 6; ++f) {
        for (int t = 0; t < 2; ++t) {
            // A face takes 6 vertices and a triangle 3, so the second triangle of face 2 starts at
            // vertex 2 * 6 + 3 = 15.
            const Vertex36* p = &v[size_t(f * 6 + t * 3)];
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(p[k].nx, normals[f][0]) << f;
                EXPECT_EQ(p[k].ny, normals[f][1]) << f;
                EXPECT_EQ(p[k].nz, normals[f][2]) << f;
                // The dot product with the outward normal is the same for every point of the face.
                // On the z1 face the normal is (0, 0, -1) and z is 3, which gives -3.
                EXPECT_FLOAT_EQ(p[k].x * normals[f][0] + p[k].y * normals[f][1] + p[k].z * normals[f][2], plane[f]) << f;
                EXPECT_TRUE(p[k].u == 0 || p[k].u == h) << f;
                EXPECT_TRUE(p[k].v == 0 || p[k].v == vr) << f;
                EXPECT_EQ(p[k].colour, 0xFF000000u);  // black draw colour, blue low bit clear
            }
            float ax = p[1].x - p[0].x, ay = p[1].y - p[0].y, az = p[1].z - p[0].z;
            float bx = p[2].x - p[0].x, by = p[2].y - p[0].y, bz = p[2].z - p[0].z;
            // Cross product of the two edges leaving the first corner. Its direction follows the
            // order of the corners, so a positive dot product with the normal below means the
            // triangle winds the expected way; zero would mean a degenerate one.
            float cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
            EXPECT_GT(cx * normals[f][0] + cy * normals[f][1] + cz * normals[f][2], 0) << "face " << f << " tri " << t;
        }
        // The texture spans the face: (0, 0) and (h, v) both occur, at opposite corners.
        EXPECT_EQ(v[size_t(f * 6)].u, 0);
        EXPECT_EQ(v[size_t(f * 6)].v, 0);
        EXPECT_EQ(v[size_t(f * 6 + 2)].u, h);
        EXPECT_EQ(v[size_t(f * 6 + 2)].v, vr);
    }
    // The z2 face lists its corners the other way round: B (h, 0), D (0, v).
    EXPECT_EQ(v[7].u, h);
    // The z2 face is face 1 with vertices 6 to 11: 7 is the second corner of its first triangle,
    // 10 the second corner of its second.
    EXPECT_EQ(v[7].v, 0);
    EXPECT_EQ(v[10].u, 0);
    EXPECT_EQ(v[10].v, vr);
}

TEST_F(Shapes, circular_shapes_clamp_their_steps_and_lie_on_their_surfaces)
{
    // Step counts are held to 3..128: 2 and -7 become 3, 500 becomes 128. The struct lists steps
    // before closed, while the call takes closed first.
    struct Case {
        const char* call;
        double steps, closed;
        int wantSteps;
    } cases[] = {
        {"d3d_draw_cylinder", 2, 1, 3},    {"d3d_draw_cylinder", 500, 1, 128}, {"d3d_draw_cylinder", 24, 0, 24},
        {"d3d_draw_cylinder", -7, 1, 3},   {"d3d_draw_cone", 2.6, 1, 3},       {"d3d_draw_cone", 16, 0, 16},
    };
    const double x1 = 10, y1 = 20, z1 = -4, x2 = 30, y2 = 60, z2 = 6;
    // Centre and radii of the ellipse inscribed in the box: x runs from 10 to 30 and y from 20 to
    // 60.
    const double cx = 20, cy = 40, rx = 10, ry = 20;
    for (const Case& c : cases) {
        Call(c.call, {x1, y1, z1, x2, y2, z2, -1, 1, 1, c.closed, c.steps});
        auto draws = Draws();
        bool cylinder = std::string(c.call) == "d3d_draw_cylinder";
        // Expected vertex counts in draw order: a closed cylinder gives cap, side, cap; a cone
        // gives its side and, if closed, one cap. With 3 steps a cap fan has 3 + 2 = 5 vertices
        // (centre, rim, first rim vertex again) and a side strip 2 * (3 + 1) = 8.
        std::vector<uint32_t> want;
        if (cylinder && c.closed) want.push_back(uint32_t(c.wantSteps + 2));
        want.push_back(uint32_t(2 * (c.wantSteps + 1)));
        if (c.closed) want.push_back(uint32_t(c.wantSteps + 2));
        ASSERT_EQ(draws.size(), want.size()) << c.call << " " << c.steps;
        for (size_t k = 0; k < draws.size(); ++k) {
            EXPECT_EQ(draws[k].vertexCount, want[k]) << c.call << " " << c.steps;
            std::vector<Vertex36> v = Vertices36(draws[k]);
            for (size_t i = 0; i < v.size(); ++i) {
                bool centre = v[i].x == float(cx) && v[i].y == float(cy);
                if (centre) continue;  // a fan's centre or the cone's apex
                // Scaled by the radii, a point on the ellipse has squared length 1. The centre
                // would give 0, which is why it is skipped above.
                double ex = (v[i].x - cx) / rx, ey = (v[i].y - cy) / ry;
                EXPECT_NEAR(ex * ex + ey * ey, 1.0, 1e-5) << c.call << " vertex " << i;
            }
        }
    }
}

TEST_F(Shapes, ellipsoid_has_half_as_many_rings_as_steps_from_the_top_down)
{
    // Steps are held to 3..128 before the rings are derived, so 1000 gives 128 steps and 64 rings.
    // An odd count rounds up: 3 steps make 2 rings.
    struct Case {
        double steps;
        int rings, stepsUsed;
    } cases[] = {{3, 2, 3}, {4, 2, 4}, {24, 12, 24}, {128, 64, 128}, {1000, 64, 128}, {1, 2, 3}};
    for (const Case& c : cases) {
        Call("d3d_draw_ellipsoid", {0, 0, 0, 20, 10, 40, -1, 1, 1, c.steps});
        auto draws = Draws();
        ASSERT_EQ(int(draws.size()), c.rings) << c.steps;
        for (const auto& d : draws) {
            EXPECT_EQ(d.type, 5u);
            // A ring is a strip with a pair of vertices per step and one more pair to close it: 24
            // steps give 50.
            EXPECT_EQ(int(d.vertexCount), 2 * (c.stepsUsed + 1));
            for (const Vertex36& v : Vertices36(d)) {
                // The box from (0, 0, 0) to (20, 10, 40) has its centre at (10, 5, 20), and the
                // radii are the same three numbers.
                double ex = (v.x - 10) / 10, ey = (v.y - 5) / 5, ez = (v.z - 20) / 20;
                EXPECT_NEAR(ex * ex + ey * ey + ez * ez, 1.0, 1e-5);
                EXPECT_NEAR(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz, 1.0, 1e-5);
            }
        }
        EXPECT_FLOAT_EQ(Vertices36(draws[0])[0].z, 40.0f) << "ring 0 starts at the top";
        EXPECT_FLOAT_EQ(Vertices36(draws.back()).back().z, 0.0f);
    }
}

TEST_F(Shapes, walls_and_floors_are_four_vertex_fans_and_a_zero_length_one_draws_nothing)
{
    // Repeat starts off so that a shape which left it switched on would be noticed further down.
    GR_SetTextureRepeat(false);
    Call("d3d_draw_wall", {0, 0, 0, 3, 4, 10, -1, 2, 5});
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    std::vector<Vertex36> w = Vertices36(draws[0]);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(draws[0].type, 6u);
    // Columns are x, y, z, u, v; the rows go round the wall from the first bottom corner.
    const float wantWall[4][5] = {{0, 0, 0, 0, 0}, {3, 4, 0, 2, 0}, {3, 4, 10, 2, 5}, {0, 0, 10, 0, 5}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w[size_t(i)].x, wantWall[i][0]);
        EXPECT_EQ(w[size_t(i)].y, wantWall[i][1]);
        EXPECT_EQ(w[size_t(i)].z, wantWall[i][2]);
        EXPECT_EQ(w[size_t(i)].u, wantWall[i][3]);
        EXPECT_EQ(w[size_t(i)].v, wantWall[i][4]);
        // The wall runs along (3, 4), length 5. Its normal is that direction turned a quarter: (4,
        // -3) / 5 = (0.8, -0.6).
        EXPECT_FLOAT_EQ(w[size_t(i)].nx, 0.8f);
        EXPECT_FLOAT_EQ(w[size_t(i)].ny, -0.6f);
        EXPECT_EQ(w[size_t(i)].nz, 0.0f);
    }
    Call("d3d_draw_floor", {0, 0, 0, 4, 7, 3, -1, 1, 1});
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    std::vector<Vertex36> f = Vertices36(draws[0]);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[1].y, 7.0f);
    EXPECT_EQ(f[2].x, 4.0f);
    EXPECT_EQ(f[2].z, 3.0f);
    // The floor rises 3 in z over 4 in x, a slope of length 5, so its normal is (-3, 0, 4) / 5.
    EXPECT_FLOAT_EQ(f[0].nx, -0.6f);
    EXPECT_FLOAT_EQ(f[0].nz, 0.8f);
    // The shapes switched repeat on for their own draw and back off afterwards.
    EXPECT_FALSE(GR_GetTextureRepeat());
    // This wall has both ends at the same x and y, and the floor below has no extent in x, so
    // there is no length to divide a normal by. Differing heights or a y extent do not make them
    // drawable.
    Call("d3d_draw_wall", {5, 5, 0, 5, 5, 10, -1, 1, 1});
    Call("d3d_draw_floor", {5, 0, 5, 5, 9, 5, -1, 1, 1});
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(device->Count("SetSamplerState"), 0);
    EXPECT_FALSE(GR_GetTextureRepeat());
}

TEST_F(Shapes, texture_values_naming_no_texture_are_refused)
{
    // -1 stands for no texture and is accepted; other negative values such as -2 are refused like
    // unknown positive ones.
    struct Case {
        const char* call;
        std::vector<double> args;
        bool refused;
    } cases[] = {
        {"d3d_primitive_begin_texture", {4, 5000}, true},
        {"d3d_primitive_begin_texture", {4, double(kPageEntryHandleBase + 77)}, true},
        {"d3d_primitive_begin_texture", {4, 16384}, true},
        {"d3d_primitive_begin_texture", {4, -1}, false},
        {"d3d_draw_block", {0, 0, 0, 1, 1, 1, 9999, 1, 1}, true},
        {"d3d_draw_wall", {0, 0, 0, 1, 1, 1, -2, 1, 1}, true},
    };
    for (const Case& c : cases) {
        errors.clear();
        Call(c.call, c.args);
        if (c.refused) {
            ASSERT_EQ(errors.size(), 1u) << c.call;
            EXPECT_EQ(errors[0], "Illegal texture supplied.");
        } else {
            EXPECT_TRUE(errors.empty()) << c.call;
        }
    }
    // Takes whatever the calls above left pending; the result is dropped because only the error
    // messages matter here.
    Draws();
}

TEST_F(Shapes, missing_and_string_arguments_read_as_zero_and_by_their_value)
{
    Call("d3d_primitive_begin", {1});
    BuiltinCaller caller;
    // No arguments at all still adds a vertex, at the origin. The next call gives only x and a
    // string for y, leaving z, colour and alpha to read as 0.
    caller.Call("d3d_vertex", {});
    caller.Call("d3d_vertex_colour", {Num(1), Str("2.5")});
    Call("d3d_primitive_end");
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    std::vector<Vertex36> v = Vertices36(draws[0]);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[1].x, 1.0f);
    EXPECT_EQ(v[1].y, 2.5f);
    EXPECT_EQ(v[1].colour, 0x00010000u);  // colour 0 and alpha 0, the red low bit set
}

}  // namespace
