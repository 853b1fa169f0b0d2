// Sprite frames drawn through OpenGL and read back: trimmed game-data frames and run-time frames
// land as Pillow places, crops, turns and resizes the frame; the view cull stops at the radius;
// the cursor draws in window pixels. The cull's boundaries are also counted on the null device.
#include <cmath>
#include <map>
#include <sstream>
#include "../graphics/graphics_fixture.h"
#include "gamedata/gamedata_fixture.h"
#include "assets/bitmap32.h"
#include "assets/sprite.h"
#include "graphics/draw.h"
#include "graphics/font.h"
#include "graphics/font_table.h"
#include "graphics/surface.h"
#include "graphics/text.h"
#include "graphics/texture_slots.h"
#include "sprite_fixture.h"
#include "support/builtin_call.h"
#include "support/console_recorder.h"
#include "support/game_folder.h"
#include "world/game_load.h"
#include "world/input_state.h"
#include "world/room_draw.h"
#include "world/run_globals.h"

namespace {

// The window is 96 x 80 pixels and ExpectScreen walks the whole of it, so a picture added to a
// test has to fit inside or its missing part goes unchecked. The widest row at present, the
// stretched blob, spans x 10 to 81 and y 20 to 59.
constexpr int kW = 96, kH = 80;

// Holds the device, the loaded game and the pixel comparison for the tests that read the screen
// back. The two fixtures derived from it replace SetUp with their own game data and skip this one,
// but still rely on its TearDown, Draw and ExpectScreen.
class SpritePixels : public GLDeviceTest<kW, kH> {
protected:
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use the art
        // and the loaded game without checking them again. TearDown still runs in that case.
        ASSERT_TRUE(SpriteArt::Get().ok);
        game = LoadBytes(BuildGame(SpriteArt::Get().Description()));
        ASSERT_TRUE(game.Ok()) << game.error;
        // A view as large as the window, at 0, 0 and unturned, makes one room unit one screen
        // pixel. The expected positions in the tests depend on that.
        GR_SetView(0, 0, kW, kH, 0);
        Draw_SetAlpha(1.0f);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: sprites, then the game data, then the device in the base class.
        Sprite_Free();
        GameData_Free();
        GLDeviceTest::TearDown();
    }
    // Wraps the arguments as reals, so it suits built-ins that take numbers. Calls that need a
    // string or a texture value build their RValues themselves and go through `call`.
    void Draw(const char* name, std::vector<double> args)
    {
        std::vector<RValue> values;
        for (double a : args) values.push_back(Value_Real(a));
        RValue r = call.Call(name, values);
        Value_Release(r);
        // The streamed message is evaluated just when the check fails, so front() is not reached
        // while the error list is empty.
        EXPECT_TRUE(BuiltinCaller::errors.empty()) << name << ": " << BuiltinCaller::errors.front();
    }
    // Every screen pixel: `expected(x, y)` gives the 0xRRGGBBAA pixel drawn there over black
    // (0 for none); the colour lands multiplied by its alpha.
    template <typename Expected> void ExpectScreen(const char* what, Expected expected)
    {
        // Draws are batched, so the pending ones have to be sent to the device before the screen
        // is read.
        GraphicsFlush();
        std::vector<uint8_t> img = ReadScreen();
        int mismatches = 0, inked = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint32_t want = expected(x, y);
                int a = int(want & 0xFF);
                // Works out the colour left by blending over black. For 0xFF804080 the alpha is
                // 128, so red is 255 * 128 / 255 = 128, green 128 * 128 / 255 = 64 and blue 64 *
                // 128 / 255 = 32.
                int r = int(want >> 24) * a / 255, g = int((want >> 16) & 0xFF) * a / 255, b = int((want >> 8) & 0xFF) * a / 255;
                // The image holds four bytes per pixel, row by row from the top, with blue first
                // and red third. The fourth byte is not compared.
                const uint8_t* p = &img[(size_t(y) * kW + size_t(x)) * 4];
                // One step of difference per channel is allowed, because the division above
                // truncates while the device may round.
                bool ok = std::abs(p[2] - r) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[0] - b) <= 1;
                inked += a > 0;
                // The count goes on past four, but just the first four wrong pixels are printed,
                // so a misplaced frame does not flood the log with thousands of lines.
                if (!ok && ++mismatches <= 4)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << int(p[2]) << "," << int(p[1]) << ","
                                  << int(p[0]) << " not " << r << "," << g << "," << b;
            }
        EXPECT_EQ(mismatches, 0) << what;
        // Guards against an empty expectation. With a blank grid or a position off the screen, a
        // draw that produced nothing would otherwise match the black background.
        EXPECT_GT(inked, 20) << what;
    }
    // A Pillow grid placed with its top-left at (left, top).
    static auto Placed(const char* frame, const char* kind, int left, int top)
    {
        // The returned lambda keeps this pointer and not a copy of the grid, so the grid has to
        // outlive it; SpriteArt holds it. Cells outside the grid give 0, whose zero alpha
        // ExpectScreen reads as bare black.
        const ArtGrid* g = &SpriteArt::Get().Grid(frame, kind);
        return [=](int x, int y) { return g->Inside(x - left, y - top) ? g->At(x - left, y - top) : 0u; };
    }
    // Closes the current frame and opens one cleared to opaque black, the background ExpectScreen
    // assumes. Without it the previous case's picture would remain under the next one. The ASSERT
    // leaves just this helper, not the calling test.
    void NewFrame()
    {
        End_Frame(false);
        ASSERT_TRUE(Start_Frame());
        GR_Clear(0xFF000000, 1.0f, 0, 7);
    }
    LoadedGame game;
    BuiltinCaller call;
};

TEST_F(SpritePixels, draw_forms_place_crop_turn_and_resize_like_pillow)
{
    // White leaves the frame's colours unchanged when they are multiplied by it, so the Pillow
    // grids can be compared directly. It is a double because the arguments are passed as reals.
    constexpr double kWhite = 0xFFFFFF;
    struct Case {
        const char* what;
        const char* builtin;
        std::vector<double> args;
        const char* frame;
        const char* kind;
        // The screen position of the grid's top-left corner. Drawn at 30, 25 with origin 8, 9 the
        // blob starts at 22, 16; scaled by 2 the origin doubles to 16, 18 and the start moves to
        // 14, 7. The part and stretched draws ignore the origin, so there it is the drawn position
        // itself.
        int left, top;
    } cases[] = {
        // The blob's origin is 8, 9; its frame is trimmed on the page.
        {"draw_sprite", "draw_sprite", {SPR_BLOB, 0, 30, 25}, "blob", "rgba", 22, 16},
        {"draw_sprite_ext scaled by 2", "draw_sprite_ext", {SPR_BLOB, 0, 30, 25, 2, 2, 0, kWhite, 1}, "blob", "rgba2", 14, 7},
        {"draw_sprite_ext turned 90 degrees", "draw_sprite_ext", {SPR_ROT, 0, 40, 40, 1, 1, 90, kWhite, 1}, "blob", "rgba90", 20, 16},
        {"draw_sprite_part", "draw_sprite_part", {SPR_BLOB, 0, 5, 4, 12, 9, 50, 60}, "blob", "part", 50, 60},
        {"draw_sprite_stretched", "draw_sprite_stretched", {SPR_BLOB, 0, 10, 20, 72, 40}, "blob", "stretch", 10, 20},
        {"draw_sprite of the second frame", "draw_sprite", {SPR_ANIM, 1, 12, 10}, "ring", "rgba", 0, 0},
        {"draw_sprite of frame -1 from outside an instance", "draw_sprite", {SPR_ANIM, -3, 12, 10}, "blob", "rgba", 0, 0},
    };
    for (const Case& c : cases) {
        NewFrame();
        Draw(c.builtin, c.args);
        ExpectScreen(c.what, Placed(c.frame, c.kind, c.left, c.top));
    }
}

// Sprite-font glyphs are drawn as the sprite draws: plain text about the frame's origin, colour
// text as the general draw of the whole frame from its top-left, also when the four colours are
// one (that is no plain draw).
TEST_F(SpritePixels, sprite_font_text_draws_about_the_origin_and_colour_text_from_the_top_left)
{
    // Maps the one character "A" to frame 0 of the blob, not proportional and with no extra
    // spacing, so drawing the text "A" must give exactly the blob's picture.
    Text_SetFont(Font_AddSpriteExt(SPR_BLOB, "A", false, 0));
    Draw_SetColour(0xFFFFFF);
    // Being constexpr, it can be read inside the lambdas below without a capture. They need that,
    // since a lambda with a capture does not convert to the plain function pointer in Case.
    constexpr uint32_t kWhite = 0xFFFFFF;
    struct Case {
        const char* what;
        void (*draw)();
        // The same call position, 30, 25, gives two answers: plain text subtracts the origin 8, 9
        // and starts at 22, 16, while colour text starts at 30, 25 itself.
        int left, top;
    } cases[] = {
        {"draw_text", [] { Text_Draw(30, 25, "A", -1, -1); }, 22, 16},
        {"draw_text_colour in one colour",
         [] { Text_DrawColour(30, 25, "A", -1, -1, kWhite, kWhite, kWhite, kWhite, 1); }, 30, 25},
        {"draw_text_transformed_colour in one colour",
         [] { Text_DrawTransformedColour(30, 25, "A", -1, -1, 1, 1, 0, kWhite, kWhite, kWhite, kWhite, 1); }, 30, 25},
    };
    for (const Case& c : cases) {
        NewFrame();
        c.draw();
        ExpectScreen(c.what, Placed("blob", "rgba", c.left, c.top));
    }
    // The current font and the draw state are global, so they are put back for the tests that run
    // after this one.
    Font_Init();
    Draw_ResetState();
}

// A frame stored on its page at half the size it is drawn at (target 12 x 8 from a 6 x 4 source),
// with another entry right of it on the page: every draw shows Pillow's NEAREST enlargement of
// the source and never a texel of the neighbour (opaque magenta). spr_shrunk and bg_shrunk are
// stored larger than drawn (6 x 3 texels drawn as 4 x 2).
class ScaledEntryPixels : public SpritePixels {
protected:
    void SetUp() override
    {
        // Calls the device fixture directly and skips SpritePixels::SetUp, because this class
        // loads a game of its own in place of the shared sprite art.
        GLDeviceTest::SetUp();
        // The process id in the name keeps test processes running at the same time from
        // overwriting each other's page.
        const std::string page = testing::TempDir() + "scaled_entry_" + std::to_string(getpid()) + ".png";
        // Writes the page and prints each expected picture as name, width, height and hex pixels.
        // Red grows by 30 per column and green by 40 per row, so the 24 source texels all differ
        // and a shift by one texel shows. The "part" crop starts at 5, 4, which is 3, 1 inside the
        // image placed at 2, 3, so it begins in the middle of a source texel: 3 / 2 = 1.5.
        std::string grids = RunPython(
            "from PIL import Image\n"
            "src = Image.new('RGBA', (6, 4))\n"
            "for y in range(4):\n"
            "    for x in range(6): src.putpixel((x, y), (30 + 30 * x, 30 + 40 * y, 60, 255))\n"
            "page = Image.new('RGBA', (16, 8), (255, 0, 255, 255))\n"
            "page.paste(src, (0, 0))\n"
            "page.save('" + page + "')\n"
            "full = Image.new('RGBA', (20, 16), (0, 0, 0, 0))\n"
            "full.paste(src.resize((12, 8), Image.NEAREST), (2, 3))\n"
            "def grid(name, im):\n"
            "    print(name, im.width, im.height, ' '.join('%02x%02x%02x%02x' % im.getpixel((x, y))\n"
            "          for y in range(im.height) for x in range(im.width)))\n"
            "grid('full', full)\n"
            "grid('full2', full.resize((40, 32), Image.NEAREST))\n"
            "grid('part', full.crop((5, 4, 14, 11)))\n"
            "grid('quad', src.resize((24, 16), Image.NEAREST))\n"
            "big = src.resize((12, 8), Image.NEAREST)\n"
            "text = Image.new('RGBA', (20, 8), (0, 0, 0, 0))\n"
            "text.paste(big.crop((4, 2, 12, 8)), (0, 0))\n"
            "text.paste(big, (8, 0))\n"
            "grid('text', text)\n"
            "grid('text2', text.resize((40, 16), Image.NEAREST))\n"
            "small = Image.new('RGBA', (6, 4), (0, 0, 0, 0))\n"
            "small.paste(src.crop((0, 0, 6, 3)).resize((4, 2), Image.NEAREST), (1, 1))\n"
            "grid('small', small)\n");
        std::istringstream in(grids);
        std::string name;
        // Reads until the script's output ends. A failed script leaves fewer than seven names in
        // the map, and the check after the loop then prints what it did write.
        while (in >> name) {
            ArtGrid& g = art[name];
            in >> g.width >> g.height;
            for (int i = 0; i < g.width * g.height; ++i) {
                std::string hex;
                in >> hex;
                // Eight hex digits become 0xRRGGBBAA, the layout ExpectScreen takes apart.
                g.cells.push_back(uint32_t(std::stoul(hex, nullptr, 16)));
            }
        }
        ASSERT_EQ(art.size(), 7u) << grids;
        // Entry 0 is the trimmed frame, entry 1 the magenta neighbour starting at x 6, right
        // against it, entry 2 the same texels untrimmed as the font image, and entry 3 the top
        // three source rows drawn at 4 x 2. The glyph rectangles are given in the 12 x 8 image as
        // drawn: "A" is 8 x 6 at 4, 2, matching the script's crop.
        game = LoadBytes(BuildGame(R"({"texture_pages": [{"png": ")" + page + R"("}],
            "texture_entries": [
              {"x": 0, "y": 0, "w": 6, "h": 4, "target_x": 2, "target_y": 3, "target_w": 12, "target_h": 8,
               "full_w": 20, "full_h": 16, "page": 0},
              {"x": 6, "y": 0, "w": 10, "h": 8, "page": 0},
              {"x": 0, "y": 0, "w": 6, "h": 4, "target_w": 12, "target_h": 8, "full_w": 12, "full_h": 8, "page": 0},
              {"x": 0, "y": 0, "w": 6, "h": 3, "target_x": 1, "target_y": 1, "target_w": 4, "target_h": 2,
               "full_w": 6, "full_h": 4, "page": 0}],
            "sprites": [{"name": "spr_scaled", "width": 20, "height": 16, "frames": [0]},
                        {"name": "spr_next", "width": 10, "height": 8, "frames": [1]},
                        {"name": "spr_shrunk", "width": 6, "height": 4, "frames": [3]}],
            "backgrounds": [{"name": "bg_scaled", "page_entry": 0}, {"name": "bg_shrunk", "page_entry": 3}],
            "fonts": [{"name": "fnt_scaled", "family": "Scaled", "size": 8, "first": 65, "last": 67, "page_entry": 2,
                       "glyphs": [[65, 4, 2, 8, 6, 8, 0, []], [66, 0, 0, 12, 8, 12, 0, []]]}]})"));
        // The game bytes are built by now, so the page file is no longer needed. It is removed
        // before the check so that a failed load does not leave it behind.
        remove(page.c_str());
        ASSERT_TRUE(game.Ok()) << game.error;
        GR_SetView(0, 0, kW, kH, 0);
        Draw_SetAlpha(1.0f);
    }
    // Like Placed, for the grids of this fixture. The lambda points into the `art` map, so it must
    // not be used after the fixture is gone. A misspelt name throws here and does not add an empty
    // grid.
    auto At(const char* name, int left, int top) const
    {
        const ArtGrid* g = &art.at(name);
        return [=](int x, int y) { return g->Inside(x - left, y - top) ? g->At(x - left, y - top) : 0u; };
    }
    std::map<std::string, ArtGrid> art;
};

TEST_F(ScaledEntryPixels, draws_of_a_frame_stored_smaller_than_drawn_stay_on_its_texels)
{
    constexpr double kWhite = 0xFFFFFF;
    struct Case {
        const char* what;
        // A list, because a textured primitive takes several calls in order, while the other cases
        // need one.
        std::vector<std::pair<const char*, std::vector<double>>> calls;
        const char* grid;
        int left, top;
    } cases[] = {
        {"draw_sprite_part_ext", {{"draw_sprite_part_ext", {0, 0, 0, 0, 20, 16, 4, 6, 2, 2, kWhite, 1}}}, "full2", 4, 6},
        {"draw_sprite_general of the whole frame",
         {{"draw_sprite_general", {0, 0, 0, 0, 20, 16, 4, 6, 2, 2, 0, kWhite, kWhite, kWhite, kWhite, 1}}}, "full2", 4, 6},
        {"draw_sprite_general of a part inside the trimmed image",
         {{"draw_sprite_general", {0, 0, 5, 4, 9, 7, 30, 20, 1, 1, 0, kWhite, kWhite, kWhite, kWhite, 1}}}, "part", 30, 20},
        {"draw_background_general",
         {{"draw_background_general", {0, 0, 0, 20, 16, 4, 6, 2, 2, 0, kWhite, kWhite, kWhite, kWhite, 1}}}, "full2", 4, 6},
        // u and v from 0 to 1 span the frame's own texels on the page.
        {"a primitive over the frame's texture",
         {{"draw_set_colour", {kWhite}},
          {"draw_primitive_begin_texture", {5, -2}},
          {"draw_vertex_texture", {30, 10, 0, 0}},
          {"draw_vertex_texture", {54, 10, 1, 0}},
          {"draw_vertex_texture", {30, 26, 0, 1}},
          {"draw_vertex_texture", {54, 26, 1, 1}},
          {"draw_primitive_end", {}}},
         "quad", 30, 10},
    };
    for (const Case& c : cases) {
        NewFrame();
        for (const auto& [name, args] : c.calls) {
            // The texture value is known just at run time and does not fit a table of doubles, so
            // this call is built by hand. The -2 in the table is a placeholder that is not passed
            // on; the real argument comes from sprite_get_texture for frame 0 of sprite 0.
            if (std::string(name) == "draw_primitive_begin_texture") {
                RValue texture = call.Call("sprite_get_texture", {Value_Real(0), Value_Real(0)});
                RValue none = call.Call(name, {Value_Real(args[0]), texture});
                Value_Release(none);
                continue;
            }
            Draw(name, args);
        }
        // The primitive's corners span 30 to 54 and 10 to 26, which is 24 x 16, so each of the 6 x
        // 4 texels covers 4 x 4 pixels, as in the "quad" grid. The other draws at scale 2 turn the
        // 20 x 16 frame into the 40 x 32 "full2".
        ExpectScreen(c.what, At(c.grid, c.left, c.top));
    }
    // The primitive case set the global draw colour to white through a built-in, so it is set back
    // here.
    Draw_SetColour(0);
}

// A font image stored on its page at half the size it is drawn at: each glyph rectangle (in the
// image as drawn) shows the source's enlargement, in plain, colour and transformed text alike.
TEST_F(ScaledEntryPixels, text_in_a_font_stored_smaller_than_drawn_stays_on_its_texels)
{
    constexpr uint32_t kWhite = 0xFFFFFF;
    // Font 0 is fnt_scaled, the one font in this fixture's game. Its two glyphs land side by side:
    // "A" fills 8 pixels from x 30 and "B" the next 12 from x 38, the 20 pixels of the "text"
    // grid.
    Text_SetFont(0);
    Draw_SetColour(kWhite);
    struct Case {
        const char* what;
        void (*draw)();
        const char* grid;
    } cases[] = {
        {"draw_text", [] { Text_Draw(30, 20, "AB", -1, -1); }, "text"},
        {"draw_text_colour", [] { Text_DrawColour(30, 20, "AB", -1, -1, kWhite, kWhite, kWhite, kWhite, 1); }, "text"},
        {"draw_text_transformed by 2", [] { Text_DrawTransformed(30, 20, "AB", -1, -1, 2, 2, 0); }, "text2"},
    };
    for (const Case& c : cases) {
        NewFrame();
        c.draw();
        ExpectScreen(c.what, At(c.grid, 30, 20));
    }
    Font_Init();
    Draw_ResetState();
}

// Copies of frames stored at another size than drawn hold the picture as drawn: drawn beside
// their originals they look the same, their rebuilt masks box the drawn picture, and saved they
// are the Pillow NEAREST resize of the stored texels.
TEST_F(ScaledEntryPixels, copies_of_a_frame_stored_at_another_size_hold_the_picture_as_drawn)
{
    TempGameFolder folder;
    // The save built-ins below get bare file names, which land in this folder's save directory.
    // Python then opens them there through `folder.save`.
    folder.Enter("scaled_copies");
    // These follow the order of the game description: spr_next sits between the two sprites, so
    // the shrunk sprite is 2, while the shrunk background is 1.
    constexpr int kSpriteScaled = 0, kSpriteShrunk = 2, kBackgroundScaled = 0, kBackgroundShrunk = 1;
    struct Case {
        const char* what;
        // Chooses between the sprite and background built-ins for drawing and saving, and whether
        // the masks are checked, as just the sprite copies are tested for them.
        bool sprite;
        int scaled, shrunk;
    } cases[] = {
        {"sprite_duplicate", true, kSpriteScaled, kSpriteShrunk},
        {"background_duplicate", false, kBackgroundScaled, kBackgroundShrunk},
    };
    for (const Case& c : cases) {
        const int scaledCopy = int(call.Real(c.what, {Value_Real(c.scaled)}));
        const int shrunkCopy = int(call.Real(c.what, {Value_Real(c.shrunk)}));
        ASSERT_GE(scaledCopy, 0) << c.what;
        ASSERT_GE(shrunkCopy, 0) << c.what;
        // Originals on the left, copies on the right.
        NewFrame();
        // Pairs of index and x; the first two are drawn at y 2 and the last two at y 30. The
        // largest picture is 20 x 16, so the left one ends at x 21 and y 17 and no two overlap.
        const std::pair<int, int> places[] = {{c.scaled, 2}, {scaledCopy, 26}, {c.shrunk, 2}, {shrunkCopy, 26}};
        for (int i = 0; i < 4; ++i) {
            const double x = places[i].second, y = i < 2 ? 2 : 30;
            if (c.sprite) Draw("draw_sprite", {double(places[i].first), 0, x, y});
            else Draw("draw_background", {double(places[i].first), x, y});
        }
        auto full = At("full", 2, 2), fullCopy = At("full", 26, 2), small = At("small", 2, 30), smallCopy = At("small", 26, 30);
        // Combining with | works because the four areas are apart and give 0 outside themselves.
        // Overlapping pictures would mix their bits into wrong colours.
        ExpectScreen(c.what, [&](int x, int y) { return full(x, y) | fullCopy(x, y) | small(x, y) | smallCopy(x, y); });

        const std::string scaledFile = std::string(c.what) + "_scaled.png", shrunkFile = std::string(c.what) + "_shrunk.png";
        for (const auto& [index, file] : {std::pair{scaledCopy, scaledFile}, std::pair{shrunkCopy, shrunkFile}}) {
            RValue name = Value_Undefined();
            Value_SetString(name, file.c_str());
            // background_save takes no frame number, so the two calls differ by one argument. The
            // file name has to be a string value, which is why the Draw helper is not used.
            RValue none = c.sprite ? call.Call("sprite_save", {Value_Real(index), Value_Real(0), name})
                                   : call.Call("background_save", {Value_Real(index), name});
            Value_Release(none);
        }
        // Prints the scaled file and then the shrunk one, without names, so the loop that reads
        // the output has to go through the grids in that same order.
        std::string saved = RunPython(
            "from PIL import Image\n"
            "for f in ('" + scaledFile + "', '" + shrunkFile + "'):\n"
            "    im = Image.open('" + folder.save + "/' + f).convert('RGBA')\n"
            "    print(im.width, im.height, ' '.join('%02x%02x%02x%02x' % im.getpixel((x, y))\n"
            "          for y in range(im.height) for x in range(im.width)))\n");
        std::istringstream in(saved);
        for (const char* grid : {"full", "small"}) {
            const ArtGrid& want = art.at(grid);
            // Zero to start with, so if the script printed nothing the size check fails and the
            // pixel loop does not run.
            int w = 0, h = 0;
            in >> w >> h;
            EXPECT_EQ(std::make_pair(w, h), std::make_pair(want.width, want.height)) << c.what << " save of " << grid;
            int mismatches = 0;
            // Runs over the size that was read and not the wanted one, so the stream stands at the
            // second picture afterwards even if the first has a wrong size. The test against
            // cells.size() keeps such a picture from reading past the grid.
            for (int i = 0; i < w * h; ++i) {
                std::string hex;
                in >> hex;
                mismatches += i < int(want.cells.size()) && uint32_t(std::stoul(hex, nullptr, 16)) != want.cells[size_t(i)];
            }
            EXPECT_EQ(mismatches, 0) << c.what << " save of " << grid;
        }
        if (!c.sprite) continue;
        // A precise mask made from each copy is solid just where the picture as drawn is.
        for (const auto& [index, grid] : {std::pair{scaledCopy, "full"}, std::pair{shrunkCopy, "small"}}) {
            // Makes the mask with all settings at zero, including the tolerance, so a pixel counts
            // as solid as soon as its alpha is not zero. This matches how `want` is built below.
            RValue none = call.Call("sprite_collision_mask", {Value_Real(index), Value_Real(0), Value_Real(0), Value_Real(0),
                                                              Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(0),
                                                              Value_Real(0)});
            Value_Release(none);
            const CSprite* copy = Sprite_Get(index);
            // Has to stop the test, since the comparison below reads masks[0].
            ASSERT_TRUE(copy && copy->hasMasks && !copy->masks.empty()) << grid;
            const ArtGrid& g = art.at(grid);
            // The mask is expected as one byte per pixel, row by row, over the full frame and not
            // just its trimmed image. For "full" that is 320 bytes, of which the 12 x 8 image sets
            // 96.
            std::vector<uint8_t> want;
            for (uint32_t p : g.cells) want.push_back((p & 0xFF) ? 1 : 0);
            // A mask built from the stored texels would be solid over 6 x 4 pixels and not the 12
            // x 8 that are drawn, so this fails if the copy kept the stored size.
            EXPECT_EQ(copy->masks[0], want) << grid;
        }
    }
    folder.Leave();
}

// Texture pages larger than the device takes: a page twice the texture limit wide, one twice
// as tall, and one at the limit. Pillow's BOX resize of each page to the limit is what the
// page's texture holds; a frame drawn at scale one shows the texel under each pixel centre.
class OversizedPagePixels : public SpritePixels {
protected:
    // Prepares the pages and the expected pixels but loads no game: the test does that itself,
    // once for each way of making the textures.
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        // Asked after the base SetUp, because the limit belongs to the device created there.
        limit = GR_GetMaxTextureSize();
        const std::string stem = testing::TempDir() + "oversized_page_" + std::to_string(getpid()) + "_";
        // The order matters: a path's place in this list is the page number that the script prints
        // and that Description writes into the entries.
        for (const char* p : {"wide", "tall", "fit"}) pages.push_back(stem + p + ".png");
        const std::string L = std::to_string(limit);
        // Each cell is the shrunk texel under a pixel's centre. On the wide page, halved to the
        // limit L, the frame at L + 1808 gives (L + 1808.5) / 2 and (L + 1809.5) / 2 for its first
        // two pixels, both in texel L / 2 + 904, so neighbours share texels in pairs. The frame at
        // L + 3808 has to end within 2 * L, so the limit must be at least 3824.
        std::string grids = RunPython(
            "from PIL import Image\n"
            "L = " + L + "\n"
            "def page(w, h, path):\n"
            "    im = Image.new('RGBA', (w, h))\n"
            "    im.putdata([((x * 7 + y * 31) % 256, ((x + y) * 3) % 256 ^ (y * 40 % 256), (x // 16 + y // 16) % 256, 255)\n"
            "                for y in range(h) for x in range(w)])\n"
            "    im.save(path)\n"
            "    return im, im.resize((min(w, L), min(h, L)), Image.BOX)\n"
            "pages = [page(2 * L, 4, '" + pages[0] + "'), page(4, 2 * L, '" + pages[1] + "'), page(L, 4, '" + pages[2] + "')]\n"
            "for name, p, x, y, w, h in [('past', 0, L + 1808, 0, 16, 4), ('inside', 0, 2000, 0, 16, 4),\n"
            "                            ('tall', 1, 0, L + 3808, 4, 16), ('fit', 2, L - 16, 0, 16, 4)]:\n"
            "    full, small = pages[p]\n"
            "    cells = [small.getpixel((int((x + px + 0.5) * small.width / full.width), int((y + py + 0.5) * small.height / full.height)))\n"
            "             for py in range(h) for px in range(w)]\n"
            "    print(name, x, y, w, h, p, ' '.join('%02x%02x%02x%02x' % c for c in cells))\n");
        std::istringstream in(grids);
        Entry e;
        while (in >> e.name >> e.x >> e.y >> e.grid.width >> e.grid.height >> e.page) {
            // `e` is reused for each line of the output, so the cells of the entry before have to
            // go; otherwise the second grid would hold 128 cells and start with the wrong frame.
            e.grid.cells.clear();
            for (int i = 0; i < e.grid.width * e.grid.height; ++i) {
                std::string hex;
                in >> hex;
                e.grid.cells.push_back(uint32_t(std::stoul(hex, nullptr, 16)));
            }
            entries.push_back(e);
        }
        ASSERT_EQ(entries.size(), 4u) << grids;
        GR_SetView(0, 0, kW, kH, 0);
        Draw_SetAlpha(1.0f);
    }
    void TearDown() override
    {
        // The pages stay on disk until here, because the test builds its game from them twice.
        for (const std::string& p : pages) remove(p.c_str());
        SpritePixels::TearDown();
    }
    // One sprite per entry, sprite i showing entry i.
    std::string Description() const
    {
        std::string d = R"({"texture_pages": [)";
        for (size_t i = 0; i < pages.size(); ++i) d += std::string(i ? ", " : "") + R"({"png": ")" + pages[i] + R"("})";
        d += R"(], "texture_entries": [)";
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            d += std::string(i ? ", " : "") + R"({"x": )" + std::to_string(e.x) + R"(, "y": )" + std::to_string(e.y) +
                 R"(, "w": )" + std::to_string(e.grid.width) + R"(, "h": )" + std::to_string(e.grid.height) +
                 R"(, "page": )" + std::to_string(e.page) + "}";
        }
        d += R"(], "sprites": [)";
        for (size_t i = 0; i < entries.size(); ++i)
            d += std::string(i ? ", " : "") + R"({"name": "spr_)" + entries[i].name + R"(", "width": )" +
                 std::to_string(entries[i].grid.width) + R"(, "height": )" + std::to_string(entries[i].grid.height) +
                 R"(, "frames": [)" + std::to_string(i) + "]}";
        return d + "]}";
    }
    struct Entry {
        std::string name;
        int x = 0, y = 0, page = 0;
        // What the screen should show, at the frame's full size: 64 cells, although a frame on a
        // halved page covers just 32 texels.
        ArtGrid grid;
    };
    int limit = 0;
    std::vector<std::string> pages;
    std::vector<Entry> entries;
};

TEST_F(OversizedPagePixels, frames_on_a_page_past_the_texture_limit_draw_their_own_pixels)
{
    for (bool onDemand : {false, true}) {
        // Set before the load, since it decides whether textures are made at once or at their
        // first use.
        g_GraphicsOptions.texturesOnDemand = onDemand;
        game = LoadBytes(BuildGame(Description()));
        ASSERT_TRUE(game.Ok()) << game.error;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const std::string what = e.name + (onDemand ? " on demand" : "");
            // The frame is drawn at 8, 8 and these sprites have no offset, so the grid starts
            // right there.
            auto placed = [&](int x, int y) { return e.grid.Inside(x - 8, y - 8) ? e.grid.At(x - 8, y - 8) : 0u; };
            NewFrame();
            Draw("draw_sprite", {double(i), 0, 8, 8});
            ExpectScreen(what.c_str(), placed);
            // A copy takes the texels the frame draws with.
            const int copy = int(call.Real("sprite_duplicate", {Value_Real(double(i))}));
            ASSERT_GE(copy, 0) << what;
            NewFrame();
            Draw("draw_sprite", {double(copy), 0, 8, 8});
            ExpectScreen((what + " copy").c_str(), placed);
        }
        // Frees the game inside the loop so that the second pass starts with no sprites and its
        // numbers begin at 0 again, as the draws by `i` expect. TearDown calls both functions once
        // more with nothing loaded.
        Sprite_Free();
        GameData_Free();
    }
}

// The same on a device whose limit (64) is below the packed-size cap, so a page past the limit
// (128 wide: Pillow's BOX halving is the average) still fits a texture record. Made on demand,
// the record has the page's size until its first use makes the texture (shrunk): a copy taken
// before anything drew from the page must read the shrunk texels as one made at once does.
class SmallLimitPage : public NullGraphics {
protected:
    void SetUp() override
    {
        NullGraphics::SetUp();
        // Lowered before a game is loaded, so that the 128 pixel wide page counts as too large.
        // Its height of 8 is within the limit and stays.
        device->caps.maxTextureWidth = device->caps.maxTextureHeight = 64;
        page = testing::TempDir() + "small_limit_page_" + std::to_string(getpid()) + ".png";
        // The frame starts at column 70 of the full page. Its first two pixels sample at 70.5 / 2
        // = 35.25 and 71.5 / 2 = 35.75, both in texel 35, the average of columns 70 and 71; the
        // last, at 85.5 / 2 = 42.75, falls in texel 42.
        std::string grid = RunPython(
            "from PIL import Image\n"
            "full = Image.new('RGBA', (128, 8))\n"
            "full.putdata([((x * 7 + y * 31) % 256, (x * 13) % 256, (y * 40) % 256, 255) for y in range(8) for x in range(128)])\n"
            "full.save('" + page + "')\n"
            "small = full.resize((64, 8), Image.BOX)\n"
            "print(' '.join('%02x%02x%02x%02x' % small.getpixel((int((70 + x + 0.5) * 64 / 128), y))\n"
            "               for y in range(4) for x in range(16)))\n");
        std::istringstream in(grid);
        for (std::string hex; in >> hex;) {
            const uint32_t rgba = uint32_t(std::stoul(hex, nullptr, 16));
            // Moves the alpha from the lowest byte to the highest: 0x112233FF becomes 0xFF112233.
            expected.push_back((rgba & 0xFF) << 24 | rgba >> 8);   // as the frame bitmap holds it (ARGB)
        }
        ASSERT_EQ(expected.size(), 64u) << grid;
    }
    void TearDown() override
    {
        remove(page.c_str());
        // Reset here and not at the end of the test, because a failed ASSERT leaves the test early
        // with the global option still on.
        g_GraphicsOptions.texturesOnDemand = false;
        NullGraphics::TearDown();
    }
    std::string page;
    std::vector<uint32_t> expected;
    BuiltinCaller call;
};

TEST_F(SmallLimitPage, a_copy_made_before_the_page_is_drawn_reads_the_shrunk_texels)
{
    for (bool onDemand : {false, true}) {
        g_GraphicsOptions.texturesOnDemand = onDemand;
        LoadedGame game = LoadBytes(BuildGame(R"({"texture_pages": [{"png": ")" + page + R"("}],
            "texture_entries": [{"x": 70, "y": 0, "w": 16, "h": 4, "page": 0}],
            "sprites": [{"name": "spr_far", "width": 16, "height": 4, "frames": [0]}]})"));
        ASSERT_TRUE(game.Ok()) << game.error;
        const int copy = int(call.Real("sprite_duplicate", {Value_Real(0)}));
        ASSERT_GE(copy, 0);
        const CSprite* s = Sprite_Get(copy);
        // The copy has to own one bitmap with its pixels, as these are what gets compared; nothing
        // is drawn in this test.
        ASSERT_TRUE(s && s->frameBitmaps.size() == 1 && s->frameBitmaps[0]);
        const CBitmap32* b = s->frameBitmaps[0];
        // The copy keeps the frame's size of 16 x 4, although the shrunk page holds just 8 texels
        // across for it. Each of these appears twice in a row.
        ASSERT_EQ(b->width, 16);
        ASSERT_EQ(b->height, 4);
        int mismatches = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                if (b->At(x, y) != expected[size_t(y * 16 + x)] && ++mismatches <= 3)
                    ADD_FAILURE() << (onDemand ? "on demand" : "at once") << ": pixel " << x << "," << y << " is "
                                  << std::hex << b->At(x, y) << " not " << expected[size_t(y * 16 + x)];
        EXPECT_EQ(mismatches, 0) << (onDemand ? "on demand" : "at once");
        Sprite_Free();
        GameData_Free();
    }
}

TEST_F(SpritePixels, draw_sprite_tiled_covers_the_view_from_its_offset)
{
    const ArtGrid& bar = SpriteArt::Get().Grid("bar", "rgba");
    Draw("draw_sprite_tiled", {SPR_BAR, 0, 3, 2});
    // In C++ the remainder of a negative number is negative, so 10 or 6 is added before the second
    // remainder. For x = 0, -3 % 10 is -3, which becomes column 7 of the tile; for y = 0, -2 % 6
    // is -2, which becomes row 4.
    ExpectScreen("draw_sprite_tiled", [&](int x, int y) { return bar.At(((x - 3) % 10 + 10) % 10, ((y - 2) % 6 + 6) % 6); });
}

TEST_F(SpritePixels, run_time_frames_draw_through_their_own_textures)
{
    const ArtGrid& rgba = SpriteArt::Get().Grid("blob", "rgba");
    // The bitmap is handed to the sprite and the sprite to the sprite list, so neither is deleted
    // in the test.
    auto* frame = new CBitmap32();
    frame->valid = true;
    frame->width = rgba.width;
    frame->height = rgba.height;
    // The art is 0xRRGGBBAA and the bitmap wants the alpha in the top byte, so 0x112233FF is
    // stored as 0xFF112233.
    for (uint32_t p : rgba.cells) frame->pixels.push_back((p & 0xFF) << 24 | p >> 8);
    auto* s = new CSprite();
    s->width = 24;
    s->height = 20;
    s->xOrigin = 8;
    s->yOrigin = 9;
    s->frameCount = 1;
    s->frameBitmaps = {frame};
    // Size, origin and bitmaps have to be set before these calls, as the textures, page entries,
    // radius and box checked below are derived from them.
    s->CreateTextures();
    s->CreatePageEntries();
    s->ComputeBoundingBox();
    int32_t index = Sprite_Add(s);
    EXPECT_TRUE(s->ownsPageEntries);
    EXPECT_EQ(s->collisionRadius, 20);  // origin 8, 9 in 24 x 20: sqrt(16*16 + 11*11) = 19.4, rounded up
    // The opaque box of the Pillow frame (its getbbox, inclusive here).
    const ArtFrame& art = SpriteArt::Get().frames.at("blob");
    // Compared as one vector so that a failure shows all four edges. The right and bottom edges
    // are inclusive, hence the - 1: a trim starting at column 1 and 22 wide ends at column 22.
    EXPECT_EQ((std::vector<int>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
              (std::vector<int>{art.trimLeft, art.trimTop, art.trimLeft + art.trimWidth - 1, art.trimTop + art.trimHeight - 1}));
    Draw("draw_sprite", {double(index), 0, 30, 25});
    ExpectScreen("run-time draw_sprite", Placed("blob", "rgba", 22, 16));
    NewFrame();
    Draw("draw_sprite_ext", {double(index), 0, 30, 25, 2, 2, 0, 0xFFFFFF, 1});
    ExpectScreen("run-time draw_sprite_ext", Placed("blob", "rgba2", 14, 7));
}

TEST_F(SpritePixels, cursor_sprite_draws_at_the_mouse_in_window_pixels_without_the_cull)
{
    g_Run.cursorSprite = SPR_BLOB;
    // Window pixels, not room units: the blob's origin 8, 9 puts its corner at 22, 16 whatever the
    // view is.
    g_InputGame.mouseX[0] = 30;
    g_InputGame.mouseY[0] = 25;
    // A view far away: only the cursor's own projection brings the sprite on screen.
    GR_SetView(1000, 1000, kW, kH, 0);
    GUI_Begin();
    Sprite_DrawCursor();
    // The cursor sprite is a global, so it is cleared before the checks and does not carry over
    // into later tests.
    g_Run.cursorSprite = -1;
    // While this flag is set, sprite draws skip the cull, so drawing the cursor must not leave it
    // on for what is drawn next.
    EXPECT_FALSE(g_Transform.orthographicCull);
    ExpectScreen("cursor", Placed("blob", "rgba", 22, 16));
}

// ---- The cull, counted on the null device --------------------------------------------------------

class SpriteCull : public NullGraphics {
protected:
    void SetUp() override
    {
        NullGraphics::SetUp();
        std::vector<uint8_t> pixels(4 * 4 * 4, 255);
        slot = Texture_Create(4, 4, pixels.data(), int(pixels.size()));
        sprite = new CSprite();
        sprite->width = sprite->height = 4;
        sprite->frameCount = 1;
        // Set by hand to a round 10, larger than a 4 x 4 frame needs, so the limits in the tests
        // are easy to follow and clearly come from this radius and not from the frame's size.
        sprite->collisionRadius = 10;
        sprite->ownTextures = {slot};
        Sprite_Add(sprite, "spr_cull");
        // Left, top, right and bottom. With the radius of 10, positions from 90 to 310 across and
        // from 40 to 210 down are in reach.
        g_Transform.viewBounds = {100, 50, 300, 200};
        // The bounds were written directly, so they have to be marked as changed by hand.
        g_Transform.boundsStale = true;
    }
    void TearDown() override
    {
        Sprite_Free();
        // These flags are global and change who culls, so they are put back here even if a test
        // stopped halfway.
        g_RenderFlags.mode3D = false;
        g_Transform.orthographicCull = false;
        NullGraphics::TearDown();
    }
    // Tells whether `draw` caused a draw call. The flush before it sends older batched work so
    // that this is not counted, and the flush after it forces the new work out, since a batched
    // draw does not raise the counter until then.
    template <typename DrawFn> bool Drawn(DrawFn draw)
    {
        GraphicsFlush();
        int before = g_BatchStats.drawCalls;
        draw();
        GraphicsFlush();
        return g_BatchStats.drawCalls > before;
    }
    int slot = -1;
    // Belongs to the sprite list once SetUp has added it; Sprite_Free in TearDown disposes of it.
    CSprite* sprite = nullptr;
};

TEST_F(SpriteCull, draws_stop_where_the_radius_circle_leaves_the_view)
{
    struct Case {
        const char* what;
        float x, y, xscale, yscale;
        bool drawn;
    } simple[] = {
        {"left - r", 90, 100, 1, 1, true},     {"left - r - 1", 89, 100, 1, 1, false},
        {"right + r", 310, 100, 1, 1, true},   {"right + r + 1", 311, 100, 1, 1, false},
        {"top - r", 150, 40, 1, 1, true},      {"top - r - 1", 150, 39, 1, 1, false},
        {"bottom + r", 150, 210, 1, 1, true},  {"bottom + r + 1", 150, 211, 1, 1, false},
    };
    for (const Case& c : simple) {
        // The limit itself still draws: at x 90 the circle just touches the left edge at 100, and
        // at 89 it ends at 99 and is culled.
        EXPECT_EQ(Drawn([&] { sprite->DrawSimple(0, c.x, c.y); }), c.drawn) << "simple " << c.what;
        EXPECT_EQ(Drawn([&] { sprite->Draw(0, c.x, c.y, 1, 1, 0, 0xFFFFFF, 1); }), c.drawn) << "ext " << c.what;
    }
    // Scaled: the larger of the two scaled radii.
    Case scaled[] = {
        {"xscale 3 at left - 30", 70, 100, 3, 1, true}, {"xscale 3 at left - 31", 69, 100, 3, 1, false},
        {"yscale -2 at left - 20", 80, 100, 1, -2, true}, {"yscale -2 at left - 21", 79, 100, 1, -2, false},
    };
    // With xscale 3 the radius is 30, so the last drawn x is 100 - 30 = 70. A yscale of -2 counts
    // as 2 and reaches 20 sideways as well, so there the limit is 80.
    for (const Case& c : scaled)
        EXPECT_EQ(Drawn([&] { sprite->Draw(0, c.x, c.y, c.xscale, c.yscale, 0, 0xFFFFFF, 1); }), c.drawn) << c.what;
    // The general draw takes each axis on its own radius.
    EXPECT_TRUE(Drawn([&] { sprite->DrawGeneral(0, 0, 0, 4, 4, 70, 100, 3, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1); }));
    // At yscale 2 the vertical radius is 20, so the circle around y 29 ends at 49, above the top
    // edge at 50. Taking the larger radius of 30 for both axes would reach 59 and draw it.
    EXPECT_FALSE(Drawn([&] { sprite->DrawGeneral(0, 0, 0, 4, 4, 150, 29, 3, 2, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1); }));
}

// sprite_set_offset measures the cull circle again from the new origin: a 4 x 4 frame drawn 100
// pixels right of its position is in view at the view's left edge minus 100, and culled once its
// farthest corner (104, 4) is out of reach.
TEST_F(SpriteCull, a_moved_offset_moves_the_cull_circle_with_it)
{
    BuiltinCaller call;
    RValue none = call.Call("sprite_set_offset", {Value_Real(sprite->index), Value_Real(-100), Value_Real(0)});
    Value_Release(none);
    EXPECT_EQ(sprite->collisionRadius, 105);  // sqrt(104 * 104 + 4 * 4) = 104.08, rounded up
    EXPECT_TRUE(Drawn([&] { sprite->DrawSimple(0, 0, 100); })) << "frame at 100..104, in view";
    EXPECT_TRUE(Drawn([&] { sprite->Draw(0, 0, 100, 1, 1, 0, 0xFFFFFF, 1); })) << "frame at 100..104, in view";
    // At x = -6 the circle of 105 ends at 99, one short of the left edge at 100. At x = 0, tested
    // above, it ends at 105 and the frame is drawn, which the old radius of 10 would have
    // prevented.
    EXPECT_FALSE(Drawn([&] { sprite->DrawSimple(0, 100 - 106, 100); })) << "beyond the new radius";
}

TEST_F(SpriteCull, three_d_custom_projections_and_surfaces_change_who_culls)
{
    // Far outside the sprite's reach, which ends at x 90. A draw here gets through just when its
    // cull is switched off.
    const float far = 0;  // left - 100
    g_RenderFlags.mode3D = true;
    EXPECT_TRUE(Drawn([&] { sprite->Draw(0, far, 100, 1, 1, 0, 0xFFFFFF, 1); })) << "3-D: the ext draw does not cull";
    EXPECT_FALSE(Drawn([&] { sprite->DrawSimple(0, far, 100); })) << "3-D: the simple draw still culls on the screen";
    g_RenderFlags.mode3D = false;

    g_Transform.orthographicCull = true;
    EXPECT_TRUE(Drawn([&] { sprite->Draw(0, far, 100, 1, 1, 0, 0xFFFFFF, 1); })) << "custom projection";
    EXPECT_TRUE(Drawn([&] { sprite->DrawSimple(0, far, 100); })) << "custom projection";
    g_Transform.orthographicCull = false;

    int surface = Surface_Create(64, 64, -1);
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    // The bounds are written again after the change of target, so that the same far position tests
    // the effect of the surface and nothing else.
    g_Transform.viewBounds = {100, 50, 300, 200};
    g_Transform.boundsStale = true;
    EXPECT_TRUE(Drawn([&] { sprite->DrawSimple(0, far, 100); })) << "surface: the simple draw does not cull";
    EXPECT_TRUE(Drawn([&] { sprite->DrawGeneral(0, 0, 0, 4, 4, far, 100, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1); }));
    EXPECT_FALSE(Drawn([&] { sprite->Draw(0, far, 100, 1, 1, 0, 0xFFFFFF, 1); })) << "surface: the ext draw still culls";
    // The target is given back before the surface is freed, so that the device does not go on
    // drawing to a surface that is gone.
    Surface_ResetTarget();
    Surface_Free(surface, true);
}

TEST_F(SpriteCull, frames_wrap_and_missing_frames_report_the_sprite)
{
    sprite->frameCount = 4;
    // Just frame 3 has a texture, so a draw that succeeds proves which frame was picked: -1 + 4
    // and 7 - 4 both give 3. Frame 0 has none and must draw nothing and report the sprite by name.
    sprite->ownTextures = {-1, -1, -1, slot};
    ConsoleRecording trace(&g_TraceConsole);
    EXPECT_TRUE(Drawn([&] { sprite->Draw(0, 150, 100, 1, 1, 0, 0xFFFFFF, 1); }) == false);
    EXPECT_EQ(trace.Text(), "Error attempting to draw sprite spr_cull\n");
    EXPECT_TRUE(Drawn([&] { sprite->Draw(-1, 150, 100, 1, 1, 0, 0xFFFFFF, 1); })) << "frame -1 is frame 3";
    EXPECT_TRUE(Drawn([&] { sprite->DrawSimple(7, 150, 100); })) << "frame 7 is frame 3";

    // Nothing drawn and nothing said: no size, no page entries for a free quad.
    std::string before = trace.Text();
    // Compared with the text from before, because the missing frame above has already written a
    // line to the trace. The stretched draw has a width of 0, and the free quad needs page
    // entries, which this sprite lacks as it has just its own texture.
    sprite->DrawStretched(3, 150, 100, 0, 10, 0xFFFFFF, 1);
    sprite->DrawPos(3, 0, 0, 1, 0, 1, 1, 0, 1, 0xFFFFFF, 1);
    EXPECT_EQ(trace.Text(), before);
}

}  // namespace

namespace {

// ---- Checks of the draw built-ins and the services fonts use ---------------------------------------

struct SpriteBuiltins : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(SpriteArt::Get().ok);
        game = LoadBytes(BuildGame(SpriteArt::Get().Description()));
        ASSERT_TRUE(game.Ok()) << game.error;
    }
    void TearDown() override
    {
        // Fonts go first, because a font made from a sprite refers to the sprites freed next.
        Font_Init();
        Sprite_Free();
        GameData_Free();
    }
    LoadedGame game;
    BuiltinCaller call;
};

TEST_F(SpriteBuiltins, draws_that_need_a_bitmap_sprite_say_so_and_missing_sprites_are_reported)
{
    auto* vector = new CSprite();
    vector->frameCount = 1;
    vector->kind = SPRITE_VECTOR;
    // The new index is kept as a double because it goes straight into the argument lists below.
    const double v = Sprite_Add(vector);
    auto* skeleton = new CSprite();
    skeleton->frameCount = 1;
    skeleton->kind = SPRITE_SKELETON;
    const double k = Sprite_Add(skeleton);
    struct Case {
        const char* name;
        std::vector<double> args;
        // The full error text expected from the call, or null where the built-in has to accept the
        // sprite without an error, as draw_sprite does with a skeleton.
        const char* error;
    } cases[] = {
        {"draw_sprite_part", {k, 0, 0, 0, 4, 4, 0, 0}, "draw_sprite_part: not supported for skeleton based sprites"},
        {"draw_sprite_part", {v, 0, 0, 0, 4, 4, 0, 0}, "draw_sprite_part: not supported for vector sprites"},
        {"draw_sprite_part_ext", {k, 0, 0, 0, 4, 4, 0, 0, 1, 1, 0, 1}, "draw_sprite_part_ext: not supported for skeleton based sprites"},
        {"draw_sprite_general", {v, 0, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1}, "draw_sprite_general: not supported for vector sprites"},
        {"draw_sprite_pos", {k, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}, "draw_sprite_pos: not supported for skeleton based sprites"},
        {"draw_sprite", {k, 0, 0, 0}, nullptr},
        {"draw_sprite", {99, 0, 0, 0}, "Trying to draw non-existing sprite."},
        {"draw_sprite_ext", {-1, 0, 0, 0, 1, 1, 0, 0, 1}, "Trying to draw non-existing sprite."},
        {"draw_self", {}, "Trying to draw non-existing sprite."},
    };
    for (const Case& c : cases) {
        // The error list is shared by all callers and grows, so it is emptied for each case; the
        // check for exactly one error depends on it.
        BuiltinCaller::errors.clear();
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Value_Real(a));
        RValue r = call.Call(c.name, args);
        Value_Release(r);
        if (c.error) {
            ASSERT_EQ(BuiltinCaller::errors.size(), 1u) << c.name;
            EXPECT_EQ(BuiltinCaller::errors[0], c.error) << c.name;
        } else {
            EXPECT_TRUE(BuiltinCaller::errors.empty()) << c.name;
        }
    }
}

TEST_F(SpriteBuiltins, proportional_sprite_fonts_space_glyphs_by_the_trimmed_frames)
{
    // spr_anim: the blob trimmed to columns 1..22, the ring to 2..21.
    CFontMV* font = Font_Get(Font_AddSpriteExt(SPR_ANIM, "AB", true, 1));
    // Has to stop the test when no font was made, as the checks below read through the pointer.
    ASSERT_NE(font, nullptr);
    const ArtFrame& blob = SpriteArt::Get().frames.at("blob");
    const ArtFrame& ring = SpriteArt::Get().frames.at("ring");
    // The step to the next glyph is the spacing of 1 plus the trimmed width: 1 + 22 = 23 for the
    // blob and 1 + 20 = 21 for the ring.
    EXPECT_EQ(font->FindGlyph('A')->shift, 1 + blob.trimWidth);
    // The negative offset moves the glyph left by its empty columns, 1 for the blob and 2 for the
    // ring, so the first inked column lands at the text position.
    EXPECT_EQ(font->FindGlyph('A')->offset, -blob.trimLeft);
    EXPECT_EQ(font->FindGlyph('B')->shift, 1 + ring.trimWidth);
    EXPECT_EQ(font->FindGlyph('B')->offset, -ring.trimLeft);
}

}  // namespace
