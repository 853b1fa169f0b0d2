// Reliable UDP against Python peers (checksums from zlib): checks, duplicates, malformed and
// short datagrams, acknowledgements, resends on the injected clock, and the bounded tables.
#include <csignal>
#include <cstring>
#include "net_peer.h"
#include "support/child_process.h"

namespace {

// A plain UDP socket of the test that catches what the engine sends.
struct Catcher {
    int fd = -1;
    int port = 0;
    // Binding in the constructor fixes the port before the first send, so datagrams wait in the
    // kernel's queue until Take reads them.
    Catcher() { fd = Net_LoopbackSocket(SOCK_DGRAM, &port); }
    ~Catcher() { close(fd); }
    std::vector<std::string> Take()
    {
        std::vector<std::string> got;
        char data[70000];
        // The wait of 20 ms starts again after each datagram, so Take returns once the socket has
        // been quiet that long. An empty result means nothing came within 20 ms.
        for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 20) > 0;) {
            ssize_t n = recv(fd, data, sizeof data, 0);
            if (n < 0) break;
            // The explicit length keeps zero bytes inside a datagram, and a datagram of length 0
            // becomes an empty string rather than the end of the loop.
            got.emplace_back(data, size_t(n));
        }
        return got;
    }
};

// Reads the word at byte offset `at`; the caller makes sure that four bytes are there. In a
// numbered datagram offset 0 is the checksum, 4 the kind, 8 the number and 12 the first payload
// byte.
uint32_t Word(const std::string& d, size_t at) { return Net_ReadWord(reinterpret_cast<const uint8_t*>(d.data() + at)); }

struct RelyTest : NetFixture {
    int socket = -1;
    int port = 0;
    void SetUp() override
    {
        // The base SetUp points g_NetClock at the real clock, so the fake one has to be installed
        // after it.
        NetFixture::SetUp();
        g_fakeNow = 1000000;
        g_NetClock = Net_FakeClock;
        port = Net_FreePort(SOCK_DGRAM);
        socket = int(b.Real("network_create_socket_ext", {R(1), R(port)}));
        ASSERT_GE(socket, 0);
        EXPECT_EQ(b.Real("network_set_config", {R(2), R(socket)}), 0);
    }
    // Sends nothing itself: it makes a buffer of `bytes` letters q and returns its handle, which
    // the test passes to a send and later deletes.
    int SendFrom(int bytes)
    {
        int buffer = Buffer_Create(bytes, BUFFER_FIXED, 1);
        memset(Buffer_Get(buffer)->GetData(), 'q', size_t(bytes));
        return buffer;
    }
};

TEST_F(RelyTest, checksum_is_the_inverted_zlib_crc_of_all_but_the_first_word)
{
    std::vector<std::string> datagrams = {"", "abcd", "abcde", std::string(12, '\0'), "0123456789abcdefghij",
                                          std::string(1500, '\xff')};
    std::string script = "import zlib\n";
    for (const std::string& d : datagrams)
        script += "d = bytes.fromhex('" + Hex_Encode(d) + "')\nprint(zlib.crc32(d[4:]) ^ 0xFFFFFFFF)\n";
    std::vector<std::string> lines = Python_Run(script);
    // The script prints a line for the skipped datagrams too, so line k belongs to datagram k.
    // With four bytes or fewer zlib gives 0, which the inversion turns into 0xFFFFFFFF.
    ASSERT_EQ(lines.size(), datagrams.size());
    for (size_t k = 0; k < datagrams.size(); ++k) {
        if (datagrams[k].size() <= 4) continue;   // nothing after the checksum: the start value
        EXPECT_EQ(Rely_Checksum(reinterpret_cast<const uint8_t*>(datagrams[k].data()), int64_t(datagrams[k].size())),
                  std::stoul(lines[k]))
            << k;
    }
}

// Opening part of a peer script; a test appends its own sends to it. The checksum covers kind,
// number and payload, and good=False flips its lowest bit so that only the checksum is wrong.
const char* kRelyPeer = R"(import socket, struct, sys, zlib
port = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
s.settimeout(5)
def rely(kind, seq, payload, good=True):
    body = struct.pack('<II', kind, seq) + payload
    crc = zlib.crc32(body) ^ 0xFFFFFFFF
    if not good: crc ^= 1
    return struct.pack('<I', crc) + body
def send(d): s.sendto(d, ('127.0.0.1', port))
)";

TEST_F(RelyTest, incoming_datagrams_are_checked_delivered_once_and_acknowledged)
{
    PythonPeer peer;
    // Of these datagrams three may reach the game: the first 'one', the unnumbered 'plain' and
    // 'two'. The repeat of number 5, the bad checksum, the stubs of 0 to 11 bytes and kind 7 must
    // each end without an event.
    peer.Start(std::string(kRelyPeer) + R"(
send(rely(1, 5, b'one'))
send(rely(1, 5, b'one'))
send(rely(1, 6, b'bad', good=False))
for n in range(12):
    send(bytes(range(n)))
send(rely(7, 9, b'odd'))
send(struct.pack('<I', zlib.crc32(struct.pack('<I', 0) + b'plain') ^ 0xFFFFFFFF) + struct.pack('<I', 0) + b'plain')
send(rely(1, 7, b'two'))
print('sent', flush=True)
d, _ = s.recvfrom(65536)
kind, seq = struct.unpack('<II', d[4:12])
ok = struct.unpack('<I', d[:4])[0] == zlib.crc32(d[4:]) ^ 0xFFFFFFFF
print(kind, list(struct.unpack('<%dI' % ((len(d) - 12) // 4), d[12:])), 'crc' if ok else 'nocrc', flush=True)
)", {std::to_string(port)});
    ASSERT_EQ(peer.Line(), "sent");
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_DATA) == 3; }));
    // The predicate never holds, so this polls 20 more rounds and gives a wrongly accepted
    // datagram time to show up before the count is checked again.
    Net_PollUntil([] { return false; }, 20);
    ASSERT_EQ(Count(NET_EVENT_DATA), 3);
    EXPECT_EQ(g_netEvents[0].bytes, "one");
    EXPECT_EQ(g_netEvents[1].bytes, "plain");
    EXPECT_EQ(g_netEvents[2].bytes, "two");
    EXPECT_EQ(g_netEvents[0].Real("id"), socket);
    EXPECT_EQ(g_netEvents[0].Text("ip"), "127.0.0.1");
    EXPECT_NE(trace.Text().find("does not match, discarding!"), std::string::npos);
    EXPECT_NE(trace.Text().find("Already received packet 5 from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(trace.Text().find("(unknown type).  discarding!"), std::string::npos);
    // A second later the acknowledgements go out: the two new numbers, never the bad one.
    g_fakeNow += 1100000;
    Network_Poll();
    // The peer prints kind, numbers and checksum result. Two numbers make 12 + 2 * 4 = 20 bytes; 5
    // came twice but is listed once.
    EXPECT_EQ(peer.Line(), "2 [5, 7] crc");
    peer.Finish();
}

// A plain datagram's header is the checksum and the kind: payloads shorter than a sequence
// word arrive too. Data and acknowledgements that short hold no number and are dropped.
TEST_F(RelyTest, plain_datagrams_of_any_payload_length_are_delivered)
{
    PythonPeer peer;
    // short() leaves out the number, so the shortest datagram is 8 bytes. For kind 0 the payload
    // starts right after the kind, and 'abcd' arrives whole although it fills the place of a
    // number.
    peer.Start(std::string(kRelyPeer) + R"(
def short(kind, payload):
    body = struct.pack('<I', kind) + payload
    return struct.pack('<I', zlib.crc32(body) ^ 0xFFFFFFFF) + body
for kind, payload in [(0, b''), (0, b'a'), (1, b'xyz'), (2, b'uv'), (0, b'abc'), (0, b'abcd'), (7, b'')]:
    send(short(kind, payload))
print('sent', flush=True)
)", {std::to_string(port)});
    ASSERT_EQ(peer.Line(), "sent");
    // The result is not checked here: if a datagram is missing, the comparison of the delivered
    // list below shows which one.
    Net_PollUntil([&] { return Count(NET_EVENT_DATA) == 4; }, 500);
    Net_PollUntil([] { return false; }, 20);
    std::vector<std::string> delivered;
    for (const NetEvent& e : g_netEvents) {
        if (e.Real("type") != double(NET_EVENT_DATA)) continue;
        delivered.push_back(e.bytes);
        EXPECT_EQ(e.Real("size"), double(e.bytes.size()));
    }
    EXPECT_EQ(delivered, (std::vector<std::string>{"", "a", "abc", "abcd"}));
    EXPECT_NE(trace.Text().find("(unknown type).  discarding!"), std::string::npos);
    // The four plain datagrams leave no peer entry either, as they carry no number to remember.
    EXPECT_EQ(Rely_PeerCount(), 0) << "the short data and acknowledgement were not recorded";
    peer.Finish();
}

TEST_F(RelyTest, unacknowledged_data_is_resent_every_three_seconds)
{
    PythonPeer peer;
    peer.Start(R"(import socket, struct, zlib
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
s.settimeout(5)
print(s.getsockname()[1], flush=True)
for k in range(3):
    d, _ = s.recvfrom(65536)
    ok = struct.unpack('<I', d[:4])[0] == zlib.crc32(d[4:]) ^ 0xFFFFFFFF
    kind, seq = struct.unpack('<II', d[4:12])
    print(kind, seq, d[12:].decode(), 'crc' if ok else 'nocrc', flush=True)
)", {});
    // Here the engine sends first, so the peer has to report its own port before anything can be
    // addressed to it.
    std::string peerPort = peer.Line();
    ASSERT_FALSE(peerPort.empty());
    int buffer = SendFrom(4);
    // The result counts the 4 payload bytes, without the 12 bytes of header.
    EXPECT_EQ(b.Real("network_send_udp", {R(socket), S("127.0.0.1"), R(std::stoi(peerPort)), R(buffer), R(4)}), 4);
    EXPECT_EQ(peer.Line(), "1 1 qqqq crc");
    // After 2.9 s the datagram is not yet due; the next step brings its age to 3.1 s and the
    // second copy goes out. It keeps number 1, by which the receiver can tell a repeat.
    g_fakeNow += 2900000;
    Network_Poll();
    g_fakeNow += 200000;
    Network_Poll();
    EXPECT_EQ(peer.Line(), "1 1 qqqq crc");
    // The wait is counted from the last resend, so another 3.1 s brings the third copy.
    g_fakeNow += 3100000;
    Network_Poll();
    EXPECT_EQ(peer.Line(), "1 1 qqqq crc");
    peer.Finish();
    Buffer_Delete(buffer);
}

TEST_F(RelyTest, one_poll_resends_only_the_oldest_due_datagram)
{
    Catcher catcher;
    int buffer = SendFrom(2);
    b.Real("network_send_udp", {R(socket), S("127.0.0.1"), R(catcher.port), R(buffer), R(2)});
    g_fakeNow += 1000000;
    b.Real("network_send_udp", {R(socket), S("127.0.0.1"), R(catcher.port), R(buffer), R(1)});
    // Takes the two first copies off the socket, so that later calls see resends alone.
    EXPECT_EQ(catcher.Take().size(), 2u);
    // The datagrams are now 6 s and 5 s old, so both are due when the update runs.
    g_fakeNow += 5000000;
    Rely_Update();
    std::vector<std::string> resent = catcher.Take();
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(Word(resent[0], 8), 1u);
    // The clock has not moved, but number 1 has just been resent and waits again, which leaves
    // number 2 as the oldest due.
    Rely_Update();
    resent = catcher.Take();
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(Word(resent[0], 8), 2u);
    Buffer_Delete(buffer);
}

TEST_F(RelyTest, two_hundred_fifty_five_pending_numbers_are_acknowledged_at_once)
{
    Catcher catcher;
    for (uint32_t n = 1; n <= 254; ++n) EXPECT_TRUE(Rely_RecordReceived(socket, "127.0.0.1", catcher.port, n));
    EXPECT_TRUE(catcher.Take().empty());
    // Neither the clock nor Rely_Update is involved: recording the 255th number sends the list of
    // 12 + 255 * 4 = 1032 bytes by itself.
    EXPECT_TRUE(Rely_RecordReceived(socket, "127.0.0.1", catcher.port, 255));
    std::vector<std::string> acks = catcher.Take();
    ASSERT_EQ(acks.size(), 1u);
    ASSERT_EQ(acks[0].size(), 12u + 255 * 4);
    EXPECT_EQ(uint8_t(acks[0][4]), RELY_ACKS);
    for (uint32_t k = 0; k < 255; ++k) EXPECT_EQ(Word(acks[0], 12 + k * 4), k + 1);
    // Numbers still in the ring stay known.
    EXPECT_FALSE(Rely_RecordReceived(socket, "127.0.0.1", catcher.port, 17));
}

// A sender's count passes 0 when it wraps after 2^32 datagrams; a peer heard from only a few
// times before must take it as new, not as a number already in its ring.
TEST_F(RelyTest, number_zero_is_new_to_a_peer_whose_ring_is_not_yet_full)
{
    Catcher catcher;
    EXPECT_TRUE(Rely_RecordReceived(socket, "127.0.0.1", catcher.port, 0xFFFFFFFFu));
    // Would fail if unused ring slots held zero and were compared like used ones.
    EXPECT_TRUE(Rely_RecordReceived(socket, "127.0.0.1", catcher.port, 0));
    EXPECT_FALSE(Rely_RecordReceived(socket, "127.0.0.1", catcher.port, 0)) << "then it is known";
}

TEST_F(RelyTest, acknowledgement_list_of_three_is_twenty_four_bytes)
{
    Catcher catcher;
    for (uint32_t n : {4u, 9u, 12u}) Rely_RecordReceived(socket, "127.0.0.1", catcher.port, n);
    g_fakeNow += 1500000;
    Rely_Update();
    std::vector<std::string> acks = catcher.Take();
    ASSERT_EQ(acks.size(), 1u);
    // A header of 12 bytes and three numbers of 4 bytes each; gaps between the numbers add
    // nothing.
    EXPECT_EQ(acks[0].size(), 24u);
}

TEST_F(RelyTest, peer_and_resend_tables_stay_bounded_under_a_flood)
{
    std::vector<uint8_t> datagram(16);
    for (int sender = 0; sender < 3000; ++sender) {
        Net_WriteWords(datagram.data(), {0, RELY_DATA, uint32_t(sender + 1), 0x41414141});
        // The checksum skips the first word, so it can be computed with that word still 0 and then
        // written over it alone.
        Net_WriteWords(datagram.data(), {Rely_Checksum(datagram.data(), 16)});
        // Each port counts as a separate peer. The 12 is the header length, not the 4 bytes of
        // payload; once the table is full a new sender gets -1.
        int64_t payload = Rely_ProcessIncoming(socket, datagram.data(), 16, "127.0.0.1", 20000 + sender);
        EXPECT_EQ(payload, sender < RELY_MAX_PEERS ? 12 : -1) << sender;
    }
    EXPECT_EQ(Rely_PeerCount(), RELY_MAX_PEERS);
    int buffer = SendFrom(1);
    for (int k = 0; k < 5000; ++k) Rely_SendData(socket, "127.0.0.1", 9, buffer, 1);
    EXPECT_LE(Rely_ResendCount(), RELY_MAX_RESENDS);
    // A minute without traffic: everything expires.
    g_fakeNow += 2000000;
    // Two seconds is past the point where pending numbers are acknowledged; the 61 seconds that
    // follow exceed the idle minute.
    Rely_Update();
    g_fakeNow += 61000000;
    Rely_Update();
    EXPECT_EQ(Rely_PeerCount(), 0);
    EXPECT_EQ(Rely_ResendCount(), 0);
    // A destroyed socket's entries go with it.
    Rely_SendData(socket, "127.0.0.1", 9, buffer, 1);
    EXPECT_EQ(Rely_ResendCount(), 1);
    // The clock stands still here, so the entry can only vanish because its socket is destroyed.
    b.Real("network_destroy", {R(socket)});
    EXPECT_EQ(Rely_ResendCount(), 0);
    Buffer_Delete(buffer);
}

// A full resend table and acknowledgement lists as long as a datagram holds: each number is
// looked up, not searched for, so that a peer cannot stall the step with a run of large
// datagrams (walking the table for every number took minutes for these).
TEST_F(RelyTest, long_acknowledgement_lists_against_a_full_table_do_not_stall)
{
    int buffer = SendFrom(1);
    for (int k = 0; k < RELY_MAX_RESENDS; ++k) Rely_SendData(socket, "127.0.0.1", 9, buffer, 1);
    Buffer_Delete(buffer);
    ASSERT_EQ(Rely_ResendCount(), RELY_MAX_RESENDS);
    // The alarm ends only the child if the lists take over a minute; the test sees how it ended
    // and what it printed.
    ChildResult run = RunInChild([&] {
        alarm(60);
        constexpr int kDatagrams = 200;
        std::vector<uint8_t> datagram(65000);
        int refused = 0;
        for (int k = 0; k < kDatagrams; ++k) {
            Net_WriteWords(datagram.data(), {0, RELY_ACKS, uint32_t(900000 + k)});
            // Numbers never sent, then one that was.
            for (size_t at = 12; at + 8 <= datagram.size(); at += 4)
                Net_WriteWords(datagram.data() + at, {uint32_t(1000000 + at)});
            // Each list holds (65000 - 12) / 4 = 16247 numbers. The loop stops one short, and the
            // last slot names a datagram really sent, 1 to 200 over the run.
            Net_WriteWords(datagram.data() + datagram.size() - 4, {uint32_t(k + 1)});
            Net_WriteWords(datagram.data(), {Rely_Checksum(datagram.data(), int64_t(datagram.size()))});
            // An acknowledgement has no payload for the game, so -1 is the expected result even
            // though the list is used: the table shrinks by one each time.
            refused += Rely_ProcessIncoming(socket, datagram.data(), int64_t(datagram.size()), "127.0.0.1", 20000) == -1;
        }
        printf("%d %d\n", refused, Rely_ResendCount());
    });
    ASSERT_TRUE(run.exited) << (run.signal == SIGALRM ? "stalled" : strsignal(run.signal));
    EXPECT_EQ(run.out, std::to_string(200) + " " + std::to_string(RELY_MAX_RESENDS - 200) + "\n")
        << "every list is taken in and its one real number acknowledged";
}

}  // namespace
