// UTF-16 text of the object model against Python's utf-16-le codec (surrogatepass keeps lone
// surrogates), and the text helpers of the String and Array functions.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "core/memory.h"
#include "script/js_text.h"
#include "support/python_oracle.h"

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::vector<uint16_t> Units(const C_UTF16String& s) { return std::vector<uint16_t>(s.units, s.units + s.length); }

void SetUnits(C_UTF16String& s, const std::vector<uint16_t>& units)
{
    if (units.empty()) return;
    s.units = static_cast<uint16_t*>(MEM_ALLOC(units.size() * 2));
    memcpy(s.units, units.data(), units.size() * 2);
    s.length = int32_t(units.size());
}

std::string RangeText(const C_UTF16String& s, int32_t start, int32_t count)
{
    RValue out = Value_Undefined();
    C_UTF16String_RangeToValue(&s, out, start, count);
    std::string text = Value_GetCString(out);
    Value_Release(out);
    return text;
}

} // namespace

// Each case is a list of UTF-16 units; Python encodes it to UTF-8 with surrogatepass (a lone
// surrogate as its three bytes, a pair as one four-byte character). The engine must count the
// same units from those bytes and write the same bytes back, for every range of the units.
TEST(Utf16Text, units_and_ranges_agree_with_python_surrogatepass)
{
    const std::vector<std::vector<uint16_t>> cases = {
        {0x61, 0xE9, 0x416, 0xD83D, 0xDE00},  // a, é, Ж, an astral pair
        {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF},   // the one/two/three byte edges
        {0xD800},                             // lone high
        {0xDC00, 0x41},                       // lone low
        {0xDBFF, 0xDFFF, 0xD800},             // the last astral, then a cut pair
        {0x41, 0xDC00, 0xD800, 0x42},         // a reversed pair is two lone surrogates
        {},
    };
    std::string script = "cases = [\n";
    for (const auto& c : cases) {
        script += "  [";
        for (uint16_t u : c) script += std::to_string(u) + ",";
        script += "],\n";
    }
    script += "]\n"
              "import struct\n"
              "for units in cases:\n"
              "    text = struct.pack('<%dH' % len(units), *units).decode('utf-16-le', 'surrogatepass')\n"
              "    n = len(units)\n"
              "    for start in range(n + 1):\n"
              "        for count in range(n - start + 1):\n"
              "            part = struct.pack('<%dH' % count, *units[start:start + count]).decode('utf-16-le', 'surrogatepass')\n"
              "            print(start, count, part.encode('utf-8', 'surrogatepass').hex() or '-')\n"
              "    print('end', len(text.encode('utf-16-le', 'surrogatepass')) // 2)\n";
    const std::vector<std::string> lines = Python_Run(script);
    ASSERT_FALSE(lines.empty());
    size_t at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.size() << " units");
        C_UTF16String source("");
        SetUnits(source, c);
        const std::string whole = RangeText(source, 0, source.length);
        // The UTF-8 form reads back as the same units (lone surrogates included).
        const C_UTF16String again(whole.c_str());
        EXPECT_EQ(Units(again), c);
        for (int32_t start = 0; start <= int32_t(c.size()); ++start) {
            for (int32_t count = 0; start + count <= int32_t(c.size()); ++count) {
                ASSERT_LT(at, lines.size());
                const std::vector<std::string> f = Fields(lines[at++]);
                ASSERT_EQ(f.size(), 3u);
                EXPECT_EQ(Hex(RangeText(source, start, count)), f[2] == "-" ? "" : f[2]) << start << "+" << count;
            }
        }
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(lines[at++], "end " + std::to_string(again.length));
    }
}

TEST(Utf16Text, code_units_by_index_and_search)
{
    const char* text = "a\xC3\xA9\xD0\x96\xF0\x9F\x98\x80";  // a é Ж 😀
    const C_UTF16String s(text);
    EXPECT_EQ(s.length, 5);
    const uint32_t expected[] = {0x61, 0xE9, 0x416, 0xD83D, 0xDE00, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(UTF8_CodeUnitAt(text, i), expected[i]) << i;
    const C_UTF16String empty("");
    const C_UTF16String pairLow("\xED\xB8\x80");  // the low half alone, three bytes
    EXPECT_EQ(C_UTF16String_IndexOf(&s, &empty, 2), 2);
    EXPECT_EQ(C_UTF16String_IndexOf(&s, &empty, 9), 5) << "an empty search past the end gives the length";
    EXPECT_EQ(C_UTF16String_IndexOf(&s, &pairLow, 0), 4) << "the low half of a pair is found by unit";
    EXPECT_EQ(C_UTF16String_IndexOf(&s, &pairLow, 5), -1);
}

TEST(Utf16Text, the_reader_stops_at_a_cut_sequence)
{
    // Lead bytes whose sequence the terminator cuts end the text; nothing past it is read.
    const struct {
        const char* text;
        std::vector<uint32_t> points;
    } cases[] = {
        {"ab\xE2\x82", {'a', 'b'}},
        {"\xF0\x9F", {}},
        {"x\xC3", {'x'}},
        {"\xED\xA0\x80z", {0xD800, 'z'}},
    };
    for (const auto& c : cases) {
        // A buffer with bytes after the terminator that a reader stepping past it would see.
        std::string buffer = std::string(c.text) + '\0' + "\x41\x41\x41";
        UTF8Reader reader;
        reader.Init(buffer.c_str());
        std::vector<uint32_t> got;
        for (uint32_t p; (p = reader.Next()) != 0;) got.push_back(p);
        EXPECT_EQ(got, c.points);
        EXPECT_EQ(reader.Next(), 0u) << "the end stays the end";
        EXPECT_LE(reader.cursor, buffer.c_str() + strlen(c.text));
    }
}

TEST(Utf16Text, split_match_and_the_replace_buffer)
{
    const struct {
        const char* text;
        int32_t position;
        const char* separator;
        int32_t end;  // -1: no match
    } cases[] = {{"a,b", 1, ",", 2}, {"a,b", 2, ",", -1}, {"ab,", 2, ",", 3}, {"ab", 2, ",", -1}, {"a::b", 1, "::", 3}};
    for (const auto& c : cases) {
        SplitMatchResult* r = JS_SplitMatch(c.text, c.position, c.separator);
        EXPECT_EQ(r ? r->endIndex : -1, c.end) << c.text << " at " << c.position;
        if (r) {
            EXPECT_EQ(r->captures, 0);
        }
        delete r;
    }
    // The replace buffer grows past its first 32 KiB instead of writing beyond it.
    FixedTextBuffer buffer;
    buffer.Init();
    const std::string piece(1000, 'x');
    for (int i = 0; i < 100; ++i) buffer.Append(piece.c_str());
    buffer.AppendChar('!');
    EXPECT_EQ(strlen(buffer.text), 100001u);
    EXPECT_EQ(buffer.text[100000], '!');
    EXPECT_GE(buffer.capacity, 100002u);
}
