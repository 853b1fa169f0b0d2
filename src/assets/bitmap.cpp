#include "assets/bitmap.h"
#include <algorithm>
#include <cstring>
#include "core/memory.h"
#include "files/memory_stream.h"
#include "graphics/image_decode.h"

namespace {

void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
uint32_t Get32(const uint8_t* p) { uint32_t v; memcpy(&v, p, 4); return v; }
uint16_t Get16(const uint8_t* p) { uint16_t v; memcpy(&v, p, 2); return v; }

// The header of a block the engine makes: the file size (with "BM"), pixels at 52, a 40-byte
// information header of width x height, one plane, 32 bits, no compression.
void PutHeader(uint8_t* block, size_t size, int32_t width, int32_t height)
{
    Put32(block + 0, uint32_t(size + 2));
    Put32(block + 8, kBitmapHeaderSize);
    Put32(block + 12, 40);
    Put32(block + 16, uint32_t(width));
    Put32(block + 20, uint32_t(height));
    Put16(block + 24, 1);
    Put16(block + 26, 32);
    Put32(block + 28, 0);
    Put32(block + 32, uint32_t(size - kBitmapHeaderSize));
}

// A block of the engine's own layout: header, then width x height 32-bit pixels.
uint8_t* NewBlock32(int32_t width, int32_t height, size_t* size)
{
    *size = size_t(kBitmapHeaderSize) + size_t(width) * size_t(height) * 4;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(*size));
    PutHeader(block, *size, width, height);
    return block;
}

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    explicit Channel(uint32_t m) : mask(m)
    {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    uint8_t Get(uint32_t pixel, uint8_t absent) const
    {
        if (!mask) return absent;
        uint32_t v = (pixel & mask) >> shift;
        return uint8_t((uint64_t(v) * 255 + max / 2) / max);
    }
};

// Run-length rows (RLE8 or RLE4), bottom row first: runs of one index (two alternating
// indices for 4 bits), escapes for end of row, end of image, a move and literal pixels. Pixels
// no run reaches keep colour-table entry 0; pixels past the row's end are dropped. Data that
// ends before the end-of-image mark is refused.
bool DecodeRLE(const uint8_t* data, size_t size, uint32_t bits, const uint32_t* palette, int entries, int32_t width,
               int32_t height, uint32_t* out)
{
    auto colour = [&](int index) { return index < entries ? palette[index] : 0xFF000000u; };
    std::fill(out, out + size_t(width) * size_t(height), colour(0));
    int64_t x = 0, y = 0;  // y counts rows from the bottom
    auto put = [&](int index) {
        if (x < width && y < height) out[size_t(height - 1 - y) * size_t(width) + size_t(x)] = colour(index);
        ++x;
    };
    size_t at = 0;
    while (at + 2 <= size) {
        uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i) put(bits == 8 ? value : (i & 1) ? value & 15 : value >> 4);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (at + 2 > size) return false;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {
            size_t bytes = bits == 8 ? value : (size_t(value) + 1) / 2;
            if (at + bytes > size) return false;
            for (int i = 0; i < value; ++i)
                put(bits == 8 ? data[at + size_t(i)] : (i & 1) ? data[at + size_t(i) / 2] & 15 : data[at + size_t(i) / 2] >> 4);
            // Literal runs are padded to a 16-bit boundary.
            at += bytes + (bytes & 1);
        }
        // Runs past the last row cannot draw anything more.
        if (y > height) y = height;
    }
    return false;
}

// The published BMP layout: file header, an information header (core, 40-byte or later),
// optional bit masks, a colour table for 8 bits and fewer, rows padded to 4 bytes. The
// result is a 32-bit block, top row first; alpha comes only from an alpha mask.
bool ParseBMP(const uint8_t* file, size_t size, uint8_t** blockOut, size_t* blockSize, int32_t* widthOut,
              int32_t* heightOut)
{
    if (size < 14 + 12 || file[0] != 'B' || file[1] != 'M') return false;
    uint32_t pixelOffset = Get32(file + 10);
    uint32_t infoSize = Get32(file + 14);
    if (infoSize < 12 || uint64_t(14) + infoSize > size) return false;
    const uint8_t* info = file + 14;
    int64_t width, height;
    uint32_t bits, compression = 0, colours = 0;
    bool core = infoSize < 40;
    if (core) {
        if (infoSize != 12) return false;
        width = Get16(info + 4);
        height = Get16(info + 6);
        bits = Get16(info + 10);
    } else {
        width = int32_t(Get32(info + 4));
        height = int32_t(Get32(info + 8));
        bits = Get16(info + 14);
        compression = Get32(info + 16);
        colours = Get32(info + 32);
    }
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || width * height > kMaxImagePixels) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // Plain rows, bit fields for 16 and 32 bits (3 BI_BITFIELDS, 6 with alpha), or run-length
    // rows for 8 and 4 bits (1 RLE8, 2 RLE4), which are always stored bottom-up.
    bool fields = compression == 3 || compression == 6;
    bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
    if (compression != 0 && !(fields && (bits == 16 || bits == 32)) && !(rle && !topDown)) return false;

    uint32_t masks[4] = {0, 0, 0, 0};
    if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (fields) {
        // Masks follow a 40-byte header, or sit inside a larger one.
        int count = compression == 6 ? 4 : 3;
        uint64_t at = 14 + 40;
        if (uint64_t(at) + 4 * uint64_t(count) > size) return false;
        for (int i = 0; i < count; ++i) masks[i] = Get32(file + at + 4 * i);
        if (infoSize >= 56 && compression == 3) masks[3] = Get32(file + at + 12);
    }

    // The colour table, after the header (and the masks of a 40-byte header).
    uint32_t palette[256];
    int entries = 0;
    if (bits <= 8) {
        int entrySize = core ? 3 : 4;
        entries = colours == 0 || colours > (1u << bits) ? int(1u << bits) : int(colours);
        uint64_t at = 14 + uint64_t(infoSize);
        if (at + uint64_t(entries) * entrySize > size) return false;
        for (int i = 0; i < entries; ++i) {
            const uint8_t* e = file + at + uint64_t(i) * entrySize;
            palette[i] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
        }
    }

    uint64_t rowBytes = ((uint64_t(width) * bits + 31) / 32) * 4;
    if (rle ? pixelOffset >= size : uint64_t(pixelOffset) + rowBytes * uint64_t(height) > size) return false;

    uint8_t* block = NewBlock32(int32_t(width), int32_t(height), blockSize);
    auto* out = reinterpret_cast<uint32_t*>(block + kBitmapHeaderSize);
    if (rle) {
        if (!DecodeRLE(file + pixelOffset, size - pixelOffset, bits, palette, entries, int32_t(width),
                       int32_t(height), out)) {
            MemFree(block);
            return false;
        }
        *blockOut = block;
        *widthOut = int32_t(width);
        *heightOut = int32_t(height);
        return true;
    }
    Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = file + pixelOffset + rowBytes * uint64_t(topDown ? y : height - 1 - y);
        uint32_t* dst = out + y * width;
        for (int64_t x = 0; x < width; ++x) {
            uint32_t pixel;
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                int perByte = 8 / int(bits);
                int shift = 8 - int(bits) * (1 + int(x % perByte));
                int index = (row[x / perByte] >> shift) & ((1 << bits) - 1);
                // An index past a short table reads as black, as viewers show it.
                pixel = index < entries ? palette[index] : 0xFF000000u;
                break;
            }
            case 24: pixel = 0xFF000000u | uint32_t(row[x * 3 + 2]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3]; break;
            default: {
                uint32_t v = bits == 16 ? Get16(row + x * 2) : Get32(row + x * 4);
                pixel = uint32_t(a.Get(v, 255)) << 24 | uint32_t(r.Get(v, 0)) << 16 | uint32_t(g.Get(v, 0)) << 8 |
                        b.Get(v, 0);
                break;
            }
            }
            dst[x] = pixel;
        }
    }
    *blockOut = block;
    *widthOut = int32_t(width);
    *heightOut = int32_t(height);
    return true;
}

}  // namespace

TBitmap::~TBitmap()
{
    Release();
}

void TBitmap::Release()
{
    MemFree(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
}

void TBitmap::UpdatePitch()
{
    switch (m_format) {
    case BITMAP_1BIT: m_pitch = m_width / 8; break;
    case BITMAP_4BIT: m_pitch = m_width / 2; break;
    case BITMAP_8BIT: m_pitch = m_width; break;
    case BITMAP_15BIT:
    case BITMAP_16BIT: m_pitch = 2 * m_width; break;
    case BITMAP_24BIT: m_pitch = 3 * m_width; break;
    default: m_pitch = 4 * m_width; break;
    }
}

bool TBitmap::LoadFromStream(CStream* stream)
{
    Release();
    if (!stream || stream->Remaining() <= 0) return false;
    const uint8_t* file = stream->GetData() + stream->GetPosition();
    size_t size = size_t(stream->Remaining());
    uint8_t* block = nullptr;
    size_t blockSize = 0;
    int32_t width = 0, height = 0;
    if (!ParseBMP(file, size, &block, &blockSize, &width, &height)) return false;
    stream->SetPosition(stream->GetPosition() + int64_t(size));
    Attach(block, blockSize);
    ++m_changes;
    return true;
}

void TBitmap::SetWidth(int32_t width)
{
    ++m_changes;
    m_width = width;
    UpdatePitch();
}

void TBitmap::SetHeight(int32_t height)
{
    ++m_changes;
    m_height = height;
    UpdatePitch();
}

void TBitmap::SetFormat(int32_t format)
{
    ++m_changes;
    m_format = format;
    UpdatePitch();
}

uint8_t* TBitmap::GetScanLine(int32_t row, uint8_t** rowOut, int32_t* pitchOut)
{
    if (!m_block) {
        if (m_width <= 0 || m_height <= 0 || m_pitch <= 0 || int64_t(m_width) * m_height > kMaxImagePixels) {
            if (rowOut) *rowOut = nullptr;
            if (pitchOut) *pitchOut = m_pitch;
            return nullptr;
        }
        m_blockSize = size_t(m_pitch) * size_t(m_height) + kBitmapHeaderSize;
        m_block = static_cast<uint8_t*>(MEM_ALLOC(m_blockSize));
        PutHeader(m_block, m_blockSize, m_width, m_height);
        m_pixels = m_block + kBitmapHeaderSize;
    }
    if (pitchOut) *pitchOut = m_pitch;
    if (rowOut) *rowOut = row >= 0 && row < m_height ? m_pixels + size_t(row) * size_t(m_pitch) : nullptr;
    return m_pixels;
}

void TBitmap::Assign(const IBitmap* source)
{
    Release();
    if (auto* src = dynamic_cast<const TBitmap*>(source)) {
        m_width = src->m_width;
        m_height = src->m_height;
        m_format = src->m_format;
        UpdatePitch();
        if (src->m_block) {
            m_blockSize = src->m_blockSize;
            m_block = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(m_blockSize));
            memcpy(m_block, src->m_block, m_blockSize);
            m_pixels = m_block + (src->m_pixels - src->m_block);
        }
    }
    ++m_changes;
}

void TBitmap::FreeData()
{
    Release();
    ++m_changes;
}

void TBitmap::Attach(uint8_t* block, size_t size)
{
    Release();
    if (!block || size < size_t(kBitmapHeaderSize)) {
        MemFree(block);
        return;
    }
    int32_t width = int32_t(Get32(block + 16)), height = int32_t(Get32(block + 20));
    uint32_t offset = Get32(block + 8);
    // A block whose header promises more pixels than it holds is refused.
    if (width < 0 || height < 0 || offset < uint32_t(kBitmapHeaderSize) ||
        uint64_t(offset) + uint64_t(width) * uint64_t(height) * 4 > size) {
        MemFree(block);
        return;
    }
    m_block = block;
    m_blockSize = size;
    m_pixels = block + offset;
    m_width = width;
    m_height = height;
    m_format = BITMAP_32BIT;
    m_pitch = 4 * width;
}

TBitmap* TBitmap_Create()
{
    return new TBitmap();
}

BitmapLoader::BitmapLoader(const uint32_t* pixels, int32_t width, int32_t height)
{
    m_block = NewBlock32(width, height, &m_blockSize);
    memcpy(m_block + kBitmapHeaderSize, pixels, size_t(width) * size_t(height) * 4);
}

BitmapLoader::~BitmapLoader()
{
    MemFree(m_block);
}

IBitmap* BitmapLoader::CreateBitmap(int32_t n) const
{
    if (n < 0 || n >= m_count) return nullptr;
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(m_blockSize));
    memcpy(copy, m_block, m_blockSize);
    TBitmap* bitmap = TBitmap_Create();
    bitmap->Attach(copy, m_blockSize);
    return bitmap;
}

BitmapLoader* BitmapLoader_Create(const uint32_t* pixels, int32_t width, int32_t height)
{
    if (!pixels || width <= 0 || height <= 0 || int64_t(width) * height > kMaxImagePixels) return nullptr;
    return new BitmapLoader(pixels, width, height);
}
