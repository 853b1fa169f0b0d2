#include "assets/sprite.h"
#include <cstddef>
#include <vector>

// not built yet: the sprite table, the SPRT reader and the collision masks replace this table
// of bare records, whose masks are solid (every pixel inside the box is set).
static std::vector<CSprite*> s_sprites;

int32_t Sprite_Count() { return int32_t(s_sprites.size()); }
bool Sprite_Exists(int32_t index) { return Sprite_Get(index) != nullptr; }
CSprite* Sprite_Get(int32_t index)
{
    return index >= 0 && size_t(index) < s_sprites.size() ? s_sprites[size_t(index)] : nullptr;
}
int32_t Sprite_Add(CSprite* sprite)
{
    s_sprites.push_back(sprite);
    return int32_t(s_sprites.size()) - 1;
}
void Sprite_Free()
{
    for (CSprite* sprite : s_sprites) delete sprite;
    s_sprites.clear();
}

bool Sprite_PointCollision(CSprite*, const SpriteMaskPlacement&, int32_t, int32_t) { return true; }
bool Sprite_RectangleCollision(CSprite*, const SpriteMaskPlacement&, int32_t, int32_t, int32_t, int32_t) { return true; }
bool Sprite_EllipseCollision(CSprite*, const SpriteMaskPlacement&, int32_t, int32_t, int32_t, int32_t) { return true; }
bool Sprite_LineCollision(CSprite*, const SpriteMaskPlacement&, int32_t, int32_t, int32_t, int32_t) { return true; }
bool Sprite_SpriteCollision(CSprite*, const SpriteMaskPlacement&, CSprite*, const SpriteMaskPlacement&) { return true; }
