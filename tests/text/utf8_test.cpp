/*
 * Checks UTF-8 decoding, encoding, counting, comparing and searching, then the in-place hash
 * conversion and two helpers that return allocated text. Decoding and encoding take the address of
 * a cursor and move it past the bytes they handled, so the tests measure those bytes as the
 * cursor's distance from its start. A malformed sequence gives the replacement code point and
 * moves the cursor by a single byte, and character counts follow the same steps.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "core/memory.h"
#include "core/utf8.h"

namespace {

struct DecodeCase {
    const char* bytes;
    uint32_t codepoint;
    // Bytes the cursor moves: the full sequence when it is valid, 1 when it is malformed and 0 at
    // the terminator.
    int advance;
};

TEST(Utf8, decode_reads_each_sequence_length_and_stops_at_the_terminator)
{
    const DecodeCase cases[] = {
        {"A", 65, 1},
        {"\xC3\xA9", 233, 2},
        {"\xE2\x82\xAC", 8364, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},      // four bytes are one whole code point
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\x80z", UTF8_REPLACEMENT, 1},         // stray continuation byte
        {"\xC3", UTF8_REPLACEMENT, 1},          // truncated at the terminator
        {"\xE2\x82", UTF8_REPLACEMENT, 1},
        {"\xF0\x9F\x98", UTF8_REPLACEMENT, 1},
        {"\xE2" "A", UTF8_REPLACEMENT, 1},     // continuation missing
        {"\xC0\xAF", UTF8_REPLACEMENT, 1},      // overlong "/"
        {"\xE0\x80\xAF", UTF8_REPLACEMENT, 1},  // overlong "/"
        {"\xED\xA0\x80", UTF8_REPLACEMENT, 1},  // surrogate
        {"\xF4\x90\x80\x80", UTF8_REPLACEMENT, 1},  // above U+10FFFF
        {"\xFF", UTF8_REPLACEMENT, 1},
        {"", 0, 0},
    };
    for (const DecodeCase& c : cases) {
        const char* cursor = c.bytes;
        EXPECT_EQ(UTF8_Decode(&cursor), c.codepoint) << c.bytes;
        EXPECT_EQ(cursor - c.bytes, c.advance) << c.bytes;
        // The size query has to agree with the step the decoder really took, for malformed bytes
        // as well.
        EXPECT_EQ(UTF8_CharBytes(c.bytes), c.advance);
    }
}

TEST(Utf8, decode_never_reads_past_the_end_of_a_truncated_text)
{
    // The truncated lead byte sits right before the end of an exactly sized heap block, so
    // a read past the terminator would be caught by the sanitiser or read garbage.
    for (const char* lead : {"\xC3", "\xE2\x82", "\xF0\x9F\x98"}) {
        size_t n = strlen(lead) + 1;
        char* block = static_cast<char*>(malloc(n));
        memcpy(block, lead, n);
        // n counts the terminator, so n - 1 bytes are expected as n - 1 characters: F0 9F 98
        // without its last byte counts as three, not one.
        EXPECT_EQ(UTF8_Length(block), static_cast<int64_t>(n - 1));
        const char* cursor = block;
        int steps = 0;
        // The step limit ends the loop if the decoder ever fails to move.
        while (*cursor && steps < 10) { UTF8_Decode(&cursor); ++steps; }
        EXPECT_EQ(cursor, block + n - 1);
        free(block);
    }
}

TEST(Utf8, encode_uses_the_shortest_form_and_round_trips)
{
    // The pairs sit on both sides of the points where the length grows: 127 and 128, 2047 and
    // 2048, 65535 and 0x10000. 0x110000 is beyond the last code point and takes three bytes, as
    // the replacement character does.
    const struct { uint32_t cp; int bytes; } cases[] = {
        {0, 1}, {127, 1}, {128, 2}, {2047, 2}, {2048, 3}, {65535, 3},
        {0x10000, 4}, {0x10FFFF, 4}, {0x110000, 3},
    };
    for (const auto& c : cases) {
        // Zero filling leaves a terminator behind the encoded bytes for the decoding below.
        char buffer[8] = {};
        char* cursor = buffer;
        UTF8_Encode(&cursor, c.cp);
        EXPECT_EQ(cursor - buffer, c.bytes) << c.cp;
        EXPECT_EQ(UTF8_EncodedBytes(c.cp), c.bytes) << c.cp;
        // Code 0 is left out because it decodes as the end of the text without moving, and codes
        // above the maximum do not come back as themselves.
        if (c.cp > 0 && c.cp <= UTF8_MAX_CODEPOINT) {
            const char* read = buffer;
            EXPECT_EQ(UTF8_Decode(&read), c.cp);
        }
    }
}

TEST(Utf8, length_counts_characters)
{
    EXPECT_EQ(UTF8_Length("a\xC3\xA9\xE2\x82\xAC"), 3);
    EXPECT_EQ(UTF8_Length("\xF0\x9F\x98\x80x"), 2);
    EXPECT_EQ(UTF8_Length(""), 0);
    EXPECT_EQ(UTF8_Length(nullptr), 0);
    EXPECT_EQ(UTF8_Length("\x80\x80"), 2);
}

TEST(Utf8, comparisons_fold_ascii_only_and_count_characters)
{
    EXPECT_EQ(UTF8_CompareNoCase("Hello", "hELLO"), 0);
    EXPECT_GT(UTF8_CompareNoCase("abc", "ab"), 0);
    EXPECT_LT(UTF8_CompareNoCase("ab", "abc"), 0);
    // Folding just ASCII keeps these two apart although they differ only in case.
    EXPECT_NE(UTF8_CompareNoCase("\xC3\x89", "\xC3\xA9"), 0);   // É and é do not fold
    EXPECT_EQ(UTF8_CompareN("abcdef", "abcxyz", 3), 0);
    EXPECT_NE(UTF8_CompareN("abcdef", "abcxyz", 4), 0);
    EXPECT_EQ(UTF8_CompareN("x", "y", 0), 0);
    // A negative count still compares the first character: x and y differ here, while "xa" and
    // "xb" on the next line count as equal.
    EXPECT_NE(UTF8_CompareN("x", "y", -1), 0);
    EXPECT_EQ(UTF8_CompareN("xa", "xb", -1), 0);
    // Both texts end before the limit is reached, which makes them equal. With "ab" and "abc" the
    // end of one meets the c of the other, so they differ.
    EXPECT_EQ(UTF8_CompareN("ab", "ab", 10), 0);
    EXPECT_NE(UTF8_CompareN("ab", "abc", 3), 0);
}

TEST(Utf8, find_returns_the_first_match)
{
    const char* text = "xxab";
    EXPECT_EQ(UTF8_Find(text, "ab"), text + 2);
    EXPECT_EQ(UTF8_Find("", "ab"), nullptr);
    EXPECT_EQ(UTF8_Find(text, ""), text);
    EXPECT_EQ(UTF8_Find(text, "abc"), nullptr);
    const char* wide = "\xC3\xA9\xF0\x9F\x98\x80z";
    // The result points into the searched text, at byte offset 2, although the match is the second
    // character.
    EXPECT_EQ(UTF8_Find(wide, "\xF0\x9F\x98\x80"), wide + 2);
}

TEST(Utf8, hash_becomes_a_line_break_unless_escaped)
{
    // The count is the number of characters after the conversion: a\#b goes in as four and comes
    // out as three. With two backslashes before a hash, the first stays and the second is used up
    // as the escape.
    const struct { const char* in; const char* out; int count; } cases[] = {
        {"#", "\r", 1},
        {"\\#", "#", 1},
        {"a#b", "a\rb", 3},
        {"a\\#b", "a#b", 3},
        {"\\\\#", "\\#", 2},
        {"\xC3\xA9#", "\xC3\xA9\r", 2},
        {"\x80#", "\x80\r", 2},   // a bad byte stays one byte: the text never grows
        {"\xEF\xBF\xBD#", "\xEF\xBF\xBD\r", 2},   // a real replacement character stays whole
        {"a\xEF\xBF\xBD\xBD", "a\xEF\xBF\xBD\xBD", 3},
        {"\xE2\x82#", "\xE2\x82\r", 3},   // a cut-short sequence stays as its bytes
        {"", "", 0},
    };
    for (const auto& c : cases) {
        std::string buffer(c.in);
        EXPECT_EQ(Common_HashToLineBreak(buffer.data()), c.count) << c.in;
        EXPECT_STREQ(buffer.c_str(), c.out) << c.in;
    }
    EXPECT_EQ(Common_HashToLineBreak(nullptr), 0);
}

TEST(Utf8, utf16_to_byte_keeps_low_bytes_and_env_lookup_copies)
{
    // 0x1E9 does not fit in a byte and keeps its low part, E9. The zero unit ends the text.
    const uint16_t wide[] = {0x41, 0x1E9, 0x7A, 0};
    char* narrow = Common_UTF16ToByte(wide);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "A\xE9z");
    MemFree(narrow);

    setenv("MORVANE_TEXT_TEST", "\xC3\xA9t\xC3\xA9", 1);
    // The value is a separate block that the caller frees with MemFree. A variable that is not set
    // gives null, as checked below after the unsetenv.
    char* value = Env_GetVariable("MORVANE_TEXT_TEST");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "\xC3\xA9t\xC3\xA9");
    MemFree(value);
    unsetenv("MORVANE_TEXT_TEST");
    EXPECT_EQ(Env_GetVariable("MORVANE_TEXT_TEST"), nullptr);
    EXPECT_FALSE(Common_IsBigEndian());
}

} // namespace
