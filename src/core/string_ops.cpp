#include "core/string_ops.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utf8proc.h>
#include "core/utf8.h"

namespace {

inline const char* OrEmpty(const char* text) { return text ? text : ""; }

// 0-based character index from a 1-based position, positions below 1 counting as 1.
inline int64_t IndexFrom(int32_t position) { return position < 1 ? 0 : int64_t(position) - 1; }

void Append(std::string& out, uint32_t codepoint)
{
    char bytes[4];
    char* p = bytes;
    UTF8_Encode(&p, codepoint);
    out.append(bytes, p - bytes);
}

template <typename Keep> std::string Filter(const char* text, Keep keep)
{
    std::string out;
    for (const char* p = OrEmpty(text); *p;) {
        uint32_t c = UTF8_Decode(&p);
        if (keep(c)) out.push_back(static_cast<char>(c));
    }
    return out;
}

inline bool IsLetter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Simple (one-to-one) case mappings from utf8proc; no locale is involved.
template <typename Map> std::string MapCase(const char* text, Map map)
{
    std::string out;
    for (const char* p = OrEmpty(text); *p;) {
        const char* start = p;
        uint32_t c = UTF8_Decode(&p);
        if (c == UTF8_REPLACEMENT && p - start == 1 && static_cast<unsigned char>(*start) >= 0x80) {
            out.push_back(*start);   // a bad byte passes through untouched
            continue;
        }
        Append(out, static_cast<uint32_t>(map(static_cast<utf8proc_int32_t>(c))));
    }
    return out;
}

} // namespace

std::string String_Chr(int32_t c)
{
    if (c <= 127) {
        char b = static_cast<char>(c & 0x7F);
        return b ? std::string(1, b) : std::string();
    }
    uint32_t cp = static_cast<uint32_t>(c);
    if (cp > UTF8_MAX_CODEPOINT || (cp >= 0xD800 && cp <= 0xDFFF)) cp = UTF8_REPLACEMENT;
    std::string out;
    Append(out, cp);
    return out;
}

std::string String_AnsiChar(int32_t byte)
{
    char b = static_cast<char>(byte & 0xFF);
    return b ? std::string(1, b) : std::string();
}

int64_t String_Ord(const char* text)
{
    if (!text) return 0;
    return UTF8_Decode(&text);
}

std::string String_Copy(const char* text, int32_t position, int32_t count)
{
    if (!text || count <= 0) return std::string();
    const char* start = UTF8_Skip(text, IndexFrom(position));
    const char* end = UTF8_Skip(start, count);
    return std::string(start, end - start);
}

std::string String_CharAt(const char* text, int32_t position)
{
    if (!text) return std::string();
    const char* p = UTF8_Skip(text, IndexFrom(position));
    if (!*p) return std::string();
    std::string out;
    Append(out, UTF8_Decode(&p));
    return out;
}

int64_t String_OrdAt(const char* text, int32_t position)
{
    if (!text) return -1;
    const char* p = UTF8_Skip(text, IndexFrom(position));
    if (!*p) return -1;
    return UTF8_Decode(&p);
}

int32_t String_ByteAt(const char* text, int32_t position)
{
    size_t length = text ? strlen(text) : 0;
    if (length == 0) return 0;
    int64_t j = int64_t(position) - 1;
    if (j < 0) j = 0;
    if (static_cast<size_t>(j) >= length) j = static_cast<int64_t>(length) - 1;
    return static_cast<int8_t>(text[j]);
}

bool String_SetByteAt(const char* text, int32_t position, int32_t byte, std::string* out)
{
    out->assign(OrEmpty(text));
    int64_t j = int64_t(position) - 1;
    if (j < 0 || static_cast<size_t>(j) >= out->size()) return false;
    (*out)[j] = static_cast<char>(byte & 0xFF);
    // A zero byte ends the text there, as it does in the string record.
    out->resize(strlen(out->c_str()));
    return true;
}

std::string String_Delete(const char* text, int32_t position, int32_t count)
{
    std::string out(OrEmpty(text));
    int64_t i = int64_t(position) - 1;
    if (i < 0 || count <= 0) return out;
    const char* base = out.c_str();
    const char* start = UTF8_Skip(base, i);
    if (!*start) return out;
    const char* end = UTF8_Skip(start, count);
    out.erase(start - base, end - start);
    return out;
}

std::string String_Insert(const char* pattern, const char* text, int32_t position)
{
    text = OrEmpty(text);
    const char* at = UTF8_Skip(text, IndexFrom(position));
    std::string out(text, at - text);
    out += OrEmpty(pattern);
    out += at;
    return out;
}

std::string String_Lower(const char* text) { return MapCase(text, utf8proc_tolower); }
// utf8proc gives the sharp s the capital sharp s as its upper case, which the Unicode data does
// not list as a simple mapping: one-to-one upper-casing leaves it as it is.
static utf8proc_int32_t Char_SimpleUpper(utf8proc_int32_t c) { return c == 0xDF ? c : utf8proc_toupper(c); }

std::string String_Upper(const char* text) { return MapCase(text, Char_SimpleUpper); }

bool String_Repeat(const char* text, int32_t count, std::string* out)
{
    out->clear();
    if (count <= 0 || !text) return true;
    int64_t length = static_cast<int64_t>(strlen(text));
    if (length * count > STRING_MAX_BYTES) return false;
    // By doubling what is there: an empty text any number of times costs nothing, and a long
    // repetition a few dozen copies.
    const size_t total = static_cast<size_t>(length * count);
    out->reserve(total);
    if (total > 0) out->append(text, static_cast<size_t>(length));
    while (out->size() < total) out->append(*out, 0, std::min(out->size(), total - out->size()));
    return true;
}

std::string String_Letters(const char* text) { return Filter(text, IsLetter); }
std::string String_Digits(const char* text) { return Filter(text, IsDigit); }
std::string String_LettersDigits(const char* text)
{
    return Filter(text, [](uint32_t c) { return IsLetter(c) || IsDigit(c); });
}

int64_t String_Pos(const char* pattern, const char* text)
{
    if (!pattern || !text || !*pattern || !*text) return 0;
    const char* found = UTF8_Find(text, pattern);
    if (!found) return 0;
    int64_t position = 1;
    for (const char* p = text; p < found; p += UTF8_CharBytes(p)) ++position;
    return position;
}

namespace {

// Bytes of the result of String_Replace, found by the same walk that replaces.
int64_t ReplacedBytes(const char* text, const char* pattern, int64_t m, int64_t replacementBytes, bool all)
{
    int64_t bytes = static_cast<int64_t>(strlen(text));
    for (const char* rest = text; *rest;) {
        const char* found = UTF8_Find(rest, pattern);
        if (!found) break;
        rest = UTF8_Skip(found, m);
        bytes += replacementBytes - (rest - found);
        if (!all) break;
    }
    return bytes;
}

} // namespace

bool String_Replace(const char* text, const char* pattern, const char* replacement, bool all, std::string* out)
{
    text = OrEmpty(text);
    out->clear();
    if (!pattern || !*pattern) {
        out->assign(text);
        return true;
    }
    replacement = OrEmpty(replacement);
    const int64_t replacementBytes = static_cast<int64_t>(strlen(replacement));
    int64_t m = UTF8_Length(pattern);
    // A match takes at least one byte per character, so only a replacement longer than that
    // can grow the text; a short text with a long replacement could outgrow any string record,
    // and is measured before anything is built.
    if (replacementBytes > m) {
        const int64_t bytes = ReplacedBytes(text, pattern, m, replacementBytes, all);
        if (bytes > STRING_MAX_BYTES) return false;
        out->reserve(static_cast<size_t>(bytes));
    }
    const char* rest = text;
    // Each search starts after the previous match, so replacements are never re-scanned
    // and matches never overlap.
    while (*rest) {
        const char* found = UTF8_Find(rest, pattern);
        if (!found) break;
        out->append(rest, found - rest);
        out->append(replacement, static_cast<size_t>(replacementBytes));
        rest = UTF8_Skip(found, m);
        if (!all) break;
    }
    out->append(rest);
    return true;
}

int64_t String_Count(const char* pattern, const char* text)
{
    if (!pattern || !text) return 0;
    int64_t count = 0;
    for (const char* p = text; *p;) {
        const char* found = UTF8_Find(p, pattern);
        if (!found) break;
        ++count;
        p = found + UTF8_CharBytes(found);
    }
    return count;
}

std::string String_Format(double value, int32_t total, int32_t decimals)
{
    // Width and precision are bounded so that a script cannot ask for gigabytes; a
    // negative width left-aligns, as the "%-N" field it stands for does.
    constexpr int64_t kLimit = 1 << 20;
    int64_t width = int64_t(total) + decimals;
    if (width > kLimit) width = kLimit;
    if (width < -kLimit) width = -kLimit;
    int64_t precision = decimals < 0 ? 0 : decimals;
    if (precision > kLimit) precision = kLimit;
    int w = static_cast<int>(width), p = static_cast<int>(precision);
    int n = snprintf(nullptr, 0, "%*.*f", w, p, value);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    snprintf(out.data(), out.size() + 1, "%*.*f", w, p, value);
    return out;
}
