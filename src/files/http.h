// The HTTP client: one worker thread per running request (at most 8; later requests wait in
// the request list), libcurl underneath. Workers touch only their own transfer state; the main
// thread copies it into the context on every async pass and builds every ds_map.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "files/async_events.h"

// The largest reply body kept (a runner setting): a reply past it ends with "status" -1.
extern int64_t g_HttpMaxReplyBytes;
// A reply that brings less than a byte a second for this long ends with "status" -1 (a runner
// setting).
extern int32_t g_HttpStallSeconds;

// The completion of a GET whose reply a subsystem decodes itself (sprites and backgrounds from
// URLs): runs on the main thread with the whole reply; fills *map and returns the event number.
// `failed` is set when the transfer did not complete.
using HttpBytesDone = int (*)(const char* url, int32_t httpStatus, bool failed, const uint8_t* bytes, size_t size,
                              void* payload, int32_t* map);

enum HttpResultKind { HTTP_RESULT_TEXT, HTTP_RESULT_FILE, HTTP_RESULT_BUFFER };

struct HttpRequest {
    std::string url;
    std::string method;        // empty: GET, or the form POST when body is set and form is true
    bool form = false;         // http_post_string
    std::string headerText;    // "Key: Value\r\n" lines
    std::string body;
    HttpResultKind result = HTTP_RESULT_TEXT;
    std::string filePath;      // resolved, for HTTP_RESULT_FILE
    int32_t targetBuffer = -1; // for HTTP_RESULT_BUFFER, held in use until delivered
    HttpBytesDone bytesDone = nullptr;   // Http_Get
    void (*freePayload)(void*) = nullptr;
    void* payload = nullptr;
};

// Creates the context and starts its worker, or leaves it waiting (status 8, 9 or 10). The
// request id; a client that cannot start still gets a context that completes with "status" -1.
int32_t Http_Start(HttpRequest request);
// A GET handing its reply to `done`; `freePayload` runs when the request is deleted.
int32_t Http_Get(const char* url, HttpBytesDone done, void (*freePayload)(void*), void* payload);
// Reaps finished workers and starts waiting requests (the async pass calls it first).
void Http_Poll();
// The number of workers running now.
int Http_RunningCount();
// Whether a url may be fetched: "http://" or "https://" at its start, same case.
bool Http_IsHttpUrl(const char* url);
// "Key: Value\r\n" for every pair of the map in its order; false when a key or value holds CR
// or LF. A "Content-Length" pair sets *contentLength.
bool Http_HeaderMapToText(int32_t map, std::string* out, int64_t* contentLength);
