/*
 * Keeps the table of open sockets and servers, drives them once per poll, and turns what happens
 * on them into Networking events for scripts. An event builds a map, runs the scripts with it,
 * then destroys the map. Those scripts may destroy the socket or server being polled, so removal
 * empties the slot at once while the object waits in a list until the outermost busy scope ends.
 * Code that runs an event must therefore check its slot or the doomed mark before going on.
 */
#include "net/network.h"
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <vector>
#include "core/console.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "files/buffer.h"
#include "net/debugger_link.h"
#include "net/rely.h"
#include "net/server.h"
#include "net/socket.h"
#include "world/event_passes.h"
#include "world/instance_variables.h"

NetSlot g_NetSlots[NET_SLOT_COUNT];
void (*g_NetworkEventObserver)(int32_t map) = nullptr;
NetDebuggerHooks g_NetDebuggerHooks;

namespace {

// Number of NetBusyScope objects alive; Bury deletes at once only when it is zero.
int s_busyDepth = 0;
std::vector<zlSocket*> s_deadSockets;
std::vector<zlServer*> s_deadServers;

// Takes null, so callers can pass both fields of a slot without checking which is set.
void Bury(zlSocket* socket)
{
    if (!socket) return;
    socket->doomed = true;
    socket->Close();
    if (s_busyDepth > 0) s_deadSockets.push_back(socket);
    else delete socket;
}

void Bury(zlServer* server)
{
    if (!server) return;
    server->doomed = true;
    // Its port is free at once: a script may open a new server on it in the same event.
    if (server->listening) server->listening->Close();
    if (s_busyDepth > 0) s_deadServers.push_back(server);
    else delete server;
}

// Runs one Networking event with a map of its own, freed afterwards unless the script already
// destroyed it (its index may then belong to a map the script made since).
template <class Fill> void PerformEvent(Fill fill)
{
    int32_t map = DsMap_Create();
    CDS_Map* made = DsMap_Get(map);
    // (By stamp: a map the script makes may take the freed one's index and address.)
    const uint64_t stamp = made ? made->Stamp() : 0;
    fill(map);
    // Events nest: a script's connect may poll servers, which run events of their own. Restoring
    // the saved index gives the outer script its own map back.
    int32_t saved = g_AsyncLoadMap;
    g_AsyncLoadMap = map;
    {
        // Events posted outside a poll need this too, or a script could free the socket whose
        // method posted the event.
        NetBusyScope busy;
        if (g_NetworkEventObserver) g_NetworkEventObserver(map);
        Async_PerformEvent(NET_EVENT_OTHER);
    }
    g_AsyncLoadMap = saved;
    const CDS_Map* now = DsMap_Get(map);
    if (made && now && now->Stamp() == stamp) DsMap_Destroy(map);
}

}  // namespace

NetBusyScope::NetBusyScope() { ++s_busyDepth; }

NetBusyScope::~NetBusyScope()
{
    // With two scopes nested, the inner one takes the depth from 2 to 1 and frees nothing; the
    // outer one reaches 0 and empties both lists.
    if (--s_busyDepth > 0) return;
    // Freeing a server or socket runs no scripts, so nothing is added while these lists empty.
    std::vector<zlSocket*> sockets;
    sockets.swap(s_deadSockets);
    for (zlSocket* socket : sockets) delete socket;
    std::vector<zlServer*> servers;
    servers.swap(s_deadServers);
    for (zlServer* server : servers) delete server;
}

// Reads the object itself, so a non-null pointer is valid here only while a busy scope keeps it
// allocated.
bool Network_Gone(const zlSocket* socket) { return !socket || socket->doomed; }

// Gives the lowest free id, or -1 when the table is full. Ids are reused: with 0 and 2 taken the
// next is 1, even if a script still remembers an older socket 1.
int Network_AllocSlot()
{
    for (int id = 0; id < NET_SLOT_COUNT; ++id) {
        NetSlot& slot = g_NetSlots[id];
        if (slot.inUse) continue;
        slot = NetSlot{};
        slot.inUse = true;
        return id;
    }
    return -1;
}

int Network_FreeSocketSlot(zlSocket* socket)
{
    for (int id = 0; id < NET_SLOT_COUNT; ++id) {
        NetSlot& slot = g_NetSlots[id];
        if (slot.socket != socket) continue;
        zlServer* server = slot.server;
        slot = NetSlot{};
        Rely_ForgetSocket(id);
        Bury(socket);
        Bury(server);
        return id;
    }
    return -1;
}

void Network_Discard(zlSocket* socket)
{
    // The slot must point back at this socket. If its id is 5 but slot 5 holds another socket by
    // now, only this one is buried and slot 5 is left alone.
    if (socket && socket->socketId >= 0 && socket->socketId < NET_SLOT_COUNT &&
        g_NetSlots[socket->socketId].socket == socket) {
        Network_FreeSocketSlot(socket);
        return;
    }
    Bury(socket);
}

zlSocket* Network_SocketOf(int id)
{
    if (id < 0 || id >= NET_SLOT_COUNT || !g_NetSlots[id].inUse) return nullptr;
    NetSlot& slot = g_NetSlots[id];
    if (slot.socket) return slot.socket;
    return slot.server ? slot.server->listening : nullptr;
}

void Network_DestroySlot(int id)
{
    if (id < 0 || id >= NET_SLOT_COUNT || !g_NetSlots[id].inUse) return;
    NetSlot slot = g_NetSlots[id];
    // Emptied before the teardown, so the loops below no longer meet this entry and the id already
    // reads as free.
    g_NetSlots[id] = NetSlot{};
    if (zlServer* server = slot.server) {
        // Its clients stay open in their own slots, polled from now on as plain sockets.
        for (NetSlot& other : g_NetSlots) {
            if (other.serverClient && other.socket && server->RemoveClient(other.socket)) other.serverClient = false;
        }
        Rely_ForgetSocket(id);
        Bury(server);
    }
    if (zlSocket* socket = slot.socket) {
        // Servers keep pointers to their clients; these must go before Bury can free the socket.
        for (NetSlot& other : g_NetSlots)
            if (other.server) other.server->RemoveClient(socket);
        socket->Close();
        socket->state = SOCKET_GONE;
        Rely_ForgetSocket(id);
        Bury(socket);
    }
}

void Network_DestroyAll()
{
    // Clients may sit on either side of their server: one in a lower slot leaves the server's list
    // first, one in a higher slot is released by the server and destroyed when its own id comes.
    for (int id = 0; id < NET_SLOT_COUNT; ++id) Network_DestroySlot(id);
}

void Network_Reset()
{
    Network_DestroyAll();
    Rely_Reset();
    g_NetConnectTimeoutMs = 50000;
    g_NetNonBlockingConnect = false;
    g_NetLastError = 0;
}

// Serves the servers alone: plain sockets are not read and Rely_Update does not run.
void Network_PollServers()
{
    NetBusyScope busy;
    for (int id = 0; id < NET_SLOT_COUNT; ++id)
        if (g_NetSlots[id].inUse && g_NetSlots[id].server) g_NetSlots[id].server->Poll();
}

void Network_Poll()
{
    NetBusyScope busy;
    // A socket that an event script opens during this walk is polled in the same pass if its id is
    // higher than the current one, otherwise in the next.
    for (int id = 0; id < NET_SLOT_COUNT; ++id) {
        NetSlot& slot = g_NetSlots[id];
        if (!slot.inUse) continue;
        if (slot.server) {
            slot.server->Poll();
            continue;
        }
        zlSocket* socket = slot.socket;
        if (!socket) continue;
        // Framed sends the peer could not take at once go on where they stopped.
        if (socket->HasBacklog()) socket->FlushBacklog();
        socket->PollConnect();
        // The event of the connect may have destroyed it.
        if (g_NetSlots[id].socket != socket || socket->doomed) continue;
        // During a handshake the waiting bytes belong to PollHandshake, and a server's clients are
        // left to its own Poll. Once the acceptance is taken, data behind it can be read in this
        // same pass.
        if (!socket->HasReceiveBuffer() || slot.serverClient || socket->connecting || socket->handshaking) continue;
        if (socket->type == NET_UDP) socket->ReceiveDatagrams();
        else socket->ReceiveStream(nullptr);
    }
    // Still inside the busy scope, so sockets destroyed during the walk stay allocated until this
    // returns.
    Rely_Update();
}

void zlSocket::PollConnect()
{
    if (connecting) {
        pollfd p{handle, POLLOUT, 0};
        // The zero time-out keeps the game from blocking. A failed connect also wakes the poll, so
        // SO_ERROR has to tell success from failure.
        if (handle >= 0 && poll(&p, 1, 0) > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            // The flags settle before any event is posted, because its script may act on this
            // socket. For the same reason no member is touched after posting.
            connectStart = 0;
            connecting = false;
            if (error != 0) {
                // Reading the error clears it: waiting on would later look like success.
                g_NetLastError = Net_WinsockCode(error);
                Close();
                Network_PostConnectResult(socketId, false);
                return;
            }
            if (handshakeWanted) {
                // Control falls through to the handshake below, so its first step, which starts
                // its clock, runs in this same poll. No result is posted yet.
                handshakeState = 0;
                handshaking = true;
            } else {
                Network_PostConnectResult(socketId, true);
                return;
            }
        } else if (handle < 0 || g_NetClock() - connectStart > Net_ConnectTimeoutMicros()) {
            // Reached only when the poll above reported nothing, so a connect that finished late
            // but is ready now still succeeds.
            connectStart = 0;
            connecting = false;
            Close();
            Network_PostConnectResult(socketId, false);
            return;
        }
    }
    if (handshaking) {
        // 0 means failed, 2 accepted, and 1 still waiting, which posts nothing. PollHandshake
        // leaves the state alone, so it is set here, before the script hears of the success.
        int result = PollHandshake();
        if (result == 0) {
            connectStart = 0;
            connecting = handshaking = false;
            Close();
            Network_PostConnectResult(socketId, false);
        } else if (result == 2) {
            handshaking = false;
            state = SOCKET_CONNECTED;
            Network_PostConnectResult(socketId, true);
        }
    }
}

// Here "id" is the server and "socket" the client, while a data event carries its socket under
// "id".
void Network_PostConnectEvent(int serverId, int socketId, int port, const char* address, bool connected)
{
    PerformEvent([&](int32_t map) {
        DsMap_AddReal(map, "type", connected ? NET_EVENT_CONNECT : NET_EVENT_DISCONNECT);
        DsMap_AddReal(map, "id", serverId);
        DsMap_AddReal(map, "socket", socketId);
        DsMap_AddReal(map, "port", port);
        DsMap_AddString(map, "ip", address);
    });
}

void Network_PostConnectResult(int socketId, bool succeeded)
{
    // A failed socket is closed but still in its slot, so its address and port can be reported.
    // They are copied into the map before the scripts run and might destroy it. With no socket
    // they are empty and 0.
    zlSocket* socket = Network_SocketOf(socketId);
    const char* address = socket ? socket->addressText : "";
    int port = socket ? socket->port : 0;
    PerformEvent([&](int32_t map) {
        DsMap_AddReal(map, "type", NET_EVENT_CONNECT_RESULT);
        DsMap_AddReal(map, "socket", socketId);
        DsMap_AddReal(map, "id", socketId);
        DsMap_AddReal(map, "succeeded", succeeded ? 1 : 0);
        DsMap_AddString(map, "ip", address);
        DsMap_AddReal(map, "port", port);
    });
}

void Network_PostData(int socketId, int buffer, int64_t size, const char* address, int port)
{
    PerformEvent([&](int32_t map) {
        DsMap_AddReal(map, "type", NET_EVENT_DATA);
        DsMap_AddReal(map, "id", socketId);
        DsMap_AddReal(map, "buffer", buffer);
        DsMap_AddReal(map, "size", double(size));
        DsMap_AddString(map, "ip", address);
        DsMap_AddReal(map, "port", port);
    });
}
