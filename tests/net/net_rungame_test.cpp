// End to end: a game run by rungame opens a raw server in its Create event, echoes each framed
// packet of a Python client in its Networking event and ends itself when the client leaves.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include "mkgame.h"
#include "net_peer.h"

namespace {

// A JSON string can't hold a bare line break or quote, and those are the two characters needing
// escape in the assembly text built here.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
    return out;
}

// Arguments are pushed last first: the key, then the map. The value found stays on the stack for a
// comparison or as an argument of the next call.
std::string Find(const char* key)
{
    return std::string("push.s \"") + key + "\"\nconv.s.v\npush.v builtin.async_load\ncall.i ds_map_find_value 2\n";
}

TEST(NetRunGame, game_echoes_framed_packets_and_ends_after_the_client_leaves)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/net_rungameXXXXXX";
    const fs::path dir = mkdtemp(pattern);
    int port = Net_FreePort();
    // Read backwards, the pushes make the call network_create_server_raw(0, port, 4).
    std::string create = "push.d 4\nconv.d.v\npush.d " + std::to_string(port) +
                         "\nconv.d.v\npush.d 0\nconv.d.v\ncall.i network_create_server_raw 3\npopz.v\n";
    // Size, buffer and id are pushed in that order, giving network_send_packet(id, buffer, size).
    // Type 3 leads to the echo; other types jump to the second test, where 2 ends the game.
    std::string networking = Find("type") + "push.d 3\nconv.d.v\nset.v.v eq\nbf notdata\n" + Find("size") +
                             Find("buffer") + Find("id") + "call.i network_send_packet 3\npopz.v\nnotdata:\n" +
                             Find("type") + "push.d 2\nconv.d.v\nset.v.v eq\nbf done\ncall.i game_end 0\npopz.v\ndone:\n";
    const std::string json = R"({"header": {"name": "NetGame", "first_instance_id": 100002},
      "objects": [{"name": "echo", "events": [{"type": 0, "number": 0, "asm": ")" + Escape(create) +
                             R"("}, {"type": 7, "number": 68, "asm": ")" + Escape(networking) + R"("}]}],
      "rooms": [{"name": "only", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(MkGame_Build(json, &bytes, &error)) << error;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // driver starts the game.
    std::ofstream(dir / "net.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The client retries for about 20 s (1000 times 0.02 s) while the game starts. A reply is 12
    // header bytes plus 5 of payload, read in a loop because TCP may split it.
    std::string script = R"(import os, socket, struct, subprocess, sys, time
env = dict(os.environ, XDG_DATA_HOME=sys.argv[1])
game = subprocess.Popen([')" RUNGAME R"(', '-headless', '-game', 'net.win'], cwd=sys.argv[1], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
s = None
for attempt in range(1000):
    try:
        s = socket.create_connection(('127.0.0.1', int(sys.argv[2])))
        break
    except OSError:
        time.sleep(0.02)
echoes = []
if s:
    s.settimeout(10)
    for payload in (b'alpha', b'beta!'):
        s.sendall(struct.pack('<III', 0xDEADC0DE, 12, len(payload)) + payload)
        got = b''
        while len(got) < 17:
            chunk = s.recv(17 - len(got))
            if not chunk: break
            got += chunk
        echoes.append(got[12:].decode(errors='replace'))
    s.close()
try:
    code = game.wait(timeout=30)
except subprocess.TimeoutExpired:
    game.kill()
    code = 'timeout'
print(' '.join(echoes), code)
)";
    char name[] = "/tmp/net_driverXXXXXX.py";
    int fd = mkstemps(name, 3);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, script.data(), script.size()), ssize_t(script.size()));
    close(fd);
    FILE* pipe = popen(("/usr/bin/python3 " + std::string(name) + " '" + dir.string() + "' " + std::to_string(port)).c_str(), "r");
    std::string line;
    // Reading to the end of the pipe waits for the driver to finish, so the script and game
    // directory are no longer needed when they are removed.
    for (int c; pipe && (c = fgetc(pipe)) != EOF;) line += char(c);
    if (pipe) pclose(pipe);
    unlink(name);
    fs::remove_all(dir);
    // The 0 is the game's exit status; a game that never ended would print "timeout" instead.
    EXPECT_EQ(line, "alpha beta! 0\n");
}

}  // namespace
