// Client connects: resolution, refused and non-blocking connects, the handshake against a
// server in the same process and against a closed port, and sockets destroyed inside their
// own events.
#include "net_peer.h"
#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

struct ClientTest : NetFixture {};

TEST_F(ClientTest, localhost_resolves_to_the_loopback_address)
{
    EXPECT_EQ(b.Text("network_resolve", {S("localhost")}), "127.0.0.1");
    EXPECT_EQ(b.Text("network_resolve", {S("127.0.0.1")}), "127.0.0.1");
    int socket = int(b.Real("network_create_socket", {R(0)}));
    int port = Net_FreePort();
    int listener = int(b.Real("network_create_server_raw", {R(0), R(port), R(2)}));
    ASSERT_GE(listener, 0);
    EXPECT_EQ(b.Real("network_connect_raw", {R(socket), S("localhost"), R(port)}), 0);
    EXPECT_STREQ(g_NetSlots[socket].socket->addressText, "127.0.0.1");
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_CONNECT) == 1; }));
}

// A refused connect fails at once with the Winsock code (connection refused, 10061).
TEST_F(ClientTest, refused_connects_fail_at_once)
{
    int port = Net_FreePort();
    int raw = int(b.Real("network_create_socket", {R(0)}));
    EXPECT_EQ(b.Real("network_connect_raw", {R(raw), S("127.0.0.1"), R(port)}), -10061);
    EXPECT_EQ(g_NetLastError, 10061);
    int shaking = int(b.Real("network_create_socket", {R(0)}));
    EXPECT_EQ(b.Real("network_connect", {R(shaking), S("127.0.0.1"), R(port)}), -10061);
    // The failed socket keeps its slot; sends on it fail.
    int buffer = Buffer_Create(4, BUFFER_FIXED, 1);
    EXPECT_LT(b.Real("network_send_packet", {R(raw), R(buffer), R(4)}), 0);
    Buffer_Delete(buffer);
}

TEST_F(ClientTest, non_blocking_refused_connect_gives_one_failed_result_event)
{
    b.Real("network_set_config", {R(1), R(1)});
    int socket = int(b.Real("network_create_socket", {R(0)}));
    int port = Net_FreePort();
    EXPECT_EQ(b.Real("network_connect_raw", {R(socket), S("127.0.0.1"), R(port)}), 0);
    EXPECT_TRUE(g_NetSlots[socket].socket->connecting);
    Net_PollUntil([&] { return Count(NET_EVENT_CONNECT_RESULT) > 0; }, 500);
    Net_PollUntil([] { return false; }, 20);
    ASSERT_EQ(Count(NET_EVENT_CONNECT_RESULT), 1);
    const NetEvent* result = First(NET_EVENT_CONNECT_RESULT);
    EXPECT_EQ(result->Real("succeeded"), 0);
    EXPECT_EQ(result->Real("socket"), socket);
    EXPECT_EQ(result->Real("id"), socket);
    EXPECT_EQ(result->Real("port"), port);
}

// A connect that nobody answers ends at the connect time-out on the network clock.
TEST_F(ClientTest, non_blocking_handshake_without_token_fails_at_the_time_out)
{
    g_NetClock = Net_FakeClock;
    b.Real("network_set_config", {R(1), R(1)});
    b.Real("network_set_config", {R(0), R(2000)});
    int port = Net_FreePort();
    // A raw listener that accepts and never speaks.
    int mute = int(b.Real("network_create_server_raw", {R(0), R(port), R(2)}));
    ASSERT_GE(mute, 0);
    int socket = int(b.Real("network_create_socket", {R(0)}));
    EXPECT_EQ(b.Real("network_connect", {R(socket), S("127.0.0.1"), R(port)}), 0);
    Net_PollUntil([&] { return g_NetSlots[socket].socket->handshaking; }, 500);
    for (int k = 0; k < 20; ++k) Network_Poll();
    EXPECT_EQ(Count(NET_EVENT_CONNECT_RESULT), 0);
    g_fakeNow += 2001 * 1000;
    Net_PollUntil([&] { return Count(NET_EVENT_CONNECT_RESULT) > 0; }, 50);
    ASSERT_EQ(Count(NET_EVENT_CONNECT_RESULT), 1);
    EXPECT_EQ(First(NET_EVENT_CONNECT_RESULT)->Real("succeeded"), 0);
    EXPECT_NE(trace.Text().find("handshake wait1 time_expired"), std::string::npos);
}

// The wait for the token ends at the connect time-out only when nothing has come: a whole
// token that is there by then is taken and the handshake goes on; part of one fails it.
TEST_F(ClientTest, non_blocking_handshake_at_the_time_out_takes_a_token_already_there)
{
    g_NetClock = Net_FakeClock;
    struct Case {
        const char* name;
        std::string sent;
        double succeeded;
    } cases[] = {
        {"whole token", std::string(NET_TOKEN, sizeof NET_TOKEN), 1},
        {"part of the token", std::string(NET_TOKEN, 5), 0},
        {"nothing", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Network_Reset();
        g_netEvents.clear();
        b.Real("network_set_config", {R(1), R(1)});
        b.Real("network_set_config", {R(0), R(2000)});
        int port = 0;
        int listener = Net_LoopbackSocket(SOCK_STREAM, &port);
        ASSERT_EQ(listen(listener, 1), 0);
        int socket = int(b.Real("network_create_socket", {R(0)}));
        ASSERT_EQ(b.Real("network_connect", {R(socket), S("127.0.0.1"), R(port)}), 0);
        ASSERT_TRUE(Net_PollUntil([&] { return g_NetSlots[socket].socket->handshaking; }, 500));
        int peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        if (!c.sent.empty()) {
            ASSERT_EQ(send(peer, c.sent.data(), c.sent.size(), 0), ssize_t(c.sent.size()));
        }
        for (int k = 0; k < 500 && g_NetSlots[socket].socket->Available() < int64_t(c.sent.size()); ++k) usleep(1000);
        g_fakeNow += 2001 * 1000;
        Network_Poll();
        if (c.succeeded == 1) {
            char login[16];
            pollfd p{peer, POLLIN, 0};
            ASSERT_GT(poll(&p, 1, 2000), 0);
            ASSERT_EQ(recv(peer, login, sizeof login, MSG_WAITALL), ssize_t(sizeof login));
            EXPECT_TRUE(Net_IsLoginReply(reinterpret_cast<const uint8_t*>(login), sizeof login));
            uint8_t acceptance[12];
            Net_WriteWords(acceptance, {NET_ACCEPT_WORD0, NET_ACCEPT_WORD1, 12});
            ASSERT_EQ(send(peer, acceptance, sizeof acceptance, 0), ssize_t(sizeof acceptance));
            Net_PollUntil([&] { return Count(NET_EVENT_CONNECT_RESULT) > 0; }, 500);
        }
        ASSERT_EQ(Count(NET_EVENT_CONNECT_RESULT), 1);
        EXPECT_EQ(First(NET_EVENT_CONNECT_RESULT)->Real("succeeded"), c.succeeded);
        close(peer);
        close(listener);
    }
}

// A negative connect time-out ends a non-blocking connect's waits at once, as it ends the
// blocking connect's: the connect fails on the next poll instead of waiting forever. The
// connect itself waits on a listener whose queue is full; the handshake on a mute raw server.
TEST_F(ClientTest, negative_time_out_fails_a_non_blocking_connect_at_once)
{
    g_NetClock = Net_FakeClock;
    int port = Net_FreePort();
    const std::pair<int, int> full = Net_FullListener(port);
    const int listener = full.first, queued = full.second;
    ASSERT_GE(queued, 0);
    int mutePort = Net_FreePort();
    ASSERT_GE(b.Real("network_create_server_raw", {R(0), R(mutePort), R(2)}), 0);
    struct Case {
        const char* name;
        const char* connect;
        int port;
    } cases[] = {
        {"connect", "network_connect_raw", port},
        {"handshake", "network_connect", mutePort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_netEvents.clear();
        b.Real("network_set_config", {R(1), R(1)});
        b.Real("network_set_config", {R(0), R(-5)});
        int socket = int(b.Real("network_create_socket", {R(0)}));
        ASSERT_EQ(b.Real(c.connect, {R(socket), S("127.0.0.1"), R(c.port)}), 0);
        for (int k = 0; k < 20 && Count(NET_EVENT_CONNECT_RESULT) == 0; ++k) {
            g_fakeNow += 1000;
            Network_Poll();
            usleep(1000);
        }
        ASSERT_EQ(Count(NET_EVENT_CONNECT_RESULT), 1);
        EXPECT_EQ(First(NET_EVENT_CONNECT_RESULT)->Real("succeeded"), 0);
        EXPECT_EQ(First(NET_EVENT_CONNECT_RESULT)->Real("socket"), socket);
    }
    close(queued);
    close(listener);
}

TEST_F(ClientTest, handshake_with_a_server_in_the_same_game)
{
    for (bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        Network_Reset();
        g_netEvents.clear();
        b.Real("network_set_config", {R(1), R(nonBlocking ? 1 : 0)});
        int port = Net_FreePort();
        int server = int(b.Real("network_create_server", {R(0), R(port), R(4)}));
        int socket = int(b.Real("network_create_socket", {R(0)}));
        EXPECT_EQ(b.Real("network_connect", {R(socket), S("127.0.0.1"), R(port)}), 0);
        if (nonBlocking) {
            ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_CONNECT_RESULT) == 1; }));
            EXPECT_EQ(First(NET_EVENT_CONNECT_RESULT)->Real("succeeded"), 1);
        }
        ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_CONNECT) == 1; }));
        EXPECT_EQ(First(NET_EVENT_CONNECT)->Real("id"), server);
        int buffer = Buffer_Create(3, BUFFER_FIXED, 1);
        memcpy(Buffer_Get(buffer)->GetData(), "xyz", 3);
        // A size past the buffer's end sends the buffer.
        EXPECT_EQ(b.Real("network_send_packet", {R(socket), R(buffer), R(1000)}), 15);
        Buffer_Delete(buffer);
        ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_DATA) == 1; }));
        EXPECT_EQ(First(NET_EVENT_DATA)->bytes, "xyz");
        EXPECT_EQ(First(NET_EVENT_DATA)->Real("id"), First(NET_EVENT_CONNECT)->Real("socket"));
    }
}

TEST_F(ClientTest, handshake_to_a_closed_port_fails)
{
    int socket = int(b.Real("network_create_socket", {R(0)}));
    EXPECT_NE(b.Real("network_connect", {R(socket), S("127.0.0.1"), R(Net_FreePort())}), 0);
}

// A script that destroys the socket (or its server) inside the socket's own event: the poll
// never reads it again, and the data event's buffer goes after the event.
TEST_F(ClientTest, destroying_inside_the_own_event_is_safe)
{
    for (const char* target : {"client", "server"}) {
        SCOPED_TRACE(target);
        Network_Reset();
        g_netEvents.clear();
        int port = Net_FreePort();
        static int s_server;
        static bool s_destroyServer;
        s_destroyServer = std::string(target) == "server";
        s_server = int(b.Real("network_create_server_raw", {R(0), R(port), R(4)}));
        g_netEventAction = [](const NetEvent& e) {
            if (e.Real("type") != double(NET_EVENT_DATA)) return;
            Net_Call("network_destroy", {Value_Real(s_destroyServer ? s_server : e.Real("id"))});
            // Deleting the event's buffer is refused while the event runs.
            Net_Call("buffer_delete", {Value_Real(e.Real("buffer"))});
        };
        int socket = int(b.Real("network_create_socket", {R(0)}));
        ASSERT_EQ(b.Real("network_connect_raw", {R(socket), S("127.0.0.1"), R(port)}), 0);
        int buffer = Buffer_Create(2, BUFFER_FIXED, 1);
        for (int k = 0; k < 3; ++k) b.Real("network_send_packet", {R(socket), R(buffer), R(2)});
        Buffer_Delete(buffer);
        ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_DATA) >= 1; }));
        Net_PollUntil([] { return false; }, 20);
        // A destroyed client reads nothing more; a destroyed server's client lives on as a plain
        // socket and gets the rest.
        EXPECT_EQ(Count(NET_EVENT_DATA), s_destroyServer ? 3 : 1);
        EXPECT_EQ(g_NetSlots[s_server].inUse, !s_destroyServer);
        int dataBuffer = int(First(NET_EVENT_DATA)->Real("buffer"));
        EXPECT_EQ(Buffer_Get(dataBuffer), nullptr);
        g_netEventAction = nullptr;
    }
}

// A script that destroys async_load and makes a map of its own in a network event: the new map
// may take the freed one's index and address, and it is the script's to keep.
TEST_F(ClientTest, a_map_made_after_destroying_async_load_is_kept)
{
    int port = Net_FreePort();
    b.Real("network_create_server_raw", {R(0), R(port), R(4)});
    static int32_t s_made;
    s_made = -1;
    g_netEventAction = [](const NetEvent& e) {
        if (e.Real("type") != double(NET_EVENT_CONNECT) || s_made >= 0) return;
        Net_Call("ds_map_destroy", {Value_Real(g_AsyncLoadMap)});
        s_made = DsMap_Create();
    };
    int socket = int(b.Real("network_create_socket", {R(0)}));
    ASSERT_EQ(b.Real("network_connect_raw", {R(socket), S("127.0.0.1"), R(port)}), 0);
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_CONNECT) >= 1; }));
    g_netEventAction = nullptr;
    ASSERT_GE(s_made, 0);
    EXPECT_TRUE(Ds_Exists(s_made, DS_KIND_MAP));
}

// A blocking connect to a server of the same game polls that server while it waits, so the
// server's connect event runs scripts in the middle of the connect. One that destroys the
// connecting socket there fails the connect; one that destroys the server leaves the connect
// to finish with what the server had already sent.
TEST_F(ClientTest, destroying_inside_an_event_of_a_blocking_connect)
{
    struct Case {
        const char* target;
        bool raw;
        double result;
    };
    for (Case c : {Case{"client", false, -1}, Case{"client", true, -1}, Case{"server", false, 0}}) {
        SCOPED_TRACE(std::string(c.target) + (c.raw ? " raw" : ""));
        Network_Reset();
        g_netEvents.clear();
        int port = Net_FreePort();
        static int s_target;
        int server = int(b.Real(c.raw ? "network_create_server_raw" : "network_create_server", {R(0), R(port), R(4)}));
        int socket = int(b.Real("network_create_socket", {R(0)}));
        s_target = std::string(c.target) == "server" ? server : socket;
        g_netEventAction = [](const NetEvent& e) {
            if (e.Real("type") == double(NET_EVENT_CONNECT)) Net_Call("network_destroy", {Value_Real(s_target)});
        };
        EXPECT_EQ(b.Real("network_connect", {R(socket), S("127.0.0.1"), R(port)}), c.result);
        EXPECT_EQ(Count(NET_EVENT_CONNECT), 1);
        EXPECT_FALSE(g_NetSlots[s_target].inUse);
        g_netEventAction = nullptr;
    }
}

// A signal that lands while a blocking connect waits (a child ending, a profiler's tick) does
// not end the wait as a time-out. The listener's queue is full, so the connect waits until the
// queued caller is taken and the connect's SYN goes again.
TEST_F(ClientTest, a_signal_during_a_blocking_connect_does_not_end_it)
{
    struct sigaction quiet {}, previous {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &quiet, &previous), 0);   // no SA_RESTART
    int port = Net_FreePort();
    const std::pair<int, int> full = Net_FullListener(port);
    const int listener = full.first, queued = full.second;
    ASSERT_GE(queued, 0);

    b.Real("network_set_config", {R(0), R(10000)});
    int client = int(b.Real("network_create_socket", {R(0)}));
    std::atomic<bool> done{false};
    const pthread_t game = pthread_self();
    std::thread signaller([&] {
        for (int k = 0; !done; ++k) {
            pthread_kill(game, SIGUSR1);
            if (k == 50) close(accept(listener, nullptr, nullptr));
            usleep(5000);
        }
    });
    const double connected = b.Real("network_connect_raw", {R(client), S("127.0.0.1"), R(port)});
    done = true;
    signaller.join();
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(trace.Text().find("Socket timeout connecting"), std::string::npos);
    close(queued);
    close(listener);
    sigaction(SIGUSR1, &previous, nullptr);
}

// A connected client is in blocking mode, yet network_send_raw to a peer that stopped reading
// must not hold the game step: once the connection's buffers are full a send takes what fits
// (or nothing, -1) and returns. A watchdog shuts the client's socket down should a send wait,
// which is the fault this guards against.
TEST_F(ClientTest, raw_sends_to_a_peer_that_stopped_reading_never_wait)
{
    for (bool handshake : {false, true}) {
        SCOPED_TRACE(handshake ? "network_connect" : "network_connect_raw");
        Network_Reset();
        int port = 0;
        int listener = -1, peer = -1;
        if (handshake) {
            // A server of this game, not polled while the client sends: nothing reads.
            port = Net_FreePort();
            ASSERT_GE(b.Real("network_create_server", {R(0), R(port), R(4)}), 0);
        } else {
            listener = Net_LoopbackSocket(SOCK_STREAM, &port);
            ASSERT_EQ(listen(listener, 4), 0);
        }
        int client = int(b.Real("network_create_socket", {R(0)}));
        ASSERT_EQ(b.Real(handshake ? "network_connect" : "network_connect_raw", {R(client), S("127.0.0.1"), R(port)}), 0);
        if (!handshake) peer = accept(listener, nullptr, nullptr);
        const int handle = g_NetSlots[client].socket->handle;
        const int64_t chunk = 65536;
        int buffer = Buffer_Create(chunk, BUFFER_FIXED, 1);
        std::atomic<bool> done{false}, fired{false};
        std::thread watchdog([&] {
            for (int k = 0; k < 500 && !done; ++k) usleep(10000);
            if (!done) {
                fired = true;
                shutdown(handle, SHUT_RDWR);
            }
        });
        // Loopback buffers hold a few megabytes; a thousand sends are far past them.
        double result = 0;
        int sends = 0;
        for (; sends < 1000 && !fired; ++sends) {
            result = b.Real("network_send_raw", {R(client), R(buffer), R(double(chunk))});
            if (result < double(chunk)) break;
        }
        done = true;
        watchdog.join();
        EXPECT_FALSE(fired) << "a send waited for the peer";
        EXPECT_LT(sends, 1000);
        EXPECT_LT(result, double(chunk));
        Buffer_Delete(buffer);
        if (peer >= 0) close(peer);
        if (listener >= 0) close(listener);
    }
}

// What a slow peer could not take at once is kept and goes on at the next polls, in order:
// raw sends lose no bytes (they used to drop what the connection did not take).
TEST_F(ClientTest, raw_sends_a_slow_peer_cannot_take_at_once_arrive_whole_later)
{
    Network_Reset();
    int port = 0;
    int listener = Net_LoopbackSocket(SOCK_STREAM, &port);
    ASSERT_EQ(listen(listener, 4), 0);
    int client = int(b.Real("network_create_socket", {R(0)}));
    ASSERT_EQ(b.Real("network_connect_raw", {R(client), S("127.0.0.1"), R(port)}), 0);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const int64_t chunk = 65536;
    const int chunks = 120;   // 7.5 MiB: well past what loopback buffers hold
    int buffer = Buffer_Create(chunk, BUFFER_FIXED, 1);
    for (int k = 0; k < chunks; ++k) {
        memset(Buffer_Get(buffer)->GetData(), k + 1, size_t(chunk));
        ASSERT_EQ(b.Real("network_send_raw", {R(client), R(buffer), R(double(chunk))}), double(chunk)) << "send " << k;
    }
    std::vector<uint8_t> got;
    std::vector<uint8_t> piece(1 << 16);
    for (int round = 0; round < 20000 && got.size() < size_t(chunk) * chunks; ++round) {
        Network_Poll();
        ssize_t n = recv(peer, piece.data(), piece.size(), MSG_DONTWAIT);
        if (n > 0) got.insert(got.end(), piece.begin(), piece.begin() + n);
        else usleep(100);
    }
    ASSERT_EQ(got.size(), size_t(chunk) * chunks);
    for (int k = 0; k < chunks; ++k)
        ASSERT_EQ(got[size_t(k) * size_t(chunk)], uint8_t(k + 1)) << "chunk " << k;
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + chunk, [](uint8_t v) { return v == 1; }));
    Buffer_Delete(buffer);
    close(peer);
    close(listener);
}

}  // namespace
