#include "platform/messages.h"
#include "world/runner_state.h"
#include <SDL.h>
#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> s_quitPosted{false};
// An end asked for by a signal. It waits for the main loop: one that came while the game was
// still loading would otherwise be taken before the loop began and be lost.
std::atomic<bool> s_endSignalled{false};
PlatformEventHandler s_handler = nullptr;
}

void Platform_SetEventHandler(PlatformEventHandler handler) { s_handler = handler; }

bool Platform_ReceivesInput() { return s_handler && SDL_WasInit(SDL_INIT_VIDEO); }

void Runner_PostQuit() { s_quitPosted = true; }

void Platform_InstallSignalHandlers()
{
    static_assert(std::atomic<bool>::is_always_lock_free, "the handler only stores a lock-free flag");
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction end = {};
        end.sa_handler = [](int) { s_endSignalled = true; };
        sigemptyset(&end.sa_mask);
        // A second one ends the process at once, as a stuck game (a script that never returns)
        // is stopped from its terminal.
        end.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(sig, &end, nullptr);
    }
    // A reader that went away (a closed stdout pipe, a peer) fails the write instead.
    struct sigaction pipe = {};
    if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

void PumpMessages()
{
    if (s_quitPosted.exchange(false) || (RunFlag == 1 && s_endSignalled.exchange(false))) {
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
