// Image decoding and PNG writing, checked against Pillow.
#include "graphics_fixture.h"
#include "support/temp_path.h"
#include "support/builtin_call.h"
#include "support/game_folder.h"
#include "support/child_process.h"
#include "assets/screen_save.h"
#include "graphics/image_decode.h"
#include "graphics/readback.h"
#include "assets/bitmap.h"
#include "assets/bitmap32.h"
#include "files/memory_stream.h"
#include <sys/resource.h>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace {

// Pillow's RGBA decode of a file, as bytes.
std::string PillowRGBA(const std::string& path)
{
    // The script writes raw bytes through sys.stdout.buffer, as text output would encode them.
    // Converting to RGBA gives four bytes a pixel whatever the file's own mode, so palette and RGB
    // files compare the same way. If Python fails, the string comes back short or empty, and the
    // caller's size check catches it.
    return RunPython("from PIL import Image\nimport sys\n"
                     "sys.stdout.buffer.write(Image.open('" + path + "').convert('RGBA').tobytes())\n");
}

// Decodes the file with both decoders and compares them pixel by pixel. The tolerance covers the
// colour channels only; alpha must match exactly. A failed ASSERT leaves just this helper, so the
// calling test still goes on to its next file.
void ExpectSameAsPillow(const std::string& path, int tolerance)
{
    std::vector<uint8_t> file = ReadFile(path);
    ASSERT_FALSE(file.empty()) << path;
    DecodedImage image;
    ASSERT_TRUE(Image_Decode(file.data(), file.size(), &image)) << path;
    std::string rgba = PillowRGBA(path);
    // Besides checking the dimensions, this keeps the loop from reading past the end of either
    // buffer.
    ASSERT_EQ(rgba.size(), size_t(image.width) * image.height * 4) << path;
    for (size_t i = 0; i < rgba.size() / 4; ++i) {
        const uint8_t* want = reinterpret_cast<const uint8_t*>(&rgba[i * 4]);
        const uint8_t* got = &image.bgra[i * 4];
        // The channel order differs: the decoder gives B, G, R, A and Pillow R, G, B, A, so index
        // 2 here is compared with index 0 there.
        ASSERT_NEAR(got[2], want[0], tolerance) << path << " pixel " << i;
        ASSERT_NEAR(got[1], want[1], tolerance) << path << " pixel " << i;
        ASSERT_NEAR(got[0], want[2], tolerance) << path << " pixel " << i;
        ASSERT_EQ(got[3], want[3]) << path << " pixel " << i;
    }
}

TEST(ImageDecode, png_jpeg_and_gif_decode_as_pillow_does)
{
    std::string dir = testing::TempDir();
    // One seeded 9 x 5 picture (45 pixels) is saved in each format, so every run sees the same
    // pixels. The three alpha values give transparent, partly transparent and opaque pixels.
    RunPython("from PIL import Image\nimport random\nrandom.seed(3)\n"
              "im = Image.new('RGBA', (9, 5))\n"
              "im.putdata([(random.randrange(256), random.randrange(256), random.randrange(256), "
              "random.choice([0, 77, 255])) for _ in range(45)])\n"
              "d = '" + dir + "'\n"
              "im.save(d + 'gfx_dec.png')\n"
              "im.convert('P').save(d + 'gfx_dec_palette.png')\n"
              "im.convert('RGB').save(d + 'gfx_dec.jpg', quality=95)\n"
              "im.convert('RGB').convert('P').save(d + 'gfx_dec.gif')\n"
              "im.convert('RGB').convert('P').save(d + 'gfx_dec_t.gif', transparency=0)\n"
              // Transparent index 2 is pink: its pixels keep that colour under alpha 0.
              "p = Image.new('P', (4, 2))\np.putpalette([0, 0, 0, 255, 255, 255, 250, 20, 140] + [9] * 759)\n"
              "p.putdata([2, 0, 1, 2, 0, 2, 1, 0])\np.save(d + 'gfx_dec_pink.gif', transparency=2)\n");
    // PNG and GIF store their pixels without loss, so no difference is allowed. The colour under
    // alpha 0 is compared too, which is what the pink file is for.
    ExpectSameAsPillow(dir + "gfx_dec.png", 0);
    ExpectSameAsPillow(dir + "gfx_dec_palette.png", 0);
    ExpectSameAsPillow(dir + "gfx_dec.gif", 0);
    ExpectSameAsPillow(dir + "gfx_dec_t.gif", 0);
    ExpectSameAsPillow(dir + "gfx_dec_pink.gif", 0);
    // Both go through libjpeg; the colour conversion may round differently by one.
    ExpectSameAsPillow(dir + "gfx_dec.jpg", 1);
}

TEST(ImageDecode, truncated_and_foreign_data_is_refused)
{
    std::string path = TestTempPath("gfx_trunc.png");
    RunPython("from PIL import Image\nImage.new('RGBA', (40, 40), (1, 2, 3, 4)).save('" + path + "')\n");
    std::vector<uint8_t> file = ReadFile(path);
    // The cuts below need a file long enough that 30 and size - 13 are different places and
    // neither wraps or passes the end.
    ASSERT_GT(file.size(), 60u);
    DecodedImage image;
    // The cuts fall at telling places in a PNG: no data, one byte short of the 8-byte signature,
    // inside the header chunk (which ends at byte 33), and one byte into the checksum before the
    // closing 12-byte IEND chunk. The last one has nearly all of its data, yet must still be
    // refused.
    for (size_t cut : {size_t(0), size_t(7), size_t(30), file.size() - 13}) {
        std::vector<uint8_t> part(file.begin(), file.begin() + long(cut));
        EXPECT_FALSE(Image_Decode(part.data(), part.size(), &image)) << cut;
    }
    const uint8_t text[] = "not an image at all";
    EXPECT_FALSE(Image_Decode(text, sizeof text, &image));
    int w = 0, h = 0;
    // The size is read from the header alone, without decoding the pixels.
    EXPECT_TRUE(PNG_GetSize(file.data(), file.size(), &w, &h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 40);
    // Twenty bytes hold the signature (8), the chunk's length and type (8) and the width (4), but
    // stop just before the height.
    EXPECT_FALSE(PNG_GetSize(file.data(), 20, &w, &h));
}

// One row of the manifest with its two files loaded: the encoded bytes, and the expected pixels as
// R, G, B, A. The tolerance is the largest difference allowed in a colour channel; alpha is
// compared exactly.
struct ImageFixture {
    std::string name;
    int width, height, tolerance;
    std::vector<uint8_t> file, rgba;
};

// The files tests/graphics/image_fixtures.py writes, with Pillow's decode of each.
const std::vector<ImageFixture>& ImageFixtures()
{
    // The static is filled on the first call, so the Python script runs once per process and the
    // tests share the result. The returned reference stays valid between tests.
    static std::vector<ImageFixture> fixtures = [] {
        std::vector<ImageFixture> out;
        std::string dir = TestTempPath("image_fixtures/");
        // The script is run as if from the command line: argv[1] is the output folder, and the run
        // name makes a __main__ guard in it pass.
        RunPython("import runpy, sys\nsys.argv = ['x', '" + dir + "']\nrunpy.run_path('" ENGINE_SOURCE_DIR
                  "/tests/graphics/image_fixtures.py', run_name='__main__')\n");
        std::ifstream manifest(dir + "manifest.txt");
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            ImageFixture f;
            // Fields are split at white space, so a fixture's name can't contain a space. The
            // expected pixels lie beside the file under the same name with .rgba added.
            fields >> f.name >> f.width >> f.height >> f.tolerance;
            f.file = ReadFile(dir + f.name);
            f.rgba = ReadFile(dir + f.name + ".rgba");
            out.push_back(std::move(f));
        }
        return out;
    }();
    return fixtures;
}

// The container is chosen by the file's name, not its contents, so a truncated BMP still takes the
// bitmap path.
bool IsBMP(const ImageFixture& f) { return f.name.ends_with(".bmp"); }

// A BMP goes through the bitmap container, everything else through the decoders. Pixels come
// back as B, G, R, A bytes.
bool DecodeFixture(const std::vector<uint8_t>& file, bool bmp, DecodedImage* out)
{
    if (!bmp) return Image_Decode(file.data(), file.size(), out);
    CStream stream(int64_t(file.size()));
    if (!file.empty()) stream.Write(file.data(), int64_t(file.size()));
    // Writing leaves the position at the end of the data; without going back to the start the
    // bitmap would have nothing to read.
    stream.SetPosition(0);
    TBitmap bitmap;
    if (!bitmap.LoadFromStream(&stream)) return false;
    CBitmap32 image(&bitmap, false, false, true);
    if (!image.IsValid()) return false;
    out->width = image.GetWidth();
    out->height = image.GetHeight();
    // The pixels are copied out because the bitmap image is a local that is gone when this
    // function returns. The output is written only after both the load and the validity check
    // succeed, so a refused BMP leaves it as it was.
    out->bgra.assign(reinterpret_cast<const uint8_t*>(image.GetBits()),
                     reinterpret_cast<const uint8_t*>(image.GetBits()) + image.GetByteSize());
    return true;
}

TEST(ImageDecode, every_fixture_decodes_as_pillow_does)
{
    const auto& fixtures = ImageFixtures();
    // If the generator failed, the list would be empty or short and the loop below would pass
    // without checking much; this makes that a failure.
    ASSERT_GE(fixtures.size(), 30u);
    for (const ImageFixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        DecodedImage image;
        ASSERT_TRUE(DecodeFixture(f.file, IsBMP(f), &image));
        ASSERT_EQ(image.width, f.width);
        ASSERT_EQ(image.height, f.height);
        ASSERT_EQ(f.rgba.size(), size_t(f.width) * f.height * 4);
        for (size_t i = 0; i < f.rgba.size() / 4; ++i) {
            const uint8_t* want = &f.rgba[i * 4];
            const uint8_t* got = &image.bgra[i * 4];
            // Alpha is compared before transparent pixels are skipped, so a pixel that is wrongly
            // transparent or wrongly opaque still fails.
            ASSERT_EQ(got[3], want[3]) << "pixel " << i;
            // A fully transparent pixel's colour is not part of the image.
            if (want[3] == 0) continue;
            ASSERT_NEAR(got[2], want[0], f.tolerance) << "pixel " << i;
            ASSERT_NEAR(got[1], want[1], f.tolerance) << "pixel " << i;
            ASSERT_NEAR(got[0], want[2], f.tolerance) << "pixel " << i;
        }
    }
}

// Each 16-bit sample is cut down to its top byte: 0x8000 gives 0x80 (128), 0x4000 gives 0x40 (64)
// and 0xFFFF gives 255. Only the first pixel is looked at.
TEST(ImageDecode, sixteen_bit_samples_keep_their_high_byte_without_gamma)
{
    for (const ImageFixture& f : ImageFixtures()) {
        if (f.name != "rgb16.png") continue;
        DecodedImage image;
        ASSERT_TRUE(Image_Decode(f.file.data(), f.file.size(), &image));
        // (0x8000, 0x4000, 0xFFFF): a gamma-converting decoder gives 186, 136, 255.
        EXPECT_EQ(image.bgra[2], 128);
        EXPECT_EQ(image.bgra[1], 64);
        EXPECT_EQ(image.bgra[0], 255);
        EXPECT_EQ(image.bgra[3], 255);
        return;
    }
    // Reached only when no fixture has the name, so a missing file can't pass as a success.
    FAIL() << "rgb16.png missing";
}

TEST(ImageDecode, every_truncated_fixture_is_refused)
{
    for (const ImageFixture& f : ImageFixtures()) {
        SCOPED_TRACE(f.name);
        // The cuts run from a single byte to all but the last one, so a decoder that fills in
        // missing rows, or overlooks a missing end, fails here. A fresh image is used for each
        // cut, so nothing carries over from the one before.
        for (size_t cut : {size_t(1), size_t(9), f.file.size() / 3, f.file.size() / 2, f.file.size() - 1}) {
            std::vector<uint8_t> part(f.file.begin(), f.file.begin() + long(cut));
            DecodedImage image;
            EXPECT_FALSE(DecodeFixture(part, IsBMP(f), &image)) << "cut at " << cut;
        }
    }
}

// Two different pictures are decoded one after the other, so a result kept from the first call
// would show up as wrong dimensions in the second.
TEST(ImageDecode, each_call_decodes_its_own_bytes)
{
    const auto& fixtures = ImageFixtures();
    const ImageFixture *a = nullptr, *b = nullptr;
    for (const ImageFixture& f : fixtures) {
        if (f.name == "grey8.png") a = &f;
        if (f.name == "rgba_interlaced.png") b = &f;
    }
    ASSERT_TRUE(a && b);
    DecodedImage first, second;
    ASSERT_TRUE(ReadPNG(a->file.data(), a->file.size(), &first));
    ASSERT_TRUE(ReadPNG(b->file.data(), b->file.size(), &second));
    EXPECT_EQ(second.width, b->width);
    EXPECT_EQ(second.height, b->height);
    DecodedImage failed;
    // Forty bytes hold the whole signature and header (33 bytes) but not the next chunk. The
    // dimensions could already be read from them, yet a failed decode must report -1 for both.
    EXPECT_FALSE(ReadPNG(b->file.data(), 40, &failed));
    EXPECT_EQ(failed.width, -1);
    EXPECT_EQ(failed.height, -1);
}

// Run-length BMP rows with moves, an odd 4-bit literal and runs past the row's end, worked out
// by hand (Pillow 9 misreads moves and odd 4-bit literals).
TEST(ImageDecode, run_length_bmp_moves_literals_and_clipping)
{
    // The colours as opaque ARGB words. The file stores them with a zero top byte, so the decoder
    // has to supply the alpha of 0xFF that the comparison expects.
    const uint32_t palette[4] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // Builds a BMP in memory: a 14-byte file header, a 40-byte info header, four palette entries
    // of 4 bytes, then the run-length data at offset 70. Header fields not set here stay zero,
    // among them the file size and the image size. The fields are copied as host words, which
    // suits a little-endian machine.
    auto file = [&](int w, int h, int bits, std::vector<uint8_t> rle) {
        std::vector<uint8_t> f(14 + 40 + 16);
        auto put32 = [&](size_t at, uint32_t v) { memcpy(&f[at], &v, 4); };
        f[0] = 'B';
        f[1] = 'M';
        put32(10, 14 + 40 + 16);
        put32(14, 40);
        put32(18, uint32_t(w));
        put32(22, uint32_t(h));
        f[26] = 1;
        f[28] = uint8_t(bits);
        // The compression field must agree with the depth: 1 is run-length coding for 8 bits, 2
        // for 4 bits.
        put32(30, bits == 8 ? 1 : 2);
        put32(46, 4);
        for (int i = 0; i < 4; ++i) put32(54 + 4 * size_t(i), palette[i] & 0xFFFFFF);
        f.resize(14 + 40 + 16 + rle.size());
        std::copy(rle.begin(), rle.end(), f.begin() + 14 + 40 + 16);
        return f;
    };
    // Rows are stored bottom first. In the first case {2, 1} puts two 1s at the bottom left, {0,
    // 2, 1, 1} moves to column 3 of the middle row, {1, 2} puts a 2 there, and {0, 0} goes to the
    // top row, where the literal 3, 2, 1 has one padding byte. Pixels passed over stay index 0. In
    // the second, nibbles 1, 2, 3 and the run 2, 1 fill the five columns, and the next run of
    // three is dropped.
    const struct {
        const char* behaviour;
        std::vector<uint8_t> bytes;
        int width, height;
        std::vector<int> indices;  // top row first; empty: refused
    } cases[] = {
        {"runs_a_move_up_and_a_padded_literal",
         file(4, 3, 8, {2, 1, 0, 2, 1, 1, 1, 2, 0, 0, 0, 3, 3, 2, 1, 0, 0, 1}), 4, 3,
         {3, 2, 1, 0, 0, 0, 0, 2, 1, 1, 0, 0}},
        {"odd_four_bit_literal_and_a_run_past_the_end",
         file(5, 1, 4, {0, 3, 0x12, 0x30, 2, 0x21, 3, 0x33, 0, 1}), 5, 1, {1, 2, 3, 2, 1}},
        {"no_end_of_image_mark", file(4, 3, 8, {2, 1, 0, 0}), 4, 3, {}},
        {"literal_past_the_data", file(4, 1, 8, {0, 4, 1, 1}), 4, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        DecodedImage image;
        bool ok = DecodeFixture(c.bytes, true, &image);
        // An empty index list stands for a file that must be refused, so success and failure are
        // checked by the same line.
        ASSERT_EQ(ok, !c.indices.empty());
        if (!ok) continue;
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        for (size_t i = 0; i < c.indices.size(); ++i) {
            uint32_t got;
            // Read as a little-endian word, the B, G, R, A bytes become ARGB, the form the palette
            // is written in.
            memcpy(&got, &image.bgra[i * 4], 4);
            EXPECT_EQ(got, palette[c.indices[i]]) << "pixel " << i;
        }
    }
}

// Headers that ask for a huge image over a few bytes of data, and an animation of many large
// frames: each is refused, or gives its first frame, without its size ever being allocated.
TEST(ImageDecode, small_files_take_no_gigabytes)
{
    std::string dir = testing::TempDir();
    // Each PNG claims 8192 x 8192 RGBA, 256 MB decoded, over 64 bytes of pixel data. In the JPEG
    // the height and width, 5 bytes past the start of the progressive frame marker, are
    // overwritten with 16500, and half the file is cut off. The GIF's only frame starts after the
    // 13-byte header and the colour table; it is repeated 299 times before a new trailer, giving
    // 300 frames of 1000 x 1000, about 1.2 GB if all were kept as 32-bit pixels.
    RunPython("import io, struct, zlib\nfrom PIL import Image\n"
              "d = '" + dir + "'\n"
              "def chunk(tag, body):\n"
              "    return struct.pack('>I', len(body)) + tag + body + struct.pack('>I', zlib.crc32(tag + body))\n"
              "def png(w, h, interlace):\n"
              "    header = struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, interlace)\n"
              "    return (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', header)\n"
              "            + chunk(b'IDAT', zlib.compress(bytes(64))) + chunk(b'IEND', b''))\n"
              "open(d + 'gfx_huge.png', 'wb').write(png(8192, 8192, 0))\n"
              "open(d + 'gfx_huge_interlaced.png', 'wb').write(png(8192, 8192, 1))\n"
              "b = io.BytesIO()\n"
              "Image.new('RGB', (16, 16), (9, 99, 199)).save(b, 'JPEG', progressive=True)\n"
              "j = bytearray(b.getvalue())\n"
              "at = j.find(b'\\xff\\xc2')\n"
              "j[at + 5:at + 9] = struct.pack('>HH', 16500, 16500)\n"
              "open(d + 'gfx_huge.jpg', 'wb').write(j[:len(j) // 2])\n"
              "im = Image.new('P', (1000, 1000), 0)\n"
              "im.putpalette([9, 99, 199] + [0] * 765)\n"
              "b = io.BytesIO()\n"
              "im.save(b, 'GIF')\n"
              "g = b.getvalue()\n"
              "at = 13 + (3 << ((g[10] & 7) + 1) if g[10] & 0x80 else 0)\n"
              "assert g[at] == 0x2C\n"
              "open(d + 'gfx_many_frames.gif', 'wb').write(g[:-1] + g[at:-1] * 299 + b';')\n");
    const struct {
        const char* file;
        bool decodes;
    } cases[] = {
        {"gfx_huge.png", false},
        {"gfx_huge_interlaced.png", false},
        {"gfx_huge.jpg", false},
        {"gfx_many_frames.gif", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> file = ReadFile(dir + c.file);
        ASSERT_FALSE(file.empty());
        DecodedImage image;
        rusage before{}, after{};
        // Linux reports ru_maxrss in kilobytes and as the highest use so far, so the difference is
        // how far this decode raised the process's peak. The limit of 64 << 10 is 64 MB; one 1000
        // x 1000 frame needs about 4 MB.
        getrusage(RUSAGE_SELF, &before);
        bool ok = Image_Decode(file.data(), file.size(), &image);
        getrusage(RUSAGE_SELF, &after);
        EXPECT_EQ(ok, c.decodes);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L << 10) << "kilobytes taken at the peak";
        if (!ok) continue;
        ASSERT_EQ(image.width, 1000);
        ASSERT_EQ(image.height, 1000);
        // Every pixel of the GIF is index 0, whose palette entry is red 9, green 99, blue 199, and
        // comes back in B, G, R order.
        EXPECT_EQ(image.bgra[0], 199);
        EXPECT_EQ(image.bgra[1], 99);
        EXPECT_EQ(image.bgra[2], 9);
        EXPECT_EQ(image.bgra[3], 255);
    }
}

TEST(PngWriter, written_file_reads_back_in_pillow_with_its_alpha)
{
    const int w = 5, h = 3;
    // The 15 pixels differ in every channel and none of the values wraps: alpha runs from 0 to 238
    // in steps of 17. Pixel 0 is red under alpha 0, so a writer that drops or premultiplies hidden
    // colour is caught.
    std::vector<uint8_t> bgra(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        bgra[i * 4 + 0] = uint8_t(i * 10);      // blue
        bgra[i * 4 + 1] = uint8_t(i * 3);       // green
        bgra[i * 4 + 2] = uint8_t(255 - i);     // red
        bgra[i * 4 + 3] = uint8_t(i * 17);      // alpha
    }
    std::vector<uint8_t> rgba = bgra;
    // The writer is given R, G, B, A, the order Pillow returns, so the same buffer serves as input
    // and as expected result.
    Pixels_SwapRedBlue(rgba.data(), w * h);
    std::string path = TestTempPath("gfx_written.png");
    ASSERT_TRUE(write_png_file(path.c_str(), rgba.data(), w, h));
    // If the mode or size is wrong, the Python assert stops the script before it prints, and the
    // size check below fails on the empty output.
    std::string back = RunPython("from PIL import Image\nimport sys\nim = Image.open('" + path +
                                 "')\nassert im.mode == 'RGBA' and im.size == (5, 3)\n"
                                 "sys.stdout.buffer.write(im.tobytes())\n");
    ASSERT_EQ(back.size(), rgba.size());
    EXPECT_EQ(memcmp(back.data(), rgba.data(), rgba.size()), 0);
    EXPECT_FALSE(write_png_file((testing::TempDir() + "no/such/folder/x.png").c_str(), rgba.data(), w, h));
}

// The screen saves in a game folder whose save area holds links that lead out of it.
struct ScreenSaves : NullGraphics {
    // The game folder must be entered before its root is used to build the outside path. The
    // victim file holds known text, so a later overwrite can be seen by reading it back.
    void SetUp() override
    {
        NullGraphics::SetUp();
        folder.Enter("gfx_saves");
        outside = folder.root + "/outside";
        mkdir(outside.c_str(), 0755);
        std::ofstream(outside + "/victim.png") << "victim";
    }
    void TearDown() override
    {
        folder.Leave();
        NullGraphics::TearDown();
    }
    static RValue S(const std::string& s)
    {
        RValue v = Value_Undefined();
        Value_SetString(v, s.c_str());
        return v;
    }
    // Uses lstat, which looks at the name itself: a symbolic link counts as existing even if its
    // target doesn't.
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    TempGameFolder folder;
    std::string outside;
    BuiltinCaller call;
};

// An empty name is reported, not fatal, and saves nothing.
TEST_F(ScreenSaves, an_empty_name_is_reported_and_saves_nothing)
{
    // The error list is shared by all callers, so messages from earlier tests are dropped before
    // the whole list is compared.
    BuiltinCaller::errors.clear();
    RValue r = call.Call("screen_save", {S("")});
    Value_Release(r);
    EXPECT_EQ(BuiltinCaller::errors, std::vector<std::string>{"Trying to save screen to empty image file name."});
}

TEST_F(ScreenSaves, a_save_never_follows_a_link_out_of_the_save_area)
{
    // One link leads to a folder and the other straight to a file, so both a path through a link
    // and a link as the final name are tried.
    ASSERT_EQ(symlink(outside.c_str(), (folder.save + "/escape").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/victim.png").c_str(), (folder.save + "/fileout.png").c_str()), 0);
    struct Case {
        const char* name;
        const char* file;
        std::vector<double> rect;   // screen_save_part's rectangle
        const char* written;        // where the file lands in the save area, or null
    } cases[] = {
        {"screen_save", "escape/shot.png", {}, nullptr},
        {"screen_save", "fileout.png", {}, nullptr},
        {"screen_save_part", "escape/part.png", {0, 0, 8, 8}, nullptr},
        {"screen_save", "inside.png", {}, "/inside.png"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args{S(c.file)};
        for (double v : c.rect) args.push_back(Value_Real(v));
        RValue r = call.Call(c.name, std::move(args));
        Value_Release(r);
        // The refused saves are judged after the loop by what lies outside. The ordinary save is
        // judged here, and shows that the others aren't refused merely because no save works.
        if (c.written) {
            EXPECT_TRUE(Exists(folder.save + c.written)) << c.file;
        }
    }
    EXPECT_FALSE(Exists(outside + "/shot.png"));
    EXPECT_FALSE(Exists(outside + "/part.png"));
    std::ifstream victim(outside + "/victim.png");
    std::string text((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text == "victim") << "the file the link names was written over";
}

// A name that ends in a separator names a folder: no picture is put in its place, neither over a
// save file of that name nor where a later save into that folder needs the folder to be.
TEST_F(ScreenSaves, a_name_that_names_a_folder_saves_no_picture)
{
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    struct Case {
        const char* name;
        const char* call;           // the built-in, or null for the writer they all share
        std::vector<double> rect;   // screen_save_part's rectangle
        const char* file;           // what the name would have become
        const char* before;         // a save file already there under that name, or null
    } cases[] = {
        {"slot/", "screen_save", {}, "/slot", "saved game"},
        {"shots\\", "screen_save_part", {0, 0, 8, 8}, "/shots", nullptr},
        {"pixels/", nullptr, {}, "/pixels", nullptr},
        {"kept\\", nullptr, {}, "/kept", "kept"},
    };
    auto read = [&](const char* file) {
        std::ifstream in(folder.save + file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const Case& c : cases) {
        // The temporary stream is closed at the end of the statement, so the old contents are on
        // disk before the save is tried.
        if (c.before) std::ofstream(folder.save + c.file) << c.before;
        // The shared writer is also called directly, so the refusal is shown to be its own and not
        // just that of the built-ins in front of it.
        if (!c.call) {
            EXPECT_FALSE(Pixels_SavePng(c.name, pixels.data(), 4, 4, false)) << c.name;
        } else {
            std::vector<RValue> args{S(c.name)};
            for (double v : c.rect) args.push_back(Value_Real(v));
            RValue r = call.Call(c.call, std::move(args));
            Value_Release(r);
        }
        if (c.before) {
            EXPECT_TRUE(read(c.file) == c.before) << c.name << ": the save file there was written over";
        } else {
            EXPECT_FALSE(Exists(folder.save + c.file)) << c.name;
        }
    }
    // The folder a name ending in a separator stood for still takes saves.
    RValue r = call.Call("screen_save", {S("shots/first.png")});
    Value_Release(r);
    EXPECT_TRUE(Exists(folder.save + "/shots/first.png"));
}

// A picture save that cannot be written whole (here a file-size limit below the new picture,
// as a full disk would) keeps the picture that was there, and leaves no partial file beside it,
// whether the write reports its failure or the process dies in it.
TEST_F(ScreenSaves, a_failed_picture_save_leaves_the_old_picture_byte_for_byte)
{
    // Makes repeatable noise with a linear congruential generator, taking the top byte because the
    // low bits repeat soon. Noise hardly compresses, so the PNG's size follows the picture's: 64 x
    // 64 pixels are 16384 bytes, well past the limit set below, while the 4 x 4 picture stays
    // small.
    auto pixels = [](int w, int h) {
        std::vector<uint8_t> bgra(size_t(w) * h * 4);
        uint32_t x = 12345;
        for (uint8_t& b : bgra) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
        return bgra;
    };
    std::vector<uint8_t> small = pixels(4, 4);
    ASSERT_TRUE(Pixels_SavePng("pic.png", small.data(), 4, 4, false));
    std::ifstream in(folder.save + "/pic.png", std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(old.size(), 0u);
    // Lists everything in the save folder but the two dot entries. A folder that can't be opened
    // gives an empty list, which fails the comparison with the one expected name.
    auto entries = [&] {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.save.c_str())) {
            while (dirent* e = readdir(dir))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
            closedir(dir);
        }
        return names;
    };
    // Passing the file-size limit raises SIGXFSZ. Ignored, it lets the write fail with "File too
    // large" and the save can report and tidy up; left at its default, it kills the process
    // mid-write, when no clean-up code can run.
    for (bool ignoreSignal : {true, false}) {
        ChildResult child = RunInChild([&] {
            if (ignoreSignal) signal(SIGXFSZ, SIG_IGN);
            // The limit is set in the child, so the test process can still write its own files. It
            // leaves 500 bytes above the old picture's size, too little for the new one.
            rlimit limit{rlim_t(old.size() + 500), rlim_t(old.size() + 500)};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::vector<uint8_t> big = pixels(64, 64);   // noise: about 16 KB of PNG
            printf("%d", Pixels_SavePng("pic.png", big.data(), 64, 64, false) ? 1 : 0);
        });
        if (ignoreSignal) {
            EXPECT_EQ(child.out, "Error! could not write '" + folder.save + "/pic.png': File too large\n0");
        } else {
            EXPECT_EQ(child.signal, SIGXFSZ);
        }
        std::ifstream now(folder.save + "/pic.png", std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(now)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(after == old) << "ignoring SIGXFSZ: " << ignoreSignal << ", " << after.size() << " bytes where "
                                  << old.size() << " were";
        // An exact match of the listing shows both that the picture is still there and that no
        // temporary file was left, even by the child that was killed.
        EXPECT_EQ(entries(), std::vector<std::string>{"pic.png"}) << "ignoring SIGXFSZ: " << ignoreSignal;
    }
}

}  // namespace
