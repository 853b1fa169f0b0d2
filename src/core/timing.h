// The engine clock and its sleeps.
#pragma once
#include <cstdint>

// Captures the clock's start reading. Only the first call counts, so that the clock never
// jumps back when the restart loop initialises the subsystems again.
void Timing_Init();
// Microseconds since Timing_Init, from CLOCK_MONOTONIC; any thread may read it.
uint64_t Timing_GetMicros();
// Returns after about that many microseconds (at most three seconds), keeping the window
// responsive. Zero and negative durations return at once.
void Timing_Sleep(int64_t micros);
// The frame limiter's entry; the same as Timing_Sleep.
void Common_Sleep(int64_t micros);
// Plain sleep of the calling thread.
void Thread_Sleep(int milliseconds);

// The part of a sleep, in milliseconds, left to the fine wait after the coarse sleep
// (10 unless "-sleepmargin" or options.ini's "SleepMargin" set it).
extern int g_SleepMarginMs;

// Only the duration split is exposed for tests: how a sleep of `micros` is divided.
struct SleepPlan {
    int64_t micros;       // total, after the three-second cap
    int64_t coarseMillis; // the timer part
};
SleepPlan Timing_PlanSleep(int64_t micros, int marginMs);
