// CRC32 (name hashing), MD5, SHA-1 and Base64.
#pragma once
#include <cstddef>
#include <cstdint>

// CRC32 with the reflected polynomial 0xEDB88320, started at 0xFFFFFFFF and never inverted at
// the end: the bitwise complement of the usual CRC-32 ("abc" gives 0xCADBBE3D).
void Crc32_InitTable();
uint32_t Crc32_String(const char* text);   // 0xFFFFFFFF for null
uint32_t Crc32_Bytes(const void* data, size_t length);

struct Md5Context {
    uint32_t bitCount[2];   // low word first
    uint32_t state[4];
    uint8_t buffer[64];
    uint8_t digest[16];
};
void Md5_Init(Md5Context* context);
void Md5_Update(Md5Context* context, const void* data, size_t length);
void Md5_Final(Md5Context* context);

struct Sha1Context {
    uint32_t hash[5];
    uint32_t lengthLow;     // message length in bits
    uint32_t lengthHigh;
    int32_t blockIndex;
    uint8_t block[64];
    bool computed;
    bool corrupted;
};
void Sha1_Reset(Sha1Context* context);
void Sha1_Input(Sha1Context* context, const void* data, size_t length);
bool Sha1_Result(Sha1Context* context);
// The 20-byte digest, each hash word big-endian.
void Sha1_Digest(const Sha1Context* context, uint8_t out[20]);

// Room the caller provides for Base64_Encode: 4 * ceil(length / 3) + 1 characters.
inline size_t Base64_EncodedSize(size_t length) { return (length + 2) / 3 * 4 + 1; }
void Base64_Encode(const void* data, size_t length, char* out);
// Decodes up to the first "=", the first character outside the alphabet, or the end; writes at
// most outSize - 1 bytes (and a NUL after them when terminate and room remain). Returns the
// number of bytes written, the NUL not counted.
size_t Base64_Decode(const char* text, size_t outSize, uint8_t* out, bool terminate);

// Lower-case hex of a digest (2 * length characters and a NUL into out).
void Hash_ToHex(const uint8_t* digest, size_t length, char* out);

int32_t File_PosToInt(int64_t position);
