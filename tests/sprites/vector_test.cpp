// Vector sprites: data made by mkgame's vector writer, read back field by field, refused when
// malformed, loaded from ".zls" files and from the sprite chunk, and drawn through OpenGL with
// hand-worked colours (solid fills, gradients, bitmap fills of every format family, clipping,
// the anti-aliasing fringe).
#include <climits>
#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include "../graphics/graphics_fixture.h"
#include "support/game_folder.h"
#include "assets/sprite.h"
#include "assets/vector_sprite.h"
#include "files/file_access.h"
#include "gamedata/gamedata_fixture.h"
#include "graphics/draw.h"
#include "graphics/font.h"
#include "graphics/font_table.h"
#include "graphics/render_state.h"
#include "platform/paths.h"
#include "world/game_load.h"
#include "world/command_line.h"

namespace {

std::vector<uint8_t> BuildVector(const std::string& json)
{
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(MkGame_BuildVector(json, &out, &error)) << error;
    return out;
}

// A rectangle in pixels as a shape item (vertices in twips), filled with `style`; with `aa` its
// four edges get fringe edges and outward corner normals.
std::string Rect(int id, int l, int t, int r, int b, const std::string& style, bool aa = false)
{
    auto tw = [](int px) { return std::to_string(px * 20); };
    std::string mesh = R"({"fill": 0, "fill_vertices": [[)" + tw(l) + "," + tw(t) + "],[" + tw(r) + "," + tw(t) + "],[" +
                       tw(r) + "," + tw(b) + "],[" + tw(l) + "," + tw(b) + R"(]], "fill_triangles": [[0,1,2],[0,2,3]])";
    if (aa) mesh += R"(, "fill_aa_edges": [[0,1],[1,2],[2,3],[3,0]], "fill_normals": [[-1,-1],[1,-1],[1,1],[-1,1]])";
    mesh += "}";
    return R"({"kind": 1, "id": )" + std::to_string(id) + R"(, "bounds": [)" + tw(l) + "," + tw(r) + "," + tw(t) + "," +
           tw(b) + R"(], "parts": [{"styles": [)" + style + R"(], "meshes": [)" + mesh + "]}]}";
}

// One frame of instances over the items, bounds 64 x 64 pixels.
std::string Vector(const std::string& items, const std::string& instances, const std::string& extra = "")
{
    return R"({"items": [)" + items + R"(], "bounds": [0, 1280, 0, 1280], "frames": [{"bounds": [0, 1280, 0, 1280],
              "instances": [)" + instances + "]}]" + extra + "}";
}

const char* kRed = R"({"solid": [255, 0, 0, 255]})";

TEST(VectorData, header_word_gives_tables_and_version)
{
    struct Case {
        std::string description;
        int32_t version;
        uint32_t firstWord;
    } cases[] = {
        {R"({"version": 5, "jpeg_tables": {"hex": "00112233445566778899aabbccddeeff"}, "items": []})", 5, 0x80000010u},
        {R"({"version": 4, "items": []})", 4, 0},
        {R"({"version": 6, "items": []})", 6, 0x80000000u},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = BuildVector(c.description);
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(GetWord(bytes, 0), c.firstWord) << c.description;
        VectorData data;
        std::string why;
        ASSERT_TRUE(Vector_Parse(bytes.data(), bytes.size(), &data, &why)) << why;
        EXPECT_EQ(data.version, c.version) << c.description;
    }
}

TEST(VectorData, mesh_counts_follow_the_version)
{
    // Version 5 meshes carry fill fringe counts but no line fringe counts; 4 neither.
    for (int version : {4, 5, 6}) {
        std::string shape = Rect(1, 0, 0, 10, 10, kRed, true);
        std::vector<uint8_t> bytes = BuildVector(R"({"version": )" + std::to_string(version) + R"(, "items": [)" + shape +
                                                 R"(], "bounds": [0, 200, 0, 200], "frames": [{"instances": [{"item": 0}]}]})");
        VectorData data;
        std::string why;
        ASSERT_TRUE(Vector_Parse(bytes.data(), bytes.size(), &data, &why)) << version << ": " << why;
        const VectorMesh& mesh = data.items[0].parts[0].meshes[0];
        EXPECT_EQ(mesh.fillEdges.size(), version >= 5 ? 8u : 0u) << version;
        EXPECT_EQ(mesh.fillNormals.size(), version >= 5 ? 8u : 0u) << version;
        EXPECT_EQ(mesh.fillTriangles.size(), 6u);
        ASSERT_EQ(data.frames.size(), 1u);
        EXPECT_FLOAT_EQ(data.bounds[1], 10.0f);  // twips to pixels
    }
}

TEST(VectorData, instances_read_in_their_order)
{
    std::vector<uint8_t> bytes = BuildVector(Vector(Rect(1, 0, 0, 10, 10, kRed),
        R"({"item": 0, "depth": 7, "clip": 9, "visible": 0, "multiply": [10, 20, 30, 40], "add": [1, 2, 3, 4],
            "bounds": [20, 40, 60, 80], "matrix": [2, 0.5, 0.25, 3, 100, 200]})"));
    VectorData data;
    ASSERT_TRUE(Vector_Parse(bytes.data(), bytes.size(), &data, nullptr));
    const VectorInstance& in = data.frames[0].instances[0];
    EXPECT_FALSE(in.visible);
    EXPECT_EQ(in.depth, 7);
    EXPECT_EQ(in.clipDepth, 9);
    // Blue, green, red, alpha.
    EXPECT_EQ(std::vector<int>(in.multiply, in.multiply + 4), (std::vector<int>{30, 20, 10, 40}));
    EXPECT_EQ(std::vector<int>(in.add, in.add + 4), (std::vector<int>{3, 2, 1, 4}));
    EXPECT_EQ(std::vector<int>(in.fringeAdd, in.fringeAdd + 4), (std::vector<int>{0, 2, 1, 4}));
    EXPECT_FLOAT_EQ(in.bounds[0], 1.0f);
    EXPECT_FLOAT_EQ(in.bounds[3], 4.0f);
    EXPECT_FLOAT_EQ(in.matrix.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(in.matrix.m[0][1], 0.5f);
    EXPECT_FLOAT_EQ(in.matrix.m[1][0], 0.25f);
    EXPECT_FLOAT_EQ(in.matrix.m[1][1], 3.0f);
    EXPECT_FLOAT_EQ(in.matrix.m[3][0], 100.0f);
    EXPECT_FLOAT_EQ(in.matrix.m[3][1], 200.0f);
}

TEST(VectorData, gradient_ramp_mixes_between_stops)
{
    VectorStyle style;
    style.stops = {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}};
    struct Case {
        int32_t position;
        uint32_t colour;
    } cases[] = {
        {0, 0xFFFF0000u},
        {128, 0xFE7F007Fu},  // w = 128: 255 * 128 >> 8 = 127 from each side (alpha 127 + 127)
        {255, 0xFF0000FFu},
        {300, 0xFF0000FFu},
        {-20, 0xFFFF0000u},
    };
    for (const Case& c : cases) EXPECT_EQ(GradientRamp_Lookup(&style, c.position), c.colour) << c.position;
    VectorStyle late;
    late.stops = {{100, 0xFF00FF00u}, {100, 0xFFFFFFFFu}};
    EXPECT_EQ(GradientRamp_Lookup(&late, 50), 0xFF00FF00u);  // before the first stop
    EXPECT_EQ(GradientRamp_Lookup(&late, 100), 0xFF00FF00u);  // equal positions: w = 0
    EXPECT_EQ(GradientRamp_Lookup(nullptr, 10), 0u);
    const VectorStyle empty;
    EXPECT_EQ(GradientRamp_Lookup(&empty, 10), 0u);
}

TEST(VectorData, radial_gradient_texture_grows_from_the_centre)
{
    VectorStyle style;
    style.gradientKind = 1;
    style.stops = {{0, 0xFFFFFFFFu}, {255, 0xFF000000u}};
    int32_t w, h;
    std::vector<uint32_t> pixels = Vector_GradientPixels(style, &w, &h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(pixels.size(), 64u * 64u);
    EXPECT_EQ(pixels[31 * 64 + 31], 0xFFFFFFFFu);
    // (62, 31) is 31 from the centre: position 255; (0, 0) lies beyond: clamped.
    EXPECT_EQ(pixels[31 * 64 + 62], 0xFF000000u);
    EXPECT_EQ(pixels[0], 0xFF000000u);
    style.gradientKind = 0;
    pixels = Vector_GradientPixels(style, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(pixels[128], GradientRamp_Lookup(&style, 128));
}

// Everything a reader can trip over: each prefix of a full file, and single lies in it.
TEST(VectorData, malformed_data_is_refused)
{
    const std::string full = Vector(
        Rect(1, 0, 0, 10, 10, kRed, true) + R"(, {"kind": 2, "id": 5, "format": 6, "width": 1, "height": 1,
            "a": {"hex": "ff0000ff"}}, {"kind": 2, "id": 6, "format": 5, "width": 2, "height": 1,
            "a": {"hex": "00010000"}, "c": {"hex": "ff0000ff00ff00ff"}})",
        R"({"item": 0, "depth": 1}, {"item": 0, "depth": 2, "clip": 3})",
        R"(, "mask_size": [4, 2], "masks": [{"hex": "87"}])");
    std::vector<uint8_t> bytes = BuildVector(full);
    VectorData data;
    std::string why;
    ASSERT_TRUE(Vector_Parse(bytes.data(), bytes.size(), &data, &why)) << why;
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(Vector_Parse(bytes.data(), n, &data, &why)) << "prefix of " << n << " bytes";
    EXPECT_FALSE(Vector_Parse(nullptr, 0, &data, &why));

    struct Case {
        const char* what;
        std::string description;
        const char* reason;
    } cases[] = {
        {"triangle past the vertices", Vector(R"({"kind": 1, "id": 1, "parts": [{"styles": [{"solid": [1,2,3,4]}],
            "meshes": [{"fill": 0, "fill_vertices": [[0,0],[1,0],[1,1]], "fill_triangles": [[0,1,3]]}]}]})", ""),
         "fill triangle index 3"},
        {"edge pair past the vertices", Vector(R"({"kind": 1, "id": 1, "parts": [{"meshes": [{"fill_vertices": [[0,0]],
            "edges": [[0,1]]}]}]})", ""), "edge index 1"},
        {"fringe edge past the normals", Vector(R"({"kind": 1, "id": 1, "parts": [{"meshes": [{"fill_vertices": [[0,0],[1,1]],
            "fill_aa_edges": [[0,1]], "fill_normals": [[1,1]]}]}]})", ""), "fill fringe edge index 1"},
        {"line triangle past the line vertices", Vector(R"({"kind": 1, "id": 1, "parts": [{"meshes": [{"line_vertices": [[0,0]],
            "line_triangles": [[0,0,65535]]}]}]})", ""), "line triangle index 65535"},
        {"more vertices than the scratch tables", Vector(R"({"kind": 1, "id": 1, "parts": [{"meshes": [{"counts": [65537]}]}]})", ""),
         "run past the end"},
        {"vertex count beyond the data", Vector(R"({"kind": 1, "id": 1, "parts": [{"meshes": [{"counts": [1000]}]}]})", ""),
         "run past the end"},
        {"negative mesh count", Vector(R"({"kind": 1, "id": 1, "parts": [{"meshes": [{"counts": [0, -1]}]}]})", ""),
         "negative"},
        {"palette index past the palette", Vector(R"({"kind": 2, "id": 1, "format": 8, "width": 1, "height": 1,
            "a": {"hex": "02000000"}, "c": {"hex": "ff0000ff00ff00ff"}})", ""), "palette index 2"},
        {"palette rows shorter than the padded width", Vector(R"({"kind": 2, "id": 1, "format": 5, "width": 5, "height": 2,
            "a": {"hex": "0000000000000000"}, "c": {"hex": "ff0000ff"}})", ""), "indices run short"},
        {"raw pixels short of the size", Vector(R"({"kind": 2, "id": 1, "format": 7, "width": 2, "height": 2,
            "a": {"hex": "ff0000ff"}})", ""), "pixels run short"},
        {"huge bitmap", Vector(R"({"kind": 2, "id": 1, "format": 9, "width": 100000, "height": 100000})", ""), "100000"},
        {"alpha shorter than the pixels", "", "alpha"},
        {"block size beyond the data", Vector(R"({"kind": 2, "id": 1, "format": 3, "sizes": [4000, 0, 0]})", ""),
         "first block"},
        {"item count beyond the data", R"({"items": [], "header": 0})", ""},
        {"instance count beyond the data", R"({"items": [], "frames": [{"instances": []}]})", ""},
        {"mask bigger than the cap", Vector("", "", R"(, "mask_size": [16384, 16384], "masks": [{"hex": "00"}, {"hex": "00"}])"),
         "masks of"},
        {"mask count beyond the data", Vector("", "", R"(, "mask_size": [4, 4], "mask_count": 1000)"), "masks run past"},
    };
    for (Case c : cases) {
        std::vector<uint8_t> bad;
        if (c.description.empty() && std::string(c.reason) == "alpha") {
            // A 2 x 2 PNG whose alpha block inflates to 3 bytes.
            std::string png = RunPython("import io,sys\nfrom PIL import Image\nb=io.BytesIO()\n"
                                        "Image.new('RGB',(2,2),(1,2,3)).save(b,'JPEG')\nsys.stdout.write(b.getvalue().hex())\n");
            ASSERT_FALSE(png.empty());
            bad = BuildVector(Vector(R"({"kind": 2, "id": 1, "format": 2, "a": {"hex": ")" + png +
                                     R"("}, "alpha": {"hex": "808080"}})", ""));
        } else {
            bad = BuildVector(c.description);
        }
        if (std::string(c.what) == "item count beyond the data") {
            bad = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
        } else if (std::string(c.what) == "instance count beyond the data") {
            PutWord(bad, bad.size() - 5 * 4, 0x7FFFFFFF);  // the frame's instance count
        }
        EXPECT_FALSE(Vector_Parse(bad.data(), bad.size(), &data, &why)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        EXPECT_TRUE(data.items.empty()) << c.what;
    }
}

// A game folder (bundle and save area) and a GL device of 64 x 64.
class VectorSprites : public GLDeviceTest<64, 64> {
protected:
    TempGameFolder folder;
    std::string bundle;

    void SetUp() override
    {
        GLDeviceTest::SetUp();
        folder.Enter("vector_sprites");
        bundle = folder.bundle;
        GR_SetView(0, 0, 64, 64, 0);
        GR_SetTextureInterpolation(false);
        g_DisplaySwitches.swfAA = false;
        g_DisplaySwitches.swfAALevel = 1.0f;
    }
    void TearDown() override
    {
        Sprite_Free();
        GameData_Free();
        folder.Leave();
        g_DisplaySwitches.swfAA = false;
        GLDeviceTest::TearDown();
    }

    void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The sprite of a description, loaded through a ".zls" file in the bundle.
    CSprite* Load(const std::string& description, int xorigin = 0, int yorigin = 0)
    {
        WriteFile(bundle + "/art.zls", BuildVector(description));
        int32_t index = Sprite_Add("art.zls", 1, true, true, false, true, xorigin, yorigin);
        EXPECT_GE(index, 0);
        return Sprite_Get(index);
    }
    void NewFrame()
    {
        End_Frame(false);
        ASSERT_TRUE(Start_Frame());
        GR_Clear(0xFF000000, 1.0f, 0, 7);
    }
    std::vector<uint8_t> Screen()
    {
        GraphicsFlush();
        return ReadScreen();
    }
    // ARGB within `tolerance` per channel (alpha ignored: the back buffer's is not the point).
    static void ExpectRGB(const std::vector<uint8_t>& img, int x, int y, uint32_t rgb, int tolerance,
                          const std::string& what)
    {
        uint32_t p = Pixel(img, x, y);
        for (int shift : {16, 8, 0}) {
            int got = int((p >> shift) & 0xFF), want = int((rgb >> shift) & 0xFF);
            EXPECT_LE(std::abs(got - want), tolerance)
                << what << " at " << x << "," << y << ": " << std::hex << (p & 0xFFFFFF) << " not " << rgb;
        }
    }
};

TEST_F(VectorSprites, file_sprite_takes_size_box_and_precision_from_the_data)
{
    CSprite* plain = Load(Vector(Rect(1, 2, 3, 30, 40, kRed), R"({"item": 0})"), 5, 6);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->kind, SPRITE_VECTOR);
    EXPECT_EQ(plain->frameCount, 1);
    EXPECT_EQ(plain->width, 64);  // the overall bounds' right and bottom
    EXPECT_EQ(plain->height, 64);
    EXPECT_FALSE(plain->precise);
    EXPECT_FALSE(plain->hasMasks);
    EXPECT_EQ(plain->xOrigin, 5);
    EXPECT_EQ(plain->bboxRight, 64);
    // Farthest corner (64, 64) from (5, 6): sqrt(59^2 + 58^2) = 82.73, truncated.
    EXPECT_EQ(plain->collisionRadius, 82);

    CSprite* masked = Load(Vector(Rect(1, 0, 0, 4, 2, kRed), R"({"item": 0})",
                                  R"(, "mask_size": [4, 2], "masks": [{"hex": "0283"}])"));
    ASSERT_NE(masked, nullptr);
    EXPECT_TRUE(masked->precise);
    ASSERT_TRUE(masked->hasMasks);
    EXPECT_EQ(masked->width, 4);
    EXPECT_EQ(masked->height, 2);
    // Runs: 3 clear, then 4 solid; the last pixel stays clear.
    const uint8_t* mask = masked->MaskOf(0);
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + 8), (std::vector<uint8_t>{0, 0, 0, 1, 1, 1, 1, 0}));

    WriteFile(bundle + "/broken.zls", {0, 0, 0, 0, 9, 0, 0, 0});
    const int32_t before = Sprite_Count();
    EXPECT_EQ(Sprite_Add("broken.zls", 1, true, true, false, true, 0, 0), -1);
    EXPECT_EQ(Sprite_Add("missing.zls", 1, true, true, false, true, 0, 0), -1);
    EXPECT_EQ(Sprite_Count(), before);
}

TEST_F(VectorSprites, automatic_box_mode_goes_back_to_the_artwork_bounds)
{
    // Overall bounds 2..50 across and 3..55 down, no masks: a 50 x 55 frame.
    CSprite* s = Load(R"({"items": [)" + Rect(1, 2, 3, 50, 55, kRed) +
                      R"(], "bounds": [40, 1000, 60, 1100], "frames": [{"bounds": [40, 1000, 60, 1100],
                      "instances": [{"item": 0}]}]})");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->kind, SPRITE_VECTOR);
    ASSERT_EQ(s->width, 50);
    ASSERT_EQ(s->height, 55);
    auto box = [&] { return std::vector<int32_t>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}; };
    EXPECT_EQ(box(), (std::vector<int32_t>{2, 3, 50, 55}));
    s->SetBBoxMode(BBOX_FULL_IMAGE);
    EXPECT_EQ(box(), (std::vector<int32_t>{0, 0, 49, 54}));
    // Back to automatic: the box is the artwork's again (the sprite has no frame bitmaps to scan).
    s->SetBBoxMode(BBOX_AUTOMATIC);
    EXPECT_EQ(box(), (std::vector<int32_t>{2, 3, 50, 55}));
    s->SetBBoxMode(BBOX_MANUAL);
    s->SetBBox(5, 6, 7, 8);
    s->SetBBoxMode(BBOX_AUTOMATIC);
    EXPECT_EQ(box(), (std::vector<int32_t>{2, 3, 50, 55}));
}

// A proportional font made from a vector sprite spaces each glyph by its frame's own bounds
// (truncated to pixels), as it does by the visible columns of a bitmap frame.
TEST_F(VectorSprites, proportional_sprite_font_spaces_glyphs_by_each_frames_bounds)
{
    struct Case {
        const char* bounds;  // left, right, top, bottom in twips
        int shift, offset;   // right - left + separation 2; -left
    } cases[] = {
        {"[0, 200, 0, 100]", 12, 0},
        {"[60, 250, 0, 100]", 11, -3},    // 3 .. 12.5 truncates to 3 .. 12
        {"[-50, 110, 0, 100]", 9, 2},     // -2.5 .. 5.5 truncates toward zero to -2 .. 5
    };
    std::string frames;
    for (const Case& c : cases)
        frames += std::string(frames.empty() ? "" : ",") + R"({"bounds": )" + c.bounds + R"(, "instances": [{"item": 0}]})";
    CSprite* s = Load(R"({"items": [)" + Rect(1, 0, 0, 10, 5, kRed) + R"(], "bounds": [0, 400, 0, 100], "frames": [)" +
                      frames + "]}");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->frameCount, 3);
    CFontMV* font = Font_Get(Font_AddSprite(s->index, 'a', true, 2));
    ASSERT_NE(font, nullptr);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const FontGlyph* g = font->FindGlyph(uint32_t('a' + k));
        ASSERT_NE(g, nullptr) << k;
        EXPECT_EQ(std::make_pair(int(g->shift), int(g->offset)), std::make_pair(cases[k].shift, cases[k].offset))
            << cases[k].bounds;
    }
    Font_Init();
}

// Overall bounds are outside input: ones past what a frame can hold give the largest frame
// and box, never a wrapped (negative) size.
TEST_F(VectorSprites, bounds_past_the_int_range_saturate)
{
    CSprite* s = Load(R"({"items": [)" + Rect(1, 0, 0, 10, 10, kRed) + R"(], "bounds": [-1e12, 1e12, 20, 1e12],
                      "frames": [{"bounds": [0, 200, 0, 200], "instances": [{"item": 0}]}]})");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::make_pair(s->width, s->height), std::make_pair(INT_MAX, INT_MAX));
    EXPECT_EQ((std::vector<int32_t>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
              (std::vector<int32_t>{INT_MIN, 1, INT_MAX, INT_MAX}));
}

TEST_F(VectorSprites, sprite_chunk_carries_vector_records)
{
    const std::string vector = Vector(Rect(1, 0, 0, 10, 10, kRed), R"({"item": 0})");
    std::string game = R"({"sprites": [{"name": "spr_vec", "width": 7, "height": 9, "origin": [1, 2], "precise": 0,
                          "bbox": [1, 2, 3, 4], "extended_kind": 1, "vector": )" + vector + "}]}";
    LoadedGame loaded = LoadBytes(BuildGame(game));
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, SPRITE_VECTOR);
    EXPECT_TRUE(s->vectorFromChunk);
    EXPECT_EQ(s->frameCount, 1);
    // Not precise: the record's box and origin stay.
    EXPECT_EQ(s->bboxLeft, 1);
    EXPECT_EQ(s->bboxBottom, 4);
    EXPECT_EQ(s->xOrigin, 1);
    Sprite_Free();
    GameData_Free();

    std::string bad = R"({"sprites": [{"name": "spr_vec", "extended_kind": 1, "vector": )" +
                      Vector(R"({"kind": 1, "id": 1, "parts": [{"meshes": [{"fill_vertices": [[0,0]], "fill_triangles": [[0,0,9]]}]}]})", "") +
                      "}]}";
    LoadedGame refused = LoadBytes(BuildGame(bad));
    EXPECT_FALSE(refused.Ok());
    EXPECT_NE(refused.error.find("vector sprite"), std::string::npos) << refused.error;
}

// A red rectangle with a colour transform: (254 * mul >> 8) + add, then blended by alpha 254.
TEST_F(VectorSprites, solid_fill_takes_the_colour_transform)
{
    CSprite* s = Load(Vector(Rect(1, 10, 10, 30, 30, kRed), R"({"item": 0, "multiply": [128, 256, 256, 256], "add": [0, 50, 0, 0]})"));
    ASSERT_NE(s, nullptr);
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f);
    std::vector<uint8_t> img = Screen();
    // red 254 * 128 >> 8 = 127, green 50; alpha 254 over black.
    ExpectRGB(img, 20, 20, 0x7E3200, 1, "inside");
    ExpectRGB(img, 10, 10, 0x7E3200, 1, "top-left pixel");
    ExpectRGB(img, 29, 29, 0x7E3200, 1, "bottom-right pixel");
    ExpectRGB(img, 30, 20, 0, 0, "right of the edge");
    ExpectRGB(img, 20, 9, 0, 0, "above the edge");

    // The sprite transform: origin (20, 20) to (40, 40), twice the size, blue-tinted draw colour.
    NewFrame();
    s->Draw(0, 40, 40, 0.5f, 0.5f, 0, 0xFF0000, 1.0f);  // engine colour: blue
    img = Screen();
    // 0.5 scale from origin 0: the rectangle 10..30 lands at 45..55; red * blue draw = 0.
    ExpectRGB(img, 50, 50, 0x003200, 1, "scaled, tinted");
    ExpectRGB(img, 44, 50, 0, 0, "left of the scaled rectangle");
    ExpectRGB(img, 55, 50, 0, 0, "right of the scaled rectangle");
}

TEST_F(VectorSprites, gradients_follow_their_matrix)
{
    // Linear: u = (x_twips - 200) / 400 across the rectangle 10..30; radial centred on it.
    const std::string linear = R"({"linear": [[0, [255, 0, 0, 255]], [255, [0, 0, 255, 255]]],
                                  "matrix": [81.92, 0, 0, 81.92, -32768, -32768]})";
    const std::string radial = R"({"radial": [[0, [255, 255, 255, 255]], [255, [0, 0, 0, 255]]],
                                  "matrix": [81.92, 0, 0, 81.92, -81920, -81920]})";
    CSprite* s = Load(Vector(Rect(1, 10, 10, 30, 30, linear) + "," + Rect(2, 40, 40, 60, 60, radial),
                             R"({"item": 0}, {"item": 1})"));
    ASSERT_NE(s, nullptr);
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f);
    std::vector<uint8_t> img = Screen();
    VectorStyle ramp;
    ramp.stops = {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}};
    for (int x : {10, 14, 20, 25, 29}) {
        double u = ((x + 0.5) * 20 - 200) / 400.0;
        int texel = std::min(255, int(u * 256));
        ExpectRGB(img, x, 20, GradientRamp_Lookup(&ramp, texel) & 0xFFFFFF, 3, "linear");
    }
    // Radial: texel (tx, ty) of the 64 x 64 texture lies sqrt((tx-31)^2 + (ty-31)^2) / 31 * 255 along
    // the ramp from white to black; black (clamped) in the corners.
    VectorStyle grey;
    grey.stops = {{0, 0xFFFFFFFFu}, {255, 0xFF000000u}};
    for (auto [x, y] : {std::pair{50, 50}, {55, 50}, {45, 57}, {40, 40}}) {
        auto texel = [](int px) { return int((((px + 0.5) * 20 - 1000) * 81.92 / 32768 + 0.5) * 64); };
        const int dx = texel(x) - 31, dy = texel(y) - 31;
        const int position = int(std::sqrt(float(dx * dx + dy * dy)) / 31.0f * 255.0f);
        ExpectRGB(img, x, y, GradientRamp_Lookup(&grey, position) & 0xFFFFFF, 3, "radial");
    }
}

// Each format family as a 2 x 2 bitmap (red, green / blue, white) filling the rectangle 10..30,
// one bitmap pixel per 10 screen pixels.
TEST_F(VectorSprites, bitmap_fills_of_every_format_show_their_pixels)
{
    std::string images = RunPython(
        "import io,sys\nfrom PIL import Image\n"
        "im=Image.new('RGB',(2,2))\nim.putdata([(255,0,0),(0,255,0),(0,0,255),(255,255,255)])\n"
        "for fmt in ('PNG','GIF'):\n  b=io.BytesIO(); im.save(b,fmt); print(b.getvalue().hex())\n"
        "b=io.BytesIO(); Image.new('RGB',(16,16),(200,100,50)).save(b,'JPEG',quality=95); j=b.getvalue(); print(j.hex())\n"
        "print('%02x%02x%02x' % Image.open(io.BytesIO(j)).convert('RGB').getpixel((8,8)))\n");
    std::vector<std::string> lines;
    std::istringstream in(images);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    const uint32_t jpegColour = uint32_t(std::stoul(lines[3], nullptr, 16));
    const std::string quadrants = R"("a": {"hex": "ff0000ff00ff00ff0000ffffffffffff"})";
    struct Case {
        const char* what;
        std::string item;
        bool solid;  // the JPEG formats: one colour
        uint32_t colour;
        int alpha;
        std::string extra = "";
    } cases[] = {
        {"png", R"("format": 3, "a": {"hex": ")" + lines[0] + "\"}", false, 0, 255},
        {"gif", R"("format": 4, "a": {"hex": ")" + lines[1] + "\"}", false, 0, 255},
        {"palette 5", R"("format": 5, "width": 2, "height": 2, "a": {"hex": "0001000002030000"},
                         "c": {"hex": "ff0000ff00ff00ff0000ffffffffffff"})", false, 0, 255},
        {"palette 8", R"("format": 8, "width": 2, "height": 2, "a": {"hex": "0001000002030000"},
                         "c": {"hex": "ff0000ff00ff00ff0000ffffffffffff"})", false, 0, 255},
        {"raw 6", R"("format": 6, "width": 2, "height": 2, )" + quadrants, false, 0, 255},
        {"raw 7", R"("format": 7, "width": 2, "height": 2, )" + quadrants, false, 0, 255},
        {"raw 9", R"("format": 9, "width": 2, "height": 2, )" + quadrants, false, 0, 255},
        {"jpeg 1", R"("format": 1, "a": {"hex": ")" + lines[2] + "\"}", true, jpegColour, 255},
        // The shared tables are the file's first 40 bytes: joined, they make the file again.
        {"jpeg 0 with tables", R"("format": 0, "a": {"hex": ")" + lines[2].substr(80) + "\"}", true, jpegColour, 255,
         R"(, "jpeg_tables": {"hex": ")" + lines[2].substr(0, 80) + "\"}"},
        {"jpeg 2 with alpha", R"("format": 2, "a": {"hex": ")" + lines[2] + R"("}, "alpha": {"hex": ")" +
                                  std::string(512, '8') + "\"}", true, jpegColour, 0x88},
    };
    for (const Case& c : cases) {
        // The 16 x 16 JPEG maps one pixel per 1.25 screen pixels; the 2 x 2 images one per 10.
        const double scale = c.solid ? 16.0 / 400.0 : 2.0 / 400.0;
        char matrix[128];
        snprintf(matrix, sizeof matrix, "[%g, 0, 0, %g, %g, %g]", scale, scale, -200 * scale, -200 * scale);
        std::string style = R"({"bitmap": 7, "fill_kind": 1, "matrix": )" + std::string(matrix) + "}";
        CSprite* s = Load(Vector(R"({"kind": 2, "id": 7, )" + c.item + "}, " + Rect(1, 10, 10, 30, 30, style),
                                 R"({"item": 1})", c.extra));
        ASSERT_NE(s, nullptr) << c.what;
        NewFrame();
        // Repeat in U and V before; the clamped fill must hand them back.
        g_RenderStateCache.SetSamplerState(0, ESS_ADDRESSU, 0);
        g_RenderStateCache.SetSamplerState(0, ESS_ADDRESSV, 0);
        s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f);
        EXPECT_EQ(g_RenderStateCache.GetSamplerState(0, ESS_ADDRESSU), 0u) << c.what;
        EXPECT_EQ(g_RenderStateCache.GetSamplerState(0, ESS_ADDRESSV), 0u) << c.what;
        std::vector<uint8_t> img = Screen();
        if (c.solid) {
            uint32_t want = 0;
            for (int shift : {16, 8, 0}) want |= (((jpegColour >> shift) & 0xFF) * uint32_t(c.alpha) / 255) << shift;
            ExpectRGB(img, 20, 20, want, 3, c.what);
        } else {
            ExpectRGB(img, 15, 15, 0xFF0000, 1, c.what);
            ExpectRGB(img, 25, 15, 0x00FF00, 1, c.what);
            ExpectRGB(img, 15, 25, 0x0000FF, 1, c.what);
            ExpectRGB(img, 25, 25, 0xFFFFFF, 1, c.what);
        }
        ExpectRGB(img, 31, 20, 0, 0, c.what);
    }
}

TEST_F(VectorSprites, clip_masks_later_instances_until_its_depth)
{
    // Clip: the left half (10..20) up to depth 5; red at depth 3 is cut to it; blue at depth 6
    // comes after the clip expired.
    const char* green = R"({"solid": [0, 255, 0, 255]})";
    const char* blue = R"({"solid": [0, 0, 255, 255]})";
    CSprite* s = Load(Vector(Rect(1, 10, 10, 20, 30, green) + "," + Rect(2, 10, 10, 30, 30, kRed) + "," +
                                 Rect(3, 40, 10, 60, 30, blue),
                             R"({"item": 0, "depth": 1, "clip": 5}, {"item": 1, "depth": 3}, {"item": 2, "depth": 6})"));
    ASSERT_NE(s, nullptr);
    RenderStateCache& rs = g_RenderStateCache;
    const int states[] = {ERS_STENCILREF, ERS_STENCILENABLE, ERS_STENCILFUNC, ERS_STENCILPASS, ERS_COLORWRITEENABLE,
                          ERS_ZWRITEENABLE};
    uint32_t before[6];
    for (int i = 0; i < 6; ++i) before[i] = rs.GetRenderState(states[i]);
    rs.SetSamplerState(0, ESS_ADDRESSU, 0);
    rs.SetSamplerState(0, ESS_ADDRESSV, 1);
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rs.GetRenderState(states[i]), before[i]) << "state " << states[i];
    EXPECT_EQ(rs.GetSamplerState(0, ESS_ADDRESSU), 0u);
    EXPECT_EQ(rs.GetSamplerState(0, ESS_ADDRESSV), 1u);
    std::vector<uint8_t> img = Screen();
    for (int y : {10, 20, 29}) {
        for (int x = 10; x < 20; ++x) ExpectRGB(img, x, y, 0xFD0000, 1, "red inside the clip");
        for (int x = 20; x < 30; ++x) ExpectRGB(img, x, y, 0, 0, "red outside the clip");
        for (int x = 40; x < 60; x += 5) ExpectRGB(img, x, y, 0x0000FD, 1, "blue after the clip");
    }
    // The stencil is back to 0: a plain draw afterwards is not clipped.
    NewFrame();
    CSprite* plain = Load(Vector(Rect(1, 10, 10, 30, 30, kRed), R"({"item": 0})"));
    ASSERT_NE(plain, nullptr);
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f);
    plain->Draw(0, 0, 40, 1, 1, 0, 0xFFFFFF, 1.0f);
    img = Screen();
    ExpectRGB(img, 25, 55, 0xFD0000, 1, "unclipped after");
}

TEST_F(VectorSprites, fringe_fades_to_nothing_one_pixel_out)
{
    CSprite* s = Load(Vector(Rect(1, 10, 10, 30, 30, kRed, true), R"({"item": 0})"));
    ASSERT_NE(s, nullptr);
    VectorInstance instance = s->vector->frames[0].instances[0];
    Matrix sprite;
    Matrix_BuildScaling(&sprite, 0.05f, 0.05f, 1.0f);
    Matrix gradient;
    Matrix_Identity(&gradient);
    EXPECT_EQ(s->DrawVectorInstance(instance, sprite, gradient, 0xFFFFFFFF, 0x00FFFFFF, false), 2);
    EXPECT_EQ(s->DrawVectorInstance(instance, sprite, gradient, 0xFFFFFFFF, 0x00FFFFFF, true), 2 + 8);
    NewFrame();
    g_DisplaySwitches.swfAA = true;
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f);
    std::vector<uint8_t> img = Screen();
    ExpectRGB(img, 20, 20, 0xFD0000, 1, "inside");
    // The fringe runs from the edge at x = 30 to 31: the pixel between is half covered.
    for (auto [x, y] : {std::pair{30, 20}, {20, 30}, {9, 20}, {20, 9}}) {
        int red = int((Pixel(img, x, y) >> 16) & 0xFF);
        EXPECT_GT(red, 60) << x << "," << y;
        EXPECT_LT(red, 200) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{31, 20}, {20, 31}, {8, 20}, {20, 8}}) ExpectRGB(img, x, y, 0, 0, "past the fringe");
}

TEST_F(VectorSprites, tiled_vector_sprite_covers_the_area_without_tile_flags)
{
    CSprite* s = Load(Vector(Rect(1, 0, 0, 8, 8, kRed), R"({"item": 0})", ""));
    ASSERT_NE(s, nullptr);
    s->width = s->height = 16;  // 8 x 8 of red in each 16 x 16 tile
    s->DrawTiled(0, 3, 5, 1, 1, false, false, 0, 0, 64, 64, 0xFFFFFF, 1.0f);
    std::vector<uint8_t> img = Screen();
    // Tiles start at (3 + 16 i, 5 + 16 j) and cover the whole area.
    for (int ty = -1; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx) {
            const int left = 3 + tx * 16, top = 5 + ty * 16;
            if (top + 4 >= 0) ExpectRGB(img, left + 4, std::max(top + 4, 0), 0xFD0000, 1, "tile");
            if (top + 12 >= 0 && top + 12 < 64) ExpectRGB(img, left + 12, top + 12, 0, 0, "gap");
        }
}

// A tiny tile over the area stops at as many tiles in all as bitmap tiling draws, not at a
// limit along each axis (which let 65536 x 65536 tiles through). The batch's draw calls count
// the tiles, against a tiling of a known number of them.
TEST_F(VectorSprites, tiled_vector_sprite_stops_at_the_tile_limit)
{
    CSprite* s = Load(Vector(Rect(1, 0, 0, 1, 1, kRed), R"({"item": 0})", ""));
    ASSERT_NE(s, nullptr);
    s->width = s->height = 1;
    auto drawCalls = [&](float scale) {
        GraphicsFlush();
        const int before = g_BatchStats.drawCalls;
        s->DrawTiled(0, 0, 0, scale, scale, true, true, 0, 0, 64, 64, 0xFFFFFF, 1.0f);
        GraphicsFlush();
        return double(g_BatchStats.drawCalls - before);
    };
    const double known = 513.0 * 513.0;  // 1/8-pixel tiles over 64 x 64, with the one past the edge
    const double perTile = drawCalls(1.0f / 8) / known;
    ASSERT_GT(perTile, 0);
    // 1/32-pixel tiles: 2049 x 2049 of them would cover the area.
    EXPECT_LE(drawCalls(1.0f / 32), perTile * double(1 << 20) + 2);
}

}  // namespace
