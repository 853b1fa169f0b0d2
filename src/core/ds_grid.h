// CDS_Grid: the two-dimensional array of script values behind ds_grid_*. Cell (x, y) is
// element x + y * width.
#pragma once
#include <cstdint>
#include "core/value.h"

class CStream;

enum DsGridOp : int { DS_GRID_SET = 1, DS_GRID_ADD = 2, DS_GRID_MULTIPLY = 3 };

class CDS_Grid {
public:
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Sizes are checked in 64 bits: negative sizes count as 0; a grid of more than kMaxCells
    // cells is refused (false, the grid unchanged). Fuzzing runs under a memory limit that a
    // legal 4 GB grid would trip: there the most is 2^20 cells (16 MiB).
    static bool SizeAllowed(int64_t width, int64_t height);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    static constexpr int64_t kMaxCells = int64_t{1} << 20;
#else
    static constexpr int64_t kMaxCells = int64_t{1} << 28;
#endif

    bool SetSizeAndClear(int32_t width, int32_t height);
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int64_t CellCount() const { return int64_t{m_width} * m_height; }
    bool Contains(int64_t x, int64_t y) const { return x >= 0 && x < m_width && y >= 0 && y < m_height; }
    RValue& Cell(int64_t x, int64_t y) const { return m_cells[x + y * m_width]; }
    RValue* Cells() const { return m_cells; }

    void SetCell(int64_t x, int64_t y, const RValue& value);
    static void CellOp(int op, RValue& cell, const RValue& value);
    // CellOp inside the grid, else the bounds message naming gridIndex; false when outside.
    bool CellOpChecked(int32_t gridIndex, int op, int64_t x, int64_t y, const RValue& value);
    // The bounds message for (x, y) on the message console.
    void ReportBounds(int32_t gridIndex, int64_t x, int64_t y) const;

    void RegionOp(int op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value);
    void DiskOp(int op, double xm, double ym, double r, const RValue& value);
    void GridRegionOp(int op, const CDS_Grid& source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t xpos, int32_t ypos);

    double RegionSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    double RegionMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // result becomes undefined for an empty region or disk.
    void RegionMax(RValue& result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void RegionMin(RValue& result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    double DiskSum(double xm, double ym, double r) const;
    double DiskMean(double xm, double ym, double r) const;
    void DiskMax(RValue& result, double xm, double ym, double r) const;
    void DiskMin(RValue& result, double xm, double ym, double r) const;
    bool RegionFind(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value, int32_t* outX, int32_t* outY) const;
    bool DiskFind(double xm, double ym, double r, const RValue& value, int32_t* outX, int32_t* outY) const;

    void Sort(int32_t column, bool ascending);
    void Shuffle();
    // False when a size is 0 or less or too large; the grid is then unchanged.
    bool Resize(int32_t width, int32_t height);
    void Clear(const RValue& value);
    void Copy(const CDS_Grid& source);

    void Write(CStream& stream) const;
    bool Read(CStream& stream, bool legacy);

private:
    struct Box {
        int32_t x1, y1, x2, y2;   // inclusive; empty when x1 > x2 or y1 > y2
    };
    Box ClipRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    Box ClipDisk(double xm, double ym, double r) const;
    static bool InDisk(int32_t x, int32_t y, double xm, double ym, double r);
    // Calls visit(cell, x, y) over a region or disk, x outer and y inner, both ascending;
    // stops early when visit returns false.
    template <typename F> void VisitRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, F visit) const;
    template <typename F> void VisitDisk(double xm, double ym, double r, F visit) const;
    template <typename V> static double Mean(V visitor, double* sum);

    RValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// Selects the implementation behind ds_grid_set and ds_grid_get: checked (index and position
// reported) or the unchecked release pair.
void DsGrid_SetReleaseMode(bool checked);
