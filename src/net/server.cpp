#include "net/server.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include "core/console.h"
#include "files/buffer.h"
#include "net/debugger_link.h"
#include "net/network.h"
#include "net/socket.h"

void Net_WriteWords(uint8_t* out, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words) {
        out[0] = uint8_t(w);
        out[1] = uint8_t(w >> 8);
        out[2] = uint8_t(w >> 16);
        out[3] = uint8_t(w >> 24);
        out += 4;
    }
}

uint32_t Net_ReadWord(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

static bool ThreeWords(const uint8_t* bytes, int64_t length, uint32_t a, uint32_t b, uint32_t c)
{
    return length >= 12 && Net_ReadWord(bytes) == a && Net_ReadWord(bytes + 4) == b && Net_ReadWord(bytes + 8) == c;
}

bool Net_IsLoginReply(const uint8_t* bytes, int64_t length)
{
    return ThreeWords(bytes, length, NET_LOGIN_WORD0, NET_LOGIN_WORD1, uint32_t(NET_LOGIN_SIZE));
}

bool Net_IsAcceptance(const uint8_t* bytes, int64_t length)
{
    return ThreeWords(bytes, length, NET_ACCEPT_WORD0, NET_ACCEPT_WORD1, 12);
}

int zlSocketList::Add(zlSocket* socket)
{
    for (zlSocket*& place : sockets) {
        if (!place) {
            place = socket;
            break;
        }
    }
    return 0;
}

bool zlSocketList::Remove(zlSocket* socket)
{
    for (zlSocket*& place : sockets) {
        if (place == socket) {
            place = nullptr;
            return true;
        }
    }
    return false;
}

bool zlSocketList::Contains(const zlSocket* socket) const
{
    for (const zlSocket* place : sockets)
        if (place == socket) return true;
    return false;
}

zlServer::zlServer(bool rawServer) : receiveBuffer(65536), raw(rawServer) {}

int zlServer::Start(int serverType, int port, int limit, bool forDebugger)
{
    clientLimit = limit;
    type = serverType;
    if (type != NET_TCP && type != NET_UDP) return -1;
    auto* socket = new zlSocket(type);
    socket->debugger = forDebugger;
    socket->Create();
    if (socket->handle < 0) {
        g_TraceConsole->Output("Error: Can't open main server socket\n");
        delete socket;
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    // The debugger's server answers this machine only; game servers take any address.
    address.sin_addr.s_addr = htonl(forDebugger ? INADDR_LOOPBACK : INADDR_ANY);
    if (int r = socket->Bind(address); r != 0) {
        g_TraceConsole->Output("cannot bind port ");
        delete socket;
        return r;
    }
    if (type == NET_TCP) {
        // The longest queue the system allows: clients that join together all connect before
        // the next poll takes them, and a caller past the queue's end waits seconds on retries.
        if (int r = socket->Listen(SOMAXCONN); r != 0) {
            g_TraceConsole->Output("cannot listen on selected port");
            delete socket;
            return r;
        }
    }
    listening = socket;
    listening->port = port;
    clients = new zlSocketList;
    clients->Add(listening);
    return 0;
}

void zlServer::SetId(int id)
{
    serverId = id;
    if (listening) listening->socketId = id;
}

void zlServer::Poll()
{
    NetBusyScope busy;
    if (!listening || doomed) return;
    if (type == NET_UDP) PollUdp();
    else PollTcp();
}

bool zlServer::RemoveClient(zlSocket* socket)
{
    if (!clients || !clients->Remove(socket)) return false;
    if (socket != listening) --clientCount;
    return true;
}

void zlServer::Release()
{
    delete listening;
    listening = nullptr;
    delete clients;
    clients = nullptr;
    receiveBuffer.clear();
    receiveBuffer.shrink_to_fit();
}

void zlServer::Refuse(zlSocket* client)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&client->peerAddress.sin_addr);
    snprintf(client->addressText, sizeof client->addressText, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    g_TraceConsole->Output("Client Refused: %s\n", client->addressText);
    if (client->Send(NET_GOODBYE, 6) < 6) g_TraceConsole->Output("send error");
    delete client;
}

void zlServer::AcceptOne()
{
    int handle = listening->Accept();
    if (handle < 0) return;
    auto* client = new zlSocket(type);
    client->InitAccepted(handle, type, true);
    client->peerAddress = listening->peerAddress;
    if (clientCount >= clientLimit) return Refuse(client);
    int slot = -1;
    if (listening->debugger) {
        client->debugger = true;
    } else {
        slot = Network_AllocSlot();
        if (slot < 0) return Refuse(client);
        g_NetSlots[slot].serverClient = true;
        g_NetSlots[slot].socket = client;
    }
    ++clientCount;
    clients->Add(client);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&client->peerAddress.sin_addr);
    snprintf(client->addressText, sizeof client->addressText, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    g_TraceConsole->Output("Client(%d) Connected: %s\n", slot, client->addressText);
    client->port = listening->port;
    client->socketId = slot;
    if (!raw) {
        client->state = SOCKET_LOGIN;
        if (client->Send(NET_TOKEN, sizeof NET_TOKEN) < int64_t(sizeof NET_TOKEN)) {
            // A client that cannot be greeted can never log in: it goes with its slot.
            g_TraceConsole->Output("send error");
            RemoveClient(client);
            Network_Discard(client);
            return;
        }
    }
    if (client->debugger) client->debuggerBuffer = NetDebugger_ReplyBuffer(client);
    if (raw) {
        client->state = SOCKET_CONNECTED;
        Network_PostConnectEvent(serverId, slot, client->port, client->addressText, true);
    }
}

void zlServer::Disconnect(zlSocket* client)
{
    g_TraceConsole->Output("Client(%d) Disconnected: %s\n", client->socketId, client->addressText);
    int port = client->port;
    char address[16];
    memcpy(address, client->addressText, sizeof address);
    if (client->debugger) NetDebugger_Disconnected(client);
    RemoveClient(client);
    client->Close();
    bool wasConnected = client->state == SOCKET_CONNECTED;
    client->state = SOCKET_GONE;
    if (client->debugger) {
        Network_Discard(client);
        return;
    }
    int slot = Network_FreeSocketSlot(client);
    if (wasConnected) Network_PostConnectEvent(serverId, slot, port, address, false);
}

void zlServer::PollTcp()
{
    // One poll() over a snapshot of the list: events run scripts that may change it.
    zlSocket* snapshot[zlSocketList::kCapacity];
    pollfd fds[zlSocketList::kCapacity];
    int count = 0;
    for (zlSocket* socket : clients->sockets) {
        if (!socket || socket->handle < 0) continue;
        snapshot[count] = socket;
        fds[count] = pollfd{socket->handle, POLLIN, 0};
        ++count;
    }
    int ready = poll(fds, nfds_t(count), 0);
    if (ready < 0) Net_ReportError(Net_WinsockCode(errno));
    if (ready <= 0) return;
    for (int k = 0; k < count && !doomed; ++k) {
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        zlSocket* socket = snapshot[k];
        // A script may have dropped it (or destroyed it) during an earlier event of this poll.
        if (!clients->Contains(socket)) continue;
        if (socket == listening) {
            AcceptOne();
            continue;
        }
        if (Network_Gone(socket)) continue;
        bool read = socket->state == SOCKET_LOGIN && ReceiveLogin(socket);
        // What follows the login reply is the stream, read in the same poll.
        if (socket->state != SOCKET_LOGIN && !Network_Gone(socket) && clients->Contains(socket))
            read = socket->ReceiveStream(this) || read;
        // Readable with nothing read is the end of the stream, unless an event of this poll
        // polled the server again (a blocking connect waits so) and that poll took the data.
        if (!read && !Network_Gone(socket) && clients->Contains(socket) && socket->PeerClosed()) Disconnect(socket);
    }
}

bool zlServer::ReceiveLogin(zlSocket* client)
{
    if (!client->HasReceiveBuffer() || client->Available() <= 0) return false;
    // A game client's reply is taken alone, so that what it sends next is read as packets; a
    // debugger client's token follows its reply, and the login is all that has arrived once the
    // reply is in.
    int64_t& held = client->receivedCount;
    const int64_t room = client->debugger ? int64_t(client->receiveBuffer.size()) : NET_LOGIN_SIZE;
    int64_t n = client->Receive(client->receiveBuffer.data() + held, room - held, 0);
    if (n <= 0) return false;
    held += n;
    uint8_t start[12];
    Net_WriteWords(start, {NET_LOGIN_WORD0, NET_LOGIN_WORD1, uint32_t(NET_LOGIN_SIZE)});
    bool wrong = memcmp(client->receiveBuffer.data(), start, size_t(std::min<int64_t>(held, sizeof start))) != 0;
    // Part of a right reply waits in the receive buffer for the rest, a peer that stops there
    // holding no more than that; a wrong start fails at once.
    if (!wrong && held < NET_LOGIN_SIZE) return true;
    int64_t length = held;
    client->expectedSize = held = 0;
    HandlePacket(client, client->receiveBuffer.data(), length);
    return true;
}

void zlServer::PollUdp()
{
    pollfd p{listening->handle, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    // A bounded number per poll, so that a flood cannot hold the game step; an empty datagram
    // is read (and dropped) like any other so that it cannot block the queue.
    for (int round = 0; round < 1024 && !doomed && listening; ++round) {
        int64_t waiting = listening->Available();
        if (waiting > int64_t(receiveBuffer.size()) && int64_t(receiveBuffer.size()) < g_NetPacketCap)
            receiveBuffer.resize(receiveBuffer.size() + 32768);
        char from[16];
        int fromPort = 0;
        int64_t n = listening->ReceiveFrom(receiveBuffer.data(), int64_t(receiveBuffer.size()), 0, from, &fromPort);
        if (n < 0) break;
        if (n == 0) continue;
        memcpy(listening->addressText, from, sizeof from);
        listening->port = fromPort;
        HandlePacket(listening, receiveBuffer.data(), n);
    }
}

void zlServer::HandlePacket(zlSocket* socket, const uint8_t* bytes, int64_t length)
{
    if (socket->state == SOCKET_LOGIN && type == NET_TCP) {
        // A debugger client must also prove it was given this run's token.
        if (Net_IsLoginReply(bytes, length) && (!socket->debugger || NetDebugger_Login(socket, bytes, length))) {
            uint8_t acceptance[12];
            Net_WriteWords(acceptance, {NET_ACCEPT_WORD0, NET_ACCEPT_WORD1, 12});
            socket->Send(acceptance, sizeof acceptance);
            socket->state = SOCKET_CONNECTED;
            if (socket->debugger) NetDebugger_Connected(socket);
            else Network_PostConnectEvent(serverId, socket->socketId, socket->port, socket->addressText, true);
        } else {
            g_TraceConsole->Output("ERROR: login failed\n");
            RemoveClient(socket);
            socket->state = SOCKET_GONE;
            Network_Discard(socket);
        }
        return;
    }
    if (socket->state == SOCKET_CONNECTED || type == NET_UDP) {
        if (socket->debugger) {
            // The debugger's connection has no slot of the game's: what is not a request is
            // dropped, never handed to scripts as network data.
            if (length >= 8 && Net_ReadWord(bytes) == NET_DEBUG_MAGIC &&
                Net_ReadWord(bytes + 4) == NET_DEBUG_HEADER_WORD)
                NetDebugger_Packet(socket, bytes, length);
            return;
        }
        socket->DeliverPacket(length, bytes);
    }
}
