// The text operations behind the string built-ins. Texts are UTF-8 (core/utf8.h); positions
// count characters from 1, except the byte operations, which count bytes from 1. A null text
// reads as the empty text. Results are built in std::string, so no size is fixed in advance.
#pragma once
#include <cstdint>
#include <string>

std::string String_Chr(int32_t codepoint);
std::string String_AnsiChar(int32_t byte);
int64_t String_Ord(const char* text);
std::string String_Copy(const char* text, int32_t position, int32_t count);
std::string String_CharAt(const char* text, int32_t position);
int64_t String_OrdAt(const char* text, int32_t position);
// The byte as a signed 8-bit number; 0 for an empty text.
int32_t String_ByteAt(const char* text, int32_t position);
// False (copy unchanged) when the byte position is outside the text.
bool String_SetByteAt(const char* text, int32_t position, int32_t byte, std::string* out);
std::string String_Delete(const char* text, int32_t position, int32_t count);
std::string String_Insert(const char* pattern, const char* text, int32_t position);
std::string String_Lower(const char* text);
std::string String_Upper(const char* text);
// False when the result would not fit a string record (more than 2^31 - 2 bytes).
bool String_Repeat(const char* text, int32_t count, std::string* out);
std::string String_Letters(const char* text);
std::string String_Digits(const char* text);
std::string String_LettersDigits(const char* text);
// 1-based character position of the first occurrence; 0 when absent or either is empty.
int64_t String_Pos(const char* pattern, const char* text);
// False (out empty) when the result would not fit a string record, as for String_Repeat.
bool String_Replace(const char* text, const char* pattern, const char* replacement, bool all, std::string* out);
// Occurrences, overlapping ones included; an empty pattern counts every character.
int64_t String_Count(const char* pattern, const char* text);
// The number in a fixed-point field of width total + decimals with that many decimals.
std::string String_Format(double value, int32_t total, int32_t decimals);

// Longest text a string value can hold (its size field is 32-bit). Fuzzing runs under a
// memory limit that a legal 2 GB text would trip, so there the bound is 16 MiB, as for the
// operators' texts.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int64_t STRING_MAX_BYTES = int64_t(16) << 20;
#else
constexpr int64_t STRING_MAX_BYTES = 0x7FFFFFFE;
#endif

struct RValue;
// The text form of a value (as string() gives it) in a new engine allocation the caller frees.
char* Value_ToString(const RValue& v);
