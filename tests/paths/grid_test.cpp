// Motion-planning grids: routes against an independent breadth-first search in Python on random
// grids, the documented routes, rectangles and instances marking cells, the grid table and the
// copy into a ds_grid.
#include <gtest/gtest.h>
#include "support/builtin_call.h"
#include <random>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/ds_grid.h"
#include "core/ds_tables.h"
#include "support/python_oracle.h"
#include "script/errors.h"
#include "world/mp_grid.h"
#include "world/path.h"

namespace {

// Tests motion-planning grids both directly through CGrid and through the script functions called
// by name. The fixture registers the builtins when the table is empty and traps script errors into
// a list, so a test can check which messages were raised, or that none were. Routes are read back
// as plain point lists and compared with fixed answers or with distances worked out by a Python
// script. Grids, paths and ds structures are all freed after each test, which lets tests rely on
// ids starting from 0.
struct Grids : ::testing::Test {
    // Static because the trap is a lambda without captures passed as a plain callback; it has no
    // fixture object to reach. SetUp empties it, since it outlives a single test.
    static inline std::vector<std::string> errors;
    void SetUp() override
    {
        if (Function_Count() == 0) Builtins_RegisterAll();
        errors.clear();
        Error_SetTrap([](const char* text) { errors.emplace_back(text); });
    }
    void TearDown() override
    {
        // The trap comes off before the tables are freed, so nothing raised during cleanup lands
        // in the list.
        Error_SetTrap(nullptr);
        MPGrid_FreeAll();
        Path_FreeAll();
        Ds_ResetAll();
    }
    // Script values travel as doubles, so tests cast returned ids to int and turn them back into
    // double when passing them on.
    static double Call(const char* name, std::vector<double> args)
    {
        return Builtin_CallReal(name, args);
    }
    static std::vector<std::pair<float, float>> Points(const CPath& path)
    {
        std::vector<std::pair<float, float>> out;
        for (int32_t i = 0; i < path.GetNumber(); ++i) out.push_back({path.GetPoint(i).x, path.GetPoint(i).y});
        return out;
    }
};

using Route = std::vector<std::pair<float, float>>;

// Runs in three stages: build random grids and search them here, hand the same grids to one Python
// script, then compare. In diagonal mode the route's length is only bounded, so its steps are also
// checked one by one.
TEST_F(Grids, routes_agree_with_an_independent_breadth_first_search)
{
    constexpr int CELL = 8;
    // A fixed seed and plain modulo, rather than a library distribution, keep the grids
    // repeatable.
    std::mt19937 rng(23);
    struct Trial {
        int columns, rows;
        std::vector<int> blocked;  // column-major, 1 = forbidden
        int sh, sv, gh, gv;
        bool found[2];
        std::vector<std::pair<int, int>> cells[2];  // the route as cells
    };
    std::vector<Trial> trials;
    std::string script = R"(from collections import deque
def bfs(cols, rows, blocked, s, g, diagonal):
    free = lambda h, v: 0 <= h < cols and 0 <= v < rows and not blocked[v + h * rows]
    dist = {s: 0}
    q = deque([s])
    while q:
        h, v = q.popleft()
        for dh, dv in [(-1, 0), (1, 0), (0, -1), (0, 1), (-1, -1), (-1, 1), (1, -1), (1, 1)]:
            if (dh and dv) and not (diagonal and free(h + dh, v) and free(h, v + dv)):
                continue
            n = (h + dh, v + dv)
            if free(*n) and n not in dist:
                dist[n] = dist[(h, v)] + 1
                q.append(n)
    return dist.get(g, -1)
trials = [
)";
    for (int t = 0; t < 60; ++t) {
        Trial trial;
        // Sizes run from 4 to 23 and are drawn separately, so most grids are not square and
        // swapped columns and rows would show.
        trial.columns = 4 + int(rng() % 20);
        trial.rows = 4 + int(rng() % 20);
        // About 30 in 100 cells are forbidden: enough to wall off some goals while leaving many
        // reachable.
        for (int i = 0; i < trial.columns * trial.rows; ++i) trial.blocked.push_back(rng() % 100 < 30);
        // Draws until it hits a free cell, so it would never return on a grid that is fully
        // blocked.
        auto freeCell = [&](int& h, int& v) {
            do {
                h = int(rng() % trial.columns);
                v = int(rng() % trial.rows);
            } while (trial.blocked[size_t(v + h * trial.rows)]);
        };
        freeCell(trial.sh, trial.sv);
        // The goal must differ from the start: a search within one cell yields two points, which
        // would count as 1 step against a distance of 0.
        do freeCell(trial.gh, trial.gv);
        while (trial.gh == trial.sh && trial.gv == trial.sv);
        // The origin is off zero and differs in x and y, so a forgotten or swapped offset shows.
        // With 8-pixel cells, cell (2, 1) starts at x = 16 + 2 * 8 = 32 and y = 32 + 1 * 8 = 40.
        int id = MPGrid_Create(16, 32, trial.columns, trial.rows, CELL, CELL);
        CGrid* grid = MPGrid_Get(id);
        for (int h = 0; h < trial.columns; ++h)
            for (int v = 0; v < trial.rows; ++v)
                if (trial.blocked[size_t(v + h * trial.rows)]) grid->AddCell(h, v);
        // Taken after the forbidden cells are marked and compared after both searches, so marks
        // left by the first cannot leak into the second unnoticed.
        const std::vector<int32_t> before = grid->Cells();
        for (int diagonal = 0; diagonal < 2; ++diagonal) {
            CPath path;
            // Start and goal anywhere inside their cells.
            trial.found[diagonal] = grid->FindPath(&path, 16 + trial.sh * CELL + int(rng() % CELL),
                                                   32 + trial.sv * CELL + int(rng() % CELL),
                                                   16 + trial.gh * CELL + int(rng() % CELL),
                                                   32 + trial.gv * CELL + int(rng() % CELL), diagonal);
            EXPECT_EQ(grid->Cells(), before) << "every cell reads 0 or -1 again after a search";
            // Undoes the cell-to-pixel mapping: x = 37 gives 21 / 8 = 2, column 2. Truncation is
            // enough because points on the grid are never left of or above its origin. A failed
            // search leaves the fresh path empty, and so the cell list too.
            for (const auto& [x, y] : Points(path))
                trial.cells[diagonal].push_back({int(x - 16) / CELL, int(y - 32) / CELL});
        }
        MPGrid_Destroy(id);
        // Writes one Python tuple per trial: columns, rows, blocked list, start, goal. The blocked
        // list keeps its column-major order, which the script indexes with the same v + h * rows.
        script += "(" + std::to_string(trial.columns) + "," + std::to_string(trial.rows) + ",[";
        for (int b : trial.blocked) script += std::to_string(b) + ",";
        script += "],(" + std::to_string(trial.sh) + "," + std::to_string(trial.sv) + "),(" + std::to_string(trial.gh) +
                  "," + std::to_string(trial.gv) + ")),\n";
        trials.push_back(trial);
    }
    script += R"(]
for cols, rows, blocked, s, g in trials:
    print(bfs(cols, rows, blocked, s, g, False), bfs(cols, rows, blocked, s, g, True))
)";
    std::vector<std::string> lines = Python_Run(script);
    // Must be fatal, as the loop below pairs output lines with trials by index.
    ASSERT_EQ(lines.size(), trials.size());
    int reachable = 0;
    for (size_t t = 0; t < trials.size(); ++t) {
        const Trial& trial = trials[t];
        std::vector<std::string> f = Fields(lines[t]);
        // The script prints the distance without diagonals first, then with them; -1 means no
        // route.
        int d4 = std::stoi(f[0]), d8 = std::stoi(f[1]);
        auto blocked = [&](int h, int v) { return trial.blocked[size_t(v + h * trial.rows)] != 0; };
        reachable += d4 >= 0;
        for (int diagonal = 0; diagonal < 2; ++diagonal) {
            // One distance decides both modes. A diagonal step needs both cells beside it free, so
            // it can be replaced by two straight steps, and diagonals never open up a goal that
            // straight steps cannot reach.
            EXPECT_EQ(trial.found[diagonal], d4 >= 0) << "trial " << t << " diagonal " << diagonal;
            if (!trial.found[diagonal]) continue;
            const auto& cells = trial.cells[diagonal];
            int steps = int(cells.size()) - 1;
            // Straight routes must be the shortest. Diagonal ones may be longer than the best but
            // not longer than the straight route: from (0, 0) to (2, 2) in an open room, between 2
            // and 4 steps.
            if (!diagonal) {
                EXPECT_EQ(steps, d4) << "trial " << t;
            } else {
                EXPECT_GE(steps, d8) << "trial " << t;
                EXPECT_LE(steps, d4) << "trial " << t;
            }
            EXPECT_EQ(cells.front(), std::make_pair(trial.sh, trial.sv));
            EXPECT_EQ(cells.back(), std::make_pair(trial.gh, trial.gv));
            // A right length alone could hide a jump or a walk through a wall, so each step must
            // move to a different, adjoining, free cell. The start needs no check here, since it
            // was drawn from the free cells.
            for (size_t k = 1; k < cells.size(); ++k) {
                int dh = cells[k].first - cells[k - 1].first, dv = cells[k].second - cells[k - 1].second;
                EXPECT_TRUE(std::abs(dh) <= 1 && std::abs(dv) <= 1 && (dh || dv)) << "trial " << t << " step " << k;
                EXPECT_FALSE(blocked(cells[k].first, cells[k].second)) << "trial " << t;
                if (!diagonal) {
                    EXPECT_TRUE(dh == 0 || dv == 0) << "trial " << t;
                }
                // For a step from (0, 0) to (1, 1), both (1, 0) and (0, 1) have to be free.
                if (dh && dv) {
                    EXPECT_FALSE(blocked(cells[k - 1].first + dh, cells[k - 1].second) ||
                                 blocked(cells[k - 1].first, cells[k - 1].second + dv))
                        << "trial " << t << ": a diagonal step cuts a forbidden corner";
                }
            }
        }
    }
    // Guards the random data itself: with too few reachable goals the route checks would hardly
    // run, and with all 60 reachable failure would go untested.
    EXPECT_GT(reachable, 10);
    EXPECT_LT(reachable, 60) << "some goals must be walled off for the test to mean anything";
}

TEST_F(Grids, documented_routes)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> forbidden;
        int xs, ys, xg, yg;
        bool diagonal, found;
        Route route;
    };
    // Cells are 32 pixels wide, so inner points fall on centres such as 16, 48 and 80. The
    // one-cell case shows that start and goal are kept as given, not moved to the centre. With (1,
    // 0) forbidden, the way from (0, 0) to (2, 0) dips through row 1 in four steps, as both
    // diagonals would touch that cell. A y of 320 is the first row past ten rows of 32.
    const Case cases[] = {
        {"straight down a column", {}, 16, 16, 16, 80, false, true, {{16, 16}, {16, 48}, {16, 80}}},
        {"down the column, then along the row", {}, 16, 16, 80, 80, false, true,
         {{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}}},
        {"diagonals cross the open room", {}, 16, 16, 80, 80, true, true, {{16, 16}, {48, 48}, {80, 80}}},
        {"no diagonal past the corner of a forbidden cell", {{1, 0}}, 16, 16, 80, 16, true, true,
         {{16, 16}, {16, 48}, {48, 48}, {80, 48}, {80, 16}}},
        {"one cell: start and goal", {}, 3, 4, 30, 31, true, true, {{3, 4}, {30, 31}}},
        {"forbidden goal", {{2, 2}}, 16, 16, 80, 80, true, false, {{1, 2}}},
        {"start left of the grid", {}, -1, 16, 80, 80, true, false, {{1, 2}}},
        {"goal below the grid", {}, 16, 16, 80, 320, true, false, {{1, 2}}},
        {"walled-off goal", {{1, 0}, {0, 1}, {1, 1}}, 80, 80, 16, 16, true, false, {{1, 2}}},
    };
    for (const Case& c : cases) {
        int id = MPGrid_Create(0, 0, 10, 10, 32, 32);
        for (const auto& [h, v] : c.forbidden) MPGrid_Get(id)->AddCell(h, v);
        CPath path;
        // A point already in the path tells the outcomes apart: success must replace it, and
        // failure must leave it, which is why the failing cases expect {1, 2}.
        path.AddPoint(1, 2, 100);
        EXPECT_EQ(MPGrid_Get(id)->FindPath(&path, c.xs, c.ys, c.xg, c.yg, c.diagonal), c.found) << c.what;
        EXPECT_EQ(Points(path), c.route) << c.what;
        if (c.found) {
            EXPECT_EQ(path.GetKind(), 0);
            EXPECT_FALSE(path.GetClosed());
            EXPECT_EQ(path.GetPoint(0).speed, 100);
        }
        MPGrid_Destroy(id);
    }
}

TEST_F(Grids, rectangles_mark_the_cells_they_meet_clipped_to_the_grid)
{
    struct Case {
        const char* what;
        int x1, y1, x2, y2;
        std::vector<std::pair<int, int>> cells;  // the forbidden cells afterwards
    };
    // Both corners count, so -5 to 40 reaches column 40 / 32 = 1 and is cut off at column 0. The
    // wholly left case matters because -10 / 32 truncates to 0 in C++: dividing without checking
    // the bounds first would mark column 0.
    const Case cases[] = {
        {"from left of the grid into column 1", -5, 0, 40, 10, {{0, 0}, {1, 0}}},
        {"corners given in any order", 40, 10, -5, 0, {{0, 0}, {1, 0}}},
        {"wholly left of the grid: no cell", -40, 0, -10, 10, {}},
        {"past the right and bottom edges", 90, 90, 500, 500, {{2, 2}}},
        {"one pixel", 32, 64, 32, 64, {{1, 2}}},
    };
    for (const Case& c : cases) {
        int id = MPGrid_Create(0, 0, 3, 3, 32, 32);
        CGrid* grid = MPGrid_Get(id);
        grid->AddRectangle(c.x1, c.y1, c.x2, c.y2);
        std::vector<std::pair<int, int>> marked;
        for (int h = 0; h < 3; ++h)
            for (int v = 0; v < 3; ++v)
                if (grid->GetCell(h, v) == -1) marked.push_back({h, v});
        EXPECT_EQ(marked, c.cells) << c.what;
        // Fills the whole grid, whose last pixel is 3 * 32 - 1 = 95, then clears the same
        // rectangle. As many cells must turn free as were marked before, so adding and clearing
        // have to agree on clipping.
        grid->AddRectangle(0, 0, 95, 95);
        grid->ClearRectangle(c.x1, c.y1, c.x2, c.y2);
        int cleared = 0;
        for (int h = 0; h < 3; ++h)
            for (int v = 0; v < 3; ++v) cleared += grid->GetCell(h, v) == 0;
        EXPECT_EQ(cleared, int(c.cells.size())) << c.what;
        MPGrid_Destroy(id);
    }
}

TEST_F(Grids, the_table_reuses_slots_and_refuses_impossible_grids)
{
    EXPECT_EQ(Call("mp_grid_create", {0, 0, 4, 4, 16, 16}), 0);
    EXPECT_EQ(Call("mp_grid_create", {0, 0, 4, 4, 16, 16}), 1);
    Call("mp_grid_add_cell", {0, 1, 2});
    EXPECT_EQ(Call("mp_grid_get_cell", {0, 1, 2}), -1);
    // Reads outside the grid give -1, the same value as a forbidden cell, so a caller cannot tell
    // the two apart.
    EXPECT_EQ(Call("mp_grid_get_cell", {0, 4, 0}), -1) << "outside the grid";
    Call("mp_grid_clear_cell", {0, 1, 2});
    EXPECT_EQ(Call("mp_grid_get_cell", {0, 1, 2}), 0);
    Call("mp_grid_add_rectangle", {0, 0, 0, 63, 63});
    // Pixel 20 lies in cell 20 / 16 = 1, so columns and rows 0 and 1 are freed while column 2
    // stays forbidden.
    Call("mp_grid_clear_rectangle", {0, 0, 0, 20, 20});
    EXPECT_EQ(Call("mp_grid_get_cell", {0, 1, 1}), 0);
    EXPECT_EQ(Call("mp_grid_get_cell", {0, 2, 1}), -1);
    Call("mp_grid_clear_all", {0});
    EXPECT_EQ(Call("mp_grid_get_cell", {0, 3, 3}), 0);
    Call("mp_grid_destroy", {0});
    EXPECT_EQ(Call("mp_grid_get_cell", {0, 1, 1}), -1) << "a destroyed grid";
    // Calls on a destroyed id, and on 7, which was never handed out, must pass without an error.
    Call("mp_grid_add_cell", {0, 1, 1});
    Call("mp_grid_draw", {0});
    Call("mp_grid_destroy", {7});
    EXPECT_EQ(Call("mp_grid_create", {0, 0, 2, 2, 8, 8}), 0) << "the lowest free slot again";
    EXPECT_TRUE(errors.empty()) << "a bad grid id is silent";

    // Zero or negative cell sizes and counts come first, then sizes that are too large. 65536 x
    // 8193 is 536936448 cells, which fits in 32 bits, but at four bytes a cell the byte count does
    // not fit a signed 32-bit integer. The last product would wrap to 1 in 32 bits and look like a
    // tiny grid.
    const std::vector<std::vector<double>> refused = {
        {0, 0, 4, 4, 0, 16}, {0, 0, 4, 4, 16, -1}, {0, 0, 0, 4, 16, 16}, {0, 0, 4, -4, 16, 16},
        {0, 0, 65536, 8193, 1, 1}, {0, 0, 2147483647, 2147483647, 1, 1}};
    for (const auto& args : refused) {
        // Cleared per case so that each refusal has to raise exactly one error of its own.
        errors.clear();
        EXPECT_EQ(Call("mp_grid_create", args), -1) << args[2] << "x" << args[3] << " cells of " << args[4];
        EXPECT_EQ(errors.size(), 1u);
    }
}

TEST_F(Grids, cells_copy_into_a_ds_grid_of_the_same_size)
{
    int id = int(Call("mp_grid_create", {0, 0, 3, 2, 10, 10}));
    Call("mp_grid_add_cell", {double(id), 2, 1});
    int same = int(Call("ds_grid_create", {3, 2}));
    // Holds six cells like the source but with the sides swapped, so comparing totals alone would
    // let it through.
    int other = int(Call("ds_grid_create", {2, 3}));
    // The 7 must turn into 0, which proves that free cells are copied too and not just the
    // forbidden ones.
    Call("ds_grid_set", {double(same), 0, 0, 7});
    Call("mp_grid_to_ds_grid", {double(id), double(same)});
    EXPECT_EQ(Call("ds_grid_get", {double(same), 2, 1}), -1);
    EXPECT_EQ(Call("ds_grid_get", {double(same), 0, 0}), 0);
    EXPECT_TRUE(errors.empty());
    Call("ds_grid_set", {double(other), 0, 0, 7});
    Call("mp_grid_to_ds_grid", {double(id), double(other)});
    EXPECT_EQ(Call("ds_grid_get", {double(other), 0, 0}), 7) << "nothing copied";
    // A missing argument, an unknown ds_grid and an unknown source grid all end in the same
    // message. The list below also fixes the order, with the size mismatch first.
    Call("mp_grid_to_ds_grid", {double(id)});
    Call("mp_grid_to_ds_grid", {double(id), 99});
    Call("mp_grid_to_ds_grid", {99, double(same)});
    EXPECT_EQ(errors, (std::vector<std::string>{"Error, grid sizes do not match (mp_grid_to_ds_grid) ",
                                                "Invalid source or destination grid",
                                                "Invalid source or destination grid",
                                                "Invalid source or destination grid"}));
}

TEST_F(Grids, grid_path_checks_its_path_first)
{
    int id = int(Call("mp_grid_create", {0, 0, 4, 4, 16, 16}));
    // The grid is valid and path 5 does not exist, so the error can come from the path alone.
    EXPECT_EQ(Call("mp_grid_path", {double(id), 5, 8, 8, 40, 40, 1}), 0);
    EXPECT_EQ(errors, std::vector<std::string>{"Trying to assign to a non-existing path."});
    errors.clear();
    int path = Path_Add();
    EXPECT_EQ(Call("mp_grid_path", {double(id), double(path), 8, 8, 40, 40, 1}), 1);
    // With 16-pixel cells, 8 lies in cell 0 and 40 in cell 2, so two diagonal steps give three
    // points.
    EXPECT_EQ(Path_Get(path)->GetNumber(), 3);
    EXPECT_EQ(Call("mp_grid_path", {9, double(path), 8, 8, 40, 40, 1}), 0) << "a bad grid is silent";
    EXPECT_TRUE(errors.empty());
}

}  // namespace
