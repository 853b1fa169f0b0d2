// ds_grid: cells, regions, disks, grid regions, searches, sorting, resizing and its guards.
#include "core/ds_grid.h"
#include "ds/ds_fixture.h"

// Builds grids through the built-ins and reads them back as one line of text, so a test can state
// a whole grid before and after a call. Grids are passed by index as doubles, the way a script
// holds them, and turned into an object only where the test needs its size or cells. Cells that
// Make is not given stay 0.
struct DsGridTest : DsTest {
    // A new grid filled row by row from the values given.
    double Make(int w, int h, std::vector<RValue> cells = {})
    {
        double g = call.Real("ds_grid_create", {Num(w), Num(h)});
        // Value i goes to column i % w and row i / w: with w = 3, value 5 lands in cell (2, 1).
        for (size_t i = 0; i < cells.size(); ++i)
            call.Call("ds_grid_set", {Num(g), Num(double(i % w)), Num(double(i / w)), cells[i]});
        return g;
    }
    // All cells row by row, "a b|c d".
    std::string Rows(double g)
    {
        // The size is asked of the grid itself, so the text also shows a shape changed by a resize
        // or a copy. The index must belong to an existing grid.
        CDS_Grid* grid = Ds_Grids().Get(int64_t(g));
        std::string out;
        for (int y = 0; y < grid->Height(); ++y) {
            if (y) out += "|";
            for (int x = 0; x < grid->Width(); ++x) out += (x ? " " : "") + S("ds_grid_get", {Num(g), Num(x), Num(y)});
        }
        return out;
    }
};

TEST_F(DsGridTest, cells_and_the_bounds_message)
{
    double g = Make(3, 2, {Num(0), Num(1), Num(2), Num(3), Num(4), Num(5)});
    // Cells are stored row by row, at y * width + x: 1 * 3 + 2 = 5.
    EXPECT_EQ(Ds_Grids().Get(0)->Cells()[5].real, 5) << "cell (2, 1) is element 5";
    call.Call("ds_grid_set", {Num(g), Num(3), Num(0), Num(9)});
    // The whole captured text is compared, so this check comes before the other accesses outside
    // the grid.
    EXPECT_EQ(messages, "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n");
    EXPECT_EQ(S("ds_grid_get", {Num(g), Num(-1), Num(0)}), "undefined");
    EXPECT_EQ(S("ds_grid_set_pre", {Num(g), Num(0), Num(5), Num(1)}), "undefined");
    // The pre form returns the new value and the post form the one it replaced, which is why both
    // calls give 7 while the cell ends as 8.
    EXPECT_EQ(S("ds_grid_set_pre", {Num(g), Num(0), Num(0), Num(7)}), "7");
    EXPECT_EQ(S("ds_grid_set_post", {Num(g), Num(0), Num(0), Num(8)}), "7");
    EXPECT_EQ(Rows(g), "8 1 2|3 4 5");
    // A position outside the grid is a console message and not an error, unlike the missing grid
    // that follows.
    EXPECT_EQ(Errors(), 0);
    EXPECT_EQ(S("ds_grid_width", {Num(7)}), "0");
    EXPECT_EQ(LastError(), DS_MISSING_TEXT);
}

// A real added to a string replaces it, two strings are joined, two reals are summed, and
// multiplying a string by a real leaves it alone.
TEST_F(DsGridTest, add_and_multiply_by_kind)
{
    double g = Make(4, 1, {Str("a"), Str("a"), Num(3), Str("s")});
    call.Call("ds_grid_add", {Num(g), Num(0), Num(0), Num(2)});
    call.Call("ds_grid_add", {Num(g), Num(1), Num(0), Str("b")});
    call.Call("ds_grid_add", {Num(g), Num(2), Num(0), Num(4)});
    call.Call("ds_grid_multiply", {Num(g), Num(3), Num(0), Num(4)});
    EXPECT_EQ(Rows(g), "2 ab 7 s");
    call.Call("ds_grid_multiply", {Num(g), Num(2), Num(0), Num(2)});
    EXPECT_EQ(Rows(g), "2 ab 14 s");
    std::string longText(3000, 'x');
    call.Call("ds_grid_add", {Num(g), Num(1), Num(0), Str(longText.c_str())});
    EXPECT_EQ(S("ds_grid_get", {Num(g), Num(1), Num(0)}).size(), 3002u) << "joined texts are not cut";
}

TEST_F(DsGridTest, regions_clip_and_take_corners_in_any_order)
{
    double g = Make(3, 2);
    // The corners (2, 1) and (1, 0) are put in order first, giving columns 1 to 2 and rows 0 to 1.
    call.Call("ds_grid_set_region", {Num(g), Num(2), Num(1), Num(1), Num(0), Num(5)});
    EXPECT_EQ(Rows(g), "0 5 5|0 5 5");
    call.Call("ds_grid_add_region", {Num(g), Num(-5), Num(-5), Num(10), Num(10), Num(1)});
    EXPECT_EQ(Rows(g), "1 6 6|1 6 6");
    call.Call("ds_grid_multiply_region", {Num(g), Num(0), Num(0), Num(0), Num(1), Num(3)});
    EXPECT_EQ(Rows(g), "3 6 6|3 6 6");
    // Two cells of 3 and four of 6 make 30, and 30 over 6 cells is 5.
    EXPECT_EQ(call.Real("ds_grid_get_sum", {Num(g), Num(0), Num(0), Num(2), Num(1)}), 30);
    EXPECT_EQ(call.Real("ds_grid_get_mean", {Num(g), Num(0), Num(0), Num(2), Num(1)}), 5);
    // A region wholly outside covers no cell, and its sum is 0.
    EXPECT_EQ(call.Real("ds_grid_get_sum", {Num(g), Num(5), Num(5), Num(9), Num(9)}), 0);
}

TEST_F(DsGridTest, disks_include_their_boundary)
{
    double g = Make(3, 3);
    // A cell belongs to the disk when its distance from the centre is at most the radius: the four
    // neighbours at distance 1 do, the corners at about 1.41 do not.
    call.Call("ds_grid_set_disk", {Num(g), Num(1), Num(1), Num(1), Num(1)});
    EXPECT_EQ(Rows(g), "0 1 0|1 1 1|0 1 0");
    // Radius 0 still covers the centre cell.
    call.Call("ds_grid_add_disk", {Num(g), Num(1), Num(1), Num(0), Num(5)});
    EXPECT_EQ(Rows(g), "0 1 0|1 6 1|0 1 0");
    EXPECT_EQ(call.Real("ds_grid_get_disk_sum", {Num(g), Num(1), Num(1), Num(1)}), 10);
    EXPECT_EQ(call.Real("ds_grid_get_disk_mean", {Num(g), Num(1), Num(1), Num(1)}), 2);
    EXPECT_EQ(S("ds_grid_get_disk_max", {Num(g), Num(1), Num(1), Num(1)}), "6");
    EXPECT_EQ(S("ds_grid_get_disk_min", {Num(g), Num(0), Num(0), Num(0.5)}), "0");
    EXPECT_EQ(call.Real("ds_grid_value_disk_exists", {Num(g), Num(1), Num(1), Num(1), Num(6)}), 1);
    // Both (1, 0) and (0, 1) hold 1 within this disk. The expected answer (0, 1) means that column
    // 0 is searched before column 1.
    EXPECT_EQ(call.Real("ds_grid_value_disk_x", {Num(g), Num(0), Num(0), Num(1), Num(1)}), 0);
    EXPECT_EQ(call.Real("ds_grid_value_disk_y", {Num(g), Num(0), Num(0), Num(1), Num(1)}), 1);
    EXPECT_EQ(call.Real("ds_grid_value_disk_x", {Num(g), Num(1), Num(1), Num(1), Num(42)}), -1);
    // A radius of 1e300 fits no integer type and its square overflows a double, yet the disk must
    // cover just the grid. Multiplying by 0 clears it, so a 9 written by either NaN disk would
    // show.
    call.Call("ds_grid_multiply_disk", {Num(g), Num(1), Num(1), Num(1e300), Num(0)});
    Ds_Grids().Get(int64_t(g))->DiskOp(DS_GRID_SET, std::nan(""), 1, 1, Value_Real(9));
    Ds_Grids().Get(int64_t(g))->DiskOp(DS_GRID_SET, 1, 1, std::nan(""), Value_Real(9));
    EXPECT_EQ(Rows(g), "0 0 0|0 0 0|0 0 0") << "huge disks clip; NaN disks cover nothing";
}

TEST_F(DsGridTest, sum_mean_skip_strings_and_max_follows_the_first_kind)
{
    double g = Make(3, 1, {Num(1), Num(3), Str("x")});
    EXPECT_EQ(call.Real("ds_grid_get_sum", {Num(g), Num(0), Num(0), Num(2), Num(0)}), 4);
    // The string counts neither in the sum nor in the divisor: 4 over 2 cells, not over 3.
    EXPECT_EQ(call.Real("ds_grid_get_mean", {Num(g), Num(0), Num(0), Num(2), Num(0)}), 2);
    // The first cell decides the kind that is compared, so here the reals are passed over, and in
    // the next grid the string is.
    double a = Make(3, 1, {Str("a"), Num(5), Num(9)});
    EXPECT_EQ(S("ds_grid_get_max", {Num(a), Num(0), Num(0), Num(2), Num(0)}), "a");
    double b = Make(3, 1, {Num(5), Num(9), Str("a")});
    EXPECT_EQ(S("ds_grid_get_max", {Num(b), Num(0), Num(0), Num(2), Num(0)}), "9");
    EXPECT_EQ(S("ds_grid_get_min", {Num(b), Num(0), Num(0), Num(2), Num(0)}), "5");
    EXPECT_EQ(S("ds_grid_get_max", {Num(b), Num(7), Num(7), Num(8), Num(8)}), "undefined");
    EXPECT_EQ(call.Real("ds_grid_value_exists", {Num(b), Num(0), Num(0), Num(2), Num(0), Str("a")}), 1);
    // The search accepts a real that differs only slightly, so 9.000000001 finds the 9 in column
    // 1.
    EXPECT_EQ(call.Real("ds_grid_value_x", {Num(b), Num(0), Num(0), Num(2), Num(0), Num(9.000000001)}), 1);
    EXPECT_EQ(call.Real("ds_grid_value_y", {Num(b), Num(0), Num(0), Num(2), Num(0), Num(4)}), -1);
}

TEST_F(DsGridTest, grid_region_reads_every_source_cell_first)
{
    double g = Make(3, 1, {Num(1), Num(2), Num(3)});
    // Columns 0 to 1 go to columns 1 to 2. Copying in place from the left would overwrite the 2
    // before it is read and give "1 1 1".
    call.Call("ds_grid_set_grid_region", {Num(g), Num(g), Num(0), Num(0), Num(1), Num(0), Num(1), Num(0)});
    EXPECT_EQ(Rows(g), "1 1 2");
    double h = Make(3, 1, {Num(1), Num(2), Num(3)});
    // The opposite shift, where copying in place from the right would give "3 3 3". No single
    // direction works for both.
    call.Call("ds_grid_set_grid_region", {Num(h), Num(h), Num(1), Num(0), Num(2), Num(0), Num(0), Num(0)});
    EXPECT_EQ(Rows(h), "2 3 3");
    // A 3x3 source shifted diagonally onto itself.
    double d = Make(3, 3, {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Num(8), Num(9)});
    // The part pushed past the right and bottom edges is dropped, so only the block 1 2, 4 5
    // arrives, at (1, 1).
    call.Call("ds_grid_set_grid_region", {Num(d), Num(d), Num(0), Num(0), Num(2), Num(2), Num(1), Num(1)});
    EXPECT_EQ(Rows(d), "1 2 3|4 1 2|7 4 5");
    // Negative positions move the source start; both grids clip.
    double s = Make(2, 2, {Num(1), Num(2), Num(3), Num(4)});
    double t = Make(3, 3);
    // Source column 0 would land in column -1 and source row 1 in row 3, so both are clipped. Only
    // source cell (1, 0), a 2, reaches the target, at (0, 2).
    call.Call("ds_grid_add_grid_region", {Num(t), Num(s), Num(0), Num(0), Num(1), Num(1), Num(-1), Num(2)});
    EXPECT_EQ(Rows(t), "0 0 0|0 0 0|2 0 0");
    call.Call("ds_grid_multiply_grid_region", {Num(t), Num(s), Num(-9), Num(-9), Num(9), Num(9), Num(0), Num(2)});
    EXPECT_EQ(Rows(t), "0 0 0|0 0 0|2 0 0");
    call.Call("ds_grid_set_grid_region", {Num(t), Num(99), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0)});
    EXPECT_EQ(LastError(), DS_MISSING_TEXT);
}

TEST_F(DsGridTest, sort_orders_rows_with_non_reals_first)
{
    double g = Make(2, 4, {Num(3), Str("r0"), Str("b"), Str("r1"), Num(1), Str("r2"), Str("a"), Str("r3")});
    // Each row moves as a whole, as the marks r0 to r3 show. Strings come before reals here, the
    // reverse of an ascending ds_list sort.
    call.Call("ds_grid_sort", {Num(g), Num(0), Num(1)});
    EXPECT_EQ(Rows(g), "a r3|b r1|1 r2|3 r0");
    call.Call("ds_grid_sort", {Num(g), Num(0), Num(0)});
    EXPECT_EQ(Rows(g), "3 r0|1 r2|b r1|a r3");
    // A column that does not exist leaves the order as it is.
    call.Call("ds_grid_sort", {Num(g), Num(5), Num(1)});
    EXPECT_EQ(Rows(g), "3 r0|1 r2|b r1|a r3");
}

TEST_F(DsGridTest, sort_survives_values_without_an_order)
{
    // NaN, undefined and equal keys mixed: the order handed to the sort is still a total one.
    double g = Make(1, 200);
    // Over 200 rows the remainders 0, 1 and 2 occur 67, 67 and 66 times, which gives the 67
    // undefined rows counted below.
    for (int y = 0; y < 200; ++y) {
        RValue v = y % 3 == 0 ? Num(std::nan("")) : y % 3 == 1 ? Undef() : Num(y % 7);
        call.Call("ds_grid_set", {Num(g), Num(0), Num(y), v});
    }
    call.Call("ds_grid_sort", {Num(g), Num(0), Num(1)});
    CDS_Grid* grid = Ds_Grids().Get(int64_t(g));
    int undefinedRows = 0;
    for (int y = 0; y < 200; ++y) undefinedRows += Value_Kind(grid->Cell(0, y)) == VALUE_UNDEFINED;
    EXPECT_EQ(undefinedRows, 67);
    // Undefined sorts to the front and NaN to the very end.
    EXPECT_EQ(Value_Kind(grid->Cell(0, 0)), VALUE_UNDEFINED);
    EXPECT_TRUE(std::isnan(grid->Cell(0, 199).real));
}

TEST_F(DsGridTest, resize_keeps_the_common_cells)
{
    double g = Make(3, 3, {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Num(8), Num(9)});
    // The new width moves cells in storage: the 4 at (0, 1) was element 3 and becomes element 2,
    // so cells must be carried over by position. The new row is filled with 0.
    call.Call("ds_grid_resize", {Num(g), Num(2), Num(4)});
    EXPECT_EQ(Rows(g), "1 2|4 5|7 8|0 0");
    call.Call("ds_grid_clear", {Num(g), Str("z")});
    EXPECT_EQ(Rows(g), "z z|z z|z z|z z");
    double c = Make(1, 1);
    // The copy takes the source's size too, so the 1x1 grid becomes 2x4.
    call.Call("ds_grid_copy", {Num(c), Num(g)});
    EXPECT_EQ(Rows(c), "z z|z z|z z|z z");
    // With equal cells the result does not depend on the random order; only size and contents are
    // checked.
    call.Call("ds_grid_shuffle", {Num(c)});
    EXPECT_EQ(Rows(c), "z z|z z|z z|z z");
}

TEST_F(DsGridTest, resize_to_nothing_is_refused)
{
    double g = Make(2, 2);
    call.Call("ds_grid_resize", {Num(g), Num(-1), Num(3)});
    EXPECT_EQ(LastError(), "Error: Can not resize a grid with a dimension of <=0\n");
    EXPECT_EQ(Ds_Grids().Get(int64_t(g))->Width(), 2);
}

TEST_F(DsGridTest, sizes_are_checked_in_64_bits)
{
    EXPECT_EQ(call.Real("ds_grid_create", {Num(65536), Num(65536)}), -1) << "2^32 cells would wrap a 32-bit count";
    EXPECT_FALSE(LastError().empty());
    // This grid gets index 0, so the refused create above used up no index.
    EXPECT_EQ(call.Real("ds_grid_create", {Num(-3), Num(4)}), 0) << "a negative size counts as 0";
    EXPECT_EQ(Ds_Grids().Get(0)->CellCount(), 0);
    double g = Make(2, 2);
    // The product is 10^10, which cut to 32 bits would be 1410065408, a positive count that a
    // check of the sign would let through.
    call.Call("ds_grid_resize", {Num(g), Num(100000), Num(100000)});
    EXPECT_EQ(Ds_Grids().Get(int64_t(g))->Width(), 2);
}

TEST_F(DsGridTest, unchecked_pair_never_reaches_outside)
{
    double g = Make(3, 2);
    // With the mode off, writes outside are dropped and reads give undefined as before, but
    // neither a bad position nor a missing grid is reported.
    DsGrid_SetReleaseMode(false);
    call.Call("ds_grid_set", {Num(g), Num(1), Num(1), Num(7)});
    EXPECT_EQ(S("ds_grid_get", {Num(g), Num(1), Num(1)}), "7");
    call.Call("ds_grid_set", {Num(g), Num(3), Num(5), Num(7)});
    call.Call("ds_grid_set", {Num(g), Num(-100), Num(0), Num(7)});
    call.Call("ds_grid_set", {Num(42), Num(0), Num(0), Num(7)});
    EXPECT_EQ(S("ds_grid_get", {Num(g), Num(0), Num(9)}), "undefined");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Errors(), 0);
    DsGrid_SetReleaseMode(true);
    // Writing to the same outside position again shows that the message depends on the mode alone.
    call.Call("ds_grid_set", {Num(g), Num(3), Num(5), Num(7)});
    EXPECT_FALSE(messages.empty());
}

TEST_F(DsGridTest, a_wide_grid_without_rows_costs_nothing)
{
    call.Call("ds_grid_create", {Num(1), Num(1)});
    call.Call("ds_grid_read", {Num(0), Str("59020000" "FFFFFF7F" "00000000")});
    EXPECT_EQ(call.Real("ds_grid_width", {Num(0)}), 2147483647.0);
    EXPECT_EQ(S("ds_grid_write", {Num(0)}), "59020000FFFFFF7F00000000");
    // The region and the disk below span billions of columns but no row, so they have to end
    // without stepping through the columns. An int counter running up to and including 2147483647
    // would never pass its end.
    EXPECT_EQ(call.Real("ds_grid_get_sum", {Num(0), Num(0), Num(0), Num(2147483647.0), Num(5)}), 0);
    EXPECT_EQ(call.Real("ds_grid_value_disk_exists", {Num(0), Num(1e9), Num(0), Num(1e9), Num(0)}), 0);
}
