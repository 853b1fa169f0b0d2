// Fluid and soft-body particles that move with a Box2D world: single particles and groups
// filled from a shape, stepped after each world sub-step with the same time step. Neighbours
// are found with a uniform grid of cells one particle diameter wide; particles collide with the
// world's fixtures and push dynamic bodies with the reaction impulse.
//
// Units are the world's (metres, seconds, radians). Indexes are positions in the particle
// arrays: a destroyed particle keeps its index until the next step compacts the arrays, and the
// particles of a group always occupy one contiguous index range.
//
// The solver, per step of length dt (the symbols below are the settings):
//   - gravity: v += gravityScale * g * dt, then the per-particle damping v *= 1 / (1 + dt * damping);
//   - pairs closer than a diameter d get the weight w = 1 - distance / d; each particle's weight
//     is the sum of its pairs' weights, and pressure pushes pairs apart in proportion to the
//     weights above 1 (water); viscous, powder, tensile, colour-mixing, spring, elastic, solid
//     and rigid particles add their own terms (particle_system.cpp);
//   - no speed exceeds one diameter per step (2 * radius / dt);
//   - positions move by v * dt, then leave every fixture they entered, losing the velocity
//     toward it; wall particles never move.
#pragma once
#include <box2d/box2d.h>
#include <cstdint>
#include <vector>

// Particle flag bits, as games' numbers have them.
enum ParticleFlag : uint32_t {
    PARTICLE_WATER = 0,
    PARTICLE_ZOMBIE = 1u << 1,
    PARTICLE_WALL = 1u << 2,
    PARTICLE_SPRING = 1u << 3,
    PARTICLE_ELASTIC = 1u << 4,
    PARTICLE_VISCOUS = 1u << 5,
    PARTICLE_POWDER = 1u << 6,
    PARTICLE_TENSILE = 1u << 7,
    PARTICLE_COLOUR_MIXING = 1u << 8,
    PARTICLE_BARRIER = 1u << 10,
};
// Group flag bits.
enum ParticleGroupFlag : uint32_t { PARTICLE_GROUP_SOLID = 1u << 0, PARTICLE_GROUP_RIGID = 1u << 1 };

struct ParticleColour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// What a group is made from: the shape (in the group's frame, placed at position and angle)
// is filled with particles on a grid of 0.75 diameters.
struct ParticleGroupDef {
    uint32_t flags = 0, groupFlags = 0;
    b2Vec2 position{0, 0};
    float angle = 0;
    b2Vec2 linearVelocity{0, 0};
    float angularVelocity = 0;
    ParticleColour colour;
    float strength = 1;
    const b2Shape* shape = nullptr;
    bool destroyAutomatically = true;
    int32_t userData = 0;
};

struct ParticleGroup {
    int32_t first = 0, count = 0;
    uint32_t groupFlags = 0;
    float strength = 1;
    int32_t userData = 0;
    // A rigid group's frame, moved with the group's motion each step; for other groups the
    // frame it was made at.
    b2Vec2 position{0, 0};
    float angle = 0;
    b2Vec2 linearVelocity{0, 0};
    float angularVelocity = 0;
};

class ParticleSystem {
public:
    explicit ParticleSystem(b2World* world) : world_(world) {}
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // A single particle at the end of the arrays; at the maximum count the oldest particle is
    // removed first (so indexes above it move down by one). Returns its index.
    int32_t CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, ParticleColour colour, int32_t userData);
    // Marks the particle destroyed: it is removed when the next step compacts the arrays.
    void DestroyParticle(int32_t index);
    // Every live particle inside the shape placed by the transform; the number marked.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& transform);

    ParticleGroup* CreateGroup(const ParticleGroupDef& definition);
    // Moves b's particles next to a's (a's range grows; the arrays are rotated to keep every
    // group contiguous) and frees b.
    void JoinGroups(ParticleGroup* a, ParticleGroup* b);
    // Marks every particle of the group destroyed and frees the group.
    void DestroyGroup(ParticleGroup* group);

    int32_t Count() const { return int32_t(positions_.size()); }
    const b2Vec2* Positions() const { return positions_.data(); }
    const b2Vec2* Velocities() const { return velocities_.data(); }
    const uint32_t* Flags() const { return flags_.data(); }
    const ParticleColour* Colours() const { return colours_.data(); }
    const int32_t* UserData() const { return userData_.data(); }
    void SetFlags(int32_t index, uint32_t flags);
    void SetPosition(int32_t index, b2Vec2 p) { positions_[size_t(index)] = p; }
    void SetVelocity(int32_t index, b2Vec2 v) { velocities_[size_t(index)] = v; }

    // Group queries in the world's units.
    float GroupMass(const ParticleGroup* group) const;
    float GroupInertia(const ParticleGroup* group) const;
    b2Vec2 GroupCentre(const ParticleGroup* group) const;
    b2Vec2 GroupLinearVelocity(const ParticleGroup* group) const;
    float GroupAngularVelocity(const ParticleGroup* group) const;

    int32_t maxCount = 0;  // 0: no limit
    float density = 1, damping = 1, gravityScale = 1;
    float Radius() const { return radius_; }
    void SetRadius(float radius) { radius_ = radius > 0 ? radius : radius_; }
    float ParticleMass() const;

    // One step after the world's step of the same length.
    void Step(float dt);

private:
    struct Contact {
        int32_t a, b;
        float weight;
        b2Vec2 normal;  // from a toward b
        uint32_t flags; // both particles' flags together
    };
    struct Pair {
        int32_t a, b;
        float restLength, strength;
    };
    struct Triad {
        int32_t a, b, c;
        b2Vec2 pa, pb, pc;  // rest positions relative to the triad's centroid
        float strength;
    };

    void Append(uint32_t flags, b2Vec2 position, b2Vec2 velocity, ParticleColour colour, int32_t userData);
    void RemoveZombies();
    void RemoveIndexes(const std::vector<uint8_t>& dead);
    void RotateRange(int32_t first, int32_t middle, int32_t last);
    void FindContacts();
    void SolvePressureAndDamping(float dt);
    void SolveFlags(float dt);
    void SolveWalls(float dt);
    void SolveSprings(float dt);
    void SolveElastic(float dt);
    void SolveRigid(float dt);
    void SolveBodies(float dt);
    void MakeSpringsAndTriads(ParticleGroup* group, uint32_t flags, float strength);

    b2World* world_;
    float radius_ = 1;
    uint64_t nextStamp_ = 0;
    std::vector<b2Vec2> positions_, velocities_;
    std::vector<uint32_t> flags_;
    std::vector<ParticleColour> colours_;
    std::vector<int32_t> userData_;
    std::vector<uint64_t> stamps_;  // creation order, for the maximum count
    std::vector<ParticleGroup*> groups_;
    std::vector<Contact> contacts_;
    std::vector<float> weights_;
    std::vector<Pair> pairs_;
    std::vector<Triad> triads_;
    bool anyZombie_ = false;
};
