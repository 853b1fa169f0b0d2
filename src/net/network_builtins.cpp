// The network_* built-ins: each checks its arguments, then calls the socket table, the socket
// layer or the packet layer.
#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include "core/arg_check.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "files/buffer.h"
#include "net/network.h"
#include "net/server.h"
#include "net/socket.h"
#include "script/errors.h"

namespace {

// The parameter names result, argc and args are part of the contract, since CHECK and the function
// bodies use them by name; the two instance parameters stay unnamed because no body needs them.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
// Leaves the calling function when the arguments do not fit. The result a script then sees is
// whatever was stored before this point, so each built-in sets its default first.
#define CHECK(kinds) \
    if (!Args_Checked(argc, args, kinds)) return

void Report(const char* text) { Error_Report(text, false); }

// Turns any numeric value into an int32_t without an undefined cast: NaN gives 0, values out of
// range stop at the limits, and fractions are cut towards zero, so 3.9 gives 3 and 1e12 gives
// INT32_MAX.
int32_t Int(const RValue& v)
{
    double d = Value_Kind(v) == VALUE_INT32 ? v.v32 : Value_Kind(v) == VALUE_INT64 ? double(v.v64) : v.real;
    if (std::isnan(d)) return 0;
    return d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : int32_t(d);
}

// Callers can pass the text on without a null test, as a missing string becomes an empty one.
const char* Text(const RValue& v)
{
    const char* text = Value_GetCString(v);
    return text ? text : "";
}

// The data of a buffer argument and a size clamped to it; null when the buffer does not exist.
const uint8_t* BufferBytes(const RValue& index, const RValue& size, int64_t* length)
{
    // A size of 500 on a 100-byte buffer gives length 100, and a negative size gives 0. When the
    // buffer is missing, length is left as the caller set it.
    IBuffer* buffer = Buffer_Get(Int(index));
    if (!buffer) return nullptr;
    *length = std::clamp<int64_t>(Int(size), 0, buffer->Size());
    return buffer->GetData();
}

// Writes result only on success; on the other paths the -1 stored by the caller stands.
void CreateSocket(RValue& result, int type, bool bindPort, int port)
{
    if (type == NET_BLUETOOTH) Report("Error: Bluetooth not yet implemented");
    int slot = Network_AllocSlot();
    if (slot < 0) return Report("Cannot allocate any more sockets");
    auto* socket = new zlSocket(type);
    // The socket goes into the table before it is opened or bound, so the failure path below can
    // hand the whole cleanup to Network_DestroySlot.
    g_NetSlots[slot].socket = socket;
    socket->socketId = slot;
    socket->AllocReceiveBuffer(65536);
    if (bindPort) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        // Bind is tried only once there is a handle.
        if (socket->OpenHandle() < 0 || socket->Bind(address) != 0) return Network_DestroySlot(slot);
    } else if (type == NET_UDP) {
        // UDP gets its handle at once, as no connect has to come first; other unbound types leave
        // here without one being opened.
        socket->OpenHandle();
    }
    Value_SetReal(result, slot);
}

BUILTIN(F_NetworkCreateSocket)
{
    Value_SetReal(result, -1);
    CHECK("r");
    CreateSocket(result, Int(args[0]), false, 0);
}

BUILTIN(F_NetworkCreateSocketExt)
{
    Value_SetReal(result, -1);
    CHECK("rr");
    CreateSocket(result, Int(args[0]), true, Int(args[1]));
}

void StartServer(RValue& result, RValue* args, bool raw)
{
    // The limit is checked before a slot is taken or a server built, so these refusals have
    // nothing to undo.
    int type = Int(args[0]), port = Int(args[1]), limit = Int(args[2]);
    if (limit > NET_MAX_CLIENTS) {
        char text[96];
        snprintf(text, sizeof text, "Maximum number of clients for server must be less than %d on this platform",
                 NET_MAX_CLIENTS);
        return Report(text);
    }
    if (limit < 1) return Report("Maximum number of clients for server cannot be less than 1");
    if (type == NET_BLUETOOTH) Report("Error: Bluetooth not yet implemented");
    int slot = Network_AllocSlot();
    if (slot < 0) return Report("Cannot allocate anymore sockets");
    auto* server = new zlServer(raw);
    // Unlike a socket, the server enters the table only after it has started. Until then this
    // function owns it, and on failure must delete it and reset the slot itself.
    if (server->Start(type, port, limit, false) != 0) {
        delete server;
        g_NetSlots[slot] = NetSlot{};
        return;
    }
    g_NetSlots[slot].server = server;
    server->SetId(slot);
    Value_SetReal(result, slot);
}

BUILTIN(F_NetworkCreateServer)
{
    Value_SetReal(result, -1);
    CHECK("rrr");
    StartServer(result, args, false);
}

BUILTIN(F_NetworkCreateServerRaw)
{
    Value_SetReal(result, -1);
    CHECK("rrr");
    StartServer(result, args, true);
}

// The socket of a connect: a socket slot (a server's slot holds none).
zlSocket* ConnectingSocket(const RValue& id)
{
    int slot = Int(id);
    // Only a negative id is reported. One past the table, an unused slot or a server's slot
    // quietly gives null, which both connect functions turn into -1.
    if (slot < 0) {
        Report("Illegal socket index");
        return nullptr;
    }
    return slot < NET_SLOT_COUNT && g_NetSlots[slot].inUse ? g_NetSlots[slot].socket : nullptr;
}

BUILTIN(F_NetworkConnect)
{
    // A failed argument check returns 0 here, while an id without a socket returns -1.
    Value_SetReal(result, 0);
    CHECK("rsr");
    zlSocket* socket = ConnectingSocket(args[0]);
    Value_SetReal(result, socket ? socket->ConnectHandshake(Text(args[1]), Int(args[2])) : -1);
}

BUILTIN(F_NetworkConnectRaw)
{
    Value_SetReal(result, 0);
    CHECK("rsr");
    zlSocket* socket = ConnectingSocket(args[0]);
    Value_SetReal(result, socket ? socket->Connect(Text(args[1]), Int(args[2])) : -1);
}

// network_send_packet and network_send_raw: socket, buffer, size.
void SendStream(RValue& result, int argc, RValue* args, bool framed)
{
    Value_SetReal(result, -1);
    CHECK("rrr");
    zlSocket* socket = Network_SocketOf(Int(args[0]));
    int64_t length = 0;
    const uint8_t* bytes = BufferBytes(args[1], args[2], &length);
    // Over TCP the framed result counts the 12-byte header: 100 bytes sent with SendPacket give
    // 112, with zlSocket::SendStream 100. A missing socket or buffer leaves -1.
    if (socket && bytes) Value_SetReal(result, double(framed ? socket->SendPacket(bytes, length) : socket->SendStream(bytes, length)));
}

BUILTIN(F_NetworkSendPacket) { SendStream(result, argc, args, true); }
BUILTIN(F_NetworkSendRaw) { SendStream(result, argc, args, false); }

BUILTIN(F_NetworkSendBroadcast)
{
    Value_SetReal(result, -1);
    CHECK("rrrr");
    zlSocket* socket = Network_SocketOf(Int(args[0]));
    if (!socket) return;
    int64_t length = 0;
    const uint8_t* bytes = BufferBytes(args[2], args[3], &length);
    if (!bytes) return Report("Illegal Buffer ID");
    int r = socket->SendBroadcast(Int(args[1]), bytes, length);
    // SendBroadcast signals success with 0, which becomes the clamped length; any other value
    // reaches the script unchanged.
    Value_SetReal(result, r == 0 ? double(length) : r);
}

// network_send_udp and network_send_udp_raw: socket, host, port, buffer, size.
void SendUdp(RValue& result, int argc, RValue* args, bool framed)
{
    Value_SetReal(result, -1);
    CHECK("rsrrr");
    // The buffer index and size go through as they are, because Net_SendUdp looks up the buffer
    // and clamps the size itself. It also picks the reliable path when framed is set and the
    // socket is marked reliable.
    Value_SetReal(result, double(Net_SendUdp(Int(args[0]), Text(args[1]), Int(args[2]), Int(args[3]), Int(args[4]), framed)));
}

BUILTIN(F_NetworkSendUdp) { SendUdp(result, argc, args, true); }
BUILTIN(F_NetworkSendUdpRaw) { SendUdp(result, argc, args, false); }

BUILTIN(F_NetworkResolve)
{
    Value_SetString(result, "");
    CHECK("s");
    // Fifteen characters and a terminator, the length of the longest dotted IPv4 text.
    char text[16];
    Net_ResolveText(Text(args[0]), text);
    Value_SetString(result, text);
}

BUILTIN(F_NetworkReceivePacket)
{
    Value_SetReal(result, 0);
    CHECK("***");
    if (!Arg_IsNumber(args[1]) || !Buffer_Get(Int(args[1]))) Report("Illegal Buffer ID");
}

BUILTIN(F_NetworkDestroy)
{
    Value_SetReal(result, -1);
    CHECK("r");
    // Nothing writes result after the check, so scripts get -1 whether or not the slot was in use.
    Network_DestroySlot(Int(args[0]));
}

BUILTIN(F_NetworkSetTimeout)
{
    Value_SetReal(result, 0);
    CHECK("rrr");
    if (zlSocket* socket = Network_SocketOf(Int(args[0])))
        Value_SetReal(result, socket->SetTimeouts(Int(args[1]), Int(args[2])));
}

BUILTIN(F_NetworkSetConfig)
{
    Value_SetReal(result, 0);
    CHECK("rr");
    // Keeps the fraction that Int would cut: 0.7 has to count as true for the switch in case 1,
    // but Int makes it 0.
    double value = Value_Kind(args[1]) == VALUE_REAL || Value_Kind(args[1]) == VALUE_BOOL ? args[1].real : Int(args[1]);
    switch (Int(args[0])) {
    case 0: g_NetConnectTimeoutMs = Int(args[1]); break;
    case 1: g_NetNonBlockingConnect = value > 0.5; break;
    // Parameter 2 marks the socket reliable and 3 clears the mark. It steers framed UDP sends and
    // the handling of received datagrams. An id without a socket of its own changes nothing and
    // still returns 0.
    case 2:
    case 3: {
        int id = Int(args[1]);
        if (id >= 0 && id < NET_SLOT_COUNT && g_NetSlots[id].inUse && g_NetSlots[id].socket)
            g_NetSlots[id].socket->reliable = Int(args[0]) == 2;
        break;
    }
    default:
        Report("network_set_config : unknown parameter");
        Value_SetReal(result, -1);
    }
}

// The number in each row equals the count of letters in that function's CHECK pattern, so the two
// have to change together.
const BuiltinRow kNetworkRows[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1, false},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2, false},
    {"network_create_server", F_NetworkCreateServer, 3, false},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3, false},
    {"network_connect", F_NetworkConnect, 3, false},
    {"network_connect_raw", F_NetworkConnectRaw, 3, false},
    {"network_send_packet", F_NetworkSendPacket, 3, false},
    {"network_send_raw", F_NetworkSendRaw, 3, false},
    {"network_send_broadcast", F_NetworkSendBroadcast, 4, false},
    {"network_send_udp", F_NetworkSendUdp, 5, false},
    {"network_send_udp_raw", F_NetworkSendUdpRaw, 5, false},
    {"network_resolve", F_NetworkResolve, 1, false},
    {"network_receive_packet", F_NetworkReceivePacket, 3, false},
    {"network_destroy", F_NetworkDestroy, 1, false},
    {"network_set_timeout", F_NetworkSetTimeout, 3, false},
    {"network_set_config", F_NetworkSetConfig, 2, false},
};

}  // namespace

void Network_RegisterBuiltins()
{
    Network_Reset();
    Function_AddTable(kNetworkRows);
}
