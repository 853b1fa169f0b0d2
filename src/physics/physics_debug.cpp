// Drawing the physics state through the engine's 2-D primitives, in pixels.
#include <algorithm>
#include <cmath>
#include "graphics/colour.h"
#include "graphics/draw.h"
#include "physics/physics_world.h"

namespace {

// Components clamp to 255: a full component of 1.0 would otherwise wrap to 0.
int Component(float c)
{
    // Scaling by 256 gives the levels equal shares of the range, so 0.5 becomes 128.
    float v = c * 256.0f;
    // Written as a negated test so that NaN also gives 0; converting NaN to int would be
    // undefined.
    if (!(v > 0)) return 0;
    return v >= 255.0f ? 255 : int(v);
}

void UseColour(const b2Color& c) { Draw_SetColour(uint32_t(Colour_MakeRGB(Component(c.r), Component(c.g), Component(c.b)))); }

}  // namespace

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    UseColour(colour);
    // Box2D passes metres, and scale is metres per pixel, so dividing gives pixels: at a scale of
    // 0.1, x = 2 lands on 20.
    float s = world->scale;
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = v[i];
        // The modulo joins the last vertex back to the first; with count 4 the last edge runs from
        // 3 to 0.
        const b2Vec2& b = v[(i + 1) % count];
        Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    if (count < 3) return;
    UseColour(colour);
    float s = world->scale;
    // A fan around vertex 0 makes count - 2 triangles: five vertices give (0,1,2), (0,2,3) and
    // (0,3,4). This relies on the polygon being convex.
    for (int32 i = 1; i + 1 < count; ++i)
        Draw_Triangle(v[0].x / s, v[0].y / s, v[i].x / s, v[i].y / s, v[i + 1].x / s, v[i + 1].y / s, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float radius, const b2Color& colour)
{
    UseColour(colour);
    float s = world->scale;
    Draw_Ellipse((c.x - radius) / s, (c.y - radius) / s, (c.x + radius) / s, (c.y + radius) / s, true);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float radius, const b2Vec2&, const b2Color& colour)
{
    UseColour(colour);
    float s = world->scale;
    Draw_Ellipse((c.x - radius) / s, (c.y - radius) / s, (c.x + radius) / s, (c.y + radius) / s, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    UseColour(colour);
    float s = world->scale;
    Draw_Line(p1.x / s, p1.y / s, p2.x / s, p2.y / s);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    float s = world->scale;
    const float length = 0.4f;
    b2Vec2 p = xf.p;
    b2Vec2 xAxis = p + length * xf.q.GetXAxis();
    b2Vec2 yAxis = p + length * xf.q.GetYAxis();
    Draw_SetColour(0x0000FF);
    Draw_Line(p.x / s, p.y / s, xAxis.x / s, xAxis.y / s);
    Draw_SetColour(0xFF0000);
    Draw_Line(p.x / s, p.y / s, yAxis.x / s, yAxis.y / s);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& colour)
{
    UseColour(colour);
    float s = world->scale;
    // The size is already in pixels, so the scale does not apply to it: size 4 at pixel (10, 20)
    // covers 8 to 12 and 18 to 22.
    float h = size / 2;
    Draw_Rectangle(p.x / s - h, p.y / s - h, p.x / s + h, p.y / s + h, false);
}

void CPhysicsWorld::DrawDebug(int32_t flags)
{
    flags &= 0xFF;
    // The caller's bits are translated one by one into Box2D's: 67, which is 64 + 2 + 1, selects
    // pairs, joints and shapes. Bits 16, 32 and 128 select nothing.
    uint32 layers = 0;
    if (flags & 1) layers |= b2Draw::e_shapeBit;
    if (flags & 2) layers |= b2Draw::e_jointBit;
    if (flags & 4) layers |= b2Draw::e_centerOfMassBit;
    if (flags & 8) layers |= b2Draw::e_aabbBit;
    if (flags & 64) layers |= b2Draw::e_pairBit;
    debugRender.SetFlags(layers);
    if (layers) world->DebugDraw();
    // Particles are drawn with the shapes.
    if (flags & 1) debugRender.DrawParticles(particles.Positions(), particles.Radius(), particles.Colours(), particles.Count());
    debugRender.SetFlags(0);
}

// Draws one body directly in the current colour, without b2Draw. The factor is pixels per metre,
// so positions are multiplied here, where the renderer above divides.
void CPhysicsObject::DrawDebug(float pixelsPerMetre)
{
    if (!body) return;
    const float k = pixelsPerMetre;
    const b2Vec2 at = body->GetPosition();
    const b2Rot rot(body->GetAngle());
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            float r = shape->m_radius;
            Draw_Ellipse((at.x - r) * k, (at.y - r) * k, (at.x + r) * k, (at.y + r) * k, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            auto* polygon = static_cast<const b2PolygonShape*>(shape);
            int32 count = polygon->m_count;
            for (int32 i = 0; i < count; ++i) {
                // Vertices are relative to the body, so they are rotated first and then moved; the
                // other order would swing the body about the world origin.
                b2Vec2 a = b2Mul(rot, polygon->m_vertices[i]) + at;
                b2Vec2 b = b2Mul(rot, polygon->m_vertices[(i + 1) % count]) + at;
                Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
            }
        }
    }
    for (b2JointEdge* edge = body->GetJointList(); edge; edge = edge->next) {
        b2Joint* j = edge->joint;
        b2Vec2 a = j->GetAnchorA();
        b2Vec2 b = j->GetAnchorB();
        switch (j->GetType()) {
        case e_revoluteJoint:
            // A cross reaching 2 pixels each way. The offset is added after the conversion, so the
            // factor does not change its size.
            Draw_Line(a.x * k - 2, a.y * k - 2, a.x * k + 2, a.y * k + 2);
            Draw_Line(a.x * k - 2, a.y * k + 2, a.x * k + 2, a.y * k - 2);
            break;
        case e_prismaticJoint: Draw_Line(a.x * k, a.y * k, at.x * k, at.y * k); break;
        case e_distanceJoint: {
            // Ropes are distance joints underneath, but are not drawn.
            const CPhysicsJoint* record = JointRegistry_FindByJoint(j);
            // A joint without a record is still drawn. Box2D reports e_distanceJoint for a rope
            // too, so only the record's type can tell them apart.
            if (!record || record->type == e_distanceJoint) Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
            break;
        }
        case e_pulleyJoint: {
            auto* p = static_cast<b2PulleyJoint*>(j);
            bool isA = j->GetBodyA() == body;
            // Only this body's side of the pulley is drawn, plus the line between the ground
            // anchors; drawing the other body adds the second side.
            b2Vec2 own = isA ? a : b;
            b2Vec2 ground = isA ? p->GetGroundAnchorA() : p->GetGroundAnchorB();
            Draw_Line(own.x * k, own.y * k, ground.x * k, ground.y * k);
            b2Vec2 ga = p->GetGroundAnchorA(), gb = p->GetGroundAnchorB();
            Draw_Line(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
            break;
        }
        default: break;
        }
    }
}
