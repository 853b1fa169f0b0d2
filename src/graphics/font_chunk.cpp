// The FONT chunk: font records over texture-page entries, their glyph records used in place,
// and the 512-byte character map at the chunk's end.
#include <algorithm>
#include <cstring>
#include "core/memory.h"
#include "graphics/font.h"
#include "graphics/font_table.h"
#include "world/game_data_reader.h"

namespace {
// The record's 44 bytes end with the glyph count at +40, and the glyph offsets follow. The 512 map
// bytes are 256 entries of 16 bits.
constexpr uint32_t kRecordBytes = 44, kGlyphBytes = 16, kMapBytes = 512;
}  // namespace

// Fills the font field by field and stops at the first failure, so after false the object is half
// loaded and fit only for deletion, as Font_Load does.
bool CFontMV::LoadFromRecord(GameDataReader& r, uint32_t record, const std::vector<uint32_t>& pageEntryOffsets)
{
    Reset();
    if (!r.Check(record, kRecordBytes)) return false;
    uint32_t entry = r.U32(record + 28);
    // Only the listed entries have their page renumbered to a texture slot.
    if (entry && !std::binary_search(pageEntryOffsets.begin(), pageEntryOffsets.end(), entry))
        return r.Fail("font record at %u: offset %u is not a texture-page entry", record, entry);
    pageEntry = entry ? reinterpret_cast<TexturePageEntry*>(r.Bytes(entry, sizeof(TexturePageEntry))) : nullptr;
    size = r.I32(record + 8);
    bold = r.I32(record + 12) != 0;
    italic = r.I32(record + 16) != 0;
    // Three values are packed here: the low 16 bits are the first character, the next byte the
    // charset, and the top byte the antialias level plus one. 0x03010020 gives first 32, charset
    // 1, antialias 2. A zero byte leaves its field as Reset set it.
    uint32_t word = r.U32(record + 20);
    if ((word >> 16) & 0xFF) charset = int((word >> 16) & 0xFF);
    if (word >> 24) antialias = int(word >> 24) - 1;
    first = int(word & 0xFFFF);
    last = r.I32(record + 24);
    xscale = r.F32(record + 32);
    yscale = r.F32(record + 36);
    textureWidth = pageEntry ? pageEntry->sourceWidth : 0;
    textureHeight = pageEntry ? pageEntry->sourceHeight : 0;

    int32_t count = r.ListCount(record + 40, 4, r.Size());
    // Font entries may name one record: each copy takes the record and its glyph list.
    if (!r.TakeCopy(kRecordBytes + uint64_t(count) * 4)) return false;
    // Only this pointer array is allocated; at least one element is requested so that an empty
    // list still gets a block.
    glyphs = static_cast<FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * size_t(std::max(count, 1))));
    for (int32_t k = 0; k < count; ++k) {
        uint32_t at = r.ListEntry(record + 40, k);
        auto* g = reinterpret_cast<FontGlyph*>(r.Bytes(at, kGlyphBytes));
        if (!g) return false;
        if (g->kerningCount < 0) return r.Fail("font glyph at %u has a negative kerning count", at);
        // The kerning pairs follow the glyph at 4 bytes each, so a count of 3 needs 12 more bytes.
        // The sum is 64-bit so an offset near the 32-bit limit cannot wrap past the check.
        if (!r.Check(uint64_t(at) + kGlyphBytes, uint64_t(g->kerningCount) * 4)) return false;
        glyphs[k] = g;
        // Raised only after the slot is filled, so a failure on a later glyph leaves a count that
        // covers valid pointers only.
        glyphCount = k + 1;
        lineHeight = std::max(lineHeight, int(g->height));
    }
    // Lookups are binary searches: records out of order must not hide characters.
    std::stable_sort(glyphs, glyphs + glyphCount,
                     [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
    const char* family = r.String(r.U32(record + 4));
    if (r.Failed() || !r.TakeText(family)) return false;
    name = Font_CopyText(family ? family : "");
    inset = 0.0f;
    return true;
}

bool Font_Load(GameDataReader& r, uint32_t body, uint32_t length)
{
    uint64_t end = uint64_t(body) + length;
    int32_t count = r.ListCount(body, 4, end);
    if (r.Failed()) return false;
    // Three fonts need 4 + 12 bytes of list before the 512 of the map, 528 in all. The length is
    // tested first because end - kMapBytes would otherwise fall before the body.
    if (count > 0 && (length < kMapBytes || uint64_t(body) + 4 + uint64_t(count) * 4 > end - kMapBytes))
        return r.Fail("%d fonts and no room for the character map", count);
    const std::vector<uint32_t> entries = TPAG_EntryOffsets(r);
    Font_SetCharacterMap(length >= kMapBytes + 4 ? reinterpret_cast<const uint16_t*>(r.Bytes(end - kMapBytes, kMapBytes))
                                                  : nullptr);
    for (int32_t k = 0; k < count; ++k) {
        uint32_t record = r.ListEntry(body, k);
        // An empty record still takes a table slot, so later fonts keep their indices.
        if (record == 0) {
            Font_AddLoaded(nullptr, nullptr);
            continue;
        }
        // The font belongs to this loop until Font_AddLoaded takes it, hence the delete on both
        // failure paths.
        auto* font = new CFontMV;
        if (!font->LoadFromRecord(r, record, entries)) {
            delete font;
            return false;
        }
        const char* name = r.String(r.U32(record));
        if (r.Failed() || !r.TakeText(name)) {
            delete font;
            return false;
        }
        Font_AddLoaded(font, name ? name : "");
    }
    return true;
}
