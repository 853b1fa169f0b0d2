// Rigid-body physics of a room on Box2D: the world with its pixel/metre scale and sub-steps,
// fixture definitions made by scripts, the bodies of instances, collision categories and the
// contact records that become collision events.
#pragma once
#include <box2d/box2d.h>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>
#include "physics/particles/particle_system.h"

struct CInstance;
class IBuffer;
struct CRoom;
class CPhysicsWorld;

// A fixture definition's shape before it is bound (metres).
enum class FixtureShape { None, Circle, Box, Edge, Polygon, Chain };

struct CPhysicsFixture {
    int32_t id = 0;
    FixtureShape shape = FixtureShape::None;
    float radius = 0;
    float halfWidth = 0, halfHeight = 0;
    std::vector<b2Vec2> points;
    bool loop = false;
    float linearDamping = 0, angularDamping = 0;
    bool awake = true;
    bool kinematic = false;
    float friction = 0.2f, restitution = 0, density = 0;
    bool sensor = false;
    int16_t group = 0;
    // The 32-bit category words; Box2D's own filter words are only 16 bits wide.
    uint32_t category = 1, mask = 0xFFFF;

    bool AddPoint(float x, float y);
    // Polygon points checked as convex and clockwise on screen; reports when not.
    bool CheckPolygon() const;
};

// Whether b2PolygonShape::Set and the shape's mass take these points without asserting: the
// welding, convex hull and area of Box2D's own, worked out in the same order.
bool Physics_PolygonAccepted(const b2Vec2* points, size_t count);

CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
void PhysicsFixture_DeleteAll();

// One engine fixture on a body: a chain is several two-sided edges under one number.
struct FixtureEntry {
    std::vector<b2Fixture*> parts;
    b2Body* body = nullptr;
    uint32_t category = 0, mask = 0;
    int16_t group = 0;
    bool sensor = false;
};

struct CPhysicsObject {
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t slot, float offsetX, float offsetY);
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    CPhysicsWorld* world;
    b2Body* body;
    float offsetXPixels, offsetYPixels;
    float previousX = 0, previousY = 0;  // metres
    int32_t category;
    int32_t fixtureCount = 0;
    std::map<int32_t, std::unique_ptr<FixtureEntry>> fixtures;

    int32_t AddFixture(std::unique_ptr<FixtureEntry> entry);
    bool RemoveFixture(int32_t number);
    FixtureEntry* Fixture(int32_t number);

    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float px, float py, float fx, float fy);
    void ApplyLocalImpulse(float px, float py, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    void SetMassProperties(float mass, float cx, float cy, float inertia);
    float GetFixtureFriction(int32_t n);
    float GetFixtureDensity(int32_t n);
    float GetFixtureRestitution(int32_t n);
    void SetFixtureFriction(int32_t n, float value);
    void SetFixtureDensity(int32_t n, float value);
    void SetFixtureRestitution(int32_t n, float value);
    void DrawDebug(float pixelsPerMetre);
};

struct PhysicsWorldManifold {
    float normalX, normalY;
    float points[2][2];
};
struct PhysicsContact {
    int32_t manifoldCount = 0;
    FixtureEntry* fixtureA = nullptr;
    FixtureEntry* fixtureB = nullptr;
    b2Manifold manifolds[8];
    PhysicsWorldManifold worldManifolds[8];
};

struct CategorySlot {
    int32_t object = -1;
    uint32_t category = 0, mask = 0;
};

class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* w) : world(w) {}
    void BeginContact(b2Contact* contact) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;
    CPhysicsWorld* world;
};

class CPhysicsContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* w) : world(w) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    // The particle layer: each particle an outlined circle in its own colour.
    void DrawParticles(const b2Vec2* centres, float radius, const ParticleColour* colours, int32_t count);
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
    CPhysicsWorld* world;
};

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    void CopyFrom(const CPhysicsWorld& other);
    void SetGravity(float x, float y);
    // The world's part of the movement phase.
    void Update(int32_t roomSpeed, bool anyOnPath);

    int32_t AssignCollisionCategory(int32_t objectIndex);
    void RefreshCategoryFilters();
    int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY);
    void DestroyBody(CPhysicsObject* object);
    void DrawDebug(int32_t flags);

    void RecordContact(b2Contact* contact);
    void DispatchCollisionEvents();
    void ForgetFixture(FixtureEntry* fixture);
    int32_t GetCollisionPointCount(CInstance* instance);
    bool GetCollisionPoint(CInstance* instance, int32_t n, float* x, float* y);
    bool GetCollisionNormal(CInstance* instance, int32_t n, float* x, float* y);

    // ---- particles (particle_world.cpp) ----
    int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, uint32_t colour, float alpha,
                           int32_t category);
    void DeleteParticle(int32_t index);
    void DeleteParticlesInCircle(float x, float y, float radius);
    void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    void DeleteParticlesInPolygon(const float* points, int32_t count);
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetCategoryFlags(int32_t category, uint32_t flags);
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                            float angularVelocity, uint32_t colour, float alpha, float strength, int32_t category);
    void SetGroupCircle(float radius);
    void SetGroupBox(float halfWidth, float halfHeight);
    void SetGroupPolygon();
    void AddGroupPoint(float x, float y);
    int32_t EndParticleGroup();
    void JoinParticleGroups(int32_t a, int32_t b);
    void DeleteParticleGroup(int32_t index);
    ParticleGroup* Group(int32_t index) const;
    int32_t ParticleCount() const { return particles.Count(); }
    // Group queries by code: 0 count, 1 mass, 2 inertia, 3/4 centre, 5/6 velocity, 7 angular
    // velocity, 8/9 position, 10 angle; 0 for an index that holds no group.
    double GroupQuery(int32_t index, int32_t code) const;
    void SetGroupFlags(int32_t index, uint32_t flags);
    uint32_t GetGroupFlags(int32_t index) const;
    void WriteParticleData(IBuffer* buffer, uint32_t flagBits, int32_t first, int32_t end) const;
    void DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame) const;
    void DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame, float xscale, float yscale,
                          float angle, uint32_t colour, float alpha) const;

    b2World* world;
    float scale;
    int32_t updateSpeed;
    int32_t iterations = 10;
    bool paused = false;
    CategorySlot categories[32];
    bool filtersDirty = false;
    std::vector<PhysicsContact> contacts;       // the record stack, last pushed on top
    PhysicsContact* handling = nullptr;         // the record whose events are running
    PhysicsContact handled;                     // the popped record while its events run
    CRunnerContactListener listener;
    CPhysicsContactFilter filter;
    CPhysicsDebugRender debugRender;
    ParticleSystem particles{world};
    // The group definition scripts fill step by step, its shape (kept for later groups until
    // replaced) and the polygon's points; the group table (an index is a slot).
    ParticleGroupDef groupDef;
    std::unique_ptr<b2Shape> groupShape;
    std::vector<b2Vec2> groupPoints;
    bool groupShapeIsPolygon = false;
    std::vector<ParticleGroup*> groupTable;

private:
    struct PairHash {
        size_t operator()(const std::pair<const void*, const void*>& p) const
        {
            uintptr_t a = reinterpret_cast<uintptr_t>(p.first), b = reinterpret_cast<uintptr_t>(p.second);
            return std::hash<uintptr_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
        }
    };
    // The record of each fixture pair in this step, so that a contact finds its record at once.
    std::unordered_map<std::pair<const void*, const void*>, size_t, PairHash> contactIndex_;
    bool FindManifoldPoint(CInstance* instance, int32_t n, int32_t* slot, int32_t* point);
};

// The world of the current room, or null.
CPhysicsWorld* Physics_CurrentWorld();
// The movement phase of a room with a world (the game step's physics entry).
bool Physics_Step(bool anyOnPath);
int32_t Physics_BindFixtureToTarget(int32_t id, int32_t target, CInstance* self, float offsetX, float offsetY);
CPhysicsObject* Physics_Object(CInstance* instance);
// Deletes an instance's physics object with its joints and body.
void Physics_DeleteObject(CInstance* instance);
void Physics_InstallAssertHandler();
// Whether failed input checks are reported (the runner runs with "-debug").
extern bool g_PhysicsReportRefusals;
// A refused library call: reported in debug mode as the assertion handler would.
void Physics_Refuse(const char* condition);

// The physics_particle_* built-ins (registered with the other physics built-ins).
void PhysicsParticles_RegisterBuiltins();

// The room glue: a world for a room from its physics block, and a room copy's world.
void Physics_CreateRoomWorld(CRoom* room);
void Physics_CopyRoomWorld(CRoom* destination, const CRoom* source);
void Physics_DestroyRoomWorld(CRoom* room);

// Joints.
struct CPhysicsJoint {
    CPhysicsWorld* world;
    b2Joint* joint;
    int32_t id;
    int32_t type;             // b2JointType, with 10 for ropes (made as distance joints)
    float frequency = 0, dampingRatio = 0;
};
CPhysicsJoint* JointRegistry_Create(CPhysicsWorld* world, const b2JointDef& definition, int32_t type);
CPhysicsJoint* JointRegistry_Find(int32_t id);
CPhysicsJoint* JointRegistry_FindByJoint(b2Joint* joint);
bool JointRegistry_Delete(CPhysicsWorld* world, int32_t id);
void JointRegistry_DeleteWorld(CPhysicsWorld* world);
void JointRegistry_Clear();
void PhysicsJoint_EnableMotor(CPhysicsJoint* joint, bool on);
double PhysicsJoint_GetValue(CPhysicsJoint* joint, int32_t code);
void PhysicsJoint_SetValue(CPhysicsJoint* joint, int32_t code, float value);
