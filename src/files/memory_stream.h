// CStream: the engine's simple growable byte stream, moved in one direction at a time.
// The data-structure text form, stored script texts and a few legacy loaders use it.
#pragma once
#include <cstdint>
#include "files/buffer.h"

class CStream {
public:
    explicit CStream(int64_t capacity = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Frees a heap-made stream (the data too, unless borrowed).
    static void Delete(CStream* stream) { delete stream; }

    void SetPosition(int64_t p) { m_position = p; }
    int64_t GetPosition() const { return m_position; }
    // The capacity of the block, which is also the stream's length.
    int64_t GetSize() const { return m_size; }
    uint8_t* GetData() const { return m_data; }
    bool IsBorrowed() const { return m_borrowed; }
    // Bytes between the position and the end of the block (0 when the position is outside it).
    int64_t Remaining() const;

    int64_t Read(void* destination, int64_t length);
    int64_t ReadBlock(void* destination, int64_t length) { return Read(destination, length); }
    int64_t Seek(int64_t offset, int origin);
    int64_t Write(const void* source, int64_t length);

    int32_t ReadInteger();
    double ReadReal();
    // out receives a new engine-allocated zero-terminated text, or null for length 0; the
    // caller frees it with MemFree. Returns the bytes read.
    int64_t ReadString(char** out);

    void WriteInteger(int32_t value);
    void WriteReal(double value);
    void WriteString(const char* text);

    int64_t CopyFrom(CStream* source, int64_t length, bool borrow);
    // Replaces the data with the file's bytes after the first skip; the position is kept.
    bool LoadFromFile(const char* fileName, int64_t skip);

    // out receives a new engine-allocated text (MemFree), or null when nothing was written.
    int64_t ConvertToHex(char** out) const;
    void ConvertFromHex(const char* text);

    void Descramble(int32_t seed, int64_t start, int64_t length);
    // The writer's side of Descramble (used by tools and tests that make stored texts).
    void Scramble(int32_t seed, int64_t start, int64_t length);

private:
    // Makes room for length bytes behind the position: max(2 × size, position + length).
    bool Reserve(int64_t length);
    void FreeData();
    template <typename T> T ReadScalar();

    bool m_borrowed = false;
    int64_t m_size = 0;
    int64_t m_position = 0;
    uint8_t* m_data = nullptr;
};

// The value of one hexadecimal digit (either case), or -1.
int Stream_HexDigit(char c);

// The most bytes a compressed section may inflate to: the largest buffer.
constexpr int64_t STREAM_INFLATE_MAX_SIZE = BUFFER_MAX_SIZE;

// Inflates the zlib section at the stream's position (a 32-bit length, then the bytes) into a
// new stream positioned at 0; null on any failure.
CStream* ZDecompressStream(CStream* stream);
// The inflate loop behind it: 0 at the end of the data, zlib's -3 / -4 codes, -1 when the
// destination did not take every byte or the output would pass limit bytes.
int Stream_Inflate(CStream* source, CStream* destination, int64_t limit = STREAM_INFLATE_MAX_SIZE);
