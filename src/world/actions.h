// The logic of the action_* built-ins (the run-time side of drag-and-drop actions) that is
// more than a call of another subsystem: the keypad move, the random placement, the value
// comparison, creating instances, the dice and alignment tests, the health-bar colour codes,
// and the particle actions' own system with its sixteen type and emitter slots.
#pragma once
#include "core/value.h"
#include <cstdint>

struct CInstance;

// The relative rule: with the relative flag set the value is added to the current one.
float Action_Relative(float value, float current);

// directions: nine "0"/"1" characters, keypad positions from the bottom row up.
void Action_Move(CInstance* self, const char* directions, float speed);
void Action_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap);
// 1 or 0; kinds that differ report "Cannot compare arguments." and give 0.
double Action_CompareValues(const RValue& a, const RValue& b, int32_t operation);
// Creates the object at (x, y) (relative rule applied) and runs its Create event; with motion
// speed and direction are set first.
void Action_CreateObject(CInstance* self, int32_t object, float x, float y, bool motion, float speed,
                         float direction);
// objects: four object numbers; nothing when none exists.
void Action_CreateObjectRandom(CInstance* self, const int32_t objects[4], float x, float y);
void Action_KillObject(CInstance* self);
bool Action_IfDice(double sides);
bool Action_IfAligned(CInstance* self, double hsnap, double vsnap);
bool Action_IfMouse(int32_t button);
bool Action_IfNumber(int32_t object, double number, int32_t operation);
// 1 less than, 2 greater than, anything else equal.
bool Action_Test(double value, double against, int32_t operation);

// The webpage action opens only http, https and mailto addresses.
bool Action_WebAddressAllowed(const char* address);

struct HealthColours {
    uint32_t background, minimum, middle, maximum;
};
HealthColours Action_HealthColours(int32_t backgroundCode, int32_t barCode);
void Action_DrawHealth(float x1, float y1, float x2, float y2, int32_t backgroundCode, int32_t barCode);
void Action_SetLives(int32_t lives);
void Action_SetHealth(double health);

// The particle actions work on one system of their own and sixteen type and emitter slots;
// slots outside 0..15 do nothing. The particle subsystem is reached through these entries.
constexpr int ACTION_PARTICLE_SLOTS = 16;
struct ActionParticleServices {
    int32_t (*systemCreate)();
    void (*systemDestroy)(int32_t system);
    void (*systemClear)(int32_t system);            // the system back to its defaults
    void (*systemClearParticles)(int32_t system);
    void (*systemDepth)(int32_t system, float depth);
    int32_t (*typeCreate)();
    void (*typeShape)(int32_t type, int32_t shape);
    void (*typeSprite)(int32_t type, int32_t sprite, bool animate, bool stretch, bool random);
    void (*typeSize)(int32_t type, float minimum, float maximum, float increase, float wiggle);
    void (*typeColour2)(int32_t type, uint32_t colour1, uint32_t colour2);
    void (*typeColourMix)(int32_t type, uint32_t colour1, uint32_t colour2);
    void (*typeAlpha2)(int32_t type, float alpha1, float alpha2);
    void (*typeLife)(int32_t type, int32_t minimum, int32_t maximum);
    void (*typeSpeed)(int32_t type, float minimum, float maximum, float increase, float wiggle);
    void (*typeDirection)(int32_t type, float minimum, float maximum, float increase, float wiggle);
    void (*typeGravity)(int32_t type, float amount, float direction);
    void (*typeStep)(int32_t type, int32_t number, int32_t stepType);
    void (*typeDeath)(int32_t type, int32_t number, int32_t deathType);
    int32_t (*emitterCreate)(int32_t system);
    void (*emitterDestroy)(int32_t system, int32_t emitter);
    void (*emitterRegion)(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                          int32_t shape, int32_t distribution);
    void (*emitterBurst)(int32_t system, int32_t emitter, int32_t type, int32_t number);
    void (*emitterStream)(int32_t system, int32_t emitter, int32_t type, int32_t number);
};
extern ActionParticleServices g_ActionParticleServices;

struct ActionParticleState {
    int32_t system = -1;
    int32_t types[ACTION_PARTICLE_SLOTS];
    int32_t emitters[ACTION_PARTICLE_SLOTS];
};
extern ActionParticleState g_ActionParticles;
void ActionParticles_Reset();

void ActionParticles_SystemCreate(float depth);
void ActionParticles_SystemDestroy();
void ActionParticles_SystemClear();
// The shared start of the type actions: the system and the type in the slot exist after it;
// -1 for a slot outside 0..15.
int32_t ActionParticles_EnsureType(int32_t slot);
// The type in a slot as it is (-1 when empty or outside 0..15).
int32_t ActionParticles_TypeIn(int32_t slot);
void ActionParticles_EmitterCreate(int32_t slot, int32_t shape, float xmin, float xmax, float ymin, float ymax);
void ActionParticles_EmitterDestroy(int32_t slot);
void ActionParticles_Emit(int32_t emitterSlot, int32_t typeSlot, int32_t number, bool stream);
