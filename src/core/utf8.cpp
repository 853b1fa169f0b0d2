#include "core/utf8.h"
#include <cstdlib>
#include <cstring>
#include "core/memory.h"

namespace {

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one character; returns its byte count (0 at the terminator).
inline int DecodeOne(const unsigned char* p, uint32_t* out)
{
    unsigned char lead = p[0];
    if (lead == 0) { *out = 0; return 0; }
    if (lead < 0x80) { *out = lead; return 1; }
    int need;
    uint32_t cp, minimum;
    if (lead >= 0xC2 && lead <= 0xDF) { need = 1; cp = lead & 0x1F; minimum = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { need = 2; cp = lead & 0x0F; minimum = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { need = 3; cp = lead & 0x07; minimum = 0x10000; }
    else { *out = UTF8_REPLACEMENT; return 1; }   // stray continuation, C0, C1 or F5..FF
    // The terminator is not a continuation byte, so this loop never passes the end.
    for (int k = 1; k <= need; ++k) {
        if (!IsContinuation(p[k])) { *out = UTF8_REPLACEMENT; return 1; }
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < minimum || cp > UTF8_MAX_CODEPOINT || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *out = UTF8_REPLACEMENT;
        return 1;
    }
    *out = cp;
    return need + 1;
}

} // namespace

int UTF8_CharBytes(const char* text)
{
    uint32_t cp;
    return DecodeOne(reinterpret_cast<const unsigned char*>(text), &cp);
}

uint32_t UTF8_Decode(const char** cursor)
{
    uint32_t cp;
    *cursor += DecodeOne(reinterpret_cast<const unsigned char*>(*cursor), &cp);
    return cp;
}

std::string UTF8_Repaired(const char* text)
{
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p;) {
        char encoded[4];
        char* end = encoded;
        UTF8_Encode(&end, UTF8_Decode(&p));
        out.append(encoded, end);
    }
    return out;
}

int UTF8_EncodedBytes(uint32_t cp)
{
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000 || cp > UTF8_MAX_CODEPOINT) return 3;
    return 4;
}

void UTF8_Encode(char** cursor, uint32_t cp)
{
    unsigned char* p = reinterpret_cast<unsigned char*>(*cursor);
    if (cp > UTF8_MAX_CODEPOINT) cp = UTF8_REPLACEMENT;
    if (cp < 0x80) {
        *p++ = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
        *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
        *p++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
        *p++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    *cursor = reinterpret_cast<char*>(p);
}

int64_t UTF8_Length(const char* text)
{
    if (!text) return 0;
    int64_t count = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        // ASCII runs are the common case and need no decoding.
        while (*p && *p < 0x80) { ++p; ++count; }
        if (!*p) return count;
        uint32_t cp;
        p += DecodeOne(p, &cp);
        ++count;
    }
}

const char* UTF8_Skip(const char* text, int64_t index)
{
    while (index > 0 && *text) {
        text += UTF8_CharBytes(text);
        --index;
    }
    return text;
}

// Character by character, at most n characters; the difference of the first unequal pair of
// code points (unfolded, even when equality ignores ASCII case).
static int CompareCodepoints(const char* a, const char* b, int64_t n, bool ignoreAsciiCase)
{
    auto fold = [ignoreAsciiCase](uint32_t c) { return (ignoreAsciiCase && c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (n == 0) return 0;
    for (;;) {
        const char* pa = a;
        const char* pb = b;
        uint32_t ca = UTF8_Decode(&pa);
        uint32_t cb = UTF8_Decode(&pb);
        if (fold(ca) != fold(cb)) return static_cast<int>(ca) - static_cast<int>(cb);
        if (ca == 0) return 0;   // both ended together
        if (--n <= 0) return 0;
        a = pa;
        b = pb;
    }
}

int UTF8_CompareNoCase(const char* a, const char* b) { return CompareCodepoints(a, b, INT64_MAX, true); }

int UTF8_CompareN(const char* a, const char* b, int64_t n) { return CompareCodepoints(a, b, n, false); }

const char* UTF8_Find(const char* text, const char* pattern)
{
    if (!text || !pattern || !*text) return nullptr;
    int64_t m = UTF8_Length(pattern);
    if (m == 0) return text;
    // A match needs the pattern's bytes to be equal as decoded characters; comparing
    // characters (not raw bytes) keeps bad bytes, which all read as U+FFFD, consistent.
    for (const char* p = text; *p; p += UTF8_CharBytes(p)) {
        if (UTF8_CompareN(p, pattern, m) == 0) return p;
    }
    return nullptr;
}

int Common_HashToLineBreak(char* text)
{
    if (!text) return 0;
    const char* read = text;
    char* write = text;
    int count = 0;
    uint32_t previous = 0;
    for (;;) {
        const char* start = read;
        uint32_t c = UTF8_Decode(&read);
        if (c == 0) break;
        if (c == '#') {
            if (previous == '\\' && write > text) {
                write[-1] = '#';
            } else {
                *write++ = '\r';
                ++count;
            }
        } else {
            // Bad bytes decode as the 3-byte replacement, longer than what they took: copy
            // them through unchanged so the write cursor never passes the read cursor. A real
            // replacement character takes its own three bytes and is written back whole.
            const int64_t used = read - start;
            if (UTF8_EncodedBytes(c) > used) {
                for (const char* p = start; p < read; ++p) *write++ = *p;
            } else {
                UTF8_Encode(&write, c);
            }
            ++count;
        }
        previous = c;
    }
    *write = 0;
    return count;
}

char* Common_UTF16ToByte(const uint16_t* text)
{
    size_t count = 0;
    if (text) while (text[count]) ++count;
    char* out = static_cast<char*>(MEM_ALLOC(count + 1));
    if (!out) return nullptr;
    for (size_t k = 0; k < count; ++k) out[k] = static_cast<char>(text[k] & 0xFF);
    out[count] = 0;
    return out;
}

char* Env_GetVariable(const char* name)
{
    // The C library matches "NAME=REST" against a variable NAME whose value begins "REST=" and
    // hands back the rest of that value; no variable's name holds '='.
    if (!name || !*name || strchr(name, '=')) return nullptr;
    const char* value = getenv(name);
    if (!value) return nullptr;
    size_t length = strlen(value);
    char* out = static_cast<char*>(MEM_ALLOC(length + 1));
    if (!out) return nullptr;
    memcpy(out, value, length + 1);
    return out;
}

bool Common_IsBigEndian() { return false; }
