// Modes 1 and 2 of the arithmetic, conversion and comparison handlers: both operands become
// script values and follow the object model's conversions.
#include "script/vm_objectmodel.h"
#include <cmath>
#include "script/vm_arith.h"
#include "script/vm_compare.h"

namespace {

struct ArithTexts {
    const char* before;   // left operand unset
    const char* after;    // right operand unset
    const char* convLeft;
    const char* convRight;
};

const ArithTexts kTexts[] = {
    /* add */ {"could not find variable before '+' operator", "could not find variable after '+' operator",
               "Could not convert left-hand-side of add operator to a number",
               "Could not convert right-hand-side of add operator to a number"},
    /* sub */ {"could not find variable before '-'", "could not find variable after '-'",
               "Could not convert left-hand-side of subtraction operator to a number",
               "Could not convert right-hand-side of subtraction operator to a number"},
    /* mul */ {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
               "Could not convert left-hand-side of '*' operator to a number",
               "Could not convert right-hand-side of '*' operator to a number"},
    /* div */ {"could not find lhs variable on div", "could not find lhs variable on div",
               "Could not convert left-hand-side of '*' operator to a number",
               "Could not convert right-hand-side of '*' operator to a number"},
    /* rem */ {"could not find lhs variable on div", "could not find lhs variable on div",
               "Could not convert left-hand-side of '*' operator to a number",
               "Could not convert right-hand-side of '*' operator to a number"},
    /* mod */ {"could not find lhs variable on mod", "could not find lhs variable on mod",
               "Could not convert left-hand-side of '%' operator to a number",
               "Could not convert right-hand-side of '%' operator to a number"},
    /* and */ {"could not find variable before '&'", "could not find variable after '&'",
               "DoAdd - could not convert lhs expr to a number", "DoAdd - could not convert rhs expr to a number"},
    /* or  */ {"could not find variable before '|'", "could not find variable after '|'",
               "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"},
    /* xor */ {"could not find variable before '^'", "could not find variable after '^'",
               "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"},
    /* shl */ {"could not find variable before '<<'", "could not find variable after '<<'",
               "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"},
    /* shr */ {"could not find variable before '>>'", "could not find variable after '>>'",
               "DoOr - could not convert lhs expr to a number #2", "DoOr - could not convert rhs expr to a number #2"},
};

bool IsUnset(const RValue& v) { return (v.kind & KIND_MASK) == VALUE_UNSET; }

// Runs a conversion; on failure throws the TypeError text. False when the handler must leave.
template <typename F>
bool Convert(F convert, RValue& out, const RValue& in, const char* failText)
{
    Value_SetUndefined(out);
    const int status = convert(out, in);
    if (status == JS_DONE) return true;
    if (status == JS_FAILED) JS_ThrowTypeError(failText);
    return false;
}

double AsReal(const RValue& v)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_INT32: return double(v.v32);
    case VALUE_INT64: return double(v.v64);
    default: return v.real;
    }
}
int32_t AsInt32(const RValue& v) { return VM_TruncToInt32(AsReal(v)); }
uint32_t AsUint32(const RValue& v) { return uint32_t(VM_TruncToInt64(AsReal(v))); }

// The object model's remainder: NaN for a NaN operand, an infinite dividend or a zero
// divisor; the dividend for an infinite divisor or a zero dividend.
double JSRemainder(double n, double d)
{
    if (std::isnan(n) || std::isnan(d) || std::isinf(n) || d == 0.0) return std::nan("");
    if (std::isinf(d) || n == 0.0) return n;
    return std::fmod(n, d);
}

uint8_t* PushReal(uint8_t* sp, double d)
{
    sp -= 16;
    RValue v = Value_Real(d);
    std::memcpy(sp, &v, 16);
    return sp;
}

const double kEngineNaN = [] { uint64_t bits = 0x7FFFFFFFFFFFFFFFull; double d; std::memcpy(&d, &bits, 8); return d; }();

} // namespace

uint8_t* VM_ArithObjectModel(VMArithOp op, uint32_t word, uint8_t* sp, VMContext* context)
{
    const uint8_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    RValue right, left;
    Value_SetUndefined(right);
    Value_SetUndefined(left);
    uint8_t* below = VM_StackItemToValue(right, t1, sp);
    uint8_t* top = VM_StackItemToValue(left, t2, below);
    const bool mode2Add = op == VMA_ADD && VM_Mode(word) == 2;
    const ArithTexts& t = kTexts[op];
    if (IsUnset(left)) {
        JS_ThrowReferenceError(mode2Add ? "could not find variable before '+'" : t.before);
        return sp;
    }
    if (IsUnset(right)) {
        JS_ThrowReferenceError(mode2Add ? "could not find variable after '+'" : t.after);
        return sp;
    }
    RValue a, b;
    Value_SetUndefined(a);
    Value_SetUndefined(b);
    uint8_t* result = sp;
    auto toNumber = [](RValue& o, const RValue& i) { return JS_ToNumber(o, i); };
    auto toInt32 = [](RValue& o, const RValue& i) { return JS_ToInt32(o, i); };
    auto toUint32 = [](RValue& o, const RValue& i) { return JS_ToUint32(o, i); };
    bool ok = false;
    if (op == VMA_ADD && !mode2Add) {
        RValue pa, pb;
        Value_SetUndefined(pa);
        Value_SetUndefined(pb);
        const int noHint = 99;
        auto toPrim = [&](RValue& o, const RValue& i) { return F_JS_ToPrimitive(o, i, noHint); };
        if (Convert(toPrim, pa, left, "Could not convert left-hand-side of add operator to a primitive") &&
            Convert(toPrim, pb, right, "Could not convert right-hand-side of add operator to a primitive")) {
            if (Value_Kind(pa) == VALUE_STRING || Value_Kind(pb) == VALUE_STRING) {
                RValue sa, sb;
                if (Convert([](RValue& o, const RValue& i) { return JS_ToString(o, i); }, sa, pa, t.convLeft) &&
                    Convert([](RValue& o, const RValue& i) { return JS_ToString(o, i); }, sb, pb, t.convRight)) {
                    VMOperand l, r, s;
                    l.type = r.type = VME_S;
                    l.isValue = r.isValue = false;   // texts made here: no store target to append in
                    l.s = sa.str;
                    r.s = sb.str;
                    VM_ArithStrings(VMA_ADD, l, r, s); // releases both texts
                    Value_SetUndefined(sa);
                    Value_SetUndefined(sb);
                    result = top - 16;
                    RValue joined;
                    joined.str = s.s;
                    joined.flags = 0;
                    joined.kind = VALUE_STRING;
                    std::memcpy(result, &joined, 16);
                    Value_Release(pa);
                    Value_Release(pb);
                    Value_Release(left);
                    Value_Release(right);
                    return result;
                }
                Value_Release(sa);
            } else {
                ok = Convert(toNumber, a, pa, t.convLeft) && Convert(toNumber, b, pb, t.convRight);
            }
        }
        Value_Release(pa);
        Value_Release(pb);
    } else if (mode2Add) {
        ok = Convert(toNumber, a, left, "Could not convert left-hand-side of add operator to a number # 2") &&
             Convert(toNumber, b, right, "Could not convert right-hand-side of add operator to a number # 2");
    } else if (op == VMA_SHR) {
        const bool unsignedForm = word & VM_WORD_UNSIGNED;
        const char* l = unsignedForm ? "DoOr - could not convert lhs expr to a number #1" : t.convLeft;
        const char* r = unsignedForm ? "DoOr - could not convert rhs expr to a number #1" : t.convRight;
        ok = (unsignedForm ? Convert(toUint32, a, left, l) : Convert(toInt32, a, left, l)) &&
             Convert(toUint32, b, right, r);
    } else if (op >= VMA_AND) {
        ok = Convert(toInt32, a, left, t.convLeft) && Convert(toInt32, b, right, t.convRight);
    } else {
        ok = Convert(toNumber, a, left, t.convLeft) && Convert(toNumber, b, right, t.convRight);
    }
    if (ok) {
        const double x = AsReal(a), y = AsReal(b);
        double r = 0.0;
        switch (op) {
        case VMA_ADD: r = x + y; break;
        case VMA_SUB: r = x - y; break;
        case VMA_MUL: r = x * y; break;
        case VMA_DIV: r = x / y; break;
        case VMA_REM: r = std::trunc(x / y); break;
        case VMA_MOD: r = JSRemainder(x, y); break;
        case VMA_AND: r = double(AsInt32(a) & AsInt32(b)); break;
        case VMA_OR: r = double(AsInt32(a) | AsInt32(b)); break;
        case VMA_XOR: r = double(AsInt32(a) ^ AsInt32(b)); break;
        case VMA_SHL: r = double(int32_t(uint32_t(AsInt32(a)) << (AsUint32(b) & 31))); break;
        case VMA_SHR:
            r = (word & VM_WORD_UNSIGNED) ? double(AsUint32(a) >> (AsUint32(b) & 31))
                                          : double(AsInt32(a) >> (AsUint32(b) & 31));
            break;
        }
        Value_Release(left);
        Value_Release(right);
        result = PushReal(top, r);
    }
    Value_Release(a);
    Value_Release(b);
    return result;
}

uint8_t* VM_UnaryObjectModel(bool negate, uint32_t word, uint8_t* sp, VMContext*)
{
    const uint8_t mode = VM_Mode(word);
    RValue v;
    Value_SetUndefined(v);
    uint8_t* top = VM_StackItemToValue(v, VM_Type1(word), sp);
    if (IsUnset(v)) {
        JS_ThrowReferenceError(negate ? (mode == 1 ? "could not find lhs variable in unary-" : "could not find lhs variable in unary - #2")
                                      : (mode == 1 ? "could not find lhs variable in logical not" : "could not find lhs variable in binary not"));
        return sp;
    }
    if (!negate && mode == 1) {
        const bool b = JS_ToBoolean(v);
        Value_Release(v);
        VM_Write<int32_t>(top - 4, b ? 0 : 1);
        return top - 4;
    }
    RValue n;
    const bool ok = negate ? Convert([](RValue& o, const RValue& i) { return JS_ToNumber(o, i); }, n, v, "Unary - could not convert expr to a number")
                           : Convert([](RValue& o, const RValue& i) { return JS_ToInt32(o, i); }, n, v, "Unary ~ could not convert expr to a number");
    if (!ok) {
        Value_Release(n);
        return sp;
    }
    double r = AsReal(n);
    if (negate && mode == 1) r = std::isnan(r) ? kEngineNaN : -r;
    if (!negate) r = double(~AsInt32(n));
    Value_Release(n);
    Value_Release(v);
    return PushReal(top, r);
}

uint8_t* VM_ConvObjectModel(uint32_t word, uint8_t* sp, VMContext*)
{
    RValue v;
    Value_SetUndefined(v);
    uint8_t* top = VM_StackItemToValue(v, VM_Type1(word), sp);
    if (VM_ConvToBoolean(word)) {
        if (IsUnset(v)) {
            JS_ThrowReferenceError("could not find lhs variable on conv");
            return sp;
        }
        const bool b = JS_ToBoolean(v);
        Value_Release(v);
        VM_Write<int32_t>(top - 4, b ? 1 : 0);
        return top - 4;
    }
    RValue n;
    if (!Convert([](RValue& o, const RValue& i) { return JS_ToNumber(o, i); }, n, v, "DoConv - could not convert expr to a number")) {
        Value_Release(n);
        return sp;
    }
    const double r = AsReal(n);
    Value_Release(n);
    Value_Release(v);
    return PushReal(top, r);
}

uint8_t* VM_SetObjectModel(uint32_t word, uint8_t* sp, VMContext*)
{
    const uint8_t kind = VM_Mode(word);
    RValue right, left;
    Value_SetUndefined(right);
    Value_SetUndefined(left);
    uint8_t* below = VM_StackItemToValue(right, VM_Type1(word), sp);
    uint8_t* top = VM_StackItemToValue(left, VM_Type2(word), below);
    bool result = false;
    if (kind <= VMCMP_JS_GE) {
        if (IsUnset(left) || IsUnset(right)) {
            JS_ThrowReferenceError("could not find lhs variable on assignment");
            return sp;
        }
        // Greater and less-or-equal compare with the operands exchanged.
        const bool swapped = kind == VMCMP_JS_GT || kind == VMCMP_JS_LE;
        RValue outcome;
        Value_SetUndefined(outcome);
        const int status = swapped ? JS_RelationalCompare(outcome, right, left, false)
                                   : JS_RelationalCompare(outcome, left, right, true);
        if (status != JS_DONE) return sp;
        if (Value_Kind(outcome) != VALUE_UNDEFINED) {
            const bool truth = outcome.real != 0.0;
            result = (kind == VMCMP_JS_LT || kind == VMCMP_JS_GT) ? truth : !truth;
        }
    } else if (kind == VMCMP_JS_IN) {
        if (IsUnset(left)) { JS_ThrowReferenceError("could not find variable before 'in'"); return sp; }
        if (IsUnset(right)) { JS_ThrowReferenceError("could not find variable after 'in'"); return sp; }
        if (Value_Kind(right) != VALUE_OBJECT) { JS_ThrowTypeError("right-hand side of in operator must be an object"); return sp; }
        RValue name;
        if (JS_ToString(name, left) != JS_DONE) {
            JS_ThrowTypeError("could not convert left-hand side of in operator to a string");
            return sp;
        }
        RValue found;
        Value_SetUndefined(found);
        JS_GetProperty(right.obj, found, Value_GetCString(name));
        result = !IsUnset(found);
        Value_Release(found);
        Value_Release(name);
    } else if (kind == VMCMP_JS_EQ || kind == VMCMP_JS_NE) {
        if (IsUnset(left)) { JS_ThrowReferenceError("could not find variable before comparison"); return sp; }
        if (IsUnset(right)) { JS_ThrowReferenceError("could not find variable after comparison"); return sp; }
        double eq = 0.0;
        if (JS_Equals(eq, left, right) != JS_DONE) return sp;
        result = (eq != 0.0) == (kind == VMCMP_JS_EQ);
    } else {
        if (IsUnset(left)) { JS_ThrowReferenceError("could not find variable before '==='/'!=='"); return sp; }
        if (IsUnset(right)) { JS_ThrowReferenceError("could not find variable after '==='/'!=='"); return sp; }
        result = JS_StrictEquals(left, right) == (kind == VMCMP_JS_SEQ);
    }
    Value_Release(left);
    Value_Release(right);
    VM_Write<int32_t>(top - 4, result ? 1 : 0);
    return top - 4;
}
