// The engine's one top-level window: creation, the handler that turns SDL's window events
// into the input side buffers and display requests (the window procedure), and the window
// operations behind the window_* built-ins.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

union SDL_Event;
struct SDL_Window;
struct SDL_Rect;
namespace platform { struct GLContext; }

// Game-header flags the window reads.
constexpr uint32_t WINDOW_FLAG_FULLSCREEN = 0x01;
constexpr uint32_t WINDOW_FLAG_SHOW_CURSOR = 0x20;
constexpr uint32_t WINDOW_FLAG_RESIZABLE = 0x40;
constexpr uint32_t WINDOW_FLAG_BORDERLESS = 0x4000;

constexpr int STOCK_CURSOR_COUNT = 15;

// The sizes the display code works with (client, windowed, pending and remembered sizes, the
// full-screen flag, the user-resized flag) live in its GraphicsDevice record (g_GR); the
// window reads and writes them there.
struct WindowState {
    SDL_Window* window = nullptr;
    platform::GLContext* context = nullptr;        // the GL context made with the window
    int32_t outerWidth = 0, outerHeight = 0;
    bool sizing = false;
    bool skipNextSize = true;
    int32_t captureCount = 0;
    int32_t minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
    int32_t cursorValue = 0;
    int32_t cursorIndex = 0;                       // stock cursor shown; 1 (none) hides it
    std::string caption;
    uint32_t colour = 0xFF000000;                  // ARGB, alpha always 0xFF
    bool focused = true;
    uint32_t headerFlags = 0;
    // Options of the game's options chunk that the window reads.
    bool showCursorOption = true;
    bool allowFullscreenSwitch = true;
};
extern WindowState g_Window;

struct WindowCreateInfo {
    int32_t width = 640, height = 480;             // the game header's window size
    uint32_t headerFlags = 0;
    const char* displayName = "";
    bool showCursorOption = true;
    bool allowFullscreenSwitch = true;
};
// False (with the console line) when no window could be made; the start sequence goes on.
bool Window_Create(const WindowCreateInfo& info);
// Where a new window goes and its client size: no wider than the screen, no taller than the
// screen less the caption and frame (nothing taken for a borderless window), centred with them.
SDL_Rect Window_PlaceOnScreen(int32_t width, int32_t height, const SDL_Rect& screen, uint32_t headerFlags);
void Window_Destroy();
// The window procedure: every SDL event other than a quit (the message pump calls it).
void WindowProc(const SDL_Event& event);
void Window_BringToFront();

// The mode-change countdown of the display code and the size it applies.
void Window_StartModeChange(int32_t frames);

void Window_SetCaption(const char* text);
const char* Window_GetCaption();
void Window_SetFullscreen(bool fullscreen);
bool Window_GetFullscreen();
void Window_SetMinWidth(int32_t value);
void Window_SetMaxWidth(int32_t value);
void Window_SetMinHeight(int32_t value);
void Window_SetMaxHeight(int32_t value);
void Window_SetCursor(int32_t value);
int32_t Window_GetCursor();
// The game options' show-cursor and Alt+Enter settings, read after the window exists.
void Window_SetOptions(bool showCursor, bool allowFullscreenSwitch);
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
void Window_SetPosition(int32_t x, int32_t y);
void Window_SetSize(int32_t width, int32_t height);
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
int32_t Window_GetX();
int32_t Window_GetY();
int32_t Window_GetWidth();
int32_t Window_GetHeight();
int32_t Window_GetWindowedWidth();
int32_t Window_GetWindowedHeight();
// The client size the mouse mapping divides by.
int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
// Monitor count; out holds 8 values per monitor (overlap rectangle, then work area).
int32_t Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>* out);
int32_t Window_GetMouseX();
int32_t Window_GetMouseY();
void Window_SetMousePosition(int32_t x, int32_t y);

// Colour packing (engine colours keep red in the low byte).
uint32_t Colour_AlphaToByte(double alpha);
uint32_t Colour_ToARGB(uint32_t colour, uint32_t alpha);
uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alpha);
uint32_t Colour_MergeChannels(uint32_t colour1, uint32_t colour2, double amount);

// The stock cursor a cr_* value maps to; -1 for a value outside the table.
int32_t Window_CursorIndex(int32_t value);

// Synthetic keys (keyboard_key_press / keyboard_key_release) go into this window's own event
// queue and arrive through WindowProc like typed keys; never to other programs.
void Window_PostSyntheticKey(int32_t vk, bool down);
// Whether a key is held right now, by the keyboard's own state (keyboard_check_direct).
bool Window_KeyDownDirect(int32_t vk);
