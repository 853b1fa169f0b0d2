/*
 * Checks the String_ functions against tables of fixed cases, then the matching built-ins against
 * answers computed by Python, and last the functions against each other on random bytes. The
 * Python script prints an operation name, its operands and the expected answers on one line, with
 * texts in hex. The test splits that line, decodes the fields and calls the built-in of that
 * operation through a BuiltinCaller. The random-byte test has no outside reference, so it relies
 * on relations that must hold between results, such as two neighbouring copies joining up to the
 * whole text.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include "core/string_ops.h"
#include "core/utf8.h"
#include "support/builtin_call.h"
#include "support/python_oracle.h"

namespace {

// (text, position, count) -> text, as string_copy and string_delete take them.
struct RangeCase {
    const char* text;
    int32_t position;
    int32_t count;
    const char* expected;
};

// (text, position) -> what the operation at that position gives.
template <typename Result>
struct AtCase {
    const char* text;
    int32_t position;
    Result expected;
};

TEST(StringOps, positions_clamp_as_scripts_expect)
{
    // A position below 1 is moved to 1 without shortening the count: position 0 with count 2 gives
    // "He", not "H". A count that runs past the end is cut there, and a start past the end gives
    // an empty text.
    const RangeCase copies[] = {
        {"Hello", 2, 3, "ell"},
        {"Hello", 0, 2, "He"},
        {"Hello", 1, 2, "He"},
        {"Hello", 4, 10, "lo"},
        {"Hello", 9, 1, ""},
        {nullptr, 1, 1, ""},
        {"Hello", INT32_MIN, INT32_MAX, "Hello"},
    };
    for (const RangeCase& c : copies)
        EXPECT_EQ(String_Copy(c.text, c.position, c.count), c.expected) << c.position << "," << c.count;

    const AtCase<const char*> chars[] = {{"Hello", 0, "H"}, {"Hello", 5, "o"}, {"Hello", 6, ""}};
    for (const auto& c : chars) EXPECT_EQ(String_CharAt(c.text, c.position), c.expected) << c.position;

    // Position 6 of a five-character text has no character, and neither has a null text, so both
    // give -1. C3 A9 is one character, 0xE9 = 233.
    const AtCase<int64_t> codes[] = {{"Hello", 6, -1}, {"\xC3\xA9", 1, 233}, {nullptr, 1, -1}};
    for (const auto& c : codes) EXPECT_EQ(String_OrdAt(c.text, c.position), c.expected) << c.position;

    // Byte reads clamp at both ends, unlike character reads: position 10 of "abc" gives the last
    // byte, 99, and -5 gives the first, 97. With no bytes to clamp to, the answer is 0.
    const AtCase<int32_t> bytes[] = {
        {"\xC3\xA9", 1, -61}, {"abc", 10, 99}, {"abc", -5, 97}, {"", 1, 0}, {nullptr, 1, 0},
    };
    for (const auto& c : bytes) EXPECT_EQ(String_ByteAt(c.text, c.position), c.expected) << c.position;
}

TEST(StringOps, delete_insert_and_set_byte)
{
    // Deleting does not clamp its position as copying does: 0, 7 and INT32_MIN lie outside
    // "abcdef", so nothing is removed. A count past the end removes everything from the position
    // on, leaving "ab" for position 3.
    const RangeCase deletes[] = {
        {"abcdef", 3, 2, "abef"},
        {"abcdef", 3, 0, "abcdef"},
        {"abcdef", 0, 2, "abcdef"},
        {"abcdef", 7, 2, "abcdef"},
        {"abcdef", 3, 100, "ab"},
        {"abcdef", INT32_MIN, 1, "abcdef"},
    };
    for (const RangeCase& c : deletes)
        EXPECT_EQ(String_Delete(c.text, c.position, c.count), c.expected) << c.position << "," << c.count;

    // The pattern is the piece put in and the text receives it, in the order the function takes
    // them.
    struct InsertCase {
        const char* pattern;
        const char* text;
        int32_t position;
        const char* expected;
    };
    // The position is clamped to between 1 and length + 1: 0 and 1 both put the piece in front,
    // while 4 and 99 both append it to the three-character "abc". A null operand counts as empty.
    const InsertCase inserts[] = {
        {"XY", "abc", 0, "XYabc"},
        {"XY", "abc", 1, "XYabc"},
        {"XY", "abc", 4, "abcXY"},
        {"XY", "abc", 99, "abcXY"},
        {nullptr, "abc", 2, "abc"},
        {"XY", nullptr, 2, "XY"},
    };
    for (const InsertCase& c : inserts)
        EXPECT_EQ(String_Insert(c.pattern, c.text, c.position), c.expected) << c.position;

    std::string out;
    // The low byte alone is stored: 0x158 becomes 0x58, which is X.
    EXPECT_TRUE(String_SetByteAt("abc", 2, 0x158, &out));
    EXPECT_EQ(out, "aXc");
    // A zero byte ends the text where it is written, so the c after it is gone too.
    EXPECT_TRUE(String_SetByteAt("abc", 2, 0, &out));
    EXPECT_EQ(out, "a");
    // Position 4 is one past the last byte. The call answers false but still writes the unchanged
    // text to out, which held "a" until now.
    EXPECT_FALSE(String_SetByteAt("abc", 4, 65, &out));
    EXPECT_EQ(out, "abc");
    EXPECT_FALSE(String_SetByteAt("abc", 0, 65, &out));
    EXPECT_EQ(out, "abc");
}

TEST(StringOps, replace_count_repeat_and_filters)
{
    struct ReplaceCase {
        const char* text;
        const char* pattern;
        const char* replacement;
        // When false, the first match alone is replaced.
        bool all;
        const char* expected;
    };
    // The scan goes on behind a replaced match and does not look at the replacement again: "aaaa"
    // has matches at 1 and 3, each becoming "a", and the resulting "aa" is not replaced once more.
    // An empty or null pattern matches nothing, and a null replacement removes the match.
    const ReplaceCase replaces[] = {
        {"banana", "a", "b", false, "bbnana"},
        {"banana", "a", "b", true, "bbnbnb"},
        {"aaaa", "aa", "a", true, "aa"},
        {"abc", "", "x", true, "abc"},
        {"abc", nullptr, "x", true, "abc"},
        {"abc", "b", nullptr, true, "ac"},
        // Replacing the whole text by nothing gives nothing, not the text back.
        {"aa", "aa", "", true, ""},
        {"abab", "ab", "", true, ""},
    };
    for (const ReplaceCase& c : replaces) {
        std::string replaced;
        // The call answers true even when the pattern is empty and nothing was replaced, so true
        // does not mean that the text changed.
        EXPECT_TRUE(String_Replace(c.text, c.pattern, c.replacement, c.all, &replaced));
        EXPECT_EQ(replaced, c.expected) << c.text << " " << c.all;
    }

    // (pattern, text) -> how many, and where the first one starts.
    struct SearchCase {
        // Both searches take the pattern first and the text second, which lets them share one
        // table and one loop.
        int64_t (*op)(const char*, const char*);
        const char* pattern;
        const char* text;
        int64_t expected;
    };
    // An empty pattern is treated differently by the two: the count gives the number of
    // characters, 3 for "abc", while the position search gives 0, the same answer as for no match.
    const SearchCase searches[] = {
        {String_Count, "aa", "aaaa", 3},
        {String_Count, "", "abc", 3},
        {String_Count, "a", "", 0},
        {String_Count, "a", nullptr, 0},
        {String_Pos, "lo", "Hello", 4},
        {String_Pos, "", "Hello", 0},
        {String_Pos, "x", "Hello", 0},
    };
    for (const SearchCase& c : searches)
        EXPECT_EQ(c.op(c.pattern, c.text), c.expected) << c.pattern << " in " << (c.text ? c.text : "null");

    std::string out;
    EXPECT_TRUE(String_Repeat("ab", 3, &out));
    EXPECT_EQ(out, "ababab");
    // A count of zero or less is no error: it answers true and replaces the earlier "ababab" in
    // out with an empty text.
    EXPECT_TRUE(String_Repeat("ab", 0, &out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(String_Repeat("ab", -3, &out));
    EXPECT_EQ(out, "");
    // Counts that are not powers of two, and texts of one, several and multi-byte characters,
    // against the copies laid end to end.
    for (const char* text : {"x", "abc", "\xC3\xA9t\xE2\x82\xAC"}) {
        // 5 and 7 have several bits set, 64 is a power of two and 4097 is one more than one. A
        // result built by doubling has to get its last, partial step right for these.
        for (const int32_t count : {1, 2, 5, 7, 64, 1000, 4097}) {
            std::string expected;
            for (int32_t k = 0; k < count; ++k) expected += text;
            ASSERT_TRUE(String_Repeat(text, count, &out));
            EXPECT_EQ(out, expected) << text << " x" << count;
        }
    }
    // An empty text any number of times is empty (the largest count included).
    EXPECT_TRUE(String_Repeat("", INT32_MAX, &out));
    EXPECT_EQ(out, "");
    // 2^16 bytes times 2^16 would pass 32 bits: refused before anything is allocated.
    std::string big(1 << 16, 'x');
    EXPECT_FALSE(String_Repeat(big.c_str(), 1 << 16, &out));
    EXPECT_EQ(out, "");

    // Letters and digits mean the ASCII ones. The accented letter C3 A9 is dropped here, and so is
    // the non-ASCII digit D9 A3 on the next line.
    EXPECT_EQ(String_Letters("a1\xC3\xA9Z-9"), "aZ");
    EXPECT_EQ(String_Digits("a1\xC3\xA9Z-9\xD9\xA3"), "19");
    EXPECT_EQ(String_LettersDigits("a1\xC3\xA9Z-9"), "a1Z9");
}

TEST(StringOps, chr_ord_and_format)
{
    struct ChrCase {
        int32_t code;
        const char* expected;
    };
    // Code 0 gives an empty text, because a NUL would end it at once. -191 is 65 - 256, so its low
    // seven bits are 65, the letter A. A surrogate such as 0xD800 and a code above 0x10FFFF have
    // no encoding of their own and give the replacement character EF BF BD.
    const ChrCase chrs[] = {
        {8364, "\xE2\x82\xAC"},
        {0, ""},
        {65, "A"},
        {-191, "A"},  // low 7 bits of a negative code
        {233, "\xC3\xA9"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0xD800, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const ChrCase& c : chrs) EXPECT_EQ(String_Chr(c.code), c.expected) << c.code;
    // The low byte alone counts: 0x141 gives 0x41, an A, and 0x100 gives 0 and so an empty text.
    // The result is one raw byte, so 0xE9 stays E9 where String_Chr(233) gives the two bytes C3
    // A9.
    EXPECT_EQ(String_AnsiChar(0x141), "A");
    EXPECT_EQ(String_AnsiChar(0x100), "");
    EXPECT_EQ(String_AnsiChar(0xE9), "\xE9");
    EXPECT_EQ(String_Ord("\xE2\x82\xAC!"), 8364);
    EXPECT_EQ(String_Ord(""), 0);
    EXPECT_EQ(String_Ord(nullptr), 0);

    // The field width is the second argument plus the third: 3 + 2 = 5 gives one leading space,
    // and -8 + 2 = -6 gives six characters aligned left. In the case with negative decimals, 4 - 3
    // = 1 leaves no padding.
    EXPECT_EQ(String_Format(3.14159, 3, 2), " 3.14");
    // The value lies halfway between -3 and -2 and goes to the even neighbour, not away from zero.
    EXPECT_EQ(String_Format(-2.5, 0, 0), "-2");
    EXPECT_EQ(String_Format(2.5, -8, 2), "2.50  ");   // negative width left-aligns
    EXPECT_EQ(String_Format(1.0, 4, -3), "1");   // negative decimals: none
    // Wider than the old 256-byte buffer: the whole field comes back.
    EXPECT_EQ(String_Format(1.0, 300, 0).size(), 300u);
    // 1e300 has 301 digits before the point; the point and two decimals make 304.
    EXPECT_EQ(String_Format(1e300, 0, 2).size(), 304u);
}

TEST(StringOps, case_mapping_is_simple_and_locale_free)
{
    EXPECT_EQ(String_Upper("abc\xC3\xA9"), "ABC\xC3\x89");
    // The two bytes C4 B0 become a single i, so a mapped text can differ from its source in bytes
    // while it has the same number of characters.
    EXPECT_EQ(String_Lower("ABC\xC3\x89\xC4\xB0"), "abc\xC3\xA9i");        // İ maps to i
    EXPECT_EQ(String_Upper("\xF0\x90\x90\xA8"), "\xF0\x90\x90\x80");        // Deseret, non-BMP
    EXPECT_EQ(String_Upper("a\x80z"), "A\x80Z");                            // bad byte kept
}

// Random BMP and non-BMP texts, with Python's string operations (1-based positions applied)
// as the reference. Case mapping: characters whose full mapping is not one character are
// left out, since the engine uses the simple mappings.
const char* kOracle = R"PY(
import random, unicodedata
rng = random.Random(61261)
pool = []
for lo, hi in [(0x20, 0x7E), (0xC0, 0x17F), (0x391, 0x3C9), (0x410, 0x44F), (0x4E00, 0x4E3F),
               (0x10400, 0x1044F), (0x1F600, 0x1F64F)]:
    for c in map(chr, range(lo, hi + 1)):
        if unicodedata.category(c) == 'Cn' or c == '\u03a3': continue
        if len(c.lower()) != 1 or len(c.upper()) != 1: continue
        pool.append(c)
small = ['a', 'b', '\u00e9', '\U0001F600', '\u4e00']
def text(n=None):
    n = rng.randrange(0, 12) if n is None else n
    src = small if rng.random() < 0.5 else pool
    return ''.join(rng.choice(src) for _ in range(n))
def h(s): return s.encode('utf-8').hex() or '-'
def overlapping(p, t):
    if not t: return 0
    if not p: return len(t)
    return sum(1 for i in range(len(t)) if t.startswith(p, i))
out = []
for k in range(3000):
    t = text()
    if t and rng.random() < 0.6:
        i = rng.randrange(len(t)); p = t[i:i + rng.randrange(1, 4)]
    else:
        p = text(rng.randrange(1, 3))
    r = text(rng.randrange(0, 3))
    n = len(t)
    pos = rng.randrange(-2, n + 3); cnt = rng.randrange(-2, n + 3)
    i = max(pos, 1) - 1
    out.append('length %s %d %d' % (h(t), n, len(t.encode())))
    out.append('pos %s %s %d' % (h(p), h(t), t.find(p) + 1 if t else 0))
    out.append('count %s %s %d' % (h(p), h(t), overlapping(p, t)))
    out.append('copy %s %d %d %s' % (h(t), pos, cnt, h(t[i:i + cnt] if cnt > 0 else '')))
    out.append('charat %s %d %s %d' % (h(t), pos, h(t[i] if i < n else ''), ord(t[i]) if i < n else -1))
    d = t if (pos - 1 < 0 or pos - 1 >= n or cnt <= 0) else t[:pos - 1] + t[pos - 1 + cnt:]
    out.append('delete %s %d %d %s' % (h(t), pos, cnt, h(d)))
    q = min(max(pos - 1, 0), n)
    out.append('insert %s %s %d %s' % (h(p), h(t), pos, h(t[:q] + p + t[q:])))
    out.append('replace %s %s %s %s %s' % (h(t), h(p), h(r), h(t.replace(p, r, 1)), h(t.replace(p, r))))
    out.append('case %s %s %s' % (h(t), h(t.lower()), h(t.upper())))
    out.append('filter %s %s %s' % (h(t), h(''.join(c for c in t if c.isascii() and c.isalpha())),
                                      h(''.join(c for c in t if c in '0123456789'))))
print('\n'.join(out))
)PY";

// The oracle writes an empty text as "-", so that no field of a line is ever blank.
std::string Text(const std::string& field) { return field == "-" ? std::string() : Hex_Decode(field); }
// Passing a C string loses nothing here, since the script draws its characters from 0x20 upwards
// and a text has no NUL inside.
RValue StrOf(const std::string& field) { return Str(Text(field).c_str()); }
RValue NumOf(const std::string& field) { return Num(std::stod(field)); }

// Through the registry, so the built-ins' argument reading and result storing are covered.
TEST(StringBuiltins, agree_with_python_on_random_texts)
{
    BuiltinCaller caller;
    std::vector<std::string> lines = Python_Run(kOracle);
    // The script prints ten lines in each of 3000 rounds, 30000 in all. A run cut short fails here
    // and does not pass on the few lines it gave.
    ASSERT_GT(lines.size(), 20000u);
    int failures = 0;
    // Counts every failure but prints only the first 20 lines, so one broken built-in does not
    // flood the log. The total is checked after the loop.
    auto check = [&](bool ok, const std::string& line) {
        if (!ok && ++failures <= 20) ADD_FAILURE() << line;
    };
    for (const std::string& line : lines) {
        // The operation name comes first, then its operands, then the expected answers. How many
        // there are depends on the operation, so each branch below has to match the format the
        // script uses for that name.
        std::vector<std::string> f = Fields(line);
        const std::string& op = f[0];
        if (op == "length") {
            check(caller.Real("string_length", {StrOf(f[1])}) == std::stod(f[2]) &&
                  caller.Real("string_byte_length", {StrOf(f[1])}) == std::stod(f[3]), line);
        } else if (op == "pos") {
            check(caller.Real("string_pos", {StrOf(f[1]), StrOf(f[2])}) == std::stod(f[3]), line);
        } else if (op == "count") {
            check(caller.Real("string_count", {StrOf(f[1]), StrOf(f[2])}) == std::stod(f[3]), line);
        } else if (op == "copy") {
            check(caller.Text("string_copy", {StrOf(f[1]), NumOf(f[2]), NumOf(f[3])}) == Text(f[4]), line);
        } else if (op == "charat") {
            // One line checks both the character and its code. Past the end these are an empty
            // text and -1.
            check(caller.Text("string_char_at", {StrOf(f[1]), NumOf(f[2])}) == Text(f[3]) &&
                  caller.Real("string_ord_at", {StrOf(f[1]), NumOf(f[2])}) == std::stod(f[4]), line);
        } else if (op == "delete") {
            check(caller.Text("string_delete", {StrOf(f[1]), NumOf(f[2]), NumOf(f[3])}) == Text(f[4]), line);
        } else if (op == "insert") {
            check(caller.Text("string_insert", {StrOf(f[1]), StrOf(f[2]), NumOf(f[3])}) == Text(f[4]), line);
        } else if (op == "replace") {
            // The same operands serve twice: field 4 is the text with the first match replaced,
            // field 5 with all of them replaced.
            check(caller.Text("string_replace", {StrOf(f[1]), StrOf(f[2]), StrOf(f[3])}) == Text(f[4]) &&
                  caller.Text("string_replace_all", {StrOf(f[1]), StrOf(f[2]), StrOf(f[3])}) == Text(f[5]),
                  line);
        } else if (op == "case") {
            // The script leaves capital sigma out of its pool: Python lowers it according to its
            // place in the word, which a one-to-one mapping cannot follow.
            check(caller.Text("string_lower", {StrOf(f[1])}) == Text(f[2]) &&
                  caller.Text("string_upper", {StrOf(f[1])}) == Text(f[3]), line);
        } else if (op == "filter") {
            check(caller.Text("string_letters", {StrOf(f[1])}) == Text(f[2]) &&
                  caller.Text("string_digits", {StrOf(f[1])}) == Text(f[3]), line);
        } else {
            // An operation name with no branch counts as a failure, so a name changed on the
            // Python side cannot quietly drop its cases.
            check(false, line);
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(caller.errors.empty()) << caller.LastError();
}

// Outside text can hold any bytes: every operation must stay inside the text, count the
// same characters as every other, and keep bytes it was not asked to change.
TEST(StringOps, arbitrary_bytes_are_handled_consistently)
{
    // The fixed seed yields the same texts on each run, so the round number in a failure is enough
    // to find its text again.
    std::mt19937 rng(1125);
    // Continuation bytes, lead bytes of sequences of two, three and four bytes, and bytes that
    // valid UTF-8 cannot contain. The a and the # give the replace and line-break checks below
    // something to work on.
    const unsigned char tails[] = {0x80, 0xBF, 0xC0, 0xC3, 0xE2, 0xED, 0xF0, 0xF4, 0xF8, 0xFF, 'a', '#'};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) {
            // About two bytes in three come from the table and the rest lie in 1 to 255. Zero is
            // never drawn, so the C string is as long as text.size().
            unsigned b = rng() % 3 ? tails[rng() % sizeof tails] : 1 + rng() % 255;
            text.push_back(static_cast<char>(b));
        }
        const char* t = text.c_str();
        int64_t length = UTF8_Length(t);
        int64_t steps = 0;
        // Decoding has to move forward by at least one byte on malformed input too, or this loop
        // would not end, and it must not step over the terminator.
        for (const char* p = t; *p; ++steps) {
            const char* before = p;
            UTF8_Decode(&p);
            ASSERT_GT(p, before);
            ASSERT_LE(p, t + text.size());
        }
        ASSERT_EQ(steps, length) << round;
        EXPECT_EQ(String_Copy(t, 1, static_cast<int32_t>(length)), text);
        // Runs from one position before the first character to one after the last.
        for (int32_t pos = 0; pos <= length + 1; ++pos) {
            std::string head = String_Copy(t, 1, pos - 1);
            std::string rest = String_Copy(t, pos, static_cast<int32_t>(length) + 1);
            // The two copies meet at pos without a gap or an overlap. At length + 1 the head is
            // the whole text and the rest is empty.
            if (pos >= 1) {
                EXPECT_EQ(head + rest, text);
            }
            EXPECT_EQ(String_Insert("", t, pos), text);
            std::string deleted = String_Delete(t, pos, 1);
            // Inside the text one whole character goes, however many bytes it has; at 0 and length
            // + 1 the deletion does nothing.
            if (pos >= 1 && pos <= length) {
                EXPECT_EQ(deleted, head + String_Copy(t, pos + 1, static_cast<int32_t>(length)));
            } else {
                EXPECT_EQ(deleted, text);
            }
            EXPECT_LE(String_OrdAt(t, pos), static_cast<int64_t>(UTF8_MAX_CODEPOINT));
        }
        std::string replaced;
        EXPECT_TRUE(String_Replace(t, "a", "a", true, &replaced));
        EXPECT_EQ(replaced, text);
        // Case mapping may change the byte count but not the number of characters, bad bytes
        // included.
        EXPECT_EQ(UTF8_Length(String_Upper(t).c_str()), length);
        // The conversion rewrites its buffer in place, so it gets a copy. An escaped hash loses
        // its backslash, which makes the result shorter, and nothing makes it longer.
        std::string hashed = text;
        EXPECT_LE(Common_HashToLineBreak(hashed.data()), length);
        EXPECT_LE(strlen(hashed.c_str()), text.size());
    }
}

} // namespace
