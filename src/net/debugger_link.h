// What the networking layer needs of the remote-debugger service: the reply buffer of a
// debugger client, and the calls for its login, its packets and its departure. The service
// fills these hooks when it starts; until then a debugger server has nobody to talk to and its
// packets are dropped.
#pragma once
#include <cstdint>

class IBuffer;
class zlSocket;

struct NetDebuggerHooks {
    IBuffer* (*replyBuffer)(zlSocket* client) = nullptr;
    // Whether a debugger client's login reply (all of its bytes) carries the run's token.
    bool (*login)(zlSocket* client, const uint8_t* bytes, int64_t length) = nullptr;
    void (*connected)(zlSocket* client) = nullptr;
    void (*packet)(zlSocket* client, const uint8_t* bytes, int64_t length) = nullptr;
    void (*disconnected)(zlSocket* client) = nullptr;
};

extern NetDebuggerHooks g_NetDebuggerHooks;

inline IBuffer* NetDebugger_ReplyBuffer(zlSocket* c) { return g_NetDebuggerHooks.replyBuffer ? g_NetDebuggerHooks.replyBuffer(c) : nullptr; }
inline bool NetDebugger_Login(zlSocket* c, const uint8_t* b, int64_t n) { return g_NetDebuggerHooks.login && g_NetDebuggerHooks.login(c, b, n); }
inline void NetDebugger_Connected(zlSocket* c) { if (g_NetDebuggerHooks.connected) g_NetDebuggerHooks.connected(c); }
inline void NetDebugger_Packet(zlSocket* c, const uint8_t* b, int64_t n) { if (g_NetDebuggerHooks.packet) g_NetDebuggerHooks.packet(c, b, n); }
inline void NetDebugger_Disconnected(zlSocket* c) { if (g_NetDebuggerHooks.disconnected) g_NetDebuggerHooks.disconnected(c); }
