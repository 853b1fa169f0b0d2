// CFontMV construction, glyph lookup and the glyph cache of font-file fonts.
#include "graphics/font.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>
#include <ft2build.h>
#include FT_FREETYPE_H
#include "core/console.h"
#include "core/memory.h"
#include "core/utf8.h"
#include "files/file_access.h"
#include "graphics/debug_overlay.h"
#include "graphics/font_device.h"

// Builds fonts from a rectangle table, a font file or a sprite, and answers glyph, width and
// texture queries on them. Whatever the source, the result is one block of glyphs and an array of
// pointers into it, ordered by character for a binary search. File fonts render a glyph when it is
// looked up, into one texture page divided into equal cells; a glyph at -1, -1 has no cell at the
// moment. g_FontFrame stamps the cells in use, which tells the cache when a reused cell may still
// be waiting to be drawn.
FT_LibraryRec_* g_FreeType = nullptr;
uint64_t g_FontFrame = 0;
GlyphSink* g_GlyphSink = nullptr;

namespace {

constexpr uint32_t kReplacementGlyph = 9647;  // U+25AF, a white vertical rectangle

// 26.6 fixed point to whole pixels, rounding up.
inline int Pixels(long value) { return int((value + 63) >> 6); }

// Saturates where a plain cast would wrap: 40000 becomes 32767, not -25536, so an oversized metric
// does not turn negative.
inline int16_t Clamp16(long v) { return int16_t(std::clamp<long>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

// Null stays null. The copy belongs to the caller, which releases it with MemFree as Reset does
// for the font's name.
char* Font_CopyText(const char* text)
{
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(MemAlloc(n, __FILE__, __LINE__, false));
    memcpy(copy, text, n);
    return copy;
}

// Returns at once when the library already exists. The global is set only on success, so a failed
// start is tried again by the next call.
bool Font_InitFreeType()
{
    if (g_FreeType) return true;
    FT_Library library = nullptr;
    FT_Error error = FT_Init_FreeType(&library);
    if (error) {
        g_TraceConsole->Output("Error while initialising FreeType %d\n", error);
        return false;
    }
    g_FreeType = library;
    return true;
}

int UTF16_Length(const uint16_t* text)
{
    if (!text) return 0;
    int n = 0;
    while (text[n]) ++n;
    return n;
}

int D3DTexture_GetTexelSize(uint32_t formatCode)
{
    switch (formatCode) {
    case 6: case 7: case 8: case 10: return 4;
    case 9: case 11: return 2;
    default: return formatCode <= 5 ? 1 : 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Glyph cache

void GlyphCache::Init(int width, int height, FT_Face fontFace)
{
    // Also clears face, so it has to run before the new face is stored.
    Free();
    face = fontFace;
    // FreeType metrics are in 64ths of a pixel: a max_advance of 1000 gives (1000 + 63) >> 6 = 16.
    // The minimum of 1 covers a missing face or a zero metric.
    cellWidth = fontFace ? std::max(1, Pixels(fontFace->size->metrics.max_advance)) : 1;
    cellHeight = fontFace ? std::max(1, Pixels(fontFace->size->metrics.height)) : 1;
    int maxSide = FontDevice_MaxTextureSide();
    // A cell never exceeds what one page can hold, and the page always holds one cell: the
    // cell count below counts a gap after every cell on top of the page's border of 4.
    cellWidth = std::min(cellWidth, maxSide - 4 - gapX);
    cellHeight = std::min(cellHeight, maxSide - 4 - gapY);
    // The cell is capped first so that the lower bound here cannot pass maxSide; std::clamp is
    // undefined when its lower bound is above its upper one.
    pageWidth = std::clamp(width, cellWidth + 4 + gapX, maxSide);
    pageHeight = std::clamp(height, cellHeight + 4 + gapY, maxSide);

    size_t bytes = size_t(pageWidth) * size_t(pageHeight) * 4;
    pixels = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(bytes));
    for (size_t k = 0; k < bytes; k += 4) {
        pixels[k] = 255; pixels[k + 1] = 255; pixels[k + 2] = 255; pixels[k + 3] = 0;
    }
    texture = FontDevice_CreatePage(pageWidth, pageHeight, pixels, &textureSlot);

    // If both gaps were 2, a 512 by 512 page with cells of 20 by 30 would hold 508 / 22 = 23
    // across and 508 / 32 = 15 down, 345 in all.
    cellCount = ((pageWidth - 4) / (cellWidth + gapX)) * ((pageHeight - 4) / (cellHeight + gapY));
    int x = 2, y = 2;
    for (int k = 0; k < cellCount; ++k) {
        auto* cell = new GlyphCacheCell;
        cell->x = x;
        cell->y = y;
        cell->prev = last;
        if (last) last->next = cell; else first = cell;
        last = cell;
        x += cellWidth + gapX;
        if (x > pageWidth - cellWidth) {
            x = 2;
            y += cellHeight + gapY;
        }
    }
}

// A second call finds everything empty and releases nothing. The face is borrowed, so it is
// forgotten but not closed. Glyph positions and the font's array of cell pointers are not touched;
// the font has to drop those itself, as Reset does.
void GlyphCache::Free()
{
    for (GlyphCacheCell* c = first; c;) {
        GlyphCacheCell* next = c->next;
        delete c;
        c = next;
    }
    first = last = nullptr;
    cellCount = 0;
    if (texture || textureSlot >= 0) FontDevice_FreePage(texture, textureSlot);
    texture = nullptr;
    textureSlot = -1;
    if (pixels) MemFree(pixels);
    pixels = nullptr;
    face = nullptr;
}

uint8_t GlyphCache::AlphaAt(int x, int y) const
{
    if (!pixels || x < 0 || y < 0 || x >= pageWidth || y >= pageHeight) return 0;
    return pixels[(size_t(y) * pageWidth + x) * 4 + 3];
}

// Gives the glyph the cell at the tail of the list, moves that cell to the head, renders into it
// and uploads the result. Cells are therefore reused in the order they were handed out; a lookup
// that finds its glyph already placed does not move the cell.
GlyphCacheCell* GlyphCache::Allocate(FontGlyph* glyph, uint64_t frame)
{
    GlyphCacheCell* cell = last;
    if (!cell) return nullptr;
    // With a single cell, head and tail are the same and prev is null, so there is nothing to
    // relink.
    if (cell != first) {
        last = cell->prev;
        last->next = nullptr;
        cell->prev = nullptr;
        cell->next = first;
        first->prev = cell;
        first = cell;
    }
    if (cell->glyph) {
        // Text queued this frame may still refer to the old picture, so it has to be drawn before
        // the pixels change. The old glyph then goes to -1, -1, which makes its next lookup
        // allocate again before the stale pointer in the font's array is used.
        if (cell->frameUsed == frame) FontDevice_Flush();
        cell->glyph->x = -1;
        cell->glyph->y = -1;
    }
    cell->glyph = glyph;
    glyph->x = int16_t(cell->x);
    glyph->y = int16_t(cell->y);

    // Only what the old picture covered needs clearing and, with the new one, uploading: a cell
    // of a large size is up to the whole page, and blanking all of it on every miss made each
    // lookup of a glyph that is not cached cost a quarter of a gigabyte of writes.
    const int oldWidth = cell->inkWidth, oldHeight = cell->inkHeight;
    for (int row = 0; row < oldHeight; ++row) {
        uint8_t* p = pixels + (size_t(cell->y + row) * pageWidth + cell->x) * 4;
        for (int col = 0; col < oldWidth; ++col, p += 4) {
            p[0] = 255; p[1] = 255; p[2] = 255; p[3] = 0;
        }
    }
    cell->inkWidth = cell->inkHeight = 0;

    // A glyph larger than the largest texture could only show in part, and its bitmap alone
    // would take up to a gigabyte at the sizes FreeType still accepts: it stays blank.
    auto fitsTexture = [](const FT_Glyph_Metrics& m) {
        int maxSide = FontDevice_MaxTextureSide();
        return Pixels(m.width) <= maxSide && Pixels(m.height) <= maxSide;
    };
    // The size test sits between loading and rendering because loading gives the metrics without
    // making the bitmap. If a step fails, the cell stays blank but still belongs to the glyph, so
    // the attempt is not repeated on each lookup.
    if (face && FT_Load_Glyph(face, FT_Get_Char_Index(face, glyph->character), 0) == 0 &&
        fitsTexture(face->glyph->metrics) && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        // Lines glyphs up on one baseline: an ascender of 1280 and a bearing of 960 leave 320 / 64
        // = 5 empty rows on top.
        int top = Pixels(face->size->metrics.ascender - face->glyph->metrics.horiBearingY);
        for (int row = 0; row < int(bm.rows); ++row) {
            int cy = top + row;
            if (cy < 0 || cy >= cellHeight) continue;
            const uint8_t* src = bm.buffer + ptrdiff_t(row) * bm.pitch;
            uint8_t* dst = pixels + (size_t(cell->y + cy) * pageWidth + cell->x) * 4;
            int columns = std::min<int>(int(bm.width), cellWidth);
            cell->inkWidth = std::max(cell->inkWidth, columns);
            // Measured from the top of the cell, blank rows included: 12 rows starting at row 5
            // give 17. The next reuse clears this area.
            cell->inkHeight = cy + 1;
            for (int col = 0; col < columns; ++col) {
                int a = 0;
                switch (bm.pixel_mode) {
                case FT_PIXEL_MODE_MONO: a = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0; break;
                case FT_PIXEL_MODE_GRAY2: a = ((src[col >> 2] >> (6 - 2 * (col & 3))) & 3) * 63; break;
                case FT_PIXEL_MODE_GRAY4: a = ((src[col >> 1] >> (4 - 4 * (col & 1))) & 15) * 7; break;
                case FT_PIXEL_MODE_GRAY: a = src[col]; break;
                // Continues the column loop, so an unknown pixel mode leaves the pixel
                // transparent.
                default: continue;
                }
                dst[col * 4 + 3] = uint8_t(a);
            }
        }
    }
    cell->frameUsed = ~0ull;
    // Covers the cleared area as well as the new one, or remains of the old picture would stay in
    // the texture: 20 by 10 followed by 12 by 16 uploads 20 by 16.
    FontDevice_UploadRect(texture, pixels, pageWidth, cell->x, cell->y, std::max(oldWidth, cell->inkWidth),
                          std::max(oldHeight, cell->inkHeight));
    return cell;
}

// ---------------------------------------------------------------------------------------------
// CFontMV

CFontMV::CFontMV() { Reset(); }

CFontMV::~CFontMV()
{
    Reset();
    cache.Free();
}

void CFontMV::FreeGlyphs()
{
    if (glyphs) MemFree(glyphs);
    if (glyphBlock) MemFree(glyphBlock);
    glyphs = nullptr;
    glyphBlock = nullptr;
    glyphCount = 0;
}

// Empties the font and restores the default settings; each Create method for a whole font begins
// with it. FreeTexture has to run before cache.Free: it recognises the cache's page by its slot
// number, which cache.Free sets to -1, and the slot would otherwise be freed twice.
void CFontMV::Reset()
{
    if (name) MemFree(name);
    name = nullptr;
    FreeTexture();
    cache.Free();
    // FreeType reads a memory face straight from the caller's buffer, so the face is closed before
    // fontFile is released.
    if (face) FT_Done_Face(face);
    face = nullptr;
    if (fontFile) MemFree(fontFile);
    fontFile = nullptr;
    fontFileSize = 0;
    if (cells) MemFree(cells);
    cells = nullptr;
    if (alphaBitmap) MemFree(alphaBitmap);
    alphaBitmap = nullptr;
    alphaBitmapSize = 0;
    FreeGlyphs();
    size = 12;
    bold = italic = false;
    charset = 0;
    antialias = 0;
    first = 32;
    last = 128;
    sprite = -1;
    inset = 0.0f;
    xscale = yscale = 1.0f;
    lineHeight = 0;
    textureWidth = textureHeight = 0;
    pageEntry = nullptr;
}

// Binary search with the replacement glyph as second choice; null means the font has neither, as
// in an empty font. For file fonts the lookup also renders a glyph that has no cell, so a call can
// change the texture and take the cell of another glyph. Measuring text comes through here too.
FontGlyph* CFontMV::FindGlyph(uint32_t character)
{
    auto search = [this](uint32_t c) -> int {
        int lo = 0, hi = glyphCount - 1;
        while (lo <= hi) {
            int mid = (lo + hi) >> 1;
            uint32_t g = glyphs[mid]->character;
            if (g == c) return mid;
            if (g < c) lo = mid + 1; else hi = mid - 1;
        }
        return -1;
    };
    int index = search(character);
    if (index < 0 && character != kReplacementGlyph) index = search(kReplacementGlyph);
    if (index < 0) return nullptr;
    FontGlyph* glyph = glyphs[index];
    if (cells) {
        if (glyph->x == -1 && glyph->y == -1) cells[index] = cache.Allocate(glyph, g_FontFrame);
        if (cells[index]) cells[index]->frameUsed = g_FontFrame;
    }
    return glyph;
}

int CFontMV::GetAdvance(uint32_t character)
{
    FontGlyph* g = FindGlyph(character);
    return g ? g->shift : 0;
}

// Adds up advances to the terminator, with no kerning and no special treatment of line breaks. The
// sum is 64-bit because 70000 characters of the largest advance, 32767, already pass the 32-bit
// limit.
int64_t CFontMV::GetLineWidth(const uint16_t* text)
{
    if (!text) return 0;
    int64_t width = 0;
    for (; *text; ++text) width += GetAdvance(*text);
    return width;
}

// A row of rects holds x, y, width and height, and the width also serves as the advance. The table
// needs one row per character of the inclusive range: 32 to 127 takes 96. Glyphs are made in
// rising order, so no sort is needed.
void CFontMV::CreateDefault(const uint8_t (*rects)[4], int firstChar, int lastChar, int textureSlot)
{
    Reset();
    name = Font_CopyText("debug");
    size = 10;
    charset = 0;
    antialias = 3;
    inset = 0.5f;
    first = firstChar;
    last = lastChar;
    // The slot goes into ownEntry instead, so FreeTexture does not release a page that the font
    // did not create.
    texture = -1;
    ownEntry = TexturePageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, int16_t(textureSlot)};
    pageEntry = &ownEntry;
    textureWidth = 256;
    textureHeight = 128;

    glyphCount = lastChar - firstChar + 1;
    glyphBlock = static_cast<FontGlyph*>(MEM_ALLOC(sizeof(FontGlyph) * size_t(glyphCount)));
    glyphs = static_cast<FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * size_t(glyphCount)));
    for (int k = 0; k < glyphCount; ++k) {
        const uint8_t* r = rects[k];
        glyphBlock[k] = FontGlyph{uint16_t(firstChar + k), r[0], r[1], r[2], r[3], r[2], 0, 0};
        glyphs[k] = &glyphBlock[k];
        lineHeight = std::max(lineHeight, int(r[3]));
    }
}

void CFontMV::CreateFromFile(const char* fileName, int pointSize, bool isBold, bool isItalic, int firstChar,
                             int lastChar)
{
    Reset();
    const char* file = fileName ? fileName : "";
    int64_t length = 0;
    uint8_t* bytes = nullptr;
    // A save file hides a bundled file of the same name. If neither exists, bytes stays null and
    // CreateFromMemory reports the missing file.
    if (LoadSave_SaveFileExists(file)) bytes = LoadSave_ReadSaveFile(file, &length);
    else if (LoadSave_BundleFileExists(file)) bytes = LoadSave_ReadBundleFile(file, &length);
    CreateFromMemory(file, bytes, size_t(length), pointSize, isBold, isItalic, firstChar, lastChar);
}

// Takes ownership of bytes, which Reset later releases with MemFree, even when the font cannot be
// opened. A failed step returns early with no glyphs, so lookups give null and advances 0. The
// character range is only recorded: glyphs are made for the whole character map up to U+FFFF.
void CFontMV::CreateFromMemory(const char* fileName, uint8_t* bytes, size_t length, int pointSize, bool isBold,
                               bool isItalic, int firstChar, int lastChar)
{
    Reset();
    name = Font_CopyText(fileName ? fileName : "");
    size = pointSize;
    bold = isBold;
    italic = isItalic;
    first = std::max(firstChar, 0);
    last = std::min(lastChar, 255);
    charset = 0;
    antialias = 3;
    if (!bytes) {
        g_TraceConsole->Output("FreeType :: unable to find font file %s\n", name);
        return;
    }
    fontFile = bytes;
    fontFileSize = length;

    if (!Font_InitFreeType()) return;
    FT_Face f = nullptr;
    FT_Error error = FT_New_Memory_Face(g_FreeType, bytes, FT_Long(length), 0, &f);
    if (error) {
        g_TraceConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error, name);
        return;
    }
    face = f;
    // One point is one pixel; a size FreeType refuses leaves the font without glyphs.
    error = FT_Set_Char_Size(face, 0, FT_F26Dot6(std::clamp(pointSize, 0, 0xFFFF)) * 64, 0, 0);
    if (error) {
        g_TraceConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
        return;
    }
    error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (error) {
        g_TraceConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n",
                               error, error);
        return;
    }

    // Characters above U+FFFF cannot be named by 16-bit text; they get no glyph.
    std::vector<FT_ULong> mapped;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
        if (c <= 0xFFFF) mapped.push_back(c);

    // The extra entry is a space at index 0 of the block, so the font has one even if its map does
    // not. Placed at 0, 0 with no size, it never asks for a cell.
    glyphCount = int(mapped.size()) + 1;
    glyphBlock = static_cast<FontGlyph*>(MEM_ALLOC(sizeof(FontGlyph) * size_t(glyphCount)));
    glyphs = static_cast<FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * size_t(glyphCount)));
    const FT_Size_Metrics& sm = face->size->metrics;
    int16_t spaceShift = 0;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), 0) == 0) spaceShift = Clamp16(Pixels(face->glyph->advance.x));
    glyphBlock[0] = FontGlyph{32, 0, 0, 0, 0, spaceShift, 0, 0};
    for (size_t k = 0; k < mapped.size(); ++k) {
        FontGlyph& g = glyphBlock[k + 1];
        g = FontGlyph{uint16_t(mapped[k]), -1, -1, 0, 0, 0, 0, 0};
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, mapped[k]), 0) != 0) continue;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        g.width = Clamp16(Pixels(m.width));
        // Height runs from the ascender line, matching the blank rows Allocate leaves: 640 + 1280
        // - 960 = 960, which is 15 pixels, 5 of them blank.
        g.height = Clamp16(Pixels(m.height + sm.ascender - m.horiBearingY));
        g.shift = Clamp16(Pixels(m.horiAdvance));
        g.offset = Clamp16(Pixels(m.horiBearingX));
    }
    for (int k = 0; k < glyphCount; ++k) glyphs[k] = &glyphBlock[k];
    std::stable_sort(glyphs, glyphs + glyphCount,
                     [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });

    lineHeight = Pixels(sm.height);
    long b = long(lineHeight + 4) * long(Pixels(sm.max_advance) + 4);
    if (b <= 0) b = 1;
    int maxSide = FontDevice_MaxTextureSide();
    int page = 512;
    // Aims for at least 20 cells, within the largest texture. A line height and advance of 150
    // give 154 * 154 = 23716, and 262144 / 23716 is 11, so the page grows to 1024, where the
    // quotient is 44.
    if (262144 / b < 20) {
        page = 1024;
        while (long(page) * page / b < 20 && page < maxSide) page *= 2;
    }
    cache.Init(page, page, face);
    // A picture is never larger than its cell: a wider or taller glyph would show the
    // neighbouring cell's glyph at its edge.
    for (int k = 1; k < glyphCount; ++k) {
        glyphBlock[k].width = int16_t(std::min<int>(glyphBlock[k].width, cache.cellWidth));
        glyphBlock[k].height = int16_t(std::min<int>(glyphBlock[k].height, cache.cellHeight));
    }
    texture = cache.textureSlot;
    // Runs parallel to the sorted glyphs array. FindGlyph and PictureTexture take a non-null cells
    // as the sign of a font that uses the cache.
    cells = static_cast<GlyphCacheCell**>(MEM_ALLOC(sizeof(GlyphCacheCell*) * size_t(glyphCount)));
    inset = 0.0f;
    if (texture < 0 && !cache.texture) CreateTexture();
}

void CFontMV::CreateFromSprite(int spriteIndex, const char* characterMap, bool proportional, int separation)
{
    Reset();
    int frames = 0, width = 0, height = 0;
    // Without a sprite lookup, or when it refuses the index, the font stays as Reset left it, with
    // no glyphs.
    if (!g_FontSprites.info || !g_FontSprites.info(spriteIndex, &frames, &width, &height)) return;
    sprite = spriteIndex;
    frames = std::min(frames, kSpriteFontFrames);

    std::vector<uint32_t> chars;
    const char* cursor = characterMap ? characterMap : "";
    bool hasSpace = false;
    while (*cursor) {
        uint32_t c = UTF8_Decode(&cursor);
        if (c == 32) hasSpace = true;
        // Text reaches the glyphs as 16-bit characters, with those beyond U+FFFF as U+FFFD;
        // the map names them the same way, so such a frame is not taken by the character
        // that its low 16 bits happen to spell.
        chars.push_back(c > 0xFFFF ? uint32_t(UTF8_REPLACEMENT) : c);
    }
    if (int(chars.size()) > frames) chars.resize(size_t(std::max(frames, 0)));
    bool appendSpace = !hasSpace;

    glyphCount = int(chars.size()) + (appendSpace ? 1 : 0);
    if (glyphCount == 0) return;
    glyphBlock = static_cast<FontGlyph*>(MEM_ALLOC(sizeof(FontGlyph) * size_t(glyphCount)));
    glyphs = static_cast<FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * size_t(glyphCount)));
    // Shifts are worked out wide and clamped to the glyph's 16 bits: a separation near the
    // 32-bit limit must not wrap around into a backwards advance. The appended space advances
    // by the largest shift of the other glyphs, or -999 when there are none.
    long widest = -999;
    bool anyGlyph = false;
    for (size_t j = 0; j < chars.size(); ++j) {
        FontGlyph& g = glyphBlock[j];
        long shift = long(separation) + width;
        int offset = 0;
        int left = 0, right = 0;
        if (proportional && int(j) < frames && g_FontSprites.frameBounds &&
            g_FontSprites.frameBounds(spriteIndex, int(j), &left, &right)) {
            // With left 3, right 11 and a separation of 2, the advance is 10 and the offset -3,
            // which pulls the picture back over its blank left margin.
            shift = long(separation) + right - left;
            offset = -left;
        }
        // The width field holds the frame number here, not a width. Sorting moves the pointers
        // away from frame order, so the glyph has to carry its own frame.
        g = FontGlyph{uint16_t(chars[j]), 0, 0, Clamp16(long(j)), Clamp16(height), Clamp16(shift), Clamp16(offset), 0};
        if (chars[j] != 32) {
            // The first shift replaces -999 instead of being compared with it, or shifts below
            // -999 from a very negative separation would lose to the placeholder.
            widest = anyGlyph ? std::max(widest, shift) : shift;
            anyGlyph = true;
        }
    }
    if (appendSpace)
        glyphBlock[glyphCount - 1] = FontGlyph{32, 0, 0, 0, Clamp16(height), Clamp16(widest), 0, 0};
    for (int k = 0; k < glyphCount; ++k) {
        glyphs[k] = &glyphBlock[k];
        lineHeight = std::max(lineHeight, int(glyphBlock[k].height));
    }
    std::stable_sort(glyphs, glyphs + glyphCount,
                     [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
    first = glyphs[0]->character;
    last = first + glyphCount;
}

void CFontMV::CreateTexture()
{
    FreeTexture();
    // FreeTexture has already set texture to -1, so a font that stops here is left without a
    // texture of its own.
    if (sprite >= 0 || !name || !*name || textureWidth <= 0 || textureHeight <= 0) return;
    texture = FontDevice_CreateAlphaTexture(textureWidth, textureHeight, alphaBitmap);
}

void CFontMV::FreeTexture()
{
    // The glyph cache page belongs to the cache; only a texture of the font's own is freed here.
    if (texture >= 0 && texture != cache.textureSlot) FontDevice_FreeTextureSlot(texture);
    texture = -1;
}

// The built-in font returns the slot kept in ownEntry, a font on a shared page returns that
// entry's handle, and the rest return their own texture number, which is -1 when they have none.
TextureId CFontMV::GetTexture() const
{
    if (pageEntry == &ownEntry) return ownEntry.texturePage;
    return pageEntry ? TPageEntry_Handle(pageEntry) : TextureId(texture);
}

// When the device cannot give a size, the recorded page or texture size is used for cached and
// built-in fonts. In the remaining cases this method sets no size itself, so the caller should
// give width and height starting values.
D3DTexture* CFontMV::PictureTexture(int* width, int* height) const
{
    D3DTexture* t = nullptr;
    if (cells) t = cache.texture;
    else if (pageEntry == &ownEntry) t = DebugOverlay_FontTexture();
    else if (pageEntry) t = FontDevice_PageTexture(pageEntry->texturePage);
    if (!FontDevice_TextureSize(t, width, height)) {
        if (cells) {
            *width = cache.pageWidth;
            *height = cache.pageHeight;
        } else if (pageEntry == &ownEntry) {
            *width = textureWidth;
            *height = textureHeight;
        }
    }
    return t;
}
