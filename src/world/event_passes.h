// The event passes of the game step: step events, alarms, timelines, the Other events that
// depend on where an instance is, collisions and the asynchronous events. Each pass takes a
// serial from EventPassSerial and leaves out instances created after it began.
#pragma once
#include <cstdint>

struct CInstance;

void HandleStep(int number);
void HandleAlarm();
void TimeLine_StepAll();
void HandleOther();
void HandleCollision();
void Async_ProcessAll();
void Async_PerformEvent(int number);

// A pending asynchronous request (HTTP, dialogs, ...). The owner links it with
// Async_AddContext; the pass calls its routines on the main thread.
struct AsyncContext {
    AsyncContext* next = nullptr;
    bool active = true;
    int32_t state = 0;   // 3 running with progress to report, 7 finished
    // Fills async_load (a ds_map index) and returns the event number (60 and up for an event).
    int (*result)(AsyncContext* context, void* data, int32_t* asyncLoad) = nullptr;
    void (*cleanup)(AsyncContext* context) = nullptr;
    void (*tick)(AsyncContext* context) = nullptr;
    void* data = nullptr;
    // HTTP progress.
    const char* url = nullptr;
    int32_t requestId = 0;
    int64_t received = 0;
    int64_t contentLength = 0;
    virtual ~AsyncContext() = default;
};
void Async_AddContext(AsyncContext* context);
// Feeds the list before each pass (queued calls of other threads, the HTTP poll).
extern void (*g_AsyncPumps)();
// The progress map of a running HTTP request; returns 62.
int Http_MakeProgressMap(AsyncContext* context, void* data, int32_t* map);
