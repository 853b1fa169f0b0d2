// Support for the networking tests: a Python peer process on 127.0.0.1 that the test polls the
// engine beside, the Networking events the engine performs, and an injected network clock.
#pragma once
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <deque>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <utility>
#include <unistd.h>
#include <vector>
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "core/timing.h"
#include "files/buffer.h"
#include "net/network.h"
#include "net/rely.h"
#include "net/server.h"
#include "net/socket.h"
#include "support/builtin_call.h"
#include "support/python_oracle.h"
#include "support/console_recorder.h"
#include "support/python_oracle.h"
#include "world/instance_variables.h"

// One Networking event: its map's values (texts, or numbers printed) and the data buffer's bytes.
struct NetEvent {
    std::map<std::string, std::string> values;
    std::string bytes;
    double Real(const char* key) const { return values.count(key) ? std::stod(values.at(key)) : -999; }
    std::string Text(const char* key) const { return values.count(key) ? values.at(key) : "<none>"; }
};

// A deque: tests hold pointers to events (First) while polling records more.
inline std::deque<NetEvent> g_netEvents;
// Runs inside each event after it is recorded (tests that act from inside an event).
inline void (*g_netEventAction)(const NetEvent&) = nullptr;

inline std::string Net_MapValue(int32_t map, const char* key)
{
    RValue args[2] = {Value_Real(map), Value_Undefined()};
    Value_SetString(args[1], key);
    RValue out = Value_Undefined();
    Function_Call(Function_FindBuiltin("ds_map_find_value"), out, nullptr, nullptr, 2, args);
    Value_Release(args[1]);
    std::string text = Value_Kind(out) == VALUE_STRING ? Value_GetCString(out)
                       : Value_Kind(out) == VALUE_REAL ? std::to_string(int64_t(out.real))
                                                       : "<none>";
    Value_Release(out);
    return text;
}

// A built-in called from inside an event (the test's error trap stays in place); its real result.
inline double Net_Call(const char* name, std::vector<RValue> args)
{
    RValue result = Value_Undefined();
    Function_Call(Function_FindBuiltin(name), result, nullptr, nullptr, int(args.size()), args.data());
    double d = Value_Kind(result) == VALUE_REAL ? result.real : -999;
    Value_Release(result);
    for (RValue& v : args) Value_Release(v);
    return d;
}

inline void Net_RecordEvent(int32_t map)
{
    NetEvent e;
    for (const char* key : {"type", "id", "socket", "port", "ip", "buffer", "size", "succeeded"})
        e.values[key] = Net_MapValue(map, key);
    if (e.Real("type") == double(NET_EVENT_DATA)) {
        IBuffer* buffer = Buffer_Get(int64_t(e.Real("buffer")));
        if (buffer) e.bytes.assign(reinterpret_cast<const char*>(buffer->GetData()), size_t(buffer->Size()));
        else e.bytes = "<no buffer>";
    }
    g_netEvents.push_back(e);
    if (g_netEventAction) g_netEventAction(g_netEvents.back());
}

inline uint64_t g_fakeNow = 1000000;
inline uint64_t Net_FakeClock() { return g_fakeNow; }

// 127.0.0.1 at `port` (0: the system's choice).
inline sockaddr_in Net_LoopbackAddress(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket bound on 127.0.0.1 at a port of the system's choice, and that port.
inline int Net_LoopbackSocket(int type, int* port)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a = Net_LoopbackAddress(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    return fd;
}

// A port nobody listens on (bound, read, released).
inline int Net_FreePort(int type = SOCK_STREAM)
{
    int port = 0;
    close(Net_LoopbackSocket(type, &port));
    return port;
}

// A listener on `port` whose queue is full: one caller is queued and never taken, so a
// further connect waits. Both descriptors go to the caller (listener first).
inline std::pair<int, int> Net_FullListener(int port)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Net_LoopbackAddress(port);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 0);
    int queued = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return {listener, queued};
}

// A Python script run beside the engine: it gets the arguments after the script, prints
// result lines; the test polls the engine while it waits for them.
struct PythonPeer {
    pid_t pid = -1;
    int out = -1;
    std::string pending;
    std::string path;

    void Start(const std::string& script, const std::vector<std::string>& args)
    {
        char name[] = "/tmp/netpeer_XXXXXX.py";
        int fd = mkstemps(name, 3);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, script.data(), script.size()), ssize_t(script.size()));
        close(fd);
        path = name;
        pid = Python_Start(path, args, &out);
        ASSERT_GT(pid, 0);
    }

    // The next line of the peer's output, polling the network meanwhile; empty at the end.
    std::string Line(int rounds = 5000)
    {
        for (int k = 0; k < rounds; ++k) {
            size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return line;
            }
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 1) > 0) {
                char chunk[4096];
                ssize_t n = read(out, chunk, sizeof chunk);
                if (n <= 0) return "";
                pending.append(chunk, size_t(n));
                continue;
            }
            Network_Poll();
        }
        return "";
    }

    // Polls the network until the peer has ended; its exit status.
    int Finish(int rounds = 5000)
    {
        int status = -1;
        for (int k = 0; k < rounds && pid > 0; ++k) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            Network_Poll();
            usleep(1000);
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
        }
        if (out >= 0) close(out);
        out = -1;
        unlink(path.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~PythonPeer() { Finish(1); }
};

// Polls until the predicate holds, at most rounds times (1 ms apart).
template <class Pred> bool Net_PollUntil(Pred pred, int rounds = 3000)
{
    for (int k = 0; k < rounds; ++k) {
        if (pred()) return true;
        Network_Poll();
        usleep(1000);
    }
    return pred();
}

struct NetFixture : ::testing::Test {
    BuiltinCaller b;
    ConsoleRecording trace{&g_TraceConsole};
    void SetUp() override
    {
        Network_Reset();
        g_netEvents.clear();
        g_netEventAction = nullptr;
        g_NetworkEventObserver = Net_RecordEvent;
        g_NetClock = Timing_GetMicros;
        g_NetPacketCap = int64_t(16) << 20;
    }
    void TearDown() override
    {
        Network_Reset();
        g_NetworkEventObserver = nullptr;
        g_netEventAction = nullptr;
        g_NetClock = Timing_GetMicros;
        g_NetBroadcastAddress = 0xFFFFFFFFu;
    }
    static RValue S(const std::string& text)
    {
        RValue v = Value_Undefined();
        Value_SetString(v, text.c_str());
        return v;
    }
    static RValue R(double d) { return Value_Real(d); }
    int Count(double type) const
    {
        int n = 0;
        for (const NetEvent& e : g_netEvents) n += e.Real("type") == type;
        return n;
    }
    const NetEvent* First(double type) const
    {
        for (const NetEvent& e : g_netEvents)
            if (e.Real("type") == type) return &e;
        return nullptr;
    }
};

// Python text of the handshake constants, for peers that speak it.
inline std::string Net_PythonHandshake()
{
    char text[512];
    snprintf(text, sizeof text,
             "TOKEN = bytes.fromhex('%s')\nLOGIN = struct.pack('<IIII', %u, %u, 16, 0)\n"
             "ACCEPT = struct.pack('<III', %u, %u, 12)\nGOODBYE = bytes.fromhex('%s')\n",
             Hex_Encode(std::string(NET_TOKEN, sizeof NET_TOKEN)).c_str(), NET_LOGIN_WORD0, NET_LOGIN_WORD1,
             NET_ACCEPT_WORD0, NET_ACCEPT_WORD1, Hex_Encode(std::string(NET_GOODBYE, 6)).c_str());
    return text;
}
