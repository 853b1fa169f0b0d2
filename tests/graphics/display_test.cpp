// The display: mode changes asked by the built-ins and applied by the frame tick, display mode
// choice, the present's placement of the back buffer and the mouse mapping that follows it,
// multisampling and the swap interval on a real GL context.
#include "graphics_fixture.h"
#include "graphics/draw.h"
#include "support/builtin_call.h"
#include "support/rungame_process.h"
#include "world/frame_tick.h"
#include "world/instance_variables.h"
#include "world/runner_state.h"

namespace {

uint64_t s_fakeNow = 0;
const FrameClock kNoSleepClock = {[] { return s_fakeNow += 1000; }, [](int64_t) {}};

// The frame tick as the runner wires it, less the game step and the subsystems around it.
struct ModeChanges : NullGraphics {
    void SetUp() override
    {
        NullGraphics::SetUp();
        End_Frame(false);
        Frame_ResetServices();
        FrameServices keep{};
        keep.applyPendingWindowSize = g_FrameServices.applyPendingWindowSize;
        keep.resetDevice = g_FrameServices.resetDevice;
        keep.beginFrame = g_FrameServices.beginFrame;
        keep.endFrame = g_FrameServices.endFrame;
        g_FrameServices = keep;
        Frame_SetClock(&kNoSleepClock);
        g_FrameTiming = FrameTiming();
        RunFlag = 1;
        RunState = RUNSTATE_NONE;
        DebugPaused = 0;
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override
    {
        Frame_SetClock(nullptr);
        Frame_ResetServices();
        g_FrameTiming = FrameTiming();
        NullGraphics::TearDown();
    }
    void Ticks(int n)
    {
        End_Frame(false);
        for (int i = 0; i < n; ++i) Frame_Tick();
        Start_Frame();
    }
    BuiltinCaller call;
};

TEST_F(ModeChanges, display_requests_reset_the_device_on_the_next_frame)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        uint32_t samples, swapEffect, interval, bufferCount;
        bool windowed;
    } cases[] = {
        {"display_reset", {4, 0}, 4, gfx::SWAPEFFECT_DISCARD, gfx::PRESENT_INTERVAL_IMMEDIATE, 1, true},
        {"display_reset", {0, 1}, 0, gfx::SWAPEFFECT_COPY, gfx::PRESENT_INTERVAL_DEFAULT, 1, true},
        // Only the low byte of the level counts: 260 is 4 samples.
        {"display_reset", {260, 1}, 4, gfx::SWAPEFFECT_DISCARD, gfx::PRESENT_INTERVAL_DEFAULT, 1, true},
        {"display_set_windows_alternate_sync", {1}, 4, gfx::SWAPEFFECT_FLIPEX, gfx::PRESENT_INTERVAL_ONE, 2, true},
        {"display_set_windows_alternate_sync", {0}, 4, gfx::SWAPEFFECT_DISCARD, gfx::PRESENT_INTERVAL_DEFAULT, 1, true},
        {"window_set_fullscreen", {1}, 4, gfx::SWAPEFFECT_DISCARD, gfx::PRESENT_INTERVAL_DEFAULT, 1, false},
        {"window_set_fullscreen", {0}, 4, gfx::SWAPEFFECT_DISCARD, gfx::PRESENT_INTERVAL_DEFAULT, 1, true},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Value_Real(a));
        call.Call(c.name, args);
        EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 1) << c.name;
        int resets = device->Count("Reset");
        Ticks(1);
        EXPECT_EQ(device->Count("Reset"), resets + 1) << c.name;
        EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 0);
        const gfx::PresentParameters& p = g_GR.params;
        EXPECT_EQ(p.multiSampleType, c.samples) << c.name;
        EXPECT_EQ(p.swapEffect, c.swapEffect) << c.name;
        EXPECT_EQ(p.presentationInterval, c.interval) << c.name;
        EXPECT_EQ(p.backBufferCount, c.bufferCount) << c.name;
        EXPECT_EQ(p.windowed, c.windowed) << c.name;
        // Full screen keeps the game's back buffer; the present scales it.
        EXPECT_EQ(p.backBufferWidth, 640u) << c.name;
        EXPECT_EQ(g_GR.backBufferHeight, 480) << c.name;
    }
    EXPECT_TRUE(BuiltinCaller::errors.empty());
}

TEST_F(ModeChanges, window_size_is_followed_for_nine_frames_then_the_device_resets)
{
    call.Call("window_set_size", {Value_Real(320), Value_Real(200)});
    EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 10);
    Ticks(1);
    EXPECT_EQ(g_GR.drawingWidth, 320);  // the window follows the size at once
    EXPECT_EQ(device->Count("Reset"), 0);
    Ticks(8);
    EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 1);
    EXPECT_EQ(device->Count("Reset"), 0);
    Ticks(1);
    EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 0);
    EXPECT_EQ(device->Count("Reset 320 200"), 1);
    EXPECT_EQ(g_GR.backBufferWidth, 320);
    EXPECT_EQ(g_GR.windowedHeight, 200);
    EXPECT_EQ(g_GR.pendingWidth, -1);
}

TEST_F(ModeChanges, a_window_asked_for_past_the_largest_texture_gets_a_back_buffer_of_that_size)
{
    // A device whose textures go up to 1024 (the null device keeps every pixel of its back
    // buffer, as the GL one does).
    g_GR.caps.maxTextureWidth = g_GR.caps.maxTextureHeight = 1024;
    struct Case {
        const char* name;
        std::vector<double> args;
        int width, height;
    } cases[] = {
        {"window_set_size", {100000, 100000}, 1024, 1024},
        {"window_set_size", {2147483647, 300}, 1024, 300},
        {"window_set_rectangle", {0, 0, 500, 1e9}, 500, 1024},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Value_Real(a));
        call.Call(c.name, args);
        Ticks(10);
        EXPECT_EQ(g_FrameTiming.deviceResetCountdown, 0) << c.name;
        EXPECT_EQ(g_GR.params.backBufferWidth, uint32_t(c.width)) << c.name;
        EXPECT_EQ(g_GR.params.backBufferHeight, uint32_t(c.height)) << c.name;
        EXPECT_EQ(g_GR.backBufferWidth, c.width) << c.name;
        EXPECT_EQ(g_GR.windowedHeight, c.height) << c.name;
    }
}

TEST(DisplayModes, a_mode_is_chosen_by_the_values_given)
{
    const std::vector<platform::DesktopMode> modes = {
        {1920, 1080, 32, 60}, {1920, 1080, 32, 50}, {1280, 720, 32, 60}, {1024, 768, 16, 75}, {800, 600, 32, 0}};
    const struct {
        int width, height, frequency, bits, found;
    } cases[] = {
        {1920, 1080, 0, 0, 0},    {1920, 1080, 50, 0, 1}, {1280, 720, 60, 32, 2}, {1024, 768, 0, 16, 3},
        {1024, 768, 0, 32, -1},   {0, 0, 75, 0, 3},       {800, 600, 0, 24, 4},   {640, 480, 0, 0, -1},
        {-5, 600, 0, 0, 4},       {0, 0, 0, 0, 0},        {1280, 1080, 0, 0, -1}, {0, 0, 0, 8, -1},
    };
    for (auto c : cases)
        EXPECT_EQ(Display_FindModeIn(modes, c.width, c.height, c.frequency, c.bits), c.found)
            << c.width << "x" << c.height << "@" << c.frequency << "/" << c.bits;
    EXPECT_EQ(Display_FindModeIn({}, 0, 0, 0, 0), -1);
}

TEST(DisplayModes, the_back_buffer_is_scaled_into_the_window_with_its_aspect_kept)
{
    const struct {
        int ww, wh, bw, bh;
        bool keep;
        Display_Rect r;
    } cases[] = {
        {1920, 1080, 1280, 720, true, {0, 0, 1920, 1080}},   // same aspect: the whole screen
        {1920, 1080, 960, 720, true, {240, 0, 1440, 1080}},  // 4:3 on 16:9: bars left and right
        {1920, 1200, 1280, 720, true, {0, 60, 1920, 1080}},  // 16:9 on 16:10: bars top and bottom
        {1920, 1080, 960, 720, false, {0, 0, 1920, 1080}},   // without aspect keeping: stretched
        {800, 600, 0, 0, true, {0, 0, 800, 600}},
    };
    for (auto c : cases) {
        Display_Rect r = Display_PresentRect(c.ww, c.wh, c.bw, c.bh, c.keep);
        EXPECT_EQ(r.x, c.r.x) << c.ww << "x" << c.wh << " " << c.bw << "x" << c.bh;
        EXPECT_EQ(r.y, c.r.y);
        EXPECT_EQ(r.width, c.r.width);
        EXPECT_EQ(r.height, c.r.height);
    }
}

TEST(DisplayModes, full_screen_mouse_positions_map_into_the_back_buffer)
{
    ResetGraphicsGlobals();
    g_GR.backBufferWidth = 960;
    g_GR.backBufferHeight = 720;
    g_GR.presentRect = {240, 0, 1440, 1080};
    const struct {
        bool fullscreen;
        int x, y, bx, by;
    } cases[] = {
        {true, 240, 0, 0, 0},     {true, 960, 540, 480, 360}, {true, 1679, 1079, 959, 719},
        {true, 0, 0, -160, 0},    // in the bar left of the picture: outside the game, to the left
        {false, 960, 540, 960, 540},  // a window shows the back buffer as it is
    };
    for (auto c : cases) {
        g_GR.fullscreen = c.fullscreen;
        int x = c.x, y = c.y;
        Display_WindowToBackBuffer(&x, &y);
        EXPECT_EQ(x, c.bx) << c.x << "," << c.y;
        EXPECT_EQ(y, c.by) << c.x << "," << c.y;
    }
    ResetGraphicsGlobals();
}

TEST(DisplayQueries, frequency_is_minus_one_when_the_rate_is_unknown)
{
    UseOffscreenVideo();
    platform::DesktopMode m{};
    ASSERT_TRUE(platform::Platform_GetDesktopMode(&m));
    // The offscreen display names no refresh rate.
    EXPECT_EQ(m.refreshHz, 0);
    EXPECT_EQ(Display_GetFrequency(), -1);
    EXPECT_EQ(Display_GetColourDepth(), 32);
    // Its one mode is there to test and to set; any other is refused.
    EXPECT_TRUE(Display_TestMode(m.width, m.height, 0, 0));
    EXPECT_TRUE(Display_TestMode(0, 0, 0, 32));
    EXPECT_FALSE(Display_TestMode(m.width + 1, m.height, 0, 0));
    EXPECT_FALSE(Display_TestMode(0, 0, 0, 16));
    ResetGraphicsGlobals();
    EXPECT_TRUE(Display_SetSize(m.width, m.height));
    EXPECT_TRUE(g_GR.hasDisplayMode);
    EXPECT_FALSE(Display_SetColourDepth(8));
    ResetGraphicsGlobals();
}

// A real GL context: the reset asks for multisampling and the swap interval, and a frame shows
// what the driver gave.
using DisplayGL = GLDeviceTest<64, 64>;

// display_aa is the mask of sample counts the device offers, from the moment it is made.
TEST_F(DisplayGL, display_aa_holds_the_offered_sample_counts)
{
    ASSERT_TRUE(g_GR.supportedMultiSampleMask & 4) << "mask " << g_GR.supportedMultiSampleMask;
    EXPECT_EQ(g_DisplayAA, int32_t(g_GR.supportedMultiSampleMask));
}

TEST_F(DisplayGL, four_samples_cover_a_diagonal_edge_partly)
{
    // The software rasteriser offers 4 samples; what the device reports is what GL takes.
    ASSERT_TRUE(g_GR.supportedMultiSampleMask & 4) << "mask " << g_GR.supportedMultiSampleMask;
    BuiltinCaller call;
    call.Call("display_reset", {Value_Real(4), Value_Real(0)});
    End_Frame(false);
    ASSERT_EQ(g_FrameTiming.deviceResetCountdown, 1);
    g_FrameTiming.deviceResetCountdown = 0;
    ASSERT_TRUE(GR_ResetDevice());
    ASSERT_TRUE(Start_Frame());
    EXPECT_EQ(GR_Device()->GetFrameInfo().samples, 4u);
    GR_Clear(0xFF000000, 1.0f, 0, 7);
    // A white triangle whose long edge runs diagonally through the pixels.
    auto triangle = [] {
        Draw_TriangleColour(0, 0, 64, 0, 0, 64, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, false);
        GraphicsFlush();
    };
    triangle();
    std::vector<uint8_t> img = ReadScreen();
    int partial = 0, full = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t g = (Pixel(img, x, y) >> 8) & 0xFF;
            if (g == 255) ++full;
            else if (g > 0) ++partial;
        }
    // Every row crosses the edge once: its pixel there is a blend of samples.
    EXPECT_GE(partial, 50);
    EXPECT_GE(full, 1800);
    // Without samples the same edge is hard.
    Display_SetAntialias(0);
    End_Frame(false);
    ASSERT_TRUE(GR_ResetDevice());
    ASSERT_TRUE(Start_Frame());
    EXPECT_EQ(GR_Device()->GetFrameInfo().samples, 0u);
    GR_Clear(0xFF000000, 1.0f, 0, 7);
    triangle();
    img = ReadScreen();
    partial = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t g = (Pixel(img, x, y) >> 8) & 0xFF;
            if (g != 0 && g != 255) ++partial;
        }
    EXPECT_EQ(partial, 0);
}

TEST_F(DisplayGL, vsync_asks_the_driver_for_a_swap_interval_of_one)
{
    const struct {
        bool vsync;
        int interval;
    } cases[] = {{true, 1}, {false, 0}, {true, 1}};
    BuiltinCaller call;
    for (auto c : cases) {
        call.Call("display_reset", {Value_Real(0), Value_Real(c.vsync ? 1 : 0)});
        End_Frame(false);
        g_FrameTiming.deviceResetCountdown = 0;
        ASSERT_TRUE(GR_ResetDevice());
        ASSERT_TRUE(Start_Frame());
        End_Frame(true);
        EXPECT_EQ(GR_Device()->GetFrameInfo().swapInterval, c.interval);
        ASSERT_TRUE(Start_Frame());
    }
}

// Drivers that cannot run the device, made so through Mesa's own settings in a child process:
// start-up ends with the device failure's message and status 255 (exit -1), never a game that
// plays on with no picture. The game ends itself at once when it does run (status 0). A Mesa
// that ignores a setting runs the game with a device, and that case is passed over.
using DisplayDrivers = RunGameFolder;

TEST_F(DisplayDrivers, a_driver_the_device_cannot_use_stops_start_up_with_its_message)
{
    Write(R"({"rooms": [{"name": "only", "creation_code": {"asm": "call.i game_end 0\npopz.v\n"}}]})");
    const struct {
        const char* what;
        const char* environment;
        const char* refusal;  // what the driver's refusal traces
    } cases[] = {
        {"no OpenGL 3.3 core context", "MESA_GL_VERSION_OVERRIDE=3.2", "No OpenGL context"},
        {"no GLSL 3.30 for the built-in programs", "MESA_GLSL_VERSION_OVERRIDE=130", "GL program"},
    };
    int refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No display: the message box has nowhere to wait for a click.
        const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                    "SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null " + c.environment +
                                    " timeout -s KILL 60 '" RUNGAME "' -game fixture.win >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream outFile(dir / "out.txt"), errFile(dir / "err.txt");
        std::stringstream out, err;
        out << outFile.rdbuf();
        err << errFile.rdbuf();
        if (out.str().find(c.refusal) == std::string::npos) continue;  // this Mesa ignores the setting
        ++refused;
        EXPECT_EQ(status, 255) << out.str() << err.str();
        EXPECT_NE(err.str().find("Failed to create Direct3D Device. Please check that your drivers are up-to-date."),
                  std::string::npos) << err.str();
    }
    if (refused == 0) GTEST_SKIP() << "Mesa here honours neither version override";
}

}  // namespace
