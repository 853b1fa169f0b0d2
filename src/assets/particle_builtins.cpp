// The part_* and effect_* built-ins. Every argument is read as a real from the value's payload
// whatever its kind (a string reads as whatever its payload bits say, with no error): integers
// are rounded half to even, flags are on from 0.5, other values are passed on as floats.
#include <cstring>
#include "assets/effects.h"
#include "assets/particle_internal.h"
#include "assets/particles.h"
#include "core/builtins.h"
#include "core/value.h"

namespace {

// Reads a built-in's arguments by index. It borrows the array and checks no index against the
// argument count, so a wrapper must stay below the count given in its row of kParticleBuiltins.
struct PartArgs {
    RValue* args;
    double R(int i) const
    {
        double d;
        // Copies the first eight bytes of the value, which relies on the payload lying at the
        // start of RValue. Going through memcpy avoids reading the value through a pointer of
        // another type.
        memcpy(&d, &args[i], sizeof d);
        return d;
    }
    // Narrowing drops digits a float cannot hold: 16777217 arrives as 16777216.
    float F(int i) const { return float(R(i)); }
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    int32_t I(int i) const { return Math_RoundSaturated(R(i)); }
    // 0.49 and every negative number are off. NaN is off too, since any comparison with it is
    // false.
    bool B(int i) const { return R(i) >= 0.5; }
};

// Gives every wrapper the one signature the table needs. The two instance parameters stay unnamed
// because no particle built-in depends on the calling instance.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
// Must come first in a wrapper, as it declares the reader that the rest of the body uses. The
// casts to void keep wrappers that return nothing or take no arguments free of unused-parameter
// warnings.
#define ARGS \
    [[maybe_unused]] PartArgs a{args}; \
    (void)result; \
    (void)argc

// Wrappers that produce a value write it to the result; the others leave the result as the caller
// set it.
BUILTIN(F_TypeCreate) { ARGS; Value_SetReal(result, ParticleType_Create()); }
BUILTIN(F_TypeDestroy) { ARGS; ParticleType_Destroy(a.I(0)); }
// Truth values go back to the script as the reals 1 and 0.
BUILTIN(F_TypeExists) { ARGS; Value_SetReal(result, ParticleType_Exists(a.I(0)) ? 1.0 : 0.0); }
BUILTIN(F_TypeClear) { ARGS; ParticleType_Clear(a.I(0)); }
BUILTIN(F_TypeShape) { ARGS; ParticleType_Shape(a.I(0), a.I(1)); }
BUILTIN(F_TypeSprite) { ARGS; ParticleType_Sprite(a.I(0), a.I(1), a.B(2), a.B(3), a.B(4)); }
BUILTIN(F_TypeSize) { ARGS; ParticleType_Size(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4)); }
BUILTIN(F_TypeScale) { ARGS; ParticleType_Scale(a.I(0), a.F(1), a.F(2)); }
BUILTIN(F_TypeLife) { ARGS; ParticleType_Life(a.I(0), a.I(1), a.I(2)); }
BUILTIN(F_TypeStep) { ARGS; ParticleType_Step(a.I(0), a.I(1), a.I(2)); }
BUILTIN(F_TypeDeath) { ARGS; ParticleType_Death(a.I(0), a.I(1), a.I(2)); }
BUILTIN(F_TypeSpeed) { ARGS; ParticleType_Speed(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4)); }
BUILTIN(F_TypeDirection) { ARGS; ParticleType_Direction(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4)); }
BUILTIN(F_TypeOrientation) { ARGS; ParticleType_Orientation(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4), a.B(5)); }
BUILTIN(F_TypeGravity) { ARGS; ParticleType_Gravity(a.I(0), a.F(1), a.F(2)); }
BUILTIN(F_TypeColourMix) { ARGS; ParticleType_ColourMix(a.I(0), a.I(1), a.I(2)); }
// The six numbers are three min and max pairs, one pair for each channel, and not two complete
// colours.
BUILTIN(F_TypeColourRGB) { ARGS; ParticleType_ColourRGB(a.I(0), a.I(1), a.I(2), a.I(3), a.I(4), a.I(5), a.I(6)); }
BUILTIN(F_TypeColourHSV) { ARGS; ParticleType_ColourHSV(a.I(0), a.I(1), a.I(2), a.I(3), a.I(4), a.I(5), a.I(6)); }
BUILTIN(F_TypeColour1) { ARGS; ParticleType_Colour1(a.I(0), a.I(1)); }
BUILTIN(F_TypeColour2) { ARGS; ParticleType_Colour2(a.I(0), a.I(1), a.I(2)); }
BUILTIN(F_TypeColour3) { ARGS; ParticleType_Colour3(a.I(0), a.I(1), a.I(2), a.I(3)); }
BUILTIN(F_TypeAlpha1) { ARGS; ParticleType_Alpha1(a.I(0), a.F(1)); }
BUILTIN(F_TypeAlpha2) { ARGS; ParticleType_Alpha2(a.I(0), a.F(1), a.F(2)); }
BUILTIN(F_TypeAlpha3) { ARGS; ParticleType_Alpha3(a.I(0), a.F(1), a.F(2), a.F(3)); }
BUILTIN(F_TypeBlend) { ARGS; ParticleType_Blend(a.I(0), a.B(1)); }

BUILTIN(F_SystemCreate) { ARGS; Value_SetReal(result, ParticleSystem_Create()); }
BUILTIN(F_SystemDestroy) { ARGS; ParticleSystem_Destroy(a.I(0)); }
BUILTIN(F_SystemExists) { ARGS; Value_SetReal(result, ParticleSystem_Exists(a.I(0)) ? 1.0 : 0.0); }
BUILTIN(F_SystemClear) { ARGS; ParticleSystem_Clear(a.I(0)); }
BUILTIN(F_SystemDrawOrder) { ARGS; ParticleSystem_DrawOrder(a.I(0), a.B(1)); }
BUILTIN(F_SystemDepth) { ARGS; ParticleSystem_Depth(a.I(0), a.F(1)); }
BUILTIN(F_SystemPosition) { ARGS; ParticleSystem_Position(a.I(0), a.F(1), a.F(2)); }
BUILTIN(F_SystemAutomaticUpdate) { ARGS; ParticleSystem_AutomaticUpdate(a.I(0), a.B(1)); }
BUILTIN(F_SystemAutomaticDraw) { ARGS; ParticleSystem_AutomaticDraw(a.I(0), a.B(1)); }
// Runs an update at once, whether or not the system updates automatically, so calling it on an
// automatic system advances its particles an extra time.
BUILTIN(F_SystemUpdate) { ARGS; ParticleSystem_Update(a.I(0)); }
// Draws immediately and ignores both the automatic-draw flag and the depth, which matter only to
// the room pass.
BUILTIN(F_SystemDrawit) { ARGS; ParticleSystem_Draw(a.I(0)); }

// The order is system, x, y, type, number.
BUILTIN(F_ParticlesCreate) { ARGS; ParticleSystem_CreateParticles(a.I(0), a.F(1), a.F(2), a.I(3), a.I(4)); }
BUILTIN(F_ParticlesCreateColour)
{
    ARGS;
    // The colour comes before the number here, so the number moves from argument 4 to argument 5
    // compared with the plain form.
    ParticleSystem_CreateParticlesColour(a.I(0), a.F(1), a.F(2), a.I(3), a.I(4), a.I(5));
}
// Drops the particles alone; the system's emitters and settings survive, unlike with
// part_system_clear.
BUILTIN(F_ParticlesClear) { ARGS; ParticleSystem_ClearParticles(a.I(0)); }
BUILTIN(F_ParticlesCount) { ARGS; Value_SetReal(result, ParticleSystem_ParticleCount(a.I(0))); }

// Emitter indices count within one system, so the calls on a single emitter take the system first
// and the emitter second. A missing system gives -1.
BUILTIN(F_EmitterCreate) { ARGS; Value_SetReal(result, ParticleEmitter_Create(a.I(0))); }
BUILTIN(F_EmitterDestroy) { ARGS; ParticleEmitter_Destroy(a.I(0), a.I(1)); }
BUILTIN(F_EmitterDestroyAll) { ARGS; ParticleEmitter_DestroyAll(a.I(0)); }
BUILTIN(F_EmitterExists) { ARGS; Value_SetReal(result, ParticleEmitter_Exists(a.I(0), a.I(1)) ? 1.0 : 0.0); }
BUILTIN(F_EmitterClear) { ARGS; ParticleEmitter_Clear(a.I(0), a.I(1)); }
BUILTIN(F_EmitterRegion)
{
    ARGS;
    // The bounds go in as xmin, xmax, ymin, ymax, so the two x values are neighbours; they are not
    // corner points.
    ParticleEmitter_Region(a.I(0), a.I(1), a.F(2), a.F(3), a.F(4), a.F(5), a.I(6), a.I(7));
}
// A burst makes its particles during this call.
BUILTIN(F_EmitterBurst) { ARGS; ParticleEmitter_Burst(a.I(0), a.I(1), a.I(2), a.I(3)); }
// A stream makes nothing yet: it stores the type and number, and each later update of the system
// performs a burst with them.
BUILTIN(F_EmitterStream) { ARGS; ParticleEmitter_Stream(a.I(0), a.I(1), a.I(2), a.I(3)); }

// Both effect wrappers share one function, and the leading flag alone picks the system behind
// everything or the one in front.
BUILTIN(F_EffectCreateBelow) { ARGS; Effect_Create(true, a.I(0), a.F(1), a.F(2), a.I(3), a.I(4)); }
BUILTIN(F_EffectCreateAbove) { ARGS; Effect_Create(false, a.I(0), a.F(1), a.F(2), a.I(3), a.I(4)); }
BUILTIN(F_EffectClear) { ARGS; Effect_Clear(); }

#undef ARGS
#undef BUILTIN

// Each row pairs a script name with its wrapper and argument count, which has to cover the highest
// index the wrapper reads: part_emitter_region reads up to index 7 and so has 8. The color and
// colour spellings share a wrapper and cannot drift apart, and the names without a digit, such as
// part_type_alpha, are the three-value forms.
const BuiltinRow kParticleBuiltins[] = {
    {"part_type_create", F_TypeCreate, 0, false},
    {"part_type_destroy", F_TypeDestroy, 1, false},
    {"part_type_exists", F_TypeExists, 1, false},
    {"part_type_clear", F_TypeClear, 1, false},
    {"part_type_shape", F_TypeShape, 2, false},
    {"part_type_sprite", F_TypeSprite, 5, false},
    {"part_type_size", F_TypeSize, 5, false},
    {"part_type_scale", F_TypeScale, 3, false},
    {"part_type_life", F_TypeLife, 3, false},
    {"part_type_step", F_TypeStep, 3, false},
    {"part_type_death", F_TypeDeath, 3, false},
    {"part_type_speed", F_TypeSpeed, 5, false},
    {"part_type_direction", F_TypeDirection, 5, false},
    {"part_type_orientation", F_TypeOrientation, 6, false},
    {"part_type_gravity", F_TypeGravity, 3, false},
    {"part_type_color_mix", F_TypeColourMix, 3, false},
    {"part_type_colour_mix", F_TypeColourMix, 3, false},
    {"part_type_color_rgb", F_TypeColourRGB, 7, false},
    {"part_type_colour_rgb", F_TypeColourRGB, 7, false},
    {"part_type_color_hsv", F_TypeColourHSV, 7, false},
    {"part_type_colour_hsv", F_TypeColourHSV, 7, false},
    {"part_type_color1", F_TypeColour1, 2, false},
    {"part_type_colour1", F_TypeColour1, 2, false},
    {"part_type_color2", F_TypeColour2, 3, false},
    {"part_type_colour2", F_TypeColour2, 3, false},
    {"part_type_color3", F_TypeColour3, 4, false},
    {"part_type_colour3", F_TypeColour3, 4, false},
    {"part_type_color", F_TypeColour3, 4, false},
    {"part_type_colour", F_TypeColour3, 4, false},
    {"part_type_alpha1", F_TypeAlpha1, 2, false},
    {"part_type_alpha2", F_TypeAlpha2, 3, false},
    {"part_type_alpha3", F_TypeAlpha3, 4, false},
    {"part_type_alpha", F_TypeAlpha3, 4, false},
    {"part_type_blend", F_TypeBlend, 2, false},
    {"part_system_create", F_SystemCreate, 0, false},
    {"part_system_destroy", F_SystemDestroy, 1, false},
    {"part_system_exists", F_SystemExists, 1, false},
    {"part_system_clear", F_SystemClear, 1, false},
    {"part_system_draw_order", F_SystemDrawOrder, 2, false},
    {"part_system_depth", F_SystemDepth, 2, false},
    {"part_system_position", F_SystemPosition, 3, false},
    {"part_system_automatic_update", F_SystemAutomaticUpdate, 2, false},
    {"part_system_automatic_draw", F_SystemAutomaticDraw, 2, false},
    {"part_system_update", F_SystemUpdate, 1, false},
    {"part_system_drawit", F_SystemDrawit, 1, false},
    {"part_particles_create", F_ParticlesCreate, 5, false},
    {"part_particles_create_color", F_ParticlesCreateColour, 6, false},
    {"part_particles_create_colour", F_ParticlesCreateColour, 6, false},
    {"part_particles_clear", F_ParticlesClear, 1, false},
    {"part_particles_count", F_ParticlesCount, 1, false},
    {"part_emitter_create", F_EmitterCreate, 1, false},
    {"part_emitter_destroy", F_EmitterDestroy, 2, false},
    {"part_emitter_destroy_all", F_EmitterDestroyAll, 1, false},
    {"part_emitter_exists", F_EmitterExists, 2, false},
    {"part_emitter_clear", F_EmitterClear, 2, false},
    {"part_emitter_region", F_EmitterRegion, 8, false},
    {"part_emitter_burst", F_EmitterBurst, 4, false},
    {"part_emitter_stream", F_EmitterStream, 4, false},
    {"effect_create_below", F_EffectCreateBelow, 5, false},
    {"effect_create_above", F_EffectCreateAbove, 5, false},
    {"effect_clear", F_EffectClear, 0, false},
};
// Fails the build when a row is added or lost without this number being changed as well.
static_assert(std::size(kParticleBuiltins) == 61);

}  // namespace

// The wrappers and the table have internal linkage, so this function is the way to them from other
// source files.
void Particle_RegisterBuiltins() { Function_AddTable(kParticleBuiltins); }
