// The demo's game-data container, written by mkgame from demo.json at build time.
#pragma once
#include <cstdint>

extern const uint8_t g_DemoGameData[];
extern const int32_t g_DemoGameDataSize;
