// A whole run of the runner program: a fixture game whose room writes a text file, leaves
// another open and writes an INI file, with an options.ini beside the game. Everything lands
// in the save area byte for byte, and the temporary folder is gone afterwards.
#include <gtest/gtest.h>
#include <dirent.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "support/mkgame_file.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One call: arguments pushed last first, so the first ends on top.
std::string Call(const char* builtin, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if ((*it)[0] == '"') code += "push.s " + *it + "\nconv.s.v\n";
        else code += "push.d " + *it + "\nconv.d.v\n";
    }
    return code + "call.i " + builtin + " " + std::to_string(args.size()) + "\npopz.v\n";
}

std::string JsonText(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// A game of one instance whose object runs code in one event (0 Create, 3 Step).
std::string OneInstanceGame(const char* name, int eventType, const std::string& code)
{
    return std::string(R"({"header": {"name": ")") + name + R"(", "first_instance_id": 100002},
      "objects": [{"name": "runner", "events": [{"type": )" + std::to_string(eventType) +
           R"(, "number": 0, "asm": ")" + JsonText(code) + R"("}]}],
      "rooms": [{"name": "only", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})";
}

// A fresh folder for one run, with its temporary folder, and the game written into it.
void MakeRunFolder(const std::string& json, const char* file, fs::path* dir)
{
    char pattern[] = "/tmp/files_rungameXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    *dir = pattern;
    fs::create_directories(*dir / "tmp");
    ASSERT_NO_FATAL_FAILURE(MkGame_WriteFile(json, *dir / file));
}

TEST(RunGameFiles, a_game_writes_text_and_ini_files_into_its_save_area)
{
    char pattern[] = "/tmp/files_rungameXXXXXX";
    const fs::path dir = mkdtemp(pattern);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "tmp");

    std::string code = Call("file_text_open_write", {"\"out/notes.txt\""}) +              // slot 1
                       Call("file_text_write_string", {"1", "\"line one\""}) + Call("file_text_writeln", {"1"}) +
                       Call("file_text_write_real", {"1", "3"}) + Call("file_text_close", {"1"}) +
                       Call("file_text_open_write", {"\"left_open.txt\""}) +                 // slot 1 again
                       Call("file_text_write_string", {"1", "\"kept at the end\""}) +
                       Call("ini_open", {"\"settings.ini\""}) +
                       Call("ini_write_string", {"\"video\"", "\"mode\"", "\"full\""}) +
                       Call("ini_write_real", {"\"audio\"", "\"volume\"", "0.5"}) + Call("ini_close", {}) +
                       "call.i game_end 0\npopz.v\n";
    // A step event, so the run goes through the whole shutdown.
    const std::string json = OneInstanceGame("FilesGame", 3 /* Step */, code);
    ASSERT_NO_FATAL_FAILURE(MkGame_WriteFile(json, dir / "files.win"));
    std::ofstream(dir / "options.ini") << "[Windows]\nSleepMargin=2\nVertexBufferMethod=1\n"
                                          "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n"
                                          "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nKEY=vk_space\n";

    std::string command = "cd '" + dir.string() + "' && XDG_DATA_HOME='" + (dir / "data").string() + "' TMPDIR='" +
                          (dir / "tmp").string() + "' '" RUNGAME "' -headless -game files.win >/dev/null 2>stderr.txt";
    int raw = std::system(command.c_str());
    const std::string err = ReadFile(dir / "stderr.txt");
    ASSERT_TRUE(WIFEXITED(raw)) << err;
    EXPECT_EQ(WEXITSTATUS(raw), 0) << err;
    EXPECT_NE(err.find("options.ini file contents: [Windows]"), std::string::npos) << err;

    const fs::path saveArea = dir / "data" / "FilesGame";
    EXPECT_EQ(ReadFile(saveArea / "out" / "notes.txt"), "line one\r\n3 ");
    EXPECT_EQ(ReadFile(saveArea / "left_open.txt"), "kept at the end");
    EXPECT_EQ(ReadFile(saveArea / "settings.ini"), "[audio]\r\nvolume=\"0.500000\"\r\n[video]\r\nmode=\"full\"\r\n");
    EXPECT_EQ(fs::status(saveArea).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(dir / "out")) << "nothing is written beside the game";
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the temporary folder is removed at shutdown";
    if (!HasFailure()) fs::remove_all(dir);
}

TEST(RunGameFiles, a_run_that_ends_inside_the_room_entry_still_removes_its_temporary_folder)
{
    char pattern[] = "/tmp/files_rungameXXXXXX";
    const fs::path dir = mkdtemp(pattern);
    fs::create_directories(dir / "tmp");
    ASSERT_NO_FATAL_FAILURE(MkGame_WriteFile(R"({"rooms": [{"name": "only", "creation_code": {"asm": "call.i game_end 0\npopz.v\n"}}]})",
                                             dir / "quick.win"));
    std::string command = "cd '" + dir.string() + "' && TMPDIR='" + (dir / "tmp").string() + "' '" RUNGAME
                          "' -headless -game quick.win >/dev/null 2>&1";
    int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    fs::remove_all(dir);
}

TEST(RunGameFiles, a_steam_run_has_no_external_builtins)
{
    char pattern[] = "/tmp/files_rungameXXXXXX";
    const fs::path dir = mkdtemp(pattern);
    // The room's code links external_free and show_debug_message by name.
    const std::string code = Call("show_debug_message", {"\"before the call\""}) + Call("external_free", {"\"lib.so\""}) +
                             "call.i game_end 0\npopz.v\n";
    const std::string json = R"({"header": {"name": "SteamGame"},
      "code": [{"name": "gml_Room_only_Create", "asm": ")" + JsonText(code) + R"("}],
      "functions": {"list": [{"name": "show_debug_message", "refs": [[0, 12]]}, {"name": "external_free", "refs": [[0, 36]]}]},
      "rooms": [{"name": "only", "creation_code": 0}]})";
    ASSERT_NO_FATAL_FAILURE(MkGame_WriteFile(json, dir / "ext.win"));
    for (bool steam : {false, true}) {
        std::string command = "cd '" + dir.string() + "' && '" RUNGAME "' -headless -game ext.win" +
                              std::string(steam ? " -steam" : "") + " >out.txt 2>&1";
        int raw = std::system(command.c_str());
        const std::string out = ReadFile(dir / "out.txt");
        ASSERT_TRUE(WIFEXITED(raw)) << out;
        if (steam) {
            EXPECT_NE(WEXITSTATUS(raw), 0) << out;
            EXPECT_NE(out.find("Unable to find function external_free"), std::string::npos) << out;
        } else {
            EXPECT_EQ(WEXITSTATUS(raw), 0) << out;
            EXPECT_NE(out.find("before the call\n"), std::string::npos) << out;
        }
    }
    if (!HasFailure()) fs::remove_all(dir);
}


// Starts the runner headless on a game in dir, its save area and temporary folder inside dir,
// with the signals a run reacts to back at their default and its output going to out (the
// null device when -1). The parent's end of a pipe must be close-on-exec.
pid_t StartRunGame(const fs::path& dir, const char* game, int out = -1)
{
    pid_t child = fork();
    if (child != 0) return child;
    for (int s : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) signal(s, SIG_DFL);
    if (chdir(dir.c_str()) != 0) _exit(90);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    if (out < 0) out = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    dup2(out, 2);
    execl(RUNGAME, RUNGAME, "-headless", "-game", game, static_cast<char*>(nullptr));
    _exit(91);
}

// Waits up to `tries` hundredths of a second for the file to appear; true when the child
// ended first (its wait status in *status).
bool EndedBeforeFile(pid_t child, const fs::path& file, int* status, int tries = 3000)
{
    for (int i = 0; i < tries && !fs::exists(file); ++i) {
        if (waitpid(child, status, WNOHANG) == child) return true;
        usleep(10000);
    }
    return false;
}

// A game that keeps saving is told to stop from outside: by a hang-up (its terminal closed) or
// by a termination request. Either ends the run as closing its window does: the game end runs,
// the process exits normally, the temporary folder goes and the save file stays whole.
TEST(RunGameFiles, a_hang_up_or_termination_ends_the_run_cleanly)
{
    const std::string text(4000, 'y');
    const std::string step = Call("file_text_open_write", {"\"state.txt\""}) +
                             Call("file_text_write_string", {"1", "\"" + text + "\""}) + Call("file_text_close", {"1"});
    const std::string json = OneInstanceGame("SignalGame", 3 /* Step */, step);
    for (int sig : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        fs::path dir;
        ASSERT_NO_FATAL_FAILURE(MakeRunFolder(json, "loop.win", &dir));
        pid_t child = StartRunGame(dir, "loop.win");
        ASSERT_GE(child, 0);
        // The signal goes once the game is in its main loop, saving every step.
        const fs::path state = dir / "data" / "SignalGame" / "state.txt";
        int status = 0;
        ASSERT_FALSE(EndedBeforeFile(child, state, &status)) << "the game ended by itself";
        ASSERT_TRUE(fs::exists(state));
        ASSERT_EQ(kill(child, sig), 0);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the temporary folder is removed";
        EXPECT_EQ(ReadFile(state), text);
        for (const auto& entry : fs::directory_iterator(dir / "data" / "SignalGame"))
            EXPECT_EQ(entry.path().filename(), "state.txt") << "nothing but the save is left";
        if (!HasFailure()) fs::remove_all(dir);
    }
}

// A child that ends within about ten seconds: its wait status, or -1 after killing it.
int WaitBounded(pid_t child)
{
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) return status;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// The game file comes through a pipe, so the signal surely arrives while the runner is still
// reading it, before any game code has run. The run then goes ahead as far as its main loop
// and ends there as closing the window does: the file the game left open is written back and
// the temporary folder goes.
TEST(RunGameFiles, a_hang_up_interrupt_or_termination_while_the_game_loads_ends_the_run_cleanly)
{
    const std::string create = Call("file_text_open_write", {"\"started.txt\""}) +
                               Call("file_text_write_string", {"1", "\"left open\""});
    const std::string json = OneInstanceGame("LoadSignalGame", 0 /* Create */, create);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(MkGame_Build(json, &bytes, &error)) << error;
    // A runner that died before reading everything must not end this process.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        char pattern[] = "/tmp/files_rungameXXXXXX";
        const fs::path dir = mkdtemp(pattern);
        fs::create_directories(dir / "tmp");
        ASSERT_EQ(mkfifo((dir / "slow.win").c_str(), 0600), 0);
        pid_t child = StartRunGame(dir, "slow.win");
        ASSERT_GE(child, 0);
        // Opening the writing end waits for the runner to open the file.
        int feed = open((dir / "slow.win").c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        ASSERT_EQ(kill(child, sig), 0);
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = write(feed, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        close(feed);
        const int status = WaitBounded(child);
        if (status == -1) {
            ADD_FAILURE() << "the run went on after the signal";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the temporary folder is removed";
        EXPECT_EQ(ReadFile(dir / "data" / "LoadSignalGame" / "started.txt"), "left open");
        if (!HasFailure()) fs::remove_all(dir);
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

// A game stuck in a script that never returns cannot end at its next step: a second interrupt
// then ends the process at once, as it would any program.
TEST(RunGameFiles, a_second_interrupt_stops_a_game_stuck_in_a_script)
{
    const std::string create = Call("file_text_open_write", {"\"stuck.txt\""}) +
                               Call("file_text_write_string", {"1", "\"stuck\""}) + Call("file_text_close", {"1"}) +
                               "forever:\nb forever\n";
    const std::string json = OneInstanceGame("StuckGame", 0 /* Create */, create);
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(MakeRunFolder(json, "stuck.win", &dir));
    pid_t child = StartRunGame(dir, "stuck.win");
    ASSERT_GE(child, 0);
    const fs::path stuck = dir / "data" / "StuckGame" / "stuck.txt";
    int status = 0;
    ASSERT_FALSE(EndedBeforeFile(child, stuck, &status)) << "the game ended by itself";
    ASSERT_EQ(kill(child, SIGINT), 0);
    usleep(100000);
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the first interrupt waits for the next step";
    ASSERT_EQ(kill(child, SIGINT), 0);
    status = WaitBounded(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    fs::remove_all(dir);
}

// Output read by a program that stops early (`rungame ... | head -1`): the game's messages
// then go nowhere, and the game runs on until it is asked to end.
TEST(RunGameFiles, a_closed_output_pipe_does_not_end_the_game)
{
    const std::string step = Call("show_debug_message", {"\"a step\""}) + Call("file_text_open_write", {"\"step.txt\""}) +
                             Call("file_text_write_string", {"1", "\"stepped\""}) + Call("file_text_close", {"1"});
    const std::string json = OneInstanceGame("PipeGame", 3 /* Step */, step);
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(MakeRunFolder(json, "pipe.win", &dir));
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);   // the child keeps only its output end, as fds 1 and 2
    pid_t child = StartRunGame(dir, "pipe.win", out[1]);
    ASSERT_GE(child, 0);
    close(out[1]);
    // The first line is read, then the reader goes away.
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
    }
    close(out[0]);
    // Two more saves mean at least one whole step, message included, after the pipe closed.
    const fs::path saved = dir / "data" / "PipeGame" / "step.txt";
    int status = 0;
    bool ended = false;
    for (int round = 0; round < 2 && !ended; ++round) {
        std::error_code ignored;
        fs::remove(saved, ignored);
        ended = EndedBeforeFile(child, saved, &status, 1000);
    }
    if (!ended) {
        ASSERT_EQ(kill(child, SIGTERM), 0);
        status = WaitBounded(child);
    }
    EXPECT_FALSE(ended) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the temporary folder is removed";
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
