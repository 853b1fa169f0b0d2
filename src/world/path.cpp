#include "world/path.h"
#include <algorithm>
#include <cmath>
#include "graphics/draw.h"
#include "world/game_data_reader.h"

const PathPoint CPath::kNoPoint = {0, 0, 1};

static constexpr float PI_F = 3.1415927f;
static constexpr int PRIMITIVE_LINE_STRIP = 3;
// Deeper subdivision than this is never asked for through the setter; a file may store any
// number, so the depth actually used is clamped.
static constexpr int MAX_PRECISION = 8;
// The most curve points a smooth path is flattened into. A piece of depth d gives up to 2^d - 1
// points, so a path of a million points (as the planners write) at precision 8 would take
// gigabytes; a path that long is flattened less deeply instead, and never below one point a
// piece. Paths of up to 16448 points keep precision 8.
static constexpr size_t MOST_SMOOTH_POINTS = size_t(1) << 22;

namespace {

PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return {float((double(a.x) + b.x) / 2), float((double(a.y) + b.y) / 2), float((double(a.speed) + b.speed) / 2)};
}

double LegSquared(const PathPoint& a, const PathPoint& b)
{
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    return dx * dx + dy * dy;
}

}  // namespace

const PathPoint& CPath::GetPoint(int32_t index) const
{
    return index >= 0 && index < GetNumber() ? m_points[size_t(index)] : kNoPoint;
}

void CPath::GetPosition(float t, float* x, float* y, float* speed) const
{
    *x = 0;
    *y = 0;
    *speed = 100;
    const size_t m = m_computed.size();
    if (m == 0) return;
    const PathComputedPoint* p = &m_computed.front();
    // NaN counts as the start.
    if (m == 1 || m_length == 0 || !(t > 0)) {
    } else if (t >= 1) {
        p = &m_computed.back();
    } else {
        float d = m_length * t;
        // The segment is the one the distances have passed; they never fall (a NaN one and all
        // after it are never passed), so a binary search finds what a walk from the start would.
        auto passed = [d](const PathComputedPoint& point) { return d >= point.distance; };
        const auto first = m_computed.begin() + 1;
        const size_t i = size_t(std::partition_point(first, m_computed.begin() + ptrdiff_t(m - 1), passed) - first);
        const PathComputedPoint& a = m_computed[i];
        const PathComputedPoint& b = m_computed[i + 1];
        float span = b.distance - a.distance;
        if (span != 0) {
            float f = (d - a.distance) / span;
            *x = a.x + (b.x - a.x) * f;
            *y = a.y + (b.y - a.y) * f;
            *speed = a.speed + (b.speed - a.speed) * f;
            return;
        }
        p = &a;
    }
    *x = p->x;
    *y = p->y;
    *speed = p->speed;
}

float CPath::GetX(float t) const
{
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return x;
}

float CPath::GetY(float t) const
{
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return y;
}

float CPath::GetSpeed(float t) const
{
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return s;
}

void CPath::GetCentre(float* x, float* y) const
{
    if (m_points.empty()) {
        *x = *y = 0;
        return;
    }
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (const PathPoint& p : m_points) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    *x = float((double(maxX) + minX) / 2);
    *y = float((double(maxY) + minY) / 2);
}

// ---- Edits ------------------------------------------------------------------------------------

void CPath::InsertPoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index > GetNumber()) return;
    // Planners and scripts add thousands of points to the end of a straight path: the polyline
    // is then the points themselves (and the first one again when closed), so the new point
    // extends it instead of rebuilding it. A closed path first takes its closing leg back: the
    // length before it is the distance of the point it starts from, the time the one kept
    // before it was added; the sums then go on exactly as a rebuild would make them.
    const size_t n = m_points.size();
    bool append = index == GetNumber() && m_kind != 1 &&
                  (m_closed ? n > 0 && m_computed.size() == n + 1 : m_computed.size() == n);
    // A smooth path only changes in its last pieces, unless the extra point makes it long
    // enough to be flattened less deeply.
    const bool extendSmooth = index == GetNumber() && m_kind == 1 && n > 0 &&
                              m_smoothKeep <= m_computed.size() && SmoothDepth(n) == SmoothDepth(n + 1);
    m_points.insert(m_points.begin() + index, PathPoint{x, y, speed});
    if (extendSmooth) {
        ExtendSmooth();
        return;
    }
    if (!append) {
        Recompute();
        return;
    }
    if (m_closed) {
        m_computed.pop_back();
        m_length = m_computed.back().distance;
        m_time = m_timeBeforeLast;
    }
    Emit(m_points.back());
    Measure(m_computed.size() - 1);
    if (m_closed) {
        Emit(m_points.front());
        Measure(m_computed.size() - 1);
    }
}

int32_t CPath::AddPoint(float x, float y, float speed)
{
    int32_t index = GetNumber();
    InsertPoint(index, x, y, speed);
    return index;
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index >= GetNumber()) return;
    m_points[size_t(index)] = {x, y, speed};
    Recompute();
}

void CPath::DeletePoint(int32_t index)
{
    if (index < 0 || index >= GetNumber()) return;
    m_points.erase(m_points.begin() + index);
    Recompute();
}

void CPath::Clear()
{
    m_points.clear();
    m_points.shrink_to_fit();
    m_computed.clear();
    m_computed.shrink_to_fit();
    m_length = 0;
    m_time = 0;
    m_timeBeforeLast = 0;
}

void CPath::Assign(const CPath& source)
{
    if (&source == this) return;
    m_kind = source.m_kind;
    m_closed = source.m_closed;
    m_precision = source.m_precision;
    m_points = source.m_points;
    Recompute();
}

void CPath::Append(const CPath* other)
{
    if (!other || other->m_points.empty()) return;
    // A copy first: other may be this path.
    std::vector<PathPoint> added = other->m_points;
    m_points.insert(m_points.end(), added.begin(), added.end());
    Recompute();
}

void CPath::Reverse()
{
    if (m_points.size() < 2) return;
    std::reverse(m_points.begin(), m_points.end());
    Recompute();
}

void CPath::Shift(float dx, float dy)
{
    for (PathPoint& p : m_points) {
        p.x = float(double(p.x) + dx);
        p.y = float(double(p.y) + dy);
    }
    Recompute();
}

void CPath::Mirror()
{
    float cx, cy;
    GetCentre(&cx, &cy);
    Shift(-cx, -cy);
    for (PathPoint& p : m_points) p.x = -p.x;
    Shift(cx, cy);
}

void CPath::Flip()
{
    float cx, cy;
    GetCentre(&cx, &cy);
    Shift(-cx, -cy);
    for (PathPoint& p : m_points) p.y = -p.y;
    Shift(cx, cy);
}

void CPath::Rotate(float degrees)
{
    float cx, cy;
    GetCentre(&cx, &cy);
    float a = degrees * PI_F / 180.0f;
    double c = std::cos(a), s = std::sin(a);
    Shift(-cx, -cy);
    for (PathPoint& p : m_points) {
        double x = p.x, y = p.y;
        p.x = float(c * x + s * y);
        p.y = float(c * y - s * x);
    }
    Shift(cx, cy);
}

void CPath::Rescale(float xscale, float yscale)
{
    float cx, cy;
    GetCentre(&cx, &cy);
    Shift(-cx, -cy);
    for (PathPoint& p : m_points) {
        p.x = float(double(p.x) * xscale);
        p.y = float(double(p.y) * yscale);
    }
    Shift(cx, cy);
}

void CPath::SetKind(int32_t kind)
{
    m_kind = kind == 1 ? 1 : 0;
    Recompute();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    Recompute();
}

void CPath::SetPrecision(int32_t precision)
{
    m_precision = std::clamp(precision, 0, MAX_PRECISION);
    Recompute();
}

bool CPath::LoadFromChunk(GameDataReader& r, uint32_t record, uint64_t limit)
{
    if (uint64_t(record) + 20 > limit) return r.Fail("path record at %u runs past the chunk", record);
    int32_t count = r.ListCount(uint64_t(record) + 16, 12, limit);
    if (!r.TakeCopy(uint64_t(count) * 12)) return false;
    m_kind = r.I32(uint64_t(record) + 4);
    m_closed = r.I32(uint64_t(record) + 8) != 0;
    m_precision = r.I32(uint64_t(record) + 12);
    m_points.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        uint64_t at = uint64_t(record) + 20 + uint64_t(i) * 12;
        m_points[size_t(i)] = {r.F32(at), r.F32(at + 4), r.F32(at + 8)};
    }
    Recompute();
    return !r.Failed();
}

// ---- The computed polyline --------------------------------------------------------------------

void CPath::Emit(const PathPoint& p) { m_computed.push_back({p.x, p.y, p.speed, 0}); }

void CPath::Measure(size_t i)
{
    m_timeBeforeLast = m_time;
    PathComputedPoint& b = m_computed[i];
    if (i == 0) {
        b.distance = 0;
        return;
    }
    const PathComputedPoint& a = m_computed[i - 1];
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    float d = float(std::sqrt(dx * dx + dy * dy));
    m_length = float(double(m_length) + d);
    b.distance = m_length;
    // Both speeds 0 make the time infinite, as the weighting implies; that holds for a leg of
    // length 0 too, where the division alone would give NaN.
    const double weight = ((double(a.speed) + b.speed) * 0.5) / 100.0;
    const double leg = weight == 0 && d == 0 ? HUGE_VAL : double(d) / weight;
    m_time = float(double(m_time) + leg);
}

void CPath::Recompute()
{
    ++m_rebuilds;
    m_computed.clear();
    if (m_kind == 1) ComputeSmooth();
    else ComputeStraight();
    m_length = 0;
    m_time = 0;
    MeasureFrom(0);
}

void CPath::MeasureFrom(size_t from)
{
    for (size_t i = from; i < m_computed.size(); ++i) {
        if (i == m_smoothKeep) {
            m_keepLength = m_length;
            m_keepTime = m_time;
        }
        Measure(i);
    }
    if (m_smoothKeep >= m_computed.size()) {
        m_keepLength = m_length;
        m_keepTime = m_time;
    }
}

void CPath::ComputeStraight()
{
    m_smoothKeep = 0;
    m_computed.reserve(m_points.size() + 1);
    for (const PathPoint& p : m_points) Emit(p);
    if (m_closed && !m_points.empty()) Emit(m_points.front());
}

int CPath::SmoothDepth(size_t n) const
{
    int depth = std::clamp(m_precision, 0, MAX_PRECISION);
    while (depth > 1 && n * ((size_t(1) << depth) - 1) > MOST_SMOOTH_POINTS) --depth;
    return depth;
}

void CPath::Piece(int depth, size_t i)
{
    const size_t n = m_points.size();
    const PathPoint& b = m_points[i % n];
    Curve(depth, Mid(m_points[(i - 1) % n], b), b, Mid(b, m_points[(i + 1) % n]));
}

// Adding a point changes, on an open path, the final point (the new point takes its place,
// after the piece around the old last point) and, on a closed path, the piece before the old
// last point, the pieces after it and the closing copy. The point before which the next
// addition starts again is the start of the last piece kept here.
void CPath::ComputeSmooth()
{
    m_smoothKeep = 0;
    const size_t n = m_points.size();
    if (n == 0) return;
    const int depth = SmoothDepth(n);
    if (!m_closed) {
        Emit(m_points.front());
        for (size_t i = 1; i + 1 < n; ++i) Piece(depth, i);
        m_smoothKeep = m_computed.size();
        Emit(m_points.back());
        return;
    }
    for (size_t i = 1; i <= n; ++i) {
        if (i + 1 == n) m_smoothKeep = m_computed.size();
        Piece(depth, i);
    }
    // A closed curve of precision 0 yields no points and stays empty.
    if (!m_computed.empty()) m_computed.push_back(m_computed.front());
}

void CPath::ExtendSmooth()
{
    const size_t n = m_points.size() - 1;  // the count before the new point
    const int depth = SmoothDepth(n + 1);
    m_computed.resize(m_smoothKeep);
    const size_t from = m_smoothKeep;
    if (n >= 2) Piece(depth, n - 1);
    m_smoothKeep = m_computed.size();
    if (!m_closed) {
        Emit(m_points.back());
    } else {
        Piece(depth, n);
        Piece(depth, n + 1);
        if (!m_computed.empty()) m_computed.push_back(m_computed.front());
    }
    // The sums go on from where the kept points left them, as the full rebuild's would.
    m_length = m_keepLength;
    m_time = m_keepTime;
    MeasureFrom(from);
}

void CPath::Curve(int depth, const PathPoint& a, const PathPoint& b, const PathPoint& c)
{
    if (depth == 0) return;
    PathPoint m = {float((double(a.x) + 2.0 * b.x + c.x) / 4), float((double(a.y) + 2.0 * b.y + c.y) / 4),
                   float((double(a.speed) + 2.0 * b.speed + c.speed) / 4)};
    if (LegSquared(a, b) > 16) Curve(depth - 1, a, Mid(a, b), m);
    Emit(m);
    if (LegSquared(c, b) > 16) Curve(depth - 1, m, Mid(b, c), c);
}

// ---- Drawing ----------------------------------------------------------------------------------

void CPath::Draw(float x, float y, bool absolute) const
{
    float ox = x, oy = y;
    if (!absolute) {
        float sx, sy, ss;
        GetPosition(0, &sx, &sy, &ss);
        ox = x - sx;
        oy = y - sy;
    }
    double k = std::nearbyint(double(m_length) / 4);
    if (!(k >= 1)) return;
    Draw_PrimitiveBegin(PRIMITIVE_LINE_STRIP, -1);
    // The builder keeps at most its vertex limit; stopping there also bounds a huge length.
    for (int i = 0; i <= k && i < DrawState::kMaxPrimitiveVertices; ++i) {
        float px, py, ps;
        GetPosition(float(i / k), &px, &py, &ps);
        Draw_Vertex(px + ox, py + oy);
    }
    Draw_PrimitiveEnd();
}
