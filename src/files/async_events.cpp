#include "files/async_events.h"
#include <cstring>
#include "core/ds_map.h"
#include "core/memory.h"
#include "files/buffer.h"

void (*g_AsyncPumps)() = nullptr;
void (*g_HttpPoll)() = nullptr;

namespace {

AsyncContext* s_head = nullptr;
// The list's last context (null when it is empty): posting thousands of events in one step (a
// freed play queue gives back every buffer it held) appends each without walking the list.
AsyncContext* s_tail = nullptr;
int32_t s_nextId = 0;

// After the largest id the count starts again at 0: a negative id reads as a failed request.
int32_t TakeId()
{
    const int32_t id = s_nextId;
    s_nextId = id == INT32_MAX ? 0 : id + 1;
    return id;
}

// The payload of a posted event.
struct AsyncEventData {
    int32_t map;
    int32_t event;
    int32_t buffer;   // held while the event waits and released after it, or -1
    IBuffer* held;
};

int AsyncEvent_Complete(AsyncContext*, void* payload, int32_t* map)
{
    auto* data = static_cast<AsyncEventData*>(payload);
    *map = data->map;
    // The pass destroys async_load after the event; the cleanup must not destroy it again.
    data->map = -1;
    return data->event;
}

void AsyncEvent_Cleanup(AsyncContext* context)
{
    auto* data = static_cast<AsyncEventData*>(context->payload);
    if (!data) return;
    if (data->map >= 0) DsMap_Destroy(data->map);
    if (data->buffer >= 0) Buffer_ReleaseEventBuffer(data->buffer, data->held);
    delete data;
    context->payload = nullptr;
}

void Async_Post(int32_t map, int32_t buffer, int32_t event)
{
    // Held so that the event's code cannot delete it (and make its index another buffer's, which
    // the release would then delete).
    IBuffer* held = Buffer_Get(buffer);
    if (held) ++held->inUse;
    auto* data = new AsyncEventData{map, event, held ? buffer : -1, held};
    auto* context = new AsyncContext(nullptr, 0, AsyncEvent_Complete, AsyncEvent_Cleanup, data, true);
    context->status = ASYNC_DONE;
}

}  // namespace

AsyncContext::AsyncContext(const char* name, int64_t size, AsyncCompletion done, void (*clean)(AsyncContext*),
                           void* data, bool append)
    : completion(done), cleanup(clean), payload(data), id(TakeId())
{
    if (name) url = MemCopyText(name);
    if (size > 0) {
        receive = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(size_t(size)));
        if (receive) {
            memset(receive, 0xFF, size_t(size));
            receiveSize = size;
        }
    }
    if (append && s_head) {
        s_tail->next = this;
        s_tail = this;
    } else {
        next = s_head;
        s_head = this;
        if (!s_tail) s_tail = this;
    }
}

AsyncContext::~AsyncContext()
{
    MemFree(url);
    MemFree(receive);
    if (headerMap >= 0) DsMap_Destroy(headerMap);
}

int32_t Async_PeekRequestId() { return s_nextId; }
int32_t Async_TakeRequestId() { return TakeId(); }
void Async_SetNextRequestId(int32_t id) { s_nextId = id; }
AsyncContext* Async_Head() { return s_head; }

void Async_Unlink(AsyncContext* context)
{
    AsyncContext* before = nullptr;
    for (AsyncContext** link = &s_head; *link; before = *link, link = &(*link)->next) {
        if (*link == context) {
            *link = context->next;
            if (s_tail == context) s_tail = before;
            context->next = nullptr;
            return;
        }
    }
}

void Async_RemoveContext(AsyncContext* context)
{
    Async_Unlink(context);
    delete context;
}

void Async_DeleteAll()
{
    while (s_head) {
        AsyncContext* context = s_head;
        s_head = context->next;
        if (!s_head) s_tail = nullptr;
        if (context->cleanup) context->cleanup(context);
        delete context;
    }
}

void Async_PostEvent(int32_t mapIndex, int32_t eventCode) { Async_Post(mapIndex, -1, eventCode); }

void Async_PostEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t eventCode)
{
    Async_Post(mapIndex, bufferIndex, eventCode);
}

std::vector<AsyncPost> Async_PendingPosts()
{
    std::vector<AsyncPost> out;
    for (AsyncContext* c = s_head; c; c = c->next)
        if (c->completion == AsyncEvent_Complete) {
            auto* data = static_cast<AsyncEventData*>(c->payload);
            out.push_back({data->map, data->event});
        }
    return out;
}

int Http_MakeProgressMap(AsyncContext* context, void*, int32_t* map)
{
    int32_t m = DsMap_Create();
    DsMap_AddReal(m, "id", context->id);
    DsMap_AddReal(m, "status", 1);
    DsMap_AddString(m, "url", context->url ? context->url : "");
    DsMap_AddReal(m, "contentLength", double(context->expectedLength));
    DsMap_AddReal(m, "sizeDownloaded", double(context->received));
    *map = m;
    return ASYNC_EVENT_HTTP;
}
