// The Math object, Number.prototype with the Number constructor, and Boolean.prototype's
// methods. Number texts come from the C library's printf conversions and the radix digit
// routines of the conversions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include "core/maths.h"
#include "core/variable_list.h"
#include "script/js_convert.h"
#include "script/js_library.h"
#include "script/js_object.h"
#include "script/js_pending.h"
#include "script/js_stdlib.h"
#include "world/script_object.h"

// Builds the script's Math object and the Number constructor with its prototype methods, and
// supplies natives for Boolean.prototype. A native takes its operand from its arguments, converted
// by JS_ToNumber, or from the "[[PrimitiveValue]]" node of the this object, and writes its answer
// through the JSLib_Set helpers or SetNumberText. When a conversion or check fails, it returns
// early and leaves result untouched. JS_InitNumber has to run before Number objects are
// constructed, because JS_Number_Construct links them to the prototype held here; while it is null
// they keep the plain object prototype.
ZLObjectBase* g_NumberPrototype = nullptr;

namespace {

// False for a null object and for one without a class name, so callers can pass the this object
// unchecked.
bool HasClass(ZLObjectBase* o, const char* cls)
{
    const char* c = o ? JS_ClassOf(o) : nullptr;
    return c && std::strcmp(c, cls) == 0;
}

// The "[[PrimitiveValue]]" node of the this object, or null.
const RValue* PrimitiveOf(CInstance* self)
{
    // The pointer goes into the object's own property node, so it must not be kept across anything
    // that could change the object.
    ZLObjectBase* o = JSLib_Self(self);
    VariableListNode* node = o ? JS_FindNode(o, "[[PrimitiveValue]]") : nullptr;
    return node ? &node->value : nullptr;
}

// The number a formatting method works on; a this without one throws TypeError.
bool FormattedValue(CInstance* self, double& x)
{
    // The test is for the primitive value node, not for the class, unlike
    // Number.prototype.toString, which checks the class through HasClass first.
    const RValue* v = PrimitiveOf(self);
    if (!v) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    x = JS_NumberValue(*v);
    // Negative zero prints as zero, as every other number text of the engine does.
    if (x == 0.0) x = 0.0;
    return true;
}

// printf into a text sized to what the conversion writes.
std::string Format(const char* format, int precision, double x)
{
    // The first snprintf writes nothing and returns the length without the terminator. The buffer
    // gets one character more for that terminator, and the last resize drops it again. The format
    // must take exactly one int for its * and one double.
    const int n = std::snprintf(nullptr, 0, format, precision, x);
    if (n <= 0) return std::string();
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, precision, x);
    out.resize(size_t(n));
    return out;
}

// The exponent of an "e" form without leading zeros ("1.5e+07" -> "1.5e+7").
std::string ShortExponent(std::string t)
{
    // A text without an exponent passes through unchanged, which toPrecision relies on because %g
    // may write either form.
    const size_t e = t.find('e');
    if (e == std::string::npos || e + 2 >= t.size()) return t;
    // The digits start two places after the e, behind the sign. The scan stops at the last digit
    // even when it is zero, so "1e+00" becomes "1e+0" and not "1e+".
    size_t first = e + 2;
    while (first + 1 < t.size() && t[first] == '0') ++first;
    return t.erase(e + 2, first - (e + 2));
}

void SetNumberText(RValue& result, double x)
{
    // The text is made before result is released, so the old value goes only once its replacement
    // is ready.
    RValue text = Value_Undefined();
    JS_ToString(text, Value_Real(x));
    Value_Release(result);
    result = text;
}

// ToNumber of an argument with TypeError "NoMessage" on failure; false when the caller stops.
bool MathNumber(const RValue& v, double& x)
{
    // A status other than JS_DONE makes the caller stop, but only JS_FAILED raises the TypeError
    // here. x is NaN in those cases, and n is released on every path.
    RValue n = Value_Undefined();
    const int status = JS_ToNumber(n, v);
    x = status == JS_DONE ? n.real : JS_NaN();
    Value_Release(n);
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    return status == JS_DONE;
}

// The shared body of the one-argument Math functions: F is fixed at compile time, so each table
// entry gets its own native. No argument gives NaN; further arguments are ignored, and a failed
// conversion leaves result as it was.
template <double (*F)(double)> void MathUnary(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        JSLib_SetReal(result, JS_NaN());
        return;
    }
    double x;
    if (MathNumber(args[0], x)) JSLib_SetReal(result, F(x));
}

// The standard names are overload sets; these wrappers give MathUnary one plain function from
// double to double for each.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

// Doubles of magnitude 2^53 and above are all even integers, so they answer false. The finite test
// comes first because infinity equals its own truncation.
bool IsOddInteger(double y) { return std::isfinite(y) && std::trunc(y) == y && std::fmod(std::fabs(y), 2.0) == 1.0; }

void MinMax(RValue& result, int argc, RValue* args, bool max)
{
    // Starting from the opposite infinity lets the first number win, and gives -Infinity for max
    // and Infinity for min when there are no arguments.
    double running = max ? -HUGE_VAL : HUGE_VAL;
    for (int i = 0; i < argc; ++i) {
        double x;
        if (!MathNumber(args[i], x)) return;
        // Once NaN is reached it stays the answer, but the loop goes on converting the remaining
        // arguments, since a conversion can still fail and end the call. max(1, NaN, 5) is NaN.
        if (std::isnan(running)) continue;
        if (std::isnan(x) || (max ? x > running : x < running)) running = x;
    }
    JSLib_SetReal(result, running);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Math

double JS_Math_Pow(double x, double y)
{
    // The order of these tests matters: a NaN exponent wins over everything, then a zero exponent
    // gives 1 even for a NaN base, and only then does a NaN base give NaN.
    if (std::isnan(y)) return JS_NaN();
    if (y == 0.0) return 1.0;
    if (std::isnan(x)) return JS_NaN();
    if (std::isinf(y)) {
        const double a = std::fabs(x);
        // The C library's pow gives 1 for a base of 1 or -1 with an infinite exponent; the script
        // rule is NaN.
        if (a == 1.0) return JS_NaN();
        // The power grows without bound when a magnitude above 1 meets +Infinity or one below 1
        // meets -Infinity. For 0.5 and -Infinity both comparisons are false, so they agree and the
        // answer is Infinity.
        return (a > 1.0) == (y > 0) ? HUGE_VAL : 0.0;
    }
    if (std::isinf(x)) {
        // The sign of an infinite base survives only an odd integer exponent: -Infinity to the
        // power 3 is -Infinity, to the power 2 Infinity, and to the power -3 negative zero.
        if (x > 0) return y > 0 ? HUGE_VAL : 0.0;
        if (y > 0) return IsOddInteger(y) ? -HUGE_VAL : HUGE_VAL;
        return IsOddInteger(y) ? -0.0 : 0.0;
    }
    if (x == 0.0) {
        // signbit tells negative zero from zero, which x == 0.0 cannot. Negative zero to the power
        // -3 is -Infinity, to the power -2 Infinity.
        if (!std::signbit(x)) return y > 0 ? 0.0 : HUGE_VAL;
        if (y > 0) return IsOddInteger(y) ? -0.0 : 0.0;
        return IsOddInteger(y) ? -HUGE_VAL : HUGE_VAL;
    }
    // A negative base has no real power for a fractional exponent, so -8 to the power 1/3 is NaN,
    // not -2.
    if (x < 0 && std::trunc(y) != y) return JS_NaN();
    return std::pow(x, y);
}

void JS_Math_pow(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        JSLib_SetReal(result, JS_NaN());
        return;
    }
    // The exponent converts first.
    double x, y;
    if (!MathNumber(args[1], y) || !MathNumber(args[0], x)) return;
    JSLib_SetReal(result, JS_Math_Pow(x, y));
}

void JS_Math_atan2(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        JSLib_SetReal(result, JS_NaN());
        return;
    }
    double y, x;
    // The first argument is the y coordinate and converts first; if it fails, the second is not
    // converted at all.
    if (MathNumber(args[0], y) && MathNumber(args[1], x)) JSLib_SetReal(result, std::atan2(y, x));
}

void JS_Math_max(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { MinMax(result, argc, args, true); }
void JS_Math_min(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { MinMax(result, argc, args, false); }

void JS_InitMath()
{
    static const JSMethod kFunctions[] = {
        {"abs", &MathUnary<&Abs>, 0, 0},     {"acos", &MathUnary<&Acos>, 0, 0},   {"asin", &MathUnary<&Asin>, 0, 0},
        {"atan", &MathUnary<&Atan>, 0, 0},   {"atan2", &JS_Math_atan2, 0, 0},     {"ceil", &MathUnary<&Ceil>, 0, 0},
        {"cos", &MathUnary<&Cos>, 0, 0},     {"exp", &MathUnary<&Exp>, 0, 0},     {"floor", &MathUnary<&Floor>, 0, 0},
        {"log", &MathUnary<&Log>, 0, 0},     {"max", &JS_Math_max, 0, 0},         {"min", &JS_Math_min, 0, 0},
        {"pow", &JS_Math_pow, 0, 0},         {"random", &JS_Math_random, 0, 0},   {"round", &MathUnary<&Math_Round>, 0, 0},
        {"sin", &MathUnary<&Sin>, 0, 0},     {"sqrt", &MathUnary<&Sqrt>, 0, 0},   {"tan", &MathUnary<&Tan>, 0, 0},
    };
    static const struct {
        const char* name;
        double value;
    } kConstants[] = {
        {"E", 2.718281828459045},     {"LN10", 2.302585092994046},   {"LN2", 0.6931471805599453},
        {"LOG2E", 1.4426950408889634}, {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
        {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
    };
    // The object starts as a plain Object and is then given its own class name and members. If
    // g_ObjectPrototype is still null, it keeps the null prototype link written by
    // JS_Object_Construct.
    RValue made = Value_Undefined();
    JS_Object_Construct(made, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* math = made.obj;
    ZLObject_AddStringProperty(math, "[[Class]]", "Math", 0);
    if (g_ObjectPrototype) ZLObject_AddObjectProperty(math, "[[Prototype]]", g_ObjectPrototype, 0);
    // Flags of 0 leave the constants without the writable flag, so JS_CanPut refuses a script's
    // store to Math.PI.
    for (const auto& c : kConstants) ZLObject_AddRealProperty(math, c.name, c.value, 0);
    JS_DefineMethods(math, kFunctions);
    JS_DefineGlobal("Math", math);
}

// ---------------------------------------------------------------------------------------------
// Number

void JS_Number_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Number() without an argument is 0, whereas the Math functions answer NaN for a missing one.
    if (argc < 1) {
        JSLib_SetReal(result, 0.0);
        return;
    }
    RValue n = Value_Undefined();
    const int status = JS_ToNumber(n, args[0]);
    if (status == JS_FAILED) JS_ThrowTypeError("Could not convert to a number");
    if (status == JS_DONE) JSLib_SetReal(result, n.real);
    Value_Release(n);
}

void JS_Number_Construct(RValue& result, ZLObjectBase*, CInstance*, int argc, RValue* args)
{
    // The argument is converted before the object is built, so a failed conversion leaves result
    // alone and makes no half-finished Number.
    double x = 0.0;
    if (argc > 0) {
        RValue n = Value_Undefined();
        const int status = JS_ToNumber(n, args[0]);
        x = n.real;
        Value_Release(n);
        if (status == JS_FAILED) JS_ThrowTypeError("Could not convert to a number");
        if (status != JS_DONE) return;
    }
    // This releases the old result and installs the internal methods of a plain object; the lines
    // after it turn that object into a Number wrapping x.
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* o = result.obj;
    ZLObject_AddStringProperty(o, "[[Class]]", "Number", 0);
    if (g_NumberPrototype) ZLObject_AddObjectProperty(o, "[[Prototype]]", g_NumberPrototype, 0);
    ZLObject_AddBoolProperty(o, "[[Extensible]]", true, 0);
    ZLObject_AddRealProperty(o, "[[PrimitiveValue]]", x, 0);
}

std::string JS_NumberToRadix(double x, int radix)
{
    // The result is built from three parts: fraction digits with their rounding, integer digits
    // from the lowest up, and the sign. x must be finite and radix within 2 to 36, which the
    // caller checks.
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const bool negative = x < 0;
    const double value = std::fabs(x);
    double integer = std::floor(value);
    double fraction = value - integer;
    // The fraction stops once its digits pin the double down: delta is half the gap to the
    // next double, scaled along with the fraction, and the last digit is rounded half to even
    // (a carry may run back into the integer part). Without this an odd radix would never end
    // a binary fraction (0.5 in radix 3).
    double delta = std::max(0.5 * (std::nextafter(value, HUGE_VAL) - value), std::nextafter(0.0, 1.0));
    std::string fractionDigits;
    // delta is above zero even for 0, so a whole number, whose fraction is 0, skips the loop and
    // gets no point.
    if (fraction >= delta) {
        do {
            fraction *= radix;
            delta *= radix;
            const int digit = int(fraction);
            fractionDigits += kDigits[digit];
            fraction -= digit;
            // Rounding up ends the text once the rounded digit still lies within delta of the
            // value. For 0.5 in radix 3 the fraction stays 0.5 and every digit is 1, until at the
            // 34th digit delta passes 0.5 and that last 1 becomes 2.
            if ((fraction > 0.5 || (fraction == 0.5 && (digit & 1))) && fraction + delta > 1) {
                while (true) {
                    if (fractionDigits.empty()) {
                        integer += 1;
                        break;
                    }
                    const char last = fractionDigits.back();
                    fractionDigits.pop_back();
                    const int d = last > '9' ? last - 'a' + 10 : last - '0';
                    // A digit already at radix - 1 is dropped and the carry moves to the one
                    // before it, so in radix 16 "3f" becomes "4". When none are left, the integer
                    // part takes the carry.
                    if (d + 1 < radix) {
                        fractionDigits += kDigits[d + 1];
                        break;
                    }
                }
                break;
            }
        } while (fraction >= delta);
    }
    // Integer digits below the double's precision are written as zeros.
    std::string integerDigits;
    while (integer / radix >= 9007199254740992.0) {
        integer /= radix;
        integerDigits += '0';
    }
    // The body runs once even for 0, which gives "0". Digits come out lowest first and are
    // reversed below: 26 in radix 16 gives 'a' and then '1', written "1a".
    do {
        const double remainder = std::fmod(integer, radix);
        integerDigits += kDigits[int(remainder)];
        integer = (integer - remainder) / radix;
    } while (integer > 0);
    std::string text = negative ? "-" : "";
    text.append(integerDigits.rbegin(), integerDigits.rend());
    if (!fractionDigits.empty()) text += "." + fractionDigits;
    return text;
}

void JS_Number_Prototype_toString(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!HasClass(JSLib_Self(self), "Number")) {
        JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
        return;
    }
    const RValue* v = PrimitiveOf(self);
    const double x = v ? JS_NumberValue(*v) : 0.0;
    double radix = 10;
    if (argc == 1 && Value_Kind(args[0]) != VALUE_UNDEFINED) radix = JS_ToInteger(args[0]);
    if (radix == 10) return SetNumberText(result, x);
    // Written as a negated range so that a NaN radix, which fails both comparisons, is refused as
    // well.
    if (!(radix >= 2 && radix <= 36)) {
        JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
        return;
    }
    // These have no digits, and an infinite value would never leave the loop in JS_NumberToRadix
    // that divides by the radix.
    if (std::isnan(x) || std::isinf(x)) return SetNumberText(result, x);
    JSLib_SetText(result, JS_NumberToRadix(x, int(radix)).c_str());
}

void JS_Number_Prototype_toLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    const RValue* v = HasClass(JSLib_Self(self), "Number") ? PrimitiveOf(self) : nullptr;
    if (!v) return JS_ThrowTypeError("NoMessage");
    SetNumberText(result, JS_NumberValue(*v));
}

void JS_Number_Prototype_valueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    const RValue* v = HasClass(JSLib_Self(self), "Number") ? PrimitiveOf(self) : nullptr;
    if (!v) return JS_ThrowTypeError("NoMessage");
    JSLib_SetReal(result, JS_NumberValue(*v));
}

void JS_Number_Prototype_toFixed(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    double x;
    if (!FormattedValue(self, x)) return;
    const double f = argc > 0 ? JS_ToInteger(args[0]) : 0.0;
    if (!(f >= 0 && f <= 20)) return JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
    // NaN is tested first because it fails the comparison below. Positive infinity is caught by
    // the 1e21 limit, so the infinity left for the third test is the negative one.
    if (std::isnan(x)) return JSLib_SetText(result, "NaN");
    if (x >= 1e21) return SetNumberText(result, x);
    if (std::isinf(x)) return JSLib_SetText(result, "-Infinity");
    JSLib_SetText(result, Format("%.*f", int(f), x).c_str());
}

void JS_Number_Prototype_toExponential(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    double x;
    if (!FormattedValue(self, x)) return;
    // Without a digit count five are written, so 12345 gives "1.23450e+4".
    const double d = argc > 0 && Value_Kind(args[0]) != VALUE_UNDEFINED ? JS_ToInteger(args[0]) : 5.0;
    if (!(d >= 0 && d <= 20))
        return JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
    if (std::isnan(x) || std::isinf(x)) return SetNumberText(result, x);
    JSLib_SetText(result, ShortExponent(Format("%.*e", int(d), x)).c_str());
}

void JS_Number_Prototype_toPrecision(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    double x;
    if (!FormattedValue(self, x)) return;
    if (argc < 1 || Value_Kind(args[0]) == VALUE_UNDEFINED) return SetNumberText(result, x);
    const double p = JS_ToInteger(args[0]);
    if (!(p >= 1 && p <= 20)) return JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
    if (std::isnan(x) || std::isinf(x)) return SetNumberText(result, x);
    std::string t = Format("%.*g", int(p), x);
    // %g drops trailing zeros. A text without a point that is shorter than the precision is
    // printed again with decimals for the difference: 5 at precision 3 gives "5" and then "5.00".
    if (int(p) > int(t.size()) && t.find('.') == std::string::npos) t = Format("%.*f", int(p) - int(t.size()), x);
    JSLib_SetText(result, ShortExponent(t).c_str());
}

void JS_InitNumber()
{
    static const JSMethod kPrototype[] = {
        {"toString", &JS_Number_Prototype_toString, 0},
        {"toLocaleString", &JS_Number_Prototype_toLocaleString, 0},
        {"valueOf", &JS_Number_Prototype_valueOf, 0},
        {"toFixed", &JS_Number_Prototype_toFixed, 1},
        {"toExponential", &JS_Number_Prototype_toExponential, 1},
        {"toPrecision", &JS_Number_Prototype_toPrecision, 1},
    };
    static const struct {
        const char* name;
        uint64_t bits;
    } kConstants[] = {
        {"MAX_VALUE", 0x7FEFFFFFFFFFFFFFull},         {"MIN_VALUE", 0x0000000000000001ull},
        {"NaN", 0x7FFFFFFFFFFFFFFFull},               {"NEGATIVE_INFINITY", 0xFFF0000000000000ull},
        {"POSITIVE_INFINITY", 0x7FF0000000000000ull},
    };
    // JS_MakeStandardObject gets the address of this variable through the description and must
    // have filled it in by the time it returns, as the next statement uses it.
    g_NumberPrototype = nullptr;
    const JSStandardObject d{"Number", &g_NumberPrototype, "Number", nullptr, &JS_Number_Call, &JS_Number_Construct, 0,
                             kPrototype, {}, 0};
    ZLObjectBase* constructor = JS_MakeStandardObject(d);
    // The prototype has a primitive value itself, so PrimitiveOf finds 0 when a method is called
    // on Number.prototype directly.
    ZLObject_AddRealProperty(g_NumberPrototype, "[[PrimitiveValue]]", 0.0, 0);
    for (const auto& c : kConstants) {
        double value;
        // The constants are kept as IEEE 754 bit patterns, and memcpy reinterprets them as doubles
        // without breaking the aliasing rules.
        std::memcpy(&value, &c.bits, sizeof value);
        ZLObject_AddRealProperty(constructor, c.name, value, 0);
    }
    JS_DefineGlobal("Number", constructor);
}

// ---------------------------------------------------------------------------------------------
// Boolean.prototype

void JS_Boolean_Prototype_toString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    if (!HasClass(JSLib_Self(self), "Boolean")) return JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
    const RValue* v = PrimitiveOf(self);
    // A Boolean object that lacks its primitive value gets a text of its own instead of an
    // exception.
    JSLib_SetText(result, !v ? "unknown-bool" : JS_NumberValue(*v) != 0.0 ? "true" : "false");
}

void JS_Boolean_Prototype_valueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    if (!HasClass(JSLib_Self(self), "Boolean")) return JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
    if (const RValue* v = PrimitiveOf(self)) JSLib_SetBool(result, JS_NumberValue(*v) != 0.0);
}
