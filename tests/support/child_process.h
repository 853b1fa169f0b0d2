// Runs a piece of code in a forked child and collects its standard output and exit status:
// how tests observe code that ends the process.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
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
