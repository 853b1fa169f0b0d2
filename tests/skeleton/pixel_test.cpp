// Skeletons drawn through OpenGL and read back: a region attachment at the setup pose and
// turned 90 degrees lands as Pillow crops and transposes the atlas region, a mesh covers its
// triangle, colour and alpha tint multiply, and draw_skeleton_collision draws the box lines.
#include <gtest/gtest.h>
#include <sstream>
#include "../graphics/graphics_fixture.h"
#include "graphics/draw.h"
#include "graphics/image_decode.h"
#include "graphics/texture_slots.h"
#include "skeleton_fixture.h"
#include "support/python_oracle.h"

namespace {

constexpr int kW = 80, kH = 64;

// Pillow draws a 32 x 32 page of distinct colours, prints it as PNG hex, then the expected
// screens: the region (4, 6, 14, 14) cropped with its top-left at (35, 26), and the same crop
// turned by ROTATE_90 with its top-left at (36, 25).
const char* kPageScript = R"PY(
from PIL import Image
import io
img = Image.new("RGBA", (32, 32))
for y in range(32):
    for x in range(32):
        img.putpixel((x, y), ((x * 8) % 256, (y * 8) % 256, ((x + y) * 5) % 256, 255))
buf = io.BytesIO(); img.save(buf, "PNG"); print(buf.getvalue().hex())
crop = img.crop((4, 6, 14, 14))
for im, left, top in ((crop, 35, 26), (crop.transpose(Image.ROTATE_90), 36, 25)):
    rows = []
    for y in range(im.height):
        rows.append(" ".join("%02x%02x%02x" % im.getpixel((x, y))[:3] for x in range(im.width)))
    print(left, top, im.width, im.height, "|".join(rows))
)PY";

struct Expected {
    int left, top, width, height;
    std::vector<uint32_t> rgb;
};

class SkeletonPixels : public GLDeviceTest<kW, kH> {
protected:
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        lines = Python_Run(kPageScript);
        ASSERT_EQ(lines.size(), 3u);
        std::vector<uint8_t> png;
        for (size_t i = 0; i + 1 < lines[0].size(); i += 2) png.push_back(uint8_t(std::stoi(lines[0].substr(i, 2), nullptr, 16)));
        DecodedImage image;
        ASSERT_TRUE(ReadPNG(png.data(), png.size(), &image));
        slot = Texture_Create(image.width, image.height, image.bgra.data(), int(image.bgra.size()));
        for (int k = 1; k <= 2; ++k) {
            std::istringstream in(lines[size_t(k)]);
            Expected e;
            std::string rows;
            in >> e.left >> e.top >> e.width >> e.height >> std::ws;
            std::getline(in, rows);
            for (char& c : rows)
                if (c == '|') c = ' ';
            std::istringstream cells(rows);
            std::string cell;
            while (cells >> cell) e.rgb.push_back(uint32_t(std::stoul(cell, nullptr, 16)));
            expected.push_back(e);
        }
        GR_SetView(0, 0, kW, kH, 0);
    }

    std::unique_ptr<CSkeletonSprite> Rig(const std::string& attachments)
    {
        auto sprite = std::make_unique<CSkeletonSprite>();
        const std::string atlas = "page.png\nsize: 32, 32\nplate\n  xy: 4, 6\n  size: 10, 8\n";
        std::string error;
        const int s = slot;
        sprite->atlas = skel::Atlas_Read(atlas.data(), atlas.size(), "",
                                         [s](skel::AtlasPage& p, const std::string&) { p.rendererObject = s; }, &error);
        const std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "a"}],
          "skins": {"default": {"s": {"a": )" + attachments + "}}}}";
        sprite->data = skel::SkeletonJson_Read(json.data(), json.size(), sprite->atlas.get(), 1, &error);
        sprite->jsonRead = true;
        EXPECT_TRUE(sprite->data) << error;
        return sprite;
    }

    // Every pixel against the expected picture (black elsewhere), each channel scaled by tint/255.
    void ExpectScreen(const Expected& e, uint32_t tintRGB, const char* what)
    {
        GraphicsFlush();
        std::vector<uint8_t> img = ReadScreen();
        int bad = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint32_t want = 0;
                const int u = x - e.left, v = y - e.top;
                if (u >= 0 && v >= 0 && u < e.width && v < e.height) want = e.rgb[size_t(v) * size_t(e.width) + size_t(u)];
                const int r = int(want >> 16) * int(tintRGB >> 16) / 255;
                const int g = int((want >> 8) & 0xFF) * int((tintRGB >> 8) & 0xFF) / 255;
                const int b = int(want & 0xFF) * int(tintRGB & 0xFF) / 255;
                const uint8_t* p = &img[(size_t(y) * kW + size_t(x)) * 4];
                if ((std::abs(p[2] - r) > 2 || std::abs(p[1] - g) > 2 || std::abs(p[0] - b) > 2) && ++bad <= 4)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << int(p[2]) << "," << int(p[1])
                                  << "," << int(p[0]) << " not " << r << "," << g << "," << b;
            }
        EXPECT_EQ(bad, 0) << what;
    }

    void Clear() { GR_Clear(0xFF000000, 1.0f, 0, 7); }

    std::vector<std::string> lines;
    std::vector<Expected> expected;
    int slot = -1;
};

}  // namespace

TEST_F(SkeletonPixels, region_at_setup_pose_and_turned_matches_pillow)
{
    auto sprite = Rig(R"({"path": "plate", "width": 10, "height": 8})");
    ASSERT_TRUE(sprite->data);
    sprite->Draw(nullptr, nullptr, 0, 40, 30, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    ExpectScreen(expected[0], 0xFFFFFF, "setup pose");
    Clear();
    sprite->Draw(nullptr, nullptr, 0, 40, 30, 1, 1, 90, 0xFFFFFF, 1, nullptr);
    ExpectScreen(expected[1], 0xFFFFFF, "turned 90 degrees");
}

// Colour multiplies each channel (engine colour 0xBBGGRR); alpha scales what lands over black.
TEST_F(SkeletonPixels, colour_and_alpha_tint_the_vertices)
{
    auto sprite = Rig(R"({"path": "plate", "width": 10, "height": 8})");
    ASSERT_TRUE(sprite->data);
    sprite->Draw(nullptr, nullptr, 0, 40, 30, 1, 1, 0, 0x00FF80, 1, nullptr);  // red 0x80, green 0xFF, blue 0
    ExpectScreen(expected[0], 0x80FF00, "tinted");
    Clear();
    sprite->Draw(nullptr, nullptr, 0, 40, 30, 1, 1, 0, 0xFFFFFF, 0.5f, nullptr);
    ExpectScreen(expected[0], 0x7F7F7F, "half alpha");
}

// A mesh of one triangle over the region: its right-angle corner pixels show the region's
// texels where the triangle lies, and nothing across its hypotenuse.
TEST_F(SkeletonPixels, mesh_triangle_shows_its_texels)
{
    auto sprite = Rig(R"({"type": "mesh", "path": "plate", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
                          "vertices": [-5, 4, 5, 4, -5, -4]})");
    ASSERT_TRUE(sprite->data);
    sprite->Draw(nullptr, nullptr, 0, 40, 30, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    Expected e = expected[0];
    // Keep the crop's upper-left triangle only (pixel centres above the diagonal).
    for (int v = 0; v < e.height; ++v)
        for (int u = 0; u < e.width; ++u) {
            const double cx = u + 0.5, cy = v + 0.5;
            const double side = cx / 10.0 + cy / 8.0;  // 1 on the hypotenuse
            if (side > 1.0) e.rgb[size_t(v) * size_t(e.width) + size_t(u)] = 0;
            else if (side > 0.9) e.rgb[size_t(v) * size_t(e.width) + size_t(u)] = 0xFFFFFFFF;  // edge: not checked
        }
    GraphicsFlush();
    std::vector<uint8_t> img = ReadScreen();
    int bad = 0, inked = 0;
    for (int v = 0; v < e.height; ++v)
        for (int u = 0; u < e.width; ++u) {
            const uint32_t want = e.rgb[size_t(v) * size_t(e.width) + size_t(u)];
            if (want == 0xFFFFFFFF) continue;
            const uint8_t* p = &img[(size_t(v + e.top) * kW + size_t(u + e.left)) * 4];
            const uint32_t got = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            inked += got != 0;
            if (got != want && ++bad <= 4) ADD_FAILURE() << u << "," << v << " " << std::hex << got << " not " << want;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(inked, 20);
}

// draw_skeleton_collision: the box's four lines and the polygon edges, in the draw colour.
TEST_F(SkeletonPixels, collision_drawing_draws_the_box_lines)
{
    auto sprite = Rig(R"({"type": "boundingbox", "vertices": [-20, -10, 20, -10, 20, 10, -20, 10]})");
    ASSERT_TRUE(sprite->data);
    Draw_SetColour(0x00FF00);
    sprite->DrawCollision(nullptr, 0, 40, 30, 1, 1, 0);
    GraphicsFlush();
    std::vector<uint8_t> img = ReadScreen();
    auto green = [&](int x, int y) {
        const uint8_t* p = &img[(size_t(y) * kW + size_t(x)) * 4];
        return p[1] > 200 && p[2] < 50;
    };
    // The box runs from (20, 20) to (60, 40); its edges are lit (within a pixel) and its inside is not.
    auto near = [&](int x, int y) { return green(x, y) || green(x - 1, y) || green(x, y - 1) || green(x - 1, y - 1); };
    int lit = 0;
    for (int x = 24; x <= 56; x += 4) lit += near(x, 20) + near(x, 40);
    for (int y = 24; y <= 36; y += 4) lit += near(20, y) + near(60, y);
    EXPECT_GE(lit, 24);
    EXPECT_FALSE(green(40, 30));
    EXPECT_FALSE(green(10, 10));
}
