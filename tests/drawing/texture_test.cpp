// Texture slots, page-entry handles, the textured-quad family, and TXTR pages loaded from a
// game file and drawn.
#include "drawing_fixture.h"
#include "support/temp_path.h"
#include "mkgame.h"
#include "world/game_data.h"
#include "world/game_load.h"

namespace {

using Textures = NullDraw;

TEST_F(Textures, freed_slots_are_reused_and_bad_ids_refused)
{
    uint8_t px[16] = {};
    int a = Texture_Create(2, 2, px, 16), b = Texture_Create(2, 2, px, 16);
    EXPECT_NE(a, b);
    EXPECT_TRUE(Texture_Exists(a));
    Texture_Free(a);
    EXPECT_FALSE(Texture_Exists(a));
    EXPECT_EQ(Texture_Create(2, 2, px, 16), a);
    for (TextureId bad : {TextureId(-1), TextureId(5000), TextureId(kPageEntryHandleBase)}) {
        EXPECT_FALSE(Texture_Exists(bad));
        EXPECT_EQ(Texture_GetD3DTexture(int(bad)), nullptr);
        EXPECT_FALSE(Texture_Draw(int(bad), 0, 0));
        EXPECT_EQ(Texture_GetUVWidth(int(bad)), 1.0f);
    }
    EXPECT_FALSE(TPage_Draw(nullptr, 0, 0));
}

TEST_F(Textures, page_entry_handles_are_stable_and_checked)
{
    TexturePageEntry e{}, f{};
    TextureId h = TPageEntry_Handle(&e);
    EXPECT_GT(h, kMaxSlotId);
    EXPECT_EQ(TPageEntry_Handle(&e), h);
    EXPECT_NE(TPageEntry_Handle(&f), h);
    EXPECT_EQ(TPageEntry_FromId(h), &e);
    EXPECT_EQ(TPageEntry_FromId(h + 1000), nullptr);
    EXPECT_EQ(TPageEntry_FromId(reinterpret_cast<intptr_t>(&e)), nullptr);
    TPageEntry_ForgetAll();
    EXPECT_EQ(TPageEntry_FromId(h), nullptr);
}

struct EntryOnPage {
    TexturePageEntry entry{};
    int slot = -1;
    explicit EntryOnPage(int16_t targetX)
    {
        uint8_t px[32 * 16 * 4] = {};
        slot = Texture_Create(32, 16, px, sizeof px);
        entry = TexturePageEntry{4, 2, 10, 8, targetX, 1, 10, 8, 20, 12, int16_t(slot)};
    }
};

TEST_F(Textures, trimmed_entry_keeps_its_border_when_scaled)
{
    EntryOnPage page(3);
    ASSERT_TRUE(TPage_DrawExt(&page.entry, 0, 0, 10, 0, 2, 1, 0, 0xFFFFFF, 1));
    auto v = Vertices24(Draws().at(0));
    EXPECT_FLOAT_EQ(v[0].x, 16);  // 10 + 3 x 2
    EXPECT_FLOAT_EQ(v[1].x, 36);
    // Texture coordinates of the source rectangle on the 32 x 16 page.
    EXPECT_FLOAT_EQ(v[0].u, 4 / 32.0f);
    EXPECT_FLOAT_EQ(v[0].v, 2 / 16.0f);
    EXPECT_FLOAT_EQ(v[2].u, 14 / 32.0f);
    EXPECT_FLOAT_EQ(v[2].v, 10 / 16.0f);
}

TEST_F(Textures, part_inside_the_trimmed_border_shrinks_and_moves)
{
    EntryOnPage page(3);
    ASSERT_TRUE(TPage_DrawPart(&page.entry, 1, 1, 8, 6, 100, 50, 2, 2, 0, 0xFFFFFF, 1));
    auto v = Vertices24(Draws().at(0));
    // Left 1 lies 2 inside the border of 3: width 8 - 2 = 6, moved right by trunc(2 x 2) = 4.
    EXPECT_FLOAT_EQ(v[0].x, 104);
    EXPECT_FLOAT_EQ(v[1].x, 104 + 6 * 2);
    EXPECT_FLOAT_EQ(v[0].u, 4 / 32.0f);
}

// A part that starts inside the trimmed image and asks for more than is left of it ends at the
// entry's own edge: texels past it belong to the page's next entry.
TEST_F(Textures, part_past_the_trimmed_image_stops_at_the_entry_edge)
{
    EntryOnPage page(3);   // trimmed image at (3, 1), 10 x 8, from (4, 2) of the page
    const struct {
        float left, top, width, height;
        float quadWidth, quadHeight, uRight, vBottom;
    } cases[] = {
        {8, 1, 40, 6, 5, 6, 14, 8},      // 5 columns left of the image after column 5
        {8, 5, 40, 40, 5, 4, 14, 10},    // and 4 rows after row 4
        {12, 8, 3, 3, 1, 1, 14, 10},     // the last column and row only
        {4, 2, 4, 4, 4, 4, 9, 7},        // wholly inside: as asked
        {20, 2, 4, 4, 0, 4, 21, 7},      // starts past the image: nothing across
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(TPage_DrawPart(&page.entry, c.left, c.top, c.width, c.height, 100, 50, 1, 1, 0, 0xFFFFFF, 1));
        auto v = Vertices24(Draws().at(0));
        EXPECT_FLOAT_EQ(v[1].x - v[0].x, c.quadWidth) << c.left << "," << c.top;
        EXPECT_FLOAT_EQ(v[2].y - v[1].y, c.quadHeight) << c.left << "," << c.top;
        EXPECT_FLOAT_EQ(v[2].u * 32, c.uRight) << c.left << "," << c.top;
        EXPECT_FLOAT_EQ(v[2].v * 16, c.vBottom) << c.left << "," << c.top;
    }
}

TEST_F(Textures, corner_ids_mark_entries_but_not_plain_slots)
{
    EntryOnPage page(0);
    Call("shader_enable_corner_id", {1});
    TPage_Draw(&page.entry, 0, 0);
    auto v = Vertices24(Draws().at(0));
    const uint32_t ids[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(((v[size_t(i)].colour >> 16) & 1) * 2 + (v[size_t(i)].colour & 1), ids[i]) << i;
    Texture_DrawExt(page.slot, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    v = Vertices24(Draws().at(0));
    for (auto& vertex : v) EXPECT_EQ(vertex.colour, 0xFFFFFFFFu);
    Call("shader_enable_corner_id", {0});
}

TEST_F(Textures, tiled_entry_covers_the_view_with_one_request)
{
    EntryOnPage page(0);
    page.entry.fullWidth = 100;
    page.entry.fullHeight = 100;
    GR_SetView(0, 0, 640, 480, 0);
    ASSERT_TRUE(TPage_DrawTiled(&page.entry, 0, 0, 30, 30, 1, 1, true, false, 0xFFFFFF, 1));
    auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].vertexCount, 9u * 6);  // trunc((640 + 99) / 100 + 2) columns
    auto v = Vertices24(d[0]);
    EXPECT_LT(v[1].x, 0);  // starts left of the view
    // Neither direction tiled: drawn exactly once.
    ASSERT_TRUE(TPage_DrawTiled(&page.entry, 0, 0, 30, 30, 1, 1, false, false, 0xFFFFFF, 1));
    EXPECT_EQ(Draws().at(0).vertexCount, 6u);
}

TEST_F(Textures, tiled_drawing_always_ends)
{
    EntryOnPage page(0);
    // Scales too small for one pixel, and an entry of no size: nothing drawn, no endless loop.
    EXPECT_FALSE(Texture_DrawTiled(page.slot, 0, 0, 0, 0, 0.001f, 0.001f, true, true, 0, 0, 640, 480, 0xFFFFFF, 1));
    EXPECT_FALSE(Texture_DrawTiled(page.slot, 0, 0, 0, 0, -1, 1, true, true, 0, 0, 640, 480, 0xFFFFFF, 1));
    page.entry.fullWidth = 0;
    EXPECT_FALSE(TPage_DrawTiled(&page.entry, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
    page.entry.fullWidth = 1;
    page.entry.fullHeight = 1;
    GR_SetView(0, 0, 640, 480, 0);
    EXPECT_TRUE(TPage_DrawTiled(&page.entry, 0, 0, 0, 0, 0.0002f, 0.0002f, true, true, 0xFFFFFF, 1));
    // A far start and a huge area: the first column is found in one step and the tile count is capped.
    EXPECT_TRUE(Texture_DrawTiled(page.slot, 0, 0, -1e9f, 0, 1, 1, true, true, 1e8f, 0, 1e9f, 1e9f, 0xFFFFFF, 1));
    Draws();
    // An area with no height (a room of height 0) over a huge width, tiled or not down: no row,
    // so no column is walked.
    for (bool vtile : {true, false}) {
        EXPECT_TRUE(Texture_DrawTiled(page.slot, 0, 0, 0, 0, 1, 1, true, vtile, 0, 0, 1e18f, 0, 0xFFFFFF, 1));
        EXPECT_TRUE(Draws().empty());
    }
    // A slot tiled over an area: one fan per tile, from the column left of the area.
    ASSERT_TRUE(Texture_DrawTiled(page.slot, 0, 0, 5, 5, 1, 1, true, true, 0, 0, 64, 32, 0xFFFFFF, 1));
    auto d = Draws();
    EXPECT_EQ(d.size(), 3u * 3);  // columns -27, 5, 37; rows -11, 5, 21
    EXPECT_EQ(d[0].type, gfx::PT_TRIANGLEFAN);
}

// A 1 x 1 image tiled over a target of more pixels than 2^20 covers all of it, from a page entry
// and from a texture slot; a view wider than one request's 10922 tiles is split along its rows
// instead of losing its right part.
TEST_F(Textures, one_pixel_tiles_cover_large_targets)
{
    EntryOnPage page(0);
    page.entry.sourceWidth = page.entry.sourceHeight = page.entry.targetWidth = page.entry.targetHeight = 1;
    page.entry.fullWidth = page.entry.fullHeight = 1;
    uint8_t px[4] = {1, 2, 3, 255};
    int slot = Texture_Create(1, 1, px, sizeof px);
    const uint64_t W = 1100, H = 1000;
    GR_SetViewport(0, 0, int(W), int(H));
    GR_SetView(0, 0, float(W), float(H), 0);
    device->captureVertices = false;
    auto triangles = [&](uint32_t type) {
        GraphicsFlush();
        uint64_t n = 0;
        for (const auto& d : device->draws)
            if (d.type == type) n += d.primitiveCount;
        device->ClearLog();
        return n;
    };
    ASSERT_TRUE(TPage_DrawTiled(&page.entry, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
    EXPECT_EQ(triangles(gfx::PT_TRIANGLELIST), 2 * (W + 2) * (H + 2));  // from a tile left of and above the view
    ASSERT_TRUE(Texture_DrawTiled(slot, 0, 0, 0, 0, 1, 1, true, true, 0, 0, float(W), float(H), 0xFFFFFF, 1));
    EXPECT_EQ(triangles(gfx::PT_TRIANGLEFAN), 2 * W * H);

    device->captureVertices = true;
    GR_SetView(0, 0, 12000, 1, 0);
    ASSERT_TRUE(TPage_DrawTiled(&page.entry, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
    float right = 0;
    uint64_t vertices = 0;
    for (const auto& d : Draws()) {
        vertices += d.vertexCount;
        for (const BatchVertex& v : Vertices24(d)) right = std::max(right, v.x);
    }
    EXPECT_EQ(vertices, 6u * 12002 * 3);
    EXPECT_GE(right, 12000.0f);
}

// A position far past the area in a direction that is not tiled (beyond what 64 bits hold, or
// infinite) keeps its side: the tile lies past the area and nothing is drawn.
TEST_F(Textures, untiled_positions_past_the_area_draw_nothing)
{
    EntryOnPage page(0);
    const float far = 1e30f, inf = INFINITY;
    struct Case {
        float x, y;
        bool htile, vtile;
    } cases[] = {
        {0, far, true, false}, {0, inf, true, false}, {far, 0, false, true},
        {inf, 0, false, true}, {far, far, false, false}, {inf, inf, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Texture_DrawTiled(page.slot, 0, 0, c.x, c.y, 1, 1, c.htile, c.vtile, 0, 0, 64, 32, 0xFFFFFF, 1));
        EXPECT_TRUE(Draws().empty()) << c.x << "," << c.y << " htile " << c.htile << " vtile " << c.vtile;
    }
}

class TexturePages : public GLDraw {};

TEST_F(TexturePages, txtr_pages_load_through_their_table_and_draw_as_pillow_sees_them)
{
    std::string png = TestTempPath("drawing_page.png");
    std::string rgba = RunPython("from PIL import Image\nimport random, sys\nrandom.seed(3)\n"
                                       "im = Image.new('RGBA', (16, 8))\n"
                                       "im.putdata([(random.randrange(256), random.randrange(256), random.randrange(256), 255)"
                                       " for _ in range(128)])\nim.save('" + png + "')\n"
                                       "sys.stdout.buffer.write(im.tobytes())\n");
    ASSERT_EQ(rgba.size(), 16u * 8 * 4);
    // Two pages; the entries name page 1 and page 0, and an out-of-range page 7.
    std::string json = R"({"texture_entries": [{"x": 2, "y": 1, "w": 12, "h": 6, "page": 1},
                                                 {"x": 0, "y": 0, "w": 16, "h": 8, "page": 0},
                                                 {"x": 0, "y": 0, "w": 4, "h": 4, "page": 7}],
                           "texture_pages": [{"png": ")" + png + R"("}, {"png": ")" + png + R"("}]})";
    std::vector<uint8_t> data;
    std::string error;
    ASSERT_TRUE(MkGame_Build(json, &data, &error)) << error;
    // A slot taken before the load: page n is not slot n.
    uint8_t px[4] = {};
    Texture_Create(1, 1, px, 4);
    ASSERT_TRUE(GameData_ReadHeader(data.data(), data.size())) << GameData_LastError();
    ASSERT_TRUE(GameData_LoadChunks(data.data(), data.size())) << GameData_LastError();
    ASSERT_EQ(g_GameData.textureSlots.size(), 2u);
    uint32_t tpag = g_GameData.tpagOffset;
    auto entryAt = [&](int i) {
        uint32_t off;
        memcpy(&off, data.data() + tpag + 4 + 4 * i, 4);
        return reinterpret_cast<TexturePageEntry*>(data.data() + off);
    };
    EXPECT_EQ(entryAt(0)->texturePage, g_GameData.textureSlots[1]);
    EXPECT_EQ(entryAt(1)->texturePage, g_GameData.textureSlots[0]);
    EXPECT_EQ(entryAt(2)->texturePage, 7);  // "what!!!!" and left alone
    EXPECT_NE(g_GameData.textureSlots[0], 0);

    GR_SetTextureInterpolation(false);
    ASSERT_TRUE(TPage_Draw(entryAt(0), 20, 30));
    auto img = Screen();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(rgba.data()) + ((y + 1) * 16 + (x + 2)) * 4;
            uint32_t want = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            ASSERT_EQ(At(img, 20 + x, 30 + y), want) << x << "," << y;
        }
    EXPECT_EQ(At(img, 19, 30), 0xFF000000u);
    EXPECT_EQ(At(img, 32, 30), 0xFF000000u);
    // The same entry through a primitive: texture coordinates 0..1 span the entry.
    TextureId handle = TPageEntry_Handle(entryAt(0));
    Call("draw_set_colour", {double(0xFFFFFF)});
    std::vector<RValue> begin = {Value_Real(4), Value_Real(double(handle))};
    RValue result = Value_Real(0);
    Function_Call(Function_FindBuiltin("draw_primitive_begin_texture"), result, nullptr, nullptr, 2, begin.data());
    EXPECT_TRUE(errors.empty());
    const float quad[6][4] = {{0, 0, 0, 0}, {12, 0, 1, 0}, {12, 6, 1, 1}, {12, 6, 1, 1}, {0, 6, 0, 1}, {0, 0, 0, 0}};
    for (auto& q : quad) Call("draw_vertex_texture", {40 + q[0], 10 + q[1], q[2], q[3]});
    Call("draw_primitive_end");
    img = Screen();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(At(img, 40 + x, 10 + y), At(img, 20 + x, 30 + y)) << x << "," << y;
    GameData_Free();
}

class TextureFreedWhileBatched : public GLDraw {};

// A texture freed while the open batch still holds quads drawn with it: those quads show the
// texture, not a plain white square.
TEST_F(TextureFreedWhileBatched, quads_drawn_before_the_free_keep_their_texture)
{
    struct Case {
        const char* name;
        std::function<void()> drawThenFree;
    } cases[] = {
        {"texture slot",
         [] {
             std::vector<uint8_t> red(8 * 8 * 4);
             for (size_t i = 0; i < red.size(); i += 4) red[i + 2] = red[i + 3] = 255;  // B, G, R, A
             int slot = Texture_Create(8, 8, red.data(), int(red.size()));
             ASSERT_TRUE(Texture_Draw(slot, 4, 4));
             Texture_Free(slot);
         }},
        {"background_delete",
         [] {
             double bg = Call("background_create_colour", {8, 8, 0x0000FF});
             Call("draw_background", {bg, 4, 4});
             Call("background_delete", {bg});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        c.drawThenFree();
        auto img = Screen();
        Expect(img, [](int x, int y) { return x >= 4 && x < 12 && y >= 4 && y < 12; }, 0xFFFF0000);
    }
}

}  // namespace
