// The socket layer: one IPv4 TCP or UDP socket with the buffers and state the networking
// built-ins, servers and the packet layer need, over POSIX sockets. Every operation runs on
// the main thread and never waits, except the blocking connect, the handshake waits and a
// whole reply sent with SendAll.
//
// Results are 0 or a byte count for success and negative for failure. Error numbers that
// scripts and the console see keep the Winsock codes (10061 connection refused, ...).
#pragma once
#include <cstdint>
#include <netinet/in.h>
#include <vector>

class IBuffer;
class zlServer;

enum : int { NET_TCP = 0, NET_UDP = 1, NET_BLUETOOTH = 2 };
enum : int { SOCKET_NEW = 0, SOCKET_LOGIN = 1, SOCKET_CONNECTED = 2, SOCKET_GONE = 3 };

// The framing header: magic, header size 12, payload length (little-endian words).
constexpr uint32_t NET_PACKET_MAGIC = 0xDEADC0DEu;
constexpr uint32_t NET_PACKET_HEADER_SIZE = 12;
// The remote debugger's requests: magic, 44, total length including the header.
constexpr uint32_t NET_DEBUG_MAGIC = 0xBE11C0DEu;
constexpr uint32_t NET_DEBUG_HEADER_WORD = 44;

// The largest packet a peer may announce, and the most any receive buffer grows to; a header
// announcing more closes the connection before anything is allocated.
extern int64_t g_NetPacketCap;
// Microsecond clock of the networking layer (tests inject their own).
extern uint64_t (*g_NetClock)();
// The connect time-out in milliseconds and the non-blocking-connect switch (network_set_config).
extern int32_t g_NetConnectTimeoutMs;
extern bool g_NetNonBlockingConnect;
// The connect time-out on the network clock; a negative setting ends the wait at once, as it
// does for the blocking connect.
inline uint64_t Net_ConnectTimeoutMicros()
{
    return g_NetConnectTimeoutMs < 0 ? 0 : uint64_t(g_NetConnectTimeoutMs) * 1000;
}
// The last network error: a Winsock-style code, set by resolution and by Connect.
extern int32_t g_NetLastError;
// The address broadcasts go to (255.255.255.255; tests point it at the loopback net).
extern uint32_t g_NetBroadcastAddress;   // host order

class zlSocket {
public:
    explicit zlSocket(int type) { Init(type); }
    ~zlSocket() { Release(); }
    zlSocket(const zlSocket&) = delete;
    zlSocket& operator=(const zlSocket&) = delete;

    void Init(int type);
    void InitAccepted(int newHandle, int type, bool withBuffer);
    void AllocReceiveBuffer(int64_t size);
    bool HasReceiveBuffer() const { return !receiveBuffer.empty(); }
    int OpenHandle();
    int Create();
    int SetTimeouts(int receiveMs, int sendMs);
    int Bind(const sockaddr_in& address);
    int Listen(int backlog);
    int Accept();
    int64_t Receive(void* buffer, int64_t size, int flags);
    int64_t ReceiveFrom(void* buffer, int64_t size, int flags, char* addressText, int* fromPort);
    int64_t Available() const;
    // Whether the peer has ended the stream (or the connection failed): nothing waits and a
    // read would give the end, not "try again".
    bool PeerClosed() const;
    int64_t Send(const void* data, int64_t length);
    // The whole of the data, waiting while the peer's window is full: a reply that must reach
    // the peer in one piece. Stops when the peer takes nothing for stallMs or the connection
    // fails; returns the bytes sent.
    int64_t SendAll(const void* data, int64_t length, int stallMs);
    void Close();
    void Release();
    int Connect(const char* host, int port);
    int SendBroadcast(int port, const void* data, int64_t length);
    int64_t SendToHost(const char* host, int port, const void* data, int64_t length);
    int64_t ReadUpTo(int64_t count);
    int64_t WaitReceive(int milliseconds, int64_t count);

    // Packets (packet.cpp).
    // A framed packet goes whole or not at all: what the peer cannot take yet waits in the
    // socket's backlog, sent on by FlushBacklog in later polls and ahead of any later data.
    int64_t SendPacket(const void* data, int64_t length);
    // Unframed data: sent at once (the result counts what went) unless a backlog waits, which
    // it then joins.
    int64_t SendStream(const void* data, int64_t length);
    bool HasBacklog() const { return backlogSent < backlog.size(); }
    void FlushBacklog();
    int64_t SendUdpPacket(const char* host, int port, const void* data, int64_t length, bool framed);
    int ReadHeader();
    bool ReceiveStream(zlServer* owner);
    void FlushUnframed(zlServer* owner);
    void ReceiveDatagrams();
    void DeliverPacket(int64_t length, const uint8_t* bytes);

    // The connect and the client side of the handshake (network.cpp, server.cpp).
    void PollConnect();
    int ConnectHandshake(const char* host, int port);
    int PollHandshake();

    int handle = -1;
    int broadcastHandle = -1;
    int type = NET_TCP;
    int messageFlags = 0;
    sockaddr_in peerAddress{};
    int state = SOCKET_NEW;
    bool debugger = false;
    bool connecting = false;
    bool handshakeWanted = false;
    bool handshaking = false;
    bool reliable = false;
    // Set when the socket's slot is destroyed while a poll still walks it: nothing more is
    // read from it or delivered for it.
    bool doomed = false;
    int handshakeState = 0;
    uint64_t handshakeTime = 0;
    uint64_t connectStart = 0;
    IBuffer* debuggerBuffer = nullptr;
    std::vector<uint8_t> receiveBuffer;
    std::vector<uint8_t> sendBuffer;
    std::vector<uint8_t> deliveryBuffer;
    int socketId = -1;
    char addressText[16] = {};
    int port = 0;
    int receiveTimeout = 120;
    int sendTimeout = 120;
    // Size of the packet being assembled: 0 none, -1 unframed bytes, -2 a header still arriving.
    int64_t expectedSize = 0;
    int64_t receivedCount = 0;

private:
    // Bytes of framed sends the peer has not taken yet, from backlogSent on.
    std::vector<uint8_t> backlog;
    size_t backlogSent = 0;
    int64_t SendNow(const void* data, int64_t length);
    bool QueueBacklog(const uint8_t* data, int64_t length, bool whole);
    bool GrowReceiveBuffer(int64_t size);
    int64_t ReadMore(int64_t position, int64_t count);
    void SetAddressText(uint32_t networkOrderAddress);
};

// Resolution to an IPv4 address (network order in sin_addr); false with g_NetLastError set.
bool Net_ResolveAddress(const char* host, sockaddr_in* out);
// The dotted text of the host's address, or an empty string when it does not resolve.
bool Net_ResolveText(const char* host, char out[16]);
// The Winsock code for an errno value (or a getaddrinfo code).
int32_t Net_WinsockCode(int error);
int32_t Net_ResolverCode(int gaiError);
// Prints the Winsock text of the code (nothing for codes without a text).
void Net_ReportError(int32_t winsockCode);
// The "-networkdebug" trace dump.
void Net_HexDump(const uint8_t* bytes, int64_t length);
bool Net_TraceOn();

// The UDP send of network_send_udp (framed, reliable when the socket has the reliable flag) and
// network_send_udp_raw; -1 for a bad socket id or buffer. The size is clamped to the buffer.
int64_t Net_SendUdp(int socketId, const char* host, int port, int bufferIndex, int64_t size, bool framed);
