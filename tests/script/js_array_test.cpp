// Array objects: the element store, keyed entries, the length accessor, the size limit, and the
// sort over the store.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "core/variable_list.h"
#include "script/js_array.h"
#include "script/js_convert.h"
#include "script/js_object.h"
#include "script/js_pending.h"
#include "script/vm.h"
#include "script/vm_gc.h"
#include "support/js_prototypes.h"
#include "world/instance.h"

namespace {

// The string is reference counted, and the caller releases its own reference once the value has
// been stored elsewhere.
RValue Str(const char* text)
{
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}

RValue NewArray(int64_t count = 0)
{
    RValue a = Value_Undefined();
    JS_NewArray(a, count);
    return a;
}

ZLObjectBase* Store(const RValue& a) { return JS_ElementStoreOf(a.obj); }
CInstance* Self(const RValue& a) { return static_cast<CInstance*>(a.obj); }

// Sets up the prototypes around each test. A leftover exception is cleared first on the way down,
// so its thrown value is released before the prototypes go.
class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override { JSProto_SetUp(); }
    void TearDown() override
    {
        ClearThrow();
        JSProto_TearDown();
    }
    // Tells whether an exception was pending and resets the pending flag, the thrown value and the
    // interrupt together. Tests use the answer as their assertion, and the reset keeps one
    // expected throw from being counted again in the next check.
    static bool ClearThrow()
    {
        const bool was = g_VMException.pending;
        g_VMException.pending = false;
        Value_Release(g_VMException.thrown);
        g_VMInterrupt = 0;
        return was;
    }
};

} // namespace

TEST_F(ArrayTest, the_store_grows_by_half_and_leaves_gaps_as_holes)
{
    // A store taken from the object pool keeps the capacity it had: the steps are a new one's.
    ZLObject_FreePool();
    RValue a = NewArray();
    ZLObjectBase* s = Store(a);
    // A full store grows to the larger of the needed count and one and a half times its capacity,
    // rounded down. From 4 that gives 6, and from 6 it gives 9. Index 20 needs 21 slots, more than
    // the 13 that 9 would grow to, so the capacity is exactly 21; the next step gives 31. Index 5
    // is skipped and stays a hole although it lies within the capacity.
    const struct {
        int64_t index;
        int32_t count, capacity;
    } steps[] = {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {3, 4, 4}, {4, 5, 6}, {6, 7, 9}, {20, 21, 21}, {21, 22, 31}};
    for (const auto& step : steps) {
        ASSERT_TRUE(JS_ElementStore_Set(s, step.index, Value_Real(double(step.index))));
        EXPECT_EQ(s->slotCount, step.count) << step.index;
        EXPECT_EQ(s->slotCapacity, step.capacity) << step.index;
        EXPECT_EQ(s->slots[step.index].flags, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
    }
    for (int32_t i = 7; i < 20; ++i) EXPECT_EQ(Value_Kind(s->slots[i]), VALUE_UNSET) << "the whole gap is holes: " << i;
    EXPECT_EQ(Value_Kind(s->slots[5]), VALUE_UNSET);
    // A negative index is refused by the store itself; the keyed entries are a matter for the
    // callers above it.
    EXPECT_FALSE(JS_ElementStore_Set(s, -1, Value_Real(0)));
}

TEST_F(ArrayTest, reads_by_value_and_keyed_entries)
{
    RValue a = NewArray();
    for (int i = 0; i < 3; ++i) JS_Array_PutByValue(a, Value_Real(i), Value_Real(10 + i));
    RValue text = Str("k");
    RValue keyObject = NewArray();  // any object may be a key
    JS_Array_PutByValue(a, Value_Real(1.5), text);
    JS_Array_PutByValue(a, keyObject, Value_Real(99));
    // A negative number is no index, so the write goes to a keyed entry. Reading it back from an
    // Array still gives undefined, because number keys are looked up in the store only.
    JS_Array_PutByValue(a, Value_Real(-1), Value_Real(-5));
    EXPECT_EQ(Store(a)->slotCount, 3) << "keys that are not indices add no elements";
    // The result and the kind are checked apart, since a number key counts as found even where the
    // value is undefined. The last key is a new array that was never stored: objects match by
    // identity, so the lookup fails and leaves out unset.
    const struct {
        RValue key;
        bool found;
        uint32_t kind;
        double real;
    } reads[] = {
        {Value_Real(1), true, VALUE_REAL, 11}, {Value_Int32(2), true, VALUE_REAL, 12},
        {Value_Real(5), true, VALUE_UNDEFINED, 0},  // past the end: undefined, not absent
        {Value_Real(1.5), true, VALUE_UNDEFINED, 0}, // an Array reads a number key as an index
        {keyObject, true, VALUE_REAL, 99},          {Value_Real(-1), true, VALUE_UNDEFINED, 0},
        {NewArray(), false, VALUE_UNSET, 0},
    };
    for (const auto& r : reads) {
        RValue out = Value_Unset();
        EXPECT_EQ(JS_Array_GetByValue(a, r.key, out), r.found);
        EXPECT_EQ(Value_Kind(out), r.kind);
        if (r.kind == VALUE_REAL) {
            EXPECT_EQ(out.real, r.real);
        }
        Value_Release(out);
    }
    // On an object that is not an Array, every key is a keyed entry: 1.5 finds its entry.
    ZLObjectBase* plainObject = NewArray().obj;
    // Changing the class name is enough to make the reads below treat this object as a plain one,
    // although it was created as an array.
    ZLObject_AddStringProperty(plainObject, "[[Class]]", "Object", 0);
    const RValue plain = Value_Object(plainObject);
    JS_Array_PutByValue(plain, Value_Real(1.5), Value_Real(7));
    RValue out = Value_Unset();
    EXPECT_TRUE(JS_Array_GetByValue(plain, Value_Real(1.5), out));
    EXPECT_EQ(out.real, 7.0);
    // A string key finds the named property of that name.
    ZLObject_AddRealProperty(plainObject, "named", 3, 7);
    RValue name = Str("named");
    EXPECT_TRUE(JS_Array_GetByValue(plain, name, out));
    EXPECT_EQ(out.real, 3.0);
    Value_Release(name);
    Value_Release(text);
}

TEST_F(ArrayTest, an_object_used_as_a_key_stays_alive_through_a_collection)
{
    RValue a = NewArray();
    RValue key = NewArray();
    JS_Array_PutByValue(a, key, Value_Real(1));
    const int32_t keyIndex = key.obj->tableIndex;
    // The index is used as a subscript into the marks below, so the key must already have its
    // place in the object table.
    ASSERT_GE(keyIndex, 0);
    g_MarkPass++;
    std::vector<uint8_t> marks(size_t(g_ObjectSlotTable.capacity), 0);
    // Marking starts from the array alone. The local variable key is not a root, so the mark can
    // only come through the keyed entry. An unmarked key could be collected while the entry still
    // refers to it.
    ZLObject_Mark(a.obj, marks.data(), int32_t(marks.size()));
    EXPECT_EQ(marks[size_t(keyIndex)], 1) << "the key of a keyed entry is reached from its object";
}

TEST_F(ArrayTest, length_writes_release_and_extend)
{
    RValue a = NewArray();
    for (int i = 0; i < 3; ++i) {
        // The store takes its own reference, so after the release here it is the only owner of
        // each text.
        RValue s = Str("text");
        JS_ElementStore_Set(Store(a), i, s);
        Value_Release(s);
    }
    RefCountedString* record = Store(a)->slots[2].str;
    // The count goes from 1 to 2. Cutting the array to length 1 drops the store's reference and
    // leaves 1, and the String_Release below gives up this last one. Without the extra reference
    // the record could not be read after the cut.
    record->refCount++;  // keep it to watch the release
    RValue one = Value_Real(1), five = Value_Real(5), result = Value_Undefined();
    JS_Array_SetLength(result, Self(a), nullptr, 1, &one);
    EXPECT_EQ(Store(a)->slotCount, 1);
    EXPECT_EQ(record->refCount, 1) << "the cut elements were released";
    String_Release(record);
    JS_Array_SetLength(result, Self(a), nullptr, 1, &five);
    EXPECT_EQ(Store(a)->slotCount, 5);
    // Growing through the length fills the new slots with undefined, unlike a write past the end,
    // which leaves holes.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(Value_Kind(Store(a)->slots[i]), VALUE_UNDEFINED) << i;
    RValue length = Value_Undefined();
    JS_Array_GetLength(length, Self(a), nullptr, 0, nullptr);
    EXPECT_EQ(length.real, 5.0);
    // 2 to the 24 is the first length refused; the largest one allowed is 16777215.
    RValue huge = Value_Real(16777216);
    JS_Array_SetLength(result, Self(a), nullptr, 1, &huge);
    EXPECT_TRUE(ClearThrow());
    // The name of the error is kept apart from the exception, so it can still be read after
    // ClearThrow.
    EXPECT_STREQ(g_JSThrownErrorName, "RangeError");
    EXPECT_EQ(Store(a)->slotCount, 5) << "a refused length changes nothing";
}

TEST_F(ArrayTest, indices_of_two_to_the_24_throw_and_change_nothing)
{
    RValue a = NewArray(2);
    // The first key is the limit itself, the second lies just below 2 to the 32, and the third is
    // beyond every integer type. A conversion that wrapped around could turn the larger ones into
    // a small valid index.
    const double keys[] = {16777216.0, 4294967295.0, 1e300};
    for (double k : keys) {
        JS_Array_PutByValue(a, Value_Real(k), Value_Real(1));
        EXPECT_TRUE(ClearThrow()) << k;
        EXPECT_EQ(Store(a)->slotCount, 2);
        // Keys such as -1 or 1.5 fall back to a keyed entry, but one over the limit must not.
        EXPECT_EQ(a.obj->vars->FindByValue(Value_Real(k)), nullptr) << "no keyed entry either";
    }
    RValue b = Value_Undefined();
    JS_NewArray(b, 16777216);
    EXPECT_TRUE(ClearThrow());
    // The refused constructor call still leaves b an array with an empty store, so it can be
    // inspected after the throw.
    EXPECT_EQ(Store(b)->slotCount, 0);
}

TEST_F(ArrayTest, store_natives_without_a_store_answer_minus_one_and_change_nothing)
{
    RValue o = Value_Undefined();
    JS_Object_Construct(o, nullptr, nullptr, 0, nullptr);  // slot 1 holds no element store
    RValue arg = Value_Real(1), result = Value_Undefined();
    for (BuiltinFn f : {&JS_Array_Prototype_indexOf, &JS_Array_Prototype_lastIndexOf, &JS_Array_Prototype_unshift}) {
        // Reset before each call, so a -1 left by the previous function cannot pass for this one's
        // answer.
        result = Value_Undefined();
        f(result, Self(o), nullptr, 1, &arg);
        EXPECT_EQ(result.real, -1.0);
    }
    // unshift would have to add an element, so this also shows that it does not create a store on
    // the way.
    EXPECT_EQ(Value_Kind(o.obj->slots[1]), VALUE_UNSET);
}

namespace {

// A comparison function receives only the two values, so the array it is to empty is passed
// through this pointer. The test sets it before the sort and clears it afterwards, because it
// points at a local variable.
RValue* s_sortTarget = nullptr;
int s_compareCalls = 0;

// A comparison function that empties the array being sorted on its first call.
void EmptyingCompare(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Only the first call empties the array; the later ones show that the sort goes on with values
    // the array no longer holds.
    if (s_compareCalls++ == 0) {
        RValue zero = Value_Real(0), r = Value_Undefined();
        JS_Array_SetLength(r, Self(*s_sortTarget), nullptr, 1, &zero);
    }
    // The result may already own something, so it is released before it is overwritten.
    Value_Release(result);
    result = Value_Real(argc == 2 ? args[0].real - args[1].real : 0);
}

// The quarter makes the truncation visible: 21 against 20 gives 0.25, which becomes 0 and a tie,
// while 30 against 21 gives 2.25, which becomes 2 and keeps its order.
void NumericCompare(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Value_Release(result);
    result = Value_Real((args[0].real - args[1].real) * 0.25);
}

// Turns each slot into its text, holes included, so that a whole store can be compared in one
// step. Each text is copied into a std::string before its value is released.
std::vector<std::string> Texts(ZLObjectBase* store)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < store->slotCount; ++i) {
        RValue t = Value_Undefined();
        JS_ToString(t, store->slots[i]);
        out.push_back(Value_GetCString(t));
        Value_Release(t);
    }
    return out;
}

} // namespace

TEST_F(ArrayTest, default_sort_orders_texts_for_large_random_sorted_and_equal_inputs)
{
    // A fixed seed gives the same input on each run, so a failure can be repeated.
    std::mt19937 rng(25);
    std::vector<std::vector<double>> inputs(3);
    for (int i = 0; i < 100000; ++i) {
        inputs[0].push_back(double(rng() % 1000000) / 8.0);
        inputs[1].push_back(double(i));
        inputs[2].push_back(7.0);
    }
    for (const auto& input : inputs) {
        RValue a = NewArray();
        for (size_t i = 0; i < input.size(); ++i) JS_ElementStore_Set(Store(a), int64_t(i), Value_Real(input[i]));
        // The texts are taken before the sort, which works in place. Sorting them as std::string
        // gives the order the default comparison must reach, in which 10 stands before 9 even for
        // numbers.
        std::vector<std::string> expected = Texts(Store(a));
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(JS_SortElementStore(Store(a), nullptr, &JS_SortCompareDefault), 0);
        EXPECT_EQ(Texts(Store(a)), expected);
    }
    // Undefined sorts last, holes after it; numbers compare as texts (10 before 9).
    RValue mixed = NewArray();
    const RValue items[] = {Value_Real(9), Value_Undefined(), Value_Real(10), Value_Unset(), Value_Real(1)};
    for (int i = 0; i < 5; ++i) {
        // Skipping index 3 while index 4 is still written is what creates the hole.
        if (Value_Kind(items[i]) != VALUE_UNSET) JS_ElementStore_Set(Store(mixed), i, items[i]);
    }
    ASSERT_EQ(JS_SortElementStore(Store(mixed), nullptr, &JS_SortCompareDefault), 0);
    EXPECT_EQ(Texts(Store(mixed)), (std::vector<std::string>{"1", "10", "9", "undefined", "[[unknown]]"}));
    // The count stays 5: the hole is moved to the end, not removed, and is not turned into
    // undefined.
    EXPECT_EQ(Value_Kind(Store(mixed)->slots[4]), VALUE_UNSET);
}

TEST_F(ArrayTest, quicksort_handles_large_random_sorted_reversed_and_equal_inputs)
{
    // Counted comparisons show the equal run ends at once (three-way partition) and sorted
    // input stays n log n (middle pivot).
    static int64_t calls;
    auto byReal = [](void*, const RValue& x, const RValue& y) {
        ++calls;
        return x.real < y.real ? -1 : x.real > y.real ? 1 : 0;
    };
    std::mt19937 rng(7);
    const int n = 100000;
    const struct {
        const char* name;
        double (*make)(int i, std::mt19937& rng);
        // For 100000 values n log n is about 1.7 million comparisons, so the bound of 4 million
        // leaves room for uneven partitions, while a quadratic sort would need billions. Equal
        // input gets only 200000, about two passes over the values.
        int64_t maxCalls;
    } inputs[] = {
        {"random", [](int, std::mt19937& r) { return double(r() % 50000); }, 40LL * n},
        {"sorted", [](int i, std::mt19937&) { return double(i); }, 40LL * n},
        {"reversed", [](int i, std::mt19937&) { return double(-i); }, 40LL * n},
        {"equal", [](int, std::mt19937&) { return 7.0; }, 2LL * n},
    };
    for (const auto& input : inputs) {
        std::vector<RValue> values;
        for (int i = 0; i < n; ++i) values.push_back(Value_Real(input.make(i, rng)));
        std::vector<double> expected;
        for (const RValue& v : values) expected.push_back(v.real);
        std::sort(expected.begin(), expected.end());
        calls = 0;
        // Both bounds are inclusive, hence n - 1. A return of 0 means that the sort ran to its
        // end.
        ASSERT_EQ(JS_QuickSort(values.data(), 0, n - 1, nullptr, byReal), 0) << input.name;
        std::vector<double> got;
        for (const RValue& v : values) got.push_back(v.real);
        EXPECT_EQ(got, expected) << input.name;
        EXPECT_LE(calls, input.maxCalls) << input.name;
    }
    // An abort code from the comparison ends the sort at once.
    std::vector<RValue> values(10, Value_Real(1));
    values[3] = Value_Real(0);
    // The code is no ordering result: the sort must hand it back to its caller unchanged instead
    // of reading it as less or greater.
    EXPECT_EQ(JS_QuickSort(values.data(), 0, 9, nullptr, [](void*, const RValue&, const RValue&) { return int(JS_SORT_PENDING); }),
              JS_SORT_PENDING);
}

TEST_F(ArrayTest, a_comparison_that_empties_the_array_never_reaches_freed_slots)
{
    RValue a = NewArray();
    for (int i = 0; i < 1000; ++i) {
        RValue s = Str(std::to_string(1000 - i).c_str());  // counted payloads that a bad write would corrupt
        JS_ElementStore_Set(Store(a), i, s);
        // The store now holds the only reference, so emptying the array during the sort would free
        // these strings unless the sort keeps its own references.
        Value_Release(s);
    }
    s_sortTarget = &a;
    s_compareCalls = 0;
    RValue compare = Value_Undefined();
    JS_NewLibraryFunction(compare, &EmptyingCompare, 2, false);
    // Emptying the array is no failure, so the sort still reports 0.
    EXPECT_EQ(JS_SortElementStore(Store(a), &compare, &JS_SortCompareUser), 0);
    // More than one call proves that comparing went on after the array had been emptied.
    EXPECT_GT(s_compareCalls, 1);
    EXPECT_EQ(Store(a)->slotCount, 0) << "the sort writes back only over what the store still holds";
    // Cleared because it points at the local array a, which ends with this test.
    s_sortTarget = nullptr;

    // A comparison's result is truncated: a quarter of a difference below 4 counts as equal.
    RValue b = NewArray();
    const double values[] = {21, 0, 30, 20, 10};
    for (int i = 0; i < 5; ++i) JS_ElementStore_Set(Store(b), i, Value_Real(values[i]));
    JS_NewLibraryFunction(compare, &NumericCompare, 2, false);
    ASSERT_EQ(JS_SortElementStore(Store(b), &compare, &JS_SortCompareUser), 0);
    std::vector<double> sorted;
    for (int i = 0; i < 5; ++i) sorted.push_back(Store(b)->slots[i].real);
    EXPECT_EQ(sorted[0], 0.0);
    EXPECT_EQ(sorted[1], 10.0);
    // Slots 2 and 3 are read through min and max because the sort promises no order between equal
    // values.
    EXPECT_EQ(std::min(sorted[2], sorted[3]), 20.0) << "20 and 21 are a tie, in either order";
    EXPECT_EQ(std::max(sorted[2], sorted[3]), 21.0);
    EXPECT_EQ(sorted[4], 30.0);
    // A comparison that is not a function aborts with the failure code.
    RValue notFunction = Value_Real(1);
    // Unlike the pending code, this one comes from the comparison step itself, before any order
    // between two values is known.
    EXPECT_EQ(JS_SortElementStore(Store(b), &notFunction, &JS_SortCompareUser), JS_SORT_FAILED);
    EXPECT_EQ(JS_SortStatus(2), JS_SORT_PENDING);
    EXPECT_EQ(JS_SortStatus(0), 0);
}
