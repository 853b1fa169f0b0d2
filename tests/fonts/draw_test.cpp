// Text drawn through the OpenGL device and read back: the glyph pictures land where the layout
// puts them, texel for pixel.
#include "font_fixture.h"
#include "../graphics/graphics_fixture.h"
#include <cstdio>
#include "core/memory.h"
#include "graphics/debug_overlay.h"
#include "graphics/image_decode.h"
#include "graphics/readback.h"
#include "graphics/render_state.h"
#include "mkgame.h"
#include "world/game_data.h"
#include "world/game_load.h"

namespace {

// The rectangles and loops below assume this screen size, and pixel (x, y) starts at byte (y * kW
// + x) * 4 of the read-back image.
constexpr int kW = 128, kH = 64;
// Pixels are B, G, R, A, so offset 2 is red. White text on black makes red equal to the glyph's
// coverage, and one channel is enough to compare.
int Red(const std::vector<uint8_t>& img, int x, int y) { return img[(size_t(y) * kW + x) * 4 + 2]; }
const char* kFontPath = ENGINE_SOURCE_DIR "/tests/fonts/data/DejaVuSans-ExtraLight.ttf";

class TextPixels : public GLDeviceTest<kW, kH> {
protected:
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        Font_Init();
        Font_FreeDefault();
        Draw_SetColour(0xFFFFFF);
        Draw_SetAlpha(1.0f);
    }
    void TearDown() override
    {
        // The fonts go before the device does, because a file font's glyph page is a texture slot
        // that is released with the font.
        Font_Init();
        Font_FreeDefault();
        GLDeviceTest::TearDown();
    }
    void Frame()
    {
        ASSERT_TRUE(Start_Frame());
        GR_Clear(0xFF000000, 1.0f, 0, 7);
    }
    std::vector<uint8_t> Screen() { return ReadScreen(); }

    static CFontMV* FileFont(int size)
    {
        FILE* f = fopen(kFontPath, "rb");
        if (!f) return nullptr;
        std::vector<uint8_t> bytes;
        int c;
        while ((c = fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        fclose(f);
        // FreeType reads a memory face from the buffer for as long as the face is open, so the
        // font gets a copy that outlives the local vector.
        auto* copy = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(bytes.size()));
        memcpy(copy, bytes.data(), bytes.size());
        auto* font = new CFontMV;
        font->CreateFromMemory("test.ttf", copy, bytes.size(), size, false, false, 0, 255);
        return font;
    }
};

// Every screen pixel inside the glyph's rectangle has the picture's coverage (white on black),
// and nothing is drawn outside the glyph rectangles.
template <typename Coverage>
void ExpectGlyphs(const std::vector<uint8_t>& img, const std::vector<std::array<int, 4>>& rects, Coverage coverage)
{
    // Checked first because the loops index the image without bounds tests.
    ASSERT_EQ(img.size(), size_t(kW) * kH * 4);
    int inked = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            int want = 0;
            // Coverage receives screen coordinates, not glyph ones, so each caller maps them back
            // to its own texels. Pixels outside the rectangles keep 0 and must be black.
            for (const auto& r : rects)
                if (x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3]) want = coverage(x, y);
            // ASSERT rather than EXPECT: the first wrong pixel ends the comparison instead of
            // printing thousands. The tolerance of 1 allows for rounding in blending.
            ASSERT_NEAR(Red(img, x, y), want, 1) << "pixel " << x << "," << y;
            inked += want > 128;
        }
    // Without this, an empty picture compared with an empty screen would pass.
    EXPECT_GT(inked, 10);
}

TEST_F(TextPixels, default_font_text_shows_the_debug_font_texels)
{
    size_t size = 0;
    const uint8_t* png = ImageTable_Image(kDebugFontImage, &size);
    DecodedImage image;
    ASSERT_TRUE(Image_Decode(png, size, &image));
    Text_SetFont(-1);
    Text_Draw(10, 20, "Hg!", -1, -1);
    // Text is queued as quads, so it has to be flushed before the screen is read.
    GraphicsFlush();
    std::vector<std::array<int, 4>> rects;
    std::vector<std::array<int, 2>> origin;  // texel of each rectangle's corner
    int pen = 10;
    for (char c : std::string("Hg!")) {
        // The table starts at the space: 'H' is 72, so it is entry 40. An entry holds x, y, width
        // and height, and the pen advances by the width alone.
        const uint8_t* g = DebugFont_Glyphs()[c - 32];
        rects.push_back({pen, 20, g[2], g[3]});
        // Stored as a difference, so adding a screen coordinate gives the texel: a glyph at texel
        // column 50 drawn at pen 10 stores 40, and screen column 13 reads texel 53.
        origin.push_back({g[0] - pen, g[1] - 20});
        pen += g[2];
    }
    ExpectGlyphs(Screen(), rects, [&](int x, int y) {
        // Testing the column is enough, since ExpectGlyphs calls this only for pixels inside a
        // rectangle and these rectangles sit side by side.
        for (size_t k = 0; k < rects.size(); ++k)
            if (x >= rects[k][0] && x < rects[k][0] + rects[k][2]) {
                int tx = x + origin[k][0], ty = y + origin[k][1];
                return int(image.bgra[(size_t(ty) * image.width + tx) * 4 + 3]);
            }
        return 0;
    });
}

TEST_F(TextPixels, file_font_text_shows_the_cached_glyphs)
{
    CFontMV* font = FileFont(20);
    ASSERT_NE(font, nullptr);
    Text_SetFont(Font_AddFont(font));
    Text_Draw(5, 10, "Hd", -1, -1);
    GraphicsFlush();
    std::vector<std::array<int, 4>> rects;
    std::vector<FontGlyph*> glyphs;
    int pen = 5;
    for (char c : std::string("Hd")) {
        // Looked up after the draw, when the glyph already has its cell, so x and y are the place
        // the quad was taken from. The picture starts at pen + offset while the pen moves by
        // shift.
        FontGlyph* g = font->FindGlyph(uint8_t(c));
        rects.push_back({pen + g->offset, 10, g->width, g->height});
        glyphs.push_back(g);
        pen += g->shift;
    }
    ExpectGlyphs(Screen(), rects, [&](int x, int y) {
        for (size_t k = 0; k < rects.size(); ++k)
            if (x >= rects[k][0] && x < rects[k][0] + rects[k][2])
                return int(font->cache.AlphaAt(glyphs[k]->x + x - rects[k][0], glyphs[k]->y + y - 10));
        return 0;
    });
}

TEST_F(TextPixels, game_data_font_draws_from_its_texture_page_entry)
{
    // A 32 x 16 page: the entry at (4, 2) is opaque red except the 6 x 8 picture of 'A' at
    // (1, 1) inside it, which is white where (x + y) % 3 == 0 and clear elsewhere. Untextured
    // quads would come out as solid white; a picture read from the wrong texels shows red.
    std::string png = testing::TempDir() + "font_page_" + std::to_string(getpid()) + ".png";
    // The script saves the page and also writes its raw RGBA bytes to stdout, so the expected
    // pixels come from the same image. The process id keeps parallel runs from sharing a file.
    std::string rgba = RunPython("from PIL import Image\nimport sys\n"
                                 "im = Image.new('RGBA', (32, 16), (0, 0, 0, 0))\n"
                                 "for y in range(2, 14):\n"
                                 "    for x in range(4, 28):\n"
                                 "        inside = 5 <= x < 11 and 3 <= y < 11\n"
                                 "        white = (x + y) % 3 == 0\n"
                                 "        im.putpixel((x, y), ((255, 255, 255, 255) if white else (0, 0, 0, 0)) if inside"
                                 " else (255, 0, 0, 255))\n"
                                 "im.save('" + png + "')\nsys.stdout.buffer.write(im.tobytes())\n");
    ASSERT_EQ(rgba.size(), 32u * 16 * 4);
    // The font names the listed entry, or gives its entry inline (mkgame appends it to TPAG).
    const char* fontPages[] = {R"("page_entry": 0)", R"("page": [4, 2, 24, 12, 0, 0, 24, 12, 24, 12, 0])"};
    // A slot taken before the load, so the page's slot differs from its page number.
    uint8_t px[4] = {};
    int early = Texture_Create(1, 1, px, 4);
    // Filtering would blend neighbouring texels and blur the pattern, which has to match texel for
    // pixel.
    GR_SetTextureInterpolation(false);
    for (const char* fontPage : fontPages) {
        SCOPED_TRACE(fontPage);
        std::string json = R"({"header": {"name": "fontpage"},
            "texture_entries": [{"x": 4, "y": 2, "w": 24, "h": 12, "page": 0}],
            "texture_pages": [{"png": ")" + png + R"("}],
            "fonts": [{"name": "hint", "family": "Hint", "size": 8, "first": 65, "last": 65, )" + fontPage + R"(,
                       "glyphs": [[65, 1, 1, 6, 8, 7, 0]]}]})";
        std::vector<uint8_t> data;
        std::string error;
        ASSERT_TRUE(MkGame_Build(json, &data, &error)) << error;
        ASSERT_TRUE(GameData_ReadHeader(data.data(), data.size())) << GameData_LastError();
        ASSERT_TRUE(GameData_LoadChunks(data.data(), data.size())) << GameData_LastError();
        ASSERT_TRUE(Font_Exists(0));
        CFontMV* font = Font_Get(0);
        ASSERT_EQ(font->pageEntry->texturePage, g_GameData.textureSlots.at(0));
        EXPECT_NE(font->pageEntry->texturePage, 0);
        EXPECT_EQ(TPageEntry_FromId(font->GetTexture()), font->pageEntry);

        Frame();
        Text_SetFont(0);
        Text_Draw(10, 20, "A", -1, -1);
        GraphicsFlush();
        const auto* page = reinterpret_cast<const uint8_t*>(rgba.data());
        ExpectGlyphs(Screen(), {{10, 20, 6, 8}}, [&](int x, int y) {
            // Entry corner (4, 2) plus glyph corner (1, 1) is page texel (5, 3), which lands on
            // screen pixel (10, 20). Pixel (10, 21) reads texel (5, 4): 9 % 3 is 0, so it is
            // white.
            const uint8_t* p = page + (size_t(y - 20 + 3) * 32 + size_t(x - 10 + 5)) * 4;
            return p[3] ? int(p[0]) : 0;
        });
        End_Frame(false);
        // The font points at a page entry of the game data, so the table is emptied before that
        // data is freed.
        Font_Init();
        GameData_Free();
    }
    Texture_Free(early);
}

TEST_F(TextPixels, overwriting_a_cell_used_this_frame_draws_the_old_glyph_first)
{
    CFontMV* font = FileFont(90);
    ASSERT_NE(font, nullptr);
    int cells = font->cache.cellCount;
    ASSERT_GT(cells, 0);
    // The font covers characters 0 to 255, and the loop below needs one uncached character above
    // the space for every cell.
    ASSERT_LT(cells, 200);
    Text_SetFont(Font_AddFont(font));
    Text_Draw(0, -20, "R", -1, -1);
    GraphicsFlush();
    std::vector<uint8_t> alone = Screen();
    End_Frame(false);
    Frame();

    // Characters not yet in the cache, one for every cell: the last takes R's cell.
    std::vector<uint16_t> line;
    FontGlyph* r = nullptr;
    for (int k = 0; k < font->glyphCount; ++k) {
        FontGlyph* g = font->glyphs[k];
        // An x of -1 marks a glyph without a cell. R holds one cell already, so with 20 cells the
        // first 19 characters fill the free ones and the 20th evicts R.
        if (g->character == 'R') r = g;
        else if (g->x == -1 && g->character > 32 && int(line.size()) < cells) line.push_back(g->character);
    }
    ASSERT_EQ(int(line.size()), cells);
    line.push_back(0);
    Text_Draw(0, -20, "R", -1, -1);
    // Drawn far outside the 128 x 64 screen: the lookups still claim cells, but no pixel changes.
    // It must follow R's draw without a flush between, so that R's quad is still waiting when its
    // cell is taken.
    font->Draw(1000, 1000, line.data(), 0xFFFFFF, 1.0f);
    GraphicsFlush();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x, -1);  // R lost its cell in this frame...
    std::vector<uint8_t> after = Screen();
    int inked = 0, differ = 0;
    for (size_t k = 2; k < alone.size(); k += 4) {
        inked += alone[k] > 128;
        differ += std::abs(int(alone[k]) - int(after[k])) > 1;
    }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(differ, 0);  // ...but was drawn from it first
}

}  // namespace
