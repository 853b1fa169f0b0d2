// Sprite records for instance tests.
#pragma once
#include "assets/sprite.h"

// A sprite record (the table owns it); returns its index.
inline int32_t AddSprite(int w, int h, int ox, int oy, int frames = 1, bool precise = false)
{
    auto* sprite = new CSprite();
    sprite->width = w;
    sprite->height = h;
    sprite->xOrigin = ox;
    sprite->yOrigin = oy;
    sprite->frameCount = frames;
    sprite->bboxLeft = 0;
    sprite->bboxTop = 0;
    sprite->bboxRight = w - 1;
    sprite->bboxBottom = h - 1;
    sprite->precise = precise;
    return Sprite_Add(sprite);
}
