// Paths: a polyline or a smoothed curve through defining points, each with a speed factor, and
// the game's table of them. Every query works on the computed polyline, rebuilt after each edit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class GameDataReader;

struct PathPoint {
    float x, y, speed;  // speed in percent: 100 keeps the instance's path speed
};

struct PathComputedPoint {
    float x, y, speed;
    float distance;  // path length from the first computed point to this one
};

class CPath {
public:
    // Any index outside the defining points reads this shared point.
    static const PathPoint kNoPoint;

    const PathPoint& GetPoint(int32_t index) const;
    // Position and point speed at fraction t of the length; (0, 0, 100) for an empty path.
    void GetPosition(float t, float* x, float* y, float* speed) const;
    float GetX(float t) const;
    float GetY(float t) const;
    float GetSpeed(float t) const;
    // Centre of the defining points' bounding box; (0, 0) without points.
    void GetCentre(float* x, float* y) const;
    float GetLength() const { return m_length; }
    float GetTime() const { return m_time; }
    int32_t GetNumber() const { return int32_t(m_points.size()); }
    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    const std::vector<PathComputedPoint>& Computed() const { return m_computed; }
    // How many times the whole polyline has been rebuilt (edits that only extend it do not).
    uint64_t Rebuilds() const { return m_rebuilds; }

    void InsertPoint(int32_t index, float x, float y, float speed);
    int32_t AddPoint(float x, float y, float speed);
    void ChangePoint(int32_t index, float x, float y, float speed);
    void DeletePoint(int32_t index);
    void Clear();
    void Assign(const CPath& source);
    void Append(const CPath* other);
    void Reverse();
    void Shift(float dx, float dy);
    void Mirror();
    void Flip();
    void Rotate(float degrees);
    void Rescale(float xscale, float yscale);
    // Anything but 1 is straight (0).
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0..8.
    void SetPrecision(int32_t precision);
    // Fills the path from the PATH record at `record`, which must lie inside [record, limit).
    bool LoadFromChunk(GameDataReader& reader, uint32_t record, uint64_t limit);

    // A line strip through the path, every 4 pixels of length; with absolute false the start
    // is moved to (x, y), with absolute true (x, y) is added as an offset.
    void Draw(float x, float y, bool absolute) const;

private:
    void Recompute();
    void ComputeStraight();
    void ComputeSmooth();
    // Subdivision depth of a smooth path of n points.
    int SmoothDepth(size_t n) const;
    // The curve piece around defining point i (taken modulo the count).
    void Piece(int depth, size_t i);
    // A point has just been added to the end of a smooth path: rebuilds only the pieces it
    // changes.
    void ExtendSmooth();
    void Curve(int depth, const PathPoint& a, const PathPoint& b, const PathPoint& c);
    void Emit(const PathPoint& p);
    // Measures the computed points from `from` on, keeping the sums reached at m_smoothKeep.
    void MeasureFrom(size_t from);
    // Adds the segment ending at the last computed point to the length and time.
    void Measure(size_t index);

    std::vector<PathPoint> m_points;
    std::vector<PathComputedPoint> m_computed;
    int32_t m_kind = 0;
    bool m_closed = true;
    int32_t m_precision = 4;
    float m_length = 0;
    float m_time = 0;
    float m_timeBeforeLast = 0;   // the time before the last Measure added its segment
    // A smooth polyline's points before m_smoothKeep stay the same when a point is added to the
    // end; the length and time there are the sums before that point was measured.
    size_t m_smoothKeep = 0;
    float m_keepLength = 0;
    float m_keepTime = 0;
    uint64_t m_rebuilds = 0;
};

// The path table: slots addressed by index, never reused or shifted; a deleted path leaves an
// empty slot.
bool Path_Load(GameDataReader& reader, uint32_t body, uint32_t length);
int32_t Path_Count();
bool Path_Exists(int32_t index);
// "<undefined>" for an empty slot, a slot without a name or an index out of range.
const char* Path_GetName(int32_t index);
int32_t Path_Find(const char* name);
CPath* Path_Get(int32_t index);
int32_t Path_Add();
bool Path_Delete(int32_t index);
int32_t Path_Duplicate(int32_t index);
bool Path_Assign(int32_t destination, int32_t source);
void Path_FreeAll();
