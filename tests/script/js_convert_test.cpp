// Conversions of the object model that the Node.js oracle cannot reach: the hint rules of
// objects, failures that become TypeErrors, radix digits, white space and Math.random.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include "script/js_exception.h"
#include "core/random.h"
#include "script/js_convert.h"
#include "script/js_object.h"
#include "script/js_pending.h"
#include "script/vm.h"
#include "support/js_prototypes.h"

namespace {

void AnswerNumber(RValue& result, CInstance*, CInstance*, int, RValue*) { result = Value_Real(1); }
void AnswerText(RValue& result, CInstance*, CInstance*, int, RValue*) { Value_SetString(result, "text"); }
// Answers the receiver itself. An object is never a primitive, so a conversion that gets this back
// must go on to its other method or fail.
void AnswerObject(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    result.obj = reinterpret_cast<ZLObjectBase*>(self);
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

// Both methods become own properties, so a lookup meets them before any inherited from the
// prototype. With a null cls no "[[Class]]" is added here, and the object takes the plain path of
// the hint rules.
RValue ObjectWith(const char* cls, BuiltinFn valueOf, BuiltinFn toString)
{
    RValue o = Value_Undefined();
    JS_Object_Construct(o, nullptr, nullptr, 0, nullptr);
    if (cls) ZLObject_AddStringProperty(o.obj, "[[Class]]", cls, 0);
    JSProto_DefineMethod(o.obj, "valueOf", valueOf, 0);
    JSProto_DefineMethod(o.obj, "toString", toString, 0);
    return o;
}

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override { JSProto_SetUp(); }
    // The pending flag, the thrown value and the interrupt are globals that would carry over into
    // the next test. The thrown value is released before JSProto_TearDown takes down the
    // prototypes.
    void TearDown() override
    {
        g_VMException.pending = false;
        Value_Release(g_VMException.thrown);
        g_VMInterrupt = 0;
        JSProto_TearDown();
    }
};

} // namespace

TEST_F(ConversionTest, the_hint_picks_the_method_order_and_a_date_prefers_its_text)
{
    const struct {
        const char* cls;
        int hint;
        uint32_t kind;
    } cases[] = {
        {nullptr, JS_HINT_NUMBER, VALUE_REAL}, {nullptr, JS_HINT_STRING, VALUE_STRING},
        {nullptr, JS_HINT_NONE, VALUE_REAL},   {"Date", JS_HINT_NONE, VALUE_STRING},
        {"Date", JS_HINT_NUMBER, VALUE_REAL},  {nullptr, 7, VALUE_REAL},
        {nullptr, 10, VALUE_REAL},
    };
    // The kind shows who answered: VALUE_REAL means valueOf came first, VALUE_STRING toString.
    // With no hint only the Date row expects text, and the bare numbers 7 and 10 must act like the
    // number hint.
    for (const auto& c : cases) {
        RValue o = ObjectWith(c.cls, &AnswerNumber, &AnswerText);
        RValue out = Value_Undefined();
        EXPECT_EQ(F_JS_ToPrimitive(out, o, c.hint), JS_DONE);
        EXPECT_EQ(Value_Kind(out), c.kind) << (c.cls ? c.cls : "Object") << " hint " << c.hint;
        Value_Release(out);
    }
    // A valueOf that gives an object falls through to toString.
    RValue o = ObjectWith(nullptr, &AnswerObject, &AnswerText);
    // "text" is no numeral, so the conversion succeeds with NaN; JS_DONE tells this apart from an
    // object that gives no primitive at all.
    RValue n = Value_Undefined();
    EXPECT_EQ(JS_ToNumber(n, o), JS_DONE);
    EXPECT_TRUE(std::isnan(n.real));
}

TEST_F(ConversionTest, an_object_without_a_primitive_fails_and_comparisons_throw_type_errors)
{
    RValue o = ObjectWith(nullptr, &AnswerObject, &AnswerObject);
    RValue out = Value_Undefined();
    EXPECT_EQ(JS_ToNumber(out, o), JS_FAILED);
    EXPECT_EQ(JS_ToString(out, o), JS_FAILED);
    double eq = 0;
    EXPECT_EQ(JS_Equals(eq, Value_Real(1), o), JS_FAILED);
    EXPECT_TRUE(g_VMException.pending);
    EXPECT_STREQ(g_JSThrownErrorName, "TypeError");
    EXPECT_STREQ(JS_ExceptionMessage(), "Failed to convert right-hand-side of == to a primitive.");
    // Cleared by hand so that the next comparison starts with no exception pending. The object now
    // stands on the left, and the message must name that side.
    g_VMException.pending = false;
    EXPECT_EQ(JS_RelationalCompare(out, o, Value_Real(1), true), JS_FAILED);
    EXPECT_STREQ(JS_ExceptionMessage(), "Comparison failed to convert left argument to primitive value.");
    RValue obj = Value_Undefined();
    EXPECT_EQ(F_JS_ToObject(obj, Value_Undefined()), JS_FAILED);
    EXPECT_EQ(F_JS_ToObject(obj, o), JS_DONE);
    EXPECT_EQ(obj.obj, o.obj);
}

TEST_F(ConversionTest, radix_digits)
{
    char buffer[JS_RADIX_BUFFER];
    const struct {
        double x;
        int radix;
        const char* text;
    } integers[] = {{255, 16, "ff"}, {0, 2, "0"}, {35, 36, "z"}, {4294967296.0, 2, "100000000000000000000000000000000"}};
    for (const auto& c : integers) {
        JS_IntegerToRadix(c.x, c.radix, buffer);
        EXPECT_STREQ(buffer, c.text);
    }
    const struct {
        double x;
        int radix;
        const char* text;
    } fractions[] = {{0.5, 2, "1"}, {0.25, 16, "4"}, {0.0, 10, ""}, {-0.5, 2, ""}};
    for (const auto& c : fractions) {
        JS_FractionToRadix(c.x, c.radix, buffer);
        EXPECT_STREQ(buffer, c.text);
    }
    // A third never ends in base 3's view of a binary fraction: the digits stop inside the text.
    memset(buffer, 'X', sizeof buffer);
    // 0.5 * 3 is 1.5: digit 1, and 0.5 is left again, so the ones never end and the buffer's size
    // has to stop them. The X fill means strlen can only end at a terminator this call wrote,
    // which must be the last byte.
    JS_FractionToRadix(0.5, 3, buffer);
    EXPECT_EQ(strlen(buffer), JS_RADIX_BUFFER - 1);
    EXPECT_EQ(strncmp(buffer, "1111", 4), 0);
}

TEST_F(ConversionTest, white_space_by_code_point_and_category)
{
    const struct {
        uint32_t c;
        bool space;
    } cases[] = {{0x20, true},   {0x09, true},    {0x0B, true},  {0xA0, true},   {0x85, false}, {0x1F, false},
                 {0x2028, true}, {0x2029, true},  {0x3000, true}, {0xFEFF, true}, {0x0903, true}, {0xE000, true},
                 {0x41, false},  {0x2060, true},  {0xD800, true}, {0x1F600, false}, {0x110000, false}};
    // The rows go beyond ECMAScript's list: a combining mark (0x0903), private use (0xE000) and a
    // lone surrogate (0xD800) count as space, while 0x85 does not. 0x110000 lies past the last
    // code point and must answer false.
    for (const auto& c : cases) EXPECT_EQ(JS_IsWhiteSpace(c.c), c.space) << std::hex << c.c;
}

TEST_F(ConversionTest, math_random_follows_the_c_generator_and_natives_answer_booleans)
{
    CRandom_Seed(1234);
    double expected[5];
    for (double& e : expected) e = CRandom_Next() / 32767.0;
    // Seeding again replays the sequence. The comparison is exact, so each JS_Math_random call
    // must use one draw and the same division by 32767.
    CRandom_Seed(1234);
    for (double e : expected) {
        RValue r = Value_Undefined();
        JS_Math_random(r, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(r.real, e);
    }
    RValue text = Value_Undefined();
    Value_SetString(text, " 12 ");
    const struct {
        BuiltinFn f;
        RValue arg;
        bool answer;
    } cases[] = {{&JS_Global_isNaN, text, false}, {&JS_Global_isNaN, Value_Undefined(), true},
                 {&JS_Global_isFinite, Value_Real(INFINITY), false}, {&JS_Global_isFinite, Value_Int64(5), true}};
    // Copied by value because the function takes a non-const pointer to its argument. " 12 " is
    // not NaN only if the spaces around it are dropped.
    for (auto c : cases) {
        RValue r = Value_Undefined();
        c.f(r, nullptr, nullptr, 1, &c.arg);
        EXPECT_EQ(Value_Kind(r), VALUE_BOOL);
        EXPECT_EQ(r.real != 0.0, c.answer);
    }
    Value_Release(text);
}
