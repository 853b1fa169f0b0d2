// Runs a piece of code in a forked child and collects its standard output and exit status:
// how tests observe code that ends the process.
#pragma once
#include <cstdio>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct ChildResult {
    bool exited = false;   // ended through exit/_exit (not a signal)
    int exitCode = -1;     // 0-255 when exited
    int signal = 0;        // the signal when killed
    std::string out;       // everything written to the standard output
};

inline ChildResult RunInChild(const std::function<void()>& body)
{
    ChildResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return result;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[1]);
        body();
        fflush(stdout);
        _exit(0);
    }
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// For a forked child only: caps the address space just above what the process uses and parks
// threads until the next one cannot start (the stacks the C library keeps for reuse go first),
// so that every later thread creation fails as it does when a system has run out of threads.
// Gives the number parked.
inline int UseUpThreads()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 20);
    setrlimit(RLIMIT_AS, &limit);
    int parked = 0;
    pthread_t thread;
    while (parked < 1000 && pthread_create(&thread, nullptr, [](void*) -> void* { for (;;) pause(); }, nullptr) == 0)
        ++parked;
    return parked;
}
