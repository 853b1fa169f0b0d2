/*
 * Checks the text Number_FormatShortest makes of a double, both in shortest form and rounded to a
 * given number of digits. Fixed tables pin the switch to exponent notation, the rounding and the
 * special values, all through the Format helper. The buffer limits are tested by calling the
 * formatter directly. The last test has Python print random bit patterns with their expected texts
 * and compares each line with what Format gives.
 */
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <string>
#include "core/number_format.h"
#include "support/python_oracle.h"

namespace {

// The formatter returns the end of its text, so the string is built from that range and needs no
// terminator. A refusal becomes "<null>", which shows up as an ordinary mismatch.
std::string Format(double value, int digits = 0)
{
    char buffer[512];
    char* end = Number_FormatShortest(buffer, value, digits, sizeof buffer);
    return end ? std::string(buffer, end) : std::string("<null>");
}

TEST(NumberFormat, shortest_text_switches_to_exponent_at_the_engine_thresholds)
{
    // The upper switch depends on the digit count as well as the size: 1e21 has one digit and
    // takes an exponent, while 1.5e21 has two and is still written out, and 1.5e22 is past the
    // limit again. At the lower end 0.000001 stays plain and 1e-7 does not.
    const struct { double value; const char* text; } cases[] = {
        {0.1, "0.1"}, {1.0 / 3.0, "0.3333333333333333"}, {100, "100"}, {1.5, "1.5"},
        {0.000001, "0.000001"}, {0.0000001, "1e-7"},
        {1e21, "1e+21"}, {1e20, "100000000000000000000"},
        {1.5e21, "1500000000000000000000"}, {1.5e22, "1.5e+22"},
        {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-2.5, "-2.5"}, {0.0, "0"}, {-0.0, "-0"},
        {__builtin_nan(""), "NaN"}, {__builtin_inf(), "Infinity"}, {-__builtin_inf(), "-Infinity"},
        {123.456, "123.456"}, {0.00123, "0.00123"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.value), c.text) << c.text;
}

TEST(NumberFormat, small_buffers_give_null_and_never_overflow)
{
    char buffer[64];
    // The text "1.5" is three characters, yet 9 bytes are refused: the room asked for is more than
    // the text takes.
    EXPECT_EQ(Number_FormatShortest(buffer, 1.5, 0, 9), nullptr);
    EXPECT_EQ(Number_FormatShortest(buffer, 1.5, 5, 14), nullptr);
    // Sixteen digits need a buffer of at least 22 bytes, even though the text is 19.
    memset(buffer, 'x', sizeof buffer);
    char* end = Number_FormatShortest(buffer, -1.0 / 3.0, 0, 22);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end - buffer, 19);
    // The text fills indexes 0 to 18 and index 19 may hold a terminator, so 20 is the first byte
    // that must be untouched.
    EXPECT_EQ(buffer[20], 'x');
    EXPECT_EQ(Number_FormatShortest(buffer, -1.0 / 3.0, 0, 21), nullptr);
    // Trailing zeros of a large integer count against the buffer too.
    EXPECT_EQ(Number_FormatShortest(buffer, 1e20, 0, 21), nullptr);
    memset(buffer, 'x', sizeof buffer);
    EXPECT_NE(Number_FormatShortest(buffer, 1e20, 0, 22), nullptr);
    // Index 22 is the first byte past the size passed in.
    EXPECT_EQ(buffer[22], 'x');
}

// The count is of significant digits, not decimals, and trailing zeros after the point are
// dropped.
TEST(NumberFormat, mode_two_rounds_to_the_requested_digits)
{
    EXPECT_EQ(Format(1.0 / 3.0, 3), "0.333");
    EXPECT_EQ(Format(2.0 / 3.0, 3), "0.667");
    EXPECT_EQ(Format(9.995, 3), "9.99");       // 9.995 is below the halfway point in binary
    // The carry runs through every digit, leaving a single 1 before the decimal zero.
    EXPECT_EQ(Format(9.9999, 3), "10");
    EXPECT_EQ(Format(1.25, 10), "1.25");
    // Rounds to the digits 12, then seven zeros fill the places up to the decimal point.
    EXPECT_EQ(Format(123456789.0, 2), "120000000");
    EXPECT_EQ(Format(-1.0, -4), "-1");          // a negative count is shortest mode
}

// Python's repr gives the shortest round-trip digits and "%.*e" the correctly rounded
// ones; the engine's own notation rule is applied to them in Python, independently.
const char* kOracle = R"PY(
import random, struct, decimal
rng = random.Random(20261217)
def fmt(digits, decpt, neg):
    n = len(digits)
    s = '-' if neg else ''
    if decpt <= -6 or decpt > n + 20:
        s += digits[0]
        if n > 1: s += '.' + digits[1:]
        e = decpt - 1
        return s + 'e' + ('-' if e < 0 else '+') + str(abs(e))
    if decpt >= 1:
        if decpt >= n: return s + digits + '0' * (decpt - n)
        return s + digits[:decpt] + '.' + digits[decpt:]
    return s + '0.' + '0' * (-decpt) + digits
def split(text):
    t = decimal.Decimal(text).as_tuple()
    d = ''.join(map(str, t.digits)).rstrip('0')
    return d, len(t.digits) + t.exponent
out = []
for k in range(100000):
    r = rng.random()
    if r < 0.1:
        bits = rng.getrandbits(52)                                   # denormals
    elif r < 0.2:
        bits = (rng.randrange(1000, 1100) << 52) | rng.getrandbits(52)  # near 1e0..1e30
    else:
        bits = rng.getrandbits(63)
    bits |= rng.getrandbits(1) << 63
    x = struct.unpack('<d', struct.pack('<Q', bits))[0]
    if x != x or x in (float('inf'), float('-inf')) or x == 0:
        continue
    d, p = split(repr(abs(x)))
    out.append('%016x 0 %s' % (bits, fmt(d, p, x < 0)))
    nd = rng.randrange(1, 25)
    d, p = split('%.*e' % (nd - 1, abs(x)))
    out.append('%016x %d %s' % (bits, nd, fmt(d, p, x < 0)))
print('\n'.join(out))
)PY";

// Each pattern gives two lines, one in shortest form (count 0) and one rounded to 1 to 24 digits.
// The double travels as its hex bits, so no decimal parsing can alter it on the way.
TEST(NumberFormat, agrees_with_python_on_random_bit_patterns)
{
    std::vector<std::string> lines = Python_Run(kOracle);
    // 100000 patterns give at most 200000 lines, less the few skipped as zero, NaN or infinite.
    // The bound also stops the test from passing on no output when Python cannot run.
    ASSERT_GT(lines.size(), 190000u);
    int failures = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> f = Fields(line);
        ASSERT_EQ(f.size(), 3u) << line;
        uint64_t bits = std::stoull(f[0], nullptr, 16);
        double value;
        memcpy(&value, &bits, sizeof value);
        std::string got = Format(value, std::stoi(f[1]));
        // Mismatches are all counted, but just the first ten are printed.
        if (got != f[2] && ++failures <= 10)
            ADD_FAILURE() << f[0] << " mode " << f[1] << ": got " << got << ", want " << f[2];
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
