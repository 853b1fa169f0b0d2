/*
 * Finds encoded images inside one block of memory and makes textures from them on request. The
 * table pointer and its size are shared by the functions here and start out at the built-in data,
 * so lookups work before ImageTable_Init too. A lookup returns a pointer into the table itself, so
 * a table passed in must stay alive as long as it or its images are used.
 */
#include "graphics/image_table.h"

#include <cstring>
#include "graphics/d3d_texture.h"

namespace {
#include "graphics/image_table_data.inc"

const uint8_t* s_Table = kImageTableData;
size_t s_TableSize = sizeof kImageTableData;
size_t s_TotalBytes = 0;

uint32_t ReadU32(const uint8_t* p)
{
    // Copied through memcpy because p need not be aligned for a 32-bit read.
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
}  // namespace

void ImageTable_Init(const uint8_t* table, size_t size)
{
    s_Table = table ? table : kImageTableData;
    s_TableSize = table ? size : sizeof kImageTableData;
    s_TotalBytes = 0;
    for (int k = 0; k < ImageTable_Count(); ++k) {
        size_t n = 0;
        if (ImageTable_Image(k, &n)) s_TotalBytes += n;
    }
}

int ImageTable_Count()
{
    if (s_TableSize < 4) return 0;
    uint64_t count = ReadU32(s_Table);
    // Only entries whose {size, offset} words lie inside the table count.
    uint64_t fit = (s_TableSize - 4) / 8;
    // A table of 20 bytes has room for (20 - 4) / 8 = 2 entries, so a stored count of 50 gives 2.
    return int(count < fit ? count : fit);
}

const uint8_t* ImageTable_Image(int index, size_t* size)
{
    *size = 0;
    if (index < 0 || index >= ImageTable_Count()) return nullptr;
    uint64_t n = ReadU32(s_Table + 4 + 8 * size_t(index));
    uint64_t offset = ReadU32(s_Table + 8 + 8 * size_t(index));
    // The offset is tested first so that the subtraction cannot wrap.
    if (offset > s_TableSize || n > s_TableSize - offset) return nullptr;
    *size = size_t(n);
    return s_Table + offset;
}

D3DTexture* ImageTable_CreateTexture(int index)
{
    size_t size = 0;
    const uint8_t* image = ImageTable_Image(index, &size);
    if (!image) return nullptr;
    // Encoded images are only read, never changed, when textures are made from them.
    return D3DTexture_CreateFromImage(const_cast<uint8_t*>(image), size, nullptr, TEXFMT_FILE);
}

const uint8_t (*DebugFont_Glyphs())[4] { return kDebugFontGlyphData; }

int DebugFont_GlyphWidth(uint32_t c)
{
    // Both ends of the range have a glyph; character 32 reads entry 0.
    if (c < uint32_t(kDebugFontFirst) || c > uint32_t(kDebugFontLast)) return 0;
    return kDebugFontGlyphData[c - kDebugFontFirst][2];
}
