/*
 * Keeps blocks of bytes that scripts address by table index, and moves typed values, raw bytes,
 * text, file contents, hashes and surface pixels in and out of them. The cursor calls work at a
 * shared position, while the calls that take an offset leave it alone. Ranged copies narrow the
 * request first, then grow a destination that may grow, and then move the bytes in pieces. A
 * used-size mark rises with writes and bounds how far text reads search. The table owns its
 * buffers; a buffer sent with an async event is held by a count until that event is cleaned up.
 */
#include "files/buffer.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>
#include "core/arg_check.h"
#include "core/hash.h"
#include "core/memory.h"
#include "files/file_access.h"
#include "graphics/surface.h"
#include "script/errors.h"

namespace {

// Numbers arrive as reals; integers are taken with defined results for values out of range.
int64_t Real_ToInt64(double d)
{
    // NaN and values outside the int64 range are settled before the cast, because converting them
    // to an integer is undefined in C++.
    if (std::isnan(d)) return 0;
    // The bound is 2^63, one more than INT64_MAX, which a double cannot hold exactly; hence >= and
    // not >.
    if (d >= 9.2233720368547758e18) return INT64_MAX;
    if (d <= -9.2233720368547758e18) return INT64_MIN;
    return int64_t(d);
}

// The integer an integer type stores: an int64 keeps all its bits (its double may have lost the
// low ones), any other number is its real truncated.
int64_t Number_ToInt64(const RValue& value)
{
    return Value_Kind(value) == VALUE_INT64 ? value.v64 : Real_ToInt64(Arg_NumberOrZero(value));
}

// Remainder that is not negative for a positive m, which offsets before the start of a wrap buffer
// need: Mod(-3, 8) is -3 + 8 = 5, where % alone gives -3.
int64_t Mod(int64_t a, int64_t m)
{
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The bytes a typed write stores. Strings point at their own text; numbers at `word`.
struct ItemBytes {
    uint8_t word[8];
    // Borrowed: points into the value's text or at this struct's own word. The item must not
    // outlive the value, and a copy of a number item would still point at the first one's word.
    const uint8_t* bytes = nullptr;
    int64_t length = 0;
};

// False for f16, unknown codes and a value of the wrong kind.
bool Item_Build(int type, const RValue& value, ItemBytes& out)
{
    if (type == BUFFER_STRING || type == BUFFER_TEXT) {
        if (Value_Kind(value) != VALUE_STRING) return false;
        const char* text = Value_GetCString(value);
        if (!text) text = "\x04";   // a string value without text
        out.bytes = reinterpret_cast<const uint8_t*>(text);
        // BUFFER_STRING stores the closing zero and BUFFER_TEXT does not: "abc" takes 4 bytes as
        // the one and 3 as the other.
        out.length = int64_t(strlen(text)) + (type == BUFFER_STRING ? 1 : 0);
        return true;
    }
    if (!Arg_IsNumber(value)) return false;
    double d = Arg_NumberOrZero(value);
    int64_t whole = Number_ToInt64(value);
    out.bytes = out.word;
    // The type of the argument decides how many bytes are stored, so the casts in the switch below
    // set the item's length.
    auto put = [&](auto word) {
        memcpy(out.word, &word, sizeof word);
        out.length = sizeof word;
    };
    switch (type) {
    // Signed and unsigned types share a case because only the low bits are kept: 300 stores 44,
    // and -1 stores 255, which a signed read turns back into -1.
    case BUFFER_U8: case BUFFER_S8: put(uint8_t(whole)); return true;
    case BUFFER_U16: case BUFFER_S16: put(uint16_t(whole)); return true;
    case BUFFER_U32: case BUFFER_S32: put(uint32_t(whole)); return true;
    case BUFFER_F32: put(float(d)); return true;
    case BUFFER_F64: put(d); return true;
    // The threshold is above one half, so 0.5 itself and negative numbers store 0.
    case BUFFER_BOOL: put(uint8_t(d > 0.5 ? 1 : 0)); return true;
    case BUFFER_U64:
        // The integer value: an int64 payload unchanged, a real truncated (never its raw bits).
        // Reals from 2^63 up to 2^64 are still u64 values; only beyond them does the int64 rule
        // saturate.
        if (Value_Kind(value) != VALUE_INT64 && d >= 9.2233720368547758e18 && d < 1.8446744073709552e19)
            put(uint64_t(d));
        else
            put(uint64_t(whole));
        return true;
    default: return false;
    }
}

// Converts the little-endian bytes of a number type; false for types without a number.
bool Item_Convert(int type, const uint8_t* b, RValue& out)
{
    auto get = [&](auto word) {
        memcpy(&word, b, sizeof word);
        return word;
    };
    switch (type) {
    case BUFFER_U8: case BUFFER_BOOL: out = Value_Real(get(uint8_t{})); return true;
    case BUFFER_S8: out = Value_Real(get(int8_t{})); return true;
    case BUFFER_U16: out = Value_Real(get(uint16_t{})); return true;
    case BUFFER_S16: out = Value_Real(get(int16_t{})); return true;
    case BUFFER_U32: out = Value_Real(get(uint32_t{})); return true;
    case BUFFER_S32: out = Value_Real(get(int32_t{})); return true;
    case BUFFER_F32: out = Value_Real(get(float{})); return true;
    case BUFFER_F64: out = Value_Real(get(double{})); return true;
    // Returned as an int64 to keep all 64 bits, which a real could not; stored values from 2^63 up
    // therefore read back as negative numbers.
    case BUFFER_U64: out = Value_Int64(get(int64_t{})); return true;
    default: return false;
    }
}

// The comparison is case-sensitive and looks at the start of the name only.
bool IsUrl(const char* name)
{
    return strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0;
}

}  // namespace

// Returns 0 for strings, text and unknown codes, which callers take as "no fixed size". f16 has a
// size here although no value can be built for it or converted from it.
int Buffer_SizeOfType(int type)
{
    switch (type) {
    case BUFFER_U8: case BUFFER_S8: case BUFFER_BOOL: return 1;
    case BUFFER_U16: case BUFFER_S16: case BUFFER_F16: return 2;
    case BUFFER_U32: case BUFFER_S32: case BUFFER_F32: return 4;
    case BUFFER_F64: case BUFFER_U64: return 8;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Construction

static int Buffer_AlignmentFor(int requested)
{
    // The remainder is rounded up to a power of two, so the result lies between 1 and 512: 3 gives
    // 4, 300 gives 512, while 512 itself leaves remainder 0 and gives 1. Zero and negative
    // requests also give 1.
    int r = requested % 512;
    int a = 1;
    while (a < r) a <<= 1;
    return a;
}

IBuffer::IBuffer() = default;

// Allocates alignment bytes more than asked so that the data can start at an aligned address
// inside the block. The size is set only once the allocation has succeeded; Buffer_Create compares
// it with the request to detect a failure or a clamped size.
IBuffer::IBuffer(int64_t size, int kind, int alignment)
    : m_alignment(Buffer_AlignmentFor(alignment)), m_kind(kind)
{
    size = Clamp64(size, 0, BUFFER_MAX_SIZE);
    m_block = static_cast<uint8_t*>(MEM_ALLOC(size_t(size + m_alignment)));
    if (!m_block) return;
    uintptr_t address = reinterpret_cast<uintptr_t>(m_block);
    // Steps to the next aligned address: with alignment 16 and an address 5 past a multiple, (16 -
    // 5) % 16 = 11 bytes. The outer remainder turns a full step of 16 into 0 when the address is
    // aligned already.
    m_data = m_block + (uintptr_t(m_alignment) - address % uintptr_t(m_alignment)) % uintptr_t(m_alignment);
    // A new buffer counts as used to its end, so a text read may search all of it.
    m_size = m_usedSize = size;
}

// Uses the given memory where it lies, without moving the start to an aligned address; the
// alignment then governs positions only. Null memory gives size 0. m_usedSize is initialised from
// m_size, so the class must declare m_size before it.
IBuffer::IBuffer(void* memory, int64_t size, int kind, int alignment, bool owns)
    : m_block(static_cast<uint8_t*>(memory)), m_data(static_cast<uint8_t*>(memory)),
      m_size(memory ? Clamp64(size, 0, BUFFER_MAX_SIZE) : 0), m_alignment(Buffer_AlignmentFor(alignment)),
      m_kind(kind), m_usedSize(m_size), m_owns(owns)
{
}

IBuffer::~IBuffer()
{
    // Frees the block and not m_data, which may lie some bytes inside it.
    if (m_owns) MemFree(m_block);
    Value_Release(scratch);
}

Buffer_Standard::~Buffer_Standard() = default;
Buffer_Fast::~Buffer_Fast() = default;

// ---------------------------------------------------------------------------------------------
// Position helpers

void IBuffer::Align()
{
    if (m_alignment <= 1) return;
    int64_t a = m_alignment;
    // Rounds up the position plus the phase, not the bare position, so the grid runs on across the
    // end of a wrap buffer. With alignment 4 and position 5, phase 0 gives 8; phase 2 gives 8 - 2
    // = 6.
    m_position = (m_position + m_wrapPhase + a - 1) / a * a - m_wrapPhase;
}

// Brings a position at or past the end of a wrap buffer back inside and remembers in m_wrapPhase
// how far the laps shifted the alignment grid. Size 10, alignment 4, position 12: one turn,
// position 2, phase 10 mod 4 = 2, and 2 + 2 is a multiple of 4 just as 12 was.
void IBuffer::NormaliseWrap()
{
    if (!Wraps() || m_position < m_size) return;
    int64_t turns = m_position / m_size;
    m_position -= turns * m_size;
    // Both factors are reduced before they are multiplied, which keeps the product small for any
    // number of turns.
    m_wrapPhase = int(Mod(m_wrapPhase + Mod(turns, m_alignment) * Mod(m_size, m_alignment), m_alignment));
}

// Doubles the size until needed bytes fit; an empty buffer starts at the bytes needed.
bool IBuffer::GrowToFit(int64_t needed)
{
    if (needed <= m_size) return true;
    if (needed > BUFFER_MAX_SIZE) return false;
    // needed is above m_size here and so at least 1; starting an empty buffer from it keeps the
    // doubling from staying at 0. A size of 8 with 20 needed goes to 16 and then 32.
    int64_t size = m_size > 0 ? m_size : needed;
    while (size < needed) size *= 2;
    Resize(std::min(size, BUFFER_MAX_SIZE));
    // Resize leaves the size as it was when the allocation fails, so the size is checked again
    // instead of assuming success.
    return m_size >= needed;
}

// A high-water mark: going back and writing earlier bytes does not lower it, and it cannot pass
// the size.
void IBuffer::NoteUsed(int64_t end) { m_usedSize = std::min(std::max(m_usedSize, end), m_size); }

// ---------------------------------------------------------------------------------------------
// Typed items

int IBuffer::Write(int type, const RValue& value)
{
    // Aligning comes first because it can push the position past the end, which the normalising
    // then folds back on a wrap buffer. The aligned position stays even if the write fails below.
    Align();
    NormaliseWrap();
    // Room is tested before the value: at the end of a buffer that cannot grow the result is -2
    // even for a value of the wrong kind, which otherwise gives -1.
    if (m_position >= m_size && m_kind != BUFFER_GROW) return -2;
    ItemBytes item;
    if (!Item_Build(type, value, item)) return -1;
    // Subtracting from the limit avoids adding to the position before the sum is known to be in
    // range.
    if (m_position > BUFFER_MAX_SIZE - item.length) return -2;
    if (m_position + item.length > m_size) {
        if (m_kind == BUFFER_GROW) {
            if (!GrowToFit(m_position + item.length)) return -2;
        } else if (!Wraps()) {
            return -2;
        }
    }
    if (Wraps()) {
        // A string may be longer than the buffer and go round several times, so the crossing is
        // remembered: the final position alone would not show that the end was reached.
        bool crossed = false;
        for (int64_t i = 0; i < item.length; ++i) {
            m_data[m_position++] = item.bytes[i];
            if (m_position == m_size) {
                m_position = 0;
                // Starting again at 0 moves the alignment grid by one buffer size, as in
                // NormaliseWrap.
                m_wrapPhase = int(Mod(m_wrapPhase + m_size, m_alignment));
                crossed = true;
            }
        }
        // A write that reached the end has used the buffer up to it.
        NoteUsed(crossed ? m_size : m_position);
        return 0;
    }
    memcpy(m_data + m_position, item.bytes, size_t(item.length));
    m_position += item.length;
    NoteUsed(m_position);
    return 0;
}

int IBuffer::Read(int type, RValue& out)
{
    // The old value is released first, so out must hold a valid value on entry, even if only a
    // number.
    Value_Release(out);
    out = Value_Real(0);
    Align();
    NormaliseWrap();
    if (m_position >= m_size) {
        // Reading at the end puts -3 in the result while the call returns -1; other failures leave
        // 0 in the result.
        out = Value_Real(-3);
        return -1;
    }
    if (type == BUFFER_STRING || type == BUFFER_TEXT) {
        // Text ends at the used size at the latest. A position already beyond that gives an empty
        // range instead of a negative length.
        int64_t limit = std::max(m_position, std::min(m_usedSize, m_size));
        const uint8_t* start = m_data + m_position;
        const void* zero = memchr(start, 0, size_t(limit - m_position));
        int64_t length = zero ? static_cast<const uint8_t*>(zero) - start : limit - m_position;
        // Steps over the closing zero, and one byte further even when none was found: five used
        // bytes without a zero, read from 0, leave the position at 6. Text is not joined across
        // the end of a wrap buffer.
        m_position += length + 1;
        if (!Value_SetStringN(out, reinterpret_cast<const char*>(start), size_t(length))) {
            out = Value_Real(0);
            return -1;
        }
        return 0;
    }
    int64_t length = Buffer_SizeOfType(type);
    // A number cut off by the end is refused before any byte is taken, so the position moves no
    // further than the alignment took it.
    if (m_position + length > m_size && !Wraps()) {
        out = Value_Real(-3);
        return -1;
    }
    uint8_t bytes[8] = {};
    for (int64_t i = 0; i < length; ++i) {
        bytes[i] = m_data[m_position++];
        if (m_position == m_size && Wraps()) {
            m_position = 0;
            m_wrapPhase = int(Mod(m_wrapPhase + m_size, m_alignment));
        }
    }
    // The bytes are already consumed here: an f16 read moves the position by 2 and still fails.
    // Unknown codes have length 0 and fail without moving.
    if (!Item_Convert(type, bytes, out)) {
        out = Value_Real(0);
        return -1;
    }
    return 0;
}

// Reads at an offset without using the position or the alignment. The result is 0 for a negative
// or too large offset, and for strings, f16 and u64.
void IBuffer::Peek(int64_t offset, int type, RValue& out)
{
    Value_Release(out);
    out = Value_Real(0);
    int64_t length = Buffer_SizeOfType(type);
    if (offset < 0 || m_size <= 0 || length == 0 || type == BUFFER_F16 || type == BUFFER_U64) return;
    // Offsets are reduced only on a wrap buffer; otherwise the whole item must fit, and a buffer
    // smaller than the item refuses every offset because the difference is negative.
    if (Wraps()) offset %= m_size;
    else if (offset > m_size - length) return;
    uint8_t bytes[8] = {};
    // The remainder matters only for an item that crosses the end of a wrap buffer; elsewhere the
    // check above keeps the sum below the size.
    for (int64_t i = 0; i < length; ++i) bytes[i] = m_data[(offset + i) % m_size];
    Item_Convert(type, bytes, out);
}

// Writes at an offset without alignment and without moving the position; strings are accepted, u64
// is not. An item that does not fit a buffer without wrapping writes nothing at all.
void IBuffer::Poke(int64_t offset, int type, const RValue& value)
{
    ItemBytes item;
    if (offset < 0 || m_size <= 0 || type == BUFFER_U64 || !Item_Build(type, value, item)) return;
    if (Wraps()) {
        offset %= m_size;
        for (int64_t i = 0; i < item.length; ++i) m_data[(offset + i) % m_size] = item.bytes[i];
    } else {
        if (offset > m_size - item.length) return;
        memcpy(m_data + offset, item.bytes, size_t(item.length));
    }
    // On a wrap buffer the sum can pass the end; NoteUsed caps it, which marks the whole buffer
    // used, as an item crossing the end should.
    NoteUsed(offset + item.length);
}

int64_t IBuffer::Seek(int base, int64_t offset)
{
    int64_t at;
    switch (base) {
    case 0:
        // Clamped to the largest buffer size and not to the current one, so a seek may go past the
        // end; a later Write then grows a grow buffer up to there, and gives -2 on a fixed one.
        m_position = Clamp64(offset, 0, BUFFER_MAX_SIZE);
        m_wrapPhase = 0;
        return m_position;
    case 1:
        // On overflow half the int64 range stands in, so that negating it and adding the size
        // below cannot overflow again.
        if (__builtin_add_overflow(m_position, offset, &at)) at = offset < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
        if (Wraps()) {
            if (at < 0) {
                // Rounds up to the number of laps that makes the position non-negative: from
                // position 2 by -5 in a buffer of 8, at is -3, one turn, and the result is 5. The
                // phase goes back by the same laps.
                int64_t turns = (-at + m_size - 1) / m_size;
                at += turns * m_size;
                m_wrapPhase = int(Mod(m_wrapPhase - Mod(turns, m_alignment) * Mod(m_size, m_alignment), m_alignment));
            }
            m_position = at;
            NormaliseWrap();
        } else {
            m_position = Clamp64(at, 0, BUFFER_MAX_SIZE);
        }
        return m_position;
    case 2:
        // The offset counts backwards from the end: size 10 and offset 3 give 7. A negative offset
        // is clamped to 0 and lands on the end itself.
        m_position = m_size - Clamp64(offset, 0, m_size);
        m_wrapPhase = 0;
        return m_position;
    default:
        return m_position;
    }
}

// ---------------------------------------------------------------------------------------------
// Size and untyped bytes

int64_t IBuffer::Resize(int64_t newSize)
{
    // Moves the data to a new block, even when shrinking, so pointers into the old data are
    // invalid afterwards. Returns the used size, not the new size; callers that need to know
    // whether it worked compare m_size.
    newSize = Clamp64(newSize, 0, BUFFER_MAX_SIZE);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(size_t(newSize + m_alignment)));
    // Nothing has been changed yet, so a failed allocation leaves the buffer and its contents
    // usable.
    if (!block) return m_usedSize;
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    uint8_t* data = block + (uintptr_t(m_alignment) - address % uintptr_t(m_alignment)) % uintptr_t(m_alignment);
    if (m_data) memcpy(data, m_data, size_t(std::min(m_size, newSize)));
    // Borrowed memory is left to its owner. From here on the buffer has a block of its own, and
    // later writes no longer reach the memory it was created on.
    if (m_owns) MemFree(m_block);
    m_block = block;
    m_data = data;
    m_owns = true;
    m_size = newSize;
    // Growth for a write passes a size beyond the position and so keeps it; a shrink to or below
    // the position starts again at 0.
    if (m_position >= newSize) {
        m_position = 0;
        m_wrapPhase = 0;
    }
    m_usedSize = std::min(std::max(m_usedSize, m_position), newSize);
    return m_usedSize;
}

// Copies between memory and a wrap buffer at the position, continuing at offset 0 at the end;
// true when the end was reached.
bool IBuffer::WrapTransfer(uint8_t* memory, int64_t length, bool intoBuffer)
{
    NormaliseWrap();
    bool reachedEnd = false;
    for (int64_t done = 0; done < length;) {
        // A piece stops at the end of the buffer: size 8, position 6 and length 5 move 2 bytes,
        // then 3 from offset 0, leaving the position at 3.
        int64_t piece = std::min(length - done, m_size - m_position);
        if (intoBuffer) memcpy(m_data + m_position, memory + done, size_t(piece));
        else memcpy(memory + done, m_data + m_position, size_t(piece));
        done += piece;
        m_position += piece;
        if (m_position == m_size) {
            m_position = 0;
            reachedEnd = true;
        }
    }
    return reachedEnd;
}

// Writes raw bytes at the position without aligning it and returns how many were stored. A fixed
// buffer takes what fits, a wrap buffer takes everything, and a grow buffer takes everything or
// nothing.
int64_t IBuffer::WriteBytes(const void* memory, int64_t elementSize, int64_t count)
{
    int64_t length;
    if (elementSize <= 0 || count <= 0 || __builtin_mul_overflow(elementSize, count, &length)) return 0;
    const auto* bytes = static_cast<const uint8_t*>(memory);
    if (m_kind == BUFFER_GROW) {
        if (m_position > BUFFER_MAX_SIZE - length) return 0;
        // Grows to exactly the bytes needed, unlike the doubling of typed writes, so many small
        // raw writes reallocate each time they pass the end.
        if (m_position + length > m_size) Resize(m_position + length);
        if (m_position + length > m_size) return 0;
    } else if (Wraps()) {
        // The const can be cast away because WrapTransfer only reads from the memory when it
        // copies into the buffer.
        bool reachedEnd = WrapTransfer(const_cast<uint8_t*>(bytes), length, true);
        NoteUsed(reachedEnd ? m_size : m_position);
        return length;
    } else {
        if (m_position >= m_size) return 0;
        length = std::min(length, m_size - m_position);
    }
    memcpy(m_data + m_position, bytes, size_t(length));
    m_position += length;
    NoteUsed(m_position);
    return length;
}

// Returns the bytes delivered: cut at the end of the buffer, except on a wrap buffer, which
// repeats its contents until the full length is filled.
int64_t IBuffer::ReadBytes(void* memory, int64_t elementSize, int64_t count)
{
    int64_t length;
    if (elementSize <= 0 || count <= 0 || __builtin_mul_overflow(elementSize, count, &length)) return 0;
    auto* bytes = static_cast<uint8_t*>(memory);
    if (Wraps()) {
        WrapTransfer(bytes, length, false);
        return length;
    }
    if (m_position >= m_size) return 0;
    length = std::min(length, m_size - m_position);
    memcpy(bytes, m_data + m_position, size_t(length));
    m_position += length;
    return length;
}

// Null text is written as the same one-character string that Item_Build uses for a string without
// text.
void IBuffer::WriteString(const char* text)
{
    if (!text) text = "\x04";
    Value_SetString(scratch, text);
    Write(BUFFER_STRING, scratch);
    Value_SetReal(scratch, 0);
}

// Returns a copy that the caller must release with MemFree, or null when the read failed; an empty
// string gives an empty copy and not null. The copy has to be made before scratch is set back to
// 0.
char* IBuffer::ReadString()
{
    if (Read(BUFFER_STRING, scratch) != 0 || Value_Kind(scratch) != VALUE_STRING) {
        Value_SetReal(scratch, 0);
        return nullptr;
    }
    char* copy = MemCopyText(Value_GetCString(scratch) ? Value_GetCString(scratch) : "");
    Value_SetReal(scratch, 0);
    return copy;
}

uint8_t* IBuffer::CopyRegionToMemory(int64_t offset, int64_t size, int64_t* outLength)
{
    // An offset outside the buffer is clamped, also on a wrap buffer, so the region never runs
    // round the end. With 10 bytes, offset 7 and size 5 copy 3; a negative size means up to the
    // end.
    offset = m_size > 0 ? Clamp64(offset, 0, m_size - 1) : 0;
    int64_t behind = m_size - offset;
    int64_t length = size < 0 ? behind : std::min(size, behind);
    // The extra byte makes an empty region a valid block too, so null means a failed allocation
    // and nothing else. The caller frees the block.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(size_t(length + 1)));
    if (!block) length = 0;
    else if (length > 0) memcpy(block, m_data + offset, size_t(length));
    *outLength = length;
    return block;
}

int IBuffer::CopyMemoryToRegion(const void* memory, int64_t length, int64_t sourceOffset, int64_t size,
                                int64_t destinationOffset)
{
    // The result says whether there was memory to copy from; it stays 1 when the ranges left
    // nothing to copy.
    if (!memory) return 0;
    Buffer_CopyMemoryToBuffer(this, memory, length, sourceOffset, size, destinationOffset,
                              m_kind == BUFFER_GROW || m_size == 0, Wraps(), false);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Copies between blocks

namespace {

// A copy request that the clamp functions narrow in place before Copy_Pieces runs. They may also
// clear a wrap flag, so later steps must read the flags from here and not from the caller's
// arguments.
struct CopySides {
    int64_t sourceOffset, size, destinationOffset;
    bool sourceWraps, destinationWraps;
};

// Source rules shared by both copies: false when nothing can be copied.
bool Copy_ClampSource(CopySides& c, int64_t sourceLength)
{
    if (sourceLength <= 0) return false;
    if (c.size < 0) c.size = sourceLength;
    if (c.sourceWraps) {
        c.sourceOffset = Mod(c.sourceOffset, sourceLength);
        // A range that stays inside the source needs no wrapping; clearing the flag allows the
        // single move in Copy_Pieces.
        if (c.sourceOffset + c.size <= sourceLength) c.sourceWraps = false;
    } else {
        // A negative offset becomes 0 without shortening the size. A source of 10 with offset 8
        // and size 5 is cut to 2 bytes.
        c.sourceOffset = Clamp64(c.sourceOffset, 0, sourceLength - 1);
        c.size = std::min(c.size, sourceLength - c.sourceOffset);
    }
    return true;
}

// For a destination that keeps its size. Without wrapping the copy is cut at the end; with
// wrapping the size stays, and Copy_Pieces deals with the surplus laps.
bool Copy_ClampFixedDestination(CopySides& c, int64_t destinationSize)
{
    if (destinationSize <= 0) return false;
    if (c.destinationWraps) {
        c.destinationOffset = Mod(c.destinationOffset, destinationSize);
    } else {
        if (c.destinationOffset < 0) c.destinationOffset = 0;
        if (c.destinationOffset >= destinationSize) return false;
        c.size = std::min(c.size, destinationSize - c.destinationOffset);
    }
    return true;
}

// Copies in pieces bounded by both ends; the end offset in the destination.
int64_t Copy_Pieces(uint8_t* destination, int64_t destinationSize, const uint8_t* source, int64_t sourceSize,
                    const CopySides& c)
{
    int64_t from = c.sourceOffset, to = c.destinationOffset, left = c.size;
    if (!c.sourceWraps && !c.destinationWraps) {
        // memmove, because source and destination can be overlapping ranges of the same buffer.
        memmove(destination + to, source + from, size_t(left));
        return to + left;
    }
    // A wrapping destination is rewritten at most once over: only its last lap shows.
    if (c.destinationWraps && left > destinationSize) {
        // Advances both ends by the bytes that would be overwritten: 20 bytes into a destination
        // of 8 skip 12 and write the last 8.
        int64_t skip = (left - destinationSize);
        from = c.sourceWraps ? (from + skip) % sourceSize : from + skip;
        to = (to + skip) % destinationSize;
        left = destinationSize;
    }
    while (left > 0) {
        int64_t piece = left;
        if (c.sourceWraps) piece = std::min(piece, sourceSize - from);
        if (c.destinationWraps) piece = std::min(piece, destinationSize - to);
        memmove(destination + to, source + from, size_t(piece));
        left -= piece;
        from += piece;
        to += piece;
        if (c.sourceWraps && from == sourceSize) from = 0;
        if (c.destinationWraps && to == destinationSize) to = 0;
    }
    return to;
}

}  // namespace

int64_t Buffer_CopyMemoryToBuffer(IBuffer* buffer, const void* memory, int64_t memoryLength, int64_t sourceOffset,
                                  int64_t size, int64_t destinationOffset, bool grow, bool destinationWraps,
                                  bool sourceWraps)
{
    // Returns the end offset in the destination, or -1 when nothing was copied; on a wrapping
    // destination an end of 0 means the copy stopped exactly at the boundary.
    if (!buffer || !memory) return -1;
    CopySides c{sourceOffset, size, destinationOffset, sourceWraps, destinationWraps};
    if (!Copy_ClampSource(c, memoryLength)) return -1;
    // Copying a buffer into itself while it grows would read a released block.
    std::vector<uint8_t> own;
    const auto* source = static_cast<const uint8_t*>(memory);
    if (source >= buffer->m_data && source < buffer->m_data + buffer->m_size && grow) {
        own.assign(source, source + memoryLength);
        source = own.data();
    }
    if (grow) {
        // A destination that may grow is extended instead of wrapped. The source was clamped
        // first, so it grows only by bytes that will really be copied.
        c.destinationWraps = false;
        if (c.destinationOffset < 0) c.destinationOffset = 0;
        if (c.destinationOffset > BUFFER_MAX_SIZE - c.size) return -1;
        if (c.destinationOffset + c.size > buffer->m_size) buffer->Resize(c.destinationOffset + c.size);
        // Still too small means that the resize failed; leaving here keeps the copy inside the old
        // block.
        if (c.destinationOffset + c.size > buffer->m_size) return -1;
    } else if (!Copy_ClampFixedDestination(c, buffer->m_size)) {
        return -1;
    }
    int64_t end = Copy_Pieces(buffer->m_data, buffer->m_size, source, memoryLength, c);
    // A wrapped copy returns a small end offset although it filled the buffer to its end, so the
    // whole size is recorded as used in that case.
    bool lapped = c.destinationWraps && (c.destinationOffset + c.size >= buffer->m_size);
    buffer->NoteUsed(lapped ? buffer->m_size : end);
    return end;
}

// The copy between two plain blocks: the same clamping as for buffers, but the destination cannot
// grow and no used size is kept.
int64_t Buffer_CopyMemoryToMemory(uint8_t* destination, int64_t destinationSize, const uint8_t* source,
                                  int64_t sourceSize, int64_t sourceOffset, int64_t size, int64_t destinationOffset,
                                  bool destinationWraps, bool sourceWraps)
{
    if (!destination || !source) return -1;
    CopySides c{sourceOffset, size, destinationOffset, sourceWraps, destinationWraps};
    if (!Copy_ClampSource(c, sourceSize) || !Copy_ClampFixedDestination(c, destinationSize)) return -1;
    return Copy_Pieces(destination, destinationSize, source, sourceSize, c);
}

void IBuffer::Copy(int64_t sourceOffset, int64_t size, IBuffer* destination, int64_t destinationOffset)
{
    if (!destination) return;
    // The destination may be this buffer. An empty destination is allowed to grow whatever its
    // kind, since otherwise nothing could be copied into it.
    Buffer_CopyMemoryToBuffer(destination, m_data, m_size, sourceOffset, size, destinationOffset,
                              destination->m_kind == BUFFER_GROW || destination->m_size == 0,
                              destination->Wraps(), Wraps());
}

// Repeats one value over a range, spaced by the stride if it is positive and by the buffer's
// alignment otherwise. Bytes between values are zeroed or left as they are, and a last value that
// does not fit whole is left out. The position does not move.
void IBuffer::Fill(int64_t offset, int64_t size, int type, const RValue& value, int64_t stride, bool zeroGaps)
{
    ItemBytes item;
    if (m_size <= 0 || type == BUFFER_U64 || !Item_Build(type, value, item)) return;
    if (size < 0) size = m_size;
    const bool wraps = Wraps();
    if (wraps) {
        offset = Mod(offset, m_size);
        // A fill runs round and round a wrap buffer, up to sizes of the script-visible range
        // (as the hashes do).
        size = std::min(size, BUFFER_MAX_SIZE);
    } else {
        if (offset < 0 || offset >= m_size) return;
        size = std::min(size, m_size - offset);
    }
    // Null bytes stand for a gap, which is written only when gaps are zeroed but still counts as
    // used. at is not reduced on a wrap buffer; it keeps growing over the laps, and only the index
    // is folded.
    auto put = [&](int64_t at, const uint8_t* bytes, int64_t length) {
        if (bytes || zeroGaps) {
            // A piece longer than a wrap buffer shows only its last lap.
            int64_t from = wraps && length > m_size ? length - m_size : 0;
            for (int64_t i = from; i < length; ++i) {
                int64_t p = wraps ? (at + i) % m_size : at + i;
                m_data[p] = bytes ? bytes[i] : 0;
            }
        }
        NoteUsed(wraps && at + length >= m_size ? m_size : at + length);
    };
    // Laps of a wrap buffer repeat cells of the same bytes, and only the last write of each byte
    // shows: skips whole cells from a cell start while what is left still decides every byte.
    // When each cell writes all its bytes, a lap and one cell more does; when gaps are left as
    // they are, the writes repeat only after whole common periods of the cell and the buffer.
    auto skipRepeats = [&](int64_t& at, int64_t& left, int64_t cell, bool writesWholeCells) {
        if (!wraps || cell <= 0) return;
        int64_t skip = 0;
        if (writesWholeCells) {
            // Example with a buffer of 10, cells of 4 and 100 bytes left: 90 lie beyond one lap,
            // (90 - 4) / 4 * 4 = 84 are skipped, and the 16 that remain still cover every byte.
            int64_t beyondLap = left - m_size;
            if (beyondLap > cell) skip = (beyondLap - cell) / cell * cell;
        } else {
            int64_t period;
            // The period is the least common multiple of cell and buffer size: 4 / 2 * 10 = 20 for
            // cells of 4 in 10 bytes. Of 100 bytes, 80 are skipped and one full period is written.
            // An overflowing period skips nothing.
            if (!__builtin_mul_overflow(cell / std::gcd(cell, m_size), m_size, &period) && left / 2 >= period)
                skip = (left / period - 1) * period;
        }
        at += skip;
        left -= skip;
    };
    int64_t at = offset, left = size;
    if (stride > 0) {
        // A value longer than the stride is cut to it, so neighbouring values do not overlap. A
        // u16 with stride 4 writes 2 bytes and leaves a gap of 2.
        int64_t length = std::min(item.length, stride);
        skipRepeats(at, left, stride, zeroGaps || length == stride);
        // Testing left > 0 as well ends the loop for an empty text, whose length of 0 would
        // otherwise always fit.
        while (left >= length && left > 0) {
            put(at, item.bytes, length);
            int64_t gap = std::min(stride - length, left - length);
            put(at + length, nullptr, gap);
            at += length + gap;
            left -= length + gap;
        }
        return;
    }
    // Without a stride an empty text would not advance, and the loop below would not end.
    if (item.length == 0) return;
    // Values sit on the alignment grid: each takes its bytes and the gap up to the next multiple.
    const int64_t cell = (item.length + m_alignment - 1) / m_alignment * m_alignment;
    bool skipped = false;
    while (left > 0) {
        // Measured from the start of the buffer over all laps, since at is not folded: in a buffer
        // of 10 with alignment 4, the value at 12 lands on byte 2.
        int64_t misaligned = at % m_alignment;
        if (misaligned) {
            int64_t gap = std::min(m_alignment - misaligned, left);
            put(at, nullptr, gap);
            at += gap;
            left -= gap;
            continue;
        }
        // Runs once, after any leading gap, because skipping is correct only from the start of a
        // cell. The skip is a multiple of the cell, so at stays on the grid.
        if (!skipped) {
            skipRepeats(at, left, cell, zeroGaps || cell == item.length);
            skipped = true;
        }
        if (item.length > left) break;
        put(at, item.bytes, item.length);
        at += item.length;
        left -= item.length;
    }
}

// ---------------------------------------------------------------------------------------------
// Hashes and Base64

namespace {

// Feeds the clamped (or, on a wrap buffer, wrapping) range to the hash in pieces.
template <typename Feed>
void Buffer_ForRange(const uint8_t* data, int64_t size, bool wraps, int64_t offset, int64_t length, Feed feed)
{
    if (size <= 0) return;
    // A negative length means the buffer's size: cut at the end on ordinary buffers, one full lap
    // from the offset on a wrap buffer.
    if (length < 0) length = size;
    if (!wraps) {
        offset = Clamp64(offset, 0, size - 1);
        length = std::min(length, size - offset);
        if (length > 0) feed(data + offset, length);
        return;
    }
    offset = Mod(offset, size);
    // Repeats run to sizes of the script-visible range only: hashing the repeats of a size
    // such as 1e18 would never end.
    length = std::min(length, BUFFER_MAX_SIZE);
    if (offset + length <= size) {
        feed(data + offset, length);
        return;
    }
    // Ranges longer than the buffer repeat it: hash a lap-aligned block of repeats at a time.
    std::vector<uint8_t> lap(size_t(size) * size_t(std::max<int64_t>(1, 65536 / size)));
    // The block holds a whole number of laps, so it ends where it began and can be fed again
    // unchanged: a size of 10 gives 6553 laps, 65530 bytes. Buffers above 65536 bytes get one lap.
    for (size_t i = 0; i < lap.size(); ++i) lap[i] = data[(offset + int64_t(i)) % size];
    while (length > 0) {
        int64_t piece = std::min<int64_t>(length, int64_t(lap.size()));
        feed(lap.data(), piece);
        length -= piece;
    }
}

}  // namespace

void IBuffer::MD5(RValue& out, int64_t offset, int64_t size)
{
    // An empty buffer leaves out untouched, whereas SHA1 goes on and hashes zero bytes.
    if (m_size <= 0) return;
    Md5Context md5;
    Md5_Init(&md5);
    Buffer_ForRange(m_data, m_size, Wraps(), offset, size,
                    [&](const uint8_t* bytes, int64_t length) { Md5_Update(&md5, bytes, size_t(length)); });
    Md5_Final(&md5);
    char hex[33];
    Hash_ToHex(md5.digest, 16, hex);
    Value_SetString(out, hex);
}

void IBuffer::SHA1(RValue& out, int64_t offset, int64_t size)
{
    Sha1Context sha;
    Sha1_Reset(&sha);
    Buffer_ForRange(m_data, m_size, Wraps(), offset, size,
                    [&](const uint8_t* bytes, int64_t length) { Sha1_Input(&sha, bytes, size_t(length)); });
    // Without a result out keeps its old value, so callers should set it beforehand.
    if (!Sha1_Result(&sha)) return;
    uint8_t digest[20];
    Sha1_Digest(&sha, digest);
    char hex[41];
    Hash_ToHex(digest, 20, hex);
    Value_SetString(out, hex);
}

void IBuffer::Base64Encode(RValue& out, int64_t offset, int64_t size)
{
    int64_t length = 0;
    // Works on a region copy, so the range is cut at the end even on a wrap buffer, unlike the
    // ranges of the hashes.
    uint8_t* bytes = CopyRegionToMemory(offset, size, &length);
    if (!bytes) return;
    std::vector<char> text(Base64_EncodedSize(size_t(length)));
    Base64_Encode(bytes, size_t(length), text.data());
    MemFree(bytes);
    Value_SetString(out, text.data());
}

int IBuffer::Base64Decode(const char* text, int64_t destinationOffset, int64_t size)
{
    if (!text) return 0;
    // Four characters give three bytes, and the 4 extra cover an incomplete last group: 10
    // characters reserve 2 * 3 + 4 = 10 bytes.
    size_t room = strlen(text) / 4 * 3 + 4;
    std::vector<uint8_t> bytes(room);
    // Only the decoded bytes are copied: zero padding would overwrite the data behind them.
    int64_t decoded = int64_t(Base64_Decode(text, room, bytes.data(), false));
    // A negative or too large size means everything that was decoded. The return value of 1 says
    // that there was text, not that bytes were stored.
    if (size < 0 || size > decoded) size = decoded;
    if (decoded > 0) CopyMemoryToRegion(bytes.data(), decoded, 0, size, destinationOffset);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Files and surfaces

bool IBuffer::Save(const char* name, int64_t offset, int64_t size)
{
    // Writes a clamped region of the buffer without moving the position. An empty region still
    // yields a block, so it goes on to the file write with length 0.
    if (!name) return false;
    int64_t length = 0;
    uint8_t* bytes = CopyRegionToMemory(offset, size, &length);
    if (!bytes) return false;
    bool written = LoadSave_WriteFile(name, bytes, length);
    MemFree(bytes);
    return written;
}

int IBuffer::Load(const char* name, int64_t sourceOffset, int64_t size, int64_t destinationOffset)
{
    if (!name || IsUrl(name)) return 0;
    int64_t length = 0;
    uint8_t* bytes = nullptr;
    // The save file is tried first, so a saved file hides a bundled one of the same name.
    if (LoadSave_SaveFileExists(name)) bytes = LoadSave_ReadSaveFile(name, &length);
    else if (LoadSave_BundleFileExists(name)) bytes = LoadSave_ReadBundleFile(name, &length);
    if (!bytes) return 0;
    int done = CopyMemoryToRegion(bytes, length, sourceOffset, size, destinationOffset);
    MemFree(bytes);
    return done;
}

namespace {

// The byte span rows of width*4 bytes need from offset with gap bytes between rows; -1 when it
// cannot fit any buffer.
int64_t Surface_Span(int64_t width, int64_t height, int64_t offset, int64_t rowGap)
{
    // A gap below minus one row would make the row step negative, and the span computed from the
    // last row would no longer be the largest.
    if (width <= 0 || height <= 0 || offset < 0 || rowGap < -width * 4) return -1;
    if (rowGap > BUFFER_MAX_SIZE || offset > BUFFER_MAX_SIZE) return -1;
    // The last row has no gap behind it: width 2, height 3, offset 4 and gap 8 need 4 + 2 * 16 + 8
    // = 44 bytes.
    return offset + (height - 1) * (width * 4 + rowGap) + width * 4;
}

}  // namespace

void IBuffer::GetSurface(int surface, int, int64_t offset, int64_t rowGap)
{
    if (!Surface_Exists(surface)) return;
    int64_t width = Surface_GetWidth(surface), height = Surface_GetHeight(surface);
    int64_t span = Surface_Span(width, height, offset, rowGap);
    // The buffer is not grown for pixels: the whole surface must fit its present size or nothing
    // is written. Negative gaps, which the span allows, are refused here since rows would overlap.
    if (span < 0 || span > m_size || rowGap < 0) return;
    uint8_t* pixels = Surface_ToBitmap(surface, 0, 0, int(width), int(height));
    if (!pixels) return;
    for (int64_t r = 0; r < height; ++r)
        memcpy(m_data + offset + r * (width * 4 + rowGap), pixels + r * width * 4, size_t(width * 4));
    MemFree(pixels);
    NoteUsed(span);
}

void IBuffer::SetSurface(int surface, int64_t offset, int64_t)
{
    if (!Surface_Exists(surface)) return;
    int64_t width = Surface_GetWidth(surface), height = Surface_GetHeight(surface);
    // Rows are taken as packed, with a gap of 0, and the whole bitmap must lie inside the buffer
    // before its address is handed on.
    int64_t span = Surface_Span(width, height, offset, 0);
    if (span < 0 || span > m_size) return;
    Surface_FromBitmap(surface, m_data + offset);
}

// ---------------------------------------------------------------------------------------------
// Buffer_Fast: bytes only

int Buffer_Fast::Write(int type, const RValue& value)
{
    // Uses neither alignment nor wrapping. The codes differ from the general buffer's: -4 for any
    // type but u8, and -2 at the end.
    if (type != BUFFER_U8) return -4;
    if (m_position >= m_size) return -2;
    m_data[m_position++] = uint8_t(Number_ToInt64(value));
    return 0;
}

int Buffer_Fast::Read(int type, RValue& out)
{
    Value_Release(out);
    out = Value_Real(0);
    if (type != BUFFER_U8) return -4;
    // The result stays 0 at the end, where the general Read would put -3 in it.
    if (m_position >= m_size) return -2;
    out = Value_Real(m_data[m_position++]);
    return 0;
}

void Buffer_Fast::Peek(int64_t offset, int type, RValue& out)
{
    Value_Release(out);
    out = Value_Real(0);
    if (type == BUFFER_U8 && offset >= 0 && offset < m_size) out = Value_Real(m_data[offset]);
}

void Buffer_Fast::Poke(int64_t offset, int type, const RValue& value)
{
    // buffer_poke does not check the value: a string or other non-number writes nothing, as on
    // every other kind.
    if (type == BUFFER_U8 && Arg_IsNumber(value) && offset >= 0 && offset < m_size)
        m_data[offset] = uint8_t(Number_ToInt64(value));
}

// ---------------------------------------------------------------------------------------------
// The buffer table

namespace {
// Script index to buffer; the table owns what it holds. A null entry is free and will be handed
// out again, so an index alone does not prove that it still means the same buffer.
std::vector<IBuffer*> s_buffers;
}

// Null for a free slot as well as for any index outside the table. The 64-bit parameter keeps a
// huge index from being cut down to a valid one.
IBuffer* Buffer_Get(int64_t index)
{
    if (index < 0 || index >= int64_t(s_buffers.size())) return nullptr;
    return s_buffers[size_t(index)];
}

// Returns the lowest free slot but does not reserve it: until the caller stores a buffer there, a
// second call gives the same index.
int Buffer_AllocIndex()
{
    for (size_t i = 0; i < s_buffers.size(); ++i)
        if (!s_buffers[i]) return int(i);
    size_t index = s_buffers.size();
    // A full table doubles, and its old size is the first of the new free slots.
    s_buffers.resize(index == 0 ? 32 : index * 2, nullptr);
    return int(index);
}

// Takes ownership: the buffer is deleted through the table from now on.
int Buffer_Adopt(IBuffer* buffer)
{
    if (!buffer) return -1;
    int index = Buffer_AllocIndex();
    s_buffers[size_t(index)] = buffer;
    return index;
}

int Buffer_Create(int64_t size, int kind, int alignment)
{
    IBuffer* buffer;
    switch (kind) {
    case BUFFER_FAST: buffer = new Buffer_Fast(size, alignment); break;
    case BUFFER_FIXED: case BUFFER_GROW: case BUFFER_WRAP: case BUFFER_VBUFFER:
        buffer = new Buffer_Standard(size, kind, alignment);
        break;
    default:
        Error_Runtime("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                      "buffer_vbuffer");
        return -1;
    }
    // Catches a size that was clamped or could not be allocated, so scripts do not get a smaller
    // buffer than they asked for. Zero and negative sizes pass and give an empty buffer.
    if (size > 0 && buffer->Size() != size) {
        delete buffer;
        return -1;
    }
    return Buffer_Adopt(buffer);
}

int Buffer_CreateOnMemory(void* memory, int64_t size, int alignment)
{
    // The memory stays the caller's and must remain valid while the buffer uses it.
    return Buffer_Adopt(new Buffer_Standard(memory, size, BUFFER_FIXED, alignment, false));
}

void Buffer_Delete(int64_t index)
{
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) return;
    // The slot is emptied before the delete, so a lookup cannot return a buffer that is being
    // destroyed. The inUse count is not examined here; callers have to respect it themselves.
    s_buffers[size_t(index)] = nullptr;
    delete buffer;
}

void Buffer_ReleaseEventBuffer(int64_t index, IBuffer* buffer)
{
    // The pointer is compared before it is followed: the buffer may be gone and its index taken by
    // another one, which must not be released in its place.
    if (!buffer || Buffer_Get(index) != buffer) return;
    // Gives back the hold that Async_Post took. With a count of 2 one other user remains, so the
    // buffer survives and is only marked as past its event.
    if (buffer->inUse > 0) --buffer->inUse;
    if (buffer->inUse == 0)
        Buffer_Delete(index);
    else
        buffer->eventEnded = true;
}

void Buffer_DeleteAll()
{
    // Deletes buffers whatever their inUse count and keeps the table's length. Event cleanups that
    // run afterwards find an empty slot and leave it alone.
    for (IBuffer*& buffer : s_buffers) {
        delete buffer;
        buffer = nullptr;
    }
}
