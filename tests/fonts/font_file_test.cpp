// Fonts made from a font file: metrics against FreeType's own, the glyph cache's recycling and
// the replacement glyph.
#include "font_fixture.h"
#include <cstdio>
#include <ft2build.h>
#include FT_FREETYPE_H
#include "core/memory.h"
#include "graphics/d3d_texture.h"
#include "graphics/texture_slots.h"
#include "support/builtin_call.h"

namespace {

const char* kFontPath = ENGINE_SOURCE_DIR "/tests/fonts/data/DejaVuSans-ExtraLight.ttf";

std::vector<uint8_t> ReadFile(const char* path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path, "rb");
    if (!f) return bytes;
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    fclose(f);
    return bytes;
}

CFontMV* LoadFont(int size)
{
    std::vector<uint8_t> file = ReadFile(kFontPath);
    if (file.empty()) return nullptr;
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(file.size()));
    memcpy(copy, file.data(), file.size());
    auto* font = new CFontMV;
    font->CreateFromMemory("DejaVuSans-ExtraLight.ttf", copy, file.size(), size, false, false, 0, 1000);
    return font;
}

// FreeType's own view of the same face at the same size, apart from the font code.
struct Reference {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::vector<uint8_t> file = ReadFile(kFontPath);
    explicit Reference(int size)
    {
        FT_Init_FreeType(&lib);
        FT_New_Memory_Face(lib, file.data(), FT_Long(file.size()), 0, &face);
        FT_Set_Char_Size(face, 0, size * 64, 0, 0);
    }
    ~Reference()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    int Advance(uint32_t c)
    {
        FT_Load_Char(face, c, FT_LOAD_DEFAULT);
        return int((face->glyph->advance.x + 63) >> 6);
    }
};

TEST(FontFile, glyph_advances_agree_with_freetype)
{
    for (int size : {9, 16, 31}) {
        CFontMV* font = LoadFont(size);
        ASSERT_NE(font, nullptr);
        Reference ref(size);
        ASSERT_NE(ref.face, nullptr);
        EXPECT_EQ(font->GetLineHeight(), int((ref.face->size->metrics.height + 63) >> 6));
        for (uint32_t c : {32u, 65u, 87u, 105u, 108u, 109u, 49u, 64u, 0xE9u, 0x416u, 0x3A9u}) {
            FontGlyph* g = font->FindGlyph(c);
            ASSERT_NE(g, nullptr) << c;
            EXPECT_EQ(g->character, c);
            EXPECT_EQ(g->shift, ref.Advance(c)) << "size " << size << " char " << c;
        }
        const uint16_t awim[] = {'A', 'W', 'i', 'm', 0};
        EXPECT_EQ(font->GetLineWidth(awim), ref.Advance('A') + ref.Advance('W') + ref.Advance('i') + ref.Advance('m'));
        delete font;
    }
}

TEST(FontFile, glyphs_are_rasterised_into_the_cache_on_first_lookup)
{
    CFontMV* font = LoadFont(24);
    ASSERT_NE(font, nullptr);
    ASSERT_GT(font->cache.cellCount, 0);
    EXPECT_EQ(font->cache.pageWidth, 512);
    FontGlyph* g = font->FindGlyph('H');
    ASSERT_NE(g, nullptr);
    ASSERT_GE(g->x, 2);
    // The vertical bars of H are covered; the middle of the cell above the bar is not.
    int covered = 0;
    for (int y = g->y; y < g->y + g->height; ++y)
        for (int x = g->x; x < g->x + g->width; ++x) covered += font->cache.AlphaAt(x, y) > 128;
    EXPECT_GT(covered, 20);
    EXPECT_EQ(font->cache.AlphaAt(g->x + g->width / 2, g->y), 0);
    delete font;
}

TEST(FontFile, glyph_pictures_fit_their_cells)
{
    CFontMV* font = LoadFont(17);
    ASSERT_NE(font, nullptr);
    int widest = 0, tallest = 0;
    for (int k = 0; k < font->glyphCount; ++k) {
        widest = std::max<int>(widest, font->glyphs[k]->width);
        tallest = std::max<int>(tallest, font->glyphs[k]->height);
    }
    EXPECT_LE(widest, font->cache.cellWidth);
    EXPECT_LE(tallest, font->cache.cellHeight);
    EXPECT_GT(widest, 0);
    delete font;
}

TEST(FontFile, cells_are_reused_in_hand_out_order_and_flush_when_used_this_frame)
{
    CFontMV* font = LoadFont(200);  // big glyphs: few cells per page
    ASSERT_NE(font, nullptr);
    int cells = font->cache.cellCount;
    ASSERT_GT(cells, 0);
    ASSERT_LT(cells, 60);
    g_FontFrame = 1000;
    std::vector<FontGlyph*> got;
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int k = 0; k <= cells; ++k) got.push_back(font->FindGlyph(uint8_t(letters[k])));
    // The first glyph lost its cell to the last one, and only it did.
    EXPECT_EQ(got[0]->x, -1);
    EXPECT_EQ(got[0]->y, -1);
    EXPECT_NE(got[1]->x, -1);
    EXPECT_NE(got[cells]->x, -1);
    // Looking the first up again puts it back (taking the second's cell).
    font->FindGlyph(uint8_t(letters[0]));
    EXPECT_NE(got[0]->x, -1);
    EXPECT_EQ(got[1]->x, -1);
    delete font;
}

// Cached glyphs have no texture-page entry: their colour draws are the texture slot's general
// draw, which truncates the alpha and names no corners; their plain draws name them.
TEST(FontFile, cached_glyphs_take_the_alpha_and_corner_ids_of_the_slot_draws)
{
    CFontMV* font = LoadFont(16);
    ASSERT_NE(font, nullptr);
    QuadRecorder recorder;
    g_GlyphSink = &recorder;
    g_CornerIdEnabled = true;
    const uint16_t text[] = {'H', 0};
    font->DrawColour(0, 0, text, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0.5f);
    font->Draw(0, 0, text, 0xFFFFFF, 1.0f);
    g_CornerIdEnabled = false;
    g_GlyphSink = nullptr;
    ASSERT_EQ(recorder.quads.size(), 2u);
    const uint32_t plain[4] = {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(recorder.quads[0].colour[k], 0x7FFFFFFFu) << "colour draw, corner " << k;
        EXPECT_EQ(recorder.quads[1].colour[k], plain[k]) << "plain draw, corner " << k;
    }
    delete font;
}

TEST(FontFile, huge_sizes_keep_at_least_one_cell_inside_the_largest_texture)
{
    CFontMV* font = LoadFont(3000);
    ASSERT_NE(font, nullptr);
    EXPECT_GE(font->cache.cellCount, 1);
    EXPECT_LE(font->cache.pageWidth, GR_GetMaxTextureSize());
    EXPECT_NE(font->FindGlyph('A'), nullptr);
    delete font;
}

// Past the point where one cell is as wide or tall as the largest texture, the cell still
// leaves room for the gap the cell count reserves, so the page keeps its one cell.
TEST(FontFile, sizes_past_the_largest_texture_still_cache_their_glyphs)
{
    for (int size : {5000, 65535}) {
        CFontMV* font = LoadFont(size);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->cache.cellCount, 1) << size;
        EXPECT_LE(font->cache.pageWidth, GR_GetMaxTextureSize()) << size;
        FontGlyph* g = font->FindGlyph('A');
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->x, 2) << size;
        EXPECT_EQ(g->y, 2) << size;
        delete font;
    }
}

// At such sizes the one cell is most of the page: a glyph that is not cached rewrites the texels
// of the picture it replaces and of its own, and leaves the rest of the cell alone.
TEST(FontFile, a_cache_miss_rewrites_only_the_old_and_new_pictures)
{
    CFontMV* font = LoadFont(5000);
    ASSERT_NE(font, nullptr);
    GlyphCache& cache = font->cache;
    ASSERT_EQ(cache.cellCount, 1);
    FontGlyph* w = font->FindGlyph('W');
    ASSERT_NE(w, nullptr);
    const int x = w->x, y = w->y, top = w->height * 2 / 5;
    auto coveredAbove = [&](int rows) {
        int covered = 0;
        for (int row = y; row < y + rows; ++row)
            for (int col = x; col < x + w->width; ++col) covered += cache.AlphaAt(col, row) > 128;
        return covered;
    };
    ASSERT_GT(coveredAbove(top), 1000);
    const int cornerX = x + cache.cellWidth - 1, cornerY = y + cache.cellHeight - 1;
    ASSERT_EQ(cache.AlphaAt(cornerX, cornerY), 0);
    cache.pixels[(size_t(cornerY) * cache.pageWidth + cornerX) * 4 + 3] = 77;

    FontGlyph* dot = font->FindGlyph('.');
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(w->x, -1);
    EXPECT_EQ(dot->x, x);
    EXPECT_EQ(coveredAbove(top), 0);  // the W is gone; the full stop sits on the baseline
    EXPECT_EQ(cache.AlphaAt(cornerX, cornerY), 77);
    delete font;
}

// A 'W' of 12000 pixels is wider than any page; rasterising it would only make a bitmap of
// about 100 MB of which the cell can show a part.
TEST(FontFile, glyphs_larger_than_the_largest_texture_are_not_rasterised)
{
    CFontMV* font = LoadFont(12000);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->FindGlyph('W'), nullptr);
    EXPECT_GT((font->face->glyph->metrics.width + 63) >> 6, GR_GetMaxTextureSize());
    EXPECT_NE(font->face->glyph->format, FT_GLYPH_FORMAT_BITMAP);
    EXPECT_EQ(font->face->glyph->bitmap.buffer, nullptr);
    delete font;
}

// The glyph cache page is the font's texture: font_get_texture names a live slot holding the
// page, which goes with the font.
TEST(FontFile, the_cache_page_is_the_texture_slot_the_font_hands_out)
{
    Font_Init();
    CFontMV* font = LoadFont(16);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->cache.texture, nullptr);
    int index = Font_AddFont(font);
    BuiltinCaller call;
    RValue handle = call.Call("font_get_texture", {Value_Real(index)});
    EXPECT_EQ(call.Real("texture_exists", {handle}), 1.0);
    TextureId id = font->GetTexture();
    ASSERT_TRUE(Texture_Exists(id));
    EXPECT_EQ(Texture_GetD3DTexture(int(id)), font->cache.texture);
    EXPECT_EQ(Texture_GetUVWidth(int(id)), 1.0f);
    EXPECT_EQ(Texture_GetUVHeight(int(id)), 1.0f);
    EXPECT_TRUE(BuiltinCaller::errors.empty()) << call.LastError();
    Font_Delete(index);
    EXPECT_FALSE(Texture_Exists(id));
    Font_Init();
}

TEST(FontFile, unusable_bytes_give_a_font_without_glyphs)
{
    auto* junk = static_cast<uint8_t*>(MEM_ALLOC(64));
    CFontMV font;
    font.CreateFromMemory("junk.ttf", junk, 64, 12, false, false, -5, 900);
    EXPECT_EQ(font.FindGlyph('A'), nullptr);
    EXPECT_EQ(font.GetLineHeight(), 0);
    EXPECT_EQ(font.GetFirst(), 0);
    EXPECT_EQ(font.GetLast(), 255);
}

}  // namespace
