// The text built-ins called by name, as scripts call them.
#include "font_fixture.h"
#include "support/builtin_call.h"
#include "core/array.h"
#include "core/memory.h"
#include "core/value_convert.h"

namespace {

struct TextBuiltins : TextFixture {
    BuiltinCaller call;
};

TEST_F(TextBuiltins, measures_with_the_current_font)
{
    // '#' breaks the line. The wider line "abcd" gives 4 * 10 = 40, and two lines of 15 give 30.
    EXPECT_EQ(call.Real("string_width", {Str("ab#abcd")}), 40.0);
    EXPECT_EQ(call.Real("string_height", {Str("ab#abcd")}), 30.0);
    EXPECT_EQ(call.Real("string_width_ext", {Str("hello world"), Num(-1), Num(49)}), 40.0);
    // The separation replaces the line height between lines, but the last line keeps its own: 20 +
    // 15 = 35.
    EXPECT_EQ(call.Real("string_height_ext", {Str("a#b"), Num(20), Num(-1)}), 35.0);
    EXPECT_EQ(call.Real("string_height_ext", {Str("hello"), Num(-1), Num(0)}), 0.0);
    EXPECT_EQ(call.Real("string_width", {Str("")}), 0.0);
    EXPECT_TRUE(BuiltinCaller::errors.empty()) << call.LastError();
}

TEST_F(TextBuiltins, draw_text_draws_the_text_form_of_any_value)
{
    call.Call("draw_text", {Num(10), Num(10), Num(3.5)});
    EXPECT_EQ(recorder.Characters(), "3.50");  // the engine's text form of a real

    // Setting an element turns the undefined value into an array.
    RValue array = Value_Undefined();
    Array_SetElement(array, Num(1), 0);
    Array_SetElement(array, Str("x"), 1);
    // The expected text comes from the engine's own conversion, so this checks that draw_text uses
    // the same one, not what the form looks like. The text is allocated and has to be given back
    // with MemFree.
    char* form = Value_ToTextAlloc(array);
    recorder.quads.clear();
    call.Call("draw_text", {Num(0), Num(0), array});
    EXPECT_EQ(recorder.Characters(), std::string(form));
    // Keeps the comparison above from passing on two empty texts.
    EXPECT_GT(recorder.quads.size(), 3u);
    MemFree(form);
}

TEST_F(TextBuiltins, every_draw_form_reaches_the_layout)
{
    struct Row {
        const char* name;
        std::vector<double> before, after;  // numbers around the text argument
    };
    // The numbers after the text are neutral (separation and width -1, scale 1, angle 0, white,
    // alpha 1), so all twelve forms must put the text in the same place.
    const Row rows[] = {
        {"draw_text", {5, 6}, {}},
        {"draw_text_ext", {5, 6}, {-1, -1}},
        {"draw_text_transformed", {5, 6}, {1, 1, 0}},
        {"draw_text_ext_transformed", {5, 6}, {-1, -1, 1, 1, 0}},
        {"draw_text_colour", {5, 6}, {255, 255, 255, 255, 1}},
        {"draw_text_color", {5, 6}, {255, 255, 255, 255, 1}},
        {"draw_text_ext_colour", {5, 6}, {-1, -1, 255, 255, 255, 255, 1}},
        {"draw_text_ext_color", {5, 6}, {-1, -1, 255, 255, 255, 255, 1}},
        {"draw_text_transformed_colour", {5, 6}, {1, 1, 0, 255, 255, 255, 255, 1}},
        {"draw_text_transformed_color", {5, 6}, {1, 1, 0, 255, 255, 255, 255, 1}},
        {"draw_text_ext_transformed_colour", {5, 6}, {-1, -1, 1, 1, 0, 255, 255, 255, 255, 1}},
        {"draw_text_ext_transformed_color", {5, 6}, {-1, -1, 1, 1, 0, 255, 255, 255, 255, 1}},
    };
    for (const Row& r : rows) {
        recorder.quads.clear();
        std::vector<RValue> args;
        for (double d : r.before) args.push_back(Num(d));
        args.push_back(Str("ab"));
        for (double d : r.after) args.push_back(Num(d));
        call.Call(r.name, args);
        // An assert, because the quads are indexed next. The second character starts at 5 + 10 =
        // 15.
        ASSERT_EQ(recorder.Characters(), "ab") << r.name;
        EXPECT_FLOAT_EQ(recorder.quads[0].x[0], 5.0f) << r.name;
        EXPECT_FLOAT_EQ(recorder.quads[0].y[0], 6.0f) << r.name;
        EXPECT_FLOAT_EQ(recorder.quads[1].x[0], 15.0f) << r.name;
    }
    // Missing arguments read as 0, never past the arguments given.
    recorder.quads.clear();
    // Ten of the thirteen arguments are left out. Only the absence of errors is checked, not what
    // is drawn.
    call.Call("draw_text_ext_transformed_colour", {Num(1), Num(2), Str("a")});
    EXPECT_TRUE(BuiltinCaller::errors.empty()) << call.LastError();
}

TEST_F(TextBuiltins, font_and_alignment_setters)
{
    call.Call("draw_set_font", {Num(42)});
    // A number that is no font sets -1 instead of keeping the old font.
    EXPECT_EQ(g_TextState.fontIndex, -1);
    call.Call("draw_set_font", {Num(fixed)});
    EXPECT_EQ(g_TextState.fontIndex, fixed);
    call.Call("draw_set_halign", {Num(2)});
    call.Call("draw_set_valign", {Num(3)});
    EXPECT_EQ(g_TextState.halign, 2);
    // A vertical alignment of 3 is out of range and becomes 0.
    EXPECT_EQ(g_TextState.valign, 0);
}

// A separation near the 32-bit limit times the line count: measured and aligned without
// wrapping round to a negative height or a line placed below the text's position.
TEST_F(TextBuiltins, huge_separations_measure_and_align_without_wrapping)
{
    // Two gaps and one line: 2 * 2000000000 + 15. In signed 32 bits this would wrap to -294967281.
    EXPECT_EQ(call.Real("string_height_ext", {Str("a#b#c"), Num(2000000000), Num(-1)}), 4000000015.0);
    struct Case {
        double valign;
        float firstLineY;
    };
    // Alignment counts the separation once per line, so two lines make 4000000000; valign 1 moves
    // the text up by half of that and valign 2 by all of it.
    const Case cases[] = {{1, -2000000000.0f}, {2, -4000000000.0f}};
    for (const Case& c : cases) {
        recorder.quads.clear();
        call.Call("draw_set_valign", {Num(c.valign)});
        call.Call("draw_text_ext", {Num(0), Num(0), Str("a#b"), Num(2000000000), Num(-1)});
        ASSERT_EQ(recorder.Characters(), "ab");
        EXPECT_FLOAT_EQ(recorder.quads[0].y[0], c.firstLineY) << c.valign;
    }
    EXPECT_TRUE(BuiltinCaller::errors.empty()) << call.LastError();
}

}  // namespace
