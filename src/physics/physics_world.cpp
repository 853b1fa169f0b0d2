/*
 * Ties Box2D to the rooms: fixture definitions become bodies on instances, the world is stepped
 * with the game, and the contacts it reports become collision events. A definition is found by its
 * id and bound, which builds Box2D fixtures whose user data points to a FixtureEntry, on a body
 * whose user data points to its instance. Those two pointers lead a contact back to the instances,
 * so an entry must be forgotten by the world before it is freed. A step refreshes the filters,
 * advances Box2D, copies places and angles back to the instances and then runs the events. Numbers
 * that Box2D would assert on or turn into NaN are turned away beforehand through Physics_Refuse.
 */
#include "physics/physics_world.h"
#include <cmath>
#include <cstdio>
#include <string>
#include "core/console.h"
#include "net/profiler.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr int OTHER_END_OF_PATH = 8;
// The most Box2D steps one game step is cut into. An update speed set by a script may be up to
// 2^31 times the room speed: that many steps would take minutes, and once the count passes 2^24
// the float count no longer falls by one and the step never ends. Beyond this many, the same
// time is cut into this many equal steps instead.
constexpr float kMostSubSteps = 1000;

std::unordered_map<int32_t, std::unique_ptr<CPhysicsFixture>> s_fixtures;
// Counts up before use, so the first id is 1. Deleting definitions does not reset it, so an old id
// finds nothing instead of a newer definition.
int32_t s_fixtureCounter = 0;

// The format may hold one %s and no other conversion. Text past 511 characters is cut, and a null
// text prints as empty.
std::string Format(const char* format, const char* text)
{
    char line[512];
    snprintf(line, sizeof line, format, text ? text : "");
    return line;
}

const char* ObjectName(const CInstance* instance)
{
    return instance && instance->object && instance->object->name ? instance->object->name : "";
}

bool Finite(float v) { return std::isfinite(v); }
bool Positive(float v) { return std::isfinite(v) && v > 0; }

// Whether a body's velocities after a change are ones Box2D can still step. Its integration
// clamps each step's travel through the square of the velocity, and a finite argument can
// still give a velocity whose square is past a float (a huge impulse on a light body): the
// contact solver then makes NaN of the body and of every body touching it.
bool VelocityUsable(const b2Body* body, const b2Vec2& linearChange, float angularChange)
{
    const b2Vec2 v = body->GetLinearVelocity() + linearChange;
    const float w = body->GetAngularVelocity() + angularChange;
    // The squares are tested, not the velocities: 1e20 is a finite float, but its square of 1e40
    // is past the float limit of about 3.4e38.
    return std::isfinite(v.LengthSquared()) && std::isfinite(w * w);
}

// The angular velocity a torque gives a body in one second (or an angular impulse at once):
// Box2D turns it with the inertia about the centre of mass, none for a fixed rotation.
float AngularChange(const b2Body* body, float torque)
{
    // GetInertia is about the body's origin, so the share due to the offset of the centre of mass
    // comes off first. With mass 2, a centre 3 away and an inertia of 20, 20 - 18 leaves 2, and a
    // torque of 4 gives 2 radians per second. Writing !(inertia > 0) also sends a NaN to the zero
    // branch.
    const float inertia = body->GetInertia() - body->GetMass() * body->GetLocalCenter().LengthSquared();
    return body->IsFixedRotation() || !(inertia > 0) ? 0.0f : torque / inertia;
}

// The same for a force or impulse at a world point: what it adds to the body's velocities (for a
// force, in one second).
bool PushUsable(const b2Body* body, const b2Vec2& point, const b2Vec2& push)
{
    const b2Vec2 linear = body->GetMass() > 0 ? (1.0f / body->GetMass()) * push : b2Vec2(0, 0);
    // The push turns the body by its arm from the centre of mass crossed with the push, so a push
    // through the centre adds no spin.
    return VelocityUsable(body, linear, AngularChange(body, b2Cross(point - body->GetWorldCenter(), push)));
}

// MakeFixtures stores this pointer in the fixtures it creates. Owner reads the instance that
// BindFixture stores on the body. Both give null where no user data was set.
FixtureEntry* Entry(b2Fixture* f) { return reinterpret_cast<FixtureEntry*>(f->GetUserData().pointer); }
CInstance* Owner(b2Body* b) { return reinterpret_cast<CInstance*>(b->GetUserData().pointer); }

// The area of a polygon as Box2D's centroid and mass take it: triangles from the first vertex.
float FanArea(const b2Vec2* v, int32 n)
{
    // The area is signed, positive when the points turn from the x axis towards the y axis. For
    // the square (0,0), (1,0), (1,1), (0,1) the middle two terms give 0.5 each, and the first and
    // last are zero because one of their sides is.
    float area = 0;
    for (int32 i = 0; i < n; ++i) area += 0.5f * b2Cross(v[i] - v[0], v[i + 1 < n ? i + 1 : 0] - v[0]);
    return area;
}

// Polygon points Box2D accepts without asserting: 3 to 8 points, no two welded together, an area.
bool PolygonUsable(const std::vector<b2Vec2>& points)
{
    if (points.size() < 3 || points.size() > b2_maxPolygonVertices) return false;
    float area = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const b2Vec2& p = points[i];
        if (!Finite(p.x) || !Finite(p.y)) return false;
        // Each pair is compared once, after both points are known to be finite; a NaN distance
        // would pass this <= test unnoticed. The limit is half of Box2D's linear slop, the
        // distance within which it welds points.
        for (size_t j = 0; j < i; ++j)
            if (b2DistanceSquared(p, points[j]) <= 0.25f * b2_linearSlop * b2_linearSlop) return false;
        area += b2Cross(p, points[(i + 1) % points.size()]);
    }
    // The sum above is twice the area, so the limit is doubled too. The absolute value accepts
    // either winding, since Box2D builds its own hull from the points.
    return std::fabs(area) > 2 * b2_epsilon && Physics_PolygonAccepted(points.data(), points.size());
}

// Whether Box2D can work out the mass of a dynamic body with its fixtures at their densities,
// one engine fixture's parts at `density` instead (when `changed` is given) and `added` at
// `density` besides (when given). Box2D asserts on a polygon of no area and on a mass or
// inertia beyond a float, so this sums the fixtures as b2Body::ResetMassData does.
bool MassUsable(b2Body* body, const FixtureEntry* changed, const b2Shape* added, float density)
{
    // Box2D gives static and kinematic bodies no mass from their fixtures, so there is nothing to
    // check for them.
    if (body->GetType() != b2_dynamicBody) return true;
    float mass = 0, inertia = 0;
    b2Vec2 centre(0, 0);
    auto add = [&](const b2Shape& shape, float at) {
        // ResetMassData skips fixtures of zero density as well. That is also how RemoveFixture
        // asks about the body without a fixture: it passes the entry as `changed` with a density
        // of 0.
        if (at == 0) return true;
        if (shape.GetType() == b2Shape::e_polygon) {
            const auto& polygon = static_cast<const b2PolygonShape&>(shape);
            if (!(FanArea(polygon.m_vertices, polygon.m_count) > b2_epsilon)) return false;
        }
        b2MassData data;
        shape.ComputeMass(&data, at);
        mass += data.mass;
        centre += data.mass * data.center;
        inertia += data.I;
        return true;
    };
    // (In Box2D's order: a fixture made now heads the body's list.)
    if (added && !add(*added, density)) return false;
    // Parts are matched by their entry, so the new density counts for each part of a fixture built
    // from several.
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        if (!add(*f->GetShape(), changed && Entry(f) == changed ? density : f->GetDensity())) return false;
    if (mass > 0) centre *= 1.0f / mass;
    // The inertia was summed about the body's origin, and moving it to the centre of mass
    // subtracts mass times distance squared. For a small shape far out, two nearly equal numbers
    // are subtracted, and rounding can leave zero or less. A sum of exactly zero inertia passes,
    // as on a body whose fixtures have no density.
    if (!Finite(mass) || !Finite(inertia) || !centre.IsValid()) return false;
    // Checked whether or not the rotation is fixed: freeing it later redoes the sum.
    return !(inertia > 0) || inertia - mass * b2Dot(centre, centre) > 0;
}

}  // namespace

// Goes through the stages of b2PolygonShape::Set without its asserts: weld close points, wrap a
// hull, then measure the edges and the area. The points must be finite, which PolygonUsable makes
// sure of before calling.
bool Physics_PolygonAccepted(const b2Vec2* points, size_t count)
{
    if (count < 3 || count > b2_maxPolygonVertices) return false;
    b2Vec2 ps[b2_maxPolygonVertices];
    int32 n = 0;
    for (size_t i = 0; i < count; ++i) {
        // The first of a group of close points is kept and the later ones are dropped, so four
        // points with one pair welded go on as three.
        bool unique = true;
        for (int32 j = 0; j < n && unique; ++j)
            unique = !(b2DistanceSquared(points[i], ps[j]) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop));
        if (unique) ps[n++] = points[i];
    }
    if (n < 3) return false;
    // The gift wrap from the rightmost point. Points next to a line can turn the wrap round
    // without coming back to its start, which Box2D asserts on too.
    int32 i0 = 0;
    // The rightmost point, the one with the smaller y on a tie, is sure to be a corner of the
    // hull, so the wrap can start there.
    for (int32 i = 1; i < n; ++i)
        if (ps[i].x > ps[i0].x || (ps[i].x == ps[i0].x && ps[i].y < ps[i0].y)) i0 = i;
    b2Vec2 hull[b2_maxPolygonVertices];
    int32 m = 0;
    for (int32 ih = i0;;) {
        // Without this limit a wrap that does not come back to its start would write past the end
        // of hull.
        if (m >= b2_maxPolygonVertices) return false;
        hull[m] = ps[ih];
        int32 ie = 0;
        for (int32 j = 1; j < n; ++j) {
            // The current corner cannot be its own successor, so the candidate moves on to j
            // before any cross product is taken.
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - hull[m];
            const b2Vec2 v = ps[j] - hull[m];
            const float c = b2Cross(r, v);
            // A negative cross product puts j outside the line to the present candidate, so j
            // replaces it. On a tie the farther point wins, which leaves points in the middle of a
            // straight side out of the hull.
            if (c < 0.0f) ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    // Points on one line end here: (0,0), (1,0), (2,0) wrap from (2,0) to (0,0) and back, giving
    // two corners.
    if (m < 3) return false;
    // Edges of a length, and an area.
    for (int32 i = 0; i < m; ++i) {
        const b2Vec2 edge = hull[i + 1 < m ? i + 1 : 0] - hull[i];
        if (!(edge.LengthSquared() > b2_epsilon * b2_epsilon)) return false;
    }
    return FanArea(hull, m) > b2_epsilon;
}

// Governs the message alone. Callers turn the bad value away whether or not it is set.
bool g_PhysicsReportRefusals = false;

void Physics_InstallAssertHandler() { g_PhysicsReportRefusals = true; }

// This neither throws nor stops anything, so a caller must return by itself after calling it. The
// argument is the text of the condition that failed.
void Physics_Refuse(const char* condition)
{
    if (!g_PhysicsReportRefusals) return;
    char line[512];
    snprintf(line, sizeof line, "%s %s", condition, "");
    Error_Report(line, false);
}

// ---- Fixture definitions ----------------------------------------------------------------------

CPhysicsFixture* PhysicsFixture_Create()
{
    auto fixture = std::make_unique<CPhysicsFixture>();
    fixture->id = ++s_fixtureCounter;
    // The map owns the definition. The raw pointer stays good while the map grows, since the
    // object is on the heap, and ends with PhysicsFixture_Delete or PhysicsFixture_DeleteAll.
    CPhysicsFixture* raw = fixture.get();
    s_fixtures[raw->id] = std::move(fixture);
    return raw;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id)
{
    auto it = s_fixtures.find(id);
    return it == s_fixtures.end() ? nullptr : it->second.get();
}

// Bodies bound earlier keep their fixtures, because MakeFixtures copies the values and the entry
// holds no pointer to the definition.
bool PhysicsFixture_Delete(int32_t id) { return s_fixtures.erase(id) != 0; }
void PhysicsFixture_DeleteAll() { s_fixtures.clear(); }

bool CPhysicsFixture::CheckPolygon() const
{
    size_t count = points.size();
    // One or two points cannot be judged yet, so they pass and the polygon can be built up point
    // by point. BindFixture turns away a polygon that is still too short.
    if (count < 3) return true;
    for (size_t i = 0; i < count; ++i) {
        const b2Vec2& pi = points[i];
        const b2Vec2& pn = points[(i + 1) % count];
        for (size_t j = 0; j < count; ++j) {
            if (j == i || j == (i + 1) % count) continue;
            const b2Vec2& pj = points[j];
            // For each edge the other points must lie strictly on its positive side. With (0,0),
            // (10,0), (10,10) the first edge gives 10 * 10 - 10 * 0 = 100 and passes; with the
            // last two points swapped it gives -100. Zero fails too, so three points on a line are
            // rejected.
            float cross = (pj.y - pi.y) * (pn.x - pi.x) - (pj.x - pi.x) * (pn.y - pi.y);
            if (cross <= 0) {
                char line[160];
                snprintf(line, sizeof line, "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                Error_Report(line, false);
                return false;
            }
        }
    }
    return true;
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (shape == FixtureShape::Polygon) {
        if (points.size() >= b2_maxPolygonVertices) return false;
        // The point is stored before the check and stays stored when the check fails. The first
        // points of a convex clockwise polygon are convex as well, so checking after each one does
        // not reject a good shape halfway.
        points.push_back({x, y});
        return CheckPolygon();
    }
    if (shape == FixtureShape::Chain) {
        points.push_back({x, y});
        return true;
    }
    // The other shapes are not built from points added here.
    return false;
}

// ---- The world --------------------------------------------------------------------------------

CPhysicsWorld::CPhysicsWorld(float scale_, int32_t updateSpeed_)
    : world(new b2World(b2Vec2(0, 10))), scale(scale_), updateSpeed(updateSpeed_), listener(this), debugRender(this)
{
    contacts.reserve(10);
    // Box2D keeps these addresses of members, so this object must stay where it was created. The
    // destructor deletes the world in its own body, while the members still exist.
    world->SetContactListener(&listener);
    world->SetContactFilter(&filter);
    world->SetDebugDraw(&debugRender);
    // Forces stay for every sub-step of a game step and are cleared after the last one.
    world->SetAutoClearForces(false);
}

void CPhysicsWorld::CopyFrom(const CPhysicsWorld& other)
{
    // Copies the settings; bodies, joints and fixtures stay with the other world.
    scale = other.scale;
    updateSpeed = other.updateSpeed;
    iterations = other.iterations;
    world->SetGravity(other.world->GetGravity());
}

CPhysicsWorld::~CPhysicsWorld()
{
    // Destroying bodies ends their contacts, and Box2D would report that to the listener in the
    // middle of the teardown.
    world->SetContactListener(nullptr);
    // Bodies of instances go with their physics objects (joints first), then the other joints.
    std::vector<CInstance*> owners;
    // The owners are gathered first because deleting a physics object destroys its body, which
    // would break a walk along the body list.
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
        if (CInstance* instance = Owner(body)) owners.push_back(instance);
    for (CInstance* instance : owners) Physics_DeleteObject(instance);
    JointRegistry_DeleteWorld(this);
    delete world;
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    world->SetGravity(b2Vec2(x, y));
    // A sleeping body does not feel a change of gravity, so the dynamic ones are woken below. Zero
    // gravity gives them nothing to start moving for.
    if (x == 0 && y == 0) return;
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody && !body->IsAwake()) body->SetAwake(true);
}

void CPhysicsWorld::Update(int32_t roomSpeed, bool anyOnPath)
{
    // The room speed is a divisor below. At zero or less, paths are not advanced either.
    if (roomSpeed <= 0) return;
    if (anyOnPath && CurrentRoom) {
        for (CInstance* instance = CurrentRoom->activeInstances.first; instance;) {
            // Read before the end-of-path event runs, since that event may take this instance out
            // of the list.
            CInstance* next = instance->next;
            if (instance->pathIndex >= 0) {
                if (Instance_AdvancePath(instance)) Event_Perform(instance, instance, EVENT_OTHER, OTHER_END_OF_PATH);
                CPhysicsObject* object = Physics_Object(instance);
                // A dynamic body is moved by the simulation, so the path does not place it. Other
                // bodies are put where the path left the instance and keep their angle.
                if (object && object->body->GetType() != b2_dynamicBody) {
                    object->body->SetTransform(b2Vec2(instance->x * scale, instance->y * scale), object->body->GetAngle());
                    object->body->SetAwake(true);
                }
            }
            instance = next;
        }
    }
    // This comes after the paths, so followers still advance while the world is paused. The step,
    // the write-back and the collision events are skipped.
    if (paused) return;
    // Masks may have grown since the last step, and the contact filter reads them from the entries
    // during the step.
    if (filtersDirty) RefreshCategoryFilters();
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
        if (CInstance* instance = Owner(body)) {
            CPhysicsObject* object = Physics_Object(instance);
            if (!object) continue;
            // Stored in Box2D units; the variables that read it divide by the scale. Taken once
            // per game step, before the first sub-step.
            object->previousX = body->GetPosition().x;
            object->previousY = body->GetPosition().y;
        }
    }
    // The number of steps may have a fraction. Update speed 100 at room speed 40 gives n = 2.5 and
    // a step of 0.01, so the loop runs 0.01, 0.01 and 0.005, which is 1/40 of a second. An update
    // speed of zero or less makes n zero or negative, and the loop does not run.
    float n = float(updateSpeed) / float(roomSpeed);
    float step = 1.0f / float(updateSpeed);
    if (n > kMostSubSteps) {
        n = kMostSubSteps;
        // The total time stays one game step: at room speed 30, 1000 steps of 1/30000 add up to
        // 1/30 of a second.
        step = 1.0f / (float(roomSpeed) * kMostSubSteps);
    }
    while (n > 0) {
        const float h = n > 1 ? step : n * step;
        world->Step(h, iterations, iterations);
        particles.Step(h);
        n = n - 1;
    }
    // Automatic clearing is off, so without this call the forces would carry over into the next
    // game step.
    world->ClearForces();
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = Owner(body);
        CPhysicsObject* object = instance ? Physics_Object(instance) : nullptr;
        if (!object) continue;
        float a = body->GetAngle();
        float rx = 0, ry = 0;
        // The offset is in pixels and turns with the body: (10, 0) at a quarter turn becomes (0,
        // 10).
        if (object->offsetXPixels != 0 || object->offsetYPixels != 0) {
            float c = std::cos(a), s = std::sin(a);
            rx = c * object->offsetXPixels - s * object->offsetYPixels;
            ry = s * object->offsetXPixels + c * object->offsetYPixels;
        }
        // The reverse of the placement in BindFixture, which subtracts the same rotated offset.
        // The two must change together or instances would drift from their bodies.
        instance->x = body->GetPosition().x / scale + rx;
        instance->y = body->GetPosition().y / scale + ry;
        // The image angle is in degrees and runs against Box2D's angle, hence the minus sign here
        // and in BindFixture.
        Instance_SetImageAngle(instance, -a * 180.0f / kPi);
        instance->bboxDirty = true;
    }
    // Events run after the whole write-back, so their code finds both instances at their new
    // places.
    DispatchCollisionEvents();
}

// ---- Collision categories -----------------------------------------------------------------------

namespace {

// Reads the pair list in both directions, so the relation is mutual. A pair of an object with
// itself is added once, and an entry whose other side is -1 is left out.
std::vector<int32_t> Partners(int32_t object)
{
    std::vector<int32_t> out;
    for (const CollisionPair& pair : Object_Lists.collisionPairs) {
        if (pair.first == object && pair.second != -1) out.push_back(pair.second);
        else if (pair.second == object && pair.first != -1) out.push_back(pair.first);
    }
    return out;
}

}  // namespace

int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex)
{
    std::vector<int32_t> partners = Partners(objectIndex);
    // BindFixture turns this -1 into category and mask 0, with which ShouldCollide lets a fixture
    // touch others only through a shared positive group.
    if (partners.empty()) return -1;
    int32_t owner = objectIndex;
    // Climbs to the topmost ancestor while the parent has the same number of partners, so a family
    // shares one of the 32 categories. The limit on rounds ends the climb if the parents form a
    // loop.
    for (int guard = 0; guard < 10000; ++guard) {
        CObject* object = Object_Get(owner);
        if (!object || object->parent < 0 || !Object_Get(object->parent)) break;
        if (Partners(object->parent).size() != partners.size()) break;
        owner = object->parent;
    }
    int32_t slot = -1;
    // A slot the owner already has is looked for first; a free one is taken only after that, so an
    // owner does not use up two.
    for (int i = 0; i < 32 && slot < 0; ++i)
        if (categories[i].object == owner) slot = i;
    for (int i = 0; i < 32 && slot < 0; ++i) {
        if (categories[i].object == -1) {
            slot = i;
            // Each slot has its own bit, so slot 3 gets category 8. The mask starts empty and is
            // filled from the partners below.
            categories[i] = {owner, 1u << i, 0};
        }
    }
    if (slot < 0) {
        CObject* object = Object_Get(owner);
        Error_Report(Format("Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                            "collision overheads where possible.",
                            object ? object->name : "").c_str(),
                     false);
        return -1;
    }
    // Both masks are set together because the filter asks both sides. A partner with no slot yet
    // adds nothing, so masks can grow with later bindings, which is why binding sets filtersDirty.
    for (int32_t partner : partners) {
        for (int j = 0; j < 32; ++j) {
            if (categories[j].object != partner) continue;
            categories[slot].mask |= categories[j].category;
            categories[j].mask |= categories[slot].category;
        }
    }
    return slot;
}

void CPhysicsWorld::RefreshCategoryFilters()
{
    filtersDirty = false;
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = Owner(body);
        CPhysicsObject* object = instance ? Physics_Object(instance) : nullptr;
        if (!object || object->category < 0) continue;
        const CategorySlot& slot = categories[object->category];
        for (auto& [number, entry] : object->fixtures) {
            // Unchanged entries are skipped to spare their contacts a new filter pass. Refilter is
            // needed for the others because Box2D does not ask again about existing contacts by
            // itself.
            if (entry->category == slot.category && entry->mask == slot.mask) continue;
            entry->category = slot.category;
            entry->mask = slot.mask;
            for (b2Fixture* part : entry->parts) part->Refilter();
        }
    }
}

bool CPhysicsContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b)
{
    const FixtureEntry* fa = Entry(a);
    const FixtureEntry* fb = Entry(b);
    if (!fa || !fb) return true;
    // A shared non-zero group overrides the categories: two fixtures in group 2 collide and two in
    // group -2 do not. Different groups, or group 0, fall through to the masks.
    if (fa->group == fb->group && fa->group != 0) return fa->group > 0;
    return (fa->mask & fb->category) != 0 && (fb->mask & fa->category) != 0;
}

// ---- Binding ------------------------------------------------------------------------------------

namespace {

// Box2D fixtures for a definition on a body; empty when the shape cannot be built safely.
std::unique_ptr<FixtureEntry> MakeFixtures(const CPhysicsFixture& f, b2Body* body, uint32_t category, uint32_t mask)
{
    auto entry = std::make_unique<FixtureEntry>();
    entry->body = body;
    entry->category = category;
    entry->mask = mask;
    entry->group = f.group;
    entry->sensor = f.sensor;
    // Written as !(x >= 0) so that NaN is refused along with negative numbers.
    if (!(f.density >= 0) || !Finite(f.density)) {
        Physics_Refuse("density >= 0.0f");
        return nullptr;
    }
    // Frictions mix as the root of their product, so a negative one is NaN against most others.
    if (!(f.friction >= 0) || !Finite(f.friction) || !Finite(f.restitution)) {
        Physics_Refuse("friction >= 0.0f");
        return nullptr;
    }
    b2FixtureDef def;
    def.friction = f.friction;
    def.restitution = f.restitution;
    def.density = f.density;
    def.isSensor = f.sensor;
    def.filter.groupIndex = f.group;
    // The address stays the same when the unique_ptr is moved into the object's map, so the
    // fixtures can hold it for as long as the entry lives.
    def.userData.pointer = reinterpret_cast<uintptr_t>(entry.get());
    auto add = [&](const b2Shape& shape) {
        // CreateFixture makes its own copy of the shape, so the local shapes below may go out of
        // scope.
        def.shape = &shape;
        entry->parts.push_back(body->CreateFixture(&def));
    };
    switch (f.shape) {
    case FixtureShape::Circle: {
        if (!Positive(f.radius)) return Physics_Refuse("radius > 0"), nullptr;
        b2CircleShape shape;
        shape.m_radius = f.radius;
        // The mass is checked before the fixture is created, because creating one with density
        // makes Box2D recompute the body's mass at once.
        if (!MassUsable(body, nullptr, &shape, f.density)) return Physics_Refuse("m_I > 0.0f"), nullptr;
        add(shape);
        break;
    }
    case FixtureShape::Box: {
        if (!Positive(f.halfWidth) || !Positive(f.halfHeight)) return Physics_Refuse("hx > 0 && hy > 0"), nullptr;
        b2PolygonShape shape;
        shape.SetAsBox(f.halfWidth, f.halfHeight);
        if (!MassUsable(body, nullptr, &shape, f.density)) return Physics_Refuse("area > b2_epsilon"), nullptr;
        add(shape);
        break;
    }
    case FixtureShape::Edge: {
        if (f.points.size() != 2 || !Finite(f.points[0].x) || !Finite(f.points[0].y) || !Finite(f.points[1].x) ||
            !Finite(f.points[1].y))
            return Physics_Refuse("b2IsValid(v)"), nullptr;
        // An edge has no area and adds no mass, so no mass check is needed here or for chains.
        b2EdgeShape shape;
        shape.SetTwoSided(f.points[0], f.points[1]);
        add(shape);
        break;
    }
    case FixtureShape::Polygon: {
        if (!PolygonUsable(f.points)) return Physics_Refuse("3 <= count && count <= b2_maxPolygonVertices"), nullptr;
        b2PolygonShape shape;
        shape.Set(f.points.data(), int32(f.points.size()));
        if (!MassUsable(body, nullptr, &shape, f.density)) return Physics_Refuse("area > b2_epsilon"), nullptr;
        add(shape);
        break;
    }
    case FixtureShape::Chain: {
        // Chains stay two-sided: one two-sided edge per segment, all under one fixture number.
        size_t count = f.points.size();
        // Four points give four segments as a loop and three when open. With no points count - 1
        // wraps round, but the next line returns before it is used.
        size_t segments = f.loop ? count : count - 1;
        if (count < (f.loop ? 3u : 2u)) return Physics_Refuse("count >= 2"), nullptr;
        // The whole chain is checked before the first edge is created. A return halfway through
        // creation would leave fixtures on the body pointing to an entry that has been freed. The
        // last point is measured against the first only for a loop.
        for (size_t i = 0; i < count; ++i) {
            const b2Vec2& p = f.points[i];
            if (!Finite(p.x) || !Finite(p.y)) return Physics_Refuse("b2IsValid(v)"), nullptr;
            if (i + 1 < count || f.loop) {
                if (b2DistanceSquared(p, f.points[(i + 1) % count]) <= b2_linearSlop * b2_linearSlop)
                    return Physics_Refuse("b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop"), nullptr;
            }
        }
        for (size_t i = 0; i < segments; ++i) {
            b2EdgeShape shape;
            shape.SetTwoSided(f.points[i], f.points[(i + 1) % count]);
            add(shape);
        }
        break;
    }
    case FixtureShape::None: return nullptr;
    }
    return entry;
}

}  // namespace

// Adds the fixture to the instance's body, or creates the body first if there is none. Returns the
// fixture's number within that instance, counted from 0, or -1 on failure.
int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* f, CInstance* instance, float ox, float oy)
{
    if (!f || !instance) return -1;
    if (f->shape == FixtureShape::Polygon && f->points.size() <= 2) {
        Error_Show(Format("Too few vertices in polygon shape fixture for %s", ObjectName(instance)).c_str(), true);
        return -1;
    }
    if (f->shape == FixtureShape::None) {
        Error_Show(Format("No fixture shape data present for %s\n", ObjectName(instance)).c_str(), true);
        return -1;
    }
    int32_t slot = AssignCollisionCategory(instance->objectIndex);
    f->category = slot >= 0 ? categories[slot].category : 0;
    f->mask = slot >= 0 ? categories[slot].mask : 0;

    // With a body already there, only the shape and surface values of the definition are used. The
    // body's type, damping, place and offset stay as the first binding set them.
    if (CPhysicsObject* object = Physics_Object(instance)) {
        auto entry = MakeFixtures(*f, object->body, f->category, f->mask);
        if (!entry) return -1;
        filtersDirty = true;
        return object->AddFixture(std::move(entry));
    }
    if (!(f->linearDamping >= 0) || !(f->angularDamping >= 0) || !Finite(f->linearDamping) ||
        !Finite(f->angularDamping)) {
        Physics_Refuse("bd->linearDamping >= 0.0f");
        return -1;
    }
    b2BodyDef def;
    // Density decides first, so a definition with density is dynamic even when marked kinematic.
    // Without density it is kinematic if marked so, and static otherwise.
    def.type = f->density > 0 ? b2_dynamicBody : f->kinematic ? b2_kinematicBody : b2_staticBody;
    float a = -instance->imageAngle * kPi / 180.0f;
    float rx = 0, ry = 0;
    if (ox != 0 || oy != 0) {
        float c = std::cos(a), s = std::sin(a);
        rx = c * ox - s * oy;
        ry = s * ox + c * oy;
    }
    // The body is placed so that adding the rotated offset gives back the instance's position.
    // With x 100, offset 10, angle 0 and scale 0.1 the body goes to 9, and Update reads 9 / 0.1 +
    // 10 = 100.
    def.position.Set((instance->x - rx) * scale, (instance->y - ry) * scale);
    def.angle = a;
    if (!def.position.IsValid() || !Finite(a)) {
        Physics_Refuse("bd->position.IsValid()");
        return -1;
    }
    def.linearDamping = f->linearDamping;
    def.angularDamping = f->angularDamping;
    def.awake = f->awake;
    def.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    b2Body* body = world->CreateBody(&def);
    auto entry = MakeFixtures(*f, body, f->category, f->mask);
    // The body was created empty for this binding, so it is taken away again and the instance
    // stays without a physics object.
    if (!entry) {
        world->DestroyBody(body);
        return -1;
    }
    auto* object = new CPhysicsObject(this, body, slot, ox, oy);
    // The instance now holds the object, and Physics_DeleteObject is what frees it.
    instance->physicsBody = object;
    int32_t number = object->AddFixture(std::move(entry));
    // Masks that grew since earlier bindings reach the earlier bodies before the next step.
    filtersDirty = true;
    return number;
}

void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    if (!object || !object->body) return;
    // Contact records point to the entries, so these are forgotten while they still exist. The
    // body pointer is cleared afterwards, which makes a second call do nothing.
    for (auto& [number, entry] : object->fixtures) ForgetFixture(entry.get());
    world->DestroyBody(object->body);
    object->body = nullptr;
}

CPhysicsObject* Physics_Object(CInstance* instance)
{
    return instance ? static_cast<CPhysicsObject*>(instance->physicsBody) : nullptr;
}

void Physics_DeleteObject(CInstance* instance)
{
    CPhysicsObject* object = Physics_Object(instance);
    if (!object) return;
    // Cleared before the delete, so code reached from the destructor finds no object on this
    // instance instead of one half destroyed.
    instance->physicsBody = nullptr;
    delete object;
}

CPhysicsWorld* Physics_CurrentWorld() { return CurrentRoom ? CurrentRoom->physicsWorld : nullptr; }

// The result tells whether the room has a world, not whether time passed: a paused world also
// returns true.
bool Physics_Step(bool anyOnPath)
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!world) return false;
    ProfilerScope section(PROFILE_ENGINE, PROF_PHYSICS_WORLD_UPDATE);
    world->Update(CurrentRoom->speed, anyOnPath);
    return true;
}

// The target may be -1 for self, -3 for the active instances of the room, a number above 99999 for
// one instance, or an object index, which takes in its descendants. With several instances the
// result is the fixture number on the last one bound, or -1 if there were none.
int32_t Physics_BindFixtureToTarget(int32_t id, int32_t target, CInstance* self, float ox, float oy)
{
    CPhysicsFixture* f = PhysicsFixture_Find(id);
    if (!f) {
        Error_Report("The physics fixture does not exist", false);
        return -1;
    }
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!world) {
        Error_Report("Cannot bind a fixture if no physics world exists for the current room", false);
        return -1;
    }
    if (target == -1) {
        if (!self) return -1;
        target = self->id;
    }
    int32_t last = -1;
    if (target == -3) {
        // The instances are collected into a list of their own first, so binding does not run
        // while the room's list is being walked.
        std::vector<CInstance*> all;
        for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next)
            if (Instance_IsActive(i)) all.push_back(i);
        for (CInstance* i : all) last = world->BindFixture(f, i, ox, oy);
        return last;
    }
    if (target > 99999) {
        CInstance* instance = InstanceHash_Find(target);
        if (!instance) {
            Error_Report("  is not valid.", false);
            return -1;
        }
        return world->BindFixture(f, instance, ox, oy);
    }
    CObject* object = Object_Get(target);
    if (!object) return -1;
    std::vector<CInstance*> all;
    for (ObjectInstanceNode* n = object->instancesWithDescendants.first; n; n = n->next)
        if (Instance_IsActive(n->element)) all.push_back(n->element);
    for (CInstance* i : all) last = world->BindFixture(f, i, ox, oy);
    return last;
}

// ---- Physics objects ----------------------------------------------------------------------------

CPhysicsObject::CPhysicsObject(CPhysicsWorld* w, b2Body* b, int32_t slot, float ox, float oy)
    : world(w), body(b), offsetXPixels(ox), offsetYPixels(oy), category(slot)
{
    // Until the first step the previous position equals the starting one, so reading it gives no
    // jump.
    previousX = b->GetPosition().x;
    previousY = b->GetPosition().y;
}

CPhysicsObject::~CPhysicsObject()
{
    // The body is already gone if DestroyBody was called directly.
    if (!body) return;
    std::vector<int32_t> joints;
    // The ids are gathered first because deleting a joint unlinks it from the list being walked.
    // The joints must go before the body, since Box2D destroys a body's joints along with it and
    // the registry would keep pointers to them.
    for (b2JointEdge* edge = body->GetJointList(); edge; edge = edge->next)
        if (CPhysicsJoint* joint = JointRegistry_FindByJoint(edge->joint)) joints.push_back(joint->id);
    for (int32_t id : joints) JointRegistry_Delete(world, id);
    world->DestroyBody(this);
}

int32_t CPhysicsObject::AddFixture(std::unique_ptr<FixtureEntry> entry)
{
    // Numbers are not reused: after fixtures 0 and 1, removing 0 makes the next one 2, so a number
    // kept by a script does not come to mean another fixture.
    int32_t number = fixtureCount++;
    fixtures[number] = std::move(entry);
    return number;
}

FixtureEntry* CPhysicsObject::Fixture(int32_t number)
{
    auto it = fixtures.find(number);
    return it == fixtures.end() ? nullptr : it->second.get();
}

bool CPhysicsObject::RemoveFixture(int32_t number)
{
    auto it = fixtures.find(number);
    if (it == fixtures.end()) return false;
    // Only the sum of all the fixtures was checked as each was bound: the ones left may not sum
    // on their own (a small far polygon left alone loses its inertia to rounding).
    if (!MassUsable(body, it->second.get(), nullptr, 0)) {
        Physics_Refuse("m_I > 0.0f");
        return false;
    }
    // The order matters: records drop their pointers, Box2D drops the parts that point to the
    // entry, and erasing then frees the entry. DestroyFixture recomputes the mass, which is why
    // the remaining sum was checked above.
    world->ForgetFixture(it->second.get());
    for (b2Fixture* part : it->second->parts) body->DestroyFixture(part);
    fixtures.erase(it);
    return true;
}

// Takes Box2D units, so callers scale pixels first. SetTransform does not wake the body, hence the
// separate call.
void CPhysicsObject::SetPosition(float x, float y)
{
    if (!Finite(x) || !Finite(y)) return Physics_Refuse("b2IsValid(position)");
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees)
{
    float angle = degrees * kPi / 180.0f;
    // The result is checked, not the argument, because a huge finite number of degrees can
    // overflow in the multiplication.
    if (!Finite(angle)) return Physics_Refuse("b2IsValid(angle)");
    body->SetTransform(body->GetPosition(), angle);
    body->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    // Box2D takes any velocity, but an infinite one turns the body's place to NaN in the step.
    if (!Finite(vx) || !Finite(vy)) return Physics_Refuse("v.IsValid()");
    bool moving = vx != 0 || vy != 0;
    // Box2D ignores a velocity on a static body, so a non-zero one makes the body kinematic first.
    // A zero velocity leaves it static.
    if (body->GetType() == b2_staticBody) {
        if (!moving) return;
        body->SetType(b2_kinematicBody);
    }
    body->SetLinearVelocity(b2Vec2(vx, vy));
    body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    const float radians = degreesPerSecond * kPi / 180.0f;
    if (!Finite(radians)) return Physics_Refuse("b2IsValid(w)");
    // Unlike a linear velocity, a spin does not change a static body's type; it is ignored.
    if (body->GetType() == b2_staticBody) return;
    body->SetAngularVelocity(radians);
    body->SetAwake(true);
}

// Point and force are in world coordinates and Box2D units. Bad numbers are refused before the
// type is looked at, so they are reported for static bodies too.
void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy)
{
    if (!Finite(px) || !Finite(py) || !Finite(fx) || !Finite(fy)) return Physics_Refuse("force.IsValid()");
    if (body->GetType() != b2_dynamicBody) return;
    // Judges the force as if it acted for a whole second.
    if (!PushUsable(body, b2Vec2(px, py), b2Vec2(fx, fy))) return Physics_Refuse("force.IsValid()");
    body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy)
{
    if (!Finite(px) || !Finite(py) || !Finite(ix) || !Finite(iy)) return Physics_Refuse("impulse.IsValid()");
    if (body->GetType() != b2_dynamicBody) return;
    if (!PushUsable(body, b2Vec2(px, py), b2Vec2(ix, iy))) return Physics_Refuse("impulse.IsValid()");
    body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy)
{
    // The point is turned and moved by the body's transform, while the force is only turned. The
    // checks are left to ApplyForce, which sees the world values.
    b2Vec2 point = body->GetWorldPoint(b2Vec2(px, py));
    b2Vec2 force = body->GetWorldVector(b2Vec2(fx, fy));
    ApplyForce(point.x, point.y, force.x, force.y);
}

void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy)
{
    b2Vec2 point = body->GetWorldPoint(b2Vec2(px, py));
    b2Vec2 impulse = body->GetWorldVector(b2Vec2(ix, iy));
    ApplyImpulse(point.x, point.y, impulse.x, impulse.y);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (!Finite(torque)) return Physics_Refuse("b2IsValid(torque)");
    if (body->GetType() != b2_dynamicBody) return;
    // A torque changes no linear velocity, so the check passes zero for that part.
    if (!VelocityUsable(body, b2Vec2(0, 0), AngularChange(body, torque))) return Physics_Refuse("b2IsValid(torque)");
    body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (!Finite(impulse)) return Physics_Refuse("b2IsValid(impulse)");
    if (body->GetType() != b2_dynamicBody) return;
    if (!VelocityUsable(body, b2Vec2(0, 0), AngularChange(body, impulse))) return Physics_Refuse("b2IsValid(impulse)");
    body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::SetMassProperties(float mass, float cx, float cy, float inertia)
{
    b2MassData data{mass, b2Vec2(cx, cy), inertia};
    // Box2D replaces a mass of zero or less by 1, so the check must use the same number. The
    // inertia is about the body's origin: with mass 2 and a centre at (3, 0) it has to be more
    // than 18.
    float mass1 = mass > 0 ? mass : 1.0f;
    if (!Finite(mass) || !data.center.IsValid() || !Finite(inertia) ||
        (inertia > 0 && !body->IsFixedRotation() && !(inertia - mass1 * b2Dot(data.center, data.center) > 0)))
        return Physics_Refuse("m_I > 0.0f");
    // These values last until Box2D next recomputes the mass from the fixtures, as happens when
    // one with density is added or SetFixtureDensity is called.
    body->SetMassData(&data);
}

float CPhysicsObject::GetFixtureFriction(int32_t n)
{
    FixtureEntry* e = Fixture(n);
    // The setters write the same value to the parts of a fixture, so the first part speaks for
    // them. An unknown fixture number reads as 0.
    return e && !e->parts.empty() ? e->parts[0]->GetFriction() : 0;
}
float CPhysicsObject::GetFixtureDensity(int32_t n)
{
    FixtureEntry* e = Fixture(n);
    return e && !e->parts.empty() ? e->parts[0]->GetDensity() : 0;
}
float CPhysicsObject::GetFixtureRestitution(int32_t n)
{
    FixtureEntry* e = Fixture(n);
    return e && !e->parts.empty() ? e->parts[0]->GetRestitution() : 0;
}
void CPhysicsObject::SetFixtureFriction(int32_t n, float value)
{
    // Box2D mixes two frictions as the root of their product: a negative one against a positive
    // one is NaN in the solver, and so are both bodies after the step.
    if (!(value >= 0) || !Finite(value)) return Physics_Refuse("friction >= 0.0f");
    // The value is checked before the fixture is looked up, so a bad one is refused even for an
    // unknown number. A good value for an unknown number does nothing.
    if (FixtureEntry* e = Fixture(n))
        for (b2Fixture* part : e->parts) part->SetFriction(value);
}
void CPhysicsObject::SetFixtureRestitution(int32_t n, float value)
{
    if (!Finite(value)) return Physics_Refuse("b2IsValid(restitution)");
    if (FixtureEntry* e = Fixture(n))
        for (b2Fixture* part : e->parts) part->SetRestitution(value);
}
void CPhysicsObject::SetFixtureDensity(int32_t n, float value)
{
    FixtureEntry* e = Fixture(n);
    if (!e) return;
    if (!(value >= 0) || !Finite(value)) return Physics_Refuse("b2IsValid(density) && density >= 0.0f");
    if (!MassUsable(body, e, nullptr, value)) return Physics_Refuse("m_I > 0.0f");
    // SetDensity leaves the body's mass as it was, so the reset below is needed once the parts
    // have their new density.
    for (b2Fixture* part : e->parts) part->SetDensity(value);
    body->ResetMassData();
}

// ---- Contacts -----------------------------------------------------------------------------------

void CRunnerContactListener::BeginContact(b2Contact* contact)
{
    // Contacts with a sensor are not solved and do not reach PostSolve, so they are recorded here,
    // once when the overlap begins.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world->RecordContact(contact);
}

// Runs for solid contacts each time they are solved, so one touching pair can be recorded several
// times in a game step.
void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { world->RecordContact(contact); }

// Gathers the contacts of a game step into one record per pair of entries. The edges of a chain
// share an entry, so touching several of them still leads to one pair of events.
void CPhysicsWorld::RecordContact(b2Contact* contact)
{
    FixtureEntry* a = Entry(contact->GetFixtureA());
    FixtureEntry* b = Entry(contact->GetFixtureB());
    if (!a || !b) return;
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    PhysicsWorldManifold out{wm.normal.x, wm.normal.y, {{wm.points[0].x, wm.points[0].y}, {wm.points[1].x, wm.points[1].y}}};
    // Ordering the two addresses makes A against B and B against A the same key.
    auto key = a < b ? std::make_pair<const void*, const void*>(a, b) : std::make_pair<const void*, const void*>(b, a);
    auto found = contactIndex_.find(key);
    if (found != contactIndex_.end()) {
        PhysicsContact& record = contacts[found->second];
        // A record holds at most eight manifolds. Further ones are dropped with a warning, but the
        // pair still gets its events.
        if (record.manifoldCount >= 8) {
            g_MessageConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        record.manifolds[record.manifoldCount] = *contact->GetManifold();
        record.worldManifolds[record.manifoldCount] = out;
        ++record.manifoldCount;
        return;
    }
    // The stack keeps its memory between steps and grows geometrically (growing by 10 records
    // copied every record again and again in crowded worlds).
    PhysicsContact record;
    record.manifoldCount = 1;
    record.fixtureA = a;
    record.fixtureB = b;
    record.manifolds[0] = *contact->GetManifold();
    record.worldManifolds[0] = out;
    // The size before the push is the position the record is about to take. A position stays right
    // when the vector moves its memory, where a pointer would not.
    contactIndex_[key] = contacts.size();
    contacts.push_back(record);
}

void CPhysicsWorld::DispatchCollisionEvents()
{
    // The records are taken off one by one below, so the stored positions would no longer match
    // them.
    contactIndex_.clear();
    while (!contacts.empty()) {
        // The record is copied and taken off before its events run, so changes to the vector
        // during an event do not disturb it. The newest record is handled first.
        handled = contacts.back();
        contacts.pop_back();
        // ForgetFixture leaves null here when a fixture or body was destroyed after the contact
        // was recorded.
        if (!handled.fixtureA || !handled.fixtureB || !handled.fixtureA->body || !handled.fixtureB->body) continue;
        CInstance* a = Owner(handled.fixtureA->body);
        CInstance* b = Owner(handled.fixtureB->body);
        if (!a || !b) continue;
        // As every event pass, this one skips instances destroyed or deactivated (in an earlier
        // record's event, or before the step); a record that starts runs both its events.
        if (!Instance_IsActive(a) || !Instance_IsActive(b)) continue;
        // The collision variables read through this pointer, so they give points and normals only
        // while these two events run.
        handling = &handled;
        Event_Perform(a, b, EVENT_COLLISION, b->objectIndex);
        Event_Perform(b, a, EVENT_COLLISION, a->objectIndex);
        handling = nullptr;
    }
}

void CPhysicsWorld::ForgetFixture(FixtureEntry* fixture)
{
    // The pointers are cleared but the records stay, because erasing one would shift the positions
    // held in contactIndex_.
    for (PhysicsContact& record : contacts) {
        if (record.fixtureA == fixture) record.fixtureA = nullptr;
        if (record.fixtureB == fixture) record.fixtureB = nullptr;
    }
    if (handled.fixtureA == fixture) handled.fixtureA = nullptr;
    if (handled.fixtureB == fixture) handled.fixtureB = nullptr;
    // The keys are addresses. One left behind could match a later entry allocated at the same
    // place and add its contacts to the old record.
    for (auto it = contactIndex_.begin(); it != contactIndex_.end();)
        it = it->first.first == fixture || it->first.second == fixture ? contactIndex_.erase(it) : std::next(it);
}

namespace {

bool PartOf(const PhysicsContact* record, CInstance* instance)
{
    // Outside a collision event the record is null. An instance also stops counting as part of it
    // once its fixture has been forgotten.
    if (!record || !instance) return false;
    for (FixtureEntry* f : {record->fixtureA, record->fixtureB})
        if (f && f->body && Owner(f->body) == instance) return true;
    return false;
}

}  // namespace

int32_t CPhysicsWorld::GetCollisionPointCount(CInstance* instance)
{
    if (!PartOf(handling, instance)) return 0;
    int32_t total = 0;
    for (int i = 0; i < handling->manifoldCount; ++i) total += handling->manifolds[i].pointCount;
    return total;
}

// Turns a running number into a manifold and a point within it. With point counts 2, 1 and 2, n =
// 3 passes the first two manifolds and lands on point 0 of the third. The outputs are written only
// on success.
bool CPhysicsWorld::FindManifoldPoint(CInstance* instance, int32_t n, int32_t* slot, int32_t* point)
{
    if (!PartOf(handling, instance) || n < 0) return false;
    int32_t before = 0;
    for (int i = 0; i < handling->manifoldCount; ++i) {
        int32_t count = handling->manifolds[i].pointCount;
        if (n < before + count) {
            *slot = i;
            *point = n - before;
            return true;
        }
        before += count;
    }
    return false;
}

bool CPhysicsWorld::GetCollisionPoint(CInstance* instance, int32_t n, float* x, float* y)
{
    int32_t slot, point;
    // The stored points are in Box2D units, and dividing by the scale gives room pixels.
    if (!FindManifoldPoint(instance, n, &slot, &point)) return false;
    *x = handling->worldManifolds[slot].points[point][0] / scale;
    *y = handling->worldManifolds[slot].points[point][1] / scale;
    return true;
}

bool CPhysicsWorld::GetCollisionNormal(CInstance* instance, int32_t n, float* x, float* y)
{
    int32_t slot, point;
    // The points of one manifold share a normal. It is a direction, so it is not scaled, and both
    // instances read the same one, not turned round for either.
    if (!FindManifoldPoint(instance, n, &slot, &point)) return false;
    *x = handling->worldManifolds[slot].normalX;
    *y = handling->worldManifolds[slot].normalY;
    return true;
}

// ---- Rooms --------------------------------------------------------------------------------------

void Physics_CreateRoomWorld(CRoom* room)
{
    // A room that already has a world keeps it, so calling this twice is harmless.
    if (!room || !room->usesPhysicsWorld || room->physicsWorld) return;
    // The update speed starts equal to the room speed, which makes one Box2D step per game step.
    room->physicsWorld = new CPhysicsWorld(room->pixelsToMetres, room->speed);
    room->physicsWorld->SetGravity(room->gravityX, room->gravityY);
}

void Physics_CopyRoomWorld(CRoom* destination, const CRoom* source)
{
    if (!destination || !source) return;
    // A source with a live world passes on its present settings, including changes made since its
    // creation. Otherwise the destination's own room settings decide whether it gets a world.
    if (source->physicsWorld) {
        destination->physicsWorld = new CPhysicsWorld(source->physicsWorld->scale, source->physicsWorld->updateSpeed);
        destination->physicsWorld->CopyFrom(*source->physicsWorld);
    } else {
        Physics_CreateRoomWorld(destination);
    }
}

void Physics_DestroyRoomWorld(CRoom* room)
{
    if (!room || !room->physicsWorld) return;
    CPhysicsWorld* world = room->physicsWorld;
    // Cleared before the delete, so Physics_CurrentWorld gives null for this room while its bodies
    // and joints are taken down.
    room->physicsWorld = nullptr;
    delete world;
}
