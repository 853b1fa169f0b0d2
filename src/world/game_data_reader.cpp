/*
 * Turns file offsets into numbers, texts and borrowed pointers, decoding integers low byte first
 * whatever the machine's own byte order. Numeric reads and PutU32 go through Check, while String
 * does its own range test. Both report to Fail, whose flag stays set and makes later calls give
 * zero, null or false, so one bad offset cannot set off further reads.
 */
#include "world/game_data_reader.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

bool GameDataReader::Fail(const char* format, ...)
{
    if (failed_) return false;
    failed_ = true;
    char text[256];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 255 characters plus the terminator.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error_ = "Chunk " + (chunk_.empty() ? std::string("FORM") : chunk_) + ": " + text;
    return false;
}

bool GameDataReader::Check(uint64_t offset, uint64_t length)
{
    if (failed_) return false;
    // Subtracting only after the first test avoids a sum that could wrap. With size 100, offset 96
    // and length 8, 8 > 4 fails; an empty range at offset 100 passes.
    if (offset > size_ || length > size_ - offset)
        return Fail("%llu bytes at offset %llu lie outside the game data (%zu bytes)",
                    (unsigned long long)length, (unsigned long long)offset, size_);
    return true;
}

uint8_t GameDataReader::U8(uint64_t offset)
{
    return Check(offset, 1) ? data_[offset] : 0;
}

uint16_t GameDataReader::U16(uint64_t offset)
{
    if (!Check(offset, 2)) return 0;
    return uint16_t(data_[offset] | data_[offset + 1] << 8);
}

int16_t GameDataReader::I16(uint64_t offset)
{
    return int16_t(U16(offset));
}

uint32_t GameDataReader::U32(uint64_t offset)
{
    if (!Check(offset, 4)) return 0;
    const uint8_t* p = data_ + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t GameDataReader::I32(uint64_t offset)
{
    return int32_t(U32(offset));
}

uint64_t GameDataReader::U64(uint64_t offset)
{
    if (!Check(offset, 8)) return 0;
    uint64_t low = U32(offset);
    return low | uint64_t(U32(offset + 4)) << 32;
}

float GameDataReader::F32(uint64_t offset)
{
    uint32_t bits = U32(offset);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

void GameDataReader::PutU32(uint64_t offset, uint32_t value)
{
    if (!Check(offset, 4)) return;
    uint8_t* p = data_ + offset;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

const char* GameDataReader::String(uint32_t offset)
{
    if (offset == 0 || failed_) return nullptr;
    if (offset >= size_) {
        Fail("text offset %u lies outside the game data (%zu bytes)", offset, size_);
        return nullptr;
    }
    // The search stops at the container's end, so a returned text always has its terminator inside
    // the data.
    const void* end = memchr(data_ + offset, 0, size_ - offset);
    if (!end) {
        Fail("the text at offset %u runs past the end of the game data", offset);
        return nullptr;
    }
    return reinterpret_cast<const char*>(data_ + offset);
}

uint8_t* GameDataReader::Bytes(uint64_t offset, uint64_t length)
{
    return Check(offset, length) ? data_ + offset : nullptr;
}

int32_t GameDataReader::ListCount(uint64_t offset, uint64_t itemSize, uint64_t limit)
{
    if (limit > size_) limit = size_;
    if (!Check(offset, 4)) return 0;
    int32_t count = I32(offset);
    if (count < 0) {
        Fail("negative count %d at offset %llu", count, (unsigned long long)offset);
        return 0;
    }
    // With limit 100, offset 80 and itemSize 4, 16 bytes follow the count word: 4 items fit, 5
    // fail. The first test keeps the subtraction from wrapping when limit falls before the end of
    // the count word.
    if (offset + 4 > limit || uint64_t(count) * itemSize > limit - (offset + 4)) {
        Fail("count %d at offset %llu runs past the end of its data", count, (unsigned long long)offset);
        return 0;
    }
    return count;
}

bool GameDataReader::TakeCopy(uint64_t bytes)
{
    if (failed_) return false;
    // The allowance only shrinks: from 100 bytes, a copy of 60 leaves 40, and a second 60 fails.
    if (bytes > copyAllowance_)
        return Fail("lists name the same records or texts so often that their copies would outgrow the game data "
                    "(%zu bytes)",
                    size_);
    copyAllowance_ -= bytes;
    return true;
}

bool GameDataReader::TakeText(const char* text)
{
    return !text || TakeCopy(uint64_t(strlen(text)) + 1);
}
