// The socket table the network built-ins address (1,024 slots holding a socket or a server),
// the per-step network poll, and the Networking event (other event 68) that hands everything
// that arrives to scripts with async_load set to a map of details.
#pragma once
#include <cstdint>

class zlSocket;
class zlServer;

constexpr int NET_SLOT_COUNT = 1024;
constexpr int NET_EVENT_OTHER = 68;

enum : int { NET_EVENT_CONNECT = 1, NET_EVENT_DISCONNECT = 2, NET_EVENT_DATA = 3, NET_EVENT_CONNECT_RESULT = 4 };

struct NetSlot {
    bool inUse = false;
    bool serverClient = false;
    // Destroyed by a script while a poll still walks it: freed when the poll ends.
    bool destroyPending = false;
    zlSocket* socket = nullptr;
    zlServer* server = nullptr;
};

extern NetSlot g_NetSlots[NET_SLOT_COUNT];

// Called with the event's map index while a Networking event runs (tests watch events here).
extern void (*g_NetworkEventObserver)(int32_t map);

int Network_AllocSlot();
int Network_FreeSocketSlot(zlSocket* socket);
void Network_DestroySlot(int id);
void Network_DestroyAll();
void Network_PollServers();
void Network_Poll();
// The socket of an id for sends and time-outs: the slot's socket or its server's listening
// socket; null for ids out of range and free slots.
zlSocket* Network_SocketOf(int id);
// True once a slot's socket or server is gone or going: pollers stop touching it.
bool Network_Gone(const zlSocket* socket);

void Network_PostConnectEvent(int serverId, int socketId, int port, const char* address, bool connected);
void Network_PostConnectResult(int socketId, bool succeeded);
void Network_PostData(int socketId, int buffer, int64_t size, const char* address, int port);

// While one lives, sockets and servers that go are kept (closed, marked doomed) until the
// outermost scope ends: a poll that runs scripts never touches freed memory.
struct NetBusyScope {
    NetBusyScope();
    ~NetBusyScope();
    NetBusyScope(const NetBusyScope&) = delete;
    NetBusyScope& operator=(const NetBusyScope&) = delete;
};
// Closes the socket and frees it with its slot (if it has one), at the end of the busy scope.
void Network_Discard(zlSocket* socket);

// Everything the built-ins open goes; the table starts empty (start-up and tests).
void Network_Reset();
