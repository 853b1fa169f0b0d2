#include "script/js_convert.h"
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The engine's NaN: every bit but the sign set.
double EngineNaN()
{
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// White space of the number grammar (the ASCII set and the few UTF-8 forms it names).
size_t WhiteSpaceLength(const unsigned char* p)
{
    switch (p[0]) {
    case ' ': case '\t': case '\n': case '\r': case '\v': case '\f': return 1;
    case 0xC2: return p[1] == 0xA0 ? 2 : 0;
    case 0xE2: return (p[1] == 0x80 && p[2] == 0xA8) ? 3 : 0;
    default: return 0;
    }
}

const unsigned char* SkipWhiteSpace(const unsigned char* p)
{
    for (size_t n; (n = WhiteSpaceLength(p)) != 0;) p += n;
    return p;
}

int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

double StringToNumber(const char* text)
{
    if (!text || !*text) return 0.0;
    const unsigned char* p = SkipWhiteSpace(reinterpret_cast<const unsigned char*>(text));
    if (!*p) return 0.0;
    double result;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (HexDigit(*p) < 0) return EngineNaN();
        uint32_t value = 0;
        for (int d; (d = HexDigit(*p)) >= 0; ++p) value = value * 16 + static_cast<uint32_t>(d);
        result = static_cast<int32_t>(value);
    } else if (strncmp(reinterpret_cast<const char*>(p), "Infinity", 8) == 0) {
        result = INFINITY;
        p += 8;
    } else if ((p[0] == '-' || p[0] == '+') && strncmp(reinterpret_cast<const char*>(p) + 1, "Infinity", 8) == 0) {
        result = p[0] == '-' ? -INFINITY : INFINITY;
        p += 9;
    } else if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '+' || *p == '-') {
        // Only decimal forms: glibc's strtod would also take "inf", "nan" and hex after a sign.
        const unsigned char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
        if (!((*digits >= '0' && *digits <= '9') || *digits == '.')) return EngineNaN();
        if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return EngineNaN();
        char* end = nullptr;
        result = strtod(reinterpret_cast<const char*>(p), &end);
        if (end == reinterpret_cast<const char*>(p)) return EngineNaN();
        p = reinterpret_cast<const unsigned char*>(end);
    } else {
        return EngineNaN();
    }
    p = SkipWhiteSpace(p);
    return *p ? EngineNaN() : result;
}

}  // namespace

// not built yet: the object model's conversions replace this body (objects through their
// primitive value, the full white-space set).
int JS_ToNumber(RValue& out, const RValue& value)
{
    double d;
    switch (value.kind & KIND_MASK) {
    case VALUE_REAL: case VALUE_BOOL: d = value.real; break;
    case VALUE_INT32: d = value.v32; break;
    case VALUE_INT64: d = static_cast<double>(value.v64); break;
    case VALUE_NULL: d = 0.0; break;
    case VALUE_UNDEFINED: case VALUE_OBJECT: d = EngineNaN(); break;
    case VALUE_STRING: d = StringToNumber(Value_GetCString(value)); break;
    default: return 0;
    }
    Value_Release(out);
    out.real = d;
    out.kind = VALUE_REAL;
    return 0;
}
