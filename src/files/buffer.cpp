#include "files/buffer.h"
#include <cstring>
#include <cmath>
#include "core/memory.h"

IBuffer::~IBuffer() { MemFree(m_data); }

bool IBuffer::Reserve(int64_t needed)
{
    if (needed <= m_capacity) return true;
    int64_t capacity = m_capacity ? m_capacity : 64;
    while (capacity < needed) capacity *= 2;
    auto* grown = static_cast<uint8_t*>(MEM_REALLOC(m_data, size_t(capacity)));
    if (!grown) return false;
    memset(grown + m_capacity, 0, size_t(capacity - m_capacity));
    m_data = grown;
    m_capacity = capacity;
    return true;
}

void IBuffer::WriteBytes(const void* bytes, size_t count)
{
    if (!Reserve(m_position + int64_t(count))) return;
    memcpy(m_data + m_position, bytes, count);
    m_position += int64_t(count);
    if (m_position > m_size) m_size = m_position;
}

bool IBuffer::ReadBytes(void* bytes, size_t count)
{
    if (m_position < 0 || int64_t(count) > m_size - m_position) return false;
    memcpy(bytes, m_data + m_position, count);
    m_position += int64_t(count);
    return true;
}

// Numbers arrive as reals; integers are taken with defined results for values out of range.
static int64_t Real_ToInt64(double d)
{
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return INT64_MAX;
    if (d <= -9.2233720368547758e18) return INT64_MIN;
    return int64_t(d);
}

static double Value_AsReal(const RValue& v)
{
    switch (Value_Kind(v)) {
    case VALUE_REAL: case VALUE_BOOL: return v.real;
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return double(v.v64);
    default: return 0.0;
    }
}

void IBuffer::Write(int type, const RValue& value)
{
    double d = Value_AsReal(value);
    // Signed and unsigned integers of one width keep the same low bits.
    auto lowBits = [&](auto word) {
        word = decltype(word)(Real_ToInt64(d));
        WriteBytes(&word, sizeof word);
    };
    switch (type) {
    case BUFFER_U8: case BUFFER_S8: case BUFFER_BOOL: lowBits(uint8_t{}); break;
    case BUFFER_U16: case BUFFER_S16: lowBits(uint16_t{}); break;
    case BUFFER_U32: case BUFFER_S32: lowBits(uint32_t{}); break;
    case BUFFER_F32: { float f = float(d); WriteBytes(&f, 4); break; }
    case BUFFER_F64: WriteBytes(&d, 8); break;
    case BUFFER_U64: {
        uint64_t q = Value_Kind(value) == VALUE_INT64 ? uint64_t(value.v64) : uint64_t(Real_ToInt64(d));
        WriteBytes(&q, 8);
        break;
    }
    case BUFFER_STRING: WriteString(Value_GetCString(value)); break;
    default: break;
    }
}

bool IBuffer::Read(int type, RValue& out)
{
    Value_Release(out);
    // Every number but u64 comes back as a real.
    auto real = [&](auto number) {
        if (!ReadBytes(&number, sizeof number)) return false;
        out = Value_Real(number);
        return true;
    };
    switch (type) {
    case BUFFER_U8: case BUFFER_BOOL: return real(uint8_t{});
    case BUFFER_S8: return real(int8_t{});
    case BUFFER_U16: return real(uint16_t{});
    case BUFFER_S16: return real(int16_t{});
    case BUFFER_U32: return real(uint32_t{});
    case BUFFER_S32: return real(int32_t{});
    case BUFFER_F32: return real(float{});
    case BUFFER_F64: return real(double{});
    case BUFFER_U64: { int64_t q; if (!ReadBytes(&q, 8)) return false; out = Value_Int64(q); return true; }
    case BUFFER_STRING: {
        char* text = ReadString();
        if (!text) return false;
        out.flags = 0;
        bool made = Value_FromCString(out, text);
        MemFree(text);
        if (!made) Value_SetUndefined(out);
        return made;
    }
    default: return false;
    }
}

void IBuffer::WriteString(const char* text)
{
    if (!text) text = "\x04";
    WriteBytes(text, strlen(text) + 1);
}

char* IBuffer::ReadString()
{
    if (m_position < 0 || m_position >= m_size) return nullptr;
    const void* end = memchr(m_data + m_position, 0, size_t(m_size - m_position));
    if (!end) return nullptr;
    size_t length = size_t(static_cast<const uint8_t*>(end) - (m_data + m_position));
    char* text = static_cast<char*>(MEM_ALLOC(length + 1));
    if (!text) return nullptr;
    memcpy(text, m_data + m_position, length + 1);
    m_position += int64_t(length + 1);
    return text;
}

void IBuffer::Seek(int base, int64_t offset)
{
    int64_t from = base == 1 ? m_position : base == 2 ? m_size : 0;
    int64_t at;
    // An offset near the int64 limits (a script argument) saturates instead of wrapping.
    if (__builtin_add_overflow(from, offset, &at)) at = offset < 0 ? 0 : m_size;
    m_position = at < 0 ? 0 : at > m_size ? m_size : at;
}
