// libFuzzer target: bytes from a peer never crash, hang or read outside what arrived. The
// first byte picks the path: even, a TCP-like stream cut into chunks (sizes from the next
// bytes) and assembled into packets; odd, one reliable-UDP datagram of the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include "files/buffer.h"
#include "net/network.h"
#include "net/rely.h"
#include "net/socket.h"

namespace {

// Every delivered byte is read, so a payload past what arrived shows up under the sanitizer.
volatile uint8_t s_sink;

void ReadDelivered(int32_t)
{
    for (int64_t index = 0; index < 64; ++index) {
        IBuffer* buffer = Buffer_Get(index);
        if (!buffer) continue;
        for (int64_t k = 0; k < buffer->Size(); ++k) s_sink = buffer->GetData()[k];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    g_NetPacketCap = 64 * 1024;
    g_NetworkEventObserver = ReadDelivered;
    if (data[0] & 1) {
        // An exact-size copy: a read past the datagram is a read past this block.
        size_t length = size - 1;
        uint8_t* copy = static_cast<uint8_t*>(malloc(length));
        memcpy(copy, data + 1, length);
        int64_t payload = Rely_ProcessIncoming(3, copy, int64_t(length), "127.0.0.1", 4000 + data[0]);
        if (payload > int64_t(length)) abort();
        for (int64_t k = payload < 0 ? int64_t(length) : payload; k < int64_t(length); ++k) s_sink = copy[k];
        free(copy);
        Rely_Update();
        return 0;
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    {
        zlSocket socket(NET_TCP);
        socket.handle = fds[0];
        socket.AllocReceiveBuffer(64);
        size_t at = 2;
        size_t chunk = data[1] % 32 + 1;
        while (at < size && socket.handle >= 0) {
            size_t n = chunk < size - at ? chunk : size - at;
            if (write(fds[1], data + at, n) != ssize_t(n)) break;
            at += n;
            socket.ReceiveStream(nullptr);
        }
        socket.ReceiveStream(nullptr);
    }
    close(fds[1]);
    return 0;
}
