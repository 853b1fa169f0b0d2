// The start-up splash: "splash.png" from the game's folder drawn fitted into the window (bars on
// the sides that do not match the image's shape) for five presented frames, and nothing at all
// when running headless, when there is no such file or when it is not an image.
#include "drawing_fixture.h"
#include "support/temp_path.h"
#include "graphics/display.h"
#include "platform/paths.h"
#include "world/command_line.h"
#include "world/splash.h"
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class Splash : public NullDraw {
protected:
    fs::path folder;
    std::string savedGame;
    void SetUp() override
    {
        NullDraw::SetUp();
        folder = TestTempPath("splash_game");
        fs::create_directories(folder);
        savedGame = g_GameFileName;
        g_GameFileName = (folder / "game.win").string();
        Platform_ResetGameDirectory();
        g_CommandLine.headless = false;
    }
    void TearDown() override
    {
        Splash_Draw(-1);
        g_GameFileName = savedGame;
        Platform_ResetGameDirectory();
        fs::remove_all(folder);
        NullDraw::TearDown();
    }
    void WriteImage(int width, int height)
    {
        std::vector<uint8_t> rgba(size_t(width) * height * 4, 0xFF);
        ASSERT_TRUE(write_png_file((folder / "splash.png").c_str(), rgba.data(), width, height));
    }
    int Presents() const { return int(std::count(device->log.begin(), device->log.end(), std::string("Present"))); }
};

TEST_F(Splash, the_image_keeps_its_shape_inside_the_window)
{
    struct Case {
        int windowW, windowH, imageW, imageH;
        float left, top, right, bottom;
    } cases[] = {
        {640, 480, 40, 30, 0, 0, 640, 480},      // the same shape fills the window
        {640, 320, 16, 16, 160, 0, 480, 320},    // a wider window: bars left and right
        {300, 600, 30, 20, 0, 200, 300, 400},    // a taller window: bars above and below
    };
    for (const Case& c : cases) {
        WriteImage(c.imageW, c.imageH);
        Splash_Draw(-1);   // the next draw reads the new file
        g_GR.clientWidth = c.windowW;
        g_GR.clientHeight = c.windowH;
        Draws();
        Splash_Draw(0);
        std::vector<gfx::NullDrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 1u) << c.windowW << "x" << c.windowH;
        ASSERT_NE(draws[0].texture, nullptr);
        std::vector<BatchVertex> v = Vertices24(draws[0]);
        ASSERT_EQ(v.size(), 4u);
        const std::string what = std::to_string(c.windowW) + "x" + std::to_string(c.windowH);
        EXPECT_FLOAT_EQ(v[0].x, c.left) << what;
        EXPECT_FLOAT_EQ(v[0].y, c.top) << what;
        EXPECT_FLOAT_EQ(v[2].x, c.right) << what;
        EXPECT_FLOAT_EQ(v[2].y, c.bottom) << what;
        EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v[2].u, 1.0f);
        EXPECT_FLOAT_EQ(v[2].v, 1.0f);
    }
}

TEST_F(Splash, five_frames_at_start_up_and_none_when_headless_missing_or_not_an_image)
{
    struct Case {
        const char* what;
        bool headless, image;
        const char* bytes;   // a file that is not an image, when set
        int presents;
    } cases[] = {
        {"an image", false, true, nullptr, 5},
        {"headless", true, true, nullptr, 0},
        {"no file", false, false, nullptr, 0},
        {"not an image", false, false, "this is not a PNG", 5},
    };
    for (const Case& c : cases) {
        fs::remove(folder / "splash.png");
        if (c.image) WriteImage(8, 8);
        if (c.bytes) std::ofstream(folder / "splash.png", std::ios::binary) << c.bytes;
        g_CommandLine.headless = c.headless;
        device->ClearLog();
        Splash_Show();
        EXPECT_EQ(Presents(), c.presents) << c.what;
        std::vector<gfx::NullDrawRecord> draws = Draws();
        // A file that is not an image shows the black frames only.
        EXPECT_EQ(draws.size(), size_t(c.image && !c.headless ? 5 : 0)) << c.what;
        Start_Frame();
    }
    g_CommandLine.headless = false;
}

}  // namespace
