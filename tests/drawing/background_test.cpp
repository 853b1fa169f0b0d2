// Backgrounds: the BGND chunk as mkgame writes it and as corrupt files break it, the table's
// operations, and the draw_background_* built-ins read back from OpenGL and compared with
// Pillow's crop, transpose and NEAREST resize of the same page.
#include "drawing_fixture.h"
#include "support/temp_path.h"
#include <sstream>
#include <sys/resource.h>
#include "assets/background.h"
#include "assets/bitmap32.h"
#include "mkgame.h"
#include "support/console_recorder.h"
#include "support/python_oracle.h"
#include "world/game_data.h"
#include "world/game_load.h"
#include "world/instance.h"
#include "world/room.h"

namespace {

// A 16 x 8 page of opaque random pixels; entry 0 is its 12 x 6 part at (2, 1), entry 1 all of it,
// entry 2 the same part trimmed from an 18 x 10 image where it sat at (3, 2).
struct PageGame {
    // Path of the page image. The draw test opens this same file from Python, so the game and the
    // expected pictures start from identical pixels.
    std::string png;
    std::string json;
    // Writes the page to disk first and then names it in the JSON, so the PNG exists by the time a
    // test passes `json` to MkGame_Build. The fixed seed gives the same pixels on every run.
    PageGame()
    {
        png = TestTempPath("background_page.png");
        RunPython("from PIL import Image\nimport random\nrandom.seed(11)\n"
                  "im = Image.new('RGBA', (16, 8))\n"
                  "im.putdata([(random.randrange(256), random.randrange(256), random.randrange(256), 255)"
                  " for _ in range(128)])\nim.save('" + png + "')\n");
        // Tests address the backgrounds by slot: 0 is the untrimmed part, 1 is null, 2 has a
        // record but no page entry, 3 is the whole page and 4 is the trimmed part.
        json = R"({"texture_entries": [{"x": 2, "y": 1, "w": 12, "h": 6, "page": 0},
                                         {"x": 0, "y": 0, "w": 16, "h": 8, "page": 0},
                                         {"x": 2, "y": 1, "w": 12, "h": 6, "target_x": 3, "target_y": 2,
                                          "full_w": 18, "full_h": 10, "page": 0}],
                   "texture_pages": [{"png": ")" + png + R"("}],
                   "backgrounds": [{"name": "part", "transparent": 1, "page_entry": 0}, null,
                                   {"name": "blank", "smooth": 1, "preload": 1},
                                   {"name": "whole", "page_entry": 1}, {"name": "trimmed", "page_entry": 2}]})";
    }
};

// The BGND body's file offset, found through the chunk table.
uint32_t ChunkBody(const std::vector<uint8_t>& data, const char* tag)
{
    // The walk starts at 8, past the outer chunk's own tag and length, and steps over an 8-byte
    // header plus the body each time. The smallest body offset it can return is therefore 16,
    // which leaves 0 free to mean that the tag was not found.
    for (size_t at = 8; at + 8 <= data.size();) {
        uint32_t length;
        memcpy(&length, &data[at + 4], 4);
        if (memcmp(&data[at], tag, 4) == 0) return uint32_t(at + 8);
        at += 8 + length;
    }
    return 0;
}

// Reads 32 bits in the host's byte order, through memcpy because `at` may have any alignment.
// Neither this nor SetWord checks bounds, so the caller must keep `at + 4` within the data.
uint32_t Word(const std::vector<uint8_t>& data, uint32_t at)
{
    uint32_t v;
    memcpy(&v, &data[at], 4);
    return v;
}

void SetWord(std::vector<uint8_t>& data, uint32_t at, uint32_t v) { memcpy(&data[at], &v, 4); }

// Base for the tests that load a built game. Teardown empties the background table first, because
// backgrounds hold page entry pointers, then frees the game data, and runs the GL fixture's own
// teardown last.
class Backgrounds : public GLDraw {
protected:
    void TearDown() override
    {
        Background_Free();
        GameData_Free();
        GLDraw::TearDown();
    }
    // The chunks are read only if the header was accepted. The loader receives a writable pointer
    // into `data`, so a test that needs the bytes as built must copy them before calling this.
    bool LoadGame(std::vector<uint8_t>& data)
    {
        return GameData_ReadHeader(data.data(), data.size()) && GameData_LoadChunks(data.data(), data.size());
    }
};

TEST_F(Backgrounds, bgnd_round_trips_through_mkgame_with_empty_slots_and_a_zero_entry)
{
    PageGame game;
    std::vector<uint8_t> data;
    std::string error;
    ASSERT_TRUE(MkGame_Build(game.json, &data, &error)) << error;
    // Taken before the load so that the dump below reads the file exactly as MkGame_Build produced
    // it.
    std::vector<uint8_t> copy = data;
    ASSERT_TRUE(LoadGame(data)) << GameData_LastError();
    // The null entry still takes up a slot, so the later backgrounds keep the indices they have in
    // the JSON.
    ASSERT_EQ(Background_Count(), 5);
    EXPECT_FALSE(Background_Exists(1));
    // An empty slot within the table and an index past its end give the same placeholder name,
    // never a null pointer.
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    EXPECT_STREQ(Background_GetName(9), "<undefined>");
    EXPECT_EQ(Background_Get(-1), nullptr);
    EXPECT_EQ(Background_Find("whole"), 3);
    EXPECT_EQ(Background_Find("nothing"), -1);
    const CBackground* part = Background_Get(0);
    ASSERT_NE(part, nullptr);
    // The size comes from the page entry, 12 x 6, not from the 16 x 8 page that holds it.
    EXPECT_EQ(part->GetWidth(), 12);
    EXPECT_EQ(part->GetHeight(), 6);
    EXPECT_TRUE(part->GetTransparent());
    EXPECT_FALSE(part->GetSmooth());
    // A background drawn from a page reports the page entry's handle as its texture. One with its
    // own bitmap reports `textureSlot` instead, as the duplicate test checks.
    EXPECT_EQ(part->GetTexture(), TPageEntry_Handle(part->pageEntry));
    // An entry offset of 0: no image, no page entry, no texture.
    const CBackground* blank = Background_Get(2);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->GetWidth(), 0);
    EXPECT_EQ(blank->GetHeight(), 0);
    EXPECT_EQ(blank->pageEntry, nullptr);
    EXPECT_EQ(blank->GetTexture(), -1);
    EXPECT_TRUE(blank->GetSmooth());
    EXPECT_TRUE(blank->GetPreload());

    std::string dump;
    EXPECT_EQ(MkGame_Dump(copy, &dump), 0);
    EXPECT_NE(dump.find("background 0 \"part\": 12x6 transparent 1 smooth 0 preload 0 page entry yes"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("background 1: none"), std::string::npos);
    EXPECT_NE(dump.find("background 2 \"blank\": 0x0 transparent 0 smooth 1 preload 1 page entry none"),
              std::string::npos);
}

// Each case breaks one word of a good file. The error must name BGND, which shows that the load
// stopped at the background data and not at some other chunk.
TEST_F(Backgrounds, corrupt_bgnd_records_fail_the_load_naming_the_chunk)
{
    PageGame game;
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(MkGame_Build(game.json, &good, &error)) << error;
    const uint32_t body = ChunkBody(good, "BGND");
    ASSERT_NE(body, 0u);
    // The body opens with the slot count and the record offsets follow, so `body + 4` holds the
    // file offset of record 0. TPAG is laid out the same way, which is how a case below finds its
    // first entry.
    const uint32_t record0 = Word(good, body + 4);
    const uint32_t tpag = ChunkBody(good, "TPAG");
    // In a record the name offset is at +0 and the page entry offset at +16, so a record spans at
    // least 20 bytes and cannot fit 8 bytes before the end. Adding 16 or more to the entry offset
    // 0xFFFFFFF0 wraps round in 32 bits, so that case also catches a bounds check done by a plain
    // 32-bit sum.
    const struct {
        const char* fault;
        std::function<void(std::vector<uint8_t>&)> patch;
    } cases[] = {
        {"absurd_count", [&](auto& d) { SetWord(d, body, 0x7FFFFFFF); }},
        {"record_past_the_end", [&](auto& d) { SetWord(d, body + 4, uint32_t(d.size()) - 8); }},
        {"name_past_the_end", [&](auto& d) { SetWord(d, record0, uint32_t(d.size()) + 100); }},
        {"no_name", [&](auto& d) { SetWord(d, record0, 0); }},
        {"entry_is_the_record_itself", [&](auto& d) { SetWord(d, record0 + 16, record0); }},
        {"entry_inside_a_tpag_entry", [&](auto& d) { SetWord(d, record0 + 16, Word(d, tpag + 4) + 2); }},
        {"entry_past_the_end", [&](auto& d) { SetWord(d, record0 + 16, 0xFFFFFFF0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // A fresh copy for each case, so that one patch cannot hide or cause the failure of the
        // next.
        std::vector<uint8_t> data = good;
        c.patch(data);
        EXPECT_FALSE(LoadGame(data));
        EXPECT_NE(GameData_LastError().find("Chunk BGND"), std::string::npos) << GameData_LastError();
    }
}

TEST_F(Backgrounds, duplicates_own_their_pixels_and_the_table_keeps_deleted_slots)
{
    PageGame game;
    std::vector<uint8_t> data;
    std::string error;
    ASSERT_TRUE(MkGame_Build(game.json, &data, &error)) << error;
    ASSERT_TRUE(LoadGame(data)) << GameData_LastError();
    // The table has five slots, 0 to 4, so the duplicate is appended as 5, and the generated name
    // ends in that index.
    int copy = Background_Duplicate(0);
    EXPECT_EQ(copy, 5);
    EXPECT_STREQ(Background_GetName(copy), "__newbackground5");
    const CBackground* b = Background_Get(copy);
    ASSERT_NE(b, nullptr);
    // The source draws from a page entry, but its duplicate has none: the pixels were copied into
    // a bitmap with a texture slot of its own.
    EXPECT_EQ(b->pageEntry, nullptr);
    ASSERT_NE(b->bitmap, nullptr);
    EXPECT_EQ(b->bitmap->GetWidth(), 12);
    EXPECT_GE(b->textureSlot, 0);
    EXPECT_EQ(b->GetTexture(), b->textureSlot);
    // An empty slot and an index past the end are both refused with -1.
    EXPECT_EQ(Background_Duplicate(1), -1);
    EXPECT_EQ(Background_Duplicate(99), -1);

    EXPECT_TRUE(Background_Delete(0));
    EXPECT_FALSE(Background_Delete(0));
    // Five loaded slots plus one duplicate make 6. The two refused duplicates added nothing, and
    // the deletion emptied slot 0 without moving the others.
    EXPECT_EQ(Background_Count(), 6);
    // The source is gone by now, so this passes only if the copy does not depend on it.
    EXPECT_TRUE(Background_Get(copy)->bitmap->IsValid());

    // Assign into an empty slot; from an empty slot refused.
    EXPECT_TRUE(Background_Assign(1, copy));
    ASSERT_NE(Background_Get(1), nullptr);
    // Assigning copies the pixels into a second bitmap. Two slots sharing one bitmap would both be
    // affected when either was changed or deleted.
    EXPECT_NE(Background_Get(1)->bitmap, b->bitmap);
    EXPECT_EQ(Background_Get(1)->GetWidth(), 12);
    // Slot 0 was deleted above, so there is nothing to copy from. Index 17 lies beyond the table,
    // and assigning to it does not grow the table.
    EXPECT_FALSE(Background_Assign(2, 0));
    EXPECT_FALSE(Background_Assign(17, copy));

    // Alpha from another background needs both to own bitmaps.
    Background_Get(1)->SetAlphaFrom(*Background_Get(3));
    // Background 3 still draws from its page, so the call changed nothing and the alpha, the top
    // byte of each pixel, is still full.
    EXPECT_EQ(Background_Get(1)->bitmap->GetBits()[0] >> 24, 0xFFu);
    int grey = Background_AddEmpty();
    // The grey image has the same 12 x 6 size as the target, and its level 0x80 becomes the
    // target's alpha.
    Background_Get(grey)->CreateColour(12, 6, 0x808080, false);
    Background_Get(1)->SetAlphaFrom(*Background_Get(grey));
    EXPECT_EQ(Background_Get(1)->bitmap->GetBits()[0] >> 24, 0x80u);
}

// A page entry's full size is the game data's word: a duplicate of one no image can hold keeps
// drawing from the page rather than taking gigabytes for its canvas.
TEST_F(Backgrounds, a_duplicate_of_an_absurd_full_size_takes_no_canvas)
{
    PageGame game;
    std::vector<uint8_t> data;
    std::string error;
    ASSERT_TRUE(MkGame_Build(game.json, &data, &error)) << error;
    ASSERT_TRUE(LoadGame(data)) << GameData_LastError();
    CBackground* source = Background_Get(0);
    ASSERT_TRUE(source && source->pageEntry);
    // A canvas of 32767 x 32767 pixels at 4 bytes each would take 4,294,705,156 bytes, just under
    // 4 GiB. The entry is changed in memory after loading, so the file itself stays valid.
    source->pageEntry->fullWidth = 32767;
    source->pageEntry->fullHeight = 32767;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const int copy = Background_Duplicate(0);
    getrusage(RUSAGE_SELF, &after);
    // The duplicate must still be made. Only its bitmap is left out.
    ASSERT_NE(Background_Get(copy), nullptr);
    EXPECT_EQ(Background_Get(copy)->bitmap, nullptr);
    // `ru_maxrss` is a peak that does not fall when memory is released, so a canvas that was
    // filled and then freed would still show up. The limit of 256 << 10 kilobytes is 256 MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L << 10) << "kilobytes taken at the peak";
}

// Each draw on a cleared screen, read back and compared with Pillow's picture of it.
struct DrawCase {
    const char* behaviour;
    const char* builtin;
    std::vector<double> args;  // after the background index
    const char* pillow;        // an expression of `im` (the background's image) placed at (x, y)
    // `x` and `y` are Python source pasted into the script, so they can depend on the image. A
    // picture turned 90 degrees about (10, 40) extends upwards from there, so its top is at `40 -
    // im.width`: 28 for the 12-wide part and 22 for the 18-wide trimmed image.
    const char* x;
    const char* y;
};

// Four backgrounds share two sets of expected pictures, because a background drawn from the page
// and its duplicate drawn from a bitmap must look exactly alike.
TEST_F(Backgrounds, draw_builtins_match_pillow_on_game_data_and_run_time_images)
{
    PageGame game;
    std::vector<uint8_t> data;
    std::string error;
    ASSERT_TRUE(MkGame_Build(game.json, &data, &error)) << error;
    ASSERT_TRUE(LoadGame(data)) << GameData_LastError();
    // Duplicates own bitmaps of the same pixels, the trimmed one with its transparent border.
    const int runtime = Background_Duplicate(0), trimmedCopy = Background_Duplicate(4);
    // 18 is the full width before trimming, which shows that the copy includes the transparent
    // border and not only the 12 stored columns.
    ASSERT_EQ(Background_Get(trimmedCopy)->bitmap->GetWidth(), 18);
    CRoom room;
    // The room matches the screen, so the tiled draw has to cover each pixel that is read back.
    room.width = room.height = kScreen;
    CRoom* before = CurrentRoom;
    CurrentRoom = &room;
    // With interpolation on, enlarged draws would blend neighbouring texels and could not equal
    // Pillow's NEAREST results.
    GR_SetTextureInterpolation(false);

    const double white = 0xFFFFFF;
    // Pillow's crop takes right and bottom edges where the built-ins take a width and height, so
    // the part at (3, 1) of size 5 x 4 becomes `crop((3, 1, 8, 5))`.
    const DrawCase cases[] = {
        {"plain", "draw_background", {5, 7}, "im", "5", "7"},
        {"scaled_twice_nearest", "draw_background_ext", {3, 4, 2, 2, 0, white, 1},
         "im.resize((im.width * 2, im.height * 2), Image.NEAREST)", "3", "4"},
        {"turned_90_degrees", "draw_background_ext", {10, 40, 1, 1, 90, white, 1}, "im.transpose(Image.ROTATE_90)", "10",
         "40 - im.width"},
        {"stretched", "draw_background_stretched", {1, 2, 36, 18}, "im.resize((36, 18), Image.NEAREST)", "1", "2"},
        {"stretched_ext", "draw_background_stretched_ext", {0, 0, 24, 24, white, 1}, "im.resize((24, 24), Image.NEAREST)",
         "0", "0"},
        {"part", "draw_background_part", {3, 1, 5, 4, 20, 30}, "im.crop((3, 1, 8, 5))", "20", "30"},
        {"part_ext_scaled", "draw_background_part_ext", {2, 2, 6, 3, 8, 9, 3, 2, white, 1},
         "im.crop((2, 2, 8, 5)).resize((18, 6), Image.NEAREST)", "8", "9"},
        {"general", "draw_background_general", {1, 0, 7, 5, 30, 3, 1, 1, 0, white, white, white, white, 1},
         "im.crop((1, 0, 8, 5))", "30", "3"},
        {"tiled_over_the_room", "draw_background_tiled", {5, 2}, "tiled", "5", "2"},
    };
    std::ostringstream script;
    // `part` and `trim` rebuild entries 0 and 2 from the page. `show` pastes each picture through
    // its own alpha, so the transparent border leaves the black screen visible. Tiling starts one
    // tile before the origin's remainder: for y = 2 and a height of 6 the first row is at -4,
    // which also fills the strip above the origin.
    script << "from PIL import Image\nimport sys\n"
              "page = Image.open('" << game.png << "').convert('RGB')\n"
              "part = page.crop((2, 1, 14, 7)).convert('RGBA')\n"
              "trim = Image.new('RGBA', (18, 10), (0, 0, 0, 0))\ntrim.paste(part, (3, 2))\n"
              "def show(pic, x, y):\n"
              "    screen = Image.new('RGBA', (" << kScreen << ", " << kScreen << "), (0, 0, 0, 255))\n"
              "    if pic == 'tiled':\n"
              "        for ty in range(y % im.height - im.height, " << kScreen << ", im.height):\n"
              "            for tx in range(x % im.width - im.width, " << kScreen << ", im.width):\n"
              "                screen.alpha_composite(im, (tx, ty)) if tx >= 0 and ty >= 0 else screen.paste(im, (tx, ty), im)\n"
              "    else: screen.paste(pic, (x, y), pic)\n"
              "    print(screen.convert('RGB').tobytes().hex())\n"
              "for im in (part, trim):\n";
    // "tiled" is written as a quoted Python string, which `show` recognises. The other entries are
    // written as expressions that yield an image.
    for (const DrawCase& c : cases)
        script << "    show(" << (std::string(c.pillow) == "tiled" ? "'tiled'" : c.pillow) << ", " << c.x << ", " << c.y
               << ")\n";
    std::vector<std::string> lines = Python_Run(script.str());
    // One line for each case with `part`, then one for each case with `trim`: 18 lines for nine
    // cases.
    ASSERT_EQ(lines.size(), 2 * std::size(cases));

    for (int background : {0, runtime, 4, trimmedCopy}) {
        const bool trimmed = background == 4 || background == trimmedCopy;
        for (size_t k = 0; k < std::size(cases); ++k) {
            const DrawCase& c = cases[k];
            SCOPED_TRACE(std::string(c.behaviour) + (trimmed ? " trimmed" : "") +
                         (background == 0 || background == 4 ? " from the page" : " from its own bitmap"));
            // Cleared before each case, or what an earlier draw left would count as a mismatch.
            GR_Clear(0xFF000000, 1.0f, 0, 7);
            std::vector<double> args = {double(background)};
            args.insert(args.end(), c.args.begin(), c.args.end());
            Call(c.builtin, args);
            EXPECT_TRUE(errors.empty());
            std::vector<uint32_t> img = Screen();
            std::string want = Hex_Decode(lines[k + (trimmed ? std::size(cases) : 0)]);
            int misses = 0;
            for (int y = 0; y < kScreen; ++y)
                for (int x = 0; x < kScreen; ++x) {
                    const uint8_t* p = reinterpret_cast<const uint8_t*>(want.data()) + (y * kScreen + x) * 3;
                    // Pillow gives three bytes a pixel in the order red, green, blue. They are
                    // packed with red at bit 16 and full alpha, the layout in which the screen is
                    // read back.
                    uint32_t expected = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                    if (At(img, x, y) != expected && ++misses <= 3)
                        ADD_FAILURE() << x << "," << y << ": " << std::hex << At(img, x, y) << " not " << expected;
                }
            EXPECT_EQ(misses, 0);
        }
    }
    CurrentRoom = before;
}

// No game is loaded here, so the table is empty and index 3 does not exist. Each call must raise
// exactly one error.
TEST_F(Backgrounds, missing_backgrounds_report_and_draw_nothing)
{
    for (const char* name : {"draw_background", "draw_background_tiled"}) {
        errors.clear();
        Call(name, {3, 0, 0});
        ASSERT_EQ(errors.size(), 1u) << name;
        EXPECT_EQ(errors[0], "Trying to draw non-existing background.");
    }
    int b = Background_AddEmpty();
    // Colours passed in hold red in the low byte, so 0x0000FF is red and reads back from the
    // screen as 0xFFFF0000.
    Background_Get(b)->CreateColour(4, 4, 0x0000FF, false);
    errors.clear();
    // Nothing for a zero width; the red square at the given size otherwise.
    EXPECT_FALSE(Background_Get(b)->DrawStretched(0, 0, 0, 10, 0xFFFFFF, 1));
    Call("draw_background_stretched", {double(b), 2, 2, 6, 3});
    auto img = Screen();
    // A 6 x 3 rectangle at (2, 2) covers x from 2 to 7 and y from 2 to 4. The first two checks are
    // its opposite corners, and the next two lie one pixel beyond the right and bottom edges.
    EXPECT_EQ(At(img, 2, 2), 0xFFFF0000u);
    EXPECT_EQ(At(img, 7, 4), 0xFFFF0000u);
    EXPECT_EQ(At(img, 8, 4), 0xFF000000u);
    EXPECT_EQ(At(img, 7, 5), 0xFF000000u);
    EXPECT_TRUE(errors.empty());
}

// These tests inspect decoded bitmaps and draw nothing to read back. The fixture also provides the
// `device` whose size limits one of them lowers.
class BackgroundImages : public NullDraw {};

// Image bytes as a file or a download hands them over: decoded by their first bytes, keyed
// when transparent, replaced by opaque red when larger than the device allows.
TEST_F(BackgroundImages, image_bytes_decode_into_the_background_or_fail_by_name)
{
    // One Python run returns both images, separated by "|||". The PNG is 5 x 3 with blue pixels at
    // its bottom-left and top-right corners, and the GIF is 100 x 10.
    std::string rgba = RunPython("from PIL import Image\nimport io, sys\n"
                                 "im = Image.new('RGB', (5, 3), (9, 8, 7))\nim.putpixel((0, 2), (0, 0, 255))\n"
                                 "im.putpixel((4, 0), (0, 0, 255))\nb = io.BytesIO(); im.save(b, 'PNG')\n"
                                 "big = io.BytesIO(); Image.new('RGB', (100, 10)).save(big, 'GIF')\n"
                                 "sys.stdout.buffer.write(b.getvalue() + b'|||' + big.getvalue())\n");
    size_t cut = rgba.find("|||");
    ASSERT_NE(cut, std::string::npos);
    std::vector<uint8_t> png(rgba.begin(), rgba.begin() + long(cut)), gif(rgba.begin() + long(cut) + 3, rgba.end());
    int index = Background_AddEmpty();
    CBackground* b = Background_Get(index);
    ConsoleRecording trace(&g_TraceConsole);
    ASSERT_TRUE(b->LoadFromMemory("keyed.png", png.data(), png.size(), true, false, false, false));
    EXPECT_EQ(b->GetWidth(), 5);
    EXPECT_EQ(b->GetHeight(), 3);
    ASSERT_NE(b->bitmap, nullptr);
    EXPECT_GE(b->textureSlot, 0);
    // The bottom-left blue is the key: both blue pixels go, the rest stays opaque.
    EXPECT_EQ(b->bitmap->At(0, 2) >> 24, 0u);
    EXPECT_EQ(b->bitmap->At(4, 0) >> 24, 0u);
    EXPECT_EQ(b->bitmap->At(2, 1), 0xFF090807u);

    // Lowered only after the PNG has loaded. The GIF exceeds the limit in width alone, and the
    // load still succeeds: its width is cut to 64, its height stays 10 and the picture is
    // replaced.
    device->caps.maxTextureWidth = device->caps.maxTextureHeight = 64;
    ASSERT_TRUE(b->LoadFromMemory("big.gif", gif.data(), gif.size(), false, false, false, false));
    EXPECT_NE(trace.Text().find("Error creating background: image width or height exceeds maximum texture size of 64\n"),
              std::string::npos);
    EXPECT_EQ(b->GetWidth(), 64);
    EXPECT_EQ(b->GetHeight(), 10);
    for (int i = 0; i < 64 * 10; ++i) ASSERT_EQ(b->bitmap->GetBits()[i], 0xFFFF0000u) << i;

    // The bytes begin with a genuine GIF signature, so the data is recognised as a GIF and fails
    // in decoding. The failed load must report the name it was given.
    const uint8_t junk[] = "GIF89a but not really";
    EXPECT_FALSE(b->LoadFromMemory("junk.gif", junk, sizeof junk, false, false, false, false));
    EXPECT_NE(trace.Text().find("Failed to decode background data in junk.gif\n"), std::string::npos);
    // This fixture adds no teardown of its own, unlike Backgrounds, so the test empties the table
    // itself.
    Background_Free();
}

// A GIF's transparent index keeps its table colour, so a background keyed from a transparent
// corner removes that colour and leaves the image's black pixels opaque.
TEST_F(BackgroundImages, a_transparent_gif_corner_keys_its_own_colour)
{
    // Index 0 is black, 1 is (250, 20, 140) and 2 is white, and 759 filler bytes complete the
    // 768-byte palette. The rows are 0, 2, 1 and 1, 0, 2, so the bottom-left pixel has the
    // transparent index 1.
    std::string bytes = RunPython("from PIL import Image\nimport io, sys\n"
                                  "im = Image.new('P', (3, 2))\n"
                                  "im.putpalette([0, 0, 0, 250, 20, 140, 255, 255, 255] + [9] * 759)\n"
                                  "im.putdata([0, 2, 1, 1, 0, 2])\nb = io.BytesIO(); im.save(b, 'GIF', transparency=1)\n"
                                  "sys.stdout.buffer.write(b.getvalue())\n");
    std::vector<uint8_t> gif(bytes.begin(), bytes.end());
    CBackground* b = Background_Get(Background_AddEmpty());
    ASSERT_TRUE(b->LoadFromMemory("keyed.gif", gif.data(), gif.size(), true, false, false, false));
    ASSERT_NE(b->bitmap, nullptr);
    // Only the two pixels of index 1, at (2, 0) and (0, 1), lose their alpha. A decoder that
    // turned the transparent index into black would make black the key and clear (0, 0) and (1, 1)
    // as well.
    const struct {
        int x, y;
        uint32_t alpha;
    } pixels[] = {{0, 0, 255}, {1, 0, 255}, {2, 0, 0}, {0, 1, 0}, {1, 1, 255}, {2, 1, 255}};
    for (auto p : pixels) EXPECT_EQ(b->bitmap->At(p.x, p.y) >> 24, p.alpha) << p.x << "," << p.y;
    EXPECT_EQ(b->bitmap->At(0, 0), 0xFF000000u);
    EXPECT_EQ(b->bitmap->At(1, 0), 0xFFFFFFFFu);
    Background_Free();
}

}  // namespace
