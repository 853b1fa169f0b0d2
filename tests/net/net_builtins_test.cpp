// The network built-ins as tables of cases: argument checks, the socket table's limits, client
// limits, configuration parameters, buffer checks, destroying servers, and the broadcast path.
#include "net_peer.h"

namespace {

struct BuiltinsTest : NetFixture {};

TEST_F(BuiltinsTest, the_table_holds_1024_sockets)
{
    // Slots are handed out lowest first, so on an empty table create number k must return k. A
    // socket left over from elsewhere would break the sequence.
    for (int k = 0; k < NET_SLOT_COUNT; ++k) ASSERT_EQ(b.Real("network_create_socket", {R(0)}), k);
    BuiltinCaller::errors.clear();
    EXPECT_EQ(b.Real("network_create_socket", {R(0)}), -1);
    ASSERT_EQ(BuiltinCaller::errors.size(), 1u);
    EXPECT_EQ(BuiltinCaller::errors[0], "Cannot allocate any more sockets");
    // A server needs a slot of its own too. Its message spells "anymore" as one word, unlike the
    // socket's, and both texts are matched exactly.
    EXPECT_EQ(b.Real("network_create_server", {R(0), R(Net_FreePort()), R(4)}), -1);
    // The list was not cleared after the socket's error, so the newest entry is the one to check.
    EXPECT_EQ(BuiltinCaller::errors.back(), "Cannot allocate anymore sockets");
    // With every other slot taken, 517 is the only index the next create can return, which shows
    // that a destroyed slot is used again.
    b.Real("network_destroy", {R(517)});
    EXPECT_EQ(b.Real("network_create_socket", {R(1)}), 517);
}

TEST_F(BuiltinsTest, argument_errors_and_limits)
{
    // Result and error are checked separately because they do not go together: some calls return
    // -1 silently, while others report an error and return 0.
    struct Case {
        const char* name;
        std::vector<RValue> args;
        double result;
        const char* error;   // "" for none
    };
    int port = Net_FreePort();
    std::vector<Case> cases;
    cases.push_back({"network_create_server", {R(0), R(port), R(1015)}, -1,
                     "Maximum number of clients for server must be less than 1014 on this platform"});
    cases.push_back({"network_create_server", {R(0), R(port), R(0)}, -1,
                     "Maximum number of clients for server cannot be less than 1"});
    cases.push_back({"network_create_server_raw", {R(0), R(port), R(-3)}, -1,
                     "Maximum number of clients for server cannot be less than 1"});
    cases.push_back({"network_create_socket", {}, -1, "Illegal argument count"});
    cases.push_back({"network_create_socket", {S("tcp")}, -1, "Illegal argument type"});
    cases.push_back({"network_connect", {R(-1), S("127.0.0.1"), R(port)}, -1, "Illegal socket index"});
    // A number in place of the host reports a type error but returns 0, whereas the type error of
    // network_create_socket above returns -1.
    cases.push_back({"network_connect", {R(0), R(1), R(port)}, 0, "Illegal argument type"});
    // Valid indices run from 0 to 1023, so 1024 is the first one past the table. This call refuses
    // it without a message.
    cases.push_back({"network_connect_raw", {R(1024), S("127.0.0.1"), R(port)}, -1, ""});
    cases.push_back({"network_set_config", {R(7), R(0)}, -1, "network_set_config : unknown parameter"});
    cases.push_back({"network_set_config", {R(0), R(1500)}, 0, ""});
    // 0.7 has to count as true, as the check after the loop confirms. Truncating it to an integer
    // would give 0 and leave connects blocking.
    cases.push_back({"network_set_config", {R(1), R(0.7)}, 0, ""});
    // Parameters 2 and 3 take a socket index as their value. One outside the table is ignored: the
    // result is 0 and no error is reported.
    cases.push_back({"network_set_config", {R(2), R(5000)}, 0, ""});
    cases.push_back({"network_set_config", {R(3), R(-1)}, 0, ""});
    cases.push_back({"network_send_packet", {R(3000), R(0), R(4)}, -1, ""});
    cases.push_back({"network_send_raw", {R(-5), R(0), R(4)}, -1, ""});
    // Index 77 lies inside the table but no socket was created there, so an empty slot fails just
    // as an index out of range does.
    cases.push_back({"network_send_udp", {R(77), S("127.0.0.1"), R(port), R(0), R(4)}, -1, ""});
    cases.push_back({"network_receive_packet", {R(0), R(12345), R(0)}, 0, "Illegal Buffer ID"});
    cases.push_back({"network_destroy", {R(5000)}, -1, ""});
    cases.push_back({"network_destroy", {R(-1)}, -1, ""});
    cases.push_back({"network_set_timeout", {R(900), R(10), R(10)}, 0, ""});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a size of 1 below means this call reported exactly one
        // error.
        BuiltinCaller::errors.clear();
        EXPECT_EQ(b.Real(c.name, c.args), c.result);
        if (*c.error) {
            ASSERT_EQ(BuiltinCaller::errors.size(), 1u);
            EXPECT_EQ(BuiltinCaller::errors[0], c.error);
        } else {
            // The streamed errors[0] is evaluated only when the expectation fails, and then the
            // list has an entry, so an empty list is never indexed.
            EXPECT_TRUE(BuiltinCaller::errors.empty()) << BuiltinCaller::errors[0];
        }
    }
    // These two globals keep what the table's calls for parameters 0 and 1 stored, which proves
    // that the calls took effect and did not merely return 0.
    EXPECT_EQ(g_NetConnectTimeoutMs, 1500);
    EXPECT_TRUE(g_NetNonBlockingConnect);
}

TEST_F(BuiltinsTest, reliable_flag_and_buffer_checks_on_a_socket)
{
    int udp = int(b.Real("network_create_socket", {R(1)}));
    ASSERT_GE(udp, 0);
    // Parameter 2 switches the reliable flag on and parameter 3 switches it off; the value names
    // the socket, not the state.
    b.Real("network_set_config", {R(2), R(udp)});
    EXPECT_TRUE(g_NetSlots[udp].socket->reliable);
    b.Real("network_set_config", {R(3), R(udp)});
    EXPECT_FALSE(g_NetSlots[udp].socket->reliable);
    BuiltinCaller::errors.clear();
    // The socket is valid and buffer 4242 was never created, so the failure can only come from the
    // buffer check.
    EXPECT_EQ(b.Real("network_send_broadcast", {R(udp), R(9), R(4242), R(4)}), -1);
    ASSERT_EQ(BuiltinCaller::errors.size(), 1u);
    EXPECT_EQ(BuiltinCaller::errors[0], "Illegal Buffer ID");
    EXPECT_EQ(b.Real("network_send_udp_raw", {R(udp), S("127.0.0.1"), R(9), R(4242), R(4)}), -1);
    EXPECT_EQ(b.Real("network_send_raw", {R(udp), R(4242), R(4)}), -1);
}

// A host that does not resolve fails the UDP sends with a negative result; none of them counts
// as bytes sent.
TEST_F(BuiltinsTest, udp_sends_to_a_host_that_does_not_resolve_fail)
{
    // The hosts are an empty string and one of 70000 characters, far beyond the 255 a DNS name may
    // have.
    struct Case {
        const char* name;
        bool reliable;
        std::string host;
    } cases[] = {
        {"network_send_udp", false, ""},
        {"network_send_udp_raw", false, ""},
        {"network_send_udp", true, ""},
        {"network_send_udp_raw", false, std::string(70000, 'h')},
        {"network_send_udp", true, std::string(70000, 'h')},
    };
    int udp = int(b.Real("network_create_socket", {R(1)}));
    ASSERT_GE(udp, 0);
    int buffer = Buffer_Create(4, BUFFER_FIXED, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.reliable ? " reliable" : "") + " host of " + std::to_string(c.host.size()));
        // All cases share one socket and the flag stays set between calls, so each case sets it
        // again. Otherwise the fourth case would inherit reliable mode from the third.
        b.Real("network_set_config", {R(c.reliable ? 2 : 3), R(udp)});
        EXPECT_LT(b.Real(c.name, {R(udp), S(c.host), R(Net_FreePort(SOCK_DGRAM)), R(buffer), R(4)}), 0);
    }
    Buffer_Delete(buffer);
}

// A script that destroys a server in one of its events can open a new one on the same port at
// once (a lobby that starts over when its last player leaves).
TEST_F(BuiltinsTest, a_server_destroyed_inside_its_event_frees_its_port_at_once)
{
    // The event lambda captures nothing and reaches these through static storage. They are
    // assigned on every run because statics outlive the test body.
    static int s_port, s_server, s_reopened;
    s_port = Net_FreePort();
    // -2 means the event has not acted yet. It differs from the -1 of a failed create, so a failed
    // reopening is not tried again.
    s_reopened = -2;
    s_server = int(b.Real("network_create_server_raw", {R(0), R(s_port), R(4)}));
    ASSERT_GE(s_server, 0);
    g_netEventAction = [](const NetEvent& e) {
        if (e.Real("type") != double(NET_EVENT_CONNECT) || s_reopened != -2) return;
        // The destroy has to come first: the new server binds the same port, which must be free by
        // the time this call returns.
        Net_Call("network_destroy", {Value_Real(s_server)});
        s_reopened = int(Net_Call("network_create_server_raw", {Value_Real(0), Value_Real(s_port), Value_Real(4)}));
    };
    int first = int(b.Real("network_create_socket", {R(0)}));
    ASSERT_EQ(b.Real("network_connect_raw", {R(first), S("127.0.0.1"), R(s_port)}), 0);
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_CONNECT) == 1; }));
    g_netEventAction = nullptr;
    ASSERT_GE(s_reopened, 0);
    // The new server takes callers.
    int second = int(b.Real("network_create_socket", {R(0)}));
    ASSERT_EQ(b.Real("network_connect_raw", {R(second), S("127.0.0.1"), R(s_port)}), 0);
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_CONNECT) == 2; }));
    // A connect event's id is the server that took the caller, so the latest event must name the
    // reopened server.
    EXPECT_EQ(g_netEvents.back().Real("id"), s_reopened);
}

TEST_F(BuiltinsTest, broadcast_reaches_the_configured_broadcast_address)
{
    // This is the broadcast address of the loopback network, so the packets stay on this machine.
    g_NetBroadcastAddress = 0x7FFFFFFFu;   // 127.255.255.255
    int listener = int(b.Real("network_create_socket_ext", {R(1), R(Net_FreePort(SOCK_DGRAM))}));
    ASSERT_GE(listener, 0);
    // The listener's port was not kept when it was created, so it is read back from the system.
    // sin_port is in network byte order, hence ntohs.
    int port = ntohs([&] {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(g_NetSlots[listener].socket->handle, reinterpret_cast<sockaddr*>(&a), &n);
        return a.sin_port;
    }());
    int sender = int(b.Real("network_create_socket", {R(1)}));
    int buffer = Buffer_Create(5, BUFFER_FIXED, 1);
    memcpy(Buffer_Get(buffer)->GetData(), "shout", 5);
    EXPECT_EQ(b.Real("network_send_broadcast", {R(sender), R(port), R(buffer), R(5)}), 5);
    // The first broadcast opens a separate handle on the sender. The second send must find and
    // reuse it rather than open another.
    int first = g_NetSlots[sender].socket->broadcastHandle;
    EXPECT_GE(first, 0);
    // A size past the buffer's end is cut to the buffer: 99 is asked for, 5 bytes are sent.
    EXPECT_EQ(b.Real("network_send_broadcast", {R(sender), R(port), R(buffer), R(99)}), 5);
    EXPECT_EQ(g_NetSlots[sender].socket->broadcastHandle, first);
    Buffer_Delete(buffer);
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_DATA) == 2; }));
    EXPECT_EQ(First(NET_EVENT_DATA)->bytes, "shout");
    EXPECT_EQ(First(NET_EVENT_DATA)->Real("id"), listener);
}

TEST_F(BuiltinsTest, destroying_a_server_leaves_its_clients_open_in_their_slots)
{
    int port = Net_FreePort();
    int server = int(b.Real("network_create_server_raw", {R(0), R(port), R(4)}));
    int client = int(b.Real("network_create_socket", {R(0)}));
    ASSERT_EQ(b.Real("network_connect_raw", {R(client), S("127.0.0.1"), R(port)}), 0);
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_CONNECT) == 1; }));
    // In a connect event "id" is the server and "socket" is the slot given to the accepted client;
    // that slot must survive the destroy below.
    int accepted = int(First(NET_EVENT_CONNECT)->Real("socket"));
    b.Real("network_destroy", {R(server)});
    EXPECT_FALSE(g_NetSlots[server].inUse);
    ASSERT_TRUE(g_NetSlots[accepted].inUse);
    EXPECT_FALSE(g_NetSlots[accepted].serverClient);
    // The accepted socket is now polled as a plain socket and still receives.
    int buffer = Buffer_Create(2, BUFFER_FIXED, 1);
    memcpy(Buffer_Get(buffer)->GetData(), "hi", 2);
    // The result counts the 12-byte packet header as well: 12 + 2 = 14. The data event further
    // down carries only the 2 payload bytes.
    EXPECT_EQ(b.Real("network_send_packet", {R(client), R(buffer), R(2)}), 14);
    Buffer_Delete(buffer);
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_DATA) == 1; }));
    EXPECT_EQ(First(NET_EVENT_DATA)->Real("id"), accepted);
    EXPECT_EQ(First(NET_EVENT_DATA)->bytes, "hi");
}

TEST_F(BuiltinsTest, each_event_has_its_own_map_freed_after_it)
{
    // Holds the map index seen in each event, in order, so that the maps can be looked up once the
    // events are over.
    static std::vector<int32_t> s_maps;
    s_maps.clear();
    g_netEventAction = [](const NetEvent&) {
        s_maps.push_back(g_AsyncLoadMap);
        // A script that destroys the map it was given does not disturb the engine.
        Net_Call("ds_map_destroy", {Value_Real(g_AsyncLoadMap)});
    };
    int port = Net_FreePort();
    b.Real("network_create_server_raw", {R(0), R(port), R(4)});
    int client = int(b.Real("network_create_socket", {R(0)}));
    ASSERT_EQ(b.Real("network_connect_raw", {R(client), S("127.0.0.1"), R(port)}), 0);
    int buffer = Buffer_Create(1, BUFFER_FIXED, 1);
    b.Real("network_send_packet", {R(client), R(buffer), R(1)});
    Buffer_Delete(buffer);
    ASSERT_TRUE(Net_PollUntil([&] { return Count(NET_EVENT_DATA) == 1; }));
    // The global names a map only while an event runs, and goes back to -1 afterwards.
    EXPECT_EQ(g_AsyncLoadMap, -1);
    // One connect event and one data event give two entries.
    ASSERT_EQ(s_maps.size(), 2u);
    // The two indices are not compared, since a freed index may be handed out again; what matters
    // is that neither map still exists.
    for (int32_t map : s_maps) EXPECT_EQ(DsMap_Get(map), nullptr);
}

}  // namespace
