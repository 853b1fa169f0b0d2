/*
 * Computes CRC32, MD5 and SHA-1 checksums and converts bytes to and from Base64 and to
 * hexadecimal. CRC32 is a single call over a lazily built table. MD5 and SHA-1 work through a
 * caller-owned context: initialise it, feed data in pieces of any size, then finish. Both collect
 * input in a 64-byte block, mix each full block into the running state, and end by padding the
 * message and appending its bit length. Words are put together byte by byte, so results do not
 * depend on the byte order of the machine.
 */
#include "core/hash.h"
#include <cstring>

// ---------------------------------------------------------------------------------------------
// CRC32

namespace {

// Entry n is the effect of shifting byte n through the CRC bit by bit, which lets the hash loops
// take a whole byte per step. For n = 128, seven plain shifts leave 1 and the eighth yields
// 0xEDB88320.
struct Crc32Table {
    uint32_t entry[256];
    Crc32Table()
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t value = n;
            for (int k = 0; k < 8; ++k) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            entry[n] = value;
        }
    }
};

// Built on first use, so name hashing works before the start-up sequence runs.
const Crc32Table& CrcTable()
{
    // A function-local static is built once, even when several threads arrive together.
    static const Crc32Table table;
    return table;
}

}  // namespace

// Optional warm-up: it moves the cost of building the table to a chosen moment, and repeated calls
// do nothing more.
void Crc32_InitTable() { (void)CrcTable(); }

// Hashes up to but not including the NUL, so it equals Crc32_Bytes over the same characters. Null
// and the empty string both give 0xFFFFFFFF.
uint32_t Crc32_String(const char* text)
{
    if (!text) return 0xFFFFFFFFu;
    const uint32_t* table = CrcTable().entry;
    uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        crc = (crc >> 8) ^ table[(crc ^ *p) & 0xFF];
    return crc;
}

// Zero bytes inside the data count like any others. With length 0 the data pointer is not read and
// the start value comes back.
uint32_t Crc32_Bytes(const void* data, size_t length)
{
    const uint32_t* table = CrcTable().entry;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFF];
    return crc;
}

// ---------------------------------------------------------------------------------------------
// MD5 (RFC 1321)

namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Mixes one 64-byte block into state. It reads the block without changing it, so Md5_Update can
// pass the caller's data directly.
void Md5_Transform(uint32_t state[4], const uint8_t block[64])
{
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    // MD5 reads its sixteen message words low byte first, unlike SHA-1 below.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Each group of 16 steps has its own mixing function f and its own order g of visiting the
    // message words. The & 15 keeps g inside m: at i = 16 it is 81 & 15 = 1, at i = 32 it is 101 &
    // 15 = 5.
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) { f = (b & c) | (~b & d); g = i; }
        else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) & 15; }
        else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) & 15; }
        else { f = c ^ (b | ~d); g = (7 * i) & 15; }
        // Must be computed before the four variables shift along, since it uses all their old
        // values.
        uint32_t next = b + Rotl(a + f + K[i] + m[g], S[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding to the old state, instead of replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void Md5_Init(Md5Context* context)
{
    memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

// Takes the message in pieces of any size; the split does not affect the digest. Between calls the
// buffer holds fewer than 64 pending bytes, and their number is derived from bitCount.
void Md5_Update(Md5Context* context, const void* data, size_t length)
{
    const uint8_t* input = static_cast<const uint8_t*>(data);
    size_t index = (context->bitCount[0] >> 3) & 0x3F;
    // The two halves are joined so that a carry out of the low word reaches the high one.
    uint64_t bits = (uint64_t(context->bitCount[1]) << 32 | context->bitCount[0]) + uint64_t(length) * 8;
    context->bitCount[0] = static_cast<uint32_t>(bits);
    context->bitCount[1] = static_cast<uint32_t>(bits >> 32);
    size_t room = 64 - index, i = 0;
    // Tops up the pending block first, then hashes whole blocks straight from the input. With 60
    // bytes pending and 10 arriving, 4 complete the block and the last 6 are stored at the front
    // of the buffer.
    if (length >= room) {
        memcpy(context->buffer + index, input, room);
        Md5_Transform(context->state, context->buffer);
        for (i = room; i + 63 < length; i += 64) Md5_Transform(context->state, input + i);
        index = 0;
    }
    if (length > i) memcpy(context->buffer + index, input + i, length - i);
}

void Md5_Final(Md5Context* context)
{
    // The length is saved first, because the padding goes through Md5_Update, which adds to
    // bitCount.
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<uint8_t>(context->bitCount[0] >> (8 * i));
        bits[i + 4] = static_cast<uint8_t>(context->bitCount[1] >> (8 * i));
    }
    static const uint8_t padding[64] = {0x80};
    size_t index = (context->bitCount[0] >> 3) & 0x3F;
    // Pads to 56 bytes past a block boundary, leaving exactly 8 for the length. At least one byte
    // is needed for the 0x80 marker: index 10 gives 46, index 56 gives 64, and index 60 gives 60,
    // which runs into a second block.
    size_t padLength = index < 56 ? 56 - index : 120 - index;
    Md5_Update(context, padding, padLength);
    // These 8 bytes complete the last block, so this call runs the final transform. The context is
    // then spent until Md5_Init.
    Md5_Update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) context->digest[i * 4 + k] = static_cast<uint8_t>(context->state[i] >> (8 * k));
}

// ---------------------------------------------------------------------------------------------
// SHA-1 (RFC 3174)

namespace {

void Sha1_ProcessBlock(Sha1Context* context)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(context->block[t * 4]) << 24 | uint32_t(context->block[t * 4 + 1]) << 16 |
               uint32_t(context->block[t * 4 + 2]) << 8 | uint32_t(context->block[t * 4 + 3]);
    // Stretches 16 words to 80, each made from earlier ones, so the order must be ascending.
    for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = context->hash[0], b = context->hash[1], c = context->hash[2], d = context->hash[3], e = context->hash[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
        else if (t < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
        else if (t < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
        else { f = b ^ c ^ d; k = 0xCA62C1D6; }
        uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    context->hash[0] += a;
    context->hash[1] += b;
    context->hash[2] += c;
    context->hash[3] += d;
    context->hash[4] += e;
    // Empties the block; Sha1_Input and Sha1_Pad both rely on this to start again at the front.
    context->blockIndex = 0;
}

// Expects blockIndex in 0 to 63, which Sha1_Input ensures by processing a block as soon as it
// fills.
void Sha1_Pad(Sha1Context* context)
{
    context->block[context->blockIndex++] = 0x80;
    // Past 56 the 8 length bytes no longer fit, so this block is filled with zeros and a further
    // one carries the length. A 55-byte message fits in one block, a 56-byte message takes two.
    if (context->blockIndex > 56) {
        while (context->blockIndex < 64) context->block[context->blockIndex++] = 0;
        Sha1_ProcessBlock(context);
    }
    while (context->blockIndex < 56) context->block[context->blockIndex++] = 0;
    for (int i = 0; i < 4; ++i) {
        context->block[56 + i] = static_cast<uint8_t>(context->lengthHigh >> (24 - 8 * i));
        context->block[60 + i] = static_cast<uint8_t>(context->lengthLow >> (24 - 8 * i));
    }
    Sha1_ProcessBlock(context);
}

}  // namespace

void Sha1_Reset(Sha1Context* context)
{
    memset(context, 0, sizeof *context);
    context->hash[0] = 0x67452301;
    context->hash[1] = 0xEFCDAB89;
    context->hash[2] = 0x98BADCFE;
    context->hash[3] = 0x10325476;
    context->hash[4] = 0xC3D2E1F0;
}

void Sha1_Input(Sha1Context* context, const void* data, size_t length)
{
    if (!length) return;
    // Once Sha1_Result has padded the message, more data cannot be added. Trying marks the context
    // corrupted until Sha1_Reset; an empty input returned earlier and does no harm.
    if (context->computed || context->corrupted) {
        context->corrupted = true;
        return;
    }
    const uint8_t* input = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length && !context->corrupted; ++i) {
        context->block[context->blockIndex++] = input[i];
        context->lengthLow += 8;
        // The low word grows in steps of 8, so it wraps to exactly 0, after 512 MiB, and then
        // carries. Overflow of the high word too marks the context corrupted.
        if (context->lengthLow == 0 && ++context->lengthHigh == 0) context->corrupted = true;
        if (context->blockIndex == 64) Sha1_ProcessBlock(context);
    }
}

// Finishes the hash on the first call; later calls return true without padding again. False means
// the context is corrupted and its hash words are no digest.
bool Sha1_Result(Sha1Context* context)
{
    if (context->corrupted) return false;
    if (!context->computed) {
        Sha1_Pad(context);
        memset(context->block, 0, sizeof context->block);
        context->lengthLow = context->lengthHigh = 0;
        context->computed = true;
    }
    return true;
}

// Call after Sha1_Result has returned true; before that the hash words are only an intermediate
// state.
void Sha1_Digest(const Sha1Context* context, uint8_t out[20])
{
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<uint8_t>(context->hash[i] >> (24 - 8 * k));
}

// ---------------------------------------------------------------------------------------------
// Base64 (RFC 4648)

static const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void Base64_Encode(const void* data, size_t length, char* out)
{
    if (!length) return;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    size_t o = 0, i = 0;
    // Three bytes become one 24-bit group, written as four 6-bit characters from the top down.
    for (; i + 2 < length; i += 3) {
        uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out[o++] = kBase64Alphabet[group >> 18];
        out[o++] = kBase64Alphabet[(group >> 12) & 63];
        out[o++] = kBase64Alphabet[(group >> 6) & 63];
        out[o++] = kBase64Alphabet[group & 63];
    }
    // One or two bytes are left over. Missing bits count as zero and "=" fills the group: "M"
    // gives "TQ==" and "Ma" gives "TWE=".
    if (i < length) {
        uint32_t group = uint32_t(in[i]) << 16 | (i + 1 < length ? uint32_t(in[i + 1]) << 8 : 0);
        out[o++] = kBase64Alphabet[group >> 18];
        out[o++] = kBase64Alphabet[(group >> 12) & 63];
        out[o++] = i + 1 < length ? kBase64Alphabet[(group >> 6) & 63] : '=';
        out[o++] = '=';
    }
    out[o] = 0;
}

static int Base64_Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

size_t Base64_Decode(const char* text, size_t outSize, uint8_t* out, bool terminate)
{
    if (!text || !out || outSize == 0) return 0;
    // One byte is held back for the NUL whether or not terminate is set, so an outSize of 1
    // decodes nothing.
    size_t limit = outSize - 1, written = 0;
    uint32_t group = 0;
    int have = 0;
    for (const char* p = text; *p && written < limit; ++p) {
        int v = Base64_Value(*p);
        if (v < 0) break;   // "=" and every other character outside the alphabet end the text
        group = group << 6 | uint32_t(v);
        if (++have == 4) {
            for (int k = 2; k >= 0 && written < limit; --k) out[written++] = static_cast<uint8_t>(group >> (8 * k));
            group = 0;
            have = 0;
        }
    }
    // A final group of 2 or 3 characters gives 1 or 2 bytes.
    if (have >= 2 && written < limit) {
        // Moves the bits up to where a full group has them. "TQ" gives 19 and 16, so 1232, shifted
        // by 12 to 0x4D0000, whose top byte is "M". A single leftover character has only 6 bits
        // and is dropped.
        group <<= 6 * (4 - have);
        int bytes = have - 1;
        for (int k = 0; k < bytes && written < limit; ++k) out[written++] = static_cast<uint8_t>(group >> (16 - 8 * k));
    }
    if (terminate && written < outSize) out[written] = 0;
    return written;
}

// out needs 2 * length + 1 characters; the high half of each byte comes first, so 0x4D gives "4d".
void Hash_ToHex(const uint8_t* digest, size_t length, char* out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        out[i * 2] = digits[digest[i] >> 4];
        out[i * 2 + 1] = digits[digest[i] & 15];
    }
    out[length * 2] = 0;
}

// Keeps the low 32 bits: 0x100000005 becomes 5, and 0x80000000 becomes negative.
int32_t File_PosToInt(int64_t position) { return static_cast<int32_t>(static_cast<uint32_t>(position)); }
