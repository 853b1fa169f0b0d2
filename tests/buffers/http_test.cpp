// The HTTP client against a loopback Python server: what the server records of each request,
// the result and progress maps the async pass delivers, the eight-worker limit, refusals of
// unsafe redirects, unverified TLS, oversized or stalled replies and header injection.
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <deque>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include <filesystem>
#include <fstream>
#include "files/async_events.h"
#include "files/buffer.h"
#include "files/http.h"
#include "support/python_oracle.h"
#include "support/builtin_call.h"
#include "world/event_passes.h"
#include "world/instance_variables.h"
#include "mkgame.h"
#include "support/game_folder.h"
#include <arpa/inet.h>
#include <atomic>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

// Name lookups under the test's control (no real resolver is asked): a name in ".held.test"
// waits until the test lets it go (or 20 seconds pass), then fails as unknown. Every other
// lookup is the system's.
static std::atomic<int> s_heldLookups{0};
// Counts held lookups that have finished waiting. While it is lower than s_heldLookups, some
// lookup is still blocked, and the last test uses that to tell whether deleting a request waited
// for one.
static std::atomic<int> s_heldLookupsEnded{0};
static std::atomic<bool> s_releaseHeldLookups{false};

// A definition in the executable is found before the C library's when the dynamic linker binds the
// symbol, so lookups made by libraries in this process come through here too. It has to stay
// extern "C" and outside the anonymous namespace, or nothing would bind to it.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT finds the next definition after this one, the system's. Calling getaddrinfo by its
    // plain name here would recurse into this function.
    static const Lookup system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    // The node may be null, which getaddrinfo allows when a service is given, and a std::string
    // must not be built from null.
    const std::string name = node ? node : "";
    const std::string held = ".held.test";
    // The length is compared first because the subtraction is unsigned and would wrap for a name
    // shorter than the suffix. For "game.held.test", 14 characters against 10, the comparison
    // starts at position 4 and matches.
    if (name.size() < held.size() || name.compare(name.size() - held.size(), held.size(), held) != 0)
        return system(node, service, hints, result);
    // Counted before the wait starts, so a test can see that a lookup is under way while it is
    // still blocked.
    ++s_heldLookups;
    for (int k = 0; k < 20000 && !s_releaseHeldLookups; ++k) usleep(1000);
    ++s_heldLookupsEnded;
    return EAI_NONAME;
}

namespace {

// One delivered event: its number and the map's values (texts, or numbers printed).
struct Event {
    // 62 is the event number the request tests expect, 60 the one the image test looks for.
    int number;
    std::map<std::string, std::string> values;
    double Real(const char* key) const { return values.count(key) ? std::stod(values.at(key)) : -999; }
};
// push_back on a deque leaves references to its elements valid, which a vector would not. Only
// clear() ends them, so a pointer from Await or Progress must not be used after the events are
// cleared.
std::deque<Event> s_events;   // stable addresses: tests keep pointers while more arrive

std::string MapValue(int32_t map, const char* key)
{
    RValue args[2] = {Value_Real(map), Value_Undefined()};
    Value_SetString(args[1], key);
    RValue out = Value_Undefined();
    Function_Call(Function_FindBuiltin("ds_map_find_value"), out, nullptr, nullptr, 2, args);
    // The key's string belongs to this function and is released once the call is over. The result
    // is released only after its text has been copied into a std::string.
    Value_Release(args[1]);
    std::string text = Value_Kind(out) == VALUE_STRING ? Value_GetCString(out)
                       : Value_Kind(out) == VALUE_REAL ? std::to_string(out.real)
                                                       : "<none>";
    Value_Release(out);
    return text;
}

// A server process: port on its first output line; it ends when its input closes.
struct Server {
    // Above 0 only while a started server has not been stopped, which is what Stop goes by.
    pid_t pid = -1;
    int input = -1;
    int port = 0;
    // Extra arguments go to the script; the TLS tests pass a certificate and its key. An ASSERT
    // that fails in here returns from Start alone, and the caller carries on.
    void Start(const std::vector<std::string>& extra = {})
    {
        int output = -1;
        // The read that follows blocks until the script prints its port, so once Start returns the
        // port is known and requests can be sent without a delay.
        pid = Python_Start(HTTP_SERVER_SCRIPT, extra, &output, &input);
        ASSERT_GT(pid, 0);
        std::string line;
        char c;
        while (read(output, &c, 1) == 1 && c != '\n') line += c;
        close(output);
        ASSERT_FALSE(line.empty()) << "the loopback server did not start";
        port = std::stoi(line);
    }
    // Closing the input is what tells the server to end, so it must come before waitpid, which
    // would otherwise block for good. Setting pid back to -1 makes a second Stop do nothing. There
    // is no destructor, so whoever starts a Server must stop it.
    void Stop()
    {
        if (pid <= 0) return;
        close(input);
        int status;
        waitpid(pid, &status, 0);
        pid = -1;
    }
};

// Gives each test its own server and an empty event list. The observer installed here copies what
// every async event carries into s_events, and Await and Progress then search that list by request
// id.
struct HttpTest : ::testing::Test {
    BuiltinCaller b;
    Server server;
    void SetUp() override
    {
        s_events.clear();
        // The observer is a plain function pointer, so the lambda can capture nothing and writes
        // to the file-level s_events. It copies the values while the event is running, because the
        // load map and the header map cannot be relied on afterwards.
        g_AsyncEventObserver = [](int number) {
            Event e{number, {}};
            for (const char* key : {"id", "status", "url", "result", "http_status", "contentLength", "sizeDownloaded",
                                    "response_headers", "filename"})
                e.values[key] = MapValue(g_AsyncLoadMap, key);
            if (e.values["response_headers"] != "<none>" && e.Real("response_headers") >= 0)
                e.values["X-Test"] = MapValue(int32_t(e.Real("response_headers")), "X-Test");
            s_events.push_back(e);
        };
        server.Start();
    }
    // The limits are globals that outlive a test, and two tests lower them, so they are set back
    // here to 256 MiB (268435456 bytes) and 60 seconds. The observer goes first so that nothing is
    // recorded during the clean-up, and leftover requests are deleted before their server stops.
    void TearDown() override
    {
        g_AsyncEventObserver = nullptr;
        g_HttpMaxReplyBytes = int64_t(256) << 20;
        g_HttpStallSeconds = 60;
        Async_DeleteAll();
        Buffer_DeleteAll();
        server.Stop();
    }
    std::string Url(const std::string& path, const char* scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port) + path;
    }
    // Makes a string value for an argument list; the text is handed over as a C string, so it ends
    // at the first zero byte.
    static RValue Str(const std::string& text)
    {
        RValue v = Value_Undefined();
        Value_SetString(v, text.c_str());
        return v;
    }
    // Runs async passes until the request's final event (status other than 1) arrives; a bound
    // on waiting, never a speed check.
    const Event* Await(double id)
    {
        // 3000 passes with 5 ms of sleep give a request at least 15 seconds. Each pass searches
        // the whole list, so a final event that came in while another id was awaited is found at
        // once.
        for (int pass = 0; pass < 3000; ++pass) {
            Async_ProcessAll();
            for (const Event& e : s_events)
                if (e.Real("id") == id && e.Real("status") != 1) return &e;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Callers assert on the null before they read the event, so a request that never ends
        // fails its test and does not hang it.
        return nullptr;
    }
    // Status 1 marks a progress event. They are returned in order of arrival, and the list may be
    // empty when a reply came in one piece.
    std::vector<const Event*> Progress(double id) const
    {
        std::vector<const Event*> out;
        for (const Event& e : s_events)
            if (e.Real("id") == id && e.Real("status") == 1) out.push_back(&e);
        return out;
    }
    // Returns the request id that Await takes, or -1 when the client refuses the url.
    double Get(const std::string& path, const char* scheme = "http")
    {
        return b.Real("http_get", {Str(Url(path, scheme))});
    }
};

TEST_F(HttpTest, methods_headers_user_agent_and_bodies_reach_the_server)
{
    int headers = DsMap_Create();
    DsMap_AddString(headers, "X-One", "1");
    DsMap_AddString(headers, "X-Empty", "");   // sent as a header with no value, not left out
    // The buffer below holds 16 bytes, and this header limits the body to the first 4 of them.
    int withLength = DsMap_Create();
    DsMap_AddString(withLength, "Content-Length", "4");
    int source = Buffer_Create(16, BUFFER_FIXED, 1);
    for (int i = 0; i < 16; ++i) Buffer_Get(source)->Poke(i, BUFFER_U8, Value_Real('a' + i));
    // Moves the position away from the start to show that it does not matter: the body must be
    // "abcd", the bytes from offset 0, and not those from the position.
    Buffer_Get(source)->Seek(0, 10);
    // One byte too small for the 5-byte reply "echo:", so the buffer has to grow to take it.
    int target = Buffer_Create(4, BUFFER_GROW, 1);

    // All five requests are started before the first is awaited, so they overlap and may finish in
    // any order. A header map of -1 means that the request adds no headers of its own.
    std::vector<double> ids = {
        Get("/hello"),
        b.Real("http_post_string", {Str(Url("/form")), Str("a=1&b=2")}),
        b.Real("http_request", {Str(Url("/put")), Str("PUT"), Value_Real(headers), Str("payload")}),
        b.Real("http_request", {Str(Url("/post")), Str("POST"), Value_Real(withLength), Value_Real(source)}),
        b.Real("http_request", {Str(Url("/into")), Str("GET"), Value_Real(-1), Value_Real(target)}),
    };
    for (double id : ids) ASSERT_GE(id, 0);
    std::vector<const Event*> done;
    // Awaiting in the order of the ids keeps done[i] paired with the i-th request, whichever
    // finished first.
    for (double id : ids) {
        done.push_back(Await(id));
        ASSERT_NE(done.back(), nullptr) << id;
        EXPECT_EQ(done.back()->number, 62);
        EXPECT_EQ(done.back()->Real("status"), 0);
        EXPECT_EQ(done.back()->Real("http_status"), 200);
    }
    EXPECT_EQ(done[0]->values.at("result"), "hello from loopback");
    EXPECT_EQ(done[0]->values.at("X-Test"), "one");
    EXPECT_EQ(done[0]->values.at("url"), Url("/hello"));
    EXPECT_EQ(done[2]->values.at("result"), "echo:payload");
    EXPECT_EQ(done[3]->values.at("result"), "echo:abcd");   // Content-Length bytes from offset 0
    // The reply into a buffer at position 0: copied there, the buffer left at its end.
    EXPECT_EQ(done[4]->Real("result"), 5);
    // With a buffer as target, "result" is the number of bytes received and not their text, hence
    // 5 for "echo:".
    EXPECT_EQ(done[4]->Real("sizeDownloaded"), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(target)->GetData()), 5), "echo:");

    // Asked for only after the five requests have ended, so that the server has recorded all of
    // them.
    double log = Get("/log");
    const Event* got = Await(log);
    ASSERT_NE(got, nullptr);
    // The requests ran at once: the server's records, ordered by path.
    std::vector<std::string> seen = Python_Run(
        "import json\nrows = []\nfor line in bytes.fromhex('" + Hex_Encode(got->values.at("result")) +
        "').decode().splitlines():\n    r = json.loads(line)\n    h = r['headers']\n"
        "    rows.append(' '.join([r['method'], r['path'], h.get('User-Agent'), h.get('X-One', '-'), "
        "h.get('Content-Type', '-').replace(' ', ''), bytes.fromhex(r['body']).decode() or '-', "
        "'[' + h['X-Empty'] + ']' if 'X-Empty' in h else '-']))\n"
        "for row in sorted(rows, key=lambda t: t.split(' ')[1]):\n    print(row)\n");
    // The /log request is not in its own answer, so exactly five records remain. The reply goes
    // into the script as hex, so that no quote or line break in it can upset the Python source.
    ASSERT_EQ(seen.size(), 5u);
    // The fields are method, path, user agent, X-One, Content-Type, body and X-Empty, with "-" for
    // an absent one. Of these requests only http_post_string sends a content type without being
    // given one.
    EXPECT_EQ(seen[0], "POST /form Morvane HTTP - application/x-www-form-urlencoded a=1&b=2 -");
    EXPECT_EQ(seen[1], "GET /hello Morvane HTTP - - - -");
    EXPECT_EQ(seen[2], "GET /into Morvane HTTP - - - -");
    EXPECT_EQ(seen[3], "POST /post Morvane HTTP - - abcd -");
    // "[]" is a header that arrived with an empty value. Had it been dropped, the script would
    // have printed "-".
    EXPECT_EQ(seen[4], "PUT /put Morvane HTTP 1 - payload []");
}

TEST_F(HttpTest, images_from_urls_post_the_image_event_with_status_0_only_when_decoded)
{
    struct Case {
        const char* builtin;
        const char* path;
        // A width of 6 is the decoded image's. After a failure the slot stays but holds no image,
        // and then a sprite reports a width of 1 and a background 0.
        double httpStatus, status, width;
    } cases[] = {
        {"sprite_add", "/image.png", 200, 0, 6},
        {"sprite_add", "/404", 404, -1, 1},
        {"sprite_add", "/hello", 200, -1, 1},
        {"sprite_add", "/slow", 200, -1, 1},
        {"background_add", "/image.png", 200, 0, 6},
        {"background_add", "/404", 404, -1, 0},
    };
    for (const Case& c : cases) {
        const bool sprite = std::string(c.builtin) == "sprite_add";
        std::vector<RValue> args = {Str(Url(c.path))};
        // sprite_add takes five arguments after the file name and background_add two; zeros do for
        // all of them here.
        for (int k = 0; k < (sprite ? 5 : 2); ++k) args.push_back(Value_Real(0));
        double index = b.Real(c.builtin, args);
        ASSERT_GE(index, 0) << c.path;
        // The slot exists at once, before any byte arrived.
        EXPECT_EQ(b.Real(sprite ? "sprite_exists" : "background_exists", {Value_Real(index)}), 1);
        const Event* e = nullptr;
        // Await is of no use here, since it matches on id and status alone. An image event is told
        // by number 60, by the sprite or background index as its id, and by the url as its file
        // name.
        for (int pass = 0; pass < 3000 && !e; ++pass) {
            Async_ProcessAll();
            for (const Event& x : s_events)
                if (x.number == 60 && x.Real("id") == index && x.values.at("filename") == Url(c.path)) e = &x;
            if (!e) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_EQ(e->Real("http_status"), c.httpStatus) << c.builtin << " " << c.path;
        EXPECT_EQ(e->Real("status"), c.status) << c.builtin << " " << c.path;
        EXPECT_EQ(b.Real(sprite ? "sprite_get_width" : "background_get_width", {Value_Real(index)}), c.width)
            << c.builtin << " " << c.path;
        // Sprite and background cases share urls, so an event left from an earlier case could
        // match a later one with the same index. This also ends the life of e, which is not used
        // again.
        s_events.clear();
    }
}

// "status" tells whether the transfer worked and "http_status" what the server answered, so a 404
// page that arrives whole gives 0 and 404. The image test expects -1 for the same path, because
// there the body must also decode.
TEST_F(HttpTest, a_404_with_a_body_still_succeeds_as_a_transfer)
{
    const Event* e = Await(Get("/404"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Real("http_status"), 404);
    EXPECT_EQ(e->Real("status"), 0);
    EXPECT_EQ(e->values.at("result"), "nothing here");
    // No byte at all is a failure.
    const Event* empty = Await(Get("/empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Real("status"), -1);
}

TEST_F(HttpTest, chunked_and_slow_replies_report_progress)
{
    // Both are started before either is awaited, so progress events of the two can be mixed in the
    // list; Progress separates them by id.
    double chunked = Get("/chunked"), slow = Get("/slow");
    const Event* c = Await(chunked);
    const Event* s = Await(slow);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(c->values.at("result"), "chunk-one;chunk-two;end");
    // A chunked reply does not announce its length, so the total is reported as -1. The loop also
    // passes when no progress event was delivered.
    for (const Event* p : Progress(chunked)) EXPECT_EQ(p->Real("contentLength"), -1);
    std::vector<const Event*> steps = Progress(slow);
    ASSERT_GE(steps.size(), 2u);
    // The count of bytes received may stay the same between two progress events but must not go
    // down.
    double last = 0;
    for (const Event* p : steps) {
        EXPECT_EQ(p->number, 62);
        EXPECT_GE(p->Real("sizeDownloaded"), last);
        last = p->Real("sizeDownloaded");
        EXPECT_EQ(p->values.at("url"), Url("/slow"));
    }
    // The announced total is 8 blocks of 4096, 32768 bytes, and the final text must have that size
    // too.
    EXPECT_EQ(steps.back()->Real("contentLength"), 8 * 4096);
    EXPECT_EQ(s->values.at("result").size(), 8u * 4096);
}

TEST_F(HttpTest, the_ninth_request_waits_until_a_worker_is_reaped)
{
    std::vector<double> ids;
    // The server holds these replies until /release is asked for, so the first eight occupy all
    // the workers and the ninth has to queue.
    for (int i = 0; i < 9; ++i) ids.push_back(Get("/hold"));
    EXPECT_EQ(Http_RunningCount(), 8);
    const AsyncContext* ninth = nullptr;
    for (const AsyncContext* c = Async_Head(); c; c = c->next)
        if (c->id == ids[8]) ninth = c;
    ASSERT_NE(ninth, nullptr);
    EXPECT_EQ(ninth->status, ASYNC_WAIT_GET);
    // A pass in which no worker has finished must not start the waiting request.
    Async_ProcessAll();
    EXPECT_EQ(ninth->status, ASYNC_WAIT_GET);
    // The release comes from a separate Python process, because a request made through the client
    // would itself have to wait for one of the eight busy workers.
    Python_Run("import urllib.request\nurllib.request.urlopen('" + Url("/release") + "').read()\n");
    for (double id : ids) {
        const Event* e = Await(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->values.at("result"), "held");
    }
    // Each worker has been reaped by the time the last final event is seen, so no slot stays
    // taken.
    EXPECT_EQ(Http_RunningCount(), 0);
}

TEST_F(HttpTest, redirects_go_to_http_only)
{
    // The redirect at /to-file must not be followed and ends the request with -1, while the one at
    // /to-hello must deliver the text of /hello.
    const Event* file = Await(Get("/to-file"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Real("status"), -1);
    const Event* hello = Await(Get("/to-hello"));
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->values.at("result"), "hello from loopback");
}

// A POST met by a 301, 302 or 303 goes on as a GET without its body, whichever built-in sent
// it; a 307 or 308 repeats the request, method and body, at the new place.
TEST_F(HttpTest, redirects_turn_a_post_into_a_get_only_where_browsers_do)
{
    struct Case {
        const char* builtin;
        const char* method;   // for http_request
        int code;
        const char* landed;   // the method and body the server saw at the new place
    } cases[] = {
        {"http_request", "POST", 301, "GET -"},         {"http_request", "POST", 302, "GET -"},
        {"http_request", "POST", 303, "GET -"},         {"http_request", "POST", 307, "POST body"},
        {"http_request", "POST", 308, "POST body"},     {"http_request", "PUT", 307, "PUT body"},
        {"http_post_string", nullptr, 303, "GET -"},    {"http_post_string", nullptr, 307, "POST body"},
    };
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The code and the index make each path unique: the seventh case uses "/redirect/303/6"
        // and is expected to land at "/landed/303/6".
        const std::string name = std::to_string(c.code) + "/" + std::to_string(i);
        const std::string url = Url("/redirect/" + name);
        double id = c.method ? b.Real("http_request", {Str(url), Str(c.method), Value_Real(-1), Str("body")})
                             : b.Real("http_post_string", {Str(url), Str("body")});
        // Each request ends before the next one starts, so the server's log follows the order of
        // the cases and can be compared with the expected list as a whole.
        const Event* e = Await(id);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->Real("status"), 0) << c.builtin << " " << name;
        EXPECT_EQ(e->Real("http_status"), 200) << c.builtin << " " << name;
        expected.push_back("/landed/" + name + " " + c.landed);
    }
    const Event* log = Await(Get("/log"));
    ASSERT_NE(log, nullptr);
    std::vector<std::string> landed = Python_Run(
        "import json\nfor line in bytes.fromhex('" + Hex_Encode(log->values.at("result")) +
        "').decode().splitlines():\n    r = json.loads(line)\n    if r['path'].startswith('/landed/'):\n"
        "        print(r['path'], r['method'], bytes.fromhex(r['body']).decode() or '-')\n");
    // Comparing the whole lists also catches a request that landed twice or not at all.
    EXPECT_EQ(landed, expected);
}

// A url holding spaces, as games build them from a player's text, is fetched with each space
// sent as "%20"; the result map names the url as the game gave it.
TEST_F(HttpTest, a_url_with_spaces_is_fetched_with_them_escaped)
{
    // Has a space in the path, one inside the query and one at the very end, so trimming the url
    // or escaping only a part of it would show.
    const std::string url = Url("/with space/x?name=Ann Lee&b= ");
    const Event* e = Await(b.Real("http_get", {Str(url)}));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Real("status"), 0);
    EXPECT_EQ(e->values.at("result"), "echo:");
    EXPECT_EQ(e->values.at("url"), url);
    const Event* log = Await(Get("/log"));
    ASSERT_NE(log, nullptr);
    std::vector<std::string> paths = Python_Run(
        "import json\nfor line in bytes.fromhex('" + Hex_Encode(log->values.at("result")) +
        "').decode().splitlines():\n    print(json.loads(line)['path'])\n");
    EXPECT_EQ(paths, std::vector<std::string>{"/with%20space/x?name=Ann%20Lee&b=%20"});
}

// A certificate the system does not know is trusted once the environment names a bundle that
// holds it, as CURL_CA_BUNDLE (curl's) or SSL_CERT_FILE (OpenSSL's) does; verification stays on.
TEST_F(HttpTest, a_certificate_is_trusted_through_the_bundle_the_environment_names)
{
    if (system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is missing";
    std::string dir = testing::TempDir() + "/https_env_" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -keyout " + dir + "/key.pem -out " + dir +
                      "/cert.pem 2>/dev/null").c_str()),
              0);
    // An unrelated bundle: its certificate does not sign the server's.
    ASSERT_EQ(system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other -keyout " + dir +
                      "/other_key.pem -out " + dir + "/other.pem 2>/dev/null").c_str()),
              0);
    const std::string cert = dir + "/cert.pem", other = dir + "/other.pem";
    // Keeps whether the variable was set as well as its value, because unset and empty are
    // different states to restore. The value is copied, since a later setenv may invalidate the
    // pointer getenv gave.
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{"CURL_CA_BUNDLE", "", false}, {"SSL_CERT_FILE", "", false}};
    for (Saved& s : saved)
        if (const char* v = getenv(s.name)) s.value = v, s.set = true;
    // A second server beside the fixture's. TearDown does not know of it, so the test stops it
    // itself.
    Server tls;
    tls.Start({cert, dir + "/key.pem"});
    const std::string url = "https://127.0.0.1:" + std::to_string(tls.port) + "/hello";
    struct Case {
        const char* curlBundle;   // null: unset
        const char* certFile;
        double status;
    } cases[] = {
        {nullptr, nullptr, -1},
        {cert.c_str(), nullptr, 0},
        {nullptr, cert.c_str(), 0},
        {other.c_str(), nullptr, -1},
        {other.c_str(), cert.c_str(), -1},   // curl's own variable comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.curlBundle ? c.curlBundle : "-") + " " + (c.certFile ? c.certFile : "-"));
        // All five cases run in one process, so they pass only if the environment is looked at
        // anew for each request and not once at start-up.
        c.curlBundle ? setenv("CURL_CA_BUNDLE", c.curlBundle, 1) : unsetenv("CURL_CA_BUNDLE");
        c.certFile ? setenv("SSL_CERT_FILE", c.certFile, 1) : unsetenv("SSL_CERT_FILE");
        const Event* e = Await(b.Real("http_get", {Str(url)}));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Real("status"), c.status);
        // A refused certificate ends the request before any body is received, so the result is
        // empty.
        EXPECT_EQ(e->values.at("result"), c.status == 0 ? "hello from loopback" : "");
    }
    for (const Saved& s : saved) s.set ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
    tls.Stop();
    std::filesystem::remove_all(dir);
}

TEST_F(HttpTest, a_self_signed_certificate_is_refused)
{
    std::string dir = testing::TempDir() + "/https_" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                      "-keyout " + dir + "/key.pem -out " + dir + "/cert.pem 2>/dev/null").c_str()),
              0);
    Server tls;
    tls.Start({dir + "/cert.pem", dir + "/key.pem"});
    std::string url = "https://127.0.0.1:" + std::to_string(tls.port) + "/hello";
    const Event* e = Await(b.Real("http_get", {Str(url)}));
    // Stopped before the assertions, so that one that fails and returns early does not leave the
    // server running.
    tls.Stop();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Real("status"), -1);
    EXPECT_EQ(e->values.at("result"), "");
}

TEST_F(HttpTest, a_huge_announced_reply_allocates_only_what_arrives_up_to_the_cap)
{
    // The cap is lowered to 1048576 bytes, so the reply passes it quickly.
    g_HttpMaxReplyBytes = 1 << 20;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const Event* e = Await(Get("/huge"));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Real("status"), -1);
    // ru_maxrss is the peak and never falls, so memory that was used and freed during the request
    // still counts. The limit is 64 MiB, far above the 1 MiB cap, to leave room for what else the
    // process allocates.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);   // kilobytes
}

TEST_F(HttpTest, header_lines_ended_by_a_bare_line_feed_still_fill_the_header_map)
{
    const Event* e = Await(Get("/bare-lf"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Real("status"), 0);
    EXPECT_EQ(e->values.at("result"), "ok");
    // The observer reads X-Test from the header map, so this fails if the lines were split only at
    // a carriage return and line feed.
    EXPECT_EQ(e->values.at("X-Test"), "lf");
}

TEST_F(HttpTest, a_server_that_stops_sending_ends_the_request_with_status_minus_1)
{
    // One second without data ends the request here, where 60 would outlast the wait in Await.
    g_HttpStallSeconds = 1;
    const Event* e = Await(Get("/stall"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Real("status"), -1);
    // The status line had arrived before the server fell silent, so its code is still reported
    // although the transfer failed.
    EXPECT_EQ(e->Real("http_status"), 200);
    EXPECT_EQ(Http_RunningCount(), 0);   // the worker slot is free again
}

TEST_F(HttpTest, refused_requests_return_minus_one_and_create_nothing)
{
    int crlf = DsMap_Create();
    // Sent as it stands, this value would end its own line and add a second header to the request.
    // The next map tries the same through a header's name, with a bare line feed.
    DsMap_AddString(crlf, "X-Bad", "a\r\nInjected: 1");
    int lf = DsMap_Create();
    DsMap_AddString(lf, "X-Bad\nInjected", "1");
    // Refused calls must not use up an id, so the next one is noted here and compared at the end.
    int32_t next = Async_PeekRequestId();
    EXPECT_EQ(b.Real("http_request", {Str(Url("/x")), Str("GET"), Value_Real(crlf), Str("")}), -1);
    EXPECT_EQ(b.Real("http_request", {Str(Url("/x")), Str("GET"), Value_Real(lf), Str("")}), -1);
    // No buffer 77 exists, as this test makes none and TearDown deletes those of the tests before
    // it.
    EXPECT_EQ(b.Real("http_request", {Str(Url("/x")), Str("POST"), Value_Real(-1), Value_Real(77)}), -1);
    EXPECT_EQ(b.Real("http_request", {Str(Url("/x")), Str("GET /y HTTP/1.1\r\nInjected: 1\r\n\r\nGET"), Value_Real(-1),
                                      Str("")}),
              -1);
    EXPECT_EQ(b.Real("http_get", {Str("ftp://127.0.0.1/")}), -1);
    // The scheme is matched in lower case only, so this is refused just as ftp is.
    EXPECT_EQ(b.Real("http_get", {Str("HTTP://127.0.0.1/")}), -1);
    EXPECT_EQ(Async_PeekRequestId(), next);
    EXPECT_EQ(Async_Head(), nullptr);
}

// End to end: a game asks the loopback server in its Create event and ends itself in the HTTP
// event only when the reply is whole.
TEST_F(HttpTest, a_game_run_by_rungame_ends_when_its_request_answers)
{
    namespace fs = std::filesystem;
    // mkdtemp writes the chosen name over the X characters, so this must be an array that can be
    // changed and not a pointer to a literal.
    char pattern[] = "/tmp/http_rungameXXXXXX";
    const fs::path dir = mkdtemp(pattern);
    // The assembly text goes inside JSON strings, where a line break must be written as \n and a
    // quote as \".
    auto escape = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
        return out;
    };
    std::string create = "push.s \"" + Url("/hello") + "\"\nconv.s.v\ncall.i http_get 1\npopz.v\n";
    // The key is pushed first and the map second, which makes the map the first argument of
    // ds_map_find_value.
    auto find = [](const char* key) {
        return std::string("push.s \"") + key + "\"\nconv.s.v\npush.v builtin.async_load\ncall.i ds_map_find_value 2\n";
    };
    // Either comparison that fails branches to done and leaves the game running, so a progress
    // event, with status 1, does not end it; only status 0 with the full text reaches game_end.
    std::string answered = find("status") + "push.d 0\nconv.d.v\nset.v.v eq\nbf done\n" + find("result") +
                           "push.s \"hello from loopback\"\nconv.s.v\nset.v.v eq\nbf done\ncall.i game_end 0\npopz.v\ndone:\n";
    const std::string json = R"({"header": {"name": "HttpGame", "first_instance_id": 100002},
      "objects": [{"name": "asker", "events": [{"type": 0, "number": 0, "asm": ")" + escape(create) +
                             R"("}, {"type": 7, "number": 62, "asm": ")" + escape(answered) + R"("}]}],
      "rooms": [{"name": "only", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(MkGame_Build(json, &bytes, &error)) << error;
    std::ofstream(dir / "http.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // If the right reply never comes the game does not end by itself; timeout then kills it after
    // 60 seconds and exits with a code other than 0. XDG_DATA_HOME points into the temporary
    // folder, so files saved under it go when the folder is removed.
    std::string command = "cd '" + dir.string() + "' && XDG_DATA_HOME='" + dir.string() + "' timeout 60 '" RUNGAME
                          "' -headless -game http.win >/dev/null 2>&1";
    int raw = std::system(command.c_str());
    fs::remove_all(dir);
    // The exit code means something only if the shell ended normally, so this is checked first.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
}

// The response headers live as long as the event: the map goes with the request after it,
// unless the event's code destroyed it and a map it made since took its index.
TEST_F(HttpTest, the_header_map_goes_after_the_event_but_never_a_map_made_in_its_place)
{
    // These are static because the observer cannot capture and must reach them from a plain
    // function.
    static void (*s_record)(int);
    static bool s_replace;
    static int32_t s_made;
    s_record = g_AsyncEventObserver;
    g_AsyncEventObserver = [](int number) {
        // The recorder from SetUp runs first: it reads X-Test from the header map, which the code
        // below may destroy. It also makes s_events.back() the event being handled.
        s_record(number);
        const Event& e = s_events.back();
        if (!s_replace || number != 62 || e.values.at("response_headers") == "<none>") return;
        const double headers = e.Real("response_headers");
        if (headers < 0) return;
        DsMap_Destroy(int32_t(headers));
        // Made right after the destroy and still inside the event, so that it takes the index just
        // freed. The clean-up after the event then finds a map under that index that is not the
        // response's.
        s_made = DsMap_Create();
        DsMap_AddString(s_made, "mine", "kept");
    };
    for (bool replace : {false, true}) {
        s_replace = replace;
        s_made = -1;
        s_events.clear();
        const Event* e = Await(Get("/hello"));
        ASSERT_NE(e, nullptr);
        const double headers = e->Real("response_headers");
        ASSERT_GE(headers, 0);
        EXPECT_EQ(e->values.at("X-Test"), "one");
        if (!replace) {
            // Await returns only after the pass that delivered the event is over, so the clean-up
            // has already run.
            EXPECT_FALSE(Ds_Exists(int64_t(headers), DS_KIND_MAP)) << "the header map outlived its event";
            continue;
        }
        // Without the same index the case would prove nothing, since the clean-up would have no
        // reason to touch the new map.
        ASSERT_EQ(s_made, int32_t(headers)) << "the new map took the header map's index";
        EXPECT_EQ(MapValue(s_made, "mine"), "kept");
        // The clean-up left this map alone, so the test has to destroy it.
        DsMap_Destroy(s_made);
    }
}

// A request that no server answers fails: "status" is -1, "http_status" is 0 (no response gave
// one, and a 200 would tell a game that checks it alone that the request went through), and a
// file target already there is left as it was.
TEST_F(HttpTest, a_request_no_server_answers_fails_and_names_no_http_status)
{
    // A port nobody listens on: bound, read back and closed again.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    // The zeroed structure leaves the port at 0, which asks the system for any free one;
    // getsockname then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);
    const std::string dead = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

    TempGameFolder folder;
    // A fatal failure inside Enter returns only from Enter, so this macro is needed to stop the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(folder.Enter("http_dead"));
    const std::string kept = folder.save + "/kept.txt";
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before any request runs.
    std::ofstream(kept) << "earlier";

    int headers = DsMap_Create();
    int target = Buffer_Create(4, BUFFER_GROW, 1);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        // What "result" holds depends on the target even after a failure: empty text for a string
        // reply, a count of 0 bytes for a buffer, and the full path in the save folder for a file.
        std::string result;
    } cases[] = {
        {"http_get", {Str(dead)}, ""},
        {"http_post_string", {Str(dead), Str("a=1")}, ""},
        {"http_request", {Str(dead), Str("PUT"), Value_Real(headers), Str("body")}, ""},
        {"http_request", {Str(dead), Str("GET"), Value_Real(-1), Value_Real(target)}, "0.000000"},
        {"http_get_file", {Str(dead), Str("kept.txt")}, kept},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Event* e = Await(b.Real(c.name, c.args));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->number, 62);
        EXPECT_EQ(e->Real("http_status"), 0);
        EXPECT_EQ(e->Real("status"), -1);
        // No response means no header map, and -1 says so.
        EXPECT_EQ(e->Real("response_headers"), -1);
        EXPECT_EQ(e->values.at("result"), c.result);
        EXPECT_EQ(e->values.at("url"), dead);
    }
    std::ifstream keptFile(kept);
    std::string text((std::istreambuf_iterator<char>(keptFile)), std::istreambuf_iterator<char>());
    // The failed download must not even have emptied the file it was to replace.
    EXPECT_EQ(text, "earlier");
    folder.Leave();
}

// A body is announced by its length alone: an empty one still goes out, as "Content-Length: 0",
// with the methods whose requests carry one (a GET or DELETE with an empty body sends none), and
// no request asks the server for a "100 Continue" first, however long its body.
TEST_F(HttpTest, bodies_go_out_announced_by_their_length_alone)
{
    // 1572864 bytes, enough for libcurl by default to ask for a "100 Continue" before sending the
    // body.
    const std::string longBody(1536 * 1024, 'b');
    struct Case {
        const char* method;   // null: http_post_string
        const char* path;
        std::string body;
        const char* contentLength;
    } cases[] = {
        {nullptr, "/form", "", "0"},          {nullptr, "/form-long", longBody, "1572864"},
        {"POST", "/post", "", "0"},           {"POST", "/post-long", longBody, "1572864"},
        {"PUT", "/put", "", "0"},             {"PATCH", "/patch", "", "0"},
        {"GET", "/get", "", "-"},             {"DELETE", "/delete", "", "-"},
    };
    for (const Case& c : cases) {
        double id = c.method ? b.Real("http_request", {Str(Url(c.path)), Str(c.method), Value_Real(-1), Str(c.body)})
                             : b.Real("http_post_string", {Str(Url(c.path)), Str(c.body)});
        // One request at a time, so that record i in the log belongs to case i.
        const Event* e = Await(id);
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_EQ(e->Real("status"), 0) << c.path;
    }
    const Event* log = Await(Get("/log"));
    ASSERT_NE(log, nullptr);
    std::vector<std::string> seen = Python_Run(
        "import json\nfor line in bytes.fromhex('" + Hex_Encode(log->values.at("result")) +
        "').decode().splitlines():\n    r = json.loads(line)\n    h = r['headers']\n"
        "    print(r['method'], r['path'], h.get('Content-Length', '-'), h.get('Expect', '-'), len(r['body']) // 2)\n");
    // Checked before the loop, which uses the same index for both lists. The log gives bodies in
    // hex, two digits a byte, so the script halves the length.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], std::string(cases[i].method ? cases[i].method : "POST") + " " + cases[i].path + " " +
                               cases[i].contentLength + " - " + std::to_string(cases[i].body.size()));
}

// A request whose host name is still being looked up when it is given up (the game ends or
// restarts and its requests are deleted) does not hold the game until the player's resolver
// answers or gives up.
TEST_F(HttpTest, a_request_given_up_during_its_name_lookup_does_not_wait_for_the_lookup)
{
    s_releaseHeldLookups = false;
    // The counters are never reset, so the checks compare with this starting value and also hold
    // when the test is repeated in one process.
    const int before = s_heldLookups;
    b.Real("http_get", {Str("http://game.held.test:" + std::to_string(server.port) + "/x")});
    // Waits up to about 5 seconds for the lookup to begin. Deleting the request earlier would not
    // test the case where a lookup is already blocked.
    for (int k = 0; k < 5000 && s_heldLookups == before; ++k) usleep(1000);
    ASSERT_EQ(s_heldLookups, before + 1) << "the request never looked its host up";
    Async_DeleteAll();
    // The lookup is still held at this point, so an unchanged count shows that the deletion
    // returned without it. Had it waited, the lookup would have run out its 20 seconds and been
    // counted as ended.
    EXPECT_EQ(s_heldLookupsEnded, before) << "deleting the request waited for the lookup to end";
    // Let go only after the check above, since an earlier release could end the lookup and hide a
    // deletion that waits.
    s_releaseHeldLookups = true;
    // The lookup runs on after its request is gone, so the test waits for it to leave the replaced
    // function before it ends.
    for (int k = 0; k < 5000 && s_heldLookupsEnded != s_heldLookups; ++k) usleep(1000);
    EXPECT_EQ(s_heldLookupsEnded, s_heldLookups);
}

}  // namespace
