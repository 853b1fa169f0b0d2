// What the particle files share behind the public header: the two tables, the float-to-integer
// conversions and the triangle wave of the wiggles.
#pragma once
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>
#include "assets/particles.h"
#include "core/maths.h"

struct ParticleTables {
    std::vector<CParticleType*> types;
    std::vector<CParticleSystem*> systems;
    D3DTexture* shapes[kParticleShapeCount] = {};
    // The automatic-draw systems whose depth is a number, by (depth, index), kept up to date by
    // every change of a system's depth or automatic drawing: the room pass's walk down the
    // depths finds each next system here instead of looking at every system at every depth.
    std::set<std::pair<float, int32_t>> drawOrder;
    uint64_t nextSerial = 1;
};
extern ParticleTables g_Particles;

// A triangle wave over m in [0, 4): -1 at 0, 1 at 2.
inline float Particle_Tri(float m) { return (m > 2.0f ? 4.0f - m : m) - 1.0f; }

// The shape textures go with the device at shutdown.
void Particle_FreeTextures();
