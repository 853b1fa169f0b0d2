/*
 * Converts script values to booleans, numbers, strings, primitives and objects, and builds the
 * equality and ordering comparisons on those conversions. An object is first reduced to a
 * primitive through F_JS_ToPrimitive, which calls its valueOf and toString methods, so a
 * conversion can run script code and end in an exception. The status says how it went: JS_DONE
 * with the result in the out parameter, JS_PENDING when script code threw, JS_FAILED when no
 * conversion exists. The comparisons and the isNaN and isFinite built-ins turn JS_FAILED into a
 * TypeError, but leave an exception that is already pending as it is.
 */
#include "script/js_convert.h"
#include <utf8proc.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "core/console.h"
#include "core/number_format.h"
#include "core/random.h"
#include "core/utf8.h"
#include "script/errors.h"
#include "script/js_object.h"
#include "script/js_text.h"
#include "script/vm.h"

namespace {

// The index of a character is its digit value, so the two tables must stay in the same order.
// JS_DigitValue reads both, while the radix writers use only the lower-case one.
const char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Booleans are left out although they too keep their value in the real field: === must tell true
// from 1.
bool IsNumberKind(uint32_t k) { return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64; }

// White space of the number grammar at p: its byte length, 0 when p is not white space.
size_t WhiteSpaceBytes(const char* p)
{
    const char* cursor = p;
    // The decoder moves cursor past the character, so the distance from p is its encoded length. A
    // code of 0, the end of the text, counts as no white space, which stops SkipWhiteSpace at the
    // terminator.
    const uint32_t c = UTF8_Decode(&cursor);
    return c && JS_IsWhiteSpace(c) ? size_t(cursor - p) : 0;
}

const char* SkipWhiteSpace(const char* p)
{
    for (size_t n; (n = WhiteSpaceBytes(p)) != 0;) p += n;
    return p;
}

// Reads the whole text as one number, with white space allowed on both sides. Null, empty or blank
// text gives 0, and anything left over after the number gives NaN: " 12 " is 12, "12abc" is NaN.
double StringToNumber(const char* text)
{
    if (!text || !*text) return 0.0;
    const char* p = SkipWhiteSpace(text);
    if (!*p) return 0.0;
    double result;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        // At least one hexadecimal digit must follow the prefix, so "0x" alone is NaN and not 0.
        if (JS_DigitValue(uint8_t(*p), 16) < 0) return JS_NaN();
        uint32_t value = 0;
        for (int d; (d = JS_DigitValue(uint8_t(*p), 16)) >= 0; ++p) value = value * 16 + uint32_t(d);
        result = int32_t(value);
    } else if (strncmp(p, "Infinity", 8) == 0) {
        result = INFINITY;
        p += 8;
    } else if ((p[0] == '-' || p[0] == '+') && strncmp(p + 1, "Infinity", 8) == 0) {
        result = p[0] == '-' ? -INFINITY : INFINITY;
        // One character for the sign and eight for the word.
        p += 9;
    } else if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '+' || *p == '-') {
        // Only the decimal grammar: after a sign glibc's strtod would also read "inf", "nan"
        // and hexadecimal, none of which is a number here.
        const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
        if (!((*digits >= '0' && *digits <= '9') || *digits == '.')) return JS_NaN();
        if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return JS_NaN();
        char* end = nullptr;
        result = strtod(p, &end);
        // A point with no digits, as in "." or "-.", passes the check above, but strtod consumes
        // nothing and leaves end at p.
        if (end == p) return JS_NaN();
        p = end;
    } else {
        return JS_NaN();
    }
    p = SkipWhiteSpace(p);
    return *p ? JS_NaN() : result;
}

// Takes the number by value, so it has been worked out before out is released; JS_ToNumber can
// therefore write over the very value it reads.
void SetReal(RValue& out, double d)
{
    Value_Release(out);
    out = Value_Real(d);
}

// sign * floor(|x|) modulo 2^32, as an unsigned value.
uint32_t Modulo32(double d)
{
    if (std::isnan(d) || std::isinf(d) || d == 0.0) return 0;
    // fmod keeps the sign of its first argument, so a negative remainder is moved up by 2^32: -1
    // becomes 4294967295, which JS_ToInt32 turns back into -1. Without this step the cast of a
    // negative double to unsigned would be undefined.
    double t = std::fmod(std::trunc(d), 4294967296.0);
    if (t < 0) t += 4294967296.0;
    return uint32_t(t);
}

// Writes out whatever the status: NaN when the conversion failed, threw, or left n undefined
// because JS_ToNumber does not know the kind.
int ToNumberValue(double& out, const RValue& v)
{
    RValue n = Value_Undefined();
    const int status = JS_ToNumber(n, v);
    out = Value_Kind(n) == VALUE_REAL ? n.real : JS_NaN();
    return status;
}

} // namespace

// Meant for the three number kinds, which the callers here check first; any other kind falls to
// the default and has its real field read as it stands. An int64 beyond 2^53 may be rounded.
double JS_NumberValue(const RValue& v)
{
    switch (Value_Kind(v)) {
    case VALUE_INT32: return double(v.v32);
    case VALUE_INT64: return double(v.v64);
    default: return v.real;
    }
}

// Builds the NaN from a fixed bit pattern (sign clear, all other bits set), so each NaN made here
// has the same bits.
double JS_NaN()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

bool JS_IsWhiteSpace(uint32_t c)
{
    switch (c) {
    case 0x20: case 0x09: case 0x0A: case 0x0D: case 0x0B: case 0xA0: case 0x0C: case 0x2028:
        return true;
    default: break;
    }
    // Everything up to 0xA0 is settled by the switch above. Without this return the control
    // category below would also take in codes such as 0x01, which are not white space here.
    if (c <= 0xA0) return false;
    switch (utf8proc_get_property(utf8proc_int32_t(c))->category) {
    case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ZS: case UTF8PROC_CATEGORY_ZL: case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC: case UTF8PROC_CATEGORY_CF: case UTF8PROC_CATEGORY_CS: case UTF8PROC_CATEGORY_CO:
        return true;
    default: return false;
    }
}

// Returns -1 for a character that is no digit of the radix. The terminating zero is not in the
// part of the tables searched, so loops over text that stop at -1 also stop at its end. A radix
// above 36 is treated as 36.
int JS_DigitValue(uint32_t c, int radix)
{
    for (int i = 0; i < radix && i < 36; ++i) {
        if (c == uint8_t(kLowerDigits[i]) || c == uint8_t(kUpperDigits[i])) return i;
    }
    return -1;
}

bool JS_IsDigitInRadix(uint32_t c, int radix) { return JS_DigitValue(c, radix) >= 0; }

// False for zero of either sign, NaN, empty or null text, undefined and null. An object is true
// whatever it holds, even a wrapper around false, since none of its methods is called.
bool JS_ToBoolean(const RValue& v)
{
    switch (Value_Kind(v)) {
    case VALUE_REAL: return !(v.real == 0.0 || std::isnan(v.real));
    case VALUE_INT32: return v.v32 != 0;
    case VALUE_INT64: return v.v64 != 0;
    case VALUE_STRING: return v.str && v.str->text && v.str->text[0];
    case VALUE_UNDEFINED: case VALUE_NULL: return false;
    case VALUE_OBJECT: return true;
    case VALUE_BOOL: return v.real != 0.0;
    default:
        Error_Runtime("unhandled type (%d) for JS_ToBoolean", int(Value_Kind(v)));
        return false;
    }
}

// out is written only when a number was produced. On JS_FAILED or JS_PENDING it keeps its old
// value, as it does for an unknown kind, which still returns JS_DONE.
int JS_ToNumber(RValue& out, const RValue& value)
{
    double d;
    switch (Value_Kind(value)) {
    case VALUE_REAL: case VALUE_BOOL: d = value.real; break;
    case VALUE_INT32: d = value.v32; break;
    // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 becomes
    // 9007199254740992.
    case VALUE_INT64: d = double(value.v64); break;
    case VALUE_NULL: d = 0.0; break;
    case VALUE_UNDEFINED: d = JS_NaN(); break;
    case VALUE_STRING: d = StringToNumber(Value_GetCString(value)); break;
    case VALUE_OBJECT: {
        RValue primitive = Value_Undefined();
        int status = F_JS_ToPrimitive(primitive, value, JS_HINT_NUMBER);
        // Goes one level deep at most: on JS_DONE the value is a primitive, so the nested call
        // cannot come back to this case.
        if (status == JS_DONE) status = JS_ToNumber(out, primitive);
        Value_Release(primitive);
        return status;
    }
    default: return JS_DONE;
    }
    SetReal(out, d);
    return JS_DONE;
}

// Cuts towards zero: -2.7 gives -2. The status is not passed on, and a conversion that did not
// succeed shows up as NaN and so as 0.
double JS_ToInteger(const RValue& value)
{
    double d;
    ToNumberValue(d, value);
    if (std::isnan(d)) return 0.0;
    // Returned as they are, so infinities and the sign of -0 survive.
    if (d == 0.0 || std::isinf(d)) return d;
    return std::trunc(d);
}

// Wraps into the signed 32-bit range: 4294967295 gives -1 and 2147483648 gives -2147483648. NaN
// and the infinities give 0. The result is stored as a real, not as an int32 value.
int JS_ToInt32(RValue& out, const RValue& value)
{
    double d;
    const int status = ToNumberValue(d, value);
    if (status != JS_DONE) return status;
    SetReal(out, double(int32_t(Modulo32(d))));
    return JS_DONE;
}

int JS_ToUint32(RValue& out, const RValue& value)
{
    double d;
    const int status = ToNumberValue(d, value);
    if (status != JS_DONE) return status;
    SetReal(out, double(Modulo32(d)));
    return JS_DONE;
}

int JS_ToString(RValue& out, const RValue& value)
{
    // out is emptied before value is read, so the two must not be the same variable.
    Value_Release(out);
    out = Value_Unset();
    const uint32_t kind = Value_Kind(value);
    if (IsNumberKind(kind)) {
        const double d = JS_NumberValue(value);
        char buffer[256];
        const char* text = buffer;
        // NaN, the infinities and zero get fixed texts before the formatter is asked; the zero
        // test also matches -0, which therefore prints without its sign.
        if (std::isnan(d)) text = "NaN";
        else if (std::isinf(d)) text = d > 0 ? "Infinity" : "-Infinity";
        else if (d == 0.0) text = "0";
        else if (!Number_FormatShortest(buffer, d, 0, sizeof buffer)) text = "NaN";
        Value_FromCString(out, text);
        out.flags = 0;
        return JS_DONE;
    }
    switch (kind) {
    // The text is shared or copied as Value_CopyInto does it, but the flags of the source do not
    // go along.
    case VALUE_STRING: Value_CopyInto(out, value); out.flags = 0; return JS_DONE;
    case VALUE_UNDEFINED: Value_SetString(out, "undefined"); return JS_DONE;
    case VALUE_NULL: Value_SetString(out, "null"); return JS_DONE;
    case VALUE_BOOL: Value_SetString(out, value.real != 0.0 ? "true" : "false"); return JS_DONE;
    case VALUE_OBJECT: {
        RValue primitive = Value_Undefined();
        int status = F_JS_ToPrimitive(primitive, value, JS_HINT_STRING);
        if (status == JS_DONE) status = JS_ToString(out, primitive);
        Value_Release(primitive);
        return status;
    }
    default: Value_SetString(out, "[[unknown]]"); return JS_DONE;
    }
}

// False does not imply an object: a kind not listed here is neither, which is why F_JS_ToPrimitive
// tests for an object separately.
bool JS_IsPrimitive(const RValue& v)
{
    switch (Value_Kind(v)) {
    case VALUE_REAL: case VALUE_STRING: case VALUE_UNDEFINED: case VALUE_INT32:
    case VALUE_INT64: case VALUE_NULL: case VALUE_BOOL:
        return true;
    default: return false;
    }
}

int F_JS_ToPrimitive(RValue& out, const RValue& value, int hint)
{
    if (JS_IsPrimitive(value)) {
        Value_Release(out);
        Value_CopyInto(out, value);
        return JS_DONE;
    }
    if (Value_Kind(value) == VALUE_OBJECT && value.obj) return JS_Object_DefaultValue(value.obj, out, hint);
    Error_Runtime("unhandled type for F_JS_ToPrimitive");
    return JS_FAILED;
}

// Tries the two methods in the order set by the hint and takes the first primitive one of them
// returns. With valueOf returning 5 and toString returning "x", a number hint gives 5 and a string
// hint "x". A method that is missing, not callable or returns an object is passed over; when both
// are, the result is JS_FAILED with out unchanged and nothing thrown, so the caller must raise the
// error.
int JS_Object_DefaultValue(ZLObjectBase* object, RValue& out, int hint)
{
    bool stringHint;
    if (hint == JS_HINT_STRING) stringHint = true;
    else if (hint == 0 || hint == 7 || hint == 10) stringHint = false;
    else {
        // For the remaining hints the class decides: a Date prefers its text, every other object
        // its valueOf.
        const char* cls = JS_ClassOf(object);
        stringHint = cls && strcmp(cls, "Date") == 0;
    }
    const char* order[2] = {"valueOf", "toString"};
    if (stringHint) std::swap(order[0], order[1]);
    for (const char* method : order) {
        RValue f = Value_Unset();
        JS_Get(object, f, method);
        // A getter of the method that throws ends the conversion with its exception: the other
        // method is not tried, and no failure of our own replaces what it threw.
        if (g_VMException.pending) {
            Value_Release(f);
            return JS_PENDING;
        }
        if (Value_Kind(f) == VALUE_OBJECT && JS_IsCallable(f)) {
            // Starts as undefined because JS_Call leaves the result alone for a function with no
            // call form; undefined is a primitive and then becomes the answer.
            RValue r = Value_Undefined();
            const int status = JS_Call(object, r, f.obj, 0, nullptr);
            Value_Release(f);
            if (status == JS_PENDING) {
                Value_Release(r);
                return JS_PENDING;
            }
            if (JS_IsPrimitive(r)) {
                Value_Release(out);
                // Hands over what r holds, so r must not be released on this path.
                out = r;
                return JS_DONE;
            }
            Value_Release(r);
        } else {
            Value_Release(f);
        }
    }
    return JS_FAILED;
}

// Makes the wrapper object through its constructor; failed when the constructor made none.
static int Wrap(void (*construct)(RValue&, ZLObjectBase*, CInstance*, int, RValue*), RValue& out, const RValue& value)
{
    // The constructor gets its own copy in an argument array of one, which is released here after
    // the call; value stays the caller's.
    RValue argument;
    Value_CopyInto(argument, value);
    RValue made = Value_Undefined();
    construct(made, nullptr, nullptr, 1, &argument);
    Value_Release(argument);
    if (Value_Kind(made) != VALUE_OBJECT) {
        Value_Release(made);
        return JS_FAILED;
    }
    Value_Release(out);
    out = made;
    return JS_DONE;
}

// Numbers, strings and booleans are wrapped by their constructors, and an object is passed through
// as itself. Undefined and null have no object form: they return JS_FAILED with out untouched and
// no exception raised, leaving that to the caller.
int F_JS_ToObject(RValue& out, const RValue& value)
{
    switch (Value_Kind(value)) {
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: return Wrap(JS_Number_Construct, out, value);
    case VALUE_STRING: return Wrap(JS_String_Construct, out, value);
    case VALUE_BOOL: return Wrap(JS_Boolean_Construct, out, value);
    case VALUE_OBJECT: Value_Release(out); out = value; return JS_DONE;
    case VALUE_UNDEFINED: case VALUE_NULL: return JS_FAILED;
    default:
        Error_Runtime("unhandled type (%d) for F_JS_ToObject", int(Value_Kind(value)));
        return JS_FAILED;
    }
}

int JS_ToObjectCall(RValue& result, CInstance*, CInstance*, int, const RValue& value)
{
    switch (Value_Kind(value)) {
    case VALUE_REAL: case VALUE_INT32: case VALUE_STRING: case VALUE_BOOL: case VALUE_OBJECT:
        return F_JS_ToObject(result, value);
    case VALUE_UNDEFINED: case VALUE_NULL: return JS_FAILED;
    default:
        Error_Runtime("Calling ToObject on an unhandled type %d", int(Value_Kind(value)));
        return JS_DONE;
    }
}

// Makes no wrapper, unlike F_JS_ToObject: a primitive returns JS_FAILED and out keeps what it
// held.
int JS_ToObjectNoWrap(RValue& out, const RValue& value)
{
    switch (Value_Kind(value)) {
    case VALUE_OBJECT: Value_Release(out); out = value; return JS_DONE;
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL:
        g_TraceConsole->Print("should be converting this to a Boolean or Number but they don't exist yet\n");
        return JS_FAILED;
    case VALUE_STRING:
        g_TraceConsole->Print("should be converting this to a String but they don't exist yet\n");
        return JS_FAILED;
    case VALUE_UNDEFINED: case VALUE_NULL: return JS_FAILED;
    default:
        Error_Runtime("unhandled type for F_JS_ToObject");
        return JS_FAILED;
    }
}

bool JS_IsNonFinite(double real)
{
    uint64_t bits;
    memcpy(&bits, &real, sizeof bits);
    // An exponent field with all eleven bits set marks both infinities and NaN, whatever the sign
    // and fraction.
    return ((bits >> 52) & 0x7FF) == 0x7FF;
}

// Looks at the sign bit, since a comparison with 0 cannot tell -0 from 0: the answer is false for
// -0.
bool Real_IsPositiveSign(double real) { return !std::signbit(real); }

bool JS_StrictEquals(const RValue& a, const RValue& b)
{
    const uint32_t ka = Value_Kind(a), kb = Value_Kind(b);
    // The three number kinds are one Number type (int32 5 === real 5).
    if (IsNumberKind(ka) && IsNumberKind(kb)) {
        // Two int64 values are compared as integers; as doubles, 2^53 and 2^53 + 1 would come out
        // equal.
        if (ka == VALUE_INT64 && kb == VALUE_INT64) return a.v64 == b.v64;
        return JS_NumberValue(a) == JS_NumberValue(b);
    }
    if (ka != kb) return false;
    switch (ka) {
    case VALUE_STRING: {
        const char* x = Value_GetCString(a);
        const char* y = Value_GetCString(b);
        // Compares bytes, with a null text equal to an empty one.
        return strcmp(x ? x : "", y ? y : "") == 0;
    }
    case VALUE_UNDEFINED: case VALUE_NULL: return true;
    case VALUE_OBJECT: return a.obj == b.obj;
    case VALUE_BOOL: return a.real == b.real;
    default: return false;
    }
}

// Converts one side at a time and compares again until both have the same type. For true == "1"
// the left side becomes 1, then the right side becomes 1, and the result is 1.0. The value of out
// counts only with JS_DONE.
int JS_Equals(double& out, const RValue& a, const RValue& b)
{
    out = 0.0;
    const uint32_t ka = Value_Kind(a), kb = Value_Kind(b);
    const bool sameType = ka == kb || (IsNumberKind(ka) && IsNumberKind(kb));
    if (sameType) {
        out = JS_StrictEquals(a, b) ? 1.0 : 0.0;
        return JS_DONE;
    }
    const auto nullish = [](uint32_t k) { return k == VALUE_UNDEFINED || k == VALUE_NULL; };
    // Null and undefined equal each other without any conversion. Against a number or string they
    // match no rule below and stay unequal, so null == 0 is 0.0.
    if (nullish(ka) && nullish(kb)) {
        out = 1.0;
        return JS_DONE;
    }
    // One side converted, then the comparison repeated.
    auto again = [&](const RValue& x, const RValue& y) { return JS_Equals(out, x, y); };
    // The flag tells which side is being converted: it picks the message and keeps the operands in
    // their places for the next round.
    auto toNumber = [&](const RValue& side, bool left) -> int {
        RValue n = Value_Undefined();
        const int status = JS_ToNumber(n, side);
        if (status == JS_FAILED) {
            JS_ThrowTypeError(left ? "Failed to convert left-hand-side of == to a number."
                                   : "Failed to convert right-hand-side of == to a number.");
        }
        if (status != JS_DONE) return status;
        const int r = left ? again(n, b) : again(a, n);
        Value_Release(n);
        return r;
    };
    auto toPrimitive = [&](const RValue& side, bool left) -> int {
        RValue p = Value_Undefined();
        const int status = F_JS_ToPrimitive(p, side, JS_HINT_NUMBER);
        if (status == JS_FAILED) {
            JS_ThrowTypeError(left ? "Failed to convert left-hand-side of == to a primitive."
                                   : "Failed to convert right-hand-side of == to a primitive.");
        }
        if (status != JS_DONE) {
            Value_Release(p);
            return status;
        }
        const int r = left ? again(p, b) : again(a, p);
        Value_Release(p);
        return r;
    };
    if (IsNumberKind(ka) && kb == VALUE_STRING) return toNumber(b, false);
    if (ka == VALUE_STRING && IsNumberKind(kb)) return toNumber(a, true);
    // Booleans must go before the object rules: in true == object, true first becomes 1, and the
    // next round then converts the object.
    if (ka == VALUE_BOOL) return toNumber(a, true);
    if (kb == VALUE_BOOL) return toNumber(b, false);
    if ((ka == VALUE_STRING || IsNumberKind(ka)) && kb == VALUE_OBJECT) return toPrimitive(b, false);
    if (ka == VALUE_OBJECT && (kb == VALUE_STRING || IsNumberKind(kb))) return toPrimitive(a, true);
    return JS_DONE;
}

// Computes x < y: 1 or 0, or undefined when either number is NaN. leftFirst changes only which
// operand is converted first, which script can observe through valueOf and toString; it lets a
// caller work out a > b as b < a and still convert a first. out is written only on JS_DONE.
int JS_RelationalCompare(RValue& out, const RValue& x, const RValue& y, bool leftFirst)
{
    RValue px = Value_Undefined(), py = Value_Undefined();
    int status;
    if (leftFirst) {
        status = F_JS_ToPrimitive(px, x, JS_HINT_NUMBER);
        if (status == JS_DONE) status = F_JS_ToPrimitive(py, y, JS_HINT_NUMBER);
    } else {
        status = F_JS_ToPrimitive(py, y, JS_HINT_NUMBER);
        if (status == JS_DONE) status = F_JS_ToPrimitive(px, x, JS_HINT_NUMBER);
    }
    if (status != JS_DONE) {
        if (status == JS_FAILED) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
        Value_Release(px);
        Value_Release(py);
        return status;
    }
    // Text order applies only when both are strings; otherwise both become numbers. So "10" < "9"
    // is true, while "10" < 9 is false.
    if (Value_Kind(px) == VALUE_STRING && Value_Kind(py) == VALUE_STRING) {
        const char* a = Value_GetCString(px);
        const char* b = Value_GetCString(py);
        a = a ? a : "";
        b = b ? b : "";
        bool less;
        const size_t la = strlen(a), lb = strlen(b);
        // True when b is a prefix of a, equal texts included, so "abc" < "ab" is false. The next
        // test is the reverse, "ab" < "abc", and would wrongly take equal texts as less if it came
        // first.
        if (strncmp(a, b, lb) == 0) less = false;
        else if (strncmp(b, a, la) == 0) less = true;
        else {
            UTF8Reader ra, rb;
            ra.Init(a);
            rb.Init(b);
            less = true;
            for (;;) {
                // Compares decoded characters, so the first differing code point decides.
                const uint32_t ca = ra.Next(), cb = rb.Next();
                if (ca == 0 || cb == 0) {
                    // Texts that differ in bytes but not in what the reader makes of them
                    // (overlong forms, stray bytes, an encoded zero) order by their bytes.
                    less = strcmp(a, b) < 0;
                    break;
                }
                if (ca != cb) {
                    less = ca < cb;
                    break;
                }
            }
        }
        Value_Release(out);
        out = Value_Real(less ? 1.0 : 0.0);
    } else {
        double nx, ny;
        status = ToNumberValue(nx, px);
        if (status == JS_DONE) status = ToNumberValue(ny, py);
        if (status != JS_DONE) {
            Value_Release(px);
            Value_Release(py);
            return status;
        }
        Value_Release(out);
        // Undefined, not 0, so that a caller who negates the result to get <= or >= can still
        // answer false for NaN.
        if (std::isnan(nx) || std::isnan(ny)) Value_SetUndefined(out);
        else out = Value_Real(nx < ny ? 1.0 : 0.0);
    }
    Value_Release(px);
    Value_Release(py);
    return JS_DONE;
}

// Expects a whole number of at least 0 and a buffer of JS_RADIX_BUFFER characters. Digits come out
// lowest first and are then reversed: 254 in radix 16 gives 'e', then 'f', and the text "fe". The
// loop runs once before testing, so 0 gives "0".
void JS_IntegerToRadix(double x, int radix, char* buffer)
{
    char digits[JS_RADIX_BUFFER];
    size_t n = 0;
    do {
        const int d = int(std::fmod(x, radix));
        digits[n++] = kLowerDigits[d < 0 ? 0 : d % 36];
        x = std::floor(x / radix);
    } while (x > 0 && n < sizeof digits - 1);
    for (size_t i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
    buffer[n] = 0;
}

// Writes only the digits after the point, without the point: 0.625 in radix 2 gives "101". Each
// step multiplies by the radix and moves the whole part out as a digit. An x of 0, or one outside
// the range 0 to 1, gives an empty text.
void JS_FractionToRadix(double x, int radix, char* buffer)
{
    // An odd radix never empties a binary fraction on its own ((0.5).toString(3)): the digits
    // stop where the caller's text would end.
    size_t n = 0;
    while (x > 0 && x < 1 && n < JS_RADIX_BUFFER - 1) {
        x *= radix;
        const double whole = std::floor(x);
        buffer[n++] = kLowerDigits[int(whole) % 36];
        x -= whole;
    }
    buffer[n] = 0;
}

// Without arguments the number is NaN and the status JS_DONE, so isNaN() is true and isFinite() is
// false. On any other status the callers return at once and leave result unchanged.
static double FirstNumber(int argc, RValue* args, int& status)
{
    double d = JS_NaN();
    status = argc > 0 ? ToNumberValue(d, args[0]) : JS_DONE;
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    return d;
}

// Converts before testing, so a text that is no number counts as NaN: isNaN("abc") is true,
// isNaN("12") is false.
void JS_Global_isNaN(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    int status;
    const double d = FirstNumber(argc, args, status);
    if (status != JS_DONE) return;
    Value_Release(result);
    result = Value_Bool(std::isnan(d));
}

// Also tests the converted value: null becomes 0 and is finite, undefined becomes NaN and is not.
void JS_Global_isFinite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    int status;
    const double d = FirstNumber(argc, args, status);
    if (status != JS_DONE) return;
    Value_Release(result);
    result = Value_Bool(std::isfinite(d));
}

void JS_Math_random(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Value_Release(result);
    // The divisor is a double, so the quotient keeps its fraction.
    result = Value_Real(CRandom_Next() / 32767.0);
}
