// Array.prototype and the Array constructor. The generic methods (join ... splice) work on any
// this object through "length" and index-named properties; the store methods (sort and the
// iteration methods) work on the element store of an Array.
//
// No method here keeps a pointer into an element store across a call into script code: a
// callback, a comparator, a getter or a toString may grow, shrink or empty the array, so the
// store is looked up again after every such call.
#include <cstdio>
#include <cstring>
#include <string>
#include "core/args.h"
#include "script/js_array.h"
#include "script/js_convert.h"
#include "script/js_library.h"
#include "script/js_object.h"
#include "script/js_pending.h"
#include "script/js_stdlib.h"
#include "world/script_object.h"

namespace {

// The property name of element k.
struct IndexName {
    // The largest 64-bit number has 20 digits, so 24 characters leave room for the terminator. k
    // must not be negative, as it is printed unsigned.
    char text[24];
    explicit IndexName(int64_t k) { std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(k)); }
};

// "length" of a generic this, read with the unsigned 32-bit argument getter. False when the
// method must stop: an exception is pending, or the length is beyond what an array may hold
// (walking four billion indices would never end).
bool GenericLength(ZLObjectBase* o, int64_t& length)
{
    length = 0;
    if (!o) return false;
    RValue v = Value_Unset();
    JS_Get(o, v, "length");
    // The length may come from a getter that throws, so the pending exception is checked before
    // the value is converted.
    if (JSLib_ExceptionPending()) {
        Value_Release(v);
        return false;
    }
    length = int64_t(Arg_GetUInt32(&v, 0));
    Value_Release(v);
    if (length >= JS_ARRAY_MAX_LENGTH) {
        JS_ThrowRangeError("Invalid array length");
        return false;
    }
    return true;
}

// Element k of a generic this; unset when absent.
void GetElement(ZLObjectBase* o, int64_t k, RValue& out)
{
    // out is reset before the read because join, slice and others reuse one value for a whole
    // loop; without it a missing element would show the one read before.
    Value_Release(out);
    out = Value_Unset();
    // The temporary name lives until the end of the full expression, so its text is valid for the
    // duration of the call.
    JS_Get(o, out, IndexName(k).text);
}

void PutElement(ZLObjectBase* o, int64_t k, const RValue& value) { JS_Put(o, value, IndexName(k).text, false); }

void PutLength(ZLObjectBase* o, int64_t length) { JS_Put(o, Value_Real(double(length)), "length", false); }

// Called by the methods that shorten an array or move a hole. After it the element reads as
// absent, which GetElement reports as unset.
void DeleteElement(ZLObjectBase* o, int64_t k)
{
    RValue r = Value_Undefined();
    JS_Object_Delete(o, r, IndexName(k).text, true);
    // The default deletion leaves undefined in an element store; the methods that move
    // elements leave a hole, as the array had there.
    if (JS_IsArrayObject(o)) {
        ZLObjectBase* store = JS_ElementStoreOf(o);
        // Plain overwriting is enough, since undefined holds nothing that would need a release.
        if (store && k < store->slotCount && Value_Kind(store->slots[k]) == VALUE_UNDEFINED) store->slots[k] = Value_Unset();
    }
}

// Element from moves to to, or to is deleted when from is absent. A read that throws (a
// getter) moves nothing.
void MoveElement(ZLObjectBase* o, int64_t from, int64_t to)
{
    // Only an unset value counts as absent. An element that holds undefined is moved like any
    // other, so holes and undefined stay distinct when elements shift.
    RValue v = Value_Unset();
    GetElement(o, from, v);
    if (JSLib_ExceptionPending()) {
        Value_Release(v);
        return;
    }
    if (Value_Kind(v) != VALUE_UNSET) PutElement(o, to, v);
    else DeleteElement(o, to);
    Value_Release(v);
}

// Copies element k of a source into a new array at index, with the flags 7 added.
void DefineCopy(ZLObjectBase* a, int64_t index, const RValue& value)
{
    // A copy of the bits, made only so that the flags can be changed without touching value; value
    // keeps the reference, so the descriptor is not released.
    RValue descriptor = value;
    descriptor.flags |= VALUE_FLAGS_VARIABLE;
    JS_DefineOwnProperty(a, IndexName(index).text, descriptor, false);
}

// Start and end arguments made relative to the length: negative counts from the end.
int64_t Relative(int64_t r, int64_t length) { return r < 0 ? std::max<int64_t>(length + r, 0) : std::min(r, length); }

// The old content of result is released first, so o must not depend on result for its life.
void SetObject(RValue& result, ZLObjectBase* o)
{
    Value_Release(result);
    result = Value_Object(o);
}

// False when the array is full (RangeError thrown): the caller stops appending, as every
// further element would throw again.
bool AppendToStore(ZLObjectBase* array, const RValue& value)
{
    ZLObjectBase* store = JS_ElementStoreOf(array);
    // The current slotCount is the index one past the end, so the element goes after the last
    // slot, hole or not. An array without a store takes nothing and still reports true.
    return !store || JS_ElementStore_Set(store, store->slotCount, value);
}

// join and toLocaleString: a separator between elements, none after an absent one.
void JoinElements(RValue& result, ZLObjectBase* o, const char* separator, bool locale)
{
    // The text is collected apart from result, so when an exception stops the loop result keeps
    // what it had.
    int64_t length;
    if (!GenericLength(o, length)) return;
    std::string text;
    bool previousAbsent = false;
    RValue element = Value_Unset();
    RValue piece = Value_Undefined();
    for (int64_t k = 0; k < length; ++k) {
        // The separator is written in front of an element and depends on the one before: [1, hole,
        // 2] gives "1,2", while [1, undefined, 2] gives "1,,2", because undefined is present and
        // merely adds no text.
        if (k >= 1 && !previousAbsent) text += separator;
        GetElement(o, k, element);
        if (JSLib_ExceptionPending()) break;
        previousAbsent = Value_Kind(element) == VALUE_UNSET;
        const uint32_t kind = Value_Kind(element);
        if (kind == VALUE_UNSET || kind == VALUE_UNDEFINED || kind == VALUE_NULL) continue;
        if (!locale) {
            const int status = JS_ToString(piece, element);
            // JS_FAILED arrives without an exception, so one is thrown here. With JS_PENDING a
            // script exception is already waiting and must not be replaced.
            if (status == JS_FAILED) JS_ThrowTypeError("Array.join : toString on element caused exception");
            if (status != JS_DONE) break;
            text += JSLib_Text(piece);
            continue;
        }
        RValue object = Value_Undefined();
        // Primitives need an object form so that toLocaleString can be looked up on them; a value
        // that cannot get one ends the join with a TypeError.
        if (F_JS_ToObject(object, element) != JS_DONE || Value_Kind(object) != VALUE_OBJECT) {
            Value_Release(object);
            JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
            break;
        }
        RValue f = Value_Unset();
        JS_Get(object.obj, f, "toLocaleString");
        // An element whose toLocaleString is missing or cannot be called adds no text but still
        // counts as present for the next separator.
        if (Value_Kind(f) == VALUE_OBJECT && JS_IsCallable(f)) {
            const int status = JS_Call(object.obj, piece, f.obj, 0, nullptr);
            if (status == JS_PENDING || JSLib_ExceptionPending()) {
                Value_Release(f);
                break;
            }
            // The result must be a string: the string getter reports any other kind.
            const char* t = Value_Kind(piece) == VALUE_STRING ? JSLib_Text(piece) : Arg_GetString(&piece, 0);
            if (t) text += t;
        }
        Value_Release(f);
        if (JSLib_ExceptionPending()) break;
    }
    Value_Release(element);
    Value_Release(piece);
    if (JSLib_ExceptionPending()) return;
    JSLib_SetText(result, text.c_str());
}

// ---------------------------------------------------------------------------------------------
// The iteration methods

enum IterationKind { ITER_EVERY, ITER_SOME, ITER_FOREACH, ITER_MAP, ITER_FILTER, ITER_REDUCE, ITER_REDUCE_RIGHT };
// Indexed by IterationKind, so the order must match the enum; the names go into the error
// messages.
const char* const kIterationNames[] = {"every", "some", "forEach", "map", "filter", "reduce", "reduceRight"};

void ThrowWithName(const char* format, const char* name)
{
    char message[128];
    std::snprintf(message, sizeof message, format, name);
    JS_ThrowTypeError(message);
}

// The element store of a store method's this; a this without one throws TypeError.
ZLObjectBase* StoreOfThis(ZLObjectBase* o, const char* name)
{
    // Asks for a store, not for the Array class, so another object with a store in slot 1 is
    // accepted as well.
    ZLObjectBase* store = o ? JS_ElementStoreOf(o) : nullptr;
    if (!store) ThrowWithName("Array.prototype.%s called on an object that is not an Array", name);
    return store;
}

// A counted copy of element k as it is at this moment; unset for a hole or past the end.
RValue ElementNow(ZLObjectBase* o, int64_t k)
{
    // The store is fetched anew for each element, and the copy holds its own reference, so a
    // callback may empty the array while the element is still in use. The caller must release what
    // it gets.
    ZLObjectBase* store = JS_ElementStoreOf(o);
    RValue copy = Value_Unset();
    if (!store || k >= store->slotCount || Value_Kind(store->slots[k]) == VALUE_UNSET) return copy;
    Value_CopyInto(copy, store->slots[k]);
    Value_DropHeldPtrFlags(copy);
    copy.flags = 0;
    return copy;
}

// Runs all seven iteration methods through one loop: check the callback, set up the accumulator or
// the new array, call back for each present element, then deliver the answer. The differences lie
// in the switch on kind. The caller's array is never written here, though the callback may change
// it.
void Iterate(IterationKind kind, RValue& result, CInstance* self, int argc, RValue* args)
{
    const char* name = kIterationNames[kind];
    ZLObjectBase* o = JSLib_Self(self);
    if (argc < 1 || Value_Kind(args[0]) != VALUE_OBJECT || !JS_IsCallable(args[0])) {
        ThrowWithName("Could not call comparison function from Array.prototype.%s", name);
        return;
    }
    ZLObjectBase* store = StoreOfThis(o, name);
    if (!store) return;
    JSPreparedCall callback;
    JS_PrepareCall(callback, args[0].obj);
    // The count is fixed before the first callback. Elements appended during the loop are not
    // visited, and elements removed by then read as unset and are skipped.
    const int64_t n = store->slotCount;
    const bool reducing = kind == ITER_REDUCE || kind == ITER_REDUCE_RIGHT;
    const bool backward = kind == ITER_REDUCE_RIGHT;
    // For reduce the second argument is the initial value, so no this object is taken from it. For
    // the others a second argument that is not an object is ignored.
    ZLObjectBase* thisArg = !reducing && argc > 1 && Value_Kind(args[1]) == VALUE_OBJECT ? args[1].obj : nullptr;

    RValue made = Value_Undefined();
    if (kind == ITER_MAP || kind == ITER_FILTER) {
        JS_NewArray(made, 0);
        // result refers to the new array before any callback runs, so when an exception ends the
        // loop early it holds the array as far as it was filled.
        SetObject(result, made.obj);
    }
    RValue accumulator = Value_Undefined();
    int64_t k = backward ? n - 1 : 0;
    if (reducing) {
        // Decided by the argument count, so an explicitly passed undefined is an initial value
        // too, and an empty array then does not throw.
        if (argc > 1) {
            Value_CopyInto(accumulator, args[1]);
        } else if (n == 0) {
            JS_ThrowTypeError("Reduce of empty array with no initial value");
            return;
        } else {
            accumulator = ElementNow(o, k);
            // A hole there starts the accumulator as undefined: the hole itself is no value.
            if (Value_Kind(accumulator) == VALUE_UNSET) accumulator = Value_Undefined();
            // The element used as the start is not visited again. For reduceRight over [1, 2, 3]
            // the accumulator is 3 and the loop begins at index 1.
            k += backward ? -1 : 1;
        }
    }
    // This start value is the answer for an array without present elements: true for every, false
    // for some.
    bool answer = kind == ITER_EVERY;
    for (; backward ? k >= 0 : k < n; k += backward ? -1 : 1) {
        RValue element = ElementNow(o, k);
        if (Value_Kind(element) == VALUE_UNSET) continue;
        // The reducing methods pass four arguments with the accumulator first, the others three.
        // The array only borrows these values; they are released through element and accumulator.
        RValue callArgs[4];
        int count = 0;
        if (reducing) callArgs[count++] = accumulator;
        callArgs[count++] = element;
        callArgs[count++] = Value_Real(double(k));
        callArgs[count++] = Value_Object(o);
        RValue r = Value_Undefined();
        const int status = JS_CallPrepared(callback, thisArg, r, count, callArgs);
        // Nothing more is delivered after an exception, but the values still held must be released
        // before leaving.
        if (status == JS_PENDING || JSLib_ExceptionPending()) {
            Value_Release(r);
            Value_Release(element);
            Value_Release(accumulator);
            return;
        }
        bool stop = false;
        switch (kind) {
        case ITER_EVERY: stop = !JS_ToBoolean(r); answer = !stop; break;
        case ITER_SOME: stop = JS_ToBoolean(r); answer = stop; break;
        case ITER_MAP:
            // Stored under the source index, so holes keep their places; filter appends instead
            // and closes the gaps.
            if (ZLObjectBase* out = JS_ElementStoreOf(made.obj)) JS_ElementStore_Set(out, k, r);
            break;
        case ITER_FILTER:
            if (JS_ToBoolean(r)) AppendToStore(made.obj, element);
            break;
        case ITER_REDUCE: case ITER_REDUCE_RIGHT:
            Value_Release(accumulator);
            // The accumulator takes over the callback's result. Resetting r keeps the release
            // after the switch from dropping the value that is now the accumulator.
            accumulator = r;
            r = Value_Undefined();
            break;
        default: break;
        }
        Value_Release(r);
        Value_Release(element);
        // The append or the map store may have thrown a RangeError after the callback itself went
        // well, so the exception is checked once more.
        if (stop || JSLib_ExceptionPending()) break;
    }
    switch (kind) {
    case ITER_EVERY: case ITER_SOME: JSLib_SetBool(result, answer); break;
    case ITER_FOREACH: Value_Release(result); result = Value_Undefined(); break;
    case ITER_MAP: {
        // Holes at the end still count towards the length.
        ZLObjectBase* out = JS_ElementStoreOf(made.obj);
        // Storing an unset value in the last slot raises the count without adding an element:
        // mapping [1, hole] stores one result, and this step brings the length to 2.
        if (out && out->slotCount < n) JS_ElementStore_Set(out, n - 1, Value_Unset());
        break;
    }
    case ITER_REDUCE: case ITER_REDUCE_RIGHT:
        Value_Release(result);
        // Ownership moves to result; resetting the accumulator keeps the release below from
        // touching it.
        result = accumulator;
        accumulator = Value_Undefined();
        break;
    default: break;
    }
    Value_Release(accumulator);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The generic methods

void JS_Array_Prototype_join(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The separator is converted before the length is read, so an exception there stops the call
    // before the array is looked at. The comma stands in only when no argument was passed; a
    // passed undefined is converted like any other value.
    RValue separator = Value_Undefined();
    if (argc > 0) {
        const int status = JS_ToString(separator, args[0]);
        if (status == JS_FAILED) JS_ThrowTypeError("Array.join : toString on seperator caused exception");
        if (status != JS_DONE) {
            Value_Release(separator);
            return;
        }
    }
    JoinElements(result, JSLib_Self(self), argc > 0 ? JSLib_Text(separator) : ",", false);
    // JoinElements works on the separator's own characters, so it can be released only after the
    // join.
    Value_Release(separator);
}

void JS_Array_Prototype_toLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    JoinElements(result, JSLib_Self(self), ",", true);
}

void JS_Array_Prototype_pop(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZLObjectBase* o = JSLib_Self(self);
    int64_t length;
    if (!GenericLength(o, length)) return;
    // An empty array answers undefined and is not written to, not even its length.
    if (length == 0) {
        Value_Release(result);
        result = Value_Undefined();
        return;
    }
    RValue element = Value_Unset();
    GetElement(o, length - 1, element);
    if (JSLib_ExceptionPending()) return Value_Release(element);
    // The caller gets undefined for a hole; unset is an internal mark for absence.
    if (Value_Kind(element) == VALUE_UNSET) element = Value_Undefined();
    DeleteElement(o, length - 1);
    PutLength(o, length - 1);
    Value_Release(result);
    // The reference read from the array passes to result, so element is not released on this path.
    result = element;
}

// Elements are written by name from the current length upwards, and the length is put once at the
// end. With length 3, two arguments go to 3 and 4, and 5 is both the new length and the answer. If
// a write throws, the length is not put here.
void JS_Array_Prototype_push(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* o = JSLib_Self(self);
    int64_t n;
    if (!GenericLength(o, n)) return;
    for (int i = 0; i < argc; ++i, ++n) {
        PutElement(o, n, args[i]);
        if (JSLib_ExceptionPending()) return;
    }
    PutLength(o, n);
    JSLib_SetReal(result, double(n));
}

void JS_Array_Prototype_reverse(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZLObjectBase* o = JSLib_Self(self);
    int64_t length;
    if (!GenericLength(o, length)) return;
    RValue lowerValue = Value_Unset(), upperValue = Value_Unset();
    // Swaps mirrored pairs and leaves the middle of an odd length alone: with 5 elements the pairs
    // are 0 with 4 and 1 with 3.
    for (int64_t lower = 0; lower != length / 2; ++lower) {
        const int64_t upper = length - lower - 1;
        GetElement(o, lower, lowerValue);
        if (JSLib_ExceptionPending()) break;
        // Both ends are read before either is written, because the first write overwrites one of
        // them.
        GetElement(o, upper, upperValue);
        if (JSLib_ExceptionPending()) break;
        const bool lowerExists = Value_Kind(lowerValue) != VALUE_UNSET;
        const bool upperExists = Value_Kind(upperValue) != VALUE_UNSET;
        if (lowerExists) {
            PutElement(o, upper, lowerValue);
            if (upperExists) PutElement(o, lower, upperValue);
            else DeleteElement(o, lower);
        } else if (upperExists) {
            // A hole travels as well: the present value moves to the other end and its old place
            // is deleted. When both ends are absent nothing needs doing.
            PutElement(o, lower, upperValue);
            DeleteElement(o, upper);
        }
        if (JSLib_ExceptionPending()) break;
    }
    Value_Release(lowerValue);
    Value_Release(upperValue);
    if (!JSLib_ExceptionPending()) SetObject(result, o);
}

void JS_Array_Prototype_shift(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZLObjectBase* o = JSLib_Self(self);
    int64_t length;
    if (!GenericLength(o, length)) return;
    if (length == 0) {
        // The length is written even when empty, which gives a generic object without one a length
        // of 0.
        PutLength(o, 0);
        Value_Release(result);
        result = Value_Undefined();
        return;
    }
    RValue first = Value_Unset();
    GetElement(o, 0, first);
    if (Value_Kind(first) == VALUE_UNSET) first = Value_Undefined();
    // The upward order matters, since each target was read in the step before. The loop condition
    // also catches an exception from reading element 0, in which case nothing moves.
    for (int64_t k = 1; k < length && !JSLib_ExceptionPending(); ++k) MoveElement(o, k, k - 1);
    if (JSLib_ExceptionPending()) return Value_Release(first);
    // The last element has been moved one place down, so its old place is deleted before the
    // length shrinks.
    DeleteElement(o, length - 1);
    PutLength(o, length - 1);
    Value_Release(result);
    result = first;
}

void JS_Array_Prototype_concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue made = Value_Undefined();
    JS_NewArray(made, 0);
    ZLObjectBase* a = made.obj;
    RValue text = Value_Undefined();
    // The step at -1 stands for the this object, which is treated like an argument and comes
    // first.
    for (int i = -1; i < argc; ++i) {
        const RValue item = i < 0 ? Value_Object(JSLib_Self(self)) : args[i];
        if (Value_Kind(item) == VALUE_OBJECT && item.obj && JS_IsArrayObject(item.obj)) {
            // No script runs while one array is copied: the store stays as it is.
            ZLObjectBase* store = JS_ElementStoreOf(item.obj);
            for (int32_t k = 0; store && k < store->slotCount; ++k) {
                // Holes are not carried over, so [1, hole] joined with [2] gives two elements.
                if (Value_Kind(store->slots[k]) != VALUE_UNSET && !AppendToStore(a, store->slots[k])) {
                    Value_Release(text);
                    return;
                }
            }
            continue;
        }
        // An item that is not an Array is appended as its text. text is reused for each such item,
        // and the store takes its own copy.
        const int status = JS_ToString(text, item);
        if (status == JS_FAILED) JS_ThrowTypeError("Array.concat : toString on element caused exception");
        if (status != JS_DONE || !AppendToStore(a, text)) {
            Value_Release(text);
            return;
        }
    }
    Value_Release(text);
    SetObject(result, a);
}

void JS_Array_Prototype_slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* o = JSLib_Self(self);
    int64_t length;
    if (!GenericLength(o, length)) return;
    RValue made = Value_Undefined();
    JS_NewArray(made, 0);
    // Negative positions count from the end: with length 5, a start of -2 becomes 3, and a missing
    // end becomes 5, so elements 3 and 4 are copied to 0 and 1. A start at or after the end gives
    // an empty array.
    const int64_t s = Relative(argc > 0 ? Arg_GetInt32(args, 0) : 0, length);
    const int64_t e = Relative(argc > 1 ? Arg_GetInt32(args, 1) : length, length);
    RValue element = Value_Unset();
    // n advances for absent elements too, so a hole inside the range keeps its relative place in
    // the new array.
    for (int64_t k = s, n = 0; k < e; ++k, ++n) {
        GetElement(o, k, element);
        if (JSLib_ExceptionPending()) break;
        if (Value_Kind(element) != VALUE_UNSET) DefineCopy(made.obj, n, element);
    }
    Value_Release(element);
    if (!JSLib_ExceptionPending()) SetObject(result, made.obj);
}

// Removes d elements at s and puts c new ones there, in a fixed order: copy the removed ones out,
// move the tail, write the new elements, and set the length last. Writing the new elements before
// the move would overwrite part of the tail.
void JS_Array_Prototype_splice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* o = JSLib_Self(self);
    int64_t length;
    if (!GenericLength(o, length)) return;
    const int64_t s = Relative(argc > 0 ? Arg_GetInt32(args, 0) : 0, length);
    const int64_t requested = argc > 1 ? Arg_GetInt32(args, 1) : 0;
    // The number to remove is kept between 0 and what follows s: with length 5 and s at 3, a
    // request for 9 removes 2. Without a second argument nothing is removed.
    const int64_t d = std::min(std::max<int64_t>(requested, 0), length - s);
    const int64_t c = std::max(argc - 2, 0);
    RValue made = Value_Undefined();
    JS_NewArray(made, 0);
    RValue element = Value_Unset();
    for (int64_t i = 0; i < d; ++i) {
        GetElement(o, s + i, element);
        if (Value_Kind(element) != VALUE_UNSET) DefineCopy(made.obj, i, element);
    }
    Value_Release(element);
    if (c < d) {
        // The tail moves down, so it goes in ascending order to read each element before it is
        // overwritten. With length 5, s 1, d 2 and c 1, element 3 goes to 2 and 4 to 3; then
        // element 4 is deleted and the length becomes 4.
        for (int64_t k = s; k < length - d && !JSLib_ExceptionPending(); ++k) MoveElement(o, k + d, k + c);
        for (int64_t k = length; k > length - d + c && !JSLib_ExceptionPending(); --k) DeleteElement(o, k - 1);
    } else if (c > d) {
        // The tail moves up, so it goes from the end downwards. With length 5, s 1, d 1 and c 2,
        // element 4 goes to 5, 3 to 4 and 2 to 3, which frees 1 and 2 for the new elements.
        for (int64_t k = length - d; k > s && !JSLib_ExceptionPending(); --k) MoveElement(o, k + d - 1, k + c - 1);
    }
    for (int64_t i = 0; i < c && !JSLib_ExceptionPending(); ++i) PutElement(o, s + i, args[i + 2]);
    if (JSLib_ExceptionPending()) return;
    PutLength(o, length - d + c);
    SetObject(result, made.obj);
}

// ---------------------------------------------------------------------------------------------
// The store methods

void JS_Array_Prototype_sort(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* o = JSLib_Self(self);
    JSPreparedCall compare;
    JSSortCompareFn order = &JS_SortCompareDefault;
    if (argc > 0) {
        // Only a missing argument selects the default order; an explicit undefined is refused as
        // not callable.
        if (Value_Kind(args[0]) != VALUE_OBJECT || !JS_IsCallable(args[0])) {
            JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
            return;
        }
        JS_PrepareCall(compare, args[0].obj);
        order = &JS_SortComparePrepared;
    }
    ZLObjectBase* store = StoreOfThis(o, "sort");
    if (!store) return;
    // compare is passed in either case, but the default order ignores its context, so it may stay
    // unprepared there.
    const int status = JS_SortElementStore(store, &compare, order);
    // An exception from the comparison is already waiting, so no other is thrown. After either
    // abort result is not set and the elements have not been written back.
    if (status == JS_SORT_PENDING) return;
    if (status == JS_SORT_FAILED) {
        JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
        return;
    }
    SetObject(result, o);
}

void JS_Array_Prototype_every(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) { Iterate(ITER_EVERY, result, self, argc, args); }
void JS_Array_Prototype_some(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) { Iterate(ITER_SOME, result, self, argc, args); }
void JS_Array_Prototype_forEach(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) { Iterate(ITER_FOREACH, result, self, argc, args); }
void JS_Array_Prototype_map(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) { Iterate(ITER_MAP, result, self, argc, args); }
void JS_Array_Prototype_filter(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) { Iterate(ITER_FILTER, result, self, argc, args); }
void JS_Array_Prototype_reduce(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) { Iterate(ITER_REDUCE, result, self, argc, args); }
void JS_Array_Prototype_reduceRight(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) { Iterate(ITER_REDUCE_RIGHT, result, self, argc, args); }

// ---------------------------------------------------------------------------------------------
// The constructor and the set-up

void JS_Array_Construct(RValue& result, ZLObjectBase*, CInstance*, int argc, RValue* args)
{
    // One argument is always a length, never an element.
    if (argc == 1) {
        // new Array(3) is three holes with length 3; a number at the limit or above throws
        // RangeError in JS_NewArray.
        JS_NewArray(result, int64_t(Arg_GetUInt32(args, 0)));
        return;
    }
    JS_NewArray(result, argc);
    ZLObjectBase* store = JS_ElementStoreOf(result.obj);
    // JS_NewArray has made argc holes, so each argument replaces one, and no arguments leave an
    // empty array.
    for (int i = 0; i < argc && store; ++i) JS_ElementStore_Set(store, i, args[i]);
}

void JS_Array_Call(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    // Array(...) without new builds the same array as with it.
    JS_Array_Construct(result, nullptr, other, argc, args);
}

void JS_InitArray()
{
    static const JSMethod kPrototype[] = {
        {"toString", &JS_Array_Prototype_toString, 0},
        {"toLocaleString", &JS_Array_Prototype_toLocaleString, 0},
        {"concat", &JS_Array_Prototype_concat, 1},
        {"join", &JS_Array_Prototype_join, 0},
        {"pop", &JS_Array_Prototype_pop, 0},
        {"push", &JS_Array_Prototype_push, 1},
        {"reverse", &JS_Array_Prototype_reverse, 0},
        {"shift", &JS_Array_Prototype_shift, 0},
        {"slice", &JS_Array_Prototype_slice, 2},
        {"sort", &JS_Array_Prototype_sort, 1},
        {"splice", &JS_Array_Prototype_splice, 2},
        {"unshift", &JS_Array_Prototype_unshift, 1},
        {"indexOf", &JS_Array_Prototype_indexOf, 1},
        {"lastIndexOf", &JS_Array_Prototype_lastIndexOf, 1},
        {"every", &JS_Array_Prototype_every, 1},
        {"some", &JS_Array_Prototype_some, 1},
        {"forEach", &JS_Array_Prototype_forEach, 1},
        {"map", &JS_Array_Prototype_map, 1},
        {"filter", &JS_Array_Prototype_filter, 1},
        {"reduce", &JS_Array_Prototype_reduce, 1},
        {"reduceRight", &JS_Array_Prototype_reduceRight, 1},
    };
    static const JSMethod kConstructor[] = {{"isArray", &JS_Array_isArray, 0, 0}};
    // The address of g_ArrayPrototype goes along with the two tables; JS_NewArray links new arrays
    // to that same variable, so this set-up belongs before scripts create arrays.
    const JSStandardObject d{"Array", &g_ArrayPrototype, "[[Array]]", nullptr, &JS_Array_Call, &JS_Array_Construct, 0,
                             kPrototype, kConstructor, 0};
    ZLObjectBase* constructor = JS_MakeStandardObject(d);
    if (constructor->slotCount > 0) constructor->slots[0].flags = 0;
    JS_DefineGlobal("Array", constructor);
}
