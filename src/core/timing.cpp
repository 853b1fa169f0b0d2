#include "core/timing.h"
#include "platform/messages.h"
#include <algorithm>
#include <atomic>
#include <mutex>
#include <ctime>
#include <sched.h>

int g_SleepMarginMs = 10;

namespace {
constexpr int64_t SLEEP_CAP_US = 3000000;
std::atomic<uint64_t> s_start{0};
std::atomic<bool> s_started{false};

uint64_t MonotonicMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

void SleepMicros(int64_t micros)
{
    if (micros <= 0) return;
    timespec ts;
    ts.tv_sec = time_t(micros / 1000000);
    ts.tv_nsec = long(micros % 1000000) * 1000;
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
    }
}
}

void Timing_Init()
{
    static std::mutex s_initMutex;
    std::lock_guard<std::mutex> lock(s_initMutex);
    if (s_started.load(std::memory_order_relaxed)) return;
    s_start.store(MonotonicMicros(), std::memory_order_relaxed);
    s_started.store(true, std::memory_order_release);
}

uint64_t Timing_GetMicros()
{
    // A read before Timing_Init starts the clock there, so that it never jumps back later.
    if (!s_started.load(std::memory_order_acquire)) Timing_Init();
    return MonotonicMicros() - s_start.load(std::memory_order_acquire);
}

SleepPlan Timing_PlanSleep(int64_t micros, int marginMs)
{
    SleepPlan plan{0, 0};
    if (micros <= 0) return plan;
    if (micros > SLEEP_CAP_US - 1) micros = SLEEP_CAP_US;
    plan.micros = micros;
    int64_t ms = (micros - int64_t(marginMs) * 1000) / 1000;
    // A negative margin lengthens the timer's part; it never takes the wait past the cap.
    plan.coarseMillis = std::clamp<int64_t>(ms, 0, SLEEP_CAP_US / 1000);
    return plan;
}

void Timing_Sleep(int64_t micros)
{
    SleepPlan plan = Timing_PlanSleep(micros, g_SleepMarginMs);
    if (plan.micros <= 0) return;
    uint64_t t0 = Timing_GetMicros();
    uint64_t end = t0 + uint64_t(plan.micros);
    if (plan.coarseMillis > 0) SleepMicros(plan.coarseMillis * 1000);
    // The margin keeps the window responsive; it sleeps in short slices instead of spinning,
    // and only the last fraction of a millisecond is waited out with yields.
    for (;;) {
        PumpMessages();
        uint64_t t = Timing_GetMicros();
        if (t < t0 || t >= end) break;
        uint64_t left = end - t;
        if (left > 300) SleepMicros(int64_t(left - 200 < 1000 ? left - 200 : 1000));
        else sched_yield();
    }
}

void Common_Sleep(int64_t micros) { Timing_Sleep(micros); }

void Thread_Sleep(int milliseconds) { SleepMicros(int64_t(milliseconds) * 1000); }
