// The one bounds-checked reader under every game-data chunk reader.
//
// Game files are outside input. Every length, offset, count and string is checked against the
// container before it is used; the first failure is kept (with the chunk being read) and later
// reads give 0 / null, so a reader can read straight through and test Failed() at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class GameDataReader {
public:
    GameDataReader() = default;
    GameDataReader(uint8_t* data, size_t size) : data_(data), size_(size), copyAllowance_(size) {}

    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

    // Names the chunk that failures are reported against.
    void SetChunk(const char* tag) { chunk_ = tag ? tag : ""; }
    const std::string& Chunk() const { return chunk_; }

    bool Failed() const { return failed_; }
    // "Chunk OBJT: ..." for the first failure, empty while none.
    const std::string& Error() const { return error_; }
    // Records a failure of the current chunk (kept only when it is the first).
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // True when [offset, offset + length) lies inside the container; a failure otherwise.
    bool Check(uint64_t offset, uint64_t length);

    uint8_t U8(uint64_t offset);
    int16_t I16(uint64_t offset);
    uint16_t U16(uint64_t offset);
    int32_t I32(uint64_t offset);
    uint32_t U32(uint64_t offset);
    uint64_t U64(uint64_t offset);
    float F32(uint64_t offset);
    void PutU32(uint64_t offset, uint32_t value);

    // The zero-terminated text at a file offset; null for offset 0. A text that runs to the
    // end of the container is a failure.
    const char* String(uint32_t offset);
    // Borrowed bytes inside the container, or null (and a failure) when they do not fit.
    uint8_t* Bytes(uint64_t offset, uint64_t length);

    // A counted list at a file offset: the count word, checked to be >= 0 and to have
    // count * itemSize bytes after it inside `limit` (the end of the chunk or the container).
    // Returns the count, or 0 after a failure.
    int32_t ListCount(uint64_t offset, uint64_t itemSize, uint64_t limit);
    // The count-th (0-based) offset word of a counted list starting at `offset`.
    uint32_t ListEntry(uint64_t offset, int32_t index) { return U32(offset + 4 + uint64_t(index) * 4); }

    // Accounts for `bytes` of the game data that a reader copies out of it (a record, a text).
    // List entries may name one record, and records one text, many times: every copy of a
    // pass comes out of one allowance of as many bytes as the data holds, so what the tables
    // take grows with the file, never with its square. False (a failure) once it runs out.
    bool TakeCopy(uint64_t bytes);
    // TakeCopy for a text: its bytes and its terminator; null costs nothing.
    bool TakeText(const char* text);

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool failed_ = false;
    uint64_t copyAllowance_ = 0;
    std::string chunk_;
    std::string error_;
};
