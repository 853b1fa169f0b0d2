// Replacing a sprite's or a background's images with those of a file at run time.
#pragma once
#include <cstdint>

bool Sprite_Replace(int32_t sprite, const char* file, int32_t images, bool removeBackground, bool smooth,
                    bool preload, int32_t xorigin, int32_t yorigin);
bool Background_Replace(int32_t background, const char* file, bool transparent, bool smooth, bool preload);
