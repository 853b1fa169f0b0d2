#include "net/rely.h"
#include <cstring>
#include <iterator>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>
#include "core/console.h"
#include "core/hash.h"
#include "files/buffer.h"
#include "net/network.h"
#include "net/server.h"
#include "net/socket.h"

namespace {

struct Peer {
    std::string address;
    int port = 0;
    int socketId = -1;
    uint32_t ring[RELY_RING] = {};
    int ackPosition = 0;
    int writePosition = 0;
    // Numbers received and not yet acknowledged (the positions alone cannot tell 0 from 255).
    int pending = 0;
    // Slots of the ring written so far: an empty slot holds 0, which a sender's count reaches
    // when it wraps.
    int filled = 0;
    uint64_t lastAck = 0;
    uint64_t lastHeard = 0;
};

struct Resend {
    uint32_t number = 0;
    std::vector<uint8_t> datagram;
    std::string address;
    int port = 0;
    int socketId = -1;
    uint64_t firstSent = 0;
    uint64_t sent = 0;
};

std::list<Peer> s_peers;
std::list<Resend> s_resends;   // by time of the last (re)send, oldest first
// The entries by number: a peer's acknowledgement list of a datagram's worth of numbers must
// not walk the whole list once per number.
std::unordered_map<uint32_t, std::list<Resend>::iterator> s_resendsByNumber;
uint32_t s_sequence = 1;

std::list<Resend>::iterator DropResend(std::list<Resend>::iterator entry)
{
    auto found = s_resendsByNumber.find(entry->number);
    if (found != s_resendsByNumber.end() && found->second == entry) s_resendsByNumber.erase(found);
    return s_resends.erase(entry);
}

double Seconds(uint64_t now, uint64_t then) { return now > then ? double(now - then) / 1000000.0 : 0.0; }

int64_t SendRaw(int socketId, const std::string& host, int port, const std::vector<uint8_t>& datagram)
{
    zlSocket* socket = Network_SocketOf(socketId);
    if (!socket) return -1;
    return socket->SendUdpPacket(host.c_str(), port, datagram.data(), int64_t(datagram.size()), false);
}

// A datagram of the kind with the next sequence number, sent unframed and queued for resending.
int64_t SendQueued(int socketId, const std::string& host, int port, uint32_t kind, const uint8_t* body, int64_t size)
{
    uint32_t number = s_sequence++;
    std::vector<uint8_t> datagram(size_t(size) + 12);
    Net_WriteWords(datagram.data(), {0, kind, number});
    if (size > 0) memcpy(datagram.data() + 12, body, size_t(size));
    Net_WriteWords(datagram.data(), {Rely_Checksum(datagram.data(), int64_t(datagram.size()))});
    int64_t result = SendRaw(socketId, host, port, datagram);
    // Full: the entry sent longest ago is given up first.
    if (s_resends.size() >= size_t(RELY_MAX_RESENDS)) DropResend(s_resends.begin());
    uint64_t now = g_NetClock();
    s_resends.push_back(Resend{number, std::move(datagram), host, port, socketId, now, now});
    s_resendsByNumber[number] = std::prev(s_resends.end());
    return result;
}

void FlushAcks(Peer& peer)
{
    if (peer.pending == 0) return;
    std::vector<uint8_t> list(size_t(peer.pending) * 4);
    for (int k = 0; k < peer.pending; ++k)
        Net_WriteWords(list.data() + k * 4, {peer.ring[(peer.ackPosition + k) % RELY_RING]});
    SendQueued(peer.socketId, peer.address, peer.port, RELY_ACKS, list.data(), int64_t(list.size()));
    peer.ackPosition = peer.writePosition;
    peer.pending = 0;
    peer.lastAck = g_NetClock();
}

}  // namespace

uint32_t Rely_Checksum(const uint8_t* datagram, int64_t length)
{
    return length <= 4 ? 0xFFFFFFFFu : Crc32_Bytes(datagram + 4, size_t(length - 4));
}

int Rely_PeerCount() { return int(s_peers.size()); }
int Rely_ResendCount() { return int(s_resends.size()); }

int64_t Rely_SendData(int socketId, const char* host, int port, int bufferIndex, int64_t size)
{
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!buffer) return -1;
    if (size > buffer->Size()) size = buffer->Size();
    int64_t sent = SendQueued(socketId, host ? host : "", port, RELY_DATA, buffer->GetData(), size);
    if (sent > 12) return sent - 12;
    return sent < 0 ? sent : -4;
}

int64_t Rely_ProcessIncoming(int socketId, const uint8_t* datagram, int64_t length, const char* address, int port)
{
    // A plain datagram's header is the checksum and the kind alone: its payload may be shorter
    // than the sequence word the other kinds carry.
    if (length < 8) return -1;
    if (Rely_Checksum(datagram, length) != Net_ReadWord(datagram)) {
        g_TraceConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return -1;
    }
    uint32_t kind = datagram[4];
    // Data and acknowledgements too short to hold their sequence number are dropped.
    if ((kind == RELY_DATA || kind == RELY_ACKS) && length < 12) return -1;
    uint32_t number = length >= 12 ? Net_ReadWord(datagram + 8) : 0;
    switch (kind) {
    case RELY_PLAIN: return 8;
    case RELY_DATA: return Rely_RecordReceived(socketId, address, port, number) ? 12 : -1;
    case RELY_ACKS:
        if (Rely_RecordReceived(socketId, address, port, number)) {
            for (int64_t at = 12; at + 4 <= length; at += 4) Rely_Acknowledge(Net_ReadWord(datagram + at));
        }
        return -1;
    default:
        g_TraceConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return -1;
    }
}

bool Rely_RecordReceived(int socketId, const char* address, int port, uint32_t number)
{
    uint64_t now = g_NetClock();
    Peer* peer = nullptr;
    for (Peer& p : s_peers) {
        if (p.port == port && p.socketId == socketId && p.address == address) {
            peer = &p;
            break;
        }
    }
    if (!peer) {
        if (s_peers.size() >= size_t(RELY_MAX_PEERS)) return false;
        s_peers.push_back(Peer{});
        peer = &s_peers.back();
        peer->address = address;
        peer->port = port;
        peer->socketId = socketId;
        peer->lastAck = now;
    } else {
        for (int k = 0; k < peer->filled; ++k) {
            if (peer->ring[k] == number) {
                g_TraceConsole->Output("Already received packet %d from %s:%d\n", int(number), address, port);
                peer->lastHeard = now;
                return false;
            }
        }
    }
    peer->lastHeard = now;
    peer->ring[peer->writePosition] = number;
    peer->writePosition = (peer->writePosition + 1) % RELY_RING;
    if (peer->filled < RELY_RING) ++peer->filled;
    ++peer->pending;
    if (peer->pending >= RELY_RING) FlushAcks(*peer);
    return true;
}

void Rely_Acknowledge(uint32_t number)
{
    auto found = s_resendsByNumber.find(number);
    if (found == s_resendsByNumber.end()) return;
    s_resends.erase(found->second);
    s_resendsByNumber.erase(found);
}

void Rely_Update()
{
    uint64_t now = g_NetClock();
    for (auto it = s_peers.begin(); it != s_peers.end();) {
        if (Seconds(now, it->lastAck) > RELY_ACK_SECONDS) FlushAcks(*it);
        if (it->pending == 0 && Seconds(now, it->lastHeard) > RELY_EXPIRE_SECONDS) it = s_peers.erase(it);
        else ++it;
    }
    // Entries nobody acknowledged for a minute are given up.
    for (auto it = s_resends.begin(); it != s_resends.end();) {
        if (Seconds(now, it->firstSent) > RELY_EXPIRE_SECONDS) it = DropResend(it);
        else ++it;
    }
    // One resend per poll at most: the entry sent longest ago, when it is due.
    if (!s_resends.empty() && Seconds(now, s_resends.front().sent) > RELY_RESEND_SECONDS) {
        s_resends.splice(s_resends.end(), s_resends, s_resends.begin());
        Resend& entry = s_resends.back();
        SendRaw(entry.socketId, entry.address, entry.port, entry.datagram);
        entry.sent = now;
    }
}

void Rely_ForgetSocket(int socketId)
{
    s_peers.remove_if([socketId](const Peer& p) { return p.socketId == socketId; });
    for (auto it = s_resends.begin(); it != s_resends.end();) it = it->socketId == socketId ? DropResend(it) : std::next(it);
}

void Rely_Reset()
{
    s_peers.clear();
    s_resends.clear();
    s_resendsByNumber.clear();
    s_sequence = 1;
}
