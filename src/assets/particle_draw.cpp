// Drawing particle systems: sprites through the sprite drawing, shapes as one textured quad
// each from the 14 built-in shape textures; and the depth queries of the room draw pass.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>
#include "assets/particle_internal.h"
#include "assets/particles.h"
#include "assets/sprite.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/device.h"
#include "graphics/image_table.h"
#include "graphics/render_state.h"
#include "graphics/transform.h"

namespace {

// The vertex colour: the engine colour with red and blue exchanged, the alpha byte saturated.
uint32_t VertexColour(uint32_t colour, float alpha)
{
    float a = alpha * 255.0f;
    uint32_t byte = a > 255.0f ? 255u : (a >= 0.0f ? uint32_t(int32_t(a)) : 0u);
    return byte << 24 | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
}

void DrawShape(D3DTexture* texture, float cx, float cy, float hx, float hy, float angle, uint32_t argb)
{
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, texture, 24, 6));
    if (!v) return;
    const float X = std::trunc(cx), Y = std::trunc(cy);
    const float dx[4] = {-hx, hx, hx, -hx}, dy[4] = {-hy, -hy, hy, hy};
    float px[4], py[4];
    if (std::fabs(angle) < 0.01f) {
        for (int k = 0; k < 4; ++k) px[k] = X + dx[k], py[k] = Y + dy[k];
    } else {
        float r = angle * 0.017453292f, s = std::sin(r), c = std::cos(r);
        for (int k = 0; k < 4; ++k) {
            px[k] = X + c * dx[k] + s * dy[k];
            py[k] = Y - s * dx[k] + c * dy[k];
        }
    }
    const float z = g_Transform.depth;
    v[0] = {px[0], py[0], z, argb, 0.0f, 0.0f};
    v[1] = {px[1], py[1], z, argb, 1.0f, 0.0f};
    v[2] = {px[2], py[2], z, argb, 1.0f, 1.0f};
    v[3] = v[2];
    v[4] = {px[3], py[3], z, argb, 0.0f, 1.0f};
    v[5] = v[0];
}

// One particle; false ends the drawing of the system. A particle of a missing type is skipped;
// one of life 0 or less (made after the update), of a sprite without frames or of a shape
// outside the 14 ends the drawing, and the particles after it are not drawn this time.
bool DrawParticle(const CParticleSystem& s, const CParticle& p, bool& additive)
{
    if (p.life <= 0) return false;
    const CParticleType* t = ParticleType_Get(p.type);
    if (!t) return true;
    CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Get(t->sprite) : nullptr;
    if (sprite && sprite->frameCount <= 0) return false;
    if (!sprite && (t->shape < 0 || t->shape >= kParticleShapeCount)) return false;

    const int64_t age = p.age, seed = p.wiggleSeed;
    float angle = p.orientation;
    if (t->orientationRelative) angle = angle + p.direction;
    angle = angle + t->orientationWiggle * Particle_Tri(float((age + 2 * seed) % 16) * 0.25f);
    const float size = p.size + t->sizeWiggle * Particle_Tri(float((seed + age) % 16) * 0.25f);

    if (t->additive != additive) {
        GR_SetBlendMode(t->additive ? 1 : 0);
        additive = t->additive;
    }
    const float x = p.x + s.x, y = p.y + s.y;
    if (sprite) {
        int64_t frame = p.startFrame;
        if (t->animate) {
            if (t->stretch) frame = int64_t(sprite->frameCount) * age / p.life + p.startFrame;
            else frame = p.startFrame + age;
        }
        sprite->Draw(int32_t(frame % int64_t(sprite->frameCount)), x, y, t->xScale * size, t->yScale * size, angle,
                     p.colour, p.alpha);
        return true;
    }
    D3DTexture* texture = g_Particles.shapes[t->shape];
    if (!texture) return true;
    DrawShape(texture, x, y, 32.0f * t->xScale * size, 32.0f * t->yScale * size, angle,
              VertexColour(p.colour, p.alpha));
    return true;
}

}  // namespace

void ParticleSystem_Draw(int32_t index)
{
    const CParticleSystem* s = ParticleSystem_Get(index);
    if (!s) return;
    const bool interpolation = GR_GetTextureInterpolation();
    bool additive = false;
    const size_t n = s->particles.size();
    for (size_t k = 0; k < n; ++k)
        if (!DrawParticle(*s, s->particles[s->oldToNew ? k : n - 1 - k], additive)) break;
    if (additive) GR_SetBlendMode(0);
    GR_SetTextureInterpolation(interpolation);
}

void Particle_CreateTextures()
{
    for (int shape = 0; shape < kParticleShapeCount; ++shape) {
        if (g_Particles.shapes[shape]) D3DTexture_Free(g_Particles.shapes[shape]);
        g_Particles.shapes[shape] = ImageTable_CreateTexture(shape + 1);
    }
}

D3DTexture* Particle_ShapeTexture(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapeCount ? g_Particles.shapes[shape] : nullptr;
}

void Particle_FreeTextures()
{
    for (D3DTexture*& texture : g_Particles.shapes) {
        if (texture) {
            Batch_ForgetTexture(texture);
            D3DTexture_Free(texture);
        }
        texture = nullptr;
    }
}

float ParticleSystem_GetMaxDepth() { return ParticleSystem_GetNextDepth(INFINITY); }

// The room pass walks down from the greatest depth, drawing at each depth the systems up to
// 0.01 below it. Each system is drawn exactly once in that walk: the next depth skips the
// systems the last one drew, and a depth draws none above itself (a system a little above it
// was drawn at an earlier depth).
namespace {
bool DrawnAtDepth(float systemDepth, float d) { return systemDepth <= d && d - systemDepth < 0.01f; }
}  // namespace

float ParticleSystem_GetNextDepth(float d)
{
    // Down from the nearest system below d: the first one not drawn at d is the greatest.
    if (std::isnan(d)) return kParticleNoDepth;
    const auto& order = g_Particles.drawOrder;
    for (auto it = order.lower_bound({d, INT32_MIN}); it != order.begin();) {
        --it;
        if (DrawnAtDepth(it->first, d)) continue;
        // The value of the lowest index at that depth, as a walk by index finds it first: 0
        // and -0 are one depth.
        const float depth = order.lower_bound({it->first, INT32_MIN})->first;
        return depth > kParticleNoDepth ? depth : kParticleNoDepth;
    }
    return kParticleNoDepth;
}

void ParticleSystem_DrawAtDepth(float d)
{
    // The systems drawn at d lie together just below it (the further below d, the larger the
    // gap); they are drawn in index order.
    if (std::isnan(d)) return;
    const auto& order = g_Particles.drawOrder;
    std::vector<int32_t> drawn;
    for (auto it = order.upper_bound({d, INT32_MAX}); it != order.begin();) {
        --it;
        if (!DrawnAtDepth(it->first, d)) break;
        drawn.push_back(it->second);
    }
    std::sort(drawn.begin(), drawn.end());
    for (int32_t index : drawn) ParticleSystem_Draw(index);
}
