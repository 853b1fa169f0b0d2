// Particle emitters: regions of a system where bursts and streams place new particles, and the
// random values by distribution that pick the points.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "assets/particle_internal.h"
#include "assets/particles.h"
#include "core/console.h"
#include "core/random.h"

namespace {

constexpr double kSixth = 0.1666666716337204;  // 1/6 in single precision

// The emitter when it is in use (or, with `any`, whatever its state), else null.
CParticleEmitter* EmitterOf(int32_t system, int32_t emitter, bool any = false)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s || emitter < 0 || size_t(emitter) >= s->emitters.size()) return nullptr;
    CParticleEmitter* e = &s->emitters[size_t(emitter)];
    return any || e->inUse ? e : nullptr;
}

// A gaussian sample in [-3, 3): the loop that both gaussian distributions share.
float GaussianSample()
{
    for (;;) {
        float x = float((Random_Real(1.0) - 0.5) * 6.0);
        float y = float(std::exp(-0.5 * double(x) * double(x)));
        if (Random_Real(1.0) < double(y)) return x;
    }
}

}  // namespace

float Particle_RandomRange(float min, float max, int32_t distribution)
{
    float d = max - min;
    if (!(d > 0.0f)) return min;
    switch (distribution) {
    case PS_DISTR_GAUSSIAN: {
        float x = GaussianSample();
        return float(double(min) + double(float(x + 3.0f)) * kSixth * double(d));
    }
    case PS_DISTR_INVGAUSSIAN: {
        float x = GaussianSample();
        if (x < 0.0f) x = x + 6.0f;
        return float(double(min) + double(x) * kSixth * double(d));
    }
    default: return float(double(min) + Random_Real(1.0) * double(d));
    }
}

int32_t ParticleEmitter_Create(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return -1;
    size_t i = 0;
    while (i < s->emitters.size() && s->emitters[i].inUse) ++i;
    if (i == s->emitters.size()) s->emitters.emplace_back();
    s->emitters[i] = CParticleEmitter();
    s->emitters[i].inUse = true;
    return int32_t(i);
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    if (CParticleEmitter* e = EmitterOf(system, emitter)) e->inUse = false;
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    if (CParticleSystem* s = ParticleSystem_Get(system)) std::vector<CParticleEmitter>().swap(s->emitters);
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return EmitterOf(system, emitter) != nullptr; }

void ParticleEmitter_Clear(int32_t system, int32_t emitter)
{
    if (CParticleEmitter* e = EmitterOf(system, emitter)) {
        *e = CParticleEmitter();
        e->inUse = true;
    }
}

void ParticleEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution)
{
    if (CParticleEmitter* e = EmitterOf(system, emitter)) {
        e->xMin = xmin, e->xMax = xmax, e->yMin = ymin, e->yMax = ymax;
        e->shape = shape, e->distribution = distribution;
    }
}

void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    if (!ParticleSystem_Exists(system)) {
        g_TraceConsole->Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    // The in-use flag is not looked at; an index outside the slots changes nothing.
    if (CParticleEmitter* e = EmitterOf(system, emitter, true)) e->streamType = type, e->streamNumber = number;
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    CParticleEmitter* found = EmitterOf(system, emitter);
    if (!found) return;
    // A copy: particle creation never touches the emitters, but the region stays fixed anyway.
    const CParticleEmitter e = *found;
    if (number < 0) {
        if (Random_Int(number == INT32_MIN ? INT32_MAX : -number) != 0) return;
        number = 1;
    }
    if (number <= 0) return;
    // Each point is made on its own, so a number as large as 2^31 with no type to make or no
    // room left would try that many times, a console line each: the line is printed once and
    // the burst stops at what the system still holds.
    if (!ParticleType_Exists(type)) {
        ParticleSystem_CreateParticles(system, e.xMin, e.yMin, type, 1);
        return;
    }
    const size_t held = ParticleSystem_Get(system)->particles.size();
    const size_t room = kParticlesPerSystemMost - std::min(held, kParticlesPerSystemMost);
    if (size_t(number) > room) {
        g_TraceConsole->Output("part_particles_create :: too many particles in the system!\n");
        number = int32_t(room);
    }
    for (int32_t made = 0; made < number;) {
        float u = Particle_RandomRange(0.0f, 1.0f, e.distribution);
        float v = Particle_RandomRange(0.0f, 1.0f, e.distribution);
        if (e.distribution == PS_DISTR_INVGAUSSIAN && e.shape != PS_SHAPE_LINE) {
            // One coordinate becomes uniform: the points gather along the edges, not the corners.
            if (Random_Real(1.0) < 0.5) u = float(Random_Real(1.0));
            else v = float(Random_Real(1.0));
        }
        if (e.shape == PS_SHAPE_ELLIPSE) {
            float du = u - 0.5f, dv = v - 0.5f;
            if (du * du + dv * dv > 0.25f) continue;
        } else if (e.shape == PS_SHAPE_DIAMOND) {
            if (std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
        } else if (e.shape == PS_SHAPE_LINE) {
            v = u;
        }
        float x = e.xMin + (e.xMax - e.xMin) * u;
        float y = e.yMin + (e.yMax - e.yMin) * v;
        ParticleSystem_CreateParticles(system, x, y, type, 1);
        ++made;
    }
}
