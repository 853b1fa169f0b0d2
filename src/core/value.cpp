/*
 * Creates, shares and releases the payloads of RValue and implements the arithmetic operators on
 * it. Strings and arrays carry a count in their record, so copying a value raises the count and
 * releasing it lowers it. An array also remembers the address of one holding value as its owner,
 * which is why moves and assignments here deal with addresses as well as counts. Setters build the
 * new payload before they release the old one, while the operators write into a result that must
 * hold nothing, since they never release it.
 */
#include "core/value.h"
#include <algorithm>
#include <cmath>
#include <new>
#include "core/array.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "script/errors.h"

RefCountedString::RefCountedString(const char* source) : text(nullptr), refCount(1), size(0), capacity(0), asciiLength(-1)
{
    if (!source) return;
    // Cut where Value_SetStringN cuts: a longer text has no 32-bit length.
    size_t length = std::min<size_t>(strlen(source), INT32_MAX - 1);
    text = static_cast<char*>(MemAlloc(length + 1, __FILE__, __LINE__, true));
    if (!text) return;
    memcpy(text, source, length);
    size = capacity = static_cast<int32_t>(length);
}

// A failed allocation shows only as a null text with size 0, so callers that go on to write into
// the buffer must test text first.
RefCountedString::RefCountedString(int32_t length) : text(nullptr), refCount(1), size(0), capacity(0), asciiLength(-1)
{
    if (length < 0) length = 0;
    text = static_cast<char*>(MemAlloc(static_cast<size_t>(length) + 1, __FILE__, __LINE__, true));
    if (text) size = capacity = length;
}

RefCountedString::~RefCountedString()
{
    if (text) MemFree(text);
    text = nullptr;
    size = capacity = 0;
}

RefCountedString* String_New(const char* text)
{
    return new (std::nothrow) RefCountedString(text);
}

// Ownership of text passes in every case: when no record can be made the text is freed here, so
// the caller must not free it again.
RefCountedString* String_Adopt(char* text, int32_t length)
{
    RefCountedString* record = new (std::nothrow) RefCountedString(static_cast<const char*>(nullptr));
    if (!record) { MemFree(text); return nullptr; }
    record->text = text;
    record->size = record->capacity = text ? length : 0;
    return record;
}

void String_Destroy(RefCountedString* record) { delete record; }

int32_t String_AsciiLength(RefCountedString* record)
{
    // Both outcomes are kept, so a text with a non-ASCII byte is not scanned again: "abc" stores
    // 3, while a byte of 0x80 or more stores -2.
    if (record->asciiLength != -1) return record->asciiLength;
    int32_t n = 0;
    const char* text = record->text;
    if (text)
        for (; text[n]; ++n)
            if (static_cast<unsigned char>(text[n]) >= 0x80) return record->asciiLength = -2;
    return record->asciiLength = n;
}

void String_Release(RefCountedString* record)
{
    if (--record->refCount == 0) delete record;
}

// Returns null so that the caller can drop its reference and clear its pointer in one assignment.
RefCountedString* String_ReleaseNullable(RefCountedString* record)
{
    if (record) String_Release(record);
    return nullptr;
}

void Value_FreeMoved(RValue& old, const RValue* holder)
{
    switch (old.kind & KIND_MASK) {
    case VALUE_STRING:
        old.str = String_ReleaseNullable(old.str);
        break;
    case VALUE_ARRAY:
        if (old.arr) Array_Release(old.arr, holder);
        old.arr = nullptr;
        break;
    case VALUE_PTR:
        // A pointer without the owned flag is only borrowed, so it is neither deleted nor cleared.
        if ((old.flags & VALUE_FLAG_OWNED_PTR) && old.ptr) {
            delete static_cast<ValueOwnedObject*>(old.ptr);
            old.ptr = nullptr;
        }
        break;
    default:
        break;
    }
}

void Value_Free(RValue& v) { Value_FreeMoved(v, &v); }

void Array_AddRef(RValue& dst, RefCountedArray* array)
{
    if (!array) return;
    ++array->refCount;
    // The first holder to arrive becomes the owner; later copies only raise the count.
    if (!array->owner) array->owner = &dst;
}

void Value_AssignCounted(RValue& dst, const RValue& src)
{
    uint32_t dstKind = dst.kind & KIND_MASK, srcKind = src.kind & KIND_MASK;
    // One record on both sides: the counts would go down and up again; only the owner rule of
    // the release-then-copy order remains (a released owner comes back as owner).
    if (dstKind == srcKind && (dstKind == VALUE_STRING || dstKind == VALUE_ARRAY) && dst.ptr == src.ptr) {
        // The payload is shared but the mark bits and the flags may still differ, so both words
        // are taken from src.
        dst.kind = src.kind;
        dst.flags = src.flags;
        if (dstKind == VALUE_ARRAY && dst.arr && !dst.arr->owner) dst.arr->owner = &dst;
        return;
    }
    // This bitwise copy takes over the reference dst had without counting it. The release below is
    // given &dst, not &old, because an array's owner is compared by address.
    RValue old = dst;
    Value_CopyInto(dst, src);
    Value_FreeMoved(old, &dst);
}

void Value_Move(RValue& dst, RValue& src)
{
    // Without this test a move onto itself would end by setting the value to undefined and lose
    // its reference.
    if (&dst == &src) return;
    dst = src;
    if ((src.kind & KIND_MASK) == VALUE_ARRAY && src.arr && src.arr->owner == &src) src.arr->owner = &dst;
    Value_SetUndefined(src);
}

bool Value_FromCString(RValue& v, const char* text)
{
    v.kind = VALUE_STRING;
    v.str = String_New(text);
    // True means only that a record exists: a null text still gives true, with a record whose text
    // is null.
    return v.str != nullptr;
}

bool Value_SetString(RValue& v, const char* text)
{
    // The text may belong to the value itself: make the new record before the release.
    RefCountedString* record = String_New(text);
    Value_Release(v);
    v.kind = VALUE_STRING;
    v.str = record;
    return record != nullptr;
}

bool Value_SetStringN(RValue& v, const char* text, size_t length)
{
    if (length > INT32_MAX - 1) length = INT32_MAX - 1;
    RefCountedString* record = new (std::nothrow) RefCountedString(static_cast<int32_t>(length));
    // A record without a buffer counts as failure here, so v ends as a string with a null record
    // and the result is false.
    if (record && !record->text) { delete record; record = nullptr; }
    if (record && length) memcpy(record->text, text, length);
    Value_Release(v);
    v.kind = VALUE_STRING;
    v.str = record;
    return record != nullptr;
}

// Makes a separate record rather than sharing the given one, and copies only up to the first NUL.
void Value_SetStringRecord(RValue& v, const RefCountedString* record)
{
    Value_SetString(v, record ? record->text : nullptr);
}

const char* Value_GetCString(const RValue& v)
{
    if ((v.kind & KIND_MASK) != VALUE_STRING || !v.str) return nullptr;
    return v.str->text;
}

// ---------------------------------------------------------------------------------------------
// Operators of compiled game code.

namespace {

void RaiseOperandError(const char* op, const RValue& left, const RValue& right)
{
    TextBuilder lhs, rhs;
    lhs.AppendValue(left);
    rhs.AppendValue(right);
    Error_Runtime("invalid type for %s lhs=%s, rhs=%s", op, lhs.CStr(), rhs.CStr());
}

// The right operand as a number: reals and bools by their double, the integer kinds by value.
// Anything else is not a number (its payload is never read as a double).
bool OperandNumber(const RValue& v, double& out)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: case VALUE_BOOL: out = v.real; return true;
    case VALUE_INT32: out = v.v32; return true;
    case VALUE_INT64: out = static_cast<double>(v.v64); return true;
    default: return false;
    }
}

// Operators with a real left operand: the right one must be a number, else the type error.
template <typename Op>
void RealOperator(RValue& result, const RValue& left, const RValue& right, const char* opText, Op op)
{
    // The result starts as a counted copy of left, and only its payload is replaced on success. If
    // the error call returns, result therefore still receives left's value.
    RValue copy;
    Value_CopyInto(copy, left);
    // Stays unset when OperandNumber returns false, so it may be read only behind that test.
    double r;
    if ((left.kind & KIND_MASK) == VALUE_REAL && OperandNumber(right, r)) {
        copy.real = op(left.real, r);
    } else {
        RaiseOperandError(opText, left, right);
    }
    Value_CopyInto(result, copy);
    Value_Release(copy);
}

}  // namespace

// The left operand picks the operation: a string joins, a real adds, and any other kind is copied
// to result with right ignored.
void Value_Add(RValue& result, const RValue& left, const RValue& right)
{
    if (left.kind == VALUE_STRING) {
        if ((right.kind & KIND_MASK) != VALUE_STRING) {
            RaiseOperandError("+", left, right);
            Value_CopyInto(result, left);
            return;
        }
        const char* a = Value_GetCString(left);
        const char* b = Value_GetCString(right);
        result.flags = 0;
        // Two strings without text join to a record that also has none, not to an empty text.
        if (!a && !b) {
            result.kind = VALUE_STRING;
            result.str = String_New(nullptr);
            return;
        }
        size_t la = a ? strlen(a) : 0, lb = b ? strlen(b) : 0;
        // For "ab" and "cde" this takes 2 + 3 + 1 = 6 bytes, with the terminator at index 5.
        char* text = static_cast<char*>(MemAlloc(la + lb + 1, __FILE__, __LINE__, false));
        if (!text) { result.kind = VALUE_STRING; result.str = nullptr; return; }
        if (la) memcpy(text, a, la);
        if (lb) memcpy(text + la, b, lb);
        text[la + lb] = 0;
        result.kind = VALUE_STRING;
        result.str = String_Adopt(text, static_cast<int32_t>(la + lb));
        return;
    }
    if (left.kind == VALUE_REAL) {
        RealOperator(result, left, right, "+", [](double l, double r) { return r + l; });
        return;
    }
    Value_CopyInto(result, left);
}

// Only two plain reals are subtracted; any other pair leaves a copy of left and raises no error.
void Value_Subtract(RValue& result, const RValue& left, const RValue& right)
{
    Value_CopyInto(result, left);
    if (left.kind == VALUE_REAL && right.kind == VALUE_REAL) result.real = left.real - right.real;
}

void Value_Multiply(RValue& result, const RValue& left, const RValue& right)
{
    RealOperator(result, left, right, "*=", [](double l, double r) { return r * l; });
}

void Value_Divide(RValue& result, const RValue& left, const RValue& right)
{
    // Order matters here: 7 and 2 give 3.5. A zero divisor is not tested for, so the
    // floating-point division decides the result.
    RealOperator(result, left, right, "/=", [](double l, double r) { return l / r; });
}
