// The remote debugger's wire: little-endian writes into a reply buffer, bounded reads of a
// request, code positions as (code index << 32 | byte offset), and the per-connection table of
// handles that stands in for arrays, script objects and pointers on the wire (no address of
// this process ever travels, nor is one ever taken from the debugger).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include "core/value.h"
#include "files/buffer.h"

struct ZLObjectBase;
struct CCode;

// A reply takes no more entries of a list once it holds this many bytes: a short request may
// name the same large item again and again. The entry that crosses the mark still goes whole,
// and the list's count says how many went.
constexpr int64_t DEBUG_REPLY_BUDGET = int64_t(64) << 20;

// Writes into a grow buffer at its position. Counts written after their list use Mark/Patch.
class DebugWriter {
public:
    explicit DebugWriter(IBuffer* buffer) : m_buffer(buffer) {}
    void Bytes(const void* data, int64_t length)
    {
        if (length <= 0) return;
        // A grow buffer's write takes only the bytes it needs: grown that way, a reply of n
        // words would copy itself n times over. It doubles instead.
        if (m_buffer->Kind() == BUFFER_GROW) m_buffer->GrowToFit(m_buffer->Tell() + length);
        m_buffer->WriteBytes(data, 1, length);
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void S32(int32_t v) { Bytes(&v, 4); }
    void F32(float v) { Bytes(&v, 4); }
    void F64(double v) { Bytes(&v, 8); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    // u32 length + 1, the text and its zero; a missing text travels as "<null>".
    void String(const char* text);
    // u32 length, the bytes, zero bytes up to the next multiple of 4.
    void ByteBlock(const void* bytes, int64_t length);
    int64_t Tell() const { return m_buffer->Tell(); }
    bool Full() const { return Tell() >= DEBUG_REPLY_BUDGET; }
    // A u32 placeholder; Patch puts the real value there and returns to the end.
    int64_t Mark()
    {
        int64_t at = Tell();
        U32(0);
        return at;
    }
    void Patch(int64_t at, uint32_t value)
    {
        uint8_t* data = m_buffer->GetData();
        if (data && at >= 0 && at + 4 <= m_buffer->Size()) std::memcpy(data + at, &value, 4);
    }
    IBuffer* Buffer() const { return m_buffer; }

private:
    IBuffer* m_buffer;
};

// Reads a request without ever going past its end: a read that does not fit fails, leaves
// the value zero and marks the reader failed, so every later read fails too.
class DebugReader {
public:
    DebugReader(const uint8_t* bytes, int64_t length) : m_bytes(bytes), m_length(length < 0 ? 0 : length) {}
    bool Ok() const { return m_ok; }
    int64_t Remaining() const { return m_ok ? m_length - m_at : 0; }
    int64_t Position() const { return m_at; }
    void Skip(int64_t n)
    {
        if (!Take(nullptr, n)) m_ok = false;
    }
    uint32_t U32() { uint32_t v = 0; Take(&v, 4); return v; }
    int32_t S32() { int32_t v = 0; Take(&v, 4); return v; }
    uint64_t U64() { uint64_t v = 0; Take(&v, 8); return v; }
    double F64() { double v = 0; Take(&v, 8); return v; }
    // A string of the wire: u32 length (the zero included) then that many bytes. The text ends
    // at its first zero; a length past the request's end fails.
    bool String(std::string& out);
    // A count of items of at least itemBytes each: capped by what the request still holds.
    uint32_t Count(int64_t itemBytes)
    {
        uint32_t n = U32();
        if (itemBytes > 0 && int64_t(n) > Remaining() / itemBytes) n = uint32_t(Remaining() / itemBytes);
        return n;
    }
    const uint8_t* At() const { return m_bytes + m_at; }

private:
    bool Take(void* out, int64_t n)
    {
        if (!m_ok || n < 0 || n > m_length - m_at) {
            m_ok = false;
            return false;
        }
        if (out && n > 0) std::memcpy(out, m_bytes + m_at, size_t(n));
        m_at += n;
        return true;
    }
    const uint8_t* m_bytes;
    int64_t m_length;
    int64_t m_at = 0;
    bool m_ok = true;
};

// --- code positions ---
constexpr uint64_t DEBUG_NO_CODE = 0xFFFFFFFFFFFFFFFFull;
// The code whose instruction words are this block (the one that starts the block first); null
// for words the code table does not hold (a watch's own block).
CCode* DebugCode_ForWords(const void* words);
// The code object of a code index (the first of the code list that has words).
CCode* DebugCode_ForIndex(int32_t index);
// The instruction word at a code address; null for an unknown code, or an offset that is not
// an instruction start of it.
uint32_t* DebugCode_Word(uint64_t address);
// The identity (code index << 32) of the code whose block this is; outOffset receives the
// position as an offset from that code's first instruction. DEBUG_NO_CODE for unknown words.
uint64_t DebugCode_Address(const void* words, int32_t blockOffset, int32_t* outOffset = nullptr);
inline uint64_t DebugCode_Make(int32_t index, int32_t offset) { return uint64_t(uint32_t(index)) << 32 | uint32_t(offset); }

// --- handles for arrays, script objects and pointers ---
// Handle 0 is null. A handle stays valid until the table is refilled (each state snapshot)
// or the connection ends. Arrays are held by a counted reference while in the table; an
// object's handle answers only while the object still holds its place in the object table.
class DebugHandles {
public:
    ~DebugHandles() { Clear(); }
    uint64_t ForValue(const RValue& value);
    // The array of a handle, or null.
    RefCountedArray* Array(uint64_t handle) const;
    ZLObjectBase* Object(uint64_t handle) const;
    void Clear();
    size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        uint32_t kind;
        RValue held;           // arrays: a counted copy
        void* pointer;
        int32_t tableIndex;    // objects: their place in the object table
        uint32_t serial;       // objects: which taking of that place
    };
    // The place of a live object in the object table, found without reading the object (a
    // value may still name an instance deleted since it was stored); -1 when it holds none.
    int32_t LiveIndex(const void* pointer);
    std::vector<Entry> m_entries;
    // The table's objects by address, as of the table's change count noted with them.
    std::unordered_map<const void*, int32_t> m_live;
    uint32_t m_liveChanges = 0;
    const void* m_liveSlots = nullptr;
    int32_t m_liveCapacity = -1;
};
extern DebugHandles g_DebugHandles;

// --- values and the script engine's writers ---
void Debug_WriteValue(DebugWriter& w, const RValue& value);
