// Text of the object model: script strings are UTF-8, the String functions count UTF-16 code
// units. The UTF-16 form of a string, the reader the object model walks UTF-8 with, and the
// unit lookups and buffers of the String and Array functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/value.h"

// The base of objects that a pointer value with the owned flag deletes when released.
using COwnedObject = ValueOwnedObject;

// Reads code points of UTF-8 text without validating it. A sequence cut by the terminator ends
// the text (the reader never steps past it), and a surrogate encoded in three bytes reads as
// that unit, so lone surrogates survive a round trip through UTF-16.
struct UTF8Reader {
    const char* start = nullptr;
    const char* cursor = nullptr;
    size_t length = 0;

    void Init(const char* text);
    // The next code point; 0 at the end of the text.
    uint32_t Next();
};

struct C_UTF16String : COwnedObject {
    explicit C_UTF16String(const char* utf8);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    uint16_t* units = nullptr;
    int32_t length = 0;
};

// out becomes a string holding the UTF-8 form of units start .. start + count - 1 (clamped to
// the string). A surrogate without its partner inside the range is written as itself.
void C_UTF16String_RangeToValue(const C_UTF16String* string, RValue& out, int32_t start, int32_t count);
int32_t C_UTF16String_IndexOf(const C_UTF16String* string, const C_UTF16String* search, int32_t from);
// The UTF-16 unit at index of UTF-8 text; 0 past the end.
uint32_t UTF8_CodeUnitAt(const char* text, int64_t index);

struct SplitMatchResult {
    int32_t endIndex;
    int32_t captures;
};
// A new result (the caller deletes it) when separator occurs in text at position, else null.
SplitMatchResult* JS_SplitMatch(const char* text, int32_t position, const char* separator);

// The text String.prototype.replace builds: starts with 32,768 zeroed bytes and grows by half
// again whenever an append would not fit, so a long result is never cut or overrun.
struct FixedTextBuffer {
    char* text = nullptr;
    size_t capacity = 0;
    size_t used = 0;

    FixedTextBuffer() = default;
    FixedTextBuffer(const FixedTextBuffer&) = delete;
    FixedTextBuffer& operator=(const FixedTextBuffer&) = delete;
    ~FixedTextBuffer();

    static constexpr size_t kInitialBytes = 32768;
    void Init();
    void Append(const char* more);
    void AppendChar(char c);
};
