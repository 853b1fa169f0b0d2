// Particles drawn with a sprite frame on the recording null device: six vertices per selected
// particle, the frame's corners around each particle, its colours and texture coordinates.
#include "graphics/graphics_fixture.h"
#include <cmath>
#include <cstring>
#include "assets/sprite.h"
#include "graphics/batch.h"
#include "graphics/texture_slots.h"
#include "physics/physics_world.h"

namespace {

struct ParticleDraw : NullGraphics {
    void SetUp() override
    {
        NullGraphics::SetUp();
        std::vector<uint8_t> pixels(64 * 32 * 4, 0xFF);
        slot = Texture_Create(64, 32, pixels.data(), int(pixels.size()));
        auto* sprite = new CSprite();
        sprite->frameCount = 1;
        sprite->width = 16;
        sprite->height = 8;
        sprite->xOrigin = 4;
        sprite->yOrigin = 2;
        sprite->ownsPageEntries = true;
        // Source (8, 4, 16, 8) of the 64 x 32 page, drawn at target offset (1, 0).
        sprite->pageEntries.push_back(new TexturePageEntry{8, 4, 16, 8, 1, 0, 16, 8, 18, 8, int16_t(slot)});
        spriteIndex = Sprite_Add(sprite, "particle_sprite");
        device->captureVertices = true;
    }
    void TearDown() override
    {
        device->captureVertices = false;
        Sprite_Free();
        Texture_Free(slot);
        NullGraphics::TearDown();
    }
    std::vector<BatchVertex> Drawn()
    {
        GraphicsFlush();
        std::vector<BatchVertex> out;
        for (const auto& d : device->draws) {
            const size_t n = d.vertices.size() / sizeof(BatchVertex);
            const size_t at = out.size();
            out.resize(at + n);
            std::memcpy(out.data() + at, d.vertices.data(), n * sizeof(BatchVertex));
        }
        device->ClearLog();
        return out;
    }
    int slot = -1;
    int32_t spriteIndex = -1;
};

TEST_F(ParticleDraw, six_vertices_per_selected_particle_with_the_frame_around_it)
{
    CPhysicsWorld world(0.1f, 60);
    world.CreateParticle(0, 100, 50, 0, 0, 0x0000FF, 1, 0);            // drawn: flags 0
    world.CreateParticle(1 << 5, 200, 80, 0, 0, 0x00FF00, 0.5f, 2);    // drawn when the mask has bit 5
    world.CreateParticle(1 << 6, 300, 90, 0, 0, 0xFF0000, 1, 2);       // never with mask 1 << 5
    world.DrawParticles(1 << 5, 0, spriteIndex, 0);
    std::vector<BatchVertex> v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    // First particle: left = 100 + (1 - 4), top = 50 + (0 - 2), 16 x 8.
    const float corners[6][2] = {{97, 48}, {113, 48}, {113, 56}, {113, 56}, {97, 56}, {97, 48}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(v[size_t(k)].x, corners[k][0], 1e-3) << k;
        EXPECT_NEAR(v[size_t(k)].y, corners[k][1], 1e-3) << k;
        EXPECT_EQ(v[size_t(k)].colour, 0xFFFF0000u) << k;  // red, opaque, in ARGB
    }
    EXPECT_FLOAT_EQ(v[0].u, 8.0f / 64);
    EXPECT_FLOAT_EQ(v[0].v, 4.0f / 32);
    EXPECT_FLOAT_EQ(v[2].u, 24.0f / 64);
    EXPECT_FLOAT_EQ(v[2].v, 12.0f / 32);
    EXPECT_EQ(v[6].colour, 0x7F00FF00u);
    // The category selects too.
    world.DrawParticles(0xFFFF, 2, spriteIndex, 0);
    EXPECT_EQ(Drawn().size(), 12u);
    // A frame outside the sprite draws nothing.
    world.DrawParticles(0xFFFF, 0, spriteIndex, 1);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(ParticleDraw, ext_scales_rotates_and_colours_every_vertex)
{
    CPhysicsWorld world(0.1f, 60);
    world.CreateParticle(0, 100, 50, 0, 0, 0x0000FF, 1, 0);
    // Below 0.001 radians (0.01 degrees) the corners are placed unrotated.
    world.DrawParticlesExt(1, 0, spriteIndex, 0, 2, 3, 0.01f, 0x102030, 0.5f);
    std::vector<BatchVertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(v[0].x, 100 + (1 - 4) * 2, 1e-3);
    EXPECT_NEAR(v[0].y, 50 + (0 - 2) * 3, 1e-3);
    EXPECT_NEAR(v[2].x, 100 - 6 + 32, 1e-3);
    EXPECT_NEAR(v[2].y, 50 - 6 + 24, 1e-3);
    EXPECT_EQ(v[0].colour, 0x7F302010u);
    // 90 degrees: (dx, dy) goes to (dy, -dx).
    world.DrawParticlesExt(1, 0, spriteIndex, 0, 1, 1, 90, 0xFFFFFF, 1);
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(v[0].x, 100 + (-2), 1e-3);
    EXPECT_NEAR(v[0].y, 50 - (-3), 1e-3);
}

}  // namespace
