// Fixtures for graphics tests: the device layer started over a recording null device, or over a
// real OpenGL context (offscreen under SDL_VIDEODRIVER=offscreen).
#pragma once
#include <gtest/gtest.h>
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/matrix_slots.h"
#include "core/memory.h"
#include "graphics/null/null_device.h"
#include "graphics/readback.h"
#include "graphics/render_state.h"
#include "graphics/transform.h"
#include "platform/gl_context.h"
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

inline void UseOffscreenVideo() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }

// Resets what a previous test may have changed in the process-wide graphics state.
inline void ResetGraphicsGlobals()
{
    g_GraphicsOptions = GraphicsOptions();
    g_GR = GraphicsDevice();
    g_Transform = TransformState();
    g_BatchSingleBuffer = true;
    g_BatchNoBuffer = false;
    g_BatchStats = BatchStats();
}

class NullGraphics : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseOffscreenVideo();
        ResetGraphicsGlobals();
        device = new gfx::NullDevice();
        ASSERT_TRUE(GR_D3D_InitWithDevice(device, 640, 480, 0));
        ASSERT_TRUE(Start_Frame());
        GraphicsFlush();  // start-up leaves states pending (the fog range of the first view)
        device->ClearLog();
    }
    void TearDown() override
    {
        End_Frame(false);
        GR_Shutdown();
    }
    gfx::NullDevice* device = nullptr;
};

// The device layer started over a real OpenGL context of W x H (one hidden window per test
// suite), a frame open and the target cleared to opaque black; ReadScreen gives the back buffer.
template <int W, int H> class GLDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        UseOffscreenVideo();
        platform::GLContextDesc desc;
        desc.width = W;
        desc.height = H;
        std::string error;
        s_context = platform::GLContext_Create(desc, &error);
        ASSERT_NE(s_context, nullptr) << error;
    }
    static void TearDownTestSuite()
    {
        platform::GLContext_Destroy(s_context);
        s_context = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_context, nullptr);
        ResetGraphicsGlobals();
        ASSERT_TRUE(GR_D3D_Init(s_context, W, H, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Clear(0xFF000000, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        End_Frame(false);
        GR_Shutdown();
    }
    // The whole back buffer as B, G, R, A bytes, rows top-down.
    std::vector<uint8_t> ReadScreen()
    {
        int w = W, h = H;
        uint8_t* p = GR_ReadScreenPixels(W, H, 0, 0, &w, &h);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(w, W);
        EXPECT_EQ(h, H);
        std::vector<uint8_t> out;
        if (p) out.assign(p, p + size_t(w) * h * 4);
        MemFree(p);
        return out;
    }
    // A pixel of ReadScreen's image as an ARGB word.
    static uint32_t Pixel(const std::vector<uint8_t>& img, int x, int y)
    {
        const uint8_t* p = &img[(size_t(y) * W + x) * 4];
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    static platform::GLContext* s_context;
};
template <int W, int H> platform::GLContext* GLDeviceTest<W, H>::s_context = nullptr;

// Writes n vertices of 24 bytes through the batch.
inline void AppendQuads(int primitive, D3DTexture* texture, int vertices)
{
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(primitive, texture, 24, vertices));
    for (int i = 0; i < vertices; ++i) v[i] = {float(i), 0, 0, 0xFFFFFFFF, 0, 0};
}

// Runs Debian's Python (which has Pillow) and returns its standard output.
inline std::string RunPython(const std::string& script)
{
    // Test cases run as parallel processes: every script gets a name of its own.
    static int counter = 0;
    std::string path = testing::TempDir() + "gfx_oracle_" + std::to_string(getpid()) + "_" +
                       std::to_string(counter++) + ".py";
    FILE* f = fopen(path.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    std::string out;
    FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    remove(path.c_str());
    return out;
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}
