// Request contexts: every result that reaches scripts asynchronously (HTTP replies, dialogs,
// buffer saves and loads, events posted by audio, networking and gamepads) waits as a context
// in one list, the request list. The async pass of every game step services the list on the
// main thread: a done context's completion fills async_load and names the Other event to
// perform; then the map and the context are freed.
#pragma once
#include <cstdint>
#include <vector>

enum AsyncStatus : int32_t {
    ASYNC_CREATED = 1,
    ASYNC_RECEIVING = 3,      // progress events while the reply arrives
    ASYNC_SENT = 5,           // GET or form POST sent
    ASYNC_POST_SENT = 6,      // a full request with the method "POST" sent
    ASYNC_DONE = 7,           // delivered on the next async pass
    ASYNC_WAIT_POST = 8,      // waiting for a worker slot
    ASYNC_WAIT_GET = 9,
    ASYNC_WAIT_REQUEST = 10,
};

constexpr int ASYNC_EVENT_HTTP = 62;
constexpr int ASYNC_EVENT_SAVE_LOAD = 72;
constexpr int ASYNC_EVENT_AUDIO_GROUP = 72;
constexpr int ASYNC_EVENT_AUDIO_RECORDING = 73;
constexpr int ASYNC_EVENT_AUDIO_PLAYBACK = 74;

struct AsyncContext;
// Fills *map with the ds_map that becomes async_load; returns the event number (above 59 for
// an event).
using AsyncCompletion = int (*)(AsyncContext* context, void* payload, int32_t* map);

// The base of every context. Fields belong to the main thread; HTTP workers keep their own
// transfer state, which the main thread copies in.
struct AsyncContext {
    AsyncContext* next = nullptr;
    bool active = true;                  // only active contexts are serviced
    int32_t status = ASYNC_CREATED;
    AsyncCompletion completion = nullptr;
    void (*cleanup)(AsyncContext* context) = nullptr;   // after the event: releases the payload
    void (*tick)(AsyncContext* context) = nullptr;      // every pass, before the status is examined
    void* payload = nullptr;
    char* url = nullptr;                 // owned; the url or name, or null
    int32_t id = 0;                      // the request id scripts see
    int32_t httpStatus = 200;
    int32_t headerMap = -1;              // ds_map of the response headers, destroyed with the context
    uint8_t* receive = nullptr;          // owned; requested size, every byte 0xFF
    int64_t receiveSize = 0;
    int64_t received = 0;
    int64_t expectedLength = -1;

    // Takes the next request id and links the context: at the front, or at the end when append
    // is set and the list is not empty.
    AsyncContext(const char* url, int64_t receiveSize, AsyncCompletion completion,
                 void (*cleanup)(AsyncContext*), void* payload, bool append);
    virtual ~AsyncContext();
    AsyncContext(const AsyncContext&) = delete;
    AsyncContext& operator=(const AsyncContext&) = delete;
};

// The id the next context will take (what a built-in returns before making one).
int32_t Async_PeekRequestId();
// Takes the next request id for a result that will be posted later without a context of its own.
int32_t Async_TakeRequestId();
// Tests start the count near its end.
void Async_SetNextRequestId(int32_t id);
AsyncContext* Async_Head();
// Unlinks the context (it stays allocated).
void Async_Unlink(AsyncContext* context);
// Unlinks and deletes.
void Async_RemoveContext(AsyncContext* context);
// Deletes every context (the end of the run, and a new state for tests).
void Async_DeleteAll();

// A completed result from a producer that already has its map: a done context at the end of
// the list, delivered on the next async pass after every context already waiting.
void Async_PostEvent(int32_t mapIndex, int32_t eventCode);
// The same with a buffer for the event's code to read: the game cannot delete it before the
// event ends, and it is deleted then, unless the code started something on it (an asynchronous
// load into it) that holds it still.
void Async_PostEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t eventCode);

struct AsyncPost {
    int32_t mapIndex;
    int32_t eventCode;   // 75: system event
};
// The posted events still in the list, in order (for inspection).
std::vector<AsyncPost> Async_PendingPosts();

// Feeds the list before each async pass (queued calls of other threads).
extern void (*g_AsyncPumps)();

// The progress map of a running HTTP request; returns 62.
int Http_MakeProgressMap(AsyncContext* context, void* payload, int32_t* map);
// Services the HTTP workers (set by the HTTP client; null until the first request).
extern void (*g_HttpPoll)();
