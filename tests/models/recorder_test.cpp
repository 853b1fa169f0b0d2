// The graphics recorder and 3-D models on the recording null device: strips and fans rewritten
// into lists, growth by doubling, recolouring by the per-vertex draw-colour flag, and models
// drawn from static buffers with three draw calls at most.
#include "models_fixture.h"

namespace {

using Recorder = NullModels;

// Each vertex carries its own index in x, so after recording the x values tell which source vertex
// landed in each place of a list.
std::vector<Vertex36> Numbered(int n)
{
    std::vector<Vertex36> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = {float(i), 0, 0, 0, 0, 0, 0xFF000001u, 0, 0};
    return v;
}

// Reads the x values back as source indices. The conversion is exact because the floats started as
// small whole numbers.
std::vector<int> Ids(const GraphicsRecorder::List& list)
{
    std::vector<int> out;
    for (int i = 0; i < list.count; ++i) out.push_back(int(list.vertices[i].x));
    return out;
}

// Every case records one primitive into a fresh recorder and compares all three lists, so a vertex
// sent to the wrong list fails as surely as a wrong order.
TEST_F(Recorder, strips_and_fans_become_lists)
{
    // A strip of n vertices gives n - 2 triangles: five vertices give 0 1 2, then 3 2 1, then 2 3
    // 4. The middle one is reversed so that all three keep the same winding. The fan repeats
    // vertex 0 in each triangle, and a line strip of four becomes three pairs. Kinds 3, 5 and 6
    // with too few vertices for one line or triangle leave every list empty, while kind 9 lands in
    // the points.
    struct Case {
        int kind, vertices;
        std::vector<int> triangles, lines, points;
    } cases[] = {
        {5, 5, {0, 1, 2, 3, 2, 1, 2, 3, 4}, {}, {}},
        {6, 5, {0, 1, 2, 0, 2, 3, 0, 3, 4}, {}, {}},
        {3, 4, {}, {0, 1, 1, 2, 2, 3}, {}},
        {2, 4, {}, {0, 1, 2, 3}, {}},
        {4, 6, {0, 1, 2, 3, 4, 5}, {}, {}},
        {6, 2, {}, {}, {}},
        {5, 2, {}, {}, {}},
        {3, 1, {}, {}, {}},
        {1, 1, {}, {}, {0}},
        {9, 2, {}, {}, {0, 1}},
    };
    for (const Case& c : cases) {
        GraphicsRecorder r;
        std::vector<Vertex36> v = Numbered(c.vertices);
        r.Record(c.kind, c.vertices, v.data(), nullptr);
        EXPECT_EQ(Ids(r.triangles), c.triangles) << c.kind << "/" << c.vertices;
        EXPECT_EQ(Ids(r.lines), c.lines) << c.kind << "/" << c.vertices;
        EXPECT_EQ(Ids(r.points), c.points) << c.kind << "/" << c.vertices;
    }
}

// The first append sets the capacity to exactly what it needs, 3. The second needs 3 + 1000 = 1003
// places, and doubling from 3 passes 768, which is too small, and stops at 1536.
TEST_F(Recorder, lists_grow_by_doubling_from_the_first_append)
{
    GraphicsRecorder r;
    std::vector<Vertex36> v = Numbered(1000);
    r.Record(4, 3, v.data(), nullptr);
    EXPECT_EQ(r.triangles.capacity, 3);
    r.Record(4, 1000, v.data(), nullptr);
    EXPECT_EQ(r.triangles.capacity, 1536);
    EXPECT_EQ(r.triangles.count, 1003);
    // Index 3 is the first vertex of the second append and index 1002 its last, so the two checks
    // show that the new data starts right after the old and arrives whole.
    EXPECT_EQ(r.triangles.vertices[3].x, 0.0f);
    EXPECT_EQ(r.triangles.vertices[1002].x, 999.0f);
}

// Which vertices change is decided by the flags given to Record, not by comparing colours. In the
// second case vertices 0 and 1 both hold 0xFF0000FE, yet only the flagged vertex 0 changes. It
// becomes 0xFF00FF00, because the low bit of the draw colour 0xFF00FF01 is cleared.
TEST_F(Recorder, recolouring_changes_only_the_vertices_that_took_the_draw_colour)
{
    struct Case {
        uint32_t recorderColour;
        bool flags[3];
        uint32_t colours[3];
        uint32_t drawColour;
        uint32_t want[3];
    } cases[] = {
        // White to black: the draw-coloured vertices follow, the own colour stays.
        {0xFFFFFFFE, {true, true, false}, {0xFFFFFFFE, 0xFFFFFFFE, 0xFF0000FF}, 0xFF000000,
         {0xFF000000, 0xFF000000, 0xFF0000FF}},
        // An own colour equal to the recorder's is not recoloured.
        {0xFF0000FE, {true, false, false}, {0xFF0000FE, 0xFF0000FE, 0xFF0101FE}, 0xFF00FF01,
         {0xFF00FF00, 0xFF0000FE, 0xFF0101FE}},
        // All colours own: the recorder's colour is odd and nothing changes.
        {1, {false, false, false}, {0xFF010000, 0xFF030000, 0xFFFF00FF}, 0xFF00FF00,
         {0xFF010000, 0xFF030000, 0xFFFF00FF}},
    };
    for (const Case& c : cases) {
        GraphicsRecorder r;
        r.colour = c.recorderColour;
        std::vector<Vertex36> v = Numbered(3);
        for (int i = 0; i < 3; ++i) v[size_t(i)].colour = c.colours[i];
        r.Record(4, 3, v.data(), c.flags);
        r.Recolour(c.drawColour);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.triangles.vertices[i].colour, c.want[i]) << std::hex << c.drawColour;
        // The recorder remembers the new colour with its low bit cleared. The odd value 1 can
        // therefore never equal a remembered draw colour, and it stays as it was through the call.
        EXPECT_EQ(r.colour, c.recorderColour == 1 ? 1u : (c.drawColour & ~1u));
    }
}

// A model of triangles, lines, points and a shape draws with one call per list from static
// buffers made at the first draw; the second draw makes no buffer.
TEST_F(Recorder, a_model_draws_with_three_calls_from_static_buffers)
{
    int m = int(Call("d3d_model_create"));
    Call("d3d_model_primitive_begin", {double(m), 4});
    for (int i = 0; i < 3; ++i) Call("d3d_model_vertex", {double(m), double(i), 0, 0});
    Call("d3d_model_primitive_end", {double(m)});
    Call("d3d_model_primitive_begin", {double(m), 3});
    for (int i = 0; i < 3; ++i) Call("d3d_model_vertex_colour", {double(m), double(i), 1, 0, 255, 1});
    Call("d3d_model_primitive_end", {double(m)});
    Call("d3d_model_primitive_begin", {double(m), 1});
    Call("d3d_model_vertex", {double(m), 7, 7, 7});
    Call("d3d_model_primitive_end", {double(m)});
    Call("d3d_model_cylinder", {double(m), 0, 0, 0, 10, 10, 10, 1, 1, 1, 8});
    // Collects whatever was drawn so far, so that the first pass sees only its own draws and
    // buffers.
    Draws();
    device->ClearLog();
    for (int pass = 0; pass < 2; ++pass) {
        Call("d3d_model_draw", {double(m), 5, 6, 7, -1});
        // The loop has no ClearLog of its own, so the 0 expected in the second pass relies on the
        // log starting afresh between passes. The count is taken before Draws collects the
        // records.
        int buffersMade = device->Count("CreateVertexBuffer");
        std::vector<gfx::NullDrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 3u) << pass;
        // Triangles: 1 + the cylinder's 8 + 16 + 8; lines 2 pairs; one point.
        EXPECT_EQ(draws[0].type, 4u);
        // That is 33 triangles, or 99 vertices: the primitive and the shape share one triangle
        // list and so one draw call.
        EXPECT_EQ(draws[0].vertexCount, 3u * (1 + 8 + 16 + 8));
        EXPECT_EQ(draws[1].type, 2u);
        EXPECT_EQ(draws[1].vertexCount, 4u);
        EXPECT_EQ(draws[2].type, 1u);
        EXPECT_EQ(draws[2].vertexCount, 1u);
        for (const auto& d : draws) EXPECT_FALSE(d.userPointer);
        EXPECT_EQ(buffersMade, pass == 0 ? 3 : 0) << pass;
    }
    // The translation applied for the draw is gone afterwards.
    Matrix world;
    // m[3][0] holds the x translation, which would still be 5 if the draw left its offset in the
    // world matrix.
    GR_GetMatrix(MATRIX_WORLD, &world);
    EXPECT_EQ(world.m[3][0], 0.0f);
    // Both passes drew with texture -1, so the second reused the recorder of the first.
    EXPECT_EQ(Model_RecorderCount(m), 1);
}

// A recorder is a snapshot of the model's commands taken at the first draw with a given texture.
// Drawing with a and b makes two recorders; the block added later shows up only in the third, made
// by the first draw with -1.
TEST_F(Recorder, each_texture_records_once_and_later_commands_reach_only_new_recorders)
{
    int a = Texture_Create(4, 4, std::vector<uint8_t>(64, 255).data(), 64);
    int b = Texture_Create(4, 4, std::vector<uint8_t>(64, 128).data(), 64);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    int m = int(Call("d3d_model_create"));
    Call("d3d_model_primitive_begin", {double(m), 4});
    for (int i = 0; i < 3; ++i) Call("d3d_model_vertex_texture", {double(m), double(i), 0, 0, 0, 0});
    Call("d3d_model_primitive_end", {double(m)});
    Call("d3d_model_draw", {double(m), 0, 0, 0, double(a)});
    Call("d3d_model_draw", {double(m), 0, 0, 0, double(b)});
    EXPECT_EQ(Model_RecorderCount(m), 2);
    // Kept to the end of the test, since its texture pointers are compared with a later draw.
    std::vector<gfx::NullDrawRecord> first = Draws();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_NE(first[0].texture, nullptr);
    ASSERT_NE(first[1].texture, nullptr);
    EXPECT_NE(first[0].texture, first[1].texture);
    Call("d3d_model_block", {double(m), 0, 0, 0, 1, 1, 1, 1, 1});
    Draws();
    Call("d3d_model_draw", {double(m), 0, 0, 0, double(a)});
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexCount, 3u) << "the recorder keeps what it recorded";
    EXPECT_EQ(draws[0].texture, first[0].texture);
    Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // The new recorder replays all commands: 3 vertices of the triangle plus 6 faces of 2
    // triangles each, 36 more.
    EXPECT_EQ(draws[0].vertexCount, 3u + 36u);
    EXPECT_EQ(Model_RecorderCount(m), 3);
    // A value naming no texture is refused and records nothing.
    errors.clear();
    Call("d3d_model_draw", {double(m), 0, 0, 0, 777});
    EXPECT_EQ(errors, std::vector<std::string>{"Illegal texture supplied."});
    EXPECT_EQ(Model_RecorderCount(m), 3);
    Texture_Free(a);
    Texture_Free(b);
}

// One model has only own colours and the other mixes both kinds. Both are drawn under four draw
// colours in turn, with the recorders made in the first step and recoloured in the later ones.
TEST_F(Recorder, models_follow_the_draw_colour_only_where_they_take_it)
{
    int own = int(Call("d3d_model_create"));
    Call("d3d_model_primitive_begin", {double(own), 4});
    for (int i = 0; i < 3; ++i) Call("d3d_model_vertex_colour", {double(own), double(i), 0, 0, 0x00FF00, 1});
    Call("d3d_model_primitive_end", {double(own)});
    int mixed = int(Call("d3d_model_create"));
    Call("d3d_model_primitive_begin", {double(mixed), 4});
    Call("d3d_model_vertex", {double(mixed), 0, 0, 0});
    // An own colour that equals white with the blue low bit clear.
    Call("d3d_model_vertex_colour", {double(mixed), 1, 0, 0, 0xFEFFFF, 1});
    Call("d3d_model_vertex", {double(mixed), 2, 0, 0});
    Call("d3d_model_primitive_end", {double(mixed)});
    Draws();
    // The order of the steps matters. At white all three mixed vertices hold 0xFFFFFFFE, so the
    // black step after it passes only if the middle vertex is known by its flag and not by its
    // colour. The own green is expected as 0xFF01FF00, which keeps it distinct from the draw
    // colour 0xFF00FF00 of the second step.
    struct Step {
        uint32_t drawColour;
        uint32_t wantOwn, wantMixed[3];
    } steps[] = {
        {0xFF0000, 0xFF01FF00, {0xFF0000FE, 0xFFFFFFFE, 0xFF0000FE}},
        {0x00FF00, 0xFF01FF00, {0xFF00FF00, 0xFFFFFFFE, 0xFF00FF00}},
        {0xFFFFFF, 0xFF01FF00, {0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE}},
        {0x000000, 0xFF01FF00, {0xFF000000, 0xFFFFFFFE, 0xFF000000}},
    };
    for (const Step& s : steps) {
        Call("draw_set_colour", {double(s.drawColour)});
        Call("d3d_model_draw", {double(own), 0, 0, 0, -1});
        Call("d3d_model_draw", {double(mixed), 0, 0, 0, -1});
        auto draws = Draws();
        ASSERT_EQ(draws.size(), 2u);
        for (const Vertex36& v : Vertices36(draws[0])) EXPECT_EQ(v.colour, s.wantOwn) << std::hex << v.colour;
        std::vector<Vertex36> v = Vertices36(draws[1]);
        ASSERT_EQ(v.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(v[size_t(i)].colour, s.wantMixed[i]) << std::hex << s.drawColour << " " << i;
    }
    // Four changes of draw colour have left the marker in place. The recorder can be read only
    // here, after the first draw has made it.
    EXPECT_EQ(Model_Recorder(own, 0)->colour, GraphicsRecorder::kOwnColoursOnly);
}

TEST_F(Recorder, model_slots_are_reused_lowest_first_and_bad_indices_are_ignored)
{
    int a = int(Call("d3d_model_create")), b = int(Call("d3d_model_create")), c = int(Call("d3d_model_create"));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    // Slot 1 is freed before slot 0, so getting 0 first shows that the lowest free slot wins, not
    // the one freed first.
    Call("d3d_model_destroy", {double(b)});
    Call("d3d_model_destroy", {double(a)});
    EXPECT_EQ(Call("d3d_model_create"), 0.0);
    EXPECT_EQ(Call("d3d_model_create"), 1.0);
    // With three models alive, 3 is the first index past the end; 1e12 does not fit a 32-bit
    // integer, and NaN compares false with any bound.
    for (double bad : {-1.0, 3.0, 1e12, std::nan("")}) {
        Call("d3d_model_vertex", {bad, 1, 2, 3});
        Call("d3d_model_draw", {bad, 0, 0, 0, -1});
        Call("d3d_model_clear", {bad});
        Call("d3d_model_destroy", {bad});
    }
    // A zero sum shows that no bad index was turned into a neighbouring model's.
    EXPECT_EQ(Model_CommandCount(0) + Model_CommandCount(1) + Model_CommandCount(2), 0);
    EXPECT_TRUE(Draws().empty());
    // Indices round to the nearest: 1.6 is model 2.
    Call("d3d_model_vertex", {1.6, 1, 2, 3});
    EXPECT_EQ(Model_CommandCount(2), 1);
}

// The recorded vertices stay in memory when the device goes, and only the buffer is dropped. The
// next draw can then fill a new buffer without replaying the commands into a new recorder.
TEST_F(Recorder, a_model_outlives_its_device_and_makes_its_buffers_again)
{
    int m = int(Call("d3d_model_create"));
    Call("d3d_model_primitive_begin", {double(m), 4});
    for (int i = 0; i < 3; ++i) Call("d3d_model_vertex", {double(m), double(i), 0, 0});
    Call("d3d_model_primitive_end", {double(m)});
    Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
    ASSERT_EQ(Draws().size(), 1u);
    End_Frame(false);
    GR_Shutdown();
    EXPECT_EQ(Model_Recorder(m, 0)->triangles.buffer, nullptr) << "released with the device";
    // The fixture's pointer must follow the new device, because the log checks below read through
    // it.
    device = new gfx::NullDevice();
    ASSERT_TRUE(GR_D3D_InitWithDevice(device, 640, 480, 0));
    ASSERT_TRUE(Start_Frame());
    device->captureVertices = true;
    // Flushing and clearing here keeps buffers made while the device and frame were starting out
    // of the count below.
    GraphicsFlush();
    device->ClearLog();
    Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
    // Only the triangle list holds vertices, so a single buffer is made; the empty line and point
    // lists get none.
    EXPECT_EQ(device->Count("CreateVertexBuffer"), 1);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexCount, 3u);
}

}  // namespace
