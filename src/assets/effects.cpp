// The ready-made effects. The effect module owns its two systems and 35 types: it remembers the
// serial of each record it made, so a script that destroys one and gets the same index for its
// own never has that system or type touched by effects; effects make a new one instead.
#include "assets/effects.h"
#include <cmath>
#include "assets/particle_internal.h"
#include "assets/particles.h"
#include "core/random.h"
#include "world/frame_tick.h"
#include "world/room.h"
#include "world/instance.h"

namespace {

// Must stay one above the last slot, T_SNOW, because Type indexes the array without a range check.
constexpr int kTypeCount = 35;

// An index can be given out again after its record is destroyed, so the pair is needed to
// recognise a record.
struct Owned {
    int32_t index = -1;
    uint64_t serial = 0;
};

struct EffectState {
    Owned lower, upper;
    bool typesCreated = false;
    Owned types[kTypeCount];
} s_Effects;

// Type slots: explosion burst/core per size (0..5), then ten groups of three, rain, snow.
enum : int { T_EXPLOSION = 0, T_RING = 6, T_ELLIPSE = 9, T_FIREWORK = 12, T_SMOKE = 15, T_SMOKEUP = 18, T_STAR = 21,
             T_SPARK = 24, T_FLARE = 27, T_CLOUD = 30, T_RAIN = 33, T_SNOW = 34 };

bool OwnsSystem(const Owned& o)
{
    const CParticleSystem* s = ParticleSystem_Get(o.index);
    return s && s->serial == o.serial;
}

bool OwnsType(const Owned& o)
{
    const CParticleType* t = ParticleType_Get(o.index);
    return t && t->serial == o.serial;
}

// Returns a usable system, making one if the recorded one is gone. The depth is set just at
// creation, so a depth changed later on a living system is kept.
int32_t System(Owned& o, float depth)
{
    if (!OwnsSystem(o)) {
        o.index = ParticleSystem_Create();
        o.serial = ParticleSystem_Get(o.index)->serial;
        ParticleSystem_Depth(o.index, depth);
    }
    return o.index;
}

Owned MakeType()
{
    Owned o;
    o.index = ParticleType_Create();
    o.serial = ParticleType_Get(o.index)->serial;
    return o;
}

// A replaced type starts without the effect's settings. That works because the Builder methods set
// up their type again before they create particles from it.
int32_t Type(int slot)
{
    Owned& o = s_Effects.types[slot];
    if (!OwnsType(o)) o = MakeType();
    return o.index;
}

CRoom* Room() { return CurrentRoom; }

// Per size class (small, medium, large).
struct SizeRow {
    // Callers must pass k from 0 to 2; Effect_Create reduces the size to that range.
    float v[3];
    float operator[](int k) const { return v[k]; }
};

// The arguments of one Effect_Create call. Speeds and size changes are multiplied by s and
// lifetimes divided by it, so a particle covers about the same distance and growth at any room
// speed.
struct Builder {
    int32_t system;
    float x, y, s;
    int size;
    int32_t colour;

    // Turns a lifetime meant for 30 steps a second into real steps: with s = 0.5, 10 becomes 20.
    int32_t L(float n) const { return Math_RoundSaturated(double(float(n / s))); }
    void Life(int32_t t, float lo, float hi) const { ParticleType_Life(t, L(lo), L(hi)); }
    void Make(int32_t t, int count, int32_t c) const { ParticleSystem_CreateParticlesColour(system, x, y, t, c, count); }

    void Explosion() const
    {
        static const SizeRow a{{0.1f, 0.3f, 0.4f}}, i{{0.05f, 0.1f, 0.2f}}, v{{2, 4, 7}}, j{{-0.1f, -0.18f, -0.2f}},
            lo{{10, 12, 15}}, hi{{15, 17, 20}}, ci{{0.1f, 0.2f, 0.4f}};
        // Two neighbouring slots per size: size 1 uses slot 2 for the burst and slot 3 for the
        // core.
        int32_t burst = Type(T_EXPLOSION + 2 * size);
        ParticleType_Shape(burst, 10);
        ParticleType_Size(burst, a[size], a[size], i[size] * s, 0);
        ParticleType_Orientation(burst, 0, 360, 0, 0, false);
        ParticleType_Direction(burst, 0, 360, 0, 0);
        ParticleType_Speed(burst, v[size] * s, v[size] * s, j[size] * s, 0);
        ParticleType_Alpha2(burst, 0.6f, 0);
        Life(burst, lo[size], hi[size]);
        Make(burst, 20, colour);
        // The core is a single particle of colour 0, whatever colour was asked for. It lives for
        // the burst's longest lifetime, so it does not vanish before the last burst particle.
        int32_t core = Type(T_EXPLOSION + 2 * size + 1);
        ParticleType_Shape(core, 10);
        ParticleType_Size(core, a[size], a[size], ci[size] * s, 0);
        ParticleType_Orientation(core, 0, 360, 0, 0, false);
        ParticleType_Alpha2(core, 0.8f, 0);
        Life(core, hi[size], hi[size]);
        Make(core, 1, 0);
    }

    void Ring(bool ellipse) const
    {
        static const SizeRow ring{{0.15f, 0.25f, 0.4f}}, oval{{0.2f, 0.35f, 0.6f}}, lo{{10, 13, 18}}, hi{{12, 15, 20}};
        // Ellipses need slots of their own: the flattening scale is set for them alone and would
        // otherwise stay on the type when a ring is made next.
        int32_t t = Type((ellipse ? T_ELLIPSE : T_RING) + size);
        ParticleType_Shape(t, 6);
        ParticleType_Alpha2(t, 1, 0);
        // Starts at size 0 and grows until it dies. At s = 1 a large ring gains 0.4 a step for 18
        // to 20 steps and ends at 7.2 to 8.
        ParticleType_Size(t, 0, 0, (ellipse ? oval : ring)[size] * s, 0);
        if (ellipse) ParticleType_Scale(t, 1, 0.5f);
        Life(t, lo[size], hi[size]);
        Make(t, 1, colour);
    }

    void Firework() const
    {
        static const SizeRow v{{3, 6, 8}}, lo{{15, 20, 30}}, hi{{25, 30, 40}}, g{{0.1f, 0.15f, 0.17f}}, n{{75, 150, 250}};
        int32_t t = Type(T_FIREWORK + 1);
        ParticleType_Shape(t, 8);
        ParticleType_Size(t, 0.1f, 0.2f, 0, 0);
        ParticleType_Speed(t, 0.5f * s, v[size] * s, 0, 0);
        ParticleType_Direction(t, 0, 360, 0, 0);
        ParticleType_Alpha2(t, 1, 0.4f);
        // Direction 270 is opposite to the 90 that rising smoke uses, so the sparks are pulled
        // down while they fly apart.
        ParticleType_Gravity(t, g[size] * s, 270);
        Life(t, lo[size], hi[size]);
        Make(t, int(n[size]), colour);
    }

    void Smoke(bool up) const
    {
        static const SizeRow a{{0.2f, 0.4f, 0.4f}}, b{{0.4f, 0.7f, 1.0f}}, life{{25, 30, 50}}, n{{6, 11, 16}},
            h{{5, 15, 30}}, vlo{{3, 5, 6}}, vhi{{4, 6, 7}};
        int32_t t = Type((up ? T_SMOKEUP : T_SMOKE) + size);
        ParticleType_Shape(t, 10);
        ParticleType_Size(t, a[size], b[size], -0.01f * s, 0);
        ParticleType_Alpha2(t, 0.4f, 0);
        Life(t, life[size], life[size]);
        // Direction and speed are set for rising smoke alone, which is why it does not share slots
        // with plain smoke.
        if (up) {
            ParticleType_Direction(t, 90, 90, 0, 0);
            ParticleType_Speed(t, vlo[size] * s, vhi[size] * s, 0, 0);
        }
        // Half the side of the square, centred on (x, y), over which the puffs are scattered: 30
        // for the large size, so about 60 across.
        const int32_t half = int32_t(h[size]);
        for (int k = 0; k < int(n[size]); ++k) {
            // The vertical offset is drawn first; swapping the draws would change the positions
            // that a given random seed produces.
            float dy = float(int32_t(Random_Int(2 * half)));
            float dx = float(int32_t(Random_Int(2 * half)));
            ParticleSystem_CreateParticlesColour(system, x - float(half) + dx, y - float(half) + dy, t, colour, 1);
        }
    }

    // Shared by star, spark and flare; group is the first of their three slots. The shrink rate
    // matches the lifetime so that the particle reaches size 0 as it dies: for the small size, 0.4
    // - 0.02 * 20 = 0.
    void Star(int group, int shape) const
    {
        static const SizeRow a{{0.4f, 0.75f, 1.2f}}, i{{-0.02f, -0.03f, -0.04f}}, life{{20, 25, 30}};
        int32_t t = Type(group + size);
        ParticleType_Shape(t, shape);
        ParticleType_Size(t, a[size], a[size], i[size] * s, 0);
        ParticleType_Orientation(t, 0, 360, 0, 0, false);
        Life(t, life[size], life[size]);
        Make(t, 1, colour);
    }

    void Cloud() const
    {
        static const SizeRow k{{2, 4, 8}};
        int32_t t = Type(T_CLOUD + size);
        ParticleType_Shape(t, 10);
        ParticleType_Size(t, k[size], k[size], 0, 0);
        ParticleType_Scale(t, 1, 0.5f);
        // Fades in from nothing to 0.3 and out again, so clouds neither pop up nor cut off.
        ParticleType_Alpha3(t, 0, 0.3f, 0);
        Life(t, 100, 100);
        Make(t, 1, colour);
    }

    // Rain and snow fall over the whole room: the given position is not used.
    void Weather(bool snow) const
    {
        static const SizeRow rain{{2, 5, 9}}, flakes{{1, 3, 7}};
        // Without a current room both sizes are 0, which avoids a null access and gives lifetimes
        // of 0.
        const float width = Room() ? float(Room()->width) : 0.0f, height = Room() ? float(Room()->height) : 0.0f;
        int32_t t = Type(snow ? T_SNOW : T_RAIN);
        if (snow) {
            ParticleType_Shape(t, 13);
            ParticleType_Size(t, 0.1f, 0.25f, 0, 0);
            ParticleType_Alpha1(t, 0.6f);
            ParticleType_Orientation(t, 0, 360, 0, 0, false);
            ParticleType_Speed(t, 2.5f * s, 3.0f * s, 0, 0);
            ParticleType_Direction(t, 240, 300, 0, 20);
            // The lifetime follows the room height so that flakes can cross it: at 2.5 to 3 pixels
            // a step they travel 1.25 to 1.5 heights. The s in speed and lifetime cancels out.
            Life(t, 0.5f * height, 0.5f * height);
        } else {
            ParticleType_Shape(t, 3);
            ParticleType_Size(t, 0.2f, 0.3f, 0, 0);
            ParticleType_Orientation(t, 0, 0, 0, 0, true);
            ParticleType_Speed(t, 7 * s, 7 * s, 0, 0);
            ParticleType_Direction(t, 260, 260, 0, 0);
            ParticleType_Alpha1(t, 0.4f);
            // At 7 pixels a step this is 1.4 room heights of travel.
            Life(t, 0.2f * height, 0.2f * height);
        }
        const int n = int((snow ? flakes : rain)[size]);
        for (int k = 0; k < n; ++k) {
            // Starts 10 to 30 pixels above the room, so drops do not appear in view.
            float py = float(Random_Real(20.0)) - 30.0f;
            // The span is 1.2 room widths to allow for sideways drift. In a room 1000 wide, rain
            // starts from 0 to 1200 and snow from -60 to 1140.
            float px = float(Random_Real(1.0)) * 1.2f * width - (snow ? 60.0f : 0.0f);
            ParticleSystem_CreateParticlesColour(system, px, py, t, colour, 1);
        }
    }
};

}  // namespace

// Scales effects tuned for 30 steps a second. Room speed 60 at 60 fps gives 30 / 60 = 0.5. If the
// game lags, say 60 at 40 fps, the ratio 1.5 is past 1.2 and the measured rate is used: 30 / 40 =
// 0.75. At 30 or below in either value, or without a room, the result is 1.
float Effect_TimeScale()
{
    const float R = Room() ? float(Room()->speed) : 0.0f;
    const float F = float(g_FrameTiming.fps);
    if (R > 30.0f && F > 30.0f) return R / F < 1.2f ? 30.0f / R : 30.0f / F;
    return 1.0f;
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    // Both systems are ensured on each call, whichever one this effect draws in.
    const int32_t lower = System(s_Effects.lower, 100000.0f);
    const int32_t upper = System(s_Effects.upper, -100000.0f);
    // The first call makes the whole set of types together; afterwards Type replaces single ones
    // that were lost.
    if (!s_Effects.typesCreated) {
        for (Owned& o : s_Effects.types) o = MakeType();
        s_Effects.typesCreated = true;
    }
    // Size 0 is small and 2 is large; any other value, negative ones included, counts as medium.
    Builder b{below ? lower : upper, x, y, Effect_TimeScale(), size == 0 ? 0 : size == 2 ? 2 : 1, colour};
    switch (kind) {
    case EF_EXPLOSION: b.Explosion(); break;
    case EF_RING: b.Ring(false); break;
    case EF_ELLIPSE: b.Ring(true); break;
    case EF_FIREWORK: b.Firework(); break;
    case EF_SMOKE: b.Smoke(false); break;
    case EF_SMOKEUP: b.Smoke(true); break;
    case EF_STAR: b.Star(T_STAR, 4); break;
    case EF_SPARK: b.Star(T_SPARK, 9); break;
    case EF_FLARE: b.Star(T_FLARE, 8); break;
    case EF_CLOUD: b.Cloud(); break;
    case EF_RAIN: b.Weather(false); break;
    case EF_SNOW: b.Weather(true); break;
    // An unknown kind creates no particles, though the systems and types above have been made by
    // then.
    default: break;
    }
}

// Removes particles but keeps the systems and types for the next effect. The ownership test leaves
// alone a script's system that now has the same index, and nothing is created here.
void Effect_Clear()
{
    if (OwnsSystem(s_Effects.lower)) ParticleSystem_ClearParticles(s_Effects.lower.index);
    if (OwnsSystem(s_Effects.upper)) ParticleSystem_ClearParticles(s_Effects.upper.index);
}

// Destroys nothing: it drops the recorded types so that the next Effect_Create makes a fresh set.
// The two systems stay recorded.
void Effect_ForgetTypes()
{
    s_Effects.typesCreated = false;
    for (Owned& o : s_Effects.types) o = Owned();
}

// The last recorded index, or -1 before the first Effect_Create; the serial is not compared here.
int32_t Effect_LowerSystem() { return s_Effects.lower.index; }
int32_t Effect_UpperSystem() { return s_Effects.upper.index; }
