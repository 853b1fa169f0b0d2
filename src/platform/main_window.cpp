#include "services/platform_state.h"
#include "platform/main_window.h"
#include "core/console.h"
#include "core/utf8.h"
#include "graphics/display.h"
#include "platform/gl_context.h"
#include "platform/messages.h"
#include "platform/virtual_key_codes.h"
#include "world/command_line.h"
#include "world/frame_tick.h"
#include "world/gamepad.h"
#include "world/input_passes.h"
#include "world/input_state.h"
#include "world/runner_state.h"
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstring>

WindowState g_Window;

namespace {

SDL_Cursor* s_stockCursors[STOCK_CURSOR_COUNT] = {};
uint32_t s_syntheticKeyEvent = 0;   // SDL user-event type of keyboard_key_press/release

constexpr SDL_SystemCursor s_stockCursorKinds[STOCK_CURSOR_COUNT] = {
    SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_ARROW /* none */, SDL_SYSTEM_CURSOR_CROSSHAIR,
    SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,
    SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_ARROW /* up arrow */,
    SDL_SYSTEM_CURSOR_WAIT, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_NO, SDL_SYSTEM_CURSOR_WAITARROW,
    SDL_SYSTEM_CURSOR_ARROW /* help */, SDL_SYSTEM_CURSOR_SIZEALL,
};
constexpr int CURSOR_NONE = 1;

// cr_* value -> stock cursor, for the values 0 down to -22.
constexpr int8_t s_cursorMap[23] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, 13, 10, 14};

void ApplyCursor()
{
    bool shown = g_Window.showCursorOption && g_Window.cursorIndex != CURSOR_NONE;
    if (shown && s_stockCursors[g_Window.cursorIndex]) SDL_SetCursor(s_stockCursors[g_Window.cursorIndex]);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

// The cursor a new window starts with: the arrow when both the header and the options show it.
void ResetCursor()
{
    WindowState& w = g_Window;
    if ((w.headerFlags & WINDOW_FLAG_SHOW_CURSOR) && w.showCursorOption) {
        w.cursorIndex = 0;
        w.cursorValue = 0;
    } else {
        w.cursorIndex = CURSOR_NONE;
        w.cursorValue = -1;
    }
    ApplyCursor();
}

// The window comes with its GL context (the graphics device draws into it); where no GL
// context can be made, a plain window still carries the input.
bool CreatePlatformWindow(int width, int height, uint32_t headerFlags)
{
    platform::GLContextDesc desc;
    desc.width = width;
    desc.height = height;
    desc.resizable = (headerFlags & WINDOW_FLAG_RESIZABLE) != 0;
    desc.borderless = (headerFlags & WINDOW_FLAG_BORDERLESS) != 0;
    std::string error;
    g_Window.context = platform::GLContext_Create(desc, &error);
    if (g_Window.context) {
        g_Window.window = static_cast<SDL_Window*>(platform::GLContext_Window(g_Window.context));
        return true;
    }
    g_TraceConsole->Output("No OpenGL context: %s\n", error.c_str());
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    g_Window.window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    return g_Window.window != nullptr;
}

void RecordKeyDown(int32_t vk, bool right, bool repeat)
{
    switch (vk) {
    case VK_MENU:
        IO_OnKeyDown(VK_MENU, repeat);
        IO_OnKeyDown(right ? VK_RMENU : VK_LMENU, repeat);
        return;
    case VK_CONTROL:
        IO_OnKeyDown(VK_CONTROL, repeat);
        IO_OnKeyDown(right ? VK_RCONTROL : VK_LCONTROL, repeat);
        return;
    case VK_SHIFT:
        IO_OnKeyDown(VK_SHIFT, repeat);
        IO_OnKeyDown(right ? VK_RSHIFT : VK_LSHIFT, repeat);
        return;
    default: IO_OnKeyDown(vk, repeat); return;
    }
}

void RecordKeyUp(int32_t vk, bool right)
{
    switch (vk) {
    case VK_MENU:
        IO_OnKeyUp(VK_MENU);
        IO_OnKeyUp(right ? VK_RMENU : VK_LMENU);
        return;
    case VK_CONTROL:
        IO_OnKeyUp(VK_CONTROL);
        IO_OnKeyUp(right ? VK_RCONTROL : VK_LCONTROL);
        return;
    case VK_SHIFT:
        IO_OnKeyUp(VK_SHIFT);
        IO_OnKeyUp(right ? VK_RSHIFT : VK_LSHIFT);
        return;
    default: IO_OnKeyUp(vk); return;
    }
}

// The characters that typing a key sends besides the text: backspace, tab, return, escape.
uint16_t ControlCharacter(int32_t vk)
{
    switch (vk) {
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    default: return 0;
    }
}

// The code each held key went down as, so that its release lets go of that same code even when
// Num Lock was switched while it was held (a keypad 8 that went down as VK_UP comes up as VK_UP).
int32_t s_heldCode[SDL_NUM_SCANCODES] = {};

bool NumLock(const SDL_KeyboardEvent& key) { return (key.keysym.mod & KMOD_NUM) != 0; }

void OnKeyDown(const SDL_KeyboardEvent& key)
{
    bool right = false;
    int32_t vk = VirtualKey_FromSDL(key.keysym.scancode, key.keysym.sym, NumLock(key), &right);
    if (key.keysym.scancode >= 0 && key.keysym.scancode < SDL_NUM_SCANCODES) s_heldCode[key.keysym.scancode] = vk;
    bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    // Alt+F4 ends a game that was reached through a restart with an exit game; otherwise it is
    // a key like any other.
    if (alt && vk == VK_F4 && !g_CommandLine.exitGame.empty()) RunState = RUNSTATE_END_GAME;
    if (vk != 0) RecordKeyDown(vk, right, key.repeat != 0);
    if (alt && vk == VK_RETURN && !key.repeat && g_Window.allowFullscreenSwitch)
        Window_SetFullscreen(!g_GR.fullscreen);
    if (uint16_t c = ControlCharacter(vk); c && !alt) IO_OnChar(c);
}

void OnKeyUp(const SDL_KeyboardEvent& key)
{
    bool right = false;
    int32_t vk = VirtualKey_FromSDL(key.keysym.scancode, key.keysym.sym, NumLock(key), &right);
    if (key.keysym.scancode >= 0 && key.keysym.scancode < SDL_NUM_SCANCODES) {
        int32_t& held = s_heldCode[key.keysym.scancode];
        if (held != 0) vk = held;
        held = 0;
    }
    if (vk != 0) RecordKeyUp(vk, right);
}

void OnText(const char* text)
{
    // Bytes that are no character (a sequence cut short, a stray continuation) arrive as U+FFFD.
    for (uint32_t cp; (cp = UTF8_Decode(&text)) != 0;) {
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            IO_OnChar(uint16_t(0xD800 + (cp >> 10)));
            IO_OnChar(uint16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            IO_OnChar(uint16_t(cp));
        }
    }
}

int32_t ButtonOf(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 0;
    }
}

// Buttons that came up while the window could not see it (hidden, or another program took the
// pointer): SDL still counts them held, so it drops the press of the next click on one of them
// and passes on only its release. Bit b - 1 for button b.
uint8_t s_unseenRelease = 0;

// A button's change at back-buffer coordinates.
void RecordButton(int32_t button, bool down, int x, int y)
{
    if (down) {
        if (++g_Window.captureCount == 1) SDL_CaptureMouse(SDL_TRUE);
        IO_OnMouseDown(button, x, y);
    } else {
        if (--g_Window.captureCount <= 0) {
            g_Window.captureCount = 0;
            SDL_CaptureMouse(SDL_FALSE);
        }
        IO_OnMouseUp(button, x, y);
    }
}

void OnMouseButton(const SDL_MouseButtonEvent& e, bool down)
{
    int32_t button = ButtonOf(e.button);
    if (button == 0) return;
    int x = e.x, y = e.y;
    Display_WindowToBackBuffer(&x, &y);
    const uint8_t bit = uint8_t(1u << (button - 1));
    // The release of a click whose press SDL kept back: the click is taken whole.
    if (!down && (s_unseenRelease & bit)) RecordButton(button, true, x, y);
    s_unseenRelease &= uint8_t(~bit);
    RecordButton(button, down, x, y);
}

// Back in focus: a button held here, or by SDL's count, that the device no longer holds was let
// go out of the window's sight. It is released now instead of staying down until clicked again.
void ReleaseButtonsLetGoUnseen()
{
    static constexpr uint8_t sdlButtons[IO_MOUSE_BUTTONS] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
    const uint32_t device = SDL_GetGlobalMouseState(nullptr, nullptr);
    const uint32_t counted = SDL_GetMouseState(nullptr, nullptr);
    for (int32_t button = 1; button <= IO_MOUSE_BUTTONS; ++button) {
        const uint32_t mask = SDL_BUTTON(sdlButtons[button - 1]);
        const bool heldHere = g_InputMessages.mouseDown[button - 1] != 0;
        if ((device & mask) || !(heldHere || (counted & mask))) continue;
        if (heldHere) RecordButton(button, false, g_InputMessages.mouseX, g_InputMessages.mouseY);
        s_unseenRelease |= uint8_t(1u << (button - 1));
    }
}

void OnMouseMotion(const SDL_MouseMotionEvent& e)
{
    int x = e.x, y = e.y;
    Display_WindowToBackBuffer(&x, &y);
    IO_OnMouseMove(x, y);
}

// WM_SIZE for a restore or maximise.
void OnResized()
{
    if (g_Window.sizing || g_GR.fullscreen) return;
    if (g_Window.skipNextSize) {
        g_Window.skipNextSize = false;
        return;
    }
    g_GR.userResized = true;
    int32_t width = Window_GetWidth();
    g_GR.pendingWidth = width == 0 ? -1 : width;
    g_GR.pendingHeight = width == 0 ? -1 : Window_GetHeight();
    Window_StartModeChange(10);
}

void OnWindowEvent(const SDL_WindowEvent& e)
{
    switch (e.event) {
    // The close button ends the game; the window itself (and the GL context the device still
    // draws with) goes at shutdown.
    case SDL_WINDOWEVENT_CLOSE: Runner_PostQuit(); break;
    // The size notice that the skip byte stands for is the one a window gets as it is first
    // shown. X does not send one, so once the window is up the next size change is the user's
    // own and must be followed.
    case SDL_WINDOWEVENT_SHOWN: g_Window.skipNextSize = false; break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: OnResized(); break;
    // The focused byte and the application-active byte move together on this platform.
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        g_Window.focused = g_ApplicationActive = true;
        ReleaseButtonsLetGoUnseen();
        break;
    // Losing the focus to another program gives the scripts one step of pause event.
    case SDL_WINDOWEVENT_FOCUS_LOST:
        g_Window.focused = g_ApplicationActive = false;
        OS_RegisterPauseEvent();
        break;
    case SDL_WINDOWEVENT_ENTER: ApplyCursor(); break;
    default: break;
    }
}

void OnDeviceChange()
{
    Joystick_Detect();
    Gamepad_DetectPads();
}

// The system cursor on the desktop, which each step's latch keeps on the game side (and a
// recording writes into every frame).
bool ReadCursor(int32_t* x, int32_t* y)
{
    int cx = 0, cy = 0;
    bool read = platform::Platform_GetGlobalMouse(&cx, &cy);
    *x = cx;
    *y = cy;
    return read;
}

}  // namespace

SDL_Rect Window_PlaceOnScreen(int32_t width, int32_t height, const SDL_Rect& screen, uint32_t headerFlags)
{
    // The window manager's frame is not known before the window is shown: room is left for a
    // standard desktop window's caption and its top and bottom frame edges, so that a window as
    // tall as the screen keeps its caption and its bottom rows on it. The window manager puts
    // the frame's corner where the window is asked to be.
    constexpr int32_t kFrameAllowance = 31;
    int32_t allowance = (headerFlags & WINDOW_FLAG_BORDERLESS) ? 0 : kFrameAllowance;
    SDL_Rect place;
    place.w = std::min(width, screen.w);
    place.h = std::min(height, std::max(1, screen.h - allowance));
    place.x = screen.x + (screen.w - place.w) / 2;
    place.y = screen.y + std::max(0, (screen.h - place.h - allowance) / 2);
    return place;
}

bool Window_Create(const WindowCreateInfo& info)
{
    WindowState& w = g_Window;
    w.headerFlags = info.headerFlags;
    w.showCursorOption = info.showCursorOption;
    w.allowFullscreenSwitch = info.allowFullscreenSwitch;
    g_GR.fullscreen = (info.headerFlags & WINDOW_FLAG_FULLSCREEN) != 0;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        g_TraceConsole->Output("Failed to create mainwindow\n");
        return false;
    }
    // With no display SDL falls back to a driver whose windows nobody sees: the game would
    // run on unseen. Such a driver is taken only when it was asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
        !(asked && strstr(asked, driver))) {
        g_TraceConsole->Output("No display to show the window on\n");
        g_TraceConsole->Output("Failed to create mainwindow\n");
        return false;
    }
    SDL_Rect screen = {0, 0, 640, 480};
    SDL_GetDisplayBounds(0, &screen);
    SDL_Rect place = Window_PlaceOnScreen(info.width, info.height, screen, info.headerFlags);
    int width = place.w, height = place.h;
    g_GR.clientWidth = width;
    g_GR.clientHeight = height;
    g_GR.windowedWidth = info.width;
    g_GR.windowedHeight = info.height;
    g_TraceConsole->Output("AdjustWindowRectEx\n");
    g_TraceConsole->Output("CreateWindowEx\n");
    if (!CreatePlatformWindow(width, height, info.headerFlags)) {
        g_TraceConsole->Output("Failed to create mainwindow\n");
        return false;
    }
    SDL_SetWindowPosition(w.window, place.x, place.y);
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right);   // all 0 when unknown
    w.outerWidth = width + left + right;
    w.outerHeight = height + top + bottom;
    Window_SetCaption(info.displayName);
    // The game starts full screen when its header asks for it (the window shows at the first
    // present, already over the screen).
    if (g_GR.fullscreen) platform::Platform_SetWindowFullscreen(w.window, true, nullptr);
    for (int i = 0; i < STOCK_CURSOR_COUNT; ++i)
        if (i != CURSOR_NONE && !s_stockCursors[i]) s_stockCursors[i] = SDL_CreateSystemCursor(s_stockCursorKinds[i]);
    ResetCursor();
    if (!s_syntheticKeyEvent) s_syntheticKeyEvent = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    Platform_SetEventHandler(WindowProc);
    g_IO_ReadCursor = ReadCursor;
    return true;
}

void Window_Destroy()
{
    if (!g_Window.window) return;
    if (g_Window.context) platform::GLContext_Destroy(g_Window.context);
    else SDL_DestroyWindow(g_Window.window);
    g_Window.window = nullptr;
    g_Window.context = nullptr;
    Platform_SetEventHandler(nullptr);
    g_IO_ReadCursor = nullptr;
    // As the window's destruction posts the quit message that ends the main loop.
    Runner_PostQuit();
}

void WindowProc(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT: OnWindowEvent(event.window); break;
    case SDL_KEYDOWN: OnKeyDown(event.key); break;
    case SDL_KEYUP: OnKeyUp(event.key); break;
    case SDL_TEXTINPUT: OnText(event.text.text); break;
    case SDL_MOUSEMOTION: OnMouseMotion(event.motion); break;
    case SDL_MOUSEBUTTONDOWN: OnMouseButton(event.button, true); break;
    case SDL_MOUSEBUTTONUP: OnMouseButton(event.button, false); break;
    case SDL_MOUSEWHEEL:
        if (event.wheel.y > 0) IO_OnWheelUp();
        else if (event.wheel.y < 0) IO_OnWheelDown();
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED: OnDeviceChange(); break;
    default:
        if (s_syntheticKeyEvent && event.type == s_syntheticKeyEvent) {
            // A repeat when the code the key map makes of it is held: the held keys are known
            // only by those codes, not by the key sent.
            int32_t vk = event.user.code;
            int64_t code = IO_KeyMapGet(vk);
            bool held = code >= 0 && code < IO_KEY_COUNT && g_InputMessages.keyDown[code];
            if (event.user.data1) RecordKeyDown(vk, false, held);
            else RecordKeyUp(vk, false);
        }
        break;
    }
}

void Window_BringToFront()
{
    if (!g_Window.window) return;
    SDL_ShowWindow(g_Window.window);
    SDL_RaiseWindow(g_Window.window);
}

void Window_StartModeChange(int32_t frames)
{
    int32_t& countdown = g_FrameTiming.deviceResetCountdown;
    if (frames == 1) countdown = 1;
    else if (countdown != 1 && countdown <= frames) countdown = frames;
}

void Window_SetCaption(const char* text)
{
    g_Window.caption = text ? text : "";
    if (g_Window.window) SDL_SetWindowTitle(g_Window.window, g_Window.caption.c_str());
}

const char* Window_GetCaption() { return g_Window.caption.c_str(); }

void Window_SetFullscreen(bool fullscreen)
{
    if (fullscreen == g_GR.fullscreen) return;
    if (fullscreen) {
        g_GR.rememberedWidth = g_GR.backBufferWidth;
        g_GR.rememberedHeight = g_GR.backBufferHeight;
    }
    g_GR.fullscreen = fullscreen;
    Window_StartModeChange(1);
}

bool Window_GetFullscreen() { return g_GR.fullscreen; }

namespace {
// The limits act at once on the window (the window manager keeps the frame outside them).
void ApplySizeLimits()
{
    if (!g_Window.window) return;
    const WindowState& w = g_Window;
    SDL_SetWindowMinimumSize(w.window, w.minWidth > 0 ? w.minWidth : 1, w.minHeight > 0 ? w.minHeight : 1);
    SDL_SetWindowMaximumSize(w.window, w.maxWidth > 0 ? w.maxWidth : 16384, w.maxHeight > 0 ? w.maxHeight : 16384);
}
}  // namespace

void Window_SetMinWidth(int32_t value) { g_Window.minWidth = value, ApplySizeLimits(); }
void Window_SetMaxWidth(int32_t value) { g_Window.maxWidth = value, ApplySizeLimits(); }
void Window_SetMinHeight(int32_t value) { g_Window.minHeight = value, ApplySizeLimits(); }
void Window_SetMaxHeight(int32_t value) { g_Window.maxHeight = value, ApplySizeLimits(); }

int32_t Window_CursorIndex(int32_t value)
{
    if (value > 0 || value < -22) return -1;
    return s_cursorMap[-value];
}

void Window_SetCursor(int32_t value)
{
    g_Window.cursorValue = value;
    int32_t index = Window_CursorIndex(value);
    if (index < 0 || !g_Window.showCursorOption) return;
    g_Window.cursorIndex = index;
    ApplyCursor();
}

int32_t Window_GetCursor() { return g_Window.cursorValue; }

void Window_SetOptions(bool showCursor, bool allowFullscreenSwitch)
{
    WindowState& w = g_Window;
    w.allowFullscreenSwitch = allowFullscreenSwitch;
    if (w.showCursorOption == showCursor) return;
    w.showCursorOption = showCursor;
    if (w.window) ResetCursor();
}

void Window_SetColour(uint32_t colour) { g_Window.colour = 0xFF000000u | (colour & 0xFFFFFF); }
uint32_t Window_GetColour() { return g_Window.colour & 0xFFFFFF; }

void Window_SetPosition(int32_t x, int32_t y)
{
    // SDL places the client area itself; the frame lies outside it.
    if (g_Window.window) SDL_SetWindowPosition(g_Window.window, x, y);
}

void Window_SetSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return;
    g_GR.pendingWidth = width;
    g_GR.pendingHeight = height;
    if ((width != g_GR.clientWidth || height != g_GR.clientHeight) && !g_GR.fullscreen) Window_StartModeChange(10);
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    g_GR.userResized = true;
}

int32_t Window_GetX()
{
    int x = 0, y = 0;
    if (g_Window.window) SDL_GetWindowPosition(g_Window.window, &x, &y);
    return x;
}

int32_t Window_GetY()
{
    int x = 0, y = 0;
    if (g_Window.window) SDL_GetWindowPosition(g_Window.window, &x, &y);
    return y;
}

int32_t Window_GetWidth()
{
    if (!g_Window.window) {
        g_TraceConsole->Output("GetClientRect failed\n");
        return 0;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(g_Window.window, &w, &h);
    return w;
}

int32_t Window_GetHeight()
{
    int w = 0, h = 0;
    if (g_Window.window) SDL_GetWindowSize(g_Window.window, &w, &h);
    return h;
}

int32_t Window_GetWindowedWidth() { return g_GR.windowedWidth; }
int32_t Window_GetWindowedHeight() { return g_GR.windowedHeight; }
int32_t Window_GetClientWidth() { return g_GR.clientWidth; }
int32_t Window_GetClientHeight() { return g_GR.clientHeight; }

int32_t Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>* out)
{
    out->clear();
    int count = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetNumVideoDisplays() : 0;
    if (count <= 0) return count < 0 ? 0 : count;
    out->assign(size_t(count) * 8, 0.0);
    for (int i = 0; i < count; ++i) {
        SDL_Rect area;
        if (SDL_GetDisplayUsableBounds(i, &area) != 0) continue;
        double left = area.x, top = area.y, right = double(area.x) + area.w, bottom = double(area.y) + area.h;
        double* v = out->data() + size_t(i) * 8;
        v[4] = left, v[5] = top, v[6] = right, v[7] = bottom;
        if (x2 > left && x1 < right && y2 > top && y1 < bottom) {
            v[0] = std::max(x1, left), v[1] = std::max(y1, top), v[2] = std::min(x2, right), v[3] = std::min(y2, bottom);
        }
    }
    return count;
}

int32_t Window_GetMouseX() { return IO_MouseWindowX(0); }
int32_t Window_GetMouseY() { return IO_MouseWindowY(0); }

void Window_SetMousePosition(int32_t x, int32_t y)
{
    if (!g_Window.focused || !g_Window.window) return;
    // The game's client points are back-buffer pixels (see OnMouseMotion).
    int wx = x, wy = y;
    Display_BackBufferToWindow(&wx, &wy);
    SDL_WarpMouseInWindow(g_Window.window, wx, wy);
}

uint32_t Colour_AlphaToByte(double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    return uint32_t(alpha * 255.0);
}

uint32_t Colour_ToARGB(uint32_t colour, uint32_t alpha)
{
    return (alpha << 24) | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alpha) { return (alpha << 24) | (colour & 0xFFFFFF); }

uint32_t Colour_MergeChannels(uint32_t colour1, uint32_t colour2, double amount)
{
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double a = (colour1 >> shift) & 0xFF, b = (colour2 >> shift) & 0xFF;
        double v = std::nearbyint(b * amount + a * (1.0 - amount));
        result |= uint32_t(std::clamp(v, 0.0, 255.0)) << shift;
    }
    return result;
}

void Window_PostSyntheticKey(int32_t vk, bool down)
{
    if (!s_syntheticKeyEvent) {
        if (!SDL_WasInit(SDL_INIT_EVENTS) && SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return;
        s_syntheticKeyEvent = SDL_RegisterEvents(1);
        if (s_syntheticKeyEvent == uint32_t(-1)) {
            s_syntheticKeyEvent = 0;
            return;
        }
    }
    SDL_Event e{};
    e.type = s_syntheticKeyEvent;
    e.user.code = vk;
    e.user.data1 = down ? reinterpret_cast<void*>(1) : nullptr;
    SDL_PushEvent(&e);
}

bool Window_KeyDownDirect(int32_t vk)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    auto symbolOf = [](int scancode) { return int32_t(SDL_GetKeyFromScancode(SDL_Scancode(scancode))); };
    return VirtualKey_HeldKeyGives(vk, state, count, symbolOf, (SDL_GetModState() & KMOD_NUM) != 0);
}
