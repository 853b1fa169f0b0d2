#include "platform/messages.h"
#include "world/runner_state.h"
#include <SDL.h>
#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> s_quitPosted{false};
PlatformEventHandler s_handler = nullptr;
}

void Platform_SetEventHandler(PlatformEventHandler handler) { s_handler = handler; }

bool Platform_ReceivesInput() { return s_handler && SDL_WasInit(SDL_INIT_VIDEO); }

void Runner_PostQuit() { s_quitPosted = true; }

void Platform_InstallHangupHandler()
{
    static_assert(std::atomic<bool>::is_always_lock_free, "the handler only stores a lock-free flag");
    struct sigaction old = {};
    if (sigaction(SIGHUP, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
    struct sigaction hangup = {};
    hangup.sa_handler = [](int) { Runner_PostQuit(); };
    sigemptyset(&hangup.sa_mask);
    hangup.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &hangup, nullptr);
}

void PumpMessages()
{
    if (s_quitPosted.exchange(false)) {
        RunFlag = 0;
        return;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            RunFlag = 0;
            return;
        }
        if (s_handler) s_handler(event);
    }
}
