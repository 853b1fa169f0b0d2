// Particle types and systems: the two tables, particle creation and the system update.
#include "assets/particles.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "assets/effects.h"
#include "assets/particle_internal.h"
#include "core/console.h"
#include "core/random.h"
#include "graphics/colour.h"
#include "net/profiler.h"
#include "world/error_report.h"

// The indices scripts hold are positions in these tables. A destroyed record leaves a null slot
// that a later creation may fill, so an index can come to mean another record.
ParticleTables g_Particles;

namespace {

// Degrees to radians as x * pi / 180 with each step rounded. Folding pi / 180 into one factor
// rounds differently, and for a direction many turns round the motion drifts off its path.
inline float Radians(float degrees) { return degrees * 3.14159265f / 180.0f; }

// Lowest free slot from 0, else one more slot at the end.
template <class T> int32_t TakeSlot(std::vector<T*>& table, T* record)
{
    // The serial tells a new record from an earlier one that had the same index. The counter is
    // not set back when the tables are freed.
    record->serial = g_Particles.nextSerial++;
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i]) {
            // With slots {A, null, B} the new record gets index 1, and the table does not grow.
            table[i] = record;
            return int32_t(i);
        }
    table.push_back(record);
    return int32_t(table.size() - 1);
}

template <class T> T* Slot(const std::vector<T*>& table, int32_t index)
{
    // The sign is tested before the cast, which would turn -1 into a huge unsigned number. A freed
    // slot and an index out of range both give null.
    return index >= 0 && size_t(index) < table.size() ? table[size_t(index)] : nullptr;
}

// A type's range: min + random × (max − min), with the difference rounded to a float first.
float LinearRange(float min, float max) { return Particle_RandomRange(min, max, PS_DISTR_LINEAR); }

// The colour a particle takes at birth.
uint32_t BirthColour(const CParticleType& t)
{
    // Modes 3 and 4 pick each channel from its own range, mode 5 mixes two colours, and the
    // remaining modes start from the first colour.
    switch (t.colourMode) {
    case 3:
    case 4: {
        int channel[3];
        for (int k = 0; k < 3; ++k) {
            float lo = float(uint32_t(t.colour[2 * k])), hi = float(uint32_t(t.colour[2 * k + 1]));
            // Only the low eight bits are kept: a range of 300 to 300 gives 44. An empty or
            // reversed range returns its minimum without drawing a random number.
            channel[k] = int(uint32_t(Math_TruncSaturated(LinearRange(lo, hi))) & 255u);
        }
        // Red sits in the low byte, green in the next and blue in the third.
        if (t.colourMode == 3) return uint32_t(channel[0]) | uint32_t(channel[1]) << 8 | uint32_t(channel[2]) << 16;
        HSVTriple hsv;
        HSV_Set(&hsv, channel[0], channel[1], channel[2]);
        return HSV_ToColour(hsv);
    }
    // One random amount serves the whole colour, so the channels move together instead of varying
    // on their own as in modes 3 and 4.
    case 5: return Colour_Merge(uint32_t(t.colour[0]), uint32_t(t.colour[1]), float(Random_Real(1.0)));
    default: return uint32_t(t.colour[0]);
    }
}

// The colour during the life: only the two- and three-colour modes change it.
void UpdateColour(CParticle& p, const CParticleType& t)
{
    // Keeps the divisions below away from a life of zero. Modes 3 to 5 are left alone, because
    // their colour was chosen at birth and cannot be worked out again.
    if (p.age <= 0 || p.life <= 0) {
        if (t.colourMode <= 2) p.colour = uint32_t(t.colour[0]);
        return;
    }
    if (t.colourMode == 1) {
        float f = float(p.age) / float(p.life);
        if (f > 1.0f) f = 1.0f;
        p.colour = Colour_Merge(uint32_t(t.colour[0]), uint32_t(t.colour[1]), f);
    } else if (t.colourMode == 2) {
        // The value runs from 0 to 2 over the life, with the second colour at 1. At age 45 of 60
        // it is 1.5, halfway from the second colour to the third.
        float f = 2.0f * float(p.age) / float(p.life);
        if (f < 1.0f) p.colour = Colour_Merge(uint32_t(t.colour[0]), uint32_t(t.colour[1]), f);
        else if (f <= 2.0f) p.colour = Colour_Merge(uint32_t(t.colour[1]), uint32_t(t.colour[2]), f - 1.0f);
        else p.colour = Colour_Merge(uint32_t(t.colour[1]), uint32_t(t.colour[2]), 1.0f);
    }
}

// One particle with the chance 1 in |n| for n < 0; n particles for n > 0.
int32_t SpawnCount(int32_t n)
{
    if (n > 0) return n;
    if (n == 0) return 0;
    // Negating as a double is exact even for INT32_MIN, whose positive counterpart does not fit in
    // an int32_t. For -5 the random value is scaled to 5 and truncated, and one result in five is
    // 0.
    double magnitude = -double(n);
    return Math_TruncSaturated(Random_Real(1.0) * magnitude) == 0 ? 1 : 0;
}

// Returns a type to its defaults except for the blend flag, the last three colour words and the
// serial, which carry over.
void ResetType(CParticleType& t)
{
    CParticleType fresh;
    fresh.additive = t.additive;
    fresh.colour[3] = t.colour[3];
    fresh.colour[4] = t.colour[4];
    fresh.colour[5] = t.colour[5];
    fresh.serial = t.serial;
    t = fresh;
}

// Has to run before the depth or the automatic-draw flag changes. The key is built from the
// current values, so a later call would look for the wrong entry and leave the old one in the set.
// NaN is kept out because it has no place in the set's ordering.
void DrawOrder_Forget(int32_t index, const CParticleSystem& s)
{
    if (s.automaticDraw && !std::isnan(s.depth)) g_Particles.drawOrder.erase({s.depth, index});
}

// The other half of the pair, called once the new values are in place. A system that does not draw
// automatically gets no entry.
void DrawOrder_Note(int32_t index, const CParticleSystem& s)
{
    if (s.automaticDraw && !std::isnan(s.depth)) g_Particles.drawOrder.insert({s.depth, index});
}

// Drops particles, emitters and settings but keeps the serial, as it is still the same system. The
// draw order is not touched here, so the caller wraps this in DrawOrder_Forget and DrawOrder_Note.
void ResetSystem(CParticleSystem& s)
{
    uint64_t serial = s.serial;
    s = CParticleSystem();
    s.serial = serial;
}

// Particles made in the life pass are visited by it too, so a short-lived type whose death
// makes its own type (or a cycle of such types) would spawn without end within one update. The
// particles born in the pass may spawn only while the pass has made fewer than this many.
constexpr size_t kPassSpawnBudget = size_t(1) << 20;

// Step and death spawning. In a full system every spawn is refused with a console line of its
// own, so a full system of spawning particles would print a million lines each update (and
// open the log file as often): the first refusal of the pass prints, the rest are dropped.
void Spawn(int32_t index, const CParticleSystem& s, float x, float y, int32_t type, int32_t n, bool& refused)
{
    // A missing type is let through even when the system is full, so that
    // ParticleSystem_CreateParticles reports it.
    if (s.particles.size() >= kParticlesPerSystemMost && ParticleType_Exists(type)) {
        if (refused) return;
        refused = true;
    }
    ParticleSystem_CreateParticles(index, x, y, type, n);
}

// Ages each particle, performs its death or step spawning, then removes the dead. The loop reads
// the size afresh on every turn because spawning appends to the same array.
void LifePass(int32_t index, CParticleSystem& s)
{
    // Particles at this index and beyond were born during the pass.
    const size_t existing = s.particles.size();
    bool refused = false;
    for (size_t i = 0; i < s.particles.size(); ++i) {
        CParticle& p = s.particles[i];
        ++p.age;
        const int32_t typeIndex = p.type;
        const float x = p.x, y = p.y;
        const CParticleType* t = ParticleType_Get(typeIndex);
        // A null type stops the spawning alone: the particle still ages and can still die.
        // Particles that were there before the pass spawn regardless of the budget.
        if (i >= existing && s.particles.size() - existing >= kPassSpawnBudget) t = nullptr;
        // The age has already gone up, so a particle with a life of 1 or less dies in the first
        // pass that visits it.
        if (p.age >= p.life) {
            p.alive = false;
            if (t) {
                // Spawning may move the array: nothing of p is read after it.
                int32_t type = t->deathType, n = SpawnCount(t->deathNumber);
                if (n > 0) Spawn(index, s, x, y, type, n, refused);
            }
        }
        // A particle that died in this pass makes no step particles, only its death particles.
        if (s.particles[i].alive && t) {
            if (t->stepNumber != 0) {
                // Catches a type that names itself. Two types that make each other pass this test
                // and are held back by the spawn budget and the system's particle limit.
                if (t->stepType == typeIndex) {
                    Error_Report("Error: a particle cannot spawn another of the same type", false);
                } else {
                    int32_t type = t->stepType, n = SpawnCount(t->stepNumber);
                    if (n > 0) Spawn(index, s, x, y, type, n, refused);
                }
            }
        }
    }
    // Survivors slide down in their old order, which drawing relies on to go from old to new or
    // back. With the middle one of three dead, the third moves to index 1 and the size becomes 2.
    size_t live = 0;
    for (size_t i = 0; i < s.particles.size(); ++i)
        if (s.particles[i].alive) {
            if (live != i) s.particles[live] = s.particles[i];
            ++live;
        }
    s.particles.resize(live);
}

// Changes speed and direction first, then applies gravity, then takes the step. The wiggles bend
// the step alone and are never stored in the particle.
void Move(CParticle& p, const CParticleType& t)
{
    p.xPrevious = p.x;
    p.yPrevious = p.y;
    p.speed = p.speed + t.speedIncrease;
    // A negative increase brings the particle to rest instead of sending it backwards.
    if (p.speed < 0.0f) p.speed = 0.0f;
    p.direction = p.direction + t.directionIncrease;
    p.orientation = p.orientation + t.orientationIncrease;
    const float g = t.gravityAmount;
    if (g != 0.0f) {
        float d = Radians(p.direction);
        // Angles run anticlockwise while y grows downwards, hence the minus signs on the sines:
        // gravity towards 270 has a sine of -1 and adds to y.
        float e = Radians(t.gravityDirection);
        float vx = p.speed * std::cos(d) + g * std::cos(e);
        float vy = -p.speed * std::sin(d) - g * std::sin(e);
        if (vx == 0.0f) {
            // Straight up or down; with no motion at all the direction keeps its value.
            if (vy > 0.0f) p.direction = 270.0f;
            else if (vy < 0.0f) p.direction = 90.0f;
        } else {
            // Turns the screen angle back into an anticlockwise one. For vx = 1 and vy = 1, c is
            // 45 and the direction becomes 315, down and to the right.
            float c = std::atan2(vy, vx) * 180.0f / 3.14159265f;
            p.direction = c <= 0.0f ? -c : 360.0f - c;
        }
        // Brings the direction into one turn, which also covers a kept direction: 725 becomes 5.
        p.direction = p.direction - 360.0f * std::floor(p.direction / 360.0f);
        p.speed = std::sqrt(vx * vx + vy * vy);
    }
    const int64_t age = p.age, seed = p.wiggleSeed;
    // The direction wiggle repeats every 24 updates and the speed wiggle every 20, with the seed
    // shifting the phase so that particles do not sway in step. A remainder of 12 gives a wave of
    // 1, the full wiggle; a remainder of 0 gives -1. The 64-bit sums cannot overflow.
    float w1 = Particle_Tri(float((age + 3 * seed) % 24) / 6.0f);
    float w2 = Particle_Tri(float((age + 4 * seed) % 20) / 5.0f);
    float a = Radians(p.direction + t.directionWiggle * w1);
    float v = p.speed + t.speedWiggle * w2;
    p.x = p.x + std::cos(a) * v;
    p.y = p.y - std::sin(a) * v;
}

void Appear(CParticle& p, const CParticleType& t)
{
    p.size = p.size + t.sizeIncrease;
    // A shrinking particle stops at size 0 and does not turn inside out, but it lives on until its
    // age runs out.
    if (p.size < 0.0f) p.size = 0.0f;
    UpdateColour(p, t);
    if (p.life > 0) {
        // Fades in two straight halves that meet at the second alpha. At age 15 of 60, f is 0.5,
        // the average of the first two values; at 45 it is 1.5, the average of the last two.
        float f = float(p.age) * 2.0f / float(p.life);
        if (f < 1.0f) p.alpha = (1.0f - f) * t.alpha[0] + f * t.alpha[1];
        else p.alpha = (2.0f - f) * t.alpha[1] + (f - 1.0f) * t.alpha[2];
    } else {
        p.alpha = t.alpha[1];
    }
}

}  // namespace

// ---- Types -----------------------------------------------------------------------------------

int32_t ParticleType_Create() { return TakeSlot(g_Particles.types, new CParticleType()); }

// Particles of this type stay in their systems: they still age and die, but no longer move or get
// drawn. If a new type takes the slot first, they go on under its settings.
void ParticleType_Destroy(int32_t index)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        delete t;
        g_Particles.types[size_t(index)] = nullptr;
    }
}

bool ParticleType_Exists(int32_t index) { return ParticleType_Get(index) != nullptr; }
CParticleType* ParticleType_Get(int32_t index) { return Slot(g_Particles.types, index); }
// Counts empty slots as well, so it is a bound for walking the indices and not the number of
// types.
int32_t ParticleType_SlotCount() { return int32_t(g_Particles.types.size()); }

void ParticleType_Clear(int32_t index)
{
    // Living particles feel this at their next update, since they look up their type each time and
    // keep no copy of it.
    if (CParticleType* t = ParticleType_Get(index)) ResetType(*t);
}

// Declares t and returns from the enclosing function when the type is missing, so the setters
// ignore a bad index without a message.
#define WITH_TYPE \
    CParticleType* t = ParticleType_Get(index); \
    if (!t) return

void ParticleType_Shape(int32_t index, int32_t shape)
{
    WITH_TYPE;
    t->shape = shape;
    // Drawing prefers an existing sprite to the shape, so the sprite has to be unset for the shape
    // to show.
    t->sprite = -1;
}

void ParticleType_Sprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random)
{
    WITH_TYPE;
    // The shape is kept, and drawing goes back to it when this sprite does not exist.
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomFrame = random;
}

void ParticleType_Size(int32_t index, float min, float max, float increase, float wiggle)
{
    WITH_TYPE;
    // The bounds matter at birth alone. The increase is read at each update and the wiggle at each
    // draw, so changing those affects living particles too.
    t->sizeMin = min, t->sizeMax = max, t->sizeIncrease = increase, t->sizeWiggle = wiggle;
}

void ParticleType_Scale(int32_t index, float x, float y)
{
    WITH_TYPE;
    t->xScale = x, t->yScale = y;
}

void ParticleType_Life(int32_t index, int32_t min, int32_t max)
{
    WITH_TYPE;
    t->lifeMin = min, t->lifeMax = max;
}

void ParticleType_Step(int32_t index, int32_t number, int32_t type)
{
    WITH_TYPE;
    // A positive number is made on every update of each particle; -4 makes one particle with a
    // chance of one in four.
    t->stepNumber = number, t->stepType = type;
}

void ParticleType_Death(int32_t index, int32_t number, int32_t type)
{
    WITH_TYPE;
    t->deathNumber = number, t->deathType = type;
}

void ParticleType_Speed(int32_t index, float min, float max, float increase, float wiggle)
{
    WITH_TYPE;
    t->speedMin = min, t->speedMax = max, t->speedIncrease = increase, t->speedWiggle = wiggle;
}

void ParticleType_Direction(int32_t index, float min, float max, float increase, float wiggle)
{
    WITH_TYPE;
    t->directionMin = min, t->directionMax = max, t->directionIncrease = increase, t->directionWiggle = wiggle;
}

void ParticleType_Orientation(int32_t index, float min, float max, float increase, float wiggle, bool relative)
{
    WITH_TYPE;
    t->orientationMin = min, t->orientationMax = max, t->orientationIncrease = increase;
    // When relative, the direction of motion is added at drawing time and the stored orientation
    // stays as it is.
    t->orientationWiggle = wiggle, t->orientationRelative = relative;
}

void ParticleType_Gravity(int32_t index, float amount, float direction)
{
    WITH_TYPE;
    t->gravityAmount = amount, t->gravityDirection = direction;
}

void ParticleType_Colour1(int32_t index, int32_t c1)
{
    WITH_TYPE;
    t->colourMode = 0, t->colour[0] = c1;
}

void ParticleType_Colour2(int32_t index, int32_t c1, int32_t c2)
{
    WITH_TYPE;
    // The mode decides how many colour words count; words beyond those keep what an earlier setter
    // put there.
    t->colourMode = 1, t->colour[0] = c1, t->colour[1] = c2;
}

void ParticleType_Colour3(int32_t index, int32_t c1, int32_t c2, int32_t c3)
{
    WITH_TYPE;
    t->colourMode = 2, t->colour[0] = c1, t->colour[1] = c2, t->colour[2] = c3;
}

void ParticleType_ColourMix(int32_t index, int32_t c1, int32_t c2)
{
    WITH_TYPE;
    t->colourMode = 5, t->colour[0] = c1, t->colour[1] = c2;
}

// Fills the three min and max pairs that BirthColour reads as words 2k and 2k + 1, for both range
// modes.
static void SetSixWords(int32_t index, int32_t mode, const int32_t (&words)[6])
{
    WITH_TYPE;
    t->colourMode = mode;
    for (int k = 0; k < 6; ++k) t->colour[k] = words[k];
}

void ParticleType_ColourRGB(int32_t index, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                            int32_t bmax)
{
    SetSixWords(index, 3, {rmin, rmax, gmin, gmax, bmin, bmax});
}

void ParticleType_ColourHSV(int32_t index, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                            int32_t vmax)
{
    SetSixWords(index, 4, {hmin, hmax, smin, smax, vmin, vmax});
}

void ParticleType_Alpha1(int32_t index, float a) { ParticleType_Alpha3(index, a, a, a); }
// The middle value is the average, so the two halves of the fade form one straight line: 1 and 0
// give 0.5 in between.
void ParticleType_Alpha2(int32_t index, float a1, float a2) { ParticleType_Alpha3(index, a1, (a1 + a2) * 0.5f, a2); }

void ParticleType_Alpha3(int32_t index, float a1, float a2, float a3)
{
    WITH_TYPE;
    t->alpha[0] = a1, t->alpha[1] = a2, t->alpha[2] = a3;
}

void ParticleType_Blend(int32_t index, bool additive)
{
    WITH_TYPE;
    t->additive = additive;
}

#undef WITH_TYPE

// ---- Systems ---------------------------------------------------------------------------------

int32_t ParticleSystem_Create()
{
    auto* s = new CParticleSystem();
    const int32_t index = TakeSlot(g_Particles.systems, s);
    // A new system enters the draw order straight away if its defaults call for automatic drawing.
    DrawOrder_Note(index, *s);
    return index;
}

void ParticleSystem_Destroy(int32_t index)
{
    if (CParticleSystem* s = ParticleSystem_Get(index)) {
        // The entry's key comes from the record, so it must be removed while the record still
        // exists.
        DrawOrder_Forget(index, *s);
        delete s;
        g_Particles.systems[size_t(index)] = nullptr;
    }
}

bool ParticleSystem_Exists(int32_t index) { return ParticleSystem_Get(index) != nullptr; }
// The table holds pointers, so the returned record stays put when other systems are created and is
// valid until this one is destroyed.
CParticleSystem* ParticleSystem_Get(int32_t index) { return Slot(g_Particles.systems, index); }
int32_t ParticleSystem_SlotCount() { return int32_t(g_Particles.systems.size()); }

void ParticleSystem_Clear(int32_t index)
{
    if (CParticleSystem* s = ParticleSystem_Get(index)) {
        // The reset can change both the depth and the automatic-draw flag, so the old entry goes
        // first and a new one is made from the defaults.
        DrawOrder_Forget(index, *s);
        ResetSystem(*s);
        DrawOrder_Note(index, *s);
    }
}

void ParticleSystem_DrawOrder(int32_t index, bool oldToNew)
{
    if (CParticleSystem* s = ParticleSystem_Get(index)) s->oldToNew = oldToNew;
}

void ParticleSystem_Depth(int32_t index, float depth)
{
    if (CParticleSystem* s = ParticleSystem_Get(index)) {
        DrawOrder_Forget(index, *s);
        s->depth = depth;
        DrawOrder_Note(index, *s);
    }
}

void ParticleSystem_Position(int32_t index, float x, float y)
{
    // The offset is added at drawing time; particle coordinates are left alone, so moving the
    // system shifts its living particles as well.
    if (CParticleSystem* s = ParticleSystem_Get(index)) s->x = x, s->y = y;
}

void ParticleSystem_AutomaticUpdate(int32_t index, bool on)
{
    if (CParticleSystem* s = ParticleSystem_Get(index)) s->automaticUpdate = on;
}

void ParticleSystem_AutomaticDraw(int32_t index, bool on)
{
    if (CParticleSystem* s = ParticleSystem_Get(index)) {
        // When drawing is switched off, this removes the entry while the flag is still on, and the
        // later DrawOrder_Note adds nothing.
        DrawOrder_Forget(index, *s);
        s->automaticDraw = on;
        DrawOrder_Note(index, *s);
    }
}

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t count)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s) {
        g_TraceConsole->Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    const CParticleType* t = ParticleType_Get(type);
    if (!t) {
        g_TraceConsole->Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    if (count <= 0) return;
    // The inner minimum keeps the unsigned subtraction from wrapping. With room for 3, a request
    // for 10 prints the message and makes 3.
    const size_t room = kParticlesPerSystemMost - std::min(s->particles.size(), kParticlesPerSystemMost);
    if (size_t(count) > room) {
        g_TraceConsole->Output("part_particles_create :: too many particles in the system!\n");
        count = int32_t(room);
    }
    for (int32_t k = 0; k < count; ++k) {
        CParticle p;
        p.alive = true;
        p.type = type;
        p.x = p.xPrevious = x;
        p.y = p.yPrevious = y;
        // The random numbers are drawn in exactly this order.
        p.speed = LinearRange(t->speedMin, t->speedMax);
        p.direction = LinearRange(t->directionMin, t->directionMax);
        p.orientation = LinearRange(t->orientationMin, t->orientationMax);
        // Whole steps, cut off towards zero. A range that yields 0 or less is allowed: such a
        // particle is not drawn and dies in the next life pass.
        p.life = Math_TruncSaturated(LinearRange(float(t->lifeMin), float(t->lifeMax)));
        p.age = 0;
        p.colour = BirthColour(*t);
        p.alpha = t->alpha[0];
        p.size = LinearRange(t->sizeMin, t->sizeMax);
        // The start frame need not fit the sprite, as drawing takes it modulo the frame count. A
        // type without random frames skips this draw and uses one random number fewer.
        p.startFrame = t->randomFrame ? int32_t(Random_Int(10000)) : 0;
        p.wiggleSeed = int32_t(Random_Int(100000));
        s->particles.push_back(p);
    }
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour,
                                          int32_t count)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    // Taken before creation, so exactly the new particles are recoloured, even when the limit cut
    // their number.
    size_t before = s ? s->particles.size() : 0;
    ParticleSystem_CreateParticles(system, x, y, type, count);
    if (!s) return;
    // The colour lasts for types whose colour is fixed at birth; the two- and three-colour modes
    // overwrite it at the next update.
    for (size_t i = before; i < s->particles.size(); ++i) s->particles[i].colour = uint32_t(colour);
}

void ParticleSystem_ClearParticles(int32_t index)
{
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    if (CParticleSystem* s = ParticleSystem_Get(index)) std::vector<CParticle>().swap(s->particles);
}

int32_t ParticleSystem_ParticleCount(int32_t index)
{
    CParticleSystem* s = ParticleSystem_Get(index);
    return s ? int32_t(s->particles.size()) : 0;
}

void ParticleSystem_Update(int32_t index)
{
    CParticleSystem* s = ParticleSystem_Get(index);
    if (!s) return;
    // Runs first, so the dead are gone before anything moves, while particles born from steps and
    // deaths already move in this same update.
    LifePass(index, *s);
    for (CParticle& p : s->particles)
        if (const CParticleType* t = ParticleType_Get(p.type)) Move(p, *t);
    for (CParticle& p : s->particles)
        if (const CParticleType* t = ParticleType_Get(p.type)) Appear(p, *t);
    // Streams: their particles start moving in the next update.
    for (size_t e = 0; e < s->emitters.size(); ++e) {
        const CParticleEmitter& em = s->emitters[e];
        // A negative number passes through and becomes a chance for each update. The reference
        // stays valid because a burst adds particles, never emitters.
        if (em.inUse && em.streamNumber != 0) ParticleEmitter_Burst(index, int32_t(e), em.streamType, em.streamNumber);
    }
}

// ---- Module ----------------------------------------------------------------------------------

static void FreeTables()
{
    // The tables own their records, so this is where those still present at the end are deleted.
    for (CParticleSystem* s : g_Particles.systems) delete s;
    for (CParticleType* t : g_Particles.types) delete t;
    g_Particles.systems.clear();
    g_Particles.types.clear();
    g_Particles.drawOrder.clear();
    // The remembered effect types are indices into the table just emptied and would otherwise
    // point at whatever types come next.
    Effect_ForgetTypes();
}

// Starts from empty tables, so indices count from 0 again. The shape textures are left alone.
void Particle_Init() { FreeTables(); }

void ParticleSystem_UpdateAll()
{
    ProfilerScope zone(PROFILE_ENGINE, PROF_PARTICLE_UPDATE_ALL);
    for (size_t i = 0; i < g_Particles.systems.size(); ++i) {
        // Systems are updated in index order, and those with automatic updating off wait for an
        // explicit ParticleSystem_Update.
        CParticleSystem* s = g_Particles.systems[i];
        if (s && s->automaticUpdate) ParticleSystem_Update(int32_t(i));
    }
}

void Particle_Free()
{
    FreeTables();
    // Unlike Particle_Init, this also releases the shape textures, so Particle_CreateTextures has
    // to run again before shapes can be drawn.
    Particle_FreeTextures();
}
