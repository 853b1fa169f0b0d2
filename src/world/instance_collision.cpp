#include "world/instance_collision.h"
#include "core/maths.h"
#include "net/profiler.h"
#include <algorithm>
#include <cmath>
#include "assets/skeleton_sprite.h"
#include "assets/sprite.h"
#include "world/instance.h"

static constexpr float PI_F = 3.1415927f;

// The last pixel of a box side that ends before `end`: a side at the far negative edge of the
// range stays there instead of wrapping round to the far positive one.
static int32_t LastPixelBefore(int32_t end) { return end > INT32_MIN ? end - 1 : end; }

int32_t Instance_MaskSprite(const CInstance* self)
{
    return self->maskIndex >= 0 ? self->maskIndex : self->spriteIndex;
}

static CSprite* MaskSprite(const CInstance* self) { return Sprite_Get(Instance_MaskSprite(self)); }

void Compute_BoundingBox(CInstance* self)
{
    ProfilerScope section(PROFILE_ENGINE, PROF_COMPUTE_BOUNDING_BOX);
    CSprite* sprite = MaskSprite(self);
    if (!sprite) {
        self->bboxLeft = self->bboxRight = Math_TruncSaturated(self->x);
        self->bboxTop = self->bboxBottom = Math_TruncSaturated(self->y);
        self->precise = false;
        self->bboxDirty = false;
        return;
    }
    const float xs = self->imageXScale, ys = self->imageYScale;
    // The sprite's box and origin may each lie anywhere in the 32-bit range (sprite_set_bbox,
    // sprite_set_offset, the game data): their differences are taken in 64 bits.
    const int64_t sl = sprite->bboxLeft, st = sprite->bboxTop, sr = sprite->bboxRight, sb = sprite->bboxBottom;
    const int64_t ox = sprite->xOrigin, oy = sprite->yOrigin;
    if (self->imageAngle == 0.0f) {
        int32_t left = Math_RoundSaturated(self->x + float(sl - ox) * xs);
        int32_t right = Math_RoundSaturated(float(left) + float(sr - sl + 1) * xs);
        if (right < left) std::swap(left, right);
        int32_t top = Math_RoundSaturated(self->y + float(st - oy) * ys);
        int32_t bottom = Math_RoundSaturated(float(top) + float(sb - st + 1) * ys);
        if (bottom < top) std::swap(top, bottom);
        self->bboxLeft = left;
        self->bboxRight = LastPixelBefore(right);
        self->bboxTop = top;
        self->bboxBottom = LastPixelBefore(bottom);
    } else {
        float x1 = float(std::min(sl, sr) - ox) * xs, x2 = float(std::max(sl, sr) - ox + 1) * xs;
        float y1 = float(std::min(st, sb) - oy) * ys, y2 = float(std::max(st, sb) - oy + 1) * ys;
        float a = self->imageAngle * PI_F / 180.0f;
        float c = std::cos(a), s = std::sin(a);
        self->bboxLeft = Math_RoundSaturated(self->x + std::min(c * x1, c * x2) + std::min(s * y1, s * y2));
        self->bboxRight =
            LastPixelBefore(Math_RoundSaturated(self->x + std::max(c * x1, c * x2) + std::max(s * y1, s * y2)));
        self->bboxTop = Math_RoundSaturated(self->y + std::min(c * y1, c * y2) - std::max(s * x1, s * x2));
        self->bboxBottom =
            LastPixelBefore(Math_RoundSaturated(self->y + std::max(c * y1, c * y2) - std::min(s * x1, s * x2)));
    }
    self->precise = sprite->precise;
    self->bboxDirty = false;
}

// The posed skeleton of an instance whose mask is its skeleton sprite, else null.
static CSkeletonInstance* SkeletonOf(CInstance* self)
{
    CSprite* sprite = MaskSprite(self);
    if (!sprite || sprite->kind != SPRITE_SKELETON || Instance_MaskSprite(self) != self->spriteIndex) return nullptr;
    return Instance_GetSkeleton(self);
}

// A skeleton that has been posed with bounding polygons answers with its own box; before its
// first pose (or with no polygons) the sprite's box stands in.
void Instance_UpdateBoundingBox(CInstance* self)
{
    if (CSkeletonInstance* skeleton = SkeletonOf(self)) {
        SpriteBox box;
        if (skeleton->GetBoundingBox(&box, Sprite_FrameOfImage(self->imageIndex), self->x, self->y, self->imageXScale,
                                     self->imageYScale, self->imageAngle)) {
            self->bboxLeft = box.left;
            self->bboxTop = box.top;
            self->bboxRight = box.right;
            self->bboxBottom = box.bottom;
            self->precise = true;
            self->bboxDirty = true;  // the next sprite-box fallback must recompute
            return;
        }
    }
    if (self->bboxDirty) Compute_BoundingBox(self);
}

// The pose arguments of an instance's skeleton tests.
#define POSE_OF(inst)                                                                                              \
    Sprite_FrameOfImage((inst)->imageIndex), (inst)->x, (inst)->y, (inst)->imageXScale, (inst)->imageYScale,      \
        (inst)->imageAngle

// The skeleton to test precisely: one with polygons from an earlier pose.
static CSkeletonInstance* PosedSkeleton(CInstance* self)
{
    CSkeletonInstance* skeleton = SkeletonOf(self);
    return skeleton && !skeleton->bounds.polygons.empty() ? skeleton : nullptr;
}

// A skeleton sprite has no frames of its own: its images are the steps its current animation
// lasts at the room speed, the count its pose wraps at.
int32_t Instance_GetImageNumber(CInstance* self)
{
    CSprite* sprite = Sprite_Get(self->spriteIndex);
    if (!sprite) return 0;
    if (sprite->kind != SPRITE_SKELETON) return sprite->frameCount;
    CSkeletonInstance* skeleton = Instance_GetSkeleton(self);
    const skel::Animation* animation = skeleton ? skeleton->currentAnimation : nullptr;
    if (!animation) return 0;
    return Math_TruncSaturated(std::trunc(double(Skeleton_RoomSpeed()) * double(animation->duration) + 0.5));
}

static bool Sprite_Usable(const CSprite* sprite) { return sprite && sprite->frameCount > 0; }

static SpriteMaskPlacement Placement(const CInstance* self)
{
    return {self->imageIndex, self->bboxLeft, self->bboxTop, self->bboxRight, self->bboxBottom,
            Math_RoundSaturated(self->x), Math_RoundSaturated(self->y), self->imageXScale, self->imageYScale,
            self->imageAngle};
}

bool Instance_CollisionPoint(CInstance* self, float x, float y, bool precise)
{
    Instance_UpdateBoundingBox(self);
    // Asked the inside way round: a NaN coordinate fails every comparison, and lies nowhere.
    if (!(x < float(self->bboxRight) + 1 && x >= float(self->bboxLeft) && y < float(self->bboxBottom) + 1 &&
          y >= float(self->bboxTop)) ||
        self->destroyed)
        return false;
    CSprite* sprite = MaskSprite(self);
    if (!Sprite_Usable(sprite)) return false;
    if (CSkeletonInstance* sk = PosedSkeleton(self))
        return !precise || sk->CollidePoint(POSE_OF(self), x, y);
    if (!precise || !sprite->precise) return true;
    return Sprite_PointCollision(sprite, Placement(self), Math_RoundSaturated(x), Math_RoundSaturated(y));
}

// The box test shared by the rectangle, ellipse and line tests: false when the shape's
// extents miss the box or the instance is destroyed. A shape with a NaN corner lies nowhere
// (its extents would fail every comparison and so meet every box).
static bool BoxMeets(CInstance* self, float x1, float y1, float x2, float y2)
{
    Instance_UpdateBoundingBox(self);
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return false;
    return !(float(self->bboxRight) + 1 <= std::min(x1, x2) || float(self->bboxLeft) > std::max(x1, x2) ||
             float(self->bboxBottom) + 1 <= std::min(y1, y2) || float(self->bboxTop) > std::max(y1, y2) ||
             self->destroyed);
}

static IntRect RoundedRect(float x1, float y1, float x2, float y2)
{
    return {Math_RoundSaturated(std::min(x1, x2)), Math_RoundSaturated(std::min(y1, y2)),
            Math_RoundSaturated(std::max(x1, x2)), Math_RoundSaturated(std::max(y1, y2))};
}

bool Instance_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, bool precise)
{
    if (!BoxMeets(self, x1, y1, x2, y2)) return false;
    if (CSkeletonInstance* sk = PosedSkeleton(self))
        return !precise || sk->CollideRectangle(POSE_OF(self), x1, y1, x2, y2);
    if (!precise || !self->precise) return true;
    CSprite* sprite = MaskSprite(self);
    if (!Sprite_Usable(sprite)) return false;
    IntRect r = RoundedRect(x1, y1, x2, y2);
    return Sprite_RectangleCollision(sprite, Placement(self), r.left, r.top, r.right, r.bottom);
}

bool Ellipse_ContainsPoint(const IntRect& rect, int32_t x, int32_t y)
{
    int64_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    double u = double(x - (r + l) / 2) / double((r - l) / 2);
    double v = double(y - (b + t) / 2) / double((b - t) / 2);
    return u * u + v * v <= 1.0;
}

bool Instance_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, bool precise)
{
    if (!BoxMeets(self, x1, y1, x2, y2)) return false;
    if (Math_RoundSaturated(x1) == Math_RoundSaturated(x2) || Math_RoundSaturated(y1) == Math_RoundSaturated(y2))
        return Instance_CollisionRectangle(self, x1, y1, x2, y2, precise);
    IntRect e = RoundedRect(x1, y1, x2, y2);
    float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    int32_t l = self->bboxLeft, t = self->bboxTop, r = self->bboxRight, b = self->bboxBottom;
    bool centreOutsideX = cx < float(l) || cx > float(r);
    bool centreOutsideY = cy < float(t) || cy > float(b);
    if (centreOutsideX && centreOutsideY && !Ellipse_ContainsPoint(e, l, t) && !Ellipse_ContainsPoint(e, l, b) &&
        !Ellipse_ContainsPoint(e, r, t) && !Ellipse_ContainsPoint(e, r, b))
        return false;
    if (CSkeletonInstance* sk = PosedSkeleton(self))
        return !precise || sk->CollideEllipse(POSE_OF(self), SpriteBox{e.left, e.top, e.right, e.bottom});
    if (!precise || !self->precise) return true;
    CSprite* sprite = MaskSprite(self);
    if (!Sprite_Usable(sprite)) return false;
    return Sprite_EllipseCollision(sprite, Placement(self), e.left, e.top, e.right, e.bottom);
}

// The line's y at x, measured from (xFrom, yFrom), one of its ends, in single precision as the
// engine has always clipped lines. Ends near the float range overflow the product or the width
// into an infinity or NaN that would meet every box: those are measured in double instead.
static float LineYAt(float x, float x1, float y1, float x2, float y2, float xFrom, float yFrom)
{
    const float y = (x - xFrom) * (y2 - y1) / (x2 - x1) + yFrom;
    if (std::isfinite(y)) return y;
    return float((double(x) - xFrom) * (double(y2) - y1) / (double(x2) - x1) + yFrom);
}

bool Instance_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, bool precise)
{
    if (!BoxMeets(self, x1, y1, x2, y2)) return false;
    const float lineX1 = x1, lineY1 = y1, lineX2 = x2, lineY2 = y2;
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    float left = float(self->bboxLeft), right1 = float(self->bboxRight) + 1;
    if (left > x1) {
        y1 = LineYAt(left, x1, y1, x2, y2, x1, y1);
        x1 = left;
    }
    if (right1 < x2) {
        y2 = LineYAt(right1, x1, y1, x2, y2, x2, y2);
        x2 = right1;
    }
    float top = float(self->bboxTop), bottom1 = float(self->bboxBottom) + 1;
    if ((y1 < top && y2 < top) || (y1 >= bottom1 && y2 >= bottom1)) return false;
    // A posed skeleton's box came from its polygons: a line that meets the box is given whole
    // to the polygon test.
    if (CSkeletonInstance* sk = PosedSkeleton(self))
        return !precise || sk->CollideLine(POSE_OF(self), lineX1, lineY1, lineX2, lineY2);
    if (!precise || !self->precise) return true;
    CSprite* sprite = MaskSprite(self);
    if (!Sprite_Usable(sprite)) return false;
    return Sprite_LineCollision(sprite, Placement(self), Math_RoundSaturated(x1), Math_RoundSaturated(y1),
                                Math_RoundSaturated(x2), Math_RoundSaturated(y2));
}

bool Collision_Instance(CInstance* self, CInstance* other, bool precise)
{
    ProfilerScope section(PROFILE_ENGINE, PROF_COLLISION_INSTANCE);
    if (self == other || self->destroyed || other->destroyed) return false;
    Instance_UpdateBoundingBox(self);
    Instance_UpdateBoundingBox(other);
    if (!(other->bboxLeft < int64_t(self->bboxRight) + 1 && self->bboxLeft < int64_t(other->bboxRight) + 1 &&
          other->bboxTop < int64_t(self->bboxBottom) + 1 && self->bboxTop < int64_t(other->bboxBottom) + 1))
        return false;
    CSprite* a = MaskSprite(self);
    CSprite* b = MaskSprite(other);
    if (!Sprite_Usable(a) || !Sprite_Usable(b)) return false;
    CSkeletonInstance* ska = PosedSkeleton(self);
    CSkeletonInstance* skb = PosedSkeleton(other);
    if (ska || skb) {
        if (!precise) return true;
        if (ska && skb) return ska->CollideSkeleton(POSE_OF(self), skb, POSE_OF(other));
        CSkeletonInstance* sk = ska ? ska : skb;
        CInstance* posed = ska ? self : other;
        CInstance* plain = ska ? other : self;
        SpriteBox box{plain->bboxLeft, plain->bboxTop, plain->bboxRight, plain->bboxBottom};
        return sk->CollideSprite(POSE_OF(posed), ska ? b : a, box, Sprite_FrameOfImage(plain->imageIndex),
                                 float(Math_RoundSaturated(plain->x)), float(Math_RoundSaturated(plain->y)),
                                 plain->imageXScale, plain->imageYScale, plain->imageAngle);
    }
    if (!precise || (!a->precise && !b->precise)) return true;
    return Sprite_SpriteCollision(a, Placement(self), b, Placement(other));
}
