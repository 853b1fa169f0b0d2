// Ready-made particle effects (effect_create_below / effect_create_above and the effect
// action): fixed settings on particle types of their own, in two particle systems of their own,
// one behind everything (depth 100000) and one in front (depth -100000).
#pragma once
#include <cstdint>

enum EffectKind : int32_t {
    EF_EXPLOSION = 0, EF_RING = 1, EF_ELLIPSE = 2, EF_FIREWORK = 3, EF_SMOKE = 4, EF_SMOKEUP = 5,
    EF_STAR = 6, EF_SPARK = 7, EF_FLARE = 8, EF_CLOUD = 9, EF_RAIN = 10, EF_SNOW = 11,
};

// size: 0 small, 2 large, anything else medium. A kind outside 0..11 makes nothing.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
// Removes every effect particle (room entry, effect_clear); systems and types stay.
void Effect_Clear();
// 30 / room speed or 30 / fps when both are above 30, else 1.
float Effect_TimeScale();
// Forgets the effect types (every particle type was freed).
void Effect_ForgetTypes();
// The remembered systems (-1 before the first effect) and type indices, for tests and tools.
int32_t Effect_LowerSystem();
int32_t Effect_UpperSystem();
