// Reliable UDP: datagrams with a checksum and a sequence number, acknowledged in lists and
// resent until acknowledged.
//
// Header (12 bytes, little-endian): checksum (CRC32 of every byte after it), kind (1 data,
// 2 acknowledgement list, 0 plain; only its first byte is read), sequence number. Kind 0
// carries its payload from offset 8, kind 1 from 12, kind 2 a list of 4-byte numbers from 12.
//
// Peer records and resend entries are outside input's footprint: both tables are bounded and
// their entries expire after a minute without traffic.
#pragma once
#include <cstdint>

constexpr int RELY_RING = 255;
constexpr int RELY_MAX_PEERS = 1024;
constexpr int RELY_MAX_RESENDS = 4096;
constexpr double RELY_RESEND_SECONDS = 3.0;
constexpr double RELY_ACK_SECONDS = 1.0;
constexpr double RELY_EXPIRE_SECONDS = 60.0;

enum : uint32_t { RELY_PLAIN = 0, RELY_DATA = 1, RELY_ACKS = 2 };

// Sends a kind 1 datagram of the buffer's first size bytes and queues it for resending; the
// bytes sent less the header, a negative send result, or -4.
int64_t Rely_SendData(int socketId, const char* host, int port, int bufferIndex, int64_t size);
// Checks and consumes a reliable datagram: the offset of the payload to deliver, or -1.
int64_t Rely_ProcessIncoming(int socketId, const uint8_t* datagram, int64_t length, const char* address, int port);
// True when the number is new for that peer (false also when the peer table is full).
bool Rely_RecordReceived(int socketId, const char* address, int port, uint32_t number);
void Rely_Acknowledge(uint32_t number);
// The acknowledgement and resend timers, once per network poll.
void Rely_Update();
// A destroyed socket's peers and resend entries go with it.
void Rely_ForgetSocket(int socketId);
void Rely_Reset();

// The checksum of a datagram (what its first word must hold).
uint32_t Rely_Checksum(const uint8_t* datagram, int64_t length);
int Rely_PeerCount();
int Rely_ResendCount();
