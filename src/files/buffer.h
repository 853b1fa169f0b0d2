// Binary buffers: typed little-endian items at one position, as game saves and the debugger's
// data use them. This holds the growing kind the savers need; buffer kinds, the buffer_*
// built-ins and their table grow here.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/value.h"

enum BufferDataType : int {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F16 = 7,
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11,
    BUFFER_U64 = 12,
};

class IBuffer {
public:
    IBuffer() = default;
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Appends one item at the position, growing the buffer. Numeric types take a real (u64 the
    // value's 64-bit payload); a string takes a string value.
    void Write(int type, const RValue& value);
    // Reads one item at the position into out (released first): numbers as reals, u64 as an
    // int64, strings as strings. False, with out undefined, when the item runs past the end.
    bool Read(int type, RValue& out);
    // A null text is written as the one-character text 0x04.
    void WriteString(const char* text);
    // A new engine-allocated copy of a string item (the caller frees it); null past the end.
    char* ReadString();
    // base 0: from the start; 1: from the position; 2: from the end. Clamped to the data.
    void Seek(int base, int64_t offset);
    int64_t Tell() const { return m_position; }
    int64_t Size() const { return m_size; }
    uint8_t* GetData() { return m_data; }

private:
    bool Reserve(int64_t needed);
    void WriteBytes(const void* bytes, size_t count);
    bool ReadBytes(void* bytes, size_t count);

    uint8_t* m_data = nullptr;
    int64_t m_size = 0;       // bytes written
    int64_t m_capacity = 0;
    int64_t m_position = 0;
};
