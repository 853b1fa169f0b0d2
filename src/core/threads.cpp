/*
 * Runs a routine on a POSIX thread: Start stores its inputs before creation, Trampoline calls it,
 * and Join, which the destructor also runs, reclaims it.
 */
#include "core/threads.h"
#include <atomic>

int (*g_ThreadCreateHook)(pthread_t*, void* (*)(void*), void*) = nullptr;

CThread::CThread() = default;

CThread::~CThread() { Join(); }

void* CThread::Trampoline(void* self)
{
    auto* thread = static_cast<CThread*>(self);
    int result = thread->routine(thread);
    thread->running = false;
    return reinterpret_cast<void*>(intptr_t(result));
}

bool CThread::Start(ThreadRoutine startRoutine, void* startData)
{
    data = startData;
    routine = startRoutine;
    // Set before creation, since a short routine may finish and clear it before Start returns.
    running = true;
    int error = g_ThreadCreateHook ? g_ThreadCreateHook(&m_handle, Trampoline, this)
                                   : pthread_create(&m_handle, nullptr, Trampoline, this);
    if (error != 0) {
        lastError = error;
        running = false;
        return false;
    }
    m_joinable = true;
    return true;
}

void CThread::Join()
{
    if (!m_joinable) return;
    pthread_join(m_handle, nullptr);
    // Lets the destructor follow an explicit Join without joining the handle twice.
    m_joinable = false;
}

// Interrupts nothing: a routine that ignores the flag keeps Join waiting.
void CThread::RequestStop()
{
    mutex.Lock();
    stopRequest = true;
    mutex.Unlock();
}

bool CThread::StopRequested()
{
    mutex.Lock();
    bool stop = stopRequest;
    mutex.Unlock();
    return stop;
}
