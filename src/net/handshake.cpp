// The client side of the connection handshake: the server greets with its token, the client
// answers with the login reply, the server accepts. Blocking (network_connect) or one step per
// network poll (with the non-blocking-connect switch).
#include <cstring>
#include "core/console.h"
#include "net/network.h"
#include "net/server.h"
#include "net/socket.h"

namespace {

constexpr int kHandshakeWaitMs = 5000;

bool SendLoginReply(zlSocket& socket)
{
    uint8_t reply[16];
    Net_WriteWords(reply, {NET_LOGIN_WORD0, NET_LOGIN_WORD1, 16, 0});
    return socket.Send(reply, sizeof reply) == int64_t(sizeof reply);
}

bool IsToken(const uint8_t* bytes) { return memcmp(bytes, NET_TOKEN, sizeof NET_TOKEN) == 0; }

}  // namespace

int zlSocket::ConnectHandshake(const char* host, int connectPort)
{
    // The waits poll this game's servers, whose events may destroy this socket: it stays
    // allocated (closed) until the connect returns.
    NetBusyScope busy;
    if (int r = Connect(host, connectPort); r != 0) return r;
    if (g_NetNonBlockingConnect) {
        handshakeWanted = true;
        return 0;
    }
    if (!HasReceiveBuffer()) AllocReceiveBuffer(4096);
    bool ok = WaitReceive(kHandshakeWaitMs, sizeof NET_TOKEN) == int64_t(sizeof NET_TOKEN) &&
              IsToken(receiveBuffer.data()) && SendLoginReply(*this) &&
              WaitReceive(kHandshakeWaitMs, 12) == 12 && Net_IsAcceptance(receiveBuffer.data(), 12);
    if (!ok) {
        Close();
        return -1;
    }
    state = SOCKET_CONNECTED;
    g_TraceConsole->Output("Socket Connected.\n");
    return 0;
}

int zlSocket::PollHandshake()
{
    uint64_t now = g_NetClock();
    // The wait for the token ends at the connect time-out unless the token is there by then;
    // the wait for the acceptance ends at the time-out whatever is waiting.
    bool expired = now - handshakeTime > Net_ConnectTimeoutMicros();
    int64_t waiting = Available();
    switch (handshakeState) {
    case 0:
        handshakeTime = now;
        g_TraceConsole->Output("handshake start %lld\n", (long long)now);
        handshakeState = 1;
        return 1;
    case 1: {
        g_TraceConsole->Output("handshake wait1 peek %d\n", int(waiting));
        if (expired && waiting <= 0) {
            g_TraceConsole->Output("handshake wait1 time_expired %lld %lld\n", (long long)handshakeTime, (long long)now);
            Close();
            return 0;
        }
        if (!expired && waiting < int64_t(sizeof NET_TOKEN)) {
            g_TraceConsole->Output("handshake wait1 %d < %d\n", int(waiting), int(sizeof NET_TOKEN));
            return 1;
        }
        // The server sends nothing after its token until it has our reply.
        if (waiting != int64_t(sizeof NET_TOKEN)) {
            Close();
            return 0;
        }
        uint8_t token[sizeof NET_TOKEN];
        int64_t n = Receive(token, sizeof token, 0);
        g_TraceConsole->Output("handshake wait1 read %d\n", int(n));
        if (n != int64_t(sizeof token) || !IsToken(token) || !SendLoginReply(*this)) {
            Close();
            return 0;
        }
        handshakeTime = now;
        handshakeState = 3;
        return 1;
    }
    case 3: {
        g_TraceConsole->Output("handshake wait2 peek %d\n", int(waiting));
        if (expired) {
            Close();
            return 0;
        }
        if (waiting < 12) return 1;
        // Only the acceptance is taken: anything after it is the first data of the stream.
        uint8_t acceptance[12];
        int64_t n = Receive(acceptance, sizeof acceptance, 0);
        if (n != 12 || !Net_IsAcceptance(acceptance, n)) {
            Close();
            return 0;
        }
        g_TraceConsole->Output("Socket Connected.\n");
        return 2;
    }
    default: Close(); return 0;
    }
}
