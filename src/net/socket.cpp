/*
 * Runs IPv4 TCP and UDP sockets behind one class and turns POSIX failures into the Winsock numbers
 * that scripts see. A server socket goes through Create, Bind, Listen and Accept, and the accepted
 * handle is meant for InitAccepted on another object; a client calls Connect, which resolves the
 * host and can open its own handle. Incoming stream bytes pass through Available and Receive into
 * receiveBuffer, which grows up to the packet cap. A handle of -1 means closed, and resolution and
 * Connect leave their error code in one global, g_NetLastError.
 */
#include "net/socket.h"
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include "core/console.h"
#include "core/timing.h"
#include "net/network.h"
#include "world/command_line.h"

int64_t g_NetPacketCap = int64_t(16) << 20;
// A pointer, so that WaitReceive and the connect timing follow a replaced clock; PollOne measures
// with steady_clock instead.
uint64_t (*g_NetClock)() = Timing_GetMicros;
int32_t g_NetConnectTimeoutMs = 50000;
bool g_NetNonBlockingConnect = false;
int32_t g_NetLastError = 0;
uint32_t g_NetBroadcastAddress = 0xFFFFFFFFu;

namespace {

struct WinsockText {
    int32_t code;
    const char* text;
};

constexpr WinsockText kWinsockTexts[] = {
    {10004, "Error (WSAEINTR): interrupted system call\n"},
    {10009, "Error (WSAEBADF): bad file number\n"},
    {10013, "Error (WSAEACCES): permission denied\n"},
    {10014, "Error (WSAEFAULT): bad address\n"},
    {10022, "Error (WSAEINVAL): invalid argument\n"},
    {10024, "Error (WSAEMFILE): too many open files\n"},
    {10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
    {10036, "Error (WSAEINPROGRESS): operation now in progress\n"},
    {10037, "Error (WSAEALREADY): operation already in progress\n"},
    {10038, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
    {10039, "Error (WSAEDESTADDRREQ): destination address required\n"},
    {10041, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
    {10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
    {10045, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
    {10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
    {10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
    {10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
};

struct ErrnoCode {
    int error;
    int32_t code;
};

// Two errno values may share a code: EMFILE and ENFILE both give 10024. The search stops at the
// first matching errno, so a second row for the same errno would have no effect.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},        {EBADF, 10009},       {EACCES, 10013},       {EFAULT, 10014},
    {EINVAL, 10022},       {EMFILE, 10024},      {EWOULDBLOCK, 10035},  {EINPROGRESS, 10036},
    {EALREADY, 10037},     {ENOTSOCK, 10038},    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},   {EPROTONOSUPPORT, 10043}, {EOPNOTSUPP, 10045}, {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},   {ENETUNREACH, 10051},  {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {ENOBUFS, 10055},     {EISCONN, 10056},      {ENOTCONN, 10057},
    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065}, {ENFILE, 10024},
};

void Trace(const char* format, auto... values)
{
    // A lone text goes through "%s", so a percent sign in it is printed and not read as a
    // conversion.
    if constexpr (sizeof...(values) == 0) g_TraceConsole->Output("%s", format);
    else g_TraceConsole->Output(format, values...);
}

void SetNonBlocking(int fd, bool on)
{
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK changes.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return;
    fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

// Leaves -1 in the caller's variable, so a second call does nothing. Without that, it could close
// a number the system has since given to another file or socket.
void CloseHandle(int& fd)
{
    if (fd < 0) return;
    shutdown(fd, SHUT_RDWR);
    close(fd);
    fd = -1;
}

// Whether the handle becomes ready for the events within the time (milliseconds). A signal
// taken meanwhile does not cut the wait short: it goes on for the time left.
short PollOne(int fd, short events, int timeoutMs)
{
    // The end is fixed once, so repeated signals cannot stretch the wait. A 1000 ms wait
    // interrupted after 400 ms polls again for about 600.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, timeoutMs);
        // A time-out and a poll error other than EINTR both give 0. The bits may include POLLERR
        // or POLLHUP without being asked for, so a non-zero result alone does not mean the handle
        // can be used.
        if (n >= 0 || errno != EINTR) return n > 0 ? p.revents : 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // With the time used up, 0 gives one last look; a negative number would make poll wait
        // without limit.
        timeoutMs = left.count() > 0 ? int(left.count()) : 0;
    }
}

}  // namespace

int32_t Net_WinsockCode(int error)
{
    for (const ErrnoCode& e : kErrnoCodes)
        if (e.error == error) return e.code;
    // An errno without a row is still recognisable: 32 becomes 10032.
    return error == 0 ? 0 : 10000 + error;
}

int32_t Net_ResolverCode(int gaiError)
{
    switch (gaiError) {
    case EAI_AGAIN: return 11002;     // WSATRY_AGAIN
    case EAI_FAIL: return 11003;      // WSANO_RECOVERY
    case EAI_SERVICE: return 10109;   // WSATYPE_NOT_FOUND
    // Also covers 0, which Net_ResolveAddress passes when the lookup succeeds but gives no result.
    default: return 11001;            // WSAHOST_NOT_FOUND
    }
}

void Net_ReportError(int32_t code)
{
    for (const WinsockText& t : kWinsockTexts)
        if (t.code == code) g_TraceConsole->Print(t.text);
}

bool Net_TraceOn() { return g_CommandLine.networkDebug; }

void Net_HexDump(const uint8_t* bytes, int64_t length)
{
    for (int64_t line = 0; line < length; line += 16) {
        // Cuts the last line to the data: 20 bytes give a line at offset 00000000 and one at
        // 00000010 that ends at 20.
        int64_t end = line + 16 < length ? line + 16 : length;
        std::string text;
        char piece[16];
        snprintf(piece, sizeof piece, "%08x :: ", unsigned(line));
        text += piece;
        for (int64_t k = line; k < end; ++k) {
            snprintf(piece, sizeof piece, " %02x", bytes[k]);
            text += piece;
        }
        text += '\t';
        for (int64_t k = line; k < end; ++k) {
            text += ' ';
            // The bytes are unsigned, as isalnum requires; a negative char would be undefined
            // behaviour. Showing the rest as dots keeps tabs and line breaks out of the dump.
            text += isalnum(bytes[k]) ? char(bytes[k]) : '.';
        }
        text += '\n';
        g_TraceConsole->Print(text.c_str());
    }
}

bool Net_ResolveAddress(const char* host, sockaddr_in* out)
{
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    // strcmp and inet_pton need a real string, so null is replaced before either sees it.
    if (!host) host = "";
    if (strcmp(host, "localhost") == 0) host = "127.0.0.1";
    in_addr parsed{};
    // Dotted text is settled here without a resolver lookup, which could hold up the thread.
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        out->sin_addr = parsed;
        return true;
    }
    // IPv4 results only: the address is read as four bytes.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    int error = getaddrinfo(host, nullptr, &hints, &result);
    if (error != 0 || !result) {
        // Written only on failure. A successful lookup leaves an older code in place, so check the
        // return value first.
        g_NetLastError = Net_ResolverCode(error);
        if (result) freeaddrinfo(result);
        return false;
    }
    // The cast holds because the hints admit only AF_INET. The first result is taken, and copied
    // out before the list is freed.
    out->sin_addr = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return true;
}

bool Net_ResolveText(const char* host, char out[16])
{
    out[0] = 0;
    sockaddr_in address;
    if (!Net_ResolveAddress(host, &address)) return false;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address.sin_addr);
    snprintf(out, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return true;
}

void zlSocket::Init(int socketType)
{
    // Closes the handles of an earlier use. In the constructor the member initialisers have
    // already run, so both handles are -1 and nothing is closed.
    Release();
    type = socketType;
    messageFlags = 0;
    peerAddress = sockaddr_in{};
    state = SOCKET_NEW;
    debugger = connecting = handshakeWanted = handshaking = reliable = doomed = false;
    handshakeState = 0;
    handshakeTime = connectStart = 0;
    debuggerBuffer = nullptr;
    socketId = -1;
    addressText[0] = 0;
    port = 0;
    receiveTimeout = sendTimeout = 120;
    expectedSize = receivedCount = 0;
    // The code is global: setting up one socket also clears an error left by another.
    g_NetLastError = 0;
}

void zlSocket::InitAccepted(int newHandle, int socketType, bool withBuffer)
{
    Init(socketType);
    // Must follow Init, whose Release would otherwise close the new handle.
    handle = newHandle;
    if (withBuffer) AllocReceiveBuffer(4096);
}

// Replaces the contents with zeros, while GrowReceiveBuffer keeps the bytes already read. Size 0
// counts as no buffer, and ReadMore then reads nothing.
void zlSocket::AllocReceiveBuffer(int64_t size) { receiveBuffer.assign(size_t(size), 0); }

// False means only that the size did not change: it was already enough, or the cap was reached.
// ReadMore therefore measures the space again. With the default cap the limit is 16,777,216 + 12 =
// 16,777,228 bytes, which leaves room for a header.
bool zlSocket::GrowReceiveBuffer(int64_t size)
{
    int64_t limit = g_NetPacketCap + NET_PACKET_HEADER_SIZE;
    if (size > limit) size = limit;
    if (size <= int64_t(receiveBuffer.size())) return false;
    receiveBuffer.resize(size_t(size));
    return true;
}

void zlSocket::SetAddressText(uint32_t networkOrderAddress)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&networkOrderAddress);
    snprintf(addressText, sizeof addressText, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

int zlSocket::OpenHandle()
{
    // An open handle is kept, so a repeated call does not leak it. Any type but NET_UDP gets a TCP
    // stream here; Create turns other types away beforehand.
    if (handle < 0) {
        handle = type == NET_UDP ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                                 : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    }
    return handle;
}

int zlSocket::Create()
{
    if (type != NET_TCP && type != NET_UDP) return -1;
    if (OpenHandle() < 0) {
        Trace("Error: Can't create socket\n");
        return -1;
    }
    if (type == NET_TCP) {
        // TCP_NODELAY sends small packets without waiting for earlier data to be acknowledged.
        int on = 1;
        if (int r = setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); r != 0) {
            Trace("Error (0x%8x): Could not set socket option\n", unsigned(Net_WinsockCode(errno)));
            return r;
        }
        // With lingering off, close returns at once while the system goes on sending what is
        // queued.
        linger off{0, 0};
        if (int r = setsockopt(handle, SOL_SOCKET, SO_LINGER, &off, sizeof off); r != 0) {
            Trace("Error (0x%08x): Could not set socket option\n", unsigned(Net_WinsockCode(errno)));
            return r;
        }
        // Restarting a game must not find its own port still taken by the last run.
        setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    SetNonBlocking(handle, true);
    return SetTimeouts(receiveTimeout, sendTimeout);
}

int zlSocket::SetTimeouts(int receiveMs, int sendMs)
{
    // Stored before the handle is checked: on an unopened socket the call returns -1, yet Create
    // applies the values later.
    receiveTimeout = receiveMs;
    sendTimeout = sendMs;
    if (handle < 0) return -1;
    auto toTime = [](int ms) {
        if (ms < 0) ms = 0;
        // 1500 ms becomes 1 s and 500,000 µs. Zero, which negative input also gives, means no time
        // limit for these two options.
        return timeval{ms / 1000, (ms % 1000) * 1000};
    };
    timeval receive = toTime(receiveMs), send = toTime(sendMs);
    if (int r = setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive); r != 0) return r;
    return setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
}

int zlSocket::Bind(const sockaddr_in& address)
{
    int r = bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (r != 0) Trace("Error (0x%8x): Can't bind port\n", unsigned(Net_WinsockCode(errno)));
    return r;
}

int zlSocket::Listen(int backlog)
{
    int r = listen(handle, backlog);
    if (r != 0) Trace("Error: Can't listen to socket\n");
    return r;
}

int zlSocket::Accept()
{
    socklen_t length = sizeof peerAddress;
    // The peer is written into the listening socket's own peerAddress, so the next accept
    // overwrites it. On Linux the new handle does not inherit non-blocking mode and needs the
    // flag.
    int fd = accept4(handle, reinterpret_cast<sockaddr*>(&peerAddress), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) Net_ReportError(Net_WinsockCode(errno));
    return fd;
}

int64_t zlSocket::Receive(void* buffer, int64_t size, int flags)
{
    // Size 0 is refused because recv could then return 0, which on TCP has to mean that the peer
    // ended the stream.
    if (handle < 0 || size <= 0) return -1;
    return recv(handle, buffer, size_t(size), flags | messageFlags | MSG_DONTWAIT);
}

int64_t zlSocket::ReceiveFrom(void* buffer, int64_t size, int flags, char* fromText, int* fromPort)
{
    if (handle < 0 || size <= 0) return -1;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(handle, buffer, size_t(size), flags | messageFlags | MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &length);
    // Zero is an empty datagram here, so its sender is filled in too. On failure fromText and
    // fromPort stay as they were; fromText needs 16 bytes.
    if (n >= 0) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&from.sin_addr);
        snprintf(fromText, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        *fromPort = ntohs(from.sin_port);
    }
    return n;
}

int64_t zlSocket::Available() const
{
    int waiting = 0;
    // A failed query looks like nothing waiting; PeerClosed tells a quiet connection from an ended
    // one.
    if (handle < 0 || ioctl(handle, FIONREAD, &waiting) != 0) return 0;
    return waiting;
}

bool zlSocket::PeerClosed() const
{
    if (handle < 0) return true;
    uint8_t byte;
    // Peeking leaves the byte for the next Receive. While unread data remains the answer is false,
    // even if the peer has already closed.
    ssize_t n = recv(handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0) return n == 0;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

int64_t zlSocket::Send(const void* data, int64_t length)
{
    if (handle < 0) return -1;
    // A peer that has gone must not end the process with SIGPIPE. A connected client is in
    // blocking mode: the send must still not wait for a peer that stopped reading.
    return send(handle, data, size_t(length), messageFlags | MSG_NOSIGNAL | MSG_DONTWAIT);
}

int64_t zlSocket::SendAll(const void* data, int64_t length, int stallMs)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    int64_t done = 0;
    while (done < length && handle >= 0) {
        // Goes on from done: if 3000 of 10,000 bytes were taken, the next call offers 7000 from
        // offset 3000.
        int64_t n = Send(bytes + done, length - done);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        // Each wait gets the full stallMs again, so it limits a standstill and not the total time.
        if (!(PollOne(handle, POLLOUT, stallMs) & POLLOUT)) break;
    }
    return done;
}

void zlSocket::Close()
{
    CloseHandle(handle);
    // Queued bytes belong to the old connection and must not reach the next one. The receive
    // buffer and the broadcast handle survive Close; Release drops them too.
    backlog.clear();
    backlogSent = 0;
}

void zlSocket::Release()
{
    receiveBuffer.clear();
    receiveBuffer.shrink_to_fit();
    sendBuffer.clear();
    sendBuffer.shrink_to_fit();
    deliveryBuffer.clear();
    deliveryBuffer.shrink_to_fit();
    backlog.clear();
    backlog.shrink_to_fit();
    backlogSent = 0;
    CloseHandle(handle);
    CloseHandle(broadcastHandle);
}

int zlSocket::Connect(const char* host, int connectPort)
{
    sockaddr_in address;
    if (!Net_ResolveAddress(host, &address)) return -1;
    address.sin_port = htons(uint16_t(connectPort));
    SetAddressText(address.sin_addr.s_addr);
    port = connectPort;
    if (handle < 0) handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0) {
        g_NetLastError = Net_WinsockCode(errno);
        return -g_NetLastError;
    }
    int on = 1;
    setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SetNonBlocking(handle, true);
    // EINPROGRESS means the non-blocking connect is under way, not that it failed.
    if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        // Saved before Close, whose system calls may change errno.
        g_NetLastError = Net_WinsockCode(errno);
        Close();
        return -g_NetLastError;
    }
    g_NetLastError = 0;
    if (g_NetNonBlockingConnect) {
        // The 0 returned here means started, not connected; the start time lets later polls apply
        // the time-out.
        connecting = true;
        connectStart = g_NetClock();
        return 0;
    }
    // A negative setting becomes 0, because poll would take it as an endless wait.
    short ready = PollOne(handle, POLLOUT, g_NetConnectTimeoutMs < 0 ? 0 : g_NetConnectTimeoutMs);
    if (ready == 0) {
        Trace("Socket timeout connecting\n");
        Close();
        // A time-out leaves no errno, so the code is set by hand. The result is -1, not -10060,
        // and the reason is found only in g_NetLastError.
        g_NetLastError = 10060;
        return -1;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // POLLOUT is also raised when a connect fails, so SO_ERROR decides. A refused connection gives
    // 10061 and a result of -10061.
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        g_NetLastError = Net_WinsockCode(error);
        Close();
        return -g_NetLastError;
    }
    SetNonBlocking(handle, false);
    return 0;
}

int zlSocket::SendBroadcast(int toPort, const void* data, int64_t length)
{
    if (broadcastHandle < 0) {
        broadcastHandle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (broadcastHandle < 0) return -1;
        int on = 1;
        // Without this option the system refuses to send to a broadcast address. The handle is
        // then kept for later broadcasts until Release.
        setsockopt(broadcastHandle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(toPort));
    address.sin_addr.s_addr = htonl(g_NetBroadcastAddress);
    ssize_t sent = sendto(broadcastHandle, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                          sizeof address);
    if (sent < 0) return -2;
    return sent < length ? -3 : 0;
}

int64_t zlSocket::SendToHost(const char* host, int toPort, const void* data, int64_t length)
{
    sockaddr_in address;
    // Negative like every other failure: the send built-ins' callers read a positive result as
    // bytes sent.
    if (!Net_ResolveAddress(host, &address)) return -g_NetLastError;
    address.sin_port = htons(uint16_t(toPort));
    if (handle < 0) return -2;
    ssize_t sent = sendto(handle, data, size_t(length), messageFlags | MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent < 0) return -2;
    // Success is 0, not the number of bytes sent.
    return sent < length ? -3 : 0;
}

int64_t zlSocket::ReadUpTo(int64_t count) { return ReadMore(0, count); }

// Reads what is waiting into the receive buffer from position on, until it holds count bytes;
// the buffer grows with what waits, never past the packet cap. Returns the bytes held.
int64_t zlSocket::ReadMore(int64_t position, int64_t count)
{
    if (!HasReceiveBuffer() || handle < 0) return position;
    for (int64_t waiting = Available(); waiting > 0 && position < count; waiting = Available()) {
        int64_t space = int64_t(receiveBuffer.size()) - position;
        // Leaves 16,384 bytes to spare beyond what waits. With 4096 bytes, position 4000 and 500
        // waiting, space is 96 and the new size 20,884, so space becomes 16,884.
        if (waiting > space) GrowReceiveBuffer(int64_t(receiveBuffer.size()) + waiting - space + 16384);
        space = int64_t(receiveBuffer.size()) - position;
        int64_t want = count - position < space ? count - position : space;
        // At the packet cap there may be no space left, and the loop must end although data still
        // waits.
        if (want <= 0) break;
        int64_t n = Receive(receiveBuffer.data() + position, want, 0);
        if (n <= 0) break;
        position += n;
    }
    return position;
}

// Waits for count bytes (the handshake's messages), polling this process's servers meanwhile
// so that a server in the same game can answer. Ends after the time on the network clock, and
// after as many 1 ms waits in any case.
int64_t zlSocket::WaitReceive(int milliseconds, int64_t count)
{
    uint64_t start = g_NetClock();
    int64_t got = ReadMore(0, count);
    // The clock runs in microseconds, so 3000 ms is compared as 3,000,000. The round count ends
    // the loop even if an injected clock stands still. With 0 milliseconds only the first read
    // happens.
    for (int round = 0; got < count && round < milliseconds && g_NetClock() - start <= uint64_t(milliseconds) * 1000;
         ++round) {
        Network_PollServers();
        // Checked again because the handle may have been closed while the servers were polled.
        if (handle < 0) break;
        PollOne(handle, POLLIN, 1);
        got = ReadMore(got, count);
    }
    return got;
}
