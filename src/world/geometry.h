// Point and rectangle tests against rectangles, triangles and circles, in single precision.
// Point tests give 0 or 1; rectangle tests 0 (apart), 1 (wholly inside), 2 (partial overlap).
#pragma once

int Geom_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2);
// Inside when both weights are >= 0 and their sum is < 1: the edges from the first vertex
// count as inside, the opposite edge does not.
int Geom_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2,
                         float x3, float y3);
int Geom_PointInCircle(float px, float py, float cx, float cy, float r);
int Geom_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2,
                              float dx1, float dy1, float dx2, float dy2);
// Only the four corners are tested: a triangle inside the rectangle gives 0.
int Geom_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2,
                             float x1, float y1, float x2, float y2, float x3, float y3);
// The rectangle is taken as given (sx1 <= sx2, sy1 <= sy2 assumed).
int Geom_RectangleInCircle(float sx1, float sy1, float sx2, float sy2,
                           float cx, float cy, float r);
