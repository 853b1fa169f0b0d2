// Servers: a listening TCP or UDP socket that accepts clients up to a limit, gives each TCP
// client a slot of the socket table, runs the server side of the connection handshake and
// turns its clients' packets into Networking events. The client side of the handshake is
// zlSocket::ConnectHandshake / PollHandshake (handshake.cpp).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

class IBuffer;
class zlSocket;

constexpr int NET_MAX_CLIENTS = 1014;

// The handshake messages (our own values; both ends of a connection share them).
constexpr char NET_TOKEN[18] = "Morvane net 1.0 \x01";   // 17 characters and the zero
constexpr uint32_t NET_LOGIN_WORD0 = 0x4D52564Eu;        // "NVRM"
constexpr uint32_t NET_LOGIN_WORD1 = 0x4C4F4731u;
constexpr int64_t NET_LOGIN_SIZE = 16;                   // the login reply's bytes
constexpr uint32_t NET_ACCEPT_WORD0 = 0x4D52564Eu;
constexpr uint32_t NET_ACCEPT_WORD1 = 0x41434B31u;
constexpr char NET_GOODBYE[7] = "BYEBYE";                 // sent without the zero

// The sockets a server polls, the listening socket first. A socket takes the first free of
// 1,024 places; there is no handle set to overflow (poll() takes any descriptor number).
struct zlSocketList {
    static constexpr int kCapacity = 1024;
    zlSocket* sockets[kCapacity] = {};
    int Add(zlSocket* socket);
    bool Remove(zlSocket* socket);
    bool Contains(const zlSocket* socket) const;
};

class zlServer {
public:
    explicit zlServer(bool rawServer);
    ~zlServer() { Release(); }
    zlServer(const zlServer&) = delete;
    zlServer& operator=(const zlServer&) = delete;

    int Start(int type, int port, int limit, bool forDebugger);
    void SetId(int id);
    void Poll();
    void PollTcp();
    void PollUdp();
    void HandlePacket(zlSocket* socket, const uint8_t* bytes, int64_t length);
    bool RemoveClient(zlSocket* socket);
    void Release();

    zlSocket* listening = nullptr;
    zlSocketList* clients = nullptr;
    std::vector<uint8_t> receiveBuffer;
    int serverId = -1;
    bool raw = false;
    int type = 0;
    int clientLimit = NET_MAX_CLIENTS;
    int clientCount = 0;
    bool doomed = false;

private:
    void Refuse(zlSocket* client);
    // Reads a client's login reply, which may arrive in pieces, and judges it once whole;
    // whether anything was read.
    bool ReceiveLogin(zlSocket* client);
    void AcceptOne();
    void Disconnect(zlSocket* client);
};

// Whether bytes are the acceptance / login reply (the first three words).
bool Net_IsLoginReply(const uint8_t* bytes, int64_t length);
bool Net_IsAcceptance(const uint8_t* bytes, int64_t length);
void Net_WriteWords(uint8_t* out, std::initializer_list<uint32_t> words);
uint32_t Net_ReadWord(const uint8_t* bytes);
