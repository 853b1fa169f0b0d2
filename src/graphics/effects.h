// One-off effects (explosions, rings, smoke, ...) drawn above or below the instances.
#pragma once
#include <cstdint>

void Effect_Create(bool above, int32_t kind, float x, float y, int32_t size, uint32_t colour);
