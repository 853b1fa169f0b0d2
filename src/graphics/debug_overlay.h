// The debug overlay: the fps line and timing bars, the hidden top panel, the debug text over
// the bitmap debug font, and the frame statistics printed at shutdown.
#pragma once
#include <cstdint>

class D3DTexture;

// Flag bits of the overlay word.
constexpr uint32_t kOverlayPanel = 1, kOverlayFps = 2, kOverlayToggles = 8, kOverlayAudio = 16,
                   kOverlayAudioGroups = 32;
constexpr int kOverlayMaxBars = 1024, kOverlayMaxDepth = 64;

struct TimingBar {
    uint64_t start = 0, end = 0;
    uint32_t colour = 0;  // engine colour with alpha in the top byte
    const char* name = "";
};

struct DebugOverlayState {
    uint32_t flags = 0;
    TimingBar bars[kOverlayMaxBars];
    int barCount = 0;
    int open[kOverlayMaxDepth] = {};
    int depth = 0;
    int ignoredDepth = 0;  // pushes past the open stack's depth, popped before the real ones
    bool timingBegun = false;
    uint64_t frameStart = 0;
    float scale = 66666.664f;
    int textureChanges = 0, drawCalls = 0, drawCallBase = 0;
    int fps = 0, minFps = 2147483647, maxFps = -2147483647 - 1, avgFps = 30, framesMeasured = 0;
    int taps = 0;
    D3DTexture* fontTexture = nullptr;
    int lineHeight = 0;
    bool remotePaused = false;
};
extern DebugOverlayState g_DebugOverlay;

void DebugOverlay_Init();
// Start of a frame's timing.
void DebugOverlay_Reset();
void DebugOverlay_BeginTiming(uint32_t colour, const char* name);
void DebugOverlay_EndTiming();
// Once per frame at the end of the scene.
void DebugOverlay_Draw();
// The frame's fps from the last present time and the Total bar; updates the statistics.
void DebugOverlay_MeasureFrame(int64_t lastPresentMicros);
// One released click at overlay position (mx, my) in a window of (width, height).
void DebugOverlay_Click(int mx, int my, int width, int height);
// Steps a tap sequence with a click; true when the sequence completes.
bool DebugOverlay_TapSequence(const uint32_t* targets, int count, int mx, int my, int width, int height);
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();
void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t argb);
// Debug text (bytes, tab stops every 64 pixels); returns the width drawn.
float DebugText_Draw(float x, float y, float xscale, float yscale, uint32_t colour, const char* text, int maxChars);
float DebugText_Printf(float x, float y, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
float DebugText_PrintfOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
float DebugText_PrintfCentred(float y, float width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugText_Width(const char* text, int n);
void DebugOverlay_PrintStats();
// The debug-font texture (made once when a device exists); null without one.
D3DTexture* DebugOverlay_FontTexture();
// Shutdown: forgets the debug-font texture.
void DebugOverlay_Shutdown();
