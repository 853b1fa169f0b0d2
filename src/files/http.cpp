#include "files/http.h"
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <thread>
#include <vector>
#include "core/console.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "core/memory.h"
#include "core/string_ops.h"
#include "files/buffer.h"
#include "files/file_access.h"

int64_t g_HttpMaxReplyBytes = int64_t(256) << 20;
int32_t g_HttpStallSeconds = 60;

namespace {

constexpr int kMaxWorkers = 8;

struct HttpContext : AsyncContext {
    HttpRequest request;
    std::thread worker;
    bool started = false;
    // Transfer state: written by the worker, read by the main thread.
    std::atomic<bool> finished{false};
    std::atomic<bool> abort{false};
    std::atomic<int32_t> phase{0};
    std::atomic<int64_t> got{0};
    std::atomic<int64_t> expected{-1};
    // The worker's own until `finished` is seen.
    std::vector<uint8_t> data;
    std::string headerText;
    std::string error;
    long code = 0;
    bool failed = false;
    // The header map's own stamp: the event's code may destroy it and a later map take its
    // index, which the context must then leave alone.
    uint64_t headerStamp = 0;

    HttpContext(HttpRequest r, AsyncCompletion done);
    ~HttpContext() override;
};

std::vector<HttpContext*> s_running;

void Http_Forget(HttpContext* context)
{
    s_running.erase(std::remove(s_running.begin(), s_running.end(), context), s_running.end());
}

HttpContext::~HttpContext()
{
    abort = true;
    if (worker.joinable()) worker.join();
    Http_Forget(this);
    const CDS_Map* headers = Ds_Maps().Get(headerMap);
    if (!headers || headers->Stamp() != headerStamp) headerMap = -1;
    if (request.freePayload) request.freePayload(request.payload);
    if (request.targetBuffer >= 0) {
        IBuffer* buffer = Buffer_Get(request.targetBuffer);
        if (buffer && buffer->inUse > 0) --buffer->inUse;
    }
}

size_t OnBody(char* bytes, size_t size, size_t count, void* user)
{
    auto* c = static_cast<HttpContext*>(user);
    size_t length = size * count;
    c->phase = ASYNC_RECEIVING;
    // Content-Length is only a hint: the block grows with what arrives, up to the cap.
    if (int64_t(c->data.size() + length) > g_HttpMaxReplyBytes) {
        c->error = "InternetReadFile: reply larger than the limit";
        return CURL_WRITEFUNC_ERROR;
    }
    c->data.insert(c->data.end(), bytes, bytes + length);
    c->got = int64_t(c->data.size());
    return length;
}

size_t OnHeader(char* bytes, size_t size, size_t count, void* user)
{
    auto* c = static_cast<HttpContext*>(user);
    size_t length = size * count;
    // A redirect's or a 100-continue's headers are replaced by the final response's.
    if (length >= 5 && memcmp(bytes, "HTTP/", 5) == 0) c->headerText.clear();
    if (c->headerText.size() + length <= 1 << 20) c->headerText.append(bytes, length);
    return length;
}

int OnProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t)
{
    auto* c = static_cast<HttpContext*>(user);
    if (c->phase == ASYNC_RECEIVING) c->expected = total > 0 ? int64_t(total) : -1;
    return c->abort ? 1 : 0;
}

const char* Operation(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: case CURLE_COULDNT_CONNECT: case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PEER_FAILED_VERIFICATION: case CURLE_SSL_CONNECT_ERROR: return "InternetConnect";
    case CURLE_WRITE_ERROR: case CURLE_RECV_ERROR: case CURLE_PARTIAL_FILE: return "InternetReadFile";
    default: return "HttpSendRequest";
    }
}

void Http_Work(HttpContext* c)
{
    CURL* curl = curl_easy_init();
    if (!curl) {
        c->error = "InternetOpen: no client";
        c->failed = true;
        c->finished = true;
        return;
    }
    const HttpRequest& r = c->request;
    // A space is sent as "%20", as a browser sends it: the client refuses a url holding one,
    // where a game's url built from a player's text often does.
    std::string wireUrl;
    for (char ch : r.url) {
        if (ch == ' ') wireUrl += "%20";
        else wireUrl += ch;
    }
    curl_easy_setopt(curl, CURLOPT_URL, wireUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Morvane HTTP");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The certificates trusted are the system's, or those of the bundle the environment names
    // as other TLS clients take it (CURL_CA_BUNDLE as curl does, SSL_CERT_FILE as OpenSSL does).
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
        if (const char* bundle = getenv(name); bundle && *bundle) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
            break;
        }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A request given up while its host name is still being looked up (the game ends or
    // restarts, or the connect time-out passes) leaves the lookup to finish on its own thread:
    // the client would otherwise wait for it, and the game with it, for as long as the
    // player's resolver takes to answer or give up.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending would hold the request, and its worker slot, for the rest of
    // the run.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(g_HttpStallSeconds));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, c);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, c);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, c);
    curl_slist* headers = nullptr;
    if (r.form) headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    size_t start = 0;
    while (start < r.headerText.size()) {
        size_t end = r.headerText.find("\r\n", start);
        if (end == std::string::npos) end = r.headerText.size();
        if (end > start) {
            std::string line = r.headerText.substr(start, end - start);
            // A header given with no value goes out empty: the client would take "Name:" for a
            // request to leave its own header of that name out, and sends "Name;" as "Name:".
            size_t colon = line.find(':');
            if (colon != std::string::npos && line.find_first_not_of(' ', colon + 1) == std::string::npos)
                line = line.substr(0, colon) + ";";
            headers = curl_slist_append(headers, line.c_str());
        }
        start = end + 2;
    }
    // A full request sends the map's headers only: none of the client's own defaults.
    if (!r.form && strcasestr(r.headerText.c_str(), "content-type:") == nullptr)
        headers = curl_slist_append(headers, "Content-Type:");
    // No request waits for a "100 Continue" before its body (the client asks for one before a
    // long body; servers that do not know it refuse the request with 417 or hold it).
    headers = curl_slist_append(headers, "Expect:");
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // A method whose request carries a body sends it even when it is empty: "Content-Length: 0",
    // without which servers may refuse the request (411) or wait for a body.
    const bool carriesBody = r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
    if (r.form || carriesBody || !r.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
    }
    // A POST is the client's own (its body makes it one): a method named outright would be kept
    // through a 301, 302 or 303, which a POST follows as a GET without its body.
    if (!r.method.empty() && r.method != "POST") {
        if (r.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        else curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    c->phase = r.method == "POST" ? ASYNC_POST_SENT : ASYNC_SENT;
    CURLcode result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &c->code);
    if (result != CURLE_OK) {
        c->failed = true;
        if (c->error.empty()) c->error = std::string(Operation(result)) + ": " + curl_easy_strerror(result);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    c->finished = true;
}

// Starts the worker; false when every slot is busy.
bool Http_StartThread(HttpContext* c)
{
    if (int(s_running.size()) >= kMaxWorkers) return false;
    c->status = ASYNC_CREATED;
    c->started = true;
    s_running.push_back(c);
    try {
        c->worker = std::thread(Http_Work, c);
    } catch (const std::exception& e) {
        // The request still answers: with "status" -1 on the next pass.
        g_MessageConsole->Output("Create Http Thread: %s\n", e.what());
        Http_Forget(c);
        c->failed = true;
        c->status = ASYNC_DONE;
    }
    return true;
}

// The oldest waiting request (requests are linked at the front, so the last in the list).
void Http_StartWaiting()
{
    while (int(s_running.size()) < kMaxWorkers) {
        HttpContext* oldest = nullptr;
        for (AsyncContext* c = Async_Head(); c; c = c->next)
            if (c->status >= ASYNC_WAIT_POST && c->status <= ASYNC_WAIT_REQUEST) {
                auto* h = dynamic_cast<HttpContext*>(c);
                if (h && !h->started) oldest = h;
            }
        if (!oldest) return;
        Http_StartThread(oldest);
    }
}

void Http_ParseHeaders(HttpContext* c)
{
    int32_t map = DsMap_Create();
    c->headerMap = map;
    const CDS_Map* made = Ds_Maps().Get(map);
    c->headerStamp = made ? made->Stamp() : 0;
    const std::string& text = c->headerText;
    size_t start = 0;
    // The client hands over the lines as the server sent them: a server that ends them with a
    // bare LF still gets one pair per line.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(": ");
        if (colon != std::string::npos) DsMap_AddString(map, line.substr(0, colon).c_str(), line.substr(colon + 2).c_str());
        start = end + 1;
    }
}

// The common keys of every result map; the reply as engine-owned bytes in the receive block.
int32_t Http_ResultMap(HttpContext* c, const char* resultText, double resultNumber, bool isText)
{
    int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", c->id);
    DsMap_AddString(map, "url", c->url ? c->url : "");
    if (isText) DsMap_AddString(map, "result", resultText);
    else DsMap_AddReal(map, "result", resultNumber);
    DsMap_AddReal(map, "http_status", c->httpStatus);
    // The header map stays the context's: it goes with the context, after the event.
    DsMap_AddReal(map, "response_headers", c->headerMap);
    return map;
}

bool Http_Succeeded(HttpContext* c) { return !c->failed && c->received > 0; }

int HttpResult_Text(AsyncContext* base, void*, int32_t* out)
{
    auto* c = static_cast<HttpContext*>(base);
    std::string text(reinterpret_cast<const char*>(c->data.data()), c->data.size());
    int32_t map = Http_ResultMap(c, text.c_str(), 0, true);
    DsMap_AddReal(map, "status", Http_Succeeded(c) ? 0 : -1);
    *out = map;
    return ASYNC_EVENT_HTTP;
}

int HttpResult_File(AsyncContext* base, void*, int32_t* out)
{
    auto* c = static_cast<HttpContext*>(base);
    int32_t map = Http_ResultMap(c, c->request.filePath.c_str(), 0, true);
    bool written = !c->failed && LoadSave_WriteResolved(c->request.filePath, c->data.data(), int64_t(c->data.size()));
    DsMap_AddReal(map, "status", written ? 0 : -1);
    *out = map;
    return ASYNC_EVENT_HTTP;
}

int HttpResult_Buffer(AsyncContext* base, void*, int32_t* out)
{
    auto* c = static_cast<HttpContext*>(base);
    IBuffer* buffer = Buffer_Get(c->request.targetBuffer);
    double position = -1;
    if (buffer && !c->data.empty()) {
        int64_t end = Buffer_CopyMemoryToBuffer(buffer, c->data.data(), int64_t(c->data.size()), 0, -1,
                                                buffer->Tell(), true, false, false);
        if (end >= 0) buffer->Seek(0, end);
    }
    if (buffer) position = double(buffer->Tell());
    int32_t map = Http_ResultMap(c, nullptr, position, false);
    DsMap_AddReal(map, "contentLength", double(c->received));
    DsMap_AddReal(map, "sizeDownloaded", double(c->received));
    DsMap_AddReal(map, "status", Http_Succeeded(c) ? 0 : -1);
    *out = map;
    return ASYNC_EVENT_HTTP;
}

int HttpResult_Bytes(AsyncContext* base, void*, int32_t* out)
{
    auto* c = static_cast<HttpContext*>(base);
    return c->request.bytesDone(c->url ? c->url : "", c->httpStatus, c->failed, c->data.data(), c->data.size(),
                                c->request.payload, out);
}

AsyncCompletion CompletionFor(HttpResultKind kind)
{
    return kind == HTTP_RESULT_FILE ? HttpResult_File : kind == HTTP_RESULT_BUFFER ? HttpResult_Buffer : HttpResult_Text;
}

}  // namespace

HttpContext::HttpContext(HttpRequest r, AsyncCompletion done)
    : AsyncContext(r.url.c_str(), 0, done, nullptr, nullptr, false), request(std::move(r))
{
    if (request.targetBuffer >= 0)
        if (IBuffer* buffer = Buffer_Get(request.targetBuffer)) ++buffer->inUse;
}

bool Http_IsHttpUrl(const char* url)
{
    return url && (strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0);
}

int32_t Http_Start(HttpRequest request)
{
    static bool s_global = false;
    if (!s_global) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        s_global = true;
        g_HttpPoll = Http_Poll;
    }
    int32_t waiting = !request.method.empty() ? ASYNC_WAIT_REQUEST : request.form ? ASYNC_WAIT_POST : ASYNC_WAIT_GET;
    auto* context = new HttpContext(std::move(request), nullptr);
    context->completion = context->request.bytesDone ? HttpResult_Bytes : CompletionFor(context->request.result);
    if (!Http_StartThread(context)) context->status = waiting;
    return context->id;
}

int32_t Http_Get(const char* url, HttpBytesDone done, void (*freePayload)(void*), void* payload)
{
    HttpRequest r;
    r.url = url;
    r.bytesDone = done;
    r.freePayload = freePayload;
    r.payload = payload;
    return Http_Start(std::move(r));
}

int Http_RunningCount() { return int(s_running.size()); }

void Http_Poll()
{
    for (size_t i = 0; i < s_running.size();) {
        HttpContext* c = s_running[i];
        if (!c->finished) {
            if (c->phase == ASYNC_RECEIVING || c->phase == ASYNC_SENT || c->phase == ASYNC_POST_SENT) c->status = c->phase;
            c->received = c->got;
            c->expectedLength = c->expected;
            ++i;
            continue;
        }
        c->worker.join();
        c->received = int64_t(c->data.size());
        c->expectedLength = c->expected;
        c->httpStatus = int32_t(c->code);
        if (!c->headerText.empty()) Http_ParseHeaders(c);
        if (!c->error.empty()) g_MessageConsole->Output("HttpError:%s\n", c->error.c_str());
        c->status = ASYNC_DONE;
        s_running.erase(s_running.begin() + long(i));
    }
    Http_StartWaiting();
}

bool Http_HeaderMapToText(int32_t mapIndex, std::string* out, int64_t* contentLength)
{
    CDS_Map* map = DsMap_Get(mapIndex);
    if (!map) return true;
    for (const RValue* key = map->FindFirst(); key; key = map->FindNext(*key)) {
        DsMapEntry* entry = map->Find(*key);
        if (!entry) break;
        char* k = Value_ToString(entry->key);
        char* v = Value_ToString(entry->value);
        std::string name = k ? k : "", value = v ? v : "";
        MemFree(k);
        MemFree(v);
        // A header holding a line break would let the map inject lines of its own.
        if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            return false;
        *out += name + ": " + value + "\r\n";
        if (name == "Content-Length") *contentLength = strtoll(value.c_str(), nullptr, 10);
    }
    return true;
}
