// The text form of the data structures: a little-endian byte stream written out as upper-case
// hexadecimal (stacks, queues, lists, priority queues, grids), and a text of its own for maps.
// Texts come from files and saves: every reader checks each count against the bytes left and
// never trusts a kind word.
#pragma once
#include <cstdint>
#include "core/value.h"

class CStream;

enum DsTextCode : int32_t {
    DS_CODE_STACK = 101,
    DS_CODE_QUEUE = 201,
    DS_CODE_LIST = 301,
    DS_CODE_PRIORITY = 501,
    DS_CODE_GRID = 601,
};

// Arrays inside a text nest at most this deep.
constexpr int DS_TEXT_MAX_NESTING = 64;
// The longest stream whose hexadecimal text still fits in a script string. An array met once
// the stream is this long (or the maxBytes given to a writer) goes out with no rows.
constexpr int64_t DS_TEXT_MAX_BYTES = (INT32_MAX - 1) / 2;

void DsText_WriteValue(CStream& stream, const RValue& value, int64_t maxBytes = DS_TEXT_MAX_BYTES);
void DsText_WriteValues(CStream& stream, const RValue* values, int32_t count, int64_t maxBytes = DS_TEXT_MAX_BYTES);
// An int32 count, then that many values: what DsText_ReadCountedValues reads.
void DsText_WriteCountedValues(CStream& stream, const RValue* values, int32_t count,
                               int64_t maxBytes = DS_TEXT_MAX_BYTES);
// Reads one value into out (which holds nothing); false when the bytes run out or nest too deep.
bool DsText_ReadValue(CStream& stream, bool legacy, RValue& out);
// Reads count values into a new block of count slots (null for 0); false (nothing kept) on
// any failure, including a count that cannot fit in the bytes left.
bool DsText_ReadValues(CStream& stream, bool legacy, int64_t count, RValue** out);
// An int32 count, then that many values.
bool DsText_ReadCountedValues(CStream& stream, bool legacy, RValue** out, int32_t* outCount);
// An int32 that must be wholly inside the bytes.
bool DsText_ReadInt(CStream& stream, int32_t* out);

// The hexadecimal text of everything written to stream; a new engine-allocated text (MemFree),
// or null when nothing was written.
char* DsText_ToHex(const CStream& stream);
