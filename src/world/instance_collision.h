// An instance's bounding box (from its mask sprite, position, scale and angle), its image count,
// and its hit tests against a point, rectangle, ellipse, line and another instance. The box is
// tested first; the mask only when precise checking is asked for and the mask is precise.
#pragma once
#include <cstdint>

struct CInstance;

void Compute_BoundingBox(CInstance* self);
// Brings the box up to date when it is marked dirty.
void Instance_UpdateBoundingBox(CInstance* self);
// The sprite whose box and mask the instance collides with: mask_index when set, else its sprite.
int32_t Instance_MaskSprite(const CInstance* self);
int32_t Instance_GetImageNumber(CInstance* self);

bool Instance_CollisionPoint(CInstance* self, float x, float y, bool precise);
bool Instance_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, bool precise);
bool Instance_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, bool precise);
bool Instance_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, bool precise);
bool Collision_Instance(CInstance* self, CInstance* other, bool precise);

struct IntRect {
    int32_t left, top, right, bottom;
};
bool Ellipse_ContainsPoint(const IntRect& rect, int32_t x, int32_t y);
