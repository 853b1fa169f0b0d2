// The text built-ins: font and alignment choice, string_width / string_height, the draw_text
// family. Arguments are read as the graphics built-ins read them; the count is not checked, and
// missing arguments read as 0.
#include <cstring>
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "graphics/text.h"

namespace {

// The given arguments, then real 0 up to 13: every text built-in reads at most 13.
struct TextArgs {
    // Thirteen slots because draw_text_ext_transformed_colour reads up to index 12; a built-in
    // that reads a later index needs this array and the loop bound raised together.
    RValue values[13];
    explicit TextArgs(int argc, RValue* args)
    {
        // Arguments past the thirteenth are dropped, and a short call is padded: draw_text with
        // two arguments gets real 0 as its text.
        for (int k = 0; k < 13; ++k) values[k] = k < argc ? args[k] : Value_Real(0.0);
    }
    int Int(int k) { return Arg_GetInt32(values, k); }
    float Float(int k) { return Arg_GetFloat(values, k); }
    // Read as signed and cast, which keeps the bit pattern: -1 becomes 0xFFFFFFFF.
    uint32_t Colour(int k) { return uint32_t(Arg_GetInt32(values, k)); }
};

// The text form of any value, for the duration of one draw.
struct DrawnText {
    char* text = nullptr;
    // Value_ToText gets the addresses of the buffer pointer and its capacity, so it can swap in a
    // larger buffer. Read text only after construction; the destructor frees whichever buffer it
    // points to by then.
    explicit DrawnText(const RValue& v)
    {
        char* write = nullptr;
        int64_t capacity = 1024;
        text = static_cast<char*>(MEM_ALLOC_NOCLEAR(size_t(capacity)));
        // The allocation is not cleared, so the terminator makes it a valid empty string before
        // anything is appended.
        text[0] = 0;
        write = text;
        Value_ToText(&write, &text, &capacity, v);
    }
    ~DrawnText() { MemFree(text); }
    // A copy would hold the same pointer and free it a second time.
    DrawnText(const DrawnText&) = delete;
    DrawnText& operator=(const DrawnText&) = delete;
};

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

BUILTIN(F_DrawSetFont) { Text_SetFont(TextArgs(argc, args).Int(0)); }
// Text_SetHAlign turns a value outside 0 to 2 into 0, so 3 aligns left.
BUILTIN(F_DrawSetHAlign) { Text_SetHAlign(TextArgs(argc, args).Int(0)); }
BUILTIN(F_DrawSetVAlign) { Text_SetVAlign(TextArgs(argc, args).Int(0)); }

BUILTIN(F_StringWidth)
{
    TextArgs a(argc, args);
    // The wrap width of -1 becomes kTextNoWrap in the splitter, so only line breaks in the text
    // end a line. The string comes from Arg_GetString, not from the DrawnText conversion the draws
    // use.
    Value_SetReal(result, Text_Width(Arg_GetString(a.values, 0), -1, -1));
}

BUILTIN(F_StringHeight)
{
    TextArgs a(argc, args);
    // A negative separation stands for the font's line height: three lines of height 20 measure 20
    // + 20 * 2 = 60.
    Value_SetReal(result, Text_Height(Arg_GetString(a.values, 0), -1, -1));
}

BUILTIN(F_StringWidthExt)
{
    TextArgs a(argc, args);
    // Text_Width does not use the separation; argument 1 is passed on only to keep the argument
    // order of string_height_ext.
    Value_SetReal(result, Text_Width(Arg_GetString(a.values, 0), a.Int(1), a.Int(2)));
}

BUILTIN(F_StringHeightExt)
{
    TextArgs a(argc, args);
    // The separation counts between lines only: three lines of height 20 with separation 30
    // measure 20 + 30 * 2 = 80.
    Value_SetReal(result, Text_Height(Arg_GetString(a.values, 0), a.Int(1), a.Int(2)));
}

BUILTIN(F_DrawText)
{
    TextArgs a(argc, args);
    // The buffer lives until the function returns, after the draw. The line cache keeps its own
    // copy of the text, so nothing points into the buffer once it is freed.
    DrawnText t(a.values[2]);
    Text_Draw(a.Float(0), a.Float(1), t.text, -1, -1);
}

BUILTIN(F_DrawTextExt)
{
    TextArgs a(argc, args);
    DrawnText t(a.values[2]);
    Text_Draw(a.Float(0), a.Float(1), t.text, a.Int(3), a.Int(4));
}

BUILTIN(F_DrawTextTransformed)
{
    TextArgs a(argc, args);
    DrawnText t(a.values[2]);
    // Without separation and wrap width the scales move up to arguments 3 and 4; the angle in
    // argument 5 is in degrees.
    Text_DrawTransformed(a.Float(0), a.Float(1), t.text, -1, -1, a.Float(3), a.Float(4), a.Float(5));
}

BUILTIN(F_DrawTextExtTransformed)
{
    TextArgs a(argc, args);
    DrawnText t(a.values[2]);
    Text_DrawTransformed(a.Float(0), a.Float(1), t.text, a.Int(3), a.Int(4), a.Float(5), a.Float(6), a.Float(7));
}

BUILTIN(F_DrawTextColour)
{
    TextArgs a(argc, args);
    DrawnText t(a.values[2]);
    // The four colours and the alpha replace the current draw colour and alpha, which this path
    // does not read.
    Text_DrawColour(a.Float(0), a.Float(1), t.text, -1, -1, a.Colour(3), a.Colour(4), a.Colour(5), a.Colour(6),
                    a.Float(7));
}

BUILTIN(F_DrawTextExtColour)
{
    TextArgs a(argc, args);
    DrawnText t(a.values[2]);
    Text_DrawColour(a.Float(0), a.Float(1), t.text, a.Int(3), a.Int(4), a.Colour(5), a.Colour(6), a.Colour(7),
                    a.Colour(8), a.Float(9));
}

BUILTIN(F_DrawTextTransformedColour)
{
    TextArgs a(argc, args);
    DrawnText t(a.values[2]);
    Text_DrawTransformedColour(a.Float(0), a.Float(1), t.text, -1, -1, a.Float(3), a.Float(4), a.Float(5),
                               a.Colour(6), a.Colour(7), a.Colour(8), a.Colour(9), a.Float(10));
}

BUILTIN(F_DrawTextExtTransformedColour)
{
    TextArgs a(argc, args);
    DrawnText t(a.values[2]);
    Text_DrawTransformedColour(a.Float(0), a.Float(1), t.text, a.Int(3), a.Int(4), a.Float(5), a.Float(6),
                               a.Float(7), a.Colour(8), a.Colour(9), a.Colour(10), a.Colour(11), a.Float(12));
}

// The number in each row is one more than the highest argument index its function reads, so change
// both together. The colour and color spellings share one function.
const BuiltinRow kTextRows[] = {
    {"draw_set_font", F_DrawSetFont, 1, false},
    {"draw_set_halign", F_DrawSetHAlign, 1, false},
    {"draw_set_valign", F_DrawSetVAlign, 1, false},
    {"string_width", F_StringWidth, 1, false},
    {"string_height", F_StringHeight, 1, false},
    {"string_width_ext", F_StringWidthExt, 3, false},
    {"string_height_ext", F_StringHeightExt, 3, false},
    {"draw_text", F_DrawText, 3, false},
    {"draw_text_ext", F_DrawTextExt, 5, false},
    {"draw_text_transformed", F_DrawTextTransformed, 6, false},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8, false},
    {"draw_text_colour", F_DrawTextColour, 8, false},
    {"draw_text_color", F_DrawTextColour, 8, false},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10, false},
    {"draw_text_ext_color", F_DrawTextExtColour, 10, false},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11, false},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11, false},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13, false},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13, false},
};

}  // namespace

// The table is private to this source file, so its names reach the function registry only through
// this call.
void Text_RegisterBuiltins() { Function_AddTable(kTextRows); }
