// The game-wide run values that scripts read and write through the built-in global variables
// (score, lives, health, captions, the transition kind...), set to their defaults at start-up.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct RunGlobals {
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = true;
    bool scoreCaptionChanged = false;   // set by the show_score setter, kept in saved games
    int32_t lives = -1;
    bool showLives = false;
    double health = 100.0;
    bool showHealth = false;
    int32_t cursorSprite = -1;
    int32_t applicationSurface = int32_t(0xFEEEDEAD);   // no surface yet
    int32_t applicationSurfaceWidth = -1, applicationSurfaceHeight = -1;
    bool applicationSurfaceEnabled = true;
    int32_t requestedSurfaceWidth = -1, requestedSurfaceHeight = -1;
    bool surfaceResizePending = false;
    // Captions without a value have no text at all (distinct from an empty text).
    std::optional<std::string> captionScore, captionLives, captionHealth;
};
extern RunGlobals g_Run;

// The defaults of a new pass (run flag, pause, step counter and draw flag included).
void Run_InitGlobals();
