// The one graphics device of the process: creation, the frame (Start_Frame / End_Frame),
// present, reset after a size or mode change, shutdown, and the display queries.
//
// GR_D3D_Init makes an OpenGL device on the given GL context; GR_D3D_InitWithDevice takes any
// gfx::Device (tests use gfx::NullDevice). Until one of them succeeds, and after GR_Shutdown,
// g_GR.device is null and every frame, viewport, matrix and drawing operation does nothing.
#pragma once
#include "graphics/device.h"
#include "platform/gl_context.h"
#include <cstdint>
#include <vector>

class D3DTexture;

struct Display_Rect {
    int x, y, width, height;
};

// Start-up flags (the game header's flags word).
constexpr uint32_t kStartupFullscreen = 0x01, kStartupVSync = 0x02, kStartupSoftwareVertex = 0x04,
                   kStartupInterpolate = 0x08, kStartupKeepAspect = 0x10, kStartupBorderless = 0x4000;

// Command-line and options.ini switches of the graphics layer; the options parser sets them
// before GR_D3D_Init.
struct GraphicsOptions {
    bool software = false;          // "-software"
    bool intel = false;             // "-intel": manual clears and the batch workaround
    bool vanillaGFX = false;        // "-vanillaGFX": no adapter test for manual clears
    bool manualVSync = false;       // "-manualvsync" or [Windows] AlternateSyncMethod
    bool compressTextures = false;  // "-compresstextures" (textures stay 32-bit on this platform)
    bool texturesOnDemand = false;  // [Windows] CreateTexturesOnDemand
};
extern GraphicsOptions g_GraphicsOptions;

struct GraphicsDevice {
    gfx::Device* device = nullptr;
    platform::GLContext* window = nullptr;
    gfx::PresentParameters params;
    gfx::Caps caps;
    bool alternateSync = false;
    bool vsync = false;
    uint32_t multiSampleType = 0;
    uint32_t resetSwapEffect = gfx::SWAPEFFECT_COPY;
    uint32_t supportedMultiSampleMask = 0;  // display_aa
    int simultaneousTargets = 1;
    int backBufferWidth = 640, backBufferHeight = 480;
    int windowedWidth = 640, windowedHeight = 480;
    int clientWidth = 640, clientHeight = 480;
    int drawingWidth = 0, drawingHeight = 0;
    int pendingWidth = -1, pendingHeight = -1;
    int rememberedWidth = -1, rememberedHeight = -1;
    bool fullscreen = false;
    bool userResized = false;
    bool firstShow = true;
    // The mode-change countdown is the frame tick's (g_FrameTiming.deviceResetCountdown).
    Display_Rect presentRect{0, 0, 0, 0};  // where the back buffer lands in the window
    platform::DesktopMode displayMode{};   // the mode the game chose (display_set_*)
    bool hasDisplayMode = false;
    bool manualClears = false;
    bool batchWorkaround = false;
    bool keepAspect = false;
    bool textureInterpolation = false;
    int whiteTextureSlot = -1;
    D3DTexture* whiteTexture = nullptr;
    int64_t lastPresentMicros = 0;
    uint32_t startupFlags = 0;
};
extern GraphicsDevice g_GR;

inline gfx::Device* GR_Device() { return g_GR.device; }

bool GR_D3D_Init(platform::GLContext* window, int width, int height, uint32_t flags);
// The same start-up over a device made elsewhere (the graphics layer takes ownership).
bool GR_D3D_InitWithDevice(gfx::Device* device, int clientWidth, int clientHeight, uint32_t flags);
bool Start_Frame();
bool End_Frame(bool present);
bool GR_ResetDevice();
void GR_ApplyPendingWindowSize();
void GR_Resize(int width, int height);
void GR_Shutdown();
void Display_LeaveFullscreen();
void Display_FatalMessage(const char* text);
bool GR_ShadersSupported();

int Display_GetWidth();
int Display_GetHeight();
int Display_GetFrequency();
int Display_GetColourDepth();
// Display modes are those the platform lists for the first display; a value of 0 or less is
// left out. A mode set here is the one the display takes while the game is full screen.
bool Display_SetMode(int width, int height, int frequency, int bits);
bool Display_TestMode(int width, int height, int frequency, int bits);
bool Display_SetSize(int width, int height);
bool Display_SetFrequency(int frequency);
bool Display_SetColourDepth(int bits);
// The first mode of the list that has every given value (24 bits counts as 32); -1 for none.
int Display_FindModeIn(const std::vector<platform::DesktopMode>& modes, int width, int height, int frequency, int bits);
// The back buffer's place in a window of the given size: the whole window, or with keepAspect
// the largest centred rectangle of the back buffer's aspect.
Display_Rect Display_PresentRect(int windowWidth, int windowHeight, int width, int height, bool keepAspect);
// A window position to the back-buffer pixel shown there (the present may scale the picture).
void Display_WindowToBackBuffer(int* x, int* y);
// The other way: a back-buffer pixel to a window position showing it.
void Display_BackBufferToWindow(int* x, int* y);
int Display_GetMouseX();
int Display_GetMouseY();
void Display_SetMouse(int x, int y);
void Display_SetAntialias(int samples);
void Display_SetVSync(bool enable);
inline int Display_GetOrientation() { return 0; }
void Display_AfterInit();

// Application active (the window code writes it): the cursor is moved only while it is set.
extern bool g_ApplicationActive;
