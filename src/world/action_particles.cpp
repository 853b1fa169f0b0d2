// The particle actions' own system and slots. The slots hold particle type and emitter
// numbers of the particle systems (assets/particles.h), reached through
// g_ActionParticleServices so tests can watch the calls.
#include "assets/particles.h"
#include "world/actions.h"
#include "world/error_report.h"

namespace {

bool InSlots(int32_t slot) { return slot >= 0 && slot < ACTION_PARTICLE_SLOTS; }

void EnsureSystem()
{
    if (g_ActionParticles.system < 0) g_ActionParticles.system = g_ActionParticleServices.systemCreate();
}

}  // namespace

// The actions keep colours as BGR words; the particle types store them as the same 32 bits.
ActionParticleServices g_ActionParticleServices = {
    ParticleSystem_Create,
    ParticleSystem_Destroy,
    ParticleSystem_Clear,
    ParticleSystem_ClearParticles,
    ParticleSystem_Depth,
    ParticleType_Create,
    ParticleType_Shape,
    ParticleType_Sprite,
    ParticleType_Size,
    [](int32_t type, uint32_t c1, uint32_t c2) { ParticleType_Colour2(type, int32_t(c1), int32_t(c2)); },
    [](int32_t type, uint32_t c1, uint32_t c2) { ParticleType_ColourMix(type, int32_t(c1), int32_t(c2)); },
    ParticleType_Alpha2,
    ParticleType_Life,
    ParticleType_Speed,
    ParticleType_Direction,
    ParticleType_Gravity,
    ParticleType_Step,
    ParticleType_Death,
    ParticleEmitter_Create,
    ParticleEmitter_Destroy,
    ParticleEmitter_Region,
    ParticleEmitter_Burst,
    ParticleEmitter_Stream,
};

ActionParticleState g_ActionParticles;

void ActionParticles_Reset()
{
    g_ActionParticles.system = -1;
    for (int i = 0; i < ACTION_PARTICLE_SLOTS; ++i) g_ActionParticles.types[i] = g_ActionParticles.emitters[i] = -1;
}

void ActionParticles_SystemCreate(float depth)
{
    EnsureSystem();
    g_ActionParticleServices.systemClear(g_ActionParticles.system);
    g_ActionParticleServices.systemDepth(g_ActionParticles.system, depth);
    // The types and emitters made before are not destroyed, only forgotten.
    int32_t system = g_ActionParticles.system;
    ActionParticles_Reset();
    g_ActionParticles.system = system;
}

void ActionParticles_SystemDestroy()
{
    if (g_ActionParticles.system < 0) return;
    g_ActionParticleServices.systemDestroy(g_ActionParticles.system);
    g_ActionParticles.system = -1;
    // Emitters die with their system; an emitter slot keeping a dead number would make the
    // next create in that slot skip making a new one.
    for (int32_t& emitter : g_ActionParticles.emitters) emitter = -1;
}

void ActionParticles_SystemClear()
{
    if (g_ActionParticles.system >= 0) g_ActionParticleServices.systemClearParticles(g_ActionParticles.system);
}

int32_t ActionParticles_EnsureType(int32_t slot)
{
    if (!InSlots(slot)) return -1;
    EnsureSystem();
    int32_t& type = g_ActionParticles.types[slot];
    if (type < 0) type = g_ActionParticleServices.typeCreate();
    return type;
}

int32_t ActionParticles_TypeIn(int32_t slot) { return InSlots(slot) ? g_ActionParticles.types[slot] : -1; }

void ActionParticles_EmitterCreate(int32_t slot, int32_t shape, float xmin, float xmax, float ymin, float ymax)
{
    if (!InSlots(slot)) return;
    EnsureSystem();
    int32_t& emitter = g_ActionParticles.emitters[slot];
    if (emitter < 0) emitter = g_ActionParticleServices.emitterCreate(g_ActionParticles.system);
    if (emitter < 0) return;
    g_ActionParticleServices.emitterRegion(g_ActionParticles.system, emitter, xmin, xmax, ymin, ymax, shape, 0);
}

void ActionParticles_EmitterDestroy(int32_t slot)
{
    if (!InSlots(slot)) return;
    EnsureSystem();
    int32_t& emitter = g_ActionParticles.emitters[slot];
    if (emitter < 0) return;
    g_ActionParticleServices.emitterDestroy(g_ActionParticles.system, emitter);
    emitter = -1;
}

void ActionParticles_Emit(int32_t emitterSlot, int32_t typeSlot, int32_t number, bool stream)
{
    if (!InSlots(emitterSlot)) return;
    EnsureSystem();
    int32_t emitter = g_ActionParticles.emitters[emitterSlot];
    if (emitter < 0) {
        Error_Report("The particle emitter must first be created.", false);
        return;
    }
    int32_t type = ActionParticles_TypeIn(typeSlot);
    (stream ? g_ActionParticleServices.emitterStream : g_ActionParticleServices.emitterBurst)(
        g_ActionParticles.system, emitter, type, number);
}
