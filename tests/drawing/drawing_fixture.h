// Fixtures for the drawing tests: the graphics layer over the recording null device (vertex and
// call checks) or over an offscreen OpenGL context (pixel checks), with the drawing built-ins
// registered and runtime errors captured.
#pragma once
#include "support/builtin_call.h"
#include "../graphics/graphics_fixture.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/memory.h"
#include "graphics/draw.h"
#include "graphics/readback.h"
#include "graphics/surface.h"
#include "graphics/texture_slots.h"
#include "script/errors.h"
#include <cmath>
#include <functional>
#include <string>
#include <vector>

// Gives the drawing tests two environments that share one way of calling built-ins and one list of
// captured errors. NullDraw runs on a recording device and hands back draw records whose bytes
// decode to vertices, while GLDraw draws into an offscreen context and compares pixels read back
// from it. Both reset the draw state, empty the error list and install the trap before a test,
// then remove the trap and free surfaces while the graphics layer is still up.
struct DrawCalls {
    static inline std::vector<std::string> errors;
    // The lambda needs no capture because errors is static, so the list is also shared by every
    // fixture in the process and has to be cleared in SetUp.
    static void Trap() { Error_SetTrap([](const char* text) { errors.emplace_back(text); }); }

    static RValue R(double d) { return Value_Real(d); }
    // Calls a registered built-in with real arguments; the result as a real.
    static double Call(const char* name, std::vector<double> args = {})
    {
        // Registration waits for the first call and is skipped once the function table has
        // entries, so later tests reuse it.
        if (Function_Count() == 0) Builtins_RegisterAll();
        return Builtin_CallReal(name, args);
    }
};

// Draw state back to its start values.
inline void ResetDrawState()
{
    // The user-primitive store outlives draw_primitive_end, so without this a test could redraw
    // vertices left by an earlier one.
    g_DrawState.primitiveCount = 0;
    Draw_SetAlpha(1.0f);
    Draw_SetColour(0);
    Draw_SetCirclePrecision(24);
    g_CornerIdEnabled = false;
}

class NullDraw : public NullGraphics, public DrawCalls {
protected:
    void SetUp() override
    {
        NullGraphics::SetUp();
        ResetDrawState();
        errors.clear();
        Trap();
        device->captureVertices = true;
    }
    void TearDown() override
    {
        Error_SetTrap(nullptr);
        Surface_FreeAll();
        NullGraphics::TearDown();
    }
    // Flushes and returns the draws made since the last call.
    std::vector<gfx::NullDrawRecord> Draws()
    {
        // Shapes wait in the batch until flushed; without this they would be absent from the
        // records. The copy is taken before the log is cleared.
        GraphicsFlush();
        std::vector<gfx::NullDrawRecord> out = device->draws;
        device->ClearLog();
        return out;
    }
    static std::vector<BatchVertex> Vertices24(const gfx::NullDrawRecord& d)
    {
        // The caller must pick the decoder whose vertex type matches the record's stride. The
        // division rounds down, so bytes short of a whole vertex are left out.
        std::vector<BatchVertex> v(d.vertices.size() / sizeof(BatchVertex));
        memcpy(v.data(), d.vertices.data(), v.size() * sizeof(BatchVertex));
        return v;
    }
    static std::vector<BatchVertexColour> Vertices16(const gfx::NullDrawRecord& d)
    {
        std::vector<BatchVertexColour> v(d.vertices.size() / sizeof(BatchVertexColour));
        memcpy(v.data(), d.vertices.data(), v.size() * sizeof(BatchVertexColour));
        return v;
    }
};

constexpr int kScreen = 64;

// The context is made once per suite, while the graphics layer is started and shut down around
// each test.
class GLDraw : public ::testing::Test, public DrawCalls {
protected:
    static void SetUpTestSuite()
    {
        UseOffscreenVideo();
        platform::GLContextDesc desc;
        desc.width = desc.height = kScreen;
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
        // A failed assertion in SetUpTestSuite does not by itself stop the tests, so each one
        // checks the context again before using it.
        ASSERT_NE(s_context, nullptr);
        ResetGraphicsGlobals();
        ASSERT_TRUE(GR_D3D_Init(s_context, kScreen, kScreen, 0));
        ASSERT_TRUE(Start_Frame());
        // Opaque black is also the default outside colour in Expect.
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        ResetDrawState();
        errors.clear();
        Trap();
    }
    void TearDown() override
    {
        Error_SetTrap(nullptr);
        Surface_FreeAll();
        End_Frame(false);
        GR_Shutdown();
    }

public:
    // The current target as ARGB words, rows top-down.
    static std::vector<uint32_t> Screen(int size = kScreen)
    {
        GraphicsFlush();
        int w = size, h = size;
        uint8_t* p = GR_ReadScreenPixels(size, size, 0, 0, &w, &h);
        std::vector<uint32_t> out(size_t(size) * size, 0);
        // A failed read returns a full-sized image of zeros, so callers can still index it.
        if (!p) {
            ADD_FAILURE() << "nothing read";
            return out;
        }
        // The bytes arrive as blue, green, red, alpha: 00 00 FF FF becomes 0xFFFF0000, opaque red.
        for (int i = 0; i < w * h; ++i)
            out[size_t(i)] = uint32_t(p[i * 4 + 3]) << 24 | uint32_t(p[i * 4 + 2]) << 16 | uint32_t(p[i * 4 + 1]) << 8 |
                             p[i * 4];
        MemFree(p);
        return out;
    }
    static uint32_t At(const std::vector<uint32_t>& img, int x, int y, int size = kScreen)
    {
        return img[size_t(y) * size + x];
    }
    // Every pixel for which `expected` answers 1 is `inside`, 0 is `outside`; -1 skips it.
    static void Expect(const std::vector<uint32_t>& img, const std::function<int(int, int)>& expected, uint32_t inside,
                       uint32_t outside = 0xFF000000, int size = kScreen)
    {
        int misses = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                int e = expected(x, y);
                if (e < 0) continue;
                uint32_t want = e ? inside : outside;
                // Every mismatch is counted but only the first five are printed, which keeps a
                // wholly wrong image readable.
                if (At(img, x, y, size) != want && ++misses <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << At(img, x, y, size)
                                  << " not " << want;
            }
        EXPECT_EQ(misses, 0);
    }
    static platform::GLContext* s_context;
};
inline platform::GLContext* GLDraw::s_context = nullptr;

// Whether a pixel's centre (x + 0.5, y + 0.5) lies inside a convex polygon: 1 inside, 0 outside,
// -1 within `margin` of an edge (where the rasteriser's tie rules decide).
inline int CentreInConvex(const std::vector<std::pair<double, double>>& poly, int x, int y, double margin = 0.05)
{
    double px = x + 0.5, py = y + 0.5;
    double area = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        auto [ax, ay] = poly[i];
        auto [bx, by] = poly[(i + 1) % poly.size()];
        // Sums to twice the signed area: (0,0), (4,0), (0,4) gives 16. Only its sign is used, so
        // corners may be listed in either turning direction.
        area += ax * by - bx * ay;
    }
    double sign = area >= 0 ? 1 : -1;
    bool near = false;
    for (size_t i = 0; i < poly.size(); ++i) {
        auto [ax, ay] = poly[i];
        auto [bx, by] = poly[(i + 1) % poly.size()];
        double len = std::hypot(bx - ax, by - ay);
        // A repeated corner makes an edge without length, which would divide by zero below.
        if (len == 0) continue;
        // Signed distance from the edge's line, positive inside. For the edge (0,0)-(4,0) of that
        // triangle and pixel (1,1), it is 4 * 1.5 / 4 = 1.5.
        double d = sign * ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / len;
        if (d < -margin) return 0;
        // Only remembered, not returned, because a later edge may still place the centre clearly
        // outside.
        if (d <= margin) near = true;
    }
    return near ? -1 : 1;
}
