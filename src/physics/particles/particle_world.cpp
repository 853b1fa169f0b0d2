// The world's side of particles: unit conversions, the group definition scripts fill step by
// step, the group table, particle data written into buffers, and particles drawn with a sprite
// frame.
#include <algorithm>
#include <cmath>
#include "assets/sprite.h"
#include "core/maths.h"
#include "files/buffer.h"
#include "graphics/batch.h"
#include "graphics/colour.h"
#include "graphics/d3d_texture.h"
#include "graphics/device.h"
#include "graphics/draw.h"
#include "graphics/texture_slots.h"
#include "graphics/transform.h"
#include "physics/physics_world.h"

namespace {

// Turns script values into Box2D particle calls and back: lengths and speeds are multiplied by
// scale on the way in and divided by it on the way out. A group is built in stages:
// BeginParticleGroup fills groupDef, a SetGroup call picks the shape, AddGroupPoint adds outline
// points if it is a polygon, and EndParticleGroup creates the group. The slot it takes in
// groupTable is the script's handle, which Group() resolves for the later calls. Drawing first
// selects particles by flags and category, then writes two textured triangles for each into vertex
// batches.
constexpr float kPi = 3.14159265358979f;
constexpr size_t kMaxPolygonPoints = 8;

// Engine colour (red in the low byte) and alpha 0..1 to the particle's bytes.
ParticleColour ColourOf(uint32_t colour, float alpha)
{
    // 0xFF8040 splits into r 0x40, g 0x80 and b 0xFF; alpha 0.5 becomes 127.5 and is cut to 127.
    ParticleColour c;
    c.r = uint8_t(colour & 0xFF);
    c.g = uint8_t(colour >> 8 & 0xFF);
    c.b = uint8_t(colour >> 16 & 0xFF);
    // A script may pass any alpha: far outside 0..1 (or NaN) the integer saturates first.
    c.a = uint8_t(Math_TruncSaturated(alpha * 255.0f));
    return c;
}

// NaN fails both comparisons and gives 0; fractions are cut, so 254.9 gives 254.
uint8_t ClampByte(float v) { return v >= 255.0f ? 255 : v > 0 ? uint8_t(v) : 0; }

// A polygon from at most 8 points: false when they do not make a convex polygon Box2D accepts
// (fewer than 3 distinct points or all on a line), so that nothing is made from them.
bool MakePolygon(const b2Vec2* points, size_t count, b2PolygonShape& out)
{
    count = std::min(count, kMaxPolygonPoints);
    if (count < 3) return false;
    // Twice the area of the hull must be clearly above zero.
    float area = 0;
    // The cross products of successive corners add up to twice the signed area: the unit square
    // gives 0 + 1 + 1 + 0 = 2. The sign depends on the winding, so the test below takes the
    // absolute value and accepts both orders.
    for (size_t i = 0; i < count; ++i) {
        const b2Vec2 a = points[i], b = points[(i + 1) % count];
        area += a.x * b.y - a.y * b.x;
    }
    // Rounding errors in the products grow with the square of the coordinates, so the threshold
    // does too: an extent of 100 needs an area sum above 0.01, an extent of 1 or less needs 1e-6.
    float extent = 0;
    for (size_t i = 0; i < count; ++i) extent = std::max(extent, std::max(std::fabs(points[i].x), std::fabs(points[i].y)));
    // Written as a negated comparison so that a NaN area is refused as well.
    if (!(std::fabs(area) > 1e-6f * std::max(1.0f, extent * extent))) return false;
    // Asked before Set, because Box2D asserts on points from which it can build no hull.
    if (!Physics_PolygonAccepted(points, count)) return false;
    // Built in a local and copied out at the end, so the caller's shape is untouched on failure.
    // Set builds a convex hull, which may have fewer corners than count.
    b2PolygonShape polygon;
    polygon.Set(points, int32(count));
    if (polygon.m_count < 3) return false;
    out = polygon;
    return true;
}

}  // namespace

// With a scale of 0.1, x = 50 becomes 5 metres. The category is stored as the particle's user
// data, which is what the category filters below compare.
int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, uint32_t colour, float alpha,
                                      int32_t category)
{
    return particles.CreateParticle(flags, b2Vec2(x * scale, y * scale), b2Vec2(vx * scale, vy * scale),
                                    ColourOf(colour, alpha), category);
}

void CPhysicsWorld::DeleteParticle(int32_t index) { particles.DestroyParticle(index); }

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius)
{
    b2CircleShape circle;
    // The absolute value lets a negative radius delete the same circle as a positive one.
    circle.m_radius = std::fabs(radius * scale);
    particles.DestroyParticlesInShape(circle, b2Transform(b2Vec2(x * scale, y * scale), b2Rot(0)));
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight)
{
    b2PolygonShape box;
    const float hw = std::fabs(halfWidth * scale), hh = std::fabs(halfHeight * scale);
    // A box no thicker than Box2D's slop in either half size deletes nothing, and NaN sizes end
    // here too.
    if (!(hw > b2_linearSlop && hh > b2_linearSlop)) return;
    box.SetAsBox(hw, hh);
    particles.DestroyParticlesInShape(box, b2Transform(b2Vec2(x * scale, y * scale), b2Rot(0)));
}

void CPhysicsWorld::DeleteParticlesInPolygon(const float* points, int32_t count)
{
    std::vector<b2Vec2> p;
    // Point i is the pair points[2i], points[2i + 1]; reading stops at the eighth point, and a
    // count of zero or less leaves the list empty for MakePolygon to refuse.
    for (int32_t i = 0; i < count && p.size() < kMaxPolygonPoints; ++i) p.emplace_back(points[2 * i] * scale, points[2 * i + 1] * scale);
    b2PolygonShape polygon;
    if (!MakePolygon(p.data(), p.size(), polygon)) return;
    // The points are already world positions, so the transform is the identity.
    particles.DestroyParticlesInShape(polygon, b2Transform(b2Vec2(0, 0), b2Rot(0)));
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags)
{
    // Scripts may hold an index that compaction has made stale, so one outside the arrays is
    // ignored.
    if (index >= 0 && index < particles.Count()) particles.SetFlags(index, flags);
}

void CPhysicsWorld::SetCategoryFlags(int32_t category, uint32_t flags)
{
    // Category 0 matches every particle, so particles made with category 0 cannot be addressed
    // apart from the rest.
    for (int32_t i = 0; i < particles.Count(); ++i)
        if (category == 0 || particles.UserData()[i] == category) particles.SetFlags(i, flags);
}

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, uint32_t colour, float alpha, float strength,
                                       int32_t category)
{
    // Every field but the shape is rewritten here, so nothing leaks in from the previous group;
    // EndParticleGroup fills in the shape.
    groupDef.flags = flags;
    groupDef.groupFlags = groupFlags;
    groupDef.position = b2Vec2(x * scale, y * scale);
    // Degrees become radians with the sign turned: 90 gives about -1.571.
    groupDef.angle = -angle * kPi / 180.0f;
    groupDef.linearVelocity = b2Vec2(vx * scale, vy * scale);
    groupDef.angularVelocity = angularVelocity * kPi / 180.0f;
    groupDef.colour = ColourOf(colour, alpha);
    groupDef.strength = strength;
    groupDef.destroyAutomatically = true;
    groupDef.userData = category;
}

void CPhysicsWorld::SetGroupCircle(float radius)
{
    auto circle = std::make_unique<b2CircleShape>();
    circle->m_radius = std::fabs(radius * scale);
    groupShape = std::move(circle);
    // With the flag off, AddGroupPoint ignores points and EndParticleGroup uses the stored shape
    // as it is.
    groupShapeIsPolygon = false;
}

void CPhysicsWorld::SetGroupBox(float halfWidth, float halfHeight)
{
    auto box = std::make_unique<b2PolygonShape>();
    // A half size of zero counts as one unit, so the box keeps an area: 0 by 5 at a scale of 0.1
    // gives half sizes of 0.1 and 0.5.
    const float hw = halfWidth == 0 ? 1.0f : halfWidth, hh = halfHeight == 0 ? 1.0f : halfHeight;
    box->SetAsBox(std::fabs(hw * scale), std::fabs(hh * scale));
    groupShape = std::move(box);
    groupShapeIsPolygon = false;
}

void CPhysicsWorld::SetGroupPolygon()
{
    // The polygon stays empty while points are collected; its hull is computed in
    // EndParticleGroup, when the whole outline is known.
    groupShape = std::make_unique<b2PolygonShape>();
    groupPoints.clear();
    groupShapeIsPolygon = true;
}

void CPhysicsWorld::AddGroupPoint(float x, float y)
{
    // Points are scaled but not moved, because the shape lies in the group's own frame. A ninth
    // point is dropped without notice.
    if (groupShapeIsPolygon && groupPoints.size() < kMaxPolygonPoints) groupPoints.emplace_back(x * scale, y * scale);
}

int32_t CPhysicsWorld::EndParticleGroup()
{
    groupDef.shape = groupShape.get();
    // Declared outside the branch because groupDef.shape may point at it until CreateGroup
    // returns; the pointer is cleared afterwards so that it does not outlive this local.
    b2PolygonShape polygon;
    if (groupShapeIsPolygon) {
        // Points that make no polygon give a group without particles.
        groupDef.shape = MakePolygon(groupPoints.data(), groupPoints.size(), polygon) ? &polygon : nullptr;
        // The cast holds because SetGroupPolygon sets the flag together with a polygon shape,
        // while the circle and box setters clear it.
        if (groupDef.shape) *static_cast<b2PolygonShape*>(groupShape.get()) = polygon;
    }
    ParticleGroup* group = particles.CreateGroup(groupDef);
    groupDef.shape = nullptr;
    // The first empty slot is used again, so an index a script kept from a deleted group may come
    // to name a new one.
    auto empty = std::find(groupTable.begin(), groupTable.end(), nullptr);
    if (empty == groupTable.end()) {
        const size_t n = groupTable.size();
        // The table grows by about half, from 0 to 1, 3, 6 and then 10 slots. Growing invalidates
        // the iterator, so it is taken again from the old size, the first new slot.
        groupTable.resize((3 * n + 3) / 2, nullptr);
        empty = groupTable.begin() + long(n);
    }
    *empty = group;
    return int32_t(empty - groupTable.begin());
}

ParticleGroup* CPhysicsWorld::Group(int32_t index) const
{
    return index >= 0 && size_t(index) < groupTable.size() ? groupTable[size_t(index)] : nullptr;
}

void CPhysicsWorld::JoinParticleGroups(int32_t a, int32_t b)
{
    ParticleGroup* ga = Group(a);
    ParticleGroup* gb = Group(b);
    // Joining a group to itself must stop here, since JoinGroups frees its second argument.
    if (!ga || !gb || ga == gb) return;
    particles.JoinGroups(ga, gb);
    // The slot still holds the freed pointer; clearing it makes the index read as no group and
    // free for use again.
    groupTable[size_t(b)] = nullptr;
}

void CPhysicsWorld::DeleteParticleGroup(int32_t index)
{
    ParticleGroup* g = Group(index);
    if (!g) return;
    particles.DestroyGroup(g);
    groupTable[size_t(index)] = nullptr;
}

double CPhysicsWorld::GroupQuery(int32_t index, int32_t code) const
{
    const ParticleGroup* g = Group(index);
    if (!g) return 0;
    // Codes 3 to 6 and 8 to 9 are divided by the scale, 7 and 10 are turned into degrees, and mass
    // and inertia stay in Box2D's units. An unknown code gives 0, as a missing group does.
    switch (code) {
    case 0: return g->count;
    case 1: return particles.GroupMass(g);
    case 2: return particles.GroupInertia(g);
    case 3: return particles.GroupCentre(g).x / scale;
    case 4: return particles.GroupCentre(g).y / scale;
    case 5: return particles.GroupLinearVelocity(g).x / scale;
    case 6: return particles.GroupLinearVelocity(g).y / scale;
    case 7: return double(particles.GroupAngularVelocity(g)) * 180.0 / kPi;
    case 8: return g->position.x / scale;
    case 9: return g->position.y / scale;
    case 10: return double(g->angle) * 180.0 / kPi;
    default: return 0;
    }
}

void CPhysicsWorld::SetGroupFlags(int32_t index, uint32_t flags)
{
    // Replaces the whole set of group flags; a caller who wants to add one bit has to read the old
    // value first.
    if (ParticleGroup* g = Group(index)) g->groupFlags = flags;
}

uint32_t CPhysicsWorld::GetGroupFlags(int32_t index) const
{
    const ParticleGroup* g = Group(index);
    return g ? g->groupFlags : 0;
}

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t flagBits, int32_t first, int32_t end) const
{
    const int32_t count = particles.Count();
    // The range is half open, so end may equal the count, but first may not: an empty system
    // writes nothing.
    if (!buffer || !(first >= 0 && first < count && first <= end && end <= count)) return;
    const int64_t start = buffer->Tell();
    auto put = [&](int type, double value) { buffer->Write(type, Value_Real(value)); };
    // Each particle becomes one record whose fields follow the order of the bits below; with all
    // five bits set that is seven four-byte values.
    for (int32_t i = first; i < end; ++i) {
        if (flagBits & 1) put(BUFFER_U32, particles.Flags()[i]);
        if (flagBits & 2) {
            put(BUFFER_F32, particles.Positions()[i].x / scale);
            put(BUFFER_F32, particles.Positions()[i].y / scale);
        }
        if (flagBits & 4) {
            put(BUFFER_F32, particles.Velocities()[i].x / scale);
            put(BUFFER_F32, particles.Velocities()[i].y / scale);
        }
        if (flagBits & 8) {
            const ParticleColour c = particles.Colours()[i];
            // Alpha 255 with red 1, green 2 and blue 3 is written as 0xFF010203. A double holds
            // any 32-bit integer exactly, so the detour through it loses nothing.
            put(BUFFER_U32, double(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b));
        }
        if (flagBits & 16) put(BUFFER_S32, particles.UserData()[i]);
    }
    // Puts the position back to where writing began, so the caller can read the records straight
    // away.
    buffer->Seek(0, start);
}

namespace {

// The texture slot of a sprite frame ready to draw, with its page entry; null when the sprite,
// the frame or its texture page is missing.
TextureSlot* FrameTexture(int32_t sprite, int32_t frame, TexturePageEntry*& entry)
{
    if (!Sprite_Exists(sprite)) return nullptr;
    CSprite* s = Sprite_Get(sprite);
    if (!s || frame < 0 || frame >= s->frameCount || size_t(frame) >= s->pageEntries.size()) return nullptr;
    entry = s->pageEntries[size_t(frame)];
    if (!entry || !Texture_Exists(entry->texturePage)) return nullptr;
    TextureSlot* slot = Texture_GetSlot(entry->texturePage);
    if (!slot || !slot->texture) return nullptr;
    // The change is made in the shared page entry, so it stays for later draws of this frame.
    if (entry->targetWidth == 0) entry->targetWidth = 1;
    if (entry->targetHeight == 0) entry->targetHeight = 1;
    return slot;
}

struct Selection {
    std::vector<int32_t> indexes;
};

Selection Select(const ParticleSystem& particles, uint32_t typeMask, int32_t category)
{
    Selection s;
    for (int32_t i = 0; i < particles.Count(); ++i) {
        const uint32_t f = particles.Flags()[i];
        // A particle without flags has no bit to test and passes any mask: mask 4 picks flags 0
        // and 36, but not 32.
        if ((f == 0 || (f & typeMask) != 0) && (category == 0 || particles.UserData()[i] == category)) s.indexes.push_back(i);
    }
    return s;
}

// Writes the six corners of one quad (top-left, top-right, bottom-right, bottom-right,
// bottom-left, top-left).
void Quad(BatchVertex* v, const float px[4], const float py[4], uint32_t argb, float uL, float vT, float uR, float vB)
{
    // Both triangles share the diagonal from top-left to bottom-right, which is why corners 0 and
    // 2 are repeated.
    const float z = g_Transform.depth;
    v[0] = {px[0], py[0], z, argb, uL, vT};
    v[1] = {px[1], py[1], z, argb, uR, vT};
    v[2] = {px[2], py[2], z, argb, uR, vB};
    v[3] = v[2];
    v[4] = {px[3], py[3], z, argb, uL, vB};
    v[5] = v[0];
}

void DrawSelected(const ParticleSystem& particles, const Selection& s, TextureSlot* slot, const TexturePageEntry* e,
                  const CSprite* sprite, float scale, bool ext, float xscale, float yscale, float angle,
                  uint32_t colour, float alpha)
{
    const float uL = e->sourceX * slot->invTextureWidth, vT = e->sourceY * slot->invTextureHeight;
    const float uR = (e->sourceX + e->sourceWidth) * slot->invTextureWidth;
    const float vB = (e->sourceY + e->sourceHeight) * slot->invTextureHeight;
    const float radians = angle * kPi / 180.0f;
    // Turns smaller than 0.001 radians, about 0.06 degrees, are drawn unrotated.
    const bool rotate = ext && std::fabs(radians) >= 0.001f;
    const float c = std::cos(radians), sn = std::sin(radians);
    const uint32_t extColour = Draw_ToARGB(colour, ClampByte(alpha * 255.0f));
    size_t done = 0;
    while (done < s.indexes.size()) {
        // A batch request holds at most Batch_MaxVertices() vertices.
        const size_t chunk = std::min(s.indexes.size() - done, size_t(Batch_MaxVertices() / 6));
        auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, slot->texture, 24, int(chunk * 6)));
        // A refused request ends the drawing; quads from earlier rounds stay in their batches.
        if (!v) return;
        for (size_t k = 0; k < chunk; ++k, v += 6) {
            const int32_t i = s.indexes[done + k];
            const b2Vec2 p = particles.Positions()[i];
            const float x = p.x / scale, y = p.y / scale;
            float px[4], py[4];
            if (!ext) {
                // Subtracting the origin places the sprite's origin on the particle's centre. This
                // plain form also takes each particle's own colour, while the extended one uses a
                // single colour for all.
                const float left = x + float(e->targetX - sprite->xOrigin), top = y + float(e->targetY - sprite->yOrigin);
                const float right = left + e->targetWidth, bottom = top + e->targetHeight;
                px[0] = left, py[0] = top, px[1] = right, py[1] = top, px[2] = right, py[2] = bottom, px[3] = left, py[3] = bottom;
                const ParticleColour pc = particles.Colours()[i];
                const uint32_t argb = uint32_t(pc.a) << 24 | uint32_t(pc.r) << 16 | uint32_t(pc.g) << 8 | pc.b;
                Quad(v, px, py, argb, uL, vT, uR, vB);
                continue;
            }
            // Corner offsets are scaled about the particle before they are turned: a frame 32 wide
            // with its origin at 16 and a scale of 2 runs from -32 to 32.
            const float left = float(e->targetX - sprite->xOrigin) * xscale, top = float(e->targetY - sprite->yOrigin) * yscale;
            const float right = left + xscale * e->targetWidth, bottom = top + yscale * e->targetHeight;
            const float dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
            for (int k2 = 0; k2 < 4; ++k2) {
                if (rotate) {
                    // With y pointing down this turns counter-clockwise on screen: the offset (10,
                    // 0) at 90 degrees becomes (0, -10).
                    px[k2] = x + dx[k2] * c + dy[k2] * sn;
                    py[k2] = y - dx[k2] * sn + dy[k2] * c;
                } else {
                    px[k2] = x + dx[k2];
                    py[k2] = y + dy[k2];
                }
            }
            Quad(v, px, py, extColour, uL, vT, uR, vB);
        }
        done += chunk;
    }
}

}  // namespace

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame) const
{
    TexturePageEntry* e = nullptr;
    TextureSlot* slot = FrameTexture(sprite, frame, e);
    if (!slot) return;
    Selection s = Select(particles, typeMask, category);
    if (s.indexes.empty()) return;
    // With ext false, the scale, angle, colour and alpha arguments have no effect on the result.
    DrawSelected(particles, s, slot, e, Sprite_Get(sprite), scale, false, 1, 1, 0, 0, 1);
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame, float xscale,
                                     float yscale, float angle, uint32_t colour, float alpha) const
{
    TexturePageEntry* e = nullptr;
    TextureSlot* slot = FrameTexture(sprite, frame, e);
    if (!slot) return;
    Selection s = Select(particles, typeMask, category);
    if (s.indexes.empty()) return;
    DrawSelected(particles, s, slot, e, Sprite_Get(sprite), scale, true, xscale, yscale, angle, colour, alpha);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2* centres, float radius, const ParticleColour* colours, int32_t count)
{
    // Centres and radius arrive in Box2D units and are both divided by the scale before drawing.
    const float s = world->scale;
    for (int32_t i = 0; i < count; ++i) {
        Draw_SetColour(uint32_t(Colour_MakeRGB(colours[i].r, colours[i].g, colours[i].b)));
        const b2Vec2 c = centres[i];
        Draw_Ellipse((c.x - radius) / s, (c.y - radius) / s, (c.x + radius) / s, (c.y + radius) / s, true);
    }
}
