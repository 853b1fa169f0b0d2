/*
 * Keeps a block of bytes with one position that reads and writes share, and adds file loading, hex
 * text, a seeded byte substitution and zlib inflation on top. Writes grow the block through
 * Reserve, so its size is a capacity and the bytes written so far are those before the position.
 * Whoever fills a stream must therefore move the position back before reading it. A block can also
 * be borrowed from another stream, in which case it is not freed here and the lender must outlive
 * its use. ZDecompressStream combines these parts: it borrows a section, inflates it into a new
 * stream and rewinds that.
 */
#include "files/memory_stream.h"
#include <algorithm>
#include <cstring>
#include <zlib.h>
#include "core/console.h"
#include "core/memory.h"
#include "files/file_access.h"

CStream::CStream(int64_t capacity)
{
    if (capacity > 0) {
        m_data = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(capacity)));
        // The size stays 0 when the allocation fails, so it does not promise bytes that do not
        // exist.
        if (m_data) m_size = capacity;
    }
}

CStream::~CStream() { FreeData(); }

// A borrowed block is only forgotten, since the lending stream still owns it. The position is left
// alone; callers that need a new one set it themselves.
void CStream::FreeData()
{
    if (!m_borrowed) MemFree(m_data);
    m_data = nullptr;
    m_size = 0;
    m_borrowed = false;
}

int64_t CStream::Remaining() const
{
    if (m_position < 0 || m_position >= m_size) return 0;
    return m_size - m_position;
}

int64_t CStream::Read(void* destination, int64_t length)
{
    int64_t count = std::min(length, Remaining());
    if (count <= 0 || !destination) return 0;
    memcpy(destination, m_data + m_position, static_cast<size_t>(count));
    m_position += count;
    return count;
}

int64_t CStream::Seek(int64_t offset, int origin)
{
    // The result is not clamped. Outside the block Remaining gives 0, so reads deliver nothing,
    // and Reserve refuses a negative position.
    switch (origin) {
    case 0: m_position = offset; break;
    case 1: m_position += offset; break;
    case 2: m_position = m_size + offset; break;
    default: break;
    }
    return m_position;
}

bool CStream::Reserve(int64_t length)
{
    // A position before the block has nowhere to write to.
    if (m_position < 0) return false;
    if (m_size - m_position >= length) return true;
    // Doubling keeps many small writes cheap. With size 16, position 14 and length 4 only 2 bytes
    // are left, so the new size is max(32, 18) = 32.
    int64_t newSize = std::max(2 * m_size, m_position + length);
    uint8_t* block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(newSize)));
    if (!block) return false;
    if (m_data) memcpy(block, m_data, static_cast<size_t>(m_size));
    // The old block may go only after its bytes are copied. FreeData also clears the size and the
    // borrowed mark, so both fields are set afterwards and the new block is owned.
    FreeData();
    m_data = block;
    m_size = newSize;
    return true;
}

int64_t CStream::Write(const void* source, int64_t length)
{
    if (length <= 0 || !source) return 0;
    if (!Reserve(length)) return 0;
    memcpy(m_data + m_position, source, static_cast<size_t>(length));
    m_position += length;
    return length;
}

template <typename T>
T CStream::ReadScalar()
{
    // A value that straddles the end reads the bytes that are there; the rest read as 0.
    if (Remaining() <= 0) return 0;
    uint8_t bytes[sizeof(T)] = {};
    memcpy(bytes, m_data + m_position, static_cast<size_t>(std::min<int64_t>(sizeof(T), Remaining())));
    // The position moves by the full width even when fewer bytes were there. With 2 bytes left,
    // ReadInteger ends 2 past the end, and the next read returns 0 without moving.
    m_position += static_cast<int64_t>(sizeof(T));
    T value;
    memcpy(&value, bytes, sizeof(T));
    return value;
}

int32_t CStream::ReadInteger() { return ReadScalar<int32_t>(); }
double CStream::ReadReal() { return ReadScalar<double>(); }

int64_t CStream::ReadString(char** out)
{
    *out = nullptr;
    int32_t length = 0;
    int64_t got;
    if (Remaining() >= 4) {
        got = Read(&length, 4);
    } else {
        // An incomplete length word is no string at all.
        got = Remaining();
        // The stray bytes are consumed and counted, leaving the position at the end of the block.
        m_position += got;
        return got;
    }
    // The count returned includes the length word, so an empty string gives 4.
    if (length <= 0) return got;
    // Never allocate more than the stream can still deliver.
    int64_t take = std::min<int64_t>(length, Remaining());
    char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(take) + 1));
    if (!text) return got;
    got += Read(text, take);
    text[take] = '\0';
    *out = text;
    return got;
}

void CStream::WriteInteger(int32_t value) { Write(&value, 4); }
void CStream::WriteReal(double value) { Write(&value, 8); }

// The terminator is not stored, since ReadString adds its own: "abc" takes 4 + 3 = 7 bytes. Null
// is written like an empty text, as a length of 0.
void CStream::WriteString(const char* text)
{
    int32_t length = text ? static_cast<int32_t>(strlen(text)) : 0;
    WriteInteger(length);
    Write(text, length);
}

int64_t CStream::CopyFrom(CStream* source, int64_t length, bool borrow)
{
    if (!source) return 0;
    // A length of 0 means the whole source block from its start, wherever its position was. Other
    // lengths start at the source's position and are cut to what remains there.
    if (length == 0) {
        // Dropping a borrowed block first makes Write build an owned one instead of writing into
        // the lender's memory.
        if (m_borrowed) FreeData();
        source->m_position = 0;
        int64_t taken = Write(source->m_data, source->m_size);
        source->m_position = source->m_size;
        return taken;
    }
    int64_t take = std::min(length, source->Remaining());
    if (take <= 0) return 0;
    if (borrow) {
        FreeData();
        m_borrowed = true;
        m_data = source->m_data + source->m_position;
        m_size = take;
        // The position ends behind the data, as after a copy, so a reader has to set it to 0
        // first. The pointer goes straight into the source's block and dangles once the source
        // frees or regrows it.
        m_position = take;
    } else {
        if (m_borrowed) FreeData();
        take = Write(source->m_data + source->m_position, take);
    }
    source->m_position += take;
    return take;
}

bool CStream::LoadFromFile(const char* fileName, int64_t skip)
{
    int64_t fileSize = 0;
    uint8_t* file = nullptr;
    if (LoadSave_SaveFileExists(fileName)) file = LoadSave_ReadSaveFile(fileName, &fileSize);
    // The bundle is tried when there is no save file or it could not be read. The old data is
    // dropped even if neither source delivers.
    if (!file && LoadSave_BundleFileExists(fileName)) file = LoadSave_ReadBundleFile(fileName, &fileSize);
    FreeData();
    if (!file) return false;
    if (skip < 0) skip = 0;
    // A skip at or past the end of the file gives an empty stream and still counts as loaded.
    int64_t size = fileSize > skip ? fileSize - skip : 0;
    if (size > 0) {
        m_data = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size)));
        if (m_data) {
            memcpy(m_data, file + skip, static_cast<size_t>(size));
            m_size = size;
        }
    }
    MemFree(file);
    return true;
}

int64_t CStream::ConvertToHex(char** out) const
{
    static const char digits[] = "0123456789ABCDEF";
    *out = nullptr;
    // Only the bytes before the position are converted, because growth can leave an unwritten tail
    // behind it. The result counts bytes, so the text is twice as long.
    int64_t count = std::min(m_position, m_size);
    if (count <= 0) return 0;
    char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(count) * 2 + 1));
    if (!text) return 0;
    for (int64_t i = 0; i < count; ++i) {
        text[2 * i] = digits[m_data[i] >> 4];
        text[2 * i + 1] = digits[m_data[i] & 15];
    }
    text[2 * count] = '\0';
    *out = text;
    return count;
}

int Stream_HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void CStream::ConvertFromHex(const char* text)
{
    if (!text || !*text) return;
    int64_t pairs = 0;
    size_t length = strlen(text);
    // An odd last digit has no partner and is ignored: "2F4" holds one pair. Null or empty text
    // returned earlier and left the stream as it was.
    for (size_t i = 0; i + 1 < length; i += 2)
        if (Stream_HexDigit(text[i]) >= 0 && Stream_HexDigit(text[i + 1]) >= 0) ++pairs;
    FreeData();
    if (pairs > 0) {
        m_data = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(pairs)));
        if (!m_data) pairs = 0;
    }
    m_size = pairs;
    m_position = 0;
    // The first pairs of the text are decoded, valid or not (a stray character reads as 0).
    for (int64_t i = 0; i < pairs; ++i) {
        int high = Stream_HexDigit(text[2 * i]), low = Stream_HexDigit(text[2 * i + 1]);
        m_data[i] = static_cast<uint8_t>((std::max(high, 0) << 4) | std::max(low, 0));
    }
}

// The substitution of stored script texts: 1,024 exchanges of neighbouring entries at
// positions drawn from the seed by the C library's LCG, starting from the identity.
static void ScrambleTable(int32_t seed, uint8_t table[256])
{
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    uint32_t state = static_cast<uint32_t>(seed);
    for (int round = 0; round < 1024; ++round) {
        // Unsigned arithmetic wraps, as the generator needs. From seed 0 the first state is
        // 2531011, whose bits 16 to 23 give 38, so entries 38 and 39 change places; position 255
        // pairs with 0. Swaps alone keep every byte value in the table once, which is what lets
        // Descramble invert it.
        state = state * 214013u + 2531011u;
        int p = (state >> 16) & 0xFF;
        std::swap(table[p], table[(p + 1) & 0xFF]);
    }
}

static void Substitute(uint8_t* data, int64_t size, int64_t start, int64_t length, const uint8_t table[256])
{
    if (start < 0 || start >= size) return;
    // A length of 0 or less runs to the end, and a longer one is cut there: size 10, start 4 and
    // length 20 cover bytes 4 to 9.
    int64_t end = length <= 0 ? size : std::min(size, start + length);
    for (int64_t i = start; i < end; ++i) data[i] = table[data[i]];
}

void CStream::Scramble(int32_t seed, int64_t start, int64_t length)
{
    uint8_t table[256];
    ScrambleTable(seed, table);
    Substitute(m_data, m_size, start, length, table);
}

void CStream::Descramble(int32_t seed, int64_t start, int64_t length)
{
    uint8_t forward[256], inverse[256];
    ScrambleTable(seed, forward);
    for (int i = 0; i < 256; ++i) inverse[forward[i]] = static_cast<uint8_t>(i);
    Substitute(m_data, m_size, start, length, inverse);
}

static voidpf Stream_ZAlloc(voidpf, uInt items, uInt size)
{
    // The product is formed in size_t, since two 32-bit counts could overflow uInt.
    return MEM_ALLOC(static_cast<size_t>(items) * size);
}
static void Stream_ZFree(voidpf, voidpf p) { MemFree(p); }

int Stream_Inflate(CStream* source, CStream* destination, int64_t limit)
{
    constexpr int kChunk = 16384;
    z_stream z{};
    z.zalloc = Stream_ZAlloc;
    z.zfree = Stream_ZFree;
    int ret = inflateInit(&z);
    if (ret != Z_OK) return ret;
    static thread_local uint8_t in[kChunk], out[kChunk];
    do {
        z.avail_in = static_cast<uInt>(source->Read(in, kChunk));
        // Input that ends before the zlib end mark leaves the loop here, and the last line turns
        // that into Z_DATA_ERROR. An empty source takes the same way.
        if (z.avail_in == 0) break;
        z.next_in = in;
        // A full output chunk may mean that more is waiting, so inflate runs again before new
        // input is read. If nothing was waiting it returns Z_BUF_ERROR with no output, which is
        // harmless: have is 0 and Write returns 0.
        do {
            z.avail_out = kChunk;
            z.next_out = out;
            ret = inflate(&z, Z_NO_FLUSH);
            switch (ret) {
            case Z_STREAM_ERROR:
            case Z_NEED_DICT:
                ret = Z_DATA_ERROR;
                [[fallthrough]];
            case Z_DATA_ERROR:
            case Z_MEM_ERROR:
                inflateEnd(&z);
                return ret;
            default:
                break;
            }
            // The limit is compared with the destination's position, so it counts output only if
            // that began at 0. With a limit of 20000 the first full chunk passes (0 against 3616)
            // and a second one stops (16384 against 3616).
            int64_t have = kChunk - z.avail_out;
            // A few kilobytes of hostile data can inflate to gigabytes: stop at the limit.
            if (destination->GetPosition() > limit - have || destination->Write(out, have) != have) {
                inflateEnd(&z);
                return Z_ERRNO;
            }
        } while (z.avail_out == 0);
    } while (ret != Z_STREAM_END);
    inflateEnd(&z);
    return ret == Z_STREAM_END ? Z_OK : Z_DATA_ERROR;
}

// The section is borrowed, so the compressed bytes are not copied, and the stream has moved past
// them even when inflating fails. A length beyond the end is cut to what is there. The caller owns
// the returned stream.
CStream* ZDecompressStream(CStream* stream)
{
    int32_t length = stream->ReadInteger();
    g_TraceConsole->Output("ZDecompressStream %d\n", length);
    CStream section(0);
    // CopyFrom takes a length of 0 as "everything", so an empty section is left empty here.
    if (length > 0) section.CopyFrom(stream, length, true);
    section.SetPosition(0);
    CStream* result = new CStream(0);
    int ret = Stream_Inflate(&section, result);
    if (ret != Z_OK) {
        delete result;
        return nullptr;
    }
    g_TraceConsole->Output("Done ZDecompressStream\n");
    result->SetPosition(0);
    return result;
}
