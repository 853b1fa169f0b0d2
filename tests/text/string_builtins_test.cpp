/*
 * Calls string built-ins by name through a BuiltinCaller and checks the text or number that comes
 * back, along with the errors the caller has gathered. Expected values are literals, the result of
 * the matching String_ function on the same text, or lines printed by a Python script and compared
 * with the callbuiltin tool's output. Tests that ask repeated questions of one text keep a single
 * counted record alive and hand out counted copies, because a call releases its arguments.
 * Positions are 1-based and count characters, except in the byte built-ins, where they count
 * bytes.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "core/memory.h"
#include "core/string_ops.h"
#include "support/builtin_call.h"
#include "support/python_oracle.h"

namespace {

TEST(StringBuiltins, undefined_texts_read_as_no_text)
{
    BuiltinCaller caller;
    EXPECT_EQ(caller.Real("string_length", {Value_Undefined()}), 0.0);
    EXPECT_EQ(caller.Real("string_byte_length", {Value_Undefined()}), 0.0);
    EXPECT_EQ(caller.Real("string_pos", {Value_Undefined(), Str("abc")}), 0.0);
    EXPECT_EQ(caller.Real("string_count", {Str("a"), Value_Undefined()}), 0.0);
    EXPECT_EQ(caller.Real("ord", {Value_Undefined()}), 0.0);
    // Having no character at the position answers -1 here, while ord above answers 0 for the same
    // missing text.
    EXPECT_EQ(caller.Real("string_ord_at", {Value_Undefined(), Num(1)}), -1.0);
    EXPECT_EQ(caller.Text("string_copy", {Value_Undefined(), Num(1), Num(3)}), "");
    EXPECT_EQ(caller.Text("string_upper", {Value_Undefined()}), "");
    // The first argument is the piece to insert, the second the text that receives it, so an
    // undefined piece leaves "abc" whole.
    EXPECT_EQ(caller.Text("string_insert", {Value_Undefined(), Str("abc"), Num(2)}), "abc");
    EXPECT_EQ(caller.Real("string_byte_at", {Value_Undefined(), Num(1)}), 0.0);
    EXPECT_TRUE(caller.errors.empty()) << caller.LastError();
    // Missing arguments read as undefined too: no read beyond the caller's array.
    EXPECT_EQ(caller.Text("string_copy", {Str("Hello")}), "");
}

// Case conversion maps one character to one character, by the simple mappings: a character
// with no simple upper-case form (the sharp s) stays as it is.
TEST(StringBuiltins, case_conversion_uses_simple_one_to_one_mappings)
{
    BuiltinCaller caller;
    // The literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: "\x9Fe" would be read as the single escape 0x9FE, not as the byte 0x9F and an e.
    const struct { const char* in; const char* upper; const char* lower; } cases[] = {
        {"\xC3\x9F", "\xC3\x9F", "\xC3\x9F"},                           // sharp s
        {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", "stra\xC3\x9F" "e"},
        {"\xE1\xBA\x9E", "\xE1\xBA\x9E", "\xC3\x9F"},                 // capital sharp s
        {"\xE1\xBE\xB3", "\xE1\xBE\xBC", "\xE1\xBE\xB3"},            // alpha with ypogegrammeni
        {"\xC7\x86", "\xC7\x84", "\xC7\x86"},                           // dz with caron
        {"\xC3\xA9" "A", "\xC3\x89" "A", "\xC3\xA9" "a"},
    };
    // Both conversions start from the original text, not from each other's result. They need not
    // undo one another: the capital sharp s lowers to the small one, which then has no way back
    // up.
    for (const auto& c : cases) {
        EXPECT_EQ(caller.Text("string_upper", {Str(c.in)}), c.upper) << c.in;
        EXPECT_EQ(caller.Text("string_lower", {Str(c.in)}), c.lower) << c.in;
    }
}

TEST(StringBuiltins, results_are_strings_and_reals_as_listed)
{
    BuiltinCaller caller;
    EXPECT_EQ(caller.Text("string_copy", {Str("Hello"), Num(2), Num(3)}), "ell");
    EXPECT_EQ(caller.Text("string_char_at", {Str("H\xC3\xA9llo"), Num(2)}), "\xC3\xA9");
    // The four bytes F0 9F 98 80 make one character, so position 1 gives the whole code point.
    EXPECT_EQ(caller.Real("string_ord_at", {Str("\xF0\x9F\x98\x80"), Num(1)}), 0x1F600);
    // Bytes come back signed: 0xC3 is 195, which reads as 195 - 256 = -61.
    EXPECT_EQ(caller.Real("string_byte_at", {Str("\xC3\xA9"), Num(1)}), -61.0);
    // One byte for the a and four for the emoji: two characters here, five bytes on the next line.
    EXPECT_EQ(caller.Real("string_length", {Str("a\xF0\x9F\x98\x80")}), 2.0);
    EXPECT_EQ(caller.Real("string_byte_length", {Str("a\xF0\x9F\x98\x80")}), 5.0);
    EXPECT_EQ(caller.Text("chr", {Num(8364)}), "\xE2\x82\xAC");
    EXPECT_EQ(caller.Text("ansi_char", {Num(65)}), "A");
    EXPECT_EQ(caller.Text("string_repeat", {Str("ab"), Num(3)}), "ababab");
    EXPECT_EQ(caller.Text("string_replace_all", {Str("banana"), Str("a"), Str("b")}), "bbnbnb");
    EXPECT_EQ(caller.Text("string_replace", {Str("banana"), Str("a"), Str("b")}), "bbnana");
    // Matches may overlap: "aa" starts at positions 1, 2 and 3 of "aaaa", hence 3 and not 2.
    EXPECT_EQ(caller.Real("string_count", {Str("aa"), Str("aaaa")}), 3.0);
    EXPECT_EQ(caller.Text("string_lettersdigits", {Str("a-1_B")}), "a1B");
    EXPECT_EQ(caller.Text("string_lower", {Str("\xC3\x89T\xC3\x89")}), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(caller.Text("string_delete", {Str("abcdef"), Num(3), Num(2)}), "abef");
    // The field is as wide as the two numbers added together, 3 + 2 = 5 characters, so "3.14" gets
    // one space in front.
    EXPECT_EQ(caller.Text("string_format", {Num(3.14159), Num(3), Num(2)}), " 3.14");
    // A text argument is not formatted: it passes through with no padding, whatever the width and
    // decimals say.
    EXPECT_EQ(caller.Text("string_format", {Str("as is"), Num(3), Num(2)}), "as is");
    EXPECT_TRUE(caller.errors.empty()) << caller.LastError();
}

TEST(StringBuiltins, set_byte_outside_the_text_reports_and_returns_the_copy)
{
    BuiltinCaller caller;
    EXPECT_EQ(caller.Text("string_set_byte_at", {Str("abc"), Num(2), Num(0x58)}), "aXc");
    EXPECT_TRUE(caller.errors.empty());
    // A write outside the text reports an error but still gives the unchanged text back, unlike
    // the size refusals below, which give an empty text.
    EXPECT_EQ(caller.Text("string_set_byte_at", {Str("abc"), Num(9), Num(0x58)}), "abc");
    EXPECT_EQ(caller.LastError(), "string_set_byte_at : index beyond end of string");
}

TEST(StringBuiltins, repeat_past_the_string_size_limit_is_refused)
{
    BuiltinCaller caller;
    // 2^20 bytes repeated 4096 = 2^12 times would be 2^32 bytes, one more than 32 bits can count.
    std::string big(1 << 20, 'x');
    EXPECT_EQ(caller.Text("string_repeat", {Str(big.c_str()), Num(4096)}), "");
    EXPECT_NE(caller.LastError().find("string_repeat"), std::string::npos);
}

// Gives the process's highest resident size so far, which Linux counts in kilobytes. The mark does
// not fall when memory is freed, so a single reading says little; the difference between two
// readings shows how far the code between them pushed it up.
long PeakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// 64 KiB of "a", each replaced by 64 KiB, would be 4 GiB: refused before it is built, so the
// process's peak memory hardly moves.
TEST(StringBuiltins, replace_all_past_the_string_size_limit_is_refused_before_it_is_built)
{
    BuiltinCaller caller;
    const std::string text(1 << 16, 'a');
    const std::string replacement(1 << 16, 'b');
    // Read after both operands exist, so building them is not charged to the call under test.
    const long peakBefore = PeakResidentKilobytes();
    EXPECT_EQ(caller.Text("string_replace_all", {Str(text.c_str()), Str("a"), Str(replacement.c_str())}), "");
    EXPECT_EQ(caller.LastError(), "string_replace_all : resulting string is too long");
    // The difference is in kilobytes, so the bound is 256 * 1024 KB = 256 MiB. That leaves ample
    // room for ordinary allocations and is still far below the 4 GiB a full result would take.
    EXPECT_LT(PeakResidentKilobytes() - peakBefore, 256L << 10);
}

TEST(StringBuiltins, value_to_string_is_the_string_text)
{
    BuiltinCaller caller;
    RValue v = Num(2.5);
    // The caller owns the returned block and must give it back with MemFree, which has to wait
    // until the last comparison has read it.
    char* text = Value_ToString(v);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "2.50");
    EXPECT_EQ(caller.Text("string", {Num(2.5)}), text);
    MemFree(text);
}

// string() of a real: whole numbers print as 64-bit integers, everything else with two
// decimals. Checked end to end through the callbuiltin tool, Python giving the expected text.
const char* kRealTextOracle = R"PY(
import json
values = [0.0, 3.0, -3.0, 3.14159, -0.5, 0.005, 0.015, 2.675, 1e-9, -1e-9, 2.0**60, -2.0**63,
          2.0**53 + 2, 123456789.125, 1e15 + 0.3, 1e20, 9.2e18, -7.999, 0.1 + 0.2, 1e300, 1.0/3]
for v in values:
    whole = v == int(v) and -2**63 <= int(v) < 2**63
    text = str(int(v)) if whole else '%.2f' % v
    print(json.dumps(['string', v]) + '\t' + text)
)PY";

// An oracle line holds a JSON call, a tab and the expected text, for example ["string", 3.0] and
// then 3. The calls go to a temporary file, one per line, and the tool reads that file in batch
// mode. Output line k is then held against expected text k, so the tool has to print exactly one
// line per call, in order.
TEST(StringBuiltins, string_of_reals_through_callbuiltin)
{
    std::vector<std::string> cases = Python_Run(kRealTextOracle);
    // The script lists 21 values. A Python run that failed or stopped early would otherwise leave
    // little or nothing to compare, and the test would pass on it.
    ASSERT_GT(cases.size(), 15u);
    std::string input;
    std::vector<std::string> expected;
    for (const std::string& c : cases) {
        // The first tab is the separator, since JSON text from Python has no raw tab in it.
        size_t tab = c.find('\t');
        input += c.substr(0, tab) + "\n";
        expected.push_back(c.substr(tab + 1));
    }
    // This must be a writable array: mkstemp replaces the X's in place, and the command below uses
    // the finished name.
    char path[] = "/tmp/realtext_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    std::string command = std::string(ENGINE_BINARY_DIR "/tools/callbuiltin --batch < ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> got;
    // A longer line would arrive in pieces and upset the count. The longest expected one is 1e300
    // with two decimals, 301 + 3 = 304 characters.
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        got.push_back(s);
    }
    // pclose waits for the tool and gives its exit status. A bad status is noted without leaving
    // the test, so the temporary file is still removed.
    EXPECT_EQ(pclose(pipe), 0);
    unlink(path);
    // This has to stop the test on a mismatch, as the loop indexes expected with positions taken
    // from got.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], expected[k]) << cases[k];
}

// string_length and string_char_at answer ASCII texts from the record's kept length; every
// answer must be the general character walk's, on the first call and on later ones.
TEST(StringBuiltins, character_reads_of_a_text_agree_with_the_character_walk_on_every_call)
{
    BuiltinCaller caller;
    const struct { const char* text; double length; } cases[] = {
        {"Hello", 5}, {"H\xC3\xA9llo", 5}, {"", 0}, {"a\xF0\x9F\x98\x80" "b", 3}, {"x", 1}, {"\x7F~", 2},
    };
    for (const auto& c : cases) {
        RValue text = Str(c.text);
        // The caller releases its arguments: each call gets a counted copy of the one record.
        const auto held = [&text] {
            RValue copy = Value_Undefined();
            Value_CopyInto(copy, text);
            return copy;
        };
        // The second pass asks the same record again, so an answer kept from the first pass is
        // tested as well.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(caller.Real("string_length", {held()}), c.length) << c.text;
            // For "Hello" this runs from -1 to 7, covering positions before, inside and past the
            // text.
            for (int32_t position = -1; position <= int32_t(c.length) + 2; ++position)
                EXPECT_EQ(caller.Text("string_char_at", {held(), Num(position)}), String_CharAt(c.text, position))
                    << c.text << " at " << position;
        }
        Value_Release(text);
    }
    EXPECT_TRUE(caller.errors.empty()) << caller.LastError();
}

// string_copy, string_ord_at and string_byte_at index ASCII texts directly; every position and
// count, in range or not, must give what the general walk over the text gives. A text with a
// NUL inside ends at the NUL for both.
TEST(StringBuiltins, ranges_and_codes_of_a_text_agree_with_the_character_walk_on_every_call)
{
    BuiltinCaller caller;
    // The length is passed for the texts with a NUL inside, because building a std::string from
    // the bare literal would stop at that NUL.
    const std::string cases[] = {"Hello", "H\xC3\xA9llo", "", "a\xF0\x9F\x98\x80" "b", "x", "\x7F~",
                                 std::string("ab\0cd", 5), std::string("\0z", 2)};
    for (const std::string& c : cases) {
        RValue text = Value_Undefined();
        // The full byte count goes in, so for "ab\0cd" the call is handed all five bytes, while
        // the reference walk below sees just "ab".
        Value_SetStringN(text, c.data(), c.size());
        const auto held = [&text] {
            RValue copy = Value_Undefined();
            Value_CopyInto(copy, text);
            return copy;
        };
        const char* walked = c.c_str();
        // The limit is taken from bytes, not characters, so a multi-byte text is probed well past
        // its end: six bytes and three characters give positions up to 8.
        const int32_t last = int32_t(c.size()) + 2;
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t position = -1; position <= last; ++position) {
                EXPECT_EQ(caller.Real("string_ord_at", {held(), Num(position)}), String_OrdAt(walked, position))
                    << c << " at " << position;
                EXPECT_EQ(caller.Real("string_byte_at", {held(), Num(position)}), String_ByteAt(walked, position))
                    << c << " at " << position;
                for (int32_t count = -1; count <= last; ++count)
                    EXPECT_EQ(caller.Text("string_copy", {held(), Num(position), Num(count)}),
                              String_Copy(walked, position, count))
                        << c << " at " << position << " count " << count;
            }
            // Position plus count does not fit in 32 bits here, so an end worked out by plain
            // 32-bit addition would wrap round.
            EXPECT_EQ(caller.Text("string_copy", {held(), Num(INT32_MAX), Num(INT32_MAX)}), "") << c;
            // The lowest position reads as 1. Subtracting 1 from it in 32 bits would overflow
            // before any clamping could help.
            EXPECT_EQ(caller.Text("string_copy", {held(), Num(INT32_MIN), Num(INT32_MAX)}), std::string(walked)) << c;
        }
        Value_Release(text);
    }
    EXPECT_TRUE(caller.errors.empty()) << caller.LastError();
}

} // namespace
