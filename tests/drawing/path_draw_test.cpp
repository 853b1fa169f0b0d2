// draw_path and mp_grid_draw as the batch receives them: a line strip every 4 pixels of path
// length, the builder's vertex limit, and one filled rectangle per grid cell in red or green.
#include "drawing_fixture.h"
#include "world/mp_grid.h"
#include "world/path.h"

namespace {

// Checks path and grid drawing through the vertices that reach the null device. Each test builds
// its path or grid, calls the built-in by name, and decodes the records that Draws returns. Paths
// and grids live in global stores, so TearDown empties both before the base fixture shuts the
// graphics down.
struct PathDraw : NullDraw {
    void TearDown() override
    {
        Path_FreeAll();
        MPGrid_FreeAll();
        NullDraw::TearDown();
    }
    static int Straight(std::vector<std::pair<float, float>> points)
    {
        int index = Path_Add();
        CPath* path = Path_Get(index);
        // Left open so that the length is just the sum of the given legs; closing the 80-pixel
        // path below would add a diagonal of about 56.6 back to its start.
        path->SetClosed(false);
        for (auto [x, y] : points) path->AddPoint(x, y, 100);
        return index;
    }
};

TEST_F(PathDraw, a_path_is_a_line_strip_with_a_vertex_every_four_pixels)
{
    int path = Straight({{10, 20}, {50, 20}, {50, 60}});  // 80 long: 20 pieces, 21 vertices
    Call("draw_path", {double(path), 0, 0, 1});
    auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].type, gfx::PT_LINESTRIP);
    auto v = Vertices24(d[0]);
    ASSERT_EQ(v.size(), 21u);
    EXPECT_EQ(v[0].x, 10);
    EXPECT_EQ(v[0].y, 20);
    // Ten pieces of 4 pixels are 40, exactly the first leg, so vertex 10 falls on the corner.
    EXPECT_EQ(v[10].x, 50);
    EXPECT_EQ(v[10].y, 20);
    EXPECT_EQ(v[20].y, 60);
    // Relative: the start moves to (x, y). Absolute: x and y are not used.
    Call("draw_path", {double(path), 100, 100, 0});
    auto moved = Vertices24(Draws().back());
    // The start moves from (10, 20) to (100, 100), a shift of (90, 80), which takes the end from
    // (50, 60) to (140, 140).
    EXPECT_EQ(moved[0].x, 100);
    EXPECT_EQ(moved[20].x, 140);
    EXPECT_EQ(moved[20].y, 140);
    Call("draw_path", {double(path), 100, 100, 1});
    auto absolute = Vertices24(Draws().back());
    EXPECT_EQ(absolute[20].x, 50);
    EXPECT_EQ(absolute[20].y, 60);
    EXPECT_TRUE(errors.empty());
}

TEST_F(PathDraw, short_missing_and_huge_paths)
{
    int tiny = Straight({{0, 0}, {2, 0}});
    Call("draw_path", {double(tiny), 0, 0, 1});
    EXPECT_TRUE(Draws().empty()) << "2 pixels long: nothing drawn";
    Call("draw_path", {99, 0, 0, 1});
    // The whole list is compared, so this also proves that the tiny path raised no error.
    EXPECT_EQ(errors, std::vector<std::string>{"Trying to drawn non-existing path."});
    // At one vertex per 4 pixels this length would ask for about 250 million vertices.
    int huge = Straight({{0, 0}, {1e9f, 0}});
    Call("draw_path", {double(huge), 0, 0, 1});
    auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(Vertices24(d[0]).size(), size_t(DrawState::kMaxPrimitiveVertices)) << "stops at the builder's limit";
}

TEST_F(PathDraw, grid_cells_are_filled_red_when_forbidden_and_green_when_free)
{
    int id = int(Call("mp_grid_create", {10, 20, 2, 1, 8, 8}));
    Call("mp_grid_add_cell", {double(id), 1, 0});
    Call("mp_grid_draw", {double(id)});
    auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    auto free = Vertices24(d[0]), forbidden = Vertices24(d[1]);
    EXPECT_EQ(free[0].colour, 0xFF008000u);
    EXPECT_EQ(forbidden[0].colour, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(free[0].x, 10);
    // Cells are 8 wide from x = 10, so cell (1, 0) starts at 18.
    EXPECT_FLOAT_EQ(forbidden[0].x, 18);
}

}  // namespace
