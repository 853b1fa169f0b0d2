/*
 * Keeps a two-dimensional array of script values in one block, row after row, where m_cells,
 * m_width and m_height must change together because every index and cell count is derived from
 * them. Region and disk work runs in two stages: the area is clipped to the grid, then a visitor
 * template hands the cells to a small callback that writes, sums, compares or searches. Cell
 * checks no bounds, so the clipping is what keeps these walks inside the block. Sort, Resize and
 * Read build a second block first and give up the old cells only once the new values are at hand.
 */
#include "core/ds_grid.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>
#include "core/console.h"
#include "core/ds_tables.h"
#include "core/ds_text.h"
#include "core/ds_values.h"
#include "core/memory.h"
#include "core/random.h"
#include "files/memory_stream.h"

// A refused size leaves an empty 0 by 0 grid, since the member initialisers already hold that
// state.
CDS_Grid::CDS_Grid(int32_t width, int32_t height) { SetSizeAndClear(width, height); }

CDS_Grid::~CDS_Grid() { SetSizeAndClear(0, 0); }

bool CDS_Grid::SizeAllowed(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0) return true;
    // The sides are tested before the product, which then fits in 64 bits. With kMaxCells at 2^28,
    // 16384 x 16384 is just allowed and 16385 x 16384 is refused.
    return width <= INT32_MAX && height <= INT32_MAX && width * height <= kMaxCells;
}

bool CDS_Grid::SetSizeAndClear(int32_t width, int32_t height)
{
    if (!SizeAllowed(width, height)) return false;
    // The old count must be taken before the sizes change, because CellCount is computed from them
    // and the old block is released by it.
    int64_t old = CellCount();
    Ds_ReleaseValues(m_cells, old);
    Ds_FreeValues(m_cells, static_cast<int32_t>(old));
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    int64_t count = CellCount();
    // A zero width or height keeps the other size but has no cells.
    if (count == 0) return true;
    m_cells = Ds_ResizeValues(nullptr, 0, static_cast<int32_t>(count));
    return true;
}

// The caller must have checked the position.
void CDS_Grid::SetCell(int64_t x, int64_t y, const RValue& value) { Value_Assign(Cell(x, y), value); }

// Adding sums two reals and joins two strings; multiplying changes the cell only when both are
// real. Kinds are compared as they stand, so an int64 does not count as a real here.
void CDS_Grid::CellOp(int op, RValue& cell, const RValue& value)
{
    const bool bothReal = cell.kind == VALUE_REAL && value.kind == VALUE_REAL;
    switch (op) {
    case DS_GRID_ADD:
        if (bothReal) {
            cell.real += value.real;
            return;
        }
        if (cell.kind == VALUE_STRING && value.kind == VALUE_STRING) {
            // No length limit on the joined text.
            const char* a = Value_GetCString(cell);
            const char* b = Value_GetCString(value);
            // The joined text is built apart from both operands before the cell is written, so a
            // string can be added to itself: "ab" becomes "abab". A null text counts as empty.
            std::string joined = std::string(a ? a : "") + (b ? b : "");
            Value_SetStringN(cell, joined.data(), joined.size());
            return;
        }
        // A mixed pair cannot be added, so the value replaces the cell: adding "b" to 3 leaves
        // "b".
        Value_Assign(cell, value);
        return;
    case DS_GRID_MULTIPLY:
        if (bothReal) cell.real *= value.real;
        return;
    default:
        Value_Assign(cell, value);
        return;
    }
}

void CDS_Grid::ReportBounds(int32_t gridIndex, int64_t x, int64_t y) const
{
    g_MessageConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridIndex,
                             static_cast<int>(x), static_cast<int>(y), m_width, m_height);
}

bool CDS_Grid::CellOpChecked(int32_t gridIndex, int op, int64_t x, int64_t y, const RValue& value)
{
    if (!Contains(x, y)) {
        ReportBounds(gridIndex, x, y);
        return false;
    }
    CellOp(op, Cell(x, y), value);
    return true;
}

// The corners may come in either order. Low edges are clamped only from below and high edges only
// from above, so a region wholly outside comes out inverted and is never walked: in a grid 10
// wide, columns 12 to 15 give x1 = 12 and x2 = 9.
CDS_Grid::Box CDS_Grid::ClipRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    return {std::max(0, std::min(x1, x2)), std::max(0, std::min(y1, y2)),
            std::min(m_width - 1, std::max(x1, x2)), std::min(m_height - 1, std::max(y1, y2))};
}

// floor or ceil of a real clamped into [lo, hi] before it becomes an integer.
static int32_t ClampToInt(double d, int32_t lo, int32_t hi)
{
    if (!(d >= lo)) return lo;   // NaN too
    if (d > hi) return hi;
    // Converting a double outside the integer's range is undefined in C++, so the cast comes after
    // both limits.
    return static_cast<int32_t>(d);
}

// Low edges may reach the grid's size and high edges may reach -1, which makes a disk beyond the
// border an empty box. In a grid 10 wide, xm = 20 and r = 2 give 10 to 9; xm = -5 gives 0 to -1.
CDS_Grid::Box CDS_Grid::ClipDisk(double xm, double ym, double r) const
{
    if (std::isnan(xm) || std::isnan(ym) || std::isnan(r)) return {0, 0, -1, -1};
    return {ClampToInt(std::floor(xm - r), 0, m_width), ClampToInt(std::floor(ym - r), 0, m_height),
            ClampToInt(std::ceil(xm + r), -1, m_width - 1), ClampToInt(std::ceil(ym + r), -1, m_height - 1)};
}

bool CDS_Grid::InDisk(int32_t x, int32_t y, double xm, double ym, double r)
{
    // Squares are compared, so no root is needed, and a cell exactly on the edge is inside. Around
    // (2, 2) with r = 1, cell (3, 2) gives 1 and counts, while (3, 3) gives 2 and does not.
    return (y - ym) * (y - ym) + (x - xm) * (x - xm) <= r * r;
}

// Although the method is const, the callback gets a writable cell, because Cell returns a
// reference through the pointer; RegionOp depends on this.
template <typename F>
void CDS_Grid::VisitRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, F visit) const
{
    Box b = ClipRegion(x1, y1, x2, y2);
    if (b.y1 > b.y2) return;   // a grid of zero height may still be very wide
    for (int32_t x = b.x1; x <= b.x2; ++x)
        for (int32_t y = b.y1; y <= b.y2; ++y)
            if (!visit(Cell(x, y), x, y)) return;
}

template <typename F>
void CDS_Grid::VisitDisk(double xm, double ym, double r, F visit) const
{
    Box b = ClipDisk(xm, ym, r);
    if (b.y1 > b.y2) return;
    for (int32_t x = b.x1; x <= b.x2; ++x)
        for (int32_t y = b.y1; y <= b.y2; ++y)
            if (InDisk(x, y, xm, ym, r) && !visit(Cell(x, y), x, y)) return;
}

void CDS_Grid::RegionOp(int op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value)
{
    VisitRegion(x1, y1, x2, y2, [&](RValue& cell, int32_t, int32_t) { CellOp(op, cell, value); return true; });
}

void CDS_Grid::DiskOp(int op, double xm, double ym, double r, const RValue& value)
{
    VisitDisk(xm, ym, r, [&](RValue& cell, int32_t, int32_t) { CellOp(op, cell, value); return true; });
}

// The source region is clipped to the source grid first, and that clipping does not move the
// destination: a region starting at x = -2 puts source column 0 at xpos.
void CDS_Grid::GridRegionOp(int op, const CDS_Grid& source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t xpos, int32_t ypos)
{
    Box s = source.ClipRegion(x1, y1, x2, y2);
    int64_t sx1 = s.x1, sy1 = s.y1, sx2 = s.x2, sy2 = s.y2;
    int64_t dx = xpos, dy = ypos;
    // Columns that would land left of the target are skipped in the source: with xpos = -2, a
    // start of 0 becomes 2 and lands at 0. The 64-bit variables let the most negative position be
    // negated without overflow.
    if (dx < 0) { sx1 -= dx; dx = 0; }
    if (dy < 0) { sy1 -= dy; dy = 0; }
    // Only as many columns are kept as fit to the right of dx. A target 5 wide with dx = 3 has
    // room for two, so sx2 is at most sx1 + 1; a dx past the edge leaves the range empty.
    sx2 = std::min(sx2, sx1 + (m_width - 1 - dx));
    sy2 = std::min(sy2, sy1 + (m_height - 1 - dy));
    if (sx1 > sx2 || sy1 > sy2) return;
    // Walk against the direction of the shift, so that a copy onto an overlapping part of the
    // same grid reads every source cell before it is written.
    const int64_t stepX = sx1 < dx ? -1 : 1, stepY = sy1 < dy ? -1 : 1;
    const int64_t countX = sx2 - sx1 + 1, countY = sy2 - sy1 + 1;
    for (int64_t i = 0; i < countX; ++i) {
        // Walking backwards starts at the far end: of 4 columns, i = 0 gives offset 3.
        int64_t ox = stepX > 0 ? i : countX - 1 - i;
        for (int64_t j = 0; j < countY; ++j) {
            int64_t oy = stepY > 0 ? j : countY - 1 - j;
            int64_t fromX = sx1 + ox, fromY = sy1 + oy, toX = dx + ox, toY = dy + oy;
            if (!source.Contains(fromX, fromY) || !Contains(toX, toY)) continue;
            RValue& to = Cell(toX, toY);
            const RValue& from = source.Cell(fromX, fromY);
            // This happens when the grid is its own source and the shift is zero. The copy keeps
            // the operand apart from the cell that CellOp is changing.
            if (&to == &from) {
                RValue copy;
                Value_CopyInto(copy, from);
                CellOp(op, to, copy);
                Value_Release(copy);
            } else {
                CellOp(op, to, from);
            }
        }
    }
}

// The visitor is a function that walks some area with the callback it is given, so regions and
// disks share this code. Cells that are not real are left out of both total and count: 2, "a" and
// 4 give sum 6 and mean 3.
template <typename V>
double CDS_Grid::Mean(V visitor, double* sum)
{
    double total = 0;
    int64_t count = 0;
    visitor([&](RValue& cell, int32_t, int32_t) {
        if (cell.kind == VALUE_REAL) {
            total += cell.real;
            ++count;
        }
        return true;
    });
    *sum = total;
    // An area without reals has mean 0 instead of the NaN that 0 / 0 would give.
    return count ? total / static_cast<double>(count) : 0.0;
}

double CDS_Grid::RegionSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    double sum;
    // The lambda takes auto because the callback's closure type has no name. Mean always writes
    // sum, even for an empty area.
    Mean([&](auto f) { VisitRegion(x1, y1, x2, y2, f); }, &sum);
    return sum;
}

double CDS_Grid::RegionMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    double sum;
    return Mean([&](auto f) { VisitRegion(x1, y1, x2, y2, f); }, &sum);
}

double CDS_Grid::DiskSum(double xm, double ym, double r) const
{
    double sum;
    Mean([&](auto f) { VisitDisk(xm, ym, r, f); }, &sum);
    return sum;
}

double CDS_Grid::DiskMean(double xm, double ym, double r) const
{
    double sum;
    return Mean([&](auto f) { VisitDisk(xm, ym, r, f); }, &sum);
}

// The first cell is the candidate; a later cell of the same whole kind wins only when strictly
// greater (sign 1) or smaller (sign -1): reals by value, strings with text byte by byte.
static auto Extreme(const RValue** best, int sign)
{
    // The lambda holds the address of the caller's pointer, so the result gets out even though
    // visitors are passed by value.
    return [best, sign](RValue& cell, int32_t, int32_t) {
        if (!*best) {
            *best = &cell;
            return true;
        }
        const RValue& b = **best;
        // The first cell therefore fixes the kind that competes: for "a", 5, "c" the maximum is
        // "c" and the 5 is ignored.
        if (cell.kind != b.kind) return true;
        if (cell.kind == VALUE_REAL) {
            // Ties keep the earlier cell. A NaN that comes first also stays, as no comparison with
            // it is true.
            if (sign > 0 ? cell.real > b.real : cell.real < b.real) *best = &cell;
        } else if (cell.kind == VALUE_STRING) {
            const char* t = Value_GetCString(cell);
            const char* u = Value_GetCString(b);
            if (t && u && strcmp(t, u) * sign > 0) *best = &cell;
        }
        return true;
    };
}

// The winner's copy, or undefined for an empty region or disk: written out, since the script
// machine calls with a result already holding real 0.
static void PutExtreme(RValue& result, const RValue* best)
{
    if (best) Value_Assign(result, *best);
    else Value_Release(result);
}

void CDS_Grid::RegionMax(RValue& result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    const RValue* best = nullptr;
    VisitRegion(x1, y1, x2, y2, Extreme(&best, 1));
    PutExtreme(result, best);
}

void CDS_Grid::RegionMin(RValue& result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    const RValue* best = nullptr;
    VisitRegion(x1, y1, x2, y2, Extreme(&best, -1));
    PutExtreme(result, best);
}

void CDS_Grid::DiskMax(RValue& result, double xm, double ym, double r) const
{
    const RValue* best = nullptr;
    VisitDisk(xm, ym, r, Extreme(&best, 1));
    PutExtreme(result, best);
}

void CDS_Grid::DiskMin(RValue& result, double xm, double ym, double r) const
{
    const RValue* best = nullptr;
    VisitDisk(xm, ym, r, Extreme(&best, -1));
    PutExtreme(result, best);
}

// The search ends at the first match in visiting order, lowest x and then lowest y: with matches
// at (1, 5) and (2, 0) it reports (1, 5). Without a match, outX and outY are left untouched.
static auto Finder(const RValue& value, bool* found, int32_t* outX, int32_t* outY)
{
    double precision = Ds_GetPrecision();
    return [&value, found, outX, outY, precision](RValue& cell, int32_t x, int32_t y) {
        if (Value_Compare(cell, value, precision) != 0) return true;
        *found = true;
        *outX = x;
        *outY = y;
        return false;
    };
}

bool CDS_Grid::RegionFind(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value, int32_t* outX,
                          int32_t* outY) const
{
    bool found = false;
    VisitRegion(x1, y1, x2, y2, Finder(value, &found, outX, outY));
    return found;
}

bool CDS_Grid::DiskFind(double xm, double ym, double r, const RValue& value, int32_t* outX, int32_t* outY) const
{
    bool found = false;
    VisitDisk(xm, ym, r, Finder(value, &found, outX, outY));
    return found;
}

// Sort classes, first to last in ascending order: kinds without an order of their own, strings
// with text, reals. A total order, so the sort below is always given a strict weak order.
static int SortClass(const RValue& v)
{
    if (v.kind == VALUE_REAL) return 2;
    if (v.kind == VALUE_STRING && Value_GetCString(v)) return 1;
    return 0;
}

static bool SortLess(const RValue& p, const RValue& q)
{
    int cp = SortClass(p), cq = SortClass(q);
    if (cp != cq) return cp < cq;
    if (cp == 2) {
        // NaN after every number, so the order stays total.
        if (std::isnan(p.real) || std::isnan(q.real)) return !std::isnan(p.real) && std::isnan(q.real);
        return p.real < q.real;
    }
    if (cp == 1) return strcmp(Value_GetCString(p), Value_GetCString(q)) < 0;
    // Values of the lowest class all count as equal, so the stable sort leaves their rows in
    // order.
    return false;
}

// Row numbers are sorted by the values in one column, and then whole rows are moved once.
void CDS_Grid::Sort(int32_t column, bool ascending)
{
    if (column < 0 || column >= m_width) return;
    std::vector<int32_t> rows(static_cast<size_t>(m_height));
    std::iota(rows.begin(), rows.end(), 0);
    // Descending order swaps the arguments instead of reversing the result, so equal rows keep
    // their order both ways. A column of 2, 1, 2 gives rows 1, 0, 2 ascending and 0, 2, 1
    // descending.
    std::stable_sort(rows.begin(), rows.end(), [&](int32_t p, int32_t q) {
        return ascending ? SortLess(Cell(column, p), Cell(column, q)) : SortLess(Cell(column, q), Cell(column, p));
    });
    // The rows go to a fresh block, since moving them in place would overwrite rows still to be
    // moved.
    RValue* sorted = Ds_ResizeValues(nullptr, 0, static_cast<int32_t>(CellCount()));
    for (int32_t y = 0; y < m_height; ++y)
        Ds_MoveValues(&sorted[int64_t{y} * m_width], &m_cells[int64_t{rows[y]} * m_width], m_width);
    // Every value moved out: the old block is freed without releasing anything.
    MemFree(m_cells);
    m_cells = sorted;
}

void CDS_Grid::Shuffle()
{
    if (CellCount() == 0) return;
    // The count needs 64 bits: a grid of 2^28 cells takes 2^31 rounds, one more than an int32_t
    // can hold.
    int64_t rounds = 8 * CellCount();
    for (int64_t i = 0; i < rounds; ++i) {
        // Each round makes its four draws in this order, even when no swap follows. Changing the
        // order or number of draws changes both the shuffle and the random numbers that come after
        // it.
        int32_t x1 = static_cast<int32_t>(Random_Int(m_width));
        int32_t x2 = static_cast<int32_t>(Random_Int(m_width));
        int32_t y1 = static_cast<int32_t>(Random_Int(m_height));
        int32_t y2 = static_cast<int32_t>(Random_Int(m_height));
        if (x1 != x2 || y1 != y2) Ds_SwapValues(Cell(x1, y1), Cell(x2, y2));
    }
}

bool CDS_Grid::Resize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || !SizeAllowed(width, height)) return false;
    RValue* cells = Ds_ResizeValues(nullptr, 0, static_cast<int32_t>(int64_t{width} * height));
    int32_t keepW = std::min(width, m_width), keepH = std::min(height, m_height);
    // The cells are placed one by one because an element's index depends on the width: going from
    // width 3 to 5, cell (1, 1) moves from element 4 to 6.
    for (int32_t x = 0; x < keepW; ++x)
        for (int32_t y = 0; y < keepH; ++y) Value_Assign(cells[x + int64_t{y} * width], Cell(x, y));
    // This frees the old block and must come before m_cells takes the new one, which would
    // otherwise be released here.
    SetSizeAndClear(0, 0);
    m_cells = cells;
    m_width = width;
    m_height = height;
    return true;
}

void CDS_Grid::Clear(const RValue& value)
{
    RValue copy;
    Value_CopyInto(copy, value);   // value may be one of the cells
    for (int64_t i = 0, n = CellCount(); i < n; ++i) Value_Assign(m_cells[i], copy);
    Value_Release(copy);
}

void CDS_Grid::Copy(const CDS_Grid& source)
{
    // Copying onto itself would clear the cells before they are read.
    if (&source == this) return;
    SetSizeAndClear(source.m_width, source.m_height);
    // Both grids now have the same width, so equal element numbers mean equal positions.
    for (int64_t i = 0, n = CellCount(); i < n; ++i) Value_Assign(m_cells[i], source.m_cells[i]);
}

void CDS_Grid::Write(CStream& stream) const
{
    stream.WriteInteger(DS_CODE_GRID);
    stream.WriteInteger(m_width);
    stream.WriteInteger(m_height);
    // The sizes are still written for a grid without cells, but the walk is skipped, as a width
    // with zero height would loop over every column for nothing.
    if (CellCount() == 0) return;
    for (int32_t x = 0; x < m_width; ++x)
        for (int32_t y = 0; y < m_height; ++y) DsText_WriteValue(stream, Cell(x, y));
}

bool CDS_Grid::Read(CStream& stream, bool legacy)
{
    if (stream.ReadInteger() != DS_CODE_GRID) return false;
    int32_t width, height;
    if (!DsText_ReadInt(stream, &width) || !DsText_ReadInt(stream, &height)) return false;
    // SizeAllowed accepts negative sizes, so they are refused here separately.
    if (width < 0 || height < 0 || !SizeAllowed(width, height)) return false;
    int64_t count = int64_t{width} * height;
    RValue* columns;
    // The values are read into their own block before the grid is touched, so a failed read leaves
    // the old contents in place. In a grid 2 wide and 3 high, cell (1, 0) is the fourth value in
    // the text but the second element in the grid.
    if (!DsText_ReadValues(stream, legacy, count, &columns)) return false;
    SetSizeAndClear(width, height);
    // The text holds the cells column by column.
    for (int32_t x = 0; count > 0 && x < m_width; ++x)
        for (int32_t y = 0; y < m_height; ++y) Value_Move(Cell(x, y), columns[int64_t{x} * m_height + y]);
    // The values have moved into the cells, so only the block itself is left to free.
    Ds_FreeValues(columns, static_cast<int32_t>(count));
    return true;
}
