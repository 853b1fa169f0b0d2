/*
 * Turns a script value into the C++ type a built-in asks for, choosing the conversion by the
 * value's masked kind. Reals headed for an integer pass through one truncation step that gives a
 * defined result for every double, and strings and objects, where a getter takes them, are first
 * converted to a number. A kind that a getter rejects raises a runtime error naming the running
 * built-in, and the getter then returns a fixed fallback value.
 */
#include "core/args.h"
#include <cmath>
#include "core/builtins.h"
#include "script/errors.h"
#include "script/js_convert.h"

namespace {

// Errors can also be raised while no built-in is current, hence the fallback name.
const char* BuiltinName() { return g_CurrentBuiltin ? g_CurrentBuiltin->name : "<unknown>"; }

// Exponent bits all ones: an infinity or a NaN.
inline bool NotFinite(double d) { return !std::isfinite(d); }

// Truncation toward zero into 64 bits; NaN and infinities give 0, other reals outside the
// range saturate.
inline int64_t TruncateReal(double d)
{
    if (NotFinite(d)) return 0;
    // The bound is 2 to the 63rd, the first double too large for int64_t. Casting it or anything
    // above it would be undefined behaviour, so both ends are cut off before the cast.
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// Strings and objects go through ToNumber; the getter then treats the result as a real.
inline double ToNumber(const RValue& v)
{
    // The temporary may come to own something during the conversion, so its number is read out
    // before it is released.
    RValue number = Value_Real(0.0);
    JS_ToNumber(number, v);
    double d = number.real;
    Value_Release(number);
    return d;
}

void WrongKind(const char* format, int index, const RValue& v)
{
    // Positions count from 0 in code but from 1 in messages, and the kind is masked so that flag
    // bits do not show up in the printed number.
    Error_Runtime(format, BuiltinName(), index + 1, static_cast<int>(v.kind & KIND_MASK));
}

}  // namespace

namespace {

// The low 32 bits of any number, as both 32-bit getters read them: reals outside 32 bits keep
// their low bits instead of saturating. `format` names the getter in the wrong-kind error.
uint32_t Low32Bits(RValue* args, int index, const char* format)
{
    const RValue& v = args[index];
    switch (v.kind & KIND_MASK) {
    // Going through 64 bits gives wrap-around: 4294967297.0 becomes 1 and -1.0 becomes 0xFFFFFFFF.
    // A real beyond 64 bits saturates first, so 1e300 gives 0xFFFFFFFF, which the signed getter
    // returns as -1.
    case VALUE_REAL: case VALUE_BOOL: return static_cast<uint32_t>(static_cast<uint64_t>(TruncateReal(v.real)));
    case VALUE_STRING: case VALUE_OBJECT: return static_cast<uint32_t>(static_cast<uint64_t>(TruncateReal(ToNumber(v))));
    case VALUE_INT32: return static_cast<uint32_t>(v.v32);
    case VALUE_INT64: return static_cast<uint32_t>(v.v64);
    default:
        WrongKind(format, index, v);
        return 0;
    }
}

}  // namespace

int32_t Arg_GetInt32Slow(RValue* args, int index)
{
    return static_cast<int32_t>(Low32Bits(args, index, "%s argument %d incorrect type (%d) expecting a Number (ZLQI32)"));
}

uint32_t Arg_GetUInt32(RValue* args, int index)
{
    return Low32Bits(args, index, "%s argument %d incorrect type (%d) expecting a Number (ZLQU32)");
}

int64_t Arg_GetInt64Slow(RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: case VALUE_BOOL: return TruncateReal(v.real);
    case VALUE_STRING: case VALUE_OBJECT: return TruncateReal(ToNumber(v));
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return v.v64;
    default:
        Error_Runtime("%s argument %d incorrect type expecting a Number", BuiltinName(), index + 1);
        return 0;
    }
}

double Arg_GetRealSlow(RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: case VALUE_BOOL: return NotFinite(v.real) ? 0.0 : v.real;
    case VALUE_STRING: case VALUE_OBJECT: return ToNumber(v);
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return static_cast<double>(v.v64);
    default:
        WrongKind("%s argument %d incorrect type (%d) expecting a Number (ZLQR)", index, v);
        return 0.0;
    }
}

float Arg_GetFloat(RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: case VALUE_BOOL: return NotFinite(v.real) ? 0.0f : static_cast<float>(v.real);
    case VALUE_INT32: return static_cast<float>(v.v32);
    case VALUE_INT64: return static_cast<float>(v.v64);
    // Strings and objects end up here too: unlike the real and integer getters, this one does not
    // convert them.
    default:
        WrongKind("%s argument %d incorrect type (%d) expecting a Number (ZLQF)", index, v);
        return 0.0f;
    }
}

bool Arg_GetBoolSlow(RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.kind & KIND_MASK) {
    // Truth means above a threshold, not non-zero: 0.5 and -1 are both false. Only a value of bool
    // kind is tested against zero.
    case VALUE_REAL: return v.real > 0.5;
    case VALUE_BOOL: return v.real != 0.0;
    case VALUE_INT32: return v.v32 > 0;
    case VALUE_INT64: return v.v64 > 0;
    default:
        WrongKind("%s argument %d incorrect type (%d) expecting a Number (ZLQB)", index, v);
        return false;
    }
}

intptr_t Arg_GetPointer(RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: return static_cast<intptr_t>(TruncateReal(v.real));
    case VALUE_INT32: return v.v32;
    // Pointers are full width on this platform, so an int64 keeps all its bits.
    case VALUE_INT64: return static_cast<intptr_t>(v.v64);
    case VALUE_PTR: return reinterpret_cast<intptr_t>(v.ptr);
    // Bools are rejected here although the number getters take them. The failure value is -1, so a
    // caller can tell it from a null pointer, which is a valid result.
    default:
        WrongKind("%s argument %d incorrect type (%d) expecting a Number or Pointer", index, v);
        return -1;
    }
}

const char* Arg_GetString(RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.kind & KIND_MASK) {
    case VALUE_STRING: return v.str ? v.str->text : nullptr;
    // These two kinds give null without an error, so a caller has to handle null. Numbers are not
    // turned into text; they are reported below.
    case VALUE_OBJECT: case VALUE_UNDEFINED: return nullptr;
    default:
        WrongKind("%s argument %d incorrect type (%d) expecting a String (ZLQS)", index, v);
        return nullptr;
    }
}
