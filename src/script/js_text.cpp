/*
 * Converts between the UTF-8 of script strings and the UTF-16 units that script positions count.
 * UTF8Reader decodes one code point per call and drives both the C_UTF16String constructor and
 * UTF8_CodeUnitAt; C_UTF16String_RangeToValue goes the other way, and FixedTextBuffer gathers text
 * piece by piece. The reader does not validate its input, so a malformed byte turns into some code
 * point instead of an error.
 */
#include "script/js_text.h"
#include <cstring>
#include <vector>
#include "core/memory.h"

void UTF8Reader::Init(const char* text)
{
    start = cursor = text ? text : "";
    length = strlen(start);
}

uint32_t UTF8Reader::Next()
{
    // At the terminator the cursor does not move, so further calls keep returning 0. Otherwise
    // each following byte adds six bits: 0xE2 0x82 0xAC gives 0x2, 0x82 and then 0x20AC.
    const auto* p = reinterpret_cast<const uint8_t*>(cursor);
    const uint8_t lead = p[0];
    if (lead == 0) return 0;
    int extra;
    uint32_t c;
    if (lead < 0x80) { extra = 0; c = lead; }
    else if ((lead & 0xE0) == 0xC0) { extra = 1; c = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; c = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; c = lead & 0x07; }
    else { extra = 0; c = lead; }
    for (int i = 1; i <= extra; ++i) {
        // A sequence cut by the terminator ends the text there.
        if (p[i] == 0) {
            cursor += i;
            return 0;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    cursor += 1 + extra;
    return c;
}

C_UTF16String::C_UTF16String(const char* utf8)
{
    UTF8Reader reader;
    reader.Init(utf8);
    // The first pass counts so that the second fills the buffer exactly. Empty text leaves units
    // null and length 0.
    int32_t count = 0;
    for (uint32_t c; (c = reader.Next()) != 0;) count += c > 0xFFFF ? 2 : 1;
    if (count == 0) return;
    units = static_cast<uint16_t*>(MEM_ALLOC(size_t(count) * 2));
    length = count;
    reader.Init(utf8);
    int32_t at = 0;
    for (uint32_t c; (c = reader.Next()) != 0;) {
        if (c > 0xFFFF) {
            // For 0x1F600 the upper ten bits above 0x10000 are 0x3D and the lower ten 0x200,
            // giving 0xD83D, 0xDE00.
            units[at++] = uint16_t(0xD800 | (((c - 0x10000) >> 10) & 0x3FF));
            units[at++] = uint16_t(0xDC00 | (c & 0x3FF));
        } else {
            units[at++] = uint16_t(c);
        }
    }
}

C_UTF16String::~C_UTF16String() { MemFree(units); }

namespace {
void Encode(std::vector<char>& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x200000) {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}
} // namespace

void C_UTF16String_RangeToValue(const C_UTF16String* s, RValue& out, int32_t start, int32_t count)
{
    std::vector<char> text;
    const int64_t length = s ? s->length : 0;
    int64_t begin = start < 0 ? 0 : start;
    // Summed in 64 bits to avoid overflow, and from the unclamped start: start -2 with count 5
    // covers units 0 to 2.
    int64_t end = int64_t(start) + (count < 0 ? 0 : count);
    if (end > length) end = length;
    text.reserve(size_t(end > begin ? (end - begin) * 3 + 1 : 1));
    for (int64_t i = begin; i < end; ++i) {
        const uint32_t u = s->units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < end && s->units[i + 1] >= 0xDC00 && s->units[i + 1] <= 0xDFFF) {
            Encode(text, (u - 0xD800) * 1024 + 0x10000 + (s->units[i + 1] - 0xDC00));
            ++i;
        } else {
            Encode(text, u);
        }
    }
    text.push_back(0);
    Value_SetString(out, text.data());
}

int32_t C_UTF16String_IndexOf(const C_UTF16String* s, const C_UTF16String* search, int32_t from)
{
    if (from < 0) from = 0;
    // Tested before the bounds check, so an empty search at or past the end gives the length
    // instead of -1.
    if (search->length == 0) return from < s->length ? from : s->length;
    if (from >= s->length) return -1;
    for (int64_t i = from; i + search->length <= s->length; ++i) {
        if (memcmp(s->units + i, search->units, size_t(search->length) * 2) == 0) return int32_t(i);
    }
    return -1;
}

uint32_t UTF8_CodeUnitAt(const char* text, int64_t index)
{
    if (index < 0) return 0;
    UTF8Reader reader;
    reader.Init(text);
    int64_t at = 0;
    for (uint32_t c; (c = reader.Next()) != 0;) {
        if (c > 0xFFFF) {
            if (at == index) return 0xD800 | (((c - 0x10000) >> 10) & 0x3FF);
            if (at + 1 == index) return 0xDC00 | (c & 0x3FF);
            at += 2;
        } else {
            if (at == index) return c;
            at += 1;
        }
    }
    return 0;
}

SplitMatchResult* JS_SplitMatch(const char* text, int32_t position, const char* separator)
{
    const size_t length = strlen(text), sepLength = strlen(separator);
    // Keeps memcmp inside the text; position counts bytes here, not UTF-16 units.
    if (position < 0 || length < size_t(position) + sepLength) return nullptr;
    if (memcmp(text + position, separator, sepLength) != 0) return nullptr;
    return new SplitMatchResult{int32_t(position + sepLength), 0};
}

FixedTextBuffer::~FixedTextBuffer() { MemFree(text); }

void FixedTextBuffer::Init()
{
    MemFree(text);
    text = static_cast<char*>(MEM_ALLOC(kInitialBytes));
    capacity = kInitialBytes;
    used = 0;
}

void FixedTextBuffer::Append(const char* more)
{
    if (!more) return;
    if (!text) Init();
    const size_t n = strlen(more);
    // The extra byte is for the terminator, which used does not count. With 32,700 bytes used, 100
    // more need 32,801, so capacity grows to 49,152; a need beyond half again is met exactly. more
    // must not point into text, which the reallocation may move.
    if (used + n + 1 > capacity) {
        size_t grown = capacity * 3 / 2;
        if (grown < used + n + 1) grown = used + n + 1;
        text = static_cast<char*>(MEM_REALLOC(text, grown));
        capacity = grown;
    }
    memcpy(text + used, more, n);
    used += n;
    text[used] = 0;
}

void FixedTextBuffer::AppendChar(char c)
{
    // A zero character appends nothing, since Append measures with strlen.
    const char one[2] = {c, 0};
    Append(one);
}
