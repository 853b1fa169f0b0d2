// Out-of-line parts of `conv` and `set`: strings, value items, errors and object-model modes.
#include "script/vm_compare.h"
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include "script/errors.h"
#include "script/vm_objectmodel.h"

// atof of the engine's C library: blanks, then the longest number strtod reads, decimal or
// hexadecimal ("0x1A" is 26), "inf"/"infinity" and "nan" included; 0 when there is none.
double VM_TextToDouble(const char* text)
{
    return text ? strtod(text, nullptr) : 0.0;
}

// atoi of a 32-bit C library: the leading integer, saturated to the int32 range.
int32_t VM_TextToInt32(const char* text)
{
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    while (isdigit(uint8_t(*p))) {
        v = v * 10 + (*p++ - '0');
        if (v > 2147483648ll) v = 2147483648ll;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return int32_t(v);
}

// "%g" as the engine's C library prints it: the same digits as glibc, but a NaN prints as
// "nan", "-nan" or "-nan(ind)" (the default NaN of an invalid operation).
void VM_FormatG(char* out, size_t capacity, double d)
{
    if (d != d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        const bool negative = bits >> 63;
        const bool indefinite = (bits & 0x000FFFFFFFFFFFFFull) == 0x0008000000000000ull;
        snprintf(out, capacity, "%snan%s", negative ? "-" : "", negative && indefinite ? "(ind)" : "");
        return;
    }
    snprintf(out, capacity, "%g", d);
}

namespace {

RefCountedString* NewString(const char* text) { return new RefCountedString(text); }

// The source of a typed conversion after normalisation.
struct ConvSource {
    VMOperand o;
    RefCountedString* str = nullptr; // for string sources
    bool unset = false;
    bool bad = false;                // array, pointer or another kind without a column
};

void ReadConvSource(ConvSource& src, uint8_t type, uint8_t* sp, VMContext* context)
{
    if (type == VMT_VALUE) {
        const uint32_t kind = VM_Read<uint32_t>(sp + 12) & KIND_MASK;
        src.o.isValue = true;
        src.o.l = VM_Read<int64_t>(sp);
        switch (kind) {
        case VALUE_REAL: case VALUE_BOOL: src.o.type = VME_D; return;
        case VALUE_STRING: src.o.type = VME_S; src.str = src.o.s; return;
        case VALUE_UNDEFINED: case VALUE_NULL: src.o.type = VME_B; src.o.i = 0; return;
        case VALUE_INT32: src.o.type = VME_I; return;
        case VALUE_INT64: src.o.type = VME_L; return;
        case VALUE_UNSET: src.unset = true; return;
        case VALUE_ARRAY: Error_VM(context, "DoConv :1: illegal array use"); break;
        case VALUE_PTR: Error_VM(context, "DoConv :1: illegal pointer use"); break;
        default: Error_VM(context, "DoConv :1: Malformed variable"); break;
        }
        src.bad = true;
        return;
    }
    VM_ReadOperand(src.o, type, sp, false);
    if (type == VMT_STRING) src.str = src.o.s;
    // A data type without a stack item has nothing to convert: it converts as the target's zero.
    if (src.o.type == VME_MALFORMED) {
        Error_VM(context, "DoConv :: Execution Error");
        src.bad = true;
    }
}

double SourceAsDouble(const ConvSource& s)
{
    switch (s.o.type) {
    case VME_F: return double(s.o.f);
    case VME_B: return s.o.i != 0 ? 1.0 : 0.0;
    case VME_S: return VM_TextToDouble(s.str ? s.str->text : nullptr);
    default: return VM_AsDouble(s.o);
    }
}

} // namespace

uint8_t* VM_ConvGeneral(uint32_t word, uint8_t* sp, VMContext* context)
{
    if (VM_ConvToBoolean(word) || VM_ConvToNumber(word)) return VM_ConvObjectModel(word, sp, context);
    const uint8_t from = VM_Type1(word), to = VM_Type2(word);
    if (to > VMT_STRING) {
        Error_VM(context, "DoConv :: Execution Error");
        return sp;
    }
    ConvSource src;
    ReadConvSource(src, from, sp, context);
    if (src.unset) {
        JS_ThrowReferenceError("DoConv :1: Could not find variable");
        return sp;
    }
    uint8_t* top = sp + VM_DataTypeSize(from);
    const bool isString = src.o.type == VME_S && !src.bad;
    if (src.bad) {
        // Only reached while errors are caught: the run ends after this instruction, so the
        // value's getter conversion is replaced by the target's zero.
        src.o.type = VME_D;
        src.o.d = 0.0;
        if (from == VMT_VALUE) {
            RValue v;
            std::memcpy(&v, sp, 16);
            Value_Release(v);
        }
    }
    bool keepString = false;
    switch (to) {
    case VMT_DOUBLE: top -= 8; VM_Write<double>(top, SourceAsDouble(src)); break;
    case VMT_FLOAT: {
        // An int64 rounds to float at once: through a double first it would be rounded twice.
        const float v = src.o.type == VME_F ? src.o.f : src.o.type == VME_L ? float(src.o.l) : float(SourceAsDouble(src));
        top -= 4;
        VM_Write<float>(top, v);
        break;
    }
    case VMT_INT32: {
        int32_t v;
        switch (src.o.type) {
        case VME_S: v = VM_TextToInt32(src.str ? src.str->text : nullptr); break;
        case VME_F: v = VM_TruncToInt32(double(src.o.f)); break;
        case VME_D: v = VM_TruncToInt32(src.o.d); break;
        case VME_L: v = VM_Wrap32(src.o.l); break;
        case VME_B: v = src.o.i != 0; break;
        default: v = src.o.i; break;
        }
        top -= 4;
        VM_Write<int32_t>(top, v);
        break;
    }
    case VMT_INT64: {
        int64_t v;
        switch (src.o.type) {
        case VME_S: v = VM_TextToInt32(src.str ? src.str->text : nullptr); break;
        case VME_F: v = VM_TruncToInt64(double(src.o.f)); break;
        case VME_B: v = src.o.i != 0; break;
        default: v = VM_AsInt64(src.o); break;
        }
        top -= 8;
        VM_Write<int64_t>(top, v);
        break;
    }
    case VMT_BOOL: {
        bool v;
        switch (src.o.type) {
        case VME_S: v = src.str && src.str->text && std::strcmp(src.str->text, "true") == 0; break;
        case VME_F: v = src.o.f > 0.5f; break;
        case VME_D: v = src.o.d > 0.5; break;
        case VME_L: v = src.o.l > 0; break;
        case VME_B: v = src.o.i != 0; break;
        default: v = src.o.i > 0; break;
        }
        top -= 4;
        VM_Write<int32_t>(top, v ? 1 : 0);
        break;
    }
    case VMT_VALUE: {
        // A value of a kind without a column stays as it was (reported above).
        if (src.bad && from == VMT_VALUE) return sp;
        top -= 16;
        // The new value's flags word is 0: left unwritten it would be whatever the stack held
        // there (the low half of a double just popped, or an item long gone). A value source
        // keeps its own.
        if (from != VMT_VALUE) VM_Write<uint32_t>(top + 8, 0);
        if (isString) {
            VM_Write<RefCountedString*>(top, src.str);
            VM_Write<uint32_t>(top + 12, VALUE_STRING);
            keepString = true;
        } else if (src.o.type == VME_B) {
            VM_Write<double>(top, src.o.i != 0 ? 1.0 : 0.0);
            VM_Write<uint32_t>(top + 12, VALUE_BOOL);
        } else {
            VM_Write<double>(top, SourceAsDouble(src));
            VM_Write<uint32_t>(top + 12, VALUE_REAL);
        }
        break;
    }
    default: { // string
        if (isString) {
            top -= sizeof(void*);
            VM_Write<RefCountedString*>(top, src.str);
            keepString = true;
            break;
        }
        char text[64];
        switch (src.o.type) {
        case VME_D: VM_FormatG(text, sizeof text, src.o.d); break;
        case VME_F: VM_FormatG(text, sizeof text, double(src.o.f)); break;
        case VME_I: snprintf(text, sizeof text, "%d", src.o.i); break;
        case VME_L: snprintf(text, sizeof text, "%" PRId64, src.o.l); break;
        default: snprintf(text, sizeof text, "%s", src.o.i != 0 ? "true" : "false"); break;
        }
        top -= sizeof(void*);
        VM_Write<RefCountedString*>(top, NewString(text));
        break;
    }
    }
    if (isString && !keepString && src.str) String_Release(src.str);
    return top;
}

namespace {

enum : uint8_t { SET_UNDEF = 0x20 };

// Normalises one operand of `set`; false for a kind without a rule.
bool ReadSetOperand(VMOperand& o, uint8_t type, const uint8_t* p)
{
    if (type != VMT_VALUE) {
        VM_ReadOperand(o, type, p, true);
        if (o.type == VME_F) { o.d = double(o.f); o.type = VME_D; }
        return o.type <= VME_S;
    }
    o.isValue = true;
    o.l = VM_Read<int64_t>(p);
    switch (VM_Read<uint32_t>(p + 12) & KIND_MASK) {
    case VALUE_REAL: case VALUE_BOOL: o.type = VME_D; return true;
    case VALUE_STRING: o.type = VME_S; return true;
    case VALUE_INT32: o.l = VM_Read<int32_t>(p); o.type = VME_L; return true;
    // References compare by identity: the whole pointer, not its low half.
    case VALUE_ARRAY: case VALUE_PTR: case VALUE_OBJECT: o.type = VME_L; return true;
    case VALUE_UNDEFINED: o.type = SET_UNDEF; return true;
    case VALUE_INT64: o.type = VME_L; return true;
    default: return false;
    }
}

void ReleaseOperand(uint8_t type, uint8_t* p)
{
    if (type == VMT_VALUE) {
        RValue v;
        std::memcpy(&v, p, 16);
        Value_Release(v);
    } else if (type == VMT_STRING) {
        RefCountedString* s = VM_Read<RefCountedString*>(p);
        if (s) String_Release(s);
    }
}

bool IsNumeric(uint8_t t) { return t == VME_D || t == VME_I || t == VME_L || t == VME_B; }

} // namespace

uint8_t* VM_SetGeneral(uint32_t word, uint8_t* sp, VMContext* context)
{
    const uint8_t kind = VM_Mode(word);
    if (kind > VMCMP_GT) return VM_SetObjectModel(word, sp, context);
    const uint8_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    const int32_t size1 = VM_DataTypeSize(t1), size2 = VM_DataTypeSize(t2);
    VMOperand right, left;
    if (!ReadSetOperand(right, t1, sp)) {
        Error_VM(context, "DoSet :1: Malformed variable");
        return sp;
    }
    if (!ReadSetOperand(left, t2, sp + size1)) {
        Error_VM(context, "DoSet :2: Malformed variable");
        return sp;
    }
    bool result;
    if (IsNumeric(left.type) && IsNumeric(right.type)) {
        result = VM_CompareDiff(kind, VM_NumericDiff(left, right), g_MathEpsilon);
    } else if ((left.type == VME_B && right.type == VME_S) || (left.type == VME_S && right.type == VME_B)) {
        // A string next to a bool counts as 1 when it exists.
        VMOperand a = left, b = right;
        if (a.type == VME_S) { a.type = VME_I; a.i = a.s != nullptr; }
        if (b.type == VME_S) { b.type = VME_I; b.i = b.s != nullptr; }
        result = VM_CompareDiff(kind, VM_NumericDiff(a, b), g_MathEpsilon);
    } else if (left.type == VME_S && right.type == VME_S) {
        const char* x = left.s && left.s->text ? left.s->text : "";
        const char* y = right.s && right.s->text ? right.s->text : "";
        const int c = std::strcmp(x, y); // strcmp compares as unsigned bytes
        result = VM_CompareDiff(kind, c < 0 ? -1.0 : c > 0 ? 1.0 : 0.0, 0.0);
    } else if (left.type == SET_UNDEF && right.type == SET_UNDEF) {
        result = VM_CompareDiff(kind, 0.0, 0.0);
    } else {
        result = kind == VMCMP_NE;
    }
    ReleaseOperand(t1, sp);
    ReleaseOperand(t2, sp + size1);
    sp += size1 + size2 - 4;
    VM_Write<int32_t>(sp, result && kind != 0 ? 1 : 0);
    return sp;
}
