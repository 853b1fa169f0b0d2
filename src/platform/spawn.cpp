/*
 * Starts child processes through posix_spawnp and follows them to their end. Spawn_Start leaves
 * the child running and notes its pid in s_detached, Spawn_StartReading hands the caller a pipe
 * with the child's output, and Spawn_Run feeds, collects and waits in one call. All three go
 * through SpawnWith, which sets up the child's streams, folder and signals. A child from
 * Spawn_StartReading is not in s_detached, so its caller has to collect it with Spawn_Poll. The
 * list has no lock.
 */
#include "platform/spawn.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp, so children inherit the engine's environment.
extern char** environ;

namespace {

// Processes started without a wait; reaped as they end so none lingers as a zombie.
std::vector<pid_t> s_detached;

// Called before each new start that does not wait; it never blocks.
void ReapDetached()
{
    s_detached.erase(std::remove_if(s_detached.begin(), s_detached.end(),
                                    [](pid_t pid) {
                                        int status = 0;
                                        pid_t r = waitpid(pid, &status, WNOHANG);
                                        // ECHILD means the child was already collected elsewhere,
                                        // so its entry goes too. A result of 0 means it still runs
                                        // and stays listed.
                                        return r == pid || (r < 0 && errno == ECHILD);
                                    }),
                     s_detached.end());
}

// An exit with 3 gives 3; death by a signal gives 128 plus its number, as shells report it, so
// SIGKILL (9) gives 137.
int ExitCodeOf(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Owns both ends, 0 for reading and 1 for writing, and closes what is left on destruction. -1
// marks an end as closed or handed over, so closing twice does nothing.
struct Pipe {
    int fd[2] = {-1, -1};
    // Close-on-exec keeps the engine's ends out of children; a stray copy of a write end would
    // keep the reader from seeing the end of the data.
    bool Open() { return pipe2(fd, O_CLOEXEC) == 0; }
    void Close(int end)
    {
        if (fd[end] >= 0) close(fd[end]);
        fd[end] = -1;
    }
    ~Pipe()
    {
        Close(0);
        Close(1);
    }
};

pid_t SpawnWith(const std::vector<std::string>& argv, const char* workingDirectory, int stdinFd, int stdoutFd)
{
    if (argv.empty() || argv[0].empty()) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made by dup2 is not close-on-exec, so it survives into the program. Without a
    // pipe the child reads an empty input from /dev/null.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    // The change of folder comes before the program is executed, so a relative program path
    // containing a slash is looked up from the new folder.
    if (workingDirectory && workingDirectory[0]) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory);
    // The child starts with the default signal handling, whatever the engine installed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    // The pointers refer to argv's own strings, which outlive the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // Returns an error number directly, not through errno; 0 means started.
    int failed = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Feeds the input and collects the output together, so neither side can fill its pipe and
// stall the other.
void Exchange(int inFd, int outFd, const std::string* input, const SpawnOptions& options)
{
    size_t written = 0;
    // Poll reports room for some bytes, not for the whole rest. A blocking write of a large input
    // could stall here while the child waits for its output to be read.
    if (inFd >= 0) fcntl(inFd, F_SETFL, O_NONBLOCK);
    char buffer[16384];
    while (inFd >= 0 || outFd >= 0) {
        pollfd fds[2];
        int n = 0;
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (poll(fds, nfds_t(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                // With empty input this gives 0, which closes the pipe below and shows the child
                // the end of its input at once.
                ssize_t w = input && written < input->size()
                                ? write(inFd, input->data() + written, input->size() - written)
                                : 0;
                if (w > 0) written += size_t(w);
                if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                // Reached when all is sent or the write failed, for example because the child
                // closed its input; collecting output goes on.
                if (w <= 0 || !input || written >= input->size()) {
                    close(inFd);
                    inFd = -1;
                }
            } else {
                ssize_t r = read(outFd, buffer, sizeof buffer);
                if (r > 0) {
                    // Beyond the limit the output is still read but dropped, so the child never
                    // blocks on a full pipe. With a limit of 20000, two full reads of 16384 store
                    // 16384 and then 3616 bytes.
                    if (options.output && options.output->size() < options.outputLimit)
                        options.output->append(buffer, std::min(size_t(r), options.outputLimit - options.output->size()));
                } else if (r == 0 || errno != EINTR) {
                    close(outFd);
                    outFd = -1;
                }
            }
        }
    }
    // Ends are still open here only when poll itself failed.
    if (inFd >= 0) close(inFd);
    if (outFd >= 0) close(outFd);
}

}  // namespace

pid_t Spawn_Start(const std::vector<std::string>& argv, const char* workingDirectory)
{
    ReapDetached();
    pid_t pid = SpawnWith(argv, workingDirectory, -1, -1);
    if (pid > 0) s_detached.push_back(pid);
    return pid;
}

pid_t Spawn_StartReading(const std::vector<std::string>& argv, int* outputFd)
{
    *outputFd = -1;
    ReapDetached();
    Pipe out;
    if (!out.Open()) return -1;
    pid_t pid = SpawnWith(argv, nullptr, -1, out.fd[1]);
    // The engine's copy of the write end must go, or the reader would never see the end of the
    // output.
    out.Close(1);
    if (pid < 0) return -1;
    fcntl(out.fd[0], F_SETFL, O_NONBLOCK);
    *outputFd = out.fd[0];
    // Ownership passes to the caller, who must close the descriptor; reads from it do not block.
    out.fd[0] = -1;
    return pid;
}

// False while the child runs, with exitCode untouched. True means it is collected and its pid may
// be reused, so do not poll it again.
bool Spawn_Poll(pid_t pid, int* exitCode)
{
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) return false;
    // Drops the pid so that a later reap cannot hit a new child with the same number.
    s_detached.erase(std::remove(s_detached.begin(), s_detached.end(), pid), s_detached.end());
    // -1 when waitpid fails, as for a child already collected.
    if (exitCode) *exitCode = r == pid ? ExitCodeOf(status) : -1;
    return true;
}

bool Spawn_Run(const std::vector<std::string>& argv, const SpawnOptions& options, int* exitCode)
{
    Pipe in, out;
    if (options.input && !in.Open()) return false;
    if (options.output && !out.Open()) return false;
    pid_t pid = SpawnWith(argv, options.workingDirectory, in.fd[0], out.fd[1]);
    in.Close(0);
    out.Close(1);
    if (pid < 0) return false;

    // A child that stops reading its input early must not end the engine with SIGPIPE: the
    // signal is held for this thread while feeding it and a pending one is dropped.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    Exchange(in.fd[1], out.fd[0], options.input, options);
    // Keeps the Pipe destructors from closing numbers that may by now belong to other files.
    in.fd[1] = out.fd[0] = -1;   // closed by the exchange
    timespec zero{0, 0};
    // Must come before the old mask returns, or the pending SIGPIPE would be delivered then.
    while (sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {}
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (exitCode) *exitCode = ExitCodeOf(status);
    return true;
}

bool Spawn_ProgramExists(const std::string& program)
{
    if (program.empty()) return false;
    // A name with a slash is a path and is not searched for in PATH.
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = getenv("PATH");
    if (!path) return false;
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        // Empty entries are skipped: for ":/usr/bin" only /usr/bin is tried.
        if (end > start && access((list.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}
