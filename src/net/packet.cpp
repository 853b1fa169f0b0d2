// Packet framing: the 12-byte header on the wire, cutting a TCP stream back into packets,
// receiving datagrams, and handing each packet to scripts as a data event.
//
// A header is outside input: one whose size word is not 12, or that announces more than the
// packet cap, closes the connection before anything is allocated.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include "core/console.h"
#include "files/buffer.h"
#include "net/network.h"
#include "net/rely.h"
#include "net/server.h"
#include "net/socket.h"

namespace {

enum HeaderResult : int { HEADER_MALFORMED = -2, HEADER_FAILED = -1, HEADER_NOTHING = 0, HEADER_READ = 1 };

constexpr uint8_t kMagicBytes[4] = {0xDE, 0xC0, 0xAD, 0xDE};
constexpr uint8_t kDebugMagicBytes[4] = {0xDE, 0xC0, 0x11, 0xBE};

// Whether the first bytes could still be the start of a header of either kind.
bool MayBeHeader(const uint8_t* bytes, int64_t count)
{
    int64_t n = std::min<int64_t>(count, 4);
    return memcmp(bytes, kMagicBytes, size_t(n)) == 0 || memcmp(bytes, kDebugMagicBytes, size_t(n)) == 0;
}

}  // namespace

// What the stream takes now without waiting: the bytes sent (0 when the peer's window is
// full), or -1 when the connection failed.
int64_t zlSocket::SendNow(const void* data, int64_t length)
{
    if (handle < 0) return -1;
    for (;;) {
        ssize_t n = send(handle, data, size_t(length), messageFlags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// Adds bytes behind the backlog. The rest of a packet already begun always goes (the stream
// would be broken without it); a new one is refused when the backlog would pass a packet cap's
// worth, so a peer that stops reading cannot make the game hold its sends without end.
bool zlSocket::QueueBacklog(const uint8_t* data, int64_t length, bool whole)
{
    if (length <= 0) return true;
    int64_t waiting = int64_t(backlog.size() - backlogSent);
    if (whole && waiting > 0 && waiting + length > g_NetPacketCap + int64_t(NET_PACKET_HEADER_SIZE)) return false;
    if (backlogSent > 0 && backlogSent * 2 >= backlog.size()) {
        backlog.erase(backlog.begin(), backlog.begin() + int64_t(backlogSent));
        backlogSent = 0;
    }
    backlog.insert(backlog.end(), data, data + length);
    return true;
}

void zlSocket::FlushBacklog()
{
    while (HasBacklog()) {
        int64_t n = SendNow(backlog.data() + backlogSent, int64_t(backlog.size() - backlogSent));
        if (n == 0) return;
        // A failed connection takes its backlog with it; the next read reports it gone.
        if (n < 0) break;
        backlogSent += size_t(n);
    }
    backlog.clear();
    backlogSent = 0;
}

int64_t zlSocket::SendPacket(const void* data, int64_t length)
{
    if (Net_TraceOn()) {
        g_TraceConsole->Output("WRI : ");
        Net_HexDump(static_cast<const uint8_t*>(data), length);
    }
    sendBuffer.resize(size_t(length) + NET_PACKET_HEADER_SIZE);
    Net_WriteWords(sendBuffer.data(), {NET_PACKET_MAGIC, NET_PACKET_HEADER_SIZE, uint32_t(length)});
    if (length > 0) memcpy(sendBuffer.data() + NET_PACKET_HEADER_SIZE, data, size_t(length));
    const int64_t total = int64_t(sendBuffer.size());
    if (type != NET_TCP && type != NET_BLUETOOTH) return Send(sendBuffer.data(), total);
    FlushBacklog();
    if (HasBacklog()) return QueueBacklog(sendBuffer.data(), total, true) ? total : -1;
    int64_t sent = SendNow(sendBuffer.data(), total);
    if (sent < 0) return -1;
    QueueBacklog(sendBuffer.data() + sent, total - sent, false);
    return total;
}

// Raw bytes go as packets do: what the connection takes now, the rest behind the backlog, so a
// send neither waits for a slow peer nor drops the end of what it was given.
int64_t zlSocket::SendStream(const void* data, int64_t length)
{
    if (type != NET_TCP && type != NET_BLUETOOTH) return Send(data, length);
    const auto* bytes = static_cast<const uint8_t*>(data);
    FlushBacklog();
    if (HasBacklog()) return QueueBacklog(bytes, length, true) ? length : -1;
    int64_t sent = SendNow(bytes, length);
    if (sent < 0) return -1;
    QueueBacklog(bytes + sent, length - sent, false);
    return length;
}

int64_t zlSocket::SendUdpPacket(const char* host, int toPort, const void* data, int64_t length, bool framed)
{
    const void* bytes = data;
    int64_t total = length;
    if (framed) {
        sendBuffer.resize(size_t(length) + NET_PACKET_HEADER_SIZE);
        Net_WriteWords(sendBuffer.data(), {NET_PACKET_MAGIC, NET_PACKET_HEADER_SIZE, uint32_t(length)});
        if (length > 0) memcpy(sendBuffer.data() + NET_PACKET_HEADER_SIZE, data, size_t(length));
        bytes = sendBuffer.data();
        total = int64_t(sendBuffer.size());
    }
    int64_t r = SendToHost(host, toPort, bytes, total);
    return r < 0 ? r : total;
}

// Reads the start of a packet, or more of a header that arrived in pieces.
int zlSocket::ReadHeader()
{
    if (Available() <= 0) return HEADER_NOTHING;
    if (expectedSize == 0) receivedCount = 0;
    int64_t n = Receive(receiveBuffer.data() + receivedCount, NET_PACKET_HEADER_SIZE - receivedCount, 0);
    if (n <= 0) return HEADER_FAILED;
    receivedCount += n;
    const uint8_t* b = receiveBuffer.data();
    if (receivedCount < int64_t(NET_PACKET_HEADER_SIZE)) {
        expectedSize = MayBeHeader(b, receivedCount) ? -2 : -1;
        return HEADER_READ;
    }
    uint32_t magic = Net_ReadWord(b), second = Net_ReadWord(b + 4), third = Net_ReadWord(b + 8);
    expectedSize = -1;
    if (magic == NET_PACKET_MAGIC) {
        if (second != NET_PACKET_HEADER_SIZE || int64_t(third) > g_NetPacketCap) return HEADER_MALFORMED;
        expectedSize = int64_t(third) + NET_PACKET_HEADER_SIZE;
    } else if (magic == NET_DEBUG_MAGIC && second == NET_DEBUG_HEADER_WORD) {
        if (third < NET_PACKET_HEADER_SIZE || int64_t(third) > g_NetPacketCap) return HEADER_MALFORMED;
        expectedSize = third;
    }
    return HEADER_READ;
}

void zlSocket::FlushUnframed(zlServer* owner)
{
    int64_t count = receivedCount;
    expectedSize = receivedCount = 0;
    if (count <= 0) return;
    // Delivery copies the bytes, so the receive buffer may be reused by the event's own sends.
    std::vector<uint8_t> bytes(receiveBuffer.begin(), receiveBuffer.begin() + count);
    if (owner) owner->HandlePacket(this, bytes.data(), count);
    else DeliverPacket(count, bytes.data());
}

bool zlSocket::ReceiveStream(zlServer* owner)
{
    NetBusyScope busy;
    if (!HasReceiveBuffer()) return false;
    bool any = false;
    // Each round reads or hands over something, or stops; the bound only guards a peer that
    // keeps the stream full forever.
    for (int round = 0; round < 4096 && handle >= 0 && !doomed; ++round) {
        if (expectedSize == 0 || expectedSize == -2) {
            int header = ReadHeader();
            if (header == HEADER_MALFORMED) {
                g_TraceConsole->Output("Bad packet header from %s:%d, closing the connection\n", addressText, port);
                expectedSize = receivedCount = 0;
                Close();
                return false;
            }
            if (header <= 0) break;
            any = true;
            if (expectedSize == -2) continue;
        }
        int64_t capacity = int64_t(receiveBuffer.size());
        int64_t amount = expectedSize > 0 ? expectedSize - receivedCount : capacity - receivedCount;
        bool complete = expectedSize > 0 && receivedCount >= expectedSize;
        if (!complete) {
            int64_t waiting = Available();
            if (waiting <= 0) break;
            if (expectedSize > 0) {
                // The buffer grows with the bytes that arrive, not with what the header
                // announces: a peer that sends headers alone cannot make each connection
                // hold a packet cap's worth of memory.
                int64_t needed = receivedCount + std::min(amount, waiting);
                if (needed > capacity) {
                    capacity = std::min(expectedSize, std::max(needed, capacity * 2));
                    receiveBuffer.resize(size_t(capacity));
                }
                amount = std::min(amount, capacity - receivedCount);
            }
            int64_t n = amount > 0 ? Receive(receiveBuffer.data() + receivedCount, amount, 0) : 0;
            if (n <= 0) break;
            receivedCount += n;
            any = true;
        }
        if (expectedSize > 0 && receivedCount >= expectedSize) {
            int64_t count = receivedCount;
            expectedSize = receivedCount = 0;
            if (owner) owner->HandlePacket(this, receiveBuffer.data(), count);
            else DeliverPacket(count, receiveBuffer.data());
            continue;
        }
        if (expectedSize < 0 && receivedCount >= capacity) {
            // Unframed bytes fill the buffer: it doubles up to the cap, then they go as they are.
            if (capacity < g_NetPacketCap) receiveBuffer.resize(size_t(std::min<int64_t>(capacity * 2, g_NetPacketCap)));
            else FlushUnframed(owner);
        }
    }
    if (expectedSize == -1 && receivedCount > 0 && !doomed) FlushUnframed(owner);
    return any;
}

void zlSocket::ReceiveDatagrams()
{
    NetBusyScope busy;
    // A bounded number per poll, so that a flood cannot hold the game step; an empty datagram
    // is read (and dropped) like any other so that it cannot block the queue.
    for (int round = 0; round < 1024 && handle >= 0 && !doomed; ++round) {
        int64_t waiting = Available();
        if (waiting > int64_t(receiveBuffer.size()) && int64_t(receiveBuffer.size()) < g_NetPacketCap)
            receiveBuffer.resize(receiveBuffer.size() + 32768);
        char from[16];
        int fromPort = 0;
        int64_t n = ReceiveFrom(receiveBuffer.data(), int64_t(receiveBuffer.size()), 0, from, &fromPort);
        if (n < 0) break;
        if (n == 0) continue;
        memcpy(addressText, from, sizeof from);
        port = fromPort;
        if (!reliable) {
            DeliverPacket(n, receiveBuffer.data());
            continue;
        }
        int64_t payload = Rely_ProcessIncoming(socketId, receiveBuffer.data(), n, from, fromPort);
        if (payload >= 0) DeliverPacket(n - payload, receiveBuffer.data() + payload);
    }
}

void zlSocket::DeliverPacket(int64_t length, const uint8_t* bytes)
{
    if (!bytes) bytes = receiveBuffer.data();
    if (length < 0) length = 0;
    if (Net_TraceOn()) {
        g_TraceConsole->Output("RCV : ");
        Net_HexDump(bytes, length);
    }
    if (int64_t(deliveryBuffer.size()) < length) deliveryBuffer.resize(size_t(length));
    if (length > 0) memcpy(deliveryBuffer.data(), bytes, size_t(length));
    const uint8_t* payload = deliveryBuffer.data();
    int64_t payloadLength = length;
    if (length >= int64_t(NET_PACKET_HEADER_SIZE) && Net_ReadWord(payload) == NET_PACKET_MAGIC &&
        Net_ReadWord(payload + 4) == NET_PACKET_HEADER_SIZE) {
        // Never more than arrived, whatever the header says.
        payloadLength = std::min<int64_t>(Net_ReadWord(payload + 8), length - NET_PACKET_HEADER_SIZE);
        payload += NET_PACKET_HEADER_SIZE;
    }
    int index = Buffer_Create(payloadLength, BUFFER_FIXED, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) return;
    if (payloadLength > 0) memcpy(buffer->GetData(), payload, size_t(payloadLength));
    // Scripts may read it only inside the event; in use, they cannot delete it under us.
    ++buffer->inUse;
    Network_PostData(socketId, index, payloadLength, addressText, port);
    Buffer_ReleaseEventBuffer(index, buffer);
}

int64_t Net_SendUdp(int socketId, const char* host, int port, int bufferIndex, int64_t size, bool framed)
{
    zlSocket* socket = Network_SocketOf(socketId);
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!socket || !buffer) return -1;
    // Never more than the buffer holds.
    size = std::clamp<int64_t>(size, 0, buffer->Size());
    if (framed && g_NetSlots[socketId].socket && g_NetSlots[socketId].socket->reliable)
        return Rely_SendData(socketId, host, port, bufferIndex, size);
    return socket->SendUdpPacket(host, port, buffer->GetData(), size, framed);
}
