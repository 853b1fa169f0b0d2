/*
 * Pins down how script values turn into text, numbers, hashes and byte records, and when two of
 * them count as equal. Small helpers build strings and one-row arrays, and each test releases the
 * values it made, since strings and arrays are reference counted. The serialising tests write a
 * value to a buffer, rewind it with Seek(0, 0) and read it back, then compare bytes, text or
 * structure. Arrays that contain themselves and very deep chains come up for both printing and
 * serialising, with different rules: printing has no depth limit, while the record format stops at
 * VALUE_MAX_NESTING.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <string>
#include <vector>
#include "core/array.h"
#include "core/builtins.h"
#include "core/hash.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/string_ops.h"
#include "core/value_convert.h"
#include "error_capture.h"
#include "files/buffer.h"

namespace {

// Copies the allocated text and frees it with MemFree, so tests can compare without owning
// anything. A null result becomes "<null>", because a std::string must not be built from a null
// pointer.
std::string Text(const RValue& v)
{
    char* t = Value_ToTextAlloc(v);
    std::string s = t ? t : "<null>";
    MemFree(t);
    return s;
}

// The caller holds one reference to the new string and has to release it.
RValue Str(const char* text)
{
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}

// The first indexed write turns the undefined value into an array; the rest go to columns 1, 2 and
// so on of row 0. An empty list would leave the value undefined.
RValue Row(std::initializer_list<double> values)
{
    RValue a = Value_Undefined();
    int c = 0;
    for (double d : values) Value_SetIndexed(a, Value_Real(d), c++);
    return a;
}

// Copies up to the used size, because the buffer may have more memory allocated than was written.
std::vector<uint8_t> Bytes(IBuffer& b) { return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetUsedSize()); }

}  // namespace

TEST(ValueText, every_kind_prints_its_engine_form)
{
    RValue object;
    object.kind = VALUE_OBJECT;
    object.flags = 0;
    object.obj = nullptr;
    RValue vec;
    vec.kind = VALUE_VEC3;
    vec.flags = 0;
    // The empty string here has the string kind but no record at all, so printing has to check the
    // pointer before it reads any text.
    RValue s = Str("hi"), empty = Value_Undefined();
    empty.kind = VALUE_STRING;
    empty.str = nullptr;
    struct Case { RValue v; const char* text; };
    // Whole reals print without decimals and others with two. 2^60 still prints as an integer, but
    // 1e19 is past the 64-bit signed range (about 9.22e18) and falls back to two decimals.
    // Negative zero loses its sign.
    const Case cases[] = {
        {Value_Real(3.0), "3"},
        {Value_Real(3.14159), "3.14"},
        {Value_Real(-0.5), "-0.50"},
        {Value_Real(1152921504606846976.0), "1152921504606846976"},
        {Value_Real(NAN), "NaN"},
        {Value_Real(INFINITY), "inf"},
        {Value_Real(-0.0), "0"},
        {Value_Real(1e19), "10000000000000000000.00"},
        {s, "hi"},
        {empty, ""},
        {Value_Undefined(), "undefined"},
        {object, "null"},
        {Value_Int32(-7), "-7"},
        {Value_Int64(-9000000000ll), "-9000000000"},
        {Value_Bool(false), "0"},
        {Value_Bool(true), "1"},
        {vec, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.v), c.text);
    EXPECT_EQ(Text(Value_Ptr(reinterpret_cast<void*>(0x1234))), "0x1234");
    Value_Release(s);
}

TEST(ValueText, arrays_print_rows_and_cycles_terminate)
{
    RValue a = Row({1, 2, 3});
    // Each row is closed by a comma and a space, the last one too, and one more space comes before
    // the final brace; hence the two spaces.
    EXPECT_EQ(Text(a), "{ { 1,2,3 },  }");
    // An array record with no rows, made by hand, since the indexed setter would create a row.
    RValue none = Value_Undefined();
    none.kind = VALUE_ARRAY;
    none.arr = Array_Create(nullptr);
    EXPECT_EQ(Text(none), "{  }");

    // a[1] = a: the inner occurrence prints as an empty array.
    Value_SetIndexed(a, a, Array_PackIndex(1, 0));
    // Any mark the printer puts on an array to notice the cycle has to be gone afterwards, or the
    // next line would get an empty array for the outer one.
    EXPECT_EQ(Text(a), "{ { 1,2,3 }, { {  } },  }");
    EXPECT_EQ(Text(a), "{ { 1,2,3 }, { {  } },  }");   // a second pass prints the same
    // Break the cycle so the array can be freed.
    Value_SetIndexed(*Array_Element(a, 1, 0), Value_Real(0), ARRAY_INDEX_NONE);
    Value_Release(a);
    Value_Release(none);
}

// A list built as a = [0, a], a million arrays deep, prints whole.
TEST(ValueText, a_chain_of_nested_arrays_of_any_length_prints_whole)
{
    const int levels = 1000000;
    RValue chain = Row({0});
    // Builds from the inside out. Storing chain in outer takes a reference of its own, so the old
    // one is released before chain takes over outer; at the end a single reference holds the whole
    // chain.
    for (int i = 0; i < levels; ++i) {
        RValue outer = Row({0});
        Value_SetIndexed(outer, chain, 1);
        Value_Release(chain);
        Value_Move(chain, outer);
    }
    // With one level the three pieces give "{ { 0," + "{ { 0 },  }" + " },  }": every opening
    // comes first, then the innermost array, then every closing.
    std::string expected;
    for (int i = 0; i < levels; ++i) expected += "{ { 0,";
    expected += "{ { 0 },  }";
    for (int i = 0; i < levels; ++i) expected += " },  }";
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of about 12 million
    // characters each.
    EXPECT_TRUE(Text(chain) == expected);
    // Freeing goes down the same million levels, so the release cannot afford a stack frame for
    // each level either.
    Value_Release(chain);
}

TEST(ValueText, caller_buffer_grows_and_keeps_earlier_text)
{
    char* start = nullptr;
    char* pos = nullptr;
    int64_t capacity = 0;
    RValue s = Str("abcdefghij");
    // The first call starts from null pointers and zero capacity. Later calls append at pos, and
    // start may move when the block grows, so both pointers are passed by address: 50 * 10
    // characters make 500, and the terminator brings the least capacity to 501.
    for (int i = 0; i < 50; ++i) Value_ToText(&pos, &start, &capacity, s);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(pos - start, 500);
    EXPECT_EQ(strlen(start), 500u);
    EXPECT_EQ(std::string(start, 10), "abcdefghij");
    EXPECT_GE(capacity, 501);
    MemFree(start);
    Value_Release(s);
}

// An array holding one long text many times prints far more than it holds. The builder stops
// at the longest string a value can hold and says so, without asking for the memory; `string`
// then reports the text as too long. (The text is placed near the limit by hand: building 2 GB
// for real is more than a test should take.)
TEST(ValueText, builder_stops_at_the_longest_string)
{
    TextBuilder b;
    b.Append("abc", 3);
    const int64_t capacity = b.capacity;
    // Two bytes of room are left, so three do not fit; the builder must raise the flag before it
    // tries to grow.
    b.length = STRING_MAX_BYTES - 2;
    b.Append("xyz", 3);
    EXPECT_TRUE(b.tooLong);
    EXPECT_EQ(b.capacity, capacity);
    // There is room again, yet the append is ignored: once tooLong is set, the text stays as it
    // was until Clear, so a cut text never gets a later piece joined on.
    b.length = 3;
    b.Append("d", 1);
    EXPECT_STREQ(b.CStr(), "abc");
    b.Clear();
    EXPECT_FALSE(b.tooLong);
    b.Append("e", 1);
    EXPECT_STREQ(b.CStr(), "e");
}

TEST(ValueEqual, kinds_compare_by_their_own_rules)
{
    RValue a = Str("same"), b = Str("same"), c = Str("other");
    RValue r1 = Row({1, 2}), r2 = Row({1, 2});
    RValue r1copy = Value_Undefined();
    Value_Assign(r1copy, r1);
    int x = 0, y = 0;
    // 0.1 + 0.2 differs from 0.3 by about 5.6e-17, which lies within g_MathEpsilon, while the
    // 0.001 on the next line does not.
    EXPECT_TRUE(Value_Equal(Value_Real(0.1 + 0.2), Value_Real(0.3)));
    EXPECT_FALSE(Value_Equal(Value_Real(1), Value_Real(1.001)));
    EXPECT_TRUE(Value_Equal(a, b));
    EXPECT_FALSE(Value_Equal(a, c));
    // Arrays are equal only when they share one record; r1 and r2 have the same contents but
    // separate records.
    EXPECT_FALSE(Value_Equal(r1, r2));
    EXPECT_TRUE(Value_Equal(r1, r1copy));
    // Two booleans never compare equal here, not even true with true, and a real never equals an
    // int32 of the same number.
    EXPECT_FALSE(Value_Equal(Value_Bool(true), Value_Bool(true)));
    EXPECT_TRUE(Value_Equal(Value_Undefined(), Value_Undefined()));
    EXPECT_FALSE(Value_Equal(Value_Real(1), Value_Int32(1)));
    EXPECT_TRUE(Value_Equal(Value_Ptr(&x), Value_Ptr(&x)));
    EXPECT_FALSE(Value_Equal(Value_Ptr(&x), Value_Ptr(&y)));
    // Pointers differing only above bit 31 are different pointers.
    EXPECT_FALSE(Value_Equal(Value_Ptr(reinterpret_cast<void*>(0x100000001ull)), Value_Ptr(reinterpret_cast<void*>(1))));
    // The low 32 bits of 2^40 are all zero, so a comparison cut to 32 bits would wrongly find
    // these equal.
    EXPECT_FALSE(Value_Equal(Value_Int64(1ll << 40), Value_Int64(0)));

    double saved = g_MathEpsilon;
    // With a zero epsilon only exactly equal reals match, which shows that the comparison reads
    // the global each time.
    g_MathEpsilon = 0;
    EXPECT_FALSE(Value_Equal(Value_Real(0.1 + 0.2), Value_Real(0.3)));
    g_MathEpsilon = saved;
    for (RValue* v : {&a, &b, &c, &r1, &r2, &r1copy}) Value_Release(*v);
}

TEST(ValueHash, hashes_follow_the_kind)
{
    RValue s = Str("abc");
    EXPECT_EQ(Value_Hash(s), Crc32_String("abc"));
    // A real hashes as its integer part: 7.9 gives 7 and -1 wraps to 0xFFFFFFFF. NaN has no
    // integer part and gets 0.
    EXPECT_EQ(Value_Hash(Value_Real(7.9)), 7u);
    EXPECT_EQ(Value_Hash(Value_Real(-1)), 0xFFFFFFFFu);
    EXPECT_EQ(Value_Hash(Value_Real(NAN)), 0u);
    EXPECT_EQ(Value_Hash(Value_Undefined()), Value_Hash(Value_Undefined()));
    EXPECT_EQ(Value_Hash(Value_Int32(12)), 12u);
    // Both values share one array record, and equal values need equal hashes.
    RValue a = Row({1}), b = Value_Undefined();
    Value_Assign(b, a);
    EXPECT_EQ(Value_Hash(a), Value_Hash(b));
    Value_Release(a);
    Value_Release(b);
    Value_Release(s);
}

TEST(ValueConvert, real_int64_and_pointer_conversions)
{
    ErrorCapture errors;
    BuiltinFunction entry{};
    // The conversion errors begin with the name of the current built-in, so the entry is called
    // "real" to get the texts expected below. The global points at a local and has to be restored
    // before the test ends.
    strcpy(entry.name, "real");
    const BuiltinFunction* saved = g_CurrentBuiltin;
    g_CurrentBuiltin = &entry;

    // Text converts by its leading number and the rest is ignored; for a pointer the digits are
    // read as hexadecimal, so "ff" gives 255.
    RValue num = Str("12.5xyz"), hex = Str("ff"), neg = Str("-42abc");
    EXPECT_EQ(Value_ToReal(num), 12.5);
    EXPECT_EQ(Value_ToReal(Value_Int32(-3)), -3.0);
    EXPECT_EQ(Value_ToInt64(neg), -42);
    EXPECT_EQ(Value_ToInt64(Value_Real(-2.9)), -2);
    EXPECT_EQ(Value_ToPointer(hex), 255);
    EXPECT_EQ(Value_ToPointer(Value_Int64(0x123456789ll)), 0x123456789ll);
    EXPECT_EQ(errors.Count(), 0u);

    // 2^53 + 1 is the first whole number a double cannot hold. It rounds to 2^53, and that value
    // is still returned along with the error.
    EXPECT_EQ(Value_ToReal(Value_Int64((1ll << 53) + 1)), 9007199254740992.0);
    EXPECT_EQ(errors.Last(), "real conversion results in loss of data");
    EXPECT_EQ(Value_ToReal(Value_Bool(true)), 0.0);
    EXPECT_EQ(errors.Last(), "real argument incorrect type");
    EXPECT_EQ(Value_ToInt64(Value_Undefined()), 0);
    EXPECT_EQ(errors.Count(), 3u);
    g_CurrentBuiltin = saved;
    for (RValue* v : {&num, &hex, &neg}) Value_Release(*v);
}

TEST(ValueSerialise, array_record_has_the_documented_bytes)
{
    RValue a = Value_Undefined();
    RValue letter = Str("x");
    Value_SetIndexed(a, Value_Real(1), Array_PackIndex(0, 0));
    Value_SetIndexed(a, letter, Array_PackIndex(0, 1));
    // Adds a second row with no elements, so the record also shows how an empty row is written: a
    // bare count of zero.
    Array_ResizeRows(a.arr, 2);
    IBuffer buffer;
    Value_Serialise(a, &buffer);
    // Numbers are little-endian, and a text has no length in front, only a zero byte at its end.
    const std::vector<uint8_t> expected = {
        2, 0, 0, 0,  2, 0, 0, 0,                      // kind 2, two rows
        2, 0, 0, 0,                                   // first row: two elements
        0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0xF0, 0x3F,    // kind 0, 1.0
        1, 0, 0, 0,  'x', 0,                          // kind 1, "x"
        0, 0, 0, 0,                                   // second row: empty
    };
    EXPECT_EQ(Bytes(buffer), expected);

    buffer.Seek(0, 0);
    RValue back = Value_Undefined();
    ASSERT_TRUE(Value_Deserialise(back, &buffer));
    EXPECT_EQ(Text(back), "{ { 1,x }, {  },  }");
    EXPECT_EQ(Array_RowCount(back), 2);
    // The owner is the address of the value that holds the array, so reading must set it to the
    // destination and not to some temporary.
    EXPECT_EQ(back.arr->owner, &back);
    for (RValue* v : {&a, &letter, &back}) Value_Release(*v);
}

TEST(ValueSerialise, kinds_without_payload_and_marked_reals_round_trip)
{
    IBuffer buffer;
    RValue marked = Value_Real(5);
    marked.kind |= KIND_MARK_LIST;
    RValue noText = Value_Undefined();
    noText.kind = VALUE_STRING;
    noText.str = nullptr;
    // Only the kind of an int32 is written, so the 99 is lost and reads back as 0. A mark in the
    // kind bits survives with the real, and a string without a record comes back as the single
    // character 4.
    Value_Serialise(Value_Int32(99), &buffer);
    Value_Serialise(marked, &buffer);
    Value_Serialise(noText, &buffer);
    buffer.Seek(0, 0);
    RValue v = Value_Undefined();
    ASSERT_TRUE(Value_Deserialise(v, &buffer));
    EXPECT_EQ(v.kind, VALUE_INT32);
    EXPECT_EQ(v.v64, 0);
    ASSERT_TRUE(Value_Deserialise(v, &buffer));
    EXPECT_EQ(v.kind, VALUE_REAL | KIND_MARK_LIST);
    EXPECT_EQ(v.real, 5.0);
    ASSERT_TRUE(Value_Deserialise(v, &buffer));
    EXPECT_STREQ(Value_GetCString(v), "\x04");
    Value_Release(v);
}

TEST(ValueSerialise, corrupt_records_fail_without_crashing)
{
    // A nested array with strings, then every truncation and many random corruptions of it.
    RValue a = Value_Undefined();
    RValue inner = Value_Undefined();
    RValue s = Str("payload");
    // Stepping rows and columns together leaves gaps: row 0 gets columns 0, 2 and 4, and row 1
    // gets 1 and 3. The record thus has rows of different lengths and elements that were never
    // set.
    for (int c = 0; c < 5; ++c) Value_SetIndexed(inner, s, Array_PackIndex(c % 2, c));
    for (int c = 0; c < 4; ++c) Value_SetIndexed(a, inner, Array_PackIndex(c, c));
    IBuffer good;
    Value_Serialise(a, &good);
    std::vector<uint8_t> bytes = Bytes(good);

    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        IBuffer b;
        for (size_t i = 0; i < cut; ++i) b.Write(BUFFER_U8, Value_Real(bytes[i]));
        b.Resize(b.GetUsedSize());   // typed writes grow by doubling; the record ends here
        b.Seek(0, 0);
        // Starts as a real, so the check below proves that a failed read resets the value to
        // undefined.
        RValue v = Value_Real(1);
        EXPECT_FALSE(Value_Deserialise(v, &b)) << cut;
        EXPECT_EQ(v.kind, VALUE_UNDEFINED);
    }
    // The fixed seed repeats the same 2000 corruptions on every run. The result of the read is not
    // checked, because a changed payload byte can still make a valid record; what counts is that
    // reading and releasing both survive.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> mutated = bytes;
        for (int k = 0; k < 3; ++k) mutated[rng() % mutated.size()] = static_cast<uint8_t>(rng());
        IBuffer b;
        for (uint8_t byte : mutated) b.Write(BUFFER_U8, Value_Real(byte));
        b.Seek(0, 0);
        RValue v = Value_Undefined();
        Value_Deserialise(v, &b);
        Value_Release(v);
    }
    // A row count far beyond the bytes left is refused before anything is allocated.
    IBuffer huge;
    huge.Write(BUFFER_S32, Value_Real(2));
    huge.Write(BUFFER_S32, Value_Real(2000000000));
    huge.Seek(0, 0);
    RValue v = Value_Undefined();
    EXPECT_FALSE(Value_Deserialise(v, &huge));
    for (RValue* x : {&a, &inner, &s}) Value_Release(*x);
}

TEST(ValueSerialise, deep_nesting_is_limited_both_ways)
{
    // 200 arrays each holding the next: the writer cuts at the limit, the reader accepts it.
    RValue chain = Value_Undefined();
    for (int i = 0; i < 200; ++i) {
        RValue outer = Value_Undefined();
        Value_SetIndexed(outer, chain, 0);
        Value_Release(chain);
        Value_Move(chain, outer);
    }
    IBuffer buffer;
    Value_Serialise(chain, &buffer);
    buffer.Seek(0, 0);
    RValue back = Value_Undefined();
    ASSERT_TRUE(Value_Deserialise(back, &buffer));
    int depth = 0;
    // Counts arrays that have a row. The empty array left where the writer cut is not counted, so
    // the depth comes out as exactly the limit.
    for (const RValue* p = &back; Value_Kind(*p) == VALUE_ARRAY && Array_RowCount(*p) > 0; p = Array_Element(*p, 0, 0))
        ++depth;
    EXPECT_EQ(depth, VALUE_MAX_NESTING);

    // A hand-made record nesting deeper than the limit is refused.
    IBuffer deep;
    // Each level is three 32-bit numbers: the array kind, one row, one element. That element is
    // then the next level.
    for (int i = 0; i < VALUE_MAX_NESTING + 2; ++i) {
        deep.Write(BUFFER_S32, Value_Real(2));
        deep.Write(BUFFER_S32, Value_Real(1));
        deep.Write(BUFFER_S32, Value_Real(1));
    }
    deep.Write(BUFFER_S32, Value_Real(5));
    deep.Seek(0, 0);
    EXPECT_FALSE(Value_Deserialise(back, &deep));
    Value_Release(chain);
}

TEST(ValueSerialise, array_holding_itself_is_cut_where_it_meets_itself)
{
    // a = { { a, shared } }, and p = { { q, shared } } with q = { { p } }, shared = { { 7 } }: a
    // way back into an array being written ends in an empty array; a child that is not around
    // itself is written whole. (Cut only at the nesting limit, an array holding itself twice
    // would be written 2^64 times over.)
    RValue a = Value_Undefined(), p = Value_Undefined(), q = Value_Undefined(), shared = Value_Undefined();
    Value_SetIndexed(shared, Value_Real(7), 0);
    Value_SetIndexed(a, Value_Real(0), 0);
    Value_SetIndexed(p, Value_Real(0), 0);
    // A real is stored first so that a is an array whose record self can share; storing self back
    // into a closes the loop.
    RValue self = Value_Undefined();
    Value_Assign(self, a);
    Value_SetIndexed(a, self, 0);
    Value_SetIndexed(a, shared, 1);
    RValue pHeld = Value_Undefined();
    Value_Assign(pHeld, p);
    Value_SetIndexed(q, pHeld, 0);
    Value_SetIndexed(p, q, 0);
    Value_SetIndexed(p, shared, 1);
    // Had a write given a or p a fresh copy of its array, there would be no cycle and the test
    // would prove nothing.
    ASSERT_EQ(self.arr, a.arr);
    ASSERT_EQ(pHeld.arr, p.arr);

    struct Case {
        const RValue* value;
        const char* text;
        int depthToCut;   // arrays passed through before the empty one
    };
    // Writing a meets a again one array down. Writing p goes through q before it meets p again, so
    // the empty array lies two down. The shared array sits beside each loop and must appear in
    // full.
    for (const Case& c : {Case{&a, "{ { {  },{ { 7 },  } },  }", 1}, Case{&p, "{ { { { {  } },  },{ { 7 },  } },  }", 2}}) {
        IBuffer buffer;
        Value_Serialise(*c.value, &buffer);
        buffer.Seek(0, 0);
        RValue back = Value_Undefined();
        ASSERT_TRUE(Value_Deserialise(back, &buffer));
        // The reader must stop exactly where the writer did, or a value stored after this one
        // would be misread.
        EXPECT_EQ(buffer.Tell(), buffer.GetUsedSize());
        EXPECT_EQ(Text(back), c.text);
        const RValue* at = &back;
        for (int d = 0; d < c.depthToCut && at; ++d) at = Array_Element(*at, 0, 0);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(Value_Kind(*at), VALUE_ARRAY);
        EXPECT_EQ(Array_RowCount(*at), 0);
        Value_Release(back);
    }
    for (RValue* v : {&a, &p, &q, &shared, &self, &pHeld}) Value_Release(*v);
}
