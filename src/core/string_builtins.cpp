// The text built-ins: read the arguments, call the text operations, store the result.
#include <algorithm>
#include <cstring>
#include <string>
#include "core/args.h"
#include "core/maths_builtins.h"
#include "core/memory.h"
#include "core/string_ops.h"
#include "core/utf8.h"
#include "core/value_convert.h"
#include "script/errors.h"

char* Value_ToString(const RValue& v) { return Value_ToTextAlloc(v); }

namespace {

void ReportTooLong()
{
    // Names the built-in being run, or "string" when none is set. The callers go on to store a
    // result after the report.
    const char* name = g_CurrentBuiltin ? g_CurrentBuiltin->name : "string";
    std::string message = std::string(name) + " : resulting string is too long";
    Error_Report(message.c_str(), false);
}

// The common way out for operations that build a std::string. The limit is in bytes, not
// characters: a text of exactly STRING_MAX_BYTES is kept, a longer one is reported and replaced by
// an empty text.
void SetText(RValue& result, const std::string& text)
{
    if (static_cast<int64_t>(text.size()) > STRING_MAX_BYTES) {
        ReportTooLong();
        Value_SetString(result, "");
        return;
    }
    Value_SetString(result, text.c_str());
}

// strlen needs a real pointer, so null counts as length 0. Bytes are counted: a two-byte UTF-8
// character adds 2.
inline int64_t ByteLength(const char* text) { return text ? static_cast<int64_t>(strlen(text)) : 0; }

} // namespace


namespace {

// The shapes most text built-ins share. Arguments are read one statement at a time, left to
// right, so that with several bad arguments the first one is the one reported.

void TextOfText(RValue& result, int argc, RValue* args, std::string (*op)(const char*))
{
    SetText(result, op(Arg_GetString(args, 0)));
}

void TextOfCode(RValue& result, int argc, RValue* args, std::string (*op)(int32_t))
{
    SetText(result, op(Arg_GetInt32(args, 0)));
}

void NumberOfText(RValue& result, int argc, RValue* args, int64_t (*op)(const char*))
{
    // The count becomes a double, which is exact up to 2^53.
    Value_SetReal(result, static_cast<double>(op(Arg_GetString(args, 0))));
}

// (pattern, text) in that order, as string_pos and string_count take them.
void NumberOfPatternInText(RValue& result, int argc, RValue* args, int64_t (*op)(const char*, const char*))
{
    // Reading both arguments inside the call to op would leave their order to the compiler.
    const char* pattern = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    Value_SetReal(result, static_cast<double>(op(pattern, text)));
}

// (text, position, count): string_copy and string_delete.
void TextOfRange(RValue& result, int argc, RValue* args, std::string (*op)(const char*, int32_t, int32_t))
{
    const char* text = Arg_GetString(args, 0);
    int32_t position = Arg_GetInt32(args, 1);
    int32_t count = Arg_GetInt32(args, 2);
    SetText(result, op(text, position, count));
}

// Serves both replace built-ins, which differ only in the all flag. When String_Replace returns
// false the length error is reported, and out still goes through SetText, so the result is set
// either way.
void ReplaceIn(RValue& result, int argc, RValue* args, bool all)
{
    const char* text = Arg_GetString(args, 0);
    const char* pattern = Arg_GetString(args, 1);
    const char* replacement = Arg_GetString(args, 2);
    std::string out;
    if (!String_Replace(text, pattern, replacement, all, &out)) ReportTooLong();
    SetText(result, out);
}

} // namespace

void F_String(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    TextBuilder text;
    text.AppendValue(args[0]);
    // The builder flags an overlong text instead of returning an error. Whatever it has gathered
    // is dropped for an empty text, the same outcome SetText gives.
    if (text.tooLong) {
        ReportTooLong();
        Value_SetString(result, "");
        return;
    }
    Value_SetString(result, text.CStr());
}

void F_StringFormat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A text passes through unchanged, and since the width and decimals are not read then, bad
    // values in them go unreported.
    if (Value_Kind(args[0]) == VALUE_STRING) {
        Value_Assign(result, args[0]);
        return;
    }
    double value = Arg_GetReal(args, 0);
    int32_t total = Arg_GetInt32(args, 1);
    int32_t decimals = Arg_GetInt32(args, 2);
    SetText(result, String_Format(value, total, decimals));
}

void F_Chr(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    TextOfCode(result, argc, args, String_Chr);
}

void F_AnsiChar(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    TextOfCode(result, argc, args, String_AnsiChar);
}

void F_Ord(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NumberOfText(result, argc, args, String_Ord);
}

// A text of ASCII characters only, whose record knows it: characters are bytes. -1 otherwise.
int32_t AsciiLengthOf(const RValue& v)
{
    // Masking compares the type bits of the kind alone. Anything that is not a text gives -1,
    // which sends the caller to its general path, where the argument readers deal with it.
    if ((v.kind & KIND_MASK) != VALUE_STRING || !v.str || !v.str->text) return -1;
    const int32_t n = String_AsciiLength(v.str);
    return n >= 0 ? n : -1;
}

// The byte index of a 1-based character position in an ASCII text; positions below 1 read as
// the first.
int64_t AsciiIndexOf(int32_t position) { return position < 1 ? 0 : int64_t(position) - 1; }

void F_StringLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Counting characters scans the text: an ASCII text's count is kept with its record.
    if (const int32_t n = AsciiLengthOf(args[0]); n >= 0) {
        Value_SetReal(result, n);
        return;
    }
    NumberOfText(result, argc, args, UTF8_Length);
}

// Counts bytes, so it differs from F_StringLength as soon as the text holds a character beyond
// ASCII.
void F_StringByteLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NumberOfText(result, argc, args, ByteLength);
}

void F_StringPos(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NumberOfPatternInText(result, argc, args, String_Pos);
}

void F_StringCopy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // All three arguments are read before the ASCII shortcut, so both paths convert them, and
    // report bad ones, in the same order.
    const char* text = Arg_GetString(args, 0);
    const int32_t position = Arg_GetInt32(args, 1);
    const int32_t count = Arg_GetInt32(args, 2);
    // An ASCII text's range is found without walking its characters from the start, so that
    // copying a text apart piece by piece stays linear in its length.
    if (const int32_t n = AsciiLengthOf(args[0]); n >= 0) {
        // For "hello" with position 4 and count 10, the index is 3 and the length min(10, 5 - 3) =
        // 2, giving "lo". Position 9 is limited to index 5, which leaves length 0. A position
        // below 1 starts at the first character without shortening the count.
        const int64_t at = std::min<int64_t>(AsciiIndexOf(position), n);
        const int64_t length = count <= 0 ? 0 : std::min<int64_t>(count, n - at);
        // No length limit is checked here, because a piece cannot be longer than the text it comes
        // from.
        Value_SetStringN(result, text + at, size_t(length));
        return;
    }
    SetText(result, String_Copy(text, position, count));
}

void F_StringCharAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    const int32_t position = Arg_GetInt32(args, 1);
    if (const int32_t n = AsciiLengthOf(args[0]); n >= 0) {
        const int64_t at = AsciiIndexOf(position);
        // In "abc", position 3 gives "c" and position 4 an empty text; position 0 reads as the
        // first character. Past the end, the start of the text is passed with length 0, so no
        // pointer beyond the text is formed.
        Value_SetStringN(result, at < n ? text + at : text, at < n ? 1 : 0);
        return;
    }
    SetText(result, String_CharAt(text, position));
}

void F_StringOrdAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    const int32_t position = Arg_GetInt32(args, 1);
    if (const int32_t n = AsciiLengthOf(args[0]); n >= 0) {
        const int64_t at = AsciiIndexOf(position);
        // A position past the end gives -1, so an empty text gives -1 for every position. In "A",
        // position 1 gives 65 and position 2 gives -1.
        Value_SetReal(result, at < n ? static_cast<unsigned char>(text[at]) : -1.0);
        return;
    }
    Value_SetReal(result, static_cast<double>(String_OrdAt(text, position)));
}

void F_StringByteAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    const int32_t position = Arg_GetInt32(args, 1);
    // The byte count of an ASCII text is kept with its record; any other text is measured.
    if (const int32_t n = AsciiLengthOf(args[0]); n > 0) {
        // Positions are limited at both ends rather than rejected: in "abc", position 9 reads the
        // last byte, 99. Subtracting in 64 bits keeps the smallest int32 position from
        // overflowing.
        const int64_t at = std::clamp<int64_t>(int64_t(position) - 1, 0, n - 1);
        Value_SetReal(result, static_cast<int8_t>(text[at]));
        return;
    }
    Value_SetReal(result, static_cast<double>(String_ByteAt(text, position)));
}

void F_StringSetByteAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    int32_t position = Arg_GetInt32(args, 1);
    int32_t byte = Arg_GetInt32(args, 2);
    std::string out;
    // Only the error report depends on this test; out is stored in both cases. The new text is
    // built in out, and the argument's own text is not modified.
    if (!String_SetByteAt(text, position, byte, &out))
        Error_Report("string_set_byte_at : index beyond end of string", false);
    SetText(result, out);
}

// Takes the same (text, position, count) arguments as F_StringCopy but has no ASCII shortcut, so
// every text goes through String_Delete.
void F_StringDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    TextOfRange(result, argc, args, String_Delete);
}

void F_StringInsert(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* pattern = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    // The position is read last, after both texts, so the first bad argument is still the one
    // reported.
    SetText(result, String_Insert(pattern, text, Arg_GetInt32(args, 2)));
}

void F_StringLower(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    TextOfText(result, argc, args, String_Lower);
}

void F_StringUpper(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    TextOfText(result, argc, args, String_Upper);
}

void F_StringRepeat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    std::string out;
    // The report names string_repeat directly instead of going through ReportTooLong. Clearing out
    // afterwards makes the result an empty text, whatever the operation had built so far.
    if (!String_Repeat(text, Arg_GetInt32(args, 1), &out)) {
        Error_Report("string_repeat : resulting string is too long", false);
        out.clear();
    }
    SetText(result, out);
}

// This filter and the two after it differ only in the operation handed to TextOfText, so reading
// the argument and checking the length stay the same for all three.
void F_StringLetters(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    TextOfText(result, argc, args, String_Letters);
}

void F_StringDigits(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    TextOfText(result, argc, args, String_Digits);
}

void F_StringLettersDigits(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    TextOfText(result, argc, args, String_LettersDigits);
}

void F_StringReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ReplaceIn(result, argc, args, false);
}

void F_StringReplaceAll(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ReplaceIn(result, argc, args, true);
}

// The pattern is argument 0 and the text argument 1, the reverse of the replace built-ins, which
// take the text first.
void F_StringCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NumberOfPatternInText(result, argc, args, String_Count);
}
