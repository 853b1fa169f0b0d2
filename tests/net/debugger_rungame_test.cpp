// End to end: rungame with "-debug" runs a fixture game; a Python client finds the token file,
// logs in, reads the game structure, sets a breakpoint in the step event, reads a local and
// the self instance at the pause, pauses and resumes the step counter, and leaves; the game
// then ends itself.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include "mkgame.h"

namespace {

// Makes assembly text fit inside a JSON string. Only newlines are converted, so the text must not
// contain quotes or backslashes.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Data passes through three processes: this one builds the game file and a Python driver, the
// driver starts the game and talks to its debugger, and the driver's printed lines come back
// through a pipe to be compared as one text.
TEST(DebuggerRunGame, client_breaks_in_the_step_event_reads_a_local_and_the_game_ends_itself)
{
    namespace fs = std::filesystem;
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/debugger_rungameXXXXXX";
    const fs::path dir = mkdtemp(pattern);
    // Step event offsets: 0 push.d 41, 12 conv, 16 pop local, 24 push global (the breakpoint).
    const std::string step = "push.d 41\nconv.d.v\npop.v.v local.#100000\npush.v global.#100000\npush.d 1\nconv.d.v\n"
                             "add.v.v\npop.v.v global.#100000\npush.v global.#100000\npush.d 120\nconv.d.v\nset.v.v ge\n"
                             "bf done\ncall.i game_end 0\npopz.v\ndone:\n";
    // The step event adds 1 to the global and calls game_end once it reaches 120, about two
    // seconds at 60 steps a second. The driver lets the game run for roughly 0.4 s between its
    // pauses, so it is done well before that end.
    const std::string json = R"({"header": {"name": "DbgGame", "first_instance_id": 100002},
      "variables": {"globals": 1, "instances": 1, "locals": 1, "list": []},
      "objects": [{"name": "dbg_obj", "events": [{"type": 0, "number": 0, "asm": "push.d 0\nconv.d.v\npop.v.v global.#100000\n"},
                                                 {"type": 3, "number": 0, "asm": ")" + Escape(step) + R"("}]}],
      "rooms": [{"name": "only", "speed": 60, "instances": [{"x": 3, "y": 4, "object": 0, "id": 100001}]}]})";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(MkGame_Build(json, &bytes, &error)) << error;
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the game opens it.
    std::ofstream(dir / "dbg.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The driver points XDG_DATA_HOME at the test's own folder, so the search finds this run's
    // token file; it looks up to 1000 times, 10 ms apart. A breakpoint address holds the code
    // index in the high 32 bits and the offset, 24, in the low ones. As that offset comes before
    // the addition, the global read at the pause must be unchanged 0.2 s later. It must grow after
    // resuming and stand still again after the pause command.
    const std::string script = R"(import glob, os, struct, subprocess, sys, time
sys.path.insert(0, ')" DEBUG_CLIENT_DIR R"(')
from debugger_client import *
def out(*a): print(*a, flush=True)
home = sys.argv[1]
env = dict(os.environ, XDG_DATA_HOME=home)
game = subprocess.Popen([')" RUNGAME R"(', '-headless', '-debug', '-game', 'dbg.win'], cwd=home, env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
path = None
for _ in range(1000):
    found = glob.glob(home + '/**/debugger.token', recursive=True)
    if found:
        path = found[0]
        break
    time.sleep(0.01)
out('token file', path is not None and oct(os.stat(path).st_mode & 0o777))
port, token = read_token_file(path)
c = Client(port, token)
out('login', c.accepted)
command, r, length = c.call(2)
out('structure', command, length == r.left() + 12, hex(r.u32()), r.u32(), r.u32())
out('section', hex(r.u32()))
codes = {}
for _ in range(r.u32()):
    index, name, words = r.u32(), r.string(), r.block()
    codes[index] = (name, len(words))
out('codes', sorted((i, n, w) for i, (n, w) in codes.items()))
out('section', hex(r.u32()))
events = {}
for _ in range(r.u32()):
    index, flags, sprite, mask, depth, parent, name = r.u32(), r.u32(), r.s32(), r.s32(), r.s32(), r.s32(), r.string()
    counts = []
    for kind in range(11):
        n = r.u32()
        counts.append(n)
        for _ in range(n):
            number, code, address, code_name = r.u32(), r.u32(), r.u64(), r.string()
            events[(kind, number)] = (code, address >> 32, code_name)
    out('object', index, name, counts)
out('events', sorted(events.items()))
step = events[(3, 0)][0]
def state(flags):
    _, r, _ = c.call(11, struct.pack('<i', flags))
    if r.u32():
        r.u32(); r.u64()
        code = r.u64()
        if code != 0xFFFFFFFFFFFFFFFF:
            pc, self_id, other_id = r.u32(), r.u32(), r.u32()
            local = r.variables()
            record = r.instance()[0] if r.u32() else None
            r.u32()
            return ('paused', code >> 32, pc, self_id, local, record, r.variables())
        return ('held', r.variables())
    return ('running', r.variables())
c.send(9, struct.pack('<IQI', 1, step << 32 | 24, 1))
out('paused', c.wait_paused())
s = state(8 | 16 | 32)
out('at', s[1] == step, s[2], s[3], s[4], s[5][2], s[5][3], s[5][56:74] == [0] * 18)
first = s[6][0][1]
time.sleep(0.2)
out('held at the break', state(8)[6][0][1] == first)
c.send(9, struct.pack('<IQI', 1, step << 32 | 24, 0))
c.send(4)
time.sleep(0.2)
running = state(8)
out('running', running[0], running[1][0][1] > first)
c.send(3)
held = state(8)
time.sleep(0.2)
out('pause', held[0], state(8)[1][0][1] == held[1][0][1])
c.send(4)
time.sleep(0.2)
out('resume', state(8)[1][0][1] > held[1][0][1])
c.close()
try:
    code = game.wait(timeout=30)
except subprocess.TimeoutExpired:
    game.kill()
    code = 'timeout'
out('exit', code, os.path.exists(path))
)";
    char name[] = "/tmp/debugger_driverXXXXXX.py";
    // The 3 is the length of the .py suffix, which mkstemps leaves alone while it fills in the X
    // characters before it.
    int fd = mkstemps(name, 3);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, script.data(), script.size()), ssize_t(script.size()));
    close(fd);
    // Errors are folded into the output, so a Python traceback appears in the text of the failed
    // comparison.
    FILE* pipe = popen(("/usr/bin/python3 " + std::string(name) + " '" + dir.string() + "' 2>&1").c_str(), "r");
    std::string text;
    // The character is kept as an int so that EOF stays distinct from byte 0xFF. If popen failed
    // the loop ends at once and the empty text fails the comparison.
    for (int c; pipe && (c = fgetc(pipe)) != EOF;) text += char(c);
    if (pipe) pclose(pipe);
    // Removed only after pclose has waited for the interpreter that runs it. The game folder can
    // go too, since the driver waits for the game to exit, or kills it after 30 s.
    unlink(name);
    fs::remove_all(dir);
    // The sizes 24 and 104 are the bytes of the two events' code: the create event is 12 + 4 + 8.
    // The pause line shows offset 24, instance 100001, the local already holding 41, and the
    // position 3, 4 from the room. The last line means the game exited with 0 and its token file
    // was gone by then.
    const std::string expected =
        "token file 0o600\n"
        "login True\n"
        "structure 2 True 0x5645525f 4 0\n"
        "section 0x434f4445\n"
        "codes [(0, 'gml_Object_dbg_obj_0_0', 24), (1, 'gml_Object_dbg_obj_3_0', 104)]\n"
        "section 0x4f424a5f\n"
        "object 0 dbg_obj [1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0]\n"
        "events [((0, 0), (0, 0, 'gml_Object_dbg_obj_0_0')), ((3, 0), (1, 1, 'gml_Object_dbg_obj_3_0'))]\n"
        "paused True\n"
        "at True 24 100001 {200000: ('real', 41.0)} 3.0 4.0 True\n"
        "held at the break True\n"
        "running running True\n"
        "pause held True\n"
        "resume True\n"
        "exit 0 False\n";
    EXPECT_EQ(text, expected);
}

}  // namespace
