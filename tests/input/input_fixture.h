// Shared set-up of the input tests: a clean input state, an offscreen window whose events
// tests push through SDL's queue, and a small world of fake instances for the event passes.
#pragma once
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "platform/main_window.h"
#include "platform/messages.h"
#include "world/input_passes.h"
#include "world/input_state.h"
#include "world/runner_state.h"

// Every input value back to its start, the first-latch resync already done.
inline void ResetInput()
{
    // Both copies of the input are cleared: the one that messages fill and the one that a step
    // latches for the game. Clearing only one would let old input return at the next latch.
    memset(&g_InputGame, 0, sizeof g_InputGame);
    memset(&g_InputMessages, 0, sizeof g_InputMessages);
    memset(PointerStateTable, 0, sizeof PointerStateTable);
    memset(g_PreviousPointers, 0, sizeof g_PreviousPointers);
    g_KeyboardStringLength = 0;
    // The key map's start is not zero but each key mapped to itself, so it cannot be wiped with
    // memset like the rest.
    IO_KeyMapReset();
    IO_Resync = 0;
}

// One offscreen window for the whole test program (the engine makes its window once).
inline bool EnsureWindow()
{
    // Set only once creation succeeds, so a failed attempt is tried again by the next test.
    static bool made = false;
    if (made) return true;
    // The last argument 0 keeps a video driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WindowCreateInfo info;
    info.width = 800;
    info.height = 600;
    info.headerFlags = WINDOW_FLAG_RESIZABLE | WINDOW_FLAG_SHOW_CURSOR;
    info.displayName = "Input test";
    made = Window_Create(info);
    return made;
}

struct WindowTest : testing::Test {
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without a window.
        ASSERT_TRUE(EnsureWindow());
        RunFlag = 1;
        RunState = RUNSTATE_NONE;
        PumpMessages();   // whatever the window system queued at creation
        // Must follow the pump, or input left in the queue would end up in the freshly cleared
        // state.
        ResetInput();
        g_Window.captureCount = 0;
        // Set a second time because the events pumped above may have changed it.
        RunFlag = 1;
    }

    static uint32_t WindowId() { return SDL_GetWindowID(g_Window.window); }

    static void Key(SDL_Scancode scancode, SDL_Keycode sym, bool down, bool repeat = false, Uint16 mod = 0)
    {
        // The braces zero the whole event, so fields not set below have a known value.
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = WindowId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }

    static void Text(const char* text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = WindowId();
        // Copies at most one byte less than the buffer holds. The event was zeroed, so longer text
        // is cut but stays terminated.
        strncpy(e.text.text, text, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    }

    static void Button(uint8_t button, bool down, int x, int y)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = WindowId();
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }

    static void Motion(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = WindowId();
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }

    static void Wheel(int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = WindowId();
        e.wheel.y = y;
        SDL_PushEvent(&e);
    }

    static void WindowEvent(uint8_t event, int data1 = 0, int data2 = 0)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = WindowId();
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        SDL_PushEvent(&e);
    }

    // The main loop's order: messages are pumped, then the next step latches them.
    static void Step()
    {
        PumpMessages();
        // Latching before the pump would make each pushed event show up one step late.
        IO_Update();
    }
};

// Fake instances for the event passes: the passes see them only through g_InputWorld.
struct FakeInstance {
    int32_t id;
    int32_t object;
    // Left and top belong to the box, right and bottom do not. The all-zero default therefore
    // contains no point at all.
    float left, top, right, bottom;   // the point test's box
    uint64_t stamp = 0;
    int32_t mouseOver = 2;
    bool active = true;
};

struct FakeWorld {
    // objects listed per (type, number)
    std::vector<int32_t> lists[11][256];
    // Room for objects 0 to 7; the object number is used as an index without a check.
    std::vector<std::vector<FakeInstance*>> ownInstances = std::vector<std::vector<FakeInstance*>>(8);
    // Starts at 1, above the stamp of 0 that Add gives, so the first pass has a higher serial than
    // any instance just added.
    uint64_t counter = 1;
    std::vector<std::string> trace;

    // The callbacks capture nothing, so they find the installed world through this one pointer.
    // Only one world can be in use at a time.
    static FakeWorld*& Current()
    {
        static FakeWorld* world = nullptr;
        return world;
    }

    // The passes treat the pointer as opaque and hand it back to the callbacks. It must never be
    // used as a real CInstance.
    static FakeInstance* Fake(CInstance* i) { return reinterpret_cast<FakeInstance*>(i); }

    void Install()
    {
        Current() = this;
        g_InputWorld.listedObjects = [](int32_t type, int32_t number, const int32_t** objects) -> int32_t {
            // The caller receives a pointer into this list, which stays valid only until another
            // Listen call adds to it.
            auto& list = Current()->lists[type][number];
            *objects = list.data();
            return int32_t(list.size());
        };
        g_InputWorld.forEachOwnInstance = [](int32_t object, void (*visit)(CInstance*, void*), void* context) {
            // Walks a copy, so an instance added during a visit cannot invalidate the loop.
            std::vector<FakeInstance*> copy = Current()->ownInstances[size_t(object)];
            for (FakeInstance* f : copy) visit(reinterpret_cast<CInstance*>(f), context);
        };
        g_InputWorld.takePassSerial = []() { return Current()->counter++; };
        // Returns an address, so a pass can write the stamp as well as read it.
        g_InputWorld.creationStamp = [](CInstance* i) { return &Fake(i)->stamp; };
        g_InputWorld.mouseOverState = [](CInstance* i) { return &Fake(i)->mouseOver; };
        g_InputWorld.isActive = [](CInstance* i) { return Fake(i)->active; };
        g_InputWorld.collisionPoint = [](CInstance* i, float x, float y) {
            FakeInstance* f = Fake(i);
            return x >= f->left && x < f->right && y >= f->top && y < f->bottom;
        };
        g_InputWorld.perform = [](CInstance* self, CInstance*, int32_t type, int32_t number) {
            // Each performed event becomes "id:type/number", so instance 1 running type 6, number
            // 16 is recorded as "1:6/16".
            Current()->trace.push_back(std::to_string(Fake(self)->id) + ":" + std::to_string(type) + "/" +
                                       std::to_string(number));
        };
    }
    ~FakeWorld()
    {
        // The callbacks refer to this object, so the default ones go back before it disappears.
        g_InputWorld = g_DefaultInputWorld;
        Current() = nullptr;
    }

    FakeInstance* Add(int32_t id, int32_t object, float l = 0, float t = 0, float r = 0, float b = 0)
    {
        auto* f = new FakeInstance{id, object, l, t, r, b};
        f->stamp = 0;
        // The world owns the instances through pointers, so their addresses stay the same while
        // the lists grow.
        owned.emplace_back(f);
        ownInstances[size_t(object)].push_back(f);
        return f;
    }
    // Adds the object to the list for one event. The type must be below 11 and the number below
    // 256, the bounds of the table.
    void Listen(int32_t object, int32_t type, int32_t number) { lists[type][number].push_back(object); }

    std::vector<std::unique_ptr<FakeInstance>> owned;
};
