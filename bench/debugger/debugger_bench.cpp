// Frame time with a debugger client that asks for one status+state batch per frame, beside the
// same frame with no debugger. A frame runs a block of bytecode on an instance and then the
// debugger's frame service.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include "asm.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/code.h"
#include "net/debugger.h"
#include "net/server.h"
#include "net/socket.h"
#include "script/vm.h"
#include "support/ratio_reporter.h"
#include "world/instance.h"

namespace {

struct Frame {
    AsmResult words;
    VMBuffer* holder = nullptr;
    CCode code{-1, false};
    CInstance self{100001, 0, 4};
    Frame()
    {
        if (Function_Count() == 0) Builtins_RegisterAll();
        std::string text;
        for (int i = 0; i < 200; ++i) text += "push.d 1.5\nconv.d.v\npush.d 2\nconv.d.v\nadd.v.v\npopz.v\n";
        words = Asm_Assemble(text);
        holder = new VMBuffer(words.words.data(), words.sizeBytes(), false);
        code.words = holder;
    }
    ~Frame() { code.words = nullptr; delete holder; }
    void Run()
    {
        RValue result = Value_Real(0);
        Code_Execute(&self, &self, &code, &result, 0);
        Value_Release(result);
        Debug_ServiceFrame();
    }
};

bool ReadAll(int fd, void* out, size_t n)
{
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        ssize_t got = recv(fd, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

// The client: logs in, then asks for a batch of status and state as soon as each reply is in.
void ClientLoop(int port, const uint8_t* token, std::atomic<bool>* stop, std::atomic<int64_t>* replies)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    uint8_t greeting[sizeof NET_TOKEN];
    uint8_t login[32];
    Net_WriteWords(login, {NET_LOGIN_WORD0, NET_LOGIN_WORD1, 16, 0});
    memcpy(login + 16, token, 16);
    uint8_t accept[12];
    if (!ReadAll(fd, greeting, sizeof greeting) || send(fd, login, sizeof login, 0) != ssize_t(sizeof login) ||
        !ReadAll(fd, accept, sizeof accept)) {
        close(fd);
        return;
    }
    uint32_t request[10] = {NET_DEBUG_MAGIC, NET_DEBUG_HEADER_WORD, 40, 19, 2, 1, 0, 0, 11, 0x7F};
    std::vector<uint8_t> reply;
    while (!stop->load()) {
        if (send(fd, request, 40, 0) != 40) break;
        uint32_t head[3];
        if (!ReadAll(fd, head, sizeof head) || head[1] < 12) break;
        reply.resize(head[1] - 12);
        if (!ReadAll(fd, reply.data(), reply.size())) break;
        ++*replies;
    }
    close(fd);
}

void BM_FrameWithDebugger(benchmark::State& state)
{
    Frame frame;
    Debug_Open(0);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> replies{0};
    std::thread client(ClientLoop, Debug_ServerPort(), Debug_Token(), &stop, &replies);
    // Served until the client is in.
    while (!Debug_IsConnected()) Debug_ServiceFrame();
    for (auto _ : state) frame.Run();
    stop = true;
    // Closing the service ends the client's wait for its last reply.
    Debug_Close();
    client.join();
    state.counters["batches per frame"] = double(replies.load()) / double(state.iterations());
}
BENCHMARK(BM_FrameWithDebugger);

void BM_FrameWithoutDebugger(benchmark::State& state)
{
    Frame frame;
    for (auto _ : state) frame.Run();
}
BENCHMARK(BM_FrameWithoutDebugger);

}  // namespace

int main(int argc, char** argv)
{
    // The token file goes to a folder of this run.
    char folder[] = "/tmp/debugger_benchXXXXXX";
    if (mkdtemp(folder)) setenv("XDG_DATA_HOME", folder, 1);
    return Bench_RunWithRatios(argc, argv, {{"BM_FrameWithDebugger", "BM_FrameWithoutDebugger"}});
}
