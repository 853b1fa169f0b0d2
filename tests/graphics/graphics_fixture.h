// Fixtures for graphics tests: the device layer started over a recording null device, or over a
// real OpenGL context (offscreen under SDL_VIDEODRIVER=offscreen).
#pragma once
#include <gtest/gtest.h>
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/matrix_slots.h"
#include "graphics/null/null_device.h"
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
