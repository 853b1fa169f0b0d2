// The particle solver: grid neighbour search, pressure, damping, the behaviour flags, springs
// and elastic triads, rigid groups, and collisions with the world's fixtures.
#include "physics/particles/particle_system.h"
#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Particles of a group sit on a grid of this many diameters.
constexpr float kStride = 0.75f;
// Strengths of the solver terms, as fractions of the critical velocity (a diameter per step).
constexpr float kPressureStrength = 0.05f;
// On the 0.75-diameter grid a particle touches four neighbours at weight 0.25 each, and the
// diagonals are out of touch at 1.06 diameters. The sum is 1.0, so a group at rest spacing has no
// pressure. The cap keeps one particle's pressure at or below 0.05 * (5 - 1) = 0.2.
constexpr float kMinWeight = 1.0f, kMaxWeight = 5.0f;
constexpr float kViscousStrength = 0.25f;
// The threshold is the weight of two particles at grid spacing, 1 - 0.75 = 0.25, so powder resting
// on its grid is not pushed apart.
constexpr float kPowderStrength = 0.5f, kPowderMinWeight = 1.0f - kStride;
constexpr float kPowderFriction = 0.5f;
constexpr float kTensilePressure = 0.2f, kTensileNormal = 0.2f;
constexpr float kColourMixing = 0.25f;
constexpr float kSpringStrength = 0.25f, kElasticStrength = 0.25f;
constexpr float kEjectionStrength = 0.5f;

// Row in the high half, column in the low half. Flipping the sign bit makes unsigned order match
// signed order (-1 becomes 0x7FFFFFFF, 0 becomes 0x80000000), so sorted keys run row by row.
// FindContacts reverses this packing, so the two must change together.
uint64_t CellKey(int32_t x, int32_t y) { return uint64_t(uint32_t(y) ^ 0x80000000u) << 32 | uint64_t(uint32_t(x) ^ 0x80000000u); }

// The grid cell of a coordinate already divided by the cell size. Positions past the int range
// (and NaN) share the outermost cells, one in from the ends, so that a neighbour's cell is one
// more or less without overflow; contacts still test the real distance.
int32_t CellIndex(float scaled)
{
    // A double holds both int limits exactly, which a float cannot, so the two range tests below
    // are exact.
    const double cell = std::floor(double(scaled));
    // The negated comparison is also true for NaN, which would otherwise reach the cast.
    if (!(cell > double(INT32_MIN + 1))) return INT32_MIN + 1;
    if (cell > double(INT32_MAX - 1)) return INT32_MAX - 1;
    return int32_t(cell);
}

// Positive when b lies counter-clockwise of a.
float Cross(b2Vec2 a, b2Vec2 b) { return a.x * b.y - a.y * b.x; }

// The closest point of a segment to q.
b2Vec2 ClosestOnSegment(b2Vec2 q, b2Vec2 a, b2Vec2 b)
{
    b2Vec2 e = b - a;
    float len2 = b2Dot(e, e);
    // A segment of zero length has no direction to project on; t = 0 then gives its end a instead
    // of a division by zero.
    float t = len2 > 0 ? b2Clamp(b2Dot(q - a, e) / len2, 0.0f, 1.0f) : 0.0f;
    return a + t * e;
}

// Signed distance from q (world) to a fixture's surface and the outward normal there; false
// for shapes that do not collide with particles.
bool SurfaceDistance(const b2Fixture* fixture, b2Vec2 q, float& distance, b2Vec2& normal)
{
    // The work is done in the body's own frame, where the shape's vertices are stored. A rigid
    // transform keeps lengths, so the distance needs no conversion and only the normal is turned
    // back at the end.
    const b2Transform& xf = fixture->GetBody()->GetTransform();
    const b2Vec2 local = b2MulT(xf, q);
    b2Vec2 n(0, 0);
    float d = 0;
    switch (fixture->GetType()) {
    case b2Shape::e_circle: {
        const auto* c = static_cast<const b2CircleShape*>(fixture->GetShape());
        b2Vec2 r = local - c->m_p;
        float len = r.Length();
        // At the exact centre no direction is outward, so a fixed unit vector stands in and the
        // caller still gets a usable normal.
        n = len > b2_epsilon ? (1.0f / len) * r : b2Vec2(0, -1);
        d = len - c->m_radius;
        break;
    }
    case b2Shape::e_polygon: {
        const auto* p = static_cast<const b2PolygonShape*>(fixture->GetShape());
        // The largest signed distance to the face planes decides inside or outside. For a box of
        // half-width 1 and the point (0.8, 0) the faces give -0.2, -1.8, -1 and -1: the point is
        // inside, 0.2 deep, and the right face is the shortest way out.
        float best = -FLT_MAX;
        int32 edge = 0;
        for (int32 i = 0; i < p->m_count; ++i) {
            float s = b2Dot(p->m_normals[i], local - p->m_vertices[i]);
            if (s > best) best = s, edge = i;
        }
        if (best <= 0) {
            d = best;
            n = p->m_normals[edge];
        } else {
            // Outside, a plane distance is too short near corners: for the same box and the point
            // (2, 2) it gives 1 where the corner is 1.414 away. So the edges are measured as
            // segments.
            float nearest = FLT_MAX;
            for (int32 i = 0; i < p->m_count; ++i) {
                b2Vec2 c = ClosestOnSegment(local, p->m_vertices[i], p->m_vertices[(i + 1) % p->m_count]);
                float len = (local - c).Length();
                if (len < nearest) {
                    nearest = len;
                    n = len > b2_epsilon ? (1.0f / len) * (local - c) : p->m_normals[i];
                }
            }
            d = nearest;
        }
        break;
    }
    // An edge has no inside: the distance is never negative and the normal points to whichever
    // side q is on.
    case b2Shape::e_edge: {
        const auto* e = static_cast<const b2EdgeShape*>(fixture->GetShape());
        b2Vec2 c = ClosestOnSegment(local, e->m_vertex1, e->m_vertex2);
        float len = (local - c).Length();
        if (len > b2_epsilon) {
            n = (1.0f / len) * (local - c);
        } else {
            // The point lies on the edge, so the normal is the perpendicular on the right of the
            // direction from vertex 1 to vertex 2; an edge along +x gives (0, -1).
            b2Vec2 t = e->m_vertex2 - e->m_vertex1;
            n = b2Vec2(t.y, -t.x);
            n.Normalize();
        }
        d = len;
        break;
    }
    case b2Shape::e_chain: {
        const auto* chain = static_cast<const b2ChainShape*>(fixture->GetShape());
        float nearest = FLT_MAX;
        // Box2D stores a closed loop with its first vertex repeated at the end, so this open walk
        // covers the closing segment too.
        for (int32 i = 0; i + 1 < chain->m_count; ++i) {
            b2Vec2 a = chain->m_vertices[i], b = chain->m_vertices[i + 1];
            b2Vec2 c = ClosestOnSegment(local, a, b);
            float len = (local - c).Length();
            if (len < nearest) {
                nearest = len;
                if (len > b2_epsilon) {
                    n = (1.0f / len) * (local - c);
                } else {
                    b2Vec2 t = b - a;
                    n = b2Vec2(t.y, -t.x);
                    n.Normalize();
                }
            }
        }
        // No segment was nearer than the start value: the chain has none, or the point is NaN. The
        // outputs stay unwritten.
        if (nearest == FLT_MAX) return false;
        d = nearest;
        break;
    }
    default: return false;
    }
    distance = d;
    normal = b2Mul(xf.q, n);
    return true;
}

}  // namespace

// The system owns its groups through raw pointers; JoinGroups and DestroyGroup delete the ones
// they take out of the list.
ParticleSystem::~ParticleSystem()
{
    for (ParticleGroup* g : groups_) delete g;
}

// Each particle stands for one square of the group grid, so a filled shape weighs about its area
// times the density. With radius 0.5 the square is 0.75 wide and the mass is 0.5625 * density.
float ParticleSystem::ParticleMass() const
{
    const float s = kStride * 2 * radius_;
    return density * s * s;
}

// These arrays run in parallel, one entry per particle, and must grow together. RotateRange and
// RemoveIndexes reorder the same six, so a new per-particle array has to be added in all three
// places.
void ParticleSystem::Append(uint32_t flags, b2Vec2 position, b2Vec2 velocity, ParticleColour colour, int32_t userData)
{
    positions_.push_back(position);
    velocities_.push_back(velocity);
    flags_.push_back(flags);
    colours_.push_back(colour);
    userData_.push_back(userData);
    stamps_.push_back(nextStamp_++);
    anyZombie_ |= (flags & PARTICLE_ZOMBIE) != 0;
}

// The returned index is a position in the arrays, not a lasting handle: a removal or a JoinGroups
// call can shift it.
int32_t ParticleSystem::CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, ParticleColour colour,
                                       int32_t userData)
{
    if (maxCount > 0 && Count() >= maxCount) {
        // The oldest particle makes room at once, so the index returned is the new one's.
        std::vector<uint8_t> dead(positions_.size(), 0);
        // The stamp decides which is oldest, not the index, because RotateRange can move later
        // particles ahead of earlier ones.
        dead[size_t(std::min_element(stamps_.begin(), stamps_.end()) - stamps_.begin())] = 1;
        RemoveIndexes(dead);
    }
    Append(flags, position, velocity, colour, userData);
    return Count() - 1;
}

// Only marks the particle. The arrays keep their order until RemoveZombies runs in the next step,
// so a caller can destroy while looping over indexes.
void ParticleSystem::DestroyParticle(int32_t index)
{
    if (index < 0 || index >= Count()) return;
    flags_[size_t(index)] |= PARTICLE_ZOMBIE;
    anyZombie_ = true;
}

int32_t ParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& transform)
{
    int32_t marked = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        // Particles already marked are skipped, so the result counts only those this call marks.
        if (flags_[size_t(i)] & PARTICLE_ZOMBIE) continue;
        // The test is on the particle's centre: one that merely overlaps the outline with its
        // radius stays.
        if (shape.TestPoint(transform, positions_[size_t(i)])) {
            DestroyParticle(i);
            ++marked;
        }
    }
    return marked;
}

// Replaces the whole mask instead of adding to it. Writing a mask without the zombie bit before
// the next step therefore keeps a marked particle alive. Springs and triads are not made here;
// CreateGroup makes them.
void ParticleSystem::SetFlags(int32_t index, uint32_t flags)
{
    if (index < 0 || index >= Count()) return;
    flags_[size_t(index)] = flags;
    anyZombie_ |= (flags & PARTICLE_ZOMBIE) != 0;
}

// A group is a contiguous index range, [first, first + count). The system keeps ownership of the
// returned pointer. Without a shape the group is empty and starts at the end of the arrays.
ParticleGroup* ParticleSystem::CreateGroup(const ParticleGroupDef& def)
{
    auto* group = new ParticleGroup;
    group->first = Count();
    group->groupFlags = def.groupFlags;
    group->strength = def.strength;
    group->userData = def.userData;
    group->position = def.position;
    group->angle = def.angle;
    group->linearVelocity = def.linearVelocity;
    group->angularVelocity = def.angularVelocity;
    groups_.push_back(group);
    if (def.shape) {
        const b2Transform xf(def.position, b2Rot(def.angle));
        const float stride = kStride * 2 * radius_;
        for (int32 child = 0; child < def.shape->GetChildCount(); ++child) {
            b2AABB box;
            def.shape->ComputeAABB(&box, xf, child);
            // Bounded: a shape so large that it would make more than 4 million particles makes none.
            const double cells = double((box.upperBound.x - box.lowerBound.x) / stride + 1) *
                                 double((box.upperBound.y - box.lowerBound.y) / stride + 1);
            // Negated so that a box with NaN bounds is skipped as well.
            if (!(cells < 4.0e6)) continue;
            // So far from the origin that a float no longer moves by a grid step: none either.
            const float reach = std::max(std::max(std::fabs(box.lowerBound.x), std::fabs(box.upperBound.x)),
                                         std::max(std::fabs(box.lowerBound.y), std::fabs(box.upperBound.y))) + 2 * stride;
            // If adding a stride gave the same float back, the loops below would never end. Floats
            // just above 2^24 are 2 apart, for instance, so there the stride has to exceed 1 to
            // pass.
            if (!(std::nextafter(reach, FLT_MAX) - reach < 2 * stride)) continue;
            // The grid starts at a multiple of the stride in world space, not at the shape's
            // corner, so groups made side by side share one lattice. With stride 0.75 and a lower
            // bound of 1.0 it starts at 0.75, and TestPoint drops what lies outside.
            for (float y = std::floor(box.lowerBound.y / stride) * stride; y < box.upperBound.y; y += stride)
                for (float x = std::floor(box.lowerBound.x / stride) * stride; x < box.upperBound.x; x += stride) {
                    b2Vec2 p(x, y);
                    if (!def.shape->TestPoint(xf, p)) continue;
                    b2Vec2 r = p - def.position;
                    // The velocity of a point on a turning body, taken about def.position, which
                    // need not be the centre of the particles.
                    b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, r);
                    Append(def.flags, p, v, def.colour, def.userData);
                }
        }
    }
    // Counted only after the loops, since Append knows nothing of groups.
    group->count = Count() - group->first;
    if (def.flags & (PARTICLE_SPRING | PARTICLE_ELASTIC)) MakeSpringsAndTriads(group, def.flags, def.strength);
    return group;
}

void ParticleSystem::MakeSpringsAndTriads(ParticleGroup* group, uint32_t flags, float strength)
{
    // Grid neighbours are 0.75 d apart, diagonal ones 1.06 d and next-but-one 1.5 d. A reach of
    // 1.125 d takes the first two kinds and leaves out the third.
    const float d = 2 * radius_;
    // Triangles join grid neighbours across the diagonal too.
    const float reach = 1.5f * kStride * d;
    const int32_t first = group->first, end = group->first + group->count;
    // Neighbours come from a grid of cells `reach` wide (a large group would take a time that
    // grows with the square of its size otherwise); each list ascends, as springs are solved in
    // the order they are made.
    const float inv = 1.0f / reach;
    auto cellOf = [&](int32_t i) {
        const b2Vec2 p = positions_[size_t(i)];
        return std::pair<int32_t, int32_t>(CellIndex(p.x * inv), CellIndex(p.y * inv));
    };
    // Sorted by key and then index, this list serves as the grid: the particles of one cell form a
    // run that a binary search finds.
    std::vector<std::pair<uint64_t, int32_t>> cells;
    cells.reserve(size_t(group->count));
    for (int32_t i = first; i < end; ++i) {
        const auto [cx, cy] = cellOf(i);
        cells.push_back({CellKey(cx, cy), i});
    }
    std::sort(cells.begin(), cells.end());
    std::vector<std::vector<int32_t>> near(size_t(group->count));
    for (int32_t a = first; a < end; ++a) {
        // Holds only neighbours with a higher index than a, so each pair is found once.
        std::vector<int32_t>& na = near[size_t(a - first)];
        const auto [cx, cy] = cellOf(a);
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                // CellIndex stays one away from the int limits, so adding -1 or 1 cannot overflow.
                const uint64_t k = CellKey(cx + dx, cy + dy);
                // The smallest possible index makes the search stop at the first entry of cell k.
                auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(k, int32_t(INT32_MIN)));
                for (; it != cells.end() && it->first == k; ++it)
                    if (it->second > a && (positions_[size_t(it->second)] - positions_[size_t(a)]).Length() < reach)
                        na.push_back(it->second);
            }
        std::sort(na.begin(), na.end());
        if (flags & PARTICLE_SPRING)
            for (int32_t b : na) {
                // The present distance becomes the rest length. Only pairs closer than a diameter
                // get a spring, so on the grid the sides do and the diagonals do not.
                float len = (positions_[size_t(b)] - positions_[size_t(a)]).Length();
                if (len < d) pairs_.push_back({a, b, len, strength});
            }
    }
    if (!(flags & PARTICLE_ELASTIC)) return;
    // The lists ascend and hold only higher indexes, so a < b < c and each triangle appears once.
    // A square of four grid neighbours gives four overlapping triangles, since both its diagonals
    // are within reach.
    for (int32_t a = first; a < end; ++a) {
        const auto& na = near[size_t(a - first)];
        for (size_t i = 0; i < na.size(); ++i)
            for (size_t j = i + 1; j < na.size(); ++j) {
                int32_t b = na[i], c = na[j];
                const auto& nb = near[size_t(b - first)];
                // a is near both b and c; the triangle also needs b and c near each other. As c >
                // b, that can only be recorded in b's list.
                if (std::find(nb.begin(), nb.end(), c) == nb.end()) continue;
                b2Vec2 pa = positions_[size_t(a)], pb = positions_[size_t(b)], pc = positions_[size_t(c)];
                // Corners are stored relative to the centroid, so SolveElastic compares shapes
                // without regard to where the triangle has moved.
                b2Vec2 o = (1.0f / 3) * (pa + pb + pc);
                triads_.push_back({a, b, c, pa - o, pb - o, pc - o, strength});
            }
    }
}

// Swaps the neighbouring blocks [first, middle) and [middle, last), keeping the order within each,
// and renumbers groups, springs and triads. With 2, 5, 7 the indexes 2, 3, 4 become 4, 5, 6 and 5,
// 6 become 2, 3. The cuts must fall on group borders, or a group's range would be split. Contacts
// are not renumbered; FindContacts rebuilds them before their next use.
void ParticleSystem::RotateRange(int32_t first, int32_t middle, int32_t last)
{
    if (first >= middle || middle >= last) return;
    auto map = [&](int32_t i) {
        if (i >= first && i < middle) return i + (last - middle);
        if (i >= middle && i < last) return i - (middle - first);
        return i;
    };
    auto rotate = [&](auto& v) { std::rotate(v.begin() + first, v.begin() + middle, v.begin() + last); };
    rotate(positions_);
    rotate(velocities_);
    rotate(flags_);
    rotate(colours_);
    rotate(userData_);
    rotate(stamps_);
    // An empty group's start names no particle of its own, so there is nothing to follow.
    for (ParticleGroup* g : groups_)
        if (g->count > 0) g->first = map(g->first);
    for (Pair& p : pairs_) p.a = map(p.a), p.b = map(p.b);
    for (Triad& t : triads_) t.a = map(t.a), t.b = map(t.b), t.c = map(t.c);
}

// Group a survives with its own strength, user data and position; the pointer b is dead on return.
// No springs are made between the two sets of particles.
void ParticleSystem::JoinGroups(ParticleGroup* a, ParticleGroup* b)
{
    if (!a || !b || a == b) return;
    if (b->count > 0 && a->count > 0) {
        // Either rotation leaves b's block directly after a's, so adding the counts describes
        // both. With a = [0, 3) and b = [5, 7), the call is RotateRange(3, 5, 7): b lands on 3 and
        // 4, and the two particles between move to 5 and 6.
        const int32_t aEnd = a->first + a->count, bEnd = b->first + b->count;
        if (b->first >= aEnd) RotateRange(aEnd, b->first, bEnd);   // b's block moves down to a's end
        else RotateRange(b->first, bEnd, aEnd);                    // b's block moves up past a's
    }
    // An empty a has no block to extend, so it takes over b's start.
    if (a->count == 0) a->first = b->first;
    a->count += b->count;
    a->groupFlags |= b->groupFlags;
    groups_.erase(std::find(groups_.begin(), groups_.end(), b));
    delete b;
}

// The group object is gone on return, while its particles and their springs last until the next
// step removes them.
void ParticleSystem::DestroyGroup(ParticleGroup* group)
{
    if (!group) return;
    for (int32_t i = group->first; i < group->first + group->count; ++i) DestroyParticle(i);
    // The particles go at the next step; until then they belong to no group.
    groups_.erase(std::find(groups_.begin(), groups_.end(), group));
    delete group;
}

// Takes one byte per particle, non-zero for those to go, and closes the gaps without changing the
// order of the rest. Everything that stores indexes is renumbered here except contacts_ and
// weights_, which hold stale entries until FindContacts runs.
void ParticleSystem::RemoveIndexes(const std::vector<uint8_t>& dead)
{
    const size_t n = positions_.size();
    // Old index to new, -1 for removed. With 1 and 3 of five particles dead the map is 0, -1, 1,
    // -1, 2, and a group covering 1 to 3 becomes first 1, count 1.
    std::vector<int32_t> map(n, -1);
    int32_t next = 0;
    for (size_t i = 0; i < n; ++i)
        if (!dead[i]) map[i] = next++;
    // Groups: their survivors stay contiguous, starting where the first survivor lands.
    for (ParticleGroup* g : groups_) {
        int32_t first = -1, count = 0;
        for (int32_t i = g->first; i < g->first + g->count; ++i)
            if (map[size_t(i)] >= 0) {
                if (first < 0) first = map[size_t(i)];
                ++count;
            }
        if (first < 0) {
            // Empty: it sits where the survivors before it end.
            int32_t before = 0;
            // The bound on n matters because an empty group may start at the very end of the
            // arrays.
            for (int32_t i = 0; i < g->first && size_t(i) < n; ++i) before += map[size_t(i)] >= 0;
            first = before;
        }
        g->first = first;
        g->count = count;
    }
    auto compact = [&](auto& v) {
        // The write position never passes the read position, so compacting in place loses nothing.
        size_t w = 0;
        for (size_t i = 0; i < n; ++i)
            if (!dead[i]) v[w++] = v[i];
        v.resize(w);
    };
    compact(positions_);
    compact(velocities_);
    compact(flags_);
    compact(colours_);
    compact(userData_);
    compact(stamps_);
    // A spring that loses either end goes as a whole; a triad goes when any of its three corners
    // does.
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(),
                                [&](Pair& p) {
                                    p.a = map[size_t(p.a)], p.b = map[size_t(p.b)];
                                    return p.a < 0 || p.b < 0;
                                }),
                 pairs_.end());
    triads_.erase(std::remove_if(triads_.begin(), triads_.end(),
                                 [&](Triad& t) {
                                     t.a = map[size_t(t.a)], t.b = map[size_t(t.b)], t.c = map[size_t(t.c)];
                                     return t.a < 0 || t.b < 0 || t.c < 0;
                                 }),
                  triads_.end());
}

void ParticleSystem::RemoveZombies()
{
    if (!anyZombie_) return;
    // The flag is only a hint that a scan is worthwhile. SetFlags may have cleared the bit again
    // since, so the loop looks at the real flags.
    anyZombie_ = false;
    std::vector<uint8_t> dead(positions_.size());
    bool any = false;
    for (size_t i = 0; i < dead.size(); ++i) {
        dead[i] = (flags_[i] & PARTICLE_ZOMBIE) != 0;
        any |= dead[i] != 0;
    }
    if (any) RemoveIndexes(dead);
}

// Cells are one diameter wide, so two touching particles lie in the same or adjoining cells. A
// contact has a < b, a normal from a to b, and a weight falling from 1 at the same spot to 0 at a
// diameter: with radius 0.5, a distance of 0.75 gives 0.25.
void ParticleSystem::FindContacts()
{
    contacts_.clear();
    const int32_t n = Count();
    const float d = 2 * radius_, inv = 1.0f / d, d2 = d * d;
    std::vector<std::pair<uint64_t, int32_t>> cells(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = positions_[size_t(i)];
        cells[size_t(i)] = {CellKey(CellIndex(p.x * inv), CellIndex(p.y * inv)), i};
    }
    std::sort(cells.begin(), cells.end());
    auto consider = [&](int32_t a, int32_t b) {
        if (a > b) std::swap(a, b);
        b2Vec2 r = positions_[size_t(b)] - positions_[size_t(a)];
        float len2 = b2Dot(r, r);
        // Written so that a NaN distance (a particle at NaN) makes no contact either.
        if (!(len2 < d2)) return;
        float len = std::sqrt(len2);
        // Particles at the same spot have no direction between them; a fixed one still lets the
        // solver push them apart.
        b2Vec2 normal = len > b2_epsilon ? (1.0f / len) * r : b2Vec2(1, 0);
        contacts_.push_back({a, b, 1 - len * inv, normal, flags_[size_t(a)] | flags_[size_t(b)]});
    };
    size_t start = 0;
    while (start < cells.size()) {
        size_t end = start;
        while (end < cells.size() && cells[end].first == cells[start].first) ++end;
        const uint64_t key = cells[start].first;
        // Undoes CellKey to get back the signed column and row.
        const int32_t cx = int32_t(uint32_t(key) ^ 0x80000000u), cy = int32_t(uint32_t(key >> 32) ^ 0x80000000u);
        for (size_t i = start; i < end; ++i)
            for (size_t j = i + 1; j < end; ++j) consider(cells[i].second, cells[j].second);
        // The cells ahead: right, and the row below from left to right.
        const int32_t ahead[4][2] = {{cx + 1, cy}, {cx - 1, cy + 1}, {cx, cy + 1}, {cx + 1, cy + 1}};
        // Only four of the eight surrounding cells are searched: the other four find this one
        // among their own, so each pair of cells is handled once and no contact is doubled.
        for (const auto& c : ahead) {
            const uint64_t k = CellKey(c[0], c[1]);
            auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(k, int32_t(INT32_MIN)));
            for (; it != cells.end() && it->first == k; ++it)
                for (size_t i = start; i < end; ++i) consider(cells[i].second, it->second);
        }
        start = end;
    }
    // The sum of contact weights measures how crowded a particle is, which SolvePressureAndDamping
    // turns into pressure.
    weights_.assign(size_t(n), 0.0f);
    for (const Contact& c : contacts_) {
        weights_[size_t(c.a)] += c.weight;
        weights_[size_t(c.b)] += c.weight;
    }
}

void ParticleSystem::SolvePressureAndDamping(float dt)
{
    // The speed that covers one diameter in a step. Scaling by it makes the strengths act as
    // distances per step, whatever dt is.
    const float critical = 2 * radius_ / dt;
    std::vector<float> pressure(static_cast<size_t>(Count()));
    for (size_t i = 0; i < pressure.size(); ++i)
        pressure[i] = kPressureStrength * std::max(0.0f, std::min(weights_[i], kMaxWeight) - kMinWeight);
    for (const Contact& c : contacts_) {
        // Wall contacts are solved last (SolveWalls), after every other push; the other pairs
        // share each change equally.
        if ((flags_[size_t(c.a)] | flags_[size_t(c.b)]) & PARTICLE_WALL) continue;
        b2Vec2& va = velocities_[size_t(c.a)];
        b2Vec2& vb = velocities_[size_t(c.b)];
        // Equal and opposite changes keep the pair's momentum. At full pressure on both sides h is
        // 0.4, so a contact of weight 0.5 changes each velocity by 0.2 of the critical speed.
        const float h = pressure[size_t(c.a)] + pressure[size_t(c.b)];
        const b2Vec2 f = (critical * c.weight * h) * c.normal;
        va -= f;
        vb += f;
        // Measured after the pressure push, so only the approach that remains is damped. With vn =
        // -4 a factor of 0.5 stops it, and the cap of 1 turns it into parting at 4.
        const float vn = b2Dot(vb - va, c.normal);
        if (vn < 0) {
            const b2Vec2 g = (std::min(damping * c.weight, 1.0f) * vn) * c.normal;
            va += g;
            vb -= g;
        }
    }
}

void ParticleSystem::SolveWalls(float dt)
{
    // No particle gets nearer a wall particle than the grid spacing of a group, so none fits
    // through the gaps of a wall made as a group. Four passes settle particles touching several.
    const float least = kStride * 2 * radius_;
    for (int pass = 0; pass < 4; ++pass)
        for (const Contact& c : contacts_) {
            const bool wallA = flags_[size_t(c.a)] & PARTICLE_WALL, wallB = flags_[size_t(c.b)] & PARTICLE_WALL;
            // Equal means both are walls, which do not move, or neither is, which is not this
            // pass's concern.
            if (wallA == wallB) continue;
            const int32_t moving = wallA ? c.b : c.a;
            b2Vec2& v = velocities_[size_t(moving)];
            // Along the line from the wall particle, the step may not end nearer than `least`.
            const b2Vec2 out = wallA ? c.normal : -c.normal;
            // Recovers the distance from the weight: weight = 1 - distance / diameter.
            const float apart = (1 - c.weight) * 2 * radius_;
            // The least outward speed that ends the step at `least`; below zero it is the approach
            // still allowed. With radius 0.5, distance 0.9 and dt 0.1 it is (0.75 - 0.9) / 0.1 =
            // -1.5, so an approach at -4 is cut to -1.5. Sliding along the wall is untouched.
            const float need = (least - apart) / dt, vn = b2Dot(v, out);
            if (vn < need) v += (need - vn) * out;
        }
}

// A contact's flags combine those of both particles, so one viscous, powder or tensile particle is
// enough to affect its neighbour. Colour mixing needs the flag on both.
void ParticleSystem::SolveFlags(float dt)
{
    const float critical = 2 * radius_ / dt;
    std::vector<float> tensileWeight;
    std::vector<b2Vec2> tensileNormal;
    bool tensile = false;
    for (const Contact& c : contacts_) tensile |= (c.flags & PARTICLE_TENSILE) != 0;
    // The sums must be complete before the main loop uses them, hence the separate pass over the
    // contacts.
    if (tensile) {
        tensileWeight.assign(size_t(Count()), 0.0f);
        tensileNormal.assign(size_t(Count()), b2Vec2(0, 0));
        for (const Contact& c : contacts_) {
            if (!(c.flags & PARTICLE_TENSILE)) continue;
            tensileWeight[size_t(c.a)] += c.weight;
            tensileWeight[size_t(c.b)] += c.weight;
            // Each term points away from a neighbour. Among evenly spread neighbours they cancel;
            // at the edge of a blob the sum points outward.
            tensileNormal[size_t(c.a)] -= c.weight * c.normal;
            tensileNormal[size_t(c.b)] += c.weight * c.normal;
        }
    }
    for (const Contact& c : contacts_) {
        const uint32_t fa = flags_[size_t(c.a)], fb = flags_[size_t(c.b)];
        const bool wallA = fa & PARTICLE_WALL, wallB = fb & PARTICLE_WALL;
        if (wallA && wallB) continue;
        // The shares add up to 1, so the relative velocity changes by the full amount either way;
        // next to a wall the free particle takes all of it.
        const float shareA = wallA ? 0.0f : wallB ? 1.0f : 0.5f, shareB = wallB ? 0.0f : wallA ? 1.0f : 0.5f;
        b2Vec2& va = velocities_[size_t(c.a)];
        b2Vec2& vb = velocities_[size_t(c.b)];
        if (c.flags & PARTICLE_VISCOUS) {
            // Removes part of the velocity difference, up to half at weight 1.
            b2Vec2 f = (kViscousStrength * c.weight * 2) * (vb - va);
            va += shareA * f;
            vb -= shareB * f;
        }
        if ((c.flags & PARTICLE_POWDER) && c.weight > kPowderMinWeight) {
            b2Vec2 f = (kPowderStrength * critical * (c.weight - kPowderMinWeight)) * c.normal;
            va -= shareA * f;
            vb += shareB * f;
            // Grains grip each other: part of the sliding speed between them goes.
            b2Vec2 rel = vb - va;
            b2Vec2 slide = rel - b2Dot(rel, c.normal) * c.normal;
            // The part removed grows with the weight and reaches its most, half the sliding speed,
            // from weight 0.5 on.
            b2Vec2 g = (kPowderFriction * std::min(c.weight * 2, 1.0f)) * slide;
            va += shareA * g;
            vb -= shareB * g;
        }
        if (tensile && (c.flags & PARTICLE_TENSILE)) {
            const float h = tensileWeight[size_t(c.a)] + tensileWeight[size_t(c.b)];
            const b2Vec2 s = tensileNormal[size_t(c.b)] - tensileNormal[size_t(c.a)];
            // Negative values pull the pair together, positive ones push it apart. A lone pair at
            // weight 0.25 has h = 0.5, giving 0.2 * -1.5 = -0.3, and a normal term of 0.2 * 0.5 =
            // 0.1: a net pull of 0.2 * 0.25 = 0.05 of the critical speed.
            const float fn = (kTensilePressure * (h - 2) + kTensileNormal * b2Dot(s, c.normal)) * critical * c.weight;
            b2Vec2 f = fn * c.normal;
            va -= shareA * f;
            vb += shareB * f;
        }
        if (fa & fb & PARTICLE_COLOUR_MIXING) {
            ParticleColour& ca = colours_[size_t(c.a)];
            ParticleColour& cb = colours_[size_t(c.b)];
            auto mix = [](uint8_t& x, uint8_t& y) {
                // Both channels move a quarter of the difference towards each other, so 0 and 200
                // become 50 and 150. The sum is kept and neither value can leave the byte range. A
                // difference of 1 rounds to no change.
                const int d = int(std::lround(kColourMixing * (int(y) - int(x))));
                x = uint8_t(int(x) + d);
                y = uint8_t(int(y) - d);
            };
            mix(ca.r, cb.r);
            mix(ca.g, cb.g);
            mix(ca.b, cb.b);
            mix(ca.a, cb.a);
        }
    }
    // Solid groups: particles of different groups, one of them solid, are pushed apart.
    bool anySolid = false;
    for (const ParticleGroup* g : groups_) anySolid |= (g->groupFlags & PARTICLE_GROUP_SOLID) != 0;
    if (anySolid) {
        // Finds a particle's group by index; null means it belongs to none.
        std::vector<const ParticleGroup*> owner(size_t(Count()), nullptr);
        for (const ParticleGroup* g : groups_)
            for (int32_t i = g->first; i < g->first + g->count; ++i) owner[size_t(i)] = g;
        for (const Contact& c : contacts_) {
            const ParticleGroup* ga = owner[size_t(c.a)];
            const ParticleGroup* gb = owner[size_t(c.b)];
            // Also skips pairs where neither particle has a group.
            if (ga == gb) continue;
            const bool solid = (ga && (ga->groupFlags & PARTICLE_GROUP_SOLID)) || (gb && (gb->groupFlags & PARTICLE_GROUP_SOLID));
            if (!solid) continue;
            b2Vec2 f = (kEjectionStrength * critical * c.weight) * c.normal;
            if (!(flags_[size_t(c.a)] & PARTICLE_WALL)) velocities_[size_t(c.a)] -= 0.5f * f;
            if (!(flags_[size_t(c.b)] & PARTICLE_WALL)) velocities_[size_t(c.b)] += 0.5f * f;
        }
    }
}

// Works on the positions the current velocities would lead to, so the stretch that gravity and
// pressure are about to cause is countered in the same step.
void ParticleSystem::SolveSprings(float dt)
{
    const float invDt = 1.0f / dt;
    for (const Pair& p : pairs_) {
        b2Vec2 pa = positions_[size_t(p.a)] + dt * velocities_[size_t(p.a)];
        b2Vec2 pb = positions_[size_t(p.b)] + dt * velocities_[size_t(p.b)];
        b2Vec2 d = pb - pa;
        float r1 = d.Length();
        // Ends at the same spot give no direction to push in, and dividing by r1 would fail.
        if (r1 < b2_epsilon) continue;
        // Corrects a quarter of the length error at strength 1. With rest length 1 and a predicted
        // length of 1.2, the ends close by 0.05 over the step.
        b2Vec2 f = (kSpringStrength * invDt * p.strength * (p.restLength - r1) / r1) * d;
        velocities_[size_t(p.a)] -= 0.5f * f;
        velocities_[size_t(p.b)] += 0.5f * f;
    }
}

void ParticleSystem::SolveElastic(float dt)
{
    const float invDt = 1.0f / dt;
    // Each particle takes the mean of its triangles' pulls, however many it belongs to.
    std::vector<b2Vec2> pull(size_t(Count()), b2Vec2(0, 0));
    // Inside a grid a particle belongs to 12 triangles, three in each of the four squares around
    // it. Their plain sum would act 12 times as strongly as at a particle with one triangle.
    std::vector<uint16_t> shares(size_t(Count()), 0);
    for (const Triad& t : triads_) {
        b2Vec2 pa = positions_[size_t(t.a)] + dt * velocities_[size_t(t.a)];
        b2Vec2 pb = positions_[size_t(t.b)] + dt * velocities_[size_t(t.b)];
        b2Vec2 pc = positions_[size_t(t.c)] + dt * velocities_[size_t(t.c)];
        b2Vec2 o = (1.0f / 3) * (pa + pb + pc);
        pa -= o, pb -= o, pc -= o;
        // The rotation that best maps the rest shape onto the current one.
        float s = Cross(t.pa, pa) + Cross(t.pb, pb) + Cross(t.pc, pc);
        float c = b2Dot(t.pa, pa) + b2Dot(t.pb, pb) + b2Dot(t.pc, pc);
        float len = std::sqrt(s * s + c * c);
        if (len < b2_epsilon) continue;
        b2Rot r;
        r.s = s / len;
        r.c = c / len;
        const float k = kElasticStrength * invDt * t.strength;
        // Draws each corner towards its rest place, turned and centred on the present centroid.
        // The three pulls of one triangle sum to zero, so it regains its shape without being
        // shifted.
        pull[size_t(t.a)] += k * (b2Mul(r, t.pa) - pa);
        pull[size_t(t.b)] += k * (b2Mul(r, t.pb) - pb);
        pull[size_t(t.c)] += k * (b2Mul(r, t.pc) - pc);
        ++shares[size_t(t.a)], ++shares[size_t(t.b)], ++shares[size_t(t.c)];
    }
    for (size_t i = 0; i < pull.size(); ++i)
        if (shares[i]) velocities_[i] += (1.0f / float(shares[i])) * pull[i];
}

// Replaces the particles' own velocities with the motion of the whole group, so pushes from
// contacts and fixtures count only through the averages. It must run directly before the
// integration in Step, because it shifts positions in advance of it.
void ParticleSystem::SolveRigid(float dt)
{
    for (ParticleGroup* g : groups_) {
        if (!(g->groupFlags & PARTICLE_GROUP_RIGID) || g->count <= 0) continue;
        // Taken before the loop, which overwrites the velocities they are averaged from.
        const b2Vec2 centre = GroupCentre(g), v = GroupLinearVelocity(g);
        const float w = GroupAngularVelocity(g);
        // The whole group moves as one body: turned about its centre and carried along, so
        // that distances between its particles never change.
        const b2Rot turn(w * dt);
        const b2Vec2 moved = centre + dt * v;
        for (int32_t i = g->first; i < g->first + g->count; ++i) {
            const b2Vec2 r = positions_[size_t(i)] - centre;
            velocities_[size_t(i)] = v + b2Cross(w, r);
            // The integration that follows adds dt * velocity: start it where that lands.
            positions_[size_t(i)] = moved + b2Mul(turn, r) - dt * velocities_[size_t(i)];
        }
        // The group's reference point turns about the centre with the particles.
        g->position = moved + b2Mul(turn, g->position - centre);
        g->angle += w * dt;
        g->linearVelocity = v;
        g->angularVelocity = w;
    }
}

void ParticleSystem::SolveBodies(float dt)
{
    const float r = radius_;
    const float mass = ParticleMass();
    // Fixtures are gathered first and handled after the query ends. Returning true keeps the query
    // going; sensors are left out because they report overlap but do not collide.
    struct Query : b2QueryCallback {
        std::vector<b2Fixture*> found;
        bool ReportFixture(b2Fixture* fixture) override
        {
            if (!fixture->IsSensor()) found.push_back(fixture);
            return true;
        }
    } query;
    for (int32_t i = 0; i < Count(); ++i) {
        if (flags_[size_t(i)] & PARTICLE_WALL) continue;
        b2Vec2& v = velocities_[size_t(i)];
        const b2Vec2 p = positions_[size_t(i)];
        // Updated after each push, so the next fixture is tested against the corrected path.
        b2Vec2 next = p + dt * v;
        // A NaN box overlaps every fixture of the world, and the push would make NaN of each
        // body it met: a particle that is nowhere touches nothing.
        if (!next.IsValid()) continue;
        b2AABB box;
        // Covers the whole path of the step, widened by the radius, so fixtures passed on the way
        // are found too.
        box.lowerBound = b2Vec2(std::min(p.x, next.x) - r, std::min(p.y, next.y) - r);
        box.upperBound = b2Vec2(std::max(p.x, next.x) + r, std::max(p.y, next.y) + r);
        query.found.clear();
        world_->QueryAABB(&query, box);
        for (b2Fixture* fixture : query.found) {
            b2Body* body = fixture->GetBody();
            // A fast particle must not cross a thin fixture between two steps.
            const b2Vec2 travel = next - p;
            // Moves of up to a radius are left to the surface test below; only longer ones need
            // the ray.
            if (travel.LengthSquared() > r * r) {
                for (int32 child = 0; child < fixture->GetShape()->GetChildCount(); ++child) {
                    b2RayCastInput in{p, next, 1.0f};
                    b2RayCastOutput out;
                    if (!fixture->RayCast(&out, in, child)) continue;
                    const b2Vec2 hit = p + out.fraction * travel;
                    // The distance the centre may still travel towards the surface. Starting 0.9
                    // away with radius 0.5 leaves 0.4, so at dt 0.1 an approach at 8 is cut to 4,
                    // relative to the body's own motion at the hit point.
                    const float room = std::max(0.0f, b2Dot(p - hit, out.normal) - r);
                    const float vn = b2Dot(v - body->GetLinearVelocityFromWorldPoint(hit), out.normal);
                    if (-vn * dt > room) v += (-room / dt - vn) * out.normal;
                    next = p + dt * v;
                }
            }
            float distance;
            b2Vec2 normal;
            if (!SurfaceDistance(fixture, next, distance, normal) || distance >= r) continue;
            // The nearest point on the surface; inside a shape the distance is negative, so this
            // steps outward.
            const b2Vec2 contact = next - distance * normal;
            const b2Vec2 before = v;
            // Back out to one radius from the surface within this step.
            v += ((r - distance) / dt) * normal;
            // Only powder is slowed along the surface, losing half its speed relative to the body;
            // other particles slide freely.
            if (flags_[size_t(i)] & PARTICLE_POWDER) {
                b2Vec2 rel = v - body->GetLinearVelocityFromWorldPoint(contact);
                v -= kPowderFriction * (rel - b2Dot(rel, normal) * normal);
            }
            next = p + dt * v;
            // An infinite or NaN density gives no impulse a body could take.
            const b2Vec2 impulse = mass * (before - v);
            // The body receives the opposite of the particle's momentum change. Box2D applies it
            // to the velocity at once, so later particles already meet the changed body. Static
            // and kinematic bodies take none.
            if (body->GetType() == b2_dynamicBody && impulse.IsValid()) body->ApplyLinearImpulse(impulse, contact, true);
        }
    }
}

// Velocities are changed first and positions last. Contacts come from the positions at the start,
// each solver builds on the velocities left by the one before, and the limits (speed cap, walls,
// fixtures) follow the forces so that no later force can break them. A dt of zero or less does
// nothing at all, so marked particles stay.
void ParticleSystem::Step(float dt)
{
    if (dt <= 0) return;
    // Comes first because it renumbers particles, which would invalidate contacts found earlier.
    RemoveZombies();
    const b2Vec2 g = gravityScale * world_->GetGravity();
    // Dividing keeps the factor between 0 and 1 for any damping of zero or more, however long the
    // step; 1 - dt * damping could turn negative and reverse the motion.
    const float keep = 1.0f / (1.0f + dt * damping);
    for (int32_t i = 0; i < Count(); ++i) {
        if (flags_[size_t(i)] & PARTICLE_WALL) {
            velocities_[size_t(i)].SetZero();
            continue;
        }
        b2Vec2& v = velocities_[size_t(i)];
        v += dt * g;
        v *= keep;
    }
    FindContacts();
    SolvePressureAndDamping(dt);
    SolveFlags(dt);
    if (!pairs_.empty()) SolveSprings(dt);
    if (!triads_.empty()) SolveElastic(dt);
    // No particle moves more than a diameter in one step: nothing tunnels through a wall.
    const float limit = 2 * radius_ / dt;
    // Done before SolveWalls and SolveBodies, since scaling down afterwards would weaken the speed
    // they add to push a particle out.
    for (b2Vec2& v : velocities_) {
        const float speed2 = v.LengthSquared();
        if (speed2 > limit * limit) v *= limit / std::sqrt(speed2);
    }
    SolveWalls(dt);
    SolveBodies(dt);
    SolveRigid(dt);
    for (int32_t i = 0; i < Count(); ++i) {
        if (flags_[size_t(i)] & PARTICLE_WALL) {
            // Springs and triads do not check for walls and may have given this particle a
            // velocity; it is cleared so that nothing carries over.
            velocities_[size_t(i)].SetZero();
            continue;
        }
        positions_[size_t(i)] += dt * velocities_[size_t(i)];
    }
}

float ParticleSystem::GroupMass(const ParticleGroup* group) const { return group ? ParticleMass() * float(group->count) : 0; }

// All particles weigh the same, so the plain mean is the centre of mass. A null or empty group
// gives the origin.
b2Vec2 ParticleSystem::GroupCentre(const ParticleGroup* group) const
{
    b2Vec2 sum(0, 0);
    if (!group || group->count <= 0) return sum;
    for (int32_t i = group->first; i < group->first + group->count; ++i) sum += positions_[size_t(i)];
    return (1.0f / float(group->count)) * sum;
}

// The mean velocity, which is the group's momentum divided by its mass.
b2Vec2 ParticleSystem::GroupLinearVelocity(const ParticleGroup* group) const
{
    b2Vec2 sum(0, 0);
    if (!group || group->count <= 0) return sum;
    for (int32_t i = group->first; i < group->first + group->count; ++i) sum += velocities_[size_t(i)];
    return (1.0f / float(group->count)) * sum;
}

// Treats particles as points about the group's centre: two of them 2 apart give (1 + 1) times the
// particle mass.
float ParticleSystem::GroupInertia(const ParticleGroup* group) const
{
    if (!group || group->count <= 0) return 0;
    const b2Vec2 c = GroupCentre(group);
    float sum = 0;
    for (int32_t i = group->first; i < group->first + group->count; ++i) sum += (positions_[size_t(i)] - c).LengthSquared();
    return ParticleMass() * sum;
}

// Angular momentum over inertia; the common mass cancels and is left out. Particles at (1, 0) and
// (-1, 0) moving at (0, 3) and (0, -3) give 6 / 2 = 3 radians per second.
float ParticleSystem::GroupAngularVelocity(const ParticleGroup* group) const
{
    if (!group || group->count <= 0) return 0;
    const b2Vec2 c = GroupCentre(group), v = GroupLinearVelocity(group);
    float moment = 0, inertia = 0;
    for (int32_t i = group->first; i < group->first + group->count; ++i) {
        const b2Vec2 r = positions_[size_t(i)] - c;
        moment += Cross(r, velocities_[size_t(i)] - v);
        inertia += r.LengthSquared();
    }
    // A single particle, or several at one spot, has no inertia and so no spin.
    return inertia > 0 ? moment / inertia : 0;
}
