#include "world/motion.h"
#include <algorithm>
#include <cmath>
#include "assets/sprite.h"
#include "core/maths.h"
#include "core/random.h"
#include "core/variables.h"
#include "world/instance.h"
#include "world/instance_collision.h"
#include "world/instance_commands.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/path.h"
#include "world/room.h"

PotentialSettings g_PotentialSettings;

static constexpr float PI_F = 3.1415927f;
static constexpr float FAR_DISTANCE = 1000000.0f;

namespace {

float Radians(float degrees) { return degrees * PI_F / 180.0f; }

// Runs test with self standing at (x, y), then puts self back.
template <typename Test>
bool WithSelfAt(CInstance* self, float x, float y, Test test)
{
    float oldX = self->x, oldY = self->y;
    self->x = x;
    self->y = y;
    self->bboxDirty = true;
    bool result = test();
    self->x = oldX;
    self->y = oldY;
    self->bboxDirty = true;
    return result;
}

// The room's list in order, deactivated instances included; destroyed ones never collide.
bool MeetsAnyInRoom(CInstance* self, bool solidOnly)
{
    if (!CurrentRoom) return false;
    for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next) {
        if (solidOnly && !i->solid) continue;
        if (Collision_Instance(self, i, true)) return true;
    }
    return false;
}

bool FreeAt(CInstance* self, float x, float y, bool all)
{
    return all ? Motion_PlaceEmpty(self, x, y) : Motion_PlaceFree(self, x, y);
}

int32_t StepCount(float maxDistance)
{
    return maxDistance <= 0 ? 1000 : Math_RoundSaturated(maxDistance);
}

// A step that leaves a coordinate as it was (a float too large for the step to change, an
// infinity, NaN) leaves it so for every step after it.
bool Unmoved(float before, float after) { return after == before || (after != after && before != before); }

// The most points a planned path gets: a goal further off than that many steps (a distance
// that a script's numbers can make as large as 2^128) is not reached, as a blocked one is not,
// instead of the planner stepping and storing points until memory runs out.
constexpr int32_t kPlannedPathMostPoints = 1 << 20;
// The most places the potential planner tests for one path: each step may try every direction
// twice (a mover sliding along a wall tries half of them), and each test looks at every
// instance, so the points alone still let one call run for minutes. A path that needs more is
// not found, as a blocked one is not; real paths take a few per point.
constexpr int64_t kPlannedPathMostTests = int64_t(1) << 20;

// How many steps of a move go by between looks for what lies within their reach: the fewest
// after a look that found something, doubling (to the most) after each look that found nothing.
constexpr int32_t kAheadLookSteps = 256;
constexpr int32_t kAheadLookMostSteps = 1 << 20;

// Whether the next `steps` steps of (cx, cy) from where self stands may bring it onto an
// instance of the room (a solid one when solidOnly), judged as the collision test judges, by
// boxes and masks: without a mask sprite on either side nothing meets, and a box wholly
// outside the boxes self's box sweeps over those steps is never met. A float position does not
// step by exactly (cx, cy): each step rounds to the position's precision, and far from the
// origin the rounding keeps one way, so a long move drifts off its ideal line by thousands of
// pixels. The steps are therefore taken here as the move takes them; each coordinate only
// grows or only shrinks, so the sweep lies between the first place and the last, with two
// pixels to spare for the rounding of a moved box. When self's box is at the edge of the
// 32-bit range (where it no longer moves with self), or the sweep is not finite, everything
// counts as within reach.
bool AnyWithinReach(CInstance* self, float cx, float cy, int32_t steps, bool solidOnly)
{
    if (!CurrentRoom) return false;
    const auto masked = [](const CInstance* i) {
        const CSprite* sprite = Sprite_Get(Instance_MaskSprite(i));
        return sprite && sprite->frameCount > 0;
    };
    if (!masked(self)) return false;
    Instance_UpdateBoundingBox(self);
    for (int32_t edge : {self->bboxLeft, self->bboxTop, self->bboxRight, self->bboxBottom})
        if (edge == INT32_MIN || edge == INT32_MAX) return true;
    float x = self->x, y = self->y;
    for (int32_t k = 0; k < steps; ++k) {
        x += cx;
        y += cy;
    }
    const double dx = double(x) - self->x, dy = double(y) - self->y, spare = 2;
    const double left = double(self->bboxLeft) + std::min(0.0, dx) - spare;
    const double right = double(self->bboxRight) + 1 + std::max(0.0, dx) + spare;
    const double top = double(self->bboxTop) + std::min(0.0, dy) - spare;
    const double bottom = double(self->bboxBottom) + 1 + std::max(0.0, dy) + spare;
    if (!std::isfinite(left + right + top + bottom)) return true;
    for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next) {
        if (i == self || i->destroyed || (solidOnly && !i->solid) || !masked(i)) continue;
        Instance_UpdateBoundingBox(i);
        if (double(i->bboxLeft) < right && left < double(i->bboxRight) + 1 && double(i->bboxTop) < bottom &&
            top < double(i->bboxBottom) + 1)
            return true;
    }
    return false;
}

template <typename Test>
CInstance* FindWith(CInstance* self, int32_t target, bool notme, Test test)
{
    if (notme && self && target >= VARIABLE_USER_BASE && target == self->id) return nullptr;
    struct Context {
        CInstance* skip;
        Test* test;
    } context{notme ? self : nullptr, &test};
    return Instance_FindFirstOf(
        target,
        [](CInstance* i, void* c) {
            auto* ctx = static_cast<Context*>(c);
            return i != ctx->skip && (*ctx->test)(i);
        },
        &context);
}

float Wrap360(float degrees)
{
    if (!std::isfinite(degrees)) return degrees;
    float d = std::fmod(degrees, 360.0f);
    return d < 0 ? d + 360.0f : d;
}

struct SavedPlace {
    float x, y, direction;
};
SavedPlace Save(const CInstance* self) { return {self->x, self->y, self->direction}; }
void Restore(CInstance* self, const SavedPlace& s)
{
    Instance_SetPosition(self, s.x, s.y);
    Instance_SetDirection(self, s.direction);
}

// One try of the potential step in direction c (degrees).
// `tests` counts the places tested.
bool TryDirection(CInstance* self, float c, float step, int32_t target, bool all, int64_t& tests)
{
    const PotentialSettings& p = g_PotentialSettings;
    float diff = std::fabs(Wrap360(self->direction) - Wrap360(c));
    if (diff > 180) diff = 360 - diff;
    if (diff > p.maxRotation) return false;
    float r = Radians(c);
    float ux = std::cos(r), uy = -std::sin(r);
    float ahead = p.ahead * step;
    ++tests;
    if (!Motion_IsFreeFor(self, self->x + ux * ahead, self->y + uy * ahead, target, all)) return false;
    float nx = self->x + ux * step, ny = self->y + uy * step;
    ++tests;
    if (!Motion_IsFreeFor(self, nx, ny, target, all)) return false;
    Instance_SetDirection(self, c);
    Instance_SetPosition(self, nx, ny);
    return true;
}

float DistanceTo(const CInstance* self, float x, float y)
{
    double dx = double(x) - self->x, dy = double(y) - self->y;
    return float(std::sqrt(dx * dx + dy * dy));
}

}  // namespace

void Motion_SetPotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot)
{
    // NaN is refused along with everything below 1: it would stall the direction loop.
    auto atLeastOne = [](float v) { return v >= 1 ? v : 1.0f; };
    g_PotentialSettings = {atLeastOne(maxRotation), atLeastOne(rotationStep), atLeastOne(ahead), onSpot};
}

// ---- Finding instances ------------------------------------------------------------------------

CInstance* Collision_FindPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notme)
{
    return FindWith(self, target, notme, [&](CInstance* i) { return Instance_CollisionPoint(i, x, y, precise); });
}

CInstance* Collision_FindRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                   bool precise, bool notme)
{
    return FindWith(self, target, notme,
                    [&](CInstance* i) { return Instance_CollisionRectangle(i, x1, y1, x2, y2, precise); });
}

CInstance* Collision_FindEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notme)
{
    return FindWith(self, target, notme,
                    [&](CInstance* i) { return Instance_CollisionEllipse(i, x1, y1, x2, y2, precise); });
}

CInstance* Collision_FindLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                              bool precise, bool notme)
{
    return FindWith(self, target, notme,
                    [&](CInstance* i) { return Instance_CollisionLine(i, x1, y1, x2, y2, precise); });
}

// ---- Free-place tests -------------------------------------------------------------------------

bool Motion_PlaceFree(CInstance* self, float x, float y)
{
    return !WithSelfAt(self, x, y, [&] { return MeetsAnyInRoom(self, true); });
}

bool Motion_PlaceEmpty(CInstance* self, float x, float y)
{
    return !WithSelfAt(self, x, y, [&] { return MeetsAnyInRoom(self, false); });
}

bool Motion_PlaceMeeting(CInstance* self, int32_t target, float x, float y)
{
    return Instance_FindPlaceMeeting(self, x, y, target) != nullptr;
}

bool Motion_IsFreeFor(CInstance* self, float x, float y, int32_t target, bool all)
{
    if (target == TARGET_ALL) return FreeAt(self, x, y, all);
    return !Motion_PlaceMeeting(self, target, x, y);
}

// ---- Moves ------------------------------------------------------------------------------------

void Motion_MoveContact(CInstance* self, float direction, float maxDistance, bool all)
{
    int32_t steps = StepCount(maxDistance);
    float r = Radians(direction);
    float cx = std::cos(r), cy = -std::sin(r);
    if (!FreeAt(self, self->x, self->y, all)) return;
    // Steps with nothing within their reach are free and only the position steps on (each step
    // as before, so the float position ends where the pixel-by-pixel move puts it).
    bool testing = true;
    int32_t window = kAheadLookSteps, nextLook = 0;
    for (int32_t i = 0; i < steps; ++i) {
        float nx = self->x + cx, ny = self->y + cy;
        if (Unmoved(self->x, nx) && Unmoved(self->y, ny)) return;
        if (i == nextLook) {
            int32_t ahead = std::min(window, steps - i);
            testing = AnyWithinReach(self, cx, cy, ahead, !all);
            // Something within a long reach: look again over fewer steps before testing each.
            while (testing && ahead > kAheadLookSteps) {
                ahead /= 2;
                testing = AnyWithinReach(self, cx, cy, ahead, !all);
            }
            nextLook = i + ahead;
            window = testing ? kAheadLookSteps : std::min(ahead * 2, kAheadLookMostSteps);
        }
        if (testing && !FreeAt(self, nx, ny, all)) return;
        Instance_SetPosition(self, nx, ny);
    }
}

bool Motion_MoveOutside(CInstance* self, float direction, float maxDistance, bool all)
{
    int32_t steps = StepCount(maxDistance);
    float r = Radians(direction);
    float cx = std::cos(r), cy = -std::sin(r);
    bool free = FreeAt(self, self->x, self->y, all);
    for (int32_t moved = 0; !free && moved < steps; ++moved) {
        float nx = self->x + cx, ny = self->y + cy;
        if (Unmoved(self->x, nx) && Unmoved(self->y, ny)) break;
        Instance_SetPosition(self, nx, ny);
        free = FreeAt(self, self->x, self->y, all);
    }
    return free;
}

void Motion_MoveBounce(CInstance* self, bool precise, bool all)
{
    bool collided = false;
    if (!FreeAt(self, self->x, self->y, all)) {
        Instance_SetPosition(self, self->xprevious, self->yprevious);
        collided = true;
    }
    if (precise) {
        float s = self->speed;
        float base = 10.0f * std::nearbyint(self->direction / 10.0f);
        auto freeToward = [&](float a) {
            float r = Radians(a);
            return FreeAt(self, self->x + std::cos(r) * s, self->y - std::sin(r) * s, all);
        };
        float a = base, b = base;
        for (int k = 0; k < 35; ++k) {
            a -= 10;
            if (freeToward(a)) break;
            collided = true;
        }
        for (int k = 0; k < 35; ++k) {
            b += 10;
            if (freeToward(b)) break;
            collided = true;
        }
        if (collided) Instance_SetDirection(self, a + b + 180 - base);
        return;
    }
    float h = self->hspeed, v = self->vspeed;
    bool fh = FreeAt(self, self->x + h, self->y, all);
    bool fv = FreeAt(self, self->x, self->y + v, all);
    bool fd = FreeAt(self, self->x + h, self->y + v, all);
    if (!fh) Instance_SetHSpeed(self, -h);
    if (!fv) Instance_SetVSpeed(self, -v);
    if (fh && fv && !fd) {
        Instance_SetHSpeed(self, -h);
        Instance_SetVSpeed(self, -v);
    }
}

float Motion_PointDirection(float x1, float y1, float x2, float y2)
{
    float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0) return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
    float a = std::atan2(dy, dx) * 180.0f / PI_F;
    return a <= 0 ? -a : 360.0f - a;
}

// ---- Planners ---------------------------------------------------------------------------------

bool Motion_LinearStep(CInstance* self, float x, float y, float step, int32_t target, bool all)
{
    if (self->x == x && self->y == y) return true;
    bool arrived = step >= DistanceTo(self, x, y);
    float cx = x, cy = y;
    if (!arrived) {
        // In double: in float the offset times the step overflows for a far goal (1e30 off, a
        // step of 1e10), as do the offset and the distance between places near the two ends of
        // the float range, and self would land at infinity or NaN instead of one step on.
        const double dx = double(x) - self->x, dy = double(y) - self->y;
        const double dist = std::sqrt(dx * dx + dy * dy);
        cx = float(self->x + dx * step / dist);
        cy = float(self->y + dy * step / dist);
    }
    if (Motion_IsFreeFor(self, cx, cy, target, all)) {
        Instance_SetDirection(self, Motion_PointDirection(self->x, self->y, cx, cy));
        Instance_SetPosition(self, cx, cy);
    }
    return arrived;
}

namespace {

// One step of the potential planner; `tests` counts the places tested.
bool PotentialStep(CInstance* self, float x, float y, float step, int32_t target, bool all, int64_t& tests)
{
    if (self->x == x && self->y == y) return true;
    if (step >= DistanceTo(self, x, y)) {
        ++tests;
        if (Motion_IsFreeFor(self, x, y, target, all)) {
            Instance_SetDirection(self, Motion_PointDirection(self->x, self->y, x, y));
            Instance_SetPosition(self, x, y);
        }
        return true;
    }
    const PotentialSettings& p = g_PotentialSettings;
    float d = Motion_PointDirection(self->x, self->y, x, y);
    for (float m = 0; m < 180; m += p.rotationStep) {
        if (TryDirection(self, d - m, step, target, all, tests)) return false;
        if (TryDirection(self, d + m, step, target, all, tests)) return false;
    }
    if (p.onSpot) Instance_SetDirection(self, self->direction + p.maxRotation);
    return false;
}

}  // namespace

bool Motion_PotentialStep(CInstance* self, float x, float y, float step, int32_t target, bool all)
{
    int64_t tests = 0;
    return PotentialStep(self, x, y, step, target, all, tests);
}

bool Motion_LinearPath(CInstance* self, CPath* path, float x, float y, float step, int32_t target, bool all)
{
    if (!path || !(step > 0)) return false;
    SavedPlace saved = Save(self);
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    for (;;) {
        if (path->GetNumber() >= kPlannedPathMostPoints) {
            Restore(self, saved);
            return false;
        }
        path->AddPoint(self->x, self->y, 100);
        float px = self->x, py = self->y;
        if (Motion_LinearStep(self, x, y, step, target, all)) {
            path->AddPoint(x, y, 100);
            Restore(self, saved);
            return true;
        }
        if (self->x == px && self->y == py) {
            Restore(self, saved);
            return false;
        }
    }
}

bool Motion_PotentialPath(CInstance* self, CPath* path, float x, float y, float step, float factor, int32_t target,
                          bool all)
{
    if (!path || !(factor >= 1) || !(step > 0)) return false;
    SavedPlace saved = Save(self);
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(self->x, self->y, 100);
    float limit = factor * DistanceTo(self, x, y);
    float previous = path->GetLength();
    int stalled = 0;
    int64_t tests = 0;
    while (!PotentialStep(self, x, y, step, target, all, tests)) {
        path->AddPoint(self->x, self->y, 100);
        float length = path->GetLength();
        if (length > limit || path->GetNumber() >= kPlannedPathMostPoints || tests >= kPlannedPathMostTests) {
            Restore(self, saved);
            return false;
        }
        if (length == previous) {
            if (++stalled > 100) {
                Restore(self, saved);
                return false;
            }
        } else {
            stalled = 0;
        }
        previous = length;
    }
    path->AddPoint(x, y, 100);
    Restore(self, saved);
    return true;
}

// ---- Room-relative moves and distances --------------------------------------------------------

void Motion_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap, int attempts)
{
    if (!CurrentRoom) return;
    int32_t right = CurrentRoom->width, bottom = CurrentRoom->height, left = 0, top = 0;
    if (Sprite_Exists(self->spriteIndex) || Sprite_Exists(self->maskIndex)) {
        Instance_UpdateBoundingBox(self);
        right = Math_RoundSaturated(double(CurrentRoom->width) + self->x - self->bboxRight);
        bottom = Math_RoundSaturated(double(CurrentRoom->height) + self->y - self->bboxBottom);
        left = Math_RoundSaturated(double(self->x) - self->bboxLeft);
        top = Math_RoundSaturated(double(self->y) - self->bboxTop);
    }
    // An empty range keeps the low end: the generator needs a range that is not 0.
    auto pick = [](int32_t low, int32_t high) -> int64_t {
        int64_t span = std::clamp<int64_t>(int64_t(high) - low, INT32_MIN + 1, INT32_MAX);
        return span == 0 ? low : low + int64_t(Random_Int(int32_t(span)));
    };
    for (int attempt = 0; attempt < attempts; ++attempt) {
        int64_t nx = pick(left, right), ny = pick(top, bottom);
        if (hsnap > 0) nx = hsnap * int64_t(std::floor(double(nx) / hsnap));
        if (vsnap > 0) ny = vsnap * int64_t(std::floor(double(ny) / vsnap));
        if (Motion_PlaceFree(self, float(nx), float(ny))) {
            Instance_SetPosition(self, float(nx), float(ny));
            return;
        }
    }
}

bool Motion_PlaceSnapped(CInstance* self, double hsnap, double vsnap)
{
    auto off = [](double v, double snap) { return std::fabs(v - std::nearbyint(v / snap) * snap) >= 0.001; };
    if (hsnap > 0 && off(self->x, hsnap)) return false;
    if (vsnap > 0 && off(self->y, vsnap)) return false;
    return true;
}

void Motion_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin)
{
    if (!CurrentRoom) return;
    const float m = margin, w = float(CurrentRoom->width), h = float(CurrentRoom->height);
    if (horizontal) {
        if (self->x < -m) Instance_SetPosition(self, self->x + w + 2 * m, self->y);
        if (self->x > w + m) Instance_SetPosition(self, self->x - w - 2 * m, self->y);
    }
    if (vertical) {
        if (self->y < -m) Instance_SetPosition(self, self->x, self->y + h + 2 * m);
        if (self->y > h + m) Instance_SetPosition(self, self->x, self->y - h - 2 * m);
    }
}

double Motion_DistanceToPoint(CInstance* self, double x, double y)
{
    Instance_UpdateBoundingBox(self);
    double dx = x < self->bboxLeft ? x - self->bboxLeft : x > self->bboxRight ? x - self->bboxRight : 0;
    double dy = y < self->bboxTop ? y - self->bboxTop : y > self->bboxBottom ? y - self->bboxBottom : 0;
    return std::sqrt(dx * dx + dy * dy);
}

float Instance_BBoxDistance(CInstance* a, CInstance* b)
{
    if (!a || a == b || !Instance_IsActive(a)) return FAR_DISTANCE;
    Instance_UpdateBoundingBox(a);
    Instance_UpdateBoundingBox(b);
    auto gap = [](int64_t aLow, int64_t aHigh, int64_t bLow, int64_t bHigh) -> int64_t {
        if (aHigh < bLow) return aHigh - bLow;
        if (bHigh < aLow) return aLow - bHigh;
        return 0;
    };
    int64_t gx = gap(a->bboxLeft, a->bboxRight, b->bboxLeft, b->bboxRight);
    int64_t gy = gap(a->bboxTop, a->bboxBottom, b->bboxTop, b->bboxBottom);
    // Gaps between boxes at the two ends of the 32-bit range square past 64 bits.
    return float(std::sqrt(double(gx) * double(gx) + double(gy) * double(gy)));
}

double Motion_DistanceToObject(CInstance* self, CInstance* other, int32_t target)
{
    double best = FAR_DISTANCE;
    auto consider = [&](CInstance* a) { best = std::min(best, double(Instance_BBoxDistance(a, self))); };
    if (target == TARGET_OTHER) {
        if (other) consider(other);
    } else if (target == TARGET_ALL) {
        if (CurrentRoom)
            for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next) consider(i);
    } else if (target >= VARIABLE_USER_BASE) {
        consider(InstanceHash_Find(target));
    } else if (CObject* object = Object_Get(target)) {
        for (ObjectInstanceNode* n = object->instancesWithDescendants.first; n && n->element; n = n->next)
            consider(n->element);
    }
    return best;
}

// ---- Path following ---------------------------------------------------------------------------

void Instance_StartPath(CInstance* self, int32_t pathIndex, float speed, float scale, float orientation,
                        bool relative, int32_t endAction)
{
    self->pathIndex = pathIndex;
    if (pathIndex < 0) return;
    CPath* path = Path_Get(pathIndex);
    if (path && path->GetLength() > 0) {
        self->pathSpeed = speed;
        self->pathPosition = self->pathPositionPrevious = speed >= 0 ? 0.0f : 1.0f;
        self->pathScale = scale;
    }
    if (!path || path->GetLength() <= 0 || scale < 0) {
        self->pathIndex = -1;
        return;
    }
    self->pathOrientation = orientation;
    self->pathEndAction = endAction;
    if (relative) {
        self->pathXStart = self->x;
        self->pathYStart = self->y;
        return;
    }
    float x, y, s;
    path->GetPosition(speed >= 0 ? 0.0f : 1.0f, &x, &y, &s);
    Instance_SetPosition(self, x, y);
    path->GetPosition(0, &self->pathXStart, &self->pathYStart, &s);
}

bool Instance_AdvancePath(CInstance* self)
{
    CPath* path = Path_Get(self->pathIndex);
    if (!path || !(path->GetLength() > 0)) return false;
    const float a = Radians(self->pathOrientation);
    const float sa = std::sin(a), ca = std::cos(a);
    const float length = path->GetLength();
    float px, py, ps;
    path->GetPosition(self->pathPosition, &px, &py, &ps);
    // A scale of 0 (set through the variable) would divide by zero: the position stays.
    const float before = self->pathPosition;
    if (self->pathScale != 0)
        self->pathPosition = self->pathPosition + self->pathSpeed * (ps / (self->pathScale * 100.0f)) / length;

    float firstX, firstY, lastX, lastY, unused;
    path->GetPosition(0, &firstX, &firstY, &unused);
    bool passed = false;
    float& pos = self->pathPosition;
    // An instance resting at an end (path speed 0, or a scale of 0) is not sent round again
    // every step: the end actions follow a move only.
    if (pos != before && (pos >= 1 || pos <= 0)) {
        passed = self->pathSpeed != 0;
        // Exactly 0 is reached going backwards, so it takes the backward branch with the
        // values below 0.
        const bool backward = pos <= 0;
        switch (self->pathEndAction) {
        case 1:
            pos = backward ? pos + 1 : pos - 1;
            break;
        case 2: {
            path->GetPosition(1, &lastX, &lastY, &unused);
            float dx = lastX - firstX, dy = lastY - firstY;
            float mx = (sa * dy + ca * dx) * self->pathScale;
            float my = (ca * dy - sa * dx) * self->pathScale;
            if (backward) {
                self->pathXStart -= mx;
                self->pathYStart -= my;
                pos = pos + 1;
            } else {
                self->pathXStart += mx;
                self->pathYStart += my;
                pos = pos - 1;
            }
            break;
        }
        case 3: {
            float m = std::fabs(self->pathSpeed);
            if (backward) {
                pos = -pos;
                self->pathSpeed = m;
            } else {
                pos = 2 - pos;
                self->pathSpeed = -m;
            }
            break;
        }
        default:
            // Stop (and any unknown action, with a non-zero speed): at the end that was passed.
            if (self->pathEndAction == 0 && self->pathSpeed == 0) break;
            pos = backward ? 0.0f : 1.0f;
            self->pathIndex = -1;
            break;
        }
    }

    path->GetPosition(pos, &px, &py, &ps);
    float u = py - firstY, v = px - firstX;
    float targetX = self->pathXStart + (sa * u + ca * v) * self->pathScale;
    float targetY = self->pathYStart + (ca * u - sa * v) * self->pathScale;
    Instance_SetHSpeed(self, targetX - self->x);
    Instance_SetVSpeed(self, targetY - self->y);
    if (self->speed != 0) Instance_SetSpeed(self, 0);
    if (targetX != self->x || targetY != self->y) Instance_SetPosition(self, targetX, targetY);
    return passed;
}
