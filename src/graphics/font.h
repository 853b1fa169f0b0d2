// Fonts: a sorted table of glyph records and the way to draw them. Four kinds share CFontMV and
// differ only in where the glyph pictures come from: a texture-page entry (FONT chunk fonts),
// the built-in debug-font image (the default font), a glyph cache page that FreeType fills on
// demand (fonts added from files), or the frames of a sprite (sprite fonts).
#pragma once
#include <cstddef>
#include <cstdint>
#include "graphics/texture_slots.h"

class D3DTexture;
class GameDataReader;
typedef struct FT_FaceRec_* FT_Face;

// One glyph: 16 bytes, then `kerningCount` {character u16, amount s16} pairs. The same layout
// as in the FONT chunk, whose records are used in place.
#pragma pack(push, 1)
struct FontGlyph {
    uint16_t character;
    int16_t x, y;           // picture's top-left; -1, -1 while a file glyph is not in the cache
    int16_t width, height;  // sprite fonts: width = frame number, height = sprite height
    int16_t shift;          // advance to the next character
    int16_t offset;         // picture's horizontal offset from the pen
    int16_t kerningCount;   // never applied
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16);


struct GlyphCacheCell {
    GlyphCacheCell* next = nullptr;
    GlyphCacheCell* prev = nullptr;
    FontGlyph* glyph = nullptr;
    int x = 0, y = 0;
    // The part of the cell, from its top-left, that the held glyph's picture was written into;
    // the rest of the cell is blank.
    int inkWidth = 0, inkHeight = 0;
    uint64_t frameUsed = ~0ull;
};

// The page of a font-file font: cells of one maximum glyph size recycled in hand-out order.
// The page's pixels are kept in memory (B, G, R, A bytes, rows top-down); only the changed cell
// is uploaded to the page texture.
struct GlyphCache {
    GlyphCacheCell* first = nullptr;
    GlyphCacheCell* last = nullptr;
    D3DTexture* texture = nullptr;
    int textureSlot = -1;
    int cellCount = 0;
    FT_Face face = nullptr;
    int cellWidth = 0, cellHeight = 0;
    int pageWidth = 0, pageHeight = 0;
    int gapX = 2, gapY = 2;
    uint8_t* pixels = nullptr;

    // Always at least one cell: a page too small for one is grown to hold it, and a page above
    // the device's largest texture is clamped to it.
    void Init(int width, int height, FT_Face fontFace);
    GlyphCacheCell* Allocate(FontGlyph* glyph, uint64_t frame);
    void Free();
    // Coverage (alpha) of a page texel; 0 outside.
    uint8_t AlphaAt(int x, int y) const;
};

// One line's quad, for callers that want the layout without the device: corners top-left,
// top-right, bottom-right, bottom-left; texture coordinates of the top-left and bottom-right.
struct GlyphQuad {
    float x[4], y[4];
    float u0, v0, u1, v1;
    uint32_t colour[4];  // ARGB per corner
    const FontGlyph* glyph;
};

// Receives glyph quads. The engine sends them to the vertex batch; tests record them.
struct GlyphSink {
    virtual ~GlyphSink() = default;
    // False when no more quads fit (the rest of the line is dropped).
    virtual bool Quad(D3DTexture* texture, const GlyphQuad& quad) = 0;
};
// The sink of every font draw; null means the vertex batch.
extern GlyphSink* g_GlyphSink;

// The frame number that glyph cache cells are stamped with (advanced once per frame).
extern uint64_t g_FontFrame;

class CFontMV {
public:
    CFontMV();
    virtual ~CFontMV();
    CFontMV(const CFontMV&) = delete;
    CFontMV& operator=(const CFontMV&) = delete;

    void Reset();
    // rects: {x, y, width, height} for first..last in the debug-font image; the pictures are
    // taken from the debug-font texture when drawn.
    void CreateDefault(const uint8_t (*rects)[4], int first, int last, int textureSlot);
    void CreateFromFile(const char* fileName, int size, bool bold, bool italic, int first, int last);
    // The same from bytes already read; takes ownership of `bytes` (engine allocator).
    void CreateFromMemory(const char* name, uint8_t* bytes, size_t length, int size, bool bold, bool italic,
                          int first, int last);
    // A glyph names its frame in 16 bits, so a sprite font takes at most the first
    // kSpriteFontFrames frames; a skeleton sprite reports 2^31 - 1 of them.
    static constexpr int kSpriteFontFrames = 32768;
    void CreateFromSprite(int sprite, const char* characterMap, bool proportional, int separation);
    // A FONT chunk record at a file offset; false (with the reader's failure) when it does not
    // hold together or names a page entry that is not one of `pageEntryOffsets` (sorted).
    bool LoadFromRecord(GameDataReader& reader, uint32_t recordOffset, const std::vector<uint32_t>& pageEntryOffsets);

    FontGlyph* FindGlyph(uint32_t character);
    int GetAdvance(uint32_t character);
    // 64-bit: a long line of wide glyphs (shifts up to 32767) passes the 32-bit limit.
    int64_t GetLineWidth(const uint16_t* text);
    int GetLineHeight() const { return lineHeight; }
    const char* GetName() const { return name; }
    int GetSize() const { return size; }
    bool GetBold() const { return bold; }
    bool GetItalic() const { return italic; }
    int GetFirst() const { return first; }
    int GetLast() const { return last; }

    // font_get_texture: a checked handle of the page entry when there is one, else the texture
    // slot id. The default font's entry lives inside the font object, which can be freed, so it
    // hands out the slot of the debug-font texture instead of a handle that could outlive it.
    TextureId GetTexture() const;

    void CreateTexture();
    void FreeTexture();

    // One line each. Colours are engine colours (0x00BBGGRR); alpha 0..1; angles in degrees.
    void Draw(float x, float y, const uint16_t* text, uint32_t colour, float alpha);
    void DrawTransformed(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha);
    void DrawColour(float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    float alpha);
    void DrawTransformedColour(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                               uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    // The texture the glyph pictures are on, and its size in texels (1, 1 when unknown).
    D3DTexture* PictureTexture(int* width, int* height) const;

    char* name = nullptr;
    int size = 12;
    bool bold = false, italic = false;
    int charset = 0, antialias = 0;
    int first = 32, last = 128;
    int sprite = -1;
    int textureWidth = 0, textureHeight = 0;
    int lineHeight = 0;
    size_t alphaBitmapSize = 0;
    uint8_t* alphaBitmap = nullptr;
    int texture = -1;
    // The texture-page entry of the font (FONT fonts: the TPAG record in the game data, whose
    // page field is the texture slot once the pages load; the default font: its own entry), or
    // none for cached and sprite fonts.
    TexturePageEntry* pageEntry = nullptr;
    TexturePageEntry ownEntry{};   // the default font's entry over the debug-font image
    int glyphCount = 0;
    FontGlyph** glyphs = nullptr;
    float xscale = 1.0f, yscale = 1.0f;
    float inset = 0.0f;
    uint8_t* fontFile = nullptr;
    size_t fontFileSize = 0;
    GlyphCache cache;
    FT_Face face = nullptr;
    GlyphCacheCell** cells = nullptr;

private:
    void FreeGlyphs();
    bool glyphsOwned = false;      // false when the glyphs are records of the game data
    FontGlyph* glyphBlock = nullptr;  // owned glyphs, one block

    void LayoutLine(float x, float y, const uint16_t* text, float sx, float sy, float angle, const uint32_t* corner4,
                    bool gradient, float alpha);
    void DrawSpriteLine(float x, float y, const uint16_t* text, float sx, float sy, float angle, const uint32_t* c,
                        bool gradient, float alpha);
};

// An owned copy of a name (engine allocator); null for null.
char* Font_CopyText(const char* text);
// Code units before the terminating 0.
int UTF16_Length(const uint16_t* text);
// Bytes per texel by texture format code.
int D3DTexture_GetTexelSize(uint32_t formatCode);

// The FreeType library, made by Font_Init; null when it could not be started.
struct FT_LibraryRec_;
extern FT_LibraryRec_* g_FreeType;
bool Font_InitFreeType();
