// Conversion (`conv`) and comparison (`set`) handlers. Numeric paths are inline; strings,
// values that need releasing, errors and the object-model modes are in vm_compare.cpp.
#pragma once
#include "script/vm_arith.h"

#include "core/maths.h"

uint8_t* VM_ConvGeneral(uint32_t word, uint8_t* sp, VMContext* context);
uint8_t* VM_SetGeneral(uint32_t word, uint8_t* sp, VMContext* context);
uint8_t* VM_SetObjectModel(uint32_t word, uint8_t* sp, VMContext* context);

// The comparison rule on a difference: eps is the tolerance (0 for strings). NaN is false for
// every kind, not-equal included.
inline bool VM_CompareDiff(uint8_t kind, double diff, double eps)
{
    switch (kind) {
    case VMCMP_LT: return diff < -eps;
    case VMCMP_LE: return diff <= eps;
    case VMCMP_EQ: return diff >= -eps && diff <= eps;
    case VMCMP_NE: return diff < -eps || diff > eps;
    case VMCMP_GE: return diff >= -eps;
    case VMCMP_GT: return diff > eps;
    default: return false;
    }
}

// Difference of two numeric operands (d, i, l, b). Integer pairs compare exactly: the
// subtraction cannot overflow into the wrong sign.
inline double VM_NumericDiff(const VMOperand& a, const VMOperand& b)
{
    const bool aInt = a.type != VME_D, bInt = b.type != VME_D;
    if (aInt && bInt) {
        const int64_t x = VM_AsInt64(a), y = VM_AsInt64(b);
        return x < y ? -1.0 : x > y ? 1.0 : 0.0;
    }
    double diff = VM_AsDouble(a) - VM_AsDouble(b);
    if (a.type == VME_B || b.type == VME_B) diff = std::trunc(diff);
    return diff;
}

inline bool VM_IsPlainNumber(uint8_t type) { return type <= VMT_BOOL && type != VMT_FLOAT; }

// The comparisons loops and recursion spend their time on, small enough for the run loop:
// same-typed integers, and a real value against a double, an int32 or another real value.
// Gives null for every other case, which DoSet then takes (with the same results for these).
[[gnu::always_inline]] inline uint8_t* VM_SetQuick(uint32_t word, uint8_t* sp)
{
    const uint8_t kind = VM_Mode(word);
    if (kind == 0 || kind > VMCMP_GT) return nullptr;
    double diff;
    switch (VM_TypeByte(word)) {
    case VM_Pair(VMT_INT64, VMT_INT64): {
        const int64_t b = VM_Read<int64_t>(sp), a = VM_Read<int64_t>(sp + 8);
        diff = a < b ? -1.0 : a > b ? 1.0 : 0.0;
        sp += 12;
        break;
    }
    case VM_Pair(VMT_INT32, VMT_INT32): {
        const int32_t b = VM_Read<int32_t>(sp), a = VM_Read<int32_t>(sp + 4);
        diff = a < b ? -1.0 : a > b ? 1.0 : 0.0;
        sp += 4;
        break;
    }
    case VM_Pair(VMT_VALUE, VMT_DOUBLE):
        if ((VM_Read<uint32_t>(sp + 20) & KIND_MASK) != VALUE_REAL) return nullptr;
        diff = VM_Read<double>(sp + 8) - VM_Read<double>(sp);
        sp += 20;
        break;
    case VM_Pair(VMT_VALUE, VMT_INT32):
        if ((VM_Read<uint32_t>(sp + 16) & KIND_MASK) != VALUE_REAL) return nullptr;
        diff = VM_Read<double>(sp + 4) - double(VM_Read<int32_t>(sp));
        sp += 16;
        break;
    case VM_Pair(VMT_VALUE, VMT_VALUE):
        if (((VM_Read<uint32_t>(sp + 12) | VM_Read<uint32_t>(sp + 28)) & KIND_MASK) != VALUE_REAL) return nullptr;
        diff = VM_Read<double>(sp + 16) - VM_Read<double>(sp);
        sp += 28;
        break;
    default:
        return nullptr;
    }
    VM_Write<int32_t>(sp, VM_CompareDiff(kind, diff, g_MathEpsilon) ? 1 : 0);
    return sp;
}

inline uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    const uint8_t kind = VM_Mode(word);
    // Same-typed integers compare exactly; same-typed doubles by the tolerance.
    switch (VM_TypeByte(word)) {
    case VM_Pair(VMT_INT32, VMT_INT32): case VM_Pair(VMT_INT64, VMT_INT64): {
        const bool wide = VM_Type1(word) == VMT_INT64;
        const int64_t b = wide ? VM_Read<int64_t>(sp) : VM_Read<int32_t>(sp);
        const int64_t a = wide ? VM_Read<int64_t>(sp + 8) : VM_Read<int32_t>(sp + 4);
        if (kind == 0 || kind > VMCMP_GT) break;
        sp += wide ? 12 : 4;
        VM_Write<int32_t>(sp, VM_CompareDiff(kind, a < b ? -1.0 : a > b ? 1.0 : 0.0, g_MathEpsilon) ? 1 : 0);
        return sp;
    }
    case VM_Pair(VMT_DOUBLE, VMT_DOUBLE): {
        if (kind == 0 || kind > VMCMP_GT) break;
        const double b = VM_Read<double>(sp), a = VM_Read<double>(sp + 8);
        sp += 12;
        VM_Write<int32_t>(sp, VM_CompareDiff(kind, a - b, g_MathEpsilon) ? 1 : 0);
        return sp;
    }
    default:
        break;
    }
    const uint8_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    double a, b;
    if (kind != 0 && kind <= VMCMP_GT && (t1 == VMT_VALUE || t2 == VMT_VALUE) &&
        VM_FastReal(t2, sp + VM_DataTypeSize(t1), a) && VM_FastReal(t1, sp, b)) {
        sp += VM_DataTypeSize(t1) + VM_DataTypeSize(t2) - 4;
        VM_Write<int32_t>(sp, VM_CompareDiff(kind, a - b, g_MathEpsilon) ? 1 : 0);
        return sp;
    }
    if (kind > VMCMP_GT || kind == 0 || !VM_IsPlainNumber(t1) || !VM_IsPlainNumber(t2))
        return VM_SetGeneral(word, sp, context);
    VMOperand right, left;
    VM_ReadOperand(right, t1, sp, false);
    VM_ReadOperand(left, t2, sp + VM_DataTypeSize(t1), false);
    const bool r = VM_CompareDiff(kind, VM_NumericDiff(left, right), g_MathEpsilon);
    sp += VM_DataTypeSize(t1) + VM_DataTypeSize(t2) - 4;
    VM_Write<int32_t>(sp, r ? 1 : 0);
    return sp;
}

inline uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    const uint8_t from = VM_Type1(word), to = VM_Type2(word);
    if (VM_ConvToBoolean(word) || VM_ConvToNumber(word) || !VM_IsPlainNumber(from) || !VM_IsPlainNumber(to))
        return VM_ConvGeneral(word, sp, context);
    VMOperand o;
    VM_ReadOperand(o, from, sp, false);
    sp += VM_DataTypeSize(from);
    switch (to) {
    case VMT_DOUBLE: sp -= 8; VM_Write<double>(sp, o.type == VME_B ? double(o.i != 0) : VM_AsDouble(o)); break;
    case VMT_INT32:
        sp -= 4;
        VM_Write<int32_t>(sp, o.type == VME_D ? VM_TruncToInt32(o.d) : o.type == VME_L ? VM_Wrap32(o.l)
                              : o.type == VME_B ? (o.i != 0) : o.i);
        break;
    case VMT_INT64:
        sp -= 8;
        VM_Write<int64_t>(sp, o.type == VME_B ? int64_t(o.i != 0) : VM_AsInt64(o));
        break;
    default: // bool
        sp -= 4;
        VM_Write<int32_t>(sp, o.type == VME_D ? (o.d > 0.5) : o.type == VME_L ? (o.l > 0)
                              : o.type == VME_B ? (o.i != 0) : (o.i > 0));
        break;
    }
    return sp;
}
