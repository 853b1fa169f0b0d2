/*
 * Brings up the graphics device, runs the frame, resets the device after size or mode changes, and
 * answers display queries. Both start-up functions pass through InitGraphics and CreateDevice,
 * differing in the maker function that supplies the device, and their results land in the shared
 * g_GR. Start_Frame opens the scene and End_Frame closes it and presents, with g_SceneDepth
 * telling whether one is open. Size, antialias and sync changes are first recorded in g_GR;
 * D3D_Reset then picks the final size, resets the device with fallbacks, and brings window,
 * viewport and present rectangle into line.
 */
#include "graphics/display.h"
#include "graphics/graphics_3d_model.h"
#include "net/profiler.h"
#include "core/console.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/debug_overlay.h"
#include "graphics/gl/gl_device.h"
#include "graphics/matrix_slots.h"
#include "graphics/render_state.h"
#include "graphics/surface.h"
#include "graphics/texture_slots.h"
#include "graphics/transform.h"
#include "graphics/vertex_buffer.h"
#include "platform/gl_context.h"
#include "platform/main_window.h"
#include "world/instance_variables.h"
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

GraphicsOptions g_GraphicsOptions;
GraphicsDevice g_GR;
bool g_ApplicationActive = true;

namespace {

// Reads the monotonic clock, so a change of the system time cannot distort a difference between
// two readings. Nanoseconds are cut to whole microseconds: 2 s and 1,234,567 ns give 2,001,234.
int64_t NowMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The alternate sync method takes precedence: with it on, presents wait for one refresh even when
// vsync is off. The result depends on g_GR.alternateSync, so it has to be asked for again whenever
// that flag changes.
uint32_t PresentationInterval()
{
    if (g_GR.alternateSync) return gfx::PRESENT_INTERVAL_ONE;
    return g_GR.vsync ? gfx::PRESENT_INTERVAL_DEFAULT : gfx::PRESENT_INTERVAL_IMMEDIATE;
}

// Starts from a default-constructed structure, so nothing from an earlier attempt remains. It
// reads alternateSync, vsync and fullscreen from g_GR, which must therefore be set first. Sizes
// are raised to at least 1, so a 0 by 0 request becomes a 1 by 1 back buffer.
void FillPresentParameters(int width, int height)
{
    gfx::PresentParameters& p = g_GR.params;
    p = gfx::PresentParameters();
    p.backBufferWidth = uint32_t(std::max(width, 1));
    p.backBufferHeight = uint32_t(std::max(height, 1));
    p.backBufferFormat = gfx::FMT_A8R8G8B8;
    p.backBufferCount = g_GR.alternateSync ? 2 : 1;
    p.swapEffect = g_GR.alternateSync ? gfx::SWAPEFFECT_FLIPEX : gfx::SWAPEFFECT_COPY;
    p.windowed = !g_GR.fullscreen;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = gfx::FMT_D24S8;
    p.presentationInterval = PresentationInterval();
}

// The explicit intel option is tested first and wins even if vanillaGFX is also set; vanillaGFX
// only skips the adapter test below. That test asks g_GR.device for its description, so the device
// must already be stored there.
void DetectManualClears()
{
    if (g_GraphicsOptions.intel) {
        g_GR.manualClears = g_GR.batchWorkaround = true;
        return;
    }
    if (g_GraphicsOptions.vanillaGFX) return;
    std::string description = g_GR.device->AdapterDescription();
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // above 127 can hold.
    for (char& c : description) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (description.find("intel") != std::string::npos) {
        g_GR.manualClears = g_GR.batchWorkaround = true;
        g_TraceConsole->Output("Switching to manual clears\n");
    }
}

// The SDL window follows the full-screen flag: over the whole screen (in the game's chosen
// display mode when it set one) or back in a window.
void ApplyWindowMode()
{
    // A device supplied through GR_D3D_InitWithDevice may have no window, in which case there is
    // nothing to switch. A null mode tells the platform layer that the game has not chosen one.
    if (!g_GR.window) return;
    platform::GLContext_SetFullscreen(g_GR.window, g_GR.fullscreen, g_GR.hasDisplayMode ? &g_GR.displayMode : nullptr);
}

using DeviceMaker = gfx::Device* (*)(void* context, const gfx::PresentParameters& params);

// Device creation: everything of the device's start that does not depend on the back-end.
bool CreateDevice(DeviceMaker make, void* context, int width, int height, uint32_t flags)
{
    // Our platform has a compositor, so the alternate sync method is allowed; textures stay in
    // the managed pool (the GL back-end can always lock them).
    g_GR.alternateSync = g_GraphicsOptions.manualVSync;
    g_GR.vsync = (flags & kStartupVSync) != 0;
    g_GR.textureInterpolation = (flags & kStartupInterpolate) != 0;
    // The flag is written as 0 or 1 into each byte of the whole array, giving all stages the same
    // start-up choice.
    memset(g_RenderFlags.interpolation, g_GR.textureInterpolation, sizeof g_RenderFlags.interpolation);
    g_GR.keepAspect = (flags & kStartupKeepAspect) != 0;
    bool software = (flags & kStartupSoftwareVertex) || g_GraphicsOptions.software;
    g_GR.fullscreen = (flags & kStartupFullscreen) != 0;
    g_TraceConsole->Output("Enumerate Adapters\n");
    // Full screen keeps the back buffer at the game's size; the present scales it to the screen.
    if (g_GR.fullscreen) ApplyWindowMode();
    g_TraceConsole->Output("Selected Resolution: %dx%d\n", width, height);
    g_TraceConsole->Output("Prepare to create device\n");
    g_GR.multiSampleType = 0;
    FillPresentParameters(width, height);
    g_GR.resetSwapEffect = g_GR.params.swapEffect;
    g_TraceConsole->Output("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, %s\n",
                           software ? "Software vertex processing" : "Hardware vertex processing");
    gfx::Device* device = make(context, g_GR.params);
    // One more attempt is made without the alternate method. The parameters are filled again
    // because back-buffer count, swap effect and presentation interval all follow from that flag.
    if (!device && g_GR.alternateSync) {
        g_GR.alternateSync = false;
        FillPresentParameters(width, height);
        device = make(context, g_GR.params);
    }
    if (!device) {
        Display_FatalMessage("Failed to create Direct3D Device. Please check that your drivers are up-to-date. "
                             "Alternatively try switching your computer to a lower resolution to reduce graphics "
                             "memory requirements.");
        // Failure to get a device ends the process here, so the code below can use the pointer
        // without testing it.
        exit(-1);
    }
    g_GR.device = device;
    DetectManualClears();
    g_TraceConsole->Output("Creating screen render target\n");
    g_GR.backBufferWidth = width;
    g_GR.backBufferHeight = height;
    g_TraceConsole->Output("Get Device Caps\n");
    device->GetCaps(&g_GR.caps);
    g_GR.supportedMultiSampleMask = 0;
    // Each sample count is a power of two and serves as its own bit in the mask. A device that
    // supports 2 and 4 samples but not 8 or 16 gives 2 | 4 = 6.
    for (uint32_t type : {2u, 4u, 8u, 16u})
        if (device->CheckDeviceMultiSampleType(gfx::FMT_A8R8G8B8, true, type) == gfx::OK)
            g_GR.supportedMultiSampleMask |= type;
    g_DisplayAA = int32_t(g_GR.supportedMultiSampleMask);
    g_GR.simultaneousTargets = int(std::min<uint32_t>(4, g_GR.caps.numSimultaneousRTs));
    // -1 marks that no new size has been asked for; D3D_Reset treats a size as pending only when
    // both values differ from it.
    g_GR.pendingWidth = g_GR.pendingHeight = -1;
    g_TraceConsole->Output("Graphics initialisation end...\n");
    return true;
}

// Common start-up for both kinds of device. The colour-depth test comes before the maker is
// called, so a false return means that no device was made or taken; GR_D3D_InitWithDevice relies
// on this. The drawing size is cut to the client area: 1024 by 768 asked for in an 800 by 600
// client area starts at 800 by 600.
bool InitGraphics(DeviceMaker make, void* context, int clientWidth, int clientHeight, int width, int height,
                  uint32_t flags)
{
    g_GR.startupFlags = flags;
    g_GR.clientWidth = clientWidth;
    g_GR.clientHeight = clientHeight;
    g_GR.drawingWidth = std::min(width, clientWidth);
    g_GR.drawingHeight = std::min(height, clientHeight);
    // An unknown desktop mode gives -1 here and is refused just like an unsupported depth.
    int depth = Display_GetColourDepth();
    if (depth != 16 && depth != 32) {
        Display_FatalMessage("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change "
                             "this in your display properties and run again.");
        return false;
    }
    bool ok = CreateDevice(make, context, g_GR.drawingWidth, g_GR.drawingHeight, flags);
    GR_ResetFrameState();
    Matrix identity;
    Matrix_Identity(&identity);
    GR_SetMatrix(MATRIX_WORLD, identity);
    Texture_ClearSlots();
    g_RenderStateCache.Reset();
    // Reset set every stage's interpolation; the game's start-up choice is restored here.
    GR_RestoreDeviceState();
    // Colour is cleared to 0, depth to 1.0, the far end of the range, and stencil to 0, so the
    // first frame does not start from undefined contents.
    g_GR.device->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0, 1.0f, 0);
    GR_SetViewport(0, 0, g_GR.backBufferWidth, g_GR.backBufferHeight);
    GR_SetView(0, 0, float(g_GR.backBufferWidth), float(g_GR.backBufferHeight), 0);
    // The slot is negative until the texture exists, so a repeated start-up keeps the one already
    // made. If creation fails the slot stays negative and the pointer null. GR_Shutdown puts both
    // back to that state.
    if (g_GR.whiteTextureSlot < 0) {
        static const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        g_GR.whiteTextureSlot = Texture_Create(1, 1, white, 4);
        g_GR.whiteTexture = g_GR.whiteTextureSlot >= 0 ? Texture_GetD3DTexture(g_GR.whiteTextureSlot) : nullptr;
    }
    return ok;
}

// The context travels as void* so that both makers fit DeviceMaker. The cast holds because
// GR_D3D_Init passes its GLContext together with this function.
gfx::Device* MakeGLDevice(void* context, const gfx::PresentParameters& params)
{
    return gfx::CreateGLDevice(static_cast<platform::GLContext*>(context), params);
}

// Holds the caller's device between GR_D3D_InitWithDevice and TakeGivenDevice. While it is
// non-null, the device has not been taken yet.
gfx::Device* s_givenDevice = nullptr;
// Hands the device over once: the pointer is cleared on taking, so a second call returns null and
// the caller's later delete does nothing. The existing device is reset to bring it to the wanted
// parameters, through a local copy because Reset takes a non-const pointer.
gfx::Device* TakeGivenDevice(void*, const gfx::PresentParameters& params)
{
    gfx::Device* d = s_givenDevice;
    s_givenDevice = nullptr;
    if (d) {
        gfx::PresentParameters p = params;
        d->Reset(&p);
    }
    return d;
}

void UpdatePresentDestination();

// Runs its work once, at the first present or when Display_LeaveFullscreen is called before that.
// The flag is cleared even when there is no window.
void FirstShow()
{
    if (!g_GR.firstShow) return;
    if (g_GR.window) platform::GLContext_Show(g_GR.window);
    g_GR.firstShow = false;
}

// The back buffer is one of the device's textures: a window asked for past the largest the
// device makes (by a script or a game header) gets a back buffer of that largest size.
void LimitToDevice(int* width, int* height)
{
    *width = int(std::min<int64_t>(*width, g_GR.caps.maxTextureWidth));
    *height = int(std::min<int64_t>(*height, g_GR.caps.maxTextureHeight));
}

// Used by both GR_ApplyPendingWindowSize and D3D_Reset, so the window and the back buffer are cut
// to the same limits. It reads g_GR.caps, which CreateDevice fills in.
void LimitWindowSizes()
{
    GraphicsDevice& g = g_GR;
    if (g.pendingWidth != -1 && g.pendingHeight != -1) LimitToDevice(&g.pendingWidth, &g.pendingHeight);
    LimitToDevice(&g.windowedWidth, &g.windowedHeight);
}

// Rebuilds the back buffer from what g_GR records. A pending size wins; without one, a window
// takes windowedWidth and windowedHeight, and full screen keeps the present back-buffer size. The
// pending size is cleared only on success, so after a failed reset the next attempt still finds
// it.
bool D3D_Reset()
{
    GraphicsDevice& g = g_GR;
    LimitWindowSizes();
    // On return to a window, the remembered size becomes the pending one unless a newer request
    // exists. It is forgotten either way, so it applies to one reset only. With 800 by 600
    // remembered and nothing pending, the window comes back at 800 by 600.
    if (!g.fullscreen && g.rememberedWidth != -1) {
        if (g.pendingWidth == -1) {
            g.pendingWidth = g.rememberedWidth;
            g.pendingHeight = g.rememberedHeight;
        }
        g.rememberedWidth = g.rememberedHeight = -1;
    }
    RenderTarget_PopAll();
    gfx::Device* d = g.device;
    gfx::DisplayMode mode;
    if (!d || !gfx::Succeeded(d->GetDisplayMode(&mode))) return false;
    // Antialiasing that the current display format does not support is dropped before the reset,
    // and the swap effect goes back to COPY with it, the same pair that Display_SetAntialias sets
    // for no antialiasing.
    if (d->CheckDeviceMultiSampleType(mode.format, true, g.multiSampleType) != gfx::OK) {
        g.multiSampleType = 0;
        g.resetSwapEffect = gfx::SWAPEFFECT_COPY;
    }
    bool pending = g.pendingWidth != -1 && g.pendingHeight != -1;
    int width = pending ? g.pendingWidth : g.backBufferWidth, height = pending ? g.pendingHeight : g.backBufferHeight;
    if (!g.fullscreen) {
        if (!pending) {
            width = g.windowedWidth;
            height = g.windowedHeight;
            g.clientWidth = width;
            g.clientHeight = height;
        }
    } else if (!pending) {
        width = g.backBufferWidth;
        height = g.backBufferHeight;
    }
    ApplyWindowMode();
    gfx::PresentParameters& p = g.params;
    p.presentationInterval = PresentationInterval();
    p.windowed = !g.fullscreen;
    p.backBufferWidth = uint32_t(std::max(width, 1));
    p.backBufferHeight = uint32_t(std::max(height, 1));
    p.backBufferCount = g.alternateSync ? 2 : 1;
    p.swapEffect = g.alternateSync ? gfx::SWAPEFFECT_FLIPEX : g.resetSwapEffect;
    p.multiSampleType = g.multiSampleType;
    gfx::Result r = d->Reset(&p);
    // Up to two fallbacks follow: first the alternate sync method is given up, if it was on, then
    // multisampling, with the DISCARD effect. The choices are stored in g_GR as well as in the
    // parameters, so later resets start from the settings that last worked instead of failing the
    // same way again.
    if (!gfx::Succeeded(r)) {
        g_TraceConsole->Output("Reset() Failed: %X\n", uint32_t(r));
        if (g.alternateSync) {
            g.alternateSync = false;
            p.presentationInterval = PresentationInterval();
            p.swapEffect = g.resetSwapEffect;
            p.backBufferCount = 1;
            r = d->Reset(&p);
        }
        if (!gfx::Succeeded(r)) {
            g.multiSampleType = 0;
            g.resetSwapEffect = p.swapEffect = gfx::SWAPEFFECT_DISCARD;
            p.multiSampleType = 0;
            g_TraceConsole->Output("Change SWAP+Multisample type effect, try Reset() again\n");
            if (!gfx::Succeeded(d->Reset(&p))) return false;
        }
    }
    g.backBufferWidth = width;
    g.backBufferHeight = height;
    if (pending) GR_Resize(g.backBufferWidth, g.backBufferHeight);
    if (!g.fullscreen) {
        // A pending size becomes the window's size, and back buffer and client area then follow
        // the window. In full screen, the branch further down stores it too, so that leaving full
        // screen later uses the new size.
        if (pending) {
            g.windowedWidth = g.pendingWidth;
            g.windowedHeight = g.pendingHeight;
        }
        g.clientWidth = g.backBufferWidth = g.windowedWidth;
        g.clientHeight = g.backBufferHeight = g.windowedHeight;
        // A size the user dragged stays where it is; a size set by the game is centred.
        if (g.window) {
            platform::GLContext_SetClientSize(g.window, g.windowedWidth, g.windowedHeight);
            if (!g.userResized) platform::GLContext_Centre(g.window);
        }
        GR_Resize(g.windowedWidth, g.windowedHeight);
    } else if (pending) {
        g.windowedWidth = g.pendingWidth;
        g.windowedHeight = g.pendingHeight;
    }
    d->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0, 1.0f, 0);
    // The dragged-size mark lasts for this reset only; the next size set by the game centres the
    // window again.
    g.userResized = false;
    g.pendingWidth = g.pendingHeight = -1;
    // A reset puts device state back to its defaults, so the game's settings have to be sent again
    // before anything is drawn.
    GR_RestoreDeviceState();
    UpdatePresentDestination();
    return true;
}

// Where the back buffer lands in the window: all of it while the window has the back buffer's
// size; in full screen the game's picture scaled to the screen, letter-boxed when the game
// keeps its aspect ratio.
void UpdatePresentDestination()
{
    GraphicsDevice& g = g_GR;
    int cw = g.backBufferWidth, ch = g.backBufferHeight;
    if (g.window) platform::GLContext_GetClientSize(g.window, &cw, &ch);
    g.presentRect = Display_PresentRect(cw, ch, g.backBufferWidth, g.backBufferHeight, g.fullscreen && g.keepAspect);
    if (!g.device) return;
    // The rectangle is turned from position and size into edges: x 240 with width 1440 gives a
    // right edge of 1680.
    gfx::Rect r{g.presentRect.x, g.presentRect.y, g.presentRect.x + g.presentRect.width,
                g.presentRect.y + g.presentRect.height};
    g.device->SetPresentDestination(&r);
}

bool D3D_Present()
{
    FirstShow();
    // The vertical-blank wait of the alternate sync method is the driver's swap interval
    // (PresentationInterval ONE): bounded by one refresh, never a busy loop.
    return gfx::Succeeded(g_GR.device->Present());
}

}  // namespace

// The window is stored before start-up because CreateDevice may already switch it to full screen.
// Without a window, the requested size also stands for the client size.
bool GR_D3D_Init(platform::GLContext* window, int width, int height, uint32_t flags)
{
    g_GR.window = window;
    int cw = width, ch = height;
    if (window) platform::GLContext_GetClientSize(window, &cw, &ch);
    return InitGraphics(MakeGLDevice, window, cw, ch, width, height, flags);
}

// Apart from a null device, which is refused at once, the device belongs to this layer from the
// call on, even when the result is false; the caller must not delete it. The client size is also
// used as the drawing size.
bool GR_D3D_InitWithDevice(gfx::Device* device, int clientWidth, int clientHeight, uint32_t flags)
{
    if (!device) return false;
    s_givenDevice = device;
    bool ok = InitGraphics(TakeGivenDevice, nullptr, clientWidth, clientHeight, clientWidth, clientHeight, flags);
    // A start-up refused before the device was taken still owns it.
    delete s_givenDevice;
    s_givenDevice = nullptr;
    return ok;
}

// Opens a scene only when none is open; a second call before End_Frame changes nothing and still
// returns true. It returns false only when there is no device.
bool Start_Frame()
{
    ProfilerScope section(PROFILE_ENGINE, PROF_START_FRAME);
    gfx::Device* d = GR_Device();
    if (!d) return false;
    if (g_SceneDepth == 0) {
        // The reset has to come before BeginScene, since a device waiting for one cannot draw.
        if (d->TestCooperativeLevel() == gfx::ERR_DEVICENOTRESET) GR_ResetDevice();
        d->BeginScene();
        RenderTarget_PopAll();
        // The client size is read afresh at each opened scene, so a window resized between frames
        // is followed. The full-screen override below must come after this read, or it would be
        // overwritten.
        if (g_GR.window) platform::GLContext_GetClientSize(g_GR.window, &g_GR.clientWidth, &g_GR.clientHeight);
        UpdatePresentDestination();
        // Full screen shows the back buffer scaled: the mouse arrives mapped into it (see
        // Display_WindowToBackBuffer), so the game's client area is the back buffer.
        if (g_GR.fullscreen) {
            g_GR.clientWidth = g_GR.backBufferWidth;
            g_GR.clientHeight = g_GR.backBufferHeight;
        }
        DebugOverlay_Reset();
        g_SceneDepth = 1;
    }
    return true;
}

// Closes the scene if one is open and presents on request. The present does not depend on the
// scene: with none open, a call with true still shows the back buffer.
bool End_Frame(bool present)
{
    ProfilerScope section(PROFILE_ENGINE, PROF_END_FRAME);
    gfx::Device* d = GR_Device();
    if (!d) return false;
    if (g_SceneDepth == 1) {
        // The first flush draws what the game has queued, so the overlay lands on top of it; the
        // flush after the overlay sends whatever that added.
        GraphicsFlush();
        DebugOverlay_Draw();
        g_SceneDepth = 0;
        GraphicsFlush();
        // A single entry left on the stack is popped in the normal way, which differs from the
        // clean-up of several entries below.
        if (g_RenderTargetStackCount == 1) {
            RenderTarget_Pop();
        } else if (g_RenderTargetStackCount > 1) {
            // Unbalanced surface targets: dropped without restoring, their references released.
            while (g_RenderTargetStackCount > 0) {
                RenderTargetStackEntry& e = g_RenderTargetStack[--g_RenderTargetStackCount];
                for (auto& s : e.targets) gfx::SafeRelease(s);
                gfx::SafeRelease(e.depth);
            }
        }
        GraphicsFlush();
        Batch_EndFrame();
        d->EndScene();
        RenderTarget_PopAll();
        Surface_DropStack();
    }
    // Only the present is timed, including any wait for the vertical blank. When the present is
    // skipped the figure is close to zero.
    int64_t t0 = NowMicros();
    if (present) D3D_Present();
    g_GR.lastPresentMicros = NowMicros() - t0;
    return true;
}

// Surfaces are freed before the reset and stay freed even if it fails, so the game must be ready
// to create them again after either result.
bool GR_ResetDevice()
{
    Surface_FreeAll();
    if (!D3D_Reset()) return false;
    return true;
}

// Gives the window and the drawing area the new size ahead of the device reset. The pending values
// are left in place, because D3D_Reset still needs them to resize the back buffer.
void GR_ApplyPendingWindowSize()
{
    GraphicsDevice& g = g_GR;
    if (g.fullscreen || g.pendingWidth == -1 || g.pendingHeight == -1) return;
    LimitWindowSizes();
    if (g.window) platform::GLContext_SetClientSize(g.window, g.pendingWidth, g.pendingHeight);
    GR_Resize(g.pendingWidth, g.pendingHeight);
}

// The size is cut to the desktop, so 2560 by 1440 on a 1920 by 1080 desktop becomes 1920 by 1080;
// a desktop size of 0 means unknown and sets no limit. An unchanged size returns early, which
// makes the repeated calls from D3D_Reset harmless.
void GR_Resize(int width, int height)
{
    int dw = Display_GetWidth(), dh = Display_GetHeight();
    if (dw > 0) width = std::min(width, dw);
    if (dh > 0) height = std::min(height, dh);
    if (width == g_GR.drawingWidth && height == g_GR.drawingHeight) return;
    g_GR.drawingWidth = width;
    g_GR.drawingHeight = height;
    if (!GR_Device()) return;
    // Queued drawing belongs to the old viewport and view, so it is sent before they change.
    GraphicsFlush();
    GR_SetViewport(0, 0, width, height);
    GR_SetView(0, 0, float(width), float(height), 0);
}

// Textures, surfaces, buffers and batches are released while the device still exists, and the
// device goes last. The white texture's slot returns to -1 so that a later start-up creates a new
// one.
void GR_Shutdown()
{
    if (g_GR.whiteTextureSlot >= 0) {
        Texture_Free(g_GR.whiteTextureSlot);
        g_GR.whiteTextureSlot = -1;
        g_GR.whiteTexture = nullptr;
    }
    Surface_FreeAll();
    VertexBuffer_ReleaseDeviceBuffers();
    Model_ReleaseDeviceBuffers();
    Batch_FreeAll();
    DebugOverlay_Shutdown();
    GR_ReleaseDevice();
}

void Display_LeaveFullscreen()
{
    FirstShow();
    if (!g_GR.fullscreen) return;
    g_GR.fullscreen = false;
    // The device is not reset inside an open scene: the scene is closed without presenting, then
    // opened again so that the caller's own End_Frame still has one to close.
    bool open = g_SceneDepth == 1;
    if (open) End_Frame(false);
    D3D_Reset();
    if (open) Start_Frame();
}

void Display_FatalMessage(const char* text)
{
    platform::Platform_ShowMessage(Window_GetCaption(), text);
}

bool GR_ShadersSupported()
{
    if (!GR_Device()) return false;
    // In the Direct3D version layout, the low 16 bits hold the major number in their upper byte
    // and the minor in the lower, so 0x200 is shader model 2.0. A value of 0xFFFE0300 masks to
    // 0x300 and passes. Both shader kinds must reach the limit.
    return (g_GR.caps.vertexShaderVersion & 0xFFFF) >= 0x200 && (g_GR.caps.pixelShaderVersion & 0xFFFF) >= 0x200;
}

namespace {
bool DesktopMode(platform::DesktopMode* m) { return platform::Platform_GetDesktopMode(m); }
}  // namespace

int Display_GetWidth()
{
    platform::DesktopMode m;
    return DesktopMode(&m) ? m.width : 0;
}

int Display_GetHeight()
{
    platform::DesktopMode m;
    return DesktopMode(&m) ? m.height : 0;
}

// A rate the platform does not know (0) cannot be read either.
int Display_GetFrequency()
{
    platform::DesktopMode m;
    return DesktopMode(&m) && m.refreshHz > 0 ? m.refreshHz : -1;
}

// -1 stands for an unknown mode.
int Display_GetColourDepth()
{
    platform::DesktopMode m;
    return DesktopMode(&m) ? m.bitsPerPixel : -1;
}

int Display_FindModeIn(const std::vector<platform::DesktopMode>& modes, int width, int height, int frequency, int bits)
{
    // A colour depth of 24 is the 32-bit desktop.
    if (bits == 24) bits = 32;
    // List order decides between equal matches. In a list of 1920x1080 at 60 Hz, 1280x720 at 60
    // and 1280x720 at 144, asking for 1280 by 720 alone gives index 1. With no value given, the
    // first entry matches; an empty list gives -1.
    for (size_t i = 0; i < modes.size(); ++i) {
        const platform::DesktopMode& m = modes[i];
        if ((width <= 0 || m.width == width) && (height <= 0 || m.height == height) &&
            (frequency <= 0 || m.refreshHz == frequency) && (bits <= 0 || m.bitsPerPixel == bits))
            return int(i);
    }
    return -1;
}

namespace {
// Fields not given keep the display's current values, as a partial mode change does.
bool FindMode(int width, int height, int frequency, int bits, platform::DesktopMode* out)
{
    std::vector<platform::DesktopMode> modes;
    if (!platform::Platform_GetDisplayModes(&modes)) return false;
    platform::DesktopMode now{};
    if (DesktopMode(&now)) {
        // The current size is used only when neither dimension is given; with one given, the other
        // stays open to any value. Colour depth is not filled in, so it too matches anything when
        // left out.
        if (width <= 0 && height <= 0) width = now.width, height = now.height;
        if (frequency <= 0 && now.refreshHz > 0) frequency = now.refreshHz;
    }
    int found = Display_FindModeIn(modes, width, height, frequency, bits);
    if (found < 0) return false;
    *out = modes[size_t(found)];
    return true;
}
}  // namespace

// Values left out match anything here, while Display_SetMode first fills in the current refresh
// rate. A size listed only at another rate can therefore pass this test and still be refused
// there.
bool Display_TestMode(int width, int height, int frequency, int bits)
{
    std::vector<platform::DesktopMode> modes;
    return platform::Platform_GetDisplayModes(&modes) && Display_FindModeIn(modes, width, height, frequency, bits) >= 0;
}

// Records the mode for use in full screen; in a window the display does not change yet. If no mode
// matches, the earlier choice stays in force.
bool Display_SetMode(int width, int height, int frequency, int bits)
{
    platform::DesktopMode mode;
    if (!FindMode(width, height, frequency, bits, &mode)) return false;
    g_GR.displayMode = mode;
    g_GR.hasDisplayMode = true;
    // The display takes the mode while the game is full screen (the platform gives a desktop's
    // mode back when its window leaves).
    if (g_GR.fullscreen) ApplyWindowMode();
    return true;
}

// These three build on the mode the platform reports as current, not on g_GR.displayMode. While
// windowed, a size followed by a frequency therefore ends with the desktop's size; Display_SetMode
// takes both together.
bool Display_SetSize(int width, int height) { return Display_SetMode(width, height, 0, 0); }
bool Display_SetFrequency(int frequency) { return Display_SetMode(0, 0, frequency, 0); }
bool Display_SetColourDepth(int bits) { return Display_SetMode(0, 0, 0, bits); }

Display_Rect Display_PresentRect(int windowWidth, int windowHeight, int width, int height, bool keepAspect)
{
    if (!keepAspect || width <= 0 || height <= 0 || windowWidth <= 0 || windowHeight <= 0)
        return {0, 0, windowWidth, windowHeight};
    // Integer products decide which side fills, so equal aspects give the whole window exactly.
    if (int64_t(windowWidth) * height <= int64_t(windowHeight) * width) {
        // Here the width fills the window. A 640 by 480 picture in a 1080 by 1920 window gets
        // height 1080 * 480 / 640 = 810 and y = 555. The products are made in 64 bits so that
        // large sizes cannot overflow.
        int h = int(int64_t(windowWidth) * height / width);
        return {0, (windowHeight - h) / 2, windowWidth, h};
    }
    // Here the height fills the window: the same picture at 1920 by 1080 becomes 1440 wide, with x
    // = 240.
    int w = int(int64_t(windowHeight) * width / height);
    return {(windowWidth - w) / 2, 0, w, windowHeight};
}

void Display_WindowToBackBuffer(int* x, int* y)
{
    // A window is the back buffer's size but for a resize in progress, which the view mapping
    // follows by the client size itself.
    const Display_Rect& r = g_GR.presentRect;
    if (!g_GR.fullscreen || r.width <= 0 || r.height <= 0) return;
    if (r.x == 0 && r.y == 0 && r.width == g_GR.backBufferWidth && r.height == g_GR.backBufferHeight) return;
    auto map = [](int v, int origin, int span, int size) {
        // Divides rounding down, for negative values too. With origin 240, span 1440 and size 640,
        // window x 960 gives 320, and 239 gives -1. Plain integer division would give 0 there and
        // make the border look like the first picture column.
        int64_t n = int64_t(v - origin) * size;
        return int(n >= 0 ? n / span : -((-n + span - 1) / span));
    };
    *x = map(*x, r.x, r.width, g_GR.backBufferWidth);
    *y = map(*y, r.y, r.height, g_GR.backBufferHeight);
}

void Display_BackBufferToWindow(int* x, int* y)
{
    const Display_Rect& r = g_GR.presentRect;
    // The back-buffer sizes are tested as well because they are the divisors in this direction.
    if (!g_GR.fullscreen || r.width <= 0 || r.height <= 0 || g_GR.backBufferWidth <= 0 || g_GR.backBufferHeight <= 0)
        return;
    if (r.x == 0 && r.y == 0 && r.width == g_GR.backBufferWidth && r.height == g_GR.backBufferHeight) return;
    // The first window pixel that maps back to the given one (rounded up), so that a position
    // set through here reads back unchanged wherever the picture is enlarged.
    auto map = [](int v, int origin, int span, int size) {
        // With origin 240, span 1440 and size 640, pixel 1 gives 240 + 3 = 243, which maps back to
        // 1, whereas 242 would map to 0. For negative values, division towards zero already rounds
        // up. The clamp keeps extreme positions within int.
        int64_t n = int64_t(v) * span;
        int64_t w = origin + (n >= 0 ? (n + size - 1) / size : -(-n / size));
        return int(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
    };
    *x = map(*x, r.x, r.width, g_GR.backBufferWidth);
    *y = map(*y, r.y, r.height, g_GR.backBufferHeight);
}

// The position is in global desktop coordinates, not mapped to the window or the back buffer.
int Display_GetMouseX()
{
    int x = 0, y = 0;
    platform::Platform_GetGlobalMouse(&x, &y);
    return x;
}

int Display_GetMouseY()
{
    int x = 0, y = 0;
    platform::Platform_GetGlobalMouse(&x, &y);
    return y;
}

void Display_SetMouse(int x, int y)
{
    if (g_ApplicationActive) platform::Platform_WarpMouseGlobal(x, y);
}

// Only records the choice; D3D_Reset applies it and checks that the device supports it. Any other
// count, such as 3, turns antialiasing off. DISCARD goes with multisampling because Direct3D 9
// allows it with no other swap effect.
void Display_SetAntialias(int samples)
{
    if (samples == 2 || samples == 4 || samples == 8 || samples == 16) {
        g_GR.multiSampleType = uint32_t(samples);
        g_GR.resetSwapEffect = gfx::SWAPEFFECT_DISCARD;
    } else {
        g_GR.multiSampleType = 0;
        g_GR.resetSwapEffect = gfx::SWAPEFFECT_COPY;
    }
}

// Takes effect at the next device reset, when PresentationInterval is read again, and makes no
// difference while the alternate sync method is on.
void Display_SetVSync(bool enable) { g_GR.vsync = enable; }
void Display_AfterInit() {}
