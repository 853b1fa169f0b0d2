/*
 * Builds, binds, moves, copies and retires game instances, and keeps the tables they are found
 * through. An instance takes its settings from its object. The setters keep hspeed/vspeed and
 * speed/direction in agreement and mark the bounding box stale. Instances are reached by id
 * through a bucket table with a direct index, by object through node lists, and by depth through a
 * room's sorted list. Changes of object, depth or activation are queued in three deferred lists,
 * and UpdateActiveLists applies them in that order.
 */
#include "script/js_stdlib.h"
#include "world/instance.h"
#include "net/profiler.h"
#include <cmath>
#include <cstdlib>
#include <map>
#include "assets/skeleton_sprite.h"
#include "assets/sprite.h"
#include "physics/physics_world.h"
#include "world/error_report.h"
#include <cstdio>
#include "core/memory.h"
#include "core/variable_list.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"

uint64_t EventPassSerial = 0;
uint64_t InstanceWalkStamp = 0;
CRoom* CurrentRoom = nullptr;
int32_t CurrentRoomIndex = -1;

// The slot count given to instances built by the first constructor. Instances that already exist
// keep the count they were made with, so two live instances can differ in size.
static int32_t s_slotCount = 0;
void Instance_SetSlotCount(int32_t count) { s_slotCount = count > 0 ? count : 0; }
int32_t Instance_SlotCount() { return s_slotCount; }

// pi as the float the engine's angle conversions use.
static constexpr float PI_F = 3.1415927f;

// Values within 0.0001 of an integer are taken as that integer (ties to even).
static float SnapToInteger(float value)
{
    // Trigonometry in float leaves small residues, and this removes them: 3.99996 becomes 4, while
    // 3.9998 is left alone. NaN and infinity fail the comparison and come back unchanged.
    float nearest = std::nearbyintf(value);
    return std::fabs(value - nearest) < 0.0001f ? nearest : value;
}

// ---- Construction -----------------------------------------------------------------------------

static void Instance_Defaults(CInstance* self)
{
    // -1 is also what Instance_GetAlarm answers for an index out of range.
    for (int32_t& a : self->alarm) a = -1;
    // TakePassSerial returns the counter and then raises it. If a pass took 7, instances made
    // before it carry at most 7 and those made afterwards at least 8, so the two groups can be
    // told apart.
    self->creationSerial = EventPassSerial;
    self->objectKind = ZLOBJECT_INSTANCE;
    self->tableIndex = ObjectTable_Add(&g_ObjectSlotTable, self);
}

// Binding to the object comes first and joins its lists when link is set, so AddInstance runs
// before the id and position are filled in. No physics body is made here; that takes a call to
// Instance_CreatePhysicsBody.
CInstance::CInstance(float px, float py, int32_t instanceId, int32_t objectIndexArg, bool link)
    : ZLObjectBase(s_slotCount, VALUE_UNSET)
{
    Instance_Defaults(this);
    Instance_SetObjectIndex(this, objectIndexArg, link);
    x = xstart = xprevious = px;
    y = ystart = yprevious = py;
    id = instanceId;
    if (g_ObjectModelOn) JS_AddInstanceAccessors(this);
}

// Makes a bare record: the object number is stored but not looked up, no settings are taken and no
// list is joined. The caller chooses the slot count instead of using the global one.
CInstance::CInstance(int32_t instanceId, int32_t object, int32_t slotCount)
    : ZLObjectBase(slotCount, VALUE_UNSET), id(instanceId), objectIndex(object == -1 ? 0 : object)
{
    Instance_Defaults(this);
}

// Everything the instance holds outside its own record: its body, its skeleton, its places in
// the object lists and the deferred lists.
static void Instance_ReleaseWorldLinks(CInstance* self)
{
    // This runs at retirement and again in the destructor, so every step has to bear a second run.
    // By then the skeleton pointer is null, no object nodes remain and the deferred slots are -1.
    Instance_NoteWalkChange();
    Physics_DeleteObject(self);
    delete self->skeleton;
    self->skeleton = nullptr;
    Instance_UnlinkFromObjects(self);
    for (auto* list : {&g_ObjectEntryList, &g_DepthList, &g_ActivationList}) DeferredList_Remove(*list, self);
}

CInstance::~CInstance() { Instance_ReleaseWorldLinks(this); }

// Takes the instance out of the world but keeps its memory and variables. The id table and the
// room's list are not touched here, so they still hold the instance until the caller removes it.
void Instance_Retire(CInstance* self)
{
    Instance_ReleaseWorldLinks(self);
    self->destroyed = true;
    self->objectKind = ZLOBJECT_RETIRED_INSTANCE;
}

// ---- Object binding ---------------------------------------------------------------------------

void Instance_LinkToObject(CInstance* self, CObject* object)
{
    if (object) object->AddInstance(self);
}

// Relies on Unlink taking the node off self->objectNodes; the loop ends when no node is left.
void Instance_UnlinkFromObjects(CInstance* self)
{
    while (ObjectInstanceNode* node = self->objectNodes) node->list->Unlink(node);
}

// Overwrites mask, depth, flags and sprite with the object's values, so anything set on the
// instance before is lost. Position, motion and scale stay as they are.
static void Instance_TakeObjectSettings(CInstance* self, CObject* object)
{
    self->maskIndex = object->mask;
    self->depth = float(object->depth);
    self->solid = object->Solid();
    self->visible = object->Visible();
    self->persistent = object->Persistent();
    Instance_SetSprite(self, object->sprite);
    self->bboxDirty = true;
}

void Instance_SetObjectIndex(CInstance* self, int32_t objectIndex, bool link)
{
    // -1 is stored as 0, but the lookup below still uses the number as given, so -1 does not ask
    // for object 0. When the lookup finds nothing, the object pointer is null and the earlier
    // settings stay.
    self->objectIndex = objectIndex == -1 ? 0 : objectIndex;
    Instance_UnlinkFromObjects(self);
    self->object = Object_Get(objectIndex);
    if (!self->object) return;
    if (link) self->object->AddInstance(self);
    Instance_TakeObjectSettings(self, self->object);
}

// The new object's settings apply at once, but the object lists and the place in the room's list
// change only in UpdateActiveLists. Code walking those lists during an event therefore does not
// have them altered by this call.
void Instance_ChangeObject(CInstance* self, int32_t objectIndex)
{
    DeferredList_Add(g_ObjectEntryList, self);
    // Only the first object left is remembered: changing from A to B to C before the next update
    // keeps A, the object whose lists still hold the instance.
    if (!self->leavingObject) self->leavingObject = self->object;
    self->objectIndex = objectIndex;
    self->object = Object_Get(objectIndex);
    if (!self->object) return;
    Instance_TakeObjectSettings(self, self->object);
    // The new object may have another depth, so the instance has to be sorted into the room's list
    // again.
    DeferredList_Add(g_DepthList, self);
    Instance_RebindPhysics(self, CurrentRoom);
}

// ---- Position and motion ----------------------------------------------------------------------

void Instance_SetPosition(CInstance* self, float px, float py)
{
    // An unchanged position leaves the bounding box valid and saves recomputing it.
    if (px == self->x && py == self->y) return;
    self->x = px;
    self->y = py;
    self->bboxDirty = true;
}

// hspeed and vspeed are one view of the motion, speed and direction the other. Each setter writes
// its own view and rebuilds the other, so writing a field directly would leave the two in
// disagreement.
void Instance_SetHSpeed(CInstance* self, float value)
{
    if (value == self->hspeed) return;
    self->hspeed = value;
    Instance_RecomputeSpeedDirection(self);
}

void Instance_SetVSpeed(CInstance* self, float value)
{
    if (value == self->vspeed) return;
    self->vspeed = value;
    Instance_RecomputeSpeedDirection(self);
}

void Instance_SetSpeed(CInstance* self, float value)
{
    if (value == self->speed) return;
    self->speed = value;
    Instance_RecomputeHVSpeed(self);
}

// Wrapped into [0, 360) by one fmod: a huge or infinite angle must not loop adding 360.
static float WrapDegrees(float degrees)
{
    // An infinite angle becomes 0, while NaN is passed on.
    if (!std::isfinite(degrees)) return std::isnan(degrees) ? degrees : 0.0f;
    float d = std::fmod(degrees, 360.0f);
    // -90 becomes 270 and 725 becomes 5. A tiny negative angle plus 360 rounds to exactly 360 in
    // float, which the next line turns into 0 to keep the range half open.
    if (d < 0) d += 360.0f;
    return d >= 360.0f ? 0.0f : d;
}

void Instance_SetDirection(CInstance* self, float degrees)
{
    self->direction = WrapDegrees(degrees);
    // At speed 0 the direction is kept although both components come out as 0. It lasts until the
    // next recompute from the components, which reads no motion as direction 0.
    Instance_RecomputeHVSpeed(self);
}

void Instance_RecomputeSpeedDirection(CInstance* self)
{
    float h = self->hspeed, v = self->vspeed;
    float direction;
    // Straight up, straight down and standing still are answered exactly, without atan2. y grows
    // downwards, so a negative vspeed is 90 and a positive one 270.
    if (h == 0.0f) {
        direction = v > 0 ? 270.0f : v < 0 ? 90.0f : 0.0f;
    } else {
        // atan2 measures clockwise on screen because y points down, so the angle is mirrored. With
        // h 3 and v -4 it gives about -53.13, stored as 53.13; with v 4 it gives 53.13, stored as
        // 306.87.
        float d = std::atan2(v, h) * 180.0f / PI_F;
        direction = d > 0 ? 360.0f - d : -d;
    }
    direction = SnapToInteger(direction);
    // Snapping can lift 359.99995 to 360, so the wrap has to come after it.
    self->direction = WrapDegrees(direction);
    // The squares of a speed above about 1.8e19 overflow a float: such a speed would read as
    // infinite, and the next direction change would send hspeed and vspeed to infinity. Those
    // are measured in double instead.
    float speed = std::sqrt(h * h + v * v);
    // The double path is taken only when both components are finite; a truly infinite component
    // keeps an infinite speed.
    if (std::isinf(speed) && std::isfinite(h) && std::isfinite(v))
        speed = float(std::sqrt(double(h) * double(h) + double(v) * double(v)));
    self->speed = SnapToInteger(speed);
    self->bboxDirty = true;
}

void Instance_RecomputeHVSpeed(CInstance* self)
{
    // PI_F is rounded, so cos at 90 degrees is not quite 0. Speed 4 at direction 90 would leave an
    // hspeed of about -0.0000002; snapping makes it 0 and vspeed -4, so the h == 0 case above
    // still recognises vertical motion.
    float r = self->direction * PI_F / 180.0f;
    self->hspeed = SnapToInteger(self->speed * std::cos(r));
    self->vspeed = SnapToInteger(-self->speed * std::sin(r));
    self->bboxDirty = true;
}

// Adds a vector to the motion: hspeed 3 plus length 4 at direction 90 gives vspeed -4 and speed 5.
// A negative length pushes the opposite way.
void Instance_AddMotion(CInstance* self, float direction, float length)
{
    float r = direction * PI_F / 180.0f;
    self->hspeed = self->hspeed + std::cos(r) * length;
    self->vspeed = self->vspeed - std::sin(r) * length;
    Instance_RecomputeSpeedDirection(self);
}

void Instance_ApplyFriction(CInstance* self)
{
    if (self->friction != 0) {
        float speed = self->speed;
        // Friction pulls towards zero from either side: with friction 0.5, speed 2 becomes 1.5 and
        // -2 becomes -1.5. Negative friction speeds the instance up.
        float s = speed > 0 ? speed - self->friction : speed + self->friction;
        // A step that would cross zero stops the instance instead of reversing it: speed 0.3 less
        // 0.5 gives -0.2, stored as 0. An instance at rest matches neither branch, so friction
        // does not set it moving.
        if ((speed > 0 && s < 0) || (speed < 0 && s > 0)) {
            self->speed = 0;
            Instance_RecomputeHVSpeed(self);
        } else if (speed != 0 && s != speed) {
            self->speed = s;
            Instance_RecomputeHVSpeed(self);
        }
    }
    // Gravity is added after friction, so friction acts on the speed from before this step's pull,
    // and an instance just stopped can start to fall at once.
    if (self->gravity != 0) Instance_AddMotion(self, self->gravityDirection, self->gravity);
}

// ---- Image and mask ---------------------------------------------------------------------------

// Stores a value that moves the bounding box, marking the box only when it changed.
template <typename T> static void SetBoxField(CInstance* self, T& field, T value)
{
    if (value == field) return;
    field = value;
    self->bboxDirty = true;
}

void Instance_SetImageXScale(CInstance* self, float value) { SetBoxField(self, self->imageXScale, value); }
void Instance_SetImageYScale(CInstance* self, float value) { SetBoxField(self, self->imageYScale, value); }
void Instance_SetImageAngle(CInstance* self, float value) { SetBoxField(self, self->imageAngle, value); }
void Instance_SetMask(CInstance* self, int32_t mask) { SetBoxField(self, self->maskIndex, mask); }

void Instance_SetSprite(CInstance* self, int32_t sprite)
{
    CSprite* record = Sprite_Get(sprite);
    // Skeleton state is made on demand by Instance_GetSkeleton; a new sprite drops the old pose.
    if (record && sprite != self->spriteIndex) {
        delete self->skeleton;
        self->skeleton = nullptr;
    }
    self->spriteIndex = sprite;
    self->bboxDirty = true;
    // Without a sprite the count is 0, so an index of 0 or more is reset. With 4 frames an index
    // of 3.7 stays, 4.0 goes back to 0, and a negative index is kept.
    int32_t frames = record ? record->frameCount : 0;
    // A NaN or huge index counts as past the end.
    if (!(std::trunc(self->imageIndex) < float(frames))) self->imageIndex = 0;
}

int32_t Instance_GetAlarm(const CInstance* self, int index)
{
    return index >= 0 && index < INSTANCE_ALARMS ? self->alarm[index] : -1;
}

void Instance_SetAlarm(CInstance* self, int index, int32_t value)
{
    if (index >= 0 && index < INSTANCE_ALARMS) self->alarm[index] = value;
}

// The instance's skeleton state, dropped first when the sprite it was made from has been
// deleted or replaced since (sprite_delete, sprite_replace).
static CSkeletonInstance* LiveSkeleton(CInstance* self)
{
    // The pose was built from the sprite's skeleton data, so the test has to come before any other
    // use of the pose.
    if (self->skeleton && !self->skeleton->SpriteAlive()) {
        delete self->skeleton;
        self->skeleton = nullptr;
    }
    return self->skeleton;
}

// Creates the state on the first request while the sprite is a skeleton one. For other sprites it
// creates nothing and answers the pose still held, or null. The instance owns the result; callers
// must not delete it or keep it across a sprite change.
CSkeletonInstance* Instance_GetSkeleton(CInstance* self)
{
    if (!self) return nullptr;
    CSprite* sprite = Sprite_Get(self->spriteIndex);
    if (!sprite || sprite->kind != SPRITE_SKELETON || !sprite->skeleton) return LiveSkeleton(self);
    if (!LiveSkeleton(self)) self->skeleton = new CSkeletonInstance(sprite->skeleton);
    return self->skeleton;
}

// NaN fails both comparisons and passes through unchanged.
static float Clamp01(float value) { return value < 0 ? 0.0f : value > 1 ? 1.0f : value; }
void Instance_SetPathPosition(CInstance* self, float value) { self->pathPosition = Clamp01(value); }
void Instance_SetPathPositionPrevious(CInstance* self, float value) { self->pathPositionPrevious = Clamp01(value); }
void Instance_SetPathSpeed(CInstance* self, float value) { self->pathSpeed = value; }

// The old body goes first so that the instance does not end up with two. If the object uses no
// physics, or the room has no physics world, the instance is left without a body.
void Instance_RebindPhysics(CInstance* self, CRoom* room)
{
    Physics_DeleteObject(self);
    Instance_CreatePhysicsBody(self, room);
}

void Instance_CreatePhysicsBody(CInstance* self, CRoom* room)
{
    CObject* object = self->object;
    // Each of these is needed for a body, and lacking one is a normal case that ends without a
    // message.
    if (!object || !object->usesPhysics || !room || !room->physicsWorld || !Sprite_Exists(self->spriteIndex)) return;
    CPhysicsWorld* world = room->physicsWorld;
    const float k = world->scale;
    CPhysicsFixture fixture;
    float offsetX = 0, offsetY = 0;
    char line[512];
    if (object->shape == 0) {
        // A circle is stored as centre x, centre y and radius in points[0] to points[2]. The
        // radius lies in the second coordinate pair, hence at least two points.
        if (object->pointCount < 2) {
            snprintf(line, sizeof line, "Corrupt shape data for %s\n", object->name ? object->name : "");
            Error_Show(line, false);
            return;
        }
        float scale = self->imageXScale;
        // A circle cannot be stretched into an ellipse, so unequal scales are reported and the
        // body is made at scale 1.
        if (std::fabs(self->imageXScale - self->imageYScale) >= 0.0001f) {
            snprintf(line, sizeof line, "Image scale for physics object using circle collision should not vary across axes: %s\n",
                     object->name ? object->name : "");
            Error_Show(line, false);
            scale = 1;
        }
        // The offsets stay in image units while the radius is also multiplied by the world scale.
        // Centre 16,16 and radius 8 at image scale 2 and world scale 0.1 give offsets of -32 and a
        // radius of 1.6.
        offsetX = -object->points[0] * scale;
        offsetY = -object->points[1] * scale;
        fixture.shape = FixtureShape::Circle;
        fixture.radius = object->points[2] * k * scale;
    } else {
        fixture.shape = FixtureShape::Polygon;
        // Mirroring on one axis reverses the polygon's winding, so the points are taken backwards
        // to restore it: 2, 1, 0 for a triangle. Mirroring on both axes is a half turn and keeps
        // the order.
        bool reverse = self->imageXScale * self->imageYScale < 0;
        for (int32_t i = 0; i < object->pointCount; ++i) {
            int32_t p = reverse ? object->pointCount - 1 - i : i;
            fixture.points.push_back({object->points[2 * p] * k * self->imageXScale, object->points[2 * p + 1] * k * self->imageYScale});
        }
    }
    fixture.density = object->density;
    fixture.restitution = object->restitution;
    fixture.group = int16_t(object->group);
    fixture.linearDamping = object->linearDamping;
    fixture.angularDamping = object->angularDamping;
    fixture.friction = object->friction;
    fixture.awake = object->awake;
    fixture.kinematic = object->kinematic;
    fixture.sensor = object->sensor;
    world->BindFixture(&fixture, self, offsetX, offsetY);
}

// ---- Copy -------------------------------------------------------------------------------------

void Instance_CopyState(CInstance* d, const CInstance* s, bool link)
{
    // d leaves its old object's lists before its object pointer is replaced. d and s must be two
    // different instances, since d's own state is torn down while s is still being read. Room
    // links, deferred slots, creation serial and physics body are not copied.
    Instance_UnlinkFromObjects(d);
    d->carried = false;
    d->id = s->id;
    d->spriteIndex = s->spriteIndex;
    d->imageIndex = s->imageIndex;
    d->imageSpeed = s->imageSpeed;
    d->imageXScale = s->imageXScale;
    d->imageYScale = s->imageYScale;
    d->imageAngle = s->imageAngle;
    d->imageAlpha = s->imageAlpha;
    d->imageBlend = s->imageBlend;
    d->maskIndex = s->maskIndex;
    d->depth = s->depth;
    d->precise = s->precise;
    d->x = s->x;
    d->y = s->y;
    d->xstart = s->xstart;
    d->ystart = s->ystart;
    d->xprevious = s->xprevious;
    d->yprevious = s->yprevious;
    d->direction = s->direction;
    d->speed = s->speed;
    d->friction = s->friction;
    d->gravityDirection = s->gravityDirection;
    d->gravity = s->gravity;
    d->hspeed = s->hspeed;
    d->vspeed = s->vspeed;
    d->bboxDirty = s->bboxDirty;
    d->bboxLeft = s->bboxLeft;
    d->bboxTop = s->bboxTop;
    d->bboxRight = s->bboxRight;
    d->bboxBottom = s->bboxBottom;
    d->visible = s->visible;
    d->solid = s->solid;
    d->persistent = s->persistent;
    d->objectIndex = s->objectIndex;
    d->object = s->object;
    // Needs the object pointer copied just above. Without link, d refers to the object but is
    // absent from its lists.
    if (link && d->object) d->object->AddInstance(d);
    for (int i = 0; i < INSTANCE_ALARMS; ++i) d->alarm[i] = s->alarm[i];

    // When s has no variable list, one held by d is emptied, so that d's old variables do not
    // survive the copy.
    if (s->vars) d->Vars()->CopyFrom(*s->vars);
    else if (d->vars) d->vars->CopyFrom(CVariableList());
    // The destination may have been made with fewer slots (a game loaded in between).
    for (int32_t i = 0; i < s->slotCount && i < d->slotCount; ++i) {
        // The old value is released before being overwritten. Slots beyond the shorter of the two
        // counts are left as they are.
        ZLObject_ReleaseSlot(d->slots[i]);
        Value_CopyInto(d->slots[i], s->slots[i]);
    }

    d->destroyed = s->destroyed;
    d->deactivated = s->deactivated;
    Instance_NoteWalkChange();
    d->pathIndex = s->pathIndex;
    d->pathPosition = s->pathPosition;
    d->pathPositionPrevious = s->pathPositionPrevious;
    d->pathSpeed = s->pathSpeed;
    d->pathScale = s->pathScale;
    d->pathOrientation = s->pathOrientation;
    d->pathEndAction = s->pathEndAction;
    d->pathXStart = s->pathXStart;
    d->pathYStart = s->pathYStart;
    d->timelineIndex = s->timelineIndex;
    d->timelinePrevious = s->timelinePrevious;
    d->timelinePosition = s->timelinePosition;
    d->timelineSpeed = s->timelineSpeed;
    d->timelineRunning = s->timelineRunning;
    d->timelineLoop = s->timelineLoop;
    d->creationCode = s->creationCode;
    d->outside = s->outside;
    // Each instance deletes its own skeleton, so d gets a new one and copies the pose; sharing the
    // pointer would free it twice. A pose whose sprite is gone is not copied.
    delete d->skeleton;
    d->skeleton = nullptr;
    if (s->skeleton && s->skeleton->SpriteAlive()) {
        d->skeleton = new CSkeletonInstance(s->skeleton->sprite);
        d->skeleton->CopyFrom(*s->skeleton);
    }
}

// ---- Instance-id table ------------------------------------------------------------------------

namespace {

// One entry of the id table, owned by the table and linked in the order of adding within its
// bucket. Removing an entry does not delete the instance unless a dispose mode asks for it.
struct HashNode {
    HashNode* previous;
    HashNode* next;
    int32_t id;
    CInstance* instance;
};
struct HashBucket {
    HashNode* first = nullptr;
    HashNode* last = nullptr;
};

constexpr int32_t HASH_BUCKETS = 512;
// Works because the bucket count is a power of two. Ids 100001 and 100513 both fall in bucket 161,
// and negative ids also give a valid bucket.
constexpr int32_t HASH_MASK = HASH_BUCKETS - 1;

HashBucket s_buckets[HASH_BUCKETS];
int32_t s_hashCount = 0;
int32_t s_extraNodes = 0;   // nodes whose id an earlier node already holds

// The direct index: open addressing from id to the first node of that id in bucket order.
// Ids are spread with a multiplicative hash; removal uses backward-shift deletion.
struct IdSlot {
    int32_t id;
    HashNode* node;   // null: empty
};
IdSlot* s_index = nullptr;
// The index size less one. The size has to stay a power of two, since this mask wraps every probe.
uint32_t s_indexMask = 0;
uint32_t s_indexUsed = 0;

// The home slot depends on the mask, so entries must be placed anew whenever the index grows. With
// 1024 slots, ids 1, 2 and 3 go to 433, 866 and 275.
uint32_t IdHome(int32_t id) { return (uint32_t(id) * 2654435761u) & s_indexMask; }

// Probes from the home slot to the first empty one. The loop ends because Index_Put keeps at least
// a quarter of the slots empty. The returned pointer is valid only until the index changes.
IdSlot* Index_Find(int32_t id)
{
    if (!s_index) return nullptr;
    for (uint32_t at = IdHome(id);; at = (at + 1) & s_indexMask) {
        IdSlot& slot = s_index[at];
        if (!slot.node) return nullptr;
        if (slot.id == id) return &slot;
    }
}

void Index_Put(int32_t id, HashNode* node);

// Starts at 1024 slots and doubles from there. The new array is in place before the old entries
// are put back, and being at most half as full it cannot trigger another growth meanwhile.
void Index_Grow()
{
    IdSlot* old = s_index;
    uint32_t oldSize = s_index ? s_indexMask + 1 : 0;
    uint32_t size = oldSize ? oldSize * 2 : 1024;
    s_index = static_cast<IdSlot*>(calloc(size, sizeof(IdSlot)));
    if (!s_index) abort();
    s_indexMask = size - 1;
    s_indexUsed = 0;
    for (uint32_t i = 0; i < oldSize; ++i)
        if (old[i].node) Index_Put(old[i].id, old[i].node);
    free(old);
}

void Index_Put(int32_t id, HashNode* node)
{
    // Grows before the index would be more than three quarters full: with 1024 slots the 769th
    // entry doubles it to 2048.
    if (!s_index || (s_indexUsed + 1) * 4 > (s_indexMask + 1) * 3) Index_Grow();
    for (uint32_t at = IdHome(id);; at = (at + 1) & s_indexMask) {
        IdSlot& slot = s_index[at];
        if (!slot.node) {
            slot = {id, node};
            ++s_indexUsed;
            return;
        }
        if (slot.id == id) { slot.node = node; return; }
    }
}

// Emptying a slot alone would cut the probe chain, and entries behind it would no longer be found.
// Later entries of the run are therefore moved back until an empty slot ends it.
void Index_Erase(IdSlot* slot)
{
    uint32_t hole = uint32_t(slot - s_index);
    s_index[hole].node = nullptr;
    --s_indexUsed;
    for (uint32_t at = (hole + 1) & s_indexMask; s_index[at].node; at = (at + 1) & s_indexMask) {
        // With the hole at 3 and an entry at 5, a home of 2 gives 3 >= 2 and the entry moves. A
        // home of 4 gives 1 >= 2, so it stays, since a probe from 4 would never look at 3. The
        // mask keeps this right across the end of the array.
        uint32_t home = IdHome(s_index[at].id);
        // Move the entry back when the hole lies between its home and where it sits.
        if (((at - home) & s_indexMask) >= ((at - hole) & s_indexMask)) {
            s_index[hole] = s_index[at];
            s_index[at].node = nullptr;
            hole = at;
        }
    }
}

HashNode* FirstNodeOf(int32_t id)
{
    for (HashNode* node = s_buckets[id & HASH_MASK].first; node; node = node->next)
        if (node->id == id) return node;
    return nullptr;
}

// Takes a node out of its bucket and the index, and frees it.
void Hash_Unlink(HashNode* node)
{
    HashBucket& bucket = s_buckets[node->id & HASH_MASK];
    if (node->previous) node->previous->next = node->next; else bucket.first = node->next;
    if (node->next) node->next->previous = node->previous; else bucket.last = node->previous;
    --s_hashCount;
    // The node has already left its bucket, so the search below for another holder of the id
    // cannot find it again.
    IdSlot* slot = Index_Find(node->id);
    if (slot && slot->node == node) {
        // Another node may hold the same id (ids given twice); it takes over the index. The
        // bucket is searched only while such extra nodes exist.
        HashNode* again = s_extraNodes > 0 ? FirstNodeOf(node->id) : nullptr;
        if (again) {
            slot->node = again;
            --s_extraNodes;
        } else {
            Index_Erase(slot);
        }
    } else if (slot) {
        // The index points to an earlier node of the same id, so only the count of extras changes.
        --s_extraNodes;
    }
    delete node;
}

// DISPOSE_FREE gives back the memory without running the destructor, so none of the unlinking in
// Instance_ReleaseWorldLinks happens. A mode not listed leaves the instance alive with the caller.
void Dispose(CInstance* instance, int mode)
{
    switch (mode) {
    case DISPOSE_DELETE: delete instance; break;
    case DISPOSE_FREE: ::operator delete(static_cast<void*>(instance)); break;
    case DISPOSE_DESTRUCT_FREE:
        instance->~CInstance();
        ::operator delete(static_cast<void*>(instance));
        break;
    default: break;
    }
}

} // namespace

// An id may be added twice, and the earlier one is found first. After adding A and then B under id
// 7, a find gives A; removing id 7 drops A's node and the next find gives B.
void InstanceHash_Add(int32_t id, CInstance* instance)
{
    HashBucket& bucket = s_buckets[id & HASH_MASK];
    auto* node = new HashNode{bucket.last, nullptr, id, instance};
    if (bucket.last) bucket.last->next = node; else bucket.first = node;
    bucket.last = node;
    ++s_hashCount;
    if (Index_Find(id)) ++s_extraNodes; else Index_Put(id, node);
}

bool InstanceHash_Remove(int32_t id)
{
    IdSlot* slot = Index_Find(id);
    if (!slot) return false;
    Hash_Unlink(slot->node);
    return true;
}

// Looks under the instance's present id, so the id must not have changed since it was added.
bool InstanceHash_RemoveInstance(const CInstance* instance)
{
    IdSlot* slot = Index_Find(instance->id);
    if (!slot) return false;
    HashNode* node = slot->node;
    // With an id given twice the index holds the first; this instance may be a later one.
    if (node->instance != instance) {
        node = nullptr;
        if (s_extraNodes > 0)
            for (HashNode* n = s_buckets[instance->id & HASH_MASK].first; n && !node; n = n->next)
                if (n->id == instance->id && n->instance == instance) node = n;
        if (!node) return false;
    }
    Hash_Unlink(node);
    return true;
}

bool InstanceHash_RemoveDispose(int32_t id, int mode)
{
    IdSlot* slot = Index_Find(id);
    if (!slot) return false;
    // Read before the unlink, which frees the node. Disposal comes last, when the table no longer
    // knows the instance.
    CInstance* instance = slot->node->instance;
    Hash_Unlink(slot->node);
    Dispose(instance, mode);
    return true;
}

CInstance* InstanceHash_Find(int32_t id)
{
    IdSlot* slot = Index_Find(id);
    return slot ? slot->node->instance : nullptr;
}

int32_t InstanceHash_Count() { return s_hashCount; }

void InstanceHash_Init()
{
    if (!s_index) Index_Grow();
}

void InstanceHash_Clear(int mode)
{
    for (HashBucket& bucket : s_buckets) {
        for (HashNode* node = bucket.first; node;) {
            HashNode* next = node->next;
            // Taken out of the table first: a destructor may look the id up.
            CInstance* instance = node->instance;
            delete node;
            node = next;
            bucket.first = node;
            if (node) node->previous = nullptr;
            Dispose(instance, mode);
        }
        bucket.first = bucket.last = nullptr;
    }
    s_hashCount = 0;
    s_extraNodes = 0;
    // The table can be used again without InstanceHash_Init, because Index_Put makes a new index
    // when there is none.
    free(s_index);
    s_index = nullptr;
    s_indexMask = s_indexUsed = 0;
}

void InstanceHash_DeleteAll() { InstanceHash_Clear(DISPOSE_DELETE); }

// Answers the cursor's own entry, or the first one in the following buckets when it has no node.
// Past the last bucket the cursor is set to -1, and it then keeps answering null.
CInstance* InstanceHash_Seek(InstanceHashCursor& cursor)
{
    if (cursor.bucket < 0) return nullptr;
    auto* node = static_cast<HashNode*>(cursor.node);
    while (!node) {
        if (cursor.bucket >= HASH_BUCKETS) {
            cursor.bucket = -1;
            cursor.node = nullptr;
            return nullptr;
        }
        node = s_buckets[cursor.bucket].first;
        if (!node) ++cursor.bucket;
    }
    cursor.node = node;
    return node->instance;
}

CInstance* InstanceHash_Next(InstanceHashCursor& cursor)
{
    auto* node = static_cast<HashNode*>(cursor.node);
    if (!node) return InstanceHash_Seek(cursor);
    // Reads the link of the current node, so that entry must still be in the table. Code that
    // removes entries while walking has to step on first.
    cursor.node = node->next;
    if (!cursor.node) ++cursor.bucket;
    return InstanceHash_Seek(cursor);
}

// ---- Room instance lists ----------------------------------------------------------------------

// The list is sorted by depth at insertion (NaN depths, which compare with nothing, are
// appended and then sit where they are). Inserting walks from the first instance to the first
// whose depth is greater: that instance is the first one of the smallest greater depth, which
// the list's heads map finds without a walk.
static void Heads_Forget(RoomInstanceList& list, CInstance* instance)
{
    // The depth at insertion is the key the head was stored under; the instance's depth may have
    // changed since.
    float depth = instance->depthAtInsertion;
    if (std::isnan(depth)) return;
    auto it = list.depthHeads.find(depth);
    if (it == list.depthHeads.end() || it->second != instance) return;
    // The next instance of the same depth becomes the head. Appended NaN instances can lie between
    // and are skipped; another depth ends the search, and the entry is dropped.
    for (CInstance* next = instance->next; next; next = next->next) {
        if (std::isnan(next->depthAtInsertion)) continue;
        if (next->depthAtInsertion == depth) { it->second = next; return; }
        break;
    }
    list.depthHeads.erase(it);
}

// Inserts before the given instance, or at the end when it is null. The depth heads are left to
// the caller.
static void Link_Before(RoomInstanceList& list, CInstance* instance, CInstance* before)
{
    Instance_NoteWalkChange();
    instance->next = before;
    instance->previous = before ? before->previous : list.last;
    if (instance->previous) instance->previous->next = instance; else list.first = instance;
    if (before) before->previous = instance; else list.last = instance;
    ++list.count;
}

void InstanceList_InsertByDepth(RoomInstanceList& list, CInstance* instance)
{
    float depth = instance->depth;
    instance->depthAtInsertion = depth;
    if (std::isnan(depth)) {
        Link_Before(list, instance, nullptr);
        return;
    }
    // upper_bound finds a strictly greater depth, so equals keep their order of arrival. Inserting
    // 0 into 0, 0, 100 puts it before the 100 and after both zeros.
    auto greater = list.depthHeads.upper_bound(depth);
    Link_Before(list, instance, greater == list.depthHeads.end() ? nullptr : greater->second);
    list.depthHeads.emplace(depth, instance);   // keeps an existing head
}

// The instance must be in this list, since the count drops in any case.
void InstanceList_Remove(RoomInstanceList& list, CInstance* instance)
{
    Instance_NoteWalkChange();
    // Has to run while the links are intact, because it looks for a new head through
    // instance->next.
    Heads_Forget(list, instance);
    if (instance->previous) instance->previous->next = instance->next; else if (list.first == instance) list.first = instance->next;
    if (instance->next) instance->next->previous = instance->previous; else if (list.last == instance) list.last = instance->previous;
    instance->next = instance->previous = nullptr;
    --list.count;
}

void InstanceList_Append(RoomInstanceList& list, CInstance* instance)
{
    instance->depthAtInsertion = instance->depth;
    Link_Before(list, instance, nullptr);
}

// The list walked while no room is current (tools and tests of variable access).
static RoomInstanceList s_looseList;

void InstanceList_Append(CInstance* instance)
{
    Instance_NoteWalkChange();
    instance->next = nullptr;
    instance->previous = s_looseList.last;
    if (s_looseList.last) s_looseList.last->next = instance; else s_looseList.first = instance;
    s_looseList.last = instance;
    ++s_looseList.count;
}
void InstanceList_Remove(CInstance* instance)
{
    Instance_NoteWalkChange();
    if (instance->previous) instance->previous->next = instance->next; else if (s_looseList.first == instance) s_looseList.first = instance->next;
    if (instance->next) instance->next->previous = instance->previous; else if (s_looseList.last == instance) s_looseList.last = instance->previous;
    instance->next = instance->previous = nullptr;
    --s_looseList.count;
}
// Forgets the list without deleting the instances or resetting their links.
void InstanceList_Clear()
{
    Instance_NoteWalkChange();
    s_looseList = RoomInstanceList();
}

CInstance* Instance_RoomFirst()
{
    return CurrentRoom ? CurrentRoom->activeInstances.first : s_looseList.first;
}

void Instance_ForEachOfObject(int32_t objectIndex, InstanceVisitFn visit, void* context)
{
    CObject* object = Object_Get(objectIndex);
    if (object) {
        for (ObjectInstanceNode* node = object->instancesWithDescendants.first; node;) {
            // Read before the visit, which may take the visited instance out of the list. The node
            // after it must survive the visit.
            ObjectInstanceNode* next = node->next;
            if (!visit(node->element, context)) return;
            node = next;
        }
        return;
    }
    // Instances made without an object record (variable-access tools) are found by index.
    if (CurrentRoom) return;
    // Here the link is read after the visit, so the visit must leave the instance in the list.
    for (CInstance* instance = s_looseList.first; instance; instance = instance->next)
        if (instance->objectIndex == objectIndex && !instance->object && !visit(instance, context)) return;
}

// ---- Deferred work ----------------------------------------------------------------------------

std::vector<CInstance*> g_ObjectEntryList;
std::vector<CInstance*> g_DepthList;
std::vector<CInstance*> g_ActivationList;

// Recognises a list by its address, so only the three global lists may be passed; a copy would be
// taken for the activation list.
static int DeferredWhich(const std::vector<CInstance*>& list)
{
    return &list == &g_ObjectEntryList ? 0 : &list == &g_DepthList ? 1 : 2;
}

void DeferredList_Add(std::vector<CInstance*>& list, CInstance* instance)
{
    // The instance remembers its position in each list, which finds duplicates without a search.
    // The position is trusted only if the list really holds the instance there, so a stale number
    // does no harm.
    int32_t& slot = instance->deferredSlot[DeferredWhich(list)];
    if (slot >= 0 && size_t(slot) < list.size() && list[size_t(slot)] == instance) return;
    slot = int32_t(list.size());
    list.push_back(instance);
}

void DeferredList_Remove(std::vector<CInstance*>& list, CInstance* instance)
{
    int which = DeferredWhich(list);
    int32_t slot = instance->deferredSlot[which];
    instance->deferredSlot[which] = -1;
    if (slot < 0 || size_t(slot) >= list.size() || list[size_t(slot)] != instance) return;
    list.erase(list.begin() + slot);
    // Those behind the gap have moved down by one, and their remembered positions must follow.
    for (size_t i = size_t(slot); i < list.size(); ++i) list[i]->deferredSlot[which] = int32_t(i);
}

// Removes all destroyed instances of one room in a single pass, instead of shifting the lists for
// each. Entries are first set to null so that the remaining positions stay valid until the lists
// are closed up.
void DeferredLists_RemoveDestroyed(const RoomInstanceList& room)
{
    std::vector<CInstance*>* lists[] = {&g_ObjectEntryList, &g_DepthList, &g_ActivationList};
    bool any = false;
    for (std::vector<CInstance*>* list : lists) any |= !list->empty();
    if (!any) return;
    for (CInstance* instance = room.first; instance; instance = instance->next) {
        if (!instance->destroyed) continue;
        for (int which = 0; which < 3; ++which) {
            std::vector<CInstance*>& list = *lists[which];
            int32_t& slot = instance->deferredSlot[which];
            if (slot >= 0 && size_t(slot) < list.size() && list[size_t(slot)] == instance) list[size_t(slot)] = nullptr;
            slot = -1;
        }
    }
    // Closed up once each, keeping the order of those that stay.
    for (int which = 0; which < 3; ++which) {
        std::vector<CInstance*>& list = *lists[which];
        size_t kept = 0;
        for (CInstance* instance : list) {
            if (!instance) continue;
            instance->deferredSlot[which] = int32_t(kept);
            list[kept++] = instance;
        }
        list.resize(kept);
    }
}

void DeferredList_Clear(std::vector<CInstance*>& list)
{
    int which = DeferredWhich(list);
    for (CInstance* instance : list) instance->deferredSlot[which] = -1;
    list.clear();
}

// Leaves the activation list as it is.
void DeferredLists_Clear()
{
    DeferredList_Clear(g_ObjectEntryList);
    DeferredList_Clear(g_DepthList);
}

void DeferredLists_Init()
{
    for (std::vector<CInstance*>* list : {&g_ObjectEntryList, &g_DepthList, &g_ActivationList}) {
        list->clear();
        list->reserve(32);
    }
}

// Placed again only while not deactivated; one activated during this phase still sits in the
// deactivated list, which the activation step below takes it from (at its depth).
static bool InActiveList(const CInstance* instance) { return !instance->deactivated && !instance->inDeactivatedList; }

void UpdateActiveLists()
{
    ProfilerScope section(PROFILE_ENGINE, PROF_UPDATE_ACTIVE_LISTS);
    CRoom* room = CurrentRoom;
    if (!g_ObjectEntryList.empty()) {
        for (CInstance* instance : g_ObjectEntryList) {
            // Set only by a change of object. The old object's lists are left here, which empties
            // objectNodes, so the next test lets the instance join the new object.
            if (instance->leavingObject) {
                Instance_UnlinkFromObjects(instance);
                instance->leavingObject = nullptr;
            }
            if (instance->object && !instance->objectNodes) instance->object->AddInstance(instance);
            if (room && InActiveList(instance)) {
                // Taken out and inserted again so that the list follows the present depth. Among
                // equals it now comes last.
                InstanceList_Remove(room->activeInstances, instance);
                InstanceList_InsertByDepth(room->activeInstances, instance);
            }
        }
        DeferredList_Clear(g_ObjectEntryList);
    }
    if (!g_DepthList.empty()) {
        if (room) {
            std::vector<CInstance*> moving;
            // Deactivated instances are skipped because they are not in the active list, and
            // removing them from it would upset its count.
            for (CInstance* instance : g_DepthList)
                if (InActiveList(instance)) moving.push_back(instance);
            for (CInstance* instance : moving) InstanceList_Remove(room->activeInstances, instance);
            for (CInstance* instance : moving) InstanceList_InsertByDepth(room->activeInstances, instance);
        }
        DeferredList_Clear(g_DepthList);
    }
    if (!g_ActivationList.empty()) {
        // Comes last, so instances activated now are placed after the changes of object and depth.
        // Without a current room the requests are dropped.
        if (room) room->ApplyActivation();
        DeferredList_Clear(g_ActivationList);
    }
}
