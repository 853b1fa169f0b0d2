// Sprites and backgrounds made at run time from files in the bundle and the save area, from the
// screen and surfaces, drawn through OpenGL and read back against Pillow's decoding of the same
// files; and the saves, read back by Pillow.
#include <climits>
#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include "../graphics/graphics_fixture.h"
#include "support/game_folder.h"
#include "assets/background.h"
#include "assets/bitmap32.h"
#include "assets/sprite.h"
#include "files/file_access.h"
#include "graphics/draw.h"
#include "graphics/surface.h"
#include "platform/paths.h"
#include "support/builtin_call.h"
#include "support/rungame_process.h"
#include "world/global_variables.h"
#include "world/command_line.h"

namespace {

// The size of the test screen. Expected values further down hold it as plain numbers, such as the
// (128, 64) of the saved screen, and must change with it.
constexpr int kW = 128, kH = 64;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which callers notice by its size.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The code goes to the shell inside single quotes, so it must not contain one itself; the scripts
// below use double quotes. The result is what the script printed. Its exit status is not looked
// at, so a script that fails shows up as missing output.
std::string RunPython(const std::string& code)
{
    std::string command = "/usr/bin/python3 -c '" + code + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
}

// A game folder in a temporary tree (the working directory is its bundle), the art of
// runtime_art.py in it, and a GL device.
class RuntimeAssets : public GLDeviceTest<kW, kH> {
protected:
    TempGameFolder folder;
    // Filled from folder once it has been entered. Tests put input files in bundle and look for
    // the engine's output in save.
    std::string root, bundle, save;
    BuiltinCaller call;

    void SetUp() override
    {
        // The device comes first and goes last, so sprites and their textures are made and freed
        // while it exists.
        GLDeviceTest::SetUp();
        folder.Enter("runtime_assets");
        root = folder.root;
        bundle = folder.bundle;
        save = folder.save;
        // A fatal failure here keeps the test body from running, so no test is judged against
        // missing art.
        ASSERT_EQ(system(("/usr/bin/python3 '" ENGINE_SOURCE_DIR "/tests/sprites/runtime_art.py' '" + bundle + "'").c_str()), 0);
        // The view is as large as the screen, so one room unit is one pixel. Together with full
        // alpha this lets the tests predict each drawn pixel from the file.
        GR_SetView(0, 0, kW, kH, 0);
        Draw_SetAlpha(1.0f);
    }
    void TearDown() override
    {
        // Assets are freed before the device is torn down, since they may still hold textures on
        // it.
        Sprite_Free();
        Background_Free();
        folder.Leave();
        GLDeviceTest::TearDown();
    }

    double Real(const char* name, std::vector<RValue> args) { return call.Real(name, std::move(args)); }
    static RValue S(const std::string& s)
    {
        RValue v = Value_Undefined();
        Value_SetString(v, s.c_str());
        return v;
    }
    static RValue N(double d) { return Value_Real(d); }

    // Starts a frame on opaque black, the background that CountMismatches assumes. The ASSERT
    // leaves this helper but not the test that called it.
    void NewFrame()
    {
        End_Frame(false);
        ASSERT_TRUE(Start_Frame());
        GR_Clear(0xFF000000, 1.0f, 0, 7);
    }

    // Pillow's RGBA decoding of a file of the art.
    std::vector<uint8_t> Decoded(const std::string& name)
    {
        // The art script leaves raw bytes beside each image, four to a pixel. A 96 x 32 strip is
        // therefore 12288 bytes, and a missing file gives an empty vector.
        std::string bytes = ReadAll(bundle + "/" + name + ".rgba");
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // The screen after drawing frame f of the sprite at (x, y): each pixel of the frame's
    // rectangle of the strip (or transparent outside), blended over black. `alphaOf` gives the
    // expected alpha of a strip pixel.
    template <typename AlphaOf>
    int CountMismatches(const std::vector<uint8_t>& strip, int stripWidth, int left, int width, int height, int x0,
                        int y0, AlphaOf alphaOf, int tolerance, const std::string& what)
    {
        // Batched drawing has to reach the device before the read, or the sprite could be missing
        // from the picture.
        GraphicsFlush();
        std::vector<uint8_t> img = ReadScreen();
        int bad = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Outside the frame black is expected, so a sprite drawn too wide or in the wrong
                // place is counted too.
                int want[3] = {0, 0, 0};
                int sx = x - x0, sy = y - y0;
                if (sx >= 0 && sy >= 0 && sx < width && sy < height) {
                    // The frame is read out of the whole strip: for frame 2 of 3, left is 64, so
                    // screen column x0 + 5 is compared with strip column 69.
                    const uint8_t* s = &strip[(size_t(sy) * stripWidth + size_t(left + sx)) * 4];
                    int a = alphaOf(s);
                    // Blends over black with whole numbers, the 127 rounding to the nearest: 200
                    // at alpha 128 gives (25600 + 127) / 255 = 100.
                    for (int c = 0; c < 3; ++c) want[c] = (s[c] * a + 127) / 255;
                }
                // The screen is read back as blue, green, red, alpha while the expected colour is
                // red first, so p[2] is compared with want[0].
                const uint8_t* p = &img[(size_t(y) * kW + size_t(x)) * 4];
                bool ok = std::abs(p[2] - want[0]) <= tolerance && std::abs(p[1] - want[1]) <= tolerance &&
                          std::abs(p[0] - want[2]) <= tolerance;
                // Each bad pixel is counted but only the first three are reported, so a wholly
                // wrong picture does not flood the log.
                if (!ok && ++bad <= 3)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << int(p[2]) << "," << int(p[1]) << ","
                                  << int(p[0]) << " not " << want[0] << "," << want[1] << "," << want[2];
            }
        return bad;
    }
};

TEST_F(RuntimeAssets, sprite_add_splits_strips_into_frames_of_the_files_width)
{
    // The strips are 96 x 32. A frame is 96 / count wide, cut to a whole number, so five frames
    // are 19 wide and one column is left over. A count of 0 is taken as 1, and counts above 96 as
    // 96.
    struct Case {
        const char* file;
        int frames, wantFrames, wantWidth;
    } cases[] = {
        {"strip.png", 3, 3, 32}, {"strip.png", 0, 1, 96}, {"strip.png", 5, 5, 19},
        {"strip.jpg", 3, 3, 32}, {"strip.gif", 5, 5, 19},
        // More frames than the file has columns: one column each, not 2^31 frames of none.
        {"strip.png", 97, 96, 1}, {"strip.png", INT_MAX, 96, 1},
    };
    for (const Case& c : cases) {
        double s = Real("sprite_add", {S(c.file), N(c.frames), N(0), N(0), N(2), N(3)});
        ASSERT_GE(s, 0) << c.file;
        EXPECT_EQ(Real("sprite_get_number", {N(s)}), c.wantFrames) << c.file << " " << c.frames;
        EXPECT_EQ(Real("sprite_get_width", {N(s)}), c.wantWidth) << c.file << " " << c.frames;
        EXPECT_EQ(Real("sprite_get_height", {N(s)}), 32) << c.file;
        EXPECT_EQ(Real("sprite_get_xoffset", {N(s)}), 2);
        EXPECT_EQ(Real("sprite_get_yoffset", {N(s)}), 3);
        // The generated name ends in the sprite's index, so each pass expects a different one.
        EXPECT_EQ(call.Text("sprite_get_name", {N(s)}), "__newsprite" + std::to_string(int(s)));
    }
}

// A frame's page entry holds its size in 16 bits: a frame wider or taller than 32767 pixels
// would wrap to a negative size and never draw, so such a file does not load.
TEST_F(RuntimeAssets, frames_past_32767_pixels_do_not_load)
{
    // The images are one pixel thick, which reaches the limit with little memory. Their sizes go
    // into the file names that the table below uses.
    RunPython("from PIL import Image\n"
              "for w, h in ((32767, 1), (32768, 1), (1, 32768)):\n"
              "    Image.new(\"RGBA\", (w, h), (1, 2, 3, 255)).save(\"" + bundle + "/side%dx%d.png\" % (w, h))\n");
    // The limit holds for a frame, not for the file: the image 32768 wide is refused as one frame
    // but loads as two of 16384.
    struct Case {
        const char* file;
        int frames;
        double wantWidth;  // -1: not loaded
    } cases[] = {
        {"side32767x1.png", 1, 32767}, {"side32768x1.png", 1, -1}, {"side32768x1.png", 2, 16384},
        {"side1x32768.png", 1, -1},
    };
    for (const Case& c : cases) {
        double s = Real("sprite_add", {S(c.file), N(c.frames), N(0), N(0), N(0), N(0)});
        EXPECT_EQ(s < 0 ? -1 : Real("sprite_get_width", {N(s)}), c.wantWidth) << c.file << " " << c.frames;
    }
    double s = Real("sprite_add", {S("strip.png"), N(3), N(0), N(0), N(0), N(0)});
    // sprite_replace answers 0 when the file is refused, against 1 for success and -1 for a
    // missing sprite, both checked in a later test.
    EXPECT_EQ(Real("sprite_replace", {N(s), S("side32768x1.png"), N(1), N(0), N(0), N(0), N(0)}), 0);
    EXPECT_EQ(Real("sprite_get_width", {N(s)}), 32) << "a refused file leaves the sprite as it was";
    EXPECT_EQ(Real("sprite_get_number", {N(s)}), 3);
}

TEST_F(RuntimeAssets, frames_draw_as_pillows_crop_of_the_file)
{
    // The lossless files may differ by 1 from rounding in the blend. The JPEG may differ by 2,
    // because decoders can round its colours differently.
    struct Case {
        const char* file;
        int frames, frame;
        bool removeBackground;
        int tolerance;
    } cases[] = {
        {"strip.png", 3, 1, false, 1}, {"strip.png", 3, 2, true, 1}, {"strip.png", 5, 4, false, 1},
        {"strip.gif", 3, 0, true, 1},  {"strip.gif", 3, 1, false, 1}, {"strip.jpg", 3, 2, false, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> strip = Decoded(c.file);
        // Fatal, because the pointer below and the comparison index into these bytes unchecked.
        ASSERT_EQ(strip.size(), 96u * 32u * 4u);
        // The key colour is the strip's bottom left pixel: row 31, column 0, at byte 31 * 96 * 4 =
        // 11904. It comes from the whole strip, so frame 2 is keyed by a pixel that lies in frame
        // 0.
        const uint8_t* key = &strip[size_t(31) * 96 * 4];
        double s = Real("sprite_add", {S(c.file), N(c.frames), N(c.removeBackground), N(0), N(0), N(0)});
        ASSERT_GE(s, 0);
        NewFrame();
        RValue r = call.Call("draw_sprite", {N(s), N(c.frame), N(10), N(20)});
        Value_Release(r);
        // The same whole division as the engine's split: with five frames w is 19, so frame 4
        // starts at column 76.
        const int w = 96 / c.frames;
        // Without removal the file's own alpha counts. With it that alpha is ignored, and a pixel
        // equal to the key in all three colours is expected to vanish.
        auto alphaOf = [&](const uint8_t* p) {
            if (!c.removeBackground) return int(p[3]);
            // Removing the background makes the image opaque but for the key colour.
            return p[0] == key[0] && p[1] == key[1] && p[2] == key[2] ? 0 : 255;
        };
        EXPECT_EQ(CountMismatches(strip, 96, c.frame * w, w, 32, 10, 20, alphaOf, c.tolerance,
                                  std::string(c.file) + " frame " + std::to_string(c.frame)),
                  0);
    }
}

TEST_F(RuntimeAssets, the_save_area_comes_before_the_bundle_and_missing_or_refused_files_fail)
{
    // A copy of the GIF under the PNG's name in the save area wins over the bundle's PNG.
    ASSERT_EQ(system(("cp '" + bundle + "/green64.png' '" + save + "/strip.png'").c_str()), 0);
    // The copied image is 64 wide and the bundle's strip 96, so the width tells which of the two
    // was loaded.
    double s = Real("sprite_add", {S("strip.png"), N(1), N(0), N(0), N(0), N(0)});
    EXPECT_EQ(Real("sprite_get_width", {N(s)}), 64);
    // Counted after the successful add, so the loop has to leave the number unchanged. The names
    // cover a missing file, one that does not decode, and two paths that lead out of the game's
    // folders.
    const int before = Sprite_Count();
    for (const char* name : {"missing.png", "not_an_image.png", "../outside.png", "/etc/passwd"})
        EXPECT_EQ(Real("sprite_add", {S(name), N(1), N(0), N(0), N(0), N(0)}), -1) << name;
    EXPECT_EQ(Sprite_Count(), before) << "failed adds drop their slots";
    EXPECT_EQ(Real("background_add", {S("missing.png"), N(0), N(0)}), -1);
}

TEST_F(RuntimeAssets, replace_duplicate_assign_merge_and_delete)
{
    double a = Real("sprite_add", {S("strip.png"), N(3), N(0), N(0), N(0), N(0)});
    double b = Real("sprite_add", {S("green64.png"), N(1), N(0), N(0), N(0), N(0)});
    // The new file is split anew: 96 / 2 gives frames 48 wide, whatever the sprite had before.
    EXPECT_EQ(Real("sprite_replace", {N(a), S("strip.gif"), N(2), N(0), N(0), N(1), N(1)}), 1);
    EXPECT_EQ(Real("sprite_get_number", {N(a)}), 2);
    EXPECT_EQ(Real("sprite_get_width", {N(a)}), 48);
    EXPECT_EQ(Real("sprite_replace", {N(999), S("strip.gif"), N(2), N(0), N(0), N(1), N(1)}), -1);

    // Merging is allowed only into a sprite made by sprite_duplicate, so d is made first.
    double d = Real("sprite_duplicate", {N(a)});
    EXPECT_EQ(Real("sprite_get_number", {N(d)}), 2);
    RValue r = call.Call("sprite_merge", {N(d), N(b)});
    Value_Release(r);
    EXPECT_EQ(Real("sprite_get_number", {N(d)}), 3) << "the 64 x 64 frame is appended";
    // The bitmap returned belongs to the caller, hence the unique_ptr. Frame 2 is the one that
    // came from b.
    std::unique_ptr<CBitmap32> merged(Sprite_Get(int32_t(d))->GetFrameBitmap(2));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->GetWidth(), 48);
    EXPECT_EQ(merged->GetHeight(), 32);
    // Opaque with red 0x0A, green 0xC8 and blue 0x1E: the single green of the merged image,
    // unchanged by the scaling.
    EXPECT_EQ(merged->At(20, 20), 0xFF0AC81Eu) << "scaled to the sprite's size";

    r = call.Call("sprite_assign", {N(b), N(a)});
    Value_Release(r);
    EXPECT_EQ(Real("sprite_get_width", {N(b)}), 48);
    EXPECT_EQ(Real("sprite_delete", {N(a)}), 1);
    EXPECT_EQ(Real("sprite_exists", {N(a)}), 0);
    // The index stays empty after the delete, so deleting it again gives -1.
    EXPECT_EQ(Real("sprite_delete", {N(a)}), -1);
    EXPECT_EQ(Real("sprite_get_width", {N(b)}), 48) << "an assigned copy outlives its source";
    // A deleted sprite is no valid destination either: assigning to its index reports an error
    // instead of bringing it back.
    r = call.Call("sprite_assign", {N(a), N(b)});
    Value_Release(r);
    EXPECT_EQ(call.LastError(), "Cannot assign to or from non-existing sprite");
}

TEST_F(RuntimeAssets, saves_decode_in_pillow_with_their_sizes_and_rgba_order)
{
    double s = Real("sprite_add", {S("strip.png"), N(3), N(0), N(0), N(0), N(0)});
    // Frame 1 covers columns 32 to 63, which Pillow writes as the crop (32, 0, 64, 32), with the
    // right and bottom edges excluded.
    RValue r = call.Call("sprite_save", {N(s), N(1), S("frame1.png")});
    Value_Release(r);
    r = call.Call("sprite_save_strip", {N(s), S("dir/strip_out.png")});
    Value_Release(r);
    double bg = Real("background_add", {S("strip.gif"), N(0), N(0)});
    r = call.Call("background_save", {N(bg), S("bg.png")});
    Value_Release(r);
    // Pillow compares each save with its own crop of the source.
    std::string out = RunPython(
        "from PIL import Image\n"
        "src = Image.open(\"" + bundle + "/strip.png\").convert(\"RGBA\")\n"
        "gif = Image.open(\"" + bundle + "/strip.gif\").convert(\"RGBA\")\n"
        "def same(a, b): return a.size == b.size and a.convert(\"RGBA\").tobytes() == b.tobytes()\n"
        "print(same(Image.open(\"" + save + "/frame1.png\"), src.crop((32, 0, 64, 32))))\n"
        "print(same(Image.open(\"" + save + "/dir/strip_out.png\"), src))\n"
        "print(same(Image.open(\"" + save + "/bg.png\"), gif))\n");
    // The comparison covers the raw bytes, including the colour under clear pixels. A save that
    // was missing or unreadable would stop the script, so all three lines also show that each file
    // was written.
    EXPECT_EQ(out, "True\nTrue\nTrue\n");
}

TEST_F(RuntimeAssets, screen_and_surface_saves_keep_or_drop_alpha)
{
    double surf = Real("surface_create", {N(20), N(10)});
    ASSERT_GE(surf, 0);
    ASSERT_EQ(Real("surface_set_target", {N(surf)}), 1);
    GR_Clear(0x400000FF, 1.0f, 0, 7);  // alpha 0x40, red (an engine colour: red in the low byte)
    Real("surface_reset_target", {});
    // Done after the target is reset, so it fills the screen and leaves the surface red.
    GR_Clear(0xFFFF0000, 1.0f, 0, 7);  // opaque blue screen
    RValue r = call.Call("surface_save", {N(surf), S("surf.png")});
    Value_Release(r);
    // The 5 x 4 rectangle at (2, 3) lies wholly inside the surface, so its size is kept.
    r = call.Call("surface_save_part", {N(surf), S("surf_part.png"), N(2), N(3), N(5), N(4)});
    Value_Release(r);
    r = call.Call("screen_save", {S("screen.png")});
    Value_Release(r);
    // Spans columns -10 to 39. The part left of the screen is cut off, so the file is 40 wide, not
    // 50.
    r = call.Call("screen_save_part", {S("screen_part.png"), N(-10), N(0), N(50), N(8)});
    Value_Release(r);
    std::string out = RunPython(
        "from PIL import Image\n"
        "for n in (\"surf\", \"surf_part\", \"screen\", \"screen_part\"):\n"
        "    i = Image.open(\"" + save + "/\" + n + \".png\")\n"
        "    print(n, i.mode, i.size, i.getpixel((1, 1)))\n");
    // Alpha 0x40 is 64 and is kept in both surface saves, while the screen saves come out opaque.
    EXPECT_EQ(out,
              "surf RGBA (20, 10) (255, 0, 0, 64)\n"
              "surf_part RGBA (5, 4) (255, 0, 0, 64)\n"
              "screen RGBA (128, 64) (0, 0, 255, 255)\n"
              "screen_part RGBA (40, 8) (0, 0, 255, 255)\n");
}

// A rectangle that starts near the lowest position and has a negative size lies off the screen
// however the sum of the two would wrap: no file is written.
TEST_F(RuntimeAssets, screen_save_part_far_off_the_screen_writes_nothing)
{
    const double kMin = INT_MIN;
    // INT_MIN + -1 does not fit an int and could wrap to a large positive edge that seems to reach
    // the screen. The rows try this across, down and both ways.
    const double cases[][4] = {{kMin, 0, -1, 8}, {0, kMin, 8, -1}, {kMin, kMin, -1, -1}};
    for (const auto& c : cases) {
        RValue r = call.Call("screen_save_part", {S("far.png"), N(c[0]), N(c[1]), N(c[2]), N(c[3])});
        Value_Release(r);
        struct stat st;
        // stat fails when there is no such file, so a result other than 0 is the pass.
        EXPECT_NE(stat((save + "/far.png").c_str(), &st), 0) << c[0] << " " << c[1];
        // Removes the file if one was written after all, so one failing row does not make the next
        // fail too.
        unlink((save + "/far.png").c_str());
    }
}

TEST_F(RuntimeAssets, surface_copy_clips_negative_positions_and_getpixel_reads_back)
{
    // The source row: red in its first columns (a rectangle 0..4), green from there on.
    double src = Real("surface_create", {N(16), N(1)});
    double dst = Real("surface_create", {N(16), N(1)});
    ASSERT_EQ(Real("surface_set_target", {N(src)}), 1);
    GR_Clear(0xFF00FF00, 1.0f, 0, 7);
    Real("draw_set_colour", {N(0x0000FF)});
    Real("draw_rectangle", {N(0), N(0), N(4), N(0), N(0)});
    Real("surface_reset_target", {});
    ASSERT_EQ(Real("surface_set_target", {N(dst)}), 1);
    GR_Clear(0xFFFF0000, 1.0f, 0, 7);  // blue
    Real("surface_reset_target", {});
    // Destination column x takes source column x + 10, so columns 0 to 5 get the source's 10 to 15
    // and the rest are left alone.
    RValue r = call.Call("surface_copy", {N(dst), N(-10), N(0), N(src)});
    Value_Release(r);
    // The extended read puts alpha in the top byte over a colour with red in the low byte, so blue
    // is 0xFF0000. The plain surface_getpixel below gives the colour without the alpha.
    struct Case {
        int x;
        double pixelExt;
    } cases[] = {
        {0, 0xFF000000u + 0x00FF00},  // the source's 11th column lands at column 0
        {4, 0xFF000000u + 0x00FF00},
        {8, 0xFF000000u + 0xFF0000},  // past the copied width the blue stays
        {15, 0xFF000000u + 0xFF0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Real("surface_getpixel_ext", {N(dst), N(c.x), N(0)}), c.pixelExt) << c.x;
    EXPECT_EQ(Real("surface_getpixel", {N(dst), N(0), N(0)}), 0x00FF00);
    // Columns 14 and 15 take the source's columns 0 and 1, both red; the other fourteen fall past
    // the right edge.
    r = call.Call("surface_copy_part", {N(dst), N(14), N(0), N(src), N(0), N(0), N(16), N(1)});
    Value_Release(r);
    EXPECT_EQ(Real("surface_getpixel", {N(dst), N(15), N(0)}), 0x0000FF) << "the source's red, clipped at the edge";
    EXPECT_EQ(Real("surface_resize", {N(dst), N(32), N(2)}), 1);
    EXPECT_EQ(Real("surface_get_width", {N(dst)}), 32);
}

TEST_F(RuntimeAssets, sprites_and_backgrounds_from_surfaces_and_the_screen)
{
    double surf = Real("surface_create", {N(16), N(8)});
    ASSERT_EQ(Real("surface_set_target", {N(surf)}), 1);
    GR_Clear(0xFF00FF00, 1.0f, 0, 7);
    Real("surface_reset_target", {});
    double s = Real("sprite_create_from_surface", {N(surf), N(0), N(0), N(16), N(8), N(0), N(0), N(1), N(2)});
    EXPECT_EQ(Real("sprite_get_width", {N(s)}), 16);
    EXPECT_EQ(Real("sprite_get_height", {N(s)}), 8);
    EXPECT_EQ(Real("sprite_get_xoffset", {N(s)}), 1);
    // The sprite gains a frame from a 4 x 4 part of the surface, although its own frames are 16 x
    // 8.
    RValue r = call.Call("sprite_add_from_surface", {N(s), N(surf), N(0), N(0), N(4), N(4), N(0), N(0)});
    Value_Release(r);
    EXPECT_EQ(Real("sprite_get_number", {N(s)}), 2);
    double bg = Real("background_create_from_surface", {N(surf), N(0), N(0), N(16), N(8), N(0), N(0)});
    EXPECT_EQ(Real("background_get_width", {N(bg)}), 16);
    // A rectangle larger than the surface gives an image of the size asked for, clear past the
    // surface, with its origin where the script put it.
    double big = Real("sprite_create_from_surface", {N(surf), N(0), N(0), N(40), N(30), N(0), N(0), N(20), N(15)});
    EXPECT_EQ(Real("sprite_get_width", {N(big)}), 40);
    EXPECT_EQ(Real("sprite_get_height", {N(big)}), 30);
    double bigBg = Real("background_create_from_surface", {N(surf), N(0), N(0), N(40), N(30), N(0), N(0)});
    EXPECT_EQ(Real("background_get_width", {N(bigBg)}), 40);

    GR_Clear(0xFF0000FF, 1.0f, 0, 7);  // red
    // Taken before NewFrame, which clears the red from the screen.
    double fromScreen = Real("sprite_create_from_screen", {N(0), N(0), N(8), N(8), N(0), N(0), N(0), N(0)});
    NewFrame();
    // The origin (1, 2) is subtracted from the position (1, 2), so the frame's top left lands at
    // (0, 0) and covers (5, 5).
    r = call.Call("draw_sprite", {N(s), N(0), N(1), N(2)});
    Value_Release(r);
    r = call.Call("draw_sprite", {N(fromScreen), N(0), N(40), N(0)});
    Value_Release(r);
    r = call.Call("draw_sprite", {N(big), N(0), N(80), N(60)});   // top-left at (60, 45)
    Value_Release(r);
    GraphicsFlush();
    std::vector<uint8_t> img = ReadScreen();
    EXPECT_EQ(Pixel(img, 5, 5), 0xFF00FF00u) << "the surface's green";
    EXPECT_EQ(Pixel(img, 44, 4), 0xFFFF0000u) << "the screen's red";
    // A point that none of the three sprites covers, so it keeps the black of the new frame.
    EXPECT_EQ(Pixel(img, 30, 30), 0xFF000000u);
    EXPECT_EQ(Pixel(img, 60 + 15, 45 + 7), 0xFF00FF00u) << "the large sprite's surface part";
    // Column 30, row 10 of the large sprite is outside the 16 x 8 surface but inside the 40 x 30
    // image. Black here means that this part was drawn clear.
    EXPECT_EQ(Pixel(img, 60 + 30, 45 + 10), 0xFF000000u) << "the large sprite clear past the surface";
}

// A whole game under rungame: its Draw event clears a surface to red, makes a sprite of it,
// duplicates the sprite, saves the copy's frame and ends the game.
struct RuntimeGame : RunGameFolder {
    // The event's code keeps its values in self.x and self.y, which are built-in variables, so
    // those are registered before the folder's own setup.
    void SetUp() override
    {
        Variable_InitBuiltIns();
        RunGameFolder::SetUp();
    }
};

TEST_F(RuntimeGame, a_sprite_from_a_surface_is_duplicated_and_saved)
{
    // Arguments are pushed last first, so pushing 8 and then 16 calls surface_create(16, 8).
    // self.x keeps the surface and self.y the duplicated sprite. The new sprite stays on the stack
    // as the argument of sprite_duplicate, and popz drops results nobody uses. The quotes round
    // copy.png are escaped twice, once for C++ and once for the JSON string that holds the code.
    const std::string draw =
        "push.d 8\nconv.d.v\npush.d 16\nconv.d.v\ncall.i surface_create 2\npop.v.v self.x\n"
        "push.v self.x\ncall.i surface_set_target 1\npopz.v\n"
        "push.d 255\nconv.d.v\ncall.i draw_clear 1\npopz.v\n"
        "call.i surface_reset_target 0\npopz.v\n"
        "push.d 0\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\n"
        "push.d 8\nconv.d.v\npush.d 16\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\n"
        "push.v self.x\ncall.i sprite_create_from_surface 9\n"
        "call.i sprite_duplicate 1\npop.v.v self.y\n"
        "push.s \\\"copy.png\\\"\nconv.s.v\npush.d 0\nconv.d.v\npush.v self.y\ncall.i sprite_save 3\npopz.v\n"
        "call.i game_end 0\npopz.v\n";
    Write(R"({"header": {"name": "SpriteSave", "first_instance_id": 100010},
      "objects": [{"name": "maker", "events": [{"type": 8, "number": 0, "asm": ")" + draw + R"("}]}],
      "rooms": [{"name": "only", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]})");
    // Runs in a process of its own without a visible window. XDG_DATA_HOME places the save area
    // under the test's folder, and the timeout turns a game that does not end into a failing
    // status.
    RunOutcome r = RunGame_InFolder(dir, "-game fixture.win",
                                    "SDL_VIDEODRIVER=offscreen XDG_DATA_HOME='" + dir.string() + "' timeout 30");
    EXPECT_EQ(r.status, 0) << r.err;
    // The save lies one folder below dir; the pattern finds it without knowing that folder's name.
    std::string out = RunPython(
        "import glob\n"
        "from PIL import Image\n"
        "f = glob.glob(\"" + dir.string() + "/*/copy.png\")\n"
        "i = Image.open(f[0])\n"
        "print(i.size, set(i.convert(\"RGBA\").getdata()))\n");
    // The set of all pixels has one member, so the whole 16 x 8 frame is opaque red: the 255 given
    // to draw_clear has red in the low byte.
    EXPECT_EQ(out, "(16, 8) {(255, 0, 0, 255)}\n");
}

}  // namespace
