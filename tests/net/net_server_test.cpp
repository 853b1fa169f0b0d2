// Servers against Python clients on 127.0.0.1: framing of a TCP stream, unframed data, hostile
// headers, the connection handshake, client limits and disconnects.
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include "net_peer.h"

namespace {

struct ServerTest : NetFixture {
    int port = 0;
    int server = -1;
    void Open(bool raw, int limit = 4)
    {
        port = Net_FreePort();
        server = int(b.Real(raw ? "network_create_server_raw" : "network_create_server", {R(0), R(port), R(limit)}));
        ASSERT_GE(server, 0) << trace.Text();
    }
    // Runs a client that prints "sent" once it has written; the one data event it caused.
    const NetEvent* OnlyDataFrom(const std::string& client);
};

const char* kPrelude = R"(import socket, struct, sys, time
port = int(sys.argv[1])
def connect():
    s = socket.create_connection(('127.0.0.1', port))
    s.settimeout(5)
    return s
def closed(s):
    try:
        return s.recv(1) == b''
    except (ConnectionResetError, socket.timeout):
        return True
)";

const NetEvent* ServerTest::OnlyDataFrom(const std::string& client)
{
    PythonPeer peer;
    peer.Start(std::string(kPrelude) + client + "\nprint('sent', flush=True)\ntime.sleep(0.3)\n", {std::to_string(port)});
    EXPECT_EQ(peer.Line(), "sent");
    Net_PollUntil([&] { return Count(NET_EVENT_DATA) >= 1; }, 500);
    peer.Finish();
    EXPECT_EQ(Count(NET_EVENT_DATA), 1);
    return First(NET_EVENT_DATA);
}

int64_t ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

TEST_F(ServerTest, framed_payload_written_byte_by_byte_arrives_as_one_buffer)
{
    Open(true);
    const NetEvent* data = OnlyDataFrom(R"(
s = connect()
payload = bytes((i * 7) % 256 for i in range(100))
for b in struct.pack('<III', 0xDEADC0DE, 12, 100) + payload:
    s.send(bytes([b]))
    time.sleep(0.002))");
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->bytes.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(uint8_t(data->bytes[size_t(i)]), uint8_t(i * 7 % 256));
    EXPECT_EQ(data->Real("size"), 100);
    EXPECT_EQ(data->Text("ip"), "127.0.0.1");
    // The raw server reported the client at once, then its departure with the same slot.
    const NetEvent* connected = First(NET_EVENT_CONNECT);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->Real("id"), server);
    EXPECT_EQ(connected->Real("port"), port);
    EXPECT_EQ(data->Real("id"), connected->Real("socket"));
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_DISCONNECT) == 1; }));
    const NetEvent* gone = First(NET_EVENT_DISCONNECT);
    EXPECT_EQ(gone->Real("socket"), connected->Real("socket"));
    EXPECT_EQ(gone->Real("port"), port);
    EXPECT_EQ(gone->Text("ip"), "127.0.0.1");
    EXPECT_NE(trace.Text().find("Disconnected: 127.0.0.1"), std::string::npos);
}

TEST_F(ServerTest, unframed_data_is_delivered_as_it_came_once_nothing_more_waits)
{
    Open(true);
    const NetEvent* data = OnlyDataFrom("s = connect()\ns.sendall(b'hello')");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bytes, "hello");
}

// Headers that announce too much or carry a wrong size word close the connection before
// anything is allocated for them.
TEST_F(ServerTest, hostile_headers_close_the_connection_without_allocating)
{
    struct Case {
        const char* name;
        const char* header;
    } cases[] = {
        {"4 GiB payload", "struct.pack('<III', 0xDEADC0DE, 12, 0xFFFFFFFF)"},
        {"past the cap", "struct.pack('<III', 0xDEADC0DE, 12, (16 << 20) + 1)"},
        {"size word 13", "struct.pack('<III', 0xDEADC0DE, 13, 4) + b'abcd'"},
        {"debugger frame past the cap", "struct.pack('<III', 0xBE11C0DE, 44, 0xFFFFFFF0)"},
        {"debugger frame shorter than its header", "struct.pack('<III', 0xBE11C0DE, 44, 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_netEvents.clear();
        Open(true);
        int64_t before = ResidentKiB();
        PythonPeer peer;
        peer.Start(std::string(kPrelude) + "s = connect()\ns.sendall(" + c.header +
                       ")\nprint('closed' if closed(s) else 'open', flush=True)\n",
                   {std::to_string(port)});
        EXPECT_EQ(peer.Line(), "closed");
        peer.Finish();
        EXPECT_LT(ResidentKiB() - before, 8 * 1024);
        EXPECT_EQ(Count(NET_EVENT_DATA), 0);
        EXPECT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_DISCONNECT) == 1; }));
        b.Real("network_destroy", {R(server)});
    }
}

// Headers that announce the largest packet allowed and then stall hold no memory for it: the
// buffer grows with the payload as it arrives, and a packet that does arrive comes whole.
TEST_F(ServerTest, announced_packets_take_memory_only_as_they_arrive)
{
    Open(true, 8);
    std::vector<int> peers;
    for (int k = 0; k < 8; ++k) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Net_LoopbackAddress(port);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        peers.push_back(fd);
        ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_CONNECT) == k + 1; }));
    }
    const uint32_t announced = 16u << 20;
    uint8_t header[12];
    Net_WriteWords(header, {NET_PACKET_MAGIC, NET_PACKET_HEADER_SIZE, announced});
    for (int fd : peers) ASSERT_EQ(send(fd, header, sizeof header, 0), ssize_t(sizeof header));
    auto held = [] {
        int64_t bytes = 0;
        for (const NetSlot& slot : g_NetSlots)
            if (slot.inUse && slot.socket) bytes += int64_t(slot.socket->receiveBuffer.size());
        return bytes;
    };
    ASSERT_TRUE(Net_PollUntil([&] {
        for (const NetSlot& slot : g_NetSlots)
            if (slot.inUse && slot.socket && slot.socket->expectedSize != int64_t(announced) + 12) return false;
        return true;
    }));
    EXPECT_LT(held(), 1 << 20);
    std::string payload(announced, 0);
    for (size_t k = 0; k < payload.size(); ++k) payload[k] = char(k % 251);
    std::thread writer([&] {
        for (size_t done = 0; done < payload.size();) {
            ssize_t n = send(peers[0], payload.data() + done, payload.size() - done, 0);
            if (n <= 0) break;
            done += size_t(n);
        }
    });
    bool arrived = Net_PollUntil([&] { return Count(NET_EVENT_DATA) == 1; }, 10000);
    writer.join();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(First(NET_EVENT_DATA)->bytes == payload);
    for (int fd : peers) close(fd);
}

TEST_F(ServerTest, handshaking_server_reports_the_client_after_its_login_only)
{
    Open(false);
    PythonPeer peer;
    peer.Start(std::string(kPrelude) + Net_PythonHandshake() + R"(
s = connect()
token = b''
while len(token) < 18:
    token += s.recv(18 - len(token))
print('token ok' if token == TOKEN else 'token bad', flush=True)
print('waiting', flush=True)
time.sleep(0.1)
s.sendall(LOGIN)
acceptance = s.recv(12)
print('accepted' if acceptance == ACCEPT else 'refused', flush=True)
s.sendall(struct.pack('<III', 0xDEADC0DE, 12, 3) + b'abc')
time.sleep(0.2)
)", {std::to_string(port)});
    EXPECT_EQ(peer.Line(), "token ok");
    EXPECT_EQ(peer.Line(), "waiting");
    EXPECT_EQ(Count(NET_EVENT_CONNECT), 0);
    EXPECT_EQ(peer.Line(), "accepted");
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_DATA) == 1; }));
    EXPECT_EQ(Count(NET_EVENT_CONNECT), 1);
    EXPECT_EQ(First(NET_EVENT_DATA)->bytes, "abc");
    peer.Finish();
}

TEST_F(ServerTest, wrong_login_reply_closes_the_client_without_events)
{
    Open(false);
    PythonPeer peer;
    peer.Start(std::string(kPrelude) + Net_PythonHandshake() + R"(
s = connect()
s.recv(18)
s.sendall(struct.pack('<IIII', 1, 2, 16, 0))
print('closed' if closed(s) else 'open', flush=True)
)", {std::to_string(port)});
    EXPECT_EQ(peer.Line(), "closed");
    peer.Finish();
    Net_PollUntil([] { return false; }, 20);
    EXPECT_NE(trace.Text().find("ERROR: login failed\n"), std::string::npos);
    EXPECT_TRUE(g_netEvents.empty());
    // Its slot was freed: the next socket takes the first slot after the server.
    EXPECT_EQ(b.Real("network_create_socket", {R(0)}), server + 1);
}

// The login reply is read from a stream like any other message: it may come in pieces, or
// together with the packets that follow it. The server judges it once whole, takes its own
// bytes only, and reads what follows as packets: each arrives whole, once and in order.
TEST_F(ServerTest, login_reply_in_pieces_or_with_the_first_packets)
{
    const std::string packets = "pkt(b'one') + pkt(b'') + pkt(b'three!' * 50)";
    struct Case {
        const char* name;
        std::string login;
        std::string afterAcceptance;
    } cases[] = {
        {"byte by byte", "slow(LOGIN)", "s.sendall(" + packets + ")"},
        {"cut inside the signature", "s.send(LOGIN[:5]); time.sleep(0.05); s.send(LOGIN[5:])", "slow(" + packets + ")"},
        {"cut before the unread word", "s.send(LOGIN[:12]); time.sleep(0.05); s.send(LOGIN[12:])",
         "s.sendall(" + packets + ")"},
        {"with the packets, before the acceptance", "s.sendall(LOGIN + " + packets + ")", ""},
    };
    std::string third;
    for (int k = 0; k < 50; ++k) third += "three!";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_netEvents.clear();
        Open(false);
        PythonPeer peer;
        peer.Start(std::string(kPrelude) + Net_PythonHandshake() + R"(
def slow(data):
    for b in data:
        s.send(bytes([b]))
        time.sleep(0.001)
def pkt(p): return struct.pack('<III', 0xDEADC0DE, 12, len(p)) + p
s = connect()
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
token = b''
while len(token) < 18:
    token += s.recv(18 - len(token))
)" + c.login + R"(
acceptance = b''
while len(acceptance) < 12:
    acceptance += s.recv(12 - len(acceptance))
print('accepted' if acceptance == ACCEPT else 'refused', flush=True)
)" + c.afterAcceptance + "\ntime.sleep(0.3)\n",
                   {std::to_string(port)});
        EXPECT_EQ(peer.Line(), "accepted");
        Net_PollUntil([&] { return Count(NET_EVENT_DATA) >= 3; }, 1000);
        peer.Finish();
        EXPECT_EQ(trace.Text().find("login failed"), std::string::npos);
        EXPECT_EQ(Count(NET_EVENT_CONNECT), 1);
        const double client = First(NET_EVENT_CONNECT) ? First(NET_EVENT_CONNECT)->Real("socket") : -1;
        std::vector<std::string> got;
        for (const NetEvent& e : g_netEvents) {
            if (e.Real("type") != double(NET_EVENT_DATA)) continue;
            got.push_back(e.bytes);
            EXPECT_EQ(e.Real("size"), double(e.bytes.size()));
            EXPECT_EQ(e.Real("id"), client);
        }
        EXPECT_EQ(got, (std::vector<std::string>{"one", "", third}));
        b.Real("network_destroy", {R(server)});
    }
}

// A client that has sent part of its login keeps it while others log in, and logs in when the
// rest comes.
TEST_F(ServerTest, part_of_a_login_waits_for_the_rest)
{
    Open(false);
    PythonPeer peer;
    peer.Start(std::string(kPrelude) + Net_PythonHandshake() + R"(
def login_start():
    s = connect()
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    token = b''
    while len(token) < 18:
        token += s.recv(18 - len(token))
    return s
def accepted(s):
    got = b''
    while len(got) < 12:
        chunk = s.recv(12 - len(got))
        if not chunk: break
        got += chunk
    return got == ACCEPT
first = login_start()
first.send(LOGIN[:7])
time.sleep(0.2)
second = login_start()
second.sendall(LOGIN)
print('second', accepted(second), flush=True)
first.send(LOGIN[7:])
print('first', accepted(first), flush=True)
)", {std::to_string(port)});
    EXPECT_EQ(peer.Line(), "second True");
    EXPECT_EQ(peer.Line(), "first True");
    peer.Finish();
    EXPECT_EQ(trace.Text().find("login failed"), std::string::npos);
    EXPECT_EQ(Count(NET_EVENT_CONNECT), 2);
}

TEST_F(ServerTest, client_past_the_limit_gets_the_goodbye)
{
    Open(true, 1);
    PythonPeer peer;
    peer.Start(std::string(kPrelude) + Net_PythonHandshake() + R"(
first = connect()
time.sleep(0.2)
second = connect()
data = b''
while True:
    chunk = second.recv(100)
    if not chunk: break
    data += chunk
print(data.hex(), flush=True)
)", {std::to_string(port)});
    EXPECT_EQ(peer.Line(), Hex_Encode(std::string(NET_GOODBYE, 6)));
    peer.Finish();
    EXPECT_NE(trace.Text().find("Client Refused: 127.0.0.1\n"), std::string::npos);
    EXPECT_EQ(Count(NET_EVENT_CONNECT), 1);
}

// Many clients joining at once (a lobby starting a match), all before the game polls again:
// every one is taken and greeted in the polls that follow. A short listen queue had dropped the
// callers past its end, each then left waiting for seconds on the kernel's retries while its
// handshake ran out.
TEST_F(ServerTest, a_burst_of_joining_clients_is_taken_whole)
{
    Open(false, 100);
    constexpr int kClients = 64;
    std::vector<int> clients;
    const sockaddr_in address = Net_LoopbackAddress(port);
    for (int k = 0; k < kClients; ++k) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        clients.push_back(fd);
    }
    const zlServer* listening = g_NetSlots[server].server;
    EXPECT_TRUE(Net_PollUntil([&] { return listening->clientCount == kClients; }, 1000)) << listening->clientCount;
    int greeted = 0;
    for (int fd : clients) {
        char token[sizeof NET_TOKEN];
        pollfd p{fd, POLLIN, 0};
        greeted += poll(&p, 1, 100) == 1 && recv(fd, token, sizeof token, 0) == ssize_t(sizeof token) &&
                   memcmp(token, NET_TOKEN, sizeof token) == 0;
        close(fd);
    }
    EXPECT_EQ(greeted, kClients);
}

// Descriptors above 1,023 are served: the server polls with poll(), not a 1,024-bit set.
TEST_F(ServerTest, server_serves_with_over_a_thousand_descriptors_open)
{
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0 || raised.rlim_cur < 1200) GTEST_SKIP() << "cannot raise RLIMIT_NOFILE";
    std::vector<int> held;
    for (int k = 0; k < 1100; ++k) held.push_back(open("/dev/null", O_RDONLY));
    Open(true);
    PythonPeer peer;
    peer.Start(std::string(kPrelude) + R"(
s = connect()
s.sendall(struct.pack('<III', 0xDEADC0DE, 12, 4) + b'ping')
time.sleep(0.3)
)", {std::to_string(port)});
    EXPECT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_DATA) == 1; }));
    peer.Finish();
    ASSERT_EQ(Count(NET_EVENT_DATA), 1);
    EXPECT_EQ(First(NET_EVENT_DATA)->bytes, "ping");
    EXPECT_GT(g_NetSlots[server].server->listening->handle, 1023);
    for (int fd : held) close(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
}

// A blocking connect made from inside a server's event polls every server of the game while it
// waits, so the same server is read again in the middle of its own poll. A client whose data
// that inner poll took has nothing left to read when the outer poll comes to it: it is still
// connected, not gone.
TEST_F(ServerTest, a_client_read_by_a_nested_poll_is_not_taken_for_gone)
{
    Open(true);
    static int s_inner, s_innerPort;
    static bool s_connected;
    s_innerPort = Net_FreePort();
    ASSERT_GE(b.Real("network_create_server", {R(0), R(s_innerPort), R(4)}), 0);
    s_inner = int(b.Real("network_create_socket", {R(0)}));
    s_connected = false;
    int first = int(b.Real("network_create_socket", {R(0)}));
    ASSERT_EQ(b.Real("network_connect_raw", {R(first), S("127.0.0.1"), R(port)}), 0);
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_CONNECT) == 1; }));
    int accepted = int(First(NET_EVENT_CONNECT)->Real("socket"));
    // Data from the first client and a second caller wait together for the server's next poll;
    // the second caller's connect event makes the blocking connect.
    int buffer = Buffer_Create(4, BUFFER_FIXED, 1);
    memcpy(Buffer_Get(buffer)->GetData(), "ping", 4);
    ASSERT_EQ(b.Real("network_send_packet", {R(first), R(buffer), R(4)}), 16);
    Buffer_Delete(buffer);
    int second = int(b.Real("network_create_socket", {R(0)}));
    ASSERT_EQ(b.Real("network_connect_raw", {R(second), S("127.0.0.1"), R(port)}), 0);
    g_netEventAction = [](const NetEvent& e) {
        if (e.Real("type") != double(NET_EVENT_CONNECT) || s_connected) return;
        s_connected = true;
        EXPECT_EQ(Net_Call("network_connect", {Value_Real(s_inner), S("127.0.0.1"), Value_Real(s_innerPort)}), 0);
    };
    Network_Poll();
    g_netEventAction = nullptr;
    ASSERT_TRUE(s_connected);
    Net_PollUntil([] { return false; }, 20);
    EXPECT_EQ(Count(NET_EVENT_DISCONNECT), 0);
    ASSERT_EQ(Count(NET_EVENT_DATA), 1);
    EXPECT_EQ(First(NET_EVENT_DATA)->bytes, "ping");
    ASSERT_TRUE(g_NetSlots[accepted].inUse);
    // The connection still carries packets both ways.
    buffer = Buffer_Create(4, BUFFER_FIXED, 1);
    memcpy(Buffer_Get(buffer)->GetData(), "pong", 4);
    EXPECT_EQ(b.Real("network_send_packet", {R(first), R(buffer), R(4)}), 16);
    Buffer_Delete(buffer);
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_DATA) == 2; }));
    EXPECT_EQ(g_netEvents.back().bytes, "pong");
    EXPECT_EQ(g_netEvents.back().Real("id"), accepted);
}

// A packet larger than the connection takes at once goes whole, and what is sent after it
// (framed or raw) follows it on the stream instead of cutting into it.
TEST_F(ServerTest, packets_larger_than_the_send_window_arrive_whole_and_in_order)
{
    Open(true);
    PythonPeer peer;
    peer.Start(std::string(kPrelude) + R"(
s = connect()
s.settimeout(20)
print('connected', flush=True)
def need(n):
    b = bytearray()
    while len(b) < n:
        c = s.recv(min(n - len(b), 1 << 20))
        if not c: break
        b += c
    return bytes(b)
out = []
for expected in (4 << 20, 5):
    magic, size, length = struct.unpack('<III', need(12))
    body = need(length)
    whole = magic == 0xDEADC0DE and length == expected and len(body) == expected
    out.append('%s:%d' % ('ok' if whole and body == bytes((k * 13 + length) % 251 for k in range(length)) else 'bad', length))
out.append(need(5).decode(errors='replace'))
print(' '.join(out), flush=True)
)", {std::to_string(port)});
    ASSERT_EQ(peer.Line(), "connected");
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_CONNECT) == 1; }));
    int client = int(First(NET_EVENT_CONNECT)->Real("socket"));
    // A small send window, so that the kernel cannot take the large packet in one call.
    int small = 4096;
    setsockopt(g_NetSlots[client].socket->handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    for (int64_t length : {int64_t(4) << 20, int64_t(5)}) {
        int buffer = Buffer_Create(length, BUFFER_FIXED, 1);
        uint8_t* d = Buffer_Get(buffer)->GetData();
        for (int64_t k = 0; k < length; ++k) d[k] = uint8_t((k * 13 + length) % 251);
        EXPECT_EQ(b.Real("network_send_packet", {R(client), R(buffer), R(double(length))}), double(length + 12));
        Buffer_Delete(buffer);
    }
    int tail = Buffer_Create(5, BUFFER_FIXED, 1);
    memcpy(Buffer_Get(tail)->GetData(), "tail!", 5);
    EXPECT_EQ(b.Real("network_send_raw", {R(client), R(tail), R(5)}), 5);
    Buffer_Delete(tail);
    std::string line = peer.Line(20000);
    peer.Finish();
    EXPECT_EQ(line, "ok:4194304 ok:5 tail!");
}

TEST_F(ServerTest, echo_server_answers_framed_packets)
{
    Open(true);
    g_netEventAction = [](const NetEvent& e) {
        if (e.Real("type") != double(NET_EVENT_DATA)) return;
        int socket = int(e.Real("id"));
        int buffer = int(e.Real("buffer"));
        Net_Call("network_send_packet", {Value_Real(socket), Value_Real(buffer), Value_Real(e.Real("size"))});
    };
    PythonPeer peer;
    peer.Start(std::string(kPrelude) + R"(
s = connect()
s.sendall(struct.pack('<III', 0xDEADC0DE, 12, 5) + b'hello')
head = b''
while len(head) < 17:
    head += s.recv(17 - len(head))
print(head.hex(), flush=True)
)", {std::to_string(port)});
    std::string line = peer.Line();
    peer.Finish();
    EXPECT_EQ(line, "dec0adde0c00000005000000" + Hex_Encode("hello"));
}

}  // namespace
