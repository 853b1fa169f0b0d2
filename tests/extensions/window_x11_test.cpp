// The window services on a real X server (Xvfb): the clipboard both ways against xclip, the
// title as xdotool reads it, the keyboard focus, and a focus loss giving one step of pause event.
#include <gtest/gtest.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include "platform/main_window.h"
#include "platform/spawn.h"
#include "services/platform_state.h"
#include "support/builtin_call.h"
#include "support/console_recorder.h"

namespace {

struct XServer : ::testing::Test {
    static inline pid_t server = -1;
    static inline int serverOutput = -1;   // kept open while the server runs
    static inline SDL_Window* window = nullptr;
    static inline SDL_Window* other = nullptr;
    static inline unsigned long windowId = 0;

    static void SetUpTestSuite()
    {
        // The server picks a free display itself and writes its number once it accepts
        // clients: tests running side by side never share one.
        server = Spawn_StartReading({"Xvfb", "-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp"},
                                    &serverOutput);
        std::string number;
        for (int i = 0; i < 1000 && serverOutput >= 0 && number.find('\n') == std::string::npos; ++i) {
            char buffer[64];
            ssize_t n;
            while ((n = read(serverOutput, buffer, sizeof buffer)) > 0) number.append(buffer, size_t(n));
            if (number.find('\n') == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (number.find('\n') == std::string::npos) return;
        std::string name = ":" + number.substr(0, number.find('\n'));
        setenv("DISPLAY", name.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        window = SDL_CreateWindow("start", 0, 0, 160, 120, SDL_WINDOW_SHOWN);
        other = SDL_CreateWindow("other", 170, 0, 100, 100, SDL_WINDOW_SHOWN);
        g_Window.window = window;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (window && SDL_GetWindowWMInfo(window, &info)) windowId = info.info.x11.window;
    }
    static void TearDownTestSuite()
    {
        g_Window.window = nullptr;
        if (other) SDL_DestroyWindow(other);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (server > 0) kill(server, SIGTERM);
        if (serverOutput >= 0) close(serverOutput);
        serverOutput = -1;
    }
    void SetUp() override
    {
        if (!window || !windowId) GTEST_SKIP() << "no X server";
    }
    // Handles the main window's events as the engine's window procedure does.
    static void Pump()
    {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_WINDOWEVENT && e.window.windowID == SDL_GetWindowID(window)) WindowProc(e);
    }
    // Runs a helper while this process keeps serving X events (the clipboard owner must answer).
    static std::string RunPumping(const std::vector<std::string>& argv)
    {
        int fd = -1;
        pid_t pid = Spawn_StartReading(argv, &fd);
        std::string out;
        int code = 0;
        for (int i = 0; i < 1000; ++i) {
            Pump();
            char buffer[4096];
            ssize_t n;
            while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
            if (pid > 0 && Spawn_Poll(pid, &code)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        char buffer[4096];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
        if (fd >= 0) close(fd);
        return out;
    }
};

TEST_F(XServer, clipboard_round_trips_against_xclip)
{
    BuiltinCaller call;
    const char* texts[] = {"plain", "\xc3\xa6\xc3\xb8\xc3\xa5 \xe2\x9c\x93 \xe4\xb8\xad\xe6\x96\x87", "two\nlines"};
    for (const char* text : texts) {
        call.Call("clipboard_set_text", {Str(text)});
        EXPECT_EQ(RunPumping({"xclip", "-selection", "clipboard", "-o"}), text);
    }
    for (const char* text : texts) {
        std::string input = text;
        SpawnOptions options;
        options.input = &input;
        int code = -1;
        EXPECT_TRUE(Spawn_Run({"xclip", "-selection", "clipboard", "-i"}, options, &code));
        // xclip serves the selection from a process of its own once it has taken it (until the
        // next owner takes it over).
        std::string got;
        for (int i = 0; i < 200 && got != text; ++i) {
            Pump();
            got = call.Text("clipboard_get_text", {});
            if (got != text) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(got, text);
        EXPECT_EQ(call.Real("clipboard_has_text", {}), 1);
    }
    call.Call("clipboard_set_text", {Str("")});
    Pump();
    EXPECT_EQ(call.Real("clipboard_has_text", {}), 0);
    EXPECT_EQ(call.Text("clipboard_get_text", {}), "");
}

// The server takes the text in one request: a text longer than its request limit (16 MiB for
// Xvfb) must leave the clipboard as it was rather than draw a protocol error, which ends the
// process. A long text below the limit still goes through whole.
TEST_F(XServer, clipboard_text_beyond_the_servers_request_limit_changes_nothing)
{
    BuiltinCaller call;
    std::string below(4u << 20, 'b');
    call.Call("clipboard_set_text", {Str(below.c_str())});
    Pump();
    EXPECT_EQ(call.Text("clipboard_get_text", {}), below);
    std::string beyond(17u << 20, 'x');
    call.Call("clipboard_set_text", {Str(beyond.c_str())});
    Pump();
    EXPECT_EQ(call.Text("clipboard_get_text", {}).size(), below.size());
    EXPECT_EQ(call.Real("clipboard_has_text", {}), 1);
    call.Call("clipboard_set_text", {Str("after")});
    EXPECT_EQ(RunPumping({"xclip", "-selection", "clipboard", "-o"}), "after");
}

TEST_F(XServer, the_title_and_the_focus_as_other_programs_see_them)
{
    BuiltinCaller call;
    call.Call("set_application_title", {Str("Morvane \xe2\x9c\x93 title")});
    Pump();
    EXPECT_EQ(RunPumping({"xdotool", "getwindowname", std::to_string(windowId)}), "Morvane \xe2\x9c\x93 title\n");
    call.Call("set_application_title", {Num(3)});
    Pump();
    EXPECT_EQ(RunPumping({"xdotool", "getwindowname", std::to_string(windowId)}), "Morvane \xe2\x9c\x93 title\n");

    RunPumping({"xdotool", "windowfocus", "--sync", std::to_string(windowId)});
    for (int i = 0; i < 50 && call.Real("window_has_focus", {}) != 1; ++i) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(call.Real("window_has_focus", {}), 1);

    // Focus to the other window: one step of pause event, with its two lines in consecutive steps.
    ConsoleRecording trace(&g_TraceConsole);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(other, &info));
    RunPumping({"xdotool", "windowfocus", "--sync", std::to_string(info.info.x11.window)});
    for (int i = 0; i < 50 && call.Real("window_has_focus", {}) != 0; ++i) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pump();
    EXPECT_EQ(call.Real("window_has_focus", {}), 0);
    Zelto_Tick();
    EXPECT_EQ(call.Real("os_is_paused", {}), 1);
    EXPECT_EQ(trace.Text(), "Pause event has been registered for this frame\n");
    Zelto_Tick();
    EXPECT_EQ(call.Real("os_is_paused", {}), 0);
    EXPECT_EQ(trace.Text(), "Pause event has been registered for this frame\nPause event has been unregistered\n");
}

}  // namespace
