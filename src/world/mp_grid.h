// Motion-planning grids: a rectangle of the room cut into equal cells, each free (0) or
// forbidden (-1), searched breadth-first for routes between two points. Grids live in one table
// addressed by id; a destroyed grid's slot is given out again.
#pragma once
#include <cstdint>
#include <vector>

struct CInstance;
class CPath;

class CGrid {
public:
    CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid() = default;

    void ClearAll();
    void ClearCell(int32_t h, int32_t v) { SetCell(h, v, 0); }
    void AddCell(int32_t h, int32_t v) { SetCell(h, v, -1); }
    int32_t GetCell(int32_t h, int32_t v) const;
    void ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { FillRectangle(x1, y1, x2, y2, 0); }
    void AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { FillRectangle(x1, y1, x2, y2, -1); }
    void AddInstance(CInstance* instance, bool precise);
    // A shortest route of free cells from the start point to the goal point, written into the
    // path (straight and open): start, the centres of the cells between, goal. False, with the
    // path untouched, when either point is outside or forbidden or no route exists.
    bool FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal);
    void Draw() const;

    int32_t Columns() const { return m_columns; }
    int32_t Rows() const { return m_rows; }
    // Column-major: cell (h, v) is at v + h * rows.
    const std::vector<int32_t>& Cells() const { return m_cells; }

private:
    struct Span {
        int64_t first, last;  // inclusive; empty when first > last
    };
    void SetCell(int32_t h, int32_t v, int32_t value);
    bool Inside(int64_t h, int64_t v) const { return h >= 0 && h < m_columns && v >= 0 && v < m_rows; }
    Span ColumnSpan(int64_t x1, int64_t x2) const;
    Span RowSpan(int64_t y1, int64_t y2) const;
    void FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    // The cell index of a point inside the grid, else -1.
    int64_t CellAt(int64_t x, int64_t y) const;
    void BuildPath(CPath* path, int64_t goal, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                   bool diagonal) const;

    int32_t m_left, m_top;
    int32_t m_cellWidth, m_cellHeight;
    int32_t m_columns, m_rows;
    std::vector<int32_t> m_cells;
};

// -1 (and a non-fatal error) for a cell size or count of 0 or less, or more than 2^28 cells.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
void MPGrid_Destroy(int32_t id);
// The grid, or null for an id out of range or an empty slot.
CGrid* MPGrid_Get(int32_t id);
// Copies the cells into a ds_grid of the same size; reports (non-fatal) a missing grid on
// either side or sizes that differ.
void MPGrid_ToDsGrid(int32_t id, int32_t dsGrid);
void MPGrid_FreeAll();
