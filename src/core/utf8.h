// Character-level helpers over the engine's zero-terminated UTF-8 text.
//
// A character is one Unicode code point (1 to 4 bytes). Decoding never reads past the
// terminating zero: a lead byte whose continuation bytes are missing or wrong, a stray
// continuation byte, an overlong form, a surrogate or a value above U+10FFFF each decode
// as U+FFFD and consume exactly one byte, so every walk over a text makes progress and
// counts the same characters as every other walk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t UTF8_REPLACEMENT = 0xFFFD;
constexpr uint32_t UTF8_MAX_CODEPOINT = 0x10FFFF;

// The text with each byte that starts no character replaced by U+FFFD; valid text comes back
// unchanged. For programs and libraries that refuse text that is not UTF-8.
std::string UTF8_Repaired(const char* text);

// Number of bytes of the character at text (0 at the terminator). Agrees with UTF8_Decode.
int UTF8_CharBytes(const char* text);
// The code point at *cursor; the cursor moves past it. At the terminator: 0, cursor unmoved.
uint32_t UTF8_Decode(const char** cursor);
// Bytes that UTF8_Encode writes for a code point (above U+10FFFF: the replacement's 3).
int UTF8_EncodedBytes(uint32_t codepoint);
// Writes 1 to 4 bytes (no terminator) and moves the cursor past them.
void UTF8_Encode(char** cursor, uint32_t codepoint);
// Characters before the terminator; null counts as empty.
int64_t UTF8_Length(const char* text);
// Pointer to the character at 0-based position index, or to the terminator when the text
// is shorter.
const char* UTF8_Skip(const char* text, int64_t index);

// 0 when equal with A-Z folded to a-z (only ASCII folds, as in the C locale).
int UTF8_CompareNoCase(const char* a, const char* b);
// 0 when the first n characters are equal (n = 0: always 0; negative n: the first character).
int UTF8_CompareN(const char* a, const char* b, int64_t n);
// First position in text where pattern occurs, or null. Empty pattern: the start of a
// non-empty text; empty text: null.
const char* UTF8_Find(const char* text, const char* pattern);

// In place: "#" becomes a carriage return, "\#" becomes "#". Returns the characters left.
int Common_HashToLineBreak(char* text);
// New text (engine allocator) with the low byte of each 16-bit unit, same length.
char* Common_UTF16ToByte(const uint16_t* text);
// New UTF-8 copy (engine allocator) of an environment variable's value, or null when unset.
char* Env_GetVariable(const char* name);
bool Common_IsBigEndian();
