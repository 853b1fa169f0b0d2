// Arithmetic and logic handlers. The typed paths are inline so that the run loop compiles
// them in place; strings, errors and the object-model modes live out of line in vm_arith.cpp.
#pragma once
#include <cmath>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#include <limits>
#include "core/maths.h"
#include "script/vm.h"

// Effective operand types of the typed path: the data type codes, plus error markers.
enum : uint8_t {
    VME_D = VMT_DOUBLE, VME_F = VMT_FLOAT, VME_I = VMT_INT32, VME_L = VMT_INT64, VME_B = VMT_BOOL,
    VME_S = VMT_STRING,
    VME_ARRAY = 0x10, VME_PTR, VME_UNDEF, VME_MALFORMED, VME_SVALUE, // value kinds without a row
};

// One popped operand of the typed path.
struct VMOperand {
    union {
        double d;
        float f;
        int32_t i;
        int64_t l;
        RefCountedString* s;
    };
    uint8_t type;     // effective type
    bool isValue;     // came from a 16-byte value item
};

// A double item, an int32 item or a real value, as a double: the operands whose pairs are
// double rows whenever a real value takes part.
inline bool VM_FastReal(uint8_t type, const uint8_t* p, double& out)
{
    if (type == VMT_VALUE) {
        if ((VM_Read<uint32_t>(p + 12) & KIND_MASK) != VALUE_REAL) return false;
        out = VM_Read<double>(p);
        return true;
    }
    if (type == VMT_DOUBLE) { out = VM_Read<double>(p); return true; }
    if (type == VMT_INT32) { out = double(VM_Read<int32_t>(p)); return true; }
    return false;
}

// Pair code of two effective types: left * 16 + right.
constexpr uint32_t VM_Pair(uint32_t left, uint32_t right) { return left * 16 + right; }

// Defined results for conversions the hardware leaves undefined: NaN gives 0, values beyond
// the range saturate.
inline int64_t VM_TruncToInt64(double d) { return Math_TruncSaturated64(d); }
// A double truncated toward zero, or INT64_MIN for NaN and everything outside int64 (what the
// machine's conversion gives), for tests that only need to know whether d is a whole int64.
inline int64_t VM_TruncOrMin64(double d)
{
#if defined(__x86_64__)
    return _mm_cvttsd_si64(_mm_set_sd(d));
#else
    return d > -9223372036854775808.0 && d < 9223372036854775808.0 ? int64_t(d) : std::numeric_limits<int64_t>::min();
#endif
}
inline int32_t VM_TruncToInt32(double d) { return Math_TruncSaturated(d); }

// fmod, exactly: whole numbers below 2^53 (what scripts mostly take the remainder of) through
// the integer unit, whose remainder is the same number; the sign of a zero result follows the
// dividend as fmod's does. Everything else goes to fmod.
inline double VM_FMod(double a, double b)
{
    // Whole numbers that truncate to themselves take the integer unit: their remainder is exact
    // (as fmod's always is, so it converts back exactly). A value outside int64 or NaN truncates
    // to INT64_MIN, which is not itself but for -2^63, and a divisor of 0 or -1 (INT64_MIN % -1
    // traps) goes to fmod too.
    const int64_t ia = VM_TruncOrMin64(a), ib = VM_TruncOrMin64(b);
    if (double(ia) == a && double(ib) == b && uint64_t(ib) + 1u > 1u) {
        const int64_t r = ia % ib;
        return r == 0 ? std::copysign(0.0, a) : double(r);
    }
    return std::fmod(a, b);
}

// The same by a whole-number divisor known when the code was read (never 0): only the dividend
// is tested, and a whole one below 2^31 takes the 32-bit unit (a divisor of -1 leaves nothing, and
// INT32_MIN % -1 would trap).
// (The machine's 32-bit conversion gives INT32_MIN for NaN and everything outside int32, which
// is not itself but for -2^31: one comparison finds a whole int32.)
inline double VM_FModByInt32(double a, int32_t k)
{
#if defined(__x86_64__)
    const int32_t ia = _mm_cvttsd_si32(_mm_set_sd(a));
    if (double(ia) == a) {
#else
    const int32_t ia = a > -2147483649.0 && a < 2147483648.0 ? int32_t(a) : INT32_MIN;
    if (double(ia) == a) {
#endif
        const int32_t r = k == -1 ? 0 : ia % k;
        return r == 0 ? std::copysign(0.0, a) : double(r);
    }
    return VM_FMod(a, double(k));
}

// Reads the item of data type `type` at p. Value items are normalised by their kind; a
// string value becomes VME_S when stringsOk, else VME_SVALUE.
inline void VM_ReadOperand(VMOperand& o, uint8_t type, const uint8_t* p, bool stringsOk)
{
    o.isValue = false;
    // 4-byte items are widened into the whole payload: a later 8-byte read of the union (which
    // the compiler may hoist) is then forwarded from one full-width store.
    switch (type) {
    case VMT_DOUBLE: o.d = VM_Read<double>(p); o.type = VME_D; return;
    case VMT_FLOAT: o.l = int64_t(VM_Read<uint32_t>(p)); o.type = VME_F; return;
    case VMT_INT32: o.l = VM_Read<int32_t>(p); o.type = VME_I; return;
    case VMT_INT64: o.l = VM_Read<int64_t>(p); o.type = VME_L; return;
    case VMT_BOOL: o.l = VM_Read<int32_t>(p); o.type = VME_B; return;
    case VMT_STRING: o.s = VM_Read<RefCountedString*>(p); o.type = VME_S; return;
    case VMT_VALUE: {
        o.isValue = true;
        o.l = VM_Read<int64_t>(p);
        switch (VM_Read<uint32_t>(p + 12) & KIND_MASK) {
        case VALUE_REAL: case VALUE_BOOL: o.type = VME_D; return;
        case VALUE_INT32: o.type = VME_I; return;
        case VALUE_INT64: o.type = VME_L; return;
        case VALUE_STRING: o.type = stringsOk ? VME_S : VME_SVALUE; return;
        case VALUE_ARRAY: o.type = VME_ARRAY; return;
        case VALUE_PTR: o.type = VME_PTR; return;
        case VALUE_UNDEFINED: o.type = VME_UNDEF; return;
        default: o.type = VME_MALFORMED; return;
        }
    }
    default: o.type = VME_MALFORMED; return;
    }
}

// Writes a computed result in place of both operands. `asValue`: a 16-byte value whose kind
// follows the result type (flags word left as it was); else an item of the result type.
inline uint8_t* VM_WriteResult(uint8_t* top, bool asValue, const VMOperand& r)
{
    if (asValue) {
        uint8_t* at = top - 16;
        uint32_t kind;
        switch (r.type) {
        case VME_I: kind = VALUE_INT32; VM_Write<int64_t>(at, 0); VM_Write<int32_t>(at, r.i); break;
        case VME_L: kind = VALUE_INT64; VM_Write<int64_t>(at, r.l); break;
        case VME_S: kind = VALUE_STRING; VM_Write<RefCountedString*>(at, r.s); break;
        case VME_B: kind = VALUE_BOOL; VM_Write<double>(at, r.i ? 1.0 : 0.0); break;
        default: kind = VALUE_REAL; VM_Write<double>(at, r.d); break;
        }
        VM_Write<uint32_t>(at + 12, kind);
        return at;
    }
    switch (r.type) {
    case VME_I: case VME_B: VM_Write<int32_t>(top - 4, r.i); return top - 4;
    case VME_L: VM_Write<int64_t>(top - 8, r.l); return top - 8;
    case VME_S: VM_Write<RefCountedString*>(top - sizeof(void*), r.s); return top - sizeof(void*);
    default: VM_Write<double>(top - 8, r.d); return top - 8;
    }
}

// Out-of-line parts of the family.
enum VMArithOp : uint8_t {
    VMA_ADD, VMA_SUB, VMA_MUL, VMA_DIV, VMA_REM, VMA_MOD, VMA_AND, VMA_OR, VMA_XOR, VMA_SHL, VMA_SHR,
};
// Reports the operand or pair error of a typed binary operation; returns sp unchanged. These
// and VM_UnaryError leave the operands on the stack as they were, for the run that the error
// ends to give back.
uint8_t* VM_ArithError(VMArithOp op, const VMOperand& left, const VMOperand& right, uint8_t* sp, VMContext* context);
uint8_t* VM_ArithDivideByZero(VMArithOp op, uint8_t* sp, VMContext* context);
// String rows (concatenation and repetition).
// `context` (may be null) lets an add that the next instruction stores back into the variable
// holding its left text append in place.
bool VM_ArithStrings(VMArithOp op, const VMOperand& left, const VMOperand& right, VMOperand& result,
                     const VMContext* context = nullptr);
// Modes 1 and 2: the object model's semantics.
uint8_t* VM_ArithObjectModel(VMArithOp op, uint32_t word, uint8_t* sp, VMContext* context);
uint8_t* VM_UnaryObjectModel(bool negate, uint32_t word, uint8_t* sp, VMContext* context);
uint8_t* VM_UnaryError(bool negate, const VMOperand& o, uint8_t* sp, VMContext* context);

inline double VM_AsDouble(const VMOperand& o)
{
    switch (o.type) {
    case VME_I: case VME_B: return double(o.i);
    case VME_L: return double(o.l);
    default: return o.d;
    }
}
inline int64_t VM_AsInt64(const VMOperand& o)
{
    switch (o.type) {
    case VME_I: case VME_B: return o.i;
    case VME_L: return o.l;
    default: return VM_TruncToInt64(o.d);
    }
}
inline int32_t VM_Wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
inline int64_t VM_AddWrap(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t VM_SubWrap(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t VM_MulWrap(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
// Truncating division and remainder with the minimum value by -1 defined (wraps; remainder 0).
inline int64_t VM_Div64(int64_t a, int64_t b) { return b == -1 ? VM_SubWrap(0, a) : a / b; }
inline int64_t VM_Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
inline int32_t VM_Div32(int32_t a, int32_t b) { return b == -1 ? int32_t(0u - uint32_t(a)) : a / b; }
inline int32_t VM_Rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
// 64-bit shifts take the low 8 bits of the count; 64 and more shift everything out.
inline int64_t VM_Shl64(int64_t v, int64_t count)
{
    uint32_t c = uint32_t(count) & 0xFF;
    return c >= 64 ? 0 : int64_t(uint64_t(v) << c);
}
inline int64_t VM_Sar64(int64_t v, int64_t count)
{
    uint32_t c = uint32_t(count) & 0xFF;
    return c >= 64 ? (v < 0 ? -1 : 0) : (v >> c);
}

// The typed arithmetic of one binary handler on two normalised operands. Returns false for a
// pair without a row; `divZero` is set for a division by zero.
[[gnu::always_inline]] inline bool VM_ArithTyped(VMArithOp op, uint32_t word, const VMOperand& a, const VMOperand& b,
                          VMOperand& r, bool& divZero)
{
    // The value kinds without a row (0x10 and up) do not fit the pair code's four bits: unpacked,
    // int32 beside undefined would read as the int64-int32 row.
    const uint32_t pair = a.type < 16 && b.type < 16 ? VM_Pair(a.type, b.type) : 0xFFFFu;
    const bool dblRow = pair == VM_Pair(VME_D, VME_D) || pair == VM_Pair(VME_D, VME_I) ||
                        pair == VM_Pair(VME_D, VME_L) || pair == VM_Pair(VME_I, VME_D) ||
                        pair == VM_Pair(VME_L, VME_D);
    const bool i32Row = pair == VM_Pair(VME_I, VME_I);
    const bool i64Row = pair == VM_Pair(VME_I, VME_L) || pair == VM_Pair(VME_L, VME_I) ||
                        pair == VM_Pair(VME_L, VME_L);
    switch (op) {
    case VMA_ADD: case VMA_SUB: case VMA_MUL:
        if (dblRow) {
            double x = VM_AsDouble(a), y = VM_AsDouble(b);
            r.type = VME_D;
            r.d = op == VMA_ADD ? x + y : op == VMA_SUB ? x - y : x * y;
            return true;
        }
        if (i32Row) {
            r.type = VME_I;
            r.i = op == VMA_ADD ? VM_Wrap32(int64_t(a.i) + b.i)
                : op == VMA_SUB ? VM_Wrap32(int64_t(a.i) - b.i) : VM_Wrap32(int64_t(a.i) * b.i);
            return true;
        }
        if (i64Row) {
            int64_t x = VM_AsInt64(a), y = VM_AsInt64(b);
            r.type = VME_L;
            r.l = op == VMA_ADD ? VM_AddWrap(x, y) : op == VMA_SUB ? VM_SubWrap(x, y) : VM_MulWrap(x, y);
            return true;
        }
        return false;
    case VMA_DIV: case VMA_REM:
        // Rows with a double: division, or for rem the truncated quotient as a double.
        if (op == VMA_DIV && dblRow) { r.type = VME_D; r.d = VM_AsDouble(a) / VM_AsDouble(b); return true; }
        if (op == VMA_REM && pair == VM_Pair(VME_I, VME_D)) {
            int32_t y = VM_TruncToInt32(b.d);
            if (y == 0) { divZero = true; return false; }
            r.type = VME_D; r.d = double(VM_Div32(a.i, y)); return true;
        }
        if (dblRow) {
            int64_t y = VM_AsInt64(b);
            if (y == 0) { divZero = true; return false; }
            r.type = VME_D; r.d = double(VM_Div64(VM_AsInt64(a), y)); return true;
        }
        // Integer rows are the same truncating quotient for both.
        if (i32Row) {
            if (b.i == 0) { divZero = true; return false; }
            r.type = VME_I; r.i = VM_Div32(a.i, b.i); return true;
        }
        if (i64Row) {
            int64_t y = VM_AsInt64(b);
            if (y == 0) { divZero = true; return false; }
            r.type = VME_L; r.l = VM_Div64(VM_AsInt64(a), y); return true;
        }
        return false;
    case VMA_MOD:
        if (dblRow) {
            double y = VM_AsDouble(b);
            if (std::fabs(y) < 1e-10) { divZero = true; return false; }
            r.type = VME_D; r.d = VM_FMod(VM_AsDouble(a), y); return true;
        }
        if (i32Row) {
            if (b.i == 0) { divZero = true; return false; }
            r.type = VME_I; r.i = VM_Rem32(a.i, b.i); return true;
        }
        if (i64Row) {
            int64_t y = VM_AsInt64(b);
            if (y == 0) { divZero = true; return false; }
            r.type = VME_L; r.l = VM_Rem64(VM_AsInt64(a), y); return true;
        }
        return false;
    case VMA_AND: case VMA_OR: case VMA_XOR: {
        if (pair == VM_Pair(VME_B, VME_B)) {
            r.type = VME_B;
            r.i = op == VMA_AND ? (a.i == 1 && b.i == 1) : op == VMA_OR ? (a.i == 1 || b.i == 1)
                                                         : ((a.i == 0) != (b.i == 0));
            return true;
        }
        const bool boolRow = pair == VM_Pair(VME_D, VME_B) || pair == VM_Pair(VME_B, VME_D);
        if (dblRow || (boolRow && op != VMA_XOR)) {
            int64_t x = VM_AsInt64(a), y = VM_AsInt64(b);
            if (op == VMA_OR && a.type == VME_B) x = a.i == 1;
            if (op == VMA_OR && b.type == VME_B) y = b.i == 1;
            r.type = VME_D;
            r.d = double(op == VMA_AND ? (x & y) : op == VMA_OR ? (x | y) : (x ^ y));
            return true;
        }
        if (i32Row) { r.type = VME_I; r.i = op == VMA_AND ? (a.i & b.i) : op == VMA_OR ? (a.i | b.i) : (a.i ^ b.i); return true; }
        if (i64Row) {
            int64_t x = VM_AsInt64(a), y = VM_AsInt64(b);
            r.type = VME_L; r.l = op == VMA_AND ? (x & y) : op == VMA_OR ? (x | y) : (x ^ y); return true;
        }
        return false;
    }
    case VMA_SHL: case VMA_SHR: {
        const bool shl = op == VMA_SHL;
        const bool unsignedForm = !shl && (word & VM_WORD_UNSIGNED);
        if (i32Row) {
            int32_t c = b.i & 31;
            r.type = VME_I;
            r.i = shl ? int32_t(uint32_t(a.i) << c) : (a.i >> c);
            if (unsignedForm) r.i &= 0x7FFFFFFF;
            return true;
        }
        if (pair == VM_Pair(VME_I, VME_D)) {
            int32_t c = int32_t(VM_TruncToInt64(b.d) & 31);
            r.type = VME_D;
            if (shl) { r.d = double(int32_t(uint32_t(a.i) << c)); return true; }
            uint32_t bits = uint32_t(a.i >> c);
            if (unsignedForm) bits &= 0x7FFFFFFF;
            r.d = double(bits);
            return true;
        }
        if (dblRow || i64Row) {
            // An integer count keeps its low 32 bits; a double count is truncated.
            int64_t count = b.type == VME_D ? VM_TruncToInt64(b.d) : int64_t(uint32_t(VM_AsInt64(b)));
            int64_t bits = shl ? VM_Shl64(VM_AsInt64(a), count) : VM_Sar64(VM_AsInt64(a), count);
            if (unsignedForm) bits &= std::numeric_limits<int64_t>::max();
            if (dblRow) {
                r.type = VME_D;
                r.d = shl ? double(bits) : double(uint64_t(bits));
            } else {
                r.type = VME_L;
                r.l = bits;
            }
            return true;
        }
        return false;
    }
    }
    return false;
}

// The whole binary handler: typed mode 0 inline; strings, errors and modes 1/2 out of line.
template <VMArithOp Op>
inline uint8_t* VM_Binary(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    if (VM_Mode(word) != 0) {
        // Sub, mul, div and mod know only mode 1; their other modes take the typed path.
        const bool typedAnyway = (Op == VMA_SUB || Op == VMA_MUL || Op == VMA_DIV || Op == VMA_MOD) &&
                                 VM_Mode(word) != 1;
        if (!typedAnyway) return VM_ArithObjectModel(Op, word, sp, context);
    }
    // Same-typed numbers of add, sub and mul: the common case, without normalising.
    if constexpr (Op == VMA_ADD || Op == VMA_SUB || Op == VMA_MUL) {
        switch (VM_TypeByte(word)) {
        case VM_Pair(VMT_DOUBLE, VMT_DOUBLE): {
            const double b = VM_Read<double>(sp), a = VM_Read<double>(sp + 8);
            VM_Write<double>(sp + 8, Op == VMA_ADD ? a + b : Op == VMA_SUB ? a - b : a * b);
            return sp + 8;
        }
        case VM_Pair(VMT_INT32, VMT_INT32): {
            const uint32_t b = VM_Read<uint32_t>(sp), a = VM_Read<uint32_t>(sp + 4);
            VM_Write<uint32_t>(sp + 4, Op == VMA_ADD ? a + b : Op == VMA_SUB ? a - b : a * b);
            return sp + 4;
        }
        case VM_Pair(VMT_INT64, VMT_INT64): {
            const uint64_t b = VM_Read<uint64_t>(sp), a = VM_Read<uint64_t>(sp + 8);
            VM_Write<uint64_t>(sp + 8, Op == VMA_ADD ? a + b : Op == VMA_SUB ? a - b : a * b);
            return sp + 8;
        }
        default:
            break;
        }
    }
    const uint8_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    const int32_t size1 = VM_DataTypeSize(t1), size2 = VM_DataTypeSize(t2);
    if constexpr (Op == VMA_ADD || Op == VMA_SUB || Op == VMA_MUL) {
        // Real values (with doubles or int32 items beside them) give a real value.
        double a, b;
        if ((t1 == VMT_VALUE || t2 == VMT_VALUE) && VM_FastReal(t2, sp + size1, a) && VM_FastReal(t1, sp, b)) {
            uint8_t* at = sp + size1 + size2 - 16;
            VM_Write<double>(at, Op == VMA_ADD ? a + b : Op == VMA_SUB ? a - b : a * b);
            VM_Write<uint32_t>(at + 12, VALUE_REAL);
            return at;
        }
    }
    constexpr bool stringsOk = Op == VMA_ADD || Op == VMA_MUL;
    VMOperand right, left, r;
    VM_ReadOperand(right, t1, sp, stringsOk);
    VM_ReadOperand(left, t2, sp + size1, stringsOk);
    bool divZero = false;
    if (!VM_ArithTyped(Op, word, left, right, r, divZero)) {
        if (divZero) return VM_ArithDivideByZero(Op, sp, context);
        if (!stringsOk || !VM_ArithStrings(Op, left, right, r, context))
            return VM_ArithError(Op, left, right, sp, context);
    }
    return VM_WriteResult(sp + size1 + size2, left.isValue || right.isValue, r);
}

// The few pairs loops spend their time on, small enough to sit in the run loop itself: same-typed
// numbers, and real values with a real value or an int32 on top. Gives null for every other
// case, which VM_Binary then takes (with the same results for these pairs).
template <VMArithOp Op>
[[gnu::always_inline]] inline uint8_t* VM_BinaryQuick(uint32_t word, uint8_t* sp)
{
    static_assert(Op == VMA_ADD || Op == VMA_SUB || Op == VMA_MUL);
    auto apply = [](auto a, auto b) { return Op == VMA_ADD ? a + b : Op == VMA_SUB ? a - b : a * b; };
    if (VM_Mode(word) != 0) return nullptr;
    switch (VM_TypeByte(word)) {
    case VM_Pair(VMT_VALUE, VMT_VALUE):
        if (((VM_Read<uint32_t>(sp + 12) | VM_Read<uint32_t>(sp + 28)) & KIND_MASK) != VALUE_REAL) return nullptr;
        VM_Write<double>(sp + 16, apply(VM_Read<double>(sp + 16), VM_Read<double>(sp)));
        VM_Write<uint32_t>(sp + 28, VALUE_REAL);
        return sp + 16;
    case VM_Pair(VMT_VALUE, VMT_INT32):
        if ((VM_Read<uint32_t>(sp + 16) & KIND_MASK) != VALUE_REAL) return nullptr;
        VM_Write<double>(sp + 4, apply(VM_Read<double>(sp + 4), double(VM_Read<int32_t>(sp))));
        VM_Write<uint32_t>(sp + 16, VALUE_REAL);
        return sp + 4;
    case VM_Pair(VMT_DOUBLE, VMT_DOUBLE):
        VM_Write<double>(sp + 8, apply(VM_Read<double>(sp + 8), VM_Read<double>(sp)));
        return sp + 8;
    case VM_Pair(VMT_INT32, VMT_INT32):
        VM_Write<uint32_t>(sp + 4, apply(VM_Read<uint32_t>(sp + 4), VM_Read<uint32_t>(sp)));
        return sp + 4;
    case VM_Pair(VMT_INT64, VMT_INT64):
        VM_Write<uint64_t>(sp + 8, apply(VM_Read<uint64_t>(sp + 8), VM_Read<uint64_t>(sp)));
        return sp + 8;
    default:
        return nullptr;
    }
}

inline uint8_t* DoAdd(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c)
{
    if (uint8_t* quick = VM_BinaryQuick<VMA_ADD>(w, sp)) return quick;
    return VM_Binary<VMA_ADD>(w, sp, o, c);
}
inline uint8_t* DoSub(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c)
{
    if (uint8_t* quick = VM_BinaryQuick<VMA_SUB>(w, sp)) return quick;
    return VM_Binary<VMA_SUB>(w, sp, o, c);
}
inline uint8_t* DoMul(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c)
{
    if (uint8_t* quick = VM_BinaryQuick<VMA_MUL>(w, sp)) return quick;
    return VM_Binary<VMA_MUL>(w, sp, o, c);
}
inline uint8_t* DoDiv(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return VM_Binary<VMA_DIV>(w, sp, o, c); }
inline uint8_t* DoRem(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return VM_Binary<VMA_REM>(w, sp, o, c); }
inline uint8_t* DoMod(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return VM_Binary<VMA_MOD>(w, sp, o, c); }
inline uint8_t* DoAnd(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return VM_Binary<VMA_AND>(w, sp, o, c); }
inline uint8_t* DoOr(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return VM_Binary<VMA_OR>(w, sp, o, c); }
inline uint8_t* DoXor(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return VM_Binary<VMA_XOR>(w, sp, o, c); }
inline uint8_t* DoShl(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return VM_Binary<VMA_SHL>(w, sp, o, c); }
inline uint8_t* DoShr(uint32_t w, uint8_t* sp, const uint8_t* o, VMContext* c) { return VM_Binary<VMA_SHR>(w, sp, o, c); }

// Negation and not keep the item's size and kind in mode 0.
inline uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    if (VM_Mode(word) != 0) return VM_UnaryObjectModel(true, word, sp, context);
    const uint8_t t = VM_Type1(word);
    VMOperand o;
    VM_ReadOperand(o, t, sp, false);
    switch (o.type) {
    case VME_D: VM_Write<uint64_t>(sp, VM_Read<uint64_t>(sp) ^ 0x8000000000000000ull); return sp;
    case VME_F: VM_Write<uint32_t>(sp, VM_Read<uint32_t>(sp) ^ 0x80000000u); return sp;
    case VME_I: case VME_B: VM_Write<int32_t>(sp, int32_t(0u - uint32_t(o.i))); return sp;
    case VME_L: VM_Write<int64_t>(sp, VM_SubWrap(0, o.l)); return sp;
    default: return VM_UnaryError(true, o, sp, context);
    }
}

inline uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    if (VM_Mode(word) != 0) return VM_UnaryObjectModel(false, word, sp, context);
    const uint8_t t = VM_Type1(word);
    VMOperand o;
    VM_ReadOperand(o, t, sp, false);
    switch (o.type) {
    case VME_D: VM_Write<double>(sp, double(~VM_TruncToInt64(o.d))); return sp;
    case VME_F: VM_Write<float>(sp, float(~VM_TruncToInt32(o.f))); return sp;
    case VME_I: VM_Write<int32_t>(sp, ~o.i); return sp;
    case VME_L: VM_Write<int64_t>(sp, ~o.l); return sp;
    case VME_B: VM_Write<int32_t>(sp, o.i == 0 ? 1 : 0); return sp;
    default: return VM_UnaryError(false, o, sp, context);
    }
}
