// The particle actions' own system and slots. The slots hold particle type and emitter
// numbers of the particle subsystem, reached through g_ActionParticleServices.
#include "world/actions.h"
#include "world/error_report.h"

namespace {

// not built yet: the particle subsystem. Until it lands nothing is created (every create
// answers -1), so the slots stay empty and the emitter actions report that none exists.
int32_t NoParticleObject() { return -1; }
int32_t NoEmitter(int32_t) { return -1; }
template <typename... Args> void Ignore(Args...) {}

bool InSlots(int32_t slot) { return slot >= 0 && slot < ACTION_PARTICLE_SLOTS; }

void EnsureSystem()
{
    if (g_ActionParticles.system < 0) g_ActionParticles.system = g_ActionParticleServices.systemCreate();
}

}  // namespace

ActionParticleServices g_ActionParticleServices = {
    NoParticleObject, Ignore, Ignore, Ignore, Ignore, NoParticleObject, Ignore, Ignore, Ignore, Ignore, Ignore, Ignore,
    Ignore, Ignore, Ignore, Ignore, Ignore, Ignore, NoEmitter, Ignore, Ignore, Ignore, Ignore,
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
