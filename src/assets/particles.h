// Particles: particle types (how a particle looks and behaves over its life), particle systems
// (the live particles and emitters of one drawing layer) and the emitters of a system. Scripts,
// the particle actions and the ready-made effects all drive them through these operations.
// All particle arithmetic is single precision. Every operation ignores an index that names no
// type, system or emitter (queries answer false, 0 or -1).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class D3DTexture;

constexpr int kParticleShapeCount = 14;  // pt_shape_pixel .. pt_shape_snow
constexpr float kParticleNoDepth = -1e9f;
// The most particles one system holds (64 MB of them): a creation past it makes only as many as
// fit, instead of a count as large as 2^31 asking for 128 GB.
constexpr size_t kParticlesPerSystemMost = size_t(1) << 20;

struct CParticleType {
    int32_t sprite = -1;
    bool animate = true, stretch = false, randomFrame = false;
    int32_t shape = 0;
    float sizeMin = 1, sizeMax = 1, sizeIncrease = 0, sizeWiggle = 0;
    float xScale = 1, yScale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathNumber = 0, stepType = 0, stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncrease = 0, speedWiggle = 0;
    float directionMin = 0, directionMax = 0, directionIncrease = 0, directionWiggle = 0;
    float gravityAmount = 0, gravityDirection = 270;
    float orientationMin = 0, orientationMax = 0, orientationIncrease = 0, orientationWiggle = 0;
    bool orientationRelative = false;
    int32_t colourMode = 0;
    // Colours 1..3 (modes 0, 1, 2, 5); red, green, blue min/max (mode 3); hue, saturation,
    // value min/max (mode 4).
    int32_t colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha[3] = {1, 1, 1};
    bool additive = false;
    uint64_t serial = 0;  // unique per record made; tells a reused index from the one remembered
};

struct CParticle {
    bool alive = false;
    int32_t type = 0, age = 0, life = 0;
    float x = 0, y = 0, xPrevious = 0, yPrevious = 0;
    float speed = 0, direction = 0, orientation = 0;
    uint32_t colour = 0;
    float alpha = 0, size = 0;
    int32_t startFrame = 0, wiggleSeed = 0;
};

enum ParticleEmitterShape : int32_t { PS_SHAPE_RECTANGLE = 0, PS_SHAPE_ELLIPSE = 1, PS_SHAPE_DIAMOND = 2, PS_SHAPE_LINE = 3 };
enum ParticleDistribution : int32_t { PS_DISTR_LINEAR = 0, PS_DISTR_GAUSSIAN = 1, PS_DISTR_INVGAUSSIAN = 2 };

struct CParticleEmitter {
    bool inUse = false;
    int32_t streamNumber = 0;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t distribution = 0, shape = 0, streamType = 0;
};

struct CParticleSystem {
    std::vector<CParticle> particles;  // live particles first, in creation order
    std::vector<CParticleEmitter> emitters;
    bool oldToNew = true;
    float depth = 0, x = 0, y = 0;
    bool automaticUpdate = true, automaticDraw = true;
    uint64_t serial = 0;
};

// ---- Types -----------------------------------------------------------------------------------
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t index);
bool ParticleType_Exists(int32_t index);
// Null for an index that names no type.
CParticleType* ParticleType_Get(int32_t index);
void ParticleType_Clear(int32_t index);
void ParticleType_Shape(int32_t index, int32_t shape);
void ParticleType_Sprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_Size(int32_t index, float min, float max, float increase, float wiggle);
void ParticleType_Scale(int32_t index, float x, float y);
void ParticleType_Life(int32_t index, int32_t min, int32_t max);
void ParticleType_Step(int32_t index, int32_t number, int32_t type);
void ParticleType_Death(int32_t index, int32_t number, int32_t type);
void ParticleType_Speed(int32_t index, float min, float max, float increase, float wiggle);
void ParticleType_Direction(int32_t index, float min, float max, float increase, float wiggle);
void ParticleType_Orientation(int32_t index, float min, float max, float increase, float wiggle, bool relative);
void ParticleType_Gravity(int32_t index, float amount, float direction);
void ParticleType_Colour1(int32_t index, int32_t c1);
void ParticleType_Colour2(int32_t index, int32_t c1, int32_t c2);
void ParticleType_Colour3(int32_t index, int32_t c1, int32_t c2, int32_t c3);
void ParticleType_ColourMix(int32_t index, int32_t c1, int32_t c2);
void ParticleType_ColourRGB(int32_t index, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                            int32_t bmax);
void ParticleType_ColourHSV(int32_t index, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                            int32_t vmax);
void ParticleType_Alpha1(int32_t index, float a);
void ParticleType_Alpha2(int32_t index, float a1, float a2);
void ParticleType_Alpha3(int32_t index, float a1, float a2, float a3);
void ParticleType_Blend(int32_t index, bool additive);

// ---- Systems ---------------------------------------------------------------------------------
int32_t ParticleSystem_Create();
void ParticleSystem_Destroy(int32_t index);
bool ParticleSystem_Exists(int32_t index);
CParticleSystem* ParticleSystem_Get(int32_t index);
void ParticleSystem_Clear(int32_t index);
void ParticleSystem_DrawOrder(int32_t index, bool oldToNew);
void ParticleSystem_Depth(int32_t index, float depth);
void ParticleSystem_Position(int32_t index, float x, float y);
void ParticleSystem_AutomaticUpdate(int32_t index, bool on);
void ParticleSystem_AutomaticDraw(int32_t index, bool on);
void ParticleSystem_Update(int32_t index);
void ParticleSystem_Draw(int32_t index);
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t count);
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour,
                                          int32_t count);
void ParticleSystem_ClearParticles(int32_t index);
int32_t ParticleSystem_ParticleCount(int32_t index);

// ---- Emitters --------------------------------------------------------------------------------
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
// A random value in [min, max] by distribution (0 linear, 1 gaussian, 2 inverse gaussian);
// min, drawing nothing, when max - min is 0 or less.
float Particle_RandomRange(float min, float max, int32_t distribution);

// ---- Module ----------------------------------------------------------------------------------
// Start-up (and every restart): frees every type and system.
void Particle_Init();
// The 14 shape textures from the built-in image table (images 1..14).
void Particle_CreateTextures();
D3DTexture* Particle_ShapeTexture(int32_t shape);
// Updates every system whose automatic update is on, from index 0 upward.
void ParticleSystem_UpdateAll();
// Depths of the automatic-draw systems: the greatest, the greatest below d (kParticleNoDepth
// when none); drawing every automatic-draw system within 0.01 of d.
float ParticleSystem_GetMaxDepth();
float ParticleSystem_GetNextDepth(float d);
void ParticleSystem_DrawAtDepth(float d);
// Shutdown: every system, type and shape texture.
void Particle_Free();
// Table sizes (slots, free or not).
int32_t ParticleType_SlotCount();
int32_t ParticleSystem_SlotCount();

// The part_*, effect_* built-ins (61 names).
void Particle_RegisterBuiltins();
