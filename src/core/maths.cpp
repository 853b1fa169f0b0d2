/*
 * Provides trigonometry, distances, directions, dot products, rounding and a median for script
 * values. Most functions take floats, calculate in double and round back to float at fixed points;
 * those roundings are part of the result, so removing one can change last digits. Tiny residues
 * are then snapped to whole values so that exact angles give exact answers. Directions are in
 * degrees, counter-clockwise, with y growing downwards.
 */
#include "core/maths.h"
#include <algorithm>
#include <cmath>

double g_MathEpsilon = MATH_EPSILON_DEFAULT;

// Accepts 0 up to but not including 1. The negated test also turns away NaN, and a refused value
// leaves the old epsilon in place.
bool Math_SetEpsilon(double e)
{
    if (!(e >= 0.0 && e < 1.0)) return false;
    g_MathEpsilon = e;
    return true;
}

// Clears the residue left by an inexact pi, so that Math_DCos(90) is 0 and not a few
// hundred-millionths. NaN passes through.
float Math_Snap(float x) { return std::fabs(static_cast<double>(x)) < 0.00001 ? 0.0f : x; }

namespace {
inline float ToFloat(double d) { return static_cast<float>(d); }
inline float DegToRadF(float degrees) { return ToFloat(static_cast<double>(degrees) * MATH_PI_F / 180.0); }
inline float RadToDegF(float radians) { return ToFloat(static_cast<double>(radians) * 180.0 / MATH_PI_F); }
} // namespace

// 2.5 gives 2 and 3.5 gives 4.
double Math_Round(double x)
{
    // nearbyint rounds halves to even under the default rounding mode, like the
    // processor's conversion, but keeps the whole double range.
    return std::nearbyint(x);
}

// NaN fails both tests and so gives -1.
double Math_Sign(double x)
{
    if (x > 0) return 1.0;
    if (x == 0) return 0.0;
    return -1.0;
}

// Keeps the sign of x: -2.75 gives -0.75.
double Math_Frac(double x) { return x - std::trunc(x); }

float Math_Sin(float x) { return Math_Snap(ToFloat(std::sin(static_cast<double>(x)))); }
float Math_Cos(float x) { return Math_Snap(ToFloat(std::cos(static_cast<double>(x)))); }
float Math_Tan(float x) { return Math_Snap(ToFloat(std::tan(static_cast<double>(x)))); }
float Math_DSin(float degrees) { return Math_Sin(DegToRadF(degrees)); }
float Math_DCos(float degrees) { return Math_Cos(DegToRadF(degrees)); }
float Math_DTan(float degrees) { return Math_Tan(DegToRadF(degrees)); }

namespace {

// arcsin and arccos: false outside [-1, 1]; the result is rounded to float before the optional
// conversion to degrees, as the other inverse functions do.
template <typename Inverse>
bool InverseTrig(float x, bool degrees, float* out, Inverse inverse)
{
    // Written as a negation so that NaN is refused too; out is then left untouched.
    if (!(x >= -1.0f && x <= 1.0f)) return false;
    float radians = ToFloat(inverse(static_cast<double>(x)));
    *out = Math_Snap(degrees ? RadToDegF(radians) : radians);
    return true;
}

// std::asin and std::acos are overloaded and cannot be passed to a template parameter by bare
// name; these wrappers fix the double version.
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }

} // namespace

bool Math_ArcSin(float x, float* out) { return InverseTrig(x, false, out, Asin); }
bool Math_ArcCos(float x, float* out) { return InverseTrig(x, false, out, Acos); }
bool Math_DArcSin(float x, float* out) { return InverseTrig(x, true, out, Asin); }
bool Math_DArcCos(float x, float* out) { return InverseTrig(x, true, out, Acos); }

float Math_ArcTan(float x) { return Math_Snap(ToFloat(std::atan(static_cast<double>(x)))); }
float Math_DArcTan(float x) { return Math_Snap(RadToDegF(ToFloat(std::atan(static_cast<double>(x))))); }

float Math_ArcTan2(float y, float x)
{
    return Math_Snap(ToFloat(std::atan2(static_cast<double>(y), static_cast<double>(x))));
}

float Math_DArcTan2(float y, float x)
{
    return Math_Snap(RadToDegF(ToFloat(std::atan2(static_cast<double>(y), static_cast<double>(x)))));
}

float Math_PointDistance(float x1, float y1, float x2, float y2)
{
    double dx = x2 - x1, dy = y2 - y1;   // float differences, exact in double
    // The sum is rounded to float before the root is taken, and the root is rounded again.
    float s = ToFloat(dx * dx + dy * dy);
    return ToFloat(std::sqrt(static_cast<double>(s)));
}

float Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2)
{
    double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    float s = ToFloat(dx * dx + dy * dy + dz * dz);
    return ToFloat(std::sqrt(static_cast<double>(s)));
}

float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    float dx = x2 - x1;
    float dy = y2 - y1;
    // Vertical directions are answered exactly, without passing through pi. Two equal points give
    // 0.
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    float a = ToFloat(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
    a = RadToDegF(a);
    // atan2 sees y growing downwards, so its sign is reversed here. From (0,0) to (1,1) a is 45
    // and the result 315; to (1,-1) a is -45 and the result 45. Results lie from 0 up to but not
    // including 360.
    if (a <= 0.0f) return -a;
    // An angle this side of a full turn by less than half a float step at 360 rounds onto 360,
    // which is the direction 0.
    float d = ToFloat(360.0 - a);
    return d < 360.0f ? d : 0.0f;
}

namespace {
// A result within 0.0001 of its integer part becomes that integer part.
inline float SnapFraction(float v)
{
    // trunc goes towards zero, so 5.00004 becomes 5 while 4.99996 stays as it is.
    float whole = std::trunc(v);
    return std::fabs(v - whole) < 0.0001f ? whole : v;
}
} // namespace

float Math_LengthDirX(float length, float direction)
{
    float t = DegToRadF(direction);
    // Uses the raw cosine, not Math_Cos: only the product with length is snapped.
    float c = ToFloat(std::cos(static_cast<double>(t)));
    return SnapFraction(ToFloat(static_cast<double>(c) * length));
}

float Math_LengthDirY(float length, float direction)
{
    float t = DegToRadF(direction);
    float s = ToFloat(std::sin(static_cast<double>(t)));
    // Negated because y grows downwards: length 10 in direction 90 gives -10, in keeping with
    // Math_PointDirection.
    return SnapFraction(-ToFloat(static_cast<double>(s) * length));
}

// The cosine of the angle between the vectors: (3,4) and (4,3) give 24 / 25 = 0.96. The lengths
// are rounded to float, the products are not. A zero vector makes this 0 / 0, which is NaN.
double Math_DotProductNormalised(float x1, float y1, float x2, float y2)
{
    double l1 = ToFloat(std::sqrt(static_cast<double>(ToFloat(double(x1) * x1 + double(y1) * y1))));
    double l2 = ToFloat(std::sqrt(static_cast<double>(ToFloat(double(x2) * x2 + double(y2) * y2))));
    return (double(x1) * x2 + double(y1) * y2) / (l1 * l2);
}

double Math_DotProduct3DNormalised(float x1, float y1, float z1, float x2, float y2, float z2)
{
    double l1 = ToFloat(std::sqrt(static_cast<double>(
        ToFloat(double(x1) * x1 + double(y1) * y1 + double(z1) * z1))));
    double l2 = ToFloat(std::sqrt(static_cast<double>(
        ToFloat(double(x2) * x2 + double(y2) * y2 + double(z2) * z2))));
    return (double(x1) * x2 + double(y1) * y2 + double(z1) * z2) / (l1 * l2);
}

// The signed turn from b to a, from -180 up to but not including 180. Opposite directions give
// -180.
double Math_AngleDifference(float a, float b)
{
    float d = a - b;
    d = ToFloat(std::fmod(static_cast<double>(d), 360.0));
    // fmod keeps the sign, so d may be negative; adding 360 + 180 makes it positive and centres
    // the range. For a = 10 and b = 350, -340 becomes 200 and the result is 20.
    d = d + 540.0f;
    d = ToFloat(std::fmod(static_cast<double>(d), 360.0));
    return static_cast<double>(d) - 180.0;
}

float Math_FloorF(float x) { return std::floor(x); }

// Sorts the caller's array in place. An even count yields the upper of the two middle values, not
// their mean: 1, 2, 3, 4 gives 3.
double Math_Median(double* values, int count)
{
    if (count <= 0) return 0.0;
    // The arguments come through the real getter, which turns NaN into 0, so this
    // ordering is a strict weak order.
    std::sort(values, values + count, [](double a, double b) { return a - b < 0; });
    return values[count / 2];
}
