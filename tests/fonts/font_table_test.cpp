// The font table: FONT chunk fonts written by mkgame, fonts added and replaced at run time,
// and sprite fonts over stand-in sprites.
#include "font_fixture.h"
#include <algorithm>
#include <climits>
#include "../gamedata/gamedata_fixture.h"
#include "graphics/d3d_texture.h"
#include "graphics/font_device.h"

namespace {

const char* kGameWithFont = R"({
  "header": {"name": "fonts"},
  "fonts": [
    {"name": "font0", "family": "Arial", "size": 12, "first": 32, "last": 127, "charset": 1,
     "antialias": 2, "page": [100, 50, 64, 32, 0, 0, 64, 32, 64, 32, 0],
     "glyphs": [[32, 0, 0, 4, 14, 4, 0], [65, 2, 3, 9, 14, 10, 1, [[66, -1]]], [66, 12, 3, 8, 16, 9, 0], [9647, 30, 3, 6, 12, 7, 0]]},
    null
  ]
})";

struct FontTable : TextFixture {
    LoadedGame game;
    void TearDown() override
    {
        TextFixture::TearDown();
        game = LoadedGame();
    }
};

TEST_F(FontTable, font_chunk_from_mkgame_loads_and_draws)
{
    game = LoadBytes(BuildGame(kGameWithFont));
    ASSERT_TRUE(game.Ok()) << game.error << game.trace;
    EXPECT_EQ(Font_Count(), 2);
    EXPECT_TRUE(Font_Exists(0));
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_EQ(Font_Find("font0"), 0);
    EXPECT_EQ(Font_Find("Font0"), -1);
    EXPECT_STREQ(Font_GetName(0), "font0");
    EXPECT_STREQ(Font_GetName(1), "<undefined>");
    CFontMV* f = Font_Get(0);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetName(), "Arial");
    EXPECT_EQ(f->GetSize(), 12);
    EXPECT_EQ(f->GetFirst(), 32);
    EXPECT_EQ(f->GetLast(), 127);
    EXPECT_EQ(f->charset, 1);
    EXPECT_EQ(f->antialias, 2);
    EXPECT_EQ(f->GetLineHeight(), 16);
    // font_get_texture hands out a checked page-entry handle, never the entry's address.
    TextureId texture = f->GetTexture();
    EXPECT_GE(texture, kPageEntryHandleBase);
    EXPECT_NE(texture, reinterpret_cast<intptr_t>(f->pageEntry));
    EXPECT_EQ(TPageEntry_FromId(texture), f->pageEntry);
    EXPECT_EQ(f->GetTexture(), texture);
    EXPECT_EQ(f->pageEntry->sourceX, 100);
    // Characters the font lacks take its white rectangle U+25AF.
    ASSERT_NE(f->FindGlyph(0x4E00), nullptr);
    EXPECT_EQ(f->FindGlyph(0x4E00)->character, 9647);
    EXPECT_EQ(Font_MapCharacter(65), 65);
    EXPECT_EQ(Font_MapCharacter(200), '?');

    Text_SetFont(0);
    EXPECT_EQ(Text_Width("AB A", -1, -1), 10 + 9 + 4 + 10);
    Text_Draw(20, 30, "AB", -1, -1);
    ASSERT_EQ(recorder.quads.size(), 2u);
    const GlyphQuad& a = recorder.quads[0];
    EXPECT_FLOAT_EQ(a.x[0], 21.0f);  // offset 1
    EXPECT_FLOAT_EQ(a.x[2], 30.0f);
    EXPECT_FLOAT_EQ(a.y[2], 44.0f);
    EXPECT_FLOAT_EQ(recorder.quads[1].x[0], 30.0f);  // A's shift 10
    // Without the page texture the coordinates are texels of the page entry's rectangle.
    EXPECT_FLOAT_EQ(a.u0, 102.0f);
    EXPECT_FLOAT_EQ(a.v0, 53.0f);
}

TEST_F(FontTable, broken_font_records_fail_the_load_naming_the_chunk)
{
    std::vector<uint8_t> bytes = BuildGame(kGameWithFont);
    size_t chunk = FindChunk(bytes, "FONT");
    ASSERT_NE(chunk, 0u);
    std::vector<uint8_t> badRecord = bytes;
    PutWord(badRecord, chunk + 12, uint32_t(bytes.size() + 100));
    LoadedGame g1 = LoadBytes(badRecord);
    EXPECT_FALSE(g1.Ok());
    EXPECT_NE(g1.error.find("FONT"), std::string::npos) << g1.error;

    std::vector<uint8_t> badGlyphCount = bytes;
    uint32_t record = GetWord(bytes, chunk + 12);
    PutWord(badGlyphCount, record + 40, 0x40000000);
    LoadedGame g2 = LoadBytes(badGlyphCount);
    EXPECT_FALSE(g2.Ok());
    EXPECT_NE(g2.error.find("FONT"), std::string::npos) << g2.error;
    Font_Init();
}

// A page entry says how large the font's own texture is, up to 32767 a side; the texture is
// cut to the largest side instead of being staged at 4 GB, whose byte count overflowed and
// left the slot without a texture.
TEST_F(FontTable, font_texture_of_a_huge_page_entry_is_cut_to_the_largest_texture)
{
    game = LoadBytes(BuildGame(R"({"fonts": [{"name": "big", "family": "Arial", "size": 12,
        "page": [0, 0, 32767, 32767, 0, 0, 32767, 32767, 32767, 32767, 0],
        "glyphs": [[65, 0, 0, 9, 14, 10, 0]]}]})"));
    ASSERT_TRUE(game.Ok()) << game.error << game.trace;
    CFontMV* f = Font_Get(0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->textureWidth, 32767);
    Font_InitTextures();
    ASSERT_GE(f->texture, 0);
    D3DTexture* t = Texture_GetD3DTexture(f->texture);
    ASSERT_NE(t, nullptr);
    EXPECT_LE(t->Width(), GR_GetMaxTextureSize());
    EXPECT_LE(t->Height(), GR_GetMaxTextureSize());
    Font_FreeTextures();
}

TEST_F(FontTable, added_fonts_take_new_indices_and_names)
{
    Font_Init();
    EXPECT_EQ(Font_Add("missing.ttf", 12, false, false, 32, 127), 0);
    EXPECT_EQ(Font_Add("missing.ttf", 12, false, false, 32, 127), 1);
    EXPECT_STREQ(Font_GetName(0), "__newfont0");
    EXPECT_STREQ(Font_GetName(1), "__newfont1");
    EXPECT_TRUE(Font_Delete(0));
    EXPECT_FALSE(Font_Exists(0));
    EXPECT_FALSE(Font_Delete(0));
    EXPECT_EQ(Font_Add("missing.ttf", 12, false, false, 32, 127), 2);
    EXPECT_TRUE(Font_Replace(1, "other.ttf", 20, true, false, 32, 127));
    EXPECT_STREQ(Font_GetName(1), "__newfont1");
    EXPECT_EQ(Font_Get(1)->GetSize(), 20);
    EXPECT_FALSE(Font_Replace(3, "other.ttf", 20, true, false, 32, 127));
    EXPECT_FALSE(Font_Replace(-1, "other.ttf", 20, true, false, 32, 127));
    EXPECT_EQ(Font_Get(2)->GetTexture(), -1);
    // A font whose file is missing still has an index, draws nothing and measures 0.
    Text_SetFont(2);
    EXPECT_EQ(Text_Width("abc", -1, -1), 0);
}

// Stand-in sprites: sprite 5 has 2 frames of 20 x 30, sprite 6 10 frames, sprite 7 100000
// (more than a glyph's 16-bit frame number can name); frame k's visible columns are k .. k + 8.
bool FakeInfo(int sprite, int* frames, int* w, int* h)
{
    if (sprite < 5 || sprite > 7) return false;
    *frames = sprite == 5 ? 2 : sprite == 6 ? 10 : 100000;
    *w = 20;
    *h = 30;
    return true;
}
bool FakeBounds(int, int frame, int* left, int* right)
{
    *left = frame;
    *right = frame + 8;
    return true;
}
struct SpriteDraw {
    int frame;
    float x, y;
};
std::vector<SpriteDraw> s_SpriteDraws;
void FakeDraw(int, int frame, float x, float y, float, float, float, const uint32_t*, float, bool)
{
    s_SpriteDraws.push_back({frame, x, y});
}

struct SpriteFonts : TextFixture {
    FontSpriteServices saved = g_FontSprites;
    void SetUp() override
    {
        TextFixture::SetUp();
        g_FontSprites = FontSpriteServices{FakeInfo, FakeBounds, FakeDraw};
        s_SpriteDraws.clear();
    }
    void TearDown() override
    {
        g_FontSprites = saved;
        TextFixture::TearDown();
    }
    static std::string Chars(CFontMV* f)
    {
        std::string s;
        for (int k = 0; k < f->glyphCount; ++k) s += char(f->glyphs[k]->character);
        return s;
    }
};

TEST_F(SpriteFonts, map_is_cut_to_the_frames_and_a_space_appended)
{
    CFontMV* f = Font_Get(Font_AddSpriteExt(5, "ABC", false, 2));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Chars(f), " AB");
    EXPECT_EQ(f->FindGlyph(' ')->shift, 22);
    EXPECT_EQ(f->FindGlyph('B')->width, 1);  // frame number
    EXPECT_EQ(f->GetLineHeight(), 30);

    CFontMV* p = Font_Get(Font_AddSpriteExt(5, "AB", true, 1));
    EXPECT_EQ(p->FindGlyph('A')->shift, 9);
    EXPECT_EQ(p->FindGlyph('B')->offset, -1);
    EXPECT_EQ(p->FindGlyph(' ')->shift, 9);
    EXPECT_EQ(p->GetFirst(), 32);
    EXPECT_EQ(p->GetLast(), 35);

    CFontMV* s = Font_Get(Font_AddSpriteExt(6, "A C", false, 0));
    EXPECT_EQ(Chars(s), " AC");
    EXPECT_EQ(s->FindGlyph(' ')->width, 1);

    EXPECT_EQ(Font_Get(Font_AddSpriteExt(99, "AB", false, 0))->glyphCount, 0);
}

TEST_F(SpriteFonts, sprite_text_draws_frames_and_spaces_only_advance)
{
    Text_SetFont(Font_AddSpriteExt(5, "AB", false, 0));
    Text_Draw(10, 5, "B A", -1, -1);
    ASSERT_EQ(s_SpriteDraws.size(), 2u);
    EXPECT_EQ(s_SpriteDraws[0].frame, 1);
    EXPECT_FLOAT_EQ(s_SpriteDraws[0].x, 10.0f);
    EXPECT_EQ(s_SpriteDraws[1].frame, 0);
    EXPECT_FLOAT_EQ(s_SpriteDraws[1].x, 50.0f);
}

struct SeparationCase {
    int separation;
    bool proportional;
    int shift;
};

TEST_F(SpriteFonts, separations_near_the_32_bit_limits_clamp_the_shift)
{
    const SeparationCase cases[] = {
        {INT_MAX, false, 32767},
        {INT_MAX, true, 32767},
        {INT_MAX - 5, false, 32767},
        {INT_MIN, false, -32768},
        {INT_MIN, true, -32768},
        {-2000, false, -1980},  // the appended space takes the largest shift, however low
    };
    for (const SeparationCase& c : cases) {
        CFontMV* f = Font_Get(Font_AddSpriteExt(5, "AB", c.proportional, c.separation));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->FindGlyph('A')->shift, c.shift) << c.separation << ' ' << c.proportional;
        EXPECT_EQ(f->FindGlyph(' ')->shift, c.shift) << c.separation << ' ' << c.proportional;
    }
}

// 100000 glyphs of shift 32767 make a line of 3276700000 pixels, past the 32-bit limit.
TEST_F(SpriteFonts, lines_wider_than_32_bits_measure_and_align_whole)
{
    Text_SetFont(Font_AddSpriteExt(5, "AB", false, 32747));
    ASSERT_EQ(Font_Get(g_TextState.fontIndex)->FindGlyph('A')->shift, 32767);
    std::string line(100000, 'A');
    EXPECT_EQ(Text_Width(line.c_str(), -1, -1), int64_t(3276700000));
    Text_SetHAlign(2);
    Text_Draw(0, 0, line.c_str(), -1, -1);
    ASSERT_EQ(s_SpriteDraws.size(), line.size());
    EXPECT_FLOAT_EQ(s_SpriteDraws[0].x, -3276700000.0f);
}

struct BackwardWidthCase {
    const char* text;
    int wrap;
    int64_t width;
};

// With a separation below the frame width every glyph advances backwards: the widest line is
// still the widest of the lines the text has, not the width of no line.
TEST_F(SpriteFonts, glyphs_advancing_backwards_measure_the_widest_line_below_zero)
{
    Text_SetFont(Font_AddSpriteExt(5, "AB", false, -30));
    ASSERT_EQ(Font_Get(g_TextState.fontIndex)->FindGlyph('A')->shift, -10);
    const BackwardWidthCase cases[] = {
        {"", -1, 0},
        {"A", -1, -10},
        {"AB", -1, -20},
        {"AB#A", -1, -10},
        {"AAA#AB", -1, -20},
        {"#A", -1, 0},  // the empty first line is the widest
        {"AB AB", 5, -50},
        {"AB AB", 0, 0},  // nothing fits: no lines
    };
    for (const BackwardWidthCase& c : cases)
        EXPECT_EQ(Text_Width(c.text, -1, c.wrap), c.width) << '"' << c.text << "\" wrap " << c.wrap;
}

// U+1D400 in the map is U+FFFD to the glyphs, as it is in drawn text; it never takes the frame
// of U+D400, which its low 16 bits spell.
TEST_F(SpriteFonts, map_characters_beyond_16_bits_take_the_frame_of_the_same_text)
{
    Text_SetFont(Font_AddSpriteExt(5, "A\xF0\x9D\x90\x80", false, 0));
    Text_Draw(0, 0, "\xF0\x9D\x90\x80", -1, -1);
    ASSERT_EQ(s_SpriteDraws.size(), 1u);
    EXPECT_EQ(s_SpriteDraws[0].frame, 1);
    s_SpriteDraws.clear();
    Text_Draw(0, 0, "\xED\x90\x80", -1, -1);  // U+D400
    EXPECT_TRUE(s_SpriteDraws.empty());
}

// A font takes only the frames its glyphs can name (0 .. 32767): a skeleton sprite reports
// 2^31 - 1 frames, and font_add_sprite on one built a character and a glyph for each of them
// until memory ran out.
TEST_F(SpriteFonts, fonts_take_only_the_frames_a_glyph_can_name)
{
    Font_Init();
    const std::string longMap(40000, 'A');
    struct Case {
        const char* what;
        int (*make)(const std::string& map);
        int glyphs;
        uint32_t lastFrameCharacter;
    };
    const Case cases[] = {
        {"by map", [](const std::string&) { return Font_AddSprite(7, 32, false, 0); }, 32768, '?'},
        {"by run",
         [](const std::string&) {
             int index = Font_AddSprite(5, 32, false, 0);
             return Font_ReplaceSprite(index, 7, 1, false, 0) ? index : -1;
         },
         32768, 32768},
        // 32768 characters of the map and the appended space.
        {"by text", [](const std::string& map) { return Font_AddSpriteExt(7, map.c_str(), true, 0); }, 32769, 'A'},
    };
    for (const Case& c : cases) {
        CFontMV* f = Font_Get(c.make(longMap));
        ASSERT_NE(f, nullptr) << c.what;
        EXPECT_EQ(f->glyphCount, c.glyphs) << c.what;
        EXPECT_EQ(f->GetLast(), f->GetFirst() + c.glyphs) << c.what;
        int highest = -1;
        for (int k = 0; k < f->glyphCount; ++k)
            if (f->glyphs[k]->character == c.lastFrameCharacter) highest = std::max<int>(highest, f->glyphs[k]->width);
        EXPECT_EQ(highest, 32767) << c.what;
    }
    Font_Init();
}

TEST_F(SpriteFonts, character_map_without_a_font_chunk_and_by_run)
{
    Font_Init();
    CFontMV* mapped = Font_Get(Font_AddSprite(6, 120, false, 0));
    EXPECT_EQ(Chars(mapped), " ??xyz{|}~\x7f");  // 120..127, then "?" for 128 and 129
    ASSERT_TRUE(Font_ReplaceSprite(0, 6, 120, false, 0));
    CFontMV* run = Font_Get(0);
    EXPECT_EQ(run->glyphCount, 11);
    EXPECT_NE(run->FindGlyph(129), nullptr);
    EXPECT_EQ(run->FindGlyph(129)->character, 129);
    EXPECT_EQ(Font_AddSprite(6, 250, false, 0), 1);  // map entries beyond 255 read as "?"
}

}  // namespace

namespace {

// A game whose font chunk maps frame k to entry(k).
LoadedGame GameWithFontMap(int (*entry)(int))
{
    std::string map = "[";
    for (int k = 0; k < 256; ++k) map += std::to_string(entry(k)) + (k < 255 ? "," : "]");
    return LoadBytes(BuildGame(R"({"fonts": [], "font_map": )" + map + "}"));
}

TEST_F(SpriteFonts, character_map_of_the_font_chunk_stops_at_its_end)
{
    LoadedGame game = GameWithFontMap([](int k) { return k == 0 ? 1 : k; });
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_EQ(Font_MapCharacter(200), 200);
    EXPECT_EQ(Font_MapCharacter(256), '?');
    EXPECT_EQ(Font_MapCharacter(-1), '?');
    CFontMV* f = Font_Get(Font_AddSprite(6, 250, false, 0));
    ASSERT_NE(f, nullptr);
    // 250..255 from the map, then four frames past its end as "?", and the appended space.
    EXPECT_EQ(f->glyphCount, 11);
    for (int c = 250; c <= 255; ++c) EXPECT_NE(f->FindGlyph(uint32_t(c)), nullptr) << c;
    EXPECT_EQ(f->FindGlyph('?')->character, '?');
    Font_Init();
}

// Frame k of a map built from numbers is the k-th character of the map, also where the number
// is one that 16-bit text cannot hold: 0 once ended the map, leaving no glyph after it, and a
// surrogate half took three characters, so later frames fell off the end of the sprite.
TEST_F(SpriteFonts, frames_keep_their_characters_past_characters_text_cannot_hold)
{
    LoadedGame game = GameWithFontMap([](int k) { return k == 100 ? 0xD800 : k; });
    ASSERT_TRUE(game.Ok()) << game.error;
    struct Case {
        bool byRun;  // font_replace_sprite; else font_add_sprite through the map
        int first;
        uint32_t character;
        int frame;
    };
    const Case cases[] = {
        {false, 0, 5, 5},      // map entry 0 is character 0
        {false, 98, 101, 3},   // map entry 100 is a surrogate half
        {true, 0xDFFA, 0xE000, 6},  // the run passes the surrogate halves
    };
    for (const Case& c : cases) {
        int index = Font_AddSprite(6, c.byRun ? 32 : c.first, false, 0);
        if (c.byRun) {
            ASSERT_TRUE(Font_ReplaceSprite(index, 6, c.first, false, 0));
        }
        CFontMV* f = Font_Get(index);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->glyphCount, 11) << c.first;
        const FontGlyph* g = f->FindGlyph(c.character);
        // The glyph's character and frame number; none found reads as 0, -1.
        EXPECT_EQ(std::make_pair(g ? uint32_t(g->character) : 0u, g ? int(g->width) : -1),
                  std::make_pair(c.character, c.frame))
            << c.first;
    }
    Font_Init();
}

}  // namespace
