// 3-D shapes and models drawn on the OpenGL back-end and read back.
#include "models_fixture.h"
#include "support/python_oracle.h"
#include <cstdlib>
#include <sstream>

namespace {

using ModelPixels = GLDraw;

// An 8 x 8 texture of seeded random colours as a PNG file, and its pixels as 0xRRGGBB.
std::vector<uint32_t> MakeTexture(const std::string& png)
{
    std::vector<std::string> out = Python_Run(
        "from PIL import Image\nimport random\nrandom.seed(36)\nim = Image.new('RGB', (8, 8))\n"
        "im.putdata([(random.randrange(256), random.randrange(256), random.randrange(256)) for _ in range(64)])\n"
        "im.save('" + png + "')\n"
        // Pillow's tiling: two by two, each texel two pixels wide.
        "big = Image.new('RGB', (16, 16))\n"
        "for ty in range(2):\n    for tx in range(2): big.paste(im, (tx * 8, ty * 8))\n"
        "big = big.resize((32, 32), Image.NEAREST)\n"
        "print(' '.join(str(r << 16 | g << 8 | b) for r, g, b in big.getdata()))\n");
    std::vector<uint32_t> pixels;
    if (out.empty()) return pixels;
    std::istringstream in(out[0]);
    for (uint32_t c; in >> c;) pixels.push_back(c);
    return pixels;
}

TEST_F(ModelPixels, a_floor_with_repeat_two_by_two_shows_pillows_tiling)
{
    std::string png = testing::TempDir() + "models_floor_" + std::to_string(getpid()) + ".png";
    std::vector<uint32_t> want = MakeTexture(png);
    ASSERT_EQ(want.size(), 32u * 32u);
    std::vector<uint8_t> file = ReadFile(png);
    remove(png.c_str());
    int tex = Texture_Create(0, 0, file.data(), int(file.size()));
    ASSERT_GE(tex, 0);
    GR_SetTextureInterpolation(false);
    Call("draw_set_colour", {double(0xFFFFFF)});
    // z constant: the floor lies in the 2-D plane, u along x and v along y.
    Call("d3d_draw_floor", {0, 0, 0, 32, 32, 0, double(tex), 2, 2});
    std::vector<uint32_t> img = Screen();
    int misses = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint32_t got = At(img, x, y), w = want[size_t(y) * 32 + x];
            for (int shift : {0, 8, 16}) {
                int d = int((got >> shift) & 255) - int((w >> shift) & 255);
                // The white draw colour keeps its blue low bit clear: 254/255 of the texel.
                if (std::abs(d) > 1 && ++misses <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got << " want " << w;
            }
        }
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(At(img, 40, 40), 0xFF000000u) << "nothing outside the floor";
    Texture_Free(tex);
}

// A model drawn from its recorder's static buffer lands where the same shape drawn directly
// does, moved by the draw position.
TEST_F(ModelPixels, a_model_draws_its_recorded_shape_at_the_draw_position)
{
    Call("draw_set_colour", {double(0x00FF00)});
    int m = int(Call("d3d_model_create"));
    Call("d3d_model_wall", {double(m), 0, 10, 0, 0, 20, 0, 1, 1});   // zero length: nothing
    Call("d3d_model_floor", {double(m), 0, 0, 0, 10, 8, 0, 1, 1});
    Call("d3d_model_primitive_begin", {double(m), 4});
    Call("d3d_model_vertex_colour", {double(m), 20, 0, 0, 0x0000FF, 1});
    Call("d3d_model_vertex_colour", {double(m), 30, 0, 0, 0x0000FF, 1});
    Call("d3d_model_vertex_colour", {double(m), 20, 10, 0, 0x0000FF, 1});
    Call("d3d_model_primitive_end", {double(m)});
    Call("d3d_model_draw", {double(m), 5, 30, 0, -1});
    std::vector<uint32_t> img = Screen();
    Expect(img, [](int x, int y) { return x >= 25 ? -1 : int(x >= 5 && x < 15 && y >= 30 && y < 38); }, 0xFF00FF00);
    EXPECT_EQ(At(img, 26, 31), 0xFFFF0000u) << "the triangle's own colour";
    EXPECT_EQ(At(img, 5, 5), 0xFF000000u);
}

}  // namespace
