// Framed 1 KiB packets through the engine's network poll on loopback: a plain blocking client
// sends each packet to a raw server of the engine, whose data event sends it back; beside it,
// the same round trip through a plain blocking C echo loop on a thread. Prints the ratio.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "files/buffer.h"
#include "net/network.h"
#include "net/server.h"
#include "net/socket.h"
#include "support/ratio_reporter.h"

namespace {

// A frame is the 12-byte header plus the payload, 1024 + 12 = 1036 bytes; both clients send and
// expect exactly that many per round trip.
constexpr int kPayload = 1024;
constexpr int kFrame = kPayload + 12;

// The key is wrapped in a temporary string value just for the lookup and released on every path. A
// missing key gives -1; the map id must name a live map.
double MapReal(int32_t map, const char* key)
{
    RValue k = Value_Undefined();
    Value_SetString(k, key);
    DsMapEntry* e = DsMap_Get(map)->Find(k);
    Value_Release(k);
    return e ? e->value.real : -1;
}

// The engine's echo: every data event sends its packet back, framed.
void Echo(int32_t map)
{
    // Other events carry no packet to return. The type is compared as a double because the map
    // holds reals.
    if (MapReal(map, "type") != double(NET_EVENT_DATA)) return;
    zlSocket* socket = Network_SocketOf(int(MapReal(map, "id")));
    IBuffer* buffer = Buffer_Get(int64_t(MapReal(map, "buffer")));
    if (socket && buffer) socket->SendPacket(buffer->GetData(), buffer->Size());
}

// Returns a connected descriptor, or -1 after closing the failed one. TCP_NODELAY stops the kernel
// from holding back a small frame while it waits for an acknowledgement, which would swamp the
// round trip being timed.
int ConnectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : (close(fd), -1);
}

// TCP may deliver a frame in pieces, so this loops until count bytes are in; end of stream or an
// error gives false.
bool ReadAll(int fd, uint8_t* into, int count, bool pollEngine)
{
    int got = 0;
    while (got < count) {
        if (pollEngine) {
            pollfd p{fd, POLLIN, 0};
            // The zero timeout makes this a mere check. The engine's echo runs on this same
            // thread, so a blocking recv before Network_Poll has done its work would wait forever.
            if (poll(&p, 1, 0) <= 0) {
                Network_Poll();
                continue;
            }
        }
        ssize_t n = recv(fd, into + got, size_t(count - got), 0);
        if (n <= 0) return false;
        got += int(n);
    }
    return true;
}

// Binding with port 0 lets the kernel pick a free port, which getsockname reads back; the socket
// is closed so the server can bind that number.
int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// The header is three words: the magic, the header's own length and the payload length. out must
// have room for kFrame bytes.
void Frame(uint8_t* out)
{
    Net_WriteWords(out, {NET_PACKET_MAGIC, 12, kPayload});
    memset(out + 12, 'p', kPayload);
}

void BM_NetworkPollEcho(benchmark::State& state)
{
    Network_Reset();
    g_NetworkEventObserver = Echo;
    int port = FreePort();
    int slot = Network_AllocSlot();
    auto* server = new zlServer(true);
    if (server->Start(NET_TCP, port, 4, false) != 0) {
        state.SkipWithError("no server");
        return;
    }
    g_NetSlots[slot].server = server;
    server->SetId(slot);
    int fd = ConnectTo(port);
    uint8_t out[kFrame], in[kFrame];
    Frame(out);
    for (auto _ : state) {
        // One frame is in flight at a time, so each iteration is one full round trip.
        send(fd, out, kFrame, 0);
        if (!ReadAll(fd, in, kFrame, true)) {
            state.SkipWithError("echo lost");
            break;
        }
    }
    close(fd);
    // Cleared before the reset, so nothing raised during teardown reaches Echo.
    g_NetworkEventObserver = nullptr;
    Network_Reset();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetworkPollEcho);

void BM_PlainBlockingEcho(benchmark::State& state)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    std::thread echo([listener] {
        int peer = accept(listener, nullptr, nullptr);
        int on = 1;
        setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        uint8_t frame[kFrame];
        while (ReadAll(peer, frame, kFrame, false)) send(peer, frame, kFrame, 0);
        close(peer);
    });
    // This can succeed before the thread reaches accept, since the kernel completes connections on
    // a listening socket.
    int fd = ConnectTo(ntohs(a.sin_port));
    uint8_t out[kFrame], in[kFrame];
    Frame(out);
    for (auto _ : state) {
        send(fd, out, kFrame, 0);
        if (!ReadAll(fd, in, kFrame, false)) break;
    }
    // The shutdown ends the peer's recv, so the echo loop stops and join returns; the listener is
    // closed only once the thread is done with it.
    shutdown(fd, SHUT_RDWR);
    close(fd);
    echo.join();
    close(listener);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainBlockingEcho);

}  // namespace

int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_NetworkPollEcho", "BM_PlainBlockingEcho"}});
}
