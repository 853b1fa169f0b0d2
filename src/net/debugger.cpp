// The remote debugger service: the server, the login token, the per-frame service, the paused
// loop, the keep-alive thread and the top-level commands.
#include "net/debugger.h"
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include "core/console.h"
#include "core/memory.h"
#include "core/threads.h"
#include "core/timing.h"
#include "files/buffer.h"
#include "graphics/view_map.h"
#include "net/debugger_link.h"
#include "net/network.h"
#include "net/profiler.h"
#include "net/server.h"
#include "net/socket.h"
#include "platform/main_window.h"
#include "platform/messages.h"
#include "files/file_access.h"
#include "platform/paths.h"
#include "script/debug_info.h"
#include "script/vm.h"
#include "script/vm_gc.h"
#include "script/vm_snapshot.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/frame_tick.h"
#include "world/input_state.h"
#include "world/instance.h"
#include "world/instance_collision.h"
#include "world/room.h"
#include "world/room_switch.h"
#include "world/room_table.h"
#include "world/runner_state.h"

namespace {

constexpr int64_t kReplyBufferSize = 131072;
constexpr int32_t kCaptureLimit = 32766;
constexpr int64_t kCaptureBlock = 32768;
constexpr int kTokenBytes = 16;
// A reply (a surface's pixels, the game's structure) may be far larger than the socket takes at
// once; a client that takes none of it for this long is given up on.
constexpr int kReplyStallMs = 5000;

struct DebuggerState {
    zlServer* server = nullptr;
    zlSocket* client = nullptr;
    IBuffer* reply = nullptr;
    bool connected = false;
    bool waitForDebugger = false;
    uint8_t token[kTokenBytes] = {};
    std::string tokenFile;
    std::string tokenText;   // what this run wrote there, told from what another copy wrote since
    // Console capture: filled by any thread that prints.
    std::mutex captureLock;
    std::string captured;
    bool captureMade = false;
    std::string pendingError;
    double fpsTotal = 0;
    int32_t fpsFrames = 0;
    int32_t picked = -1;
    bool mouseDown = false;
    CThread* keepAlive = nullptr;
    // Requests being answered, and dialogs opened while one was (a watch's show_message): the
    // connection is already in hand, so those dialogs start no keep-alive thread.
    std::atomic<int32_t> serving{0};
    int32_t keepAlivesSkipped = 0;
};
DebuggerState s_debugger;

void CaptureHook(const char* text) { Debug_CaptureOutput(text); }

// The token file: the save area, else the user's data folder.
std::string TokenFolder()
{
    std::string folder = Platform_GetSavePrePend();
    if (!folder.empty()) return folder;
    // No game name yet: the engine's own folder beside the games' save areas.
    const std::string home = Platform_UserDataHome();
    return home.empty() ? std::string() : (home == "/" ? "" : home) + "/morvane/";
}

bool WriteTokenFile(int port)
{
    const std::string folder = TokenFolder();
    if (folder.empty()) return false;
    // Each missing folder of the path is made private to the user.
    if (!File_MakeFolders(folder.substr(0, folder.size() - 1), 0700)) return false;
    const std::string path = folder + "debugger.token";
    // A fresh file each run, never through a link someone left there.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    char text[128];
    int n = snprintf(text, sizeof text, "port %d\ntoken ", port);
    for (uint8_t b : s_debugger.token) n += snprintf(text + n, sizeof text - size_t(n), "%02x", b);
    n += snprintf(text + n, sizeof text - size_t(n), "\n");
    bool ok = fchmod(fd, 0600) == 0 && write(fd, text, size_t(n)) == n;
    close(fd);
    if (!ok) {
        unlink(path.c_str());
        return false;
    }
    s_debugger.tokenFile = path;
    s_debugger.tokenText.assign(text, size_t(n));
    return true;
}

bool TokenFileIsOurs()
{
    int fd = open(s_debugger.tokenFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char text[129];
    ssize_t n = read(fd, text, sizeof text);
    close(fd);
    return n >= 0 && std::string(text, size_t(n)) == s_debugger.tokenText;
}

bool MakeToken()
{
    size_t done = 0;
    while (done < sizeof s_debugger.token) {
        ssize_t n = getrandom(s_debugger.token + done, sizeof s_debugger.token - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// --- hooks of the server ---
IBuffer* ReplyBufferHook(zlSocket*)
{
    if (!s_debugger.reply) s_debugger.reply = new IBuffer(kReplyBufferSize, BUFFER_GROW, 1);
    return s_debugger.reply;
}

bool LoginHook(zlSocket*, const uint8_t* bytes, int64_t length)
{
    if (length != 16 + kTokenBytes) return false;
    uint8_t difference = 0;
    for (int i = 0; i < kTokenBytes; ++i) difference |= uint8_t(bytes[16 + i] ^ s_debugger.token[i]);
    return difference == 0;
}

void ConnectedHook(zlSocket* client)
{
    s_debugger.client = client;
    g_DebugHandles.Clear();
    Debug_SetConnected(true);
}

void PacketHook(zlSocket* client, const uint8_t* bytes, int64_t length)
{
    if (client != s_debugger.client) return;
    ProcessDebugPacket(client, ReplyBufferHook(client), bytes, length);
}

void DisconnectedHook(zlSocket* client)
{
    if (client != s_debugger.client) return;
    s_debugger.client = nullptr;
    Debug_ClearBreakpoints();
    Debug_SetPausedState(false);
    Debug_SetConnected(false);
    g_DebugHandles.Clear();
}

void ClearStep()
{
    g_VMStep.source = nullptr;
    g_VMStep.code = nullptr;
    g_VMStep.line = -1;
    g_VMStep.callDepth = 0;
}

void Step(uint32_t mode)
{
    VMContext* context = g_VMCurrentContext;
    if (context && context->code) {
        g_VMStep.line = VM_StepLine(context, context->pc);
        g_VMStep.source = VM_SourceText(context);
        g_VMStep.code = context->code;
        g_VMStep.callDepth = context->callDepth;
    } else {
        ClearStep();
    }
    DebugPaused = 0;
    g_VMStep.mode = mode <= 2 ? int32_t(mode) : 0;
}

void PollServer()
{
    if (s_debugger.server) s_debugger.server->Poll();
}

int KeepAliveRoutine(CThread* thread)
{
    for (;;) {
        PollServer();
        if (thread->StopRequested()) return 0;
        usleep(16000);
    }
}

bool DebuggerExpected() { return s_debugger.server && s_debugger.waitForDebugger; }

void ShowErrorHook(const char* text)
{
    Debug_SetErrorMessage(text);
    Debug_PauseLoop();
}

}  // namespace

// --- opening and closing ---

bool Debug_Open(int port)
{
    if (s_debugger.server) return true;
    if (!MakeToken()) {
        g_TraceConsole->Output("Debugger: no random token could be made\n");
        return false;
    }
    auto* server = new zlServer(false);
    if (server->Start(NET_TCP, port, 1, true) != 0) {
        delete server;
        return false;
    }
    // The port the system chose when asked for any.
    sockaddr_in address{};
    socklen_t size = sizeof address;
    int bound = port;
    if (getsockname(server->listening->handle, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        bound = ntohs(address.sin_port);
    server->listening->port = bound;
    s_debugger.server = server;
    g_NetDebuggerHooks = {ReplyBufferHook, LoginHook, ConnectedHook, PacketHook, DisconnectedHook};
    g_FrameServices.debuggerService = Debug_ServiceFrame;
    g_FrameServices.debuggerExpected = DebuggerExpected;
    g_RoomSwitchServices.debuggerExpected = DebuggerExpected;
    g_ErrorReportServices.debuggerConnected = Debug_IsConnected;
    g_ErrorReportServices.debuggerShowError = ShowErrorHook;
    if (WriteTokenFile(bound)) g_TraceConsole->Output("Debugger listening on 127.0.0.1:%d; login token in %s\n", bound, s_debugger.tokenFile.c_str());
    else g_TraceConsole->Output("Debugger listening on 127.0.0.1:%d; the token file could not be written\n", bound);
    return true;
}

void Debug_Close()
{
    s_debugger.keepAlivesSkipped = 0;
    Debug_StopKeepAlive();
    if (zlSocket* client = s_debugger.client) {
        // The client goes with the server: its connection is closed, not left open.
        DisconnectedHook(client);
        if (s_debugger.server) s_debugger.server->RemoveClient(client);
        client->Close();
        Network_Discard(client);
    }
    delete s_debugger.server;
    s_debugger.server = nullptr;
    delete s_debugger.reply;
    s_debugger.reply = nullptr;
    g_NetDebuggerHooks = {};
    g_FrameServices.debuggerService = nullptr;
    g_FrameServices.debuggerExpected = nullptr;
    g_RoomSwitchServices.debuggerExpected = nullptr;
    g_ErrorReportServices.debuggerConnected = nullptr;
    g_ErrorReportServices.debuggerShowError = nullptr;
    // Only this run's own file goes: a copy of the game started since may have put its token there.
    if (!s_debugger.tokenFile.empty() && TokenFileIsOurs()) unlink(s_debugger.tokenFile.c_str());
    s_debugger.tokenFile.clear();
    s_debugger.tokenText.clear();
    memset(s_debugger.token, 0, sizeof s_debugger.token);
    s_debugger.connected = false;
    g_VMDebuggerAttached = false;
}

void Debug_InitRemoteInterface()
{
    if (!g_CommandLine.debug) return;
    if (!Debug_Open(g_CommandLine.debugPort)) g_TraceConsole->Output("Debugger: cannot listen on port %d\n", g_CommandLine.debugPort);
}

bool Debug_IsOpen() { return s_debugger.server != nullptr; }
int Debug_ServerPort() { return s_debugger.server && s_debugger.server->listening ? s_debugger.server->listening->port : -1; }
const std::string& Debug_TokenFile() { return s_debugger.tokenFile; }
const uint8_t* Debug_Token() { return s_debugger.token; }

// --- state ---

bool Debug_IsConnected() { return s_debugger.connected; }
bool Debug_IsPaused() { return DebugPaused != 0; }
int32_t Debug_PickedInstance() { return s_debugger.picked; }

void Debug_SetConnected(bool connected)
{
    s_debugger.connected = connected;
    g_VMDebuggerAttached = connected;
    if (connected) {
        g_TraceConsole->Output("Debugger connected\n");
        Console_SetCapture(CaptureHook);
    } else {
        Console_SetCapture(nullptr);
        g_TraceConsole->Output("Debugger disconnected\n");
        g_FrameTiming.sleepEnabled = true;
        g_Profiler.SetEnabled(false);
    }
}

void Debug_SetPausedState(bool paused)
{
    g_Profiler.SetPaused(paused);
    DebugPaused = paused ? 1 : 0;
    ClearStep();
    if (!paused) Window_BringToFront();
}

void Debug_ClearBreakpoints()
{
    // Planted words go back first: a client may leave while they are in the code (the
    // keep-alive thread serves it while the game is held in a dialog).
    VM_DisarmBreakpoints();
    VM_ClearBreakpoints();
}

void Debug_CaptureOutput(const char* text)
{
    if (!text) return;
    std::lock_guard<std::mutex> hold(s_debugger.captureLock);
    s_debugger.captureMade = true;
    const size_t length = strlen(text);
    if (s_debugger.captured.size() + length > size_t(kCaptureLimit)) return;
    s_debugger.captured.append(text, length);
}

void Debug_WriteCapturedOutput(DebugWriter& w)
{
    std::string text;
    {
        std::lock_guard<std::mutex> hold(s_debugger.captureLock);
        text.swap(s_debugger.captured);
    }
    w.String(text.c_str());
}

void Debug_SetErrorMessage(const char* text) { s_debugger.pendingError = text ? text : ""; }

void Debug_WriteErrorMessage(DebugWriter& w)
{
    w.String(s_debugger.pendingError.c_str());
    s_debugger.pendingError.clear();
}

void Debug_PickInstance()
{
    const bool down = IO_CheckMouseButton(1, 0);
    if (down == s_debugger.mouseDown) return;
    s_debugger.mouseDown = down;
    if (!down) return;
    s_debugger.picked = -1;
    int32_t x = 0, y = 0;
    ViewMap_WindowToRoom(IO_MouseWindowX(0), IO_MouseWindowY(0), &x, &y);
    if (!CurrentRoom) return;
    for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->next) {
        if (i->destroyed || i->deactivated) continue;
        if (Instance_CollisionPoint(i, float(x), float(y), true)) {
            s_debugger.picked = i->id;
            return;
        }
    }
}

// --- the service ---

void Debug_ServiceFrame()
{
    if (!s_debugger.server) return;
    g_DebugLastServiceMicros = int64_t(Timing_GetMicros());
    VM_DisarmBreakpoints();
    PollServer();
    VM_ArmBreakpoints();
    if (s_debugger.waitForDebugger && !DebugPaused) {
        s_debugger.waitForDebugger = false;
        Room_Enter(Room_First(), true);
        DebugPaused = 0;
    }
    if (DebugPaused) {
        Debug_PickInstance();
        if (DebugPaused) return;
    }
    s_debugger.fpsTotal += g_FrameTiming.fpsReal;
    ++s_debugger.fpsFrames;
}

void Debug_PauseLoop()
{
    DebugPaused = 1;
    while (DebugPaused && s_debugger.server) {
        Debug_PickInstance();
        g_DebugLastServiceMicros = int64_t(Timing_GetMicros());
        PumpMessages();
        PollServer();
        if (g_VMStep.mode >= 0) return;
        // The loop waits for the debugger, not for the processor.
        if (DebugPaused) usleep(1000);
    }
}

void Debug_StartKeepAlive()
{
    if (s_debugger.serving > 0) {
        ++s_debugger.keepAlivesSkipped;
        return;
    }
    g_Profiler.SetPaused(true);
    if (s_debugger.keepAlive || !s_debugger.server) return;
    auto* thread = new CThread();
    if (!thread->Start(KeepAliveRoutine, nullptr)) {
        delete thread;
        return;
    }
    s_debugger.keepAlive = thread;
}

void Debug_StopKeepAlive()
{
    if (s_debugger.keepAlivesSkipped > 0) {
        --s_debugger.keepAlivesSkipped;
        return;
    }
    // The thread is joined first: until it ends, a request it serves (or a client leaving) may
    // still pause or resume the profiler.
    if (CThread* thread = s_debugger.keepAlive) {
        thread->RequestStop();
        thread->Join();
        delete thread;
        s_debugger.keepAlive = nullptr;
    }
    g_Profiler.SetPaused(false);
}

// --- requests ---

void Debug_SendReply(zlSocket* socket, IBuffer* reply)
{
    if (!socket) return;
    // A reply cut short would leave the client reading the next one from its middle: the
    // connection is shut instead, and the server's next poll takes the client's leaving.
    if (socket->SendAll(reply->GetData(), reply->Tell(), kReplyStallMs) < reply->Tell() && socket->handle >= 0)
        shutdown(socket->handle, SHUT_RDWR);
}

void ProcessDebugPacket(zlSocket* socket, IBuffer* reply, const uint8_t* bytes, int64_t length)
{
    if (!reply || !bytes || length < 16) return;
    struct Serving {
        Serving() { ++s_debugger.serving; }
        ~Serving() { --s_debugger.serving; }
    } serving;
    DebugReader request(bytes, length);
    request.Skip(12);
    const uint32_t command = request.U32();
    reply->Seek(0, 0);
    DebugWriter w(reply);
    switch (command) {
    case 1: case 7: case 8: case 10: case 11: case 12: case 13: case 16: case 17: case 18: case 19: {
        w.U32(NET_DEBUG_MAGIC);
        const int64_t lengthAt = w.Mark();
        w.U32(command);
        if (command == 19) {
            // A count beyond what the request can hold stops at its end.
            const int32_t count = request.S32();
            const int64_t countAt = w.Mark();
            int32_t done = 0;
            // A sub-command cut short by a full reply leaves the request mid-list: the batch
            // ends with it.
            for (; done < count && request.Ok() && request.Remaining() >= 4 && !w.Full(); ++done) {
                const uint32_t sub = uint32_t(request.S32());
                w.U32(sub);
                Debug_ReadCommand(sub, w, request, length);
            }
            w.Patch(countAt, uint32_t(done));
        } else {
            Debug_ReadCommand(command, w, request, length);
        }
        w.Patch(lengthAt, uint32_t(w.Tell()));
        Debug_SendReply(socket, reply);
        break;
    }
    case 2: Debug_SendGameStructure(socket, reply); break;
    case 3:
        g_Profiler.SetPaused(true);
        DebugPaused = 1;
        ClearStep();
        g_VMStep.mode = -1;
        break;
    case 4:
        g_VMStep.mode = -1;
        Debug_SetPausedState(false);
        break;
    case 6: Step(request.U32()); break;
    case 9: {
        const uint32_t count = request.Count(12);
        // The request may come while breakpoints are planted (an error shown, a dialog held
        // open): the walk to an instruction start needs the real words, and a breakpoint taken
        // out must give its word back.
        const bool armed = (g_VMInterrupt & VM_INT_BREAKPOINTS) != 0;
        if (armed) VM_DisarmBreakpoints();
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t address = request.U64();
            const uint32_t set = request.U32();
            if (!request.Ok()) break;
            // An unknown code or a position that is no instruction start is ignored.
            uint32_t* word = DebugCode_Word(address);
            if (!word) continue;
            if (set) VM_SetBreakpoint(word);
            else VM_ClearBreakpoint(word);
        }
        if (armed) VM_ArmBreakpoints();
        break;
    }
    case 14: RunState = RUNSTATE_RESTART; break;
    case 15:
        w.U32(NET_DEBUG_MAGIC);
        w.U32(16);
        w.U32(15);
        w.U32(s_debugger.picked < 0 ? 0xFFFFFFFFu : uint32_t(s_debugger.picked));
        Debug_SendReply(socket, reply);
        break;
    default: g_TraceConsole->Output("ProcessDebugPacket called with unknown command %d\n", int(command)); break;
    }
}

int64_t Debug_MemoryInUse()
{
    int64_t used = Mem_TotalBytes();
    if (s_debugger.server) used -= int64_t(s_debugger.server->receiveBuffer.capacity());
    if (s_debugger.reply) used -= s_debugger.reply->Size();
    used -= kCaptureBlock;
    return used < 0 ? 0 : used;
}

// Status (command 1) needs this module's counters.
void Debug_WriteStatus(DebugWriter& w, DebugReader& request)
{
    const uint32_t value = request.U32();
    const int32_t flags = request.S32();
    if (!request.Ok()) return;
    g_Profiler.SetEnabled((flags & 1) != 0);
    g_FrameTiming.sleepEnabled = (flags & 2) == 0;
    w.U32(DebugPaused ? 1 : 0);
    w.U32(value);
    w.S32(s_debugger.fpsFrames > 0 ? int32_t(s_debugger.fpsTotal / s_debugger.fpsFrames) : 0);
    s_debugger.fpsTotal = 0;
    s_debugger.fpsFrames = 0;
    w.U32(uint32_t(Debug_MemoryInUse()));
    w.U64(0);
    Debug_WriteCapturedOutput(w);
    g_Profiler.WriteFrameData(w.Buffer());
}

