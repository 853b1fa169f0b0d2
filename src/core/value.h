// RValue: the one value type of the scripting runtime, and its reference-counted payloads.
#pragma once
#include <cstdint>
#include <cstring>

struct RefCountedArray;
struct ZLObjectBase;
struct CInstance;

enum ValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_MATRIX = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_UNSET = 0x00FFFFFF,
};

constexpr uint32_t KIND_MASK = 0x00FFFFFF;
// Marks that the data structures put in the top bits of a real's kind word.
constexpr uint32_t KIND_MARK_MAP = 0x80000000u;
constexpr uint32_t KIND_MARK_LIST = 0x40000000u;

enum ValueFlags : uint32_t {
    VALUE_FLAG_ENUMERABLE = 1,
    VALUE_FLAG_CONFIGURABLE = 2,
    VALUE_FLAG_WRITABLE = 4,
    VALUE_FLAG_OWNED_PTR = 8,
    // A pointer the engine stored as an object's internal property (a native method, a script,
    // a record of its own): only such a pointer is ever called or read through. A pointer that
    // game code made (`ptr`) or copied out of a property never has it.
    VALUE_FLAG_NATIVE = 16,
    VALUE_FLAGS_VARIABLE = 7,
    // The flags of a pointer that belong to the property holding it, never to a copy.
    VALUE_FLAGS_HELD_PTR = VALUE_FLAG_OWNED_PTR | VALUE_FLAG_NATIVE,
};

// A string payload: shared by reference count, never changed in place while anyone but the
// one appending holds it. `text` has room for `capacity` bytes and the terminator.
struct RefCountedString {
    char* text;
    int32_t refCount;
    int32_t size;
    int32_t capacity;
    // The text's length up to its first NUL when every byte before it is ASCII (so that
    // characters are bytes); -2 when some is not; -1 until String_AsciiLength has looked.
    int32_t asciiLength;

    explicit RefCountedString(const char* source);
    explicit RefCountedString(int32_t length);
    ~RefCountedString();
    RefCountedString(const RefCountedString&) = delete;
    RefCountedString& operator=(const RefCountedString&) = delete;
};

// A pointer value with the owned flag deletes its object through this virtual destructor.
struct ValueOwnedObject {
    virtual ~ValueOwnedObject() = default;
};

// 16 bytes: an 8-byte payload, a flags word and a kind word. No constructor: values are
// created by writing their fields, and every holder releases them by the rules below.
struct RValue {
    union {
        double real;
        int32_t v32;
        int64_t v64;
        void* ptr;
        RefCountedString* str;
        RefCountedArray* arr;
        ZLObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "RValue is a 16-byte record");

inline uint32_t Value_Kind(const RValue& v) { return v.kind & KIND_MASK; }
// A copy of a property's pointer keeps none of the flags the property holds it with.
inline void Value_DropHeldPtrFlags(RValue& v)
{
    if (Value_Kind(v) == VALUE_PTR) v.flags &= ~uint32_t(VALUE_FLAGS_HELD_PTR);
}
// True for the kinds whose payload must go through Value_Free (real, string, array, pointer).
inline bool Value_IsCounted(const RValue& v) { return (v.kind & 0x00FFFFFC) == 0; }
// Of the counted kinds only string, array and pointer have anything to release: the hot paths
// test this narrower condition (a real passes the counted test but its release does nothing).
inline bool Value_NeedsFree(const RValue& v) { return (v.kind & KIND_MASK) - 1u < 3u; }

// Releases the payload by kind; the kind is left as it was (callers use Value_Release).
void Value_Free(RValue& v);
void Array_AddRef(RValue& dst, RefCountedArray* array);

inline void Value_SetUndefined(RValue& v) { v.v64 = 0; v.flags = 0; v.kind = VALUE_UNDEFINED; }

// Frees a string record whose count has reached 0.
void String_Destroy(RefCountedString* record);

// Release: Value_Free then undefined. Strings, the common case, are released inline.
inline void Value_Release(RValue& v)
{
    uint32_t kind = v.kind & KIND_MASK;
    if (kind == VALUE_STRING) {
        if (v.str && --v.str->refCount == 0) String_Destroy(v.str);
    } else if (kind - 2u < 2u) {
        Value_Free(v);
    }
    Value_SetUndefined(v);
}

// Counted copy into a destination that holds nothing. The kinds whose payload is not copied
// leave the destination's 0, as a dup does, not what it held before (a released text's record).
inline void Value_CopyInto(RValue& dst, const RValue& src)
{
    dst.kind = src.kind;
    dst.flags = src.flags;
    switch (src.kind & KIND_MASK) {
    case VALUE_REAL: case VALUE_INT64: case VALUE_BOOL:
    case VALUE_PTR: case VALUE_OBJECT: case VALUE_INT32: case VALUE_ITERATOR:
        dst.v64 = src.v64;
        break;
    case VALUE_STRING:
        dst.str = src.str;
        if (src.str) ++src.str->refCount;
        break;
    case VALUE_ARRAY:
        dst.arr = src.arr;
        Array_AddRef(dst, src.arr);
        break;
    default:
        dst.v64 = 0;
        break;
    }
}

// Releases a payload that was bitwise copied out of holder (the holder already holds something
// else): an array loses its owner when holder was it.
void Value_FreeMoved(RValue& old, const RValue* holder);
// The counted part of Value_Assign, out of line: both operands may share one record.
void Value_AssignCounted(RValue& dst, const RValue& src);

// Assignment: nothing for a self-assignment, else release the destination and copy. The old
// payload is released after the copy, because src may live inside it (a = a[0]).
inline void Value_Assign(RValue& dst, const RValue& src)
{
    if (&dst == &src) return;
    if (Value_NeedsFree(dst)) { Value_AssignCounted(dst, src); return; }
    Value_CopyInto(dst, src);
}

// Moves a value to a new address (storage that grows or shrinks): the payload is not counted
// again, and an array owned through src is owned through dst afterwards. src is left undefined.
void Value_Move(RValue& dst, RValue& src);

inline RValue Value_Real(double d) { RValue v; v.real = d; v.flags = 0; v.kind = VALUE_REAL; return v; }
inline RValue Value_Bool(bool b) { RValue v; v.real = b ? 1.0 : 0.0; v.flags = 0; v.kind = VALUE_BOOL; return v; }
inline RValue Value_Int32(int32_t i) { RValue v; v.v64 = 0; v.v32 = i; v.flags = 0; v.kind = VALUE_INT32; return v; }
inline RValue Value_Int64(int64_t i) { RValue v; v.v64 = i; v.flags = 0; v.kind = VALUE_INT64; return v; }
inline RValue Value_Undefined() { RValue v; Value_SetUndefined(v); return v; }
// A value of kind unset (a variable never assigned), payload and flags 0.
inline RValue Value_Unset() { RValue v; v.v64 = 0; v.flags = 0; v.kind = VALUE_UNSET; return v; }
inline RValue Value_Ptr(void* p) { RValue v; v.ptr = p; v.flags = 0; v.kind = VALUE_PTR; return v; }
// An object value (kind 6, flags 0); objects are not counted, so nothing is taken.
inline RValue Value_Object(ZLObjectBase* o) { RValue v; v.obj = o; v.flags = 0; v.kind = VALUE_OBJECT; return v; }

inline void Value_SetReal(RValue& v, double d) { Value_Release(v); v.real = d; v.kind = VALUE_REAL; }
inline void Value_SetInt64(RValue& v, int64_t i) { Value_Release(v); v.v64 = i; v.kind = VALUE_INT64; }
inline void Value_SetBool(RValue& v, bool b) { Value_Release(v); v.real = b ? 1.0 : 0.0; v.kind = VALUE_BOOL; }

// A new string record (count 1) holding a copy of text; null when it cannot be allocated.
RefCountedString* String_New(const char* text);
// Takes a text allocated with MemAlloc into a new record (count 1) without copying it.
RefCountedString* String_Adopt(char* text, int32_t length);
void String_Release(RefCountedString* record);
// The record's asciiLength, found on first use (a scan) and kept.
int32_t String_AsciiLength(RefCountedString* record);
RefCountedString* String_ReleaseNullable(RefCountedString* record);

// Release, then make a string holding a copy of text. False when the record could not be made.
bool Value_SetString(RValue& v, const char* text);
// The same for a destination that holds nothing yet; flags untouched.
bool Value_FromCString(RValue& v, const char* text);
void Value_SetStringRecord(RValue& v, const RefCountedString* record);
// Release, then make a string of the first length bytes of text (which need not end in NUL).
bool Value_SetStringN(RValue& v, const char* text, size_t length);
// Text of a string value; null for a missing record and for every other kind.
const char* Value_GetCString(const RValue& v);

// Operators of compiled game code: result first (a destination holding nothing).
void Value_Add(RValue& result, const RValue& left, const RValue& right);
void Value_Subtract(RValue& result, const RValue& left, const RValue& right);
void Value_Multiply(RValue& result, const RValue& left, const RValue& right);
void Value_Divide(RValue& result, const RValue& left, const RValue& right);
