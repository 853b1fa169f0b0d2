/*
 * Tests the basic handling of script values: assigning, moving, releasing, setting strings and the
 * four arithmetic operators. Strings and arrays are shared through counted records, so many tests
 * read refCount to see that a reference was neither lost nor taken twice. The operators write
 * their result into a separate value, and the left operand decides what happens. Where a right
 * operand does not fit, the error text is caught by ErrorCapture and the result is a copy of the
 * left side.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "core/array.h"
#include "core/value.h"
#include "error_capture.h"

namespace {

RValue Str(const char* text)
{
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}

// Counts destructions. The base destructor is virtual, so deleting through a base pointer still
// gets counted here.
struct Probe : ValueOwnedObject {
    static inline int deleted = 0;
    ~Probe() override { ++deleted; }
};

}  // namespace

TEST(Value, every_payload_kind_copies_all_eight_bytes)
{
    int marker = 0;
    // The patterns fill both halves of the payload, so a copy of only 32 bits would show.
    // Comparing v64 looks at the raw bits whatever the kind.
    const RValue sources[] = {Value_Int64(0x123456789ABCDEF0ll), Value_Ptr(&marker), Value_Real(-1.0 / 3.0),
                              Value_Bool(true)};
    for (const RValue& src : sources) {
        RValue dst = Value_Undefined();
        Value_Assign(dst, src);
        EXPECT_EQ(dst.v64, src.v64);
        EXPECT_EQ(dst.kind, src.kind);
    }
}

// Their payload is 0 in the copy, never the destination's old one (for an element that held a
// text, the record just released).
TEST(Value, kinds_without_payload_copy_only_kind_and_flags)
{
    for (uint32_t kind : {VALUE_VEC3, VALUE_VEC4, VALUE_MATRIX, VALUE_ACCESSOR, VALUE_NULL, VALUE_UNDEFINED, VALUE_UNSET}) {
        RValue src;
        // Source and destination hold different non-zero payloads, so a zero afterwards can be
        // neither copied nor left over.
        src.v64 = 0x1111;
        src.flags = 5;
        src.kind = kind;
        RValue dst = Value_Real(0);
        dst.v64 = 0x2222;
        Value_CopyInto(dst, src);
        EXPECT_EQ(dst.v64, 0u) << kind;
        EXPECT_EQ(dst.flags, 5u);
        EXPECT_EQ(dst.kind, kind);
    }
    RValue text = Value_Undefined();
    Value_SetString(text, "held");
    Value_Assign(text, Value_Undefined());
    EXPECT_EQ(Value_Kind(text), VALUE_UNDEFINED);
    EXPECT_EQ(text.v64, 0u) << "the released record stays behind in the payload";
}

TEST(Value, string_copies_share_one_record_freed_once)
{
    RValue a = Str("shared");
    RValue b = Value_Undefined(), c = Value_Undefined();
    Value_Assign(b, a);
    Value_Assign(c, a);
    EXPECT_EQ(a.str, b.str);
    // One reference each for a, b and c; releasing two of them leaves the text readable through c.
    EXPECT_EQ(a.str->refCount, 3);
    Value_Release(a);
    Value_Release(b);
    EXPECT_EQ(c.str->refCount, 1);
    EXPECT_STREQ(Value_GetCString(c), "shared");
    Value_Release(c);
    EXPECT_EQ(c.kind, VALUE_UNDEFINED);
}

TEST(Value, self_assignment_changes_nothing)
{
    RValue a = Str("x");
    // Releasing the destination first would free the only reference before it could be copied.
    Value_Assign(a, a);
    EXPECT_EQ(a.str->refCount, 1);
    EXPECT_STREQ(Value_GetCString(a), "x");
    Value_Release(a);
}

TEST(Value, assigning_an_element_of_the_destination_array_keeps_it_alive)
{
    // a = a[0] where a holds the last reference to its array: the element must be copied
    // before the array goes.
    RValue a = Value_Undefined();
    RValue text = Str("inner");
    Value_SetIndexed(a, text, 0);
    Value_Release(text);
    RValue* element = Array_Element(a, 0, 0);
    ASSERT_NE(element, nullptr);
    Value_Assign(a, *element);
    EXPECT_EQ(Value_Kind(a), VALUE_STRING);
    EXPECT_STREQ(Value_GetCString(a), "inner");
    // The count goes 1 for text, 2 with the element, 1 after text is released, 2 once a takes the
    // string and 1 again when the array is freed.
    EXPECT_EQ(a.str->refCount, 1);
    Value_Release(a);
}

TEST(Value, owned_pointer_is_deleted_on_release_plain_pointer_is_not)
{
    // The counter is static and outlives the test, so it starts from zero here.
    Probe::deleted = 0;
    Probe kept;
    RValue plain = Value_Ptr(&kept);
    Value_Release(plain);
    EXPECT_EQ(Probe::deleted, 0);
    RValue owned = Value_Ptr(new Probe);
    // Only this flag makes a release delete the object. The pointer to kept must go without it,
    // since that object lives on the stack.
    owned.flags = VALUE_FLAG_OWNED_PTR;
    Value_Release(owned);
    EXPECT_EQ(Probe::deleted, 1);
}

TEST(Value, set_string_from_its_own_text_is_safe)
{
    RValue a = Str("again");
    // The source text belongs to the record being replaced, so the new record has to be made
    // before the old one is let go.
    Value_SetString(a, Value_GetCString(a));
    EXPECT_STREQ(Value_GetCString(a), "again");
    Value_Release(a);
}

TEST(Value, null_text_gives_a_string_without_text)
{
    RValue a = Value_Undefined();
    EXPECT_TRUE(Value_SetString(a, nullptr));
    // The string has a record, but the record has no text: size 0 and a null pointer. Callers of
    // Value_GetCString therefore have to expect null even from a string.
    EXPECT_EQ(Value_Kind(a), VALUE_STRING);
    EXPECT_EQ(Value_GetCString(a), nullptr);
    EXPECT_EQ(a.str->size, 0);
    Value_Release(a);
    EXPECT_EQ(Value_GetCString(Value_Real(1)), nullptr);
}

TEST(ValueOperators, addition_and_subtraction_follow_the_left_operand)
{
    ErrorCapture errors;
    RValue ab = Str("ab"), cd = Str("cd");
    RValue r = Value_Undefined();
    // Flags on the left operand must not reach the result.
    ab.flags = 7;
    Value_Add(r, ab, cd);
    EXPECT_STREQ(Value_GetCString(r), "abcd");
    EXPECT_EQ(r.flags, 0u);
    Value_Release(r);

    Value_Add(r, Value_Real(2.5), Value_Real(1));
    EXPECT_EQ(r.real, 3.5);
    Value_Add(r, Value_Real(2), Value_Int32(40));
    EXPECT_EQ(r.real, 42);
    // With a boolean on the left, addition just copies it and ignores the right side, without an
    // error. Subtracting a boolean from a real below likewise leaves the real as it was.
    Value_Add(r, Value_Bool(true), Value_Real(5));
    EXPECT_EQ(r.kind, VALUE_BOOL);
    EXPECT_EQ(r.real, 1.0);

    Value_Subtract(r, Value_Real(5), Value_Real(7));
    EXPECT_EQ(r.real, -2);
    Value_Subtract(r, Value_Real(5), Value_Bool(true));
    EXPECT_EQ(r.real, 5);
    EXPECT_EQ(errors.Count(), 0u);
    Value_Release(ab);
    Value_Release(cd);
}

TEST(ValueOperators, mismatched_right_operand_is_a_type_error_never_a_payload_read)
{
    ErrorCapture errors;
    RValue s = Str("text");
    RValue r = Value_Undefined();

    // Taking the payload of s as a number would add the bits of a pointer. The result keeps the
    // left value, and the message prints both sides as text, hence 1.50.
    Value_Add(r, Value_Real(1.5), s);
    EXPECT_EQ(errors.Last(), "invalid type for + lhs=1.50, rhs=text");
    EXPECT_EQ(r.kind, VALUE_REAL);
    EXPECT_EQ(r.real, 1.5);

    Value_Add(r, s, Value_Real(2));
    EXPECT_EQ(errors.Last(), "invalid type for + lhs=text, rhs=2");
    EXPECT_STREQ(Value_GetCString(r), "text");
    Value_Release(r);

    Value_Multiply(r, Value_Real(3), s);
    EXPECT_EQ(errors.Last(), "invalid type for *= lhs=3, rhs=text");
    EXPECT_EQ(r.real, 3);
    Value_Release(s);
}

TEST(ValueOperators, multiply_and_divide_need_a_real_on_the_left)
{
    ErrorCapture errors;
    RValue r = Value_Undefined();
    Value_Multiply(r, Value_Real(3), Value_Real(4));
    EXPECT_EQ(r.real, 12);
    // Division by zero follows floating-point rules and gives infinity, not an error.
    Value_Divide(r, Value_Real(7), Value_Real(0));
    EXPECT_TRUE(std::isinf(r.real) && r.real > 0);
    EXPECT_EQ(errors.Count(), 0u);

    // Unlike addition, multiplication reports a boolean on the left, though the result is again a
    // copy of it.
    Value_Multiply(r, Value_Bool(true), Value_Real(2));
    EXPECT_EQ(errors.Last(), "invalid type for *= lhs=1, rhs=2");
    EXPECT_EQ(r.kind, VALUE_BOOL);
    RValue s = Str("x");
    Value_Divide(r, s, Value_Real(2));
    EXPECT_EQ(errors.Last(), "invalid type for /= lhs=x, rhs=2");
    EXPECT_STREQ(Value_GetCString(r), "x");
    Value_Release(r);
    Value_Release(s);
}

TEST(Value, string_setters_copy_their_text)
{
    RValue a = Value_Undefined();
    a.flags = 7;
    ASSERT_TRUE(Value_FromCString(a, "from c"));
    EXPECT_EQ(a.flags, 7u);   // untouched
    EXPECT_EQ(a.str->size, 6);

    RefCountedString* record = String_New("kept");
    RValue b = Value_Real(1);
    Value_SetStringRecord(b, record);
    // The text is copied into a record of its own, so the caller keeps its reference to the
    // original and releases it below.
    EXPECT_NE(b.str, record);
    EXPECT_STREQ(Value_GetCString(b), "kept");
    String_Release(record);

    const char bytes[] = {'a', 0, 'b', 'c'};
    // The two bytes have no terminator after them, so the setter must go by the length and add the
    // zero itself.
    Value_SetStringN(b, bytes + 2, 2);
    EXPECT_STREQ(Value_GetCString(b), "bc");
    EXPECT_EQ(b.str->size, 2);
    Value_Release(a);
    Value_Release(b);
}

TEST(Value, move_keeps_array_ownership_with_the_value)
{
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(1), 0);
    ASSERT_EQ(a.arr->owner, &a);
    RValue b;
    Value_Move(b, a);
    EXPECT_EQ(a.kind, VALUE_UNDEFINED);
    // The owner is an address, so moving the value has to update it; left alone, it would still
    // name a. The count stays at 1 because the reference is handed over, not copied.
    EXPECT_EQ(b.arr->owner, &b);
    EXPECT_EQ(b.arr->refCount, 1);
    Value_Release(b);
}
