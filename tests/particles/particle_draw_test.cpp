// Drawing particles: quads on the recording null device (corners, rotation, scale, system
// offset, vertex colour, blend switches, particles that are skipped or end the drawing), and
// pixels on OpenGL read back and compared with Pillow's decode of the shape images.
#include "../drawing/drawing_fixture.h"
#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>
#include <vector>
#include "assets/bitmap32.h"
#include "assets/particles.h"
#include "assets/sprite.h"
#include "core/random.h"
#include "graphics/image_table.h"
#include "graphics/texture_slots.h"

namespace {

// One particle of a fresh type in a fresh system; the type and system indices come back.
struct Scene {
    int32_t system, type;
    CParticle& Add(float x, float y)
    {
        ParticleSystem_CreateParticles(system, x, y, type, 1);
        return ParticleSystem_Get(system)->particles.back();
    }
};

Scene NewScene()
{
    Particle_Init();
    Random_Seed(5);
    return {ParticleSystem_Create(), ParticleType_Create()};
}

class NullParticles : public NullDraw {
protected:
    void SetUp() override
    {
        NullDraw::SetUp();
        Particle_CreateTextures();
    }
    void TearDown() override
    {
        Particle_Free();
        NullDraw::TearDown();
    }
    // The centre x of each quad drawn since the last call, in drawing order.
    std::vector<float> QuadCentres()
    {
        std::vector<float> out;
        for (const auto& d : Draws()) {
            auto v = Vertices24(d);
            for (size_t k = 0; k + 5 < v.size(); k += 6) out.push_back((v[k].x + v[k + 1].x) / 2);
        }
        return out;
    }
};

TEST_F(NullParticles, quads_take_their_corners_from_position_scale_size_and_angle)
{
    struct Case {
        float x, y, xscale, yscale, size, angle, sysX, sysY;
    } cases[] = {
        {20.7f, 30.2f, 1, 1, 1, 0, 0, 0},        // centre truncated, 64 x 64
        {-3.5f, 10, 0.5f, 2, 0.25f, 0, 0, 0},    // scales times size; -3.5 truncates to -3
        {40, 40, 1, 0.5f, 1, 30, 0, 0},          // rotated
        {10, 10, 1, 1, 1, 0.005f, 100, 0},       // under 0.01 degrees counts as unturned; offset
        {10, 10, 1, 1, 1, -90, 0, -7.9f},
    };
    for (const Case& c : cases) {
        Scene sc = NewScene();
        Particle_CreateTextures();
        ParticleType_Shape(sc.type, 2);
        ParticleType_Scale(sc.type, c.xscale, c.yscale);
        ParticleType_Orientation(sc.type, c.angle, c.angle, 0, 0, false);
        ParticleType_Size(sc.type, c.size, c.size, 0, 0);
        ParticleType_Colour1(sc.type, 0x3366CC);
        ParticleType_Alpha1(sc.type, 0.5f);
        ParticleSystem_Position(sc.system, c.sysX, c.sysY);
        sc.Add(c.x, c.y);
        Draws();
        ParticleSystem_Draw(sc.system);
        auto draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        auto v = Vertices24(draws[0]);
        ASSERT_EQ(v.size(), 6u);
        double X = std::trunc(double(c.x + c.sysX)), Y = std::trunc(double(c.y + c.sysY));
        double hx = 32.0 * c.xscale * c.size, hy = 32.0 * c.yscale * c.size;
        double dx[4] = {-hx, hx, hx, -hx}, dy[4] = {-hy, -hy, hy, hy};
        int corner[6] = {0, 1, 2, 2, 3, 0};
        double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        double r = c.angle * 0.017453292, s = std::fabs(c.angle) < 0.01 ? 0 : std::sin(r),
               co = std::fabs(c.angle) < 0.01 ? 1 : std::cos(r);
        for (int k = 0; k < 6; ++k) {
            int q = corner[k];
            EXPECT_NEAR(v[k].x, X + co * dx[q] + s * dy[q], 1e-3) << k;
            EXPECT_NEAR(v[k].y, Y - s * dx[q] + co * dy[q], 1e-3) << k;
            EXPECT_EQ(v[k].u, uv[q][0]);
            EXPECT_EQ(v[k].v, uv[q][1]);
            EXPECT_EQ(v[k].colour, 0x7FCC6633u);  // ARGB, alpha 0.5 x 255 truncated
        }
        EXPECT_EQ(draws[0].texture != nullptr, true);
    }
}

// Good particles at x 1 and 3 around one of each kind at x 2: a particle of a missing type is
// skipped, while one of life 0, of a sprite without frames or of a shape outside the 14 ends
// the drawing of the system there, in either drawing order.
TEST_F(NullParticles, a_bad_particle_skips_itself_or_ends_the_drawing)
{
    const int32_t frameless = Sprite_Add(new CSprite());
    enum Kind { MissingType, LifeZero, NoFrames, ShapeTooBig, ShapeNegative };
    const struct {
        const char* what;
        Kind kind;
        std::vector<float> oldToNew, newToOld;
    } cases[] = {
        {"missing type", MissingType, {1, 3}, {3, 1}},
        {"life 0 made after the update", LifeZero, {1}, {3}},
        {"sprite without frames", NoFrames, {1}, {3}},
        {"shape 14", ShapeTooBig, {1}, {3}},
        {"shape -1", ShapeNegative, {1}, {3}},
    };
    for (const auto& c : cases) {
        Scene sc = NewScene();
        Particle_CreateTextures();
        const int32_t bad = ParticleType_Create();
        switch (c.kind) {
        case MissingType: break;
        case LifeZero: ParticleType_Life(bad, 0, 0); break;
        case NoFrames: ParticleType_Sprite(bad, frameless, true, false, false); break;
        case ShapeTooBig: ParticleType_Shape(bad, 14); break;
        case ShapeNegative: ParticleType_Shape(bad, -1); break;
        }
        sc.Add(1, 1);
        ParticleSystem_CreateParticles(sc.system, 2, 2, bad, 1);
        sc.Add(3, 3);
        if (c.kind == MissingType) ParticleType_Destroy(bad);
        Draws();
        ParticleSystem_Draw(sc.system);
        EXPECT_EQ(QuadCentres(), c.oldToNew) << c.what;
        ParticleSystem_DrawOrder(sc.system, false);
        ParticleSystem_Draw(sc.system);
        EXPECT_EQ(QuadCentres(), c.newToOld) << c.what;
    }
    Sprite_Free();
}

TEST_F(NullParticles, additive_types_switch_the_blend_and_it_ends_normal)
{
    Scene sc = NewScene();
    Particle_CreateTextures();
    int32_t add = ParticleType_Create();
    ParticleType_Blend(add, true);
    sc.Add(1, 1);
    ParticleSystem_CreateParticles(sc.system, 2, 2, add, 1);
    sc.Add(3, 3);
    Draws();
    ParticleSystem_Draw(sc.system);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 3u);  // a state change between each
    // The last particle is additive: the blend is normal again afterwards.
    ParticleSystem_ClearParticles(sc.system);
    ParticleSystem_CreateParticles(sc.system, 2, 2, add, 1);
    uint32_t normalDest = g_RenderStateCache.GetRenderState(ERS_DESTBLEND);
    ParticleSystem_Draw(sc.system);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_DESTBLEND), normalDest);
    // A drawing that ends early, after an additive particle, also leaves the blend normal.
    int32_t brief = ParticleType_Create();
    ParticleType_Life(brief, 0, 0);
    ParticleSystem_CreateParticles(sc.system, 3, 3, brief, 1);
    ParticleSystem_CreateParticles(sc.system, 4, 4, add, 1);
    Draws();
    ParticleSystem_Draw(sc.system);
    EXPECT_EQ(QuadCentres(), std::vector<float>{2});
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_DESTBLEND), normalDest);
}

// The room pass walks down the depths of the automatic-draw systems and draws at each depth
// the systems within 0.01 below it. Twenty thousand systems at separate depths, in an order
// unlike their indices, with depths changed, drawing turned off and on again, systems destroyed
// and remade and one cleared on the way: each drawable system comes exactly once, greatest depth
// first and by index at one depth, while a system at NaN, at infinity or below the lowest depth
// the walk knows is never drawn.
TEST_F(NullParticles, the_depth_walk_draws_each_system_once_from_the_greatest_depth)
{
    Particle_Init();
    const int32_t type = ParticleType_Create();
    constexpr int32_t kSystems = 20000;
    std::vector<float> depth(kSystems);
    std::vector<bool> drawable(kSystems, true);
    for (int32_t i = 0; i < kSystems; ++i) {
        ASSERT_EQ(ParticleSystem_Create(), i);
        depth[size_t(i)] = -float(i * 7919 % kSystems);
        ParticleSystem_Depth(i, depth[size_t(i)]);
        ParticleSystem_CreateParticles(i, float(i), 0, type, 1);
    }
    for (int32_t i = 0; i < kSystems; i += 97) {
        ParticleSystem_AutomaticDraw(i, false);
        drawable[size_t(i)] = false;
    }
    // Half-way between two other depths; some of these are not drawn automatically.
    for (int32_t i = 50; i < kSystems; i += 89) {
        depth[size_t(i)] += 0.5f;
        ParticleSystem_Depth(i, depth[size_t(i)]);
    }
    for (int32_t i = 0; i < kSystems; i += 97 * 5) {
        ParticleSystem_AutomaticDraw(i, true);
        drawable[size_t(i)] = true;
    }
    // Remade in the lowest free slots, at depth 0.
    std::vector<int32_t> destroyed;
    for (int32_t i = 30; i < kSystems; i += 101) {
        ParticleSystem_Destroy(i);
        destroyed.push_back(i);
    }
    for (int32_t i : destroyed) {
        ASSERT_EQ(ParticleSystem_Create(), i);
        depth[size_t(i)] = 0;
        drawable[size_t(i)] = true;
        ParticleSystem_CreateParticles(i, float(i), 0, type, 1);
    }
    // Clearing puts the depth back to 0 and the automatic drawing on.
    ParticleSystem_AutomaticDraw(7, false);
    ParticleSystem_Depth(7, 1234);
    for (int32_t i : {7, 23}) {
        ParticleSystem_Clear(i);
        ParticleSystem_CreateParticles(i, float(i), 0, type, 1);
        depth[size_t(i)] = 0;
    }
    for (auto [i, d] : {std::pair{11, NAN}, {13, INFINITY}, {17, -2e9f}}) {
        ParticleSystem_Depth(i, d);
        drawable[size_t(i)] = false;
    }
    ParticleSystem_Depth(19, NAN);
    ParticleSystem_Depth(19, 5000);
    depth[19] = 5000;

    std::vector<int32_t> order;
    for (int32_t i = 0; i < kSystems; ++i)
        if (drawable[size_t(i)]) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return depth[size_t(a)] > depth[size_t(b)]; });
    std::vector<float> expected(order.begin(), order.end());

    Draws();
    int32_t depths = 0;
    for (float d = ParticleSystem_GetMaxDepth(); d != kParticleNoDepth; d = ParticleSystem_GetNextDepth(d)) {
        ParticleSystem_DrawAtDepth(d);
        ASSERT_LE(++depths, kSystems);
    }
    EXPECT_EQ(QuadCentres(), expected);
}

// ---- Pixels -------------------------------------------------------------------------------------

class GLParticles : public GLDraw {
protected:
    void SetUp() override
    {
        GLDraw::SetUp();
        Particle_CreateTextures();
    }
    void TearDown() override
    {
        Particle_Free();
        GLDraw::TearDown();
    }
};

// Pillow's decode of a shape image: its 64 x 64 alpha values, row by row.
std::vector<int> ShapeAlpha(int shape)
{
    size_t size = 0;
    const uint8_t* png = ImageTable_Image(shape + 1, &size);
    std::string hex;
    for (size_t k = 0; k < size; ++k) {
        char b[3];
        snprintf(b, sizeof b, "%02x", png[k]);
        hex += b;
    }
    std::vector<std::string> out = Python_Run("from PIL import Image\nimport io\n"
                                              "im=Image.open(io.BytesIO(bytes.fromhex('" + hex + "'))).convert('RGBA')\n"
                                              "assert im.size==(64,64)\n"
                                              "print(' '.join(str(p[3]) for p in im.getdata()))\n"
                                              "print(' '.join(str(min(p[:3])) for p in im.getdata()))\n");
    std::vector<int> alpha;
    if (out.size() != 2) return alpha;
    std::istringstream in(out[0]);
    for (int a; in >> a;) alpha.push_back(a);
    std::istringstream white(out[1]);
    for (int w; white >> w;) EXPECT_EQ(w, 255) << "shape images are white";
    return alpha;
}

TEST_F(GLParticles, disk_at_scale_one_is_the_shape_image_times_colour_and_alpha)
{
    std::vector<int> alpha = ShapeAlpha(1);
    ASSERT_EQ(alpha.size(), 64u * 64u);
    Scene sc = NewScene();
    Particle_CreateTextures();
    ParticleType_Shape(sc.type, 1);
    ParticleType_Colour1(sc.type, 0x40C0FF);  // red FF, green C0, blue 40
    ParticleType_Alpha1(sc.type, 0.75f);
    sc.Add(32, 32);
    ParticleSystem_Draw(sc.system);
    auto img = Screen();
    int misses = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            double a = alpha[size_t(y) * 64 + x] / 255.0 * (int(0.75 * 255) / 255.0);
            uint32_t p = At(img, x, y);
            int want[3] = {int(std::lround(0xFF * a)), int(std::lround(0xC0 * a)), int(std::lround(0x40 * a))};
            int got[3] = {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
            for (int k = 0; k < 3; ++k)
                if (std::abs(want[k] - got[k]) > 1 && ++misses <= 5)
                    ADD_FAILURE() << x << "," << y << " channel " << k << " " << got[k] << " not " << want[k];
        }
    EXPECT_EQ(misses, 0);
}

TEST_F(GLParticles, additive_particles_add_to_what_is_below)
{
    std::vector<int> alpha = ShapeAlpha(2);  // the square: solid in its middle
    ASSERT_EQ(alpha.size(), 64u * 64u);
    ASSERT_EQ(alpha[32 * 64 + 32], 255);
    GR_Clear(0xFF404040, 1.0f, 0, 7);
    Scene sc = NewScene();
    Particle_CreateTextures();
    ParticleType_Shape(sc.type, 2);
    ParticleType_Colour1(sc.type, 0x000080);  // red 0x80
    ParticleType_Alpha1(sc.type, 1);
    ParticleType_Blend(sc.type, true);
    sc.Add(32, 32);
    ParticleSystem_Draw(sc.system);
    uint32_t p = At(Screen(), 32, 32);
    EXPECT_NEAR(int(p >> 16 & 255), 0x40 + 0x80, 1);
    EXPECT_NEAR(int(p >> 8 & 255), 0x40, 1);
    EXPECT_NEAR(int(p & 255), 0x40, 1);
    // The same particle drawn normally covers the grey.
    ParticleType_Blend(sc.type, false);
    ParticleSystem_Draw(sc.system);
    p = At(Screen(), 32, 32);
    EXPECT_NEAR(int(p >> 16 & 255), 0x80, 1);
    EXPECT_NEAR(int(p >> 8 & 255), 0, 1);
}

TEST_F(GLParticles, rotated_and_offset_square_covers_its_turned_quad)
{
    Scene sc = NewScene();
    Particle_CreateTextures();
    ParticleType_Shape(sc.type, 2);
    ParticleType_Size(sc.type, 0.25f, 0.25f, 0, 0);  // 16 x 16 of the texture
    ParticleType_Orientation(sc.type, 45, 45, 0, 0, false);
    ParticleSystem_Position(sc.system, 10, -4);
    sc.Add(22, 36);
    ParticleSystem_Draw(sc.system);
    auto img = Screen();
    // Centre (32, 32); the texture's solid part is about 60 of its 64 pixels, so test well inside
    // and well outside the turned 16 x 16 square (a diamond of half-diagonal 11.3).
    struct Probe {
        int x, y;
        bool lit;
    } probes[] = {{32, 32, true}, {32, 24, true}, {39, 32, true}, {25, 32, true},
                  {24, 24, false}, {40, 40, false}, {32, 45, false}, {20, 32, false}};
    for (const Probe& p : probes)
        EXPECT_EQ((At(img, p.x, p.y) & 0xFFFFFF) == 0xFFFFFF, p.lit) << p.x << "," << p.y << " " << std::hex
                                                                      << At(img, p.x, p.y);
}

TEST_F(GLParticles, sprite_particles_draw_their_frame_with_colour_and_alpha)
{
    auto* sprite = new CSprite();
    sprite->width = sprite->height = 8;
    sprite->xOrigin = sprite->yOrigin = 4;
    sprite->frameCount = 2;
    sprite->frameBitmaps = {new CBitmap32(8, 8, 0xFFFFFFFF), new CBitmap32(8, 8, 0xFF00FF00)};
    sprite->CreateTextures();
    int32_t index = Sprite_Add(sprite);
    Scene sc = NewScene();
    ParticleType_Sprite(sc.type, index, true, false, false);
    ParticleType_Colour1(sc.type, 0x00FFFF);  // yellow
    ParticleType_Scale(sc.type, 2, 2);
    CParticle& p = sc.Add(16, 16);
    sc.Add(48, 48).age = 1;  // animated: frame 1
    (void)p;
    ParticleSystem_Draw(sc.system);
    auto img = Screen();
    EXPECT_EQ(At(img, 16, 16) & 0xFFFFFF, 0xFFFF00u);  // white frame times yellow
    EXPECT_EQ(At(img, 9, 16) & 0xFFFFFF, 0xFFFF00u);   // scale 2: 16 wide around x 16
    EXPECT_EQ(At(img, 6, 16) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(img, 48, 48) & 0xFFFFFF, 0x00FF00u);  // green frame times yellow
    Sprite_Free();
}

}  // namespace
