/*
 * Checks sleep planning, sleeping, the clock, the thread wrapper and the mutex against real time
 * and real threads. The planning cases are plain arithmetic; the sleep cases compare elapsed time
 * with the processor time of the calling thread, which tells waiting from spinning. The thread
 * cases pass Start a routine and a data pointer that the routine casts back, so the local behind
 * the pointer has to outlive the thread; Join before the end of the test sees to that. The sleep
 * margin and the thread creation hook are process-wide, so a test that changes one resets it.
 */
#include <gtest/gtest.h>
#include "core/threads.h"
#include "core/timing.h"
#include <atomic>
#include <cerrno>
#include <ctime>

struct PlanCase {
    int64_t micros;
    int marginMs;
    int64_t total, coarseMillis;
};

TEST(TimingSleep, splits_duration_into_timer_and_fine_wait)
{
    // The coarse part is the capped duration less the margin, in whole milliseconds, held within 0
    // to 3000: 16667 with margin 10 leaves 6667 microseconds, so 6. INT32_MIN has no 32-bit
    // negation, so the sum needs wider arithmetic.
    const PlanCase cases[] = {
        {0, 10, 0, 0},
        {-5, 10, 0, 0},
        {8000, 10, 8000, 0},          // shorter than the margin: no timer at all
        {16667, 10, 16667, 6},
        {10000, 10, 10000, 0},
        {16667, 0, 16667, 16},
        {16667, -3, 16667, 19},
        {2999999, 10, 2999999, 2989},
        {5000000, 10, 3000000, 2990}, // three seconds at most
        {16667, -100000, 16667, 3000},      // a negative margin ("-sleepmargin -100000") too
        {16667, INT32_MIN, 16667, 3000},
    };
    for (const auto& c : cases) {
        SleepPlan plan = Timing_PlanSleep(c.micros, c.marginMs);
        EXPECT_EQ(plan.micros, c.total) << c.micros;
        EXPECT_EQ(plan.coarseMillis, c.coarseMillis) << c.micros << " margin " << c.marginMs;
    }
}

namespace {
// Time the thread spends blocked adds nothing here, which is what makes a spin visible.
int64_t ThreadCpuMicros()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
}

TEST(TimingSleep, waits_the_whole_time_without_spinning_through_the_margin)
{
    Timing_Init();
    int saved = g_SleepMarginMs;
    g_SleepMarginMs = 20;   // the whole sleep lies inside the margin
    uint64_t start = Timing_GetMicros();
    int64_t cpu = ThreadCpuMicros();
    Timing_Sleep(20000);
    int64_t cpuUsed = ThreadCpuMicros() - cpu;
    uint64_t elapsed = Timing_GetMicros() - start;
    g_SleepMarginMs = saved;
    EXPECT_GE(elapsed, 20000u);
    // A spin would burn about 20 ms of processor time.
    EXPECT_LT(cpuUsed, 8000);
}

TEST(TimingSleep, zero_and_negative_return_at_once)
{
    Timing_Init();
    uint64_t start = Timing_GetMicros();
    Timing_Sleep(0);
    Timing_Sleep(-100000);
    // A negative duration taken as its absolute value would wait 100 ms and break this 50 ms
    // bound.
    EXPECT_LT(Timing_GetMicros() - start, 50000u);
}

TEST(TimingClock, never_goes_back_and_init_does_not_restart_it)
{
    Timing_Init();
    uint64_t a = Timing_GetMicros();
    Thread_Sleep(2);
    Timing_Init();
    uint64_t b = Timing_GetMicros();
    // A clock restarted by the second Timing_Init would put b near zero, below a + 2000.
    EXPECT_GE(b, a + 2000);
}

namespace {
int FinishAtOnce(CThread* thread)
{
    *static_cast<int*>(thread->data) = 42;
    return 7;
}

// The counter is atomic because the owner reads it while this loop is still adding to it.
int WorkUntilStopped(CThread* thread)
{
    auto* loops = static_cast<std::atomic<int>*>(thread->data);
    while (!thread->StopRequested()) {
        ++*loops;
        Thread_Sleep(1);
    }
    return 0;
}

int FailCreation(pthread_t*, void* (*)(void*), void*) { return EAGAIN; }
}

TEST(CThread, running_flag_clears_when_the_routine_returns)
{
    int seen = 0;
    CThread thread;
    EXPECT_FALSE(thread.running);
    ASSERT_TRUE(thread.Start(FinishAtOnce, &seen));
    thread.Join();
    EXPECT_EQ(seen, 42);
    EXPECT_FALSE(thread.running);
    thread.Join();   // a finished thread: returns at once
    EXPECT_STREQ(thread.mutex.Name(), "TermMutex");
}

TEST(CThread, owner_stops_a_polling_worker)
{
    std::atomic<int> loops{0};
    CThread thread;
    ASSERT_TRUE(thread.Start(WorkUntilStopped, &loops));
    while (loops.load() < 3) Thread_Sleep(1);
    // At least three rounds have run by now, so the stop meets a worker that is really polling.
    thread.RequestStop();
    thread.Join();
    EXPECT_FALSE(thread.running);
}

TEST(CThread, failed_start_keeps_the_error_and_clears_running)
{
    g_ThreadCreateHook = FailCreation;
    CThread thread;
    int unused = 0;
    EXPECT_FALSE(thread.Start(FinishAtOnce, &unused));
    // Cleared at once, or the next thread started in this process would fail too.
    g_ThreadCreateHook = nullptr;
    EXPECT_FALSE(thread.running);
    EXPECT_EQ(thread.lastError, EAGAIN);
    // No thread exists after the failed start, so Join must return without waiting.
    thread.Join();
}

TEST(CMutex, excludes_other_threads)
{
    CMutex mutex("comsmvlcallbacks");
    long counter = 0;
    auto work = [](CThread* thread) {
        auto* shared = static_cast<std::pair<CMutex*, long*>*>(thread->data);
        for (int i = 0; i < 100000; i++) {
            shared->first->Lock();
            // A plain long: without the lock, two threads could read the same value and lose an
            // increment, ending below 2 * 100000.
            ++*shared->second;
            shared->first->Unlock();
        }
        return 0;
    };
    std::pair<CMutex*, long*> shared{&mutex, &counter};
    CThread a, b;
    ASSERT_TRUE(a.Start(work, &shared));
    ASSERT_TRUE(b.Start(work, &shared));
    a.Join();
    b.Join();
    EXPECT_EQ(counter, 200000);
}
