/*
 * Builds script Array objects and carries element access, length changes, searching and sorting on
 * them. Access by key or by name first decides whether the key is an element index. An index leads
 * to the element store, where JS_ElementStore_Set grows the block through Reserve and stamps the
 * flags, while names that are no index go on to the ordinary object functions. JS_NewArray ties
 * these together by installing the by-name functions and the length accessor on each new object.
 * Throughout, a hole is an unset slot and differs from an element that holds undefined. The sort
 * copies elements out, orders the copies and puts them back.
 */
#include "script/js_array.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "core/memory.h"
#include "core/variable_list.h"
#include "script/js_object.h"
#include "script/vm_objectmodel.h"
#include "world/instance.h"

namespace {

// Stored elements get these flags whatever flags the incoming value carried, because CopyElement
// overwrites them. The "length" property is added with the same pair.
constexpr uint32_t kElementFlags = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// Booleans and strings do not count, so a string key "3" given to JS_Array_GetByValue is looked up
// in the keyed list; only the by-name functions turn digits into an index.
bool IsNumber(const RValue& v)
{
    const uint32_t k = Value_Kind(v);
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64;
}

// A key that names an element: a number with a non-negative integral value.
bool ElementIndex(const RValue& key, int64_t& index)
{
    // On a false return index may still have been written, for example with a negative integer, so
    // callers must not use it then.
    if (!IsNumber(key)) return false;
    if (Value_Kind(key) == VALUE_INT32) { index = key.v32; return index >= 0; }
    if (Value_Kind(key) == VALUE_INT64) { index = key.v64; return index >= 0; }
    const double d = key.real;
    // Written as a negated comparison so that NaN is rejected too; a plain d < 0.0 would let it
    // through.
    if (!(d >= 0.0)) return false;
    // Casting a double beyond the int64_t range is undefined in C++, so huge values, infinity
    // included, are pinned to INT64_MAX. The length limit then rejects them like any other index
    // that is too large.
    if (d >= 9.0e18) {
        index = INT64_MAX;
        return d == std::floor(d);
    }
    index = int64_t(d);
    // The round trip finds fractions: 2.5 is cut to 2, and 2.0 differs from 2.5, so it names no
    // element.
    return double(index) == d;
}

// A copy for an element: strings and arrays counted; an owned pointer stays with its owner.
void CopyElement(RValue& slot, const RValue& value, uint32_t flags)
{
    // The copy is taken before the slot is released, so value may refer to the very slot being
    // overwritten. The slot then takes over the copy's reference, which is why copy itself is not
    // released.
    RValue copy;
    Value_CopyInto(copy, value);
    Value_DropHeldPtrFlags(copy);
    ZLObject_ReleaseSlot(slot);
    slot = copy;
    slot.flags = flags;
}

// Capacity for at least n slots; new slots are holes.
bool Reserve(ZLObjectBase* store, int64_t n)
{
    // Growth is by half, or straight to n when that is more: capacity 8 asked for 9 becomes 12,
    // while capacity 1 asked for 2 stays at 1 by the formula and is raised to 2. slotCount is left
    // alone; the caller raises it once the new slots are filled. On failure the store's fields are
    // unchanged.
    if (n <= store->slotCapacity) return true;
    int64_t capacity = int64_t(store->slotCapacity) * 3 / 2;
    if (capacity < n) capacity = n;
    auto* grown = static_cast<RValue*>(MEM_REALLOC(store->slots, size_t(capacity) * sizeof(RValue)));
    if (!grown) return false;
    for (int64_t i = store->slotCapacity; i < capacity; ++i) grown[i] = Value_Unset();
    store->slots = grown;
    store->slotCapacity = int32_t(capacity);
    return true;
}

// The cast is unchecked and keeps a null pointer null, so the natives below test the class or the
// store before touching slots.
ZLObjectBase* SelfObject(CInstance* self) { return static_cast<ZLObjectBase*>(self); }

void SetReal(RValue& result, double d)
{
    Value_Release(result);
    result = Value_Real(d);
}

// The fallback serves only an argument that was not passed; an explicit undefined goes through
// JS_ToInteger like any other value.
double ArgInteger(int argc, RValue* args, int i, double fallback)
{
    if (i >= argc) return fallback;
    return JS_ToInteger(args[i]);
}

} // namespace

// Decided by the class text alone. An Arguments object also has an element store but another
// class, so it fails here while JS_ElementStoreOf still finds its elements.
bool JS_IsArrayObject(ZLObjectBase* object)
{
    const char* cls = JS_ClassOf(object);
    return cls && std::strcmp(cls, "Array") == 0;
}

// Slot 0 holds the prototype object and slot 1 the store, as JS_NewArray lays them out. The class
// is not looked at, so callers that need a real Array must test that separately.
ZLObjectBase* JS_ElementStoreOf(ZLObjectBase* object)
{
    if (!object || object->slotCount < 2 || !object->slots) return nullptr;
    const RValue& s = object->slots[1];
    return Value_Kind(s) == VALUE_OBJECT ? s.obj : nullptr;
}

ZLObjectBase* JS_NewElementStore(int32_t count)
{
    if (count < 0) count = 0;
    ZLObjectBase* store = ZLObject_New(count, VALUE_UNSET);
    // A recycled object may keep released (undefined) slots past the count: those are holes.
    for (int32_t i = count; i < store->slotCapacity; ++i) store->slots[i] = Value_Unset();
    return store;
}

bool JS_ElementIndexOf(const RValue& key, int64_t& index) { return ElementIndex(key, index); }

// Leading zeros are accepted, so "007" names element 7. A null name is rejected.
bool JS_IsIndexName(const char* name, int64_t& index)
{
    index = 0;
    if (!name) return false;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Accumulation stops once the value is at least ten times the limit, so a long run of
        // digits cannot overflow. "4294967295" stops at 429496729, which is not the written number
        // but is still above the limit, and that is all the callers need in order to refuse it.
        if (index < JS_ARRAY_MAX_LENGTH * 10) index = index * 10 + (*p - '0');
    }
    return true;
}

// False means nothing was stored: no store, a negative index, an index at the limit (RangeError
// thrown) or a failed allocation. Writing past the end raises slotCount: with 2 elements, index 5
// turns slots 2 to 4 into holes and makes the count 6.
bool JS_ElementStore_Set(ZLObjectBase* store, int64_t index, const RValue& value)
{
    if (!store || index < 0) return false;
    if (index >= JS_ARRAY_MAX_LENGTH) {
        JS_ThrowRangeError("Invalid array length");
        return false;
    }
    if (!Reserve(store, index + 1)) return false;
    if (index >= store->slotCount) {
        // The whole gap stays holes, as a sparse array has them.
        for (int64_t i = store->slotCount; i < index; ++i) {
            // Slots between the count and the capacity may still hold old contents, so they are
            // released before being made holes; otherwise a stale value would reappear as an
            // element.
            ZLObject_ReleaseSlot(store->slots[i]);
            store->slots[i] = Value_Unset();
        }
        store->slotCount = int32_t(index + 1);
    }
    CopyElement(store->slots[index], value, kElementFlags);
    return true;
}

// For a number key on an Array the answer is true even when there is no such element; out is then
// merely released. False leaves out untouched and means that array is no object or that the keyed
// list has no such entry.
bool JS_Array_GetByValue(const RValue& array, const RValue& key, RValue& out)
{
    if (Value_Kind(array) != VALUE_OBJECT || !array.obj) return false;
    ZLObjectBase* object = array.obj;
    if (IsNumber(key) && JS_IsArrayObject(object)) {
        Value_Release(out);
        ZLObjectBase* store = JS_ElementStoreOf(object);
        int64_t i;
        if (!ElementIndex(key, i) || !store || i >= store->slotCount) return true;
        Value_CopyInto(out, store->slots[i]);
        Value_DropHeldPtrFlags(out);
        return true;
    }
    VariableListNode* node = object->vars ? object->vars->FindByValue(key) : nullptr;
    if (!node) return false;
    Value_Release(out);
    Value_CopyInto(out, node->value);
    Value_DropHeldPtrFlags(out);
    return true;
}

void JS_Array_PutByValue(const RValue& array, const RValue& key, const RValue& value)
{
    if (Value_Kind(array) != VALUE_OBJECT || !array.obj) return;
    ZLObjectBase* object = array.obj;
    int64_t index;
    if (JS_IsArrayObject(object) && ElementIndex(key, index)) {
        // Checked here although JS_ElementStore_Set has the same test: its false result would
        // otherwise send the value on to the keyed list after the RangeError was thrown.
        if (index >= JS_ARRAY_MAX_LENGTH) {
            JS_ThrowRangeError("Invalid array length");
            return;
        }
        if (JS_ElementStore_Set(JS_ElementStoreOf(object), index, value)) return;
    }
    // Reached by objects that are not Arrays, by keys that are no element index, and by an Array
    // whose store could not take the value. These entries get the flags of ordinary variables
    // instead of the element flags.
    RValue copy;
    Value_CopyInto(copy, value);
    Value_DropHeldPtrFlags(copy);
    copy.flags = VALUE_FLAGS_VARIABLE;
    VariableListNode* node = VariableListNode_New(key, copy);
    Value_Release(copy);
    if (node) object->Vars()->Add(node);
}

void JS_Array_GetOwnProperty(ZLObjectBase* object, RValue& out, const char* name)
{
    int64_t index;
    if (JS_IsIndexName(name, index)) {
        // Only a wrapper around the borrowed pointer for the length of the call, so it is not
        // released.
        const RValue array = Value_Object(object);
        JS_Array_GetByValue(array, Value_Real(double(index)), out);
        return;
    }
    JS_Object_GetOwnProperty(object, out, name);
}

// For an index name the descriptor is taken as the element value itself, and its flags give way to
// kElementFlags in the store. JS_DEFINED is returned whatever the put did; an index at the limit
// is reported by the thrown RangeError alone, and throwFlag matters only for other names.
int JS_Array_DefineOwnProperty(ZLObjectBase* object, const char* name, const RValue& descriptor, bool throwFlag)
{
    int64_t index;
    if (!JS_IsIndexName(name, index)) return JS_Object_DefineOwnProperty(object, name, descriptor, throwFlag);
    const RValue array = Value_Object(object);
    JS_Array_PutByValue(array, Value_Real(double(index)), descriptor);
    return JS_DEFINED;
}

void JS_Array_PutByName(ZLObjectBase* object, const RValue& value, const char* name)
{
    int64_t index;
    if (JS_IsIndexName(name, index)) JS_Array_DefineOwnProperty(object, name, value, false);
    else JS_DefineOwnProperty(object, name, value, false);
}

void JS_NewArray(RValue& result, int64_t count)
{
    // The largest length is therefore 16777215. After the RangeError an empty array is still
    // built, because callers such as JS_Array_Construct read result.obj straight after the call.
    if (count < 0 || count >= JS_ARRAY_MAX_LENGTH) {
        JS_ThrowRangeError("Invalid array length");
        count = 0;
    }
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* a = result.obj;
    // Arrays made while g_ArrayPrototype is still null get a null prototype link.
    if (g_ArrayPrototype) ZLObject_AddObjectProperty(a, "[[Prototype]]", g_ArrayPrototype, 0);
    else ZLObject_AddNullProperty(a, "[[Prototype]]", 0);
    ZLObject_AddStringProperty(a, "[[Class]]", "Array", 0);
    // These two natives make index names on this object reach the element store; with the plain
    // object versions they would become named properties beside it.
    ZLObject_SetNativeMethod(a, "[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_Array_GetOwnProperty), 0);
    ZLObject_SetNativeMethod(a, "[[DefineOwnProperty]]", reinterpret_cast<void*>(&JS_Array_DefineOwnProperty), 0);
    ZLObjectBase* pair = JS_NewAccessorPair();
    RValue getter = Value_Undefined(), setter = Value_Undefined();
    JS_NewLibraryFunction(getter, &JS_Array_GetLength, 0, false);
    JS_NewLibraryFunction(setter, &JS_Array_SetLength, 1, false);
    // Slot 0 of the pair is the getter and slot 1 the setter. Only the function pointers are taken
    // over, and the kind is set to VALUE_ACCESSOR so that the slots do not read as ordinary object
    // values.
    pair->slots[0].obj = getter.obj;
    pair->slots[0].flags = 0;
    pair->slots[0].kind = VALUE_ACCESSOR;
    pair->slots[1].obj = setter.obj;
    pair->slots[1].flags = 0;
    pair->slots[1].kind = VALUE_ACCESSOR;
    ZLObject_AddObjectProperty(a, "length", pair, kElementFlags);
    a->slots[0] = Value_Object(JS_NewPrototypeObject(a));
    a->slots[1] = Value_Object(JS_NewElementStore(int32_t(count)));
}

// The length is the store's slotCount, holes included. A receiver that is not an Array, or has no
// store, reads as 0.
void JS_Array_GetLength(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZLObjectBase* object = SelfObject(self);
    ZLObjectBase* store = JS_IsArrayObject(object) ? JS_ElementStoreOf(object) : nullptr;
    SetReal(result, store ? double(store->slotCount) : 0.0);
}

void JS_Array_SetLength(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    (void)result;
    ZLObjectBase* object = SelfObject(self);
    ZLObjectBase* store = JS_IsArrayObject(object) ? JS_ElementStoreOf(object) : nullptr;
    if (!store || argc < 1) return;
    RValue n = Value_Undefined();
    // A value that cannot be converted leaves the array as it was; nothing has been released yet
    // at this point.
    if (JS_ToUint32(n, args[0]) != JS_DONE) return;
    const int64_t length = int64_t(n.real);
    if (length >= JS_ARRAY_MAX_LENGTH) {
        JS_ThrowRangeError("Invalid array length");
        return;
    }
    // Runs to the capacity, not just to the count, so that no old content survives past the new
    // end. With capacity 4 and length 1, slots 1 to 3 are released and become holes.
    for (int64_t i = length; i < store->slotCapacity; ++i) {
        ZLObject_ReleaseSlot(store->slots[i]);
        store->slots[i] = Value_Unset();
    }
    // Here the loop above had nothing to do, so returning on a failed allocation leaves the array
    // unchanged.
    if (length > store->slotCapacity) {
        const int32_t old = store->slotCapacity;
        auto* grown = static_cast<RValue*>(MEM_REALLOC(store->slots, size_t(length) * sizeof(RValue)));
        if (!grown) return;
        store->slots = grown;
        for (int64_t i = old; i < length; ++i) Value_SetUndefined(store->slots[i]);
    }
    // A smaller length keeps the block: the engine allocator only grows, and the slots past
    // the capacity are holes.
    store->slotCapacity = int32_t(length);
    store->slotCount = int32_t(length);
}

void JS_Array_isArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const bool is = argc > 0 && Value_Kind(args[0]) == VALUE_OBJECT && JS_IsArrayObject(args[0].obj);
    Value_Release(result);
    result = Value_Bool(is);
}

void JS_Array_Prototype_indexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The answer for "not found" is set first, so each early return below already has it.
    SetReal(result, -1.0);
    ZLObjectBase* store = JS_ElementStoreOf(SelfObject(self));
    if (!store || store->slotCount == 0) return;
    const int64_t count = store->slotCount;
    const RValue search = argc > 0 ? args[0] : Value_Undefined();
    double from = ArgInteger(argc, args, 1, 0.0);
    // A negative start counts from the end and stops at 0: with 5 elements, -2 starts at 3 and -10
    // at 0. A start at or past the count never reaches the integer cast, which would be undefined
    // for infinity, and the loop does not run.
    if (from < 0) from = std::max(0.0, double(count) + from);
    for (int64_t i = from >= double(count) ? count : int64_t(from); i < count; ++i) {
        if (JS_StrictEquals(store->slots[i], search)) {
            SetReal(result, double(i));
            return;
        }
    }
}

void JS_Array_Prototype_lastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1.0);
    ZLObjectBase* store = JS_ElementStoreOf(SelfObject(self));
    if (!store || store->slotCount == 0) return;
    const int64_t count = store->slotCount;
    const RValue search = argc > 0 ? args[0] : Value_Undefined();
    // The default start is the last element. With 4 elements a start of 9 becomes 3, -1 becomes 3,
    // and -5 becomes -1, which lies before the first element and finds nothing.
    double from = ArgInteger(argc, args, 1, double(count - 1));
    if (from >= double(count)) from = double(count - 1);
    if (from < 0) from = double(count) + from;
    if (from < 0) return;
    for (int64_t i = int64_t(from); i >= 0; --i) {
        if (JS_StrictEquals(store->slots[i], search)) {
            SetReal(result, double(i));
            return;
        }
    }
}

// Works directly on the store and answers with the new length. With 3 elements and 2 arguments,
// slots 0 to 2 move to 2 to 4, the arguments fill 0 and 1, and the count becomes 5. Without
// arguments only the length is answered.
void JS_Array_Prototype_unshift(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZLObjectBase* store = JS_ElementStoreOf(SelfObject(self));
    if (!store) {
        SetReal(result, -1.0);
        return;
    }
    const int64_t c = store->slotCount, k = argc;
    if (c + k >= JS_ARRAY_MAX_LENGTH) {
        JS_ThrowRangeError("Invalid array length");
        return;
    }
    SetReal(result, double(c + k));
    if (k <= 0 || !Reserve(store, c + k)) return;
    // Moved, not copied: no reference changes.
    std::memmove(store->slots + k, store->slots, size_t(c) * sizeof(RValue));
    for (int64_t i = 0; i < k; ++i) {
        // The moved values now belong to the higher slots, yet their bits may still stand here.
        // Marking the slot unset first keeps CopyElement from releasing a value that is still in
        // use.
        store->slots[i] = Value_Unset();
        CopyElement(store->slots[i], args[i], kElementFlags);
    }
    store->slotCount = int32_t(c + k);
}

void JS_Array_Prototype_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ZLObjectBase* object = SelfObject(self);
    RValue join = Value_Unset();
    // join is looked up on the object, so a script's own join decides the text. Called without
    // arguments, the built-in one separates with commas.
    JS_Get(object, join, "join");
    if (Value_Kind(join) == VALUE_OBJECT && JS_IsCallable(join)) {
        JS_Call(object, result, join.obj, 0, nullptr);
    } else {
        JS_Object_Prototype_toString(result, self, other, argc, args);
    }
    Value_Release(join);
}

// ---------------------------------------------------------------------------------------------
// Sorting

int JS_SortStatus(int status)
{
    // The abort codes lie outside -1, 0 and 1, so a comparison can return either an order or an
    // abort through the same int.
    if (status == JS_FAILED) return JS_SORT_FAILED;
    if (status == JS_PENDING) return JS_SORT_PENDING;
    return 0;
}

// While partitioning, [first, lt) is below the pivot, [lt, i) equals it, and (gt, last] is above
// it. Each step advances i or lowers gt, so the loop ends even with an inconsistent comparison.
// Equal elements may change their order. Values are only swapped, so after an abort the range
// still holds the same values, each once.
int JS_QuickSort(RValue* v, int64_t first, int64_t last, void* context, JSSortCompareFn compare)
{
    // Three-way partition around the middle element: runs of equal elements end the
    // recursion at once, and recursing on the smaller side bounds the depth by log2(n).
    while (first < last) {
        std::swap(v[first], v[first + (last - first) / 2]);
        // An uncounted copy of the bits; it stays valid because the range keeps the pivot's own
        // reference throughout.
        const RValue pivot = v[first];
        int64_t lt = first, i = first + 1, gt = last;
        while (i <= gt) {
            const int r = compare(context, v[i], pivot);
            if (r == JS_SORT_PENDING || r == JS_SORT_FAILED) return r;
            if (r < 0) std::swap(v[lt++], v[i++]);
            else if (r > 0) std::swap(v[i], v[gt--]);
            else ++i;
        }
        if (lt - first < last - gt) {
            const int r = JS_QuickSort(v, first, lt - 1, context, compare);
            if (r) return r;
            first = gt + 1;
        } else {
            const int r = JS_QuickSort(v, gt + 1, last, context, compare);
            if (r) return r;
            last = lt - 1;
        }
    }
    return 0;
}

// Prepares the call anew for each comparison; JS_SortComparePrepared does the same work with the
// preparation made once.
int JS_SortCompareUser(void* context, const RValue& x, const RValue& y)
{
    const RValue& f = *static_cast<const RValue*>(context);
    if (Value_Kind(f) != VALUE_OBJECT) return JS_SORT_FAILED;
    JSPreparedCall call;
    JS_PrepareCall(call, f.obj);
    return JS_SortComparePrepared(&call, x, y);
}

int JS_SortComparePrepared(void* context, const RValue& x, const RValue& y)
{
    const JSPreparedCall& call = *static_cast<const JSPreparedCall*>(context);
    // Counted copies, so that the arguments outlive anything the compare function does; they are
    // released on every outcome.
    RValue args[2];
    Value_CopyInto(args[0], x);
    Value_CopyInto(args[1], y);
    RValue r = Value_Undefined();
    const int status = JS_CallPrepared(call, nullptr, r, 2, args);
    Value_Release(args[0]);
    Value_Release(args[1]);
    int answer = JS_SortStatus(status);
    if (status == JS_DONE) {
        RValue n = Value_Undefined();
        const int s = JS_ToNumber(n, r);
        answer = s != JS_DONE ? JS_SortStatus(s) : 0;
        if (s == JS_DONE) {
            // The sign of the answer, fractions included: (a, b) => a - b over reals must order
            // 0.1 before 0.3 (cutting the answer to an integer first would call them equal).
            // NaN compares equal.
            answer = n.real < 0 ? -1 : n.real > 0 ? 1 : 0;
        }
    }
    Value_Release(r);
    return answer;
}

// Compares the texts as bytes, so 10 sorts before 9 because "10" starts with the smaller
// character. Undefined is settled before any conversion and goes last.
int JS_SortCompareDefault(void*, const RValue& x, const RValue& y)
{
    if (Value_Kind(x) == VALUE_UNDEFINED) return 1;
    if (Value_Kind(y) == VALUE_UNDEFINED) return -1;
    RValue a = Value_Undefined(), b = Value_Undefined();
    int status = JS_ToString(a, x);
    if (status == JS_DONE) status = JS_ToString(b, y);
    int answer = JS_SortStatus(status);
    if (status == JS_DONE) {
        const char* p = Value_GetCString(a);
        const char* q = Value_GetCString(b);
        const int c = std::strcmp(p ? p : "", q ? q : "");
        answer = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    Value_Release(a);
    Value_Release(b);
    return answer;
}

namespace {

// Turning an object into text can run script code and may give a different text each time, so one
// object is enough to rule out SortByText.
bool PrimitivesOnly(const std::vector<RValue>& values)
{
    for (const RValue& v : values)
        if (!JS_IsPrimitive(v)) return false;
    return true;
}

// The default order over primitives: by text, byte by byte, undefined last.
void SortByText(std::vector<RValue>& values)
{
    // text is owned here and released after the sort; value only carries the bits of the entry in
    // values, which keeps its single reference when it is written back.
    struct Keyed {
        RValue text;
        RValue value;
        bool undefined;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(values.size());
    for (const RValue& v : values) {
        Keyed k{Value_Undefined(), v, Value_Kind(v) == VALUE_UNDEFINED};
        if (!k.undefined) JS_ToString(k.text, v);
        keyed.push_back(k);
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Two undefined entries must compare as not less in either direction, because std::sort
        // requires a strict weak ordering.
        if (a.undefined || b.undefined) return !a.undefined && b.undefined;
        const char* x = Value_GetCString(a.text);
        const char* y = Value_GetCString(b.text);
        return std::strcmp(x ? x : "", y ? y : "") < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) {
        values[i] = keyed[i].value;
        Value_Release(keyed[i].text);
    }
}

} // namespace

int JS_SortElementStore(ZLObjectBase* store, void* context, JSSortCompareFn compare)
{
    if (!store) return 0;
    // The comparison may run script code that changes or empties the array: the sort works on
    // counted copies and writes back over what the store holds when it ends.
    std::vector<RValue> present;
    const int64_t count = store->slotCount;
    present.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        // Holes are left out here and come back as the tail: [3, hole, 1] sorts the copies 3 and 1
        // and writes back 1, 3, hole.
        if (Value_Kind(store->slots[i]) == VALUE_UNSET) continue;
        RValue copy;
        Value_CopyInto(copy, store->slots[i]);
        Value_DropHeldPtrFlags(copy);
        present.push_back(copy);
    }
    int status = 0;
    if (compare == &JS_SortCompareDefault && PrimitivesOnly(present)) {
        // Texts of primitives come out the same however often they are made: each element is
        // converted once instead of once per comparison.
        SortByText(present);
    } else if (!present.empty()) {
        status = JS_QuickSort(present.data(), 0, int64_t(present.size()) - 1, context, compare);
    }
    // After an abort the store is not written, so the array keeps what it held and only the copies
    // are released.
    if (status == 0) {
        // Holes go after every present element.
        const int64_t now = store->slotCount;
        // The count is read again because a comparison may have changed it. If the array shrank,
        // the copies that no longer fit are released below; if it grew, the extra slots become
        // holes.
        for (int64_t i = 0; i < now; ++i) {
            ZLObject_ReleaseSlot(store->slots[i]);
            if (i < int64_t(present.size())) {
                store->slots[i] = present[size_t(i)];
                // The slot has taken over this reference; unsetting the copy keeps the release
                // loop from dropping it a second time.
                present[size_t(i)] = Value_Unset();
            } else {
                store->slots[i] = Value_Unset();
            }
        }
    }
    for (RValue& v : present) Value_Release(v);
    return status;
}
