// The remote debugger against a Python client on 127.0.0.1: the login with the run's token,
// the command table, data-structure and buffer replies, breakpoints, stepping, state snapshots,
// watches and the keep-alive thread. The engine side runs in this process; the test polls the
// debugger service while the client works.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/code.h"
#include "core/console.h"
#include "core/scripts.h"
#include "core/ds_list.h"
#include "core/ds_queue.h"
#include "core/ds_stack.h"
#include "core/ds_tables.h"
#include "files/buffer.h"
#include "../gamedata/gamedata_fixture.h"
#include "../graphics/graphics_fixture.h"
#include "graphics/surface.h"
#include "graphics/texture_slots.h"
#include "mkgame.h"
#include "asm.h"
#include "net/debugger.h"
#include "script/debug_wire.h"
#include "net/network.h"
#include "net/profiler.h"
#include "net/server.h"
#include "net/socket.h"
#include "script/errors.h"
#include "script/vm.h"
#include "script/vm_gc.h"
#include "support/builtin_call.h"
#include "support/console_recorder.h"
#include "support/python_oracle.h"
#include "world/command_line.h"
#include "world/frame_tick.h"
#include "world/instance.h"
#include "world/runner_state.h"
#include "support/js_prototypes.h"

namespace {

namespace fs = std::filesystem;

std::string TokenHex()
{
    std::string hex;
    char two[3];
    for (int i = 0; i < 16; ++i) {
        snprintf(two, sizeof two, "%02x", Debug_Token()[i]);
        hex += two;
    }
    return hex;
}

// Runs the client script (prelude: the client module, port, token, out()) while serving
// the debugger; each output line goes to onLine as it arrives. The lines, in order.
std::vector<std::string> RunDebugClient(const std::string& body, const std::function<void(const std::string&)>& onLine = {})
{
    const std::string prelude = std::string("import sys, socket, struct, time\nsys.path.insert(0, '") + DEBUG_CLIENT_DIR +
                                "')\nfrom debugger_client import *\nport = int(sys.argv[1])\n"
                                "token = bytes.fromhex(sys.argv[2])\n"
                                "def out(*a): print(*a, flush=True)\n";
    char name[] = "/tmp/debugger_peerXXXXXX.py";
    int fd = mkstemps(name, 3);
    EXPECT_GE(fd, 0);
    const std::string script = prelude + body + "\n";
    EXPECT_EQ(write(fd, script.data(), script.size()), ssize_t(script.size()));
    close(fd);
    int out = -1;
    pid_t pid = Python_Start(name, {std::to_string(Debug_ServerPort()), TokenHex()}, &out);
    std::vector<std::string> lines;
    std::string pending;
    bool open = true;
    for (int round = 0; round < 30000 && open; ++round) {
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, 1) > 0) {
            char chunk[4096];
            ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0) {
                open = false;
            } else {
                pending.append(chunk, size_t(n));
                for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                    lines.push_back(pending.substr(0, nl));
                    pending.erase(0, nl + 1);
                    if (onLine) onLine(lines.back());
                }
            }
        }
        Debug_ServiceFrame();
    }
    close(out);
    int status = 0;
    if (open) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    unlink(name);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client failed; lines so far: " << lines.size();
    return lines;
}

struct DebuggerTest : ::testing::Test {
    BuiltinCaller b;
    ConsoleRecording trace{&g_TraceConsole};
    fs::path dataHome;
    std::string savedDataHome;

    void SetUp() override
    {
        if (Function_Count() == 0) Builtins_RegisterAll();
        Network_Reset();
        char pattern[] = "/tmp/debugger_homeXXXXXX";
        dataHome = mkdtemp(pattern);
        if (const char* old = getenv("XDG_DATA_HOME")) savedDataHome = old;
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        DebugPaused = 0;
        ASSERT_TRUE(Debug_Open(0)) << trace.Text();
    }
    void TearDown() override
    {
        Debug_Close();
        DebugPaused = 0;
        g_VMStep.mode = -1;
        Ds_ResetAll();
        if (savedDataHome.empty()) unsetenv("XDG_DATA_HOME");
        else setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        fs::remove_all(dataHome);
    }

    std::vector<std::string> Client(const std::string& body, const std::function<void(const std::string&)>& onLine = {})
    {
        return RunDebugClient(body, onLine);
    }
};

TEST_F(DebuggerTest, login_needs_the_token_and_one_client_is_served_at_a_time)
{
    const auto lines = Client(R"(
c = Client(port, token)
out('token', c.accepted)
second = socket.create_connection(('127.0.0.1', port))
second.settimeout(5)
out('second', recv_exact(second, 6) == GOODBYE, closed(second))
c.close()
time.sleep(0.2)
for label, extra in (('wrong', bytes(16)), ('missing', b''), ('short', token[:15]), ('long', token + b'x')):
    bad = Client(port, token, login_extra=extra)
    out(label, bad.accepted, closed(bad.s))
again = Client(port, token)
out('again', again.accepted)
)");
    const std::vector<std::string> expected = {"token True",          "second True True",   "wrong False True",
                                               "missing False True",  "short False True",   "long False True",
                                               "again True"};
    EXPECT_EQ(lines, expected);
    EXPECT_NE(trace.Text().find("ERROR: login failed\n"), std::string::npos);
    EXPECT_NE(trace.Text().find("Debugger connected\n"), std::string::npos);
}

// A login reply that reaches the runner in pieces is read whole before it is judged.
TEST_F(DebuggerTest, login_reply_cut_in_two_is_accepted)
{
    const auto lines = Client(R"(
s = socket.create_connection(('127.0.0.1', port))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
s.settimeout(10)
out('greeting', recv_exact(s, len(GREETING)) == GREETING)
s.send(LOGIN[:6])
time.sleep(0.1)
s.sendall(LOGIN[6:] + token)
out('accepted', recv_exact(s, 12) == ACCEPT)
)");
    EXPECT_EQ(lines, (std::vector<std::string>{"greeting True", "accepted True"}));
    EXPECT_EQ(trace.Text().find("ERROR: login failed\n"), std::string::npos);
}

TEST_F(DebuggerTest, server_is_bound_to_loopback_and_the_token_file_is_private)
{
    const int port = Debug_ServerPort();
    ASSERT_GT(port, 0);
    // The listening socket's own address.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(uint16_t(port));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // The port is free on every address other than 127.0.0.1 only if the server holds loopback
    // alone: binding the wildcard address then fails, binding another local address works.
    EXPECT_NE(bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    close(probe);

    const std::string& file = Debug_TokenFile();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.rfind(dataHome.string(), 0), 0u) << file;
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "port " + std::to_string(port) + "\ntoken " + TokenHex() + "\n");
    // The console names the file, never the token.
    EXPECT_NE(trace.Text().find(file), std::string::npos);
    EXPECT_EQ(trace.Text().find(TokenHex()), std::string::npos);
}

// Two copies of a game with the debugger share the token file's name: the copy started last
// writes its token there. A copy that ends closes its own file only, never the one the other
// copy still needs for a login.
TEST_F(DebuggerTest, closing_removes_this_runs_token_file_only)
{
    const std::string file = Debug_TokenFile();
    ASSERT_FALSE(file.empty());
    // Another copy's file in its place, as that copy writes it: a new file of the name.
    const std::string other = "port 1\ntoken " + std::string(32, 'a') + "\n";
    ASSERT_EQ(unlink(file.c_str()), 0);
    { std::ofstream(file) << other; }
    Debug_Close();
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, other);
    // Its own file, still in place, goes when the run closes.
    ASSERT_TRUE(Debug_Open(0));
    ASSERT_EQ(Debug_TokenFile(), file);
    Debug_Close();
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(Debug_Open(0));
}

// Without a game's save area the token goes to the engine's own folder in the user's data
// folder, found as the save area is: a relative XDG_DATA_HOME counts for nothing (it would put
// the file wherever the game was started from).
TEST_F(DebuggerTest, the_token_folder_follows_the_save_area_rules_for_the_data_folder)
{
    Debug_Close();
    const char* oldHome = getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    struct Case {
        std::string dataHome;
        std::string expectedFolder;
    } cases[] = {
        {dataHome.string(), dataHome.string() + "/morvane/"},
        {dataHome.string() + "/", dataHome.string() + "/morvane/"},
        {"relative_data", dataHome.string() + "/home/.local/share/morvane/"},
    };
    setenv("HOME", (dataHome / "home").c_str(), 1);
    for (const Case& c : cases) {
        setenv("XDG_DATA_HOME", c.dataHome.c_str(), 1);
        ASSERT_TRUE(Debug_Open(0)) << c.dataHome;
        EXPECT_EQ(Debug_TokenFile(), c.expectedFolder + "debugger.token") << c.dataHome;
        Debug_Close();
    }
    EXPECT_FALSE(fs::exists("relative_data"));
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ASSERT_TRUE(Debug_Open(0));
}

TEST_F(DebuggerTest, the_service_exists_only_with_the_debug_switch)
{
    Debug_Close();
    const CommandLineSettings saved = g_CommandLine;
    struct Case {
        int debug;
        bool listens;
    };
    for (Case c : {Case{0, false}, Case{1, true}}) {
        g_CommandLine.debug = c.debug;
        g_CommandLine.debugPort = 0;
        Debug_InitRemoteInterface();
        EXPECT_EQ(Debug_IsOpen(), c.listens) << c.debug;
        EXPECT_EQ(Debug_ServerPort() > 0, c.listens);
        Debug_Close();
        EXPECT_EQ(Debug_ServerPort(), -1);
    }
    g_CommandLine = saved;
}

TEST_F(DebuggerTest, status_reports_paused_the_value_fps_and_captured_text)
{
    // Every polling round of the test is a frame at this fps_real.
    g_FrameTiming.fpsReal = 50;
    const auto lines = Client(R"(
c = Client(port, token)
r = c.status(value=1234)
out('first', r.u32(), r.u32())
out('ready')
time.sleep(0.3)
r = c.status(flags=1, value=5)
paused, value, fps, memory, zero = r.u32(), r.u32(), r.s32(), r.u32(), r.u64()
out('second', paused, value, fps, memory > 0, zero, repr(r.string()))
out('frames', r.s32(), r.left())
)",
                              [&](const std::string& line) {
                                  if (line != "ready") return;
                                  g_FrameTiming.fpsReal = 40;
                                  Debug_ServiceFrame();
                                  g_FrameTiming.fpsReal = 60;
                                  Debug_ServiceFrame();
                                  g_FrameTiming.fpsReal = 50;
                                  g_MessageConsole->Output("captured %d\n", 42);
                              });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "first 0 1234");
    // 40 and 60 among frames of 50 average to 50.
    EXPECT_EQ(lines[2].substr(0, 14), "second 0 5 50 ") << lines[2];
    EXPECT_NE(lines[2].find("True 0 'captured 42\\n'"), std::string::npos) << lines[2];
    // The profiler's frame data follows: no frames recorded yet.
    EXPECT_EQ(lines[3], "frames 0 0");
}

TEST_F(DebuggerTest, status_with_bit_0_carries_the_profilers_frames)
{
    g_Profiler.Init(nullptr, 0);
    const auto lines = Client(R"(
c = Client(port, token)
c.status(flags=1)
out('ready')
time.sleep(0.3)
r = c.status(flags=1)
r.u32(); r.u32(); r.s32(); r.u32(); r.u64(); r.string()
frames = r.s32()
times = [r.f32() for _ in range(3)]
out('frames', frames, min(times) >= 0, r.s32() >= 1)
)",
                              [&](const std::string& line) {
                                  if (line != "ready") return;
                                  // Three frames of one step each, as the main loop records them.
                                  for (int i = 0; i < 3; ++i) {
                                      g_Profiler.BeginFrame();
                                      g_Profiler.BeginStep();
                                      g_Profiler.EndStep();
                                      g_Profiler.EndFrame();
                                  }
                              });
    g_Profiler.Shutdown();
    const std::vector<std::string> expected = {"ready", "frames 3 True True"};
    EXPECT_EQ(lines, expected);
}

TEST_F(DebuggerTest, data_structures_buffers_and_values_follow_the_range_rules)
{
    const int32_t list = DsList_NewIndex();
    Ds_Lists().Store(list, new CDS_List());
    for (int i = 0; i < 120; ++i) Ds_Lists().Get(list)->Add(Value_Real(i));
    const int32_t grid = int32_t(b.Real("ds_grid_create", {Value_Real(30), Value_Real(20)}));
    b.Real("ds_grid_set", {Value_Real(grid), Value_Real(3), Value_Real(7), Value_Real(37)});
    const int32_t values = DsList_NewIndex();
    Ds_Lists().Store(values, new CDS_List());
    RValue ab = Value_Undefined();
    Value_SetString(ab, "ab");
    for (const RValue& v : {Value_Real(2.5), ab, Value_Undefined(), Value_Int64(5000000000)}) Ds_Lists().Get(values)->Add(v);
    Value_Release(ab);
    const int32_t stack = int32_t(b.Real("ds_stack_create", {}));
    for (int i = 0; i < 3; ++i) b.Real("ds_stack_push", {Value_Real(stack), Value_Real(i)});
    const int32_t queue = int32_t(b.Real("ds_queue_create", {}));
    for (int i = 0; i < 3; ++i) b.Real("ds_queue_enqueue", {Value_Real(queue), Value_Real(i)});
    const int32_t buffer = int32_t(b.Real("buffer_create", {Value_Real(2500), Value_Real(BUFFER_FIXED), Value_Real(1)}));
    IBuffer* data = Buffer_Get(buffer);
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 2500; ++i) data->GetData()[i] = uint8_t(i % 251);

    const std::string script = R"(
c = Client(port, token)
L, G, V, S, Q, B = )" + std::to_string(list) + ", " + std::to_string(grid) + ", " + std::to_string(values) + ", " +
                               std::to_string(stack) + ", " + std::to_string(queue) + ", " + std::to_string(buffer) + R"(
asks = [(0, L, 100), (0, L, 0xFFFFFFFF), (0, L, 10), (0, L, 130), (5, G, 0xFFFFFFFF), (5, G, 3), (5, G, 30), (0, 999, 0), (9, L, 0)]
_, r, _ = c.call(13, struct.pack('<I', len(asks)) + b''.join(struct.pack('<III', *a) for a in asks))
out('count', r.u32())
for ask in asks:
    kind, index, start = r.u32(), r.u32(), r.u32()
    if kind == 0:
        size = r.u32()
        if size == 0xFFFFFFFF:
            out('list missing', start)
            continue
        n = r.u32()
        items = [r.value()[1] for _ in range(n)]
        out('list', start, size, n, items[0] if items else '-', items[-1] if items else '-')
    elif kind == 5:
        w, h, columns = r.u32(), r.u32(), r.u32()
        cells = [r.value()[1] for _ in range(columns * h)]
        out('grid', w, h, columns, len(cells), cells[7] if cells else '-')
    else:
        out('other', kind, start)
out('rest', r.left())
_, r, _ = c.call(13, struct.pack('<IIII', 1, 0, V, 0))
r.u32(); r.u32(); r.u32(); r.u32()
out('size', r.u32(), r.u32())
expected = (struct.pack('<I', 0) + struct.pack('<d', 2.5) + struct.pack('<II', 1, 3) + b'ab\x00' +
            struct.pack('<I', 5) + struct.pack('<IQ', 10, 5000000000))
out('values', r.d[r.at:] == expected)
_, r, _ = c.call(16, struct.pack('<iiIiIiI', 3, B, 5, B, 0, 777, 0))
out('buffers', r.u32())
index, size, kind, align, pos, offset, n = r.u32(), r.u32(), r.u32(), r.u32(), r.u32(), r.u32(), r.u32()
payload = r.d[r.at:r.at + n]; r.at += n
out('block5', index, size, kind, align, offset, n, payload == bytes((i % 251) for i in range(2048, 2500)))
index, size, kind, align, pos, offset, n = r.u32(), r.u32(), r.u32(), r.u32(), r.u32(), r.u32(), r.u32()
r.at += n
out('block0', offset, n)
out('missing', r.u32(), hex(r.u32()))
def setvalue(kind, index, pos, second, text=None, real=0.0):
    body = struct.pack('<IIIII', kind, index, pos, second, 1 if text is not None else 0)
    body += string_item(text) if text is not None else struct.pack('<d', real)
    _, r, _ = c.call(17, body)
    return r.u32()
out('set', setvalue(2, S, 0, 0, real=9.5), setvalue(3, Q, 3, 0, real=1), setvalue(0, L, 5, 0, text='zz'),
    setvalue(5, G, 29, 19, real=-1), setvalue(5, G, 30, 0, real=-1), setvalue(1, 999, 0, 0, real=1), setvalue(8, L, 0, 0))
)";
    const auto lines = Client(script);
    const std::vector<std::string> expected = {
        "count 9",
        "list 100 120 20 100.0 119.0",
        "list 0 120 0 - -",
        "list 10 120 50 10.0 59.0",
        "list 130 120 0 - -",
        "grid 30 20 0 0 -",
        "grid 30 20 1 20 37.0",
        "grid 30 20 0 0 -",
        "list missing 0",
        "other 9 0",
        "rest 0",
        "size 4 4",
        "values True",
        "buffers 3",
        "block5 " + std::to_string(buffer) + " 2500 0 1 2048 452 True",
        "block0 0 1024",
        "missing 777 0xffffffff",
        "set 1 0 1 1 0 0 0",
    };
    EXPECT_EQ(lines, expected);
    // The stored values arrived: the stack's top, the list's element 5, the grid's far corner.
    EXPECT_EQ(Ds_Stacks().Get(stack)->Top()->real, 9.5);
    EXPECT_STREQ(Value_GetCString(*Ds_Lists().Get(list)->GetItem(5)), "zz");
    EXPECT_EQ(b.Real("ds_grid_get", {Value_Real(grid), Value_Real(29), Value_Real(19)}), -1);
    b.Real("buffer_delete", {Value_Real(buffer)});
}

TEST_F(DebuggerTest, script_objects_travel_as_handles_and_list_their_properties)
{
    const int32_t holder = DsList_NewIndex();
    Ds_Lists().Store(holder, new CDS_List());
    const bool ownPrototypes = g_ObjectPrototype == nullptr;
    if (ownPrototypes) JSProto_SetUp();
    RValue object = Value_Undefined();
    JS_Object_Construct(object, nullptr, nullptr, 0, nullptr);
    RValue name = Value_Undefined();
    Value_SetString(name, "orc");
    JS_Put(object.obj, Value_Real(42), "hp", false);
    JS_Put(object.obj, name, "name", false);
    Value_Release(name);
    Ds_Lists().Get(holder)->Add(object);
    const auto lines = Client(R"(
c = Client(port, token)
_, r, _ = c.call(13, struct.pack('<IIII', 1, 0, )" + std::to_string(holder) + R"(, 0))
r.u32(); r.u32(); r.u32(); r.u32(); r.u32(); r.u32()
kind, handle = r.value()
out('kind', kind)
_, r, _ = c.call(8, struct.pack('<IQQ', 2, handle, 987654321))
out('count', r.u32())
out('first', r.u64() == handle, r.u32())
props = {}
for _ in range(r.u32()):
    name = r.string()
    props[name] = r.value()[1]
out('hp', props.get('hp'), 'name', props.get('name'))
out('unknown', r.u64(), r.u32(), r.left())
)");
    const std::vector<std::string> expected = {"kind handle", "count 2", "first True 1", "hp 42.0 name orc",
                                               "unknown 987654321 0 0"};
    EXPECT_EQ(lines, expected);
    Value_Release(object);
    if (ownPrototypes) JSProto_TearDown();
}


// A handle names one object for as long as that object lives: a value still naming an instance
// that has been deleted travels as null, and a struct the collector freed answers null even when
// the next struct made takes its memory and its place in the object table.
TEST_F(DebuggerTest, handles_of_objects_that_are_gone_answer_null)
{
    const bool ownPrototypes = g_ObjectPrototype == nullptr;
    if (ownPrototypes) JSProto_SetUp();
    const auto makeStruct = [](double hp) {
        RValue object = Value_Undefined();
        JS_Object_Construct(object, nullptr, nullptr, 0, nullptr);
        JS_Put(object.obj, Value_Real(hp), "hp", false);
        return object;
    };
    auto* deleted = new CInstance(100777, 0, 4);
    RValue deletedValue = Value_Undefined();
    deletedValue.kind = VALUE_OBJECT;
    deletedValue.obj = deleted;
    const RValue collected = makeStruct(1);
    const RValue kept = makeStruct(2);
    const int32_t holder = DsList_NewIndex();
    Ds_Lists().Store(holder, new CDS_List());
    CDS_List* list = Ds_Lists().Get(holder);
    list->Add(deletedValue);
    list->Add(collected);
    list->Add(kept);
    delete deleted;
    RValue reused = Value_Undefined();
    const auto lines = Client(R"(
c = Client(port, token)
_, r, _ = c.call(13, struct.pack('<IIII', 1, 0, )" + std::to_string(holder) + R"(, 0xFFFFFFFF))
r.u32(); r.u32(); r.u32(); r.u32(); r.u32(); r.u32()
cases = [('deleted instance', r.value()), ('collected struct', r.value()), ('kept struct', r.value())]
def show(when):
    _, r, _ = c.call(8, struct.pack('<I', len(cases)) + b''.join(struct.pack('<Q', v[1]) for _, v in cases))
    r.u32()
    for name, v in cases:
        r.u64()
        found = r.u32()
        props = {}
        if found:
            for _ in range(r.u32()):
                key = r.string()
                props[key] = r.value()[1]
        out(when, name, v[0], v[1] != 0, found, props.get('hp'))
show('before')
out('ready')
time.sleep(0.3)
show('after')
)",
                              [&](const std::string& line) {
                                  if (line != "ready") return;
                                  // The list lets go of the struct; the collector frees it and the
                                  // next struct comes back in its memory and its place.
                                  *list->GetItem(1) = Value_Real(0);
                                  const bool savedModel = g_ObjectModelOn;
                                  g_ObjectModelOn = true;
                                  ZLObject_CollectGarbage(nullptr);
                                  g_ObjectModelOn = savedModel;
                                  reused = makeStruct(3);
                              });
    EXPECT_EQ(reused.obj, collected.obj) << "the pool did not hand the freed struct out again";
    const std::vector<std::string> expected = {
        "before deleted instance handle False 0 None", "before collected struct handle True 1 1.0",
        "before kept struct handle True 1 2.0",        "ready",
        "after deleted instance handle False 0 None",  "after collected struct handle True 0 None",
        "after kept struct handle True 1 2.0",
    };
    EXPECT_EQ(lines, expected);
    if (ownPrototypes) JSProto_TearDown();
}
TEST_F(DebuggerTest, arrays_travel_as_handles_and_send_at_most_ten_rows)
{
    const int32_t holder = DsList_NewIndex();
    Ds_Lists().Store(holder, new CDS_List());
    for (int rows : {25, 4}) {
        RValue array = Value_Undefined();
        array.arr = Array_Create(&array);
        array.flags = 0;
        array.kind = VALUE_ARRAY;
        ASSERT_TRUE(Array_ResizeRows(array.arr, rows));
        for (int r = 0; r < rows; ++r) {
            ASSERT_TRUE(Array_ResizeRow(array.arr, r, 2));
            array.arr->rows[r].items[0] = Value_Real(r);
            array.arr->rows[r].items[1] = Value_Real(-r);
        }
        Ds_Lists().Get(holder)->Add(array);
        Value_Release(array);
    }
    const auto lines = Client(R"(
c = Client(port, token)
_, r, _ = c.call(13, struct.pack('<IIII', 1, 0, )" + std::to_string(holder) + R"(, 0))
r.u32(); r.u32(); r.u32(); r.u32(); r.u32(); r.u32()
big, small = r.value(), r.value()
out('kinds', big[0], small[0], big[1] != small[1], big[1] < 1000)
asks = [(big[1], 20), (big[1], -1), (small[1], -1), (big[1], 30), (987654321, 0), (0, 0)]
_, r, _ = c.call(12, struct.pack('<I', len(asks)) + b''.join(struct.pack('<Qi', *a) for a in asks))
out('count', r.u32())
for ask in asks:
    handle, rows, first, sent = r.u64(), r.u32(), r.u32(), r.u32()
    cells = []
    for _ in range(sent):
        cells.append([r.value()[1] for _ in range(r.u32())])
    out(handle == ask[0], rows, first, sent, cells[0] if cells else '-')
)");
    const std::vector<std::string> expected = {
        "kinds handle handle True True", "count 6",         "True 25 20 5 [20.0, -20.0]", "True 25 0 0 -",
        "True 4 0 4 [0.0, 0.0]",        "True 25 30 0 -", "True 0 0 0 -",               "True 0 0 0 -",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(DebuggerTest, picked_instance_batch_restart_and_unknown_commands)
{
    const int32_t runState = RunState;
    const auto lines = Client(R"(
c = Client(port, token)
command, r, length = c.call(15)
out('picked', command, length, hex(r.u32()))
_, r, _ = c.call(19, struct.pack('<iiIIi', 3, 7, 1, 12345, 11) + struct.pack('<i', 0) + struct.pack('<i', 3))
out('batch', r.u32(), r.u32(), r.u32(), r.u32(), r.u32(), r.u32(), r.u32())
for unknown in (0, 5, 20, 99):
    c.send(unknown)
c.send(14)
command, r, length = c.call(15)
out('after', command, length)
)");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "picked 15 16 0xffffffff");
    // Batch: count 3; sub-command 7 (one id, missing), then 11 (running: globals 0, six
    // structure counts follow), then 3, which a batch cannot carry.
    EXPECT_EQ(lines[1].substr(0, 22), "batch 3 7 1 12345 0 11") << lines[1];
    EXPECT_EQ(lines[2], "after 15 16");
    for (int unknown : {0, 5, 20, 99})
        EXPECT_NE(trace.Text().find("ProcessDebugPacket called with unknown command " + std::to_string(unknown) + "\n"),
                  std::string::npos);
    EXPECT_NE(trace.Text().find("Debug_ReadCommand: unknown command 3\n"), std::string::npos);
    EXPECT_EQ(RunState, RUNSTATE_RESTART);
    RunState = runState;
}

TEST_F(DebuggerTest, keep_alive_thread_answers_while_the_main_thread_is_blocked)
{
    const auto lines = Client(R"(
c = Client(port, token)
out('connected')
time.sleep(0.3)
r = c.status(value=77)
out('status', r.u32(), r.u32())
)",
                              [&](const std::string& line) {
                                  if (line != "connected") return;
                                  // The main thread stands still (as in a modal dialog) until
                                  // the client has its answer.
                                  Debug_StartKeepAlive();
                                  std::this_thread::sleep_for(std::chrono::milliseconds(900));
                                  Debug_StopKeepAlive();
                              });
    const std::vector<std::string> expected = {"connected", "status 0 77"};
    EXPECT_EQ(lines, expected);
}

// Requests fed straight to the dispatcher: the reply stays in the buffer.
std::vector<uint8_t> DebugRequest(uint32_t command, const std::vector<uint32_t>& words)
{
    std::vector<uint32_t> packet = {NET_DEBUG_MAGIC, NET_DEBUG_HEADER_WORD, 0, command};
    packet.insert(packet.end(), words.begin(), words.end());
    packet[2] = uint32_t(packet.size() * 4);
    std::vector<uint8_t> bytes(packet.size() * 4);
    memcpy(bytes.data(), packet.data(), bytes.size());
    return bytes;
}

uint32_t ReplyWord(const IBuffer& reply, int64_t at)
{
    uint32_t word = 0;
    if (at + 4 <= reply.Tell()) memcpy(&word, reply.GetData() + at, 4);
    return word;
}

// A reply of many entries: the buffer doubles as it fills rather than growing by each word
// (which copied the whole reply once per word written).
TEST_F(DebuggerTest, a_long_reply_grows_its_buffer_a_few_times)
{
    struct CountingBuffer : IBuffer {
        using IBuffer::IBuffer;
        int32_t resizes = 0;
        int64_t Resize(int64_t size) override
        {
            ++resizes;
            return IBuffer::Resize(size);
        }
    };
    constexpr uint32_t kIds = 40000;
    std::vector<uint32_t> words = {kIds};
    for (uint32_t i = 0; i < kIds; ++i) words.push_back(900000000u + i);
    const std::vector<uint8_t> request = DebugRequest(7, words);
    CountingBuffer reply(4096, BUFFER_GROW, 1);
    ProcessDebugPacket(nullptr, &reply, request.data(), int64_t(request.size()));
    // Magic, length, command, count, then (id, 0) for each instance that does not exist.
    ASSERT_EQ(reply.Tell(), 16 + int64_t(kIds) * 8);
    EXPECT_EQ(ReplyWord(reply, 4), uint32_t(reply.Tell()));
    EXPECT_EQ(ReplyWord(reply, 12), kIds);
    EXPECT_EQ(ReplyWord(reply, 16 + (kIds - 1) * 8), 900000000u + kIds - 1);
    EXPECT_LE(reply.resizes, 10);
}

// A short request naming one large item many times: the reply stops taking entries once it
// passes its budget, its counts say how many went, and every entry counted is whole.
TEST_F(DebuggerTest, a_reply_stops_at_its_budget_with_whole_counted_entries)
{
    const int32_t list = DsList_NewIndex();
    Ds_Lists().Store(list, new CDS_List());
    const std::string text(1 << 20, 'x');
    RValue big = Value_Undefined();
    Value_SetString(big, text.c_str());
    Ds_Lists().Get(list)->Add(big);
    Value_Release(big);
    // One list entry: kind, index, start, size, sent, then the value (kind, u32 length, text).
    const int64_t entryBytes = 5 * 4 + 4 + 4 + int64_t(text.size()) + 1;
    constexpr uint32_t kAsks = 100;
    struct Case {
        const char* name;
        bool batched;
    } cases[] = {{"data_structures", false}, {"batch_of_data_structures", true}};
    for (const Case& c : cases) {
        std::vector<uint32_t> words;
        if (c.batched) {
            words.push_back(kAsks);
            for (uint32_t i = 0; i < kAsks; ++i) words.insert(words.end(), {13u, 1u, 0u, uint32_t(list), 0u});
        } else {
            words.push_back(kAsks);
            for (uint32_t i = 0; i < kAsks; ++i) words.insert(words.end(), {0u, uint32_t(list), 0u});
        }
        const std::vector<uint8_t> request = DebugRequest(c.batched ? 19 : 13, words);
        IBuffer reply(131072, BUFFER_GROW, 1);
        ProcessDebugPacket(nullptr, &reply, request.data(), int64_t(request.size()));
        ASSERT_EQ(ReplyWord(reply, 4), uint32_t(reply.Tell())) << c.name;
        const uint32_t count = ReplyWord(reply, 12);
        EXPECT_GT(count, 0u) << c.name;
        EXPECT_LT(count, kAsks) << c.name;
        // Each batched entry carries its sub-command and a list count of one.
        const int64_t each = c.batched ? entryBytes + 8 : entryBytes;
        EXPECT_EQ(reply.Tell(), 16 + int64_t(count) * each) << c.name;
        EXPECT_LE(reply.Tell(), DEBUG_REPLY_BUDGET + each) << c.name;
    }
}

// What the debugger's connection carries that is no request (a framed game packet, stray
// bytes) is dropped: it never reaches the game's scripts as network data.
TEST_F(DebuggerTest, packets_that_are_no_request_reach_no_script)
{
    static int32_t events;
    events = 0;
    g_NetworkEventObserver = [](int32_t) { ++events; };
    const auto lines = Client(R"(
c = Client(port, token)
for junk in (struct.pack('<III', 0xDEADC0DE, 12, 4) + b'abcd', b'hello there'):
    c.s.sendall(junk)
    time.sleep(0.2)
r = c.status(value=9)
out('status', r.u32(), r.u32())
)");
    g_NetworkEventObserver = nullptr;
    const std::vector<std::string> expected = {"status 0 9"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(events, 0);
}

// --- the VM under the debugger: a game of bytecode loaded in this process ---

struct DebuggerVMTest : DebuggerTest {
    LoadedGame game;
    void SetUp() override
    {
        DebuggerTest::SetUp();
        // Code 0 (offsets): 0 push.d 7 / 12 conv / 16 pop local0 / 24 push.d 2.5 / 36 conv /
        // 40 pop local1 / 48 push local0 / 56 push local1 / 64 add / 68 pop global0.
        const std::string json = R"({"variables": {"globals": 1, "instances": 1, "locals": 2, "list": [
            {"name": "coins", "scope": -5, "id": 0}, {"name": "hp", "scope": -1, "id": 0}]},
          "code": [{"name": "dbg_code", "locals": 2, "asm": "push.d 7\nconv.d.v\npop.v.v local.#100000\npush.d 2.5\nconv.d.v\npop.v.v local.#100001\npush.v local.#100000\npush.v local.#100001\nadd.v.v\npop.v.v global.#100000\n"}]})";
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(MkGame_Build(json, &bytes, &error)) << error;
        game = LoadBytes(bytes);
        ASSERT_TRUE(game.Ok()) << game.error;
    }
    void TearDown() override
    {
        VM_ClearBreakpoints();
        DebuggerTest::TearDown();
    }
};

// An assembled watch as the hex of its little-endian words.
std::string WordsHex(const std::string& text)
{
    AsmResult a = Asm_Assemble(text);
    EXPECT_TRUE(a.ok()) << text;
    std::string hex;
    char two[3];
    for (uint32_t word : a.words)
        for (int i = 0; i < 4; ++i) {
            snprintf(two, sizeof two, "%02x", (word >> (8 * i)) & 0xFF);
            hex += two;
        }
    return hex;
}

// watches([(id, code bytes, [(variable name, [operand offsets])])]) -> [(id, value)]: one
// evaluate request and its reply.
const char* kWatchSender = R"(
def watches(items):
    body = struct.pack('<I', len(items))
    for wid, code, refs in items:
        body += struct.pack('<I', wid) + string_item('w%d' % wid) + struct.pack('<I', len(code)) + code
        body += struct.pack('<I', len(refs))
        for name, offsets in refs:
            body += string_item(name) + struct.pack('<I', len(offsets)) + b''.join(struct.pack('<I', o) for o in offsets)
        body += struct.pack('<III', 0, 0, 0)
    _, r, _ = c.call(10, body)
    return [(r.u32(), r.value()) for _ in items]
)";

const char* kStateReader = R"(
def state(flags):
    _, r, _ = c.call(11, struct.pack('<i', flags))
    paused = r.u32()
    if not paused:
        return None
    r.u32(); r.u64()
    code = r.u64()
    if code == 0xFFFFFFFFFFFFFFFF:
        return ('none',)
    pc, self_id, other_id = r.u32(), r.u32(), r.u32()
    local = r.variables()
    has_self = r.u32()
    record = r.instance() if has_self else None
    return (code >> 32, code & 0xFFFFFFFF, pc, self_id, other_id, local, record, r)
)";

TEST_F(DebuggerVMTest, breakpoint_pauses_at_the_code_and_offset_and_steps_follow)
{
    CInstance self(100123, 0, 4);
    self.x = 12.5f;
    // The code object of code index 0, as an event holds it.
    CCode owned(0, false);
    CCode* code = &owned;
    ASSERT_NE(code->words, nullptr);
    RValue result = Value_Real(0);
    const auto lines = Client(std::string(kStateReader) + kWatchSender + R"(
c = Client(port, token)
c.send(9, struct.pack('<I', 3) + struct.pack('<QI', 48, 1) + struct.pack('<QI', 50, 1) + struct.pack('<QI', 7 << 32, 1))
c.status()
out('ready')
out('paused', c.wait_paused())
s = state(16 | 32 | 64)
out('at', s[0], s[1], s[2], s[3], s[4], sorted(s[5].items()))
record = s[6][0]
out('self', record[0], record[2], record[56:74] == [0] * 18, len(record))
r = s[7]
out('args', r.u32(), 'frames', r.u32())
for mode, label in ((0, 'into'), (1, 'over')):
    c.send(6, struct.pack('<I', mode))
    time.sleep(0.05)
    out(label, c.wait_paused(), state(0)[2])
ID, X = bytes.fromhex(')" + WordsHex("push.v builtin.id\nret.v") + R"('), bytes.fromhex(')" + WordsHex("push.v self.x\nret.v") + R"(')
paused_items = [(1, ID, []), (2, X, [('x', [0])]), (3, X, [('no_such_variable_here', [0])]), (4, X, [('x', [2])]),
                (5, X, [('x', [4000])]), (6, b'\x01\x02', [])]
for wid, value in watches(paused_items):
    out('watch', wid, value[1])
c.send(4)
out('resumed', c.wait_paused(False))
for wid, value in watches([(7, ID, [])]):
    out('running', wid, value[1])
)",
                              [&](const std::string& line) {
                                  if (line == "ready") Code_Execute(&self, &self, code, &result, 0);
                              });
    const std::vector<std::string> expected = {
        "ready",
        "paused True",
        "at 0 0 48 100123 100123 [(200000, ('real', 7.0)), (200001, ('real', 2.5))]",
        "self 100123 12.5 True 79",
        "args 0 frames 0",
        "into True 56",
        "over True 64",
        "watch 1 100123.0",
        "watch 2 12.5",
        "watch 3 Unable to evaluate",
        "watch 4 Unable to evaluate",
        "watch 5 Unable to evaluate",
        "watch 6 Unable to evaluate",
        "resumed True",
        "running 7 0.0",
    };
    EXPECT_EQ(lines, expected);
    Value_Release(result);
}
// A watch names the game's own variables: each reference takes the id its scope gives the name
// (the global and the instance tables number their variables apart).
TEST_F(DebuggerVMTest, a_watch_reads_the_game_variables_of_its_scope)
{
    CInstance self(100123, 0, 4);
    self.slots[0] = Value_Real(33);
    Value_Release(g_GlobalObject->slots[0]);
    g_GlobalObject->slots[0] = Value_Real(44);
    CCode owned(0, false);
    RValue result = Value_Real(0);
    const auto lines = Client(std::string(kWatchSender) + R"(
c = Client(port, token)
c.send(9, struct.pack('<I', 1) + struct.pack('<QI', 48, 1))
c.status()
out('ready')
out('paused', c.wait_paused())
SELF, GLOBAL = bytes.fromhex(')" + WordsHex("push.v self.#100000\nret.v") + R"('), bytes.fromhex(')" +
                                  WordsHex("push.v global.#100000\nret.v") + R"(')
items = [(1, SELF, [('hp', [0])]), (2, GLOBAL, [('coins', [0])]), (3, SELF, [('coins', [0])]),
         (4, GLOBAL, [('hp', [0])])]
for wid, value in watches(items):
    out('watch', wid, value[1])
c.send(4)
out('resumed', c.wait_paused(False))
)",
                              [&](const std::string& line) {
                                  if (line == "ready") Code_Execute(&self, &self, &owned, &result, 0);
                              });
    const std::vector<std::string> expected = {"ready",         "paused True", "watch 1 33.0", "watch 2 44.0",
                                               "watch 3 Unable to evaluate", "watch 4 Unable to evaluate",
                                               "resumed True"};
    EXPECT_EQ(lines, expected);
    Value_Release(result);
}

// A watch is code from the connection, checked as game code is: one that ends with numbers on
// top (here laid out as a string value with a made-up pointer) gives no value from them, and one
// that never ends is stopped, neither taking the game down or holding it.
TEST_F(DebuggerVMTest, a_watch_ending_on_numbers_or_never_ending_gives_no_value)
{
    const auto lines = Client(std::string(kWatchSender) + R"(
c = Client(port, token)
items = [(1, bytes.fromhex(')" + WordsHex("push.i 1\npush.i 0\npush.d 2.3e-320\nexit.i") + R"('), []),
         (2, bytes.fromhex(')" + WordsHex("spin:\nb spin") + R"('), []),
         (3, bytes.fromhex(')" + WordsHex("push.d 2.5\nconv.d.v") + R"('), [])]
for wid, value in watches(items):
    out('watch', wid, value[1])
)");
    const std::vector<std::string> expected = {"watch 1 0.0", "watch 2 Unable to evaluate", "watch 3 2.5"};
    EXPECT_EQ(lines, expected);
}
// A watch that opens a dialog is answered by the thread that already serves the connection:
// no keep-alive thread starts beside it (one would poll the same socket and reply buffer the
// request is being read from), and the paused game's profiler stays paused.
TEST_F(DebuggerVMTest, a_watch_opening_a_dialog_starts_no_keep_alive)
{
    const bool headless = g_CommandLine.headless;
    g_CommandLine.headless = true;
    Debug_SetConnected(true);
    DebugPaused = 1;
    g_Profiler.SetPaused(true);
    AsmResult code = Asm_Assemble("push.i 0\nconv.s.v\ncall.i 0 1\nret.v");
    ASSERT_TRUE(code.ok());
    std::vector<uint8_t> packet;
    auto u32 = [&](uint32_t v) { packet.insert(packet.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    auto text = [&](const std::string& s) {
        u32(uint32_t(s.size() + 1));
        packet.insert(packet.end(), s.begin(), s.end());
        packet.push_back(0);
    };
    for (uint32_t word : {NET_DEBUG_MAGIC, NET_DEBUG_HEADER_WORD, 0u, 10u, 1u, 5u}) u32(word);
    text("w5");
    u32(uint32_t(code.words.size() * 4));
    for (uint32_t word : code.words) u32(word);
    u32(0);                                // variables
    u32(1), text("show_message"), u32(1), u32(12);  // the call at offset 12
    u32(1), text("from the watch");        // strings
    u32(1), u32(4);                        // the push at 0 takes string 0
    const uint32_t size = uint32_t(packet.size());
    memcpy(packet.data() + 8, &size, 4);
    IBuffer reply(4096, BUFFER_GROW, 1);
    ProcessDebugPacket(nullptr, &reply, packet.data(), int64_t(packet.size()));
    EXPECT_TRUE(g_Profiler.Paused());
    // The reply: magic, length, command, then the watch's id and a value.
    ASSERT_GE(reply.Tell(), 20);
    uint32_t id = 0;
    memcpy(&id, reply.GetData() + 12, 4);
    EXPECT_EQ(id, 5u);
    g_Profiler.SetPaused(false);
    DebugPaused = 0;
    g_CommandLine.headless = headless;
}
// Breakpoint requests may arrive while breakpoints are planted in the code (an error report or
// a dialog serves the connection mid-run). They still land on instruction starts only, and one
// taken out gives its word back to the code.
TEST_F(DebuggerVMTest, breakpoint_requests_while_planted_keep_the_code_whole)
{
    CCode owned(0, false);
    ASSERT_NE(owned.words, nullptr);
    const auto* words = reinterpret_cast<const uint32_t*>(owned.words->words) + owned.codeOffset / 4;
    const std::vector<uint32_t> original(words, words + 12);
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, uint32_t>> requests;   // code offset, set
        int32_t breakpoints;
    } cases[] = {
        // Offset 0 holds push.d 7: offsets 4 and 8 are its operand.
        {"set_inside_an_operand", {{4, 1}, {8, 1}}, 1},
        {"clear_the_planted_one", {{0, 0}}, 0},
        {"set_the_next_instruction", {{12, 1}}, 2},
    };
    IBuffer reply(4096, BUFFER_GROW, 1);
    for (const Case& c : cases) {
        VM_ClearBreakpoints();
        uint32_t* first = DebugCode_Word(DebugCode_Make(0, 0));
        ASSERT_NE(first, nullptr);
        VM_SetBreakpoint(first);
        VM_ArmBreakpoints();
        std::vector<uint32_t> packet = {NET_DEBUG_MAGIC, NET_DEBUG_HEADER_WORD, 0, 9, uint32_t(c.requests.size())};
        for (const auto& [offset, set] : c.requests) {
            const uint64_t address = DebugCode_Make(0, offset);
            packet.insert(packet.end(), {uint32_t(address), uint32_t(address >> 32), set});
        }
        packet[2] = uint32_t(packet.size() * 4);
        ProcessDebugPacket(nullptr, &reply, reinterpret_cast<const uint8_t*>(packet.data()), int64_t(packet.size() * 4));
        EXPECT_EQ(VM_BreakpointCount(), c.breakpoints) << c.name;
        VM_DisarmBreakpoints();
        EXPECT_EQ(std::vector<uint32_t>(words, words + 12), original) << c.name;
    }
    VM_ClearBreakpoints();
}
// Step out of a script: a breakpoint inside the script pauses there; stepping out pauses again
// in the calling code, after the call.
TEST_F(DebuggerTest, step_out_of_a_script_pauses_in_its_caller)
{
    // Code 0 (offsets): 0 call.i scr_inner / 8 popz / 12 push.d 1 / 24 conv / 28 pop global0.
    // Code 1, the script: 0 push.d 5 / 12 conv / 16 ret.
    const std::string json = R"({"variables": {"globals": 1, "instances": 1, "locals": 0, "list": []},
      "code": [{"name": "dbg_outer", "asm": "call.i 100000 0\npopz.v\npush.d 1\nconv.d.v\npop.v.v global.#100000\n"},
               {"name": "gml_Script_scr_inner", "asm": "push.d 5\nconv.d.v\nret.v\n"}],
      "scripts": [{"name": "scr_inner", "code": 1}]})";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(MkGame_Build(json, &bytes, &error)) << error;
    LoadedGame game = LoadBytes(bytes);
    ASSERT_TRUE(game.Ok()) << game.error;
    CInstance self(100124, 0, 4);
    ASSERT_TRUE(Script_Prepare());
    CCode outer(0, false);
    RValue result = Value_Real(0);
    const auto lines = Client(std::string(kStateReader) + kWatchSender + R"(
c = Client(port, token)
c.send(9, struct.pack('<I', 1) + struct.pack('<QI', (1 << 32) | 12, 1))
c.status()
out('ready')
out('paused', c.wait_paused())
s = state(0)
out('at', s[0], s[2])
c.send(6, struct.pack('<I', 2))
time.sleep(0.05)
out('out', c.wait_paused())
s = state(0)
out('at', s[0], s[2])
c.send(4)
out('resumed', c.wait_paused(False))
)",
                              [&](const std::string& line) {
                                  if (line == "ready") Code_Execute(&self, &self, &outer, &result, 0);
                              });
    VM_ClearBreakpoints();
    const std::vector<std::string> expected = {"ready", "paused True", "at 1 12", "out True", "at 0 8", "resumed True"};
    EXPECT_EQ(lines, expected) << trace.Text();
    Value_Release(result);
}

// Images (command 18) need a real device: a surface's pixels travel as the read-back gives them.
class DebuggerImages : public GLDeviceTest<64, 64> {
protected:
    void SetUp() override
    {
        GLDeviceTest<64, 64>::SetUp();
        if (Function_Count() == 0) Builtins_RegisterAll();
        Network_Reset();
        char pattern[] = "/tmp/debugger_homeXXXXXX";
        dataHome = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        ASSERT_TRUE(Debug_Open(0));
    }
    void TearDown() override
    {
        Debug_Close();
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(dataHome);
        GLDeviceTest<64, 64>::TearDown();
    }
    BuiltinCaller b;
    fs::path dataHome;
};

TEST_F(DebuggerImages, surface_pixels_equal_the_read_back)
{
    const int32_t surface = int32_t(b.Real("surface_create", {Value_Real(20), Value_Real(10)}));
    ASSERT_GE(surface, 0);
    Surface* s = Surface_Find(surface);
    ASSERT_NE(s, nullptr);
    b.Real("surface_set_target", {Value_Real(surface)});
    b.Real("draw_clear_alpha", {Value_Real(0x0000FF), Value_Real(1)});
    b.Real("draw_set_colour", {Value_Real(0x00FF00)});
    b.Real("draw_rectangle", {Value_Real(4), Value_Real(2), Value_Real(9), Value_Real(6), Value_Real(0)});
    b.Real("surface_reset_target", {});
    GraphicsFlush();
    uint8_t* expected = GR_ReadTexturePixels(Texture_GetD3DTexture(s->texture), 0, 0, 20, 10);
    ASSERT_NE(expected, nullptr);
    const std::string readBack(reinterpret_cast<const char*>(expected), 20 * 10 * 4);
    MemFree(expected);

    const fs::path dump = dataHome / "pixels.bin";
    const auto lines = RunDebugClient(R"(
c = Client(port, token)
_, r, _ = c.call(18, struct.pack('<IIIII', 3, )" + std::to_string(surface) + R"(, 0, 777, 0))
out('count', r.u32())
texture, sid, w, h, n = r.s32(), r.s32(), r.u32(), r.u32(), r.u32()
open(')" + dump.string() + R"(', 'wb').write(r.d[r.at:r.at + n]); r.at += n
out('surface', sid, w, h, n, texture >= 0)
out('missing', r.s32())
out('rest', r.left())
)");
    const std::vector<std::string> want = {"count 2", "surface " + std::to_string(surface) + " 20 10 800 True",
                                           "missing -1", "rest 0"};
    EXPECT_EQ(lines, want);
    std::ifstream in(dump, std::ios::binary);
    const std::string sent((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(sent == readBack) << "the reply's pixels differ from the read-back";
    // And the read-back is the drawing: green inside the rectangle, the clear colour outside.
    ASSERT_EQ(sent.size(), 800u);
    auto bgra = [&](int x, int y) {
        const auto* p = reinterpret_cast<const uint8_t*>(sent.data()) + (y * 20 + x) * 4;
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(bgra(6, 4), 0xFF00FF00u);
    EXPECT_EQ(bgra(0, 0), 0xFFFF0000u);
    b.Real("surface_free", {Value_Real(surface)});
}

// 16 MiB of pixels: far more than the socket takes at once, with a client that reads late.
TEST_F(DebuggerImages, a_reply_larger_than_the_socket_takes_arrives_whole)
{
    const int32_t surface = int32_t(b.Real("surface_create", {Value_Real(2048), Value_Real(2048)}));
    ASSERT_GE(surface, 0);
    b.Real("surface_set_target", {Value_Real(surface)});
    b.Real("draw_clear_alpha", {Value_Real(0x0000FF), Value_Real(1)});
    b.Real("surface_reset_target", {});
    GraphicsFlush();
    const auto lines = RunDebugClient(R"(
c = Client(port, token)
c.send(18, struct.pack('<IIIII', 2, )" + std::to_string(surface) + R"(, 0, 777, 0))
time.sleep(0.5)
_, r, _ = c.reply()
out('count', r.u32())
texture, sid, w, h, n = r.s32(), r.s32(), r.u32(), r.u32(), r.u32()
pixels = r.d[r.at:r.at + n]; r.at += n
out('surface', w, h, n, pixels == bytes.fromhex('0000ffff') * (w * h))
out('missing', r.s32())
out('rest', r.left())
)");
    const std::vector<std::string> want = {"count 2", "surface 2048 2048 16777216 True", "missing -1", "rest 0"};
    EXPECT_EQ(lines, want);
    b.Real("surface_free", {Value_Real(surface)});
}
}  // namespace
