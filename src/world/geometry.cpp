/*
 * Decides whether points and rectangles lie inside rectangles, triangles or circles, in plain
 * float arithmetic with no state kept between calls. The triangle tests share one helper, which
 * prepares its products once and then answers for a single point or for four corners. The
 * rectangle tests tell full containment from partial overlap.
 */
#include "world/geometry.h"
#include <algorithm>
#include <cmath>

namespace {

// The triangle's dot products, computed once for several points.
struct Triangle {
    float ax, ay, abx, aby, acx, acy;
    float dBB, dBC, dCC, k;

    Triangle(float x1, float y1, float x2, float y2, float x3, float y3)
        : ax(x1), ay(y1), abx(x2 - x1), aby(y2 - y1), acx(x3 - x1), acy(y3 - y1)
    {
        dBB = abx * abx + aby * aby;
        dBC = abx * acx + aby * acy;
        dCC = acx * acx + acy * acy;
        k = 1.0f / (dBB * dCC - dBC * dBC);
    }

    bool Contains(float px, float py) const
    {
        float apx = px - ax, apy = py - ay;
        float dBP = abx * apx + aby * apy;
        float dCP = acx * apx + acy * apy;
        // Solves p = a + t*ab + s*ac for the two weights. With a (0,0), b (4,0), c (0,4) and p
        // (1,1), k is 1/256 and both weights are 64/256 = 0.25, so p is inside.
        float s = (dBB * dCP - dBP * dBC) * k;
        float t = (dBP * dCC - dCP * dBC) * k;
        // A degenerate triangle makes k infinite and s, t infinite or NaN: no point passes.
        return s >= 0.0f && t >= 0.0f && s + t < 1.0f;
    }
};

inline float Sq(float v) { return v * v; }

} // namespace

int Geom_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2)
{
    // The corners must come in ascending order: with x1 > x2 no point passes.
    return (x1 <= px && px <= x2 && y1 <= py && py <= y2) ? 1 : 0;
}

int Geom_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2,
                         float x3, float y3)
{
    return Triangle(x1, y1, x2, y2, x3, y3).Contains(px, py) ? 1 : 0;
}

int Geom_PointInCircle(float px, float py, float cx, float cy, float r)
{
    float d = std::sqrt(Sq(px - cx) + Sq(py - cy));
    return r >= d ? 1 : 0;
}

int Geom_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2,
                              float dx1, float dy1, float dx2, float dy2)
{
    float sminx = std::min(sx1, sx2), smaxx = std::max(sx1, sx2);
    float sminy = std::min(sy1, sy2), smaxy = std::max(sy1, sy2);
    float dminx = std::min(dx1, dx2), dmaxx = std::max(dx1, dx2);
    float dminy = std::min(dy1, dy2), dmaxy = std::max(dy1, dy2);
    // Containment is tested first because a contained rectangle also passes the overlap test
    // below.
    if (dminx <= sminx && smaxx <= dmaxx && dminy <= sminy && smaxy <= dmaxy) return 1;
    if (sminx <= dmaxx && dminx <= smaxx && sminy <= dmaxy && dminy <= smaxy) return 2;
    return 0;
}

int Geom_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2,
                             float x1, float y1, float x2, float y2, float x3, float y3)
{
    Triangle tri(x1, y1, x2, y2, x3, y3);
    int inside = tri.Contains(sx1, sy1) + tri.Contains(sx2, sy1) + tri.Contains(sx2, sy2) +
                 tri.Contains(sx1, sy2);
    if (inside == 4) return 1;
    return inside > 0 ? 2 : 0;
}

int Geom_RectangleInCircle(float sx1, float sy1, float sx2, float sy2,
                           float cx, float cy, float r)
{
    float r2 = r * r;
    // Clamping the centre to the rectangle gives its nearest point; if that is beyond r, nothing
    // touches.
    float nx = std::min(std::max(sx1, cx), sx2);
    float ny = std::min(std::max(sy1, cy), sy2);
    if (Sq(nx - cx) + Sq(ny - cy) > r2) return 0;
    const float corners[4][2] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx1, sy2}};
    // A circle is convex, so four corners inside mean the whole rectangle is.
    for (const auto& c : corners)
        if (Sq(c[0] - cx) + Sq(c[1] - cy) > r2) return 2;
    return 1;
}
