// Moving instances under collision constraints: the collision searches behind collision_*,
// the free-place tests, contact, outside and bounce moves, the linear and potential-field
// planners, the room-relative moves (random, snap test, wrap, distances) and path following.
//
// Angles are degrees, counter-clockwise on screen (y grows downwards): a unit step in direction
// d is (cos d, -sin d). Targets are -3 (all), an instance id (above 99999) or an object index;
// other values name nothing.
#pragma once
#include <cstdint>

struct CInstance;
class CPath;

// The potential-field settings: engine-wide, changed only by mp_potential_settings.
struct PotentialSettings {
    float maxRotation = 30;   // degrees a single step may turn
    float rotationStep = 10;  // degrees between the directions tried
    float ahead = 3;          // steps looked ahead
    bool onSpot = true;       // turn on the spot when every direction is blocked
};
extern PotentialSettings g_PotentialSettings;
// Each of the three numbers is stored as at least 1.
void Motion_SetPotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot);

// The first live instance of the target meeting the shape; with notme self is skipped (and an
// id equal to self's finds none).
CInstance* Collision_FindPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notme);
CInstance* Collision_FindRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                   bool precise, bool notme);
CInstance* Collision_FindEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notme);
CInstance* Collision_FindLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                              bool precise, bool notme);

// Self stands at (x, y) for the test and is put back. Deactivated instances still block.
bool Motion_PlaceFree(CInstance* self, float x, float y);
bool Motion_PlaceEmpty(CInstance* self, float x, float y);
bool Motion_PlaceMeeting(CInstance* self, int32_t target, float x, float y);
// For all (-3): place empty when `all`, else place free; otherwise not meeting the target.
bool Motion_IsFreeFor(CInstance* self, float x, float y, int32_t target, bool all);

// A maximum distance of 0 or less means 1000 one-pixel steps.
void Motion_MoveContact(CInstance* self, float direction, float maxDistance, bool all);
bool Motion_MoveOutside(CInstance* self, float direction, float maxDistance, bool all);
void Motion_MoveBounce(CInstance* self, bool precise, bool all);
float Motion_PointDirection(float x1, float y1, float x2, float y2);

bool Motion_LinearStep(CInstance* self, float x, float y, float step, int32_t target, bool all);
bool Motion_PotentialStep(CInstance* self, float x, float y, float step, int32_t target, bool all);
// The planners run the steps from self's position and write the positions into the path
// (made straight and open); self ends where it started.
bool Motion_LinearPath(CInstance* self, CPath* path, float x, float y, float step, int32_t target, bool all);
bool Motion_PotentialPath(CInstance* self, CPath* path, float x, float y, float step, float factor, int32_t target,
                          bool all);

// move_random tries 100 places, the random-move action 99.
void Motion_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap, int attempts = 100);
bool Motion_PlaceSnapped(CInstance* self, double hsnap, double vsnap);
void Motion_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin);
double Motion_DistanceToPoint(CInstance* self, double x, double y);
double Motion_DistanceToObject(CInstance* self, CInstance* other, int32_t target);
// The gap between two bounding boxes; 1000000 when a is missing, is b, or is not live.
float Instance_BBoxDistance(CInstance* a, CInstance* b);

// Path following: path_start's work, and one step of the movement phase (true when the end,
// or the start going backwards, was passed with a non-zero path speed).
void Instance_StartPath(CInstance* self, int32_t pathIndex, float speed, float scale, float orientation,
                        bool relative, int32_t endAction);
bool Instance_AdvancePath(CInstance* self);
