// Thread and lock objects for the few worker threads (debugger keep-alive, Ogg streaming,
// audio-group loading).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>

// A real mutual-exclusion lock; the name only labels it.
class CMutex {
public:
    explicit CMutex(const char* name) : m_name(name) {}
    bool Lock()
    {
        m_mutex.lock();
        return true;
    }
    void Unlock() { m_mutex.unlock(); }
    const char* Name() const { return m_name; }

private:
    const char* m_name;
    std::mutex m_mutex;
};

class CThread;
using ThreadRoutine = int (*)(CThread* thread);

class CThread {
public:
    CThread();
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // True when the thread was created; false with the error code kept.
    bool Start(ThreadRoutine routine, void* data);
    // Waits for the thread to end, without limit; at once for a finished or never-started one.
    void Join();

    // Stop request: the owner sets it under the lock, the routine polls it under the lock.
    void RequestStop();
    bool StopRequested();

    int lastError = 0;
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> running{false};
    void* data = nullptr;
    ThreadRoutine routine = nullptr;
    CMutex mutex{"TermMutex"};

private:
    static void* Trampoline(void* self);
    pthread_t m_handle{};
    bool m_joinable = false;
};

// Runs between CThread::Start and the creation of the OS thread; tests use it to make the
// creation fail. Null in normal runs.
extern int (*g_ThreadCreateHook)(pthread_t*, void* (*)(void*), void*);
