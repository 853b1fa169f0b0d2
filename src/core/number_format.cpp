/*
 * Turns a double into text in a caller's buffer, in plain or exponent notation depending on where
 * the decimal point falls. Number_FormatShortest deals with NaN, infinities and zero itself; for
 * other values GenerateDigits supplies bare digits and a point position, and the sign is written
 * separately. The text goes out through Writer, whose false result passes up the && chains and
 * ends as a null return.
 */
#include "core/number_format.h"
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The digit string d1..dn and decpt such that |value| = 0.d1d2...dn x 10^decpt.
struct Digits {
    // Trailing zeros are dropped, so 1200 is "12" with decpt 4.
    std::string digits;
    int decpt = 0;
};

// std::to_chars' scientific form gives the same digits as the correctly rounded
// binary-to-decimal algorithms: the shortest round-trip string without a precision, the
// correctly rounded one with it.
Digits GenerateDigits(double magnitude, int digits)
{
    std::vector<char> text(static_cast<size_t>(digits > 0 ? digits : 17) + 32);
    std::to_chars_result r = digits > 0
        ? std::to_chars(text.data(), text.data() + text.size(), magnitude,
                        std::chars_format::scientific, digits - 1)
        : std::to_chars(text.data(), text.data() + text.size(), magnitude,
                        std::chars_format::scientific);
    Digits out;
    const char* p = text.data();
    const char* end = r.ptr;
    const char* e = p;
    while (e < end && *e != 'e') ++e;
    for (const char* q = p; q < e; ++q)
        if (*q >= '0' && *q <= '9') out.digits.push_back(*q);
    int exponent = 0;
    // from_chars rejects a leading '+', so it is stepped over; a '-' is left for it to read.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    out.decpt = exponent + 1;
    return out;
}

// Appends to a bounded buffer; false once the text would reach the buffer's end.
struct Writer {
    char* p;
    char* end;   // one past the last byte; the terminator must fit before it
    bool Put(char c)
    {
        // Stops one byte short of end, so the terminator stored last still fits.
        if (p + 1 >= end) return false;
        *p++ = c;
        return true;
    }
    bool Put(const char* s, size_t n)
    {
        for (size_t k = 0; k < n; ++k) if (!Put(s[k])) return false;
        return true;
    }
    bool Put(const char* s) { return Put(s, strlen(s)); }
    bool Repeat(char c, long n)
    {
        for (long k = 0; k < n; ++k) if (!Put(c)) return false;
        return true;
    }
};

} // namespace

// Returns the address of the terminator, or null on failure. A digits of 0 or less asks for the
// shortest text that reads back as the same value.
char* Number_FormatShortest(char* buffer, double value, int digits, size_t bufferSize)
{
    if (digits < 0) digits = 0;
    if (!buffer || bufferSize < static_cast<size_t>(digits) + 10) return nullptr;
    Writer w{buffer, buffer + bufferSize};

    bool ok = true;
    if (std::isnan(value)) {
        ok = w.Put("NaN");
    } else if (std::isinf(value)) {
        ok = w.Put(value < 0 ? "-Infinity" : "Infinity");
    } else if (value == 0) {
        ok = w.Put(std::signbit(value) ? "-0" : "0");
    } else {
        Digits d = GenerateDigits(std::fabs(value), digits);
        long n = static_cast<long>(d.digits.size());
        // With digits 0 the check above could not know n, which can reach 17.
        if (bufferSize < static_cast<size_t>(n) + 6) return nullptr;
        const char* s = d.digits.c_str();
        if (value < 0) ok = w.Put('-');
        // 1e-6 has decpt -5 and stays "0.000001", while 1e-7 has -6 and becomes "1e-7"; 1e21 has
        // 22, above 1 + 20, and becomes "1e+21".
        if (ok && (d.decpt <= -6 || d.decpt > n + 20)) {
            ok = w.Put(s[0]);
            if (ok && n > 1) ok = w.Put('.') && w.Put(s + 1, n - 1);
            int e = d.decpt - 1;
            char exponent[16];
            auto r = std::to_chars(exponent, exponent + sizeof exponent, e < 0 ? -e : e);
            if (ok) ok = w.Put('e') && w.Put(e < 0 ? '-' : '+') && w.Put(exponent, r.ptr - exponent);
        } else if (ok && d.decpt >= 1) {
            if (d.decpt >= n) {
                ok = w.Put(s, n) && w.Repeat('0', d.decpt - n);
            } else {
                ok = w.Put(s, d.decpt) && w.Put('.') && w.Put(s + d.decpt, n - d.decpt);
            }
        } else if (ok) {
            ok = w.Put("0.") && w.Repeat('0', -d.decpt) && w.Put(s, n);
        }
    }
    // On this path the buffer may hold partial text with no terminator.
    if (!ok) return nullptr;
    *w.p = 0;
    return w.p;
}
