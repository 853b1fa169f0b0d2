/*
 * Plans routes over a room divided into equal cells and hands the grids out by integer id. One
 * cell array serves as both map and search scratch: 0 is free, -1 forbidden, and during a search a
 * positive number counts steps from the start cell, which holds 1. FindPath spreads these numbers
 * outward through the shared queue, BuildPath follows them back from the goal, and the positive
 * cells then return to 0. The MPGrid functions own the grids through a table of raw pointers.
 */
#include "world/mp_grid.h"
#include <algorithm>
#include <memory>
#include "core/ds_grid.h"
#include "core/ds_tables.h"
#include "graphics/draw.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/instance_collision.h"
#include "world/path.h"

namespace {

constexpr uint32_t COLOUR_FORBIDDEN = 255;     // red
constexpr uint32_t COLOUR_FREE = 0x8000;       // green
constexpr int64_t MAX_CELLS = int64_t{1} << 28;

// Owns its grids. A grid's position is its id, so a destroyed entry is nulled and not erased,
// which would shift the ids behind it.
std::vector<CGrid*> s_grids;

// The one search queue every grid shares: a ring of cell indices whose capacity doubles
// (from 4096) when a push would fill it.
class CellQueue {
public:
    void Clear() { m_head = m_tail = m_count = 0; }
    bool Empty() const { return m_count == 0; }
    void Push(int64_t cell)
    {
        // The ring's size is a power of two, so a mask does the wrapping. One slot stays unused:
        // 4096 slots hold 4095 cells, and the next push doubles the ring first.
        if (m_ring.empty() || ((m_tail + 1) & (m_ring.size() - 1)) == m_head) Grow();
        m_ring[m_tail] = cell;
        m_tail = (m_tail + 1) & (m_ring.size() - 1);
        ++m_count;
    }
    int64_t Pop()
    {
        if (m_count == 0) return -1;
        int64_t cell = m_ring[m_head];
        m_head = (m_head + 1) & (m_ring.size() - 1);
        --m_count;
        return cell;
    }

private:
    void Grow()
    {
        std::vector<int64_t> ring(m_ring.empty() ? 4096 : m_ring.size() * 2);
        // Copying in queue order from the head makes a run that wraps round the old end
        // contiguous, as the larger mask requires. An empty ring has a count of 0 and skips the
        // loop.
        for (size_t k = 0; k < m_count; ++k) ring[k] = m_ring[(m_head + k) & (m_ring.size() - 1)];
        m_ring.swap(ring);
        m_head = 0;
        m_tail = m_count;
    }
    std::vector<int64_t> m_ring;
    size_t m_head = 0, m_tail = 0, m_count = 0;
};
CellQueue s_queue;

// Rounds down where C++ division rounds toward zero; b must be positive. With b = 32, -1 gives -1
// and -33 gives -2, where plain division would give 0 and -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

CGrid::CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_columns(columns), m_rows(rows),
      m_cells(size_t(int64_t(columns) * rows), 0)
{
}

void CGrid::ClearAll() { std::fill(m_cells.begin(), m_cells.end(), 0); }

// Writes outside the grid are dropped, while GetCell reads such cells as -1, the same as
// forbidden.
void CGrid::SetCell(int32_t h, int32_t v, int32_t value)
{
    if (Inside(h, v)) m_cells[size_t(v + int64_t(h) * m_rows)] = value;
}

int32_t CGrid::GetCell(int32_t h, int32_t v) const
{
    return Inside(h, v) ? m_cells[size_t(v + int64_t(h) * m_rows)] : -1;
}

// A pixel range to the columns it meets, clipped to the grid. Floor division, so that a range
// wholly left of the grid meets no column.
CGrid::Span CGrid::ColumnSpan(int64_t x1, int64_t x2) const
{
    // The ends may come in either order and both count. With left 0, width 32 and 10 columns, 100
    // and 40 give columns 1 to 3, while -50 and -10 give -2 to -1, clipped to the empty span 0 to
    // -1.
    int64_t first = FloorDiv(std::min(x1, x2) - m_left, m_cellWidth);
    int64_t last = FloorDiv(std::max(x1, x2) - m_left, m_cellWidth);
    return {std::max<int64_t>(first, 0), std::min<int64_t>(last, m_columns - 1)};
}

CGrid::Span CGrid::RowSpan(int64_t y1, int64_t y2) const
{
    int64_t first = FloorDiv(std::min(y1, y2) - m_top, m_cellHeight);
    int64_t last = FloorDiv(std::max(y1, y2) - m_top, m_cellHeight);
    return {std::max<int64_t>(first, 0), std::min<int64_t>(last, m_rows - 1)};
}

// One pixel inside a cell is enough for the whole cell to take the value. The spans are already
// clipped, so the array is indexed without a further check.
void CGrid::FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    Span columns = ColumnSpan(x1, x2), rows = RowSpan(y1, y2);
    for (int64_t h = columns.first; h <= columns.last; ++h)
        for (int64_t v = rows.first; v <= rows.last; ++v) m_cells[size_t(v + h * m_rows)] = value;
}

// Turns cells forbidden and frees none, so instances can be added one after another. Without
// precise, the whole bounding box is blocked; with it, the box only picks the cells to test for
// collision.
void CGrid::AddInstance(CInstance* instance, bool precise)
{
    if (!instance) return;
    // The spans below are read from the box fields, so these are brought up to date first.
    Instance_UpdateBoundingBox(instance);
    Span columns = ColumnSpan(instance->bboxLeft, instance->bboxRight);
    Span rows = RowSpan(instance->bboxTop, instance->bboxBottom);
    for (int64_t h = columns.first; h <= columns.last; ++h) {
        for (int64_t v = rows.first; v <= rows.last; ++v) {
            int32_t& cell = m_cells[size_t(v + h * m_rows)];
            if (!precise) {
                cell = -1;
                continue;
            }
            if (cell == -1) continue;
            float x1 = float(m_left + h * m_cellWidth), y1 = float(m_top + v * m_cellHeight);
            // The rectangle ends on the cell's last pixel, so neighbours do not overlap: with left
            // 0 and width 32, column 2 covers 64 to 95.
            float x2 = float(m_left + (h + 1) * m_cellWidth - 1), y2 = float(m_top + (v + 1) * m_cellHeight - 1);
            if (Instance_CollisionRectangle(instance, x1, y1, x2, y2, true)) cell = -1;
        }
    }
}

int64_t CGrid::CellAt(int64_t x, int64_t y) const
{
    if (x < m_left || x >= m_left + int64_t(m_cellWidth) * m_columns) return -1;
    if (y < m_top || y >= m_top + int64_t(m_cellHeight) * m_rows) return -1;
    // The checks above leave both differences non-negative, so plain division rounds correctly.
    // With left and top 0, 32-pixel cells and 10 rows, point (70, 40) is column 2, row 1, index
    // 21.
    return (y - m_top) / m_cellHeight + (x - m_left) / m_cellWidth * m_rows;
}

// Needs the cells to hold no positive values on entry and leaves none behind. When both points
// share a cell the search succeeds at once, and the path is just the two points.
bool CGrid::FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal)
{
    if (!path) return false;
    int64_t start = CellAt(xstart, ystart), goal = CellAt(xgoal, ygoal);
    if (start < 0 || goal < 0 || m_cells[size_t(start)] < 0 || m_cells[size_t(goal)] < 0) return false;
    s_queue.Clear();
    // Must be non-zero, or the search could enter the start cell again.
    m_cells[size_t(start)] = 1;
    s_queue.Push(start);
    bool found = false;
    const int64_t rows = m_rows;
    // The cells the search marks lie in this box, which is all the reset afterwards sweeps: a
    // near goal on a big grid costs the few cells searched, not a pass over every cell.
    int64_t firstH = start / rows, lastH = firstH, firstV = start % rows, lastV = firstV;
    while (!s_queue.Empty()) {
        int64_t c = s_queue.Pop();
        if (c == goal) {
            found = true;
            break;
        }
        const int64_t h = c / rows, v = c % rows;
        const int32_t w = m_cells[size_t(c)] + 1;
        // Openness is judged before this expansion marks anything, so a diagonal never cuts
        // past a forbidden cell nor past one an earlier expansion reached.
        auto open = [&](int64_t dh, int64_t dv) {
            return Inside(h + dh, v + dv) && m_cells[size_t(v + dv + (h + dh) * rows)] == 0;
        };
        const bool left = open(-1, 0), right = open(1, 0), up = open(0, -1), down = open(0, 1);
        const bool downLeft = diagonal && down && left && open(-1, 1);
        const bool upLeft = diagonal && up && left && open(-1, -1);
        const bool downRight = diagonal && down && right && open(1, 1);
        const bool upRight = diagonal && up && right && open(1, -1);
        // Marking and queueing go together: a marked cell is no longer 0, so a later expansion
        // does not queue it again.
        auto mark = [&](bool isOpen, int64_t dh, int64_t dv) {
            if (!isOpen) return;
            int64_t n = v + dv + (h + dh) * rows;
            m_cells[size_t(n)] = w;
            firstH = std::min(firstH, h + dh);
            lastH = std::max(lastH, h + dh);
            firstV = std::min(firstV, v + dv);
            lastV = std::max(lastV, v + dv);
            s_queue.Push(n);
        };
        mark(left, -1, 0);
        mark(right, 1, 0);
        mark(up, 0, -1);
        mark(down, 0, 1);
        mark(downLeft, -1, 1);
        mark(upLeft, -1, -1);
        mark(downRight, 1, 1);
        mark(upRight, 1, -1);
    }
    // Has to come before the sweep below, which wipes the numbers the route is read from.
    if (found) BuildPath(path, goal, xstart, ystart, xgoal, ygoal, diagonal);
    for (int64_t h = firstH; h <= lastH; ++h) {
        for (int64_t v = firstV; v <= lastV; ++v) {
            int32_t& cell = m_cells[size_t(v + h * rows)];
            if (cell > 0) cell = 0;
        }
    }
    return found;
}

// Follows the numbers down from the goal and reverses the points at the end. A goal cell numbered
// 4 yields the goal point, the centres of cells 3 and 2, then the start point; cell 1 adds no
// centre because the exact start point stands for it.
void CGrid::BuildPath(CPath* path, int64_t goal, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                      bool diagonal) const
{
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(float(xgoal), float(ygoal), 100);
    const int64_t rows = m_rows;
    auto value = [&](int64_t h, int64_t v) { return Inside(h, v) ? m_cells[size_t(v + h * rows)] : -1; };
    // The four straight steps come first, so they win over a diagonal with the same number;
    // without diagonal, only they are tried.
    static const int kSteps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    int64_t h = goal / rows, v = goal % rows;
    while (value(h, v) > 1) {
        const int32_t want = value(h, v) - 1;
        bool stepped = false;
        for (int k = 0; k < (diagonal ? 8 : 4) && !stepped; ++k) {
            int64_t dh = kSteps[k][0], dv = kSteps[k][1];
            if (value(h + dh, v + dv) != want) continue;
            // A diagonal step back is taken only where the route could have gone: neither
            // cell beside it forbidden.
            if (dh != 0 && dv != 0 && (value(h + dh, v) < 0 || value(h, v + dv) < 0)) continue;
            h += dh;
            v += dv;
            stepped = true;
        }
        if (!stepped || want == 1) break;
        path->AddPoint(float(m_left + h * m_cellWidth + m_cellWidth / 2),
                       float(m_top + v * m_cellHeight + m_cellHeight / 2), 100);
    }
    path->AddPoint(float(xstart), float(ystart), 100);
    path->Reverse();
}

void CGrid::Draw() const
{
    for (int64_t h = 0; h < m_columns; ++h) {
        for (int64_t v = 0; v < m_rows; ++v) {
            uint32_t colour = m_cells[size_t(v + h * m_rows)] < 0 ? COLOUR_FORBIDDEN : COLOUR_FREE;
            Draw_RectangleColour(float(m_left + h * m_cellWidth), float(m_top + v * m_cellHeight),
                                 float(m_left + (h + 1) * m_cellWidth), float(m_top + (v + 1) * m_cellHeight), colour,
                                 colour, colour, colour, false);
        }
    }
}

// ---- The grid table ---------------------------------------------------------------------------

int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
{
    // The product is widened to 64 bits first, since 65536 by 65536 would overflow 32.
    if (cellWidth <= 0 || cellHeight <= 0 || columns <= 0 || rows <= 0 || int64_t(columns) * rows > MAX_CELLS) {
        Error_Report("mp_grid_create: cell sizes and counts must be above 0, with at most 2^28 cells", false);
        return -1;
    }
    auto grid = std::make_unique<CGrid>(left, top, columns, rows, cellWidth, cellHeight);
    // The lowest empty slot is used before the table grows: with ids 0 to 2 given out and 1
    // destroyed, the next grid gets id 1.
    auto empty = std::find(s_grids.begin(), s_grids.end(), nullptr);
    if (empty != s_grids.end()) {
        *empty = grid.release();
        return int32_t(empty - s_grids.begin());
    }
    s_grids.push_back(grid.release());
    return int32_t(s_grids.size() - 1);
}

CGrid* MPGrid_Get(int32_t id) { return id >= 0 && size_t(id) < s_grids.size() ? s_grids[size_t(id)] : nullptr; }

void MPGrid_Destroy(int32_t id)
{
    if (!MPGrid_Get(id)) return;
    delete s_grids[size_t(id)];
    s_grids[size_t(id)] = nullptr;
}

void MPGrid_ToDsGrid(int32_t id, int32_t dsGrid)
{
    CGrid* grid = MPGrid_Get(id);
    CDS_Grid* target = Ds_Grids().Get(dsGrid);
    if (!grid || !target) {
        Error_Report("Invalid source or destination grid", false);
        return;
    }
    if (target->Width() != grid->Columns() || target->Height() != grid->Rows()) {
        Error_Report("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return;
    }
    for (int32_t h = 0; h < grid->Columns(); ++h)
        for (int32_t v = 0; v < grid->Rows(); ++v) target->SetCell(h, v, Value_Real(grid->GetCell(h, v)));
}

void MPGrid_FreeAll()
{
    // Empty slots are null, which delete accepts. Ids start again from 0 afterwards.
    for (CGrid* grid : s_grids) delete grid;
    s_grids.clear();
    s_grids.shrink_to_fit();
}
