// The maths built-ins and Math_RegisterBuiltins, which enters them together with the text,
// array and random built-ins in the engine's fixed order.
#include <cmath>
#include <vector>
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/maths.h"
#include "core/maths_builtins.h"
#include "core/random.h"
#include "core/value_convert.h"
#include "script/errors.h"

namespace {

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// Kind tests compare the whole kind word, so a real carrying a data-structure mark is not
// a plain real.
template <uint32_t Kind> BUILTIN(F_IsKind)
{
    Value_SetReal(result, args[0].kind == Kind ? 1.0 : 0.0);
}

// One-argument double built-ins.
template <double (*Op)(double)> BUILTIN(F_Real1)
{
    Value_SetReal(result, Op(Arg_GetReal(args, 0)));
}

// One-argument single-precision built-ins.
template <float (*Op)(float)> BUILTIN(F_Float1)
{
    Value_SetReal(result, Op(Arg_GetFloat(args, 0)));
}

// Their values for a finite real argument, for callers that have one (BuiltinReal1).
template <double (*Op)(double)> bool Real1(double x, double& result)
{
    result = Op(x);
    return true;
}
template <float (*Op)(float)> bool Float1(double x, double& result)
{
    result = Op(static_cast<float>(x));
    return true;
}

// The rows of the two families: the built-in with its real form.
template <double (*Op)(double)> constexpr BuiltinRow RealRow(const char* name)
{
    return {name, F_Real1<Op>, 1, false, Real1<Op>};
}
template <float (*Op)(float)> constexpr BuiltinRow FloatRow(const char* name)
{
    return {name, F_Float1<Op>, 1, false, Float1<Op>};
}

// Arc sine and cosine: out of range is reported (not fatal) and leaves real 0.
template <bool (*Op)(float, float*), const char* Message> BUILTIN(F_Arc)
{
    Value_SetReal(result, 0.0);
    float out;
    if (Op(Arg_GetFloat(args, 0), &out)) Value_SetReal(result, out);
    else Error_Report(Message, false);
}
// Two points in single precision: (x1, y1, x2, y2), or (x1, y1, z1, x2, y2, z2) in 3-D.
template <auto Op> BUILTIN(F_Float4)
{
    float v[4];
    for (int k = 0; k < 4; ++k) v[k] = Arg_GetFloat(args, k);
    Value_SetReal(result, Op(v[0], v[1], v[2], v[3]));
}

template <auto Op> BUILTIN(F_Float6)
{
    float v[6];
    for (int k = 0; k < 6; ++k) v[k] = Arg_GetFloat(args, k);
    Value_SetReal(result, Op(v[0], v[1], v[2], v[3], v[4], v[5]));
}

constexpr char kArcSinError[] = "Error in function arcsin().";
constexpr char kArcCosError[] = "Error in function arccos().";

double Abs(double x) { return std::fabs(x); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Sqr(double x) { return x * x; }
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }
double Log2(double x) { return std::log(x) / std::log(2.0); }
double Log10(double x) { return std::log10(x); }
double DegToRad(double x) { return x * MATH_PI_F / 180.0; }
double RadToDeg(double x) { return x * 180.0 / MATH_PI_F; }
// round gives a whole number, which has no sign at zero: -0.4 rounds to 0, where nearbyint keeps
// the sign (-0, which atan2 and the fixed-point text would tell apart from 0).
double RoundWhole(double x) { return Math_Round(x) + 0.0; }

// (a negative number is reported by the built-in)
bool SqrtReal(double x, double& result)
{
    if (x < 0) return false;
    result = std::sqrt(x);
    return true;
}

BUILTIN(F_Sqrt)
{
    double x = Arg_GetReal(args, 0);
    if (x < 0) {
        Error_Report("Cannot apply sqrt to negative number.", false);
        Value_SetReal(result, 0.0);
        return;
    }
    Value_SetReal(result, std::sqrt(x));
}

BUILTIN(F_Power)
{
    double x = Arg_GetReal(args, 0);
    Value_SetReal(result, std::pow(x, Arg_GetReal(args, 1)));
}

BUILTIN(F_LogN)
{
    double n = Arg_GetReal(args, 0);
    Value_SetReal(result, std::log(Arg_GetReal(args, 1)) / std::log(n));
}

template <float (*Op)(float, float)> BUILTIN(F_Float2)
{
    float a = Arg_GetFloat(args, 0);
    Value_SetReal(result, Op(a, Arg_GetFloat(args, 1)));
}

// The argument with the smallest (Less) or largest real value, returned as the argument
// itself with its kind; the earliest wins a tie.
template <bool Less> void Extreme(RValue& result, int argc, RValue* args)
{
    Value_SetReal(result, 0.0);
    if (argc <= 0) return;
    double best = Arg_GetReal(args, 0);
    Value_Assign(result, args[0]);
    for (int k = 1; k < argc; ++k) {
        double v = Arg_GetReal(args, k);
        if (Less ? v < best : v > best) {
            best = v;
            Value_Assign(result, args[k]);
        }
    }
}
BUILTIN(F_Min) { Extreme<true>(result, argc, args); }
BUILTIN(F_Max) { Extreme<false>(result, argc, args); }

BUILTIN(F_Mean)
{
    double sum = 0;
    for (int k = 0; k < argc; ++k) sum += Arg_GetReal(args, k);
    Value_SetReal(result, argc > 0 ? sum / argc : 0.0);
}

BUILTIN(F_Median)
{
    std::vector<double> values(argc > 0 ? argc : 0);
    for (int k = 0; k < argc; ++k) values[k] = Arg_GetReal(args, k);
    Value_SetReal(result, Math_Median(values.data(), argc));
}

BUILTIN(F_Clamp)
{
    double x = Arg_GetReal(args, 0), lo = Arg_GetReal(args, 1), hi = Arg_GetReal(args, 2);
    double v = x < lo ? lo : x;   // max(x, lo), then min with hi: hi wins when lo > hi
    Value_SetReal(result, hi < v ? hi : v);
}

BUILTIN(F_Lerp)
{
    double a = Arg_GetReal(args, 0), b = Arg_GetReal(args, 1), t = Arg_GetReal(args, 2);
    Value_SetReal(result, a + t * (b - a));
}

BUILTIN(F_RealOf)
{
    double v = Value_ToReal(args[0]);
    Value_SetReal(result, v);
}

BUILTIN(F_Int64Of)
{
    int64_t v = Value_ToInt64(args[0]);
    Value_SetInt64(result, v);
}

BUILTIN(F_PtrOf)
{
    intptr_t v = Value_ToPointer(args[0]);
    Value_Release(result);
    result.ptr = reinterpret_cast<void*>(v);
    result.kind = VALUE_PTR;
}

BUILTIN(F_DotProduct)
{
    double v[4];
    for (int k = 0; k < 4; ++k) v[k] = Arg_GetReal(args, k);
    Value_SetReal(result, v[0] * v[2] + v[1] * v[3]);
}

BUILTIN(F_DotProduct3D)
{
    double v[6];
    for (int k = 0; k < 6; ++k) v[k] = Arg_GetReal(args, k);
    Value_SetReal(result, v[0] * v[3] + v[1] * v[4] + v[2] * v[5]);
}

// Registered for one argument while it reads two, so the call path pads only the first: a
// missing second one reads as undefined here (borrowed copies, never released).
BUILTIN(F_AngleDifference)
{
    RValue both[2] = {args[0], argc > 1 ? args[1] : Value_Undefined()};
    Value_SetReal(result, Math_AngleDifference(Arg_GetFloat(both, 0), Arg_GetFloat(both, 1)));
}

BUILTIN(F_MathSetEpsilon)
{
    Math_SetEpsilon(Arg_GetReal(args, 0));
}

BUILTIN(F_MathGetEpsilon) { Value_SetReal(result, g_MathEpsilon); }

float LengthDirX(float length, float direction) { return Math_LengthDirX(length, direction); }
float LengthDirY(float length, float direction) { return Math_LengthDirY(length, direction); }

// The registry records these counts and flags; calls are never refused on their account.
const BuiltinRow kMathRowsHead[] = {
    {"is_bool", F_IsKind<VALUE_BOOL>, 1, false},
    {"is_real", F_IsKind<VALUE_REAL>, 1, false},
    {"is_string", F_IsKind<VALUE_STRING>, 1, false},
    {"is_array", F_IsKind<VALUE_ARRAY>, 1, false},
    {"is_undefined", F_IsKind<VALUE_UNDEFINED>, 1, false},
    {"is_int32", F_IsKind<VALUE_INT32>, 1, false},
    {"is_int64", F_IsKind<VALUE_INT64>, 1, false},
    {"is_ptr", F_IsKind<VALUE_PTR>, 1, false},
    {"is_vec3", F_IsKind<VALUE_VEC3>, 1, false},
    {"is_vec4", F_IsKind<VALUE_VEC4>, 1, false},
    {"is_matrix", F_IsKind<VALUE_MATRIX>, 1, false},
    {"array_length_1d", F_ArrayLength1D, 1, false},
    {"array_length_2d", F_ArrayLength2D, 2, false},
    {"array_height_2d", F_ArrayHeight2D, 1, false},
    {"array_get", F_ArrayGet, 2, false},
    {"array_set", F_ArraySet, 3, false},
    {"array_set_pre", F_ArraySetPre, 3, false},
    {"array_set_post", F_ArraySetPost, 3, false},
    {"array_get_2D", F_ArrayGet2D, 2, false},
    {"array_set_2D", F_ArraySet2D, 3, false},
    {"array_set_2D_pre", F_ArraySet2DPre, 3, false},
    {"array_set_2D_post", F_ArraySet2DPost, 3, false},
};

// After the random built-ins (which the generator's family supplies, in this order).
const BuiltinRow kMathRowsTail[] = {
    RealRow<Abs>("abs"),
    RealRow<RoundWhole>("round"),
    RealRow<Floor>("floor"),
    RealRow<Ceil>("ceil"),
    RealRow<Math_Sign>("sign"),
    RealRow<Math_Frac>("frac"),
    {"sqrt", F_Sqrt, 1, false, SqrtReal},
    RealRow<Sqr>("sqr"),
    RealRow<Exp>("exp"),
    RealRow<Ln>("ln"),
    RealRow<Log2>("log2"),
    RealRow<Log10>("log10"),
    FloatRow<Math_Sin>("sin"),
    FloatRow<Math_Cos>("cos"),
    FloatRow<Math_Tan>("tan"),
    {"arcsin", F_Arc<Math_ArcSin, kArcSinError>, 1, false},
    {"arccos", F_Arc<Math_ArcCos, kArcCosError>, 1, false},
    FloatRow<Math_ArcTan>("arctan"),
    {"arctan2", F_Float2<Math_ArcTan2>, 2, false},
    FloatRow<Math_DSin>("dsin"),
    FloatRow<Math_DCos>("dcos"),
    FloatRow<Math_DTan>("dtan"),
    {"darcsin", F_Arc<Math_DArcSin, kArcSinError>, 1, false},
    {"darccos", F_Arc<Math_DArcCos, kArcCosError>, 1, false},
    FloatRow<Math_DArcTan>("darctan"),
    {"darctan2", F_Float2<Math_DArcTan2>, 2, false},
    RealRow<DegToRad>("degtorad"),
    RealRow<RadToDeg>("radtodeg"),
    {"power", F_Power, 2, false},
    {"logn", F_LogN, 2, false},
    {"min", F_Min, -1, false},
    {"max", F_Max, -1, false},
    {"min3", F_Min, 3, false},
    {"max3", F_Max, 3, false},
    {"mean", F_Mean, -1, false},
    {"median", F_Median, -1, false},
    {"choose", F_Choose, -1, false},
    {"clamp", F_Clamp, 3, true},
    {"lerp", F_Lerp, 3, true},
    {"real", F_RealOf, 1, false},
    {"string", F_String, 1, false},
    {"int64", F_Int64Of, 1, false},
    {"ptr", F_PtrOf, 1, false},
    {"string_format", F_StringFormat, 3, false},
    {"chr", F_Chr, 1, false},
    {"ansi_char", F_AnsiChar, 1, false},
    {"ord", F_Ord, 1, false},
    {"string_length", F_StringLength, 1, false},
    {"string_pos", F_StringPos, 2, false},
    {"string_copy", F_StringCopy, 3, false},
    {"string_char_at", F_StringCharAt, 2, false},
    {"string_ord_at", F_StringOrdAt, 2, false},
    {"string_byte_length", F_StringByteLength, 1, false},
    {"string_byte_at", F_StringByteAt, 2, false},
    {"string_set_byte_at", F_StringSetByteAt, 3, false},
    {"string_delete", F_StringDelete, 3, false},
    {"string_insert", F_StringInsert, 3, false},
    {"string_lower", F_StringLower, 1, false},
    {"string_upper", F_StringUpper, 1, false},
    {"string_repeat", F_StringRepeat, 2, false},
    {"string_letters", F_StringLetters, 1, false},
    {"string_digits", F_StringDigits, 1, false},
    {"string_lettersdigits", F_StringLettersDigits, 1, false},
    {"string_replace", F_StringReplace, 3, false},
    {"string_replace_all", F_StringReplaceAll, 3, false},
    {"string_count", F_StringCount, 2, false},
    {"point_distance", F_Float4<Math_PointDistance>, 4, false},
    {"point_direction", F_Float4<Math_PointDirection>, 4, false},
    {"lengthdir_x", F_Float2<LengthDirX>, 2, false},
    {"lengthdir_y", F_Float2<LengthDirY>, 2, false},
    {"point_distance_3d", F_Float6<Math_PointDistance3D>, 6, false},
    {"dot_product", F_DotProduct, 4, false},
    {"dot_product_normalised", F_Float4<Math_DotProductNormalised>, 4, false},
    {"dot_product_3d", F_DotProduct3D, 6, false},
    {"dot_product_3d_normalised", F_Float6<Math_DotProduct3DNormalised>, 6, false},
    {"math_set_epsilon", F_MathSetEpsilon, 1, false},
    {"math_get_epsilon", F_MathGetEpsilon, 0, false},
    // Registered with 1 although it reads two arguments.
    {"angle_difference", F_AngleDifference, 1, false},
};
static_assert(sizeof kMathRowsHead / sizeof kMathRowsHead[0] + 8 +
              sizeof kMathRowsTail / sizeof kMathRowsTail[0] == 108,
              "the maths registrar enters 108 names");

} // namespace

void Math_RegisterBuiltins()
{
    // Each game load starts from the default tolerance.
    g_MathEpsilon = MATH_EPSILON_DEFAULT;
    Function_AddTable(kMathRowsHead);
    Function_AddTable(g_RandomBuiltins, 8);
    Function_AddTable(kMathRowsTail);
}
