// The display_* and window_* built-ins called by name on the offscreen window: what each answers
// and what it changes.
#include "input_fixture.h"
#include <cmath>
#include <functional>
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/draw.h"
#include "support/builtin_call.h"
#include "world/frame_tick.h"
#include "core/array.h"
#include "graphics/view_map.h"
#include "world/options_chunk.h"

namespace {

struct WindowBuiltins : WindowTest {
    void SetUp() override
    {
        WindowTest::SetUp();
        g_FrameTiming.deviceResetCountdown = 0;
        g_GR.pendingWidth = g_GR.pendingHeight = -1;
        g_GR.fullscreen = false;
        g_GR.userResized = false;
    }
    void TearDown() override
    {
        g_FrameTiming.deviceResetCountdown = 0;
        g_GR.pendingWidth = g_GR.pendingHeight = -1;
        g_GR.fullscreen = false;
        g_GR.userResized = false;
        g_Window.focused = g_ApplicationActive = true;
    }
    BuiltinCaller call;
};

// One call: its arguments, the answer (NAN: the result is left as the caller prepared it,
// here undefined) and what the state must be afterwards.
struct Row {
    const char* name;
    std::vector<double> args;
    double answer;
    std::function<bool()> after;
};

RValue StringArg(const char* text)
{
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}

double Answer(BuiltinCaller& call, const Row& row)
{
    std::vector<RValue> args;
    for (double a : row.args) args.push_back(Value_Real(a));
    RValue r = call.Call(row.name, args);
    double d = (r.kind & KIND_MASK) == VALUE_REAL ? r.real : NAN;
    Value_Release(r);
    return d;
}

void CheckRows(BuiltinCaller& call, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        double got = Answer(call, row);
        if (std::isnan(row.answer)) {
            EXPECT_TRUE(std::isnan(got)) << row.name << " answered " << got;
        } else {
            EXPECT_EQ(got, row.answer) << row.name;
        }
        if (row.after) {
            EXPECT_TRUE(row.after()) << row.name << ": state after the call";
        }
    }
    EXPECT_TRUE(BuiltinCaller::errors.empty()) << BuiltinCaller::errors.front();
}

TEST_F(WindowBuiltins, window_calls_answer_and_change_the_window)
{
    const double none = NAN;
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    int w = 0, h = 0;   // earlier tests may have sized the window
    SDL_GetWindowSize(g_Window.window, &w, &h);
    g_GR.clientWidth = w;
    g_GR.clientHeight = h;
    CheckRows(call, {
        // The frame, icon and z-order switches do nothing here; their getters answer 0.
        {"window_set_visible", {0}, none, [] { return true; }},
        {"window_get_visible", {}, 1, nullptr},
        {"window_set_showborder", {1}, none, nullptr},
        {"window_get_showborder", {}, 0, nullptr},
        {"window_set_showicons", {1}, none, nullptr},
        {"window_get_showicons", {}, 0, nullptr},
        {"window_set_stayontop", {1}, none, nullptr},
        {"window_get_stayontop", {}, 0, nullptr},
        {"window_set_sizeable", {1}, none, nullptr},
        {"window_get_sizeable", {}, 0, nullptr},
        {"window_default", {}, none, nullptr},
        {"window_view_mouse_set", {0, 1, 1}, none, nullptr},
        {"window_views_mouse_set", {1, 1}, none, nullptr},
        // Colour: 24 bits kept, stored opaque; both spellings.
        {"window_set_colour", {double(0x7F123456)}, none, [] { return g_Window.colour == 0xFF123456u; }},
        {"window_get_color", {}, double(0x123456), nullptr},
        {"window_set_color", {255}, none, nullptr},
        {"window_get_colour", {}, 255, nullptr},
        // Cursor: the value is kept whatever it is; a known one shows its stock cursor.
        {"window_set_cursor", {-20}, none, [] { return g_Window.cursorIndex == 13; }},
        {"window_get_cursor", {}, -20, nullptr},
        {"window_set_cursor", {5}, none, [] { return g_Window.cursorIndex == 13; }},
        {"window_get_cursor", {}, 5, nullptr},
        {"window_set_cursor", {0}, none, [] { return g_Window.cursorIndex == 0; }},
        // Size limits reach the window.
        {"window_set_min_width", {300}, none, [] { return g_Window.minWidth == 300; }},
        {"window_set_max_width", {1000}, none, [] { return g_Window.maxWidth == 1000; }},
        {"window_set_min_height", {200}, none, [] { return g_Window.minHeight == 200; }},
        {"window_set_max_height", {900}, none,
         [] {
             int w = 0, h = 0;
             SDL_GetWindowMaximumSize(g_Window.window, &w, &h);
             return g_Window.maxHeight == 900 && w == 1000 && h == 900;
         }},
        {"window_set_max_width", {-1}, none, [] { return g_Window.maxWidth == -1; }},
        {"window_set_max_height", {-1}, none, nullptr},
        {"window_set_min_width", {-1}, none, nullptr},
        {"window_set_min_height", {-1}, none, nullptr},
        // Client size: read from the window.
        {"window_get_width", {}, double(w), nullptr},
        {"window_get_height", {}, double(h), nullptr},
        // A size request goes through the mode-change countdown; 0 or less is ignored.
        {"window_set_size", {0, 300}, none, [] { return g_GR.pendingWidth == -1 && g_FrameTiming.deviceResetCountdown == 0; }},
        {"window_set_size", {double(w), double(h)}, none,
         [w] { return g_GR.pendingWidth == w && g_FrameTiming.deviceResetCountdown == 0; }},
        {"window_set_size", {640, 400}, none,
         [] { return g_GR.pendingWidth == 640 && g_GR.pendingHeight == 400 && g_FrameTiming.deviceResetCountdown == 10; }},
        // A rectangle also marks the window as placed by the game.
        {"window_set_rectangle", {10, 20, 700, 500}, none,
         [] { return g_GR.pendingWidth == 700 && g_GR.pendingHeight == 500 && g_GR.userResized; }},
        // Full screen: the flag, a reset on the next frame.
        {"window_get_fullscreen", {}, 0, nullptr},
        {"window_set_fullscreen", {1}, none,
         [] { return g_GR.fullscreen && g_FrameTiming.deviceResetCountdown == 1 && g_GR.rememberedWidth == g_GR.backBufferWidth; }},
        {"window_get_fullscreen", {}, 1, nullptr},
        {"window_set_fullscreen", {0}, none, [] { return !g_GR.fullscreen; }},
        // Caption: kept and shown; an empty text gives an empty title.
        {"window_set_caption", {}, none, nullptr},
        // The window's position and the display it is on.
        {"window_get_visible_rects", {-100, -100, 50, 60}, none, nullptr},
        // Position: the client area's corner; centring puts it in the middle of the display.
        {"window_set_position", {30, 40}, none, nullptr},
        {"window_get_x", {}, 30, nullptr},
        {"window_get_y", {}, 40, nullptr},
        {"window_center", {}, none, nullptr},
        {"window_get_x", {}, double((desktop.w - w) / 2), nullptr},
        {"window_get_y", {}, double((desktop.h - h) / 2), nullptr},
        // Mouse: the latched position in the window.
        {"window_mouse_get_x", {}, 0, nullptr},
        {"window_mouse_get_y", {}, 0, nullptr},
    });
    // The calls that take strings or answer arrays.
    call.Call("window_set_caption", {StringArg("Title")});
    EXPECT_EQ(call.Text("window_get_caption", {}), "Title");
    EXPECT_STREQ(SDL_GetWindowTitle(g_Window.window), "Title");
    call.Call("window_set_caption", {StringArg("")});
    EXPECT_EQ(call.Text("window_get_caption", {}), "");
    EXPECT_STREQ(SDL_GetWindowTitle(g_Window.window), "");
    RValue rects = call.Call("window_get_visible_rects", {Value_Real(-100), Value_Real(-100), Value_Real(50), Value_Real(60)});
    ASSERT_EQ(rects.kind & KIND_MASK, VALUE_ARRAY);
    const double expected[8] = {0, 0, 50, 60, 0, 0, double(desktop.w), double(desktop.h)};
    ASSERT_EQ(Array_RowLength(rects, 0), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Array_Element(rects, 0, i)->real, expected[i]) << "value " << i + 1;
    Value_Release(rects);

    Motion(120, 90);
    Step();
    EXPECT_EQ(call.Real("window_mouse_get_x", {}), 120);
    EXPECT_EQ(call.Real("window_mouse_get_y", {}), 90);
    g_ViewMapCurrentRoom = nullptr;   // without a room the room position is the window's
    EXPECT_EQ(call.Real("window_views_mouse_get_x", {}), 120);
    EXPECT_EQ(call.Real("window_views_mouse_get_y", {}), 90);
}

TEST_F(WindowBuiltins, cursor_moves_only_while_the_window_has_the_focus)
{
    // Focus follows the window's events, and both the window and the desktop moves obey it.
    for (bool focused : {false, true}) {
        WindowEvent(focused ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
        PumpMessages();
        EXPECT_EQ(g_Window.focused, focused);
        EXPECT_EQ(g_ApplicationActive, focused);
        SDL_WarpMouseInWindow(g_Window.window, 1, 1);
        PumpMessages();
        call.Call("window_mouse_set", {Value_Real(40), Value_Real(30)});
        PumpMessages();
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        EXPECT_EQ(x, focused ? 40 : 1) << "focused " << focused;
        EXPECT_EQ(y, focused ? 30 : 1);
    }
}

TEST_F(WindowBuiltins, display_calls_answer_and_change_the_display_state)
{
    const double none = NAN;
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    CheckRows(call, {
        {"display_get_width", {}, double(desktop.w), nullptr},
        {"display_get_height", {}, double(desktop.h), nullptr},
        {"display_get_colordepth", {}, 32, nullptr},
        {"display_get_frequency", {}, -1, nullptr},  // the offscreen display names no rate
        {"display_get_orientation", {}, 0, nullptr},
        {"display_test_all", {double(desktop.w), double(desktop.h), 0, 0}, 1, nullptr},
        {"display_test_all", {double(desktop.w) + 8, 0, 0, 0}, 0, nullptr},
        {"display_set_size", {double(desktop.w), double(desktop.h)}, 1, [] { return g_GR.hasDisplayMode; }},
        {"display_set_colordepth", {16}, 0, nullptr},
        {"display_set_frequency", {75}, 0, nullptr},
        {"display_set_all", {double(desktop.w), double(desktop.h), 0, 32}, 1, nullptr},
        {"display_reset", {8, 1}, none,
         [] { return g_GR.multiSampleType == 8 && g_GR.vsync && g_FrameTiming.deviceResetCountdown == 1; }},
        {"display_reset", {3, 0}, none, [] { return g_GR.multiSampleType == 0 && !g_GR.vsync; }},
        {"display_get_windows_alternate_sync", {}, 0, nullptr},
        {"display_set_windows_alternate_sync", {1}, 0, [] { return g_GR.alternateSync; }},
        {"display_get_windows_alternate_sync", {}, 1, nullptr},
        {"display_set_windows_alternate_sync", {0}, 0, nullptr},
        {"display_set_windows_vertex_buffer_method", {2}, 0, nullptr},
        {"display_get_windows_vertex_buffer_method", {}, 2, nullptr},
        {"display_set_windows_vertex_buffer_method", {3}, 0, nullptr},  // unknown: unchanged
        {"display_get_windows_vertex_buffer_method", {}, 2, nullptr},
        {"display_set_windows_vertex_buffer_method", {0}, 0, nullptr},
        {"display_get_windows_vertex_buffer_method", {}, 0, nullptr},
        {"draw_enable_drawevent", {0}, none, [] { return !g_DisplaySwitches.drawEvent; }},
        {"draw_enable_drawevent", {1}, none, [] { return g_DisplaySwitches.drawEvent; }},
        {"draw_enable_swf_aa", {1}, none, [] { return g_DisplaySwitches.swfAA; }},
        {"draw_set_swf_aa_level", {2}, none, nullptr},
        {"draw_get_swf_aa_level", {}, 1, nullptr},
        {"draw_set_swf_aa_level", {-1}, none, nullptr},
        {"draw_get_swf_aa_level", {}, 0, nullptr},
        {"draw_set_swf_aa_level", {0.25}, none, nullptr},
        {"draw_get_swf_aa_level", {}, 0.25, nullptr},
    });
    g_GR.hasDisplayMode = false;
    g_GR.alternateSync = false;
    Display_SetAntialias(0);
    g_GR.vsync = false;
}

// A new window is no larger than the screen, and leaves room for its caption and frame so that
// both its caption and its bottom rows stay on the screen; a borderless window takes the whole
// height. The frame's corner goes where the window is placed.
TEST(WindowPlace, new_windows_fit_the_screen_with_their_frame)
{
    struct Case {
        int32_t width, height;
        SDL_Rect screen;
        uint32_t flags;
        SDL_Rect place;
    } cases[] = {
        {640, 480, {0, 0, 1920, 1080}, 0, {640, 284, 640, 480}},
        {1920, 1080, {0, 0, 1920, 1080}, 0, {0, 0, 1920, 1049}},
        {1920, 1080, {0, 0, 1920, 1080}, WINDOW_FLAG_RESIZABLE, {0, 0, 1920, 1049}},
        {1920, 1080, {0, 0, 1920, 1080}, WINDOW_FLAG_BORDERLESS, {0, 0, 1920, 1080}},
        {640, 480, {0, 0, 1920, 1080}, WINDOW_FLAG_BORDERLESS, {640, 300, 640, 480}},
        {3000, 2000, {0, 0, 1280, 720}, 0, {0, 0, 1280, 689}},
        {1280, 689, {0, 0, 1280, 720}, 0, {0, 0, 1280, 689}},
        {1280, 700, {1280, 0, 1920, 1080}, 0, {1600, 174, 1280, 700}},
        {100, 100, {0, 0, 100, 20}, 0, {0, 0, 100, 1}},
    };
    for (const Case& c : cases) {
        SDL_Rect p = Window_PlaceOnScreen(c.width, c.height, c.screen, c.flags);
        EXPECT_EQ(std::vector<int>({p.x, p.y, p.w, p.h}), std::vector<int>({c.place.x, c.place.y, c.place.w, c.place.h}))
            << c.width << "x" << c.height << " on " << c.screen.w << "x" << c.screen.h << " flags " << c.flags;
    }
}

}  // namespace
