// Numeric routines behind the maths built-ins, and the entries the compiled game calls
// directly. "Single" steps round each named intermediate to float, as the script library
// always has; everything else is double.
#pragma once
#include <cmath>
#include <cstdint>

// The single-precision pi, held as a double, used by every degree/radian conversion.
constexpr double MATH_PI_F = 3.1415927410125732;

// Tolerance of real comparisons (Value_Equal, the VM's compare); math_set_epsilon sets it.
extern double g_MathEpsilon;
constexpr double MATH_EPSILON_DEFAULT = 1e-10;
// Accepts 0 <= e < 1; anything else leaves the epsilon unchanged. True when set.
bool Math_SetEpsilon(double e);

// A single-precision result below 0.00001 in magnitude becomes 0.
float Math_Snap(float x);

// The whole part of `x` in 32 or 64 bits: beyond them it saturates, NaN is 0.
inline int32_t Math_TruncSaturated(double x)
{
    if (x != x) return 0;
    if (x >= 2147483648.0) return INT32_MAX;
    if (x <= -2147483649.0) return INT32_MIN;
    return int32_t(x);
}
inline int64_t Math_TruncSaturated64(double x)
{
    if (x != x) return 0;
    if (x >= 9223372036854775808.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(x);
}
// The nearest integer, halves to even, saturated the same way.
inline int32_t Math_RoundSaturated(double x) { return Math_TruncSaturated(std::nearbyint(x)); }
inline int64_t Math_RoundSaturated64(double x) { return Math_TruncSaturated64(std::nearbyint(x)); }

// Nearest integer, halves to even, as a real: values beyond 32 bits stay exact.
double Math_Round(double x);
double Math_Sign(double x);
double Math_Frac(double x);

float Math_Sin(float x);
float Math_Cos(float x);
float Math_Tan(float x);
float Math_DSin(float degrees);
float Math_DCos(float degrees);
float Math_DTan(float degrees);
// Arc sine and cosine report false (and leave *out alone) outside -1..1.
bool Math_ArcSin(float x, float* out);
bool Math_ArcCos(float x, float* out);
bool Math_DArcSin(float x, float* out);
bool Math_DArcCos(float x, float* out);
float Math_ArcTan(float x);
float Math_DArcTan(float x);
float Math_ArcTan2(float y, float x);
float Math_DArcTan2(float y, float x);

float Math_PointDistance(float x1, float y1, float x2, float y2);
float Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2);
// Degrees in 0 <= d < 360, screen convention (90 is up).
float Math_PointDirection(float x1, float y1, float x2, float y2);
float Math_LengthDirX(float length, float direction);
float Math_LengthDirY(float length, float direction);
double Math_DotProductNormalised(float x1, float y1, float x2, float y2);
double Math_DotProduct3DNormalised(float x1, float y1, float z1, float x2, float y2, float z2);
// Signed smallest rotation from b to a, in -180 <= r < 180.
double Math_AngleDifference(float a, float b);
float Math_FloorF(float x);

// Median of count reals (the upper middle for an even count); 0 for none. Sorts values.
double Math_Median(double* values, int count);

