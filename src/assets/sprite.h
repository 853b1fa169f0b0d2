// Sprites as instances see them: size, origin, frames, collision box and mask tests.
#pragma once
#include <cstdint>

struct CSprite {
    int32_t width = 0, height = 0;
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t frameCount = 0;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    bool precise = false;     // per-pixel collision
    int32_t kind = 0;         // 2 = skeleton
};

// The inputs of every mask test besides the shape: which frame, where the instance's box lies,
// its rounded position, scales and angle.
struct SpriteMaskPlacement {
    float imageIndex;
    int32_t left, top, right, bottom;
    int32_t x, y;
    float xscale, yscale, angle;
};

int32_t Sprite_Count();
bool Sprite_Exists(int32_t index);
CSprite* Sprite_Get(int32_t index);
// Puts a sprite in the table at its next index (the table owns it).
int32_t Sprite_Add(CSprite* sprite);
void Sprite_Free();

bool Sprite_PointCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t px, int32_t py);
bool Sprite_RectangleCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool Sprite_EllipseCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool Sprite_LineCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool Sprite_SpriteCollision(CSprite* sprite, const SpriteMaskPlacement& at, CSprite* other, const SpriteMaskPlacement& otherAt);
